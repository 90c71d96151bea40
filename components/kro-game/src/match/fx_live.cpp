// The live effects: the per-step update (bursts, particles, trails, the goal
// burst's expiry) and the quads of a frame, each shape once per layer.

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include <fmt/format.h>

#include "kro_formats/text_helpers.hpp"
#include "kro_game/match/fx.hpp"

namespace kro_game {

using kro_match::Vec3f;

namespace {

using kro_render::EffectQuad;

constexpr float PI = 3.14159265f;
// Stored as a particle's kind to mean that it follows no anchor; build_quads then places it from
// the origin and axes kept at birth.
constexpr std::uint64_t STAYS = std::numeric_limits<std::uint64_t>::max();

Vec3f add(const Vec3f& a, const Vec3f& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec3f sub(const Vec3f& a, const Vec3f& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3f mul(const Vec3f& a, float k) { return {a[0] * k, a[1] * k, a[2] * k}; }
float dot(const Vec3f& a, const Vec3f& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3f cross(const Vec3f& a, const Vec3f& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// The vector divided by its length, or the fallback when that has no finite reciprocal.
Vec3f unit_or(const Vec3f& v, const Vec3f& fallback) {
    // A zero vector gives 1 / 0, which is infinite, and a NaN component gives NaN; both fail the
    // test below, so callers get the fallback axis instead of broken corners.
    const float r = 1.0f / std::sqrt(dot(v, v));
    if (!std::isfinite(r)) return fallback;
    return mul(v, r);
}

// Three axes that carry a local offset into the world; the defaults leave a vector unchanged,
// which is how the rot_ignore definitions keep to the world's axes.
struct Frame {
    Vec3f right{1, 0, 0};
    Vec3f up{0, 1, 0};
    Vec3f forward{0, 0, 1};

    Vec3f apply(const Vec3f& v) const { return add(add(mul(right, v[0]), mul(up, v[1])), mul(forward, v[2])); }
};

// Drops the vertical part of the heading, so an anchor that looks up or down does not tilt its
// effects. Heading (1, 0, 0) gives right (0, 0, -1), up (0, 1, 0) and forward (1, 0, 0); a heading
// with no horizontal part gives the default axes.
Frame heading_frame(const Vec3f& heading) {
    float hx = 0.0f, hz = 1.0f;
    const float r = 1.0f / std::sqrt(heading[0] * heading[0] + heading[2] * heading[2]);
    if (std::isfinite(r)) {
        hx = heading[0] * r;
        hz = heading[2] * r;
    }
    return {{hz, 0.0f, -hx}, {0.0f, 1.0f, 0.0f}, {hx, 0.0f, hz}};
}

// R = Rx(ax) Ry(ay) Rz(az) applied to v (Rz first).
Vec3f rotate(const Vec3f& angles, const Vec3f& v) {
    // The angles are in radians. Each axis works on the result of the one before, so swapping the
    // steps changes the outcome whenever more than one angle is set.
    const float cz = std::cos(angles[2]), sz = std::sin(angles[2]);
    Vec3f p{v[0] * cz - v[1] * sz, v[0] * sz + v[1] * cz, v[2]};
    const float cy = std::cos(angles[1]), sy = std::sin(angles[1]);
    p = {p[0] * cy + p[2] * sy, p[1], -p[0] * sy + p[2] * cy};
    const float cx = std::cos(angles[0]), sx = std::sin(angles[0]);
    return {p[0], p[1] * cx - p[2] * sx, p[1] * sx + p[2] * cx};
}

// Maps u in [0, 1) evenly onto base - variance up to base + variance: base 10, variance 4 and u
// 0.25 give 8.
float spread(float base, float variance, float u) { return base + variance * (2.0f * u - 1.0f); }

// Alpha over a life fraction g with fade-in and fade-out fractions.
float fade_alpha(float g, float fade_in, float fade_out) {
    // A zero fraction skips its branch and so its division. Where the two fades overlap the
    // smaller alpha wins: with fade_in 0.2 and fade_out 0.5, g = 0.1 gives 0.5 and g = 0.75 gives
    // 0.5 as well.
    float a = fade_in > 0.0f && g < fade_in ? g / fade_in : 1.0f;
    if (fade_out > 0.0f && g > 1.0f - fade_out) a = std::min(a, (1.0f - g) / fade_out);
    return a;
}

// Anchors of these kinds are told apart by id; for the other kinds the first anchor of the kind is
// taken, whatever its id.
bool needs_id(std::uint64_t kind) { return kind == 0 || kind == 2 || kind == 3; }

// Returns a pointer into the caller's span, so it must not be kept beyond that span, or null when
// the anchor is not among this frame's.
const FxAnchor* find_anchor(std::span<const FxAnchor> anchors, std::uint64_t kind, std::uint64_t id) {
    for (const FxAnchor& a : anchors)
        if (a.kind == kind && (!needs_id(kind) || a.id == id)) return &a;
    return nullptr;
}

// A rectangle about c with half-axes a and b over (u_low, u_high, v_low, v_high).
FxCorners rectangle(const Vec3f& c, const Vec3f& a, const Vec3f& b, const std::array<float, 4>& tex) {
    // Corners run low a then high a, first at low b, then at high b. The low b edge takes tex[3],
    // so v falls as b rises: {0, 1, 0, 1} puts (0, 1) at the low corner and (1, 0) at the opposite
    // one.
    return {{{sub(sub(c, a), b), tex[0], tex[3]},
             {sub(add(c, a), b), tex[1], tex[3]},
             {add(sub(c, a), b), tex[0], tex[2]},
             {add(add(c, a), b), tex[1], tex[2]}}};
}

FxColours same(const FxRgba& c) { return {c, c, c, c}; }

FxRgba mix4(const FxRgba& a, const FxRgba& b, float l) {
    FxRgba out{};
    for (std::size_t i = 0; i < 4; ++i) out[i] = a[i] + (b[i] - a[i]) * l;
    return out;
}

struct CameraAxes {
    Vec3f forward, right, up;
};

// Up is rebuilt from right and forward because the camera's own up need not be at right angles to
// the view. When up is parallel to the view the cross product is zero and right falls back to the
// x axis.
CameraAxes camera_axes(const FxCamera& c) {
    const Vec3f f = unit_or(sub(c.target, c.eye), {0, 0, 1});
    const Vec3f r = unit_or(cross(f, c.up), {1, 0, 0});
    const Vec3f u = unit_or(cross(r, f), {0, 1, 0});
    return {f, r, u};
}

}  // namespace

// Decides which anchors a definition applies to. Locator kinds 0 and 1 both select anchors of kind
// 0, the second for one team only; kinds 2 to 6 select anchor kinds 1 to 5, hence the subtraction.
bool fx_locator_matches(const FxNodeRef& locator, const FxAnchor& anchor) {
    switch (locator.kind) {
        case 0:
        case 1: {
            if (anchor.kind != 0) return false;
            if (locator.kind == 1 && anchor.team != locator.team) return false;
            // A string_view must not be built from a null pointer, so an unnamed anchor counts as
            // having an empty name.
            const std::string_view name = anchor.name != nullptr ? anchor.name : "";
            // The node is a prefix the name must have and the marker a prefix it must not have;
            // either test is skipped when its value is absent.
            if (locator.node && !name.starts_with(*locator.node)) return false;
            if (locator.marker && name.starts_with(*locator.marker)) return false;
            return true;
        }
        case 2:
        case 3:
        case 4:
        case 5:
        case 6:
            return anchor.kind == locator.kind - 1;
        default:
            return false;
    }
}

// Tells whether a trigger holds now and keeps no memory of it; update compares successive answers
// where only the start of a trigger counts.
bool fx_trigger(std::string_view trigger, const FxNodeRef& source, const FxAnchor& anchor,
                std::span<const FxAnchor> anchors) {
    if (trigger.empty() || trigger == "NONE" || trigger == "NEVER") return false;
    // This comes before the source is looked up, so such an effect runs even when its source
    // anchor is absent.
    if (trigger == "ALWAYS_ON") return true;
    const FxAnchor* from = &anchor;
    // With source kind 6 the triggers are read from the first anchor of kind 5 instead of the
    // anchor the effect sits on. Without such an anchor the trigger does not hold.
    if (source.kind == 6) {
        from = nullptr;
        for (const FxAnchor& a : anchors)
            if (a.kind == 5) {
                from = &a;
                break;
            }
        if (from == nullptr) return false;
    }
    for (const char* t : from->triggers)
        if (t != nullptr && trigger == t) return true;
    return false;
}

// One xorshift step. Dropping 8 bits leaves 24 of a 32-bit state, which a float holds exactly, and
// dividing by 2 to the 24th keeps the result below 1. A state of zero would stay zero, so the seed
// must not be zero.
float MatchFx::draw() {
    random ^= random << 13;
    random ^= random >> 17;
    random ^= random << 5;
    return static_cast<float>(random >> 8) * (1.0f / 16777216.0f);
}

// There is a single goal burst: a second call while one is running moves it and starts its time
// again.
void MatchFx::start_goal(const std::array<double, 3>& hoop) {
    goal.active = true;
    goal.position = {static_cast<float>(hoop[0]), static_cast<float>(hoop[1]), static_cast<float>(hoop[2])};
    goal.start = clock;
}

// Advances everything that has an age, then adds what the anchors' triggers ask for. The order
// matters: bursts are aged after they are added, particles before, and trail points are expired
// after the new ones are in.
void MatchFx::update(float step, std::span<const FxAnchor> anchors) {
    step = std::min(std::max(step, 0.0f), FX_MAX_STEP);
    // NaN passes through the min and max above, since its comparisons are false. Added to the
    // clock it would stay there and spoil all later ages.
    if (std::isnan(step)) step = 0.0f;
    clock += step;
    if (goal.active) {
        const float age = clock - goal.start;
        // The burst ends with the longest of its three parts; build_quads leaves out a part whose
        // own time is over.
        const float last = std::max({std::max(goal_params.parts[0].end_time, 0.0f), goal_params.parts[1].end_time,
                                     goal_params.parts[2].end_time});
        if (age > last) goal.active = false;
    }

    for (std::size_t g = 0; g < geometry.size(); ++g) {
        const FxGeometryDef& def = geometry[g];
        if (!def.burst) continue;
        for (const FxAnchor& a : anchors) {
            if (!fx_locator_matches(def.locator, a)) continue;
            const bool now = fx_trigger(def.trigger, def.trigger_source, a, anchors);
            // The last answer for this effect and anchor. A missing entry is created as false, so
            // an anchor first seen with its trigger on starts a burst. An anchor that is absent
            // keeps its old state.
            bool& state = trigger_states[{g, a.kind, a.id}];
            const bool before = state;
            state = now;
            // Fires on the change from off to on, so a trigger that is held gives one burst and
            // must go off before it can give another.
            if (now && !before) bursts.push_back({a.kind, a.id, g, 0.0f});
        }
    }
    // New bursts are aged too, so their first frame shows them one step old, and one whose life is
    // no longer than the step is removed before it is drawn.
    for (BurstInstance& b : bursts) b.age += step;
    std::erase_if(bursts, [&](const BurstInstance& b) {
        const float life = b.effect < geometry.size() ? geometry[b.effect].life : 0.0f;
        // The negated comparison also removes a burst whose age or life is NaN, which a plain >=
        // would keep.
        return !(b.age < std::max(life, 0.001f));
    });
    // This runs before emission, so particles made below are first drawn at age 0.
    for (Particle& p : particles) p.age += step;
    std::erase_if(particles, [](const Particle& p) { return !(p.age < p.life); });

    // Shared by all emitters of this update, so once the limit is reached the emitters later in
    // the list make nothing.
    std::size_t created = 0;
    for (std::size_t e = 0; e < emitters.size(); ++e) {
        const FxEmitterDef& em = emitters[e];
        const FxBehaviour& b = em.behaviour;
        for (const FxAnchor& a : anchors) {
            if (!fx_locator_matches(em.locator, a)) continue;
            const FxKey key{e, a.kind, a.id};
            if (!fx_trigger(em.trigger, em.trigger_source, a, anchors)) {
                // Forgetting the fraction makes the next start begin from zero. Being too slow,
                // tested below, only pauses emission and keeps the fraction.
                accumulators.erase(key);
                continue;
            }
            if (std::sqrt(dot(a.velocity, a.velocity)) < b.speed_threshold) continue;
            float rate = spread(b.emission_rate[0], b.emission_rate[1], draw());
            // An upper limit of zero or less means none. The lower limit is applied afterwards and
            // so wins if the two conflict.
            if (b.emission_rate_limits[1] > 0.0f) rate = std::min(rate, b.emission_rate_limits[1]);
            rate = std::max(rate, b.emission_rate_limits[0]);
            rate = std::max(rate, 0.0f);
            // Carries the part of a particle left over between updates, so that low rates still
            // emit. At rate 30 and step 0.02 each update adds 0.6: the sums 0.6, 1.2, 0.8, 1.4
            // emit 0, 1, 0, 1.
            float& acc = accumulators[key];
            acc += rate * step;
            float whole = std::floor(acc);
            // Written so that NaN becomes zero too, since converting NaN to an integer below would
            // be undefined.
            if (!(whole > 0.0f)) whole = 0.0f;
            acc -= whole;
            // The limit is tested while the value is still a float, because converting one too
            // large for the integer type is undefined. The surplus is dropped, not carried over,
            // as it has already left the accumulator.
            std::size_t n = whole >= static_cast<float>(FX_MAX_EMIT) ? FX_MAX_EMIT : static_cast<std::size_t>(whole);
            if (created + n > FX_MAX_CREATED) {
                if (!particles_cut_told)
                    log(fmt::format("effects: more than {} particles created in one update: the rest are not made",
                                    FX_MAX_CREATED));
                particles_cut_told = true;
                // created never passes FX_MAX_CREATED, so this subtraction cannot wrap; it leaves
                // what remains of the budget, down to zero.
                n = FX_MAX_CREATED - created;
            }
            created += n;
            // One frame serves the whole batch, as the anchor's heading does not change within an
            // update.
            const Frame frame = heading_frame(a.heading);
            for (std::size_t k = 0; k < n; ++k) {
                Particle p;
                // The draws share one random sequence, so adding, removing or reordering any of
                // them changes all the values that follow.
                for (std::size_t c = 0; c < 3; ++c) p.offset[c] = spread(b.position[0][c], b.position[1][c], draw());
                for (std::size_t c = 0; c < 3; ++c) p.velocity[c] = spread(b.velocity[0][c], b.velocity[1][c], draw());
                for (std::size_t c = 0; c < 3; ++c)
                    p.acceleration[c] = spread(b.acceleration[0][c], b.acceleration[1][c], draw());
                if (b.radial) {
                    // One angle serves both position and velocity, so particles start on an
                    // ellipse and move outwards when both speeds are positive. Velocity (4, 4) at
                    // a quarter turn becomes about (0, 4), along the same direction as the offset.
                    const float angle = draw() * 2.0f * PI;
                    p.offset[0] += b.ring_radius[0] * std::cos(angle);
                    p.offset[1] += b.ring_radius[1] * std::sin(angle);
                    p.velocity[0] *= std::cos(angle);
                    p.velocity[1] *= std::sin(angle);
                }
                float life = spread(b.life[0], b.life[1], draw());
                p.size = spread(b.size[0], b.size[1], draw());
                p.size_speed = spread(b.size_speed[0], b.size_speed[1], draw());
                p.size_acceleration = spread(b.size_acceleration[0], b.size_acceleration[1], draw());
                p.turn = spread(b.turn[0], b.turn[1], draw());
                p.turn_speed = spread(b.turn_speed[0], b.turn_speed[1], draw());
                p.turn_acceleration = spread(b.turn_acceleration[0], b.turn_acceleration[1], draw());
                if (b.life_limits[1] > 0.0f) life = std::min(life, b.life_limits[1]);
                life = std::max(life, b.life_limits[0]);
                // The floor keeps life above zero, as build_quads divides the age by it.
                p.life = std::max(life, 0.05f);
                // Axes and origin as they are at birth. A particle that follows its anchor needs
                // them too, for the frames in which that anchor is not found.
                p.right = frame.right;
                p.up = frame.up;
                p.forward = frame.forward;
                p.origin = a.position;
                // A particle with dynamic placement is left where it was made; the others keep
                // their anchor's kind and id and move with it.
                p.kind = em.dynamic_placement ? STAYS : a.kind;
                p.id = a.id;
                p.emitter = e;
                particles.push_back(p);
            }
        }
    }

    // Counted once here and then kept up to date by hand, so each change to a list below must
    // change this total. Points that expire at the end of this update still count against the
    // budget.
    std::size_t live_trail_points = 0;
    for (const auto& [key, points] : live_trails) live_trail_points += points.size();
    for (std::size_t i = 0; i < trails.size(); ++i) {
        const FxTrailDef& def = trails[i];
        for (const FxAnchor& a : anchors) {
            if (!fx_locator_matches(def.locator, a)) continue;
            if (!fx_trigger(def.trigger, def.trigger_source, a, anchors)) continue;
            if (std::sqrt(dot(a.velocity, a.velocity)) < def.speed_threshold) continue;
            // The angle comes from the shared clock and not from the trail's own start, so all
            // trails of one definition turn in step.
            const Vec3f angles = add(def.rotation, mul(def.rotation_speed, clock));
            const Frame h = def.rot_ignore ? Frame{} : heading_frame(a.heading);
            // One end of the ribbon: half the width to either side, turned, offset, then carried
            // along the anchor's heading. A width_start of 0.5 puts the two ends 1 apart.
            auto edge = [&](float sign) {
                const Vec3f local = add(def.rotation_offset, {sign * def.width_start, 0.0f, 0.0f});
                return add(a.position, h.apply(add(def.offset, rotate(angles, local))));
            };
            const Vec3f plus = edge(1.0f), minus = edge(-1.0f);
            TrailPoint p;
            // Centre and half-width vector are kept instead of the two ends, so that build_quads
            // can narrow the ribbon about its centre by scaling one vector.
            p.centre = mul(add(plus, minus), 0.5f);
            p.half = mul(sub(plus, minus), 0.5f);
            p.time = clock;
            const auto found = live_trails.find({i, a.kind, a.id});
            // A trail already at its own limit loses a point for each one it gains, so it may go
            // on when the common budget is spent.
            const bool grows = found == live_trails.end() || found->second.size() < FX_MAX_TRAIL_POINTS;
            if (grows && live_trail_points >= FX_MAX_LIVE_TRAIL_POINTS) {
                // A new point would pass the budget of all trails: this one does not grow.
                if (!trails_cut_told)
                    log(fmt::format("effects: more than {} trail points live: trails stop growing",
                                    FX_MAX_LIVE_TRAIL_POINTS));
                trails_cut_told = true;
                continue;
            }
            // The entry is made only after the budget test, so a refused trail leaves no empty
            // list behind.
            std::vector<TrailPoint>& list = found != live_trails.end() ? found->second : live_trails[{i, a.kind, a.id}];
            if (!list.empty()) {
                const Vec3f d = sub(p.centre, list.back().centre);
                // Distance run since the trail began. It is carried from point to point, so a
                // tiled texture does not slide when old points are dropped.
                p.length = list.back().length + std::sqrt(dot(d, d));
            }
            list.push_back(p);
            ++live_trail_points;
            // However long the file's life, a trail keeps its newest points only.
            if (list.size() > FX_MAX_TRAIL_POINTS) {
                // The total is lowered before the erase, while the list's size still tells how
                // many points go.
                live_trail_points -= list.size() - FX_MAX_TRAIL_POINTS;
                list.erase(list.begin(), list.end() - static_cast<std::ptrdiff_t>(FX_MAX_TRAIL_POINTS));
            }
        }
    }
    // This covers all live trails, including those whose trigger is off, which so fade out from
    // the old end. The newest points have age 0 and survive, as the life is at least 0.01.
    for (auto it = live_trails.begin(); it != live_trails.end();) {
        const std::uint64_t index = std::get<0>(it->first);
        const float life = std::max(index < trails.size() ? trails[index].life : 0.0f, 0.01f);
        std::erase_if(it->second, [&](const TrailPoint& p) { return !(clock - p.time < life); });
        // Emptied trails are removed, so the next point on that anchor starts a new ribbon with
        // length 0.
        it = it->second.empty() ? live_trails.erase(it) : std::next(it);
    }

    // Particles are appended as they are made and removals keep their order, so cutting from the
    // front drops the earliest made.
    if (particles.size() > FX_MAX_PARTICLES)
        particles.erase(particles.begin(), particles.end() - static_cast<std::ptrdiff_t>(FX_MAX_PARTICLES));
}

namespace {

// What a layer does to every corner at one clock value.
struct LayerAt {
    bool turns = false;
    float cos = 1.0f, sin = 0.0f;
    bool scales = false;
    float scale = 1.0f;
    float su = 0.0f, sv = 0.0f;
};

LayerAt layer_at(const FxMaterial& layer, float t) {
    LayerAt at;
    if (layer.turn_speed != 0.0f) {
        // The turn speed is in degrees per unit of the clock: 90 at t = 1 gives an angle of minus
        // a quarter turn.
        const float angle = -(layer.turn_speed * t) * PI / 180.0f;
        at.turns = true;
        at.cos = std::cos(angle);
        at.sin = std::sin(angle);
    }
    if (layer.scale.on == 1) {
        const float s = layer.scale.value(t);
        // vertex_at divides by the scale, so a value near zero is ignored and the layer is drawn
        // unscaled.
        if (std::fabs(s) > 0.0001f) {
            at.scales = true;
            at.scale = s;
        }
    }
    at.su = fx_fract(layer.scroll[0] * t);
    at.sv = fx_fract(layer.scroll[1] * t);
    return at;
}

kro_render::EffectVertex vertex_at(const FxMaterial& layer, const LayerAt& at, const FxCorner& corner,
                                   const FxRgba& colour, float alpha) {
    // Coordinates are taken from the texture's middle, so turning and scaling pivot there. Scroll
    // is added last and is therefore not turned or scaled. With scale 2, u = 1 becomes 0.5 / 2 +
    // 0.5 = 0.75, which shows the image twice as large.
    float du = corner.u - 0.5f, dv = corner.v - 0.5f;
    if (at.turns) {
        // Held apart because the next line still needs the old du.
        const float u2 = du * at.cos - dv * at.sin;
        dv = du * at.sin + dv * at.cos;
        du = u2;
    }
    if (at.scales) {
        du /= at.scale;
        dv /= at.scale;
    }
    kro_render::EffectVertex v;
    v.position = corner.position;
    v.uv = {du + 0.5f + at.su, dv + 0.5f + at.sv};
    v.colour = {colour[0] * layer.colour[0], colour[1] * layer.colour[1], colour[2] * layer.colour[2],
                colour[3] * alpha};
    return v;
}

}  // namespace

bool FxNameLess::operator()(std::string_view a, std::string_view b) const {
    return kro_formats::text::ascii_iless(a, b);
}

// Works out the layer's animation for this one vertex; quads go through emit, which shares one
// LayerAt between its corners.
kro_render::EffectVertex layer_vertex(const FxMaterial& layer, const FxCorner& corner, const FxRgba& colour, float t,
                                      float alpha) {
    return vertex_at(layer, layer_at(layer, t), corner, colour, alpha);
}

namespace {

// A layer as one frame draws it: its texture and its animation at the clock.
struct LayerFrame {
    bool draw = false;
    std::uint64_t key = 0;
    float alpha = 1.0f;
    LayerAt at;
};

LayerFrame layer_frame(const std::map<std::string, FxTexture, FxNameLess>& textures, const FxMaterial& layer,
                       float clock) {
    LayerFrame f;
    // Searching by string_view relies on the map's comparator accepting views, which spares
    // building a string for the lookup.
    const auto it = textures.find(std::string_view(layer.texture));
    // The frame goes back with draw false, and the callers skip this layer while the material's
    // other layers are still drawn.
    if (it == textures.end() || !it->second.loaded) return f;
    f.draw = true;
    f.key = it->second.key;
    f.alpha = layer.alpha.on == 1 ? std::clamp(layer.alpha.value(clock), 0.0f, 1.0f) : 1.0f;
    f.at = layer_at(layer, clock);
    return f;
}

// Callers must have checked f.draw first. Corners and colours are paired by index, so both need
// the same order.
void emit(std::vector<EffectQuad>& out, const FxMaterial& layer, const LayerFrame& f, const FxCorners& corners,
          const FxColours& colours) {
    EffectQuad& q = out.emplace_back();
    for (std::size_t i = 0; i < 4; ++i) q.corners[i] = vertex_at(layer, f.at, corners[i], colours[i], f.alpha);
    q.key = f.key;
    q.blend = layer.blend;
    q.depth_write = layer.depth_write != 0;
    q.repeat = layer.sampler == 1;
}

}  // namespace

// The layers of the definitions' shared materials, worked out once per frame:
// the clock does not move while a frame's quads are built.
struct MatchFx::LayerCache {
    // The key is the layer's address, so a layer used with the cache must stay in place as long as
    // the cache does. A temporary could take the address of an earlier one and get its texture and
    // animation.
    std::unordered_map<const FxMaterial*, LayerFrame> frames;
    bool cut = false;  // a quad was left out: the frame held FX_MAX_QUADS
};

void MatchFx::layer_quads(std::vector<EffectQuad>& out, std::span<const FxMaterial> material,
                          const FxCorners& corners, const FxColours& colours) const {
    cached_layer_quads(out, material, corners, colours, nullptr);
}

void MatchFx::cached_layer_quads(std::vector<EffectQuad>& out, std::span<const FxMaterial> material,
                                 const FxCorners& corners, const FxColours& colours, LayerCache* cache) const {
    if (material.empty() || textures.empty()) return;
    for (const FxMaterial& layer : material) {
        // Tested per layer, so the list does not grow past the limit here, and a material of
        // several layers may be cut between two of them. Quads already in the list count as well.
        if (out.size() >= FX_MAX_QUADS) {
            if (cache != nullptr) cache->cut = true;
            return;
        }
        if (cache == nullptr) {
            const LayerFrame f = layer_frame(textures, layer, clock);
            if (f.draw) emit(out, layer, f, corners, colours);
            continue;
        }
        auto it = cache->frames.find(&layer);
        // Layers that cannot be drawn are stored too, so a missing texture is looked up once per
        // cache and not once per quad.
        if (it == cache->frames.end()) it = cache->frames.emplace(&layer, layer_frame(textures, layer, clock)).first;
        if (it->second.draw) emit(out, layer, it->second, corners, colours);
    }
}

// Changes none of the effects' state, so ages are those left by the last update. Quads are added
// in the order geometry, balls, goal burst, trails, particles, so when the limit is reached the
// particles are the first to go missing.
std::vector<EffectQuad> MatchFx::build_quads(const FxCamera& camera, std::span<const FxAnchor> anchors) const {
    std::vector<EffectQuad> out;
    if (textures.empty()) return out;
    // An estimate to avoid regrowing the list; materials with several layers or spheres may need
    // more.
    std::size_t guess = particles.size() + 512;
    for (const auto& [key, points] : live_trails) guess += points.size();
    out.reserve(guess);
    LayerCache cache;
    const CameraAxes cam = camera_axes(camera);

    // Geometry effects: the continuous ones on every triggered anchor, then the bursts.
    struct Entry {
        const FxAnchor* anchor;
        std::size_t index;
        float age;
    };
    std::vector<Entry> entries;
    for (std::size_t g = 0; g < geometry.size(); ++g) {
        if (geometry[g].burst) continue;
        for (const FxAnchor& a : anchors)
            if (fx_locator_matches(geometry[g].locator, a) &&
                fx_trigger(geometry[g].trigger, geometry[g].trigger_source, a, anchors))
                entries.push_back({&a, g, 0.0f});
    }
    // A burst whose anchor is not in this frame is not drawn, but it goes on ageing in update and
    // can return part way through.
    for (const BurstInstance& b : bursts)
        if (const FxAnchor* a = find_anchor(anchors, b.kind, b.id); a != nullptr && b.effect < geometry.size())
            entries.push_back({a, static_cast<std::size_t>(b.effect), b.age});
    for (const Entry& en : entries) {
        if (out.size() >= FX_MAX_QUADS) {
            cache.cut = true;
            break;
        }
        const FxGeometryDef& def = geometry[en.index];
        if (!def.material) continue;
        FxRgba colour = def.colour_start;
        float width = def.width[0], height = def.height[0];
        if (def.burst) {
            const float t = en.age;
            std::size_t from = 0;
            float l = 0.0f;
            // Two stretches, start to mid and mid to end, with l the fraction of the current one.
            // With mid 0.2 and life 1, an age of 0.6 gives from = 1 and l = 0.4 / 0.8 = 0.5,
            // halfway from the mid values to the end ones. The 0.001 floors prevent division by
            // zero.
            if (t < def.mid) {
                l = t / std::max(def.mid, 0.001f);
            } else {
                from = 1;
                l = (t - def.mid) / std::max(def.life - def.mid, 0.001f);
            }
            const std::array<const FxRgba*, 3> colours = {&def.colour_start, &def.colour_mid, &def.colour_end};
            colour = mix4(*colours[from], *colours[from + 1], l);
            width = def.width[from] + (def.width[from + 1] - def.width[from]) * l;
            height = def.height[from] + (def.height[from + 1] - def.height[from]) * l;
        }
        const Frame h = def.rot_ignore ? Frame{} : heading_frame(en.anchor->heading);
        const Vec3f centre = add(en.anchor->position, h.apply(def.position));
        auto turned = [&](const Vec3f& v) { return h.apply(rotate(def.rotation, v)); };
        const FxColours colours = same(colour);
        if (def.sphere == 1) {
            // At least one slice and two bands. A tessellation of 16 gives 16 slices of 8 bands:
            // 17 * 9 = 153 points and 128 quads for each layer.
            const std::uint32_t n = std::max<std::uint32_t>(def.tessellation, 1);
            const std::uint32_t m = std::max<std::uint32_t>(2, n / 2);
            // The grid's points, (n + 1) slices of (m + 1) bands, each worked out once.
            std::vector<Vec3f> grid(static_cast<std::size_t>(n + 1) * (m + 1));
            // The last slice lies on the first one but is kept apart, so that the texture can end
            // at u = 1 there instead of jumping back to 0.
            for (std::uint32_t j = 0; j <= n; ++j) {
                const float phi = 2.0f * PI * static_cast<float>(j) / static_cast<float>(n);
                const float cp = std::cos(phi), sp = std::sin(phi);
                for (std::uint32_t k = 0; k <= m; ++k) {
                    const float theta = PI * static_cast<float>(k) / static_cast<float>(m);
                    const float st = std::sin(theta);
                    grid[j * (m + 1) + k] = add(centre, turned({width * st * cp, height * std::cos(theta), width * st * sp}));
                }
            }
            auto point = [&](std::uint32_t j, std::uint32_t k) { return grid[j * (m + 1) + k]; };
            for (std::uint32_t j = 0; j < n; ++j) {
                const float uj0 = static_cast<float>(j) / static_cast<float>(n);
                const float uj1 = static_cast<float>(j + 1) / static_cast<float>(n);
                for (std::uint32_t k = 0; k < m; ++k) {
                    const float vk0 = static_cast<float>(k) / static_cast<float>(m);
                    const float vk1 = static_cast<float>(k + 1) / static_cast<float>(m);
                    const FxCorners c = {{{point(j, k + 1), uj0, vk1},
                                          {point(j + 1, k + 1), uj1, vk1},
                                          {point(j, k), uj0, vk0},
                                          {point(j + 1, k), uj1, vk0}}};
                    cached_layer_quads(out, *def.material, c, colours, &cache);
                }
            }
        } else {
            // A camera-facing quad ignores the definition's rotation and takes the camera's axes.
            // Width and height are half-extents, as rectangle goes that far to both sides.
            const Vec3f x = def.camera_face ? cam.right : turned({1, 0, 0});
            const Vec3f y = def.camera_face ? cam.up : turned({0, 1, 0});
            std::array<float, 4> tex = {def.u0, def.u1, def.v0, def.v1};
            // Four zeros count as no texture range given, so the whole texture is used.
            if (def.u0 == 0.0f && def.u1 == 0.0f && def.v0 == 0.0f && def.v1 == 0.0f) tex = {0, 1, 0, 1};
            cached_layer_quads(out, *def.material, rectangle(centre, mul(x, width), mul(y, height), tex), colours, &cache);
        }
    }

    // The balls' sprites.
    for (const FxAnchor& a : anchors) {
        float s = 0.0f;
        FxRgba colour{1, 1, 1, 1};
        const FxMaterialList* material = nullptr;
        if (a.kind == 1) {
            // The amount drives both size and tint: at 0.5 the half-size is 0.65 + 0.675 = 1.325
            // and the colour is (1, 0.5, 0.5). At 1 the ball is full red with half-size 2.
            const float w = std::clamp(a.extra, 0.0f, 1.0f);
            s = 0.65f + 1.35f * w;
            colour = {1.0f, 1.0f - w, 1.0f - w, 1.0f};
            material = &ball_materials[a.held ? 1 : 0];
        } else if (a.kind == 2) {
            s = 0.65f;
            material = &ball_materials[2];
        } else {
            continue;
        }
        if (!*material) continue;
        cached_layer_quads(out, **material, rectangle(a.position, mul(cam.right, s), mul(cam.up, s), {0, 1, 0, 1}),
                           same(colour), &cache);
    }

    // The goal burst: ring, flare, plasma.
    if (goal.active) {
        const float age = clock - goal.start;
        static constexpr std::array<std::string_view, 3> NAMES = {"Goal_ring", "Goal_flare", "Goal_plasma"};
        const Vec3f& p = goal.position;
        for (std::size_t e = 0; e < 3; ++e) {
            const GoalFxPart& part = goal_params.parts[e];
            const float w = (age - part.start_time) / (part.end_time - part.start_time);
            // The negated form also rejects NaN, so a part that ends when it starts is not drawn.
            // Since w stays below 1, the divisions by 1 - fade_out and 1 - mid_time below are not
            // reached when those values are 1.
            if (!(w >= 0.0f && w < 1.0f)) continue;
            // Here fade_out is the point where fading begins, unlike in fade_alpha, where it is
            // the length of the fade. With fade_out 0.8, w = 0.9 gives 1 - 0.1 / 0.2 = 0.5.
            const float alpha = w < part.fade_in    ? w / part.fade_in
                                : w < part.fade_out ? 1.0f
                                                    : 1.0f - (w - part.fade_out) / (1.0f - part.fade_out);
            const float size = w < part.mid_time ? part.size_start + (part.size_mid - part.size_start) * (w / part.mid_time)
                                                 : part.size_mid + (part.size_end - part.size_mid) *
                                                                       ((w - part.mid_time) / (1.0f - part.mid_time));
            const float s = size * goal_params.size;
            // A local material, gone at the end of each pass, so it is drawn through layer_quads,
            // which uses no cache keyed by address.
            FxMaterial layer;
            layer.texture = std::string(NAMES[e]);
            layer.blend = 7;
            layer.depth_write = 1;
            layer.sampler = 0;
            const std::span<const FxMaterial> material(&layer, 1);
            const FxColours colours = same({1.0f, 1.0f, 1.0f, alpha});
            if (e < 2) {
                // An upright square across the x axis: x stays the same for all four corners, and
                // the camera's direction plays no part.
                const FxCorners c = {{{{p[0], p[1] - s, p[2] - s}, 0, 1},
                                      {{p[0], p[1] - s, p[2] + s}, 1, 1},
                                      {{p[0], p[1] + s, p[2] - s}, 0, 0},
                                      {{p[0], p[1] + s, p[2] + s}, 1, 0}}};
                layer_quads(out, material, c, colours);
                continue;
            }
            // The angle grows with w and is added to phi, so rot_speed is the turn in radians over
            // the part's whole time, not per second.
            const float turn = -w * goal_params.rot_speed;
            auto point = [&](float phi, float theta) {
                return Vec3f{p[0] + s * std::sin(theta) * std::cos(phi), p[1] + s * std::cos(theta),
                             p[2] + s * std::sin(theta) * std::sin(phi)};
            };
            for (int l = 0; l < 16; ++l) {
                const float phi0 = 2.0f * PI * static_cast<float>(l) / 16.0f + turn;
                const float phi1 = 2.0f * PI * static_cast<float>(l + 1) / 16.0f + turn;
                for (int m = 0; m < 8; ++m) {
                    const float th0 = PI * static_cast<float>(m) / 8.0f;
                    const float th1 = PI * static_cast<float>(m + 1) / 8.0f;
                    const FxCorners c = {{{point(phi0, th1), l / 16.0f, (m + 1) / 8.0f},
                                          {point(phi1, th1), (l + 1) / 16.0f, (m + 1) / 8.0f},
                                          {point(phi0, th0), l / 16.0f, m / 8.0f},
                                          {point(phi1, th0), (l + 1) / 16.0f, m / 8.0f}}};
                    layer_quads(out, material, c, colours);
                }
            }
        }
    }

    // Trails, in key order.
    for (const auto& [key, points] : live_trails) {
        const std::uint64_t index = std::get<0>(key);
        // A strip needs two points; the index is checked against the definitions because it comes
        // from the stored key.
        if (index >= trails.size() || points.size() < 2) continue;
        const FxTrailDef& def = trails[index];
        if (!def.material) continue;
        const float life = std::max(def.life, 0.01f);
        struct Edge {
            Vec3f minus, plus;
            float v, alpha;
        };
        auto edge = [&](const TrailPoint& p) {
            // The point's age as a fraction of the trail's life, from 0 when new to 1 when about
            // to expire.
            const float f = std::clamp((clock - p.time) / life, 0.0f, 1.0f);
            // The stored half-width was built with width_start, so the wanted width is turned into
            // a ratio to it. Start 0.4 and end 0.1 at f = 0.5 give 0.25 / 0.4 = 0.625. A zero
            // start width gives 0 instead of a division by zero.
            const float k = def.width_start > 0.0f
                                ? (def.width_start + (def.width_end - def.width_start) * f) / def.width_start
                                : 0.0f;
            // With tiling the texture is laid down by distance and stays put along the path;
            // without it, v follows age and the texture stretches over the trail's life.
            const float v = def.tile > 0.0f ? p.length * def.tile : f;
            const Vec3f h = mul(p.half, k);
            return Edge{sub(p.centre, h), add(p.centre, h), v, fade_alpha(f, def.fade_in, def.fade_out)};
        };
        // Points are stored oldest first. Each edge ends one quad and starts the next, so
        // neighbouring quads meet without a gap.
        Edge older = edge(points[0]);
        for (std::size_t i = 1; i < points.size(); ++i) {
            const Edge newer = edge(points[i]);
            const FxCorners c = {{{older.minus, 0, older.v},
                                  {older.plus, 1, older.v},
                                  {newer.minus, 0, newer.v},
                                  {newer.plus, 1, newer.v}}};
            const FxColours colours = {FxRgba{1, 1, 1, older.alpha}, FxRgba{1, 1, 1, older.alpha},
                                       FxRgba{1, 1, 1, newer.alpha}, FxRgba{1, 1, 1, newer.alpha}};
            cached_layer_quads(out, *def.material, c, colours, &cache);
            older = newer;
        }
    }

    // Particles.
    for (const Particle& p : particles) {
        if (p.emitter >= emitters.size()) continue;
        const FxEmitterDef& em = emitters[p.emitter];
        if (!em.material) continue;
        const FxBehaviour& b = em.behaviour;
        const float t = p.age;
        Vec3f origin = p.origin;
        Frame frame{p.right, p.up, p.forward};
        // A following particle is placed from its anchor's current position and heading, so the
        // whole cloud moves and turns with it. If the anchor is not found, the origin and axes
        // from birth stand in.
        if (p.kind != STAYS)
            if (const FxAnchor* a = find_anchor(anchors, p.kind, p.id)) {
                origin = a->position;
                frame = heading_frame(a->heading);
            }
        // Worked out from the age alone, with no per-step sum, so the path does not depend on the
        // step size. The acceleration is not halved: speed 2 and acceleration 1 at t = 3 give 6 +
        // 9 = 15.
        const Vec3f local = add(add(p.offset, mul(p.velocity, t)), mul(p.acceleration, t * t));
        const Vec3f centre = add(origin, frame.apply(local));
        float size = p.size + p.size_speed * t + p.size_acceleration * t * t;
        if (b.size_limits[1] > 0.0f) size = std::min(size, b.size_limits[1]);
        size = std::max(size, b.size_limits[0]);
        size = std::max(size, 0.0f);
        const float alpha = fade_alpha(t / p.life, b.fade_in, b.fade_out);
        Vec3f r = cam.right, u = cam.up;
        if (b.rotate) {
            // The turn is in degrees, and the factor converts it to radians. A quarter turn makes
            // r the camera's up and u the opposite of its right, so the sprite rolls while still
            // facing the camera.
            const float angle = (p.turn + p.turn_speed * t + p.turn_acceleration * t * t) * 0.017453292f;
            const float c = std::cos(angle), s = std::sin(angle);
            r = add(mul(cam.right, c), mul(cam.up, s));
            u = sub(mul(cam.up, c), mul(cam.right, s));
        }
        // The size is the full side, while rectangle takes half-axes.
        const float half = size * 0.5f;
        cached_layer_quads(out, *em.material, rectangle(centre, mul(r, half), mul(u, half), {0, 1, 0, 1}),
                           same({em.colour[0], em.colour[1], em.colour[2], em.colour[3] * alpha}), &cache);
    }
    // The flag limits this to one message; without it a crowded scene would log in each frame.
    if (cache.cut && !quads_cut_told) {
        quads_cut_told = true;
        log(fmt::format("effects: more than {} quads in one frame: the rest are not drawn", FX_MAX_QUADS));
    }
    return out;
}

// Draws the ring mesh facing the view at a given place, appending to the caller's list. It uses no
// anchors and no ages, but its layers still animate with the clock. The scale test is negated so
// that NaN is turned away too.
void MatchFx::ring_quads(std::vector<EffectQuad>& out, const FxCamera& camera, const Vec3f& position, float scale,
                         const FxRgba& colour) const {
    if (!(scale > 0.0f) || !ring_material || ring_mesh.empty()) return;
    const Vec3f f = unit_or(sub(camera.target, camera.eye), {0, 0, 1});
    // Takes out the part of the camera's up that lies along the view, which leaves an up at right
    // angles to it.
    const Vec3f u = unit_or(sub(camera.up, mul(f, dot(f, camera.up))), {0, 1, 0});
    const Vec3f r = cross(f, u);
    LayerCache cache;
    // The mesh's x runs along the view, y up and z to the right.
    auto turn = [&](const Vec3f& v) { return add(add(mul(f, v[0]), mul(u, v[1])), mul(r, v[2])); };
    for (const FxRingTriangle& t : ring_mesh) {
        std::array<Vec3f, 3> p{};
        Vec3f normal{};
        for (std::size_t k = 0; k < 3; ++k) {
            p[k] = add(position, mul(turn(t.positions[k]), scale));
            // The sum is not normalised, as only the sign of its dot product is used below.
            normal = add(normal, turn(t.normals[k]));
        }
        if (t.cull == 1) {
            const Vec3f centroid = mul(add(add(p[0], p[1]), p[2]), 1.0f / 3.0f);
            // With cull 1, a triangle whose summed normal points away from the eye is left out;
            // other values draw both sides.
            if (dot(normal, sub(camera.eye, centroid)) < 0.0f) continue;
        }
        // Quads need four corners, so the triangle's last one is given twice; the repeated corner
        // adds no area.
        const FxCorners c = {{{p[0], t.uvs[0][0], t.uvs[0][1]},
                              {p[1], t.uvs[1][0], t.uvs[1][1]},
                              {p[2], t.uvs[2][0], t.uvs[2][1]},
                              {p[2], t.uvs[2][0], t.uvs[2][1]}}};
        cached_layer_quads(out, *ring_material, c, same(colour), &cache);
    }
}

}  // namespace kro_game
