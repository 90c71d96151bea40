#pragma once
// Match set-up (the console scripts, the world and what the stadium and the
// match folder give it) and the headless sim subcommand with its log and
// replay.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "kro_assets/vfs.hpp"
#include "kro_formats/formotion.hpp"
#include "kro_game/base/args.hpp"
#include "kro_packs/active.hpp"
#include "kro_sim/console.hpp"
#include "kro_sim/world.hpp"

namespace kro_game::sim {

// The front end's match request, as far as the set-up reads it.
struct MatchSpec {
    std::string stadium;
    std::array<std::string, 2> teams;
    std::uint32_t skill = 0;
    std::string desc = "morvd";
};

struct MatchWorld {
    kro_sim::World world;
    kro_sim::Console console;
};

// A set-up that cannot go on: a broken race path or a stadium name that is
// no folder name.
struct SetupError {
    std::string text;
    std::string to_string() const { return text; }
};

// What the set-up takes from outside the game data; build_match_world uses
// the process's own (the active packs, KRO_MOMENTUM, the player settings).
struct SetupSources {
    const kro_packs::ActivePacks* packs = nullptr;  // none: no packs
    std::optional<std::string> momentum_env;        // the raw bytes of KRO_MOMENTUM
    std::function<bool()> settings_momentum;        // the settings' switch; unset: on
    std::function<void(std::string_view)> warn;     // one line, without its line feed; unset: standard error
};

// A single plain folder word: not empty, not "." or "..", no "/" or "\".
bool is_folder_word(std::string_view name);

// The team scripts "teams/{folder}/team_{n}.cli", n the skill limited to 3.
std::array<std::string, 2> team_cli_paths(std::array<std::string, 2> folders, std::uint32_t skill);
// The path component after the first separator of a team script key, up to
// the next one; empty without a separator.
std::string team_folder_of(std::string_view key);

void run_console_file(const kro_assets::GameData& data, kro_sim::Console& console, std::string_view key,
                      const std::function<void(std::string_view)>& warn);
void run_console_path(kro_sim::Console& console, const std::filesystem::path& path,
                      const std::function<void(std::string_view)>& warn);
std::optional<kro_formats::FormotionDb> load_formotion_db(const kro_assets::GameData& data, std::string_view key);
std::optional<kro_formats::FormotionDb> read_formotion_db(const kro_assets::GameData& data, std::string_view team_key);

std::expected<MatchWorld, SetupError> build_match_world_from(const SetupSources& sources,
                                                             const kro_assets::GameData& data,
                                                             const std::array<std::string, 2>& team_keys,
                                                             std::string_view stadium, std::string_view desc,
                                                             std::uint32_t seed);
// The same with the process's sources; a set-up error ends the process.
MatchWorld build_match_world(const kro_assets::GameData& data, const std::array<std::string, 2>& team_keys,
                             std::string_view stadium, std::string_view desc, std::uint32_t seed);
kro_sim::World new_match_world(const MatchSpec& match, const kro_assets::GameData& data, std::uint32_t seed);

// The sim command's log of a world's event history.
struct LogEntry {
    std::uint32_t tick = 0;
    std::string_view kind;
    std::string text;
};
std::vector<LogEntry> event_log(const kro_sim::World& world);

// "team {n} {role}".
std::string actor_name(const kro_sim::World& world, std::size_t player);
// "{folder} ({name})" from the last two parts of a key, trailing ".cli" removed.
std::string cli_label(std::string_view key);

// The replay's number: "{:.2}" with trailing zeros and then a trailing point
// removed; null for a value that is not finite.
void append_replay_number(std::string& out, double v);
// A JSON string literal of UTF-8 text.
void append_json_string(std::string& out, std::string_view text);

// One frame: every player's x and z, the ball's x, z, y and held flag, the
// Glimlet's flag, x, z, y.
void append_frame(std::vector<double>& frame, const kro_sim::World& world);
std::string replay_json(const kro_sim::World& world, const std::array<std::string, 2>& team_keys,
                        const std::vector<LogEntry>& log, const std::vector<std::vector<double>>& frames);

// The longest run of the sim command: an hour of match time keeps the event
// history and the replay (12 frames a second) to some tens of megabytes.
inline constexpr double SIM_MAX_SECONDS = 3600.0;

// Ticks of a run: --time x 24 when above 0 (at most SIM_MAX_SECONDS x 24),
// else 1440.
std::uint32_t sim_ticks(double time);

void sim_command(const Args& args, const kro_assets::GameData& data);

}  // namespace kro_game::sim

template <>
struct fmt::formatter<kro_game::sim::SetupError> : fmt::formatter<std::string> {
    auto format(const kro_game::sim::SetupError& e, format_context& ctx) const {
        return fmt::formatter<std::string>::format(e.to_string(), ctx);
    }
};
