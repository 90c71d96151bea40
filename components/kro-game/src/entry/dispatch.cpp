/*
 * Maps the command word to its handler and runs it with the game data. One static table holds each
 * word, how the data is passed, the handler and whether the words after it may be missing; both
 * the argument parser and run_main look words up there. run_main parses first, runs a command
 * marked BeforeOpening without data, and otherwise checks the --out target, opens the data and
 * calls the handler.
 */
#include "kro_game/entry/dispatch.hpp"

#include <fmt/format.h>

#include "kro_os/file.hpp"

#include "kro_game/sound/commentary.hpp"
#include "kro_game/commands/challenge.hpp"
#include "kro_game/base/fatal.hpp"
#include "kro_game/base/game_data.hpp"
#include "kro_game/window/input.hpp"
#include "kro_game/online/online.hpp"
#include "kro_game/commands/play.hpp"
#include "kro_game/match/sim.hpp"
#include "kro_game/commands/sound.hpp"
#include "kro_game/commands/tools.hpp"
#include "kro_game/commands/view.hpp"
#include "kro_game/match/cutscene.hpp"
#include "kro_game/frontend/live_window.hpp"
#include "kro_game/commands/fe_commands.hpp"

namespace kro_game {

namespace {

// These wrappers give the commands one signature for the table. Those that pass *data need the
// pointer to be set, which run_main ensures for rows not marked BeforeOpening.
void run_list(const Args& args, std::unique_ptr<kro_assets::GameData>& data) { list_command(args, *data); }
void run_textures(const Args& args, std::unique_ptr<kro_assets::GameData>& data) { textures_command(args, *data); }
// Leaves the data pointer unnamed because it is null here: pack runs before any data is opened.
void run_pack(const Args& args, std::unique_ptr<kro_assets::GameData>&) { pack_command(args); }
void run_sim(const Args& args, std::unique_ptr<kro_assets::GameData>& data) { sim::sim_command(args, *data); }
void run_sound(const Args& args, std::unique_ptr<kro_assets::GameData>& data) { sound_command(args, *data); }
void run_music(const Args& args, std::unique_ptr<kro_assets::GameData>& data) { music_command(args, *data); }
void run_export(const Args& args, std::unique_ptr<kro_assets::GameData>& data) { export_command(args, *data); }
void run_shot(const Args& args, std::unique_ptr<kro_assets::GameData>& data) { shot_command(args, *data); }
// Takes the data over for good; run_main's pointer is null once this has run.
void run_view(const Args& args, std::unique_ptr<kro_assets::GameData>& data) { view_command(args, std::move(data)); }
void run_commentary(const Args& args, std::unique_ptr<kro_assets::GameData>& data) { commentary_command(args, *data); }
void run_play(const Args& args, std::unique_ptr<kro_assets::GameData>& data) { play_command(args, *data); }
void run_online_command(const Args& args, std::unique_ptr<kro_assets::GameData>& data) { online_command(args, *data); }
// A gamepad input that cannot start is a failure of the command.
void run_pads(const Args& args, std::unique_ptr<kro_assets::GameData>&) {
    // Without a time above zero the test runs for 10 seconds; a NaN also fails the comparison and
    // gets the 10. Longer times go through the shared cap.
    const double seconds = args.time > 0.0 ? capped_run_time("pads", args.time, MAX_RUN_SECONDS, "the run") : 10.0;
    if (!pads_test(seconds)) exit_now(1);
}
void run_movie(const Args& args, std::unique_ptr<kro_assets::GameData>& data) { movie_command(args, *data); }
void run_cutscene(const Args& args, std::unique_ptr<kro_assets::GameData>& data) {
    cutscene::cutscene_command(args, std::move(data));
}
void run_challenge(const Args& args, std::unique_ptr<kro_assets::GameData>& data) { challenge_command(args, *data); }
void run_frontend(const Args& args, std::unique_ptr<kro_assets::GameData>& data) { frontend_command(args, *data); }

// Subsystems add their handler here as they land.
constexpr Subcommand SUBCOMMANDS[] = {
    {"pack", DataUse::BeforeOpening, run_pack},
    {"fe", DataUse::HandedOver, fe_command},
    {"sim", DataUse::Lent, run_sim},
    {"list", DataUse::Lent, run_list},
    {"shot", DataUse::Lent, run_shot},
    {"pads", DataUse::NotPassed, run_pads, CommandWords::MayBeNone},
    {"play", DataUse::HandedOver, run_play, CommandWords::MayBeNone},
    {"view", DataUse::HandedOver, run_view},
    {"movie", DataUse::Lent, run_movie},
    {"sound", DataUse::Lent, run_sound},
    {"music", DataUse::Lent, run_music},
    {"screen", DataUse::HandedOver, screen_command, CommandWords::MayBeNone},
    {"online", DataUse::HandedOver, run_online_command},
    {"export", DataUse::Lent, run_export},
    {"frontend", DataUse::HandedOver, run_frontend, CommandWords::MayBeNone},
    {"cutscene", DataUse::HandedOver, run_cutscene},
    {"textures", DataUse::Lent, run_textures, CommandWords::MayBeNone},
    {"challenge", DataUse::HandedOver, run_challenge, CommandWords::MayBeNone},
    {"commentary", DataUse::Lent, run_commentary},
};

}  // namespace

// The span looks into a constant table with static storage, so it stays valid for the whole run.
std::span<const Subcommand> subcommands() { return SUBCOMMANDS; }

// Matches the whole word exactly, with no prefixes or case folding. The result points into the
// static table and must not be freed; it is null for an unknown word.
const Subcommand* find_subcommand(std::string_view word) {
    for (const Subcommand& sub : SUBCOMMANDS) {
        if (sub.word == word) return &sub;
    }
    return nullptr;
}

// Handed to parse_args as a callback, so the parser learns a command's rule for missing words
// without knowing the table. An unknown word gives nullopt, which keeps it apart from a known
// command's answer.
std::optional<CommandWords> subcommand_words(std::string_view word) {
    const Subcommand* sub = find_subcommand(word);
    if (sub == nullptr) return std::nullopt;
    return sub->words;
}

void run_main(int argc, char** argv) {
    const Args args = parse_args(argc, argv, subcommand_words);
    const Subcommand* sub = find_subcommand(args.word);
    std::unique_ptr<kro_assets::GameData> none;
    // Comes before the --out check and the opening of the data, so neither can stop such a
    // command. The handler gets a null pointer and must not read it.
    if (sub != nullptr && sub->data == DataUse::BeforeOpening) {
        sub->run(args, none);
        return;
    }
    // A file named by --out is checked before the work that makes it: a FIFO,
    // a folder name or an empty name is refused now, not after a whole match.
    // (export's and textures' --out name a folder; online checks its own and
    // tells the launcher.)
    if (args.out && sub != nullptr && sub->word != "export" && sub->word != "textures" && sub->word != "online") {
        if (args.out->empty()) fail_with_text("--out: the file name is empty");
        if (auto ok = kro_os::check_save_target(*args.out); !ok) fail_with_text(ok.error());
    }
    auto data = std::make_unique<kro_assets::GameData>(open_layered_game_data(args));
    // shot asks for --out only after it has drawn.
    if (sub == nullptr) usage_exit(fmt::format("{}: no such command", args.word));
    // sub is dereferenced from here on, which relies on usage_exit not returning for an unknown
    // word.
    if (sub->run == nullptr) fail_with_text(fmt::format("the {} subcommand is not built yet", sub->word));
    // The handler gets the pointer itself by reference and may move the data out, so nothing may
    // use data after this call.
    sub->run(args, data);
}

}  // namespace kro_game
