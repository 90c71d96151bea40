/*
 * Runs an application inside an SDL window drawn through WebGPU, or without a window into a pixel
 * buffer. run_window opens a hidden window, builds the GPU surface and renderer, then loops: wait,
 * drain events, update the app, draw, present, and carry out what the app asked for in its
 * HostFrame. hit_test answers SDL from a HitState that this loop refreshes. render_offscreen takes
 * the same drawing steps at a fixed rate and returns the final pixels. HeadlessGui and
 * RecordingTextures work without a GPU. In both drawing paths fonts must be baked and prepared
 * before ImGui::NewFrame.
 */
#include "kro_style/host.hpp"

#include <SDL.h>
#include <SDL_syswm.h>
#include <backends/imgui_impl_sdl.h>

#include <algorithm>

#include "kro_os/display.hpp"
#include "kro_os/print.hpp"
#include "kro_render/overlay.hpp"

namespace kro_style {

using namespace kro_render;

namespace {

// The longest the idle loop sleeps without an event.
constexpr int IDLE_WAIT_MS = 1000;
// In window units, as SDL gives the pointer position, not in pixels.
constexpr float GRIP = 6.0f;

// Written by the loop in run_window after the app's update and read by hit_test, so answers follow
// the last update.
struct HitState {
    // With no value, no part of the window drags it.
    std::optional<Rect> drag;
    // Parts of the drag area that keep their clicks for the interface.
    std::vector<Rect> holes;
    bool maximised = false;
    bool over_item = false;
};

// Corners come before plain edges, because a corner point passes both edge tests. In a window 800
// wide, x = 795 leaves 5, under the grip of 6, and counts as the right edge; x = 794 leaves 6 and
// does not. A maximised window has no grips, so its outermost points can still drag or click.
SDL_HitTestResult SDLCALL hit_test(SDL_Window* window, const SDL_Point* at, void* data) {
    const auto* s = static_cast<const HitState*>(data);
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    const float x = static_cast<float>(at->x), y = static_cast<float>(at->y);
    if (!s->maximised) {
        const bool left = x < GRIP, right = static_cast<float>(w) - x < GRIP;
        const bool top = y < GRIP, bottom = static_cast<float>(h) - y < GRIP;
        if (left && top) return SDL_HITTEST_RESIZE_TOPLEFT;
        if (left && bottom) return SDL_HITTEST_RESIZE_BOTTOMLEFT;
        if (left) return SDL_HITTEST_RESIZE_LEFT;
        if (right && top) return SDL_HITTEST_RESIZE_TOPRIGHT;
        if (right && bottom) return SDL_HITTEST_RESIZE_BOTTOMRIGHT;
        if (right) return SDL_HITTEST_RESIZE_RIGHT;
        if (top) return SDL_HITTEST_RESIZE_TOP;
        if (bottom) return SDL_HITTEST_RESIZE_BOTTOM;
    }
    const auto inside = [&](const Rect& r) { return x >= r.min.x && x < r.max.x && y >= r.min.y && y < r.max.y; };
    // over_item keeps a hovered ImGui item clickable even where the app listed no hole for it.
    if (s->drag && !s->over_item && inside(*s->drag) && std::none_of(s->holes.begin(), s->holes.end(), inside))
        return SDL_HITTEST_DRAGGABLE;
    return SDL_HITTEST_NORMAL;
}

struct SdlSession {
    bool video = false;
    SDL_Window* window = nullptr;
    // The window goes before the subsystem that made it. The early returns in run_window rely on
    // this for their cleanup.
    ~SdlSession() {
        if (window != nullptr) SDL_DestroyWindow(window);
        if (video) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
};

// Makes its context current on construction. Declared first in a block, it is destroyed last,
// after the renderer and app that use it.
struct GuiContext {
    ImGuiContext* context = ImGui::CreateContext();
    GuiContext() {
        ImGui::SetCurrentContext(context);
        // A null name stops ImGui from keeping its settings in a file on disk.
        ImGui::GetIO().IniFilename = nullptr;
        ImGui::GetIO().LogFilename = nullptr;
    }
    ~GuiContext() { ImGui::DestroyContext(context); }
};

// A surface cannot be configured with a zero side, so each is raised to at least 1. The size stays
// in config, which the loop later draws with.
void configure(WGPUSurface surface, WGPUSurfaceConfiguration& config, std::uint32_t w, std::uint32_t h) {
    config.width = std::max(w, 1u);
    config.height = std::max(h, 1u);
    wgpuSurfaceConfigure(surface, &config);
}

}  // namespace

void Repaint::request() const {
    // Type 0 means there is no event to send. Otherwise the pushed event ends the wait in
    // run_window, which then draws.
    if (event_type_ == 0) return;
    SDL_Event e{};
    e.type = event_type_;
    SDL_PushEvent(&e);
}

// The minimum wins over the display. Asked 1200 with minimum 800, a usable 1024 gives 1024, but a
// usable 600 gives 800. A usable size of 0 means unknown and sets no limit.
std::pair<int, int> fitted_window_size(const WindowOptions& o, int usable_width, int usable_height) {
    const auto fit = [](int asked, int minimum, int usable) {
        return std::max(std::min(asked, usable > 0 ? usable : asked), minimum);
    };
    return {fit(o.width, o.min_width, usable_width), fit(o.height, o.min_height, usable_height)};
}

// Used for the first title and for later changes, so both are treated alike.
std::string window_title(std::string_view title) { return kro_os::print::line(title); }

std::expected<void, HostError> run_window(const WindowOptions& options, const AppCreator& creator) {
    // Declared first so that it is destroyed last, after the surface and GPU objects built on its
    // window.
    SdlSession sdl;
    if (!kro_os::display_named()) return std::unexpected(HostError{kro_os::no_display()});
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return std::unexpected(HostError{kro_os::no_display(SDL_GetError())});
    // Set only once SDL has started, so a failed start is not shut down.
    sdl.video = true;
    // SDL's fallback without a window system puts no window on screen.
    if (const char* d = SDL_GetCurrentVideoDriver(); d == nullptr || (std::string_view(d) != "x11" && std::string_view(d) != "wayland"))
        return std::unexpected(HostError{kro_os::no_display()});
    const Uint32 repaint_event = SDL_RegisterEvents(1);
    // Hidden until the app exists, so a failure during setup shows no window.
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI;
    if (options.borderless) flags |= SDL_WINDOW_BORDERLESS;
    // Fitted to the display it opens on, so no panel or status line is cut off.
    SDL_Rect usable{};
    // On failure the zero size tells fitted_window_size to apply no display limit.
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) usable = SDL_Rect{};
    const auto [width, height] = fitted_window_size(options, usable.w, usable.h);
    sdl.window = SDL_CreateWindow(window_title(options.title).c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                                  height, flags);
    if (sdl.window == nullptr) return std::unexpected(HostError{SDL_GetError()});
    SDL_SetWindowMinimumSize(sdl.window, options.min_width, options.min_height);
    if (options.icon) {
        // The surface borrows the icon's pixels, four bytes each, without copying; SDL's signature
        // asks for a mutable pointer, hence the cast. SDL_SetWindowIcon takes its own copy, so the
        // surface is freed right after. Failure here only leaves the window without an icon.
        SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(
            const_cast<std::uint8_t*>(options.icon->rgba.data()), static_cast<int>(options.icon->width),
            static_cast<int>(options.icon->height), 32, static_cast<int>(options.icon->width * 4),
            SDL_PIXELFORMAT_RGBA32);
        if (icon != nullptr) {
            SDL_SetWindowIcon(sdl.window, icon);
            SDL_FreeSurface(icon);
        }
    }
    HitState hits;
    // SDL keeps the address of hits, so it must stay in place while the loop runs.
    if (options.borderless) SDL_SetWindowHitTest(sdl.window, hit_test, &hits);

    SDL_SysWMinfo info;
    // SDL reads the version from info to know its layout, so it has to be filled in before the
    // call.
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(sdl.window, &info)) return std::unexpected(HostError{SDL_GetError()});
    // A Wayland session passes the driver check above but ends here, as the surface is made from
    // an Xlib display and window.
    if (info.subsystem != SDL_SYSWM_X11) return std::unexpected(HostError{"the window needs an X11 display"});
    Instance instance = kro_render::instance();
    // Made before the GPU, because Gpu::create takes the surface it will draw to.
    Surface surface = kro_render::xlib_surface(instance, info.info.x11.display,
                                               static_cast<std::uint64_t>(info.info.x11.window), "window");
    if (!surface) return std::unexpected(HostError{"the window's GPU surface could not be made"});
    auto gpu = Gpu::create(std::move(instance), surface.get());
    if (!gpu) return std::unexpected(HostError{gpu.error().message});

    WGPUSurfaceCapabilities caps{};
    if (wgpuSurfaceGetCapabilities(surface.get(), gpu->adapter(), &caps) != WGPUStatus_Success ||
        caps.formatCount == 0)
        return std::unexpected(HostError{"surface not supported by the adapter"});
    WGPUSurfaceConfiguration config{};
    config.device = gpu->device();
    // The first listed format is the fallback; the loop replaces it with the first plain 8-bit
    // BGRA or RGBA format offered. The renderer is created with the same choice.
    config.format = plain_format(caps.formats[0]);
    for (std::size_t i = 0; i < caps.formatCount; ++i)
        if (caps.formats[i] == WGPUTextureFormat_BGRA8Unorm || caps.formats[i] == WGPUTextureFormat_RGBA8Unorm) {
            config.format = caps.formats[i];
            break;
        }
    config.usage = WGPUTextureUsage_RenderAttachment;
    config.alphaMode = caps.alphaModeCount > 0 ? caps.alphaModes[0] : WGPUCompositeAlphaMode_Auto;
    // Fifo presents in step with the display and is the mode WebGPU surfaces have to support.
    config.presentMode = WGPUPresentMode_Fifo;
    // The format and alpha lists belong to caps, so they are freed only after the last read.
    wgpuSurfaceCapabilitiesFreeMembers(caps);
    int pw = 0, ph = 0;
    // On a high-density display the pixel size can exceed the window size, and the surface needs
    // pixels.
    SDL_GetWindowSizeInPixels(sdl.window, &pw, &ph);
    configure(surface.get(), config, static_cast<std::uint32_t>(pw), static_cast<std::uint32_t>(ph));

    {
        GuiContext gui;
        auto renderer = GuiRenderer::create(*gpu, config.format);
        ImGui_ImplSDL2_InitForVulkan(sdl.window);
        Context look;
        look.textures = renderer.get();
        HostFrame frame;
        frame.look = &look;
        frame.renderer = renderer.get();
        frame.gpu = &*gpu;
        frame.repaint = Repaint(repaint_event);
        frame.window = sdl.window;
        std::unique_ptr<HostApp> app = creator(frame);
        SDL_ShowWindow(sdl.window);
        const auto started = std::chrono::steady_clock::now();
        auto frame_start = started;
        // A creator that returns null ends the run without entering the loop.
        bool running = app != nullptr;
        int settle = 2;  // the toolkit needs a second frame to show what input changed
        while (running) {
            SDL_Event e;
            // While settle is above 0 the loop only polls. An event sets it to 2, so two more
            // frames follow the one that handled it before the loop sleeps again.
            int wait = settle > 0 ? 0 : IDLE_WAIT_MS;
            if (settle == 0 && frame.repaint_after) {
                // Counted from the start of the frame that asked.
                const auto due = frame_start + *frame.repaint_after - std::chrono::steady_clock::now();
                // A time already past gives 0 and polls; a delay over one second is cut to one
                // second.
                wait = static_cast<int>(std::clamp<std::int64_t>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(due).count(), 0, IDLE_WAIT_MS));
            }
            bool got = wait == 0 ? SDL_PollEvent(&e) != 0 : SDL_WaitEventTimeout(&e, wait) != 0;
            // A timeout with nothing to draw goes back to waiting. A requested repaint or an app
            // that draws when idle goes on to a frame.
            if (!got && settle == 0 && !app->draws_when_idle() && !frame.repaint_after) continue;
            settle = std::max(settle - 1, 0);
            // Starts fresh each time, so requests from the previous frame are not repeated. The
            // previous frame stays in frame for its repaint_after.
            HostFrame next;
            next.look = &look;
            next.renderer = renderer.get();
            next.gpu = &*gpu;
            next.repaint = frame.repaint;
            next.window = sdl.window;
            next.maximised = (SDL_GetWindowFlags(sdl.window) & SDL_WINDOW_MAXIMIZED) != 0;
            bool close = false;
            while (got) {
                // The whole queue is drained before drawing, so a burst of input costs one update.
                settle = 2;
                if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                    SDL_GetWindowSizeInPixels(sdl.window, &pw, &ph);
                    configure(surface.get(), config, static_cast<std::uint32_t>(pw), static_cast<std::uint32_t>(ph));
                }
                const bool quit = e.type == SDL_QUIT ||
                                  (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE);
                if (quit) {
                    close = true;
                } else if (e.type != repaint_event && !app->filter_event(e)) {
                    // The repaint event has done its work by waking the loop, and events the app
                    // filters out are kept from ImGui.
                    ImGui_ImplSDL2_ProcessEvent(&e);
                }
                got = SDL_PollEvent(&e) != 0;
            }
            // The app may refuse to close; the loop then carries on and draws this frame.
            if (close && app->close_requested(next)) break;

            frame_start = std::chrono::steady_clock::now();
            next.time = std::chrono::duration<double>(frame_start - started).count();
            look.look.fonts.bake_missing(renderer->max_texture_side());
            renderer->prepare_fonts();
            ImGui_ImplSDL2_NewFrame();
            ImGui::NewFrame();
            app->update(next);
            ImGui::Render();
            hits.drag = next.drag_area;
            hits.holes = next.drag_holes;
            hits.maximised = next.maximised;
            hits.over_item = ImGui::IsAnyItemHovered();

            const std::optional<kro_render::Texture> target = gpu->acquire_frame(surface.get());
            if (!target) {
                // No texture could be had, so the surface is set up again at its current size.
                // With settle at 1 the next try comes without a sleep.
                configure(surface.get(), config, config.width, config.height);
                settle = 1;
                frame = std::move(next);
                continue;
            }
            const kro_render::Texture& texture = *target;
            const TextureView view(wgpuTextureCreateView(texture.get(), nullptr));
            const ImVec4 clear = to_im_vec(look.look.theme.window_fill);
            renderer->render(ImGui::GetDrawData(), view.get(), config.width, config.height, clear);
            gpu->present_frame(surface.get());
            if (const auto fault = gpu->fault()) return std::unexpected(HostError{*fault});

            // Window changes wait until the frame has been presented.
            if (next.title) SDL_SetWindowTitle(sdl.window, window_title(*next.title).c_str());
            if (next.minimise) SDL_MinimizeWindow(sdl.window);
            if (next.toggle_maximise) {
                if (next.maximised)
                    SDL_RestoreWindow(sdl.window);
                else
                    SDL_MaximizeWindow(sdl.window);
            }
            if (next.close) running = false;
            // Characters the fonts lacked are baked before the next frame,
            // which draws them.
            if (look.look.fonts.has_missing()) settle = std::max(settle, 1);
            // Kept for the next wait, which reads its repaint_after.
            frame = std::move(next);
        }
        // The app and the cached gradient textures are released while the renderer and ImGui
        // context still exist.
        app.reset();
        look.gradients.clear();
        ImGui_ImplSDL2_Shutdown();
        ImGui::GetIO().Fonts->SetTexID(nullptr);
    }
    wgpuSurfaceUnconfigure(surface.get());
    surface.reset();
    return {};
}

// Each pass draws to the same target and only the final state is read back. before_frame may be
// empty. With frames at 0 the app is created but never updated.
std::expected<std::vector<std::uint8_t>, HostError> render_offscreen(std::uint32_t width, std::uint32_t height,
                                                                     int frames, const AppCreator& creator,
                                                                     const std::function<void(int)>& before_frame) {
    auto gpu = Gpu::headless();
    if (!gpu) return std::unexpected(HostError{gpu.error().message});
    const OverlayTarget target = OverlayTarget::create(gpu->device(), width, height);
    std::vector<std::uint8_t> pixels;
    {
        GuiContext gui;
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = {static_cast<float>(width), static_cast<float>(height)};
        io.DeltaTime = 1.0f / 60.0f;
        auto renderer = GuiRenderer::create(*gpu, WGPUTextureFormat_RGBA8Unorm);
        Context look;
        look.textures = renderer.get();
        HostFrame frame;
        frame.look = &look;
        frame.renderer = renderer.get();
        frame.gpu = &*gpu;
        std::unique_ptr<HostApp> app = creator(frame);
        if (app == nullptr) return std::unexpected(HostError{"no application"});
        for (int i = 0; i < frames; ++i) {
            if (before_frame) before_frame(i);
            look.look.fonts.bake_missing(renderer->max_texture_side());
            renderer->prepare_fonts();
            HostFrame next;
            next.look = &look;
            next.renderer = renderer.get();
            next.gpu = &*gpu;
            // Time comes from the frame index, not a clock: frame 30 is at 0.5 seconds on every
            // run, in step with DeltaTime.
            next.time = i / 60.0;
            ImGui::NewFrame();
            app->update(next);
            ImGui::Render();
            renderer->render(ImGui::GetDrawData(), target.view.get(), width, height,
                             to_im_vec(look.look.theme.window_fill));
        }
        auto read = target.read(*gpu);
        if (!read) return std::unexpected(HostError{read.error().message});
        pixels = std::move(*read);
        if (const auto fault = gpu->fault()) return std::unexpected(HostError{*fault});
        app.reset();
        look.gradients.clear();
        io.Fonts->SetTexID(nullptr);
    }
    return pixels;
}

HeadlessGui::HeadlessGui(float width, float height) {
    context_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = {width, height};
    io.DeltaTime = 1.0f / 60.0f;
    // As the window's renderer does: long lists split with vertex offsets.
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
}

HeadlessGui::~HeadlessGui() { ImGui::DestroyContext(context_); }

// dt must be above zero, as ImGui asserts on it after the first frame. The context is made current
// again because another one may have taken its place.
void HeadlessGui::new_frame(float dt) {
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    io.DeltaTime = dt;
    if (!io.Fonts->IsBuilt()) io.Fonts->Build();
    // With no renderer to upload the font texture, a non-null id is set by hand.
    if (io.Fonts->TexID == nullptr) io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(std::uintptr_t{1}));
    ImGui::NewFrame();
}

// The returned data belongs to ImGui and holds until the next new_frame.
ImDrawData* HeadlessGui::end_frame() {
    ImGui::Render();
    return ImGui::GetDrawData();
}

// Keeps a copy of the texels in uploads for later inspection. Ids advance by 16, so successive
// textures differ, but they refer to no GPU object.
TextureRef RecordingTextures::upload(std::string_view name, std::uint32_t width, std::uint32_t height,
                                     std::span<const std::uint8_t> rgba, TextureOptions options) {
    uploads.push_back({std::string(name), width, height, options, {rgba.begin(), rgba.end()}});
    const auto id = reinterpret_cast<ImTextureID>(next_);
    next_ += 16;
    return std::make_shared<const Texture>(id, width, height);
}

}  // namespace kro_style
