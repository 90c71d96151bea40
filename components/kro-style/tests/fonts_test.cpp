#include "kro_style/fonts.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "gpu_fixture.hpp"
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
    {
        // The CJK, Korean and emoji faces follow the symbol face in that order.
        FontRoot r({"Cardo-Regular.ttf", "DejaVuSans.ttf", "DroidSansFallbackFull.ttf", "NanumGothic.ttf", "Symbola.ttf"});
        const FontDefinitions d = interface_fonts(r.root);
        EXPECT_EQ(d.families.at(PROPORTIONAL), (Faces{"cardo", DEFAULT_FACE, "symbols", "cjk", "korean", "emoji"}));
        EXPECT_EQ(d.families.at(HEADING), (Faces{"cardo", DEFAULT_FACE, "symbols", "cjk", "korean", "emoji"}));
        EXPECT_EQ(d.families.at(MONOSPACE), (Faces{DEFAULT_FACE, "symbols", "cjk", "korean", "emoji"}));
    }
    {
        // Without the symbol face the others still fill in.
        FontRoot r({"Symbola.ttf"});
        EXPECT_EQ(interface_fonts(r.root).families.at(PROPORTIONAL), (Faces{DEFAULT_FACE, "emoji"}));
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

// U+4E00 onwards: CJK ideographs, every one in the CJK face.
std::string han(int first, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        const unsigned c = 0x4E00u + static_cast<unsigned>(first + i);
        text += static_cast<char>(0xE0 | (c >> 12));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (c & 0x3F));
    }
    return text;
}

bool has(const FontBook& book, const char* family, float size, ImWchar c) {
    return book.face(family, size).font->FindGlyphNoFallback(c) != nullptr;
}

// The build's root with every face the look installs.
void require_all_faces(const FontBook& book) {
    for (const char* face : {"symbols", "cjk", "korean", "emoji"})
        ASSERT_TRUE(book.definitions().font_data.contains(face)) << face << " is missing from " << KRO_STYLE_ROOT;
}

// A headless context with the build's faces installed.
struct InstalledLook {
    HeadlessGui gui{640, 480};
    Look look = install_fonts(*gui.context(), KRO_STYLE_ROOT, true);
    FontBook& book = look.fonts;
    const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;

    void draw(const char* family, float size, const std::string& text) const {
        const FontBook::Face face = book.face(family, size);
        ImGui::GetForegroundDrawList()->AddText(face.font, face.size, {0, 0}, IM_COL32_WHITE, text.c_str());
    }
};

TEST(FontBook, BakesTheCharactersDrawnThatItLacksForTheFaceThatDrewThem) {
    InstalledLook installed;
    auto& [gui, look, book, atlas] = installed;
    require_all_faces(book);
    if (HasFatalFailure()) return;
    struct Case {
        const char* text;
        ImWchar c;
    };
    // A Chinese name, a Japanese kana, a Korean syllable, an emoji and a
    // Greek letter (the body face has it, outside the fixed ranges).
    const Case cases[] = {{"\xe5\x90\x8d\xe5\xad\x97", 0x540D}, {"\xe3\x81\xae", 0x306E},
                          {"\xed\x95\x9c", 0xD55C}, {"\xe2\xad\x90", 0x2B50}, {"\xce\xa9", 0x03A9}};
    for (const Case& c : cases) EXPECT_FALSE(has(book, PROPORTIONAL, 20, c.c)) << c.text;
    EXPECT_FALSE(book.has_missing());
    EXPECT_FALSE(book.bake_missing(8192));

    gui.new_frame();
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize({600, 400});
    ImGui::Begin("names");
    {
        // Text drawn by the toolkit's widgets is seen as well as drawn text.
        FontScope scope(book, PROPORTIONAL, 20);
        ImGui::TextUnformatted(cases[0].text);
    }
    ImGui::End();
    std::string rest;
    for (std::size_t i = 1; i < std::size(cases); ++i) rest += cases[i].text;
    installed.draw(PROPORTIONAL, 20, rest);
    gui.end_frame();

    EXPECT_TRUE(book.has_missing());
    const ImTextureID uploaded = atlas.TexID;
    EXPECT_TRUE(book.bake_missing(8192));
    EXPECT_EQ(atlas.TexID, nullptr);  // the renderer uploads the new atlas
    EXPECT_NE(uploaded, nullptr);
    for (const Case& c : cases) {
        EXPECT_TRUE(has(book, PROPORTIONAL, 20, c.c)) << c.text;
        // Only the face and size that drew it.
        EXPECT_FALSE(has(book, PROPORTIONAL, 14, c.c)) << c.text;
        EXPECT_FALSE(has(book, HEADING, 21, c.c)) << c.text;
    }
    EXPECT_TRUE(has(book, PROPORTIONAL, 20, 0x5B57));
    EXPECT_EQ(book.extra_count(), 6u);

    // Drawn again: nothing new, no rebuild.
    for (int frame = 0; frame < 2; ++frame) {
        gui.new_frame();
        installed.draw(PROPORTIONAL, 20, rest);
        gui.end_frame();
        EXPECT_FALSE(book.has_missing());
        EXPECT_FALSE(book.bake_missing(8192));
    }
    // Invisible text is not drawn, so it asks for nothing.
    gui.new_frame();
    const FontBook::Face face = book.face(PROPORTIONAL, 14);
    ImGui::GetForegroundDrawList()->AddText(face.font, face.size, {0, 0}, IM_COL32(255, 255, 255, 0), cases[0].text);
    gui.end_frame();
    EXPECT_FALSE(book.has_missing());
}

TEST(FontBook, ExtraCharactersStopAtTheCapAndTheTextureLimitWithOneLine) {
    struct Case {
        const char* name;
        const char* family;
        float size;
        int count;  // distinct characters drawn
        bool atlas_limit;  // max side: the atlas as installed
        std::size_t baked;  // of them, the first ones baked
        const char* line;
    };
    const Case cases[] = {
        {"count", PROPORTIONAL, 12.5f, static_cast<int>(MAX_EXTRA_GLYPHS) + 40, false, MAX_EXTRA_GLYPHS,
         "the interface fonts hold 4096 extra characters at most; further characters draw as \"?\"\n"},
        {"texture", TITLE, 48.0f, 4000, true, 0, " texels, past 4096 a side; further characters draw as \"?\"\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstalledLook installed;
        auto& [gui, look, book, atlas] = installed;
        require_all_faces(book);
        if (HasFatalFailure()) return;
        const int width = atlas.TexWidth, height = atlas.TexHeight;
        const std::uint32_t max_side = c.atlas_limit ? static_cast<std::uint32_t>(std::max(width, height)) : 8192;

        ::testing::internal::CaptureStderr();
        gui.new_frame();
        installed.draw(c.family, c.size, han(0, c.count));
        gui.end_frame();
        EXPECT_TRUE(book.bake_missing(max_side));
        // Frames after: the same text and characters never seen ask for no
        // rebuild, and the line is not told again.
        for (int frame = 0; frame < 3; ++frame) {
            gui.new_frame();
            installed.draw(c.family, c.size, han(0, c.count) + han(10000 + frame * 50, 50));
            gui.end_frame();
            EXPECT_FALSE(book.has_missing());
            EXPECT_FALSE(book.bake_missing(max_side));
        }
        const std::string told = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(told.find(c.line), std::string::npos) << told;
        EXPECT_EQ(std::count(told.begin(), told.end(), '\n'), 1) << told;

        std::size_t baked = 0;
        for (int i = 0; i < c.count; ++i) baked += has(book, c.family, c.size, static_cast<ImWchar>(0x4E00 + i));
        EXPECT_EQ(baked, c.baked);
        if (c.baked > 0) {
            // The first ones noted are the ones taken.
            EXPECT_TRUE(has(book, c.family, c.size, static_cast<ImWchar>(0x4E00 + c.baked - 1)));
            EXPECT_FALSE(has(book, c.family, c.size, static_cast<ImWchar>(0x4E00 + c.baked)));
        }
        EXPECT_LE(static_cast<std::uint32_t>(std::max(atlas.TexWidth, atlas.TexHeight)), std::min(max_side, MAX_ATLAS_SIDE));
        if (c.atlas_limit) {
            EXPECT_EQ(atlas.TexWidth, width);
            EXPECT_EQ(atlas.TexHeight, height);
        }
        EXPECT_FALSE(has(book, c.family, c.size, static_cast<ImWchar>(0x4E00 + 10000)));
    }
}

// Draws "?" and then three names in the title face at 48: a Chinese
// character, an emoji and a Korean syllable, white, each in its own box.
constexpr std::uint32_t PW = 340, PH = 80;
constexpr const char* PICTURE_TEXTS[] = {"?", "\xe5\x90\x8d", "\xe2\xad\x90", "\xed\x95\x9c"};
class Names final : public HostApp {
public:
    void update(HostFrame& frame) override {
        const FontBook::Face face = frame.look->look.fonts.face(TITLE, 48);
        for (std::size_t i = 0; i < std::size(PICTURE_TEXTS); ++i)
            ImGui::GetForegroundDrawList()->AddText(face.font, face.size, {10.0f + 80.0f * static_cast<float>(i), 10.0f},
                                                    IM_COL32_WHITE, PICTURE_TEXTS[i]);
    }
};

// The ink (bright pixels) of each box of the picture.
std::vector<std::vector<bool>> ink_boxes(const std::vector<std::uint8_t>& rgba) {
    std::vector<std::vector<bool>> boxes;
    for (std::size_t i = 0; i < std::size(PICTURE_TEXTS); ++i) {
        std::vector<bool> box;
        for (std::uint32_t y = 5; y < 75; ++y)
            for (std::uint32_t x = 5 + 80 * static_cast<std::uint32_t>(i); x < 80 + 80 * static_cast<std::uint32_t>(i); ++x) {
                const std::size_t at = (std::size_t{y} * PW + x) * 4;
                box.push_back(rgba[at] > 160 && rgba[at + 1] > 160 && rgba[at + 2] > 160);
            }
        boxes.push_back(std::move(box));
    }
    return boxes;
}

TEST(FontBook, NamesInCjkAndEmojiDrawTheirGlyphsFromTheSecondFrame) {
    KRO_REQUIRE_GPU(gpu);
    (void)gpu;
    const auto draw = [](int frames) {
        auto pixels = render_offscreen(PW, PH, frames, [](HostFrame& first) {
            first.look->look = install_fonts(*ImGui::GetCurrentContext(), KRO_STYLE_ROOT, true);
            return std::make_unique<Names>();
        });
        EXPECT_TRUE(pixels) << pixels.error().message;
        return pixels ? ink_boxes(*pixels) : std::vector<std::vector<bool>>{};
    };
    const auto count = [](const std::vector<bool>& box) { return std::count(box.begin(), box.end(), true); };
    const auto differing = [](const std::vector<bool>& a, const std::vector<bool>& b) {
        std::size_t n = 0;
        for (std::size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
        return n;
    };
    // The first frame notes what the atlas lacks: every name is "?".
    const auto first = draw(1);
    ASSERT_EQ(first.size(), std::size(PICTURE_TEXTS));
    ASSERT_GT(count(first[0]), 40);
    for (std::size_t i = 1; i < first.size(); ++i) EXPECT_EQ(differing(first[i], first[0]), 0u) << PICTURE_TEXTS[i];
    // The second draws the glyphs: ink where the text is, unlike the "?".
    const auto second = draw(2);
    ASSERT_EQ(second.size(), std::size(PICTURE_TEXTS));
    EXPECT_EQ(differing(second[0], first[0]), 0u);
    for (std::size_t i = 1; i < second.size(); ++i) {
        EXPECT_GT(count(second[i]), 100) << PICTURE_TEXTS[i];
        EXPECT_GT(differing(second[i], second[0]), static_cast<std::size_t>(count(second[0])) / 2) << PICTURE_TEXTS[i];
    }
}

}  // namespace
}  // namespace kro_style
