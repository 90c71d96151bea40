#include "kro_launcher/releases/release_notes.hpp"

#include "kro_formats/util.hpp"

namespace kro_launcher {

namespace {

void erase_all(std::string& s, std::string_view what) {
    std::size_t at = 0;
    while ((at = s.find(what, at)) != std::string::npos) s.erase(at, what.size());
}

}  // namespace

std::string strip_inline_markup(std::string_view text) {
    std::string s(text);
    erase_all(s, "**");
    erase_all(s, "`");
    for (;;) {
        const auto open = s.find('[');
        if (open == std::string::npos) break;
        const auto target = s.find("](", open);
        if (target == std::string::npos) break;
        const auto close = s.find(')', target);
        if (close == std::string::npos) break;
        s.erase(target, close - target + 1);
        s.erase(open, 1);
    }
    return s;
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
    while (!text.empty()) {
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
    std::erase_if(blocks, [](const NoteBlock& b) {
        const auto* q = std::get_if<NoteBlock::Quote>(&b.value);
        return q && q->text.empty();
    });
    return blocks;
}

}  // namespace kro_launcher
