#pragma once
// The match that the front-end scripts start: reading their choice from the
// script globals and load sets (MatchSpec::from_store), building the match
// (start_fe_match), and running it one front-end tick at a time
// (fematch_flow) until the results are back in the scripts' globals and the
// match history.
//
// Everything here runs on the thread that runs the front end.

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "kro_assets/vfs.hpp"
#include "kro_formats/exe_tables.hpp"
#include "kro_game/sound/ccs.hpp"
#include "kro_game/window/input.hpp"
#include "kro_records/rules.hpp"
#include "kro_sim/challenge.hpp"
#include "kro_sim/world.hpp"

namespace kro_game::fematch {

// What the match needs of the front end: its script globals (by name hash),
// its load sets, its paused flag and current screen, and the signal to the
// screen that waits for the result.
class FrontEndPort {
public:
    virtual ~FrontEndPort() = default;
    virtual std::optional<std::uint32_t> global(std::uint32_t hash) const = 0;
    // Element `index` of a global array as 16 bits.
    virtual std::optional<std::uint16_t> global_at(std::uint32_t hash, std::uint32_t index) const = 0;
    // Writes a global that exists; a missing one is left missing.
    virtual void set_global(std::uint32_t hash, std::uint32_t value) = 0;
    virtual const kro_formats::LoadSet* load_set(std::uint32_t id) const = 0;
    virtual bool paused() const = 0;
    virtual std::optional<std::uint64_t> current_screen() const = 0;
    // Event kind 0 with the value 1 for the first layer of the current
    // screen, when it has one.
    virtual void wake_screen() = 0;
    // The front end's key bindings for the local inputs; none: the built-in ones.
    virtual std::optional<std::vector<std::uint32_t>> key_bindings() const { return std::nullopt; }
};

std::optional<std::uint32_t> global(const FrontEndPort& front, std::string_view name);

// The match the front-end scripts chose.
struct MatchSpec {
    std::string stadium;
    std::string hoops = "hoopnorm";
    std::array<std::string, 2> teams;
    std::uint32_t skill = 0;
    std::string music;
    std::optional<std::string> sounds;
    std::string desc = "morvd";

    static MatchSpec from_store(const FrontEndPort& front);
    friend bool operator==(const MatchSpec&, const MatchSpec&) = default;
};

// "MatchSpec { stadium: \"england\", hoops: ..., desc: \"morvd\" }".
std::string debug_text(const MatchSpec& request);

// The second backslash-separated component of a load-set path, ASCII
// lower-cased; none without a backslash.
std::optional<std::string> second_component(std::string_view path);

// The team folder a load set names (lower-cased), as a match the front end
// plays takes it: its first team entry's ("teams\{folder}\..."); none without one.
std::optional<std::string> load_set_team(const kro_formats::LoadSet& set);

// The environment switches of a front-end match.
struct FlowEnv {
    std::optional<std::string> match_speed;  // KRO_MATCH_SPEED
    bool seeker_game = false;                // KRO_SEEKER_GAME set
    bool unlock_all = false;                 // KRO_UNLOCK_ALL set
    bool no_cutscenes = false;               // KRO_NO_CUTSCENES set
    bool flow_log = false;                   // KRO_FLOW_LOG set
    static FlowEnv from_process();
};

// World steps a tick are capped so that no value can hang a tick.
inline constexpr std::uint32_t MAX_MATCH_SPEED = 64;
// KRO_MATCH_SPEED: decimal digits with an optional leading "+"; anything
// else (or nothing) is 0. Values above MAX_MATCH_SPEED give MAX_MATCH_SPEED.
std::uint32_t parse_match_speed(const std::optional<std::string>& text);

// The uber move's cutscene word of a team description text: the text
// after "=" of its first line that begins with "uber" (any case), trimmed
// of white space and double quotes; none when there is no such line, when
// that line has no "=", or when the word is empty.
std::optional<std::string> uber_word_of(std::string_view description);
// The same for "teams/{folder}/teamdescription.txt" of the game data.
std::optional<std::string> team_uber_cutscene(const kro_assets::GameData& data, std::string_view folder);

// The slot word of a player in his own team ("keeper", "chaser1" ...
// "seeker"); none when he fills none.
std::optional<std::string> player_slot(const kro_sim::World& world, std::size_t player);

// The stadium code of a StadiumLoadSet id ("XXX" for any other).
std::string_view stadium_code_of_load_set(std::optional<std::uint32_t> id);

struct Position {
    double x = 0.0, y = 0.0, z = 0.0;
    friend bool operator==(const Position&, const Position&) = default;
};

namespace placement {
struct Plain {
    friend bool operator==(const Plain&, const Plain&) = default;
};
struct Between {
    Position a, b;
    friend bool operator==(const Between&, const Between&) = default;
};
struct At {
    Position at;
    std::size_t team = 0;
    friend bool operator==(const At&, const At&) = default;
};
struct Hoops {
    std::size_t team = 0;
    std::array<double, 6> heights{};
    friend bool operator==(const Hoops&, const Hoops&) = default;
};
struct HoopsShot {
    std::size_t team = 0;
    std::array<double, 6> heights{};
    friend bool operator==(const HoopsShot&, const HoopsShot&) = default;
};
}  // namespace placement
using Placement = std::variant<placement::Plain, placement::Between, placement::At, placement::Hoops,
                               placement::HoopsShot>;

// One cutscene that the match asks the host to play.
struct CutsceneRequest {
    Placement placement;
    std::string name;
    std::optional<std::string> slot_a, slot_b;
    std::size_t team = 0;  // the acting team; the host names it first
    friend bool operator==(const CutsceneRequest&, const CutsceneRequest&) = default;
};

// The pause after a goal: state 1 play runs on for 18 ticks, state 2 play
// runs until the kick-off and then waits while cutscenes are busy, state 3
// 12 ticks without steps, then state 0 again.
struct GoalBreak {
    std::uint32_t state = 0;
    std::uint32_t count = 0;
    std::uint64_t cursor = 0;  // into the world's events
    bool kick_off_seen = false;

    // One tick; true on the one tick on which play resumes.
    bool update(const kro_sim::World& world, bool busy);
    friend bool operator==(const GoalBreak&, const GoalBreak&) = default;
};

// Where a finished match is recorded: matches.ron in the library folder,
// with the Gameplay packs that are on, at the clock's time.
struct MatchHistory {
    std::optional<std::filesystem::path> library;
    kro_records::Rules rules;
    std::function<std::chrono::sys_seconds()> clock;  // unset: the system clock
    // The process's library folder and active pack set.
    static MatchHistory from_process();
};

// The front end's match in play.
struct FeMatch {
    kro_sim::World world;
    std::optional<std::uint64_t> end_tick;
    std::optional<std::uint64_t> start_screen;
    std::array<std::optional<std::size_t>, 2> last_shooter;
    std::optional<kro_sim::Challenge> challenge;
    MatchSpec request;
    std::array<LocalInput, 2> local_inputs{LocalInput(), LocalInput()};
    std::vector<kro_sim::ChallengeEvent> challenge_events;
    std::vector<std::uint32_t> pass_outcomes;
    std::deque<CutsceneRequest> cutscenes;
    std::optional<ccs::Crowd> crowd;
    std::size_t crowd_item = 0;
    std::array<std::optional<std::string>, 2> team_uber_cutscene;
    std::optional<std::uint32_t> challenge_number;
    // The team-chosen report, given once and taken by the host: the request
    // number of the team speech for the first team (a challenge's kind less
    // one, raised when the challenge takes its number).
    std::optional<std::uint32_t> team_chosen;
    GoalBreak goal_break;
    std::optional<kro_sim::Input> input;
    std::string match_code = "T";
    double match_time = 0.0;
    std::uint64_t last_tick = 0;
    std::uint64_t events_seen = 0;
    std::uint32_t match_speed = 1;
    bool results_written = false;
    bool cutscene_playing = false;  // set and cleared by the host
    bool on_match_screen = false;
    bool intro_queued = false;
    bool challenge_number_taken = false;
    bool input_blocked = false;
    bool result_evaluated = false;
    bool end_cutscenes_queued = false;
    bool resumed = false;  // taken by the host
    bool flow_log = false;

    MatchHistory history;
    // The flow's lines for standard error, without their line feed; unset:
    // standard error.
    std::function<void(std::string_view)> print;

    // The level, 0 (clear) to 1, at which the host fades the match picture.
    float fade() const;
};

// What start_fe_match takes besides the front end and the world.
struct StartSources {
    FlowEnv env;
    // The crowd cutscene set, asked for only when the match can use one.
    std::function<std::optional<ccs::Crowd>()> crowd;
    std::array<std::optional<std::string>, 2> uber_cutscenes;
    MatchHistory history;
    std::function<void(std::string_view)> print;
};

// The match over a built world: players, speed, unlocks, challenge, crowd
// and intro cutscene.
FeMatch assemble_fe_match(FrontEndPort& front, MatchSpec request, kro_sim::World world, StartSources sources);

// The whole start: the request from the store, its world over the game data
// seeded with the front end's tick, then assemble_fe_match with the
// process's environment.
FeMatch start_fe_match(FrontEndPort& front, const kro_assets::GameData& data, std::uint64_t tick);

// One front-end tick; true when the world was stepped. heading is the match
// camera's (hx, hz), (-1, 0) without one.
bool fematch_flow(FeMatch& match, FrontEndPort& front, std::uint64_t tick, std::pair<double, double> heading);

// Appends the match to the match history; a failure is one "match log: "
// line.
void append_fe_match(const FeMatch& match);

}  // namespace kro_game::fematch
