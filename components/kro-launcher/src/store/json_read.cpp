/*
 * Reads JSON from a byte buffer in one forward pass, into typed values, into a JsonValue tree, or
 * into nothing when a value is only skipped or checked. The state is a position, a nesting depth
 * and the last member key. Reads begin with peek, which passes white space, and leave the position
 * after what they took. A container is opened by a begin call and then stepped with next_element
 * or next_member until they give false, which also gives back its nesting level. After the
 * outermost value, finish makes sure that nothing else follows.
 */
#include "kro_launcher/store/json_read.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

namespace kro_launcher {

namespace {

// 0: a plain byte inside a string; 1: a quote, a backslash or a control
// character; 2: a byte of a multi-byte UTF-8 sequence.
constexpr auto BYTE_CLASS = [] {
    // Bytes not set below stay 0. That includes 0x7F, which JSON allows unescaped.
    std::array<std::uint8_t, 256> t{};
    for (int c = 0; c < 0x20; ++c) t[c] = 1;
    t['"'] = 1;
    t['\\'] = 1;
    for (int c = 0x80; c < 0x100; ++c) t[c] = 2;
    return t;
}();

// These four are the only white space JSON knows; a form feed between values is an error.
bool is_ws(std::uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Expects a code point up to 0x10FFFF that is not a surrogate, which string_body has made sure of.
// For example 0x20AC takes the three-byte branch and becomes E2 82 AC.
void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Length of the valid UTF-8 sequence at p (lead byte >= 0x80), or 0.
std::size_t utf8_sequence(const std::uint8_t* p, std::size_t left) {
    const std::uint8_t c = p[0];
    std::size_t len;
    // These bounds hold for the second byte only; later bytes have the full range 0x80 to 0xBF.
    std::uint32_t lo = 0x80, hi = 0xBF;
    // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII characters.
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        // After 0xE0, a second byte below 0xA0 would encode a code point under 0x800, which
        // belongs in two bytes.
        if (c == 0xE0) lo = 0xA0;
        // After 0xED, a second byte above 0x9F would encode a surrogate, 0xD800 to 0xDFFF.
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        // After 0xF0, a second byte below 0x90 would encode a code point under 0x10000, which
        // belongs in three bytes.
        if (c == 0xF0) lo = 0x90;
        // After 0xF4, a second byte above 0x8F would go past 0x10FFFF, the last code point.
        if (c == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    // This has to come before the reads of p[1] and beyond, since the sequence may be cut off by
    // the end of the buffer.
    if (left < len) return 0;
    if (p[1] < lo || p[1] > hi) return 0;
    for (std::size_t k = 2; k < len; ++k)
        if (p[k] < 0x80 || p[k] > 0xBF) return 0;
    return len;
}

// The shortest form that reads back, always with a point or an exponent:
// 2.0, 2.5, 1e300, -0.0.
std::string float_text(double v) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    std::string s(buf, end);
    if (auto e = s.find('e'); e != std::string::npos) {
        std::string mant = s.substr(0, e);
        std::string exp = s.substr(e + 1);
        bool neg = !exp.empty() && exp[0] == '-';
        if (!exp.empty() && (exp[0] == '+' || exp[0] == '-')) exp.erase(0, 1);
        // to_chars writes at least two exponent digits, so leading zeros are removed: "1e-07"
        // becomes "1e-7". The min keeps one digit if all of them are zeros.
        exp.erase(0, std::min(exp.find_first_not_of('0'), exp.size() - 1));
        return mant + "e" + (neg ? "-" : "") + exp;
    }
    if (s.find('.') == std::string::npos) s += ".0";
    return s;
}

std::string quoted_text(std::string_view text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7F)
                    out += fmt::format("\\u{{{:x}}}", c);
                else
                    out.push_back(static_cast<char>(c));
        }
    }
    out += '"';
    return out;
}

}  // namespace

std::string JsonReadError::to_string() const { return fmt::format("{} at line {} column {}", message, line, column); }

// The index is the field's place in the layout, the same numbering that missing_or_short uses for
// its bits.
std::optional<std::size_t> RecordLayout::field_of(std::string_view key) const {
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (fields[i].key == key) return i;
    return std::nullopt;
}

JsonReadError JsonReader::error_at(std::string message, std::size_t end) const {
    end = std::min(end, body_.size());
    std::size_t line = 1, line_start = 0;
    for (std::size_t i = 0; i < end; ++i)
        if (body_[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    return JsonReadError{std::move(message), line, end - line_start};
}

void JsonReader::skip_ws() {
    while (pos_ < body_.size() && is_ws(body_[pos_])) ++pos_;
}

// The byte is looked at but not consumed. The result is an int so that -1, the end of input,
// cannot be mistaken for a byte.
int JsonReader::peek() {
    skip_ws();
    return pos_ < body_.size() ? body_[pos_] : -1;
}

ReadStatus JsonReader::enter() {
    // The count is raised before the test, so at most NESTING_BUDGET - 1 levels can be open at
    // once. Each successful call needs a matching leave().
    if (++depth_ >= NESTING_BUDGET) return std::unexpected(error("recursion limit exceeded"));
    return {};
}

// Starts at the first letter of the word, so callers must not have stepped past it. What follows
// the word is not looked at: in "truex" the x is refused by whichever read comes next.
ReadStatus JsonReader::literal(std::string_view word) {
    for (char c : word) {
        if (pos_ >= body_.size()) return std::unexpected(error("end of input while reading a value"));
        if (body_[pos_++] != static_cast<std::uint8_t>(c)) return std::unexpected(error("invalid literal"));
    }
    return {};
}

ReadStatus JsonReader::hex4(std::uint32_t& out) {
    out = 0;
    for (int k = 0; k < 4; ++k) {
        if (pos_ >= body_.size()) return std::unexpected(error("unexpected end of hex escape"));
        const std::uint8_t c = body_[pos_++];
        std::uint32_t d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return std::unexpected(error("invalid escape"));
        // Each digit shifts the earlier ones up by four bits: "20AC" goes through 0x2, 0x20 and
        // 0x20A to 0x20AC.
        out = out << 4 | d;
    }
    return {};
}

// Starts after the opening quote and ends after the closing one. Text is appended to out, so
// callers clear it first, and after a failure it may hold part of the string. A null out drops the
// text. Without strict, invalid UTF-8 and unpaired surrogates are let through.
ReadStatus JsonReader::string_body(std::string* out, bool strict) {
    const std::size_t n = body_.size();
    for (;;) {
        // The bytes up to the next quote, backslash or control character need no decoding, so they
        // are measured first and appended in one go.
        std::size_t run = pos_;
        const std::uint8_t* data = body_.data();
        while (run < n) {
            const std::uint8_t c = data[run];
            if (BYTE_CLASS[c] == 0) {
                ++run;
                continue;
            }
            if (BYTE_CLASS[c] == 1) break;
            if (strict) {
                const std::size_t len = utf8_sequence(&body_[run], n - run);
                if (len == 0) {
                    pos_ = run + 1;
                    return std::unexpected(error("invalid UTF-8 in a string"));
                }
                run += len;
            } else {
                ++run;
            }
        }
        if (out) out->append(reinterpret_cast<const char*>(body_.data() + pos_), run - pos_);
        pos_ = run;
        if (pos_ >= n) return std::unexpected(error("end of input while reading a string"));
        const std::uint8_t c = body_[pos_++];
        if (c == '"') return {};
        // The run stopped at a quote, a backslash or a control byte, so after this test only the
        // backslash is left.
        if (c < 0x20) return std::unexpected(error("control character in a string"));
        // An escape.
        if (pos_ >= n) return std::unexpected(error("end of input while reading a string"));
        const std::uint8_t e = body_[pos_++];
        char plain = 0;
        switch (e) {
            case '"': plain = '"'; break;
            case '\\': plain = '\\'; break;
            case '/': plain = '/'; break;
            case 'b': plain = '\b'; break;
            case 'f': plain = '\f'; break;
            case 'n': plain = '\n'; break;
            case 'r': plain = '\r'; break;
            case 't': plain = '\t'; break;
            case 'u': {
                std::uint32_t cp;
                if (auto s = hex4(cp); !s) return s;
                // Outside strict mode the four digits are only checked for form; nothing is added
                // to out.
                if (!strict) break;
                if (cp >= 0xDC00 && cp <= 0xDFFF) return std::unexpected(error("lone surrogate in hex escape"));
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    if (pos_ + 1 >= n) return std::unexpected(error("unexpected end of hex escape"));
                    if (body_[pos_] != '\\' || body_[pos_ + 1] != 'u')
                        return std::unexpected(error("lone surrogate in hex escape"));
                    pos_ += 2;
                    std::uint32_t low;
                    if (auto s = hex4(low); !s) return s;
                    if (low < 0xDC00 || low > 0xDFFF) return std::unexpected(error("lone surrogate in hex escape"));
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                }
                if (out) append_utf8(*out, cp);
                break;
            }
            default: return std::unexpected(error("invalid escape"));
        }
        if (plain && out) out->push_back(plain);
    }
}

// Walks the JSON grammar by hand before converting, because from_chars alone would take forms JSON
// forbids, such as 01. With convert false only the form is checked, and the kind returned is Float
// whatever was read.
std::expected<JsonReader::Number, JsonReadError> JsonReader::number(bool convert) {
    const std::size_t start = pos_, n = body_.size();
    auto digit = [&](std::size_t i) { return i < n && body_[i] >= '0' && body_[i] <= '9'; };
    bool negative = false, integral = true;
    if (pos_ < n && body_[pos_] == '-') {
        negative = true;
        ++pos_;
    }
    if (!digit(pos_)) {
        if (pos_ >= n) return std::unexpected(error("end of input while reading a number"));
        ++pos_;
        return std::unexpected(error("invalid number"));
    }
    if (body_[pos_] == '0') {
        ++pos_;
        // A leading zero must stand alone before a point, an exponent or the end: 0.5 is fine, 05
        // is not.
        if (digit(pos_)) {
            ++pos_;
            return std::unexpected(error("invalid number"));
        }
    } else {
        while (digit(pos_)) ++pos_;
    }
    if (pos_ < n && body_[pos_] == '.') {
        integral = false;
        ++pos_;
        if (!digit(pos_)) {
            if (pos_ >= n) return std::unexpected(error("end of input while reading a number"));
            ++pos_;
            return std::unexpected(error("invalid number"));
        }
        while (digit(pos_)) ++pos_;
    }
    if (pos_ < n && (body_[pos_] == 'e' || body_[pos_] == 'E')) {
        integral = false;
        ++pos_;
        if (pos_ < n && (body_[pos_] == '+' || body_[pos_] == '-')) ++pos_;
        if (!digit(pos_)) {
            if (pos_ >= n) return std::unexpected(error("end of input while reading a number"));
            ++pos_;
            return std::unexpected(error("invalid number"));
        }
        while (digit(pos_)) ++pos_;
    }
    Number num{Number::Kind::Float};
    if (!convert) return num;
    const char* first = reinterpret_cast<const char*>(body_.data() + start);
    const char* last = reinterpret_cast<const char*>(body_.data() + pos_);
    if (integral) {
        if (!negative) {
            // A whole number too large for 64 bits is not an error: 18446744073709551616, one past
            // the unsigned maximum, falls through to the double conversion below. Negative numbers
            // below the signed minimum do the same.
            auto [p, ec] = std::from_chars(first, last, num.u);
            if (ec == std::errc{} && p == last) {
                num.kind = Number::Kind::Unsigned;
                return num;
            }
        } else if (last - first > 2 || first[1] != '0') {  // "-0" is a float
            // A 64-bit integer has no negative zero, so the condition above keeps "-0" out to save
            // its sign.
            auto [p, ec] = std::from_chars(first, last, num.i);
            if (ec == std::errc{} && p == last) {
                num.kind = Number::Kind::Signed;
                return num;
            }
        }
    }
    auto [p, ec] = std::from_chars(first, last, num.f);
    // from_chars reports 1e400 and 1e-400 with the same code and leaves num.f unset. strtod tells
    // them apart, giving infinity for the first and zero for the second; it needs a terminated
    // string, hence the copy.
    if (ec == std::errc::result_out_of_range) {
        // Too small gives zero (or a subnormal); too large is refused.
        std::string copy(first, last);
        num.f = std::strtod(copy.c_str(), nullptr);
        if (std::isinf(num.f)) return std::unexpected(error("number out of range"));
    } else if (ec != std::errc{} || p != last) {
        return std::unexpected(error("invalid number"));
    }
    return num;
}

// Reads the unwanted value in order to name it, so 7 in place of a text gives "invalid type:
// integer `7`, expected a string". Lists and objects are named from their opening byte alone. If
// the value is itself malformed, that error is returned instead.
JsonReadError JsonReader::invalid_type(std::string_view expected) {
    const int c = peek();
    auto fail = [&](std::string found) {
        return error(fmt::format("invalid type: {}, expected {}", found, expected));
    };
    switch (c) {
        case -1: return error("end of input while reading a value");
        case '{': ++pos_; return fail("map");
        case '[': ++pos_; return fail("sequence");
        case 'n':
            if (auto s = literal("null"); !s) return s.error();
            return fail("null");
        case 't':
            if (auto s = literal("true"); !s) return s.error();
            return fail("boolean `true`");
        case 'f':
            if (auto s = literal("false"); !s) return s.error();
            return fail("boolean `false`");
        case '"': {
            ++pos_;
            std::string text;
            if (auto s = string_body(&text, true); !s) return s.error();
            return fail("string " + quoted_text(text));
        }
        default:
            if (c == '-' || (c >= '0' && c <= '9')) {
                auto num = number(true);
                if (!num) return num.error();
                switch (num->kind) {
                    case Number::Kind::Unsigned: return fail(fmt::format("integer `{}`", num->u));
                    case Number::Kind::Signed: return fail(fmt::format("integer `{}`", num->i));
                    case Number::Kind::Float: return fail(fmt::format("floating point `{}`", float_text(num->f)));
                }
            }
            ++pos_;
            return error("expected value");
    }
}

ReadStatus JsonReader::read_text(std::string& out) {
    if (peek() != '"') return std::unexpected(invalid_type("a string"));
    ++pos_;
    // string_body appends, so earlier content must go first.
    out.clear();
    return string_body(&out, true);
}

ReadStatus JsonReader::read_unsigned(std::uint64_t max, std::string_view what, std::uint64_t& out) {
    const int c = peek();
    if (c != '-' && !(c >= '0' && c <= '9')) return std::unexpected(invalid_type(what));
    // Kept so that a float can be read a second time, by invalid_type, which needs to start at its
    // first byte.
    const std::size_t start = pos_;
    auto num = number(true);
    if (!num) return std::unexpected(std::move(num.error()));
    switch (num->kind) {
        case Number::Kind::Unsigned:
            // Too large is an invalid value, not an invalid type: 256 with a max of 255 is
            // reported as integer `256`.
            if (num->u > max) return std::unexpected(error(fmt::format("invalid value: integer `{}`, expected {}", num->u, what)));
            out = num->u;
            return {};
        case Number::Kind::Signed:
            // number() gives Signed only for negative input, so no value of this kind can fit.
            return std::unexpected(error(fmt::format("invalid value: integer `{}`, expected {}", num->i, what)));
        case Number::Kind::Float: break;
    }
    // A float is refused even when it is whole: 2.0 is not taken as 2.
    pos_ = start;
    return std::unexpected(invalid_type(what));
}

ReadStatus JsonReader::read_f32(float& out) {
    const int c = peek();
    if (c != '-' && !(c >= '0' && c <= '9')) return std::unexpected(invalid_type("f32"));
    auto num = number(true);
    if (!num) return std::unexpected(std::move(num.error()));
    switch (num->kind) {
        case Number::Kind::Unsigned: out = static_cast<float>(num->u); break;
        case Number::Kind::Signed: out = static_cast<float>(num->i); break;
        case Number::Kind::Float: {
            // Beyond the float range the conversion gives an infinity of the
            // value's sign; a bare cast of such a double is undefined.
            const double f = num->f;
            if (std::fabs(f) > std::numeric_limits<float>::max()) {
                // Half a unit past the largest float rounds up to infinity.
                const double overflow = static_cast<double>(std::numeric_limits<float>::max()) + std::ldexp(1.0, 103);
                // The largest floats lie 2^104 apart, so 2^103 is half a step. 3.4028235e38 is
                // just above the largest float but within half a step, so it gives that float;
                // 1e39 gives infinity.
                const float magnitude = std::fabs(f) >= overflow ? std::numeric_limits<float>::infinity()
                                                                 : std::numeric_limits<float>::max();
                out = std::signbit(f) ? -magnitude : magnitude;
            } else {
                out = static_cast<float>(f);
            }
            break;
        }
    }
    return {};
}

ReadStatus JsonReader::read_bool(bool& out) {
    const int c = peek();
    // The first letter decides, so "tru" is reported as a broken literal and not as a wrong type.
    if (c == 't') {
        if (auto s = literal("true"); !s) return s;
        out = true;
        return {};
    }
    if (c == 'f') {
        if (auto s = literal("false"); !s) return s;
        out = false;
        return {};
    }
    return std::unexpected(invalid_type("a boolean"));
}

// False means that the value is something else and has not been consumed, so the caller can go on
// to read it.
std::expected<bool, JsonReadError> JsonReader::take_null() {
    if (peek() != 'n') return false;
    if (auto s = literal("null"); !s) return std::unexpected(std::move(s.error()));
    return true;
}

ReadStatus JsonReader::begin_list() {
    if (peek() != '[') return std::unexpected(invalid_type("a sequence"));
    ++pos_;
    return enter();
}

// The caller sets first to true before the first call and passes the same variable until the
// result is false. For "[1,2]" the calls give true before 1, true past the comma, then false past
// the bracket.
std::expected<bool, JsonReadError> JsonReader::next_item(bool& first, char close, std::string_view what,
                                                     std::string_view after_comma) {
    int c = peek();
    if (c == -1) return std::unexpected(error(fmt::format("end of input while reading {}", what)));
    if (c == close) {
        ++pos_;
        // Gives back the level that enter() took when the container was opened.
        leave();
        return false;
    }
    if (!first) {
        if (c != ',') {
            ++pos_;
            return std::unexpected(error(fmt::format("expected `,` or `{}`", close)));
        }
        ++pos_;
        c = peek();
        // A closing bracket is accepted above for an empty container or after an item, but not
        // right after a comma.
        if (c == close) {
            ++pos_;
            return std::unexpected(error("trailing comma"));
        }
        if (c == -1) return std::unexpected(error(fmt::format("end of input while reading {}", after_comma)));
    }
    first = false;
    return true;
}

std::expected<bool, JsonReadError> JsonReader::next_element(bool& first) {
    return next_item(first, ']', "a list", "a value");
}

// A record may be written as an object or as a list of its fields. The character returned tells
// the caller whether to go on with next_member or next_element.
std::expected<char, JsonReadError> JsonReader::begin_record(std::string_view type_text) {
    const int c = peek();
    if (c != '{' && c != '[') return std::unexpected(invalid_type(type_text));
    ++pos_;
    if (auto s = enter(); !s) return std::unexpected(std::move(s.error()));
    return static_cast<char>(c);
}

// On true the key is in key_ and the position is before the colon, so expect_colon must come next.
// Reading a nested object overwrites key_, so a key needed after the value has to be copied first.
std::expected<bool, JsonReadError> JsonReader::next_member(bool& first) {
    auto more = next_item(first, '}', "an object", "an object");
    if (!more || !*more) return more;
    if (peek() != '"') {
        ++pos_;
        return std::unexpected(error("key must be a string"));
    }
    ++pos_;
    key_.clear();
    if (auto s = string_body(&key_, true); !s) return std::unexpected(std::move(s.error()));
    return true;
}

ReadStatus JsonReader::expect_colon() {
    const int c = peek();
    if (c == -1) return std::unexpected(error("end of input while reading an object"));
    ++pos_;
    if (c != ':') return std::unexpected(error("expected `:`"));
    return {};
}

// Checks little more than structure. Invalid UTF-8, lone surrogates, numbers out of range and
// nesting past the budget are refused by check_value but pass here.
ReadStatus JsonReader::skip_value() { return walk_value(false); }

ReadStatus JsonReader::check_value() { return walk_value(true); }

// One value, whatever its nesting, with an explicit stack of open
// containers instead of recursion. In strict mode the texts are decoded,
// numbers converted and levels counted as a dynamic value's reading would.
ReadStatus JsonReader::walk_value(bool strict) {
    std::vector<bool> open;  // true: object
    const std::size_t depth_before = depth_;
    std::string scratch;
    auto fail = [&](JsonReadError e) -> ReadStatus {
        // enter() may have raised the depth for several open containers, so a failure puts back
        // the count from before this value.
        depth_ = depth_before;
        return std::unexpected(std::move(e));
    };
    for (;;) {
        // A value starts here.
        const int c = peek();
        switch (c) {
            case -1: return fail(error("end of input while reading a value"));
            case '{':
            case '[': {
                ++pos_;
                if (strict)
                    if (auto s = enter(); !s) return fail(s.error());
                const bool object = c == '{';
                open.push_back(object);
                const int d = peek();
                // An empty container is already a complete value, so the break goes on to the loop
                // below and not to another value.
                if (d == (object ? '}' : ']')) {
                    ++pos_;
                    open.pop_back();
                    if (strict) leave();
                    break;
                }
                if (object) {
                    if (d == -1) return fail(error("end of input while reading an object"));
                    ++pos_;
                    if (d != '"') return fail(error("key must be a string"));
                    if (auto s = string_body(strict ? &scratch : nullptr, strict); !s) return fail(s.error());
                    // The decoded text is not needed once it has been checked. Clearing stops it
                    // from growing with each string while the memory is reused.
                    scratch.clear();
                    if (auto s = expect_colon(); !s) return fail(s.error());
                }
                continue;  // the first element or member value
            }
            case '"':
                ++pos_;
                if (auto s = string_body(strict ? &scratch : nullptr, strict); !s) return fail(s.error());
                scratch.clear();
                break;
            case 't':
                if (auto s = literal("true"); !s) return fail(s.error());
                break;
            case 'f':
                if (auto s = literal("false"); !s) return fail(s.error());
                break;
            case 'n':
                if (auto s = literal("null"); !s) return fail(s.error());
                break;
            default:
                if (c == '-' || (c >= '0' && c <= '9')) {
                    if (auto num = number(strict); !num) return fail(num.error());
                    break;
                }
                ++pos_;
                return fail(error("expected value"));
        }
        // After a value: close containers or go on to the next value.
        for (;;) {
            // No open container means that the value just finished was the outermost one. In
            // "[1,{}]" the stack holds the list while 1 is read, briefly the object too, and is
            // empty after the last bracket.
            if (open.empty()) return {};
            const bool object = open.back();
            const int d = peek();
            if (d == -1) return fail(error(object ? "end of input while reading an object" : "end of input while reading a list"));
            ++pos_;
            if (d == (object ? '}' : ']')) {
                open.pop_back();
                if (strict) leave();
                // Closing a container completes a value in the one around it, so the same checks
                // run again.
                continue;
            }
            if (d != ',') return fail(error(object ? "expected `,` or `}`" : "expected `,` or `]`"));
            const int e = peek();
            if (e == (object ? '}' : ']')) {
                ++pos_;
                return fail(error("trailing comma"));
            }
            if (object) {
                if (e == -1) return fail(error("end of input while reading an object"));
                ++pos_;
                if (e != '"') return fail(error("key must be a string"));
                if (auto s = string_body(strict ? &scratch : nullptr, strict); !s) return fail(s.error());
                scratch.clear();
                if (auto s = expect_colon(); !s) return fail(s.error());
            }
            // The next value starts here, after the comma and, in an object, after its key and
            // colon; the outer loop reads it.
            break;
        }
    }
}

ReadStatus JsonReader::read_json_value(JsonValue& out) { return read_json_value_at(out); }

// Recursion here is bounded by the nesting budget.
ReadStatus JsonReader::read_json_value_at(JsonValue& out) {
    const int c = peek();
    switch (c) {
        case -1: return std::unexpected(error("end of input while reading a value"));
        case '{': {
            ++pos_;
            if (auto s = enter(); !s) return s;
            out = JsonValue::object();
            bool first = true;
            for (;;) {
                auto more = next_member(first);
                if (!more) return std::unexpected(std::move(more.error()));
                // next_item has already consumed the closing brace and given back the level.
                if (!*more) return {};
                // The recursive read below may meet objects of its own and overwrite key_.
                std::string key = key_;
                if (auto s = expect_colon(); !s) return s;
                JsonValue v;
                if (auto s = read_json_value_at(v); !s) return s;
                // If a key occurs twice, the later value replaces the earlier one.
                out[std::move(key)] = std::move(v);
            }
        }
        case '[': {
            ++pos_;
            if (auto s = enter(); !s) return s;
            out = JsonValue::array();
            bool first = true;
            for (;;) {
                auto more = next_element(first);
                if (!more) return std::unexpected(std::move(more.error()));
                if (!*more) return {};
                JsonValue v;
                if (auto s = read_json_value_at(v); !s) return s;
                out.push_back(std::move(v));
            }
        }
        case '"': {
            ++pos_;
            std::string text;
            if (auto s = string_body(&text, true); !s) return s;
            out = std::move(text);
            return {};
        }
        case 't':
            if (auto s = literal("true"); !s) return s;
            out = true;
            return {};
        case 'f':
            if (auto s = literal("false"); !s) return s;
            out = false;
            return {};
        case 'n':
            if (auto s = literal("null"); !s) return s;
            out = nullptr;
            return {};
        default:
            if (c == '-' || (c >= '0' && c <= '9')) {
                auto num = number(true);
                if (!num) return std::unexpected(std::move(num.error()));
                switch (num->kind) {
                    case Number::Kind::Unsigned: out = num->u; break;
                    case Number::Kind::Signed: out = num->i; break;
                    case Number::Kind::Float: out = num->f; break;
                }
                return {};
            }
            ++pos_;
            return std::unexpected(error("expected value"));
    }
}

ReadStatus JsonReader::finish() {
    // White space after the value is allowed because peek passes over it.
    if (peek() != -1) {
        ++pos_;
        return std::unexpected(error("trailing characters"));
    }
    return {};
}

namespace detail {

// In the object form, bit i of seen says whether field i was read, so a layout can have at most 32
// fields. A release with only "name" has seen = 2; bit 0 is clear, which gives "missing field
// `tag_name`". In the list form the fields from `from` on are absent, and the first one without a
// default is an error: an asset list with from = 1 gives "invalid length 1".
ReadStatus missing_or_short(JsonReader& r, const RecordLayout& layout, std::uint32_t seen, bool array_form,
                            std::size_t from) {
    for (std::size_t i = from; i < layout.fields.size(); ++i) {
        const FieldLayout& f = layout.fields[i];
        if (array_form) {
            // The list form is stricter: a field that is neither Required nor Defaulted may be
            // absent from an object but not from a list.
            if (f.presence != Presence::Defaulted)
                return std::unexpected(r.error(fmt::format("invalid length {}, expected {}", i, layout.length_text)));
        } else if (f.presence == Presence::Required && !(seen >> i & 1u)) {
            return std::unexpected(r.error(fmt::format("missing field `{}`", f.key)));
        }
    }
    return {};
}

}  // namespace detail

ReadStatus read_value(JsonReader& r, std::string& out) { return r.read_text(out); }

ReadStatus read_value(JsonReader& r, std::uint8_t& out) {
    std::uint64_t v = 0;
    // The limit is enforced before the cast, so narrowing loses nothing.
    if (auto s = r.read_unsigned(0xFF, "u8", v); !s) return s;
    out = static_cast<std::uint8_t>(v);
    return {};
}

ReadStatus read_value(JsonReader& r, std::uint32_t& out) {
    std::uint64_t v = 0;
    if (auto s = r.read_unsigned(0xFFFF'FFFF, "u32", v); !s) return s;
    out = static_cast<std::uint32_t>(v);
    return {};
}

ReadStatus read_value(JsonReader& r, std::uint64_t& out) {
    // The limit is the whole range of the type, so only negative numbers, floats and other types
    // are refused.
    return r.read_unsigned(std::numeric_limits<std::uint64_t>::max(), "u64", out);
}

ReadStatus read_value(JsonReader& r, float& out) { return r.read_f32(out); }

ReadStatus read_value(JsonReader& r, bool& out) { return r.read_bool(out); }

ReadStatus read_value(JsonReader& r, JsonValue& out) { return r.read_json_value(out); }

// A "problems" list takes precedence over "error". Its texts are joined by line breaks and other
// elements are skipped: ["a", 3, "b"] gives "a", a line break and "b". A list without texts gives
// an empty string, not nullopt, and "error" is then not looked at.
std::optional<std::string> store_error_message(const JsonValue& answer) {
    if (!answer.is_object()) return std::nullopt;
    if (auto p = answer.find("problems"); p != answer.end() && p->is_array()) {
        std::string text;
        bool any = false;
        for (const auto& element : *p) {
            if (!element.is_string()) continue;
            // Testing any and not whether text is empty keeps the break after an empty first
            // entry.
            if (any) text += '\n';
            text += element.get_ref<const std::string&>();
            any = true;
        }
        return text;
    }
    if (auto e = answer.find("error"); e != answer.end() && e->is_string()) return e->get<std::string>();
    return std::nullopt;
}

std::optional<std::string> store_error_message(std::span<const std::uint8_t> body) {
    auto value = parse_json_body<JsonValue>(body);
    // A body that is not JSON is no failure here; it just has no message, and the caller needs a
    // text of its own.
    if (!value) return std::nullopt;
    return store_error_message(*value);
}

}  // namespace kro_launcher
