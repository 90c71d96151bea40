/*
 * Checks read_heightmap_csv, which turns text into a map of 3 rows of 200 numbers. The items
 * helper makes numbered text, read hands it over as bytes, and the tests compare values at known
 * places or the exact error. The errors also pin the order of the checks: valid UTF-8 first, then
 * the count of 600, then each word as a number.
 */
#include "kro_formats/heightmap.hpp"

#include <cmath>

#include <gtest/gtest.h>

namespace {

using namespace kro_formats;

// Passes the length along with the pointer, so the text needs no terminating NUL and may hold
// bytes that are not valid UTF-8.
std::expected<HeightMap, std::string> read(std::string_view s) {
    return read_heightmap_csv(Bytes(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
}

// n items joined by `sep`; item i is i / 4 unless `replace` gives it.
std::string items(std::size_t n, std::string_view sep, std::size_t replace_at = SIZE_MAX, std::string_view with = "") {
    std::string out;
    // Quarters are exact in binary, so the values can be compared without a tolerance.
    for (std::size_t i = 0; i < n; ++i) {
        if (i) out += sep;
        out += i == replace_at ? std::string(with) : fmt::format("{}", i / 4.0);
    }
    return out;
}

TEST(HeightMap, SeparatorsGiveTheSameMap) {
    const auto one_line = read(items(600, ","));
    ASSERT_TRUE(one_line) << one_line.error();
    EXPECT_EQ(one_line->rows[0][0], 0.0);
    // Item 200 opens the second row: 200 / 4 = 50. Item 599 closes the third.
    EXPECT_EQ(one_line->rows[1][0], 50.0);
    EXPECT_EQ(one_line->rows[2][199], 599 / 4.0);
    // A run of separators counts as one, also before the first number and after the last.
    for (std::string_view sep : {"\r\n", " , ", ",,\n", "  "}) {
        const auto m = read(std::string(sep) + items(600, sep) + std::string(sep));
        ASSERT_TRUE(m) << m.error();
        EXPECT_EQ(*m, *one_line);
    }
}

TEST(HeightMap, NumberWords) {
    // After 597 items the three words land at columns 197 to 199 of the last row. Case does not
    // matter, and NaN needs isnan because it never equals itself.
    const auto m = read(items(597, ",") + ",-INF,Infinity,nAn");
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(m->rows[2][197], -INFINITY);
    EXPECT_EQ(m->rows[2][198], INFINITY);
    EXPECT_TRUE(std::isnan(m->rows[2][199]));
    EXPECT_EQ(read(items(599, ",") + ",+1.5e2")->rows[2][199], 150.0);
}

TEST(HeightMap, Errors) {
    struct Case {
        std::string text;
        std::string error;
    };
    // A tab does not separate, so "1\t2" is one bad word. C3 opens a two-byte sequence and is
    // incomplete at the end of the text, whereas FF can never occur in UTF-8.
    const Case cases[] = {
        {"", "0 numbers, expected 600"},
        {items(599, ","), "599 numbers, expected 600"},
        {items(601, ","), "601 numbers, expected 600"},
        {items(599, ",", 3, "abc"), "599 numbers, expected 600"},  // counted before parsing
        {"1,,2", "2 numbers, expected 600"},
        {items(600, ",", 6, "abc"), "not a number: abc"},
        {items(599, ",") + ",1\t2", "not a number: 1\t2"},
        {items(600, ",", 0, "0x1"), "not a number: 0x1"},
        {items(600, ",", 0, "1;"), "not a number: 1;"},
        {items(599, ",") + ",\xFF", "not text: invalid utf-8 sequence of 1 bytes from index " +
                                        std::to_string(items(599, ",").size() + 1)},
        {"1,\xC3", "not text: incomplete utf-8 byte sequence from index 2"},
    };
    for (const auto& c : cases) {
        const auto r = read(c.text);
        ASSERT_FALSE(r) << c.error;
        EXPECT_EQ(r.error(), c.error);
    }
}

}  // namespace
