#pragma once
// The Saves page: the save card, the backups card, the recent matches card,
// the status line and the question dialog; and the cards' contents, which
// hand their clicks back to the page through a frame's requests. Window
// thread.

#include <optional>
#include <string>
#include <vector>

#include "kro_launcher/pages/pages.hpp"
#include "kro_launcher/files/saves.hpp"

namespace kro_launcher {

// What the cards asked for in one frame.
struct SavesRequests {
    bool back_up = false;
    std::optional<SavesQuestion> question;  // a later click replaces an earlier one
};

// "ID VERSION" per pair, in order.
std::vector<std::string> rules_text(const kro_records::Rules& rules);

void save_card_contents(kro_style::Context& context, const kro_style::Art& art,
                        const std::optional<std::filesystem::path>& save, const SaveState& state,
                        const std::optional<std::string>& written, const kro_records::Rules& rules,
                        SavesRequests& requests);
void backups_card_contents(kro_style::Context& context, const kro_style::Art& art, const std::vector<Backup>& backups,
                           const std::optional<std::filesystem::path>& library, SavesRequests& requests);
void recent_matches_contents(kro_style::Context& context, const std::vector<kro_records::Match>& matches);
// The second label of a recent match: the kind (the stadium for "morvd")
// and the time.
std::string recent_match_detail(const kro_records::Match& match);
// " Gameplay: {ids} " of the first SHOWN_MATCH_RULES rules, with " and {n}
// more" for the rest.
std::string gameplay_tag_text(const kro_records::Rules& rules);

void saves_page_ui(App& app, PageFrame& frame);

}  // namespace kro_launcher
