/*
 * Checks the computer players' decisions: defence choice, active chaser, guarding, blocking,
 * tackling, evasion, passing and shooting. Most cases build a world or a small input by hand, call
 * one step function and compare the state it leaves behind. Many also compare the random generator
 * with after(before, n), because all decisions share one generator and an extra or missing draw
 * would shift every later one. One test plays whole matches twice from the same seed to show that
 * the steps together stay deterministic.
 */
#include "kro_sim/team_ai.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <tuple>

#include <gtest/gtest.h>

#include "kro_formats/formotion.hpp"
#include "kro_sim/formotion.hpp"
#include "kro_sim/world.hpp"
#include "rand_helpers.hpp"

namespace {

using namespace kro_sim;
using kro_sim::testing::after;
using kro_sim::testing::rand_drawing;

// The fixed default seed makes two fresh worlds alike, so player indices taken from one can be
// used in another. Side 0 starts with the Pellock, which is why tests may dereference holder at
// once.
World fresh(std::uint32_t seed = 42) { return World::create(Console::create(), seed); }

TEST(DefenceChoice, WeightsAndPermissions) {
    // With weights 1, 1, 1 the draw picks a third in the order chase, special tackle, Rammet: 100
    // falls in the first, 16000 / 32767 x 3 = 1.46 in the second, 32767 in the last. All weights
    // zero with a full pot gives the Rammet attack. An empty pot, a Keeper holding or a Seeker
    // game forces the chase.
    struct Case {
        double chase, special, rammet;
        std::uint32_t draw;
        bool pot_full, keeper_holds, seeker_game;
        std::uint32_t want;
    };
    const Case cases[] = {
        {0, 0, 0, 100, true, false, false, DEFENCE_RAMMET_ATTACK},
        {0, 0, 0, 100, false, false, false, DEFENCE_CHASE},
        {1, 1, 1, 32767, true, false, false, DEFENCE_RAMMET_ATTACK},
        {1, 1, 1, 32767, true, true, false, DEFENCE_CHASE},
        {1, 1, 1, 16000, true, false, false, DEFENCE_SPECIAL_TACKLE},
        {1, 1, 1, 100, true, false, false, DEFENCE_CHASE},
        {0, 1, 1, 100, true, false, true, DEFENCE_CHASE},
    };
    for (const Case& c : cases) {
        World w = fresh();
        w.rammet_tuning.chase_weight = c.chase;
        w.rammet_tuning.special_move_weight = c.special;
        w.rammet_tuning.rammet_weight = c.rammet;
        // The pot itself is full in each case; only its sub value follows pot_full.
        w.power_bar.pots[1][1] = 1.0;
        w.power_bar.sub[1][1] = c.pot_full ? 1.0 : 0.0;
        w.power_bar.seeker_game = c.seeker_game;
        w.holder = c.keeper_holds ? w.teams[0].keeper : w.teams[0].chasers[0];
        w.ball_pos = {};
        w.rand = rand_drawing(c.draw);
        // Exactly one draw is expected even where the result is forced, so the sequence does not
        // depend on the situation.
        const Rand want_rand = after(w.rand, 1);
        EXPECT_EQ(defence_choice(w, 1), c.want) << c.draw << " " << c.chase;
        EXPECT_EQ(w.rand, want_rand);
    }
}

TEST(ActiveChaser, NearestSkipsUnavailableAndKeepsEarlierOnTies) {
    World w = fresh();
    const auto& ch = w.teams[0].chasers;
    // The first two are equally far from the origin, so the earlier one in the list must win; the
    // third, at 20, is only reached once both are out.
    w.players[ch[0]].pos = {10, 0, 0};
    w.players[ch[1]].pos = {-10, 0, 0};
    w.players[ch[2]].pos = {0, 0, 20};
    auto best = nearest_chaser(w, 0, {}, std::nullopt);
    ASSERT_TRUE(best);
    EXPECT_EQ(best->first, ch[0]);
    // The second value is the squared distance: 10 away gives 100.
    EXPECT_DOUBLE_EQ(best->second, 100.0);
    // A knocked tick later than the current one makes the player unavailable.
    w.players[ch[0]].knocked = w.tick + 1;
    EXPECT_EQ(nearest_chaser(w, 0, {}, std::nullopt)->first, ch[1]);
    w.players[ch[1]].present = false;
    EXPECT_EQ(nearest_chaser(w, 0, {}, std::nullopt)->first, ch[2]);
    // The last argument excludes a player. With the other two already unavailable nobody is left,
    // and the result is empty.
    EXPECT_FALSE(nearest_chaser(w, 0, {}, ch[2]));
}

TEST(ActiveChaser, PassReceiverIsActive) {
    World w = fresh();
    const auto& ch = w.teams[0].chasers;
    w.holder.reset();
    // The ball lies on the first chaser, so distance alone would choose him. The pass in flight to
    // the third must outrank that, and once it is cleared the nearest is chosen again.
    w.ball_pos = w.players[ch[0]].pos;
    Flight f;
    f.kind = flight::Pass{ch[2]};
    w.flight = f;
    EXPECT_EQ(choose_active(w, 0), ch[2]);
    w.flight.reset();
    EXPECT_EQ(choose_active(w, 0), ch[0]);
}

TEST(ActiveChaser, PressStick) {
    // The offset (3, 0, 4) is 5 long, so the stick is its unit vector with x = 3 / 5. A lunge
    // needs either a long press, as with count 48, or a short distance, as with 2.24 below; count
    // 19 at distance 5 has neither.
    auto [s, lunge] = press_stick(19, {0, 0, 0}, {3, 0, 4});
    EXPECT_DOUBLE_EQ(s.x, 0.6);
    EXPECT_FALSE(lunge);
    EXPECT_TRUE(press_stick(48, {0, 0, 0}, {3, 0, 4}).second);
    EXPECT_TRUE(press_stick(19, {0, 0, 0}, {2, 0, 1}).second);
}

TEST(Guard, HoopChoiceExamples) {
    // The first member is the hoop's own index and is what comes back, not the position in the
    // array: this single entry returns 3. The guard point lies 5 in front of the hoop, 97.5 - 5 =
    // 92.5.
    const GuardHoop hoops[] = {{3, {97.5, 10, 0}}};
    GuardView v;
    v.pos = {0, 10, 0};
    auto [i, g] = choose_guard_hoop(hoops, v, 0, -1.0, 1.0, 97.5);
    EXPECT_EQ(i, 3u);
    EXPECT_EQ(g, (Vec3{92.5, 10, 0}));
    v.pos = {80, 10, 0};
    // A climb of 6 shifts the guard height from the hoop's 10 to 8.125, while the climb of 3 tried
    // next leaves it at 10.
    v.vel = {10, 6, 0};
    EXPECT_DOUBLE_EQ(choose_guard_hoop(hoops, v, 0, -1.0, 1.0, 97.5).second.y, 8.125);
    v.vel = {10, 3, 0};
    EXPECT_DOUBLE_EQ(choose_guard_hoop(hoops, v, 0, -1.0, 1.0, 97.5).second.y, 10.0);
    const GuardHoop three[] = {{0, {97.5, 10, -20}}, {1, {97.5, 10, 0}}, {2, {97.5, 10, 20}}};
    // At 10 a second the plane x = 97.5 is 3.75 seconds away, and z drifts from 19 to 19 - 37.5 =
    // -18.5. So the heading leads to the hoop at z = -20, although the one at z = 20 is nearest
    // now. The third argument selects which of the two rules applies.
    v.pos = {60, 10, 19};
    v.vel = {10, 0, -10};
    EXPECT_EQ(choose_guard_hoop(three, v, 1, -1.0, 1.0, 97.5).first, 2u);  // nearest
    EXPECT_EQ(choose_guard_hoop(three, v, 0, -1.0, 1.0, 97.5).first, 0u);  // along the heading
}

TEST(Block, SteerExample) {
    BlockView v;
    v.blocker_pos = {0, 0, 0};
    v.attacker_pos = {0, 0, 1};
    v.dir = 1.0;
    // The attacker is straight across along +z and dir points to +x. Both pull equally, so the
    // stick lies at 45 degrees with 1 / sqrt(2) on each axis. Level in x does not count as ahead.
    const BlockSteer s = block_steer(v, 1.0, 0.0);
    EXPECT_NEAR(s.stick.x, 0.7071067811865475, 1e-15);
    EXPECT_NEAR(s.stick.z, 0.7071067811865475, 1e-15);
    EXPECT_TRUE(s.close);
    EXPECT_FALSE(s.ahead);
}

TEST(Tackle, DecisionCases) {
    TeamTackle t;
    TackleInput in;
    // The strike aims where the holder will be when it lands: 2.4 + 2.4 x 10 / 24 = 3.4, at 24
    // ticks a second.
    in.holder_pos = {2.4, 0, 0};
    in.holder_vel = {2.4, 0, 0};
    auto d = tackle_decision(t, in);
    ASSERT_TRUE(std::holds_alternative<tackle::Strike>(d));
    EXPECT_EQ(std::get<tackle::Strike>(d).ticks, 10);
    EXPECT_DOUBLE_EQ(std::get<tackle::Strike>(d).aim.x, 2.4 + 2.4 * (10.0 / 24.0));
    in.dodging = true;
    EXPECT_EQ(tackle_decision(t, in), TackleDecision(tackle::Shove{10}));
    // Stun is looked at before dodging, so the same input that gave a shove now gives Busy.
    t.stun = 1;
    EXPECT_EQ(tackle_decision(t, in), TackleDecision(tackle::Busy{}));
    t.stun = 0;
    in.dodging = false;
    // The holder stands at right angles to the facing set below, with a lunge cone of 90.
    in.holder_pos = {0, 0, 11.5};  // behind a forward-facing tackler
    in.holder_vel = {};
    in.fwd = {1, 0, 0};
    in.lunge_cone = 90.0;
    // The decision also writes to the TeamTackle it is given: a lunge stores its remaining time
    // and its displacement there, and later steps work from those. The displacement is 11.5 x 0.3
    // = 3.45, laid along the facing instead of toward the holder.
    ASSERT_EQ(tackle_decision(t, in), TackleDecision(tackle::Lunge{}));
    EXPECT_DOUBLE_EQ(t.lunge, 1.0 + 0.1);
    EXPECT_GT(t.lunge_disp.x, 0.0);  // turned onto the facing
    EXPECT_NEAR(t.lunge_disp.x, 11.5 * 0.3, 1e-12);
}

TEST(Tackle, StrikeDropsThePellockAndStunsTheCarrier) {
    World w = fresh();
    const std::size_t a = w.teams[1].chasers[0];
    const std::size_t h = *w.holder;
    w.players[a].pos = w.players[h].pos;
    // Two units is within striking reach, so one call is enough to knock the Pellock loose.
    w.players[a].pos.x += 2.0;
    w.teams[1].tackle.recharge = 0;
    tackle_step(w, 1, a, {}, true);
    EXPECT_FALSE(w.holder);
    ASSERT_TRUE(w.flight);
    EXPECT_TRUE(std::holds_alternative<flight::Tackle>(w.flight->kind));
    // The loose Pellock flies for the strike's 10 ticks. The stun of 25 goes to the carrier's
    // team, not to the tackler's.
    EXPECT_EQ(w.flight->end_tick, w.tick + 10);
    EXPECT_EQ(w.teams[0].tackle.stun, 25);
    EXPECT_EQ(w.events.back().kind, 17);
    // A tackler under command does nothing, recharge included.
    World w2 = fresh();
    w2.players[a].cmd = Command{};
    w2.teams[1].tackle.recharge = 5;
    tackle_step(w2, 1, a, {}, true);
    EXPECT_EQ(w2.teams[1].tackle.recharge, 5);
}

TEST(Evasion, FarThreatOnlySteersWithoutDraws) {
    Evade e;
    Probs p{0.5, 0.5, 0.5, 0.5, 0.5};
    EvadeInput in;
    in.dir = -1.0;
    in.pos = {0, 10, 10};
    // Far enough to be no threat at all, so the result is plain steering.
    in.threat_pos = {1000000, 0, 0};
    in.hoop_x = 97.5;
    Rand r{7};
    const EvadeOutput out = evade_choice(e, r, p, in);
    EXPECT_EQ(r, Rand{7});
    EXPECT_FALSE(out.special);
    // dir turns hoop_x into -97.5, so the way to the goal from z = 10 is (-97.5, 0, -10). The
    // stick is that vector normalised, with height left out.
    EXPECT_NEAR(out.stick.x, -97.5 / std::sqrt(97.5 * 97.5 + 100.0), 1e-12);
}

TEST(Evasion, WeaveLastsTwelveTicks) {
    Evade e;
    e.mode = EvadeMove::Weave;
    e.counter = 12;
    Probs p;
    EvadeInput in;
    in.dir = 1.0;
    Rand r{1};
    int ticks = 0;
    // The bound of 40 lets a weave that fails to end show up as a wrong count instead of hanging
    // the test.
    while (e.mode == EvadeMove::Weave && ticks < 40) {
        const Rand before = r;
        evade_choice(e, r, p, in);
        // Each weaving tick costs two draws, the last one included.
        EXPECT_EQ(r, after(before, 2));
        ++ticks;
    }
    EXPECT_EQ(ticks, 12);
}

TEST(Evasion, SpecialMoveRefusedWhileCooling) {
    World w = fresh();
    const std::size_t p = w.teams[0].chasers[0];
    w.players[p].fwd = {1, 0, 0};
    special_move(w, 0, p, 9);
    ASSERT_TRUE(w.players[p].cmd);
    EXPECT_EQ(w.players[p].cmd->end, w.tick + 15);
    EXPECT_EQ(w.teams[0].tackle.dodge_cool, 14);
    const std::size_t events = w.events.size();
    // With the dodging flag cleared, only the cool-down of 14 can refuse the next move. A refusal
    // shows as no new event.
    w.teams[0].tackle.dodging = false;
    special_move(w, 0, p, 8);
    EXPECT_EQ(w.events.size(), events);
    w.teams[0].tackle.dodge_cool = 0;
    special_move(w, 0, p, 8);
    // The tick has not advanced since the first move, so all end times count from the same moment.
    // This move is queued in three parts, the last ending 36 ticks on, one and a half seconds.
    EXPECT_EQ(w.players[p].queue.size(), 3u);
    EXPECT_EQ(w.players[p].queue.back().end, w.tick + 36);
}

TEST(Carrier, ChoosePassDrawsOnceOrTwice) {
    World w = fresh();
    const std::size_t h = w.teams[0].chasers[1];
    // A probability of 1 makes the pass direct and 0 makes it go across, whatever is drawn.
    w.teams[0].ai.prob_direct_pass = 1.0f;
    w.players[h].pos = {0, 10, 0};  // inside the central ellipse: a second draw
    w.rand = Rand{3};
    const Rand two = after(w.rand, 2);
    const CarrierState s = choose_pass(w, 0, h);
    EXPECT_EQ(w.rand, two);
    ASSERT_TRUE(std::holds_alternative<carrier::Pass>(s));
    EXPECT_EQ(w.events.back().kind, 0);
    w.players[h].pos = {200, 10, 0};  // outside: one draw
    w.rand = Rand{3};
    choose_pass(w, 0, h);
    EXPECT_EQ(w.rand, after(Rand{3}, 1));
    w.teams[0].ai.prob_direct_pass = 0.0f;
    w.players[h].pos = {200, 10, 0};
    const CarrierState across = choose_pass(w, 0, h);
    const Vec3 d = std::get<carrier::Pass>(across).dir;
    // A pass across heads along (-1, 0, -0.7) before normalising, whose length is sqrt(1 + 0.49) =
    // sqrt(1.49).
    EXPECT_NEAR(d.z, -0.7 / std::sqrt(1.49), 1e-12);
}

TEST(Carrier, WindUpAtLeastPointTwoSeconds) {
    World w = fresh();
    const std::size_t h = w.teams[0].chasers[1];
    const Rand before = w.rand;
    // The fourth argument scales the scatter of a free aim. At 0 the draws cannot move the aim,
    // but both are still made.
    wind_up(w, 0, h, 0.0, {0, 0, 1});
    // No team-mate in the cone ahead along +z: a free aim with two draws.
    if (!w.teams[0].in_cone) {
        EXPECT_EQ(w.rand, after(before, 2));
    }
    ASSERT_TRUE(w.teams[0].receiver);
    // Six ticks are a quarter of a second at 24 ticks a second.
    EXPECT_GE(w.teams[0].flight, 6);
}

TEST(Carrier, PassReleasesAtTimer24) {
    World w = fresh();
    const std::size_t h = *w.holder;
    // A base of 100 is out of reach, so it is the timer of 24 that ends the wind-up here.
    w.teams[0].ai.wind_up_base = 100;
    w.teams[0].state = CarrierState{carrier::Pass{24, {-1, 0, 0}}};
    carrier_step(w, 0, h);
    EXPECT_FALSE(w.holder);
    EXPECT_FALSE(w.teams[0].state);
    ASSERT_TRUE(w.flight);
    EXPECT_TRUE(std::holds_alternative<flight::Pass>(w.flight->kind));
    EXPECT_EQ(w.events.back().kind, 1);
}

// Both sides have a formation object but share a table without formotions. That differs from a
// fresh world, where formotions is unset and approach_step returns before drawing.
World with_empty_formations() {
    World w = fresh();
    auto table = std::make_shared<const FormotionTable>();
    w.formotions = std::array<FormationSide, 2>{FormationSide::create(table, std::nullopt, 0),
                                                FormationSide::create(table, std::nullopt, 1)};
    return w;
}

TEST(Approach, WithoutFormotionTheCallerChasesAndAVariantIsDrawnEachTick) {
    World w = fresh();
    const std::size_t d = w.teams[1].chasers[0], a = *w.holder;
    const Rand before = w.rand;
    EXPECT_FALSE(approach_step(w, 1, d, a));
    EXPECT_EQ(w.rand, before);  // no formations: nothing at all

    w = with_empty_formations();
    // With all three selection weights at zero, variant 0 comes out every time. The approach never
    // leaves phase 0, so each tick draws again.
    w.defence_select = {0.0, 0.0, 0.0};
    w.players[d].pos = w.players[a].pos;  // not goal-side
    for (int i = 0; i < 3; ++i) {
        const Rand r = w.rand;
        EXPECT_FALSE(approach_step(w, 1, d, a));
        EXPECT_EQ(w.rand, after(r, 1));
        EXPECT_EQ(w.teams[1].approach.kind, 0u);
        EXPECT_EQ(w.teams[1].approach.phase, 0);
    }
    // All the weight on the last variant makes the draw irrelevant: kind must become 2. The
    // changed defence kind alters the key of defender and kind, which discards the earlier
    // approach, and the step now reports true because it steers the defender itself.
    w.defence_select = {0.0, 0.0, 1.0};
    w.teams[1].defence = DefenceKind{1, 0};  // a new key starts the approach over
    EXPECT_TRUE(approach_step(w, 1, d, a));
    EXPECT_EQ(w.teams[1].approach.kind, 2u);
    EXPECT_EQ(w.teams[1].approach.key, (ApproachKey{d, 1}));
}

TEST(Approach, HeadOnBlockLungesAtOnceWithFullAccuracy) {
    World w = with_empty_formations();
    const std::size_t d = w.teams[1].chasers[0], a = *w.holder;
    w.players[d].pos = w.players[a].pos;
    w.players[d].pos.x += 1.0;
    // A local approach is placed directly in the block's phase 2, so the earlier phases need not
    // be played through. The world's own approach for the team is not used.
    Approach ap;
    ap.phase = 2;
    ap.kind = 0;
    // The first entry goes with kind 0. At full accuracy the block cannot miss its moment, so a
    // single step reaches phase 3 and the strike.
    w.defence_accuracy = {1.0, 1.0, 0.5};
    w.teams[1].tackle.recharge = -1;
    block_step(w, 1, d, a, ap);
    EXPECT_EQ(ap.phase, 3);
    EXPECT_EQ(ap.near, 1);
    ASSERT_TRUE(w.teams[1].call);
    EXPECT_FALSE(w.holder);  // struck within reach
}

TEST(DefenceStep, DroppedOutOfDefenceAndRedrawnAfter100Ticks) {
    World w = fresh();
    w.teams[0].defence = DefenceKind{1, 5};
    defence_step(w, 0);  // side 0 holds the Pellock
    EXPECT_FALSE(w.teams[0].defence);
    // The counter goes from 98 to 99 without a draw. The next step reaches 100, draws a new kind
    // and starts again from 0, so only that second call may change the generator.
    w.teams[1].defence = DefenceKind{DEFENCE_CHASE, 98};
    Rand r = w.rand;
    defence_step(w, 1);
    EXPECT_EQ(w.teams[1].defence, (DefenceKind{DEFENCE_CHASE, 99}));
    EXPECT_EQ(w.rand, r);
    defence_step(w, 1);
    EXPECT_EQ(w.teams[1].defence->second, 0);
    EXPECT_EQ(w.rand, after(r, 1));
}

// A database offering one three-lane formotion in every state.
kro_formats::FormotionDb every_state_db() {
    kro_formats::FormotionDb db;
    kro_formats::Formotion f;
    f.name = "Wide";
    f.flags = 7;
    f.timesteps = 48;
    f.waypoints = {kro_formats::Waypoint{0.0f, {1, 0, 0}, {}, {}, 0}, kro_formats::Waypoint{1.0f, {2, 0, 3}, {}, {}, 0}};
    db.formotions.push_back(f);
    // Listing the same formotion under each state name means that a side finds one to fly whatever
    // state the match is in.
    for (const auto name : FORMOTION_STATE_NAMES) db.transfer_lists.push_back({std::string(name), {"Wide"}});
    return db;
}

// The result of one match, small enough to compare between runs. The generator's final state is
// kept because it depends on how many draws were made, so two runs that diverge are very likely to
// differ in it even when the counts agree.
struct Tally {
    int passes = 0, shots = 0, tackles = 0, changes = 0;
    std::uint32_t rand = 0;
};

// Whole ticks of a match between two computer sides with formations.
Tally play(std::uint32_t seed, int ticks) {
    World w = World::create(Console::create(), seed);
    const auto db = every_state_db();
    // The formotions must be in place before the kickoff reset, which then starts the match with
    // them.
    w.set_formotions(db, {nullptr, nullptr});
    w.reset_for_kickoff();
    Tally t;
    std::optional<std::size_t> last = w.possession;
    for (int i = 0; i < ticks && !w.over; ++i) {
        w.step();
        // last keeps the most recent side in possession and ignores ticks when nobody has it. A
        // loose Pellock regained by the same side is therefore no change.
        if (w.possession && last && w.possession != last) ++t.changes;
        if (w.possession) last = w.possession;
    }
    for (const Event& e : w.events) {
        t.passes += e.kind == 1;
        t.shots += e.kind == 4;
        t.tackles += e.kind == 17;
    }
    t.rand = w.rand.state;
    return t;
}

TEST(ComputerTurn, MatchPassesShootsAndChangesPossessionDeterministically) {
    // At 24 ticks a second, 3000 ticks are 125 seconds of play, enough for passes and changes of
    // possession to occur.
    const Tally a = play(7, 3000);
    const Tally b = play(7, 3000);
    EXPECT_EQ(a.rand, b.rand);
    EXPECT_EQ(a.passes, b.passes);
    EXPECT_GT(a.passes, 0);
    // Either kind is enough, so the test does not depend on this seed producing both.
    EXPECT_GT(a.shots + a.tackles, 0) << a.shots << " " << a.tackles;
    EXPECT_GT(a.changes, 0);
}

TEST(Evasion, CloseThreatDrawCounts) {
    struct Case {
        const char* name;
        Vec3 threat;
        bool dodge_ready;
        int draws;
        EvadeMove mode;
        bool special;
    };
    const Case cases[] = {
        // Ahead within 3: a loop, one draw.
        {"loop", {1.0, 10, 1.0}, true, 1, EvadeMove::Loop, false},
        // Behind near the centre with the pot full: the dodge, three draws.
        {"dodge", {-2.0, 10, 0}, true, 3, EvadeMove::None, true},
        // Behind without the pot: the dodge draw is still made, then the
        // weave draw and plain steering (sidesteps without forward push
        // come no farther away).
        {"behind", {-2.0, 10, 0}, false, 3, EvadeMove::None, false},
    };
    for (const Case& c : cases) {
        Evade e;
        // The first three probabilities are 1, so those moves are taken whenever their conditions
        // hold, and the draw counts show which branch was entered.
        Probs p{1.0, 1.0, 1.0, 0.5, 0.25};
        EvadeInput in;
        in.dir = 1.0;
        in.pos = {0, 10, 0};
        in.vel = {10, 0, 0};
        in.fwd = {1, 0, 0};
        in.threat_pos = c.threat;
        in.hoop_x = 97.5;
        in.dodge_ready = c.dodge_ready;
        Rand r{11};
        const EvadeOutput out = evade_choice(e, r, p, in);
        // The last two cases draw equally often although only one dodges: the pot decides the
        // outcome, not the number of draws.
        EXPECT_EQ(r, after(Rand{11}, c.draws)) << c.name;
        EXPECT_EQ(e.mode, c.mode) << c.name;
        EXPECT_EQ(out.special, c.special) << c.name;
    }
}

TEST(Carrier, KeeperDrawCounts) {
    struct Case {
        // The timer counts from 0, so a value of 5 means the sixth tick. The value shown is the
        // one before the step.
        std::int32_t timer;
        double drift;
        int draws;
        bool passes;
    };
    const Case cases[] = {
        {5, 0.0, 1, false},   // the sixth tick draws the drift
        {4, 0.0, 0, false},
        {24, 0.0, 1, true},   // forward flight ends: the pass choice's draw
        {30, 20.0, 0, false}, // drifting sideways until tick 48
        {48, 20.0, 1, true},
    };
    for (const Case& c : cases) {
        World w = fresh();
        const std::size_t k = w.teams[0].keeper;
        w.give_ball(k);
        w.keeper_drift = c.drift;
        w.teams[0].state = CarrierState{carrier::Possession{c.timer, false}};
        const Rand before = w.rand;
        carrier_step(w, 0, k);
        EXPECT_EQ(w.rand, after(before, c.draws)) << c.timer;
        ASSERT_TRUE(w.teams[0].state);
        EXPECT_EQ(std::holds_alternative<carrier::Pass>(*w.teams[0].state), c.passes) << c.timer;
        // While the Keeper goes on holding, each step must give him a movement call and advance
        // the timer by one; skipping either would leave him standing or never passing.
        if (!c.passes) {
            ASSERT_TRUE(w.teams[0].call);
            EXPECT_EQ(std::get<carrier::Possession>(*w.teams[0].state).timer, c.timer + 1);
        }
    }
}

TEST(Carrier, KeeperWindUpDrawsAndReleasesAfterTheBase) {
    World w = fresh();
    const std::size_t k = w.teams[0].keeper;
    w.give_ball(k);
    w.teams[0].ai.wind_up_base = 4;
    w.teams[0].ai.prob_throw = 0.0f;
    // The release needs the timer to go past the base: with base 4, timer 4 still winds up and 5
    // lets go. The one draw belongs to the release.
    for (const auto& [timer, draws, released] : {std::tuple{4, 0, false}, std::tuple{5, 1, true}}) {
        // A copy for each case keeps the first step from affecting the second.
        World v = w;
        v.teams[0].state = CarrierState{carrier::Pass{timer, {-1, 0, 0}}};
        const Rand before = v.rand;
        carrier_step(v, 0, k);
        EXPECT_EQ(v.rand, after(before, draws)) << timer;  // a Keeper's aim locks: no aim draws
        EXPECT_EQ(!v.holder.has_value(), released) << timer;
    }
}

TEST(Carrier, WeaveAngleAdvancesOnlyWhileWeaving) {
    World w = fresh();
    const std::size_t h = *w.holder;
    // An opposing special tackle under way makes the carrier weave, and one weaving tick adds 0.1
    // to the angle. The angle is kept in the world, so it carries over into the second half of the
    // test.
    w.teams[1].special_tackle = SpecialRun{48, 0, 0, false, true};
    carrier_step(w, 0, h);
    EXPECT_EQ(w.weave_angle, 0.1f);
    EXPECT_TRUE(std::holds_alternative<carrier::Weave>(*w.teams[0].state));
    w.teams[1].special_tackle.reset();
    w.teams[1].rammet = Move{};  // an attack whose Rammet is not flying
    // While the attack has no Rammet in the air, the carrier waits: n stays at 30, the angle stays
    // at 0.1 and the stick is zero.
    w.teams[0].state = CarrierState{carrier::RammetWeave{30}};
    carrier_step(w, 0, h);
    EXPECT_EQ(w.weave_angle, 0.1f);
    EXPECT_EQ(std::get<carrier::RammetWeave>(*w.teams[0].state).n, 30);
    EXPECT_EQ(w.teams[0].call->stick, Vec3{});
}

TEST(Shot, OuterCircleChanceAndAiming) {
    // Distances from the centre decide the cases: x = -90 is 60 away, beyond the inner 50.4 but in
    // the ring; adding z = 25 makes it 65, which is refused after the chance draw; x = -140 is 10
    // away. Starting costs two draws, and the ring adds one before them.
    struct Case {
        Vec3 pos;
        std::uint32_t first;
        int draws;
        bool starts;
    };
    // The circle of side 0 is centred at (-150, 0); its inner part reaches 50.4.
    const Case cases[] = {
        {{-90, 10, 0}, 32767, 1, false},  // outer ring, chance missed
        {{-90, 10, 0}, 0, 3, true},        // chance taken: start draw, then the first aim's hoop draw
        {{-90, 10, 25}, 0, 1, false},      // too wide
        {{-140, 10, 0}, 100, 2, true},     // inner circle: no chance draw
    };
    for (const Case& c : cases) {
        World w = fresh();
        const std::size_t h = *w.holder;
        w.players[h].pos = c.pos;
        w.rand = rand_drawing(c.first);
        const Rand before = w.rand;
        consider_shot(w, 0, h);
        EXPECT_EQ(w.rand, after(before, c.draws)) << c.pos.x << " " << c.pos.z;
        EXPECT_EQ(w.teams[0].shot.total != 0, c.starts);
        if (c.starts) {
            // The tick that starts the shot already counts as the first of aiming, so one is gone
            // from left.
            EXPECT_EQ(w.teams[0].shot.left, w.teams[0].shot.total - 1);
            EXPECT_TRUE(w.teams[0].shot.hoop);
        }
    }
}

TEST(Shot, ReleasedAfterTheAimAndTakesFiveTicksAtLeast) {
    World w = fresh();
    const std::size_t h = *w.holder;
    w.players[h].pos = {-140, 10, 0};
    // One tick of aiming is left, so this call releases. The last value is carried into the
    // event's fourth slot.
    w.teams[0].shot = ShotPlan{1, 4, 0, 0.5};
    // The hoop is moved to one unit in front of the thrower, where the flight would be far shorter
    // than the minimum of 5 ticks.
    w.hoops[0] = Hoop{-141, 10, 0, 1};
    consider_shot(w, 0, h);
    ASSERT_TRUE(w.flight);
    EXPECT_TRUE(std::holds_alternative<flight::Shot>(w.flight->kind));
    EXPECT_EQ(w.flight->end_tick, w.tick + 5);
    EXPECT_EQ(w.events.back().kind, 4);
    EXPECT_DOUBLE_EQ(w.events.back().value_f64(3), 0.5);
}

TEST(Pass, ReleaseToTeamMateAndOpponent) {
    World w = fresh();
    const std::size_t h = *w.holder;
    const std::size_t mate = w.teams[0].chasers[0];
    w.teams[0].receiver = mate;
    w.teams[0].target = w.players[mate].pos;
    w.teams[0].flight = 8;
    w.teams[0].combo_chain = 2;
    // Copied before the first release, which changes the world, so that both passes start from the
    // same chain of 2.
    World v = w;
    // The two flags are the volley, which becomes the event's flag, and the combo, which lengthens
    // the chain. A pass to an opponent sets the chain back to 0.
    release_pass(w, 0, h, false, true, 0.0);
    EXPECT_EQ(w.teams[0].combo_chain, 3);
    EXPECT_EQ(w.flight->end_tick, w.tick + 8);
    ASSERT_TRUE(w.players[h].cmd);  // follow-through
    EXPECT_EQ(w.players[h].cmd->to_vel.y, 0.0);
    const std::size_t foe = v.teams[1].chasers[2];
    v.teams[0].receiver = foe;
    release_pass(v, 0, h, true, false, 0.0);
    EXPECT_EQ(v.teams[0].combo_chain, 0);
    EXPECT_EQ(v.events.back().flag, 1);
    // Nobody to receive: the thrower himself, no follow-through.
    World x = fresh();
    x.teams[0].receiver.reset();
    release_pass(x, 0, h, false, false, 0.0);
    EXPECT_FALSE(x.players[h].cmd);
    EXPECT_EQ(std::get<flight::Pass>(x.flight->kind).receiver, h);
}

TEST(ActiveChaser, PressCountsWhileTheHolderIsSlow) {
    World w = fresh();
    const std::size_t h = *w.holder;
    w.players[h].pos = {0, 10, 0};
    w.players[h].vel = {};
    for (const std::size_t c : w.teams[1].chasers) w.players[c].pos = {0, 10, 40};
    // Ten units nearer than the other two, so this chaser must become the active one.
    w.players[w.teams[1].chasers[0]].pos = {0, 10, 30};
    w.teams[0].human = true;  // the press's discarded draw
    for (int i = 1; i <= 18; ++i) {
        const Rand before = w.rand;
        active_chaser_step(w, 1);
        EXPECT_EQ(w.rand, before);
        EXPECT_EQ(w.teams[1].press, i);
    }
    const Rand before = w.rand;
    active_chaser_step(w, 1);
    // The nineteenth step shows 20, not 19: on reaching 19 the press itself starts and moves the
    // count on once more. The draw appears in the same step, and the stick points from z = 30 back
    // to the holder at z = 0.
    EXPECT_EQ(w.teams[1].press, 20);
    EXPECT_EQ(w.rand, after(before, 1));
    EXPECT_EQ(w.teams[1].active, w.teams[1].chasers[0]);
    ASSERT_TRUE(w.teams[1].call);
    EXPECT_DOUBLE_EQ(w.teams[1].call->stick.z, -1.0);
    // A fast holder stops the count below 19.
    World f = fresh();
    f.players[*f.holder].vel = {6, 0, 0};
    active_chaser_step(f, 1);
    EXPECT_EQ(f.teams[1].press, 0);
}

TEST(Tackle, LungeOntoADodgingCarrierMisses) {
    World w = fresh();
    const std::size_t a = w.teams[1].chasers[0];
    const std::size_t h = *w.holder;
    w.players[a].pos = w.players[h].pos;
    w.players[a].pos.x += 1.0;
    w.teams[1].active = a;
    w.teams[0].active = h;
    // A lunge already under way, with half a second left, is what turns this step into a landing.
    w.teams[1].tackle.lunge = 0.5;
    w.teams[0].tackle.dodging = true;
    tackle_step(w, 1, a, {}, false);
    // The miss stuns the lunging side for 12 ticks, clears its lunge and leaves the Pellock with
    // the carrier.
    EXPECT_EQ(w.teams[1].tackle.stun, 12);
    EXPECT_EQ(w.teams[1].tackle.lunge, 0.0);
    EXPECT_EQ(w.events.back().kind, 16);
    EXPECT_EQ(w.holder, std::optional<std::size_t>(h));
    // Not dodging: the lunge lands, aimed a third of a second ahead at least.
    World v = fresh();
    v.players[a].pos = v.players[h].pos;
    v.players[a].pos.x += 1.0;
    v.teams[0].active = h;
    v.teams[1].tackle.lunge = 0.5;
    tackle_step(v, 1, a, {}, false);
    EXPECT_FALSE(v.holder);
    EXPECT_EQ(v.events.back().kind, 17);
    EXPECT_EQ(v.events.back().sub, 1);
    // One tick is taken off first: 0.5 - 1/24 = 0.4583 seconds, or 11 ticks. The small addend
    // keeps rounding from truncating 10.999 to 10. That is more than a third of a second, 8 ticks,
    // so the minimum does not apply.
    EXPECT_EQ(v.flight->end_tick, v.tick + 11);  // trunc((0.5 - 1/24) x 24 + 1e-9)
}

TEST(Guard, PointSettlesOnTheChosenHoop) {
    World w = fresh();
    w.teams[1].keeper_speed = 10.0;
    const std::size_t k = w.teams[1].keeper;
    // Side 0 holds the Pellock: side 1 guards. Far from the point the
    // guard is not settled and takes w + 5 ticks.
    w.players[k].pos = {0, 10, 0};
    const auto [g, ticks] = guard_point(w, 1, k);
    // Distance over the Keeper's speed, times 20. A point 92.5 away at speed 10 would give 185,
    // and 190 ticks with the 5 added.
    const double q = std::sqrt((g.x * g.x + (g.y - 10.0) * (g.y - 10.0)) + g.z * g.z) / 10.0 * 20.0;
    EXPECT_EQ(ticks, static_cast<std::int32_t>(q) + 5);
    EXPECT_EQ(w.teams[1].settle.settled, -1);
    // At the point: w is 1 and the hoop is settled on, 3 ticks.
    w.players[k].pos = g;
    EXPECT_EQ(guard_point(w, 1, k).second, 3);
    EXPECT_EQ(w.teams[1].settle.settled, w.teams[1].settle.chosen);
    // Not defending: the mean of the own hoops, five units forward.
    World v = fresh();
    const auto [p, t] = guard_point(v, 0, v.teams[0].keeper);
    EXPECT_EQ(t, 24);
    double mx = 0.0;
    for (const Hoop& hp : v.hoops)
        if (hp.team == 0) mx += hp.x;
    // Dividing by 3 relies on three hoops a side. attack_dir gives the sign of the step forward.
    EXPECT_DOUBLE_EQ(p.x, mx / 3.0 + 5.0 * v.teams[0].attack_dir());
}

TEST(Shot, SpecialShotScoresAtOnce) {
    World w = fresh();
    const std::size_t h = *w.holder;
    w.players[h].pos = {-130, 10, 0};
    w.power_bar.unlocked[2] = true;
    w.power_bar.pots[0][2] = 1.0;
    // The refused attempt runs on a copy, which leaves this world ready for the real one. It must
    // also draw nothing.
    World refused = w;
    EXPECT_FALSE(special_shot(refused, 0, h));  // pot empty
    EXPECT_EQ(refused.rand, w.rand);
    w.power_bar.sub[0][2] = 1.0;
    w.rand = rand_drawing(100);
    const Rand before = w.rand;
    const std::int32_t score = w.teams[0].score;
    ASSERT_TRUE(special_shot(w, 0, h));
    // The kind's draw (the hoop straight ahead: no second) and the goal's.
    EXPECT_EQ(w.rand, after(before, 2));
    EXPECT_EQ(w.teams[0].score, score + 10);
    EXPECT_EQ(w.power_bar.sub[0][2], 0.0);
    EXPECT_FALSE(w.holder);
    EXPECT_EQ(w.teams[0].special_moves, 1u);
    bool seen = false;
    // The event is searched for because scoring may add others after it, so it need not be the
    // last.
    for (const Event& e : w.events) seen = seen || (e.kind == 8 && e.sub == 0);
    EXPECT_TRUE(seen);
}

TEST(Pass, LockHoldsThreeTicksAfterTheReceiverLeavesTheCone) {
    World w = fresh();
    const std::size_t h = *w.holder;
    const std::size_t mate = w.teams[0].chasers[0];
    for (const std::size_t c : w.teams[0].chasers) w.players[c].pos = {0, 10, 50};
    // Moves the thrower back out of the group that the loop has just put at z = 50. Only the mate
    // then lies along -x, inside the 30 degree cone.
    w.players[h].pos = {0, 10, 0};
    w.players[mate].pos = {-10, 10, 0};
    w.teams[0].pass_cone = 30.0;
    const Vec3 at_mate{-1, 0, 0}, away{0, 0, -1};
    wind_up(w, 0, h, 0.5, at_mate);
    EXPECT_EQ(w.teams[0].lock, (Lock{3, mate}));
    EXPECT_TRUE(w.teams[0].in_cone);
    // Aiming along -z puts the mate 90 degrees off, outside the cone. The lock runs 3, 2, 1, 0
    // over these calls and keeps him as target. The call after it has reached 0 drops him and
    // makes a free aim with two draws.
    for (int left = 2; left >= 0; --left) {
        const Rand before = w.rand;
        wind_up(w, 0, h, 0.5, away);
        EXPECT_EQ(w.teams[0].lock.first, left);
        EXPECT_EQ(w.teams[0].pass_target, std::optional<std::size_t>(mate));
        EXPECT_EQ(w.rand, before);  // a locked aim draws nothing
    }
    const Rand before = w.rand;
    wind_up(w, 0, h, 0.5, away);
    EXPECT_FALSE(w.teams[0].in_cone);
    EXPECT_FALSE(w.teams[0].pass_target);
    EXPECT_EQ(w.rand, after(before, 2));
}

TEST(Evasion, LoopLegsAdvanceWithTheCounter) {
    Evade e;
    e.mode = EvadeMove::Loop;
    e.sign = 1.0;
    Probs p;
    EvadeInput in;
    in.dir = 1.0;
    in.fwd = {1, 0, 0};
    in.threat_pos = {1000, 0, 0};
    Rand r{3};
    std::vector<std::size_t> legs;
    for (int i = 0; i < 60 && e.mode == EvadeMove::Loop; ++i) {
        evade_choice(e, r, p, in);
        // Index i holds the leg after the call that began with counter i, which lets the checks
        // below read as counter values.
        legs.push_back(e.leg);
    }
    // Counter 0..6 in leg 0, leg 1 from counter 7, and so on.
    ASSERT_GT(legs.size(), 26u);
    EXPECT_EQ(legs[6], 0u);
    EXPECT_EQ(legs[7], 1u);
    EXPECT_EQ(legs[13], 2u);
    EXPECT_EQ(legs[19], 3u);
    EXPECT_EQ(legs[25], 4u);
}

}  // namespace

namespace {

// "Within 10 (x and z)" of the pass target is a disc, as the goal circles
// are read: a defender 8 along x and 8 across (11.3 away) is switched.
TEST(Pass, DefenderStaysActiveOnlyWithinTheDiscAroundTheTarget) {
    // (8, 8) lies inside a square of 10 but 11.3 from the target, so it switches; (7, 7) is 9.9
    // away and stays. A defender who stays does so although both others are nearer.
    const struct {
        double dx, dz;
        bool stays;
    } cases[] = {{8, 8, false}, {7, 7, true}, {9.9, 0, true}, {0, 10.5, false}};
    for (const auto& c : cases) {
        World w = fresh();
        const std::size_t h = *w.holder;
        const std::size_t mate = w.teams[0].chasers[0];
        w.teams[0].receiver = mate;
        w.teams[0].target = {30, 10, 0};
        Team& d = w.teams[1];
        // The active defender is the farthest of the three from the target.
        d.active = d.chasers[2];
        w.players[d.chasers[2]].pos = {30 + c.dx, 10, c.dz};
        w.players[d.chasers[0]].pos = {30, 10, 0.5};
        w.players[d.chasers[1]].pos = {31, 10, 1};
        // A marker: switching must clear the acceleration, and staying must leave it alone.
        d.tackle.acc = {1, 2, 3};
        release_pass(w, 0, h, false, false, 0.0);
        SCOPED_TRACE(::testing::Message() << c.dx << " " << c.dz);
        if (c.stays) {
            EXPECT_EQ(d.active, d.chasers[2]);
            EXPECT_EQ(d.tackle.acc, (Vec3{1, 2, 3}));
        } else {
            EXPECT_EQ(d.active, d.chasers[0]);
            EXPECT_EQ(d.tackle.acc, Vec3{});
        }
    }
}

// The loop's last leg ends the loop but leaves Loop as the move to resume:
// the next quiet tick runs it once more instead of plain steering.
TEST(Evasion, LoopEndResumesTheRememberedMoveOnce) {
    Evade e;
    e.mode = EvadeMove::Loop;
    // Leg 5 with counter 60 puts the loop at its very end, so that one call finishes it.
    e.leg = 5;
    e.counter = 60;
    e.sign = 1.0;
    Probs p;
    EvadeInput in;
    in.dir = 1.0;
    in.pos = {0, 10, 10};
    in.fwd = {1, 0, 0};
    in.threat_pos = {1000, 0, 0};
    in.hoop_x = 97.5;
    Rand r{3};
    evade_choice(e, r, p, in);
    EXPECT_EQ(e.mode, EvadeMove::None);
    EXPECT_EQ(e.prev, EvadeMove::Loop);
    EXPECT_EQ(e.counter, 61);
    const EvadeOutput resumed = evade_choice(e, r, p, in);
    EXPECT_EQ(resumed.stick, Vec3{});  // the last leg steers nowhere
    EXPECT_EQ(e.counter, 62);
    EXPECT_EQ(e.mode, EvadeMove::None);
    EXPECT_EQ(e.prev, EvadeMove::None);
    const EvadeOutput plain = evade_choice(e, r, p, in);
    EXPECT_NE(plain.stick, Vec3{});
    EXPECT_EQ(e.counter, 62);
    EXPECT_EQ(r, Rand{3});  // a far threat draws nothing
}

}  // namespace

namespace {

// A world where side 0's chaser `h` holds the Pellock and has held it for a
// while (Possession, past the plan), the other chasers far behind him.
World holding(std::size_t& h) {
    // The world is built with every reason to pass withheld: the timer of 10 is below the hold of
    // 20 and nobody is ahead. Each test then opens just the conditions it needs. The carrier's
    // index goes back through h.
    World w = fresh();
    h = w.teams[0].chasers[1];
    w.give_ball(h);
    Team& t = w.teams[0];
    t.state = CarrierState{carrier::Possession{10, true}};
    t.ai.pass_in_front_dist = 5.0f;
    t.plan.hold = 20;
    t.plan.passes_left = 3;
    t.shot.left = 0;
    w.players[h].pos = {0, 10, 30};
    for (const std::size_t c : t.chasers)
        if (c != h) w.players[c].pos = {60, 10, 30};  // behind: side 0 attacks toward -x
    return w;
}

// The pass gate: a team-mate ahead by more than pass_in_front_dist, more
// than plan.hold ticks of holding and no shot planned; each alone refuses.
TEST(Carrier, PassGateNeedsAReceiverAheadTheHoldAndNoShot) {
    const struct {
        const char* name;
        double ahead;   // how far the first other chaser is ahead
        // The step advances the timer before comparing it: 20 becomes 21, which is more than the
        // hold of 20, while 19 becomes 20 and is refused.
        std::int32_t timer;
        std::int32_t shot_left;
        bool passes;
    } cases[] = {
        {"all three", 5.5, 20, 0, true},
        {"exactly the distance is not ahead", 5.0, 20, 0, false},
        {"hold not yet passed", 5.5, 19, 0, false},
        {"a shot is planned", 5.5, 20, 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t h = 0;
        World w = holding(h);
        Team& t = w.teams[0];
        t.state = CarrierState{carrier::Possession{c.timer, true}};
        t.shot.left = c.shot_left;
        const std::size_t mate = t.chasers[0];
        // dir x (his x - P's x) > pass_in_front_dist with dir = -1.
        w.players[mate].pos = {w.players[h].pos.x - c.ahead, 10, 30};
        carrier_step(w, 0, h);
        ASSERT_TRUE(t.state);
        if (c.passes) {
            EXPECT_TRUE(std::holds_alternative<carrier::Pass>(*t.state));
        } else {
            ASSERT_TRUE(std::holds_alternative<carrier::Possession>(*t.state));
            EXPECT_EQ(std::get<carrier::Possession>(*t.state).timer, c.timer + 1);
        }
    }
}

// A pass released while combo throws are left: one draw decides the volley
// (volley_prob > draw / 32767), the combo count drops and the release is a
// combo one (the chain grows instead of the power bar); without combo throws
// nothing is drawn and the release adds power.
TEST(Carrier, ComboReleaseDrawsTheVolley) {
    const struct {
        std::int32_t combo_left;
        bool high_prob;
        bool volley;
    } cases[] = {{2, true, true}, {2, false, false}, {0, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.combo_left << " " << c.high_prob);
        std::size_t h = 0;
        World w = holding(h);
        Team& t = w.teams[0];
        const std::size_t mate = t.chasers[0];
        w.players[mate].pos = {-20, 10, 30};
        t.pass_cone = 360.0;  // locked on the mate: the wind-up draws nothing
        t.plan.combo_left = c.combo_left;
        t.combo_chain = 1;
        t.ai.wind_up_base = 100;
        w.rand = Rand{11};
        // Read from a separate generator with the same seed, so the world's own draw is still to
        // come. The factor is 1 / 32767.
        const double draw = static_cast<double>(Rand{11}.next()) * 3.051850947599719e-05;
        // Just above or just below the draw.
        t.ai.volley_prob = static_cast<float>(c.high_prob ? draw + 1e-3 : draw - 1e-3);
        t.state = CarrierState{carrier::Pass{24, {-1, 0, 0}}};
        const PowerBar bar = w.power_bar;
        carrier_step(w, 0, h);
        ASSERT_TRUE(w.flight);
        EXPECT_EQ(std::get<flight::Pass>(w.flight->kind).receiver, mate);
        const Event& e = w.events.back();
        ASSERT_EQ(e.kind, 1);
        EXPECT_EQ(e.flag, c.volley ? 1 : 0);
        if (c.combo_left > 0) {
            EXPECT_EQ(w.rand, after(Rand{11}, 1));
            EXPECT_EQ(t.plan.combo_left, c.combo_left - 1);
            EXPECT_EQ(t.combo_chain, 2);
            EXPECT_EQ(w.power_bar, bar);
        } else {
            EXPECT_EQ(w.rand, Rand{11});
            EXPECT_EQ(t.combo_chain, 1);
        }
    }
}

// The free aim's two draws set the catch height: P.y + s·3·u1/32767 −
// s·6·u2/32767, u1 drawn first. Swapping the draws moves the catch point.
TEST(Carrier, FreeAimHeightTakesTheDrawsInOrder) {
    World w = fresh();
    const std::size_t h = w.teams[0].chasers[1];
    Team& t = w.teams[0];
    t.pass_cone = 0.0;  // nobody in the cone: a free aim
    t.lock = {0, std::nullopt};
    w.players[h].pos = {0, w.pitch.floor_at({0, 0, 30}) + 3.0, 30};
    const Rand start = rand_drawing(30000);
    Rand r = start;
    const double u1 = static_cast<double>(r.next());
    const double u2 = static_cast<double>(r.next());
    // Equal draws would make both orders give the same height and prove nothing.
    ASSERT_NE(u1, u2);
    w.rand = start;
    const double s = 1.0;
    wind_up(w, 0, h, s, {0, 1, 0});
    ASSERT_FALSE(t.in_cone);
    EXPECT_EQ(w.rand, after(start, 2));
    const double y = w.players[h].pos.y;
    // The first draw raises the aim by up to 3 and the second lowers it by up to 6; 30000 raises
    // it by 2.75. The result is compared exactly, so the operations stand in the order that
    // reproduces the same rounding.
    const double in_order = y + s * 3.0 * u1 / 32767.0 - s * 6.0 * u2 / 32767.0;
    const double swapped = y + s * 3.0 * u2 / 32767.0 - s * 6.0 * u1 / 32767.0;
    EXPECT_EQ(t.target.y, in_order);
    EXPECT_NE(t.target.y, swapped);
}

}  // namespace
