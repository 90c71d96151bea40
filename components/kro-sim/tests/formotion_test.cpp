/*
 * Tests formotions from the data up to the movement of a single player. A FormotionTable is built
 * from named state lists, a chooser picks an entry from it, and a Slot runs that entry tick by
 * tick. The slot maps waypoints around the anchor of its Frame, follows a curve between them and
 * returns a speed-limited move for the follower. A slot needs a frame before it is started, and
 * its step depends on the counters that the start has set. The helpers at the end, for curves,
 * turning and steering, are checked alone with numbers worked out by hand.
 */
#include "kro_sim/formotion.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "rand_helpers.hpp"

namespace {

using kro_sim::Formotion;
using kro_sim::FormotionRef;
using kro_sim::FormotionStateList;
using kro_sim::FormotionTable;
using kro_sim::Frame;
using kro_sim::Kinematics;
using kro_sim::Lead;
using kro_sim::Rand;
using kro_sim::Slot;
using kro_sim::Vec3d;
using kro_sim::Waypoint;
using kro_sim::testing::after;
using kro_sim::testing::rand_drawing;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::int32_t I32_MIN = std::numeric_limits<std::int32_t>::min();

// The heading comes last here, although it precedes the flags in the struct, so that a test can
// give flags without a heading.
Waypoint wp(float time, std::array<float, 3> pos, std::array<float, 3> vel = {}, std::uint32_t flags = 0,
            std::array<float, 3> heading = {}) {
    return {time, pos, vel, heading, flags};
}

// The default has one waypoint at time 1, because a slot does not take up a formotion that has
// none.
FormotionRef formotion(std::string name, std::uint32_t flags, std::int32_t defend = 0,
                       std::vector<Waypoint> waypoints = {wp(1.0f, {0, 0, 0})}, std::int32_t timesteps = 24) {
    Formotion f;
    f.name = std::move(name);
    f.flags = flags;
    f.defend = defend;
    f.timesteps = timesteps;
    f.waypoints = std::move(waypoints);
    return std::make_shared<const Formotion>(std::move(f));
}

TEST(FormotionTable, BuiltFromStatesByNameIgnoringCase) {
    std::vector<Formotion> db(3);
    db[0].name = "Alpha";
    db[1].name = "beta";
    db[2].name = "ALPHA";  // shadowed by the first
    db[2].flags = 7;
    const std::vector<FormotionStateList> states = {
        {"attackpass", {"BETA", "missing", "alpha"}},
        {"AttackPass", {"beta"}},  // a later record of the same state is ignored
        {"RAMMETDEFEND", {"Alpha"}},
        {"Nowhere", {"Alpha"}},
    };
    // The first record for state 7 wins and keeps its own order, so its list is beta, Alpha; the
    // unknown name is dropped. A record whose state name matches nothing adds no list.
    const FormotionTable t = FormotionTable::build(db, states);
    ASSERT_EQ(t.lists.size(), 17u);
    ASSERT_EQ(t.lists[7].size(), 2u);
    EXPECT_EQ(t.lists[7][0]->name, "beta");
    EXPECT_EQ(t.lists[7][1]->name, "Alpha");
    // Flags of 0 show that the name led to the first entry and not to the later ALPHA with flags
    // 7.
    EXPECT_EQ(t.lists[7][1]->flags, 0u);
    ASSERT_EQ(t.lists[16].size(), 1u);
    EXPECT_EQ(*t.lists[16][0], db[0]);
    for (std::size_t i = 0; i < 17; ++i)
        if (i != 7 && i != 16) {
            EXPECT_TRUE(t.lists[i].empty()) << i;
        }
    // An index past the lists gives an empty list, even for a table that was never built.
    EXPECT_TRUE(t.list(17).empty());
    EXPECT_TRUE(FormotionTable{}.list(9).empty());
}

TEST(FormotionTable, BuiltFromAParsedDatabase) {
    const std::string_view text =
        "<TRANSFERLIST = eFT_RammetIdle> { formotions = loop LOOP dash NULL }\n"
        "<TRANSFERLIST = eFT_aidefend> { formotions = dash NULL }\n"
        "<FORMOTION> { name = Loop flags = -2147483647 timesteps = 48 defend = 2 lpair = 3 ppartner = dash\n"
        "  <WAYPOINT> { time = 0.5 ; pos = 1 2 3 ; vel = 4 5 6 ; heading = 0 0 1 ; flags = 1 ; }\n"
        "  <WAYPOINT> { time = 1 ; } }\n"
        "<FORMOTION> { name = dash <WAYPOINT> { time = 1 ; } }\n";
    const auto db = kro_formats::formotion::parse(
        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    ASSERT_TRUE(db) << db.error();
    const FormotionTable t = FormotionTable::build(*db);
    // NULL ends the list and adds no entry. A repeated name is kept, so loop, LOOP and dash make
    // three.
    ASSERT_EQ(t.lists[15].size(), 3u);
    const Formotion& loop = *t.lists[15][0];
    // The refs are compared as pointers: both names lead to one shared object, not to two equal
    // copies.
    EXPECT_EQ(t.lists[15][1], t.lists[15][0]);
    EXPECT_EQ(loop.name, "Loop");
    // The negative number in the text keeps its bits when read as unsigned: -2147483647 is
    // 0x80000001.
    EXPECT_EQ(loop.flags, 0x80000001u);
    EXPECT_EQ(loop.timesteps, 48);
    EXPECT_EQ(loop.defend, 2);
    EXPECT_EQ(loop.lpair, 3);
    EXPECT_EQ(loop.ppartner, "dash");
    ASSERT_EQ(loop.waypoints.size(), 2u);
    EXPECT_EQ(loop.waypoints[0], wp(0.5f, {1, 2, 3}, {4, 5, 6}, 1, {0, 0, 1}));
    EXPECT_EQ(t.lists[15][2]->defend, -1);  // the reader's default
    ASSERT_EQ(t.lists[9].size(), 1u);
    EXPECT_EQ(t.lists[9][0], t.lists[15][2]);
}

TEST(Frame, CreateAndPush) {
    Frame f = Frame::create({1, 2, 3}, {4, 5, 6}, 24.0);
    EXPECT_EQ(f.pos[19], (Vec3d{1, 2, 3}));
    // The history has 21 entries, and the last one starts at zero instead of at the given
    // position.
    EXPECT_EQ(f.pos[20], (Vec3d{0, 0, 0}));
    EXPECT_EQ(f.vel[20], (Vec3d{0, 0, 0}));

    // A lead 10 away with cap 24 moves the anchor exactly 1 unit.
    f.push({11, 2, 3}, {7, 8, 9});
    // Each older entry moves 0.9 of the way toward the newer one before it. Entry 20 was zero, so
    // it becomes 0.9 of entry 19.
    EXPECT_EQ(f.pos[20], (Vec3d{1 * 0.9, 2 * 0.9, 3 * 0.9}));
    EXPECT_EQ(f.vel[20], (Vec3d{4 * 0.9, 5 * 0.9, 6 * 0.9}));
    // The odd-looking constant is what 1 - 0.9 gives in double arithmetic, and it is spelled out
    // to make the comparison exact.
    EXPECT_EQ(f.pos[1], (Vec3d{1 * 0.09999999999999998 + 1 * 0.9, 2 * 0.09999999999999998 + 2 * 0.9,
                              3 * 0.09999999999999998 + 3 * 0.9}));
    const Vec3d p1 = f.pos[1];
    // The cap of 24 is per second, so one push may move the anchor 24/24 = 1 unit: a tenth of the
    // distance of 10.
    EXPECT_EQ(f.pos[0][0], p1[0] + (11 - p1[0]) * (1.0 / (11 - p1[0])));
    EXPECT_DOUBLE_EQ(f.pos[0][0] - p1[0], 1.0);
    // The lead's velocity is taken over without its vertical part, so 8 becomes 0.
    EXPECT_EQ(f.vel[0], (Vec3d{7, 0, 9}));

    // Within cap / 24 the anchor lands on pos[1] + d.
    Frame g = Frame::create({0, 0, 0}, {0, 0, 0}, 240.0);
    // The distance is 5 and the limit is 240/24 = 10, so the anchor reaches the lead in one push.
    g.push({3, 4, 0}, {0, 0, 0});
    EXPECT_EQ(g.pos[0], (Vec3d{3, 4, 0}));
}

TEST(Formotion, TickConversion) {
    struct Case {
        double in;
        std::int32_t want;
    } cases[] = {
        {0.0, 0},
        {-0.9, 0},
        {24.9, 24},
        {-24.9, -24},
        {2147483647.9, 2147483647},
        {2147483648.0, I32_MIN},
        {-2147483648.9, I32_MIN},
        {-2147483649.0, I32_MIN},
        {NaN, I32_MIN},
        {std::numeric_limits<double>::infinity(), I32_MIN},
    };
    // Values in range drop their fraction. Anything that does not fit, NaN included, becomes the
    // smallest integer; unlike a saturating cast, 2147483648.0 does not stop at the largest one.
    for (const auto& c : cases) EXPECT_EQ(kro_sim::tick_conversion(c.in), c.want) << c.in;
}

TEST(Slot, WaypointMapping) {
    Slot s;
    s.a = {10, 8, 10};
    s.b = {1, 1, 1};
    struct Case {
        Waypoint w;
        Vec3d pos, vel;
    } cases[] = {
        // Ahead of the anchor: stretched by b per unit forward.
        {wp(0.5f, {0, 0, 2}, {1, 2, 3}), {-24, 0, 0}, {-30, 16, 10}},
        {wp(0.5f, {0, 0, -2}), {20, 0, 0}, {-0.0, 0, 0}},
        {wp(0.5f, {1, 2, 3}), {-30 - 9, 16 + 6, 10 + 3}, {-0.0, 0, 0}},
        {wp(0.5f, {1, 2, 0}), {-0.0, 16, 10}, {-0.0, 0, 0}},
    };
    // File forward (z) becomes -x and file x becomes z. Ahead of the anchor each scale grows by b
    // per unit forward: z = 2 gives -(2 * (10 + 2)) = -24, while z = -2 gives plain 20. Velocities
    // use only a, so 3 forward becomes -30.
    for (const auto& c : cases) {
        const auto [p, v] = s.map_waypoint(c.w);
        EXPECT_EQ(p, c.pos) << c.w.pos[2];
        EXPECT_EQ(v, c.vel);
    }
}

// Unit scale, no stretch and an anchor at the origin make mapped waypoints easy to read, since
// file z = 4 is simply x = -4. The cap is high enough not to hold back the anchor in these tests.
struct SlotFixture : ::testing::Test {
    Slot slot;
    void SetUp() override {
        slot.active = true;
        slot.a = {1, 1, 1};
        slot.b = {0, 0, 0};
        slot.frame = Frame::create({0, 0, 0}, {0, 0, 0}, 1000.0);
    }
};

TEST_F(SlotFixture, StartSetsCountersAndFirstSegment) {
    const auto f = formotion("f", 0, 0, {wp(0.5f, {0, 0, 4}), wp(1.0f, {0, 0, 8})}, 48);
    slot.start_formotion(1.0, 0.0, f, {{2, 0, 3}, {1, 0, 0}, true}, 1.0);
    // n is one more than the scaled length: 48 * 1.0 + 1 = 49 here, and 48 * 0.5 + 1 = 25 at the
    // half factor below.
    EXPECT_EQ(slot.n, 49);
    EXPECT_EQ(slot.seg_end, 24);
    EXPECT_EQ(slot.seg_start, 0);
    EXPECT_EQ(slot.tick, 1);
    EXPECT_EQ(slot.waypoint, 0u);
    EXPECT_EQ(slot.formotion, f);
    EXPECT_EQ(slot.start.first, (Vec3d{2, 0, 3}));
    EXPECT_EQ(slot.start.second, (Vec3d{1, 0, 0}));
    EXPECT_EQ(slot.end.first, (Vec3d{-4, 0, 0}));

    slot.start_formotion(1.0, 0.0, f, {}, 0.5);
    EXPECT_EQ(slot.n, 25);
    EXPECT_EQ(slot.seg_end, 12);
}

TEST_F(SlotFixture, StartWithoutFrameOrWaypoints) {
    const auto f = formotion("f", 0, 0, {wp(0.5f, {0, 0, 4})}, 48);
    slot.start_formotion(1.0, 0.0, f, {}, 1.0);
    // Two steps take the tick from 1 to 3, so that the restart below has something to reset.
    slot.step(1.0, 0.0, std::nullopt, {}, 10.0);
    slot.step(1.0, 0.0, std::nullopt, {}, 10.0);
    ASSERT_EQ(slot.tick, 3);

    // No waypoints: counters and start reset, the old formotion kept.
    slot.start_formotion(1.0, 0.0, formotion("empty", 0, 0, {}, 10), {{5, 0, 0}, {}, true}, 1.0);
    EXPECT_EQ(slot.formotion, f);
    EXPECT_EQ(slot.tick, 1);
    EXPECT_EQ(slot.n, 11);
    // The segment end still holds the value from the earlier formotion, because there was no first
    // waypoint to compute a new one from.
    EXPECT_EQ(slot.seg_end, 24);
    EXPECT_EQ(slot.start.first, (Vec3d{5, 0, 0}));

    // No frame: nothing changes, and a step gives nothing.
    Slot bare;
    bare.start_formotion(1.0, 0.0, f, {}, 1.0);
    EXPECT_EQ(bare.formotion, nullptr);
    EXPECT_EQ(bare.n, 0);
    EXPECT_FALSE(bare.step(1.0, 0.0, Lead{}, {{}, {}, true}, 10.0));
    EXPECT_EQ(bare.tick, 0);
}

TEST_F(SlotFixture, RunsSegmentsToTheEnd) {
    const auto f = formotion("f", 0, 0, {wp(0.5f, {0, 0, 4}), wp(1.0f, {0, 0, 8})}, 4);
    Kinematics me{{0, 0, 0}, {0, 0, 0}, true};
    slot.start_formotion(1.0, 0.0, f, me, 1.0);
    ASSERT_EQ(slot.n, 5);
    ASSERT_EQ(slot.seg_end, 2);
    struct Step {
        std::int32_t tick, seg_start, seg_end;
        std::size_t waypoint;
        bool done;
    } want[] = {
        {2, 0, 2, 0, false}, {3, 2, 5, 1, false}, {4, 2, 5, 1, false},
        {5, 2, 5, 1, false}, {6, 2, 5, 2, true},  {7, 2, 5, 3, true},
    };
    for (const auto& w : want) {
        // The returned move is fed back as the follower's state, so the follower keeps to the path
        // throughout.
        const auto m = slot.step(1.0, 0.0, std::nullopt, me, 1000.0);
        ASSERT_TRUE(m);
        me.pos = m->pos;
        me.vel = m->vel;
        EXPECT_EQ(slot.tick, w.tick);
        EXPECT_EQ(slot.seg_start, w.seg_start);
        // The first segment ends at tick 2, so the step to tick 3 opens the second one, which runs
        // to n = 5.
        EXPECT_EQ(slot.seg_end, w.seg_end);
        EXPECT_EQ(slot.waypoint, w.waypoint);
        // The slot is done once the tick passes n, at tick 6. It still returns moves after that,
        // and the waypoint index goes on counting.
        EXPECT_EQ(slot.done, w.done);
    }
    // The first segment ends on its waypoint (local x = -z); the follower
    // kept up, so the second segment starts from the first one's end.
    EXPECT_EQ(slot.start.first, (Vec3d{-4, 0, 0}));
    EXPECT_EQ(slot.end.first, (Vec3d{-8, 0, 0}));
}

TEST_F(SlotFixture, LaggingFollowerStartsTheNextSegmentWhereItIs) {
    const auto f = formotion("f", 0, 0, {wp(0.25f, {0, 0, 4}), wp(1.0f, {0, 0, 8})}, 4);
    // The follower is far off the path and the last field marks it as not free to move.
    const Kinematics me{{10, 0, 10}, {2, 0, 0}, false};
    slot.start_formotion(1.0, 0.0, f, me, 1.0);
    ASSERT_EQ(slot.seg_end, 1);
    // Not free: no move, but the slot still advances.
    EXPECT_FALSE(slot.step(1.0, 0.0, std::nullopt, me, 24.0));
    EXPECT_EQ(slot.tick, 2);
    EXPECT_EQ(slot.waypoint, 1u);
    // The first segment ends at tick 1, so this single step already opens the next. It starts from
    // the follower's own position and velocity, not from the waypoint at (-4, 0, 0).
    EXPECT_EQ(slot.start.first, (Vec3d{10, 0, 10}));
    EXPECT_EQ(slot.start.second, (Vec3d{2, 0, 0}));
}

TEST_F(SlotFixture, MirroredOrientationAndHeading) {
    // Heading valid on the first waypoint: file +z forward.
    const auto f = formotion("f", 0, 0, {wp(0.5f, {1, 0, 2}, {}, 1, {0, 0, 3}), wp(1.0f, {0, 0, 8})}, 24);
    const Kinematics me{{0, 0, 0}, {0, 0, 0}, true};
    // The copy is taken before the start, so each slot can be started with its own orientation.
    Slot other = slot;
    slot.start_formotion(1.0, 0.0, f, me, 1.0);
    other.start_formotion(-1.0, 0.0, f, me, 1.0);
    // This copy is taken after the start but before any step, so it is at the same tick as the
    // slot it is compared with.
    Slot led = slot;
    const auto m1 = slot.step(1.0, 0.0, std::nullopt, me, 1e9);
    const auto m2 = other.step(-1.0, 0.0, std::nullopt, me, 1e9);
    ASSERT_TRUE(m1 && m2);
    // Orientation -1 is a half turn about the vertical: x and z change sign and the height stays.
    EXPECT_EQ(m1->target[0], -m2->target[0]);
    EXPECT_EQ(m1->target[1], m2->target[1]);
    EXPECT_EQ(m1->target[2], -m2->target[2]);
    ASSERT_TRUE(m1->heading && m2->heading);
    // The heading is scaled to unit length and mapped like a position, so (0, 0, 3) becomes (-1,
    // 0, 0).
    EXPECT_EQ(*m1->heading, (Vec3d{-1, 0, 0}));
    EXPECT_EQ(*m2->heading, (Vec3d{1, 0, -0.0}));
    // The follower reaches the point when the speed allows it.
    EXPECT_EQ(m1->pos, m1->target);
    // The lead moves the anchor before the point is evaluated.
    const auto m3 = led.step(1.0, 0.0, Lead{{5, 0, 0}, {24, 7, 0}}, me, 1e9);
    ASSERT_TRUE(m3);
    // A frame cap of 1000 allows about 41.7 units per step, so the anchor reaches the lead at 5 at
    // once.
    EXPECT_EQ(led.frame->pos[0], (Vec3d{5, 0, 0}));
    EXPECT_DOUBLE_EQ(m3->target_vel[0], m1->target_vel[0] + 24.0);
    EXPECT_EQ(m3->target_vel[1], m1->target_vel[1]);  // the lead's vertical speed is dropped
}

TEST_F(SlotFixture, SpeedLimitOfTheMove) {
    const auto f = formotion("f", 0, 0, {wp(1.0f, {0, 0, 0})}, 24);
    const Kinematics me{{48, 0, 0}, {0, 0, 0}, true};
    slot.start_formotion(1.0, 0.0, f, me, 1.0);
    // This must follow the start, which would overwrite it. With both ends of the segment at the
    // origin, the target stays there.
    slot.start = {{0, 0, 0}, {0, 0, 0}};  // path held at the anchor
    const auto m = slot.step(1.0, 0.0, std::nullopt, me, 24.0);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->target, (Vec3d{0, 0, 0}));
    // A speed of 24 allows one unit per step, so the follower goes from 48 to 47 and reports a
    // velocity of -24.
    EXPECT_EQ(m->pos, (Vec3d{47, 0, 0}));
    EXPECT_EQ(m->vel, (Vec3d{-24, 0, 0}));
}

TEST(Formotion, UniformIndex) {
    struct Case {
        std::uint32_t draw;
        std::size_t n, want;
    } cases[] = {{0, 5, 0}, {32767, 5, 4}, {32766, 5, 4}, {6553, 5, 0}, {6554, 5, 1}, {16384, 2, 1}, {32767, 1, 0}};
    for (const auto& c : cases) {
        Rand r = rand_drawing(c.draw);
        const Rand before = r;
        // The range is cut into n equal parts: a fifth of 32767 is 6553.4, so 6553 still gives 0
        // and 6554 gives 1. The largest draw must yield n - 1, never n.
        EXPECT_EQ(kro_sim::uniform_index(r, c.n), c.want) << c.draw;
        EXPECT_EQ(r, after(before, 1));
    }
}

FormotionTable table_with(std::size_t state, std::vector<FormotionRef> list) {
    FormotionTable t;
    t.lists.resize(17);
    t.lists[state] = std::move(list);
    return t;
}

TEST(Formotion, RammetChooser) {
    const auto a = formotion("a", 1), b = formotion("b", 2), c = formotion("c", 2);
    const FormotionTable t = table_with(15, {a, b, c});
    struct Case {
        std::uint32_t draw, mask;
        std::size_t state;
        FormotionRef want;
        int draws;
    } cases[] = {
        {0, 2, 15, b, 1},      {32767, 2, 15, c, 1}, {32767, 1, 15, a, 1}, {32767, 8, 15, c, 1},
        {0, 8, 15, a, 1},      {0, 1, 16, nullptr, 0}, {0, 1, 17, nullptr, 0},
    };
    for (const auto& k : cases) {
        Rand r = rand_drawing(k.draw);
        const Rand before = r;
        // Only entries that share a bit with the mask take part, so mask 2 leaves b and c. If none
        // match, as with mask 8, the draw runs over the whole list. An empty or absent list gives
        // null and spends no draw.
        EXPECT_EQ(kro_sim::pick_rammet_formotion(r, t, k.state, k.mask), k.want) << k.mask << " " << k.state;
        EXPECT_EQ(r, after(before, k.draws));
    }
}

TEST(Formotion, BeaterChooser) {
    const auto a = formotion("a", 1, 0), b = formotion("b", 2, 1), c = formotion("c", 3, 1);
    const FormotionTable t = table_with(13, {a, b, c});
    struct Case {
        std::uint32_t draw, mask;
        std::int32_t defend;
        std::size_t state;
        FormotionRef want;
    } cases[] = {
        {0, 2, 1, 13, b},     {32767, 2, 1, 13, c}, {32767, 1, 1, 13, c},
        {32767, 4, 1, 13, a},  // no candidate: the first formotion, one draw spent
        {0, 1, 2, 13, a},      {0, 1, 0, 14, nullptr},
    };
    for (const auto& k : cases) {
        Rand r = rand_drawing(k.draw);
        const Rand before = r;
        EXPECT_EQ(kro_sim::pick_beater_formotion(r, t, k.state, k.mask, k.defend), k.want) << k.mask;
        // One draw is spent in each of these cases, even for the empty list. Skipping it would
        // shift every later result from the same generator.
        EXPECT_EQ(r, after(before, 1));
    }
}

TEST(Formotion, DefenceChooser) {
    const auto team_plain = formotion("tp", 0, 1), team_var = formotion("tv", 128, 1);
    const auto match_plain = formotion("mp", 0, 1), match_var = formotion("mv", 129, 1),
               match_other = formotion("mo", 0, 2);
    const FormotionTable team = table_with(9, {team_plain, team_var});
    const FormotionTable match = table_with(9, {match_other, match_plain, match_var});
    // With nine lists the highest index is 8, so this table has no entry for the state these cases
    // use.
    FormotionTable short_table;
    short_table.lists.resize(9);
    struct Case {
        const FormotionTable* team;
        std::int32_t defend;
        bool variant;
        FormotionRef want;
        int draws;
    } cases[] = {
        {&team, 1, false, team_plain, 1},
        {&team, 1, true, team_var, 1},
        {nullptr, 1, true, match_var, 1},
        {&short_table, 1, false, match_plain, 1},
        {&team, 2, true, match_other, 1},  // no variant match anywhere: defend alone
        {&team, 3, false, nullptr, 0},
    };
    for (const auto& k : cases) {
        Rand r = rand_drawing(0);
        const Rand before = r;
        // The team's table is tried first and the match table second. Defend 2 with a variant
        // wanted finds no entry with bit 128 in either, so the bit is given up and match_other is
        // taken. Defend 3 matches nothing, which gives null without a draw.
        EXPECT_EQ(kro_sim::pick_defence_formotion(r, k.team, match, k.defend, k.variant), k.want);
        EXPECT_EQ(r, after(before, k.draws));
    }
    Rand r{1};
    // A match table that lacks the state does no harm as long as the team's table can answer.
    EXPECT_EQ(kro_sim::pick_defence_formotion(r, &team, short_table, 1, false), team_plain);
    EXPECT_EQ(kro_sim::pick_defence_formotion(r, nullptr, short_table, 1, false), nullptr);
}

TEST(Geometry, BezierSegmentEnds) {
    // The inner control points lie a third of the duration along the end velocities: with duration
    // 3, P1 = p0 + v0 and P2 = p3 - v3.
    const Vec3d p0{1, 2, 3}, v0{3, 0, -3}, p3{9, 6, 3}, v3{0, 6, 0};
    const auto [a, av] = kro_sim::bezier_segment(p0, v0, p3, v3, 3.0, 0.0);
    EXPECT_EQ(a, p0);
    // End positions must be exact, while velocities may differ by rounding, as they come from
    // differences of the control points.
    for (int j = 0; j < 3; ++j) EXPECT_DOUBLE_EQ(av[j], v0[j]);
    const auto [b, bv] = kro_sim::bezier_segment(p0, v0, p3, v3, 3.0, 1.0);
    EXPECT_EQ(b, p3);
    for (int j = 0; j < 3; ++j) EXPECT_DOUBLE_EQ(bv[j], v3[j]);
    // Halfway: (P0 + 3 P1 + 3 P2 + P3) / 8 with P1 = (4, 2, 0), P2 = (9, 0, 3).
    const auto [m, mv] = kro_sim::bezier_segment(p0, v0, p3, v3, 3.0, 0.5);
    EXPECT_EQ(m, (Vec3d{(1 + 12 + 27 + 9) / 8.0, (2 + 6 + 0 + 6) / 8.0, (3 + 0 + 9 + 3) / 8.0}));
    // Past the end the cubic keeps going.
    const auto [e, ev] = kro_sim::bezier_segment(p0, v0, p3, v3, 3.0, 2.0);
    EXPECT_NE(e, p3);
    (void)mv;
    (void)ev;
}

TEST(Geometry, SlerpDir) {
    const Vec3d x{1, 0, 0}, z{0, 0, 1}, mx{-1, 0, 0};
    EXPECT_EQ(kro_sim::slerp_dir(x, x, 0.3), x);
    // Opposite directions turn about the vertical axis.
    const Vec3d half = kro_sim::slerp_dir(x, mx, 0.5);
    // The turn goes through sines and cosines of a rounded pi, so x is only nearly zero, whereas
    // the height is exactly zero.
    EXPECT_NEAR(half[0], 0.0, 1e-15);
    EXPECT_EQ(half[1], 0.0);
    EXPECT_NEAR(half[2], 1.0, 1e-15);
    const Vec3d q = kro_sim::slerp_dir(x, z, 0.5);
    EXPECT_NEAR(q[0], std::sqrt(0.5), 1e-15);
    EXPECT_NEAR(q[2], std::sqrt(0.5), 1e-15);
    const Vec3d one = kro_sim::slerp_dir(x, z, 1.0);
    EXPECT_NEAR(one[0], 0.0, 1e-15);
    EXPECT_NEAR(one[2], 1.0, 1e-15);
    // Opposite vertical directions have no horizontal turn axis: the
    // result stays on A.
    const Vec3d up = kro_sim::slerp_dir({0, 1, 0}, {0, -1, 0}, 0.5);
    EXPECT_NEAR(up[1], 1.0, 1e-15);
}

TEST(Geometry, SteerToward) {
    struct Case {
        Vec3d mp, mv, tp, tv;
        double speed, acc;
        Vec3d pos, vel;
    } cases[] = {
        {{1, 2, 3}, {0, 0, 0}, {1, 2, 3}, {0, 0, 0}, 10, 10, {1, 2, 3}, {0, 0, 0}},
        // Speed-capped: D = (10, 0, 0); acceleration free.
        {{0, 0, 0}, {0, 0, 0}, {100, 0, 0}, {0, 0, 0}, 10, 1e9, {10 * 0.041666666666666664, 0, 0}, {10, 0, 0}},
        // Acceleration-capped: one unit a second per tick at 24.
        {{0, 0, 0}, {0, 0, 0}, {100, 0, 0}, {0, 0, 0}, 10, 24, {0.041666666666666664, 0, 0}, {1, 0, 0}},
        // The target's velocity is added to the offset.
        {{0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {0, 0, 2}, 100, 1e9, {0.041666666666666664, 0, 2 * 0.041666666666666664},
         {1, 0, 2}},
    };
    for (const auto& c : cases) {
        // The offset to the target plus the target's velocity is the wanted velocity. It is cut to
        // the speed limit, and its change to acc/24 per tick: an offset of 100 is cut to 10, and
        // with acc 24 only 1 of that is gained. The position then moves by a 24th of the new
        // velocity.
        const auto [p, v] = kro_sim::steer_toward(c.mp, c.mv, c.tp, c.tv, c.speed, c.acc);
        EXPECT_EQ(p, c.pos);
        EXPECT_EQ(v, c.vel);
    }
}

}  // namespace
