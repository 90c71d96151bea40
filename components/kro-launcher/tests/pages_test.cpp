/*
 * Drives the launcher's window without a display and checks what it draws. Most tests set up an
 * App over temporary folders, draw frames, press recorded items by their kind and text, and then
 * read the App, the host's requests and the items again. File dialogs, the checks and the import
 * end outside the frame that starts them, so those tests keep drawing frames until the result has
 * reached the App. The plain tests after them call the layout, wording and colour functions
 * directly, and the Lists fixture draws single widgets in a bare ImGui window.
 */
#include "kro_launcher/pages/pages.hpp"

#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <chrono>
#include <deque>
#include <thread>

#include <kro_testkit/pe_writer.hpp>

#include "kro_launcher/window/frame.hpp"
#include "kro_launcher/widgets/progress_view.hpp"
#include "kro_launcher/pages/setup_cards.hpp"
#include "temp_dir.hpp"
#include "kro_launcher/store/pack_facts.hpp"
#include "window_fixture.hpp"

namespace kro_launcher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kro_style::Item;
using testing::TempDir;
using testing::write_file;

// Headless frames of the whole window over an App.
struct Window : ::testing::Test, testing::HeadlessWindow {
    // Answers are queued in script before the button that asks for them is pressed; shown is what
    // the frame draws from and what tells whether a dialog is still open.
    testing::ScriptedDialogs dialogs;
    TempDir root, library, disc;
    App app;

    Window() : HeadlessWindow(860) {
        app = App::make(root.path(), library.path(), std::make_shared<MemoryCredentials>(), root.path() / "none");
    }
    void frame() override { page_frame(app, dialogs.shown); }

    // Writes a small program file with a single load set and returns its path. The launcher can
    // read it but knows no edition for it, so its verdict is amber rather than green. It lies in
    // the disc folder, the same one the game files go to.
    fs::path program() {
        kro_testkit::ExeTablesWriter w;
        w.add_load_set(1, "boot", {{"a", "b"}});
        const auto exe = w.build();
        write_file(disc.path() / "KRO.exe", std::string(exe.begin(), exe.end()));
        return disc.path() / "KRO.exe";
    }
};

TEST_F(Window, FirstStartShowsTheSetUpPageWithoutTabs) {
    // With the start-up update check off, nothing runs.
    app.check_updates_next_frame = false;
    // One frame is enough here: an App with no imported files goes to the set-up page by itself.
    frame();
    EXPECT_EQ(app.page, LauncherPage::SetUp);
    ASSERT_NE(find("label", "Set up"), nullptr);
    for (const char* h : {"1   Your KRO.exe", "2   Your game files", "3   Import"}) EXPECT_NE(find("label", h), nullptr) << h;
    EXPECT_EQ(count("card"), 3U);
    EXPECT_EQ(count("tab") + count("selected tab"), 0U);
    EXPECT_EQ(find("button", "Back"), nullptr);
    for (const char* b : {"close", "max", "min"}) EXPECT_NE(find("window button", b), nullptr) << b;
    const Item* import = find("button", "Import");
    ASSERT_NE(import, nullptr);
    // Neither the program nor the game folder has a verdict yet, so the button is drawn but can't
    // be pressed.
    EXPECT_FALSE(import->enabled);
    EXPECT_NE(find("label", "Once both are checked, the game's files are copied into the remaster's library."), nullptr);
    // Nothing runs: the window asks for no further frame.
    EXPECT_FALSE(host.repaint_after);
    EXPECT_EQ(host.drag_area, (kro_style::Rect{{0, 0}, {1360, 84}}));
}

TEST_F(Window, ImportThroughTheDialogsShowsTheTabsAndThePlayPage) {
    testing::write_game(disc.path());
    const fs::path exe = program();
    // Files and folders are separate queues. A path stands for a choice, an empty optional for a
    // cancelled dialog and an unexpected string for a dialog that failed to open.
    dialogs.script->files.push_back(std::optional<fs::path>(exe));
    dialogs.script->folders.push_back(std::optional<fs::path>(disc.path()));
    frame();
    // ImGui hides what follows ## but counts it in the widget's id, which keeps the two Browse
    // buttons apart. The recorded text keeps the suffix, so the test can name the one it means.
    click("button", "Browse...##exe");
    frames_until([&] { return !dialogs.shown.open(); });
    ASSERT_EQ(dialogs.script->filters.size(), 1U);
    EXPECT_EQ(dialogs.script->filters[0][0].name, "KRO.exe");
    EXPECT_EQ(dialogs.script->filters[0][0].extensions, std::vector<std::string>{"exe"});
    EXPECT_EQ(app.exe_text, exe.string());
    ASSERT_TRUE(app.exe_check);
    EXPECT_TRUE(app.exe_check->readable());
    EXPECT_EQ(find("label", exe_verdict_text(*app.exe_check))->colour, AMBER);

    click("button", "Browse...##game");
    frames_until([&] { return !dialogs.shown.open(); });
    EXPECT_EQ(app.game_dir_text, disc.path().string());
    // The chosen folder is checked in a job. The slot is emptied once the verdict has been taken
    // over, so game_check may only be read after this wait.
    frames_until([&] { return !app.game_check_job; });
    ASSERT_TRUE(app.game_check && app.game_check->has_value());
    frame();
    const Item* import = find("button", "Import");
    ASSERT_NE(import, nullptr);
    EXPECT_TRUE(import->enabled);

    click("button", "Import");
    // A small import can end within the frames of the click itself, so both a running job and the
    // Play page are right here. The repaint check below applies only to the first case.
    ASSERT_TRUE(app.import_job || app.page == LauncherPage::Play);
    if (app.import_job) {
        frame();
        EXPECT_EQ(host.repaint_after, POLL_INTERVAL);  // ten frames a second while it runs
    }
    frames_until([&] { return app.page == LauncherPage::Play; });
    EXPECT_EQ(app.play_status, "The game files are imported.");
    frame();
    // The selected tab is recorded under a kind of its own, so five plain tabs mean six in all.
    // With the three window buttons that makes the nine holes counted below.
    EXPECT_EQ(count("tab"), 5U);
    const Item* play = find("selected tab", "Play");
    ASSERT_NE(play, nullptr);
    // Every tab and window button is a hole in the dragging bar from the frame
    // it is drawn in, hovered or not: the first press on one is its own.
    for (const Item& i : items)
        if (i.kind == "tab" || i.kind == "selected tab" || i.kind == "window button")
            EXPECT_NE(std::find(host.drag_holes.begin(), host.drag_holes.end(), i.rect), host.drag_holes.end()) << i.text;
    EXPECT_EQ(host.drag_holes.size(), 9U);
    EXPECT_FALSE(host.repaint_after);

    // Back to the set-up page and "Back" again.
    click("action", "Game files");
    EXPECT_EQ(app.page, LauncherPage::SetUp);
    // Unlike on the first start, there is now an imported game to return to, so the set-up page
    // offers the way back.
    ASSERT_NE(find("button", "Back"), nullptr);
    click("button", "Back");
    EXPECT_EQ(app.page, LauncherPage::Play);
}

TEST_F(Window, TabsChooseTheirPagesAndWindowButtonsSendCommands) {
    testing::write_game(disc.path());
    // Fills in the profile by hand in place of an import; the data folder and the program file
    // must both exist for the tabs to show.
    app.profile.data = disc.path();
    app.profile.exe = program();
    app.page = LauncherPage::Play;
    frame();
    // Set to the other value first, so that the check after the click proves that choosing the tab
    // resets it.
    app.packs.store_tab = true;
    click("tab", "Packs");
    EXPECT_EQ(app.page, LauncherPage::Packs);
    EXPECT_FALSE(app.packs.store_tab);  // read again
    EXPECT_NE(find("label", "Resource packs"), nullptr);
    EXPECT_NE(find("selected tab", "Packs"), nullptr);

    const Item* close = find("window button", "close");
    ASSERT_NE(close, nullptr);
    ImGuiIO& io = ImGui::GetIO();
    // The press is spelled out as hover, button down and button up, each in a frame of its own,
    // because ImGui takes a click from the change between frames.
    io.MousePos = close->rect.centre();
    frame();
    io.MouseDown[0] = true;
    frame();
    io.MouseDown[0] = false;
    frame();
    EXPECT_TRUE(host.close);
    // Moves the pointer outside the window so that the later frames hover nothing.
    io.MousePos = {-1, -1};

    // The program file gone: no tabs, the page stays.
    fs::remove(*app.profile.exe);
    frame();
    EXPECT_EQ(count("tab") + count("selected tab"), 0U);
    EXPECT_EQ(app.page, LauncherPage::Packs);
}

// Every text each page draws has its glyphs in the faces the window bakes
// (the body and heading families), beyond Latin too: the rating star, the
// middle dot, the dash, the bullet.
TEST_F(Window, EveryTextThePagesDrawIsInTheBakedFaces) {
    // Replaces the fixture's fonts with the ones the interface uses, as the glyph lookups below
    // mean nothing against another set. This must come before the first frame.
    look.look.fonts = kro_style::FontBook::install(ImGui::GetIO(), kro_style::interface_fonts(KRO_STYLE_ROOT));
    testing::write_game(disc.path());
    app.profile.data = disc.path();
    app.profile.exe = program();
    app.check_updates_next_frame = false;
    // Seeds the list with characters that the pages may not draw in this state, such as the rating
    // star, so they are checked in any case.
    std::vector<std::string> texts = {rating_text(Rating{4.5, 12}), "\u2605", "\u2022 \u2013 \u00b7 \u2026 \u00d7"};
    for (LauncherPage page : {LauncherPage::Play, LauncherPage::Online, LauncherPage::Packs, LauncherPage::Settings,
                              LauncherPage::Saves, LauncherPage::News, LauncherPage::SetUp}) {
        choose_tab(app, page);
        frame();
        frame();
        for (const Item& i : items) texts.push_back(i.text);
    }
    // Guards against a pass on nothing: if the pages recorded few texts, the loops below would
    // have little to check.
    ASSERT_GT(texts.size(), 100U);
    for (const char* family : {kro_style::PROPORTIONAL, kro_style::HEADING, kro_style::TITLE})
        for (float size : {14.0f, 17.0f, 23.0f}) {
            const ImFont* font = look.look.fonts.face(family, size).font;
            ASSERT_NE(font, nullptr);
            for (const std::string& text : texts) {
                const char* s = text.data();
                const char* end = s + text.size();
                while (s < end) {
                    unsigned int c = 0;
                    // The decoder returns the number of bytes it used. Taking at least one keeps
                    // the loop moving to the end of the text whatever it returns.
                    s += std::max(ImTextCharFromUtf8(&c, s, end), 1);
                    // Control characters such as line breaks have no glyph to look for.
                    if (c < 0x20) continue;
                    // The plain lookup would answer a missing character with the fallback glyph
                    // and hide the gap; this one returns null.
                    EXPECT_NE(font->FindGlyphNoFallback(static_cast<ImWchar>(c)), nullptr)
                        << family << " " << size << " U+" << std::hex << c << " in " << text;
                }
            }
        }
}

TEST_F(Window, DialogFailureAndCancelAskForNoCheck) {
    dialogs.script->files.push_back(std::unexpected(std::string("The file dialog didn't open (zenity: No such file or directory).")));
    // An empty optional is a cancelled dialog: it opened, so it is no failure, but there is no
    // path to take over.
    dialogs.script->folders.push_back(std::optional<fs::path>());
    frame();
    // Typed text must survive both a failed and a cancelled dialog, and neither may start a check
    // of it.
    app.exe_text = "typed";
    click("button", "Browse...##exe");
    frames_until([&] { return !dialogs.shown.open(); });
    frame();
    EXPECT_FALSE(app.exe_check);
    EXPECT_EQ(app.exe_text, "typed");
    EXPECT_NE(find("label", "The file dialog didn't open (zenity: No such file or directory)."), nullptr);
    app.game_dir_text = "also typed";
    click("button", "Browse...##game");
    frames_until([&] { return !dialogs.shown.open(); });
    frame();
    EXPECT_FALSE(app.game_check_job);
    EXPECT_FALSE(app.game_check);
    EXPECT_EQ(app.game_dir_text, "also typed");
    EXPECT_EQ(find("label", "The file dialog didn't open (zenity: No such file or directory)."), nullptr)
        << "a dialog that showed clears the failure";
}

// While the program file's dialog is open both Browse buttons wait; the
// file chosen lands in the program field only.
TEST_F(Window, TheAnswerOfAnOpenDialogLandsInTheRowThatAskedForIt) {
    const fs::path exe = program();
    // This dialog stays open until the test closes it, which makes the time in between long enough
    // to look at.
    auto held = std::make_shared<testing::HeldDialog>();
    dialogs.shown.set_dialog(held);
    app.game_dir_text = "kept";
    frame();
    click("button", "Browse...##exe");
    // Waits until the dialog has really been opened; without this the frames below could run
    // before it.
    ASSERT_TRUE(held->wait_opened(1));
    for (int i = 0; i < 3; ++i) frame();
    for (const char* b : {"Browse...##exe", "Browse...##game"}) {
        ASSERT_NE(find("button", b), nullptr) << b;
        EXPECT_FALSE(find("button", b)->enabled) << b;
    }
    EXPECT_FALSE(app.exe_check);
    held->close(std::optional<fs::path>(exe));
    frames_until([&] { return app.exe_check.has_value(); });
    EXPECT_EQ(app.exe_text, exe.string());
    EXPECT_EQ(app.game_dir_text, "kept");
    EXPECT_FALSE(app.game_check_job);
    frame();
    EXPECT_TRUE(find("button", "Browse...##game")->enabled);
}

TEST(TabPlaces, NarrowWindowShowsOnlyTheTabsThatFit) {
    // Each tab is its text width plus 80, with 8 between tabs, starting at 118. The first
    // therefore runs to 118 + 40 + 80 = 238 and the second starts at 246. All six end at 953, well
    // inside the wide window.
    const float widths[6] = {40, 60, 50, 70, 50, 45};
    auto all = tab_places(widths, 0, 1360);
    ASSERT_EQ(all.size(), 6U);
    EXPECT_EQ(all[0].left, 118);
    EXPECT_EQ(all[0].right, 238);
    EXPECT_EQ(all[1].left, 246);
    // The third ends at 246 + 140 + 8 + 130 = 524: it needs x1 - 162 >= 524.
    EXPECT_EQ(tab_places(widths, 0, 686).size(), 3U);
    EXPECT_EQ(tab_places(widths, 0, 685).size(), 2U);
}

TEST(SetUpCards, ImportNoteAndVerdictColours) {
    GameVerdict v;
    // Sizes are rounded to the nearest million bytes: 1,499,999 reads as 1 MB and 2,600,000 as 3
    // MB. The first half of the edition pair names the target folder.
    v.bytes = 1'499'999;
    v.edition = std::pair{std::string("usa"), std::string("USA disc")};
    EXPECT_EQ(import_note(fs::path("/lib"), v).first,
              "Copies the game's files (1 MB) and the exe into /lib/game/usa. Your copy stays as it is.");
    v.bytes = 2'600'000;
    EXPECT_EQ(import_note(fs::path("/lib"), v).first,
              "Copies the game's files (3 MB) and the exe into /lib/game/usa. Your copy stays as it is.");
    EXPECT_EQ(import_note(std::nullopt, v), (std::pair{std::string("No library folder in this environment."), RED}));
    EXPECT_EQ(import_note(fs::path("/lib"), std::nullopt).first,
              "Once both are checked, the game's files are copied into the remaster's library.");
    // A check that failed gets the same note as one that hasn't run yet.
    EXPECT_EQ(import_note(fs::path("/lib"), std::expected<GameVerdict, std::string>(std::unexpected("gone"))).first,
              "Once both are checked, the game's files are copied into the remaster's library.");

    EXPECT_EQ(game_verdict_colour(v), AMBER);
    EXPECT_FALSE(shows_differences(v));
    v.changed = {"a"};
    EXPECT_TRUE(shows_differences(v));
    v.verified = true;
    EXPECT_EQ(game_verdict_colour(v), GREEN);
    EXPECT_FALSE(shows_differences(v));  // a verified edition never shows them
    // A missing required part outranks a verified edition, so the colour turns from green to red.
    v.missing_required = {"teams"};
    EXPECT_EQ(game_verdict_colour(v), RED);
    EXPECT_FALSE(shows_differences(v));

    EXPECT_EQ(exe_verdict_colour({Verified{"usa"}, {}, {}, 0}), GREEN);
    EXPECT_EQ(exe_verdict_colour({Untested{}, {}, {}, 0}), AMBER);
    EXPECT_EQ(exe_verdict_colour({NotTheExe{"x"}, {}, {}, 0}), RED);
}

TEST(SetUpCards, ImportNeedsBothVerdictsTheLibraryAndNoCheckRunning) {
    App app;
    app.library = "/lib";
    app.exe_check = ExeVerdict{Untested{}, {}, {}, 0};
    app.game_check = GameVerdict{};
    EXPECT_TRUE(import_enabled(app));
    // The old verdicts are still in place here; the running check alone must disable the import,
    // since its result may replace them.
    app.game_check_job = JobSlot<JobResult<GameVerdict>>{std::make_shared<Progress>(),
                                                         std::make_shared<ResultCell<JobResult<GameVerdict>>>()};
    EXPECT_FALSE(import_enabled(app));
    app.game_check_job.reset();
    app.exe_check->outcome = NotTheExe{"no"};
    EXPECT_FALSE(import_enabled(app));
    // Restores a good program verdict, so that the missing library is the only thing left to
    // refuse the import.
    app.exe_check->outcome = Verified{"usa"};
    app.library.reset();
    EXPECT_FALSE(import_enabled(app));
}

struct Lists : ::testing::Test {
    // Declared first because it sets up the ImGui context that the constructor uses for the fonts.
    kro_style::HeadlessGui gui{800, 600};
    kro_style::Context look;
    std::vector<Item> items;
    Lists() {
        look.recorder = &items;
        look.look.fonts = kro_style::FontBook::install(ImGui::GetIO(), kro_style::FontDefinitions::defaults());
        look.look.theme = kro_style::theme_values(false);
    }
    // Draws the lists in one frame and returns the recorded texts in drawing order, headings
    // included.
    std::vector<std::string> labels(const GameVerdict& v) {
        items.clear();
        gui.new_frame();
        ImGui::Begin("lists");
        difference_lists(look, v);
        ImGui::End();
        gui.end_frame();
        std::vector<std::string> out;
        for (const Item& i : items) out.push_back(i.text);
        return out;
    }
};

TEST_F(Lists, ThirtyEntriesAtMostPerList) {
    EXPECT_TRUE(labels(GameVerdict{}).empty());
    GameVerdict v;
    for (int i = 0; i < 31; ++i) v.changed.push_back(fmt::format("c{}", i));
    for (int i = 0; i < 30; ++i) v.extra.push_back(fmt::format("e{}", i));
    const auto shown = labels(v);
    // The first list takes a heading, 30 entries and the line for the one left out; the second
    // takes a heading and exactly 30 entries, with no such line. That is 63 texts, and the empty
    // lists add none.
    ASSERT_EQ(shown.size(), 1U + 30 + 1 + 1 + 30);
    EXPECT_EQ(shown[0], "Changed (31)");
    EXPECT_EQ(shown[30], "c29");
    EXPECT_EQ(shown[31], "and 1 more");
    EXPECT_EQ(shown[32], "Not in the edition (30)");
    EXPECT_EQ(shown.back(), "e29");
}

TEST_F(Lists, InfoTileSquareAndLinesKeepTheirPlaces) {
    // Each line has its own colour, because colour is the only way to tell the lines apart in the
    // vertex buffer.
    const kro_style::Colour first = kro_style::opaque(10, 200, 30), empty = kro_style::opaque(40, 50, 60),
                            third = kro_style::opaque(200, 20, 90);
    // Antialiasing adds fringe vertices around a shape, which would blur the exact edges compared
    // below.
    ImGui::GetStyle().AntiAliasedFill = false;
    ImGui::GetStyle().AntiAliasedLines = false;
    gui.new_frame();
    ImGui::Begin("tile");
    ImDrawList* list = ImGui::GetForegroundDrawList();  // clipped to the display only
    const int from = list->VtxBuffer.Size;
    paint_info_tile(100, 200, kro_style::Art(), {list, &look}, 20, "icon_saves",
                    {InfoLine{"Your save", first, 14}, InfoLine{"", empty, 19}, InfoLine{"Saturday", third, 14}});
    // Bounding boxes of the vertices of each colour.
    auto box = [&](kro_style::Colour c) {
        // Starts inside out, so the first matching vertex sets all four edges.
        kro_style::Rect r{{1e9f, 1e9f}, {-1e9f, -1e9f}};
        bool any = false;
        for (int i = from; i < list->VtxBuffer.Size; ++i) {
            const ImDrawVert& v = list->VtxBuffer[i];
            if (v.col != kro_style::to_im(c)) continue;
            any = true;
            r.min = {std::min(r.min.x, v.pos.x), std::min(r.min.y, v.pos.y)};
            r.max = {std::max(r.max.x, v.pos.x), std::max(r.max.y, v.pos.y)};
        }
        return std::pair{any, r};
    };
    const auto [square_drawn, square] = box(kro_style::Colour{10, 7, 5, 179});
    ASSERT_TRUE(square_drawn);
    // The square is 52 a side and centred on 150, halfway between 100 and 200. The text starts 16
    // to its right, at 92.
    EXPECT_EQ(square, (kro_style::Rect{{24, 124}, {76, 176}}));
    EXPECT_FALSE(box(empty).first);  // an empty line is not drawn
    const auto [first_drawn, a] = box(first);
    const auto [third_drawn, c] = box(third);
    ASSERT_TRUE(first_drawn && third_drawn);
    EXPECT_NEAR(a.min.x, 92.0f, 1.0f);  // the glyphs' own bearing aside
    EXPECT_NEAR(a.min.y, 114.0f, 4.0f);
    // The empty line still took its height: the third line is two lines down.
    const float h14 = kro_style::layout_text(look, "Your save", {kro_style::PROPORTIONAL, 14}, first, 0).size.y;
    const float h19 = kro_style::layout_text(look, "", {kro_style::PROPORTIONAL, 19}, empty, 0).size.y;
    // Only a lower bound, as a glyph's top may lie below the top of its row. The 1 after each
    // height is the space between lines.
    EXPECT_GE(c.min.y, 114.0f + h14 + 1 + h19 + 1);
    ImGui::End();
    gui.end_frame();
}

TEST(ProgressView, CaptionsAndFractions) {
    // A total of zero must read as 0% rather than divide by it. Work beyond the total isn't
    // capped, so 3 of 2 gives 150%, and an empty stage still leaves the two spaces.
    struct Case {
        std::uint64_t done, total;
        std::string stage, caption;
    } cases[] = {
        {5, 0, "reading", "Checking 0%  reading"},
        {1, 3, "", "Checking 33%  "},
        {3, 2, "x", "Checking 150%  x"},
    };
    for (const Case& c : cases) {
        Progress p;
        p.done = c.done;
        p.total = c.total;
        p.set_stage(c.stage);
        EXPECT_EQ(progress_caption("Checking", p), c.caption);
    }
    EXPECT_EQ(save_deleted_text(), "Save deleted (a backup was made first).");
}

}  // namespace
}  // namespace kro_launcher
