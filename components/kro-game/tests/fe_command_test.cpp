// The fe command over small front ends of its own: the catalogue's wipes
// reach the layer's sprites, and the load sets' first folders count as
// loaded.

#include "kro_game/commands/fe_commands.hpp"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "kro_assets/remaster.hpp"
#include "kro_formats/name_hash.hpp"
#include "kro_frontend/session.hpp"
#include "kro_testkit/device_guard.hpp"
#include "kro_testkit/frontend_writer.hpp"
#include "kro_testkit/fsh_writer.hpp"
#include "kro_testkit/pe_writer.hpp"
#include "kro_testkit/picture_check.hpp"
#include "program.hpp"

namespace {

using namespace kro_game_test;
using kro_formats::name_hash;

std::string missing_gpu() {
    dlopen("libvulkan_lvp.so", RTLD_NOW | RTLD_NODELETE);
    auto gpu = kro_render::Gpu::headless();
    return gpu ? std::string() : gpu.error().to_string();
}

// The layer's root starts a wipe of resource 90 on its layer (ten seconds
// long) and masks its two sprites with it. Both sprites show the 192 x 128
// picture of resource 91: one at x 32, one at x 288, from y 192.
std::string wipe_layer_source() {
    const std::string start =
        "addrf 0\nindiri4\nargi\ncnsti4 0x4000\nargi\ncnsti4 1\nargi\ncnstp4 @LayerObj_SetFlag\ncallv\n"
        "addrf 0\nindiri4\nargi\ncnsti4 90\nargi\ncnsti4 0\nargi\ncnsti4 10000\nargi\ncnsti4 0\nargi\n"
        "cnstp4 @LayerObj_ActivateWipe\ncallv\n";
    const auto sprite = [](int id, int x) {
        return fmt::format("object SPRT 91 0 0 0 0 0 0 0 0 0 tail {} 0\nproperty POS {} {} 0\nclose 1\n", id,
                           x * 65536, 192 * 65536);
    };
    return fmt::format(
        "header {:#x}\nimport LayerObj_SetFlag\nimport LayerObj_ActivateWipe\n.code\n"
        "func Wipe_Start\nenter 4 16\n{}retv\nend\n.data\n_LayerData:\n"
        "object NULL tail 16 0\nproperty OVNT 1 {:#x}\n{}{}close 0\n"
        "_ResourceData:\nresource 90 FE_Test wipe 5\nresource 91 FE_Test card 0\nresources_end\n"
        "export _LayerData\nexport _ResourceData\n",
        name_hash("wipe_layer"), start, name_hash("Wipe_Start"), sprite(17, 32), sprite(18, 288));
}

std::vector<std::uint8_t> orange_card() {
    constexpr std::uint16_t W = 192, H = 128;
    const std::vector<std::array<std::uint8_t, 4>> px(std::size_t{W} * H, {230, 120, 30, 255});
    kro_testkit::FshArchivePlan plan;
    plan.images = {{"card", {kro_testkit::fsh_image_block(0x7D, W, H, {kro_testkit::fsh_pixels_32bit(px)})}}};
    return kro_testkit::write_fsh(plan);
}

// A wipe file of one frame: its four-byte prefix holds the frame count in
// its third byte; the frame's 32 x 32 cells are `left` in columns 0 to 15
// and `right` in the others.
std::vector<std::uint8_t> one_frame_wipe(std::uint8_t left, std::uint8_t right) {
    std::vector<std::uint8_t> out = {0, 0, 1, 0};
    for (int row = 0; row < 32; ++row)
        for (int col = 0; col < 32; ++col) out.push_back(col < 16 ? left : right);
    return out;
}

}  // namespace

// The catalogue's kind-5 resources are the layer's wipes: a frame that is
// clear on one half hides the sprite there and keeps the other; a wipe file
// too short to hold its prefix is no wipe, and both sprites show.
TEST(FeLayerCommand, CatalogueWipesMaskTheLayersSprites) {
    const std::string no_gpu = missing_gpu();
    KRO_REQUIRE_DEVICE(no_gpu.empty(), no_gpu);
    const struct {
        const char* name;
        std::vector<std::uint8_t> wipe;
        bool left, right;  // sprite shown
    } cases[] = {
        {"clear on the right", one_frame_wipe(255, 0), true, false},
        {"clear on the left", one_frame_wipe(0, 255), false, true},
        {"a file of three bytes", {0, 0, 1}, true, true},
    };
    for (const auto& c : cases) {
        TempDir tmp;
        const fs::path data = tmp.path / "data";
        // The language tables of the test kit's front end.
        for (const auto& [path, bytes] : kro_testkit::synthetic_front_end())
            if (path.starts_with("language/")) write_bytes(data / path, bytes);
        write_bytes(data / "frontend/Test/wipe_layer.vso", kro_testkit::assemble_layer(wipe_layer_source()));
        write_bytes(data / "frontend/Test/card.fsh", orange_card());
        write_bytes(data / "frontend/Test/wipe", c.wipe);
        const fs::path out = tmp.path / "wipe.png";
        const Outcome r = run_game({"--data", data.string(), "--no-packs", "fe", "wipe_layer.vso", "--out",
                                    out.string(), "--size", "640x480"},
                                   {{"HOME", tmp.path.string()}, {"KRO_FE_LIST", ""}});
        ASSERT_EQ(r.status, 0) << c.name << "\n" << r.err;
        // Both sprites are in the frame whatever the wipe: the mask is the
        // drawing's.
        EXPECT_NE(r.err.find("\n2 sprites, 0 text runs"), std::string::npos) << c.name << "\n" << r.err;
        const auto picture = kro_assets::remaster::read_png(out);
        ASSERT_TRUE(picture) << picture.error();
        // 640 x 480 shows the 512-unit screen: the sprites cover x 40 to 280
        // and 360 to 600, y 180 to 300.
        using C = kro_testkit::ColourAt;
        const C orange = {"", 0, 0, {215, 105, 15}, {245, 135, 45}};
        const C black = {"", 0, 0, {0, 0, 0}, {8, 8, 8}};
        const auto at = [](C colour, const char* what, std::uint32_t x, std::uint32_t y) {
            colour.what = what;
            colour.x = x;
            colour.y = y;
            return colour;
        };
        const C places[] = {
            at(c.left ? orange : black, "the left sprite", 160, 240),
            at(c.right ? orange : black, "the right sprite", 480, 240),
            at(black, "between the sprites", 320, 240),
            at(black, "above the sprites", 320, 100),
        };
        SCOPED_TRACE(c.name);
        kro_testkit::expect_colours(picture->levels[0], picture->width, picture->height, places);
    }
}

// The layer runs outside its screens: of each kind, the first folder that
// the load sets name counts as loaded, and no load set is applied, so the
// stadium's folders stay the four defaults and every folder still answers
// as loaded to the resource look-ups.
TEST(FeLayerCommand, FirstFolderOfEachKindCountsAsLoaded) {
    TempDir tmp;
    kro_testkit::ExeTablesWriter exe;
    exe.add_load_set(3, "wet", {{"stadium", "Stadium\\HoopWet\\GFX"}, {"stadium", "stadium\\sum_fe\\gfx"}});
    exe.add_load_set(5, "dry", {{"stadium", "stadium\\hoopdry\\gfx"}, {"music", "audio\\music\\fe"}});
    write_bytes(tmp.path / "KRO.exe", exe.build());
    std::filesystem::create_directories(tmp.path / "data");
    auto data = kro_assets::GameData::open(tmp.path / "data");
    ASSERT_TRUE(data);

    const std::vector<fs::path> candidates = {tmp.path / "KRO.exe"};
    const kro_formats::LoadSetTable table = kro_frontend::load_set_table(candidates);
    ASSERT_EQ(table.sets.size(), 2u);
    const auto folders = kro_frontend::folders_by_kind(table);
    ASSERT_EQ(folders.at("stadium").size(), 3u);

    kro_frontend::Disc disc(*data, kro_frontend::Catalogue{}, std::nullopt);
    kro_game::add_first_folders(disc, folders);
    // The hoops are the first stadium folder's, though a later one sorts first.
    EXPECT_EQ(disc.hoop_model_path(), "stadium/hoopwet/gfx/singlehoop.fpm");
    EXPECT_FALSE(disc.load_sets_applied());
    EXPECT_TRUE(disc.fe_stadium_loaded());
    EXPECT_TRUE(disc.is_loaded("audio/music/fe"));
    EXPECT_EQ(disc.stadium_folders(), (std::vector<std::string>{"stadium/common/gfx", "stadium/hoopnorm/gfx",
                                                                 "stadium/sum_fe/game", "stadium/sum_fe/gfx"}));

    // Without load sets no folder is added: the default hoops.
    kro_frontend::Disc bare(*data, kro_frontend::Catalogue{}, std::nullopt);
    kro_game::add_first_folders(bare, {});
    EXPECT_EQ(bare.hoop_model_path(), "stadium/hoopnorm/gfx/singlehoop.fpm");
}
