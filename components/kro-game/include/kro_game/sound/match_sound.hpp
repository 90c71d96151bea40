#pragma once
// Match sounds: crowd beds that follow possession and the ball's zone,
// crowd reactions, ball and player effects, the Seekers' race sounds and
// the start cue, each from a category map through the sound library and
// played as one Effects voice of the shared mixer, one voice per kind.
// Also the team and stadium lookups that speech code shares.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kro_assets/vfs.hpp"
#include "kro_audio/library.hpp"
#include "kro_audio/mixer.hpp"
#include "kro_sim/team.hpp"
#include "kro_sim/world.hpp"

namespace kro_game {

// Mix levels by sound name and category word (root/audio/cli/mix.cli).
using MixLevels = std::map<std::string, float, std::less<>>;

using MatchSoundKind = std::uint8_t;
inline constexpr std::size_t MATCH_SOUND_KINDS = 29;

struct MatchSoundInfo {
    std::string_view name;
    std::string_view map;  // "crowd", "stadium", or a category file word
    std::string_view category;
    bool loops = false;
};
const MatchSoundInfo& match_sound_info(MatchSoundKind kind);

struct MatchSoundContext {
    const kro_audio::SoundLibrary& library;
    const kro_assets::GameData& data;
    const kro_audio::SharedMixer& mixer;
    const MixLevels& mix;
};

struct ActiveSound {
    kro_audio::VoiceId voice = 0;
    float mix = 1.0f;
    float level = 1.0f;
    float target = 1.0f;
    float step = 0.0f;
};

struct ScheduledPlay {
    std::uint64_t due = 0;
    MatchSoundKind kind = 0;
    std::uint32_t event = 0;
    friend bool operator==(const ScheduledPlay&, const ScheduledPlay&) = default;
};
struct ScheduledFade {
    std::uint64_t due = 0;
    MatchSoundKind kind = 0;
    float fade_ms = 0.0f;
    friend bool operator==(const ScheduledFade&, const ScheduledFade&) = default;
};

// One match's sound state. Game thread only.
struct MatchAudio {
    std::optional<std::uint64_t> last_team;
    std::optional<std::size_t> seeker_leader;
    std::optional<std::size_t> followed_seeker;
    std::string folder;
    std::vector<ScheduledPlay> scheduled_plays;
    std::vector<ScheduledFade> scheduled_fades;
    std::map<MatchSoundKind, ActiveSound> active;
    std::uint64_t tick = 0;
    std::uint64_t events_seen = 0;
    std::array<bool, 2> seeker_full{};
    std::uint8_t zone = 0;
    std::uint8_t zone_side = 2;
    bool started = false;
    bool last_boost_held = false;
    bool seeker_boosting = false;
    bool reach_above = false;
};

// The map path a kind plays from.
std::string match_sound_map(const MatchAudio& audio, MatchSoundKind kind);
// The variant value of an event at a tick, and its 24-bit integer.
std::uint32_t variant_bits(std::uint64_t tick, std::uint32_t event);
float variant_value(std::uint64_t tick, std::uint32_t event);
// fade_ms as ticks: x 24 / 1000 rounded half away from zero, saturated.
std::uint64_t fade_ticks(float fade_ms);

void play_match_sound(MatchAudio& audio, const MatchSoundContext& ctx, MatchSoundKind kind, std::uint32_t event,
                      float start_level, float fade_ms);
void stop_match_sound(MatchAudio& audio, const kro_audio::SharedMixer& mixer, MatchSoundKind kind);
void stop_match_sounds(MatchAudio& audio, const kro_audio::SharedMixer& mixer);
// One tick, right after the world's step.
void match_sounds(MatchAudio& audio, const MatchSoundContext& ctx, const kro_sim::World& world,
                  const kro_sim::Input* input);

// Kinds by name.
namespace sound_kind {
inline constexpr MatchSoundKind CROWD_LOW = 0, CROWD_MID = 1, CROWD_HI = 2, CROWD_CHEER = 3, CROWD_HORNS = 4,
                                CROWD_TACKLE = 5, GOAL_CHEER = 6, GOAL_HORN = 7, GOAL_EXPLOSION = 8, SAVE = 9,
                                BOOST_CHARGE = 10, RE_BOOST = 11, DODGE = 12, IMPACT = 13, PELLOCK_START = 14,
                                GLIMLET_FLY = 15, RAMMET_HIT = 16, RAMMET_FLY_BY = 17, RAMMET_SUMMON = 18,
                                SK_CROWD_LOW = 19, SK_CROWD_HI = 20, SK_CROWD_CHEER = 21, SK_CROWD_HORNS = 22,
                                SK_CROWD_AHHH = 23, SEEKER_BOOST_START = 24, SEEKER_BOOST_LOOP = 25, SEEKER_FLY = 26,
                                SEEKER_RE_BOOST = 27, HUD_START = 28;
}

// "Audio/Stadium/{word}" when the game data holds its crowd or stadium map,
// else "Audio/Stadium/england".
std::string stadium_audio_folder(const kro_assets::GameData& data, std::string_view stadium);
// 1..13 for the known team words (any case), 0 otherwise.
std::uint8_t team_from_word(std::string_view word);
std::optional<std::size_t> team_code_index(std::string_view code);

}  // namespace kro_game
