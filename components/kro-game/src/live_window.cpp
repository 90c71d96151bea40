// The live front end's window side: the front end's render host over an SDL
// window's surface, or over an offscreen virtual surface for timed captures
// that need no display; and the loops that drive LiveApp through either.

#include "kro_game/live_window.hpp"

#include <SDL.h>

#include <algorithm>
#include <thread>

#include <fmt/format.h>

#include "kro_game/fatal.hpp"
#include "kro_game/stadium_loaders.hpp"
#include "kro_render/lib.hpp"

namespace kro_game::live {

namespace {

// These two modes are tried in place of Fifo when vsync is off, mailbox first.
constexpr auto PRESENT_IMMEDIATE = static_cast<WGPUPresentMode>(3);
constexpr auto PRESENT_MAILBOX = static_cast<WGPUPresentMode>(4);
// The virtual surface presents at most this often, as a 60 Hz display would.
constexpr std::chrono::nanoseconds VIRTUAL_FRAME{16'666'667};

// Used to pass over sRGB formats when the surface format is chosen; a format outside these three
// counts as plain.
bool is_srgb(WGPUTextureFormat f) {
    return f == WGPUTextureFormat_RGBA8UnormSrgb || f == WGPUTextureFormat_BGRA8UnormSrgb ||
           f == WGPUTextureFormat_BC7RGBAUnormSrgb;
}
// Tells read_back that the bytes come blue first and have to be swapped.
bool is_bgra(WGPUTextureFormat f) { return f == WGPUTextureFormat_BGRA8Unorm || f == WGPUTextureFormat_BGRA8UnormSrgb; }

// The render host and its GPU, shared by both surfaces.
class HostView : public LiveView {
public:
    // Uses gpu_ and host_ unchecked, so make_host must have run; both derived constructors see to
    // that.
    bool play_cutscene(std::string_view name, const cutscene::TeamPair& teams,
                       const cutscene::CutsceneCast& cast) override {
        return host_->play_cutscene(*gpu_, name, teams, cast, cutscene::Origin{});
    }
    std::optional<CutsceneClock> cutscene() override {
        const auto& c = host_->cutscene();
        if (!c) return std::nullopt;
        return CutsceneClock{c->elapsed, cutscene_end(c->scene.length, c->scene.slow_motion)};
    }
    // Each call covers the time since the call before it and then moves the mark up to the elapsed
    // time. Until the cutscene's start is set it returns nothing and leaves the mark alone.
    std::vector<std::string> cutscene_triggers() override {
        auto& c = host_->cutscene();
        if (!c || !c->start) return {};
        std::vector<std::string> names = cutscene::events_between(c->scene, c->events_done, c->elapsed);
        c->events_done = c->elapsed;
        return names;
    }
    void drop_cutscene() override { host_->cutscene().reset(); }
    void tick_match(const kro_sim::World& world, double t) override { host_->tick_arena(world, t); }
    void drop_match() override { host_->drop_arena(); }
    std::array<double, 2> camera_dir() const override { return host_->camera_dir; }

    void draw_front_end(const kro_plix::ScreenFrame& frame, const kro_plix::FrontEnd& fe, kro_frontend::Disc& disc,
                        const FeFrameInputs& inputs) override {
        host_->draw(*gpu_, target(), frame, fe, disc, inputs);
    }
    void draw_movie(std::optional<std::array<std::uint32_t, 2>> fit,
                    const std::optional<FeHost::MoviePicture>& picture) override {
        host_->draw_movie(*gpu_, target(), fit, picture);
    }

protected:
    // gpu_ has to be filled first, since the host is created from it. The look is set in two
    // places, on the renderer and on the host, and the two must agree.
    void make_host(WGPUTextureFormat format, const kro_assets::GameData& data, const HostSetup& setup) {
        host_.emplace(FeHost::create(*gpu_, format, data));
        kro_render::Renderer& r = host_->renderer();
        r.replacements = setup.replacements;
        r.compression = {setup.bc7.compress, setup.bc7.folder};
        r.look = setup.remastered ? kro_render::Look::Remastered : kro_render::Look::Original;
        host_->remastered = setup.remastered;
    }
    // Built afresh for each draw, because resizing and acquiring replace the views it hands out.
    virtual FeTarget target() const = 0;

    // Declared ahead of host_ so that it is destroyed after it: members go in reverse order, and
    // the host was made from this GPU.
    std::optional<kro_render::Gpu> gpu_;
    std::optional<FeHost> host_;
};

// An offscreen texture in place of a window: no display needed.
class VirtualView final : public HostView {
public:
    // The order is fixed by use: make_host and resize both need gpu_, and size() and target() read
    // target_ unchecked, so it must be filled before the constructor ends.
    VirtualView(const kro_assets::GameData& data, std::uint32_t width, std::uint32_t height, const HostSetup& setup) {
        auto gpu = kro_render::Gpu::headless();
        if (!gpu) fail_with_text(gpu.error().to_string());
        gpu_.emplace(std::move(*gpu));
        fmt::print(stderr, "adapter: {}\n", gpu_->adapter_name());
        make_host(WGPUTextureFormat_RGBA8UnormSrgb, data, setup);
        resize(width, height);
    }
    // Lets go of the host and the texture while the GPU they were made on, held by the base class,
    // still exists.
    ~VirtualView() override {
        host_.reset();
        target_.reset();
    }

    std::array<std::uint32_t, 2> size() const override { return {target_->width, target_->height}; }
    // Replaces the whole texture, so earlier pixels are lost. A zero side becomes 1, so 0 by 720
    // gives 1 by 720.
    void resize(std::uint32_t width, std::uint32_t height) override {
        target_.emplace(kro_render::Offscreen::create(gpu_->device(), std::max(width, 1u), std::max(height, 1u)));
    }
    // There is no display to ask, so a standard list is offered whatever the window mode.
    std::vector<DisplayMode> display_modes(kro_settings::WindowMode) const override {
        return standard_display_modes(target_->width, target_->height);
    }
    void apply_display_size(std::uint32_t width, std::uint32_t height, kro_settings::WindowMode) override {
        resize(width, height);
    }
    void set_title(const std::string& title) override { title_ = title; }
    // The texture is there at any time, so no frame is skipped for want of a surface.
    bool acquire() override { return true; }
    std::expected<std::vector<std::uint8_t>, std::string> read_back() override {
        auto pixels = target_->read(*gpu_);
        if (!pixels) return std::unexpected(pixels.error().to_string());
        return std::move(*pixels);
    }
    // Nothing has to be shown, but this is still where a GPU fault found during the frame becomes
    // fatal.
    void present() override {
        if (const auto fault = gpu_->fault()) fail_with_text(*fault);
    }

private:
    FeTarget target() const override {
        return {target_->view.get(), target_->plain_view.get(), target_->depth.get(), target_->width, target_->height};
    }
    std::optional<kro_render::Offscreen> target_;
    std::string title_;
};

// An SDL window and its GPU surface.
class WindowView final : public HostView {
public:
    // Each step needs the one before it: window, X11 handle, surface, a GPU created for that
    // surface, then the configuration. The host waits until the format is known, and the closing
    // resize configures the surface for the first time.
    WindowView(const kro_assets::GameData& data, const LiveOptions& options, const HostSetup& setup) {
        const SdlMonitors monitors;
        const WindowAttributes attributes = window_attributes(monitors, std::string(WINDOW_TITLE), options.size[0],
                                                              options.size[1], options.window_mode);
        auto created = create_sdl_window(attributes);
        if (!created) fail_with_text(created.error());
        window_ = *created;
        const auto handle = x11_handle(window_);
        if (!handle) fail_with_text(handle.error());
        kro_render::Instance instance = kro_render::instance();
        WGPUSurfaceSourceXlibWindow xlib{};
        // The type tag is how the WebGPU library recognises the chained struct, so the X11 window
        // would not be understood without it.
        xlib.chain.sType = WGPUSType_SurfaceSourceXlibWindow;
        xlib.display = handle->display;
        xlib.window = handle->window;
        WGPUSurfaceDescriptor desc{};
        desc.nextInChain = &xlib.chain;
        desc.label = kro_render::string_view("frontend");
        surface_ = kro_render::Surface(wgpuInstanceCreateSurface(instance.get(), &desc));
        if (!surface_) fail_with_text("the window's GPU surface could not be made");
        auto gpu = kro_render::Gpu::create(std::move(instance), surface_.get());
        if (!gpu) fail(gpu.error());
        gpu_.emplace(std::move(*gpu));
        fmt::print(stderr, "adapter: {}\n", gpu_->adapter_name());

        // Pixels are asked for rather than window units, as the two differ on a scaled display and
        // the surface is configured in pixels.
        int w = 0, h = 0;
        SDL_GetWindowSizeInPixels(window_, &w, &h);
        WGPUSurfaceCapabilities caps{};
        // The format count is tested too, because formats[0] is read below.
        if (wgpuSurfaceGetCapabilities(surface_.get(), gpu_->adapter(), &caps) != WGPUStatus_Success ||
            caps.formatCount == 0)
            fail_with_text("surface not supported by the adapter");
        WGPUSurfaceConfiguration& c = config_;
        c.device = gpu_->device();
        // The overlay draws into the same view as the models, so a plain
        // format is taken when there is one.
        c.format = caps.formats[0];
        // The first plain format in the offered order wins: from BGRA8UnormSrgb, BGRA8Unorm the
        // second is taken. With sRGB formats alone, formats[0] stays.
        for (std::size_t i = 0; i < caps.formatCount; ++i)
            if (!is_srgb(caps.formats[i])) {
                c.format = caps.formats[i];
                break;
            }
        // Opaque is preferred where offered, so that alpha left in the picture cannot let the
        // desktop show through; otherwise the choice stays with Auto.
        c.alphaMode = WGPUCompositeAlphaMode_Auto;
        for (std::size_t i = 0; i < caps.alphaModeCount; ++i)
            if (caps.alphaModes[i] == WGPUCompositeAlphaMode_Opaque) c.alphaMode = WGPUCompositeAlphaMode_Opaque;
        c.usage = WGPUTextureUsage_RenderAttachment;
        // Copying from the surface is optional. Without it the window still draws, and read_back
        // returns an error.
        if ((caps.usages & WGPUTextureUsage_CopySrc) != 0) c.usage |= WGPUTextureUsage_CopySrc;
        const auto offered = [&](WGPUPresentMode m) {
            for (std::size_t i = 0; i < caps.presentModeCount; ++i)
                if (caps.presentModes[i] == m) return true;
            return false;
        };
        // WebGPU requires surfaces to support Fifo, so it is the fallback when vsync is off but
        // neither faster mode is offered.
        c.presentMode = WGPUPresentMode_Fifo;
        if (!options.vsync) {
            if (offered(PRESENT_MAILBOX)) c.presentMode = PRESENT_MAILBOX;
            else if (offered(PRESENT_IMMEDIATE)) c.presentMode = PRESENT_IMMEDIATE;
        }
        // Frees the format, alpha and present mode arrays, so it has to follow the last read of
        // caps.
        wgpuSurfaceCapabilitiesFreeMembers(caps);
        make_host(c.format, data, setup);
        // SDL gives signed sizes, so negatives are raised to 0 before the cast, and resize raises
        // 0 to 1.
        resize(static_cast<std::uint32_t>(std::max(w, 0)), static_cast<std::uint32_t>(std::max(h, 0)));
    }
    // The surface is unconfigured and released before the window it was made from is destroyed,
    // and the host goes before the base class lets go of the GPU.
    ~WindowView() override {
        host_.reset();
        frame_.reset();
        depth_.reset();
        if (surface_) wgpuSurfaceUnconfigure(surface_.get());
        surface_.reset();
        if (window_ != nullptr) SDL_DestroyWindow(window_);
    }

    std::array<std::uint32_t, 2> size() const override { return {config_.width, config_.height}; }
    // Also called with the size unchanged to configure the surface again when acquire fails. The
    // depth view is remade each time because a render pass needs colour and depth of equal size.
    void resize(std::uint32_t width, std::uint32_t height) override {
        config_.width = std::max(width, 1u);
        config_.height = std::max(height, 1u);
        wgpuSurfaceConfigure(surface_.get(), &config_);
        depth_ = kro_render::depth_view(gpu_->device(), config_.width, config_.height);
    }
    std::vector<DisplayMode> display_modes(kro_settings::WindowMode mode) const override {
        return kro_game::display_modes(SdlDisplayWindow(window_), mode, config_.width, config_.height);
    }
    // Changes the window alone; config_ and the surface keep their size until resize is called.
    void apply_display_size(std::uint32_t width, std::uint32_t height, kro_settings::WindowMode mode) override {
        SdlDisplayWindow w(window_);
        kro_game::apply_display_size(w, width, height, mode);
    }
    void set_title(const std::string& title) override { SDL_SetWindowTitle(window_, title.c_str()); }

    // Has to succeed before a frame is drawn, since target() hands out the view made here. On
    // false the surface has been configured again at the same size, so the caller can skip this
    // frame and try on the next.
    bool acquire() override {
        frame_.reset();
        view_.reset();
        WGPUSurfaceTexture got{};
        wgpuSurfaceGetCurrentTexture(surface_.get(), &got);
        if (got.texture == nullptr || (got.status != WGPUSurfaceGetCurrentTextureStatus_SuccessOptimal &&
                                       got.status != WGPUSurfaceGetCurrentTextureStatus_SuccessSuboptimal)) {
            // A texture can arrive together with an unusable status; it is ours to release, and
            // that must happen before the surface is configured again.
            if (got.texture != nullptr) wgpuTextureRelease(got.texture);
            resize(config_.width, config_.height);
            return false;
        }
        frame_.emplace(got.texture);
        view_ = kro_render::TextureView(wgpuTextureCreateView(frame_->get(), nullptr));
        return true;
    }
    // Belongs between drawing and present, because present drops the frame this reads.
    std::expected<std::vector<std::uint8_t>, std::string> read_back() override {
        if (!frame_) return std::unexpected(std::string("no frame drawn"));
        if ((config_.usage & WGPUTextureUsage_CopySrc) == 0)
            return std::unexpected(std::string("the surface cannot be read back"));
        auto pixels = gpu_->read_texture(frame_->get(), config_.width, config_.height);
        if (!pixels) return std::unexpected(pixels.error().to_string());
        // Hands red back first: each four-byte pixel swaps bytes 0 and 2, so 10 20 30 40 becomes
        // 30 20 10 40.
        if (is_bgra(config_.format))
            for (std::size_t i = 0; i + 3 < pixels->size(); i += 4) std::swap((*pixels)[i], (*pixels)[i + 2]);
        return std::move(*pixels);
    }
    // Does nothing when no frame was acquired. The view and texture are let go after presenting,
    // which still needs them.
    void present() override {
        if (!frame_) return;
        wgpuSurfacePresent(surface_.get());
        view_.reset();
        frame_.reset();
        if (const auto fault = gpu_->fault()) fail_with_text(*fault);
    }

private:
    // A surface frame has one view, so it fills both colour slots, where the offscreen texture has
    // a separate view for each.
    FeTarget target() const override {
        return {view_.get(), view_.get(), depth_.get(), config_.width, config_.height};
    }
    SDL_Window* window_ = nullptr;
    kro_render::Surface surface_;
    WGPUSurfaceConfiguration config_{};
    kro_render::TextureView depth_;
    std::optional<kro_render::Texture> frame_;
    kro_render::TextureView view_;
};

}  // namespace

// Needs a quit time and an output together; either one alone gives false.
bool wants_virtual_surface(const LiveOptions& options) { return options.quit_at.has_value() && options.out.has_value(); }

std::unique_ptr<LiveView> open_virtual_surface(const kro_assets::GameData& data, std::uint32_t width,
                                               std::uint32_t height, const HostSetup& setup) {
    return std::make_unique<VirtualView>(data, width, height, setup);
}

// Draws at a steady pace until redraw returns true, with no event loop and so no input or resize
// events.
void run_virtual(LiveApp& app, const HostSetup& setup) {
    app.attach(open_virtual_surface(app.data, app.options.size[0], app.options.size[1], setup));
    auto next = std::chrono::steady_clock::now();
    while (!app.redraw()) {
        // Follows a schedule rather than sleeping a fixed time: a frame that took 10 ms is
        // followed by about 6.7 ms of sleep. A frame longer than the step resets the schedule to
        // now, so no burst of frames follows to catch up.
        next += VIRTUAL_FRAME;
        const auto now = std::chrono::steady_clock::now();
        if (next > now) std::this_thread::sleep_until(next);
        else next = now;
    }
}

// The events drive everything: the first Resumed makes the window, and each redraw asks for the
// next, so drawing goes on until redraw returns true or the window is closed.
void run_window(LiveApp& app, const HostSetup& setup) {
    auto loop = EventLoop::create();
    if (!loop) fail_with_text(loop.error());
    const kro_assets::GameData& data = app.data;
    (*loop)->install([&](const LoopEvent& event, EventLoop& l) {
        switch (event.kind) {
            case LoopEvent::Kind::Resumed:
                // A later Resumed finds the view in place and keeps it.
                if (!app.view) app.attach(std::make_unique<WindowView>(data, app.options, setup));
                l.request_redraw();
                break;
            case LoopEvent::Kind::Window: {
                const WindowEvent& w = event.window;
                switch (w.kind) {
                    case WindowEvent::Kind::RedrawRequested:
                        if (app.redraw()) l.exit(0);
                        else l.request_redraw();
                        break;
                    case WindowEvent::Kind::Resized: app.resized(w.width, w.height); break;
                    case WindowEvent::Kind::CloseRequested: l.exit(0); break;
                    case WindowEvent::Kind::KeyboardInput: app.key(w.key); break;
                    case WindowEvent::Kind::MouseInput:
                        // A press without a recognised button has no value here and is dropped.
                        if (w.button) app.mouse(*w.button, w.pressed);
                        break;
                    case WindowEvent::Kind::Other: break;
                }
                break;
            }
            case LoopEvent::Kind::AboutToWait:
            case LoopEvent::Kind::User:
            case LoopEvent::Kind::Other: break;
        }
    });
    const int code = (*loop)->run();
    if (code != 0) fail_with_text(fmt::format("the event loop ended with {}", code));
    // The window goes before the loop that made it.
    app.view.reset();
}

}  // namespace kro_game::live
