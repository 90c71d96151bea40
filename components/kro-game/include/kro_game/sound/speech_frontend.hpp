#pragma once
// The front end's speech: the script's front-end, results and team speech
// requests turned into events of "Audio/SpchCmn/FE/Events.evt", spoken one
// line at a time on a single Speech voice.

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "kro_assets/vfs.hpp"
#include "kro_audio/library.hpp"
#include "kro_audio/mixer.hpp"
#include "kro_game/sound/speech.hpp"

namespace kro_game {

inline constexpr std::string_view FRONTEND_EVENTS = "Audio/SpchCmn/FE/Events.evt";
// The prefix of the front end's speech banks.
inline constexpr std::string_view FRONTEND_BANKS = "Chal";

// The values of a request; all pure.
std::uint32_t frontend_speech_mask(std::uint32_t b, std::uint32_t c);
std::uint32_t results_speech_first(std::uint32_t a);
std::uint32_t results_speech_second(std::uint32_t b, std::uint32_t c);
std::uint32_t team_speech_value(std::uint32_t a, std::uint32_t b);

// Lives as long as the live front end. Game thread only.
class FeSpeech {
public:
    // None without a readable events file or without banks (each says why).
    static std::optional<FeSpeech> create(const kro_assets::GameData& data, const kro_audio::SoundLibrary& library,
                                          std::uint32_t seed);

    void play_event(std::uint16_t event, const std::vector<std::uint32_t>& values);
    void play_frontend_speech(std::uint32_t a, std::uint32_t b, std::uint32_t c);
    void play_results_speech(std::uint32_t a, std::uint32_t b, std::uint32_t c);
    void play_team_speech(std::uint32_t a, std::uint32_t b);
    // Once per front-end tick.
    void update(const kro_audio::SoundLibrary& library, const kro_assets::GameData& data,
                const kro_audio::SharedMixer& mixer, float volume);

    struct Request {
        std::uint16_t event = 0;
        std::optional<std::vector<std::uint32_t>> values;
    };

    std::optional<kro_audio::VoiceId> voice;
    SpeechEngine engine;
    std::vector<SpeechLine> pending;
    std::deque<Request> requests;
    RecentNames recent_names;
    bool log = false;

    explicit FeSpeech(SpeechEngine engine);

private:
    void play(const SpeechLine& line, const kro_audio::SoundLibrary& library, const kro_assets::GameData& data,
              const kro_audio::SharedMixer& mixer, float volume);
};

}  // namespace kro_game
