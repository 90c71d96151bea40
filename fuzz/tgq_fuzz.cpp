/*
 * Decodes arbitrary bytes as a picture and converts small ones to RGBA.
 */
#include <cstddef>
#include <cstdint>
#include <span>

#include "kro_formats/tqi.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto pic = kro_formats::tgq::decode_picture(std::span<const std::uint8_t>(data, size));
    // The limit is on the area, 65536 pixels: 512 by 128 is still converted, 512 by 129 is not.
    if (pic && std::size_t{pic->width} * pic->height <= 256 * 256) (void)pic->to_rgba();
    return 0;
}
