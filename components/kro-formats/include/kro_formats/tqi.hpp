#pragma once
// TGQ movie pictures: intra-coded 4:2:0 pictures of 16 x 16 macroblocks
// (DC size codes, run-level coefficient codes, a quantiser built from one
// header byte, an 8 x 8 inverse DCT) and their conversion to RGBA.

#include <cstdint>
#include <vector>

#include "kro_formats/util.hpp"

namespace kro_formats {

// One decoded picture: a full-size luma plane and two half-size chroma planes.
struct TgqPicture {
    std::vector<std::uint8_t> y;  // width x height, row-major
    std::vector<std::uint8_t> u;  // (width / 2) x (height / 2), blue difference
    std::vector<std::uint8_t> v;  // (width / 2) x (height / 2), red difference
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    // Bit position after the last block, counted from the start of the bit stream.
    std::uint64_t bits_used = 0;

    // width x height x 4 bytes of opaque RGBA8, row-major, converted on the
    // calling thread. A picture whose planes are smaller than its size
    // requires gives an empty result.
    std::vector<std::uint8_t> to_rgba() const;
};

namespace tgq {

// Decodes the bytes of one picture (header and bit stream).
Result<TgqPicture> decode_picture(Bytes data);

}  // namespace tgq
}  // namespace kro_formats
