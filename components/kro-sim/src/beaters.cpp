/*
 * Runs both beaters of one side for a tick: settles each one's mode, restarts a finished run,
 * steps the run and turns the result into a one-tick command. The other side's rammet decides
 * between escorting and blocking. Once both beaters are handled, a flying enemy rammet near enough
 * to one of them is knocked away, which ends that throw.
 */
#include "kro_sim/beaters.hpp"

#include <cmath>
#include <memory>

#include "kro_sim/formotion.hpp"
#include "kro_sim/power_bar.hpp"
#include "kro_sim/world.hpp"
#include "vec_ops.hpp"

namespace kro_sim {

using namespace vops;

namespace {

bool running(const Runner& r) { return r.slot.active && r.slot.formotion && !r.slot.done; }

}  // namespace

// Both end points start from the rammet carried on for 5/24 of a second, then part along the line
// from beater to rammet. With both at the same spot and no speed that line is straight up, so the
// rammet ends about 0.21 higher and the beater 0.8 lower.
std::tuple<Vec3, Vec3, Vec3> rammet_bounce(const Vec3& p, const Vec3& v, const Vec3& q) {
    const Vec3 d{p.x - q.x, p.y - q.y, p.z - q.z};
    const double s = (d.x * d.x + d.y * d.y) + d.z * d.z;
    const Vec3 e = s > 0.05 ? d : Vec3{0.0, 1.0, 0.0};
    const double es = (e.x * e.x + e.y * e.y) + e.z * e.z;
    Vec3 u = e;
    if (es > 0.0) {
        const double l = std::sqrt(es);
        u = {e.x / l, e.y / l, e.z / l};
    }
    const Vec3 f{p.x + v.x * 0.20833333333333334, p.y + v.y * 0.20833333333333334, p.z + v.z * 0.20833333333333334};
    const Vec3 u5{u.x * 5.0, u.y * 5.0, u.z * 5.0};
    const Vec3 to{f.x + u5.x * 0.041666666666666664, f.y + u5.y * 0.041666666666666664,
                  f.z + u5.z * 0.041666666666666664};
    const Vec3 beater_to{f.x - 0.5 * u.x, f.y - 0.5 * u.y - 0.3, f.z - 0.5 * u.z};
    return {to, u5, beater_to};
}

void beaters_step(World& w, std::size_t side) {
    if (w.challenge_kind && *w.challenge_kind != 4) return;
    if (!w.formotions) return;
    const std::shared_ptr<const FormotionTable> table_ref = (*w.formotions)[side].table;
    if (!table_ref) return;
    const FormotionTable& table = *table_ref;
    Team& t = w.teams.at(side);
    const std::size_t other = 1 - side;
    const Team& o = w.teams[other];
    for (std::size_t i = 0; i < 2; ++i) {
        const std::size_t b = t.beaters[i];
        if (!w.players.at(b).present) continue;
        const std::uint8_t m = t.beater_modes[i];
        if (!o.rammet) {
            t.block_count = 0;
            // While the side's own rammet flies, the modes are left alone, so a beater in mode 2
            // is not pulled back into a run.
            if (!(t.rammet && t.rammet->flying)) {
                const std::uint8_t next = w.rammets[side].state == RammetState::Ready ? 1 : 0;
                if (next != m) {
                    t.beater_modes[i] = next;
                    restart_beater_runner(w, side, i, table);
                }
            }
        } else {
            // Counted once for each present beater: with two, the 97 needed for a block is reached
            // on the 49th step, with one on the 97th.
            t.block_count += 1;
            if (m != 4 && m != 5) {
                t.beater_modes[i] = 4;
                restart_beater_runner(w, side, i, table);
            } else if (!running(t.beater_runners[i])) {
                t.beater_modes[i] = 5;
                restart_beater_runner(w, side, i, table);
            }
        }
        // Read again because the branches above may have changed it.
        const std::uint8_t mode = t.beater_modes[i];
        if (mode == 2) continue;
        if (w.players[b].cmd) continue;
        if (!running(t.beater_runners[i])) restart_beater_runner(w, side, i, table);
        std::optional<Lead> lead;
        if (mode == 4 || mode == 5) {
            const Vec3 p = t.block_point.first;
            const Vec3 a = t.active ? w.players.at(*t.active).pos : p;
            const double lim = t.human ? 0.75 : 1.25;
            const Vec3 d{a.x - p.x, a.y - p.y, a.z - p.z};
            const double l = std::sqrt((d.x * d.x + d.y * d.y) + d.z * d.z);
            Vec3 np = a;
            // Limits how far the block point follows the active player in one go. The velocity is
            // that move times 24, so 0.75 gives at most 18 and 1.25 at most 30.
            if (l > lim) np = {p.x + (d.x / l) * lim, p.y + (d.y / l) * lim, p.z + (d.z / l) * lim};
            t.block_point = {np, Vec3{(np.x - p.x) * 24.0, (np.y - p.y) * 24.0, (np.z - p.z) * 24.0}};
            lead = Lead{arr(t.block_point.first), arr(t.block_point.second)};
        } else if (const auto p = beater_lead(w, side)) {
            lead = Lead{arr(w.players[*p].pos), arr(w.players[*p].vel)};
        }
        Runner& r = t.beater_runners[i];
        if (!r.slot.formotion) continue;
        Player& bp = w.players[b];
        const auto mv = r.slot.step(r.turn[0], r.turn[1], lead, Kinematics{arr(bp.pos), arr(bp.vel), true}, r.cap);
        if (mv) bp.cmd = Command{w.tick, w.tick + 1, bp.pos, bp.vel, vec(mv->pos), vec(mv->vel)};
    }
    // The block.
    Team& ot = w.teams[other];
    if (!(ot.rammet && ot.rammet->flying && t.block_count >= 97)) return;
    Rammet& r = w.rammets[other];
    std::optional<std::size_t> blocker;
    for (const std::size_t b : t.beaters) {
        // The first beater in list order within reach takes the block, even if the second is
        // nearer.
        if (w.players.at(b).present && dist(r.pos, w.players[b].pos) < w.rammet_tuning.block_dist) {
            blocker = b;
            break;
        }
    }
    if (!blocker) return;
    ot.rammet.reset();
    r.state = RammetState::Idle;
    w.power_bar.sub[other][POT_RAMMET] = 0.0;
    for (std::uint8_t& m : ot.beater_modes)
        if (m == 2) m = 0;
    Player& bp = w.players[*blocker];
    const auto [to, to_vel, beater_to] = rammet_bounce(r.pos, r.vel, bp.pos);
    r.cmd = Command{w.tick, w.tick + 10, r.pos, r.vel, to, to_vel};
    r.idle_after = true;
    bp.cmd = Command{w.tick, w.tick + 10, bp.pos, bp.vel, beater_to, {}};
    const std::uint64_t v[] = {*blocker};
    w.push_event(26, 0, 0, v);
}

}  // namespace kro_sim
