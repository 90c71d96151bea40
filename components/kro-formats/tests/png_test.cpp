#include "kro_formats/png.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>

#include "kro_testkit/jpeg_writer.hpp"
#include "kro_testkit/png_writer.hpp"

namespace {

using kro_formats::png::decode_rgba;
using kro_formats::png::Fault;
using kro_testkit::PngColour;
using kro_testkit::PngPlan;
using kro_testkit::write_png;

constexpr std::uint64_t BUDGET = 1 << 20;

PngPlan plan(std::uint32_t w, std::uint32_t h, PngColour colour, int depth, std::vector<std::uint16_t> samples,
             std::vector<std::array<std::uint8_t, 3>> palette = {}, std::vector<std::uint16_t> transparency = {}) {
    return {w, h, colour, depth, std::move(samples), std::move(palette), std::move(transparency), false};
}

// The header's width and height set to the given size (its CRC left as it
// was: only the checks made before libpng reads the header can pass it).
std::vector<std::uint8_t> claiming(std::vector<std::uint8_t> bytes, std::uint32_t w, std::uint32_t h) {
    for (std::size_t at : {16u, 20u}) {
        const std::uint32_t v = at == 16 ? w : h;
        for (int k = 0; k < 4; ++k) bytes[at + k] = static_cast<std::uint8_t>(v >> (24 - 8 * k));
    }
    return bytes;
}

// Every colour type and depth comes out as 8-bit straight RGBA, 16-bit
// samples as their high byte, palettes and transparent colours with alpha.
TEST(Png, ColourTypesDecodeToRgba) {
    struct Case {
        const char* what;
        PngPlan plan;
        std::vector<std::uint8_t> rgba;
    } cases[] = {
        {"grey 8", plan(2, 1, PngColour::Grey, 8, {0, 200}), {0, 0, 0, 255, 200, 200, 200, 255}},
        {"grey 16", plan(2, 1, PngColour::Grey, 16, {0x12FF, 0xAB00}), {0x12, 0x12, 0x12, 255, 0xAB, 0xAB, 0xAB, 255}},
        {"grey 1", plan(2, 1, PngColour::Grey, 1, {1, 0}), {255, 255, 255, 255, 0, 0, 0, 255}},
        {"grey, one colour transparent", plan(2, 1, PngColour::Grey, 8, {7, 9}, {}, {9}),
         {7, 7, 7, 255, 9, 9, 9, 0}},
        {"grey and alpha 8", plan(2, 1, PngColour::GreyAlpha, 8, {50, 200, 60, 0}), {50, 50, 50, 200, 60, 60, 60, 0}},
        {"grey and alpha 16", plan(1, 1, PngColour::GreyAlpha, 16, {0x3210, 0xC000}), {0x32, 0x32, 0x32, 0xC0}},
        {"palette 8 with alpha", plan(2, 1, PngColour::Palette, 8, {0, 1}, {{{10, 20, 30}}, {{40, 50, 60}}}, {128}),
         {10, 20, 30, 128, 40, 50, 60, 255}},
        {"palette 4", plan(2, 1, PngColour::Palette, 4, {1, 1}, {{{1, 2, 3}}, {{4, 5, 6}}}), {4, 5, 6, 255, 4, 5, 6, 255}},
        {"rgb 8", plan(1, 2, PngColour::Rgb, 8, {1, 2, 3, 250, 251, 252}), {1, 2, 3, 255, 250, 251, 252, 255}},
        {"rgb 16", plan(1, 1, PngColour::Rgb, 16, {0x1234, 0x5678, 0x9ABC}), {0x12, 0x56, 0x9A, 255}},
        {"rgba 8", plan(1, 1, PngColour::Rgba, 8, {9, 8, 7, 6}), {9, 8, 7, 6}},
        {"rgba 16", plan(1, 1, PngColour::Rgba, 16, {0xFF00, 0x00FF, 0x8080, 0x4000}), {0xFF, 0x00, 0x80, 0x40}},
    };
    for (const Case& c : cases) {
        const auto bytes = write_png(c.plan);
        ASSERT_FALSE(bytes.empty()) << c.what;
        EXPECT_TRUE(kro_formats::png::is_png(bytes));
        const auto got = decode_rgba(bytes, {BUDGET, false});
        ASSERT_TRUE(got) << c.what << ": " << got.error().to_string();
        EXPECT_EQ(std::pair(got->width, got->height), std::pair(c.plan.width, c.plan.height)) << c.what;
        EXPECT_EQ(got->rgba, c.rgba) << c.what;
    }
}

TEST(Png, InterlacedRowsComeBackInOrder) {
    PngPlan ramp = plan(9, 9, PngColour::Grey, 8, {});
    for (std::uint16_t i = 0; i < 81; ++i) ramp.samples.push_back(static_cast<std::uint16_t>(i * 3));
    ramp.interlaced = true;
    for (const bool srgb : {false, true}) {
        const auto got = decode_rgba(write_png(ramp), {BUDGET, srgb});
        ASSERT_TRUE(got) << got.error().to_string();
        ASSERT_EQ(got->rgba.size(), 81u * 4);
        for (std::size_t i = 0; i < 81; ++i) ASSERT_EQ(got->rgba[i * 4], i * 3) << i << " srgb " << srgb;
    }
}

// The sRGB reading leaves 8-bit samples without a gamma as they are, and
// takes 16-bit ones as linear light.
TEST(Png, SrgbReadingConvertsLinearSixteenBitSamples) {
    const auto plain = decode_rgba(write_png(plan(1, 1, PngColour::Rgba, 8, {9, 8, 7, 6})), {BUDGET, true});
    ASSERT_TRUE(plain) << plain.error().to_string();
    EXPECT_EQ(plain->rgba, (std::vector<std::uint8_t>{9, 8, 7, 6}));
    const auto half = write_png(plan(1, 1, PngColour::Grey, 16, {0x8000}));
    const auto linear = decode_rgba(half, {BUDGET, true});
    ASSERT_TRUE(linear) << linear.error().to_string();
    EXPECT_NEAR(linear->rgba[0], 186, 2);  // half the light, gamma-encoded
    EXPECT_EQ(linear->rgba[3], 255);
    EXPECT_EQ(decode_rgba(half, {BUDGET, false})->rgba[0], 0x80);
}

TEST(Png, RefusalsSayWhy) {
    const auto good = kro_testkit::write_png_rgba(8, 8, std::vector<std::uint8_t>(8 * 8 * 4, 90));
    ASSERT_FALSE(good.empty());
    std::vector<std::uint8_t> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2));
    // 60000 × 60000 at one bit a pixel over a few bytes: more than deflate
    // could have packed into them. With padding enough for that, it is
    // refused for the budget alone, before libpng reads a byte.
    const PngPlan one_bit = plan(1, 1, PngColour::Grey, 1, {0});
    const auto huge = claiming(write_png(one_bit), 60000, 60000);
    auto padded = huge;
    padded.resize(huge.size() + 450'000, 0);
    const auto jpeg = kro_testkit::write_jpeg(4, 4, kro_testkit::JpegColour::Rgb, {1, 2, 3});
    // (2^31 + 1) × (2^32 - 1) at two bytes a pixel: its image data wraps a
    // 64-bit product to about 8.6e9 bytes, which 9 MB of file could hold.
    auto wrapping = claiming(write_png(plan(1, 1, PngColour::GreyAlpha, 8, {0, 0})), 0x80000001u, 0xFFFFFFFFu);
    wrapping.resize(wrapping.size() + (9u << 20), 0);

    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::uint64_t budget;
        Fault fault;
        std::string message;  // empty: any non-empty line
    } cases[] = {
        {"past the budget", good, 63, Fault::TooLarge, "a PNG of 8 × 8 pixels, more than 63"},
        {"a huge header over a few bytes", huge, BUDGET, Fault::Inflate, "image data too large for the file"},
        {"a huge header, padded", padded, BUDGET, Fault::TooLarge, "a PNG of 60000 × 60000 pixels, more than 1048576"},
        {"cut short", cut, BUDGET, Fault::Codec, ""},
        {"text", {'n', 'o', 't', ' ', 'a', ' ', 'P', 'N', 'G', '!'}, BUDGET, Fault::NotPng, "not a PNG"},
        {"a JPEG", jpeg, BUDGET, Fault::NotPng, "not a PNG"},
        {"nothing", {}, BUDGET, Fault::NotPng, "not a PNG"},
        {"no width or height", kro_testkit::write_png_claiming(0, 0), BUDGET, Fault::NoPixels,
         "a PNG of 0 × 0 pixels has no pixels"},
        {"no width", kro_testkit::write_png_claiming(0, 5), BUDGET, Fault::NoPixels, "a PNG of 0 × 5 pixels has no pixels"},
        {"no height", kro_testkit::write_png_claiming(7, 0), BUDGET, Fault::NoPixels, "a PNG of 7 × 0 pixels has no pixels"},
        {"no width, past any budget", kro_testkit::write_png_claiming(0, 0xFFFFFFFFu), ~std::uint64_t{0},
         Fault::NoPixels, "a PNG of 0 × 4294967295 pixels has no pixels"},
        {"a size whose bytes wrap", wrapping, ~std::uint64_t{0}, Fault::Inflate, "image data too large for the file"},
    };
    // libpng prints nothing of its own: the error is the one line.
    testing::internal::CaptureStderr();
    for (const Case& c : cases) {
        for (const bool srgb : {false, true}) {
            const auto got = decode_rgba(c.bytes, {c.budget, srgb});
            ASSERT_FALSE(got) << c.what;
            EXPECT_EQ(got.error().fault, c.fault) << c.what << " srgb " << srgb;
            const std::string line = got.error().to_string();
            if (c.message.empty()) EXPECT_FALSE(line.empty()) << c.what;
            else EXPECT_EQ(line, c.message) << c.what;
            EXPECT_EQ(line.find('\n'), std::string::npos) << line;
        }
    }
    EXPECT_EQ(decode_rgba(cut, {BUDGET, false}).error().to_string(), "the PNG data ends early");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
