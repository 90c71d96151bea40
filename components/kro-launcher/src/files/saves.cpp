/*
 * Carries out the launcher's actions on the save and the local game and keeps their results in
 * App. back_up_now and act_on_question do their work, leave a message and then call refresh_saves,
 * which rebuilds the whole view of saves, backups and matches. refresh_play_cache keeps a smaller
 * view up to date at intervals and leaves the history to a job, whose result on_matches_read takes
 * over. App::play starts the game and watch_game_process polls for its end; both report through
 * play_status.
 */
#include "kro_launcher/files/saves.hpp"

#include <cstdio>
#include <system_error>

#include <fmt/format.h>
#include <kro_os/file.hpp>

#include "kro_launcher/files/history.hpp"
#include "kro_os/print.hpp"

namespace kro_launcher {

namespace fs = std::filesystem;

namespace {

// Joins several lambdas into one object whose call operators overload each other, so that
// std::visit picks by the type held. A question type added to the variant without a lambda for it
// does not compile.
template <class... F>
struct Overload : F... {
    using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;

}  // namespace

fs::path game_log_path(const std::optional<fs::path>& library) {
    // Without a library the path is relative and depends on the working directory.
    if (!library) return "game.log";
    return *library / "logs" / "game.log";
}

void refresh_saves(App& app) {
    app.saves_read = true;
    const std::optional<fs::path> save = save_file_path();
    // The state starts as no save and changes only when the file exists, so nothing from an
    // earlier refresh survives.
    app.save_state = NoSave{};
    app.save_written.reset();
    if (save && kro_os::is_file(*save)) {
        if (auto bytes = read_save_file(*save); !bytes) {
            app.save_state = UnreadableSave{kro_os::reason_of(bytes.error(), *save)};
        } else if (auto summary = read_save(*bytes); !summary) {
            app.save_state = UnreadableSave{std::move(summary.error())};
        } else {
            app.save_state = std::move(*summary);
        }
        std::error_code ec;
        const auto written = fs::last_write_time(*save, ec);
        // If the time cannot be read, save_written stays empty from the reset above, and the rest
        // of the refresh goes on.
        if (!ec) app.save_written = time_stamp(std::chrono::file_clock::to_sys(written));
    }
    app.backups = app.library ? list_backups(*app.library / "backups") : std::vector<Backup>{};
    app.save_rules = save ? load_save_rules(*save) : kro_records::Rules{};
    app.recent_matches =
        app.library ? load_matches(*app.library / "matches.ron", RECENT_MATCHES) : std::vector<kro_records::Match>{};
}

void back_up_now(App& app) {
    const std::optional<fs::path> save = save_file_path();
    if (!app.library || !save) {
        app.saves_message = Message::failure("no save or no library folder");
    } else if (auto made = make_backup(*save, *app.library / "backups", false); !made) {
        app.saves_message = Message::failure(std::move(made.error()));
    } else {
        app.saves_message = Message::success("Backed up.");
    }
    // The refresh also runs after a failure, so the view shows what is on disk either way.
    refresh_saves(app);
}

QuestionText question_text(const SavesQuestion& question) {
    return std::visit(
        Overload{
            [](const RestoreBackup& q) {
                return QuestionText{"Restore this backup?",
                                    fmt::format("The save is replaced by the copy of {} (UTC). The save it replaces "
                                                "is backed up first.",
                                                q.backup.stamp),
                                    "Restore it"};
            },
            [](const DeleteBackup& q) {
                return QuestionText{"Delete this backup?", fmt::format("The copy of {} (UTC) is deleted.", q.backup.stamp),
                                    "Delete it"};
            },
            [](const DeleteSave&) {
                return QuestionText{"Delete the save?",
                                    "All four slots go. A backup is made first, so it can be restored.", "Delete it"};
            },
        },
        question);
}

void act_on_question(App& app, const SavesQuestion& question) {
    // The path is looked up again when the question is answered, not kept from when it was asked.
    const std::optional<fs::path> save = save_file_path();
    app.saves_message = std::visit(
        Overload{
            [&](const DeleteSave&) {
                if (!save || !app.library) return Message::failure("no save folder or no library folder");
                // The save is deleted only after its backup succeeded. A save that is already gone
                // also ends here, as make_backup cannot read it.
                if (auto made = make_backup(*save, *app.library / "backups", false); !made)
                    return Message::failure(std::move(made.error()));
                std::error_code ec;
                // remove gives false without an error when the file does not exist; that case is
                // reported with the text of ENOENT.
                if (!fs::remove(*save, ec) || ec)
                    return Message::failure(ec ? ec.message() : std::generic_category().message(ENOENT));
                return Message::success("Save deleted (a backup was made first).");
            },
            [&](const DeleteBackup& q) {
                std::error_code ec;
                // The whole folder of the backup goes, not just the copy of the save in it.
                fs::remove_all(q.backup.save.parent_path(), ec);
                if (ec) return Message::failure(ec.message());
                return Message::success("Backup deleted.");
            },
            [&](const RestoreBackup& q) {
                if (!save || !app.library) return Message::failure("no save folder or no library folder");
                if (auto restored = restore_backup(q.backup.save, *save, *app.library / "backups"); !restored)
                    return Message::failure(std::move(restored.error()));
                return Message::success(fmt::format("Restored the copy of {}.", q.backup.stamp));
            },
        },
        question);
    refresh_saves(app);
}

void refresh_play_cache(App& app, std::chrono::steady_clock::time_point now) {
    using std::chrono::seconds;
    // The cast drops fractions: after 2.9 seconds the difference counts as 2 and nothing is read,
    // after 3.0 the refresh runs. The time is stored before the work, so a failed read waits just
    // as long for its next try.
    if (app.play_refreshed_at && std::chrono::duration_cast<seconds>(now - *app.play_refreshed_at) < seconds(3))
        return;
    app.play_refreshed_at = now;
    app.play_save.reset();
    if (const auto save = save_file_path()) {
        if (auto bytes = read_save_file(*save))
            if (auto summary = read_save(*bytes)) app.play_save = std::move(*summary);
    }
    // A job still under way holds back only the history; the save above has been read again
    // already.
    if (!app.library || app.matches_job) return;
    const fs::path history = *app.library / "matches.ron";
    const std::optional<HistoryStamp> stamp = history_stamp(history);
    // Before the first read matches_stamp may be empty, and a missing file has an empty stamp too,
    // so no job starts for it. A history that disappears after a read does differ, and the job
    // then clears the last match.
    if (stamp == app.matches_stamp) return;
    // The job works on its own copies of the path and the stamp, not on app. The stamp was taken
    // before the read, so a match written in between makes the next comparison differ and is
    // picked up then.
    app.matches_job = spawn_job<MatchesRead>(nullptr, [history, stamp] {
        return MatchesRead{stamp, load_matches(history, RECENT_MATCHES), std::nullopt};
    });
}

void on_matches_read(App& app, MatchesRead read) {
    if (read.failure) return;  // tried again at the next look
    app.matches_stamp = read.stamp;
    // The reset comes first so that a history without matches leaves no old match on show.
    app.play_last_match.reset();
    if (!read.newest.empty()) app.play_last_match = std::move(read.newest.front());
}

void App::play() {
    // A second game on the same save would leave the first unwatched and
    // empty its log; the online game plays on the same save.
    if (game_process) return;
    if (online_process) {
        play_status = "The online game is running: one game at a time on a save.";
        return;
    }
    std::optional<fs::path> save = save_file_path();
    // A path without a file means there is nothing to back up; the game still starts.
    if (save && !kro_os::is_file(*save)) save.reset();
    if (!library) {
        play_status = "no library folder";
        return;
    }
    if (save) {
        // A failed backup is only printed and does not keep the game from starting.
        if (auto made = make_backup(*save, *library / "backups", true); !made)
            kro_os::print::err("backup before playing: {}", made.error());
    }
    auto started = start_game(programs_folder, *library / "profile.ron", game_log_path(library), save_holds);
    if (!started) {
        play_status = std::move(started.error());
        return;
    }
    game_process = std::move(*started);
    play_status.clear();
}

void watch_game_process(App& app) {
    if (!app.game_process) return;
    // The outer layer fails when the process cannot be asked; the inner one is empty while the
    // game still runs.
    auto ended = app.game_process->try_wait();
    // A failed question is asked again next frame.
    if (!ended || !*ended) return;
    // Letting go of the process allows play to start a game again. The exit status is held in
    // ended, so it can still be read below.
    app.game_process.reset();
    if ((*ended)->success()) {
        app.play_status.clear();
        return;
    }
    app.play_status = fmt::format("The game stopped with an error ({}). Its log: {}", exit_status_text(**ended),
                                  game_log_path(app.library).string());
}

}  // namespace kro_launcher
