/*
 * Tests the launcher's state without drawing a window: how the first page is chosen, how the
 * profile and settings files are saved beside other programs, and what finished jobs change. Most
 * job results are handed straight to their on_ functions. A few tests start real background jobs
 * against a loopback store and call apply_job_results() in a loop until the job's slot is empty,
 * as the work ends on another thread.
 */
#include "kro_launcher/window/app.hpp"

#include <gtest/gtest.h>

#include <limits>

#include <kro_settings/file.hpp>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "fake_server.hpp"
#include "kro_launcher/jobs/job_results.hpp"
#include "temp_dir.hpp"

namespace kro_launcher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::TempDir;
using testing::write_file;

// Keeps tokens in memory, so that making an App needs no session bus and leaves nothing in a
// keyring.
std::shared_ptr<CredentialStore> memory() { return std::make_shared<MemoryCredentials>(); }

// Play needs a profile that reads and whose game program exists. A missing program, a broken file
// or no library leads to SetUp. The same profile.ron is rewritten between the steps, and a new App
// is made to read it.
TEST(AppNew, ChoosesThePageFromTheProfile) {
    TempDir lib;
    const fs::path data = lib.path() / "game", exe = lib.path() / "game/KRO.exe";
    // The file exists but is no program. That is enough for the Play page, while exe_check records
    // that it could not be read as one.
    write_file(exe, "not the game");
    // Passed as the default install folder and does not exist, so a game really installed on this
    // machine cannot fill the fields and change the result.
    const fs::path nowhere = lib.path() / "no default install";

    kro_packs::Profile set_up;
    set_up.data = data;
    set_up.exe = exe;
    ASSERT_TRUE(kro_packs::write_profile(set_up, lib.path() / "profile.ron"));
    App a = App::make("/root", lib.path(), memory(), nowhere);
    EXPECT_EQ(a.page, LauncherPage::Play);
    ASSERT_TRUE(a.exe_check);
    EXPECT_FALSE(a.exe_check->readable());
    EXPECT_TRUE(a.exe_text.empty());
    EXPECT_EQ(a.install_root, "/root");
    EXPECT_FALSE(a.check_game_next_frame);
    // The default settings ask for the update check at start.
    EXPECT_TRUE(a.check_updates_next_frame);

    // Differs from the good profile in the program's path alone, so the page change comes from
    // that.
    kro_packs::Profile no_exe = set_up;
    no_exe.exe = lib.path() / "missing.exe";
    ASSERT_TRUE(kro_packs::write_profile(no_exe, lib.path() / "profile.ron"));
    App b = App::make("/root", lib.path(), memory(), nowhere);
    EXPECT_EQ(b.page, LauncherPage::SetUp);
    EXPECT_FALSE(b.exe_check);

    write_file(lib.path() / "profile.ron", "this is not a profile (");
    App c = App::make("/root", lib.path(), memory(), nowhere);
    // The launcher carries on with a default profile and tells why in profile_error, instead of
    // failing to start.
    EXPECT_EQ(c.profile, kro_packs::Profile{});
    EXPECT_EQ(c.page, LauncherPage::SetUp);
    ASSERT_TRUE(c.profile_error);
    // A profile cut in half says so in one line, and stays as it is.
    const std::string whole = kro_packs::to_pretty_ron(set_up).value();
    // Cutting a valid file gives a parse error deep inside the text, where a message is more
    // likely to span lines.
    write_file(lib.path() / "profile.ron", whole.substr(0, whole.size() / 2));
    App cut = App::make("/root", lib.path(), memory(), nowhere);
    EXPECT_EQ(cut.page, LauncherPage::SetUp);
    ASSERT_TRUE(cut.profile_error);
    EXPECT_TRUE(cut.profile_error->starts_with("Your profile did not read, so the launcher starts without it: " +
                                               (lib.path() / "profile.ron").string() + ": "))
        << *cut.profile_error;
    EXPECT_EQ(cut.profile_error->find('\n'), std::string::npos);
    // Reading must not repair or replace the broken file, so the user can still mend it by hand.
    EXPECT_EQ(testing::read_file(lib.path() / "profile.ron"), whole.substr(0, whole.size() / 2));
    EXPECT_FALSE(a.profile_error);

    // Without any library folder there is no profile to read, and App::make() must still return a
    // usable state.
    App d = App::make("/root", std::nullopt, memory(), nowhere);
    EXPECT_FALSE(d.library);
    EXPECT_EQ(d.page, LauncherPage::SetUp);
}

// With no profile yet, an install folder that exists fills both text fields and asks for a game
// check on the next frame. The folder is empty here, so exe_check is present but not readable.
TEST(AppNew, DefaultInstallFolderFillsTheSetUpFields) {
    TempDir lib, install;
    App a = App::make("/root", lib.path(), memory(), install.path());
    EXPECT_EQ(a.page, LauncherPage::SetUp);
    EXPECT_EQ(a.game_dir_text, install.path().string());
    EXPECT_EQ(a.exe_text, (install.path() / "KRO.exe").string());
    ASSERT_TRUE(a.exe_check);
    EXPECT_FALSE(a.exe_check->readable());
    EXPECT_TRUE(a.check_game_next_frame);
}

// current_profile() returns a copy with the packs folder filled in from the library, /L giving
// /L/packs. The stored profile stays without it, so a derived path does not get saved as if the
// user had chosen it.
TEST(AppProfile, SnapshotDefaultsThePacksFolderWithoutStoringIt) {
    App a;
    a.library = "/L";
    EXPECT_EQ(a.current_profile().packs_dir, fs::path("/L/packs"));
    EXPECT_FALSE(a.profile.packs_dir);
    a.profile.packs_dir = "/P";
    EXPECT_EQ(a.current_profile().packs_dir, fs::path("/P"));
    // With neither a library nor a chosen folder there is nothing to derive from, and the field
    // stays empty.
    a.library.reset();
    a.profile.packs_dir.reset();
    EXPECT_FALSE(a.current_profile().packs_dir);
}

// The studio and the game the launcher starts write profile.ron under the
// launcher's own hold: a save of the launcher's older copy would undo what
// they wrote. What they wrote stays and is read again; the next save is the
// launcher's.
TEST(AppProfile, AProfileAnotherProgramWroteIsReadAgainNotWrittenOver) {
    TempDir lib;
    const fs::path file = lib.path() / "profile.ron";
    fs::create_directories(lib.path() / "packs");
    kro_packs::Profile first;
    first.packs = {{"a.one", true}};
    ASSERT_TRUE(kro_packs::write_profile(first, file));
    App app = App::make("/root", lib.path(), memory(), lib.path() / "none");
    ASSERT_EQ(app.profile, first);

    // Written behind the launcher's back: app still holds the older copy with a.one alone.
    kro_packs::Profile studio;
    studio.packs = {{"me.new", true}, {"a.one", true}};
    ASSERT_TRUE(kro_packs::write_profile(studio, file));
    // A change to the outdated copy. It is given up below, because saving it would drop me.new
    // from the file.
    app.profile.packs[0].enabled = false;
    app.save_profile("Turned off.");
    EXPECT_EQ(kro_packs::read_profile(file).value(), studio);
    // The launcher's copy was replaced by the file's content in the same call, so me.new is now
    // first.
    EXPECT_EQ(app.profile.packs.front().id, "me.new");
    EXPECT_FALSE(app.packs.message.ok);
    EXPECT_TRUE(app.packs.message.text->starts_with(file.string() + " was changed by another program"))
        << *app.packs.message.text;

    // Index 0 is now me.new. The copy matches the file again, so the same request goes through
    // this time.
    app.profile.packs[0].enabled = false;
    app.save_profile("Turned off.");
    EXPECT_TRUE(app.packs.message.ok) << *app.packs.message.text;
    EXPECT_FALSE(kro_packs::read_profile(file).value().packs.front().enabled);

    // Changed again, into a file that does not read: kept, and replaced
    // only by the save after.
    write_file(file, "not a profile (");
    // Refused once, with the unreadable text left in place; the message gives the user a chance to
    // look at the file before the next save replaces it.
    app.save_profile("Again.");
    EXPECT_FALSE(app.packs.message.ok);
    EXPECT_EQ(testing::read_file(file), "not a profile (");
    app.save_profile("Again.");
    EXPECT_TRUE(app.packs.message.ok) << *app.packs.message.text;
    EXPECT_TRUE(kro_packs::read_profile(file));
}

// ---- Job results ----------------------------------------------------------------------

// A store on the loopback address: every request is recorded and answered
// 404, except the ones the results send on their own.
class JobResults : public ::testing::Test {
protected:
    // The environment is set before the App is made, and the server is started before its address
    // is read.
    void SetUp() override {
        store_.routes().Post("/reports", [](const httplib::Request&, httplib::Response& res) {
            res.status = 201;
            res.set_content("{}", "application/json");
        });
        store_.start();
        ::setenv("KRO_STORE_URL", store_.url().c_str(), 1);
        ::setenv("KRO_STORE_PLAIN_LOOPBACK", "1", 1);
        // The default install folder does not exist, so these tests begin without game fields
        // filled in.
        app_ = App::make("/root", lib_.path(), memory(), lib_.path() / "none");
    }
    void TearDown() override {
        ::unsetenv("KRO_STORE_URL");
        ::unsetenv("KRO_STORE_PLAIN_LOOPBACK");
    }
    // Puts a session in place without the browser. lists_account gets the same id, as if the lists
    // had already been loaded for this account, so check_account_change() sees no change.
    void sign_in_as(std::string id) {
        Session s;
        s.token = BearerToken("tok");
        s.account.id = std::move(id);
        s.account.name = "Ann";
        app_.session = s;
        app_.lists_account = app_.session->account.id;
    }
    // Waits for the store to have seen a request whose target starts so.
    bool store_saw(std::string_view method, std::string_view target) {
        for (int i = 0; i < 5000; ++i) {
            for (const auto& r : store_.seen())
                if (r.method == method && r.target.starts_with(target)) return true;
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }

    // Members are destroyed in reverse order, so app_ with its jobs goes before the store it talks
    // to and the folder it uses. Keep app_ below both.
    TempDir lib_;
    testing::FakeServer store_;
    App app_;
    WakerHandle waker_;
};

// A table with one row for each kind of result: before() prepares the App, apply() hands over the
// result and check() looks at the fields. An ASSERT inside a check leaves that lambda alone, so
// the rows after it still run.
TEST_F(JobResults, EveryKindChangesItsFields) {
    struct Case {
        const char* name;
        std::function<void(App&)> before;
        std::function<void(App&, const WakerHandle&)> apply;
        std::function<void(const App&)> check;
    };
    const auto none = [](App&) {};
    // Shared by the rows that need an account. Several of them rely on the id u1 matching
    // viewed_account or a key in avatars.
    Me me;
    me.id = "u1";
    me.name = "Bea";
    Collection coll;
    coll.summary.name = "Cup set";
    // Pack a is switched on and b off, so the install row can tell whether the flags are taken
    // over as well as the order.
    CollectionItem i1, i2;
    i1.id = "a", i1.name = "A", i1.enabled = true;
    i2.id = "b", i2.name = "B", i2.enabled = false;
    coll.items = {i1, i2};

    const std::vector<Case> cases = {
        {"releases", none, [](App& a, auto&) { on_releases(a, std::unexpected(std::string("feed down"))); },
         [](const App& a) {
             ASSERT_TRUE(a.releases);
             EXPECT_EQ(a.releases->error(), "feed down");
             // The error is kept with the releases, and no separate message is set.
             EXPECT_FALSE(a.updates_message.text);
         }},
        {"installer error", none, [](App& a, auto&) { on_installer(a, std::unexpected(std::string("no file"))); },
         [](const App& a) { EXPECT_EQ(a.updates_message, Message::failure("no file")); }},
        {"installer downloaded, never started", none,
         [](App& a, auto&) { on_installer(a, fs::path("/nonexistent/setup")); },
         [](const App& a) {
             // The path does not exist, so the installer cannot be started. The download still
             // counts as a success, the user is told where it lies, and the window stays open.
             EXPECT_EQ(a.updates_message,
                       Message::success("Downloaded and checked: /nonexistent/setup. Run it from its folder to install."));
             EXPECT_FALSE(a.close_requested);
         }},
        {"resume session", none, [&](App& a, auto&) { on_resume(a, Session{BearerToken("t"), me}); },
         [](const App& a) { EXPECT_EQ(a.session->account.name, "Bea"); }},
        {"resume signed out", [&](App& a) { a.session = Session{BearerToken("t"), me}; },
         [](App& a, auto&) { on_resume(a, SignedOut{}); }, [](const App& a) { EXPECT_FALSE(a.session); }},
        {"resume error", none, [](App& a, auto&) { on_resume(a, std::string("timed out")); },
         [](const App& a) { EXPECT_EQ(a.account_message, Message::failure("Couldn't reach the store: timed out")); }},
        {"sign-in stopped", none, [](App& a, auto&) { on_sign_in(a, std::unexpected(std::string("stopped"))); },
         [](const App& a) { EXPECT_EQ(a.account_message, Message{}); }},
        {"sign-in error", none, [](App& a, auto&) { on_sign_in(a, std::unexpected(std::string("no port"))); },
         [](const App& a) { EXPECT_EQ(a.account_message, Message::failure("no port")); }},
        {"sign-in", none, [&](App& a, auto&) { on_sign_in(a, Session{BearerToken("t"), me}); },
         [](const App& a) {
             EXPECT_EQ(a.account_message, Message::success("Signed in as Bea."));
             // The editable name field is filled from the account too, so it starts from the
             // current name.
             EXPECT_EQ(a.account_name, "Bea");
             EXPECT_TRUE(a.session);
         }},
        {"account saved", [&](App& a) { a.session = Session{BearerToken("t"), {}}, a.viewed_account = "u1"; },
         [&](App& a, auto& w) { on_account(a, w, me); },
         [](const App& a) {
             EXPECT_EQ(a.account_message, Message::success("Saved."));
             EXPECT_EQ(a.session->account.name, "Bea");
             // The account shown on the profile page is the one just saved, so that page is read
             // again.
             EXPECT_TRUE(a.viewed_profile_job);
         }},
        {"upload done", [&](App& a) { a.session = Session{BearerToken("t"), me}, a.avatar_editor.emplace(), a.avatars["u1"]; },
         [](App& a, auto& w) { on_avatar_upload(a, w, {}); },
         [](const App& a) {
             EXPECT_EQ(a.account_message, Message::success("Your picture is changed."));
             EXPECT_FALSE(a.avatar_editor);
             // The cached picture is dropped so the new one can be fetched, and the account is
             // read again because its details changed with the upload.
             EXPECT_FALSE(a.avatars.contains("u1"));
             EXPECT_TRUE(a.account_job);
         }},
        {"upload error", [](App& a) { a.avatar_editor.emplace(); },
         [](App& a, auto& w) { on_avatar_upload(a, w, std::unexpected(std::string("too big"))); },
         [](const App& a) {
             EXPECT_EQ(a.account_message, Message::failure("too big"));
             // After a failure the editor stays open, so the chosen picture is not lost and can be
             // sent again.
             EXPECT_TRUE(a.avatar_editor);
         }},
        {"picture", none, [](App& a, auto&) { on_picture(a, Picture{std::vector<std::uint8_t>(4 * 64 * 64), 64, 64}); },
         [](const App& a) {
             // A 64 by 64 picture at four bytes a pixel opens the editor at position 0.5, with no
             // preview made yet.
             ASSERT_TRUE(a.avatar_editor);
             EXPECT_EQ(a.avatar_editor->position, 0.5F);
             EXPECT_FALSE(a.avatar_editor->preview);
         }},
        {"viewed profile", none, [](App& a, auto&) { on_viewed_profile(a, std::unexpected(std::string("gone"))); },
         [](const App& a) { EXPECT_EQ(a.viewed_profile->error(), "gone"); }},
        {"avatar without picture", none, [](App& a, auto&) { on_avatar(a, "u2", std::vector<std::uint8_t>{}); },
         [](const App& a) {
             // The key is present with no picture behind it: this records "asked, has none", which
             // differs from an id that is not in the map.
             ASSERT_TRUE(a.avatars.contains("u2"));
             EXPECT_FALSE(a.avatars.at("u2"));
         }},
        {"collections appended",
         [](App& a) { a.packs.collections.resize(2), a.packs.collection_pages = 1, a.packs.append_collections = true; },
         [](App& a, auto&) { on_collections(a, CollectionPage{std::vector<CollectionSummary>(3), true}); },
         [](const App& a) {
             // The new page is added to the old one: 2 + 3 = 5 entries, and the page count goes
             // from 1 to 2.
             EXPECT_EQ(a.packs.collections.size(), 5U);
             EXPECT_EQ(a.packs.collection_pages, 2U);
             EXPECT_TRUE(a.packs.more_collections);
         }},
        {"collection detail", none, [&](App& a, auto&) { on_collection_detail(a, "c1", coll); },
         [](const App& a) { EXPECT_TRUE(a.packs.collection_details.at("c1")); }},
        {"collection deleted",
         [](App& a) {
             // Two entries, one of them named Mine. The result carries the name, and the other
             // entry must stay.
             a.packs.collections.resize(2);
             a.packs.collections[0].name = "Mine";
         },
         [](App& a, auto& w) { on_collection_delete(a, w, std::string("Mine")); },
         [](const App& a) {
             EXPECT_EQ(a.account_message, Message::success("Mine is no longer in the store."));
             EXPECT_EQ(a.packs.collections.size(), 1U);
         }},
        {"share lookup error", [](App& a) { a.packs.collection_share.emplace().lookups.resize(1); },
         [](App& a, auto&) { on_share_lookup(a, std::unexpected(std::string("down"))); },
         [](const App& a) {
             EXPECT_EQ(a.packs.collection_share->error, "down");
             // The lookups made so far are kept beside the error.
             EXPECT_EQ(a.packs.collection_share->lookups.size(), 1U);
         }},
        {"share created", [](App& a) { a.packs.collection_share.emplace().name = "Set"; },
         [](App& a, auto&) { on_share_create(a, std::optional<std::string>("c9")); },
         [](const App& a) {
             EXPECT_EQ(a.packs.message, Message::success("Set is shared: it's on your profile."));
             // The message uses the name typed in the form, and the form is closed.
             EXPECT_FALSE(a.packs.collection_share);
         }},
        {"collection installed",
         [](App& a) {
             // The state before: x is on, and a is installed but off and second.
             a.packs.installing_collection = "c1";
             a.profile.packs = {{"x", true}, {"a", false}};
         },
         [&](App& a, auto&) {
             // The collection lists a and b; the last list names the packs the store no longer
             // has, which the message must repeat.
             on_collection_install(a, CollectionOutcome{coll, CollectionInstall{{"A"}, {5}, {}, {"Old", "Gone"}}});
         },
         [](const App& a) {
             EXPECT_FALSE(a.packs.installing_collection);
             // The collection's order and flags come first, a on and b off. Pack x is not part of
             // it, so it moves behind them and is switched off, not removed.
             EXPECT_EQ(a.profile.packs, (std::vector<kro_packs::Entry>{{"a", true}, {"b", false}, {"x", false}}));
             // The order from before the install is saved under a name, so the user can go back to
             // it.
             ASSERT_EQ(a.profile.loadouts.size(), 1U);
             EXPECT_EQ(a.profile.loadouts[0].name, "Before Cup set");
             EXPECT_EQ(a.packs.message,
                       Message::success("Cup set is in its order, with 1 new. Left out (no longer in the store): "
                                        "Old, Gone. Your order before it is kept as \"Before Cup set\" (Your packs, "
                                        "Saved orders). The game uses it the next time it starts."));
         }},
        {"my ratings error kept", [](App& a) { a.my_ratings["4"] = 3; },
         [](App& a, auto&) { on_my_ratings(a, std::unexpected(std::string("x"))); },
         [](const App& a) { EXPECT_EQ(a.my_ratings.at("4"), 3); }},
        {"my submissions", none, [](App& a, auto&) { on_my_submissions(a, std::vector<MySubmission>(2)); },
         [](const App& a) { EXPECT_EQ(a.my_submissions->value().size(), 2U); }},
        {"rating", none, [](App& a, auto&) { on_rating(a, std::pair{std::string("7"), std::uint8_t{4}}); },
         [](const App& a) {
             // Ratings are keyed by the listing's number as text, so "7" is the key and not 7.
             EXPECT_EQ(a.my_ratings.at("7"), 4);
             EXPECT_EQ(a.review_message, Message::success("Thanks for rating it."));
         }},
        {"review queue", none, [](App& a, auto&) { on_review_queue(a, std::vector<Pending>(1)); },
         [](const App& a) { EXPECT_EQ(a.review_queue->value().size(), 1U); }},
        {"open reports", none, [](App& a, auto&) { on_open_reports(a, std::unexpected(std::string("no"))); },
         [](const App& a) { EXPECT_EQ(a.open_reports->error(), "no"); }},
        {"review download", none, [](App& a, auto&) { on_review_download(a, 3, ReviewSummary{fs::path("/d/review-3.kropack"), {}, "1 textures", {}}); },
         [](const App& a) { EXPECT_TRUE(a.review_downloads.at(3)); }},
        {"review decision",
         [&](App& a) { a.session = Session{BearerToken("t"), me}, a.page = LauncherPage::PlayerProfile, a.viewed_account = "u2"; },
         [](App& a, auto& w) { on_review_decision(a, w, std::string("P is rejected.")); },
         [](const App& a) {
             EXPECT_EQ(a.review_message, Message::success("P is rejected."));
             // A decision changes the queue and may settle reports, so both are read again; the
             // profile is read again too because the page open at the time shows u2.
             EXPECT_TRUE(a.review_queue_job);
             EXPECT_TRUE(a.open_reports_job);
             EXPECT_TRUE(a.viewed_profile_job);
         }},
        {"submitted", [](App& a) { a.submit_form.emplace(); }, [](App& a, auto& w) { on_submit(a, w, {}); },
         [](const App& a) {
             EXPECT_FALSE(a.submit_form);
             // The form in this row was made without a pack name, hence the blank at the start of
             // the text.
             EXPECT_EQ(a.packs.message,
                       Message::success(" is submitted: it waits for a reviewer (your profile shows where it stands)."));
         }},
        {"submit error", [](App& a) { a.submit_form.emplace(); },
         [](App& a, auto& w) { on_submit(a, w, std::unexpected(std::string("The link doesn't give this file: x"))); },
         [](const App& a) { EXPECT_EQ(a.submit_form->error, "The link doesn't give this file: x"); }},
        {"reported", [](App& a) { a.report_form.emplace(); }, [](App& a, auto&) { on_report(a, {}); },
         [](const App& a) {
             EXPECT_FALSE(a.report_form);
             EXPECT_EQ(a.review_message, Message::success("Reported: a reviewer will look at it. Thank you."));
         }},
        {"installed", [](App& a) { a.profile.packs = {{"old", true}}; },
         [](App& a, auto&) {
             // A pack the profile doesn't know yet. It must go in at the front, switched on, ahead
             // of the old one.
             kro_packs::InstalledPack p;
             p.pack.id = "new", p.pack.name = "New", p.pack.version = "1.0.0";
             on_install(a, p);
         },
         [](const App& a) {
             EXPECT_EQ(a.profile.packs.front(), (kro_packs::Entry{"new", true}));
             EXPECT_EQ(a.packs.message,
                       Message::success("Installed New 1.0.0, on at the top. The game uses it the next time it starts."));
         }},
        {"store install told at its card", [](App& a) { a.packs.installing_listing = 7; },
         [](App& a, auto&) {
             // The same result as in the row above, but with installing_listing set. The text is
             // then tied to listing 7 and the page's general message stays empty.
             kro_packs::InstalledPack p;
             p.pack.id = "new", p.pack.name = "New", p.pack.version = "1.0.0";
             on_install(a, p);
         },
         [](const App& a) {
             EXPECT_FALSE(a.packs.message.text);
             ASSERT_TRUE(a.packs.listing_message);
             EXPECT_EQ(a.packs.listing_message->first, 7U);
             EXPECT_EQ(a.packs.listing_message->second,
                       Message::success("Installed New 1.0.0, on at the top. The game uses it the next time it starts."));
         }},
        {"store install failure told at its card", [](App& a) { a.packs.installing_listing = 8; },
         [](App& a, auto&) { on_install(a, std::unexpected(std::string("store-8.kropack is 1 bytes"))); },
         [](const App& a) {
             // A failure follows the same path as a success: it is told at the card of listing 8.
             EXPECT_FALSE(a.packs.message.text);
             ASSERT_TRUE(a.packs.listing_message);
             EXPECT_EQ(a.packs.listing_message->first, 8U);
             EXPECT_EQ(a.packs.listing_message->second, Message::failure("store-8.kropack is 1 bytes"));
         }},
        {"listings replaced", [](App& a) { a.packs.listings.resize(9), a.packs.listing_pages = 3; },
         [](App& a, auto&) { on_listings(a, Page{std::vector<Listed>(2), false}); },
         [](const App& a) {
             // Appending was not asked for, so 2 entries replace the 9 old ones and the page count
             // falls from 3 to 1.
             EXPECT_EQ(a.packs.listings.size(), 2U);
             EXPECT_EQ(a.packs.listing_pages, 1U);
             EXPECT_FALSE(a.packs.listings_loading);
         }},
        {"game check", none, [](App& a, auto&) { on_game_check(a, std::unexpected(std::string("stopped"))); },
         [](const App& a) { EXPECT_EQ(a.game_check->error(), "stopped"); }},
        {"import with unreadable profile", [](App& a) { a.profile.packs = {{"x", true}}; },
         [](App& a, auto&) { on_import(a, fs::path("/nonexistent/profile.ron")); },
         [](const App& a) {
             // The import itself succeeded, so the Play page opens. The profile at the given path
             // cannot be read, and the old entries are not kept in its place.
             EXPECT_EQ(a.page, LauncherPage::Play);
             EXPECT_EQ(a.profile, kro_packs::Profile{});
             EXPECT_EQ(a.play_status, "The game files are imported.");
         }},
        {"import error", none, [](App& a, auto&) { on_import(a, std::unexpected(std::string("disk full"))); },
         [](const App& a) { EXPECT_EQ(a.import_error, "disk full"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new App for each row, so nothing left by one row can make the next pass.
        App app = App::make("/root", lib_.path(), memory(), lib_.path() / "none");
        c.before(app);
        c.apply(app, waker_);
        c.check(app);
    }
}

// A bad checksum means the linked file has changed, which is worth a report. A wrong size or a
// lost connection does not count as that.
TEST_F(JobResults, ChangedFileIsReportedOnlyOnADigestMismatchWhileSignedIn) {
    EXPECT_TRUE(install_found_changed_file("store-5.kropack does not match its checksum: not installed"));
    EXPECT_FALSE(install_found_changed_file("store-5.kropack is 10 bytes, not the 20 expected: not installed"));
    EXPECT_FALSE(install_found_changed_file("Could not reach the store: timed out"));

    // Signed out first: the failure is shown and the install marker cleared.
    app_.packs.installing_listing = 5;
    on_install(app_, std::unexpected(std::string("/home/ann/x/store-5.kropack does not match its checksum: no")));
    EXPECT_FALSE(app_.packs.message.ok);
    EXPECT_FALSE(app_.packs.installing_listing);

    sign_in_as("u1");
    app_.packs.installing_listing = 5;
    on_install(app_, std::unexpected(std::string("/home/ann/x/store-5.kropack does not match its checksum: no")));
    // Sending happens in the background, so the count below waits until the request has arrived.
    ASSERT_TRUE(store_saw("POST", "/reports"));
    const auto seen = store_.seen();
    // Counts over both installs, the signed-out one included, and expects a single report.
    int reports = 0;
    for (const auto& r : seen) reports += r.target == "/reports";
    EXPECT_EQ(reports, 1);
}

// check_account_change() compares the session's account with lists_account, and acts when the two
// differ.
TEST_F(JobResults, AccountChangeRestartsTheListsOnce) {
    WakerHandle w;
    app_.my_ratings["1"] = 5;
    app_.my_submissions = std::vector<MySubmission>{};
    app_.lists_account = "u1";
    // The lists belong to u1 and nobody is signed in. They are emptied, so the next user doesn't
    // see them, and no job is started because there is no account to ask for.
    check_account_change(app_, w);  // signed out now
    EXPECT_TRUE(app_.my_ratings.empty());
    EXPECT_FALSE(app_.my_submissions);
    EXPECT_FALSE(app_.my_submissions_job);

    Session s;
    s.account.id = "u2";
    app_.session = s;
    // The new account u2 differs from the remembered state, so its id is stored and both lists are
    // asked for.
    check_account_change(app_, w);
    EXPECT_EQ(app_.lists_account, "u2");
    EXPECT_TRUE(app_.my_submissions_job);
    EXPECT_TRUE(app_.my_ratings_job);
    // Emptied by hand, so that a job started by the next call would show. The account is the same,
    // and none is.
    app_.my_submissions_job.reset();
    check_account_change(app_, w);
    EXPECT_FALSE(app_.my_submissions_job);
}

// Two jobs that end at once: the releases are taken, while the report waits because no report form
// is open to show its result.
TEST_F(JobResults, FrameTakesFinishedJobsAndSkipsFormlessOnes) {
    app_.releases_job = spawn_job<JobResult<std::vector<Release>>>(nullptr, [] {
        return JobResult<std::vector<Release>>(std::vector<Release>(1));
    });
    app_.report_job = spawn_job<JobResult<void>>(nullptr, [] { return JobResult<void>(); });
    // One call may come before the job has ended, so it is repeated, 5000 times at most, until the
    // slot is empty.
    for (int i = 0; i < 5000 && app_.releases_job; ++i) {
        apply_job_results(app_, waker_);
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(app_.releases);
    EXPECT_EQ(app_.releases->value().size(), 1U);
    EXPECT_TRUE(app_.report_job);  // no report form: its result waits
}

// Each action is called in a state where it must not start work; the checks look at the message
// and at the job slot.
TEST_F(JobResults, ActionsGuardTheirPreconditions) {
    WakerHandle w;
    App no_lib = App::make("/root", std::nullopt, memory(), lib_.path() / "none");
    // Takes the place of the browser and fails the test if it is called: without a library the
    // sign-in has to stop before that.
    no_lib.sign_in(w, [](const std::string&) -> std::expected<void, std::string> {
        ADD_FAILURE() << "no browser may open";
        return {};
    });
    EXPECT_EQ(no_lib.account_message, Message::failure("No library folder to keep the sign-in in."));
    EXPECT_FALSE(no_lib.sign_in_job);
    no_lib.install_collection(w, "c1");
    EXPECT_EQ(no_lib.packs.message, Message::failure("No packs folder."));
    EXPECT_FALSE(no_lib.packs.collection_install_job);

    // A marker: being signed out, decide_review() must leave even the older message alone.
    app_.review_message = Message::success("kept");
    app_.decide_review(w, "n", "P", 3, true);  // signed out
    EXPECT_FALSE(app_.review_decision_job);
    EXPECT_EQ(app_.review_message, Message::success("kept"));

    app_.request_collection(w, "c1");
    // The second call finds a job for c1 under way and adds none, so a page may ask on each frame
    // it draws.
    app_.request_collection(w, "c1");
    EXPECT_EQ(app_.packs.collection_detail_jobs.size(), 1U);

    app_.log_out();
    EXPECT_EQ(app_.account_message, Message::success("Logged out."));
}

// The job reads the collection, finds a pack whose engine range this build does not meet, and
// gives up on the whole set.
TEST_F(JobResults, CollectionNeedingAnotherVersionIsRefusedBeforeAnyDownload) {
    store_.routes().Get("/collections/c9", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(
            R"({"id":"c9","name":"Set","description":"","author":{"id":"u1","name":"Ann"},"revision":1,)"
            R"("packs":1,"complete":true,"updated":"2024","items":[{"enabled":true,"listing":17,"id":"ann.pitch",)"
            R"("name":"Pitch","version":"1.2.0","kind":"Visual","engine":">=9.0.0","url":"https://x",)"
            R"("sha256":"ab","size":5,"listed":true}]})",
            "application/json");
    });
    // This runs the real job, so its result has to be picked up in the loop below as a frame would
    // do it.
    app_.install_collection(waker_, "c9");
    for (int i = 0; i < 5000 && app_.packs.collection_install_job; ++i) {
        apply_job_results(app_, waker_);
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(app_.packs.message, Message::failure("Needs another remaster version: Pitch (>=9.0.0)."));
    EXPECT_FALSE(app_.packs.installing_collection);
    // The downloads folder was not even made, which shows that the versions are compared before
    // the first file is fetched.
    EXPECT_FALSE(fs::exists(lib_.path() / "downloads"));
}

// The flag chooses the page: false begins again at 1, true asks for the one after the pages
// already loaded, here 3 + 1 = 4.
TEST_F(JobResults, ListingsLoadAsksForTheRightPage) {
    store_.routes().Get("/packs", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"packs":[],"more":false})", "application/json");
    });
    WakerHandle w;
    app_.packs.listing_pages = 3;
    // Blanks alone count as no search, so no q field may appear in either request.
    app_.packs.store_search = "  ";
    app_.packs.load_listings(w, false);
    EXPECT_TRUE(app_.packs.listings_loading);
    ASSERT_TRUE(store_saw("GET", "/packs?sort=new&page=1"));
    // No result was applied in between, so listing_pages is still 3 even though page 1 has been
    // asked for.
    app_.packs.load_listings(w, true);
    ASSERT_TRUE(store_saw("GET", "/packs?sort=new&page=4"));
    for (const auto& r : store_.seen()) EXPECT_EQ(r.target.find("&q="), std::string::npos);
}

}  // namespace
}  // namespace kro_launcher

namespace kro_launcher {
namespace {

// Goes through the four starts of the settings page: no config folder, no file yet, a file just
// saved and a file that does not read.
TEST(SettingsPageState, LoadsWithItsMessagesAndSaves) {
    SettingsPage none = SettingsPage::load_from(std::nullopt);
    EXPECT_EQ(none.message, Message::failure("No config folder in this environment."));
    // With nowhere to write, saving repeats the message and does nothing else the page shows.
    none.save_settings();
    EXPECT_EQ(none.message, Message::failure("No config folder in this environment."));

    testing::TempDir dir;
    const fs::path file = dir.path() / "settings.ron";
    SettingsPage missing = SettingsPage::load_from(file);
    // A missing file is the normal first start, so the defaults are shown without any message.
    EXPECT_FALSE(missing.message);
    EXPECT_EQ(missing.settings, kro_settings::Settings{});
    missing.save_settings();
    EXPECT_EQ(missing.message, Message::success("Saved. The game uses them the next time it starts."));
    EXPECT_TRUE(fs::is_regular_file(file));
    // Reading back what was saved gives no complaint either, so a save leaves a file that loads
    // cleanly.
    EXPECT_FALSE(SettingsPage::load_from(file).message);

    testing::write_file(file, "(not settings");
    SettingsPage broken = SettingsPage::load_from(file);
    ASSERT_TRUE(broken.message);
    EXPECT_FALSE(broken.message->ok);
    EXPECT_TRUE(broken.message->text->starts_with(file.string() + ": ")) << *broken.message->text;
    // The message has to name the file, the reason and the fact that the values on the page are
    // not those of the file.
    EXPECT_TRUE(broken.message->text->ends_with("; the defaults are shown")) << *broken.message->text;
    EXPECT_EQ(broken.settings, kro_settings::Settings{});
}

// Saving merges three versions: the settings as the page read them, the file as it is now and the
// page's current values. A member the page changed takes the page's value, and the others keep
// what the file holds.
TEST(SettingsPageState, ASaveKeepsWhatTheGameWroteSinceTheFileWasRead) {
    testing::TempDir dir;
    const fs::path file = dir.path() / "settings.ron";
    ASSERT_TRUE(kro_settings::write_settings(file, kro_settings::Settings{}));
    SettingsPage page = SettingsPage::load_from(file);
    // The game, running meanwhile, writes its window's size and a level.
    kro_settings::Settings game = *kro_settings::read_settings(file);
    game.display.width = 1600;
    game.display.height = 900;
    game.sound.music = 0.25f;
    game.language = "French";
    ASSERT_TRUE(kro_settings::write_settings(file, game));
    // The page changes other members, and one the game changed too.
    page.settings.display.vsync = false;
    page.settings.gameplay.momentum = false;
    // Changed on both sides: the game wrote 0.25 and the page holds 0.75. The page wins, as the
    // user set it there last.
    page.settings.sound.music = 0.75f;
    page.save_settings();
    EXPECT_EQ(page.message, Message::success("Saved. The game uses them the next time it starts."));
    // Starts from the game's copy and adds the page's three changes, so width, height and language
    // must survive.
    kro_settings::Settings want = game;
    want.display.vsync = false;
    want.gameplay.momentum = false;
    want.sound.music = 0.75f;
    EXPECT_EQ(kro_settings::read_settings(file), want);
    // The page takes over the merged result, which becomes the starting point for its next save.
    EXPECT_EQ(page.settings, want);
    // A second save with no change of the page's own writes what the game
    // wrote since, kept again.
    game = want;
    // The page has changed nothing since its last save, so its older width of 1600 must not
    // overwrite 1920.
    game.display.width = 1920;
    ASSERT_TRUE(kro_settings::write_settings(file, game));
    page.save_settings();
    EXPECT_EQ(kro_settings::read_settings(file), game);
    // A file that does not read is replaced by the page's settings.
    testing::write_file(file, "(not settings");
    // There is nothing to merge with in an unreadable file, so the page's values are written
    // whole.
    page.settings.updates.check_on_start = false;
    page.save_settings();
    kro_settings::Settings own = page.settings;
    // The width was taken over from the game by the save before, so it is not lost with the broken
    // file.
    EXPECT_EQ(own.display.width, 1920U);
    EXPECT_EQ(kro_settings::read_settings(file), own);
}

// write_settings() stores the odd values as they are; they are put right on loading, and one
// message lists the old values.
TEST(SettingsPageState, ValuesOutOfRangeAreBroughtIntoRangeWithOneLine) {
    testing::TempDir dir;
    const fs::path file = dir.path() / "settings.ron";
    kro_settings::Settings odd;
    // NaN is neither below nor above a limit, so a plain comparison would let it through; it
    // becomes full volume.
    odd.sound.master = std::numeric_limits<float>::quiet_NaN();
    odd.sound.music = 7.5f;
    odd.sound.effects = -2.0f;
    odd.sound.speech = 0.25f;
    // The size is judged as a pair: a height of 1080 is fine by itself, but with this width both
    // go back to 1280 by 720.
    odd.display.width = 4294967295U;
    odd.display.height = 1080;
    ASSERT_TRUE(kro_settings::write_settings(file, odd));
    SettingsPage page = SettingsPage::load_from(file);
    EXPECT_EQ(page.settings.sound.master, 1.0f);
    // Levels are moved to the nearer end of 0 to 1: 7.5 becomes 1 and -2 becomes 0, while 0.25
    // stays.
    EXPECT_EQ(page.settings.sound.music, 1.0f);
    EXPECT_EQ(page.settings.sound.effects, 0.0f);
    EXPECT_EQ(page.settings.sound.speech, 0.25f);
    EXPECT_EQ(page.settings.display.width, 1280U);
    EXPECT_EQ(page.settings.display.height, 720U);
    EXPECT_EQ(page.message, Message::failure(file.string() +
                                             ": master nan, music 7.5, effects -2, width 4294967295 and height 1080 "
                                             "out of range; the nearest allowed values are shown"));
    // Values in range, the edges included, pass untouched and say nothing.
    struct Case {
        std::uint32_t width, height;
        float level;
    };
    // The first two sizes sit on the limits, 320 and 16384, which are still allowed, and the
    // levels 0 and 1 are too.
    for (const Case c : {Case{320, 16384, 0.0f}, Case{16384, 320, 1.0f}, Case{1920, 1080, 0.5f}}) {
        kro_settings::Settings fine;
        fine.display.width = c.width;
        fine.display.height = c.height;
        fine.sound.master = c.level;
        kro_settings::Settings copy = fine;
        // The function changes its argument in place and returns one text for each thing it put
        // right, so a copy is passed and compared with the original.
        EXPECT_TRUE(settings_in_range(copy).empty());
        EXPECT_EQ(copy, fine);
    }
    kro_settings::Settings small;
    // One below the smallest width. The height of 720 is the default, yet the text names both
    // because they are replaced together.
    small.display.width = 319;
    EXPECT_EQ(settings_in_range(small), (std::vector<std::string>{"width 319 and height 720"}));
}

// A new App has its default match choices at once, but both read flags are still false and the
// lists are empty, since nothing has been read from disk or the network for them.
TEST(AppNew, OnlineAndSavesStartEmpty) {
    App a = App::make("/root", std::nullopt, std::make_shared<MemoryCredentials>(), "/nowhere");
    EXPECT_EQ(a.choices, (Choices{"England", "england", 20030, ""}));
    EXPECT_TRUE(a.online_lines.empty());
    EXPECT_FALSE(a.choices_read);
    EXPECT_FALSE(a.saves_read);
    EXPECT_TRUE(a.recent_matches.empty());
}

}  // namespace
}  // namespace kro_launcher
