// Draws the launcher window on one page through the windowing host's
// offscreen frames and writes the last frame as a PNG: the window's own
// frame update with the library of KRO_LIBRARY, its start-up requests
// (the release feed of KRO_RELEASES_URL) and their jobs, 30 ms apart.
#include <chrono>
#include <cstdio>
#include <memory>
#include <string_view>
#include <thread>

#include <kro_assets/remaster.hpp>
#include <kro_packs/profile.hpp>

#include "kro_launcher/jobs/jobs.hpp"
#include "kro_launcher/window/frame.hpp"
#include "kro_launcher/pages/pages.hpp"
#include "kro_launcher/files/save_file.hpp"

int main(int argc, char** argv) {
    using namespace kro_launcher;
    if (argc != 4) {
        std::fprintf(stderr,
                     "usage: page_shot ROOT settings|news|saves|saves-question|saves-narrow|saves-small|online|online-small|play-message|submit "
                     "OUT.png\n");
        return 2;
    }
    const std::string_view name = argv[2];
    if (name != "settings" && name != "news" && name != "saves" && name != "saves-question" &&
        name != "saves-narrow" && name != "online" && name != "saves-small" && name != "online-small" &&
        name != "play-message" && name != "submit") {
        std::fprintf(stderr, "page_shot: no page %s\n", argv[2]);
        return 2;
    }
    // The narrow pages at the smallest window the pages are made for.
    const bool narrow = name == "saves-narrow" || name == "online";
    const bool small = name == "saves-small" || name == "online-small";
    const std::uint32_t WIDTH = small ? 1120 : narrow ? 1280 : 1360, HEIGHT = small ? 720 : narrow ? 800 : 860;
    LauncherApp* launcher = nullptr;
    const kro_style::AppCreator creator = [&](kro_style::HostFrame& first) -> std::unique_ptr<kro_style::HostApp> {
        App app = App::make(argv[1], kro_packs::library_dir(), std::make_shared<MemoryCredentials>());
        if (name == "settings") choose_tab(app, LauncherPage::Settings);
        if (name == "news") choose_tab(app, LauncherPage::News);
        if (name == "online" || name == "online-small") choose_tab(app, LauncherPage::Online);
        if (name.starts_with("saves")) {
            // Two backups and a match played with a Gameplay pack on.
            choose_tab(app, LauncherPage::Saves);
            app.saves_read = true;
            app.backups = {Backup{"/nowhere/backups/2025-03-14 18-00-00/save", "2025-03-14 18-00-00", true},
                           Backup{"/nowhere/backups/2025-03-10 09-30-00/save", "2025-03-10 09-30-00", false}};
            app.recent_matches = {{"2025-03-14 18-05-33", "svault", {"aus", "france"}, {3, 1}, "morvd",
                                   {{"pitch", "1.2.0"}, {"wind", "0.3.0"}}}};
            if (name == "saves-question") app.saves_question = DeleteBackup{app.backups[1]};
            if (name == "saves-narrow" || name == "saves-small") {
                // Six Gameplay packs of ordinary ids, then sixty-five.
                kro_records::Rules six, many;
                for (int i = 1; i <= 6; ++i) six.emplace_back("author" + std::to_string(i) + ".gameplay-tweak", "1.0.0");
                for (int i = 1; i <= 65; ++i) many.emplace_back("author" + std::to_string(i) + ".gameplay-tweak", "1.0.0");
                app.recent_matches = {{"2025-03-14 18-05-33", "svault", {"aus", "france"}, {3, 1}, "morvd", six},
                                      {"2025-03-13 18-05-33", "svault", {"england", "france"}, {0, 2}, "morvd", many}};
            }
        }
        if (name == "submit") {
            choose_tab(app, LauncherPage::Packs);
            app.submit_form.emplace();
        }
        if (name == "play-message") {
            choose_tab(app, LauncherPage::Play);
            app.play_status = "The game stopped with an error (exit code 3). Its log: "
                              "/home/player/.local/share/kro-remastered/logs/game.log";
        }
        auto made = std::make_unique<LauncherApp>(first, std::move(app), std::make_shared<ZenityDialog>());
        launcher = made.get();
        return made;
    };
    // Half way, the start-up reads (the release feed, the match history)
    // have ended on their workers, however long that took (a minute at
    // most): the frames after it show their results.
    const auto ended = [&] {
        const App& app = launcher->app();
        return (!app.releases_job || job_has_result(*app.releases_job)) &&
               (!app.matches_job || job_has_result(*app.matches_job));
    };
    auto pixels = kro_style::render_offscreen(WIDTH, HEIGHT, 40, creator, [&](int frame) {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        if (frame != 20 || launcher == nullptr) return;
        for (int i = 0; i < 6000 && !ended(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    });
    if (!pixels) {
        std::fprintf(stderr, "page_shot: %s\n", pixels.error().message.c_str());
        return 1;
    }
    if (auto ok = kro_assets::remaster::write_png(argv[3], WIDTH, HEIGHT, *pixels); !ok) {
        std::fprintf(stderr, "page_shot: %s\n", ok.error().c_str());
        return 1;
    }
    return 0;
}
