/*
 * Checks the hex, percent and base64url encoders against fixed strings, empty input included. Some
 * calls return a new string and others append to one passed in; those start from a string with
 * text in it, to show that the text is kept.
 */
#include "kro_launcher/net/encode.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace kro_launcher {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

TEST(Encode, HexLowerWritesTwoDigitsPerByteAndAppends) {
    EXPECT_EQ(hex_lower(std::vector<std::uint8_t>{0, 15, 160, 255}), "000fa0ff");
    EXPECT_EQ(hex_lower(std::vector<std::uint8_t>{}), "");
    std::string out = "x";
    hex_lower(std::vector<std::uint8_t>{0x00, 0x0F, 0xAB}, out);
    EXPECT_EQ(out, "x000fab");
}

// Encoding goes byte by byte, so the two UTF-8 bytes of one accented letter become two escapes,
// %C3%A9.
TEST(Encode, PercentEncodeKeepsOnlyUnreservedBytes) {
    const struct {
        std::string_view in, out;
    } cases[] = {
        {"a b", "a%20b"},       {"Pack+1", "Pack%2B1"}, {"100%", "100%25"},
        {"A-z_0.9~", "A-z_0.9~"}, {"\xC3\xA9", "%C3%A9"}, {"/", "%2F"},
        {"*", "%2A"},           {"", ""},               {"a b/\xC3\xA9", "a%20b%2F%C3%A9"},
    };
    for (const auto& c : cases) EXPECT_EQ(percent_encode(c.in), c.out) << c.in;
    std::string out = "q=";
    percent_encode_bytes("A-Z_0.9~", out);
    EXPECT_EQ(out, "q=A-Z_0.9~");
}

TEST(Encode, Base64UrlMatchesTheStandardWithoutPadding) {
    // RFC 4648 test vectors, padding dropped.
    const struct {
        std::string_view in, out;
    } cases[] = {{"", ""},           {"f", "Zg"},         {"fo", "Zm8"},        {"foo", "Zm9v"},
                 {"foob", "Zm9vYg"}, {"fooba", "Zm9vYmE"}, {"foobar", "Zm9vYmFy"}};
    for (const auto& c : cases) EXPECT_EQ(base64url(bytes_of(c.in)), c.out) << c.in;
    // The bits fall into the values 62, 63, 62, 63, the two places where this alphabet differs
    // from standard base64.
    EXPECT_EQ(base64url(std::vector<std::uint8_t>{251, 255, 191}), "-_-_");
    const auto digest = base64url(std::vector<std::uint8_t>(32, 0xFF));
    // 32 bytes are 256 bits, which at six bits each need 43 characters; padding would make it 44.
    EXPECT_EQ(digest.size(), 43u);
    EXPECT_NE(digest.back(), '=');
}

}  // namespace
}  // namespace kro_launcher
