/*
 * Tests the text form of a Setup in both directions. Writing is compared with exact lines, and
 * reading goes through read_host_setup, so the UTF-8 check, the parser and the turning of errors
 * into strings are exercised together.
 */
#include "kro_records/setup.hpp"

#include <bit>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace {

using MatchSetup = kro_records::Setup;  // gtest reserves Setup inside tests

// A view of the same characters without a copy, so the string must outlive the span.
std::span<const std::uint8_t> bytes(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(SetupText, CompactLine) {
    // The seed is above 2147483647, the largest signed 32-bit value, so it would come out wrong if
    // written as a signed 32-bit number.
    const MatchSetup setup{{"Harbour Hawks", "Quoted \"Q\" \\ Team"}, "Old Pitch", 3735928559u, 15.0};
    EXPECT_EQ(kro_records::setup_to_ron(setup).value(),
              R"((teams:("Harbour Hawks","Quoted \"Q\" \\ Team"),stadium:"Old Pitch",seed:3735928559,momentum:15.0))");
    EXPECT_EQ(kro_records::setup_to_ron(MatchSetup{{"a", "b"}, "s", 1, 0.0}).value(),
              R"((teams:("a","b"),stadium:"s",seed:1,momentum:0.0))");
    // Large numbers are written out in full and not with an exponent: 1e21 becomes a 1, 21 zeros
    // and .0.
    EXPECT_TRUE(kro_records::setup_to_ron(MatchSetup{{"a", "b"}, "s", 1, 1e21})
                    .value()
                    .ends_with("momentum:1" + std::string(21, '0') + ".0)"));
    EXPECT_TRUE(kro_records::setup_to_ron(MatchSetup{{"a", "b"}, "s", 1, -0.0})
                    .value()
                    .ends_with("momentum:-0.0)"));
    EXPECT_TRUE(kro_records::setup_to_ron(MatchSetup{{"a", "b"}, "s", 1, 0.5})
                    .value()
                    .ends_with("momentum:0.5)"));
}

TEST(SetupText, ReadsBackBitForBit) {
    for (double m : {15.0, 0.0, -0.0, 0.1, 1e21, std::numeric_limits<double>::denorm_min(),
                     std::numeric_limits<double>::infinity()}) {
        // The first name holds a line feed, which must be escaped for the record to stay on one
        // line. The second is an e followed by a separate combining accent, which must come back
        // as the same bytes and not as one composed letter.
        const MatchSetup setup{{"Line\nFeed", "e\xcc\x81"}, "S", 42, m};
        const std::string text = kro_records::setup_to_ron(setup).value();
        EXPECT_EQ(text.find('\n'), std::string::npos);
        auto back = kro_records::read_host_setup(bytes(text));
        ASSERT_TRUE(back.has_value()) << back.error();
        EXPECT_EQ(back->teams, setup.teams);
        // Compared as bits because == treats 0.0 and -0.0 as equal and would miss a lost sign.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(back->momentum), std::bit_cast<std::uint64_t>(m));
    }
}

TEST(SetupText, ReadingRules) {
    struct Case {
        std::string text;
        std::string result;  // "teams|stadium|seed|momentum" or the error
    };
    // Fields may come in any order, and a whole number is accepted for momentum. The seed
    // 4294967295 is the largest that fits in 32 bits, and 4294967296 is refused. A missing field
    // is reported at the closing parenthesis, column 36 in that case. In the deep nesting the
    // brackets start at column 4, so the error at column 67 falls on the 64th. Bad UTF-8 is found
    // before parsing, so its message has no position.
    const Case cases[] = {
        {R"((momentum:0.0,seed:7,stadium:"S",teams:("A","B")))", "A|B|S|7|0"},
        {R"(Setup(teams:("A","B"),stadium:"S",seed:0,momentum:15,rules:[("x","1")]))",
         "A|B|S|0|15"},
        {" /* c */ (teams: (\"A\", \"B\",), stadium: r\"S\", seed: 4294967295, momentum: 1e1,) "
         "// end\n",
         "A|B|S|4294967295|10"},
        {R"((teams:("A","B"),stadium:"S",seed:1))",
         "1:36-1:37: Unexpected missing field named `momentum` in `Setup`"},
        {R"((teams:("A","B"),stadium:"S",seed:1,seed:2,momentum:0.0))",
         "1:37-1:41: Unexpected duplicate field named `seed` in `Setup`"},
        {R"((teams:("A","B"),stadium:"S",seed:4294967296,momentum:0.0))",
         "1:35-1:45: Integer is out of bounds"},
        {R"((teams:("A","B","C"),stadium:"S",seed:1,momentum:0.0))", "1:17: Expected closing `)`"},
        {R"((teams:("A"),stadium:"S",seed:1,momentum:0.0))",
         "1:12-1:13: Expected a tuple of size 2 but found one element instead"},
        {R"((teams:("A","B"),stadium:"S",seed:1,momentum:"x"))", "1:46: Expected float"},
        {R"(Match(teams:("A","B"),stadium:"S",seed:1,momentum:0.0))",
         "1:1-1:6: Expected struct `Setup` but found `Match`"},
        {R"((teams:("A","B"),stadium:"S",seed:1,momentum:0.0)x)",
         "1:50: Non-whitespace trailing characters"},
        {"", "1:1: Expected opening `(` for struct `Setup`"},
        {R"((teams:("A","B"),stadium:"S",seed:1,momentum:0,x:[([[(1,[])]],)]))", "A|B|S|1|0"},
        {"(x:" + std::string(200, '[') + std::string(200, ']') + ")",
         "1:67-1:68: Exceeded recursion limit"},
        {"(teams:(\"\xff\",\"B\"))", "stream did not contain valid UTF-8"},
    };
    for (const Case& c : cases) {
        auto s = kro_records::read_host_setup(bytes(c.text));
        // A success and an error are both folded into one string, so one comparison serves every
        // case and a failure shows what was read.
        const std::string got =
            s ? fmt::format("{}|{}|{}|{}|{}", s->teams[0], s->teams[1], s->stadium, s->seed,
                            s->momentum)
              : s.error();
        EXPECT_EQ(got, c.result) << c.text;
    }
}

}  // namespace
