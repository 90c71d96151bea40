#include "text.hpp"

#include "kro_formats/text_helpers.hpp"
#include "kro_formats/util.hpp"

namespace kro_net::text {

namespace {

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

}  // namespace

std::string_view trim(std::string_view s) {
    std::size_t begin = 0;
    while (begin < s.size()) {
        auto [c, n] = kro_formats::decode_utf8(s, begin);
        if (!is_white_space(c)) break;
        begin += n;
    }
    std::size_t end = s.size();
    while (end > begin) {
        // Step back to the start of the last code point.
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 && end - start < 4) --start;
        auto [c, n] = kro_formats::decode_utf8(s, start);
        if (start + n != end || !is_white_space(c)) break;
        end = start;
    }
    return s.substr(begin, end - begin);
}

std::optional<std::uint16_t> plus_digits_u16(std::string_view s) {
    auto v = kro_formats::text::parse_plus_digits_word(s, 65535);
    if (!v) return std::nullopt;
    return static_cast<std::uint16_t>(*v);
}

std::string lossy_utf8(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        auto checked = kro_formats::text::check_utf8(bytes);
        if (checked) {
            out.append(*checked);
            break;
        }
        const auto& e = checked.error();
        out.append(reinterpret_cast<const char*>(bytes.data()), e.valid_up_to);
        out.append("\xEF\xBF\xBD");
        if (!e.error_len) break;
        bytes = bytes.subspan(e.valid_up_to + *e.error_len);
    }
    return out;
}

std::string ascii_lower(std::string_view s) { return kro_formats::text::ascii_lower(s); }

}  // namespace kro_net::text
