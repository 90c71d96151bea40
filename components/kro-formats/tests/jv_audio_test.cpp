/*
 * Checks the audio stream decoder from its tagged header up to the finished samples. StreamWriter
 * builds a stream as a header block, data blocks and an end block; pt_tags reads the tags,
 * StreamHeader::parse picks codec, channels and rate from them, and jv_audio::decode_stream runs
 * the blocks. Expected sound comes from the test encoders, which also return what their output
 * decodes to, or from driving MurmexState directly. The later tests cover streams that claim far
 * more samples than their bytes can hold.
 */
#include "kro_formats/jv_audio.hpp"

#include <cmath>
#include <gtest/gtest.h>

#include "kro_formats/murmex.hpp"
#include "kro_testkit/audio_writer.hpp"
#include "kro_testkit/byte_writer.hpp"

using namespace kro_formats;
using kro_testkit::BitWriter;
using kro_testkit::ByteWriter;
using kro_testkit::PtTag;
using kro_testkit::StreamWriter;

namespace {

// A sine whose freq is in radians per sample. The cast to 16 bits cuts towards zero, so amp has to
// stay within the 16-bit range; a negative amp flips the wave.
std::vector<std::int16_t> signal(std::size_t n, double freq, double amp) {
    std::vector<std::int16_t> s(n);
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<std::int16_t>(amp * std::sin(static_cast<double>(i) * freq));
    return s;
}

std::vector<std::uint8_t> concat(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Puts sample k of all channels side by side, the order in which decoded sound is returned. Each
// channel must have at least `frames` samples, as the index is not checked; surplus samples are
// left out.
std::vector<std::int16_t> interleave(const std::vector<std::vector<std::int16_t>>& ch, std::size_t frames) {
    std::vector<std::int16_t> out;
    for (std::size_t k = 0; k < frames; ++k)
        for (const auto& c : ch) out.push_back(c[k]);
    return out;
}

std::string error_of(const Result<Pcm>& r) { return r ? "(decoded)" : r.error().to_string(); }

}  // namespace

TEST(PtTags, ReadsBigEndianValuesAndSkipsLoneBytes) {
    ByteWriter w;
    w.zeros(3).raw("PT").u16(0);
    w.u8(0x80).u8(0);                      // size 0: value 0
    w.u8(0xFC).u8(0xFD).u8(0xFE);          // lone bytes
    w.u8(0x84).u8(2).u16_be(0x5622);
    w.u8(0x85).u8(8).u32_be(0x01020304).u32_be(0x05060708);
    w.u8(0x82).u8(1).u8(1).u8(0x82).u8(1).u8(2);  // the later value wins
    w.u8(0x42).u8(3).u24_be(0xABCDEF);     // unknown tags are kept
    w.u8(0xFF).raw("trailing");
    // Offset 3 is where "PT" starts, so the three zeros before it are not looked at. Neither the
    // lone bytes nor the end tag 0xFF leave an entry, and what follows the end tag is ignored.
    const auto tags = pt_tags(w.bytes, 3);
    ASSERT_TRUE(tags.has_value()) << tags.error().to_string();
    const PtTags expect{{0x42, 0xABCDEF}, {0x80, 0}, {0x82, 2}, {0x84, 0x5622}, {0x85, 0x0102030405060708}};
    EXPECT_EQ(*tags, expect);
}

TEST(PtTags, BrokenHeadersFailAtTheFirstBadRead) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> tail;  // after "PT\0\0" at offset 8
        FormatError error;
    };
    // With "PT" at 8 the first tag is at 12 (0xc) and its size byte at 13 (0xd), which is the
    // place the size error names. A value starts at 14, so a cut one is reported as the whole 4
    // bytes wanted from there.
    const Case cases[] = {
        {"size above 8", {0x80, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF}, FormatError::message("PT tag 0x80 at 0xd has 9 bytes")},
        {"no size byte", {0x84}, FormatError::out_of_data(13, 1)},
        {"value cut", {0x84, 4, 0x56, 0x22}, FormatError::out_of_data(14, 4)},
        {"no end tag", {0x82, 1, 2}, FormatError::out_of_data(15, 1)},
        {"no tags at all", {}, FormatError::out_of_data(12, 1)},
        {"lone byte at the end", {0xFC}, FormatError::out_of_data(13, 1)},
    };
    for (const Case& c : cases) {
        ByteWriter w;
        w.tag("SCHl").u32(0).raw("PT").u16(0).raw(c.tail);
        const auto r = pt_tags(w.bytes, 8);
        ASSERT_FALSE(r.has_value()) << c.name;
        EXPECT_EQ(r.error(), c.error) << c.name << ": " << r.error().to_string();
    }
    // The platform is part of the magic; short data fails the same way.
    for (const std::vector<std::uint8_t>& magic :
         {std::vector<std::uint8_t>{'P', 'T', 1, 0, 0xFF}, std::vector<std::uint8_t>{'P', 'T', 0},
          std::vector<std::uint8_t>{'p', 'T', 0, 0, 0xFF}}) {
        ByteWriter w;
        w.zeros(0x20).raw(magic);
        const auto r = pt_tags(w.bytes, 0x20);
        ASSERT_FALSE(r.has_value());
        // The message names the start of the block, 8 bytes before the "PT" position passed in:
        // 0x20 - 8 = 0x18.
        EXPECT_EQ(r.error().to_string(), "SCHl at 0x18 has no PT header");
    }
}

TEST(StreamHeader, CodecChoiceAndDefaults) {
    struct Case {
        std::vector<PtTag> tags;
        StreamCodec codec;
        std::uint64_t channels;
    };
    // As the cases show, 0x80 gives the version, 0x82 the channels and 0xA0 the codec, while 0x83
    // = 7 selects stereo XA and takes precedence over 0xA0. Version 2 turns XaV1 into XaV2, and
    // Murmex into its patched form. A stream without tags is XaV1 with one channel.
    const Case cases[] = {
        {{}, StreamCodec::XaV1, 1},
        {{{0x80, 1}}, StreamCodec::XaV1, 1},
        {{{0x80, 2}}, StreamCodec::XaV2, 1},
        {{{0xA0, 10}, {0x80, 3}}, StreamCodec::XaV2, 1},
        {{{0xA0, 4}}, StreamCodec::Murmex, 1},
        {{{0xA0, 22}, {0x80, 1}, {0x82, 6}}, StreamCodec::Murmex, 6},
        {{{0xA0, 4}, {0x80, 2}}, StreamCodec::MurmexPatched, 1},
        {{{0x83, 7}, {0x82, 2}}, StreamCodec::XaStereo, 2},
        {{{0x83, 7}, {0x82, 2}, {0xA0, 99}}, StreamCodec::XaStereo, 2},  // codec is not looked at
    };
    for (const Case& c : cases) {
        const auto pt = kro_testkit::pt_header(c.tags);
        const auto h = StreamHeader::parse(pt, 0);
        ASSERT_TRUE(h.has_value()) << h.error().to_string();
        EXPECT_EQ(h->codec, c.codec);
        EXPECT_EQ(h->channels, c.channels);
        EXPECT_EQ(h->tags.size(), c.tags.size());
    }
    const auto h = StreamHeader::parse(kro_testkit::pt_header({}), 0).value();
    EXPECT_EQ(h.sample_rate, 22050u);
    EXPECT_EQ(h.version, 0u);
    EXPECT_EQ(h.sample_count, std::nullopt);
    const std::vector<PtTag> tags{{0x84, 0x5622}, {0x85, 77}, {0x80, 5}};
    const auto g = StreamHeader::parse(kro_testkit::pt_header(tags), 0).value();
    EXPECT_EQ(g.sample_rate, 0x5622u);
    EXPECT_EQ(g.sample_count, 77u);
    EXPECT_EQ(g.version, 5u);
}

TEST(StreamHeader, RefusedCodecsAndChannelCounts) {
    struct Case {
        std::vector<PtTag> tags;
        const char* error;
    };
    // Stereo XA takes exactly two channels, so it is refused even with the default of one. The
    // other codecs are refused at 0 and at 7 channels; 6 is accepted in the test above. In the
    // first case 0x83 is reported, although 0xA0 alone would have been fine.
    const Case cases[] = {
        {{{0x83, 9}, {0xA0, 10}}, "codec1 0x9 not supported"},
        {{{0xA0, 5}}, "codec 0x5 not supported"},
        {{{0xA0, 0x1F}}, "codec 0x1f not supported"},
        {{{0x83, 7}}, "1 channels"},
        {{{0x83, 7}, {0x82, 3}}, "3 channels"},
        {{{0x82, 7}}, "7 channels"},
        {{{0x82, 0}}, "0 channels"},
        {{{0xA0, 4}, {0x82, 7}}, "7 channels"},
    };
    for (const Case& c : cases) {
        const auto h = StreamHeader::parse(kro_testkit::pt_header(c.tags), 0);
        ASSERT_FALSE(h.has_value()) << c.error;
        EXPECT_EQ(h.error().to_string(), c.error);
    }
}

TEST(StreamHeader, SampleRatesOutsideTheBoundsAreRefused) {
    // A rate of 0 would never play to its end; one past 32 bits would wrap.
    struct Case {
        std::uint64_t rate;
        const char* error;  // none: accepted
    };
    // Both bounds are themselves accepted. 0x100005622 is 2^32 + 22050, so cutting it to 32 bits
    // before the check would turn it into an ordinary rate.
    const Case cases[] = {
        {0, "sample rate 0 Hz is outside 1000 to 192000 Hz"},
        {999, "sample rate 999 Hz is outside 1000 to 192000 Hz"},
        {1000, nullptr},
        {22050, nullptr},
        {192000, nullptr},
        {192001, "sample rate 192001 Hz is outside 1000 to 192000 Hz"},
        {0x100005622, "sample rate 4294989346 Hz is outside 1000 to 192000 Hz"},
        {0xFFFFFFFFFFFFFFFF, "sample rate 18446744073709551615 Hz is outside 1000 to 192000 Hz"},
    };
    for (const Case& c : cases) {
        const std::vector<PtTag> tags{{0x84, c.rate}};
        const auto h = StreamHeader::parse(kro_testkit::pt_header(tags), 0);
        if (c.error == nullptr) {
            ASSERT_TRUE(h.has_value()) << h.error().to_string();
            EXPECT_EQ(h->sample_rate, c.rate);
        } else {
            ASSERT_FALSE(h.has_value()) << c.rate;
            EXPECT_EQ(h.error().to_string(), c.error);
        }
    }
}

TEST(DecodeStream, BadStreamsAndBlocks) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::string error;
    };
    const std::vector<PtTag> none;
    // The header block takes 16 bytes and the empty SCCl block 8, which puts the bad block at
    // 0x18. A size counts the block's own 8-byte header, so 4 is too small to be true.
    auto bad_block = StreamWriter(none).block("SCCl", {}).block("SCDl", {}, 4).end().bytes;
    auto own_size = StreamWriter(none);
    // Clears the size field of the first block. Stepping on by a size of 0 would visit the same
    // block forever.
    own_size.bytes[4] = own_size.bytes[5] = own_size.bytes[6] = own_size.bytes[7] = 0;
    auto platform = StreamWriter(none).end().bytes;
    // Byte 10 is the third byte of the "PT" magic, which starts at 8 behind the block's name and
    // size.
    platform[10] = 1;
    // The magic is case-sensitive. In the last case the data block starts at 16 and its sample
    // count at 0x18, where two of four bytes are left.
    const Case cases[] = {
        {"3 bytes", {'S', 'C', 'H'}, "read of 4 bytes at 0x0"},
        {"other magic", {'S', 'C', 'H', 'L'}, "not an SCHl stream"},
        {"magic only", {'S', 'C', 'H', 'l'}, "SCHl at 0x0 has no PT header"},
        {"platform 1", platform, "SCHl at 0x0 has no PT header"},
        {"block size 4", bad_block, "block of size 4 at 0x18"},
        {"header size 0", own_size.bytes, "block of size 0 at 0x0"},
        {"codec", StreamWriter(std::vector<PtTag>{{0xA0, 5}}).end().bytes, "codec 0x5 not supported"},
        {"no sample count", StreamWriter(none).block("SCDl", std::vector<std::uint8_t>{1, 0}).bytes,
         "read of 4 bytes at 0x18"},
    };
    for (const Case& c : cases) EXPECT_EQ(error_of(jv_audio::decode_stream(c.bytes)), c.error) << c.name;
}

// XA predicts a sample from the ones before it, so frame 2 decodes correctly only if the last
// samples of the first block are still known in the second, even with a foreign block in between.
TEST(DecodeStream, XaV1HistoryCarriesAcrossBlocksAndOtherBlocksAreSkipped) {
    const auto pcm = signal(100, 0.09, 15000);
    const auto enc = kro_testkit::encode_xa(pcm, true);
    // Frames 0-1 in the first block, frames 2-3 in the second (version 0:
    // four unread bytes before the frames).
    const std::vector<std::uint8_t> f01(enc.bytes.begin(), enc.bytes.begin() + 30);
    const std::vector<std::uint8_t> f23(enc.bytes.begin() + 30, enc.bytes.end());
    const std::vector<PtTag> tags{{0x84, 32000}};
    // The frames start at block offset 24: 8 bytes of block header, 4 of sample count and 12 that
    // this version does not use. The filler is not zero, so reading it by mistake would change the
    // sound.
    const auto bytes = StreamWriter(tags)
                           .block("SCCl", std::vector<std::uint8_t>(4, 0xAA))
                           .scdl_raw(56, concat(std::vector<std::uint8_t>(12, 0x77), f01))
                           .block("XXXX", {})
                           .scdl_raw(44, concat(std::vector<std::uint8_t>(12, 0x77), f23))
                           .end()
                           .block("SCDl", std::vector<std::uint8_t>(40, 0x11))  // after the end
                           .bytes;
    const auto r = jv_audio::decode_stream(bytes);
    ASSERT_TRUE(r.has_value()) << r.error().to_string();
    EXPECT_EQ(r->channels, 1u);
    EXPECT_EQ(r->sample_rate, 32000u);
    EXPECT_EQ(r->samples, enc.decoded);
    // A caller's bound on the samples: reached, it decodes; passed, it fails.
    EXPECT_TRUE(jv_audio::decode_stream(bytes, enc.decoded.size()).has_value());
    // The stream has 100 samples, so a bound of 99 is the largest that must fail.
    const auto cut = jv_audio::decode_stream(bytes, enc.decoded.size() - 1);
    ASSERT_FALSE(cut.has_value());
    EXPECT_EQ(cut.error().to_string(), fmt::format("the stream holds more than {} samples", enc.decoded.size() - 1));
}

// The place of channel 1 follows from the frame count: 56 samples are two frames, or 30 bytes. Its
// start at 50 includes four unread bytes, which overlap the end of channel 0's frames, so its own
// frames begin at 54 without a gap.
TEST(DecodeStream, VersionZeroChannelsFollowEachOther) {
    // Two channels of 56 samples: channel 1 starts at block offset 20 + 30.
    const auto a = kro_testkit::encode_xa(signal(56, 0.1, 8000), true);
    const auto b = kro_testkit::encode_xa(signal(56, 0.3, 3000), true);
    ByteWriter body;
    body.zeros(8).zeros(4).raw(a.bytes).raw(b.bytes);  // ch 0 at 20, frames at 24; ch 1 frames at 54
    const std::vector<PtTag> tags{{0x82, 2}};
    const auto r = jv_audio::decode_stream(StreamWriter(tags).scdl_raw(56, body.bytes).end().bytes);
    ASSERT_TRUE(r.has_value()) << r.error().to_string();
    EXPECT_EQ(r->samples, interleave({a.decoded, b.decoded}, 56));
}

TEST(DecodeStream, OffsetTableV2WithStoredFramesAndSampleCountLimits) {
    const std::int16_t stored[28] = {100, -100, 200};
    // The stored frame and the encoder for the next frame are given the same 50 and 40, so that
    // frame decodes correctly only from the history the stored frame sets, not from its last
    // samples.
    const auto raw = kro_testkit::xa_raw_frame(50, 40, stored);
    const auto a = kro_testkit::encode_xa(signal(28, 0.2, 9000), false, 50, 40);
    const auto b = kro_testkit::encode_xa(signal(56, 0.05, 7000), false);
    // Channel 0 is one stored frame of 28 samples followed by one coded frame of 28, the same
    // length as channel 1's 56.
    std::vector<std::int16_t> expect_a(stored, stored + 28);
    expect_a.insert(expect_a.end(), a.decoded.begin(), a.decoded.end());
    for (const std::optional<std::uint64_t> count : {std::optional<std::uint64_t>{}, std::optional<std::uint64_t>{30},
                                                     std::optional<std::uint64_t>{1000}}) {
        std::vector<PtTag> tags{{0x82, 2}, {0x80, 2}};
        if (count) tags.push_back({0x85, *count});
        // The table lists channel 1 first in the data to show the offsets are used.
        const auto bytes = StreamWriter(tags).scdl_table(56, {concat(raw, a.bytes), b.bytes}).end().bytes;
        const auto r = jv_audio::decode_stream(bytes);
        ASSERT_TRUE(r.has_value()) << r.error().to_string();
        // The count in tag 0x85 is per channel and can only shorten the sound: 30 leaves 60
        // interleaved samples, while 1000 leaves the 56 frames that are there.
        const std::size_t frames = count && *count < 56 ? *count : 56;
        EXPECT_EQ(r->samples, interleave({expect_a, b.decoded}, frames));
    }
}

// The end of the file is accepted in place of an end block, as long as it comes where a new block
// header would start.
TEST(DecodeStream, StreamWithoutEndBlockKeepsWholeBlocks) {
    const auto enc = kro_testkit::encode_xa(signal(28, 0.2, 9000), true);
    const std::vector<PtTag> tags;
    const auto bytes = StreamWriter(tags).scdl_raw(28, concat(std::vector<std::uint8_t>(12, 0), enc.bytes)).bytes;
    // Three stray bytes after the last block do not make a block header.
    auto trailing = bytes;
    trailing.insert(trailing.end(), {'S', 'C', 'E'});
    for (const auto& b : {bytes, trailing}) {
        const auto r = jv_audio::decode_stream(b);
        ASSERT_TRUE(r.has_value()) << r.error().to_string();
        EXPECT_EQ(r->samples, enc.decoded);
    }
}

TEST(DecodeStream, EveryPrefixFailsCleanlyOrKeepsWholeBlocks) {
    const auto enc = kro_testkit::encode_xa(signal(84, 0.2, 9000), true);
    const std::vector<std::uint8_t> f0(enc.bytes.begin(), enc.bytes.begin() + 15);
    const std::vector<std::uint8_t> f12(enc.bytes.begin() + 15, enc.bytes.end());
    const std::vector<PtTag> tags{{0x85, 84}};
    StreamWriter w(tags);
    // Remembers where the blocks start, so that the loop below can tell a cut in a block header
    // from one in its contents.
    const std::size_t first_block = w.bytes.size();
    w.scdl_raw(28, concat(std::vector<std::uint8_t>(12, 0), f0));
    const std::size_t second_block = w.bytes.size();
    w.scdl_raw(56, concat(std::vector<std::uint8_t>(12, 0), f12)).end();
    const auto full = jv_audio::decode_stream(w.bytes).value();
    for (std::size_t n = 0; n < w.bytes.size(); ++n) {
        const std::vector<std::uint8_t> prefix(w.bytes.begin(), w.bytes.begin() + static_cast<std::ptrdiff_t>(n));
        const auto r = jv_audio::decode_stream(prefix);
        // A refusal is fine for any cut; the checks below are for the cuts that decode.
        if (!r) continue;
        // Only cuts inside a block header (or the end block) decode, and
        // then to a prefix of the sound.
        const bool in_header = (n >= first_block && n < first_block + 8) ||
                               (n >= second_block && n < second_block + 8) || n >= w.bytes.size() - 8;
        EXPECT_TRUE(in_header || n < first_block) << n;
        // Has to stop the test, not just record a failure, because std::equal would otherwise read
        // past the end of the full sound.
        ASSERT_LE(r->samples.size(), full.samples.size());
        EXPECT_TRUE(std::equal(r->samples.begin(), r->samples.end(), full.samples.begin())) << n;
    }
}

// A stereo XA block carries its own starting history. The second block swaps the two signals and
// starts from other values than the first one ends with, so history carried over from the first
// would spoil it.
TEST(DecodeStream, StereoBlocksStandAlone) {
    const auto l = signal(40, 0.1, 9000);
    const auto r = signal(40, 0.25, -5000);
    const auto first = kro_testkit::encode_xa_stereo(l, r, {10, 20, 30, 40});
    const auto second = kro_testkit::encode_xa_stereo(r, l);
    const std::vector<PtTag> tags{{0x83, 7}, {0x82, 2}, {0x80, 1}};
    // 40 samples are one frame of 28 and 12 samples of a second, so the rest of that second frame
    // must not reach the output.
    const auto bytes = StreamWriter(tags).scdl_raw(40, first.body).scdl_raw(40, second.body).end().bytes;
    const auto pcm = jv_audio::decode_stream(bytes);
    ASSERT_TRUE(pcm.has_value()) << pcm.error().to_string();
    auto left = first.left;
    left.insert(left.end(), second.left.begin(), second.left.end());
    auto right = first.right;
    right.insert(right.end(), second.right.begin(), second.right.end());
    EXPECT_EQ(pcm->samples, interleave({left, right}, 80));
}

namespace {

// A mono Murmex stream (version 0) of one block holding `bits`.
std::vector<std::uint8_t> murmex_stream(std::uint32_t samples, const std::vector<std::uint8_t>& data,
                                        std::uint64_t version = 0, bool end = true) {
    const std::vector<PtTag> tags{{0xA0, 4}, {0x80, version}};
    // Channel data at block offset 20 (version 0) or after the one-entry
    // offset table at 16; it starts with one unread byte.
    ByteWriter body;
    // Eight zeros take the body from block offset 12 to 20. Other versions have a 4-byte table
    // there, whose offsets count from its end, so 0 means the data follows directly at 16.
    if (version == 0) body.zeros(8);
    else body.u32(0);
    body.u8(0xCC).raw(data);
    StreamWriter w(tags);
    w.scdl_raw(samples, body.bytes);
    // Without the end block, the last data byte is also the last byte of the file.
    if (end) w.end();
    return w.bytes;
}

// Plans a frame of 4 subframes with 108 pulses each, 432 samples in all, zero apart from `head` at
// the start of the first. Used with a zeroed header and the other fields left at their defaults,
// it decodes to pulse times gain, which the tests can work out by hand. `head` must not be longer
// than 108.
kro_testkit::MurmexFramePlan identity_frame(std::uint8_t gain, std::initializer_list<int> head) {
    kro_testkit::MurmexFramePlan f;
    for (auto& s : f.subframes) {
        s.gain_index = gain;
        s.pulses.assign(108, 0);
    }
    std::copy(head.begin(), head.end(), f.subframes[0].pulses.begin());
    return f;
}

}  // namespace

TEST(DecodeStream, MurmexOutputIsRoundedAndSaturated) {
    // gains[0] = 8, ratio 1.04: gains[1] = 8.32, gains[2] = 8.6528.
    BitWriter w;
    kro_testkit::write_murmex_header(w, {false, 0, 0, 0});
    kro_testkit::write_murmex_frame(w, identity_frame(1, {1, -1, 0, 2}), true, false);
    kro_testkit::write_murmex_frame(w, identity_frame(2, {1, -1}), true, false);
    // Index 63 gives a gain of 8 * 1.04^63, about 94.7, so a pulse of 400 comes to roughly 37900
    // and has to stop at the 16-bit limits instead of wrapping.
    kro_testkit::write_murmex_frame(w, identity_frame(63, {400, -400}), true, false);
    const auto r = jv_audio::decode_stream(murmex_stream(3 * 432, w.bytes));
    ASSERT_TRUE(r.has_value()) << r.error().to_string();
    ASSERT_EQ(r->samples.size(), 3u * 432);
    const auto& s = r->samples;
    EXPECT_EQ(s[0], 8);
    EXPECT_EQ(s[1], -8);
    EXPECT_EQ(s[2], 0);
    EXPECT_EQ(s[3], 17);  // 16.64
    // 8.6528 rounds up to 9 where cutting would give 8, and -8.6528 goes to -9: rounding works on
    // the size, whatever the sign.
    EXPECT_EQ(s[432], 9);
    EXPECT_EQ(s[433], -9);
    EXPECT_EQ(s[864], 32767);
    EXPECT_EQ(s[865], -32768);
}

TEST(DecodeStream, MurmexBlocksShareStateButNotTheBitReader) {
    // The same frames decoded directly and as a stream of two blocks (the
    // second frame's bits start a new block, so the header is not repeated).
    const kro_testkit::MurmexHeaderPlan h{false, 4, 6, 21};
    kro_testkit::MurmexFramePlan f1;
    kro_testkit::MurmexFramePlan f2;
    for (int s = 0; s < 4; ++s) {
        f1.subframes[s] = {static_cast<std::uint8_t>(40 + s), 7, 12, 0, false, std::vector<int>(108, 0)};
        f2.subframes[s] = {static_cast<std::uint8_t>(90 + s), 9, 20, 0, false, std::vector<int>(108, 0)};
        // A step of 10 leaves j % 5 equal to s, so subframe s gets pulses of s - 2. In the line
        // below, the step of 7 gives 3 - s in the same way.
        for (int j = s; j < 108; j += 10) f1.subframes[s].pulses[j] = j % 5 - 2;
        for (int j = s; j < 108; j += 7) f2.subframes[s].pulses[j] = 3 - j % 7;
    }
    f1.rc = {1, 10, 20, 30, 16, 20, 24, 28, 32, 36, 40, 44};
    f2.rc = {2, 12, 40, 50, 47, 43, 39, 35, 31, 27, 23, 19};
    BitWriter a;
    kro_testkit::write_murmex_header(a, h);
    kro_testkit::write_murmex_frame(a, f1, true, false);
    BitWriter b;
    kro_testkit::write_murmex_frame(b, f2, true, false);

    MurmexState st;
    MurmexBits ba{a.bytes};
    st.decode_frame(ba);
    // A decoded frame lies in the buffer from 324 on, 432 samples long. The first block claims
    // 300, so the last 132 samples of its frame are dropped and not played at the start of the
    // second block.
    std::vector<float> expect(st.buffer.begin() + 324, st.buffer.begin() + 324 + 300);
    // A new bit reader on the same state: the header from the first block still holds, and so do
    // the earlier samples the second frame may refer to.
    MurmexBits bb{b.bytes};
    st.decode_frame(bb);
    expect.insert(expect.end(), st.buffer.begin() + 324, st.buffer.end());

    const std::vector<PtTag> tags{{0xA0, 22}};
    ByteWriter b1, b2;
    // Eight bytes this version does not use and the one unread byte before the channel's data.
    b1.zeros(9).raw(a.bytes);
    b2.zeros(9).raw(b.bytes);
    const auto bytes = StreamWriter(tags).scdl_raw(300, b1.bytes).scdl_raw(432, b2.bytes).end().bytes;
    const auto r = jv_audio::decode_stream(bytes);
    ASSERT_TRUE(r.has_value()) << r.error().to_string();
    ASSERT_EQ(r->samples.size(), expect.size());
    for (std::size_t i = 0; i < expect.size(); ++i) {
        const float x = expect[i];
        // Rounds half away from zero and clamps while still in float; casting a value outside the
        // 16-bit range would be undefined.
        const auto want = static_cast<std::int16_t>(std::clamp(std::trunc(x >= 0 ? x + 0.5f : x - 0.5f), -32768.0f, 32767.0f));
        ASSERT_EQ(r->samples[i], want) << i;
    }
}

TEST(DecodeStream, PatchedMurmexFramesCarryMarkersAndPcmPatches) {
    // Frame 1: marker 0, then frame 2: marker 0xEE and a patch of three
    // samples at 430. Each frame starts on the byte after its predecessor's
    // last bit.
    BitWriter f1;
    kro_testkit::write_murmex_header(f1, {});
    kro_testkit::write_murmex_frame(f1, identity_frame(0, {1, 2, 3}), true, false);
    BitWriter f2;
    kro_testkit::write_murmex_frame(f2, identity_frame(0, {-1, -2}), true, false);
    ByteWriter data;
    // Marker 0x00 means the next frame comes right after this one, while 0xEE announces a patch
    // after the frame's bits: offset, count and samples as big-endian 16-bit values. Offset 430
    // and count 2 replace samples 430 and 431 of the second frame.
    data.u8(0x00).raw(f1.bytes).u8(0xEE).raw(f2.bytes).u16_be(430).u16_be(2).u16_be(1234).u16_be(0x8000);
    const auto r = jv_audio::decode_stream(murmex_stream(864, data.bytes, 2));
    ASSERT_TRUE(r.has_value()) << r.error().to_string();
    const auto& s = r->samples;
    ASSERT_EQ(s.size(), 864u);
    // Index 0 is a gain of 8, so the pulses 1, 2 and 3 become 8, 16 and 24.
    EXPECT_EQ((std::vector<std::int16_t>{s[0], s[1], s[2], s[3]}), (std::vector<std::int16_t>{8, 16, 24, 0}));
    EXPECT_EQ(s[432], -8);
    EXPECT_EQ(s[433], -16);
    // The second frame starts at 432, so the patch covers 862 and 863. The sample just before it
    // keeps its decoded value.
    EXPECT_EQ(s[861], 0);
    EXPECT_EQ(s[862], 1234);
    EXPECT_EQ(s[863], -32768);
}

TEST(DecodeStream, PatchOutOfRangeFails) {
    struct Case {
        std::uint16_t offset;
        std::uint16_t count;
        const char* error;
    };
    // Offset and count are read as signed: 0x8000 is -32768 and 0xFFFF is -1. An offset past 432
    // is refused even with nothing to write, and 400 + 33 ends one sample past the frame.
    const Case cases[] = {
        {433, 0, "Murmex PCM patch 433+0 out of range"},
        {0, 0x8000, "Murmex PCM patch 0+-32768 out of range"},
        {400, 33, "Murmex PCM patch 400+33 out of range"},
        {0xFFFF, 1, "Murmex PCM patch -1+1 out of range"},
    };
    for (const Case& c : cases) {
        BitWriter f;
        kro_testkit::write_murmex_header(f, {});
        kro_testkit::write_murmex_frame(f, identity_frame(0, {}), true, false);
        ByteWriter data;
        data.u8(0xEE).raw(f.bytes).u16_be(c.offset).u16_be(c.count);
        EXPECT_EQ(error_of(jv_audio::decode_stream(murmex_stream(432, data.bytes, 2))), c.error);
    }
    // A patch of the whole frame is in range; bytes past the end of the
    // stream read as 0.
    BitWriter f;
    kro_testkit::write_murmex_header(f, {});
    kro_testkit::write_murmex_frame(f, identity_frame(0, {5}), true, false);
    ByteWriter data;
    // Of the 432 samples claimed, one is in the file and the rest read as 0. The pulse of 5 alone
    // would give 40, so the 77 shows that the patch replaces the decoded value.
    data.u8(0xEE).raw(f.bytes).u16_be(0).u16_be(432).u16_be(77);
    const auto r = jv_audio::decode_stream(murmex_stream(432, data.bytes, 2, false));
    ASSERT_TRUE(r.has_value()) << r.error().to_string();
    EXPECT_EQ(r->samples[0], 77);
    EXPECT_EQ(r->samples[1], 0);
}

TEST(DecodeStream, ZeroMurmexDataIsSilence) {
    // 500 samples take two frames, the second used for 68 samples. With no end block, reading past
    // the zeros finds the end of the file.
    const auto r = jv_audio::decode_stream(murmex_stream(500, std::vector<std::uint8_t>(60, 0), 0, false));
    ASSERT_TRUE(r.has_value()) << r.error().to_string();
    ASSERT_EQ(r->samples.size(), 500u);
    EXPECT_EQ(r->samples, std::vector<std::int16_t>(500, 0));
}

TEST(DecodeStream, ClaimedSampleCountsAreBoundedByTheInput) {
    const std::vector<PtTag> xa;
    const std::vector<PtTag> murmex{{0xA0, 4}};
    // One block claims 2^32 - 1 samples from a few bytes.
    EXPECT_EQ(error_of(jv_audio::decode_stream(
                  StreamWriter(xa).scdl_raw(0xFFFFFFFF, std::vector<std::uint8_t>(40, 0)).end().bytes)),
              "read of 15 bytes at 0x46");
    // Murmex reads past the end as zeros, so no read ever fails here. What ends the decoding is a
    // limit on samples that depends on the file's size.
    const auto m = StreamWriter(murmex).scdl_raw(0xFFFFFFFF, std::vector<std::uint8_t>(40, 0)).end().bytes;
    EXPECT_EQ(error_of(jv_audio::decode_stream(m)),
              fmt::format("stream decodes more samples than its {} bytes can hold", m.size()));
    // Many small blocks whose offset tables all point at the same frames,
    // which lie after the end block.
    const auto enc = kro_testkit::encode_xa(signal(28 * 40, 0.1, 4000), true);
    const std::vector<PtTag> tags{{0x80, 1}};
    StreamWriter w(tags);
    constexpr int BLOCKS = 2000;
    // A block here is 16 bytes: header, sample count and one table entry. The shared data starts
    // behind all 2000 of them and the 8-byte end block.
    const std::uint64_t data_at = w.bytes.size() + BLOCKS * 16 + 8;
    for (int i = 0; i < BLOCKS; ++i) {
        const std::uint64_t b = w.bytes.size();
        ByteWriter blk;
        // Offsets count from the end of the table, 16 bytes into the block, so the stored value
        // shrinks by 16 from block to block while the target stays the same.
        blk.u32(28 * 40).u32(static_cast<std::uint32_t>(data_at - (b + 16)));
        w.block("SCDl", blk.bytes);
    }
    w.end();
    // Version 1 has four unread bytes before the frames, as version 0 does; the offsets point at
    // these.
    w.bytes.insert(w.bytes.end(), 4, 0);
    w.bytes.insert(w.bytes.end(), enc.bytes.begin(), enc.bytes.end());
    // A single such block decodes.
    ASSERT_TRUE(jv_audio::decode_stream(StreamWriter(tags).scdl_table(28 * 40, {concat(std::vector<std::uint8_t>(4, 0), enc.bytes)}).end().bytes).has_value());
    // Each block is sound on its own, with 1120 samples from 600 bytes of frames. Together they
    // would give 2240000 samples from a file of under 33000 bytes, so the limit has to cover the
    // sum over all blocks.
    EXPECT_EQ(error_of(jv_audio::decode_stream(w.bytes)),
              fmt::format("stream decodes more samples than its {} bytes can hold", w.bytes.size()));
}
