/*
 * Fills a SeekerTuning from console variables. Two constexpr tables pair a key with a pointer to
 * the member that receives it, so read() walks the tables and then sets four flags by hand. Each
 * lookup goes through value(), which adds the shared key prefix; narrow() and flag() then turn its
 * optional result into a float or a bool. A key that yields no number gives 0 or false, not an
 * error.
 */
#include "kro_sim/race_tuning.hpp"

#include <string>
#include <utility>

#include "kro_sim/tuning.hpp"

namespace kro_sim {
namespace {

// The keys are matched as text, so their uneven spelling matters: "AI.FrameLookAhead" has a dot,
// "AIHeadingHelper" has none, and "HitByOpponentSpeedPenlty" stands as the console spells it for
// this lookup. Tidying a key here would make its field read as 0 unless the console data changed
// with it.
constexpr std::pair<std::string_view, double SeekerTuning::*> REALS[] = {
    {"TrailWidth", &SeekerTuning::trail_width},
    {"FrameLookAhead", &SeekerTuning::frame_look_ahead},
    {"HeadingHelper", &SeekerTuning::heading_helper},
    {"VelocityHelper", &SeekerTuning::velocity_helper},
    {"AI.FrameLookAhead", &SeekerTuning::ai_frame_look_ahead},
    {"AIHeadingHelper", &SeekerTuning::ai_heading_helper},
    {"AIVelocityHelper", &SeekerTuning::ai_velocity_helper},
    {"BoostRechargeSweetSpotSize", &SeekerTuning::boost_recharge_sweet_spot_size},
    {"StartBoostCost", &SeekerTuning::start_boost_cost},
    {"MinimumBoostLevel", &SeekerTuning::minimum_boost_level},
    {"HitByOpponentSpeedPenlty", &SeekerTuning::hit_by_opponent_speed_penlty},
    {"AI.InitialSpeed", &SeekerTuning::ai_initial_speed},
    {"AI.MaxLead", &SeekerTuning::ai_max_lead},
    {"AI.Aggression", &SeekerTuning::ai_aggression},
    {"AI.Defensiveness", &SeekerTuning::ai_defensiveness},
    {"AI.DefenseRefresh", &SeekerTuning::ai_defense_refresh},
    {"AI.OpportunisticAttack", &SeekerTuning::ai_opportunistic_attack},
    {"AI.AttackDistance", &SeekerTuning::ai_attack_distance},
    {"AI.AttackRefresh", &SeekerTuning::ai_attack_refresh},
    {"AI.ChaseGlimletRefresh", &SeekerTuning::ai_chase_glimlet_refresh},
    {"AI.GrabGlimletRange", &SeekerTuning::ai_grab_glimlet_range},
    {"AI.ChaseGlimletRange", &SeekerTuning::ai_chase_glimlet_range},
    {"AI.ChaseGlimletChance", &SeekerTuning::ai_chase_glimlet_chance},
    {"AI.GrabGlimletChance", &SeekerTuning::ai_grab_glimlet_chance},
    {"AI.GrabGlimletSuccessRate", &SeekerTuning::ai_grab_glimlet_success_rate},
    {"AI.NearPlayerRefresh", &SeekerTuning::ai_near_player_refresh},
    {"AI.MissedGlimletRecovery", &SeekerTuning::ai_missed_glimlet_recovery},
    {"AI.MissedGlimletSpeedPenalty", &SeekerTuning::ai_missed_glimlet_speed_penalty},
    {"AI.KeepNearLead", &SeekerTuning::ai_keep_near_lead},
    {"AI.KeepNearTrail", &SeekerTuning::ai_keep_near_trail},
    {"AI.HitPenaltyTime", &SeekerTuning::ai_hit_penalty_time},
    {"AI.IgnorePlayerMovePenalty", &SeekerTuning::ai_ignore_player_move_penalty},
    {"AI.AimPointSpeedBoost", &SeekerTuning::ai_aim_point_speed_boost},
    {"AI.AimPointBrake", &SeekerTuning::ai_aim_point_brake},
    {"AI.OpponentBoostLeadingPenalty", &SeekerTuning::ai_opponent_boost_leading_penalty},
    {"AI.OpponentBoostTrailingPenalty", &SeekerTuning::ai_opponent_boost_trailing_penalty},
    {"AI.PlayerOvertakeSpeedAdjust", &SeekerTuning::ai_player_overtake_speed_adjust},
    {"AI.PlayerDropBackSpeedAdjust", &SeekerTuning::ai_player_drop_back_speed_adjust},
    {"AI.ChaseGlimletSpeedBonus", &SeekerTuning::ai_chase_glimlet_speed_bonus},
    {"AI.LateralMovementRate", &SeekerTuning::ai_lateral_movement_rate},
    {"AI.SpeedChangeRate", &SeekerTuning::ai_speed_change_rate},
    {"AI.HitSpeedPenalty", &SeekerTuning::ai_hit_speed_penalty},
    {"AI.AlwaysChaseGlimletAfterTime", &SeekerTuning::ai_always_chase_glimlet_after_time},
    {"AI.TimeUntilBoost", &SeekerTuning::ai_time_until_boost},
    {"AI.MinimumBoost", &SeekerTuning::ai_minimum_boost},
    {"AI.KeepDistance", &SeekerTuning::ai_keep_distance},
    {"MaxYaw", &SeekerTuning::max_yaw},
    {"YawSpeed", &SeekerTuning::yaw_speed},
    {"LateralVel", &SeekerTuning::lateral_vel},
    {"InputMod", &SeekerTuning::input_mod},
    {"VelDamping", &SeekerTuning::vel_damping},
    {"PlayerTurnRate", &SeekerTuning::player_turn_rate},
    {"PlayerHeadingBias", &SeekerTuning::player_heading_bias},
    {"GrabGlimletStanceDistance", &SeekerTuning::grab_glimlet_stance_distance},
};
// Adding or removing a row must come with a new count here, so a row lost in an edit stops the
// build instead of leaving a field unread.
static_assert(std::size(REALS) == 54);

// These need a table of their own because a member pointer's type names both class and field type:
// the targets are floats inside the nested CatchRules, not doubles in SeekerTuning.
constexpr std::pair<std::string_view, float CatchRules::*> CATCH_REALS[] = {
    {"MaximumGrabGlimletDistance", &CatchRules::max_grab_distance},
    {"MaximumGrabGlimletLateralOffset", &CatchRules::max_grab_lateral_offset},
    {"GlimletSpeedModifier", &CatchRules::glimlet_speed_modifier},
    {"Spline.SplineBaseSpeed", &CatchRules::spline_base_speed},
    {"Spline.SplineBaseScale", &CatchRules::spline_base_scale},
};

// Looks up "SeekerGame." plus the key, so "TrailWidth" becomes "SeekerGame.TrailWidth". An empty
// result is passed on, which lets narrow() and flag() each choose their own default.
std::optional<double> value(const Console& console, std::string_view key) {
    std::string name = "SeekerGame.";
    name += key;
    return first_number(console, name);
}

// Rounds to float precision and turns a missing number into 0.
float narrow(const Console& console, std::string_view key) {
    return static_cast<float>(value(console, key).value_or(0.0));
}

// Nonzero numbers, not-a-number included, are true.
bool flag(const Console& console, std::string_view key) {
    const auto v = value(console, key);
    // A missing number is false; the test for presence must come first, since it guards the
    // dereference.
    return v && *v != 0.0;
}

}  // namespace

SeekerTuning SeekerTuning::read(const Console& console) {
    // Defaults held by the struct do not survive for fields listed in the tables: a missing key
    // overwrites them with 0.
    SeekerTuning t;
    // The double fields also pass through float, so a console value of 0.1 is stored as about
    // 0.1000000015. Reading the double directly would shift results slightly.
    for (const auto& [key, field] : REALS) t.*field = static_cast<double>(narrow(console, key));
    for (const auto& [key, field] : CATCH_REALS) t.catch_rules.*field = narrow(console, key);
    t.catch_rules.can_catch = flag(console, "CanCatchGlimlet");
    t.catch_rules.ai_can_catch = flag(console, "AI.CanCatchGlimlet");
    t.ai_keep_behind_when_opponent_boost = flag(console, "AI.KeepBehindWhenOpponentBoost");
    t.ai_leave_me_alone = flag(console, "AI.LeaveMeAlone");
    return t;
}

}  // namespace kro_sim
