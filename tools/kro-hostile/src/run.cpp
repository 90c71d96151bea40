// One program run in a child under the rules every reader keeps: it ends by
// itself with 0, 1 or 2; within its CPU time and its memory (the child's
// peak resident size, measured, never an address-space limit); every line it
// prints free of control bytes (tab aside) and at most 1,000 characters; and,
// when the pack check said "ok", status 0 and no line of a refused budget.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "hostile.hpp"
#include "kro_formats/text_helpers.hpp"
#include "kro_os/print.hpp"

namespace kro_hostile {

namespace {

// The words by which the loaders tell what they refused or left out. The
// one place that knows them: the line of a refused budget, however a loader
// words it today. A line of something drawn otherwise than asked, and still
// drawn (a picture scaled down to fit the device, "drawn at 10000x2"),
// holds none of them.
constexpr std::string_view REFUSAL_MARKS[] = {
    "left out",  "not drawn",   "too many",    "too deep",      "more than ",   "past its", "past the",
    "budget",    "refused",     "is cut",      "cut at",        "did not finish",
    "not loaded", "too large",  "too big",     "larger than",   "exceed",       "out of memory",
    "gpu error",
};

// Lines of bounds at run time, which a check of the pack cannot foresee
// without running it, so never a refused budget of the load: a script's own
// (a tick's queue to the host cut), and a frame's fill (models left out of
// one view, which depends on where the camera looks: the studio's free
// camera among a stadium's flags).
constexpr std::string_view RUN_TIME_MARKS[] = {
    "queued in one tick",
    "would cover the frame",
};

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& ch : out) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return out;
}

std::uint64_t rss_kb(pid_t pid) {
    std::FILE* f = std::fopen(fmt::format("/proc/{}/statm", pid).c_str(), "r");
    if (!f) return 0;
    unsigned long long size = 0, resident = 0;
    const int n = std::fscanf(f, "%llu %llu", &size, &resident);
    std::fclose(f);
    return n == 2 ? resident * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)) / 1024 : 0;
}

}  // namespace

bool is_refusal_line(std::string_view line) {
    const std::string l = lower(line);
    for (const std::string_view mark : RUN_TIME_MARKS)
        if (l.find(mark) != std::string::npos) return false;
    for (const std::string_view mark : REFUSAL_MARKS)
        if (l.find(mark) != std::string::npos) return true;
    return false;
}

namespace {

struct LineCheck {
    std::size_t lines = 0;
    std::size_t long_lines = 0, control_lines = 0, refusal_lines = 0;
    std::vector<std::string> shown;  // the first offending lines, escaped and cut
    std::string current;             // the current line, its first 4 KiB
    std::size_t chars = 0;           // characters of the current line
    bool control = false;
    bool pack_ok = false;

    void show(std::string_view why) {
        if (shown.size() < 6)
            shown.push_back(fmt::format("{} ({} chars): {}", why, chars,
                                        kro_formats::text::escape_controls(std::string_view(current).substr(0, 160))));
    }
    void end_line() {
        ++lines;
        if (chars > 1000) { ++long_lines; show("line past 1000 characters"); }
        if (control) { ++control_lines; show("control byte"); }
        if (pack_ok && is_refusal_line(current)) {
            ++refusal_lines;
            show("refused budget after pack check ok");
        }
        current.clear();
        chars = 0;
        control = false;
    }
    void take(std::string_view bytes) {
        for (const char ch : bytes) {
            const auto b = static_cast<unsigned char>(ch);
            if (b == '\n') { end_line(); continue; }
            if ((b < 0x20 && b != '\t') || b == 0x7F) control = true;
            // C1 controls as UTF-8: C2 80 to C2 9F.
            if (b >= 0x80 && b <= 0x9F && !current.empty() && static_cast<unsigned char>(current.back()) == 0xC2) control = true;
            if ((b & 0xC0) != 0x80) ++chars;
            if (current.size() < 4096) current.push_back(ch);
        }
    }
};

constexpr std::string_view RUN_USAGE =
    "usage: kro-hostile run [--cpu SECS] [--wall SECS] [--mem MB] [--kill-mem MB] [--close-after SECS] [--log FILE] [--pack-ok] -- "
    "PROGRAM [ARG...]";

}  // namespace

int run_command(std::span<const std::string_view> args) {
    double cpu = 60, wall = 0, mem_mb = 2048, kill_mb = 0, close_after = 0;
    std::optional<std::string> log_path;
    bool pack_ok = false;
    std::size_t i = 0;
    const auto number = [&](double& into) {
        if (i + 1 >= args.size()) return false;
        try {
            into = std::stod(std::string(args[++i]));
        } catch (...) {
            return false;
        }
        return into > 0;
    };
    for (; i < args.size(); ++i) {
        const std::string_view a = args[i];
        bool ok = true;
        if (a == "--") { ++i; break; }
        if (a == "--cpu") ok = number(cpu);
        else if (a == "--wall") ok = number(wall);
        else if (a == "--mem") ok = number(mem_mb);
        else if (a == "--kill-mem") ok = number(kill_mb);
        else if (a == "--close-after") ok = number(close_after);
        else if (a == "--pack-ok") pack_ok = true;
        else if (a == "--log" && i + 1 < args.size()) log_path = std::string(args[++i]);
        else ok = false;
        if (!ok) {
            kro_os::print::err("kro-hostile run: {}: not understood", a);
            kro_os::print::err("{}", RUN_USAGE);
            return 2;
        }
    }
    if (i >= args.size()) {
        kro_os::print::err("kro-hostile run: no PROGRAM");
        kro_os::print::err("{}", RUN_USAGE);
        return 2;
    }
    if (wall <= 0) wall = cpu * 4 + 30;
    // A window program is asked to close (SIGTERM to its group) after
    // close_after seconds and must be gone 20 s later.
    if (close_after > 0) wall = close_after + 20;
    bool closed = false;
    if (kill_mb <= 0) kill_mb = std::max(mem_mb * 2, mem_mb + 1024);
    std::vector<std::string> words(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
        kro_os::print::err("kro-hostile run: pipe: {}", std::strerror(errno));
        return 2;
    }
    const auto started = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid < 0) {
        kro_os::print::err("kro-hostile run: fork: {}", std::strerror(errno));
        return 2;
    }
    if (pid == 0) {
        ::setpgid(0, 0);
        const rlimit lim{static_cast<rlim_t>(cpu), static_cast<rlim_t>(cpu) + 2};
        ::setrlimit(RLIMIT_CPU, &lim);
        const int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, 0);
        ::dup2(pipe_fds[1], 1);
        ::dup2(pipe_fds[1], 2);
        ::execvp(argv[0], argv.data());
        kro_os::print::err("exec {}: {}", argv[0], std::strerror(errno));
        ::_exit(127);
    }
    ::setpgid(pid, pid);
    ::close(pipe_fds[1]);
    std::ofstream log;
    if (log_path) log.open(*log_path, std::ios::binary | std::ios::trunc);
    std::uint64_t logged = 0, printed = 0, peak_seen_kb = 0;
    LineCheck lines;
    lines.pack_ok = pack_ok;
    std::string killed_for;
    bool open = true;
    int status = 0;
    rusage usage{};
    bool reaped = false;
    std::vector<char> buffer(1 << 16);
    while (!reaped) {
        pollfd p{pipe_fds[0], POLLIN, 0};
        if (open) {
            if (::poll(&p, 1, 20) > 0) {
                const ssize_t n = ::read(pipe_fds[0], buffer.data(), buffer.size());
                if (n <= 0) open = false;
                else {
                    const std::string_view chunk(buffer.data(), static_cast<std::size_t>(n));
                    printed += chunk.size();
                    lines.take(chunk);
                    if (log && logged < (8u << 20)) {
                        log.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
                        logged += chunk.size();
                    }
                }
            }
        } else {
            ::usleep(20000);
        }
        const pid_t w = ::wait4(pid, &status, WNOHANG, &usage);
        if (w == pid) {
            reaped = true;
            break;
        }
        peak_seen_kb = std::max(peak_seen_kb, rss_kb(pid));
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        if (close_after > 0 && !closed && elapsed > close_after) {
            ::kill(-pid, SIGTERM);
            closed = true;
        }
        if (killed_for.empty()) {
            if (static_cast<double>(peak_seen_kb) > kill_mb * 1024)
                killed_for = fmt::format("memory past {:.0f} MB (killed to spare the machine)", kill_mb);
            else if (elapsed > wall)
                killed_for = closed ? fmt::format("no end within 20 s of being asked to close")
                                    : fmt::format("no end within {:.0f} s of wall time (waiting, not working)", wall);
            else if (printed > (std::uint64_t{256} << 20))
                killed_for = "more than 256 MB of output";
            if (!killed_for.empty()) ::kill(-pid, SIGKILL);
        }
    }
    // What is left in the pipe (a grandchild may hold it: read only what is there).
    ::fcntl(pipe_fds[0], F_SETFL, O_NONBLOCK);
    for (ssize_t n; open && (n = ::read(pipe_fds[0], buffer.data(), buffer.size())) > 0;) {
        lines.take(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
        if (log && logged < (8u << 20)) log.write(buffer.data(), n);
    }
    if (!lines.current.empty()) lines.end_line();
    ::close(pipe_fds[0]);
    ::kill(-pid, SIGKILL);  // anything the program left behind in its group

    const double cpu_used = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                            static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    const double peak_mb = static_cast<double>(std::max<std::uint64_t>(static_cast<std::uint64_t>(usage.ru_maxrss), peak_seen_kb)) / 1024.0;
    std::vector<std::string> broken;
    if (!killed_for.empty()) broken.push_back(killed_for);
    const bool closed_by_us = closed && WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM;
    if (WIFSIGNALED(status) && killed_for.empty() && !closed_by_us) {
        const int sig = WTERMSIG(status);
        if (sig == SIGXCPU || (sig == SIGKILL && cpu_used >= cpu)) broken.push_back(fmt::format("CPU time past {:.0f} s", cpu));
        else broken.push_back(fmt::format("ended by signal {} ({})", sig, ::strsignal(sig)));
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) > 2) broken.push_back(fmt::format("exit status {}", WEXITSTATUS(status)));
    if (cpu_used > cpu && broken.empty()) broken.push_back(fmt::format("CPU time {:.1f} s past {:.0f} s", cpu_used, cpu));
    if (peak_mb > mem_mb && killed_for.empty()) broken.push_back(fmt::format("peak memory {:.0f} MB past {:.0f} MB", peak_mb, mem_mb));
    if (lines.control_lines) broken.push_back(fmt::format("{} lines with control bytes", lines.control_lines));
    if (lines.long_lines) broken.push_back(fmt::format("{} lines past 1000 characters", lines.long_lines));
    // What pack check called "ok" the game loads: the program ends with 0.
    if (pack_ok && WIFEXITED(status) && WEXITSTATUS(status) != 0)
        broken.push_back(fmt::format("status {} after pack check said ok", WEXITSTATUS(status)));
    if (lines.refusal_lines) broken.push_back(fmt::format("{} lines of a refused budget after pack check said ok", lines.refusal_lines));
    const std::string ended = WIFEXITED(status) ? fmt::format("status {}", WEXITSTATUS(status))
                              : closed_by_us    ? std::string("closed")
                                                : fmt::format("signal {}", WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    const double wall_used = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    kro_os::print::out("{}: {}, {:.2f} s CPU, {:.1f} s wall, {:.0f} MB, {} lines", broken.empty() ? "kept" : "broken", ended,
                       cpu_used, wall_used, peak_mb, lines.lines);
    for (const auto& b : broken) kro_os::print::out("  rule: {}", b);
    for (const auto& s : lines.shown) kro_os::print::out("  line: {}", s);
    return broken.empty() ? 0 : 1;
}

}  // namespace kro_hostile
