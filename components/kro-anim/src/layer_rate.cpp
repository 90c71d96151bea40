/*
 * Sets the speed of the front item of a layer's last slot, negating it for reversed items as
 * push_clip does.
 */
#include "kro_anim/control.hpp"

namespace kro_anim {

void AnimController::set_layer_rate(std::size_t l, float rate) {
    const Layer& layer = layers.at(l);
    if (layer.slots.empty()) return;
    ClipQueue& q = tracks[slots[layer.slots.back()].track].queues.front();
    if (q.items.empty()) return;
    QueuedClip& item = q.items.front();
    item.speed = (item.flags & play::REVERSE) ? -rate : rate;
}

}  // namespace kro_anim
