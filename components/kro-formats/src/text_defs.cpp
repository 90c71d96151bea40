/*
 * Turns Latin-1 definition text into structures picked by TextKind. `parse` unifies line ends,
 * then sends .gro text to a brace parser, .cli bytes to parse_cli_bytes and the other kinds to
 * parse_blocks. Both parsers here strip comments and run regular expressions over the Latin-1
 * bytes, converting to UTF-8 only when a piece is stored. Until then the tokens are views into a
 * local cleaned copy, which must outlive them.
 */
#include "kro_formats/text_defs.hpp"

#include <re2/re2.h>

#include "kro_formats/text_helpers.hpp"
#include "latin1_regex.hpp"

namespace kro_formats {

// The match is exact, so "POT" and ".pot" both give nullopt; callers pass the extension in lower
// case without its dot.
std::optional<TextKind> TextKind::from_extension(std::string_view ext) {
    static constexpr std::pair<std::string_view, TextKind::Value> TABLE[] = {
        {"pot", Pot}, {"lot", Lot}, {"trl", Trl}, {"got", Got}, {"cli", Cli}, {"gro", Gro},
    };
    for (const auto& [name, kind] : TABLE)
        if (ext == name) return TextKind(kind);
    return std::nullopt;
}

namespace text_defs {

namespace {

using text::LATIN1_UNICODE_SPACE_CLASS;
using latin1_regex::expand_classes;
using latin1_regex::find_all;

RE2::Options latin1_options() { return latin1_regex::options(); }

// Stops before the newline, so removing a comment doesn't join two lines. Like the other patterns,
// it is compiled on first use and then shared.
const RE2& comment_pattern() {
    static const RE2 re(R"((#|//)[^\n]*)", latin1_options());
    return re;
}

// Captures kind, name and body. The body may span lines but stops at the first closing brace, so
// braces can't nest inside a block.
const RE2& block_pattern() {
    static const RE2 re(expand_classes(R"re((?si)<\s*(\w+)\s+name\s*=\s*"([^"]*)"\s*>\s*\{(.*?)\})re"), latin1_options());
    return re;
}

// A token is a quoted run, which may contain spaces and commas, or a run free of space, commas and
// quotes: "a b", 12 gives two tokens.
const RE2& value_token_pattern() {
    static const RE2 re(
        std::string(R"("[^"\n]*"|[^)") + std::string(LATIN1_UNICODE_SPACE_CLASS) + R"(,"]+)", latin1_options());
    return re;
}

// A token is a single brace or a run of words joined by spaces or tabs, so a name such as my group
// stays in one piece.
const RE2& group_token_pattern() {
    static const std::string nonspace = "[^" + std::string(LATIN1_UNICODE_SPACE_CLASS) + "{}]+";
    static const RE2 re(R"(\{|\}|)" + nonspace + "(?:[ \\t]+" + nonspace + ")*", latin1_options());
    return re;
}

std::string utf8(std::string_view latin1) { return latin1_string(latin1); }

std::string strip_quotes(std::string_view token) { return utf8(text::strip_quotes(token)); }

// Exactly one token gives One; any other number gives List, so 5 is a single value, 1, 2 is a list
// of two, and a blank value is an empty list.
TextValue parse_value(std::string_view part) {
    std::vector<std::string> tokens;
    for (const auto& m : find_all<0>(value_token_pattern(), part)) tokens.push_back(strip_quotes(m[0]));
    if (tokens.size() == 1) return TextValue{TextValue::One{std::move(tokens[0])}};
    return TextValue{TextValue::List{std::move(tokens)}};
}

// ["a", "b\"c"]: tokens quoted, with backslashes before quotes and backslashes.
std::string quoted_list(const std::vector<std::string_view>& tokens, std::size_t from) {
    std::string out = "[";
    // Shows at most three tokens, which keeps the error message short however many remain.
    for (std::size_t k = from; k < tokens.size() && k < from + 3; ++k) {
        if (k > from) out += ", ";
        out += '"';
        for (char c : utf8(tokens[k])) {
            if (c == '"' || c == '\\') out += '\\';
            out += c;
        }
        out += '"';
    }
    return out + "]";
}

}  // namespace

// CR LF and a lone CR both become one newline. This must run before strip_comments, whose pattern
// ends at a newline only: in text with bare CRs, the first comment would swallow the rest.
std::string normalise_line_ends(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string strip_comments(std::string_view text) {
    return latin1_regex::remove_all(text, comment_pattern());
}

// Text that matches no block is passed over without an error, so input without blocks gives an
// empty vector.
std::vector<TextBlock> parse_blocks(std::string_view text) {
    const std::string clean = strip_comments(text);
    std::vector<TextBlock> blocks;
    for (const auto& m : find_all<3>(block_pattern(), clean)) {
        TextBlock block;
        block.kind = text::latin1_upper_utf8(m[1]);
        block.name = utf8(m[2]);
        for (std::string_view raw : text::latin1_split_lines(m[3])) {
            const std::string_view line = text::latin1_trim_reader_space(raw);
            if (line.empty()) continue;
            const std::size_t eq = line.find('=');
            // Splits at the first equals sign only; later ones stay in the value.
            const std::string_view key = eq == std::string_view::npos ? std::string_view() : text::latin1_trim_reader_space(line.substr(0, eq));
            // A line with no equals sign, or with nothing before it, is kept whole among the free
            // lines and not as an entry.
            if (key.empty()) {
                block.lines.push_back(utf8(line));
                continue;
            }
            block.entries.push_back(TextEntry{text::latin1_lower_utf8(key), parse_value(line.substr(eq + 1))});
        }
        blocks.push_back(std::move(block));
    }
    return blocks;
}

// Each group is a name and a brace block. Inside it a bare token is a stage of one item, and an
// inner block is a stage of several; blocks go no deeper. The first error ends the parse and
// discards the groups read so far.
std::expected<std::vector<TextureGroup>, std::string> parse_gro(std::string_view text) {
    const std::string clean = strip_comments(text);
    std::vector<std::string_view> tokens;
    for (const auto& m : find_all<0>(group_token_pattern(), clean)) tokens.push_back(m[0]);

    auto is_brace = [](std::string_view t) { return t == "{" || t == "}"; };
    std::vector<TextureGroup> groups;
    std::size_t i = 0;
    while (i < tokens.size()) {
        // The bounds test comes before the look at the next token, so a name at the very end is
        // reported here.
        if (is_brace(tokens[i]) || i + 1 >= tokens.size() || tokens[i + 1] != "{")
            return std::unexpected(fmt::format("expected 'name {{' at token {}: {}", i, quoted_list(tokens, i)));
        TextureGroup group;
        group.name = utf8(tokens[i]);
        // Skips the name and its opening brace.
        std::size_t j = i + 2;
        for (;;) {
            if (j >= tokens.size()) return std::unexpected(std::string("unterminated .gro block"));
            const std::string_view t = tokens[j];
            if (t == "}") {
                ++j;
                break;
            }
            // Gathers tokens up to the closing brace into one stage; an empty inner block still
            // adds an empty stage.
            if (t == "{") {
                TextureStage stage;
                ++j;
                for (;;) {
                    if (j >= tokens.size()) return std::unexpected(std::string("unterminated .gro block"));
                    if (tokens[j] == "{") return std::unexpected(fmt::format("nested block in stage of {}", group.name));
                    if (tokens[j] == "}") break;
                    stage.push_back(utf8(tokens[j]));
                    ++j;
                }
                ++j;
                group.stages.push_back(std::move(stage));
                continue;
            }
            group.stages.push_back(TextureStage{utf8(t)});
            ++j;
        }
        groups.push_back(std::move(group));
        // `j` is already past the group's closing brace, so the next name is expected here.
        i = j;
    }
    return groups;
}

std::expected<TextDefs, std::string> parse(TextKind kind, Bytes bytes) {
    const std::string text =
        normalise_line_ends(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    // Of the three branches, this is the one that can return an error.
    if (kind == TextKind::Gro) {
        auto groups = parse_gro(text);
        if (!groups) return std::unexpected(std::move(groups.error()));
        return TextDefs{TextDefs::Groups{std::move(*groups)}};
    }
    // Gets the original bytes, not the text with unified line ends.
    if (kind == TextKind::Cli) return TextDefs{TextDefs::ConsoleLines{parse_cli_bytes(bytes)}};
    return TextDefs{TextDefs::Blocks{parse_blocks(text)}};
}

}  // namespace text_defs

}  // namespace kro_formats
