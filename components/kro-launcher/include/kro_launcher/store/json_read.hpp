#pragma once
// Reading of the store's and the release feed's JSON answers into typed
// records: one pass over the body, no intermediate tree, strict RFC 8259.
//
// Records are read by a table of fields (key, presence) in declared order,
// from a JSON object (members by exact key, unknown ones skipped, a known
// one twice refused) or from a JSON array (values by position). Records and
// lists nested inside each other use a budget of 128 levels; the values of
// unknown members are only checked for syntax, without recursion and without
// using the budget, so they may nest as deep as the body allows.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace kro_launcher {

// A reading failure: the problem, then " at line {} column {}" (lines from 1,
// columns in bytes from the start of the line).
struct JsonReadError {
    std::string message;
    std::size_t line = 1;
    std::size_t column = 0;
    std::string to_string() const;
    friend bool operator==(const JsonReadError&, const JsonReadError&) = default;
};

// The dynamic JSON value: null, boolean, number (unsigned 64-bit for a
// non-negative integer that fits, signed 64-bit for a negative one, else a
// double), text, list, or an object with keys in byte order (of two equal
// keys the later value stays). Built only by this reader, so it never nests
// deeper than the reading budget.
using JsonValue = nlohmann::json;

// The largest answer body read: the larger of the store's two answer limits.
inline constexpr std::size_t MAX_ANSWER_BYTES = 10'485'760;
// Levels of records, lists and dynamic values; the last one is refused.
inline constexpr std::size_t NESTING_BUDGET = 128;

using ReadStatus = std::expected<void, JsonReadError>;

enum class Presence { Required, Defaulted, Optional };

struct FieldLayout {
    std::string_view key;
    Presence presence;
};

struct RecordLayout {
    std::string_view type_text;    // "struct Me"
    std::string_view length_text;  // "struct Me with 8 elements"; empty when all fields are defaulted
    std::span<const FieldLayout> fields;
    // The field index of a key (exact, byte for byte), or none to skip it.
    std::optional<std::size_t> field_of(std::string_view key) const;
};

// The reading state of one answer: a cursor over the body and the nesting
// count. One reader per answer; nothing is shared.
class JsonReader {
public:
    explicit JsonReader(std::span<const std::uint8_t> body) : body_(body) {}
    explicit JsonReader(std::string_view body)
        : body_(reinterpret_cast<const std::uint8_t*>(body.data()), body.size()) {}

    // An error at the current place.
    JsonReadError error(std::string message) const { return error_at(std::move(message), pos_); }
    JsonReadError error_at(std::string message, std::size_t end) const;

    // The next byte after white space, or -1 at the end; nothing is consumed.
    int peek();
    std::size_t offset() const { return pos_; }
    void seek(std::size_t offset) { pos_ = offset; }
    std::size_t depth() const { return depth_; }
    void set_depth(std::size_t depth) { depth_ = depth; }

    // Scalars of the field kinds; `what` is the kind's expected text.
    ReadStatus read_text(std::string& out);
    ReadStatus read_unsigned(std::uint64_t max, std::string_view what, std::uint64_t& out);
    ReadStatus read_f32(float& out);
    ReadStatus read_bool(bool& out);
    // Consumes a null if one stands next; true when it did.
    std::expected<bool, JsonReadError> take_null();

    // A list: the '[' (or a type error with "a sequence"), then each
    // element after next_element() says one follows.
    ReadStatus begin_list();
    // true when another element follows, false when ']' ended the array (the
    // level is left then). `first` is cleared.
    std::expected<bool, JsonReadError> next_element(bool& first);

    // A record: '{' or '[' (entering one level); any other value is the type
    // error with the record's type text.
    std::expected<char, JsonReadError> begin_record(std::string_view type_text);
    // true when another member follows, its key in key(); false when '}'
    // ended the object (the level is left then).
    std::expected<bool, JsonReadError> next_member(bool& first);
    ReadStatus expect_colon();
    const std::string& key() const { return key_; }

    // Passes over one value, checking only its syntax, iteratively.
    ReadStatus skip_value();
    // Passes over one value checking it as a dynamic value would be read:
    // texts decoded and valid UTF-8, numbers in range, levels counted.
    ReadStatus check_value();
    // Reads one dynamic value.
    ReadStatus read_json_value(JsonValue& out);

    // After the top value: only white space may follow.
    ReadStatus finish();

    // The type error for the value that stands next: it is read (a
    // scalar) or looked at (an array or object) to name it.
    JsonReadError invalid_type(std::string_view expected);

private:
    struct Number {
        enum class Kind { Unsigned, Signed, Float } kind;
        std::uint64_t u = 0;
        std::int64_t i = 0;
        double f = 0.0;
    };
    ReadStatus enter();
    void leave() { --depth_; }
    // The step between a list's or an object's items: false after `close`
    // (leaving the level), true when an item follows; `what` names the
    // container and `after_comma` what an end of input after a comma lacks.
    std::expected<bool, JsonReadError> next_item(bool& first, char close, std::string_view what,
                                                 std::string_view after_comma);
    void skip_ws();
    ReadStatus literal(std::string_view word);
    std::expected<Number, JsonReadError> number(bool convert);
    // Decodes a string after its opening quote into out (when decode) and
    // checks UTF-8 (when strict).
    ReadStatus string_body(std::string* out, bool strict);
    ReadStatus hex4(std::uint32_t& out);
    ReadStatus walk_value(bool strict);
    ReadStatus read_json_value_at(JsonValue& out);

    std::span<const std::uint8_t> body_;
    std::size_t pos_ = 0;
    std::size_t depth_ = 0;
    std::string key_;
};

// A record's reading: the object or array form by its field table. The
// callback reads field i's value at the reader's place.
template <class ReadField>
ReadStatus read_record(JsonReader& r, const RecordLayout& layout, ReadField&& read_field);

// Kind readers, found by the field's type.
ReadStatus read_value(JsonReader& r, std::string& out);
ReadStatus read_value(JsonReader& r, std::uint8_t& out);
ReadStatus read_value(JsonReader& r, std::uint32_t& out);
ReadStatus read_value(JsonReader& r, std::uint64_t& out);
ReadStatus read_value(JsonReader& r, float& out);
ReadStatus read_value(JsonReader& r, bool& out);
ReadStatus read_value(JsonReader& r, JsonValue& out);
template <class T>
ReadStatus read_value(JsonReader& r, std::optional<T>& out);
template <class T>
ReadStatus read_value(JsonReader& r, std::vector<T>& out);

// The list reader: a JSON array of elements of one kind, in document order.
template <class T>
ReadStatus read_list(JsonReader& r, std::vector<T>& out) {
    if (auto s = r.begin_list(); !s) return s;
    out.clear();
    bool first = true;
    for (;;) {
        auto more = r.next_element(first);
        if (!more) return std::unexpected(std::move(more.error()));
        if (!*more) return {};
        T element{};
        if (auto s = read_value(r, element); !s) return s;
        out.push_back(std::move(element));
    }
}

template <class T>
ReadStatus read_value(JsonReader& r, std::vector<T>& out) {
    return read_list(r, out);
}

template <class T>
ReadStatus read_value(JsonReader& r, std::optional<T>& out) {
    auto null = r.take_null();
    if (!null) return std::unexpected(std::move(null.error()));
    if (*null) {
        out.reset();
        return {};
    }
    T value{};
    if (auto s = read_value(r, value); !s) return s;
    out = std::move(value);
    return {};
}

namespace detail {
ReadStatus missing_or_short(JsonReader& r, const RecordLayout& layout, std::uint32_t seen, bool array_form,
                            std::size_t from);
}

template <class ReadField>
ReadStatus read_record(JsonReader& r, const RecordLayout& layout, ReadField&& read_field) {
    auto open = r.begin_record(layout.type_text);
    if (!open) return std::unexpected(std::move(open.error()));
    const std::size_t n = layout.fields.size();
    bool first = true;
    if (*open == '[') {
        for (std::size_t i = 0; i < n; ++i) {
            auto more = r.next_element(first);
            if (!more) return std::unexpected(std::move(more.error()));
            if (!*more) return detail::missing_or_short(r, layout, 0, true, i);
            if (auto s = read_field(i); !s) return s;
        }
        auto more = r.next_element(first);
        if (!more) return std::unexpected(std::move(more.error()));
        if (*more) return std::unexpected(r.error_at("trailing characters", r.offset() + 1));
        return {};
    }
    std::uint32_t seen = 0;
    for (;;) {
        auto more = r.next_member(first);
        if (!more) return std::unexpected(std::move(more.error()));
        if (!*more) break;
        auto index = layout.field_of(r.key());
        if (index && (seen >> *index & 1u))
            return std::unexpected(r.error(fmt::format("duplicate field `{}`", layout.fields[*index].key)));
        if (auto s = r.expect_colon(); !s) return s;
        if (!index) {
            if (auto s = r.skip_value(); !s) return s;
            continue;
        }
        seen |= 1u << *index;
        if (auto s = read_field(*index); !s) return s;
    }
    return detail::missing_or_short(r, layout, seen, false, 0);
}

// The one entry for an answer body: exactly one value of kind T, white
// space around it, at most MAX_ANSWER_BYTES.
template <class T>
std::expected<T, JsonReadError> parse_json_body(std::span<const std::uint8_t> body) {
    JsonReader r(body);
    if (body.size() > MAX_ANSWER_BYTES)
        return std::unexpected(r.error_at(fmt::format("the answer is larger than {} bytes", MAX_ANSWER_BYTES), 0));
    T value{};
    if (auto s = read_value(r, value); !s) return std::unexpected(std::move(s.error()));
    if (auto s = r.finish(); !s) return std::unexpected(std::move(s.error()));
    return value;
}

template <class T>
std::expected<T, JsonReadError> parse_json_body(std::string_view body) {
    return parse_json_body<T>(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(body.data()), body.size()));
}

// The store's JSON entry for the signed-in answers: the same reading.
template <class T>
std::expected<T, JsonReadError> read_store_answer(std::span<const std::uint8_t> body) {
    return parse_json_body<T>(body);
}

// The message of the store's error answer: the text elements of
// "problems" joined by line feeds, else the "error" text, else none.
std::optional<std::string> store_error_message(const JsonValue& answer);
// The same from the body; a body that does not read gives none.
std::optional<std::string> store_error_message(std::span<const std::uint8_t> body);

}  // namespace kro_launcher

template <>
struct fmt::formatter<kro_launcher::JsonReadError> : fmt::formatter<std::string_view> {
    auto format(const kro_launcher::JsonReadError& e, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(e.to_string(), ctx);
    }
};
