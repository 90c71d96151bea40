#pragma once
// An SDL window with its GPU surface, as the match window and the live front
// end use it: made from window attributes, configured from what the adapter
// offers, resized, asked for its next texture and read back. Main thread
// only.

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "kro_game/window/display.hpp"
#include "kro_render/lib.hpp"

struct SDL_Window;

namespace kro_game {

bool is_srgb_format(WGPUTextureFormat format);
bool is_bgra_format(WGPUTextureFormat format);

class WindowSurface {
public:
    // The window, its surface (named `label`) and a GPU made for that
    // surface; a failure is fatal.
    static std::pair<WindowSurface, kro_render::Gpu> open(const WindowAttributes& attributes, std::string_view label);

    WindowSurface(WindowSurface&&) noexcept = default;
    WindowSurface& operator=(WindowSurface&&) noexcept = default;
    ~WindowSurface();

    // Chooses the configuration from the adapter's capabilities (a plain
    // format when there is one, since the overlay draws into the models'
    // view; opaque alpha and copy-source use when offered; FIFO with vsync,
    // else mailbox, immediate or FIFO) and configures the surface at the
    // window's pixel size. No capabilities is fatal: "surface not supported
    // by the adapter".
    void choose_configuration(const kro_render::Gpu& gpu, bool vsync);
    // Each side at least 1; the depth target follows the size.
    void configure(std::uint32_t width, std::uint32_t height);
    // The next surface texture; none when the surface gave none, and then
    // the surface is configured again at its size. Acquiring and presenting
    // are GPU steps of the watchdog (Gpu::acquire_frame, present_frame).
    std::optional<kro_render::Texture> next_texture(const kro_render::Gpu& gpu);
    // A drawn texture of the surface's size as RGBA pixels.
    std::expected<std::vector<std::uint8_t>, kro_render::RenderError> read_back(const kro_render::Gpu& gpu,
                                                                                WGPUTexture texture) const;
    void present(const kro_render::Gpu& gpu);
    // Unconfigures and releases the surface, which must go before the
    // device it was configured for; the window stays.
    void release();

    SDL_Window* window() const { return window_.get(); }
    const WGPUSurfaceConfiguration& config() const { return config_; }
    WGPUTextureView depth() const { return depth_.get(); }
    std::array<std::uint32_t, 2> size() const { return {config_.width, config_.height}; }

private:
    struct DestroyWindow {
        void operator()(SDL_Window* window) const;
    };
    WindowSurface() = default;

    std::unique_ptr<SDL_Window, DestroyWindow> window_;
    kro_render::Surface surface_;
    WGPUSurfaceConfiguration config_{};
    kro_render::TextureView depth_;
};

// Whether a close of the game's windows is asked and not yet taken by their
// loop: a quit (SDL makes one of SIGINT and SIGTERM, and of closing the
// last window), a window closed and, when escape_quits, Escape pressed.
// Pumps the window system's events and leaves them queued. Main thread.
bool close_asked(bool escape_quits);

// While one lives, every GPU wait of the main thread (the pack shaders'
// trial draws, the wait for a frame, a read-back) looks every few
// milliseconds for a close (close_asked, or terminating() when given) and
// then runs close, which ends the program as the window's close does: the
// GPU may still run a shader, so nothing is released. Made on the main
// thread around the window's event loop.
class CloseInGpuWaits {
public:
    CloseInGpuWaits(bool escape_quits, std::function<void()> close, std::function<bool()> terminating = {});

private:
    kro_render::WaitCheck check_;
};

}  // namespace kro_game
