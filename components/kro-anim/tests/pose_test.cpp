/*
 * Checks how poses are created, blended, turned into local matrices and written to by clip tracks.
 * The creation and lerp tests start from one two-bone pose and change only the fields under test,
 * so an expected value can be worked out from its few literals. The clip tests build tracks in
 * code and run them into a PoseScratch for rotation, translation and scale, or straight into a
 * Pose for scalars. There the result depends on the mode bits, the weight and, in the scratch, on
 * whether the bone was written before.
 */
#include "kro_anim/pose.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "test_support.hpp"

namespace kro_anim {
namespace {

using test::make_skl;
using test::track;

// The counts give bone 0 no scalars and bone 1 two, so list lengths differ between bones and an
// index mix-up shows.
Pose two_bone_pose() {
    const std::size_t counts[] = {0, 2};
    return Pose::create({{1, 2, 3}, {4, 5, 6}}, {{1, 1, 1}, {2, 2, 2}}, counts);
}

TEST(Pose, CreateFillsDefaults) {
    const Pose p = two_bone_pose();
    EXPECT_EQ(p.rotation.size(), 2u);
    EXPECT_FALSE(p.rotation[0]);
    EXPECT_EQ(p.visible, (std::vector<std::uint8_t>{1, 1}));
    EXPECT_EQ(p.scalars, (std::vector<std::vector<float>>{{}, {0.0f, 0.0f}}));
    EXPECT_FALSE(p.bounds);
    EXPECT_EQ(p.size, (Vec3f{1, 1, 1}));
}

// The target comes first and the start second: lerp(b, a, t) goes from a at t = 0 to b at t = 1.
TEST(PoseLerp, EndsAndMixedFields) {
    Pose a = two_bone_pose();
    a.rotation[0] = Vec3f{0.1f, 0.2f, 0.3f};
    a.rotation[1] = Vec3f{1, 1, 1};
    a.scalars[1] = {0.5f, 0.25f};
    Pose b = two_bone_pose();
    b.rotation[0] = Vec3f{0.5f, 0.6f, 0.7f};  // b's rotation 1 is absent
    b.translation[0] = {3, 2, 1};
    b.scale[1] = {4, 4, 4};
    b.scalars[1] = {1.0f, 1.0f};
    b.scalars[0] = {9.0f};  // a's list differs in length
    b.visible = {0, 1};
    b.size = {2, 2, 2};
    b.bounds = std::array<float, 6>{0, 0, 0, 1, 1, 1};

    // A t above 1 does not extrapolate: the target comes back as it is, including its absent
    // rotation for bone 1.
    const Pose end = Pose::lerp(b, a, 1.5f);
    EXPECT_EQ(end.rotation, b.rotation);
    EXPECT_EQ(end.translation, b.translation);

    // Zero, negative and NaN all count as the start. NaN fails every ordered comparison, so a
    // clamp written the other way round could let it through into the pose.
    for (const float t : {0.0f, -1.0f, std::nanf("")}) {
        const Pose p = Pose::lerp(b, a, t);
        ASSERT_TRUE(p.rotation[0]);
        // Angles get a tolerance here, while translation, scale and scalars must equal the start
        // exactly.
        for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR((*p.rotation[0])[k], (*a.rotation[0])[k], 1e-6);
        // A rotation missing on one side is not blended: the target's absence wins even at t = 0,
        // although the start has a value.
        EXPECT_FALSE(p.rotation[1]);
        EXPECT_EQ(p.translation, a.translation);
        EXPECT_EQ(p.scale, a.scale);
        EXPECT_EQ(p.scalars[1], a.scalars[1]);
        // Lists of different length cannot be paired slot by slot, so the target's list is taken
        // whole. Visibility, size and bounds likewise come from the target at any t.
        EXPECT_EQ(p.scalars[0], b.scalars[0]);
        EXPECT_EQ(p.visible, b.visible);
        EXPECT_EQ(p.size, b.size);
        EXPECT_EQ(p.bounds, b.bounds);
    }

    const Pose half = Pose::lerp(b, a, 0.5f);
    // Midpoints: 1 to 3 gives 2, 2 to 4 gives 3, and 0.25 to 1 gives 0.625.
    EXPECT_FLOAT_EQ(half.translation[0][0], 2.0f);
    EXPECT_FLOAT_EQ(half.scale[1][0], 3.0f);
    EXPECT_FLOAT_EQ(half.scalars[1][1], 0.625f);
}

TEST(PoseLerp, AnglesTakeTheShorterWay) {
    struct Case {
        float a, b, t, expect;
    };
    // From 3 to -3 the plain difference is -6; adding a full turn leaves about 0.283, and half of
    // that on top of 3 gives pi. The result is not wrapped back into a range, so the mirrored case
    // ends at -pi.
    const Case cases[] = {
        {3.0f, -3.0f, 0.5f, 3.1415927f},   // through pi, not through 0
        {-3.0f, 3.0f, 0.5f, -3.1415927f},
        {0.25f, -0.25f, 0.5f, 0.0f},
        {0.0f, 6.0f, 1.0f, 6.0f},          // t = 1 copies the target
    };
    for (const auto& c : cases) {
        Pose a = two_bone_pose(), b = two_bone_pose();
        a.rotation[0] = Vec3f{c.a, 0, 0};
        b.rotation[0] = Vec3f{c.b, 0, 0};
        EXPECT_NEAR((*Pose::lerp(b, a, c.t).rotation[0])[0], c.expect, 1e-5) << c.a << " -> " << c.b;
    }
}

TEST(Pose, RestPoseMatricesEqualRestSampling) {
    std::array<float, 16> m = test::translated(0.1f, 0.2f, 0.3f);
    // A scale of 2 on the root's x axis makes the comparison cover scale as well as translation.
    m[0] = 2.0f;
    const auto s = Skeleton::create(make_skl({std::nullopt, 0u}, {m, test::translated(1, 0, 0)}));
    const Pose rest = s.rest_pose();
    EXPECT_EQ(rest.translation.size(), 2u);
    EXPECT_EQ(rest.scalars.size(), 2u);
    const auto from_pose = s.local_matrices(rest);
    // A null clip samples the rest pose, which serves as the reference for the pose path.
    const auto from_clip = Clip::sample_local(s, nullptr, 0.0);
    for (std::size_t b = 0; b < 2; ++b)
        for (std::size_t i = 0; i < 16; ++i) EXPECT_NEAR(from_pose[b][i], from_clip[b][i], 1e-7);

    // A pose with fewer bones falls back to rest values; a rotation entry applies.
    Pose short_pose = Pose::create({}, {}, {});
    EXPECT_EQ(s.local_matrices(short_pose), from_clip);
    Pose turned = rest;
    turned.rotation[1] = Vec3f{0, 0, 1.5707964f};
    const auto turned_local = s.local_matrices(turned);
    // Translation sits in elements 12 to 14, so elements 0 to 2 are the image of the x axis; a
    // quarter turn about z moves its length into element 1.
    EXPECT_NEAR(turned_local[1][1], 1.0, 1e-7);  // x axis now along y
}

// One row of the mode table. When bone_weights is absent, a null pointer is passed and w applies
// to the bone.
struct ApplyCase {
    std::uint32_t mode;
    float w;
    std::optional<std::vector<float>> bone_weights;
    float expect;  // for a = 2, sample = 10
};

TEST(PoseApplyClip, ModesOnWrittenBones) {
    // Mode 1 takes the sample and ignores w. Mode 2 blends: 2 + (10 - 2) * 0.25 = 4. Mode 4 adds:
    // 2 + 10 * 0.5 = 7. Mode 8 blends by the bone's own weight: 2 + 8 * 0.75 = 8, or 6 with the
    // fallback w of 0.5.
    const ApplyCase cases[] = {
        {1, 0.5f, std::nullopt, 10.0f},
        {2, 0.25f, std::nullopt, 4.0f},
        {4, 0.5f, std::nullopt, 7.0f},
        {8, 0.5f, std::vector<float>{0.0f, 0.75f}, 8.0f},  // bone 1's own weight
        {8, 0.5f, std::vector<float>{0.0f}, 6.0f},         // list too short: w
        {3, 1.0f, std::nullopt, 2.0f},                     // two bits: unchanged
        {0, 1.0f, std::nullopt, 2.0f},
        {16, 1.0f, std::nullopt, 2.0f},
    };
    Clip clip;
    clip.translations.push_back(track(1, {0}, {{10, 10, 10}}));
    for (const auto& c : cases) {
        // Bone 1 is marked as written, otherwise the first write would replace the value and hide
        // the mode.
        PoseScratch scratch{std::vector<Vec3f>(2), std::vector<Vec3f>(2, {2, 2, 2}), std::vector<Vec3f>(2), {0, 1}};
        Pose::apply_clip(clip, 0.0f, c.mode, c.bone_weights ? &*c.bone_weights : nullptr, c.w, scratch);
        EXPECT_FLOAT_EQ(scratch.translation[1][0], c.expect) << "mode " << c.mode;
    }
}

TEST(PoseApplyClip, FirstWriteReplacesWhateverTheMode) {
    Clip clip;
    clip.rotations.push_back(track(0, {0}, {{1, 2, 3}}));
    clip.translations.push_back(track(0, {0}, {{4, 5, 6}}));
    clip.scales.push_back(track(5, {0}, {{9, 9, 9}}));  // beyond the scratch: skipped
    clip.scales.push_back(KeyTrack{{}, {}, 1});         // no keys: skipped
    for (const std::uint32_t mode : {4u, 3u}) {
        // No bone is marked as written, and the sevens show which values were left alone.
        PoseScratch scratch{std::vector<Vec3f>(2, {7, 7, 7}), std::vector<Vec3f>(2, {7, 7, 7}),
                            std::vector<Vec3f>(2, {7, 7, 7}), {0, 0}};
        Pose::apply_clip(clip, 0.0f, mode, nullptr, 0.0f, scratch);
        EXPECT_EQ(scratch.rotation[0], (Vec3f{1, 2, 3}));
        // The rotation wrote the bone, so the translation combined: add with w 0
        // keeps the old value, two bits leave it unchanged.
        EXPECT_EQ(scratch.translation[0], (Vec3f{7, 7, 7}));
        EXPECT_EQ(scratch.scale[1], (Vec3f{7, 7, 7}));
        // The track without keys must not mark bone 1, or a later clip would combine with a value
        // nobody wrote.
        EXPECT_EQ(scratch.written, (std::vector<std::uint8_t>{1, 0}));
    }
}

TEST(PoseApplyScalars, ExtendsListsAndBlends) {
    Clip clip;
    ScalarTrack t;
    // Two streamed samples, read halfway at time 0.5, give 0.75.
    t.streamed_values = std::vector<float>{0.5f, 1.0f};
    t.bone = 1;
    t.slot = 5;
    clip.scalars.push_back(t);
    ScalarTrack far = t;
    far.bone = 9;  // beyond the pose
    clip.scalars.push_back(far);

    struct Case {
        std::uint32_t mode;
        float expect;  // at time 0.5 (value 0.75), weight 0.5, over a slot value of 0 or 1
    };
    // From an empty slot, modes 1, 2 and 4 all give 0.75 * 0.5 = 0.375. Mode 8 changes no value,
    // yet the list still grows to six entries.
    const Case fresh[] = {{1, 0.375f}, {2, 0.375f}, {4, 0.375f}, {8, 0.0f}};
    for (const auto& c : fresh) {
        Pose p = Pose::create({{0, 0, 0}, {0, 0, 0}}, {{1, 1, 1}, {1, 1, 1}}, {});
        Pose::apply_scalars(clip, 0.5f, c.mode, 0.5f, p);
        // The track for bone 9 must not add lists to the pose.
        ASSERT_EQ(p.scalars.size(), 2u);
        ASSERT_EQ(p.scalars[1].size(), 6u);
        for (std::size_t k = 0; k < 5; ++k) EXPECT_EQ(p.scalars[1][k], 0.0f);
        EXPECT_FLOAT_EQ(p.scalars[1][5], c.expect);
    }
    // A slot value of 1 tells the modes apart: 1 stores 0.75 * 0.5, 2 gives 1 + (0.75 - 1) * 0.5 =
    // 0.875, and 4 gives 1 + 0.375. Unlike in apply_clip, mode 1 scales by the weight here.
    const Case over_one[] = {{1, 0.375f}, {2, 0.875f}, {4, 1.375f}, {8, 1.0f}};
    for (const auto& c : over_one) {
        Pose p = Pose::create({{0, 0, 0}, {0, 0, 0}}, {{1, 1, 1}, {1, 1, 1}}, {});
        p.scalars = {{}, std::vector<float>(6, 1.0f)};
        Pose::apply_scalars(clip, 0.5f, c.mode, 0.5f, p);
        EXPECT_FLOAT_EQ(p.scalars[1][5], c.expect) << "mode " << c.mode;
    }
}

}  // namespace
}  // namespace kro_anim
