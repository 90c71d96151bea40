/*
 * Runs the screen-editing mode: a canvas with the preview, a transport row, a tree of layers, a
 * panel of object details, menus and dialogs. screens_mode drives one frame, advancing the editor
 * before the panels draw and recording the undo step after them. The panels share the editor's
 * runner and its selection, a layer hash with an object id, and they write changes into the layout
 * edits and then call apply_edits. Pictures dropped on a sprite are checked and copied by a
 * separate thread, whose result is polled each frame. Questions about replacing files are left in
 * the editor for the dialogs to ask.
 */
#include "kro_studio/screens_mode.hpp"

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <system_error>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <fmt/std.h>

#include "kro_frontend/layout_limits.hpp"
#include "kro_formats/text_helpers.hpp"
#include "kro_os/file.hpp"
#include "kro_frontend/layout_writer.hpp"
#include "kro_studio/helpers.hpp"
#include "kro_studio/pack_textures.hpp"
#include "kro_studio/pack_textures.hpp"
#include "kro_studio/screens_exact.hpp"
#include "kro_studio/screens_edits.hpp"

namespace kro_studio {

namespace fe = kro_frontend;
using kro_style::Rect;

namespace {

// Point arithmetic of the toolkit's vectors.
[[maybe_unused]] ImVec2 operator+(ImVec2 a, ImVec2 b) { return {a.x + b.x, a.y + b.y}; }
[[maybe_unused]] ImVec2 operator-(ImVec2 a, ImVec2 b) { return {a.x - b.x, a.y - b.y}; }
[[maybe_unused]] ImVec2 operator*(ImVec2 a, float k) { return {a.x * k, a.y * k}; }

ImU32 rgb(int r, int g, int b, int a = 255) { return IM_COL32(r, g, b, a); }
const ImU32 GOLD = kro_style::to_im(kro_style::GOLD);

bool contains(const Rect& r, ImVec2 p) { return p.x >= r.min.x && p.x <= r.max.x && p.y >= r.min.y && p.y <= r.max.y; }
Rect unite(const Rect& a, const Rect& b) {
    return {{std::min(a.min.x, b.min.x), std::min(a.min.y, b.min.y)}, {std::max(a.max.x, b.max.x), std::max(a.max.y, b.max.y)}};
}

// The index has to be valid, as it is used unchecked; a layer number outside the table gives 0 in
// place of a hash.
std::uint32_t layer_of(const kro_plix::FrontEnd& front, std::size_t object) {
    const std::size_t l = front.objects[object].layer;
    return l < front.layers.size() ? front.layers[l].name_hash : 0;
}

// The union of the hits of the object and its descendants.
std::optional<Rect> outline_of(const PreviewRunner& r, const std::vector<CanvasHit>& hits, std::size_t object) {
    // Stays unset when neither the object nor anything under it has a hit, so callers can tell
    // "nothing drawn" from an empty box.
    std::optional<Rect> u;
    for (const CanvasHit& h : hits)
        if (is_within(r, h.object, object)) u = u ? unite(*u, h.rect) : h.rect;
    return u;
}

// Hits lie in painting order, so the search runs backwards to find the topmost one first.
std::optional<std::size_t> hit_at(const std::vector<CanvasHit>& hits, ImVec2 p) {
    for (auto it = hits.rbegin(); it != hits.rend(); ++it)
        if (contains(it->rect, p)) return it->object;
    return std::nullopt;
}

void dashed_vertical(ImDrawList* list, float x, float y0, float y1) {
    // Dashes of 6 with gaps of 4, the last one cut at y1: from 0 to 23 they cover 0-6, 10-16 and
    // 20-23.
    for (float y = y0; y < y1; y += 10.0f) list->AddLine({x, y}, {x, std::min(y + 6.0f, y1)}, rgb(70, 70, 70, 70), 1.0f);
}

std::string hex8(std::uint32_t v) { return fmt::format("{:08x}", v); }

// UTF-16 as UTF-8, unpaired surrogates as U+FFFD, trailing NULs dropped.
std::string utf16_text(const std::vector<std::uint16_t>& units) {
    // NULs inside the text are kept; the labels made by object_label stop at the first one
    // instead.
    std::size_t n = units.size();
    while (n > 0 && units[n - 1] == 0) --n;
    return kro_formats::text::utf16_to_utf8(std::span(units).first(n));
}

}  // namespace

// A size without a preset is written out, as in "1000 x 700".
std::string resolution_label(std::pair<std::uint32_t, std::uint32_t> res) {
    for (const ResolutionPreset& p : RESOLUTION_PRESETS)
        if (p.width == res.first && p.height == res.second) return std::string(p.label);
    return fmt::format("{} x {}", res.first, res.second);
}

std::string_view object_kind_name(std::uint8_t kind) {
    static constexpr std::array<std::string_view, 12> NAMES = {"Null",   "Menu",     "Sprite",    "Text",
                                                               "Camera", "Model",    "Puppet",    "Animated",
                                                               "Particles", "Card", "Slider", "Page menu"};
    return kind < NAMES.size() ? NAMES[kind] : NAMES[0];
}

// Axis 0 runs across and any other value down. Kinds without a case here, None among them, read as
// the middle.
const char* pin_choice_text(fe::Edge::Kind kind, int axis) {
    switch (kind) {
        case fe::Edge::Kind::Start: return axis == 0 ? "Left edge" : "Top edge";
        case fe::Edge::Kind::End: return axis == 0 ? "Right edge" : "Bottom edge";
        case fe::Edge::Kind::At: return "Anchored at";
        case fe::Edge::Kind::Stretch: return "Stretched";
        default: return "In the middle";
    }
}

// ---- canvas ----

void canvas_frame(ScreensEditor& e, kro_style::Textures& textures, const Rect& panel, const CanvasInput& in,
                  ImDrawList* list) {
    // The draw list may be null: geometry, hits, selection and dragging are still worked out then,
    // and only the painting is left out.
    if (list) list->AddRectFilled(panel.min, panel.max, kro_style::to_im(kro_style::theme_values(true).sunken_fill));
    // Wheel zoom about the pointer.
    if (in.hovered && in.pointer && in.scroll != 0.0f) {
        // The zoom in force is read from the geometry, not from canvas_zoom, which may be unset
        // after a change of resolution.
        const CanvasGeometry before =
            canvas_geometry(panel, e.resolution, e.stretched, e.canvas_zoom, {e.canvas_pan[0], e.canvas_pan[1]});
        // The exponential makes equal scrolls multiply the zoom equally, so scrolling back undoes
        // it: 50 gives e^0.1, about 1.105 times, and -50 the inverse. The clamp bounds it at 0.02
        // and 16.
        const float z = std::clamp(before.zoom * std::exp(0.002f * in.scroll), 0.02f, 16.0f);
        const ImVec2 q = *in.pointer, p = before.top_left, c = panel.centre();
        const float f = z / before.zoom;
        // Keeps the point under the pointer in place. With the pointer at 300, the corner at 100
        // and f = 2, the corner goes to -100: the point 200 from the corner is now 400 from it,
        // still at 300.
        const ImVec2 top_left{q.x - f * (q.x - p.x), q.y - f * (q.y - p.y)};
        // Pan is stored relative to a preview centred in the panel, so the centred corner is taken
        // off. With the centre at 500, a width of 1000 and z = 0.5 that corner is 250; a wanted
        // corner of 200 gives a pan of -50.
        e.canvas_pan = {top_left.x - (c.x - static_cast<float>(e.resolution.first) * z / 2),
                        top_left.y - (c.y - static_cast<float>(e.resolution.second) * z / 2)};
        e.canvas_zoom = z;
    }
    // Worked out again because the wheel may just have changed zoom and pan; everything below,
    // drawing and input alike, uses this one geometry.
    const CanvasGeometry g =
        canvas_geometry(panel, e.resolution, e.stretched, e.canvas_zoom, {e.canvas_pan[0], e.canvas_pan[1]});
    const Rect preview = g.preview(), square = g.design_square();
    const bool widened = !(square == preview);
    if (list) {
        list->AddRectFilled(preview.min, preview.max, rgb(42, 46, 58));
        if (widened) list->AddRectFilled(square.min, square.max, rgb(50, 55, 69));
    }
    // With no running screen there is nothing to hit or drag, so the status text takes the place
    // of the preview and the input is left alone.
    if (!e.runner) {
        if (list) {
            ImFont* font = ImGui::GetFont();
            const ImVec2 size = font->CalcTextSizeA(16.0f, FLT_MAX, 0.0f, e.status.c_str());
            const ImVec2 c = panel.centre();
            list->AddText(font, 16.0f, {c.x - size.x / 2, c.y - size.y / 2}, rgb(160, 160, 160), e.status.c_str());
        }
        return;
    }
    PreviewRunner& r = *e.runner;
    if (!e.canvas_textures) e.canvas_textures = make_canvas_textures(textures);
    std::optional<ImTextureID> exact;
    // Needs a draw list, the option switched on and a renderer that can draw now; if one is
    // lacking, `exact` stays unset and the quads are painted.
    if (list && e.exact_preview && e.exact) exact = e.exact_preview->draw(r, e.resolution.first, e.resolution.second);
    // Each picture of the frame is on the GPU once: in the exact preview's
    // host while it shows the frame, else in the canvas's own copies.
    if (list) {
        show_pictures(*e.canvas_textures, !exact);
        if (!exact && e.exact_preview) e.exact_preview->host.reset();
    }
    // Built even while the exact picture is shown, because the clickable areas come from the
    // quads.
    const std::vector<CanvasQuad> quads = build_canvas_quads(r, g, e.resolution, *e.canvas_textures);
    if (list) {
        list->PushClipRect(preview.min, preview.max, true);
        if (exact) {
            list->AddRectFilled(preview.min, preview.max, rgb(0, 0, 0));
            // The game shows its target's colours whatever their alpha (the
            // sky and the 3D view leave it at 0): added over the black, they
            // come out as the game draws them.
            list->AddCallback(&kro_style::GuiRenderer::blend_premultiplied, nullptr);
            list->AddImage(*exact, preview.min, preview.max);
            list->AddCallback(&kro_style::GuiRenderer::blend_straight, nullptr);
            if (widened) {
                dashed_vertical(list, square.min.x, square.min.y, square.max.y);
                dashed_vertical(list, square.max.x, square.min.y, square.max.y);
            }
        } else {
            paint_quads(list, quads);
        }
        list->PopClipRect();
    }
    // Keeps the order of the quads, which hit_at reads as bottom to top. Quads not marked for
    // hits, or without a rectangle, cannot be clicked.
    std::vector<CanvasHit> hits;
    hits.reserve(quads.size());
    for (const CanvasQuad& q : quads)
        if (q.hit)
            if (const auto rect = hit_rect(q)) hits.push_back({q.object, *rect});

    const kro_plix::FrontEnd& front = r.session.front_end;
    if (list) list->AddRect(preview.min - ImVec2{1, 1}, preview.max + ImVec2{1, 1}, rgb(110, 110, 110), 0.0f, 0, 1.0f);
    // Unset when the selection has no object on the screen now; the selection itself is kept.
    const std::optional<std::size_t> selected = selected_object(r);
    if (list && in.hovered && in.pointer) {
        if (const auto hovered = hit_at(hits, *in.pointer); hovered && hovered != selected)
            if (const auto o = outline_of(r, hits, *hovered)) list->AddRect(o->min, o->max, rgb(127, 184, 240), 0, 0, 1.0f);
    }
    // Worked out with or without a draw list, since the start of a drag tests both against the
    // press point.
    std::optional<ImVec2> marker;
    std::optional<Rect> selection_box;
    if (selected) {
        selection_box = outline_of(r, hits, *selected);
        if (list && selection_box)
            list->AddRect(selection_box->min - ImVec2{1, 1}, selection_box->max + ImVec2{1, 1}, GOLD, 0, 0, 1.5f);
        const fe::ObjectLayout o = object_layout(r, r.selection->first, r.selection->second);
        // Marks the object's anchor on the preview: a pin fraction of 0.25 on a preview 800 pixels
        // wide lies 200 pixels from its left.
        marker = ImVec2{g.top_left.x + pin_fraction(o.pin_x) * g.size.x, g.top_left.y + pin_fraction(o.pin_y) * g.size.y};
        if (list) {
            list->AddCircle(*marker, 5.0f, GOLD, 0, 1.5f);
            // Four ticks around the circle, each from 3 to 9 pixels out; 9 is also the radius
            // within which a press takes hold of the marker.
            for (const ImVec2 d : {ImVec2{-1, 0}, ImVec2{1, 0}, ImVec2{0, -1}, ImVec2{0, 1}})
                list->AddLine(*marker + d * 3.0f, *marker + d * 9.0f, GOLD, 1.5f);
        }
    }
    // Click: the topmost hit, Alt its parent.
    if (in.clicked) {
        // A click with no known position, or one on empty canvas, clears the selection.
        if (!in.pointer) {
            r.selection.reset();
        } else if (auto o = hit_at(hits, *in.pointer)) {
            // An object without a parent is selected itself, even with Alt held.
            if (in.alt && front.objects[*o].parent) o = front.objects[*o].parent;
            // Stored as layer hash and id instead of an index, since an index can stop matching
            // when the object table changes.
            r.selection = ObjectSelection{layer_of(front, *o), front.objects[*o].id};
        } else {
            r.selection.reset();
        }
    }
    ScreensDrag& drag = e.canvas_drag;
    if (in.drag_started) {
        // A drag is noticed after the pointer has already travelled some way, so the tests below
        // use where the button went down, not where the pointer is.
        const ImVec2 p = in.press.value_or(ImVec2{0, 0});
        ScreensDrag d;
        d.press = {p.x, p.y};
        d.pan_at_press = e.canvas_pan;
        const auto dist = [&](ImVec2 m) { return std::hypot(p.x - m.x, p.y - m.y); };
        // The order decides what a press takes: panning first, then the anchor marker, then the
        // selected object, then the topmost hit. The selection coming before the hits lets a
        // selected object be dragged while others cover it.
        if (in.space || in.middle) {
            d.kind = ScreensDrag::Kind::Pan;
        } else if (marker && dist(*marker) <= 9.0f) {
            d.kind = ScreensDrag::Kind::Object;
            d.layer = r.selection->first;
            d.object = r.selection->second;
            d.pin = true;
        } else if (selected && selection_box && contains(*selection_box, p)) {
            d.kind = ScreensDrag::Kind::Object;
            d.layer = r.selection->first;
            d.object = r.selection->second;
            // The offset at the press is kept so that each frame starts from it with the whole
            // distance travelled. Adding frame to frame would build up rounding.
            d.start_offset = object_layout(r, d.layer, d.object).offset;
        } else if (const auto o = hit_at(hits, p)) {
            d.kind = ScreensDrag::Kind::Object;
            d.layer = layer_of(front, *o);
            d.object = front.objects[*o].id;
            // Dragging an object that was not selected selects it too, so the marker and the
            // details follow it.
            r.selection = ObjectSelection{d.layer, d.object};
            d.start_offset = object_layout(r, d.layer, d.object).offset;
        }
        // A press that found nothing leaves the drag as it was, so dragging over empty canvas does
        // nothing.
        if (d.kind != ScreensDrag::Kind::None) drag = d;
    }
    if (in.dragging && in.pointer && drag.kind != ScreensDrag::Kind::None) {
        const ImVec2 d{in.pointer->x - drag.press[0], in.pointer->y - drag.press[1]};
        if (drag.kind == ScreensDrag::Kind::Pan) {
            // Pan is in screen pixels, so the distance is added without the geometry's scale.
            e.canvas_pan = {drag.pan_at_press[0] + d.x, drag.pan_at_press[1] + d.y};
        } else if (!drag.pin) {
            // The scale lets the travel in pixels be turned into the layout's own units, so the
            // object keeps up with the pointer at any zoom.
            e.object_layout_mut(drag.layer, drag.object).offset = dragged_offset(drag.start_offset, d, g.scale, in.shift);
            e.apply_edits();
        } else {
            const fe::ObjectLayout o = object_layout(r, drag.layer, drag.object);
            const auto u = g.to_screen(*in.pointer);
            const auto axis = [&](const fe::Edge& was, int a) {
                // A stretched axis has no single anchor point, so moving the marker leaves it
                // stretched; the other axis can still change.
                if (was.kind == fe::Edge::Kind::Stretch) return was;
                // The view holds its low corner in entries 0 and 1 and its high corner in 2 and 3.
                // From 0 to 512, a pointer at 128 gives the fraction 0.25. The lower bound keeps a
                // view without extent from dividing by zero.
                const float span = std::max(g.view[2 + a] - g.view[a], 1e-6f);
                return pin_at_fraction(std::clamp((u[a] - g.view[a]) / span, 0.0f, 1.0f), in.alt);
            };
            const fe::Edge px = axis(o.pin_x, 0), py = axis(o.pin_y, 1);
            fe::ObjectLayout& m = e.object_layout_mut(drag.layer, drag.object);
            m.pin_x = px;
            m.pin_y = py;
            e.apply_edits();
        }
    }
    // Comes after the movement above, so the last frame's change is applied before the drag is
    // forgotten. The second test ends a drag whose release was missed.
    if (in.drag_stopped || !in.any_down) drag = ScreensDrag{};
}

void screens_canvas(ScreensEditor& e, kro_style::Context& look, const Rect& panel) {
    const ImGuiIO& io = ImGui::GetIO();
    ImGui::SetCursorScreenPos(panel.min);
    // Takes all three buttons so that any of them can start a drag. The size is at least 1 because
    // the toolkit does not accept an invisible button of zero size.
    ImGui::InvisibleButton("##screens canvas", {std::max(panel.width(), 1.0f), std::max(panel.height(), 1.0f)},
                           ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight |
                               ImGuiButtonFlags_MouseButtonMiddle);
    CanvasInput in;
    in.hovered = ImGui::IsItemHovered();
    if (ImGui::IsMousePosValid()) in.pointer = io.MousePos;
    // One wheel notch becomes 50, which canvas_frame turns into about 1.105 times the zoom.
    in.scroll = io.MouseWheel * 50.0f;
    in.alt = io.KeyAlt;
    in.shift = io.KeyShift;
    in.space = ImGui::IsKeyDown(ImGui::GetKeyIndex(ImGuiKey_Space));
    in.any_down = ImGui::IsAnyMouseDown();
    const bool active = ImGui::IsItemActive();
    for (int b = 0; b < 3; ++b) {
        // Starts at most one drag: the first button past the toolkit's threshold takes it, and not
        // while one is running. Buttons 0 and 1 act alike; 2 pans.
        if (active && ImGui::IsMouseDragging(b) && e.canvas_drag.kind == ScreensDrag::Kind::None && !in.drag_started) {
            in.drag_started = true;
            in.middle = b == 2;
            in.press = io.MouseClickedPos[b];
        }
    }
    in.dragging = active && (ImGui::IsMouseDragging(0) || ImGui::IsMouseDragging(1) || ImGui::IsMouseDragging(2));
    // A click is a left release that stayed within the drag threshold, compared as squares, with
    // no drag under way. Without these tests, letting go after moving an object would also change
    // the selection.
    in.clicked = ImGui::IsItemDeactivated() && ImGui::IsMouseReleased(0) &&
                 io.MouseDragMaxDistanceSqr[0] < io.MouseDragThreshold * io.MouseDragThreshold &&
                 e.canvas_drag.kind == ScreensDrag::Kind::None;
    // The button item has let go while a drag is still recorded, so canvas_frame is told to clear
    // it.
    in.drag_stopped = !active && e.canvas_drag.kind != ScreensDrag::Kind::None;
    // Recorded before the check for textures, so the canvas is noted even in a frame that does not
    // draw it.
    look.record({"canvas", "screens canvas", e.status, std::nullopt, e.runner.has_value(), panel, in.clicked});
    if (look.textures == nullptr) return;
    canvas_frame(e, *look.textures, panel, in, ImGui::GetWindowDrawList());
}

// ---- transport ----

void transport_row(ScreensEditor& e, kro_style::Context& look) {
    // One row that wraps, so every control stays reachable in a narrow window.
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Screen");
    row_next(220);
    ImGui::SetNextItemWidth(220);
    if (ImGui::BeginCombo("##start at", e.start_at.c_str(), ImGuiComboFlags_HeightLarge)) {
        // Loops over a copy, so that restarting the runner inside the loop cannot pull the list
        // from under it.
        for (const std::string& choice : std::vector<std::string>(e.start_choices)) {
            if (ImGui::Selectable(choice.c_str(), choice == e.start_at)) {
                e.start_at = choice;
                e.start_runner();
            }
        }
        ImGui::EndCombo();
    }
    row_next(button_width("Restart"));
    if (plain_button(look, "Restart", true, "Start the flow at this screen again")) e.start_runner();
    row_next(text_width("|"));
    ImGui::TextDisabled("|");
    row_next(text_width("Preview") + ImGui::GetStyle().ItemSpacing.x + 200);
    ImGui::TextUnformatted("Preview");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(200);
    if (ImGui::BeginCombo("##screens preview", resolution_label(e.resolution).c_str())) {
        for (const ResolutionPreset& p : RESOLUTION_PRESETS) {
            const bool current = e.resolution == std::pair{p.width, p.height};
            if (ImGui::Selectable(p.label.data(), current)) {
                e.resolution = {p.width, p.height};
                // The zoom and pan were chosen for the old size, so both are dropped before the
                // view rectangle is brought up to date.
                e.canvas_zoom.reset();
                e.canvas_pan = {0.0f, 0.0f};
                e.update_view_rect();
            }
        }
        ImGui::EndCombo();
    }
    row_next(check_box_width("Stretched"));
    if (check_box(look, "Stretched", e.stretched,
                  "The front end's screen stretched over the preview as the original stretches it over its window. "
                  "Off, it is drawn as the game draws it: at 4:3 in the middle, the pinned objects at the edges."))
        e.update_view_rect();
    if (e.exact_preview) {
        row_next(check_box_width("Exact"));
        check_box(look, "Exact", e.exact,
                  "Drawn by the game's own renderer: the stadium and the screen's models behind the menus, and every "
                  "blend as the engine has it. Off, the editor's quicker approximation.");
    }
    if (!e.runner) return;
    PreviewRunner& r = *e.runner;
    row_next(text_width("|"));
    ImGui::TextDisabled("|");
    row_next(button_width(r.playing ? "Pause" : "Play"));
    if (plain_button(look, r.playing ? "Pause" : "Play", true, "The screen's scripts at 24 ticks a second"))
        r.playing = !r.playing;
    row_next(button_width("Step"));
    // Stepping is open while paused; while playing, the ticks come by themselves.
    if (plain_button(look, "Step", !r.playing, "One tick")) e.tick(e.resolution.first, e.resolution.second);
    // A tick may end with no runner, so the reference taken above is not used from here on and the
    // editor's own is checked again.
    if (!e.runner) return;
    const std::string ticks = fmt::format("tick {}", e.runner->ticks);
    row_next(text_width(ticks.c_str()));
    ImGui::TextUnformatted(ticks.c_str());
    row_next(text_width("|"));
    ImGui::TextDisabled("|");
    row_next(text_width("Press"));
    ImGui::TextUnformatted("Press");
    for (const PadButton& b : PAD_BUTTONS) {
        row_next(button_width(b.label));
        if (plain_button(look, b.label, true, "A pad button pressed for a tick, to move the screen on")) {
            // The button waits for the next tick to take it. While paused none would come, so one
            // is run at once.
            e.runner->pending_pad = b.index;
            if (!e.runner->playing) e.tick(e.resolution.first, e.resolution.second);
        }
        // Checked inside the loop, because the tick for this button may have ended the runner
        // before the next one is drawn.
        if (!e.runner) return;
    }
    row_next(text_width("|"));
    ImGui::TextDisabled("|");
    const auto& s = e.runner->session;
    const std::string at = fmt::format("at {}", s.node_name(s.screens.current_node));
    row_next(text_width(at.c_str()));
    ImGui::TextDisabled("%s", at.c_str());
    look.record({"label", at, at, std::nullopt, true, {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()}, false});
}

// ---- layers tree ----

namespace {

// Draws one object and, by calling itself, those under it. A click is handed back through `click`
// and not applied here, so the selection stays the same for all the rows of a frame.
void object_row(ScreensEditor& e, std::size_t index, std::optional<ObjectSelection>& click) {
    const PreviewRunner& r = *e.runner;
    const kro_plix::FrontEnd& front = r.session.front_end;
    if (index >= front.objects.size()) return;
    const kro_plix::LayerObject& o = front.objects[index];
    const std::uint32_t layer = layer_of(front, index);
    const fe::ObjectLayout lay = object_layout(r, layer, o.id);
    const std::string label = object_label(front, r.names, r.sprite_names, index);
    const bool selected = r.selection == ObjectSelection{layer, o.id};
    // The layer, id and index together keep rows apart for the toolkit when labels match, as they
    // may for two objects of the same name.
    ImGui::PushID(fmt::format("object {:08x} {:08x} {}", layer, o.id, index).c_str());
    // An object without children gets no tree node, and the blank below keeps its label in line
    // with the rest. TreePop is tied to `open`, so it matches a node that was really opened.
    const bool open = !o.children.empty() &&
                      ImGui::TreeNodeEx("##node", ImGuiTreeNodeFlags_DefaultOpen | ImGuiTreeNodeFlags_AllowItemOverlap);
    if (o.children.empty()) ImGui::Dummy({18.0f, 0.0f});
    ImGui::SameLine();
    // Hidden wins over changed: a hidden object is greyed and struck through, a changed one green.
    // At most one colour is pushed, which is why a single pop is enough.
    const bool hidden = lay.hidden, changed = !fe::is_default(lay);
    if (hidden)
        ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    else if (changed)
        ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(134, 201, 127, 255));
    if (ImGui::Selectable(label.c_str(), selected)) click = ObjectSelection{layer, o.id};
    if (hidden) {
        // The toolkit has no struck-through text, so a line is drawn at half the row's height, as
        // wide as the label and not the whole row.
        const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
        const float y = (a.y + b.y) * 0.5f;
        const float w = ImGui::CalcTextSize(label.c_str()).x;
        ImGui::GetWindowDrawList()->AddLine({a.x, y}, {a.x + w, y}, ImGui::GetColorU32(ImGuiCol_TextDisabled));
    }
    if (hidden || changed) ImGui::PopStyleColor();
    if (open) {
        for (const std::size_t child : o.children) object_row(e, child, click);
        ImGui::TreePop();
    }
    ImGui::PopID();
}

}  // namespace

void tree_panel(ScreensEditor& e, kro_style::Context& look) {
    ImGui::TextUnformatted("Screen");
    if (!e.runner) {
        ImGui::TextWrapped("%s", e.status.c_str());
        return;
    }
    PreviewRunner& r = *e.runner;
    std::vector<std::size_t> layers;
    const auto& screens = r.session.screens;
    // Stays empty when no screen is current or its slot holds none; the panel then shows its hint
    // and no layers.
    if (screens.current && *screens.current < screens.instances.size() && screens.instances[*screens.current])
        layers = screens.instances[*screens.current]->layers;
    ImGui::TextDisabled("The layers of the screen shown and their objects. Click one to select it.");
    std::optional<ObjectSelection> click;
    ImGui::BeginChild("screens tree scroll");
    const kro_plix::FrontEnd& front = r.session.front_end;
    for (const std::size_t li : layers) {
        if (li >= front.layers.size()) continue;
        const kro_plix::ScreenLayer& l = front.layers[li];
        std::size_t count = 0;
        if (const auto it = r.edits.find(l.name_hash); it != r.edits.end()) {
            // Entries that change nothing are not counted, while each added sprite is: three
            // entries, one of them default, and one added sprite make 3.
            for (const fe::ObjectLayout& o : it->second.objects) count += fe::is_default(o) ? 0 : 1;
            count += it->second.adds.size();
        }
        std::string title = layer_display_name(r, l.name_hash);
        if (count > 0) title += fmt::format("  ({} changed)", count);
        // The toolkit takes the identity from "###" onwards, so a header stays folded or open
        // while the count in its title changes.
        title += fmt::format("###layer {:08x}", l.name_hash);
        if (ImGui::CollapsingHeader(title.c_str(), ImGuiTreeNodeFlags_DefaultOpen))
            for (const std::size_t root : l.roots) object_row(e, root, click);
    }
    ImGui::EndChild();
    look.record({"tree", "screens tree", "", std::nullopt, true, {}, click.has_value()});
    // Applied after the rows are done, so they were all drawn against one selection.
    if (click) r.selection = click;
}

// ---- object details ----

void write_back(ScreensEditor& e, std::uint32_t layer, std::uint32_t id, const fe::ObjectLayout& was,
                const ChangeCopy& now) {
    // Each field is compared with the state at the start of the frame and written if it differs,
    // so a frame without a change touches no edits and calls no apply_edits.
    const auto differs = [](float a, float b) { return a != b || std::isnan(a) || std::isnan(b); };
    if (differs(now.offset[0], was.offset[0]) || differs(now.offset[1], was.offset[1])) {
        // Kept to two decimals, the same as the panel shows: 3.14159 is stored as 3.14.
        e.object_layout_mut(layer, id).offset = {round_to(now.offset[0], 2), round_to(now.offset[1], 2)};
        e.apply_edits();
    }
    if (now.hidden != was.hidden) {
        e.object_layout_mut(layer, id).hidden = now.hidden;
        e.apply_edits();
    }
    if (differs(now.scale, was.scale)) {
        // NaN has to be caught first, since clamp would pass it through; it becomes the plain
        // scale 1. Other values are held between 0.05 and 20, so 0.01 becomes 0.05.
        const float s = std::isnan(now.scale) ? 1.0f : std::clamp(now.scale, 0.05f, 20.0f);
        e.object_layout_mut(layer, id).scale = round_to(s, 3);
        e.apply_edits();
    }
    const auto pin_differs = [&](const fe::Edge& a, const fe::Edge& b) {
        // The fraction has a meaning for an anchored pin alone; for the other kinds a different
        // fraction is no change.
        return a.kind != b.kind || (a.kind == fe::Edge::Kind::At && differs(a.at, b.at));
    };
    if (pin_differs(now.pin_x, was.pin_x) || pin_differs(now.pin_y, was.pin_y)) {
        fe::ObjectLayout& m = e.object_layout_mut(layer, id);
        m.pin_x = now.pin_x;
        m.pin_y = now.pin_y;
        e.apply_edits();
    }
}

// Answers with a line for the status in every case, failures included. It first collects the
// pictures, then looks for files in the way, and writes last.
std::string export_picture(ScreensEditor& e, std::size_t object, bool may_replace) {
    if (!e.pack_folder) return "No pack is on to save into: turn one on, or make one, in the Packs mode";
    if (!e.runner) return "No screen is running";
    if (auto link = e.pack_link()) return fmt::format("Not written: {}", *link);
    PreviewRunner& r = *e.runner;
    const fs::path folder = *e.pack_folder / "images";
    const kro_plix::FrontEnd& front = r.session.front_end;
    // The pictures to write, each with its file; written only once none
    // would replace a file unasked.
    std::vector<std::pair<fs::path, const fe::RgbaTexture*>> pictures;
    std::string done;
    if (object < front.objects.size() && front.objects[object].kind == 7) {
        // Every frame of the animation as the front end draws it.
        if (!r.disc) return "Its texture is not loaded";
        kro_plix::TextureRef ref = front.texture_ref(object);
        // Variant 0 is the base frame; its name gives the stem for all the files, so without it
        // nothing can be exported.
        ref.variant = 0;
        const auto first = fe::disc_load_now(*r.disc, ref);
        if (!first) return "Its texture is not loaded";
        const std::string stem = name_stem(first->first);
        // The frame count is the low byte of the property, and 0 counts as one frame: 0x0104 gives
        // 4, 0x0100 gives 1.
        const std::uint32_t low = front.objects[object].property(196) & 0xFF;
        const std::uint32_t count = low == 0 ? 1 : low;
        for (std::uint32_t j = 0; j < count; ++j) {
            ref.variant = static_cast<std::uint8_t>(j);
            const auto frame = fe::disc_load_now(*r.disc, ref);
            // A frame that cannot be loaded or has no pixels is passed over. The message counts
            // the pictures collected, so it can name fewer than `count`.
            if (!frame) continue;
            const fe::DiscImage* image = r.disc->image(frame->first);
            if (image == nullptr || image->texture.levels.empty()) continue;
            // Frame 0 takes the plain name and the others their number: walk.png, walk.1.png,
            // walk.2.png.
            pictures.emplace_back(folder / (j == 0 ? fmt::format("{}.png", stem) : fmt::format("{}.{}.png", stem, j)),
                                  &image->texture);
        }
        done = fmt::format("Wrote {} frame{} of {} to {}", pictures.size(), pictures.size() == 1 ? "" : "s", stem,
                           folder.string());
    } else {
        const auto name = r.sprite_names.find(object);
        if (name == r.sprite_names.end()) return "Its texture is not loaded";
        const fe::DiscImage* image = r.disc ? r.disc->image(name->second) : nullptr;
        // The name can be known before the pixels are there, so this asks for both.
        if (image == nullptr || image->texture.levels.empty()) return fmt::format("{}: not decoded yet", name->second);
        pictures.emplace_back(folder / fmt::format("{}.png", name_stem(name->second)), &image->texture);
        done = fmt::format("Wrote {}", pictures.front().first.string());
    }
    if (!may_replace) {
        std::vector<std::string> taken;
        for (const auto& [file, texture] : pictures) {
            std::error_code ec;
            // The status of the entry itself is read, not what a link leads to, so a dangling link
            // counts as taken. So does an entry whose status cannot be read.
            if (fs::symlink_status(file, ec).type() != fs::file_type::not_found) taken.push_back(file.filename().string());
        }
        if (!taken.empty()) {
            // Leaves the question for the dialogs, which call this again with may_replace set if
            // the answer is yes. Nothing has been written at this point.
            e.export_replace = ScreensEditor::ExportReplace{object, taken};
            return fmt::format("{} in {} already: replace?", fmt::join(taken, ", "), folder.string());
        }
    }
    // Stops at the first failure and returns it; pictures written before it stay.
    for (const auto& [file, texture] : pictures)
        if (auto w = write_png_file(file, texture->width, texture->height, texture->levels.front()); !w)
            return w.error();
    return done;
}

// Adds a sprite with the same picture and place to the object's layer, selects it and returns the
// status text. An index out of range gets the same answer as no runner.
std::string duplicate_object(ScreensEditor& e, std::size_t object) {
    if (!e.runner || object >= e.runner->session.front_end.objects.size()) return "No screen is running";
    PreviewRunner& r = *e.runner;
    const kro_plix::FrontEnd& front = r.session.front_end;
    const kro_plix::LayerObject& o = front.objects[object];
    const std::uint32_t layer = layer_of(front, object);
    // Set when the object is itself an added sprite; its parent, picture and animation are then
    // taken from its own entry.
    const fe::AddLayout* own = added_sprite(r.edits, layer, o.id);
    fe::AddLayout add;
    if (own)
        add.parent = own->parent;
    else if (o.parent && *o.parent < front.objects.size())
        add.parent = front.objects[*o.parent].id;
    // Takes the position alone; any offset, scale or pin from the object's layout entry is not
    // carried over to the copy.
    add.pos = {o.position[0], o.position[1]};
    // The size is carried over only when this flag is set on the object; otherwise the field keeps
    // its default.
    if ((o.flags & 0x1'0000) != 0) add.size = {o.width, o.height};
    add.order = o.resource;
    const fe::ObjectLayout entry = object_layout(r, layer, o.id);
    // The picture comes from the first source that has one: the added sprite's entry, a
    // replacement picture, then the one shown. An object of kind 7 without a replacement refers to
    // its resource by number and names the original in `animate`.
    if (own) {
        add.image = own->image;
        add.animate = own->animate;
    } else if (o.kind == 7) {
        add.image = entry.image.value_or(resource_ref_text(o.resource_bank, o.property(192)));
        add.animate = o.id;
    } else if (entry.image) {
        add.image = *entry.image;
    } else if (const auto shown = r.sprite_names.find(object); shown != r.sprite_names.end()) {
        add.image = shown->second;
    }
    const auto named = r.names.find(o.id);
    // An unnamed object lends the stem of its picture's name, so the copy still gets a readable
    // one.
    const std::string base = named != r.names.end() ? named->second : name_stem(add.image);
    auto found = r.edits.find(layer);
    // The first change on a layer makes its entry, with the display name as its title.
    if (found == r.edits.end())
        found = r.edits.emplace(layer, fe::LayerLayout{layer_display_name(r, layer), layer, {}, {}}).first;
    std::vector<fe::AddLayout>& adds = found->second.adds;
    const auto taken = [&](const std::string& n) {
        return std::any_of(adds.begin(), adds.end(), [&](const fe::AddLayout& a) { return a.name == n; });
    };
    add.name = fmt::format("{} copy", base);
    // The name must be unique within the layer, as the id is made from it. Copies of "logo" become
    // "logo copy", "logo copy 2", "logo copy 3".
    for (std::size_t n = 2; taken(add.name); ++n) add.name = fmt::format("{} copy {}", base, n);
    const std::uint32_t id = fe::name_hash_string(add.name);
    // Without this the labels would show the new sprite by its hash.
    r.names[id] = add.name;
    // Put together before the entry is moved into the list, which would leave its name unusable.
    const std::string message =
        fmt::format("Added {}: drawn from the next tick; drag it, pin it, or drop its own PNG", add.name);
    if (const auto same = std::find_if(adds.begin(), adds.end(), [&](const fe::AddLayout& a) { return a.name == add.name; });
        same != adds.end())
        *same = std::move(add);
    else
        adds.push_back(std::move(add));
    // The object table may be rebuilt by this, so `o` and the index are not used after it; the new
    // sprite is selected by layer and id.
    e.apply_edits();
    r.selection = ObjectSelection{layer, id};
    return message;
}

void delete_added_sprite(ScreensEditor& e, std::uint32_t layer, std::uint32_t id) {
    if (!e.runner) return;
    PreviewRunner& r = *e.runner;
    const auto found = r.edits.find(layer);
    if (found == r.edits.end()) return;
    // Both lists can hold the id: one the sprite itself, the other the changes made to it. Leaving
    // the second would keep changes for an object that is gone.
    remove_added_sprites(found->second.adds, id);
    remove_object_layouts(found->second.objects, id);
    // Cleared before the edits are applied, so the selection does not name a deleted sprite.
    if (r.selection == ObjectSelection{layer, id}) r.selection.reset();
    e.apply_edits();
}

namespace {

void pin_choice(fe::Edge& pin, int axis) {
    ImGui::PushID(fmt::format("pin {}", axis).c_str());
    ImGui::SetNextItemWidth(130);
    if (ImGui::BeginCombo("##pin", pin_choice_text(pin.kind, axis))) {
        using K = fe::Edge::Kind;
        for (const K k : {K::None, K::Start, K::End, K::At, K::Stretch}) {
            if (ImGui::Selectable(pin_choice_text(k, axis), pin.kind == k)) {
                // Turning a pin into an anchored one starts from the fraction it already stands
                // for, so the object need not jump. The other kinds carry no fraction and get 0.
                if (k == K::At)
                    pin = {K::At, pin_fraction(pin)};
                else
                    pin = {k, 0.0f};
            }
        }
        ImGui::EndCombo();
    }
    ImGui::PopID();
}

const char* PICTURE_TIP =
    "Shown in place of its own picture, at that picture's size: a crop (crop:NAME, cut out of one of the disc's "
    "textures, kept as a recipe in the pack's crops.ron), a texture path of the data, or a PNG in the pack's images/ "
    "(drop one on the canvas to set it). An animation's frame k is its base.k.png where there is one, else the base "
    "stands in for every frame. Export writes what it shows (an animated sprite: every frame, named that way) to that "
    "folder, to edit outside. Duplicate adds a sprite of the same picture and place to the layer \xe2\x80\x94 an "
    "animated one running the same animation on its own \xe2\x80\x94 to pin, move and retexture apart.";

const char* PIN_TIP =
    "On a window of another shape than the original's 4:3: kept in the 4:3 middle, moved with an edge, anchored to "
    "the point this far along the window (0 the left or top edge, 0.5 the middle, 1 the right or bottom; the "
    "selection's anchor mark on the canvas drags too, Alt off the snap), or stretched from edge to edge (a "
    "full-screen background). Its children go with it.";

void tip(const char* text) {
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text);
}

void changes_list(ScreensEditor& e) {
    ImGui::Separator();
    ImGui::TextUnformatted("Changes");
    if (!e.runner) return;
    // The rows hold their own text, so selecting one while looping does not disturb them.
    const auto rows = change_rows(e.runner->edits);
    if (rows.empty()) ImGui::TextDisabled("No changes");
    for (const ChangeRow& row : rows) {
        // Layer headings cannot be clicked. The other rows add layer and id after "##", which the
        // toolkit hides but uses to tell rows of equal text apart.
        if (row.kind == ChangeRow::Kind::Layer)
            ImGui::TextUnformatted(row.text.c_str());
        else if (ImGui::Selectable(fmt::format("{}##{:08x}{:08x}", row.text, row.layer, row.id).c_str(),
                                   e.runner->selection == ObjectSelection{row.layer, row.id}))
            e.runner->selection = ObjectSelection{row.layer, row.id};
    }
}

}  // namespace

void details_panel(ScreensEditor& e, kro_style::Context& look) {
    if (!e.runner) return;
    PreviewRunner& r = *e.runner;
    ImGui::TextUnformatted("Object");
    if (!r.selection) {
        ImGui::TextWrapped("Select an object on the canvas or in the tree. Drag it to move it (with its children); "
                           "the arrows nudge it by a unit (Shift: 10).");
        changes_list(e);
        return;
    }
    const auto found = selected_object(r);
    // The selection can outlast its object, for example after the flow moves to another screen. It
    // is kept, and can be dropped by hand.
    if (!found) {
        ImGui::TextDisabled("The selected object is not on the screen now.");
        if (plain_button(look, "Deselect")) r.selection.reset();
        return;
    }
    // Copied, because buttons further down may change the selection while layer and id are still
    // needed.
    const auto [layer, id] = *r.selection;
    const std::size_t index = *found;
    const kro_plix::FrontEnd& front = r.session.front_end;
    const kro_plix::LayerObject& o = front.objects[index];
    ImGui::TextUnformatted(object_label(front, r.names, r.sprite_names, index).c_str());
    if (ImGui::BeginTable("object facts", 2)) {
        const auto fact = [](const char* label, const std::string& value, const char* hover = nullptr) {
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::TextUnformatted(label);
            if (hover) tip(hover);
            ImGui::TableNextColumn();
            ImGui::TextUnformatted(value.c_str());
        };
        fact("Layer", layer_display_name(r, layer));
        fact("Id", hex8(id));
        fact("Kind", std::string(object_kind_name(o.kind)));
        fact("Placed at", fmt::format("{:.1f}, {:.1f}", o.position[0], o.position[1]),
             "Where the scripts put it, from its parent (the front end's units)");
        fact("Flags", fmt::format("0x{:x}", o.flags));
        ImGui::EndTable();
    }
    ImGui::Separator();
    ImGui::TextUnformatted("The remaster's change");
    // The widgets change the copy `now`, and write_back compares it with `was`, so drawing the
    // panel alone makes no edit.
    const fe::ObjectLayout was = object_layout(r, layer, id);
    ChangeCopy now{was.offset, was.scale, was.pin_x, was.pin_y, was.hidden};
    if (ImGui::BeginTable("object change", 3)) {
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::TextUnformatted("Moved by");
        tip("In the front end's 512 x 512 screen's units; its children move with it");
        ImGui::TableNextColumn();
        // Within what a layout file may hold, so that what is set here saves.
        const auto move = [&](const char* id, float& v) {
            const bool moved = number_drag(id, v, 0.5f, -fe::MAX_LAYOUT_COORDINATE, fe::MAX_LAYOUT_COORDINATE, "%.2f");
            // Skips the leading "##", giving "move x" and "move y".
            look.record({"drag", id + 2, fmt::format("{}", v), std::nullopt, true,
                         {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()}, moved});
        };
        move("##move x", now.offset[0]);
        ImGui::TableNextColumn();
        move("##move y", now.offset[1]);
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::TextUnformatted("Scale");
        tip("Drawn this many times its size about where it stands, its children with it");
        ImGui::TableNextColumn();
        number_drag("##scale", now.scale, 0.01f, 0.05f, 20.0f, "%.3f");
        ImGui::TableNextColumn();
        for (int axis = 0; axis < 2; ++axis) {
            // Refers into the copy, so the list of kinds and the fraction field below change the
            // same pin and write_back stores both axes together.
            fe::Edge& pin = axis == 0 ? now.pin_x : now.pin_y;
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::TextUnformatted(axis == 0 ? "Pinned across" : "Pinned down");
            tip(PIN_TIP);
            ImGui::TableNextColumn();
            pin_choice(pin, axis);
            ImGui::TableNextColumn();
            if (pin.kind == fe::Edge::Kind::At) {
                // Both axes use the label "##fraction"; the axis in the identity keeps the two
                // fields apart.
                ImGui::PushID(axis);
                number_drag("##fraction", pin.at, 0.005f, 0.0f, 1.0f, "%.3f");
                tip("0 the left or top edge, 0.5 the middle, 1 the right or bottom");
                ImGui::PopID();
            }
        }
        ImGui::EndTable();
    }
    std::optional<std::string> message;
    if (o.kind == 3) {
        ImGui::TextUnformatted("Text");
        tip("Shown in place of the scripts' text, which they still set and read, so a counter or a name the scripts "
            "write stays replaced. The layout's control codes in the original are kept only until the first edit.");
        if (was.text) {
            ImGui::SameLine();
            if (plain_button(look, "The scripts' own")) {
                e.object_layout_mut(layer, id).text.reset();
                e.apply_edits();
            }
        }
        // Shows the replacement if there is one, else the object's own text. The latter is not
        // stored until the field is edited, so looking at an object does not freeze its text.
        std::string text = was.text.value_or("");
        if (!was.text)
            if (const auto units = front.own_object_text(index)) text = utf16_text(*units);
        if (text_field(look, "object text", text, ImGui::GetContentRegionAvail().x, ImGui::GetTextLineHeight() * 2)) {
            e.object_layout_mut(layer, id).text = text;
            e.apply_edits();
        }
    } else if (o.kind == 2 || o.kind == 7) {
        // A copy and not the pointer, since setting a picture below may change the list it would
        // point into.
        const std::optional<fe::AddLayout> added = [&]() -> std::optional<fe::AddLayout> {
            if (const fe::AddLayout* a = added_sprite(r.edits, layer, id)) return *a;
            return std::nullopt;
        }();
        // Cropping, exporting and duplicating all need the picture's name, so their buttons stay
        // disabled until it is known.
        const bool known = r.sprite_names.contains(index);
        ImGui::TextUnformatted("Picture");
        tip(PICTURE_TIP);
        ImGui::SameLine();
        if (plain_button(look, "Crop...", known, "Cut its picture out of the disc's texture it shows, or edit the crop it shows")) {
            crop_sprite_picture(e, layer, id);
            return;
        }
        ImGui::SameLine();
        if (plain_button(look, "Export PNG", known)) message = export_picture(e, index);
        ImGui::SameLine();
        if (plain_button(look, "Duplicate", known)) {
            // The new object may move the front end's object table: the
            // rest of the panel waits for the next frame.
            e.status = duplicate_object(e, index);
            changes_list(e);
            return;
        }
        // An added sprite keeps its picture in its own entry, any other object in the replacement
        // of its layout entry.
        std::string picture = added ? added->image : was.image.value_or("");
        if (text_field(look, "object picture", picture, 220, 0, "its own picture")) {
            std::optional<std::string> value;
            if (!picture.empty()) value = picture;
            // Emptying the field gives an ordinary object its own picture back. An added sprite
            // has none to go back to, so an empty field is ignored for it.
            if (!added || value) e.set_picture(layer, id, value);
        }
        if (!added && was.image) {
            ImGui::SameLine();
            if (plain_button(look, "Its own")) e.set_picture(layer, id, std::nullopt);
        }
        if (added && plain_button(look, "Delete this added sprite")) {
            // The object this panel describes is gone after this, so the list of changes is drawn
            // and the remaining controls are skipped.
            delete_added_sprite(e, layer, id);
            if (message) e.status = *message;
            changes_list(e);
            return;
        }
    }
    check_box(look, "Hidden (and its children)", now.hidden);
    // Comes after every widget that edits `now` and before Reset, so a reset in the same frame has
    // the last word.
    write_back(e, layer, id, was, now);
    if (plain_button(look, "Reset", true, "As the scripts place and word it")) {
        // Clears offset, visibility, scale, pins and text, but leaves the picture, which has its
        // own button above.
        fe::ObjectLayout& m = e.object_layout_mut(layer, id);
        m.offset = {0.0f, 0.0f};
        m.hidden = false;
        m.scale = 1.0f;
        m.pin_x = {};
        m.pin_y = {};
        m.text.reset();
        e.apply_edits();
    }
    if (o.parent && *o.parent < front.objects.size()) {
        ImGui::SameLine();
        if (plain_button(look, "Select its parent"))
            r.selection = ObjectSelection{layer_of(front, *o.parent), front.objects[*o.parent].id};
    }
    if (message) e.status = *message;
    changes_list(e);
}

// ---- dropped pictures ----

namespace {

bool taken(const fs::path& path) {
    std::error_code ec;
    // Looks at the entry itself without following a link. An error other than a missing entry also
    // counts as taken, so a path that cannot be examined is not written over unasked.
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found || (ec && ec != std::errc::no_such_file_or_directory);
}

}  // namespace

// Checks on the calling thread whatever needs the editor, then hands the file work to a thread.
// With may_replace unset, a file in the way is left as a question for the dialogs, which call
// again with it set.
void drop_picture(ScreensEditor& e, const fs::path& path, bool may_replace) {
    // A later drop takes the place of one still asking.
    if (!may_replace) e.drop_replace.reset();
    // Lowered first, so "LOGO.PNG" passes as well. This looks at the name alone; the content is
    // checked in the thread.
    const std::string ext = kro_formats::text::ascii_lower(path.extension().string());
    if (ext != ".png") {
        e.status = fmt::format("{}: only a PNG goes on a sprite", path.string());
        return;
    }
    if (!e.pack_folder) {
        e.status = "No pack is on to save into: turn one on, or make one, in the Packs mode";
        return;
    }
    if (!e.runner) {
        e.status = "No screen is running";
        return;
    }
    PreviewRunner& r = *e.runner;
    if (!r.selection) {
        e.status = "Select a sprite first, then drop its PNG";
        return;
    }
    const auto found = selected_object(r);
    // Kinds 2 and 7 are the ones that show a picture; the index is valid here because `found` was
    // tested first.
    if (!found || (r.session.front_end.objects[*found].kind != 2 && r.session.front_end.objects[*found].kind != 7)) {
        e.status = "The selection is not a sprite; select one, then drop its PNG";
        return;
    }
    if (!path.has_filename()) {
        e.status = fmt::format("{}: no file name", path.string());
        return;
    }
    const std::string name = path.filename().string();
    if (auto link = e.pack_link()) {
        e.status = fmt::format("Not copied: {}", *link);
        return;
    }
    // One copy at a time: the editor holds a single job, and a second would take the place of one
    // whose result has not been read.
    if (e.drop_copy) {
        e.status = fmt::format("{}: not copied; the picture dropped before is still being copied", name);
        return;
    }
    const fs::path target = *e.pack_folder / "images" / name;
    if (!may_replace && taken(target)) {
        e.drop_replace = path;
        e.status = fmt::format("{}: {} is there already", name, target.string());
        return;
    }
    // Shared between the editor and the thread, so it lives until both let go. Layer and id are
    // fixed now, so selecting something else during the copy does not send the picture there.
    auto job = std::make_shared<DropCopy>();
    job->layer = r.selection->first;
    job->id = r.selection->second;
    job->name = name;
    job->may_replace = may_replace;
    e.drop_copy = job;
    e.status = fmt::format("{}: being checked and copied", name);
    // Checked before anything is copied; old or new, bounded, and never
    // through a link out of the pack.
    std::thread([job, folder = *e.pack_folder, path, target] {
        // Still unset at the end means that the copy succeeded.
        std::optional<std::string> failure;
        // An exception leaving a thread's function would end the whole program, so it is turned
        // into a failure text.
        try {
            // Checked and copied from one opened file, so what is copied is
            // what was checked whatever is put at the path meanwhile; the
            // copy keeps the checked bound too: a file grown since is not copied.
            auto opened = kro_os::open_regular(path);
            if (!opened) failure = opened.error();
            else failure = dropped_png_problem(*opened, path);
            // One put there since the drop was looked at is not replaced unasked.
            if (!failure && !job->may_replace && taken(target))
                failure = fmt::format("{}: not copied: {} is there already", path.string(), target.string());
            if (!failure)
                if (auto copied =
                        copy_into_pack(folder, "images/" + job->name, *opened, path, fe::MAX_PICTURE_FILE);
                    !copied)
                    failure = copied.error();
        } catch (const std::exception& x) {
            failure = fmt::format("{}: not copied: {}", path.string(), x.what());
        }
        // The one write to the shared job, made last and under the lock, so a reader sees either
        // no result or a complete one.
        const std::lock_guard lock(job->mutex);
        job->failure = std::move(failure);
    }).detach();
}

// Called once a frame. It returns at once while there is no job or the thread has not yet left its
// result, and so does not hold up the interface.
void poll_dropped_picture(ScreensEditor& e) {
    if (!e.drop_copy) return;
    std::optional<std::string> failure;
    {
        // The lock covers just the reading of the result and is released before the job is let go
        // below.
        const std::lock_guard lock(e.drop_copy->mutex);
        if (!e.drop_copy->failure) return;
        failure = *e.drop_copy->failure;
    }
    // Clears the editor's job, whether it failed or not, so that the next drop is accepted.
    const std::shared_ptr<DropCopy> job = std::exchange(e.drop_copy, nullptr);
    if (failure) {
        e.status = *failure;
        return;
    }
    const std::string& name = job->name;
    // The pack or the screen may have gone away during the copy. The file is in place even so, but
    // there is no sprite to set it on.
    if (!e.pack_folder || !e.runner) {
        e.status = fmt::format("{}: copied into the pack's images folder", name);
        return;
    }
    const fs::path images = *e.pack_folder / "images";
    // A replaced file keeps its name, so an image already loaded under that key would go on
    // showing the old content.
    if (e.runner->disc) e.runner->disc->invalidate_image(fe::image_key(images, name));
    const std::string stem = name.substr(0, name.rfind('.'));
    const std::size_t dot = stem.rfind('.');
    // The part after the stem's last dot tells a frame from a base picture: "walk.3.png" has the
    // stem "walk.3" and gives "3", all digits, so it is a frame.
    const std::string between = dot == std::string::npos ? stem : stem.substr(dot + 1);
    const bool frame = !between.empty() && std::all_of(between.begin(), between.end(), [](unsigned char c) { return std::isdigit(c); });
    // A frame belongs to the base picture beside it, so the sprite keeps referring to the base.
    if (!frame) e.set_picture(job->layer, job->id, name);
    // The canvas keeps its own copy apart from the disc's, so that one has to be dropped as well.
    if (e.canvas_textures) forget_picture(*e.canvas_textures, fe::image_key(images, name));
    e.status = frame ? fmt::format("{}: a frame beside its base picture", name) : fmt::format("{}: the sprite's picture", name);
}

// Opens the file and leaves the checks to the overload below, which a caller can use with a file
// it already holds open.
std::optional<std::string> dropped_png_problem(const fs::path& path) {
    auto fd = kro_os::open_regular(path);
    if (!fd) return fd.error();
    return dropped_png_problem(*fd, path);
}

// Gives the reason to refuse the picture, or nothing when it may be used. The size, the header and
// the dimensions are checked from the first 24 bytes, without decoding the picture.
std::optional<std::string> dropped_png_problem(const kro_os::Fd& fd, const fs::path& path) {
    struct stat st{};
    if (::fstat(fd.get(), &st) != 0) return kro_os::failure(path, errno);
    const auto size = static_cast<std::uint64_t>(st.st_size);
    // Checked before anything is read; a file of exactly the limit is accepted.
    if (size > fe::MAX_PICTURE_FILE)
        return fmt::format("{}: {} bytes, larger than a picture may be ({} bytes)", path.string(), size,
                           fe::MAX_PICTURE_FILE);
    std::uint8_t head[24] = {};
    std::size_t got = 0;
    // A read may return less than asked, so it goes on until the header is full. An interrupted
    // read is tried again, and the end of the file leaves `got` short, which the test below
    // refuses.
    while (got < sizeof head) {
        // Reads by position and leaves the file's own offset alone, so the copy made from the same
        // open file still starts at its beginning.
        const ssize_t n = ::pread(fd.get(), head + got, sizeof head - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return kro_os::failure(path, errno);
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    static constexpr std::uint8_t SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // After the 8 signature bytes and a 4-byte length comes the chunk name at 12, then width at 16
    // and height at 20. That is why 24 bytes are enough, and fewer are refused.
    if (got < sizeof head || !std::equal(std::begin(SIGNATURE), std::end(SIGNATURE), head) || head[12] != 'I' ||
        head[13] != 'H' || head[14] != 'D' || head[15] != 'R')
        return fmt::format("{}: not a PNG file", path.string());
    // PNG stores numbers with the high byte first: 00 00 01 00 is 256. Widening each byte before
    // the shift keeps the top one out of the sign bit.
    const auto be32 = [&](std::size_t at) {
        return std::uint32_t{head[at]} << 24 | std::uint32_t{head[at + 1]} << 16 | std::uint32_t{head[at + 2]} << 8 |
               std::uint32_t{head[at + 3]};
    };
    const std::uint32_t w = be32(16), h = be32(20);
    // The product is taken in 64 bits, because in 32 bits 65536 x 65536 would wrap to 0 and pass.
    // A side of zero is refused with the same message.
    if (w == 0 || h == 0 || w > fe::MAX_PICTURE_SIDE || h > fe::MAX_PICTURE_SIDE ||
        std::uint64_t{w} * h > fe::MAX_PICTURE_PIXELS)
        return fmt::format("{}: {}x{} is larger than a picture may be (at most {} a side, {} pixels)", path.string(),
                           w, h, fe::MAX_PICTURE_SIDE, fe::MAX_PICTURE_PIXELS);
    return std::nullopt;
}

// ---- the mode ----

void screens_mode(ScreensEditor& e, kro_style::Context& look, Panels& panels) {
    // Runs before the panels, so they all draw the same state of the screen; a finished copy is
    // taken in next, for the same reason.
    e.frame_update(std::chrono::steady_clock::now());
    poll_dropped_picture(e);
    panels.panel({"screens transport", Edge::Top, false, 0, 20, false}, [&] { transport_row(e, look); });
    panels.panel({"screens tree", Edge::Left, true, 320, 96, false}, [&] { tree_panel(e, look); });
    panels.panel({"screens details", Edge::Right, true, 340, 96, false}, [&] {
        ImGui::BeginChild("details scroll");
        details_panel(e, look);
        ImGui::EndChild();
    });
    // Comes after the panels at the edges, as the canvas takes the space they leave.
    panels.central("screens canvas", [&] { screens_canvas(e, look, panels.remaining()); }, true);
    show_crop_window(e, look);
    // Last, when the frame's edits are all made. It is told whether a button is held or text is
    // being typed, so it can tell a change still going on from a finished one.
    e.record_undo_step(ImGui::IsAnyMouseDown(), ImGui::GetIO().WantTextInput);
}

namespace {

bool menu_entry(kro_style::Context& look, const char* text, bool enabled) {
    // Returns true in the frame the entry is chosen; a disabled entry is drawn but cannot be.
    const bool clicked = ImGui::MenuItem(text, nullptr, false, enabled);
    look.record({"entry", text, text, std::nullopt, enabled, {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()},
                 clicked});
    return clicked;
}

}  // namespace

void ScreensMode::menus(kro_style::Context& look) {
    // The panel is no window with a menu bar: the bar lives in a child.
    ImGui::BeginChild("menu strip", {0, ImGui::GetFrameHeight()}, false,
                      ImGuiWindowFlags_MenuBar | ImGuiWindowFlags_NoScrollbar);
    if (ImGui::BeginMenuBar()) {
        const bool open = ImGui::BeginMenu("Screens");
        look.record({"menu", "Screens", "Screens", std::nullopt, true,
                     {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()}, open});
        if (open) {
            // The key names are part of the label and bind nothing here. Saving is offered while
            // there are unsaved changes and also needs a running screen.
            if (menu_entry(look, "Save    Ctrl+S", editor_.has_unsaved_changes()) && editor_.runner)
                editor_.status = editor_.save();
            if (menu_entry(look, "Undo    Ctrl+Z", true)) editor_.undo();
            if (menu_entry(look, "Redo    Ctrl+Y", true)) editor_.redo();
            ImGui::EndMenu();
        }
        ImGui::EndMenuBar();
    }
    ImGui::EndChild();
}

void ScreensMode::dialogs(kro_style::Context& look) {
    // Once the prompt is accepted the save is run again, and its result becomes the status.
    if (editor_.unreadable.prompt(look) && editor_.runner) editor_.status = editor_.save();
    if (editor_.export_replace) {
        // The answer is unset until a button is chosen, so the question is put again each frame
        // until then. File names go in with control characters escaped.
        const auto answer = replace_question(
            look, "replace exported", "Replace the files?",
            kro_formats::text::escape_controls(
                fmt::format("{} in the pack's images folder already: the export puts the shown pictures in their "
                            "places.",
                            fmt::join(editor_.export_replace->taken, ", "))));
        if (answer) {
            // Takes the index out and clears the request in one step, so the question closes
            // whichever answer was given.
            const std::size_t object = std::exchange(editor_.export_replace, std::nullopt)->object;
            editor_.status = *answer ? export_picture(editor_, object, true) : "Not written: the files are kept.";
        }
    }
    if (!editor_.drop_replace || !editor_.pack_folder) return;
    // The target is built from the pack that is on now. With no pack, the question waits unasked.
    const fs::path target = *editor_.pack_folder / "images" / editor_.drop_replace->filename();
    const auto answer = replace_question(
        look, "replace picture", "Replace the file?",
        fmt::format("{} is there already: the dropped picture goes in its place.",
                    kro_formats::text::escape_controls(target.string())));
    if (!answer) return;
    // Has to be cleared here: drop_picture leaves the pending question alone when told it may
    // replace, and it would be asked again.
    const fs::path dropped = *std::exchange(editor_.drop_replace, std::nullopt);
    if (*answer)
        drop_picture(editor_, dropped, true);
    else
        editor_.status = fmt::format("Not copied: {} is kept.", target.string());
}

}  // namespace kro_studio
