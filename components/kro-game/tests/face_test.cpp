#include "kro_game/match/face.hpp"

#include <gtest/gtest.h>

#include "kro_game/frontend/fe3d.hpp"

namespace {

using namespace kro_game;

kro_formats::SklBone bone(std::string name, std::uint32_t morphs) {
    kro_formats::SklBone b;
    b.name = std::move(name);
    b.morph_count = morphs;
    return b;
}

// A skinned model: a drawn mesh without morphs, a coarser level with morphs
// (not drawn), then a drawn mesh of three vertices whose morphs hang off
// "Jaw" (slots 0 and 1) and "Brow" (slots 2 to 4).
kro_assets::Model face_model() {
    kro_assets::Model m;
    m.skin = kro_assets::ModelSkin{"face.skl", {}};
    m.skin->skeleton.bones = {bone("Root", 0), bone("Jaw", 2), bone("Brow", 3)};
    kro_assets::Mesh plain;
    plain.positions = {{0, 0, 0}};
    kro_assets::Mesh coarse;
    coarse.level = 1;
    coarse.positions = {{0, 0, 0}};
    coarse.morphs[0] = {{0, {1, 1, 1}}};
    kro_assets::Mesh face;
    face.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    face.morphs[0] = {{0, {1, 0, 0}}, {7, {5, 5, 5}}};  // vertex 7 does not exist
    face.morphs[3] = {{2, {0, 0, 2}}};
    m.meshes = {plain, coarse, face};
    return m;
}

struct Write {
    std::uint64_t mesh;
    std::vector<kro_render::Vec3> positions;
};

}  // namespace

TEST(Face, OnlyDrawnMeshesWithMorphsAndBonesWithMorphsCount) {
    const auto face = Face::create(face_model());
    ASSERT_TRUE(face);
    ASSERT_EQ(face->meshes().size(), 1u);
    EXPECT_EQ(face->meshes()[0].index, 1u);  // the coarse level is not drawn
    ASSERT_EQ(face->groups().size(), 2u);
    EXPECT_EQ(face->groups()[0].name, "Jaw");
    EXPECT_EQ(face->groups()[1].first, 2u);
    EXPECT_EQ(face->groups()[1].count, 3u);

    kro_assets::Model still = face_model();
    still.meshes[2].morphs.clear();
    EXPECT_FALSE(Face::create(still));  // skinned, but no drawn morphs
    kro_assets::Model rigid = face_model();
    rigid.skin.reset();
    EXPECT_FALSE(Face::create(rigid));
}

TEST(Face, ApplyWritesRestPositionsExactlyOnceAfterWeightsGoToZero) {
    auto face = Face::create(face_model());
    ASSERT_TRUE(face);
    std::vector<Write> writes;
    const auto record = [&](const MorphMesh& m, std::span<const kro_render::Vec3> p) {
        writes.push_back({m.index, {p.begin(), p.end()}});
    };
    const std::vector<float> zero = {0.0f, 0.0f, 0.0f, 0.0f};
    face->apply(zero, record);
    face->apply({}, record);
    EXPECT_TRUE(writes.empty());  // at rest from the start

    const std::vector<float> open = {0.5f, 0.0f, 0.0f, 1.0f};
    face->apply(open, record);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].mesh, 1u);
    EXPECT_EQ(writes[0].positions,
              (std::vector<kro_render::Vec3>{{0.5f, 0, 0}, {1, 0, 0}, {0, 1, 2}}));  // vertex 7 skipped
    EXPECT_FALSE(face->at_rest());
    face->apply(open, record);
    EXPECT_EQ(writes.size(), 2u);  // active morphs are written every call

    face->apply(zero, record);
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[2].positions, (std::vector<kro_render::Vec3>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}));
    EXPECT_TRUE(face->at_rest());
    face->apply(zero, record);
    face->apply(std::vector<float>{-1.0f, -0.5f}, record);  // negative weights count as none
    EXPECT_EQ(writes.size(), 3u);
}

TEST(Face, MorphIndexFindsTheGroupIgnoringAsciiCase) {
    const auto face = Face::create(face_model());
    ASSERT_TRUE(face);
    EXPECT_EQ(face->morph_index("BROW", 2), 4u);
    EXPECT_EQ(face->morph_index("brow", 3), std::nullopt);
    EXPECT_EQ(face->morph_index("jaw", 0), 0u);
    EXPECT_EQ(face->morph_index("Nose", 0), std::nullopt);
}

TEST(Face, BoneWithMoreThan255MorphsIsCappedAndShiftsTheNextGroup) {
    kro_assets::Model m = face_model();
    m.skin->skeleton.bones = {bone("Big", 300), bone("After", 1)};
    const auto face = Face::create(m);
    ASSERT_TRUE(face);
    EXPECT_EQ(face->groups()[0].count, 255u);
    EXPECT_EQ(face->groups()[1].first, 255u);
}

TEST(Face, WeightsOfAClipReachTheHighestSlotATrackSets) {
    const auto face = Face::create(face_model());
    ASSERT_TRUE(face);
    const kro_assets::Model model = face_model();
    const auto& bones = model.skin->skeleton.bones;
    const auto track = [](std::uint16_t bone, std::uint16_t slot, float value) {
        kro_formats::ScalarTrack t;
        t.bone = bone;
        t.slot = slot;
        t.streamed_values = std::vector<float>(4, value);
        return t;
    };
    // Brow's second morph is slot 3: four weights, the last the track's.
    std::vector<kro_formats::ScalarTrack> tracks = {track(2, 1, 0.75f)};
    EXPECT_EQ(face->weights_at(tracks, bones, 0.0f), (std::vector<float>{0, 0, 0, 0.75f}));
    // Past the skeleton, past the group, or a bone without morphs: skipped;
    // a later track for a slot wins.
    tracks = {track(9, 0, 1.0f), track(1, 2, 1.0f), track(0, 0, 1.0f), track(1, 1, 0.25f), track(1, 1, 0.5f)};
    EXPECT_EQ(face->weights_at(tracks, bones, 0.0f), (std::vector<float>{0, 0.5f}));
    EXPECT_TRUE(face->weights_at({}, bones, 0.0f).empty());
}

// ---- posing the front end's models

namespace {

kro_formats::Mat4 shift(double x, double y, double z) {
    kro_formats::Mat4 m{};
    m[0] = m[5] = m[10] = m[15] = 1.0;
    m[12] = x;
    m[13] = y;
    m[14] = z;
    return m;
}

}  // namespace

TEST(FeModelPose, ChannelsWeightTheSlotsOfTheirGroupsByPosition) {
    const auto face = Face::create(face_model());
    ASSERT_TRUE(face);
    // Jaw holds slots 0 and 1, Brow 2 to 4; names match without case, values
    // past a group and groups the face lacks are left out.
    const std::vector<face::MorphChannel> channels = {
        {"BROW", {0.5f, 0.25f}}, {"Jaw", {0.125f, 0.75f, 0.9f}}, {"Nose", {1.0f}}};
    EXPECT_EQ(face::channel_weights(*face, channels), (std::vector<float>{0.125f, 0.75f, 0.5f, 0.25f}));
    EXPECT_EQ(face::channel_weights(*face, std::vector<face::MorphChannel>{{"Brow", {0.0f, 0.0f, 0.5f}}}),
              (std::vector<float>{0, 0, 0, 0, 0.5f}));
    EXPECT_TRUE(face::channel_weights(*face, {}).empty());
}

TEST(FeModelPose, SkinMatricesTakeThePoseThenTheBindPoseAndCarryTheTransform) {
    kro_anim::Skeleton skeleton;
    skeleton.bones.resize(2);
    skeleton.bind = {shift(1, 0, 0), shift(2, 0, 0)};
    skeleton.inverse_bind = {shift(-1, 0, 0), shift(-2, 0, 0)};
    kro_render::Mat4 transform{};
    transform[0] = transform[5] = transform[10] = transform[15] = 1.0f;
    transform[14] = 10.0f;

    // Bone 0 stands where the pose puts it; bone 1, past the pose, at its bind.
    const std::vector<kro_formats::Mat4> pose = {shift(5, 0, 0)};
    EXPECT_EQ(face::skin_under(skeleton, transform, pose),
              (std::vector<kro_formats::Mat4>{shift(4, 0, 10), shift(0, 0, 10)}));
    EXPECT_EQ(face::skin_under(skeleton, transform, {}),
              (std::vector<kro_formats::Mat4>{shift(0, 0, 10), shift(0, 0, 10)}));
}

TEST(FeModelPose, PuppetChannelsPairBonesWithTheirValuesInOrder) {
    kro_anim::Skeleton skeleton;
    skeleton.bones = {bone("Root", 0), bone("Jaw", 2), bone("Brow", 3)};
    const std::vector<std::vector<float>> values = {{}, {0.5f}, {0.25f, 1.0f}, {9.0f}};  // one past the bones
    const std::vector<face::MorphChannel> channels = fe3d::morph_channels(skeleton, values);
    ASSERT_EQ(channels.size(), 2u);
    EXPECT_EQ(channels[0].name, "Jaw");
    EXPECT_EQ(channels[0].values, std::vector<float>{0.5f});
    EXPECT_EQ(channels[1].name, "Brow");
    EXPECT_EQ(channels[1].values, (std::vector<float>{0.25f, 1.0f}));
    EXPECT_TRUE(fe3d::morph_channels(skeleton, std::vector<std::vector<float>>{{1.0f}}).size() == 1);
}
