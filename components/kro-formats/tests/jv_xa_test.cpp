/*
 * Checks the v1 and v2 decoders for 4-bit XA ADPCM frames, and the stereo block decoder, against
 * hand-worked samples and a test encoder that also returns the samples it expects back. A mono
 * call takes bytes, an offset and a sample count, appends to the output list and updates the
 * history it is given, from which the next sample is predicted. The cases pin two differences: v1
 * adds 128 before the final shift by 8 while v2 does not, and v2 is also given stored frames of
 * raw samples. A stereo block carries its own count and starting histories, so repeated calls
 * share no decoder state.
 */
#include "kro_formats/jv_xa.hpp"

#include <cmath>
#include <gtest/gtest.h>

#include "kro_testkit/audio_writer.hpp"
#include "kro_testkit/byte_writer.hpp"

using namespace kro_formats;
using kro_testkit::encode_xa;

namespace {

// A frame whose first code is `first` and the rest 0.
std::vector<std::uint8_t> frame(std::uint8_t header, std::uint8_t first_code, std::uint8_t rest = 0) {
    // A frame is 15 bytes: the header, then 14 bytes of two codes each, high nibble first, which
    // gives 28 samples. Both code arguments must stay within 0 to 15 or they spill into the
    // neighbouring nibble.
    std::vector<std::uint8_t> f(15, static_cast<std::uint8_t>(rest << 4 | rest));
    f[0] = header;
    f[1] = static_cast<std::uint8_t>(first_code << 4 | rest);
    return f;
}

// The two sines can add up to 1.3 times amp, so amp must stay below about 25200 for the cast to 16
// bits to hold. An amp of 12000 peaks under 15600.
std::vector<std::int16_t> test_signal(std::size_t n, double freq, double amp) {
    std::vector<std::int16_t> s(n);
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<std::int16_t>(amp * std::sin(static_cast<double>(i) * freq) +
                                         0.3 * amp * std::sin(static_cast<double>(i) * freq * 3.7));
    return s;
}

}  // namespace

// The low header nibble plus 8 is the shift, applied to the code placed in the top four bits of
// 32. For header 0x3C and code 1 that gives 256, the history adds 392 * 1000 - 220 * 500 = 282000,
// and (282256 + 128) >> 8 is 1103.
TEST(XaDecode, FirstSampleOfAFrame) {
    struct Case {
        std::uint8_t header;
        std::uint8_t code;
        XaHistory history;
        bool v2;
        std::int16_t expect;
    };
    const Case cases[] = {
        {0x00, 8, {}, false, -32768},
        {0x00, 7, {}, false, 28672},
        {0x0C, 1, {}, false, 1},
        // Pair 3 (392, -220), shift 20; bits 6-7 of the header are ignored.
        {0x3C, 1, {1000, 500}, false, 1103},
        {0xFC, 1, {1000, 500}, false, 1103},
        // Shift 21: the rounding term decides between the forms.
        {0x0D, 1, {}, false, 1},
        {0x0D, 1, {}, true, 0},
        // Pair 1 (240, 0) without rounding: (240 * 1000) >> 8.
        {0x10, 0, {1000, 900}, true, 937},
        // Negative sums shift arithmetically (toward minus infinity).
        {0x10, 0, {-1, 0}, true, -1},
    };
    for (const Case& c : cases) {
        const auto f = frame(c.header, c.code);
        // The decoder changes the history it is given, so it works on a copy and the starting
        // values stay available for the check on prev.
        XaHistory h = c.history;
        std::vector<std::int16_t> out;
        ASSERT_TRUE((c.v2 ? decode_xa_v2 : decode_xa_v1)(f, 0, 1, h, out).has_value());
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0], c.expect) << "header " << int(c.header) << " code " << int(c.code);
        EXPECT_EQ(h.cur, c.expect);
        EXPECT_EQ(h.prev, c.history.cur);
    }
}

// The history must hold the clamped value, or the error would grow from sample to sample. Here 7
// << 20 plus 460 * 32767, rounded and shifted, is 87550, far above the 16-bit range.
TEST(XaDecode, OverflowClampsOutputAndHistory) {
    // Pair 2 (460, -208) from a full-scale history: the first sample clamps to
    // 32767, and the second is predicted from the clamped pair (32767, 32767).
    for (const bool negative : {false, true}) {
        const std::int32_t full = negative ? -32768 : 32767;
        XaHistory h{full, 0};
        std::vector<std::int16_t> out;
        ASSERT_TRUE(decode_xa_v1(frame(0x20, negative ? 8 : 7), 0, 2, h, out).has_value());
        ASSERT_EQ(out.size(), 2u);
        EXPECT_EQ(out[0], full);
        // Both history entries now equal full and the second code is 0, so the pair collapses to
        // 460 - 208 = 252. This gives 32255 for the positive case and -32256 for the negative one.
        EXPECT_EQ(out[1], (252 * full + 128) >> 8);
    }
}

TEST(XaDecode, EncodedSignalsDecodeToTheEncoderModel) {
    // Both forms across frame boundaries and a short last frame.
    for (const bool rounding : {true, false}) {
        // 143 samples make five whole frames and 3 samples of a sixth, so history has to cross
        // frame boundaries and decoding has to stop inside a frame.
        const auto pcm = test_signal(28 * 5 + 3, 0.07, 12000);
        const auto enc = encode_xa(pcm, rounding, 120, -40);
        XaHistory h{120, -40};
        std::vector<std::int16_t> out{7};  // appends after what is there
        const auto r = rounding ? decode_xa_v1(enc.bytes, 0, pcm.size(), h, out)
                                : decode_xa_v2(enc.bytes, 0, pcm.size(), h, out);
        ASSERT_TRUE(r.has_value()) << r.error().to_string();
        ASSERT_EQ(out.size(), pcm.size() + 1);
        EXPECT_EQ(out[0], 7);
        EXPECT_EQ(std::vector<std::int16_t>(out.begin() + 1, out.end()), enc.decoded);
        // The encoder is good enough that this is not all silence.
        double err = 0;
        for (std::size_t i = 0; i < pcm.size(); ++i) err += std::abs(enc.decoded[i] - pcm[i]);
        // Matching the encoder's model alone would also pass if both sides produced zeros, so the
        // mean error against the source signal is bounded too.
        EXPECT_LT(err / static_cast<double>(pcm.size()), 400.0);
    }
}

// The stored frame's own history values, 1000 and 900, replace the caller's 1 and 2. If the last
// raw sample, 0, were used instead, the next frame would predict 0 and not 937.
TEST(XaDecode, V2StoredFrameSetsHistoryButItsSamplesDoNot) {
    const std::int16_t stored[28] = {5, -5, 32767, -32768};
    auto data = kro_testkit::xa_raw_frame(1000, 900, stored);
    const auto next = frame(0x10, 0);  // pair 1, all codes 0
    data.insert(data.end(), next.begin(), next.end());
    XaHistory h{1, 2};
    std::vector<std::int16_t> out;
    ASSERT_TRUE(decode_xa_v2(data, 0, 30, h, out).has_value());
    ASSERT_EQ(out.size(), 30u);
    EXPECT_EQ(out[0], 5);
    EXPECT_EQ(out[3], -32768);
    EXPECT_EQ(out[27], 0);
    EXPECT_EQ(out[28], 937);
    EXPECT_EQ(out[29], (240 * 937) >> 8);
}

// A compressed frame needs its 15 bytes even when one sample is wanted. The errors give the offset
// where the frame starts and the size it needs, not the number of bytes that are lacking.
TEST(XaDecode, FramesCutShortFailEvenWhenFewCodesAreNeeded) {
    const auto enc = encode_xa(test_signal(56, 0.1, 5000), true);
    auto v2 = kro_testkit::xa_raw_frame(0, 0, {});
    struct Case {
        const char* name;
        std::vector<std::uint8_t> data;
        bool v2;
        std::uint64_t offset;
        std::uint64_t count;
        FormatError error;
    };
    // Three bytes of padding put the second frame at 3 + 15 = 18, which shows that the reported
    // offset counts from the start of the data and not from the offset passed in.
    std::vector<std::uint8_t> padded(3, 0);
    padded.insert(padded.end(), enc.bytes.begin(), enc.bytes.end() - 1);
    // In v2 the first byte has to be read before the frame size is known, so empty data asks for 1
    // byte. After that a compressed frame asks for 15 and a stored one for 61, which is 1 + 4 for
    // the histories + 28 * 2 for the samples.
    const Case cases[] = {
        {"v1 last frame needs 3", {enc.bytes.begin(), enc.bytes.end() - 1}, false, 0, 31, FormatError::out_of_data(15, 15)},
        {"v1 at an offset", padded, false, 3, 29, FormatError::out_of_data(18, 15)},
        {"v1 nothing there", {}, false, 0, 1, FormatError::out_of_data(0, 15)},
        {"v2 no byte", {}, true, 0, 1, FormatError::out_of_data(0, 1)},
        {"v2 compressed cut", {enc.bytes.begin(), enc.bytes.begin() + 14}, true, 0, 1, FormatError::out_of_data(0, 15)},
        {"v2 stored cut", {v2.begin(), v2.end() - 1}, true, 0, 3, FormatError::out_of_data(0, 61)},
    };
    for (const Case& c : cases) {
        XaHistory h;
        std::vector<std::int16_t> out;
        const auto r = (c.v2 ? decode_xa_v2 : decode_xa_v1)(c.data, c.offset, c.count, h, out);
        ASSERT_FALSE(r.has_value()) << c.name;
        EXPECT_EQ(r.error(), c.error) << c.name << ": " << r.error().to_string();
    }
    // A count of 0 reads nothing.
    XaHistory h;
    std::vector<std::int16_t> out;
    // Offset 99 lies past the empty data and still succeeds, so bounds may be checked only when a
    // frame is actually read.
    EXPECT_TRUE(decode_xa_v1({}, 99, 0, h, out).has_value());
    EXPECT_TRUE(decode_xa_v2({}, 99, 0, h, out).has_value());
    EXPECT_TRUE(out.empty());
}

TEST(XaStereo, BlockDecodesBothChannelsFromItsOwnHistory) {
    const auto left = test_signal(60, 0.05, 9000);
    const auto right = test_signal(60, 0.21, 3000);
    const auto enc = kro_testkit::encode_xa_stereo(left, right, {300, 200, -100, -50});
    kro_testkit::ByteWriter w;
    w.zeros(5);  // the block may start anywhere
    // The tag is followed by a 32-bit field, the samples per channel, and then the body with the
    // histories and frames.
    w.tag("SCDl").u32(0).u32(60).raw(enc.body);
    std::vector<std::vector<std::int16_t>> lists(2);
    ASSERT_TRUE(decode_xa_stereo_block(w.bytes, 5, lists).has_value());
    EXPECT_EQ(lists[0], enc.left);
    EXPECT_EQ(lists[1], enc.right);
    // Decoding the same block again gives the same again: nothing carries over.
    ASSERT_TRUE(decode_xa_stereo_block(w.bytes, 5, lists).has_value());
    // The second call appends after the first 60 samples, so only the tail is compared.
    EXPECT_EQ(std::vector<std::int16_t>(lists[0].begin() + 60, lists[0].end()), enc.left);
    // With one list only the left channel is kept.
    std::vector<std::vector<std::int16_t>> one(1);
    ASSERT_TRUE(decode_xa_stereo_block(w.bytes, 5, one).has_value());
    EXPECT_EQ(one[0], enc.left);
}

// The count sits at byte 8, the histories take bytes 12 to 19, and frames start at 20 in steps of
// 30, 15 bytes for each channel. Thirty samples need two such steps, 80 bytes in all, so each
// length here stops one byte short of a field's end.
TEST(XaStereo, ShortBlocksFailAtTheFieldThatIsMissing) {
    const auto enc = kro_testkit::encode_xa_stereo(test_signal(30, 0.1, 1000), test_signal(30, 0.2, 1000));
    kro_testkit::ByteWriter w;
    w.tag("SCDl").u32(0).u32(30).raw(enc.body);
    const auto& full = w.bytes;
    struct Case {
        std::size_t len;
        FormatError error;
    };
    const Case cases[] = {
        {11, FormatError::out_of_data(8, 4)},
        {19, FormatError::out_of_data(12, 8)},
        {49, FormatError::out_of_data(20, 30)},
        {79, FormatError::out_of_data(50, 30)},  // second frame needs 2 samples
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(c.len));
        std::vector<std::vector<std::int16_t>> lists(2);
        const auto r = decode_xa_stereo_block(cut, 0, lists);
        ASSERT_FALSE(r.has_value()) << c.len;
        EXPECT_EQ(r.error(), c.error) << c.len;
    }
    // A count of 0 needs only the header and the histories.
    kro_testkit::ByteWriter z;
    z.tag("SCDl").u32(0).u32(0).zeros(8);
    std::vector<std::vector<std::int16_t>> lists(2);
    EXPECT_TRUE(decode_xa_stereo_block(z.bytes, 0, lists).has_value());
    EXPECT_TRUE(lists[0].empty() && lists[1].empty());
}
