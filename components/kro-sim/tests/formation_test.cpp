/*
 * Checks how one side's formation is laid out around the ball holder and how its state moves on.
 * FormationSide::assign fills three slots from a player list, choose then picks a formotion from
 * the table and settles the state, and on_possession sets the state that the next choose will take
 * up. Slots are indexed by place in the list, while holder and reference are player indexes. The
 * generator is compared before and after a pick, because the number of draws is part of the
 * expected behaviour.
 */
#include "kro_sim/formation.hpp"

#include <memory>

#include <gtest/gtest.h>

#include "kro_sim/world.hpp"
#include "rand_helpers.hpp"

namespace {

using namespace kro_sim;

std::shared_ptr<const FormotionTable> empty_table() { return std::make_shared<const FormotionTable>(); }

TEST(FormationSide, AssignAroundAChaserAndAroundTheKeeper) {
    FormationSide s = FormationSide::create(empty_table(), std::nullopt, 0);
    // Player 2 holds the ball and sits at index 1 of the list, so slot 1 is idle and the other two
    // slots take sides 1 and 2.
    s.assign({1, 2, 3}, 2, false);
    EXPECT_EQ(s.holder, std::optional<std::size_t>(2));
    EXPECT_FALSE(s.slots[1].active);
    EXPECT_EQ(s.slots[0].side, 1u);
    EXPECT_EQ(s.slots[2].side, 2u);
    EXPECT_EQ(s.slots[2].player, 3u);

    FormationSide k = FormationSide::create(empty_table(), std::nullopt, 0);
    // The keeper, player 0, is not in the list, so no slot drops out and the third one takes side
    // 4.
    k.assign({1, 2, 3}, 0, true);
    EXPECT_EQ(k.slots[0].side, 1u);
    EXPECT_EQ(k.slots[1].side, 2u);
    EXPECT_EQ(k.slots[2].side, 4u);
    k.release(0);  // lane 1 freed: the third-lane slot moves in
    EXPECT_FALSE(k.slots[0].active);
    EXPECT_EQ(k.slots[2].side, 1u);
    // No active player: nothing changes.
    k.assign({1, 2, 3}, std::nullopt, false);
    EXPECT_EQ(k.holder, std::optional<std::size_t>(0));
}

// Makes a formotion with no waypoints, which is enough for choosing one but not for running it.
FormotionRef formotion(std::string name, std::uint32_t flags, std::int32_t lpair = 0) {
    auto f = std::make_shared<Formotion>();
    f->name = std::move(name);
    f->flags = flags;
    f->lpair = lpair;
    f->timesteps = 24;
    return f;
}

TEST(PickFormotion, PreferredFlagAndPasses) {
    FormotionTable t;
    t.lists.resize(17);
    t.lists[3] = {formotion("a", 1 | 8), formotion("b", 1), formotion("c", 1 | 8), formotion("d", 2)};
    Rand r{5};
    // Both a and c carry the flags 1 | 8, and the later of the two is returned.
    EXPECT_EQ(pick_formotion(r, nullptr, t, 3, 1, 16, 0, -1)->name, "c");
    EXPECT_EQ(r, Rand{5});  // no draw
    t.lists[4] = {formotion("x", 1 | 32, 7), formotion("y", 1, 9)};
    // Pass 0 finds no pairing 3; pass 1 takes the situation match, drawing once.
    EXPECT_EQ(pick_formotion(r, nullptr, t, 4, 1, 16, 32, 3)->name, "x");
    // Comparing with a generator moved on by one step proves that a single draw was spent.
    EXPECT_EQ(r, kro_sim::testing::after(Rand{5}, 1));
    // Nothing passes: the first of the list, no draw.
    const Rand before = r;
    EXPECT_EQ(pick_formotion(r, nullptr, t, 4, 2, 16, 0, 3)->name, "x");
    EXPECT_EQ(r, before);
    // State 20 lies past the 17 lists and yields nothing.
    EXPECT_FALSE(pick_formotion(r, nullptr, t, 20, 1, 16, 0, -1));
}

TEST(FormationSide, ChooseAppliesFreeAndFollowOnStates) {
    FormotionTable t;
    t.lists.resize(17);
    // Every state gets one formotion with the three lowest flags set, so a choice finds an entry
    // whichever state it is in.
    for (auto& l : t.lists) l = {formotion("w", 7)};
    auto table = std::make_shared<const FormotionTable>(t);
    std::array<FormationSide, 2> sides{FormationSide::create(table, std::nullopt, 0),
                                       FormationSide::create(table, std::nullopt, 1)};
    std::vector<Kinematics> kin(14);
    sides[0].assign({1, 2, 3}, 2, false);
    Rand r{1};
    sides[0].choose(r, sides[1], kin, 0);
    EXPECT_EQ(sides[0].state, 0u);
    ASSERT_TRUE(sides[0].slots[0].frame);
    EXPECT_EQ(sides[0].slots[0].frame->cap, 5.0);
    EXPECT_EQ(sides[0].slots[0].reference, 2u);
    FormationSide::on_possession(sides, 0, false, false);
    EXPECT_EQ(sides[0].next, 2u);
    // next is 2 at this point, yet choose ends in state 3: state 2 is passed through within the
    // same call.
    sides[0].choose(r, sides[1], kin, 0);
    EXPECT_EQ(sides[0].state, 3u);
    EXPECT_EQ(sides[0].next, 3u);
    EXPECT_EQ(sides[0].slots[0].a, (Vec3d{6, 4, 6}));
}

TEST(FormationSide, KeeperDefendFollowsTheOpposingHolder) {
    FormotionTable t;
    t.lists.resize(17);
    for (auto& l : t.lists) l = {formotion("w", 7)};
    auto table = std::make_shared<const FormotionTable>(t);
    std::array<FormationSide, 2> sides{FormationSide::create(table, std::nullopt, 0),
                                       FormationSide::create(table, std::nullopt, 1)};
    std::vector<Kinematics> kin(14);
    sides[0].assign({1, 2, 3}, 0, true);
    sides[1].assign({8, 9, 10}, 9, false);
    // The wanted state is set by hand, so choose goes straight to the case under test.
    sides[1].next = 11;
    Rand r{1};
    sides[1].choose(r, sides[0], kin, 0);
    // Slot 1 belongs to holder 9 and is skipped. The other two must refer to player 0, the holder
    // on the opposing side, and not to their own.
    for (const std::size_t k : {0u, 2u}) {
        EXPECT_EQ(sides[1].slots[k].reference, 0u) << k;
        EXPECT_EQ(sides[1].slots[k].a, (Vec3d{25, 10, 25}));
    }
    EXPECT_EQ(sides[1].state, 11u);  // not transitional
}

}  // namespace
