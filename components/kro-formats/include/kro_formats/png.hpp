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

#include <fmt/format.h>

namespace kro_formats::png {

struct Picture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;  // rows top to bottom, alpha not premultiplied
};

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
    TooLarge,  // width × height above the budget
    Inflate,   // more image data declared than the file's bytes can inflate to
};

struct Error {
    Fault fault = Fault::Codec;
    std::string detail;
    std::uint32_t width = 0;  // the declared size, for TooLarge
    std::uint32_t height = 0;
    std::uint64_t limit = 0;  // the budget it passed
    std::string to_string() const;
};

// Whether the bytes start with the PNG signature.
bool is_png(std::span<const std::uint8_t> bytes);

std::expected<Picture, Error> decode_rgba(std::span<const std::uint8_t> bytes, const Options& options);

}  // namespace kro_formats::png

template <>
struct fmt::formatter<kro_formats::png::Error> : fmt::formatter<std::string> {
    auto format(const kro_formats::png::Error& e, format_context& ctx) const {
        return fmt::formatter<std::string>::format(e.to_string(), ctx);
    }
};
