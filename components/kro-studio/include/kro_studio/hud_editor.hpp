#pragma once
// The HUD scenes mode: the open HUD document with its canvas view, the
// hierarchy panel and the canvas, behind the shell's Editor interface.
// Window thread only.

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>
#include <string>

#include "kro_studio/app.hpp"
#include "kro_studio/hud_canvas.hpp"
#include "kro_studio/hud_details.hpp"
#include "kro_studio/hud_document.hpp"
#include "kro_studio/hud_panels.hpp"
#include "kro_studio/hud_textures.hpp"
#include "kro_style/texture.hpp"

namespace kro_studio {

// The canvas's state kept between frames.
struct CanvasState {
    Pair screen{1920.0f, 1080.0f};
    bool fit = true;
    float zoom = 1.0f;
    Pair pan{0.0f, 0.0f};
    float shown_zoom = 1.0f;
    std::optional<Pair> pointer;
    kro_hud::SceneFrame frame;
    float snap = 0.0f;
    bool every_box = true;
    bool anchors = true;
    bool safe_areas = false;
    bool record_keys = false;
    std::optional<CanvasDrag> drag;
};

// The picture laid under the canvas.
struct HudBackground {
    kro_style::TextureRef picture;
    std::string file_name;
    float opacity = 0.5f;
    std::string path;  // the View menu's field
};

// An RGBA picture decoded from a PNG or JPEG file.
struct DecodedPicture {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
};
// Reads a PNG or JPEG file (by its bytes, whatever its name), within a
// pixel cap; the error text otherwise.
std::expected<DecodedPicture, std::string> read_picture_file(const fs::path& path);

// The scene name dialog's test: not empty once trimmed, no "\\", "." or "/".
bool scene_name_valid(std::string_view name);

class HudEditor final : public Editor {
public:
    // Opens the named scene (built-in, the scenes folder or a pack's); the
    // game data gives the textures and the team colours.
    explicit HudEditor(std::string scene, std::optional<fs::path> scenes_folder = std::nullopt,
                       std::shared_ptr<const kro_assets::GameData> data = nullptr);

    bool is_dirty() const override { return doc_.is_dirty(); }
    // Exact after a change the document's operations made; otherwise what
    // the frame that last saw a change found.
    bool title_marked() const override { return watch_.revision != doc_.revision ? doc_.is_dirty() : mark_; }
    void undo() override { doc_.undo(); }
    void redo() override { doc_.redo(); }
    void save() override { doc_.save(); }
    std::string status() const override { return doc_.status; }
    std::optional<std::string> subject() const override { return doc_.name; }
    void draw(kro_style::Context& look, Panels& panels) override;
    void menus(kro_style::Context& look) override;
    bool status_row(kro_style::Context& look) override;
    std::string unsaved_name() const override { return doc_.name + ".ron"; }
    void dialogs(kro_style::Context& look) override;
    std::optional<std::string> take_clipboard() override { return std::exchange(clipboard_, std::nullopt); }
    bool animating() const override { return !doc_.value_states.empty(); }
    void clear_selection() override {
        doc_.selection.reset();
        doc_.pick.reset();
    }

    void duplicate(bool mirrored) override { doc_.duplicate_selected(mirrored); }
    void delete_selected() override { doc_.delete_selected(); }
    void fit_view() override;
    void nudge(float dx, float dy) override;
    // A dropped ".ron" (any letter case) opens as an unsaved scene, the
    // last of many dropped at once, after the shell's question when the
    // scene has unsaved edits; other files are tried as the background picture.
    void dropped(const std::string& path) override;
    std::optional<std::string> replacing() const override;
    void answer_replacing(bool open) override;
    // Makes a PNG or JPEG the canvas background and the screen its size.
    void load_background(kro_style::Context& look, const fs::path& path);

    // The values the canvas draws with this frame: each param without a
    // value at its default, then the running sweeps at time now (seconds).
    void step_values(double now);

    HudDocument& document() { return doc_; }
    CanvasState& canvas() { return canvas_; }
    HudBackground& background() { return background_; }
    bool texture_pick() const { return doc_.pick.has_value(); }
    // The HUD textures the picker offers and the canvas draws (none without
    // game data).
    std::optional<HudTextures>& textures() { return textures_; }

private:
    void hierarchy(kro_style::Context& look);
    void canvas_area(kro_style::Context& look, const kro_style::Rect& area);
    void toolbar(kro_style::Context& look);
    void scene_menu(kro_style::Context& look);
    void edit_menu(kro_style::Context& look);
    void view_menu(kro_style::Context& look);
    void add_entries(kro_style::Context& look);
    void element_menu(kro_style::Context& look);
    void name_dialog(kro_style::Context& look);
    void textures_window(kro_style::Context& look);
    std::optional<GuiTexture> texture(kro_style::Context& look, std::string_view name);
    std::optional<TextureInfo> texture_info(kro_style::Context& look, std::string_view name);

    // Once a frame: whether the scene changed since the last frame, by the
    // document's counters, the selected element's own fields and the
    // scene's; then what it found is kept for the next frame.
    bool changed_since_last_frame();
    // Every way another scene takes the open one's place: at once when the
    // scene is as saved, else once the shell's question lets it.
    void replace_scene(std::string file_name, std::function<void()> open);

    // What the last frame found: the frame compares the whole scene only
    // after a change, so that its work does not grow with the scene.
    struct Watch {
        std::uint64_t revision = ~std::uint64_t{0};
        std::optional<kro_hud::ElementPath> path;
        std::optional<kro_hud::Element> element;  // its own fields, no children
        kro_hud::Pair design{};
        kro_hud::ScaleRule scale{};
        std::vector<kro_hud::Param> params;
    };

    HudDocument doc_;
    Watch watch_;
    bool mark_ = false;
    // A change not yet made an undo step (a pointer is held or a field typed in).
    bool pending_ = false;
    std::uint64_t tagged_shape_ = ~std::uint64_t{0};
    // The hierarchy's rows, laid out again when the tree or a fold changes.
    std::vector<TreeRow> rows_;
    std::uint64_t rows_shape_ = ~std::uint64_t{0};
    bool rows_stale_ = true;
    // The canvas's cut, told once on the status line.
    std::string told_cut_;
    CanvasState canvas_;
    HudBackground background_;
    std::optional<HudTextures> textures_;
    std::map<GuiTexture, kro_style::TextureRef> held_;
    std::optional<std::string> clipboard_;
    // The last picture dropped: each is the background in turn, so only
    // the last of many dropped at once is read.
    std::optional<std::string> dropped_picture_;
    // The last scene file dropped, opened at the next frame.
    std::optional<std::string> dropped_scene_;
    struct Replacement {
        std::string file_name;
        std::function<void()> open;
        std::string status;  // the status line when it was asked for
    };
    std::optional<Replacement> replacing_;
};

// The hierarchy's text of an element: its name, with the kind and the
// hidden and locked marks.
std::string hierarchy_label(const kro_hud::Element& element);

}  // namespace kro_studio
