// The profile page, the Review page and the submit and report dialogs in a
// headless window against a loopback store.

#include "kro_launcher/pages/account_pages.hpp"
#include "kro_launcher/pages/account_panels.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <thread>

#include <kro_packs/archive.hpp>

#include "fake_server.hpp"
#include "kro_launcher/account/avatar.hpp"
#include "kro_launcher/window/frame.hpp"
#include "kro_launcher/pages/setup_cards.hpp"
#include "temp_dir.hpp"

namespace kro_launcher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kro_style::Item;
using testing::TempDir;
using testing::write_file;

// The limits are for what the player sees, so a cut must fall between UTF-8 characters and never
// inside one. The three cases are a cut in two-byte text, a cut in plain ASCII and a text exactly
// at its limit.
TEST(AccountTexts, LimitsCountCharactersNotBytes) {
    std::string name = "\xc3\xa9\xc3\xa9\xc3\xa9";  // three two-byte characters
    clip_to_characters(name, 2);
    EXPECT_EQ(name, "\xc3\xa9\xc3\xa9");
    // 30 letters are cut to the account name limit, which the next check pins at 24.
    std::string long_name(30, 'a');
    clip_to_characters(long_name, ACCOUNT_NAME_LIMIT);
    EXPECT_EQ(character_count(long_name), 24U);
    std::string wide;
    for (int i = 0; i < 1000; ++i) wide += "\xe2\x82\xac";  // 1000 characters, 3000 bytes
    // A limit applied to bytes would keep only a third of this text, since each euro sign takes
    // three bytes.
    std::string kept = wide;
    clip_to_characters(kept, REPORT_NOTE_LIMIT);
    EXPECT_EQ(kept, wide) << "a 1000-character note is kept whole";
}

// Checks the small text helpers behind the submit and report dialogs, without a window or a store.
TEST(AccountTexts, SubmitPieces) {
    // Line ends of both kinds split the text, the spaces around a line are dropped, and empty
    // lines give no entry.
    EXPECT_EQ(screenshot_lines("a\r\n\n  b  \nc"), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(screenshot_lines(""), std::vector<std::string>{});
    // Surrounding spaces do not count against a link. The upper-case HTTP and the ftp links are
    // both refused.
    EXPECT_TRUE(link_may_submit("  https://x/y.kropack"));
    EXPECT_FALSE(link_may_submit("HTTP://x"));
    EXPECT_FALSE(link_may_submit("ftp://x"));
    // Megabytes are decimal with one rounded digit: 12345678 / 1000000 = 12.3, and 999999 bytes
    // round up to 1.0.
    EXPECT_EQ(size_in_megabytes(12'345'678), "12.3");
    EXPECT_EQ(size_in_megabytes(999'999), "1.0");
    // The problems are reported one at a time in a fixed order: no statement at all, own work not
    // ticked, then the licence. Each step below repairs one so that the next can show.
    kro_packs::Pack pack;
    EXPECT_EQ(statement_problem(pack), "it has no statement for the store");
    pack.declaration = kro_packs::Declaration{false, false, "MIT", ""};
    EXPECT_EQ(statement_problem(pack), "the statement that everything in it is the authors' own work is not ticked");
    pack.declaration->own_work = true;
    // A licence of nothing but spaces counts as none.
    pack.declaration->licence = "  ";
    EXPECT_EQ(statement_problem(pack), "no licence");
    pack.declaration->licence = "MIT";
    EXPECT_EQ(statement_problem(pack), std::nullopt);
    EXPECT_EQ(reason_label("broken"), "Broken or doesn't work");
    // A reason without a label of its own is shown as it came.
    EXPECT_EQ(reason_label("spam"), "spam");
    // The crop moves along the longer side: 300 x 200 goes left to right, 200 x 300 top to bottom,
    // and a square has nothing to move.
    EXPECT_EQ(crop_direction(300, 200), "Left to right");
    EXPECT_EQ(crop_direction(200, 300), "Top to bottom");
    EXPECT_EQ(crop_direction(200, 200), std::nullopt);
    EXPECT_EQ(role_badge("admin"), " Admin ");
    EXPECT_EQ(role_badge("player"), "");
    EXPECT_EQ(role_badge("moderator"), " Reviewer ") << "an unknown role reads as a reviewer";
}

// Paths are counted by the part before the first slash, so two files under textures give "2
// textures". A file outside any folder counts under its own name.
TEST(ReviewSummaryText, CountsPartsByTopFolderInByteOrder) {
    EXPECT_EQ(review_contents_text({"textures/a.png", "textures/b.png", "movies/intro.mp4"}), "1 movies, 2 textures");
    // Byte order puts the capital Z (0x5A) ahead of the small f (0x66).
    EXPECT_EQ(review_contents_text({"fonts.txt", "Zed/x"}), "1 Zed, 1 fonts.txt");
    EXPECT_EQ(review_contents_text({}), "nothing the remaster reads");
}

// Answers file dialogs from a queue, first in first out, so a test must push the path before it
// clicks the button that asks for a file.
struct Dialogs final : FileDialog {
    std::deque<fs::path> files;
    DialogAnswer open_file(const std::vector<FileFilter>&) override {
        // With nothing queued the answer is an empty optional, so no real dialog opens and the
        // test does not block.
        if (files.empty()) return std::optional<fs::path>();
        fs::path f = files.front();
        files.pop_front();
        return std::optional(f);
    }
    DialogAnswer pick_folder() override { return std::optional<fs::path>(); }
};

// Runs the whole launcher in a headless ImGui window against a local store. Each frame the look's
// recorder fills items with what was drawn; tests look things up there by kind and id and click at
// the recorded rectangles. launcher is declared last, so it is destroyed first, while the server,
// the textures and the recorder it uses still exist.
struct AccountWindow : ::testing::Test {
    kro_style::HeadlessGui gui{1360, 4000};
    kro_style::RecordingTextures textures;
    kro_style::Context look;
    std::vector<Item> items;
    std::shared_ptr<Dialogs> dialogs = std::make_shared<Dialogs>();
    kro_style::HostFrame host;
    TempDir root, library, scratch;
    // What the store's handlers read is declared before the server, so it
    // outlives the server's thread.
    std::string profile_json = R"({"id":"u1","name":"Ann","joined":"2026-01-02","role":"reviewer","packs":[],"collections":[]})";
    std::string archive_bytes;
    std::string avatar_png;
    bool refuse_deletion = true;
    testing::FakeServer server;
    std::unique_ptr<LauncherApp> launcher;

    // A PNG of w × h pixels: red on the left half, green on the top half.
    static std::string picture_png(std::uint32_t w, std::uint32_t h) {
        Picture p{std::vector<std::uint8_t>(std::size_t{w} * h * 4), w, h};
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x) {
                // Pixels lie row by row with four bytes each: in a picture 80 wide, x = 1, y = 1
                // starts at byte (80 + 1) * 4 = 324.
                std::uint8_t* px = &p.pixels[(std::size_t{y} * w + x) * 4];
                px[0] = x < w / 2 ? 220 : 20;
                px[1] = y < h / 2 ? 220 : 20;
                px[2] = 90;
                px[3] = 255;
            }
        // A failed encoding gives an empty string instead of an error, and shows up later as a
        // picture that does not load.
        auto png = encode_png_rgba(p, 6);
        return png ? std::string(png->begin(), png->end()) : std::string();
    }
    // The own lists have arrived: the cards below them stay where they are.
    bool settled() { return app().viewed_profile && !app().my_submissions_job && !app().my_ratings_job; }
    // Looks through all recorded uploads and not just those of the last frame, so a name uploaded
    // earlier in the same test also counts.
    bool uploaded(std::string_view name) const {
        for (const auto& u : textures.uploads)
            if (u.name == name) return true;
        return false;
    }

    // Sets up the look and the store's answers. The routes are the whole store these tests see,
    // and their JSON holds the names, ids and dates that the tests look for on the pages.
    AccountWindow() {
        look.textures = &textures;
        look.recorder = &items;
        look.look.fonts = kro_style::FontBook::install(ImGui::GetIO(), kro_style::FontDefinitions::defaults());
        look.look.theme = kro_style::theme_values(false);
        kro_style::apply_theme(look.look.theme, ImGui::GetStyle());
        // Makes a handler with a fixed answer. The body is copied into the handler, which runs
        // long after this call has returned.
        auto json = [](std::string body) {
            return [body](const httplib::Request&, httplib::Response& res) { res.set_content(body, "application/json"); };
        };
        // Reads profile_json at the time of the request, so a test can change the profile and then
        // open it.
        server.routes().Get("/accounts/u1", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(profile_json, "application/json");
        });
        server.routes().Get("/me/listings",
                            json(R"([{"listing":3,"id":"ann.pitch","name":"Pitch","version":"1.0.0","status":"pending","submitted":"x"}])"));
        server.routes().Get("/me/ratings", json("[]"));
        // The screenshot is a javascript link on purpose: the Review page's test clicks it and
        // expects a refusal.
        server.routes().Get("/review/queue",
                            json(R"j([{"listing":9,"id":"bo.kit","name":"Kit","version":"2.0.0","kind":"Visual","licence":"MIT","url":"https://h/k.kropack","sha256":"00","size":5,"provenance":{"own_work":true},"submitted":"s","listed_before":0,"screenshots":["javascript:alert(1)"],"author":{"id":"u2","name":"Bo"}}])j"));
        server.routes().Get("/review/reports",
                            json(R"([{"id":4,"target_kind":"account","target_id":"u3","reason":"harmful","note":"n","at":"2026-03-04T05:06:07Z","about":"Cy","state":"open"}])"));
        server.routes().Get("/file.kropack", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(archive_bytes, "application/octet-stream");
        });
        // The same archive with one byte more, for a link that answers but gives another file.
        server.routes().Get("/longer.kropack", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(archive_bytes + "x", "application/octet-stream");
        });
        server.routes().Post("/listings", json(R"({"listing":12})"));
        server.routes().Get("/avatars/u1", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(avatar_png, "image/png");
        });
        // Answers with the show_discord value found in the request, so the account changes only if
        // the client really sent the new setting.
        server.routes().Put("/me", [](const httplib::Request& req, httplib::Response& res) {
            const bool show = req.body.find("\"show_discord\":true") != std::string::npos;
            res.set_content(fmt::format(R"({{"id":"u1","name":"Ann","discord_username":"ann_d","show_discord":{},)"
                                        R"("uploaded_avatar":false,"role":"player","joined":"2026-01-02"}})",
                                        show),
                            "application/json");
        });
        server.routes().Put("/me/avatar", [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
        // Says uploaded_avatar is true, while open() starts the session without it. A true value
        // in the session therefore shows that the account was read again after the upload.
        server.routes().Get("/me", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"({"id":"u1","name":"Ann","show_discord":false,"uploaded_avatar":true,"role":"player","joined":"2026-01-02"})",
                            "application/json");
        });
        server.routes().Get("/collections/c1", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(
                R"({"id":"c1","name":"Green set","author":{"id":"u1","name":"Ann"},"revision":1,"packs":1,"complete":false,)"
                R"("updated":"2026-02-03","items":[{"enabled":true,"listing":5,"id":"ann.a","name":"Grass","version":"1.0.0",)"
                R"("kind":"Visual","url":"https://x/a","sha256":"ab","size":5,"listed":true}]})",
                "application/json");
        });
        server.routes().Delete("/collections/c1", [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
        // Refuses with an error text until a test clears refuse_deletion, so one test can go
        // through both the failure and the success.
        server.routes().Delete("/me", [this](const httplib::Request&, httplib::Response& res) {
            if (refuse_deletion) {
                res.status = 500;
                res.set_content(R"({"error":"The store is busy."})", "application/json");
                return;
            }
            res.status = 204;
        });
        avatar_png = picture_png(80, 80);
        // The routes and the avatar are ready before the server starts. Its address goes into the
        // environment right after, before any test calls open().
        server.start();
        ::setenv("KRO_STORE_URL", server.url().c_str(), 1);
        ::setenv("KRO_STORE_PLAIN_LOOPBACK", "1", 1);
    }
    // The environment belongs to the whole process, so the two variables are taken out again and
    // do not reach the tests that run later.
    ~AccountWindow() override {
        ::unsetenv("KRO_STORE_URL");
        ::unsetenv("KRO_STORE_PLAIN_LOOPBACK");
    }

    // Builds a fresh launcher, signed in as u1 with the given role, and draws one frame so that
    // find() has something to search. It may be called several times in a test: the old launcher
    // goes, while the folders, the server and the recorded uploads stay.
    void open(std::string role) {
        kro_style::HostFrame first;
        App app = App::make(root.path(), library.path(), std::make_shared<MemoryCredentials>(), root.path() / "none");
        Me me;
        // The same id as the profile the store serves, so that profile is the player's own. Tests
        // that want to look at somebody else's change the session's id to "me" afterwards.
        me.id = "u1";
        me.name = "Ann";
        me.role = std::move(role);
        app.session = Session{BearerToken("t"), me};
        app.page = LauncherPage::Packs;
        launcher = std::make_unique<LauncherApp>(first, std::move(app), dialogs);
        frame();
    }
    App& app() { return launcher->app(); }
    // Draws one frame. The recorded items are cleared first, so find() sees just the latest frame
    // and each pointer it gave out earlier is dead after this call.
    void frame() {
        items.clear();
        host = {};
        host.look = &look;
        gui.new_frame();
        launcher->update(host);
        gui.end_frame();
    }
    // Returns the first match of the last frame, or null when nothing like it was drawn. The
    // pointer goes into items and must not be kept across frame().
    const Item* find(std::string_view kind, std::string_view id) const {
        for (const Item& i : items)
            if (i.kind == kind && i.id == id) return &i;
        return nullptr;
    }
    // Draws frames until done() holds, with a pause of 2 ms that gives background jobs and the
    // server time to work. It gives up after 3000 frames, which is at least 6 seconds. If done()
    // already holds, no frame is drawn.
    template <class Done>
    void frames_until(Done done) {
        for (int i = 0; i < 3000 && !done(); ++i) {
            frame();
            std::this_thread::sleep_for(2ms);
        }
        // ASSERT leaves only this helper: the test carries on after a timeout, with the failure
        // recorded.
        ASSERT_TRUE(done());
    }
    // Plays a full click over four frames: move there, press, release, move away. ImGui compares
    // the button between frames, so a press and release within one frame would not be seen as this
    // sequence. The items left afterwards are those of the frame after the release.
    void click(std::string_view kind, std::string_view id) {
        const Item* item = find(kind, id);
        ASSERT_NE(item, nullptr) << id;
        ImGuiIO& io = ImGui::GetIO();
        // The centre is copied before the first frame(), which clears items and leaves item
        // dangling.
        io.MousePos = item->rect.centre();
        frame();
        io.MouseDown[0] = true;
        frame();
        io.MouseDown[0] = false;
        frame();
        // Moves the pointer outside the window, so no later frame draws a hovered widget by
        // accident.
        io.MousePos = {-1, -1};
        frame();
    }
};

// Opens the player's own profile and checks that the account card, the list of submissions and the
// way to the Review page are all there for a reviewer.
TEST_F(AccountWindow, TheOwnProfileShowsTheAccountCardSubmissionsAndTheReviewButton) {
    open("reviewer");
    app().open_profile({}, "u1");
    app().load_my_lists({});
    // The list and the picture arrive on their own, in either order, so the wait covers both.
    frames_until([&] { return find("label", "Pitch  1.0.0") != nullptr && uploaded("picture u1"); });
    EXPECT_NE(find("label", "Waiting for review"), nullptr);
    EXPECT_NE(find("label", "Edit profile"), nullptr);
    // The store sends 2026-01-02; the card writes it out and drops the leading zero.
    EXPECT_NE(find("label", "Joined 2 Jan 2026"), nullptr);
    EXPECT_NE(find("tag", " Reviewer "), nullptr);
    // The upload may have come after the picture's place was drawn, so one more frame is needed
    // before the drawn texture is checked.
    frame();
    EXPECT_EQ(find("profile picture", "u1")->text, "picture u1") << "the fetched picture is drawn";
    EXPECT_NE(find("label", "Your name in the store"), nullptr) << "the Settings page's account rows";
    EXPECT_NE(find("button", "Save name"), nullptr);
    EXPECT_NE(find("button", "Log out"), nullptr);
    EXPECT_NE(find("label", "You can change your name once every 30 days."), nullptr);
    EXPECT_NE(find("label", "Your packs"), nullptr);
    // The pending Pitch appears among the submissions but not here, because the profile itself
    // lists no packs.
    EXPECT_NE(find("label", "No packs shared yet."), nullptr);
    EXPECT_NE(find("label", "No collections shared yet."), nullptr);
    EXPECT_EQ(find("button", "Use my Discord avatar"), nullptr) << "no uploaded picture";
    ASSERT_NE(find("button", "Open the Review page"), nullptr);
    click("button", "Open the Review page");
    EXPECT_EQ(app().page, LauncherPage::Review);
}

// Goes through a refused deletion by way of the buttons, then a successful one by a direct call.
// The session may only end once the store has agreed.
TEST_F(AccountWindow, DeletingTheAccountRunsAsAJob) {
    open("player");
    app().open_profile({}, "u1");
    frames_until([&] { return find("button", "Delete my account...") != nullptr; });
    click("button", "Delete my account...");
    ASSERT_TRUE(app().confirm_delete_account);
    // Draws the question that the first click asked for, so that its button can be found.
    frame();
    click("button", "Delete it");
    // The question closes at the click, whatever the store answers later.
    EXPECT_FALSE(app().confirm_delete_account);
    // The store refuses: the player stays signed in with the error in red.
    frames_until([&] { return !app().delete_account_job && app().account_message.text.has_value(); });
    EXPECT_TRUE(app().session.has_value());
    EXPECT_FALSE(app().account_message.ok);
    refuse_deletion = false;
    // Called directly so that the job can be seen in place as soon as the call returns, before
    // another frame runs.
    delete_account(app(), {});
    EXPECT_TRUE(app().delete_account_job.has_value()) << "the frame does not wait for the store";
    frames_until([&] { return !app().delete_account_job; });
    EXPECT_FALSE(app().session.has_value());
    // Success clears the session, leaves a message and moves the player to the Play page.
    EXPECT_EQ(app().account_message, Message::success("Your account is deleted."));
    EXPECT_EQ(app().page, LauncherPage::Play);
}

// The role button depends on both sides: an admin may promote a player or demote a reviewer, but
// gets no button for another admin, and a reviewer gets none at all.
TEST_F(AccountWindow, AnotherPlayersProfileGatesTheRoleButton) {
    struct Case {
        std::string me, viewed;
        const char* role_button;  // none: no role button
    };
    const Case cases[] = {{"admin", "player", "Make a reviewer"},
                          {"admin", "reviewer", "Remove the reviewer role"},
                          {"admin", "admin", nullptr},
                          {"reviewer", "player", nullptr}};
    for (const Case& c : cases) {
        // Set before the profile is opened, since the server reads it when the request comes in.
        profile_json = fmt::format(R"({{"id":"u1","name":"Cy","joined":"j","role":"{}","packs":[],"collections":[]}})", c.viewed);
        open(c.me);
        // Makes the viewer somebody other than u1, so the page is a stranger's profile with a
        // report button and no account card.
        app().session->account.id = "me";
        app().open_profile({}, "u1");
        frames_until([&] { return find("button", "Report this player") != nullptr; });
        EXPECT_EQ(find("label", "Edit profile"), nullptr);
        EXPECT_NE(find("label", "Packs"), nullptr);
        // Checks both buttons in each case, the expected and the unwanted one. For admin and
        // player "Make a reviewer" must be there and "Remove the reviewer role" must not; without
        // a role button both must be missing.
        for (const char* b : {"Make a reviewer", "Remove the reviewer role"})
            EXPECT_EQ(find("button", b) != nullptr, c.role_button && std::string_view(b) == c.role_button) << c.me << c.viewed << b;
    }
}

// Follows the Review page from the notice for ordinary players to the two decisions. Approve needs
// a downloaded pack; Reject needs a note with some text as well.
TEST_F(AccountWindow, TheReviewPageGatesApproveAndReject) {
    open("player");
    app().page = LauncherPage::Review;
    frame();
    EXPECT_NE(find("label", "The Review page is for the store's reviewers."), nullptr);
    // The role is changed in the running session, and the lists are then loaded by hand.
    app().session->account.role = "reviewer";
    app().load_review({});
    frames_until([&] { return find("label", "Reports (1)") != nullptr && find("label", "Waiting for review (1)") != nullptr; });
    EXPECT_NE(find("label", "Player: Cy"), nullptr);
    EXPECT_EQ(find("label", "Harmful or offensive")->colour, AMBER);
    // The served report names no reporter, which the page words as a deleted account. Only the day
    // of the timestamp is shown.
    EXPECT_NE(find("label", "Reported by a deleted account on 4 Mar 2026"), nullptr);
    EXPECT_NE(find("tag", " open "), nullptr);
    // ImGui does not display what follows ##. Here it is the report's id 4, and further down the
    // listing's id 9, which keeps equal buttons in different rows apart.
    EXPECT_NE(find("button", "Open the profile##4"), nullptr);
    EXPECT_NE(find("button", "Reset their picture##4"), nullptr);
    EXPECT_EQ(find("button", "Close the account##4"), nullptr) << "admins only";
    EXPECT_FALSE(find("button", "Approve##9")->enabled);
    EXPECT_FALSE(find("button", "Reject##9")->enabled);
    // Puts in the summary that a finished download would leave, so the gate can be tested without
    // fetching a pack.
    app().review_downloads.insert_or_assign(9, ReviewSummary{"/d/review-9.kropack", {}, "1 textures", {}});
    // Spaces alone must not count as a reason for the rejection.
    app().review_notes[9] = "   ";
    frame();
    EXPECT_TRUE(find("button", "Approve##9")->enabled);
    EXPECT_FALSE(find("button", "Reject##9")->enabled) << "a blank note";
    app().review_notes[9] = "Fix the logo";
    frame();
    EXPECT_TRUE(find("button", "Reject##9")->enabled);
    // The submitter's screenshot link is not http(s): it does not open.
    click("button", "screenshot 1##9");
    // The refused link leaves an error message on the page instead of doing nothing.
    EXPECT_FALSE(app().review_message.ok);
    EXPECT_TRUE(app().review_message.text.has_value());
}

// Checks the cards on a profile, once as their owner and once as another player: the owner can
// remove a collection, the other can only report it. At the end the owner removes one for real.
TEST_F(AccountWindow, ProfileCardsOfferTheStoreCardsActions) {
    profile_json =
        R"({"id":"u1","name":"Ann","joined":"2026-01-02","role":"player","packs":[{"id":"ann.pitch","name":"Pitch",)"
        R"("version":"1.0.0","kind":"Gameplay","description":"Greener.","author":{"id":"u1","name":"Ann"},"listing":3,)"
        R"("url":"https://h/p","sha256":"00","size":5,"rating":{"average":4.5,"count":2},"installs":1}],)"
        R"("collections":[{"id":"c1","name":"Green set","author":{"id":"u1","name":"Ann"},"revision":1,"packs":1,)"
        R"("complete":false,"updated":"2026-02-03"}]})";
    struct Case {
        bool own;
        bool report, remove;
    };
    // The owner's round comes first and the stranger's last, so after the loop the session still
    // has the id "me" and the collection's packs are unfolded.
    for (const Case c : {Case{true, false, true}, Case{false, true, false}}) {
        open("player");
        if (!c.own) app().session->account.id = "me";
        app().open_profile({}, "u1");
        frames_until([&] { return find("label", "Green set") != nullptr && settled(); });
        // The version, the rating with its number of votes and the installs share one line; a
        // single install is written without the plural s.
        EXPECT_NE(find("label", "1.0.0  \u00b7  \u2605 4.5 (2)  \u00b7  1 install"), nullptr);
        EXPECT_NE(find("tag", " Gameplay "), nullptr);
        EXPECT_NE(find("label", "Greener."), nullptr);
        EXPECT_NE(find("tag", " Incomplete "), nullptr);
        EXPECT_NE(find("label", "\u00b7  1 pack  \u00b7  updated 2026-02-03"), nullptr);
        EXPECT_NE(find("button", "Install collection"), nullptr);
        EXPECT_EQ(find("button", "Report##collection") != nullptr, c.report) << c.own;
        EXPECT_EQ(find("button", "Remove from the store") != nullptr, c.remove) << c.own;
        // The buttons stand at the card's right edge, the install rightmost.
        EXPECT_GT(find("button", "Install collection")->rect.min.x, find("button", "Show packs")->rect.max.x);
        click("button", "Show packs");
        // The profile holds just the collection's outline. Its packs come from a second request
        // after the click, so they have to be waited for.
        frames_until([&] { return find("label", "1.  Grass  1.0.0") != nullptr; });
        EXPECT_NE(find("button", "Hide packs"), nullptr);
    }
    // One's own collection leaves the store from its card.
    click("button", "Hide packs");
    app().session->account.id = "u1";
    // Opened again as u1, because the remove button is for the collection's author.
    app().open_profile({}, "u1");
    frames_until([&] { return find("button", "Remove from the store") != nullptr && settled(); });
    click("button", "Remove from the store");
    // The job's end alone would also fit a failure, so the message is waited for and compared as
    // well.
    frames_until([&] { return !app().packs.collection_delete_job && app().account_message.text.has_value(); });
    EXPECT_EQ(app().account_message, Message::success("Green set is no longer in the store."));
    bool deleted = false;
    // Proves that the request reached the store and the message was not shown without it.
    for (const auto& r : server.seen()) deleted |= r.method == "DELETE" && r.target == "/collections/c1";
    EXPECT_TRUE(deleted);
}

// Takes a wide, a tall and a square picture through the editor, uploads the square one and then
// cancels a second choice.
TEST_F(AccountWindow, ThePictureIsChosenCroppedAndUploaded) {
    const struct {
        std::uint32_t w, h;
        const char* direction;  // none: square
    } pictures[] = {{300, 200, "Left to right"}, {200, 300, "Top to bottom"}, {128, 128, nullptr}};
    // Each round opens a new launcher, so no editor is left over from the picture before.
    for (const auto& pic : pictures) {
        const fs::path file = scratch.path() / fmt::format("p{}x{}.png", pic.w, pic.h);
        write_file(file, picture_png(pic.w, pic.h));
        open("player");
        app().open_profile({}, "u1");
        frames_until([&] { return find("button", "Upload a picture...") != nullptr; });
        EXPECT_NE(find("label", "Your Discord avatar, until you upload one."), nullptr);
        // Queued before the click, because the dialog is answered from this list.
        dialogs->files.push_back(file);
        click("button", "Upload a picture...");
        frames_until([&] { return find("picture preview", "picture preview") != nullptr; });
        EXPECT_TRUE(uploaded("picture preview"));
        EXPECT_NE(find("label", "Shown at 256 x 256; only the picture's pixels are sent."), nullptr);
        EXPECT_EQ(find("button", "Upload a picture..."), nullptr) << "the editor replaces the buttons";
        for (const char* d : {"Left to right", "Top to bottom"})
            EXPECT_EQ(find("label", d) != nullptr, pic.direction && std::string_view(d) == pic.direction) << d;
        // The slider is there exactly when the picture has a longer side to move along.
        EXPECT_EQ(find("slider", "crop") != nullptr, pic.direction != nullptr);
        // The crop starts in the middle, at 0.50 of the way.
        EXPECT_EQ(find("picture preview", "picture preview")->text, "0.50");
        // A square has no position to test. It is also the last picture, so the loop ends with its
        // editor open and ready for the upload below.
        if (!pic.direction) continue;
        // A moved crop position is previewed again.
        const std::size_t before = textures.uploads.size();
        // Set directly instead of dragging the slider; the next frame has to notice the change and
        // upload a new preview.
        app().avatar_editor->position = 0.0F;
        frame();
        EXPECT_EQ(find("picture preview", "picture preview")->text, "0.00");
        EXPECT_GT(textures.uploads.size(), before);
    }
    click("button", "Upload");
    // Three things have to finish: the upload, the reading of the account that follows it, and the
    // closing of the editor.
    frames_until([&] { return !app().avatar_upload_job && !app().account_job && !app().avatar_editor; });
    bool sent = false;
    for (const auto& r : server.seen()) sent |= r.method == "PUT" && r.target == "/me/avatar";
    EXPECT_TRUE(sent);
    EXPECT_TRUE(app().session->account.uploaded_avatar) << "the account is read again";
    // The buttons depend on the account that has just been read, so they are drawn once more
    // before the check.
    frame();
    EXPECT_NE(find("button", "Use my Discord avatar"), nullptr);
    EXPECT_NE(find("label", "Your uploaded picture."), nullptr);
    // Cancel drops a prepared picture.
    dialogs->files.push_back(scratch.path() / "p128x128.png");
    click("button", "Upload a picture...");
    // The picture is prepared in the background; the frame after the wait draws the editor's
    // Cancel button so that it can be clicked.
    frames_until([&] { return app().avatar_editor.has_value(); });
    frame();
    click("button", "Cancel##picture");
    EXPECT_FALSE(app().avatar_editor.has_value());
}

// The box follows the store's answer: a click sends the setting, and the tick appears once the
// account has come back with it.
TEST_F(AccountWindow, TheDiscordNameIsShownOnlyWhenTheStoreAnswers) {
    open("player");
    // open() leaves the Discord name empty, and without one the box is not drawn, as the end of
    // this test shows.
    app().session->account.discord_username = "ann_d";
    app().open_profile({}, "u1");
    const std::string box = "Show my Discord username (@ann_d) on my profile";
    frames_until([&] { return find("check", box) != nullptr; });
    EXPECT_EQ(find("check", box)->text, "off");
    click("check", box);
    // Waits for the session's own value, which is what the next frame draws as "on".
    frames_until([&] { return !app().account_job && app().session->account.show_discord; });
    frame();
    EXPECT_EQ(find("check", box)->text, "on");
    // A new launcher starts with a new account record, so the name set above is gone.
    open("player");
    app().open_profile({}, "u1");
    frames_until([&] { return find("label", "Edit profile") != nullptr; });
    EXPECT_EQ(find("check", box), nullptr) << "no Discord name on record";
}

// Follows the account links on the Play page through signed in, signed out and a sign-in that is
// broken off.
TEST_F(AccountWindow, ThePlayPagesAccountLinksFollowTheSignIn) {
    open("reviewer");
    app().page = LauncherPage::Play;
    frames_until([&] { return uploaded("picture u1"); });
    frame();
    EXPECT_EQ(find("account picture", "u1")->text, "picture u1");
    EXPECT_NE(find("button", "Log out"), nullptr);
    ASSERT_NE(find("button", "Review"), nullptr);
    click("button", "Review");
    EXPECT_EQ(app().page, LauncherPage::Review);
    // The store may already have answered during the click's frames, so either a running job or a
    // finished list will do.
    EXPECT_TRUE(app().review_queue_job || app().review_queue) << "the review lists load";
    // The role has to match exactly: a capital letter, a trailing space or an unknown name opens
    // nothing. The badge is more generous and labels an unknown role as a reviewer.
    for (const char* role : {"Reviewer", "admin ", "moderator"}) {
        app().session->account.role = role;
        app().page = LauncherPage::Play;
        frame();
        EXPECT_EQ(find("button", "Review"), nullptr) << role;
    }
    click("button", "Log out");
    // Logging out takes effect within the click's own frames, without waiting for the store.
    EXPECT_FALSE(app().session.has_value());
    EXPECT_NE(find("button", "Log in with Discord"), nullptr);
    EXPECT_EQ(find("account picture", "")->text, "") << "signed out: the profile icon";
    // A sign-in that waits for the browser can be stopped, without a message.
    app().sign_in({}, [](const std::string&) -> std::expected<void, std::string> { return {}; });
    // The callback given above reports success and does nothing else, so the sign-in stays pending
    // until it is stopped.
    frame();
    EXPECT_EQ(find("button", "Log in with Discord"), nullptr);
    ASSERT_NE(find("button", "Stop signing in"), nullptr);
    click("button", "Stop signing in");
    frames_until([&] { return !app().sign_in_job; });
    // Stopping is the player's own choice and so must not read like a failed sign-in.
    EXPECT_FALSE(app().account_message.text.has_value());
    EXPECT_NE(find("button", "Log in with Discord"), nullptr);
}

// Submits a real archive twice, first with a link to a file one byte longer and then with a link
// to the exact file. The form must stay open with an error the first time and close only the
// second time.
TEST_F(AccountWindow, ASubmitClosesOnlyWhenTheLinkGivesTheExactFile) {
    // Own work, licence and credits are all filled in, so the statement raises no problem and the
    // link alone decides the outcome.
    write_file(scratch.path() / "src" / "pack.ron",
               R"((id: "ann.pitch", name: "Pitch", version: "1.2.0", description: "Green", declaration: Some((own_work: true, recipes: false, licence: "MIT", credits: "Ann"))))");
    auto built = kro_packs::build_archive(scratch.path() / "src", scratch.path() / "out");
    // Stops the test here on a failed build, because the archive's path is used right below.
    ASSERT_TRUE(built) << built.error();
    // The store's two file links serve these bytes, so they must be loaded before a link is
    // checked.
    archive_bytes = testing::read_file(built->archive);
    open("player");
    app().page = LauncherPage::Packs;
    app().submit_form = SubmitForm{};
    dialogs->files.push_back(built->archive);
    // The form gets a few frames to settle, since click() aims at the rectangle drawn in the last
    // one.
    frame();
    frame();
    frame();
    click("button", "Choose the .kropack...");
    frames_until([&] { return !launcher->dialogs().open(); });
    // The form takes its description from the chosen pack, not from anything typed.
    EXPECT_EQ(app().submit_form->description, "Green");
    EXPECT_NE(find("label", "The statement is complete: your own work, its licence and credits."), nullptr);
    EXPECT_FALSE(find("button", "Check the link and submit")->enabled) << "no link yet";
    // The leading spaces show that a pasted link is accepted with blanks around it.
    app().submit_form->link = "  " + server.url("/longer.kropack");
    frame();
    ASSERT_TRUE(find("button", "Check the link and submit")->enabled);
    click("button", "Check the link and submit");
    // Checks that the form is still there before reading its error, as a successful submit would
    // have removed it.
    frames_until([&] { return app().submit_form && app().submit_form->error.has_value(); });
    EXPECT_TRUE(app().submit_form->error->starts_with("The link doesn't give this file: ")) << *app().submit_form->error;
    // Only the link is replaced; the chosen file and the description stay in the form for the
    // second try.
    app().submit_form->link = server.url("/file.kropack");
    frame();
    click("button", "Check the link and submit");
    // The form disappears once the store has accepted the listing, and the result is then told on
    // the Packs page.
    frames_until([&] { return !app().submit_form.has_value(); });
    EXPECT_EQ(app().packs.message.text.value_or(""),
              "Pitch is submitted: it waits for a reviewer (your profile shows where it stands).");
}

}  // namespace
}  // namespace kro_launcher
