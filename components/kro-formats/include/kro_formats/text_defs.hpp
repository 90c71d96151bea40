#pragma once
// Small definition files kept as plain text: block files (named blocks of
// key/value lines) and texture groups (named groups of texture stages).
//
// Console lines (extension "cli") are read by parse_cli (cli.hpp).
// The block and group grammars run over the file's Latin-1 bytes: parse_blocks, parse_gro
// and strip_comments take Latin-1 text (one byte a character, line ends
// already turned into line feeds) and return records holding UTF-8 texts.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kro_formats/cli.hpp"
#include "kro_formats/util.hpp"

namespace kro_formats {

// The grammar of a file, named after its extension. Any value other than
// Cli and Gro selects the block grammar.
struct TextKind {
    enum Value : std::uint8_t { Pot = 0, Lot = 1, Trl = 2, Got = 3, Cli = 4, Gro = 5 };
    std::uint8_t value = Pot;

    constexpr TextKind() = default;
    constexpr TextKind(Value v) : value(v) {}
    constexpr explicit TextKind(std::uint8_t v) : value(v) {}

    // A lower-cased three-letter extension ("pot", "lot", "trl", "got", "cli", "gro").
    static std::optional<TextKind> from_extension(std::string_view ext);
    friend constexpr bool operator==(TextKind a, TextKind b) { return a.value == b.value; }
};

struct TextValue {
    struct One {
        std::string text;
        friend bool operator==(const One&, const One&) = default;
    };
    struct List {
        std::vector<std::string> items;
        friend bool operator==(const List&, const List&) = default;
    };
    std::variant<One, List> value;
    friend bool operator==(const TextValue&, const TextValue&) = default;
};

struct TextEntry {
    std::string key;  // trimmed, lower-cased
    TextValue value;
    friend bool operator==(const TextEntry&, const TextEntry&) = default;
};

struct TextBlock {
    std::string kind;  // upper-cased
    std::string name;  // as written between the quotes
    std::vector<TextEntry> entries;
    std::vector<std::string> lines;  // trimmed body lines without a key
    friend bool operator==(const TextBlock&, const TextBlock&) = default;
};

// One stage: its texts in order (a stage written without braces has one).
using TextureStage = std::vector<std::string>;

struct TextureGroup {
    std::string name;
    std::vector<TextureStage> stages;
    friend bool operator==(const TextureGroup&, const TextureGroup&) = default;
};

// The result of text_defs::parse.
struct TextDefs {
    struct Blocks {
        std::vector<TextBlock> blocks;
    };
    struct ConsoleLines {
        std::vector<text_defs::CliLine> lines;
    };
    struct Groups {
        std::vector<TextureGroup> groups;
    };
    std::variant<Blocks, ConsoleLines, Groups> value;
};

namespace text_defs {

// Decodes the file (Latin-1), normalises line ends and reads it with the
// grammar of `kind`. Only texture groups fail; their error is the message.
std::expected<TextDefs, std::string> parse(TextKind kind, Bytes bytes);

// CR LF and lone CR become LF.
std::string normalise_line_ends(std::string_view text);

std::string strip_comments(std::string_view text);
std::vector<TextBlock> parse_blocks(std::string_view text);
std::expected<std::vector<TextureGroup>, std::string> parse_gro(std::string_view text);

}  // namespace text_defs

}  // namespace kro_formats
