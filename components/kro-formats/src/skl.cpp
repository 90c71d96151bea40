/*
 * Reads an skl1 file into bone records and works out a model-space rest transform for each bone.
 * Skl::parse goes through the record table once, turning link offsets into bone indices, and calls
 * rest_transforms only after the last record, because a parent may come later in the table than
 * its child. Matrices are indexed row by row and multiplied in double, although the file holds
 * floats. Parsing uses neither mat4_inverse nor bone_offsets; both work only on what the caller
 * passes in.
 */
#include "kro_formats/skl.hpp"

#include <algorithm>
#include <cmath>

#include "reader_support.hpp"

namespace kro_formats {

// Entry 4 * i + j is row i of a times column j of b, so with row vectors a applies first and b
// second. The result is built in a separate matrix, which lets a caller assign it back to one of
// the arguments.
Mat4 mat4_mul(const Mat4& a, const Mat4& b) {
    Mat4 out{};
    for (std::size_t i = 0; i < 4; ++i)
        for (std::size_t j = 0; j < 4; ++j) {
            double sum = a[4 * i] * b[j];
            sum = sum + a[4 * i + 1] * b[4 + j];
            sum = sum + a[4 * i + 2] * b[8 + j];
            sum = sum + a[4 * i + 3] * b[12 + j];
            out[4 * i + j] = sum;
        }
    return out;
}

// Inverts by cofactors: inv is first filled with the transposed cofactor matrix, then divided by
// the determinant. min_det is an absolute bound, so the scale of the matrix counts: a uniform
// scale of 0.01 on three axes already has a determinant of 0.000001.
std::optional<Mat4> mat4_inverse(const Mat4& a, double min_det) {
    Mat4 inv{};
    inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] +
             a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
    inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] -
             a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
    inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] +
             a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
    inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] -
              a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
    inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] -
             a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
    inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] +
             a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
    inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] -
             a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
    inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] +
              a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
    inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] +
             a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
    inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] -
             a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
    inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] +
              a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
    inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] -
              a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
    inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] -
             a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
    inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] +
             a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
    inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] -
              a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
    inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] +
              a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
    // Expansion along the first row of a. It needs the cofactors as they stand before the division
    // below.
    const double det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
    // A NaN determinant fails both comparisons, so only the isfinite test catches it. The test
    // against zero still refuses a singular matrix when min_det is 0.
    if (det == 0.0 || !std::isfinite(det) || std::abs(det) < min_det) return std::nullopt;
    for (double& v : inv) v /= det;
    return inv;
}

namespace {

// A link is 0 or the offset of a record of the table.
Result<std::optional<std::uint32_t>> resolve_link(std::uint32_t link, std::uint32_t table, std::uint32_t count) {
    if (link == 0) return std::optional<std::uint32_t>{};
    // The first test keeps the unsigned subtraction from wrapping. The others demand the exact
    // start of a record inside the table: table + 2 * BONE_SIZE gives index 2, and is accepted
    // only if count is at least 3.
    if (link < table || (link - table) % skl::BONE_SIZE != 0 || (link - table) / skl::BONE_SIZE >= count)
        return fail(fmt::format("bad bone link {:#x}", link));
    return std::optional<std::uint32_t>{(link - table) / skl::BONE_SIZE};
}

Result<std::optional<std::uint32_t>> read_link(Bytes bytes, std::uint64_t at, std::uint32_t table,
                                               std::uint32_t count) {
    KRO_READ_TRY(link, read_u32(bytes, at));
    return resolve_link(link, table, count);
}

Mat4 widen(const std::array<float, 16>& m) {
    Mat4 out{};
    for (std::size_t i = 0; i < 16; ++i) out[i] = static_cast<double>(m[i]);
    return out;
}

// Model-space rest transforms, memoised. The chain from a bone up to a bone
// already known (or a root) is walked iteratively; a chain longer than the
// bone count is a cycle.
Result<std::vector<Mat4>> rest_transforms(const std::vector<SklBone>& bones) {
    const std::size_t n = bones.size();
    std::vector<std::optional<Mat4>> cache(n);
    std::vector<std::uint32_t> chain;
    // Each bone is computed once, since a walk stops at the first ancestor already in the cache.
    // Parents may therefore stand in any order relative to their children.
    for (std::size_t g = 0; g < n; ++g) {
        chain.clear();
        std::uint32_t cur = static_cast<std::uint32_t>(g);
        std::size_t depth = 0;
        for (;;) {
            if (cache[cur]) break;
            // Without a repeat, n bones allow at most n - 1 steps up, so a larger depth than n
            // means the walk is going round. A single bone that is its own parent is pushed at
            // depths 0 and 1 and refused at depth 2.
            if (depth > n) return fail("cycle in bone hierarchy");
            chain.push_back(cur);
            if (!bones[cur].parent) break;
            cur = *bones[cur].parent;
            ++depth;
        }
        // Top of the chain first: each bone's parent is known by then.
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            const SklBone& bone = bones[*it];
            Mat4 world = widen(bone.local);
            // The local matrix goes on the left: a row vector passes through the bone first, then
            // through its ancestors up to the root.
            if (bone.parent) world = mat4_mul(world, *cache[*bone.parent]);
            cache[*it] = world;
        }
    }
    std::vector<Mat4> out;
    out.reserve(n);
    // Every entry is set here, because the loop above either filled the cache for each g or
    // returned an error.
    for (auto& m : cache) out.push_back(*m);
    return out;
}

}  // namespace

Result<Skl> Skl::parse(Bytes bytes) {
    if (bytes.size() < 4) return out_of_data(0, 4);
    if (!(bytes[0] == 's' && bytes[1] == 'k' && bytes[2] == 'l' && bytes[3] == '1')) return fail("not skl1");
    KRO_READ_TRY(count, read_u32(bytes, 4));
    KRO_READ_TRY(table, read_u32(bytes, 8));

    Skl skl;
    // The count comes from the file, so the reservation is cut to the records that fit; a count
    // too large then fails in the reads below.
    skl.bones.reserve(bounded_count(count, skl::BONE_SIZE, table, bytes.size()));
    // Bones may share one name; what the names decode to is bounded.
    OutputBudget names_budget("bone names", bytes.size());
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t r = std::uint64_t{table} + std::uint64_t{skl::BONE_SIZE} * i;
        SklBone bone;
        KRO_READ_TRY(first_word, read_u32(bytes, r));
        bone.first_word = first_word;
        // Links are checked against the table's count, not the bones read so far, so they may
        // point forward.
        KRO_READ_TRY(parent, read_link(bytes, r + 4, table, count));
        KRO_READ_TRY(link2, read_link(bytes, r + 8, table, count));
        KRO_READ_TRY(link3, read_link(bytes, r + 12, table, count));
        bone.parent = parent;
        bone.link2 = link2;
        bone.link3 = link3;
        for (std::size_t k = 0; k < 16; ++k) {
            KRO_READ_TRY(v, read_f32(bytes, r + 16 + 4 * k));
            bone.local[k] = v;
        }
        KRO_READ_TRY(name_offset, read_u32(bytes, r + 80));
        KRO_READ_TRY(name, read_cstr(bytes, name_offset));
        KRO_READ_CHECK(names_budget.take(name.size()));
        bone.name = std::move(name);
        KRO_READ_TRY(morph_count, read_u32(bytes, r + 84));
        bone.morph_count = morph_count;
        skl.bones.push_back(std::move(bone));
    }
    KRO_READ_TRY(world, rest_transforms(skl.bones));
    skl.rest_world = std::move(world);
    return skl;
}

namespace skl {

// Gives each bone the sum of the morph counts before it, with each count capped at 255. Counts of
// 3, 300 and 2 give offsets 0, 3 and 258.
std::vector<std::uint16_t> bone_offsets(std::span<const SklBone> bones) {
    std::vector<std::uint16_t> out;
    out.reserve(bones.size());
    std::uint32_t next = 0;
    for (const auto& bone : bones) {
        out.push_back(static_cast<std::uint16_t>(next));
        // Holding the sum at 65535 keeps the cast above from wrapping to a small offset; bones
        // after that point all share 65535.
        next = std::min<std::uint32_t>(next + std::min<std::uint32_t>(bone.morph_count, 255), 65535);
    }
    return out;
}

}  // namespace skl

}  // namespace kro_formats
