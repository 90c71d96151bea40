/*
 * Exercises string lookup, caching and value insertion against small tables built in memory, then
 * the rendering of times. Strings fills an index and a table side by side, and Values supplies the
 * numbers, bytes and nested ids that the inserts ask for. The cache tests keep one LanguageStrings
 * alive across calls to watch its slots and use counts. Most formatting tests go through one(),
 * which requests a string from a fresh instance and turns text, absence or error into a plain
 * string to compare.
 */
#include <bit>
#include <map>

#include <gtest/gtest.h>

#include "kro_plix/text.hpp"

using namespace kro_plix;
using kro_formats::SdxEntry;
using kro_formats::SdxIndex;
using kro_formats::StsInsert;
using kro_formats::StsString;
using kro_formats::StsTable;

namespace {

constexpr std::uint32_t TABLE = 7;

struct Values : ValueSource {
    std::map<std::uint32_t, ScriptValue> values;
    std::optional<ScriptValue> value(std::uint32_t id) const override {
        const auto it = values.find(id);
        if (it == values.end()) return std::nullopt;
        return it->second;
    }
    // Splits w into four bytes, lowest first, as one element of size 4: 0x01020304 is stored as 04
    // 03 02 01.
    void word(std::uint32_t id, std::uint32_t w, std::uint32_t kind) {
        values[id] = {{static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(w >> 8),
                       static_cast<std::uint8_t>(w >> 16), static_cast<std::uint8_t>(w >> 24)},
                      kind, 1, 4};
    }
    void bytes(std::uint32_t id, std::vector<std::uint8_t> b, std::uint32_t kind, std::uint16_t count,
               std::uint16_t size) {
        values[id] = {std::move(b), kind, count, size};
    }
    // Packs the words into one value of kind 2, lowest byte first. Two words give eight bytes with
    // count 2 and size 4.
    void words(std::uint32_t id, std::vector<std::uint32_t> ws) {
        std::vector<std::uint8_t> b;
        for (std::uint32_t w : ws)
            for (int j = 0; j < 4; ++j) b.push_back(static_cast<std::uint8_t>(w >> (8 * j)));
        values[id] = {b, 2, static_cast<std::uint16_t>(ws.size()), 4};
    }
};

StsInsert ins(std::uint16_t pos, std::uint32_t id, std::uint16_t flags = 0, std::uint32_t format = 0) {
    return {pos, flags, id, format};
}

std::vector<std::uint16_t> u16(std::string_view s) { return {s.begin(), s.end()}; }
// Unit 9, the tab, becomes '|' so that the fields of a nested list show up in the expected
// strings. Other units are cut to a char, so this suits ASCII text.
std::string ascii(const std::vector<std::uint16_t>* t) {
    if (t == nullptr) return "<none>";
    std::string out;
    for (std::uint16_t c : *t) out.push_back(c == 9 ? '|' : static_cast<char>(c));
    return out;
}

// A table whose entry n has string id 100 + n and the given flags.
struct Strings {
    SdxIndex sdx;
    StsTable table;
    // n is read before the push, so the table entry and its index entry carry the same number: the
    // third call adds entry 2 under id 102.
    void add(std::string_view text, std::vector<StsInsert> inserts = {}, std::uint16_t flags = STRING_FORMATTED) {
        const auto n = static_cast<std::uint32_t>(table.strings.size());
        table.strings.push_back({n, u16(text), std::move(inserts)});
        sdx.entries.push_back({{100 + n, TABLE, flags, n}});
    }
    Strings() { table.table = TABLE; }
    LanguageStrings make() const { return LanguageStrings(sdx, table); }
};

// Builds a new LanguageStrings on each call, so no cached text survives and a value changed
// between two calls shows in the second.
std::string one(Strings& s, const Values& v, std::uint32_t id = 100) {
    LanguageStrings ls = s.make();
    auto r = ls.request(id, 0, v);
    if (!r) return "error " + r.error().to_string();
    if (!*r) return "<nothing>";
    return ascii(ls.text(**r));
}

}  // namespace

TEST(LanguageStrings, CachedSlotsCountTheirUses) {
    Strings s;
    s.add("plain");
    s.add("live", {ins(4, 1)}, STRING_FORMATTED | STRING_LIVE);
    s.add("unnamed");
    s.sdx.entries.push_back({{900, TABLE + 1, 0, 0}});  // another table's id
    s.sdx.entries.erase(s.sdx.entries.begin() + 2);     // entry 2 has no index entry
    Values v;
    v.word(1, 5, 2);
    LanguageStrings ls = s.make();
    // Ids 100 and 101 remain. 102 was erased and 900 belongs to table 8, so neither counts.
    ASSERT_EQ(ls.index.size(), 2u);

    EXPECT_EQ(ls.request(100, 0, v).value(), std::optional<std::size_t>{0});
    EXPECT_EQ(ls.request(100, 0, v).value(), std::optional<std::size_t>{0});
    EXPECT_EQ(ls.cache[0].uses, 2);
    // Two requests left the count at 2. The first release lowers it to 1 and keeps the text; the
    // second reaches 0 and drops it.
    ls.release(0);
    EXPECT_EQ(ascii(ls.text(0)), "plain");
    ls.release(0);
    EXPECT_EQ(ls.text(0), nullptr);
    ls.release(0);  // empty: nothing happens
    EXPECT_EQ(ls.cache[0].uses, 0);

    ASSERT_TRUE(ls.request(101, 0, v).has_value());
    // A held string with STRING_LIVE is rendered again on request, so the new 6 appears in the
    // same slot while the count still rises to 2.
    v.word(1, 6, 2);
    EXPECT_EQ(ls.request(101, 0, v).value(), std::optional<std::size_t>{1});
    EXPECT_EQ(ascii(ls.text(1)), "live6");
    EXPECT_EQ(ls.cache[1].uses, 2);

    // Offset 2 leads to entry 2, which has text in the table but no index entry. The error carries
    // the id and offset as requested.
    EXPECT_EQ(ls.request(100, 2, v).error(), (TextError{TextError::Kind::NoEntry, 100, 2}));
    EXPECT_EQ(ls.request(900, 0, v).error(), (TextError{TextError::Kind::UnknownId, 900, 0}));
    EXPECT_EQ(ls.request(100, 1, v).value(), std::optional<std::size_t>{1});  // offset walks the run

    // A slot with text but no uses is set up by hand: releasing it still clears the text.
    ls.cache[0] = {u16("stale"), 0};
    ls.release(0);
    EXPECT_EQ(ls.text(0), nullptr);
}

TEST(LanguageStrings, MissingValueGivesNothing) {
    Strings s;
    s.add("score: ", {ins(7, 1)});
    Values v;
    LanguageStrings ls = s.make();
    // A missing value is not an error: the request succeeds with an empty optional, and the slot
    // gains neither text nor a use.
    auto r = ls.request(100, 0, v);
    ASSERT_TRUE(r.has_value());
    EXPECT_FALSE(r->has_value());
    EXPECT_EQ(ls.text(0), nullptr);
    EXPECT_EQ(ls.cache[0].uses, 0);
}

TEST(LanguageStrings, SwitchingTablesKeepsSlotsAndUses) {
    Strings s;
    s.add("one");
    s.add("two");
    s.add("three");
    Values v;
    LanguageStrings ls = s.make();
    // Slot 0 ends with three uses and slot 2 with one, while slot 1 stays empty. The switch must
    // refill the first, keep the old text of the second and leave the third alone.
    for (int i = 0; i < 3; ++i) (void)ls.request(100, 0, v);
    (void)ls.request(102, 0, v);
    StsTable next;
    next.table = TABLE;
    next.strings = {{0, u16("eins"), {}}, {1, u16("zwei"), {}}};
    ls.set_table(next, v);
    EXPECT_EQ(ascii(ls.text(0)), "eins");
    EXPECT_EQ(ls.cache[0].uses, 3);
    EXPECT_EQ(ascii(ls.text(2)), "three");  // beyond the new table's entries
    EXPECT_EQ(ls.text(1), nullptr);
}

TEST(TextFormatting, RenderingByKind) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::uint32_t kind;
        std::uint16_t count, size;
        std::string want;
    };
    // The kind decides width and sign: the same four FF bytes give -1 as kind 6 and 4294967295 as
    // kind 2. In the kind 1 row 4660 is 0x1234, the low two bytes, and the 0x80 on top does not
    // show. An unknown kind replaces the whole text with an error.
    const Case cases[] = {
        {{0xFF, 0xFF, 0xFF, 0xFF}, 6, 1, 4, "text:x-1"},
        {{0x34, 0x12, 0x00, 0x80}, 1, 1, 4, "text:x4660"},
        {{0xFF, 0xFF}, 5, 1, 2, "text:x-1"},
        {{0xFF, 0xFF, 0xFF, 0xFF}, 2, 1, 4, "text:x4294967295"},
        {{0x80}, 4, 1, 1, "text:x-128"},
        {{}, 0, 0, 1, "text:x0"},
        {{0x01, 0xAB, 0x00}, 9, 3, 1, "text:x(01,ab,00)"},
        {{}, 9, 0, 1, "text:x()"},
        {{}, 10, 1, 4, "error unknown value kind 10"},
    };
    for (const Case& c : cases) {
        Strings s;
        // Position 7 lies past the six units of the text; the value then follows the last unit
        // directly, without padding.
        s.add("text:x", {ins(7, 1)});
        Values v;
        v.bytes(1, c.bytes, c.kind, c.count, c.size);
        EXPECT_EQ(one(s, v), c.want) << c.kind;
    }
}

TEST(TextFormatting, HexDumpStopsAfterFortyTwoBytes) {
    for (const std::uint16_t n : {41, 42, 50}) {
        Strings s;
        s.add("", {ins(0, 1)});
        Values v;
        v.bytes(1, std::vector<std::uint8_t>(n, 0xAB), 9, n, 1);
        std::string want = "(";
        const std::size_t shown = std::min<std::size_t>(n, 42);
        // A comma follows a byte whenever more data remains, even data that is not shown. So 42
        // bytes end in "ab", 50 bytes end in "ab," and neither gets the closing bracket that 41
        // bytes get.
        for (std::size_t i = 0; i < shown; ++i) want += i + 1 < n ? "ab," : "ab";
        if (n <= 41) want += ")";
        EXPECT_EQ(one(s, v), want) << n;
    }
}

TEST(TextFormatting, InsertPlacesAndTerminators) {
    Strings s;
    // The explicit length 8 keeps the zeros inside the literal. Inserts run in list order: the
    // third has position 1, behind the five units already copied, so its value lands right after
    // the second and nothing is copied twice.
    s.add(std::string_view("ab\0cd\0ef", 8), {ins(5, 1), ins(5, 2), ins(1, 3)});
    Values v;
    v.word(1, 1, 2);
    v.word(2, 2, 2);
    v.word(3, 3, 2);
    // A unit 0 before an insert is copied; the tail stops at the first 0.
    EXPECT_EQ(one(s, v), std::string("ab\0cd", 5) + "123");
}

TEST(TextFormatting, NestedStrings) {
    Strings s;
    s.add("[", {ins(1, 1, 1, 0xA9CD9885), ins(1, 2, 1, 0xA9CD9885)});    // 100
    s.add("name");                                                 // 101
    s.add("", {ins(0, 3, 1, 0xE0B0BFC2)});                            // 102
    s.add("vs");                                                   // 103
    s.add("", {ins(0, 4, 1, 0x8D6F92D2)});                            // 104
    s.add("", {ins(0, 5, 1, 0x29691E0A)});                            // 105
    // A second id for entry 3, so it renders as "vs" just like 103. The lists below name 103 once,
    // yet their expected rows show "vs" twice.
    s.sdx.entries.push_back({{0x1E83FA9C, TABLE, STRING_FORMATTED, 3}});
    Values v;
    v.word(1, 101, 2);
    v.word(2, 0, 2);  // string id 0: nothing, the text goes on
    // The word 0xFFFFFFFF leaves the last field empty in this format, whereas the format fed by
    // value 4 prints it as -1.
    v.words(3, {101, 103, 3, 0xFFFF'FFFF});
    v.words(4, {101, 1, 2, 0xFFFF'FFFF, 4, 5});
    v.words(5, {101, 7, 103, 9});
    EXPECT_EQ(one(s, v, 100), "[name");
    EXPECT_EQ(one(s, v, 102), "name|3|vs|vs|");
    EXPECT_EQ(one(s, v, 104), "name|1|2|-1|4|5");
    EXPECT_EQ(one(s, v, 105), "name|7|vs|vs|9");
    // 555 is 0x22b and has no string. The failure inside the nested list becomes the result of the
    // outer request.
    v.words(3, {555, 103, 3, 4});
    EXPECT_EQ(one(s, v, 102), "error no string with id 0x22b");

    // A held nested string stays cached with its count.
    LanguageStrings ls = s.make();
    ASSERT_TRUE(ls.request(101, 0, v).has_value());
    ASSERT_TRUE(ls.request(100, 0, v).has_value());
    // Rendering string 100 uses 101 as a nested string, and afterwards the count is back at the
    // one use held from outside.
    EXPECT_EQ(ls.cache[1].uses, 1);
    ASSERT_TRUE(ls.text(1) != nullptr);
}

TEST(TextFormatting, NestingDepth) {
    // With 8 levels, ids 100 to 107 each add an "n" and 108 adds "x1", so eight nested strings
    // below the requested one still render. A ninth gives the error.
    for (const std::uint32_t levels : {8u, 9u}) {
        Strings s;
        // Entry i inserts entry i + 1; the last has an insert of a plain number.
        for (std::uint32_t i = 0; i < levels; ++i) s.add("n", {ins(1, 10 + i, 1, 0xA9CD9885)});
        s.add("x", {ins(1, 99)});
        Values v;
        for (std::uint32_t i = 0; i < levels; ++i) v.word(10 + i, 101 + i, 2);
        v.word(99, 1, 2);
        const std::string got = one(s, v);
        if (levels == 8) EXPECT_EQ(got, "nnnnnnnnx1");
        else EXPECT_EQ(got, "error strings nested too deep");
    }
}

TEST(TextFormatting, TimeStyles) {
    struct Case {
        float seconds;
        std::optional<std::uint32_t> language;
        std::string want;
    };
    // Tenths are cut, not rounded: 59.95 gives 59.9. Minutes round down, so -1 second is minute -1
    // plus 59 seconds, and they run past 59 without an hours field. NaN prints as zero.
    const Case cases[] = {
        {125.37f, std::nullopt, "2:05.3"}, {125.37f, 0xE1F165CA, "2:05,3"}, {125.37f, 0x191B6ACB, "2'05\"3"},
        {59.95f, 0, "0:59.9"},             {-1.0f, 0, "-1:59.0"},          {3600.0f, 0, "60:00.0"},
        {std::bit_cast<float>(0x7FC00000u), 0, "0:00.0"},
    };
    for (const Case& c : cases) {
        Values v;
        // Without a language the value is left out of the source altogether, which must give the
        // same separators as language 0.
        if (c.language) v.word(0x01B23891, *c.language, 2);
        EXPECT_EQ(format_time(c.seconds, v), c.want) << c.seconds;
    }
}
