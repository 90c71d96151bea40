#pragma once
// The layout of a scene for a viewport: one box per drawn element instance
// (for picking in the editor) and the textured rectangles, stably sorted by
// layer. A pure computation: nothing loaded, nothing kept between calls.

#include <cstdint>
#include <string>
#include <vector>

#include "kro_hud/params.hpp"
#include "kro_hud/scene.hpp"

namespace kro_hud {

// Left, top, right, bottom.
using Rect = std::array<float, 4>;
// Indexes into the scene's elements, then into each level's children.
using ElementPath = std::vector<std::uint32_t>;

// screen = p * scale + offset, per axis.
struct ScreenTransform {
    Pair scale{1.0f, 1.0f};
    Pair offset{0.0f, 0.0f};
};

struct ElementBox {
    ElementPath path;
    Rect rect{};
    Rect parent{};
    Rect anchors{};
    Pair scale{1.0f, 1.0f};
    Pair parent_size{0.0f, 0.0f};
    bool visible = true;
};

struct DrawItem {
    std::string texture;
    Rect rect{};
    Four uv{};
    Colour colour{};
    std::size_t element = 0;
    std::uint32_t layer = 0;
};

// Instances one repeat draws at most, whatever its count and max say.
inline constexpr std::uint32_t MAX_REPEAT = 1000;
// Once a frame holds this many element boxes or draw items, nothing more
// of the scene is drawn.
inline constexpr std::size_t MAX_FRAME_ITEMS = 10000;
// Bytes of text a frame handles (the texts of repeated copies and the
// items' texture names); once passed, nothing more of the scene is drawn.
inline constexpr std::size_t MAX_FRAME_TEXT_BYTES = 1u << 20;
// Driver samples a frame takes (each driver of each drawn instance, one);
// an element whose drivers would pass it, and the rest of the scene, is
// not drawn.
inline constexpr std::size_t MAX_FRAME_DRIVER_SAMPLES = 100000;

struct SceneFrame {
    std::vector<ElementBox> boxes;
    std::vector<DrawItem> items;
    Pair scale{1.0f, 1.0f};
    Pair view{0.0f, 0.0f};
    // Why part of the scene was cut (the first cap reached); empty when none was.
    std::string cut;
    // Bytes of text handled so far (MAX_FRAME_TEXT_BYTES).
    std::size_t text_bytes = 0;
    // Driver samples taken so far (MAX_FRAME_DRIVER_SAMPLES).
    std::size_t driver_samples = 0;
    // Set before drawing: an item for every picture shown, whatever its
    // rectangle and fill (the names a scene may draw as its drivers move).
    bool every_shown = false;
};

// hide_hidden: the editor hides elements marked hidden; the game does not.
SceneFrame draw_scene(const Scene& scene, Pair viewport, const ParamValues& params, bool hide_hidden);
// The scene drawn as the game draws it with an item for every picture it
// shows (SceneFrame::every_shown), at the design size.
SceneFrame draw_every_shown(const Scene& scene, const ParamValues& params);

// One entry of an element list, expanding its repeat; path holds the
// element's own index already.
void draw_repeated(const Element& element, const Rect& parent, const ScreenTransform& transform,
                   const ParamValues& params, bool hide_hidden, ElementPath& path, bool parent_visible,
                   float parent_opacity, SceneFrame& frame);
// One element instance: its box, its items and its children.
void draw_element(const Element& element, const Rect& parent, const ScreenTransform& transform,
                  const ParamValues& params, bool hide_hidden, ElementPath& path, bool parent_visible,
                  float parent_opacity, SceneFrame& frame);

// The digit items of a Number element with rectangle r (design units) under
// its own transform.
void number_items(const Number& number, const Rect& r, const ScreenTransform& transform, const Colour& colour,
                  std::size_t box, std::uint32_t layer, const ParamValues& params, SceneFrame& frame);

}  // namespace kro_hud
