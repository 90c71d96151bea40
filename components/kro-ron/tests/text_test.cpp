/*
 * Pins the text layer of kro_ron in two ways: fixed tables give the exact spelling of quoted
 * strings, floats, identifiers and messages, and two sweeps send written text through a Reader and
 * demand the same value back. The sweeps follow one order: write, read one value, call finish(),
 * then compare. The read calls return plain values, so a failed read shows up in finish() and has
 * to be ruled out before the comparison means anything.
 */
#include "kro_ron/text.hpp"

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "kro_ron/reader.hpp"

namespace {

// Picks the sequence length from the code point's range and fills the bytes from the high bits
// down. It does not reject surrogates, so a caller sweeping over code points has to skip them.
std::string utf8(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        // For 0xe9, c >> 6 is 3 and the low six bits are 0x29, which gives the bytes c3 a9.
        out += static_cast<char>(0xc0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        // For 0x20ac the three pieces are 2, 0x02 and 0x2c, which gives e2 82 ac.
        out += static_cast<char>(0xe0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    } else {
        // For 0x1f600 the four pieces are 0, 0x1f, 0x18 and 0, which gives f0 9f 98 80.
        out += static_cast<char>(0xf0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    }
    return out;
}

TEST(Quoted, EscapesByCharacterClass) {
    struct Case {
        char32_t c;
        const char* written;  // nullptr: the character itself
    };
    const Case cases[] = {
        {U'\0', "\\0"},      {U'\t', "\\t"},        {U'\r', "\\r"},          {U'\n', "\\n"},
        {U'\\', "\\\\"},     {U'"', "\\\""},        {U'\'', "\\'"},          {U' ', nullptr},
        {U'~', nullptr},     {0x07, "\\u{7}"},      {0x1b, "\\u{1b}"},       {0x7f, "\\u{7f}"},
        {0x85, "\\u{85}"},   {0x9f, "\\u{9f}"},     {0xa0, "\\u{a0}"},       {0xad, "\\u{ad}"},
        {0x301, "\\u{301}"}, {0x378, "\\u{378}"},   {0x1680, "\\u{1680}"},   {0x200b, "\\u{200b}"},
        {0x2028, "\\u{2028}"}, {0x2029, "\\u{2029}"}, {0x202f, "\\u{202f}"}, {0x3000, "\\u{3000}"},
        {0x3164, "\\u{3164}"}, {0xe000, "\\u{e000}"}, {0xf8ff, "\\u{f8ff}"}, {0xfe0f, "\\u{fe0f}"},
        {0xfeff, "\\u{feff}"}, {0xfffe, "\\u{fffe}"}, {0xf0000, "\\u{f0000}"},
        {0x10fffd, "\\u{10fffd}"}, {0xe0001, "\\u{e0001}"},
        {0xe9, nullptr},     {0xdf, nullptr},       {0x416, nullptr},        {0x1f600, nullptr},
        {0xff9e, nullptr},   {0xff9f, nullptr},     {0x4e2d, nullptr},       {0xfffd, nullptr},
    };
    for (const Case& c : cases) {
        // utf8 returns a std::string, so the U+0000 case is a string of length one and not an
        // empty one.
        std::string expected = "\"" + (c.written ? std::string(c.written) : utf8(c.c)) + "\"";
        EXPECT_EQ(kro_ron::quoted(utf8(c.c)), expected) << std::hex << static_cast<unsigned>(c.c);
    }
    EXPECT_EQ(kro_ron::quoted(""), "\"\"");
    // The NUL is appended as a std::string because inside the literal it would end the text early.
    // The apostrophe is escaped too, although the string is delimited by double quotes.
    EXPECT_EQ(kro_ron::quoted("a\"b\\c'd\te\nf\rg" + std::string(1, '\0')),
              R"("a\"b\\c\'d\te\nf\rg\0")");
}

TEST(Quoted, EveryCharacterReadsBack) {
    // Every code point below 0x3000 is tried, then every seventh one, which keeps the sweep short
    // while still crossing all the higher planes.
    for (char32_t c = 0; c < 0x110000; c += (c < 0x3000 ? 1 : 7)) {
        // Surrogates have no valid UTF-8 form, so they cannot stand in a text that must read back.
        if (c >= 0xd800 && c <= 0xdfff) continue;
        // The letters on both sides show that an escape ends where it should and swallows no
        // neighbour.
        std::string text = "a" + utf8(c) + "z";
        std::string written = kro_ron::quoted(text);
        kro_ron::Reader r(written);
        std::string back = r.read_string();
        ASSERT_TRUE(r.finish().has_value()) << std::hex << static_cast<unsigned>(c);
        ASSERT_EQ(back, text) << std::hex << static_cast<unsigned>(c);
    }
}

TEST(FloatForm, ShortestPositional) {
    struct Case32 {
        float v;
        const char* text;
    };
    // The digits are the fewest that still identify the float, written without an exponent and
    // with at least one digit after the point. The largest float is thus 34028235 padded with
    // zeros to 39 digits, and 1e-45f, the smallest subnormal, has 44 zeros after the point before
    // its 1. Zero and NaN keep their sign.
    const Case32 f32[] = {
        {0.0f, "0.0"},   {-0.0f, "-0.0"}, {0.5f, "0.5"},  {0.75f, "0.75"},   {0.6f, "0.6"},
        {1.0f, "1.0"},   {2.0f, "2.0"},   {-1.5f, "-1.5"}, {1e-7f, "0.0000001"},
        {16777216.0f, "16777216.0"},      {1e-45f, "0.000000000000000000000000000000000000000000001"},
        {std::numeric_limits<float>::max(), "340282350000000000000000000000000000000.0"},
        {std::numeric_limits<float>::infinity(), "inf"},
        {-std::numeric_limits<float>::infinity(), "-inf"},
        {std::numeric_limits<float>::quiet_NaN(), "NaN"},
        {-std::numeric_limits<float>::quiet_NaN(), "-NaN"},
    };
    for (const Case32& c : f32) EXPECT_EQ(kro_ron::format_f32(c.v), c.text);

    EXPECT_EQ(kro_ron::format_f64(15.0), "15.0");
    EXPECT_EQ(kro_ron::format_f64(0.0), "0.0");
    EXPECT_EQ(kro_ron::format_f64(-0.0), "-0.0");
    EXPECT_EQ(kro_ron::format_f64(0.5), "0.5");
    // The sum is not the double nearest to 0.3, so all 17 digits are needed to tell the two apart.
    EXPECT_EQ(kro_ron::format_f64(0.1 + 0.2), "0.30000000000000004");
    EXPECT_EQ(kro_ron::format_f64(1e21), "1" + std::string(21, '0') + ".0");
    EXPECT_EQ(kro_ron::format_f64(123.456), "123.456");
    // The smallest subnormal double: 323 zeros after the point, then a single 5.
    EXPECT_EQ(kro_ron::format_f64(5e-324), "0." + std::string(323, '0') + "5");
    // Once widened, the float's rounding error counts as real digits. A float member therefore has
    // to go through format_f32 to come out as 0.6.
    EXPECT_EQ(kro_ron::format_f64(static_cast<double>(0.6f)), "0.6000000238418579");
}

TEST(FloatForm, RoundTripsThroughTheReader) {
    // The fixed seed makes a failure repeatable from run to run.
    std::mt19937_64 rng(7);
    for (int i = 0; i < 20000; ++i) {
        std::uint64_t bits = rng();
        // Random bit patterns, unlike random values, spread over all exponents and both signs. The
        // float is taken from the low 32 bits of the same draw.
        double d = std::bit_cast<double>(bits);
        float f = std::bit_cast<float>(static_cast<std::uint32_t>(bits));
        // The text of a NaN holds only its sign, not its payload, so the bit comparison below
        // could not hold. A NaN in either width skips the whole draw.
        if (std::isnan(d) || std::isnan(f)) continue;
        std::string dtext = kro_ron::format_f64(d);
        kro_ron::Reader rd(dtext);
        double back = rd.read_f64();
        ASSERT_TRUE(rd.finish().has_value()) << kro_ron::format_f64(d);
        // Bits are compared because == would accept 0.0 for -0.0.
        ASSERT_EQ(std::bit_cast<std::uint64_t>(back), bits) << kro_ron::format_f64(d);
        std::string ftext = kro_ron::format_f32(f);
        kro_ron::Reader rf(ftext);
        float fback = rf.read_f32();
        ASSERT_TRUE(rf.finish().has_value()) << kro_ron::format_f32(f);
        ASSERT_EQ(std::bit_cast<std::uint32_t>(fback), std::bit_cast<std::uint32_t>(f))
            << kro_ron::format_f32(f);
    }
    // A NaN equals nothing, itself included, so the sign bit is what can be checked.
    kro_ron::Reader nan("-NaN");
    EXPECT_TRUE(std::signbit(nan.read_f32()));
}

TEST(Identifiers, FormsAndMessageText) {
    using kro_ron::IdentForm;
    EXPECT_EQ(kro_ron::ident_form("Pack"), IdentForm::Plain);
    EXPECT_EQ(kro_ron::ident_form("_x1"), IdentForm::Plain);
    EXPECT_EQ(kro_ron::ident_form("Жук"), IdentForm::Plain);
    // Some and inff64 consist of ordinary identifier characters but already mean something else in
    // RON, so they need the r# form. The next two need it for their characters: a hyphen, and a
    // digit at the start.
    EXPECT_EQ(kro_ron::ident_form("Some"), IdentForm::Raw);
    EXPECT_EQ(kro_ron::ident_form("inff64"), IdentForm::Raw);
    EXPECT_EQ(kro_ron::ident_form("a-b"), IdentForm::Raw);
    EXPECT_EQ(kro_ron::ident_form("1st"), IdentForm::Raw);
    EXPECT_EQ(kro_ron::ident_form(""), IdentForm::Invalid);
    EXPECT_EQ(kro_ron::ident_form("a/b"), IdentForm::Invalid);

    EXPECT_EQ(kro_ron::ident_text("vsync"), "`vsync`");
    // Message text adds r# for a name whose characters demand it, but true appears bare even
    // though the Writer puts r#true into a file.
    EXPECT_EQ(kro_ron::ident_text("a.b"), "`r#a.b`");
    EXPECT_EQ(kro_ron::ident_text("true"), "`true`");
    EXPECT_EQ(kro_ron::ident_text("a b"), "\"a b\"_[invalid identifier]");

    const std::string_view three[] = {"Windowed", "Borderless", "Fullscreen"};
    // The wording depends on the count: three names get commas and "or", two get "either", one
    // stands alone. The noun passed second appears only when the list is empty.
    EXPECT_EQ(kro_ron::one_of(three, "variants"),
              "expected one of `Windowed`, `Borderless`, or `Fullscreen` instead");
    EXPECT_EQ(kro_ron::one_of(std::span(three).first(2), "variants"),
              "expected either `Windowed` or `Borderless` instead");
    EXPECT_EQ(kro_ron::one_of(std::span(three).first(1), "variants"), "expected `Windowed` instead");
    EXPECT_EQ(kro_ron::one_of({}, "fields"), "there are no fields");
}

}  // namespace

TEST(Utf8Check, RefusesMalformedSequences) {
    EXPECT_TRUE(kro_ron::is_utf8(""));
    EXPECT_TRUE(kro_ron::is_utf8("plain ascii, long enough for a word"));
    // One valid sequence each of two, three and four bytes.
    EXPECT_TRUE(kro_ron::is_utf8("\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"));
    EXPECT_FALSE(kro_ron::is_utf8("\xff"));
    // These two bytes would decode to 0x2f, which fits in one byte.
    EXPECT_FALSE(kro_ron::is_utf8("\xc0\xaf"));          // overlong
    // Decodes to 0xd800, the first surrogate.
    EXPECT_FALSE(kro_ron::is_utf8("\xed\xa0\x80"));      // surrogate
    // Decodes to 0x110000, one past the last code point.
    EXPECT_FALSE(kro_ron::is_utf8("\xf4\x90\x80\x80"));  // past U+10FFFF
    // The lead byte e2 announces three bytes, but the text ends after two.
    EXPECT_FALSE(kro_ron::is_utf8("abc\xe2\x82"));       // cut short
}
