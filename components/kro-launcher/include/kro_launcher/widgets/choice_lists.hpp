#pragma once
// The rows of the launcher's drop-down lists: stadiums and teams of the
// Online forms, and the store's kind filter and sort order. Each list
// body draws one selectable row per choice inside an open drop-down.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "kro_launcher/store/store_client.hpp"
#include "kro_style/context.hpp"

namespace kro_launcher {

struct ChoiceRow {
    std::string_view value;
    std::string_view label;
};

extern const std::array<ChoiceRow, 12> STADIUM_CHOICES;
extern const std::array<ChoiceRow, 13> TEAM_CHOICES;

struct KindRow {
    std::optional<std::string_view> value;
    std::string_view label;
};
extern const std::array<KindRow, 3> KIND_CHOICES;

struct SortRow {
    PackSort value;
    std::string_view label;
};
extern const std::array<SortRow, 4> SORT_CHOICES;

// A click on a row: the row's value becomes the choice; false when it was
// the choice already.
template <class Value, class Current>
bool choose_row(Current& current, const Value& value) {
    if (current == value) return false;
    current = value;
    return true;
}

// List bodies; true when a row changed the choice. The kind and sort
// bodies also set `changed` then, and never clear it.
bool stadium_list(kro_style::Context& context, std::string& stadium);
bool team_list(kro_style::Context& context, std::string& team);
void kind_list(kro_style::Context& context, bool& changed, std::optional<std::string>& kind);
void sort_list(kro_style::Context& context, bool& changed, PackSort& sort);

}  // namespace kro_launcher
