#pragma once
// Console-line grammar of the text definition files (extension "cli"): one
// setting a line, a name and the rest of the line as its value text.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kro_formats/util.hpp"

namespace kro_formats::text_defs {

struct CliLine {
    std::string name;                  // the trimmed line up to its first white space
    std::optional<std::string> value;  // the rest, leading white space removed
    friend bool operator==(const CliLine&, const CliLine&) = default;
};

// Lines of UTF-8 text whose line ends are already normalised: comments ("#"
// or "//" to the end of the line, also inside quotes) removed, lines split
// and trimmed, empty lines skipped. Never fails.
std::vector<CliLine> parse_cli(std::string_view text);

// A whole console-script file: bytes read as Latin-1, CR LF and then lone CR
// turned into LF, then parse_cli. Never fails.
std::vector<CliLine> parse_cli_bytes(Bytes bytes);

}  // namespace kro_formats::text_defs
