/*
 * Draws shapes, images, gradients and text into ImGui draw lists. Shapes with cut corners start as
 * a CutOutline; clip_to_outline trims a rectangle to it and fan writes the result as triangles.
 * Gradients become small textures cached in the Context, so repeated painting uploads nothing new.
 * Text is first escaped and capped by shown_text, then measured by layout_text, and
 * LaidText::paint draws it with the same advances. Code that writes vertices directly must reserve
 * exactly the counts it writes.
 */
#include "kro_style/paint.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>

#include <fmt/format.h>

#include "kro_os/print.hpp"

namespace kro_style {

namespace {

// Exact comparison is enough: a cut of 0 yields identical coordinates for the two points of a
// corner.
bool same(ImVec2 a, ImVec2 b) { return a.x == b.x && a.y == b.y; }

// Zero on the line through a and b, and positive inside an outline that runs clockwise on screen,
// where y grows downwards. For the top edge from (0,0) to (10,0), a point at y = 2 gives 20. The
// value grows with distance from the line, which clip_to_outline uses to find crossings.
float side(ImVec2 p, ImVec2 a, ImVec2 b) { return (p.y - a.y) * (b.x - a.x) - (p.x - a.x) * (b.y - a.y); }

ImU32 tint_colour(Colour c) { return to_im(c); }

// A fan over the points with per-point texture coordinates and colours.
template <typename Uv, typename Col>
void fan(Painter p, ImTextureID texture, const std::vector<ImVec2>& points, Uv uv_of, Col colour_of) {
    // Below three points there is no triangle, and the index count would not be positive.
    if (points.size() < 3) return;
    ImDrawList& list = *p.list;
    list.PushTextureID(texture);
    const int n = static_cast<int>(points.size());
    // Eight points make 6 triangles: 18 indices and 8 vertices.
    list.PrimReserve((n - 2) * 3, n);
    // Read after PrimReserve, which may start a new vertex offset and reset the index, and before
    // the writes that advance it.
    const auto base = static_cast<ImDrawIdx>(list._VtxCurrentIdx);
    for (const ImVec2& pt : points) list.PrimWriteVtx(pt, uv_of(pt), colour_of(pt));
    // Every triangle shares the first point, which is only right for convex shapes. A rectangle
    // clipped by a convex outline stays convex.
    for (int k = 1; k + 1 < n; ++k) {
        list.PrimWriteIdx(base);
        list.PrimWriteIdx(static_cast<ImDrawIdx>(base + k));
        list.PrimWriteIdx(static_cast<ImDrawIdx>(base + k + 1));
    }
    list.PopTextureID();
}

// Maps by position within the whole rect. The small floor keeps an empty rect from dividing by
// zero.
ImVec2 uv_at(ImVec2 pt, const Rect& rect, ImVec2 uv_min, ImVec2 uv_max) {
    const float w = std::max(rect.width(), 0.001f), h = std::max(rect.height(), 0.001f);
    return {uv_min.x + (pt.x - rect.min.x) / w * (uv_max.x - uv_min.x),
            uv_min.y + (pt.y - rect.min.y) / h * (uv_max.y - uv_min.y)};
}

std::uint8_t clamp_byte(double v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0)); }

std::string cut_mark(std::size_t bytes) { return fmt::format("…({} bytes cut)", bytes); }
// Characters of a cut mark's first word ("…(" and up to twenty digits), and
// of a line's cut mark with the space before it.
constexpr std::size_t MARK_WORD = 2 + 20;
// The 11 is the length of " bytes cut)", so the room is 1 + 22 + 11 = 34 characters.
constexpr std::size_t LINE_MARK_ROOM = 1 + MARK_WORD + 11;

// Bytes of the character at i: a lead byte and its continuation bytes, or
// one byte where they are not all there.
std::size_t unit_at(std::string_view s, std::size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    // ASCII, a stray continuation byte and values from 0xF8 up all count as one byte, so the scan
    // moves on through malformed text.
    const std::size_t n = b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : b < 0xF8 ? 4 : 1;
    if (n == 1 || i + n > s.size()) return 1;
    for (std::size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 1;
    return n;
}

// Counts the bytes that are not UTF-8 continuation bytes, so a two-byte letter counts once.
std::size_t characters(std::string_view s) {
    std::size_t n = 0;
    for (const char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    return n;
}

// Characters the word starting at i shows as, counted up to more than cap.
std::size_t word_shown(std::string_view line, std::size_t i, std::size_t cap) {
    std::size_t n = 0;
    // Stops once past the cap, so a huge word is not read to its end just to learn that it is too
    // long.
    while (i < line.size() && line[i] != ' ' && n <= cap) {
        const std::size_t u = unit_at(line, i);
        // Counted after escaping, since an escaped character can show as several.
        n += characters(kro_os::print::escape(line.substr(i, u)));
        i += u;
    }
    return n;
}

// One line (no line break in it) as shown_text shows it. Only what is shown
// is escaped, so a long line costs little more than what it shows.
std::string shown_line(std::string_view line) {
    std::string out;
    std::size_t chars = 0, word = 0, word_limit = 0;
    // The last point, in output and input, where the line's cut mark would still fit under the
    // cap.
    std::size_t fit_out = 0, fit_in = 0;
    std::size_t i = 0;
    while (i < line.size()) {
        if (chars + LINE_MARK_ROOM <= SHOWN_LINE_CAP) {
            fit_out = out.size();
            fit_in = i;
        }
        // Going past the cap is allowed for a moment; the excess is taken off after the loop.
        if (chars > SHOWN_LINE_CAP) break;
        if (line[i] == ' ') {
            out += ' ';
            ++chars;
            ++i;
            word = 0;
            continue;
        }
        // Decided at the start of a word, because output already written is not taken back for a
        // word cut. A word too long gets 22 characters less, leaving room for the first part of
        // its mark within the cap.
        if (word == 0)
            word_limit = word_shown(line, i, SHOWN_WORD_CAP) > SHOWN_WORD_CAP ? SHOWN_WORD_CAP - MARK_WORD
                                                                              : SHOWN_WORD_CAP;
        const std::size_t u = unit_at(line, i);
        const std::string piece = kro_os::print::escape(line.substr(i, u));
        const std::size_t n = characters(piece);
        if (word + n > word_limit) {
            // The rest of the word goes; the line goes on after it.
            std::size_t end = line.find(' ', i);
            if (end == std::string_view::npos) end = line.size();
            // Counts input bytes, not shown characters, from the first piece left out to the end
            // of the word.
            const std::string mark = cut_mark(end - i);
            out += mark;
            chars += characters(mark);
            word = 0;
            // Lands on the space or the end of the line, so the next word starts with a fresh
            // limit.
            i = end;
            continue;
        }
        out += piece;
        chars += n;
        word += n;
        i += u;
    }
    // Tested after the loop as well, since the last piece may be the one that crosses the cap.
    if (chars > SHOWN_LINE_CAP) {
        // Goes back to the saved point and counts everything after it as cut. For 5000 bytes with
        // fit_in at 900, the mark says 4100.
        out.resize(fit_out);
        if (!out.empty() && out.back() != ' ') out += ' ';
        out += cut_mark(line.size() - fit_in);
    }
    return out;
}

}  // namespace

float round_radius(float radius) { return std::clamp(std::round(radius), 0.0f, 255.0f); }

// Clockwise on screen from the left end of the top edge, the order clip_to_outline needs. With c =
// 0 the two points of each corner coincide; users of the outline skip such repeats.
CutOutline cut_outline(const Rect& r, float c) {
    const float x0 = r.min.x, y0 = r.min.y, x1 = r.max.x, y1 = r.max.y;
    return {{{x0 + c, y0}, {x1 - c, y0}, {x1, y0 + c}, {x1, y1 - c}, {x1 - c, y1}, {x0 + c, y1}, {x0, y1 - c},
             {x0, y0 + c}}};
}

// A size of 64 gives a cut of 11. Without corner art, or with a size of 0 or less, the corners
// stay square.
CutOutline cut_corners(const Rect& rect, const Art& art, float size, bool simple) {
    const float cut = size > 0.0f && art.has_corner(simple) ? size * 0.171875f : 0.0f;
    return cut_outline(rect, cut);
}

// Cuts the rectangle by one outline edge at a time, each pass working on what the last one left.
// The result is empty when the two do not overlap.
std::vector<ImVec2> clip_to_outline(const CutOutline& outline, const Rect& rect) {
    std::vector<ImVec2> poly = {rect.min, {rect.max.x, rect.min.y}, rect.max, {rect.min.x, rect.max.y}};
    std::vector<ImVec2> next;
    for (std::size_t i = 0; i < outline.size(); ++i) {
        const ImVec2 a = outline[i], b = outline[(i + 1) % outline.size()];
        // An edge of no length has no direction and so no side to keep.
        if (same(a, b)) continue;
        next.clear();
        for (std::size_t j = 0; j < poly.size(); ++j) {
            const ImVec2 p0 = poly[j], p1 = poly[(j + 1) % poly.size()];
            const float d1 = side(p0, a, b), d2 = side(p1, a, b);
            // Points exactly on the edge are kept.
            if (d1 >= 0.0f) next.push_back(p0);
            if ((d1 >= 0.0f) != (d2 >= 0.0f)) {
                // The signs differ here, so the divisor is never zero. With d1 = 3 and d2 = -1, t
                // is 0.75, three quarters of the way to p1.
                const float t = d1 / (d1 - d2);
                next.push_back({p0.x + (p1.x - p0.x) * t, p0.y + (p1.y - p0.y) * t});
            }
        }
        poly.swap(next);
        if (poly.empty()) break;
    }
    // One or two remaining points enclose no area; fan would draw nothing from them.
    if (poly.size() < 3) poly.clear();
    return poly;
}

void paint_clipped(const CutOutline& outline, Painter p, const Rect& rect, ImTextureID texture, ImVec2 uv_min,
                   ImVec2 uv_max, Colour tint) {
    const ImU32 col = tint_colour(tint);
    // Texture coordinates come from the full rect, so clipping removes parts of the image instead
    // of squeezing it.
    fan(p, texture, clip_to_outline(outline, rect), [&](ImVec2 pt) { return uv_at(pt, rect, uv_min, uv_max); },
        [&](ImVec2) { return col; });
}

Colour lerp_colour(Colour a, Colour b, float t) {
    const auto mix = [t](std::uint8_t x, std::uint8_t y) {
        // Halfway from 0 to 255 is 127.5, which rounds to 128. A t outside 0 to 1 runs past the
        // ends and is clamped to a byte.
        const float v = static_cast<float>(x) + (static_cast<float>(y) - static_cast<float>(x)) * t;
        return static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0f, 255.0f));
    };
    return premultiply(mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b), mix(a.a, b.a));
}

// The returned pointer is owned by context.gradients and holds until that entry is removed, as
// when the host clears the map. With no texture uploader the result is null and nothing is cached,
// so a later call tries again.
const Texture* gradient_texture(Context& context, Colour a, Colour b, bool vertical) {
    const auto key = std::make_tuple(a, b, vertical);
    if (const auto it = context.gradients.find(key); it != context.gradients.end()) return it->second.get();
    if (context.textures == nullptr) return nullptr;
    std::vector<std::uint8_t> texels(64 * 4);
    for (int i = 0; i < 64; ++i) {
        // Dividing by 63 makes the first texel exactly a and the last exactly b.
        const auto s = straight(lerp_colour(a, b, static_cast<float>(i) / 63.0f));
        std::copy(s.begin(), s.end(), texels.begin() + i * 4);
    }
    // The same 64 texels serve both directions; only the width and height swap.
    TextureRef texture = context.textures->upload("kro gradient", vertical ? 1 : 64, vertical ? 64 : 1, texels,
                                                  TextureOptions{.linear = true, .mipmaps = false, .repeat = false});
    // Taken before the move, which leaves texture empty.
    const Texture* raw = texture.get();
    context.gradients.emplace(key, std::move(texture));
    return raw;
}

void paint_gradient(const CutOutline& outline, Painter p, const Rect& rect, Colour a, Colour b, bool vertical) {
    const Texture* t = gradient_texture(*p.context, a, b, vertical);
    if (t == nullptr) return;
    paint_clipped(outline, p, rect, t->id(), {0, 0}, {1, 1}, WHITE);
}

void paint_gradient_rounded(Painter p, const Rect& rect, float radius, Colour a, Colour b, bool vertical) {
    const Texture* t = gradient_texture(*p.context, a, b, vertical);
    if (t == nullptr) return;
    p.list->AddImageRounded(t->id(), rect.min, rect.max, {0, 0}, {1, 1}, IM_COL32_WHITE, round_radius(radius),
                            ImDrawFlags_RoundCornersAll);
}

// Scales the texture to cover the rect and crops the excess evenly on both sides. A 100 by 100
// texture on a 200 by 100 rect scales by 2, so half its height shows: v runs from 0.25 to 0.75.
// Rect sides under 1 count as 1; the texture's sides must not be zero.
std::pair<ImVec2, ImVec2> cover_uv(ImVec2 rect_size, ImVec2 texture_size) {
    const float sx = std::max(rect_size.x, 1.0f), sy = std::max(rect_size.y, 1.0f);
    const float scale = std::max(sx / texture_size.x, sy / texture_size.y);
    const float fx = (sx / scale) / texture_size.x, fy = (sy / scale) / texture_size.y;
    return {{(1.0f - fx) / 2.0f, (1.0f - fy) / 2.0f}, {(1.0f + fx) / 2.0f, (1.0f + fy) / 2.0f}};
}

// Returns false with nothing drawn when the art has no such name, so the caller can paint
// something else.
bool paint_art(const CutOutline& outline, Painter p, const Art& art, std::string_view name, const Rect& rect,
               Colour tint) {
    const Texture* t = art.get(name);
    if (t == nullptr) return false;
    const auto [uv0, uv1] = cover_uv(rect.size(), t->size());
    paint_clipped(outline, p, rect, t->id(), uv0, uv1, tint);
    return true;
}

bool paint_art_rounded(Painter p, const Art& art, std::string_view name, const Rect& rect, float radius,
                       Colour tint) {
    const Texture* t = art.get(name);
    if (t == nullptr) return false;
    const auto [uv0, uv1] = cover_uv(rect.size(), t->size());
    p.list->AddImageRounded(t->id(), rect.min, rect.max, uv0, uv1, to_im(tint), round_radius(radius),
                            ImDrawFlags_RoundCornersAll);
    return true;
}

// Draws the image at the rect's full height against its right edge. In a wider rect the left part
// of the image fades in; in a narrower one the image's left side is cropped.
void paint_image_fade(const CutOutline& outline, Painter p, const Texture& texture, const Rect& rect, float fade) {
    const float x0 = rect.min.x, x1 = rect.max.x, y0 = rect.min.y, y1 = rect.max.y;
    // Image width at this height: a 200 by 100 texture in a rect 50 high gives 100.
    const float g = texture.size().x * (y1 - y0) / texture.size().y;
    float start = x0, u0 = 0.0f, fade_width = 0.0f;
    if (x1 - x0 > g) {
        start = x1 - g;
        fade_width = fade * g;
    } else {
        // With g at 100 and a rect 60 wide, u starts at 0.4, so the right 60 percent shows.
        u0 = 1.0f - (x1 - x0) / g;
    }
    const auto uv_of = [&](ImVec2 pt) {
        const float span = x1 - start;
        const float u = span > 0.0f ? u0 + (pt.x - start) / span * (1.0f - u0) : 1.0f;
        const float v = y1 > y0 ? (pt.y - y0) / (y1 - y0) : 0.0f;
        return ImVec2(u, v);
    };
    // The fading strip is a shape of its own, so the colour change ends at its right edge. Both
    // shapes share uv_of, so the image continues unbroken where they meet.
    if (fade_width > 0.0f) {
        const Rect strip{{start, y0}, {start + fade_width, y1}};
        fan(p, texture.id(), clip_to_outline(outline, strip), uv_of, [&](ImVec2 pt) {
            const float t = std::clamp((pt.x - start) / fade_width, 0.0f, 1.0f);
            const auto a = static_cast<std::uint8_t>(std::clamp(std::round(t * 255.0f), 0.0f, 255.0f));
            // At t = 0.5, a is 128 and c is 64.
            const auto c = static_cast<std::uint8_t>(std::round(a * a / 255.0f));
            return to_im(Colour{c, c, c, a});
        });
    }
    const Rect rest{{start + fade_width, y0}, {x1, y1}};
    fan(p, texture.id(), clip_to_outline(outline, rest), uv_of, [](ImVec2) { return IM_COL32_WHITE; });
}

// Each stop pairs a screen x with a texture u. Caps and middle keep their proportions and only the
// parts between them stretch. A 100 by 20 texture at height 40 has k = 2; with cap 10 and middle
// 20 it needs a width of 80. From 0 to 200 the stops lie at 0, 20, 80, 120, 180 and 200. If
// narrower, the whole texture is stretched.
std::vector<std::pair<float, float>> three_slice_stops(const Rect& r, ImVec2 texture_size, float cap, float middle) {
    const float k = r.height() / texture_size.y, w = texture_size.x;
    const float x0 = r.min.x, x1 = r.max.x, cx = (x0 + x1) / 2.0f;
    if (x1 - x0 >= (2.0f * cap + middle) * k)
        return {{x0, 0.0f},
                {x0 + cap * k, cap / w},
                {cx - middle * k / 2.0f, 0.5f - middle / (2.0f * w)},
                {cx + middle * k / 2.0f, 0.5f + middle / (2.0f * w)},
                {x1 - cap * k, 1.0f - cap / w},
                {x1, 1.0f}};
    return {{x0, 0.0f}, {x1, 1.0f}};
}

void paint_three_slice(Painter p, const Texture& texture, const Rect& rect, float cap, float middle, Colour tint) {
    const auto stops = three_slice_stops(rect, texture.size(), cap, middle);
    ImDrawList& list = *p.list;
    const ImU32 col = to_im(tint);
    list.PushTextureID(texture.id());
    const int n = static_cast<int>(stops.size());
    // Each stop has a top and a bottom vertex, and each gap is a quad of 6 indices: six stops take
    // 12 vertices and 30 indices.
    list.PrimReserve((n - 1) * 6, n * 2);
    const auto base = static_cast<ImDrawIdx>(list._VtxCurrentIdx);
    for (const auto& [x, u] : stops) {
        list.PrimWriteVtx({x, rect.min.y}, {u, 0.0f}, col);
        list.PrimWriteVtx({x, rect.max.y}, {u, 1.0f}, col);
    }
    for (int i = 0; i + 1 < n; ++i) {
        const auto a = static_cast<ImDrawIdx>(base + 2 * i);
        // Even offsets are top vertices, odd ones bottom; the two triangles share the diagonal
        // from 0 to 3.
        for (int d : {0, 2, 3, 0, 3, 1}) list.PrimWriteIdx(static_cast<ImDrawIdx>(a + d));
    }
    list.PopTextureID();
}

void faded_line(Painter p, float x0, float x1, float y, float thickness, Colour colour) {
    ImDrawList& list = *p.list;
    const float d = x1 - x0;
    // Full colour over the middle half, fading across a quarter at each end: from 0 to 100 the
    // inner stops are 25 and 75.
    const float xs[4] = {x0, x0 + 0.25f * d, x0 + 0.75f * d, x1};
    const ImU32 cols[4] = {to_im(TRANSPARENT), to_im(colour), to_im(colour), to_im(TRANSPARENT)};
    // The white texel lies in the font atlas, so plain colour is drawn without a texture change,
    // provided that atlas is the current texture.
    const ImVec2 uv = list._Data->TexUvWhitePixel;
    list.PrimReserve(18, 8);
    const auto base = static_cast<ImDrawIdx>(list._VtxCurrentIdx);
    for (int i = 0; i < 4; ++i) {
        list.PrimWriteVtx({xs[i], y - thickness / 2.0f}, uv, cols[i]);
        list.PrimWriteVtx({xs[i], y + thickness / 2.0f}, uv, cols[i]);
    }
    for (int i = 0; i < 3; ++i) {
        const auto a = static_cast<ImDrawIdx>(base + 2 * i);
        for (int k : {0, 2, 3, 0, 3, 1}) list.PrimWriteIdx(static_cast<ImDrawIdx>(a + k));
    }
}

// h reaches from the centre to each tip, so the shape is 2h wide and high.
void paint_diamond(Painter p, float x, float y, float h, Colour colour) {
    const ImVec2 pts[4] = {{x, y - h}, {x + h, y}, {x, y + h}, {x - h, y}};
    p.list->AddConvexPolyFilled(pts, 4, to_im(colour));
}

// Eight rings outwards, fainter with the square of the distance. For a channel of 255 the
// innermost factor is about 0.483, giving 123, and the outermost gives 1. At spread 16 the rings
// lie 2 apart and are 2.6 wide, so neighbours overlap and leave no gaps.
std::array<GlowRing, 8> glow_rings(float radius, Colour colour, float spread) {
    std::array<GlowRing, 8> rings{};
    const float w = 0.125f * spread + 0.6f;
    for (int i = 0; i < 8; ++i) {
        const float d = (static_cast<float>(i) + 0.5f) * 0.125f;
        const float q = (1.0f - d) * (1.0f - d) * 0.55f;
        const auto scale = [q](std::uint8_t v) { return clamp_byte(std::floor(v * q + 0.5f)); };
        const float e = d * spread;
        rings[i] = {e, round_radius(radius + e), w, {scale(colour.r), scale(colour.g), scale(colour.b), scale(colour.a)}};
    }
    return rings;
}

void paint_glow(Painter p, const Rect& rect, float radius, Colour colour, float spread) {
    for (const GlowRing& ring : glow_rings(radius, colour, spread))
        stroke_rect(p, rect.grow(ring.grow), ring.radius, ring.colour, ring.width, false);
}

// Positions and texture coordinates pair up by index, and the corners must go round the quad in
// order, since the triangles share the diagonal from 0 to 2.
void paint_quad(Painter p, ImTextureID texture, const std::array<ImVec2, 4>& pos, const std::array<ImVec2, 4>& uv) {
    ImDrawList& list = *p.list;
    list.PushTextureID(texture);
    list.PrimReserve(6, 4);
    const auto base = static_cast<ImDrawIdx>(list._VtxCurrentIdx);
    for (int i = 0; i < 4; ++i) list.PrimWriteVtx(pos[i], uv[i], IM_COL32_WHITE);
    for (int k : {0, 1, 2, 0, 2, 3}) list.PrimWriteIdx(static_cast<ImDrawIdx>(base + k));
    list.PopTextureID();
}

void stroke_rect(Painter p, const Rect& rect, float radius, Colour colour, float width, bool inside) {
    if (colour.a == 0 || width <= 0.0f) return;
    // A stroke is centred on its path, so moving the path in by half the width keeps it within the
    // rect.
    const Rect r = inside ? rect.shrink(width / 2.0f) : rect;
    p.list->PathRect(r.min, r.max, round_radius(radius), ImDrawFlags_RoundCornersAll);
    p.list->PathStroke(to_im(colour), ImDrawFlags_Closed, width);
}

// Drops repeated points before drawing. For uncut corners the eight points shrink to five in the
// loop, and the closing test removes the last, which equals the first, leaving four.
void stroke_outline(Painter p, const CutOutline& outline, Colour colour, float width) {
    if (colour.a == 0 || width <= 0.0f) return;
    ImVec2 pts[8];
    int n = 0;
    for (const ImVec2& pt : outline)
        if (n == 0 || !same(pts[n - 1], pt)) pts[n++] = pt;
    if (n > 1 && same(pts[0], pts[n - 1])) --n;
    p.list->AddPolyline(pts, n, to_im(colour), ImDrawFlags_Closed, width);
}

std::string shown_text(std::string_view text) {
    std::string out;
    std::size_t start = 0;
    for (std::size_t lines = 1;; ++lines) {
        const std::size_t nl = text.find('\n', start);
        // Only reached with more lines than the cap, so the mark takes the place of the last
        // allowed line. Under a cap of 3, "a", "b", "c", "d" on separate lines would show a, b and
        // a mark for 3 bytes. Text of exactly the cap has no further break and is shown to its
        // end.
        if (lines == SHOWN_LINES_CAP && nl != std::string_view::npos) {
            out += cut_mark(text.size() - start);
            break;
        }
        out += shown_line(text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
        if (nl == std::string_view::npos) break;
        out += '\n';
        start = nl + 1;
    }
    return out;
}

LaidText layout_text(const Context& context, std::string_view text, const TextStyle& font, Colour colour,
                     float letter_spacing) {
    // Size 0 (or anything not a size) is the body size, measured as drawn.
    const float size = std::isfinite(font.size) && font.size > 0.0f ? font.size
                                                                    : context.look.theme.style(TextRole::Body).size;
    const FontBook::Face face = context.look.fonts.face(font.family, size);
    LaidText laid{shown_text(text), face.font, face.size, colour, letter_spacing, {}};
    // Without a font nothing is measured, and paint draws nothing.
    if (face.font == nullptr) return laid;
    float width = 0.0f, line = 0.0f;
    int lines = 1;
    const char* s = laid.text.data();
    const char* end = s + laid.text.size();
    bool first = true;
    while (s < end) {
        if (*s == '\n') {
            width = std::max(width, line);
            line = 0.0f;
            ++lines;
            ++s;
            first = true;
            continue;
        }
        unsigned int c = 0;
        const int n = ImTextCharFromUtf8(&c, s, end);
        // At least one byte forward, so the loop always ends.
        const char* next = s + std::max(n, 1);
        // Measured a character at a time, as paint advances when spaced. Spacing goes between
        // characters only: three characters at spacing 2 add 4.
        line += face.font->CalcTextSizeA(face.size, FLT_MAX, 0.0f, s, next).x + (first ? 0.0f : letter_spacing);
        first = false;
        s = next;
    }
    // The last line has no break after it, so it is compared here.
    width = std::max(width, line);
    laid.size = {width, static_cast<float>(lines) * face.size};
    return laid;
}

void LaidText::paint(Painter p, ImVec2 pos) const {
    if (font == nullptr || text.empty()) return;
    const ImU32 col = to_im(colour);
    // Unspaced text goes to ImGui in one call, which handles the line breaks itself.
    if (spacing == 0.0f) {
        p.list->AddText(font, font_size, pos, col, text.data(), text.data() + text.size());
        return;
    }
    const char* s = text.data();
    const char* end = s + text.size();
    ImVec2 at = pos;
    while (s < end) {
        if (*s == '\n') {
            // Back to the left edge and down by one font size, matching the height that
            // layout_text gives each line.
            at = {pos.x, at.y + font_size};
            ++s;
            continue;
        }
        unsigned int c = 0;
        const char* next = s + std::max(ImTextCharFromUtf8(&c, s, end), 1);
        p.list->AddText(font, font_size, at, col, s, next);
        at.x += font->CalcTextSizeA(font_size, FLT_MAX, 0.0f, s, next).x + spacing;
        s = next;
    }
}

}  // namespace kro_style
