#pragma once
// Match descriptions (matchdesc.txt): named blocks of key = value lines that
// give a match's type and subtype and the players and balls taking part.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kro_formats/util.hpp"

namespace kro_formats {

struct DescBlock {
    std::string name;
    std::vector<std::pair<std::string, std::string>> entries;  // file order
    friend bool operator==(const DescBlock&, const DescBlock&) = default;
};

struct DescPlayer {
    std::string kind;
    std::optional<std::uint32_t> subtype_index;
    std::uint8_t team = 0;
    friend bool operator==(const DescPlayer&, const DescPlayer&) = default;
};

struct MatchDescription {
    std::string match_type = "Skyvault";
    std::vector<DescPlayer> players;
    std::vector<std::string> balls;
    std::optional<std::uint32_t> match_subtype;
    friend bool operator==(const MatchDescription&, const MatchDescription&) = default;
};

namespace matchdesc {

// The blocks of the file, in file order.
Result<std::vector<DescBlock>> parse(Bytes bytes);
// The match description of the file's blocks.
Result<MatchDescription> read_all(Bytes bytes);
// Whether a match type is "challenge" in any ASCII case.
bool is_challenge(std::string_view match_type);

}  // namespace matchdesc

}  // namespace kro_formats
