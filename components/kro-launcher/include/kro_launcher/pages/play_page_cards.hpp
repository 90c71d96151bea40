#pragma once
// The Play page's bodies: the match result card with the display names of
// team, stadium and kind words, the hero's contents with the Play button,
// the "Last played" body, the "Latest update" body and the "Game files"
// button. Window thread.

#include <cstdint>
#include <string>
#include <string_view>

#include "kro_launcher/pages/pages.hpp"
#include "kro_style/paint.hpp"

namespace kro_launcher {

// A team word's display name ("aus" is "Australia", any other word
// capitalised); the flag art is "flag_" and the lower-cased name.
std::string team_flag_art(std::string_view word);
std::string flag_art_name(std::string_view word);
std::string stadium_name(std::string_view word);
std::string match_kind_name(std::string_view word);
// "14 Mar 2025, 18:05 UTC" for a stored "2025-03-14 18-05-33"; any other
// form unchanged.
std::string match_date_text(std::string_view when);
// The card's scales: m in 1..3 with the rectangle, t = 1 + (m - 1) / 2.
struct CardScale {
    float m = 1;
    float t = 1;
};
CardScale match_card_scale(float width, float height);

void match_result_card(kro_style::Context& context, const kro_style::Art& art, const kro_style::Rect& rect,
                       const kro_records::Match& match);

// A score in decimal, one row in the heading family.
kro_style::LaidText layout_score(const kro_style::Context& context, std::int64_t score, float size,
                                 kro_style::Colour colour);

// The hero's vertical layout for a rectangle of height h with a title of
// title_h and a note line (30) or none.
struct HeroLayout {
    float gap = 0;
    float button_h = 0;
    float lead = 0;
};
HeroLayout hero_layout(float h, float title_h, float note_h);
float play_button_width(float w);

// The release text of a tag: its leading "v"s removed and the rest in its
// normal form when it reads as a version, else the tag unchanged.
std::string release_version_text(std::string_view tag);

void play_panel(App& app, PageFrame& frame, const kro_style::Rect& rect);
void last_match_body(kro_style::Context& context, const kro_style::Art& art, const kro_style::Rect& rect,
                     const std::optional<kro_records::Match>& match);
void game_files_button(App& app, PageFrame& frame, const kro_style::Rect& rect);

}  // namespace kro_launcher
