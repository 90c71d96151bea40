#pragma once
// Builds FSH texture archives for tests: images of every pixel format,
// palettes, mip chains and attachment blocks.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kro_testkit {

struct FshBlockPlan {
    std::uint8_t kind = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::array<std::uint16_t, 4> aux{};
    std::vector<std::uint8_t> data;
    // Distance to the next block; by default 16 + data size for every block
    // but the last, which ends the chain with 0.
    std::optional<std::uint32_t> next;
};

struct FshImagePlan {
    std::string name;  // up to four bytes, padded with NUL
    std::vector<FshBlockPlan> blocks;
};

struct FshArchivePlan {
    std::string magic = "SHPI";
    std::string directory_id = "GIMX";
    std::vector<FshImagePlan> images;
};

// The archive bytes: header, directory, then each image's chain of blocks.
std::vector<std::uint8_t> write_fsh(const FshArchivePlan& plan);

// An image block of `kind` (0x79, 0x7B, 0x7D) whose `levels` hold the raw
// pixel bytes of levels 0..M. Each level fills the slot the reader expects:
// (width >> i) * (height >> i) pixels rounded up to 16 bytes (zero-padded,
// or cut where a level's slot is smaller than its data).
// M (levels.size() - 1) goes into the top bits of aux word 3.
FshBlockPlan fsh_image_block(std::uint8_t kind, std::uint16_t width, std::uint16_t height,
                             const std::vector<std::vector<std::uint8_t>>& levels);

// Raw pixel bytes of one level.
std::vector<std::uint8_t> fsh_pixels_4bit(const std::vector<std::uint8_t>& indices);  // low nibble first
std::vector<std::uint8_t> fsh_pixels_32bit(const std::vector<std::array<std::uint8_t, 4>>& rgba);  // stored BGRA

// Palette blocks from RGBA colours: 0x24 stores RGB, 0x2A stores BGRA.
FshBlockPlan fsh_palette24(const std::vector<std::array<std::uint8_t, 4>>& rgba);
FshBlockPlan fsh_palette32(const std::vector<std::array<std::uint8_t, 4>>& rgba);

// A grey-ramp palette of n colours: colour i = (i, i, i, 255) for a 0x2A block.
FshBlockPlan fsh_grey_palette(std::size_t n);

// Writes a 4-bit FSH picture of w x h whose pixel bytes are a hole after
// its palette: a few KB on disk however many texels it decodes to. False
// when the file cannot be written.
bool write_sparse_fsh(const std::filesystem::path& path, std::uint16_t w, std::uint16_t h);

}  // namespace kro_testkit
