#pragma once
// Small drawings the pages share: a job's progress bar with its caption,
// the Play page's information tiles, and the Saves page's text after a
// delete. Window thread.

#include <array>
#include <string>
#include <string_view>

#include "kro_launcher/game/game_check.hpp"
#include "kro_style/paint.hpp"

namespace kro_launcher {

// done / total in single precision, 0 while the total is unknown; not clamped.
float progress_fraction(const Progress& progress);
// "{label} {:.0}%  {stage}" with the unclamped percentage.
std::string progress_caption(std::string_view label, const Progress& progress);
// The toolkit's progress bar over the available width, gold, with the caption.
void show_progress(kro_style::Context& context, const Progress& progress, std::string_view label);

struct InfoLine {
    std::string text;
    kro_style::Colour colour;
    float size = 14.0f;
};

// One information tile: an icon square between top and bottom at left, and
// three lines of text beside it. Paints only.
void paint_info_tile(float top, float bottom, const kro_style::Art& art, kro_style::Painter p, float left,
                     std::string_view icon, std::array<InfoLine, 3> lines);

std::string save_deleted_text();

}  // namespace kro_launcher
