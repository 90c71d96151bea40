#pragma once
// The match camera: per view and tick, a shot chosen from possession, the
// Pellock, Rammets and tackles, a damped spring on the focus point, a slow
// turn toward the look point, framing of team-mates and the eye placed
// behind and above; a chase camera behind the Seeker during the race; and
// their diagnostic lines (KRO_CAM_DEBUG, KRO_CAM_FRAME_LOG).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kro_match/vec.hpp"

namespace kro_sim {
struct World;
}

namespace kro_match {

struct CameraPose {
    Vec3f eye{};
    Vec3f look{0.0f, 0.0f, 1.0f};
    Vec3f up{0.0f, 1.0f, 0.0f};
    float fov = 70.0f;  // degrees
    friend bool operator==(const CameraPose&, const CameraPose&) = default;
};

struct CameraInput {
    bool held = false;
    std::uint64_t holder_team = 0;
    std::optional<Vec3f> tackle_target;
    std::optional<Vec3f> mate1, mate2;
    std::uint64_t team = 0;
    Vec3f ball_pos{}, ball_vel{};
    Vec3f focus_pos{}, focus_vel{};
    Vec3f rammet_pos{}, rammet_vel{};
    std::uint8_t rammet_state = 2;  // 2: no summoned Rammet, else its phase
    Vec3f opposing_focus{};
    Vec3f attack_goal{}, own_goal{};
    float ground = 0.0f;
    bool keeper_holds = false;
    bool boost_held = false;
    bool opposing_rammet = false;

    static CameraInput build(const kro_sim::World& world, std::size_t team);
};

// One view's camera; main thread only.
struct MatchCamera {
    Vec3f p{}, v{};  // the spring's point and velocity
    std::uint64_t possession_team = 0;
    std::uint64_t seen_team = 0;
    float dist = 12.0f;
    float h = 1.75f;
    float pitch = -0.4f;
    float roll = 0.0f;
    float lag = 0.05f;
    float fov = 70.0f;
    float blend = 0.0f;
    float roll_target = 0.0f;
    Vec3f last_base{};
    Vec3f last_look{0.0f, 0.0f, 1.0f};
    Vec3f last_up{0.0f, 1.0f, 0.0f};
    std::uint32_t ticks_since_change = 0;
    float possession_timer = 0.0f;
    float held_ticks = 0.0f;
    std::uint32_t cut_countdown = 0;
    float tackle_ticks = 0.0f;
    Vec3f saved_tackle_target{};
    float rammet_timer = 0.0f;
    Vec3f last_target{};
    float back = 0.0f;
    float turn = 0.0f;
    float turn_blend = 1.0f;
    std::uint8_t rammet_mode = 0;
    std::uint8_t last_rammet_state = 2;
    bool last_held = false;
    bool cut_request = true;
    bool rammet_follow = false;
    bool framing_turning = false;

    CameraPose step(const CameraInput& input);
    Vec3f frame_points(const std::vector<Vec3f>& points, const Vec3f& focus, const Vec3f& look, bool iterating);
};

struct Jolt {
    bool present = false;
    std::uint32_t ticks_since = 0;
};

struct SeekerInput {
    Jolt hit, attack;
    Vec3f pos{}, vel{}, heading{};
    float speed = 0.0f;
    std::uint32_t tick = 0;
    bool boosting = false;
    bool human = false;
    bool team0_or_human = false;
};

struct SeekerView {
    Vec3f smoothed_vel{};
    float speed_sum = 0.0f;
    float vel_sum = 0.0f;
    float percent = 100.0f;
    float fov = 70.0f;
    float base_fov = 70.0f;

    static SeekerView create(float fov) { return SeekerView{{}, 0.0f, 0.0f, 100.0f, fov, fov}; }
    CameraPose step(const SeekerInput& in);
};

struct CameraRecord {
    bool has_pose = false;
    CameraPose previous, current;
};

struct CameraView {
    MatchCamera camera;
    std::optional<SeekerView> seeker;
    CameraRecord record;
};

// The arena's camera part.
struct CameraRig {
    std::uint64_t view_team = 0;
    std::optional<std::uint64_t> fixed_team;
    CameraView main;
    std::optional<CameraView> second;
    std::array<std::optional<std::uint32_t>, 2> seeker_hit_tick{}, seeker_attack_tick{};
    std::optional<Vec3f> main_look;
    // The cutscene shots (world, view team, pose) → the pose to show; none
    // passes the pose through.
    std::function<CameraPose(const kro_sim::World&, std::uint64_t, const CameraPose&)> shot_pose;

    // The whole per-tick camera update.
    void update_cameras(const kro_sim::World& world);
};

CameraPose team_camera(const kro_sim::World& world, std::uint64_t view_team, std::uint64_t seeker_team,
                       CameraView& view, const std::array<std::optional<std::uint32_t>, 2>& hit_ticks,
                       const std::array<std::optional<std::uint32_t>, 2>& attack_ticks);

// The shortest-arc turn from one unit direction toward another by t.
Vec3f turn_toward(const Vec3f& from, const Vec3f& to, float t);

// KRO_CAM_TEAM as a team below 2, when it reads as one.
std::optional<std::uint64_t> cam_team_override();

// Number texts of the diagnostic lines.
std::string vec3_text(const Vec3f& v);
std::string vec3_text(const std::array<double, 3>& v);
std::string plain_f32_text(float v);

}  // namespace kro_match
