/*
 * Turns small numeric codes into bit-mask values, triggers speech events with them and plays the
 * resulting lines one at a time on the shared mixer. The play methods that take codes look the
 * values up and call play_event, which only queues a line in pending; nothing is heard until
 * update runs. update lets a fresh pending line cut off the current voice, and otherwise waits for
 * that voice to end before asking the engine, then the requests queue, for more.
 */
#include "kro_game/sound/speech_frontend.hpp"

#include <mutex>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <kro_os/print.hpp>

namespace kro_game {

namespace {

// One-based code to a single bit: 1 gives 0x1 and 30 gives 0x20000000. Zero gives no bits and
// anything past 30 gives all of them.
std::uint32_t screen_bit(std::uint32_t a) {
    if (a == 0) return 0;
    return a <= 30 ? 1u << (a - 1) : 0xFFFFFFFFu;
}

}  // namespace

// c is read only when b is 6, 7, 13 or 16, where it indexes a table and gives 0 past its end.
// Other values of b fix the result alone, and an unknown b gives 0.
std::uint32_t frontend_speech_mask(std::uint32_t b, std::uint32_t c) {
    static constexpr std::uint32_t SIX[] = {32, 128, 256, 64, 32, 2, 256, 4, 8, 16, 128, 64, 512};
    static constexpr std::uint32_t SEVEN[] = {0x200,  0x800,   0x1000, 0x400,  0x4000,  0x400,  0x20000,
                                              0x800,  0x1000,  0x2000, 0x10000, 0x8000, 0x40000};
    static constexpr std::uint32_t THIRTEEN[] = {0x200000, 0x80000, 0x100000, 0x40000};
    static constexpr std::uint32_t SIXTEEN[] = {0x1000000, 0x4000000, 0x8000000, 0x2000000};
    switch (b) {
        case 0: return 0;
        case 1: case 2: case 3: case 4: case 5: return 1u << (b - 1);
        case 6: return c < 13 ? SIX[c] : 0u;
        case 7: return c < 13 ? SEVEN[c] : 0u;
        // The shift is by b itself: 8 gives 0x2000 and 12 gives 0x20000. These bits also occur in
        // SEVEN, so b cannot be recovered from the mask.
        case 8: case 9: case 10: case 11: case 12: return 0x20u << b;
        case 13: return c < 4 ? THIRTEEN[c] : 0u;
        case 14: return 0x400000;
        case 15: return 0x800000;
        case 16: return c < 4 ? SIXTEEN[c] : 0u;
        case 17: return 0x10000000;
        case 18: return 0x20000000;
        case 19: return 0x40000000;
        case 20: return 1;
        case 21: return 0x80000000u;
        default: return 0;
    }
}

// Codes 2 to 33 index the table after subtracting 2: 5 reads entry 3 and gives 4. Codes outside
// that range give 0.
std::uint32_t results_speech_first(std::uint32_t a) {
    static constexpr std::uint8_t TABLE[32] = {8, 2, 1, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0,  0, 0, 0,
                                               0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 32, 0, 0, 16};
    return a >= 2 && a <= 33 ? TABLE[a - 2] : 0u;
}

// Unlike frontend_speech_mask, an out-of-range b or c gives every bit here, not 0. Only b of 0
// gives none.
std::uint32_t results_speech_second(std::uint32_t b, std::uint32_t c) {
    static constexpr std::uint32_t SIXTEEN[] = {0x8000, 0x80000, 0x200000, 0x20000};
    static constexpr std::uint32_t SEVENTEEN[] = {0x10000, 0x100000, 0x400000, 0x40000};
    if (b == 0) return 0;
    if (b == 16) return c < 4 ? SIXTEEN[c] : 0xFFFFFFFFu;
    if (b == 17) return c < 4 ? SEVENTEEN[c] : 0xFFFFFFFFu;
    return b <= 15 ? 1u << (b - 1) : 0xFFFFFFFFu;
}

std::uint32_t team_speech_value(std::uint32_t a, std::uint32_t b) {
    static constexpr std::uint32_t TABLE[4][6] = {
        {0x40, 0x80, 0x8, 0x400, 0x20, 0x100},
        {0x4000000, 0x10000000, 0x4, 0x800000, 0x8000000, 0x2000000},
        {0x40000, 0x20000, 0x10, 0x200000, 0x80000, 0x400000},
        {0x4000, 0x10000, 0x2, 0x800, 0x8000, 0x2000},
    };
    // b is one-based and must be checked before b - 1 is used, since 0 would wrap around. For
    // example a 2, b 3 reads row 2, column 2: 0x10.
    if (b < 1 || b > 4 || a >= 6) return 0;
    return TABLE[b - 1][a];
}

FeSpeech::FeSpeech(SpeechEngine e) : engine(std::move(e)) { log = audio_log_enabled(); }

std::optional<FeSpeech> FeSpeech::create(const kro_assets::GameData& data, const kro_audio::SoundLibrary& library,
                                         std::uint32_t seed) {
    auto events = read_speech_events(data, FRONTEND_EVENTS);
    if (!events) return std::nullopt;
    auto banks = load_speech_banks(data, library, {std::string(FRONTEND_BANKS)}, seed);
    if (banks.empty()) {
        kro_os::print::err("front-end speech: no banks");
        return std::nullopt;
    }
    return FeSpeech(SpeechEngine(std::move(*events), std::move(banks), seed));
}

void FeSpeech::play_event(std::uint16_t event, const std::vector<std::uint32_t>& values) {
    if (log) kro_os::print::err("front-end speech: event {} [{}]", event, fmt::join(values, ", "));
    if (auto line = engine.trigger({nullptr, &recent_names}, event, values)) pending.push_back(std::move(*line));
}

void FeSpeech::play_frontend_speech(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    const std::uint32_t m = frontend_speech_mask(b, c);
    // Codes past 32 go to event 10 with their own bits, starting again at the lowest: 33 gives
    // 0x1, 42 gives 0x200, and higher ones give every bit.
    if (a > 32) {
        const std::uint32_t p = a <= 42 ? 1u << (a - 33) : 0xFFFFFFFFu;
        play_event(10, {p, m});
    } else if (b == 17) {
        play_event(15, {screen_bit(a), 0x10000000, 2});
    } else {
        play_event(9, {screen_bit(a), m});
    }
}

void FeSpeech::play_results_speech(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    play_event(12, {results_speech_first(a), results_speech_second(b, c)});
}

void FeSpeech::play_team_speech(std::uint32_t a, std::uint32_t b) {
    const std::uint32_t v = team_speech_value(a, b);
    switch (a) {
        case 0: case 1: case 4: case 5: play_event(11, {v, 1, 1}); break;
        case 2: {
            play_event(11, {v, 8, 1});
            static constexpr std::uint32_t FOLLOW[] = {32, 256, 128, 64};
            const std::uint32_t w = b >= 1 && b <= 4 ? FOLLOW[b - 1] : 0u;
            // The second part cannot be triggered at once, because update plays only the newest
            // pending line. It waits in requests until the first line has ended.
            requests.push_back({11, std::vector<std::uint32_t>{1, w, 0xFFFFFFFFu}});
            break;
        }
        case 3: play_event(11, {v, 0x200, 1}); break;
        default: break;
    }
}

void FeSpeech::play(const SpeechLine& line, const kro_audio::SoundLibrary& library, const kro_assets::GameData& data,
                    const kro_audio::SharedMixer& mixer, float volume) {
    voice = engine.play_line(line, library, data, mixer, volume,
                             log ? std::optional<std::string_view>("front-end speech") : std::nullopt);
}

void FeSpeech::update(const kro_audio::SoundLibrary& library, const kro_assets::GameData& data,
                      const kro_audio::SharedMixer& mixer, float volume) {
    if (!pending.empty()) {
        // Only the newest line survives; older ones queued since the last update are dropped.
        const SpeechLine line = std::move(pending.back());
        pending.clear();
        // The lock is held just for the stop and is released before play is handed the same mixer.
        if (voice) {
            std::lock_guard lock(mixer->lock);
            mixer->mixer.stop(*voice);
        }
        play(line, library, data, mixer, volume);
        return;
    }
    if (voice) {
        std::lock_guard lock(mixer->lock);
        if (mixer->mixer.is_playing(*voice)) return;
    }
    voice.reset();
    const SpeechNames names{nullptr, &recent_names};
    auto line = engine.take_line(names, nullptr);
    if (!line && !requests.empty()) {
        Request r = std::move(requests.front());
        requests.pop_front();
        // The line play_event produces lands in pending, so it is taken from there directly
        // instead of waiting for the next update. A request without values just asks the engine
        // again.
        if (r.values) play_event(r.event, *r.values);
        if (!pending.empty()) {
            line = std::move(pending.back());
            pending.clear();
        } else {
            line = engine.take_line(names, nullptr);
        }
    }
    if (line) play(*line, library, data, mixer, volume);
}

}  // namespace kro_game
