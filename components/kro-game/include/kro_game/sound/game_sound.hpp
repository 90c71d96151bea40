#pragma once
// The game's sound glue: one GameSound per window or command that makes
// sound. It owns the audio output, the sound library, the mix levels of
// root/audio/cli/mix.cli, the music score, and while a match runs its match
// sounds and commentary; it turns animation and cutscene triggers, the front
// end's audio events and speech requests and the match's music cues into
// sound.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kro_assets/vfs.hpp"
#include "kro_audio/lib.hpp"
#include "kro_audio/library.hpp"
#include "kro_audio/music.hpp"
#include "kro_formats/speech.hpp"
#include "kro_game/sound/commentary.hpp"
#include "kro_game/sound/match_sound.hpp"
#include "kro_game/sound/speech_frontend.hpp"
#include "kro_settings/settings.hpp"
#include "kro_sim/world.hpp"

namespace kro_game {

inline constexpr std::string_view MIX_LEVELS_KEY = "root/audio/cli/mix.cli";

// The stereo frames of a written sound of `seconds` at `rate`, held at
// `cap` seconds (a NaN length too), with the line telling the cut when it
// is held ("PATH: more than 300 s of sound: cut to 300 s").
struct SoundLength {
    std::uint64_t frames = 0;
    std::optional<std::string> cut;
};
SoundLength capped_sound_length(std::string_view path, double seconds, std::uint32_t rate, double cap);

// "Audio.Mixingdesk.FaderSetValue NAME LEVEL" lines; others are skipped. A
// level that is not finite is refused (a line in `refused`), the fader keeping
// its default.
MixLevels parse_mix_levels(std::span<const std::uint8_t> bytes, std::vector<std::string>* refused = nullptr);
// The mix levels of the game data's mix file, at most MAX_MIX_FILE_BYTES,
// as the game takes them: every line of what it refused or changed (the
// file unread too, a missing one aside) added to `refused`.
inline constexpr std::uint64_t MAX_MIX_FILE_BYTES = 1u << 20;
MixLevels read_mix_levels(const kro_assets::GameData& data, std::vector<std::string>& refused);
// The speech and music folder code of a mode word: "Intl", "XV", "ZN" or "chal".
std::string_view speech_folder(std::string_view mode);

// An animation or cutscene trigger "ON_AUDIO_{CATEGORY}_{EVENT}".
struct TriggerMap {
    std::string_view file;
    enum class Folder : std::uint8_t { Cats, Stadium, Team } folder = Folder::Cats;
    std::string_view fader;
};
std::optional<TriggerMap> trigger_category_map(std::string_view category);
// The map event id of an event word, exact case.
std::optional<std::uint32_t> trigger_event_id(std::string_view word);
// The (speaker key, line key) pairs of a speech trigger, none when the word
// is not one of the speech forms.
std::optional<std::vector<std::pair<std::uint32_t, std::uint32_t>>> speech_trigger_keys(std::string_view word,
                                                                                        std::uint32_t team_index);
// The crowd-cut map event of an event word (0: no sound).
std::uint32_t crowd_cut_event(std::string_view word, std::uint32_t team_index, std::optional<std::uint32_t> set);
// The three challenge speech keys of front-end speech event 11.
std::array<std::uint32_t, 3> challenge_speech_keys(std::uint32_t c, std::uint32_t s);
// 2 the national voices, 3 and 4 the two guest crowds' voices, 5 the school's.
std::uint32_t commentator_set(const Commentary& commentary);

// The match music cues' memory, one per match.
struct MusicCueState {
    std::uint64_t events_seen = 0;
    std::uint64_t last_zone_cue_ms = 0;
    std::uint8_t previous_zone = 0;
    bool zone_known = false;
    std::uint8_t zone = 0;
    bool end_sent = false;
};
std::vector<std::uint64_t> match_music_cues(MusicCueState& state, const kro_sim::World& world);

// Main thread only. The mixer is shared with the output's callback thread;
// every batch of mixer calls here is one hold of its lock.
class GameSound {
public:
    // Never fails: without a library the sounds that need it stay silent.
    GameSound(const kro_assets::GameData& data, kro_audio::Audio audio);

    void apply_volumes(const kro_settings::Sound& sound);
    float mix_level(std::string_view name) const;
    float variant_value(std::uint32_t id) const;

    void on_audio_trigger(std::string_view word);
    // Once per front-end tick (or per wake-up of a match window, no events).
    void tick(const std::vector<std::uint32_t>& events, bool fe_music_loaded);

    void set_music(std::string_view name);
    void stop_music_named(std::string_view name);
    void music_event(std::uint64_t event);
    void challenge_music_cue();
    // A match or challenge: its match sounds, its score. A running one is
    // ended first, so none of its voices outlive it.
    void start_match(std::string_view score, std::string folder);
    void start_challenge(std::string folder, std::uint32_t number);
    void end_match();
    void set_music_muted(bool muted);

    // The commentary of the match just started; its match number counts
    // the commentaries built by this GameSound.
    void start_commentary(CommentaryMatch match);
    // One match tick after the world's step: match sounds, then commentary.
    void match_tick(const kro_sim::World& world, const kro_sim::Input* input);

    void start_cutscene(std::string_view name, std::string_view team_word, const kro_sim::World* world = nullptr);
    void challenge_speech(std::uint32_t c, std::uint32_t s);
    void update_fe_speech();
    // The front-end speech, made on the first request (none when unavailable).
    FeSpeech* fe_speech();

    const kro_audio::SharedMixer& mixer() const { return audio.mixer(); }

    // The parts, public for the play loop that drives the match slots.
    std::optional<std::uint64_t> generic_gui_tick;
    std::array<std::optional<kro_audio::VoiceId>, 3> generic_gui_voices{};
    std::optional<std::uint64_t> last_fe_music_event;
    std::uint32_t fe_music_state = 1;
    std::uint32_t saved_fe_music_state = 1;
    bool fe_music_active = false;
    bool fe_score_start_pending = true;
    std::optional<std::uint64_t> pending_music_event;
    std::optional<std::uint64_t> last_music_event;
    std::optional<kro_audio::Music> music;
    std::optional<MatchAudio> match_sound;
    std::optional<Commentary> commentary;
    kro_audio::Audio audio;
    bool fe_speech_tried = false;
    std::optional<FeSpeech> fe;
    std::string team_word = "vorne";
    std::optional<kro_audio::SoundLibrary> library;
    std::optional<std::string> match_score_name;
    struct CutsceneSpeech {
        kro_formats::SpeechBank bank;
        std::vector<kro_audio::DecodedSound> clips;
    };
    bool cutscene_speech_tried = false;
    std::optional<CutsceneSpeech> cutscene_speech;
    const kro_assets::GameData& data;
    std::map<std::uint8_t, kro_audio::VoiceId> named_gui_voices;
    MixLevels mix;
    std::uint64_t tick_count = 0;
    float music_level = 1.0f;
    std::uint32_t team_index = 0;
    std::uint32_t challenge_number = 0;
    bool music_finale = false;
    bool music_muted = false;
    bool crowd_cut_armed = false;
    std::uint32_t commentaries_built = 0;

private:
    void play_once(const kro_audio::DecodedSound& sound, float volume, kro_audio::SoundGroup group);
    void play_trigger_sound(std::string_view word, const std::string& map, std::uint32_t id, std::string_view fader);
    void send_music_event(std::uint64_t event);
    void load_cutscene_speech();
    void interface_sound(std::uint32_t event);
    // Ends what a match left running and starts the match sounds of `folder`
    // under the music score.
    void begin_match_audio(std::string folder, std::string_view score);
};

}  // namespace kro_game
