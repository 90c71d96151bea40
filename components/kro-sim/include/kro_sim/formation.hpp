#pragma once
// A side's formation state: the formotion state in force and requested, the
// three chaser slots and the tables the side's formotions are drawn from.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "kro_sim/formotion.hpp"

namespace kro_sim {

inline constexpr std::uint64_t FORMATION_STATE_IDLE = 18;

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
};

}  // namespace kro_sim
