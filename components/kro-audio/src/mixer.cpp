/*
 * Mixes playing voices into an interleaved stereo float buffer, reading 16-bit samples with linear
 * interpolation. For each voice mix_into works out one gain and calls mix_voice, which hands
 * stretches clear of the sound's end to mix_inside and deals with ends, loops and queued sounds
 * itself. A voice's position is a fractional frame index kept between calls, so one buffer
 * continues where the previous one stopped. A voice that runs out is removed during mix_into, and
 * from then on its id is unknown to the lookups. Nothing here takes a lock, so callers on several
 * threads must hold one around each call.
 */
#include "kro_audio/mixer.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kro_audio {

namespace {

// The current sound as the inner loop reads it.
struct SoundView {
    // Borrowed from the Pcm, so it is valid only while the voice still holds that sound; mix_voice
    // builds a new view whenever it changes v.sound.
    const std::int16_t* samples = nullptr;
    std::size_t channels = 1;
    double frames = 0.0;
    std::size_t last = 0;  // frame count as an integer
    double advance = 0.0;  // position step per output frame

    SoundView(const kro_formats::Pcm& pcm, double step) {
        samples = pcm.samples.data();
        channels = pcm.channels == 0 ? 1 : pcm.channels;
        last = pcm.frames().first;
        frames = static_cast<double>(last);
        // With step = speed / output rate, a 22050 Hz sound at speed 1 in a 44100 Hz mixer
        // advances 0.5, so each source frame spans two output frames.
        advance = static_cast<double>(pcm.sample_rate) * step;
    }
};

// Frames from k on while the next frame lies inside the sound (position below
// its last frame), so no end, loop or queue needs looking at. The same
// operations as the general frame of mix_voice, in the same order.
template <bool Stereo>
std::size_t mix_inside(const SoundView& s, double& position, float* out, std::size_t k, std::size_t n,
                       float left_gain, float right_gain) {
    // An empty sound gives -1 and a one-frame sound 0, so neither loop below runs for them and
    // mix_voice handles each frame.
    const double limit = s.frames - 1.0;
    const std::size_t c = s.channels;
#if defined(__SSE2__)
    // Four frames at a time while all four lie inside the sound. Positions
    // are still added one at a time and every lane does the scalar frame's
    // operations in its order, so the sums are the same bits.
    if (s.last <= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        const __m128 scale = _mm_set1_ps(1.0f / 32768.0f);  // a power of two: the same as dividing
        const __m128 gl = _mm_set1_ps(left_gain), gr = _mm_set1_ps(right_gain);
        const auto cc = static_cast<std::int64_t>(c);
        while (n - k >= 4) {
            // The step is never negative, so the fourth position is the largest.
            const double p0 = position, p1 = p0 + s.advance, p2 = p1 + s.advance, p3 = p2 + s.advance;
            // With 10 frames the limit is 9: positions 5, 6, 7, 8 pass, as frame 9 is there to
            // interpolate towards. Positions 6 to 9 fail; the scalar loop then does 6, 7 and 8 and
            // leaves 9 to mix_voice.
            if (!(p3 < limit)) break;
            const __m128d a01 = _mm_set_pd(p1, p0), a23 = _mm_set_pd(p3, p2);
            // The conversion truncates to 32-bit indexes, which is why this path is taken only
            // when the frame count fits in an int32.
            const __m128i i01 = _mm_cvttpd_epi32(a01), i23 = _mm_cvttpd_epi32(a23);
            // The fraction is taken in double and narrowed afterwards, as in the scalar loop;
            // subtracting in float would round differently for large positions.
            const __m128 t = _mm_movelh_ps(_mm_cvtpd_ps(_mm_sub_pd(a01, _mm_cvtepi32_pd(i01))),
                                           _mm_cvtpd_ps(_mm_sub_pd(a23, _mm_cvtepi32_pd(i23))));
            // Shifting by 4 bytes brings the second index into the low lane. The channel count is
            // 64-bit, so index times channels is not computed in 32 bits.
            const std::int16_t* f[4] = {s.samples + _mm_cvtsi128_si32(i01) * cc,
                                        s.samples + _mm_cvtsi128_si32(_mm_srli_si128(i01, 4)) * cc,
                                        s.samples + _mm_cvtsi128_si32(i23) * cc,
                                        s.samples + _mm_cvtsi128_si32(_mm_srli_si128(i23, 4)) * cc};
            const __m128 l0 = _mm_mul_ps(_mm_cvtepi32_ps(_mm_setr_epi32(f[0][0], f[1][0], f[2][0], f[3][0])), scale);
            const __m128 l1 = _mm_mul_ps(_mm_cvtepi32_ps(_mm_setr_epi32(f[0][c], f[1][c], f[2][c], f[3][c])), scale);
            const __m128 left = _mm_mul_ps(_mm_add_ps(l0, _mm_mul_ps(_mm_sub_ps(l1, l0), t)), gl);
            __m128 right;
            if constexpr (Stereo) {
                const __m128 r0 = _mm_mul_ps(_mm_cvtepi32_ps(_mm_setr_epi32(f[0][1], f[1][1], f[2][1], f[3][1])), scale);
                const __m128 r1 =
                    _mm_mul_ps(_mm_cvtepi32_ps(_mm_setr_epi32(f[0][c + 1], f[1][c + 1], f[2][c + 1], f[3][c + 1])), scale);
                right = _mm_mul_ps(_mm_add_ps(r0, _mm_mul_ps(_mm_sub_ps(r1, r0), t)), gr);
            } else {
                right = _mm_mul_ps(_mm_add_ps(l0, _mm_mul_ps(_mm_sub_ps(l1, l0), t)), gr);
            }
            float* o = out + 2 * k;
            // Unpacking interleaves the lanes as L0 R0 L1 R1 and then L2 R2 L3 R3. They are added
            // to what is there because earlier voices are already in the buffer.
            _mm_storeu_ps(o, _mm_add_ps(_mm_loadu_ps(o), _mm_unpacklo_ps(left, right)));
            _mm_storeu_ps(o + 4, _mm_add_ps(_mm_loadu_ps(o + 4), _mm_unpackhi_ps(left, right)));
            position = p3 + s.advance;
            k += 4;
        }
    }
#endif
    // Takes what the four-frame loop left, or the whole stretch where that loop is not used.
    while (k < n && position < limit) {
        // Signed conversion is one instruction; the position is never negative.
        const auto i = static_cast<std::int64_t>(position);
        const std::int16_t* f0 = s.samples + i * static_cast<std::int64_t>(c);
        const std::int16_t* f1 = f0 + c;
        const float l0 = static_cast<float>(f0[0]) / 32768.0f;
        const float l1 = static_cast<float>(f1[0]) / 32768.0f;
        const float r0 = Stereo ? static_cast<float>(f0[1]) / 32768.0f : l0;
        const float r1 = Stereo ? static_cast<float>(f1[1]) / 32768.0f : l1;
        const auto t = static_cast<float>(position - static_cast<double>(i));
        out[2 * k] += (l0 + (l1 - l0) * t) * left_gain;
        out[2 * k + 1] += (r0 + (r1 - r0) * t) * right_gain;
        position += s.advance;
        ++k;
    }
    return k;
}

}  // namespace

DecodedSound make_sound(kro_formats::Pcm pcm) { return std::make_shared<const kro_formats::Pcm>(std::move(pcm)); }

SharedMixer make_shared_mixer(std::uint32_t rate) { return std::make_shared<SharedMixerState>(rate); }

Mixer::Mixer(std::uint32_t rate) : rate_(std::max<std::uint32_t>(rate, 1)) {}

// The pointer is good only until voices_ grows or loses an element, so it must not be kept across
// play, stop or mix_into.
Mixer::Voice* Mixer::find(VoiceId id) {
    for (Voice& v : voices_)
        if (v.id == id) return &v;
    return nullptr;
}

const Mixer::Voice* Mixer::find(VoiceId id) const {
    for (const Voice& v : voices_)
        if (v.id == id) return &v;
    return nullptr;
}

// A null sound is accepted and gets an id; its voice is dropped by the next mix of at least one
// frame.
VoiceId Mixer::play(DecodedSound sound, const VoiceParams& params) {
    const VoiceId id = next_id_++;
    Voice v;
    v.params = params;
    v.sound = std::move(sound);
    v.id = id;
    voices_.push_back(std::move(v));
    return id;
}

void Mixer::stop(VoiceId id) {
    for (auto it = voices_.begin(); it != voices_.end(); ++it) {
        if (it->id == id) {
            voices_.erase(it);
            return;
        }
    }
}

bool Mixer::is_playing(VoiceId id) const { return find(id) != nullptr; }

std::optional<VoiceParams> Mixer::params(VoiceId id) const {
    const Voice* v = find(id);
    if (v == nullptr) return std::nullopt;
    return v->params;
}

// Replaces all parameters at once and takes effect at the next mix_into; position and queue stay
// as they are.
bool Mixer::set_params(VoiceId id, const VoiceParams& params) {
    Voice* v = find(id);
    if (v == nullptr) return false;
    v->params = params;
    return true;
}

// The queued sound starts once the current one runs out. While looping is set, a current sound
// that has frames wraps instead and the queue waits.
bool Mixer::queue(VoiceId id, DecodedSound sound) {
    Voice* v = find(id);
    if (v == nullptr) return false;
    v->queue.push_back(std::move(sound));
    return true;
}

bool Mixer::clear_queue(VoiceId id) {
    Voice* v = find(id);
    if (v == nullptr) return false;
    v->queue.clear();
    v->queue_head = 0;
    return true;
}

// No value means the voice is gone, while 0 means it is on its last sound; Music::update depends
// on the difference.
std::optional<std::size_t> Mixer::queued(VoiceId id) const {
    const Voice* v = find(id);
    if (v == nullptr) return std::nullopt;
    return v->queue.size() - v->queue_head;
}

// Adds n frames of one voice to out and returns true when the voice has ended and should be
// removed.
bool Mixer::mix_voice(Voice& v, float* out, std::size_t n, float gain) const {
    if (n == 0) return false;
    // A pan or speed that is not a number plays as centre and as still: the
    // position must stay a number for the frame index taken from it.
    const float p = std::isnan(v.params.pan) ? 0.0f : std::clamp(v.params.pan, -1.0f, 1.0f);
    // Pan only lowers the opposite side: 0.5 gives left 0.5 and right min(1.5, 1) = 1, and centre
    // leaves both at full gain.
    const float left_gain = gain * std::min(1.0f - p, 1.0f);
    const float right_gain = gain * std::min(1.0f + p, 1.0f);
    // The comparison is false for NaN, zero and negative speeds alike, so the step is never
    // negative, as mix_inside requires.
    const double speed = v.params.speed > 0.0f ? static_cast<double>(v.params.speed) : 0.0;
    const double step = speed / static_cast<double>(rate_);
    const bool looping = v.params.looping;

    if (!v.sound) return true;
    SoundView s(*v.sound, step);
    double position = v.position;
    for (std::size_t k = 0; k < n; ++k) {
        // The result is the first frame not yet mixed. Unless that is n, the rest of this pass
        // does that single frame the general way, and the next pass tries the fast path again.
        k = s.channels >= 2 ? mix_inside<true>(s, position, out, k, n, left_gain, right_gain)
                            : mix_inside<false>(s, position, out, k, n, left_gain, right_gain);
        if (k == n) break;
        // A loop, because one overshoot can pass several short sounds: position 105 in a 100-frame
        // sound leaves 5, and a 3-frame sound after it leaves 2 for the third.
        while (position >= s.frames) {
            if (s.frames > 0.0 && looping) {
                // Keeps the fraction, so 10.5 in a 10-frame loop becomes 0.5 and the loop does not
                // drift.
                position = std::fmod(position, s.frames);
                continue;
            }
            if (v.queue_head >= v.queue.size()) {
                v.position = position;
                return true;
            }
            v.sound = std::move(v.queue[v.queue_head]);
            // Taken entries stay in place and queue_head counts past them; the vector is emptied
            // only when the last one is taken.
            if (++v.queue_head == v.queue.size()) {
                v.queue.clear();  // keeps its room
                v.queue_head = 0;
            }
            // Must come before s is rebuilt, since s.frames still has to be the length of the
            // sound that just finished.
            position -= s.frames;
            // A null entry ends the voice, even with more sounds queued behind it.
            if (!v.sound) {
                v.position = position;
                return true;
            }
            s = SoundView(*v.sound, step);
        }
        const auto i = static_cast<std::size_t>(position);
        const std::int16_t* f0 = s.samples + i * s.channels;
        const float l0 = static_cast<float>(f0[0]) / 32768.0f;
        const float r0 = s.channels >= 2 ? static_cast<float>(f0[1]) / 32768.0f : l0;
        float l1 = l0;
        float r1 = r0;
        // On the last frame a looping sound interpolates towards its first frame; otherwise the
        // last value is held, even if another sound is queued.
        if (i + 1 < s.last || looping) {
            const std::int16_t* f1 = i + 1 < s.last ? f0 + s.channels : s.samples;
            l1 = static_cast<float>(f1[0]) / 32768.0f;
            r1 = s.channels >= 2 ? static_cast<float>(f1[1]) / 32768.0f : l1;
        }
        const auto t = static_cast<float>(position - static_cast<double>(i));
        out[2 * k] += (l0 + (l1 - l0) * t) * left_gain;
        out[2 * k + 1] += (r0 + (r1 - r0) * t) * right_gain;
        position += s.advance;
    }
    v.position = position;
    return false;
}

void Mixer::mix_into(std::span<float> out, std::size_t frames) {
    frames = std::min(frames, out.size() / 2);
    const float master = master_gain;
    const std::array<float, 3> groups = group_gains;
    std::size_t kept = 0;
    for (std::size_t r = 0; r < voices_.size(); ++r) {
        Voice& v = voices_[r];
        const auto g = static_cast<std::size_t>(v.params.group);
        // A group outside the table is silent, but its voice still advances and ends on time.
        const float gain = v.params.volume * (g < groups.size() ? groups[g] : 0.0f) * master;
        if (mix_voice(v, out.data(), frames, gain)) continue;
        // Survivors close the gaps in order: if B of A, B, C ends, C moves to slot 1 and the erase
        // starts at slot 2. The test avoids moving a voice onto itself.
        if (kept != r) voices_[kept] = std::move(voices_[r]);
        ++kept;
    }
    // Ended voices were moved over or sit at the end: shrinking releases them
    // and allocates nothing.
    voices_.erase(voices_.begin() + static_cast<std::ptrdiff_t>(kept), voices_.end());
}

void Mixer::render(std::span<float> out) {
    std::fill(out.begin(), out.end(), 0.0f);
    mix_into(out, out.size() / 2);
    // Clamping waits until all voices are summed, so loud voices of opposite sign can still
    // cancel.
    for (float& x : out) x = std::clamp(x, -1.0f, 1.0f);
}

}  // namespace kro_audio
