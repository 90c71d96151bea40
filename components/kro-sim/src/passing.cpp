/*
 * Turns the console's pass settings and a stream of random draws into a plan: a pass count, a mode
 * flag, a hold in ticks and a combo count. One routine builds a plan, the other renews it and
 * leaves a combo that is still running alone. Both advance the caller's Rand, so the number and
 * order of draws are part of the result: an added, dropped or swapped draw changes everything
 * taken from the same generator afterwards.
 */
#include "kro_sim/passing.hpp"

#include <string>

#include "kro_sim/formotion.hpp"
#include "kro_sim/saturate.hpp"
#include "kro_sim/tuning.hpp"

namespace kro_sim {
namespace {

// Equal to 1/32767, so a draw of 32767 becomes 1.0 and a draw of 8192 about 0.25.
constexpr double C = 3.051850947599719e-05;

// The number a probability draw gives.
double fraction(Rand& rand) { return static_cast<double>(rand.next()) * C; }

// (base, range) of the hold, by passing mode.
std::pair<double, double> hold_span(const PassAi& ai, bool super_passing) {
    if (super_passing) return {ai.pass_out_base_gp, ai.pass_out_range_gp};
    return {ai.pass_out_base, ai.pass_out_range};
}

}  // namespace

PassAi PassAi::read(const Console& console, std::size_t side) {
    PassAi ai;
    const auto number = [&](std::string_view suffix) {
        // A setting with no number for this side reads as 0.
        return first_number(console, std::string("Passing.PassAI.") + std::string(suffix), side).value_or(0.0);
    };
    // The narrowing to float carries into the later double arithmetic: a setting of 0.1 is
    // compared as about 0.1000000015.
    ai.pass_number_base = static_cast<float>(number("PassNumberBase"));
    ai.pass_number_range = static_cast<float>(number("PassNumberRange"));
    ai.pass_out_base = static_cast<float>(number("PassOutBase"));
    ai.pass_out_range = static_cast<float>(number("PassOutRange"));
    ai.pass_out_base_gp = static_cast<float>(number("PassOutBaseGP"));
    ai.pass_out_range_gp = static_cast<float>(number("PassOutRangeGP"));
    ai.prob_super_passing_mode = static_cast<float>(number("ProbSuperPassingMode"));
    ai.combo_prob = static_cast<float>(number("ComboProb"));
    ai.combo_min_chain = static_cast<float>(number("ComboMinChain"));
    ai.combo_range_chain = static_cast<float>(number("ComboRangeChain"));
    ai.pass_in_front_dist = static_cast<float>(number("PassInFrontDist"));
    ai.prob_direct_pass = static_cast<float>(number("ProbDirectPass"));
    ai.prob_throw = static_cast<float>(number("ProbThrow"));
    ai.volley_prob = static_cast<float>(number("VolleyProb"));
    ai.wind_up_base = sat_i32(number("WindUpBase"));
    return ai;
}

void PassPlan::draw(const PassAi& ai, Rand& rand, bool combos, PassPlan& plan) {
    // Four draws are taken up front whatever they decide, in the order pass count, mode, hold,
    // combo.
    const double d1 = rand.next();
    const double d2 = rand.next();
    const double d3 = rand.next();
    const double d4 = rand.next();
    const double r2 = d2 * C;
    const double r4 = d4 * C;
    plan.super_passing = r2 < static_cast<double>(ai.prob_super_passing_mode);
    const bool combo = r4 < static_cast<double>(ai.combo_prob);
    const auto [base, range] = hold_span(ai, plan.super_passing);
    plan.passes_left =
        tick_conversion(static_cast<double>(ai.pass_number_base) + (C * d1) * static_cast<double>(ai.pass_number_range));
    // The base is converted to ticks on its own before the random share is added and the sum
    // converted again. Merging the two conversions could shift the result by a tick.
    plan.hold = tick_conversion(static_cast<double>(tick_conversion(base * 24.0)) + (range * (d3 * C)) * 24.0);
    // The fifth draw is taken only here. Otherwise combo_left keeps whatever value the plan came
    // in with.
    if (combos && combo) {
        const double r5 = fraction(rand);
        plan.combo_left =
            tick_conversion(static_cast<double>(ai.combo_min_chain) + static_cast<double>(ai.combo_range_chain) * r5);
    }
}

void PassPlan::redraw(const PassAi& ai, Rand& rand, bool combos, PassPlan& plan) {
    const double r1 = fraction(rand);
    plan.passes_left =
        tick_conversion(static_cast<double>(ai.pass_number_base) + static_cast<double>(ai.pass_number_range) * r1);
    const double r2 = fraction(rand);
    plan.super_passing = static_cast<double>(ai.prob_super_passing_mode) > r2;
    const auto [base, range] = hold_span(ai, plan.super_passing);
    // Unlike draw, the range becomes whole ticks first and the draw is reduced modulo it. With h
    // 36 and t 12, a draw of 30 gives 36 + 6 = 42, and t itself is never added.
    const std::int32_t t = tick_conversion(range * 24.0);
    std::int32_t h = tick_conversion(base * 24.0);
    // A range below one tick skips the draw as well as the modulo by zero.
    if (t > 0) {
        const std::uint32_t d = rand.next();
        // The addition is unsigned so that an extreme base wraps instead of overflowing a signed
        // integer.
        h = static_cast<std::int32_t>(static_cast<std::uint32_t>(h) + d % static_cast<std::uint32_t>(t));
    }
    plan.hold = h;
    if (plan.combo_left != 0) return;
    // This draw is spent even when combos is off, so the flag changes the stream only through the
    // draw that follows.
    const double r = fraction(rand);
    if (combos && static_cast<double>(ai.combo_prob) > r) {
        const double r5 = fraction(rand);
        plan.combo_left =
            tick_conversion(static_cast<double>(ai.combo_min_chain) + static_cast<double>(ai.combo_range_chain) * r5);
    }
}

}  // namespace kro_sim
