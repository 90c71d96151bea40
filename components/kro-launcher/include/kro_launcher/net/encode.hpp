#pragma once
// Byte-to-text encodings of the launcher's network and set-up code: digests
// as hexadecimal, query values percent-encoded, PKCE and share links in
// base64url. Pure functions; any thread.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kro_launcher {

// Appends each byte as two lower-case hexadecimal digits.
void hex_lower(std::span<const std::uint8_t> bytes, std::string& out);
std::string hex_lower(std::span<const std::uint8_t> bytes);

// Appends each byte of the text: ASCII letters, digits and "-._~" as they
// are, every other byte as "%" and two upper-case hexadecimal digits.
void percent_encode_bytes(std::string_view text, std::string& out);
std::string percent_encode(std::string_view text);

// RFC 4648 base64 with the URL-safe alphabet, without padding.
std::string base64url(std::span<const std::uint8_t> bytes);

}  // namespace kro_launcher
