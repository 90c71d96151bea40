/*
 * Tests the studio's helper functions: sorting and indexing names, picking elements, mirroring
 * names, the rows of drop-down lists, lists drawn from layouts and scenes, and the guard over
 * unreadable files. Plain functions are checked with small tables of inputs and wanted results.
 * Those that draw are run through ChoiceRows, which records the rows in a headless window and
 * clicks one by its label, after which the test looks at the values the rows were given to change.
 */
#include "kro_studio/helpers.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <thread>

#include <fmt/format.h>
#include <imgui.h>

#include "kro_assets/vfs.hpp"
#include "kro_style/host.hpp"

#include "kro_formats/name_hash.hpp"

namespace kro_studio {
namespace {

using Names = std::vector<std::string>;

TEST(SortNames, FoldsAsciiCaseAndKeepsEqualKeysInOrder) {
    struct Case {
        Names in, want;
    };
    // The underscore lies between the capital and the small letters in ASCII, so "a_b" before "ab"
    // holds when folding to small letters and would flip when folding to capitals. In the last
    // case the second bytes decide: 0x89 sorts before 0xa9.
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
    // The result is an index into SCREEN_SIZE_PRESETS, so reordering the presets changes the
    // numbers expected here.
    EXPECT_EQ(marked_screen_size(1920, 1080), 4u);
    EXPECT_EQ(SCREEN_SIZE_PRESETS[4].label, "1920 x 1080 (16:9)");
    EXPECT_EQ(marked_screen_size(640, 480), 0u);
    EXPECT_EQ(marked_screen_size(1280, 1024), std::nullopt);
    // The same two numbers as 640 x 480 above, but turned upright they do not match.
    EXPECT_EQ(marked_screen_size(480, 640), std::nullopt);
    EXPECT_EQ(FILL_EDGE_NAMES[3], "Bottom");
}

TEST(NamesByHash, StemsUnderTheirHashesLastFileWins) {
    std::unordered_map<std::uint32_t, std::string> names;
    // The stem ends at the first dot of the file name: ".hidden" gives an empty name and
    // "two.dots.fsh" gives "two". Four entries at the end mean "menu" and "MENU" have different
    // hashes.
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
    // std::thread copies its arguments, so the worker holds its own share of the slot, and the
    // join makes sure it has finished before the result is read.
    std::thread worker(pack_build_worker, fs::path("/nonexistent/kro-pack"), fs::temp_directory_path(), slot);
    worker.join();
    const std::lock_guard lock(slot->mutex);
    // Two layers: the optional says whether the worker has stored anything, the value inside
    // whether the build succeeded. Looking at the inner one first would read an empty optional.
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
    // The name must end in ".glb" with its dot, in either case; the bare letters are not enough.
    EXPECT_FALSE(is_glb_name("glb"));
    EXPECT_FALSE(is_glb_name("x.glb.bak"));
}

TEST(Picking, TopmostUnlockedHitWinsEdgesIncluded) {
    // Two overlapping elements 0 and 1; element 1 sits in group 2.
    const std::vector<PickBox> boxes = {{{0}, 0, 0, 100, 100, true}, {{2, 0}, 50, 50, 150, 150, true}};
    // The last number of a drawn rectangle is the index of its box, and that index is what picking
    // returns. Later entries lie on top, so (75, 75), inside both, gives 1.
    const std::vector<DrawnRect> drawn = {{0, 0, 100, 100, 0}, {50, 50, 150, 150, 1}};
    bool group_locked = false;
    // Locks are looked up by path. Just the group's own path {2} can answer true here, so element
    // {2, 0} is passed over solely because picking asks about its parents too.
    const LockedAt locked = [&](std::span<const std::size_t> path) -> std::optional<bool> {
        if (path.size() == 1 && path[0] == 2) return group_locked;
        return false;
    };
    EXPECT_EQ(pick_drawn(75, 75, drawn, boxes, locked), 1u);
    EXPECT_EQ(pick_drawn(150, 150, drawn, boxes, locked), 1u);  // on the edge
    group_locked = true;
    EXPECT_EQ(pick_drawn(75, 75, drawn, boxes, locked), 0u);
    // (140, 140) lies outside element 0, so with the group locked there is nothing underneath to
    // fall back on.
    EXPECT_EQ(pick_drawn(140, 140, drawn, boxes, locked), std::nullopt);
    group_locked = false;
    std::vector<PickBox> hidden = boxes;
    // A box that is not shown is skipped, and the pick falls through to the one below.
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
    // One pass matters for "leftright": replacing left and then right in turn would give
    // "leftleft". Matching is by exact case, so "Left" is kept.
    const Case swaps[] = {{"cards.left", "cards.right"}, {"colour.right", "colour.left"}, {"", ""},
                          {"leftright", "rightleft"}, {"Left.right", "Left.left"}};
    for (const Case& c : swaps) EXPECT_EQ(swap_left_right(c.in), c.want);
    // Just the parts inside braces are swapped, so words in folder or file names stay:
    // "left_{a.left}" becomes "left_{a.right}".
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
    // Here just the final extension is removed, unlike the hash index above, which cuts at the
    // first dot.
    EXPECT_EQ(fsh_archive_stem("root/HUD/a.b.fsh"), "a.b");
    EXPECT_EQ(fsh_archive_stem("root/HUD/readme.txt"), std::nullopt);
    EXPECT_EQ(fsh_archive_stem("root/HUD/x.fsh.bak"), std::nullopt);
    EXPECT_EQ(bar_team_name("teams/England/kro_gui_glimletbar.fsh"), "England");
    EXPECT_EQ(bar_team_name("TEAMS/Japan/KRO_GUI_GlimletBar.FSH"), "Japan");
    // Exactly one folder may stand between "teams" and the file; a deeper path names no team.
    EXPECT_EQ(bar_team_name("teams/England/sub/kro_gui_glimletbar.fsh"), std::nullopt);
}

// Draws a drop-down's rows in a headless window, clicking the row of a label.
struct ChoiceRows {
    kro_style::HeadlessGui gui{800, 600};
    kro_style::Context look;
    std::vector<kro_style::Item> items;

    // The context points at this object's own list, so a copied or moved ChoiceRows would still
    // record into the old one.
    ChoiceRows() { look.recorder = &items; }
    void frame(const std::function<void()>& rows) {
        // Cleared per frame, so the rectangles found afterwards belong to the frame just drawn.
        items.clear();
        gui.new_frame();
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({400, 600});
        ImGui::Begin("list");
        rows();
        ImGui::End();
        gui.end_frame();
    }
    std::vector<std::string> marked() {
        std::vector<std::string> out;
        for (const auto& i : items) out.push_back(i.text);
        return out;
    }
    // Clicks the row with this exact text in four frames: one to find it, then one each for
    // pointing, pressing and releasing. rows runs in all four, so its callbacks must bear being
    // called repeatedly.
    void click(const std::string& text, const std::function<void()>& rows) {
        frame(rows);
        const auto it = std::find_if(items.begin(), items.end(), [&](const auto& i) { return i.text == text; });
        // The assertion returns from click alone; the test that called it goes on after the
        // failure.
        ASSERT_NE(it, items.end()) << text;
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = it->rect.centre();
        frame(rows);
        io.MouseDown[0] = true;
        frame(rows);
        io.MouseDown[0] = false;
        frame(rows);
        // Moves the pointer off the window so the next list drawn does not start out hovered.
        io.MousePos = {-1, -1};
    }
};

TEST(ChoiceLists, RowsSetTheirValue) {
    ChoiceRows ui;
    kro_hud::Edge edge = kro_hud::Edge::Right;
    const auto edges = [&] { fill_edge_choices(ui.look, edge); };
    ui.frame(edges);
    EXPECT_EQ(ui.marked(), (Names{"Left", "Right", "Top", "Bottom"}));
    ui.click("Right", edges);
    EXPECT_EQ(edge, kro_hud::Edge::Right);
    ui.click("Bottom", edges);
    EXPECT_EQ(edge, kro_hud::Edge::Bottom);

    // Any preset row, marked or not, sets its size and the fitted view.
    std::uint32_t w = 1280, h = 1024;
    bool fit = false;
    std::array<float, 2> pan{30, -4};
    const auto sizes = [&] { screen_size_choices(ui.look, w, h, {fit, pan}); };
    ui.click("1920 x 1080 (16:9)", sizes);
    EXPECT_EQ(std::pair(w, h), std::pair(1920u, 1080u));
    EXPECT_TRUE(fit);
    EXPECT_EQ(pan, (std::array<float, 2>{0, 0}));
    fit = false;
    pan = {5, 5};
    ui.click("1920 x 1080 (16:9)", sizes);
    EXPECT_TRUE(fit);
    EXPECT_EQ(pan, (std::array<float, 2>{0, 0}));

    // Crops: exact names only; the marked one is selected again.
    const Names crops = {"Badge", "badge"};
    std::vector<std::string> selected;
    const auto rows = [&] {
        crop_name_choices(ui.look, crops, "badge", [&](const std::string& n) { selected.push_back(n); });
    };
    ui.click("badge", rows);
    ui.click("Badge", rows);
    EXPECT_EQ(selected, (Names{"badge", "Badge"}));
}

TEST(LayoutLists, CropsToPruneAreShortAndUnused) {
    using kro_frontend::Crop;
    // "tri" is kept for its three points although nothing uses it; "used" and "added" are short
    // but referred to by the layout below. That leaves "stray" and "stray2".
    kro_frontend::Crops crops = {{"tri", Crop{"a.fsh", {{0, 0}, {1, 0}, {0, 1}}}},
                                 {"used", Crop{"a.fsh", {{0, 0}, {1, 0}}}},
                                 {"added", Crop{"a.fsh", {}}},
                                 {"stray", Crop{"a.fsh", {{0, 0}}}},
                                 {"stray2", Crop{"a.fsh", {}}}};
    LayoutEdits edits;
    kro_frontend::LayerLayout menu;
    menu.objects.push_back({.id = 4, .image = "crop:used"});
    menu.adds.push_back({.name = "logo", .image = "crop:added"});
    // The longer name is no use of "stray2": a reference counts when the whole name matches.
    menu.adds.push_back({.name = "other", .image = "crop:stray2x"});
    edits[7] = menu;
    EXPECT_EQ(crops_to_prune(crops, edits), (Names{"stray", "stray2"}));
}

TEST(LayoutLists, AddedPicturesThatCanBeShown) {
    std::random_device rd;
    // The random number keeps runs that overlap from sharing, and at the end deleting, the same
    // folder.
    const fs::path root = fs::temp_directory_path() / fmt::format("kro-studio-adds-{}", rd());
    fs::create_directories(root / "data");
    fs::create_directories(root / "images");
    // The file holds no real picture; that it exists is enough for it to be listed.
    std::ofstream(root / "images" / "there.PNG") << "x";
    auto data = kro_assets::GameData::open(root / "data");
    ASSERT_TRUE(data);
    kro_frontend::Disc disc(*data, {}, std::nullopt);
    const kro_frontend::Crops crops = {{"badge", kro_frontend::Crop{"a.fsh", {}}}};
    std::vector<kro_frontend::AddLayout> adds = {
        {.name = "a", .image = "crop:badge", .pos = {1, 2}, .size = {3, 4}, .parent = 5, .order = 6, .animate = 7},
        {.name = "b", .image = "crop:gone"},
        {.name = "c", .image = "fe/gfx/icons.fsh"},
        {.name = "d", .image = "there.PNG"},
        {.name = "e", .image = "missing.png"},
    };
    // Two of the five fall out: "b" names an absent crop and "e" an absent file. "c" stays
    // although the data folder is empty, so an .fsh path is not checked here.
    const auto got = layer_add_pictures(adds, crops, root / "images", disc);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].id, kro_formats::name_hash("a"));
    EXPECT_EQ(got[0].image, kro_formats::name_hash("crop:badge"));
    // The size arrives as 16-bit whole numbers, and animate comes back as template_id.
    EXPECT_EQ(std::tuple(got[0].x, got[0].y, got[0].width, got[0].height, got[0].parent, got[0].order, got[0].template_id),
              std::tuple(1.0f, 2.0f, std::uint16_t{3}, std::uint16_t{4}, 5u, 6u, 7u));
    EXPECT_EQ(got[1].id, kro_formats::name_hash("c"));
    EXPECT_EQ(got[2].id, kro_formats::name_hash("d"));
    std::error_code ec;
    // With an error code given, a failed clean-up does not throw and so does not fail the test.
    fs::remove_all(root, ec);
}

TEST(LayoutLists, TrackedNamesFirstThenNamedObjectsOfTheTable) {
    const std::vector<TrackedObject> objects = {{1, "title"}, {2, ""}, {3, "play"}, {4, "quit"}};
    // The ids are in reverse to show that the result follows the order of objects. Object 2 drops
    // out for its empty name and 4 because its id is not listed.
    const std::vector<std::uint32_t> ids = {3, 2, 1};
    EXPECT_EQ(tracked_names(std::string("StartScreen"), objects, ids), (Names{"StartScreen", "title", "play"}));
    EXPECT_EQ(tracked_names(std::nullopt, objects, {}), Names{});
}

TEST(LayoutLists, TeamColourParamsNameTheTeamTexts) {
    kro_hud::Scene scene;
    const auto param = [](std::string name, kro_hud::Hint::Kind kind, std::string team) {
        kro_hud::Param p;
        p.name = std::move(name);
        p.hint = {kind, std::move(team)};
        return p;
    };
    // The hint of a team colour names the parameter holding the team. Its value is read as text: a
    // set flag becomes "1" and a missing one, as for "team.right", an empty string. The plain Team
    // parameter is left out.
    scene.params = {param("colour.left", kro_hud::Hint::Kind::TeamColour, "team.left"),
                    param("team.left", kro_hud::Hint::Kind::Team, ""),
                    param("colour.right", kro_hud::Hint::Kind::TeamColour, "team.right"),
                    param("colour.flag", kro_hud::Hint::Kind::TeamColour, "on")};
    kro_hud::ParamValues values;
    values.set("team.left", kro_hud::Value::text("Vorne"));
    values.set("on", kro_hud::Value::flag(true));
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(team_colour_params(scene, values),
              (Pairs{{"colour.left", "Vorne"}, {"colour.right", ""}, {"colour.flag", "1"}}));
}

TEST(UnreadableFiles, ThePromptReplacesOrKeepsTheFile) {
    for (const std::string choice : {"Replace", "Keep the file"}) {
        SCOPED_TRACE(choice);
        UnreadableFiles files;
        // The path is added with a detour through ".." and asked for without it below, so both
        // spellings must count as the same file.
        files.add("/pack/hud/../hud/match.ron", "1:3: Expected closing `)`");
        EXPECT_TRUE(files.may_write("/pack/hud/other.ron"));
        std::string refusal;
        // A refused call does more than answer: it also fills the reason and opens the question
        // that prompt then draws.
        EXPECT_FALSE(files.may_write("/pack/hud/match.ron", &refusal));
        EXPECT_EQ(refusal, "Not saved over /pack/hud/match.ron, which did not read (1:3: Expected closing `)`): "
                           "Replace the unreadable file?");
        ChoiceRows ui;
        bool replaced = false;
        // prompt stands first so that it is drawn in each frame; with the operands swapped, ||
        // would skip it once replaced is true. The "or" keeps a yes from being overwritten by a
        // later frame.
        const auto prompt = [&] { replaced = files.prompt(ui.look) || replaced; };
        ui.frame(prompt);
        EXPECT_NE(std::find(ui.marked().begin(), ui.marked().end(), std::string(REPLACE_UNREADABLE)),
                  ui.marked().end());
        ui.click(choice, prompt);
        EXPECT_EQ(replaced, choice == "Replace");
        EXPECT_FALSE(files.asking);
        // The next save asks again after Keep, and writes after Replace.
        EXPECT_EQ(files.may_write("/pack/hud/match.ron"), choice == "Replace");
        EXPECT_EQ(files.asking.has_value(), choice != "Replace");
    }
}

}  // namespace
}  // namespace kro_studio
