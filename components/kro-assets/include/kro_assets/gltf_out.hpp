#pragma once
// A loaded model as a glTF 2.0 binary file to edit: its finest level, its
// skeleton as a node tree with a skin, its morphs as targets named
// "morphNN", its textures embedded as PNG pictures. Nothing is converted:
// the values go into the file as the model holds them.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "kro_assets/model.hpp"
#include "kro_assets/vfs.hpp"

namespace kro_assets::gltf_out {

struct GlbExport {
    std::vector<std::uint8_t> bytes;
    std::vector<std::string> untextured;  // materials whose texture was not embedded
    std::size_t mesh_count = 0;
    std::size_t vertex_count = 0;
    std::size_t joint_count = 0;
    std::size_t morph_channel_count = 0;
    std::size_t texture_count = 0;
};

struct GlbBuilder {
    std::vector<std::uint8_t> bin;
    std::vector<nlohmann::json> views;
    std::vector<nlohmann::json> accessors;

    std::size_t push_view(std::span<const std::uint8_t> bytes, std::optional<std::uint32_t> target);
    std::size_t push_accessor(std::span<const std::uint8_t> bytes, std::uint32_t component_type, std::size_t count,
                              std::string_view type, std::optional<std::uint32_t> target, bool normalized,
                              std::optional<std::pair<Vec3, Vec3>> bounds);
    std::size_t push_vec3_accessor(std::span<const Vec3> points, std::optional<std::uint32_t> target);
};

// Inverse by cofactors (column-major); the identity when |det| < 1e-12.
std::array<double, 16> invert_mat4(const std::array<double, 16>& m);

// An 8-bit RGBA picture as a PNG file; none when the encoder refuses it.
std::optional<std::vector<std::uint8_t>> encode_png(std::uint32_t width, std::uint32_t height,
                                                    std::span<const std::uint8_t> rgba);

// Never fails: a texture that does not load or encode is named in `untextured`.
GlbExport export_glb(const GameData& data, const Model& model);

}  // namespace kro_assets::gltf_out
