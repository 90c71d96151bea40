/*
 * Checks the power bar from single additions up to the race it starts, and the uber move that
 * spends one of its pots. Both sides fill one shared bar. When their shares reach 1 the seeker
 * game begins, event 14 is raised and the world's race path moves into the race, or the match ends
 * if there is no path. The lower-level tests call powerbar::add and drain on a bare PowerBar,
 * while the others go through a World to see events, scores and the race as well.
 */
#include "kro_sim/power_bar.hpp"

#include <array>
#include <vector>

#include <gtest/gtest.h>

#include "kro_sim/world.hpp"
#include "rand_helpers.hpp"

namespace {

using namespace kro_sim;

// A level, closed path of 60 points, 2 units apart along z.
RacePath straight_path() {
    // Each row is a rotation quaternion (x, y, z, w), here the identity, then the position and a
    // last number left at 0.
    std::vector<std::array<float, 8>> track;
    for (int i = 0; i < 60; ++i) track.push_back({0, 0, 0, 1, 0, 0, static_cast<float>(2 * i), 0});
    return *RacePath::create(track, 1.0);
}

// Passing false leaves the world without a path, which is how the tests reach the case of a full
// bar with no race to start.
World match_world(bool with_path = true) {
    World w = World::create(Console::create(), 7);
    if (with_path) w.set_race_path(straight_path());
    return w;
}

std::size_t count_kind(const World& w, std::uint8_t kind) {
    std::size_t n = 0;
    for (const Event& e : w.events) n += e.kind == kind;
    return n;
}

TEST(PowerBar, PrimingStartsTheSeekersGameOnce) {
    World w = match_world();
    // Marking side 1 as human before the bar fills is what gives its seeker ai = false in the new
    // race.
    w.teams[1].human = true;
    add_power(w, 0, 0.5);
    EXPECT_EQ(w.power_bar.main, (Doubles2{0.5, 0.0}));
    EXPECT_FALSE(w.power_bar.seeker_game);
    EXPECT_FALSE(w.race);
    add_power(w, 1, 0.5);
    EXPECT_EQ(w.power_bar.main, (Doubles2{0.5, 0.5}));
    EXPECT_TRUE(w.power_bar.seeker_game);
    ASSERT_TRUE(w.race);
    // The path is handed over to the race, so the world no longer holds one and cannot start a
    // second race from it.
    EXPECT_FALSE(w.race_path);
    EXPECT_TRUE(w.race->seekers[0].ai);
    EXPECT_FALSE(w.race->seekers[1].ai);
    EXPECT_EQ(w.race->seekers[0].level, 1.0);
    EXPECT_EQ(w.race->seekers[1].level, 1.0);
    ASSERT_EQ(w.events.size(), 1u);
    EXPECT_EQ(w.events[0].kind, 14);
    EXPECT_FALSE(w.over);
    const PowerBar before = w.power_bar;
    // Once the seeker game runs, further power is ignored: the whole bar stays equal to the copy
    // and no second event 14 appears.
    add_power(w, 0, 0.25);
    EXPECT_EQ(w.power_bar, before);
    EXPECT_EQ(count_kind(w, 14), 1u);

    World p = match_world();
    prime_power_bars(p);
    EXPECT_TRUE(p.race);
    EXPECT_EQ(count_kind(p, 14), 1u);
}

TEST(PowerBar, AddClampsAndSharesTheBar) {
    struct Case {
        Doubles2 main;
        std::size_t team;
        double amount;
        Doubles2 want;
        bool started;
    };
    // A side can only grow into what the other has left. In the first case 0.1 + 0.3 would be 0.4,
    // but side 0 holds 0.8, so side 1 stops at 0.2 and the full bar starts the game.
    const Case cases[] = {
        {{0.8, 0.1}, 1, 0.3, {0.8, 0.2}, true},    // 1 - 0.8; old sum 0.9 below 1
        {{0.2, 0.1}, 0, 0.3, {0.5, 0.1}, false},
        {{0.2, 0.1}, 0, -0.5, {0.0, 0.1}, false},  // drained by a negative amount to 0
        {{0.6, 0.0}, 0, 0.7, {1.0, 0.0}, true},    // one side fills it alone
    };
    for (const Case& c : cases) {
        PowerBar bar;
        bar.main = c.main;
        EXPECT_EQ(powerbar::add(bar, c.team, c.amount), c.started);
        EXPECT_DOUBLE_EQ(bar.main[0], c.want[0]);
        EXPECT_DOUBLE_EQ(bar.main[1], c.want[1]);
        EXPECT_EQ(bar.seeker_game, c.started);
    }
}

TEST(PowerBar, PotsFillOnlyWhenUnlocked) {
    PowerBar bar;
    // pots holds the size of each pot and sub its current fill. Side 0 has sizes small enough to
    // cap, side 1 has room for the whole amount.
    bar.pots = {{{0.3, 0.3, 0.05, 0.2}, {1, 1, 1, 1}}};
    bar.sub = {{{0.1, 0.1, 0.1, 0.1}, {0.5, 0.5, 0.5, 0.5}}};
    bar.unlocked = {true, false, true, true};  // the fourth flag is not used
    bar.uber = {false, true};
    EXPECT_FALSE(powerbar::add(bar, 0, 0.1));
    // Pot 0 grows from 0.1 to 0.2. Pot 1 is locked and is emptied, not just left alone. Pot 2
    // stops at its size of 0.05. The fourth pot follows uber[0], which is false, so it is emptied
    // despite its own unlocked flag.
    EXPECT_EQ(bar.sub[0], (std::array<double, 4>{0.2, 0.0, 0.05, 0.0}));
    EXPECT_EQ(bar.sub[1], (std::array<double, 4>{0.5, 0.5, 0.5, 0.5}));
    powerbar::add(bar, 1, 0.2);
    // Side 1 has uber set, so its fourth pot fills from 0.5 to 0.7 like the open ones, while the
    // locked pot 1 drops to 0.
    EXPECT_EQ(bar.sub[1], (std::array<double, 4>{0.7, 0.0, 0.7, 0.7}));
    EXPECT_DOUBLE_EQ(bar.total[0], 0.1);
}

TEST(PowerBar, ChallengeAddsWithoutClampOrLocks) {
    World w = match_world();
    w.challenge_kind = 3;
    w.power_bar.main[0] = 0.9;
    w.power_bar.pots[0] = {0.2, 0.5, 1.0, 0.1};
    add_power(w, 0, 0.4);
    // In a challenge 0.9 + 0.4 goes past 1 and still starts nothing. The pots ignore the locks but
    // keep their sizes, so pots 0 and 3 stop at 0.2 and 0.1 while the other two take the full 0.4.
    EXPECT_DOUBLE_EQ(w.power_bar.main[0], 1.3);
    EXPECT_EQ(w.power_bar.sub[0], (std::array<double, 4>{0.2, 0.4, 0.4, 0.1}));
    EXPECT_FALSE(w.power_bar.seeker_game);
    EXPECT_FALSE(w.race);
    EXPECT_TRUE(w.events.empty());
}

TEST(PowerBar, DrainStopsAtZero) {
    PowerBar bar;
    bar.main = {0.2, 0.4};
    bar.total = {0.7, 0.4};
    bar.sub[0] = {0.1, 0.1, 0.1, 0.1};
    // Only the bar stops at zero. The total loses the full 0.5 and goes from 0.7 to 0.2, and
    // neither the pots nor the other side change.
    powerbar::drain(bar, 0, 0.5);
    EXPECT_EQ(bar.main, (Doubles2{0.0, 0.4}));
    EXPECT_DOUBLE_EQ(bar.total[0], 0.2);
    EXPECT_EQ(bar.sub[0], (std::array<double, 4>{0.1, 0.1, 0.1, 0.1}));
}

TEST(PowerBar, FullBarWithoutRacePathEndsTheMatch) {
    World w = match_world(false);
    prime_power_bars(w);
    EXPECT_TRUE(w.power_bar.seeker_game);
    EXPECT_FALSE(w.race);
    EXPECT_EQ(count_kind(w, 14), 1u);
    EXPECT_TRUE(w.over);
    const std::uint32_t tick = w.tick;
    // A step after the match is over does nothing, so the tick count stays where it was.
    w.step();
    EXPECT_EQ(w.tick, tick);
}

TEST(PowerBar, StartSeekerGameTakesThePathOnce) {
    World w = match_world(false);
    // Called directly without a path this changes nothing and the match goes on. It is the filling
    // of the bar that ends a match with no path.
    start_seeker_game(w);
    EXPECT_FALSE(w.power_bar.seeker_game);
    EXPECT_FALSE(w.race);
    EXPECT_FALSE(w.over);

    World v = match_world();
    start_seeker_game(v);
    EXPECT_TRUE(v.power_bar.seeker_game);
    ASSERT_TRUE(v.race);
    EXPECT_FALSE(v.race_path);
    // Starting the game directly raises no event 14, so the event belongs to the route through the
    // full bar.
    EXPECT_TRUE(v.events.empty());
}

TEST(PickHoop, BestDirectionEarlierOnTies) {
    const std::vector<std::pair<std::size_t, Vec3>> level = {{4, {10, 0, 10}}, {5, {10, 0, -10}}};
    // Both hoops lie 45 degrees off the direction, one on each side, so they tie and the one
    // listed first wins.
    EXPECT_EQ(pick_hoop({0, 0, 0}, {1, 0, 0}, level), std::optional<std::size_t>(4));
    EXPECT_EQ(pick_hoop({0, 0, 0}, {2, 5, -1}, level), std::optional<std::size_t>(5));
    // A hoop straight above counts as the zero direction.
    const std::vector<std::pair<std::size_t, Vec3>> above = {{1, {0, 9, 0}}, {2, {-5, 0, 0}}};
    // A zero direction scores 0 whichever way the player faces. It loses to a hoop straight ahead,
    // and in the next check it beats one straight behind.
    EXPECT_EQ(pick_hoop({0, 0, 0}, {-1, 0, 0}, above), std::optional<std::size_t>(2));
    EXPECT_EQ(pick_hoop({0, 0, 0}, {1, 0, 0}, above), std::optional<std::size_t>(1));
    EXPECT_EQ(pick_hoop({0, 0, 0}, {1, 0, 0}, {}), std::nullopt);
}

TEST(PickHoop, OpponentHoopsInOrder) {
    const World w = match_world();
    const auto h = opponent_hoops(w.hoops, 0);
    ASSERT_EQ(h.size(), 3u);
    for (const auto& [i, p] : h) {
        EXPECT_EQ(w.hoops[i].team, 1u);
        EXPECT_EQ(p.x, w.hoops[i].x);
    }
    // The order matters because pick_hoop settles ties by position in this list.
    EXPECT_LT(h[0].first, h[1].first);
}

}  // namespace

namespace {

TEST(PowerBar, TheTickRunsTheRace) {
    World w = match_world();
    prime_power_bars(w);
    const std::uint32_t glimlet_ticks = w.race->glimlet_ticks;
    w.step();
    ASSERT_TRUE(w.race);
    EXPECT_EQ(w.race->glimlet_ticks, glimlet_ticks + 1);
    EXPECT_EQ(w.race->seekers[0].intro, 75);
    EXPECT_EQ(w.race->seekers[1].intro, 75);
    const Seeker& k = w.race->seekers[1];
    // The race moves its own seekers, and the tick copies their positions to the matching players.
    EXPECT_EQ(w.players[w.teams[1].seeker].pos, (Vec3{k.pos[0], k.pos[1], k.pos[2]}));
    // Setting the winner by hand skips the chase. The next tick pays that side 150 points and ends
    // the match.
    w.race->winner = 1;
    const std::int32_t score = w.teams[1].score;
    w.step();
    EXPECT_EQ(w.teams[1].score, score + 150);
    EXPECT_TRUE(w.over);
}

}  // namespace

namespace {

TEST(UberMove, ScoresAtTheBestHoopOnce) {
    World w = World::create(Console::create(), 4);
    const std::size_t h = w.teams[0].chasers[1];
    w.give_ball(h);
    w.power_bar.uber = {true, false};
    // The move needs a full uber pot, so the fill is set equal to the size.
    w.power_bar.pots[0][POT_UBER] = 0.5;
    w.power_bar.sub[0][POT_UBER] = 0.5;
    w.power_bar.main[1] = 0.3;
    w.power_bar.total[1] = 0.3;
    w.teams[0].uber_penalty = 0.1;
    w.teams[0].receiver = 3;
    const std::int32_t score = w.teams[0].score;
    ASSERT_TRUE(uber_move(w, 0));
    EXPECT_EQ(w.power_bar.sub[0][POT_UBER], 0.0);
    // Side 0's uber_penalty of 0.1 is taken from the opponent's bar: 0.3 becomes 0.2.
    EXPECT_DOUBLE_EQ(w.power_bar.main[1], 0.2);
    EXPECT_FALSE(w.teams[0].receiver);
    EXPECT_EQ(w.teams[0].special_moves, 1u);
    EXPECT_GT(w.teams[0].score, score);
    bool uber_event = false;
    for (const Event& e : w.events) uber_event |= e.kind == 9 && e.values[0] == 0 && e.values[1] == h;
    EXPECT_TRUE(uber_event);
}

TEST(UberMove, RefusedWithoutEveryCondition) {
    struct Case {
        const char* name;
        void (*setup)(World&);
    };
    const Case cases[] = {
        {"no holder", [](World& w) { w.holder.reset(); }},
        {"other side holds", [](World& w) { w.give_ball(w.teams[1].chasers[0]); }},
        {"challenge", [](World& w) { w.challenge_kind = 5; }},
        {"seeker game", [](World& w) { w.power_bar.seeker_game = true; }},
        {"locked", [](World& w) { w.power_bar.uber[0] = false; }},
        {"not full", [](World& w) { w.power_bar.sub[0][POT_UBER] = 0.4; }},
        {"no cap", [](World& w) { w.power_bar.pots[0][POT_UBER] = 0.0, w.power_bar.sub[0][POT_UBER] = 0.0; }},
        {"special tackle", [](World& w) { w.teams[0].special_tackle = SpecialRun{}; }},
    };
    // Each round starts from a state in which the move would be made, and setup then breaks one
    // condition. A new condition in uber_move needs its own row here.
    for (const Case& c : cases) {
        World w = World::create(Console::create(), 4);
        w.give_ball(w.teams[0].chasers[1]);
        w.power_bar.uber = {true, false};
        w.power_bar.pots[0][POT_UBER] = 0.5;
        w.power_bar.sub[0][POT_UBER] = 0.5;
        c.setup(w);
        // The copy is taken after setup, so it shows that a refused move spends nothing from the
        // pots or the bar.
        const PowerBar bar = w.power_bar;
        EXPECT_FALSE(uber_move(w, 0)) << c.name;
        EXPECT_EQ(w.power_bar, bar) << c.name;
        EXPECT_TRUE(w.events.empty()) << c.name;
    }
}

}  // namespace

#include "kro_sim/team_ai.hpp"

namespace {

TEST(UberMove, ComputerCarrierTakesItsChance) {
    // A weight of 1.5 lets the chance succeed and 0.0 makes it fail, so the two rounds cover both
    // outcomes.
    for (const double weight : {1.5, 0.0}) {
        World w = World::create(Console::create(), 4);
        const std::size_t h = w.teams[0].chasers[1];
        w.give_ball(h);
        w.players[h].pos = {0, 10, 0};  // outside the goal circle
        w.power_bar.uber = {true, false};
        w.power_bar.pots[0][POT_UBER] = 0.5;
        w.power_bar.sub[0][POT_UBER] = 0.5;
        w.teams[0].c1 = 49;
        w.teams[0].uber_weight = weight;
        const Rand before = w.rand;
        consider_shot(w, 0, h);
        // The chance's draw, then the goal's own draw when the move is made.
        EXPECT_EQ(w.rand, kro_sim::testing::after(before, weight > 1.0 ? 2 : 1));
        bool uber = false;
        for (const Event& e : w.events) uber |= e.kind == 9;
        EXPECT_EQ(uber, weight > 1.0);
        EXPECT_EQ(w.teams[0].c1, weight > 1.0 ? 49 : 0);
    }
}

}  // namespace

namespace {

TEST(PowerBar, NegativePotSizesReadAsZero) {
    Console c = Console::create();
    EXPECT_TRUE(c.run_script("SeekerPowerBar.DodgePot -0.5 0.25\nSeekerPowerBar.RammetPot 0.3\n").empty());
    const Pots pots = World::read_pot_caps(c);
    // The second number, 0.25, is the one used, so the negative number before it has no effect.
    EXPECT_EQ(pots[0][POT_DODGE], 0.25);
    EXPECT_EQ(pots[0][POT_RAMMET], 0.3);
    Console n = Console::create();
    EXPECT_TRUE(n.run_script("SeekerPowerBar.DodgePot -0.5\n").empty());
    EXPECT_EQ(World::read_pot_caps(n)[0][POT_DODGE], 0.0);
    PowerBar bar;
    bar.pots[0][POT_DODGE] = World::read_pot_caps(n)[0][POT_DODGE];
    bar.unlocked[POT_DODGE] = true;
    // The pot is open but has size 0, so adding 0.5 leaves it at 0. A size kept at -0.5 would have
    // pulled the fill below zero.
    powerbar::add(bar, 0, 0.5);
    EXPECT_EQ(bar.sub[0][POT_DODGE], 0.0);
}

}  // namespace
