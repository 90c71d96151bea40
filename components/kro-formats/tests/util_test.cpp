/*
 * Checks bounds-checked reads, zero-ended strings, line splitting, trimming and UTF-8 repair. A
 * read returns either a value or a FormatError, and the tests compare that error or its rendered
 * text, so both offsets and wording are fixed here. The text tests are tables: a row holds an
 * input with its expected outputs, and a loop runs the helpers over it.
 */
#include "kro_formats/util.hpp"

#include <gtest/gtest.h>

#include "kro_formats/text_helpers.hpp"
#include "kro_testkit/byte_writer.hpp"

using namespace kro_formats;

namespace {
// Takes a string_view so that a caller can pass an explicit length; a plain literal would be cut
// at its first zero byte.
std::vector<std::uint8_t> b(std::string_view s) { return {s.begin(), s.end()}; }
}

TEST(FormatError, RendersBothForms) {
    EXPECT_EQ(FormatError::out_of_data(12, 4).to_string(), "read of 4 bytes at 0xc");
    EXPECT_EQ(FormatError::out_of_data(0, 1).to_string(), "read of 1 bytes at 0x0");
    EXPECT_EQ(FormatError::message("not an FKNL archive").to_string(), "not an FKNL archive");
    EXPECT_EQ(fmt::format("{}", FormatError::out_of_data(16, 2)), "read of 2 bytes at 0x10");
}

// A failed read reports its full width, not the bytes that were missing. For the huge offset,
// adding offset and width would wrap: 2^64 - 2 + 4 is 2, which looks as if it lay inside the 14
// bytes.
TEST(Reads, FixedWidthReadPastEndNamesOffsetAndWidth) {
    std::vector<std::uint8_t> file(14, 0);
    EXPECT_EQ(read_u32(file, 12).error(), FormatError::out_of_data(12, 4));
    EXPECT_EQ(read_u16(file, 12).value(), 0);
    // A huge offset must not wrap.
    EXPECT_EQ(read_u32(file, ~0ull - 1).error(), FormatError::out_of_data(~0ull - 1, 4));
    kro_testkit::ByteWriter w;
    w.u32(0x11223344).u32_be(0x11223344);
    EXPECT_EQ(read_u32(w.bytes, 0).value(), 0x11223344u);
    EXPECT_EQ(read_u32_be(w.bytes, 4).value(), 0x11223344u);
    EXPECT_EQ(read_u32(w.bytes, 4).value(), 0x44332211u);
}

TEST(Cstr, TerminationRules) {
    auto f = b(std::string_view("ab\0\xE9", 4));
    EXPECT_EQ(read_cstr(f, 0).value(), "ab");
    EXPECT_EQ(read_cstr(f, 2).value(), "");
    EXPECT_EQ(read_cstr(f, 3).error().to_string(), "unterminated string at 0x3");
    // Offset 4 equals the size and still counts as a string without an end; offset 5 is past the
    // size and is a failed read instead.
    EXPECT_EQ(read_cstr(f, 4).error().to_string(), "unterminated string at 0x4");
    EXPECT_EQ(read_cstr(f, 5).error(), FormatError::out_of_data(5, 1));
    EXPECT_EQ(read_cstr({}, 0).error().to_string(), "unterminated string at 0x0");
    auto g = b(std::string_view("\xE9\0", 2));
    EXPECT_EQ(read_cstr(g, 0).value(), "\xC3\xA9");
}

TEST(Cstr, CursorFormsMoveOnlyOnSuccess) {
    // The bytes are E9 78 00, then 01 68 69 00, then 00. An optional string starts with a marker,
    // 1 for text and 0 for none, and the marker is consumed either way, which gives positions 3, 7
    // and 8.
    auto f = b(std::string_view("\xE9x\0\1hi\0\0", 8));
    Cursor c{f, 0};
    EXPECT_EQ(read_cstr_at(c).value(), "\xC3\xA9x");
    EXPECT_EQ(c.pos, 3u);
    EXPECT_EQ(read_opt_cstr_at(c).value(), std::optional<std::string>("hi"));
    EXPECT_EQ(c.pos, 7u);
    EXPECT_EQ(read_opt_cstr_at(c).value(), std::nullopt);
    EXPECT_EQ(c.pos, 8u);
    EXPECT_EQ(read_opt_cstr_at(c).error(), FormatError::out_of_data(8, 1));
    Cursor d{f, 3};
    d.pos = 8;
    EXPECT_FALSE(read_cstr_at(d).has_value());
    EXPECT_EQ(d.pos, 8u);
}

TEST(Words, ShortBlockNamesFirstMissingWord) {
    // 22 bytes hold five whole words and half of a sixth, so both reads fail at the word at 20,
    // whether they start at 0 or at 4.
    std::vector<std::uint8_t> f(4 * 5 + 2, 0);
    EXPECT_EQ(read_words8(f, 0).error(), FormatError::out_of_data(20, 4));
    EXPECT_EQ(read_words16(f, 4).error(), FormatError::out_of_data(20, 4));
}

TEST(HexList, Forms) {
    EXPECT_EQ(hex_list(b("\x10\xfb")), "[10, fb]");
    EXPECT_EQ(hex_list({}), "[]");
}

TEST(SplitLines, Table) {
    struct Case {
        std::string_view text;
        std::vector<std::string_view> lines;
    };
    // \r\n is one break but \n\r is two, and a break at the end adds no empty line. Some literals
    // are written in two pieces because a hex escape would swallow a following b or c as another
    // digit.
    const Case cases[] = {
        {"a\r\nb", {"a", "b"}},
        {"a\n\nb", {"a", "", "b"}},
        {"a\n", {"a"}},
        {"", {}},
        {"\n", {""}},
        {"a\n\rb", {"a", "", "b"}},
        {"a\x0b" "b\x0c" "c\x1c" "d", {"a", "b", "c", "d"}},
        {"a\xc2\x85" "b\xe2\x80\xa8" "c\xe2\x80\xa9", {"a", "b", "c"}},
        {"a\x1f" "b", {"a\x1f" "b"}},
    };
    for (const auto& c : cases) EXPECT_EQ(split_lines(c.text), c.lines) << c.text;
}

// Reader space, Unicode White_Space alone and ASCII white space.
TEST(TrimSpace, Table) {
    struct Case {
        std::string_view in, both, start, unicode, ascii;
    };
    // The first row tells the helpers apart: trim_space drops 0x1f and U+3000, trim_unicode_space
    // drops U+3000 alone, and ascii_trim drops neither. A lone byte 0x85 stays, although U+0085 in
    // its UTF-8 form C2 85 is Unicode white space.
    const Case cases[] = {
        {"\x1f" "a\xe3\x80\x80", "a", "a\xe3\x80\x80", "\x1f" "a", "\x1f" "a\xe3\x80\x80"},
        {"\xe2\x80\x8b" "a", "\xe2\x80\x8b" "a", "\xe2\x80\x8b" "a", "\xe2\x80\x8b" "a", "\xe2\x80\x8b" "a"},
        {" \t a b \xc2\xa0", "a b", "a b \xc2\xa0", "a b", "a b \xc2\xa0"},
        {"\v\f\r\na\x85", "a\x85", "a\x85", "a\x85", "a\x85"},
        {"\xc2\x85" "a\xe2\x80\xa8", "a", "a\xe2\x80\xa8", "a", "\xc2\x85" "a\xe2\x80\xa8"},
        {"   ", "", "", "", ""},
        {"", "", "", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trim_space(c.in), c.both);
        EXPECT_EQ(trim_space_start(c.in), c.start);
        EXPECT_EQ(trim_unicode_space(c.in), c.unicode);
        EXPECT_EQ(kro_formats::text::ascii_trim(c.in), c.ascii);
    }
}

// Unicode White_Space at either end, in UTF-8.
TEST(TrimSpace, UnicodeSpaceAtEitherEnd) {
    const struct {
        std::string_view text, both, start, end;
    } cases[] = {
        {" \t\r\n", "", "", ""},
        {"\xC2\xA0" "a b\xE3\x80\x80", "a b", "a b\xE3\x80\x80", "\xC2\xA0" "a b"},
        {"\xE2\x80\x8A\xC2\x85x\xE2\x80\xAF\xE1\x9A\x80", "x", "x\xE2\x80\xAF\xE1\x9A\x80", "\xE2\x80\x8A\xC2\x85x"},
        // U+200B is no white space; a lone lead or continuation byte neither.
        {"\xE2\x80\x8Bx\xC2", "\xE2\x80\x8Bx\xC2", "\xE2\x80\x8Bx\xC2", "\xE2\x80\x8Bx\xC2"},
        {"\x1Fx\x85", "\x1Fx\x85", "\x1Fx\x85", "\x1Fx\x85"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trim_unicode_space(c.text), c.both) << c.text;
        EXPECT_EQ(trim_unicode_space_start(c.text), c.start) << c.text;
        EXPECT_EQ(trim_unicode_space_end(c.text), c.end) << c.text;
    }
}

TEST(Utf8Lossy, EachMaximalInvalidSubsequenceBecomesOneReplacement) {
    // U+FFFD in UTF-8. E0 must be followed by A0 to BF, so in E0 80 AF the lead fails alone and
    // the next two bytes are stray, which makes three replacements.
    const std::string R = "\xef\xbf\xbd";
    struct Case {
        std::string_view in;
        std::string out;
    };
    const Case cases[] = {
        {"plain/a.fsh", "plain/a.fsh"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},
        {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
        {"a\xffz", "a" + R + "z"},
        // A truncated three-byte sequence is one fault, not two.
        {"a\xe2\x82z", "a" + R + "z"},
        {"a\xe2\x82", "a" + R},
        // Overlong forms, surrogates and values past U+10FFFF: the lead byte alone.
        {"\xc0\xaf", R + R},
        {"\xe0\x80\xaf", R + R + R},
        {"\xed\xa0\x80", R + R + R},
        {"\xf4\x90\x80\x80", R + R + R + R},
        {"\x80\x80", R + R},
    };
    for (const auto& c : cases) EXPECT_EQ(utf8_lossy(c.in), c.out) << c.in;
}
