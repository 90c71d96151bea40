#pragma once
// The lexical pieces of RON text shared by the reader and the writer:
// identifier characters, quoted strings, float forms and the way names and
// lists of names appear inside messages.

#include <span>
#include <string>
#include <string_view>

namespace kro_ron {

// Whether the bytes are UTF-8 (no surrogates, no overlong forms).
bool is_utf8(std::string_view bytes);

// Appends the UTF-8 form of a code point.
void append_utf8(std::string& out, char32_t c);

bool is_xid_start(char32_t c);
bool is_xid_continue(char32_t c);
// The first character of a plain identifier: XID_Start or "_".
bool is_ident_first(char32_t c);
// A character of a raw identifier ("r#..."): XID_Continue, ".", "+" or "-".
bool is_ident_raw(char32_t c);
// Whether a string character is written as "\u{...}" (controls, format,
// private-use and unassigned code points, separators other than the space,
// Grapheme_Extend and Default_Ignorable_Code_Point characters).
bool is_escaped_as_unicode(char32_t c);

// Appends text between double quotes with the writer's escapes. The text is
// UTF-8; an invalid sequence is written as U+FFFD.
void append_quoted(std::string& out, std::string_view text);
std::string quoted(std::string_view text);

// Shortest round-trip positional forms: "1.0", "0.6", "-0.0", "1e21" as
// "1000000000000000000000.0", "inf", "-inf", "NaN", "-NaN".
std::string format_f32(float v);
std::string format_f64(double v);

// How the writer spells a name: refused, bare, or with the "r#" prefix.
enum class IdentForm { Invalid, Plain, Raw };
IdentForm ident_form(std::string_view name);

// A name inside a message: "`name`", "`r#name`" when only a raw identifier can
// spell it, and the quoted text with "_[invalid identifier]" when none can.
std::string ident_text(std::string_view name);

// "expected `a` instead", "expected either `a` or `b` instead",
// "expected one of `a`, `b`, or `c` instead"; "there are no {none}" for none.
std::string one_of(std::span<const std::string_view> alternatives, std::string_view none);

}  // namespace kro_ron
