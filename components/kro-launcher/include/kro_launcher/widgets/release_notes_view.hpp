#pragma once
// A release's notes drawn as formatted blocks on the current window: the
// News page's release card and the Play page's update card. Window thread.

#include <string>
#include <string_view>

#include "kro_style/context.hpp"

namespace kro_launcher {

// Adds the notes' blocks one below the other: headings in the heading family
// at heading_size after a 4-point space, bullets indented 20 points a level
// with "•" (level 0) or "–", quotes in the accent colour, everything else in
// the text colour; labels wrap at the available width.
void draw_release_notes(kro_style::Context& context, std::string_view notes, kro_style::Colour text,
                        kro_style::Colour accent, float heading_size);

// A label that wraps within the space left on its line, recorded as kind.
void wrapped_label(kro_style::Context& context, std::string_view kind, const std::string& text, const char* family,
                   float size, kro_style::Colour colour);

}  // namespace kro_launcher
