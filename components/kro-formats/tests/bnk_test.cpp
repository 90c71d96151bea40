/*
 * Checks that Bnk::parse decodes each sound of a bank into interleaved samples, keeps empty slots,
 * and refuses what it can't decode with an exact error. Banks come from bnk_bank, which lays out
 * BankEntry values made of tags and encoded channel data; expected samples come from the encoder's
 * own decoded output, because the coding loses detail. Later tests check that work stays bounded
 * when a small file claims a huge sample count, names the same data many times, or passes a limit
 * set by the caller.
 */
#include "kro_formats/bnk.hpp"

#include <cmath>
#include <gtest/gtest.h>

#include "kro_formats/jv_audio.hpp"
#include "kro_testkit/audio_writer.hpp"
#include "kro_testkit/byte_writer.hpp"
#include "kro_testkit/prefixes.hpp"

using namespace kro_formats;
using kro_testkit::BankEntry;
using kro_testkit::bnk_bank;
using kro_testkit::ByteWriter;
using kro_testkit::PtTag;

namespace {

// The phase is `freq` radians per sample. The cast cuts off fractions, and `amp` has to stay
// within the 16-bit range because nothing clamps it.
std::vector<std::int16_t> signal(std::size_t n, double freq, double amp) {
    std::vector<std::int16_t> s(n);
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<std::int16_t>(amp * std::sin(static_cast<double>(i) * freq));
    return s;
}

std::string error_of(const Result<Bnk>& r) { return r ? "(parsed)" : r.error().to_string(); }

// Appends the sample count tag to the caller's tags and encodes a single channel. Passing a
// channel tag of 2 or more therefore gives a header that promises more channels than there is data
// for.
BankEntry mono(std::size_t n, double freq, std::vector<PtTag> extra = {}) {
    extra.push_back({0x85, n});
    return {extra, {kro_testkit::encode_xa(signal(n, freq, 9000), true).bytes}};
}

}  // namespace

TEST(Bnk, HeaderChecks) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::string error;
    };
    auto with_version = [](std::uint8_t v) { return bnk_bank({}, v); };
    // The slot table starts at byte 20 in both versions, so the 22-byte bank with one sound has
    // only half of its 4-byte slot. The version and the count are read one after the other, which
    // is why the short inputs fail at 0x4 and 0x6.
    const Case cases[] = {
        {"3 bytes", {'B', 'N', 'K'}, "read of 4 bytes at 0x0"},
        {"big-endian magic", {'B', 'N', 'K', 'b', 4, 0, 0, 0}, "not a little-endian BNKl bank"},
        {"magic only", {'B', 'N', 'K', 'l'}, "read of 1 bytes at 0x4"},
        {"no count", {'B', 'N', 'K', 'l', 4, 0, 1}, "read of 2 bytes at 0x6"},
        {"version 6", with_version(6), "BNKl version 6 not supported"},
        {"version 3", with_version(3), "BNKl version 3 not supported"},
        {"entry missing", {'B', 'N', 'K', 'l', 5, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         "read of 4 bytes at 0x14"},
    };
    for (const Case& c : cases) EXPECT_EQ(error_of(Bnk::parse(c.bytes)), c.error) << c.name;
    // Sound count 0, and only the first 8 bytes are needed for it.
    for (const std::uint8_t v : {4, 5}) EXPECT_TRUE(Bnk::parse(with_version(v)).value().sounds.empty());
    EXPECT_TRUE(Bnk::parse(std::vector<std::uint8_t>{'B', 'N', 'K', 'l', 4, 0, 0, 0}).value().sounds.empty());
}

TEST(Bnk, SoundsDecodeFromTheirOwnOffsetsWithFreshHistories) {
    const auto a = signal(70, 0.1, 12000);
    const auto l = signal(30, 0.05, 8000);
    const auto r = signal(30, 0.4, -6000);
    // The values left out are zero, so this is a full frame of 28 samples.
    const std::int16_t stored[28] = {11, -22, 33};
    auto v2 = kro_testkit::xa_raw_frame(300, 200, stored);
    // Encoded with 300 and 200 as the starting histories, the same pair given to the stored frame
    // before it. It decodes correctly only if the decoder takes over the histories from that frame
    // and not from its last samples, which are 0.
    const auto v2_tail = kro_testkit::encode_xa(signal(10, 0.3, 500), false, 300, 200);
    v2.insert(v2.end(), v2_tail.bytes.begin(), v2_tail.bytes.end());
    // In order: a mono sound with its own sample rate, an empty slot, a two-channel sound with
    // separate data for each channel, and one with tag 0x80 set to 2 that mixes a stored frame
    // with a coded one. Its count of 38 is 28 + 10.
    const std::vector<BankEntry> sounds{
        {{{0x85, 70}, {0x84, 44100}}, {kro_testkit::encode_xa(a, true).bytes}},
        {{}, {}, true},
        {{{0x85, 30}, {0x82, 2}}, {kro_testkit::encode_xa(l, true).bytes, kro_testkit::encode_xa(r, true).bytes}},
        {{{0x85, 38}, {0x80, 2}}, {v2}},
    };
    const auto bank = Bnk::parse(bnk_bank(sounds, 5));
    ASSERT_TRUE(bank.has_value()) << bank.error().to_string();
    ASSERT_EQ(bank->sounds.size(), 4u);
    ASSERT_TRUE(bank->sounds[0].has_value());
    EXPECT_EQ(bank->sounds[0]->samples, kro_testkit::encode_xa(a, true).decoded);
    EXPECT_EQ(bank->sounds[0]->sample_rate, 44100u);
    EXPECT_EQ(bank->sounds[0]->channels, 1u);
    // An empty slot keeps its place, so the indexes of the sounds after it do not shift.
    EXPECT_FALSE(bank->sounds[1].has_value());
    const auto& st = bank->sounds[2].value();
    EXPECT_EQ(st.channels, 2u);
    EXPECT_EQ(st.sample_rate, 22050u);
    const auto dl = kro_testkit::encode_xa(l, true).decoded;
    const auto dr = kro_testkit::encode_xa(r, true).decoded;
    ASSERT_EQ(st.samples.size(), 60u);
    // The sample count of 30 is per channel, so the buffer holds 60, with left at even and right
    // at odd positions. Unlike signals on the two sides would expose swapped channels or shared
    // histories.
    for (std::size_t k = 0; k < 30; ++k) {
        EXPECT_EQ(st.samples[2 * k], dl[k]);
        EXPECT_EQ(st.samples[2 * k + 1], dr[k]);
    }
    std::vector<std::int16_t> expect_v2(stored, stored + 28);
    expect_v2.insert(expect_v2.end(), v2_tail.decoded.begin(), v2_tail.decoded.end());
    EXPECT_EQ(bank->sounds[3]->samples, expect_v2);
}

TEST(Bnk, EmptySlotsOnly) {
    const std::vector<BankEntry> sounds(3, BankEntry{{}, {}, true});
    const auto bank = Bnk::parse(bnk_bank(sounds));
    ASSERT_TRUE(bank.has_value());
    ASSERT_EQ(bank->sounds.size(), 3u);
    for (const auto& s : bank->sounds) EXPECT_FALSE(s.has_value());
}

TEST(Bnk, RefusedSounds) {
    struct Case {
        const char* name;
        BankEntry second;
        std::string error;
    };
    // A sound with two channels whose data is the same frames twice. It is valid as it stands and
    // is decoded at the end of the test, so the changed copy fails only for its missing offset.
    auto two = mono(28, 0.1);
    two.tags.push_back({0x82, 2});
    two.data.push_back(two.data[0]);
    auto missing_1 = two;
    missing_1.offset_tags = 1;
    // Has both an unsupported codec and no offset; the expected text shows that the missing offset
    // is reported first.
    auto murmex_no_offset = mono(28, 0.1, {{0xA0, 4}});
    murmex_no_offset.offset_tags = 0;
    // Messages about tags that the header reader itself refuses, such as codec 0x5 or 7 channels,
    // carry no sound number, unlike those about missing counts and offsets.
    const Case cases[] = {
        {"no sample count", {{}, {std::vector<std::uint8_t>(15, 0)}}, "bank sound 1 has no sample count"},
        {"no offset for channel 1", missing_1, "bank sound 1 has no offset for channel 1"},
        {"murmex", mono(28, 0.1, {{0xA0, 4}}), "Murmex bank sounds are not supported"},
        {"patched murmex", mono(28, 0.1, {{0xA0, 22}, {0x80, 2}}), "Murmex bank sounds are not supported"},
        {"murmex without offset", murmex_no_offset, "bank sound 1 has no offset for channel 0"},
        {"stereo", mono(28, 0.1, {{0x83, 7}, {0x82, 2}}), "stereo JV-XA bank sounds are not supported"},
        {"header error", mono(28, 0.1, {{0xA0, 5}}), "codec 0x5 not supported"},
        {"channels", mono(28, 0.1, {{0x82, 7}}), "7 channels"},
    };
    for (const Case& c : cases) {
        // A good sound goes first, so the number in the messages is 1 and one bad sound is seen to
        // fail the whole bank.
        const std::vector<BankEntry> sounds{mono(28, 0.2), c.second};
        EXPECT_EQ(error_of(Bnk::parse(bnk_bank(sounds))), c.error) << c.name;
    }
    // Two channels with both offsets decode.
    EXPECT_TRUE(Bnk::parse(bnk_bank(std::vector<BankEntry>{two})).has_value());
}

TEST(Bnk, StereoSoundRefusedInABankDecodesAsAStream) {
    const auto enc = kro_testkit::encode_xa_stereo(signal(28, 0.1, 5000), signal(28, 0.2, 5000));
    const std::vector<PtTag> tags{{0x83, 7}, {0x82, 2}, {0x85, 28}};
    // The same kind of tags that a bank refuses, 0x83 as 7 with two channels, go through the
    // stream decoder here. 28 samples per channel give 56 in all.
    kro_testkit::StreamWriter w(tags);
    const auto pcm = jv_audio::decode_stream(w.scdl_raw(28, enc.body).end().bytes);
    ASSERT_TRUE(pcm.has_value()) << pcm.error().to_string();
    EXPECT_EQ(pcm->samples.size(), 56u);
}

TEST(Bnk, CutFramesAndPrefixesFail) {
    // The last sound's frames end the file, so a cut anywhere hits something that is needed. 31
    // samples take two frames of 28, the second used for 3 samples only.
    const std::vector<BankEntry> sounds{mono(40, 0.1), {{}, {}, true}, mono(31, 0.3)};
    const auto bytes = bnk_bank(sounds);
    ASSERT_TRUE(Bnk::parse(bytes).has_value());
    // The last frame of the last sound needs 3 samples but all its 15 bytes.
    std::vector<std::uint8_t> cut(bytes.begin(), bytes.end() - 1);
    // The error names the start of the incomplete frame and its full size, not the single missing
    // byte.
    EXPECT_EQ(Bnk::parse(cut).error(), FormatError::out_of_data(bytes.size() - 15, 15));
    kro_testkit::expect_prefixes_fail(bytes, [](std::span<const std::uint8_t> b) { return Bnk::parse(b); });
    // The same for a stored frame.
    const std::int16_t stored[28] = {};
    // A stored frame takes 61 bytes, 56 of them for 28 samples of two bytes. The sound asks for
    // only 5 samples, yet the whole frame must be there.
    const auto raw = kro_testkit::xa_raw_frame(0, 0, stored);
    const auto v2 = bnk_bank(std::vector<BankEntry>{{{{0x85, 5}, {0x80, 2}}, {raw}}});
    EXPECT_EQ(Bnk::parse(std::vector<std::uint8_t>(v2.begin(), v2.end() - 1)).error(),
              FormatError::out_of_data(v2.size() - 61, 61));
}

TEST(Bnk, WorkIsBoundedByTheInput) {
    // A sample count of 2^40 from 30 bytes fails on the first missing frame.
    const auto huge = bnk_bank(std::vector<BankEntry>{{{{0x85, 1ull << 40}}, {std::vector<std::uint8_t>(30, 0)}}});
    // The 30 bytes are two frames of 15, so the third is missed exactly at the end of the file.
    // Reserving room for the claimed count up front would ask for terabytes.
    EXPECT_EQ(Bnk::parse(huge).error(), FormatError::out_of_data(huge.size() - 0, 15));
    // Thousands of slots that all name the same header and its frames.
    constexpr std::uint32_t SLOTS = 4000;
    const auto enc = kro_testkit::encode_xa(signal(28 * 50, 0.05, 9000), true);
    const std::uint64_t header_at = 20 + 4 * SLOTS;
    // The offset tag is given a fixed width of 4 bytes, so the header is equally long for any
    // value. That lets the next step measure it with a dummy 0 before the real data offset is
    // known.
    auto header = [&](std::uint64_t data_at) {
        return kro_testkit::pt_header(std::vector<PtTag>{{0x85, 28 * 50}, {0x88, data_at, 4}});
    };
    const std::uint64_t data_at = header_at + header(0).size();
    ByteWriter w;
    w.tag("BNKl").u8(4).u8(0).u16(SLOTS).zeros(12);
    // A slot holds the distance from its own position to the header, so the values must differ to
    // reach the same place: slot 0 holds 16000 and slot 3999 holds 4.
    for (std::uint32_t i = 0; i < SLOTS; ++i) w.u32(static_cast<std::uint32_t>(header_at - (20 + 4 * i)));
    w.raw(header(data_at)).raw(enc.bytes);
    // One slot alone decodes.
    auto single = w.bytes;
    // Bytes 6 and 7 are the low and high half of the sound count. The remaining slots become
    // unused bytes, and since the slot and data offsets stay right, the first sound still decodes.
    single[6] = 1;
    single[7] = 0;
    const auto one = Bnk::parse(single);
    ASSERT_TRUE(one.has_value()) << one.error().to_string();
    EXPECT_EQ(one->sounds[0]->samples, enc.decoded);
    // 4000 slots of 1400 samples would come to 5.6 million samples from 750 bytes of frames, so a
    // check on each sound alone would not stop it.
    EXPECT_EQ(error_of(Bnk::parse(w.bytes)),
              fmt::format("bank decodes more samples than its {} bytes can hold", w.bytes.size()));
}

// A bound on the samples a bank's sounds hold in all: reached, it decodes;
// passed, it fails before the sound past it is decoded, whatever its data.
TEST(Bnk, SamplesPastTheCallersBoundFail) {
    const auto bank = bnk_bank(std::vector<BankEntry>{mono(280, 0.05), mono(560, 0.1)});
    // The sounds hold 280 and 560 samples, 840 together. 839 is passed by the second sound and 279
    // already by the first, so the bound covers the running total.
    EXPECT_EQ(error_of(Bnk::parse(bank, 840)), "(parsed)");
    EXPECT_EQ(error_of(Bnk::parse(bank, 839)), "the bank holds more than 839 samples");
    EXPECT_EQ(error_of(Bnk::parse(bank, 279)), "the bank holds more than 279 samples");
    // A sound claiming 2^40 samples over 30 bytes fails on the bound, not on its data.
    const auto huge = bnk_bank(std::vector<BankEntry>{{{{0x85, 1ull << 40}}, {std::vector<std::uint8_t>(30, 0)}}});
    EXPECT_EQ(error_of(Bnk::parse(huge, 1u << 24)), "the bank holds more than 16777216 samples");
}
