#pragma once
// The match commentary: its view of the match, the events it triggers from
// the world's events tick by tick, the gate that decides which queued line
// may be spoken next, the fixed line sets of cut-scenes and match starts,
// and the headless commentary command.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kro_assets/vfs.hpp"
#include "kro_audio/library.hpp"
#include "kro_audio/mixer.hpp"
#include "kro_game/base/args.hpp"
#include "kro_game/sound/ccs.hpp"
#include "kro_game/sound/speech.hpp"
#include "kro_sim/world.hpp"

namespace kro_game {

inline constexpr std::string_view COMMENTARY_EVENTS = "Audio/SpchCmn/Game/Events.evt";
inline constexpr std::uint32_t COMMENTARY_LCG_SEED = 1296126539u;

// 1 for "tkq_sum"/"tkq_win", 2..10 the national stadiums, 11 "svault", 0 others.
std::uint32_t stadium_index(std::string_view word);

struct CommentaryMatch {
    std::optional<std::string> crowd_text;
    std::optional<std::uint32_t> crowd_code;
    std::uint32_t team_a = 0;
    std::uint32_t team_b = 0;
    std::uint32_t stadium = 0;
    std::uint32_t match_number = 0;  // set by the caller: 1 for the first match it starts
    std::uint16_t human = 0;         // low byte team A, high byte team B
    std::uint8_t kind_flag = 0;

    // The crowd arguments count only together.
    static CommentaryMatch create(const std::array<std::string, 2>& teams, std::string_view stadium,
                                  const ccs::Crowd* crowd, std::optional<std::size_t> rule, std::uint16_t human);
};

// The commentary match of two teams at a stadium with the crowd group of
// the game data's crowd rule for "E", the teams' and the stadium's codes;
// its match number is the caller's.
CommentaryMatch crowd_commentary_match(const kro_assets::GameData& data, const std::array<std::string, 2>& teams,
                                       std::string_view stadium, std::uint16_t human);

// The two two-letter bank prefixes of the match's voices.
std::array<std::string, 2> bank_pair(const CommentaryMatch& match);
// Every pair bank_pair may give: each is one load of the match's banks.
std::vector<std::array<std::string, 2>> bank_pairs();

// One per match, held by its owner. Game thread only.
class Commentary {
public:
    // None when the events file cannot be read. Writes its bank line.
    static std::optional<Commentary> create(const kro_assets::GameData& data, const kro_audio::SoundLibrary& library,
                                            const CommentaryMatch& match);

    // None refuses the event; else the variant value (0 or 2).
    std::optional<std::uint8_t> admit_event(std::uint16_t number);

    std::optional<SpeechLine> trigger(std::uint16_t number, const std::vector<std::uint32_t>& values);
    // The next queued line that passes the gate, built.
    std::optional<SpeechLine> take_line();

    // Once per tick: the last new line cuts what plays; else the next queued
    // line once the voice has ended.
    void speak(const std::vector<SpeechLine>& lines, const kro_audio::SoundLibrary& library,
               const kro_assets::GameData& data, const kro_audio::SharedMixer& mixer);
    void stop(const kro_audio::SharedMixer& mixer);

    std::array<std::optional<std::size_t>, 2> last_shooter{};
    std::optional<std::size_t> catch_team;
    std::optional<std::size_t> possession_team;
    CommentaryMatch match;
    MentionRing mentioned;
    RecentNames recent_names;
    std::pair<std::int32_t, std::int32_t> last_scores{0, 0};
    std::array<std::array<std::uint32_t, 3>, 2> goals{};
    std::optional<std::uint16_t> last_event;  // the gate's last admitted event
    std::uint32_t lcg = COMMENTARY_LCG_SEED;
    std::array<bool, 2> seeker_ahead{};
    std::array<bool, 2> seeker_leading{};
    std::array<bool, 2> seeker_flag_seen{};
    bool seeker_game_started = false;
    bool kick_off_said = false;
    std::optional<kro_audio::VoiceId> voice;
    SpeechEngine engine;
    std::uint64_t events_seen = 0;
    bool log = false;

    // One step of the draw generator.
    std::uint32_t lcg_step() { return lcg = lcg * 69069u + 41u; }
    SpeechNames names() { return {&mentioned, &recent_names}; }

    // For tests: a commentary over given events and banks.
    Commentary(const CommentaryMatch& match, SpeechEngine engine);
};

// Reads the world's new events and triggers their speech events; returns
// the immediate lines of this tick, in order.
std::vector<SpeechLine> choose_line(Commentary& c, const kro_sim::World& world);
std::vector<SpeechLine> intro_lines(Commentary& c);
std::optional<SpeechLine> outro_line(Commentary& c, std::int32_t score0, std::int32_t score1, bool won);
std::vector<SpeechLine> cutscene_speech_lines(Commentary& c, std::string_view name, const kro_sim::World& world);
std::vector<SpeechLine> cutscene_lines(Commentary& c, std::string_view name, const kro_sim::World& world);

// Parameter values of the line choosing.
std::uint32_t team_bits(std::uint32_t team_index);
// 2 when the receiver lies ahead within 22 units, 1 further, 8 or 4 to the sides.
std::uint32_t pass_direction(double dx, double dz, double vx, double vz);
// The situation value of a goal by `team` that made the scores (a, b) from `before`.
std::uint32_t goal_situation(std::size_t team, std::pair<std::int32_t, std::int32_t> before, std::int32_t a,
                             std::int32_t b);
std::uint32_t lead_bits(std::int32_t a, std::int32_t b);
std::uint32_t goal_count_bits(std::uint32_t goals);

// The printed counterpart of Commentary::speak.
struct NarrationTimeline {
    double busy_until = 0.0;
    const kro_audio::SoundLibrary* library = nullptr;
    const kro_assets::GameData* data = nullptr;
};
void narrate_line(NarrationTimeline& timeline, Commentary& c, const std::vector<SpeechLine>& lines, double t);
// "{:7.2}" of t.
std::string narration_time(double t);

void commentary_command(const Args& args, const kro_assets::GameData& data);

}  // namespace kro_game
