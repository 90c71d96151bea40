/*
 * Builds binary FPM1 files from plans, parses them and checks the tables, the geometry readers and
 * the failure messages. Fpm::parse checks the header and reads the part, level and mesh tables;
 * vertex ranges, indices, palettes and morphs are then fetched per mesh from the parsed Fpm.
 * Several tests damage a built file by patching, growing or cutting it, and must call fix_size
 * afterwards, or parsing stops at the size check before reaching the damage. Morph reads draw on a
 * budget made once per file and passed to each call.
 */
#include "kro_formats/fpm.hpp"

#include <gtest/gtest.h>

#include "kro_testkit/byte_writer.hpp"
#include "kro_testkit/fpm_writer.hpp"
#include "kro_testkit/prefixes.hpp"

namespace {

using namespace kro_formats;
using namespace kro_testkit;

// Works for any Result whose error has to_string, so parse and the later readers can share the
// same style of check.
template <class T>
std::string error_of(const Result<T>& r) {
    return r ? std::string("ok") : r.error().to_string();
}

// A given word is stored in place of the one derived from vertex, which lets a test write a run
// header that is malformed or disagrees with the plan.
FpmMorphRun run(std::uint32_t vertex, std::vector<std::array<float, 3>> deltas, std::optional<std::uint32_t> word = {}) {
    return FpmMorphRun{vertex, std::move(deltas), word};
}
// A given size replaces the slot's true byte length. One run with one delta takes 4 + 12 = 16
// bytes, so declaring 12 makes it overrun by 4.
FpmMorphSlotPlan slot(std::vector<FpmMorphRun> runs, std::optional<std::uint32_t> size = {}) {
    return FpmMorphSlotPlan{true, std::move(runs), size};
}
// An absent slot, which decodes to no value. A present slot without runs decodes to an empty map
// instead.
FpmMorphSlotPlan empty_slot() { return FpmMorphSlotPlan{false, {}, {}}; }
FpmVertex at_x(float x) {
    FpmVertex v;
    v.position = {x, 0, 0};
    return v;
}

// Vertex i sits at x = i, so the raw bytes tell which vertex was read. The strip isn't checked
// against the vertex count here.
FpmMeshPlan uv_mesh(std::vector<std::uint16_t> strip, std::size_t vertices = 4) {
    FpmMeshPlan m;
    m.format = FPM_FORMAT_UV;
    for (std::size_t i = 0; i < vertices; ++i) m.vertices.push_back(at_x(float(i)));
    m.strip = std::move(strip);
    return m;
}

// The reference points into fpm, so fpm must outlive it. at() throws if a table came out empty,
// where [] would be undefined behaviour.
const FpmMesh& only_mesh(const Fpm& fpm) { return fpm.parts.at(0).levels.at(0).meshes.at(0); }

// Rewrites the size field after a test has grown or cut the file.
void fix_size(std::vector<std::uint8_t>& file) {
    // The size field is the 32-bit value at byte 4 and must equal the whole file length. The file
    // needs at least 8 bytes before the call, and the vector is moved through the writer and back
    // to avoid a copy.
    ByteWriter w;
    w.bytes = std::move(file);
    w.patch_u32(4, static_cast<std::uint32_t>(w.size()));
    file = std::move(w.bytes);
}

TEST(Fpm, ParsesTablesAndMeshFields) {
    FpmPlan plan;
    plan.root_matrix = translation4(1, 2, 3);
    plan.data_base = 0x40;
    plan.materials = {{"Skin\xE9", 5, 0x30001}, {"cloth", 0, 0}};
    FpmMeshPlan a = uv_mesh({0, 1, 2, 3});
    a.material = 1;
    a.mesh_flag = true;
    a.morph_base = 9;
    a.words = {1, 2, 3, 4, 5, 6, 7, 8};
    a.palette = std::vector<std::uint8_t>{4, 2};
    FpmMeshPlan b = uv_mesh({});
    b.format = FPM_FORMAT_COLOUR;
    // The first part has two detail levels, the second of them without meshes, so the parser has
    // to accept an empty mesh table.
    plan.parts = {{{FpmLevelPlan{{a}, 11}, FpmLevelPlan{{}, 12}}}, {{FpmLevelPlan{{b}}}}};
    const auto file = build_fpm(plan);

    auto fpm = Fpm::parse(file);
    ASSERT_TRUE(fpm) << error_of(fpm);
    EXPECT_EQ(fpm->root_matrix, translation4(1, 2, 3));
    EXPECT_EQ(fpm->header_offset, 16u);
    EXPECT_EQ(fpm->data_base, 0x40u);
    ASSERT_EQ(fpm->materials.size(), 2u);
    // The stored byte 0xE9 comes out as é in UTF-8, so names are converted from a single-byte
    // encoding and not copied as they are.
    EXPECT_EQ(fpm->materials[0].name, "Skin\u00e9");
    EXPECT_EQ(fpm->materials[0].value, 5u);
    EXPECT_EQ(fpm->materials[0].flags, 0x30001u);
    ASSERT_EQ(fpm->parts.size(), 2u);
    ASSERT_EQ(fpm->parts[0].levels.size(), 2u);
    EXPECT_EQ(fpm->parts[0].levels[0].value, 11u);
    EXPECT_EQ(fpm->parts[0].levels[1].value, 12u);
    EXPECT_TRUE(fpm->parts[0].levels[1].meshes.empty());

    const FpmMesh& m = only_mesh(*fpm);
    EXPECT_EQ(m.words, (std::array<std::uint32_t, 8>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(m.format, FPM_FORMAT_UV);
    EXPECT_EQ(m.stride, 20);
    EXPECT_EQ(m.vertex_count, 4);
    EXPECT_EQ(m.index_count, 4);
    EXPECT_EQ(m.morph_base, 9);
    // The material index sits in the low bits and the mesh flag in bit 21, so material 1 with the
    // flag set gives 0x200001.
    EXPECT_EQ(m.material_word, 1u | 1u << 21);
    // A zero offset means the mesh has no such block: this plan has a palette but no morphs.
    EXPECT_EQ(m.morph_offset, 0u);
    EXPECT_NE(m.palette_offset, 0u);
    EXPECT_EQ(fpm->parts[1].levels[0].meshes.at(0).format, FPM_FORMAT_COLOUR);

    // Vertex data lies 16 bytes past base + offset, index data right at base + offset.
    auto range = FpmMesh::vertex_range(*fpm, m);
    ASSERT_TRUE(range) << error_of(range);
    EXPECT_EQ(range->first, std::uint64_t{m.vertex_offset} + 0x40 + 16);
    // Four vertices of 20 bytes each.
    EXPECT_EQ(range->second, 80u);
    // Floats are little-endian, so 1.0f (0x3F800000) ends in 0x3F. Vertex 1 starts 20 bytes in and
    // its x comes first.
    EXPECT_EQ(file[range->first + 20 + 3], 0x3F);  // high byte of 1.0f, vertex 1's x
    auto indices = FpmMesh::indices(*fpm, m);
    ASSERT_TRUE(indices) << error_of(indices);
    EXPECT_EQ(*indices, (std::vector<std::uint16_t>{0, 1, 2, 3}));
    auto palette = FpmMesh::palette(*fpm, m);
    ASSERT_TRUE(palette) << error_of(palette);
    EXPECT_EQ(*palette, (std::optional<std::vector<std::uint8_t>>{{4, 2}}));
    auto budget = Fpm::morph_budget(*fpm);
    auto morphs = Fpm::read_morphs(*fpm, m, budget);
    ASSERT_TRUE(morphs);
    // Two layers: the read succeeded, but the optional inside is empty because the mesh carries no
    // morphs.
    EXPECT_FALSE(*morphs);
}

TEST(Fpm, HeaderFailures) {
    const auto good = build_fpm(fpm_of_meshes({uv_mesh({0, 1, 2})}));
    // Writes only the two low bytes of the size field, which is enough while the file stays under
    // 65536 bytes.
    auto with_size = [&](std::uint32_t size) {
        auto f = good;
        f[4] = static_cast<std::uint8_t>(size), f[5] = static_cast<std::uint8_t>(size >> 8);
        return f;
    };
    const auto len = static_cast<std::uint32_t>(good.size());
    struct Case {
        std::vector<std::uint8_t> file;
        std::string error;
    };
    // The hand-made files carry a size field equal to their real length, so they pass the size
    // check and fail at the next read. With 10 bytes, the read at 8 finds two left. The last row
    // is 20 bytes with its header at 16: the first matrix float fits and the second, at 0x14,
    // doesn't.
    const Case cases[] = {
        {{'F', 'P', 'M'}, "read of 4 bytes at 0x0"},
        {{'F', 'P', 'M', '2', 0, 0, 0, 0}, "not FPM1"},
        {{'F', 'P', 'M', '1', 1}, "read of 4 bytes at 0x4"},
        {with_size(len + 1), fmt::format("size field {} != {}", len + 1, len)},
        {with_size(len - 1), fmt::format("size field {} != {}", len - 1, len)},
        {{'F', 'P', 'M', '1', 10, 0, 0, 0, 0, 0}, "read of 4 bytes at 0x8"},
        {{'F', 'P', 'M', '1', 14, 0, 0, 0, 16, 0, 0, 0, 0, 0}, "read of 4 bytes at 0xc"},
        {ByteWriter().raw("FPM1").u32(20).u32(16).u32(0).f32(1).bytes, "read of 4 bytes at 0x14"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(Fpm::parse(c.file)), c.error) << c.error;
}

TEST(Fpm, CutsInsideAMeshAndItsGeometry) {
    // One mesh and no materials: the entry lies before its geometry record,
    // which comes before the vertex data.
    const auto file = build_fpm(fpm_of_meshes({uv_mesh({0, 1, 2})}, {}));
    auto fpm = Fpm::parse(file);
    ASSERT_TRUE(fpm) << error_of(fpm);
    const std::uint64_t m = only_mesh(*fpm).entry_offset, g = only_mesh(*fpm).geometry_offset;
    // A mesh entry is 48 bytes, so the geometry record must start at or after its end. Otherwise a
    // cut in one would also damage the other, and the expected offsets would be wrong.
    ASSERT_GE(g, m + 48);
    // With the geometry record pointed at the header block, the entry's last
    // three fields are the last reads.
    ByteWriter moved;
    moved.bytes = file;
    // Bytes 16 to 63 then stand in as the geometry record. They lie before the mesh entry and
    // survive the cuts, so the geometry reads succeed and the entry's tail is reached.
    moved.patch_u32(m + 32, 16);
    struct Case {
        bool moved;
        std::uint64_t offset, len;
    };
    // Each row is one read the parser makes, as offset and length. The geometry rows cover the
    // 48-byte record from its start to its end.
    const Case cases[] = {
        {false, m, 4},       {false, m + 28, 4},      {false, m + 32, 4},      {false, g, 4},
        {false, g + 4, 4},   {false, g + 8, 4},       {false, g + 12, 2},      {false, g + 14, 2},
        {false, g + 16, 2},  {false, g + 18, 2},      {false, g + 20, 1},      {false, g + 21, 1},
        {false, g + 22, 2},  {false, g + 24, 24},     {true, m + 36, 4},       {true, m + 40, 4},
        {true, m + 44, 4},
    };
    for (const auto& c : cases) {
        auto cut = c.moved ? moved.bytes : file;
        // Leaves the read one byte short. For the 2-byte field at g + 12 the file ends at g + 13,
        // so everything before the field still reads and the error must name exactly this offset.
        cut.resize(c.offset + c.len - 1);
        fix_size(cut);
        // The label shows the offset relative to the record, since absolute offsets depend on how
        // the writer laid out the file.
        EXPECT_EQ(error_of(Fpm::parse(cut)), fmt::format("read of {} bytes at {:#x}", c.len, c.offset))
            << c.offset - (c.offset >= g ? g : m) << (c.offset >= g ? " into the geometry" : " into the entry");
    }
}

TEST(Fpm, OverlappingTablesCannotMultiplyTheTree) {
    // Every part names the same level table and every level the same mesh
    // table: a few kilobytes would describe n^3 meshes.
    auto build = [](std::uint32_t parts, std::uint32_t levels, std::uint32_t meshes) {
        ByteWriter w;
        w.raw("FPM1").u32(0).u32(16).u32(0);
        for (float f : identity4()) w.f32(f);
        w.zeros(32);
        // Entries in all three tables are 48 bytes. The header is 16 bytes, the matrix 64, the
        // zeros 32 and the counts 16, which puts the part table at 128. For build(2, 2, 2) the
        // level table is at 224, the mesh table at 320 and the geometry at 416.
        const std::uint32_t part_table = 128, level_table = part_table + 48 * parts,
                            mesh_table = level_table + 48 * levels, geometry = mesh_table + 48 * meshes;
        w.u32(parts).u32(part_table).u32(0).u32(0);
        // Each part gets the same level_table offset, and the next loop does the same with
        // mesh_table. This sharing is what multiplies the tree.
        for (std::uint32_t i = 0; i < parts; ++i) w.zeros(32).u32(levels).u32(level_table).zeros(8);
        for (std::uint32_t i = 0; i < levels; ++i) w.zeros(32).u32(meshes).u32(0).u32(mesh_table).zeros(4);
        for (std::uint32_t i = 0; i < meshes; ++i) w.zeros(32).u32(geometry).u32(0).u32(0).u32(0);
        w.zeros(48);
        // Patched last, once the total length is known; the zero written at the start only holds
        // the place.
        w.patch_u32(4, static_cast<std::uint32_t>(w.size()));
        return w.bytes;
    };
    auto fine = Fpm::parse(build(2, 2, 2));
    ASSERT_TRUE(fine) << error_of(fine);
    // Light sharing still parses, so overlap alone isn't an error.
    EXPECT_EQ(fine->parts[1].levels[1].meshes.size(), 2u);
    // 30 parts times 30 shared levels make 900 level entries, 43200 bytes' worth, out of a file of
    // 3104 bytes. The next check does the same one step down, with 30 levels sharing 30 meshes.
    EXPECT_EQ(error_of(Fpm::parse(build(30, 30, 1))), "detail-level tables overlap");
    EXPECT_EQ(error_of(Fpm::parse(build(1, 30, 30))), "mesh tables overlap");
}

TEST(Fpm, IndexAndPaletteBounds) {
    FpmMeshPlan empty_strip = uv_mesh({});
    auto fpm_bytes = build_fpm(fpm_of_meshes({empty_strip}));
    auto fpm = Fpm::parse(fpm_bytes);
    ASSERT_TRUE(fpm);
    auto indices = FpmMesh::indices(*fpm, only_mesh(*fpm));
    ASSERT_TRUE(indices) << error_of(indices);
    EXPECT_TRUE(indices->empty());
    auto palette = FpmMesh::palette(*fpm, only_mesh(*fpm));
    ASSERT_TRUE(palette);
    // No palette is a successful read with an empty optional, not an error.
    EXPECT_FALSE(*palette);

    // An index offset past the file fails even for no indices.
    FpmMesh moved = only_mesh(*fpm);
    // Edits a copy of the parsed mesh, not the file, so the reader meets a bad offset without a
    // new parse.
    moved.index_offset = static_cast<std::uint32_t>(fpm_bytes.size() + 1);
    EXPECT_EQ(error_of(FpmMesh::indices(*fpm, moved)), fmt::format("read of 0 bytes at {:#x}", fpm_bytes.size() + 1));
    // The same for an empty vertex range.
    moved.vertex_count = 0;
    // Vertex data starts 16 bytes after its offset, so an offset equal to the file size is already
    // out of bounds and is reported at size + 16.
    moved.vertex_offset = static_cast<std::uint32_t>(fpm_bytes.size());
    EXPECT_EQ(error_of(FpmMesh::vertex_range(*fpm, moved)), fmt::format("read of 0 bytes at {:#x}", fpm_bytes.size() + 16));

    // A palette whose count byte says 3 with two bytes left.
    ByteWriter w;
    w.bytes = fpm_bytes;
    const auto p = static_cast<std::uint32_t>(w.size());
    w.u8(3).u8(1).u8(2);
    // The palette offset is stored 40 bytes into the mesh entry. It now points at the appended
    // count byte, and the palette's own bytes begin at p + 1.
    w.patch_u32(only_mesh(*fpm).entry_offset + 40, p);
    auto grown = w.bytes;
    fix_size(grown);
    auto with_palette = Fpm::parse(grown);
    ASSERT_TRUE(with_palette) << error_of(with_palette);
    EXPECT_EQ(error_of(FpmMesh::palette(*with_palette, only_mesh(*with_palette))),
              fmt::format("read of 3 bytes at {:#x}", p + 1));
    FpmMesh past = only_mesh(*with_palette);
    // With the offset at the end of the file even the count byte is missing, so the failing read
    // is 1 byte long.
    past.palette_offset = static_cast<std::uint32_t>(grown.size());
    EXPECT_EQ(error_of(FpmMesh::palette(*with_palette, past)), fmt::format("read of 1 bytes at {:#x}", grown.size()));
}

TEST(Fpm, StripToTriangles) {
    struct Case {
        std::vector<std::uint16_t> strip;
        std::vector<Triangle> triangles;
    };
    // Each window of three indices is a triangle, and odd positions swap the last two to keep the
    // winding: 0 1 2 3 gives (0,1,2) and (1,3,2). Windows that repeat an index are dropped. In the
    // last row positions 1 and 2 are dropped, position 3 is odd and gives (2,4,3), and position 4
    // gives (3,4,5).
    const Case cases[] = {
        {{0, 1, 2, 3}, {{0, 1, 2}, {1, 3, 2}}},
        {{0, 1, 1, 2, 3}, {{1, 2, 3}}},
        {{5, 6}, {}},
        {{}, {}},
        {{0, 1, 2, 2, 3, 4, 5}, {{0, 1, 2}, {2, 4, 3}, {3, 4, 5}}},  // parity counts skipped positions
    };
    for (const auto& c : cases) EXPECT_EQ(fpm::strip_to_triangles(c.strip), c.triangles) << c.strip.size();
}

TEST(Fpm, MorphRuns) {
    using Slots = std::vector<FpmMorphSlotPlan>;
    struct Case {
        const char* what;
        std::uint8_t stride;
        std::uint16_t morph_base;
        Slots slots;
        std::string error;  // empty: parses
        std::vector<std::vector<std::pair<std::uint64_t, std::array<double, 3>>>> want;  // per present slot
    };
    // The word overrides the run's vertex 0. Its low part 0x54 is 84, and (84 - 48) / 36 = 1, so
    // the deltas land on vertices 1, 2 and 3. The top six bits hold the delta count 3, and the six
    // below them hold the stride 36.
    const FpmMorphRun three = run(0, {{1, 0, 0}, {2, 0, 0}, {3, 0, 0}}, 0x0E400054);
    // P must be at least 48 and lie a whole number of strides above it: 0x2F is 47, and 0x35
    // leaves 5 over. Stride 0 must be refused before the division. In the duplicates row vertex 7
    // gets (1,1,1) and (0.5,2,-1), which sum to (1.5,3,0), while the zero delta of vertex 6 is
    // kept as an entry. In the row after it, two deltas from vertex 9 reach vertex 10, one past
    // the last of ten.
    const Case cases[] = {
        {"three vertices at P 84", 36, 0, {slot({three})}, "", {{{1, {1, 0, 0}}, {2, {2, 0, 0}}, {3, {3, 0, 0}}}}},
        {"morph base added", 36, 2, {slot({three})}, "", {{{3, {1, 0, 0}}, {4, {2, 0, 0}}, {5, {3, 0, 0}}}}},
        {"stride field differs", 32, 0, {slot({three})}, "morph run 0x0e400054 not aligned to stride 32", {}},
        {"one vertex ignores the field", 36, 0, {slot({run(0, {{1, 2, 3}}, 0x04500054)})}, "",
         {{{1, {1, 2, 3}}}}},
        {"P below 48", 36, 0, {slot({run(0, {}, 0x0000002F)})},
         "morph run 0x0000002f not aligned to stride 36", {}},
        {"P off the stride", 36, 0, {slot({run(0, {}, 0x00000035)})},
         "morph run 0x00000035 not aligned to stride 36", {}},
        {"stride 0", 0, 0, {slot({run(0, {}, 0x00000030)})},
         "morph run 0x00000030 not aligned to stride 0", {}},
        {"duplicates sum", 36, 0,
         {slot({run(7, {{1, 1, 1}}), run(6, {{0, 0, 0}, {0.5, 2, -1}})})}, "",
         {{{6, {0, 0, 0}}, {7, {1.5, 3, 0}}}}},
        {"vertex past the count", 36, 0, {slot({run(9, {{1, 1, 1}, {1, 1, 1}})})},
         "morph vertex 10 >= 10", {}},
        {"overrun", 36, 0, {empty_slot(), slot({run(1, {{1, 1, 1}})}, 12)},
         "morph slot 1 overruns by 4 bytes", {}},
        {"empty and zero-size slots", 36, 0, {empty_slot(), slot({}, 0)}, "", {{}}},
        {"no slots", 36, 0, {}, "", {}},
    };
    for (const auto& c : cases) {
        FpmMeshPlan m;
        m.format = FPM_FORMAT_SKINNED;
        m.stride = c.stride;
        m.vertex_count = 10;
        // 360 zero bytes are ten vertices at the usual stride of 36. Raw bytes keep the vertex
        // block the same when a row sets the stride to 32 or 0.
        m.raw_vertices = std::vector<std::uint8_t>(360);
        m.morph_base = c.morph_base;
        m.morphs = FpmMorphPlan{3, c.slots};
        const auto file = build_fpm(fpm_of_meshes({m}));
        auto fpm = Fpm::parse(file);
        ASSERT_TRUE(fpm) << c.what << ": " << error_of(fpm);
        auto budget = Fpm::morph_budget(*fpm);
        auto morphs = Fpm::read_morphs(*fpm, only_mesh(*fpm), budget);
        if (!c.error.empty()) {
            EXPECT_EQ(error_of(morphs), c.error) << c.what;
            // The result holds an error here, so the checks below must not dereference it.
            continue;
        }
        ASSERT_TRUE(morphs) << c.what << ": " << error_of(morphs);
        ASSERT_TRUE(*morphs) << c.what;
        EXPECT_EQ((*morphs)->first_number, 3) << c.what;
        ASSERT_EQ((*morphs)->slots.size(), c.slots.size()) << c.what;
        // Moves only on present slots, because want has no entry for absent ones; indexing want by
        // s would go wrong after an empty slot.
        std::size_t next = 0;
        for (std::size_t s = 0; s < c.slots.size(); ++s) {
            const auto& slot = (*morphs)->slots[s];
            EXPECT_EQ(slot.has_value(), c.slots[s].present) << c.what << " slot " << s;
            if (!slot) continue;
            ASSERT_LT(next, c.want.size()) << c.what;
            const auto& want = c.want[next++];
            EXPECT_EQ(FpmMorphSlot(want.begin(), want.end()), *slot) << c.what << " slot " << s;
        }
    }
}

TEST(Fpm, SharedMorphRunsCannotMultiplyTheDeltas) {
    // Every slot names the same run data: the slots together would read more runs than the file holds.
    auto build = [](std::uint16_t slots) {
        FpmMeshPlan m;
        m.format = FPM_FORMAT_SKINNED;
        m.vertex_count = 64;
        m.raw_vertices = std::vector<std::uint8_t>(64 * 36);
        // One run of 60 deltas takes 4 + 60 * 12 = 724 bytes, and its vertices 0 to 59 stay below
        // the count of 64.
        std::vector<std::array<float, 3>> deltas(60, {1, 1, 1});
        m.morphs = FpmMorphPlan{0, {slot({run(0, deltas)})}};
        auto file = build_fpm(fpm_of_meshes({m}));
        auto fpm = Fpm::parse(file);
        EXPECT_TRUE(fpm);
        const FpmMesh mesh = only_mesh(*fpm);
        // Append a slot table whose entries all repeat slot 0.
        ByteWriter w;
        w.bytes = file;
        const auto table = static_cast<std::uint32_t>(w.size());
        // The morph block opens with 8 bytes, the slot count at +2 and the slot table's offset at
        // +4, and the first 8-byte slot follows directly.
        const std::uint64_t first_slot = std::uint64_t{mesh.morph_offset} + 8;
        for (std::uint16_t i = 0; i < slots; ++i)
            for (int k = 0; k < 8; ++k) w.u8(file[first_slot + k]);
        // Points the mesh at the appended table. The copied slots still refer to the original run
        // data, so each extra slot adds 8 bytes to the file but another 724 bytes of reading.
        w.patch_u16(mesh.morph_offset + 2, slots).patch_u32(mesh.morph_offset + 4, table);
        fix_size(w.bytes);
        return w.bytes;
    };
    // A few slots sharing runs read more than the file holds and still decode.
    for (std::uint16_t slots : {std::uint16_t{2}, std::uint16_t{12}, std::uint16_t{400}}) {
        const auto file = build(slots);
        auto fpm = Fpm::parse(file);
        ASSERT_TRUE(fpm) << error_of(fpm);
        auto budget = Fpm::morph_budget(*fpm);
        auto morphs = Fpm::read_morphs(*fpm, only_mesh(*fpm), budget);
        // At 400 slots the shared run is read for 400 * 724 = 289600 bytes. The limit grows with
        // the file, at 16 times its size plus 65536, so the 3200 bytes of added slots raise it far
        // less than they raise the work.
        if (slots < 400) {
            ASSERT_TRUE(morphs) << error_of(morphs);
            EXPECT_EQ((*morphs)->slots.size(), slots);
        } else {
            EXPECT_EQ(error_of(morphs), fmt::format("morph slots decode to more than {} bytes from a file of {} bytes",
                                                    16 * file.size() + 65536, file.size()));
        }
    }
    // Meshes may share run data as slots do: the reads of one file share one budget.
    const auto file = build(12);
    auto fpm = Fpm::parse(file);
    ASSERT_TRUE(fpm) << error_of(fpm);
    auto budget = Fpm::morph_budget(*fpm);
    int decoded = 0;
    // Reads the same mesh again and again from one budget. Ending below 100 shows that the calls
    // add up, and passing 1 shows that a single read doesn't use up the whole allowance.
    for (; decoded < 100; ++decoded)
        if (!Fpm::read_morphs(*fpm, only_mesh(*fpm), budget)) break;
    EXPECT_GT(decoded, 1);
    EXPECT_LT(decoded, 100);
    // A spent budget stays spent: a further read fails too, with the same message.
    auto again = Fpm::read_morphs(*fpm, only_mesh(*fpm), budget);
    EXPECT_EQ(error_of(again), fmt::format("morph slots decode to more than {} bytes from a file of {} bytes",
                                           16 * file.size() + 65536, file.size()));
}

// Parses a prefix with its size field made to match, then reads every mesh.
Result<int> parse_and_read(Bytes prefix) {
    // Works on a copy, because the size field is rewritten and the caller's bytes must stay whole
    // for the next prefix.
    std::vector<std::uint8_t> file(prefix.begin(), prefix.end());
    // Below 8 bytes there is no complete size field to patch, and parsing fails on the short
    // header anyway.
    if (file.size() >= 8) fix_size(file);
    auto fpm = Fpm::parse(file);
    if (!fpm) return std::unexpected(fpm.error());
    // Made once, outside the loops, so that all meshes of the file draw on the same allowance.
    auto budget = Fpm::morph_budget(*fpm);
    for (const auto& part : fpm->parts)
        for (const auto& level : part.levels)
            for (const auto& mesh : level.meshes) {
                // Parsing alone doesn't touch the geometry data, so a prefix cut inside it is only
                // noticed by these reads. The first failure ends the walk.
                if (auto r = FpmMesh::vertex_range(*fpm, mesh); !r) return std::unexpected(r.error());
                if (auto r = FpmMesh::palette(*fpm, mesh); !r) return std::unexpected(r.error());
                if (auto r = Fpm::read_morphs(*fpm, mesh, budget); !r) return std::unexpected(r.error());
                if (auto r = FpmMesh::indices(*fpm, mesh); !r) return std::unexpected(r.error());
            }
    // The value carries nothing; callers only look at whether the result is an error.
    return 0;
}

TEST(Fpm, EveryPrefixFails) {
    // Together with the plain mesh this puts a strip, a palette, an absent slot and a morph run
    // into one file, so that cuts land in each kind of data.
    FpmMeshPlan skinned;
    skinned.format = FPM_FORMAT_SKINNED;
    skinned.vertices = {at_x(0), at_x(1), at_x(2)};
    skinned.vertices[1].slot = skinned.vertices[2].slot = 1;
    skinned.palette = std::vector<std::uint8_t>{0, 1};
    skinned.strip = {0, 1, 2};
    skinned.morphs = FpmMorphPlan{1, {empty_slot(), slot({run(1, {{1, 2, 3}})})}};
    const auto file = build_fpm(fpm_of_meshes({uv_mesh({0, 1, 2}), skinned}, {{"a"}, {"b"}}));
    // The whole file must read cleanly first. If it failed, the prefixes would fail for the same
    // reason and the check below would prove nothing.
    ASSERT_TRUE(parse_and_read(file)) << error_of(parse_and_read(file));
    expect_prefixes_fail(file, parse_and_read);
    // Without the size fix every prefix fails on the size field alone.
    expect_prefixes_fail(file, [](Bytes b) { return Fpm::parse(b); });
}

}  // namespace
