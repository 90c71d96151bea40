/*
 * Drives a two-layer animation whose second layer is mixed in by a randomly wandering share. Each
 * update advances the clips, moves level and mix toward their targets, sets both layer weights
 * from level times mix, shrinks the pose's scalars toward zero and then samples.
 */
#include <cmath>

#include "kro_anim/control.hpp"

namespace kro_anim {

PuppetController PuppetController::create() {
    PuppetController p;
    p.anim = AnimController::create(13, 2);
    p.anim.set_layer_mode(0, blend::BLEND);
    p.anim.set_layer_mode(1, blend::BLEND);
    p.anim.layers[1].weight = 0.0f;
    return p;
}

void PuppetController::update(float ms, std::uint32_t& random, std::vector<AnimEvent>& events) {
    if (ms >= 0.0f) anim.update(ms, events);
    const float s = ms * 0.001f;

    if (level_target > level) {
        level += level_rate * s;
        if (level > level_target) level = level_target;
    } else if (level_target < level) {
        // level_rate is added in both directions, so it has to be negative for level to fall.
        level += level_rate * s;
        if (level < level_target) level = level_target;
    }

    bool draw = false;
    if (mix < mix_target) {
        mix += mix_rate * s;
        if (mix > mix_target) {
            mix = mix_target;
            draw = true;
        }
    } else if (mix > mix_target) {
        mix -= mix_rate * s;
        if (mix < mix_target) {
            mix = mix_target;
            draw = true;
        }
    } else {
        draw = true;
    }
    if (draw) {
        random = random * 214013u + 2531011u;
        // Takes 15 bits of the generator state and scales them to 0 to 0.5; 16384 gives about
        // 0.25.
        mix_target = static_cast<float>((random >> 16) & 0x7FFFu) * 3.0518509e-5f * 0.5f;
    }

    anim.layers[1].weight = level * mix;
    anim.layers[0].weight = 1.0f - level * mix;

    if (anim.pose) {
        constexpr float STEP = 1.0f / 24.0f;
        for (auto& list : anim.pose->scalars)
            for (float& v : list) {
                if (v == 0.0f) continue;
                // Values within one step go straight to zero, since subtracting could flip their
                // sign.
                if (std::fabs(v) <= STEP)
                    v = 0.0f;
                else
                    v = v > 0.0f ? v - STEP : v + STEP;
            }
    }

    anim.sample(s, events);
}

}  // namespace kro_anim
