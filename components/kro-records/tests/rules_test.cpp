/*
 * Tests which installed packs count as rules and how a save's rules are written and read as RON.
 * The first test covers the choice and order of packs. The others fix the exact pretty layout, the
 * looser forms that the reader accepts, and the wording and position of its errors.
 */
#include "kro_records/rules.hpp"

#include <gtest/gtest.h>

namespace {

using kro_records::Rules;
using kro_records::SaveRules;

kro_packs::InstalledPack pack(std::string id, std::string version, kro_packs::Kind kind) {
    kro_packs::InstalledPack p;
    // Built before the next line moves id away.
    p.folder = "packs/" + id;
    p.pack.id = std::move(id);
    p.pack.name = "Name";
    p.pack.version = std::move(version);
    p.pack.kind = kind;
    return p;
}

TEST(GameplayRules, GameplayPacksLastFirst) {
    using kro_packs::Kind;
    const kro_packs::InstalledPack packs[] = {
        pack("a.first", "1.0", Kind::Gameplay),
        pack("b.look", "2.0", Kind::Visual),
        pack("c.third", "0.3.1", Kind::Gameplay),
    };
    // The visual pack is left out and the remaining two come in reverse, so the last gameplay pack
    // in the list leads.
    EXPECT_EQ(kro_records::gameplay_rules(packs), (Rules{{"c.third", "0.3.1"}, {"a.first", "1.0"}}));
    EXPECT_TRUE(kro_records::gameplay_rules({}).empty());
    const kro_packs::InstalledPack visual[] = {pack("v", "1", Kind::Visual)};
    EXPECT_TRUE(kro_records::gameplay_rules(visual).empty());
}

TEST(SaveRulesText, PrettyLayout) {
    // The layout uses carriage return and line feed, four-space steps and a comma after each last
    // item. An empty list stays on one line as [].
    auto text = kro_records::save_rules_to_ron(
        SaveRules{{{"first.fast", "1.2.0"}, {"second.\"q\"", "2.0-\"beta\""}}});
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text,
              "(\r\n    rules: [\r\n        (\"first.fast\", \"1.2.0\"),\r\n"
              "        (\"second.\\\"q\\\"\", \"2.0-\\\"beta\\\"\"),\r\n    ],\r\n)");
    EXPECT_EQ(kro_records::save_rules_to_ron(SaveRules{}).value(), "(\r\n    rules: [],\r\n)");
}

TEST(SaveRulesText, ReadsBackAndAcceptsItsForms) {
    // A backslash, a line feed and a pair of empty texts must all survive the round trip.
    const SaveRules rules{{{"a", "1"}, {"b\\", "2\n"}, {"", ""}}};
    auto back = kro_records::save_rules_from_ron(kro_records::save_rules_to_ron(rules).value());
    ASSERT_TRUE(back.has_value()) << back.error().to_string();
    EXPECT_EQ(*back, rules);

    struct Case {
        const char* text;
        Rules rules;
    };
    // The rules field may be absent, which gives an empty list, and the struct name may be left
    // out. Unknown fields are skipped whatever their nesting, and comments, raw strings and
    // trailing commas are accepted.
    const Case cases[] = {
        {"()", {}},
        {"SaveRules()", {}},
        {"(other: [1, (2, [3])])", {}},
        {"// side file\nSaveRules(rules: [(\"x\", r#\"1\"#),], extra: {}) /* end */\n", {{"x", "1"}}},
        {"(rules: [( \"x\" , \"1\" , )])", {{"x", "1"}}},
    };
    for (const Case& c : cases) {
        auto r = kro_records::save_rules_from_ron(c.text);
        ASSERT_TRUE(r.has_value()) << c.text << " -> " << r.error().to_string();
        EXPECT_EQ(r->rules, c.rules) << c.text;
    }
}

TEST(SaveRulesText, Refusals) {
    struct Case {
        const char* text;
        const char* error;
    };
    // Positions are line:column counted from 1, and a range ends one past its last character: the
    // second rules field fills columns 13 to 17 and is reported as 1:13-1:18. A wrong struct name
    // is refused, although a missing one is fine.
    const Case cases[] = {
        {"(rules: [(\"a\")])", "1:14-1:15: Expected a tuple of size 2 but found one element instead"},
        {"(rules: [(\"a\", \"b\", \"c\")])", "1:21: Expected closing `)`"},
        {"(rules: [], rules: [])", "1:13-1:18: Unexpected duplicate field named `rules` in `SaveRules`"},
        {"(rules: ((\"a\", \"b\")))", "1:9: Expected opening `[`"},
        {"(rules: [[\"a\", \"b\"]])", "1:10: Expected opening `(`"},
        {"(rules: [(\"a\", 1)])", "1:16: Expected string"},
        {"Rules()", "1:1-1:6: Expected struct `SaveRules` but found `Rules`"},
        {"() ()", "1:4: Non-whitespace trailing characters"},
    };
    for (const Case& c : cases) {
        auto r = kro_records::save_rules_from_ron(c.text);
        ASSERT_FALSE(r.has_value()) << c.text;
        EXPECT_EQ(r.error().to_string(), c.error) << c.text;
    }
}

}  // namespace
