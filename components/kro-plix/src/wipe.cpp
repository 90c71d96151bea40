/*
 * Plays a palette wipe one step at a time. Each step maps the progress to two neighbouring frames
 * and a fraction between them, hands out both with the layer's hash, and tests the watchers
 * against the blended frame value under their objects. State carries over between calls: the step
 * count rises, spent watchers drop out, and at the last step the frames are released, after which
 * calls return an empty step.
 */
#include "kro_plix/wipe.hpp"

#include <bit>
#include <cmath>

#include "kro_plix/layer.hpp"

namespace kro_plix {

namespace {

std::int32_t truncate_i32(float f) {
    // Converting a float outside the int32 range is undefined in C++, so such values, NaN and the
    // infinities leave here first.
    if (!std::isfinite(f) || std::fabs(f) >= 2147483648.0f) return INT32_MIN;
    return static_cast<std::int32_t>(f);
}

// Saturating; NaN gives 0.
std::int32_t saturate_i32(float f) {
    if (std::isnan(f)) return 0;
    if (f <= -2147483648.0f) return INT32_MIN;
    if (f >= 2147483648.0f) return INT32_MAX;
    return static_cast<std::int32_t>(f);
}

std::span<const std::uint8_t> frame(const WipeFrames& frames, std::int64_t k) {
    if (k < 0) return {};
    const auto at = static_cast<std::uint64_t>(k) * WIPE_FRAME_BYTES;
    if (at + WIPE_FRAME_BYTES > frames.bytes.size()) return {};
    return std::span(frames.bytes).subspan(at, WIPE_FRAME_BYTES);
}

std::optional<float> watched_value(const WipeWatcher& w, std::span<const LayerObject> objects,
                                   std::span<const std::uint8_t> a, std::span<const std::uint8_t> b, float frac) {
    if (w.object >= objects.size()) return std::nullopt;
    const LayerObject& o = objects[w.object];
    const float x = std::bit_cast<float>(o.property(60));
    const float y = std::bit_cast<float>(o.property(64));
    // Cells are 32 to a row and 32 units wide: clearing the low five bits of y gives row * 32. For
    // x = 100, y = 70 that is 64 + 3 = cell 67.
    const std::uint32_t row = static_cast<std::uint16_t>(saturate_i32(y)) & 0xFFE0u;
    const std::uint32_t column = static_cast<std::uint32_t>(saturate_i32(x) >> 5) & 0x7FFu;
    const std::uint32_t cell = row + column;
    float va = 0.0f, vb = 0.0f;
    // Positions off the grid, negative ones included, land above 1023 and read as 0.
    if (cell <= 1023) {
        va = static_cast<float>(a[cell]) * 0.003921569f;
        vb = static_cast<float>(b[cell]) * 0.003921569f;
    }
    return va + (vb - va) * frac;
}

bool fires(const WipeWatcher& w, float v) {
    switch (w.comparison) {
        case 1: return v > w.threshold;
        case 0: return v == w.threshold;
        case -1: return v < w.threshold;
        default: return false;
    }
}

}  // namespace

WipeStep wipe_step(WipeState& state, std::uint32_t layer_hash, std::span<const LayerObject> objects) {
    WipeStep out;
    if (!state.frames) return out;
    const WipeFrames& frames = *state.frames;
    const float f = static_cast<float>(frames.frame_count) *
                    (static_cast<float>(state.step) / static_cast<float>(state.steps));
    const std::int32_t i = truncate_i32(f);
    float frac = f - static_cast<float>(i);
    const std::int64_t count = frames.frame_count;
    // With 4 frames, 8 steps and step 3, f is 1.5: frames 1 and 2 at 0.5, or 2 and 1 in reverse.
    std::int64_t a = state.reverse ? count - 1 - i : i;
    std::int64_t b = state.reverse ? count - 2 - i : std::int64_t{i} + 1;
    // In reverse b can reach -1; the unsigned cast makes that large, so one test covers both ends
    // and the last frame is held.
    if (static_cast<std::uint32_t>(b) >= count) {
        frac = 0.0f;
        b = a;
    }
    const auto fa = frame(frames, a), fb = frame(frames, b);
    if (!fa.empty() && !fb.empty()) {
        out.palette = WipePalette{{fa.begin(), fa.end()}, {fb.begin(), fb.end()}, {fa.begin(), fa.end()}, layer_hash,
                                  frac};
        std::vector<WipeWatcher> kept;
        for (const WipeWatcher& w : state.watchers) {
            const auto v = watched_value(w, objects, fa, fb, frac);
            if (v && fires(w, *v)) {
                out.events.push_back({static_cast<std::uint8_t>(w.once ? 1 : 0), w.id, std::bit_cast<std::uint32_t>(*v)});
                if (w.once) continue;
            }
            kept.push_back(w);
        }
        state.watchers = std::move(kept);
    }
    state.step += 1;
    if (!(state.step < state.steps)) {
        state.frames.reset();
        out.ended = state.callback != 0;
        out.callback = state.callback;
    }
    return out;
}

}  // namespace kro_plix
