/*
 * Turns strings, floats and identifiers into RON text and builds the phrases used in error
 * messages. Identifier characters are judged by plain comparisons below 0x80 and by range tables
 * above that. char_form looks at the characters of a name alone; ident_form adds the keyword rule
 * for output, while ident_text leaves it out for display. Nothing is kept between calls, so the
 * functions can be used in any order.
 */
#include "kro_ron/text.hpp"

#include <charconv>
#include <cmath>
#include <system_error>

#include <fmt/format.h>

#include "kro_formats/text_helpers.hpp"
#include "unicode_tables.hpp"
#include "utf8.hpp"

namespace kro_ron {

bool is_utf8(std::string_view bytes) { return detail::valid_utf8(bytes); }

void append_utf8(std::string& out, char32_t c) { kro_formats::text::append_utf8(out, c); }

bool is_xid_start(char32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    return detail::in_ranges(detail::xid_start_ranges(), c);
}

bool is_xid_continue(char32_t c) {
    if (c < 0x80) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_';
    }
    return detail::in_ranges(detail::xid_continue_ranges(), c);
}

// '_' has to be named here because is_xid_start accepts only letters below 0x80.
bool is_ident_first(char32_t c) { return c == '_' || is_xid_start(c); }

// The wider set for r# names. Position does not matter here, so "a.b" and "1a" both pass and end
// up as Raw in char_form.
bool is_ident_raw(char32_t c) { return c == '.' || c == '+' || c == '-' || is_xid_continue(c); }

bool is_escaped_as_unicode(char32_t c) { return detail::in_ranges(detail::escaped_ranges(), c); }

void append_quoted(std::string& out, std::string_view text) {
    out += '"';
    std::size_t i = 0;
    while (i < text.size()) {
        char ch = text[i];
        switch (ch) {
        case '\0': out += "\\0"; ++i; continue;
        case '\t': out += "\\t"; ++i; continue;
        case '\r': out += "\\r"; ++i; continue;
        case '\n': out += "\\n"; ++i; continue;
        case '\\': out += "\\\\"; ++i; continue;
        case '"': out += "\\\""; ++i; continue;
        case '\'': out += "\\'"; ++i; continue;
        default: break;
        }
        // char may be signed, so without the cast a byte such as 0xC3 would compare as a negative
        // number.
        auto byte = static_cast<std::uint8_t>(ch);
        if (byte >= 0x20 && byte < 0x7f) {
            out += ch;
            ++i;
            continue;
        }
        std::size_t n = detail::utf8_sequence(text, i);
        if (n == 0) {
            // These three bytes are U+FFFD. One bad byte gives one replacement and a step of one
            // byte, so valid text right after it is still decoded from its own first byte.
            out += "\xef\xbf\xbd";
            ++i;
            continue;
        }
        // decode_at moves i past the character, so the start is kept for copying the original n
        // bytes.
        std::size_t start = i;
        char32_t c = detail::decode_at(text, i);
        if (is_escaped_as_unicode(c)) {
            fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", static_cast<std::uint32_t>(c));
        } else {
            out.append(text.substr(start, n));
        }
    }
    out += '"';
}

std::string quoted(std::string_view text) {
    std::string out;
    append_quoted(out, text);
    return out;
}

namespace {

// Lays out the shortest digits by the decimal exponent. 12.5 arrives as "1.25e+01": digits "125"
// and exponent 1 put two digits before the point. NaN and the infinities leave early because they
// have no exponent to parse.
template <class T>
std::string format_float(T v) {
    if (std::isnan(v)) return std::signbit(v) ? "-NaN" : "NaN";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    // Shortest round-trip digits, then laid out without an exponent.
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
    std::string out;
    if (sci.front() == '-') {
        out += '-';
        sci.remove_prefix(1);
    }
    std::size_t e = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e)) {
        if (c != '.') digits += c;
    }
    int exp = 0;
    std::string_view exp_text = sci.substr(e + 1);
    // std::from_chars accepts a leading '-' but not a '+', so "+03" would leave exp at 0.
    if (exp_text.front() == '+') exp_text.remove_prefix(1);
    std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exp);
    auto n = static_cast<int>(digits.size());
    bool whole;
    if (exp >= 0) {
        // All digits lie before the point. 1280 is "1.28e+03", so three digits are padded with 3 +
        // 1 - 3 = 1 zero.
        if (n <= exp + 1) {
            out += digits;
            out.append(static_cast<std::size_t>(exp + 1 - n), '0');
            whole = true;
        } else {
            out.append(digits, 0, static_cast<std::size_t>(exp + 1));
            out += '.';
            out.append(digits, static_cast<std::size_t>(exp + 1));
            whole = false;
        }
    } else {
        out += "0.";
        // 0.0015 is "1.5e-03", which needs 3 - 1 = 2 zeros between the point and "15".
        out.append(static_cast<std::size_t>(-exp - 1), '0');
        out += digits;
        whole = false;
    }
    // Keeps a whole number recognisable as a float: 1 becomes "1.0" and negative zero "-0.0".
    if (whole) out += ".0";
    return out;
}

bool is_keyword(std::string_view name) {
    static constexpr std::string_view KEYWORDS[] = {"true",   "false",  "Some",   "None",
                                                    "inf",    "inff32", "inff64", "NaN",
                                                    "NaNf32", "NaNf64"};
    for (auto k : KEYWORDS) {
        if (k == name) return true;
    }
    return false;
}

// Invalid, Plain or Raw by the characters alone.
IdentForm char_form(std::string_view name) {
    if (name.empty() || !detail::valid_utf8(name)) return IdentForm::Invalid;
    std::size_t i = 0;
    bool plain = true;
    bool first = true;
    while (i < name.size()) {
        char32_t c = detail::decode_at(name, i);
        if (!is_ident_raw(c)) return IdentForm::Invalid;
        // A character outside the plain rules only downgrades the name to Raw. The loop goes on,
        // since a later character such as a space still makes it Invalid.
        if (first ? !is_ident_first(c) : !is_xid_continue(c)) plain = false;
        first = false;
    }
    return plain ? IdentForm::Plain : IdentForm::Raw;
}

}  // namespace

std::string format_f32(float v) { return format_float(v); }
std::string format_f64(double v) { return format_float(v); }

IdentForm ident_form(std::string_view name) {
    IdentForm form = char_form(name);
    // A bare "true" or "None" would read back as a value, so keywords need the r# prefix.
    if (form == IdentForm::Plain && is_keyword(name)) return IdentForm::Raw;
    return form;
}

// Calls char_form rather than ident_form, so a keyword is shown as `true`, without r#.
std::string ident_text(std::string_view name) {
    switch (char_form(name)) {
    case IdentForm::Invalid: return quoted(name) + "_[invalid identifier]";
    case IdentForm::Raw: return fmt::format("`r#{}`", name);
    case IdentForm::Plain: break;
    }
    return fmt::format("`{}`", name);
}

std::string one_of(std::span<const std::string_view> alternatives, std::string_view none) {
    switch (alternatives.size()) {
    case 0: return fmt::format("there are no {}", none);
    case 1: return fmt::format("expected {} instead", ident_text(alternatives[0]));
    case 2:
        return fmt::format("expected either {} or {} instead", ident_text(alternatives[0]),
                           ident_text(alternatives[1]));
    default: break;
    }
    std::string out = "expected one of " + ident_text(alternatives[0]);
    // Stops before the last entry, which the line after the loop adds with ", or". Three names
    // give "expected one of `a`, `b`, or `c` instead".
    for (std::size_t i = 1; i + 1 < alternatives.size(); ++i) out += ", " + ident_text(alternatives[i]);
    out += ", or " + ident_text(alternatives.back()) + " instead";
    return out;
}

}  // namespace kro_ron
