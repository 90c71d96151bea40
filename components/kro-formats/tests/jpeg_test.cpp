/*
 * Checks the JPEG decoder, and the encoder's refusal of short input, with small one-coloured
 * pictures. write_jpeg supplies valid files; the refusal tests then patch, cut or extend their
 * bytes and look at the fault reported. Colours are compared with a tolerance, since JPEG is
 * lossy.
 */
#include "kro_formats/jpeg.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>

#include "kro_testkit/jpeg_writer.hpp"

namespace {

using kro_formats::jpeg::decode_rgba;
using kro_formats::jpeg::Fault;
using kro_testkit::JpegColour;
using kro_testkit::write_jpeg;

// Counted in pixels, not bytes: 1048576, the number that the refusal message repeats.
constexpr std::uint64_t BUDGET = 1 << 20;

// Compares each byte with the wanted value of its channel, allowing a difference of 3. An empty
// buffer fails, so a decode that yields no pixels cannot pass.
bool every_pixel_near(const std::vector<std::uint8_t>& rgba, std::array<int, 4> want) {
    for (std::size_t i = 0; i < rgba.size(); ++i)
        if (std::abs(int{rgba[i]} - want[i % 4]) > 3) return false;
    return !rgba.empty();
}

// The start of the bytes' first segment of the marker (FF, marker).
std::size_t segment_at(const std::vector<std::uint8_t>& bytes, std::uint8_t marker) {
    // Starts behind the two bytes of the start marker. When nothing is found the result is
    // bytes.size(), which a caller has to rule out before indexing with it.
    for (std::size_t i = 2; i + 1 < bytes.size(); ++i)
        if (bytes[i] == 0xFF && bytes[i + 1] == marker) return i;
    return bytes.size();
}

TEST(Jpeg, ColourModelsDecodeToOpaqueRgba) {
    struct Case {
        JpegColour colour;
        std::vector<std::uint8_t> pixel;
        bool cmyk;
        std::optional<std::array<int, 4>> rgba;  // none: refused
        bool progressive = false;
    } cases[] = {
        {JpegColour::Rgb, {200, 40, 90}, false, std::array{200, 40, 90, 255}},
        {JpegColour::Rgb, {200, 40, 90}, false, std::array{200, 40, 90, 255}, true},
        {JpegColour::Grey, {128}, false, std::array{128, 128, 128, 255}},
        // Samples as ink: 255 full, 0 none.
        {JpegColour::Cmyk, {255, 255, 255, 255}, true, std::array{0, 0, 0, 255}},
        {JpegColour::Cmyk, {0, 0, 0, 0}, true, std::array{255, 255, 255, 255}},
        {JpegColour::Cmyk, {0, 0, 0, 0}, false, std::nullopt},
    };
    for (const Case& c : cases) {
        // 5 x 3 is smaller than the 8 x 8 blocks JPEG codes, so the decoder also has to drop the
        // padding at the right and bottom.
        const auto bytes = write_jpeg(5, 3, c.colour, c.pixel, 100, c.progressive);
        ASSERT_TRUE(kro_formats::jpeg::is_jpeg(bytes));
        // The second option decides whether four-channel ink pictures are accepted; the same
        // picture is decoded with it and refused without it.
        const auto got = decode_rgba(bytes, {BUDGET, c.cmyk});
        ASSERT_EQ(got.has_value(), c.rgba.has_value()) << static_cast<int>(c.colour) << " cmyk " << c.cmyk;
        if (!got) {
            EXPECT_EQ(got.error().fault, Fault::ColourModel);
            continue;
        }
        EXPECT_EQ(std::pair(got->width, got->height), std::pair(5u, 3u));
        ASSERT_EQ(got->rgba.size(), 5u * 3u * 4u);
        EXPECT_TRUE(every_pixel_near(got->rgba, *c.rgba)) << static_cast<int>(c.colour);
    }
}

TEST(Jpeg, RefusalsSayWhy) {
    // The declared size past the budget, before any pixel is decoded.
    auto huge = write_jpeg(8, 8, JpegColour::Rgb, {1, 2, 3});
    const std::size_t frame = segment_at(huge, 0xC0);
    ASSERT_LT(frame + 9, huge.size());
    // In a frame header the height is at offset 5 and the width at 7, both big-endian: 0xEA60 =
    // 60000.
    huge[frame + 5] = huge[frame + 7] = 0xEA;  // 60000 high and wide
    huge[frame + 6] = huge[frame + 8] = 0x60;
    const auto too_large = decode_rgba(huge, {BUDGET, false});
    ASSERT_FALSE(too_large);
    EXPECT_EQ(too_large.error().fault, Fault::TooLarge);
    EXPECT_EQ(too_large.error().to_string(), "a JPEG of 60000 × 60000 pixels, more than 1048576");

    // Samples of 12 bits, which the 8-bit codec does not read.
    auto deep = write_jpeg(8, 8, JpegColour::Rgb, {1, 2, 3});
    // Offset 4 of the frame header holds the bits per sample. The rest of the file stays as
    // written, so the header alone has to cause the refusal.
    deep[segment_at(deep, 0xC0) + 4] = 12;
    const auto precision = decode_rgba(deep, {BUDGET, false});
    ASSERT_FALSE(precision);
    EXPECT_EQ(precision.error().fault, Fault::Precision);
    EXPECT_TRUE(precision.error().to_string().starts_with("a JPEG of more than 8 bits a sample")) << precision.error().to_string();

    // A start marker directly followed by the end marker, with no frame between them.
    const std::vector<std::uint8_t> no_image = {0xFF, 0xD8, 0xFF, 0xD9};
    const auto codec = decode_rgba(no_image, {BUDGET, false});
    ASSERT_FALSE(codec);
    EXPECT_EQ(codec.error().fault, Fault::Codec);
    EXPECT_FALSE(codec.error().to_string().empty());

    // Samples that do not fill the picture are refused, not read past.
    const std::vector<std::uint8_t> short_rows(4 * 4 * 3 - 1, 9);
    const auto unfilled = kro_formats::jpeg::encode(short_rows, {4, 4, JpegColour::Rgb, 90});
    ASSERT_FALSE(unfilled);
    EXPECT_EQ(unfilled.error().to_string(), "47 samples do not fill a 4 × 4 picture of 3 a pixel");

    auto cut = write_jpeg(16, 16, JpegColour::Rgb, {1, 2, 3}, 100);
    cut.resize(cut.size() / 2);
    EXPECT_FALSE(decode_rgba(cut, {BUDGET, false}));
}

// Each scan of a progressive picture decodes it again: a picture of more
// scans than MAX_SCANS is refused, one just within it decodes.
TEST(Jpeg, ProgressiveScansAreCapped) {
    const auto base = write_jpeg(8, 8, JpegColour::Grey, {77}, 90, true);
    // The last scan, from its marker to the end marker, said again.
    std::size_t last = base.size();
    // Keeps overwriting the match, so the last scan remains. Within coded data an FF is followed
    // by 00 or a restart marker, so FF DA marks a real scan.
    for (std::size_t i = segment_at(base, 0xDA); i + 1 < base.size(); ++i)
        if (base[i] == 0xFF && base[i + 1] == 0xDA) last = i;
    ASSERT_LT(last, base.size() - 2);
    const std::vector<std::uint8_t> scan(base.begin() + static_cast<std::ptrdiff_t>(last), base.end() - 2);
    std::size_t scans = 0;
    for (std::size_t i = 0; i + 1 < base.size(); ++i) scans += base[i] == 0xFF && base[i + 1] == 0xDA;
    // Drops the end marker, repeats the last scan until the file has the given total, and closes
    // it again. The scans already in the base picture count towards that total.
    const auto with_scans = [&](int total) {
        std::vector<std::uint8_t> out(base.begin(), base.end() - 2);
        for (int k = static_cast<int>(scans); k < total; ++k) out.insert(out.end(), scan.begin(), scan.end());
        out.insert(out.end(), {0xFF, 0xD9});
        return out;
    };
    const auto within = decode_rgba(with_scans(kro_formats::jpeg::MAX_SCANS), {BUDGET, false});
    ASSERT_TRUE(within) << within.error().to_string();
    EXPECT_TRUE(every_pixel_near(within->rgba, {77, 77, 77, 255}));
    const auto past = decode_rgba(with_scans(kro_formats::jpeg::MAX_SCANS + 1), {BUDGET, false});
    ASSERT_FALSE(past);
    EXPECT_EQ(past.error().fault, Fault::Scans);
}

}  // namespace
