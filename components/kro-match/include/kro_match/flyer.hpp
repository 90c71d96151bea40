#pragma once
// The flight animation of one match player: its tuning from AnimCtrl.cli,
// the choice of hover, fly, side, boost, brake and event clips on thirteen
// controller layers, and the per-frame weights and secondary motion.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kro_anim/control.hpp"

namespace kro_assets {
class GameData;
}

namespace kro_match {

// The flyers' animation settings file.
inline constexpr std::string_view ANIM_CTRL_FILE = "root/CLI/AnimCtrl.cli";

// The flight tuning; each field is named after its key in AnimCtrl.cli.
struct FlyingPosition {
    float BlendHairSwishValueUD = 22.5f;
    float BlendHairSwishValueLR = 15.0f;
    float BlendBroomSwishValueUD = 3.0f;
    float BlendBroomSwishValueLR = 5.0f;
    std::int32_t ANIM_EVENT_BLEND_TIME_MS = 500;
    float FLYING_POSITION_EARLY_FADE_TIME_MS = 250.0f;
    float FLYING_POSITION_BLEND_FACTOR_VELOCITY = 1.0f;
    float BANKING_BLEND_FACTOR_VELOCITY = 1.0f;
    float FLYING_POSITION_BLEND_FACTOR_OVERRIDE = 1.0f;
    float FLYING_POSITION_BLEND_FACTOR_VELOCITY_DAMPER = 0.9f;
    float BANKING_ROLL_FACTOR = 1.5f;
    float BOOST_VEL_FACTOR = 1.0f;
    float MIN_BRAKING_VEL_FACTOR = 0.2f;
    float MIN_BRAKING_DECCEL = -0.5f;
    float ANIM_GLOBAL_PLAYBACK_SPEED = 1.0f;
    std::int32_t CLOAK_ANIM_BLEND_TIME_MS = 100;
    float BlendHairDamping = 0.3f;
    float BlendBroomDamping = 0.6f;
    float ANIM_COORD_SCALING_FACTOR = 0.001f;

    // The defaults with "root/CLI/AnimCtrl.cli" applied over them; a missing
    // or unreadable file leaves the defaults. A value that is not finite is
    // refused, one line in `refused` each.
    static FlyingPosition read(const kro_assets::GameData& data, std::vector<std::string>* refused = nullptr);
    friend bool operator==(const FlyingPosition&, const FlyingPosition&) = default;
};

// Applies every valid "AnimCtrl.KEY value" line of the text in order; a
// value that is not finite is left out with the line "FILE: KEY VALUE: not
// a finite number; ignored" in `refused`.
void parse_anim_ctrl(FlyingPosition& record, std::string_view text, std::vector<std::string>* refused = nullptr);

enum class ClipSet : std::uint8_t { Common = 0, Seeker = 1, Beater = 2 };

// The clip of a row (0 to 17) of the set and variant.
std::string_view clip_name(ClipSet set, bool variant, std::size_t row);
// The rate factor that a clip name always plays with (1 for most).
float rate_override(std::string_view name);

struct ClipSpec {
    std::string name;
    float rate = 1.0f;
    float start = 0.0f;  // frames from the clip's start
};

enum class SlotState : std::uint8_t { Playing = 0, FadingIn = 1, Finished = 2, FadingOut = 3 };

struct EventSlot {
    std::vector<ClipSpec> clips;
    std::uint32_t index = 0;
    float elapsed = 0.0f;   // ms since the clip started
    float duration = 0.0f;  // ms the clip needs at its effective rate
    SlotState state = SlotState::Playing;
};

enum class FlightState : std::uint8_t { Resume = 0, Normal = 1, Braking = 2, Event = 3 };
enum class BaseState : std::uint8_t { On = 0, FadingIn = 1, Off = 2, FadingOut = 3 };

struct SwishPair {
    std::optional<std::size_t> row;  // clip row last chosen for the layer
    float target = 0.0f;
    float value = 0.0f;
};

struct SwishState {
    SwishPair up_down;
    SwishPair left_right;
};

using Vec3d = std::array<double, 3>;

// One player's flight animation. Main thread only; one per match player.
struct Flyer {
    kro_anim::AnimController controller;
    ClipSet clip_set = ClipSet::Common;
    bool variant = false;
    float playback_speed = 1.0f;
    float speed_blend = 0.0f;
    float bank = 0.0f;
    std::optional<float> prev_speed;
    std::optional<Vec3d> prev_forward;
    std::uint32_t brake_cooldown = 0;
    FlightState flight_state = FlightState::Normal;
    std::array<std::optional<EventSlot>, 3> slots;  // layers 3, 4, 5
    std::size_t event_layer = 3;
    bool handover_pending = false;
    bool cape_braking = false;
    BaseState hover_state = BaseState::On;
    BaseState fly_state = BaseState::On;
    BaseState side_state = BaseState::On;
    float hover_weight = 1.0f;
    float fly_weight = 0.0f;
    float side_weight = 0.0f;
    float last_side_weight = 0.0f;
    std::optional<std::size_t> side_row;
    SwishState hair;
    SwishState broom;

    // `bones` are the skeleton's pose arrays, sampled into by the controller.
    static Flyer create(kro_anim::ClipLibrary library, std::optional<kro_anim::Pose> bones, ClipSet set,
                        const FlyingPosition& tuning);

    // Once per match tick; `side` is (forward.z, 0, -forward.x).
    void update(const Vec3d& velocity, const Vec3d& side, const Vec3d& forward, bool holds_ball, bool boost,
                const FlyingPosition& tuning);
    // Starts an event sequence on a free event layer; false when none is
    // free or its first clip is unknown.
    bool play_clip(const std::vector<ClipSpec>& clips, std::uint32_t fade_in_ms, const FlyingPosition& tuning);

    bool slot_busy(std::size_t i) const;
    bool all_idle() const;

    void play_on_layer(std::size_t layer, const ClipSpec& entry, std::uint32_t flags);
    void start_base_layers();
    void play_cape(bool braking);
    float clip_ms(const ClipSpec& entry) const;
    float effective_rate(const ClipSpec& entry) const;
    // The clip and weight step of one swish state on layers a and b; rows
    // are up/down for a value above 0 and otherwise, then left/right.
    void swish(SwishState& state, std::size_t layer_a, std::size_t layer_b, std::array<std::size_t, 4> rows);
};

// Advances one flyer by dt seconds; the controller's events go to `events`.
void animate_flyer(Flyer& flyer, float dt, const FlyingPosition& tuning, std::vector<kro_anim::AnimEvent>& events);

}  // namespace kro_match
