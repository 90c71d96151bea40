/*
 * Checks how the store's JSON answers turn into records, and the exact error text when they do
 * not. The constants at the top hold records as ordered pairs of key and raw JSON text; the tests
 * join them with object_of, some after dropping, moving or replacing a pair. One test runs a table
 * of records through check_record_table, and the others pin down default values, records written
 * as arrays, the two-step reading of Collection, lists, key matching and the printing of the
 * bearer token.
 */
#include "kro_launcher/store/store_records.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "record_table.hpp"

namespace kro_launcher {
namespace {

using testing::Members;
using testing::object_of;

// Values are JSON text, so a string carries its own quotes inside the raw literal while a number
// stands bare. The constants are initialised from top to bottom, so one that is built into
// another, as AUTHOR_J is into LISTED_M, has to stand above it.
const Members AUTHOR_M = {{"id", R"("u1")"}, {"name", R"("Ann")"}};
const std::string AUTHOR_J = object_of(AUTHOR_M);
const Members RATING_M = {{"average", "4.5"}, {"count", "2"}};
// The fifteen members stand in the order of the array form's positions: author is at index 5, url
// at 9 and updated at 14.
const Members LISTED_M = {
    {"id", R"("ann.pitch")"}, {"name", R"("Pitch")"}, {"version", R"("1.2.0")"}, {"kind", R"("Visual")"},
    {"description", R"("Greener.")"}, {"author", AUTHOR_J}, {"engine", R"(">=0.3")"}, {"licence", R"("CC-BY")"},
    {"listing", "17"}, {"url", R"("https://example.org/p.kropack")"}, {"sha256", R"("ab12")"}, {"size", "1024"},
    {"rating", object_of(RATING_M)}, {"installs", "9"}, {"updated", R"("2024-05-06T07:08:09Z")"}};
const std::string LISTED_J = object_of(LISTED_M);
// The packs value of 2 differs from the length of the items lists these tests add, one or none, so
// a reader that counted the items would be caught.
const Members SUMMARY_M = {{"id", R"("c1")"},         {"name", R"("Set")"},      {"description", R"("All.")"},
                           {"author", AUTHOR_J},      {"revision", "3"},         {"packs", "2"},
                           {"complete", "true"},      {"updated", R"("2024-01-01")"}};
const std::string SUMMARY_J = object_of(SUMMARY_M);
const Members ITEM_M = {{"enabled", "true"},   {"listing", "17"},       {"id", R"("ann.pitch")"},
                        {"name", R"("Pitch")"}, {"version", R"("1.2.0")"}, {"kind", R"("Visual")"},
                        {"engine", R"("")"},   {"url", R"("https://x")"}, {"sha256", R"("ab")"},
                        {"size", "5"},         {"listed", "false"}};
const Members ME_M = {{"id", R"("u1")"},          {"name", R"("Ann")"},       {"discord_username", R"("ann#1")"},
                      {"show_discord", "true"},   {"uploaded_avatar", "false"}, {"role", R"("reviewer")"},
                      {"joined", R"("2024-01-02T03:04:05Z")"}, {"name_change_after", R"("2024-02-01")"}};
const std::string ME_J = object_of(ME_M);
const Members PROVENANCE_M = {{"own_work", "true"}, {"recipes", "false"}, {"credits", R"("Bo")"}};
// The key is plain `requires`, but that word is reserved in C++20, so the record's field is
// requires_. Counting from 0, listed_before is at 17, the number pending_key gives for it.
const Members PENDING_M = {
    {"listing", "40"},          {"id", R"("ann.pitch")"}, {"name", R"("Pitch")"},   {"version", R"("1.3.0")"},
    {"kind", R"("Gameplay")"},  {"engine", R"("^0.3")"},  {"requires", R"(["a.b"])"}, {"conflicts", R"(["c.d","e.f"])"},
    {"description", R"("D")"}, {"licence", R"("MIT")"},  {"url", R"("https://x/y")"}, {"sha256", R"("ff")"},
    {"size", "77"},             {"screenshots", R"(["https://x/1.png"])"}, {"provenance", object_of(PROVENANCE_M)},
    {"submitted", R"("2024-03-03")"}, {"author", AUTHOR_J}, {"listed_before", "0"}};
const Members REPORT_M = {{"id", "7"},           {"target_kind", R"("account")"}, {"target_id", R"("u9")"},
                          {"reason", R"("broken")"}, {"note", R"("It crashes.")"}, {"at", R"("2024-04-04")"},
                          {"reporter", R"("Bo")"}, {"about", R"("Cy")"},          {"state", R"("open")"}};
const Members SUBMISSION_M = {{"listing", "40"},        {"id", R"("ann.pitch")"}, {"name", R"("Pitch")"},
                              {"version", R"("1.3.0")"}, {"status", R"("rejected")"}, {"note", R"("No.")"},
                              {"submitted", R"("2024-03-03")"}};
const Members MY_RATING_M = {{"pack", R"("ann.pitch")"}, {"listing", "17"}, {"stars", "4"}};

// Built in a function because the same member list is needed twice, for the row and for the
// probe's body.
testing::RecordCase collection_case() {
    Members m = SUMMARY_M;
    // Index 3 puts items between description and author, so summary members come both before and
    // after it and the reader has to gather them from either side.
    m.insert(m.begin() + 3, {"items", "[" + object_of(ITEM_M) + "]"});
    return {"Collection", m, {}, {"items", "id", "name", "author", "revision", "packs", "complete", "updated"},
            testing::probe_for<Collection>(object_of(m)), true};
}

TEST(StoreRecords, EveryRecordReadsOrFailsByItsTable) {
    using testing::probe_for;
    // In a row, the first list after the members names those that may be null, and the next one
    // those that must be present. A member in neither, such as installs of Listed, may be left out
    // and then takes a default, but null is refused for it. A new field has to be added to the
    // member list, and to one of the other two if it belongs there.
    const testing::RecordCase cases[] = {
        {"Author", AUTHOR_M, {}, {"id", "name"}, probe_for<Author>(AUTHOR_J)},
        {"Rating", RATING_M, {"average"}, {"count"}, probe_for<Rating>(object_of(RATING_M))},
        {"Listed", LISTED_M, {}, {"id", "name", "version", "kind", "author", "listing", "url", "sha256", "size", "rating"},
         probe_for<Listed>(LISTED_J)},
        {"Page", {{"packs", "[" + LISTED_J + "," + LISTED_J + "]"}, {"more", "true"}}, {}, {"packs", "more"},
         probe_for<Page>(R"({"packs":[)" + LISTED_J + "," + LISTED_J + R"(],"more":true})")},
        {"Version", {{"listing", "17"}, {"version", R"("1.2.0")"}}, {}, {"listing", "version"},
         probe_for<Version>(R"({"listing":17,"version":"1.2.0"})")},
        {"PackPage", {{"id", R"("ann.pitch")"}, {"versions", R"([{"listing":17,"version":"1.2.0"}])"}}, {},
         {"id", "versions"}, probe_for<PackPage>(R"({"id":"ann.pitch","versions":[{"listing":17,"version":"1.2.0"}]})")},
        {"CollectionSummary", SUMMARY_M, {}, {"id", "name", "author", "revision", "packs", "complete", "updated"},
         probe_for<CollectionSummary>(SUMMARY_J)},
        {"CollectionItem", ITEM_M, {},
         {"enabled", "listing", "id", "name", "version", "kind", "url", "sha256", "size", "listed"},
         probe_for<CollectionItem>(object_of(ITEM_M))},
        collection_case(),
        {"CollectionPage", {{"collections", "[" + SUMMARY_J + "]"}, {"more", "false"}}, {}, {"collections", "more"},
         probe_for<CollectionPage>(R"({"collections":[)" + SUMMARY_J + R"(],"more":false})")},
        {"Me", ME_M, {"discord_username", "name_change_after"},
         {"id", "name", "show_discord", "uploaded_avatar", "role", "joined"}, probe_for<Me>(ME_J)},
        {"Session", {{"token", R"("tok-secret")"}, {"account", ME_J}}, {}, {"token", "account"},
         probe_for<Session>(R"({"token":"tok-secret","account":)" + ME_J + "}")},
        {"Profile",
         {{"id", R"("u1")"}, {"name", R"("Ann")"}, {"discord_username", R"("ann#1")"}, {"joined", R"("2024-01-02")"},
          {"role", R"("player")"}, {"packs", "[" + LISTED_J + "]"}, {"collections", "[" + SUMMARY_J + "]"}},
         {"discord_username"}, {"id", "name", "joined", "role", "packs"},
         probe_for<account::Profile>(R"({"id":"u1","name":"Ann","discord_username":"ann#1","joined":"2024-01-02",)"
                                     R"("role":"player","packs":[)" + LISTED_J + R"(],"collections":[)" + SUMMARY_J +
                                     "]}")},
        {"MySubmission", SUBMISSION_M, {"note"}, {"listing", "id", "name", "version", "status", "submitted"},
         probe_for<MySubmission>(object_of(SUBMISSION_M))},
        {"MyRating", MY_RATING_M, {}, {"pack", "listing", "stars"}, probe_for<MyRating>(object_of(MY_RATING_M))},
        {"Provenance", PROVENANCE_M, {}, {}, probe_for<Provenance>(object_of(PROVENANCE_M))},
        {"Pending", PENDING_M, {},
         {"listing", "id", "name", "version", "kind", "licence", "url", "sha256", "size", "provenance", "submitted",
          "author", "listed_before"},
         probe_for<Pending>(object_of(PENDING_M))},
        {"OpenReport", REPORT_M, {"reporter", "about", "state"}, {"id", "target_kind", "target_id", "reason", "at"},
         probe_for<OpenReport>(object_of(REPORT_M))},
    };
    // The rows share one checker, so a rule for reading records is tested on all of them alike.
    for (const auto& c : cases) testing::check_record_table(c);
}

TEST(StoreRecords, GoodAnswersGiveTheirValues) {
    auto listed = parse_json_body<Listed>(LISTED_J);
    // A failed read holds no record, so the test has to stop here before the lines below
    // dereference it.
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->author, (Author{"u1", "Ann"}));
    // 4.5 has an exact float value, so comparing with == is sound here; an average such as 4.1
    // would depend on rounding.
    EXPECT_EQ(listed->rating, (Rating{4.5f, 2}));
    EXPECT_EQ(listed->listing, 17u);
    EXPECT_EQ(listed->updated, "2024-05-06T07:08:09Z");

    // Only the ten required members: defaults for the rest.
    Members required = LISTED_M;
    // Five of the fifteen members go, which leaves the ten. The rating stays because only the
    // average inside it is optional, not the rating itself.
    std::erase_if(required, [](const auto& p) {
        return p.first == "description" || p.first == "engine" || p.first == "licence" || p.first == "installs" ||
               p.first == "updated";
    });
    auto bare = parse_json_body<Listed>(object_of(required));
    ASSERT_TRUE(bare) << bare.error().to_string();
    EXPECT_EQ(bare->description, "");
    EXPECT_EQ(bare->installs, 0u);

    auto pending = parse_json_body<Pending>(object_of(PENDING_M));
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->requires_, (std::vector<std::string>{"a.b"}));
    EXPECT_EQ(pending->conflicts, (std::vector<std::string>{"c.d", "e.f"}));
    EXPECT_EQ(pending->provenance, (Provenance{true, false, "Bo"}));

    // Here reporter is null while about and note are absent. Null and absent both give nullopt for
    // an optional field, but note is a plain string in this record and becomes empty instead.
    auto report = parse_json_body<OpenReport>(R"({"id":7,"target_kind":"x","target_id":"t","reason":"r","at":"a",)"
                                              R"("reporter":null})");
    ASSERT_TRUE(report);
    EXPECT_EQ(report->note, "");
    EXPECT_EQ(report->reporter, std::nullopt);
    EXPECT_EQ(report->about, std::nullopt);
}

TEST(StoreRecords, RatingAverageIsOptional) {
    EXPECT_EQ(parse_json_body<Rating>(R"({"count":0})"), (Rating{std::nullopt, 0}));
    EXPECT_EQ(parse_json_body<Rating>(R"({"average":null,"count":0})"), (Rating{std::nullopt, 0}));
    // The complaint is about count, which shows that the integer 4 was accepted as an average. The
    // message field holds the text alone; to_string adds the line and column.
    EXPECT_EQ(parse_json_body<Rating>(R"({"average":4})").error().message, "missing field `count`");
    // A value of the wrong type is reported as soon as it is read, so this error wins although
    // name, version and other required members are missing too.
    EXPECT_EQ(parse_json_body<Listed>(R"({"id":"a","author":"Ann"})").error().message,
              "invalid type: string \"Ann\", expected struct Author");
    // Leaving installs out gives 0, but a null is not taken as leaving it out.
    EXPECT_EQ(parse_json_body<Listed>(R"({"installs":null})").error().message, "invalid type: null, expected u64");
    // The offending string is quoted back in escaped form, so the quote inside x"y appears with
    // its backslash in the message.
    EXPECT_EQ(parse_json_body<Listed>(R"("x\"y")").error().message,
              "invalid type: string \"x\\\"y\", expected struct Listed");
}

// In an array a field is known only by its position, so values can be left off only at the end.
// Optional fields that may be missing from an object still need their place here, with null in it:
// "[null]" gets past average, while "[]" already fails at index 0.
TEST(StoreRecords, ArrayFormTakesFieldsByPosition) {
    // Author and rating are arrays as well, so this also covers the array form inside itself.
    const std::string listed15 = R"(["a","N","1","Visual","d",["u","U"],"e","l",1,"https://x","ff",2,[null,0],3,"t"])";
    struct Case {
        std::string name;
        std::function<std::string(std::string_view)> read;
        std::string body;
        std::string want;
    };
    // Each record type gives a lambda of its own type, and std::function lets them share one
    // table. The type_identity argument only carries T, so no record has to be built to choose it.
    auto read = []<class T>(std::type_identity<T>) {
        return [](std::string_view body) {
            auto v = parse_json_body<T>(body);
            return v ? std::string("ok") : v.error().message;
        };
    };
    const auto listed = read(std::type_identity<Listed>{});
    // The length in an error is the index of the first required field without a value, not the
    // number of elements given. With four elements, Listed fills description at index 4 by default
    // and stops at author, so it says 5. Pending with five elements skips engine, requires,
    // conflicts and description at 5 to 8 and stops at licence, so it says 9. Inserting a field or
    // changing whether it is required shifts these numbers.
    const Case cases[] = {
        {"Listed 15", listed, listed15, "ok"},
        {"Listed 16", listed, listed15.substr(0, listed15.size() - 1) + ",4]", "trailing characters"},
        {"Listed 4", listed, R"(["a","N","1","Visual"])", "invalid length 5, expected struct Listed with 15 elements"},
        {"Listed 14", listed, R"(["a","N","1","Visual","d",["u","U"],"e","l",1,"https://x","ff",2,[null,0],3])", "ok"},
        {"Listed 13", listed, R"(["a","N","1","Visual","d",["u","U"],"e","l",1,"https://x","ff",2,[null,0]])", "ok"},
        {"Rating 0", read(std::type_identity<Rating>{}), "[]", "invalid length 0, expected struct Rating with 2 elements"},
        {"Rating 1", read(std::type_identity<Rating>{}), "[null]", "invalid length 1, expected struct Rating with 2 elements"},
        {"Version", read(std::type_identity<Version>{}), R"([17,"1.0"])", "ok"},
        {"Me 7", read(std::type_identity<Me>{}), R"(["u","n",null,true,false,"player","j"])",
         "invalid length 7, expected struct Me with 8 elements"},
        {"Me 0", read(std::type_identity<Me>{}), "[]", "invalid length 0, expected struct Me with 8 elements"},
        {"Me 8", read(std::type_identity<Me>{}), R"(["u","n",null,true,false,"player","j",null])", "ok"},
        {"Session of arrays", read(std::type_identity<Session>{}),
         R"(["t",["u","n",null,true,false,"player","j",null]])", "ok"},
        {"Session 1", read(std::type_identity<Session>{}), R"(["t"])",
         "invalid length 1, expected struct Session with 2 elements"},
        {"Profile 6", read(std::type_identity<account::Profile>{}), R"(["u","n",null,"j","player",[]])", "ok"},
        {"Profile 5", read(std::type_identity<account::Profile>{}), R"(["u","n",null,"j","player"])",
         "invalid length 5, expected struct Profile with 7 elements"},
        {"OpenReport 4", read(std::type_identity<OpenReport>{}), R"([1,"account","u","broken"])",
         "invalid length 5, expected struct OpenReport with 9 elements"},
        {"OpenReport 9", read(std::type_identity<OpenReport>{}), R"([1,"account","u","broken","","a",null,null,null])",
         "ok"},
        {"MySubmission 6", read(std::type_identity<MySubmission>{}), R"([1,"a","n","v","s",null])",
         "invalid length 6, expected struct MySubmission with 7 elements"},
        {"MySubmission 7", read(std::type_identity<MySubmission>{}), R"([1,"a","n","v","s",null,"t"])", "ok"},
        {"Pending 5", read(std::type_identity<Pending>{}), R"([1,"a","n","v","Visual"])",
         "invalid length 9, expected struct Pending with 18 elements"},
        {"Pending 18", read(std::type_identity<Pending>{}),
         R"([1,"a","n","v","Visual","",[],[],"","MIT","u","s",5,[],[],"t",["i","n"],0])", "ok"},
        {"Provenance 1", read(std::type_identity<Provenance>{}), "[true]", "ok"},
        {"Provenance 0", read(std::type_identity<Provenance>{}), "[]", "ok"},
        {"Summary 2", read(std::type_identity<CollectionSummary>{}), R"(["c","n"])",
         "invalid length 3, expected struct CollectionSummary with 8 elements"},
        {"Item 6", read(std::type_identity<CollectionItem>{}), R"([true,1,"a","n","v","Visual"])",
         "invalid length 7, expected struct CollectionItem with 11 elements"},
        {"Collection array", read(std::type_identity<Collection>{}), R"([[],"c"])",
         "invalid type: sequence, expected struct Collection"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.read(c.body), c.want) << c.name;

    // Fields past the end of a short array take their defaults: recipes becomes false and credits
    // empty.
    auto provenance = parse_json_body<Provenance>("[true]");
    EXPECT_EQ(*provenance, (Provenance{true, false, ""}));
    auto version = parse_json_body<Version>(R"([17,"1.0"])");
    EXPECT_EQ(*version, (Version{17, "1.0"}));
    // The array gives null for discord_username and name_change_after, and the object leaves both
    // out. The two sessions must be equal, so null and absent cannot be told apart after reading.
    auto me = parse_json_body<Session>(R"(["t",["u","n",null,true,false,"player","j",null]])");
    auto me_obj = parse_json_body<Session>(
        R"({"token":"t","account":{"id":"u","name":"n","show_discord":true,"uploaded_avatar":false,"role":"player","joined":"j"}})");
    EXPECT_EQ(*me, *me_obj);
}

// The members of the summary lie beside items in the same object. They are set aside while the
// object is read and turned into the summary once it has closed, which decides which of several
// errors is reported.
TEST(StoreRecords, CollectionReadsItsSummaryAfterTheObject) {
    auto with = [](Members m) { return parse_json_body<Collection>(object_of(m)); };
    Members base = SUMMARY_M;
    base.emplace_back("items", "[]");
    auto first = base;
    // Moves the last pair, items, to the front and keeps the order of the rest, so the two bodies
    // differ only in where items stands.
    std::rotate(first.begin(), first.end() - 1, first.end());
    ASSERT_TRUE(with(base));
    EXPECT_EQ(*with(base), *with(first));
    EXPECT_EQ(with(base)->summary.packs, 2u);  // the store's number, not counted
    EXPECT_TRUE(with(base)->items.empty());

    // "items" missing is named before a missing "id".
    Members no_items = SUMMARY_M;
    // The first pair is id, so this body lacks both id and items. The missing items is found while
    // the object itself is read, before the summary is looked at.
    no_items.erase(no_items.begin());
    EXPECT_EQ(with(no_items).error().message, "missing field `items`");
    Members no_description = base;
    std::erase_if(no_description, [](const auto& p) { return p.first == "description"; });
    EXPECT_EQ(with(no_description)->summary.description, "");

    // These values pass the first step as valid JSON and are judged only when the summary is
    // built. The duplicate id shows that set-aside objects keep repeated keys until then, and the
    // last row that the array form of Author still works.
    struct Case {
        std::string key, value, want;
    } cases[] = {
        {"revision", "-1", "invalid value: integer `-1`, expected u32"},
        {"packs", "2.0", "invalid type: floating point `2.0`, expected u32"},
        {"complete", "1", "invalid type: integer `1`, expected a boolean"},
        {"author", R"({"id":"a","id":"b","name":"n"})", "duplicate field `id`"},
        {"author", R"(["a","b"])", "ok"},
    };
    for (const Case& c : cases) {
        // Starts from a new copy each time, so a body has only the one changed value and its error
        // cannot come from an earlier case.
        Members m = base;
        for (auto& p : m)
            if (p.first == c.key) p.second = c.value;
        auto v = with(m);
        EXPECT_EQ(v ? std::string("ok") : v.error().message, c.want) << c.key << " " << c.value;
    }
    // A summary problem shows only after the whole object: a syntax error
    // later in it is reported instead.
    EXPECT_EQ(parse_json_body<Collection>(R"({"name":5,"items":[],})").error().message, "trailing comma");
    // The name is wrong here too, but the missing items is reported first because name has not yet
    // been read as a string.
    EXPECT_EQ(parse_json_body<Collection>(R"({"name":5,"id":"c"})").error().message, "missing field `items`");
    // The error of a set-aside member points at it in the body.
    EXPECT_EQ(parse_json_body<Collection>("{\"items\":[],\n\"revision\":-1}").error().to_string(),
              "invalid value: integer `-1`, expected u32 at line 2 column 13");
    // Set-aside members are checked as values: a number out of range fails.
    EXPECT_EQ(parse_json_body<Collection>(R"({"likes":1e309,"items":[]})").error().message, "number out of range");
}

TEST(StoreRecords, OneBadElementFailsTheWholeList) {
    const std::string good = object_of(MY_RATING_M);
    auto list = parse_json_body<std::vector<MyRating>>("[" + good + "," + good + "]");
    ASSERT_TRUE(list);
    EXPECT_EQ(list->size(), 2u);
    // The first element is good and only the second has stars above 255, the most a u8 holds. The
    // result is the error alone, without the element already read.
    auto bad = parse_json_body<std::vector<MyRating>>("[" + good + R"(,{"pack":"a","listing":1,"stars":300}])");
    EXPECT_EQ(bad.error().message, "invalid value: integer `300`, expected u8");
    EXPECT_EQ(parse_json_body<std::vector<OpenReport>>("{}").error().message, "invalid type: map, expected a sequence");
    EXPECT_EQ(parse_json_body<std::vector<OpenReport>>("[5]").error().message,
              "invalid type: integer `5`, expected struct OpenReport");
    EXPECT_EQ(parse_json_body<std::vector<Pending>>("[]")->size(), 0u);

    // This reader works on a JsonReader the caller has opened, not on a whole body. The text is a
    // literal, so the view into it stays valid while the reader is used.
    JsonReader r(std::string_view(R"([{"listing":1,"id":"a","name":"n","version":"v","status":"s","submitted":"t"}])"));
    auto subs = read_submission_list(r);
    ASSERT_TRUE(subs);
    EXPECT_EQ((*subs)[0].note, std::nullopt);
}

TEST(StoreRecords, KeysMatchExactly) {
    // The key functions return the field's index in member order, counted from 0, so status after
    // listing, id, name and version is 4.
    EXPECT_EQ(submission_key("status"), 4u);
    EXPECT_EQ(submission_key("Status"), std::nullopt);
    EXPECT_EQ(pending_key("listed_before"), 17u);
    // The key listed is only the beginning of listed_before, and a partial match must not count.
    EXPECT_EQ(pending_key("listed"), std::nullopt);
    // Status with a capital is passed over as an unknown key, so the error is about the status
    // that never came, not about the odd spelling.
    EXPECT_EQ(parse_json_body<MySubmission>(
                  R"({"listing":1,"id":"a","name":"n","version":"v","Status":"approved","submitted":"t"})")
                  .error()
                  .message,
              "missing field `status`");
    // A duplicate is refused before its second value is looked at.
    EXPECT_EQ(parse_json_body<Pending>(R"({"url":"a","url":)").error().to_string(),
              "duplicate field `url` at line 1 column 16");
}

// The token's text is reached through expose() alone here; fmt, streams and the test framework's
// own printer must leave it out. The last matters because a failed comparison of sessions prints
// both of them into the test log.
TEST(StoreRecords, BearerTokenNeverPrints) {
    auto session = parse_json_body<Session>(R"({"token":"tok-SECRET-123","account":)" + ME_J + "}");
    ASSERT_TRUE(session);
    EXPECT_EQ(session->token.expose(), "tok-SECRET-123");
    EXPECT_EQ(fmt::format("{}", session->token), "[redacted]");
    std::ostringstream out;
    out << session->token << " " << *session;
    // The search is for capital SECRET, which occurs nowhere in ME_J, so a hit can only come from
    // the token.
    EXPECT_EQ(out.str().find("SECRET"), std::string::npos) << out.str();
    EXPECT_EQ(::testing::PrintToString(*session).find("SECRET"), std::string::npos);
    EXPECT_EQ(::testing::PrintToString(session->token).find("SECRET"), std::string::npos);
}

}  // namespace
}  // namespace kro_launcher
