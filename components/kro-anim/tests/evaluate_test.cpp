/*
 * Checks how queued clips become a pose. Most tests put clips straight into track queues, then let
 * the controller collect one sample job per playing track and apply the jobs in order to
 * rotations, translations, scales, visibility, bounds and scalars. The first job replaces and
 * later ones blend or add, while bones that no job drives keep their pose values. The last test
 * goes through play, update and sample instead.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "kro_anim/control.hpp"
#include "test_support.hpp"

namespace kro_anim {
namespace {

using test::set_bone;
using test::track;

// The bone sets must name the same bones as the tracks, set 0 for rotations, 1 for translations
// and 2 for scales. They are filled before the track lists are moved away.
std::shared_ptr<Clip> clip_with(std::vector<KeyTrack> rotations, std::vector<KeyTrack> translations,
                                std::vector<KeyTrack> scales = {}) {
    auto c = std::make_shared<Clip>();
    for (const auto& t : rotations) set_bone(c->bone_sets[0], t.bone);
    for (const auto& t : translations) set_bone(c->bone_sets[1], t.bone);
    for (const auto& t : scales) set_bone(c->bone_sets[2], t.bone);
    c->rotations = std::move(rotations);
    c->translations = std::move(translations);
    c->scales = std::move(scales);
    c->end = 100;
    return c;
}

// Four bones at translation (1, 1, 1) (pose) with tracks set up by hand.
struct Eval {
    // Four tracks with one queue each, so a test can stack up to four jobs.
    AnimController c = AnimController::create(4, 1);
    Pose pose = Pose::create(std::vector<Vec3f>(4, {1, 1, 1}), std::vector<Vec3f>(4, {1, 1, 1}), {});

    // Writes the queue directly, which bypasses layers, slots and fades: the mode and weight given
    // here are what the evaluation sees. The item covers frames 0-100, and time is the playhead in
    // frames.
    void play(std::size_t t, std::shared_ptr<Clip> clip, std::uint32_t mode, float weight, float time = 0.0f) {
        auto& q = c.tracks[t].queues[0];
        q.items.push_back(QueuedClip{1, 0, std::move(clip), 0, 1.0f, 0, 100, 30.0f, 0});
        q.time = time;
        c.tracks[t].mode = mode;
        c.tracks[t].weight = weight;
    }
    void run() { c.evaluate_pose(pose); }
};

TEST(PoseEvaluation, NothingPlayingKeepsThePose) {
    Eval e;
    e.pose.bounds = std::array<float, 6>{};
    e.pose.visible[2] = 0;
    e.pose.rotation[1] = Vec3f{1, 2, 3};
    const Pose before = e.pose;
    e.run();
    EXPECT_TRUE(e.c.sample_jobs().empty());
    // Bounds belong to the playing clips, so they are dropped even when no job runs, while the
    // hidden bone stays hidden.
    EXPECT_FALSE(e.pose.bounds);
    EXPECT_EQ(e.pose.rotation, before.rotation);
    EXPECT_EQ(e.pose.translation, before.translation);
    EXPECT_EQ(e.pose.visible, before.visible);
}

TEST(PoseEvaluation, FirstJobReplacesAndLaterJobsBlend) {
    Eval e;
    // With nothing beneath it, the first job ignores its mode and weight: the result is 0.5 and 4,
    // not half of the way there.
    e.play(0, clip_with({track(0, {0}, {{0.5, 0, 0}})}, {track(0, {0}, {{4, 0, 0}})}), blend::BLEND, 0.5f);
    e.run();
    EXPECT_EQ(e.pose.rotation[0], (Vec3f{0.5f, 0, 0}));
    EXPECT_EQ(e.pose.translation[0], (Vec3f{4, 0, 0}));
    EXPECT_EQ(e.pose.translation[1], (Vec3f{1, 1, 1}));  // not driven

    e.play(1, clip_with({}, {track(0, {0}, {{1, 2, 3}})}), blend::ADD, 1.0f);
    // The first job writes (4, 0, 0) afresh before (1, 2, 3) is added, so repeated runs don't pile
    // up.
    e.run();
    EXPECT_EQ(e.pose.translation[0], (Vec3f{5, 2, 3}));
}

TEST(PoseEvaluation, BlendOverNothingStartsFromThePose) {
    Eval e;
    e.pose.size = {2, 2, 2};
    e.pose.translation[1] = {4, 8, 12};
    e.pose.base_rotation[1] = Vec3f{0.4f, 0, 0};
    e.play(0, clip_with({}, {track(0, {0}, {{1, 0, 0}})}), blend::REPLACE, 1.0f);
    e.play(1, clip_with({track(1, {0}, {{0.8, 0, 0}})}, {track(1, {0}, {{10, 10, 10}})}), blend::BLEND, 0.25f);
    const Coverage cov = e.c.coverage();
    // The base sets hold bones first written by a blending job after the first. Bone 1 needs a
    // starting value, while bone 0 is replaced by the first job and needs none.
    EXPECT_EQ(cov.base_rotation, (BoneSet{0b10}));
    EXPECT_EQ(cov.base_translation, (BoneSet{0b10}));
    EXPECT_EQ(cov.any, (BoneSet{0b11}));
    e.run();
    // Size (2, 2, 2): a clip translation (1, 0, 0) ends as (2, 0, 0).
    EXPECT_EQ(e.pose.translation[0], (Vec3f{2, 0, 0}));
    // The rotation is the bone's first write (replace); the translation then
    // blends with the seeded (pose / size) value: 0.75 * (2, 4, 6) + 0.25 * 10.
    EXPECT_FLOAT_EQ((*e.pose.rotation[1])[0], 0.8f);
    // Size is divided out of the seed because it is multiplied in at the end: (1.5 + 2.5) * 2 = 8
    // for x, then 11 and 14 for y and z.
    EXPECT_FLOAT_EQ(e.pose.translation[1][0], (0.75f * 2 + 2.5f) * 2);
    EXPECT_FLOAT_EQ(e.pose.translation[1][1], (0.75f * 4 + 2.5f) * 2);
    EXPECT_FLOAT_EQ(e.pose.translation[1][2], (0.75f * 6 + 2.5f) * 2);
    // The size factor applies to driven bones only, otherwise this would be (2, 2, 2).
    EXPECT_EQ(e.pose.translation[2], (Vec3f{1, 1, 1}));
}

TEST(PoseEvaluation, ScalesTakeTheSizeFactor) {
    Eval e;
    e.pose.size = {2, 3, 4};
    e.play(0, clip_with({}, {}, {track(3, {0}, {{1, 1, 1}})}), blend::REPLACE, 1.0f);
    e.run();
    EXPECT_EQ(e.pose.scale[3], (Vec3f{2, 3, 4}));
    EXPECT_EQ(e.pose.scale[0], (Vec3f{1, 1, 1}));
}

TEST(PoseEvaluation, VisibilityFollowsTheFrames) {
    struct Case {
        float time;
        std::uint8_t visible;
    };
    // Bone 2 is hidden from frame 10 up to, but not including, frame 20. Times below the range,
    // far above it or not a number must leave it visible.
    const Case cases[] = {{9.9f, 1}, {10.0f, 0}, {19.99f, 0}, {20.0f, 1}, {-3.0f, 1}, {1e12f, 1}, {std::nanf(""), 1}};
    for (const auto& c : cases) {
        Eval e;
        auto clip = clip_with({}, {});
        // The second channel names bone 9 of a four-bone pose and must be skipped without writing
        // past the list.
        clip->visibility = {VisibilityChannel{{10, 20}, 2}, VisibilityChannel{{0}, 9}};
        e.play(0, clip, blend::REPLACE, 1.0f, c.time);
        // Starts hidden to show that a playing clip first makes the bones visible and then applies
        // its channels.
        e.pose.visible = {0, 0, 0, 0};
        e.run();
        EXPECT_EQ(e.pose.visible, (std::vector<std::uint8_t>{1, 1, c.visible, 1})) << c.time;
    }
}

TEST(PoseEvaluation, OnlyTheFirstQueuedClipIsSampled) {
    Eval e;
    e.play(0, clip_with({}, {track(0, {0}, {{3, 3, 3}})}), blend::REPLACE, 1.0f);
    auto& items = e.c.tracks[0].queues[0].items;
    // Items behind the front are waiting their turn, so they add no jobs and their (9, 9, 9) must
    // not show.
    for (int i = 0; i < 2; ++i) items.push_back(QueuedClip{1, 0, clip_with({}, {track(0, {0}, {{9, 9, 9}})}), 0, 1, 0, 100, 30, 0});
    EXPECT_EQ(e.c.sample_jobs().size(), 1u);
    e.run();
    EXPECT_EQ(e.pose.translation[0], (Vec3f{3, 3, 3}));
}

TEST(PoseEvaluation, BoundsUnionSkipsNotANumber) {
    Eval e;
    auto a = clip_with({}, {});
    a->bounds = {0, 0, 0, 1, 1, 1};
    auto b = clip_with({}, {});
    // A component that isn't a number leaves the other clip's value: minimum x stays 0 and maximum
    // z stays 1, while y widens to -1 and 2.
    b->bounds = {std::nanf(""), -1, 0.5f, 0.5f, 2, std::nanf("")};
    e.play(0, a, blend::REPLACE, 1.0f);
    e.play(1, b, blend::BLEND, 1.0f);
    e.run();
    ASSERT_TRUE(e.pose.bounds);
    EXPECT_EQ(*e.pose.bounds, (std::array<float, 6>{0, -1, 0, 1, 2, 1}));
}

TEST(PoseEvaluation, ScalarPassRunsOverEveryJob) {
    Eval e;
    auto clip = clip_with({}, {});
    ScalarTrack t;
    t.bone = 2;
    t.slot = 1;
    t.streamed_values = std::vector<float>{0.5f};
    clip->scalars.push_back(t);
    e.play(0, clip, blend::REPLACE, 1.0f);
    e.play(1, clip, blend::ADD, 0.5f);
    e.run();
    ASSERT_EQ(e.pose.scalars.size(), 4u);
    // The first job writes 0.5 and the second adds 0.5 * 0.5, giving 0.75. Slot 0 has no track and
    // is filled with 0, so that slot 1 keeps its index.
    EXPECT_EQ(e.pose.scalars[2], (std::vector<float>{0.0f, 0.75f}));
}

TEST(PoseEvaluation, SampleEvaluatesTheHeldPose) {
    AnimController c = AnimController::create(1, 1);
    ClipLibrary lib;
    lib.entries.push_back(ClipEntry{"Wave", clip_with({}, {track(0, {0, 30}, {{0, 0, 0}, {30, 0, 0}})}), 0, 30, 30.0f});
    c.clip_groups.push_back(lib);
    c.pose = Pose::create({{0, 0, 0}}, {{1, 1, 1}}, {});
    std::vector<AnimEvent> events;
    c.play("wave", 0, play_mode::RESTART, 0, std::nullopt, 1.0f, 0.0f);
    c.update(0, events);
    // Sampling moves the playhead first and then evaluates the controller's own pose: 0.5 s at 30
    // frames per second is frame 15, halfway from 0 to 30.
    c.sample(0.5f, events);
    EXPECT_FLOAT_EQ(c.pose->translation[0][0], 15.0f);
}

}  // namespace
}  // namespace kro_anim
