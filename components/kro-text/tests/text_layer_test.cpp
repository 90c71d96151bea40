#include "kro_text/text_layer.hpp"

#include <cstdlib>
#include <fstream>
#include <set>
#include <string_view>

using namespace std::literals;

#include <gtest/gtest.h>

#include "fonts.hpp"
#include "kro_testkit/png_writer.hpp"

namespace kro_text {
namespace {

namespace fs = std::filesystem;
using test::dejavu_list;
using test::must_load;
using test::units;

// Draws the placed pictures over a dark canvas; written as a PNG to look at
// when KRO_TEXT_PNG_DIR names a folder.
void write_picture(const TextLayer& layer, const std::vector<PlacedGlyph>& placed, std::uint32_t w,
                   std::uint32_t h, const std::string& name) {
    const char* dir = std::getenv("KRO_TEXT_PNG_DIR");
    if (!dir) return;
    std::vector<float> canvas(std::size_t{w} * h * 3, 0.15f);
    for (const PlacedGlyph& p : placed) {
        const GlyphImage* image = layer.cached(p.key);
        ASSERT_NE(image, nullptr);
        const int ox = static_cast<int>(p.x), oy = static_cast<int>(p.y);
        for (std::uint32_t y = 0; y < image->height; ++y) {
            for (std::uint32_t x = 0; x < image->width; ++x) {
                const int cx = ox + static_cast<int>(x), cy = oy + static_cast<int>(y);
                if (cx < 0 || cy < 0 || cx >= static_cast<int>(w) || cy >= static_cast<int>(h)) continue;
                const std::uint8_t* s = &image->pixels[(std::size_t{y} * image->width + x) * 4];
                const float a = s[3] / 255.0f;
                float* d = &canvas[(std::size_t(cy) * w + cx) * 3];
                for (int c = 0; c < 3; ++c) d[c] = d[c] * (1 - a) + s[c] / 255.0f * a;
            }
        }
    }
    std::vector<std::uint8_t> rgba(std::size_t{w} * h * 4, 255);
    for (std::size_t i = 0; i < std::size_t{w} * h; ++i) {
        for (int c = 0; c < 3; ++c) rgba[i * 4 + c] = static_cast<std::uint8_t>(canvas[i * 3 + c] * 255.0f + 0.5f);
    }
    const auto png = kro_testkit::write_png_rgba(w, h, rgba);
    std::ofstream(fs::path(dir) / (name + ".png"), std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
}

class TextLayerTest : public ::testing::Test {
protected:
    VectorFont load(std::string_view name, std::uint16_t line_height = 30) {
        return must_load(list_, cache_, name, line_height);
    }
    FontList list_ = dejavu_list();
    FaceCache cache_;
    TextLayer layer_;
};

TEST_F(TextLayerTest, HelloInDejaVuSansGivesTheStoredPlacement) {
    list_.gold_sizes.clear();
    // Line height 28: em 24.05, 33.83 pixels at a height of 720.
    VectorFont font = load("Sans12.ffn", 28);
    const auto placed = layer_.render(font, units(u"Hello"), 100, 200, 1280, 720);
    write_picture(layer_, placed, 1280, 720, "hello");
    struct Golden {
        std::uint16_t glyph;
        std::uint8_t subpixel;
        float x, y;
        std::uint32_t width, height;
    };
    static constexpr Golden GOLDEN[] = {
        {43, 0, 253, 288, 20, 25}, {72, 1, 277, 294, 18, 19}, {79, 3, 298, 287, 5, 26},
        {79, 1, 308, 287, 4, 26},  {82, 2, 316, 294, 18, 19},
    };
    ASSERT_EQ(placed.size(), std::size(GOLDEN));
    for (std::size_t i = 0; i < placed.size(); ++i) {
        const Golden& g = GOLDEN[i];
        const TextKey key{font.face()->id(), 135, g.glyph, g.subpixel, 0, style_hash(font)};
        EXPECT_EQ(placed[i], (PlacedGlyph{key, g.x, g.y, g.width, g.height})) << i;
    }
}

TEST(TextKey, SizeKeyIsQuarterPixels) {
    EXPECT_EQ(size_key(24.0f * 720.0f / 512.0f), 135u);  // em 24 at a height of 720
    EXPECT_EQ(size_key(0.1f), 0u);
    EXPECT_EQ(size_key(-3.0f), 0u);
    EXPECT_EQ(size_key(1e12f), 0xFFFFFFFFu);
}

TEST(TextKey, StableHashIsSipHashOfTheFieldsInOrder) {
    const TextKey key{1, 135, 43, 2, 1, 0x0123456789abcdefULL};
    TextKey same = key;
    EXPECT_EQ(key.stable_hash(), same.stable_hash());
    // Pinned: the host names textures after it, run after run.
    EXPECT_EQ(key.stable_hash(), 0x180087528ce44c9fULL);
    for (TextKey other : {TextKey{2, 135, 43, 2, 1, key.style}, TextKey{1, 136, 43, 2, 1, key.style},
                          TextKey{1, 135, 44, 2, 1, key.style}, TextKey{1, 135, 43, 3, 1, key.style},
                          TextKey{1, 135, 43, 2, 0, key.style}, TextKey{1, 135, 43, 2, 1, 7}}) {
        EXPECT_NE(other.stable_hash(), key.stable_hash());
    }
}

TEST_F(TextLayerTest, StylesHashAlikeExactlyWhenEqual) {
    list_.slant["Sans"] = 10.0f;
    const VectorFont a = load("Sans12.ffn"), b = load("Sans16.ffn");
    EXPECT_EQ(style_hash(a), style_hash(b));
    const std::uint64_t others[] = {style_hash(load("Sans24.ffn")), style_hash(load("Sans12_ds.ffn")),
                                    style_hash(load("Sans12i.ffn")), style_hash(a)};
    EXPECT_EQ(std::set<std::uint64_t>(std::begin(others), std::end(others)).size(), 4u);
    list_.shadow.blur = 0.5f;
    EXPECT_NE(style_hash(load("Sans12_ds.ffn")), others[1]);
}

TEST_F(TextLayerTest, BlanksAndEmptyTextsPlaceNothing) {
    VectorFont font = load("Sans12.ffn");
    for (std::u16string_view text : {u"", u"   ", u"\n\n", u" @ ", u"\x01\x02", u"\xd83d\xde00"}) {
        EXPECT_TRUE(layer_.render(font, units(text), 10, 10, 640, 480).empty());
    }
}

TEST_F(TextLayerTest, LinesUnitsAndMarksFollowTheLayoutRules) {
    VectorFont font = load("Sans12.ffn", 40);
    const auto render = [&](std::u16string_view text) { return layer_.render(font, units(text), 10, 10, 512, 512); };
    const auto xs = [](const std::vector<PlacedGlyph>& p) {
        std::vector<float> out;
        for (const auto& g : p) out.push_back(g.x - static_cast<float>(g.width));
        return out;
    };
    // A trailing line feed changes nothing.
    EXPECT_EQ(render(u"ab"), render(u"ab\n"));
    // The at sign: drawn as the first unit of the text, a blank elsewhere.
    const auto at = render(u"@b");
    ASSERT_EQ(at.size(), 2u);
    EXPECT_EQ(at[0].key.glyph, font.find_glyph('@')->glyph);
    EXPECT_EQ(render(u"a@b"), render(u"a b"));
    EXPECT_EQ(render(u"a\n@b"), render(u"a\n b"));
    // U+0000 ends its line, not the text; other controls are ignored.
    EXPECT_EQ(render(u"ab\0cd\nef"sv), render(u"ab\nef"));
    EXPECT_EQ(render(u"a\x01\x1f" u"b"), render(u"ab"));
    // A surrogate pair draws nothing and adds no width.
    EXPECT_EQ(xs(render(u"a\xd83d\xde00z")), xs(render(u"az")));

    // The second line starts at the origin's x, line_height units lower; an
    // empty line moves it one line further.
    const auto one = render(u"H");
    const auto two = render(u"H\nH");
    const auto gap = render(u"H\n\nH");
    ASSERT_EQ(two.size(), 2u);
    ASSERT_EQ(gap.size(), 2u);
    EXPECT_EQ(two[0], one[0]);
    EXPECT_EQ(two[1].x, one[0].x);
    EXPECT_EQ(two[1].y, one[0].y + 40.0f);
    EXPECT_EQ(gap[1].y, one[0].y + 80.0f);
}

TEST_F(TextLayerTest, LineIsAsWideAsItsAdvancesAndKerning) {
    VectorFont font = load("Sans12.ffn", 40);
    const auto placed = layer_.render(font, units(u"AVAV WAVE"), 0, 0, 1024, 512);
    ASSERT_EQ(placed.size(), 8u);
    // The pen of the last glyph lands where the layout's sum puts it.
    std::int32_t units_before = 0;
    const std::u16string_view text = u"AVAV WAV";
    for (std::size_t i = 0; i < text.size(); ++i) {
        units_before += text[i] == ' ' ? font.advance('s') : font.advance(text[i]);
        if (i > 0 && text[i] != ' ') units_before += font.kerning(text[i], text[i - 1]);
    }
    units_before += font.kerning('E', 'V');
    const GlyphImage* e = layer_.cached(placed.back().key);
    ASSERT_NE(e, nullptr);
    const float pen = placed.back().x - static_cast<float>(e->left) + placed.back().key.subpixel / 4.0f;
    EXPECT_NEAR(pen, static_cast<float>(units_before) * 2.0f, 0.5f);
}

TEST_F(TextLayerTest, QuarterPixelStepsRoundToTheNextPixel) {
    VectorFont font = load("Mono12.ffn");
    const auto at = [&](float x) { return layer_.render(font, units(u"H"), x, 0, 512, 512).at(0); };
    const PlacedGlyph base = at(10.0f);
    const GlyphImage* image = layer_.cached(base.key);
    ASSERT_NE(image, nullptr);
    const PlacedGlyph up = at(10.9f), mid = at(10.6f);
    EXPECT_EQ(up.key.subpixel, 0);
    EXPECT_EQ(up.x - static_cast<float>(image->left), 11.0f);
    EXPECT_EQ(mid.key.subpixel, 2);
    EXPECT_EQ(mid.x - static_cast<float>(layer_.cached(mid.key)->left), 10.0f);
}

TEST_F(TextLayerTest, ShadowsComeFirstAndUnderEveryGlyph) {
    VectorFont font = load("Sans12_ds.ffn");
    const auto placed = layer_.render(font, units(u"ab\ncd"), 10, 10, 640, 480);
    ASSERT_EQ(placed.size(), 8u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(placed[i].key.shadow, 1);
        EXPECT_EQ(placed[i + 4].key.shadow, 0);
        EXPECT_EQ(placed[i].key.glyph, placed[i + 4].key.glyph);
    }
}

TEST_F(TextLayerTest, PicturesAreMadeOncePerKey) {
    VectorFont font = load("Sans12.ffn");
    const auto first = layer_.render(font, units(u"Hello World"), 10, 10, 640, 480);
    const std::size_t made = layer_.cache_size();
    const GlyphImage* h = layer_.cached(first[0].key);
    const auto second = layer_.render(font, units(u"Hello World"), 10, 10, 640, 480);
    EXPECT_EQ(first, second);
    EXPECT_EQ(layer_.cache_size(), made);
    EXPECT_EQ(layer_.cached(first[0].key), h);
    layer_.clear_cache();
    EXPECT_EQ(layer_.cached(first[0].key), nullptr);
    // A blank's empty picture is cached too, so it is not made again.
    EXPECT_TRUE(layer_.render(font, units(u" "), 10, 10, 640, 480).empty());
    EXPECT_EQ(layer_.cache_size(), 1u);
}

TEST_F(TextLayerTest, PicturesOfPlainGoldShadowedAndSlantedText) {
    list_.slant["Serif"] = 12.0f;
    list_.shadow.blur = 0.06f;
    VectorFont plain = load("Sans12.ffn", 80);
    VectorFont gold = load("Sans24_ds.ffn", 80);
    VectorFont slanted = load("Serif30i_ds.ffn", 80);
    std::vector<PlacedGlyph> all;
    for (auto* f : {&plain, &gold, &slanted}) {
        const float y = f == &plain ? 20.0f : f == &gold ? 180.0f : 340.0f;
        auto placed = layer_.render(*f, units(u"Sphinx of black quartz AVoW 123"), 20, y, 640, 360);
        EXPECT_FALSE(placed.empty());
        all.insert(all.end(), placed.begin(), placed.end());
    }
    write_picture(layer_, all, 640, 360, "styles");
}

}  // namespace
}  // namespace kro_text
