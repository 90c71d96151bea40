#pragma once
// glTF 2.0 binary files (".glb"): the container, lenient lookups in its JSON
// document, accessors, embedded pictures, and the importers that turn an
// edited file back into a static or skinned model and animation tracks.
// Files come from packs: every count, offset and size is checked against the
// file, and non-finite numbers are replaced by 0 where they enter a model.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "kro_assets/model.hpp"
#include "kro_assets/texture.hpp"
#include "kro_assets/vfs.hpp"
#include "kro_formats/fas.hpp"
#include "kro_formats/skl.hpp"

namespace kro_assets {

// Column-major 4 x 4 matrix (translation in elements 12 to 14).
using Mat4d = std::array<double, 16>;

struct Glb {
    std::vector<std::uint8_t> bin;  // the binary chunk; empty when there is none
    nlohmann::json json;
    std::filesystem::path path;     // for messages
    // Values every accessor of one import may still read (zero-filled ones
    // included), so a small file cannot make an import allocate without bound.
    std::uint64_t value_budget = 0;
};

struct GlbAccessor {
    std::vector<double> values;  // count x components
    std::size_t components = 1;
};

struct GlbPicture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

// An embedded picture an import could not decode, or an image given by a
// uri (which is not read: only pictures inside the file are), told once
// however many materials show it.
struct GlbPictureFailure {
    std::uint64_t image = 0;  // its index in the file's images
    std::string name;         // the image's own name; empty when it has none
    std::string why;          // the decoder's reason
    std::size_t materials = 0;  // materials that show it and so have no picture
    bool past_scene = false;    // left undecoded: the scene's texels are spent
    bool scene_told = false;    // the same bytes failed for an earlier file of the scene, which tells it
};

struct GlbImport {
    Model model;
    std::vector<std::string> untextured;  // materials naming no picture (a picture that failed is told below)
    std::vector<GlbPictureFailure> failed_pictures;
    std::vector<std::tuple<std::string, std::uint32_t, std::uint32_t>> file_textures;
    std::vector<std::string> unmatched_joints;
    std::vector<std::string> unnamed_targets;
    std::size_t blended_vertices = 0;
    std::size_t vertex_count = 0;
    std::size_t morph_targets = 0;
    std::size_t non_finite = 0;  // values that were NaN or infinite, stored as 0
};

struct GlbAnimation {
    std::string name;
    std::vector<kro_formats::KeyTrack> rotations;
    std::vector<kro_formats::KeyTrack> translations;
    std::uint32_t frame_count = 0;
    float rate = 30.0f;
};

namespace glb {

inline constexpr std::size_t MAX_JSON_DEPTH = 64;
// Nodes an import walks in all (a node reached through two parents counts twice).
inline constexpr std::size_t MAX_NODE_VISITS = 65536;
// Texels of one embedded picture.
inline constexpr std::uint64_t MAX_PICTURE_TEXELS = 1ull << 24;
// Decoded texels of all the distinct embedded pictures of one file.
inline constexpr std::uint64_t MAX_FILE_TEXELS = 1ull << 25;

// The format kind of GameDataError: the path, then the message.
GameDataError format_error(const std::filesystem::path& path, std::string message);

DataResult<Glb> read_container(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
DataResult<GlbAccessor> read_accessor(Glb& glb, std::size_t index);

// Lenient lookups: absent (nullptr) for a missing member, a non-object or
// non-array, or a past-the-end element; absent stays absent.
const nlohmann::json* member(const nlohmann::json* value, std::string_view key);
const nlohmann::json* element(const nlohmann::json* value, std::uint64_t index);
std::optional<std::uint64_t> integer(const nlohmann::json* value);
std::uint64_t integer_or(const nlohmann::json* value, std::uint64_t fallback);
bool flag_or(const nlohmann::json* value, bool fallback);
std::string text_or(const nlohmann::json* value, std::string_view fallback);
std::vector<double> numbers_or(const nlohmann::json* node, std::string_view key, const std::vector<double>& fallback);

std::optional<GlbPicture> material_image(const Glb& glb, const nlohmann::json* material);
// The image a material's base colour texture names, and one image decoded.
std::optional<std::uint64_t> material_image_index(const Glb& glb, const nlohmann::json* material);
std::optional<GlbPicture> image_picture(const Glb& glb, std::uint64_t image);
// The byte range (offset, length) inside the binary chunk an image names.
std::optional<std::pair<std::uint64_t, std::uint64_t>> image_range(const Glb& glb, std::uint64_t image);
std::optional<GlbPicture> decode_image(std::span<const std::uint8_t> bytes);
// A decode and the texels it took: the picture's, or for a failure the size
// its header declared (0 when it got no size); for a failure, why, and
// whether it was refused by its header alone (no decoding done).
struct DecodedImage {
    std::optional<GlbPicture> picture;
    std::uint64_t texels = 0;
    std::string why;
    bool refused_at_header = false;
};
// At most max_texels (and MAX_PICTURE_TEXELS) texels are decoded.
DecodedImage decode_image_counted(std::span<const std::uint8_t> bytes, std::uint64_t max_texels = MAX_PICTURE_TEXELS);
// One line of a picture that failed: "{file}: image {i} ("{name}") is not
// decoded: {why}; {n} materials showing it are not drawn", the texts'
// control characters escaped.
std::string failure_line(const std::filesystem::path& file, const GlbPictureFailure& failure);
std::vector<std::vector<std::uint8_t>> mip_chain(std::uint32_t width, std::uint32_t height,
                                                 std::span<const std::uint8_t> rgba);

std::vector<Vec3> transform_points(std::span<const double> values, const Mat4d& m);
std::vector<Vec3> transform_normals(std::span<const double> values, const Mat4d& m);

std::optional<std::uint16_t> morph_slot(std::string_view text);
std::vector<std::array<double, 3>> quat_to_euler(std::span<const double> values);
// Bone and joint names as the bone-name map compares them (full Unicode lower-casing).
std::string lower_name(std::string_view name);

}  // namespace glb

// With a scene, the file's pictures are decoded within the scene's budget
// of texels (a failed decode's declared size is taken from it), and each
// picture's bytes are decoded once for all the files the scene imports,
// their outcome (a failure too) kept with the scene.
DataResult<GlbImport> import_glb(const std::filesystem::path& path, DrawWork* scene = nullptr);
DataResult<GlbImport> import_glb_skinned(const GameData& data, const TextureLibrary& library,
                                         const std::filesystem::path& path, std::string_view skeleton_key,
                                         std::string_view texture_scope, bool file_pictures);
DataResult<std::vector<GlbAnimation>> import_glb_animations(const std::filesystem::path& path,
                                                            std::span<const kro_formats::SklBone> bones);

// The same once the file's bytes are read; path only names it in messages.
DataResult<GlbImport> import_glb_bytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                                       DrawWork* scene = nullptr);
DataResult<std::vector<GlbAnimation>> import_glb_animations_bytes(const std::filesystem::path& path,
                                                                  std::span<const std::uint8_t> bytes,
                                                                  std::span<const kro_formats::SklBone> bones);

}  // namespace kro_assets
