#pragma once
// The front-end screens mode's frame: the transport row, the layers tree,
// the object details with their change grid and overrides, the canvas, the
// pictures dropped on a sprite, behind the shell's Editor interface.
// Window thread only.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kro_frontend/layout.hpp"
#include "kro_os/file.hpp"
#include "kro_studio/app.hpp"
#include "kro_studio/helpers.hpp"
#include "kro_studio/screens_canvas.hpp"
#include "kro_studio/screens_editor.hpp"

namespace kro_studio {

// The preview sizes are the HUD canvas's screen presets.
using ResolutionPreset = ScreenSize;
inline constexpr const auto& RESOLUTION_PRESETS = SCREEN_SIZE_PRESETS;
// The preset's label, else "{} x {}".
std::string resolution_label(std::pair<std::uint32_t, std::uint32_t> resolution);

struct PadButton {
    const char* label;
    std::size_t index;
};
inline constexpr std::array<PadButton, 6> PAD_BUTTONS = {
    {{"\xe2\x86\x90", 2}, {"\xe2\x86\x92", 3}, {"\xe2\x86\x91", 0}, {"\xe2\x86\x93", 1}, {"Choose", 4}, {"Back", 7}}};

// The kind names the details show ("Null" past the table).
std::string_view object_kind_name(std::uint8_t kind);
// The choice text of a pin on an axis (0 across, 1 down).
const char* pin_choice_text(kro_frontend::Edge::Kind kind, int axis);

// Pointer input of one canvas frame, in canvas points (for scripted frames
// as well as the toolkit's).
struct CanvasInput {
    std::optional<ImVec2> pointer;
    bool hovered = false;
    bool clicked = false;        // primary click released without a drag
    bool drag_started = false;   // any button
    bool dragging = false;
    bool drag_stopped = false;
    bool any_down = false;
    bool middle = false;  // the drag's button
    std::optional<ImVec2> press;
    float scroll = 0.0f;
    bool alt = false, shift = false, space = false;
};

// One frame of the canvas over the panel with the given input; draws into
// the list when given.
void canvas_frame(ScreensEditor& editor, kro_style::Textures& textures, const kro_style::Rect& panel,
                  const CanvasInput& in, ImDrawList* list);
void screens_canvas(ScreensEditor& editor, kro_style::Context& look, const kro_style::Rect& panel);

void transport_row(ScreensEditor& editor, kro_style::Context& look);
void tree_panel(ScreensEditor& editor, kro_style::Context& look);
void details_panel(ScreensEditor& editor, kro_style::Context& look);
// The whole mode's frame, between the header and the status bar.
void screens_mode(ScreensEditor& editor, kro_style::Context& look, Panels& panels);

// A picture file dropped on the window while a sprite is selected: its size
// and PNG header are checked and it is copied into the pack's images folder
// off the window thread; poll_dropped_picture puts it on the sprite once
// copied. The status line tells the outcome. A file of its name in the
// images folder is replaced only with may_replace (asked first: the mode's
// dialog sets drop_replace).
void drop_picture(ScreensEditor& editor, const std::filesystem::path& path, bool may_replace = false);
// Once a frame: a finished copy of a dropped picture is put on its sprite.
void poll_dropped_picture(ScreensEditor& editor);
// Why a file cannot be a sprite's picture, from its size and its PNG header
// alone (the front end's limits); none when it can.
std::optional<std::string> dropped_png_problem(const std::filesystem::path& path);
// The same of a file opened already (kro_os::open_regular), named path.
std::optional<std::string> dropped_png_problem(const kro_os::Fd& file, const std::filesystem::path& path);
// "Export PNG": a sprite's shown picture, or every frame of an animation
// (base.png, base.1.png, ...), into the pack's images folder; the message.
// Files of those names there already are replaced only with may_replace
// (asked first: the mode's dialog sets export_replace).
std::string export_picture(ScreensEditor& editor, std::size_t object, bool may_replace = false);
// "Duplicate": an added sprite of the object's picture and place in its
// layer, selected; the message.
std::string duplicate_object(ScreensEditor& editor, std::size_t object);
// "Delete this added sprite": the added sprite and its changes go.
void delete_added_sprite(ScreensEditor& editor, std::uint32_t layer, std::uint32_t id);

// Object changes of the details panel, written back only where they differ.
struct ChangeCopy {
    std::array<float, 2> offset{0.0f, 0.0f};
    float scale = 1.0f;
    kro_frontend::Edge pin_x, pin_y;
    bool hidden = false;
};
void write_back(ScreensEditor& editor, std::uint32_t layer, std::uint32_t id, const kro_frontend::ObjectLayout& was,
                const ChangeCopy& now);

class ScreensMode final : public Editor {
public:
    explicit ScreensMode(ScreensEditor editor) : editor_(std::move(editor)) {}

    bool is_dirty() const override { return editor_.has_unsaved_changes(); }
    void undo() override { editor_.undo(); }
    void redo() override { editor_.redo(); }
    void save() override { editor_.status = editor_.save(); }
    std::string status() const override { return editor_.status; }
    std::optional<std::string> subject() const override { return editor_.start_at; }
    std::string unsaved_name() const override { return "the screen layouts"; }
    void draw(kro_style::Context& look, Panels& panels) override { screens_mode(editor_, look, panels); }
    bool running() const override { return editor_.runner.has_value(); }
    void scale_selected(float f) override { editor_.scale_selected(f); }
    void move_selected(float dx, float dy) override { editor_.nudge_selected(dx, dy); }
    void clear_selection() override {
        if (editor_.runner) editor_.runner->selection.reset();
    }
    void dropped(const std::string& path) override { drop_picture(editor_, path); }
    bool wants_frame() const override { return true; }
    // The menu strip's "Screens" menu: Save, Undo, Redo.
    void menus(kro_style::Context& look) override;
    void dialogs(kro_style::Context& look) override;

    ScreensEditor& editor() { return editor_; }

private:
    ScreensEditor editor_;
};

}  // namespace kro_studio
