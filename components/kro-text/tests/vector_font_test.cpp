#include "kro_text/vector_font.hpp"

#include <fstream>

#include <gtest/gtest.h>
#include <unistd.h>

#include "fonts.hpp"

namespace kro_text {
namespace {

namespace fs = std::filesystem;
using test::dejavu_list;
using test::must_load;

TEST(DiscFontName, ParsesFamilySizeItalicAndShadow) {
    struct Case {
        std::string_view file;
        std::optional<DiscFontName> name;
    };
    const Case cases[] = {
        {"TiepoloBlkITCTT24i_ds.ffn", DiscFontName{"TiepoloBlkITCTT", 24, true, true}},
        {"fonts\\gfx/Sans12.ffn", DiscFontName{"Sans", 12, false, false}},
        {"c:\\fe\\Sans30_DS.FFN", DiscFontName{"Sans", 30, false, true}},
        {"Font116.ffn", DiscFontName{"Font1", 16, false, false}},
        {"Fonti16.ffn", DiscFontName{"Fonti", 16, false, false}},
        {"Font16I.ffn", std::nullopt},
        {"Font20.ffn", std::nullopt},
        {"24.ffn", std::nullopt},
        {"_ds.ffn", std::nullopt},
        {"Font24.tar.ffn", DiscFontName{"Font", 24, false, false}},
        {"Font30i", DiscFontName{"Font", 30, true, false}},
    };
    for (const Case& c : cases) EXPECT_EQ(DiscFontName::parse(c.file), c.name) << c.file;
}

TEST(FaceCache, ReadsEachFileOnceAndNumbersFaces) {
    FaceCache cache;
    auto a = cache.get_or_load(test::SANS);
    ASSERT_TRUE(a) << a.error().to_string();
    auto b = cache.get_or_load(test::MONO);
    ASSERT_TRUE(b) << b.error().to_string();
    auto again = cache.get_or_load(test::DEJAVU / "." / "DejaVuSans.ttf");
    ASSERT_TRUE(again);
    EXPECT_EQ((*a)->id(), 0u);
    EXPECT_EQ((*b)->id(), 1u);
    EXPECT_EQ(again->get(), a->get());
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_GT((*a)->metrics().units_per_em, 0);
    EXPECT_GT((*a)->metrics().ascent, 0);
    EXPECT_LT((*a)->metrics().descent, 0);
}

TEST(FaceCache, MissingFilesAndNonFontsAreErrors) {
    const fs::path junk = fs::temp_directory_path() / ("kro_text_junk_" + std::to_string(::getpid()) + ".ttf");
    std::ofstream(junk) << "not a font at all";
    FaceCache cache;
    auto missing = cache.get_or_load("/nonexistent/kro/font.ttf");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().to_string(), "/nonexistent/kro/font.ttf: No such file or directory");
    auto bad = cache.get_or_load(junk);
    fs::remove(junk);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().to_string(), junk.string() + ": not a font file the font rasteriser reads");
    EXPECT_EQ(cache.size(), 0u);
}

TEST(VectorFont, LoadGivesNoneForUnknownNamesAndFamilies) {
    FaceCache cache;
    const FontList list = dejavu_list();
    for (std::string_view name : {"Sans20.ffn", "Unknown24.ffn", "sans24.ffn"}) {
        auto font = VectorFont::load(list, cache, name, 30);
        ASSERT_TRUE(font) << name;
        EXPECT_FALSE(*font) << name;
    }
    EXPECT_EQ(cache.size(), 0u);
}

TEST(VectorFont, LoadTakesStyleFromTheNameAndTheList) {
    FontList list = dejavu_list();
    list.scale["Sans"] = 2.0f;
    list.slant["Sans"] = 12.0f;
    list.gold_sizes = {16};
    FaceCache cache;
    const VectorFont plain = must_load(list, cache, "Mono12.ffn", 30);
    const FaceMetrics& m = plain.face()->metrics();
    const float whole = static_cast<float>(m.ascent + std::abs(m.descent) + m.leading);
    EXPECT_FLOAT_EQ(plain.em(), 30.0f / (whole / static_cast<float>(m.units_per_em)));
    EXPECT_TRUE(std::holds_alternative<White>(plain.fill()));
    EXPECT_FALSE(plain.shadow());
    EXPECT_EQ(plain.slant(), 0.0f);
    EXPECT_EQ(plain.line_height(), 30);
    EXPECT_EQ(plain.target(), (std::pair<std::uint32_t, std::uint32_t>{1280, 720}));

    const VectorFont styled = must_load(list, cache, "Sans16i_ds.ffn", 30);
    EXPECT_TRUE(same_path(styled.face()->path(), test::SANS_BOLD));  // the italic file
    EXPECT_EQ(styled.slant(), 12.0f);                                // and the slant too
    EXPECT_EQ(std::get<Gradient>(styled.fill()), (Gradient{list.gold.top, list.gold.bottom}));
    EXPECT_EQ(styled.shadow(), list.shadow);
    const FaceMetrics& b = styled.face()->metrics();
    EXPECT_FLOAT_EQ(styled.em(),
                    30.0f / (static_cast<float>(b.ascent + std::abs(b.descent) + b.leading) /
                             static_cast<float>(b.units_per_em)) *
                        2.0f);

    // The italic mark without an italic file: the regular file, slanted.
    list.slant["Serif"] = -12.0f;
    const VectorFont serif = must_load(list, cache, "Serif24i.ffn");
    EXPECT_TRUE(same_path(serif.face()->path(), test::SERIF));
    EXPECT_EQ(serif.slant(), -12.0f);
}

TEST(VectorFont, FallbacksSkipTheMainFileAndFailTheFontWhenMissing) {
    FontList list = dejavu_list();
    list.fallback = {test::DEJAVU / "./DejaVuSansMono.ttf", test::SANS};
    FaceCache cache;
    const VectorFont mono = must_load(list, cache, "Mono24.ffn");
    ASSERT_EQ(mono.fallbacks().size(), 1u);
    EXPECT_EQ(mono.fallbacks()[0]->path(), test::SANS);

    list.fallback.push_back("/nonexistent/kro/fallback.ttf");
    auto broken = VectorFont::load(list, cache, "Mono24.ffn", 30);
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().to_string(), "/nonexistent/kro/fallback.ttf: No such file or directory");
}

// A unit that the fallback draws but the main face lacks.
std::uint16_t fallback_only(const VectorFont& font) {
    for (std::uint32_t u = 0x100; u < 0xD800; ++u) {
        const auto g = font.find_glyph(static_cast<std::uint16_t>(u));
        if (g && g->face == 1) return static_cast<std::uint16_t>(u);
    }
    return 0;
}

TEST(VectorFont, MeasuresInScreenUnits) {
    FontList list = dejavu_list();
    list.fallback = {test::SANS};
    FaceCache cache;
    VectorFont font = must_load(list, cache, "Mono24.ffn", 30);
    font.set_target_size(1024, 1024);
    // Every glyph of the monospaced face is 1233 of 2048 units wide.
    const FontFace& mono = *font.face();
    const float px = font.em() * 2.0f;
    EXPECT_FLOAT_EQ(font.pixel_size(), px);
    EXPECT_FLOAT_EQ(font.advance_px('m'), static_cast<float>(mono.advance_units(mono.glyph_index('m'))) *
                                              (1024.0f / 512.0f * font.em()) / 2048.0f);
    EXPECT_EQ(font.advance('m'), round_saturated(font.advance_px('m') / 2.0f));
    // A wide target: the same pixels take fewer units across.
    font.set_target_size(2048, 1024);
    EXPECT_EQ(font.advance('m'), round_saturated(font.advance_px('m') / 4.0f));

    EXPECT_EQ(font.advance(0xD800), 0);
    EXPECT_EQ(font.advance(0xFFFF), 0);
    EXPECT_FALSE(font.find_glyph(0xFFFF));
    const std::uint16_t other = fallback_only(font);
    ASSERT_NE(other, 0);
    EXPECT_GT(font.advance(other), 0);
    EXPECT_EQ(font.kerning(other, 'A'), 0);
    EXPECT_EQ(font.kerning('A', other), 0);
    EXPECT_EQ(font.line_height(), 30);
}

TEST(VectorFont, KerningComesFromShapingPairs) {
    FaceCache cache;
    VectorFont font = must_load(dejavu_list(), cache, "Sans30.ffn", 60);
    font.set_target_size(512, 512);
    // DejaVu Sans kerns "AV" and "Te" tighter; "HH" not at all.
    EXPECT_LT(font.kerning('V', 'A'), 0);
    EXPECT_LT(font.kerning('e', 'T'), 0);
    EXPECT_EQ(font.kerning('H', 'H'), 0);
    EXPECT_EQ(font.kerning('T', 'e'), 0);  // the pair is keyed by its order
    EXPECT_EQ(font.kerning(0xDC00, 0xD800), 0);
}

TEST(VectorFont, TargetSizeOfZeroIsOneAndTheSameSizeKeepsTheCaches) {
    FaceCache cache;
    VectorFont font = must_load(dejavu_list(), cache, "Sans24.ffn");
    font.set_target_size(0, 0);
    EXPECT_EQ(font.target(), (std::pair<std::uint32_t, std::uint32_t>{1, 1}));
    font.set_target_size(512, 512);
    const std::int32_t w = font.advance('W');
    font.set_target_size(512, 512);
    EXPECT_EQ(font.advance('W'), w);
    font.set_target_size(1024, 512);  // the unit doubles across
    EXPECT_EQ(font.advance('W'), round_saturated(font.advance_px('W') / 2.0f));
}

}  // namespace
}  // namespace kro_text
