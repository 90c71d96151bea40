#pragma once
// JPEG files built in memory: every pixel the same samples.

#include <cstdint>
#include <vector>

#include <kro_formats/jpeg.hpp>

namespace kro_testkit {

// Grey: one sample a pixel; Rgb: three; Cmyk: four, written as given.
using JpegColour = kro_formats::jpeg::Colour;

// A width × height picture of one pixel's samples at the quality (1 to
// 100); progressive: in libjpeg's usual series of scans. Empty when the
// encoder refused the plan.
std::vector<std::uint8_t> write_jpeg(std::uint32_t width, std::uint32_t height, JpegColour colour,
                                     const std::vector<std::uint8_t>& pixel, int quality = 95,
                                     bool progressive = false);

}  // namespace kro_testkit
