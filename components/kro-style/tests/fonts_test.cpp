#include "kro_style/fonts.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "kro_style/host.hpp"

namespace kro_style {
namespace {

namespace fs = std::filesystem;
using Faces = std::vector<std::string>;

struct FontRoot {
    fs::path root = fs::temp_directory_path() / fmt::format("kro-style-fonts-{}", ::getpid());
    explicit FontRoot(std::initializer_list<const char*> files) {
        fs::create_directories(root / "remastered" / "fonts");
        for (const char* f : files) std::ofstream(root / "remastered" / "fonts" / f) << "not really a font";
    }
    ~FontRoot() { fs::remove_all(root); }
};

TEST(InterfaceFonts, FamiliesFollowTheFacesThatLoaded) {
    {
        FontRoot r({"Cinzel-Bold.ttf", "Cinzel-Regular.ttf", "Cardo-Regular.ttf"});
        const FontDefinitions d = interface_fonts(r.root);
        EXPECT_EQ(d.families.at(PROPORTIONAL), (Faces{"cardo", DEFAULT_FACE}));
        EXPECT_EQ(d.families.at(HEADING), (Faces{"cinzel-bold", "cardo", DEFAULT_FACE}));
        EXPECT_EQ(d.families.at(TITLE), (Faces{"cinzel", "cardo", DEFAULT_FACE}));
        EXPECT_EQ(d.families.at(MONOSPACE), (Faces{DEFAULT_FACE}));
        EXPECT_EQ(d.font_data.size(), 3u);
    }
    {
        FontRoot r({"Cinzel-Bold.ttf"});
        const FontDefinitions d = interface_fonts(r.root);
        EXPECT_EQ(d.families.at(PROPORTIONAL), (Faces{DEFAULT_FACE}));
        EXPECT_EQ(d.families.at(HEADING), (Faces{"cinzel-bold", DEFAULT_FACE}));
        EXPECT_EQ(d.families.at(TITLE), (Faces{DEFAULT_FACE}));
    }
    {
        // The symbol face fills in behind every family, the fixed-width one too.
        FontRoot r({"Cinzel-Bold.ttf", "Cardo-Regular.ttf", "DejaVuSans.ttf"});
        const FontDefinitions d = interface_fonts(r.root);
        EXPECT_EQ(d.families.at(PROPORTIONAL), (Faces{"cardo", DEFAULT_FACE, "symbols"}));
        EXPECT_EQ(d.families.at(HEADING), (Faces{"cinzel-bold", "cardo", DEFAULT_FACE, "symbols"}));
        EXPECT_EQ(d.families.at(TITLE), (Faces{"cardo", DEFAULT_FACE, "symbols"}));
        EXPECT_EQ(d.families.at(MONOSPACE), (Faces{DEFAULT_FACE, "symbols"}));
    }
    FontDefinitions d = FontDefinitions::defaults();
    EXPECT_EQ(load_font(d, "/nonexistent", "cardo", "Cardo-Regular.ttf"), std::nullopt);
    EXPECT_TRUE(d.font_data.empty());
}

TEST(InstallFonts, BakesTheFacesAndThemeIntoTheContext) {
    HeadlessGui gui(640, 480);
    const Look look = install_fonts(*gui.context(), KRO_STYLE_ROOT, true);
    EXPECT_TRUE(look.theme.compact);
    // The Cinzel faces are optional in the build's root; without them the
    // heading family starts with the proportional face.
    const bool cinzel = std::filesystem::exists(std::filesystem::path(KRO_STYLE_ROOT) / "remastered/fonts/Cinzel-Bold.ttf");
    EXPECT_EQ(look.fonts.definitions().families.at(HEADING).front(), cinzel ? "cinzel-bold" : "cardo");
    // Every family at every baked size has the glyphs the pages draw beyond
    // Latin: the rating star, the middle dot, the dash, the bullet, the ellipsis.
    for (const char* family : {PROPORTIONAL, HEADING, TITLE, MONOSPACE})
        for (float size : {12.5f, 17.0f, 30.0f})
            for (ImWchar c : {0x2605, 0x00B7, 0x2013, 0x2022, 0x2026, 0x00D7}) {
                const FontBook::Face face = look.fonts.face(family, size);
                ASSERT_NE(face.font, nullptr);
                EXPECT_NE(face.font->FindGlyphNoFallback(c), nullptr) << family << " " << size << " U+" << std::hex << c;
            }
    const FontBook::Face heading = look.fonts.face(HEADING, 23);
    ASSERT_NE(heading.font, nullptr);
    EXPECT_EQ(heading.font->FontSize, 23.0f);
    // A size between baked ones draws the next larger face scaled.
    const FontBook::Face between = look.fonts.face(HEADING, 24);
    EXPECT_EQ(between.font->FontSize, 26.0f);
    EXPECT_EQ(between.size, 24.0f);
    EXPECT_EQ(ImGui::GetStyle().FramePadding.x, 10.0f);
    // Text in a face drawn at a size of its own, restored after.
    gui.new_frame();
    ImGui::Begin("w");
    const float before = ImGui::GetFontSize();
    {
        FontScope scope(look.fonts, HEADING, 24);
        EXPECT_EQ(ImGui::GetFontSize(), 24.0f);
        {
            FontScope inner(look.fonts, PROPORTIONAL, 12.5f);
            EXPECT_EQ(ImGui::GetFontSize(), 12.5f);
        }
        EXPECT_EQ(ImGui::GetFontSize(), 24.0f);
    }
    EXPECT_EQ(ImGui::GetFontSize(), before);
    ImGui::End();
    gui.end_frame();
}

}  // namespace
}  // namespace kro_style
