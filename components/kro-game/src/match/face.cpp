/*
 * Finds the morphs a model can show, turns named channels into a weight list indexed by morph
 * slot, and writes blended vertex positions to the GPU meshes. create keeps the meshes that have
 * morphs and one group of slots per bone with morphs. weights_at and channel_weights both look
 * slots up through morph_index, and apply blends those weights over the rest positions. A Face
 * remembers whether its meshes are at rest, so it must be used with one GPU model.
 */
#include "kro_game/match/face.hpp"

#include <algorithm>

#include "kro_formats/text_helpers.hpp"

namespace kro_game {

std::optional<Face> Face::create(const kro_assets::Model& model) {
    if (!model.skin) return std::nullopt;
    Face face;
    std::uint64_t drawn = 0;
    for (const kro_assets::Mesh& mesh : model.meshes) {
        // The renderer uploads the finest level only.
        if (mesh.level != 0) continue;
        // drawn counts the meshes of level 0 with and without morphs, since apply uses it as the
        // index of the uploaded mesh. Counting the morphed ones alone would write to the wrong
        // mesh.
        if (!mesh.morphs.empty()) face.meshes_.push_back({drawn, mesh});
        ++drawn;
    }
    if (face.meshes_.empty()) return std::nullopt;
    const auto& bones = model.skin->skeleton.bones;
    const std::vector<std::uint16_t> firsts = kro_formats::skl::bone_offsets(bones);
    for (std::size_t b = 0; b < bones.size() && b < firsts.size(); ++b) {
        if (bones[b].morph_count == 0) continue;
        // Bones without morphs are left out of the groups but still take part in bone_offsets, so
        // the first slots stay right. The count is capped at 255.
        face.groups_.push_back(
            {bones[b].name, firsts[b], static_cast<std::uint16_t>(std::min<std::uint32_t>(bones[b].morph_count, 255))});
    }
    return face;
}

std::optional<std::uint16_t> Face::morph_index(std::string_view name, std::uint16_t n) const {
    for (const MorphGroup& g : groups_) {
        if (!kro_formats::text::ascii_iequals(g.name, name)) continue;
        // A group with first slot 12 and 4 morphs maps n = 3 to slot 15, while n = 4 gives
        // nothing. The first group whose name matches decides, so a later one of the same name is
        // not tried.
        if (n < g.count) return static_cast<std::uint16_t>(g.first + n);
        return std::nullopt;
    }
    return std::nullopt;
}

std::vector<kro_render::Vec3> Face::blend(const kro_assets::Mesh& mesh, std::span<const float> weights) {
    // Starts from a copy of the rest positions on each call, so weights do not build up from frame
    // to frame.
    std::vector<kro_render::Vec3> positions = mesh.positions;
    for (const auto& [slot, offsets] : mesh.morphs) {
        // Slots past the list, zero, negative and NaN weights add nothing.
        if (slot >= weights.size() || !(weights[slot] > 0.0f)) continue;
        const float w = weights[slot];
        for (const kro_assets::MorphDelta& d : offsets) {
            // A delta for a vertex the mesh does not have is dropped, which keeps the write inside
            // the copy.
            if (d.vertex >= positions.size()) continue;
            for (int k = 0; k < 3; ++k) positions[d.vertex][k] += w * d.delta[k];
        }
    }
    return positions;
}

void Face::apply(WGPUQueue queue, const kro_render::GpuModel& model, std::span<const float> weights) {
    apply(weights, [&](const MorphMesh& m, std::span<const kro_render::Vec3> positions) {
        model.write_morphed_mesh(queue, static_cast<std::size_t>(m.index), m.mesh, positions);
    });
}

void Face::apply(std::span<const float> weights, const MeshWriter& write) {
    const bool counts = std::any_of(weights.begin(), weights.end(), [](float w) { return w > 0.0f; });
    if (!counts) {
        // The rest shape was written when the weights last fell to nothing; skipping repeats saves
        // an upload per frame for a still face. The first call after a moving one must still
        // write, or the last expression would stay.
        if (at_rest_) return;
        at_rest_ = true;
    } else {
        at_rest_ = false;
    }
    for (const MorphMesh& m : meshes_) write(m, blend(m.mesh, weights));
}

std::vector<float> Face::weights_at(std::span<const kro_formats::ScalarTrack> tracks,
                                    std::span<const kro_formats::SklBone> bones, float t) const {
    std::vector<float> out;
    for (const kro_formats::ScalarTrack& track : tracks) {
        // A later track for the same slot replaces the value of an earlier one.
        if (track.bone >= bones.size()) continue;
        const auto slot = morph_index(bones[track.bone].name, track.slot);
        const auto value = kro_formats::FasTrack::scalar_at(track, t);
        if (!slot || !value) continue;
        if (out.size() <= *slot) out.resize(std::size_t{*slot} + 1, 0.0f);
        out[*slot] = *value;
    }
    return out;
}

namespace face {

std::vector<float> channel_weights(const Face& face, std::span<const MorphChannel> channels) {
    std::vector<float> weights;
    for (const MorphChannel& channel : channels) {
        // morph_index takes a 16-bit number, so values past that range are cut off instead of
        // wrapping round to low slots.
        const std::size_t n = std::min<std::size_t>(channel.values.size(), 0xFFFF);
        for (std::size_t k = 0; k < n; ++k) {
            const auto slot = face.morph_index(channel.name, static_cast<std::uint16_t>(k));
            if (!slot) continue;
            if (weights.size() <= *slot) weights.resize(std::size_t{*slot} + 1, 0.0f);
            weights[*slot] = channel.values[k];
        }
    }
    return weights;
}

std::vector<kro_formats::Mat4> skin_under(const kro_anim::Skeleton& skeleton, const kro_render::Mat4& transform,
                                          std::span<const kro_formats::Mat4> pose) {
    std::vector<kro_formats::Mat4> world = skeleton.bind;
    // Bones the pose does not cover keep their bind matrix, and surplus pose entries are ignored.
    for (std::size_t b = 0; b < world.size() && b < pose.size(); ++b) world[b] = pose[b];
    kro_formats::Mat4 wide{};
    for (std::size_t k = 0; k < 16; ++k) wide[k] = transform[k];
    std::vector<kro_formats::Mat4> skin = skeleton.skin_matrices(world);
    for (kro_formats::Mat4& m : skin) m = kro_formats::mat4_mul(m, wide);
    return skin;
}

}  // namespace face

}  // namespace kro_game
