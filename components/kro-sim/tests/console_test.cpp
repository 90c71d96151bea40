/*
 * Checks the tuning console from single words up to whole scripts: splitting a line, parsing each
 * word by its kind, finding the entry, storing the values and reporting errors. Data flows through
 * those stages in that order, and a line that fails at any of them must leave the stored values
 * alone. Each entry keeps two lists of values, one per team, and the console's team field decides
 * which of them a per-team entry writes. Some entries also append to a list of records. The last
 * tests check the entry catalogue itself, on whose order and totals the other stages depend.
 */
#include "kro_sim/console.hpp"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using kro_sim::Console;
using kro_sim::ConsoleError;
using kro_sim::ConsoleRecord;
using kro_sim::ConsoleValue;
using kro_sim::ENTRY_DEFS;
using kro_sim::ValueKind;

// Int, Float and Bool values all compare as doubles here, so a Bool that is true equals num(1) and
// hexadecimal 0x180 equals num(384).
ConsoleValue num(double v) { return ConsoleValue::number(v); }
ConsoleValue text(const char* v) { return ConsoleValue::text(v); }
using Values = std::vector<ConsoleValue>;

// A missing name is reported as a failure but still gives 0, a valid index, so the caller can go
// on. Comparisons made with that 0 then refer to the first entry and mean nothing.
std::size_t index_of(const Console& c, const char* name) {
    const auto i = c.find(name);
    EXPECT_TRUE(i.has_value()) << name;
    return i.value_or(0);
}

TEST(ConsoleWords, SplitsLikeTheScriptGrammar) {
    struct Case {
        const char* text;
        std::vector<std::string> words;
    };
    // Quotes group characters without ending a word, so ab"c d"ef is one word, and an empty pair
    // still yields an empty word. An unclosed quote runs to the end of the text. Literals such as
    // "\xa0" "b" are written in two pieces because b is a hexadecimal digit and would otherwise be
    // taken into the escape.
    const Case cases[] = {
        {"", {}},
        {"   \t ", {}},
        {"3 1.25", {"3", "1.25"}},
        {"  a   b  ", {"a", "b"}},
        {"\"two words\"", {"two words"}},
        {"\"\"", {""}},
        {"\"\"\"\"", {""}},
        {"\"\" x", {"", "x"}},
        {"ab\"c d\"ef g", {"abc def", "g"}},
        {"\"unclosed run", {"unclosed run"}},
        {"a\"\"b", {"ab"}},
        {"a\xc2\xa0" "b", {"a", "b"}},           // U+00A0
        {"a\xe2\x80\x83" "b", {"a", "b"}},       // U+2003 em space
        {"a\xc2\x85" "b", {"a", "b"}},           // U+0085
        {"a\x1f" "b", {"a\x1f" "b"}},           // U+001F is not White_Space
        {"\"a\xc2\xa0" "b\"", {"a\xc2\xa0" "b"}},  // kept inside quotes
        {"x\v\fy", {"x", "y"}},
    };
    for (const Case& c : cases) EXPECT_EQ(kro_sim::split_words(c.text), c.words) << c.text;
}

TEST(ConsoleValues, ParseByKind) {
    struct Case {
        const char* word;
        ValueKind kind;
        std::optional<double> number;  // nothing: the word fails
    };
    const double inf = std::numeric_limits<double>::infinity();
    // Hexadecimal integers take their sign after the prefix: 0x-1F is -31 but -0x1F fails.
    // Integers must fit 64 signed bits, so 9223372036854775808 fails, whereas a Float too large
    // for a double becomes infinity and one too small becomes 0. The largest integers are compared
    // as doubles, which round 9223372036854775807 up to 2^63, so those rows prove acceptance and
    // not the last digit.
    const Case cases[] = {
        {"384", ValueKind::Int, 384},
        {"+7", ValueKind::Int, 7},
        {"-7", ValueKind::Int, -7},
        {"0x180", ValueKind::Int, 384},
        {"0x1F", ValueKind::Int, 31},
        {"0X1f", ValueKind::Int, 31},
        {"0x-1F", ValueKind::Int, -31},
        {"-0x1F", ValueKind::Int, std::nullopt},
        {"0x", ValueKind::Int, std::nullopt},
        {"0x+", ValueKind::Int, std::nullopt},
        {"1.5", ValueKind::Int, std::nullopt},
        {"-", ValueKind::Int, std::nullopt},
        {"+-5", ValueKind::Int, std::nullopt},
        {"", ValueKind::Int, std::nullopt},
        {"12a", ValueKind::Int, std::nullopt},
        {"9223372036854775807", ValueKind::Int, 9223372036854775807.0},
        {"-9223372036854775808", ValueKind::Int, -9223372036854775808.0},
        {"9223372036854775808", ValueKind::Int, std::nullopt},
        {"0x7fffffffffffffff", ValueKind::Int, 9223372036854775807.0},
        {"0x8000000000000000", ValueKind::Int, std::nullopt},
        {"1.25", ValueKind::Float, 1.25},
        {"-0.2", ValueKind::Float, -0.2},
        {"+3", ValueKind::Float, 3},
        {"1.", ValueKind::Float, 1},
        {".5", ValueKind::Float, 0.5},
        {"1e3", ValueKind::Float, 1000},
        {"2.5E-1", ValueKind::Float, 0.25},
        {"1e+2", ValueKind::Float, 100},
        {"1e400", ValueKind::Float, inf},
        {"-1e400", ValueKind::Float, -inf},
        {"1e-400", ValueKind::Float, 0},
        {"4.9e-324", ValueKind::Float, 4.9e-324},
        {"inf", ValueKind::Float, inf},
        {"-Infinity", ValueKind::Float, -inf},
        {".", ValueKind::Float, std::nullopt},
        {"e5", ValueKind::Float, std::nullopt},
        {"1e", ValueKind::Float, std::nullopt},
        {"0x10", ValueKind::Float, std::nullopt},
        {" 1", ValueKind::Float, std::nullopt},
        {"infinit", ValueKind::Float, std::nullopt},
        {"fast", ValueKind::Float, std::nullopt},
        {"1", ValueKind::Bool, 1},
        {"TRUE", ValueKind::Bool, 1},
        {"0", ValueKind::Bool, 0},
        {"False", ValueKind::Bool, 0},
        {"on", ValueKind::Bool, std::nullopt},
        {"2", ValueKind::Bool, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto v = kro_sim::parse_value(c.word, c.kind);
        // Compares success with success before any value is read. Being an ASSERT, it ends the
        // whole test at the first mismatch, so later rows are not tried.
        ASSERT_EQ(v.has_value(), c.number.has_value()) << c.word;
        if (v) {
            EXPECT_EQ(v->as_number(), c.number) << c.word;
        }
    }
    // Kept out of the table because NaN is unequal to itself, so the equality check used there
    // would fail even on a correct result.
    const auto nan = kro_sim::parse_value("NaN", ValueKind::Float);
    ASSERT_TRUE(nan && nan->as_number());
    EXPECT_TRUE(std::isnan(*nan->as_number()));
    // Str, Word and Enum keep the word as text without interpreting it: a space survives, and "5"
    // stays text and does not become a number.
    EXPECT_EQ(kro_sim::parse_value("a b", ValueKind::Str), text("a b"));
    EXPECT_EQ(kro_sim::parse_value("5", ValueKind::Word), text("5"));
    EXPECT_EQ(kro_sim::parse_value("x", ValueKind::Enum), text("x"));
}

TEST(ConsoleErrors, Texts) {
    struct Case {
        ConsoleError error;
        const char* text;
    };
    // The rejected word is echoed in quotes with the quote, backslash and control characters
    // escaped, while printable characters outside ASCII stay as they are. In the last row every
    // character stands for one Latin-1 byte, and together ef bc 91 ef bc 92 form valid UTF-8, so
    // they are put back together. The row before holds a lone e9, which is not valid UTF-8 by
    // itself and is therefore kept as the letter.
    const Case cases[] = {
        {{ConsoleError::NoSuchEntry{"Nonexistent.Thing"}}, "unknown console entry Nonexistent.Thing"},
        {{ConsoleError::WrongKind{"Rammet.drag", "fast", ValueKind::Float}}, "Rammet.drag: \"fast\" is not a Float"},
        {{ConsoleError::WrongKind{"AI.UseNew", "on", ValueKind::Bool}}, "AI.UseNew: \"on\" is not a Bool"},
        {{ConsoleError::WrongKind{"Anim.StreamBufferSize", "1.5", ValueKind::Int}},
         "Anim.StreamBufferSize: \"1.5\" is not a Int"},
        {{ConsoleError::WrongKind{"E", "a\"b\\c", ValueKind::Int}}, "E: \"a\\\"b\\\\c\" is not a Int"},
        {{ConsoleError::WrongKind{"E", "\t\x01\x7f", ValueKind::Int}}, "E: \"\\t\\u{1}\\u{7f}\" is not a Int"},
        {{ConsoleError::WrongKind{"E", "\xc3\xa9", ValueKind::Word}}, "E: \"\xc3\xa9\" is not a Word"},
        // A script's UTF-8 bytes read as Latin-1 (a full-width "12") are echoed as written, not as mojibake.
        {{ConsoleError::WrongKind{"E", "\xc3\xaf\xc2\xbc\xc2\x91\xc3\xaf\xc2\xbc\xc2\x92", ValueKind::Int}},
         "E: \"\xef\xbc\x91\xef\xbc\x92\" is not a Int"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.error.to_string(), c.text);
        // The fmt formatter has to give the same text as to_string, so either can be used in
        // messages.
        EXPECT_EQ(fmt::format("{}", c.error), c.text);
    }
    // The same through a script's bytes.
    Console script = Console::create();
    const auto errors = script.run_script(std::string_view("Anim.StreamBufferSize \xef\xbc\x91\xef\xbc\x92\n"));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].to_string(), "Anim.StreamBufferSize: \"\xef\xbc\x91\xef\xbc\x92\" is not a Int");
    EXPECT_EQ(kro_sim::to_string(ValueKind::Enum), "Enum");
    EXPECT_EQ(kro_sim::to_string(ValueKind::Str), "Str");
}

TEST(ConsoleFind, CaseAndWildcards) {
    const Console c = Console::create();
    struct Case {
        const char* name;
        const char* entry;  // nullptr: denotes none
    };
    // A question mark in an entry name stands for exactly one part between dots, so
    // GameRender.Crowd.Enable matches but GameRender.Crowd.Extra.Enable does not. Exact names win
    // over patterns: Heaps.All.Usage finds its own entry although Heaps.?.Usage would fit as well.
    // The pattern's own spelling is accepted as a name too.
    const Case cases[] = {
        {"Rammet.drag", "Rammet.drag"},
        {"rammet.DRAG", "Rammet.drag"},
        {"GameRender.Crowd.Enable", "GameRender.?.Enable"},
        {"gamerender.CROWD.enable", "GameRender.?.Enable"},
        {"GameRender.?.Enable", "GameRender.?.Enable"},
        {"GameRender.Crowd.Extra.Enable", nullptr},
        {"GoalRender.Save.StartTime", "GoalRender.?.StartTime"},
        {"GoalRender.Post.StartTime", "GoalRender.?.StartTime"},
        {"GoalRender.DebugEnable", "GoalRender.DebugEnable"},  // exact name before patterns
        {"Heaps.Main.Usage", "Heaps.?.Usage"},
        {"Heaps.All.Usage", "Heaps.All.Usage"},
        {"GameUpdate.Physics.Enable", "GameUpdate.?.Enable"},
        {"Nonexistent.Thing", nullptr},
        {"", nullptr},
        {"Rammet.drag.", nullptr},
        {"R\xc3\xa0mmet.drag", nullptr},  // only ASCII letters fold
    };
    for (const Case& k : cases) {
        const auto i = c.find(k.name);
        if (!k.entry) {
            EXPECT_FALSE(i.has_value()) << k.name;
        } else {
            ASSERT_TRUE(i.has_value()) << k.name;
            // The index that find returns is a position in ENTRY_DEFS, so it can be checked
            // through the catalogue's name.
            EXPECT_EQ(ENTRY_DEFS[*i].name, k.entry) << k.name;
        }
    }
    // An entry is held either as a pattern or in the exact-name index, never in both: 12 + 669 =
    // 681.
    EXPECT_EQ(c.patterns.size(), 12u);
    EXPECT_EQ(c.index.size(), 681u - 12u);
}

TEST(ConsoleSet, ScriptLines) {
    Console c = Console::create();
    EXPECT_EQ(c.get("Rammet.drag", false), Values{num(0.06)});

    // Names ignore ASCII case; a lone name keeps the list.
    EXPECT_TRUE(c.set("rammet.DRAG", "12"));
    // The flag given to get picks the list, false for the first and true for the second. Setting a
    // global entry writes both, so the two reads agree.
    EXPECT_EQ(c.get("Rammet.drag", false), Values{num(12)});
    EXPECT_EQ(c.get("Rammet.drag", true), Values{num(12)});
    EXPECT_TRUE(c.set("Rammet.drag", ""));
    EXPECT_EQ(c.get("Rammet.drag", false), Values{num(12)});
    auto bad = c.set("rammet.drag", "fast");
    ASSERT_FALSE(bad);
    // The message uses the catalogue's spelling, not the lower-case one that was typed.
    EXPECT_EQ(bad.error().to_string(), "Rammet.drag: \"fast\" is not a Float");
    EXPECT_EQ(c.get("Rammet.drag", false), Values{num(12)});

    // A bad second word stores nothing and records nothing.
    EXPECT_FALSE(c.set("Chaser.Speed", "3 quick"));
    EXPECT_TRUE(c.records.empty());

    // Per-team entry with team 1: only the second list; one record.
    c.team = 1;
    EXPECT_TRUE(c.set("Chaser.Speed", "3 1.25"));
    // The first list is still empty because a recorded entry starts without values and team 1
    // writes just the second.
    EXPECT_EQ(c.get("Chaser.Speed", false), Values{});
    EXPECT_EQ(c.get("Chaser.Speed", true), (Values{num(3), num(1.25)}));
    ASSERT_EQ(c.records.size(), 1u);
    EXPECT_EQ(c.records[0], (ConsoleRecord{index_of(c, "Chaser.Speed"), 1, {num(3), num(1.25)}}));
    // Extra words take the last kind: "7.5" read as Float.
    EXPECT_TRUE(c.set("Chaser.Speed", "3 1.25 7.5"));
    EXPECT_EQ(c.get("Chaser.Speed", true), (Values{num(3), num(1.25), num(7.5)}));
    EXPECT_FALSE(c.set("Chaser.Speed", "3 1.25 x"));
    c.team = 2;  // any non-zero team selects the second list
    EXPECT_TRUE(c.set("Chaser.Speed", "4"));
    EXPECT_EQ(c.get("Chaser.Speed", true), Values{num(4)});
    // The record holds the list that was chosen, 0 or 1, and not the raw team number, so team 2 is
    // stored as 1.
    EXPECT_EQ(c.records.back().team, 1u);
    c.team = 0;
    EXPECT_TRUE(c.set("Chaser.Speed", "5"));
    EXPECT_EQ(c.get("Chaser.Speed", false), Values{num(5)});
    // Returning to team 0 changes the first list and leaves the 4 that was stored for the other
    // team.
    EXPECT_EQ(c.get("Chaser.Speed", true), Values{num(4)});
    EXPECT_EQ(c.records.back().team, 0u);

    // Commands without kinds: a bare name records, a word is a Word.
    Console m = Console::create();
    const std::size_t reset = index_of(m, "MatchChall.Reset");
    // For an entry without kinds the bare name is the command itself, so it is recorded with no
    // values. For an entry with kinds a bare name asks for no change, and Pitch.Scale below leaves
    // the count at 2.
    EXPECT_TRUE(m.set("MatchChall.Reset", ""));
    EXPECT_EQ(m.records, (std::vector<ConsoleRecord>{{reset, 0, {}}}));
    EXPECT_EQ(m.get("MatchChall.Reset", false), Values{});
    EXPECT_TRUE(m.set("MatchChall.Reset", "5"));
    EXPECT_EQ(m.records.back(), (ConsoleRecord{reset, 0, {text("5")}}));
    EXPECT_EQ(m.get("MatchChall.Reset", false), Values{text("5")});
    EXPECT_EQ(m.get("MatchChall.Reset", true), Values{text("5")});
    // A bare name of a recorded entry with kinds records nothing.
    EXPECT_TRUE(m.set("Pitch.Scale", ""));
    EXPECT_EQ(m.records.size(), 2u);

    // Bool and Int.
    EXPECT_TRUE(m.set("AI.UseNew", "TRUE"));
    EXPECT_EQ(m.get("AI.UseNew", false), Values{num(1)});
    EXPECT_EQ(m.set("AI.UseNew", "on").error().to_string(), "AI.UseNew: \"on\" is not a Bool");
    EXPECT_TRUE(m.set("Anim.StreamBufferSize", "0x180"));
    EXPECT_EQ(m.get("Anim.StreamBufferSize", false), Values{num(384)});
    EXPECT_EQ(m.set("Anim.StreamBufferSize", "1.5").error().to_string(),
              "Anim.StreamBufferSize: \"1.5\" is not a Int");

    // Quoted text.
    EXPECT_TRUE(m.set("Kernel.Stadium", "\"Old Field\""));
    EXPECT_EQ(m.get("Kernel.Stadium", false), Values{text("Old Field")});
    EXPECT_TRUE(m.set("Kernel.Stadium", "\"\""));
    EXPECT_EQ(m.get("Kernel.Stadium", false), Values{text("")});

    // Wildcards: a matching name sets the wildcard entry.
    EXPECT_TRUE(m.set("GameRender.Crowd.Enable", "1"));
    EXPECT_EQ(m.get("GameRender.?.Enable", false), Values{num(1)});
    // Sky was never set, but each name that fits the pattern shares one entry, so it reads back
    // the value written through Crowd. The record likewise points to the pattern entry.
    EXPECT_EQ(m.get("GameRender.Sky.Enable", true), Values{num(1)});
    EXPECT_EQ(m.records.back().entry, index_of(m, "GameRender.?.Enable"));
    const std::size_t before = m.records.size();
    // Ignored entries accept anything and change nothing.
    EXPECT_TRUE(m.set("Heaps.Main.Usage", "7"));
    // Ignored entries succeed before their words are checked against any kind, which is why text
    // that is not a number raises no error here.
    EXPECT_TRUE(m.set("Rammet.Timeout", "not numbers"));
    EXPECT_EQ(m.records.size(), before);
    EXPECT_EQ(m.get("Rammet.Timeout", false), Values{});
    EXPECT_EQ(m.set("GameRender.Crowd.Extra.Enable", "1").error().to_string(),
              "unknown console entry GameRender.Crowd.Extra.Enable");
}

TEST(ConsoleScript, EveryLineIsTried) {
    Console c = Console::create();
    // The lines end in three ways: carriage return with newline, a lone carriage return after 60,
    // and a lone newline. A comment may begin with # or with //, and a tab separates a name from
    // its value as well as a space does.
    const std::string script =
        "# tuning\r\n"
        "Rammet.drag 0.5\r\n"
        "Nonexistent.Thing 1\r\n"
        "Rammet.acc_homing fast // comment\r\n"
        "Kernel.Stadium \"a#b\"\r\n"
        "Boost.max_vel\t60\r"
        "AI.UseNew false\n";
    const auto errors = c.run_script(script);
    // The two bad lines yield one error each, in script order, and the lines after them still take
    // effect. The entry with the bad value keeps its default of 1.5.
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].to_string(), "unknown console entry Nonexistent.Thing");
    EXPECT_EQ(errors[1].to_string(), "Rammet.acc_homing: \"fast\" is not a Float");
    EXPECT_EQ(c.get("Rammet.drag", false), Values{num(0.5)});
    EXPECT_EQ(c.get("Rammet.acc_homing", false), Values{num(1.5)});
    // The comment is cut off before the line is split, which leaves an unclosed quote, and that
    // runs to the end: the word is a.
    EXPECT_EQ(c.get("Kernel.Stadium", false), Values{text("a")});  // "#" cuts inside quotes
    EXPECT_EQ(c.get("Boost.max_vel", false), Values{num(60)});
    EXPECT_EQ(c.get("AI.UseNew", false), Values{num(0)});
    // Latin-1 bytes become characters.
    const std::uint8_t latin1[] = {'K', 'e', 'r', 'n', 'e', 'l', '.', 'T', 'e', 'a', 'm', 's', ' ', '1', ' ', 0xe9};
    EXPECT_TRUE(c.run_script(std::span<const std::uint8_t>(latin1)).empty());
    EXPECT_EQ(c.get("Kernel.Teams", false), (Values{num(1), text("\xc3\xa9")}));
    // An unknown name reads as an empty list and not as an error, the same answer as a known entry
    // without values.
    EXPECT_EQ(c.get("No.Such", false), Values{});
}

TEST(EntryDefs, CatalogueTotals) {
    using kro_sim::EntryScope;
    ASSERT_EQ(ENTRY_DEFS.size(), 681u);
    int global = 0, per_team = 0, ignored = 0, recorded = 0, ignored_recorded = 0, with_default = 0;
    int one_float = 0, one_int = 0, one_bool = 0, one_str = 0, none = 0, several = 0;
    int longest = 0;
    for (std::size_t i = 0; i < ENTRY_DEFS.size(); ++i) {
        const auto& d = ENTRY_DEFS[i];
        // Each comparison adds 0 or 1. The groups must cover the catalogue: the scopes give 562 +
        // 41 + 78 = 681, recorded and unrecorded give 326 + 355 = 681, and the kinds give 407 + 69
        // + 56 + 58 single, 31 without and 60 with several, again 681.
        global += d.scope == EntryScope::Global;
        per_team += d.scope == EntryScope::PerTeam;
        ignored += d.scope == EntryScope::Ignored;
        recorded += d.recorded;
        // Equal to the number of ignored entries, so each of them carries the recorded flag. The
        // flag alone does not cause a record, since setting an ignored entry adds none.
        ignored_recorded += d.scope == EntryScope::Ignored && d.recorded;
        with_default += !d.recorded;
        const auto n = d.kinds.size();
        longest = std::max(longest, static_cast<int>(n));
        none += n == 0;
        several += n >= 2;
        if (n == 1) {
            one_float += d.kinds[0] == ValueKind::Float;
            one_int += d.kinds[0] == ValueKind::Int;
            one_bool += d.kinds[0] == ValueKind::Bool;
            one_str += d.kinds[0] == ValueKind::Str;
        }
        EXPECT_EQ(d.default_first, d.default_second) << d.name;
        if (!d.recorded) {
            // An unrecorded entry starts with one numeric default, so it needs exactly one kind,
            // and that kind cannot be Str. The ASSERT also guards the read of kinds[0] that
            // follows.
            ASSERT_EQ(n, 1u) << d.name;
            EXPECT_NE(d.kinds[0], ValueKind::Str) << d.name;
            if (d.kinds[0] == ValueKind::Bool) {
                EXPECT_TRUE(d.default_first == 0 || d.default_first == 1) << d.name;
            }
        } else {
            EXPECT_EQ(d.default_first, 0.0) << d.name;
        }
        for (auto k : d.kinds) EXPECT_TRUE(k != ValueKind::Word && k != ValueKind::Enum) << d.name;
        if (i > 0) {
            // Strictly ascending in lower case, so no two names may differ only in letter case;
            // otherwise the case-blind lookup could not tell them apart. A new entry has to be
            // inserted at its sorted place.
            EXPECT_LT(kro_sim::ascii_lower(ENTRY_DEFS[i - 1].name), kro_sim::ascii_lower(d.name));
        }
    }
    EXPECT_EQ(global, 562);
    EXPECT_EQ(per_team, 41);
    EXPECT_EQ(ignored, 78);
    EXPECT_EQ(recorded, 326);
    EXPECT_EQ(ignored_recorded, 78);
    EXPECT_EQ(with_default, 355);
    EXPECT_EQ(one_float, 407);
    EXPECT_EQ(one_int, 69);
    EXPECT_EQ(one_bool, 56);
    EXPECT_EQ(one_str, 58);
    EXPECT_EQ(none, 31);
    EXPECT_EQ(several, 60);
    EXPECT_EQ(longest, 19);
}

TEST(EntryDefs, FamilySizes) {
    struct Family {
        const char* name;
        int entries;
    };
    const Family families[] = {
        {"AI", 9}, {"Anim", 11}, {"AnimCtrl", 149}, {"AnimFlyer", 2}, {"Audio", 2}, {"Beater", 2}, {"BM", 2},
        {"Boost", 4}, {"CAMERA", 10}, {"CCS", 16}, {"CharacterRender", 44}, {"Chaser", 1}, {"CLI", 1},
        {"Compat", 2}, {"CSMgr", 24}, {"DelayCamera", 1}, {"DepthOfField", 5}, {"Evading", 6},
        {"ForceFeedback", 1}, {"Formotions", 1}, {"FXLights", 1}, {"Game", 21}, {"GameRender", 10},
        {"GameUpdate", 4}, {"GoalRender", 12}, {"Handling", 30}, {"Heaps", 6}, {"HeightGraph", 8},
        {"HoopRender", 3}, {"Input", 1}, {"Keeper", 2}, {"Kernel", 4}, {"LensFlareRender", 2}, {"Lights", 10},
        {"match", 3}, {"MatchChall", 8}, {"ParticleDebugRender", 2}, {"Passing", 22}, {"Pitch", 15},
        {"PLIXDebug", 22}, {"PowerUps", 3}, {"Rammet", 7}, {"Rope", 4}, {"Score", 1}, {"Screen", 22},
        {"SeekerGame", 80}, {"SeekerHandling", 17}, {"SeekerPowerBar", 11}, {"SpecialMove", 4},
        {"SpecialShoot", 9}, {"STADIUM", 2}, {"SwishBlend", 6}, {"Tackle", 5}, {"TargetRender", 14},
        {"TeamOPs", 5}, {"VolFog", 1}, {"WavyFlags", 11},
    };
    int total = 0;
    for (const Family& f : families) {
        // The dot keeps families apart whose names begin alike, so Anim does not count the
        // AnimCtrl entries. This comparison is case-sensitive, unlike the console's own lookup.
        const std::string prefix = std::string(f.name) + ".";
        int n = 0;
        for (const auto& d : ENTRY_DEFS) n += d.name.starts_with(prefix);
        EXPECT_EQ(n, f.entries) << f.name;
        total += n;
    }
    // An entry can match just one family, so reaching the full 681 proves that none lies outside
    // the table. Adding an entry means changing its family's count and the totals above.
    EXPECT_EQ(total, 681);
    int wildcards = 0;
    for (const auto& d : ENTRY_DEFS) wildcards += d.name.find(".?.") != std::string_view::npos;
    EXPECT_EQ(wildcards, 12);
}

TEST(EntryDefs, FreshConsoleHoldsDefaults) {
    const Console c = Console::create();
    for (std::size_t i = 0; i < ENTRY_DEFS.size(); ++i) {
        const auto& d = ENTRY_DEFS[i];
        // The console's entries lie in catalogue order, so one index serves both. Before any set
        // the two teams' lists are equal, either empty or holding the single default.
        EXPECT_EQ(c.entries[i].lists[0], c.entries[i].lists[1]) << d.name;
        if (d.recorded) {
            EXPECT_TRUE(c.entries[i].lists[0].empty()) << d.name;
        } else {
            EXPECT_EQ(c.entries[i].lists[0], Values{num(d.default_first)}) << d.name;
        }
    }
    // Names kept exactly, odd spellings included.
    EXPECT_EQ(c.get("AnimCtrl.CATCH_ANIM_OVERIDE_NUM", false), Values{});
    // Needed beside the line before it, because get would also return an empty list if the name
    // did not exist.
    EXPECT_TRUE(c.find("AnimCtrl.CATCH_ANIM_OVERIDE_NUM").has_value());
    EXPECT_EQ(c.get("Tackle.PivotSizeAngle", false), Values{num(1.570796)});
    EXPECT_EQ(c.get("Anim.ShadowHeightFloor", false), Values{num(-0.2)});
    EXPECT_EQ(c.get("HeightGraph.HeightGraphMaxHeight", false), Values{num(5)});
}

}  // namespace
