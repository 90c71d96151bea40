/*
 * Checks the text helpers against tables of inputs and exact results: number words, Latin-1 and
 * ASCII classes, case mapping, splitting, UTF-8 and UTF-16 conversion, and text made for records
 * or the terminal. The helpers work on bytes in different encodings, so a case for a Latin-1
 * helper writes 0xE9 where a UTF-8 one writes two bytes. Many inputs sit right beside a limit,
 * such as the last value that fits and the first that doesn't. Loops print the input on failure
 * where the row can't be told from the values alone.
 */
#include "kro_formats/text_helpers.hpp"

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kro_formats/util.hpp"

namespace {

using namespace kro_formats::text;

TEST(TextHelpers, FloatWords) {
    struct Case {
        std::string_view word;
        std::optional<float> value;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // Overflow is no error: 1e39 is beyond the float range and gives infinity, and 1e-50 gives
    // zero. 1e-40 is below the smallest normal float but must survive as a subnormal. The whole
    // word has to match, so a space at either end refuses it.
    const Case cases[] = {
        {"1.5", 1.5f}, {"+2", 2.0f}, {"-0.25", -0.25f}, {"1.", 1.0f}, {".5", 0.5f}, {"1e3", 1000.0f},
        {"2E-1", 0.2f}, {"INF", inf}, {"-Infinity", -inf}, {"1e39", inf}, {"-1e400", -inf},
        {"1e-50", 0.0f}, {"1e-40", 1e-40f},
        {"", std::nullopt}, {"+", std::nullopt}, {".", std::nullopt}, {"1e", std::nullopt},
        {"nan(1)", std::nullopt}, {"0x10", std::nullopt}, {" 1", std::nullopt}, {"1 ", std::nullopt},
        {"++1", std::nullopt}, {"+-1", std::nullopt}, {"infx", std::nullopt}, {"1,5", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = parse_f32_word(c.word);
        // Asserted first, because the lines below dereference both optionals.
        ASSERT_EQ(got.has_value(), c.value.has_value()) << c.word;
        if (got) {
            EXPECT_EQ(*got, *c.value) << c.word;
        }
    }
    // NaN differs from itself, so it can't be a row in the table above.
    EXPECT_TRUE(std::isnan(*parse_f32_word("NaN")));
    // Each option turns off one spelling that is accepted by default.
    EXPECT_FALSE(parse_f32_word("+1", {.allow_plus = false}));
    EXPECT_FALSE(parse_f32_word("inf", {.allow_inf_nan = false}));
    EXPECT_FALSE(parse_f64_word("1.", {.allow_bare_point = false}));
    EXPECT_EQ(parse_f64_word("1e300"), 1e300);
}

TEST(TextHelpers, EnvironmentNumbersMustBeFinite) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::vector<double> values;
        std::optional<std::string> line;
    };
    // No values at all count as fine, and so does 5e-324, the smallest subnormal double. One bad
    // value is enough for a complaint, which quotes the setting's text as given and not the parsed
    // numbers.
    const Case cases[] = {
        {{}, std::nullopt},
        {{0.0, -1e300, 5e-324}, std::nullopt},
        {{1.0, nan}, "KRO_X=a,b: not a finite number; ignored"},
        {{-inf}, "KRO_X=a,b: not a finite number; ignored"},
    };
    for (const Case& c : cases) EXPECT_EQ(env_non_finite("KRO_X", "a,b", c.values), c.line);
}

TEST(TextHelpers, IntWords) {
    EXPECT_EQ(parse_i32_word("+64"), 64);
    // The lower limit has no positive counterpart in 32 bits, so a parser that negates after
    // reading the digits would fail here. One above the upper limit is refused, not wrapped.
    EXPECT_EQ(parse_i32_word("-2147483648"), std::numeric_limits<std::int32_t>::min());
    EXPECT_FALSE(parse_i32_word("2147483648"));
    EXPECT_FALSE(parse_i32_word("+64", false));
    for (std::string_view bad : {"", "+", "+-1", "1.0", "x", "12a", " 1"}) EXPECT_FALSE(parse_i32_word(bad)) << bad;
}

TEST(TextHelpers, Latin1ClassesAndCase) {
    EXPECT_TRUE(latin1_is_unicode_space(0x85));
    EXPECT_TRUE(latin1_is_unicode_space(0xA0));
    // 0x1F is where the two space sets differ: it is no Unicode white space, but the reader set
    // includes it.
    EXPECT_FALSE(latin1_is_unicode_space(0x1F));
    EXPECT_TRUE(latin1_is_reader_space(0x1F));
    EXPECT_TRUE(latin1_is_word(0xB5));
    EXPECT_FALSE(latin1_is_word(0xD7));
    EXPECT_FALSE(latin1_is_word(0xB2));
    // The results don't all fit in Latin-1, which is why the output is UTF-8: 0xDF becomes two
    // letters, 0xB5 becomes U+039C and 0xFF becomes U+0178.
    EXPECT_EQ(latin1_upper_utf8("stra\xDF""e \xB5\xFF\xE9"), "STRASSE \xCE\x9C\xC5\xB8\xC3\x89");
    EXPECT_EQ(latin1_lower_utf8("AB\xC9\xD7"), "ab\xC3\xA9\xC3\x97");
    EXPECT_EQ(latin1_trim_reader_space("\x1F\xA0 x y\x85"), "x y");
    // CR LF counts as one break, so no empty line appears between "a" and "b".
    EXPECT_EQ(latin1_split_lines("a\r\nb\x85""c\x1C"), (std::vector<std::string_view>{"a", "b", "c"}));
    // This helper takes UTF-8, unlike the Latin-1 ones above: the two bytes C2 A0 are one space.
    // Read as Latin-1, the C2 would be left over as a word.
    EXPECT_EQ(split_at_reader_space("  map\tsky.tga \xC2\xA0 x"), (std::vector<std::string_view>{"map", "sky.tga", "x"}));
}

TEST(TextHelpers, AsciiCaseFoldsLettersOnlyAndOrdersBytesUnsigned) {
    EXPECT_EQ(ascii_lower("AbZ@[`{\xC9"), "abz@[`{\xC9");
    EXPECT_EQ(ascii_upper("aBz@[`{\xE9"), "ABZ@[`{\xE9");
    EXPECT_TRUE(ascii_iequals("Root/Balls", "rOOT/bALLS"));
    // These two bytes are a case pair in Latin-1, but ASCII folding must leave them different.
    EXPECT_FALSE(ascii_iequals("\xC9", "\xE9"));
    EXPECT_FALSE(ascii_iequals("ab", "abc"));
    struct Case {
        std::string_view a, b;
        bool less;
    };
    const Case cases[] = {
        {"apple", "Banana", true},  // letters compare folded, not 'B' < 'a'
        {"Banana", "apple", false},
        {"ABC", "abc", false},      // equal when folded
        {"ab", "ABC", true},        // a prefix comes first
        {"_x", "ax", true},         // '_' (0x5F) before 'a', though after 'A'
        {"z", "\xC9", true},        // bytes above 0x7F compare unsigned
        {"", "", false},
    };
    for (const Case& c : cases) EXPECT_EQ(ascii_iless(c.a, c.b), c.less) << c.a << " < " << c.b;
}

TEST(TextHelpers, SpaceSetsAndSeparators) {
    // Unicode white space only: U+001C..U+001F stay.
    EXPECT_EQ(latin1_trim_unicode_space("\xA0 x\x1Fy \x85\t"), "x\x1Fy");
    EXPECT_EQ(latin1_trim_unicode_space("\x1F x \x1C"), "\x1F x \x1C");
    EXPECT_EQ(latin1_trim_unicode_space(" \t "), "");
    // Empty parts are dropped, whether they come from a leading, doubled or trailing separator.
    // Only the listed characters separate, so the tab in the next check stays inside its word.
    EXPECT_EQ(split_at_any_of(",1,,2 \r\n3,", " ,\r\n"), (std::vector<std::string_view>{"1", "2", "3"}));
    EXPECT_EQ(split_at_any_of("1\t2", " ,\r\n"), (std::vector<std::string_view>{"1\t2"}));
    EXPECT_TRUE(split_at_any_of("", " ").empty());
}

TEST(TextHelpers, PlusDigitsWords) {
    struct Case {
        std::string_view word;
        std::uint32_t max;
        std::optional<std::uint32_t> value;
    };
    // The limit is inclusive and the caller sets it. 4294967296 is 2^32, one more than the result
    // type holds, and must not wrap to 0. Leading zeros are fine, but a minus is refused even for
    // "-0".
    const Case cases[] = {
        {"3", 4294967295u, 3},          {"+3", 4294967295u, 3},        {"007", 255, 7},
        {"4294967295", 4294967295u, 4294967295u}, {"4294967296", 4294967295u, std::nullopt},
        {"255", 255, 255},              {"256", 255, std::nullopt},    {"-3", 4294967295u, std::nullopt},
        {"-0", 255, std::nullopt},      {"+", 255, std::nullopt},      {"-", 255, std::nullopt},
        {"", 255, std::nullopt},        {"3x", 255, std::nullopt},     {"=3", 255, std::nullopt},
        {"++3", 255, std::nullopt},     {" 3", 255, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_plus_digits_word(c.word, c.max), c.value) << c.word;
}

TEST(TextHelpers, Utf8Faults) {
    struct Case {
        std::string_view bytes;
        std::string message;  // empty: valid
    };
    // The byte count covers the part that was still a valid start: E2 82 before 'A' gives 2. E0 80
    // gives 1, because 80 may not follow E0. "Incomplete" is kept for input that ends while its
    // last sequence could still be completed.
    const Case cases[] = {
        {"plain", ""},
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", ""},
        {"ab\x80", "invalid utf-8 sequence of 1 bytes from index 2"},
        {"\xC0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
        {"\xF5\x80\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
        {"a\xE2\x82" "A", "invalid utf-8 sequence of 2 bytes from index 1"},
        {"\xF0\x9F\x98" "A", "invalid utf-8 sequence of 3 bytes from index 0"},
        {"\xE0\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},   // overlong
        {"\xED\xA0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},   // surrogate
        {"\xF4\x90\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},  // above U+10FFFF
        {"xy\xE2\x82", "incomplete utf-8 byte sequence from index 2"},
        {"\xF0", "incomplete utf-8 byte sequence from index 0"},
        {"\xF0\x9F\x98", "incomplete utf-8 byte sequence from index 0"},
        {"\xE0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},  // wrong before the end
    };
    for (const auto& c : cases) {
        const auto got = check_utf8(std::span(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size()));
        if (c.message.empty()) {
            EXPECT_TRUE(got.has_value()) << c.bytes;
        } else {
            ASSERT_FALSE(got.has_value()) << c.bytes;
            EXPECT_EQ(got.error().to_string(), c.message);
            // The fmt formatter has to give the same text as to_string.
            EXPECT_EQ(fmt::format("{}", got.error()), c.message);
        }
    }
    const std::uint8_t bad[] = {'a', 0xFF};
    EXPECT_EQ(utf8_text(bad).error(), "not text: invalid utf-8 sequence of 1 bytes from index 1");
}

TEST(TextHelpers, RecordNumbersAndTexts) {
    struct Case {
        double value;
        std::string_view text;
    };
    // Plain digits are used from 0.0001 up to just below 1e16, and an exponent outside that range.
    // Whole numbers keep ".0" and negative zero keeps its sign.
    const Case cases[] = {
        {1e-5, "1e-5"}, {0.0001, "0.0001"}, {1e16, "1e16"}, {-0.0, "-0.0"}, {0.0, "0.0"}, {1.0, "1.0"},
        {100.0, "100.0"}, {3.141592653589793, "3.141592653589793"}, {2.5e20, "2.5e20"}, {1.5e-5, "1.5e-5"},
        {9999999999999998.0, "9999999999999998.0"}, {-12.25, "-12.25"},
        {std::numeric_limits<double>::infinity(), "inf"}, {-std::numeric_limits<double>::infinity(), "-inf"},
        {std::nan(""), "NaN"},
    };
    for (const auto& c : cases) EXPECT_EQ(record_number(c.value), c.text) << c.text;
    // A float is printed with the shortest digits that identify it as a float. Widened to double
    // first, 0.1f would print as 0.10000000149011612.
    EXPECT_EQ(record_number(0.1f), "0.1");
    EXPECT_EQ(record_number(1e-4f), "0.0001");
    EXPECT_EQ(record_number(16777216.0f), "16777216.0");
    EXPECT_EQ(record_text("a\"\\\n\r\t\x01\x7F\xC3\xA9"), "\"a\\\"\\\\\\n\\r\\t\\u{1}\\u{7f}\xC3\xA9\"");
}

TEST(TextHelpers, Utf16UnitsAsUtf8WithUnpairedSurrogatesReplaced) {
    struct Case {
        std::vector<std::uint16_t> units;
        std::string_view utf8;
    };
    // A pair joins as 0x10000 + (high - 0xD800) * 0x400 + (low - 0xDC00): D83D DE00 gives U+1F600,
    // four bytes in UTF-8. An unpaired half becomes U+FFFD by itself, and the unit after it is
    // still read. The NUL case needs an explicit length, since a plain literal would end there.
    const Case cases[] = {
        {{}, ""},
        {{'a', 0, 0x7F}, std::string_view("a\0\x7F", 3)},
        {{0xE9, 0x7FF, 0x800, 0x20AC, 0xFFFF}, "\xC3\xA9\xDF\xBF\xE0\xA0\x80\xE2\x82\xAC\xEF\xBF\xBF"},
        {{0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},
        {{0xDBFF, 0xDFFF}, "\xF4\x8F\xBF\xBF"},
        {{0xD83D, 'x'}, "\xEF\xBF\xBDx"},              // a high surrogate without its pair
        {{0xDE00, 0xD83D}, "\xEF\xBF\xBD\xEF\xBF\xBD"},  // low before high
        {{'x', 0xD83D}, "x\xEF\xBF\xBD"},              // the text ends inside a pair
    };
    for (const Case& c : cases) EXPECT_EQ(utf16_to_utf8(c.units), c.utf8);
}

TEST(TextHelpers, Utf8AsUtf16UnitsWithInvalidSequencesReplaced) {
    struct Case {
        std::string_view utf8;
        std::u16string units;
    };
    // The number of U+FFFD follows the split that the UTF-8 check reports. E2 82 is one good start
    // cut short and gives one, while in ED A0 80 no byte can join the one before it, which gives
    // three.
    const Case cases[] = {
        {"", u""},
        {"a\xC3\xA9\xE2\x82\xAC", u"a\u00E9\u20AC"},
        {"\xF0\x9F\x98\x80", u"\xD83D\xDE00"},                       // a pair past the first plane
        {"\xFF" "a", u"\uFFFDa"},                                       // a byte that starts nothing
        {"\xC0\xAF", u"\uFFFD\uFFFD"},                                 // overlong
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},                     // a surrogate written out
        {"\xE2\x82", u"\uFFFD"},                                       // cut short: one bad part
        {"\xE2\x82" "a", u"\uFFFDa"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utf8_to_utf16(c.utf8), c.units) << c.utf8;
        // One decoder, one answer: as the lossy text reads.
        EXPECT_EQ(utf8_to_utf16(c.utf8), utf8_to_utf16(kro_formats::utf8_lossy(c.utf8))) << c.utf8;
    }
}


TEST(TextHelpers, UnicodeCaseMapsEachCharacterOfEachScriptAndKeepsBytesThatAreNotUtf8) {
    struct Case {
        std::string_view name;
        std::string_view text;
        std::string_view lower;
        std::string_view upper;
    };
    const Case cases[] = {
        {"ascii", "Spine01_LeftHAND", "spine01_lefthand", "SPINE01_LEFTHAND"},
        {"latin: sharp s, dotted I, ligature, y diaeresis, micro sign, capital sharp s, dotless i, kelvin sign",
         "Straße İ ﬁ Ÿ µ ẞ ı K", "straße i\xCC\x87 ﬁ ÿ µ ß ı k", "STRASSE İ FI Ÿ Μ ẞ I K"},
        {"latin title-case digraph", "Ǆ ǅ ǆ", "ǆ ǆ ǆ", "Ǆ Ǆ Ǆ"},
        // Character by character: a word-final capital sigma lower-cases to σ, and ς stays ς.
        {"greek", "ΣΑΣ ς ΐ ᾳ ᾼ", "σασ ς ΐ ᾳ ᾳ", "ΣΑΣ Σ Ι\xCC\x88\xCC\x81 ΑΙ ΑΙ"},
        {"cyrillic", "Жёлтый Ґ Ӏ", "жёлтый ґ ӏ", "ЖЁЛТЫЙ Ґ Ӏ"},
        {"armenian (the ech-yiwn ligature upper-cases to two letters)", "Աև", "աև", "ԱԵՒ"},
        {"georgian (asomtavruli, mtavruli, mkhedruli)", "Ⴀ Ა ა", "ⴀ ა ა", "Ⴀ Ა Ა"},
        {"cherokee and deseret (beyond the basic plane)", "Ꭰ ꭰ 𐐀 𐐨", "ꭰ ꭰ 𐐨 𐐨", "Ꭰ Ꭰ 𐐀 𐐀"},
        {"full-width", "ＡＺａ", "ａｚａ", "ＡＺＡ"},
        {"no case (digits, CJK, emoji, U+FFFD itself)", "9漢😀\xEF\xBF\xBD", "9漢😀\xEF\xBF\xBD", "9漢😀\xEF\xBF\xBD"},
        {"not utf-8 (stray, cut, surrogate, overlong): kept byte for byte", "A\xFF\xC3(\xE2\x82\xC4\x80\xED\xA0\x80\xC0\xAFZ",
         "a\xFF\xC3(\xE2\x82\xC4\x81\xED\xA0\x80\xC0\xAFz", "A\xFF\xC3(\xE2\x82\xC4\x80\xED\xA0\x80\xC0\xAFZ"},
        {"truncated at the end", "É\xC3", "é\xC3", "É\xC3"},
        {"empty", "", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(unicode_lower(c.text), c.lower) << c.name;
        EXPECT_EQ(unicode_upper(c.text), c.upper) << c.name;
    }

    // These rows reuse Case, but the lower column stays empty and is not checked. The first
    // character gets its full upper case and not its title case, so the sharp s gives "SS" and the
    // ligature "FI".
    const Case firsts[] = {
        {"latin-1 letter", "éire", "", "Éire"},
        {"sharp s gives two letters", "ßa", "", "SSa"},
        {"ligature", "ﬁnn", "", "FInn"},
        {"beyond the basic plane", "𐐨x", "", "𐐀x"},
        {"only the first character", "ab", "", "Ab"},
        {"a byte that is not utf-8 stays", "\xFF" "ab", "", "\xFF" "ab"},
        {"empty", "", "", ""},
    };
    for (const auto& c : firsts) EXPECT_EQ(unicode_upper_first(c.text), c.upper) << c.name;
}

TEST(TextHelpers, AsciiCaseTouchesOnlyAsciiLetters) {
    EXPECT_EQ(ascii_lower("Screen.VSO \xC3\x89@[`{"), "screen.vso \xC3\x89@[`{");
    EXPECT_EQ(ascii_upper("add.w r1 \xC3\xA9@[`{"), "ADD.W R1 \xC3\xA9@[`{");
    struct Case {
        std::string_view a, b;
        bool equal;
    };
    const Case cases[] = {
        {"Boot", "bOOT", true}, {"", "", true}, {"a", "", false}, {"ab", "abc", false},
        {"@", "`", false},  // 0x40 and 0x60 differ by the case bit but are not letters
        {"[", "{", false}, {"\xC3\x89", "\xC3\xA9", false},
    };
    for (const auto& c : cases) {
        // Checked in both orders, so a comparison that looks only at the length of its first
        // argument would fail on "ab" and "abc".
        EXPECT_EQ(ascii_iequals(c.a, c.b), c.equal) << c.a << " / " << c.b;
        EXPECT_EQ(ascii_iequals(c.b, c.a), c.equal) << c.b << " / " << c.a;
    }
    EXPECT_TRUE(ascii_iends_with("Menu.PNG", ".png"));
    EXPECT_TRUE(ascii_iends_with(".png", ".PNG"));
    // Text shorter than the ending must be refused before its tail is compared, or the start of
    // the tail would lie before the text.
    EXPECT_FALSE(ascii_iends_with("png", ".png"));
    EXPECT_FALSE(ascii_iends_with("menu.pnh", ".png"));
}

TEST(TextHelpers, HexDigits) {
    for (char c = '0'; c <= '9'; ++c) EXPECT_EQ(hex_digit(c), c - '0');
    for (char c = 'a'; c <= 'f'; ++c) {
        EXPECT_EQ(hex_digit(c), c - 'a' + 10);
        EXPECT_EQ(hex_digit(static_cast<char>(c - 'a' + 'A')), c - 'a' + 10);
    }
    // The neighbours of the three ranges are here: '/' and ':' around the digits, '@' and 'G'
    // around the capitals, '`' and 'g' around the small letters. 0xFF is negative where char is
    // signed. The failure text prints a number because NUL and 0xFF don't show as characters.
    for (char c : {'g', 'G', '/', ':', '@', '`', ' ', '\0', '\xFF'}) EXPECT_EQ(hex_digit(c), std::nullopt) << int(c);
}

// The bytes next to each range are out, as are '.', '~' and bytes past ASCII.
TEST(TextHelpers, AsciiNameCharacters) {
    for (char c : {'0', '9', 'A', 'Z', 'a', 'z', 'm'}) {
        EXPECT_TRUE(ascii_alnum(c)) << c;
        EXPECT_TRUE(ascii_name_char(c)) << c;
    }
    // These two characters are the whole difference between the two classes.
    for (char c : {'_', '-'}) {
        EXPECT_FALSE(ascii_alnum(c)) << c;
        EXPECT_TRUE(ascii_name_char(c)) << c;
    }
    // On this list both answers must be no, which covers the characters just outside the digit and
    // letter ranges.
    for (char c : {'/', ':', '@', '[', '`', '{', '.', '~', ' ', '\0', '\x7F', '\xC3', '\xFF'}) {
        EXPECT_FALSE(ascii_alnum(c)) << int(c);
        EXPECT_FALSE(ascii_name_char(c)) << int(c);
    }
}

}  // namespace

namespace {

using kro_formats::text::escape_controls;

// What a terminal or a parent reading lines would obey is escaped; every
// other character, U+FFFD and the backslash among them, is kept.
TEST(TextHelpers, ControlsAreEscapedForPrinting) {
    struct Case {
        std::string_view text;
        std::string_view shown;
    };
    const Case cases[] = {
        {"plain text, é and ✓", "plain text, é and ✓"},
        {"", ""},
        {"a\nb\r\tc", "a\\x0ab\\x0d\\x09c"},
        {std::string_view("nul\0", 4), "nul\\x00"},
        {"\x1b[2J\x7f", "\\x1b[2J\\x7f"},
        {"c1 \xc2\x85 \xc2\x9b", "c1 \\u{85} \\u{9b}"},
        {"bidi \xe2\x80\xae \xe2\x81\xa6 \xe2\x81\xa9 \xe2\x80\x8f \xd8\x9c", "bidi \\u{202e} \\u{2066} \\u{2069} \\u{200f} \\u{61c}"},
        {"bad \x9b \xc3 \xed\xa0\x80", "bad \\x9b \\xc3 \\xed\\xa0\\x80"},
        {"\xef\xbf\xbd and \\x1b", "\xef\xbf\xbd and \\x1b"},
    };
    // Since a backslash is kept as it is, a real escape character and the typed text \x1b look the
    // same afterwards. The result is for display and can't be turned back.
    for (const Case& c : cases) EXPECT_EQ(escape_controls(c.text), c.shown) << c.text;
}

}  // namespace
