#pragma once
// The windowing host of the launcher and the studio: an SDL window with a
// GPU surface, the toolkit's SDL platform layer and our renderer, an idle
// loop that draws on input, on request and when asked to repaint from any
// thread; and the same frame drawn offscreen for pictures and tests.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "kro_render/lib.hpp"
#include "kro_style/art.hpp"
#include "kro_style/context.hpp"
#include "kro_style/gui_renderer.hpp"

union SDL_Event;
struct SDL_Window;

namespace kro_style {

struct HostError {
    std::string message;
    std::string to_string() const { return message; }
};

enum class ResizeDirection : std::uint8_t { North, South, East, West, NorthEast, NorthWest, SouthEast, SouthWest };

struct WindowOptions {
    std::string title;
    int width = 1280;
    int height = 800;
    int min_width = 640;
    int min_height = 400;
    bool borderless = false;
    std::optional<ArtImage> icon;
};

// The window's size on a display whose usable area is usable_width x
// usable_height: the size asked for, made no larger than the area, nor
// smaller than the minimum.
std::pair<int, int> fitted_window_size(const WindowOptions& options, int usable_width, int usable_height);

// A window title as the system shows it: one printed line (controls and
// line breaks escaped, overlong words and the line cut with a mark).
std::string window_title(std::string_view title);

// Asks the window for a frame; any thread may call it, also after the
// window closed (then it does nothing).
class Repaint {
public:
    Repaint() = default;
    explicit Repaint(std::uint32_t event_type) : event_type_(event_type) {}
    void request() const;

private:
    std::uint32_t event_type_ = 0;
};

// What one frame of the host offers its application.
struct HostFrame {
    Context* look = nullptr;
    GuiRenderer* renderer = nullptr;  // none in headless frames
    const kro_render::Gpu* gpu = nullptr;
    Repaint repaint;
    bool maximised = false;
    double time = 0.0;  // seconds since the window opened

    // Window commands, carried out after the frame.
    bool close = false;
    bool minimise = false;
    bool toggle_maximise = false;
    std::optional<ResizeDirection> begin_resize;
    // The title bar area that drags the window (borderless windows), and the
    // places in it that never drag (its buttons and tabs): a press there is
    // the window's own, even before a frame has seen the pointer over it.
    std::optional<Rect> drag_area;
    std::vector<Rect> drag_holes;
    // Ask for another frame within this time.
    std::optional<std::chrono::milliseconds> repaint_after;
    std::optional<std::string> title;
    // The native window (none in headless frames).
    SDL_Window* window = nullptr;
};

class HostApp {
public:
    virtual ~HostApp() = default;
    // One frame, between the toolkit's NewFrame and Render.
    virtual void update(HostFrame& frame) = 0;
    // Sees every SDL event before the toolkit; true consumes it.
    virtual bool filter_event(const SDL_Event&) { return false; }
    // The window manager asks to close; false keeps the window open.
    virtual bool close_requested(HostFrame&) { return true; }
    // false: no frame without input, a repaint request or repaint_after
    // (otherwise an idle window is drawn about once a second).
    virtual bool draws_when_idle() const { return true; }
};

using AppCreator = std::function<std::unique_ptr<HostApp>(HostFrame& first)>;

// Opens the window and runs until the application or the window manager
// closes it.
std::expected<void, HostError> run_window(const WindowOptions& options, const AppCreator& creator);

// Draws `frames` frames of the application offscreen at width x height and
// returns the last one's RGBA pixels. `before_frame` may feed input.
std::expected<std::vector<std::uint8_t>, HostError> render_offscreen(
    std::uint32_t width, std::uint32_t height, int frames, const AppCreator& creator,
    const std::function<void(int frame)>& before_frame = {});

// A toolkit context for frames without a window or GPU: fonts built,
// display size set. Tests and benchmarks draw pages into it and read the
// draw lists.
class HeadlessGui {
public:
    HeadlessGui(float width, float height);
    ~HeadlessGui();
    HeadlessGui(const HeadlessGui&) = delete;
    HeadlessGui& operator=(const HeadlessGui&) = delete;
    ImGuiContext* context() const { return context_; }
    void new_frame(float dt = 1.0f / 60.0f);
    ImDrawData* end_frame();

private:
    ImGuiContext* context_ = nullptr;
};

// Textures that only remember what was uploaded (for headless frames).
class RecordingTextures final : public Textures {
public:
    struct Upload {
        std::string name;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        TextureOptions options;
        std::vector<std::uint8_t> rgba;
    };
    TextureRef upload(std::string_view name, std::uint32_t width, std::uint32_t height,
                      std::span<const std::uint8_t> rgba, TextureOptions options) override;
    std::uint32_t max_texture_side() const override { return max_side; }
    std::uint32_t max_side = 8192;
    std::vector<Upload> uploads;

private:
    std::uintptr_t next_ = 16;
};

}  // namespace kro_style

template <>
struct fmt::formatter<kro_style::HostError> : fmt::formatter<std::string> {
    auto format(const kro_style::HostError& e, format_context& ctx) const {
        return fmt::formatter<std::string>::format(e.message, ctx);
    }
};
