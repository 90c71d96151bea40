// The SDL window and GPU surface shared by the game's windows.

#include "kro_game/window/window_surface.hpp"

#include <SDL.h>

#include <algorithm>

#include "kro_game/base/fatal.hpp"

namespace kro_game {

namespace {

// The present modes beyond FIFO, by their WebGPU values.
constexpr auto PRESENT_IMMEDIATE = static_cast<WGPUPresentMode>(3);
constexpr auto PRESENT_MAILBOX = static_cast<WGPUPresentMode>(4);

}  // namespace

bool is_srgb_format(WGPUTextureFormat f) {
    return f == WGPUTextureFormat_RGBA8UnormSrgb || f == WGPUTextureFormat_BGRA8UnormSrgb ||
           f == WGPUTextureFormat_BC7RGBAUnormSrgb;
}

bool is_bgra_format(WGPUTextureFormat f) {
    return f == WGPUTextureFormat_BGRA8Unorm || f == WGPUTextureFormat_BGRA8UnormSrgb;
}

void WindowSurface::DestroyWindow::operator()(SDL_Window* window) const {
    if (window != nullptr) SDL_DestroyWindow(window);
}

// Builds in the order the parts depend on each other: window, native handle, surface, GPU. The
// surface exists before the GPU because Gpu::create is given it. A failure at any step goes to
// fail or fail_with_text.
std::pair<WindowSurface, kro_render::Gpu> WindowSurface::open(const WindowAttributes& attributes,
                                                              std::string_view label) {
    WindowSurface s;
    auto created = create_sdl_window(attributes);
    if (!created) fail_with_text(created.error());
    s.window_.reset(*created);
    const auto handle = x11_handle(s.window_.get());
    if (!handle) fail_with_text(handle.error());
    kro_render::Instance instance = kro_render::instance();
    s.surface_ = kro_render::xlib_surface(instance, handle->display, handle->window, label);
    if (!s.surface_) fail_with_text("the window's GPU surface could not be made");
    auto gpu = kro_render::Gpu::create(std::move(instance), s.surface_.get());
    if (!gpu) fail(gpu.error());
    return {std::move(s), std::move(*gpu)};
}

WindowSurface::~WindowSurface() { release(); }

// Fills config_ from what the surface offers and ends by applying it through configure. It must
// run before configure or next_texture, which reuse the device, format and modes stored here.
void WindowSurface::choose_configuration(const kro_render::Gpu& gpu, bool vsync) {
    int w = 0, h = 0;
    // The size in pixels, which on a high-density display is larger than the window's size in
    // screen units.
    SDL_GetWindowSizeInPixels(window_.get(), &w, &h);
    WGPUSurfaceCapabilities caps{};
    if (wgpuSurfaceGetCapabilities(surface_.get(), gpu.adapter(), &caps) != WGPUStatus_Success ||
        caps.formatCount == 0)
        fail_with_text("surface not supported by the adapter");
    WGPUSurfaceConfiguration& c = config_;
    c.device = gpu.device();
    // The first format is the fallback; the first one that is not sRGB replaces it. An offer of
    // BGRA8UnormSrgb, BGRA8Unorm gives the second.
    c.format = caps.formats[0];
    for (std::size_t i = 0; i < caps.formatCount; ++i)
        if (!is_srgb_format(caps.formats[i])) {
            c.format = caps.formats[i];
            break;
        }
    c.alphaMode = WGPUCompositeAlphaMode_Auto;
    for (std::size_t i = 0; i < caps.alphaModeCount; ++i)
        if (caps.alphaModes[i] == WGPUCompositeAlphaMode_Opaque) c.alphaMode = WGPUCompositeAlphaMode_Opaque;
    c.usage = WGPUTextureUsage_RenderAttachment;
    // Copying from the frame is asked for when the surface allows it, since read_back has to copy
    // the texture out.
    if ((caps.usages & WGPUTextureUsage_CopySrc) != 0) c.usage |= WGPUTextureUsage_CopySrc;
    const auto offered = [&](WGPUPresentMode m) {
        for (std::size_t i = 0; i < caps.presentModeCount; ++i)
            if (caps.presentModes[i] == m) return true;
        return false;
    };
    // FIFO is the mode WebGPU guarantees, so it needs no check. Without vsync, mailbox is
    // preferred to immediate, and FIFO stays when neither is offered.
    c.presentMode = WGPUPresentMode_Fifo;
    if (!vsync) {
        if (offered(PRESENT_MAILBOX)) c.presentMode = PRESENT_MAILBOX;
        else if (offered(PRESENT_IMMEDIATE)) c.presentMode = PRESENT_IMMEDIATE;
    }
    // Frees the arrays caps points to, so it has to follow the last use of caps, including those
    // inside offered.
    wgpuSurfaceCapabilitiesFreeMembers(caps);
    configure(static_cast<std::uint32_t>(std::max(w, 0)), static_cast<std::uint32_t>(std::max(h, 0)));
}

// Applies a size and remakes the depth view to match, as the colour and depth attachments of a
// pass must have equal sizes. Zero sides, as of a minimised window, become 1 because WebGPU
// refuses a surface of size zero.
void WindowSurface::configure(std::uint32_t width, std::uint32_t height) {
    config_.width = std::max(width, 1u);
    config_.height = std::max(height, 1u);
    wgpuSurfaceConfigure(surface_.get(), &config_);
    depth_ = kro_render::depth_view(config_.device, config_.width, config_.height);
}

std::optional<kro_render::Texture> WindowSurface::next_texture(const kro_render::Gpu& gpu) {
    auto texture = gpu.acquire_frame(surface_.get());
    // When no frame could be had, the surface is configured again at the same size and this call
    // returns empty; the next call asks the renewed surface.
    if (!texture) configure(config_.width, config_.height);
    return texture;
}

std::expected<std::vector<std::uint8_t>, kro_render::RenderError> WindowSurface::read_back(
    const kro_render::Gpu& gpu, WGPUTexture texture) const {
    auto pixels = gpu.read_texture(texture, config_.width, config_.height);
    // Turns BGRA into RGBA by swapping bytes 0 and 2 of each pixel: 10, 20, 30, 255 becomes 30,
    // 20, 10, 255. Other formats pass unchanged.
    if (pixels && is_bgra_format(config_.format))
        for (std::size_t i = 0; i + 3 < pixels->size(); i += 4) std::swap((*pixels)[i], (*pixels)[i + 2]);
    return pixels;
}

void WindowSurface::present(const kro_render::Gpu& gpu) { gpu.present_frame(surface_.get()); }

// Drops the depth view, then unconfigures the surface before letting it go. The destructor calls
// it as well; a second call finds no surface and does nothing.
void WindowSurface::release() {
    depth_.reset();
    if (surface_) wgpuSurfaceUnconfigure(surface_.get());
    surface_.reset();
}

namespace {

// Window events, key presses and quits seen while close_asked pumps.
struct SeenClose {
    bool escape_quits = false;
    bool seen = false;
};

bool closes(const SDL_Event& e, bool escape_quits) {
    if (e.type == SDL_QUIT) return true;
    if (e.type == SDL_WINDOWEVENT) return e.window.event == SDL_WINDOWEVENT_CLOSE;
    // Compared by scancode, the key's physical place, so the keyboard layout does not matter.
    return escape_quits && e.type == SDL_KEYDOWN && e.key.keysym.scancode == SDL_SCANCODE_ESCAPE;
}

int watch_close(void* user, SDL_Event* e) {
    auto& seen = *static_cast<SeenClose*>(user);
    if (closes(*e, seen.escape_quits)) seen.seen = true;
    // SDL ignores what an event watch returns; the event is queued either way.
    return 1;
}

// The events of [first, last] already queued, at most COUNT of them.
bool queued_close(Uint32 first, Uint32 last, bool escape_quits) {
    constexpr int COUNT = 256;
    SDL_Event events[COUNT];
    // Peeking leaves the events queued for the window's own loop. On an error n is negative and
    // the loop does not run.
    const int n = SDL_PeepEvents(events, COUNT, SDL_PEEKEVENT, first, last);
    for (int i = 0; i < n; ++i)
        if (closes(events[i], escape_quits)) return true;
    return false;
}

}  // namespace

bool close_asked(bool escape_quits) {
    // What this pump brings is watched as it comes (however many events
    // come with it); what was queued before is looked at in the queue.
    SeenClose seen{escape_quits, false};
    SDL_AddEventWatch(watch_close, &seen);
    SDL_PumpEvents();
    // The watch holds a pointer to the local seen, so it has to be removed before this function
    // returns.
    SDL_DelEventWatch(watch_close, &seen);
    return seen.seen || SDL_HasEvent(SDL_QUIT) || queued_close(SDL_WINDOWEVENT, SDL_WINDOWEVENT, escape_quits) ||
           (escape_quits && queued_close(SDL_KEYDOWN, SDL_KEYDOWN, true));
}

CloseInGpuWaits::CloseInGpuWaits(bool escape_quits, std::function<void()> close, std::function<bool()> terminating)
    : check_([escape_quits, close = std::move(close), terminating = std::move(terminating)] {
          // An empty terminating function is skipped, as calling one would throw. When it answers
          // true, close_asked is not run and no events are pumped. The check gives false once it
          // has called close, and true to go on.
          if ((terminating && terminating()) || close_asked(escape_quits)) {
              close();
              return false;
          }
          return true;
      }) {}

}  // namespace kro_game
