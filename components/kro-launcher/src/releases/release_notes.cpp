#include "kro_launcher/releases/release_notes.hpp"

#include <fmt/format.h>

#include "kro_formats/util.hpp"

namespace kro_launcher {

namespace {

// The text without its "**" (taken left to right, as found) and then
// without its "`".
std::string without_emphasis(std::string_view text) {
    std::string s;
    s.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (text.substr(i, 2) == "**") {
            i += 2;
            continue;
        }
        s += text[i++];
    }
    std::erase(s, '`');
    return s;
}

}  // namespace

std::string strip_inline_markup(std::string_view text) {
    // Each "[" in turn, the first left, with a "](" after it and a ")"
    // after that, goes with the "](...)" part, its link text staying. What
    // is left to read is `rest` from `rest_at` and then `s` from `at`:
    // `rest` is a link text kept from the last step, holding no "](", so
    // every character is read a bounded number of times.
    const std::string s = without_emphasis(text);
    std::string out, rest;
    std::size_t rest_at = 0, at = 0;
    const auto keep_the_rest = [&] {
        out += '[';
        out.append(rest, rest_at);
        out.append(s, at);
        return out;
    };
    for (;;) {
        if (const std::size_t open = rest.find('[', rest_at); open != std::string::npos) {
            out.append(rest, rest_at, open - rest_at);
            rest_at = open + 1;
        } else {
            out.append(rest, rest_at);
            rest.clear();
            rest_at = 0;
            const std::size_t first = s.find('[', at);
            if (first == std::string::npos) {
                out.append(s, at);
                return out;
            }
            out.append(s, at, first - at);
            at = first + 1;
        }
        // A "](" is at the seam of the two parts or in `s`.
        const bool seam = rest.size() > rest_at && rest.back() == ']' && at < s.size() && s[at] == '(';
        const std::size_t target = seam ? at : s.find("](", at);
        if (target == std::string::npos) return keep_the_rest();
        const std::size_t close = s.find(')', seam ? at + 1 : target + 2);
        if (close == std::string::npos) return keep_the_rest();
        if (seam)
            rest.pop_back();
        else
            rest.append(s, at, target - at);
        at = close + 1;
        if (rest_at > 4096 && rest_at > rest.size() / 2) {
            rest.erase(0, rest_at);
            rest_at = 0;
        }
    }
}

void append_note_text(std::string& block, std::string_view line) {
    if (!block.empty()) block.push_back(' ');
    block += strip_inline_markup(line);
}

std::vector<NoteBlock> release_notes_blocks(std::string_view text) {
    std::vector<NoteBlock> blocks;
    bool open = false;
    auto text_of = [](NoteBlock& b) -> std::string* {
        return std::visit([](auto& v) -> std::string* { return &v.text; }, b.value);
    };
    // Where the line being read starts: the notes are cut there once a line
    // starts a block past the last one kept.
    const std::string_view all = text;
    std::size_t line_start = 0;
    while (!text.empty() && blocks.size() <= MAX_NOTE_BLOCKS) {
        line_start = all.size() - text.size();
        const auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        const std::string_view trimmed_end = kro_formats::trim_unicode_space_end(line);
        const std::string_view content = kro_formats::trim_unicode_space_start(trimmed_end);
        const std::size_t level = (trimmed_end.size() - content.size()) / 2;
        if (content.empty()) {
            open = false;
            continue;
        }
        if (content.starts_with('>')) {
            const std::string_view rest = kro_formats::trim_unicode_space(content.substr(1));
            if (rest.size() >= 2 && rest.starts_with("[!") && rest.ends_with(']')) {
                blocks.push_back({NoteBlock::Quote{}});
                open = true;
            } else if (rest.empty()) {
                open = false;
            } else if (open && !blocks.empty() && std::holds_alternative<NoteBlock::Quote>(blocks.back().value)) {
                append_note_text(*text_of(blocks.back()), rest);
            } else {
                blocks.push_back({NoteBlock::Quote{strip_inline_markup(rest)}});
                open = true;
            }
            continue;
        }
        if (content.starts_with('#')) {
            std::string_view rest = content;
            while (rest.starts_with('#')) rest.remove_prefix(1);
            blocks.push_back({NoteBlock::Heading{strip_inline_markup(kro_formats::trim_unicode_space(rest))}});
            open = false;
            continue;
        }
        if (content.size() >= 2 && (content.starts_with("- ") || content.starts_with("* "))) {
            blocks.push_back({NoteBlock::Bullet{strip_inline_markup(kro_formats::trim_unicode_space(content.substr(2))), level}});
            open = true;
            continue;
        }
        if (open && !blocks.empty() && !std::holds_alternative<NoteBlock::Heading>(blocks.back().value)) {
            append_note_text(*text_of(blocks.back()), content);
        } else {
            blocks.push_back({NoteBlock::Paragraph{strip_inline_markup(content)}});
        }
        open = true;
    }
    if (blocks.size() > MAX_NOTE_BLOCKS) {
        blocks.pop_back();
        blocks.push_back({NoteBlock::Paragraph{fmt::format("\u2026({} bytes cut)", all.size() - line_start)}});
    }
    std::erase_if(blocks, [](const NoteBlock& b) {
        const auto* q = std::get_if<NoteBlock::Quote>(&b.value);
        return q && q->text.empty();
    });
    return blocks;
}

}  // namespace kro_launcher
