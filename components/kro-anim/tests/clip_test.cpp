/*
 * Checks clip decoding, library building and pose sampling against a small animation set. make_set
 * plans four records, writes them as bytes and parses them back, so the tests start from parsed
 * data. The sampling tests pair that set, or a hand-made clip, with tiny skeletons whose matrices
 * can be worked out by hand.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "kro_anim/lib.hpp"
#include "kro_anim/pose.hpp"
#include "kro_testkit/fas_writer.hpp"
#include "test_support.hpp"

namespace kro_anim {
namespace {

using namespace kro_testkit;

struct SetBytes {
    std::vector<std::uint8_t> bytes;
    kro_formats::AnimSet set;
};

// Record 0 "Run": two channel groups, rotation keys for bones 1 and 200,
// translation keys for bone 0, a scale track, visibility of bone 1 and a box.
// Records 1-3 are unnamed and empty; `bad_third` gives record 2 a channel of
// an unknown codec.
SetBytes make_set(bool bad_third = false) {
    FasKeyData kd;
    FasPlan plan;
    FasClipPlan run;
    run.name = "Run";
    run.frame_count = 20;
    run.rate = 10.0f;
    // The second group's bone count of 7 is the larger, which bones_animated must return; the
    // inner lists become bone_sets 0 and 1.
    run.groups = {{3, 0, {0b10}}, {7, 0, {0b1}}};
    // Factors for the packed integers: rotation 1000 times 0.001 is 1 radian, and translation 2,
    // 4, 6 times 0.5 is 1, 2, 3.
    run.scales = {0.001f, 0.5f, 1.0f};
    run.channels[0] = kd.packed_channel({{1, false, {{{0, 0, 0}, 0}, {{1000, 0, 0}, 10}}},
                                         {200, false, {{{1000, 1000, 1000}, 0}}}});
    run.channels[1] = kd.packed_channel({{0, false, {{{2, 4, 6}, 0}}}});
    run.channels[2] = kd.packed_channel({{1, false, {{{9, 9, 9}, 0}}}});
    run.key_lists = kd.key_lists({{1, {10, 20}}});
    run.extent = {-1, -2, -3, 1, 2, 3};
    plan.clips.push_back(run);
    for (int i = 0; i < 3; ++i) plan.clips.push_back(FasClipPlan{});
    if (bad_third) {
        plan.clips[2].channels[0] = kd.packed_channel({{0, false, {{{0, 0, 0}, 0}}}});
        plan.clips[2].channels[0].codec = 0x1234;
    }
    // Read after the last call on kd, so the optional channel of record 2 is covered too.
    plan.key_data = kd.w.bytes;
    SetBytes out;
    out.bytes = write_fas(plan);
    auto parsed = kro_formats::Fas::parse(out.bytes);
    EXPECT_TRUE(parsed.has_value()) << (parsed ? "" : parsed.error().to_string());
    // On a parse failure the set stays empty, and a test that then decodes record 0 stops in
    // fatal.
    if (parsed) out.set = std::move(*parsed);
    return out;
}

TEST(Clip, DecodeTakesTheRecordsFields) {
    const auto s = make_set();
    auto clip = Clip::decode(s.set, 0, nullptr);
    ASSERT_TRUE(clip.has_value()) << clip.error().to_string();
    EXPECT_EQ(clip->name, "Run");
    EXPECT_EQ(clip->bone_sets[0], (std::vector<std::uint32_t>{0b10}));
    EXPECT_EQ(clip->bone_sets[1], (std::vector<std::uint32_t>{0b1}));
    for (std::size_t g = 2; g < 6; ++g) EXPECT_TRUE(clip->bone_sets[g].empty());
    EXPECT_EQ(clip->rotations.size(), 2u);
    EXPECT_EQ(clip->translations.size(), 1u);
    EXPECT_EQ(clip->scales.size(), 1u);
    ASSERT_EQ(clip->visibility.size(), 1u);
    EXPECT_EQ(clip->visibility[0].bone, 1u);
    EXPECT_EQ(clip->visibility[0].frames, (std::vector<std::uint16_t>{10, 20}));
    EXPECT_EQ(clip->bounds, (std::array<float, 6>{-1, -2, -3, 1, 2, 3}));
    EXPECT_EQ(clip->end, 20u);
    EXPECT_EQ(clip->rate, 10.0f);

    // A record without name or extent gets a name from its index and keeps zero bounds.
    auto unnamed = Clip::decode(s.set, 3, nullptr);
    ASSERT_TRUE(unnamed.has_value());
    EXPECT_EQ(unnamed->name, "anim3");
    EXPECT_EQ(unnamed->bounds, (std::array<float, 6>{}));
}

TEST(Clip, SetsAndLibraries) {
    const auto s = make_set();
    auto clips = decode_clips(s.set, nullptr);
    ASSERT_TRUE(clips.has_value());
    ASSERT_EQ(clips->size(), 4u);
    EXPECT_EQ((*clips)[1].name, "anim1");
    EXPECT_EQ(bones_animated(s.set), 7u);

    auto lib = ClipLibrary::build(s.set, nullptr);
    ASSERT_TRUE(lib.has_value());
    ASSERT_EQ(lib->entries.size(), 4u);
    EXPECT_EQ(lib->entries[0].name, "Run");
    // The entry keeps the record's missing name, while its clip carries the generated one.
    EXPECT_FALSE(lib->entries[3].name);
    EXPECT_EQ(lib->entries[0].start, 0);
    EXPECT_EQ(lib->entries[0].end, 20);
    EXPECT_EQ(lib->entries[0].rate, 10.0f);
    for (const auto& e : lib->entries) EXPECT_TRUE(e.clip);
    EXPECT_EQ(lib->entries[3].clip->name, "anim3");

    // A copy without groups covers the case where the maximum has nothing to look at.
    kro_formats::AnimSet none = s.set;
    for (auto& c : none.clips) c.groups.clear();
    EXPECT_EQ(bones_animated(none), 0u);
}

// Record 2 fails after records 0 and 1 have decoded, yet both builders must return only the error.
TEST(Clip, FirstDecodingErrorIsReturned) {
    const auto s = make_set(true);
    const std::string expect = "codec 0x1234 not supported";
    auto clips = decode_clips(s.set, nullptr);
    ASSERT_FALSE(clips.has_value());
    EXPECT_EQ(clips.error().to_string(), expect);
    auto lib = ClipLibrary::build(s.set, nullptr);
    ASSERT_FALSE(lib.has_value());
    EXPECT_EQ(lib.error().to_string(), expect);
}

TEST(Clip, SampleLocalOverridesRestRotationAndTranslation) {
    const auto s = make_set();
    auto clip = Clip::decode(s.set, 0, nullptr);
    ASSERT_TRUE(clip.has_value());
    std::array<float, 16> scaled = test::translated(5, 5, 5);
    scaled[0] = 2.0f;  // rest scale x of bone 1 is 2
    const auto skel = Skeleton::create(test::make_skl({std::nullopt, 0u, 0u}, {test::translated(7, 8, 9), scaled}));

    // Two separate routes to the rest pose must agree exactly: no clip, and a pose with unset
    // rotations. The small whole numbers used survive the trip through float unchanged.
    EXPECT_EQ(Clip::sample_local(skel, nullptr, 5.0), skel.local_matrices(skel.rest_pose()));

    const auto local = Clip::sample_local(skel, &*clip, 5.0);
    // Bone 0: the clip's translation replaces the rest one; its rotation stays.
    EXPECT_EQ((std::array{local[0][12], local[0][13], local[0][14]}), (std::array{1.0, 2.0, 3.0}));
    EXPECT_EQ(local[0][0], 1.0);
    // Bone 1: half way to 1 rad about x, rest scale 2 (the scale track is not
    // applied), rest translation.
    const double a = 0.5 * (1000.0 * static_cast<double>(0.001f));
    const Mat4 expect = compose_local({2, 1, 1}, euler_rotation(a, 0, 0), {5, 5, 5});
    for (std::size_t i = 0; i < 16; ++i) EXPECT_NEAR(local[1][i], expect[i], 1e-12);
    // Bone 2 has no tracks; the track of bone 200 is ignored.
    EXPECT_EQ(local[2], identity4());

    // Past the last key (frame 10) the rotation wraps back to the first key by frame 20.
    const auto wrapped = Clip::sample_local(skel, &*clip, 15.0);
    // Frame 15 is half way from key 10 (1 radian) to the wrap at 20 (0), so it matches the 0.5
    // radian expected at frame 5.
    for (std::size_t i = 0; i < 16; ++i) EXPECT_NEAR(wrapped[1][i], expect[i], 1e-12);

    // skinning_pose must equal its three stages run by hand on the same local matrices.
    const auto skin = skel.skinning_pose(&*clip, 5.0);
    EXPECT_EQ(skin, skel.skin_matrices(skel.world_matrices(local)));
}

TEST(Clip, ScaleOnlyClipSamplesTheRestPose) {
    Clip clip;
    clip.scales.push_back(test::track(0, {0}, {{3, 3, 3}}));
    const auto skel = Skeleton::create(test::make_skl({std::nullopt}, {test::translated(1, 2, 3)}));
    // The factor 3 on bone 0 must leave no trace, since sample_local takes scale from the rest
    // pose.
    EXPECT_EQ(Clip::sample_local(skel, &clip, 0.0), Clip::sample_local(skel, nullptr, 0.0));
}

}  // namespace
}  // namespace kro_anim
