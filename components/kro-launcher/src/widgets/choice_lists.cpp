/*
 * Draws pick lists of fixed rows for stadium, team, kind and sort order. Each table pairs the
 * value kept in the caller's variable with the label on screen; a list function walks its table,
 * marks the row equal to the current value and hands a clicked one to choose_row. A change is
 * reported as a return value by the text lists and through a flag by the other two.
 */
#include "kro_launcher/widgets/choice_lists.hpp"

#include <imgui.h>

namespace kro_launcher {

// Values are matched exactly, letter case included, so "england" marks a row here but none in
// TEAM_CHOICES, which has "England".
const std::array<ChoiceRow, 12> STADIUM_CHOICES = {{
    {"england", "England"}, {"france", "France"}, {"germany", "Germany"}, {"Bulgaria", "Bulgaria"},
    {"japan", "Japan"}, {"spain", "Spain"}, {"usa", "USA"}, {"Aus", "Australia"}, {"nordic", "Nordic"},
    {"tkq_sum", "Thornwick, summer"}, {"tkq_win", "Thornwick, winter"}, {"svault", "Dazar Aro final"},
}};

const std::array<ChoiceRow, 13> TEAM_CHOICES = {{
    {"England", "England"}, {"France", "France"}, {"Germany", "Germany"}, {"Bulgaria", "Bulgaria"},
    {"Japan", "Japan"}, {"spain", "Spain"}, {"USA", "USA"}, {"Aus", "Australia"}, {"Nordic", "Nordic"},
    {"Vorne", "Vornemere"}, {"Baskle", "Baskwold"}, {"Oyne", "Oynecrest"}, {"Quell", "Quellmire"},
}};

// The empty optional is a choice of its own: with no kind set, "All kinds" is the marked row.
const std::array<KindRow, 3> KIND_CHOICES = {{
    {std::nullopt, "All kinds"}, {"Visual", "Visual"}, {"Gameplay", "Gameplay"},
}};

const std::array<SortRow, 4> SORT_CHOICES = {{
    {PackSort::New, "Newest"}, {PackSort::Rating, "Best rated"}, {PackSort::Installs, "Most installed"},
    {PackSort::Name, "Name"},
}};

namespace {

// One selectable row; true when it was clicked.
bool row(kro_style::Context& context, std::string_view list, std::string_view label, bool selected) {
    // Selectable needs a terminated string, which a string_view does not promise.
    const std::string text(label);
    const bool clicked = ImGui::Selectable(text.c_str(), selected);
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    context.record({"choice", std::string(list), text, std::nullopt, selected, {a, b}, clicked});
    return clicked;
}

template <std::size_t N>
bool text_list(kro_style::Context& context, std::string_view list, const std::array<ChoiceRow, N>& rows,
               std::string& current) {
    bool changed = false;
    for (const ChoiceRow& r : rows)
        if (row(context, list, r.label, current == r.value)) changed |= choose_row(current, std::string(r.value));
    return changed;
}

}  // namespace

bool stadium_list(kro_style::Context& context, std::string& stadium) {
    return text_list(context, "stadium", STADIUM_CHOICES, stadium);
}

bool team_list(kro_style::Context& context, std::string& team) { return text_list(context, "team", TEAM_CHOICES, team); }

void kind_list(kro_style::Context& context, bool& changed, std::optional<std::string>& kind) {
    for (const KindRow& r : KIND_CHOICES) {
        const std::optional<std::string> value = r.value ? std::optional<std::string>(std::string(*r.value)) : std::nullopt;
        // The flag is set but never cleared, so the caller has to start it at false and may pass
        // one flag through several lists.
        if (row(context, "kind", r.label, kind == value) && choose_row(kind, value)) changed = true;
    }
}

void sort_list(kro_style::Context& context, bool& changed, PackSort& sort) {
    for (const SortRow& r : SORT_CHOICES)
        if (row(context, "sort", r.label, sort == r.value) && choose_row(sort, r.value)) changed = true;
}

}  // namespace kro_launcher
