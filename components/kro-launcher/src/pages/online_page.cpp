/*
 * Starts, feeds, stops and watches one child game for online play, and runs the host probe and the
 * connection check as background jobs, with all state kept in App. start_online_match fills
 * online_process, whose presence means a game is in hand until watch_online_process clears it and
 * leaves the closing lines in online_lines. watch_online_process and apply_online_results take one
 * step per call and do not wait for the outcome, so they have to be called again and again.
 */
#include "kro_launcher/pages/online_page.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>
#include <kro_formats/util.hpp>

#include "kro_launcher/files/online_choices.hpp"
#include "kro_launcher/pages/online_page_logic.hpp"

namespace kro_launcher {

namespace fs = std::filesystem;

namespace {

fs::path online_log_path(const std::optional<fs::path>& library) {
    return library ? *library / ONLINE_LOG : fs::path("online.log");
}

// Writes all of text; false when the pipe is gone.
bool write_line(int fd, std::string_view text) {
    while (!text.empty()) {
        // A write may take only part of the text, so the loop drops what went and goes on with the
        // rest. On a full non-blocking pipe it fails with EAGAIN, which ends the loop with false
        // instead of spinning.
        const ssize_t put = ::write(fd, text.data(), text.size());
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        text.remove_prefix(static_cast<std::size_t>(put));
    }
    return true;
}

}  // namespace

std::vector<std::string> host_args(const Choices& choices) {
    return {"host", choices.team, "--stadium", choices.stadium, "--port", fmt::format("{}", choices.port)};
}

std::vector<std::string> join_args(const Choices& choices) {
    return {"join", std::string(kro_formats::trim_space(choices.address)), choices.team};
}

void online_first_visit(App& app) {
    // The page calls this on each frame; the flag lets only the first call read the file, so later
    // calls do not overwrite what the player has edited since.
    if (app.choices_read) return;
    app.choices_read = true;
    app.choices = read_choices(app.library);
}

void start_online_match(App& app, bool hosting, std::vector<std::string> args, const WakerHandle& waker) {
    // One game per save: not beside the game Play started.
    if (app.online_process) return;
    if (app.game_process) {
        app.online_lines = {{RED, "The game Play started is running: one game at a time on a save."}};
        return;
    }
    // The result is dropped on purpose: a failed save costs the remembered choices, not the match,
    // because args was built before this call.
    if (app.library) (void)write_choices(*app.library, app.choices);
    if (!app.library) {
        app.online_lines = {{RED, "no library folder"}};
        return;
    }
    std::error_code ec;
    fs::create_directories(*app.library / "logs", ec);
    auto started = start_online(app.programs_folder, *app.library / "profile.ron", online_log_path(app.library), args,
                                app.save_holds);
    if (!started) {
        app.online_lines = {{RED, std::move(started.error())}};
        return;
    }
    // Held by both the output reader and online_process, so the log lives until the last of them
    // lets go.
    auto log = std::make_shared<OnlineLog>();
    if (started->output) {
        start_online_output_reader(std::move(*started->output), log, waker);
        started->output.reset();
    } else {
        // With no pipe to read, nothing more can arrive; marking the log drained spares
        // watch_online_process the ONLINE_DRAIN_WAIT after the exit.
        log->drained = true;
    }
    app.online_lines.clear();
    app.punch_error.reset();
    app.online_process.emplace(OnlineProcess{std::move(*started), std::move(log), hosting, std::nullopt, {}});
}

void online_punch(App& app, std::string_view address) {
    if (!app.online_process || !app.online_process->child.input) return;
    auto checked = check_punch_address(address);
    if (!checked) {
        app.punch_error = fmt::format("That address cannot be let in: {}.", checked.error());
        return;
    }
    app.punch_error.reset();
    // A game that has gone, or does not read its input, leaves the line
    // unwritten (a short line goes into a pipe whole or not at all); the
    // window never waits on it.
    const int fd = app.online_process->child.input->get();
    if (const int flags = ::fcntl(fd, F_GETFL); flags >= 0) (void)::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    (void)write_line(fd, punch_line(*checked));
}

void online_stop(App& app) {
    // The first request fixes stop_asked, so more clicks on Stop cannot push back the SIGKILL that
    // is timed from it. The ended test keeps a signal from going to the pid after its exit was
    // seen.
    if (!app.online_process || app.online_process->ended || app.online_process->stop_asked) return;
    // Asked first: a host releases its router mapping before it ends.
    (void)::kill(app.online_process->child.pid(), SIGTERM);
    app.online_process->stop_asked = std::chrono::steady_clock::now();
}

void start_host_probe(App& app, std::string_view address, const WakerHandle& waker, std::chrono::nanoseconds limit) {
    app.probed_address = kro_formats::trim_space(address);
    app.probe_result.reset();
    // The job takes its own copy of the address, since the caller's view may be gone by the time
    // it runs. apply_online_results later pairs the result with probed_address.
    app.probe_job = spawn_job<ProbeResult>(waker, [address = app.probed_address, limit]() -> ProbeResult {
        auto answer = probe_host(address, kro_net::DEFAULT_PORT, limit);
        if (!answer) return std::unexpected(answer.error().to_string());
        return std::move(*answer);
    });
}

void start_connection_check(App& app, const WakerHandle& waker, ConnectionSettings settings) {
    app.connection_report.reset();
    app.connection_job = spawn_job<JobResult<ConnectionReport>>(
        waker, [settings = std::move(settings)]() -> JobResult<ConnectionReport> { return check_connection(settings); });
}

void apply_online_results(App& app) {
    if (app.probe_job) {
        if (auto result = take_job(app.probe_job)) app.probe_result.emplace(app.probed_address, std::move(*result));
    }
    if (app.connection_job) {
        if (auto report = take_job(app.connection_job)) app.connection_report = std::move(*report);
    }
}

// Moves through three stages over many calls: wait for the exit, wait for the output to drain,
// then publish the lines. A failed try_wait counts as still running and is tried again on the next
// call.
void watch_online_process(App& app) {
    if (!app.online_process) return;
    OnlineProcess& p = *app.online_process;
    const auto now = std::chrono::steady_clock::now();
    if (!p.ended) {
        auto ended = p.child.try_wait();
        // SIGKILL follows only when a stop was asked and ONLINE_STOP_GRACE has passed, and killed
        // keeps it to one signal. The exit itself is picked up by a later try_wait.
        if (ended && !*ended && p.stop_asked && !p.killed && now - *p.stop_asked >= ONLINE_STOP_GRACE) {
            (void)::kill(p.child.pid(), SIGKILL);
            p.killed = true;
        }
        if (!ended || !*ended) return;
        p.ended = **ended;
        p.ended_at = now;
    }
    // The last lines may still be in the pipe.
    if (!p.log->drained && now - p.ended_at < ONLINE_DRAIN_WAIT) return;
    const std::vector<std::string> lines = p.log->copy();
    std::vector<StatusLine> status = online_status_lines(lines, p.hosting);
    bool reported = false;
    for (const std::string& line : lines) reported = reported || line.starts_with("error");
    // The exit status is added only when the game printed no error line of its own, so one failure
    // is not told twice.
    if (!p.ended->success() && !reported) {
        status.push_back({RED, fmt::format("The game stopped ({}). Its log: {}", exit_status_text(*p.ended),
                                                  online_log_path(app.library).string())});
    }
    status.push_back({MUTED, "The game has closed."});
    app.online_lines = std::move(status);
    // This destroys what p refers to, so it has to come after the last use of p.
    app.online_process.reset();
}

std::optional<std::vector<StatusLine>> running_online_lines(App& app) {
    if (!app.online_process) return std::nullopt;
    return online_status_lines(app.online_process->log->copy(), app.online_process->hosting);
}

}  // namespace kro_launcher
