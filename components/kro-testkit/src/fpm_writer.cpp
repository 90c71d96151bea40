/*
 * Builds a model file from a plan of parts, levels and meshes. Tables are written from the outside
 * in, each with zero offsets that are patched when the thing they point to is placed. Geometry
 * records, palettes and morph blocks come next, then material names, and last the vertex and index
 * data. Meshes are numbered in one flat order across all parts and levels, and that order ties the
 * later passes together. Two helpers make small plans out of plain meshes or material names.
 */
#include "kro_testkit/fpm_writer.hpp"

#include <algorithm>

#include "kro_testkit/byte_writer.hpp"

namespace kro_testkit {

namespace {

// The field order and sizes must agree with fpm_format_stride: a skinned vertex is 12 bytes of
// position, 12 of normal, 8 of uv, then the slot and three zeros, 36 in all.
void encode_vertex(ByteWriter& w, std::uint32_t format, const FpmVertex& v) {
    for (float f : v.position) w.f32(f);
    if (format == FPM_FORMAT_NORMAL || format == FPM_FORMAT_SKINNED)
        for (float f : v.normal) w.f32(f);
    if (format == FPM_FORMAT_COLOUR)
        for (std::uint8_t b : v.colour) w.u8(b);
    for (float f : v.uv) w.f32(f);
    if (format == FPM_FORMAT_SKINNED) w.u8(v.slot).zeros(3);
}

std::vector<std::uint8_t> vertex_bytes(const FpmMeshPlan& mesh, std::uint8_t stride) {
    if (mesh.raw_vertices) return *mesh.raw_vertices;
    std::vector<std::uint8_t> out;
    for (const auto& v : mesh.vertices) {
        ByteWriter w;
        encode_vertex(w, mesh.format, v);
        // A stride larger than the encoded vertex is filled with zeros; a smaller one doesn't cut
        // the vertex.
        if (w.size() < stride) w.bytes.resize(stride, 0);
        out.insert(out.end(), w.bytes.begin(), w.bytes.end());
    }
    return out;
}

// Packs the delta count from bit 26, the stride from bit 20 and a byte position below that. Two
// deltas at vertex 5 with base 2 and stride 36 give position 48 + 3 * 36 = 156 and the word
// 0x0A40009C. The count and the stride have six bits each, so neither may exceed 63.
std::uint32_t run_word(const FpmMorphRun& run, std::uint8_t stride, std::uint16_t morph_base) {
    if (run.raw_word) return *run.raw_word;
    const std::uint32_t p = 48 + (run.vertex - morph_base) * stride;
    return (static_cast<std::uint32_t>(run.deltas.size()) << 26) | (std::uint32_t{stride} << 20) | p;
}

// Pairs a mesh with the file position of its table entry. The pointer refers into the caller's
// plan, which must stay unchanged while the file is built.
struct MeshPlace {
    const FpmMeshPlan* plan;
    std::size_t entry;
};

}  // namespace

// An unknown format yields 0, so a mesh using one should bring its own stride.
std::uint8_t fpm_format_stride(std::uint32_t format) {
    switch (format) {
        case FPM_FORMAT_UV: return 20;
        case FPM_FORMAT_NORMAL: return 32;
        case FPM_FORMAT_COLOUR: return 24;
        case FPM_FORMAT_SKINNED: return 36;
        default: return 0;
    }
}

std::vector<std::uint8_t> build_fpm(const FpmPlan& plan) {
    ByteWriter w;
    w.raw("FPM1").u32(0).u32(16).u32(plan.data_base);
    // Header block at 16.
    for (float f : plan.root_matrix) w.f32(f);
    w.zeros(32);
    // Four words start here: part count, part table offset, material count and material table
    // offset. The materials are written first, so the word at +12 is patched before the one at +4.
    const std::size_t counts = w.size();
    w.u32(static_cast<std::uint32_t>(plan.parts.size())).u32(0);
    w.u32(static_cast<std::uint32_t>(plan.materials.size())).u32(0);

    const std::size_t material_table = w.size();
    w.patch_u32(counts + 12, static_cast<std::uint32_t>(material_table));
    for (const auto& m : plan.materials) w.u32(0).u32(m.value).u32(m.flags);

    const std::size_t part_table = w.size();
    w.patch_u32(counts + 4, static_cast<std::uint32_t>(part_table));
    std::vector<std::size_t> part_entries;
    for (const auto& part : plan.parts) {
        part_entries.push_back(w.size());
        // A part entry takes 48 bytes, with the level count at 32 and the level table's offset at
        // 36.
        w.zeros(32).u32(static_cast<std::uint32_t>(part.levels.size())).u32(0).zeros(8);
    }
    std::vector<MeshPlace> meshes;
    for (std::size_t i = 0; i < plan.parts.size(); ++i) {
        w.patch_u32(part_entries[i] + 36, static_cast<std::uint32_t>(w.size()));
        std::vector<std::size_t> level_entries;
        for (const auto& level : plan.parts[i].levels) {
            level_entries.push_back(w.size());
            // Also 48 bytes, with the mesh count at 32, the value at 36 and the mesh table's
            // offset at 40.
            w.zeros(32).u32(static_cast<std::uint32_t>(level.meshes.size())).u32(level.value).u32(0).zeros(4);
        }
        for (std::size_t j = 0; j < plan.parts[i].levels.size(); ++j) {
            w.patch_u32(level_entries[j] + 40, static_cast<std::uint32_t>(w.size()));
            for (const auto& mesh : plan.parts[i].levels[j].meshes) {
                meshes.push_back({&mesh, w.size()});
                for (std::uint32_t word : mesh.words) w.u32(word);
                // Offsets of the geometry record, morph block and palette. They are patched at 32,
                // 36 and 40, which relies on the words before them filling 32 bytes.
                w.u32(0).u32(0).u32(0);
                w.u32(std::uint32_t{mesh.material} | (mesh.mesh_flag ? 1u << 21 : 0u));
            }
        }
    }
    // Geometry records, palettes and morph blocks; the data offsets are patched later.
    std::vector<std::size_t> geometry(meshes.size());
    for (std::size_t i = 0; i < meshes.size(); ++i) {
        const FpmMeshPlan& mesh = *meshes[i].plan;
        // Only an earlier mesh can be shared, as its three offsets are already final and can be
        // copied. Sharing with a mesh that itself shares works too. A mesh that names itself or a
        // later one gets its own geometry.
        if (mesh.shares_geometry_of && *mesh.shares_geometry_of < i) {
            const std::size_t from = meshes[*mesh.shares_geometry_of].entry;
            for (const std::size_t at : {32u, 36u, 40u}) {
                std::uint32_t v = 0;
                for (std::size_t b = 0; b < 4; ++b) v |= std::uint32_t{w.bytes[from + at + b]} << (8 * b);
                w.patch_u32(meshes[i].entry + at, v);
            }
            continue;
        }
        const std::uint8_t stride = mesh.stride.value_or(fpm_format_stride(mesh.format));
        geometry[i] = w.size();
        w.patch_u32(meshes[i].entry + 32, static_cast<std::uint32_t>(w.size()));
        // A 48-byte record whose first two words, the vertex and index offsets, are patched in the
        // data pass.
        w.u32(0).u32(0).u32(mesh.format).u16(0).u16(0).u16(mesh.morph_base);
        w.u16(static_cast<std::uint16_t>(mesh.strip.size())).u8(stride).u8(0);
        w.u16(mesh.vertex_count.value_or(static_cast<std::uint16_t>(mesh.vertices.size())));
        w.zeros(24);
        if (mesh.palette) {
            w.patch_u32(meshes[i].entry + 40, static_cast<std::uint32_t>(w.size()));
            w.u8(static_cast<std::uint8_t>(mesh.palette->size())).raw(*mesh.palette);
        }
        if (mesh.morphs) {
            // The palette is a count byte plus its entries and can end anywhere, so the morph
            // block is aligned again.
            w.align(4);
            w.patch_u32(meshes[i].entry + 36, static_cast<std::uint32_t>(w.size()));
            const std::size_t block = w.size();
            w.u16(mesh.morphs->first_number).u16(static_cast<std::uint16_t>(mesh.morphs->slots.size()));
            w.u32(static_cast<std::uint32_t>(block + 8));
            const std::size_t table = w.size();
            w.zeros(8 * mesh.morphs->slots.size());
            for (std::size_t s = 0; s < mesh.morphs->slots.size(); ++s) {
                const auto& slot = mesh.morphs->slots[s];
                // An absent slot keeps offset and size 0, while a present slot without runs gets a
                // real offset and, by default, size 0.
                if (!slot.present) continue;
                const std::size_t start = w.size();
                for (const auto& run : slot.runs) {
                    w.u32(run_word(run, stride, mesh.morph_base));
                    for (const auto& d : run.deltas) w.f32(d[0]).f32(d[1]).f32(d[2]);
                }
                w.patch_u32(table + 8 * s, static_cast<std::uint32_t>(start));
                w.patch_u32(table + 8 * s + 4, slot.size.value_or(static_cast<std::uint32_t>(w.size() - start)));
            }
        }
    }
    for (std::size_t i = 0; i < plan.materials.size(); ++i) {
        w.patch_u32(material_table + 12 * i, static_cast<std::uint32_t>(w.size()));
        w.cstr(plan.materials[i].name);
    }
    // Vertex and index data.
    for (std::size_t i = 0; i < meshes.size(); ++i) {
        const FpmMeshPlan& mesh = *meshes[i].plan;
        // Must be the same test as in the geometry pass: a sharing mesh has no record, and its
        // geometry position is still 0, so patching through it would overwrite the file's start.
        if (mesh.shares_geometry_of && *mesh.shares_geometry_of < i) continue;
        const std::uint8_t stride = mesh.stride.value_or(fpm_format_stride(mesh.format));
        w.align(4);
        const std::size_t vertices = w.size();
        auto bytes = vertex_bytes(mesh, stride);
        const std::size_t range =
            std::size_t{mesh.vertex_count.value_or(static_cast<std::uint16_t>(mesh.vertices.size()))} * stride;
        // Zeros fill the data up to the declared vertex count, so four vertices declared as six at
        // stride 32 give 192 bytes. Surplus raw bytes are kept.
        bytes.resize(std::max(bytes.size(), range), 0);
        w.raw(bytes);
        // Vertex offsets count from data_base + 16, index offsets from data_base alone. With a
        // data_base of 0, vertices at 400 are stored as 384, while indices at 528 are stored as
        // 528.
        w.patch_u32(geometry[i], static_cast<std::uint32_t>(vertices - 16 - plan.data_base));
        w.align(2);
        const std::size_t indices = w.size();
        for (std::uint16_t index : mesh.strip) w.u16(index);
        w.patch_u32(geometry[i] + 4, mesh.raw_index_offset.value_or(static_cast<std::uint32_t>(indices - plan.data_base)));
    }
    w.patch_u32(4, plan.size_field.value_or(static_cast<std::uint32_t>(w.size())));
    return std::move(w.bytes);
}

FpmPlan fpm_of_meshes(std::vector<FpmMeshPlan> meshes, std::vector<FpmMaterialPlan> materials) {
    FpmPlan plan;
    plan.materials = std::move(materials);
    plan.parts.push_back({{FpmLevelPlan{std::move(meshes)}}});
    return plan;
}

// Makes one flat unit quad per material name, all in a single level. Quad m covers x from 2m to 2m
// + 1, which leaves a gap of one unit between neighbours.
std::vector<std::uint8_t> fpm_quads(const std::vector<std::string>& materials) {
    FpmPlan plan;
    std::vector<FpmMeshPlan> meshes;
    for (std::size_t m = 0; m < materials.size(); ++m) {
        plan.materials.push_back({materials[m], 0, 1u << 16});
        FpmMeshPlan mesh;
        mesh.format = FPM_FORMAT_NORMAL;
        mesh.material = static_cast<std::uint32_t>(m);
        // Bit 0 of i picks the x side and bit 1 the z side, so vertex 2 lies at the quad's low x
        // and at z = 1, with uv (0, 1).
        for (int i = 0; i < 4; ++i) {
            FpmVertex v;
            v.position = {static_cast<float>(m) * 2 + ((i & 1) ? 1.0f : 0.0f), 0, (i & 2) ? 1.0f : 0.0f};
            v.normal = {0, 1, 0};
            v.uv = {(i & 1) ? 1.0f : 0.0f, (i & 2) ? 1.0f : 0.0f};
            mesh.vertices.push_back(v);
        }
        // Wound clockwise seen from above, the side its normals face.
        mesh.strip = {0, 2, 1, 3};
        meshes.push_back(mesh);
    }
    plan.parts = {{{FpmLevelPlan{meshes, 0}}}};
    return build_fpm(plan);
}

}  // namespace kro_testkit
