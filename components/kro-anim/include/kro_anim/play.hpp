#pragma once
// Clip queues on the tracks of an animation controller: play handles, the
// queued items with their flags, playback notices and the scalar fade.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "kro_anim/lib.hpp"

namespace kro_anim {

// Bits 0-6 clip group, 7-17 clip index, 18-24 track, 25-31 queue.
using PlayHandle = std::uint32_t;

inline constexpr PlayHandle NO_HANDLE = 0xFFFFFFFFu;

namespace handle {
constexpr std::uint32_t group(PlayHandle h) { return h & 0x7Fu; }
constexpr std::uint32_t clip_index(PlayHandle h) { return (h >> 7) & 0x7FFu; }
constexpr std::uint32_t track(PlayHandle h) { return (h >> 18) & 0x7Fu; }
constexpr std::uint32_t queue(PlayHandle h) { return h >> 25; }
// Handles name the same clip when their clip index fields are equal.
constexpr bool same_clip(PlayHandle a, PlayHandle b) { return clip_index(a) == clip_index(b); }
constexpr PlayHandle of_queue(std::uint32_t queue, std::uint32_t track) {
    return (queue << 25) | ((track & 0x7Fu) << 18) | 0x3FFFFu;
}
}  // namespace handle

// Flag bits of a queued clip.
namespace play {
inline constexpr std::uint32_t LOOP = 0x1;
inline constexpr std::uint32_t REVERSE = 0x2;
inline constexpr std::uint32_t HOLD_AT_END = 0x4;
inline constexpr std::uint32_t ENDS_THIS_STEP = 0x0800'0000;
inline constexpr std::uint32_t HELD = 0x2000'0000;
inline constexpr std::uint32_t ENDED = 0x4000'0000;
inline constexpr std::uint32_t NOTIFY_END = 0x8000'0000;
// Bits a push keeps of the caller's flags.
inline constexpr std::uint32_t CALLER_BITS = 0x0FFF'FFFF;
}  // namespace play

struct QueuedClip {
    std::uint32_t notify = 0;  // 1: reports its end
    std::uint32_t slot = 0;
    SharedClip clip;
    std::uint32_t flags = 0;
    float speed = 1.0f;  // negative when playing backwards
    std::int32_t start = 0;
    std::int32_t end = 0;
    float fps = 0.0f;
    std::uint32_t clip_key = 0;
};

struct ClipQueue {
    std::vector<QueuedClip> items;  // the first one plays
    PlayHandle key = 0;
    float time = 0.0f;  // playhead of the first item, in frames
};

struct PlayNotice {
    std::uint32_t slot = 0;
    PlayHandle key = 0;
    std::uint32_t flags = 0;  // bit 31 clear
};

struct ScalarFade {
    std::uint32_t active = 0;
    std::uint16_t bone = 0;
    float level = 0.0f;
};

struct Track {
    std::vector<ClipQueue> queues;
    std::optional<std::vector<float>> bone_weights;  // one per bone
    std::uint32_t mode = 0;
    float weight = 0.0f;
};

enum class Placement { Before, Last };

}  // namespace kro_anim
