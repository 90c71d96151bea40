/*
 * Fills a width by height image with one repeated pixel and encodes it as a JPEG; an encoding
 * failure comes back as an empty vector.
 */
#include "kro_testkit/jpeg_writer.hpp"

namespace kro_testkit {

std::vector<std::uint8_t> write_jpeg(std::uint32_t width, std::uint32_t height, JpegColour colour,
                                     const std::vector<std::uint8_t>& pixel, int quality, bool progressive) {
    std::vector<std::uint8_t> samples;
    // Widening width first keeps the product from wrapping at 32 bits.
    samples.reserve(std::size_t{width} * height * pixel.size());
    for (std::size_t i = 0; i < std::size_t{width} * height; ++i) samples.insert(samples.end(), pixel.begin(), pixel.end());
    auto bytes = kro_formats::jpeg::encode(samples, {width, height, colour, quality, progressive});
    return bytes ? std::move(*bytes) : std::vector<std::uint8_t>{};
}

}  // namespace kro_testkit
