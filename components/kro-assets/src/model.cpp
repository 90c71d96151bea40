/*
 * Turns a mesh file's bytes into a Model with posed vertices, materials, morphs and a skeleton
 * chosen to fit. load_model gathers the skinned meshes as samples, picks a skeleton from them,
 * then builds the meshes with its rest transforms, so these steps cannot change order. One decode
 * budget runs through both passes over the geometry, and a load budget bounds the skeleton files
 * tried. Skeleton candidates are scored by faces turned against their normals, then by the length
 * of edges between bones. DrawWork keeps totals of meshes, triangles and picture texels, which
 * give_back lowers again.
 */
#include "kro_assets/model.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <set>

#include "kro_formats/load_budget.hpp"
#include "kro_formats/text_helpers.hpp"

namespace kro_assets {

namespace {

using kro_formats::Fpm;
using kro_formats::FpmMesh;
using kro_formats::FormatError;
using kro_formats::Mat4;
using kro_formats::Skl;

// The asset key stands in as the path of the error, so a parser's complaint, which knows nothing
// of keys, still tells which asset it came from.
GameDataError archive_error(std::string_view key, FormatError error) {
    return GameDataError{GameDataError::Archive{fs::path(std::string(key)), std::move(error)}};
}

GameDataError format_message(std::string_view key, std::string text) {
    return archive_error(key, FormatError::message(std::move(text)));
}

GameDataError not_found(std::string text) { return GameDataError{GameDataError::NotFound{std::move(text)}}; }

// Little-endian single-precision float; the caller has checked the bounds.
float f32_at(std::span<const std::uint8_t> bytes, std::uint64_t at) {
    std::uint32_t v = 0;
    // Building the value by shifts gives the same result on a host of either byte order, and needs
    // no alignment at the offset.
    for (std::size_t i = 0; i < 4; ++i) v |= std::uint32_t{bytes[at + i]} << (8 * i);
    return std::bit_cast<float>(v);
}

Vec3d f32x3_at(std::span<const std::uint8_t> bytes, std::uint64_t at) {
    return {f32_at(bytes, at), f32_at(bytes, at + 4), f32_at(bytes, at + 8)};
}

// p x M for a point (translation applied) and a direction (3 x 3 part only).
Vec3d pose_point(const Mat4& m, const Vec3d& p) {
    // The point is a row vector and the matrix is stored row by row, with the translation in m[12]
    // to m[14]. For p = (1, 0, 0) the result is m[c] + m[12 + c] for each axis c.
    Vec3d out{};
    for (std::size_t c = 0; c < 3; ++c) out[c] = ((p[0] * m[c] + p[1] * m[4 + c]) + p[2] * m[8 + c]) + m[12 + c];
    return out;
}

Vec3d pose_direction(const Mat4& m, const Vec3d& d) {
    // Leaving out m[12] to m[14] is what makes this right for normals and morph deltas, which are
    // differences and must not shift with the bone. The result is not scaled back to unit length.
    Vec3d out{};
    for (std::size_t c = 0; c < 3; ++c) out[c] = (d[0] * m[c] + d[1] * m[4 + c]) + d[2] * m[8 + c];
    return out;
}

// Posing runs in double and is narrowed here at the end, so the stored vertex is rounded to single
// once and not at each product.
Vec3 to_single(const Vec3d& v) {
    return {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
}

Vec3d sub(const Vec3d& a, const Vec3d& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }

// Layout of one vertex record, as byte offsets from its start. The position has no field because
// it is read at offset 0 for each format. An unset offset means that the record has no such
// attribute.
struct VertexFormat {
    std::uint32_t code;
    std::uint64_t stride;
    std::optional<std::uint64_t> normal;
    std::optional<std::uint64_t> colour;
    std::uint64_t uv;
    bool skinned;
};

constexpr std::uint32_t SKINNED_FORMAT = 0x10000112;
constexpr std::uint64_t SKINNED_STRIDE = 36;
constexpr std::uint64_t SLOT_OFFSET = 32;

// Offsets and strides must agree: in 0x112 the position takes bytes 0 to 11, the normal 12 to 23
// and the two uv floats 24 to 31, which gives 32. The skinned row adds 4 bytes, the first of
// which, at SLOT_OFFSET, is the palette slot.
constexpr VertexFormat VERTEX_FORMATS[] = {
    {0x102, 20, std::nullopt, std::nullopt, 12, false},
    {0x112, 32, 12, std::nullopt, 24, false},
    {0x142, 24, std::nullopt, 12, 16, false},
    {SKINNED_FORMAT, SKINNED_STRIDE, 12, std::nullopt, 24, true},
};

// Returns a pointer into the static table, or null for an unknown code, which build_mesh reports
// as an error before it divides by the stride.
const VertexFormat* find_format(std::uint32_t code) {
    for (const auto& f : VERTEX_FORMATS)
        if (f.code == code) return &f;
    return nullptr;
}

// What the meshes of one model may decode. Mesh records may point at one
// geometry record (vertices, strip, morphs) again and again, so the file's
// bytes they decode are counted in all, for the skin samples and the meshes
// alike, against a fixed multiple of the file's size. A well-formed model
// reads each record for its samples and its mesh once, far below it.
class DecodeBudget {
public:
    static constexpr std::uint64_t MULTIPLE = 16;
    // The slack keeps the limit from being tight for tiny files: 1000 bytes give 16 * 1000 + 65536
    // = 81536 bytes.
    static constexpr std::uint64_t SLACK = std::uint64_t{1} << 16;

    DecodeBudget(std::string_view key, std::uint64_t file_size)
        : key_(key), file_size_(file_size), limit_(MULTIPLE * file_size + SLACK) {}

    // Counts `bytes` more of the file decoded; one line once past the limit.
    DataResult<void> take(std::uint64_t bytes) {
        // The total grows even when the call fails, so a budget once exceeded refuses later calls
        // too. Callers charge vertices and deltas before they reserve memory for them.
        used_ += bytes;
        if (used_ <= limit_) return {};
        return std::unexpected(format_message(
            key_, fmt::format("meshes decode more than {} bytes of geometry from a file of {} bytes", limit_,
                              file_size_)));
    }

private:
    std::string_view key_;
    std::uint64_t file_size_ = 0;
    std::uint64_t limit_ = 0;
    std::uint64_t used_ = 0;
};

// File bytes of a strip of `count` indices.
constexpr std::uint64_t INDEX_BYTES = 2;
// File bytes of one morph delta.
constexpr std::uint64_t DELTA_BYTES = 12;

// Skinned-format meshes, in file order, as samples for the skeleton choice.
DataResult<std::vector<SkinSample>> skin_samples(const Fpm& fpm, std::string_view key, DecodeBudget& budget) {
    // The samples hold unposed positions and normals with palette slots already resolved to bone
    // numbers, so each candidate skeleton can be tried on them without going back to the file.
    std::vector<SkinSample> samples;
    for (const auto& part : fpm.parts)
        for (const auto& level : part.levels)
            for (const auto& mesh : level.meshes) {
                if (mesh.format != SKINNED_FORMAT) continue;
                // There are two levels here: the result fails when the palette cannot be read,
                // while an empty optional inside it means that the mesh has none.
                auto palette = FpmMesh::palette(fpm, mesh);
                if (!palette) return std::unexpected(archive_error(key, palette.error()));
                auto range = FpmMesh::vertex_range(fpm, mesh);
                if (!range) return std::unexpected(archive_error(key, range.error()));
                SkinSample sample;
                const auto [start, length] = *range;
                // A tail shorter than one record is ignored: a range of 100 bytes gives 2 vertices
                // of 36 bytes and leaves 28 unread.
                const std::uint64_t count = length / SKINNED_STRIDE;
                if (auto taken = budget.take(count * SKINNED_STRIDE); !taken) return std::unexpected(taken.error());
                sample.bones.reserve(count);
                sample.positions.reserve(count);
                sample.normals.reserve(count);
                for (std::uint64_t v = 0; v < count; ++v) {
                    const std::uint64_t at = start + v * SKINNED_STRIDE;
                    const std::uint8_t slot = fpm.bytes[at + SLOT_OFFSET];
                    // A missing palette is an error only once a vertex needs it, so a skinned mesh
                    // without vertices passes.
                    if (!*palette || slot >= (*palette)->size())
                        return std::unexpected(not_found(fmt::format("{}: palette entry", key)));
                    sample.bones.push_back((**palette)[slot]);
                    sample.positions.push_back(f32x3_at(fpm.bytes, at));
                    sample.normals.push_back(f32x3_at(fpm.bytes, at + 12));
                }
                auto indices = FpmMesh::indices(fpm, mesh);
                if (!indices) return std::unexpected(archive_error(key, indices.error()));
                if (auto taken = budget.take(indices->size() * INDEX_BYTES); !taken)
                    return std::unexpected(taken.error());
                sample.triangles = kro_formats::fpm::strip_to_triangles(*indices);
                samples.push_back(std::move(sample));
            }
    return samples;
}

// An empty optional is a success and means that the model has no skinned vertex. Needing a
// skeleton and finding none is an error.
DataResult<std::optional<ModelSkin>> choose_skin(const GameData& data, std::string_view key,
                                                 std::vector<SkinSample> samples) {
    // A flag of its own is needed because bone 0 is valid: max_bone == 0 could mean either no
    // vertices or vertices bound to bone 0.
    bool any_vertex = false;
    std::uint64_t max_bone = 0;
    for (const auto& s : samples)
        for (std::uint64_t b : s.bones) {
            any_vertex = true;
            max_bone = std::max(max_bone, b);
        }
    if (!any_vertex) return std::optional<ModelSkin>{};
    auto candidates = skeleton_candidates(data, key, max_bone);
    if (!candidates) return std::unexpected(std::move(candidates.error()));
    if (candidates->empty())
        return std::unexpected(not_found(fmt::format("{}: no skeleton with more than {} bones", key, max_bone)));
    // A sole candidate is taken without scoring. The emptiness check above must come first, since
    // both branches need at least one element.
    SkeletonCandidate chosen = candidates->size() == 1 ? std::move(candidates->front())
                                                       : best_fitting_skeleton(std::move(*candidates), samples);
    return std::optional<ModelSkin>{ModelSkin{std::move(chosen.key), std::move(chosen.skeleton), max_bone}};
}

ModelMaterial material_of(const kro_formats::FpmMaterial& m, const TextureLibrary& library, std::string_view key) {
    ModelMaterial out;
    out.name = m.name;
    // The reason for a missing texture is kept in the material instead of failing the load, so a
    // model with unresolved textures still loads and texture_problems can list them.
    if (auto texture = library.resolve(m.name, key))
        out.texture = std::string(*texture);
    else
        out.texture_problem = library.problem(m.name, key);
    out.render_state = library.lookup(m.name, key);
    // The shift binds tighter than the mask, so each line tests one bit. Bit 19 is stored
    // inverted: flags of 0x00090012 give bit16 true, bit17 and bit18 false, bit19_clear false and
    // flag_bits 0x0012.
    out.bit16 = (m.flags >> 16 & 1) != 0;
    out.bit17 = (m.flags >> 17 & 1) != 0;
    out.bit18 = (m.flags >> 18 & 1) != 0;
    out.bit19_clear = (m.flags >> 19 & 1) == 0;
    out.flag_bits = static_cast<std::uint16_t>(m.flags & 0xFFFF);
    return out;
}

// What posing a skinned mesh's vertices needs.
struct SkinBinding {
    // Both pointers are borrowed, and both are null for a mesh that is not skinned. bone_matrix
    // follows them without a test, so it may be called only when the mesh is skinned.
    const std::vector<std::uint8_t>* palette = nullptr;
    const ModelSkin* skin = nullptr;
};

// Rest transform of the bone that the palette slot of the vertex at `at` names.
DataResult<const Mat4*> bone_matrix(const Fpm& fpm, std::uint64_t at, const SkinBinding& binding,
                                    std::string_view key, std::uint16_t* bone) {
    // The vertex names a palette slot and the palette names the bone: slot 2 in a palette of {5,
    // 9, 14} gives bone 14, hence rest_world[14]. Both steps are bounds-checked because both
    // numbers come from the file.
    const std::uint8_t slot = fpm.bytes[at + SLOT_OFFSET];
    if (slot >= binding.palette->size()) return std::unexpected(not_found(fmt::format("{}: palette entry", key)));
    const std::uint8_t g = (*binding.palette)[slot];
    const auto& world = binding.skin->skeleton.rest_world;
    if (g >= world.size())
        return std::unexpected(not_found(fmt::format("{}: bone {} in {}", key, g, binding.skin->skeleton_key)));
    if (bone) *bone = g;
    // The pointer leads into the skin's own list of matrices, so it holds only while the skin is
    // neither moved nor changed.
    return &world[g];
}

bool corners_within(const kro_formats::Triangle& t, std::size_t n) { return t[0] < n && t[1] < n && t[2] < n; }

// The mesh, or nothing when its strip has no triangle within its vertices.
DataResult<std::optional<Mesh>> build_mesh(const Fpm& fpm, const FpmMesh& fm, std::uint64_t level,
                                           const std::optional<ModelSkin>& skin, std::string_view key,
                                           DecodeBudget& budget, kro_formats::OutputBudget& morph_budget,
                                           DrawWork& work) {
    // Nothing is returned for a mesh without drawable triangles, which the caller skips, while an
    // error ends the whole load. Cheap refusals come first: format, strip and limits are checked
    // before any vertex is decoded.
    const VertexFormat* format = find_format(fm.format);
    if (!format) return std::unexpected(format_message(key, fmt::format("unknown vertex format {:#x}", fm.format)));
    auto indices = FpmMesh::indices(fpm, fm);
    if (!indices) return std::unexpected(archive_error(key, indices.error()));
    if (auto taken = budget.take(indices->size() * INDEX_BYTES); !taken) return std::unexpected(taken.error());
    const auto triangles = kro_formats::fpm::strip_to_triangles(*indices);
    // An empty strip leaves here before it counts towards the mesh limit, though its index bytes
    // have been charged to the decode budget.
    if (triangles.empty()) return std::optional<Mesh>{};
    // The triangles counted are those of the strip, before any with corners past the vertices are
    // dropped, so the count can exceed what the finished mesh holds.
    if (auto over = work.take(triangles.size())) return std::unexpected(format_message(key, "meshes hold " + *over));
    auto range = FpmMesh::vertex_range(fpm, fm);
    if (!range) return std::unexpected(archive_error(key, range.error()));
    std::optional<std::vector<std::uint8_t>> palette;
    if (format->skinned) {
        auto p = FpmMesh::palette(fpm, fm);
        if (!p) return std::unexpected(archive_error(key, p.error()));
        palette = std::move(*p);
    }
    // Without both a skeleton and a palette the vertices stay as the file has them and the mesh
    // gets no bone list.
    const bool skinned = skin && palette;
    // The binding points at the local palette and at the caller's skin, so both must stay in place
    // until the morphs below have been posed.
    const SkinBinding binding{skinned ? &*palette : nullptr, skinned ? &*skin : nullptr};

    Mesh mesh;
    const auto [start, length] = *range;
    const std::uint64_t count = length / format->stride;
    if (auto taken = budget.take(count * format->stride); !taken) return std::unexpected(taken.error());
    mesh.positions.reserve(count);
    mesh.uvs.reserve(count);
    std::vector<Vec3> normals;
    std::vector<std::array<std::uint8_t, 4>> colours;
    std::vector<std::uint16_t> bones;
    // Each list gets one entry per vertex in the same order, so one index addresses position, uv,
    // normal, colour and bone alike.
    for (std::uint64_t v = 0; v < count; ++v) {
        const std::uint64_t at = start + v * format->stride;
        Vec3d position = f32x3_at(fpm.bytes, at);
        std::optional<Vec3d> normal;
        if (format->normal) normal = f32x3_at(fpm.bytes, at + *format->normal);
        if (skinned) {
            std::uint16_t g = 0;
            auto m = bone_matrix(fpm, at, binding, key, &g);
            if (!m) return std::unexpected(std::move(m.error()));
            position = pose_point(**m, position);
            if (normal) normal = pose_direction(**m, *normal);
            bones.push_back(g);
        }
        mesh.positions.push_back(to_single(position));
        if (normal) normals.push_back(to_single(*normal));
        if (format->colour) {
            const std::uint64_t c = at + *format->colour;
            // Swaps the first and third bytes and keeps the second and fourth in place: stored
            // bytes 10, 20, 30, 40 become 30, 20, 10, 40.
            colours.push_back({fpm.bytes[c + 2], fpm.bytes[c + 1], fpm.bytes[c], fpm.bytes[c + 3]});
        }
        mesh.uvs.push_back({f32_at(fpm.bytes, at + format->uv), f32_at(fpm.bytes, at + format->uv + 4)});
    }
    // The optional lists are set only when filled, so a format without normals or colours leaves
    // them unset instead of empty.
    if (!normals.empty()) mesh.normals = std::move(normals);
    if (!colours.empty()) mesh.colours = std::move(colours);
    if (skinned) mesh.bones = std::move(bones);

    // Consumers index the vertex lists with these: a triangle with a corner
    // past the vertices is dropped, the rest of the model kept.
    mesh.indices.reserve(3 * triangles.size());
    // With 4 vertices, triangle {1, 2, 3} is kept and {2, 3, 4} is dropped, since the highest
    // valid index is 3. The list stays in groups of three, which triangles_of relies on.
    for (const auto& t : triangles)
        if (corners_within(t, count)) mesh.indices.insert(mesh.indices.end(), t.begin(), t.end());
    // Returning before the morphs are read means that a mesh with nothing to draw spends none of
    // the morph budget.
    if (mesh.indices.empty()) return std::optional<Mesh>{};

    auto morphs = Fpm::read_morphs(fpm, fm, morph_budget);
    if (!morphs) return std::unexpected(archive_error(key, morphs.error()));
    if (*morphs) {
        const auto& slots = (*morphs)->slots;
        for (std::size_t i = 0; i < slots.size(); ++i) {
            // An empty slot adds no morph but still uses up its number: with first_number 10,
            // slots 0 and 2 filled and slot 1 empty, the mesh gets morphs 10 and 12.
            if (!slots[i]) continue;
            if (auto taken = budget.take(slots[i]->size() * DELTA_BYTES); !taken) return std::unexpected(taken.error());
            const auto number = static_cast<std::uint16_t>((*morphs)->first_number + i);
            std::vector<MorphDelta> list;
            list.reserve(slots[i]->size());
            for (const auto& [vertex, sum] : *slots[i]) {
                // The vertex count of the file may exceed the vertices decoded
                // here: such a delta moves nothing and is dropped.
                if (vertex >= count) continue;
                Vec3d delta = sum;
                if (skinned) {
                    // SKINNED_STRIDE can stand for the format's stride because the table has a
                    // single skinned row. The check against count above keeps this read within the
                    // decoded range. The delta is posed as a direction, so it turns with the bone
                    // but does not take on its translation.
                    auto m = bone_matrix(fpm, start + vertex * SKINNED_STRIDE, binding, key, nullptr);
                    if (!m) return std::unexpected(std::move(m.error()));
                    delta = pose_direction(**m, delta);
                }
                list.push_back(MorphDelta{static_cast<std::uint32_t>(vertex), to_single(delta)});
            }
            // The number is recorded even when each delta was dropped, so a morph with an empty
            // list still shows up in morph_numbers.
            mesh.morphs[number] = std::move(list);
        }
    }
    // One word packs both values: 0x00200003 gives material 3 with mesh_flag true, since bit 21 is
    // 0x00200000.
    mesh.material = fm.material_word & 0xFFFF;
    mesh.mesh_flag = (fm.material_word >> 21 & 1) != 0;
    mesh.level = level;
    return std::optional<Mesh>{std::move(mesh)};
}

// Posed copies of a sample's first vertices; nothing when the skeleton lacks a bone they name.
struct Posed {
    std::vector<Vec3d> positions;
    std::vector<Vec3d> normals;
};

std::optional<Posed> pose_sample(const SkinSample& s, const Skl& skeleton, bool with_normals) {
    // The lists may differ in length, so each output is cut to what the bones cover. When normals
    // are not wanted, nn is 0 and none are posed.
    const std::size_t np = std::min(s.bones.size(), s.positions.size());
    const std::size_t nn = with_normals ? std::min(s.bones.size(), s.normals.size()) : 0;
    Posed out;
    out.positions.reserve(np);
    out.normals.reserve(nn);
    for (std::size_t v = 0; v < std::max(np, nn); ++v) {
        // One bone out of range rejects the whole sample, which fit_of turns into the worst
        // possible score for this skeleton.
        if (s.bones[v] >= skeleton.rest_world.size()) return std::nullopt;
        const Mat4& m = skeleton.rest_world[s.bones[v]];
        if (v < np) out.positions.push_back(pose_point(m, s.positions[v]));
        if (v < nn) out.normals.push_back(pose_direction(m, s.normals[v]));
    }
    return out;
}

}  // namespace

// ---- Geometry queries ----

Vec3 Model::transform_point(const Vec3& p) const {
    // Skinned positions were already posed by their bones in build_mesh, so the root matrix
    // applies only to models without a skin.
    if (skin) return p;
    const auto& r = root_matrix;
    Vec3 out{};
    for (std::size_t c = 0; c < 3; ++c) {
        const double v = ((double{p[0]} * double{r[c]} + double{p[1]} * double{r[4 + c]}) +
                          double{p[2]} * double{r[8 + c]}) +
                         double{r[12 + c]};
        out[c] = static_cast<float>(v);
    }
    return out;
}

std::optional<std::pair<Vec3, Vec3>> Model::bounds() const {
    // Stays empty when the model has no positions. The first point seeds both corners, even with a
    // coordinate that is not a number, and the first real value on that axis then replaces it: x
    // values of NaN, 3 and -1 end as -1 to 3.
    std::optional<std::pair<Vec3, Vec3>> box;
    for (const auto& mesh : meshes)
        for (const auto& position : mesh.positions) {
            const Vec3 p = transform_point(position);
            if (!box) {
                box = std::pair{p, p};
                continue;
            }
            for (std::size_t c = 0; c < 3; ++c) {
                if (std::isnan(p[c])) continue;
                if (std::isnan(box->first[c]) || p[c] < box->first[c]) box->first[c] = p[c];
                if (std::isnan(box->second[c]) || p[c] > box->second[c]) box->second[c] = p[c];
            }
        }
    return box;
}

std::vector<std::pair<std::size_t, const Mesh*>> Model::morph_meshes() const {
    std::vector<std::pair<std::size_t, const Mesh*>> out;
    // Numbers run over the meshes of level 0, including those without morphs: if the second of
    // three such meshes alone has morphs, the result holds number 1. The pointers lead into meshes
    // and go stale when that list changes.
    std::size_t number = 0;
    for (const auto& mesh : meshes) {
        if (mesh.level != 0) continue;
        if (!mesh.morphs.empty()) out.emplace_back(number, &mesh);
        ++number;
    }
    return out;
}

std::vector<std::uint16_t> Model::morph_numbers() const {
    // The set removes numbers shared by several meshes and leaves the result in ascending order.
    std::set<std::uint16_t> numbers;
    for (const auto& mesh : meshes)
        for (const auto& [number, list] : mesh.morphs) numbers.insert(number);
    return {numbers.begin(), numbers.end()};
}

// ---- Skeleton choice ----

DataResult<Skl> load_skl(const GameData& data, std::string_view key) {
    auto bytes = data.read(key);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    auto skl = Skl::parse(bytes->bytes());
    if (!skl) return std::unexpected(archive_error(key, std::move(skl.error())));
    return std::move(*skl);
}

std::optional<std::uint64_t> declared_bones(const GameData& data, std::string_view name) {
    // Reading 8 bytes is enough to learn the bone count without loading the file: the mark "skl1",
    // then a little-endian count. Count bytes 27 00 00 00 in hex give 39. A short read or another
    // mark gives nothing.
    const auto head = data.read_range(name, 0, 8);
    if (!head || head->size() != 8) return std::nullopt;
    const auto b = head->bytes();
    if (!std::equal(b.begin(), b.begin() + 4, "skl1")) return std::nullopt;
    return b[4] | std::uint64_t{b[5]} << 8 | std::uint64_t{b[6]} << 16 | std::uint64_t{b[7]} << 24;
}

std::optional<std::string> untried_skeleton(const GameData& data, std::string_view name) {
    // An unknown size or count is taken as 0 and passes, so a missing or malformed file goes on to
    // load_skl and yields a proper error there instead of being skipped.
    if (data.size(name).value_or(0) > MAX_SKELETON_BYTES) return fmt::format("more than {} bytes", MAX_SKELETON_BYTES);
    if (declared_bones(data, name).value_or(0) > MAX_SKELETON_BONES)
        return fmt::format("more than {} bones", MAX_SKELETON_BONES);
    return std::nullopt;
}

std::shared_ptr<const TriedSkeleton> try_skeleton(const GameData& data, const std::string& name,
                                                  const std::string& file, kro_formats::LoadBudget& load) {
    const auto make = [&]() -> TriedSkeleton {
        const auto past = [&] {
            return TriedSkeleton{TriedSkeleton::End::PastTheLoad, std::unexpected(GameData::not_read_past_the_load(name))};
        };
        // The file is counted before its size or header is looked at, so even a skeleton that is
        // then skipped uses up part of the load.
        if (!load.take(kro_formats::LoadCost::Files, 1, name)) return past();
        if (auto why = untried_skeleton(data, name)) {
            load.tell(kro_formats::text::escape_controls(fmt::format("{}: {}: not tried as a skeleton", name, *why)));
            return {TriedSkeleton::End::NotTried, {}};
        }
        const std::uint64_t size = data.size(name).value_or(0);
        // The size is charged before the file is read, against the skeletons' own allowance and
        // then the general one. A refusal by either ends the search.
        if (!load.take(kro_formats::LoadCost::SkeletonBytes, size, name) ||
            !load.take(kro_formats::LoadCost::Bytes, size, name))
            return past();
        return {TriedSkeleton::End::Read, load_skl(data, name)};
    };
    // The memo is keyed by file and not by name, so two names of one file share a single attempt.
    // If it yields nothing, the attempt is made directly and its result is not kept.
    if (auto made = load.memo<TriedSkeleton>("skeleton " + file, make)) return made;
    return std::make_shared<const TriedSkeleton>(make());
}

DataResult<std::vector<SkeletonCandidate>> skeleton_candidates(const GameData& data, std::string_view model_key,
                                                               std::uint64_t max_bone) {
    // For a normalised key of "a/b/c01.fpm" the folder is "a/b", the file "c01.fpm" and the stem
    // "c01". A key without a slash has an empty folder, whose prefix matches from the start of the
    // list.
    const std::string k = normalise_key(model_key);
    const std::size_t slash = k.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : k.substr(0, slash);
    const std::string file = slash == std::string::npos ? k : k.substr(slash + 1);
    const std::size_t dot = file.rfind('.');
    const std::string stem = dot == std::string::npos ? k : file.substr(0, dot);

    // Holds a budget for this call alone when no load is under way. It is declared out here
    // because load may point into it until the function returns.
    std::optional<kro_formats::LoadBudget> own;
    kro_formats::LoadBudget* load = kro_formats::LoadBudget::current();
    if (load == nullptr) load = &own.emplace("the model");

    // From the index's list of skeleton files (in key order): the folder's,
    // its range with each subfolder's stepped over; the names beginning with
    // the stem only when the folder's do not serve. Each list is kept to one
    // past what is tried.
    const auto skeletons = data.names_with_extension("skl");
    std::vector<std::string> by_folder, by_stem;
    const std::string prefix = folder.empty() ? std::string() : folder + "/";
    // A binary search for the first entry not below the key, which depends on the list being
    // sorted by its first member.
    const auto from = [&](const std::string& key) {
        return std::lower_bound(skeletons->begin(), skeletons->end(), key,
                                [](const auto& entry, const std::string& k) { return entry.first < k; });
    };
    for (auto it = from(prefix); it != skeletons->end() && it->first.starts_with(prefix);) {
        if (by_folder.size() > MAX_SKELETON_CANDIDATES) break;
        const std::size_t sub = it->first.find('/', prefix.size());
        if (sub != std::string::npos) {
            // Past every key of the subfolder: '/' + 1 sorts after them all.
            it = from(it->first.substr(0, sub) + static_cast<char>('/' + 1));
            continue;
        }
        by_folder.push_back(it->second);
        ++it;
    }
    const auto find_by_stem = [&] {
        // Compares the file part of each name, in whatever folder it lies. That means walking the
        // whole list, which is why it waits until the folder has failed.
        for (const auto& [name, recorded] : *skeletons) {
            if (by_stem.size() > MAX_SKELETON_CANDIDATES) break;
            const std::size_t s = name.rfind('/');
            if (std::string_view(name).substr(s == std::string::npos ? 0 : s + 1).starts_with(stem))
                by_stem.push_back(recorded);
        }
    };
    const std::vector<std::string> common(COMMON_SKELETONS.begin(), COMMON_SKELETONS.end());
    const auto tell = [&](std::string line) { load->tell(kro_formats::text::escape_controls(line)); };
    // A list past the bound is cut, and told when it comes to be tried.
    std::array<bool, 2> cut{};
    const auto cut_list = [&](std::size_t g) {
        std::vector<std::string>& names = g == 0 ? by_folder : by_stem;
        cut[g] = names.size() > MAX_SKELETON_CANDIDATES;
        if (cut[g]) names.resize(MAX_SKELETON_CANDIDATES);
    };
    cut_list(0);
    std::vector<SkeletonCandidate> kept;
    // The groups are held by pointer so that names added to by_stem during the loop below are seen
    // when its turn comes.
    const std::array<const std::vector<std::string>*, 3> groups{&by_folder, &by_stem, &common};
    // Each skeleton file is tried once per load (the models of one folder
    // try the same files).
    using Tried = TriedSkeleton;
    const auto read = [&](const std::string& name, const std::string& key) { return try_skeleton(data, name, key, *load); };
    bool past = false;
    // Names of one file give one candidate, its first (the same skeleton fits the same).
    std::set<std::string> files;
    // The first group to yield a usable skeleton ends the search, so a skeleton in the model's own
    // folder wins over one that merely shares its stem.
    for (std::size_t g = 0; g < groups.size() && !past && kept.empty(); ++g) {
        if (g == 1) {
            find_by_stem();
            cut_list(1);
        }
        if (g < 2 && cut[g])
            tell(fmt::format("{}: more than {} skeletons to try: the rest are left out", model_key, MAX_SKELETON_CANDIDATES));
        for (const auto& name : *groups[g]) {
            const std::string file = data.file_key(name);
            const auto got = read(name, file);
            if (got->end == Tried::End::PastTheLoad) {
                past = true;
                break;
            }
            if (got->end == Tried::End::NotTried) continue;
            // A skeleton that was tried but could not be read fails the whole search, unlike one
            // that was skipped for its size.
            if (!got->skl) return std::unexpected(got->skl.error());
            // Bones count from 0, so a highest bone of 38 needs at least 39 bones. The file is
            // noted only after this test passes.
            if (got->skl->bones.size() > max_bone && files.insert(file).second)
                kept.push_back(SkeletonCandidate{name, *got->skl});
        }
    }
    if (kept.empty()) return kept;

    const bool has_39 = std::any_of(kept.begin(), kept.end(), [](const auto& c) { return c.skeleton.bones.size() == 39; });
    // One skeleton of 39 bones among the candidates brings in the common ones as well, to be
    // scored beside it. They are not tested against max_bone here, but one that lacks a bone the
    // samples name gets the worst score in fit_of.
    if (has_39)
        for (std::string_view name : COMMON_SKELETONS) {
            const std::string want = normalise_key(name);
            const bool present =
                std::any_of(kept.begin(), kept.end(), [&](const auto& c) { return normalise_key(c.key) == want; });
            if (present) continue;
            const auto got = read(std::string(name), data.file_key(name));
            // Running out of the load here keeps the candidates found so far, so the choice is
            // made among fewer.
            if (got->end == Tried::End::PastTheLoad) break;
            if (got->end == Tried::End::NotTried) continue;
            if (!got->skl) return std::unexpected(got->skl.error());
            kept.push_back(SkeletonCandidate{std::string(name), *got->skl});
        }
    return kept;
}

void draw_skeletons_tried(const GameData& data, const Model& model) {
    // Runs the search again for its effect on the current load, that is the charges, the memo and
    // the messages, and drops the result. The stored max_bone makes it the same search that the
    // model's loading made.
    if (model.skin) (void)skeleton_candidates(data, model.key, model.skin->max_bone);
}

namespace {

struct Fit {
    std::uint64_t flipped = 0;
    double seam_length = 0;
};

// Both scores from one posed copy of each sample; `flips` and `seams` say which are wanted.
Fit fit_of(std::span<const SkinSample> samples, const Skl& skeleton, bool flips, bool seams) {
    std::uint64_t flipped = 0;
    double sum = 0;
    std::uint64_t edges_counted = 0;
    for (const auto& s : samples) {
        const auto posed = pose_sample(s, skeleton, flips);
        // The largest count and an infinite length lose to any skeleton that can pose the samples.
        if (!posed) return {std::numeric_limits<std::uint64_t>::max(), std::numeric_limits<double>::infinity()};
        const auto& p = posed->positions;
        const auto& n = posed->normals;
        const std::size_t with_normals = std::min(p.size(), n.size());
        for (const auto& t : s.triangles) {
            if (flips && corners_within(t, with_normals)) {
                const auto [a, b, c] = t;
                // A triangle on one bone is moved as a whole by a single matrix, so it says little
                // about how the bones sit to each other. Only triangles that span bones are
                // judged.
                if (!(s.bones[a] == s.bones[b] && s.bones[a] == s.bones[c])) {
                    const Vec3d e1 = sub(p[b], p[a]);
                    const Vec3d e2 = sub(p[c], p[a]);
                    // The cross product of two edges gives the side the triangle faces. Corners
                    // (0, 0, 0), (1, 0, 0) and (0, 1, 0) give (0, 0, 1), and with three normals of
                    // (0, 0, -1) the dot product is -3, so the face counts as flipped.
                    const Vec3d face{e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                                     e1[0] * e2[1] - e1[1] * e2[0]};
                    // This is the squared length of the cross product. The threshold leaves out
                    // triangles so thin that their direction would be rounding noise.
                    const double area = (face[0] * face[0] + face[1] * face[1]) + face[2] * face[2];
                    if (area > 1e-18) {  // false for not a number too
                        Vec3d normal_sum{};
                        for (std::size_t k = 0; k < 3; ++k) normal_sum[k] = (n[a][k] + n[b][k]) + n[c][k];
                        if ((face[0] * normal_sum[0] + face[1] * normal_sum[1]) + face[2] * normal_sum[2] < 0) ++flipped;
                    }
                }
            }
            if (seams && corners_within(t, p.size())) {
                const std::array<std::pair<std::uint16_t, std::uint16_t>, 3> edges{{{t[0], t[1]}, {t[1], t[2]}, {t[0], t[2]}}};
                for (const auto& [u, v] : edges) {
                    // Edges within one bone keep their length under a rigid transform, so they are
                    // left out. An edge shared by two triangles is counted twice, in the sum and
                    // in the count alike.
                    if (s.bones[u] == s.bones[v]) continue;
                    const Vec3d d = sub(p[u], p[v]);
                    sum += std::sqrt((d[0] * d[0] + d[1] * d[1]) + d[2] * d[2]);
                    ++edges_counted;
                }
            }
        }
    }
    // Without any edge between bones the mean is 0, which avoids a division by zero and leaves the
    // decision to the flipped faces.
    return {flipped, edges_counted == 0 ? 0.0 : sum / static_cast<double>(edges_counted)};
}

}  // namespace

std::uint64_t count_flipped_faces(std::span<const SkinSample> samples, const Skl& skeleton) {
    return fit_of(samples, skeleton, true, false).flipped;
}

double mean_seam_edge_length(std::span<const SkinSample> samples, const Skl& skeleton) {
    return fit_of(samples, skeleton, false, true).seam_length;
}

SkeletonCandidate best_fitting_skeleton(std::vector<SkeletonCandidate> candidates, std::span<const SkinSample> samples) {
    // The list must not be empty, as the winner is taken from it by index. Fewer flipped faces win
    // first and seam length breaks ties: 2 flips with length 9.0 beat 3 flips with 0.2. On a full
    // tie the earlier candidate stays, so the order of the list matters.
    std::size_t best = 0;
    Fit best_fit;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const Fit fit = fit_of(samples, candidates[i].skeleton, true, true);
        if (i == 0 || fit.flipped < best_fit.flipped ||
            (fit.flipped == best_fit.flipped && fit.seam_length < best_fit.seam_length)) {
            best = i;
            best_fit = fit;
        }
    }
    return std::move(candidates[best]);
}

// ---- Loading ----

std::vector<std::string> texture_problems(const Model& model) {
    std::vector<std::string> out;
    // Materials that share a problem give one line, in the order of first appearance.
    for (const ModelMaterial& m : model.materials)
        if (m.texture_problem && std::find(out.begin(), out.end(), *m.texture_problem) == out.end())
            out.push_back(*m.texture_problem);
    return out;
}

std::optional<std::string> DrawWork::take(std::uint64_t more) {
    // Both limits are tested before either total changes, so a refused mesh leaves the counts as
    // they were.
    if (meshes + 1 > max_meshes) return fmt::format("more than {} meshes", max_meshes);
    if (triangles + more > max_triangles) return fmt::format("more than {} triangles", max_triangles);
    ++meshes;
    triangles += more;
    return std::nullopt;
}

namespace {

std::uint64_t triangles_of(const Model& model) {
    std::uint64_t n = 0;
    for (const Mesh& m : model.meshes) n += m.indices.size() / 3;
    return n;
}

// The model's pictures, each shared picture once.
std::vector<const std::shared_ptr<const TextureImage>*> pictures_of(const Model& model) {
    // The pointers lead to the model's own shared pointers, so that the caller can take a weak
    // reference from them. They are valid only while the materials stay in place.
    std::set<const TextureImage*> seen;
    std::vector<const std::shared_ptr<const TextureImage>*> out;
    for (const ModelMaterial& m : model.materials)
        if (m.picture && seen.insert(m.picture.get()).second) out.push_back(&m.picture);
    return out;
}

// Widening the first factor makes the product 64-bit, so large dimensions do not overflow.
std::uint64_t texels_of(const TextureImage& picture) { return std::uint64_t{picture.width} * picture.height; }

// Whether the scene counts this picture already (an entry of a picture gone
// names no other: its address may have been taken again).
bool holds(const std::map<const TextureImage*, DrawWork::HeldPicture>& held, const TextureImage* picture) {
    const auto it = held.find(picture);
    return it != held.end() && it->second.picture.lock().get() == picture;
}

}  // namespace

std::optional<std::string> DrawWork::take(const Model& model) {
    // Meshes, triangles and texels are all checked before anything is recorded, so a refused model
    // needs no give_back.
    const std::uint64_t more = triangles_of(model);
    if (meshes + model.meshes.size() > max_meshes) return fmt::format("more than {} meshes", max_meshes);
    if (triangles + more > max_triangles) return fmt::format("more than {} triangles", max_triangles);
    const auto carried = pictures_of(model);
    std::uint64_t pictured = 0;
    // A picture that the scene already holds costs nothing more, so models sharing textures pay
    // for them once.
    for (const auto* p : carried)
        if (!holds(pictures, p->get())) pictured += texels_of(**p);
    // Compares with the room left instead of adding, which cannot overflow, and the minimum keeps
    // the room from going below 0. With a limit of 100 and 90 in use, 11 new texels are refused
    // and 10 fit.
    if (pictured > max_texels - std::min(texels, max_texels))
        return fmt::format("more than {} texels of pictures", max_texels);
    for (const auto* p : carried) {
        if (holds(pictures, p->get())) {
            // The entry counts the models that use the picture, which tells give_back when its
            // texels may be released.
            ++pictures[p->get()].models;
        } else {
            pictures[p->get()] = {*p, 1};
        }
    }
    texels += pictured;
    meshes += model.meshes.size();
    triangles += more;
    return std::nullopt;
}

void DrawWork::give_back(const Model& model) {
    // The amounts are worked out from the model as it is now, so its meshes and pictures must be
    // unchanged since take. The minimum in each subtraction stops the unsigned totals from
    // wrapping below 0.
    const std::uint64_t fewer = triangles_of(model);
    meshes -= std::min(meshes, model.meshes.size());
    triangles -= std::min(triangles, fewer);
    for (const auto* p : pictures_of(model)) {
        if (!holds(pictures, p->get())) continue;
        const auto it = pictures.find(p->get());
        // With two models sharing a picture, the first return lowers the count from 2 to 1 and the
        // texels stay; the second brings it to 0 and releases them.
        if (--it->second.models > 0) continue;
        texels -= std::min(texels, texels_of(**p));
        pictures.erase(it);
    }
}

DataResult<Model> load_model(const GameData& data, const TextureLibrary& library, std::string_view key) {
    auto file = data.read(key);
    if (!file) return std::unexpected(std::move(file.error()));
    auto fpm = Fpm::parse(file->bytes());
    if (!fpm) return std::unexpected(archive_error(key, std::move(fpm.error())));

    // This budget goes to both skin_samples and build_mesh, so skinned geometry is charged once in
    // each pass.
    DecodeBudget budget(key, file->bytes().size());
    kro_formats::OutputBudget morph_budget = Fpm::morph_budget(*fpm);
    // All samples are gathered before a skeleton is chosen, since the choice needs the highest
    // bone number of the whole model.
    auto samples = skin_samples(*fpm, key, budget);
    if (!samples) return std::unexpected(std::move(samples.error()));
    auto skin = choose_skin(data, key, std::move(*samples));
    if (!skin) return std::unexpected(std::move(skin.error()));

    Model model;
    model.key = std::string(key);
    model.root_matrix = fpm->root_matrix;
    // The skin must be in place before the meshes are built, because build_mesh poses the vertices
    // with it.
    model.skin = std::move(*skin);
    // A fresh count for this model alone, apart from any scene total that the finished model is
    // later added to.
    DrawWork work;
    model.materials.reserve(fpm->materials.size());
    for (const auto& m : fpm->materials) model.materials.push_back(material_of(m, library, key));
    for (const auto& part : fpm->parts)
        for (std::size_t j = 0; j < part.levels.size(); ++j)
            for (const auto& fm : part.levels[j].meshes) {
                // The level number j starts again at 0 for each part. Meshes without drawable
                // triangles are left out, so an index into model.meshes need not match the mesh's
                // place in the file.
                auto mesh = build_mesh(*fpm, fm, j, model.skin, key, budget, morph_budget, work);
                if (!mesh) return std::unexpected(std::move(mesh.error()));
                if (*mesh) model.meshes.push_back(std::move(**mesh));
            }
    return model;
}

}  // namespace kro_assets
