/*
 * Plays named clips on layers, whose slots come from one shared pool, each slot owning one track
 * for good. A play request finds the clip, attaches a slot and pushes the clip on the queue of
 * that slot's track. The update step moves the fades, takes back slots whose queue has run empty
 * and writes slot weight times layer weight to the track. The sample step advances the queues,
 * evaluates the pose from those tracks and turns playback notices into listener events.
 */
#include "kro_anim/control.hpp"

#include <algorithm>
#include <cmath>

#include "kro_formats/text_helpers.hpp"
#include "fatal.hpp"

namespace kro_anim {

namespace {

using kro_formats::text::ascii_iequals;

}  // namespace

AnimController AnimController::create(std::size_t layer_count, std::size_t slots_per_layer) {
    AnimController c;
    // The product only sizes the pool: 2 layers of 4 give 8 slots, and one layer may take them
    // all.
    const std::size_t n = layer_count * slots_per_layer;
    c.slots.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        Slot s;
        s.track = c.new_track();
        c.slots.push_back(s);
        c.free_slots.push_back(i);
    }
    c.layers.resize(layer_count);
    return c;
}

// The first match in group order, then position, wins, so a name in an earlier group hides the
// same name in a later one.
std::optional<ClipInfo> AnimController::find_clip(std::string_view name) const {
    for (std::size_t g = 0; g < clip_groups.size(); ++g) {
        const auto& entries = clip_groups[g].entries;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const auto& e = entries[i];
            if (!e.name || !ascii_iequals(*e.name, name)) continue;
            // The track and queue fields are filled with ones, as the clip is on no queue here:
            // group 1, clip 3 gives 0xFFFC0181.
            const PlayHandle h =
                (static_cast<std::uint32_t>(g) & 0x7Fu) | (static_cast<std::uint32_t>(i) << 7) | 0xFFFC0000u;
            return ClipInfo{h, e.start, e.end, e.rate};
        }
    }
    return std::nullopt;
}

std::optional<float> AnimController::clip_seconds(std::string_view name) const {
    const auto info = find_clip(name);
    if (!info) return std::nullopt;
    // Subtracts in 64 bits so that extreme frame numbers cannot overflow; frames 10 to 70 at rate
    // 30 give 2 seconds.
    const auto frames = static_cast<std::int32_t>(static_cast<std::int64_t>(info->end) - info->start);
    return static_cast<float>(frames) / info->rate;
}

// The slot's length and key are copies from its track's first queue and go stale when that queue
// changes, until this runs again.
void AnimController::refresh_slot(std::size_t s) {
    const ClipQueue& q = tracks[slots[s].track].queues.front();
    slots[s].queued = q.items.size();
    slots[s].current = q.items.empty() ? NO_HANDLE : q.items.front().clip_key;
}

void AnimController::release_slot(std::size_t s, std::size_t l) {
    clear_queue(tracks[slots[s].track].queues.front().key);
    // This changes the layer's list, so callers that loop over the list must loop over a copy.
    std::erase(layers[l].slots, s);
    free_slots.push_back(s);
}

void AnimController::release_lowest(std::size_t l) {
    const auto& ls = layers[l].slots;
    if (ls.empty()) return;
    std::size_t pick = ls.front();
    float lowest = 1e8f;
    for (const std::size_t s : ls)
        if (slots[s].weight < lowest) {
            lowest = slots[s].weight;
            pick = s;
        }
    release_slot(pick, l);
}

std::optional<std::size_t> AnimController::acquire_slot(std::size_t l) {
    // With the pool empty, the asking layer gives up its own weakest slot, never another layer's;
    // a layer holding none gets nothing.
    if (free_slots.empty()) release_lowest(l);
    if (free_slots.empty()) return std::nullopt;
    const std::size_t s = free_slots.front();
    free_slots.pop_front();
    return s;
}

void AnimController::attach_slot(std::size_t s, std::size_t l) {
    // Poses are evaluated in track order, so the track goes before the oldest track of the nearest
    // higher layer that has slots; this keeps lower layers first.
    std::optional<std::size_t> anchor;
    for (std::size_t above = l + 1; above < layers.size(); ++above)
        if (!layers[above].slots.empty()) {
            anchor = slots[layers[above].slots.front()].track;
            break;
        }
    if (anchor)
        move_track(slots[s].track, Placement::Before, *anchor);
    else
        move_track(slots[s].track, Placement::Last, 0);
    layers[l].slots.push_back(s);
    slots[s].in_use = 1;
    slots[s].layer = l;
}

void AnimController::start_slot(std::size_t s, PlayHandle h, std::uint32_t flags, float speed, float position) {
    const std::size_t g = handle::group(h), i = handle::clip_index(h);
    if (g >= clip_groups.size() || i >= clip_groups[g].entries.size()) return;
    const ClipEntry& e = clip_groups[g].entries[i];
    ClipQueue& q = tracks[slots[s].track].queues.front();
    push_clip(q.key, flags, speed, e.start, e.end, e.rate, h, 1, static_cast<std::uint32_t>(s), e.clip,
              pose ? &*pose : nullptr);
    if (!q.items.empty()) {
        // Keeps the playhead within the first item's frames: for 10 to 50, position 0 gives 10, 30
        // stays and 80 gives 50.
        float t = static_cast<float>(q.items.front().start);
        if (position > t) t = position;
        const float end = static_cast<float>(q.items.front().end);
        if (end < t) t = end;
        q.time = t;
    }
    refresh_slot(s);
}

void AnimController::stop_layer(std::size_t l) {
    const std::vector<std::size_t> held = layers[l].slots;
    for (const std::size_t s : held) release_slot(s, l);
    layers[l].state = layer_state::IDLE;
}

// The handle comes back whenever the name exists, even if the layer is out of range or no slot was
// free, so it does not prove that the clip started.
PlayHandle AnimController::play(std::string_view name, std::uint32_t flags, std::uint8_t mode, std::size_t l,
                                std::optional<ListenerRequest> listener, float speed, float position) {
    const auto info = find_clip(name);
    if (!info) return NO_HANDLE;
    const PlayHandle h = info->handle;
    if (l >= layers.size()) return h;

    auto restart = [&] {
        stop_layer(l);
        const auto s = acquire_slot(l);
        if (!s) {
            // Reached when the pool is empty even after this layer gave back its slots; an update
            // that finds the layer still empty sets it idle.
            layers[l].state = layer_state::STARTED;
            return;
        }
        attach_slot(*s, l);
        slots[*s].weight = 1.0f;
        slots[*s].fade = fade::NONE;
        tracks[slots[*s].track].mode = layers[l].mode;
        layers[l].state = layer_state::STARTED;
        start_slot(*s, h, flags, speed, position);
    };

    if (mode == play_mode::CROSS_FADE) {
        const std::vector<std::size_t> current = layers[l].slots;
        for (const std::size_t s : current)
            if (slots[s].weight == 0.0f) release_slot(s, l);
        if (const auto s = acquire_slot(l)) {
            Layer& layer = layers[l];
            // Must run before the new slot is attached, so that only older slots are touched. On
            // an adding layer they fade out as the new clip fades in; otherwise they hold their
            // weight and the new clip blends over them.
            for (const std::size_t other : layer.slots) slots[other].fade = layer.mode == blend::ADD ? fade::OUT : fade::NONE;
            attach_slot(*s, l);
            slots[*s].weight = 0.0f;
            slots[*s].fade = fade::IN;
            Track& track = tracks[slots[*s].track];
            track.weight = 0.0f;
            // Replacing would cut to the new clip at once, so such a layer blends until the update
            // step sees full weight and restores the layer's mode.
            track.mode = layer.mode == blend::REPLACE ? blend::BLEND : layer.mode;
            // At 0.002 per millisecond the new slot goes from 0 to 1 in 500 ms.
            layer.slot_rate = 0.002f;
            layer.state = layer_state::CROSS_FADING;
            start_slot(*s, h, flags, speed, position);
        }
    } else if (mode == play_mode::QUEUE) {
        if (layers[l].state == layer_state::IDLE)
            restart();
        else if (!layers[l].slots.empty())
            start_slot(layers[l].slots.back(), h, flags, speed, position);
    } else if (mode == play_mode::RESTART) {
        restart();
    }

    if (listener && listener->index < layers[l].listeners.size())
        layers[l].listeners[listener->index] = Listener{listener->id, h};
    return h;
}

// Starts from the current layer weight, so a 1000 ms fade from 0.5 ends after 500 ms. The layer
// blends until then, and the update step sets it back to replacing.
void AnimController::fade_in(std::size_t l, std::uint32_t ms) {
    Layer& layer = layers.at(l);
    layer.fade = fade::IN;
    layer.fade_rate = 1.0f / static_cast<float>(ms);
    layer.mode = blend::BLEND;
    for (const std::size_t s : layer.slots) tracks[slots[s].track].mode = blend::BLEND;
}

// At zero weight the layer keeps its slots and its blend mode; the fade stops no clip.
void AnimController::fade_out(std::size_t l, std::uint32_t ms) {
    Layer& layer = layers.at(l);
    layer.fade = fade::OUT;
    layer.fade_rate = 1.0f / static_cast<float>(ms);
    layer.mode = blend::BLEND;
    for (const std::size_t s : layer.slots) tracks[slots[s].track].mode = blend::BLEND;
}

void AnimController::set_layer_mode(std::size_t l, std::uint32_t mode) {
    Layer& layer = layers.at(l);
    layer.mode = mode;
    for (std::size_t i = 0; i < layer.slots.size(); ++i) {
        // On a replacing layer only the oldest slot replaces; the newer ones blend over it, or
        // they would override it outright.
        const std::uint32_t m = mode != blend::REPLACE ? mode : (i == 0 ? blend::REPLACE : blend::BLEND);
        tracks[slots[layer.slots[i]].track].mode = m;
    }
}

void AnimController::update(float ms, std::vector<AnimEvent>& events) {
    for (std::size_t l = 0; l < layers.size(); ++l) {
        Layer& layer = layers[l];
        if (layer.fade == fade::OUT) {
            float w = layer.weight - layer.fade_rate * ms;
            // The negated test also catches not a number, which a 0 ms fade met by a step of 0
            // produces, and ends the fade at weight 0.
            if (!(w > 0.0f)) {
                layer.fade = fade::NONE;
                events.push_back(LayerEvent{l, LayerEventKind::FadedOut});
                w = 0.0f;
            }
            layer.weight = w;
        } else if (layer.fade == fade::IN) {
            float w = layer.weight + layer.fade_rate * ms;
            // A fade over 0 ms met by a step of 0 stays put rather than
            // turning the weight into not a number.
            if (std::isnan(w)) w = layer.weight;
            if (w >= 1.0f) {
                set_layer_mode(l, blend::REPLACE);
                layer.fade = fade::NONE;
                events.push_back(LayerEvent{l, LayerEventKind::FadedIn});
                w = 1.0f;
            }
            layer.weight = w;
        }

        const float step = layer.slot_rate * ms;
        // A copy, because slots with an empty queue are erased from the layer's list inside the
        // loop.
        const std::vector<std::size_t> current = layer.slots;
        for (const std::size_t s : current) {
            refresh_slot(s);
            Slot& slot = slots[s];
            if (slot.queued > 0) {
                if (slot.fade == fade::OUT) {
                    slot.weight -= step;
                    if (slot.weight < 0.0f) {
                        slot.weight = 0.0f;
                        slot.fade = fade::NONE;
                    }
                } else if (slot.fade == fade::IN) {
                    slot.weight += step;
                    if (slot.weight > 1.0f) {
                        slot.weight = 1.0f;
                        slot.fade = fade::NONE;
                    }
                }
                tracks[slot.track].weight = slot.weight * layer.weight;
            } else {
                std::erase(layer.slots, s);
                free_slots.push_back(s);
            }
        }

        // Tested before the state changes below, so a layer that has just run empty reports no
        // start.
        if (layer.slots.empty()) layer.state = layer_state::IDLE;
        if (layer.state == layer_state::STARTED) {
            layer.state = layer_state::PLAYING;
            events.push_back(LayerEvent{l, LayerEventKind::Started});
        } else if (layer.state == layer_state::CROSS_FADING && !layer.slots.empty()) {
            const std::size_t newest = layer.slots.back();
            if (slots[newest].weight >= 1.0f) {
                // At full weight the newest slot no longer needs the older ones beneath it; they
                // are released and it takes over the layer's own mode.
                const std::vector<std::size_t> older(layer.slots.begin(), layer.slots.end() - 1);
                for (const std::size_t s : older) release_slot(s, l);
                tracks[slots[newest].track].mode = layer.mode;
                layer.state = layer_state::PLAYING;
                events.push_back(LayerEvent{l, LayerEventKind::CrossFaded});
            }
        }
    }
}

void AnimController::sample(float seconds, std::vector<AnimEvent>& events) {
    std::vector<PlayNotice> notices;
    // A step of zero or less leaves the playheads alone, but the pose is still evaluated.
    if (seconds > 0.0f) advance(seconds, pose ? &*pose : nullptr, notices);
    if (pose) evaluate_pose(*pose);
    for (const auto& n : notices) {
        if (n.slot >= slots.size() || slots[n.slot].in_use != 1) continue;
        // A released slot keeps its layer number, so a notice from its last clip still reaches
        // that layer's listeners.
        const std::size_t l = slots[n.slot].layer;
        for (const auto& listener : layers[l].listeners)
            if (listener && handle::same_clip(listener->key, n.key))
                events.push_back(ListenerEvent{l, listener->id, n.key, n.flags});
        refresh_slot(n.slot);
    }
}

}  // namespace kro_anim
