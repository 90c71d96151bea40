/*
 * Computes the height limits over the pitch from a grid of samples and a periodic wave table. A
 * ground position is interpolated in the selected height map, then, unless the pitch is wide,
 * eased toward the goal height near the ends. The band calculation puts the same steps together
 * with the wave's phase to give an offset above the floor. The selected map index must stay inside
 * the list of maps, which both creation and replacement ensure.
 */
#include "kro_sim/pitch.hpp"

#include <algorithm>
#include <cmath>

#include "kro_sim/fmath.hpp"
#include "kro_sim/saturate.hpp"
#include "kro_sim/tuning.hpp"

namespace kro_sim {
namespace {

HeightMap flat_map() {
    HeightMap m;
    m.fill(1.0);
    return m;
}

// The larger of a and b; a not-a-number on either side gives the other.
double max_or_other(double a, double b) {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return a > b ? a : b;
}

}  // namespace

HeightGraph HeightGraph::create(const Console& console) {
    HeightGraph g;
    double a = 6.28318;
    double b = 8.796452;
    if (const auto i = console.find("HeightGraph.Sin")) {
        const auto& list = console.entries[*i].lists[0];
        if (!list.empty() && list[0].is_number()) a = *list[0].as_number();
        if (list.size() >= 2 && list[1].is_number()) b = *list[1].as_number();
    }
    for (int i = 0; i < 256; ++i) {
        const double u = i * 0.00390625;
        const double s = fmath::sin(a * u) * fmath::sin(u * b);
        // Maps the product of sines from [-1, 1] to [0, 1], and the next line squares that and
        // stretches it back, which flattens the troughs. At i = 0 the product is 0, q is 0.5 and
        // the entry is -0.5.
        const double q = (s + 1.0) * 0.5;
        g.table[i] = (q + q) * q - 1.0;
    }
    g.max_vel = first_number(console, "HeightGraph.ChartMaxVel").value_or(0.0);
    // The tick clamps the phase velocity into [-max_vel, max_vel]: a script's
    // negative or not-a-number value would invert those bounds, so it reads 0.
    if (!(g.max_vel >= 0.0)) g.max_vel = 0.0;
    g.damp_vel = first_number(console, "HeightGraph.ChartDampVel").value_or(0.0);
    return g;
}

Pitch Pitch::create(const Console& console, std::vector<HeightMap> maps) {
    Pitch p;
    // Without maps, three flat ones stand in, so the list is not empty and size() - 1 below cannot
    // wrap. With the default heights a flat map gives 1 * 15 + (20 - 15) = 20, the goal height.
    p.maps = maps.empty() ? std::vector<HeightMap>(3, flat_map()) : std::move(maps);
    if (const auto n = last_number(console, "Pitch.DefaultHeightMap"))
        p.map = std::min(sat_usize(*n), p.maps.size() - 1);  // negative and NaN give 0
    p.goal_height = last_number(console, "Pitch.GoalHeight").value_or(20.0);
    p.height_map_height = last_number(console, "Pitch.HeightMapHeight").value_or(15.0);
    p.scale_goals = last_number(console, "Pitch.ScaleGoals").value_or(1.0);
    p.max_height = first_number(console, "HeightGraph.HeightGraphMaxHeight").value_or(0.0);
    p.wide = false;
    return p;
}

bool Pitch::replace_maps(std::vector<HeightMap> new_maps) {
    if (new_maps.empty()) return false;
    // The index is limited before the move, because new_maps can't be relied on for its size
    // afterwards. An empty list is refused above and changes nothing.
    map = std::min(map, new_maps.size() - 1);
    maps = std::move(new_maps);
    return true;
}

double Pitch::height_at(const Vec3& p) const {
    const double len = wide ? 146.25 : 97.5 * scale_goals;
    const double width = wide ? 157.5 : 105.0 * scale_goals;
    const double u = 20.0 * ((p.x + len) / (2.0 * len));
    const double v = ((p.z + width * 0.5) / width) * 10.0;
    // The upper limits leave room for the i + 1 and j + 1 neighbours, so the largest index read is
    // 10 * 19 + 9 = 199. On a normal pitch of scale 1, x = 0 and z = 0 give u = 10 and v = 5,
    // which is sample 105.
    const std::int32_t i = std::clamp(sat_i32(u), 0, 18);
    const std::int32_t j = std::clamp(sat_i32(v), 0, 8);
    // An infinite or not-a-number cell coordinate (a goal scale of 0 makes
    // the extents 0) reads the clamped cell's corner instead of turning every
    // height into not-a-number.
    const double fu = std::isfinite(u) ? u - i : 0.0;
    const double fv = std::isfinite(v) ? v - j : 0.0;
    const HeightMap& m = maps[map];
    const auto at = [&m](std::int32_t a, std::int32_t b) { return m[static_cast<std::size_t>(10 * a + b)]; };
    // Blends along x on both z rows first, then between the rows by fv.
    const double a = at(i, j) + fu * (at(i + 1, j) - at(i, j));
    const double c = at(i, j + 1) + fu * (at(i + 1, j + 1) - at(i, j + 1));
    const double s = a + fv * (c - a);
    return s * height_map_height + (goal_height - height_map_height);
}

double Pitch::lowered(double t, const Vec3& p) const {
    const double d = (97.5 * scale_goals + (-15.0)) - std::fabs(p.x);
    if (d > 70.0) return t;
    if (d <= 0.0) return goal_height;
    // Runs from 1 at d = 70 down to 0 at d = 0, so both ends join without a step. At d = 35 it is
    // cos(45°), about 0.707.
    const double k = fmath::cos((d / -70.0 + 1.0) * 1.5707963267948966);
    const double g = height_at(p);
    const double limit = ((g - goal_height) + max_height) * k;
    if (t - goal_height > limit) return goal_height + limit;
    return max_or_other(g, t);
}

double Pitch::floor_at(const Vec3& p) const {
    const double h = height_at(p);
    return wide ? h : lowered(h, p);
}

double Pitch::band_at(const HeightGraph& graph, const Vec3& p) const {
    const double h = height_at(p);
    double top = h + max_height;
    if (!wide) top = lowered(top, p);
    const double f = floor_at(p);
    const double t = graph.phase * 256.0;
    const std::int64_t n = sat_i64(t);
    // A phase of exactly 1 gives n = 256 and wraps to entry 0, while other out-of-range values
    // stick to the nearest end.
    const std::size_t i = n == 256 ? 0 : static_cast<std::size_t>(std::clamp<std::int64_t>(n, 0, 255));
    const std::size_t i2 = (i + 1) % 256;
    const double frac = t - static_cast<double>(n);
    // The wave value plus 1 times half the gap gives an offset above the floor, not an absolute
    // height: -1 yields 0 and +1 yields the full top - f.
    return (frac * graph.table[i2] + (1.0 - frac) * graph.table[i] + 1.0) * ((top - f) * 0.5);
}

}  // namespace kro_sim
