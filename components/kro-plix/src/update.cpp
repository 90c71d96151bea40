// One tick of a layer: the objects' tick handlers, their actions and the
// animated sprites' programs, then the actions' end callbacks.

#include <bit>
#include <cmath>

#include "kro_plix/frontend.hpp"
#include "kro_plix/spline.hpp"
#include "natives.hpp"

namespace kro_plix {

namespace {

constexpr std::uint32_t FLAG_SIZED = 0x1'0000;
constexpr std::uint16_t PICTURE_REF = 0xFF00;
constexpr std::uint16_t FRAME_SHOWN = 0xFF0C;

// Clamps before converting, because an out-of-range float to integer conversion is undefined: -3
// gives 0, 12.9 gives 12 and 70000 gives 65535.
std::uint16_t extent_of(float v) {
    if (!(v > 0.0f)) return 0;  // NaN too
    if (v >= 65535.0f) return 65535;
    return static_cast<std::uint16_t>(v);
}

float lerp(float a, float b, float t) { return a + (b - a) * t; }

// Writes frame f of a frame action once its base frame is known.
void show_frame(LayerObject& o, Action& a, std::int32_t f) {
    // For frame actions `second` tells whether base_frame is known. While the object has no
    // picture reference nothing is shown, and the next call tries again.
    if (a.second == 0) {
        const std::uint32_t ref = o.property(PICTURE_REF);
        if (ref == 0) return;
        // Takes bits 23 to 30 of the reference: 0x01800000 gives 3.
        a.base_frame = static_cast<std::uint8_t>(ref >> 23);
        a.second = 1;
    }
    if (static_cast<std::uint32_t>(f) != a.last_frame) {
        // Frame numbers wrap at 256: base 250 plus frame 10 shows 4.
        o.set_property(FRAME_SHOWN, (a.base_frame + static_cast<std::uint32_t>(f)) & 0xFF);
        a.last_frame = static_cast<std::uint32_t>(f);
    }
}

// An end callback put off until all objects are stepped. It holds a handle rather than a
// reference, since handlers may add objects.
struct EndCallback {
    std::size_t module;
    std::uint32_t hash;
    std::uint32_t handle;
};

// Steps one action; false when it ended and is removed.
bool run_action(LayerObject& o, Action& a, const Memory& memory) {
    // Counted before the test, so a duration of 4 gives t = 0.25, 0.5 and 0.75 and the fourth step
    // finishes. A duration of 0 or 1 finishes on the first.
    a.elapsed += 1;
    if (a.elapsed < a.duration) {
        const float t = static_cast<float>(a.elapsed) / static_cast<float>(a.duration);
        switch (a.kind) {
            case Action::Alpha: o.colour[3] = lerp(a.start[0], a.end[0], t); break;
            case Action::Colour:
                // Leaves the fourth component alone, so an Alpha action can run alongside.
                for (int c = 0; c < 3; ++c) o.colour[c] = lerp(a.start[c], a.end[c], t);
                break;
            case Action::Position:
                for (int c = 0; c < 3; ++c) o.position[c] = lerp(a.start[c], a.end[c], t);
                o.position[3] = 0.0f;
                break;
            case Action::Size:
                o.width = extent_of(lerp(a.start[0], a.end[0], t));
                o.height = extent_of(lerp(a.start[1], a.end[1], t));
                break;
            case Action::Spline:
                // A node outside script memory ends the action on the next tick.
                if (!evaluate_spline(o, a.kind_parameter, memory, a.first_parameter,
                                     static_cast<std::uint32_t>(a.second_parameter), a.second != 0, a.elapsed,
                                     a.duration, t))
                    a.elapsed = a.duration;
                break;
            case Action::Frames: {
                const float frames = static_cast<float>(a.first_parameter);
                // The sign of second_parameter is the direction. With 8 frames at t = 0.25,
                // forward shows frame 2 and backward frame 6.
                show_frame(o, a, natives::truncate(a.second_parameter > 0 ? t * frames : (1.0f - t) * frames));
                break;
            }
            default: break;
        }
        return true;
    }
    if (a.kind == Action::Timer) {
        // start[0] counts the rounds left: from 3 the timer ends at its third expiry. Only exactly
        // 0 ends it, so a count starting at 0 keeps repeating.
        a.start[0] -= 1.0f;
        if (a.start[0] == 0.0f) return false;
        a.elapsed = 0;
        return true;
    }
    // A nonzero kind_parameter makes the frames run back and forth. Such an action does not end
    // here, so its end callback is not called.
    if (a.kind == Action::Frames && a.kind_parameter != 0) {
        a.second_parameter = -a.second_parameter;
        a.elapsed = 0;
        return true;
    }
    finish_action(o, a);
    return false;
}

}  // namespace

// Puts the object in the action's final state straight from the end values, which avoids rounding
// left over from interpolation.
void finish_action(LayerObject& o, Action& a) {
    switch (a.kind) {
        case Action::Alpha: o.colour[3] = a.end[0]; break;
        case Action::Colour:
            for (int c = 0; c < 3; ++c) o.colour[c] = a.end[c];
            break;
        case Action::Position: o.position = {a.end[0], a.end[1], a.end[2], 0.0f}; break;
        case Action::Size:
            o.width = extent_of(a.end[0]);
            o.height = extent_of(a.end[1]);
            break;
        case Action::Spline:
            if (a.kind_parameter == 5) o.set_property(304, 0);
            break;
        case Action::Frames:
            show_frame(o, a, a.second_parameter > 0 ? static_cast<std::int32_t>(a.first_parameter) : 0);
            break;
        default: break;
    }
}

// Takes the start values from the object as it is now, overwriting any in `action`. A handle that
// names no object returns the error and changes nothing.
VmResult<void> FrontEnd::add_action(std::uint32_t handle, Action action, std::uint32_t duration_ms) {
    auto index = object_at(objects, handle);
    if (!index) return std::unexpected(std::move(index.error()));
    LayerObject& o = objects[*index];
    action.elapsed = 0;
    action.duration = natives::ticks(duration_ms);
    action.start = {};
    switch (action.kind) {
        case Action::Alpha: action.start[0] = o.colour[3]; break;
        case Action::Colour: action.start = o.colour; break;
        case Action::Position: action.start = o.position; break;
        case Action::Size:
            action.start[0] = o.width;
            action.start[1] = o.height;
            // text_options looks for this same bit, so from now on the object's width also limits
            // the wrapping of texts below it.
            o.flags |= FLAG_SIZED;
            break;
        case Action::Spline: set_object_flag(o, action.kind_parameter); break;
        default: break;
    }
    // Actions run in the order added, so of two that write the same value the later one wins.
    o.actions.push_back(action);
    return {};
}

// Steps the listed objects in order and then makes the end callbacks. An error from any handler
// returns at once: later objects are not stepped and callbacks not yet made are dropped. `layer`
// must be in range.
VmResult<void> FrontEnd::update_layer(Vm& vm, std::size_t layer) {
    // Handlers may add objects and actions.
    const std::vector<std::size_t> list = layers[layer].objects;
    const std::size_t module = layers[layer].module;
    std::vector<EndCallback> ended;
    for (const std::size_t i : list) {
        // Either bit pauses the object completely: no tick handler, no actions and no program.
        if ((objects[i].flags & 0xA) != 0) continue;
        if (const std::uint32_t tick = objects[i].event_handlers[10]; tick != 0) {
            const std::uint32_t args[1] = {handle_of(objects, i)};
            if (auto r = call_handler(vm, module, tick, args); !r) return std::unexpected(std::move(r.error()));
        }
        // Taken only after the handler has run, since objects added by it could move the storage.
        LayerObject& o = objects[i];
        // Moved out so that additions to o.actions cannot disturb the loop. Actions the tick
        // handler has just added are already among them and take their first step in this tick.
        std::vector<Action> actions = std::exchange(o.actions, {});
        std::vector<Action> kept;
        kept.reserve(actions.size());
        for (Action& a : actions) {
            if (run_action(o, a, vm.memory)) {
                kept.push_back(a);
            } else if (a.kind != 0xFF && a.callback != 0) {
                ended.push_back({module, a.callback, handle_of(objects, i)});
            }
        }
        // Keep any action added while these ran.
        kept.insert(kept.end(), o.actions.begin(), o.actions.end());
        o.actions = std::move(kept);
        if (o.kind == 7) step_program(o);
    }
    // Runs after the stepping loop, so an action added by an end callback takes its first step in
    // the next update.
    for (const EndCallback& e : ended) {
        const std::uint32_t args[1] = {e.handle};
        if (auto r = call_handler(vm, e.module, e.hash, args); !r) return std::unexpected(std::move(r.error()));
    }
    return {};
}

}  // namespace kro_plix
