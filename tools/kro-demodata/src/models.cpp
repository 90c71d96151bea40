#include <vector>

#include "demodata.hpp"
#include "kro_testkit/fpm_writer.hpp"
#include "kro_testkit/skl_writer.hpp"

namespace kro_demodata {

namespace {

using namespace kro_testkit;

FpmVertex vertex(float x, float y, float z, std::array<float, 3> normal, std::array<float, 2> uv, std::uint8_t slot = 0) {
    FpmVertex v;
    v.position = {x, y, z};
    v.normal = normal;
    v.uv = uv;
    v.slot = slot;
    return v;
}

// A limb of three bones, each one unit along x from its parent and turned
// about y by `bend` degrees (the first bone at the origin, unturned).
std::vector<std::uint8_t> limb_skeleton(float bend) {
    SklPlan plan;
    const char* names[] = {"hips", "spine", "head"};
    for (std::uint32_t i = 0; i < 3; ++i) {
        SklBonePlan bone;
        bone.name = names[i];
        if (i > 0) {
            bone.parent = i - 1;
            bone.local = rotation_y4(bend, 1, 0, 0);
        }
        bone.morph_count = i == 2 ? 1 : 0;
        plan.bones.push_back(bone);
    }
    return build_skl(plan);
}

// A skinned strip of four columns: columns 0 to 2 stand at the origin of
// bones 0 to 2, column 3 one unit along bone 2. One face morph widens the head.
std::vector<std::uint8_t> keeper() {
    FpmMeshPlan body;
    body.format = FPM_FORMAT_SKINNED;
    body.palette = std::vector<std::uint8_t>{0, 1, 2};
    for (int column = 0; column < 4; ++column) {
        const std::uint8_t slot = static_cast<std::uint8_t>(column < 2 ? column : 2);
        const float x = column == 3 ? 1.0f : 0.0f;
        for (int row = 0; row < 2; ++row)
            body.vertices.push_back(vertex(x, static_cast<float>(row), 0, {0, 0, -1},
                                           {column / 3.0f, static_cast<float>(row)}, slot));
    }
    for (std::uint16_t i = 0; i < 8; ++i) body.strip.push_back(i);
    body.morphs = FpmMorphPlan{0, {FpmMorphSlotPlan{true, {FpmMorphRun{6, {{0, 0.25f, 0}, {0, 0.25f, 0}}, std::nullopt}}, std::nullopt}}};

    FpmPlan plan;
    plan.materials = {{"Banner", 0, 1u << 16}};
    plan.parts = {{{FpmLevelPlan{{body}, 0}}}};
    return build_fpm(plan);
}

// A goal post: a pole in the banner's texture, a coloured flag on top, and
// a single-quad far detail level.
std::vector<std::uint8_t> goal_post() {
    FpmMeshPlan pole;
    pole.format = FPM_FORMAT_NORMAL;
    pole.material = 0;
    for (int i = 0; i < 4; ++i) {
        const float x = (i & 1) ? 0.1f : -0.1f;
        const float y = (i & 2) ? 3.0f : 0.0f;
        pole.vertices.push_back(vertex(x, y, 0, {0, 0, 1}, {(i & 1) ? 1.0f : 0.0f, (i & 2) ? 1.0f : 0.0f}));
    }
    pole.strip = {0, 1, 2, 3};

    FpmMeshPlan flag;
    flag.format = FPM_FORMAT_COLOUR;
    flag.material = 1;
    flag.mesh_flag = true;
    const std::array<std::uint8_t, 4> tints[] = {{255, 255, 255, 255}, {200, 200, 255, 255},
                                                 {255, 200, 200, 255}, {255, 255, 200, 255}};
    for (int i = 0; i < 4; ++i) {
        FpmVertex v = vertex((i & 1) ? 1.0f : 0.1f, (i & 2) ? 3.0f : 2.4f, 0, {}, {(i & 1) ? 1.0f : 0.0f, (i & 2) ? 0.0f : 1.0f});
        v.colour = tints[i];
        flag.vertices.push_back(v);
    }
    flag.strip = {0, 1, 2, 3};

    FpmMeshPlan far = pole;
    far.format = FPM_FORMAT_UV;

    FpmPlan plan;
    plan.root_matrix = translation4(0, 0, 40);
    plan.materials = {{"Banner", 0, (1u << 16) | (1u << 19)}, {"flag", 0, 1u << 17}};
    plan.parts = {{{FpmLevelPlan{{pole, flag}, 0}, FpmLevelPlan{{far}, 1}}}};
    return build_fpm(plan);
}

}  // namespace

void write_models(const fs::path& root) {
    // Both skeletons sit beside the model; the folded one comes first by
    // name, and the fit of the faces passes it over.
    write_file(root, "Data/Players/Keeper/Keeper.fpm", keeper());
    write_file(root, "Data/Players/Keeper/Keeper_Folded.skl", limb_skeleton(180));
    write_file(root, "Data/Players/Keeper/Keeper_Rig.skl", limb_skeleton(20));
    write_file(root, "Data/Stadiums/Meadow/Models/GoalPost.fpm", goal_post());
}

}  // namespace kro_demodata
