/*
 * Tests the Murmex audio decoder by writing bit streams from frame plans, decoding them and
 * comparing the samples exactly. A frame is four subframes of 108 samples: pulses scaled by a
 * gain, plus an earlier stretch of excitation, go through a 12-coefficient synthesis filter.
 * Simple cases switch the filter or the pitch part off so that the expected samples can be written
 * down, while the harder ones compare with Reference, which computes a frame from its plan without
 * any bits. Header values, excitation history and filter memory live in MurmexState and carry from
 * frame to frame, so frames must be decoded in order.
 */
#include "kro_formats/murmex.hpp"

#include <algorithm>
#include <gtest/gtest.h>

#include "kro_testkit/audio_writer.hpp"

using namespace kro_formats;
using kro_testkit::BitWriter;
using kro_testkit::MurmexFramePlan;
using kro_testkit::MurmexHeaderPlan;
using kro_testkit::MurmexSubframe;

namespace {

constexpr std::size_t OUT = MurmexState::HISTORY;

// The buffer holds 324 values of history and then the 432 samples of the frame. After decoding,
// the first part is excitation from before the filter, while this second part is filtered output.
std::vector<float> frame_output(const MurmexState& st) {
    return {st.buffer.begin() + OUT, st.buffer.end()};
}

// Takes the state by value, so a test can pass in a prepared history or gain table and gets the
// changed copy back.
MurmexState decode_one(const std::vector<std::uint8_t>& bytes, MurmexState st = {}) {
    MurmexBits bits{bytes};
    st.decode_frame(bits);
    return st;
}

// Pads with zeros to a full subframe: 108 values normally, 54 in the reduced band, where half of
// the positions are coded.
std::vector<int> pulses(std::initializer_list<int> head, std::size_t n = 108) {
    std::vector<int> p(head);
    p.resize(n, 0);
    return p;
}

// An independent model of one frame, from the frame's parameters instead of
// its bits.
struct Reference {
    std::array<float, 64> gains{};
    std::uint32_t threshold = 32;
    bool reduced_band = false;
    std::array<float, 12> rc{};
    std::array<float, 12> mem{};
    std::array<float, 756> buffer{};

    static constexpr float HALF[33] = {
        0.0f,       -0.996776f, -0.990327f, -0.983879f, -0.977431f, -0.970982f, -0.964534f,
        -0.958085f, -0.951637f, -0.930754f, -0.90496f,  -0.879167f, -0.853373f, -0.827579f,
        -0.801786f, -0.775992f, -0.750198f, -0.724405f, -0.698611f, -0.670635f, -0.619048f,
        -0.56746f,  -0.515873f, -0.464286f, -0.412698f, -0.361111f, -0.309524f, -0.257937f,
        -0.206349f, -0.154762f, -0.103175f, -0.051587f, 0.0f};
    // The table is odd around index 32: index 33 gives 0.051587, the negative of entry 31, and 63
    // gives 0.996776. Indexes 0 and 32 both give 0.
    static float table(int i) { return i <= 32 ? HALF[i] : -HALF[64 - i]; }

    void header(const MurmexHeaderPlan& h) {
        reduced_band = h.reduced_band;
        threshold = 32u - h.t;
        gains[0] = static_cast<float>(8 * h.b + 8);
        const float ratio = static_cast<float>(h.r) * 0.001f + 1.04f;
        // Each gain is the one before times the ratio. With b = 3 and r = 10 the first is 32 and
        // the ratio 1.05, so the second is about 33.6.
        for (int i = 1; i < 64; ++i) gains[i] = gains[i - 1] * ratio;
    }

    bool multi_pulse(const MurmexFramePlan& f) const { return f.rc[0] < threshold; }

    void frame(const MurmexFramePlan& f) {
        std::array<float, 12> delta{};
        // A quarter of the distance to the new coefficient, added four times below, lands on the
        // target up to rounding.
        for (int j = 0; j < 12; ++j) delta[j] = (table(f.rc[j]) - rc[j]) * 0.25f;
        for (int s = 0; s < 4; ++s) {
            const MurmexSubframe& sub = f.subframes[s];
            // Five zeros on either side of the 108 positions let the fill filter, which reaches
            // five places each way, run to the edges without bounds checks.
            float e[118] = {};
            float fg = gains[sub.gain_index];
            if (!reduced_band) {
                for (int j = 0; j < 108; ++j) e[5 + j] = static_cast<float>(sub.pulses[j]);
            } else {
                for (int m = 0; m < 54; ++m) e[5 + sub.align + 2 * m] = static_cast<float>(sub.pulses[m]);
                for (int m = 0; m < 54; ++m) {
                    // Filled positions lie between the coded ones, and the odd distances 1, 3 and
                    // 5 lead only to coded ones. The loop can therefore write into the same array
                    // without reading its own results.
                    const int p = 6 - sub.align + 2 * m;
                    const float a = 0.59738594f * (e[p - 1] + e[p + 1]);
                    const float b = 0.11459156f * (e[p - 3] + e[p + 3]);
                    const float c = 0.01803268f * (e[p - 5] + e[p + 5]);
                    e[p] = sub.zero ? 0.0f : (a - b) + c;
                }
                // Interpolated positions come with half the gain; when they are left at zero the
                // gain stays whole.
                if (!sub.zero) fg = fg * 0.5f;
            }
            const float pg = static_cast<float>(sub.pitch_gain) / 15.0f;
            for (int j = 0; j < 108; ++j) {
                const int n = 108 * s + j;
                // The source is 108 + lag places behind the value being written. Since that is at
                // least a whole subframe, it never reads a value of the subframe in progress. A
                // large lag can point before the buffer: lag 255 at n = 0 gives -39, and index 0
                // is used.
                const int src = 216 + n - sub.lag;
                buffer[324 + n] = fg * e[5 + j] + pg * buffer[src < 0 ? 0 : src];
            }
        }
        // The history must be saved before the filter runs, because the filter overwrites the
        // buffer in place and the next frame's pitch part needs unfiltered excitation.
        for (int i = 0; i < 324; ++i) buffer[i] = buffer[432 + i];
        // The coefficients move in four steps, but the first three last just 12 samples each. From
        // sample 36 on, the remaining 396 samples use the final values.
        const int starts[5] = {0, 12, 24, 36, 432};
        for (int step = 0; step < 4; ++step) {
            for (int j = 0; j < 12; ++j) rc[j] = rc[j] + delta[j];
            // Predictor coefficients by the step-up recursion.
            float a[13] = {};
            for (int m = 1; m <= 12; ++m) {
                // Each new coefficient needs the old a[i] and a[m - i], so the results go to a
                // second array until the order is complete.
                float next[13] = {};
                for (int i = 1; i < m; ++i) next[i] = a[i] + rc[m - 1] * a[m - i];
                next[m] = rc[m - 1];
                std::copy(next, next + 13, a);
            }
            for (int n = starts[step]; n < starts[step + 1]; ++n) {
                float y = buffer[324 + n];
                for (int k = 0; k < 12; ++k) y = y - a[k + 1] * mem[k];
                // The newest output sits at index 0. The ranges overlap towards the end, so the
                // shift has to copy from the back.
                std::copy_backward(mem.begin(), mem.end() - 1, mem.end());
                mem[0] = y;
                buffer[324 + n] = y;
            }
        }
    }
};

}  // namespace

TEST(MurmexBits, ReadsLowBitsFirstAndZerosPastTheEnd) {
    const std::vector<std::uint8_t> data{0xA5, 0x3C};
    MurmexBits bits{data};
    EXPECT_EQ(bits.read(4), 0x5u);
    // Four bits are left after the first read, so the next byte is taken in and 12 are held.
    // Keeping at least 8 is what lets peek8 work at once.
    EXPECT_EQ(bits.position, 2u);  // refilled below 8 bits
    EXPECT_EQ(bits.bit_count, 12u);
    EXPECT_EQ(bits.read(4), 0xAu);
    EXPECT_EQ(bits.peek8(), 0x3Cu);
    EXPECT_EQ(bits.read(8), 0x3Cu);
    // The position goes on counting past the two bytes of data, where the refill supplies zeros.
    EXPECT_EQ(bits.position, 3u);
    EXPECT_EQ(bits.read(8), 0u);
    EXPECT_EQ(bits.read(1), 0u);
}

TEST(MurmexFrame, ZeroBytesDecodeToSilence) {
    // No data and a hundred zero bytes must give the same result, since bits past the end read as
    // zero.
    for (const std::size_t len : {std::size_t{0}, std::size_t{100}}) {
        MurmexState st = decode_one(std::vector<std::uint8_t>(len, 0));
        EXPECT_TRUE(st.header_read);
        EXPECT_FALSE(st.reduced_band);
        EXPECT_EQ(st.threshold, 32u);
        EXPECT_EQ(st.gains[0], 8.0f);
        EXPECT_EQ(st.gains[1], 8.0f * 1.04f);
        EXPECT_TRUE(std::ranges::all_of(st.buffer, [](float v) { return v == 0.0f; }));
        EXPECT_TRUE(std::ranges::all_of(st.synth_memory, [](float v) { return v == 0.0f; }));
    }
}

TEST(MurmexFrame, HeaderIsReadInTheFirstFrameOnly) {
    BitWriter w;
    kro_testkit::write_murmex_header(w, {true, 15, 3, 10});
    MurmexFramePlan f;
    f.subframes[0].pulses = pulses({}, 54);
    // A reduced band subframe carries 54 pulses, not 108.
    for (auto& s : f.subframes) s.pulses = pulses({}, 54);
    kro_testkit::write_murmex_frame(w, f, true, true);
    // The second frame starts right after; were the header read again, its
    // first bits (a coefficient index of 0) would set a new threshold.
    kro_testkit::write_murmex_frame(w, f, true, true);
    MurmexBits bits{w.bytes};
    MurmexState st;
    st.decode_frame(bits);
    EXPECT_TRUE(st.reduced_band);
    // The threshold is 32 - 15 = 17, and the first gain is 8 * 3 + 8 = 32.
    EXPECT_EQ(st.threshold, 17u);
    EXPECT_EQ(st.gains[0], 32.0f);
    const float ratio = 10.0f * 0.001f + 1.04f;
    EXPECT_EQ(st.gains[1], 32.0f * ratio);
    EXPECT_EQ(st.gains[63], st.gains[62] * ratio);
    const auto after_first = bits.position;
    st.decode_frame(bits);
    EXPECT_EQ(st.threshold, 17u);
    EXPECT_GT(bits.position, after_first);
}

TEST(MurmexFrame, MultiPulseCodesOfBothModelsWithAnIdentityFilter) {
    // Coefficient indexes 0 and 32 are 0: the filter passes the excitation.
    MurmexFramePlan f;
    // The pitch gain of 0 removes the history from the result, so a sample is just gain times
    // pulse. The subframes range from all zero to densely filled, which exercises long zero runs
    // as well as neighbouring pulses.
    f.subframes[0] = {0, 0, 5, 0, false,
                      pulses({1, -1, 2, -2, 3, -3, 4, -4, 5, -5, 6, -6, 0, 2, 1, 3, -1, -2, 0, 7, 0, 1,
                              -9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 12})};
    f.subframes[1] = {0, 0, 63, 0, false, pulses({0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, -6, 6, -5, 5})};
    f.subframes[2] = {0, 0, 0, 0, false, pulses({})};
    std::vector<int> dense(108);
    for (int j = 0; j < 108; ++j) dense[j] = (j % 13) - 6;
    f.subframes[3] = {0, 0, 1, 0, false, dense};
    BitWriter w;
    kro_testkit::write_murmex_header(w, {false, 0, 2, 7});
    kro_testkit::write_murmex_frame(w, f, true, false);
    const MurmexState st = decode_one(w.bytes);
    const auto out = frame_output(st);
    for (int s = 0; s < 4; ++s) {
        const auto& sub = f.subframes[s];
        for (int j = 0; j < 108; ++j)
            ASSERT_EQ(out[108 * s + j], st.gains[sub.gain_index] * static_cast<float>(sub.pulses[j]))
                << "subframe " << s << " position " << j;
    }
}

TEST(MurmexFrame, ThresholdChoosesTwoLevelOrMultiPulseCoding) {
    struct Case {
        std::uint8_t t;
        std::uint8_t rc0;
    };
    // Threshold 17 (t = 15): index 16 is multi-pulse, 17 two-level; threshold 32: 31 and 32.
    const Case cases[] = {{15, 16}, {15, 17}, {0, 31}, {0, 32}, {15, 0}, {15, 63}};
    for (const Case& c : cases) {
        const MurmexHeaderPlan h{false, c.t, 1, 20};
        Reference ref;
        ref.header(h);
        MurmexFramePlan f;
        f.rc = {c.rc0, 40, 20, 50, 18, 30, 47, 25, 33, 16, 44, 28};
        const bool mp = ref.multi_pulse(f);
        for (int s = 0; s < 4; ++s)
            f.subframes[s] = {static_cast<std::uint8_t>(30 + s), 4, static_cast<std::uint8_t>(10 * s), 0, false,
                              mp ? pulses({1, 0, -3, 9, 0, 0, 2}) : pulses({2, 0, -2, -2, 0, 0, 2})};
        BitWriter w;
        kro_testkit::write_murmex_header(w, h);
        kro_testkit::write_murmex_frame(w, f, mp, false);
        const MurmexState st = decode_one(w.bytes);
        ref.frame(f);
        EXPECT_EQ(frame_output(st), std::vector<float>(ref.buffer.begin() + 324, ref.buffer.end()))
            << "t " << int(c.t) << " index " << int(c.rc0);
        EXPECT_EQ(st.rc, ref.rc);
    }
}

TEST(MurmexFrame, ReducedBandPlacesCodedAndFilledPositions) {
    std::vector<int> coded(54);
    // Spreads the values -5 to 5 over the positions without a short pattern, so a shifted position
    // would show.
    for (int m = 0; m < 54; ++m) coded[m] = (m * 7 % 11) - 5;
    for (const std::uint8_t align : {0, 1}) {
        for (const bool zero : {false, true}) {
            MurmexFramePlan f;
            for (auto& s : f.subframes) s = {0, 0, 3, align, zero, coded};
            BitWriter w;
            kro_testkit::write_murmex_header(w, {true, 0, 0, 0});
            kro_testkit::write_murmex_frame(w, f, true, true);
            const MurmexState st = decode_one(w.bytes);
            // The excitation array: positions 0-4 and 113-117 stay 0.
            float e[118] = {};
            for (int m = 0; m < 54; ++m) e[5 + align + 2 * m] = static_cast<float>(coded[m]);
            for (int m = 0; m < 54; ++m) {
                const int p = 5 + (1 - align) + 2 * m;
                e[p] = zero ? 0.0f
                            : 0.59738594f * (e[p - 1] + e[p + 1]) - 0.11459156f * (e[p - 3] + e[p + 3]) +
                                  0.01803268f * (e[p - 5] + e[p + 5]);
            }
            const float gain = zero ? st.gains[3] : st.gains[3] * 0.5f;
            const auto out = frame_output(st);
            for (int j = 0; j < 108; ++j)
                ASSERT_EQ(out[j], gain * e[5 + j]) << "align " << int(align) << " zero " << zero << " at " << j;
            // All four subframes have the same plan. Equal first samples show that the fill filter
            // does not reach back into the subframe before.
            EXPECT_EQ(out[108], out[0]);  // every subframe starts afresh
            if (zero) {
                // Coded values land on 5 + align, 7 + align, ...
                EXPECT_EQ(out[align], gain * static_cast<float>(coded[0]));
                EXPECT_EQ(out[1 - align], 0.0f);
            }
        }
    }
}

TEST(MurmexFrame, ZeroRunIsCutAtTheSubframeEnd) {
    BitWriter w;
    kro_testkit::write_murmex_header(w, {});
    kro_testkit::write_murmex_rc(w, MurmexFramePlan{}.rc);
    // Written by hand, since a plan cannot express a run that goes past the end: lag 0 in 8 bits,
    // then pitch gain 0 in 4.
    w.put(0, 8).put(0, 4);
    w.put(9, 6);  // gain index 9
    // 70 + 30 zeros reach i = 100; a run of 70 more writes only 8.
    w.put_code("11111111");
    w.put(63, 6);
    w.put_code("11111111");
    w.put(23, 6);
    w.put_code("11111111");
    w.put(63, 6);
    // The next subframe follows at once.
    kro_testkit::write_murmex_subframe(w, {0, 0, 9, 0, false, pulses({3, -1})}, true, false);
    kro_testkit::write_murmex_subframe(w, {0, 0, 9, 0, false, pulses({})}, true, false);
    kro_testkit::write_murmex_subframe(w, {0, 0, 9, 0, false, pulses({})}, true, false);
    const MurmexState st = decode_one(w.bytes);
    const auto out = frame_output(st);
    EXPECT_TRUE(std::all_of(out.begin(), out.begin() + 108, [](float v) { return v == 0.0f; }));
    // Finding the 3 and -1 in place proves that the cut run took no extra bits and left nothing
    // over for the next subframe.
    EXPECT_EQ(out[108], st.gains[9] * 3.0f);
    EXPECT_EQ(out[109], -st.gains[9]);
}

TEST(MurmexFrame, LargePulseRunCutByTheEndOfDataIsNegative) {
    BitWriter w;
    kro_testkit::write_murmex_header(w, {});
    kro_testkit::write_murmex_rc(w, MurmexFramePlan{}.rc);
    w.put(0, 8).put(0, 4).put(2, 6);
    w.put_code("11111110");
    // Ones to the end of the last byte: the run then reads zeros, which end it
    // and give a negative sign.
    int ones = 0;
    // Filling up the last byte matters: a zero bit left in it would end the run early.
    while (w.bit_size() % 8 != 0) {
        w.put(1, 1);
        ++ones;
    }
    w.put(0xFF, 8);
    ones += 8;
    const MurmexState st = decode_one(w.bytes);
    const auto out = frame_output(st);
    // Each one bit adds 1 to a magnitude of 7, so a run of 11 ones would decode to -18 times the
    // gain.
    EXPECT_EQ(out[0], st.gains[2] * -static_cast<float>(7 + ones));
    EXPECT_TRUE(std::all_of(out.begin() + 1, out.end(), [](float v) { return v == 0.0f; }));
}

TEST(MurmexFrame, PitchSourceIsClampedToZeroAndMayReadThisFrame) {
    MurmexState st;
    // Marks the header as read, because the stream below starts directly with a frame. Gains of 1
    // and zero coefficients make the output equal to the excitation.
    st.header_read = true;
    st.threshold = 32;
    for (int i = 0; i < 64; ++i) st.gains[i] = 1.0f;
    for (std::size_t i = 0; i < OUT; ++i) st.buffer[i] = static_cast<float>(i + 1);
    MurmexFramePlan f;
    // Pitch gain 15 is a factor of 1. With lag 255 the source index is n - 39, which stays at 0 up
    // to n = 39; then n = 40 reads buffer[1] = 2 and n = 107 reads buffer[68] = 69.
    f.subframes[0] = {255, 15, 0, 0, false, pulses({})};
    f.subframes[1] = {0, 15, 0, 0, false, pulses({})};
    f.subframes[2] = {40, 0, 0, 0, false, pulses({5})};
    f.subframes[3] = {0, 15, 0, 0, false, pulses({})};
    BitWriter w;
    kro_testkit::write_murmex_frame(w, f, true, false);
    st = decode_one(w.bytes, st);
    const auto out = frame_output(st);
    for (int n = 0; n <= 39; ++n) EXPECT_EQ(out[n], 1.0f) << n;  // buffer[0]
    EXPECT_EQ(out[40], 2.0f);
    EXPECT_EQ(out[107], 69.0f);
    // Lag 0: 108 samples back, in this frame's own output.
    for (int n = 108; n < 216; ++n) ASSERT_EQ(out[n], out[n - 108]) << n;
    EXPECT_EQ(out[216], 5.0f);
    // The last subframe has no pulses, so this 5 is the pulse at 216 repeated by lag 0.
    EXPECT_EQ(out[324], 5.0f);
    // The excitation history is the last 324 values of the frame.
    EXPECT_TRUE(std::equal(st.buffer.begin(), st.buffer.begin() + OUT, st.buffer.begin() + 432));
}

TEST(MurmexFrame, FramesMatchAnIndependentModelAcrossFrames) {
    // Changing coefficients interpolate over four steps, the pitch reads the
    // excitation history of the frame before, and the filter memory carries.
    for (const bool reduced : {false, true}) {
        const MurmexHeaderPlan h{reduced, 3, 5, 33};
        Reference ref;
        ref.header(h);
        BitWriter w;
        kro_testkit::write_murmex_header(w, h);
        std::vector<MurmexFramePlan> frames(3);
        const std::size_t n = reduced ? 54 : 108;
        for (std::size_t k = 0; k < frames.size(); ++k) {
            auto& f = frames[k];
            for (int j = 0; j < 12; ++j)
                f.rc[j] = static_cast<std::uint8_t>(j < 4 ? (k * 17 + j * 11 + 3) % 64 : 16 + (k * 7 + j * 5) % 32);
            for (int s = 0; s < 4; ++s) {
                auto& sub = f.subframes[s];
                sub.lag = static_cast<std::uint8_t>(20 + 60 * s + 9 * k);
                sub.pitch_gain = static_cast<std::uint8_t>((5 + s + k) % 16);
                sub.gain_index = static_cast<std::uint8_t>(8 * s + k);
                sub.align = static_cast<std::uint8_t>((s + k) % 2);
                sub.zero = s == 2;
                sub.pulses.assign(n, 0);
                for (std::size_t j = 0; j < n; j += 3 + s) sub.pulses[j] = static_cast<int>((j + k) % 9) - 4;
            }
            // The plan is reduced to 0, 2 and -2 before it is written, so the stream and the model
            // work from the same pulses.
            if (!ref.multi_pulse(f))
                for (auto& sub : f.subframes)
                    for (int& p : sub.pulses) p = p > 0 ? 2 : p < 0 ? -2 : 0;
            kro_testkit::write_murmex_frame(w, f, ref.multi_pulse(f), reduced);
        }
        MurmexBits bits{w.bytes};
        MurmexState st;
        for (std::size_t k = 0; k < frames.size(); ++k) {
            st.decode_frame(bits);
            ref.frame(frames[k]);
            // The whole buffer is compared, history included, so a wrong history is caught in the
            // frame that stored it and not one frame later.
            ASSERT_EQ(std::vector<float>(st.buffer.begin(), st.buffer.end()),
                      std::vector<float>(ref.buffer.begin(), ref.buffer.end()))
                << "reduced " << reduced << " frame " << k;
            ASSERT_EQ(st.synth_memory, ref.mem);
        }
        // The output is not trivially silent.
        EXPECT_TRUE(std::any_of(st.buffer.begin() + OUT, st.buffer.end(), [](float v) { return v > 10.0f; }));
    }
}
