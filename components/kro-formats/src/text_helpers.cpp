#include "kro_formats/text_helpers.hpp"

#include <kro_os/print.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "kro_formats/util.hpp"

namespace kro_formats::text {

bool latin1_is_unicode_space(std::uint8_t c) { return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0; }

bool latin1_is_reader_space(std::uint8_t c) { return latin1_is_unicode_space(c) || (c >= 0x1C && c <= 0x1F); }

bool latin1_is_word(std::uint8_t c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' ||
           c == 0xAA || c == 0xB5 || c == 0xBA || (c >= 0xC0 && c != 0xD7 && c != 0xF7);
}

std::string_view latin1_trim_reader_space_start(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && latin1_is_reader_space(static_cast<std::uint8_t>(s[i]))) ++i;
    return s.substr(i);
}

std::string_view latin1_trim_reader_space(std::string_view s) {
    s = latin1_trim_reader_space_start(s);
    std::size_t n = s.size();
    while (n > 0 && latin1_is_reader_space(static_cast<std::uint8_t>(s[n - 1]))) --n;
    return s.substr(0, n);
}

std::string_view latin1_trim_unicode_space(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && latin1_is_unicode_space(static_cast<std::uint8_t>(s[i]))) ++i;
    std::size_t n = s.size();
    while (n > i && latin1_is_unicode_space(static_cast<std::uint8_t>(s[n - 1]))) --n;
    return s.substr(i, n - i);
}

std::vector<std::string_view> latin1_split_lines(std::string_view s) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<std::uint8_t>(s[i]);
        const bool brk = (c >= 0x0A && c <= 0x0D) || (c >= 0x1C && c <= 0x1E) || c == 0x85;
        if (!brk) {
            ++i;
            continue;
        }
        lines.push_back(s.substr(start, i - start));
        ++i;
        if (c == 0x0D && i < s.size() && s[i] == '\n') ++i;
        start = i;
    }
    if (start < s.size()) lines.push_back(s.substr(start));
    return lines;
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string latin1_upper_utf8(std::string_view bytes) { return unicode_upper(latin1_string(bytes)); }

std::string latin1_lower_utf8(std::string_view bytes) { return unicode_lower(latin1_string(bytes)); }

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string ascii_upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::string_view strip_quotes(std::string_view text) {
    while (!text.empty() && text.front() == '"') text.remove_prefix(1);
    while (!text.empty() && text.back() == '"') text.remove_suffix(1);
    return text;
}

std::string_view ascii_trim(std::string_view text) {
    constexpr std::string_view SPACE = " \t\n\v\f\r";
    const auto first = text.find_first_not_of(SPACE);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(SPACE) - first + 1);
}

namespace {

unsigned char lower_byte(char c) {
    return static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
}

}  // namespace

bool ascii_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool ascii_name_char(char c) { return ascii_alnum(c) || c == '_' || c == '-'; }

std::optional<std::uint8_t> hex_digit(char c) {
    if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
    return std::nullopt;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower_byte(a[i]) != lower_byte(b[i])) return false;
    return true;
}

bool ascii_iless(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i)
        if (lower_byte(a[i]) != lower_byte(b[i])) return lower_byte(a[i]) < lower_byte(b[i]);
    return a.size() < b.size();
}

bool ascii_iends_with(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && ascii_iequals(text.substr(text.size() - tail.size()), tail);
}

std::vector<std::string_view> split_at_reader_space(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    std::size_t start = std::string_view::npos;
    while (i < text.size()) {
        auto [c, len] = decode_utf8(text, i);
        if (is_reader_space(c)) {
            if (start != std::string_view::npos) words.push_back(text.substr(start, i - start));
            start = std::string_view::npos;
        } else if (start == std::string_view::npos) {
            start = i;
        }
        i += len;
    }
    if (start != std::string_view::npos) words.push_back(text.substr(start));
    return words;
}

std::vector<std::string_view> split_at_any_of(std::string_view text, std::string_view separators) {
    std::vector<std::string_view> items;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && separators.find(text[i]) == std::string_view::npos) continue;
        if (i > start) items.push_back(text.substr(start, i - start));
        start = i + 1;
    }
    return items;
}

std::string Utf8Error::to_string() const {
    if (error_len) return fmt::format("invalid utf-8 sequence of {} bytes from index {}", *error_len, valid_up_to);
    return fmt::format("incomplete utf-8 byte sequence from index {}", valid_up_to);
}

std::expected<std::string_view, Utf8Error> check_utf8(std::span<const std::uint8_t> b) {
    const std::size_t n = b.size();
    std::size_t i = 0;
    auto cont = [&](std::size_t k) { return (b[k] & 0xC0) == 0x80; };
    while (i < n) {
        const std::uint8_t first = b[i];
        if (first < 0x80) {
            ++i;
            continue;
        }
        // Each step: past the end is an incomplete sequence, a wrong byte ends
        // the bad sequence before it (the maximal valid prefix).
        const auto bad = [&](std::uint8_t len) { return std::unexpected(Utf8Error{i, len}); };
        const auto incomplete = [&] { return std::unexpected(Utf8Error{i, std::nullopt}); };
        std::size_t width = 0;
        if (first >= 0xC2 && first <= 0xDF) width = 2;
        else if (first >= 0xE0 && first <= 0xEF) width = 3;
        else if (first >= 0xF0 && first <= 0xF4) width = 4;
        else return bad(1);
        if (i + 1 >= n) return incomplete();
        const std::uint8_t second = b[i + 1];
        if (width == 2) {
            if (!cont(i + 1)) return bad(1);
        } else if (width == 3) {
            const bool ok = (first == 0xE0 && second >= 0xA0 && second <= 0xBF) ||
                            (first == 0xED && second >= 0x80 && second <= 0x9F) ||
                            (first != 0xE0 && first != 0xED && cont(i + 1));
            if (!ok) return bad(1);
            if (i + 2 >= n) return incomplete();
            if (!cont(i + 2)) return bad(2);
        } else {
            const bool ok = (first == 0xF0 && second >= 0x90 && second <= 0xBF) ||
                            (first == 0xF4 && second >= 0x80 && second <= 0x8F) ||
                            (first != 0xF0 && first != 0xF4 && cont(i + 1));
            if (!ok) return bad(1);
            if (i + 2 >= n) return incomplete();
            if (!cont(i + 2)) return bad(2);
            if (i + 3 >= n) return incomplete();
            if (!cont(i + 3)) return bad(3);
        }
        i += width;
    }
    return std::string_view(reinterpret_cast<const char*>(b.data()), n);
}

std::expected<std::string_view, std::string> utf8_text(std::span<const std::uint8_t> bytes) {
    auto text = check_utf8(bytes);
    if (!text) return std::unexpected(fmt::format("not text: {}", text.error()));
    return *text;
}

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Checks the decimal float grammar; on success `body` is the word without
// a leading "+" and `magnitude` the decimal exponent of its first non-zero
// digit (saturated), used to settle results beyond the type's range.
bool float_grammar(std::string_view word, NumberGrammar g, std::string_view& body, bool& negative,
                   std::int64_t& magnitude, bool& special) {
    std::size_t i = 0;
    negative = false;
    special = false;
    if (i < word.size() && (word[i] == '+' || word[i] == '-')) {
        if (word[i] == '+' && !g.allow_plus) return false;
        negative = word[i] == '-';
        ++i;
    }
    body = word[0] == '+' ? word.substr(1) : word;
    const std::string_view rest = word.substr(i);
    if (g.allow_inf_nan &&
        (ascii_iequals(rest, "inf") || ascii_iequals(rest, "infinity") || ascii_iequals(rest, "nan"))) {
        special = true;
        return true;
    }
    std::size_t int_digits = 0, frac_digits = 0;
    std::int64_t first_nz = -1;  // index among all mantissa digits
    std::int64_t index = 0;
    while (i < word.size() && is_digit(word[i])) {
        if (first_nz < 0 && word[i] != '0') first_nz = index;
        ++int_digits, ++index, ++i;
    }
    if (i < word.size() && word[i] == '.') {
        ++i;
        while (i < word.size() && is_digit(word[i])) {
            if (first_nz < 0 && word[i] != '0') first_nz = index;
            ++frac_digits, ++index, ++i;
        }
        if (!g.allow_bare_point && (int_digits == 0 || frac_digits == 0)) return false;
    }
    if (int_digits + frac_digits == 0) return false;
    std::int64_t exponent = 0;
    if (i < word.size() && (word[i] == 'e' || word[i] == 'E')) {
        ++i;
        bool exp_negative = false;
        if (i < word.size() && (word[i] == '+' || word[i] == '-')) exp_negative = word[i++] == '-';
        if (i >= word.size() || !is_digit(word[i])) return false;
        while (i < word.size() && is_digit(word[i])) {
            if (exponent < 1'000'000'000) exponent = exponent * 10 + (word[i] - '0');
            ++i;
        }
        if (exp_negative) exponent = -exponent;
    }
    if (i != word.size()) return false;
    magnitude = first_nz < 0 ? 0 : exponent + static_cast<std::int64_t>(int_digits) - first_nz - 1;
    return true;
}

template <class T>
std::optional<T> parse_float_word(std::string_view word, NumberGrammar g) {
    if (word.empty()) return std::nullopt;
    std::string_view body;
    bool negative = false, special = false;
    std::int64_t magnitude = 0;
    if (!float_grammar(word, g, body, negative, magnitude, special)) return std::nullopt;
    T value{};
    const auto [ptr, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
    if (ec == std::errc::result_out_of_range) {
        const T big = magnitude >= 0 ? std::numeric_limits<T>::infinity() : T{0};
        return negative ? -big : big;
    }
    if (ec != std::errc{} || ptr != body.data() + body.size()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<float> parse_f32_word(std::string_view word, NumberGrammar g) { return parse_float_word<float>(word, g); }
std::optional<double> parse_f64_word(std::string_view word, NumberGrammar g) { return parse_float_word<double>(word, g); }

std::optional<std::int32_t> parse_i32_word(std::string_view word, bool allow_plus) {
    if (word.empty()) return std::nullopt;
    std::string_view body = word;
    if (body[0] == '+') {
        if (!allow_plus) return std::nullopt;
        body.remove_prefix(1);
        if (body.empty() || body[0] == '-' || body[0] == '+') return std::nullopt;
    }
    std::int32_t value = 0;
    const auto [ptr, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
    if (ec != std::errc{} || ptr != body.data() + body.size()) return std::nullopt;
    return value;
}

}  // namespace kro_formats::text

namespace kro_formats::text {

std::optional<std::uint32_t> parse_plus_digits_word(std::string_view word, std::uint32_t max) {
    if (!word.empty() && word[0] == '+') word.remove_prefix(1);
    if (word.empty()) return std::nullopt;
    for (char c : word)
        if (c < '0' || c > '9') return std::nullopt;
    std::uint32_t value = 0;
    const auto [ptr, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (ec != std::errc{} || ptr != word.data() + word.size() || value > max) return std::nullopt;
    return value;
}

}  // namespace kro_formats::text

namespace kro_formats::text {

namespace {

template <class T>
std::string record_number_of(T v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    std::string out = std::signbit(v) ? "-" : "";
    v = std::fabs(v);
    if (v == 0) return out + "0.0";
    // Shortest digits and decimal exponent from the scientific form "d.ddde-05".
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    const std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
    const std::size_t e = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e))
        if (c != '.') digits += c;
    int exp = 0;
    std::string_view exp_text = sci.substr(e + 1);
    if (exp_text[0] == '+') exp_text.remove_prefix(1);
    std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exp);
    if (v >= T(1e-4) && v < T(1e16)) {
        if (exp >= 0) {
            const auto int_len = static_cast<std::size_t>(exp) + 1;
            if (digits.size() <= int_len) return out + digits + std::string(int_len - digits.size(), '0') + ".0";
            return out + digits.substr(0, int_len) + "." + digits.substr(int_len);
        }
        return out + "0." + std::string(static_cast<std::size_t>(-exp - 1), '0') + digits;
    }
    out += digits[0];
    if (digits.size() > 1) out += "." + digits.substr(1);
    return out + "e" + std::to_string(exp);
}

}  // namespace

std::string record_number(double value) { return record_number_of(value); }
std::string record_number(float value) { return record_number_of(value); }

std::string record_text(std::string_view s) {
    std::string out = "\"";
    for (std::size_t i = 0; i < s.size();) {
        const auto [c, len] = decode_utf8(s, i);
        if (c == '"' || c == '\\') out += '\\', out += static_cast<char>(c);
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == '\t') out += "\\t";
        else if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
        else out += s.substr(i, len);
        i += len;
    }
    return out + "\"";
}

std::string escape_controls(std::string_view s) { return kro_os::print::escape(s); }

std::string utf16_to_utf8(std::span<const std::uint16_t> units) {
    std::string out;
    const auto put = [&](char32_t c) { append_utf8(out, c); };
    for (std::size_t i = 0; i < units.size(); ++i) {
        const std::uint16_t u = units[i];
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
            put(0x10000 + ((char32_t{u} - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u < 0xE000) {
            put(0xFFFD);
        } else {
            put(u);
        }
    }
    return out;
}

std::u16string utf8_to_utf16(std::string_view text) {
    // Bad sequences are replaced as utf8_lossy replaces them (one U+FFFD for
    // each maximal bad part), so every reader gives one answer.
    const std::string utf8 = utf8_lossy(text);
    std::u16string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const auto [c, length] = decode_utf8(utf8, i);
        i += length;
        if (c >= 0x10000) {
            out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

std::optional<std::string> refuse_non_finite(std::string_view subject, std::span<const double> values) {
    for (const double v : values)
        // The subject quotes a file or the environment: its controls are escaped.
        if (!std::isfinite(v)) return fmt::format("{}: not a finite number; ignored", escape_controls(subject));
    return std::nullopt;
}

std::optional<std::string> env_non_finite(std::string_view name, std::string_view text, std::span<const double> values) {
    return refuse_non_finite(fmt::format("{}={}", name, text), values);
}

std::optional<std::string> env_not_f32(std::string_view name, std::string_view text, std::span<const double> values) {
    if (auto refused = env_non_finite(name, text, values)) return refused;
    for (const double v : values)
        if (std::fabs(v) > static_cast<double>(std::numeric_limits<float>::max()))
            return fmt::format("{}={}: beyond the 32-bit float range; ignored", name, text);
    return std::nullopt;
}

}  // namespace kro_formats::text
