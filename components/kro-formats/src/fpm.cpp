/*
 * Reads an FPM1 model into materials and a tree of parts, detail levels and meshes, and decodes
 * the bulk data of a mesh on demand. Fpm::parse follows file offsets from table to table and keeps
 * numbers and names, while vertices, indices, palettes and morphs stay in the bytes. The later
 * calls take the Fpm together with one of its meshes and read through fpm.bytes, checking ranges
 * only then. A mesh that parsed well can therefore still fail when its data is requested.
 */
#include "kro_formats/fpm.hpp"

#include "reader_support.hpp"

namespace kro_formats {

namespace {

constexpr std::uint64_t MATERIAL_SIZE = 12;

// A little-endian unsigned field of sizeof(T) bytes.
template <class T>
Result<T> field(Bytes bytes, std::uint64_t at) {
    // The whole field must lie in the file before a byte of it is touched.
    if (!fits(bytes.size(), at, sizeof(T))) return out_of_data(at, sizeof(T));
    std::uint64_t v = 0;
    // The first byte is the lowest: 0x34, 0x12 gives 0x34 | 0x12 << 8 = 0x1234. Widening before
    // the shift keeps high bytes intact.
    for (std::size_t i = 0; i < sizeof(T); ++i) v |= std::uint64_t{bytes[at + i]} << (8 * i);
    return static_cast<T>(v);
}

// Reads a record of 48 bytes at g. The mesh is written only after all fields were read, so a
// failure leaves it as it was.
Result<void> read_geometry(Bytes bytes, std::uint64_t g, FpmMesh& mesh) {
    KRO_READ_TRY(vertex_offset, field<std::uint32_t>(bytes, g));
    KRO_READ_TRY(index_offset, field<std::uint32_t>(bytes, g + 4));
    KRO_READ_TRY(format, field<std::uint32_t>(bytes, g + 8));
    KRO_READ_TRY(aux12, field<std::uint16_t>(bytes, g + 12));
    KRO_READ_TRY(aux14, field<std::uint16_t>(bytes, g + 14));
    KRO_READ_TRY(morph_base, field<std::uint16_t>(bytes, g + 16));
    KRO_READ_TRY(index_count, field<std::uint16_t>(bytes, g + 18));
    KRO_READ_TRY(stride, field<std::uint8_t>(bytes, g + 20));
    KRO_READ_TRY(aux21, field<std::uint8_t>(bytes, g + 21));
    KRO_READ_TRY(vertex_count, field<std::uint16_t>(bytes, g + 22));
    KRO_READ_TRY(aux24, read_bytes(bytes, g + 24, 24));
    mesh.geometry_offset = g;
    mesh.vertex_offset = vertex_offset;
    mesh.index_offset = index_offset;
    mesh.format = format;
    mesh.aux12 = aux12;
    mesh.aux14 = aux14;
    mesh.morph_base = morph_base;
    mesh.index_count = index_count;
    mesh.stride = stride;
    mesh.aux21 = aux21;
    mesh.vertex_count = vertex_count;
    std::copy(aux24.begin(), aux24.end(), mesh.aux24.begin());
    return {};
}

// An entry holds eight plain words and then, from byte 32, the offsets of the geometry record,
// morphs and palette and a material word. A zero morph or palette offset means absent, but the
// geometry record is always read.
Result<FpmMesh> read_mesh(Bytes bytes, std::uint64_t m) {
    FpmMesh mesh;
    mesh.entry_offset = m;
    for (std::size_t i = 0; i < 8; ++i) {
        KRO_READ_TRY(w, field<std::uint32_t>(bytes, m + 4 * i));
        mesh.words[i] = w;
    }
    KRO_READ_TRY(g, field<std::uint32_t>(bytes, m + 32));
    if (auto geometry = read_geometry(bytes, g, mesh); !geometry) return std::unexpected(geometry.error());
    KRO_READ_TRY(morph_offset, field<std::uint32_t>(bytes, m + 36));
    KRO_READ_TRY(palette_offset, field<std::uint32_t>(bytes, m + 40));
    KRO_READ_TRY(material_word, field<std::uint32_t>(bytes, m + 44));
    mesh.morph_offset = morph_offset;
    mesh.palette_offset = palette_offset;
    mesh.material_word = material_word;
    return mesh;
}

}  // namespace

Result<Fpm> Fpm::parse(Bytes bytes) {
    const std::uint64_t len = bytes.size();
    if (len < 4) return out_of_data(0, 4);
    if (!(bytes[0] == 'F' && bytes[1] == 'P' && bytes[2] == 'M' && bytes[3] == '1')) return fail("not FPM1");
    KRO_READ_TRY(size_field, field<std::uint32_t>(bytes, 4));
    // The stated size must match exactly, so both a truncated file and one with bytes appended are
    // refused.
    if (size_field != len) return fail(fmt::format("size field {} != {}", size_field, len));
    KRO_READ_TRY(h, field<std::uint32_t>(bytes, 8));
    KRO_READ_TRY(base, field<std::uint32_t>(bytes, 12));

    Fpm fpm;
    fpm.bytes = bytes;
    fpm.header_offset = h;
    fpm.data_base = base;
    // The matrix takes 64 bytes from h; the counts and table offsets are picked up at h + 96, and
    // what lies between is not read.
    for (std::size_t i = 0; i < 16; ++i) {
        KRO_READ_TRY(v, read_f32(bytes, std::uint64_t{h} + 4 * i));
        fpm.root_matrix[i] = v;
    }
    KRO_READ_TRY(part_count, field<std::uint32_t>(bytes, std::uint64_t{h} + 96));
    KRO_READ_TRY(part_table, field<std::uint32_t>(bytes, std::uint64_t{h} + 100));
    KRO_READ_TRY(material_count, field<std::uint32_t>(bytes, std::uint64_t{h} + 104));
    KRO_READ_TRY(material_table, field<std::uint32_t>(bytes, std::uint64_t{h} + 108));

    // The count is a raw file value, so it passes through bounded_count with the entry size and
    // file length before it sizes a reservation.
    fpm.materials.reserve(bounded_count(material_count, MATERIAL_SIZE, material_table, len));
    // Materials may share one name; what the names decode to is bounded.
    OutputBudget names_budget("material names", len);
    for (std::uint32_t i = 0; i < material_count; ++i) {
        // The sum is made in 64 bits so that it cannot wrap: table 0xFFFFFFF0 with i = 2 gives
        // 0x100000008, which fails the range check instead of reading at 8.
        const std::uint64_t e = std::uint64_t{material_table} + MATERIAL_SIZE * i;
        KRO_READ_TRY(name_offset, field<std::uint32_t>(bytes, e));
        KRO_READ_TRY(name, read_cstr(bytes, name_offset));
        KRO_READ_CHECK(names_budget.take(name.size()));
        KRO_READ_TRY(value, field<std::uint32_t>(bytes, e + 4));
        KRO_READ_TRY(flags, field<std::uint32_t>(bytes, e + 8));
        fpm.materials.push_back(FpmMaterial{std::move(name), value, flags});
    }

    // Tables of different parts or levels may overlap, which would let a
    // small file describe a tree far larger than itself; no more levels or
    // meshes are taken than distinct entries fit in the file.
    const std::uint64_t entry_limit = len / fpm::ENTRY_SIZE;
    std::uint64_t levels_seen = 0;
    std::uint64_t meshes_seen = 0;
    fpm.parts.reserve(bounded_count(part_count, fpm::ENTRY_SIZE, part_table, len));
    for (std::uint32_t i = 0; i < part_count; ++i) {
        const std::uint64_t e = std::uint64_t{part_table} + fpm::ENTRY_SIZE * i;
        FpmPart part;
        part.entry_offset = e;
        // Of a part entry only the level count and table at bytes 32 and 36 are used; the 32 bytes
        // before them are skipped.
        KRO_READ_TRY(level_count, field<std::uint32_t>(bytes, e + 32));
        KRO_READ_TRY(level_table, field<std::uint32_t>(bytes, e + 36));
        part.levels.reserve(bounded_count(level_count, fpm::ENTRY_SIZE, level_table, len));
        for (std::uint32_t j = 0; j < level_count; ++j) {
            const std::uint64_t f = std::uint64_t{level_table} + fpm::ENTRY_SIZE * j;
            FpmLevel level;
            level.entry_offset = f;
            KRO_READ_TRY(mesh_count, field<std::uint32_t>(bytes, f + 32));
            KRO_READ_TRY(value, field<std::uint32_t>(bytes, f + 36));
            KRO_READ_TRY(mesh_table, field<std::uint32_t>(bytes, f + 40));
            level.value = value;
            // Counted before the meshes of the level are read, so an excess level costs no further
            // work.
            if (++levels_seen > entry_limit) return fail("detail-level tables overlap");
            level.meshes.reserve(bounded_count(mesh_count, fpm::ENTRY_SIZE, mesh_table, len));
            for (std::uint32_t k = 0; k < mesh_count; ++k) {
                const std::uint64_t m = std::uint64_t{mesh_table} + fpm::ENTRY_SIZE * k;
                KRO_READ_TRY(mesh, read_mesh(bytes, m));
                if (++meshes_seen > entry_limit) return fail("mesh tables overlap");
                level.meshes.push_back(std::move(mesh));
            }
            part.levels.push_back(std::move(level));
        }
        fpm.parts.push_back(std::move(part));
    }
    return fpm;
}

// Returns start and byte length of the vertex data. The offset and data_base are added modulo
// 2^32, so 0x20 with base 0xFFFFFFF0 gives 0x10; the 16 is then added in 64 bits, for a start of
// 0x20. 100 vertices of stride 32 take 3200 bytes.
Result<std::pair<std::uint64_t, std::uint64_t>> FpmMesh::vertex_range(const Fpm& fpm, const FpmMesh& mesh) {
    const std::uint64_t start = std::uint64_t{static_cast<std::uint32_t>(mesh.vertex_offset + fpm.data_base)} + 16;
    const std::uint64_t length = std::uint64_t{mesh.vertex_count} * mesh.stride;
    if (!fits(fpm.bytes.size(), start, length)) return out_of_data(start, length);
    return std::pair{start, length};
}

// Uses the same 32-bit sum as vertex_range but without the extra 16 bytes. The values are returned
// as stored and are not compared with vertex_count.
Result<std::vector<std::uint16_t>> FpmMesh::indices(const Fpm& fpm, const FpmMesh& mesh) {
    const std::uint64_t start = static_cast<std::uint32_t>(mesh.index_offset + fpm.data_base);
    const std::uint64_t n = mesh.index_count;
    if (!fits(fpm.bytes.size(), start, 2 * n)) return out_of_data(start, 2 * n);
    std::vector<std::uint16_t> out(n);
    for (std::uint64_t i = 0; i < n; ++i)
        out[i] = static_cast<std::uint16_t>(fpm.bytes[start + 2 * i] | (fpm.bytes[start + 2 * i + 1] << 8));
    return out;
}

// Offset zero yields an empty optional, whereas a palette with a count of zero yields a present
// but empty vector. The offset counts from the start of the file, without data_base.
Result<std::optional<std::vector<std::uint8_t>>> FpmMesh::palette(const Fpm& fpm, const FpmMesh& mesh) {
    if (mesh.palette_offset == 0) return std::optional<std::vector<std::uint8_t>>{};
    const std::uint64_t p = mesh.palette_offset;
    KRO_READ_TRY(n, field<std::uint8_t>(fpm.bytes, p));
    KRO_READ_TRY(entries, read_bytes(fpm.bytes, p + 1, n));
    return std::optional<std::vector<std::uint8_t>>{std::vector<std::uint8_t>(entries.begin(), entries.end())};
}

// Make one budget per file and pass it to read_morphs for all its meshes; a fresh one per mesh
// would start the count again.
OutputBudget Fpm::morph_budget(const Fpm& fpm) { return OutputBudget("morph slots", fpm.bytes.size()); }

// The table has 8 bytes per slot: data offset d and size z. Slot data is a series of runs, each a
// packed word followed by k deltas of three floats, and the deltas are summed per vertex.
Result<std::optional<FpmMorphs>> Fpm::read_morphs(const Fpm& fpm, const FpmMesh& mesh, OutputBudget& budget) {
    const Bytes bytes = fpm.bytes;
    const std::uint64_t m = mesh.morph_offset;
    if (m == 0) return std::optional<FpmMorphs>{};
    KRO_READ_TRY(first_number, field<std::uint16_t>(bytes, m));
    KRO_READ_TRY(slot_count, field<std::uint16_t>(bytes, m + 2));
    KRO_READ_TRY(table, field<std::uint32_t>(bytes, m + 4));

    FpmMorphs morphs;
    morphs.first_number = first_number;
    morphs.slots.reserve(bounded_count(slot_count, 8, table, bytes.size()));
    // Slots and meshes may share run data; the caller's budget bounds how much they read in all.
    for (std::uint32_t i = 0; i < slot_count; ++i) {
        const std::uint64_t e = std::uint64_t{table} + 8 * i;
        KRO_READ_TRY(d, field<std::uint32_t>(bytes, e));
        KRO_READ_TRY(z, field<std::uint32_t>(bytes, e + 4));
        if (d == 0) {
            // An empty slot is still stored, so that slot i keeps matching table entry i.
            morphs.slots.emplace_back();
            continue;
        }
        FpmMorphSlot slot;
        const std::uint64_t end = std::uint64_t{d} + z;
        std::uint64_t c = d;
        while (c < end) {
            KRO_READ_TRY(r, field<std::uint32_t>(bytes, c));
            // The low 20 bits are a byte position and the top 6 a vertex count, so a run covers at
            // most 63 vertices.
            const std::uint32_t p = r & 0xFFFFF;
            const std::uint32_t k = r >> 26;
            const std::uint32_t stride = mesh.stride;
            // The order matters: stride zero is excluded before the modulo, and p below 48 before
            // the subtraction that would wrap. From 0x08000000 up, meaning k of 2 or more, bits 20
            // to 25 must repeat the stride. For r = 0x0A000070 and stride 32, k = 2, the field is
            // 32 and p = 112, which gives vertex (112 - 48) / 32 = 2 plus morph_base.
            if (stride == 0 || p <= 47 || (p - 48) % stride != 0 || (r >= 0x08000000 && ((r >> 20) & 0x3F) != stride))
                return fail(fmt::format("morph run 0x{:08x} not aligned to stride {}", r, stride));
            const std::uint64_t q = std::uint64_t{(p - 48) / stride} + mesh.morph_base;
            for (std::uint32_t n = 0; n < k; ++n) {
                const std::uint64_t vertex = q + n;
                if (vertex >= mesh.vertex_count)
                    return fail(fmt::format("morph vertex {} >= {}", vertex, mesh.vertex_count));
                std::array<double, 3> delta{};
                for (std::size_t a = 0; a < 3; ++a) {
                    KRO_READ_TRY(v, read_f32(bytes, c + 4 + 12 * n + 4 * a));
                    delta[a] = static_cast<double>(v);
                }
                auto& sum = slot[vertex];  // created as (0, 0, 0)
                for (std::size_t a = 0; a < 3; ++a) sum[a] = sum[a] + delta[a];
            }
            // Even a run with k = 0 moves on by its 4-byte word, so the loop ends; k = 2 moves on
            // by 28.
            c = c + 4 + 12 * std::uint64_t{k};
        }
        // The loop tests only where a run starts, so the last one can pass the end: size 20 with a
        // single run of k = 2 overruns by 8.
        if (c > end) return fail(fmt::format("morph slot {} overruns by {} bytes", i, c - end));
        KRO_READ_CHECK(budget.take(c - d));
        morphs.slots.emplace_back(std::move(slot));
    }
    return std::optional<FpmMorphs>{std::move(morphs)};
}

namespace fpm {

std::vector<Triangle> strip_to_triangles(std::span<const std::uint16_t> indices) {
    std::vector<Triangle> out;
    if (indices.size() < 3) return out;
    // The early return above keeps this subtraction from wrapping. It is an upper bound, as
    // triangles may be dropped.
    out.reserve(indices.size() - 2);
    for (std::size_t i = 0; i + 2 < indices.size(); ++i) {
        const std::uint16_t a = indices[i], b = indices[i + 1], c = indices[i + 2];
        // A triangle with a repeated index has no area and is dropped, but i still advances, so
        // the winding of those after it is unaffected.
        if (a == b || a == c || b == c) continue;
        // Every second triangle of a strip runs the other way round, so two corners are swapped: 0
        // 1 2 3 gives (0, 1, 2) and (1, 3, 2).
        out.push_back(i % 2 == 0 ? Triangle{a, b, c} : Triangle{a, c, b});
    }
    return out;
}

}  // namespace fpm

}  // namespace kro_formats
