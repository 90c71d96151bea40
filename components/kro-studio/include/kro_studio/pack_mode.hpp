#pragma once
// The packs mode as the shell sees it: the pack editor behind the shell's
// Ctrl+S, unsaved-changes test, status line and window title, and its
// panels: the pack's commands, installed packs and manifest form on the
// left, the new-pack dialog, and the pack's eight tabs in the central area.
// The system's file and folder dialogs open beside the window, which keeps
// drawing; their answers are carried out in the frame they arrive in.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "kro_packs/stadium.hpp"
#include "kro_studio/app.hpp"
#include "kro_studio/pack_editor.hpp"
#include "kro_studio/packs_models.hpp"
#include "kro_style/file_dialog.hpp"
#include "kro_style/texture.hpp"

namespace kro_studio {

class PackMode final : public Editor {
public:
    // Opens the folder given at start, if any.
    PackMode(PackEditor editor, const std::optional<std::filesystem::path>& open);

    bool is_dirty() const override { return editor_.is_dirty(); }
    void save() override { editor_.save(); }
    std::string status() const override { return editor_.status; }
    // The close prompt's name: the manifest, or the open script or shader.
    std::string unsaved_name() const override;
    // The open pack's saved name.
    std::optional<std::string> subject() const override;
    void draw(kro_style::Context& look, Panels& panels) override;
    // While a system dialog is open its answer is looked for twice a second.
    // A started game's end reaches the status line without input.
    bool repaint_soon() const override { return repaint_soon_ || dialogs.open() || editor_.game_run != nullptr; }
    // A running build is polled every frame until it ends.
    bool animating() const override { return editor_.build_slot != nullptr; }

    PackEditor& editor() { return editor_; }
    // Shows a folder or opens a file with the system (tests replace it).
    std::function<void(const std::filesystem::path&)> show = show_in_file_browser;
    // The system's file and folder dialogs (tests put a fake one in).
    kro_style::AsyncDialog dialogs;
    // The pixels of the last model preview drawn (none before one).
    const std::optional<PreviewPixels>& preview_pixels() const { return preview_pixels_; }

private:
    void pack_panel(kro_style::Context& look);
    void manifest_form(kro_style::Context& look);
    void new_pack_dialog(kro_style::Context& look);
    // "Replace the installed pack?" while an install asks.
    void replace_installed_dialog(kro_style::Context& look);
    // Asks before a build replaces an existing file.
    void replace_built_dialog(kro_style::Context& look);
    void textures_tab(kro_style::Context& look);
    void central_area(kro_style::Context& look);
    void pack_tabs(kro_style::Context& look);
    void contents_tab(kro_style::Context& look);
    void movies_tab(kro_style::Context& look);
    void stadiums_tab(kro_style::Context& look);
    void models_tab(kro_style::Context& look);
    void model_preview(kro_style::Context& look, const std::string& key, const std::optional<fs::path>& pack_file);
    void shaders_tab(kro_style::Context& look);
    void tuning_tab(kro_style::Context& look);
    void build_tab(kro_style::Context& look);

    // A button that opens a system dialog: disabled while one is open.
    bool dialog_button(kro_style::Context& look, const char* text, const char* tip = nullptr);
    // Opens a system dialog; the chosen paths go to `then` (nothing happens
    // when it is cancelled; a dialog that did not open sets the status line).
    void ask(kro_style::DialogKind kind, std::vector<kro_style::FileFilter> filters,
             std::function<void(std::vector<fs::path>)> then);
    // The actions behind a typed path and behind the dialog's answer.
    // A PNG of the pack at the texture's place is written over only once
    // the author chose to: until then texture_replace_ holds the write.
    void replace_texture(const fs::path& folder, const std::string& name, const fs::path& source,
                         bool may_replace = false);
    void export_texture(const fs::path& folder, const std::string& name, bool may_replace = false);
    bool texture_png_taken(const fs::path& folder, const std::string& name, const std::optional<fs::path>& source,
                           bool may_replace);
    void add_movie(const fs::path& folder, const std::string& name, const fs::path& source);
    // A file of the stadium's folder of the same name is replaced only once
    // the author chose to: until then scenery_replace_ holds the add.
    void add_scenery(const fs::path& folder, const std::string& name, const std::vector<fs::path>& sources,
                     bool replace_chosen = false);
    void replace_model(const fs::path& folder, const std::string& key, const fs::path& source);

    // The selected texture's pictures: the game's, and the pack's with the
    // file's time when it was read, so an outside edit shows.
    struct Picture {
        kro_style::TextureRef texture;
        fs::path path;
        std::optional<fs::file_time_type> stamp;
    };
    std::optional<Picture> game_picture_, pack_picture_;
    std::optional<std::string> pictures_of_;
    std::optional<fs::path> pictures_in_;
    bool repaint_soon_ = false;

    // The model preview's cache: what it shows and what it was made from.
    struct ModelPreview {
        kro_style::TextureRef picture;
        std::optional<std::string> error;
        std::string key;
        std::optional<fs::file_time_type> stamp;
        std::int32_t turn = 0;
        bool made = false;
    };
    ModelPreview preview_;
    std::optional<PreviewPixels> preview_pixels_;
    // The stadium setting being dragged: shown over the file as it reads
    // each frame until the drag ends, when the file as it reads then is
    // written once with it.
    struct StadiumDrag {
        std::string stadium;
        std::optional<float> sky_scale, far;
    };
    std::optional<StadiumDrag> stadium_drag_;
    // Scenery files to add whose names are taken in the stadium's folder:
    // the replace question is open for them.
    struct SceneryAdd {
        fs::path folder;
        std::string stadium;
        std::vector<fs::path> sources;
        std::vector<std::string> taken;
    };
    std::optional<SceneryAdd> scenery_replace_;
    // A texture's PNG to write (exported, or copied from source) over a file
    // there already: the replace question is open for it.
    struct TextureWrite {
        fs::path folder;
        std::string name;
        std::optional<fs::path> source;
        fs::path png;
    };
    std::optional<TextureWrite> texture_replace_;
    void replace_texture_dialog(kro_style::Context& look);
    void replace_scenery_dialog(kro_style::Context& look);

    PackEditor editor_;
};

// A picture with its label and size ("{}: none" without one), drawn scaled
// by the smaller of 256 over its longer side and 4; gives the drawn size.
ImVec2 texture_cell(kro_style::Context& look, std::string_view label, const kro_style::TextureRef& picture);

// The new-pack form's rows for a form, in a window the caller opened: its
// title, the fields, the id rule line and the buttons. Gives whether the
// form closes, and the request of "Make it" (none without a parent folder).
struct NewPackOutcome {
    bool close = false;
    std::optional<NewPackRequest> request;
    // "Make it" outside the library with no folder typed: the folder is
    // picked in the system's dialog.
    bool pick_parent = false;
};
NewPackOutcome new_pack_form(kro_style::Context& look, NewPackForm& form, const std::optional<fs::path>& library,
                             std::string& parent_text);

}  // namespace kro_studio
