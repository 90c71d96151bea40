// Puppets: their placement in the scene and their tick, which advances the
// animation controllers and runs the scripts' clip callbacks.

#include <bit>
#include <cmath>

#include "kro_plix/frontend.hpp"

namespace kro_plix {

namespace {

constexpr std::uint32_t FLAG_HALF_TURN = 0x40'0000;

float prop_f32(const LayerObject& o, std::uint16_t key) { return std::bit_cast<float>(o.property(key)); }

// Copies of what a callback needs, so the call does not depend on the slot, which is cleared
// before any handler runs.
struct PendingPuppetCallback {
    std::size_t layer = 0;
    std::uint32_t hash = 0;
    std::uint32_t handle = 0;
    std::uint32_t name_address = 0;
};

}  // namespace

// Takes the clips by value and moves the library into the controller. Without a skeleton the pose
// stays as create() made it.
kro_anim::PuppetController puppet_controller(PuppetClips clips) {
    kro_anim::PuppetController c = kro_anim::PuppetController::create();
    c.anim.clip_groups.push_back(std::move(clips.library));
    if (clips.skeleton) c.anim.pose = clips.skeleton->rest_pose();
    return c;
}

// Builds the object's 4x4 matrix with the translation in the last row, elements 12 to 14. Objects
// that are not puppets give nothing. The rotation comes either from a quaternion in the properties
// or from the object's three angles.
std::optional<Mat4> FrontEnd::placement(std::size_t object) const {
    if (!puppets.contains(object)) return std::nullopt;
    const LayerObject& o = objects[object];
    // Only the low byte switches to the quaternion, which is used as stored, without normalising
    // it; the position then comes from the properties too.
    if (static_cast<std::uint8_t>(o.property(304)) != 0) {
        const float x = prop_f32(o, 204), y = prop_f32(o, 208), z = prop_f32(o, 212), w = prop_f32(o, 216);
        return Mat4{1 - (2 * y * y + 2 * z * z), 2 * x * y - 2 * z * w, 2 * x * z + 2 * y * w, 0,
                    2 * x * y + 2 * z * w, 1 - (2 * z * z + 2 * x * x), 2 * y * z - 2 * x * w, 0,
                    2 * x * z - 2 * y * w, 2 * x * w + 2 * y * z, 1 - (2 * x * x + 2 * y * y), 0,
                    prop_f32(o, 220), prop_f32(o, 224), prop_f32(o, 228), 1};
    }
    const float sx = std::sin(o.rotation[0]), cx = std::cos(o.rotation[0]);
    const float sy = std::sin(o.rotation[1]), cy = std::cos(o.rotation[1]);
    const float sz = std::sin(o.rotation[2]), cz = std::cos(o.rotation[2]);
    // The upper 3x3 is the product of the rotations about x, y and z, in that order, written out.
    const Mat4 e = {cy * cz, -cy * sz, sy, 0,
                    cx * sz + sx * sy * cz, cx * cz - sx * sy * sz, -cy * sx, 0,
                    sx * sz - cx * sy * cz, sx * cz + cx * sy * sz, cx * cy, 0,
                    o.position[0], o.position[1], o.position[2], 1};
    if ((o.flags & FLAG_HALF_TURN) == 0) return e;
    // About 8.74e-8, the size of the sine of pi in floats, so h is a half turn about y with that
    // small remainder.
    const float s = std::bit_cast<float>(0x33BB'BD2Eu);
    const Mat4 h = {-1, 0, s, 0, 0, 1, 0, 0, -s, 0, -1, 0, 0, 0, 0, 1};
    Mat4 out{};
    for (std::size_t r = 0; r < 4; ++r)
        for (std::size_t c = 0; c < 4; ++c) {
            float sum = 0.0f;
            // The half turn stands on the left, so it changes the rotation rows and leaves the
            // translation row as it was.
            for (std::size_t k = 0; k < 4; ++k) sum += h[r * 4 + k] * e[k * 4 + c];
            out[r * 4 + c] = sum;
        }
    return out;
}

// Works in two passes: first every puppet of an active layer is advanced and its finished clips
// are collected, then the script handlers are called. No handler therefore runs while a controller
// is being updated or its events are being read.
VmResult<void> FrontEnd::tick_puppets(Vm& vm) {
    std::vector<std::uint64_t> order;
    order.reserve(puppets.size());
    for (const auto& [index, state] : puppets) order.push_back(index);

    std::vector<PendingPuppetCallback> pending;
    std::vector<kro_anim::AnimEvent> events;
    for (const std::uint64_t o : order) {
        const auto it = puppets.find(o);
        if (it == puppets.end() || o >= objects.size()) continue;
        const std::size_t layer = objects[o].layer;
        if (layer >= layers.size() || !layers[layer].active) continue;
        PuppetState& state = it->second;
        events.clear();
        state.controller.update(tick_ms, puppet_seed, events);
        for (const kro_anim::AnimEvent& event : events) {
            const auto* finished = std::get_if<kro_anim::ListenerEvent>(&event);
            if (finished == nullptr) continue;
            // The listener's id is the slot that asked to be told.
            if (finished->id >= state.slots.size()) continue;
            AnimSlot& slot = state.slots[finished->id];
            // Bits 7 to 17 of the key hold the clip: key 640 is clip 5. An event for a clip the
            // slot no longer waits for is ignored.
            const auto clip_id = static_cast<std::int32_t>((finished->key >> 7) & 0x7FF);
            if (slot.clip_id != clip_id) continue;
            // Counts the finishes still awaited: a value of 3 calls back on the third event, 0 or
            // 1 on the first.
            slot.value = slot.value > 0 ? slot.value - 1 : 0;
            if (slot.value != 0) continue;
            const std::uint32_t callback = slot.callback;
            slot.callback = 0;
            slot.clip_id = -1;
            if (callback != 0) pending.push_back({layer, callback, handle_of(objects, o), slot.name_address});
        }
    }

    for (const PendingPuppetCallback& p : pending) {
        ++puppet_callbacks;
        // The first handler that fails ends the pass, and the callbacks after it are lost, since
        // their slots are already cleared.
        const std::uint32_t args[3] = {p.handle, 0, p.name_address};
        if (auto r = call_handler(vm, layers[p.layer].module, p.hash, args); !r)
            return std::unexpected(std::move(r.error()));
    }
    return {};
}

}  // namespace kro_plix
