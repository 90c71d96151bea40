#pragma once
// JPEG files built in memory with libjpeg: every pixel the same samples.

#include <cstdint>
#include <vector>

namespace kro_testkit {

// Grey: one sample a pixel; Rgb: three; Cmyk: four, written as given.
enum class JpegColour : std::uint8_t { Grey, Rgb, Cmyk };

// A width × height picture of one pixel's samples at the quality (1 to
// 100); progressive: in libjpeg's usual series of scans.
std::vector<std::uint8_t> write_jpeg(std::uint32_t width, std::uint32_t height, JpegColour colour,
                                     const std::vector<std::uint8_t>& pixel, int quality = 95,
                                     bool progressive = false);

}  // namespace kro_testkit
