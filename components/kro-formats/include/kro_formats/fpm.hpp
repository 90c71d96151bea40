#pragma once
// FPM model files: the root matrix, the material table and a tree of parts,
// detail levels and meshes. A mesh's vertex bytes, index strip, bone palette
// and morph data stay in the file until one of the mesh readers asks.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "kro_formats/util.hpp"

namespace kro_formats {

struct Fpm;

struct FpmMaterial {
    std::string name;
    std::uint32_t value = 0;
    std::uint32_t flags = 0;
};

struct FpmMesh {
    std::array<std::uint32_t, 8> words{};
    std::uint64_t entry_offset = 0;
    std::uint64_t geometry_offset = 0;
    // The geometry record.
    std::uint32_t vertex_offset = 0;  // relative to the data base
    std::uint32_t index_offset = 0;   // relative to the data base
    std::uint32_t format = 0;
    std::uint16_t aux12 = 0;
    std::uint16_t aux14 = 0;
    std::uint16_t morph_base = 0;
    std::uint16_t index_count = 0;
    std::uint8_t stride = 0;
    std::uint8_t aux21 = 0;
    std::uint16_t vertex_count = 0;
    std::array<std::uint8_t, 24> aux24{};
    std::uint32_t morph_offset = 0;    // absolute; 0 for none
    std::uint32_t palette_offset = 0;  // absolute; 0 for none
    std::uint32_t material_word = 0;   // bits 0-15 material, bit 21 mesh flag

    // Absolute start and length of the vertex bytes.
    static Result<std::pair<std::uint64_t, std::uint64_t>> vertex_range(const Fpm& fpm, const FpmMesh& mesh);
    static Result<std::vector<std::uint16_t>> indices(const Fpm& fpm, const FpmMesh& mesh);
    static Result<std::optional<std::vector<std::uint8_t>>> palette(const Fpm& fpm, const FpmMesh& mesh);
};

struct FpmLevel {
    std::vector<FpmMesh> meshes;
    std::uint64_t entry_offset = 0;
    std::uint32_t value = 0;
};

struct FpmPart {
    std::vector<FpmLevel> levels;
    std::uint64_t entry_offset = 0;
};

// One slot's deltas by vertex number, summed where a vertex is named twice.
using FpmMorphSlot = std::map<std::uint64_t, std::array<double, 3>>;

struct FpmMorphs {
    std::uint16_t first_number = 0;  // morph number of slot 0
    std::vector<std::optional<FpmMorphSlot>> slots;
};

using Triangle = std::array<std::uint16_t, 3>;

struct Fpm {
    std::vector<FpmMaterial> materials;
    std::vector<FpmPart> parts;
    Bytes bytes;  // the whole file; the caller keeps it alive
    std::array<float, 16> root_matrix{};
    std::uint32_t header_offset = 0;
    std::uint32_t data_base = 0;

    static Result<Fpm> parse(Bytes bytes);
    // The budget of the morph run data read from the file: one for all the
    // read_morphs calls of one file, since meshes and slots may share runs.
    static OutputBudget morph_budget(const Fpm& fpm);
    static Result<std::optional<FpmMorphs>> read_morphs(const Fpm& fpm, const FpmMesh& mesh, OutputBudget& budget);
};

namespace fpm {

inline constexpr std::uint64_t ENTRY_SIZE = 48;  // part, level, mesh and geometry records

// The strip as a triangle list; odd positions swap their last two corners,
// triangles with a repeated corner are dropped.
std::vector<Triangle> strip_to_triangles(std::span<const std::uint16_t> indices);

}  // namespace fpm

}  // namespace kro_formats
