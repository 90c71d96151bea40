#pragma once
// Loaded models: meshes with decoded vertices and triangle lists, materials
// with their textures and render states, face morphs, and for skinned
// models the skeleton that fits them best, with the skinned vertices placed
// in its rest pose. Also the geometric questions asked of a loaded model.

#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kro_assets/texture.hpp"
#include "kro_assets/vfs.hpp"
#include "kro_formats/fpm.hpp"
#include "kro_formats/skl.hpp"

namespace kro_assets {

using Vec3 = std::array<float, 3>;
using Vec3d = std::array<double, 3>;

struct ModelSkin {
    std::string skeleton_key;  // name of the chosen ".skl"
    kro_formats::Skl skeleton;
    std::uint64_t max_bone = 0;  // the largest bone the model's vertices name
};

struct ModelMaterial {
    std::string name;
    std::optional<std::string> texture;  // name of the FSH file, as found in the game data
    // Without a texture: "{file}: {error}" when the file of its name did not read.
    std::optional<std::string> texture_problem;
    std::shared_ptr<const TextureImage> picture;  // carried by the model itself; never for an ".fpm"
    std::optional<bool> bit16;
    bool bit17 = false;
    bool bit18 = false;
    bool bit19_clear = false;
    std::uint16_t flag_bits = 0;
    std::optional<RenderState> render_state;
};

struct MorphDelta {
    std::uint32_t vertex = 0;
    Vec3 delta{};
};

struct Mesh {
    std::vector<Vec3> positions;
    std::vector<std::array<float, 2>> uvs;
    std::vector<std::uint32_t> indices;  // 3 per triangle
    std::optional<std::vector<Vec3>> normals;
    std::optional<std::vector<std::array<std::uint8_t, 4>>> colours;  // RGBA
    std::optional<std::vector<std::uint16_t>> bones;  // present exactly for skinned meshes
    std::uint64_t material = 0;
    std::uint64_t level = 0;
    std::map<std::uint16_t, std::vector<MorphDelta>> morphs;
    bool mesh_flag = false;
};

struct Model {
    std::string key;  // as the caller passed it
    std::vector<ModelMaterial> materials;
    std::vector<Mesh> meshes;
    std::optional<ModelSkin> skin;
    std::array<float, 16> root_matrix{};

    // The point under the root matrix; a skinned model's points stand as they are.
    Vec3 transform_point(const Vec3& p) const;
    // Minimum and maximum corner of every transformed position.
    std::optional<std::pair<Vec3, Vec3>> bounds() const;
    // Meshes with morphs, numbered by their place among the level-0 meshes.
    std::vector<std::pair<std::size_t, const Mesh*>> morph_meshes() const;
    // Every morph number used, ascending.
    std::vector<std::uint16_t> morph_numbers() const;
};

// ---- Skeleton choice ----

// The skinned vertices of one mesh in the file's model space.
struct SkinSample {
    std::vector<std::uint64_t> bones;
    std::vector<Vec3d> positions;
    std::vector<Vec3d> normals;
    std::vector<kro_formats::Triangle> triangles;
};

struct SkeletonCandidate {
    std::string key;  // recorded name of the index entry, or a common key as written
    kro_formats::Skl skeleton;
};

inline constexpr std::array<std::string_view, 2> COMMON_SKELETONS = {
    "frontend/Common/Misc/sma_common.skl",
    "frontend/Common/Misc/med_common.skl",
};

DataResult<kro_formats::Skl> load_skl(const GameData& data, std::string_view key);

// Skeleton files tried for one model from its folder, and from names
// beginning with its stem: past them the rest are left out, told.
inline constexpr std::size_t MAX_SKELETON_CANDIDATES = 64;
// Bones a model addresses at most (its palette names a bone by one byte): a
// skeleton file of more is not tried, told.
inline constexpr std::uint64_t MAX_SKELETON_BONES = 256;
// The longest skeleton file tried: 256 bones take 22 KiB, and their names
// far less than the rest.
inline constexpr std::uint64_t MAX_SKELETON_BYTES = std::uint64_t{1} << 20;
// Why a skeleton file is not tried, before it is read: past MAX_SKELETON_BYTES
// or declaring more than MAX_SKELETON_BONES bones; none when it may be.
std::optional<std::string> untried_skeleton(const GameData& data, std::string_view name);
// The bone count a skeleton file's header declares, read before the file
// is: none when the name is no skeleton file ("skl1" and a count).
std::optional<std::uint64_t> declared_bones(const GameData& data, std::string_view name);

// A skeleton file as one load tried it.
struct TriedSkeleton {
    enum class End : std::uint8_t { Read, PastTheLoad, NotTried } end = End::Read;
    DataResult<kro_formats::Skl> skl;  // Read: the parse; PastTheLoad: the reader's "past the load"
};
// Skeleton file `name` (of file key `file`) tried once per load: the first
// try draws one file, its bytes and its skeleton bytes from the load, past
// which it is not read (the budget says the line); one untried_skeleton
// refuses is opened, not read further, and told once.
std::shared_ptr<const TriedSkeleton> try_skeleton(const GameData& data, const std::string& name,
                                                  const std::string& file, kro_formats::LoadBudget& load);

// Skeletons with more than `max_bone` bones, from the model's folder, else
// from names beginning with the model's stem, else the common ones. Each
// file is read once per load, drawn from its files and bytes (a load of its
// own without one in scope).
DataResult<std::vector<SkeletonCandidate>> skeleton_candidates(const GameData& data, std::string_view model_key,
                                                               std::uint64_t max_bone);
// What loading a model of the game data read of the load in scope beyond
// its own file, drawn again: the skeleton files it tried, each once per
// load, as loading it in this load would. For a model loaded once and
// placed in several loads.
void draw_skeletons_tried(const GameData& data, const Model& model);

// Faces across bones whose posed winding disagrees with their posed normals.
// A skeleton lacking a bone the samples name gives the largest count;
// triangles naming a vertex past a sample's lists are passed over.
std::uint64_t count_flipped_faces(std::span<const SkinSample> samples, const kro_formats::Skl& skeleton);
// Mean posed length of the edges joining vertices of different bones (0 for
// none); infinite for a skeleton lacking a bone the samples name.
double mean_seam_edge_length(std::span<const SkinSample> samples, const kro_formats::Skl& skeleton);
// The candidate with the fewest flipped faces, then the shortest seams;
// ties keep the earlier. Needs at least one candidate.
SkeletonCandidate best_fitting_skeleton(std::vector<SkeletonCandidate> candidates, std::span<const SkinSample> samples);

// ---- Loading ----

// The distinct texture problems of a model's materials, in material order.
std::vector<std::string> texture_problems(const Model& model);

DataResult<Model> load_model(const GameData& data, const TextureLibrary& library, std::string_view key);

// Draw work one model may ask for, whatever its file's size: meshes (a
// file's primitives) and triangles.
inline constexpr std::size_t MAX_MODEL_MESHES = 16384;
inline constexpr std::uint64_t MAX_MODEL_TRIANGLES = std::uint64_t{1} << 18;

// The meshes and triangles counted so far against caps (a model's, or a
// scene's over all its models), and the texels of the pictures the models
// carry, each picture once however many models carry it (a model's own are
// capped where it is read, so none by default).
// The embedded pictures a scene has decoded, by their bytes (glb.cpp).
struct SceneDecodes;

struct DrawWork {
    std::size_t max_meshes = MAX_MODEL_MESHES;
    std::uint64_t max_triangles = MAX_MODEL_TRIANGLES;
    std::size_t meshes = 0;
    std::uint64_t triangles = 0;
    std::uint64_t max_texels = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t texels = 0;
    // Made by the first import that decodes for the scene; copies share it.
    std::shared_ptr<SceneDecodes> decodes;
    // The pictures counted in texels, by the picture they are (the scene's
    // decodes give the glbs showing the same bytes one), and how many of
    // the models taken carry each.
    struct HeldPicture {
        std::weak_ptr<const TextureImage> picture;
        std::size_t models = 0;
    };
    std::map<const TextureImage*, HeldPicture> pictures;

    // Counts one more mesh of that many triangles; the text of the cap it
    // passes ("more than 16384 meshes", "more than 262144 triangles") when it
    // passes one, the counts then unchanged.
    std::optional<std::string> take(std::uint64_t triangles);
    // Counts a whole model's meshes, and the texels of its pictures not
    // counted yet, the same way ("more than N texels of pictures").
    std::optional<std::string> take(const Model& model);
    // Takes back the counts of a model taken before (one that is let go).
    void give_back(const Model& model);
};

}  // namespace kro_assets
