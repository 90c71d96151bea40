#pragma once
// The launcher window's pages: which page shows, the title bar with its
// window buttons and tabs, the central area, and the Set up page. Pages are
// immediate-mode: each frame they read the App, draw, and act on that
// frame's clicks. Window thread only.

#include <array>
#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

#include "kro_launcher/window/app.hpp"
#include "kro_launcher/window/file_dialog.hpp"
#include "kro_style/host.hpp"

namespace kro_launcher {

// What a frame lends the pages: the look, the waker the jobs they start
// ask for repaints with, the file dialogs (shown beside the window, one at a
// time) and the host's window commands.
struct PageFrame {
    kro_style::Context& look;
    WakerHandle waker;
    kro_style::AsyncDialog& dialogs;
    kro_style::HostFrame& host;
};

// Opens a file or folder dialog beside the window, unless one is open. In
// the frame its answer arrives, `app.dialog_error` holds why the dialog did
// not show or is cleared, and a chosen path goes to `then`; a cancelled
// dialog changes nothing else.
void ask_path(App& app, PageFrame& frame, kro_style::DialogRequest request,
              std::function<void(std::filesystem::path)> then);

// The game is set up: the profile's program is an existing file and its
// game data an existing folder.
bool is_set_up(const kro_packs::Profile& profile);

struct NavTab {
    std::string_view label;
    LauncherPage page;
    std::string_view icon;
};
inline constexpr std::array<NavTab, 6> NAV_TABS = {{
    {"Play", LauncherPage::Play, "icon_play"},
    {"Online", LauncherPage::Online, "icon_online"},
    {"Packs", LauncherPage::Packs, "icon_packs"},
    {"Settings", LauncherPage::Settings, "icon_settings"},
    {"Saves", LauncherPage::Saves, "icon_saves"},
    {"News", LauncherPage::News, "icon_news"},
}};

// The heading a page draws, empty for the pages with a layout of their own.
std::string_view page_heading(LauncherPage page);

// Where the tabs go in a bar from x0 to x1: the left and right edge of each
// tab that fits wholly left of x1 - 162, given each label's width.
struct TabPlace {
    float left = 0;
    float right = 0;
};
std::vector<TabPlace> tab_places(std::span<const float> label_widths, float x0, float x1);

// A tab was clicked: its page is shown and the Packs, Settings and Saves
// pages are read again.
void choose_tab(App& app, LauncherPage page);

void title_bar_ui(App& app, PageFrame& frame, const kro_style::Rect& bar);
void page_area_ui(App& app, PageFrame& frame);
void page_ui(App& app, PageFrame& frame);
void set_up_page_ui(App& app, PageFrame& frame);

}  // namespace kro_launcher
