// Window attributes, the icon, video modes and the display-size list, with
// SDL's displays behind the monitor and window interfaces.

#include "kro_game/window/display.hpp"

#include <SDL.h>
#include <SDL_syswm.h>

#include <algorithm>
#include <array>
#include <cstdio>

#include <fmt/format.h>

#include "kro_formats/png.hpp"
#include "kro_os/display.hpp"
#include "kro_os/print.hpp"

namespace kro_game {

std::span<const std::uint8_t> window_icon_png();

namespace {

constexpr std::array<std::array<std::uint32_t, 2>, 5> STANDARD_SIZES{
    {{640, 480}, {800, 600}, {1024, 768}, {1152, 864}, {1600, 1200}}};

using Size = std::array<std::uint32_t, 2>;

// Sorts by width, then height, and drops repeated sizes, which std::unique can do only because
// equal sizes are neighbours after the sort. Each size then gives two entries, 32 bits before 16,
// so one 640x480 becomes 640x480x32 and 640x480x16.
std::vector<DisplayMode> emit_sorted(std::vector<Size> sizes) {
    std::sort(sizes.begin(), sizes.end());
    sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
    std::vector<DisplayMode> out;
    out.reserve(sizes.size() * 2);
    for (const Size& s : sizes) {
        out.push_back({s[0], s[1], 32});
        out.push_back({s[0], s[1], 16});
    }
    return out;
}

// Reads four bytes, most significant first, as PNG stores its numbers. There is no bounds check:
// the caller must ensure that o + 3 is inside the span.
std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t o) {
    return std::uint32_t{b[o]} << 24 | std::uint32_t{b[o + 1]} << 16 | std::uint32_t{b[o + 2]} << 8 | b[o + 3];
}

}  // namespace

std::optional<WindowIcon> icon_from_png(std::span<const std::uint8_t> png) {
    // The stored colour type and depth, read from the header chunk: only
    // 8-bit RGBA is used as it is.
    constexpr std::size_t IHDR_END = 8 + 8 + 13;
    // The size check comes first because the reads below reach byte 25. Bytes 12 to 15 hold the
    // type of the first chunk, which in a PNG must be the header chunk.
    if (png.size() < IHDR_END || be32(png, 12) != 0x49484452u) return std::nullopt;
    if (png[24] != 8 || png[25] != 6) return std::nullopt;
    auto picture = kro_formats::png::decode_rgba(png, {std::uint64_t{4096} * 4096, true});
    // A limit on the product of the sides does not bound either side: 16384 by 1024 is exactly
    // 4096 times 4096, so width and height are checked on their own as well.
    if (!picture || picture->width > 4096 || picture->height > 4096) return std::nullopt;
    return WindowIcon{picture->width, picture->height, std::move(picture->rgba)};
}

std::optional<WindowIcon> window_icon() { return icon_from_png(window_icon_png()); }

// Needs an exact match in width and height, then prefers the higher refresh rate and, at equal
// rates, the greater depth. A full tie keeps the earlier mode. With no match the result is empty,
// which the callers turn into borderless.
std::optional<VideoMode> best_video_mode(std::span<const VideoMode> modes, std::uint32_t width, std::uint32_t height) {
    std::optional<VideoMode> best;
    for (const VideoMode& m : modes) {
        if (m.width != width || m.height != height) continue;
        if (!best || m.refresh_millihertz > best->refresh_millihertz ||
            (m.refresh_millihertz == best->refresh_millihertz && m.bits > best->bits))
            best = m;
    }
    return best;
}

WindowAttributes window_attributes(const Monitors& monitors, std::string title, std::uint32_t width,
                                   std::uint32_t height, kro_settings::WindowMode mode) {
    WindowAttributes a;
    a.title = std::move(title);
    a.width = width;
    a.height = height;
    a.icon = window_icon();
    a.taskbar_icon = window_icon();
    // Without a primary monitor the first one listed is used. With no monitors at all this stays
    // empty, and each mode below has to cope with that.
    std::optional<std::size_t> monitor = monitors.primary();
    if (!monitor && monitors.count() > 0) monitor = 0;
    switch (mode) {
        case kro_settings::WindowMode::Windowed: {
            // A window fits the display it opens on: one past it is cut to it.
            std::uint32_t most_w = 0, most_h = 0;
            if (monitor)
                for (const VideoMode& m : monitors.modes(*monitor)) {
                    // The two maxima are gathered separately, so they may come from different
                    // modes. With no monitor or no modes both stay 0, which the check below takes
                    // as an unknown display and leaves the size alone.
                    most_w = std::max(most_w, m.width);
                    most_h = std::max(most_h, m.height);
                }
            if (most_w > 0 && most_h > 0 && (width > most_w || height > most_h)) {
                // Each side is cut on its own, without keeping the aspect ratio: 2560x1000 on a
                // 1920x1080 display opens at 1920x1000.
                a.width = std::min(width, most_w);
                a.height = std::min(height, most_h);
                kro_os::print::err("a {}x{} window is larger than the display ({}x{}): it opens at {}x{}", width, height,
                                   most_w, most_h, a.width, a.height);
            }
            break;
        }
        case kro_settings::WindowMode::Borderless:
            a.full_screen = {FullScreen::Kind::Borderless, monitor, {}};
            break;
        case kro_settings::WindowMode::Fullscreen: {
            std::optional<VideoMode> best;
            if (monitor) {
                const std::vector<VideoMode> modes = monitors.modes(*monitor);
                best = best_video_mode(modes, width, height);
            }
            if (best) {
                a.full_screen = {FullScreen::Kind::Exclusive, monitor, *best};
            } else {
                // An exclusive mode is set only when the monitor lists that exact size. Otherwise,
                // or with no monitor, the window covers the desktop instead of failing to open.
                kro_os::print::err("no {}x{} mode on the monitor: borderless instead", width, height);
                a.full_screen = {FullScreen::Kind::Borderless, monitor, {}};
            }
            break;
        }
    }
    return a;
}

// Builds the size list from the modes of the window's current monitor and adds the current size,
// so that it can be chosen even when the monitor does not list it. In windowed mode the standard
// sizes that fit are added too.
std::vector<DisplayMode> display_modes(const DisplayWindow& window, kro_settings::WindowMode mode,
                                       std::uint32_t width, std::uint32_t height) {
    std::vector<Size> sizes;
    for (const VideoMode& m : window.monitor_modes()) sizes.push_back({m.width, m.height});
    // Used as the limit when the monitor reports no modes. For a 1024x768 window the standard
    // sizes up to and including 1024x768 are then offered.
    Size largest{width, height};
    std::uint64_t area = 0;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        // Widened to 64 bits before multiplying, so that large sides cannot overflow the area.
        const std::uint64_t a = std::uint64_t{sizes[i][0]} * sizes[i][1];
        // The first mode replaces the starting value whatever its area, and among equal areas the
        // later one wins.
        if (i == 0 || a >= area) {
            area = a;
            largest = sizes[i];
        }
    }
    if (mode == kro_settings::WindowMode::Windowed) {
        for (const auto& s : STANDARD_SIZES)
            if (s[0] <= largest[0] && s[1] <= largest[1]) sizes.push_back(s);
    }
    sizes.push_back({width, height});
    return emit_sorted(std::move(sizes));
}

// The list for when there is no window to ask: the standard sizes are not filtered against any
// display here.
std::vector<DisplayMode> standard_display_modes(std::uint32_t width, std::uint32_t height) {
    std::vector<Size> sizes(STANDARD_SIZES.begin(), STANDARD_SIZES.end());
    sizes.push_back({width, height});
    return emit_sorted(std::move(sizes));
}

// Applies a new size to an open window by the same rules as window_attributes: full screen asks
// for the exact mode and falls back to borderless. Unlike there, a windowed size is passed on
// without being cut to the display.
void apply_display_size(DisplayWindow& window, std::uint32_t width, std::uint32_t height,
                        kro_settings::WindowMode mode) {
    switch (mode) {
        case kro_settings::WindowMode::Windowed: window.request_inner_size(width, height); break;
        // A borderless window takes the size of the desktop, so there is nothing to change.
        case kro_settings::WindowMode::Borderless: break;
        case kro_settings::WindowMode::Fullscreen: {
            const std::optional<std::size_t> monitor = window.current_monitor();
            const std::vector<VideoMode> modes = window.monitor_modes();
            if (const auto best = best_video_mode(modes, width, height))
                window.set_full_screen({FullScreen::Kind::Exclusive, monitor, *best});
            else
                window.set_full_screen({FullScreen::Kind::Borderless, monitor, {}});
            break;
        }
    }
}

// ---- SDL

std::optional<std::size_t> SdlMonitors::primary() const {
    // SDL lists the primary display first.
    if (SDL_GetNumVideoDisplays() > 0) return 0;
    return std::nullopt;
}

// SDL returns a negative number on failure; without the clamp it would become a huge count when
// cast to unsigned.
std::size_t SdlMonitors::count() const { return static_cast<std::size_t>(std::max(SDL_GetNumVideoDisplays(), 0)); }

std::vector<VideoMode> SdlMonitors::modes(std::size_t monitor) const {
    std::vector<VideoMode> out;
    const int display = static_cast<int>(monitor);
    // A failed call gives a negative count, so the loop does not run and the list comes back
    // empty.
    const int n = SDL_GetNumDisplayModes(display);
    for (int i = 0; i < n; ++i) {
        SDL_DisplayMode m{};
        if (SDL_GetDisplayMode(display, i, &m) != 0 || m.w <= 0 || m.h <= 0) continue;
        // SDL gives whole hertz, with 0 for an unknown rate, while VideoMode holds millihertz: 60
        // becomes 60000.
        const VideoMode v{static_cast<std::uint32_t>(m.w), static_cast<std::uint32_t>(m.h),
                          static_cast<std::uint32_t>(std::max(m.refresh_rate, 0)) * 1000u,
                          SDL_BITSPERPIXEL(m.format), monitor};
        // SDL can list modes that differ only in pixel format. Those with equal depth look the
        // same here, so repeats are left out.
        if (std::find(out.begin(), out.end(), v) == out.end()) out.push_back(v);
    }
    return out;
}

std::optional<std::size_t> SdlDisplayWindow::current_monitor() const {
    const int i = SDL_GetWindowDisplayIndex(window_);
    if (i < 0) return std::nullopt;
    return static_cast<std::size_t>(i);
}

std::vector<VideoMode> SdlDisplayWindow::monitor_modes() const {
    const auto monitor = current_monitor();
    if (!monitor) return {};
    return SdlMonitors().modes(*monitor);
}

void SdlDisplayWindow::request_inner_size(std::uint32_t width, std::uint32_t height) {
    // Capped before the cast so that a huge unsigned value cannot turn into a negative int.
    SDL_SetWindowSize(window_, static_cast<int>(std::min(width, 16384u)), static_cast<int>(std::min(height, 16384u)));
}

void SdlDisplayWindow::set_full_screen(const FullScreen& f) {
    switch (f.kind) {
        case FullScreen::Kind::Off: SDL_SetWindowFullscreen(window_, 0); break;
        case FullScreen::Kind::Borderless: SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP); break;
        case FullScreen::Kind::Exclusive: {
            // The fields left at zero, among them the pixel format, let SDL choose. The rate goes
            // back from millihertz to the whole hertz SDL expects, so 59940 would become 59.
            SDL_DisplayMode want{};
            want.w = static_cast<int>(f.mode.width);
            want.h = static_cast<int>(f.mode.height);
            want.refresh_rate = static_cast<int>(f.mode.refresh_millihertz / 1000u);
            // The mode is set before the switch, because SDL uses the window's stored display mode
            // when it enters exclusive full screen. f.monitor is not read here: the window goes
            // full screen on the display it is already on.
            SDL_SetWindowDisplayMode(window_, &want);
            SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN);
            break;
        }
    }
}

std::expected<X11Handle, std::string> x11_handle(SDL_Window* window) {
    SDL_SysWMinfo info;
    // SDL requires the version to be filled in before the call, as it tells SDL which layout of
    // the struct the caller was built with.
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info)) return std::unexpected(std::string(SDL_GetError()));
    // The x11 member of the union is valid only for this subsystem; under Wayland the same bytes
    // mean something else.
    if (info.subsystem != SDL_SYSWM_X11) return std::unexpected(std::string("the window needs an X11 display"));
    return X11Handle{info.info.x11.display, static_cast<std::uint64_t>(info.info.x11.window)};
}

// Must succeed before a window is created. On success the video subsystem stays initialised; on
// each failure it is left as it was before the call.
std::expected<void, std::string> start_video() {
    if (!kro_os::display_named()) return std::unexpected(kro_os::no_display());
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return std::unexpected(kro_os::no_display(SDL_GetError()));
    // When no window system answers, SDL falls back to a driver without
    // windows on screen, which no game window can draw into.
    const char* driver = SDL_GetCurrentVideoDriver();
    // The null check has to come first, since a string_view cannot be built from a null pointer.
    if (driver == nullptr || (std::string_view(driver) != "x11" && std::string_view(driver) != "wayland")) {
        // Balances the successful init above, as SDL counts how often each subsystem is started.
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return std::unexpected(kro_os::no_display());
    }
    return {};
}

// Returns a window that the caller owns and must destroy. Only a failure to create it is an error;
// a display mode or icon that cannot be set leaves the window usable without it.
std::expected<SDL_Window*, std::string> create_sdl_window(const WindowAttributes& a) {
    Uint32 flags = 0;
    if (a.resizable) flags |= SDL_WINDOW_RESIZABLE;
    if (!a.decorated) flags |= SDL_WINDOW_BORDERLESS;
    if (!a.visible) flags |= SDL_WINDOW_HIDDEN;
    if (a.maximised) flags |= SDL_WINDOW_MAXIMIZED;
    if (a.full_screen.kind == FullScreen::Kind::Borderless) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    if (a.full_screen.kind == FullScreen::Kind::Exclusive) flags |= SDL_WINDOW_FULLSCREEN;
    // SDL can encode the display in the position, so a chosen monitor is honoured while the exact
    // place on it is left to the window system.
    const int place = a.full_screen.monitor
                          ? static_cast<int>(SDL_WINDOWPOS_UNDEFINED_DISPLAY(static_cast<int>(*a.full_screen.monitor)))
                          : static_cast<int>(SDL_WINDOWPOS_UNDEFINED);
    // SDL takes signed sizes, and both ends are limited: a width of 0 becomes 1 and anything above
    // 16384 becomes 16384.
    const int w = static_cast<int>(std::clamp(a.width, 1u, 16384u));
    const int h = static_cast<int>(std::clamp(a.height, 1u, 16384u));
    SDL_Window* window = SDL_CreateWindow(a.title.c_str(), place, place, w, h, flags);
    if (window == nullptr) return std::unexpected(std::string(SDL_GetError()));
    // Creation passes only width and height. The refresh rate can be given only through a display
    // mode, which needs an existing window.
    if (a.full_screen.kind == FullScreen::Kind::Exclusive) {
        SDL_DisplayMode want{};
        want.w = static_cast<int>(a.full_screen.mode.width);
        want.h = static_cast<int>(a.full_screen.mode.height);
        want.refresh_rate = static_cast<int>(a.full_screen.mode.refresh_millihertz / 1000u);
        SDL_SetWindowDisplayMode(window, &want);
    }
    if (a.icon && !a.icon->rgba.empty()) {
        // The surface borrows the icon's pixels without copying them, so the icon must outlive it.
        // The pitch is the bytes in a row, four for each pixel: 128 for a width of 32.
        SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
            const_cast<std::uint8_t*>(a.icon->rgba.data()), static_cast<int>(a.icon->width),
            static_cast<int>(a.icon->height), 32, static_cast<int>(a.icon->width * 4), SDL_PIXELFORMAT_RGBA32);
        if (surface != nullptr) {
            // SDL keeps its own copy of the icon, so the surface can be freed right away.
            SDL_SetWindowIcon(window, surface);
            SDL_FreeSurface(surface);
        }
    }
    return window;
}

}  // namespace kro_game
