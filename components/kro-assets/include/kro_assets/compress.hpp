#pragma once
// BC7 compression of RGBA textures, with a cache of compressed textures
// named after their content.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "kro_assets/texture.hpp"

namespace kro_assets {

struct Bc7Texture {
    // Level i holds ceil(wi / 4) x ceil(hi / 4) blocks of 16 bytes, block rows top to bottom.
    std::vector<std::vector<std::uint8_t>> levels;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Every level compressed; with a cache folder, a cached copy is used when
// valid, and a fresh result is stored. Cache problems go to standard error.
Bc7Texture compress_bc7(const TextureImage& image, const std::optional<std::filesystem::path>& cache_folder);

namespace compress {

std::vector<std::vector<std::uint8_t>> compress_levels(std::span<const std::vector<std::uint8_t>> levels,
                                                       std::uint32_t width, std::uint32_t height);

// One level of w x h RGBA pixels, padded to whole blocks by repeating the
// last column and row; the work is split by block rows over the processors.
std::vector<std::uint8_t> compress_level(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                         std::uint32_t height);

}  // namespace compress

}  // namespace kro_assets
