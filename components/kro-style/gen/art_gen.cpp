// Draws the project's own launcher art and logo: an art folder of PNG files
// and the logo as a C++ source of its PNG bytes. Everything is generated
// from simple shapes and noise.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "kro_assets/remaster.hpp"
#include "kro_os/file.hpp"
#include "kro_os/print.hpp"

namespace {

// Channels run from 0 to 1 and the colour is not premultiplied by alpha. The default is fully
// transparent black, which is what a new Canvas starts as.
struct Rgba {
    float r = 0, g = 0, b = 0, a = 0;
};

// Pixels are stored row by row from the top left, so y grows downwards in all the drawing code.
// at() does no bounds check and overwrites or reads directly; blend() clips and composites.
struct Canvas {
    int w, h;
    std::vector<Rgba> px;
    // One factor is widened before the product, so the pixel count is computed in size_t and not
    // in int.
    Canvas(int w_, int h_, Rgba fill = {}) : w(w_), h(h_), px(static_cast<std::size_t>(w_) * h_, fill) {}
    Rgba& at(int x, int y) { return px[static_cast<std::size_t>(y) * w + x]; }
    // Source-over with coverage c.
    void blend(int x, int y, Rgba c, float cover) {
        // The shape functions pass a coverage that goes negative outside the shape and coordinates
        // that may lie off the canvas. Both end here, so callers need no clipping of their own.
        if (x < 0 || y < 0 || x >= w || y >= h || cover <= 0) return;
        Rgba& d = at(x, y);
        const float a = c.a * std::min(cover, 1.0f);
        // Half-opaque paint over a half-opaque pixel gives 0.5 + 0.5 * 0.5 = 0.75. The colours are
        // then weighted 0.5 and 0.25 and divided by that 0.75, which keeps them unpremultiplied.
        const float out_a = a + d.a * (1 - a);
        // Guards the divisions below when both the paint and the pixel are fully transparent.
        if (out_a <= 0) return;
        d.r = (c.r * a + d.r * d.a * (1 - a)) / out_a;
        d.g = (c.g * a + d.g * d.a * (1 - a)) / out_a;
        d.b = (c.b * a + d.b * d.a * (1 - a)) / out_a;
        d.a = out_a;
    }
    // Gives four bytes a pixel in r, g, b, a order, with no padding between rows.
    std::vector<std::uint8_t> bytes() const {
        std::vector<std::uint8_t> out(px.size() * 4);
        for (std::size_t i = 0; i < px.size(); ++i) {
            // Rounds before clamping, so 0.5 becomes 128 and values outside 0..1 saturate instead
            // of wrapping. The bounds are long because lround returns long and clamp needs one
            // common type.
            const auto q = [](float v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v * 255), 0L, 255L)); };
            out[i * 4] = q(px[i].r);
            out[i * 4 + 1] = q(px[i].g);
            out[i * 4 + 2] = q(px[i].b);
            out[i * 4 + 3] = q(px[i].a);
        }
        return out;
    }
};

// Colour channels are given as 0..255 but alpha as 0..1.
Rgba rgb(int r, int g, int b, float a = 1) { return {r / 255.0f, g / 255.0f, b / 255.0f, a}; }

// Gives the same value for the same cell and seed, so the art is repeatable from run to run.
// Unsigned arithmetic is needed because the products overflow, and it also gives negative cells a
// defined value.
float hash(int x, int y, int seed) {
    std::uint32_t h = static_cast<std::uint32_t>(x) * 374761393u + static_cast<std::uint32_t>(y) * 668265263u +
                      static_cast<std::uint32_t>(seed) * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    // Keeps 24 bits, which a float holds exactly, and divides by their maximum, so the result
    // covers 0 to 1 with both ends included.
    return static_cast<float>((h ^ (h >> 16)) & 0xffffff) / 16777215.0f;
}

// Smooth value noise in 0..1.
float noise(float x, float y, int seed) {
    // floor, unlike a plain cast, rounds negative coordinates down as well, which keeps fx and fy
    // within 0..1.
    const int xi = static_cast<int>(std::floor(x)), yi = static_cast<int>(std::floor(y));
    const float fx = x - xi, fy = y - yi;
    // Eases the blend weights so that their slope is zero at the cell borders, which hides the
    // grid. A fraction of 0.25 becomes 0.0625 * 2.5 = 0.156, and 0.5 stays 0.5.
    const float sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    const float a = hash(xi, yi, seed), b = hash(xi + 1, yi, seed), c = hash(xi, yi + 1, seed),
                d = hash(xi + 1, yi + 1, seed);
    // Interpolates along the top edge of the cell, then along the bottom edge, and then between
    // the two results by sy.
    return (a + (b - a) * sx) + ((c + (d - c) * sx) - (a + (b - a) * sx)) * sy;
}

// Sums four layers of noise, each at twice the frequency and half the strength of the one before.
// The weights 0.5, 0.25, 0.125 and 0.0625 add up to 0.9375, so the result never reaches 1. Each
// layer has its own seed, so the patterns do not line up.
float fbm(float x, float y, int seed) {
    float v = 0, amp = 0.5f;
    for (int i = 0; i < 4; ++i) {
        v += amp * noise(x, y, seed + i);
        x *= 2;
        y *= 2;
        amp *= 0.5f;
    }
    return v;
}

// Distance from a point to the nearest place on a segment, found by projecting the point onto the
// segment's direction.
float seg_dist(float px, float py, float ax, float ay, float bx, float by) {
    const float vx = bx - ax, vy = by - ay;
    const float l2 = vx * vx + vy * vy;
    // A segment of zero length would divide by zero, so t is 0 and the result is the distance to
    // its single point.
    float t = l2 > 0 ? ((px - ax) * vx + (py - ay) * vy) / l2 : 0;
    // Keeps the nearest place between the end points. For the segment (0,0) to (10,0) and the
    // point (13,4), t falls from 1.3 to 1 and the distance is 5. This is also what gives lines
    // round ends.
    t = std::clamp(t, 0.0f, 1.0f);
    return std::hypot(px - ax - t * vx, py - ay - t * vy);
}

void line(Canvas& c, float ax, float ay, float bx, float by, float width, Rgba col) {
    // Visits just the box around the segment. A stroke reaches width / 2 + 0.5 from its middle, so
    // padding by the full width is enough for widths of 1 and up.
    const int x0 = static_cast<int>(std::floor(std::min(ax, bx) - width)), x1 = static_cast<int>(std::ceil(std::max(ax, bx) + width));
    const int y0 = static_cast<int>(std::floor(std::min(ay, by) - width)), y1 = static_cast<int>(std::ceil(std::max(ay, by) + width));
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            // Distances are taken at the pixel's centre, hence the half-pixel offsets here and in
            // the other shapes.
            const float d = seg_dist(x + 0.5f, y + 0.5f, ax, ay, bx, by);
            // Coverage falls from 1 to 0 over one pixel, which smooths the edge. With a width of 3
            // it is full up to a distance of 1, half at 1.5 and gone at 2.
            c.blend(x, y, col, width / 2 + 0.5f - d);
        }
}

// The segments are blended one after another and overlap at their joints, so a translucent colour
// would build up there; the callers here pass opaque ones. Fewer than two points draw nothing.
void polyline(Canvas& c, const std::vector<std::array<float, 2>>& pts, float width, Rgba col, bool closed = false) {
    for (std::size_t i = 0; i + 1 < pts.size(); ++i) line(c, pts[i][0], pts[i][1], pts[i + 1][0], pts[i + 1][1], width, col);
    // With two points the closing segment would just retrace the first one.
    if (closed && pts.size() > 2) line(c, pts.back()[0], pts.back()[1], pts[0][0], pts[0][1], width, col);
}

// The stroke is centred on radius r, half of it inside and half outside. The whole canvas is
// scanned, so the centre may lie off the canvas, as it does for the arc in backdrop().
void ring(Canvas& c, float cx, float cy, float r, float width, Rgba col) {
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x) {
            const float d = std::abs(std::hypot(x + 0.5f - cx, y + 0.5f - cy) - r);
            c.blend(x, y, col, width / 2 + 0.5f - d);
        }
}

// Uses the same one-pixel edge as line(), with half coverage exactly at radius r.
void disc(Canvas& c, float cx, float cy, float r, Rgba col) {
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x) c.blend(x, y, col, r + 0.5f - std::hypot(x + 0.5f - cx, y + 0.5f - cy));
}

// A filled polygon, 4 x 4 samples a pixel.
void polygon(Canvas& c, const std::vector<std::array<float, 2>>& pts, Rgba col) {
    // Counts the edges crossed by a ray going right from the sample; an odd number means inside.
    // The outline may be concave and closes itself, because j starts at the last point.
    const auto inside = [&](float x, float y) {
        bool in = false;
        for (std::size_t i = 0, j = pts.size() - 1; i < pts.size(); j = i++) {
            // Treating one end of an edge as inclusive and the other as exclusive counts a shared
            // corner once. It also skips horizontal edges, for which the division below would be
            // by zero.
            if ((pts[i][1] > y) != (pts[j][1] > y) &&
                x < (pts[j][0] - pts[i][0]) * (y - pts[i][1]) / (pts[j][1] - pts[i][1]) + pts[i][0])
                in = !in;
        }
        return in;
    };
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x) {
            int n = 0;
            for (int sy = 0; sy < 4; ++sy)
                for (int sx = 0; sx < 4; ++sx) n += inside(x + (sx + 0.5f) / 4, y + (sy + 0.5f) / 4);
            // n runs from 0 to 16, so a pixel with 8 of its samples inside is blended at half
            // strength.
            c.blend(x, y, col, n / 16.0f);
        }
}

// Builds an opaque brown background with a warm light right of and above the middle. The base is
// written with at(), so the translucent markings must be blended after it.
Canvas backdrop(int w, int h, int seed, float glow) {
    Canvas c(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float u = static_cast<float>(x) / w, v = static_cast<float>(y) / h;
            // Measured in fractions of the picture and not in pixels, so the light keeps its
            // relative place at each size. The factor 1.3 makes it fade faster vertically.
            const float d = std::hypot(u - 0.62f, (v - 0.35f) * 1.3f);
            const float n = fbm(u * 6, v * 6, seed);
            // The light reaches zero at a distance of 1 / 1.4, about 0.71. glow is applied after
            // the clamp, so k may exceed 1: with 1.6, red peaks near 30 + 96 + 17 = 143, still
            // within range.
            const float k = std::clamp(1.0f - d * 1.4f, 0.0f, 1.0f) * glow;
            c.at(x, y) = {(30 + 60 * k + 18 * n) / 255, (22 + 42 * k + 12 * n) / 255, (15 + 18 * k + 8 * n) / 255, 1};
        }
    // Faint field markings: an arc and a line.
    ring(c, w * 0.62f, h * 1.25f, h * 0.95f, 2.0f, rgb(140, 106, 42, 0.25f));
    line(c, 0, h * 0.8f, static_cast<float>(w), h * 0.68f, 1.5f, rgb(140, 106, 42, 0.18f));
    return c;
}

// The noise seeds are fixed, so the versions with and without the sketch have identical paper
// beneath.
Canvas parchment(int w, int h, bool sketch) {
    Canvas c(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float u = static_cast<float>(x) / w, v = static_cast<float>(y) / h;
            // n varies slowly and gives broad stains, while m, at eight times the frequency, gives
            // a fine grain of smaller strength.
            const float n = fbm(u * 5, v * 5, 7), m = fbm(u * 40, v * 40, 3);
            const float edge = std::min({u, v, 1 - u, 1 - v});
            // Darkens by a quarter at the border and fades out an eighth of the way in. At an edge
            // value of 0.0625 the burn is 0.5 * 0.25 = 0.125.
            const float burn = std::clamp(1.0f - edge * 8, 0.0f, 1.0f) * 0.25f;
            c.at(x, y) = {(232 - 30 * n - 8 * m) / 255 * (1 - burn), (219 - 36 * n - 8 * m) / 255 * (1 - burn),
                          (189 - 44 * n - 8 * m) / 255 * (1 - burn), 1};
        }
    if (sketch) {
        const Rgba ink = rgb(110, 84, 52, 0.35f);
        // A sketched hoop and a broom.
        ring(c, w * 0.7f, h * 0.4f, h * 0.18f, 2.5f, ink);
        ring(c, w * 0.7f, h * 0.4f, h * 0.14f, 1.2f, ink);
        line(c, w * 0.7f, h * 0.58f, w * 0.7f, h * 0.95f, 3.0f, ink);
        line(c, w * 0.25f, h * 0.8f, w * 0.55f, h * 0.55f, 3.0f, ink);
        // Seven bristles fan out from the lower end of the stick. Their tips are 5 pixels apart
        // and the outer ones hang up to 6 pixels lower; these offsets are in pixels and do not
        // scale with the canvas.
        for (int i = -3; i <= 3; ++i) line(c, w * 0.25f, h * 0.8f, w * 0.18f + i * 5, h * 0.9f + std::abs(i) * 2, 1.5f, ink);
    }
    return c;
}

// Draws an ornament for the top left corner. The measures are laid out on a 64-pixel square and
// scaled by k, so a change of s keeps the proportions.
Canvas corner(int s, bool simple) {
    Canvas c(s, s);
    const Rgba gold = rgb(212, 166, 74), pale = rgb(246, 227, 176), dark = rgb(120, 88, 34);
    const float k = s / 64.0f;
    line(c, 3 * k, 3 * k, 60 * k, 3 * k, 3.2f * k, gold);
    line(c, 3 * k, 3 * k, 3 * k, 60 * k, 3.2f * k, gold);
    line(c, 8 * k, 8 * k, 40 * k, 8 * k, 1.2f * k, dark);
    line(c, 8 * k, 8 * k, 8 * k, 40 * k, 1.2f * k, dark);
    polygon(c, {{{3 * k, 3 * k}, {20 * k, 3 * k}, {3 * k, 20 * k}}}, gold);
    polygon(c, {{{14 * k, 8 * k}, {20 * k, 14 * k}, {14 * k, 20 * k}, {8 * k, 14 * k}}}, pale);
    if (!simple) {
        std::vector<std::array<float, 2>> curl;
        // Traces a spiral of 25 points through 0.8 of a full turn while its radius shrinks from 12
        // to 4.8 units.
        for (int i = 0; i <= 24; ++i) {
            const float a = i / 24.0f * 1.6f * std::numbers::pi_v<float>;
            const float r = (12 - i * 0.3f) * k;
            curl.push_back({26 * k + r * std::cos(a), 26 * k + r * std::sin(a)});
        }
        polyline(c, curl, 1.6f * k, gold);
        disc(c, 44 * k, 3 * k, 2.5f * k, pale);
        disc(c, 3 * k, 44 * k, 2.5f * k, pale);
    }
    return c;
}

Canvas gold_line(int w, int h) {
    Canvas c(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float v = (y + 0.5f) / h;
            // Brightness peaks at 1 slightly above the middle and falls off linearly to both
            // sides. At a height of 8 the top row gets 0.225 and the bottom row 0.025.
            const float band = 1 - std::abs(v - 0.45f) * 2;
            c.at(x, y) = {(150 + 96 * band) / 255, (110 + 100 * band) / 255, (40 + 90 * band) / 255, 1};
        }
    // The diamonds sit at a quarter and three quarters of the width, so their spacing stays even
    // when the strip is repeated sideways.
    for (int i = 0; i < 2; ++i) {
        const float cx = w * (0.25f + 0.5f * i);
        polygon(c, {{{cx, h * 0.15f}, {cx + h * 0.35f, h * 0.5f}, {cx, h * 0.85f}, {cx - h * 0.35f, h * 0.5f}}},
                rgb(90, 62, 20, 0.8f));
    }
    return c;
}

// The shape needs more than 16 pixels of width, since each side slants in by 8 towards the top.
Canvas tab_selected(int w, int h) {
    Canvas c(w, h);
    polygon(c, {{{0, static_cast<float>(h)}, {8, 4}, {static_cast<float>(w) - 8, 4}, {static_cast<float>(w), static_cast<float>(h)}}},
            rgb(62, 46, 28, 0.95f));
    // Left open on purpose of the shape: both ends lie on the lower border, so no gold stroke runs
    // along the bottom of the tab.
    polyline(c, {{{1, static_cast<float>(h)}, {8.5f, 4.5f}, {w - 8.5f, 4.5f}, {w - 1.0f, static_cast<float>(h)}}}, 2.0f,
             rgb(212, 166, 74));
    line(c, w / 2.0f - 12, h - 3.0f, w / 2.0f + 12, h - 3.0f, 2.0f, rgb(246, 227, 176));
    return c;
}

using Pts = std::vector<std::array<float, 2>>;

// Icons: white line art on a 64 x 64 square, tinted when drawn.
Canvas icon(std::string_view name) {
    const int s = 64;
    Canvas c(s, s);
    const Rgba w = rgb(255, 255, 255);
    const float t = 32, cx = 32, cy = 32, G = 4.5f;
    // Maps coordinates from -1..1, with the origin in the middle, to pixels: P(0.5, -0.5) is (48,
    // 16). The icon shapes below are mostly given in these units, while stroke widths stay in
    // pixels.
    const auto P = [&](float x, float y) { return std::array<float, 2>{cx + x * t, cy + y * t}; };
    const auto L = [&](std::array<float, 2> a, std::array<float, 2> b, float width = 4.5f) {
        line(c, a[0], a[1], b[0], b[1], width, w);
    };
    const auto arrow = [&](float dx, float dy) {
        // A chevron pointing (dx, dy).
        const float px = -dy, py = dx;
        // (px, py) is the direction turned by a quarter, so one set of points serves all four
        // arrows. For up, (0, -1), the points are (0.55, 0.5), (0, -0.4) and (-0.55, 0.5).
        polyline(c, {P(-0.5f * dx + 0.55f * px, -0.5f * dy + 0.55f * py), P(0.4f * dx, 0.4f * dy),
                     P(-0.5f * dx - 0.55f * px, -0.5f * dy - 0.55f * py)},
                 6.0f, w);
    };
    const auto arc = [&](float r) {
        Pts pts;
        for (int k = 0; k <= 16; ++k) {
            // Sweeps a quarter turn from 1.25 to 1.75 pi. As y grows downwards, its middle at 1.5
            // pi points straight up, and the centre is that of the dot drawn for the wifi icons.
            const float a = (1.25f + k / 32.0f) * std::numbers::pi_v<float>;
            pts.push_back({cx + r * std::cos(a), cy + 0.55f * t + r * std::sin(a)});
        }
        polyline(c, pts, G, w);
    };
    if (name == "icon_play") {
        L(P(-0.75f, 0.8f), P(0.7f, -0.75f));
        polyline(c, {P(0.7f, -0.75f), P(-0.1f, -0.35f), P(-0.35f, 0.3f), P(0.15f, 0.05f), P(0.55f, -0.2f)}, G, w);
    } else if (name == "icon_online") {
        ring(c, cx, cy, 0.8f * t, G, w);
        L(P(-0.8f, 0), P(0.8f, 0));
        L(P(0, -0.8f), P(0, 0.8f));
    } else if (name.starts_with("icon_wifi") || name == "icon_no_wifi") {
        disc(c, cx, cy + 0.55f * t, 0.16f * t, w);
        // Names other than the first two get both arcs, so icon_wifi3 and icon_no_wifi share a
        // drawing, and the latter then gets a stroke across it.
        const int arcs = name == "icon_wifi1" ? 0 : name == "icon_wifi2" ? 1 : 2;
        if (arcs >= 1) arc(0.45f * t);
        if (arcs >= 2) arc(0.85f * t);
        if (name == "icon_no_wifi") L(P(-0.7f, -0.75f), P(0.7f, 0.75f));
    } else if (name == "icon_packs") {
        polyline(c, {P(0, -0.8f), P(0.7f, -0.45f), P(0, -0.1f), P(-0.7f, -0.45f)}, G, w, true);
        // Continues from the left corner of the closed top face, down around the bottom and up to
        // its right corner, so the face's own edges are not drawn twice.
        polyline(c, {P(-0.7f, -0.45f), P(-0.7f, 0.4f), P(0, 0.8f), P(0.7f, 0.4f), P(0.7f, -0.45f)}, G, w);
        L(P(0, -0.1f), P(0, 0.8f));
    } else if (name == "icon_settings") {
        ring(c, cx, cy, 0.45f * t, G, w);
        ring(c, cx, cy, 0.18f * t, G, w);
        // Eight short, thick spokes, 45 degrees apart, start on the outer ring and form the teeth.
        for (int i = 0; i < 8; ++i) {
            const float a = i * std::numbers::pi_v<float> / 4;
            L({cx + 0.45f * t * std::cos(a), cy + 0.45f * t * std::sin(a)},
              {cx + 0.8f * t * std::cos(a), cy + 0.8f * t * std::sin(a)}, 8.0f);
        }
    } else if (name == "icon_saves") {
        // The path returns to its starting point and then runs down the middle, so one stroke
        // draws both pages and the fold between them.
        polyline(c, {P(0, -0.5f), P(-0.8f, -0.7f), P(-0.8f, 0.6f), P(0, 0.8f), P(0.8f, 0.6f), P(0.8f, -0.7f), P(0, -0.5f),
                     P(0, 0.8f)},
                 G, w);
    } else if (name == "icon_news" || name == "icon_notes") {
        // The two names give the same picture.
        polyline(c, {P(-0.6f, -0.8f), P(0.6f, -0.8f), P(0.6f, 0.8f), P(-0.6f, 0.8f)}, G, w, true);
        for (float y : {-0.45f, -0.15f, 0.15f, 0.45f}) L(P(-0.35f, y), P(0.35f, y), 3.5f);
    } else if (name == "icon_profile") {
        ring(c, cx, cy - 0.35f * t, 0.35f * t, G, w);
        polyline(c, {P(-0.7f, 0.8f), P(-0.6f, 0.35f), P(-0.3f, 0.12f), P(0.3f, 0.12f), P(0.6f, 0.35f), P(0.7f, 0.8f)}, G, w);
    } else if (name == "icon_install") {
        polyline(c, {P(-0.8f, -0.35f), P(0.8f, -0.35f), P(0.8f, 0.45f), P(-0.8f, 0.45f)}, G, w, true);
        L(P(-0.8f, 0.1f), P(0.8f, 0.1f));
        disc(c, cx + 0.5f * t, cy + 0.28f * t, 3.5f, w);
    } else if (name == "icon_up") {
        arrow(0, -1);
    } else if (name == "icon_down") {
        arrow(0, 1);
    } else if (name == "icon_left") {
        arrow(-1, 0);
    } else if (name == "icon_right") {
        arrow(1, 0);
    } else if (name == "icon_play_arrow") {
        polygon(c, {P(-0.5f, -0.75f), P(0.75f, 0), P(-0.5f, 0.75f)}, w);
    } else if (name == "icon_delete") {
        L(P(-0.7f, -0.55f), P(0.7f, -0.55f));
        L(P(-0.2f, -0.75f), P(0.2f, -0.75f));
        polyline(c, {P(-0.5f, -0.45f), P(-0.4f, 0.8f), P(0.4f, 0.8f), P(0.5f, -0.45f)}, G, w);
        for (float x : {-0.15f, 0.15f}) L(P(x, -0.25f), P(x, 0.55f), 3.0f);
    } else if (name == "icon_plus") {
        L(P(-0.7f, 0), P(0.7f, 0), 7.0f);
        L(P(0, -0.7f), P(0, 0.7f), 7.0f);
    } else if (name == "icon_folder") {
        polyline(c, {P(-0.8f, -0.55f), P(-0.25f, -0.55f), P(-0.1f, -0.35f), P(0.8f, -0.35f), P(0.8f, 0.65f),
                     P(-0.8f, 0.65f)},
                 G, w, true);
    } else if (name == "icon_download") {
        L(P(0, -0.8f), P(0, 0.35f), 6.0f);
        polyline(c, {P(-0.45f, -0.05f), P(0, 0.4f), P(0.45f, -0.05f)}, 6.0f, w);
        L(P(-0.75f, 0.75f), P(0.75f, 0.75f), 6.0f);
    } else if (name == "icon_refresh") {
        Pts pts;
        for (int k = 0; k <= 30; ++k) {
            // Runs from 0.15 to 1.75 pi and leaves a gap on the right. The end lies at the upper
            // right, where the filled arrowhead covers it.
            const float a = (0.15f + k / 30.0f * 1.6f) * std::numbers::pi_v<float>;
            pts.push_back({cx + 0.65f * t * std::cos(a), cy + 0.65f * t * std::sin(a)});
        }
        polyline(c, pts, G, w);
        polygon(c, {P(0.35f, -0.85f), P(0.85f, -0.5f), P(0.3f, -0.2f)}, w);
    }
    // A name without a branch above gives a fully transparent picture and no error.
    return c;
}

Canvas flag(std::string_view name) {
    const int W = 96, H = 64;
    Canvas c(W, H);
    // Overwrites the whole canvas, so it has to run before any emblem is drawn. cols must not be
    // empty, as the index would then be out of range.
    const auto stripes = [&](std::vector<Rgba> cols, bool vertical) {
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                // Multiplying before dividing spreads the bands evenly and keeps the index below
                // the count. Three colours over 96 columns give 32 each, and column 95 gives 285 /
                // 96 = 2.
                const std::size_t i = vertical ? static_cast<std::size_t>(x) * cols.size() / W
                                               : static_cast<std::size_t>(y) * cols.size() / H;
                c.at(x, y) = cols[i];
            }
    };
    const Rgba red = rgb(200, 40, 46), white = rgb(245, 245, 240), blue = rgb(30, 60, 140), green = rgb(20, 130, 70),
               gold = rgb(230, 180, 40), black = rgb(20, 20, 20);
    if (name == "flag_france") stripes({blue, white, red}, true);
    else if (name == "flag_germany") stripes({black, red, gold}, false);
    else if (name == "flag_bulgaria") stripes({white, green, red}, false);
    else if (name == "flag_spain") stripes({red, gold, gold, red}, false);
    else if (name == "flag_japan") {
        stripes({white}, false);
        disc(c, W / 2.0f, H / 2.0f, 18, red);
    } else if (name == "flag_england") {
        stripes({white}, false);
        line(c, W / 2.0f, 0, W / 2.0f, static_cast<float>(H), 12, red);
        line(c, 0, H / 2.0f, static_cast<float>(W), H / 2.0f, 12, red);
    } else if (name == "flag_nordic") {
        stripes({blue}, false);
        // The upright bar is centred at 0.36 * 96, about 34.6, which is left of the middle.
        line(c, W * 0.36f, 0, W * 0.36f, static_cast<float>(H), 12, gold);
        line(c, 0, H / 2.0f, static_cast<float>(W), H / 2.0f, 12, gold);
    } else if (name == "flag_usa") {
        std::vector<Rgba> s;
        // Even indices are red, so the first and the last of the 13 stripes are both red. As 64
        // rows do not divide by 13, the stripes are 4 or 5 rows high.
        for (int i = 0; i < 13; ++i) s.push_back(i % 2 ? white : red);
        stripes(s, false);
        // Written after the stripes, with at(), so it replaces them in the upper left.
        for (int y = 0; y < 34; ++y)
            for (int x = 0; x < 40; ++x) c.at(x, y) = blue;
    } else if (name == "flag_australia") {
        stripes({blue}, false);
        for (auto [x, y] : std::vector<std::array<float, 2>>{{70, 16}, {80, 30}, {64, 36}, {74, 50}, {24, 48}})
            disc(c, x, y, 3.5f, white);
    } else if (name == "flag_vornemere") stripes({rgb(90, 30, 110), white, rgb(90, 30, 110)}, false);
    else if (name == "flag_baskwold") {
        stripes({green}, false);
        line(c, 0, 0, static_cast<float>(W), static_cast<float>(H), 10, white);
    } else if (name == "flag_oynecrest") {
        stripes({rgb(20, 90, 120), rgb(240, 210, 120)}, true);
        disc(c, W / 2.0f, H / 2.0f, 12, white);
    } else if (name == "flag_quellmire") {
        stripes({rgb(60, 110, 70), rgb(40, 60, 100), rgb(60, 110, 70)}, false);
        polygon(c, {{{0, 0}, {40, H / 2.0f}, {0, static_cast<float>(H)}}}, gold);
    }
    return c;
}

// Paints from back to front, so the order of the calls decides what covers what. Measures are for
// a 512-pixel square, scaled by k, and the area outside the large disc stays transparent.
Canvas logo(int s) {
    Canvas c(s, s);
    const float k = s / 512.0f, m = s / 2.0f;
    disc(c, m, m, 240 * k, rgb(31, 24, 18));
    ring(c, m, m, 232 * k, 14 * k, rgb(212, 166, 74));
    ring(c, m, m, 205 * k, 4 * k, rgb(140, 106, 42));
    // A hoop on a post with a ball crossing it.
    ring(c, m, m - 40 * k, 95 * k, 22 * k, rgb(246, 227, 176));
    // The post starts where the hoop's centre line ends: 95 below a centre that is itself 40 above
    // the middle, hence 55.
    line(c, m, m + 55 * k, m, m + 200 * k, 26 * k, rgb(246, 227, 176));
    line(c, m - 170 * k, m + 120 * k, m + 160 * k, m - 150 * k, 12 * k, rgb(212, 166, 74));
    disc(c, m + 95 * k, m - 95 * k, 30 * k, rgb(200, 70, 50));
    for (int i = 0; i < 3; ++i) {
        // The angles are -0.8, -0.5 and -0.2 pi, which puts one dot straight above the middle and
        // the others evenly to its left and right.
        const float a = (-0.5f + 0.3f * (i - 1)) * std::numbers::pi_v<float>;
        disc(c, m + 175 * k * std::cos(a), m + 175 * k * std::sin(a), 9 * k, rgb(246, 227, 176));
    }
    return c;
}

// Reports a failure itself and returns 1, or 0 on success, so that callers can combine results
// with |=.
int write(const std::filesystem::path& path, const Canvas& c) {
    const auto bytes = c.bytes();
    if (auto ok = kro_assets::remaster::write_png(path, static_cast<std::uint32_t>(c.w), static_cast<std::uint32_t>(c.h), bytes);
        !ok) {
        kro_os::print::err("kro-style-art: {}", ok.error());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string_view(argv[1]) == "art") {
        const std::filesystem::path dir = argv[2];
        std::error_code ec;
        // The error_code overload does not throw for a file system error, and a folder that
        // already exists is no error. ec is not read, so the exit code depends on the writes
        // alone.
        std::filesystem::create_directories(dir, ec);
        // Failures are gathered instead of ending the run, so the remaining pictures are still
        // attempted and the exit code is 1 if any failed.
        int bad = 0;
        bad |= write(dir / "backdrop.png", backdrop(1024, 640, 11, 1.0f));
        bad |= write(dir / "hero.png", backdrop(1024, 360, 5, 1.6f));
        bad |= write(dir / "parchment.png", parchment(512, 384, true));
        bad |= write(dir / "parchment_nosketch.png", parchment(512, 384, false));
        bad |= write(dir / "panel.png", backdrop(256, 256, 3, 0.4f));
        bad |= write(dir / "corner.png", corner(64, false));
        bad |= write(dir / "corner_simple.png", corner(64, true));
        bad |= write(dir / "gold_line.png", gold_line(32, 8));
        bad |= write(dir / "tab_selected.png", tab_selected(80, 40));
        // Each name serves as both the file name and the key for icon(), so a new entry needs a
        // matching branch there or its file will be blank. The same holds for the flags below.
        for (std::string_view n : {"icon_play", "icon_online", "icon_wifi1", "icon_wifi2", "icon_wifi3", "icon_no_wifi",
                                   "icon_packs", "icon_settings", "icon_saves", "icon_news", "icon_profile", "icon_install",
                                   "icon_notes", "icon_up", "icon_down", "icon_delete", "icon_plus", "icon_folder",
                                   "icon_download", "icon_refresh", "icon_left", "icon_right", "icon_play_arrow"})
            bad |= write(dir / fmt::format("{}.png", n), icon(n));
        for (std::string_view n : {"flag_australia", "flag_bulgaria", "flag_england", "flag_france", "flag_germany",
                                   "flag_vornemere", "flag_baskwold", "flag_japan", "flag_nordic", "flag_oynecrest",
                                   "flag_quellmire", "flag_spain", "flag_usa"})
            bad |= write(dir / fmt::format("{}.png", n), flag(n));
        return bad;
    }
    if (argc == 3 && std::string_view(argv[1]) == "logo") {
        const Canvas c = logo(512);
        // The size given here must match the canvas, since the byte vector carries no dimensions.
        auto png = kro_assets::remaster::encode_png(512, 512, c.bytes());
        if (!png) {
            kro_os::print::err("kro-style-art: {}", png.error());
            return 1;
        }
        // The array is put in an unnamed namespace, so other sources can reach the bytes just
        // through logo_png().
        std::string out = "// Generated by kro-style-art: the logo's PNG bytes.\n#include <cstdint>\n#include <span>\n"
                          "namespace kro_style {\nnamespace { constexpr std::uint8_t LOGO_PNG[] = {";
        // Starts a new line before every 24th value, the first included. The comma after the last
        // value is allowed in an initializer.
        for (std::size_t i = 0; i < png->size(); ++i) out += fmt::format("{}{}", i % 24 == 0 ? "\n" : "", (*png)[i]) + ",";
        out += "\n}; }\nstd::span<const std::uint8_t> logo_png() { return LOGO_PNG; }\n}  // namespace kro_style\n";
        // Saving comes last, once the picture is encoded and the text complete, so an encoding
        // failure leaves an existing output file untouched.
        if (auto ok = kro_os::save(argv[2], out); !ok) {
            kro_os::print::err("kro-style-art: {}", ok.error());
            return 1;
        }
        return 0;
    }
    // Reached for a wrong argument count or an unknown mode. The exit code 2 tells this apart from
    // a failed run, which gives 1.
    kro_os::print::err("usage: kro-style-art art FOLDER | logo OUT.cpp");
    return 2;
}
