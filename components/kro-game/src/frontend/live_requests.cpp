/*
 * Sorts a run of host commands into what a front end tick has to act on, and settles sound level
 * requests against the stored settings. tick_requests goes over the run twice, first through
 * SpeechRequests for the speech commands and then in a switch for the other kinds it handles.
 * apply_sound_requests works one of two ways, either sending the stored levels out through a
 * callback or taking the requested levels in.
 */
#include "kro_game/frontend/live_requests.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

namespace kro_game {

namespace {

using Kind = kro_plix::HostCommand::Kind;

bool is_speech(Kind k) { return k == Kind::ResultsSpeech || k == Kind::FrontendSpeech || k == Kind::ChallengeSpeech; }

// NaN and both infinities become full level here, so what gets stored is a number from 0 to 1.
float level_of(float value) { return std::isfinite(value) ? std::clamp(value, 0.0f, 1.0f) : 1.0f; }

// Differs from level_of on bad input: NaN gives 0 and negative infinity gives 0, while positive
// infinity gives 1.
float clamped(float value) { return std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f); }

}  // namespace

bool apply_sound_requests(std::span<const LevelRequest> requests, kro_settings::Sound& levels,
                          const SetGlobal& set_global) {
    const auto has = [&](std::uint8_t kind) {
        return std::any_of(requests.begin(), requests.end(), [&](const LevelRequest& r) { return r.kind == kind; });
    };
    // With all three kinds in one batch the requested values are ignored: the stored levels go out
    // as raw float bits, and false is returned because the settings stay as they were.
    if (has(1) && has(2) && has(3)) {
        if (set_global) {
            set_global(SPEECH_LEVEL_GLOBAL, std::bit_cast<std::uint32_t>(clamped(levels.speech)));
            set_global(EFFECTS_LEVEL_GLOBAL, std::bit_cast<std::uint32_t>(clamped(levels.effects)));
            set_global(MUSIC_LEVEL_GLOBAL, std::bit_cast<std::uint32_t>(clamped(levels.music)));
        }
        return false;
    }
    bool changed = false;
    for (const LevelRequest& r : requests) {
        float* target = r.kind == 1 ? &levels.speech : r.kind == 2 ? &levels.effects : r.kind == 3 ? &levels.music : nullptr;
        if (target == nullptr) continue;
        const float v = level_of(r.value);
        // Comparing bits makes 0.0 and -0.0 count as different.
        if (std::bit_cast<std::uint32_t>(v) != std::bit_cast<std::uint32_t>(*target)) changed = true;
        *target = v;
    }
    return changed;
}

std::optional<kro_plix::HostCommand> SpeechRequests::next() {
    // The position moves past skipped commands too, so each call resumes just after the last one
    // returned.
    while (at_ < run_.size()) {
        const kro_plix::HostCommand& c = run_[at_++];
        if (is_speech(c.kind)) return c;
    }
    return std::nullopt;
}

std::vector<kro_plix::HostCommand> speech_requests(std::span<const kro_plix::HostCommand> run) {
    std::vector<kro_plix::HostCommand> out;
    SpeechRequests it(run);
    while (auto c = it.next()) out.push_back(std::move(*c));
    return out;
}

TickRequests tick_requests(std::span<const kro_plix::HostCommand> fresh, std::size_t display_modes) {
    TickRequests t;
    t.speech = speech_requests(fresh);
    for (const kro_plix::HostCommand& c : fresh) {
        switch (c.kind) {
            // A later movie in the same run replaces an earlier one.
            case Kind::PlayMovie: t.movie = {c.text, c.values[0] != 0}; break;
            case Kind::InitMatch: t.init_match = true; break;
            case Kind::DeInitMatch: t.deinit_match = true; break;
            case Kind::PlayCutScene: t.cutscene = true; break;
            case Kind::ChangeDisplay:
                // A mode index outside the list is dropped, leaving an earlier valid choice in
                // place; with 4 modes, 3 is taken and 4 is not.
                if (c.values[0] < display_modes) t.display = c.values[0];
                break;
            case Kind::AudioVolume:
                // The level travels as the bit pattern of a float in an integer slot, so it is
                // reinterpreted, not converted.
                t.levels.push_back({static_cast<std::uint8_t>(c.values[0]), std::bit_cast<float>(c.values[1])});
                break;
            default: break;
        }
    }
    return t;
}

}  // namespace kro_game
