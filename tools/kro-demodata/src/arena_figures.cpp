// The play command's teams, England and France, as flyers on a rig with a
// "world" root (turned about y by the arena so the figures face their
// flight) and a "righthand" bone that holds the Pellock.

#include <array>
#include <string>
#include <vector>

#include "demodata.hpp"
#include "kro_testkit/fpm_writer.hpp"
#include "kro_testkit/skl_writer.hpp"

namespace kro_demodata {

namespace {

using namespace kro_testkit;

// world, hips, spine, head one unit apart upwards, and the right hand out
// from the spine in front of the body.
std::vector<std::uint8_t> flyer_rig() {
    SklPlan plan;
    const struct {
        const char* name;
        std::optional<std::uint32_t> parent;
        Matrix4f local;
    } bones[] = {{"world", std::nullopt, identity4()},
                 {"hips", 0, identity4()},
                 {"spine", 1, translation4(0, 1, 0)},
                 {"head", 2, translation4(0, 1, 0)},
                 {"righthand", 2, translation4(0.55f, 0.2f, -0.35f)}};
    for (const auto& b : bones) {
        SklBonePlan bone;
        bone.name = b.name;
        bone.parent = b.parent;
        bone.local = b.local;
        plan.bones.push_back(bone);
    }
    return build_skl(plan);
}

}  // namespace

// A flat figure 2.8 tall seen from both sides: legs and body on the first two
// palette bones, a narrower head on the third; each of its five rows of
// vertices at height `ys` (rows 0, 1.0, 2.0, 2.1, 2.8 of the figure). Right
// then left faces the front (-z); the back mesh runs the other way.
std::vector<std::uint8_t> flat_figure(const std::string& kit, std::array<std::uint8_t, 3> palette,
                                      const std::array<float, 5>& ys) {
    using namespace kro_testkit;
    const float rows[] = {0.0f, 1.0f, 2.0f, 2.1f, 2.8f};
    const float half[] = {0.35f, 0.45f, 0.4f, 0.25f, 0.25f};
    const std::uint8_t slots[] = {0, 1, 2, 2, 2};
    auto vertex = [](float x, float y, float nz, std::array<float, 2> uv, std::uint8_t slot) {
        FpmVertex v;
        v.position = {x, y, 0};
        v.normal = {0, 0, nz};
        v.uv = uv;
        v.slot = slot;
        return v;
    };
    FpmPlan plan;
    plan.materials = {{kit, 0, 1u << 16}};
    std::vector<FpmMeshPlan> meshes;
    for (const float nz : {-1.0f, 1.0f}) {
        FpmMeshPlan mesh;
        mesh.format = FPM_FORMAT_SKINNED;
        mesh.palette = std::vector<std::uint8_t>(palette.begin(), palette.end());
        for (int r = 0; r < 5; ++r) {
            const float v = rows[r] / 2.8f;
            const float first = nz < 0 ? half[r] : -half[r];
            mesh.vertices.push_back(vertex(first, ys[r], nz, {first > 0 ? 1.0f : 0.0f, v}, slots[r]));
            mesh.vertices.push_back(vertex(-first, ys[r], nz, {first > 0 ? 0.0f : 1.0f, v}, slots[r]));
        }
        for (std::uint16_t i = 0; i < 10; ++i) mesh.strip.push_back(i);
        meshes.push_back(mesh);
    }
    plan.parts = {{{FpmLevelPlan{meshes, 0}}}};
    return build_fpm(plan);
}

void write_arena_figures(const fs::path& root) {
    const std::pair<const char*, const char*> teams[] = {{"England", "vorne_kit"}, {"France", "quell_kit"}};
    for (const auto& [team, kit] : teams) {
        const std::string folder = std::string("teams/") + team;
        write_file(root, folder + "/player.skl", flyer_rig());
        for (const char* role : {"keeper", "chaser1", "chaser2", "chaser3", "beater1", "beater2", "seeker"})
            // Each row in its bone's own space: the loader places it by the bone's rest matrix.
            write_file(root, folder + "/" + role + ".fpm", flat_figure(kit, {1, 2, 3}, {0.0f, 0.0f, 0.0f, 0.1f, 0.8f}));
    }
}

}  // namespace kro_demodata
