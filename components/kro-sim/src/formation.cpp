/*
 * Moves each side through numbered formation states and steers up to three slots of players around
 * a reference player. Possession events only write the pending state; choose makes it current and
 * gives slots a formotion, a frame and a trail point, and step then turns those into moves.
 * Defending slots take their reference from the other side's slots or holder, so assign must have
 * run on both sides for choose to find one. Lanes are the bits 1, 2 and 4 in a slot's side, and
 * the first two are handed out before the third.
 */
#include "kro_sim/formation.hpp"

#include <algorithm>

namespace kro_sim {
namespace {

// Next states by the present state (18 and above share the last column).
constexpr std::array<std::uint64_t, 19> GAIN = {2, 2, 2, 3, 3, 6, 6, 18, 18, 18, 7, 6, 18, 18, 18, 18, 18, 18, 2};
constexpr std::array<std::uint64_t, 19> LOSE = {1, 1, 1, 4, 4, 5, 4, 18, 18, 18, 4, 8, 18, 18, 18, 18, 18, 18, 1};

// Clamping keeps states past the table in bounds: state 25 reads entry 18, so a gain leads to 2
// and a loss to 1.
std::uint64_t lookup(const std::array<std::uint64_t, 19>& table, std::uint64_t state) {
    return table[std::min<std::uint64_t>(state, 18)];
}

}  // namespace

FormationSide FormationSide::create(std::shared_ptr<const FormotionTable> table,
                                    std::optional<std::shared_ptr<const FormotionTable>> team_table,
                                    std::size_t team) {
    FormationSide side;
    side.table = std::move(table);
    side.team_table = std::move(team_table);
    side.facing = team == 0 ? std::array<double, 2>{1.0, 0.0} : std::array<double, 2>{-1.0, 0.0};
    return side;
}

// Writes only the pending states, so nothing moves until choose runs. On a turnover with the sides
// in 4 and 3, GAIN[4] sends the winner to 3 and LOSE[3] sends the loser to 4. When possession is
// kept, an own side in 2 or another side in 1 retains whatever was already pending.
void FormationSide::on_possession(std::array<FormationSide, 2>& sides, std::size_t team, bool keeper, bool kept) {
    FormationSide& own = sides[team];
    FormationSide& other = sides[1 - team];
    if (kept) {
        if (own.state != 2) own.next = 7;
        if (other.state != 1) other.next = 8;
    } else if (keeper) {
        own.next = 10;
        other.next = 11;
    } else {
        own.next = lookup(GAIN, own.state);
        other.next = lookup(LOSE, other.state);
    }
}

}  // namespace kro_sim

#include <cmath>


namespace kro_sim {
namespace {

struct Layout {
    Vec3d a, b;
};
constexpr Layout WIDE{{10, 8, 10}, {1, 1, 1}};
constexpr Layout TIGHT{{6, 4, 6}, {18, 12, 12}};

Layout layout_of(std::uint64_t state) {
    switch (state) {
        case 2: case 3: case 6: case 7: case 10: return TIGHT;
        case 5: return {{8, 8, 8}, {1, 1, 1}};
        case 11: return {{25, 10, 25}, {1, 1, 1}};
        default: return WIDE;
    }
}

bool defensive(std::uint64_t s) { return s == 4 || s == 5 || s == 8 || s == 11; }
bool transitional(std::uint64_t s) { return s == 1 || s == 2 || s == 4 || s == 6 || s == 7 || s == 8; }

std::uint64_t follow_on(std::uint64_t s) {
    switch (s) {
        case 2: case 6: case 7: return 3;
        default: return 5;  // 1, 4, 8
    }
}

// Gives the lane still free: 1 when none is taken, the other of 1 and 2 when one is, and 4 when
// both are.
std::uint32_t lane_from(std::uint32_t x) {
    if (x == 0) return 1;
    if (x == 3) return 4;
    return x ^ 3u;
}

std::uint32_t used_lanes(const std::array<Slot, 3>& slots, std::optional<std::size_t> skip) {
    std::uint32_t x = 0;
    for (std::size_t k = 0; k < 3; ++k)
        if (k != skip && slots[k].active) x |= slots[k].side & 3u;
    return x;
}

}  // namespace

// Without an active player nothing changes, the holder included. An outfield holder who is among
// the chasers gives up his slot first, which frees his lane for the rest; a keeper leaves all
// three to be filled. Slots already active keep their player and lane. From empty slots with
// chaser 0 holding, slots 1 and 2 get lanes 1 and 2.
void FormationSide::assign(const std::array<std::size_t, 3>& chasers, std::optional<std::size_t> active,
                           bool keeper) {
    if (!active) return;
    holder = active;
    std::optional<std::size_t> skip;
    if (!keeper) {
        for (std::size_t k = 0; k < 3; ++k)
            if (chasers[k] == *active) {
                skip = k;
                break;
            }
        if (skip) release(*skip);
    }
    for (std::size_t k = 0; k < 3; ++k) {
        if (k == skip || slots[k].active) continue;
        slots[k].side = lane_from(used_lanes(slots, k));
        slots[k].player = chasers[k];
        slots[k].active = true;
    }
}

// Frame and trail survive the reset because choose rebuilds them only in some cases. A slot on
// lane 4 then moves into the lane given up: with lanes 1, 2 and 4, releasing the first turns 4
// into 1. Side bits above the low three are kept.
void FormationSide::release(std::size_t k) {
    Slot& s = slots.at(k);
    if (!s.active) return;
    Slot fresh;
    fresh.frame = std::move(s.frame);
    fresh.trail = s.trail;
    s = std::move(fresh);
    const std::uint32_t x = used_lanes(slots, std::nullopt);
    if (x == 3) return;
    const std::uint32_t free = x == 0 ? 1u : x ^ 3u;
    for (Slot& o : slots)
        if (o.active && (o.side & 3u) == 0) o.side = (o.side & ~7u) | free;
}

// Tries both tables under one rule before relaxing it: first the pairing (-1 accepts any), then
// the situation bits, then entries tied to neither situation. Lane and exclusion flags hold in all
// three passes. A preferred entry, the last if several qualify, wins without a random draw.
FormotionRef pick_formotion(Rand& rand, const FormotionTable* team_table, const FormotionTable& match_table,
                            std::size_t state, std::uint32_t lane, std::uint32_t excluded, std::int32_t situation,
                            std::int32_t pairing) {
    std::array<const FormotionTable*, 2> tables{team_table, &match_table};
    const auto base = [&](const Formotion& f) { return (f.flags & lane) == lane && (f.flags & excluded) == 0; };
    const auto sit = static_cast<std::uint32_t>(situation);
    for (int pass = 0; pass < 3; ++pass) {
        for (const FormotionTable* t : tables) {
            if (!t) continue;
            // The candidates are counted, then the drawn one found again,
            // so the choice allocates nothing.
            const auto ok = [&](const FormotionRef& f) {
                if (!f || !base(*f)) return false;
                return pass == 0   ? (pairing == -1 || f->lpair == pairing)
                       : pass == 1 ? (f->flags & sit) != 0
                                   : (f->flags & (FORMOTION_SITUATION_32 | FORMOTION_SITUATION_64)) == 0;
            };
            std::size_t count = 0;
            FormotionRef preferred;
            for (const FormotionRef& f : t->list(state)) {
                if (!ok(f)) continue;
                ++count;
                if (f->flags & FORMOTION_PREFERRED) preferred = f;
            }
            if (count == 0) continue;
            if (preferred) return preferred;
            std::size_t k = uniform_index(rand, count);
            for (const FormotionRef& f : t->list(state))
                if (ok(f) && k-- == 0) return f;
        }
    }
    // The last resort ignores lane and exclusion flags, and an empty list gives an empty ref.
    const FormotionTable* first = team_table ? team_table : &match_table;
    const auto list = first->list(state);
    if (list.empty()) return {};
    return list.front();
}

void FormationSide::choose(Rand& rand, const FormationSide& other, std::span<const Kinematics> kin,
                           std::int32_t situation) {
    const std::uint64_t old = state;
    const std::uint64_t nw = next;
    const bool changed = nw != old;
    state = nw;
    // The 18s in GAIN and LOSE end here: the state is taken but the slots keep what they were
    // doing.
    if (nw == 9 || nw >= 12) return;
    const Layout lay = mode == 1 ? Layout{{25, 10, 25}, {1, 1, 1}} : layout_of(nw);
    const FormotionTable* tt = (mode == 1 || mode == 6 || !team_table) ? nullptr : team_table->get();
    std::int32_t pairing = -1;
    for (std::size_t k = 0; k < 3; ++k) {
        Slot& s = slots[k];
        if (!s.active) continue;
        s.a = lay.a;
        s.b = lay.b;
        // An unfinished formotion runs on while the state is unchanged. One that finished is
        // replaced without counting as fresh, so its frame can carry over.
        bool fresh;
        if (!s.formotion)
            fresh = true;
        else if (changed || s.done)
            fresh = changed;
        else
            continue;
        FormotionRef f;
        std::optional<std::size_t> ref;
        double cap;
        if (defensive(nw)) {
            const std::uint32_t L = s.side & 3u;
            std::optional<std::size_t> mark;
            for (std::size_t m = 0; m < 3; ++m) {
                const Slot& o = other.slots[m];
                if (!o.active) continue;
                // Lane 1 passes over an opponent on lane 2 but accepts one on 1 or 4; a slot on
                // lane 4 takes the first active opponent.
                if (L == 0 || (o.side & (L ^ 3u)) == 0) {
                    mark = m;
                    break;
                }
            }
            if (nw == 11)
                ref = other.holder;
            else if (mark)
                ref = other.slots[*mark].player;
            if (table) f = pick_formotion(rand, tt, *table, nw, s.side, FORMOTION_NO_FORMATION, 0, -1);
            cap = 30.0;
        } else {
            if (table)
                f = pick_formotion(rand, tt, *table, nw, s.side, FORMOTION_NO_FORMATION, situation, pairing);
            // The first slot's pick sets the pairing that the later slots try to match.
            if (f) pairing = f->lpair;
            ref = holder;
            cap = nw == 0 ? 5.0 : 20.0;
        }
        if (!ref) continue;
        const bool rebuild = (transitional(nw) && fresh) || ((nw == 0 || nw == 10 || nw == 11) && changed) || !s.frame;
        const Kinematics& r = kin[*ref];
        if (rebuild) {
            s.frame = Frame::create(r.pos, r.vel, cap);
            s.trail = r.pos;
        }
        s.reference = *ref;
        if (f) s.start_formotion(facing[0], facing[1], f, kin[s.player], 1.0);
    }
    // Transitional states last for one call. Setting both fields makes the next call see no
    // change, so a formotion picked for 6 plays out before one from the list for 3 replaces it.
    if (transitional(nw)) {
        state = follow_on(nw);
        next = state;
    }
}

SlotMoves FormationSide::step(std::span<const Kinematics> kin) {
    SlotMoves out;
    for (Slot& s : slots) {
        if (!s.active || !s.formotion || !s.frame) continue;
        const Vec3d r = kin[s.reference].pos;
        Vec3d d{s.trail[0] - r[0], s.trail[1] - r[1], s.trail[2] - r[2]};
        const double sq = (d[0] * d[0] + d[1] * d[1]) + d[2] * d[2];
        Vec3d tv{0.0, 0.0, 0.0};
        // The trail point stays put within 4 units of the reference and is otherwise pulled to
        // exactly 4. At 10 units it moves 6, giving a speed of 144. The test also keeps the
        // division away from zero.
        if (sq > 16.0) {
            const double k = 1.0 / std::sqrt(sq);
            d = {d[0] * k, d[1] * k, d[2] * k};
            const Vec3d nt{r[0] + d[0] * 4.0, r[1] + d[1] * 4.0, r[2] + d[2] * 4.0};
            tv = {(nt[0] - s.trail[0]) * 24.0, (nt[1] - s.trail[1]) * 24.0, (nt[2] - s.trail[2]) * 24.0};
            s.trail = nt;
        }
        const auto mv = s.step(facing[0], facing[1], Lead{s.trail, tv}, kin[s.player], 30.0);
        if (mv) out.push(s.player, *mv);
    }
    return out;
}

}  // namespace kro_sim
