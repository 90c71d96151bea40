/*
 * Checks how 16-bit samples are counted in frames and written as a WAV. The to_wav tests read the
 * fields back at their fixed offsets in the 44-byte header, and the size tests call wav_header on
 * its own, which takes a sample count and so can be asked about sounds far too large to hold in
 * memory.
 */
#include "kro_formats/sound.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kro_formats/util.hpp"

using namespace kro_formats;

TEST(Pcm, FramesReportRemainderAndTreatZeroChannelsAsOne) {
    struct Case {
        std::size_t channels;
        std::size_t samples;
        std::pair<std::size_t, std::size_t> frames;
    };
    // The pair is whole frames and samples left over: 5 samples in 2 channels give 2 frames and 1
    // sample. Zero channels divide as one, which avoids a division by zero.
    const Case cases[] = {{1, 5, {5, 0}}, {2, 5, {2, 1}}, {0, 3, {3, 0}}, {6, 0, {0, 0}}, {3, 9, {3, 0}}};
    for (const Case& c : cases) {
        Pcm pcm{std::vector<std::int16_t>(c.samples, 1), c.channels, 22050};
        EXPECT_EQ(pcm.frames(), c.frames) << c.channels << " channels, " << c.samples << " samples";
    }
}

TEST(Pcm, WavHeaderFieldsFollowChannelsAndRate) {
    struct Case {
        std::size_t channels;
        std::uint32_t rate;
        std::uint32_t byte_rate;
        std::uint16_t align;
    };
    // A sample takes 2 bytes, so the block size is channels * 2 and the byte rate is that times
    // the rate: 2 * 2 * 22050 = 88200.
    const Case cases[] = {{2, 22050, 88200, 4}, {1, 44100, 88200, 2}, {2, 44100, 176400, 4}};
    for (const Case& c : cases) {
        const auto wav = Pcm{{}, c.channels, c.rate}.to_wav().value();
        ASSERT_EQ(wav.size(), 44u);
        EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
        // The RIFF size leaves out its own 8-byte chunk header: 44 - 8 = 36 with no samples.
        EXPECT_EQ(read_u32(wav, 4).value(), 36u);
        EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
        EXPECT_EQ(read_u32(wav, 16).value(), 16u);
        EXPECT_EQ(read_u16(wav, 20).value(), 1u);
        EXPECT_EQ(read_u16(wav, 22).value(), c.channels);
        EXPECT_EQ(read_u32(wav, 24).value(), c.rate);
        EXPECT_EQ(read_u32(wav, 28).value(), c.byte_rate);
        EXPECT_EQ(read_u16(wav, 32).value(), c.align);
        EXPECT_EQ(read_u16(wav, 34).value(), 16u);
        EXPECT_EQ(std::string(wav.begin() + 36, wav.begin() + 40), "data");
        EXPECT_EQ(read_u32(wav, 40).value(), 0u);
    }
}

TEST(Pcm, WavCarriesSamplesLittleEndianAndCountsAnOddTail) {
    // Three samples in stereo: the remainder is written too.
    const Pcm pcm{{1, -2, 0x1234}, 2, 8000};
    // Three samples make 6 data bytes, 50 bytes in all and a RIFF size of 42. The value -2 is FFFE
    // and so is stored as FE FF.
    const auto wav = pcm.to_wav().value();
    ASSERT_EQ(wav.size(), 50u);
    EXPECT_EQ(read_u32(wav, 4).value(), 42u);
    EXPECT_EQ(read_u32(wav, 40).value(), 6u);
    EXPECT_EQ(std::vector<std::uint8_t>(wav.begin() + 44, wav.end()),
              (std::vector<std::uint8_t>{0x01, 0x00, 0xFE, 0xFF, 0x34, 0x12}));
}

TEST(Pcm, WavSizesPastTheirThirtyTwoBitFieldsAreRefused) {
    struct Case {
        std::size_t channels;
        std::uint32_t rate;
        std::uint64_t samples;
        std::string error;  // empty: a header
    };
    // The byte limit is 2^32 - 1 - 36, because the RIFF size adds 36 to the data size in a 32-bit
    // field. It is odd, so the largest sound has 4294967258 data bytes.
    const std::uint64_t most = WAV_MAX_DATA_BYTES / 2;
    // 40000 channels would fit a 16-bit field, but their block size of 80000 does not. Six
    // channels at the highest rate overflow the 32-bit byte rate.
    const Case cases[] = {
        {2, 44100, 0, ""},
        {2, 44100, most, ""},
        {2, 44100, most + 1,
         fmt::format("a WAV holds at most 4294967259 bytes of samples; this sound has {} samples", most + 1)},
        {2, 44100, std::uint64_t{1} << 40,
         "a WAV holds at most 4294967259 bytes of samples; this sound has 1099511627776 samples"},
        {40000, 44100, 0, "a WAV cannot hold 40000 channels at 44100 Hz"},
        {6, 4294967295u, 0, "a WAV cannot hold 6 channels at 4294967295 Hz"},
    };
    for (const Case& c : cases) {
        const auto header = Pcm::wav_header(c.channels, c.rate, c.samples);
        if (c.error.empty()) {
            ASSERT_TRUE(header) << header.error().to_string();
            const std::vector<std::uint8_t> bytes(header->begin(), header->end());
            // The sample count is 64 bits wide, so the expected sizes are computed without
            // wrapping.
            EXPECT_EQ(read_u32(bytes, 40).value(), c.samples * 2);
            EXPECT_EQ(read_u32(bytes, 4).value(), c.samples * 2 + 36);
        } else {
            ASSERT_FALSE(header) << c.samples;
            EXPECT_EQ(header.error().to_string(), c.error);
        }
    }
}
