#pragma once
// FSH texture archives: a directory of named images, each a chain of blocks
// whose first block holds every mip level and whose later blocks carry
// attachments such as palettes. Pixels are converted to RGBA8 on request.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kro_formats/util.hpp"

namespace kro_formats {

// One RGBA8 colour: red, green, blue, alpha.
using Rgba = std::array<std::uint8_t, 4>;

struct FshBlock {
    std::uint64_t offset = 0;  // of the block header in the file
    std::uint16_t width = 0;   // palette blocks: number of colours
    std::uint16_t height = 0;
    std::array<std::uint16_t, 4> aux{};
    std::uint8_t kind = 0;  // type code

    // Number of extra mip levels (top four bits of aux word 3).
    std::uint32_t extra_mips() const { return aux[3] >> 12; }
};

struct FshImage {
    std::string name;
    std::vector<FshBlock> blocks;  // image block first; never empty
    std::vector<std::uint64_t> level_sizes;
    std::optional<std::vector<Rgba>> palette;

    // Levels the texture loader takes: min(floor(log2(max(w, h, 1))) + 1, M + 1).
    std::uint32_t level_count() const;
};

struct RgbaLevel {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;  // width * height * 4, rows top to bottom
};

struct Fsh {
    std::string magic;
    std::string directory_id;
    std::vector<FshImage> images;
    // The whole input, within the buffer that owner keeps alive.
    Bytes bytes;
    std::shared_ptr<const std::vector<std::uint8_t>> owner;

    // The input copied into a buffer of its own.
    static Result<Fsh> parse(Bytes bytes);
    // The input kept where it is: bytes lie within *owner, which the Fsh holds.
    static Result<Fsh> parse(Bytes bytes, std::shared_ptr<const std::vector<std::uint8_t>> owner);
    Result<RgbaLevel> level_rgba(std::size_t image, std::uint32_t level) const;
};

namespace fsh {

inline constexpr std::uint8_t TYPE_4BIT = 0x79;
inline constexpr std::uint8_t TYPE_8BIT = 0x7B;
inline constexpr std::uint8_t TYPE_32BIT = 0x7D;
inline constexpr std::uint8_t TYPE_PALETTE24 = 0x24;
inline constexpr std::uint8_t TYPE_PALETTE32 = 0x2A;
// A chain holds the image block and at most this many attachments.
inline constexpr std::size_t MAX_BLOCKS = 4097;
// A picture level holds at most this many pixels (4096 × 4096): a 4-bit
// level decodes to eight times its bytes, and an archive member or a sparse
// file holds many bytes in a small one.
inline constexpr std::uint64_t MAX_PIXELS = std::uint64_t{1} << 24;

// Bits per pixel of an image type code, or nothing for other codes.
std::optional<std::uint32_t> bits_per_pixel(std::uint8_t kind);

Result<std::vector<FshBlock>> read_blocks(Bytes bytes, std::uint64_t offset);
Result<std::vector<Rgba>> read_palette(Bytes bytes, const FshBlock& block);
// The pixels of one level as RGBA8; a level of more than MAX_PIXELS is
// refused before its output is allocated.
Result<std::vector<std::uint8_t>> decode_pixels(Bytes bytes, std::uint64_t offset, std::uint8_t kind,
                                                std::uint32_t width, std::uint32_t height,
                                                std::span<const Rgba> palette);
std::vector<std::uint64_t> level_sizes(std::uint32_t width, std::uint32_t height, std::uint32_t bpp,
                                       std::uint32_t extra_mips);

}  // namespace fsh

}  // namespace kro_formats
