/*
 * Steers the active defender D against the opposing carrier A in two stages. First a formotion,
 * played in a frame set on A, moves D through position overrides; when it is done, block_step
 * takes over and drives him by stick and tackle. Phase 0 draws the approach kind, 1 waits or plays
 * the formotion, and 2 upwards counts blocking ticks. The work is done on a copy of the side's
 * Approach that is stored back at the end, so a path that returns before that point would lose its
 * changes.
 */
#include <algorithm>
#include <cmath>
#include <memory>

#include "kro_sim/saturate.hpp"
#include "kro_sim/team_ai.hpp"
#include "kro_sim/world.hpp"
#include "vec_ops.hpp"

namespace kro_sim {

using namespace vops;


void block_step(World& w, std::size_t team, std::size_t active, std::size_t attacker, Approach& ap) {
    const std::int32_t p = ap.phase;
    if (p < 2) return;
    ap.phase = p + 1;
    Team& T = w.teams[team];
    const Player& D = w.players.at(active);
    const Player& A = w.players.at(attacker);
    const std::size_t v = ap.kind;
    const double acc = w.defence_accuracy.at(v);
    const double m = 1.0 - acc;
    // Reaction delay in seconds, shrinking as accuracy rises: kind 0 runs from 0.35 s at accuracy
    // 0 to none at 1, the other kinds from 0.5 s to 0.1 s. The 0.99 cap gives at most 23.76 ticks,
    // inside the 24-entry history ring.
    const double t = v == 0 ? 0.35 * m : 0.1 * acc + 0.5 * m;
    const std::int32_t n = sat_i32(std::min(t, 0.99) * 24.0);
    const VecPair& past = T.history.entries[(T.history.head + 24 - static_cast<std::size_t>(n)) % 24];
    const double dir_t = T.attack_dir();
    const double dir_o = w.teams[1 - team].attack_dir();
    Vec3 stick;
    bool close = false, ahead = false;
    if (v != 0) {
        // The side D starts on is stored at the first blocking tick only, so block_steer sees the
        // same value for the whole block.
        if (p == 2) w.block_side = D.pos.z - A.pos.z;
        const BlockSteer b = block_steer(BlockView{past.second, D.pos, D.vel, A.pos, dir_t}, acc, w.block_side);
        stick = b.stick;
        close = b.close;
        ahead = b.ahead;
    } else {
        const double hz = A.pos.z - D.pos.z, hx = A.pos.x - D.pos.x;
        const double h = std::sqrt(hz * hz + hx * hx);
        if (h < 2.0) {
            // Counts close ticks without resetting when D drifts off; at accuracy 0.5 the lunge is
            // asked for once the count passes 9.
            ap.near += 1;
            close = ap.near > sat_i32(18.0 * m);
        }
        // The aim point starts up to 11 units ahead of A in his attacking direction and closes to
        // 1 as r reaches 1, after 20 ticks at accuracy 1 or 40 at 0. Height and z come from the
        // delayed sample, x from the present.
        const double r = std::min(static_cast<double>(p - 1) / (20.0 * acc + 40.0 * m), 1.0);
        double X = ((1.0 - r) * 10.0 + 1.0) * dir_o + A.pos.x - D.pos.x;
        double Y = past.first.y - D.pos.y;
        double Z = past.first.z - D.pos.z;
        const double sq = X * X + Y * Y + Z * Z;
        if (sq > 0.0 && std::sqrt(sq) > 1.0) {
            const double l = std::sqrt(sq);
            X = X / l;
            Y = Y / l;
            Z = Z / l;
        }
        stick = {X, Y, Z};
        ahead = dir_t * (A.pos.x - D.pos.x) < -1.0;
    }
    // A has got past D, so phase 0 makes the next tick draw a new approach; this tick's stick is
    // still flown.
    if (ahead) {
        ap.phase = 0;
        ap.run = true;
    }
    T.call = chase_call(w, active, stick);
    tackle_step(w, team, active, stick, close);
}

bool approach_step(World& w, std::size_t team, std::size_t active, std::size_t attacker) {
    if (!w.formotions) return false;
    const std::shared_ptr<const FormotionTable> table = (*w.formotions)[team].table;
    Team& T = w.teams[team];
    const std::uint32_t k = T.defence ? T.defence->first : 0u;
    // A different active player or defence choice discards the old approach, including a
    // half-played formotion.
    if (T.approach.key != ApproachKey{active, k}) {
        Approach fresh;
        fresh.key = ApproachKey{active, k};
        fresh.run = true;
        T.approach = fresh;
    }
    Approach ap = T.approach;
    const Player& D = w.players.at(active);
    const Player& A = w.players.at(attacker);
    const Kinematics kin{arr(D.pos), arr(D.vel), !D.cmd.has_value()};
    bool result = false;
    bool decided = false;
    if (ap.phase == 0) {
        const double dir_o = w.teams[1 - team].attack_dir();
        const double e = dir_o * (D.pos.x - A.pos.x);
        // The test on e comes first: it guarantees a distance above 1, so the division cannot meet
        // zero.
        if (e > 1.0 && dir_o * (D.pos.x - A.pos.x) / dist(D.pos, A.pos) > 0.3) ap.phase = 1;
        const double r = static_cast<double>(w.rand.next());
        const auto& s = w.defence_select;
        const double total = (s[0] + s[1]) + s[2];
        const double x = (r * total) * 3.051850947599719e-05;
        // Weighted pick: weights 1, 1, 2 and a draw of 16384 give x of about 2.0001, hence kind 2.
        // An x that reaches the total falls back to kind 0.
        ap.kind = x < s[0] ? 0 : x < s[0] + s[1] ? 1 : x < s[0] + s[1] + s[2] ? 2 : 0;
        const auto& tt = (*w.formotions)[team].team_table;
        const FormotionTable* team_table = tt ? tt->get() : nullptr;
        const FormotionRef f = table ? pick_defence_formotion(w.rand, team_table, *table,
                                                              static_cast<std::int32_t>(ap.kind), ap.phase == 0)
                                     : FormotionRef{};
        if (f) {
            Runner run;
            run.slot.frame = Frame::create(arr(A.pos), arr(A.vel), 25.0);
            run.slot.a = {10.0, 8.0, 10.0};
            run.slot.b = {1.0, 1.0, 1.0};
            run.slot.active = true;
            run.cap = 30.0;
            const double c = team == 0 ? 1.0 : -1.0;
            run.turn = {c, 0.0};
            run.slot.start_formotion(c, 0.0, f, kin, T.tweak_ai_def);
            ap.runner = std::move(run);
            ap.phase = 1;
        } else {
            ap.runner.reset();
        }
    }
    if (ap.kind == 2) {
        result = true;
        decided = true;
    } else if (!ap.run) {
        block_step(w, team, active, attacker, ap);
        result = true;
        decided = true;
    } else if (!ap.runner) {
        result = false;
        decided = true;
    }
    if (!decided) {
        Runner& run = *ap.runner;
        if (run.slot.active && run.slot.formotion && !run.slot.done) {
            const auto mv = run.slot.step(run.turn[0], run.turn[1], Lead{arr(A.pos), arr(A.vel)}, kin, run.cap);
            if (mv) w.overrides.at(active) = VecPair{vec(mv->pos), vec(mv->vel)};
        } else {
            ap.phase = 2;
            ap.run = false;
            block_step(w, team, active, attacker, ap);
            // The value is dropped, but the draw advances the shared generator, so removing it
            // would change every later random result of the match.
            if (w.teams[1 - team].human) w.rand.next();
        }
        result = true;
    }
    T.approach = std::move(ap);
    return result;
}

}  // namespace kro_sim
