#pragma once
// Painting routines over the toolkit's draw list: cut-corner outlines and
// fills clipped to them, cached gradients, art fitted to a rectangle, a
// fading sketch, three-slice art, faded hairlines, diamonds and glows.
// They never fail: missing art makes the art painters return false.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "kro_style/art.hpp"
#include "kro_style/context.hpp"

namespace kro_style {

// Eight points clockwise from the top-left cut.
using CutOutline = std::array<ImVec2, 8>;

CutOutline cut_outline(const Rect& rect, float cut);
// cut = size x 11/64 when size > 0 and the art has the corner, else 0.
CutOutline cut_corners(const Rect& rect, const Art& art, float size, bool simple);

// The rectangle's corners clipped to the outline (empty under 3 points).
std::vector<ImVec2> clip_to_outline(const CutOutline& outline, const Rect& rect);

void paint_clipped(const CutOutline& outline, Painter p, const Rect& rect, ImTextureID texture, ImVec2 uv_min,
                   ImVec2 uv_max, Colour tint);

// Each byte blended and rounded, then read as straight alpha and
// premultiplied.
Colour lerp_colour(Colour a, Colour b, float t);
// The 64-texel gradient "kro gradient", made once per context and colours.
const Texture* gradient_texture(Context& context, Colour a, Colour b, bool vertical);

void paint_gradient(const CutOutline& outline, Painter p, const Rect& rect, Colour a, Colour b, bool vertical);
void paint_gradient_rounded(Painter p, const Rect& rect, float radius, Colour a, Colour b, bool vertical);

// Texture coordinates of an image covering the rectangle at its own aspect.
std::pair<ImVec2, ImVec2> cover_uv(ImVec2 rect_size, ImVec2 texture_size);

bool paint_art(const CutOutline& outline, Painter p, const Art& art, std::string_view name, const Rect& rect,
               Colour tint);
bool paint_art_rounded(Painter p, const Art& art, std::string_view name, const Rect& rect, float radius,
                       Colour tint);
// The image scaled to the rectangle's height against its right edge; its
// leftmost fade share fades in when it is narrower than the rectangle.
void paint_image_fade(const CutOutline& outline, Painter p, const Texture& texture, const Rect& rect, float fade);

// Stops (x, u) of a three-slice strip.
std::vector<std::pair<float, float>> three_slice_stops(const Rect& rect, ImVec2 texture_size, float cap,
                                                       float middle);
void paint_three_slice(Painter p, const Texture& texture, const Rect& rect, float cap, float middle, Colour tint);

void faded_line(Painter p, float x0, float x1, float y, float thickness, Colour colour);
void paint_diamond(Painter p, float x, float y, float half, Colour colour);

struct GlowRing {
    float grow = 0.0f;
    float radius = 0.0f;
    float width = 0.0f;
    Colour colour;
};
std::array<GlowRing, 8> glow_rings(float radius, Colour colour, float spread);
void paint_glow(Painter p, const Rect& rect, float radius, Colour colour, float spread);

void paint_quad(Painter p, ImTextureID texture, const std::array<ImVec2, 4>& pos, const std::array<ImVec2, 4>& uv);

// A rectangle's outline without fill: centred on the edge or inside it.
void stroke_rect(Painter p, const Rect& rect, float radius, Colour colour, float width, bool inside);
void stroke_outline(Painter p, const CutOutline& outline, Colour colour, float width);

// Text as the GUI shows it, so that no text costs a frame more than a few
// screens of it: controls escaped as printed lines escape them (line breaks
// kept), a word past SHOWN_WORD_CAP characters and a line past
// SHOWN_LINE_CAP cut with "…(N bytes cut)", and the lines past
// SHOWN_LINES_CAP left out behind one such mark. Showing a shown text again
// changes nothing.
inline constexpr std::size_t SHOWN_WORD_CAP = 300;
inline constexpr std::size_t SHOWN_LINE_CAP = 1000;
inline constexpr std::size_t SHOWN_LINES_CAP = 200;
std::string shown_text(std::string_view text);

// One block of text in a face, colour and extra letter spacing, broken
// only at line breaks; the text is shown_text's.
struct LaidText {
    std::string text;
    ImFont* font = nullptr;
    float font_size = 0.0f;
    Colour colour;
    float spacing = 0.0f;
    ImVec2 size{};

    void paint(Painter p, ImVec2 pos) const;
};
LaidText layout_text(const Context& context, std::string_view text, const TextStyle& font, Colour colour,
                     float letter_spacing);

// A rounded radius as the painters use it: rounded, held to 0..255.
float round_radius(float radius);

}  // namespace kro_style
