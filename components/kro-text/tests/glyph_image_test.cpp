#include "kro_text/glyph_image.hpp"

#include <random>

#include <gtest/gtest.h>

#include "fonts.hpp"

namespace kro_text {
namespace {

using test::dejavu_list;
using test::must_load;

struct Fixture {
    FontList list = dejavu_list();
    FaceCache cache;
    ScaleContext context;

    GlyphImage render(const VectorFont& font, char16_t c, float px, std::uint8_t q = 0, std::uint8_t pass = 0) {
        const auto g = font.find_glyph(c);
        if (!g) return {};
        return render_glyph_image(context, font, font.face_at(g->face), g->glyph, px, q, pass);
    }
};

double column_centroid(const GlyphImage& im) {
    double sum = 0, weight = 0;
    for (std::uint32_t y = 0; y < im.height; ++y) {
        for (std::uint32_t x = 0; x < im.width; ++x) {
            const double a = im.pixels[(y * im.width + x) * 4 + 3];
            sum += a * (static_cast<double>(x) + im.left);
            weight += a;
        }
    }
    return sum / weight;
}

// The centroid of the rows [from, to) of the image.
double band_centroid(const GlyphImage& im, std::uint32_t from, std::uint32_t to) {
    GlyphImage band = im;
    band.pixels.assign(im.pixels.begin() + from * im.width * 4, im.pixels.begin() + to * im.width * 4);
    band.height = to - from;
    return column_centroid(band);
}

TEST(GlyphImage, BlanksAreEmptyInBothPasses) {
    Fixture f;
    const VectorFont font = must_load(f.list, f.cache, "Sans12_ds.ffn");
    EXPECT_EQ(f.render(font, ' ', 32), GlyphImage{});
    EXPECT_EQ(f.render(font, ' ', 32, 0, 1), GlyphImage{});
    EXPECT_EQ(f.render(font, 'H', 0), GlyphImage{});
    // Past the largest pixel size (a pack's absurd scale) nothing is drawn.
    EXPECT_EQ(f.render(font, 'H', MAX_PIXEL_SIZE * 2), GlyphImage{});
    EXPECT_NE(f.render(font, 'H', 64), GlyphImage{});
}

TEST(GlyphImage, WhiteGlyphsCarryCoverageAsAlpha) {
    Fixture f;
    const VectorFont font = must_load(f.list, f.cache, "Sans12.ffn");
    const GlyphImage im = f.render(font, 'H', 40);
    ASSERT_GT(im.width, 10u);
    ASSERT_GT(im.height, 20u);
    EXPECT_EQ(im.pixels.size(), std::size_t{im.width} * im.height * 4);
    EXPECT_GT(im.top, 20);  // cap height above the baseline
    bool opaque = false;
    for (std::size_t i = 0; i < im.pixels.size(); i += 4) {
        EXPECT_EQ(im.pixels[i], 255);
        EXPECT_EQ(im.pixels[i + 1], 255);
        EXPECT_EQ(im.pixels[i + 2], 255);
        opaque |= im.pixels[i + 3] == 255;
    }
    EXPECT_TRUE(opaque);
}

TEST(GlyphImage, GradientRunsFromTopColourToBottomAtTheBaseline) {
    Fixture f;
    f.list.gold = Gold{Colour{1, 0, 0}, Colour{0, 0, 1}};
    const VectorFont font = must_load(f.list, f.cache, "Sans24.ffn");
    const float px = 64;
    const GlyphImage im = f.render(font, 'g', px);  // a descender below the baseline
    const FaceMetrics& m = font.face()->metrics();
    const float band = px * std::max(static_cast<float>(m.cap_height), 0.7f * m.ascent) / m.units_per_em;
    ASSERT_GT(im.top, 0);
    ASSERT_GT(static_cast<std::int32_t>(im.height), im.top + 1);
    for (std::uint32_t j = 0; j < im.height; ++j) {
        const float t = std::clamp(1.0f - (static_cast<float>(im.top) - j - 0.5f) / band, 0.0f, 1.0f);
        const std::uint8_t* row = &im.pixels[j * im.width * 4];
        EXPECT_EQ(row[0], static_cast<std::uint8_t>(std::round((1 - t) * 255))) << j;
        EXPECT_EQ(row[2], static_cast<std::uint8_t>(std::round(t * 255))) << j;
        for (std::uint32_t x = 1; x < im.width; ++x) EXPECT_EQ(row[x * 4], row[0]);
    }
    // Below the baseline every row takes the bottom colour.
    const std::uint8_t* last = &im.pixels[(im.height - 1) * im.width * 4];
    EXPECT_EQ((std::array{last[0], last[1], last[2]}), (std::array<std::uint8_t, 3>{0, 0, 255}));
}

TEST(GlyphImage, UnblurredShadowIsCoverageTimesOpacityOffset) {
    Fixture f;
    f.list.shadow = Shadow{0.1f, 0.05f, 0.5f, 0.0f};
    const VectorFont font = must_load(f.list, f.cache, "Sans12_ds.ffn");
    const GlyphImage glyph = f.render(font, 'A', 40);
    const GlyphImage shadow = f.render(font, 'A', 40, 0, 1);
    EXPECT_EQ(shadow.width, glyph.width);
    EXPECT_EQ(shadow.height, glyph.height);
    EXPECT_EQ(shadow.left, glyph.left + 4);
    EXPECT_EQ(shadow.top, glyph.top - 2);
    for (std::size_t i = 0; i < glyph.pixels.size(); i += 4) {
        EXPECT_EQ(shadow.pixels[i], 0);
        EXPECT_EQ(shadow.pixels[i + 3], static_cast<std::uint8_t>(std::round(glyph.pixels[i + 3] * 0.5f)));
    }
}

TEST(GlyphImage, BlurredShadowGrowsByTwiceTheRadiusOnEachSide) {
    Fixture f;
    f.list.shadow = Shadow{0, 0, 1.0f, 0.1f};  // r = 4 at 40 pixels
    const VectorFont font = must_load(f.list, f.cache, "Sans12_ds.ffn");
    const GlyphImage glyph = f.render(font, 'I', 40);
    const GlyphImage shadow = f.render(font, 'I', 40, 0, 1);
    EXPECT_EQ(shadow.width, glyph.width + 16);
    EXPECT_EQ(shadow.height, glyph.height + 16);
    EXPECT_EQ(shadow.left, glyph.left - 8);
    EXPECT_EQ(shadow.top, glyph.top + 8);
    // Softened: less than full at the edges, something in the margin.
    EXPECT_LT(shadow.pixels[(8 * shadow.width + 8) * 4 + 3], 255);
    EXPECT_GT(shadow.pixels[((shadow.height / 2) * shadow.width + 5) * 4 + 3], 0);
}

TEST(GlyphImage, BoxBlurEqualsTheDirectSums) {
    std::mt19937 rng(7);
    const std::size_t w = 13, h = 9;
    for (std::size_t r : {0u, 1u, 3u, 20u}) {
        std::vector<float> buffer(w * h);
        for (float& v : buffer) v = static_cast<float>(rng() % 256);
        std::vector<float> direct = buffer;
        const auto pass = [&](bool rows) {
            std::vector<float> out(w * h);
            for (std::size_t y = 0; y < h; ++y) {
                for (std::size_t x = 0; x < w; ++x) {
                    double s = 0;
                    for (std::ptrdiff_t d = -static_cast<std::ptrdiff_t>(r); d <= static_cast<std::ptrdiff_t>(r); ++d) {
                        const std::ptrdiff_t xx = rows ? x + d : x, yy = rows ? y : y + d;
                        if (xx >= 0 && yy >= 0 && xx < std::ptrdiff_t(w) && yy < std::ptrdiff_t(h)) s += direct[yy * w + xx];
                    }
                    out[y * w + x] = static_cast<float>(s / (2 * r + 1));
                }
            }
            direct = out;
        };
        for (int i = 0; i < 2; ++i) {
            pass(true);
            pass(false);
        }
        box_blur(buffer, w, h, r);
        for (std::size_t i = 0; i < buffer.size(); ++i) ASSERT_NEAR(buffer[i], direct[i], 1e-3) << r << " " << i;
    }
}

TEST(GlyphImage, SubpixelStepsMoveTheCoverageRight) {
    Fixture f;
    const VectorFont font = must_load(f.list, f.cache, "Sans12.ffn");
    const double c0 = column_centroid(f.render(font, 'l', 40, 0));
    const double c3 = column_centroid(f.render(font, 'l', 40, 3));
    EXPECT_NEAR(c3 - c0, 0.75, 0.15);
}

TEST(GlyphImage, SlantLeansGlyphsItsWay) {
    for (float slant : {12.0f, -12.0f}) {
        Fixture f;
        f.list.slant["Sans"] = slant;
        const VectorFont font = must_load(f.list, f.cache, "Sans12i.ffn");
        const GlyphImage im = f.render(font, 'l', 60);
        const double lean = band_centroid(im, 0, im.height / 3) - band_centroid(im, im.height * 2 / 3, im.height);
        EXPECT_GT(lean * slant, 0) << slant;
        EXPECT_NEAR(std::abs(lean), std::tan(12.0 * 3.14159265 / 180) * (im.height * 2.0 / 3.0), 2.0) << slant;
    }
}

}  // namespace
}  // namespace kro_text
