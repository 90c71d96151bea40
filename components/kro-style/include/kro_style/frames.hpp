#pragma once
// The two frames of cards and panels (the ornamental card frame and the
// gold outline), the window's frame and the named icons; each falls back
// to drawn lines when its art is missing.

#include <string_view>

#include "kro_style/paint.hpp"

namespace kro_style {

void card_frame(Painter p, const Rect& rect, float radius, const Art& art, float corner_size, bool simple);
void card_frame_default(Painter p, const Rect& rect, float radius, const Art& art, float corner_size);
void gold_outline(Painter p, const Rect& rect, float cut, const Art& art, float scale);
// The window's frame: a bronze cut-corner line with the gold outline
// inside it.
void paint_window_frame(Painter p, const Rect& rect, float cut, const Art& art, float scale);

void paint_icon(Painter p, const Art& art, std::string_view name, const Rect& rect, Colour tint);

}  // namespace kro_style
