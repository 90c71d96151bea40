/*
 * Reads integers, floats, byte ranges and zero-terminated strings out of a byte buffer, and
 * decodes, splits and trims UTF-8 text. The offset-based readers check the range before touching
 * the data and report failure through `Result`; the `Cursor` methods call them and move the
 * position on only after a successful read. The text functions share one decoder that reports a
 * malformed byte as U+FFFD with length 1, so their loops keep advancing on bad input. Line
 * splitting and trimming return views into the caller's text, which must outlive them.
 */
#include "kro_formats/util.hpp"

#include <bit>
#include <cstring>

namespace kro_formats {

std::string FormatError::to_string() const {
    if (const auto* m = std::get_if<Message>(&value)) return m->text;
    const auto& o = std::get<OutOfData>(value);
    return fmt::format("read of {} bytes at {:#x}", o.len, o.offset);
}

// Errors of different kinds are unequal whatever they hold. Checking the index first also
// guarantees that the `std::get` calls on `b` below find the alternative held by `a`.
bool operator==(const FormatError& a, const FormatError& b) {
    if (a.value.index() != b.value.index()) return false;
    if (const auto* m = std::get_if<FormatError::Message>(&a.value))
        return m->text == std::get<FormatError::Message>(b.value).text;
    const auto& x = std::get<FormatError::OutOfData>(a.value);
    const auto& y = std::get<FormatError::OutOfData>(b.value);
    return x.offset == y.offset && x.len == y.len;
}

// Bytes 0A FF give "[0a, ff]", and an empty input gives "[]".
std::string hex_list(Bytes bytes) {
    std::string out = "[";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i) out += ", ";
        out += fmt::format("{:02x}", bytes[i]);
    }
    out += "]";
    return out;
}

namespace {

// The value is put together byte by byte, so neither the host's byte order nor the alignment of
// `offset` matters. Bytes 34 12 read as 0x1234 by default and as 0x3412 with `BigEndian`.
template <class T, bool BigEndian = false>
Result<T> read_int(Bytes data, std::uint64_t offset) {
    constexpr std::uint64_t w = sizeof(T);
    if (!fits(data.size(), offset, w)) return out_of_data(offset, w);
    std::make_unsigned_t<T> v = 0;
    for (std::uint64_t i = 0; i < w; ++i) {
        const std::uint64_t shift = BigEndian ? (w - 1 - i) * 8 : i * 8;
        // The inner cast widens the byte before the shift; otherwise it would be promoted to
        // `int`, too narrow for the shifts of up to 56 bits that a 64-bit read needs. The outer
        // cast brings 16-bit and smaller types back from that promotion.
        v |= static_cast<std::make_unsigned_t<T>>(static_cast<std::make_unsigned_t<T>>(data[offset + i]) << shift);
    }
    return static_cast<T>(v);
}

}  // namespace

Result<std::uint8_t> read_u8(Bytes d, std::uint64_t o) { return read_int<std::uint8_t>(d, o); }
Result<std::uint16_t> read_u16(Bytes d, std::uint64_t o) { return read_int<std::uint16_t>(d, o); }
Result<std::uint32_t> read_u32(Bytes d, std::uint64_t o) { return read_int<std::uint32_t>(d, o); }
Result<std::uint64_t> read_u64(Bytes d, std::uint64_t o) { return read_int<std::uint64_t>(d, o); }
Result<std::int16_t> read_i16(Bytes d, std::uint64_t o) { return read_int<std::int16_t>(d, o); }
Result<std::int32_t> read_i32(Bytes d, std::uint64_t o) { return read_int<std::int32_t>(d, o); }
Result<std::uint16_t> read_u16_be(Bytes d, std::uint64_t o) { return read_int<std::uint16_t, true>(d, o); }
Result<std::uint32_t> read_u32_be(Bytes d, std::uint64_t o) { return read_int<std::uint32_t, true>(d, o); }
Result<float> read_f32(Bytes d, std::uint64_t o) {
    auto v = read_u32(d, o);
    if (!v) return std::unexpected(v.error());
    // The bits are reinterpreted, not converted by value: 0x3F800000 becomes 1.0.
    return std::bit_cast<float>(*v);
}
Result<Bytes> read_bytes(Bytes d, std::uint64_t o, std::uint64_t n) {
    if (!fits(d.size(), o, n)) return out_of_data(o, n);
    return d.subspan(static_cast<std::size_t>(o), static_cast<std::size_t>(n));
}

namespace {
// `w` must equal the number of bytes `read` consumes, since nothing here checks it. On failure the
// position stays where it was.
template <class T, class F>
Result<T> advance(Cursor& c, std::uint64_t w, F read) {
    auto v = read(c.data, c.pos);
    if (v) c.pos += w;
    return v;
}
}  // namespace

Result<std::uint8_t> Cursor::u8() { return advance<std::uint8_t>(*this, 1, read_u8); }
Result<std::uint16_t> Cursor::u16() { return advance<std::uint16_t>(*this, 2, read_u16); }
Result<std::uint32_t> Cursor::u32() { return advance<std::uint32_t>(*this, 4, read_u32); }
Result<std::uint64_t> Cursor::u64() { return advance<std::uint64_t>(*this, 8, read_u64); }
Result<std::int16_t> Cursor::i16() { return advance<std::int16_t>(*this, 2, read_i16); }
Result<std::int32_t> Cursor::i32() { return advance<std::int32_t>(*this, 4, read_i32); }
Result<float> Cursor::f32() { return advance<float>(*this, 4, read_f32); }
Result<std::uint16_t> Cursor::u16_be() { return advance<std::uint16_t>(*this, 2, read_u16_be); }
Result<std::uint32_t> Cursor::u32_be() { return advance<std::uint32_t>(*this, 4, read_u32_be); }
Result<Bytes> Cursor::bytes(std::uint64_t n) {
    auto v = read_bytes(data, pos, n);
    if (v) pos += n;
    return v;
}

Result<std::string> read_cstr(Bytes data, std::uint64_t offset) {
    // An offset beyond the end is an out-of-data error, while one exactly at the end counts as a
    // string lacking its terminator. The latter is handled before `memchr`, which therefore has at
    // least one byte to search.
    if (offset > data.size()) return out_of_data(offset, 1);
    if (offset == data.size()) return fail(fmt::format("unterminated string at {:#x}", offset));
    const std::uint8_t* start = data.data() + offset;
    const auto* zero = static_cast<const std::uint8_t*>(std::memchr(start, 0, data.size() - offset));
    if (zero == nullptr) return fail(fmt::format("unterminated string at {:#x}", offset));
    return latin1_string(Bytes(start, static_cast<std::size_t>(zero - start)));
}

Result<std::string> read_cstr_at(Cursor& c) {
    auto s = read_cstr(c.data, c.pos);
    if (!s) return s;
    // The Latin-1 text may be longer than its bytes; step past the zero byte.
    const auto* zero = static_cast<const std::uint8_t*>(
        std::memchr(c.data.data() + c.pos, 0, c.data.size() - c.pos));
    // `zero` cannot be null here, because `read_cstr` has already found a terminator from the same
    // position.
    c.pos = static_cast<std::uint64_t>(zero - c.data.data()) + 1;
    return s;
}

// A flag byte comes first: zero means no string follows, and any other value means one does. The
// flag stays consumed even if reading the string then fails, unlike the plain `Cursor` reads,
// which leave the position alone on error.
Result<std::optional<std::string>> read_opt_cstr_at(Cursor& c) {
    if (c.pos >= c.data.size()) return out_of_data(c.pos, 1);
    const std::uint8_t present = c.data[c.pos];
    c.pos += 1;
    if (present == 0) return std::optional<std::string>{};
    auto s = read_cstr_at(c);
    if (!s) return std::unexpected(s.error());
    return std::optional<std::string>(std::move(*s));
}

// Words are little-endian and contiguous. The first one that does not fit ends the read with an
// error carrying that word's own offset, and no partial array is returned.
template <std::size_t N>
static Result<std::array<std::uint32_t, N>> read_words(Bytes data, std::uint64_t offset) {
    std::array<std::uint32_t, N> out{};
    for (std::size_t i = 0; i < N; ++i) {
        auto w = read_u32(data, offset + 4 * i);
        if (!w) return std::unexpected(w.error());
        out[i] = *w;
    }
    return out;
}
Result<std::array<std::uint32_t, 16>> read_words16(Bytes d, std::uint64_t o) { return read_words<16>(d, o); }
Result<std::array<std::uint32_t, 8>> read_words8(Bytes d, std::uint64_t o) { return read_words<8>(d, o); }

// Latin-1 byte values equal their code points, so bytes from 0x80 up need exactly two UTF-8 bytes.
// For example, E9 becomes C3 A9.
std::string latin1_string(Bytes bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::uint8_t b : bytes) {
        if (b < 0x80) {
            out.push_back(static_cast<char>(b));
        } else {
            out.push_back(static_cast<char>(0xC0 | (b >> 6)));
            out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
        }
    }
    return out;
}

// `i` must be below `s.size()`, as the first byte is read unchecked. E2 82 AC gives 0x20AC with
// length 3. Every failure returns length 1, even for a longer damaged sequence, so the caller
// resumes at the very next byte.
std::pair<char32_t, std::size_t> decode_utf8(std::string_view s, std::size_t i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) return {b0, 1};
    std::size_t len = 0;
    char32_t cp = 0;
    char32_t min = 0;
    if ((b0 & 0xE0) == 0xC0) { len = 2; cp = b0 & 0x1F; min = 0x80; }
    else if ((b0 & 0xF0) == 0xE0) { len = 3; cp = b0 & 0x0F; min = 0x800; }
    else if ((b0 & 0xF8) == 0xF0) { len = 4; cp = b0 & 0x07; min = 0x10000; }
    else return {0xFFFD, 1};
    if (i + len > s.size()) return {0xFFFD, 1};
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return {0xFFFD, 1};
        cp = (cp << 6) | (b & 0x3F);
    }
    // `min` rejects overlong forms: C0 80 decodes to 0, which is below the 0x80 a two-byte
    // sequence must reach. Surrogates and values above U+10FFFF fail too.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {0xFFFD, 1};
    return {cp, len};
}

// Valid sequences are copied, and each malformed stretch becomes a single U+FFFD. A truncated
// sequence is replaced as a whole: E2 82 41 gives one U+FFFD and then "A", whereas `decode_utf8`
// would report E2 and 82 separately.
std::string utf8_lossy(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b0 = static_cast<unsigned char>(s[i]);
        if (b0 < 0x80) {
            out.push_back(static_cast<char>(b0));
            ++i;
            continue;
        }
        // The continuation bytes a lead byte needs, and the range its first
        // one must fall in (no overlong forms, surrogates or values past U+10FFFF).
        std::size_t need = 0;
        unsigned char lo = 0x80;
        unsigned char hi = 0xBF;
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            need = 1;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            need = 2;
            if (b0 == 0xE0) lo = 0xA0;
            if (b0 == 0xED) hi = 0x9F;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            need = 3;
            if (b0 == 0xF0) lo = 0x90;
            if (b0 == 0xF4) hi = 0x8F;
        }
        std::size_t len = 1;
        // Bytes that cannot lead a sequence (80 to C1, F5 to FF) leave `need` at 0 and are
        // replaced one at a time.
        bool ok = need > 0;
        for (std::size_t k = 0; ok && k < need; ++k) {
            if (i + len >= s.size()) {
                ok = false;
                break;
            }
            const auto b = static_cast<unsigned char>(s[i + len]);
            // Just the first continuation byte has the narrowed range. A byte that fails is not
            // counted in `len`, so the outer loop examines it again as a possible lead byte.
            if (b < (k == 0 ? lo : 0x80) || b > (k == 0 ? hi : 0xBF)) {
                ok = false;
                break;
            }
            ++len;
        }
        if (ok) out.append(s.substr(i, len));
        else out.append("\xEF\xBF\xBD");
        i += len;
    }
    return out;
}

namespace {
bool is_line_break(char32_t c) {
    return (c >= 0x0A && c <= 0x0D) || (c >= 0x1C && c <= 0x1E) || c == 0x85 || c == 0x2028 ||
           c == 0x2029;
}
}  // namespace

// Breaks are dropped from the lines and blank lines in between are kept. A final break adds no
// empty line: "a\r\n\nb\n" gives "a", "" and "b". Empty text gives no lines.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        auto [c, len] = decode_utf8(text, i);
        if (is_line_break(c)) {
            lines.push_back(text.substr(start, i - start));
            i += len;
            // CR LF counts as one break; without this step the LF would produce an extra empty
            // line.
            if (c == 0x0D && i < text.size() && text[i] == '\n') ++i;
            start = i;
        } else {
            i += len;
        }
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

bool is_reader_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 ||
           c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

// Differs from `is_reader_space` just in leaving out the four separators 0x1C to 0x1F.
bool is_unicode_space(char32_t c) { return c != 0x1C && c != 0x1D && c != 0x1E && c != 0x1F && is_reader_space(c); }

namespace {

// A malformed byte decodes to U+FFFD, which neither space test accepts, so trimming stops there.
template <class IsSpace>
std::string_view trim_start_by(std::string_view text, IsSpace is_space) {
    std::size_t i = 0;
    while (i < text.size()) {
        auto [c, len] = decode_utf8(text, i);
        if (!is_space(c)) break;
        i += len;
    }
    return text.substr(i);
}

template <class IsSpace>
std::string_view trim_end_by(std::string_view text, IsSpace is_space) {
    std::size_t end = text.size();
    while (end > 0) {
        // Step back to the start of the last code point.
        std::size_t s = end - 1;
        while (s > 0 && (static_cast<unsigned char>(text[s]) & 0xC0) == 0x80 && end - s < 4) --s;
        auto [c, len] = decode_utf8(text, s);
        // The decoded character must end exactly at `end`. In 20 80 the step back lands on the
        // space, whose length 1 falls short of the stray 80, so nothing is trimmed.
        if (s + len != end || !is_space(c)) break;
        end = s;
    }
    return text.substr(0, end);
}

}  // namespace

std::string_view trim_space_start(std::string_view text) { return trim_start_by(text, is_reader_space); }
std::string_view trim_space_end(std::string_view text) { return trim_end_by(text, is_reader_space); }
std::string_view trim_space(std::string_view text) { return trim_space_end(trim_space_start(text)); }

std::string_view trim_unicode_space_start(std::string_view text) { return trim_start_by(text, is_unicode_space); }
std::string_view trim_unicode_space_end(std::string_view text) { return trim_end_by(text, is_unicode_space); }
std::string_view trim_unicode_space(std::string_view text) { return trim_unicode_space_end(trim_unicode_space_start(text)); }

}  // namespace kro_formats
