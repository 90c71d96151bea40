#pragma once
// The match window: a small window and event-loop shell over SDL (Resumed
// once the loop starts, window events with RedrawRequested, AboutToWait
// before each wait, and waits until an instant), and PlayApp, the one event
// handler, which owns the match, builds the window and its GPU objects on
// the first Resumed, turns keys and mouse buttons into match input or
// commands, runs the ticks from every redraw and draws the arena, the goal
// fade and the HUD. Main thread only.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kro_assets/vfs.hpp"
#include "kro_audio/lib.hpp"
#include "kro_game/base/args.hpp"
#include "kro_game/window/play_match.hpp"
#include "kro_match/matchcam.hpp"
#include "kro_render/overlay.hpp"

namespace kro_game {

struct OnlineState;

struct KeyInput {
    std::optional<std::string> code;  // the W3C `code` name; none when not identified
    bool pressed = false;
    bool repeat = false;
};

struct WindowEvent {
    enum class Kind : std::uint8_t { Resized, CloseRequested, KeyboardInput, MouseInput, RedrawRequested, Other };
    Kind kind = Kind::Other;
    std::uint32_t width = 0;  // Resized
    std::uint32_t height = 0;
    KeyInput key;                    // KeyboardInput
    std::optional<std::uint32_t> button;  // MouseInput: the game key code (11 left, 12 right, 13 middle)
    bool pressed = false;                 // MouseInput
};

struct LoopEvent {
    enum class Kind : std::uint8_t { Resumed, AboutToWait, Window, User, Other };
    Kind kind = Kind::Other;
    WindowEvent window;
};

class EventLoop;
using EventHandler = std::function<void(const LoopEvent&, EventLoop&)>;

// The shell. Created once per run; exactly one handler is installed.
class EventLoop {
public:
    // Starts SDL's video; the error is SDL's text.
    static std::expected<std::unique_ptr<EventLoop>, std::string> create();
    ~EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    // Installing a second handler is a programming error (the process stops).
    void install(EventHandler handler);
    // Runs until exit is asked; the exit code.
    int run();

    // Controller events taken from SDL's queue go to these pads (their next
    // poll), never past them; none drops them.
    void set_pads(Gamepads* pads) { pads_ = pads; }
    // Hands one SDL event to the pads; true when it was a controller's.
    bool offer_to_pads(const void* sdl_event);

    void exit(int code = 0);
    void wait_until(std::chrono::steady_clock::time_point at);
    void request_redraw();
    bool exiting() const { return exiting_; }

    // An SDL event as the shell reports it; nothing for events it drops.
    static std::optional<LoopEvent> translate(const void* sdl_event);

private:
    EventLoop() = default;
    void emit(const LoopEvent& event);
    EventHandler handler_;
    Gamepads* pads_ = nullptr;
    bool installed_ = false;
    bool exiting_ = false;
    int code_ = 0;
    bool redraw_ = false;
    std::optional<std::chrono::steady_clock::time_point> wake_at_;
};

// What a key does in the match window.
enum class KeyAction : std::uint8_t { Leave, TogglePause, SaveFrame, KeyMap };
// Escape and F12 act on presses and their repeats, P on presses only; the
// rest (and every release) goes through the key map.
KeyAction route_key(std::string_view code, bool pressed, bool repeat);

// "KeyConfig data" in the game's save folder, placed as the launcher and
// the front end place it; none without a place for it.
std::optional<std::filesystem::path> key_config_file();
// The binding words of that file when it exists, else none (the defaults).
std::optional<std::vector<std::uint32_t>> key_config_bindings();

// The window's view: online both teams are human, yet the window shows one
// full view, the local seat's, whose camera also turns the local controls;
// a play match keeps the arena's own choice.
void set_match_view(kro_match::CameraRig& cameras, const OnlineState* online);

// The HUD quads faded by the goal fade, after the fade's black quad.
std::vector<kro_render::OverlayQuad> fade_quads(const GoalFade& fade, std::array<float, 4> span);
void fade_hud(std::vector<kro_render::OverlayQuad>& hud, const GoalFade& fade);

// The match's sound over an audio output: the settings' levels, the
// stadium's sound folder, the score and the commentary.
std::unique_ptr<GameSound> start_match_sound(const Args& args, const kro_assets::GameData& data,
                                             const PlayMatch& match, kro_audio::Audio audio);

struct MatchWindowPart;

// A match window opened ahead of its match: the online commands open it
// before they let anyone in, so that a game without a display fails before
// a peer waits for it. The match window takes it over.
struct OpenedWindow;
std::expected<std::shared_ptr<OpenedWindow>, std::string> open_match_window(const Args& args);
// Takes the window's events while the caller waits for the other player;
// false once the player closed it or pressed Escape.
bool window_still_open(OpenedWindow& window);

// The match window application.
class PlayApp {
public:
    PlayApp(const Args& args, const kro_assets::GameData& data, PlaySetup setup, kro_sim::World world);
    ~PlayApp();
    PlayApp(const PlayApp&) = delete;
    PlayApp& operator=(const PlayApp&) = delete;

    void dispatch(const LoopEvent& event, EventLoop& loop);
    void on_resumed(EventLoop& loop);
    void on_window_event(EventLoop& loop, const WindowEvent& event);
    void on_about_to_wait();
    void redraw(EventLoop& loop);

    const Args& args;
    const kro_assets::GameData& data;
    PlayMatch match;
    std::unique_ptr<GameSound> sound;
    Gamepads pads;
    TickClock clock;
    MonoClock now = steady_clock();
    std::optional<std::chrono::nanoseconds> deadline;
    Bc7Cache cache;
    bool save_requested = false;
    std::unique_ptr<MatchWindowPart> window;
    // Surface textures that could not be had in a row.
    std::uint32_t surface_failures = 0;
    // The online part of an online match run; none for a play match.
    OnlineState* online = nullptr;
};

// The window of a match: its title, the loop and the local input.
void run_match_window(const Args& args, const kro_assets::GameData& data, PlaySetup setup, kro_sim::World world);
// The same window for an online match.
void run_match_window(const Args& args, const kro_assets::GameData& data, PlaySetup setup, kro_sim::World world,
                      OnlineState& online);

}  // namespace kro_game
