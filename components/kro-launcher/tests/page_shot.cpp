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

#include "kro_launcher/frame.hpp"
#include "kro_launcher/pages.hpp"

int main(int argc, char** argv) {
    using namespace kro_launcher;
    if (argc != 4) {
        std::fprintf(stderr, "usage: page_shot ROOT settings|news OUT.png\n");
        return 2;
    }
    const std::string_view name = argv[2];
    if (name != "settings" && name != "news") {
        std::fprintf(stderr, "page_shot: no page %s\n", argv[2]);
        return 2;
    }
    constexpr std::uint32_t WIDTH = 1360, HEIGHT = 860;
    const kro_style::AppCreator creator = [&](kro_style::HostFrame& first) -> std::unique_ptr<kro_style::HostApp> {
        App app = App::make(argv[1], kro_packs::library_dir(), std::make_shared<MemoryCredentials>());
        choose_tab(app, name == "settings" ? LauncherPage::Settings : LauncherPage::News);
        return std::make_unique<LauncherApp>(first, std::move(app), std::make_shared<ZenityDialog>());
    };
    auto pixels = kro_style::render_offscreen(WIDTH, HEIGHT, 40, creator, [](int) {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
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
