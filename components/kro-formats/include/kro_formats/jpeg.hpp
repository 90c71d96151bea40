#pragma once
// JPEG pictures through libjpeg: decoded to 8-bit RGBA, with the picture's
// size checked against the caller's budget before any pixel memory is
// taken, and encoded from 8-bit samples. Any thread; nothing is shared
// between calls.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "kro_formats/picture.hpp"

namespace kro_formats::jpeg {

using Picture = RgbaPicture;  // alpha 255

// The most scans a progressive picture may have; each one decodes the
// whole picture again.
inline constexpr int MAX_SCANS = 1000;

struct Options {
    std::uint64_t max_pixels = 0;  // width × height at the most
    // CMYK and YCCK pictures are read, their samples taken as ink (0 none,
    // 255 full); without it they are refused.
    bool cmyk = false;
};

enum class Fault : std::uint8_t {
    Codec,        // libjpeg refused the data; `detail` holds its message
    NoSize,       // a frame of zero width or height
    TooLarge,     // width × height above the budget
    Precision,    // samples of more than 8 bits
    ColourModel,  // neither grey, nor three components, nor (when asked for) CMYK
    Scans,        // more than MAX_SCANS scans
};

using Error = PictureError<Fault>;
// The error as one line.
std::string describe(const Error& error);

// Whether the bytes start as a JPEG does (FF D8).
bool is_jpeg(std::span<const std::uint8_t> bytes);

std::expected<Picture, Error> decode_rgba(std::span<const std::uint8_t> bytes, const Options& options);

// Grey: one sample a pixel; Rgb: three; Cmyk: four, written as given.
enum class Colour : std::uint8_t { Grey, Rgb, Cmyk };

struct EncodePlan {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    Colour colour = Colour::Rgb;
    int quality = 85;          // 1 to 100
    bool progressive = false;  // libjpeg's usual series of scans
};

// A JPEG file of the samples, rows top to bottom; they must fill the
// picture exactly (a Codec error says when they do not).
std::expected<std::vector<std::uint8_t>, Error> encode(std::span<const std::uint8_t> samples, const EncodePlan& plan);

}  // namespace kro_formats::jpeg
