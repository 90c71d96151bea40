// The front end's backdrop layer with something to see: the shared backdrop
// of the three screens (it still counts its starts in dFE_Visits) draws a
// banner picture and the title's text in a small bitmap font of its own,
// under object ids, resource ids and a picture name that no other demo
// layer uses (a picture is found by its name: one called "panel" would take
// the options screen's; a frame blends its sprites with the last frame's
// by object id). The banner lies along the top of the screen, above every
// screen's own items (the title's menu from y 200, the options panel from
// y 160).

#include <algorithm>

#include <fmt/format.h>

#include "demodata.hpp"
#include "kro_formats/name_hash.hpp"
#include "kro_testkit/ffn_writer.hpp"
#include "kro_testkit/fsh_writer.hpp"
#include "kro_testkit/frontend_writer.hpp"
#include "kro_testkit/vso_asm.hpp"

namespace kro_demodata {

namespace {

using kro_formats::name_hash;

// The banner's place and size in screen units, and its text's place.
constexpr int BANNER_X = 128, BANNER_Y = 40, BANNER_W = 256, BANNER_H = 64;
constexpr int TEXT_X = 208, TEXT_Y = BANNER_Y + 21;

std::string fixed(float v) { return fmt::format("{:#x}", static_cast<std::uint32_t>(static_cast<std::int32_t>(v * 65536.0f))); }

std::string backdrop_source() {
    const std::uint32_t visits = name_hash("dFE_Visits");
    std::string start = fmt::format("cnsti4 {:#x}\nargi\ncnsti4 2\nargi\ncnsti4 1\nargi\ncnstp4 @DataStore_CreateEntry\ncallv\n",
                                    visits);
    start += fmt::format("addrl 0\ncnsti4 {0:#x}\nargi\ncnstp4 @DataStore_GetU32\ncalli\ncnsti4 1\naddi\nasgni4\n"
                         "cnsti4 {0:#x}\nargi\naddrl 0\nindiri4\nargi\ncnstp4 @DataStore_SetU32\ncallv\n",
                         visits);
    return fmt::format(
        "header {:#x}\nimport DataStore_CreateEntry\nimport DataStore_GetU32\nimport DataStore_SetU32\n.code\n"
        "func Backdrop_Start\nenter 4 16\n{}retv\nend\n.data\n_LayerData:\n"
        "object NULL tail 128 0\nproperty OVNT 1 {:#x}\n"
        "object SPRT 81 0 0 0 0 0 0 0 0 0 tail 129 0\nproperty POS {} {} 0\nclose 1\n"
        "object TEXT 1 82 0 0 tail 130 0\nproperty POS {} {} 0\nproperty COL 4 {} {} {} {}\nclose 1\n"
        "close 0\n_ResourceData:\nresource 81 FE_Common_Misc banner 0\nresource 82 Fonts demo 1\nresources_end\n"
        "export _LayerData\nexport _ResourceData\n",
        name_hash("fe_backdrop"), start, name_hash("Backdrop_Start"), fixed(BANNER_X), fixed(BANNER_Y), fixed(TEXT_X), fixed(TEXT_Y), fixed(128), fixed(128), fixed(128), fixed(128));
}

// A blue banner with a gold frame, lighter towards its top, at its size on
// the screen.
std::vector<std::uint8_t> banner_picture() {
    constexpr std::uint16_t W = BANNER_W, H = BANNER_H;
    std::vector<std::array<std::uint8_t, 4>> px(std::size_t{W} * H);
    for (std::uint16_t y = 0; y < H; ++y)
        for (std::uint16_t x = 0; x < W; ++x) {
            const bool frame = x < 4 || y < 4 || x >= W - 4 || y >= H - 4;
            const auto shade = static_cast<std::uint8_t>(40 + (H - y) * 120 / H);
            px[std::size_t{y} * W + x] = frame ? std::array<std::uint8_t, 4>{230, 180, 50, 255}
                                               : std::array<std::uint8_t, 4>{20, static_cast<std::uint8_t>(shade / 2), shade, 255};
        }
    kro_testkit::FshArchivePlan plan;
    plan.images = {{"bnnr", {kro_testkit::fsh_image_block(0x7D, W, H, {kro_testkit::fsh_pixels_32bit(px)})}}};
    return kro_testkit::write_fsh(plan);
}

// 5 x 7 letters of the screens' titles.
std::vector<std::uint8_t> letter_font() {
    static constexpr std::pair<char, std::array<const char*, 7>> LETTERS[] = {
        {'T', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."}},
        {'O', {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
        {'C', {".####", "#....", "#....", "#....", "#....", "#....", ".####"}},
        {'i', {"..#..", ".....", ".##..", "..#..", "..#..", "..#..", ".###."}},
        {'t', {"..#..", "..#..", "#####", "..#..", "..#..", "..#..", "...##"}},
        {'l', {".##..", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."}},
        {'e', {".....", ".....", ".###.", "#...#", "#####", "#....", ".###."}},
        {'p', {".....", "####.", "#...#", "#...#", "####.", "#....", "#...."}},
        {'o', {".....", ".....", ".###.", "#...#", "#...#", "#...#", ".###."}},
        {'n', {".....", ".....", "####.", "#...#", "#...#", "#...#", "#...#"}},
        {'s', {".....", ".....", ".####", "#....", ".###.", "....#", "####."}},
        {'r', {".....", ".....", "#.##.", "##..#", "#....", "#....", "#...."}},
        {'d', {"....#", "....#", ".####", "#...#", "#...#", "#...#", ".####"}},
    };
    // Each dot is 3 x 3 texels; white on clear, 32-bit.
    constexpr std::uint16_t K = 3, GW = 5 * K, GH = 7 * K, TW = 256, TH = 24;
    kro_testkit::FfnPlan plan;
    plan.height_a = GH;
    plan.height_b = 2;
    std::vector<std::array<std::uint8_t, 4>> px(std::size_t{TW} * TH, {0, 0, 0, 0});
    std::uint16_t x0 = 0;
    for (const auto& [code, rows] : LETTERS) {
        kro_testkit::FfnGlyphPlan g;
        g.code = static_cast<std::uint16_t>(code);
        g.width = GW;
        g.height = GH;
        g.x = x0;
        g.y = 0;
        g.advance = GW + K;
        plan.glyphs.push_back(g);
        for (std::size_t r = 0; r < GH; ++r)
            for (std::size_t c = 0; c < GW; ++c)
                if (rows[r / K][c / K] == '#') px[r * TW + x0 + c] = {255, 255, 255, 255};
        x0 = static_cast<std::uint16_t>(x0 + GW + 2);
    }
    // The font's glyphs are listed by code.
    std::sort(plan.glyphs.begin(), plan.glyphs.end(), [](const auto& a, const auto& b) { return a.code < b.code; });
    plan.texture = {kro_testkit::fsh_image_block(0x7D, TW, TH, {kro_testkit::fsh_pixels_32bit(px)})};
    return kro_testkit::write_ffn(plan);
}

}  // namespace

void write_frontend_backdrop(const fs::path& root) {
    write_file(root, "frontend/Common/fe_backdrop.vso", kro_testkit::assemble_layer(backdrop_source()));
    write_file(root, "frontend/Common/Misc/banner.fsh", banner_picture());
    write_file(root, "frontend/Common/Fonts/Latin/demo.ffn", letter_font());
}

}  // namespace kro_demodata
