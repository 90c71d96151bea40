// A known-answer match: the fixture stadium, seed 1 and the default tuning
// give these state hashes on every build and compiler. A change here is a
// change of the simulation's results: online peers of two versions would
// no longer agree.

#include <cstdint>

#include <gtest/gtest.h>

#include "kro_sim/world.hpp"
#include "stadium_fixture.hpp"

namespace {

using namespace kro_sim;

TEST(KnownAnswer, DemoMatchHashesAtTicks1000And5000AndTheEnd) {
    World w = kro_sim_fixture::build_world(kro_sim_fixture::demo_stadium(), 1);
    std::uint64_t at_1000 = 0, at_5000 = 0;
    while (!w.over && w.tick < 40000) {
        w.step();
        if (w.tick == 1000) at_1000 = w.state_hash();
        if (w.tick == 5000) at_5000 = w.state_hash();
    }
    EXPECT_EQ(at_1000, 0x1225f27a24b4f8e7u);
    EXPECT_EQ(at_5000, 0x670fdf6eab62e232u);
    ASSERT_TRUE(w.over);
    EXPECT_EQ(w.tick, 21191u);
    EXPECT_EQ(w.state_hash(), 0xb17a3a3607f2d810u);
    EXPECT_EQ(w.teams[0].score + w.teams[1].score, 250);
}

}  // namespace
