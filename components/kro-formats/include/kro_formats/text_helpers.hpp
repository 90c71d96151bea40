#pragma once
// Helpers shared by the text formats: Latin-1 character classes (for
// patterns run over the raw bytes of a file), Latin-1 case mapping into
// UTF-8, UTF-8 validation, word splitting and strict decimal number words.
// Each format names its own white-space set; the helpers say which one
// they use in their names.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

namespace kro_formats::text {

// Bodies of bracket classes for patterns over Latin-1 bytes (RE2 with the
// Latin-1 encoding): Unicode white space and Unicode word characters as
// they occur among U+0000..U+00FF.
inline constexpr std::string_view LATIN1_UNICODE_SPACE_CLASS = "\\t\\n\\x0B\\f\\r \\x85\\xA0";
inline constexpr std::string_view LATIN1_WORD_CLASS =
    "0-9A-Za-z_\\xAA\\xB5\\xBA\\xC0-\\xD6\\xD8-\\xF6\\xF8-\\xFF";

// Unicode White_Space among Latin-1 bytes.
bool latin1_is_unicode_space(std::uint8_t c);
// Reader white space (Unicode white space plus 0x1C..0x1F).
bool latin1_is_reader_space(std::uint8_t c);
// Unicode word character (alphabetic, decimal digit, connector punctuation).
bool latin1_is_word(std::uint8_t c);

// Trimming and line splitting over Latin-1 bytes, with the same character
// sets as trim_space and split_lines of UTF-8 text.
std::string_view latin1_trim_reader_space(std::string_view bytes);
std::string_view latin1_trim_reader_space_start(std::string_view bytes);
// Trimming of Unicode white space only (U+001C..U+001F are kept).
std::string_view latin1_trim_unicode_space(std::string_view bytes);
std::vector<std::string_view> latin1_split_lines(std::string_view bytes);

// Latin-1 text as UTF-8, with the full Unicode case mappings of unicode_upper
// and unicode_lower (sharp s upper-cases to "SS", y with diaeresis to U+0178,
// micro sign to U+039C).
std::string latin1_upper_utf8(std::string_view bytes);
std::string latin1_lower_utf8(std::string_view bytes);

// The code point (at most U+10FFFF, no surrogate) appended as UTF-8.
void append_utf8(std::string& out, char32_t c);

// The full Unicode lower- and upper-case mappings, character by character
// with no context or language rules: "İ" lower-cases to "i" and U+0307,
// "ß" upper-cases to "SS", "ﬁ" to "FI", "Σ" lower-cases to "σ" and "ς"
// stays. Bytes that are not UTF-8 are kept as they are.
std::string unicode_lower(std::string_view utf8);
std::string unicode_upper(std::string_view utf8);
// The text with its first character upper-cased that way, the rest kept.
std::string unicode_upper_first(std::string_view utf8);

// An ASCII letter or digit.
bool ascii_alnum(char c);
// An ASCII letter or digit, '_' or '-': the characters of ids, names and
// file-name words.
bool ascii_name_char(char c);

// The value of a hexadecimal digit (0-9, a-f, A-F), none for any other byte.
std::optional<std::uint8_t> hex_digit(char c);

// ASCII letters lower-cased, every other byte kept.
std::string ascii_lower(std::string_view text);
std::string ascii_upper(std::string_view text);
bool ascii_iequals(std::string_view a, std::string_view b);
// Byte order of the texts with their ASCII letters lower-cased.
bool ascii_iless(std::string_view a, std::string_view b);
// Whether text ends with tail, ASCII letter case ignored.
bool ascii_iends_with(std::string_view text, std::string_view tail);
// Text without the double quotes at its ends (every leading and trailing one).
std::string_view strip_quotes(std::string_view text);
// Text without the ASCII white space (space, \t, \n, \v, \f, \r) at its ends.
std::string_view ascii_trim(std::string_view text);

// Outside text made safe to print on a terminal or into a parent's pipe:
// C0 controls, DEL and bytes that are not UTF-8 as "\x1b", C1 controls, the
// bidirectional embeddings, overrides, isolates and marks and the line and
// paragraph separators as "\u{202e}"; everything else is kept. The escape of
// kro_os::print, which every printed line passes through.
std::string escape_controls(std::string_view text);

// UTF-8 text split at runs of reader white space; no word is empty.
std::vector<std::string_view> split_at_reader_space(std::string_view text);
// Text split at every byte of `separators` (ASCII), empty items dropped.
std::vector<std::string_view> split_at_any_of(std::string_view text, std::string_view separators);

// Where bytes stop being UTF-8: the length of the valid prefix, and the
// length of the bad sequence there (none when the input ends inside a
// sequence that was valid so far).
struct Utf8Error {
    std::size_t valid_up_to = 0;
    std::optional<std::uint8_t> error_len;
    // "invalid utf-8 sequence of {} bytes from index {}" or
    // "incomplete utf-8 byte sequence from index {}".
    std::string to_string() const;
    friend bool operator==(const Utf8Error&, const Utf8Error&) = default;
};

// The bytes as UTF-8 text (no surrogates, nothing above U+10FFFF, shortest forms only).
std::expected<std::string_view, Utf8Error> check_utf8(std::span<const std::uint8_t> bytes);
// The same with the fault as "not text: {}", the form the text formats report.
std::expected<std::string_view, std::string> utf8_text(std::span<const std::uint8_t> bytes);

// The record text form of numbers and texts: "NaN", "inf", "-0.0", plain
// decimal with the shortest digits in [1e-4, 1e16) ("1.0", "0.0001"), else
// shortest exponent form ("1e16", "1.5e-5"); texts in double quotes with
// backslash escapes ("\n", "\r", "\t", "\u{1f}").
std::string record_number(double value);
std::string record_number(float value);
std::string record_text(std::string_view utf8);

struct NumberGrammar {
    bool allow_plus = true;            // a leading "+"
    bool allow_inf_nan = true;         // "inf", "infinity", "nan" in any letter case
    bool allow_bare_point = true;      // "1." and ".5"
};

// A whole word as a decimal float: optional sign, digits with an optional
// fraction and exponent. Nothing else is accepted (no "nan(...)", no hex,
// no surrounding white space). Values beyond the range round to infinity
// or zero as decimal rounding does.
std::optional<float> parse_f32_word(std::string_view word, NumberGrammar grammar = {});
std::optional<double> parse_f64_word(std::string_view word, NumberGrammar grammar = {});
// A whole word as a decimal integer with an optional sign that fits 32 bits.
std::optional<std::int32_t> parse_i32_word(std::string_view word, bool allow_plus = true);
// A whole word of an optional "+" and one or more decimal digits, at most `max`.
std::optional<std::uint32_t> parse_plus_digits_word(std::string_view word, std::uint32_t max);

// The numbers of one tuning line or switch, checked where they enter: the
// one line "{subject}: not a finite number; ignored" when one of them is NaN
// or infinite, none when all are finite.
std::optional<std::string> refuse_non_finite(std::string_view subject, std::span<const double> values);
// Numbers of an environment switch (KRO_*), as the switch's own grammar
// read them, checked where they enter: the one line refusing the value
// when one of them is NaN or infinite ("KRO_CS_AT=nan,1,2: not a finite
// number; ignored"), none when all are finite.
std::optional<std::string> env_non_finite(std::string_view name, std::string_view text, std::span<const double> values);
// The same for numbers that go on as 32-bit floats: one also past the f32
// range gives "KRO_CS_AT=1e39,0,0: beyond the 32-bit float range; ignored".
std::optional<std::string> env_not_f32(std::string_view name, std::string_view text, std::span<const double> values);

// UTF-16 code units as UTF-8, each unpaired surrogate as U+FFFD.
std::string utf16_to_utf8(std::span<const std::uint16_t> units);
// UTF-8 as UTF-16 code units, each invalid sequence as U+FFFD (as decode_utf8 reads it).
std::u16string utf8_to_utf16(std::string_view utf8);

}  // namespace kro_formats::text

template <>
struct fmt::formatter<kro_formats::text::Utf8Error> : fmt::formatter<std::string> {
    auto format(const kro_formats::text::Utf8Error& e, format_context& ctx) const {
        return fmt::formatter<std::string>::format(e.to_string(), ctx);
    }
};
