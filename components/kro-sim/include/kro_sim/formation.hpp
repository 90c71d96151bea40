#pragma once
// A side's formation state: the formotion state in force and requested, the
// three chaser slots and the tables the side's formotions are drawn from.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "kro_sim/formotion.hpp"

namespace kro_sim {

inline constexpr std::uint64_t FORMATION_STATE_IDLE = 18;

// The moves of one tick of a side, (player, move) in slot order: at most
// one per slot, kept in place so the tick allocates nothing.
struct SlotMoves {
    std::array<std::pair<std::size_t, SlotMove>, 3> items{};
    std::size_t count = 0;

    void push(std::size_t player, const SlotMove& m) { items[count++] = {player, m}; }
    std::size_t size() const { return count; }
    const std::pair<std::size_t, SlotMove>* begin() const { return items.data(); }
    const std::pair<std::size_t, SlotMove>* end() const { return items.data() + count; }
    const std::pair<std::size_t, SlotMove>& operator[](std::size_t i) const { return items[i]; }
};

struct FormationSide {
    std::optional<std::size_t> holder;  // the team's active player
    std::array<Slot, 3> slots{};        // slot k follows chaser k
    std::shared_ptr<const FormotionTable> table;  // the match's, shared by both sides
    std::optional<std::shared_ptr<const FormotionTable>> team_table;
    std::uint64_t state = FORMATION_STATE_IDLE;
    std::uint64_t next = 0;
    std::array<double, 2> facing{1.0, 0.0};  // (c, s) of the layout
    std::int32_t mode = 0;                   // the challenge kind, else 0

    // A new side of team 0 or 1.
    static FormationSide create(std::shared_ptr<const FormotionTable> table,
                                std::optional<std::shared_ptr<const FormotionTable>> team_table, std::size_t team);

    // The next states after the Pellock went to a player of team `team`;
    // `kept` when that team already had possession.
    static void on_possession(std::array<FormationSide, 2>& sides, std::size_t team, bool keeper, bool kept);

    // Fills the side's slots from its team's chasers around the active player.
    void assign(const std::array<std::size_t, 3>& chasers, std::optional<std::size_t> active, bool keeper);
    // Frees slot k (below 3), moving a third-lane slot into the freed lane.
    void release(std::size_t k);
    // Applies the requested state and picks formotions where needed.
    void choose(Rand& rand, const FormationSide& other, std::span<const Kinematics> kin, std::int32_t situation);
    // One tick of every running slot: (player, move) in slot order.
    SlotMoves step(std::span<const Kinematics> kin);
};

// The formotion for a slot of a state: lane, excluded flags, situation bits
// and pairing value (-1 for none).
FormotionRef pick_formotion(Rand& rand, const FormotionTable* team_table, const FormotionTable& match_table,
                            std::size_t state, std::uint32_t lane, std::uint32_t excluded, std::int32_t situation,
                            std::int32_t pairing);

}  // namespace kro_sim
