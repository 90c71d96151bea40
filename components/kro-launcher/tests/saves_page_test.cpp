/*
 * Runs the launcher's window without a display and clicks through its Play and Saves pages. Each
 * test draws frames, finds items by kind and label among those recorded, presses them, and then
 * checks the app's state, the page and the files on disk. The save, library and install folders
 * are temporary, and a fake game program reports how it was started. The later tests check layout,
 * the dim behind a dialog, dialog outcomes and card texts.
 */
#include "kro_launcher/pages/saves_page.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <thread>

#include "fake_game.hpp"
#include "kro_launcher/widgets/cards.hpp"
#include "kro_launcher/window/dialogs.hpp"
#include "kro_launcher/pages/online_page.hpp"
#include "kro_launcher/window/frame.hpp"
#include "kro_launcher/pages/play_page.hpp"
#include "save_bytes.hpp"
#include "temp_dir.hpp"
#include "window_fixture.hpp"

namespace kro_launcher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kro_style::Item;
using testing::read_file;
using testing::SaveBytes;
using testing::TempDir;
using testing::write_file;

// Headless frames of the window, with the game's save in a folder of the
// test's own (KRO_SAVE_DIR) and a fake kro-game beside the "launcher".
struct SavesWindow : ::testing::Test, testing::HeadlessWindow {
    testing::ScriptedDialogs dialogs;
    // Three separate folders: the install root with its programs, the library with logs, backups
    // and match history, and the save.
    TempDir root, library, saves;
    fs::path save = saves.path() / "Edric Fallow - Skyvault WC";
    fs::path bin = root.path() / "bin";
    App app;

    explicit SavesWindow(int height = 860, int width = 1360) : HeadlessWindow(height, width) {
        ::setenv("KRO_SAVE_DIR", saves.path().c_str(), 1);
        // KRO_SAVE_DIR is set before the app is made, so whatever the app takes from the
        // environment already points to the test's folder.
        app = App::make(root.path(), library.path(), std::make_shared<MemoryCredentials>(), root.path() / "none");
        write_file(root.path() / "remastered" / "fonts.txt", "");
        fs::create_directories(bin);
        testing::write_fake_program(bin);
        app.programs_folder = bin;
        ImGuiIO& io = ImGui::GetIO();
        // An unmapped key is -1, and escape() uses this entry as an index into KeysDown. 27 is
        // simply a free slot to press.
        if (io.KeyMap[ImGuiKey_Escape] < 0) io.KeyMap[ImGuiKey_Escape] = 27;
    }
    // The environment belongs to the whole process, so variables left set would reach the next
    // test. The fake game's two are removed here too, even when a test stops early.
    ~SavesWindow() override {
        ::unsetenv("KRO_SAVE_DIR");
        ::unsetenv("KRO_FAKE_WAIT");
        ::unsetenv("KRO_FAKE_EXIT");
    }

    void frame() override { page_frame(app, dialogs.shown); }
    void click(std::string_view kind, std::string_view id, bool escape_on_release = false) {
        // The search covers items recorded by an earlier frame, so a test has to draw the page
        // before it clicks on it.
        const Item* item = find(kind, id);
        // A failed ASSERT leaves only this method. The calling test goes on, but is marked as
        // failed.
        ASSERT_NE(item, nullptr) << kind << " " << id;
        press_at(item->rect.centre(), escape_on_release);
    }
    void escape() {
        ImGuiIO& io = ImGui::GetIO();
        // The key is down for one frame and up for the next, which makes one complete press and
        // leaves nothing held for later frames.
        io.KeysDown[io.KeyMap[ImGuiKey_Escape]] = true;
        frame();
        io.KeysDown[io.KeyMap[ImGuiKey_Escape]] = false;
        frame();
    }
    void open_saves() {
        choose_tab(app, LauncherPage::Saves);
        frame();
        frame();
    }
    // Counts what is on disk, not what the page has loaded into app.backups.
    std::size_t backup_count() const { return list_backups(library.path() / "backups").size(); }
};

TEST_F(SavesWindow, PlayBacksUpTheSaveAndStartsTheGameInTheInstallRoot) {
    write_file(save, SaveBytes{}.text());
    // An old log longer than the new one: the exact comparison below fails if the game's output
    // were appended or the old text not cut off.
    write_file(library.path() / "logs" / "game.log", std::string(500, 'x'));
    app.page = LauncherPage::Play;
    frame();
    click("action", "Play");
    // The app drops game_process in a frame after the game has ended, so frames have to go on
    // until then.
    frames_until([&] { return !app.game_process; });
    EXPECT_EQ(app.play_status, "");
    // The log shows the arguments, the install root as working folder and an empty input. The line
    // written to errors arrives in it as well.
    EXPECT_EQ(read_file(library.path() / "logs" / "game.log"),
              "args:--profile " + (library.path() / "profile.ron").string() + " frontend boot\ncwd:" +
                  root.path().string() + "\nfrom launcher:unset\nto errors\ninput:none\n");
    const auto list = list_backups(library.path() / "backups");
    ASSERT_EQ(list.size(), 1U);
    EXPECT_TRUE(list[0].before_playing);
    const std::string folder = list[0].save.parent_path().filename().string();
    // The stamp comes from the real clock, so only its form can be checked.
    EXPECT_TRUE(std::regex_match(folder, std::regex(R"(\d{4}-\d\d-\d\d \d\d-\d\d-\d\d before playing)"))) << folder;
    EXPECT_EQ(read_file(list[0].save), SaveBytes{}.text());
}

TEST_F(SavesWindow, PlayIsDisabledWhileTheGameItStartedRuns) {
    // The fake game runs until this file exists, so the test decides when it ends.
    const fs::path go = root.path() / "go";
    ::setenv("KRO_FAKE_WAIT", go.c_str(), 1);
    ::setenv("KRO_FAKE_EXIT", "3", 1);
    app.page = LauncherPage::Play;
    frame();
    click("action", "Play");
    // Checked with ASSERT because the next line reads the pid from it.
    ASSERT_TRUE(app.game_process);
    const pid_t first = app.game_process->pid();
    const Item* playing = find("action", "Playing");
    ASSERT_NE(playing, nullptr);
    EXPECT_FALSE(playing->enabled);
    EXPECT_TRUE(host.repaint_after);  // the watch asks for frames
    app.play();  // a second start is refused
    // The same pid means that the second call started nothing and left the running game in place.
    EXPECT_EQ(app.game_process->pid(), first);
    // So is an online game on the same save.
    start_online_match(app, true, {"host"}, nullptr);
    EXPECT_FALSE(app.online_process);
    ASSERT_EQ(app.online_lines.size(), 1U);
    EXPECT_EQ(app.online_lines[0].text, "The game Play started is running: one game at a time on a save.");
    EXPECT_EQ(backup_count(), 0U);  // no save: no backup
    write_file(go, "");
    frames_until([&] { return !app.game_process; });
    EXPECT_EQ(app.play_status, "The game stopped with an error (exit code: 3). Its log: " +
                                   (library.path() / "logs" / "game.log").string());
    // Draws the page once more with the state the ended game left behind, since the lookups below
    // use recorded items.
    frame();
    const Item* play = find("action", "Play");
    ASSERT_NE(play, nullptr);
    EXPECT_TRUE(play->enabled);
    EXPECT_NE(find("label", app.play_status), nullptr);
}

TEST_F(SavesWindow, WithoutTheGameThePlayMessageSaysSo) {
    // The program is taken away after the fixture put it there, and the app looks for it when Play
    // is pressed.
    fs::remove(bin / "kro-game");
    app.page = LauncherPage::Play;
    frame();
    click("action", "Play");
    EXPECT_FALSE(app.game_process);
    EXPECT_EQ(app.play_status, "kro-game is not beside the launcher");
    // The failure comes before a log is opened, so no empty log is left behind.
    EXPECT_FALSE(fs::exists(library.path() / "logs" / "game.log"));
}

TEST_F(SavesWindow, DeleteTheSaveAsksThenBacksUpAndDeletes) {
    write_file(save, SaveBytes{}.text());
    open_saves();
    // SaveBytes without summaries has zeros in every slot, and a slot whose first byte is 0 is
    // empty.
    EXPECT_NE(find("label", "Slot 1: empty"), nullptr);
    click("button", "Delete the save");
    ASSERT_TRUE(app.saves_question);
    EXPECT_NE(find("dialog", "saves question"), nullptr);
    EXPECT_NE(find("label", "All four slots go. A backup is made first, so it can be restored."), nullptr);
    escape();
    EXPECT_FALSE(app.saves_question);
    EXPECT_TRUE(fs::exists(save));
    EXPECT_FALSE(app.saves_message.text);  // cancelling says nothing
    // The items still on record are from a frame of the closing dialog. A fresh frame gives the
    // page's own button to click.
    frame();
    click("button", "Delete the save");
    ASSERT_TRUE(app.saves_question);
    click("button", "Delete it");
    EXPECT_FALSE(app.saves_question);
    EXPECT_FALSE(fs::exists(save));
    EXPECT_EQ(app.saves_message, Message::success("Save deleted (a backup was made first)."));
    ASSERT_EQ(backup_count(), 1U);
    // It counts as the player's own backup, so the pruning done for Play leaves it alone.
    EXPECT_FALSE(list_backups(library.path() / "backups")[0].before_playing);
    frame();
    EXPECT_NE(find("label", "No save yet: the game makes one the first time it saves."), nullptr);
    const Item* back_up = find("button", "Back up now");
    ASSERT_NE(back_up, nullptr);
    // With the save gone there is nothing to copy, so the button stays visible but disabled.
    EXPECT_FALSE(back_up->enabled);
    EXPECT_NE(find("label", "Backups (1)"), nullptr);
}

TEST_F(SavesWindow, TheBackdropClosesTheQuestionAndActBeatsEscape) {
    write_file(save, SaveBytes{}.text());
    open_saves();
    click("button", "Delete the save");
    ASSERT_TRUE(app.saves_question);
    // The window is 1360 by 860, so this point is close to its lower left corner.
    press_at({6, 850});  // the dimmed backdrop, outside the dialog
    EXPECT_FALSE(app.saves_question);
    EXPECT_TRUE(fs::exists(save));
    frame();
    click("button", "Delete the save");
    ASSERT_TRUE(app.saves_question);
    // Delete and Escape arrive together here. The click must win, otherwise a confirmed choice
    // would be lost.
    click("button", "Delete it", true);  // Escape in the frame of the click
    EXPECT_FALSE(fs::exists(save));
    EXPECT_EQ(backup_count(), 1U);
}

TEST_F(SavesWindow, RestoreBacksUpTheSaveFirst) {
    SaveBytes old;
    // Only slot 2 is in use, with 7 cards, which is the text looked for after the restore.
    old.summaries = {{0}, {1, 7}};
    old.last_used = 2;
    write_file(save, old.text());
    open_saves();
    click("button", "Back up now");
    EXPECT_EQ(app.saves_message, Message::success("Backed up."));
    ASSERT_EQ(app.backups.size(), 1U);
    // An older stamp, so that the backup before the restore gets a folder of its own.
    fs::rename(app.backups[0].save.parent_path(), library.path() / "backups" / "2020-01-01 00-00-00");
    SaveBytes now;
    // A save with a damaged check is still shown, and is still backed up before it is replaced.
    now.damaged = true;
    write_file(save, now.text());
    // Opening the page again makes it read the changed save and the renamed backup folder.
    open_saves();
    EXPECT_NE(find("label", "Slot 2: empty"), nullptr);
    click("button", "Restore");
    ASSERT_TRUE(app.saves_question);
    EXPECT_NE(find("label", "Restore this backup?"), nullptr);
    click("button", "Restore it");
    EXPECT_EQ(read_file(save), old.text());
    EXPECT_EQ(app.saves_message, Message::success("Restored the copy of 2020-01-01 00-00-00."));
    ASSERT_EQ(app.backups.size(), 2U);
    // Entry 0 is the newest, the copy the restore made of the save it replaced.
    EXPECT_EQ(read_file(app.backups[0].save), now.text());
    frame();
    EXPECT_NE(find("label", "Slot 2: 7 Skyvault cards  (the last used)"), nullptr);
}

TEST_F(SavesWindow, ThePlayPageShowsTheSaveAndTheNewestMatchWithinThreeSeconds) {
    app.page = LauncherPage::Play;
    frame();
    EXPECT_NE(find("label", "No save yet"), nullptr);
    EXPECT_NE(find("label", "No match played yet"), nullptr);
    EXPECT_NE(find("label", "Installed"), nullptr);
    EXPECT_NE(find("label", "Not signed in"), nullptr);
    EXPECT_NE(find("action", "Game files"), nullptr);
    EXPECT_NE(find("banner", "SKYVAULT DAZAR ARO REMASTERED"), nullptr);
    SaveBytes s;
    // Slots 1 and 3 are in use, hence "2 of 4". The card label shows the largest count, 7, and not
    // the sum of 3 and 7.
    s.summaries = {{1, 3}, {0}, {1, 7}, {0}};
    write_file(save, s.text());
    write_file(library.path() / "matches.ron",
               R"((when:"2025-03-14 18-05-33",stadium:"svault",teams:("aus","france"),score:(3,1),kind:"morvd",rules:[]))"
               "\n");
    frame();  // the cache holds for 3 s
    EXPECT_NE(find("label", "No save yet"), nullptr);
    // Moving the time of the last refresh back makes the cache run out without the test having to
    // wait.
    app.play_refreshed_at = *app.play_refreshed_at - std::chrono::seconds(3);
    frame();
    EXPECT_NE(find("label", "2 of 4 slots in use"), nullptr);
    // The history is read on a worker; its match shows when the reading is in.
    frames_until([&] { return find("match card", "Skyvault match: Australia 3, France 1, Dazar Aro final") != nullptr; });
    // Unchanged, it is not read again.
    app.play_refreshed_at = *app.play_refreshed_at - std::chrono::seconds(3);
    frame();
    // No reading job was started, as matches.ron is the same as before.
    EXPECT_FALSE(app.matches_job);
    EXPECT_NE(find("label", "Up to 7 Skyvault cards collected"), nullptr);
    EXPECT_NE(find("match card", "Skyvault match: Australia 3, France 1, Dazar Aro final"), nullptr);
}

// The dim behind an open dialog, once faded in: a quad over the whole
// window in the theme's (0, 0, 0, 100).
bool window_dimmed(const ImDrawData* data) {
    // The quad starts at the window's top left corner, so one vertex of this colour at or beyond
    // the origin is enough to find it.
    for (int l = 0; l < data->CmdListsCount; ++l)
        for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer)
            if (v.col == IM_COL32(0, 0, 0, 100) && v.pos.x <= 0.0f && v.pos.y <= 0.0f) return true;
    return false;
}

TEST_F(SavesWindow, TagsBackupRowsAndTheDialogDimFitWhatIsDrawn) {
    write_file(save, SaveBytes{}.text());
    choose_tab(app, LauncherPage::Saves);
    // Marked as read, so that the page draws the match and backup set below instead of loading its
    // own from disk.
    app.saves_read = true;
    app.recent_matches = {{"2025-03-14 18-05-33", "svault", {"aus", "france"}, {3, 1}, "morvd", {{"pitch", "1.0.0"}}}};
    app.backups = {Backup{saves.path() / "b", "2025-01-02 03-04-05", true}};
    begin_frame();
    PageFrame pf{look, nullptr, dialogs.shown, host};
    frame_update(app, pf);
    // The frame is driven by hand here because the test needs the draw data that end_frame
    // returns.
    EXPECT_FALSE(window_dimmed(gui.end_frame()));
    // The tag is as wide as its text, its fill behind all of it.
    const Item* tag = find("tag", " Gameplay: pitch ");
    ASSERT_NE(tag, nullptr);
    EXPECT_GT(tag->rect.width(), 40.0f);
    EXPECT_GT(tag->rect.height(), 10.0f);
    // The backup row's buttons end at their card's right margin.
    const Item* remove = find("button", "Delete");
    ASSERT_NE(remove, nullptr);
    const auto cards = all("card", "");
    ASSERT_EQ(cards.size(), 3U);
    // Of the three cards the second holds the backups and the third the recent matches.
    const kro_style::Rect card = cards[1]->rect;
    const CardLook edge = card_look(app.art);
    // The outline takes up room inside the card too, so the button ends at the right edge less the
    // margin and the outline.
    EXPECT_NEAR(remove->rect.max.x, card.max.x - edge.margin_right - edge.outline_width, 1.0f);
    // As wide as the recent matches card, which spans the page.
    EXPECT_NEAR(card.max.x, cards[2]->rect.max.x, 1.0f);
    click("button", "Delete");
    ASSERT_TRUE(app.saves_question);
    // With no input at all the window asks for its own frames until the dim
    // has faded in (a sixth of a second, ten frames at 60 a second), and no
    // longer for it.
    int asked = 0;
    // The limit of 60 keeps a fade that never ends from hanging the test. About ten requests are
    // expected, and at least five are demanded below.
    for (; asked < 60 && host.repaint_after == DIM_FADE_FRAME; ++asked) frame();
    EXPECT_GE(asked, 5);
    EXPECT_LT(asked, 60);
    EXPECT_NE(host.repaint_after, DIM_FADE_FRAME);
    // One more frame by hand, now with the fade over, to look for the dim at its full colour.
    begin_frame();
    PageFrame again{look, nullptr, dialogs.shown, host};
    frame_update(app, again);
    EXPECT_TRUE(window_dimmed(gui.end_frame()));
}

// The window at 1280 x 800: recent matches with many Gameplay packs of
// ordinary ids wrap inside their card; a match with more packs than a row
// names is kept and counted.
struct NarrowSavesWindow : SavesWindow {
    NarrowSavesWindow() : SavesWindow(800, 1280) {}
};

TEST_F(NarrowSavesWindow, RecentMatchesWrapInsideTheirCard) {
    kro_records::Rules six, many;
    // Six packs are few enough for all to be named. The 65 of the next line exceed what one tag
    // names.
    for (int i = 1; i <= 6; ++i) six.emplace_back(fmt::format("author{}.gameplay-tweak", i), "1.0.0");
    for (int i = 1; i <= 65; ++i) many.emplace_back(fmt::format("author{}.gameplay-tweak", i), "1.0.0");
    choose_tab(app, LauncherPage::Saves);
    app.saves_read = true;
    app.recent_matches = {{"2025-03-14 18-05-33", "svault", {"aus", "france"}, {3, 1}, "morvd", six},
                          {"2025-03-13 18-05-33", "svault", {"england", "france"}, {0, 2}, "morvd", many}};
    frame();
    const auto cards = all("card", "");
    ASSERT_EQ(cards.size(), 3U);
    const kro_style::Rect card = cards[2]->rect;
    EXPECT_LE(card.max.x, 1280.0f);
    const std::string six_text = gameplay_tag_text(six);
    EXPECT_EQ(six_text, " Gameplay: author1.gameplay-tweak, author2.gameplay-tweak, author3.gameplay-tweak, "
                        "author4.gameplay-tweak, author5.gameplay-tweak, author6.gameplay-tweak ");
    const std::string many_text = gameplay_tag_text(many);
    // Eight names are written out and the rest counted: 65 - 8 = 57.
    EXPECT_TRUE(many_text.ends_with("author8.gameplay-tweak and 57 more ")) << many_text;
    for (const std::string& text : {six_text, many_text}) {
        const Item* tag = find("tag", text);
        ASSERT_NE(tag, nullptr) << text;
        // Both edges are checked, because a long tag has to wrap within the card rather than run
        // out on either side.
        EXPECT_GE(tag->rect.min.x, card.min.x);
        EXPECT_LE(tag->rect.max.x, card.max.x) << text;
    }
    // The score and detail lines share the card with the long tags and must not be pushed past its
    // edge.
    for (const char* text : {"aus 3 - 1 france", "svault, 2025-03-14 18-05-33 UTC", "england 0 - 2 france"}) {
        const Item* row = find("label", text);
        ASSERT_NE(row, nullptr) << text;
        EXPECT_LE(row->rect.max.x, card.max.x) << text;
    }
}

TEST(Dialogs, ActBeatsShouldCloseAndTheBackdropCancels) {
    // The second argument says that the dialog was asked to close, as by Escape. It decides only
    // when no button was chosen; without either the dialog stays open.
    EXPECT_EQ(confirmation_outcome(DialogChoice::Act, true), DialogOutcome::Act);
    EXPECT_EQ(confirmation_outcome(DialogChoice::Act, false), DialogOutcome::Act);
    EXPECT_EQ(confirmation_outcome(DialogChoice::Keep, false), DialogOutcome::Close);
    EXPECT_EQ(confirmation_outcome(DialogChoice::NoAnswer, true), DialogOutcome::Close);
    EXPECT_EQ(confirmation_outcome(DialogChoice::NoAnswer, false), DialogOutcome::Stay);
}

TEST(SavesCards, Texts) {
    EXPECT_EQ(rules_text({{"pitch", "1.2.0"}, {"wind", "0.3"}}), (std::vector<std::string>{"pitch 1.2.0", "wind 0.3"}));
    kro_records::Match m{"2025-03-14 18-05-33", "tkq_sum", {"england", "france"}, {-1, 2}, "Morvd", {}};
    // The detail line starts with the stadium for this kind of match. For "chal_03" below, the
    // kind takes the stadium's place.
    EXPECT_EQ(recent_match_detail(m), "tkq_sum, 2025-03-14 18-05-33 UTC");
    m.kind = "chal_03";
    EXPECT_EQ(recent_match_detail(m), "chal_03, 2025-03-14 18-05-33 UTC");
    EXPECT_EQ(question_text(DeleteBackup{Backup{"x", "2025-01-02 03-04-05", false}}).body,
              "The copy of 2025-01-02 03-04-05 (UTC) is deleted.");
}

}  // namespace
}  // namespace kro_launcher
