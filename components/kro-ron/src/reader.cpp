/*
 * Reads RON text on demand: the caller asks for the kind of value it expects, and one cursor moves
 * over the input to supply it. A stack of frames records the open containers and what is due next
 * in the innermost, so begin_value can take a pending colon and count nesting before a value is
 * read. The lex_ functions return an error text instead of recording it, which lets callers try
 * one reading and then another. The first recorded error sticks and later reads give up early, so
 * a caller can check once, with finish. StructReader sits on top and turns field names into
 * indexes.
 */
#include "kro_ron/reader.hpp"

#include <charconv>
#include <cmath>
#include <system_error>

#include <fmt/format.h>

#include "kro_formats/text_helpers.hpp"
#include "kro_ron/text.hpp"
#include "utf8.hpp"

namespace kro_ron {

namespace {

bool is_hex_digit(char c) { return kro_formats::text::hex_digit(c).has_value(); }

// The value of a digit that is_hex_digit accepted.
int hex_value(char c) { return *kro_formats::text::hex_digit(c); }

// Takes hex digits whatever the base, so in `12f` the whole run is taken and lex_integer can name
// the bad digit.
bool is_int_char(char c) { return is_hex_digit(c) || c == '_'; }

// Only finds where a run of float characters ends; parse_decimal checks their order afterwards.
bool is_float_char(char c) {
    return (c >= '0' && c <= '9') || c == 'e' || c == 'E' || c == '.' || c == '+' || c == '-' ||
           c == '_';
}

// A character as a message shows it: in single quotes, escaped.
std::string char_text(char32_t c) {
    std::string out = "'";
    switch (c) {
    case U'\0': out += "\\0"; break;
    case U'\t': out += "\\t"; break;
    case U'\r': out += "\\r"; break;
    case U'\n': out += "\\n"; break;
    case U'\\': out += "\\\\"; break;
    case U'\'': out += "\\'"; break;
    default:
        if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
        } else if (is_escaped_as_unicode(c)) {
            out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
        } else {
            kro_formats::text::append_utf8(out, c);
        }
    }
    out += '\'';
    return out;
}

// Rust-style decimal float syntax: [+-] digits [. digits] [(e|E) [+-] digits],
// with at least one mantissa digit.
bool decimal_float_syntax(std::string_view s) {
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    // Digits on both sides of the point are counted together, so `5.` and `.5` pass while `.` and
    // `e5` do not.
    std::size_t digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        std::size_t exp_digits = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++exp_digits;
        if (exp_digits == 0) return false;
    }
    return i == s.size();
}

// Whether a decimal text whose value is out of range overflows (rather than
// underflows): the decimal exponent of its first significant digit.
bool overflows(std::string_view s) {
    // For `1e400` the sum is 400 + (1 - 0) = 401, an overflow. For `0.001e-400` the first nonzero
    // digit has index 3, so the sum is -400 + (1 - 3) = -402, an underflow.
    std::int64_t int_digits = 0;
    std::int64_t first_nonzero = -1;
    std::int64_t index = 0;
    bool in_fraction = false;
    std::size_t i = 0;
    for (; i < s.size() && s[i] != 'e' && s[i] != 'E'; ++i) {
        char c = s[i];
        if (c == '.') {
            in_fraction = true;
        } else if (c >= '0' && c <= '9') {
            if (c != '0' && first_nonzero < 0) first_nonzero = index;
            ++index;
            if (!in_fraction) ++int_digits;
        }
    }
    std::int64_t exp = 0;
    if (i < s.size()) {
        ++i;
        bool neg = false;
        // The syntax check has already ensured a digit after the `e`, so s[i] is in range.
        if (s[i] == '+' || s[i] == '-') neg = s[i++] == '-';
        for (; i < s.size(); ++i) {
            // Digits past a billion are ignored, so an exponent of any length stays below ten
            // billion and cannot overflow.
            if (exp < 1'000'000'000) exp = exp * 10 + (s[i] - '0');
        }
        if (neg) exp = -exp;
    }
    return exp + (int_digits - first_nonzero) > 0;
}

// Converts decimal text to T. The syntax is checked first because from_chars alone would also take
// words such as `inf`. A value out of range is not an error: it gets a result by overflow or
// underflow.
template <class T>
bool parse_decimal(std::string_view s, T& out) {
    if (!decimal_float_syntax(s)) return false;
    bool negative = s.front() == '-';
    // from_chars refuses a leading plus, so the sign is cut off here and applied at the end, which
    // also keeps `-0.0` negative.
    if (s.front() == '+' || s.front() == '-') s.remove_prefix(1);
    auto res = std::from_chars(s.data(), s.data() + s.size(), out, std::chars_format::general);
    if (res.ec == std::errc::result_out_of_range) {
        if constexpr (std::is_same_v<T, float>) {
            // A float out of range is parsed again as a double and then narrowed: `1e-50` fits a
            // double and becomes 0 as a float. The nested call takes the other branch, so this
            // goes one level deep at most.
            double wide = 0;
            if (parse_decimal(s, wide)) {
                out = static_cast<float>(wide);
            } else {
                return false;
            }
        } else {
            out = overflows(s) ? std::numeric_limits<T>::infinity() : T{0};
        }
    } else if (res.ec != std::errc{} || res.ptr != s.data() + s.size()) {
        return false;
    }
    if (negative) out = -out;
    return true;
}

// An integer type suffix with the largest magnitude it admits without and with a minus sign.
struct Suffix {
    std::string_view name;
    std::uint64_t positive;
    // Zero for the unsigned types, so `-0u8` is accepted and `-1u8` is out of bounds.
    std::uint64_t negative;
};

// Magnitudes are unsigned because the lowest i64 has one that a signed 64-bit integer cannot hold.
constexpr Suffix INT_SUFFIXES[] = {
    {"i8", 127, 128},
    {"i16", 32767, 32768},
    {"i32", 2147483647, 2147483648ULL},
    {"i64", 9223372036854775807ULL, 9223372036854775808ULL},
    {"u8", 255, 0},
    {"u16", 65535, 0},
    {"u32", 4294967295ULL, 0},
    {"u64", 18446744073709551615ULL, 0},
};

}  // namespace

Reader::Reader(std::string_view text) : text_(text) {
    // Each push follows a successful enter, which bounds the nesting, so the stack has room from
    // the start.
    frames_.reserve(RECURSION_LIMIT + 1);
    // Checking the encoding once here means later decoding meets only well-formed sequences. This
    // error has no position, so it prints as the bare message.
    if (!detail::valid_utf8(text)) {
        error_ = Error{INVALID_UTF8, std::nullopt, std::nullopt};
        return;
    }
    read_header();
}

// Handles any number of `#![enable(...)]` attributes. It runs in the constructor because the flags
// it sets change how the first value is read.
void Reader::read_header() {
    skip_ws();
    while (ok() && peek() == '#') {
        static constexpr std::string_view OPEN[] = {"#", "!", "[", "enable", "("};
        for (auto piece : OPEN) {
            skip_ws();
            if (!ok()) return;
            if (!starts_with(piece)) {
                fail("Expected an `#![enable(...)]` attribute");
                return;
            }
            pos_ += piece.size();
        }
        skip_ws();
        while (ok()) {
            std::string_view name = identifier();
            if (!ok()) return;
            if (name == "implicit_some") {
                implicit_some_ = true;
            } else if (name == "explicit_struct_names") {
                explicit_struct_names_ = true;
            } else if (name == "unwrap_variant_newtypes") {
                unwrap_variant_newtypes_ = true;
            } else if (name != "unwrap_newtypes") {
                fail("No RON extension named " + ident_text(name));
                return;
            }
            skip_ws();
            bool comma = consume(',');
            skip_ws();
            if (!ok()) return;
            // A comma may trail the last name, as in `implicit_some,)`, but two names without a
            // comma between them are an error.
            bool another = ident_continues_at(pos_);
            if (!comma && another) {
                fail("Expected comma");
                return;
            }
            if (!comma || !another) break;
        }
        for (char piece : {')', ']'}) {
            skip_ws();
            if (!ok()) return;
            if (!consume(piece)) {
                fail("Expected closing `)]` after the enable attribute");
                return;
            }
        }
        skip_ws();
    }
}

// To be called last: it returns the first error recorded, or reports text left over after the
// value, as in `1 2`.
std::expected<void, Error> Reader::finish() {
    if (ok()) {
        skip_ws();
        if (ok() && !at_end()) fail("Non-whitespace trailing characters");
    }
    if (error_) return std::unexpected(*error_);
    return {};
}

// ---- positions and errors

Position Reader::position_at(std::size_t offset) const {
    // Scans from the start of the text. fail_at does this only for the first error, so ordinary
    // reading does not pay for it.
    Position p;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < offset; ++i) {
        if (text_[i] == '\n') {
            ++p.line;
            line_start = i + 1;
        }
    }
    for (std::size_t i = line_start; i < offset; ++i) {
        // UTF-8 continuation bytes are not counted, so columns are characters: in `é1` the digit
        // is one column after the é, not two.
        if ((static_cast<std::uint8_t>(text_[i]) & 0xc0) != 0x80) ++p.column;
    }
    return p;
}

// Drops any error after the first, so the one reported is the earliest. Offsets past the end are
// clamped, which lets callers pass pos_ + 1 freely, and an empty range leaves the end unset.
void Reader::fail_at(std::size_t from, std::size_t to, std::string message) {
    if (error_) return;
    to = std::min(to, text_.size());
    from = std::min(from, to);
    Error e{std::move(message), position_at(from), std::nullopt};
    if (to != from) e.end = position_at(to);
    error_ = std::move(e);
}

// The range runs from tok_, which skip_ws sets, to pos_. Code that moves the cursor back must
// reset tok_ too, or the range would start in the wrong place.
void Reader::fail(std::string message) { fail_at(tok_, pos_, std::move(message)); }

// ---- characters and white space

char32_t Reader::char_at(std::size_t at, std::size_t* len) const {
    // decode_at moves i past the character, so the difference is its length in bytes.
    std::size_t i = at;
    char32_t c = detail::decode_at(text_, i);
    if (len) *len = i - at;
    return c;
}

bool Reader::ident_continues_at(std::size_t at) const {
    return at < text_.size() && is_xid_continue(char_at(at));
}

bool Reader::consume(char c) {
    // The end is tested as well, so whatever peek gives there cannot count as a match.
    if (peek() != c || at_end()) return false;
    ++pos_;
    return true;
}

// Matches whole words only: `None` is found in `None)` but not in `Nonesuch`.
bool Reader::consume_ident(std::string_view word) {
    if (!starts_with(word) || ident_continues_at(pos_ + word.size())) return false;
    pos_ += word.size();
    return true;
}

// Skips white space and comments, then marks the start of the next token for error ranges. A
// malformed comment records an error, so callers test ok() before they look at the next character.
void Reader::skip_ws() {
    if (!ok()) return;
    while (!at_end()) {
        char c = text_[pos_];
        if (c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\v' || c == '\f') {
            ++pos_;
            continue;
        }
        if (c == '/') {
            std::size_t start = pos_;
            if (pos_ + 1 >= text_.size()) {
                fail_at(pos_ + 1, pos_ + 1, "Unexpected end of RON");
                return;
            }
            char next = text_[pos_ + 1];
            if (next == '/') {
                std::size_t nl = text_.find('\n', pos_ + 2);
                // A line comment takes its newline with it; without one it runs to the end of the
                // text.
                pos_ = nl == std::string_view::npos ? text_.size() : nl + 1;
                continue;
            }
            if (next == '*') {
                pos_ += 2;
                std::size_t level = 1;
                while (level > 0) {
                    std::size_t hit = text_.find_first_of("/*", pos_);
                    // A slash or star in the last byte cannot begin a two-byte mark, so the
                    // comment is unclosed in that case too.
                    if (hit == std::string_view::npos || hit + 1 >= text_.size()) {
                        pos_ = text_.size();
                        fail_at(start, pos_, "Unclosed block comment");
                        return;
                    }
                    if (text_[hit] == '/' && text_[hit + 1] == '*') {
                        ++level;
                        pos_ = hit + 2;
                    } else if (text_[hit] == '*' && text_[hit + 1] == '/') {
                        --level;
                        pos_ = hit + 2;
                    } else {
                        pos_ = hit + 1;
                    }
                }
                continue;
            }
            fail_at(pos_ + 1, pos_ + 1, "Unexpected char " + char_text(char_at(pos_ + 1)));
            return;
        }
        if (static_cast<std::uint8_t>(c) >= 0x80) {
            std::size_t len = 0;
            char32_t u = char_at(pos_, &len);
            // With the ASCII characters above, these make up Unicode's Pattern_White_Space. A
            // no-break space is not among them and ends the skipping.
            if (u == 0x85 || u == 0x200e || u == 0x200f || u == 0x2028 || u == 0x2029) {
                pos_ += len;
                continue;
            }
        }
        break;
    }
    tok_ = pos_;
}

// ---- nesting

bool Reader::enter() {
    // Each success must be matched by one leave. After a failure the count no longer matters,
    // because the recorded error stops further reading.
    if (++depth_ > RECURSION_LIMIT) {
        fail("Exceeded recursion limit");
        return false;
    }
    return true;
}

void Reader::push(Kind kind) { frames_.push_back(Frame{kind}); }

// Gives back the level taken for the bracket. The level of the value that held this container
// stays counted until the parent moves on.
void Reader::close_frame() {
    frames_.pop_back();
    leave();
}

// Before each member of a sequence closed by `close`: true when a member is
// due, false at the closing bracket, which is consumed.
bool Reader::more(bool& first, char close) {
    skip_ws();
    if (!ok()) return false;
    // `[1,]` ends normally and `[1 2]` fails here. For `[,]` a member is reported as due, and
    // reading it then fails at the comma.
    if (!first) {
        if (consume(',')) {
            skip_ws();
            if (!ok()) return false;
        } else if (at_end() || peek() != close) {
            fail("Expected comma");
            return false;
        }
    }
    first = false;
    if (!at_end() && peek() == close) {
        ++pos_;
        return false;
    }
    return true;
}

// Settles what the enclosing container expects before a value: the ":" of a
// field or map entry, and the value's own nesting level.
bool Reader::begin_value() {
    if (!ok()) return false;
    // A top-level value has no container around it, so nothing is due before it.
    if (frames_.empty()) return true;
    Frame& f = frames_.back();
    switch (f.state) {
    // A map entry is two plain reads. The first finds KeyDue and opens the key's level; the second
    // finds KeyOpen, closes that level and falls through to take the colon and open the value's
    // level.
    case State::KeyOpen:
        leave();
        [[fallthrough]];
    case State::ColonDue:
        skip_ws();
        if (!ok()) return false;
        if (!consume(':')) {
            fail("Expected colon");
            return false;
        }
        if (!enter()) return false;
        frames_.back().state = State::ValueOpen;
        break;
    case State::KeyDue:
        if (!enter()) return false;
        f.state = State::KeyOpen;
        break;
    case State::Idle:
    // For a list or tuple element, next_element has already opened the level.
    case State::ValueOpen: break;
    }
    return true;
}

// ---- records, sequences, maps, options

bool Reader::begin_struct(std::string_view name) {
    // The name may be left out unless explicit_struct_names is on, but one that is present must
    // match: `(x: 1)` and `Point(x: 1)` both open a Point, `Size(x: 1)` does not.
    if (!begin_value()) return false;
    skip_ws();
    if (!ok()) return false;
    if (ident_continues_at(pos_)) {
        std::string_view found;
        // A result here is an error text. It is replaced by one that names the struct, for example
        // when a raw string such as `r"x"` stands where the struct should be.
        if (lex_identifier(found)) {
            fail("Expected opening `(` for struct " + ident_text(name));
            return false;
        }
        if (found != name) {
            fail(fmt::format("Expected struct {} but found {}", ident_text(name), ident_text(found)));
            return false;
        }
    } else if (explicit_struct_names_) {
        fail(fmt::format("Expected the explicit struct name {}, but none was found",
                         ident_text(name)));
        return false;
    }
    skip_ws();
    if (!ok()) return false;
    if (!consume('(')) {
        fail("Expected opening `(` for struct " + ident_text(name));
        return false;
    }
    if (!enter()) return false;
    push(Kind::Struct);
    return true;
}

// Finishes the previous field, then returns the name of the next. At the closing bracket it closes
// the frame itself and returns nothing, so the caller has no closing call to make.
std::optional<std::string_view> Reader::next_field() {
    if (!ok() || frames_.empty() || frames_.back().kind != Kind::Struct) return std::nullopt;
    // The colon is still due when the caller did not read the value. Skipping it moves the state
    // on to ValueOpen, so the leave below serves skipped and read fields alike and must come
    // second.
    if (frames_.back().state == State::ColonDue) skip_value();
    if (!ok()) return std::nullopt;
    if (frames_.back().state == State::ValueOpen) leave();
    frames_.back().state = State::Idle;
    if (!more(frames_.back().first, ')')) {
        if (ok()) close_frame();
        return std::nullopt;
    }
    std::string_view name = identifier();
    if (!ok()) return std::nullopt;
    frames_.back().state = State::ColonDue;
    return name;
}

// The bracket takes a nesting level besides the one of the value it stands for: reading the 1 in
// `[[1]]` has used four, two for the brackets and two for the elements.
bool Reader::begin_container(char open, Kind kind) {
    if (!begin_value()) return false;
    skip_ws();
    if (!ok()) return false;
    if (!consume(open)) {
        fail(fmt::format("Expected opening `{}`", open));
        return false;
    }
    if (!enter()) return false;
    push(kind);
    return true;
}

// Used once read_variant has consumed the variant's name, so only the bracket is expected.
bool Reader::begin_variant_struct() { return begin_container('(', Kind::Struct); }

bool Reader::begin_list() { return begin_container('[', Kind::List); }

bool Reader::begin_tuple() { return begin_container('(', Kind::Tuple); }

// True means an element must be read now; at the closing bracket the frame is closed and the
// result is false. An error gives false as well, so a loop ends either way.
bool Reader::next_element() {
    if (!ok() || frames_.empty()) return false;
    Kind kind = frames_.back().kind;
    if (kind != Kind::List && kind != Kind::Tuple) return false;
    if (frames_.back().state == State::ValueOpen) leave();
    frames_.back().state = State::Idle;
    if (!more(frames_.back().first, kind == Kind::List ? ']' : ')')) {
        if (ok()) close_frame();
        return false;
    }
    // This level belongs to the element, and the following next_element or end_tuple gives it
    // back.
    if (!enter()) return false;
    frames_.back().state = State::ValueOpen;
    return true;
}

// For a caller that knows the tuple's length and stops after the last element. One trailing comma
// is allowed, while a further element fails: `(1, 2, 3)` read as a pair stops at the 3.
void Reader::end_tuple() {
    if (!ok() || frames_.empty() || frames_.back().kind != Kind::Tuple) return;
    if (frames_.back().state == State::ValueOpen) leave();
    skip_ws();
    consume(',');
    skip_ws();
    if (!ok()) return;
    if (!consume(')')) {
        fail("Expected closing `)`");
        return;
    }
    close_frame();
}

bool Reader::begin_map() { return begin_container('{', Kind::Map); }

// After true the caller reads the key and then the value with two ordinary reads; the colon
// between them is taken on the way.
bool Reader::next_entry() {
    if (!ok() || frames_.empty() || frames_.back().kind != Kind::Map) return false;
    if (frames_.back().state == State::ValueOpen) leave();
    frames_.back().state = State::Idle;
    if (!more(frames_.back().first, '}')) {
        if (ok()) close_frame();
        return false;
    }
    frames_.back().state = State::KeyDue;
    return true;
}

// False stands for `None` and for an error, so ok() tells them apart. After true the caller reads
// the inner value and then calls end_some.
bool Reader::begin_some() {
    if (!begin_value()) return false;
    skip_ws();
    if (!ok()) return false;
    if (consume_ident("None")) return false;
    std::size_t start = pos_;
    if (consume_ident("Some")) {
        skip_ws();
        if (!ok()) return false;
        if (consume('(')) {
            if (!enter()) return false;
            push(Kind::Some);
            return true;
        }
        // `Some` without a bracket may be an ordinary value, so the cursor goes back to let the
        // implicit form read it from its start.
        pos_ = start;
        tok_ = start;
    }
    if (implicit_some_) {
        if (!enter()) return false;
        // No bracket was consumed, and this kind tells end_some not to look for one.
        push(Kind::ImplicitSome);
        return true;
    }
    fail("Expected option");
    return false;
}

void Reader::end_some() {
    if (!ok() || frames_.empty()) return;
    Kind kind = frames_.back().kind;
    if (kind == Kind::ImplicitSome) {
        close_frame();
        return;
    }
    if (kind != Kind::Some) return;
    skip_ws();
    consume(',');
    skip_ws();
    if (!ok()) return;
    if (!consume(')')) {
        fail("Expected closing `)`");
        return;
    }
    close_frame();
}

// ---- identifiers and scalars

std::optional<std::string> Reader::lex_identifier(std::string_view& out) {
    // The cursor moves only on success, so callers can probe for a name and carry on from the same
    // place.
    if (at_end()) return "Unexpected end of RON";
    char32_t first = char_at(pos_);
    if (!is_ident_first(first)) return "Expected identifier";
    if (first == 'b' || first == 'r') {
        // These open byte strings, byte characters and raw strings. `r#name` is not caught here,
        // as it is a raw identifier.
        for (std::string_view string_start : {"b\"", "b'", "br#", "br\"", "r\"", "r#\"", "r##"}) {
            if (starts_with(string_start)) return "Expected identifier";
        }
    }
    std::size_t start = pos_;
    bool raw = starts_with("r#");
    if (raw) start += 2;
    std::size_t end = start;
    while (end < text_.size()) {
        std::size_t next = end;
        char32_t c = detail::decode_at(text_, next);
        if (raw ? !is_ident_raw(c) : !is_xid_continue(c)) break;
        end = next;
    }
    // Reached by `r#` without a valid character after it.
    if (end == start) return "Expected identifier";
    // The name is a view into the input, without its `r#`, and is valid only as long as the text.
    out = text_.substr(start, end - start);
    pos_ = end;
    return std::nullopt;
}

// Returns an empty name on failure, with the error recorded for the caller to find through ok().
std::string_view Reader::identifier() {
    std::string_view out;
    if (auto err = lex_identifier(out)) {
        fail(std::move(*err));
        return {};
    }
    return out;
}

std::string_view Reader::read_identifier() {
    if (!begin_value()) return {};
    skip_ws();
    if (!ok()) return {};
    return identifier();
}

// A failure returns 0, which is also the index of the first variant, so ok() must be tested before
// the result is used.
std::size_t Reader::read_variant(std::string_view enum_name,
                                 std::span<const std::string_view> variants) {
    std::string_view name = read_identifier();
    if (!ok()) return 0;
    for (std::size_t i = 0; i < variants.size(); ++i) {
        if (variants[i] == name) return i;
    }
    fail(fmt::format("Unexpected variant named {} in enum {}, {}", ident_text(name),
                     ident_text(enum_name), one_of(variants, "variants")));
    return 0;
}

// False can also mean an error, so ok() has to be consulted before it is believed.
bool Reader::read_bool() {
    if (!begin_value()) return false;
    skip_ws();
    if (!ok()) return false;
    if (consume_ident("true")) return true;
    if (consume_ident("false")) return false;
    fail("Expected boolean");
    return false;
}

// Decodes one escape into out; with a null out it checks the syntax only. With is_char set, a `\x`
// escape is held to one byte.
std::optional<std::string> Reader::lex_escape(std::string* out, bool is_char) {
    // pos_ is just past the backslash.
    if (at_end()) return std::string("Expected end of string");
    char c = text_[pos_++];
    char plain = 0;
    switch (c) {
    case '\'': plain = '\''; break;
    case '"': plain = '"'; break;
    case '\\': plain = '\\'; break;
    case 'n': plain = '\n'; break;
    case 'r': plain = '\r'; break;
    case 't': plain = '\t'; break;
    case '0': plain = '\0'; break;
    // Bytes are gathered until they form one UTF-8 character, four at most: `\x41` is complete
    // after one and `\xC3\xA9` gives é after two. In a character literal the second byte is
    // refused, which leaves ASCII.
    case 'x': {
        std::string bytes;
        for (int i = 0; i < 4; ++i) {
            if (i > 0) {
                if (is_char || !starts_with("\\x")) break;
                pos_ += 2;
            }
            int v = 0;
            for (int k = 0; k < 2; ++k) {
                if (at_end()) return std::string("Expected end of string");
                char h = text_[pos_];
                if (!is_hex_digit(h)) return std::string("Non-hex digit found");
                ++pos_;
                v = v * 16 + hex_value(h);
            }
            bytes += static_cast<char>(v);
            if (detail::utf8_sequence(bytes, 0) == bytes.size()) {
                if (out) *out += bytes;
                return std::nullopt;
            }
        }
        return std::string("Not a valid byte-escaped Unicode character");
    }
    case 'u': {
        if (!consume('{')) return std::string("Missing { in Unicode escape");
        std::uint32_t v = 0;
        int digits = 0;
        // Stops after six digits, so a seventh fails the test for the closing brace.
        while (digits < 6) {
            if (at_end()) return std::string("Expected end of string");
            char h = text_[pos_];
            if (h == '}') break;
            if (!is_hex_digit(h)) return std::string("Non-hex digit found");
            ++pos_;
            ++digits;
            v = v * 16 + static_cast<std::uint32_t>(hex_value(h));
        }
        if (digits == 0) return std::string("Expected 1-6 digits, got 0 digits in Unicode escape");
        if (!consume('}')) return std::string("No } at the end of Unicode escape");
        // Six digits can go beyond the last code point, 10FFFF, and D800 to DFFF are surrogates,
        // which UTF-8 does not encode.
        if (v > 0x10ffff || (v >= 0xd800 && v <= 0xdfff)) {
            return std::string("Not a valid Unicode-escaped character");
        }
        if (out) kro_formats::text::append_utf8(*out, v);
        return std::nullopt;
    }
    default: return std::string("Unknown escape character");
    }
    if (out) *out += plain;
    return std::nullopt;
}

// Reads a quoted string with escapes or a raw one without. A null out skips the text without
// storing it.
std::optional<std::string> Reader::lex_string(std::string* out) {
    if (consume('"')) {
        while (true) {
            // Text between quotes and backslashes is copied in one piece. Both are ASCII, and
            // their bytes do not occur inside a longer UTF-8 character, so a byte search is
            // enough.
            std::size_t hit = text_.find_first_of("\"\\", pos_);
            if (hit == std::string_view::npos) {
                pos_ = text_.size();
                return std::string("Expected end of string");
            }
            if (out) out->append(text_.substr(pos_, hit - pos_));
            pos_ = hit + 1;
            if (text_[hit] == '"') return std::nullopt;
            if (auto err = lex_escape(out, false)) return err;
        }
    }
    if (peek() == 'r' && !at_end()) {
        std::size_t i = pos_ + 1;
        while (i < text_.size() && text_[i] == '#') ++i;
        if (i >= text_.size() || text_[i] != '"') return std::string("Expected string");
        // A raw string ends at a quote followed by as many hashes as opened it: in `r#"a"b"#`
        // there is one hash, so the inner quote is kept and the text is `a"b`.
        std::string closing = "\"" + std::string(i - pos_ - 1, '#');
        std::size_t end = text_.find(closing, i + 1);
        if (end == std::string_view::npos) {
            pos_ = text_.size();
            return std::string("Expected end of string");
        }
        if (out) out->append(text_.substr(i + 1, end - i - 1));
        pos_ = end + closing.size();
        return std::nullopt;
    }
    return std::string("Expected string");
}

std::string Reader::read_string() {
    if (!begin_value()) return {};
    skip_ws();
    if (!ok()) return {};
    std::string out;
    if (auto err = lex_string(&out)) {
        fail(std::move(*err));
        return {};
    }
    return out;
}

// Checks a character literal without keeping its value.
std::optional<std::string> Reader::lex_char() {
    if (!consume('\'')) return std::string("Expected char");
    if (at_end()) return std::string("Unexpected end of RON");
    std::size_t len = 0;
    char32_t c = char_at(pos_, &len);
    pos_ += len;
    // Only a backslash is special. An unescaped quote is taken as the character itself, so `'''`
    // passes.
    if (c == '\\') {
        if (auto err = lex_escape(nullptr, true)) return err;
    }
    if (!consume('\'')) return std::string("Expected char");
    return std::nullopt;
}

// Returns sign and magnitude apart, so that the lowest i64 and the highest u64 both fit. The
// bounds are the largest magnitudes the caller accepts for each sign.
std::optional<std::string> Reader::lex_integer(Bounds bounds, bool& negative,
                                               std::uint64_t& magnitude) {
    negative = false;
    magnitude = 0;
    if (consume('+')) {
    } else if (consume('-')) {
        negative = true;
    }
    unsigned base = 10;
    if (starts_with("0b")) {
        base = 2;
    } else if (starts_with("0o")) {
        base = 8;
    } else if (starts_with("0x")) {
        base = 16;
    }
    if (base != 10) pos_ += 2;
    std::size_t digits = pos_;
    std::size_t end = pos_;
    while (end < text_.size() && is_int_char(text_[end])) ++end;
    if (end == digits) return std::string("Expected integer");
    // Later underscores are skipped below, so `1_000` is 1000 and `1_` is 1.
    if (text_[digits] == '_') return std::string("Unexpected leading underscore in a number");

    const Suffix* suffix = nullptr;
    // Neither letter is a hex digit, so the run of digits stops right before a suffix.
    if (end < text_.size() && (text_[end] == 'i' || text_[end] == 'u')) {
        for (const Suffix& s : INT_SUFFIXES) {
            // The suffix must end the word, so `5i8x` is not taken as `5i8` with a stray letter.
            if (starts_with_at(end, s.name) && !ident_continues_at(end + s.name.size())) {
                suffix = &s;
                break;
            }
        }
    }
    std::size_t after = suffix ? end + suffix->name.size() : end;
    // A suffix sets the limit while digits are read: `300u8` fails even when the caller accepts
    // larger numbers.
    std::uint64_t limit = suffix ? (negative ? suffix->negative : suffix->positive)
                                 : (negative ? bounds.negative : bounds.positive);
    for (std::size_t i = digits; i < end; ++i) {
        char c = text_[i];
        if (c == '_') continue;
        // Both range tests come before the arithmetic, so the magnitude cannot wrap. With limit
        // 255 in base 10, 25 is not above 255 / 10 = 25 and becomes 250; then 255 - 250 leaves
        // room for a digit up to 5.
        if (magnitude > limit / base) {
            pos_ = after;
            return std::string("Integer is out of bounds");
        }
        magnitude *= base;
        auto digit = static_cast<unsigned>(hex_value(c));
        if (digit >= base) {
            pos_ = i;
            return fmt::format("Invalid digit {} for base {} integers", char_text(char32_t(c)), base);
        }
        if (digit > limit - magnitude) {
            pos_ = after;
            return std::string("Integer is out of bounds");
        }
        magnitude += digit;
    }
    pos_ = after;
    // The suffix need not be the caller's type, but the value must fit both: for a signed 8-bit
    // target `5i64` is accepted and `300i64` is not.
    if (suffix && magnitude > (negative ? bounds.negative : bounds.positive)) {
        return std::string("Integer is out of bounds");
    }
    // Minus zero becomes plain zero.
    if (magnitude == 0) negative = false;
    return std::nullopt;
}

// The outputs start at zero, but a failure partway through the digits can leave a partial
// magnitude, so they count only while ok() holds.
void Reader::read_integer(Bounds bounds, bool& negative, std::uint64_t& magnitude) {
    negative = false;
    magnitude = 0;
    if (!begin_value()) return;
    skip_ws();
    if (!ok()) return;
    if (auto err = lex_integer(bounds, negative, magnitude)) fail(std::move(*err));
}

template <class T>
std::optional<std::string> Reader::lex_float(T& out) {
    struct Word {
        std::string_view text;
        double value;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Word WORDS[] = {{"inf", inf},  {"+inf", inf},  {"-inf", -inf},
                          {"NaN", nan},  {"+NaN", nan},  {"-NaN", -nan}};
    char lead = peek();
    for (const Word& w : WORDS) {
        if (lead != w.text.front() || !starts_with(w.text)) continue;
        std::size_t end = pos_ + w.text.size();
        // A suffix may follow the word, so `inff32` is taken whole. `infx` and `inff32x` match no
        // word and go on to fail as numbers.
        if (starts_with_at(end, "f32") || starts_with_at(end, "f64")) {
            if (!ident_continues_at(end + 3)) end += 3;
        }
        if (ident_continues_at(end)) continue;
        pos_ = end;
        out = static_cast<T>(w.value);
        return std::nullopt;
    }

    std::size_t end = pos_;
    while (end < text_.size() && is_float_char(text_[end])) ++end;
    if (end == pos_) return std::string("Expected float");
    if (text_[pos_] == '_') return std::string("Unexpected leading underscore in a number");
    std::string_view run = text_.substr(pos_, end - pos_);
    std::string cleaned;
    if (run.find('_') != std::string_view::npos) {
        // An underscore may follow a digit, an `e` or another accepted underscore: `1_000.5`
        // becomes `1000.5`, while `1._5` fails at the underscore.
        bool underscore_ok = false;
        for (std::size_t i = pos_; i < end; ++i) {
            char c = text_[i];
            if (c == '_') {
                if (underscore_ok) continue;
                pos_ = i;
                return std::string("Unexpected underscore in float");
            }
            underscore_ok = (c >= '0' && c <= '9') || c == 'e' || c == 'E';
            cleaned += c;
        }
        // run now points into cleaned, which therefore has to live until parsing is done.
        run = cleaned;
    }
    std::string_view digits = run;
    bool f32 = starts_with_at(end, "f32") && !ident_continues_at(end + 3);
    bool f64 = starts_with_at(end, "f64") && !ident_continues_at(end + 3);
    // The suffix decides the precision of the first rounding, whatever T is: `0.1f32` read as a
    // double gives the float nearest 0.1, widened.
    if (f32) {
        float v = 0;
        if (!parse_decimal(digits, v)) return std::string("Expected float");
        out = static_cast<T>(v);
    } else if (f64) {
        double v = 0;
        if (!parse_decimal(digits, v)) return std::string("Expected float");
        out = static_cast<T>(v);
    } else if (!parse_decimal(digits, out)) {
        return std::string("Expected float");
    }
    pos_ = end + (f32 || f64 ? 3 : 0);
    return std::nullopt;
}

template <class T>
T Reader::read_float() {
    if (!begin_value()) return 0;
    skip_ws();
    if (!ok()) return 0;
    T v = 0;
    if (auto err = lex_float(v)) {
        fail(std::move(*err));
        return 0;
    }
    return v;
}

float Reader::read_f32() { return read_float<float>(); }
double Reader::read_f64() { return read_float<double>(); }

// ---- skipping

void Reader::skip_value() {
    // Takes a colon that is still due and moves the frame's state on; skip_any itself does not
    // touch the frames.
    if (!begin_value()) return;
    skip_any();
}

// Consumes one value of any shape and checks its syntax on the way. It works by recursion instead
// of frames, and enter keeps the depth of that recursion bounded.
void Reader::skip_any() {
    skip_ws();
    if (!ok()) return;
    if (at_end()) {
        fail("Unexpected end of RON");
        return;
    }
    char c = text_[pos_];
    switch (c) {
    case '(': skip_struct_like(); return;
    case '[': {
        ++pos_;
        // Levels are counted as begin_list and next_element count them, so a list reaches the
        // recursion limit at the same depth whether it is read or skipped.
        if (!enter()) return;
        bool first = true;
        while (more(first, ']')) {
            if (!enter()) return;
            skip_any();
            if (!ok()) return;
            leave();
        }
        if (ok()) leave();
        return;
    }
    case '{': {
        ++pos_;
        if (!enter()) return;
        bool first = true;
        while (more(first, '}')) {
            // Key and value each get a level of their own, one after the other, as in begin_value.
            if (!enter()) return;
            skip_any();
            if (!ok()) return;
            leave();
            skip_ws();
            if (!ok()) return;
            if (!consume(':')) {
                fail("Expected colon");
                return;
            }
            if (!enter()) return;
            skip_any();
            if (!ok()) return;
            leave();
        }
        if (ok()) leave();
        return;
    }
    case '"': {
        if (auto err = lex_string(nullptr)) fail(std::move(*err));
        return;
    }
    case '\'': {
        if (auto err = lex_char()) fail(std::move(*err));
        return;
    }
    default: break;
    }
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
        skip_number();
        return;
    }
    if (starts_with("r\"") || starts_with("r#")) {
        // `r#name` begins like a raw string; only a quote after the hashes makes it one. Otherwise
        // it goes on to be skipped as an identifier.
        std::string_view probe = text_.substr(pos_ + 1);
        std::size_t hashes = probe.find_first_not_of('#');
        if (hashes != std::string_view::npos && probe[hashes] == '"') {
            if (auto err = lex_string(nullptr)) fail(std::move(*err));
            return;
        }
    }
    // Words match whole, so a name such as `infinite` falls through to the identifier case.
    if (c == 't' || c == 'f' || c == 'N' || c == 'i') {
        for (std::string_view word : {"true", "false", "None", "inf", "inff32", "inff64", "NaN",
                                      "NaNf32", "NaNf64"}) {
            if (consume_ident(word)) return;
        }
    }
    std::size_t start = pos_;
    if (consume_ident("Some")) {
        skip_ws();
        if (!ok()) return;
        if (consume('(')) {
            if (!enter()) return;
            skip_any();
            skip_ws();
            consume(',');
            skip_ws();
            if (!ok()) return;
            if (!consume(')')) {
                fail("Expected closing `)`");
                return;
            }
            leave();
            return;
        }
        if (!implicit_some_) {
            // skip_ws has moved tok_ past the word, so it is put back for the error to start at
            // `Some`.
            tok_ = start;
            fail("Expected option");
            return;
        }
        if (!enter()) return;
        skip_any();
        if (ok()) leave();
        return;
    }
    if (ident_continues_at(pos_)) {
        identifier();
        skip_ws();
        // A name alone is complete, like `Red`; a bracket after it, as in `Point(x: 1)`, belongs
        // to the same value.
        if (ok() && peek() == '(' && !at_end()) skip_struct_like();
        return;
    }
    fail("Unexpected char " + char_text(char_at(pos_)));
}

// "(...)" of a unit "()", a tuple or a record with named fields.
void Reader::skip_struct_like() {
    ++pos_;
    if (!enter()) return;
    skip_ws();
    if (!ok()) return;
    bool named = false;
    {
        // Looks ahead at the first member: a name followed by a colon means that all members are
        // named. `(a, b)` thus counts as a tuple. The cursor and tok_ are then put back, so the
        // loop reads that member again.
        std::size_t save = pos_;
        std::string_view name;
        // No result from lex_identifier means that a name was found.
        if (!lex_identifier(name)) {
            skip_ws();
            if (!ok()) return;
            named = peek() == ':' && !at_end();
        }
        pos_ = save;
        tok_ = save;
    }
    bool first = true;
    while (more(first, ')')) {
        if (named) {
            identifier();
            skip_ws();
            if (!ok()) return;
            if (!consume(':')) {
                fail("Expected colon");
                return;
            }
        }
        if (!enter()) return;
        skip_any();
        if (!ok()) return;
        leave();
    }
    if (ok()) leave();
}

void Reader::skip_number() {
    std::size_t start = pos_;
    // Prefer a float when its characters run further than an integer's.
    std::size_t from = pos_ + ((text_[pos_] == '+' || text_[pos_] == '-') ? 1 : 0);
    // Both runs are measured after the sign. In `1.5` the float run is longer, 3 against 1, so it
    // is a float. In `1e5` both are 3, as `e` is a hex digit, so an integer is tried first.
    std::size_t float_end = from, int_end = from;
    while (float_end < text_.size() && is_float_char(text_[float_end])) ++float_end;
    while (int_end < text_.size() && is_int_char(text_[int_end])) ++int_end;
    double d = 0;
    if (float_end > int_end) {
        if (auto err = lex_float(d)) fail(std::move(*err));
        return;
    }
    bool negative = false;
    std::uint64_t magnitude = 0;
    // The widest bounds are used, so a number fails for its size only when neither a signed nor an
    // unsigned 64-bit integer can hold it.
    auto int_err = lex_integer(Bounds{UINT64_MAX, 9223372036854775808ULL}, negative, magnitude);
    if (!int_err) return;
    // An integer out of bounds, or one with an exponent, may still be a float.
    std::size_t int_pos = pos_;
    pos_ = start;
    // The float must reach the end of the integer's run. `1e5` does, but in `12ab` it would stop
    // after `12`, so the integer's error is reported.
    if (!lex_float(d) && pos_ >= int_end) return;
    // The cursor returns to where the integer failed, so the error range fits its message.
    pos_ = int_pos;
    fail(std::move(*int_err));
}

// ---- StructReader

StructReader::StructReader(Reader& reader, std::string_view name,
                           std::span<const std::string_view> fields)
    : reader_(reader), name_(name), fields_(fields), seen_(fields.size(), false) {
    // If the struct could not be opened, next returns nothing from the first call.
    open_ = reader_.begin_struct(name);
}

StructReader::StructReader(Reader& reader, std::string_view name, std::span<const std::string_view> fields,
                           InVariant)
    : reader_(reader), name_(name), fields_(fields), seen_(fields.size(), false) {
    open_ = reader_.begin_variant_struct();
}

// Returns the index of the next known field, whose value the caller then reads; fields not in the
// list are skipped here. Nothing is returned at the end of the struct or on an error.
std::optional<std::size_t> StructReader::next() {
    if (!open_) return std::nullopt;
    while (auto field = reader_.next_field()) {
        for (std::size_t i = 0; i < fields_.size(); ++i) {
            if (fields_[i] != *field) continue;
            // Only listed fields are tracked, so an unknown name may occur twice without an error.
            if (seen_[i]) {
                reader_.fail(fmt::format("Unexpected duplicate field named {} in {}",
                                         ident_text(*field), ident_text(name_)));
                open_ = false;
                return std::nullopt;
            }
            seen_[i] = true;
            return i;
        }
        reader_.skip_value();
    }
    open_ = false;
    return std::nullopt;
}

// To be called after next has run out, since a field still to come would be reported as missing.
// When several are missing, the first one asked for is the one reported.
void StructReader::require(std::size_t index) {
    if (reader_.ok() && !seen_[index]) {
        reader_.fail(fmt::format("Unexpected missing field named {} in {}",
                                 ident_text(fields_[index]), ident_text(name_)));
    }
}

}  // namespace kro_ron
