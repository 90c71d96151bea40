#pragma once
// Shared conventions of the original-format readers: the error type, bounds-
// checked little/big-endian reads, zero-terminated Latin-1 strings and the
// reader's line splitting and white-space trimming.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <fmt/format.h>

namespace kro_formats {

using Bytes = std::span<const std::uint8_t>;

struct FormatError {
    struct Message {
        std::string text;
    };
    struct OutOfData {
        std::uint64_t offset = 0;
        std::uint64_t len = 0;
    };
    std::variant<Message, OutOfData> value;

    static FormatError message(std::string text) { return {Message{std::move(text)}}; }
    static FormatError out_of_data(std::uint64_t offset, std::uint64_t len) {
        return {OutOfData{offset, len}};
    }
    bool is_out_of_data() const { return std::holds_alternative<OutOfData>(value); }
    std::string to_string() const;
    friend bool operator==(const FormatError& a, const FormatError& b);
};

template <class T>
using Result = std::expected<T, FormatError>;

inline std::unexpected<FormatError> fail(std::string text) {
    return std::unexpected(FormatError::message(std::move(text)));
}
inline std::unexpected<FormatError> out_of_data(std::uint64_t offset, std::uint64_t len) {
    return std::unexpected(FormatError::out_of_data(offset, len));
}

// A four-letter tag as the little-endian number its bytes read as.
constexpr std::uint32_t tag4(const char (&s)[5]) {
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[0])) |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[1])) << 8 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[2])) << 16 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[3])) << 24;
}

// "[10, fb]": the "{:02x?}" form of a byte list.
std::string hex_list(Bytes bytes);

// Whether `len` bytes at `offset` lie inside a buffer of `size` bytes, without wrap.
constexpr bool fits(std::uint64_t size, std::uint64_t offset, std::uint64_t len) {
    return offset <= size && len <= size - offset;
}

// Bounds-checked fixed-width reads at an absolute offset.
Result<std::uint8_t> read_u8(Bytes data, std::uint64_t offset);
Result<std::uint16_t> read_u16(Bytes data, std::uint64_t offset);
Result<std::uint32_t> read_u32(Bytes data, std::uint64_t offset);
Result<std::uint64_t> read_u64(Bytes data, std::uint64_t offset);
Result<std::int16_t> read_i16(Bytes data, std::uint64_t offset);
Result<std::int32_t> read_i32(Bytes data, std::uint64_t offset);
Result<float> read_f32(Bytes data, std::uint64_t offset);
Result<std::uint16_t> read_u16_be(Bytes data, std::uint64_t offset);
Result<std::uint32_t> read_u32_be(Bytes data, std::uint64_t offset);
// n bytes at offset, as a sub-span of data.
Result<Bytes> read_bytes(Bytes data, std::uint64_t offset, std::uint64_t n);

// A position over file bytes; every read moves it on success only.
struct Cursor {
    Bytes data;
    std::uint64_t pos = 0;

    Result<std::uint8_t> u8();
    Result<std::uint16_t> u16();
    Result<std::uint32_t> u32();
    Result<std::uint64_t> u64();
    Result<std::int16_t> i16();
    Result<std::int32_t> i32();
    Result<float> f32();
    Result<std::uint16_t> u16_be();
    Result<std::uint32_t> u32_be();
    Result<Bytes> bytes(std::uint64_t n);
    std::uint64_t remaining() const { return pos >= data.size() ? 0 : data.size() - pos; }
};

Result<std::string> read_cstr(Bytes data, std::uint64_t offset);
Result<std::string> read_cstr_at(Cursor& cursor);
Result<std::optional<std::string>> read_opt_cstr_at(Cursor& cursor);
Result<std::array<std::uint32_t, 16>> read_words16(Bytes data, std::uint64_t offset);
Result<std::array<std::uint32_t, 8>> read_words8(Bytes data, std::uint64_t offset);

std::string latin1_string(Bytes bytes);
inline std::string latin1_string(std::string_view bytes) {
    return latin1_string(Bytes(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// Lines of UTF-8 text, split at every Unicode line break (CR LF counts once).
std::vector<std::string_view> split_lines(std::string_view text);
// Reader white space: Unicode White_Space plus U+001C..U+001F.
bool is_reader_space(char32_t c);
std::string_view trim_space(std::string_view text);
std::string_view trim_space_start(std::string_view text);
std::string_view trim_space_end(std::string_view text);
// Unicode White_Space alone, and trimming by it.
bool is_unicode_space(char32_t c);
std::string_view trim_unicode_space(std::string_view text);
std::string_view trim_unicode_space_start(std::string_view text);
std::string_view trim_unicode_space_end(std::string_view text);

// Decodes one UTF-8 code point at text[i]; returns the code point and its
// length. Invalid sequences give U+FFFD with length 1.
std::pair<char32_t, std::size_t> decode_utf8(std::string_view text, std::size_t i);

// The text with every maximal invalid UTF-8 subsequence (the longest start
// of a sequence that is valid so far, or one byte) replaced by U+FFFD.
std::string utf8_lossy(std::string_view text);

// What a reader may decode from a file whose records can point at the same
// bytes again: a fixed multiple of the file's size, plus room for small files.
// Each decoded byte is counted, so shared references cannot multiply memory
// or time; well-formed files, which hold each record's bytes once, stay far
// below it.
class OutputBudget {
public:
    static constexpr std::uint64_t MULTIPLE = 16;
    static constexpr std::uint64_t SLACK = std::uint64_t{1} << 16;

    OutputBudget(std::string_view what, std::uint64_t input_size) : OutputBudget(what, input_size, input_size) {}
    // A budget on the part of a file the records are read from, named in the
    // error with the size of the whole file.
    OutputBudget(std::string_view what, std::uint64_t input_size, std::uint64_t file_size)
        : what_(what), file_size_(file_size), limit_(MULTIPLE * input_size + SLACK) {}

    // Counts `bytes` more; the reader's error once the total passes the limit.
    Result<void> take(std::uint64_t bytes) {
        used_ += bytes;
        if (used_ <= limit_) return {};
        return fail(fmt::format("{} decode to more than {} bytes from a file of {} bytes", what_, limit_, file_size_));
    }

private:
    std::string_view what_;
    std::uint64_t file_size_ = 0;
    std::uint64_t limit_ = 0;
    std::uint64_t used_ = 0;
};

}  // namespace kro_formats

template <>
struct fmt::formatter<kro_formats::FormatError> : fmt::formatter<std::string> {
    auto format(const kro_formats::FormatError& e, format_context& ctx) const {
        return fmt::formatter<std::string>::format(e.to_string(), ctx);
    }
};
