#include "kro_style/frames.hpp"

#include <gtest/gtest.h>

#include "gui_fixture.hpp"

namespace kro_style {
namespace {

using testing::GuiFixture;
using testing::vertices_since;

bool near(ImVec2 a, ImVec2 b, float eps = 1e-3f) { return std::abs(a.x - b.x) < eps && std::abs(a.y - b.y) < eps; }

// Textures used by the draw commands a painter added, in order.
std::vector<ImTextureID> textures_since(const ImDrawList* list, int from_cmd) {
    std::vector<ImTextureID> out;
    for (int i = from_cmd; i < list->CmdBuffer.Size; ++i)
        if (list->CmdBuffer[i].ElemCount > 0) out.push_back(list->CmdBuffer[i].TextureId);
    return out;
}

struct Frames : GuiFixture {};

TEST_F(Frames, OrnateCardFrameOfASmallCardDrawsOnlyTheHorizontalBands) {
    Art art;
    add_art(art, "corner", 32, 32);
    add_art(art, "gold_line", 16, 4);
    ImDrawList* list = begin();
    const int from = list->VtxBuffer.Size;
    card_frame(painter(list), {{10, 10}, {50, 40}}, 4, art, 26, false);
    const auto v = vertices_since(list, from);
    // Two bands and four corners, four vertices each.
    ASSERT_EQ(v.size(), 24u);
    // s = 15, k = 15/32, the band one corner texel inside the top edge.
    const float k = 15.0f / 32.0f, g = 4 * k, T = 16 * k;
    EXPECT_TRUE(near(v[0].pos, {25, 10 + k}));
    EXPECT_TRUE(near(v[2].pos, {35, 10 + k + g}));
    EXPECT_NEAR(v[1].uv.x, 10 / T, 1e-4f);
    EXPECT_TRUE(near(v[4].pos, {25, 40 - k}));
    // The top-right corner: outer corner, along the top, diagonal, down.
    EXPECT_TRUE(near(v[12].pos, {50, 10}));
    EXPECT_TRUE(near(v[13].pos, {35, 10}));
    EXPECT_TRUE(near(v[14].pos, {35, 25}));
    EXPECT_TRUE(near(v[15].pos, {50, 25}));
    end();
}

TEST_F(Frames, PlainFormKeepsTheCornerImageAtFullSize) {
    Art art;
    add_art(art, "corner", 32, 32);
    const ImTextureID corner = art.get("corner")->id();
    ImDrawList* list = begin();
    int cmd = list->CmdBuffer.Size;
    // simple asks for corner_simple, which is missing: plain form, "corner" images.
    card_frame(painter(list), {{100, 100}, {300, 200}}, 4, art, 40, true);
    auto used = textures_since(list, cmd - 1);
    EXPECT_NE(std::find(used.begin(), used.end(), corner), used.end());
    // The quads are 40 points wide, not held to half the card.
    bool found = false;
    for (const ImDrawVert& v : list->VtxBuffer)
        if (near(v.pos, {140, 100})) found = true;
    EXPECT_TRUE(found);
    // Corner size 0: only the outlines, whatever art there is.
    const int from = list->VtxBuffer.Size;
    cmd = list->CmdBuffer.Size;
    card_frame(painter(list), {{100, 100}, {300, 200}}, 4, art, 0, true);
    used = textures_since(list, cmd - 1);
    EXPECT_EQ(std::count(used.begin(), used.end(), corner), 0);
    EXPECT_GT(list->VtxBuffer.Size, from);
    end();
}

TEST_F(Frames, GoldOutlineShrinksTheCutByTwoMinusRootTwo) {
    Art art;
    add_art(art, "gold_line", 32, 8);
    ImDrawList* list = begin();
    const int from = list->VtxBuffer.Size;
    gold_outline(painter(list), {{0, 0}, {200, 100}}, 16, art, 0.34375f);
    const auto v = vertices_since(list, from);
    ASSERT_EQ(v.size(), 32u);
    const float s = 0.34375f, cut = 16 - 0.58578646f * s;
    EXPECT_NEAR(cut, 15.80f, 0.01f);
    EXPECT_TRUE(near(v[0].pos, {s + cut, s}));
    // The pattern runs on around the corners: each edge starts where the last ended.
    EXPECT_NEAR(v[4].uv.x, v[1].uv.x, 1e-4f);
    // A square outline without the art: two drawn outlines.
    const int plain_from = list->VtxBuffer.Size;
    gold_outline(painter(list), {{0, 0}, {200, 100}}, 0, Art(), 0.34375f);
    EXPECT_GT(list->VtxBuffer.Size, plain_from);
    end();
}

TEST_F(Frames, IconsStretchTheirArtOrDrawTheirOwnLines) {
    Art art;
    add_art(art, "icon_play", 64, 32);
    ImDrawList* list = begin();
    int from = list->VtxBuffer.Size;
    paint_icon(painter(list), art, "icon_play", {{0, 0}, {26, 26}}, PARCHMENT);
    auto v = vertices_since(list, from);
    ASSERT_EQ(v.size(), 4u);
    EXPECT_TRUE(near(v[0].uv, {0, 0}) && near(v[2].uv, {1, 1}));
    EXPECT_TRUE(near(v[2].pos, {26, 26}));
    // No arrow is drawn for icon_up: the diamond of half-size t / 2.
    from = list->VtxBuffer.Size;
    paint_icon(painter(list), Art(), "icon_up", {{0, 0}, {26, 60}}, PARCHMENT);
    v = vertices_since(list, from);
    ASSERT_EQ(v.size(), 4u);
    EXPECT_TRUE(near(v[0].pos, {13, 30 - 6.5f}));
    EXPECT_TRUE(near(v[1].pos, {13 + 6.5f, 30}));
    // The drawn play icon's first line is G = 26 / 14 wide.
    from = list->VtxBuffer.Size;
    paint_icon(painter(list), Art(), "icon_play", {{0, 0}, {26, 26}}, PARCHMENT);
    v = vertices_since(list, from);
    ASSERT_GE(v.size(), 4u);
    EXPECT_NEAR(std::hypot(v[0].pos.x - v[3].pos.x, v[0].pos.y - v[3].pos.y), 26.0f / 14.0f, 1e-3f);
    // A 10-point icon keeps the 1.2 minimum.
    from = list->VtxBuffer.Size;
    paint_icon(painter(list), Art(), "icon_play", {{0, 0}, {10, 10}}, PARCHMENT);
    v = vertices_since(list, from);
    EXPECT_NEAR(std::hypot(v[0].pos.x - v[3].pos.x, v[0].pos.y - v[3].pos.y), 1.2f, 1e-3f);
    // A transparent tint draws nothing.
    from = list->VtxBuffer.Size;
    paint_icon(painter(list), Art(), "icon_play", {{0, 0}, {10, 10}}, TRANSPARENT);
    EXPECT_EQ(list->VtxBuffer.Size, from);
    end();
}

}  // namespace
}  // namespace kro_style
