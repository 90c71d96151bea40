/*
 * Checks how text becomes a list of lines, each with a name and an optional value. Table cases
 * pass text straight to parse_cli, while line ends and Latin-1 bytes go through from_bytes to
 * parse_cli_bytes. Whole lists are compared, so the order and number of the lines count too.
 */
#include "kro_formats/cli.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using kro_formats::text_defs::CliLine;
using kro_formats::text_defs::parse_cli;
using kro_formats::text_defs::parse_cli_bytes;

std::vector<CliLine> from_bytes(std::string_view s) {
    return parse_cli_bytes(kro_formats::Bytes(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
}

TEST(CliLines, NameAndValueSplitAtFirstSpace) {
    struct Case {
        const char* text;
        std::vector<CliLine> lines;
    };
    const Case cases[] = {
        {"Passing.Speed   1.5 2.0", {{"Passing.Speed", "1.5 2.0"}}},
        {"Rammet.drag", {{"Rammet.drag", std::nullopt}}},
        {"  Rammet.drag \t ", {{"Rammet.drag", std::nullopt}}},
        {"# only a comment\n\n   \nA.B 1 // tail\nC.D\t\"x y\"", {{"A.B", "1"}, {"C.D", "\"x y\""}}},
        {"Kernel.Stadium \"a#b\"", {{"Kernel.Stadium", "\"a"}}},  // comments cut quoted text too
        {"A.B 1/2", {{"A.B", "1/2"}}},                             // one slash is no comment
        {"//x\nA.B", {{"A.B", std::nullopt}}},
        {"A.B\xc2\xa0" "5", {{"A.B", "5"}}},  // U+00A0 is white space
        {"", {}},
    };
    // The input text is printed on failure, as the cases have no names.
    for (const Case& c : cases) EXPECT_EQ(parse_cli(c.text), c.lines) << c.text;
}

TEST(CliLines, LineEndsAndLatin1Bytes) {
    const std::vector<CliLine> want = {{"A.B", "1"}, {"C.D", "2"}};
    EXPECT_EQ(from_bytes("A.B 1\r\nC.D 2\r\n"), want);
    EXPECT_EQ(from_bytes("A.B 1\rC.D 2\r"), want);
    EXPECT_EQ(from_bytes("A.B 1\nC.D 2"), want);
    // The empty line between the two carriage returns gives no entry.
    EXPECT_EQ(from_bytes("A.B 1\r\rC.D 2"), want);
    // A Latin-1 byte becomes its character; 0xA0 separates name and value.
    EXPECT_EQ(from_bytes("Caf\xe9 \xe9t\xe9"), (std::vector<CliLine>{{"Caf\xc3\xa9", "\xc3\xa9t\xc3\xa9"}}));
    // The literal is in two pieces because a hex escape takes as many digits as follow: "\xa07"
    // would be one character.
    EXPECT_EQ(from_bytes("A.B\xa0" "7"), (std::vector<CliLine>{{"A.B", "7"}}));
}

}  // namespace
