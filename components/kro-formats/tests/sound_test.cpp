#include "kro_formats/sound.hpp"

#include <gtest/gtest.h>

#include "kro_formats/util.hpp"

using namespace kro_formats;

TEST(Pcm, FramesReportRemainderAndTreatZeroChannelsAsOne) {
    struct Case {
        std::size_t channels;
        std::size_t samples;
        std::pair<std::size_t, std::size_t> frames;
    };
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
    const Case cases[] = {{2, 22050, 88200, 4}, {1, 44100, 88200, 2}, {2, 44100, 176400, 4}};
    for (const Case& c : cases) {
        const auto wav = Pcm{{}, c.channels, c.rate}.to_wav();
        ASSERT_EQ(wav.size(), 44u);
        EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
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
    const auto wav = pcm.to_wav();
    ASSERT_EQ(wav.size(), 50u);
    EXPECT_EQ(read_u32(wav, 4).value(), 42u);
    EXPECT_EQ(read_u32(wav, 40).value(), 6u);
    EXPECT_EQ(std::vector<std::uint8_t>(wav.begin() + 44, wav.end()),
              (std::vector<std::uint8_t>{0x01, 0x00, 0xFE, 0xFF, 0x34, 0x12}));
}
