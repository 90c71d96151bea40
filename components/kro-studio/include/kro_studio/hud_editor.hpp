#pragma once
// The HUD scenes mode: the open HUD document with its canvas view, the
// hierarchy panel and the canvas, behind the shell's Editor interface.
// Window thread only.

#include <optional>
#include <string>

#include "kro_studio/app.hpp"
#include "kro_studio/hud_canvas.hpp"
#include "kro_studio/hud_document.hpp"

namespace kro_studio {

// The canvas's state kept between frames.
struct CanvasState {
    Pair screen{1280.0f, 720.0f};
    bool fit = true;
    float zoom = 1.0f;
    Pair pan{0.0f, 0.0f};
    float shown_zoom = 1.0f;
    std::optional<Pair> pointer;
    kro_hud::SceneFrame frame;
    float snap = 0.0f;
    bool every_box = false;
    bool anchors = true;
    bool safe_areas = false;
    bool record_keys = false;
    std::optional<CanvasDrag> drag;
};

class HudEditor final : public Editor {
public:
    // Opens the named scene (built-in, the scenes folder or a pack's).
    explicit HudEditor(std::string scene, std::optional<fs::path> scenes_folder = std::nullopt);

    bool is_dirty() const override { return doc_.is_dirty(); }
    void undo() override { doc_.undo(); }
    void redo() override { doc_.redo(); }
    void save() override { doc_.save(); }
    std::string status() const override { return doc_.status; }
    std::optional<std::string> subject() const override { return doc_.name; }
    void draw(kro_style::Context& look, Panels& panels) override;

    void duplicate(bool mirrored) override { doc_.duplicate_selected(mirrored); }
    void delete_selected() override { doc_.delete_selected(); }
    void fit_view() override;
    void nudge(float dx, float dy) override;
    // A dropped ".ron" (any letter case) opens as an unsaved scene; other
    // files are refused with a message.
    void dropped(const std::string& path) override;

    // The values the canvas draws with this frame: each param without a
    // value at its default, then the running sweeps at time now (seconds).
    void step_values(double now);

    HudDocument& document() { return doc_; }
    CanvasState& canvas() { return canvas_; }

private:
    void hierarchy(kro_style::Context& look);
    void canvas_area(kro_style::Context& look, const kro_style::Rect& area);

    HudDocument doc_;
    CanvasState canvas_;
};

// The hierarchy's text of an element: its name, with the kind and the
// hidden and locked marks.
std::string hierarchy_label(const kro_hud::Element& element);

}  // namespace kro_studio
