#pragma once
// What the live front end takes from the script machine's request list each
// tick: the sound level requests with the levels they keep, the speech
// requests in their order, and the one summary of a tick's requests that the
// live tick acts on. Main thread only.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "kro_plix/frontend.hpp"
#include "kro_settings/settings.hpp"

namespace kro_game {

// The three script globals that hold the sound levels (the f32's bits).
inline constexpr std::uint32_t SPEECH_LEVEL_GLOBAL = 0xC1A1'827B;
inline constexpr std::uint32_t EFFECTS_LEVEL_GLOBAL = 0xB152'B5C4;
inline constexpr std::uint32_t MUSIC_LEVEL_GLOBAL = 0x4D80'4136;

// One level request: kind 1 speech, 2 effects, 3 music; others are ignored.
struct LevelRequest {
    std::uint8_t kind = 0;
    float value = 0.0f;
};

// Writes a script global (hash, value); ignored by the machine when the
// global does not exist.
using SetGlobal = std::function<void(std::uint32_t, std::uint32_t)>;

// A list with all three kinds is a read-back: the current levels go to the
// three globals and nothing changes. Otherwise each request in order sets
// its level (clamped to 0..1, 1.0 when not finite). True when a stored
// level changed.
bool apply_sound_requests(std::span<const LevelRequest> requests, kro_settings::Sound& levels,
                          const SetGlobal& set_global);

// The speech requests (results, front-end and challenge speech) of a run of
// requests, in their order; every other kind is passed over.
class SpeechRequests {
public:
    explicit SpeechRequests(std::span<const kro_plix::HostCommand> run) : run_(run) {}
    // The next speech request's copy; none once the run is used up.
    std::optional<kro_plix::HostCommand> next();

private:
    std::span<const kro_plix::HostCommand> run_;
    std::size_t at_ = 0;
};
std::vector<kro_plix::HostCommand> speech_requests(std::span<const kro_plix::HostCommand> run);

// One tick's requests as the live tick uses them.
struct TickRequests {
    std::optional<std::pair<std::string, bool>> movie;  // the last movie asked for, and whether it may be skipped
    bool init_match = false;
    bool deinit_match = false;
    bool cutscene = false;
    std::vector<kro_plix::HostCommand> speech;
    std::vector<LevelRequest> levels;
    // The last display change whose index lies inside the mode list.
    std::optional<std::uint32_t> display;
};
TickRequests tick_requests(std::span<const kro_plix::HostCommand> fresh, std::size_t display_modes);

}  // namespace kro_game
