#include "kro_sim/shooting.hpp"

#include <vector>

#include <gtest/gtest.h>

#include "rand_helpers.hpp"

namespace {

using kro_sim::Rand;
using kro_sim::ShotHoop;
using kro_sim::testing::after;
using kro_sim::testing::rand_drawing;
using Pos = std::array<double, 3>;

constexpr Pos SHOOTER = {0, 0, 0};
constexpr Pos KEEPER = {10, 0, 0};
// Scores 0 (on the keeper's line), 1 and 2 (straight away from it).
const std::vector<ShotHoop> HOOPS = {{3, {20, 0, 0}}, {4, {0, 0, 10}}, {5, {-10, 0, 0}}};

// The draw whose ratio is the first at or above f.
std::uint32_t draw_at(double f) {
    for (std::uint32_t d = 0;; ++d)
        if (static_cast<double>(d) / 32767.0 >= f) return d;
}

TEST(ShotHoop, RankDrawnBySkill) {
    struct Case {
        float skill;
        std::uint32_t draw;
        std::vector<ShotHoop> hoops;
        std::size_t want;
    } cases[] = {
        // Skill 0.5: hi below 0.25, mid below 0.75, lo from there.
        {0.5f, 0, HOOPS, 5},
        {0.5f, draw_at(0.25) - 1, HOOPS, 5},
        {0.5f, draw_at(0.25), HOOPS, 4},
        {0.5f, draw_at(0.75) - 1, HOOPS, 4},
        {0.5f, draw_at(0.75), HOOPS, 3},
        {0.5f, 32767, HOOPS, 3},
        // Skill 0 always gives lo; skill 1 gives hi below the top draw.
        {0.0f, 0, HOOPS, 3},
        {1.0f, 32766, HOOPS, 5},
        {1.0f, 32767, HOOPS, 3},
        // Two candidates: mid is hi.
        {0.5f, draw_at(0.75) - 1, {HOOPS[0], HOOPS[2]}, 5},
        {0.5f, draw_at(0.75), {HOOPS[0], HOOPS[2]}, 3},
        // One candidate whatever the draw.
        {0.5f, 0, {HOOPS[1]}, 4},
        {0.5f, 32767, {HOOPS[1]}, 4},
        // Equal scores: hi = lo = 0, mid = 1.
        {0.5f, 0, {{7, {0, 0, 5}}, {8, {0, 0, -5}}, {9, {0, 5, 0}}}, 7},
        {0.5f, draw_at(0.5), {{7, {0, 0, 5}}, {8, {0, 0, -5}}, {9, {0, 5, 0}}}, 8},
        // A hoop on the shooter scores 1, between the other two.
        {0.5f, draw_at(0.5), {HOOPS[0], {6, SHOOTER}, HOOPS[2]}, 6},
    };
    for (const auto& c : cases) {
        Rand r = rand_drawing(c.draw);
        const Rand before = r;
        EXPECT_EQ(kro_sim::choose_shot_hoop(r, c.skill, SHOOTER, KEEPER, c.hoops), c.want)
            << c.skill << " " << c.draw;
        EXPECT_EQ(r, after(before, 1));
    }
}

TEST(ShotHoop, NothingToChooseDrawsNothing) {
    Rand r{77};
    EXPECT_EQ(kro_sim::choose_shot_hoop(r, 0.5f, SHOOTER, std::nullopt, HOOPS), std::nullopt);
    EXPECT_EQ(kro_sim::choose_shot_hoop(r, 0.5f, SHOOTER, KEEPER, {}), std::nullopt);
    EXPECT_EQ(r, Rand{77});
}

}  // namespace
