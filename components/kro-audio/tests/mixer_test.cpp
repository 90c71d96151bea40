/*
 * Checks the mixer's arithmetic and the life of its voices with sounds short enough to work out by
 * hand. A test plays sounds into a Mixer, renders a few interleaved stereo frames, and compares
 * them with values derived from position, step and gain. Most tests use a sound rate of 100, so
 * the mixer's rate sets the step: 100 gives one input frame per output frame, 200 half a frame, 50
 * two frames. The last test compares mix_into bit by bit with a plain reference loop, so a faster
 * mixing path must not change even the rounding.
 */
#include "kro_audio/mixer.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

namespace {

using kro_audio::DecodedSound;
using kro_audio::Mixer;
using kro_audio::SoundGroup;
using kro_audio::VoiceParams;

// The samples are interleaved, so their number should be a multiple of the channel count. The
// default rate matches Mixer(100), where nothing is interpolated at speed 1.
DecodedSound sound(std::vector<std::int16_t> samples, std::size_t channels = 1, std::uint32_t rate = 100) {
    return kro_audio::make_sound({std::move(samples), channels, rate});
}

// Renders n stereo frames.
std::vector<float> render(Mixer& m, std::size_t frames) {
    // Starts from 9, which no clamped output can reach, so a sample that render left unwritten or
    // merely added to would show.
    std::vector<float> out(2 * frames, 9.0f);
    m.render(out);
    return out;
}

constexpr float Q = 16384.0f / 32768.0f;  // sample 16384 as a mixed value

TEST(Mixer, PanIsABalanceLaw) {
    struct Case {
        float pan, left, right;
    };
    // Each side's gain is 1 minus the pan towards the other side, at most 1: pan 0.5 halves the
    // left and leaves the right whole. Pan 3 is held to 1; otherwise the left gain would be 1 - 3
    // = -2 and the sound would come out inverted.
    const Case cases[] = {{0.0f, Q, Q}, {1.0f, 0.0f, Q}, {0.5f, Q * 0.5f, Q}, {3.0f, 0.0f, Q}, {-1.0f, Q, 0.0f}};
    for (const Case& c : cases) {
        Mixer m(100);
        // The parameters are volume, pan, speed, group and looping, in that order.
        m.play(sound({16384, 16384}), {1.0f, c.pan, 1.0f, SoundGroup::Effects, false});
        const auto out = render(m, 1);
        EXPECT_FLOAT_EQ(out[0], c.left) << c.pan;
        EXPECT_FLOAT_EQ(out[1], c.right) << c.pan;
    }
}

TEST(Mixer, ChannelsMonoOnBothSidesAndOnlyFirstTwoOfFour) {
    Mixer m(100);
    m.play(sound({8192, 16384}, 1), {});
    auto out = render(m, 2);
    EXPECT_EQ(out[0], out[1]);
    EXPECT_FLOAT_EQ(out[2], Q);
    Mixer four(100);
    // One frame of four channels. Channels three and four are loud, so any leak into the output
    // would move it away from 0.25 and -0.25.
    four.play(sound({8192, -8192, 32000, 32000}, 4), {});
    out = render(four, 1);
    EXPECT_FLOAT_EQ(out[0], 0.25f);
    EXPECT_FLOAT_EQ(out[1], -0.25f);
}

TEST(Mixer, HalfRateSoundGivesMidpoints) {
    Mixer m(44100);
    m.play(sound({0, 8192, 16384}, 1, 22050), {});
    const auto out = render(m, 6);
    // The step is 22050 / 44100 = 0.5, so the positions are 0, 0.5, 1, 1.5, 2 and 2.5. At 2.5
    // there is no next frame to blend with, so frame 2 repeats instead of fading to zero.
    const float want[] = {0.0f, 0.125f, 0.25f, 0.375f, 0.5f, 0.5f};  // the last frame is held
    for (int k = 0; k < 6; ++k) EXPECT_FLOAT_EQ(out[2 * k], want[k]) << k;
    EXPECT_EQ(m.voice_count(), 1u);  // at its end, removed by the next frame
    render(m, 1);
    EXPECT_EQ(m.voice_count(), 0u);
}

// A step of zero never reaches the end, so such a voice lasts until it is stopped. Negative speeds
// and NaN must be treated the same, since a negative or NaN position cannot index a sample.
TEST(Mixer, SpeedZeroOrBelowHoldsTheFirstFrameForEver) {
    for (float speed : {0.0f, -2.0f, std::nanf("")}) {
        Mixer m(100);
        const auto id = m.play(sound({4096, 8192}), {1.0f, 0.0f, speed, SoundGroup::Effects, false});
        const auto out = render(m, 50);
        for (std::size_t k = 0; k < 50; ++k) ASSERT_FLOAT_EQ(out[2 * k], 0.125f) << speed;
        EXPECT_TRUE(m.is_playing(id));
    }
}

TEST(Mixer, SoundEndsAtItsLastFrameAndIsRemoved) {
    Mixer m(100);
    const auto id = m.play(sound({1000, 2000, 3000}), {});
    auto out = render(m, 3);
    EXPECT_FLOAT_EQ(out[4], 3000.0f / 32768.0f);
    // After three frames the position equals the length, 3, but the end test runs before a frame
    // is mixed, not after it. Code that waits for a voice to finish has to allow for this one
    // frame of delay.
    EXPECT_TRUE(m.is_playing(id));  // the end is found at the next frame
    out = render(m, 2);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_FALSE(m.is_playing(id));
    EXPECT_FALSE(m.params(id));
    // An id whose voice has gone is not an error: params comes back empty and queue reports false.
    EXPECT_FALSE(m.queue(id, sound({1})));
}

TEST(Mixer, LoopingBlendsIntoFrameZeroAndWrapsKeepingTheFraction) {
    Mixer m(200);  // half a frame per output frame
    const auto id = m.play(sound({0, 16384}), {1.0f, 0.0f, 1.0f, SoundGroup::Effects, true});
    m.queue(id, sound({32000}));
    const auto out = render(m, 8);
    // Positions run 0, 0.5, 1, 1.5 and then 2, which wraps to 0. At 1.5 the last frame is blended
    // with frame 0, giving 0.25; without that the loop would click at its seam.
    const float want[] = {0.0f, 0.25f, 0.5f, 0.25f};
    for (int k = 0; k < 8; ++k) EXPECT_FLOAT_EQ(out[2 * k], want[k % 4]) << k;
    EXPECT_TRUE(m.is_playing(id));
    EXPECT_EQ(m.queued(id), 1u);  // the queue waits behind a loop
}

// The part of a step that reaches past the end carries over into the next sound. Starting the
// second sound at 0 would give 1000 here and make a chain of sounds drift by a fraction at each
// join.
TEST(Mixer, QueuedSoundStartsAtTheOvershoot) {
    Mixer m(50);  // two input frames per output frame
    const auto id = m.play(sound({100, 200, 300}), {});
    m.queue(id, sound({1000, 2000, 3000, 4000}));
    const auto out = render(m, 3);
    // positions 0, 2, then 4 - 3 = 1 into the second sound
    EXPECT_FLOAT_EQ(out[0], 100.0f / 32768.0f);
    EXPECT_FLOAT_EQ(out[2], 300.0f / 32768.0f);
    EXPECT_FLOAT_EQ(out[4], 2000.0f / 32768.0f);
}

// With length 0 the position is at the end before the first frame. A queued sound must take over
// within that same frame, so the output already holds Q and has no silent frame in front.
TEST(Mixer, EmptySoundEndsAtOnceOrPassesToItsQueue) {
    Mixer m(100);
    const auto lone = m.play(sound({}), {});
    const auto fed = m.play(sound({}), {});
    m.queue(fed, sound({16384}));
    const auto out = render(m, 1);
    EXPECT_FALSE(m.is_playing(lone));
    EXPECT_TRUE(m.is_playing(fed));
    EXPECT_FLOAT_EQ(out[0], Q);
}

TEST(Mixer, RenderEmptyKeepsVoicesAndOddLengthZeroesTheTail) {
    Mixer m(100);
    const auto id = m.play(sound({}), {});
    std::vector<float> none;
    // The end of a sound is found while mixing a frame. With no frames to mix, even a voice with
    // an empty sound stays.
    m.render(none);
    EXPECT_TRUE(m.is_playing(id));
    Mixer n(100);
    n.play(sound({16384, 16384}), {});
    // Three floats hold one stereo frame and one spare, which must become 0 instead of keeping the
    // 7.
    std::vector<float> odd(3, 7.0f);
    n.render(odd);
    EXPECT_FLOAT_EQ(odd[0], Q);
    EXPECT_EQ(odd[2], 0.0f);
}

TEST(Mixer, SumClampsAndGainsMultiply) {
    Mixer m(100);
    m.play(sound({32767}), {0.8f, 0.0f, 1.0f, SoundGroup::Effects, false});
    m.play(sound({32767}), {0.8f, 0.0f, 1.0f, SoundGroup::Effects, false});
    auto out = render(m, 1);
    // The two voices add up to about 1.6, so the clamp has to act on the sum and not on each
    // voice.
    EXPECT_EQ(out[0], 1.0f);

    Mixer g(100);
    g.group_gains = {1.0f, 0.5f, 1.0f};
    g.master_gain = 0.5f;
    g.play(sound({16384}), {0.5f, 0.0f, 1.0f, SoundGroup::Speech, false});
    out = render(g, 1);
    // Voice, group and master gain multiply: 0.5 * 0.5 * 0.5 = 0.125.
    EXPECT_FLOAT_EQ(out[0], Q * 0.125f);
}

TEST(Mixer, RateZeroIsOneAndIdsAreNeverReused) {
    // A rate of 0 would otherwise end up as a divisor in the step.
    EXPECT_EQ(Mixer(0).rate(), 1u);
    Mixer m(100);
    const auto a = m.play(sound({1}), {});
    const auto b = m.play(sound({1, 2, 3}), {});
    EXPECT_EQ(a, 1u);
    EXPECT_EQ(b, 2u);
    m.stop(a);
    // Stopping a voice twice must do no harm, and must not take b with it.
    m.stop(a);
    EXPECT_EQ(m.voice_count(), 1u);
    EXPECT_EQ(m.play(sound({1}), {}), 3u);
    // Removal keeps the order of the others: b still mixes first.
    EXPECT_TRUE(m.set_params(b, {0.0f, 0.0f, 1.0f, SoundGroup::Effects, false}));
    EXPECT_EQ(m.params(b)->volume, 0.0f);
    EXPECT_TRUE(m.clear_queue(b));
    EXPECT_FALSE(m.clear_queue(a));
}

}  // namespace

namespace {

// One voice's frames by the plain rule: a position stepped once per frame,
// the two frames around it blended, each side scaled by its gain and added.
std::vector<float> reference_mix(const std::vector<std::int16_t>& samples, std::size_t channels, std::uint32_t sound_rate,
                                 std::uint32_t out_rate, float speed, float pan, float volume, bool looping,
                                 std::size_t frames) {
    std::vector<float> out(2 * frames, 0.0f);
    // Despite its name this is the number of frames, one past the last index.
    const std::size_t last = samples.size() / channels;
    // The order of the division and the multiplication is part of the expected result: another
    // order can round differently and break the comparison of bits.
    const double step = static_cast<double>(speed) / out_rate * sound_rate;
    const float left_gain = volume * std::min(1.0f - pan, 1.0f), right_gain = volume * std::min(1.0f + pan, 1.0f);
    double position = 0.0;
    for (std::size_t k = 0; k < frames; ++k) {
        if (position >= static_cast<double>(last)) {
            if (!looping) break;
            // Keeps what lies beyond the end. In the case with 999 frames at speed 1.7, output
            // frame 588 lands on 999.6 and goes on from about 0.6.
            position = std::fmod(position, static_cast<double>(last));
        }
        const auto i = static_cast<std::size_t>(position);
        const std::size_t j = i + 1 < last ? i + 1 : (looping ? 0 : i);
        auto at = [&](std::size_t frame, std::size_t ch) {
            return static_cast<float>(samples[frame * channels + (channels >= 2 ? ch : 0)]) / 32768.0f;
        };
        const auto t = static_cast<float>(position - static_cast<double>(i));
        // Adding to 0 instead of assigning matters at full pan: a negative sample times a gain of
        // 0 is -0, whose bits differ from 0, and the addition turns it into +0.
        out[2 * k] += (at(i, 0) + (at(j, 0) - at(i, 0)) * t) * left_gain;
        out[2 * k + 1] += (at(i, 1) + (at(j, 1) - at(i, 1)) * t) * right_gain;
        position += step;
    }
    return out;
}

TEST(Mixer, EveryFrameIsThePlainRulesBitsWhateverTheSpeedChannelsAndLength) {
    struct Case {
        std::size_t channels, frames;
        std::uint32_t rate;
        float speed, pan;
        bool looping;
    };
    // Covers sounds that end inside the block, sounds that wrap, a standing voice and one of two
    // frames. The first ends early: its step is 22050 / 48000 = 0.459, so 37 frames last 81 output
    // frames and the rest must stay zero.
    const Case cases[] = {
        {1, 37, 22050, 1.0f, 0.0f, false},  {2, 37, 44100, 1.0f, 0.3f, false},  {2, 1000, 44100, 0.37f, -0.6f, true},
        {1, 999, 48000, 1.7f, 1.0f, true},  {4, 203, 32000, 1.3f, 0.0f, false}, {2, 5, 48000, 0.0f, 0.0f, false},
        {2, 4099, 11025, 2.9f, 0.2f, true}, {1, 2, 48000, 1.0f, 0.0f, false},
    };
    for (const Case& c : cases) {
        std::vector<std::int16_t> samples(c.channels * c.frames);
        std::uint32_t x = 7;
        // A fixed start value makes a failure repeatable. The unsigned product wraps by
        // definition, and the shift takes the upper half, because the low bits of such a generator
        // repeat quickly.
        for (auto& s : samples) s = static_cast<std::int16_t>((x = x * 1664525u + 1013904223u) >> 16);
        Mixer m(48000);
        m.play(sound(samples, c.channels, c.rate), {0.8f, c.pan, c.speed, SoundGroup::Effects, c.looping});
        std::vector<float> out(2 * 1021, 0.0f);  // a period that is not a multiple of four
        m.mix_into(out, 1021);
        const auto want = reference_mix(samples, c.channels, c.rate, 48000, c.speed, c.pan, 0.8f, c.looping, 1021);
        // Compares bits, since a tolerance would hide a changed order of operations.
        for (std::size_t i = 0; i < out.size(); ++i)
            ASSERT_EQ(std::bit_cast<std::uint32_t>(out[i]), std::bit_cast<std::uint32_t>(want[i]))
                << "channels " << c.channels << " speed " << c.speed << " at " << i;
    }
}

}  // namespace
