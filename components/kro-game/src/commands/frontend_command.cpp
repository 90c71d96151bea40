// The frontend subcommand: the original front end live in a window, or on
// the virtual surface for a timed capture.

#include <bit>
#include <cstdlib>

#include <fmt/format.h>

#include "kro_audio/lib.hpp"
#include "kro_game/base/fatal.hpp"
#include "kro_game/frontend/fe_resources.hpp"
#include "kro_game/frontend/fe_saves.hpp"
#include "kro_game/sound/game_sound.hpp"
#include "kro_game/window/input.hpp"
#include "kro_game/frontend/live.hpp"
#include "kro_game/frontend/live_window.hpp"
#include "kro_game/match/stadium_loaders.hpp"
#include "kro_packs/active.hpp"
#include "kro_records/save_place.hpp"
#include "kro_os/print.hpp"

namespace kro_game {

namespace {

// NaN is tested first because std::clamp hands it back unchanged, both of its comparisons being
// false. So NaN gives 0, 1.7 gives 1 and -0.2 gives 0.
float unit(float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); }

}  // namespace

// Sets the session up in full, then moves it into the LiveApp that runs it. Whatever reads
// session, fe, layouts or options has to come before that move.
void frontend_command(const Args& args, const kro_assets::GameData& data) {
    // The timed keys are checked before anything opens.
    auto keys = live::parse_keys(args.keys.value_or(""));
    if (!keys) fail_with_text(keys.error().to_string());

    // Only the first word is used, as the node handed to open_session; further words are not
    // looked at.
    const std::optional<std::string> node = args.words.empty() ? std::nullopt : std::optional(args.words[0]);
    const auto candidates = kro_frontend::exe_candidates(args.exe, args.data);
    auto opened = kro_frontend::open_session(data, candidates, node, args.language);
    if (!opened) fail_with_text(opened.error());
    kro_frontend::FrontEndSession session = std::move(*opened);
    kro_plix::FrontEnd& fe = session.front_end;
    // Script globals are set as 32-bit words, so the float's bits are copied unchanged: 1.0f goes
    // in as 0x3F800000, not as the integer 1. volumes[0] has no global here and reaches the app
    // only through options.levels.
    fe.set_global(session.vm, SPEECH_LEVEL_GLOBAL, std::bit_cast<std::uint32_t>(unit(args.volumes[3])));
    fe.set_global(session.vm, EFFECTS_LEVEL_GLOBAL, std::bit_cast<std::uint32_t>(unit(args.volumes[2])));
    fe.set_global(session.vm, MUSIC_LEVEL_GLOBAL, std::bit_cast<std::uint32_t>(unit(args.volumes[1])));

    // Being set is what counts, so even an empty KRO_NO_SAVE turns this off. The stored key
    // bindings sit inside the same branches: without a save folder they are not loaded either.
    if (std::getenv("KRO_NO_SAVE") == nullptr) {
        if (auto device = fe_saves::save_folder()) {
            fe.memcard.device = std::make_unique<live::FileSaveAdapter>(std::move(*device));
            if (const auto key_file = kro_records::key_config_file(kro_records::SaveEnv::from_process()))
                fe.key_bindings = kro_plix::KeyBindings::load(*key_file);
        }
    }

    // The vector fonts are read as the screen command reads them; the list
    // outlives the disc, which opens its fonts through it.
    std::optional<PackFontList> fonts;
    // Disc::create below is given the address of the list inside fonts, so fonts must not be reset
    // or filled again after this line.
    if (auto list = command_fonts(args)) fonts.emplace(std::move(*list));
    auto disc = kro_frontend::Disc::create(data, kro_frontend::clip_source_copy(session.catalogue),
                                           kro_frontend::read_catalogue_files(data, session.catalogue),
                                           texture_replacements(args), fonts ? &*fonts : nullptr);
    fe.disc = disc;
    kro_frontend::Layouts layouts = kro_frontend::Layouts::load(kro_packs::active_packs());
    layouts.apply(fe, *disc);

    live::LiveOptions options;
    options.size = {args.size.width, args.size.height};
    options.window_mode = args.window;
    options.vsync = args.vsync;
    options.levels = {args.volumes[0], args.volumes[1], args.volumes[2], args.volumes[3]};
    options.keys = std::move(*keys);
    // A time of zero or less leaves quit_at unset.
    if (args.time > 0.0) options.quit_at = args.time;
    options.out = args.out;
    if (!args.original_movies) options.movie_dirs = args.remastered;
    options.openh264 = args.openh264;
    options.stretch = live::stretch_screen(std::getenv("KRO_STRETCH_SCREEN"));
    options.remastered = args.look == kro_settings::Look::Remastered;

    // Both setup and virtual_surface read options, which the app takes over below, so they are
    // worked out first.
    const live::HostSetup setup{texture_replacements(args), bc7_cache_dir(args.compress_textures),
                                options.remastered};
    const bool virtual_surface = live::wants_virtual_surface(options);

    live::LiveApp app(data, std::move(session), disc, std::move(layouts), std::move(options));
    // A capture on the virtual surface is silent and reads no pads: it runs
    // the same on a machine without sound, display or controllers.
    if (!virtual_surface) {
        // Missing sound is not fatal: app.sound stays unset, the reason is printed and the window
        // still runs.
        if (auto audio = kro_audio::Audio::create()) {
            app.sound = std::make_unique<GameSound>(data, std::move(*audio));
            app.sound->apply_volumes(app.options.levels);
        } else {
            kro_os::print::err("no sound: {}", audio.error());
        }
        app.gamepads = std::make_unique<Gamepads>();
        live::run_window(app, setup);
    } else {
        live::run_virtual(app, setup);
    }
}

}  // namespace kro_game
