#pragma once
// The Play page, the launcher's home: the banner with the logo words, the
// row of three panels (play, "Last played", "Latest update") and the band
// with the save, the installation, the account and "Game files". Drawn
// without a scroll area into the page area. Window thread.

#include <string>

#include "kro_launcher/pages/pages.hpp"
#include "kro_launcher/files/save_file.hpp"

namespace kro_launcher {

// Where the page's parts go in the available rectangle.
struct PlayLayout {
    kro_style::Rect banner;
    std::array<kro_style::Rect, 3> panels;
    kro_style::Rect band;
};
PlayLayout play_layout(const kro_style::Rect& area);

// The save tile's value and detail lines ("No save yet" without a save).
std::pair<std::string, std::string> save_tile_text(const std::optional<SaveSummary>& save);
// The installation tile's detail: "Version 0.1.4 · N pack(s) on".
std::string install_tile_detail(std::size_t packs_on);

void play_page(App& app, PageFrame& frame);

}  // namespace kro_launcher
