#pragma once
// The HUD mode's details panel: the scene as a whole when nothing is
// selected, else the selected element's header, kind and sections (slot,
// appearance, repeat, image or number, drivers), and the "Textures" window
// that picks a texture for an element, a value or a new image. Every
// control writes into the open scene in the frame the user acts; the
// document's commit step makes the undo steps. Window thread only.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kro_hud/draw.hpp"
#include "kro_hud/params.hpp"
#include "kro_hud/scene.hpp"
#include "kro_studio/hud_document.hpp"
#include "kro_studio/hud_textures.hpp"
#include "kro_style/context.hpp"

namespace kro_studio {

// The rows of the property grids: one label and one hover text each (empty
// for none), shared by every grid that shows the field.
enum class Row : std::uint8_t {
    DesignSize,
    ScaleRule,
    AnchorsMin,
    AnchorsMax,
    Position,
    Size,
    Alignment,
    Pivot,
    Scale,
    Layer,
    Colour,
    TintBy,
    Opacity,
    Shows,
    Count,
    AtMost,
    RepeatStep,
    UvFrom,
    UvTo,
    InPixels,
    Fill,
    NumberValue,
    Digits,
    Numerals,
    NumeralSize,
    NumberStep,
    Justify,
};
struct RowText {
    std::string_view label;
    std::string_view hover;
};
// The label of Position and Size is the one for anchors together on both
// axes; slot_labels gives the others.
const RowText& row_text(Row row);

// The position and size labels, naming the insets on the axes whose
// anchors are apart.
struct SlotLabels {
    std::string_view position;
    std::string_view size;
};
SlotLabels slot_labels(bool x_apart, bool y_apart);
// An axis's anchors are apart when they differ (NaN counts as different).
inline bool anchors_apart(float min, float max) { return !(min == max); }

// The preset pairs, used for both axes: start, middle, end, stretched.
inline constexpr std::array<std::array<float, 2>, 4> PRESET_PAIRS = {{{0.0f, 0.0f}, {0.5f, 0.5f}, {1.0f, 1.0f}, {0.0f, 1.0f}}};
// The cell at row r (the pair down) and column c (the pair across).
kro_hud::Anchors preset_anchors(int row, int column);
// A click on a preset cell: the anchors set keeping the rectangle; with
// Shift each point axis then takes the point as its alignment and 0 as its
// position, a stretched axis alignment 0.
void apply_anchor_preset(kro_hud::Element& element, const kro_hud::Anchors& anchors, kro_hud::Pair parent,
                         bool shift);

// A show-if split for its picker: the name without its leading "!"s and
// whether there was one.
struct ShowIf {
    std::string name;
    bool when_false = false;
};
ShowIf split_show_if(std::string_view show_if);
// Empty without a name, else "!" + name when ticked, else the name.
std::string join_show_if(std::string_view name, bool when_false);

// The kinds in the kind row's order: "Group", "Image", "Number".
inline constexpr std::array<std::string_view, 3> KIND_NAMES = {"Group", "Image", "Number"};
// A click on a kind button: another kind replaces the old one whole, at its
// defaults (an image cropped, whole, filled from the left); the current
// kind leaves the element as it is.
void set_element_kind(kro_hud::Element& element, std::size_t kind);

// "Box to the numerals": (digits - 1) * step + glyph width (0 digits count
// as 1) by the glyph height.
kro_hud::Pair numerals_box(const kro_hud::Number& number);
// "Size to its pixels": the uv part's size in pixels, without its sign.
kro_hud::Pair pixels_box(const kro_hud::Image& image, kro_hud::Pair pixels);
// A size request applied with the rectangle's top-left corner kept: insets
// on an axis whose anchors are apart, else size and position.
void apply_size_request(kro_hud::Element& element, kro_hud::Pair parent, kro_hud::Pair size);

// The texture name as the first copy draws it: "#" as "0", each "{name}"
// as that value's text.
std::string expanded_texture(std::string_view texture, const kro_hud::ParamValues& values);
// "{x}, {y}" with one decimal each: a uv corner in pixels.
std::string pixel_corner(float u, float v, kro_hud::Pair pixels);
// A printf format showing v with at most that many decimals.
std::string decimals_format(float v, int most);

// The picker's names: those whose ASCII lower case holds the search's.
std::vector<std::string> picker_names(std::span<const std::string> names, std::string_view search);
// A cell's caption: the name, or its first 15 characters and "~" past 16.
std::string picker_caption(std::string_view name);

// The parent size of an element: its box's in the last frame, else the
// scene's design size.
kro_hud::Pair parent_extent(const kro_hud::Scene& scene, const kro_hud::SceneFrame& frame,
                            const kro_hud::ElementPath& path);

// A loaded HUD texture: its GUI handle and size in pixels.
struct TextureInfo {
    GuiTexture id = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};
using TextureLookup = std::function<std::optional<TextureInfo>(std::string_view name)>;

// A picked texture name carried out: the tagged element's texture when it
// still exists and is an image, a value's preview text, or a new image
// element sized to the texture (64 x 64 when it does not load).
void apply_pick(HudDocument& doc, const PickTarget& target, const std::string& name, const kro_hud::SceneFrame& frame,
                const TextureLookup& lookup);

// The panel's scene state: location, design size, scale rule, counts.
void scene_details(kro_style::Context& look, HudDocument& doc, const kro_hud::SceneFrame& frame);
// The details panel: the selected element's sections, or the scene.
void details_panel(kro_style::Context& look, HudDocument& doc, const kro_hud::SceneFrame& frame,
                   const TextureLookup& lookup);
// The "Textures" window, shown while the document's pick target is set.
void texture_picker(kro_style::Context& look, HudDocument& doc, const kro_hud::SceneFrame& frame,
                    std::span<const std::string> names, const TextureLookup& lookup);

}  // namespace kro_studio
