#pragma once
// PNG pictures through libpng, decoded from memory to 8-bit RGBA, with the
// declared size checked against the caller's budget before any pixel
// memory is taken. libpng prints nothing; its message comes back in the
// error. Any thread; nothing is shared between calls.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "kro_formats/picture.hpp"

namespace kro_formats::png {

using Picture = RgbaPicture;

struct Options {
    std::uint64_t max_pixels = 0;  // width × height at the most
    // Samples as libpng's simplified reader gives them: converted to sRGB by
    // the file's gamma, 16-bit samples without one taken as linear. Without
    // it, samples as stored, 16-bit ones cut to their high byte.
    bool to_srgb = false;
};

enum class Fault : std::uint8_t {
    NotPng,    // no PNG signature
    Codec,     // libpng refused the data; `detail` holds its message
    TooLarge,  // width × height above the budget, or its bytes past what memory can address
    NoPixels,  // a width or a height of 0
    Inflate,   // more image data declared than the file's bytes can inflate to
};

using Error = PictureError<Fault>;
// The error as one line.
std::string describe(const Error& error);

// Whether the bytes start with the PNG signature.
bool is_png(std::span<const std::uint8_t> bytes);

std::expected<Picture, Error> decode_rgba(std::span<const std::uint8_t> bytes, const Options& options);

}  // namespace kro_formats::png
