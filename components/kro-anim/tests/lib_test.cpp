/*
 * Tests the skeleton and the matrix helpers it rests on. Building a skeleton sorts the bones
 * parent first, splits the local rest matrices into scale, rotation and translation, and inverts
 * the bind matrices. At run time, local matrices are chained into world matrices, and those are
 * combined with the inverse binds for skinning. Matrices act on row vectors, so translation sits
 * in elements 12 to 14.
 */
#include "kro_anim/lib.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "kro_testkit/skl_writer.hpp"
#include "test_support.hpp"

namespace kro_anim {
namespace {

using test::make_skl;
using test::translated;

// Multiplies a row vector by the matrix, so each result component reads a column. Using rows
// instead would apply the inverse turn.
std::array<double, 3> apply3(const Mat3& r, const std::array<double, 3>& v) {
    return {v[0] * r[0] + v[1] * r[3] + v[2] * r[6], v[0] * r[1] + v[1] * r[4] + v[2] * r[7],
            v[0] * r[2] + v[1] * r[5] + v[2] * r[8]};
}

void expect_mat_near(const Mat4& a, const Mat4& b, double eps = 1e-12) {
    for (std::size_t i = 0; i < 16; ++i) EXPECT_NEAR(a[i], b[i], eps) << "element " << i;
}

TEST(Skeleton, ParentFirstOrder) {
    struct Case {
        std::vector<std::optional<std::uint32_t>> parents;
        std::vector<std::size_t> order;
    };
    // Bones are placed in repeated passes, each taking those whose parent is already placed. The
    // four-bone chain is the slowest order: every pass can place just one bone, from 3 down to 0.
    const Case cases[] = {
        {{1u, std::nullopt}, {1, 0}},
        {{std::nullopt, 0u, 1u}, {0, 1, 2}},
        {{2u, 0u, std::nullopt}, {2, 0, 1}},  // 0 placed in the second pass, 1 right after it
        {{1u, 2u, 3u, std::nullopt}, {3, 2, 1, 0}},
        {{}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(Skeleton::create(make_skl(c.parents)).order, c.order);
}

TEST(SkeletonDeathTest, CycleStopsTheProgram) {
    // Each bone names the other as its parent, so no pass can place either one.
    auto skl = make_skl({1u, 0u});
    EXPECT_DEATH(Skeleton::create(std::move(skl)), "skeleton hierarchy has a cycle");
}

TEST(Skeleton, RestDecompositionSplitsScaleAndKeepsZeroAxis) {
    std::array<float, 16> m = translated(4, 5, 6);
    m[0] = 0; m[1] = 0; m[2] = 0;       // zero x axis
    m[4] = 0; m[5] = 3; m[6] = 4;       // y axis of length 5
    m[8] = 0; m[9] = 0; m[10] = 2;      // z axis of length 2
    m[3] = 7; m[7] = 7;                 // fourth column is ignored
    const auto s = Skeleton::create(make_skl({std::nullopt}, {m}));
    const RestTransform& r = s.rest[0];
    // Scale is the length of each row: sqrt(3 * 3 + 4 * 4) = 5, which leaves (0, 0.6, 0.8) as the
    // rotation row. The zero row keeps scale 0 and stays zero instead of being divided by its
    // length.
    EXPECT_EQ(r.scale, (Vec3d{0, 5, 2}));
    EXPECT_EQ(r.rotation, (Mat3{0, 0, 0, 0, 0.6, 0.8, 0, 0, 1}));
    EXPECT_EQ(r.translation, (Vec3d{4, 5, 6}));
}

TEST(Skeleton, InverseBindOfSingularBlockIsZero) {
    std::array<float, 16> m = translated(1, 2, 3);
    m[0] = 0;  // determinant 0
    const auto s = Skeleton::create(make_skl({std::nullopt}, {m}));
    // A block that can't be inverted gives zeros, and the translation is zeroed with it. Only the
    // corner stays 1, and the tolerance of 0 demands exact values.
    Mat4 expect{};
    expect[15] = 1.0;
    expect_mat_near(s.inverse_bind[0], expect, 0.0);
}

TEST(Skeleton, InverseBindUndoesBind) {
    kro_formats::Skl skl = make_skl({std::nullopt, 0u});
    // A turned, scaled and moved bind matrix.
    const Mat3 r = euler_rotation(0.3, -0.7, 1.1);
    // The uneven scale matters: a shortcut that only transposes the rotation would pass for a pure
    // turn but fail here.
    skl.rest_world[1] = compose_local({2, 0.5, 3}, r, {1, -2, 7});
    const auto s = Skeleton::create(std::move(skl));
    expect_mat_near(kro_formats::mat4_mul(s.bind[1], s.inverse_bind[1]), identity4());
}

TEST(Skeleton, WorldAndSkinMatricesFollowTheChain) {
    // Parsed from a file: root at (1, 0, 0), its child 2 further along x,
    // listed before its parent.
    kro_testkit::SklPlan plan;
    plan.bones.resize(2);
    plan.bones[0].name = "child";
    plan.bones[0].parent = 1u;
    plan.bones[0].local = kro_testkit::translation4(2, 0, 0);
    plan.bones[1].name = "root";
    plan.bones[1].local = kro_testkit::translation4(1, 0, 0);
    auto parsed = kro_formats::Skl::parse(kro_testkit::build_skl(plan));
    ASSERT_TRUE(parsed.has_value());
    const auto s = Skeleton::create(std::move(*parsed));
    EXPECT_EQ(s.order, (std::vector<std::size_t>{1, 0}));

    // Without a clip, sampling returns the rest pose as local matrices.
    const auto rest_local = Clip::sample_local(s, nullptr, 0.0);
    const auto world = s.world_matrices(rest_local);
    // The child adds its own 2 to the root's 1. It is listed first, so this holds only if the
    // parent's world matrix is computed before it.
    EXPECT_EQ(world[0][12], 3.0);
    EXPECT_EQ(world[1][12], 1.0);
    // The rest pose skins to identity.
    for (const auto& m : s.skin_matrices(world)) expect_mat_near(m, identity4());

    // Turning the root a quarter about z carries the child to (1, 2, 0).
    auto local = rest_local;
    local[1] = compose_local({1, 1, 1}, euler_rotation(0, 0, std::numbers::pi / 2), {1, 0, 0});
    const auto turned = s.world_matrices(local);
    // The turn takes the child's offset (2, 0, 0) to (0, 2, 0), and the root's own position adds 1
    // to x.
    EXPECT_NEAR(turned[0][12], 1.0, 1e-12);
    EXPECT_NEAR(turned[0][13], 2.0, 1e-12);
}

TEST(Skeleton, ListLengths) {
    const auto empty = Skeleton::create(make_skl({}));
    EXPECT_TRUE(empty.rest.empty());
    EXPECT_TRUE(empty.inverse_bind.empty());
    EXPECT_TRUE(empty.world_matrices({}).empty());
    EXPECT_TRUE(empty.skin_matrices({}).empty());

    const auto s = Skeleton::create(make_skl({std::nullopt, 0u}, {translated(1, 0, 0), translated(0, 1, 0)}));
    // Four local matrices for two bones: the world list follows the input's length, and entries
    // with no bone come out as identity.
    std::vector<Mat4> local(4, compose_local({1, 1, 1}, euler_rotation(0, 0, 0), {5, 5, 5}));
    const auto world = s.world_matrices(local);
    ASSERT_EQ(world.size(), 4u);
    EXPECT_EQ(world[2], identity4());
    EXPECT_EQ(world[3], identity4());
    // The skin list is as long as the shorter of the world list and the bone list: 1 of 2, then 2
    // of 4.
    EXPECT_EQ(s.skin_matrices(std::span(world).first(1)).size(), 1u);
    EXPECT_EQ(s.skin_matrices(world).size(), 2u);
}

TEST(EulerRotation, AxesAndOrder) {
    const double h = std::numbers::pi / 2;
    struct Case {
        Vec3d angles, in, out;
    };
    // The first three cases fix the turning direction of each axis. The last two fix the order:
    // with Y before X the fourth would give z, and with Z before X the fifth would give minus x.
    const Case cases[] = {
        {{h, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {{0, 0, h}, {1, 0, 0}, {0, 1, 0}},
        {{0, h, 0}, {0, 0, 1}, {1, 0, 0}},
        // X first, then Y: y -> z -> x.
        {{h, h, 0}, {0, 1, 0}, {1, 0, 0}},
        // X first, then Z: y -> z, which Z leaves alone.
        {{h, 0, h}, {0, 1, 0}, {0, 0, 1}},
    };
    for (const auto& c : cases) {
        const auto v = apply3(euler_rotation(c.angles[0], c.angles[1], c.angles[2]), c.in);
        for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(v[k], c.out[k], 1e-12);
    }
}

TEST(ComposeLocal, ScalesRowsThenTranslates) {
    const Mat3 r = euler_rotation(0, 0, std::numbers::pi / 2);
    const Mat4 m = compose_local({2, 3, 4}, r, {7, 8, 9});
    for (std::size_t k = 0; k < 3; ++k) {
        // Scaling a row applies the scale before the rotation. Here row 0 is about (0, 1, 0) and
        // becomes (0, 2, 0), while scaling columns would give (0, 3, 0).
        for (std::size_t j = 0; j < 3; ++j) EXPECT_EQ(m[4 * k + j], (k == 0 ? 2 : k == 1 ? 3 : 4) * r[3 * k + j]);
        EXPECT_EQ(m[4 * k + 3], 0.0);
    }
    EXPECT_EQ((std::array{m[12], m[13], m[14], m[15]}), (std::array{7.0, 8.0, 9.0, 1.0}));
}

}  // namespace
}  // namespace kro_anim
