#pragma once
// Remastered textures: lists that say which PNG replaces which texture, and
// PNG images read into RGBA textures with their mip chains.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kro_assets/texture.hpp"
#include "kro_assets/vfs.hpp"

namespace kro_assets {

struct TextureList {
    // A replacement PNG: its path as the list gives it, relative to the
    // folder of that list (kept once for all its lines, as text).
    struct Image {
        std::uint32_t folder = 0;  // in folders
        fs::path::string_type relative;
    };
    // The folders of the lists read, each once.
    std::vector<fs::path::string_type> folders;
    // Every replacement PNG once, in the order first named.
    std::vector<Image> images;
    // Texture key (through normalise_key) to its PNG's place in images.
    std::unordered_map<std::string, std::uint32_t> map;

    // The place of a folder in folders, and of a PNG in images, each added
    // the first time.
    std::uint32_t place_folder(const fs::path& folder);
    std::uint32_t place(std::uint32_t folder, const fs::path& relative);
    std::uint32_t place(const fs::path& png) { return place(place_folder(png.parent_path()), png.filename()); }
    // Key's PNG, in place of any it had.
    void set(std::string key, const fs::path& png) { map.insert_or_assign(std::move(key), place(png)); }
    // The PNG at a place: the folder joined with the path (an absolute path stays).
    fs::path image(std::uint32_t at) const { return fs::path(folders[images[at].folder]) / images[at].relative; }

    // One list file with its includes. Include and PNG paths are relative to
    // the folder of the list that names them; absolute paths stay absolute.
    // For the game's own lists and those the tools write.
    static std::expected<TextureList, std::string> parse(const fs::path& path);
    // The same for a list inside a pack (its textures/textures.txt): every
    // include and PNG path must stay inside pack_root; absolute paths and
    // paths that climb out of it with ".." are refused.
    static std::expected<TextureList, std::string> parse_in_pack(const fs::path& path, const fs::path& pack_root);
    // Each list parsed on its own, then merged in order (a later list wins).
    static std::expected<TextureList, std::string> build(std::span<const fs::path> paths);

    std::optional<fs::path> get(std::string_view texture) const;
    // Missing PNGs in image order, then textures absent from the game data in key order.
    std::vector<std::string> check(const GameData& data) const;
    // The second half of check: the textures absent from the game data.
    std::vector<std::string> absent_textures(const GameData& data) const;

private:
    // Places by text: of the folders, and of the images by folder and path.
    std::unordered_map<fs::path::string_type, std::uint32_t> folder_at_;
    std::map<std::pair<std::uint32_t, fs::path::string_type>, std::uint32_t> image_at_;
};

namespace remaster {

// The most pixels a texture PNG holds (4096 x 4096): its decode, RGBA and
// mip chain stay near 100 MiB, whatever the file's header claims.
inline constexpr std::uint64_t MAX_PNG_PIXELS = std::uint64_t{1} << 24;

// A PNG file as 8-bit RGBA with a complete mip chain, of at most MAX_PNG_PIXELS.
std::expected<TextureImage, std::string> read_png(const fs::path& path);
// The same, refusing before any pixel is decoded a picture of more than
// max_pixels or MAX_PNG_PIXELS (the codec's text after the path).
std::expected<TextureImage, std::string> read_png(const fs::path& path, std::uint64_t max_pixels);

// 8-bit RGBA pixels (width x height, rows top to bottom) as PNG file bytes;
// errors are the encoder's text.
std::expected<std::vector<std::uint8_t>, std::string> encode_png(std::uint32_t width, std::uint32_t height,
                                                                 std::span<const std::uint8_t> rgba);
// Every picture the system writes goes through here: encoded in memory, then
// saved through a temporary file beside path, so a failed write leaves no
// part of a file. Errors are "{path}: {reason}" with the system's reason.
std::expected<void, std::string> write_png(const fs::path& path, std::uint32_t width, std::uint32_t height,
                                           std::span<const std::uint8_t> rgba);

// Level 0 (the input, unchanged) and each half-size level down to 1 x 1.
std::vector<std::vector<std::uint8_t>> mip_chain(std::uint32_t width, std::uint32_t height,
                                                 std::span<const std::uint8_t> rgba);
// The same, the first level taking the pixels' storage: no copy of them.
std::vector<std::vector<std::uint8_t>> mip_chain(std::uint32_t width, std::uint32_t height,
                                                 std::vector<std::uint8_t>&& rgba);

}  // namespace remaster

}  // namespace kro_assets
