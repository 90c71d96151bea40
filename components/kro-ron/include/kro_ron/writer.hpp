#pragma once
// A RON writer with the system's three layouts.
//
// Pretty: CR LF line ends, four spaces per open record or list, one space
// after ":", every field and list element on its own line followed by a
// comma, "[]" and "Name()" when empty, tuples on one line as "(a, b)".
// Compact: the whole value on one line, no spaces, no trailing commas.
// Either layout writes record names before "(" or leaves them out. No header,
// no comments, no number suffixes; strings always quoted with escapes.
//
// Like the reader, the writer keeps its first error (an invalid name, nesting
// past the limit, a string that is not UTF-8) and finish() returns it.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "kro_ron/error.hpp"

namespace kro_ron {

enum class Style : std::uint8_t { Pretty, Compact };

struct Layout {
    Style style = Style::Pretty;
    bool struct_names = true;
};

inline constexpr Layout PRETTY{Style::Pretty, true};
inline constexpr Layout PRETTY_UNNAMED{Style::Pretty, false};
inline constexpr Layout COMPACT{Style::Compact, false};

class Writer {
public:
    explicit Writer(Layout layout = PRETTY) : layout_(layout) {}

    bool ok() const { return !error_; }

    // A record: begin_struct, then field(name) before each value, end_struct.
    void begin_struct(std::string_view name);
    void field(std::string_view name);
    void end_struct();
    // Lists and tuples: each value written in between is one element.
    void begin_list();
    void end_list();
    void begin_tuple();
    void end_tuple();
    // "Some(" value ")" and "None".
    void begin_some();
    void end_some();
    void none();

    void unit_variant(std::string_view name);
    void write_bool(bool v);
    template <std::integral T>
    void write_int(T v) {
        if (begin_value()) fmt::format_to(std::back_inserter(out_), "{}", v);
    }
    void write_f32(float v);
    void write_f64(double v);
    void write_string(std::string_view text);

    // The text, ending with the top value's last character.
    std::expected<std::string, Error> finish() &&;

private:
    enum class Kind : std::uint8_t { Struct, List, Tuple, Some };
    struct Frame {
        Kind kind;
        std::size_t count = 0;
        bool value_open = false;
        bool field_due = false;
    };

    bool pretty() const { return layout_.style == Style::Pretty; }
    bool begin_value();
    bool enter();
    void open(Kind kind);
    void close(Kind kind, char bracket);
    void line_and_indent(std::size_t level);
    std::size_t indent_level() const;
    void identifier(std::string_view name);
    void fail(std::string message);

    Layout layout_;
    std::string out_;
    std::vector<Frame> frames_;
    std::size_t depth_ = 0;
    std::optional<Error> error_;
};

}  // namespace kro_ron
