#include "text.hpp"

#include "kro_formats/text_helpers.hpp"
#include "kro_formats/util.hpp"

namespace kro_net::text {

std::string_view trim(std::string_view s) { return kro_formats::trim_unicode_space(s); }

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
