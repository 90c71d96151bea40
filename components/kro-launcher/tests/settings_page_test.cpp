/*
 * Exercises the launcher's settings page on two levels. Helper functions for dates, languages,
 * sizes and key bindings are called directly with chosen inputs, while the window tests draw
 * headless frames, find widgets by kind and id, click them and read the saved files back from
 * disk. Those window tests share a fixture that points KRO_SETTINGS and KRO_SAVE_DIR at temporary
 * folders before it makes the App, so the order in its constructor matters. Settings and key
 * bindings go to separate files, and the tests check that a change to one reaches the right file
 * and leaves the line of text the user should see.
 */
#include "kro_launcher/pages/settings_page.hpp"

#include <gtest/gtest.h>

#include <thread>

#include <kro_settings/file.hpp>

#include "kro_launcher/pages/controls_keys.hpp"
#include "kro_launcher/window/frame.hpp"
#include "kro_launcher/pages/setup_cards.hpp"
#include "temp_dir.hpp"
#include "window_fixture.hpp"

namespace kro_launcher {
namespace {

namespace fs = std::filesystem;
using kro_style::Item;
using testing::TempDir;
using testing::write_file;

// The parse is loose. The text is cut to ten bytes and split at dashes, the month is read as a
// number, and leading zeros are dropped from the day, so day "00" becomes empty. "2024-007-9" is
// exactly ten bytes and gives month 7, but the long run of nines loses its day to the cut and
// comes back unchanged, as does month 13.
TEST(FormatDate, ReadsTheDatePartByItsBytes) {
    const struct {
        std::string_view in, out;
    } cases[] = {
        {"2024-03-05T10:00:00Z", "5 Mar 2024"},
        {"2024-12-31", "31 Dec 2024"},
        {"2024-13-01", "2024-13-01"},
        {"March 5", "March 5"},
        {"2024-03-00", " Mar 2024"},
        {"2024-+7-09", "9 Jul 2024"},
        {"2024-+-09", "2024-+-09"},
        {"2024-007-9", "9 Jul 2024"},
        {"2024-99999999999999999999-09", "2024-99999999999999999999-09"},
        {"2024-03", "2024-03"},
        {"", ""},
        {"-1-2", "2 Jan "},
        // The eleventh byte inside a character: the text is read whole, so
        // the day runs on past the tenth byte.
        {"2024-03-0\xc3\xa9x", "\xc3\xa9x Mar 2024"},
        {"2024-03-05\xc3\xa9", "5 Mar 2024"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_date(c.in), c.out) << c.in;
}

// A language counts as present through either a folder or a .ccd file of its name. "klingon" is in
// the data but has no table row, so it is not offered. No data folder and an empty one both give
// an empty list.
TEST(GameLanguages, OffersTheTableRowsTheDataHas) {
    TempDir data;
    write_file(data.path() / "language" / "french" / "x.txt", "");
    write_file(data.path() / "language" / "english.ccd", "");
    write_file(data.path() / "language" / "klingon.ccd", "");
    std::vector<std::string> names;
    for (const LanguageRow& r : game_languages(data.path())) names.push_back(r.name);
    EXPECT_EQ(names, (std::vector<std::string>{"English (UK)", "French"}));
    EXPECT_TRUE(game_languages(std::nullopt).empty());
    TempDir empty;
    EXPECT_TRUE(game_languages(empty.path()).empty());
}

TEST(DisplaySizes, AddTheMonitorAndTheSettingSorted) {
    kro_settings::Display d;
    auto sizes = display_sizes(d, Size{1920, 1080});
    // The count later goes from 8 to 10 because 1024 x 768 and 2560 x 1600 are both new to the
    // list. 1920 x 1080 is one of its fixed rows already, so a monitor of that size adds no
    // duplicate.
    EXPECT_EQ(sizes.size(), 8U);
    EXPECT_EQ(size_text({1920, 1080}, Size{1920, 1080}), "1920 x 1080  (this monitor)");
    EXPECT_EQ(size_text({1920, 1080}, std::nullopt), "1920 x 1080");
    d.width = 1024;
    d.height = 768;
    sizes = display_sizes(d, Size{2560, 1600});
    ASSERT_EQ(sizes.size(), 10U);
    EXPECT_EQ(sizes.front(), (Size{1024, 768}));
    EXPECT_TRUE(std::is_sorted(sizes.begin(), sizes.end()));
    EXPECT_EQ(to_pixels(1280, 720, 1.5f), (Size{1920, 1080}));
    // Out-of-range results are clamped, not converted: a negative width becomes 0 and 1e12 becomes
    // the largest 32-bit value. Casting such floats straight to an unsigned integer would be
    // undefined behaviour.
    EXPECT_EQ(to_pixels(-3, 1e12f, 1), (Size{0, 4294967295U}));
}

TEST(ControlsKeys, NamesAndDefaults) {
    EXPECT_EQ(key_name(43), "Escape");
    EXPECT_EQ(key_name(0), "none");
    // Codes without a name of their own still get a readable text that carries the number, and the
    // wording depends on the code: 10 is a pad button, 14 and 35 are keys.
    EXPECT_EQ(key_name(10), "pad button 10");
    EXPECT_EQ(key_name(14), "key 14");
    EXPECT_EQ(key_name(35), "key 35");
    EXPECT_EQ(key_name(83), "`");
    const kro_plix::KeyBindings keys = default_key_bindings();
    EXPECT_FALSE(keys.path);
    EXPECT_EQ(keys.sections, (std::array<std::uint8_t, 2>{0, 1}));
    // Actions without a default key read as 0, the code that key_name shows as "none". The second
    // set leaves 6 and 9 unbound as well.
    for (std::uint16_t a : {3, 0}) EXPECT_EQ(keys.key_for(0, a), 0) << a;
    for (std::uint16_t a : {3, 0, 6, 9}) EXPECT_EQ(keys.key_for(1, a), 0) << a;
    EXPECT_EQ(keys.key_for(0, 1), 242);
    EXPECT_EQ(keys.key_for(1, 1), 59);
}

TEST(ControlsKeys, RebindTakesTheKeyFromTheOtherPlayer) {
    kro_plix::KeyBindings keys = default_key_bindings();
    // 59 is the second set's default for action 1, so giving it to the first set must clear it
    // there.
    rebind(keys, 0, 1, 59);
    EXPECT_EQ(key_name(keys.key_for(0, 1)), "W");
    EXPECT_EQ(key_name(keys.key_for(1, 1)), "none");
    rebind(keys, 1, 16, 58);
    // A key need not be unique inside one set: after the call actions 16 and 17 both read 58.
    EXPECT_EQ(keys.key_for(1, 16), 58);
    EXPECT_EQ(keys.key_for(1, 17), 58);
    // Codes the game keeps per player (here 20) stay in the player's own set.
    rebind(keys, 0, 2, 20);
    EXPECT_EQ(keys.key_for(0, 2), 20);
}

TEST(SettingsPageState, SavesControlsIntoANewFolder) {
    TempDir dir;
    const fs::path key_file = dir.path() / "not yet" / "KeyConfig data";
    // Neither the key file nor its folder exists yet. Loading must not report that as an error,
    // and saving must create the folder.
    SettingsPage page = SettingsPage::load_from(dir.path() / "settings.ron", key_file);
    EXPECT_FALSE(page.message);
    rebind(page.keys, 0, 1, 59);
    page.save_controls();
    ASSERT_TRUE(page.message);
    EXPECT_EQ(*page.message, Message::success("Controls saved. The game uses them the next time it starts."));
    const std::string bytes = testing::read_file(key_file);
    // The file has a fixed size of 288 bytes, a four-byte start and 71 groups of four.
    ASSERT_EQ(bytes.size(), 4 + 4 * 71U);
    EXPECT_EQ(bytes.substr(0, 4), std::string("\x01\x01\x44\x50", 4));
    // The first set took 59 from the second, and the cleared binding has to survive the round
    // trip: a reload gives 0, not the default 59.
    EXPECT_EQ(SettingsPage::load_from(std::nullopt, key_file).keys.key_for(1, 1), 0);

    // Without a key file path there is nowhere to write, so only the general failure text is
    // possible. The blocked case below does have a path, and its message begins with the folder
    // that could not be used.
    SettingsPage none = SettingsPage::load_from(std::nullopt);
    none.save_controls();
    EXPECT_EQ(*none.message, Message::failure("The controls could not be saved."));
    // A file where the folder should be.
    write_file(dir.path() / "blocked", "");
    SettingsPage blocked = SettingsPage::load_from(std::nullopt, dir.path() / "blocked" / "KeyConfig data");
    blocked.save_controls();
    ASSERT_TRUE(blocked.message);
    EXPECT_FALSE(blocked.message->ok);
    EXPECT_TRUE(blocked.message->text->starts_with((dir.path() / "blocked").string() + ": ")) << *blocked.message->text;
}

// Headless frames of the window on the Settings page, its files in folders
// of the test's own.
struct SettingsWindow : ::testing::Test, testing::HeadlessWindow {
    testing::ScriptedDialogs dialogs;
    TempDir root, library, config, saves;
    // Members are initialised in the order they are declared, so config has to stand above this
    // line. App comes last and is therefore destroyed before the folders it uses are removed.
    fs::path settings_file = config.path() / "settings.ron";
    App app;

    SettingsWindow() : HeadlessWindow(2200) {
        ::setenv("KRO_SETTINGS", settings_file.c_str(), 1);
        ::setenv("KRO_SAVE_DIR", saves.path().c_str(), 1);
        // Made only after both variables are set, so that the page takes its settings file and key
        // file from the test's folders.
        app = App::make(root.path(), library.path(), std::make_shared<MemoryCredentials>(), root.path() / "none");
        app.check_updates_next_frame = false;
        choose_tab(app, LauncherPage::Settings);
    }
    // KRO_SETTINGS stays set for whatever runs next in this process, on a path that does not
    // exist, while KRO_SAVE_DIR is removed.
    ~SettingsWindow() override {
        ::setenv("KRO_SETTINGS", "/nonexistent/kro-launcher-tests/settings.ron", 1);
        ::unsetenv("KRO_SAVE_DIR");
    }

    void frame() override { page_frame(app, dialogs.shown); }
    // Draws a frame first, so that state a test has just changed directly on app is on screen
    // before the base class clicks.
    void click(std::string_view kind, std::string_view id) {
        frame();
        HeadlessWindow::click(kind, id);
    }
    std::optional<Message> message() const { return app.settings_page.message; }
};

TEST_F(SettingsWindow, AWindowModeIsSavedAtOnceWithTheGreenLine) {
    frame();
    ASSERT_NE(find("label", "Settings"), nullptr);
    // Drawing the page alone must not write the settings file; only a change does.
    EXPECT_FALSE(fs::exists(settings_file));
    click("radio", "Borderless");
    auto read = kro_settings::read_settings(settings_file);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->display.mode, kro_settings::WindowMode::Borderless);
    const Item* saved = find("label", "Saved. The game uses them the next time it starts.");
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->colour, GREEN);
    // The explanation beside the option sits level with the option's text.
    const Item* radio = find("radio", "Borderless");
    const Item* why = find("label", "A window covering the monitor, at the monitor's resolution.");
    ASSERT_TRUE(radio && why);
    EXPECT_NEAR(why->rect.centre().y, radio->rect.centre().y, 1.5f);
    // The option already chosen changes nothing.
    fs::remove(settings_file);
    click("radio", "Borderless");
    // The file was removed just before, so another save would have brought it back.
    EXPECT_FALSE(fs::exists(settings_file));
}

TEST_F(SettingsWindow, WithoutAConfigFolderEveryChangeSaysSo) {
    app.settings_page = SettingsPage::load_from(std::nullopt);
    click("checkbox", "Momentum");
    // The change still applies in memory although it cannot be stored; only the red line tells the
    // user.
    EXPECT_FALSE(app.settings_page.settings.gameplay.momentum);
    const Item* line = find("label", "No config folder in this environment.");
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->colour, RED);
}

TEST_F(SettingsWindow, ASliderSavesOnceWhenTheDragEnds) {
    frame();
    const Item* slider = find("slider", "Master");
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->text, "100%");
    const kro_style::Rect r = slider->rect;
    ImGuiIO& io = ImGui::GetIO();
    // The drag starts two pixels inside the right edge, where the slider is at 100%. Moving and
    // pressing happen on separate frames, so the slider is already hovered when the button goes
    // down.
    io.MousePos = {r.max.x - 2, r.centre().y};
    frame();
    io.MouseDown[0] = true;
    frame();
    for (float x = r.max.x - 2; x > r.min.x + r.width() * 0.4f; x -= 20) {
        io.MousePos = {x, r.centre().y};
        frame();
        EXPECT_FALSE(fs::exists(settings_file)) << "saved during the drag";
    }
    // Taken before the button is released, to compare with what the file holds afterwards. The
    // last step ends up to 20 pixels right of the 40% mark, so the check on the value is only a
    // loose upper bound.
    const float during = app.settings_page.settings.sound.master;
    EXPECT_LT(during, 0.7f);
    io.MouseDown[0] = false;
    frame();
    auto read = kro_settings::read_settings(settings_file);
    ASSERT_TRUE(read) << read.error();
    EXPECT_FLOAT_EQ(read->sound.master, during);
}

TEST_F(SettingsWindow, ControlsGoToTheKeyFileAndTheOtherSetLosesTheKey) {
    const fs::path key_file = saves.path() / "KeyConfig data";
    ASSERT_EQ(app.settings_page.keys.path, key_file);
    rebind(app.settings_page.keys, 0, 1, 59);
    frame();
    // The combo ids hold the action and then the player counted from one: "##key1-2" is action 1
    // of set 1.
    const Item* p1 = find("combo", "##key1-1");
    const Item* p2 = find("combo", "##key1-2");
    ASSERT_NE(p1, nullptr);
    ASSERT_NE(p2, nullptr);
    EXPECT_EQ(p1->text, "W");
    EXPECT_EQ(p2->text, "none");
    // Picking a key from the list saves the file.
    click("combo", "##key2-1");
    click("choice", "##key2-1");  // the first row: "Left mouse button"
    EXPECT_EQ(app.settings_page.keys.key_for(0, 2), 11);
    EXPECT_EQ(*message(), Message::success("Controls saved. The game uses them the next time it starts."));
    EXPECT_EQ(testing::read_file(key_file).size(), 288U);
    // The earlier rebind was made in memory without a save. It is in the file because saving
    // writes the whole table, not just the key that was picked.
    EXPECT_EQ(kro_plix::KeyBindings::load(key_file).key_for(0, 1), 59);
}

TEST_F(SettingsWindow, BackToTheDefaultsSavesAndKeepsTheKeys) {
    app.settings_page.settings.display.vsync = false;
    app.settings_page.settings.language = "French";
    rebind(app.settings_page.keys, 0, 1, 59);
    // The second round starts with settings that are already the defaults and with the file
    // removed. The button must write it again, unlike a radio option that is already chosen.
    for (int i = 0; i < 2; ++i) {
        click("button", "Back to the defaults");
        auto read = kro_settings::read_settings(settings_file);
        ASSERT_TRUE(read) << read.error();
        EXPECT_EQ(*read, kro_settings::Settings{});
        EXPECT_EQ(*message(), Message::success("Saved. The game uses them the next time it starts."));
        fs::remove(settings_file);
    }
    EXPECT_EQ(app.settings_page.keys.key_for(0, 1), 59);
    ASSERT_NE(find("label", settings_file.string()), nullptr);
}

TEST_F(SettingsWindow, LanguagesComeFromTheGameData) {
    frame();
    ASSERT_NE(find("label", "Import the game to choose from its languages."), nullptr);
    const Item* closed = find("combo", "##language");
    ASSERT_NE(closed, nullptr);
    EXPECT_EQ(closed->text, "English (US), as the game starts");
    for (const auto& [text, combo] : {std::pair{"The game's language", "##language"}, std::pair{"Resolution", "##resolution"}}) {
        const Item* l = find("label", text);
        const Item* c = find("combo", combo);
        ASSERT_TRUE(l && c) << text;
        EXPECT_NEAR(l->rect.centre().y, c->rect.centre().y, 1.5f) << text;
    }
    TempDir data;
    write_file(data.path() / "language" / "US.ccd", "");
    write_file(data.path() / "language" / "FRENCH.ccd", "");
    app.profile.data = data.path();
    // A language the data does not offer shows as the default row in the combo, but opening the
    // list must not overwrite the stored value.
    app.settings_page.settings.language = "klingon";
    click("combo", "##language");
    std::vector<std::string> rows;
    for (const Item& i : items)
        if (i.kind == "choice" && i.id == "language") rows.push_back(i.text);
    // File names match whatever their case, so FRENCH.ccd gives "French". US.ccd adds no second
    // row, since the default row already stands for it.
    EXPECT_EQ(rows, (std::vector<std::string>{"English (US), as the game starts", "French"}));
    EXPECT_EQ(find("combo", "##language")->text, "English (US), as the game starts");
    EXPECT_EQ(app.settings_page.settings.language, "klingon");
}

}  // namespace
}  // namespace kro_launcher
