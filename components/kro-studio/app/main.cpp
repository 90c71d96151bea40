// kro-studio: reads the command line, indexes the game data with the active
// packs' disc folders and the --mods folders laid over it, and opens the
// studio's window.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/std.h>

#include "kro_assets/vfs.hpp"
#include "kro_packs/active.hpp"
#include "kro_studio/app.hpp"
#include "kro_studio/pack_mode.hpp"
#include "kro_studio/cli.hpp"
#include "kro_studio/hud_editor.hpp"
#include "kro_studio/looks_mode.hpp"
#include "kro_studio/screens_exact.hpp"
#include "kro_studio/screens_mode.hpp"
#include "kro_frontend/session.hpp"
#include "kro_style/art.hpp"
#include "kro_style/host.hpp"
#include "kro_os/print.hpp"

namespace {

// A variable set to an empty string still comes back as a value, so it beats the fallbacks in
// main; only an unset one gives none.
std::optional<std::string> env(const char* name) {
    const char* v = std::getenv(name);
    return v == nullptr ? std::nullopt : std::optional<std::string>(v);
}

}  // namespace

// The steps feed one another: active packs, defaults, command line, game data, layers, window. A
// failure in the data, a layer or the window returns 1; an exit asked for by the parser returns
// the parser's own status.
int main(int argc, char** argv) {
    using namespace kro_studio;
    const std::vector<std::string> argv_words(argv, argv + argc);
    // The profile and no-packs words are picked out ahead of the full parse, because the active
    // packs supply defaults which that parse starts from.
    const kro_packs::ActivePacks& active =
        kro_packs::init_active_packs(profile_word(argv_words), no_packs_word(argv_words));

    CommandLine defaults;
    // The first source present wins: KRO_DATA, then the profile's folder, then a path relative to
    // the working directory.
    if (const auto data = env("KRO_DATA"))
        defaults.data = *data;
    else if (active.profile.data)
        defaults.data = *active.profile.data;
    else
        defaults.data = "original/cd_files";
    if (const auto scenes = env("KRO_HUD_SCENES"))
        defaults.scenes = fs::path(*scenes);
    else if (!active.packs.empty())
        defaults.scenes = active.packs.front().folder / "hud";
    // The last fallback builds the front pack's path without checking that it exists.
    if (const auto screens = env("KRO_SCREEN_PACK"))
        defaults.pack = fs::path(*screens);
    else if (const auto first = active.first_screens_dir())
        defaults.pack = *first;
    else if (!active.packs.empty())
        defaults.pack = active.packs.front().folder / "screens";
    defaults.exe = active.profile.exe;

    // argc can be 0, and an offset of 1 into an empty span would be undefined. defaults is moved
    // from here, so later code reads cl.
    auto parsed = parse_command_line(std::span(argv_words).subspan(argc > 0 ? 1 : 0), std::move(defaults));
    // Help takes this branch too, so the status returned may be 0.
    if (!parsed) {
        kro_os::print::write_lines(kro_os::print::Stream::Out, parsed.error().out);
        kro_os::print::write_lines(kro_os::print::Stream::Err, parsed.error().err);
        return parsed.error().status;
    }
    const CommandLine& cl = *parsed;

    auto data = kro_assets::GameData::open(cl.data);
    if (!data) {
        kro_os::print::err("kro-studio: game data at {}: {}", cl.data.string(), data.error().after(cl.data));
        return 1;
    }
    // Scan order is the packs' folders, then the mods: pack folder P with mods A and B is scanned
    // P, A, B.
    std::vector<fs::path> layers = active.disc_dirs();
    layers.insert(layers.end(), cl.mods.begin(), cl.mods.end());
    for (const fs::path& folder : layers)
        if (auto laid = data->scan_layer(folder); !laid) {
            kro_os::print::err("kro-studio: mods at {}: {}", folder.string(), laid.error().after(folder));
            return 1;
        }

    kro_style::WindowOptions window{"KRO Studio", 1600, 960, 640, 400, false, kro_style::logo_image()};
    StudioStart start{cl.scene, cl.look, cl.mode};
    // The callback needs the first frame for its GPU and renderer handles. It captures main's
    // locals by reference, and they outlive run_window.
    auto ran = kro_style::run_window(window, [&](kro_style::HostFrame& first) {
        // Slots are indexed by Mode's values (Screens is 1, Looks is 2), so the filling order is
        // free, but a fifth mode needs a larger array.
        std::array<std::unique_ptr<Editor>, 4> editors;
        // The index lives until the program ends; the editors only borrow it.
        const std::shared_ptr<const kro_assets::GameData> shared(&*data, [](const kro_assets::GameData*) {});
        editors[static_cast<std::size_t>(Mode::Hud)] = std::make_unique<HudEditor>(cl.scene, cl.scenes, shared);
        std::optional<LooksGpu> looks_gpu;
        if (first.gpu != nullptr) looks_gpu = LooksGpu{first.gpu, first.renderer};
        editors[static_cast<std::size_t>(Mode::Looks)] =
            std::make_unique<LooksMode>(LooksEditor::make(&*data, looks_gpu, cl.look));
        ScreensEditor screens = ScreensEditor::with_packs(shared, kro_frontend::exe_candidates(cl.exe, cl.data),
                                                          cl.pack, active, cl.screen);
        // The preview has to be attached before screens is moved into its mode below.
        if (first.gpu != nullptr && first.renderer != nullptr)
            screens.exact_preview = std::make_shared<ScreensExactPreview>(ScreensExactPreview{first.gpu, first.renderer, shared});
        editors[static_cast<std::size_t>(Mode::Screens)] = std::make_unique<ScreensMode>(std::move(screens));
        PackEditor packs = PackEditor::make(&*data);
        // This pointer may be null, as no check guards it here.
        packs.gpu = first.gpu;
        packs.game_folders = GameFolders{cl.data, cl.mods};
        editors[static_cast<std::size_t>(Mode::Packs)] = std::make_unique<PackMode>(std::move(packs), cl.open);
        return std::make_unique<StudioApp>(first, start, std::move(editors));
    });
    if (!ran) {
        kro_os::print::err("kro-studio: {}", ran.error());
        return 1;
    }
    return 0;
}
