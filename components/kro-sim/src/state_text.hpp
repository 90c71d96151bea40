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
inline constexpr bool is_array = false;
template <class T, std::size_t N>
inline constexpr bool is_array<std::array<T, N>> = true;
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

// The eight ASCII digits of v < 10^8, the first in the lowest byte: the
// halves, quarters and digits split in parallel lanes of one word.
inline std::uint64_t eight_digits(std::uint32_t v) {
    std::uint64_t y = (v / 10000) | (std::uint64_t{v % 10000} << 32);
    std::uint64_t z = ((y * 10486) >> 20) & 0x0000007f0000007full;  // /100 for lanes < 10^4
    y = z | ((y - z * 100) << 16);
    z = ((y * 103) >> 10) & 0x000f000f000f000full;  // /10 for lanes < 100
    y = z | ((y - z * 10) << 8);
    return y + 0x3030303030303030ull;
}

inline constexpr std::uint64_t POWERS_OF_TEN[] = {1ull,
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

// How many decimal digits v < 10^17 has (1 for 0).
inline int digit_count(std::uint64_t v) {
    const int t = ((64 - std::countl_zero(v | 1)) * 1233) >> 12;  // log10(v), or one more
    return t - (v < POWERS_OF_TEN[t] ? 1 : 0) + 1;
}

// The 17 digits of v < 10^17, leading zeros kept: the first one and the
// other 16 as bytes of one 128-bit word (the first in the lowest byte).
struct Digits17 {
    char first;
    unsigned __int128 rest;
};
inline Digits17 digits17(std::uint64_t v) {
    const std::uint64_t first = v / 10000000000000000ull;
    const std::uint64_t r = v - first * 10000000000000000ull;
    const auto hi = static_cast<std::uint32_t>(r / 100000000);
    const auto lo = static_cast<std::uint32_t>(r - std::uint64_t{hi} * 100000000);
    return {static_cast<char>('0' + first),
            eight_digits(hi) | (static_cast<unsigned __int128>(eight_digits(lo)) << 64)};
}

// The shortest decimal that reads back as a normal double: digits
// `significand` (no trailing zeros) times 10^`exponent`, the closest one
// when several are as short, ties to an even last digit. Found from the
// rounding interval's ends scaled by a 126-bit power of ten (the
// scale-and-round method with one candidate a digit shorter); the powers
// cover 10^0 to 10^(TEN_POWERS - 1): every double from about 1e-61 to
// 2^56. `ok` is false outside them.
struct Shortest {
    std::uint64_t significand = 0;
    int exponent = 0;
    bool ok = false;
};

inline constexpr int TEN_POWERS = 78;  // 10^77 < 2^256

// floor(10^j * 2^(126 - bits of 10^j)) + 1 as its top 63 bits and low 63.
struct ScaledTen {
    std::uint64_t g1, g0;
};
inline constexpr std::array<ScaledTen, TEN_POWERS> SCALED_TENS = [] {
    std::array<ScaledTen, TEN_POWERS> t{};
    std::uint64_t p[4] = {1, 0, 0, 0};  // 10^j, little-endian words
    for (int j = 0; j < TEN_POWERS; ++j) {
        int bits = 0;
        for (int i = 3; i >= 0 && bits == 0; --i)
            if (p[i] != 0) bits = 64 * i + 64 - std::countl_zero(p[i]);
        // The top 126 bits (exact below 2^126: shifted up).
        const auto bit = [&](int i) { return i < 0 ? 0u : static_cast<unsigned>((p[i / 64] >> (i % 64)) & 1); };
        unsigned __int128 g = 0;
        for (int i = bits - 1; i >= bits - 126; --i) g = (g << 1) | bit(i);
        g += 1;
        t[static_cast<std::size_t>(j)] = {static_cast<std::uint64_t>(g >> 63),
                                          static_cast<std::uint64_t>(g) & 0x7fffffffffffffffull};
        std::uint64_t carry = 0;
        for (std::uint64_t& w : p) {
            const unsigned __int128 x = static_cast<unsigned __int128>(w) * 10 + carry;
            w = static_cast<std::uint64_t>(x);
            carry = static_cast<std::uint64_t>(x >> 64);
        }
    }
    return t;
}();

// floor(q log10 2), floor(log10(3/4 2^q)) and floor(e log2 10), exact over
// the exponents of doubles.
constexpr int floor_log10_pow2(int q) { return static_cast<int>((std::int64_t{q} * 661971961083ll) >> 41); }
constexpr int floor_log10_three_quarters_pow2(int q) {
    return static_cast<int>((std::int64_t{q} * 661971961083ll - 274743187321ll) >> 41);
}
constexpr int floor_log2_pow10(int e) { return static_cast<int>((std::int64_t{e} * 913124641741ll) >> 38); }

// cp * g / 2^127 rounded to odd: its floor with the lowest bit set when
// anything was dropped.
inline std::uint64_t round_to_odd(const ScaledTen& g, std::uint64_t cp) {
    const auto x1 = static_cast<std::uint64_t>((static_cast<unsigned __int128>(g.g0) * cp) >> 64);
    const unsigned __int128 y = static_cast<unsigned __int128>(g.g1) * cp;
    const std::uint64_t z = (static_cast<std::uint64_t>(y) >> 1) + x1;
    const std::uint64_t vbp = static_cast<std::uint64_t>(y >> 64) + (z >> 63);
    constexpr std::uint64_t MASK63 = 0x7fffffffffffffffull;
    return vbp | (((z & MASK63) + MASK63) >> 63);
}

[[gnu::always_inline]] inline Shortest shortest_double(double v) {
    const auto bits = std::bit_cast<std::uint64_t>(v);
    const auto biased = static_cast<int>((bits >> 52) & 0x7ff);
    if (biased == 0 || biased == 0x7ff) return {};
    constexpr std::uint64_t C_MIN = 1ull << 52;
    const std::uint64_t c = C_MIN | (bits & (C_MIN - 1));
    const int q = biased - 1075;  // v = c * 2^q
    Shortest r{0, 0, true};
    if (q < 0 && q > -53 && ((c >> -q) << -q) == c) {
        r.significand = c >> -q;  // a whole number below 2^53 is its own digits
    } else {
        const std::uint64_t out = c & 1;  // an odd c's interval is open
        const std::uint64_t cb = c << 2, cbr = cb + 2;
        std::uint64_t cbl;
        int k;
        if (c != C_MIN) {
            cbl = cb - 2;
            k = floor_log10_pow2(q);
        } else {  // the gap below a power of two is half the one above
            cbl = cb - 1;
            k = floor_log10_three_quarters_pow2(q);
        }
        if (-k < 0 || -k >= TEN_POWERS) return {};
        const int h = q + floor_log2_pow10(-k) + 2;
        const ScaledTen& g = SCALED_TENS[static_cast<std::size_t>(-k)];
        const std::uint64_t vb = round_to_odd(g, cb << h);
        const std::uint64_t vbl = round_to_odd(g, cbl << h);
        const std::uint64_t vbr = round_to_odd(g, cbr << h);
        // The candidates a digit shorter (sp10, tp10) and of s's length
        // (s, t), chosen without branches: which one wins is data.
        const std::uint64_t s = vb >> 2, t = s + 1;
        const std::uint64_t s10 = s / 10, sp10 = s10 * 10, tp10 = sp10 + 10;
        const bool upin = vbl + out <= sp10 << 2;
        const bool wpin = (tp10 << 2) + out <= vbr;
        const bool uin = vbl + out <= s << 2;
        const bool win = (t << 2) + out <= vbr;
        const auto cmp = static_cast<std::int64_t>(vb - ((s + t) << 1));
        const bool closer_s = cmp < 0 || (cmp == 0 && (s & 1) == 0);
        const std::uint64_t same_length = uin != win ? (uin ? s : t) : (closer_s ? s : t);
        const bool shorter = s >= 100 && upin != wpin;
        r.significand = shorter ? s10 + (upin ? 0 : 1) : same_length;
        r.exponent = k + (shorter ? 1 : 0);
    }
    while (r.significand % 10 == 0) {
        r.significand /= 10;
        ++r.exponent;
    }
    return r;
}

// The text of a finite, nonzero number from the 17 digits `d` of a
// significand with nd digits, the first n of them significant, and
// `point` digits before the decimal point: plain ("12.5", "0.0012",
// "60.0"; point >= -3) or as d.ddde-N. Written from registers in whole
// stores (nothing written is read back) anywhere in o0[0..NUMBER_CHARS);
// 0 where the plain form's digits stop before the point (point > nd).
inline std::size_t text_of_digits(char* const o0, const Digits17& d, int nd, int n, int point, bool negative,
                                  bool plain) {
    if (plain && point > nd) return 0;
    const int long17 = nd == 17 ? 1 : 0;
    const unsigned __int128 x = d.rest >> (8 * (16 - nd + long17));  // the nd digits, less the 17th's first
    char* o = o0;
    *o = '-';
    o += negative ? 1 : 0;
    if (!plain) {
        // The digits written one place on, the first moved before the '.'.
        o[1] = d.first;
        std::memcpy(o + 1 + long17, &x, 16);
        o[0] = long17 ? d.first : static_cast<char>(x);
        o[1] = '.';
        o += n > 1 ? n + 1 : 1;
        *o++ = 'e';
        int e = point - 1;
        if (e < 0) {
            *o++ = '-';
            e = -e;
        }
        if (e >= 100) {
            *o++ = static_cast<char>('0' + e / 100);
            e %= 100;
            std::memcpy(o, DIGIT_PAIRS + 2 * e, 2);
            o += 2;
        } else if (e >= 10) {
            std::memcpy(o, DIGIT_PAIRS + 2 * e, 2);
            o += 2;
        } else {
            *o++ = static_cast<char>('0' + e);
        }
    } else if (point <= 0) {
        std::memcpy(o, "0.000", 5);
        o += 2 - point;
        *o = d.first;
        std::memcpy(o + long17, &x, 16);
        o += n;
    } else {
        *o = d.first;
        std::memcpy(o + long17, &x, 16);
        if (point < n) {
            o[point] = '.';
            const unsigned __int128 after = x >> (8 * (point - long17));
            std::memcpy(o + point + 1, &after, 16);
            o += n + 1;
        } else {
            std::memcpy(o + point, ".0", 2);
            o += point + 2;
        }
    }
    return static_cast<std::size_t>(o - o0);
}
}  // namespace detail

// The same text as `format_number`, from the shortest digits and their
// exponent placed directly. Integers whose shortest digits need padding
// with zeros (the float ones print exactly) go the long way. Writes
// anywhere in buf[0..NUMBER_CHARS), not only the text's bytes.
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
    std::uint64_t sig;
    int exponent;
    detail::Shortest own;
    if constexpr (std::is_same_v<F, double>) own = detail::shortest_double(a);
    if (own.ok) {
        sig = own.significand;
        exponent = own.exponent;
    } else {
        const auto dec = fmt::detail::dragonbox::to_decimal(a);
        sig = dec.significand;
        exponent = dec.exponent;
    }
    const int n = detail::digit_count(sig);
    const int point = n + exponent;  // digits before the decimal point
    const bool plain = a >= F(1e-4) && a < F(1e16);
    const std::size_t len = detail::text_of_digits(buf, detail::digits17(sig), n, n, point, std::signbit(v), plain);
    return len != 0 ? len : format_number(buf, v);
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

// A sink that keeps the texts of the values from one text to the next is
// handed every value whole (numbers, integers, names, texts) and told of
// every choice the rest of the text follows from (a list's length, an
// option's presence, a variant's alternative); given the same choices, the
// text between the values is the same.
template <class Sink>
concept ItemSink = requires { Sink::ITEMS; };

template <class Sink>
void write_choice(Sink& out, std::uint64_t choice) {
    if constexpr (ItemSink<Sink>) out.choice(choice);
}
// Ends what follows from the last choice not yet ended.
template <class Sink>
void end_choice(Sink& out) {
    if constexpr (ItemSink<Sink>) out.end_choice();
}

// A name: an enumerator's or a truth value's, fixed text at a fixed place.
template <class Sink>
void write_name(Sink& out, std::string_view name) {
    if constexpr (ItemSink<Sink>) out.name(name);
    else out.write(name);
}

template <class Sink, class T>
void write(Sink& out, const T& v);

template <class Sink, class List>
void write_list(Sink& out, const List& list) {
    if constexpr (!is_array<List>) write_choice(out, list.size());
    out.write("[");
    bool first = true;
    for (const auto& e : list) {
        if (!first) out.write(", ");
        first = false;
        const typename List::value_type& item = e;  // also a vector<bool> bit
        write(out, item);
    }
    out.write("]");
    if constexpr (!is_array<List>) end_choice(out);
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
        write_name(out, v ? "true" : "false");
    } else if constexpr (std::is_enum_v<T>) {
        write_name(out, name_of(v));
    } else if constexpr (std::is_integral_v<T> && ItemSink<Sink>) {
        out.integer(v);
    } else if constexpr (std::is_integral_v<T>) {
        char buf[24];
        const auto r = std::to_chars(buf, buf + sizeof buf, v);
        out.write(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
    } else if constexpr (std::is_floating_point_v<T>) {
        write_number(out, v);
    } else if constexpr (std::is_same_v<T, std::string> && ItemSink<Sink>) {
        out.quoted(v);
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
    } else if constexpr (is_optional<T> || is_shared<T>) {
        // A shared value prints as what it holds; a null one as absent.
        write_choice(out, v ? 1 : 0);
        if (!v) {
            out.write("None");
        } else {
            out.write("Some(");
            write(out, *v);
            out.write(")");
        }
        end_choice(out);
    } else if constexpr (is_variant<T>) {
        write_choice(out, v.index());
        std::visit([&](const auto& alt) { write(out, alt); }, v);
        end_choice(out);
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
