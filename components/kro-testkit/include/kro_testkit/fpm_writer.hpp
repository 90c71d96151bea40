#pragma once
// FPM model files for tests: materials, parts, detail levels and meshes with
// vertices encoded in the four vertex formats, index strips, bone palettes
// and morph runs. Raw overrides let tests damage single fields.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kro_testkit/skl_writer.hpp"

namespace kro_testkit {

inline constexpr std::uint32_t FPM_FORMAT_UV = 0x102;
inline constexpr std::uint32_t FPM_FORMAT_NORMAL = 0x112;
inline constexpr std::uint32_t FPM_FORMAT_COLOUR = 0x142;
inline constexpr std::uint32_t FPM_FORMAT_SKINNED = 0x10000112;

// Bytes per vertex of a format (0 for codes outside the four).
std::uint8_t fpm_format_stride(std::uint32_t format);

struct FpmVertex {
    std::array<float, 3> position{};
    std::array<float, 3> normal{};
    std::array<float, 2> uv{};
    std::array<std::uint8_t, 4> colour{};  // the four bytes as stored (offsets 12 to 15)
    std::uint8_t slot = 0;                // palette slot
};

struct FpmMorphRun {
    std::uint32_t vertex = 0;  // first vertex, before morph_base is added
    std::vector<std::array<float, 3>> deltas;
    std::optional<std::uint32_t> raw_word;  // written instead of the computed run word
};

struct FpmMorphSlotPlan {
    bool present = true;  // false: an empty slot (offset 0)
    std::vector<FpmMorphRun> runs;
    std::optional<std::uint32_t> size;  // overrides the run-data size
};

struct FpmMorphPlan {
    std::uint16_t first_number = 0;
    std::vector<FpmMorphSlotPlan> slots;
};

struct FpmMeshPlan {
    std::uint32_t format = FPM_FORMAT_UV;
    std::optional<std::uint8_t> stride;  // default: the format's
    std::vector<FpmVertex> vertices;
    std::optional<std::vector<std::uint8_t>> raw_vertices;  // written instead of `vertices`
    std::optional<std::uint16_t> vertex_count;               // default: vertices.size()
    std::vector<std::uint16_t> strip;
    std::optional<std::vector<std::uint8_t>> palette;
    std::uint16_t material = 0;
    bool mesh_flag = false;
    std::uint16_t morph_base = 0;
    std::optional<FpmMorphPlan> morphs;
    std::array<std::uint32_t, 8> words{};
    std::optional<std::uint32_t> raw_index_offset;
    // Points at the geometry record (and the palette and morphs) of an earlier
    // mesh, in file order, instead of writing its own.
    std::optional<std::size_t> shares_geometry_of;
};

struct FpmLevelPlan {
    std::vector<FpmMeshPlan> meshes;
    std::uint32_t value = 0;
};

struct FpmPartPlan {
    std::vector<FpmLevelPlan> levels;
};

struct FpmMaterialPlan {
    std::string name;  // written as its bytes
    std::uint32_t value = 0;
    std::uint32_t flags = 0;
};

struct FpmPlan {
    Matrix4f root_matrix = identity4();
    std::vector<FpmMaterialPlan> materials;
    std::vector<FpmPartPlan> parts;
    std::uint32_t data_base = 0;  // the vertex and index offsets are written relative to it
    std::optional<std::uint32_t> size_field;
};

// Header, header block, tables, geometry records, palettes, morph blocks,
// names, then the vertex and index data of every mesh.
std::vector<std::uint8_t> build_fpm(const FpmPlan& plan);

// A one-part, one-level model of the given meshes.
FpmPlan fpm_of_meshes(std::vector<FpmMeshPlan> meshes, std::vector<FpmMaterialPlan> materials = {{"mat"}});

// One textured unit quad per material, side by side, as a whole FPM file.
std::vector<std::uint8_t> fpm_quads(const std::vector<std::string>& materials);

}  // namespace kro_testkit
