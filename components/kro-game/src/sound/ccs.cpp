/*
 * Turns the crowd script into tables and answers questions about who and what belongs to a match.
 * parse_crowd_script fills a Crowd in script order; matches then finds the first match item for an
 * event, two teams and a stadium, group_of turns that item into character models, and the pick
 * functions choose among its item names. Names compare without regard to letter case, and the
 * first entry of a name wins, so the order of the script matters throughout.
 */
#include "kro_game/sound/ccs.hpp"

#include <algorithm>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "kro_formats/cli.hpp"
#include "kro_formats/text_defs.hpp"
#include "kro_formats/text_helpers.hpp"
#include "kro_formats/util.hpp"
#include "kro_game/base/game_data.hpp"
#include "kro_os/print.hpp"

namespace kro_game::ccs {

namespace {

using kro_formats::text::ascii_iequals;
using kro_formats::text::ascii_lower;

bool is_unicode_space(char32_t c) {
    // Reader white space less U+001C..U+001F.
    return kro_formats::is_reader_space(c) && !(c >= 0x1C && c <= 0x1F);
}

// Arguments: white space separates them; a double-quoted one runs to the
// next quote (or the end) and may hold spaces.
std::vector<std::string> split_arguments(std::string_view text) {
    // A quote opens a quoted argument only at its start: a"b c" splits into a"b and c". An empty
    // pair of quotes still yields an argument, which keeps the later ones in their places.
    std::vector<std::string> out;
    std::size_t i = 0;
    auto space_at = [&](std::size_t at) -> std::size_t {
        // Returns the length of the space in bytes, so that a space of several bytes is stepped
        // over whole; 0 means no space.
        const auto [c, len] = kro_formats::decode_utf8(text, at);
        return is_unicode_space(c) ? len : 0;
    };
    while (i < text.size()) {
        if (const std::size_t n = space_at(i)) {
            i += n;
            continue;
        }
        if (text[i] == '"') {
            const std::size_t close = text.find('"', i + 1);
            if (close == std::string_view::npos) {
                out.emplace_back(text.substr(i + 1));
                break;
            }
            out.emplace_back(text.substr(i + 1, close - i - 1));
            i = close + 1;
            continue;
        }
        const std::size_t start = i;
        while (i < text.size() && space_at(i) == 0) i += kro_formats::decode_utf8(text, i).second;
        out.emplace_back(text.substr(start, i - start));
    }
    return out;
}

// Missing arguments read as empty, so short script lines need no checks of their own.
std::string arg(const std::vector<std::string>& args, std::size_t i) { return i < args.size() ? args[i] : std::string(); }

// The star counts only on the script's side; a star in the value is compared like any other text.
bool pattern_passes(std::string_view pattern, std::string_view value) {
    return pattern == "*" || ascii_iequals(pattern, value);
}

struct Group {
    std::size_t first;
    std::size_t count;
};
// First field and number of fields for each group of a match item. Together they cover fields 9 to
// 18 without gaps, and the position in this table is the group number pick_match_item takes.
constexpr Group GROUPS[5] = {{9, 1}, {10, 1}, {11, 2}, {13, 4}, {17, 2}};

template <std::size_t N>
std::optional<std::string> code_of(const std::pair<std::string_view, std::string_view> (&table)[N],
                                   std::string_view folder) {
    // Only the folder is lowered, so the names in the tables have to be lower case to be found.
    const std::string lower = ascii_lower(folder);
    for (const auto& [name, code] : table)
        if (lower == name) return std::string(code);
    return std::nullopt;
}

constexpr std::pair<std::string_view, std::string_view> STADIUMS[] = {
    {"england", "ENG"}, {"france", "FRA"}, {"germany", "GER"}, {"bulgaria", "BUL"},
    {"nordic", "NDK"},  {"spain", "SPA"},  {"japan", "JPN"},   {"usa", "USA"},
    {"aus", "AUS"},     {"tkq_sum", "TKS"}, {"tkq_win", "TKW"},
};
constexpr std::pair<std::string_view, std::string_view> TEAMS[] = {
    {"england", "ENG"}, {"france", "FRA"}, {"germany", "GER"}, {"bulgaria", "BUL"}, {"nordic", "NDK"},
    {"spain", "SPA"},   {"japan", "JPN"},  {"usa", "USA"},     {"aus", "AUS"},      {"vorne", "VNR"},
    {"quell", "QEL"},   {"oyne", "OYN"},   {"baskle", "BSQ"},  {"olvaneclo", "OLV"},
};

// The character item a cast's name reads: TK1 and TK2 read as CG1 and CG2.
std::string_view character_item_name(std::string_view name) {
    // The result views either a literal or the caller's own text, never the local upper-case copy,
    // so it lives as long as the name passed in.
    const std::string upper = kro_formats::text::ascii_upper(name);
    return upper == "TK1" ? "CG1" : upper == "TK2" ? "CG2" : name;
}

// A character item's model: "NA" gives none.
std::optional<std::string> character_of(const CrowdItem& c) {
    // Callers cannot tell "NA" from a name without an entry: both leave the place empty.
    if (ascii_iequals(c.value, "NA")) return std::nullopt;
    return c.value;
}

}  // namespace

Crowd parse_crowd_script(std::string_view text) {
    Crowd crowd;
    // Lower-cased item names and match-item patterns seen so far, so that a
    // long script is checked in linear time.
    std::unordered_set<std::string> item_names;
    std::unordered_set<std::string> patterns;
    const std::string normalised = kro_formats::text_defs::normalise_line_ends(text);
    for (const auto& line : kro_formats::text_defs::parse_cli(normalised)) {
        const std::string command = ascii_lower(line.name);
        const std::vector<std::string> args = line.value ? split_arguments(*line.value) : std::vector<std::string>{};
        if (command == "ccs.addccsitem") {
            // The name is noted for the match items further down. A match item is checked when its
            // line is read, so the items it names have to stand before it in the script.
            crowd.items.push_back({arg(args, 0), arg(args, 1), arg(args, 2)});
            item_names.insert(ascii_lower(crowd.items.back().name));
        } else if (command == "ccs.addccscharacteritem") {
            crowd.character_items.push_back({arg(args, 0), arg(args, 1), arg(args, 2)});
        } else if (command == "ccs.addccsrefereeitem") {
            crowd.referee_items.push_back({arg(args, 0), arg(args, 1)});
        } else if (command == "ccs.addccscmatchitem") {
            MatchItem item;
            for (std::size_t i = 0; i < MATCH_ITEM_FIELDS; ++i) item[i] = arg(args, i);
            // The four pattern fields joined into one key, each with its length in front so that
            // different splits stay apart: "ab" and "c" give 2:ab1:c, "a" and "bc" give 1:a2:bc.
            std::string key;
            for (std::size_t i = 0; i < 4; ++i) {
                key += std::to_string(item[i].size());
                key += ':';
                key += ascii_lower(item[i]);
            }
            // A repeated pattern could never be chosen, as matches stops at the first that fits.
            if (patterns.contains(key)) continue;
            bool known = true;
            // Each item name from field 9 on has to be empty or already defined; one unknown name
            // drops the whole match item.
            for (std::size_t i = 9; i < MATCH_ITEM_FIELDS && known; ++i)
                known = item[i].empty() || item_names.contains(ascii_lower(item[i]));
            if (!known) continue;
            // Noted only once the item is accepted, so that a dropped one does not block a later
            // item with the same pattern.
            patterns.insert(std::move(key));
            crowd.match_items.push_back(std::move(item));
        } else if (command == "ccs.clearalltables") {
            crowd = Crowd{};
            // The two sets describe the tables just emptied. Left as they were, they would turn
            // away patterns and accept item names that no longer exist.
            item_names.clear();
            patterns.clear();
        }
    }
    return crowd;
}

std::expected<Crowd, std::string> read_crowd_script(const kro_assets::GameData& data) {
    auto bytes = data.read(CROWD_SCRIPT);
    if (!bytes) return std::unexpected(data_error_line(CROWD_SCRIPT, bytes.error()));
    const auto span = bytes->bytes();
    // Converted before parsing, so stray bytes in the script do not stop it from being read.
    const std::string text =
        kro_formats::utf8_lossy(std::string_view(reinterpret_cast<const char*>(span.data()), span.size()));
    return parse_crowd_script(text);
}

std::optional<Crowd> crowd_setup(const kro_assets::GameData& data) {
    auto crowd = read_crowd_script(data);
    if (!crowd) {
        // A script that cannot be read is told but not fatal; the caller gets no crowd.
        kro_os::print::err("{}", crowd.error());
        return std::nullopt;
    }
    return std::move(*crowd);
}

// The first fit wins and not the closest one, so a line full of stars hides the narrower lines
// after it.
std::optional<std::size_t> Crowd::matches(std::string_view event, std::string_view team0, std::string_view team1,
                                          std::string_view stadium) const {
    for (std::size_t i = 0; i < match_items.size(); ++i) {
        const MatchItem& m = match_items[i];
        if (pattern_passes(m[0], event) && pattern_passes(m[1], team0) && pattern_passes(m[2], team1) &&
            pattern_passes(m[3], stadium))
            return i;
    }
    return std::nullopt;
}

// Slot 0 is the referee, found through the referee table in field 4; slots 1 to 4 come from fields
// 5 to 8. The last two slots stay empty here.
std::array<std::optional<std::string>, 7> Crowd::group_of(const MatchItem& item) const {
    std::array<std::optional<std::string>, 7> slots;
    for (const RefereeItem& r : referee_items) {
        if (ascii_iequals(r.name, item[4])) {
            slots[0] = resolve_character(r.character);
            break;
        }
    }
    for (std::size_t i = 0; i < 4; ++i) slots[1 + i] = resolve_character(item[5 + i]);
    return slots;
}

std::optional<std::string> Crowd::resolve_character(std::string_view name) const {
    const std::string_view wanted = character_item_name(name);
    for (const CrowdItem& c : character_items)
        if (ascii_iequals(c.name, wanted)) return character_of(c);
    return std::nullopt;
}

// Lists the different casts the given events can lead to, at most the wanted number. Each
// character of events is one event, and teams and stadium are not looked at. An empty string lets
// nothing through, not even a star.
Casts Crowd::casts(std::string_view events, std::size_t most) const {
    // The first item of each name, as group_of and resolve_character take it.
    std::unordered_map<std::string, const RefereeItem*> referees;
    // try_emplace keeps the first entry of a name, which gives the same answers as the searches in
    // group_of and resolve_character without scanning the tables for each match item.
    for (const RefereeItem& r : referee_items) referees.try_emplace(ascii_lower(r.name), &r);
    std::unordered_map<std::string, const CrowdItem*> characters;
    for (const CrowdItem& c : character_items) characters.try_emplace(ascii_lower(c.name), &c);
    const auto resolve = [&](std::string_view name) -> std::optional<std::string> {
        const auto it = characters.find(ascii_lower(character_item_name(name)));
        return it == characters.end() ? std::nullopt : character_of(*it->second);
    };
    Casts out;
    std::set<CastPlaces> seen;
    for (const MatchItem& m : match_items) {
        bool passes = false;
        for (std::size_t i = 0; i < events.size() && !passes; ++i) passes = pattern_passes(m[0], events.substr(i, 1));
        if (!passes) continue;
        CastPlaces cast;
        if (const auto r = referees.find(ascii_lower(m[4])); r != referees.end()) cast[0] = resolve(r->second->character);
        for (std::size_t i = 0; i < 4; ++i) cast[1 + i] = resolve(m[5 + i]);
        // Repeats are skipped before the limit is tested, so cut means that a further different
        // cast was left out. With a limit of 2, casts A, B, A are complete, while A, B, C set cut.
        if (seen.contains(cast)) continue;
        if (out.casts.size() >= most) {
            out.cut = true;
            break;
        }
        seen.insert(cast);
        out.casts.push_back(std::move(cast));
    }
    return out;
}

std::optional<std::string> Crowd::item_value(std::string_view name) const {
    for (const CrowdItem& it : items)
        if (ascii_iequals(it.name, name)) return it.value;
    return std::nullopt;
}

// Chooses among the filled fields of one group. The caller owns the random state, and it moves on
// only when there are at least two to choose from, so single choices do not disturb the sequence.
std::optional<std::string> pick_match_item(const MatchItem& item, std::size_t group, std::uint32_t& rand_state) {
    if (group >= std::size(GROUPS)) return std::nullopt;
    const Group g = GROUPS[group];
    std::size_t n = 0;
    for (std::size_t i = 0; i < g.count; ++i) n += item[g.first + i].empty() ? 0 : 1;
    std::size_t index = 0;
    if (n >= 2) {
        rand_state = rand_state * 214013u + 2531011u;
        const std::uint32_t draw = (rand_state >> 16) & 0x7fff;
        // Scales a draw of 0 to 32767 to an index. With two fields, 16383 gives 0 and 16384 gives
        // 1; the highest draw gives 2, which the min brings back to 1.
        index = std::min<std::size_t>(n * draw / 32767, n - 1);
    }
    const std::string& field = item[g.first + index];
    if (field.empty()) return std::nullopt;
    return field;
}

// Field 18 for the listed codes, field 17 for the others. The codes compare exactly, in the upper
// case team_code returns, and an empty field gives none without trying the other one.
std::optional<std::string> pick_team_alternative(const MatchItem& item, std::string_view team_code) {
    constexpr std::string_view SECOND[] = {"FRA", "ENG", "BSQ", "NDK", "OYN", "SPA"};
    const bool second = std::find(std::begin(SECOND), std::end(SECOND), team_code) != std::end(SECOND);
    const std::string& field = item[second ? 18 : 17];
    if (field.empty()) return std::nullopt;
    return field;
}

// An unknown stadium still gets a code, while an unknown team gives none and leaves the choice to
// the caller.
std::string stadium_code(std::string_view folder) { return code_of(STADIUMS, folder).value_or("XXX"); }
std::optional<std::string> team_code(std::string_view folder) { return code_of(TEAMS, folder); }

}  // namespace kro_game::ccs
