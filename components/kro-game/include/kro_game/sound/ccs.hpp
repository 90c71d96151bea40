#pragma once
// The stadium crowd's rules (root/CCSCLI/CSCrowd.cli) and the three-letter
// codes of team and stadium folders that the rules name.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kro_assets/vfs.hpp"

namespace kro_game::ccs {

inline constexpr std::string_view CROWD_SCRIPT = "root/CCSCLI/CSCrowd.cli";
inline constexpr std::size_t MATCH_ITEM_FIELDS = 19;

struct CrowdItem {
    std::string name;
    std::string value;
    std::string third;
    friend bool operator==(const CrowdItem&, const CrowdItem&) = default;
};
struct RefereeItem {
    std::string name;
    std::string character;
    friend bool operator==(const RefereeItem&, const RefereeItem&) = default;
};
// Fields 0-3 the event, first team, second team and stadium patterns, 4 a
// referee item, 5-8 character items, 9-18 items in five groups.
using MatchItem = std::array<std::string, MATCH_ITEM_FIELDS>;

// The characters of a cast's places 0-4 as group_of gives them.
using CastPlaces = std::array<std::optional<std::string>, 5>;
// The casts a crowd's match items give, each once; `cut` when they give
// more than were asked for.
struct Casts {
    std::vector<CastPlaces> casts;
    bool cut = false;
};

struct Crowd {
    std::vector<CrowdItem> items;
    std::vector<CrowdItem> character_items;
    std::vector<RefereeItem> referee_items;
    std::vector<MatchItem> match_items;

    // The position of the first match item whose patterns pass.
    std::optional<std::size_t> matches(std::string_view event, std::string_view team0, std::string_view team1,
                                       std::string_view stadium) const;
    // Slot 0 the referee's character, 1-4 the four character slots, 5-6 none.
    std::array<std::optional<std::string>, 7> group_of(const MatchItem& item) const;
    // TK1/TK2 read as CG1/CG2; a value "NA" gives none.
    std::optional<std::string> resolve_character(std::string_view name) const;
    std::optional<std::string> item_value(std::string_view name) const;
    // What group_of gives for each match item whose event pattern passes
    // one of the letters of `events`, each cast once, at most `most` of
    // them, in time linear in the tables.
    Casts casts(std::string_view events, std::size_t most) const;
};

// Never fails: lines it cannot use are skipped.
Crowd parse_crowd_script(std::string_view text);
// The game data's crowd script, or the line of its read error.
std::expected<Crowd, std::string> read_crowd_script(const kro_assets::GameData& data);
// The game data's crowd script; a read error is one line on standard error.
std::optional<Crowd> crowd_setup(const kro_assets::GameData& data);

// One name of a group (0 to 4); a group of two or more names takes one draw
// from the world's generator state.
std::optional<std::string> pick_match_item(const MatchItem& item, std::size_t group, std::uint32_t& rand_state);
// Field 18 for the teams "FRA", "ENG", "BSQ", "NDK", "OYN", "SPA", else field 17.
std::optional<std::string> pick_team_alternative(const MatchItem& item, std::string_view team_code);

// "XXX" for a folder that is not in the table.
std::string stadium_code(std::string_view folder);
std::optional<std::string> team_code(std::string_view folder);

}  // namespace kro_game::ccs
