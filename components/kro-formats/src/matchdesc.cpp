/*
 * Reads a text of named blocks, each a <name> line followed by key=value lines between braces, and
 * turns the known blocks into a MatchDescription. parse walks the lines with a small state machine
 * and keeps every block in file order; read_all then picks out the match, player and ball blocks,
 * comparing names and keys without regard to ASCII case. The first line that fits no state ends
 * the parse with an error giving its number and text.
 */
#include "kro_formats/matchdesc.hpp"

#include "kro_formats/text_helpers.hpp"

namespace kro_formats::matchdesc {

namespace {

using text::ascii_iequals;

// The value of the first entry with `key`, if any.
const std::string* find_value(const DescBlock& block, std::string_view key) {
    // With duplicate keys the first entry wins, since entries keep file order.
    for (const auto& [k, v] : block.entries)
        if (ascii_iequals(k, key)) return &v;
    return nullptr;
}

std::optional<std::uint32_t> number(const DescBlock& block, std::string_view key, std::uint32_t max) {
    const std::string* v = find_value(block, key);
    if (!v) return std::nullopt;
    return text::parse_plus_digits_word(*v, max);
}

}  // namespace

Result<std::vector<DescBlock>> parse(Bytes bytes) {
    const std::string_view all(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::vector<DescBlock> blocks;
    bool inside = false;
    bool waiting = false;
    std::size_t number = 0;
    std::size_t start = 0;
    while (start < all.size()) {
        // One line: up to a line feed (a carriage return right before it is
        // not part of the line); a last line without a line feed counts.
        const std::size_t lf = all.find('\n', start);
        std::string_view raw = all.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
        start = lf == std::string_view::npos ? all.size() : lf + 1;
        if (lf != std::string_view::npos && !raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
        ++number;

        const std::string_view line = text::latin1_trim_unicode_space(raw);
        if (line.empty()) continue;
        // Only recognised outside a block. A new name may follow one that never got its braces;
        // the earlier block then stays in the list without entries.
        if (!inside && line.size() >= 2 && line.front() == '<' && line.back() == '>') {
            blocks.push_back(DescBlock{latin1_string(text::latin1_trim_unicode_space(line.substr(1, line.size() - 2))), {}});
            waiting = true;
        } else if (line == "{" && !inside && waiting) {
            inside = true;
        } else if (line == "}" && inside) {
            // Clearing waiting means another "{" needs a new name line first.
            inside = false;
            waiting = false;
        } else if (const std::size_t eq = line.find('='); inside && eq != std::string_view::npos) {
            // Split at the first '=', so a value may contain more of them: "a=b=c" gives key "a"
            // and value "b=c".
            blocks.back().entries.emplace_back(latin1_string(text::latin1_trim_unicode_space(line.substr(0, eq))),
                                               latin1_string(text::latin1_trim_unicode_space(line.substr(eq + 1))));
        } else {
            return fail(fmt::format("matchdesc line {}: {}", number, latin1_string(raw)));
        }
    }
    // Only an open brace is an error at the end; a name on the last line without a body is
    // accepted.
    if (inside) return fail("matchdesc: unterminated block");
    return blocks;
}

Result<MatchDescription> read_all(Bytes bytes) {
    auto blocks = parse(bytes);
    if (!blocks) return std::unexpected(std::move(blocks.error()));
    MatchDescription desc;
    bool have_description = false;
    for (const DescBlock& block : *blocks) {
        if (ascii_iequals(block.name, "MATCH_DESCRIPTION")) {
            // The first such block counts and later ones are ignored.
            if (have_description) continue;
            have_description = true;
            if (const std::string* t = find_value(block, "matchtype")) desc.match_type = *t;
            desc.match_subtype = number(block, "matchsubtype", UINT32_MAX);
        } else if (ascii_iequals(block.name, "player")) {
            DescPlayer player;
            if (const std::string* t = find_value(block, "type")) player.kind = *t;
            player.subtype_index = number(block, "subtypeindex", UINT32_MAX);
            // The maximum of 255 is what the narrowing cast relies on; a missing team becomes 0.
            player.team = static_cast<std::uint8_t>(number(block, "team", 255).value_or(0));
            desc.players.push_back(std::move(player));
        } else if (ascii_iequals(block.name, "ball")) {
            const std::string* t = find_value(block, "type");
            // A ball without a type still adds an empty string, so the list keeps one element per
            // ball block.
            desc.balls.push_back(t ? *t : std::string());
        }
    }
    return desc;
}

bool is_challenge(std::string_view match_type) { return ascii_iequals(match_type, "challenge"); }

}  // namespace kro_formats::matchdesc
