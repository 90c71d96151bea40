/*
 * Draws the launcher's window without a screen against a local HTTP server that plays the release
 * feed, and checks the News page, the start-up check and the update card. The fixture points the
 * environment at its own server and settings file, then each test calls make_app, after writing
 * any settings it wants read. Drawing frames starts the request and collects its answer into
 * app.releases. The last test needs no server: it draws the card's body directly, once for each
 * state without a release.
 */
#include "kro_launcher/pages/news_page.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "fake_server.hpp"
#include "kro_launcher/window/frame.hpp"
#include "kro_launcher/releases/release_feed.hpp"
#include "kro_settings/file.hpp"
#include "temp_dir.hpp"
#include "window_fixture.hpp"

namespace kro_launcher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kro_style::Item;
using testing::FakeServer;
using testing::TempDir;

// Twelve releases, v0.1.0 to v0.1.11 except that the fourth is v0.2.0;
// v0.1.5 is a test build.
std::string feed_json() {
    std::string out = "[";
    for (int i = 0; i < 12; ++i) {
        // For i = 3 the tag is v0.2.0 and the month 1 + 3 % 9 = 4, so its date is 2025-04-02. The
        // remainder keeps the month to one digit, which the fixed "0" before it needs: i = 9
        // starts again at January.
        const std::string tag = i == 3 ? "v0.2.0" : fmt::format("v0.1.{}", i);
        // The text goes through fmt, so a doubled brace stands for one brace of JSON. The first
        // placeholder is the comma between releases, left empty for the first one to keep the
        // array valid.
        out += fmt::format(R"({}{{"tag_name":"{}","name":"Release {}","published_at":"2025-0{}-02T10:00:00Z",)"
                           R"("prerelease":{},)"
                           R"("body":"## New\n- item {}","assets":[{{"name":"KRO-{}-setup.exe",)"
                           R"("browser_download_url":"http://127.0.0.1:9/x","size":12000000}}]}})",
                           i == 0 ? "" : ",", tag, tag, 1 + i % 9, i == 5, i, tag);
    }
    return out + "]";
}

// The app is left as a plain App by the constructor. A test calls make_app itself, so that it can
// write the settings file first.
struct NewsWindow : ::testing::Test, testing::HeadlessWindow {
    testing::ScriptedDialogs dialogs;
    TempDir root, library, config;
    FakeServer server;
    App app;

    NewsWindow() : HeadlessWindow(2600) {
        server.routes().Get("/releases", [](const auto&, auto& res) { res.set_content(feed_json(), "application/json"); });
        server.start();
        ::setenv("KRO_RELEASES_URL", server.url("/releases").c_str(), 1);
        ::setenv("KRO_SETTINGS", (config.path() / "settings.ron").c_str(), 1);
    }
    // The environment belongs to the whole process. Without these lines later tests would look for
    // a server that has stopped and a folder that is deleted, so the offline values are put back,
    // this time overwriting.
    ~NewsWindow() override {
        ::setenv("KRO_RELEASES_URL", "http://127.0.0.1:9/none", 1);
        ::setenv("KRO_SETTINGS", "/nonexistent/kro-launcher-tests/settings.ron", 1);
    }
    // Reads the settings file as it is now: check_updates_next_frame follows the check_on_start
    // found there, and a missing file leaves the check on.
    void make_app() {
        app = App::make(root.path(), library.path(), std::make_shared<MemoryCredentials>(), root.path() / "none");
    }
    void frame() override { page_frame(app, dialogs.shown); }
    // A frame is drawn first because a test may have just changed app.page, and the widget to
    // click must be among the items of the page now chosen.
    void click(std::string_view kind, std::string_view id) {
        frame();
        HeadlessWindow::click(kind, id);
    }
    // Draws until an answer is in, whether a list or an error, for at most 1000 rounds of 5 ms
    // plus drawing time. The frame after the loop records the page with that answer on it.
    void frames_until_answered() {
        for (int i = 0; i < 1000 && !app.releases; ++i) {
            frame();
            std::this_thread::sleep_for(5ms);
        }
        ASSERT_TRUE(app.releases);
        frame();
    }
    // Each release card shows its date; the update card shows none.
    std::size_t release_cards() const {
        std::size_t n = 0;
        // This works because every date in the feed is in 2025 and a card writes it like "2 Apr
        // 2025".
        for (const Item& i : items)
            if (i.kind == "label" && i.id.ends_with(" 2025")) ++n;
        return n;
    }
};

TEST_F(NewsWindow, NotCheckedThenTenCardsAndTheNewerRelease) {
    // The player turned the start-up check off.
    kro_settings::Settings quiet;
    quiet.updates.check_on_start = false;
    ASSERT_TRUE(kro_settings::write_settings(config.path() / "settings.ron", quiet));
    make_app();
    EXPECT_FALSE(app.check_updates_next_frame);
    app.page = LauncherPage::News;
    frame();
    ASSERT_NE(find("label", "This is version 0.1.4."), nullptr);
    ASSERT_NE(find("label", "Not checked yet."), nullptr);
    EXPECT_EQ(find("label", "Version 0.2.0 is out"), nullptr);
    // Opening the page alone sends nothing; the request waits for the button.
    EXPECT_FALSE(app.releases_job);
    click("button", "Check now");
    frames_until_answered();
    ASSERT_TRUE(*app.releases) << app.releases->error();
    // The feed has twelve releases, but the page stops at ten cards.
    EXPECT_EQ(release_cards(), 10U);
    // The running version is 0.1.4. The releases v0.1.5 to v0.1.11 are newer too, yet the card
    // names the highest version, 0.2.0.
    ASSERT_NE(find("label", "Version 0.2.0 is out"), nullptr);
    ASSERT_NE(find("label", "Release v0.2.0"), nullptr);
    EXPECT_NE(find("label", "2 Apr 2025"), nullptr);
    // The one test build has its tag beside its title.
    const auto tags = all("tag", " test build ");
    ASSERT_EQ(tags.size(), 1U);
    const Item* title = find("label", "Release v0.1.5");
    ASSERT_NE(title, nullptr);
    // The tag starts to the right of the title's end, and its top lies above the title's bottom,
    // so it cannot have wrapped to the line below.
    EXPECT_GT(tags[0]->rect.min.x, title->rect.max.x);
    EXPECT_LT(tags[0]->rect.min.y, title->rect.max.y);
    EXPECT_GT(tags[0]->rect.width(), 20.0f);
    // No installer this system may run: the card says so and offers none.
    EXPECT_NE(find("label", NO_INSTALLER_TEXT), nullptr);
    EXPECT_EQ(find("button", "Download and install"), nullptr);
    // All the frames drawn while waiting led to a single request.
    EXPECT_EQ(server.seen().size(), 1U);
}

TEST_F(NewsWindow, TheStartUpCheckRunsAndFillsThePlayCard) {
    make_app();
    EXPECT_TRUE(app.check_updates_next_frame);
    frame();
    frames_until_answered();
    ASSERT_TRUE(*app.releases) << app.releases->error();
    // The start-up check also asks once, however many frames pass before the answer.
    EXPECT_EQ(server.seen().size(), 1U);
    // The Play page's card shows the feed's first release.
    app.page = LauncherPage::Play;
    frame();
    // In the JSON v0.2.0 stands fourth, after v0.1.0 to v0.1.2. The Play card writes its date in
    // the feed's year-month-day form, unlike the News page.
    EXPECT_NE(find("label", "v0.2.0"), nullptr);
    EXPECT_NE(find("label", "  2025-04-02"), nullptr);
}

TEST_F(NewsWindow, TheCheckBoxSavesTheSetting) {
    make_app();
    // Keeps the frames below from starting a request, as this test is about the settings file
    // alone.
    app.check_updates_next_frame = false;
    app.page = LauncherPage::News;
    click("checkbox", "Check when the launcher opens");
    auto read = kro_settings::read_settings(config.path() / "settings.ron");
    ASSERT_TRUE(read) << read.error();
    EXPECT_FALSE(read->updates.check_on_start);
    EXPECT_EQ(app.settings_page.message, Message::success("Saved. The game uses them the next time it starts."));
}

TEST(UpdateCard, PlayCardStatesWithoutARelease) {
    // No answer yet, an empty list and an error are three different states. The last two cases
    // carry the same words, and only the "Couldn't check: " in front tells the error from the
    // empty list.
    const struct {
        Answer<std::vector<Release>> releases;
        bool job;
        std::string_view status;
    } cases[] = {
        {std::nullopt, false, "Not checked for updates yet."},
        {std::nullopt, true, "Looking for updates."},
        {JobResult<std::vector<Release>>{}, false, "No releases are published yet."},
        {JobResult<std::vector<Release>>(std::unexpected(std::string("No releases are published yet."))), false,
         "Couldn't check: No releases are published yet."},
    };
    for (const auto& c : cases) {
        kro_style::HeadlessGui gui{800, 600};
        kro_style::RecordingTextures textures;
        kro_style::Context look;
        std::vector<Item> items;
        look.textures = &textures;
        look.recorder = &items;
        // The fonts go into the ImGui context that gui has set up, and must be there before the
        // first new_frame.
        look.look.fonts = kro_style::FontBook::install(ImGui::GetIO(), kro_style::FontDefinitions::defaults());
        testing::ScriptedDialogs dialogs;
        kro_style::HostFrame host;
        App app;
        app.releases = c.releases;
        // No worker stands behind this slot, so its result cell stays empty and the job counts as
        // running for the whole frame.
        if (c.job) app.releases_job = JobSlot<JobResult<std::vector<Release>>>{std::make_shared<Progress>(),
                                                                               std::make_shared<ResultCell<JobResult<std::vector<Release>>>>()};
        gui.new_frame();
        ImGui::Begin("card");
        PageFrame pf{look, nullptr, dialogs.shown, host};
        latest_update_body(app, pf, {{10, 10}, {300, 300}});
        ImGui::End();
        gui.end_frame();
        bool found = false, v = false, button_enabled = false;
        for (const Item& i : items) {
            found |= i.kind == "label" && i.text == c.status;
            v |= i.kind == "label" && i.text == "v0.1.4";
            if (i.text == "Check for updates") button_enabled = i.enabled;
        }
        EXPECT_TRUE(found) << c.status;
        EXPECT_TRUE(v);
        // The button is greyed while a job runs, so a second check cannot be started on top of it.
        EXPECT_EQ(button_enabled, !c.job) << c.status;
    }
}

}  // namespace
}  // namespace kro_launcher
