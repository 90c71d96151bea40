/*
 * Checks how Sfa::parse reads a header and channel offset table, and how Sfa::channel_frames then
 * pulls one channel's three-float frames out of the parsed result. Failure cases use bare 16-byte
 * headers built here; cases with frames use files from the test kit's writer. A file is valid only
 * if the data offset plus frame count times frame size equals its length.
 */
#include "kro_formats/sfa.hpp"

#include <gtest/gtest.h>

#include "kro_testkit/byte_writer.hpp"
#include "kro_testkit/fas_writer.hpp"
#include "kro_testkit/prefixes.hpp"

using namespace kro_formats;
using kro_testkit::ByteWriter;
using kro_testkit::SfaPlan;

namespace {

// A successful result gives "(parsed)", so an unexpected success fails the comparison with a
// readable text.
template <class T>
std::string error_of(const Result<T>& r) {
    return r.has_value() ? "(parsed)" : r.error().to_string();
}

// The values are written as given, without being made consistent, so a caller can announce a table
// or data that the 16 bytes do not hold.
std::vector<std::uint8_t> header(std::uint16_t channels, std::uint16_t frames, std::uint16_t data_offset,
                                 std::uint16_t frame_size) {
    ByteWriter w;
    w.tag("SFA0").u32(0xFFFFFFFF).u16(channels).u16(frames).u16(data_offset).u16(frame_size);
    return w.bytes;
}

}  // namespace

TEST(Sfa, EmptyStreamParses) {
    auto sfa = Sfa::parse(header(0, 0, 16, 0));
    ASSERT_TRUE(sfa.has_value()) << error_of(sfa);
    EXPECT_TRUE(sfa->channel_offsets.empty());
    EXPECT_EQ(sfa->data_offset, 16);
}

TEST(Sfa, HeaderFailures) {
    auto nine = header(0, 0, 16, 0);
    nine.resize(9);
    auto no_magic = header(0, 0, 16, 0);
    no_magic[3] = '1';
    struct Case {
        const char* what;
        std::vector<std::uint8_t> file;
        const char* error;
    };
    // A data offset of 15 with no frames gives 15 against 16 bytes. With one channel announced,
    // the same header fails earlier, at the table read at 0x10, which fixes the order of the two
    // checks.
    const Case cases[] = {
        {"three bytes", {'S', 'F', 'A'}, "read of 4 bytes at 0x0"},
        {"wrong magic", no_magic, "not an SFA0 file"},
        {"nine bytes", nine, "read of 2 bytes at 0x8"},
        {"data offset one short", header(0, 0, 15, 0), "SFA size mismatch"},
        {"channel table before the size test", header(1, 0, 15, 0), "read of 2 bytes at 0x10"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(Sfa::parse(c.file)), c.error) << c.what;
    // The first 16-bit field that does not fit.
    for (std::size_t n : {10u, 11u, 13u, 15u}) {
        // The 16-bit fields start at 8, 10, 12 and 14, so rounding the cut down to even gives the
        // field that fails: 13 bytes fail at 0xc.
        auto cut = header(0, 0, 16, 0);
        cut.resize(n);
        EXPECT_EQ(error_of(Sfa::parse(cut)), fmt::format("read of 2 bytes at {:#x}", n / 2 * 2)) << n;
    }
}

TEST(Sfa, ChannelFramesReadEachFrame) {
    SfaPlan plan;
    plan.channel_offsets = {0};
    plan.frame_size = 12;
    plan.frames = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    const auto file = kro_testkit::write_sfa(plan);
    ASSERT_EQ(file.size(), 54u);
    auto sfa = Sfa::parse(file);
    ASSERT_TRUE(sfa.has_value()) << error_of(sfa);
    EXPECT_EQ(sfa->data_offset, 18);
    EXPECT_EQ(sfa->frame_count, 3);
    // The argument is a byte offset within a frame. Frame k is read at 18 + 12k + offset, so with
    // offset 8 the last frame starts at 50, and its second float would begin at 54, the end of the
    // file.
    auto frames = Sfa::channel_frames(*sfa, 0);
    ASSERT_TRUE(frames.has_value());
    EXPECT_EQ(*frames, (std::vector<std::array<double, 3>>{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}));

    // Offset S - 4 reaches into the next frame, and past the end on the last.
    EXPECT_EQ(error_of(Sfa::channel_frames(*sfa, 8)), "read of 4 bytes at 0x36");
    kro_testkit::expect_prefixes_fail(file, [](std::span<const std::uint8_t> b) { return Sfa::parse(b); });
}

TEST(Sfa, SideBySideChannels) {
    const auto file = kro_testkit::write_sfa_channels({{{1, 2, 3}, {4, 5, 6}}, {{-1, -2, -3}, {0.5f, 0, 0}}});
    auto sfa = Sfa::parse(file);
    ASSERT_TRUE(sfa.has_value()) << error_of(sfa);
    ASSERT_EQ(sfa->channel_offsets, (std::vector<std::uint16_t>{0, 12}));
    // Takes the channel's offset, 12, not its index 1: each channel fills 12 bytes of a frame, so
    // the second follows the first.
    auto second = Sfa::channel_frames(*sfa, 12);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(*second, (std::vector<std::array<double, 3>>{{-1, -2, -3}, {0.5, 0, 0}}));
}
