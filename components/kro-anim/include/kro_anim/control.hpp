#pragma once
// Animation controllers: named clips played on layers of slots with
// cross-fades, layer fades, clip queues and events, evaluated into a pose;
// and the front end's puppet controller on top of one.

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "kro_anim/lib.hpp"
#include "kro_anim/play.hpp"
#include "kro_anim/pose.hpp"

namespace kro_anim {

struct Slot {
    std::uint32_t in_use = 0;  // 1 once attached to a layer (stays 1 after release)
    std::size_t layer = 0;
    std::size_t track = 0;
    std::size_t queued = 0;
    std::uint32_t current = NO_HANDLE;
    float weight = 0.0f;
    std::uint32_t fade = 0;  // 0 none, 1 in, 2 out
};

struct Listener {
    std::uint32_t id = 0;
    PlayHandle key = 0;
};

namespace layer_state {
inline constexpr std::uint32_t IDLE = 1, STARTED = 2, CROSS_FADING = 3, PLAYING = 4;
}
namespace fade {
inline constexpr std::uint32_t NONE = 0, IN = 1, OUT = 2;
}

struct Layer {
    std::vector<std::size_t> slots;  // oldest first
    std::array<std::optional<Listener>, 8> listeners;
    std::uint32_t state = layer_state::IDLE;
    float slot_rate = 0.0f;  // per millisecond
    std::uint32_t mode = blend::REPLACE;
    float weight = 1.0f;
    std::uint32_t fade = fade::NONE;
    float fade_rate = 0.0f;  // per millisecond
};

enum class LayerEventKind : std::uint32_t { Started = 0, CrossFaded = 1, FadedIn = 2, FadedOut = 3 };

struct ListenerEvent {
    std::size_t layer = 0;
    std::uint32_t id = 0;
    PlayHandle key = 0;
    std::uint32_t flags = 0;
    bool operator==(const ListenerEvent&) const = default;
};

struct LayerEvent {
    std::size_t layer = 0;
    LayerEventKind kind = LayerEventKind::Started;
    bool operator==(const LayerEvent&) const = default;
};

using AnimEvent = std::variant<ListenerEvent, LayerEvent>;

struct ClipInfo {
    PlayHandle handle = NO_HANDLE;
    std::int32_t start = 0;
    std::int32_t end = 0;
    float rate = 0.0f;
};

struct ListenerRequest {
    std::uint32_t id = 0;
    std::size_t index = 0;
};

namespace play_mode {
inline constexpr std::uint8_t CROSS_FADE = 0, QUEUE = 1, RESTART = 2;
}

// Bone bit sets: bone b is bit b % 32 of word b / 32.
using BoneSet = std::vector<std::uint32_t>;

struct Coverage {
    BoneSet rotation, translation, scale;
    BoneSet any;
    BoneSet base_rotation, base_translation, base_scale;
    std::optional<std::array<float, 6>> bounds;
};

struct SampleJob {
    std::size_t track = 0;
    float time = 0.0f;
    SharedClip clip;
};

struct AnimController {
    std::vector<Track> tracks;
    std::vector<std::size_t> track_order;
    PoseScratch scratch;
    ScalarFade scalar_fade;
    std::vector<ClipLibrary> clip_groups;
    std::vector<Slot> slots;
    std::deque<std::size_t> free_slots;  // taken at the front, returned at the back
    std::vector<Layer> layers;
    std::optional<Pose> pose;

    static AnimController create(std::size_t layer_count, std::size_t slots_per_layer);

    std::optional<ClipInfo> find_clip(std::string_view name) const;
    std::optional<float> clip_seconds(std::string_view name) const;
    // Returns the clip's handle, or NO_HANDLE when no clip has that name.
    PlayHandle play(std::string_view name, std::uint32_t flags, std::uint8_t mode, std::size_t layer,
                    std::optional<ListenerRequest> listener, float speed, float position);
    void fade_in(std::size_t layer, std::uint32_t ms);
    void fade_out(std::size_t layer, std::uint32_t ms);
    void set_layer_mode(std::size_t layer, std::uint32_t mode);
    // The rate of the clip that the layer's newest slot plays; nothing when
    // the layer has no slot or that slot has no clip queued (layer_rate.cpp).
    void set_layer_rate(std::size_t layer, float rate);
    void update(float ms, std::vector<AnimEvent>& events);
    void sample(float seconds, std::vector<AnimEvent>& events);

    // Tracks and clip queues (play.cpp).
    std::size_t new_track();
    void move_track(std::size_t track, Placement placement, std::size_t anchor);
    void push_clip(PlayHandle queue, std::uint32_t flags, float speed, std::int32_t start, std::int32_t end,
                   float rate, PlayHandle clip_key, std::uint32_t notify, std::uint32_t slot, SharedClip clip,
                   Pose* pose);
    void clear_queue(PlayHandle queue);
    void advance(float dt, Pose* pose, std::vector<PlayNotice>& notices);

    // Pose evaluation (evaluate.cpp).
    Coverage coverage() const;
    std::vector<SampleJob> sample_jobs() const;
    void evaluate_pose(Pose& pose);

private:
    std::optional<std::size_t> acquire_slot(std::size_t layer);
    void attach_slot(std::size_t slot, std::size_t layer);
    void start_slot(std::size_t slot, PlayHandle h, std::uint32_t flags, float speed, float position);
    void release_slot(std::size_t slot, std::size_t layer);
    void release_lowest(std::size_t layer);
    void stop_layer(std::size_t layer);
    void refresh_slot(std::size_t slot);
};

struct PuppetController {
    AnimController anim;
    float mix = 0.1f;
    float mix_target = 0.1f;
    float mix_rate = 0.2f;  // per second
    float level = 0.0f;
    float level_target = 0.0f;
    float level_rate = 0.0f;  // per second, signed

    static PuppetController create();
    // `random` is the caller's generator state, advanced by each draw.
    void update(float ms, std::uint32_t& random, std::vector<AnimEvent>& events);
};

}  // namespace kro_anim
