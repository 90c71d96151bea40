#pragma once
// Account pictures: PNG or JPEG decoded to 8-bit RGBA (with a pixel cap
// checked before any pixel memory is taken), one square cropped and scaled
// to 256 × 256, and re-encoded small enough for the store. Pure functions;
// decoding and encoding belong on a worker, cropping is cheap enough for
// the window thread.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kro_launcher/store/store_client.hpp"

namespace kro_launcher {

struct Picture {
    std::vector<std::uint8_t> pixels;  // RGBA, rows top to bottom
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const Picture&, const Picture&) = default;
};

inline constexpr std::uint32_t AVATAR_SIZE = 256;
inline constexpr std::uint32_t MIN_AVATAR_SIDE = 64;
inline constexpr std::size_t MAX_AVATAR_BYTES = 200'000;
// The largest picture decoded: 64 MiB of RGBA.
inline constexpr std::uint64_t MAX_PICTURE_PIXELS = std::uint64_t{16} << 20;
// The largest file read as a picture.
inline constexpr std::uint64_t MAX_PICTURE_FILE = std::uint64_t{64} << 20;
inline constexpr int JPEG_QUALITIES[] = {85, 75, 65, 55, 45};

std::expected<Picture, std::string> prepare_avatar(std::span<const std::uint8_t> bytes);
// A chosen file: read, decoded, at least 64 pixels each way.
std::expected<Picture, std::string> read_avatar_file(const std::filesystem::path& path);
// The square at position (0 to 1 along the longer side), box-filtered to
// size × size.
std::vector<std::uint8_t> crop_avatar(const Picture& picture, float position, std::uint32_t size);

struct EncodedAvatar {
    std::vector<std::uint8_t> bytes;
    std::string content_type;  // "image/png" or "image/jpeg"
};
// The pixels of a 256 × 256 picture.
std::expected<EncodedAvatar, std::string> encode_avatar(std::span<const std::uint8_t> pixels);

// An 8-bit RGBA PNG; level is zlib's compression level.
std::expected<std::vector<std::uint8_t>, std::string> encode_png_rgba(const Picture& picture, int level);

}  // namespace kro_launcher
