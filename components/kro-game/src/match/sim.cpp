/*
 * Builds a match world that is ready for kick-off from console scripts, stadium data and the
 * active packs. The scripts run first on one Console and the World is then created from it; height
 * maps, race path, formotion databases, match description and momentum are added to that World
 * before the final reset. build_match_world_from takes its outside inputs through SetupSources,
 * and build_match_world fills those in from the process and stops the program on an error. Many
 * missing or broken files lead to a warning or a fallback, but a bad stadium name or an unusable
 * race file ends the set-up.
 */
#include "kro_game/match/sim.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "kro_formats/heightmap.hpp"
#include "kro_formats/matchdesc.hpp"
#include "kro_formats/qsp.hpp"
#include "kro_formats/text_helpers.hpp"
#include "kro_game/base/fatal.hpp"
#include "kro_game/base/game_data.hpp"
#include "kro_os/file.hpp"
#include "kro_ron/text.hpp"
#include "kro_settings/file.hpp"
#include "kro_sim/spline.hpp"
#include "kro_os/print.hpp"

namespace kro_game::sim {

namespace {

using kro_formats::text::unicode_lower;

// A pack tuning script is a small text file.
constexpr std::uint64_t MAX_TUNING_FILE = std::uint64_t{16} << 20;

void to_stderr(std::string_view line) { kro_os::print::err("{}", line); }

// Calling an empty std::function throws, so a caller that sets no handler gets one that prints to
// stderr.
std::function<void(std::string_view)> warner(const std::function<void(std::string_view)>& warn) {
    if (warn) return warn;
    return to_stderr;
}

void run_script_text(kro_sim::Console& console, std::string_view text, std::string_view shown,
                     const std::function<void(std::string_view)>& warn) {
    for (const kro_sim::ConsoleError& e : console.run_script(text)) warn(fmt::format("{}: {}", shown, e));
}

// Ignores case, so "MORVD" counts too. The answer decides whether the teams' own formotion
// databases are used.
bool is_ordinary(std::string_view desc) { return desc.size() == 5 && kro_formats::text::ascii_iequals(desc, "morvd"); }

// Gives nullopt when the variable is unset, is not UTF-8, does not parse or is not finite, and the
// caller then turns to the settings. Only the non-finite case prints a line.
std::optional<double> momentum_from(const std::optional<std::string>& env) {
    if (!env || !kro_ron::is_utf8(*env)) return std::nullopt;
    const auto value = parse_f64(*env);
    if (value) {
        if (const auto refused = kro_formats::text::env_non_finite("KRO_MOMENTUM", *env, std::array{*value})) {
            kro_os::print::err("{}", *refused);
            return std::nullopt;
        }
    }
    return value;
}

}  // namespace

// Guards names that are put into paths: "sum_fe" passes, while "a/b", ".." and an empty name do
// not, so the result stays one folder deep.
bool is_folder_word(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string_view::npos;
}

std::array<std::string, 2> team_cli_paths(std::array<std::string, 2> folders, std::uint32_t skill) {
    // The script number stops at 3: skill 1 reads team_1.cli, and skill 7 reads team_3.cli.
    const std::uint32_t n = std::min<std::uint32_t>(skill, 3);
    return {fmt::format("teams/{}/team_{}.cli", folders[0], n), fmt::format("teams/{}/team_{}.cli", folders[1], n)};
}

// Returns the part between the first two separators of either kind, so "teams/abc/team_1.cli"
// gives "abc". A key without a separator gives an empty string, which is_folder_word then turns
// down.
std::string team_folder_of(std::string_view key) {
    const std::size_t first = key.find_first_of("/\\");
    if (first == std::string_view::npos) return {};
    const std::string_view rest = key.substr(first + 1);
    return std::string(rest.substr(0, rest.find_first_of("/\\")));
}

// A key that can't be read is a warning, not an error. Where a script is optional, the caller asks
// data.contains first to keep that warning away.
void run_console_file(const kro_assets::GameData& data, kro_sim::Console& console, std::string_view key,
                      const std::function<void(std::string_view)>& warn) {
    auto bytes = data.read(key);
    if (!bytes) {
        warn(data_error_line(key, bytes.error()));
        return;
    }
    for (const kro_sim::ConsoleError& e : console.run_script(bytes->bytes())) warn(fmt::format("{}: {}", key, e));
}

// The counterpart of run_console_file for a path on disk, as the packs supply them. Each failure
// is told through warn and leaves the console as it was.
void run_console_path(kro_sim::Console& console, const std::filesystem::path& path,
                      const std::function<void(std::string_view)>& warn) {
    auto bytes = kro_os::read_regular(path, MAX_TUNING_FILE);
    if (!bytes) {
        warn(bytes.error());
        return;
    }
    const std::string shown = path.string();
    // The outer result carries read errors; an empty inner value means that there is no such file.
    if (!*bytes) {
        warn(fmt::format("{}: No such file or directory", shown));
        return;
    }
    const std::string text((*bytes)->begin(), (*bytes)->end());
    // Tested on the whole text before the first line runs, so a file with one bad byte changes no
    // setting rather than some of them.
    if (!kro_ron::is_utf8(text)) {
        warn(fmt::format("{}: stream did not contain valid UTF-8", shown));
        return;
    }
    run_script_text(console, text, shown, warn);
}

// A missing database and one that does not parse both come back as nullopt without a warning,
// since the callers have a fallback for either.
std::optional<kro_formats::FormotionDb> load_formotion_db(const kro_assets::GameData& data, std::string_view key) {
    auto bytes = data.read(key);
    if (!bytes) return std::nullopt;
    auto db = kro_formats::formotion::parse(bytes->bytes());
    if (!db) return std::nullopt;
    return std::move(*db);
}

// Looks beside the team's script: "teams/abc/team_1.cli" leads to "teams/abc/formotionDB.txt".
std::optional<kro_formats::FormotionDb> read_formotion_db(const kro_assets::GameData& data, std::string_view team_key) {
    const std::size_t slash = team_key.rfind('/');
    const std::string_view folder = slash == std::string_view::npos ? std::string_view{} : team_key.substr(0, slash);
    return load_formotion_db(data, fmt::format("{}/formotionDB.txt", folder));
}

std::expected<MatchWorld, SetupError> build_match_world_from(const SetupSources& sources,
                                                             const kro_assets::GameData& data,
                                                             const std::array<std::string, 2>& team_keys,
                                                             std::string_view stadium, std::string_view desc,
                                                             std::uint32_t seed) {
    const auto warn = warner(sources.warn);
    // The stadium name becomes part of every stadium key.
    if (!is_folder_word(stadium))
        return std::unexpected(SetupError{fmt::format("not a stadium folder name: {:?}", std::string(stadium))});

    // One console collects all the scripts, so their order matters. It runs autoexec, then for
    // each team its script and the packs' tuning for that team, then the stadium, the challenge
    // and last the packs' general tuning, which therefore meets what the others have set.
    kro_sim::Console console = kro_sim::Console::create();
    run_console_file(data, console, "root/CLI/autoexec.cli", warn);
    // Stands in when no packs are given, so the code below needs no null test. packs may refer to
    // it, so it has to live as long as packs does.
    const kro_packs::ActivePacks no_packs;
    const kro_packs::ActivePacks& packs = sources.packs ? *sources.packs : no_packs;
    for (const std::string& key : team_keys) {
        run_console_file(data, console, key, warn);
        // Only a plain folder name may choose a pack's team folder.
        const std::string folder = team_folder_of(key);
        if (!is_folder_word(folder)) continue;
        for (const std::filesystem::path& p : packs.team_tuning(folder)) run_console_path(console, p, warn);
    }

    const std::string gfx = fmt::format("stadium/{}/gfx/", stadium);
    const std::string match_cli = fmt::format("stadium/{}/game/match.cli", stadium);
    const std::string glimlet_cli = fmt::format("{}glimlet.cli", gfx);
    // These stadium scripts are optional, so a missing one is passed over in silence.
    for (const std::string& key : {match_cli, glimlet_cli})
        if (data.contains(key)) run_console_file(data, console, key, warn);

    std::vector<std::string> qsps;
    const std::string gfx_lower = unicode_lower(gfx);
    for (auto& [key, entry] : data.files_with_extension("qsp"))
        if (unicode_lower(key).starts_with(gfx_lower)) qsps.push_back(key);
    // Just the first path is used below. Sorting makes that choice independent of the order in
    // which the data lists its files.
    std::stable_sort(qsps.begin(), qsps.end());

    const std::string challenge_cli = fmt::format("match/{}/Challenge.cli", desc);
    if (data.contains(challenge_cli)) run_console_file(data, console, challenge_cli, warn);
    for (const std::filesystem::path& p : packs.tuning_files()) run_console_path(console, p, warn);

    std::vector<std::string> gameplay;
    // Walks the packs backwards, so the line names the last one in the list first.
    for (auto it = packs.packs.rbegin(); it != packs.packs.rend(); ++it)
        if (it->pack.kind == kro_packs::Kind::Gameplay)
            gameplay.push_back(fmt::format("{} {}", it->pack.id, it->pack.version));
    if (!gameplay.empty()) warn(fmt::format("gameplay packs: {}", fmt::join(gameplay, ", ")));

    // The world is made from the console here, so a script that is to shape it has to have run
    // above this line.
    kro_sim::World world = kro_sim::World::create(console, seed);

    // The stadium's own map is tried first, then the one of sum_fe. A map that can't be read or
    // parsed counts as missing, and if both fail the world keeps what it was created with.
    for (const std::string& key : {gfx + "heightmap.csv", std::string("stadium/sum_fe/gfx/heightmap.csv")}) {
        auto bytes = data.read(key);
        if (!bytes) continue;
        auto maps = kro_formats::read_heightmap_csv(bytes->bytes());
        if (!maps) continue;
        world.set_height_maps(kro_sim::height_maps_from(*maps));
        break;
    }

    // Having no race file is a warning, but one that can't be read, parsed or made into a path
    // fails the whole set-up.
    if (!qsps.empty()) {
        auto bytes = data.read(qsps.front());
        if (!bytes) return std::unexpected(SetupError{bytes.error().to_string()});
        auto file = kro_formats::SplineFile::parse(bytes->bytes());
        if (!file) return std::unexpected(SetupError{fmt::format("{}: {}", qsps.front(), file.error())});
        // Taken from the world and not from a constant, so that the path is built with the speed
        // this match is tuned to.
        const double speed = static_cast<double>(world.seeker_tuning.catch_rules.spline_base_speed);
        auto path = kro_sim::RacePath::create(*file, speed);
        if (!path) return std::unexpected(SetupError{fmt::format("{}: {}", qsps.front(), path.error())});
        world.set_race_path(std::move(*path));
    } else {
        warn(fmt::format("no .qsp under {}: the Seeker game has no race", gfx));
    }

    // The match's own database comes first and the morvd one second. The warning names the first,
    // although both have been tried by then.
    const std::string match_db = fmt::format("match/{}/formotionDB.txt", desc);
    std::optional<kro_formats::FormotionDb> db = load_formotion_db(data, match_db);
    if (!db) db = load_formotion_db(data, "match/morvd/formotionDB.txt");
    if (!db) {
        warn(fmt::format("{} not found: off-ball chasers use the placeholder movement", match_db));
    } else if (is_ordinary(desc)) {
        // Team databases count in the ordinary match alone; other matches pass null for both. The
        // pointers handed on below refer to these two locals, which end with this branch, and a
        // team without a database gives null.
        const auto team0 = read_formotion_db(data, team_keys[0]);
        const auto team1 = read_formotion_db(data, team_keys[1]);
        world.set_formotions(*db, {team0 ? &*team0 : nullptr, team1 ? &*team1 : nullptr});
    } else {
        world.set_formotions(*db, {nullptr, nullptr});
    }

    // A missing description is passed over silently, while one that does not parse is told and
    // leaves the world without it.
    if (auto bytes = data.read(fmt::format("match/{}/matchdesc.txt", desc))) {
        if (auto d = kro_formats::matchdesc::read_all(bytes->bytes())) world.set_match_description(*d);
        else warn(fmt::format("match/{}/matchdesc.txt: {}", desc, d.error()));
    }

    // The environment beats the settings, even with 0: KRO_MOMENTUM=0 gives 0 without the settings
    // being asked. Otherwise the switch gives 15 or 0, and counts as on when there is no settings
    // function.
    if (const auto m = momentum_from(sources.momentum_env)) {
        world.momentum = *m;
    } else {
        const bool on = sources.settings_momentum ? sources.settings_momentum() : true;
        world.momentum = on ? 15.0 : 0.0;
    }

    // Stays last, so that the reset sees the tuning, maps, path and momentum set above.
    world.reset_for_kickoff();
    return MatchWorld{std::move(world), std::move(console)};
}

// Ties the set-up to the running process: active packs, environment and settings file. The
// dereference at the end relies on fail not returning.
MatchWorld build_match_world(const kro_assets::GameData& data, const std::array<std::string, 2>& team_keys,
                             std::string_view stadium, std::string_view desc, std::uint32_t seed) {
    SetupSources sources;
    sources.packs = &kro_packs::active_packs();
    if (const char* env = std::getenv("KRO_MOMENTUM")) sources.momentum_env = std::string(env);
    // Read again without its warning: the command line's reading has told it.
    sources.settings_momentum = [] {
        return kro_settings::load_settings_at(kro_settings::settings_path()).settings.gameplay.momentum;
    };
    auto built = build_match_world_from(sources, data, team_keys, stadium, desc, seed);
    if (!built) fail(built.error());
    return std::move(*built);
}

// Keeps the world and drops the console, for callers that run no further console commands. The
// skill picks the team scripts through team_cli_paths.
kro_sim::World new_match_world(const MatchSpec& match, const kro_assets::GameData& data, std::uint32_t seed) {
    return build_match_world(data, team_cli_paths(match.teams, match.skill), match.stadium, match.desc, seed).world;
}

}  // namespace kro_game::sim
