#pragma once
// Face morphs of a skinned model: per-vertex offsets numbered in morph slots
// that hang off named bones, blended by weight into the drawn meshes'
// positions and written into the uploaded model's vertex buffers.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kro_anim/lib.hpp"
#include "kro_assets/model.hpp"
#include "kro_formats/fas.hpp"
#include "kro_formats/skl.hpp"
#include "kro_render/lib.hpp"

namespace kro_game {

struct MorphGroup {
    std::string name;  // the bone's
    std::uint16_t first = 0;
    std::uint16_t count = 0;  // at most 255
};

struct MorphMesh {
    std::uint64_t index = 0;  // among the drawn meshes: the GpuModel's mesh index
    kro_assets::Mesh mesh;    // rest positions and offsets per slot
};

// Owned by the user of one uploaded model; main thread.
class Face {
public:
    // None for a model without a skeleton or without a drawn mesh with morphs.
    static std::optional<Face> create(const kro_assets::Model& model);

    // The slot of the n-th morph of the first group of that name (ASCII case
    // ignored); none past the group's count.
    std::optional<std::uint16_t> morph_index(std::string_view name, std::uint16_t n) const;
    // Blends the weights above 0 into every morph mesh and writes them; with
    // none above 0 writes the rest positions once.
    void apply(WGPUQueue queue, const kro_render::GpuModel& model, std::span<const float> weights);
    // The same with each morph mesh's positions handed to `write`, in order.
    using MeshWriter = std::function<void(const MorphMesh&, std::span<const kro_render::Vec3>)>;
    void apply(std::span<const float> weights, const MeshWriter& write);

    // The weights a clip's scalar tracks give at t frames: one per slot up
    // to the highest slot a track sets, 0 where none does. A track whose
    // bone is past `bones`, or whose slot is past its group, is skipped; a
    // later track for a slot wins.
    std::vector<float> weights_at(std::span<const kro_formats::ScalarTrack> tracks,
                                  std::span<const kro_formats::SklBone> bones, float t) const;

    const std::vector<MorphMesh>& meshes() const { return meshes_; }
    const std::vector<MorphGroup>& groups() const { return groups_; }
    bool at_rest() const { return at_rest_; }

    // The positions of one morph mesh under the weights.
    static std::vector<kro_render::Vec3> blend(const kro_assets::Mesh& mesh, std::span<const float> weights);

private:
    std::vector<MorphMesh> meshes_;
    std::vector<MorphGroup> groups_;
    bool at_rest_ = true;
};

namespace face {

// One morph group's weights by position in the group.
struct MorphChannel {
    std::string name;
    std::vector<float> values;
};

// The weights by slot that the channels give: each value lands on the
// slot of its position in the group of the channel's name; slots no value
// reaches stay 0. Empty without channels.
std::vector<float> channel_weights(const Face& face, std::span<const MorphChannel> channels);

// A skinned model's bone matrices under the transform: per bone the pose's
// world matrix (the skeleton's bind matrix past the pose's end), skinned,
// then carried by the transform in 64 bits.
std::vector<kro_formats::Mat4> skin_under(const kro_anim::Skeleton& skeleton, const kro_render::Mat4& transform,
                                          std::span<const kro_formats::Mat4> pose);

}  // namespace face

}  // namespace kro_game
