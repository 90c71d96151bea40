#pragma once
// The News and updates page: the check row, the card of the newer release
// with its checked download, and the published releases with their notes;
// and the Play page's "Latest update" card body. Window thread only.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kro_launcher/pages/pages.hpp"
#include "kro_launcher/releases/release_records.hpp"

namespace kro_launcher {

// "Check now", "Check when the launcher opens" and a spinner while checking.
void update_check_row_ui(App& app, PageFrame& frame);

// The newer release's heading and title, then the download's progress with
// "Stop", the "Download and install" button, or the no-installer note.
void update_card_ui(App& app, PageFrame& frame, const Release& release);

// One published release: title, date and notes.
void release_card_ui(kro_style::Context& context, const kro_style::Art& art, const Release& release);

void news_page_ui(App& app, PageFrame& frame);

// The Play page's "Latest update" card: the first release of the feed, or
// the launcher's version with where the check stands, and its button.
void latest_update_body(App& app, PageFrame& frame, const kro_style::Rect& rect);

}  // namespace kro_launcher
