/*
 * Splits definition text into lines of a key and an optional value. Raw bytes enter through
 * parse_cli_bytes, which converts Latin-1 and unifies line ends before calling parse_cli; that in
 * turn removes comments before it splits lines. The line ends must come first: a comment runs to
 * the next line feed, so in text with bare carriage returns it would swallow all that follows.
 */
#include "kro_formats/cli.hpp"

namespace kro_formats::text_defs {
namespace {

// Removes every "#" or "//" and the rest of its line; the line feed stays.
std::string without_comments(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        // Quotes give no protection: a mark inside a quoted value still starts a comment, and a//b
        // leaves just a.
        const bool mark = text[i] == '#' || (text[i] == '/' && i + 1 < text.size() && text[i + 1] == '/');
        if (mark) {
            const std::size_t nl = text.find('\n', i);
            if (nl == std::string_view::npos) break;
            i = nl;
            continue;
        }
        out.push_back(text[i]);
        ++i;
    }
    return out;
}

}  // namespace

std::vector<CliLine> parse_cli(std::string_view text) {
    const std::string clean = without_comments(text);
    std::vector<CliLine> out;
    for (std::string_view raw : split_lines(clean)) {
        const std::string_view line = trim_space(raw);
        if (line.empty()) continue;
        std::size_t i = 0;
        std::size_t space_len = 0;
        // Steps by whole characters, so a space of several bytes is recognised and then skipped in
        // full.
        while (i < line.size()) {
            const auto [c, len] = decode_utf8(line, i);
            if (is_reader_space(c)) {
                space_len = len;
                break;
            }
            i += len;
        }
        CliLine entry{std::string(line.substr(0, i)), std::nullopt};
        // The value keeps its inner spaces: "size  5 6" gives key "size" and value "5 6", while
        // "size" alone has no value at all.
        if (space_len != 0) entry.value = std::string(trim_space_start(line.substr(i + space_len)));
        out.push_back(std::move(entry));
    }
    return out;
}

std::vector<CliLine> parse_cli_bytes(Bytes bytes) {
    const std::string text = latin1_string(bytes);
    std::string normal;
    normal.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            normal.push_back('\n');
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            normal.push_back(text[i]);
        }
    }
    return parse_cli(normal);
}

}  // namespace kro_formats::text_defs
