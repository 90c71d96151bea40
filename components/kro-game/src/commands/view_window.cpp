// The view subcommand's window: an SDL window on X11 with a GPU surface,
// drawn continuously, turned by the mouse, its clip paused and changed by
// the keys.

#include <SDL.h>
#include <SDL_syswm.h>

#include <fmt/format.h>

#include "kro_formats/load_budget.hpp"
#include "kro_game/window/display.hpp"
#include "kro_game/base/fatal.hpp"
#include "kro_game/commands/view.hpp"
#include "kro_game/window/window_surface.hpp"
#include "kro_os/print.hpp"

namespace kro_game {

namespace {

// Owns the SDL window and SDL's own shutdown. SDL_Quit runs even when no window was made, so the
// failed-creation case is covered too. In view_command it is declared before the GPU objects;
// locals are destroyed in reverse order, so the X11 window outlives whatever was built on it.
struct Window {
    SDL_Window* window = nullptr;
    ~Window() {
        if (window != nullptr) SDL_DestroyWindow(window);
        SDL_Quit();
    }
};

// The config is kept between calls because a resize changes only its width and height, and a lost
// frame configures again with the last size. The depth view must match that size.
struct SurfaceState {
    kro_render::Surface surface;
    WGPUSurfaceConfiguration config{};
    kro_render::TextureView depth;
};

// Needs the device, format, usage and modes already filled in s.config. A size of 0, as a
// collapsed window may report, becomes 1, since WebGPU refuses empty surfaces and textures. The
// depth view is remade on each call because a render pass needs its colour and depth attachments
// to be of equal size.
void configure(SurfaceState& s, WGPUDevice device, std::uint32_t width, std::uint32_t height) {
    s.config.width = std::max(width, 1u);
    s.config.height = std::max(height, 1u);
    wgpuSurfaceConfigure(s.surface.get(), &s.config);
    s.depth = kro_render::depth_view(device, s.config.width, s.config.height);
}

}  // namespace

void view_command(const Args& args, std::unique_ptr<kro_assets::GameData> data) {
    ViewApp app(load_models(*data, args), args, ViewApp::Clock::now());

    if (auto video = start_video(); !video) fail_with_text(video.error());
    Window win;
    win.window = SDL_CreateWindow("KRO viewer", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 1280, 720,
                                  SDL_WINDOW_RESIZABLE);
    if (win.window == nullptr) fail_with_text(SDL_GetError());
    SDL_SysWMinfo info;
    // SDL compares this version with its own before it fills the struct, so it must be set before
    // the call below.
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(win.window, &info)) fail_with_text(SDL_GetError());
    // info.info is a union, and its x11 member holds meaning only for this subsystem. The display
    // and window handles below rely on this check.
    if (info.subsystem != SDL_SYSWM_X11) fail_with_text("the view window needs an X11 display");
    // A close asked while the GPU is waited for ends the view as Escape does.
    const CloseInGpuWaits closing(true, [] { exit_now(0); });

    kro_render::Instance instance = kro_render::instance();
    SurfaceState s;
    s.surface = kro_render::xlib_surface(instance, info.info.x11.display,
                                         static_cast<std::uint64_t>(info.info.x11.window), "view");
    if (!s.surface) fail_with_text("the window's GPU surface could not be made");
    auto gpu = kro_render::Gpu::create(std::move(instance), s.surface.get());
    if (!gpu) fail(gpu.error());
    kro_os::print::err("adapter: {}", gpu->adapter_name());

    int w = 0, h = 0;
    SDL_GetWindowSize(win.window, &w, &h);
    WGPUSurfaceCapabilities caps{};
    if (wgpuSurfaceGetCapabilities(s.surface.get(), gpu->adapter(), &caps) != WGPUStatus_Success ||
        caps.formatCount == 0)
        fail_with_text("surface not supported by the adapter");
    s.config.device = gpu->device();
    // The first listed format is the fallback; the first 8-bit sRGB one replaces it. With
    // {BGRA8Unorm, RGBA8UnormSrgb} the loop picks the second. The renderer is later created for
    // the same format, as its pipelines must match the surface.
    s.config.format = caps.formats[0];
    for (std::size_t i = 0; i < caps.formatCount; ++i)
        if (caps.formats[i] == WGPUTextureFormat_RGBA8UnormSrgb || caps.formats[i] == WGPUTextureFormat_BGRA8UnormSrgb) {
            s.config.format = caps.formats[i];
            break;
        }
    s.config.usage = WGPUTextureUsage_RenderAttachment;
    s.config.alphaMode = caps.alphaModeCount > 0 ? caps.alphaModes[0] : WGPUCompositeAlphaMode_Auto;
    // Fifo waits for the display's refresh, which paces the drawing loop; WebGPU surfaces have to
    // offer it, so it needs no look at caps.
    s.config.presentMode = WGPUPresentMode_Fifo;
    // Frees the format and alpha mode arrays, so the values wanted from them are copied into the
    // config first.
    wgpuSurfaceCapabilitiesFreeMembers(caps);
    configure(s, gpu->device(), static_cast<std::uint32_t>(std::max(w, 0)), static_cast<std::uint32_t>(std::max(h, 0)));

    kro_render::Renderer renderer = kro_render::Renderer::create(gpu->device(), gpu->queue(), s.config.format);
    std::vector<kro_render::GpuModel> gpu_models;
    // The models' pictures are one load.
    kro_formats::LoadBudget load("the view");
    const kro_formats::LoadBudget::Scope in_load(load);
    for (const kro_assets::Model& m : app.models().models) {
        auto uploaded = renderer.upload_model(*gpu, *data, m);
        if (!uploaded) fail(uploaded.error());
        gpu_models.push_back(std::move(*uploaded));
    }
    std::vector<const kro_render::GpuModel*> list;
    // Pointers are taken only once gpu_models is full: a later push_back could move the elements
    // and leave these dangling.
    for (const auto& m : gpu_models) list.push_back(&m);
    const std::string title = app.select_clip(0, ViewApp::Clock::now());
    SDL_SetWindowTitle(win.window, title.c_str());

    bool running = true;
    while (running) {
        SDL_Event e;
        // All waiting events are handled before a frame is drawn, so a burst of mouse motion costs
        // one redraw and not one for each event.
        while (SDL_PollEvent(&e)) {
            const auto now = ViewApp::Clock::now();
            switch (e.type) {
            case SDL_QUIT: running = false; break;
            case SDL_WINDOWEVENT:
                // SIZE_CHANGED comes for any change of size, whether made by the user or by a
                // call; data1 is the new width and data2 the new height.
                if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
                    configure(s, gpu->device(), static_cast<std::uint32_t>(std::max(e.window.data1, 0)),
                              static_cast<std::uint32_t>(std::max(e.window.data2, 0)));
                break;
            case SDL_KEYDOWN:
                if (e.key.keysym.sym == SDLK_SPACE) app.toggle_pause(now);
                if (e.key.keysym.sym == SDLK_ESCAPE) running = false;
                if (e.key.keysym.sym == SDLK_LEFT || e.key.keysym.sym == SDLK_RIGHT) {
                    const std::string t = app.select_clip(e.key.keysym.sym == SDLK_LEFT ? -1 : 1, now);
                    SDL_SetWindowTitle(win.window, t.c_str());
                }
                break;
            case SDL_MOUSEMOTION: app.cursor_moved(e.motion.x, e.motion.y); break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP:
                // Press and release share this case; the flag passed is true for a press and false
                // for a release.
                if (e.button.button == SDL_BUTTON_LEFT) app.left_button(e.type == SDL_MOUSEBUTTONDOWN);
                break;
            case SDL_MOUSEWHEEL: app.wheel(static_cast<double>(e.wheel.preciseY), 0.0); break;
            default: break;
            }
        }
        // Leaves before another frame is acquired; events queued behind the quit have still been
        // handled.
        if (!running) break;
        app.models().pose(*gpu, gpu_models, app.time(ViewApp::Clock::now()));
        const std::optional<kro_render::Texture> frame = gpu->acquire_frame(s.surface.get());
        // Without a frame the surface is configured again at its present size and the loop starts
        // over, so events are still read and a quit still works while frames fail.
        if (!frame) {
            configure(s, gpu->device(), s.config.width, s.config.height);
            continue;
        }
        const kro_render::Texture& texture = *frame;
        // Declared after the frame, so the view is released before the texture it looks into.
        const kro_render::TextureView view(wgpuTextureCreateView(texture.get(), nullptr));
        const std::vector<kro_assets::Model>& models = app.models().models;
        // The first model alone sets the framing; without models there are no bounds, and
        // models[0] is not touched.
        const kro_render::Camera cam =
            frame_camera(models.empty() ? std::nullopt : models[0].bounds(), app.yaw(), app.pitch(), app.zoom());
        renderer.render(*gpu, view.get(), s.depth.get(), s.config.width, s.config.height, list, cam);
        gpu->present_frame(s.surface.get());
        if (const auto fault = gpu->fault()) fail_with_text(*fault);
    }
    // The surface goes before the device it was configured for.
    s.depth.reset();
    wgpuSurfaceUnconfigure(s.surface.get());
    // s is declared before gpu, so at scope end it would be destroyed after it. Resetting by hand
    // turns that order round.
    s.surface.reset();
}

}  // namespace kro_game
