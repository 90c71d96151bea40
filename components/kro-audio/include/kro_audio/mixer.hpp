#pragma once
// The software mixer: voices reading decoded sounds at their own speed and
// position, each with a queue of sounds to play after the current one,
// mixed into interleaved stereo f32 frames.

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "kro_audio/lib.hpp"

namespace kro_audio {

// Every operation runs with the mixer lock held by the caller; none blocks,
// reads files or decodes. The mixing pass allocates nothing.
class Mixer {
public:
    explicit Mixer(std::uint32_t rate);

    VoiceId play(DecodedSound sound, const VoiceParams& params);
    void stop(VoiceId id);
    bool is_playing(VoiceId id) const;
    std::optional<VoiceParams> params(VoiceId id) const;
    bool set_params(VoiceId id, const VoiceParams& params);
    // False (and the sound released) when there is no such voice.
    bool queue(VoiceId id, DecodedSound sound);
    bool clear_queue(VoiceId id);
    // Sounds waiting behind the current one; none when there is no such voice.
    std::optional<std::size_t> queued(VoiceId id) const;

    // Zeroes `out`, mixes half its length (rounded down) of stereo frames,
    // clamps every element to [-1, 1].
    void render(std::span<float> out);
    // Adds `frames` stereo frames into out (at least 2 x frames long),
    // without zeroing or clamping; removes the voices that end.
    void mix_into(std::span<float> out, std::size_t frames);

    std::size_t voice_count() const { return voices_.size(); }
    std::uint32_t rate() const { return rate_; }

    float master_gain = 1.0f;
    // Indexed by SoundGroup; written by the owner under the lock.
    std::array<float, 3> group_gains{1.0f, 1.0f, 1.0f};

private:
    struct Voice {
        // Played front first after the current sound; entries before
        // queue_head are already taken.
        std::vector<DecodedSound> queue;
        std::size_t queue_head = 0;
        VoiceParams params;
        DecodedSound sound;
        VoiceId id = 0;
        double position = 0.0;
    };

    // True when the voice has ended.
    bool mix_voice(Voice& v, float* out, std::size_t n, float gain) const;
    Voice* find(VoiceId id);
    const Voice* find(VoiceId id) const;

    std::vector<Voice> voices_;
    VoiceId next_id_ = 1;
    std::uint32_t rate_ = 1;
};

struct SharedMixerState {
    explicit SharedMixerState(std::uint32_t rate) : mixer(rate) {}
    std::mutex lock;
    Mixer mixer;
};

SharedMixer make_shared_mixer(std::uint32_t rate);

}  // namespace kro_audio
