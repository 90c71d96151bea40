/*
 * Checks how premultiplied colours become the straight ones that the toolkit's style takes, and
 * which sizes and fills differ between the two variants of the theme. The last test joins both: it
 * applies a theme to a style and reads the converted colours back.
 */
#include "kro_style/theme.hpp"

#include <gtest/gtest.h>

namespace kro_style {
namespace {

TEST(Colour, PremultipliedColoursBecomeStraightForTheToolkit) {
    struct Case {
        Colour premultiplied;
        std::array<std::uint8_t, 4> straight;
    };
    // Each byte is divided by alpha: 95 x 255 / 115 = 210.7, rounded to 211. An alpha of 0 has no
    // such quotient and gives zeros.
    const Case cases[] = {
        {{95, 75, 33, 115}, {211, 166, 73, 115}},  // the selection fill
        {{29, 23, 18, 179}, {41, 33, 26, 179}},    // the faint fill
        {{180, 141, 63, 217}, {212, 166, 74, 217}},  // the inner frame line: translucent gold
        {GOLD, {212, 166, 74, 255}},
        {TRANSPARENT, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(straight(c.premultiplied), c.straight);
    EXPECT_EQ(to_im(Colour{95, 75, 33, 115}), IM_COL32(211, 166, 73, 115));
    // The way back from the third case above: 212 x 217 / 255 = 180.4 gives 180.
    EXPECT_EQ(premultiply(212, 166, 74, 217), (Colour{180, 141, 63, 217}));
}

TEST(Theme, CompactValuesDifferWhereTheyShould) {
    // The argument selects the compact values, which the studio uses.
    const Theme launcher = theme_values(false), studio = theme_values(true);
    EXPECT_EQ(launcher.check_box.x, 22.0f);
    EXPECT_EQ(launcher.check_box.y, 13.0f);
    EXPECT_EQ(studio.check_box.x, 14.0f);
    EXPECT_EQ(launcher.panel_fill, INK);
    EXPECT_EQ(studio.panel_fill, UMBER);
    EXPECT_EQ(launcher.window_fill, UMBER);
    EXPECT_EQ(studio.window_fill, UMBER);
    EXPECT_EQ(launcher.style(TextRole::Heading).size, 30.0f);
    EXPECT_EQ(studio.style(TextRole::Button).size, 13.5f);
    EXPECT_EQ(studio.style(TextRole::Button).family, HEADING);
    EXPECT_EQ(launcher.slider_width, 280.0f);
    EXPECT_EQ(studio.item_spacing.y, 5.0f);
}

TEST(Theme, AppliedStyleTakesTheValuesAsStraightColours) {
    ImGuiContext* ctx = ImGui::CreateContext();
    ImGuiStyle style;
    apply_theme(theme_values(false), style);
    // The style keeps colours as floats; converted back to bytes they must be exactly the straight
    // ones.
    EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(style.Colors[ImGuiCol_TextSelectedBg]), IM_COL32(211, 166, 73, 115));
    EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(style.Colors[ImGuiCol_Text]), IM_COL32(239, 228, 204, 255));
    EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(style.Colors[ImGuiCol_ChildBg]), IM_COL32(21, 16, 11, 255));
    EXPECT_EQ(style.FramePadding.x, 16.0f);
    EXPECT_EQ(style.FrameRounding, 4.0f);
    ImGui::DestroyContext(ctx);
}

}  // namespace
}  // namespace kro_style
