/*
 * Draws the gold and bronze borders of cards and windows, and the icons, into an ImGui draw list.
 * The painters look pictures up by name in the Art they are given and fall back to lines, arcs and
 * diamonds when one is missing. paint_window_frame strokes a bronze line and leaves the gold to
 * gold_outline, while card_frame lays a repeated line picture between four mirrored corner
 * pictures. No state is kept between calls, and what is added to the list later lies on top.
 */
#include "kro_style/frames.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kro_style {

namespace {

// Moving a 45-degree cut inwards by d shortens its legs by (2 - sqrt(2)) * d, which keeps two
// outlines as far apart on the slants as on the straight sides. A cut of 10 moved in by 4 becomes
// about 7.66.
constexpr float CUT_SHRINK = 0.58578646f;  // 2 - sqrt(2)

// The corner image's quad at one corner: outer corner, along the horizontal
// edge, the inner diagonal point, along the vertical edge.
void corner_quad(Painter p, const Texture& t, ImVec2 corner, float dx, float dy, float s) {
    // dx and dy are 1 or -1 and point into the card, so uv (0, 0) stays on the outer corner and
    // one picture is mirrored into all four places. Corner (300, 0) with dx = -1, dy = 1 and s =
    // 40 covers x 260 to 300 and y 0 to 40.
    paint_quad(p, t.id(),
               {{corner, {corner.x + dx * s, corner.y}, {corner.x + dx * s, corner.y + dy * s},
                 {corner.x, corner.y + dy * s}}},
               {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}});
}

struct CornerDir {
    float dx, dy;
};

// Each corner carries the signs that lead from it into the rectangle, so one offset such as c.x +
// 7 * d.dx serves all four.
std::array<std::pair<ImVec2, CornerDir>, 4> corners(const Rect& r) {
    return {{{r.min, {1, 1}}, {{r.max.x, r.min.y}, {-1, 1}}, {{r.min.x, r.max.y}, {1, -1}}, {r.max, {-1, -1}}}};
}

void open_line(Painter p, std::initializer_list<ImVec2> points, Colour tint, float width) {
    p.list->AddPolyline(points.begin(), static_cast<int>(points.size()), to_im(tint), ImDrawFlags_None, width);
}

}  // namespace

void card_frame(Painter p, const Rect& r, float radius, const Art& art, float corner_size, bool simple) {
    const Texture* corner = art.get(simple ? "corner_simple" : "corner");
    const Texture* line = art.get("gold_line");
    if (!art.empty() && corner != nullptr && line != nullptr && corner_size > 0.0f) {
        const float x0 = r.min.x, y0 = r.min.y, x1 = r.max.x, y1 = r.max.y, W = r.width(), H = r.height();
        float s = corner_size;
        // A corner may take at most half of either side, or opposite corners would overlap: on a
        // 60 by 200 card a corner_size of 40 becomes 30. A NaN side leaves s as it was.
        for (float half : {W / 2.0f, H / 2.0f})
            if (!std::isnan(half)) s = std::min(s, half);
        // k is screen units per texel of the corner picture. The line uses the same k so that its
        // thickness g matches the corners, and T is the length of one repeat. A 100-texel corner
        // drawn at 50 with a 64 by 8 line gives k = 0.5, g = 4 and T = 32.
        const float k = s / static_cast<float>(corner->width());
        const float g = static_cast<float>(line->height()) * k, T = static_cast<float>(line->width()) * k;
        // The number of repeats between the corners: with s = 50 and T = 32, a width of 300 leaves
        // 200, so rx = 6.25. A u above 1 repeats the picture only under a repeating sampler.
        const float rx = std::max(W - 2 * s, 0.0f) / T, ry = std::max(H - 2 * s, 0.0f) / T;
        if (rx > 0) {
            const std::array<ImVec2, 4> uv = {{{0, 0}, {rx, 0}, {rx, 1}, {0, 1}}};
            paint_quad(p, line->id(), {{{x0 + s, y0 + k}, {x1 - s, y0 + k}, {x1 - s, y0 + k + g}, {x0 + s, y0 + k + g}}},
                       uv);
            // Built from y1 - k upwards, so v = 0 faces outwards here as it does along the top.
            paint_quad(p, line->id(), {{{x0 + s, y1 - k}, {x1 - s, y1 - k}, {x1 - s, y1 - k - g}, {x0 + s, y1 - k - g}}},
                       uv);
        }
        if (ry > 0) {
            // u runs down the side and v across it, which lays the horizontal line picture along
            // the vertical edges.
            const std::array<ImVec2, 4> uv = {{{0, 0}, {0, 1}, {ry, 1}, {ry, 0}}};
            paint_quad(p, line->id(), {{{x0 + k, y0 + s}, {x0 + k + g, y0 + s}, {x0 + k + g, y1 - s}, {x0 + k, y1 - s}}},
                       uv);
            paint_quad(p, line->id(), {{{x1 - k, y0 + s}, {x1 - k - g, y0 + s}, {x1 - k - g, y1 - s}, {x1 - k, y1 - s}}},
                       uv);
        }
        for (const auto& [c, d] : corners(r)) corner_quad(p, *corner, c, d.dx, d.dy, s);
        return;
    }
    stroke_rect(p, r, radius, BRONZE, 1.5f, true);
    stroke_rect(p, r.shrink(4.0f), std::max(radius - 3.0f, 0.0f), {180, 141, 63, 217}, 1.0f, true);
    if (corner_size <= 0.0f) return;
    // Also reached when only the line or the simple corner is missing. The plain corner then
    // stands in, even if simple was asked for, and at the full corner_size without the half-side
    // limit.
    const Texture* plain_corner = art.empty() ? nullptr : art.get("corner");
    for (const auto& [c, d] : corners(r)) {
        if (plain_corner != nullptr) {
            corner_quad(p, *plain_corner, c, d.dx, d.dy, corner_size);
            continue;
        }
        // The drawn corner is an L whose arms start 7 in from both sides and are half of
        // corner_size long: at 40 they run from 7 to 27. The diamond is painted last to cover the
        // bend.
        const ImVec2 o{c.x + 7 * d.dx, c.y + 7 * d.dy};
        open_line(p, {o, {o.x + corner_size / 2 * d.dx, o.y}}, GOLD, 1.5f);
        open_line(p, {o, {o.x, o.y + corner_size / 2 * d.dy}}, GOLD, 1.5f);
        paint_diamond(p, c.x + 5 * d.dx, c.y + 5 * d.dy, 3.5f, PALE_GOLD);
    }
}

void card_frame_default(Painter p, const Rect& rect, float radius, const Art& art, float corner_size) {
    card_frame(p, rect, radius, art, corner_size, false);
}

// The gold line is a ribbon of quads between an outer outline O and an inner one I. Point i of one
// is paired with point i of the other, so neighbouring quads share their end points and leave no
// gap at the corners.
void gold_outline(Painter p, const Rect& rect, float cut, const Art& art, float scale) {
    const auto shrunk_cut = [cut](float by) { return cut <= 0.0f ? 0.0f : std::max(cut - CUT_SHRINK * by, 0.0f); };
    const Texture* line = art.empty() ? nullptr : art.get("gold_line");
    if (line != nullptr) {
        const float g = static_cast<float>(line->height()) * scale, T = static_cast<float>(line->width()) * scale;
        const CutOutline O = cut_outline(rect.shrink(scale), shrunk_cut(scale));
        const CutOutline I = cut_outline(rect.shrink(scale + g), shrunk_cut(scale + g));
        ImDrawList& list = *p.list;
        list.PushTextureID(line->id());
        // Distance walked along O so far. u carries on from it, so the pattern runs round the
        // corners instead of restarting: with T = 32 an edge of 80 ends at u = 2.5 and the next
        // begins there.
        float d = 0.0f;
        for (int i = 0; i < 8; ++i) {
            const int j = (i + 1) % 8;
            const float L = std::hypot(O[j].x - O[i].x, O[j].y - O[i].y);
            if (L < 0.01f) continue;
            list.PrimReserve(6, 4);
            // Read after PrimReserve, which may open a new vertex offset and restart the
            // numbering, and before the writes, which advance it. The 4 vertices and 6 indices
            // reserved must all be written.
            const auto base = static_cast<ImDrawIdx>(list._VtxCurrentIdx);
            list.PrimWriteVtx(O[i], {d / T, 0}, IM_COL32_WHITE);
            list.PrimWriteVtx(O[j], {(d + L) / T, 0}, IM_COL32_WHITE);
            list.PrimWriteVtx(I[j], {(d + L) / T, 1}, IM_COL32_WHITE);
            list.PrimWriteVtx(I[i], {d / T, 1}, IM_COL32_WHITE);
            for (int k : {0, 1, 2, 0, 2, 3}) list.PrimWriteIdx(static_cast<ImDrawIdx>(base + k));
            d += L;
        }
        list.PopTextureID();
        return;
    }
    // 0.75 is half the stroke width, which puts the stroke's outer edge on rect. The cuts lose
    // CUT_SHRINK * 0.75 here and CUT_SHRINK * 4.5 below.
    stroke_outline(p, cut_outline(rect.shrink(0.75f), cut <= 0.0f ? 0.0f : std::max(cut - 0.43933985f, 0.0f)), BRONZE,
                   1.5f);
    stroke_outline(p, cut_outline(rect.shrink(4.5f), cut <= 0.0f ? 0.0f : std::max(cut - 2.636039f, 0.0f)),
                   {180, 141, 63, 217}, 1.0f);
}

void paint_window_frame(Painter p, const Rect& rect, float cut, const Art& art, float scale) {
    stroke_outline(p, cut_outline(rect.shrink(0.75f), cut <= 0.0f ? 0.0f : std::max(cut - 0.43933985f, 0.0f)), BRONZE,
                   1.5f);
    // The bronze stroke fills the first 1.5 from the edge, so an inset of 2 keeps the gold off it.
    // A cut of 20 becomes about 18.83.
    gold_outline(p, rect.shrink(2.0f), cut <= 0.0f ? 0.0f : std::max(cut - CUT_SHRINK * 2.0f, 0.0f), art, scale);
}

void paint_icon(Painter p, const Art& art, std::string_view name, const Rect& r, Colour tint) {
    if (const Texture* t = art.get(name)) {
        p.list->AddImage(t->id(), r.min, r.max, {0, 0}, {1, 1}, to_im(tint));
        return;
    }
    if (tint.a == 0) return;
    const float cx = r.centre().x, cy = r.centre().y, w = r.width(), t = w / 2.0f;
    // Stroke width grows with the icon but never falls below 1.2: a width of 28 gives 2, a width
    // of 14 gives 1.2.
    const float G = std::max(w / 14.0f, 1.2f);
    const ImU32 col = to_im(tint);
    ImDrawList& l = *p.list;
    // Icon shapes use coordinates from -1 to 1 around the centre. Both axes are scaled by half the
    // width, so a drawn icon keeps its proportions in a rectangle that is not square, whereas a
    // picture is stretched to fill it.
    const auto P = [&](float x, float y) { return ImVec2(cx + x * t, cy + y * t); };
    const auto line = [&](ImVec2 a, ImVec2 b, float width) { l.AddLine(a, b, col, width); };
    const auto poly = [&](std::initializer_list<ImVec2> pts, bool closed) {
        l.AddPolyline(pts.begin(), static_cast<int>(pts.size()), col, closed ? ImDrawFlags_Closed : ImDrawFlags_None, G);
    };
    const auto arc = [&](ImVec2 b, float radius) {
        ImVec2 pts[13];
        for (int k = 0; k <= 12; ++k) {
            // Runs from 1.25 pi to 1.75 pi in 12 steps. With y pointing down, that is the quarter
            // circle above b.
            const float a = (1.25f + static_cast<float>(k) / 24.0f) * std::numbers::pi_v<float>;
            pts[k] = {b.x + radius * std::cos(a), b.y + radius * std::sin(a)};
        }
        l.AddPolyline(pts, 13, col, ImDrawFlags_None, G);
    };
    const auto wifi = [&](int arcs) {
        const ImVec2 b = P(0, 0.55f);
        l.AddCircleFilled(b, 0.14f * t, col);
        if (arcs >= 1) arc(b, 0.45f * t);
        if (arcs >= 2) arc(b, 0.85f * t);
    };
    if (name == "icon_play") {
        line(P(-0.75f, 0.8f), P(0.7f, -0.75f), G);
        poly({P(0.7f, -0.75f), P(-0.1f, -0.35f), P(-0.35f, 0.3f), P(0.15f, 0.05f), P(0.55f, -0.2f)}, false);
    } else if (name == "icon_news" || name == "icon_notes") {
        l.AddRect(P(-0.6f, -0.8f), P(0.6f, 0.8f), col, 1.0f, ImDrawFlags_RoundCornersAll, G);
        for (float y : {-0.45f, -0.15f, 0.15f, 0.45f}) line(P(-0.35f, y), P(0.35f, y), 0.8f * G);
    } else if (name == "icon_packs") {
        poly({P(0, -0.8f), P(0.7f, -0.45f), P(0, -0.1f), P(-0.7f, -0.45f)}, true);
        poly({P(-0.7f, -0.45f), P(-0.7f, 0.4f), P(0, 0.8f), P(0.7f, 0.4f), P(0.7f, -0.45f)}, false);
        line(P(0, -0.1f), P(0, 0.8f), G);
    } else if (name == "icon_saves") {
        poly({P(0, -0.5f), P(-0.8f, -0.7f), P(-0.8f, 0.6f), P(0, 0.8f), P(0.8f, 0.6f), P(0.8f, -0.7f), P(0, -0.5f),
              P(0, 0.8f)},
             false);
    } else if (name == "icon_wifi1") {
        wifi(0);
    } else if (name == "icon_wifi2") {
        wifi(1);
    } else if (name == "icon_wifi3") {
        wifi(2);
    } else if (name == "icon_no_wifi") {
        wifi(2);
        line(P(-0.7f, -0.75f), P(0.7f, 0.75f), G);
    } else if (name == "icon_online") {
        l.AddCircle({cx, cy}, 0.8f * t, col, 0, G);
        // Drops points left in the list's shared path, which would otherwise join the ellipse.
        l.PathClear();
        for (int k = 0; k < 48; ++k) {
            const float a = static_cast<float>(k) / 48.0f * 2.0f * std::numbers::pi_v<float>;
            l.PathLineTo({cx + 0.35f * t * std::cos(a), cy + 0.8f * t * std::sin(a)});
        }
        l.PathStroke(col, ImDrawFlags_Closed, G);
        line(P(-0.8f, 0), P(0.8f, 0), G);
    } else if (name == "icon_profile") {
        l.AddCircle(P(0, -0.35f), 0.35f * t, col, 0, G);
        poly({P(-0.7f, 0.8f), P(-0.6f, 0.35f), P(-0.3f, 0.12f), P(0.3f, 0.12f), P(0.6f, 0.35f), P(0.7f, 0.8f)}, false);
    } else if (name == "icon_install") {
        l.AddRect(P(-0.8f, -0.35f), P(0.8f, 0.45f), col, 3.0f, ImDrawFlags_RoundCornersAll, G);
        line(P(-0.8f, 0.1f), P(0.8f, 0.1f), G);
        l.AddCircleFilled(P(0.5f, 0.28f), G, col);
    } else if (name == "icon_settings") {
        l.AddCircle({cx, cy}, 0.5f * t, col, 0, G);
        l.AddCircle({cx, cy}, 0.2f * t, col, 0, G);
        for (int i = 0; i < 8; ++i) {
            const float a = static_cast<float>(i) * std::numbers::pi_v<float> / 4.0f;
            line({cx + 0.5f * t * std::cos(a), cy + 0.5f * t * std::sin(a)},
                 {cx + 0.8f * t * std::cos(a), cy + 0.8f * t * std::sin(a)}, 2.0f * G);
        }
    } else {
        // An unknown name without a picture still shows a diamond.
        paint_diamond(p, cx, cy, t / 2.0f, tint);
    }
}

}  // namespace kro_style
