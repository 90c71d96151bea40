// The Packs page headless: its cards, buttons, dialogs, dropped files, the
// saved orders, the problems card and the Store tab against a loopback store.

#include "kro_launcher/pages/packs_page.hpp"

#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <thread>

#include <kro_packs/archive.hpp>

#include "fake_server.hpp"
#include "kro_launcher/window/frame.hpp"
#include "kro_launcher/pages/loadouts.hpp"
#include "kro_launcher/pages/setup_cards.hpp"
#include "kro_launcher/pages/store_page.hpp"
#include "files/sha256.hpp"
#include "temp_dir.hpp"
#include "window_fixture.hpp"

namespace kro_launcher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kro_packs::Entry;
using kro_packs::Profile;
using kro_style::Item;
using testing::TempDir;
using testing::write_file;

// ---- Saved orders -------------------------------------------------------------

TEST(SavedOrders, KeepUseAndDeleteFollowTheirNames) {
    Profile p;
    p.packs = {{"a.a", true}, {"b.b", false}};
    save_loadout(p, "Mine");
    // Only the case differs from the name before, so this adds a second order instead of replacing
    // the first.
    save_loadout(p, "mine");
    ASSERT_EQ(p.loadouts.size(), 2U) << "names differ in case: two orders";
    p.packs = {{"c.c", true}};
    // The name exists exactly as written, so its packs are replaced where it stands: still two
    // orders, and "mine" keeps the a.a and b.b it was saved with.
    save_loadout(p, "Mine");
    ASSERT_EQ(p.loadouts.size(), 2U);
    EXPECT_EQ(p.loadouts[0].name, "Mine") << "a kept name keeps its place";
    EXPECT_EQ(p.loadouts[0].packs, (std::vector<Entry>{{"c.c", true}}));

    // Using "mine" brings its packs first with their states; c.c follows, off.
    EXPECT_TRUE(use_loadout(p, "mine"));
    EXPECT_EQ(p.packs, (std::vector<Entry>{{"a.a", true}, {"b.b", false}, {"c.c", false}}));
    // An unknown name returns false and leaves the three packs as they were.
    EXPECT_FALSE(use_loadout(p, "nobody"));
    EXPECT_EQ(p.packs.size(), 3U);

    // Pushed straight into the list, because save_loadout() would have replaced the first "Mine"
    // and a duplicate name could not come about.
    p.loadouts.push_back({"Mine", {}});
    delete_loadout(p, "Mine");
    ASSERT_EQ(p.loadouts.size(), 1U) << "every order of the name goes";
    EXPECT_EQ(p.loadouts[0].name, "mine");
}

TEST(SavedOrders, AnOrderNamingAPackTwiceKeepsItsFirstPlace) {
    Profile p;
    p.packs = {{"x.x", true}};
    // a.a comes twice with different states. The first one decides both place and state, so it
    // stays off, and the later "on" is dropped. x.x is not in the order, so it moves to the end
    // and is turned off although it was on.
    apply_order(p, {{"a.a", false}, {"b.b", true}, {"a.a", true}});
    EXPECT_EQ(p.packs, (std::vector<Entry>{{"a.a", false}, {"b.b", true}, {"x.x", false}}));
}

TEST(SavedOrders, TheRowLabelCountsPacksAndOn) {
    // Zero takes the plural, and only a count of one reads "pack".
    EXPECT_EQ(saved_order_label({"Empty", {}}), "Empty  (0 packs, 0 on)");
    EXPECT_EQ(saved_order_label({"One", {{"a.a", true}}}), "One  (1 pack, 1 on)");
    EXPECT_EQ(saved_order_label({"Two", {{"a.a", true}, {"b.b", false}}}), "Two  (2 packs, 1 on)");
}

// ---- Small helpers --------------------------------------------------------------

TEST(PacksPage, SummariesTakeEachPathsFirstPart) {
    // The two textures paths give one word, the words come out sorted, and "hud", which has no
    // slash, counts as a whole.
    EXPECT_EQ(pack_contents_summary({"textures/a.png", "fonts/x.ttf", "textures/b.png", "hud"}), "fonts, hud, textures");
    EXPECT_EQ(pack_contents_summary({}), "nothing the remaster reads yet");
}

TEST(PacksPage, OnlyTheFirstPackFileOfADropCounts) {
    struct Case {
        std::vector<std::string> dropped;
        std::optional<fs::path> chosen;
    };
    // The extension matches in either case and the first match wins, so b.KROPACK is taken before
    // c.kropack. A file merely called "kropack" has no extension and doesn't count. Empty strings
    // are dropped before the choice is made.
    const Case cases[] = {
        {{"/t/a.txt", "/t/b.KROPACK", "/t/c.kropack"}, fs::path("/t/b.KROPACK")},
        {{"", "/t/x.kroPack"}, fs::path("/t/x.kroPack")},
        {{"/t/readme.txt", "/t/kropack"}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(first_pack_file(dropped_file_paths(c.dropped)), c.chosen);
    EXPECT_EQ(dropped_file_paths({"", "/a", ""}), (std::vector<fs::path>{"/a"}));
}

TEST(PacksPage, TheOverlapListShowsTwoHundredLinesNamedByPack) {
    kro_packs::OverlapList overlaps;
    // 250 overlaps are more than the list shows. It stops at 200 lines while the heading still
    // gives the full 250. Only a.a has a name in the map, so gone.pack appears under its id.
    for (int i = 0; i < 250; ++i) overlaps.push_back({fmt::format("disc/f{:03}", i), {"a.a", "gone.pack"}});
    const auto lines = overlap_lines(overlaps, {{"a.a", "Alpha"}});
    ASSERT_EQ(lines.size(), 200U);
    EXPECT_EQ(lines[0], "disc/f000: Alpha over gone.pack");
    EXPECT_EQ(overlaps_heading(overlaps.size()), "Where packs overlap (250)");
}

TEST(StoreCards, EmptyTextsAndInstallFaces) {
    // A search of nothing but spaces counts as no search. Either a kind or real search text
    // changes the answer from an empty store to no match.
    EXPECT_EQ(store_empty_text("  ", std::nullopt), "No packs in the store yet.");
    EXPECT_EQ(store_empty_text("", std::string("Visual")), "No packs match.");
    EXPECT_EQ(store_empty_text("pitch", std::nullopt), "No packs match.");
    EXPECT_EQ(no_collections_text(" \t"), "No collections in the store yet.");
    EXPECT_EQ(no_collections_text("x"), "No collections match.");
    EXPECT_EQ(install_button_face(NotInstalled{}, false), (std::pair<std::string, bool>{"Install", true}));
    // An update could be installed, but the true passed here turns the button off while its text
    // stays "Update".
    EXPECT_EQ(install_button_face(UpdateAvailable{}, true), (std::pair<std::string, bool>{"Update", false}));
    EXPECT_EQ(install_button_face(Installed{}, false), (std::pair<std::string, bool>{"Installed", false}));
    EXPECT_EQ(install_button_face(NeedsEngine{">=2"}, false), (std::pair<std::string, bool>{"Needs VEVO >=2", false}));
    EXPECT_EQ(kind_label(std::nullopt), "All kinds");
    EXPECT_EQ(kind_label(std::string("Gameplay")), "Gameplay");
    // A kind outside the known ones falls back to the label for no filter.
    EXPECT_EQ(kind_label(std::string("Odd")), "All kinds");
}

// ---- The page in the window ---------------------------------------------------

std::string manifest(std::string_view id, std::string_view name, std::string_view version = "1.0.0") {
    // The outer parentheses belong to the raw string and the inner ones are part of the text, so
    // the result reads (id: "a.pack", name: "Alpha", version: "1.0.0").
    return fmt::format(R"((id: "{}", name: "{}", version: "{}"))", id, name, version);
}

// Runs the whole launcher in a headless window over temporary folders. A test first writes packs
// and a profile to disk, then calls open(), then clicks and looks at the items drawn in the last
// frame. app() shows the state in memory, saved_profile() what has reached the disk; several tests
// compare the two.
struct PacksWindow : ::testing::Test, testing::HeadlessWindow {
    std::shared_ptr<testing::ScriptedDialog> dialogs = std::make_shared<testing::ScriptedDialog>();
    TempDir root, library, scratch;
    std::unique_ptr<LauncherApp> launcher;

    // The variable belongs to the whole process, so it is cleared before and after each test. A
    // store address set by one test would otherwise still be there for the next.
    PacksWindow() : HeadlessWindow(4000) { ::unsetenv("KRO_STORE_URL"); }
    ~PacksWindow() override { ::unsetenv("KRO_STORE_URL"); }

    // The launcher over the library as it stands, on the Packs page.
    void open(std::shared_ptr<FileDialog> shown = nullptr, kro_style::Repaint repaint = {}) {
        // The library is read from here on, so packs and profile have to be written before open()
        // unless the test is about a later change.
        kro_style::HostFrame first;
        first.repaint = repaint;
        App app = App::make(root.path(), library.path(), std::make_shared<MemoryCredentials>(), root.path() / "none");
        app.page = LauncherPage::Packs;
        // A test that passes no dialog of its own gets the scripted one, which answers from the
        // queue in dialogs->files.
        launcher = std::make_unique<LauncherApp>(first, std::move(app), shown ? shown : dialogs);
        // Draws once, so that find() and click() have items to work on right after open().
        frame();
    }
    App& app() { return launcher->app(); }
    fs::path packs() const { return library.path() / "packs"; }

    // Writes the manifest and then the extra files, each holding just "x". The pack is not added
    // to the profile; write_profile() does that.
    void add_pack(std::string_view id, std::string_view name, const std::vector<std::string>& files = {}) {
        write_file(packs() / std::string(id) / "pack.ron", manifest(id, name));
        for (const auto& f : files) write_file(packs() / std::string(id) / f, "x");
    }
    // Takes the entries only and puts the list around them. Their order is the load order, topmost
    // first.
    void write_profile(std::string_view packs_ron) {
        write_file(library.path() / "profile.ron", fmt::format("(packs: [{}])", packs_ron));
    }
    // Reads the file anew on each call, so it shows what was really written. If it can't be read,
    // the test is marked as failed and an empty profile comes back, which lets the remaining
    // checks run.
    Profile saved_profile() const {
        auto p = kro_packs::read_profile(library.path() / "profile.ron");
        EXPECT_TRUE(p) << p.error();
        return p ? *p : Profile{};
    }

    // update() draws between the begin and the end of the GUI frame. Waiting helpers such as
    // frames_until() come through this override too, so the launcher goes on working while they
    // wait.
    void frame() override {
        begin_frame();
        launcher->update(host);
        gui.end_frame();
    }
    std::string status() const { return launcher->app().packs.message.text.value_or(""); }

    // Builds an installable archive from a small source folder and gives it the file name the test
    // wants. The one content file lies under disc, which is what the card's summary later shows.
    // On failure the test is marked as failed and the path is empty.
    fs::path archive_of(std::string_view id, std::string_view name, std::string_view version, std::string_view file) {
        const fs::path folder = scratch.path() / "src" / std::string(id);
        write_file(folder / "pack.ron", manifest(id, name, version));
        write_file(folder / "disc" / "data" / "t.bin", "bin");
        auto built = kro_packs::build_archive(folder, scratch.path() / "out");
        if (!built) {
            ADD_FAILURE() << built.error();
            return {};
        }
        const fs::path to = scratch.path() / std::string(file);
        // build_archive() picks its own file name, so the result is renamed. Source and target
        // both lie in scratch, so this stays a plain rename.
        fs::rename(built->archive, to);
        return to;
    }
};

TEST_F(PacksWindow, ADroppedPackArchiveInstallsOnAtTheTop) {
    add_pack("old.pack", "Old");
    write_profile(R"((id: "old.pack", enabled: true))");
    const fs::path archive = archive_of("x.pack", "X", "1.0.0", "a.KROPACK");
    open();
    SDL_Event e{};
    e.type = SDL_DROPFILE;
    // SDL hands over a dropped path as a string of its own that the receiver releases with
    // SDL_free(), so the path is copied with SDL's allocator and not passed as the pointer inside
    // archive.
    e.drop.file = SDL_strdup(archive.c_str());
    EXPECT_TRUE(launcher->filter_event(e));
    frame();
    // No running job is also the state before the install begins, so the wait asks for the outcome
    // message as well.
    frames_until([&] { return !app().packs.install_job && app().packs.message.text.has_value(); });
    EXPECT_EQ(status(), "Installed X 1.0.0, on at the top. The game uses it the next time it starts.");
    EXPECT_TRUE(app().packs.message.ok);
    EXPECT_TRUE(fs::is_regular_file(packs() / "x.pack" / "disc" / "data" / "t.bin"));
    // The new pack goes in front of old.pack and is on, without changing old.pack's state.
    EXPECT_EQ(saved_profile().packs, (std::vector<Entry>{{"x.pack", true}, {"old.pack", true}}));
    // Draws once more, so that the items include the card of the pack just installed.
    frame();
    EXPECT_NE(find("label", "Changes: disc"), nullptr);
}

TEST_F(PacksWindow, ABrokenArchiveIsRefusedByTheInstallChecks) {
    write_file(scratch.path() / "bad.kropack", "not a zip");
    open();
    // The answer is queued before the click, because the dialog may ask for it at once.
    dialogs->files.push_back(std::optional<fs::path>(scratch.path() / "bad.kropack"));
    click("button", "Install a pack...");
    // Two waits in turn: the dialog has to deliver its path before the install can start and then
    // report.
    frames_until([&] { return !launcher->dialogs().open(); });
    frames_until([&] { return !app().packs.install_job && app().packs.message.text.has_value(); });
    EXPECT_FALSE(app().packs.message.ok);
    // Either outcome is fine, no packs folder or an empty one, as long as nothing of the refused
    // archive is left in it.
    EXPECT_TRUE(!fs::exists(packs()) || fs::is_empty(packs()));
}

// The dialog opens beside the window: frames go on while it is open, its
// button is disabled, and its answer (or failure) is carried out once it closes.
TEST_F(PacksWindow, TheInstallDialogLeavesTheWindowDrawing) {
    const fs::path archive = archive_of("x.pack", "X", "1.0.0", "x.kropack");
    // The repaint request travels as an SDL event, so the event queue has to be up before a type
    // is registered and before the launcher gets it.
    SDL_InitSubSystem(SDL_INIT_EVENTS);
    const Uint32 repaint = SDL_RegisterEvents(1);
    auto held = std::make_shared<testing::HeldDialog>();
    open(held, kro_style::Repaint(repaint));
    const auto install_enabled = [&] {
        const Item* b = find("button", "Install a pack...");
        return b != nullptr && b->enabled;
    };
    // Looks for the repaint event without taking it from the queue, for up to 1000 times 5 ms,
    // about five seconds. It draws no frames, so it shows that the request comes without the
    // window's help.
    const auto woken = [&] {
        for (int i = 0; i < 1000; ++i) {
            if (SDL_PeepEvents(nullptr, 1, SDL_PEEKEVENT, repaint, repaint) > 0) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    };
    // One window goes through the three cases in turn: cancelled, failed, chosen. The success
    // comes last, so its empty error also shows that the earlier failure's text is gone, and its
    // message can't leak into the other cases.
    const struct {
        DialogAnswer answer;
        const char* status;  // the packs message afterwards; none: no message
        const char* error;   // the one-line error shown; none: none
    } cases[] = {
        {std::optional<fs::path>(), nullptr, nullptr},
        {std::unexpected(std::string("The file dialog didn't open (zenity is not installed).")), nullptr,
         "The file dialog didn't open (zenity is not installed)."},
        {std::optional<fs::path>(archive), "Installed X 1.0.0, on at the top. The game uses it the next time it starts.",
         nullptr},
    };
    int opened = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status ? c.status : c.error ? c.error : "cancelled");
        ASSERT_TRUE(install_enabled());
        click("button", "Install a pack...");
        // The count runs on over the cases, so this waits for the first, second and then third
        // opening and can't be satisfied by an earlier one.
        ASSERT_TRUE(held->wait_opened(++opened));
        const std::uint64_t before = launcher->frames();
        // Three frames go through while the dialog is still held open. If opening it blocked the
        // window, the test would hang at the click.
        for (int i = 0; i < 3; ++i) frame();
        EXPECT_EQ(launcher->frames(), before + 3);
        EXPECT_TRUE(launcher->dialogs().open());
        EXPECT_FALSE(install_enabled()) << "one dialog at a time";
        // Throws away repaints asked for so far, so the one woken() finds was queued after this
        // point.
        SDL_FlushEvent(repaint);
        held->close(c.answer);
        EXPECT_TRUE(woken()) << "the answer asks for a frame";
        // Another repaint may have come first: frames until the answer lands.
        frames_until([&] { return !launcher->dialogs().open(); });
        EXPECT_FALSE(launcher->dialogs().open());
        // Only the chosen archive starts an install; the other two cases would wait here for a
        // message that doesn't come.
        if (c.status) frames_until([&] { return !app().packs.install_job && app().packs.message.text.has_value(); });
        frame();
        // A missing text is compared as empty, so a cancelled dialog has to leave both the message
        // and the error unset.
        EXPECT_EQ(app().packs.message.text.value_or(""), c.status ? c.status : "");
        EXPECT_EQ(app().dialog_error.value_or(""), c.error ? c.error : "");
        if (c.error) {
            EXPECT_NE(find("label", c.error), nullptr);
        }
    }
    // One of the three answers named an archive, so there is one entry.
    EXPECT_EQ(saved_profile().packs, (std::vector<Entry>{{"x.pack", true}}));
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

// Closing the window while a dialog is open waits for nothing; its late
// answer goes nowhere.
TEST_F(PacksWindow, ClosingWithADialogOpenLeavesItsAnswerUnused) {
    const fs::path archive = archive_of("x.pack", "X", "1.0.0", "x.kropack");
    auto held = std::make_shared<testing::HeldDialog>();
    open(held);
    click("button", "Install a pack...");
    ASSERT_TRUE(held->wait_opened(1));
    // Destroys the launcher while the dialog is still held. It has to return by itself, since
    // close() is only called on the next line.
    launcher.reset();
    held->close(std::optional<fs::path>(archive));
    // The dialog's thread lets go of it once it has handed over the answer.
    for (int i = 0; i < 2000 && held.use_count() > 1; ++i) std::this_thread::sleep_for(5ms);
    // The pointer left is this test's own, so the dialog's thread is done and the check below
    // can't come too early.
    EXPECT_EQ(held.use_count(), 1);
    // The archive is a valid one, so its absence means the answer was dropped and not that the
    // install refused it.
    EXPECT_FALSE(fs::exists(packs() / "x.pack"));
}

TEST_F(PacksWindow, UpDownAndOnOffRewriteTheProfile) {
    add_pack("a.pack", "Alpha");
    add_pack("b.pack", "Beta");
    write_profile(R"((id: "a.pack", enabled: true), (id: "b.pack", enabled: true))");
    open();
    // The first card has no Up, the last no Down.
    const auto ups = all("button", "Up");
    const auto downs = all("button", "Down");
    ASSERT_EQ(ups.size(), 2U);
    EXPECT_FALSE(ups[0]->enabled);
    EXPECT_TRUE(ups[1]->enabled);
    EXPECT_TRUE(downs[0]->enabled);
    EXPECT_FALSE(downs[1]->enabled);

    // The index picks the card from the top: Alpha is first here, and after the move it is second,
    // which is why Up is pressed at index 1 below.
    click("button", "Down", 0);
    EXPECT_EQ(status(), "Alpha moved down. The game uses it the next time it starts.");
    EXPECT_EQ(saved_profile().packs, (std::vector<Entry>{{"b.pack", true}, {"a.pack", true}}));
    click("button", "Up", 1);
    EXPECT_EQ(status(), "Alpha moved up. The game uses it the next time it starts.");
    EXPECT_EQ(saved_profile().packs, (std::vector<Entry>{{"a.pack", true}, {"b.pack", true}}));
    // The check box carries the pack's name. Turning it off keeps the pack's place in the list.
    click("check", "Beta");
    EXPECT_EQ(status(), "Beta is off. The game uses it the next time it starts.");
    EXPECT_EQ(saved_profile().packs, (std::vector<Entry>{{"a.pack", true}, {"b.pack", false}}));
    // The profile keeps its packs folder as stored: none.
    EXPECT_FALSE(saved_profile().packs_dir);
}

TEST_F(PacksWindow, TheRemoveQuestionWrapsALongFolderInsideTheDialog) {
    // 202 characters without a space, so a wrap that breaks only between words could not keep the
    // path inside the dialog.
    const std::string id = "a." + std::string(200, 'p');
    add_pack(id, "Long");
    write_profile(fmt::format(R"((id: "{}", enabled: true))", id));
    open();
    click("button", "Remove", 0);
    // A window that fits its contents gets its size from what the frame before laid out, so the
    // dialog is drawn again before it is measured.
    frame();
    frame();
    const Item* dialog = find("dialog", "remove pack");
    const Item* text = find("label", "Its folder is deleted: " + (packs() / id).string());
    ASSERT_TRUE(dialog && text);
    // The width stays within bounds in spite of the long path, the text ends inside the right
    // edge, and its height shows that it grew downwards.
    EXPECT_GE(dialog->rect.width(), 420.0f);
    EXPECT_LT(dialog->rect.width(), 520.0f);
    EXPECT_LE(text->rect.max.x, dialog->rect.max.x);
    EXPECT_GT(text->rect.height(), 40.0f) << "on several lines";
}

TEST_F(PacksWindow, RemovingAnInstalledPackAsksFirst) {
    add_pack("a.pack", "Alpha");
    // gone.pack is in the profile without a folder, for the removal without a question at the end.
    write_profile(R"((id: "a.pack", enabled: true), (id: "gone.pack", enabled: false))");
    open();
    click("button", "Remove", 0);
    ASSERT_NE(find("label", "Remove Alpha?"), nullptr);
    EXPECT_TRUE(fs::exists(packs() / "a.pack")) << "nothing is deleted before the answer";
    click("button", "Keep it");
    EXPECT_EQ(find("label", "Remove Alpha?"), nullptr);
    EXPECT_TRUE(fs::exists(packs() / "a.pack"));

    // Escape closes the question without removing.
    click("button", "Remove", 0);
    ASSERT_NE(find("label", "Remove Alpha?"), nullptr);
    ImGuiIO& io = ImGui::GetIO();
    // Tells ImGui which slot stands for Escape. The key is down for one frame and up in the next,
    // so it counts as a single press, and the last frame draws the page without the question.
    io.KeyMap[ImGuiKey_Escape] = 27;
    io.KeysDown[27] = true;
    frame();
    io.KeysDown[27] = false;
    frame();
    frame();
    EXPECT_EQ(find("label", "Remove Alpha?"), nullptr);
    EXPECT_TRUE(fs::exists(packs() / "a.pack"));

    click("button", "Remove", 0);
    click("button", "Delete it");
    EXPECT_FALSE(fs::exists(packs() / "a.pack"));
    EXPECT_EQ(status(), "Removed Alpha. The game uses it the next time it starts.");
    // Removing deletes the folder and the profile entry together; the other entry stays, still
    // off.
    EXPECT_EQ(saved_profile().packs, (std::vector<Entry>{{"gone.pack", false}}));

    // A pack missing from the folder goes without a question.
    frame();
    EXPECT_NE(find("label", "Not installed: listed in the profile, but not in the packs folder."), nullptr);
    // Alpha's card is gone, so the first Remove button now belongs to gone.pack.
    click("button", "Remove", 0);
    EXPECT_EQ(status(), "gone.pack is no longer listed. The game uses it the next time it starts.");
    EXPECT_TRUE(saved_profile().packs.empty());
    frame();
    EXPECT_NE(find("label", "No packs installed yet."), nullptr);
}

TEST_F(PacksWindow, ARescanAppendsUnknownPacksTurnedOff) {
    add_pack("m.pack", "Em");
    write_profile(R"((id: "m.pack", enabled: true))");
    open();
    // Added after open(), so the page doesn't know these two until Read again. Zed is written
    // first but comes last below: new packs are appended in the order of their ids, behind those
    // already listed.
    add_pack("z.pack", "Zed");
    add_pack("c.pack", "Cee");
    click("button", "Read again");
    EXPECT_EQ(app().profile.packs, (std::vector<Entry>{{"m.pack", true}, {"c.pack", false}, {"z.pack", false}}));
    // The new entries exist in memory only, so the file still lists m.pack alone.
    EXPECT_EQ(saved_profile().packs.size(), 1U) << "a rescan writes nothing";
    EXPECT_NE(find("check", "Zed"), nullptr);
}

TEST_F(PacksWindow, ALargePacksFolderIsReadOnAWorker) {
    // Two packs above the limit, so the folder counts as large. The three-digit ids keep the packs
    // apart.
    for (std::size_t i = 0; i < LARGE_PACKS_FOLDER + 2; ++i) add_pack(fmt::format("p.p{:03}", i), fmt::format("P{}", i));
    kro_style::HostFrame first;
    App app = App::make(root.path(), library.path(), std::make_shared<MemoryCredentials>(), root.path() / "none");
    // The App is made by hand instead of through open(), because the job has to be seen before a
    // frame can collect its result.
    app.rescan_packs();
    EXPECT_TRUE(app.packs.rescan_job) << "the window thread does not read it";
    EXPECT_TRUE(app.packs.installed.packs.empty());
    app.page = LauncherPage::Packs;
    launcher = std::make_unique<LauncherApp>(first, std::move(app), dialogs);
    // The job being gone isn't enough; packs_read tells that its result has been taken over.
    frames_until([&] { return !launcher->app().packs.rescan_job && launcher->app().packs.packs_read; });
    EXPECT_EQ(launcher->app().packs.installed.packs.size(), LARGE_PACKS_FOLDER + 2);
    // No profile was written, so the entries come from the scan itself.
    EXPECT_EQ(launcher->app().profile.packs.size(), LARGE_PACKS_FOLDER + 2);
}

TEST_F(PacksWindow, KeepingAnOrderAndUsingItReorders) {
    add_pack("a.pack", "Alpha");
    add_pack("b.pack", "Beta");
    write_profile(R"((id: "a.pack", enabled: true), (id: "b.pack", enabled: false))");
    open();
    // The part after ## is ImGui's id and is not drawn. It tells this Save button from others with
    // the same text.
    EXPECT_FALSE(find("button", "Save##order")->enabled);
    app().order_name = "   ";
    frame();
    EXPECT_FALSE(find("button", "Save##order")->enabled) << "spaces only";
    // The spaces around the name are cut off before it is kept, as the status and the saved order
    // show.
    app().order_name = "  Mine ";
    frame();
    click("button", "Save##order");
    EXPECT_EQ(status(), "This order is kept as \"Mine\". The game uses it the next time it starts.");
    EXPECT_TRUE(app().order_name.empty());
    // The order is stored with the on and off states, not just the ids, so using it later brings
    // both back.
    const auto kept = saved_profile().loadouts;
    ASSERT_EQ(kept.size(), 1U);
    EXPECT_EQ(kept[0], (kro_packs::Loadout{"Mine", {{"a.pack", true}, {"b.pack", false}}}));
    EXPECT_NE(find("label", "Mine  (2 packs, 1 on)"), nullptr);

    // Changes the saved order away from the kept one, so that Use has something to restore. The
    // kept order itself is not touched by the move.
    click("button", "Down", 0);
    EXPECT_EQ(saved_profile().packs, (std::vector<Entry>{{"b.pack", false}, {"a.pack", true}}));
    // The number at the end is the row in the list of saved orders, counted from 0.
    click("button", "Use##order0");
    EXPECT_EQ(status(), "Back to \"Mine\". The game uses it the next time it starts.");
    EXPECT_EQ(saved_profile().packs, (std::vector<Entry>{{"a.pack", true}, {"b.pack", false}}));
    click("button", "Delete##order0");
    EXPECT_EQ(status(), "\"Mine\" is deleted. The game uses it the next time it starts.");
    EXPECT_TRUE(saved_profile().loadouts.empty());
}

TEST_F(PacksWindow, TheProblemsCardListsWarningsAndOverlaps) {
    // Both packs get the same 250 files, so each file is an overlap and the list runs past its
    // limit of 200 lines.
    std::vector<std::string> files;
    for (int i = 0; i < 250; ++i) files.push_back(fmt::format("disc/f{:03}.bin", i));
    add_pack("a.pack", "Alpha", files);
    add_pack("b.pack", "Beta", files);
    // A manifest that breaks off in the middle, so that reading this folder gives a warning.
    write_file(packs() / "broken" / "pack.ron", "(id: ");
    // b.pack stands above a.pack, so Beta wins and the lines read "Beta over Alpha". Swapping the
    // two entries would turn the texts round.
    write_profile(R"((id: "b.pack", enabled: true), (id: "a.pack", enabled: true), (id: "gone.pack", enabled: true))");
    open();
    EXPECT_NE(find("label", "gone.pack: listed in the profile but not installed"), nullptr);
    // Counts instead of using find(), which would not notice the same warning shown twice.
    std::size_t broken = 0;
    for (const Item& i : items)
        if (i.kind == "label" && i.text.find("broken") != std::string::npos) ++broken;
    EXPECT_EQ(broken, 1U) << "the folder's warning once";
    const Item* section = find("section", "Where packs overlap (250)");
    ASSERT_NE(section, nullptr);
    EXPECT_EQ(find("label", "disc/f000.bin: Beta over Alpha"), nullptr) << "closed at first";
    // Opens the section by a press at its middle; its lines are drawn only from then on.
    press_at(section->rect.centre());
    std::size_t lines = 0;
    for (const Item& i : items)
        if (i.kind == "label" && i.text.ends_with(": Beta over Alpha")) ++lines;
    EXPECT_EQ(lines, 200U);
}

// ---- The Store tab against a loopback store ------------------------------------

std::string listed_json(int n, std::string_view url = "http://127.0.0.1/none", std::string_view sha = "00",
                        std::size_t size = 1) {
    // The number n goes into id, name and description, and the listing is 100 + n, so Pack 1 is
    // listing 101. Even numbers are Visual, odd ones Gameplay. The defaults for url, sha and size
    // suit a card that is shown but not installed. Doubled braces come out as single ones.
    return fmt::format(
        R"({{"id":"ann.p{0}","name":"Pack {0}","version":"1.0.0","kind":"{1}","description":"Number {0}.",)"
        R"("author":{{"id":"u1","name":"Ann"}},"engine":"","licence":"MIT","listing":{2},"url":"{3}",)"
        R"("sha256":"{4}","size":{5},"rating":{{"average":null,"count":0}},"installs":0,"updated":"2024-01-01"}})",
        n, n % 2 == 0 ? "Visual" : "Gameplay", 100 + n, url, sha, size);
}

TEST_F(PacksWindow, TheStoreTabListsPagesAndInstallsAListing) {
    testing::FakeServer server;
    const fs::path archive = archive_of("ann.p1", "Pack 1", "1.0.0", "p1.kropack");
    // The same bytes are hashed, measured and served, so the listing's sha256 and size agree with
    // the download.
    const std::string bytes = testing::read_file(archive);
    Sha256 digest;
    digest.update(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    const std::string sha = digest.hex();
    server.routes().Get("/p1.kropack", [&](const auto&, auto& res) { res.set_content(bytes, "application/zip"); });
    server.routes().Get("/packs", [&](const httplib::Request& req, httplib::Response& res) {
        const bool second = req.get_param_value("page") == "2";
        // Put together for each request, when the server is already running and its address is
        // known.
        const std::string first = listed_json(1, server.url("/p1.kropack"), sha, bytes.size());
        // Page one holds packs 1 and 2 and promises more; page two holds pack 3 and ends the list.
        // Only Pack 1 carries the real address and digest.
        const std::string body = second ? fmt::format(R"({{"packs":[{}],"more":false}})", listed_json(3))
                                        : fmt::format(R"({{"packs":[{},{}],"more":true}})", first, listed_json(2));
        res.set_content(body, "application/json");
    });
    // The player's own ratings name the listing and its pack.
    server.routes().Get("/me/ratings", [](const auto&, auto& res) {
        res.set_content(R"([{"pack":"ann.p1","listing":101,"stars":4}])", "application/json");
    });
    server.routes().Get("/me/listings", [](const auto&, auto& res) { res.set_content("[]", "application/json"); });
    server.start();
    ::setenv("KRO_STORE_URL", server.url().c_str(), 1);
    open();
    click("sub-tab", "Store");
    frames_until([&] { return find("label", "Pack 2") != nullptr; });
    EXPECT_NE(find("label", fmt::format("Store: http://127.0.0.1:{}", server.port())), nullptr);
    EXPECT_NE(find("tag", " Gameplay "), nullptr) << "Pack 1 is a gameplay pack";
    EXPECT_EQ(find("label", "Your rating"), nullptr) << "signed out: no stars";
    // The next page is added below the first, which is why three listings are held afterwards.
    click("button", "More##packs");
    frames_until([&] { return find("label", "Pack 3") != nullptr; });
    EXPECT_EQ(find("button", "More##packs"), nullptr) << "the last page";
    EXPECT_EQ(app().packs.listings.size(), 3U);

    const auto installs = all("button", "Install##install");
    ASSERT_EQ(installs.size(), 3U);
    press_at(installs[0]->rect.centre());
    // A store install reports in listing_message, so waiting for the general message, as the file
    // installs do, would not end.
    frames_until([&] { return !app().packs.install_job && app().packs.listing_message.has_value(); });
    // The outcome is told at the card where Install was pressed, not at the
    // top of the tab.
    const std::string installed = "Installed Pack 1 1.0.0, on at the top. The game uses it the next time it starts.";
    ASSERT_TRUE(app().packs.listing_message);
    EXPECT_EQ(app().packs.listing_message->second, Message::success(installed));
    EXPECT_EQ(status(), "");
    EXPECT_TRUE(fs::is_regular_file(packs() / "ann.p1" / "pack.ron"));
    frame();
    {
        const Item* told = find("label", installed);
        // The first card's button now reads "Installed", so the first one still reading "Install"
        // is the second card's and gives the lower bound.
        const auto now = all("button", "Install##install");
        ASSERT_NE(told, nullptr);
        ASSERT_FALSE(now.empty());
        // Below the first card's button, above the second card's.
        EXPECT_GT(told->rect.min.y, installs[0]->rect.max.y);
        EXPECT_LT(told->rect.max.y, now.front()->rect.min.y);
    }
    EXPECT_NE(find("button", "Installed##install"), nullptr);
    EXPECT_FALSE(find("button", "Installed##install")->enabled);

    // Signed in (as a stored session resumes after a restart): the account's
    // own ratings are read from the store and drawn on their pack's card,
    // enabled only on the installed pack.
    ::setenv("KRO_STORE_PLAIN_LOOPBACK", "1", 1);
    app().session = Session{BearerToken("t"), Me{}};
    // One frame first, so that the requests for the new session can start. Before it nothing may
    // be busy, and the wait below could end at once.
    frame();
    frames_until([&] { return !store_requests_busy(app()); });
    ::unsetenv("KRO_STORE_PLAIN_LOOPBACK");
    frame();
    // The store says 4 stars for ann.p1, so the fourth star is lit and the fifth is not. The
    // pack's id after ## keeps the stars of different cards apart.
    const Item* fourth = find("button", "\u26054##ann.p1");
    const Item* fifth = find("button", "\u26055##ann.p1");
    ASSERT_NE(fourth, nullptr);
    ASSERT_NE(fifth, nullptr);
    EXPECT_TRUE(fourth->enabled);
    EXPECT_EQ(fourth->colour, kro_style::opaque(212, 166, 74));
    EXPECT_NE(fifth->colour, fourth->colour);
    EXPECT_FALSE(find("button", "\u26051##ann.p2")->enabled) << "not installed";
    // ann.p2 and ann.p3 aren't installed, so two of the three cards show the hint, while Report is
    // offered on all three.
    EXPECT_EQ(all("label", "(install it to rate it)").size(), 2U);
    EXPECT_EQ(all("button", "Report##listing").size(), 3U);
    // No frame runs after this, so nobody collects the result. The ratings job has to count as a
    // busy store request even if its thread has already finished.
    app().my_ratings_job = spawn_job<JobResult<std::vector<MyRating>>>(
        nullptr, [] { return JobResult<std::vector<MyRating>>(std::unexpected(std::string("held"))); });
    EXPECT_TRUE(store_requests_busy(app()));
    app().session.reset();
}

TEST_F(PacksWindow, AnEmptyStoreSaysSoAndTheStoreLineNeedsTheVariable) {
    open();
    // No request goes out: the first page counts as asked for.
    app().packs.store_tab = true;
    app().packs.store_started = true;
    frame();
    EXPECT_NE(find("label", "No packs in the store yet."), nullptr);
    // The variable is unset here, so no label may name a store address.
    for (const Item& i : items) EXPECT_FALSE(i.kind == "label" && i.text.starts_with("Store: ")) << i.text;
    // Changes only the search text. The list stays empty, but the message has to switch from an
    // empty store to an empty search.
    app().packs.store_search = "zzz";
    frame();
    EXPECT_NE(find("label", "No packs match."), nullptr);
    EXPECT_EQ(find("button", "More##packs"), nullptr);
}

TEST_F(PacksWindow, ShareAsACollectionListsWhatTheStoreHasAtYourVersion) {
    testing::FakeServer server;
    server.routes().Get(R"(/packs/([^/]+))", [](const httplib::Request& req, httplib::Response& res) {
        // The part of the path caught by the route's pattern, which is the pack's id.
        const std::string id = req.matches[1];
        if (id == "gone.elsewhere") {
            res.status = 404;
            return;
        }
        // The store lists b.pack at another version only.
        const std::string version = id == "b.pack" ? "9.0.0" : "1.0.0";
        res.set_content(fmt::format(R"({{"id":"{}","versions":[{{"listing":5,"version":"{}"}}]}})", id, version),
                        "application/json");
    });
    server.start();
    ::setenv("KRO_STORE_URL", server.url().c_str(), 1);
    add_pack("a.pack", "Alpha");
    add_pack("b.pack", "Beta");
    add_pack("c.pack", "Cee");
    // The order differs from that of the ids, and c.pack is off, so the dialog shows whether it
    // keeps both order and state.
    write_profile(R"((id: "c.pack", enabled: false), (id: "b.pack", enabled: true), (id: "a.pack", enabled: true))");
    open();
    click("button", "Share as a collection...");
    ASSERT_NE(find("label", "Share as a collection"), nullptr);
    EXPECT_NE(find("label", "Log in with Discord first (the bottom of the Play page)."), nullptr);
    frames_until([&] { return find("label", "In the collection, in your order:") != nullptr; });
    // Places in the dialog, which comes after the page's cards.
    const auto at = [&](std::string_view text) {
        // Skips to the dialog's heading first, because the cards behind it use the same names. A
        // text that isn't found gives items.size(), which the comparison with items.size() below
        // turns into a failure.
        std::size_t from = 0;
        while (from < items.size() && items[from].text != "In the collection, in your order:") ++from;
        for (std::size_t i = from; i < items.size(); ++i)
            if (items[i].kind == "label" && items[i].text == text) return i;
        return items.size();
    };
    EXPECT_LT(at("Cee  (off)"), at("Alpha")) << "the profile's order";
    EXPECT_LT(at("Alpha"), items.size());
    // Beta is installed at 1.0.0 and the store has 9.0.0 only, so it can't be part of the
    // collection.
    EXPECT_NE(find("label", "Left out, not in the store at the version you have: Beta."), nullptr);
    // With a name filled in, a missing name can't be the cause of the disabled Publish button.
    launcher->app().packs.collection_share->name = "Mine";
    frame();
    EXPECT_FALSE(find("button", "Publish")->enabled) << "signed out";
    click("button", "Cancel##share");
    EXPECT_FALSE(app().packs.collection_share);
    EXPECT_EQ(find("label", "Share as a collection"), nullptr);
    // The page takes clicks again once the dialog is gone.
    click("button", "Down", 0);
    EXPECT_EQ(status(), "Cee moved down. The game uses it the next time it starts.");
}

TEST_F(PacksWindow, TheCollectionsViewListsAndShowsAPacksList) {
    testing::FakeServer server;
    // Used twice: as the entry in the list and as the start of the single collection's answer.
    const std::string summary =
        R"({"id":"c1","name":"Green set","description":"All green.","author":{"id":"u2","name":"Bo"},)"
        R"("revision":1,"packs":2,"complete":false,"updated":"2024-01-02T03:04:05Z"})";
    server.routes().Get("/collections", [&](const auto&, auto& res) {
        res.set_content(fmt::format(R"({{"collections":[{}],"more":false}})", summary), "application/json");
    });
    server.routes().Get("/collections/c1", [&](const auto&, auto& res) {
        const std::string items =
            R"([{"enabled":true,"listing":5,"id":"ann.a","name":"Grass","version":"1.0.0","kind":"Visual","engine":"",)"
            R"("url":"https://x/a","sha256":"ab","size":5,"listed":true},)"
            R"({"enabled":false,"listing":6,"id":"ann.b","name":"Hoops","version":"2.0.0","kind":"Visual","engine":"",)"
            R"("url":"https://x/b","sha256":"cd","size":5,"listed":false}])";
        std::string body = summary;
        // Inserts the items in front of the closing brace, which keeps the text one valid JSON
        // object.
        body.insert(body.size() - 1, R"(,"items":)" + items);
        res.set_content(body, "application/json");
    });
    // The player's own ratings name the listing and its pack.
    server.routes().Get("/me/ratings", [](const auto&, auto& res) {
        res.set_content(R"([{"pack":"ann.p1","listing":101,"stars":4}])", "application/json");
    });
    server.routes().Get("/me/listings", [](const auto&, auto& res) { res.set_content("[]", "application/json"); });
    server.start();
    ::setenv("KRO_STORE_URL", server.url().c_str(), 1);
    open();
    app().packs.store_tab = true;
    // Switches the Store tab from packs to collections before the first frame of the tab, so the
    // list of packs is not asked for.
    app().packs.store_view = true;
    frames_until([&] { return find("label", "Green set") != nullptr; });
    EXPECT_NE(find("label", "\u00b7  2 packs  \u00b7  updated 2024-01-02"), nullptr);
    EXPECT_EQ(find("button", "Report##collection"), nullptr) << "signed out";
    click("button", "Show packs");
    frames_until([&] { return find("label", "1.  Grass  1.0.0") != nullptr; });
    // Both notes come from the second item: "enabled" false gives "(off)" and "listed" false gives
    // "(no longer in the store)", which also turns the line amber.
    const Item* hoops = find("label", "2.  Hoops  2.0.0  (off)  (no longer in the store)");
    ASSERT_NE(hoops, nullptr);
    EXPECT_EQ(hoops->colour, AMBER);
    click("button", "Hide packs");
    EXPECT_EQ(find("label", "1.  Grass  1.0.0"), nullptr);
    // Hiding the packs asks for nothing, and without a session the player's own ratings and
    // listings aren't read either.
    EXPECT_EQ(server.seen().size(), 2U) << "one list page, one collection";
}

TEST(PackCards, NamesOrIdsFallsBackToTheId) {
    // "b" has no entry in the map and so stands for itself; the order of the ids is kept.
    EXPECT_EQ(names_or_ids({"a", "b"}, {{"a", "Pack A"}}), (std::vector<std::string>{"Pack A", "b"}));
}

}  // namespace
}  // namespace kro_launcher
