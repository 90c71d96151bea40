/*
 * Holds the numbers and switches the race code consults, as plain members, so that a tick need not
 * look up console entries. SeekerTuning::read fills one object, which then goes by const reference
 * into the Race methods and the flight functions. The catch values form a struct of their own
 * inside it, so that creating the Glimlet can take just those.
 */
#pragma once
// The Seekers' race values, read from the console's "SeekerGame." entries
// once when the world is built.

#include "kro_sim/console.hpp"

namespace kro_sim {

struct CatchRules {
    // These reals stay f32, unlike those of SeekerTuning; combined with a double they widen
    // exactly, so the conversion adds no rounding.
    float max_grab_distance = 0.0f;        // MaximumGrabGlimletDistance
    float max_grab_lateral_offset = 0.0f;  // MaximumGrabGlimletLateralOffset
    float glimlet_speed_modifier = 0.0f;   // GlimletSpeedModifier
    float spline_base_speed = 0.0f;        // Spline.SplineBaseSpeed
    float spline_base_scale = 0.0f;        // Spline.SplineBaseScale
    bool can_catch = false;                // CanCatchGlimlet
    bool ai_can_catch = false;             // AI.CanCatchGlimlet
    friend bool operator==(const CatchRules&, const CatchRules&) = default;
};

// Every real is the console number narrowed to f32 and widened back.
struct SeekerTuning {
    // The narrowing shows in the digits: a console value of 0.1 ends up here as
    // 0.10000000149011612, so comparing such a member with the literal 0.1 fails.
    double trail_width = 0.0;
    double frame_look_ahead = 0.0;
    double heading_helper = 0.0;
    double velocity_helper = 0.0;
    double ai_frame_look_ahead = 0.0;
    double ai_heading_helper = 0.0;
    double ai_velocity_helper = 0.0;
    double boost_recharge_sweet_spot_size = 0.0;
    double start_boost_cost = 0.0;
    double minimum_boost_level = 0.0;
    double hit_by_opponent_speed_penlty = 0.0;
    double ai_initial_speed = 0.0;
    double ai_max_lead = 0.0;
    double ai_aggression = 0.0;
    double ai_defensiveness = 0.0;
    double ai_defense_refresh = 0.0;
    double ai_opportunistic_attack = 0.0;
    double ai_attack_distance = 0.0;
    double ai_attack_refresh = 0.0;
    double ai_chase_glimlet_refresh = 0.0;
    double ai_grab_glimlet_range = 0.0;
    double ai_chase_glimlet_range = 0.0;
    double ai_chase_glimlet_chance = 0.0;
    double ai_grab_glimlet_chance = 0.0;
    double ai_grab_glimlet_success_rate = 0.0;
    double ai_near_player_refresh = 0.0;
    double ai_missed_glimlet_recovery = 0.0;
    double ai_missed_glimlet_speed_penalty = 0.0;
    double ai_keep_near_lead = 0.0;
    double ai_keep_near_trail = 0.0;
    double ai_hit_penalty_time = 0.0;
    double ai_ignore_player_move_penalty = 0.0;
    double ai_aim_point_speed_boost = 0.0;
    double ai_aim_point_brake = 0.0;
    double ai_opponent_boost_leading_penalty = 0.0;
    double ai_opponent_boost_trailing_penalty = 0.0;
    double ai_player_overtake_speed_adjust = 0.0;
    double ai_player_drop_back_speed_adjust = 0.0;
    double ai_chase_glimlet_speed_bonus = 0.0;
    double ai_lateral_movement_rate = 0.0;
    double ai_speed_change_rate = 0.0;
    double ai_hit_speed_penalty = 0.0;
    double ai_always_chase_glimlet_after_time = 0.0;
    double ai_time_until_boost = 0.0;
    double ai_minimum_boost = 0.0;
    double ai_keep_distance = 0.0;
    double max_yaw = 0.0;
    double yaw_speed = 0.0;
    double lateral_vel = 0.0;
    double input_mod = 0.0;
    double vel_damping = 0.0;
    double player_turn_rate = 0.0;
    double player_heading_bias = 0.0;
    double grab_glimlet_stance_distance = 0.0;
    CatchRules catch_rules;
    bool ai_keep_behind_when_opponent_boost = false;
    bool ai_leave_me_alone = false;

    // Returns a self-contained value that keeps no reference to the console, so entries changed
    // afterwards do not reach it.
    static SeekerTuning read(const Console& console);
    // Compares each real exactly and the nested catch rules too; a single not-a-number makes a
    // tuning unequal even to itself.
    friend bool operator==(const SeekerTuning&, const SeekerTuning&) = default;
};

}  // namespace kro_sim
