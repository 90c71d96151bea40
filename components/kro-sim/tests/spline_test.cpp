#include "kro_sim/spline.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "kro_testkit/qsp_writer.hpp"

namespace {

using kro_sim::Mat3;
using kro_sim::RacePath;
using Quat = std::array<double, 4>;
using Pos = std::array<double, 3>;

// A track point: rotation, position, the unused eighth value.
std::array<float, 8> pt(std::array<float, 4> rot, std::array<float, 3> pos) {
    return {rot[0], rot[1], rot[2], rot[3], pos[0], pos[1], pos[2], 99.0f};
}
constexpr std::array<float, 4> IDENTITY = {0, 0, 0, 1};

// Ten points, point i at (i, 2 i, -i).
RacePath ten(double scale = 1.0) {
    std::vector<std::array<float, 8>> track;
    for (int i = 0; i < 10; ++i) {
        const float f = static_cast<float>(i);
        track.push_back(pt(IDENTITY, {f, 2 * f, -f}));
    }
    return *RacePath::create(track, scale);
}

TEST(RacePath, EmptyTrackIsRefused) {
    const auto r = RacePath::create(std::span<const std::array<float, 8>>{}, 1.0);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), "race path has no points");
    EXPECT_EQ(fmt::format("{}", r.error()), "race path has no points");
}

TEST(RacePath, CreateWidensTheFirstSevenValues) {
    const std::array<std::array<float, 8>, 1> track = {pt({0.1f, 0.2f, 0.3f, 0.9f}, {1.5f, -2.0f, 3.25f})};
    const RacePath p = *RacePath::create(track, 2.0);
    ASSERT_EQ(p.points.size(), 1u);
    EXPECT_EQ(p.points[0].rot, (Quat{0.1f, 0.2f, 0.3f, 0.9f}));
    EXPECT_EQ(p.points[0].pos, (Pos{1.5, -2.0, 3.25}));
    EXPECT_EQ(p.scale, 2.0);
    EXPECT_TRUE(p.closed);
}

TEST(RacePath, FromTheFirstTrackOfAPathFile) {
    kro_formats::SplineFile file;
    const auto err = RacePath::create(file, 1.0);
    ASSERT_FALSE(err);
    EXPECT_EQ(err.error().to_string(), "race path file has no track");

    file.splines.push_back({"empty", {}});
    EXPECT_EQ(RacePath::create(file, 1.0).error().to_string(), "race path has no points");

    file.splines[0].points.push_back(kro_testkit::qsp_point({0, 0, 0, 1, 4, 5, 6, 0}));
    file.splines.push_back({"second", {kro_testkit::qsp_point({0, 0, 0, 1, 7, 8, 9, 0})}});
    const auto parsed = kro_formats::SplineFile::parse(kro_testkit::write_qsp(file));
    ASSERT_TRUE(parsed);
    const auto p = RacePath::create(*parsed, 0.5);
    ASSERT_TRUE(p) << p.error().to_string();
    ASSERT_EQ(p->points.size(), 1u);
    EXPECT_EQ(p->points[0].pos, (Pos{4, 5, 6}));
    EXPECT_EQ(p->points[0].rot, (Quat{0, 0, 0, 1}));
    EXPECT_EQ(p->pos_at(0.0), (Pos{2, 2.5, 3}));
}

TEST(RacePath, PointIndexWraps) {
    const RacePath p = ten();
    struct Case {
        std::int64_t i;
        double want_x;
    } cases[] = {{0, 0}, {9, 9}, {10, 0}, {20, 0}, {23, 3}, {-1, 9}, {-10, 0}, {-15, 0},
                 {std::numeric_limits<std::int64_t>::min(), 0}};
    for (const auto& c : cases) EXPECT_EQ(p.point(c.i).pos[0], c.want_x) << c.i;

    RacePath open = ten();
    open.closed = false;
    EXPECT_EQ(open.point(10).pos[0], 0.0);
    EXPECT_EQ(open.point(11).pos[0], 9.0);
}

TEST(RacePath, PositionAtAParameter) {
    const RacePath p = ten(3.0);
    struct Case {
        double x;
        Pos want;
    } cases[] = {
        {2.5, {2.5 * 3, 5.0 * 3, -2.5 * 3}},
        {3.0, {9, 18, -9}},
        {9.5, {4.5 * 3, 9.0 * 3, -4.5 * 3}},  // halfway back to point 0
        {-0.5, {0, 0, -0.0}},                 // a negative fraction does not blend
        {-1.5, {27, 54, -27}},
        {std::numeric_limits<double>::quiet_NaN(), {0, 0, -0.0}},
        {1e300, {21, 42, -21}},  // index saturates to 2^63 - 1, point 7
    };
    for (const auto& c : cases) EXPECT_EQ(p.pos_at(c.x), c.want) << c.x;
}

TEST(RacePath, FrameAtAParameter) {
    const RacePath p = ten();
    const Mat3 id = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    EXPECT_EQ(p.frame_at(4.0), id);
    EXPECT_EQ(p.frame_at(4.5), id);

    // A quarter turn about y: the side axis becomes z, the forward axis -x.
    const double h = std::sqrt(0.5);
    const std::array<std::array<float, 8>, 1> track = {
        pt({0.0f, static_cast<float>(h), 0.0f, static_cast<float>(h)}, {0, 0, 0})};
    const Mat3 m = RacePath::create(track, 1.0)->frame_at(0.0);
    EXPECT_NEAR(m[0][0], 0.0, 1e-7);
    EXPECT_NEAR(m[0][2], 1.0, 1e-7);
    EXPECT_NEAR(m[1][1], 1.0, 1e-7);
    EXPECT_NEAR(m[2][0], -1.0, 1e-7);
}

TEST(QuatSlerp, Branches) {
    const Quat a = {0.5, 0.5, 0.5, 0.5};
    const Quat neg = {-0.5, -0.5, -0.5, -0.5};
    // |d| = 1: the linear branch with w1 = -t, giving A for every t.
    for (double t : {0.0, 0.25, 0.5, 1.0}) {
        const Quat r = kro_sim::quat_slerp(a, neg, t);
        for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(r[k], neg[k] * -t + a[k] * (1.0 - t)) << t;
        for (std::size_t k = 0; k < 4; ++k) EXPECT_NEAR(r[k], 0.5, 1e-15);
    }
    // Orthogonal quaternions: the spherical branch.
    const Quat x = {1, 0, 0, 0}, w = {0, 0, 0, 1};
    const Quat mid = kro_sim::quat_slerp(x, w, 0.5);
    EXPECT_NEAR(mid[0], std::sqrt(0.5), 1e-15);
    EXPECT_NEAR(mid[3], std::sqrt(0.5), 1e-15);
    EXPECT_EQ(kro_sim::quat_slerp(x, w, 0.0)[0], 1.0);
}

TEST(RacePath, PositionPairSkipsRepeatedPositions) {
    std::vector<std::array<float, 8>> track(5, pt(IDENTITY, {1, 1, 1}));
    track.push_back(pt(IDENTITY, {2, 1, 1}));
    const RacePath p = *RacePath::create(track, 1.0);
    const auto [a, b] = p.pos_pair(0.0);
    EXPECT_EQ(a, (Pos{1, 1, 1}));
    // k steps 1, 1.1, ... until x + k passes 4 and blends toward point 5.
    EXPECT_GT(b[0], 1.0);
    EXPECT_LT(b[0], 1.2);

    // Every position the same: stops when k reaches the point count.
    const RacePath flat = *RacePath::create(std::vector<std::array<float, 8>>(3, pt(IDENTITY, {4, 5, 6})), 1.0);
    const auto [c, d] = flat.pos_pair(0.5);
    EXPECT_EQ(c, d);

    const RacePath distinct = ten();
    EXPECT_EQ(distinct.pos_pair(2.0).second, (Pos{3, 6, -3}));
}

TEST(RacePath, LevelStart) {
    const std::array<float, 4> tilted = {0.3f, 0.0f, 0.0f, 0.95f};  // up axis leans in z
    // 'L' a level point, 't' a tilted one.
    struct Case {
        const char* points;
        double want;
    } cases[] = {
        {"tttLLLLLLLLLLt", 13},         // ten level points from 3, then a tilted one
        {"tttLLLLLLLLLLLLt", 13},       // longer: still its first index
        {"LLLLLLLLLLLL", 10},           // still running at the end: not counted
        {"LLtLLLLtLLLLLLLLLLLLt", 18},  // the first long stretch wins
        {"LLtLLLLtLLL", 13},            // best short stretch: 3..6
        {"LLLtLLLtt", 10},              // equal lengths: the earlier one stays
        {"LLLtLLLt", 14},               // ended by the last point: that stretch
        {"tLLt", 11},                   // a short stretch ended by the last point
        {"tttt", 10},
        {"", 10},
    };
    for (const auto& c : cases) {
        std::vector<std::array<float, 8>> track;
        for (const char* s = c.points; *s; ++s) track.push_back(pt(*s == 'L' ? IDENTITY : tilted, {0, 0, 0}));
        RacePath p;
        if (!track.empty()) p = *RacePath::create(track, 1.0);
        EXPECT_EQ(p.level_start(10.0, 0.15), c.want) << c.points;
    }
    // The tolerance bounds both horizontal components of the up axis.
    const std::array<std::array<float, 8>, 3> edge = {pt(tilted, {}), pt({0.0f, 0.0f, 0.05f, 1.0f}, {}),
                                                      pt(tilted, {})};
    EXPECT_EQ(RacePath::create(edge, 1.0)->level_start(10.0, 0.15), 11.0);
    EXPECT_EQ(RacePath::create(edge, 1.0)->level_start(10.0, 0.05), 10.0);
}

TEST(RacePathDeath, LookupOnAPathWithoutPoints) {
    const RacePath p;
    EXPECT_DEATH((void)p.pos_at(1.0), "");
}

}  // namespace
