#pragma once
// The crop window of the screens mode: picks, renames and deletes crops,
// chooses the disc texture a crop is cut from and places the corners of
// its polygon on an enlarged view of the texture with the cut shown live.
// Window thread only.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <imgui.h>

#include "kro_frontend/crops.hpp"
#include "kro_frontend/disc.hpp"
#include "kro_style/context.hpp"
#include "kro_style/texture.hpp"

namespace kro_studio {

struct ScreensEditor;

struct CropEditor {
    bool open = false;
    std::string selected;
    std::string rename_text;
    std::string filter;
    std::optional<std::vector<std::string>> texture_list;
    std::string status;
    bool dragging = false;
    std::size_t drag_index = 0;
    std::optional<std::pair<kro_style::TextureRef, std::string>> source_texture;
    struct Preview {
        kro_style::TextureRef texture;
        kro_frontend::Crop made_from;
    };
    std::optional<Preview> preview_texture;
    // Disc textures decoded for their size, found or not, each once.
    std::map<std::string, std::optional<kro_frontend::DiscImage>> decoded;

    void select(const std::string& name);
};

// Where a corner placed at a pointer lands, in texture pixels.
struct SnapInput {
    ImVec2 pointer{};
    ImVec2 origin{};
    float scale = 1.0f;  // points per texture pixel
    float width = 0.0f, height = 0.0f;
    bool shift = false, alt = false;
};
std::array<float, 2> snap_corner(const SnapInput& in, std::optional<std::array<float, 2>> previous);

// The crop name made from a texture name (its stem lower-cased), free in crops.
std::string new_crop_name(const kro_frontend::Crops& crops, std::string_view texture);

// The texture's size on the disc; none when the disc has no such texture.
std::optional<std::pair<std::uint16_t, std::uint16_t>> disc_texture_size(CropEditor& editor, kro_frontend::Disc& disc,
                                                                        std::string_view name);

// "Crop..." for a sprite: opens the window on a new or the shown crop.
void crop_sprite_picture(ScreensEditor& editor, std::uint32_t layer, std::uint32_t id);
void show_crop_window(ScreensEditor& editor, kro_style::Context& look);

// The canvas's pointer of one frame (scripted in tests).
struct CropCanvasInput {
    std::optional<ImVec2> pointer;
    bool hovered = false;
    bool clicked = false, right_clicked = false;
    bool drag_started = false, dragging = false;
    std::optional<ImVec2> press;
    bool shift = false, alt = false;
};
// The canvas's clicks and drags on the corners of a crop.
void crop_canvas_input(CropEditor& editor, std::vector<std::array<float, 2>>& corners, ImVec2 origin, float scale,
                       float width, float height, const CropCanvasInput& in);

}  // namespace kro_studio
