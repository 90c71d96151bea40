#pragma once
// A release's notes, written in a light Markdown style, as display blocks of
// plain text. Pure; any thread; nothing is kept between calls.

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kro_launcher {

struct NoteBlock {
    struct Heading {
        std::string text;
        friend bool operator==(const Heading&, const Heading&) = default;
    };
    struct Paragraph {
        std::string text;
        friend bool operator==(const Paragraph&, const Paragraph&) = default;
    };
    struct Bullet {
        std::string text;
        std::size_t level = 0;
        friend bool operator==(const Bullet&, const Bullet&) = default;
    };
    struct Quote {
        std::string text;
        friend bool operator==(const Quote&, const Quote&) = default;
    };
    std::variant<Heading, Paragraph, Bullet, Quote> value;
    friend bool operator==(const NoteBlock&, const NoteBlock&) = default;
};

// The blocks of the notes, at most MAX_NOTE_BLOCKS of them: the lines past
// those become one paragraph "…(N bytes cut)".
inline constexpr std::size_t MAX_NOTE_BLOCKS = 200;
std::vector<NoteBlock> release_notes_blocks(std::string_view text);
// Without "**" pairs, "`" marks and link targets.
std::string strip_inline_markup(std::string_view text);
// One space when the block's text is not empty, then the stripped line.
void append_note_text(std::string& block, std::string_view line);

}  // namespace kro_launcher
