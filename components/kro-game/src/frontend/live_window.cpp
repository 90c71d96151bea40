// The live front end's window side: the front end's render host over an SDL
// window's surface, or over an offscreen virtual surface for timed captures
// that need no display; and the loops that drive LiveApp through either.

#include "kro_game/frontend/live_window.hpp"

#include <SDL.h>

#include <algorithm>

#include <fmt/format.h>

#include "kro_game/base/picture_size.hpp"
#include "kro_game/base/fatal.hpp"
#include "kro_game/match/stadium_loaders.hpp"
#include "kro_game/window/window_surface.hpp"
#include "kro_render/lib.hpp"
#include "kro_os/print.hpp"

namespace kro_game::live {

namespace {

// The render host and its GPU, shared by both surfaces.
class HostView : public LiveView {
public:
    bool play_cutscene(std::string_view name, const cutscene::TeamPair& teams,
                       const cutscene::CutsceneCast& cast) override {
        return host_->play_cutscene(*gpu_, name, teams, cast, cutscene::Origin{});
    }
    std::optional<CutsceneClock> cutscene() override {
        // Taken by reference, since the host owns the running cutscene; an empty one means nothing
        // is playing.
        const auto& c = host_->cutscene();
        if (!c) return std::nullopt;
        return CutsceneClock{c->elapsed, cutscene_end(c->scene.length, c->scene.slow_motion)};
    }
    // Returns the names of the events passed since the previous call. The span runs from
    // events_done to elapsed, and moving events_done up afterwards keeps the next call from
    // starting over. A call at 2.0 after one at 1.5 looks only at that half second.
    std::vector<std::string> cutscene_triggers() override {
        auto& c = host_->cutscene();
        // A cutscene that has no start yet reports nothing, and its events_done stays put so that
        // no event is lost.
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
    // Needs gpu_ to be filled already, so the derived constructors call it only after they have
    // opened their device. The format must be that of the target the host will draw to.
    void make_host(WGPUTextureFormat format, const kro_assets::GameData& data, const HostSetup& setup) {
        host_.emplace(FeHost::create(*gpu_, format, data));
        kro_render::Renderer& r = host_->renderer();
        r.replacements = setup.replacements;
        r.compression = {setup.bc7.compress, setup.bc7.folder};
        r.look = setup.remastered ? kro_render::Look::Remastered : kro_render::Look::Original;
        host_->remastered = setup.remastered;
    }
    // Asked for anew on each draw, because a resize or a newly acquired frame replaces the views
    // behind it.
    virtual FeTarget target() const = 0;

    // Declared before host_ so that it is destroyed after it; the host is created from this
    // device.
    std::optional<kro_render::Gpu> gpu_;
    std::optional<FeHost> host_;
};

// An offscreen texture in place of a window: no display needed.
class VirtualView final : public HostView {
public:
    VirtualView(const kro_assets::GameData& data, std::uint32_t width, std::uint32_t height, const HostSetup& setup) {
        auto gpu = kro_render::Gpu::headless();
        if (!gpu) fail_with_text(gpu.error().to_string());
        // Checked against the opened device before any texture of this size is created.
        check_picture_size(*gpu, Size{width, height});
        gpu_.emplace(std::move(*gpu));
        kro_os::print::err("adapter: {}", gpu_->adapter_name());
        make_host(WGPUTextureFormat_RGBA8UnormSrgb, data, setup);
        // Fills target_, which size, target and read_back dereference without a check.
        resize(width, height);
    }
    // target_ belongs to this class and would otherwise be destroyed before the base's host_, so
    // the host is dropped by hand first. The device in the base outlives both.
    ~VirtualView() override {
        host_.reset();
        target_.reset();
    }

    std::array<std::uint32_t, 2> size() const override { return {target_->width, target_->height}; }
    void resize(std::uint32_t width, std::uint32_t height) override {
        // A side of zero is raised to 1, so a request for 0x600 makes a 1x600 texture and size
        // reports that.
        target_.emplace(kro_render::Offscreen::create(gpu_->device(), std::max(width, 1u), std::max(height, 1u)));
    }
    std::vector<DisplayMode> display_modes(kro_settings::WindowMode) const override {
        // There is no monitor to ask, so the list is built from the current texture size.
        return standard_display_modes(target_->width, target_->height);
    }
    void apply_display_size(std::uint32_t width, std::uint32_t height, kro_settings::WindowMode) override {
        resize(width, height);
    }
    void set_title(const std::string& title) override { title_ = title; }
    // The texture stays in place between frames, so there is nothing to wait for and drawing can
    // go ahead each time.
    bool acquire() override { return true; }
    std::expected<std::vector<std::uint8_t>, std::string> read_back() override {
        auto pixels = target_->read(*gpu_);
        if (!pixels) return std::unexpected(pixels.error().to_string());
        // Looked at after the read, so that a fault raised by the drawing or by the copy turns the
        // pixels into an error.
        if (const auto fault = gpu_->fault()) return std::unexpected(*fault);
        return std::move(*pixels);
    }
    // Nothing is shown here; the call only ends the run if the device has reported a fault.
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
    WindowView(const kro_assets::GameData& data, const LiveOptions& options, const HostSetup& setup) {
        const SdlMonitors monitors;
        const WindowAttributes attributes = window_attributes(monitors, std::string(WINDOW_TITLE), options.size[0],
                                                              options.size[1], options.window_mode);
        auto [surface, gpu] = WindowSurface::open(attributes, "frontend");
        surface_.emplace(std::move(surface));
        gpu_.emplace(std::move(gpu));
        kro_os::print::err("adapter: {}", gpu_->adapter_name());
        // The configuration has to be chosen before the host is made, because the host takes its
        // format from it.
        surface_->choose_configuration(*gpu_, options.vsync);
        make_host(surface_->config().format, data, setup);
    }
    // The host, the frame and its view go before the surface is released, and the device in the
    // base class is destroyed only after this body has run.
    ~WindowView() override {
        host_.reset();
        frame_.reset();
        view_.reset();
        surface_->release();
    }

    std::array<std::uint32_t, 2> size() const override { return surface_->size(); }
    void resize(std::uint32_t width, std::uint32_t height) override { surface_->configure(width, height); }
    std::vector<DisplayMode> display_modes(kro_settings::WindowMode mode) const override {
        const auto [w, h] = surface_->size();
        return kro_game::display_modes(SdlDisplayWindow(surface_->window()), mode, w, h);
    }
    void apply_display_size(std::uint32_t width, std::uint32_t height, kro_settings::WindowMode mode) override {
        SdlDisplayWindow w(surface_->window());
        kro_game::apply_display_size(w, width, height, mode);
    }
    void set_title(const std::string& title) override { SDL_SetWindowTitle(surface_->window(), title.c_str()); }

    // Takes the next surface texture and makes a view of it. On false there is no frame to draw
    // into, and both frame_ and view_ are empty; present then does nothing and read_back returns
    // an error.
    bool acquire() override {
        // The old view is let go before the frame it looks at is replaced.
        view_.reset();
        frame_ = surface_->next_texture(*gpu_);
        if (!frame_) return false;
        view_ = kro_render::TextureView(wgpuTextureCreateView(frame_->get(), nullptr));
        return true;
    }
    std::expected<std::vector<std::uint8_t>, std::string> read_back() override {
        // present drops the frame, so a read back has to come between acquire and present.
        if (!frame_) return std::unexpected(std::string("no frame drawn"));
        // Copying out of a surface texture needs the CopySrc usage, which a surface may have been
        // configured without.
        if ((surface_->config().usage & WGPUTextureUsage_CopySrc) == 0)
            return std::unexpected(std::string("the surface cannot be read back"));
        auto pixels = surface_->read_back(*gpu_, frame_->get());
        if (!pixels) return std::unexpected(pixels.error().to_string());
        // A frame drawn on a faulty device is no picture.
        if (const auto fault = gpu_->fault()) return std::unexpected(*fault);
        return std::move(*pixels);
    }
    void present() override {
        if (!frame_) return;
        // The frame and its view are held until the surface has been presented, then dropped so
        // that the next acquire starts empty.
        surface_->present(*gpu_);
        view_.reset();
        frame_.reset();
        if (const auto fault = gpu_->fault()) fail_with_text(*fault);
    }

private:
    FeTarget target() const override {
        const auto [w, h] = surface_->size();
        // The window frame has a single view, which fills both colour slots; the offscreen target
        // has a separate plain one.
        return {view_.get(), view_.get(), surface_->depth(), w, h};
    }
    std::optional<WindowSurface> surface_;
    std::optional<kro_render::Texture> frame_;
    kro_render::TextureView view_;
};

}  // namespace

// Both are needed: a time to stop at and somewhere to write. With only one of them set the answer
// is false.
bool wants_virtual_surface(const LiveOptions& options) { return options.quit_at.has_value() && options.out.has_value(); }

std::unique_ptr<LiveView> open_virtual_surface(const kro_assets::GameData& data, std::uint32_t width,
                                               std::uint32_t height, const HostSetup& setup) {
    return std::make_unique<VirtualView>(data, width, height, setup);
}

void run_virtual(LiveApp& app, const HostSetup& setup) {
    run_on_fixed_clock(app, open_virtual_surface(app.data, app.options.size[0], app.options.size[1], setup));
}

// Runs the front end from window events until the loop exits. The handler holds app, setup and
// data by reference, which works because the loop is run to its end inside this function.
void run_window(LiveApp& app, const HostSetup& setup) {
    auto loop = EventLoop::create();
    if (!loop) fail_with_text(loop.error());
    const kro_assets::GameData& data = app.data;
    (*loop)->set_pads(app.gamepads.get());
    (*loop)->install([&](const LoopEvent& event, EventLoop& l) {
        switch (event.kind) {
            case LoopEvent::Kind::Resumed:
                // Resumed can arrive more than once, so the window is made only when there is no
                // view yet. The redraw asked for next starts the chain of frames.
                if (!app.view) app.attach(std::make_unique<WindowView>(data, app.options, setup));
                l.request_redraw();
                break;
            case LoopEvent::Kind::Window: {
                const WindowEvent& w = event.window;
                switch (w.kind) {
                    case WindowEvent::Kind::RedrawRequested:
                        // A true result from redraw ends the loop with code 0. Otherwise each
                        // frame asks for the following one, which keeps the picture moving without
                        // a timer.
                        if (app.redraw()) l.exit(0);
                        else l.request_redraw();
                        break;
                    case WindowEvent::Kind::Resized: app.resized(w.width, w.height); break;
                    case WindowEvent::Kind::CloseRequested: l.exit(0); break;
                    case WindowEvent::Kind::KeyboardInput: app.key(w.key); break;
                    case WindowEvent::Kind::MouseInput:
                        // A press without a button value is ignored.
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
    int code = 0;
    {
        // A close asked while the GPU is waited for (the pack shaders'
        // trial, a frame) ends the front end as closing its window does.
        const CloseInGpuWaits closing(false, [&app] {
            // The settings are written out before the exit, since this path does not go back
            // through the loop.
            app.settings.flush();
            exit_now(0);
        });
        // The guard lives only as long as the loop runs, so it is gone before the view is torn
        // down below.
        code = (*loop)->run();
    }
    if (code != 0) fail_with_text(fmt::format("the event loop ended with {}", code));
    // The window goes before the loop that made it.
    app.view.reset();
}

}  // namespace kro_game::live
