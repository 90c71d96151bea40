/*
 * Keeps named copies of the pack order in the profile and draws the card that saves, applies and
 * deletes them. The functions that take a Profile change it in memory only; the card and its save
 * row then call App::save_profile with a message for the player. A click on a saved order is noted
 * in a LoadoutRequest while the rows are drawn and carried out after them.
 */
#include "kro_launcher/pages/loadouts.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>

#include <fmt/format.h>
#include <kro_formats/text_helpers.hpp>

#include "kro_launcher/widgets/page_text.hpp"
#include "kro_launcher/pages/setup_cards.hpp"

namespace kro_launcher {

using namespace kro_style;

namespace {

bool holds(const std::vector<kro_packs::Entry>& list, const std::string& id) {
    return std::any_of(list.begin(), list.end(), [&](const auto& e) { return e.id == id; });
}

}  // namespace

// Names are matched exactly, letter case included. A known name has its packs replaced and keeps
// its place in the list; a new one goes to the end.
void save_loadout(kro_packs::Profile& profile, const std::string& name) {
    for (auto& l : profile.loadouts)
        if (l.name == name) {
            l.packs = profile.packs;
            return;
        }
    profile.loadouts.push_back({name, profile.packs});
}

// Takes the order and on/off state from entries, then appends the profile's remaining packs
// switched off, so no pack drops out of the list. With packs a, b, c all on and entries c on, a
// off, the result is c on, a off, b off. Of repeated ids the first wins. profile.packs is replaced
// only after both lists are read, so entries may even be that same list.
void apply_order(kro_packs::Profile& profile, const std::vector<kro_packs::Entry>& entries) {
    std::vector<kro_packs::Entry> packs;
    for (const auto& e : entries)
        if (!holds(packs, e.id)) packs.push_back(e);
    for (const auto& old : profile.packs)
        if (!holds(packs, old.id)) packs.push_back({old.id, false});
    profile.packs = std::move(packs);
}

// An unknown name returns false and leaves the profile as it was.
bool use_loadout(kro_packs::Profile& profile, std::string_view name) {
    const auto it = std::find_if(profile.loadouts.begin(), profile.loadouts.end(),
                                 [&](const auto& l) { return l.name == name; });
    if (it == profile.loadouts.end()) return false;
    const std::vector<kro_packs::Entry> order = it->packs;
    apply_order(profile, order);
    return true;
}

void delete_loadout(kro_packs::Profile& profile, std::string_view name) {
    std::erase_if(profile.loadouts, [&](const auto& l) { return l.name == name; });
}

// Three packs with two switched on, saved as "Main", read "Main  (3 packs, 2 on)"; a single pack
// drops the plural s.
std::string saved_order_label(const kro_packs::Loadout& loadout) {
    const std::size_t n = loadout.packs.size();
    const auto on = std::count_if(loadout.packs.begin(), loadout.packs.end(), [](const auto& e) { return e.enabled; });
    return fmt::format("{}  ({} pack{}, {} on)", loadout.name, n, n == 1 ? "" : "s", on);
}

// The index goes into the button ids because each row repeats the same captions, and ImGui tells
// widgets apart by id. The row never changes the profile itself; a click only fills in request.
void saved_order_row(Context& look, const kro_packs::Loadout& loadout, std::size_t index, LoadoutRequest& request) {
    label(look, {saved_order_label(loadout), PROPORTIONAL, 0.0f, std::nullopt});
    ImGui::SameLine();
    Button use;
    use.label = {"Use", PROPORTIONAL, 0.0f, std::nullopt};
    if (add_button(look, use, true, nullptr, fmt::format("Use##order{}", index)).clicked)
        request = {{LoadoutAction::Use, loadout.name}};
    ImGui::SameLine();
    Button del;
    del.label = {"Delete", PROPORTIONAL, 0.0f, std::nullopt};
    if (add_button(look, del, true, nullptr, fmt::format("Delete##order{}", index)).clicked)
        request = {{LoadoutAction::Delete, loadout.name}};
}

void keep_order_row(App& app, Context& look) {
    label_beside_control(look, {"Keep this order as", PROPORTIONAL, 0.0f, std::nullopt});
    ImGui::SameLine();
    ImGui::SetNextItemWidth(200);
    ImGui::InputText("##order name", &app.order_name);
    look.record({"field", "order name", app.order_name, std::nullopt, true,
                 {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()}, false});
    ImGui::SameLine();
    // A trimmed copy, so a name of spaces alone counts as empty and disables Save, and clearing
    // the field below does not touch the text still needed for the message.
    const std::string name(kro_formats::text::ascii_trim(app.order_name));
    Button save;
    save.label = {"Save", PROPORTIONAL, 0.0f, std::nullopt};
    if (!add_button(look, save, !name.empty(), nullptr, "Save##order").clicked) return;
    save_loadout(app.profile, name);
    app.order_name.clear();
    app.save_profile(fmt::format("This order is kept as \"{}\".", name));
}

void saved_orders_card(App& app, Context& look) {
    ImGui::Dummy({ImGui::GetContentRegionAvail().x, 0});
    label(look, {"Saved orders", PROPORTIONAL, 0.0f, PALE_GOLD});
    label(look, {"Keep this order of packs to come back to. Installing a collection keeps your order here first.",
                 PROPORTIONAL, 0.0f, MUTED});
    LoadoutRequest request;
    for (std::size_t i = 0; i < app.profile.loadouts.size(); ++i)
        saved_order_row(look, app.profile.loadouts[i], i, request);
    keep_order_row(app, look);
    // Acts only after the loop, since deleting an order while the rows are drawn would shift the
    // list being walked.
    if (!request) return;
    const auto& [action, name] = *request;
    if (action == LoadoutAction::Use) {
        (void)use_loadout(app.profile, name);
        app.save_profile(fmt::format("Back to \"{}\".", name));
    } else {
        delete_loadout(app.profile, name);
        app.save_profile(fmt::format("\"{}\" is deleted.", name));
    }
}

}  // namespace kro_launcher
