#pragma once
// The stadium looks mode's frame: the transport row, the stadium list, the
// look settings panel and the live preview, over the looks editor, behind
// the shell's Editor interface. Window thread only.

#include <optional>
#include <string>

#include "kro_render/remaster.hpp"
#include "kro_studio/app.hpp"
#include "kro_studio/looks_editor.hpp"

namespace kro_studio {

// One number setting's row: its group, label, range and help text.
struct LookRow {
    const char* group;
    const char* label;
    const char* help;
    float lo = 0.0f;
    float hi = 0.0f;
};

// Every channel moved by the same amount, so that their mean becomes mean.
void set_channel_mean(kro_render::remaster::Colour& channels, float mean);
// Whether the preview shows the remastered look this frame.
bool remastered_shown(PreviewLook base, bool comparing);
// The preview's size in pixels for an area in points.
std::array<std::uint32_t, 2> preview_pixels(float width, float height, float pixels_per_point);

// The whole mode's frame, between the header and the status bar.
void looks_mode(LooksEditor& editor, kro_style::Context& look, Panels& panels);
void stadium_list(LooksEditor& editor, kro_style::Context& look);
void settings_panel(LooksEditor& editor, kro_style::Context& look);
void transport_row(LooksEditor& editor, kro_style::Context& look);
void preview_area(LooksEditor& editor, kro_style::Context& look, const kro_style::Rect& area);

class LooksMode final : public Editor {
public:
    explicit LooksMode(LooksEditor editor) : editor_(std::move(editor)) {}

    bool is_dirty() const override { return editor_.is_dirty(); }
    void undo() override { editor_.undo(); }
    void redo() override { editor_.redo(); }
    void save() override { editor_.save(); }
    std::string status() const override { return editor_.status; }
    std::optional<std::string> subject() const override { return editor_.stadium; }
    void draw(kro_style::Context& look, Panels& panels) override { looks_mode(editor_, look, panels); }
    bool wants_frame() const override { return true; }
    void dialogs(kro_style::Context& look) override {
        if (editor_.unreadable.prompt(look)) editor_.save();
    }

    LooksEditor& editor() { return editor_; }

private:
    LooksEditor editor_;
};

}  // namespace kro_studio
