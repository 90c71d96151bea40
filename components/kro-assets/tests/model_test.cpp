#include "kro_assets/model.hpp"
#include "kro_testkit/limited_child.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <numbers>
#include <random>

#include <gtest/gtest.h>

#include "kro_formats/load_budget.hpp"
#include "kro_testkit/fpm_writer.hpp"
#include "kro_testkit/fsh_writer.hpp"
#include "kro_testkit/skl_writer.hpp"

namespace {

using namespace kro_assets;
using namespace kro_testkit;

FpmVertex vertex(float x, float y, float z, std::uint8_t slot = 0) {
    FpmVertex v;
    v.position = {x, y, z};
    v.normal = {0, 0, -1};
    v.uv = {x / 2, y / 2};
    v.slot = slot;
    return v;
}

FpmMeshPlan mesh_of(std::uint32_t format, std::vector<FpmVertex> vertices, std::vector<std::uint16_t> strip) {
    FpmMeshPlan m;
    m.format = format;
    m.vertices = std::move(vertices);
    m.strip = std::move(strip);
    return m;
}

FpmMeshPlan triangle(std::uint32_t format = FPM_FORMAT_UV) {
    return mesh_of(format, {vertex(0, 0, 0), vertex(1, 0, 0), vertex(0, 1, 0)}, {0, 1, 2});
}

FpmMorphSlotPlan morph_slot(std::uint32_t vertex, std::array<float, 3> delta) {
    return FpmMorphSlotPlan{true, {FpmMorphRun{vertex, {delta}, std::nullopt}}, std::nullopt};
}

SklBonePlan bone(std::optional<std::uint32_t> parent = {}, Matrix4f local = identity4()) {
    SklBonePlan b;
    b.name = "bone";
    b.parent = parent;
    b.local = local;
    return b;
}

// A chain of `count` bones, each one unit along x from its parent.
std::vector<std::uint8_t> skeleton_of(std::size_t count) {
    SklPlan plan;
    for (std::size_t i = 0; i < count; ++i)
        plan.bones.push_back(bone(i ? std::optional(static_cast<std::uint32_t>(i - 1)) : std::nullopt,
                                  i ? translation4(1, 0, 0) : identity4()));
    return build_skl(plan);
}

// Two bones: the root, and a second one at x = 1 turned by `degrees` about y.
std::vector<std::uint8_t> bent_skeleton(float degrees) {
    SklPlan plan;
    plan.bones = {bone(), bone(0, rotation_y4(degrees, 1, 0, 0))};
    return build_skl(plan);
}

// A strip of two quads along x: the first column of vertices on bone 0, the
// last on bone 1 (one unit along its own x). Bent by the right skeleton, its
// faces keep their winding; folded back by 180 degrees, the seam faces flip.
FpmMeshPlan bent_strip() {
    FpmMeshPlan m = mesh_of(FPM_FORMAT_SKINNED,
                            {vertex(0, 0, 0), vertex(0, 1, 0), vertex(1, 0, 0), vertex(1, 1, 0), vertex(1, 0, 0, 1),
                             vertex(1, 1, 0, 1)},
                            {0, 1, 2, 3, 4, 5});
    m.palette = std::vector<std::uint8_t>{0, 1};
    m.morphs = FpmMorphPlan{20, {morph_slot(4, {1, 0, 0})}};
    return m;
}

class ModelData : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device rd;
        root_ = fs::temp_directory_path() / fmt::format("kro-model-{:016x}", (std::uint64_t{rd()} << 32) | rd());
        fs::create_directories(root_);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    void write(std::string_view relative, std::span<const std::uint8_t> bytes) {
        const fs::path path = root_ / fs::path(relative);
        fs::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    void write(std::string_view relative, std::string_view text) {
        write(relative, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    }
    void write_commons(std::size_t bones) {
        for (auto name : COMMON_SKELETONS) write(name, skeleton_of(bones));
    }
    GameData open() {
        auto data = GameData::open(root_);
        EXPECT_TRUE(data) << data.error().to_string();
        return std::move(*data);
    }
    DataResult<Model> load(std::string_view key) {
        const GameData data = open();
        return load_model(data, TextureLibrary::load(data), key);
    }
    std::vector<std::string> candidate_keys(std::string_view model, std::uint64_t n) {
        const GameData data = open();
        auto found = skeleton_candidates(data, model, n);
        if (!found) return {found.error().to_string()};
        std::vector<std::string> keys;
        for (const auto& c : *found) keys.push_back(c.key);
        return keys;
    }

    fs::path root_;
};

std::string error_of(const DataResult<Model>& r) { return r ? std::string("ok") : r.error().to_string(); }

std::vector<std::uint8_t> one_texture(std::uint8_t red) {
    return write_fsh({"SHPI", "G264", {{"img", {fsh_image_block(0x7D, 1, 1, {fsh_pixels_32bit({{red, 0, 0, 255}})})}}}});
}

TEST_F(ModelData, StaticModelMaterialsAndMeshes) {
    write("Data/Meadow/GFX/Grass01.fsh", one_texture(1));
    write("Data/Meadow/GFX/Flag01.fsh", one_texture(2));
    write("Data/Meadow/Meadow.gro", "flag {\n { map Flag01\n alphafunc greater 128 }\n}\n");

    FpmMeshPlan plain = triangle();
    FpmMeshPlan degenerate = mesh_of(FPM_FORMAT_COLOUR, {vertex(0, 0, 0), vertex(1, 0, 0)}, {0, 0, 1});
    FpmMeshPlan coloured = triangle(FPM_FORMAT_COLOUR);
    coloured.vertices[1].colour = {10, 20, 30, 40};
    coloured.material = 1;
    coloured.morphs = FpmMorphPlan{7, {FpmMorphSlotPlan{false, {}, {}}, morph_slot(2, {0.5f, 0, 0}), morph_slot(0, {0, 1, 0})}};
    FpmMeshPlan lit = triangle(FPM_FORMAT_NORMAL);
    lit.material = 2;
    lit.mesh_flag = true;
    FpmPlan plan;
    plan.root_matrix = translation4(1, 2, 3);
    plan.materials = {{"Grass01", 0, (1u << 16) | (1u << 18) | 0x1234}, {"FLAG", 0, 1u << 17}, {"missing", 0, 1u << 19}};
    plan.parts = {{{FpmLevelPlan{{plain, degenerate, coloured}, 0}, FpmLevelPlan{{}, 0}, FpmLevelPlan{{lit}, 0}}}};
    write("Data/Meadow/Models/Post.fpm", build_fpm(plan));

    auto model = load("DATA\\Meadow\\models\\post.FPM");
    ASSERT_TRUE(model) << error_of(model);
    EXPECT_EQ(model->key, "DATA\\Meadow\\models\\post.FPM");
    EXPECT_FALSE(model->skin);
    EXPECT_EQ(model->root_matrix, translation4(1, 2, 3));

    ASSERT_EQ(model->materials.size(), 3u);
    const ModelMaterial& grass = model->materials[0];
    EXPECT_EQ(grass.name, "Grass01");
    EXPECT_EQ(grass.texture, "Data/Meadow/GFX/Grass01.fsh");
    EXPECT_FALSE(grass.render_state);
    EXPECT_FALSE(grass.picture);
    EXPECT_EQ(grass.bit16, true);
    EXPECT_FALSE(grass.bit17);
    EXPECT_TRUE(grass.bit18);
    EXPECT_TRUE(grass.bit19_clear);
    EXPECT_EQ(grass.flag_bits, 0x1234);
    const ModelMaterial& flag = model->materials[1];
    EXPECT_EQ(flag.texture, "Data/Meadow/GFX/Flag01.fsh");
    ASSERT_TRUE(flag.render_state);
    EXPECT_TRUE(flag.render_state->alpha_ref);
    EXPECT_EQ(flag.bit16, false);
    EXPECT_TRUE(flag.bit17);
    EXPECT_FALSE(model->materials[2].texture);
    EXPECT_FALSE(model->materials[2].bit19_clear);

    // The degenerate mesh is left out; the others keep their material and level.
    ASSERT_EQ(model->meshes.size(), 3u);
    const Mesh& m0 = model->meshes[0];
    EXPECT_EQ(m0.positions, (std::vector<Vec3>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}));
    EXPECT_EQ(m0.uvs[1], (std::array<float, 2>{0.5f, 0}));
    EXPECT_EQ(m0.indices, (std::vector<std::uint32_t>{0, 1, 2}));
    EXPECT_FALSE(m0.normals);
    EXPECT_FALSE(m0.colours);
    EXPECT_FALSE(m0.bones);
    EXPECT_TRUE(m0.morphs.empty());

    const Mesh& m1 = model->meshes[1];
    EXPECT_EQ(m1.material, 1u);
    EXPECT_EQ(m1.level, 0u);
    ASSERT_TRUE(m1.colours);
    EXPECT_EQ((*m1.colours)[1], (std::array<std::uint8_t, 4>{30, 20, 10, 40}));
    EXPECT_FALSE(m1.normals);
    ASSERT_EQ(m1.morphs.size(), 2u);
    ASSERT_EQ(m1.morphs.count(8), 1u);
    ASSERT_EQ(m1.morphs.at(8).size(), 1u);
    EXPECT_EQ(m1.morphs.at(8)[0].vertex, 2u);
    EXPECT_EQ(m1.morphs.at(8)[0].delta, (Vec3{0.5f, 0, 0}));
    EXPECT_EQ(m1.morphs.at(9)[0].vertex, 0u);

    const Mesh& m2 = model->meshes[2];
    EXPECT_EQ(m2.level, 2u);
    EXPECT_EQ(m2.material, 2u);
    EXPECT_TRUE(m2.mesh_flag);
    EXPECT_FALSE(m0.mesh_flag);
    ASSERT_TRUE(m2.normals);
    EXPECT_EQ((*m2.normals)[0], (Vec3{0, 0, -1}));

    // The static model's bounds go through its root matrix.
    auto box = model->bounds();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->first, (Vec3{1, 2, 3}));
    EXPECT_EQ(box->second, (Vec3{2, 3, 3}));
    EXPECT_EQ(model->morph_numbers(), (std::vector<std::uint16_t>{8, 9}));
}

TEST_F(ModelData, BentStripPicksTheSkeletonThatKeepsItsWinding) {
    // The folding skeleton comes first in key order, so only the score can pass it over.
    write("Data/Players/Bent/Bent_A.skl", bent_skeleton(180));
    write("Data/Players/Bent/Bent_B.skl", bent_skeleton(30));
    FpmMeshPlan unskinned = triangle(FPM_FORMAT_NORMAL);
    FpmPlan plan = fpm_of_meshes({bent_strip(), unskinned});
    plan.root_matrix = translation4(100, 0, 0);
    write("Data/Players/Bent/Bent.fpm", build_fpm(plan));

    auto model = load("Data/Players/Bent/Bent.fpm");
    ASSERT_TRUE(model) << error_of(model);
    ASSERT_TRUE(model->skin);
    EXPECT_EQ(model->skin->skeleton_key, "Data/Players/Bent/Bent_B.skl");
    EXPECT_EQ(model->skin->skeleton.bones.size(), 2u);

    ASSERT_EQ(model->meshes.size(), 2u);
    const Mesh& strip = model->meshes[0];
    ASSERT_TRUE(strip.bones);
    EXPECT_EQ(*strip.bones, (std::vector<std::uint16_t>{0, 0, 0, 0, 1, 1}));
    // Bone 1 stands at x = 1 turned 30 degrees: its local (1, y, 0) is (1 + cos 30, y, -sin 30).
    const double c = std::cos(std::numbers::pi / 6), s = std::sin(std::numbers::pi / 6);
    EXPECT_EQ(strip.positions[3], (Vec3{1, 1, 0}));
    EXPECT_NEAR(strip.positions[5][0], 1 + c, 1e-6);
    EXPECT_NEAR(strip.positions[5][1], 1, 1e-6);
    EXPECT_NEAR(strip.positions[5][2], -s, 1e-6);
    ASSERT_TRUE(strip.normals);
    EXPECT_NEAR((*strip.normals)[4][0], -s, 1e-6);
    EXPECT_NEAR((*strip.normals)[4][2], -c, 1e-6);
    // The morph delta turns with the bone but does not move with it.
    ASSERT_EQ(strip.morphs.count(20), 1u);
    const MorphDelta& d = strip.morphs.at(20).at(0);
    EXPECT_EQ(d.vertex, 4u);
    EXPECT_NEAR(d.delta[0], c, 1e-6);
    EXPECT_NEAR(d.delta[2], -s, 1e-6);

    // A mesh of another format keeps its file positions and has no bones.
    EXPECT_EQ(model->meshes[1].positions[1], (Vec3{1, 0, 0}));
    EXPECT_FALSE(model->meshes[1].bones);

    // Skinned points stand as they are: the root matrix is not applied.
    EXPECT_EQ(model->transform_point({1, 2, 3}), (Vec3{1, 2, 3}));
}

TEST_F(ModelData, SkinnedVertexRangesAndEmptySamples) {
    write_commons(1);  // too few bones for anything but bone 0
    struct Case {
        const char* what;
        std::uint8_t stride;
        bool skin;
    };
    const Case cases[] = {{"37 bytes: one vertex", 37, true}, {"35 bytes: none", 35, false}};
    for (const auto& c : cases) {
        FpmMeshPlan m = mesh_of(FPM_FORMAT_SKINNED, {vertex(0, 0, 0)}, {});
        m.stride = c.stride;
        m.palette = std::vector<std::uint8_t>{0};
        FpmMeshPlan visible = triangle();
        write("m/r.fpm", build_fpm(fpm_of_meshes({m, visible})));
        auto model = load("m/r.fpm");
        ASSERT_TRUE(model) << c.what << ": " << error_of(model);
        EXPECT_EQ(model->skin.has_value(), c.skin) << c.what;
        if (c.skin) {
            EXPECT_EQ(model->skin->skeleton_key, COMMON_SKELETONS[0]) << c.what;
        }
        EXPECT_EQ(model->meshes.size(), 1u) << c.what;
    }
}

TEST_F(ModelData, LoadFailures) {
    write_commons(2);
    write("Bad/x.skl", std::string_view("skl0"));
    write("Bad/bad.fpm", std::string_view("FPM2...."));

    FpmMeshPlan no_palette = mesh_of(FPM_FORMAT_SKINNED, {vertex(0, 0, 0)}, {});
    FpmMeshPlan slot_past = mesh_of(FPM_FORMAT_SKINNED, {vertex(0, 0, 0, 3)}, {});
    slot_past.palette = std::vector<std::uint8_t>{0};
    FpmMeshPlan high_bone = mesh_of(FPM_FORMAT_SKINNED, {vertex(0, 0, 0)}, {});
    high_bone.palette = std::vector<std::uint8_t>{5};
    FpmMeshPlan unknown = triangle();
    unknown.format = 0x999;
    unknown.stride = 20;

    struct Case {
        std::string key;
        std::optional<FpmMeshPlan> mesh;
        std::string error;
    };
    const Case cases[] = {
        {"m/absent.fpm", std::nullopt, "m/absent.fpm: not found in the game data"},
        {"Bad/bad.fpm", std::nullopt, "Bad/bad.fpm: not FPM1"},
        {"m/p.fpm", no_palette, "m/p.fpm: palette entry: not found in the game data"},
        {"m/q.fpm", slot_past, "m/q.fpm: palette entry: not found in the game data"},
        {"m/n.fpm", high_bone, "m/n.fpm: no skeleton with more than 5 bones: not found in the game data"},
        {"Bad/s.fpm", high_bone, "Bad/x.skl: not skl1"},
        {"m/u.fpm", unknown, "m/u.fpm: unknown vertex format 0x999"},
    };
    for (const auto& c : cases)
        if (c.mesh) write(c.key, build_fpm(fpm_of_meshes({*c.mesh})));
    for (const auto& c : cases) EXPECT_EQ(error_of(load(c.key)), c.error) << c.key;
}

// Indices are not checked at load, yet no consumer may read past a vertex
// list: the model loads, without the triangles and morph deltas that point
// past its vertices.
TEST_F(ModelData, TrianglesAndDeltasPastTheVerticesAreDropped) {
    // Strip 0 1 2 5: the second triangle names vertex 5 of three.
    FpmMeshPlan past_end = triangle();
    past_end.strip = {0, 1, 2, 5};
    // Six vertices by the file's stride byte, three when decoded at 20 bytes.
    FpmMeshPlan short_stride = triangle();
    short_stride.stride = 10;
    short_stride.vertex_count = 6;
    short_stride.morphs = FpmMorphPlan{0, {FpmMorphSlotPlan{true,
                                                           {FpmMorphRun{1, {{1, 2, 3}}, std::nullopt},
                                                            FpmMorphRun{5, {{1, 1, 1}}, std::nullopt}},
                                                           std::nullopt}}};
    // Nothing left of a mesh whose every triangle points past its vertices.
    FpmMeshPlan only_past = triangle();
    only_past.strip = {3, 4, 5};
    write("m/t.fpm", build_fpm(fpm_of_meshes({past_end, short_stride, only_past})));

    auto model = load("m/t.fpm");
    ASSERT_TRUE(model) << error_of(model);
    ASSERT_EQ(model->meshes.size(), 2u);
    EXPECT_EQ(model->meshes[0].indices, (std::vector<std::uint32_t>{0, 1, 2}));
    const Mesh& morphed = model->meshes[1];
    EXPECT_EQ(morphed.positions.size(), 3u);
    ASSERT_EQ(morphed.morphs.size(), 1u);
    const auto& deltas = morphed.morphs.at(0);
    ASSERT_EQ(deltas.size(), 1u);
    EXPECT_EQ(deltas[0].vertex, 1u);
    EXPECT_EQ(deltas[0].delta, (Vec3{1, 2, 3}));
}

TEST_F(ModelData, CandidateGroups) {
    write_commons(2);
    write("stadium/a/x.skl", skeleton_of(20));
    write("other/b_body.skl", skeleton_of(40));
    write("M/S2.skl", skeleton_of(35));
    write("M/s1.skl", skeleton_of(30));
    write("k39/k.skl", skeleton_of(39));
    write("k38/k.skl", skeleton_of(38));
    write("k40/k.skl", skeleton_of(40));
    write("top_a.skl", skeleton_of(5));
    write("sf/s.skl", skeleton_of(10));
    write("sf/sub/deep.skl", skeleton_of(50));
    write("sf/sub0.skl", skeleton_of(12));

    const std::string sma(COMMON_SKELETONS[0]), med(COMMON_SKELETONS[1]);
    struct Case {
        std::string model;
        std::uint64_t n;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        // The folder's skeleton is too small; one named after the model's stem serves.
        {"stadium/a/b.fpm", 25, {"other/b_body.skl"}},
        {"stadium/a/b.fpm", 19, {"stadium/a/x.skl"}},
        {"m\\A.FPM", 29, {"M/s1.skl", "M/S2.skl"}},
        {"m/a.fpm", 30, {"M/S2.skl"}},
        // 39 bones bring in the common skeletons, whatever their size.
        {"k39/a.fpm", 10, {"k39/k.skl", sma, med}},
        {"k38/a.fpm", 10, {"k38/k.skl"}},
        {"k40/a.fpm", 10, {"k40/k.skl"}},
        // A subfolder's skeletons are not the folder's.
        {"sf/a.fpm", 11, {"sf/sub0.skl"}},
        {"sf/a.fpm", 12, {}},
        // No folder: the skeletons at the top of the index.
        {"top.fpm", 4, {"top_a.skl"}},
        // Nothing fits in the folder or by name: the common skeletons.
        {"q/zzz.fpm", 1, {sma, med}},
        {"q/zzz.fpm", 2, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(candidate_keys(c.model, c.n), c.want) << c.model << " " << c.n;
}

TEST_F(ModelData, MissingCommonSkeletonEndsTheSearch) {
    write("k39/k.skl", skeleton_of(39));
    EXPECT_EQ(candidate_keys("k39/a.fpm", 3),
              std::vector<std::string>{"frontend/Common/Misc/sma_common.skl: not found in the game data"});
    EXPECT_EQ(candidate_keys("none/a.fpm", 3),
              std::vector<std::string>{"frontend/Common/Misc/sma_common.skl: not found in the game data"});
}

// Each skeleton file tried is drawn from the load's files and its skeleton
// bytes: past them the rest are not read, and the budget says the line.
TEST_F(ModelData, SkeletonsTriedAreDrawnFromTheLoadsFiles) {
    for (int i = 0; i < 4; ++i) write(fmt::format("team/s{}.skl", i), skeleton_of(10));
    const std::uint64_t size = skeleton_of(10).size();
    struct Case {
        kro_formats::LoadCost cost;
        std::uint64_t limit;
        std::string line;
    };
    for (const Case& c : {Case{kro_formats::LoadCost::Files, 2, "team/s2.skl: left out: the match opens more than 2 files"},
                          Case{kro_formats::LoadCost::SkeletonBytes, 3 * size - 1,
                               fmt::format("team/s2.skl: left out: the match reads more than {} bytes of skeleton files",
                                           3 * size - 1)}}) {
        kro_formats::LoadLimits limits = kro_formats::LoadLimits::game();
        limits[c.cost] = c.limit;
        std::vector<std::string> lines;
        kro_formats::LoadBudget load("the match", limits, [&](std::string_view line) { lines.emplace_back(line); });
        const kro_formats::LoadBudget::Scope in_load(load);
        EXPECT_EQ(candidate_keys("team/a.fpm", 3), (std::vector<std::string>{"team/s0.skl", "team/s1.skl"})) << c.line;
        // A second model of the folder reads nothing again.
        EXPECT_EQ(candidate_keys("team/b.fpm", 3), (std::vector<std::string>{"team/s0.skl", "team/s1.skl"})) << c.line;
        EXPECT_EQ(lines, std::vector<std::string>{c.line});
    }

    std::vector<std::string> lines;

    // Past the candidates one model tries, the rest are left out, told once.
    for (std::size_t i = 0; i <= MAX_SKELETON_CANDIDATES; ++i) write(fmt::format("many/s{:03}.skl", i), skeleton_of(10));
    lines.clear();
    kro_formats::LoadBudget wide("the match", kro_formats::LoadLimits::game(),
                                 [&](std::string_view line) { lines.emplace_back(line); });
    const kro_formats::LoadBudget::Scope in_wide(wide);
    EXPECT_EQ(candidate_keys("many/a.fpm", 3).size(), MAX_SKELETON_CANDIDATES);
    EXPECT_EQ(lines, std::vector<std::string>{fmt::format("many/a.fpm: more than {} skeletons to try: the rest are left out",
                                                          MAX_SKELETON_CANDIDATES)});
    EXPECT_EQ(wide.used(kro_formats::LoadCost::Files), MAX_SKELETON_CANDIDATES);
}

// A skeleton file of more bones than a model addresses is opened, not read
// further, and told once per load; a list cut past the candidates one model
// tries is told only when it comes to be tried.
TEST_F(ModelData, SkeletonsPastWhatAModelAddressesAndCutListsAreTold) {
    write("big/s0.skl", skeleton_of(MAX_SKELETON_BONES + 1));
    write("big/s1.skl", skeleton_of(10));
    // A skeleton padded past the bytes one may have.
    std::vector<std::uint8_t> padded = skeleton_of(10);
    padded.resize(MAX_SKELETON_BYTES + 1, 0);
    write("big/s2.skl", padded);
    // Another name of s1 adds no candidate.
    fs::create_hard_link(root_ / "big/s1.skl", root_ / "big/s3.skl");
    write("fold/k.skl", skeleton_of(10));
    for (std::size_t i = 0; i <= MAX_SKELETON_CANDIDATES; ++i) write(fmt::format("other/a{:03}.skl", i), skeleton_of(10));
    std::vector<std::string> lines;
    kro_formats::LoadBudget load("the match", kro_formats::LoadLimits::game(),
                                 [&](std::string_view line) { lines.emplace_back(line); });
    const kro_formats::LoadBudget::Scope in_load(load);
    EXPECT_EQ(candidate_keys("big/a.fpm", 3), std::vector<std::string>{"big/s1.skl"});
    EXPECT_EQ(candidate_keys("big/b.fpm", 3), std::vector<std::string>{"big/s1.skl"});
    EXPECT_EQ(lines, (std::vector<std::string>{
                         fmt::format("big/s0.skl: more than {} bones: not tried as a skeleton", MAX_SKELETON_BONES),
                         fmt::format("big/s2.skl: more than {} bytes: not tried as a skeleton", MAX_SKELETON_BYTES)}));
    EXPECT_EQ(load.used(kro_formats::LoadCost::Files), 3u);
    EXPECT_EQ(load.used(kro_formats::LoadCost::Bytes), skeleton_of(10).size());

    // The names from the stem are tried only when the folder has none that fits.
    lines.clear();
    EXPECT_EQ(candidate_keys("fold/a.fpm", 3), std::vector<std::string>{"fold/k.skl"});
    EXPECT_TRUE(lines.empty()) << lines.front();
    EXPECT_EQ(candidate_keys("none/a.fpm", 3).size(), MAX_SKELETON_CANDIDATES);
    EXPECT_EQ(lines, std::vector<std::string>{fmt::format("none/a.fpm: more than {} skeletons to try: the rest are left out",
                                                          MAX_SKELETON_CANDIDATES)});
}

kro_formats::Skl parsed(const std::vector<std::uint8_t>& bytes) {
    auto skl = kro_formats::Skl::parse(bytes);
    EXPECT_TRUE(skl);
    return std::move(*skl);
}

// The bent strip's vertices as model loading samples them.
SkinSample bent_sample() {
    SkinSample s;
    s.bones = {0, 0, 0, 0, 1, 1};
    s.positions = {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}, {1, 0, 0}, {1, 1, 0}};
    s.normals.assign(6, {0, 0, -1});
    s.triangles = kro_formats::fpm::strip_to_triangles(std::vector<std::uint16_t>{0, 1, 2, 3, 4, 5});
    return s;
}

TEST(SkeletonFit, ScoresOfTheBentStrip) {
    const std::vector<SkinSample> samples{bent_sample()};
    const auto right = parsed(bent_skeleton(30));
    const auto folded = parsed(bent_skeleton(180));
    EXPECT_EQ(count_flipped_faces(samples, right), 0u);
    // Folded, the seam face (2 3 4) turns over; (3 5 4) has two normals turned with it.
    EXPECT_EQ(count_flipped_faces(samples, folded), 1u);
    // Seam edges (3,4), (2,4), (3,5), (3,4): one unit across, or one unit and one up.
    const double d34 = std::sqrt(2.0);
    EXPECT_NEAR(mean_seam_edge_length(samples, right), (((d34 + 1) + 1) + d34) / 4, 1e-6);

    std::vector<SkeletonCandidate> candidates;
    candidates.push_back({"folded", folded});
    candidates.push_back({"right", right});
    candidates.push_back({"right again", right});
    EXPECT_EQ(best_fitting_skeleton(std::move(candidates), samples).key, "right");
}

TEST(SkeletonFit, UnscoredTrianglesAndMissingBones) {
    // One bone only: nothing crosses a seam.
    SkinSample one = bent_sample();
    one.bones.assign(6, 0);
    const auto chain = parsed(skeleton_of(2));
    EXPECT_EQ(count_flipped_faces(std::vector{one}, chain), 0u);
    EXPECT_EQ(mean_seam_edge_length(std::vector{one}, chain), 0.0);

    // Triangles naming vertices past the lists are passed over.
    SkinSample wild = bent_sample();
    wild.triangles = {{0, 4, 60000}, {7, 1, 2}};
    EXPECT_EQ(count_flipped_faces(std::vector{wild}, chain), 0u);
    EXPECT_EQ(mean_seam_edge_length(std::vector{wild}, chain), 0.0);

    // A skeleton lacking a named bone ranks behind any that has it.
    const auto root_only = parsed(skeleton_of(1));
    const std::vector<SkinSample> samples{bent_sample()};
    EXPECT_EQ(count_flipped_faces(samples, root_only), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(mean_seam_edge_length(samples, root_only), std::numeric_limits<double>::infinity());
    std::vector<SkeletonCandidate> candidates;
    candidates.push_back({"short", root_only});
    candidates.push_back({"folded", parsed(bent_skeleton(180))});
    EXPECT_EQ(best_fitting_skeleton(std::move(candidates), samples).key, "folded");
}

Mesh mesh_at(std::vector<Vec3> positions, std::uint64_t level = 0, std::vector<std::uint16_t> morphs = {}) {
    Mesh m;
    m.positions = std::move(positions);
    m.level = level;
    for (auto n : morphs) m.morphs[n] = {MorphDelta{0, {1, 0, 0}}};
    return m;
}

TEST(ModelGeometry, TransformPointAndBounds) {
    Model model;
    model.root_matrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    EXPECT_EQ(model.transform_point({4, 5, 6}), (Vec3{4, 5, 6}));
    model.root_matrix = {0, 2, 0, 9, 1, 0, 0, 9, 0, 0, 1, 9, 1, 2, 3, 9};  // x and y swapped, x doubled
    EXPECT_EQ(model.transform_point({0, 0, 0}), (Vec3{1, 2, 3}));
    EXPECT_EQ(model.transform_point({1, 1, 1}), (Vec3{2, 4, 4}));

    EXPECT_FALSE(model.bounds());
    model.meshes.push_back(mesh_at({}));
    EXPECT_FALSE(model.bounds());
    model.meshes.push_back(mesh_at({{1, 1, 1}}, 1));
    ASSERT_TRUE(model.bounds());
    EXPECT_EQ(model.bounds()->first, model.bounds()->second);

    // Skinned, so that points stand as they are (a not-a-number would spread through the root matrix).
    const float nan = std::numeric_limits<float>::quiet_NaN();
    model.skin = ModelSkin{"x.skl", {}};
    model.meshes = {mesh_at({{nan, 0, 5}, {2, nan, -1}}), mesh_at({{-3, 4, nan}})};
    auto box = model.bounds();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->first[0], -3.0f);  // a not-a-number corner takes the next number
    EXPECT_EQ(box->second[0], 2.0f);
    EXPECT_EQ(box->first[1], 0.0f);
    EXPECT_EQ(box->second[1], 4.0f);
    EXPECT_EQ(box->first[2], -1.0f);
    EXPECT_EQ(box->second[2], 5.0f);

    model.root_matrix = translation4(7, 7, 7);
    EXPECT_EQ(model.transform_point({1, 2, 3}), (Vec3{1, 2, 3}));
}

TEST(ModelGeometry, MorphMeshesAndNumbers) {
    Model model;
    model.meshes = {mesh_at({}, 1, {9}), mesh_at({}, 0), mesh_at({}, 0, {3, 5}), mesh_at({}, 1), mesh_at({}, 0, {5, 9})};
    const auto morphed = model.morph_meshes();
    ASSERT_EQ(morphed.size(), 2u);
    EXPECT_EQ(morphed[0].first, 1u);
    EXPECT_EQ(morphed[0].second, &model.meshes[2]);
    EXPECT_EQ(morphed[1].first, 2u);
    EXPECT_EQ(morphed[1].second, &model.meshes[4]);
    EXPECT_EQ(model.morph_numbers(), (std::vector<std::uint16_t>{3, 5, 9}));
}

}  // namespace

namespace {

// Many mesh records on one large geometry record: what the meshes decode is
// counted against the file's size, so the load is refused with one line
// before it takes more than a bounded amount of memory; the same number of
// small meshes, each with its own geometry, loads.
TEST_F(ModelData, MeshesSharingOneGeometryAreRefusedWithinBoundedMemory) {
    write_commons(2);
    FpmMeshPlan big = mesh_of(FPM_FORMAT_UV, std::vector<FpmVertex>(65535, vertex(1, 2, 3)), {0, 1, 2});
    big.vertices[1] = vertex(4, 0, 0);
    big.vertices[2] = vertex(0, 4, 0);
    FpmMeshPlan again = triangle();
    again.vertices.clear();
    again.shares_geometry_of = 0;
    std::vector<FpmMeshPlan> shared(5000, again);
    shared[0] = std::move(big);
    const std::vector<std::uint8_t> file = build_fpm(fpm_of_meshes(shared));
    ASSERT_LT(file.size(), 2u << 20);
    write("m/shared.fpm", file);
    write("m/many.fpm", build_fpm(fpm_of_meshes(std::vector<FpmMeshPlan>(5000, triangle()))));

    const std::string refused = fmt::format(
        "m/shared.fpm: meshes decode more than {} bytes of geometry from a file of {} bytes", 16 * file.size() + 65536,
        file.size());
    const auto run = [&] {
        const std::string got = error_of(load("m/shared.fpm"));
        if (got != refused) {
            std::fprintf(stderr, "%s\n", got.c_str());
            return 1;
        }
        auto many = load("m/many.fpm");
        return many && many->meshes.size() == 5000 ? 0 : 2;
    };
    EXPECT_EXIT(kro_testkit::run_limited({.address_space = 512u << 20}, run), ::testing::ExitedWithCode(0), "");
}

}  // namespace

namespace {

// A model's draw work is counted in triangles and meshes, not only in the
// bytes decoded: long strips over a few vertices, small in the file, are
// refused with one line once they pass the model's triangles; the same
// strips within it load.
TEST_F(ModelData, TrianglesPastTheModelsBudgetAreRefusedWithinBoundedMemory) {
    write_commons(2);
    std::vector<std::uint16_t> strip(65535);
    for (std::size_t i = 0; i < strip.size(); ++i) strip[i] = static_cast<std::uint16_t>(i % 3);
    const FpmMeshPlan long_strip =
        mesh_of(FPM_FORMAT_UV, {vertex(0, 0, 0), vertex(1, 0, 0), vertex(0, 1, 0)}, strip);
    struct Case {
        const char* path;
        std::size_t meshes;
        std::string refused;  // empty: loads
    };
    const std::vector<Case> cases = {
        {"m/strips20.fpm", 20, fmt::format("m/strips20.fpm: meshes hold more than {} triangles", MAX_MODEL_TRIANGLES)},
        {"m/strips3.fpm", 3, ""},
    };
    for (const Case& c : cases) write(c.path, build_fpm(fpm_of_meshes(std::vector<FpmMeshPlan>(c.meshes, long_strip))));
    const auto run = [&] {
        int failures = 0;
        for (const Case& c : cases) {
            auto model = load(c.path);
            const std::string got = model ? std::string() : error_of(model);
            if (got != c.refused || (model && model->meshes.size() != c.meshes)) {
                std::fprintf(stderr, "%s: \"%s\"\n", c.path, got.c_str());
                ++failures;
            }
        }
        return failures;
    };
    EXPECT_EXIT(kro_testkit::run_limited({.address_space = 512u << 20, .cpu_seconds = 60}, run),
                ::testing::ExitedWithCode(0), "");
}

}  // namespace
