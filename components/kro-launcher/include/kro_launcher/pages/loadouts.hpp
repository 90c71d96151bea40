#pragma once
// Saved orders of packs: named copies of the profile's pack list with each
// pack's on/off state, kept in the profile, and the rows of the "Saved
// orders" card that use, delete and keep them. Window thread only.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <kro_packs/profile.hpp>

#include "kro_launcher/window/app.hpp"
#include "kro_style/widgets.hpp"

namespace kro_launcher {

// Keeps a copy of the current list under the name, replacing the list of a
// saved order of that name in its place, else appending a new one.
void save_loadout(kro_packs::Profile& profile, const std::string& name);
// Makes the given entries the list: each id once, first place kept, with its
// own state; then every other listed pack, turned off, in its old order.
void apply_order(kro_packs::Profile& profile, const std::vector<kro_packs::Entry>& entries);
// Applies the first saved order of the name; false (nothing changed) when
// there is none.
bool use_loadout(kro_packs::Profile& profile, std::string_view name);
// Removes every saved order of the name.
void delete_loadout(kro_packs::Profile& profile, std::string_view name);

enum class LoadoutAction { Use, Delete };
using LoadoutRequest = std::optional<std::pair<LoadoutAction, std::string>>;

// "NAME  (N packs, M on)".
std::string saved_order_label(const kro_packs::Loadout& loadout);
void saved_order_row(kro_style::Context& look, const kro_packs::Loadout& loadout, std::size_t index,
                     LoadoutRequest& request);
// "Keep this order as", the name field and "Save", which keeps the order
// and saves the profile.
void keep_order_row(App& app, kro_style::Context& look);
// The card's contents: its title and hint, a row per saved order, the keep
// row, then the request of the rows carried out and saved.
void saved_orders_card(App& app, kro_style::Context& look);

}  // namespace kro_launcher
