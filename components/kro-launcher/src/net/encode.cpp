/*
 * Turns bytes into three kinds of ASCII text: lowercase hex, percent-encoding with uppercase hex
 * digits, and base64url without padding. The hex and percent encoders append to a string the
 * caller passes, and a second form of each starts from an empty string and returns it. Nothing is
 * kept between calls, and empty input adds nothing.
 */
#include "kro_launcher/net/encode.hpp"

#include "kro_formats/text_helpers.hpp"

namespace kro_launcher {

void hex_lower(std::span<const std::uint8_t> bytes, std::string& out) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    out.reserve(out.size() + bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        out.push_back(DIGITS[b >> 4]);
        out.push_back(DIGITS[b & 0x0F]);
    }
}

std::string hex_lower(std::span<const std::uint8_t> bytes) {
    std::string out;
    hex_lower(bytes, out);
    return out;
}

void percent_encode_bytes(std::string_view text, std::string& out) {
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    for (char ch : text) {
        // Made unsigned before the shift: where char is signed, a byte such as 0xC3 would be
        // negative and index before the table. It comes out as %C3.
        const auto b = static_cast<std::uint8_t>(ch);
        const bool unreserved = kro_formats::text::ascii_name_char(ch) || ch == '.' || ch == '~';
        if (unreserved) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(DIGITS[b >> 4]);
            out.push_back(DIGITS[b & 0x0F]);
        }
    }
}

std::string percent_encode(std::string_view text) {
    std::string out;
    percent_encode_bytes(text, out);
    return out;
}

std::string base64url(std::span<const std::uint8_t> bytes) {
    static constexpr char ALPHABET[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    // Room for four thirds of the input, rounded up: 1 byte gives 2 characters, 2 give 3 and 3
    // give 4.
    out.reserve((bytes.size() * 4 + 2) / 3);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t v = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) |
                                bytes[i + 2];
        out.push_back(ALPHABET[(v >> 18) & 63]);
        out.push_back(ALPHABET[(v >> 12) & 63]);
        out.push_back(ALPHABET[(v >> 6) & 63]);
        out.push_back(ALPHABET[v & 63]);
    }
    // At most two bytes are left, and zero bits fill up the last character: the single byte 0xFF
    // gives indexes 63 and 48, written "_w".
    const std::size_t rest = bytes.size() - i;
    if (rest == 1) {
        const std::uint32_t v = std::uint32_t{bytes[i]} << 16;
        out.push_back(ALPHABET[(v >> 18) & 63]);
        out.push_back(ALPHABET[(v >> 12) & 63]);
    } else if (rest == 2) {
        const std::uint32_t v = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8);
        out.push_back(ALPHABET[(v >> 18) & 63]);
        out.push_back(ALPHABET[(v >> 12) & 63]);
        out.push_back(ALPHABET[(v >> 6) & 63]);
    }
    return out;
}

}  // namespace kro_launcher
