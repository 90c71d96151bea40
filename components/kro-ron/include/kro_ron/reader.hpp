#pragma once
// A typed pull reader of RON text.
//
// The reader keeps the first error it meets: every later call does nothing
// and returns a default value, loops over fields and elements end, and
// finish() hands the error back. A record reader therefore reads straight
// through and checks once at the end:
//
//     kro_ron::Reader r(text);
//     static constexpr std::string_view FIELDS[] = {"width", "vsync"};
//     kro_ron::StructReader s(r, "Display", FIELDS);
//     while (auto f = s.next()) {
//         switch (*f) {
//         case 0: d.width = r.read_int<std::uint32_t>(); break;
//         case 1: d.vsync = r.read_bool(); break;
//         }
//     }
//     if (auto done = r.finish(); !done) return std::unexpected(done.error());

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "kro_ron/error.hpp"

namespace kro_ron {

template <class T>
concept Integer = std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char> &&
                  !std::same_as<T, char8_t> && !std::same_as<T, char16_t> &&
                  !std::same_as<T, char32_t> && !std::same_as<T, wchar_t>;

class Reader {
public:
    // Checks that the text is UTF-8 and reads the "#![enable(...)]"
    // attributes at its start. No extension is on in advance.
    explicit Reader(std::string_view text);
    explicit Reader(const char* text) : Reader(std::string_view(text)) {}
    // The reader keeps a view of the text: a temporary string would dangle.
    explicit Reader(std::string&&) = delete;

    bool ok() const { return !error_; }
    const std::optional<Error>& error() const { return error_; }
    // To call after the top value: only white space and comments may
    // follow it. Gives the first error of the reading.
    std::expected<void, Error> finish();

    bool implicit_some() const { return implicit_some_; }
    bool explicit_struct_names() const { return explicit_struct_names_; }
    bool unwrap_variant_newtypes() const { return unwrap_variant_newtypes_; }

    // A record: "Name(" or "(" when names are optional, then fields.
    bool begin_struct(std::string_view name);
    // A record standing directly inside an enumeration variant's "(" (the
    // unwrap_variant_newtypes form): that "(" opens the record, no name.
    bool begin_variant_struct();
    // The name of the next field (raw prefix removed), its value due next;
    // none at the ")" that closes the record (consumed) or on error. A field
    // whose value was not read is skipped.
    std::optional<std::string_view> next_field();

    // Lists "[...]" and tuples "(...)": next_element() is true when an
    // element is due, false at the closing bracket (consumed) or on error.
    bool begin_list();
    bool begin_tuple();
    bool next_element();
    // After the last member of a fixed-length tuple: an optional comma and ")".
    void end_tuple();
    // A tuple of exactly n members; read_member(i) reads member i.
    template <class F>
    void read_tuple(std::size_t n, F&& read_member);

    // Maps "{key: value, ...}": next_entry() is true when a key is due; the
    // key is read as a value, then the value (the ":" between is checked).
    bool begin_map();
    bool next_entry();

    // An optional value: false for "None" (or on error); true when its value
    // follows, after "Some(" or bare under implicit_some. end_some() after
    // the value reads the optional comma and ")".
    bool begin_some();
    void end_some();
    template <class F>
    auto read_option(F&& read_value) -> std::optional<decltype(read_value())>;

    bool read_bool();
    // Integers with an optional sign, 0x/0o/0b prefixes, "_" between digits
    // and an optional type suffix (i8 ... u64), in the bounds of T.
    template <Integer T>
    T read_int();
    float read_f32();
    double read_f64();
    std::string read_string();
    std::string_view read_identifier();
    // A unit enumeration value: the index of its name in variants.
    std::size_t read_variant(std::string_view enum_name, std::span<const std::string_view> variants);
    // Any well-formed value, dropped.
    void skip_value();

    // Fails with message over the token just read (kept only if first).
    void fail(std::string message);

private:
    enum class Kind : std::uint8_t { Struct, List, Tuple, Map, Some, ImplicitSome };
    enum class State : std::uint8_t { Idle, ColonDue, KeyDue, KeyOpen, ValueOpen };
    struct Frame {
        Kind kind;
        State state = State::Idle;
        bool first = true;
    };
    struct Bounds {
        std::uint64_t positive;
        std::uint64_t negative;  // magnitude of the most negative value
    };

    void read_header();
    bool begin_value();
    bool enter();
    void leave() { --depth_; }
    void push(Kind kind);
    // A list, tuple or map opening at the next value.
    bool begin_container(char open, Kind kind);
    void close_frame();
    bool more(bool& first, char close);

    void skip_ws();
    bool at_end() const { return pos_ >= text_.size(); }
    char peek() const { return at_end() ? '\0' : text_[pos_]; }
    bool consume(char c);
    bool starts_with(std::string_view s) const { return starts_with_at(pos_, s); }
    bool starts_with_at(std::size_t at, std::string_view s) const {
        if (at > text_.size() || text_.size() - at < s.size()) return false;
        for (std::size_t i = 0; i < s.size(); ++i) {
            if (text_[at + i] != s[i]) return false;
        }
        return true;
    }
    bool consume_ident(std::string_view word);
    char32_t char_at(std::size_t at, std::size_t* len = nullptr) const;
    bool ident_continues_at(std::size_t at) const;

    // Lexers that return an error message instead of failing.
    std::optional<std::string> lex_identifier(std::string_view& out);
    std::optional<std::string> lex_string(std::string* out);
    std::optional<std::string> lex_escape(std::string* out, bool is_char);
    std::optional<std::string> lex_char();
    std::optional<std::string> lex_integer(Bounds bounds, bool& negative, std::uint64_t& magnitude);
    template <class T>
    std::optional<std::string> lex_float(T& out);
    template <class T>
    T read_float();

    std::string_view identifier();
    void read_integer(Bounds bounds, bool& negative, std::uint64_t& magnitude);
    void skip_any();
    void skip_number();
    void skip_struct_like();
    void fail_at(std::size_t from, std::size_t to, std::string message);
    Position position_at(std::size_t offset) const;

    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t tok_ = 0;  // start of the token being read
    std::size_t depth_ = 0;
    std::vector<Frame> frames_;
    std::optional<Error> error_;
    bool implicit_some_ = false;
    bool explicit_struct_names_ = false;
    bool unwrap_variant_newtypes_ = false;
};

// The fields of one record: known fields come back by their index, unknown
// ones are skipped with their values, a known field given twice is refused
// before its value is read.
class StructReader {
public:
    StructReader(Reader& reader, std::string_view name, std::span<const std::string_view> fields);
    // The record of an enumeration variant's payload under
    // unwrap_variant_newtypes (Reader::begin_variant_struct).
    struct InVariant {};
    StructReader(Reader& reader, std::string_view name, std::span<const std::string_view> fields, InVariant);
    std::optional<std::size_t> next();
    bool seen(std::size_t index) const { return seen_[index]; }
    // Fails with the missing-field message unless the field was given.
    void require(std::size_t index);

private:
    Reader& reader_;
    std::string_view name_;
    std::span<const std::string_view> fields_;
    std::vector<bool> seen_;
    bool open_;
};

template <Integer T>
T Reader::read_int() {
    using U = std::make_unsigned_t<T>;
    Bounds bounds{static_cast<std::uint64_t>(std::numeric_limits<T>::max()), 0};
    if constexpr (std::is_signed_v<T>) bounds.negative = bounds.positive + 1;
    bool negative = false;
    std::uint64_t magnitude = 0;
    read_integer(bounds, negative, magnitude);
    if (!ok()) return T{};
    U bits = static_cast<U>(magnitude);
    return static_cast<T>(negative ? static_cast<U>(U{0} - bits) : bits);
}

template <class F>
void Reader::read_tuple(std::size_t n, F&& read_member) {
    if (!begin_tuple()) return;
    for (std::size_t i = 0; i < n; ++i) {
        if (!next_element()) {
            if (ok()) {
                fail(fmt::format("Expected a tuple of size {} but found {} instead", n,
                                 i == 0 ? std::string("zero elements")
                                 : i == 1 ? std::string("one element")
                                          : fmt::format("{} elements", i)));
            }
            return;
        }
        read_member(i);
    }
    end_tuple();
}

template <class F>
auto Reader::read_option(F&& read_value) -> std::optional<decltype(read_value())> {
    if (!begin_some()) return std::nullopt;
    auto value = read_value();
    end_some();
    if (!ok()) return std::nullopt;
    return value;
}

}  // namespace kro_ron
