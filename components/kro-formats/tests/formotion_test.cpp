/*
 * Feeds formotion text to formotion::parse and checks either the parsed database or the exact
 * error string. Text goes in through bytes_of; error_of folds success and failure into one string,
 * so a table row can expect "ok" or a message. The fm helper supplies a minimal valid block where
 * a test needs the parser to get past a formotion. The remaining tests cover lookup by name and
 * state number, the printed form of a formotion, and the rule for waypoint times.
 */
#include "kro_formats/formotion.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "kro_formats/text_helpers.hpp"

namespace {

using namespace kro_formats;

// The length is passed explicitly, so the text needs no terminating zero. The result refers to the
// caller's characters, which must outlive its use.
Bytes bytes_of(std::string_view s) { return Bytes(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()); }

// Returns "ok" on success, a string none of the expected messages equals.
std::string error_of(std::string_view text) {
    auto r = formotion::parse(bytes_of(text));
    return r ? std::string("ok") : r.error();
}

// A formotion block with one valid waypoint and the given extra keys.
std::string fm(std::string_view name, std::string_view keys = "") {
    // Doubled braces are fmt's escape for a literal brace. With name a and keys "flags = 1" this
    // gives <FORMOTION> { name = a flags = 1 <WAYPOINT> { time = 1 ; } }. The waypoint is
    // required, as a formotion without one is rejected.
    return fmt::format("<FORMOTION> {{ name = {} {} <WAYPOINT> {{ time = 1 ; }} }}\n", name, keys);
}

TEST(Formotion, EmptyTextGivesEmptyDatabase) {
    for (std::string_view text : {"", " \t\r\n "}) {
        const auto db = formotion::parse(bytes_of(text));
        ASSERT_TRUE(db) << db.error();
        EXPECT_TRUE(db->formotions.empty());
        EXPECT_TRUE(db->transfer_lists.empty());
        EXPECT_EQ(db->version, 0);
    }
}

TEST(Formotion, ReadsDatabase) {
    // Mixes tag and key case, spacing around =, CRLF and LF line ends, and repeated keys. The
    // transfer list also comes before the formotions it names.
    const auto db = formotion::parse(bytes_of(
        "<VERSION = 3> <version=+4>\n"
        "<TRANSFERLIST = eFT_attackpass> { FORMOTIONS = wide Sweep NULL }\n"
        "<formotion>{NAME=Sweep flags=9 timesteps = 48 ppartner = wide ppartner = NULL defend=2\r\n"
        "  <Waypoint>{time=0.25;POS = 1 -2.5 3e1 ; heading=0 0 1;flags=1;time = 0.5;}\n"
        "  <WAYPOINT> { time = 1.0 ; vel = inf -inf nan ; }\n"
        "}\n"
        "<FORMOTION> { lpair = -7 name = Wide ppartner = Sweep timesteps = 1 timesteps = 2 "
        "<WAYPOINT> { time = 1 ; } }\n"));
    ASSERT_TRUE(db) << db.error();
    // The second version tag replaces the first, and a leading plus sign is accepted.
    EXPECT_EQ(db->version, 4);
    ASSERT_EQ(db->formotions.size(), 2u);
    const Formotion& a = db->formotions[0];
    EXPECT_EQ(a.name, "Sweep");
    EXPECT_EQ(a.flags, 9);
    EXPECT_EQ(a.timesteps, 48);
    // The later ppartner = NULL clears the earlier "wide" instead of storing the word NULL.
    EXPECT_FALSE(a.ppartner);
    EXPECT_EQ(a.defend, 2);
    EXPECT_EQ(a.lpair, -1);
    ASSERT_EQ(a.waypoints.size(), 2u);
    // time appears twice and the last value, 0.5, is kept. 3e1 reads as 30, and vel, which the
    // block leaves out, stays at zero.
    EXPECT_EQ(a.waypoints[0], (Waypoint{0.5f, {1, -2.5f, 30}, {0, 0, 0}, {0, 0, 1}, 1}));
    EXPECT_TRUE(std::isinf(a.waypoints[1].vel[0]));
    // NaN compares unequal to itself, so this waypoint can't be checked with == like the one
    // above.
    EXPECT_TRUE(std::isnan(a.waypoints[1].vel[2]));
    const Formotion& b = db->formotions[1];
    EXPECT_EQ(b.ppartner, "Sweep");
    EXPECT_EQ(b.timesteps, 2);
    EXPECT_EQ(b.lpair, -7);
    EXPECT_EQ(b.defend, -1);
    ASSERT_EQ(db->transfer_lists.size(), 1u);
    // The eFT_ prefix is dropped from the state, and NULL ends the list without becoming an entry.
    // Names keep the list's own spelling: "wide" stays lower case although the formotion is called
    // Wide.
    EXPECT_EQ(db->transfer_lists[0], (TransferList{"attackpass", {"wide", "Sweep"}}));

    EXPECT_EQ(db->formotion("SWEEP"), &db->formotions[0]);
    // Lookup ignores case but doesn't trim, so a trailing space makes it a different name.
    EXPECT_EQ(db->formotion("sweep "), nullptr);
    // Looked up by state number: attackpass is 7, and a state that has no list gives a null
    // pointer.
    EXPECT_EQ(db->transfer_list(7), &db->transfer_lists[0]);
    EXPECT_EQ(db->transfer_list(8), nullptr);
}

TEST(Formotion, TextForm) {
    Formotion f;
    f.name = "a\"b";
    f.ppartner = "p";
    // Picks floats at the edges of the number format: 1.0 keeps its decimal, negative zero its
    // sign, 0.0001 stays plain while 1e-5 and 1e16 switch to exponents.
    f.waypoints.push_back(Waypoint{0.1f, {1, -0.0f, 1e-5f}, {1e16f, 0.0001f, 2.5f}, {}, 3});
    EXPECT_EQ(f.to_string(),
              "Formotion { name: \"a\\\"b\", flags: 0, timesteps: 0, ppartner: Some(\"p\"), defend: -1, lpair: -1, "
              "waypoints: [Waypoint { time: 0.1, pos: [1.0, -0.0, 1e-5], vel: [1e16, 0.0001, 2.5], "
              "heading: [0.0, 0.0, 0.0], flags: 3 }] }");
    EXPECT_EQ(fmt::format("{}", Formotion{}),
              "Formotion { name: \"\", flags: 0, timesteps: 0, ppartner: None, defend: -1, lpair: -1, waypoints: [] }");
}

TEST(Formotion, WaypointTimes) {
    struct Case {
        std::string_view times;  // waypoint blocks' time values
        std::string error;
    };
    // Times must be above zero, strictly rising and not past the end: 1.0 passes and 1.5 fails. At
    // least one waypoint is needed, but the last need not reach 1, as the lone 1e-30 shows. NaN
    // fails in any position tried, and the message lists all the times, not just the bad one.
    const Case cases[] = {
        {"0.25 0.5 1.0", "ok"},
        {"1e-30", "ok"},
        {"", "formotion a: waypoint times []"},
        {"0.0 0.5", "formotion a: waypoint times [0.0, 0.5]"},
        {"-0.5", "formotion a: waypoint times [-0.5]"},
        {"0.5 0.5", "formotion a: waypoint times [0.5, 0.5]"},
        {"0.5 0.25 1", "formotion a: waypoint times [0.5, 0.25, 1.0]"},
        {"0.5 1.5", "formotion a: waypoint times [0.5, 1.5]"},
        {"nan", "formotion a: waypoint times [NaN]"},
        {"0.5 nan 1", "formotion a: waypoint times [0.5, NaN, 1.0]"},
    };
    for (const auto& c : cases) {
        std::string text = "<FORMOTION> { name = a ";
        // An empty times string must yield no pieces, so that its row builds a formotion with no
        // waypoint at all.
        for (std::string_view t : kro_formats::text::split_at_any_of(c.times, " "))
            text += fmt::format("<WAYPOINT> {{ time = {} ; }} ", t);
        text += "}";
        EXPECT_EQ(error_of(text), c.error) << c.times;
    }
}

TEST(Formotion, Errors) {
    struct Case {
        std::string text;
        std::string error;
    };
    // Messages show how tokens are read. Formotion keys take no semicolon, so in "name = a ;
    // timesteps" the ; is itself taken as a key and = is expected next. Only upper-case NULL ends
    // a name list; with "a null }" both null and } are swallowed as names until the text runs out.
    // The truncated UTF-8 case counts 14 bytes before the bad sequence. Two nameless blocks clash
    // on the empty name, hence the double space in "formotion  twice".
    const Case cases[] = {
        {"\xFF", "not text: invalid utf-8 sequence of 1 bytes from index 0"},
        {"<VERSION = 1> \xE2\x82", "not text: incomplete utf-8 byte sequence from index 14"},
        {"hello", "unexpected HELLO"},
        {"# <VERSION = 1 >", "unexpected #"},
        {"< FORMOTION > {", "unexpected <"},
        {"<FORMOTION", "unexpected end of file"},
        {"<VERSION = x >", "not an integer: x"},
        {"<VERSION = 2147483648 >", "not an integer: 2147483648"},
        {"<VERSION = 1 }", "expected >, found }"},
        {"<FORMOTION> { name = a ; timesteps = 3 }", "expected =, found timesteps"},
        {"<FORMOTION> { colour = 1 }", "unknown formotion key colour"},
        {"<FORMOTION> { <path> }", "unknown formotion key <PATH"},
        {"<FORMOTION> { name }", "expected =, found }"},
        {"<FORMOTION> { name =", "unexpected end of file"},
        {"<FORMOTION> { flags = 0x10 }", "not an integer: 0x10"},
        {"<FORMOTION> { <WAYPOINT> { time = 0.5 } }", "expected ;, found }"},
        {"<FORMOTION> { <WAYPOINT> { Speed = 1 ; } }", "unknown waypoint key speed"},
        {"<FORMOTION> { <WAYPOINT> { <WAYPOINT> } }", "unknown waypoint key <WAYPOINT"},
        {"<FORMOTION> { <WAYPOINT> { time = abc ; } }", "not a number: abc"},
        {"<FORMOTION> { <WAYPOINT> { flags = 1.5 ; } }", "not an integer: 1.5"},
        {"<FORMOTION> { <WAYPOINT> { pos = 1 2 ; } }", "not a number: ;"},
        {"<TRANSFERLIST = Free > { formotions = NULL }", "bad state Free"},
        {"<TRANSFERLIST = eft_Free > { formotions = NULL }", "bad state eft_Free"},
        {"<TRANSFERLIST = eFT_Nope > { formotions = NULL }", "unknown state Nope"},
        {"<TRANSFERLIST = eFT_Free > { }", "transfer list without formotions"},
        {"<TRANSFERLIST = eFT_Free > { names = NULL }", "transfer list without formotions"},
        {"<TRANSFERLIST = eFT_Free > { <formotions> }", "transfer list without formotions"},
        {"<TRANSFERLIST = eFT_Free > { formotions = a b", "unexpected end of file"},
        {"<TRANSFERLIST = eFT_Free > { formotions = a null }", "unexpected end of file"},
        {"<TRANSFERLIST = eFT_Free > { formotions = NULL ; }", "expected }, found ;"},
        {"<TRANSFERLIST = eFT_Free > { formotions = zz NULL }", "transfer list Free names unknown formotion zz"},
        {fm("a") + fm("A"), "formotion A twice"},
        {"<FORMOTION> { <WAYPOINT> { time = 1 ; } } <FORMOTION> { <WAYPOINT> { time = 1 ; } }", "formotion  twice"},
        // Names are checked after the whole file: a later formotion counts.
        {"<TRANSFERLIST = eFT_KeeperDefend > { formotions = late NULL }" + fm("LATE"), "ok"},
        {"<TRANSFERLIST=eFT_Free>{formotions=a NULL}" + fm("a", "flags = 1") + "<VERSION=1>", "ok"},
    };
    // The input is the label, since several rows expect the same message.
    for (const auto& c : cases) EXPECT_EQ(error_of(c.text), c.error) << c.text;
}

}  // namespace
