#pragma once
// The state text's notation: records as "Name { field: value, .. }", bare
// or field-carrying variants, options, tuples, lists, quoted texts and the
// shortest round-trip numbers. Every writer streams into a sink with
// `write(std::string_view)` and allocates nothing.

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "kro_sim/vec3.hpp"

namespace kro_sim::text {

template <class T>
concept Record = requires { T::TYPE_NAME; };

template <class T>
concept UnitRecord = Record<T> && requires { T::UNIT; };

template <class T>
concept Named = requires(const T& v) { { name_of(v) } -> std::convertible_to<std::string_view>; };

// Records declared elsewhere, described by an overload of `describe`.
template <class T>
concept Described = requires(const T& v) { describe(v, [](std::string_view, const auto&) {}); };

template <class>
inline constexpr bool is_optional = false;
template <class T>
inline constexpr bool is_optional<std::optional<T>> = true;
template <class>
inline constexpr bool is_variant = false;
template <class... T>
inline constexpr bool is_variant<std::variant<T...>> = true;
template <class>
inline constexpr bool is_pair = false;
template <class A, class B>
inline constexpr bool is_pair<std::pair<A, B>> = true;
template <class>
inline constexpr bool is_tuple = false;
template <class... T>
inline constexpr bool is_tuple<std::tuple<T...>> = true;
template <class>
inline constexpr bool is_list = false;
template <class T, std::size_t N>
inline constexpr bool is_list<std::array<T, N>> = true;
template <class T, class A>
inline constexpr bool is_list<std::vector<T, A>> = true;
template <class>
inline constexpr bool is_shared = false;
template <class T>
inline constexpr bool is_shared<std::shared_ptr<T>> = true;

// The longest number text: a sign, "0.000" and 17 digits, or a sign, 17
// digits, "e-" and three exponent digits.
inline constexpr std::size_t NUMBER_CHARS = 48;

// Writes the number's text into `buf` (NUMBER_CHARS bytes) and returns its
// length.
template <std::floating_point F>
std::size_t format_number(char* buf, F v) {
    if (std::isnan(v)) {
        std::memcpy(buf, "NaN", 3);
        return 3;
    }
    if (std::isinf(v)) {
        if (v < 0) {
            std::memcpy(buf, "-inf", 4);
            return 4;
        }
        std::memcpy(buf, "inf", 3);
        return 3;
    }
    char* p = buf;
    if (std::signbit(v)) *p++ = '-';
    const F a = std::fabs(v);
    char* const end = buf + NUMBER_CHARS;
    if (a == F(0) || (a >= F(1e-4) && a < F(1e16))) {
        char* q = std::to_chars(p, end - 2, a, std::chars_format::fixed).ptr;
        bool dot = false;
        for (const char* c = p; c < q; ++c) dot |= *c == '.';
        if (!dot) {
            *q++ = '.';
            *q++ = '0';
        }
        return static_cast<std::size_t>(q - buf);
    }
    // "1.5e-05" becomes "1.5e-5", "1e+16" becomes "1e16".
    char* q = std::to_chars(p, end, a, std::chars_format::scientific).ptr;
    char* e = p;
    while (*e != 'e') ++e;
    char* out = e + 1;
    const char* i = e + 1;
    if (*i == '-') *out++ = *i++;
    else if (*i == '+') ++i;
    while (i + 1 < q && *i == '0') ++i;
    while (i < q) *out++ = *i++;
    return static_cast<std::size_t>(out - buf);
}

namespace detail {
inline constexpr char DIGIT_PAIRS[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The four digits of v < 10000 at p.
inline void four_digits(char* p, std::uint32_t v) {
    const std::uint32_t hi = v / 100;
    std::memcpy(p, DIGIT_PAIRS + 2 * hi, 2);
    std::memcpy(p + 2, DIGIT_PAIRS + 2 * (v - hi * 100), 2);
}

// The eight digits of v < 100000000 at p.
inline void eight_digits(char* p, std::uint32_t v) {
    const std::uint32_t hi = v / 10000;
    four_digits(p, hi);
    four_digits(p + 4, v - hi * 10000);
}

// The decimal digits of v < 10^17, without leading zeros, ending at `end`;
// returns their count.
inline int digits_before(char* end, std::uint64_t v) {
    const std::uint64_t top = v / 100000000;
    const auto low = static_cast<std::uint32_t>(v - top * 100000000);
    const auto first = static_cast<std::uint32_t>(top / 100000000);
    eight_digits(end - 8, low);
    eight_digits(end - 16, static_cast<std::uint32_t>(top - std::uint64_t{first} * 100000000));
    end[-17] = static_cast<char>('0' + first);
    static constexpr std::uint64_t POWERS[] = {1ull,
                                               10ull,
                                               100ull,
                                               1000ull,
                                               10000ull,
                                               100000ull,
                                               1000000ull,
                                               10000000ull,
                                               100000000ull,
                                               1000000000ull,
                                               10000000000ull,
                                               100000000000ull,
                                               1000000000000ull,
                                               10000000000000ull,
                                               100000000000000ull,
                                               1000000000000000ull,
                                               10000000000000000ull,
                                               100000000000000000ull};
    const int t = ((64 - std::countl_zero(v | 1)) * 1233) >> 12;  // log10(v), or one more
    return t - (v < POWERS[t] ? 1 : 0) + 1;
}
}  // namespace detail

// The same text as `format_number`, from the shortest digits and their
// exponent placed directly. Integers whose shortest digits need padding
// with zeros (the float ones print exactly) go the long way.
template <std::floating_point F>
std::size_t format_number_fast(char* buf, F v) {
    if (!std::isfinite(v)) return format_number(buf, v);
    char* p = buf;
    if (std::signbit(v)) *p++ = '-';
    const F a = std::fabs(v);
    if (a == F(0)) {
        std::memcpy(p, "0.0", 3);
        return static_cast<std::size_t>(p + 3 - buf);
    }
    const auto dec = fmt::detail::dragonbox::to_decimal(a);
    char digits[24];
    const int n = detail::digits_before(digits + sizeof digits, dec.significand);
    const char* d = digits + sizeof digits - n;
    const int point = n + dec.exponent;  // digits before the decimal point
    if (a >= F(1e-4) && a < F(1e16)) {
        if (point > n) return format_number(buf, v);
        if (point <= 0) {
            *p++ = '0';
            *p++ = '.';
            for (int i = 0; i < -point; ++i) *p++ = '0';
            std::memcpy(p, d, static_cast<std::size_t>(n));
            p += n;
        } else if (point == n) {
            std::memcpy(p, d, static_cast<std::size_t>(n));
            p += n;
            *p++ = '.';
            *p++ = '0';
        } else {
            std::memcpy(p, d, static_cast<std::size_t>(point));
            p += point;
            *p++ = '.';
            std::memcpy(p, d + point, static_cast<std::size_t>(n - point));
            p += n - point;
        }
        return static_cast<std::size_t>(p - buf);
    }
    *p++ = d[0];
    if (n > 1) {
        *p++ = '.';
        std::memcpy(p, d + 1, static_cast<std::size_t>(n - 1));
        p += n - 1;
    }
    *p++ = 'e';
    int e = point - 1;
    if (e < 0) {
        *p++ = '-';
        e = -e;
    }
    if (e >= 100) {
        *p++ = static_cast<char>('0' + e / 100);
        e %= 100;
        std::memcpy(p, detail::DIGIT_PAIRS + 2 * e, 2);
        p += 2;
    } else if (e >= 10) {
        std::memcpy(p, detail::DIGIT_PAIRS + 2 * e, 2);
        p += 2;
    } else {
        *p++ = static_cast<char>('0' + e);
    }
    return static_cast<std::size_t>(p - buf);
}

// A sink with its own way of writing numbers (a cache of their texts) is
// handed them whole.
template <class Sink, std::floating_point F>
void write_number(Sink& out, F v) {
    if constexpr (requires { out.number(v); }) return out.number(v);
    char buf[NUMBER_CHARS];
    out.write(std::string_view(buf, format_number(buf, v)));
}

template <class Sink>
void write_quoted(Sink& out, std::string_view s) {
    static constexpr char HEX[] = "0123456789abcdef";
    out.write("\"");
    std::size_t run = 0;  // start of the bytes not yet written
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::uint32_t code = c;
        std::size_t len = 1;
        // C1 controls are the two-byte sequences c2 80 to c2 9f.
        if (c == 0xc2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(s[i + 1]) <= 0x9f) {
            code = static_cast<unsigned char>(s[i + 1]);
            len = 2;
        } else if (c >= 0x80) {
            ++i;
            continue;
        }
        const bool control = code < 0x20 || (code >= 0x7f && code <= 0x9f);
        if (!control && code != '"' && code != '\\') {
            i += len;
            continue;
        }
        out.write(s.substr(run, i - run));
        switch (code) {
            case '"': out.write("\\\""); break;
            case '\\': out.write("\\\\"); break;
            case '\n': out.write("\\n"); break;
            case '\r': out.write("\\r"); break;
            case '\t': out.write("\\t"); break;
            default: {
                char esc[8] = {'\\', 'u', '{', '0', '0', '}', 0, 0};
                std::size_t n = 3;
                if (code >= 0x10) esc[n++] = HEX[code >> 4];
                esc[n++] = HEX[code & 15];
                esc[n++] = '}';
                out.write(std::string_view(esc, n));
            }
        }
        i += len;
        run = i;
    }
    out.write(s.substr(run));
    out.write("\"");
}

template <class Sink>
void write_vec3(Sink& out, const Vec3& v) {
    out.write("[");
    write_number(out, v.x);
    out.write(", ");
    write_number(out, v.y);
    out.write(", ");
    write_number(out, v.z);
    out.write("]");
}

template <class Sink, class T>
void write(Sink& out, const T& v);

template <class Sink, class List>
void write_list(Sink& out, const List& list) {
    out.write("[");
    bool first = true;
    for (const auto& e : list) {
        if (!first) out.write(", ");
        first = false;
        const typename List::value_type& item = e;  // also a vector<bool> bit
        write(out, item);
    }
    out.write("]");
}

template <class Sink, class... T>
void write_tuple(Sink& out, const T&... items) {
    out.write("(");
    bool first = true;
    ((out.write(first ? "" : ", "), first = false, write(out, items)), ...);
    out.write(")");
}

// Writes "Name { a: .., b: .. }" from a field walk.
template <class Sink, class Walk>
void write_record(Sink& out, std::string_view name, Walk&& walk) {
    out.write(name);
    out.write(" { ");
    bool first = true;
    walk([&](std::string_view field, const auto& value) {
        if (!first) out.write(", ");
        first = false;
        out.write(field);
        out.write(": ");
        write(out, value);
    });
    out.write(" }");
}

template <class Sink, class T>
void write(Sink& out, const T& v) {
    if constexpr (std::is_same_v<T, bool>) {
        out.write(v ? "true" : "false");
    } else if constexpr (std::is_enum_v<T>) {
        out.write(name_of(v));
    } else if constexpr (std::is_integral_v<T>) {
        char buf[24];
        const auto r = std::to_chars(buf, buf + sizeof buf, v);
        out.write(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
    } else if constexpr (std::is_floating_point_v<T>) {
        write_number(out, v);
    } else if constexpr (std::is_same_v<T, std::string>) {
        write_quoted(out, v);
    } else if constexpr (std::is_same_v<T, Vec3>) {
        write_vec3(out, v);
    } else if constexpr (UnitRecord<T>) {
        out.write(T::TYPE_NAME);
    } else if constexpr (Record<T> && requires { v.value; }) {
        out.write(T::TYPE_NAME);  // a variant with one unnamed payload
        out.write("(");
        write(out, v.value);
        out.write(")");
    } else if constexpr (Record<T>) {
        write_record(out, T::TYPE_NAME, [&](auto&& visit) { v.for_each_field(visit); });
    } else if constexpr (Described<T>) {
        write_record(out, type_name(v), [&](auto&& visit) { describe(v, visit); });
    } else if constexpr (is_optional<T>) {
        if (!v) return out.write("None");
        out.write("Some(");
        write(out, *v);
        out.write(")");
    } else if constexpr (is_shared<T>) {
        // A shared value prints as what it holds; a null one as absent.
        if (!v) return out.write("None");
        out.write("Some(");
        write(out, *v);
        out.write(")");
    } else if constexpr (is_variant<T>) {
        std::visit([&](const auto& alt) { write(out, alt); }, v);
    } else if constexpr (is_pair<T>) {
        write_tuple(out, v.first, v.second);
    } else if constexpr (is_tuple<T>) {
        std::apply([&](const auto&... items) { write_tuple(out, items...); }, v);
    } else if constexpr (is_list<T>) {
        write_list(out, v);
    } else {
        static_assert(sizeof(T) == 0, "no state text for this type");
    }
}

}  // namespace kro_sim::text
