/*
 * Checks how the HUD editor's canvas maps between screen pixels and its own points, finds the
 * element under the pointer, and turns drags and nudges into edited elements. Most tests fill a
 * Fixture's scene, call layout() for the frame that pick, grab_at and begin_drag read, and place a
 * view over it. begin_drag captures where an element and the pointer start; drag_element then
 * works out a changed copy from the pointer's new position, so the scene keeps its starting values
 * and several drags can begin from it. nudge_element is different: it changes the element it is
 * given.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string_view>

#include "kro_studio/hud_canvas.hpp"

namespace kro_studio {
namespace {

using kro_hud::Element;
using kro_hud::Scene;

// Anchors and alignment stay at their defaults, a point at the parent's top-left corner, so the
// position and size given here are directly the rectangle in the parent's units.
Element at(std::string name, Pair pos, Pair size) {
    Element e;
    e.name = std::move(name);
    e.position = pos;
    e.size = size;
    return e;
}

// A 640 x 480 scene laid out on a 640 x 480 screen: screen pixels are design units.
struct Fixture {
    Scene scene;
    kro_hud::ParamValues values;
    kro_hud::SceneFrame frame;
    // Call this after the elements and values are set: pick, grab_at and begin_drag work from the
    // frame of the last call. Drawing on a screen of the design's own size keeps the scale at one.
    void layout() { frame = kro_hud::draw_scene(scene, scene.design, values, true); }
};

TEST(CanvasView, FitZoomAndPlacement) {
    // The width decides: (840 - 40) / 1280 = 0.625 is smaller than (520 - 40) / 720 = 0.667. The
    // next area is narrower than that margin and still gets a positive zoom.
    EXPECT_FLOAT_EQ(fit_zoom({840, 520}, {1280, 720}), 0.625f);
    EXPECT_FLOAT_EQ(fit_zoom({30, 520}, {1280, 720}), 0.01f);
    const auto v = CanvasView::place({0, 0, 840, 520}, {1280, 720}, 0.625f, {5, -5});
    // The screen is centred in the area and then shifted by the pan. Half of 1280 at zoom 0.625 is
    // 400 and half of 720 is 225, which gives an origin of (25, 30).
    EXPECT_FLOAT_EQ(v.origin[0], 420 - 400 + 5);
    EXPECT_FLOAT_EQ(v.origin[1], 260 - 225 - 5);
    const Pair p = v.to_screen(v.to_canvas({100, 200}));
    EXPECT_NEAR(p[0], 100, 1e-3);
    EXPECT_NEAR(p[1], 200, 1e-3);
}

TEST(CanvasView, WheelZoomClampsAndKeepsThePixelUnderThePointer) {
    const Rect area{0, 0, 800, 600};
    const Pair screen{1280, 720}, pointer{610, 140};
    // to_screen takes a canvas point to a screen pixel and to_canvas goes the other way, so this
    // is the pixel under the pointer before the wheel turns.
    const auto before = CanvasView::place(area, screen, 0.5f, {3, 4}).to_screen(pointer);
    const auto in = wheel_zoom(area, screen, 0.5f, {3, 4}, pointer, 300);
    // The wheel acts as an exponent, 300 * 0.002 = 0.6, so equal turns multiply the zoom by equal
    // factors: 0.5 becomes about 0.911.
    EXPECT_NEAR(in.zoom, 0.5f * std::exp(0.6f), 1e-4);
    // The returned pan has to be used together with the returned zoom. place() centres the screen,
    // so the new zoom with the old pan would slide another pixel under the pointer.
    const auto after = CanvasView::place(area, screen, in.zoom, in.pan).to_screen(pointer);
    EXPECT_NEAR(after[0], before[0], 1e-2);
    EXPECT_NEAR(after[1], before[1], 1e-2);
    // A factor of e to the power 10 overshoots either limit by far, so these two lines reach the
    // clamps and not the exponent.
    EXPECT_FLOAT_EQ(wheel_zoom(area, screen, 15.0f, {}, pointer, 5000).zoom, MAX_ZOOM);
    EXPECT_FLOAT_EQ(wheel_zoom(area, screen, 0.03f, {}, pointer, -5000).zoom, MIN_ZOOM);
}

TEST(CanvasPick, TopmostFirstAndLockedPassedOver) {
    Fixture f;
    Element group = at("G", {100, 100}, {200, 200});
    group.children.push_back(at("C", {10, 10}, {50, 50}));
    // On the canvas the child covers 110 to 160 on both axes, inside the group's 100 to 300. Top
    // lies wholly within Over, so only the order of the list decides between them.
    f.scene.elements = {group, at("Over", {400, 100}, {100, 100}), at("Top", {420, 120}, {20, 20})};
    f.layout();
    EXPECT_EQ(pick(f.scene, f.frame, {120, 120}), (ElementPath{0, 0}));  // the child over its group
    EXPECT_EQ(pick(f.scene, f.frame, {250, 250}), (ElementPath{0}));
    EXPECT_EQ(pick(f.scene, f.frame, {430, 130}), (ElementPath{2}));  // the later element
    EXPECT_EQ(pick(f.scene, f.frame, {500, 200}), (ElementPath{1}));  // edge included
    EXPECT_EQ(pick(f.scene, f.frame, {5, 5}), std::nullopt);
    // The lock is set after layout() and still counts, so it is read from the scene and not from
    // the frame. It covers the child as well, and the pick does not fall back to the locked group.
    f.scene.elements[0].locked = true;
    EXPECT_EQ(pick(f.scene, f.frame, {120, 120}), std::nullopt);
    EXPECT_FALSE(pickable(f.scene, {0, 0}));
    // A path that leads to no element is answered with false, so a stale path may be asked about.
    EXPECT_FALSE(pickable(f.scene, {7}));
}

TEST(CanvasGrab, HandlesThenBoxThenPick) {
    Fixture f;
    Element group = at("G", {100, 100}, {200, 200});
    group.children.push_back(at("C", {10, 10}, {50, 50}));
    f.scene.elements = {group, at("B", {400, 100}, {100, 100})};
    f.layout();
    const auto view = CanvasView::place({0, 0, 640, 480}, {640, 480}, 1.0f, {});
    const std::optional<ElementPath> sel = ElementPath{1};
    // Each point is a few pixels off its handle, inside or outside the box of 400 to 500 by 100 to
    // 200. In the expected direction -1 is the start edge, 1 the end edge and 0 an axis the handle
    // leaves alone.
    const std::array<std::pair<Pair, std::array<int, 2>>, 4> cases{
        {{{400, 100}, {-1, -1}}, {{450, 103}, {0, -1}}, {{505, 150}, {1, 0}}, {{398, 202}, {-1, 1}}}};
    for (const auto& [p, dir] : cases) {
        const auto g = grab_at(f.scene, f.frame, sel, view, p, true);
        ASSERT_TRUE(g);
        EXPECT_EQ(g->mode, DragMode::Resize);
        EXPECT_EQ(g->handle, dir);
    }
    // The middle of the selected box is out of reach of the handles, so the grab is a move.
    auto g = grab_at(f.scene, f.frame, sel, view, {450, 150}, true);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->mode, DragMode::Move);
    // The point anchor sits at the parent's top-left corner, far from the handles.
    g = grab_at(f.scene, f.frame, sel, view, {2, 3}, true);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->mode, DragMode::Anchor);
    // With the last argument false the anchor cannot be grabbed, and no element lies at this point
    // either.
    EXPECT_EQ(grab_at(f.scene, f.frame, sel, view, {2, 3}, false), std::nullopt);
    // Away from the selection's handles, box and anchor, the grab falls through to pick, which
    // finds the child over its group.
    g = grab_at(f.scene, f.frame, sel, view, {120, 120}, true);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->path, (ElementPath{0, 0}));
    // A selected child of a locked group offers no handles and is not grabbed.
    f.scene.elements[0].locked = true;
    // This is the child's top-left corner, where a resize handle would answer if the group were
    // not locked.
    EXPECT_EQ(grab_at(f.scene, f.frame, ElementPath{0, 0}, view, {110, 110}, true), std::nullopt);
}

// One drag and its expected result. The delta is in design pixels, and position and size are the
// whole element afterwards, so a case also shows what must stay unchanged.
struct DragCase {
    const char* what;
    DragMode mode;
    std::array<int, 2> handle;
    Pair delta;
    DragInput in;
    Pair position;
    Pair size;
};

TEST(CanvasDrag, MovesAndResizes) {
    Fixture f;
    // Neither 101 nor 203 is a multiple of 8, so a snap on an axis that did not move would show.
    // In the first snap case x goes 101 + 10 = 111 to 112 while y stays 203.
    f.scene.elements = {at("E", {101, 203}, {50, 40})};
    f.layout();
    const auto view = CanvasView::place({0, 0, 1280, 960}, {640, 480}, 2.0f, {});  // 2 points per pixel; deltas below in pixels
    // Snapping acts on the moved edge and not on the size: the right edge at 151 + 2 = 153 goes to
    // 150, leaving a width of 49. A left edge dragged 400 stops at the right edge, 151, with width
    // zero.
    const DragCase cases[] = {
        {"free move", DragMode::Move, {0, 0}, {20, -10}, {}, {121, 193}, {50, 40}},
        {"shift keeps the larger", DragMode::Move, {0, 0}, {20, 30}, {.shift = true}, {101, 233}, {50, 40}},
        {"shift tie is vertical", DragMode::Move, {0, 0}, {20, 20}, {.shift = true}, {101, 223}, {50, 40}},
        {"snap lands the start edge", DragMode::Move, {0, 0}, {10, 0}, {.snap = 8}, {112, 203}, {50, 40}},
        {"alt frees the snap", DragMode::Move, {0, 0}, {10, 0}, {.snap = 8, .alt = true}, {111, 203}, {50, 40}},
        {"right handle", DragMode::Resize, {1, 0}, {20, 0}, {}, {101, 203}, {70, 40}},
        {"top-left handle", DragMode::Resize, {-1, -1}, {20, 20}, {}, {121, 223}, {30, 20}},
        {"past the far edge", DragMode::Resize, {-1, 0}, {400, 0}, {}, {151, 203}, {0, 40}},
        {"snapped edge", DragMode::Resize, {1, 0}, {2, 0}, {.snap = 10}, {101, 203}, {49, 40}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Pair start = view.to_canvas({120, 220});
        // Every case begins its own drag from the unchanged scene, so no case depends on the one
        // before.
        auto drag = begin_drag(f.scene, f.frame, {0}, c.mode, c.handle, start, {});
        DragInput in = c.in;
        // The pointer is in canvas points, two for each design pixel at this zoom, hence the
        // doubling.
        in.pointer = {start[0] + c.delta[0] * 2, start[1] + c.delta[1] * 2};
        Pair pan{};
        const Element e = drag_element(drag, view, in, f.values, pan);
        EXPECT_NEAR(e.position[0], c.position[0], 1e-3);
        EXPECT_NEAR(e.position[1], c.position[1], 1e-3);
        EXPECT_NEAR(e.size[0], c.size[0], 1e-3);
        EXPECT_NEAR(e.size[1], c.size[1], 1e-3);
    }
}

TEST(CanvasDrag, MirroredParentResizesTheOtherEdgeAndMeasuresAnchorsFromTheEnd) {
    Fixture f;
    Element group = at("G", {0, 0}, {640, 480});
    group.scale = {-1.0f, 1.0f};
    group.children.push_back(at("C", {100, 100}, {50, 50}));
    f.scene.elements = {group};
    f.layout();
    const auto view = CanvasView::place({0, 0, 640, 480}, {640, 480}, 1.0f, {});
    auto drag = begin_drag(f.scene, f.frame, {0, 0}, DragMode::Resize, {1, 0}, {0, 0}, {});
    // The sign of the parent's scale is kept in the drag; it tells which of the child's edges a
    // canvas handle stands for and which way it moves.
    EXPECT_FLOAT_EQ(drag.parent_scale[0], -1.0f);
    Pair pan{};
    // The right handle on the canvas is the child's start edge; dragging it right shrinks from the start.
    Element e = drag_element(drag, view, {.pointer = {10, 0}}, f.values, pan);
    // Ten pixels right on the canvas are ten units back in the mirrored parent. The start edge
    // goes from 100 to 90 while the end stays at 150, so the size becomes 60.
    EXPECT_FLOAT_EQ(e.position[0], 90);
    EXPECT_FLOAT_EQ(e.size[0], 60);
    drag = begin_drag(f.scene, f.frame, {0, 0}, DragMode::Anchor, {}, {0, 0}, {});
    e = drag_element(drag, view, {.pointer = {160, 0}}, f.values, pan);
    // The parent's start is now at the right of the canvas, so the anchor is (640 - 160) / 640 =
    // 0.75 and not 0.25.
    EXPECT_FLOAT_EQ(e.anchors.min[0], 0.75f);
}

TEST(CanvasDrag, AnchorSnapsToTheMiddleAndKeepsTheRect) {
    Fixture f;
    f.scene.elements = {at("E", {100, 100}, {50, 50})};
    f.layout();
    const auto view = CanvasView::place({0, 0, 640, 480}, {640, 480}, 1.0f, {});
    auto drag = begin_drag(f.scene, f.frame, {0}, DragMode::Anchor, {}, {0, 0}, {});
    Pair pan{};
    // The pointer is at 330 / 640 = 0.516 and 232 / 480 = 0.483, near enough to the middle to be
    // drawn to 0.5 on both axes with snapping off.
    const Element e = drag_element(drag, view, {.pointer = {330, 232}}, f.values, pan);
    EXPECT_EQ(e.anchors.min, (Pair{0.5f, 0.5f}));
    EXPECT_EQ(e.anchors.max, (Pair{0.5f, 0.5f}));
    // Position is measured from the anchor, so it must be rewritten as the anchor moves or the
    // element would jump.
    EXPECT_EQ(e.rect(f.scene.design), f.scene.elements[0].rect(f.scene.design));
    // Snapping on: the nearest 0.05.
    const Element s = drag_element(drag, view, {.pointer = {100, 100}, .snap = 1}, f.values, pan);
    // 100 / 640 = 0.156 goes to 0.15 and 100 / 480 = 0.208 to 0.2. The step is 0.05 although snap
    // is 1.
    EXPECT_FLOAT_EQ(s.anchors.min[0], 0.15f);
    EXPECT_FLOAT_EQ(s.anchors.min[1], 0.2f);
}

TEST(CanvasDrag, RecordKeysTakesTheMoveOnTheDrivenAxisOnly) {
    Fixture f;
    Element e = at("E", {100, 100}, {50, 50});
    kro_hud::Driver d;
    d.value = "p";
    d.property = kro_hud::Property::X;
    d.keys = {{0.0f, 0.0f}, {1.0f, 10.0f}};
    e.drivers = {d};
    f.scene.elements = {e};
    f.scene.params = {kro_hud::Param{.name = "p", .value = kro_hud::Value::scalar(0.5f)}};
    // The fixture's values were made before the scene had p, so they are built again from it, and
    // before layout() draws with them.
    f.values = kro_hud::ParamValues(f.scene);
    f.layout();
    const auto view = CanvasView::place({0, 0, 640, 480}, {640, 480}, 1.0f, {});
    auto drag = begin_drag(f.scene, f.frame, {0}, DragMode::Move, {}, {0, 0}, {});
    Pair pan{};
    const Element out = drag_element(drag, view, {.pointer = {20, 30}, .record_keys = true}, f.values, pan);
    // X has a driver, so its move goes into a key and the position keeps 100. Y has none and takes
    // the 30 directly.
    EXPECT_EQ(out.position, (Pair{100, 130}));
    ASSERT_EQ(out.drivers[0].keys.size(), 3u);
    EXPECT_EQ(out.drivers[0].keys[1], (Pair{0.5f, 25.0f}));  // sampled 5, plus 20
    // A second recording at the same value adds to that key.
    drag.element = out;
    const Element again = drag_element(drag, view, {.pointer = {-5, 0}, .record_keys = true}, f.values, pan);
    // The driver now gives 25 at 0.5, and 5 to the left makes it 20 in the same key.
    EXPECT_EQ(again.drivers[0].keys[1], (Pair{0.5f, 20.0f}));
}

TEST(CanvasDrag, PanMovesOnlyTheView) {
    Fixture f;
    f.scene.elements = {at("E", {100, 100}, {50, 50})};
    f.layout();
    const auto view = CanvasView::place({0, 0, 640, 480}, {640, 480}, 1.0f, {});
    // A pan has no element, so the path is empty. The last argument is the pan at the start, to
    // which the pointer's travel is added: 3 + 20 = 23 and 4 - 10 = -6.
    const auto drag = begin_drag(f.scene, f.frame, {}, DragMode::Pan, {}, {10, 10}, {3, 4});
    Pair pan{};
    drag_element(drag, view, {.pointer = {30, 0}}, f.values, pan);
    EXPECT_EQ(pan, (Pair{23, -6}));
}

TEST(Nudge, PointAndStretchedAnchors) {
    Element point = at("P", {100, 100}, {50, 50});
    point.alignment = {0.5f, 0.5f};
    nudge_element(point, {640, 480}, {10, -1});
    EXPECT_EQ(point.position, (Pair{110, 99}));
    EXPECT_EQ(point.size, (Pair{50, 50}));

    Element wide = at("W", {20, 5}, {30, 7});
    // Across the stretched axis, position and size hold the left and right insets. A move right by
    // 10 must add to one and take from the other, 20 to 30 and 30 to 20, or the width would
    // change.
    wide.anchors = {{0.0f, 0.0f}, {1.0f, 0.0f}};
    const auto before = wide.rect({640, 480});
    nudge_element(wide, {640, 480}, {10, 0});
    EXPECT_EQ(wide.position, (Pair{30, 5}));
    EXPECT_EQ(wide.size, (Pair{20, 7}));
    const auto after = wide.rect({640, 480});
    EXPECT_FLOAT_EQ(after[0], before[0] + 10);
    EXPECT_FLOAT_EQ(after[2], before[2] + 10);
}

// A change of one axis leaves every value it does not move as read, bit for
// bit (a round trip through the rectangle used to round them: 38.9 came back
// as 38.900005).
TEST(Nudge, ValuesNotMovedStayAsRead) {
    Fixture f;
    // These decimals have no exact float form, so a value worked out again instead of left alone
    // is likely to differ in its last bits.
    Element e = at("E", {12.3f, 7.7f}, {38.9f, 21.7f});
    e.alignment = {0.5f, 0.3f};
    e.anchors = {{0.1f, 0.2f}, {0.1f, 0.9f}};  // a point across, stretched down
    f.scene.elements = {e};
    f.layout();
    const auto view = CanvasView::place({0, 0, 640, 480}, {640, 480}, 1.0f, {});
    struct Case {
        const char* what;
        std::function<Element()> change;
    };
    const Case cases[] = {
        {"nudge right", [&] {
             Element n = e;
             nudge_element(n, {640, 480}, {1, 0});
             return n;
         }},
        {"move drag across", [&] {
             // The pointer ends at the height it started from, so the vertical values have no
             // reason to change.
             auto drag = begin_drag(f.scene, f.frame, {0}, DragMode::Move, {}, {100, 100}, {});
             Pair pan{};
             return drag_element(drag, view, {.pointer = {103, 100}}, f.values, pan);
         }},
        {"right handle", [&] {
             auto drag = begin_drag(f.scene, f.frame, {0}, DragMode::Resize, {1, 0}, {100, 100}, {});
             Pair pan{};
             return drag_element(drag, view, {.pointer = {103, 100}}, f.values, pan);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Element n = c.change();
        // Without this, a change that did nothing would pass the checks below.
        EXPECT_NE(n, e);
        // Compared exactly and not with a tolerance, since a rounding error is just what the test
        // looks for.
        EXPECT_EQ(n.position[1], e.position[1]);
        EXPECT_EQ(n.size[1], e.size[1]);
        EXPECT_EQ(n.anchors, e.anchors);
        EXPECT_EQ(n.alignment, e.alignment);
        if (std::string_view(c.what) != "right handle") {
            EXPECT_EQ(n.size[0], e.size[0]);  // a move keeps the size
        }
    }
}

}  // namespace
}  // namespace kro_studio
