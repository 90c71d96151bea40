#pragma once
// The HUD canvas's geometry, kept apart from drawing so it can be checked
// without a window: the view's zoom and origin, picking an element at a
// screen pixel, the selection's eight resize handles and anchor marker, and
// the edits of a drag (move, resize, point anchor, recorded driver keys)
// and of an arrow-key nudge.

#include <array>
#include <cstdint>
#include <optional>

#include "kro_hud/draw.hpp"
#include "kro_hud/params.hpp"
#include "kro_hud/scene.hpp"

namespace kro_studio {

using kro_hud::ElementPath;
using kro_hud::Pair;
using kro_hud::Rect;

inline constexpr float MIN_ZOOM = 0.02f;
inline constexpr float MAX_ZOOM = 16.0f;
// How near (canvas points) a handle or the anchor marker must be grabbed.
inline constexpr float GRAB_RADIUS = 7.0f;

// The zoom that fits a screen into an area with 20 points of margin each
// side; never below 0.01.
float fit_zoom(Pair area, Pair screen);

// The preview screen placed on the canvas.
struct CanvasView {
    Pair origin{0.0f, 0.0f};  // the screen's top-left corner, canvas points
    float zoom = 1.0f;        // canvas points per screen pixel

    // area: the canvas rectangle; pan: the screen centre's offset from its centre.
    static CanvasView place(const Rect& area, Pair screen, float zoom, Pair pan);
    Pair to_canvas(Pair screen_px) const;
    Pair to_screen(Pair canvas) const;
    Rect rect_to_canvas(const Rect& r) const;
};

struct ZoomPan {
    float zoom;
    Pair pan;
};
// The wheel's zoom step: zoom * e^(0.002 * scroll) within MIN_ZOOM..MAX_ZOOM,
// with the pan changed so that the screen pixel under the pointer stays put.
ZoomPan wheel_zoom(const Rect& area, Pair screen, float zoom, Pair pan, Pair pointer, float scroll);

// Neither the element nor any ancestor is locked (false for a path that
// finds no element).
bool pickable(const kro_hud::Scene& scene, const ElementPath& path);
// The element under a screen pixel: draw items from the top, then visible
// boxes from the deepest and latest; locked elements are passed over.
std::optional<ElementPath> pick(const kro_hud::Scene& scene, const kro_hud::SceneFrame& frame, Pair point);
// The first box of an element path in a frame.
const kro_hud::ElementBox* find_box(const kro_hud::SceneFrame& frame, const ElementPath& path);

struct Handle {
    Pair centre;
    std::array<int, 2> dir;
};
// The eight resize handles of a box in canvas points: corners and edge
// midpoints from the top-left clockwise.
std::array<Handle, 8> resize_handles(const Rect& box);

// The point anchor's marker: the anchor point on the canvas, when the
// element anchors to a point on both axes; none when it stretches.
std::optional<Pair> anchor_marker(const kro_hud::Element& element, const kro_hud::ElementBox& box,
                                  const CanvasView& view);

enum class DragMode : std::uint8_t { Move, Resize, Anchor, Pan };

struct CanvasDrag {
    ElementPath path;  // empty for a pan
    // The element's own fields at the start: its children stay in the scene
    // (a drag moves them with it), so a frame of the drag copies no subtree.
    kro_hud::Element element;
    Pair start{0.0f, 0.0f};  // canvas points
    Pair parent_scale{1.0f, 1.0f};
    Pair parent_size{0.0f, 0.0f};
    Rect parent_rect{};
    Pair start_pan{0.0f, 0.0f};
    DragMode mode = DragMode::Move;
    std::array<int, 2> handle{0, 0};
};

// A drag of the element at a path, filled from its box in the frame (the
// scene's design and unit scale when the box is missing).
CanvasDrag begin_drag(const kro_hud::Scene& scene, const kro_hud::SceneFrame& frame, ElementPath path,
                      DragMode mode, std::array<int, 2> handle, Pair start, Pair pan);

// What a drag grabs at canvas point p: a handle, the anchor marker, the
// selection's box or the element picked there; none starts no drag.
struct Grab {
    ElementPath path;
    DragMode mode;
    std::array<int, 2> handle{0, 0};
};
std::optional<Grab> grab_at(const kro_hud::Scene& scene, const kro_hud::SceneFrame& frame,
                            const std::optional<ElementPath>& selection, const CanvasView& view, Pair p,
                            bool anchor_drawn);

struct DragInput {
    Pair pointer{0.0f, 0.0f};  // canvas points
    float snap = 0.0f;         // the snap units; 0 for none
    bool alt = false;          // frees the move from the snap
    bool shift = false;        // keeps the larger component of a move
    bool record_keys = false;
};
// One frame of a drag: the element as the drag makes it from its start
// copy (the pan for a Pan drag, written into pan).
kro_hud::Element drag_element(const CanvasDrag& drag, const CanvasView& view, const DragInput& in,
                              const kro_hud::ParamValues& values, Pair& pan);

// Position and size for a rectangle (x0, y0, x1, y1) in a parent of a size,
// under the element's anchors and alignment.
void place_rect(kro_hud::Element& element, Pair parent, const Rect& r);

// The arrow-key nudge: the rectangle moved by d design units, anchors and
// alignment kept.
void nudge_element(kro_hud::Element& element, Pair parent, Pair d);

}  // namespace kro_studio
