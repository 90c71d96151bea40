/*
 * Chooses whom a side's beaters escort and starts a formation run for one beater. The mode stored
 * for the slot decides which formotion is drawn and where its frame sits, so callers write
 * beater_modes before calling the restart.
 */
#include "kro_sim/beaters.hpp"
#include "kro_sim/formotion.hpp"
#include "kro_sim/world.hpp"
#include "vec_ops.hpp"

namespace kro_sim {

using vops::arr;

// The active player leads unless he is the keeper, who gives way to the first present chaser in
// list order and is returned only when there is none.
std::optional<std::size_t> beater_lead(const World& w, std::size_t side) {
    const Team& t = w.teams.at(side);
    std::optional<std::size_t> first_chaser;
    for (const std::size_t c : t.chasers)
        if (w.players.at(c).present) {
            first_chaser = c;
            break;
        }
    if (t.active && w.players.at(*t.active).present) {
        if (w.players[*t.active].role != Role::Keeper) return t.active;
        return first_chaser ? first_chaser : t.active;
    }
    return first_chaser;
}

void restart_beater_runner(World& w, std::size_t side, std::size_t slot, const FormotionTable& table) {
    Team& t = w.teams.at(side);
    const std::uint8_t m = t.beater_modes.at(slot);
    std::size_t state = 0;
    std::int32_t defend = -1;
    Vec3d scale{20.0, 10.0, 20.0};
    switch (m) {
        case 0: state = 12; break;
        case 1: state = 13; break;
        case 4: state = 14, defend = 0, scale = {10.0, 5.0, 10.0}; break;
        case 5: state = 14, defend = 1, scale = {10.0, 5.0, 10.0}; break;
        default: return;
    }
    // Drawn before the runner is touched, so an empty pick leaves the old run as it was. Slot 0
    // asks with mask 1, slot 1 with mask 2.
    FormotionRef f = pick_beater_formotion(w.rand, table, state, 1u << slot, defend);
    if (!f) return;
    std::optional<Frame> frame;
    if (m == 0 || m == 1) {
        if (const auto p = beater_lead(w, side)) frame = Frame::create(arr(w.players[*p].pos), arr(w.players[*p].vel), 25.0);
    } else if (m == 4) {
        const std::optional<std::size_t> p = t.active ? t.active : beater_lead(w, side);
        if (p) t.block_point = {w.players.at(*p).pos, w.players[*p].vel};
        else t.block_point = {};
        frame = Frame::create(arr(t.block_point.first), arr(t.block_point.second), 25.0);
    }
    Runner& r = t.beater_runners[slot];
    // Mode 5 builds no frame, so it carries on in the frame the runner already has.
    if (frame) r.slot.frame = std::move(frame);
    r.slot.a = scale;
    r.slot.b = {1.0, 1.0, 1.0};
    r.slot.active = true;
    r.cap = 40.0;
    r.turn = {1.0, 0.0};
    const Player& b = w.players.at(t.beaters[slot]);
    r.slot.start_formotion(1.0, 0.0, std::move(f), Kinematics{arr(b.pos), arr(b.vel), true}, 1.0);
}

}  // namespace kro_sim
