#pragma once
// The Store tab of the Packs page: the switch between the store's packs and
// its collections, their search bars, the lists with their cards and More,
// and the actions the cards ask for. Window thread only.

#include "kro_launcher/window/app.hpp"
#include "kro_launcher/pages/pages.hpp"

namespace kro_launcher {

// The bars raise search_now (never clear it) on Enter in the field, a
// changed choice or "Search".
void store_view_switch_ui(PacksState& state, kro_style::Context& look);
void pack_search_bar_ui(PacksState& state, bool& search_now, const kro_style::Art& art, kro_style::Context& look);
void collection_search_bar_ui(PacksState& state, bool& search_now, const kro_style::Art& art,
                              kro_style::Context& look);
// The kind drop-down's label: "All kinds" for none or an unknown text.
std::string_view kind_label(const std::optional<std::string>& kind);

// While any request for the signed-in account runs, stars take no clicks.
bool store_requests_busy(const App& app);

void store_page(App& app, PageFrame& frame);

}  // namespace kro_launcher
