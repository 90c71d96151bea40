#include "kro_style/gui_renderer.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "gpu_fixture.hpp"
#include "kro_style/host.hpp"

namespace kro_style {
namespace {

constexpr std::uint32_t W = 800, H = 600;

// Fills the window with 4 x 6 pixel quads, 200 a row, red up to the quad
// whose vertices pass the 16-bit index range, green from there on.
class ManyQuads final : public HostApp {
public:
    ManyQuads(int& vertices, int& commands) : vertices(vertices), commands(commands) {}
    static constexpr int QUADS = 20000;
    static constexpr int FIRST_GREEN = 65536 / 4;
    void update(HostFrame&) override {
        ImDrawList* list = ImGui::GetForegroundDrawList();
        for (int i = 0; i < QUADS; ++i) {
            const float x = static_cast<float>(i % 200) * 4.0f, y = static_cast<float>(i / 200) * 6.0f;
            list->AddRectFilled({x, y}, {x + 4.0f, y + 6.0f},
                                i < FIRST_GREEN ? IM_COL32(255, 0, 0, 255) : IM_COL32(0, 255, 0, 255));
        }
        vertices = list->VtxBuffer.Size;
        commands = list->CmdBuffer.Size;
    }
    int& vertices;
    int& commands;
};

struct Pixel {
    std::uint8_t r, g, b;
};
Pixel at(const std::vector<std::uint8_t>& rgba, std::uint32_t x, std::uint32_t y) {
    const std::size_t i = (std::size_t{y} * W + x) * 4;
    return {rgba[i], rgba[i + 1], rgba[i + 2]};
}

TEST(GuiRenderer, DrawsAListPastSixteenBitIndicesWithVertexOffsets) {
    KRO_REQUIRE_GPU(gpu);
    (void)gpu;
    int vertices = 0, commands = 0;
    auto pixels = render_offscreen(W, H, 1,
                                   [&](HostFrame&) { return std::make_unique<ManyQuads>(vertices, commands); });
    ASSERT_TRUE(pixels) << pixels.error().message;
    ASSERT_EQ(pixels->size(), std::size_t{W} * H * 4);
    EXPECT_GT(vertices, 65536);
    EXPECT_GT(commands, 1);  // split where the offset moves on
    // Each row of quads, in the middle of its band: rows 0..80 are red, 81
    // turns green at the 184th quad, 82..99 are green.
    const struct {
        std::uint32_t x, y;
        bool green;
    } cases[] = {{2, 3, false},   {798, 3, false},  {400, 300, false}, {2, 81 * 6 + 3, false},
                 {183 * 4 + 2, 81 * 6 + 3, false}, {184 * 4 + 2, 81 * 6 + 3, true},
                 {2, 82 * 6 + 3, true}, {798, 99 * 6 + 3, true}};
    for (const auto& c : cases) {
        const Pixel p = at(*pixels, c.x, c.y);
        if (c.green) {
            EXPECT_TRUE(p.g > 200 && p.r < 50) << c.x << "," << c.y << ": " << int(p.r) << " " << int(p.g);
        } else {
            EXPECT_TRUE(p.r > 200 && p.g < 50) << c.x << "," << c.y << ": " << int(p.r) << " " << int(p.g);
        }
    }
}

// Headless frames build their lists as the window's do: past 65,536
// vertices the list goes on in a command with its own vertex offset, so no
// 16-bit index wraps round to the first quads.
TEST(GuiRenderer, HeadlessFramesSplitLongListsWithVertexOffsetsAsTheWindowDoes) {
    HeadlessGui gui(W, H);
    gui.new_frame();
    ImDrawList* list = ImGui::GetForegroundDrawList();
    for (int i = 0; i < ManyQuads::QUADS; ++i) {
        const float x = static_cast<float>(i % 200) * 4.0f, y = static_cast<float>(i / 200) * 6.0f;
        list->AddRectFilled({x, y}, {x + 4.0f, y + 6.0f}, IM_COL32(255, 0, 0, 255));
    }
    const ImDrawData* data = gui.end_frame();
    ASSERT_NE(data, nullptr);
    ASSERT_GE(data->CmdListsCount, 1);
    const ImDrawList* drawn = data->CmdLists[data->CmdListsCount - 1];
    EXPECT_GT(drawn->VtxBuffer.Size, 65536);
    unsigned max_offset = 0;
    for (const ImDrawCmd& cmd : drawn->CmdBuffer) {
        max_offset = std::max(max_offset, cmd.VtxOffset);
        // Every index of the command, past its offset, names a vertex of the list.
        for (unsigned k = 0; k < cmd.ElemCount; ++k)
            ASSERT_LT(cmd.VtxOffset + drawn->IdxBuffer[static_cast<int>(cmd.IdxOffset + k)],
                      static_cast<unsigned>(drawn->VtxBuffer.Size));
    }
    EXPECT_GT(max_offset, 0u);
    // The last quad's corners are the list's last four vertices.
    const ImDrawCmd& last = drawn->CmdBuffer.back();
    ASSERT_GT(last.ElemCount, 0u);
    EXPECT_EQ(last.VtxOffset + drawn->IdxBuffer[static_cast<int>(last.IdxOffset + last.ElemCount - 1)],
              static_cast<unsigned>(drawn->VtxBuffer.Size - 1));
}

}  // namespace
}  // namespace kro_style
