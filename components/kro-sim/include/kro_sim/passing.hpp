#pragma once
// A computer side's passing parameters and the plan drawn from them: how
// many passes before a shot, how long each carrier holds the Pellock,
// whether the fast passing mode is played and how long a combo chain runs.

#include <cstddef>
#include <cstdint>

#include "kro_sim/console.hpp"
#include "kro_sim/rand.hpp"
#include "kro_sim/record.hpp"

namespace kro_sim {

#define KRO_PASS_AI_FIELDS(F)                    \
    F(float, pass_number_base, = 0.0f)           \
    F(float, pass_number_range, = 0.0f)          \
    F(float, pass_out_base, = 0.0f)              \
    F(float, pass_out_range, = 0.0f)             \
    F(float, pass_out_base_gp, = 0.0f)           \
    F(float, pass_out_range_gp, = 0.0f)          \
    F(float, prob_super_passing_mode, = 0.0f)    \
    F(float, combo_prob, = 0.0f)                 \
    F(float, combo_min_chain, = 0.0f)            \
    F(float, combo_range_chain, = 0.0f)          \
    F(float, pass_in_front_dist, = 0.0f)         \
    F(float, prob_direct_pass, = 0.0f)           \
    F(float, prob_throw, = 0.0f)                 \
    F(float, volley_prob, = 0.0f)                \
    F(std::int32_t, wind_up_base, = 0)
struct PassAi {
    KRO_RECORD(PassAi, KRO_PASS_AI_FIELDS)

    // The side's "Passing.PassAI.*" values (first list side 0, second side 1).
    static PassAi read(const Console& console, std::size_t side);
};

#define KRO_PASS_PLAN_FIELDS(F)          \
    F(std::int32_t, passes_left, = 0)    \
    F(bool, super_passing, = false)      \
    F(std::int32_t, hold, = 0)           \
    F(std::int32_t, combo_left, = 0)
struct PassPlan {
    KRO_RECORD(PassPlan, KRO_PASS_PLAN_FIELDS)

    // A whole new plan: four draws, five when combos and a combo start.
    static void draw(const PassAi& ai, Rand& rand, bool combos, PassPlan& plan);
    // The next plan within one possession.
    static void redraw(const PassAi& ai, Rand& rand, bool combos, PassPlan& plan);
};

}  // namespace kro_sim
