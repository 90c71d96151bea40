#pragma once
// The borderless window's outline: eight corners that cut the window's
// corners off at 45 degrees (square when maximised), worked out from the
// window's geometry and applied to the native window only when the
// geometry or the maximised state changed. Window thread only.

#include <array>
#include <cstdint>
#include <optional>

struct SDL_Window;

namespace kro_launcher {

struct ShapePoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const ShapePoint&, const ShapePoint&) = default;
};

// The client area in physical pixels, relative to the window rectangle.
struct ShapeGeometry {
    std::int32_t client_x = 0;
    std::int32_t client_y = 0;
    std::int32_t client_width = 0;
    std::int32_t client_height = 0;
    friend bool operator==(const ShapeGeometry&, const ShapeGeometry&) = default;
};

// One region to give the window: its corners in order from the top-left
// cut clockwise, and whether this is the first application.
struct ShapeRegion {
    std::array<ShapePoint, 8> points;
    bool first = false;
};

inline constexpr float WINDOW_CUT = 16.0f;

struct WindowShape {
    ShapeGeometry geometry;
    // 2: never applied; 0: last applied to a window not maximised; 1: maximised.
    std::uint8_t state = 2;

    // The region to apply now, or none (a minimised window, or nothing
    // changed). Records the geometry and state whenever it gives a region.
    std::optional<ShapeRegion> update(const ShapeGeometry& geometry, bool maximised, float pixels_per_point);

    // Reads the native window's geometry and gives it the region that
    // update asks for: the X shape extension on X11, nothing elsewhere.
    void apply(SDL_Window* window, bool maximised, float pixels_per_point);
};

// The eight corners for a geometry and a cut in pixels (0 or less, or not a
// number: square corners).
std::array<ShapePoint, 8> shape_points(const ShapeGeometry& geometry, float cut);

}  // namespace kro_launcher
