#pragma once
// The game windows' set-up: the attributes a window is created from (title,
// client size, icon, full-screen choice), the program's icon, the monitor
// video mode of exclusive full screen, and the display sizes that the live
// front end offers. Monitors and windows are reached through small
// interfaces, so the tables run against fakes; SdlDisplay is the real one.
// Main thread only.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kro_settings/settings.hpp"

struct SDL_Window;

namespace kro_game {

// One video mode of a monitor.
struct VideoMode {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t refresh_millihertz = 0;
    std::uint32_t bits = 32;
    std::size_t monitor = 0;
    friend bool operator==(const VideoMode&, const VideoMode&) = default;
};

// One entry of a display-mode list.
struct DisplayMode {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t bits = 32;
    friend bool operator==(const DisplayMode&, const DisplayMode&) = default;
};

struct WindowIcon {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

struct FullScreen {
    enum class Kind : std::uint8_t { Off, Borderless, Exclusive };
    Kind kind = Kind::Off;
    std::optional<std::size_t> monitor;  // borderless: none lets the shell choose
    VideoMode mode;                      // exclusive only
    friend bool operator==(const FullScreen&, const FullScreen&) = default;
};

struct WindowAttributes {
    std::string title;
    std::uint32_t width = 0;  // client size in physical pixels
    std::uint32_t height = 0;
    bool resizable = true;
    bool decorated = true;
    bool visible = true;
    bool maximised = false;
    std::optional<WindowIcon> icon;
    std::optional<WindowIcon> taskbar_icon;
    FullScreen full_screen;
};

// The monitors as the window shell reports them.
class Monitors {
public:
    virtual ~Monitors() = default;
    virtual std::optional<std::size_t> primary() const = 0;
    virtual std::size_t count() const = 0;
    // Each distinct mode once, in the monitor's order.
    virtual std::vector<VideoMode> modes(std::size_t monitor) const = 0;
};

// An open window as the display-size logic uses it.
class DisplayWindow {
public:
    virtual ~DisplayWindow() = default;
    // The video modes of the window's current monitor; empty without one.
    virtual std::vector<VideoMode> monitor_modes() const = 0;
    virtual std::optional<std::size_t> current_monitor() const = 0;
    // Asks for a client size; the shell reports it later as a resize.
    virtual void request_inner_size(std::uint32_t width, std::uint32_t height) = 0;
    virtual void set_full_screen(const FullScreen& full_screen) = 0;
};

// The program's icon from the built-in 512 x 512 RGBA picture; none when it
// cannot be used.
std::optional<WindowIcon> window_icon();
// The decoding step of window_icon: only 8-bit RGBA pictures make an icon.
std::optional<WindowIcon> icon_from_png(std::span<const std::uint8_t> png);

// The mode of exactly width x height with the highest refresh rate, then the
// greatest depth; none when no mode has the size.
std::optional<VideoMode> best_video_mode(std::span<const VideoMode> modes, std::uint32_t width, std::uint32_t height);

// Windowed, borderless or exclusive full screen; an exclusive mode that the
// monitor lacks is one line on standard error and borderless instead.
WindowAttributes window_attributes(const Monitors& monitors, std::string title, std::uint32_t width,
                                   std::uint32_t height, kro_settings::WindowMode mode);

// The sizes of the window's monitor, the standard 4:3 sizes that fit (only
// windowed) and the current size, sorted and unique, each at 32 then 16 bits.
std::vector<DisplayMode> display_modes(const DisplayWindow& window, kro_settings::WindowMode mode,
                                       std::uint32_t width, std::uint32_t height);
// The standard sizes and the current one, without a monitor.
std::vector<DisplayMode> standard_display_modes(std::uint32_t width, std::uint32_t height);
// A display size the front end asked for, applied to the open window.
void apply_display_size(DisplayWindow& window, std::uint32_t width, std::uint32_t height,
                        kro_settings::WindowMode mode);

// SDL's displays and windows (the video subsystem must be running).
class SdlMonitors final : public Monitors {
public:
    std::optional<std::size_t> primary() const override;
    std::size_t count() const override;
    std::vector<VideoMode> modes(std::size_t monitor) const override;
};

class SdlDisplayWindow final : public DisplayWindow {
public:
    explicit SdlDisplayWindow(SDL_Window* window) : window_(window) {}
    std::vector<VideoMode> monitor_modes() const override;
    std::optional<std::size_t> current_monitor() const override;
    void request_inner_size(std::uint32_t width, std::uint32_t height) override;
    void set_full_screen(const FullScreen& full_screen) override;

private:
    SDL_Window* window_;
};

// The X11 display and window of an SDL window, for its GPU surface.
struct X11Handle {
    void* display = nullptr;
    std::uint64_t window = 0;
};
std::expected<X11Handle, std::string> x11_handle(SDL_Window* window);

// Starts SDL's video for a game window; without a display, or when it
// cannot be opened, "no display: ..." naming DISPLAY and WAYLAND_DISPLAY.
std::expected<void, std::string> start_video();

// Creates an SDL window from the attributes; the error is SDL's text.
std::expected<SDL_Window*, std::string> create_sdl_window(const WindowAttributes& attributes);

}  // namespace kro_game
