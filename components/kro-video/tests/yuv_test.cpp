/*
 * Checks the conversion of planar YUV pictures to four-byte pixels in the order blue, green, red,
 * opaque alpha, at full size and reduced by powers of two. The first test pins bt709_bgr to fixed
 * colours, and later tests use that function to compute what whole pictures should contain, so a
 * failure there can make the others misleading. Planes holds the samples in memory and describes
 * them to the converter through view. The last test requires the output to stay identical whatever
 * the thread count.
 */
#include "kro_video/yuv.hpp"

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

namespace {

using kro_video::YuvPicture;

// A picture of uniform planes, or of planes filled by functions.
struct Planes {
    std::vector<std::uint8_t> y, u, v;
    std::size_t width, height;
    // Chroma sides round up, so a 1281x2 picture has 641x1 chroma samples. The sizes come from the
    // parameters because width and height are declared last and aren't yet initialised when the
    // vectors are built.
    Planes(std::size_t w, std::size_t h, std::uint8_t ly, std::uint8_t lu, std::uint8_t lv)
        : y(w * h, ly), u(((w + 1) / 2) * ((h + 1) / 2), lu), v(((w + 1) / 2) * ((h + 1) / 2), lv), width(w), height(h) {}
    // Rows carry no padding, so the luma row length equals the picture width.
    YuvPicture view() const { return {y, u, v, width, (width + 1) / 2, width, height}; }
};

TEST(Yuv, Bt709Colours) {
    struct Case {
        int y, u, v;
        std::array<std::uint8_t, 3> bgr;
    };
    // Limited range maps luma 16 to 0 and 235 to 255, so 128 becomes (128 - 16) * 255 / 219, about
    // 130. Luma 0 and 255 lie outside that range and must clamp instead of wrapping.
    const Case cases[] = {
        {16, 128, 128, {0, 0, 0}},     {235, 128, 128, {255, 255, 255}}, {128, 128, 128, {130, 130, 130}},
        {0, 128, 128, {0, 0, 0}},      {255, 128, 128, {255, 255, 255}}, {63, 102, 240, {0, 1, 255}},
        {173, 42, 26, {1, 255, 0}},    {32, 240, 118, {255, 0, 1}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kro_video::bt709_bgr(c.y, c.u, c.v), c.bgr) << c.y << " " << c.u << " " << c.v;
        // The same colour then goes through the picture path; in a 2x2 picture all four pixels
        // share one chroma sample.
        const Planes p(2, 2, static_cast<std::uint8_t>(c.y), static_cast<std::uint8_t>(c.u),
                       static_cast<std::uint8_t>(c.v));
        const auto out = kro_video::convert_yuv_picture(p.view(), 0);
        ASSERT_EQ(out.size(), 16u);
        for (std::size_t i = 0; i < 16; i += 4) {
            EXPECT_EQ(out[i], c.bgr[0]);
            EXPECT_EQ(out[i + 2], c.bgr[2]);
            EXPECT_EQ(out[i + 3], 255);
        }
    }
}

TEST(Yuv, EachMatrixGivesBackTheColoursItWasMadeWith) {
    struct Case {
        const char* name;
        kro_video::YuvMatrix matrix;
        double kr, kb;
        bool full;
    };
    const Case cases[] = {
        {"BT.709 limited", kro_video::BT709_LIMITED, 0.2126, 0.0722, false},
        {"BT.601 limited", kro_video::BT601_LIMITED, 0.299, 0.114, false},
        {"BT.709 full", kro_video::BT709_FULL, 0.2126, 0.0722, true},
        {"BT.601 full", kro_video::BT601_FULL, 0.299, 0.114, true},
    };
    const int colours[][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}, {0, 0, 0}, {128, 64, 200}};
    for (const Case& c : cases) {
        for (const auto& rgb : colours) {
            const double r = rgb[0] / 255.0, g = rgb[1] / 255.0, b = rgb[2] / 255.0;
            const double y = c.kr * r + (1 - c.kr - c.kb) * g + c.kb * b;
            // These divisors bring u and v into -0.5 to 0.5 whichever matrix is used.
            const double u = (b - y) / (2 * (1 - c.kb)), v = (r - y) / (2 * (1 - c.kr));
            const int ly = static_cast<int>(std::lround(c.full ? 255 * y : 16 + 219 * y));
            // The clamp matters at full range: pure blue has u = 0.5, and 128 + 127.5 rounds to
            // 256, one more than a byte holds.
            const int lu = std::clamp(static_cast<int>(std::lround(128 + (c.full ? 255 : 224) * u)), 0, 255);
            const int lv = std::clamp(static_cast<int>(std::lround(128 + (c.full ? 255 : 224) * v)), 0, 255);
            const auto bgr = kro_video::yuv_bgr(c.matrix, ly, lu, lv);
            // The output starts with blue and the input with red, hence 2 - ch. The tolerance of 2
            // absorbs the rounding of Y, U and V to whole numbers.
            for (int ch = 0; ch < 3; ++ch)
                EXPECT_NEAR(bgr[static_cast<std::size_t>(ch)], rgb[2 - ch], 2) << c.name << " channel " << ch;
        }
    }
    // The BT.709 limited matrix is the one used when the file says nothing else.
    EXPECT_EQ(kro_video::yuv_bgr(kro_video::BT709_LIMITED, 63, 102, 240), kro_video::bt709_bgr(63, 102, 240));
}

TEST(Yuv, ReductionsRoundTheBlockMeans) {
    // Shift 1: the 2x2 means 10,11,11,11 -> 11; 10,10,11,11 -> 11; 10,10,10,11 -> 10.
    const std::uint8_t blocks[3][4] = {{10, 11, 11, 11}, {10, 10, 11, 11}, {10, 10, 10, 11}};
    // The sums 43, 42 and 41 plus 2, shifted right by 2, give 11, 11 and 10, so an exact half
    // rounds up. Chroma stays at 128 to let luma alone decide the result.
    const std::uint8_t want[3] = {11, 11, 10};
    for (int b = 0; b < 3; ++b) {
        Planes p(2, 2, 0, 128, 128);
        p.y = {blocks[b][0], blocks[b][1], blocks[b][2], blocks[b][3]};
        const auto out = kro_video::convert_yuv_picture(p.view(), 1);
        ASSERT_EQ(out.size(), 4u);
        EXPECT_EQ(out[0], kro_video::bt709_bgr(want[b], 128, 128)[0]) << b;
    }
    // Sizes: 1920 x 1080 at shifts 1 and 4; a picture narrower than 2^shift is empty.
    const Planes big(1920, 1080, 16, 128, 128);
    EXPECT_EQ(kro_video::convert_yuv_picture(big.view(), 1).size(), 960u * 540 * 4);
    // 1080 / 16 is 67.5, and the incomplete last row of blocks is dropped.
    EXPECT_EQ(kro_video::convert_yuv_picture(big.view(), 4).size(), 120u * 67 * 4);
    EXPECT_TRUE(kro_video::convert_yuv_picture(Planes(15, 64, 16, 128, 128).view(), 4).empty());

    // Shift 2: every block of 16 luma samples and 4 chroma samples averaged.
    Planes ramp(8, 8, 0, 0, 0);
    for (std::size_t i = 0; i < ramp.y.size(); ++i) ramp.y[i] = static_cast<std::uint8_t>(i);
    // Chroma rows are 4 samples long, so the top-left block takes samples 0, 1, 4 and 5: (410 + 2)
    // >> 2 = 103.
    for (std::size_t i = 0; i < ramp.u.size(); ++i) ramp.u[i] = ramp.v[i] = static_cast<std::uint8_t>(100 + i);
    const auto out = kro_video::convert_yuv_picture(ramp.view(), 2);
    ASSERT_EQ(out.size(), 16u);
    // Top-left: luma 0,1,2,3,8,...,27 sums to 216 -> (216 + 8) >> 4 = 14; chroma 100,101,104,105 -> 103.
    EXPECT_EQ((std::array<std::uint8_t, 3>{out[0], out[1], out[2]}), kro_video::bt709_bgr(14, 103, 103));
}

TEST(Yuv, OddWidthBandsAndThreadsGiveTheSameBytes) {
    // The last pixel of an odd width reads chroma column (width - 1) / 2.
    Planes odd(1281, 2, 128, 128, 128);
    // Column 640 is the last of 641 and belongs to pixel 1280 alone. Pixel 1279 reads column 639
    // and must stay grey, so neighbouring chroma isn't blended.
    odd.u[640] = 200;
    const auto out = kro_video::convert_yuv_picture(odd.view(), 0);
    EXPECT_EQ(out[1280 * 4], kro_video::bt709_bgr(128, 200, 128)[0]);
    EXPECT_EQ(out[1279 * 4], kro_video::bt709_bgr(128, 128, 128)[0]);

    // 540 / 4 is 135, but the band takes 136 rows; 7 / 4 rounds up to 2. A single band keeps the
    // full height.
    EXPECT_EQ(kro_video::band_rows(540, 4), 136u);
    EXPECT_EQ(kro_video::band_rows(540, 1), 540u);
    EXPECT_EQ(kro_video::band_rows(7, 4), 2u);

    Planes noise(320, 180, 0, 0, 0);
    // A fixed seed and unsigned wraparound give the same noise on every run. The top byte is taken
    // because the low bits of such a generator repeat quickly.
    std::uint32_t x = 12345;
    for (auto* plane : {&noise.y, &noise.u, &noise.v})
        for (auto& s : *plane) s = static_cast<std::uint8_t>((x = x * 1103515245u + 12345u) >> 24);
    // The single-thread result is the reference. At shift 4 only 11 rows remain, which neither 3
    // nor 4 threads can share evenly.
    for (std::uint32_t shift = 0; shift <= 4; ++shift) {
        const auto one = kro_video::convert_yuv_picture(noise.view(), shift, 1);
        EXPECT_EQ(kro_video::convert_yuv_picture(noise.view(), shift, 3), one) << shift;
        EXPECT_EQ(kro_video::convert_yuv_picture(noise.view(), shift, 4), one) << shift;
        // ASSERT stops at the first wrong alpha instead of reporting up to 57600 pixels.
        for (std::size_t i = 3; i < one.size(); i += 4) ASSERT_EQ(one[i], 255);
    }
}

}  // namespace
