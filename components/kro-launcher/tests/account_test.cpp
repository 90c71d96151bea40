// The signed-in store calls against a loopback store that answers what the
// test sets and records what it was sent.

#include "kro_launcher/account/account.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>

#include <kro_packs/archive.hpp>

#include "fake_server.hpp"
#include "temp_dir.hpp"

namespace kro_launcher {
namespace {

using testing::FakeServer;
using testing::TempDir;
namespace fs = std::filesystem;

// An account as /me answers it. The null Discord name shows that a missing one must still read.
const std::string ME = R"({"id":"u1","name":"Ann","discord_username":null,"show_discord":true,)"
                       R"("uploaded_avatar":false,"role":"reviewer","joined":"2024-01-02"})";

// One handler answers every path for the four methods. A test sets the reply with answer(), makes
// a client call, then looks at last() or auth() to see what was sent. The reply stays set for all
// later requests until answer() is called again.
class Store : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("KRO_STORE_PLAIN_LOOPBACK", "1", 1);
        // Runs on the server's side while the test body runs on its own thread, hence the lock
        // around the fields both use.
        auto handler = [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex);
            last_body = req.body;
            res.status = status;
            // With an empty body no content type is set either, which is what the 204 cases need.
            if (!body.empty()) res.set_content(body, "application/json");
        };
        auto& r = server.routes();
        r.Get(".*", handler);
        r.Post(".*", handler);
        r.Put(".*", handler);
        r.Delete(".*", handler);
        server.start();
        // The two slashes at the end are deliberate: a test that expects the target /me also shows
        // that the client joins the base and the path without doubling them.
        base = server.url() + "//";
    }
    // The environment belongs to the whole process, so the variable would otherwise leak into
    // tests that run later.
    void TearDown() override { ::unsetenv("KRO_STORE_PLAIN_LOOPBACK"); }
    void answer(int s, std::string b) {
        std::lock_guard lock(mutex);
        status = s;
        body = std::move(b);
    }
    // The last request; its body as the handler saw it (the routing record
    // is made before the body is read).
    testing::SeenRequest last() {
        // Needs at least one earlier request, since back() on an empty list is undefined.
        auto r = server.seen().back();
        std::lock_guard lock(mutex);
        r.body = last_body;
        return r;
    }
    std::string auth() {
        // Copies the headers out of the temporary request, so the iterator below stays valid.
        auto h = last().headers;
        auto it = h.find("authorization");
        // An empty string means that no such header was sent, which is how the public calls are
        // checked.
        return it == h.end() ? "" : it->second;
    }

    FakeServer server;
    // Guards status, body and last_body.
    std::mutex mutex;
    int status = 200;
    std::string body = "{}";
    std::string last_body;
    std::string base;
    BearerToken token{"tok-secret"};
};

// SetUp() has allowed plain loopback, so the test takes that away first and sees the call refused,
// then gives it back.
TEST_F(Store, TheTokenGoesOnlyToHttpsOrAnAllowedLocalStore) {
    ::unsetenv("KRO_STORE_PLAIN_LOOPBACK");
    auto refused = get_me(base, token);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().message.starts_with("Could not reach the store: ")) << refused.error().message;
    // The refusal comes before anything is sent: the server saw no request, so the token did not
    // leave the process.
    EXPECT_TRUE(server.seen().empty());
    EXPECT_TRUE(token_may_go_to("https://s.example/me"));
    EXPECT_FALSE(token_may_go_to("http://s.example/me"));
    ::setenv("KRO_STORE_PLAIN_LOOPBACK", "1", 1);
    // The variable widens the rule for the local store alone; another host over plain http is
    // still refused.
    EXPECT_FALSE(token_may_go_to("http://s.example/me"));
    EXPECT_TRUE(token_may_go_to(server.url("/me")));
}

TEST_F(Store, AccountCallsSendTheirRequests) {
    answer(200, ME);
    auto me = get_me(base, token);
    ASSERT_TRUE(me) << me.error().message;
    EXPECT_EQ(me->name, "Ann");
    EXPECT_EQ(last().target, "/me");
    EXPECT_EQ(auth(), "Bearer tok-secret");

    // A field passed as nullopt is left out of the body and not written as null, so the store is
    // asked to change just the other one. Both directions are tried.
    ASSERT_TRUE(update_me(base, token, "Bo", std::nullopt));
    EXPECT_EQ(last().method, "PUT");
    EXPECT_EQ(last().body, R"({"name":"Bo"})");
    EXPECT_EQ(last().headers.find("content-type")->second, "application/json");
    ASSERT_TRUE(update_me(base, token, std::nullopt, false));
    EXPECT_EQ(last().body, R"({"show_discord":false})");

    // An empty 204 counts as success for calls that have no answer to read.
    answer(204, "");
    ASSERT_TRUE(post_logout(base, token));
    EXPECT_EQ(last().method, "POST");
    EXPECT_EQ(last().target, "/auth/logout");
    EXPECT_EQ(last().body, "");

    for (bool reviewer : {true, false}) {
        ASSERT_TRUE(set_role(base, token, "u9", reviewer));
        EXPECT_EQ(last().method, "PUT");
        EXPECT_EQ(last().target, "/accounts/u9/role");
        EXPECT_EQ(last().body, reviewer ? R"({"role":"reviewer"})" : R"({"role":"player"})");
    }
    // Just the exact word PUT selects that method here; the other three words, DELETE among them,
    // go out as POST.
    for (const char* method : {"POST", "post", "DELETE", "PUT"}) {
        ASSERT_TRUE(send_json(base, token, method, "/x", JsonValue::object()));
        EXPECT_EQ(last().method, std::string_view(method) == "PUT" ? "PUT" : "POST") << method;
    }

    // Four bytes that are not valid UTF-8; they must come back untouched, as a picture is not
    // text.
    answer(200, "\x89PNG");
    // The slashes in the id are percent-encoded, so the id stays one path segment and cannot turn
    // the request into one for /me.
    auto avatar = get_avatar(base, "u/../me");
    ASSERT_TRUE(avatar);
    EXPECT_EQ(avatar->size(), 4u);
    EXPECT_EQ(last().target, "/avatars/u%2F..%2Fme");
    // Pictures and public profiles are read without the token.
    EXPECT_EQ(auth(), "");
    answer(200, R"({"id":"u2","name":"Bo","discord_username":null,"joined":"2024","role":"player","packs":[],"collections":[]})");
    auto profile = get_profile(base, "u2");
    ASSERT_TRUE(profile) << profile.error().message;
    EXPECT_EQ(profile->name, "Bo");
    EXPECT_EQ(auth(), "");

    // For a 401 the text shown is the launcher's own request to log in again, not the store's word
    // "expired".
    answer(401, R"({"error":"expired"})");
    EXPECT_EQ(job_error_text(get_me(base, token).error()), "You're signed out; log in again.");
    // Valid JSON, but a number where an object is expected, so this tests the reading of the
    // fields and not the parser.
    answer(200, "5");
    EXPECT_TRUE(get_me(base, token).error().message.starts_with("The store's answer does not read: invalid type"));
}

// Builds a submission without any file on disk. The flag chooses whether the manifest has a
// declaration, since the body must hold null when it has none.
SubmissionFile submission(bool declared) {
    SubmissionFile f;
    f.sha256 = std::string(64, 'a');
    f.size = 1234;
    f.manifest.id = "ann.pitch";
    f.manifest.name = "Pitch";
    f.manifest.version = "1.2.0";
    f.manifest.description = "Green";
    f.manifest.kind = kro_packs::Kind::Gameplay;
    if (declared) f.manifest.declaration = kro_packs::Declaration{true, false, "MIT", "Bo"};
    return f;
}

TEST_F(Store, SubmissionsSendTheirBodyAndReadTheListing) {
    // Compared as text, so the order counts: the keys are alphabetical at each level. Empty lists
    // are written as [], and the manifest keeps its own description "Green" beside the listing's
    // "D".
    const std::string want =
        R"({"description":"D","manifest":{"conflicts":[],"declaration":null,"description":"Green","engine":"",)"
        R"("id":"ann.pitch","kind":"Gameplay","name":"Pitch","requires":[],"version":"1.2.0"},"screenshots":[],)"
        R"("sha256":")" + std::string(64, 'a') + R"(","size":1234,"url":"https://drive.google.com/file/d/x"})";
    EXPECT_EQ(submission_body(submission(false), "https://drive.google.com/file/d/x", "D", {}).dump(), want);
    EXPECT_EQ(submission_body(submission(true), "u", "D", {"s1"}).at("manifest").at("declaration").dump(),
              R"({"credits":"Bo","licence":"MIT","own_work":true,"recipes":false})");

    answer(201, R"({"listing":42})");
    auto sent = submit_listing(base, token, submission(false), "https://x/p", "D", {});
    ASSERT_TRUE(sent) << sent.error().message;
    EXPECT_EQ(*sent, std::optional<std::uint64_t>(42));
    EXPECT_EQ(last().target, "/listings");
    // Mended: a success without a usable number may still have been stored.
    for (const char* unnamed : {R"({"listing":"42"})", R"({"listing":-1})", R"({"listing":4.0})", "{}"}) {
        answer(200, unnamed);
        auto maybe = submit_listing(base, token, submission(false), "https://x/p", "D", {});
        ASSERT_TRUE(maybe) << unnamed;
        EXPECT_EQ(*maybe, std::nullopt) << unnamed;
    }
    // An empty body is not JSON at all, so unlike {} it is an error even with status 200.
    answer(200, "");
    EXPECT_TRUE(submit_listing(base, token, submission(false), "u", "D", {}).error().message.starts_with(
        "The store's answer does not read: "));

    // A list call needs a body: 204 is an error here, whereas [] is a proper answer with nothing
    // in it.
    answer(204, "");
    EXPECT_TRUE(get_my_listings(base, token).error().message.starts_with("The store's answer does not read: "));
    answer(200, "[]");
    auto none = get_my_listings(base, token);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

// Builds a real archive, reads it back as a submission and then offers a link that serves other
// bytes.
TEST_F(Store, ASubmissionIsSentOnlyWhenItsLinkGivesTheFile) {
    TempDir dir;
    testing::write_file(dir.path() / "pack" / "pack.ron", R"((id: "ann.pitch", name: "Pitch", version: "1.2.0"))");
    auto built = kro_packs::build_archive(dir.path() / "pack", dir.path());
    ASSERT_TRUE(built) << built.error();
    auto file = read_submission_file(built->archive);
    ASSERT_TRUE(file) << file.error();
    EXPECT_EQ(file->manifest.id, "ann.pitch");
    EXPECT_EQ(file->size, fs::file_size(built->archive));
    // An archive of zero bytes is refused when it is read, before any link is looked at.
    testing::write_file(dir.path() / "empty.kropack", "");
    EXPECT_FALSE(read_submission_file(dir.path() / "empty.kropack"));

    answer(200, "not the archive");
    Progress progress;
    // Counted beforehand so that the check below can show exactly one new request: the GET of the
    // link. A submission would have added a POST.
    const std::size_t before = server.seen().size();
    // The link points at the same fixture server, whose catch-all handler answers any path with
    // the text set above.
    auto refused = check_and_submit(base, token, *file, server.url("/p.kropack"), "D", {}, progress);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("The link doesn't give this file: submission.kropack is")) << refused.error();
    EXPECT_EQ(server.seen().size(), before + 1);
    EXPECT_EQ(last().method, "GET");
}

TEST_F(Store, RatingsInstallsReportsAndDeletion) {
    answer(200, R"([{"pack":"ann.pitch","listing":17,"stars":4}])");
    auto ratings = get_my_ratings(base, token);
    ASSERT_TRUE(ratings) << ratings.error().message;
    EXPECT_EQ(ratings->at(0).stars, 4);

    answer(204, "");
    ASSERT_TRUE(put_rating(base, token, 7, 4));
    EXPECT_EQ(last().method, "PUT");
    EXPECT_EQ(last().target, "/ratings/7");
    EXPECT_EQ(last().body, R"({"stars":4})");
    ASSERT_TRUE(count_install(base, token, 12));
    EXPECT_EQ(last().target, "/installs");
    EXPECT_EQ(last().body, R"({"listing":12})");

    // Digits that fit an unsigned 64-bit number are sent as a number, with a leading plus dropped.
    // Anything else stays a string: a lone plus, a minus sign, letters, nothing at all, and
    // 18446744073709551616, which is one more than the largest value.
    struct Case {
        const char* id;
        const char* json;
    } ids[] = {{"42", "42"},      {"+42", "42"},         {"4a", R"("4a")"}, {"-3", R"("-3")"},
               {"+", R"("+")"},   {"", R"("")"},        {"18446744073709551616", R"("18446744073709551616")"}};
    for (const auto& c : ids) EXPECT_EQ(report_target_id(c.id).dump(), c.json) << c.id;
    // The target goes in as the text "17" and arrives as the number 17, through the rule checked
    // above.
    ASSERT_TRUE(post_report(base, token, "listing", "17", "changed", "Found"));
    EXPECT_EQ(last().target, "/reports");
    EXPECT_EQ(last().body, R"({"note":"Found","reason":"changed","target_id":17,"target_kind":"listing"})");
    EXPECT_EQ(std::size(REPORT_REASONS), 5u);
    // The decision is made from the error text, so the wording of the checksum message is part of
    // the contract.
    EXPECT_TRUE(install_failure_reports_change("store-1.kropack does not match its checksum: not installed"));
    EXPECT_FALSE(install_failure_reports_change("stopped"));

    ASSERT_TRUE(delete_me(base, token));
    EXPECT_EQ(last().method, "DELETE");
    EXPECT_EQ(last().target, "/me");
}

TEST_F(Store, CollectionsArePublishedAndRemoved) {
    answer(201, R"({"id":"abc"})");
    // The name and the description are trimmed before sending, and the items keep the order given:
    // 12, then 40.
    auto made = create_collection(base, token, " Set ", "All. ", {{12, true}, {40, false}});
    ASSERT_TRUE(made) << made.error().message;
    EXPECT_EQ(*made, std::optional<std::string>("abc"));
    EXPECT_EQ(last().body,
              R"({"description":"All.","items":[{"enabled":true,"listing":12},{"enabled":false,"listing":40}],"name":"Set"})");
    // An id that is a number, or no id, still counts as published; the caller just doesn't learn
    // the id.
    for (const char* unnamed : {R"({"id":7})", "{}"}) {
        answer(200, unnamed);
        auto maybe = create_collection(base, token, "Set", "", {});
        ASSERT_TRUE(maybe);
        EXPECT_EQ(*maybe, std::nullopt);
        // A collection without items sends an empty list and does not leave the field out.
        EXPECT_NE(last().body.find(R"("items":[])"), std::string::npos);
    }
    answer(204, "");
    ASSERT_TRUE(delete_collection(base, token, "abc"));
    EXPECT_EQ(last().method, "DELETE");
    EXPECT_EQ(last().target, "/collections/abc");
}

TEST_F(Store, ReviewDesk) {
    answer(200, "[]");
    ASSERT_TRUE(get_review_queue(base, token));
    EXPECT_EQ(last().target, "/review/queue");
    ASSERT_TRUE(get_open_reports(base, token));
    EXPECT_EQ(last().target, "/review/reports");
    answer(204, "");
    ASSERT_TRUE(post_review(base, token, 31, true, ""));
    EXPECT_EQ(last().target, "/review/31");
    EXPECT_EQ(last().body, R"({"decision":"approve","note":""})");
    // The note is sent as typed, spaces included, unlike the name of a collection; an empty note
    // is sent as well.
    ASSERT_TRUE(post_review(base, token, 31, false, " why "));
    EXPECT_EQ(last().body, R"({"decision":"reject","note":" why "})");
    ASSERT_TRUE(act_on_report(base, token, 5, "dismiss"));
    EXPECT_EQ(last().target, "/review/reports/5");
    EXPECT_EQ(last().body, R"({"action":"dismiss"})");
    // For a 403 the store's own sentence reaches the user, where a 401 is replaced by the request
    // to log in.
    answer(403, R"({"error":"Reviewers only."})");
    EXPECT_EQ(get_review_queue(base, token).error().message, "Reviewers only.");

    auto words = [](std::string_view kind, bool admin) {
        std::vector<std::string_view> out;
        for (const auto& a : report_actions(kind, admin)) out.push_back(a.word);
        return out;
    };
    using W = std::vector<std::string_view>;
    EXPECT_EQ(words("account", false), (W{"dismiss", "reset-picture"}));
    // Closing an account is offered to an administrator and not to a plain reviewer; the flag adds
    // it at the end of the list.
    EXPECT_EQ(words("account", true), (W{"dismiss", "reset-picture", "close"}));
    EXPECT_EQ(words("listing", true), (W{"dismiss", "remove"}));
    EXPECT_EQ(words("collection", false), (W{"dismiss", "remove"}));
}

// The largest unsigned 64-bit number must be written digit for digit; a detour through a double
// would round it.
TEST(Account, CollectionItemsWriteEnabledFirst) {
    EXPECT_EQ(collection_items_json({{7, true}, {18446744073709551615ull, false}}),
              (std::vector<std::string>{R"({"enabled":true,"listing":7})",
                                        R"({"enabled":false,"listing":18446744073709551615})"}));
}

}  // namespace
}  // namespace kro_launcher
