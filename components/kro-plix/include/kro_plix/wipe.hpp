#pragma once
// Wipes: a layer's sequence of 32 x 32 cell frames played over a number of
// steps, and the watchers that raise input events when the blended value
// under an object crosses a threshold.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace kro_plix {

struct LayerObject;
struct InputEvent;

inline constexpr std::size_t WIPE_FRAME_BYTES = 1024;

struct WipeFrames {
    std::vector<std::uint8_t> bytes;  // the frames one after the other
    std::uint8_t frame_count = 0;
};

struct WipeWatcher {
    std::uint64_t object = 0;  // object index
    std::uint32_t id = 0;      // the script's; handed back in the event
    float threshold = 0.0f;
    std::int32_t comparison = 0;  // 1 above, 0 equal, -1 below; others never fire
    bool once = false;
};

struct WipeState {
    std::vector<WipeWatcher> watchers;
    std::shared_ptr<const WipeFrames> frames;  // null when no wipe runs
    std::uint32_t step = 0;
    std::uint32_t steps = 0;
    std::uint32_t callback = 0;  // name hash, 0 for none
    bool reverse = false;
};

// The two frames blended this step, for the screen frame's palettes.
struct WipePalette {
    std::vector<std::uint8_t> from, to, current;
    std::uint32_t id = 0;  // the layer's name hash
    float blend = 0.0f;
};

struct WipeEvent {
    std::uint8_t once = 0;
    std::uint32_t id = 0;
    std::uint32_t value_bits = 0;
};

struct WipeStep {
    std::vector<WipeEvent> events;  // input events of kind 2, in watcher order
    bool ended = false;             // ended in this step with a callback
    std::uint32_t callback = 0;
    std::optional<WipePalette> palette;
};

WipeStep wipe_step(WipeState& state, std::uint32_t layer_hash, std::span<const LayerObject> objects);

}  // namespace kro_plix
