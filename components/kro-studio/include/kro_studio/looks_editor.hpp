#pragma once
// The stadium looks mode's state: the stadiums, the look being edited with
// its saved copy and its undo history of whole looks, the status line, the
// stadium whose preview waits to be built, and the live preview with its
// drawing target and controls. Window thread only.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kro_assets/vfs.hpp"
#include "kro_render/lib.hpp"
#include "kro_render/remaster.hpp"
#include "kro_studio/helpers.hpp"
#include "kro_studio/looks_file.hpp"
#include "kro_studio/looks_preview.hpp"
#include "kro_style/gui_renderer.hpp"
#include "kro_style/texture.hpp"

namespace kro_studio {

using LookSettings = kro_render::remaster::Settings;
using LookView = kro_render::remaster::View;

enum class PreviewCamera : std::uint8_t { Match = 0, Free = 1 };
enum class PreviewLook : std::uint8_t { Remastered = 0, Original = 1 };

// The device and GUI renderer the window host shares with the studio.
struct LooksGpu {
    const kro_render::Gpu* gpu = nullptr;
    kro_style::GuiRenderer* gui = nullptr;
};

// The offscreen picture the preview is drawn into, shown by the GUI under
// one identity for the window's life.
struct PreviewTarget {
    kro_render::Texture colour;
    kro_render::TextureView view;
    kro_render::TextureView depth;
    kro_style::TextureRef shown;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The preview's colour format: 8-bit RGBA without sRGB encoding.
inline constexpr WGPUTextureFormat PREVIEW_FORMAT = WGPUTextureFormat_RGBA8Unorm;

// Builds the preview of a stadium (exact_preview on the editor's GPU).
using PreviewBuilder = std::function<std::expected<std::unique_ptr<ExactPreview>, std::string>(const std::string&)>;

class LooksEditor {
public:
    // The --look stadium or "england", its look loaded and its preview pending.
    static LooksEditor make(const kro_assets::GameData* data, std::optional<LooksGpu> gpu,
                            std::optional<std::string> look, LookPlaces places = LookPlaces::from_process());

    bool is_dirty() const { return look != saved; }
    void undo();
    void redo();
    // Writes the look file; the status says where, or why not.
    void save();
    // Makes another stadium the edited one (saving unsaved changes first; a
    // failed save keeps the stadium and its changes).
    void choose_stadium(const std::string& name);
    // At the start of a looks frame: builds the pending stadium's preview,
    // one frame after its loading message is first shown.
    void load_pending();
    // At the start of a looks frame, after the shortcuts: the look as the
    // frame found it.
    void begin_frame() { before = look; }
    // At the end of a looks frame: a change since begin_frame opens an edit
    // gesture, which ends when no pointer button is held and then leaves one
    // undo step.
    void record_edits(bool pointer_held);
    // Reads the stadium's look as the edited and saved one.
    void take_look(const std::string& name);
    // The text followed by the shown look file's reading error, if any.
    std::string with_read_failure(std::string text) const;

    std::vector<std::string> stadiums;
    std::string stadium;
    LookSettings look;
    LookSettings saved;
    std::vector<LookSettings> undo_stack;
    std::vector<LookSettings> redo_stack;
    bool gesture_open = false;
    LookSettings gesture_start;
    LookSettings before;
    std::string status;
    std::optional<std::string> pending;
    std::unique_ptr<ExactPreview> preview;
    std::optional<LookSettings> applied;
    std::optional<LooksGpu> gpu;
    const kro_assets::GameData* data = nullptr;
    std::chrono::steady_clock::time_point last_frame;
    std::optional<PreviewTarget> target;
    PreviewCamera camera = PreviewCamera::Match;
    FreeCamera free_camera;
    PreviewLook base_look = PreviewLook::Remastered;
    bool comparing = false;

    LookPlaces places;
    // Look files that did not read, and the shown stadium's when it did not.
    UnreadableFiles unreadable;
    std::optional<LookRead> read_failure;
    // Set by a step that needs another frame at once.
    bool frame_requested = false;
    // exact_preview unless a test gives its own.
    PreviewBuilder builder;
    // The time, for tests.
    std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
};

// The lighting fields whose change asks for a new bake.
bool lighting_differs(const LookSettings& a, const LookSettings& b);

}  // namespace kro_studio
