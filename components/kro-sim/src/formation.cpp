#include "kro_sim/formation.hpp"

#include <algorithm>

namespace kro_sim {
namespace {

// Next states by the present state (18 and above share the last column).
constexpr std::array<std::uint64_t, 19> GAIN = {2, 2, 2, 3, 3, 6, 6, 18, 18, 18, 7, 6, 18, 18, 18, 18, 18, 18, 2};
constexpr std::array<std::uint64_t, 19> LOSE = {1, 1, 1, 4, 4, 5, 4, 18, 18, 18, 4, 8, 18, 18, 18, 18, 18, 18, 1};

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
