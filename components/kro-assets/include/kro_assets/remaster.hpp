#pragma once
// Remastered textures: lists that say which PNG replaces which texture, and
// PNG images read into RGBA textures with their mip chains.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kro_assets/texture.hpp"
#include "kro_assets/vfs.hpp"

namespace kro_assets {

struct TextureList {
    // Every replacement PNG, in the order first named.
    std::vector<fs::path> images;
    // Texture key (through normalise_key) to its PNG.
    std::unordered_map<std::string, fs::path> map;

    // One list file with its includes. Include and PNG paths must stay
    // inside the folder of this list: absolute paths and paths that climb
    // out of it with ".." are refused.
    static std::expected<TextureList, std::string> parse(const fs::path& path);
    // Each list parsed on its own, then merged in order (a later list wins).
    static std::expected<TextureList, std::string> build(std::span<const fs::path> paths);

    std::optional<fs::path> get(std::string_view texture) const;
    // (texture key, PNG path) pairs in no particular order.
    const std::unordered_map<std::string, fs::path>& iter() const { return map; }
    // Missing PNGs in image order, then textures absent from the game data in key order.
    std::vector<std::string> check(const GameData& data) const;
};

namespace remaster {

// A PNG file as 8-bit RGBA with a complete mip chain.
std::expected<TextureImage, std::string> read_png(const fs::path& path);

// Level 0 (the input, unchanged) and each half-size level down to 1 x 1.
std::vector<std::vector<std::uint8_t>> mip_chain(std::uint32_t width, std::uint32_t height,
                                                 std::span<const std::uint8_t> rgba);

}  // namespace remaster

}  // namespace kro_assets
