/*
 * Turns pointer input on the HUD canvas into edited elements. CanvasView maps between screen
 * units, in which the HUD is laid out, and canvas units, in which the pointer moves. A press goes
 * through grab_at, which chooses the element and the kind of drag, and begin_drag, which keeps a
 * copy of the element and its parent's geometry. While the pointer moves, drag_element works out
 * the result afresh from that copy and the whole distance travelled, so rounding and snapping do
 * not build up from frame to frame.
 */
#include "kro_studio/hud_canvas.hpp"

#include "kro_studio/helpers.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kro_studio {

namespace {

bool contains(const Rect& r, Pair p) { return p[0] >= r[0] && p[0] <= r[2] && p[1] >= r[1] && p[1] <= r[3]; }

float distance(Pair a, Pair b) { return std::hypot(a[0] - b[0], a[1] - b[1]); }

// Rounds to the nearest multiple of t; callers make sure t is above zero.
float snap_to(float x, float t) { return std::round(x / t) * t; }

bool stretches(const kro_hud::Element& e) {
    return e.anchors.min[0] != e.anchors.max[0] || e.anchors.min[1] != e.anchors.max[1];
}

}  // namespace

// Takes the tighter axis after leaving 40 units in all per axis: an area of 1040 by 640 and a
// screen of 1920 by 1080 give min(0.521, 0.556) = 0.521. NaN is tested apart because std::max
// would pass it through, and the floor keeps a tiny area from giving a zero or negative zoom.
float fit_zoom(Pair area, Pair screen) {
    const float z = std::min((area[0] - 40.0f) / screen[0], (area[1] - 40.0f) / screen[1]);
    return std::isnan(z) ? 0.01f : std::max(z, 0.01f);
}

CanvasView CanvasView::place(const Rect& area, Pair screen, float zoom, Pair pan) {
    const Pair c{(area[0] + area[2]) * 0.5f, (area[1] + area[3]) * 0.5f};
    CanvasView v;
    v.zoom = zoom;
    // The origin is where screen point (0, 0) lands when the screen is centred and then panned.
    // With centre (500, 300), an 800 by 400 screen, zoom 0.5 and no pan it is (300, 200).
    v.origin = {c[0] - screen[0] * zoom * 0.5f + pan[0], c[1] - screen[1] * zoom * 0.5f + pan[1]};
    return v;
}

Pair CanvasView::to_canvas(Pair q) const { return {origin[0] + q[0] * zoom, origin[1] + q[1] * zoom}; }

// The inverse of to_canvas; it divides by zoom, so zoom must not be zero.
Pair CanvasView::to_screen(Pair p) const { return {(p[0] - origin[0]) / zoom, (p[1] - origin[1]) / zoom}; }

Rect CanvasView::rect_to_canvas(const Rect& r) const {
    const Pair a = to_canvas({r[0], r[1]});
    const Pair b = to_canvas({r[2], r[3]});
    return {a[0], a[1], b[0], b[1]};
}

ZoomPan wheel_zoom(const Rect& area, Pair screen, float zoom, Pair pan, Pair pointer, float scroll) {
    const CanvasView before = CanvasView::place(area, screen, zoom, pan);
    const Pair under = before.to_screen(pointer);
    // The exponential makes equal scrolls up and down cancel out as long as the clamp is not
    // reached; a scroll of 100 multiplies the zoom by about 1.22.
    const float z = std::clamp(zoom * std::exp(0.002f * scroll), MIN_ZOOM, MAX_ZOOM);
    // Keep `under` at the pointer: pointer = c - S z / 2 + pan' + under z.
    const CanvasView centred = CanvasView::place(area, screen, z, {0.0f, 0.0f});
    const Pair at = centred.to_canvas(under);
    return {z, {pointer[0] - at[0], pointer[1] - at[1]}};
}

// Stricter than its namesake for PickBox: an empty path, or a level the scene does not have, makes
// the element unpickable, as does a lock on it or on an ancestor.
bool pickable(const kro_hud::Scene& scene, const ElementPath& path) {
    if (path.empty()) return false;
    for (std::size_t n = 1; n <= path.size(); ++n) {
        const kro_hud::Element* e = scene.element(std::span(path.data(), n));
        if (e == nullptr || e->locked) return false;
    }
    return true;
}

std::optional<ElementPath> pick(const kro_hud::Scene& scene, const kro_hud::SceneFrame& frame, Pair point) {
    std::vector<PickBox> boxes;
    boxes.reserve(frame.boxes.size());
    // Copied one for one and in order, because the hit index found below is used on frame.boxes
    // again, and the drawn items refer to boxes by the same index.
    for (const auto& b : frame.boxes)
        boxes.push_back({{b.path.begin(), b.path.end()}, b.rect[0], b.rect[1], b.rect[2], b.rect[3], b.visible});
    std::vector<DrawnRect> drawn;
    drawn.reserve(frame.items.size());
    for (const auto& i : frame.items) drawn.push_back({i.rect[0], i.rect[1], i.rect[2], i.rect[3], i.element});
    const LockedAt locked = [&](std::span<const std::size_t> prefix) -> std::optional<bool> {
        const ElementPath path(prefix.begin(), prefix.end());
        const kro_hud::Element* e = scene.element(path);
        return e ? std::optional<bool>(e->locked) : std::nullopt;
    };
    auto hit = pick_drawn(point[0], point[1], drawn, boxes, locked);
    // What is drawn has priority; the plain boxes are a fallback that reaches visible elements
    // with nothing drawn at the point.
    if (!hit) hit = pick_box(point[0], point[1], boxes, locked);
    if (!hit) return std::nullopt;
    return frame.boxes[*hit].path;
}

// The pointer leads into frame and is good only while that frame's boxes stay in place.
const kro_hud::ElementBox* find_box(const kro_hud::SceneFrame& frame, const ElementPath& path) {
    for (const auto& b : frame.boxes)
        if (b.path == path) return &b;
    return nullptr;
}

// Clockwise from the top left. In dir, -1 means the left or top edge, 1 the right or bottom edge,
// and 0 an axis that handle leaves alone.
std::array<Handle, 8> resize_handles(const Rect& b) {
    const float mx = (b[0] + b[2]) * 0.5f, my = (b[1] + b[3]) * 0.5f;
    return {{{{b[0], b[1]}, {-1, -1}},
             {{mx, b[1]}, {0, -1}},
             {{b[2], b[1]}, {1, -1}},
             {{b[2], my}, {1, 0}},
             {{b[2], b[3]}, {1, 1}},
             {{mx, b[3]}, {0, 1}},
             {{b[0], b[3]}, {-1, 1}},
             {{b[0], my}, {-1, 0}}}};
}

std::optional<Pair> anchor_marker(const kro_hud::Element& element, const kro_hud::ElementBox& box,
                                  const CanvasView& view) {
    // A stretched element has two different anchors on some axis, so there is no single point to
    // mark.
    if (stretches(element)) return std::nullopt;
    return view.to_canvas({box.anchors[0], box.anchors[1]});
}

CanvasDrag begin_drag(const kro_hud::Scene& scene, const kro_hud::SceneFrame& frame, ElementPath path,
                      DragMode mode, std::array<int, 2> handle, Pair start, Pair pan) {
    CanvasDrag d;
    d.mode = mode;
    d.handle = handle;
    d.start = start;
    d.start_pan = pan;
    // Stands in when the path is empty or has no box in the frame; otherwise the box's own parent
    // size replaces it.
    d.parent_size = scene.design;
    if (!path.empty()) {
        if (const auto* e = scene.element(path)) {
            d.element = *e;
            // The copy goes without its children, and so does what drag_element returns, so the
            // caller must not let it replace the children in the scene.
            d.element.children.clear();
        }
        if (const auto* box = find_box(frame, path)) {
            d.parent_scale = box->scale;
            d.parent_size = box->parent_size;
            d.parent_rect = box->parent;
        }
    }
    // Moved last, since the lookups above still need the path.
    d.path = std::move(path);
    return d;
}

// Tries the selection first, with its resize handles, then its anchor marker, then its body, and
// only then looks for another element. The selection can thus be dragged even where something else
// lies over it. Distances are measured on the canvas, so GRAB_RADIUS feels the same at every zoom.
std::optional<Grab> grab_at(const kro_hud::Scene& scene, const kro_hud::SceneFrame& frame,
                            const std::optional<ElementPath>& selection, const CanvasView& view, Pair p,
                            bool anchor_drawn) {
    const kro_hud::ElementBox* box = selection ? find_box(frame, *selection) : nullptr;
    if (box != nullptr && pickable(scene, *selection)) {
        const Rect r = view.rect_to_canvas(box->rect);
        for (const auto& h : resize_handles(r))
            if (distance(h.centre, p) <= GRAB_RADIUS) return Grab{*selection, DragMode::Resize, h.dir};
        if (anchor_drawn) {
            const auto* e = scene.element(*selection);
            const auto marker = e ? anchor_marker(*e, *box, view) : std::nullopt;
            if (marker && distance(*marker, p) <= GRAB_RADIUS) return Grab{*selection, DragMode::Anchor};
        }
        if (contains(r, p)) return Grab{*selection, DragMode::Move};
    }
    if (auto picked = pick(scene, frame, view.to_screen(p))) return Grab{std::move(*picked), DragMode::Move};
    return std::nullopt;
}

void place_rect(kro_hud::Element& e, Pair parent, const Rect& r) {
    const Rect was = e.rect(parent);
    for (int a = 0; a < 2; ++a) {
        // An axis the change leaves alone keeps its values as read.
        if (r[a] == was[a] && r[a + 2] == was[a + 2]) continue;
        e.place_span(a, parent[a], r[a], r[a + 2]);
    }
}

// On a stretched axis the size gives back what the position gains: position 10 and size -30 moved
// by 5 become 15 and -35.
void nudge_element(kro_hud::Element& e, Pair, Pair d) {
    // A move shifts the position alone (and the far margin of a stretched
    // axis), so nothing else takes the rounding of a round trip.
    for (int a = 0; a < 2; ++a) {
        if (d[a] == 0.0f) continue;
        e.position[a] += d[a];
        if (e.anchors.min[a] != e.anchors.max[a]) e.size[a] -= d[a];
    }
}

namespace {

void resize(kro_hud::Element& e, const CanvasDrag& drag, Pair delta, float t) {
    Rect r = e.rect(drag.parent_size);
    for (int a = 0; a < 2; ++a) {
        const int dir = drag.handle[a];
        if (dir == 0) continue;
        const float k = drag.parent_scale[a] * e.scale[a];
        if (k == 0.0f) continue;
        // With a negative scale the element is mirrored, so the handle on the right moves the
        // start edge of its rectangle. For k = -1 and dir = 1 a drag of 30 lowers the start edge
        // by 30, which widens the element on the right.
        const bool end_edge = (k > 0.0f) == (dir > 0);
        float& edge = end_edge ? r[a + 2] : r[a];
        edge += delta[a] / k;
        if (t > 0.0f) edge = snap_to(edge, t);
        // Checked after snapping, which can itself carry the edge past the other one; the dragged
        // edge stops there, at size zero, and does not turn the rectangle over.
        if (r[a] > r[a + 2]) edge = end_edge ? r[a] : r[a + 2];
    }
    place_rect(e, drag.parent_size, r);
}

// Gives the pointer's place along the parent as 0 to 1, counted from the far end when the scale is
// negative. Values within 0.03 of an end or the middle stick to it: start 100, width 200 and
// pointer 204 give 0.52, hence 0.5. A parent without width counts as 0 before the mirroring.
float anchor_fraction(float pointer, float start, float width, float scale, float t) {
    float u = width > 0.0f ? (pointer - start) / width : 0.0f;
    if (scale < 0.0f) u = 1.0f - u;
    u = std::clamp(u, 0.0f, 1.0f);
    for (float mark : {0.0f, 0.5f, 1.0f})
        if (std::abs(u - mark) <= 0.03f) u = mark;
    // Here t only says whether to snap; the step is fixed at 0.05, so 0.37 becomes 0.35.
    if (t > 0.0f) u = snap_to(u, 0.05f);
    return u;
}

// Puts the movement into the driver's key at the current parameter value, or adds a key there: a
// sampled 40 moved by 5 gives a new key of 45. Keys are sorted again by parameter value. The delta
// is zeroed so that move does not shift the position by it as well.
void record_key(kro_hud::Driver& driver, float& delta, const kro_hud::ParamValues& values) {
    const float v = values.number(driver.value);
    auto key = std::find_if(driver.keys.begin(), driver.keys.end(),
                            [&](const Pair& k) { return std::abs(k[0] - v) <= 0.001f; });
    if (key != driver.keys.end()) {
        (*key)[1] += delta;
    } else {
        driver.keys.push_back({v, driver.sample(v) + delta});
        std::stable_sort(driver.keys.begin(), driver.keys.end(),
                         [](const Pair& a, const Pair& b) { return a[0] < b[0]; });
    }
    delta = 0.0f;
}

void move(kro_hud::Element& e, const CanvasDrag& drag, Pair delta, const DragInput& in, float t,
          const kro_hud::ParamValues& values) {
    if (in.shift) {
        // Shift keeps the axis with the larger movement; on a tie the vertical one stays.
        if (std::abs(delta[0]) > std::abs(delta[1])) delta[1] = 0.0f;
        else delta[0] = 0.0f;
    }
    // A position is measured in the parent's units, so only the parent's scale is divided out, and
    // a parent scaled to zero allows no movement.
    for (int a = 0; a < 2; ++a) delta[a] = drag.parent_scale[a] != 0.0f ? delta[a] / drag.parent_scale[a] : 0.0f;
    if (in.record_keys) {
        const kro_hud::Property props[2] = {kro_hud::Property::X, kro_hud::Property::Y};
        for (int a = 0; a < 2; ++a) {
            auto it = std::find_if(e.drivers.begin(), e.drivers.end(),
                                   [&](const kro_hud::Driver& d) { return d.property == props[a]; });
            if (it != e.drivers.end()) record_key(*it, delta[a], values);
        }
    }
    const Rect r = e.rect(drag.parent_size);
    for (int a = 0; a < 2; ++a)
        if (t > 0.0f && delta[a] != 0.0f) delta[a] = snap_to(r[a] + delta[a], t) - r[a];
    nudge_element(e, drag.parent_size, delta);
}

}  // namespace

kro_hud::Element drag_element(const CanvasDrag& drag, const CanvasView& view, const DragInput& in,
                              const kro_hud::ParamValues& values, Pair& pan) {
    Pair delta{in.pointer[0] - drag.start[0], in.pointer[1] - drag.start[1]};
    if (drag.mode == DragMode::Pan) {
        // Panning stays in canvas units, so the delta is used before the division by zoom. This is
        // the only mode that writes pan.
        pan = {drag.start_pan[0] + delta[0], drag.start_pan[1] + delta[1]};
        return drag.element;
    }
    // Holding alt turns snapping off, as zero means no step to the functions below.
    const float t = in.alt ? 0.0f : in.snap;
    kro_hud::Element e = drag.element;
    delta = {delta[0] / view.zoom, delta[1] / view.zoom};
    switch (drag.mode) {
    case DragMode::Resize: resize(e, drag, delta, t); break;
    case DragMode::Anchor: {
        // The anchor follows the pointer's actual place within the parent, not the distance
        // dragged, and both anchors get the same point, so the element is not stretched
        // afterwards.
        const Pair q = view.to_screen(in.pointer);
        const Rect& pr = drag.parent_rect;
        const float u = anchor_fraction(q[0], pr[0], pr[2] - pr[0], drag.parent_scale[0], t);
        const float v = anchor_fraction(q[1], pr[1], pr[3] - pr[1], drag.parent_scale[1], t);
        e.set_anchors_keep_rect(kro_hud::Anchors{{u, v}, {u, v}}, drag.parent_size);
        break;
    }
    case DragMode::Move: move(e, drag, delta, in, t, values); break;
    case DragMode::Pan: break;
    }
    return e;
}

}  // namespace kro_studio
