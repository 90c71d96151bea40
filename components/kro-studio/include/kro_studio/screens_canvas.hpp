#pragma once
// The screens canvas: the running front end's frame drawn at the preview's
// resolution inside a panel that zooms and pans, its geometry, the quads it
// paints (with their hit rectangles), the colours of a frame item's blend
// class, and the pointer's selection, move and pin drags.
//
// Window thread only. The geometry and the drag arithmetic are free
// functions so that they can be checked without a window.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <imgui.h>

#include "kro_frontend/layout.hpp"
#include "kro_style/context.hpp"
#include "kro_style/texture.hpp"
#include "kro_text/text_layer.hpp"

#include "kro_plix/draw.hpp"

namespace kro_studio {

struct ScreensEditor;
struct PreviewRunner;

// Where the preview lies in the panel and how screen units map to it.
struct CanvasGeometry {
    kro_style::Rect panel;
    float zoom = 1.0f;                          // canvas points per preview pixel
    ImVec2 size{};                              // the preview, canvas points
    ImVec2 top_left{};                          // the preview's top-left P
    std::array<float, 4> view{0, 0, 512, 512};  // V: min x, min y, max x, max y (screen units)
    ImVec2 scale{};                             // k: canvas points per screen unit

    ImVec2 to_canvas(std::array<float, 2> u) const {
        return {(u[0] - view[0]) * scale.x + top_left.x, (u[1] - view[1]) * scale.y + top_left.y};
    }
    std::array<float, 2> to_screen(ImVec2 q) const {
        return {(q.x - top_left.x) / scale.x + view[0], (q.y - top_left.y) / scale.y + view[1]};
    }
    kro_style::Rect preview() const { return {top_left, {top_left.x + size.x, top_left.y + size.y}}; }
    // The canvas rectangle of the screen's 0..512 square.
    kro_style::Rect design_square() const;
};

// zoom: the wheel's, none to fit the panel with 20 points each side.
CanvasGeometry canvas_geometry(const kro_style::Rect& panel, std::pair<std::uint32_t, std::uint32_t> resolution,
                               bool stretched, std::optional<float> zoom, ImVec2 pan);

enum class BlendClass : std::uint8_t { Normal, Additive, Opaque, NotDrawn };
BlendClass blend_class(std::uint8_t blend);
// A frame colour 0xAARRGGBB (128 full strength) as premultiplied RGBA.
std::array<std::uint8_t, 4> canvas_colour(std::uint32_t colour, BlendClass cls);

// Half away from zero at that many decimals.
float round_to(float v, int decimals);
// The pin a pointer at fraction f of the preview gives: Start under 2 %,
// None within 2 % of the middle, End over 98 %, else At f; Alt always At.
kro_frontend::Edge pin_at_fraction(float f, bool alt);
// The marker's fraction of an edge: Start 0, End 1, At its value, else 0.5.
float pin_fraction(const kro_frontend::Edge& edge);
// The offset a move drag gives from its start offset: d canvas points at
// scale k, Shift keeping the larger axis (the vertical on a tie), rounded
// to two decimals.
std::array<float, 2> dragged_offset(std::array<float, 2> start, ImVec2 d, ImVec2 k, bool shift);

// One quad the canvas paints, with what it belongs to.
struct CanvasQuad {
    ImTextureID texture{};
    bool hit = true;
    std::size_t object = 0;  // index into the front end's objects
    std::array<ImVec2, 4> corners{};  // triangles (0, 1, 2) and (2, 1, 3)
    std::array<ImVec2, 4> uv{};
    std::array<std::array<std::uint8_t, 4>, 4> colours{};  // premultiplied
    std::uint32_t order = 0;
    BlendClass blend = BlendClass::Normal;
};

struct CanvasHit {
    std::size_t object = 0;
    kro_style::Rect rect;
};
// The smallest rectangle around the quad's corners that are numbers.
std::optional<kro_style::Rect> hit_rect(const CanvasQuad& quad);

// The window textures the canvas draws (pictures, glyphs, font atlases,
// premultiplied), kept for the editor's life.
struct CanvasTextures;
std::shared_ptr<CanvasTextures> make_canvas_textures(kro_style::Textures& window);
// Forgets a picture so that it is uploaded again when next drawn.
void forget_picture(CanvasTextures& textures, std::string_view name);
// Whether the canvas keeps window copies of the pictures it draws: not
// while the exact preview shows the frame with its own (the quads are still
// placed, for the pointer to hit, with no texture), so that each picture is
// on the GPU once. A change lets go of every copy held.
void show_pictures(CanvasTextures& textures, bool shown);

// The displacement of an object's items that the edits made since the
// frame was drawn (its ancestors' included); none when it was just hidden.
std::optional<std::array<float, 2>> pending_offset(const PreviewRunner& runner, std::size_t object);

// The frame's object placements as the edits' pins and scales make them for
// the view's widening, in place of those the frame was drawn with, so that a
// change shows before the next tick.
std::vector<kro_plix::UvTransform> collect_placements(const PreviewRunner& runner, std::array<float, 2> widening);

// The frame's quads in draw order, mapped to the canvas; refills the
// runner's sprite names.
std::vector<CanvasQuad> build_canvas_quads(PreviewRunner& runner, const CanvasGeometry& g,
                                           std::pair<std::uint32_t, std::uint32_t> resolution,
                                           CanvasTextures& textures);

// The selected object's index among the active layers, if it is there.
std::optional<std::size_t> selected_object(const PreviewRunner& runner);
// The object and its descendants.
bool is_within(const PreviewRunner& runner, std::size_t object, std::size_t ancestor);

// A copy of the object's change, a default one when it has none.
kro_frontend::ObjectLayout object_layout(const PreviewRunner& runner, std::uint32_t layer, std::uint32_t id);

// Draws the quads as meshes (blend class switched per quad).
void paint_quads(ImDrawList* list, const std::vector<CanvasQuad>& quads);

}  // namespace kro_studio
