/*
 * Turns raw bytes, floats and printf-style formats from the script machine into UTF-8 strings.
 * format_printf drives the rest: it walks the format once, takes 32-bit argument words in order
 * and hands each to the converter its letter asks for. Literal bytes are read as Latin-1, while
 * strings fetched from script memory are decoded as UTF-8. No state is kept between calls.
 */
#include "kro_plix/text.hpp"

#include <bit>
#include <charconv>
#include <cmath>
#include <string_view>

#include <fmt/format.h>

#include "kro_formats/util.hpp"
#include "kro_plix/vm.hpp"

namespace kro_plix {

void append_latin1(std::string& out, std::uint8_t byte) {
    if (byte < 0x80) {
        out.push_back(static_cast<char>(byte));
    } else {
        // Two-byte UTF-8: 0xE9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
        out.push_back(static_cast<char>(0xC0 | byte >> 6));
        out.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
    }
}

std::string utf8_lossy(std::span<const std::uint8_t> b) {
    return kro_formats::utf8_lossy(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
}

// Writes the fewest digits that read back as the same float, without an exponent. The scientific
// form supplies digits and exponent, and the point is then placed by hand: 1234.5 gives digits
// 12345 and exp 3, so point is 4. Whole values get no trailing ".0".
std::string shortest_float(float value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
    std::string out;
    if (!sci.empty() && sci.front() == '-') {
        out.push_back('-');
        sci.remove_prefix(1);
    }
    const std::size_t e = sci.find('e');
    std::string digits;
    for (const char ch : sci.substr(0, e))
        if (ch != '.') digits.push_back(ch);
    int exp = 0;
    // from_chars rejects a leading '+', so it is stepped over.
    std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exp);
    // digits d0 d1 ... with the point after d0 shifted by exp.
    const int point = 1 + exp;
    if (point <= 0) {
        out += "0.";
        // For 0.00015 the digits are 15 and point is -3, which puts three zeros after "0.".
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else if (static_cast<std::size_t>(point) >= digits.size()) {
        out += digits;
        out.append(static_cast<std::size_t>(point) - digits.size(), '0');
    } else {
        out += digits.substr(0, static_cast<std::size_t>(point));
        out.push_back('.');
        out += digits.substr(static_cast<std::size_t>(point));
    }
    return out;
}

namespace {
std::string fixed6(float f) {
    if (std::isnan(f)) return "NaN";
    if (std::isinf(f)) return f < 0 ? "-inf" : "inf";
    return fmt::format("{:.6f}", static_cast<double>(f));
}
}  // namespace

std::string format_printf(const Vm& vm, std::span<const std::uint8_t> format, std::span<const std::uint32_t> args) {
    static constexpr std::string_view SKIPPED = "-+ #0123456789.lh";
    std::string out;
    std::size_t next_arg = 0;
    std::size_t i = 0;
    while (i < format.size()) {
        const std::uint8_t b = format[i++];
        if (b != '%') {
            append_latin1(out, b);
            continue;
        }
        while (i < format.size() && SKIPPED.find(static_cast<char>(format[i])) != std::string_view::npos) ++i;
        if (i >= format.size()) break;
        const std::uint8_t c = format[i++];
        if (c == '%') {
            out.push_back('%');
            continue;
        }
        // Missing arguments read as 0, and an unknown letter uses one up as well; only %% takes
        // none.
        const std::uint32_t v = next_arg < args.size() ? args[next_arg] : 0;
        ++next_arg;
        switch (c) {
            case 'd': case 'i': out += fmt::format("{}", static_cast<std::int32_t>(v)); break;
            case 'u': out += fmt::format("{}", v); break;
            case 'x': out += fmt::format("{:x}", v); break;
            case 'X': out += fmt::format("{:X}", v); break;
            case 'c': append_latin1(out, static_cast<std::uint8_t>(v & 0xFF)); break;
            case 'f': out += fixed6(std::bit_cast<float>(v)); break;
            case 'e': case 'g': out += shortest_float(std::bit_cast<float>(v)); break;
            case 's':
                // The argument is an address in script memory; if no string can be read there,
                // nothing is added.
                if (auto s = vm.memory.read_cstring(v)) out += utf8_lossy(*s);
                break;
            default: append_latin1(out, c); break;
        }
    }
    return out;
}

std::vector<std::uint8_t> text_low_bytes(std::span<const std::uint16_t> text) {
    std::vector<std::uint8_t> out;
    out.reserve(text.size());
    for (const std::uint16_t u : text) out.push_back(static_cast<std::uint8_t>(u & 0xFF));
    return out;
}

}  // namespace kro_plix
