/*
 * Draws the launcher's own window dressing with ImGui: a backdrop behind the content, a darkened
 * plate in the caption corner and a frame in front of everything. caption_edge gives the one
 * outline that caption_plate both fills and strokes, so fill and line stay together.
 * window_frame_layer paints the frame, asks resize_grip what lies under the pointer and hands a
 * started resize to the host through HostFrame; the resizing itself is not done here.
 */
#include "kro_launcher/window/window_frame.hpp"

#include <imgui_internal.h>

#include <cmath>

#include "kro_style/frames.hpp"

namespace kro_launcher {

using namespace kro_style;

namespace {

Rect screen_rect() { return {{0, 0}, ImGui::GetIO().DisplaySize}; }

// Recursive subdivision until the curve is flat within the tolerance.
void flatten(std::vector<ImVec2>& out, ImVec2 a, ImVec2 b, ImVec2 c, ImVec2 d, float tol, int level) {
    const float dx = d.x - a.x, dy = d.y - a.y;
    // d2 and d3 are the control points' distances from the chord a-d multiplied by the chord's
    // length, so the test below can compare squares without a root or a division.
    const float d2 = std::abs((b.x - d.x) * dy - (b.y - d.y) * dx);
    const float d3 = std::abs((c.x - d.x) * dy - (c.y - d.y) * dx);
    // Level 11 ends the recursion whatever the shape, which caps a curve at 2^11 = 2048 points.
    // Only the end point is added, so the caller has to put the curve's start in the list first.
    if ((d2 + d3) * (d2 + d3) < tol * tol * (dx * dx + dy * dy) || level > 10) {
        out.push_back(d);
        return;
    }
    const ImVec2 ab{(a.x + b.x) / 2, (a.y + b.y) / 2}, bc{(b.x + c.x) / 2, (b.y + c.y) / 2},
        cd{(c.x + d.x) / 2, (c.y + d.y) / 2};
    const ImVec2 abc{(ab.x + bc.x) / 2, (ab.y + bc.y) / 2}, bcd{(bc.x + cd.x) / 2, (bc.y + cd.y) / 2};
    const ImVec2 m{(abc.x + bcd.x) / 2, (abc.y + bcd.y) / 2};
    flatten(out, a, ab, abc, m, tol, level + 1);
    flatten(out, m, bcd, cd, d, tol, level + 1);
}

void open_line(ImDrawList* list, const std::vector<ImVec2>& pts, ImVec2 offset, Colour colour, float width) {
    std::vector<ImVec2> moved;
    moved.reserve(pts.size());
    for (const ImVec2& p : pts) moved.push_back({p.x + offset.x, p.y + offset.y});
    list->AddPolyline(moved.data(), static_cast<int>(moved.size()), to_im(colour), ImDrawFlags_None, width);
}

}  // namespace

void paint_backdrop(Context& context, const Art& art) {
    Painter p{ImGui::GetBackgroundDrawList(), &context};
    const Rect r = screen_rect();
    if (!paint_art_rounded(p, art, "backdrop", r, 0, opaque(150, 150, 150)))
        paint_gradient_rounded(p, r, 0, opaque(34, 25, 17), INK, true);
}

std::vector<ImVec2> caption_edge(const Rect& bar) {
    const float T = bar.min.y, R = bar.max.x;
    std::vector<ImVec2> edge{{R - 172, T}};
    flatten(edge, {R - 172, T}, {R - 171, T + 30}, {R - 168, T + 54}, {R - 142, T + 54}, 0.3f, 0);
    edge.push_back({R, T + 54});
    return edge;
}

void caption_plate(Painter p, const Rect& bar) {
    const std::vector<ImVec2> edge = caption_edge(bar);
    ImDrawList& list = *p.list;
    // The fill is a fan around the bar's top right corner. n edge points and that corner make n +
    // 1 vertices and n - 1 triangles: 5 points need 6 vertices and 12 indices.
    const ImVec2 corner{bar.max.x, bar.min.y};
    const ImU32 fill = to_im(Colour{0, 0, 0, 70});
    const ImVec2 uv = list._Data->TexUvWhitePixel;
    const int n = static_cast<int>(edge.size());
    list.PrimReserve((n - 1) * 3, n + 1);
    // Read after PrimReserve, which may restart the vertex numbering, and before PrimWriteVtx,
    // which advances it.
    const auto base = static_cast<ImDrawIdx>(list._VtxCurrentIdx);
    list.PrimWriteVtx(corner, uv, fill);
    for (const ImVec2& pt : edge) list.PrimWriteVtx(pt, uv, fill);
    for (int i = 0; i + 1 < n; ++i) {
        list.PrimWriteIdx(base);
        list.PrimWriteIdx(static_cast<ImDrawIdx>(base + 1 + i));
        list.PrimWriteIdx(static_cast<ImDrawIdx>(base + 2 + i));
    }
    open_line(&list, edge, {3, -3}, Colour{0, 0, 0, 45}, 6);
    open_line(&list, edge, {-0.8f, 1.6f}, premultiply(38, 29, 20, 70), 1);
    open_line(&list, edge, {0, 0}, opaque(28, 19, 12), 2.2f);
}

// A grip lies less than 6 units from an edge: with min.x at 0, x = 5.9 grips and x = 6 does not.
// Corners are tested before plain sides, and left and top win where a tiny rectangle matches both
// sides.
std::optional<Grip> resize_grip(const Rect& r, std::optional<ImVec2> pointer, bool maximised) {
    if (maximised || !pointer) return std::nullopt;
    const ImVec2 p = *pointer;
    if (p.x < r.min.x || p.y < r.min.y || p.x > r.max.x || p.y > r.max.y) return std::nullopt;
    const bool left = p.x - r.min.x < 6, right = r.max.x - p.x < 6;
    const bool top = p.y - r.min.y < 6, bottom = r.max.y - p.y < 6;
    using D = ResizeDirection;
    if (left) {
        if (top) return Grip{ImGuiMouseCursor_ResizeNWSE, D::NorthWest};
        if (bottom) return Grip{ImGuiMouseCursor_ResizeNESW, D::SouthWest};
        return Grip{ImGuiMouseCursor_ResizeEW, D::West};
    }
    if (right) {
        if (top) return Grip{ImGuiMouseCursor_ResizeNESW, D::NorthEast};
        if (bottom) return Grip{ImGuiMouseCursor_ResizeNWSE, D::SouthEast};
        return Grip{ImGuiMouseCursor_ResizeEW, D::East};
    }
    if (top) return Grip{ImGuiMouseCursor_ResizeNS, D::North};
    if (bottom) return Grip{ImGuiMouseCursor_ResizeNS, D::South};
    return std::nullopt;
}

void window_frame_layer(Context& context, const Art& art, HostFrame& frame) {
    const Rect r = screen_rect();
    Painter p{ImGui::GetForegroundDrawList(), &context};
    paint_window_frame(p, r, frame.maximised ? 0.0f : 16.0f, art, 0.34375f);
    const ImGuiIO& io = ImGui::GetIO();
    std::optional<ImVec2> pointer;
    if (ImGui::IsMousePosValid(&io.MousePos)) pointer = io.MousePos;
    const auto grip = resize_grip(r, pointer, frame.maximised);
    if (!grip) return;
    ImGui::SetMouseCursor(grip->cursor);
    // Set only on the frame of the press, so a held button does not ask for a second resize.
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Left)) frame.begin_resize = grip->direction;
}

}  // namespace kro_launcher
