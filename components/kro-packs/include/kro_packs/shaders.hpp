#pragma once
// A pack's shader description, shaders.ron in its "shaders" folder: material
// shaders and post passes.

#include <array>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kro_packs {

namespace fs = std::filesystem;

// The field names of shaders.ron's records, in their order.
inline constexpr std::array<std::string_view, 2> SHADERS_FIELDS = {"materials", "post"};
inline constexpr std::array<std::string_view, 3> MATERIAL_FIELDS = {"file", "textures", "materials"};
inline constexpr std::array<std::string_view, 2> POST_FIELDS = {"file", "params"};

struct Material {
    std::string file;  // relative to the shaders folder
    std::vector<std::string> textures;   // patterns against a mesh's texture path
    std::vector<std::string> materials;  // patterns against a mesh's material name
    friend bool operator==(const Material&, const Material&) = default;
};

struct Post {
    std::string file;
    std::vector<float> params;
    friend bool operator==(const Post&, const Post&) = default;
};

struct Shaders {
    std::vector<Material> materials;
    std::vector<Post> post;
    friend bool operator==(const Shaders&, const Shaders&) = default;
};

// "param {k} is {value}, not a finite number" for a post pass's first
// non-finite param (NaN or infinite), which the game and the check refuse.
std::optional<std::string> non_finite_param(const Post& post);

// The record of a shaders.ron text.
std::expected<Shaders, std::string> parse_shaders(std::string_view text);
// Reads "shaders.ron" of a shaders folder; a missing file (or folder) gives
// the empty record. Errors are "{path}: {error}".
std::expected<Shaders, std::string> read_shaders(const fs::path& folder);

}  // namespace kro_packs
