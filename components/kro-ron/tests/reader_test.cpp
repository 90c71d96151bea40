/*
 * Checks the RON reader through small record readers and through direct calls for single values.
 * Read calls return plain values and leave any error in the Reader, so each check reads first and
 * then asks finish for the outcome. Most cases sit in tables that pair an input with the value or
 * the exact message expected, and a failing case prints its input. The later tests cover number
 * ranges, string forms, tuples, lists, maps and the nesting limit.
 */
#include "kro_ron/reader.hpp"

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace {

using kro_ron::Reader;
using kro_ron::StructReader;

// A record reader built on the component the way every file's reader is.
struct Display {
    // The defaults matter to the tests: a field absent from the input keeps its value, so
    // "Settings()" must give width 1280 and master 1.0.
    std::uint32_t width = 1280;
    std::uint32_t height = 720;
    std::size_t mode = 0;
    bool vsync = true;
};
struct Settings {
    Display display;
    std::size_t look = 0;
    float master = 1.0f;
    std::optional<std::string> language;
};

constexpr std::string_view MODES[] = {"Windowed", "Borderless", "Fullscreen"};
constexpr std::string_view LOOKS[] = {"Remastered", "Original"};

// The case numbers are positions in FIELDS, so the list and the switch must change together.
// Unknown names never reach the switch, because next passes over them along with their values.
void read_display(Reader& r, Display& d) {
    static constexpr std::string_view FIELDS[] = {"width", "height", "mode", "vsync"};
    StructReader s(r, "Display", FIELDS);
    while (auto f = s.next()) {
        switch (*f) {
        case 0: d.width = r.read_int<std::uint32_t>(); break;
        case 1: d.height = r.read_int<std::uint32_t>(); break;
        // Gives the position of the name in MODES, so Fullscreen is stored as 2. "WindowMode" is
        // the enum name that appears in the error message.
        case 2: d.mode = r.read_variant("WindowMode", MODES); break;
        case 3: d.vsync = r.read_bool(); break;
        }
    }
}

// Fills the settings field by field and looks for errors only once, at the end. The nested readers
// share the same Reader, so an inner record has to be read to its end before the outer loop asks
// for its next field.
std::expected<Settings, kro_ron::Error> parse_settings(std::string_view text) {
    Reader r(text);
    Settings out;
    static constexpr std::string_view FIELDS[] = {"display", "graphics", "sound", "language"};
    StructReader s(r, "Settings", FIELDS);
    while (auto f = s.next()) {
        switch (*f) {
        case 0: read_display(r, out.display); break;
        case 1: {
            static constexpr std::string_view G[] = {"look"};
            StructReader g(r, "Graphics", G);
            while (g.next()) out.look = r.read_variant("Look", LOOKS);
            break;
        }
        case 2: {
            static constexpr std::string_view S[] = {"master"};
            StructReader g(r, "Sound", S);
            while (g.next()) out.master = r.read_f32();
            break;
        }
        // The callback reads the content of an optional that is present; None gives an empty
        // optional.
        case 3: out.language = r.read_option([&] { return r.read_string(); }); break;
        }
    }
    // finish also reports text left over after the record. Half-filled settings are dropped here
    // and never reach the caller.
    if (auto done = r.finish(); !done) return std::unexpected(done.error());
    return out;
}

// Returns "ok" on success, so an input that should be refused but parses shows up as a mismatch
// with its message.
std::string error_of(std::string_view text) {
    auto s = parse_settings(text);
    return s ? std::string("ok") : s.error().message;
}

TEST(Reader, RefusalMessages) {
    struct Case {
        // A std::string because the recursion case is put together at run time from 200 opening
        // and 200 closing brackets.
        std::string text;
        const char* message;
    };
    // Several cases fix which error wins. The second vsync is followed by a stray `]`, yet the
    // duplicate name is reported, so the check comes before the value is read. 4294967296 is one
    // more than a 32-bit unsigned field can hold. Fields with the unknown name colour show that
    // skipped values must still be well formed.
    const Case cases[] = {
        {"", "Expected opening `(` for struct `Settings`"},
        {" // only a comment\n /* and /* nested */ */ ", "Expected opening `(` for struct `Settings`"},
        {"\xef\xbb\xbfSettings()", "Expected opening `(` for struct `Settings`"},
        {"5", "Expected opening `(` for struct `Settings`"},
        {"Settings(display: [1])", "Expected opening `(` for struct `Display`"},
        {"Settings(display: \"x\")", "Expected opening `(` for struct `Display`"},
        {"Settings(display: Graphics())", "Expected struct `Display` but found `Graphics`"},
        {"Sound()", "Expected struct `Settings` but found `Sound`"},
        {"Settings(display: Display(vsync: false, vsync: true))",
         "Unexpected duplicate field named `vsync` in `Display`"},
        {"Settings(language: None, language: None)",
         "Unexpected duplicate field named `language` in `Settings`"},
        {"Settings(display: Display(vsync: false, vsync: ]))",
         "Unexpected duplicate field named `vsync` in `Display`"},
        {"Settings(display: Display(mode: Window))",
         "Unexpected variant named `Window` in enum `WindowMode`, expected one of `Windowed`, "
         "`Borderless`, or `Fullscreen` instead"},
        {"Settings(display: Display(mode: windowed))",
         "Unexpected variant named `windowed` in enum `WindowMode`, expected one of `Windowed`, "
         "`Borderless`, or `Fullscreen` instead"},
        {"Settings(graphics: Graphics(look: New))",
         "Unexpected variant named `New` in enum `Look`, expected either `Remastered` or "
         "`Original` instead"},
        {"Settings(display: Display(mode: \"Windowed\"))", "Expected identifier"},
        {"Settings(display: Display(mode: Windowed()))", "Expected comma"},
        {"Settings(display: Display(width: 1280 height: 1))", "Expected comma"},
        {"Settings(display: Display(width: 1280.0))", "Expected comma"},
        {"Settings(display: Display(width 1))", "Expected colon"},
        {"Settings(\"display\": 1)", "Expected identifier"},
        {"Settings(display: Display(width: -5))", "Integer is out of bounds"},
        {"Settings(display: Display(width: 4294967296))", "Integer is out of bounds"},
        {"Settings(display: Display(width: x))", "Expected integer"},
        {"Settings(display: Display(width: _1))", "Unexpected leading underscore in a number"},
        {"Settings(display: Display(vsync: 1))", "Expected boolean"},
        {"Settings(display: Display(vsync: True))", "Expected boolean"},
        {"Settings(display: Display(vsync: truex))", "Expected boolean"},
        {"Settings(sound: Sound(master: loud))", "Expected float"},
        {"Settings(language: \"English\")", "Expected option"},
        {"Settings(language: Some(English))", "Expected string"},
        {"Settings(language: Some(\"English\" \"US\"))", "Expected closing `)`"},
        {"Settings(language: Some(\"a\\q\"))", "Unknown escape character"},
        {"Settings(language: Some(\"abc))", "Expected end of string"},
        {"Settings() Settings()", "Non-whitespace trailing characters"},
        {"Settings() /* open", "Unclosed block comment"},
        {"Settings(/* a /* b */ c", "Unclosed block comment"},
        {"Settings(colour: [1, 2)", "Expected comma"},
        {"Settings(colour: (a: 1, 2))", "Expected identifier"},
        {"Settings(colour: {1 2})", "Expected colon"},
        {"Settings(colour: Some 5)", "Expected option"},
        {"Settings(colour: @)", "Unexpected char '@'"},
        {"Settings(colour: 'ab')", "Expected char"},
        {"Settings(colour: 12ab)", "Invalid digit 'a' for base 10 integers"},
        {"Settings(", "Unexpected end of RON"},
        {"Settings(display: Display(mode: ", "Unexpected end of RON"},
        {"Settings(display", "Expected colon"},
        {"Settings(display: Display(width: 1280", "Expected comma"},
        {"Settings(display: ", "Expected opening `(` for struct `Display`"},
        {"Settings(colour: ", "Unexpected end of RON"},
        {"Settings(language: Some(\"\xff\"))", "stream did not contain valid UTF-8"},
        {"#![enable(loud)] Settings()", "No RON extension named `loud`"},
        {"#![enable(implicit_some] Settings()", "Expected closing `)]` after the enable attribute"},
        {"#[enable(implicit_some)] Settings()", "Expected an `#![enable(...)]` attribute"},
        {"#![enable(explicit_struct_names)] Settings(display: (width: 1))",
         "Expected the explicit struct name `Display`, but none was found"},
        {"Settings(x: " + std::string(200, '[') + std::string(200, ']') + ")",
         "Exceeded recursion limit"},
    };
    for (const Case& c : cases) EXPECT_EQ(error_of(c.text), c.message) << c.text;
}

// Inputs that must be accepted although they depart from the plain form: missing record names,
// trailing commas, nested comments, raw identifiers, number suffixes and unknown fields. Only
// width and master are compared, and a case that sets neither expects the defaults.
TEST(Reader, LenientForms) {
    struct Case {
        std::string text;
        std::uint32_t width;
        float master;
    };
    // Field names are case-sensitive: "Display:" counts as unknown and is skipped, so width stays
    // 1280. Underscores between digits are dropped and a suffix is allowed, so 1_2_0u32 reads as
    // 120, and +0b101 reads as 5.
    const Case cases[] = {
        {"Settings()", 1280, 1.0f},
        {"()", 1280, 1.0f},
        {"Settings(display: Display())", 1280, 1.0f},
        {"Settings(display: (width: 800,),)", 800, 1.0f},
        {"Settings(Display: Display(width: 800))", 1280, 1.0f},
        {"(width: 800, height: 600)", 1280, 1.0f},
        {"Settings(sound: Sound(master: 0.5), display: Display(width: 0x500))", 1280, 0.5f},
        {"Settings(display: Display(width: 1_280))", 1280, 1.0f},
        {"Settings(display: Display(width: 1_2_0u32), sound: (master: 1))", 120, 1.0f},
        {"Settings(display: Display(width: 7u8), sound: (master: -1))", 7, -1.0f},
        {"Settings(display: r#Display(r#width: +0b101))", 5, 1.0f},
        {"Settings(sound: Sound(master: 5e-1f32))", 1280, 0.5f},
        {"Settings(sound: Sound(master: 1.5))", 1280, 1.5f},
        {"Settings(colour: [1, 2, (3, 4)], volume: Some({1: 2}))", 1280, 1.0f},
        {"Settings(x: [(), Foo, Foo(1, \"a\"), Bar(a: 'b', c: '\\n'), r##\"raw\"##, -inf, NaNf64,"
         " 1e5, .5, 99999999999999999999999, 0x1F_u8, {\"k\": [None, Some(Some(true))]}])",
         1280, 1.0f},
        {"Settings(x: " + std::string(63, '[') + std::string(63, ']') + ")", 1280, 1.0f},
        {"\x0b\x0c\u0085\u200e\u200f\u2028\u2029Settings() // end", 1280, 1.0f},
        {"/* a /* nested */ comment */ Settings(/**/display/**/:/**/Display(width: 9))", 9, 1.0f},
        {"#![enable(unwrap_newtypes, implicit_some,)]\n#![enable(unwrap_variant_newtypes)]\n"
         "Settings(display: Display(width: 2))",
         2, 1.0f},
    };
    for (const Case& c : cases) {
        auto s = parse_settings(c.text);
        // Has to be an ASSERT, as the lines below dereference the result.
        ASSERT_TRUE(s.has_value()) << c.text << " -> " << s.error().to_string();
        EXPECT_EQ(s->display.width, c.width) << c.text;
        EXPECT_EQ(s->master, c.master) << c.text;
    }
}

// Keeps None apart from Some(""): the first gives no value, the second an empty string. With
// implicit_some a bare string counts as present, while None and an explicit Some keep their
// meaning.
TEST(Reader, OptionalStrings) {
    struct Case {
        const char* text;
        std::optional<std::string> language;
    };
    // The string with all simple escapes is built with an explicit length of 7, because it ends in
    // a NUL that a plain literal would lose. In the next case \xc3 and \xa9 are two byte escapes
    // that together form one character.
    const Case cases[] = {
        {"Settings(language: None)", std::nullopt},
        {"Settings(language: Some( \"French\" , ))", "French"},
        {"Settings(language: Some(\"\"))", ""},
        {"Settings(language: Some(r#\"say \"hi\"\"#))", "say \"hi\""},
        {"Settings(language: Some(\"\\\"\\\\\\'\\n\\r\\t\\0\"))", std::string("\"\\'\n\r\t\0", 7)},
        {"Settings(language: Some(\"\\x41\\xc3\\xa9\\u{1F600}\\u{301}\"))",
         "A\xc3\xa9\xf0\x9f\x98\x80\xcc\x81"},
        {"#![enable(implicit_some)]\nSettings(language: \"English\")", "English"},
        {"#![enable(implicit_some)]\nSettings(language: Some(\"English\"))", "English"},
        {"#![enable(implicit_some)]\nSettings(language: None)", std::nullopt},
    };
    for (const Case& c : cases) {
        auto s = parse_settings(c.text);
        ASSERT_TRUE(s.has_value()) << c.text << " -> " << s.error().to_string();
        EXPECT_EQ(s->language, c.language) << c.text;
    }
}

// Columns start at 1 and count characters, not bytes. In the second case each accented letter
// takes two bytes but one column, which puts x at 2:24 rather than 2:26. The end of a range lies
// just past the text: the second "language" fills columns 26 to 33 and is reported as 1:26-1:34.
// Invalid UTF-8 is reported without a position.
TEST(Reader, PositionsCountCodePoints) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"", "1:1: Expected opening `(` for struct `Settings`"},
        {"Settings(\n  language: Some(\"\xc3\xa9\xc3\xa9\") x: 1)", "2:24: Expected comma"},
        {"Settings(language: None, language: None)",
         "1:26-1:34: Unexpected duplicate field named `language` in `Settings`"},
        {"Settings(\r\n  display: Display(width: 99999999999))",
         "2:27-2:38: Integer is out of bounds"},
        {"Settings(display: Sound())", "1:19-1:24: Expected struct `Display` but found `Sound`"},
        {"Settings(x: \"a\xe2\x82\xac\\q\")", "1:13-1:18: Unknown escape character"},
        {"Settings(language: Some(\"\xff\"))", "stream did not contain valid UTF-8"},
    };
    for (const Case& c : cases) {
        auto s = parse_settings(c.text);
        ASSERT_FALSE(s.has_value()) << c.text;
        EXPECT_EQ(s.error().to_string(), c.error) << c.text;
        // Formatting the error through fmt must give the same text as to_string.
        EXPECT_EQ(fmt::format("{}", s.error()), c.error);
    }
}

// Reads one integer as the whole document. finish runs after the read, so characters left behind
// the number are an error too. std::to_string promotes the 8-bit types to int, so they print as
// numbers and not as characters.
template <class T>
std::string int_result(std::string_view text) {
    Reader r(text);
    T v = r.read_int<T>();
    if (auto done = r.finish(); !done) return done.error().message;
    return std::to_string(v);
}

TEST(Reader, IntegersPerTargetType) {
    // The two limits are not symmetric: -128 fits in eight bits, while 128 and -129 are each one
    // step outside.
    EXPECT_EQ(int_result<std::int8_t>("-128"), "-128");
    EXPECT_EQ(int_result<std::int8_t>("128"), "Integer is out of bounds");
    EXPECT_EQ(int_result<std::int8_t>("-129"), "Integer is out of bounds");
    EXPECT_EQ(int_result<std::uint8_t>("0xFF"), "255");
    EXPECT_EQ(int_result<std::uint8_t>("0x100"), "Integer is out of bounds");
    EXPECT_EQ(int_result<std::uint8_t>("0o17"), "15");
    EXPECT_EQ(int_result<std::uint8_t>("0b1010"), "10");
    EXPECT_EQ(int_result<std::uint8_t>("0b102"), "Invalid digit '2' for base 2 integers");
    EXPECT_EQ(int_result<std::uint8_t>("0x"), "Expected integer");
    // An underscore may not come first, even after a base prefix, but the next case shows that a
    // trailing one is accepted.
    EXPECT_EQ(int_result<std::uint8_t>("0x_1"), "Unexpected leading underscore in a number");
    EXPECT_EQ(int_result<std::uint8_t>("1_"), "1");
    // A minus sign alone does not rule out an unsigned target; only the resulting value counts.
    EXPECT_EQ(int_result<std::uint32_t>("-0"), "0");
    EXPECT_EQ(int_result<std::uint32_t>("+7"), "7");
    EXPECT_EQ(int_result<std::uint32_t>("4294967295"), "4294967295");
    // A suffix sets a range of its own besides that of the target. 300 fits the 32-bit target but
    // not u8, and -1 fits i8 but not the unsigned target.
    EXPECT_EQ(int_result<std::uint32_t>("300u8"), "Integer is out of bounds");
    EXPECT_EQ(int_result<std::uint32_t>("-1i8"), "Integer is out of bounds");
    EXPECT_EQ(int_result<std::uint8_t>("5i64"), "5");
    EXPECT_EQ(int_result<std::uint8_t>("256i64"), "Integer is out of bounds");
    // u9 is not a known suffix, so the number ends after 5 and the rest counts as trailing text.
    EXPECT_EQ(int_result<std::uint8_t>("5u9"), "Non-whitespace trailing characters");
    EXPECT_EQ(int_result<std::uint32_t>("1e5"), "Invalid digit 'e' for base 10 integers");
    EXPECT_EQ(int_result<std::uint64_t>("18446744073709551615"), "18446744073709551615");
    EXPECT_EQ(int_result<std::uint64_t>("18446744073709551616"), "Integer is out of bounds");
    EXPECT_EQ(int_result<std::int64_t>("-9223372036854775808"), "-9223372036854775808");
    EXPECT_EQ(int_result<std::int64_t>("9223372036854775808"), "Integer is out of bounds");
    // A very long run of digits must end in the ordinary range error, with no wrap-around to a
    // value that fits.
    EXPECT_EQ(int_result<std::int64_t>(std::string(100000, '9')), "Integer is out of bounds");
    EXPECT_EQ(int_result<std::int32_t>("0x7fff_ffff"), "2147483647");
}

TEST(Reader, FloatsPerTargetType) {
    // Both lambdas check finish themselves, so an expected value below also means that the whole
    // text was consumed.
    auto f32 = [](std::string_view text) {
        Reader r(text);
        float v = r.read_f32();
        EXPECT_TRUE(r.finish().has_value()) << text;
        return v;
    };
    auto f64 = [](std::string_view text) {
        Reader r(text);
        double v = r.read_f64();
        EXPECT_TRUE(r.finish().has_value()) << text;
        return v;
    };
    EXPECT_EQ(f32("1"), 1.0f);
    EXPECT_EQ(f32("16777217"), 16777216.0f);  // nearest 32-bit float, not via 64 bits
    EXPECT_EQ(f32("0.1"), 0.1f);
    EXPECT_EQ(f32("1."), 1.0f);
    EXPECT_EQ(f32(".5"), 0.5f);
    EXPECT_EQ(f32("+2.5E+1"), 25.0f);
    EXPECT_EQ(f32("1_000.5"), 1000.5f);
    EXPECT_EQ(f32("1.5f64"), 1.5f);
    // This literal lies slightly above the largest float but rounds down to it. The next one is
    // past the halfway point to the following step and becomes infinity, which is a result and not
    // an error.
    EXPECT_EQ(f32("3.4028235e38"), std::numeric_limits<float>::max());
    EXPECT_EQ(f32("3.4028236e38"), std::numeric_limits<float>::infinity());
    // Less than half of the smallest subnormal float, about 1.4e-45, so it rounds to zero.
    EXPECT_EQ(f32("1e-46"), 0.0f);
    EXPECT_EQ(f32("1e39"), std::numeric_limits<float>::infinity());
    EXPECT_EQ(f32("-inf"), -std::numeric_limits<float>::infinity());
    EXPECT_EQ(f32("+inff32"), std::numeric_limits<float>::infinity());
    // NaN is unequal to itself, so these cases use isnan, and signbit to tell the signs apart.
    EXPECT_TRUE(std::isnan(f32("NaN")));
    EXPECT_TRUE(std::isnan(f32("+NaN")) && !std::signbit(f32("+NaN")));
    EXPECT_TRUE(std::signbit(f32("-NaN")));
    EXPECT_EQ(f64("1e400"), std::numeric_limits<double>::infinity());
    EXPECT_EQ(f64("-1e400"), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(f64("1e-400"), 0.0);
    // The suffix makes the text round to 32 bits first and widen afterwards, which differs from
    // the double 0.1.
    EXPECT_EQ(f64("0.1f32"), static_cast<double>(0.1f));
    EXPECT_EQ(f64(std::string(1 << 20, '1')), std::numeric_limits<double>::infinity());
    // The digits alone mean 1e-401, too small for a double, and 1e400 is too large. Only both
    // together give 0.1, so neither part may be cut off early.
    EXPECT_EQ(f64("0." + std::string(400, '0') + "1e400"), 0.1);

    struct Bad {
        const char* text;
        const char* message;
    };
    // "info" starts like inf but must not be taken as infinity with text left over.
    const Bad bad[] = {
        {"", "Expected float"},          {"e5", "Expected float"},
        {"1e", "Expected float"},        {"--1", "Expected float"},
        {"info", "Expected float"},      {"_1", "Unexpected leading underscore in a number"},
        {"1._5", "Unexpected underscore in float"},
    };
    for (const Bad& b : bad) {
        Reader r(b.text);
        // The returned number is ignored, as only the error kept for finish matters here.
        r.read_f64();
        auto done = r.finish();
        ASSERT_FALSE(done.has_value()) << b.text;
        EXPECT_EQ(done.error().message, b.message) << b.text;
    }
}

TEST(Reader, StringForms) {
    struct Case {
        const char* text;
        const char* result;  // the text read, or the error message
    };
    const Case cases[] = {
        {R"("plain")", "plain"},
        {R"(r"no \escapes")", "no \\escapes"},
        {R"(r##"a "# b"##)", "a \"# b"},
        {"\"line\nbreak\"", "line\nbreak"},
        {R"("\u{48}\u{49}")", "HI"},
        {R"("\u{d800}")", "Not a valid Unicode-escaped character"},
        {R"("\u{110000}")", "Not a valid Unicode-escaped character"},
        {R"("\u{}")", "Expected 1-6 digits, got 0 digits in Unicode escape"},
        {R"("\u{1234567}")", "No } at the end of Unicode escape"},
        {R"("\u48")", "Missing { in Unicode escape"},
        {R"("\xg0")", "Non-hex digit found"},
        {R"("\xc3")", "Not a valid byte-escaped Unicode character"},
        {R"("\x80\x80")", "Not a valid byte-escaped Unicode character"},
        {R"("abc\")", "Expected end of string"},
        {R"(r#"abc")", "Expected end of string"},
        {R"(r#x)", "Expected string"},
        {R"(5)", "Expected string"},
        {R"('a')", "Expected string"},
    };
    for (const Case& c : cases) {
        Reader r(c.text);
        std::string s = r.read_string();
        auto done = r.finish();
        // On failure the string read so far is ignored and the message is compared instead.
        EXPECT_EQ(done ? s : done.error().message, c.result) << c.text;
    }
}

// Too few elements are reported with the number found, while a third element is reported as a
// missing closing bracket, since the reader stops after two.
TEST(Reader, FixedLengthTuples) {
    struct Case {
        const char* text;
        const char* result;
    };
    const Case cases[] = {
        {R"(("a", "b"))", "a|b"},
        {R"(( "a" , "b" , ))", "a|b"},
        {R"(("a"))", "Expected a tuple of size 2 but found one element instead"},
        {R"(())", "Expected a tuple of size 2 but found zero elements instead"},
        {R"(("a", "b", "c"))", "Expected closing `)`"},
        {R"(("a" "b"))", "Expected comma"},
        {R"(["a", "b"])", "Expected opening `(`"},
    };
    for (const Case& c : cases) {
        Reader r(c.text);
        std::string joined;
        // The callback gets the element's index and must read exactly one value. The bar goes
        // before every element but the first, which also shows that the order is kept.
        r.read_tuple(2, [&](std::size_t i) { joined += (i ? "|" : "") + r.read_string(); });
        auto done = r.finish();
        EXPECT_EQ(done ? joined : done.error().message, c.result) << c.text;
    }
}

// Drives the Reader directly, without StructReader. Each begin call is followed by a loop that
// reads one value per step until the next call says the container is done.
TEST(Reader, ListsMapsAndRawFieldNames) {
    Reader r(R"((r#a.b: [1, 2, 3,], map: {"x": 1, "y": 2}, empty: []))");
    std::vector<std::int64_t> list, values;
    std::vector<std::string> keys;
    std::size_t empty = 0;
    ASSERT_TRUE(r.begin_struct("T"));
    while (auto f = r.next_field()) {
        // The name arrives without its r# prefix.
        if (*f == "a.b") {
            r.begin_list();
            while (r.next_element()) list.push_back(r.read_int<std::int64_t>());
        } else if (*f == "map") {
            r.begin_map();
            while (r.next_entry()) {
                // Key and value are read one after the other; the reader deals with the colon
                // between them.
                keys.push_back(r.read_string());
                values.push_back(r.read_int<std::int64_t>());
            }
        } else {
            r.begin_list();
            while (r.next_element()) ++empty;
        }
    }
    ASSERT_TRUE(r.finish().has_value()) << r.error()->to_string();
    EXPECT_EQ(list, (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(keys, (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(values, (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(empty, 0u);

    // Field a is absent. Whether that is an error is up to the caller, so require is called with
    // the position of a in FIELDS, and only after the loop, when the fields present are known.
    Reader missing("(b: 1)");
    static constexpr std::string_view FIELDS[] = {"a", "b"};
    StructReader s(missing, "Pack", FIELDS);
    while (auto f = s.next()) missing.read_int<int>();
    s.require(0);
    auto done = missing.finish();
    ASSERT_FALSE(done.has_value());
    EXPECT_EQ(done.error().message, "Unexpected missing field named `a` in `Pack`");
}

TEST(Reader, NestingLimitCountsEveryLevel) {
    // A record (1), its field value (2), then two levels per list.
    auto nested = [](std::size_t lists) {
        return "(x: " + std::string(lists, '[') + std::string(lists, ']') + ")";
    };
    // x is not in the list of known names, so next skips the nested value itself. That makes this
    // a check of the limit on skipped values as well.
    auto read = [](const std::string& text) {
        Reader r(text);
        static constexpr std::string_view NONE[] = {"y"};
        StructReader s(r, "T", NONE);
        while (s.next()) r.skip_value();
        return r.finish();
    };
    // By that count 63 lists reach 1 + 1 + 126 = 128 levels and pass, while 64 reach 130 and are
    // refused.
    EXPECT_TRUE(read(nested(63)).has_value());
    EXPECT_EQ(read(nested(64)).error().message, "Exceeded recursion limit");
    // The content of an optional is one more level.
    EXPECT_FALSE(read("(x: " + std::string(63, '[') + "Some(1)" + std::string(63, ']') + ")"));
    // 62 lists take 126 levels and the content of Some makes 127. With 63 lists, as above, it
    // would be level 129.
    EXPECT_TRUE(read("(x: " + std::string(62, '[') + "Some(1)" + std::string(62, ']') + ")"));
    // None of the brackets is closed, yet the nesting error is the one reported, because the limit
    // applies on the way in.
    EXPECT_EQ(read("(x: " + std::string(100000, '(')).error().message, "Exceeded recursion limit");
}

}  // namespace
