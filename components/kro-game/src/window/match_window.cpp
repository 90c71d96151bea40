// The match window: the SDL shell, PlayApp's events, its window and GPU
// objects, and the frame with the goal fade, the HUD and the frame save.

#include "kro_game/window/match_window.hpp"

#include <SDL.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "kro_game/match/arena.hpp"
#include "kro_game/sound/ccs.hpp"
#include "kro_game/sound/commentary.hpp"
#include "kro_game/window/display.hpp"
#include "kro_game/base/fatal.hpp"
#include "kro_game/base/png.hpp"
#include "kro_game/sound/game_sound.hpp"
#include "kro_game/match/hud.hpp"
#include "kro_game/match/looks.hpp"
#include "kro_game/sound/match_sound.hpp"
#include "kro_game/window/online_match.hpp"
#include "kro_game/match/stadium_loaders.hpp"
#include "kro_game/window/window_surface.hpp"
#include "kro_packs/active.hpp"
#include "kro_plix/keys.hpp"
#include "kro_records/save_place.hpp"
#include "kro_render/lib.hpp"
#include "kro_os/print.hpp"

namespace kro_game {

namespace {

// Surface textures refused in a row before the window gives up.
constexpr std::uint32_t SURFACE_FAILURE_LIMIT = 120;
// The name is relative, so the frame is written to the process's working directory, and each save
// uses this same name.
constexpr std::string_view FRAME_FILE = "match.png";

// Buttons beyond these three give no code, and on_window_event drops a press or release that has
// none.
std::optional<std::uint32_t> mouse_code(std::uint8_t button) {
    switch (button) {
        case SDL_BUTTON_LEFT: return MOUSE_LEFT;
        case SDL_BUTTON_RIGHT: return MOUSE_RIGHT;
        case SDL_BUTTON_MIDDLE: return MOUSE_MIDDLE;
        default: return std::nullopt;
    }
}

// The cap of 1e17 ns, a little over three years, keeps the cast inside the signed 64-bit range;
// converting a larger double would be undefined. 2.5 s gives 2,500,000,000 ns.
std::chrono::nanoseconds seconds_ns(double s) {
    return std::chrono::nanoseconds(static_cast<std::int64_t>(std::min(s * 1e9, 1e17)));
}

}  // namespace

// The volumes are applied before the music starts, so the first notes already play at the levels
// from the arguments. The commentary starts last, once the match's music and stadium sounds have
// been asked for.
std::unique_ptr<GameSound> start_match_sound(const Args& args, const kro_assets::GameData& data,
                                             const PlayMatch& m, kro_audio::Audio audio) {
    auto sound = std::make_unique<GameSound>(data, std::move(audio));
    kro_settings::Sound levels{args.volumes[0], args.volumes[1], args.volumes[2], args.volumes[3]};
    sound->apply_volumes(levels);
    sound->start_match(m.setup.music, stadium_audio_folder(data, m.setup.match.stadium));
    // One flag byte for each team: team 0 in the low byte, team 1 in the high one. Two human teams
    // give 0x0101, a human team 1 alone gives 0x0100.
    const std::uint16_t human = static_cast<std::uint16_t>((m.world.teams[0].human ? 1 : 0) |
                                                           ((m.world.teams[1].human ? 1 : 0) << 8));
    sound->start_commentary(crowd_commentary_match(data, m.setup.match.teams, m.setup.match.stadium, human));
    return sound;
}

// ---- the shell

std::expected<std::unique_ptr<EventLoop>, std::string> EventLoop::create() {
    // The object is made after the video start has succeeded, so the destructor's quit is not
    // reached for a start that failed.
    if (auto video = start_video(); !video) return std::unexpected(video.error());
    return std::unique_ptr<EventLoop>(new EventLoop());
}

// The window has to be gone by now, since it belongs to the video subsystem ended here.
// OpenedWindow and run_play_app both keep the loop until last for this reason.
EventLoop::~EventLoop() { SDL_QuitSubSystem(SDL_INIT_VIDEO); }

// A loop takes one handler for its whole life. A second install is a programming error and aborts
// instead of silently replacing the first.
void EventLoop::install(EventHandler handler) {
    if (installed_) {
        kro_os::print::err("kro-game: a second event handler for one loop");
        std::abort();
    }
    installed_ = true;
    handler_ = std::move(handler);
}

// This just sets the flag and the code: the calling handler runs on to its own return, emit drops
// what follows, and run hands the code back at its next check.
void EventLoop::exit(int code) {
    exiting_ = true;
    code_ = code;
}

// True means the pads have taken the event, and the caller must not translate it as well. Without
// pads set, nothing is taken.
bool EventLoop::offer_to_pads(const void* sdl_event) { return pads_ != nullptr && pads_->offer(sdl_event); }

// The time holds for one wait. run clears it before each AboutToWait, so a handler that wants a
// steady beat has to ask again each time.
void EventLoop::wait_until(std::chrono::steady_clock::time_point at) { wake_at_ = at; }
// A flag, not a queue: several requests before the next turn give one redraw.
void EventLoop::request_redraw() { redraw_ = true; }

void EventLoop::emit(const LoopEvent& event) {
    if (handler_ && !exiting_) handler_(event, *this);
}

// The caller's pointer must be to an SDL_Event. Events the window has no use for give nullopt,
// which callers skip. The waiting loops outside run use this too, so closing and Escape are
// recognised there in the same way.
std::optional<LoopEvent> EventLoop::translate(const void* raw) {
    const SDL_Event& e = *static_cast<const SDL_Event*>(raw);
    LoopEvent out;
    out.kind = LoopEvent::Kind::Window;
    WindowEvent& w = out.window;
    switch (e.type) {
        case SDL_QUIT: w.kind = WindowEvent::Kind::CloseRequested; return out;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                w.kind = WindowEvent::Kind::Resized;
                // A negative size is raised to 0 before the unsigned cast, which would otherwise
                // turn -1 into 4294967295.
                w.width = static_cast<std::uint32_t>(std::max(e.window.data1, 0));
                w.height = static_cast<std::uint32_t>(std::max(e.window.data2, 0));
                return out;
            }
            if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
                w.kind = WindowEvent::Kind::CloseRequested;
                return out;
            }
            return std::nullopt;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            w.kind = WindowEvent::Kind::KeyboardInput;
            // A key without a known name leaves the code empty, and on_window_event ignores such
            // an event.
            if (const auto name = scancode_code_name(e.key.keysym.scancode)) w.key.code = std::string(*name);
            w.key.pressed = e.type == SDL_KEYDOWN;
            w.key.repeat = e.key.repeat != 0;
            return out;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            w.kind = WindowEvent::Kind::MouseInput;
            w.button = mouse_code(e.button.button);
            w.pressed = e.type == SDL_MOUSEBUTTONDOWN;
            return out;
        case SDL_USEREVENT: out.kind = LoopEvent::Kind::User; return out;
        default: return std::nullopt;
    }
}

// Each turn waits if no redraw is asked for, drains the queue, draws at most once and then tells
// the handler it is about to wait. Input is therefore delivered before the frame that should show
// it.
int EventLoop::run() {
    // Resumed comes first, before any SDL event, because its handling creates the window. If that
    // handling calls exit, the loop below is not entered.
    emit({LoopEvent::Kind::Resumed, {}});
    SDL_Event e;
    while (!exiting_) {
        if (!redraw_) {
            // Nothing to draw: sleep until an event, the asked wake-up or,
            // at the latest, a second.
            int ms = 1000;
            if (wake_at_) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    *wake_at_ - std::chrono::steady_clock::now());
                // A time already past clamps to 0, so the wait returns at once. The conversion
                // cuts fractions: 4.7 ms left waits 4 ms, a little early rather than late.
                ms = static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 1000));
            }
            // The wait removes one event from the queue, so it has to be handled here; the poll
            // below sees just the ones after it.
            if (SDL_WaitEventTimeout(&e, ms) != 0 && !offer_to_pads(&e)) {
                if (auto ev = translate(&e)) emit(*ev);
            }
        }
        while (!exiting_ && SDL_PollEvent(&e) != 0) {
            if (offer_to_pads(&e)) continue;
            if (auto ev = translate(&e)) emit(*ev);
        }
        if (exiting_) break;
        if (redraw_) {
            // Cleared before the emit, because redraw asks for the next frame from inside the
            // handler. Clearing it afterwards would lose that request and the picture would stop
            // moving.
            redraw_ = false;
            LoopEvent ev;
            ev.kind = LoopEvent::Kind::Window;
            ev.window.kind = WindowEvent::Kind::RedrawRequested;
            emit(ev);
        }
        // An old time left in place would soon lie in the past and make each later wait 0 ms long,
        // a busy loop. It is cleared before the emit so that a time set by the handler survives.
        wake_at_.reset();
        emit({LoopEvent::Kind::AboutToWait, {}});
    }
    return code_;
}

// Releases go to the key map whatever the key, so a held control cannot stay down. A held P
// toggles the pause once, since its repeats are passed on as ordinary key presses.
KeyAction route_key(std::string_view code, bool pressed, bool repeat) {
    if (!pressed) return KeyAction::KeyMap;
    if (code == "Escape") return KeyAction::Leave;
    if (code == "F12") return KeyAction::SaveFrame;
    if (code == "KeyP" && !repeat) return KeyAction::TogglePause;
    return KeyAction::KeyMap;
}

// ---- key bindings

std::optional<std::filesystem::path> key_config_file() {
    return kro_records::key_config_file(kro_records::SaveEnv::from_process());
}

std::optional<std::vector<std::uint32_t>> key_config_bindings() {
    const auto file = key_config_file();
    std::error_code ec;
    // The error_code form reports a path that cannot be examined as not a regular file instead of
    // throwing, so it counts as having no bindings file.
    if (!file || !std::filesystem::is_regular_file(*file, ec)) return std::nullopt;
    const kro_plix::KeyBindings keys = kro_plix::KeyBindings::load(*file);
    return std::vector<std::uint32_t>(keys.codes.begin(), keys.codes.end());
}

// ---- the view

void set_match_view(kro_match::CameraRig& cameras, const OnlineState* online) {
    // Seat 0 plays team 0 and any other seat team 1. Without an online state the rig keeps the
    // team it had.
    if (online != nullptr) cameras.fixed_team = online->seat == 0 ? 0 : 1;
}

// ---- the fade over the picture

std::vector<kro_render::OverlayQuad> fade_quads(const GoalFade& fade, std::array<float, 4> span) {
    // One black quad over the whole span, its alpha being the fade's opacity. The result is empty
    // when there is nothing to cover.
    const double opacity = fade.opacity();
    // Written as a negation so that a NaN opacity also gives no quad.
    if (!(opacity > 0.0)) return {};
    kro_render::OverlayQuad q;
    const float a = static_cast<float>(opacity);
    const std::array<std::array<float, 2>, 4> at{
        {{span[0], span[1]}, {span[2], span[1]}, {span[0], span[3]}, {span[2], span[3]}}};
    // The corners run row by row, not around the edge: a span of {0, 0, 800, 600} gives (0,0),
    // (800,0), (0,600), (800,600). The colour stays zero and only alpha varies.
    for (std::size_t i = 0; i < 4; ++i) q.corners[i] = {at[i][0], at[i][1], 0, 0, 0, 0, 0, a};
    // The same 0 that on_resumed passes to set_white, so the quad takes its colour from its
    // corners.
    q.key = 0;
    q.layer = 0;
    q.blend = 2;
    return {q};
}

// Scales the alpha of the HUD's corners by what the fade leaves: an opacity of 0.25 keeps 0.75, so
// a corner at 0.8 drops to 0.6. An opacity above 1 is held at a keep of 0, as a negative alpha
// must not reach the overlay.
void fade_hud(std::vector<kro_render::OverlayQuad>& hud, const GoalFade& fade) {
    const float keep = static_cast<float>(std::max(1.0 - fade.opacity(), 0.0));
    if (keep >= 1.0f) return;
    for (auto& q : hud)
        for (auto& c : q.corners) c.a *= keep;
}

// ---- the application

struct OpenedWindow {
    std::unique_ptr<EventLoop> loop;
    // These are optional so that on_resumed can move the surface and the device into the match's
    // window and leave both empty. The destructor then has just the loop left to free, if that has
    // not been taken over too.
    std::optional<WindowSurface> surface;
    std::optional<kro_render::Gpu> gpu;
    ~OpenedWindow() {
        // The surface goes before its device, the window before the loop.
        if (surface) surface->release();
        gpu.reset();
        surface.reset();
        loop.reset();
    }
};

namespace {

constexpr std::string_view WAITING_TITLE = "Skyvault Dazar Aro: waiting for the other player...";

WindowAttributes match_window_attributes(const Args& args, std::string title) {
    const SdlMonitors monitors;
    return window_attributes(monitors, std::move(title), args.size.width, args.size.height, args.window);
}

}  // namespace

// The loop is created first because a window needs SDL's video running. The error returned here is
// the loop's; the window opens under the waiting title and is later taken over by on_resumed and
// run_play_app.
std::expected<std::shared_ptr<OpenedWindow>, std::string> open_match_window(const Args& args) {
    auto loop = EventLoop::create();
    if (!loop) return std::unexpected(loop.error());
    auto opened = std::make_shared<OpenedWindow>();
    opened->loop = std::move(*loop);
    auto [surface, gpu] = WindowSurface::open(match_window_attributes(args, std::string(WAITING_TITLE)), "match");
    opened->surface.emplace(std::move(surface));
    opened->gpu.emplace(std::move(gpu));
    return opened;
}

// Serves the time before the event loop runs: it drains SDL's queue itself and returns false on a
// close request or Escape. Other events taken here are dropped, key presses and resizes included.
bool window_still_open(OpenedWindow& window) {
    // With no surface there is no window to close, so the answer stays yes.
    if (!window.surface) return true;
    // SDL_PeepEvents reads the queue without gathering new events, so they have to be pumped in
    // first.
    SDL_PumpEvents();
    SDL_Event e;
    while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
        const auto ev = EventLoop::translate(&e);
        if (!ev || ev->kind != LoopEvent::Kind::Window) continue;
        const WindowEvent& w = ev->window;
        if (w.kind == WindowEvent::Kind::CloseRequested) return false;
        if (w.kind == WindowEvent::Kind::KeyboardInput && w.key.pressed && w.key.code == "Escape") return false;
    }
    return true;
}

// Owns what is drawn with and drawn to. Members die in reverse order of declaration, which would
// take the device before the surface, so the destructor's body releases the surface while the
// device is still there.
struct MatchWindowPart {
    WindowSurface surface;
    std::optional<kro_render::Gpu> gpu;
    std::optional<kro_render::Renderer> renderer;
    std::optional<Arena> arena;
    std::optional<kro_render::Overlay> overlay;
    MatchHud hud;
    std::optional<LookWatch> look;
    // The match's one load: its scene, lists and the HUD's pictures.
    kro_formats::LoadBudget load{"the match"};

    MatchWindowPart(WindowSurface s, kro_render::Gpu g) : surface(std::move(s)), gpu(std::move(g)) {}
    ~MatchWindowPart() {
        // Everything drawn goes before the surface, and the surface before
        // the device it was configured for.
        arena.reset();
        overlay.reset();
        renderer.reset();
        surface.release();
    }

    // The size is read back from the surface because it need not be the one asked for. A resize
    // during the online wait finds no overlay yet; on_resumed sets the span once it has made one.
    void configure(std::uint32_t width, std::uint32_t height) {
        surface.configure(width, height);
        const auto [w, h] = surface.size();
        if (overlay) overlay->set_span(*gpu, {0.0f, 0.0f, static_cast<float>(w), static_cast<float>(h)});
    }
};

PlayApp::PlayApp(const Args& a, const kro_assets::GameData& d, PlaySetup setup, kro_sim::World world)
    : args(a), data(d), match(std::move(world), std::move(setup)) {
    // The local team's attacking direction turns the controls at first.
    match.heading_c = match.world.teams[0].attack_dir();
    match.heading_s = 0.0;
    // A match without an audio device is played silently: the reason is printed and sound stays
    // null.
    if (auto audio = kro_audio::Audio::create()) sound = start_match_sound(args, data, match, std::move(*audio));
    else kro_os::print::err("no sound: {}", audio.error());
    // A plain pointer into the app's own sound, null when there is none. The match must not use it
    // after the app has gone.
    match.sound = sound.get();
    cache = bc7_cache_dir(args.compress_textures);
    clock.last = now();
    match.input = LocalInput(key_config_bindings());
    match.pads = &pads;
    // The limit counts from here, so loading time is part of it. Zero, negative, NaN or values of
    // 1e17 ns and above set no deadline.
    if (args.time > 0.0 && args.time * 1e9 < 1e17) deadline = clock.last + seconds_ns(args.time);
}

// The window and its GPU objects go first, then the sound is told that the match is over.
PlayApp::~PlayApp() {
    window.reset();
    if (sound) sound->end_match();
}

void PlayApp::dispatch(const LoopEvent& event, EventLoop& loop) {
    switch (event.kind) {
        case LoopEvent::Kind::Resumed: on_resumed(loop); break;
        case LoopEvent::Kind::Window: on_window_event(loop, event.window); break;
        // A play match ticks from its redraws only; an online one also
        // whenever the loop is about to wait, at least every 5 ms.
        case LoopEvent::Kind::AboutToWait:
            // A termination request leaves the session as Escape does.
            if (online != nullptr && leave_signal() != 0) {
                online_leave(*online);
                loop.exit(0);
                break;
            }
            // Until on_resumed has finished there is no window, and the online match is not ticked
            // from here.
            if (online != nullptr && window) {
                on_about_to_wait();
                loop.wait_until(std::chrono::steady_clock::now() + std::chrono::milliseconds(5));
            }
            break;
        case LoopEvent::Kind::User:
        case LoopEvent::Kind::Other: break;
    }
}

// Builds the window part in a local and stores it in window last, so a failed online start leaves
// the app without a half-made window. A second Resumed changes nothing.
void PlayApp::on_resumed(EventLoop& loop) {
    if (window) return;
    std::unique_ptr<MatchWindowPart> part;
    if (online != nullptr && online->window && online->window->surface && online->window->gpu) {
        // Opened before the other player was let in.
        OpenedWindow& opened = *online->window;
        part = std::make_unique<MatchWindowPart>(std::move(*opened.surface), std::move(*opened.gpu));
        // A moved-from optional still counts as filled. Emptying both keeps OpenedWindow's
        // destructor from releasing a surface that now belongs to the part.
        opened.surface.reset();
        opened.gpu.reset();
    } else {
        auto [surface, made] =
            WindowSurface::open(match_window_attributes(args, match_title(match.setup, match.world)), "match");
        part = std::make_unique<MatchWindowPart>(std::move(surface), std::move(made));
    }
    kro_render::Gpu& g = *part->gpu;
    // The scope lasts to the end of this function, so the renderer, the arena and the overlay made
    // below are counted on the match's load.
    const kro_formats::LoadBudget::Scope in_match(part->load);
    // The pointer stays valid when part is moved into window, because the move passes on the heap
    // object without relocating it.
    part->hud.budget = &part->load;
    kro_os::print::err("\tadapter: {}", g.adapter_name());
    // The configuration has to be chosen before it is read: the renderer and the overlay are both
    // created for its format.
    part->surface.choose_configuration(g, args.vsync);
    const WGPUSurfaceConfiguration& c = part->surface.config();

    part->renderer.emplace(kro_render::Renderer::create(g.device(), g.queue(), c.format));
    kro_render::Renderer& renderer = *part->renderer;
    renderer.replacements = texture_replacements(args);
    renderer.pack_shaders = shared_pack_shaders();
    renderer.compression = {cache.compress, cache.folder};
    renderer.look = match.setup.remastered ? kro_render::Look::Remastered : kro_render::Look::Original;
    renderer.settings = stadium_look(match.setup.match.stadium);
    // The overrides come after the stadium's look, which replaces the settings as a whole. redraw
    // keeps the same order.
    apply_remaster_overrides(renderer.settings);
    part->look.emplace(LookWatch::create(match.setup.match.stadium));

    const ArenaPlan arena_setup{match.setup.match.stadium, match.setup.hoops, match.setup.match.teams};
    // The arena is built before the online session starts, so loading is over by the time the
    // match begins with the other player.
    part->arena.emplace(Arena::build(g, renderer, data, arena_setup, match.world));
    set_match_view(part->arena->cameras, online);
    if (online != nullptr) {
        SDL_SetWindowTitle(part->surface.window(), std::string(WAITING_TITLE).c_str());
        // The wait keeps taking the window's events: Escape and closing
        // give it up, a resize is kept.
        MatchWindowPart& waiting = *part;
        // window is still empty during the wait, so resizes go to the part directly. Returning
        // false gives the wait up. Key presses other than Escape are dropped here and do not reach
        // the match's input.
        auto started = start_online_session(*online, [this, &waiting] {
            SDL_PumpEvents();
            SDL_Event e;
            if (leave_signal() != 0) return false;
            while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
                if (pads.offer(&e)) continue;
                const auto ev = EventLoop::translate(&e);
                if (!ev || ev->kind != LoopEvent::Kind::Window) continue;
                const WindowEvent& w = ev->window;
                if (w.kind == WindowEvent::Kind::CloseRequested) return false;
                if (w.kind == WindowEvent::Kind::KeyboardInput && w.key.pressed && w.key.code == "Escape") return false;
                if (w.kind == WindowEvent::Kind::Resized) waiting.configure(w.width, w.height);
            }
            return true;
        });
        if (!started) {
            // Giving up is the player's own choice and ends quietly. Other errors are kept in
            // start_error, sent to the launcher and printed.
            if (started.error().kind != kro_net::ConnectError::Kind::GivenUp) {
                online->start_error = started.error().to_string();
                launcher_line(fmt::format("error {}", *online->start_error));
                kro_os::print::err("online: {}", *online->start_error);
            }
            // The loop ends with 0 even after an error; start_error carries the failure. The
            // return destroys the part, and window stays empty.
            loop.exit(0);
            return;
        }
    } else {
        SDL_SetWindowTitle(part->surface.window(), match_title(match.setup, match.world).c_str());
    }

    part->overlay.emplace(kro_render::Overlay::create(g.device(), g.queue(), c.format));
    part->overlay->set_white(g, 0);
    part->overlay->set_span(g, {0.0f, 0.0f, static_cast<float>(c.width), static_cast<float>(c.height)});

    window = std::move(part);
    // The time spent loading is not owed to the match.
    clock.last = now();
    clock.owed = {};
    // The first link of a chain: each redraw asks for the next one.
    loop.request_redraw();
}

void PlayApp::on_window_event(EventLoop& loop, const WindowEvent& event) {
    switch (event.kind) {
        case WindowEvent::Kind::Resized:
            if (window) window->configure(event.width, event.height);
            break;
        case WindowEvent::Kind::CloseRequested:
            if (online != nullptr) online_leave(*online);
            loop.exit(0);
            break;
        case WindowEvent::Kind::KeyboardInput: {
            if (!event.key.code) break;
            const std::string_view code = *event.key.code;
            switch (route_key(code, event.key.pressed, event.key.repeat)) {
                case KeyAction::Leave:
                    if (online != nullptr) online_leave(*online);
                    loop.exit(0);
                    break;
                case KeyAction::TogglePause:
                    // An online match is not paused on the spot: the wish is just noted in the
                    // online state. A local match toggles at once.
                    if (online != nullptr) online->pause_request = true;
                    else match.paused = !match.paused;
                    break;
                // The frame is saved by the next redraw that gets a surface texture, after drawing
                // and before presenting.
                case KeyAction::SaveFrame: save_requested = true; break;
                case KeyAction::KeyMap:
                    // Keys with no game code are ignored. The releases of Escape, F12 and P arrive
                    // here too, as route_key passes releases on.
                    if (const auto key = game_key_code(code)) match.input.key(*key, event.key.pressed);
                    break;
            }
            break;
        }
        case WindowEvent::Kind::MouseInput:
            if (event.button) match.input.key(*event.button, event.pressed);
            break;
        case WindowEvent::Kind::RedrawRequested: redraw(loop); break;
        case WindowEvent::Kind::Other: break;
    }
}

// Advances the match by the time that has passed. redraw calls it before each frame, and dispatch
// calls it between frames for an online match. The title is rewritten only when the wake returns
// more than 0.
void PlayApp::on_about_to_wait() {
    if (online != nullptr) {
        if (online_wake(match, *online, clock, now(), window != nullptr) > 0)
            SDL_SetWindowTitle(window->surface.window(), online_title(match.setup, match.world, *online).c_str());
        return;
    }
    if (!window) {
        // Without a window the clock still runs; no tick is owed yet.
        clock.wake(now(), match.paused);
        return;
    }
    if (match.wake(clock, now()) > 0)
        SDL_SetWindowTitle(window->surface.window(), match_title(match.setup, match.world).c_str());
}

void PlayApp::redraw(EventLoop& loop) {
    // At the time limit the match's title is printed as the closing line, and no further frame is
    // drawn.
    if (deadline && now() >= *deadline) {
        kro_os::print::err("{}", match_title(match.setup, match.world));
        loop.exit(0);
        return;
    }
    on_about_to_wait();
    if (!window) return;
    MatchWindowPart& w = *window;
    kro_render::Gpu& gpu = *w.gpu;
    kro_render::Renderer& renderer = *w.renderer;

    if (auto changed = w.look ? w.look->poll() : std::nullopt) {
        // The new settings have to be in the renderer before the bake, which is handed that
        // renderer.
        renderer.settings = *changed;
        apply_remaster_overrides(renderer.settings);
        w.arena->bake_lighting(gpu, renderer, match.world);
        kro_os::print::err("the stadium's look read again");
    }

    // The surface is configured again when it gives no texture.
    const std::optional<kro_render::Texture> texture = w.surface.next_texture(gpu);
    if (!texture) {
        // The count is raised before the test, so 119 failures in a row are retried and the 120th
        // ends the program. One good frame sets it back to 0.
        if (++surface_failures >= SURFACE_FAILURE_LIMIT)
            fail_with_text(fmt::format("the window's surface gave no frame {} times in a row", surface_failures));
        // Without this request the loop would go to sleep and not try the surface again.
        loop.request_redraw();
        return;
    }
    surface_failures = 0;
    const kro_render::TextureView view(wgpuTextureCreateView(texture->get(), nullptr));
    const auto [width, height] = w.surface.size();

    // The part of a tick already owed, a tick being 1/24 s: 20.8 ms owed gives about 0.5, and the
    // frame is drawn halfway between two ticks. While the fade holds or the match is frozen the
    // factor is fixed at 1.
    const double factor = match.fade.holds() || match.frozen
                              ? 1.0
                              : std::chrono::duration<double>(clock.owed).count() / 0.041666666;
    // The time passed on is in seconds and moves smoothly between ticks: a factor of 0.5 adds 1/48
    // s to match_time.
    const FrameCamera cam = w.arena->prepare_frame(renderer, gpu, match.world, factor, match.match_time + factor / 24.0);
    const kro_match::Vec3f look =
        w.arena->cameras.main_look.value_or(kro_match::Vec3f{cam.target[0] - cam.eye[0], cam.target[1] - cam.eye[1],
                                                             cam.target[2] - cam.eye[2]});
    // Only the horizontal part of the view turns the controls, scaled to length 1: a look of (3,
    // -1, 4) has length 5 and gives the heading (0.6, 0.8). The next ticks use it.
    const double lx = look[0], lz = look[2], len = std::hypot(lx, lz);
    // A view straight up or down has length 0 and would divide by zero, so the last heading is
    // kept. A non-finite view is skipped too.
    if (std::isfinite(len) && len > 0.0) {
        match.heading_c = lx / len;
        match.heading_s = lz / len;
    }
    w.arena->draw(gpu, renderer, view.get(), w.surface.depth(), width, height, match.world, cam.camera(), factor);

    kro_render::Overlay& overlay = *w.overlay;
    // The order in this list is the drawing order: the fade over the picture, then the HUD, then
    // the online lines. The HUD is not covered by the fade quad, so fade_hud thins it separately.
    std::vector<kro_render::OverlayQuad> quads = fade_quads(match.fade, overlay.span());
    HudInputs inputs;
    inputs.teams = match.setup.match.teams;
    std::vector<kro_render::OverlayQuad> hud;
    {
        // The HUD's pictures, made when first drawn, are the match's load's on the GPU too.
        const kro_formats::LoadBudget::Scope in_match(w.load);
        hud = w.hud.draw(overlay, gpu, data, match.world, inputs, width, height, overlay.span());
    }
    fade_hud(hud, match.fade);
    quads.insert(quads.end(), hud.begin(), hud.end());
    // Added after fade_hud has run, so the online lines stay at full strength during a goal fade.
    if (online != nullptr)
        if (const auto lines = online_overlay(*online, OnlineClock::now()))
            draw_online_overlay(quads, *online, overlay, gpu, *lines, width, height, overlay.span());
    overlay.draw(gpu, view.get(), std::nullopt, quads);

    if (save_requested) {
        // Cleared before the attempt, so a failed save is reported once and not repeated on each
        // frame.
        save_requested = false;
        // Read before present, after which the surface's texture may no longer be used.
        auto pixels = w.surface.read_back(gpu, texture->get());
        // A frame drawn on a faulty device is not saved.
        if (const auto fault = gpu.fault()) fail_with_text(*fault);
        if (!pixels) {
            kro_os::print::err("screenshot: {}", pixels.error());
        } else {
            // A frame that cannot be saved is reported; the match goes on.
            if (auto saved = try_save_png(FRAME_FILE, width, height, std::move(*pixels)); !saved)
                kro_os::print::err("screenshot: {}", saved.error());
            else
                kro_os::print::err("saved {}", FRAME_FILE);
        }
    }
    w.surface.present(gpu);
    if (const auto fault = gpu.fault()) fail_with_text(*fault);
    loop.request_redraw();
}

namespace {

// The event loop with the app as its handler; the app goes before the loop.
void run_play_app(std::unique_ptr<PlayApp> app) {
    std::unique_ptr<EventLoop> loop;
    // A window opened early brings its own loop, which must be kept: destroying it would end the
    // video subsystem under that window.
    if (app->online != nullptr && app->online->window && app->online->window->loop) {
        loop = std::move(app->online->window->loop);
    } else {
        auto made = EventLoop::create();
        if (!made) fail_with_text(made.error());
        loop = std::move(*made);
    }
    PlayApp& handler = *app;
    loop->set_pads(&app->pads);
    // The handler refers to the app without owning it. This holds because the app is reset only
    // after run has returned.
    loop->install([&handler](const LoopEvent& event, EventLoop& l) { handler.dispatch(event, l); });
    int code = 0;
    {
        // A close asked while the GPU is waited for (the pack shaders'
        // trial, a frame) ends the match as Escape and closing do.
        OnlineState* online = app->online;
        // The guard lives just as long as the block, so its callbacks are gone before the app is
        // destroyed. The session is left first and the process ended after that.
        const CloseInGpuWaits closing(
            true,
            [online] {
                if (online != nullptr) leave_now(*online);
                exit_now(0);
            },
            [online] { return online != nullptr && leave_signal() != 0; });
        code = loop->run();
    }
    if (code != 0) fail_with_text(fmt::format("the event loop ended with {}", code));
    // Needed for the order: app is a parameter and would otherwise outlive the local loop, leaving
    // the window to be destroyed after SDL's video had ended.
    app.reset();
}

}  // namespace

// Blocks until the match's window is closed; args and data are used throughout and must live that
// long.
void run_match_window(const Args& args, const kro_assets::GameData& data, PlaySetup setup, kro_sim::World world) {
    run_play_app(std::make_unique<PlayApp>(args, data, std::move(setup), std::move(world)));
}

void run_match_window(const Args& args, const kro_assets::GameData& data, PlaySetup setup, kro_sim::World world,
                      OnlineState& online) {
    auto app = std::make_unique<PlayApp>(args, data, std::move(setup), std::move(world));
    // Set after construction but before the loop runs, because on_resumed looks here for the
    // window opened early. The state is the caller's and has to outlive this call.
    app->online = &online;
    // The same seat rule as in set_match_view. The constructor knew nothing of the seat and took
    // team 0's direction, so the heading is set again below.
    const std::size_t local = online.seat == 0 ? 0 : 1;
    // The controls turn with the local team's attacking direction at first.
    app->match.heading_c = app->match.world.teams[local].attack_dir();
    // The sound follows the local team's Seeker.
    if (app->sound && app->sound->match_sound) app->sound->match_sound->followed_seeker = local;
    run_play_app(std::move(app));
}

}  // namespace kro_game
