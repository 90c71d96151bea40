// The particle pool: emitters spawn flat, spinning, fading particles that
// fly under a velocity, an acceleration and a drag.

#include <bit>
#include <cmath>

#include "kro_plix/frontend.hpp"

namespace kro_plix {

namespace {

// Seconds in one tick, 1/24. Rates multiplied by it are per second, while a particle's life is
// counted in ticks.
constexpr float TICK = 0.041666668f;
// Just over 1/32768, so the draws 0 to 32767 of particle_draw map to 0 up to about 1.
constexpr float UNIT = 3.0518509e-05f;

// Reads the property's 32 bits as a float; it does not convert an integer value.
float prop(const LayerObject& o, std::uint16_t key) { return std::bit_cast<float>(o.property(key)); }

// Saturating truncation; NaN gives 0.
std::int32_t truncate(float f) {
    if (std::isnan(f)) return 0;
    // Both bounds are tested before the cast, which is undefined for a float outside the integer's
    // range.
    if (f <= -2147483648.0f) return INT32_MIN;
    if (f >= 2147483648.0f) return INT32_MAX;
    return static_cast<std::int32_t>(f);
}

// x 128, truncated, clamped to 0..255; not finite or too large: 0.
std::uint32_t channel(float v) {
    // 1.0 becomes 128 and 2.0 would become 256, so values from about 1.992 up saturate at 255.
    const float p = v * 128.0f;
    if (!std::isfinite(p) || std::fabs(p) >= 2147483648.0f) return 0;
    return static_cast<std::uint32_t>(std::clamp(static_cast<std::int32_t>(p), 0, 255));
}

}  // namespace

// Keeps only the 15 bits it returns as the next state, so a seed of 0 gives 38 and then 162. Every
// draw shifts the later ones: adding, dropping or reordering a draw changes all particles that
// follow.
std::uint32_t particle_draw(std::uint32_t& state) {
    state = ((state * 214013u + 2531011u) >> 16) & 0x7FFF;
    return state;
}

// Sums the layout offsets of the object and its ancestors, looked up by layer name hash and object
// id. The first hidden one on the way up ends the walk, with the sums made so far.
std::tuple<bool, float, float> FrontEnd::layout_offset(std::size_t object) const {
    float x = 0.0f, y = 0.0f;
    if (object_layouts.empty()) return {false, 0.0f, 0.0f};
    std::optional<std::size_t> at = object;
    // The depth bound ends the walk even if the parent links form a loop.
    for (std::size_t depth = 0; at && *at < objects.size() && depth <= objects.size(); ++depth) {
        const LayerObject& o = objects[*at];
        const std::uint32_t layer_hash = o.layer < layers.size() ? layers[o.layer].name_hash : 0;
        if (const auto it = object_layouts.find({layer_hash, o.id}); it != object_layouts.end()) {
            if (it->second.hidden) return {true, x, y};
            x += it->second.offset[0];
            y += it->second.offset[1];
        }
        at = o.parent;
    }
    return {false, x, y};
}

// Tells whether a live particle has lost its emitter: the object is out of range, its layer is
// missing or inactive, or the layout hides it or an ancestor. A free slot gives false, as there is
// nothing to clear.
bool FrontEnd::particle_gone(std::size_t slot) const {
    const ParticleSlot& p = particles[slot];
    if (!p.live) return false;
    if (p.emitter >= objects.size()) return true;
    const std::size_t layer = objects[p.emitter].layer;
    if (layer >= layers.size() || !layers[layer].active) return true;
    return std::get<0>(layout_offset(p.emitter));
}

// Moves one particle by a tick and builds its quad. An empty result means either that the life ran
// out and the slot was freed, or that the template gives nothing to draw; in the second case the
// particle stays live and keeps ageing.
std::optional<FrameParticle> FrontEnd::step_particle(std::size_t slot) {
    ParticleSlot& p = particles[slot];
    // Tested before the life is counted down, so a life of 3 gives three steps and the fourth call
    // frees the slot.
    if (p.life <= 0 || p.emitter >= objects.size()) {
        p.live = false;
        return std::nullopt;
    }
    const LayerObject& e = objects[p.emitter];
    // The property is an offset from 1: -0.1 keeps 90% of the velocity each tick. The acceleration
    // goes in before the drag, and the position uses the new velocity.
    const float drag = 1.0f + prop(e, 256);
    p.velocity[0] = (p.velocity[0] + prop(e, 260) * TICK) * drag;
    p.velocity[1] = (p.velocity[1] + prop(e, 264) * TICK) * drag;
    p.position[0] += p.velocity[0] * TICK;
    p.position[1] += p.velocity[1] * TICK;
    p.life -= 1;
    p.angle += p.spin * TICK;
    p.size += prop(e, 224) * TICK;

    // The reference is the object's index plus one; 0 means no template.
    const std::uint32_t template_ref = e.property(268);
    if (template_ref == 0 || template_ref - 1 >= objects.size()) return std::nullopt;
    const LayerObject& t = objects[template_ref - 1];
    FrameParticle item;
    std::uint64_t colour_bytes = 0;
    if (t.kind == 2) {
        item.texture_id = t.property(188);
        colour_bytes = object_bytes({200, 201, 202, 203, 204}, t);
    } else if (t.kind == 7) {
        item.texture_id = t.property(192);
        item.variant = static_cast<std::uint8_t>(t.property(200));
        colour_bytes = object_bytes({237, 238, 239, 240, 241}, t);
    } else {
        return std::nullopt;
    }
    item.object = p.emitter;
    item.texture_bank = t.resource_bank;
    item.resource = t.resource;
    item.colour_bytes = static_cast<std::uint32_t>(colour_bytes);
    item.colour_byte = static_cast<std::uint8_t>(colour_bytes >> 32);

    float alpha = 128.0f;
    // No division by zero: the life is at least 0 here, so a fade_start above it is at least 1. A
    // life of 6 with a fade_start of 12 gives 64, doubled below to 128; the full 128 doubles to
    // 256 and is cut to 255.
    if (p.life < p.fade_start) alpha = 128.0f * static_cast<float>(p.life) / static_cast<float>(p.fade_start);
    std::uint32_t a = 0;
    if (std::isfinite(alpha) && std::fabs(alpha) < 2147483648.0f)
        a = static_cast<std::uint32_t>(std::clamp(static_cast<std::int32_t>(alpha), 0, 255));
    a = std::min<std::uint32_t>(a * 2, 255);
    const std::uint32_t colour =
        (a << 24) | (channel(e.colour[0]) << 16) | (channel(e.colour[1]) << 8) | channel(e.colour[2]);

    const auto [hidden, ox, oy] = layout_offset(p.emitter);
    (void)hidden;
    const float cx = p.position[0] + ox, cy = p.position[1] + oy;
    const float h = p.size / 2.0f, c = std::cos(p.angle), n = std::sin(p.angle);
    const float corners[4][2] = {{-h, h}, {h, h}, {-h, -h}, {h, -h}};
    // In the same order as the corners above; change the two tables together.
    const std::uint16_t uv[4][2] = {{0, 0x1000}, {0x1000, 0x1000}, {0, 0}, {0x1000, 0}};
    for (int k = 0; k < 4; ++k) {
        const float px = corners[k][0], py = corners[k][1];
        // A quarter turn carries the corner offset (h, 0) to (0, -h).
        item.vertices[k] = {cx + px * c + py * n, cy - px * n + py * c, 0.0f, uv[k][0], uv[k][1], colour};
    }
    return item;
}

// Frees the slots of lost emitters, rolls how many particles each emitter spawns, then walks the
// slots once: live ones are stepped, free ones take the next spawn. Earlier emitters in the list
// get the free slots first, and spawns that find none are not carried over.
std::vector<FrameParticle> FrontEnd::update_particles(std::span<const std::uint64_t> emitters) {
    std::array<bool, PARTICLE_SLOTS> gone{};
    for (std::size_t s = 0; s < PARTICLE_SLOTS; ++s) gone[s] = particle_gone(s);
    for (std::size_t s = 0; s < PARTICLE_SLOTS; ++s)
        if (gone[s]) particles[s].live = false;

    std::vector<std::size_t> list;  // the emitters that exist, in order
    for (const std::uint64_t e : emitters) {
        if (e >= objects.size()) continue;
        LayerObject& o = objects[e];
        std::uint32_t count = 0;
        if (o.property(188) != 0) {
            const float u = static_cast<float>(particle_draw(particle_seed)) * UNIT;
            // The fraction is dropped: a rate of 60 a second gives 2.5, so 2 particles.
            count = static_cast<std::uint32_t>(std::max(0, truncate((prop(o, 196) + u * prop(o, 200)) * TICK)));
        }
        o.set_property(276, count);
        list.push_back(static_cast<std::size_t>(e));
    }
    auto next_emitter = [&](std::size_t from) -> std::optional<std::size_t> {
        for (std::size_t k = from; k < list.size(); ++k)
            if (objects[list[k]].property(276) != 0) return k;
        return std::nullopt;
    };
    std::optional<std::size_t> current = next_emitter(0);

    std::vector<FrameParticle> items;
    for (std::size_t s = 0; s < PARTICLE_SLOTS; ++s) {
        if (particles[s].live) {
            if (auto item = step_particle(s)) items.push_back(*item);
            continue;
        }
        if (!current) continue;
        const std::size_t c = list[*current];
        LayerObject& e = objects[c];
        const auto left = static_cast<std::int32_t>(e.property(276)) - 1;
        e.set_property(276, static_cast<std::uint32_t>(left));
        if (left <= 0) current = next_emitter(*current + 1);

        std::array<float, 7> u{};
        // Seven draws for every particle, whatever its settings, so that each value keeps its
        // place in the random sequence.
        for (float& d : u) d = static_cast<float>(particle_draw(particle_seed)) * UNIT;
        float dx = prop(e, 244) + prop(e, 252) * (2.0f * u[1] - 1.0f);
        float dy = prop(e, 248) + prop(e, 252) * (2.0f * u[2] - 1.0f);
        // A direction of almost no length is left as it is, which avoids dividing by zero.
        if (const float len = std::sqrt(dx * dx + dy * dy); len > 0.001f) dx /= len, dy /= len;
        // The spread is a full width around the base: 100 with a spread of 20 gives 90 to 110.
        const float speed = prop(e, 228) + prop(e, 232) * (u[3] - 0.5f);
        ParticleSlot p;
        p.live = true;
        p.emitter = c;
        p.velocity = {dx * speed, dy * speed};
        p.angle = (u[4] - 0.5f) * 6.2831855f;
        p.spin = prop(e, 236) + prop(e, 240) * (u[5] - 0.5f);
        p.size = prop(e, 216) + prop(e, 220) * (u[6] - 0.5f);
        p.life = truncate((prop(e, 204) + prop(e, 208) * (u[0] - 0.5f)) * 24.0f);
        // The property is the share of the life that passes before fading: 0.75 of 48 ticks gives
        // a fade_start of 12.
        p.fade_start = truncate(static_cast<float>(p.life) * (1.0f - prop(e, 212)));
        p.position = {e.position[0], e.position[1]};
        particles[s] = p;
        // A new particle is stepped at once, so it is first drawn one tick away from its emitter.
        if (auto item = step_particle(s)) items.push_back(*item);
    }
    return items;
}

}  // namespace kro_plix
