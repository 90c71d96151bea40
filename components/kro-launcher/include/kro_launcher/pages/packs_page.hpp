#pragma once
// The Packs page ("Resource packs"): its sub-tabs, the "Your packs" side
// with its action row, the pack cards in the profile's order and what their
// buttons do, the problems and saved orders cards, the remove and share
// dialogs, and the files dropped on the window. Window thread only.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <kro_packs/index.hpp>

#include "kro_launcher/window/app.hpp"
#include "kro_launcher/pages/pack_cards.hpp"
#include "kro_launcher/pages/pages.hpp"

namespace kro_launcher {

// The first part of each path ("textures" of "textures/a.png"), sorted,
// once each, joined with ", "; "nothing the remaster reads yet" for none.
std::string pack_contents_summary(const std::vector<std::string>& paths);

// The dropped files' paths in order, empty ones left out.
std::vector<std::filesystem::path> dropped_file_paths(const std::vector<std::string>& files);
// The first path whose extension is "kropack" in any ASCII letter case.
std::optional<std::filesystem::path> first_pack_file(const std::vector<std::filesystem::path>& paths);

// The installed packs of the profile's order, as the share lookup takes them.
std::vector<SharePack> share_candidates(const App& app);

// "kro-studio" beside the running launcher, when it is there.
std::optional<std::filesystem::path> studio_beside_launcher();

void packs_tabs_ui(App& app, kro_style::Context& look);
void packs_actions_ui(App& app, PageFrame& frame);
// Carries out a pack card's request: on/off, up/down and removal of an entry
// whose pack is missing are saved at once; removing an installed pack asks.
void apply_pack_request(App& app, std::size_t index, PackAction action);
// Deletes the pack's folder and saves the profile without it.
void remove_installed_pack(App& app, const std::string& id);
void packs_page_ui(App& app, PageFrame& frame);

}  // namespace kro_launcher
