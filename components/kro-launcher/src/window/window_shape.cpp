/*
 * Cuts the four corners off an X11 window with the Shape extension. apply reads the window's size
 * through SDL, update decides whether the outline differs from the last one, and shape_points
 * works out its eight corners. WindowShape remembers the last geometry and state, so apply can be
 * called again and again and sends nothing while they stay the same.
 */
#include "kro_launcher/window/window_shape.hpp"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kro_launcher {

namespace {

// Rounded half away from zero, held to the 32-bit range; not a number gives 0.
std::int32_t to_pixel(float v) {
    if (std::isnan(v)) return 0;
    const float r = std::round(v);
    // As a float this limit is 2147483648, so whatever reaches the cast below fits in 32 bits.
    if (r >= 2147483647.0f) return std::numeric_limits<std::int32_t>::max();
    if (r <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(r);
}

}  // namespace

// Clockwise from the left end of the top edge. A 100 x 80 client area at 0,0 with a cut of 10
// gives (10,0), (90,0), (100,10), (100,70), (90,80), (10,80), (0,70), (0,10). A cut of 0 lets the
// points fall together in pairs, which leaves the plain rectangle.
std::array<ShapePoint, 8> shape_points(const ShapeGeometry& geometry, float cut) {
    const float g = (std::isnan(cut) || cut < 0.0f) ? 0.0f : cut;
    const float l = static_cast<float>(geometry.client_x);
    const float t = static_cast<float>(geometry.client_y);
    const float r = l + static_cast<float>(geometry.client_width);
    const float b = t + static_cast<float>(geometry.client_height);
    const std::int32_t L = geometry.client_x, T = geometry.client_y;
    return {{{to_pixel(l + g), T},
             {to_pixel(r - g), T},
             {to_pixel(r), to_pixel(t + g)},
             {to_pixel(r), to_pixel(b - g)},
             {to_pixel(r - g), to_pixel(b)},
             {to_pixel(l + g), to_pixel(b)},
             {L, to_pixel(b - g)},
             {L, to_pixel(t + g)}}};
}

std::optional<ShapeRegion> WindowShape::update(const ShapeGeometry& g, bool maximised, float pixels_per_point) {
    if (g.client_width <= 0 || g.client_height <= 0) return std::nullopt;
    const std::uint8_t now = maximised ? 1 : 0;
    // State is 0 for normal, 1 for maximised and 2 while no region has been given out; 2 forces
    // the first region through.
    if (state != 2 && g == geometry && now == state) return std::nullopt;
    const float cut = maximised ? 0.0f : WINDOW_CUT * pixels_per_point;
    // Built before state is overwritten, because its second field records whether this is the
    // first region.
    ShapeRegion region{shape_points(g, cut), state == 2};
    geometry = g;
    state = now;
    return region;
}

void WindowShape::apply(SDL_Window* window, bool maximised, float pixels_per_point) {
    if (window == nullptr) return;
    SDL_SysWMinfo info;
    // SDL checks this version, so it has to be filled in before the call.
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    Display* display = info.info.x11.display;
    int w = 0, h = 0;
    SDL_GetWindowSizeInPixels(window, &w, &h);
    // A borderless X window is its own client area.
    const auto region = update({0, 0, w, h}, maximised, pixels_per_point);
    if (!region) return;
    int event_base = 0, error_base = 0;
    if (!XShapeQueryExtension(display, &event_base, &error_base)) return;
    // XPoint holds 16-bit shorts; the clamp keeps a larger coordinate from wrapping round.
    XPoint points[8];
    for (std::size_t i = 0; i < 8; ++i)
        points[i] = {static_cast<short>(std::clamp(region->points[i].x, -32768, 32767)),
                     static_cast<short>(std::clamp(region->points[i].y, -32768, 32767))};
    Region shape = XPolygonRegion(points, 8, WindingRule);
    if (shape == nullptr) return;
    XShapeCombineRegion(display, info.info.x11.window, ShapeBounding, 0, 0, shape, ShapeSet);
    XDestroyRegion(shape);
    // Xlib buffers requests, so without the flush the new shape could wait for later traffic.
    XFlush(display);
}

}  // namespace kro_launcher
