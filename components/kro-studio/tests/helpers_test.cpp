#include "kro_studio/helpers.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "kro_formats/name_hash.hpp"

namespace kro_studio {
namespace {

using Names = std::vector<std::string>;

TEST(SortNames, FoldsAsciiCaseAndKeepsEqualKeysInOrder) {
    struct Case {
        Names in, want;
    };
    const Case cases[] = {
        {{"beta", "Alpha", "alpha", "ALPHA"}, {"Alpha", "alpha", "ALPHA", "beta"}},
        {{"abc", "ab", "a_b", "Zed", "apple"}, {"a_b", "ab", "abc", "apple", "Zed"}},
        // Letters outside A to Z are not folded: bytes decide.
        {{"\xc3\xa9t\xc3\xa9", "\xc3\x89t\xc3\xa9"}, {"\xc3\x89t\xc3\xa9", "\xc3\xa9t\xc3\xa9"}},
    };
    for (const Case& c : cases) {
        Names n = c.in;
        sort_names_ignore_case(n);
        EXPECT_EQ(n, c.want);
    }
}

TEST(ScreenSizes, OnlyAnExactLandscapeSizeIsMarked) {
    EXPECT_EQ(marked_screen_size(1920, 1080), 4u);
    EXPECT_EQ(SCREEN_SIZE_PRESETS[4].label, "1920 x 1080 (16:9)");
    EXPECT_EQ(marked_screen_size(640, 480), 0u);
    EXPECT_EQ(marked_screen_size(1280, 1024), std::nullopt);
    EXPECT_EQ(marked_screen_size(480, 640), std::nullopt);
    EXPECT_EQ(FILL_EDGE_NAMES[3], "Bottom");
}

TEST(NamesByHash, StemsUnderTheirHashesLastFileWins) {
    std::unordered_map<std::uint32_t, std::string> names;
    const Names files = {"Data/FE/menu.vso", "x/MENU.fsh", "a/.hidden", "b/two.dots.fsh"};
    index_names_by_hash(names, files);
    EXPECT_EQ(names.at(kro_formats::name_hash("menu")), "menu");
    EXPECT_EQ(names.at(kro_formats::name_hash("MENU")), "MENU");
    EXPECT_EQ(names.at(kro_formats::name_hash("")), "");
    EXPECT_EQ(names.at(kro_formats::name_hash("two")), "two");
    EXPECT_EQ(names.size(), 4u);
}

TEST(PackBuildWorker, StoresTheErrorOfAFailedBuild) {
    auto slot = std::make_shared<BuildSlot>();
    std::thread worker(pack_build_worker, fs::path("/nonexistent/kro-pack"), fs::temp_directory_path(), slot);
    worker.join();
    const std::lock_guard lock(slot->mutex);
    ASSERT_TRUE(slot->result);
    EXPECT_FALSE(*slot->result);
    EXPECT_FALSE(slot->result->error().empty());
}

TEST(SplitList, TrimsAndDropsEmptyParts) {
    EXPECT_EQ(split_list(" a , b,, c ,", ','), (Names{"a", "b", "c"}));
    EXPECT_EQ(split_list(" , ,", ','), Names{});
    EXPECT_EQ(split_list("", ','), Names{});
    EXPECT_TRUE(is_glb_name("Keeper.GLB"));
    EXPECT_FALSE(is_glb_name(""));
    EXPECT_FALSE(is_glb_name("glb"));
    EXPECT_FALSE(is_glb_name("x.glb.bak"));
}

TEST(Picking, TopmostUnlockedHitWinsEdgesIncluded) {
    // Two overlapping elements 0 and 1; element 1 sits in group 2.
    const std::vector<PickBox> boxes = {{{0}, 0, 0, 100, 100, true}, {{2, 0}, 50, 50, 150, 150, true}};
    const std::vector<DrawnRect> drawn = {{0, 0, 100, 100, 0}, {50, 50, 150, 150, 1}};
    bool group_locked = false;
    const LockedAt locked = [&](std::span<const std::size_t> path) -> std::optional<bool> {
        if (path.size() == 1 && path[0] == 2) return group_locked;
        return false;
    };
    EXPECT_EQ(pick_drawn(75, 75, drawn, boxes, locked), 1u);
    EXPECT_EQ(pick_drawn(150, 150, drawn, boxes, locked), 1u);  // on the edge
    group_locked = true;
    EXPECT_EQ(pick_drawn(75, 75, drawn, boxes, locked), 0u);
    EXPECT_EQ(pick_drawn(140, 140, drawn, boxes, locked), std::nullopt);
    group_locked = false;
    std::vector<PickBox> hidden = boxes;
    hidden[1].shown = false;
    EXPECT_EQ(pick_box(75, 75, hidden, locked), 0u);
    EXPECT_EQ(pick_box(75, 75, boxes, locked), 1u);
    // A path the scene no longer finds counts as unlocked.
    const LockedAt gone = [](std::span<const std::size_t>) -> std::optional<bool> { return std::nullopt; };
    EXPECT_EQ(pick_box(75, 75, boxes, gone), 1u);
}

TEST(MirrorNames, SwapsLeftAndRightInOnePass) {
    struct Case {
        std::string in, want;
    };
    const Case swaps[] = {{"cards.left", "cards.right"}, {"colour.right", "colour.left"}, {"", ""},
                          {"leftright", "rightleft"}, {"Left.right", "Left.left"}};
    for (const Case& c : swaps) EXPECT_EQ(swap_left_right(c.in), c.want);
    const Case textures[] = {
        {"teams/{team.left}/KRO_GUI_GlimletBar", "teams/{team.right}/KRO_GUI_GlimletBar"},
        {"{card.left.0}", "{card.right.0}"},
        {"left/}x{team.left}", "left/}x{team.left}"},  // first close before first open: whole
        {"left_{a.left}_right_{b.right}", "left_{a.right}_right_{b.left}"},
        {"plain_left", "plain_left"},
    };
    for (const Case& c : textures) EXPECT_EQ(mirror_texture_name(c.in), c.want);
}

TEST(HudArchiveNames, StemsAndBarTeams) {
    EXPECT_EQ(fsh_archive_stem("root/HUD/Scores.FSH"), "Scores");
    EXPECT_EQ(fsh_archive_stem("root/HUD/a.b.fsh"), "a.b");
    EXPECT_EQ(fsh_archive_stem("root/HUD/readme.txt"), std::nullopt);
    EXPECT_EQ(fsh_archive_stem("root/HUD/x.fsh.bak"), std::nullopt);
    EXPECT_EQ(bar_team_name("teams/England/kro_gui_glimletbar.fsh"), "England");
    EXPECT_EQ(bar_team_name("TEAMS/Japan/KRO_GUI_GlimletBar.FSH"), "Japan");
    EXPECT_EQ(bar_team_name("teams/England/sub/kro_gui_glimletbar.fsh"), std::nullopt);
}

}  // namespace
}  // namespace kro_studio
