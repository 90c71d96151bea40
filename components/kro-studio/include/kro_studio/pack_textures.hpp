#pragma once
// A pack's texture list (textures/textures.txt) as the studio writes it, the
// copying of files into a pack folder and the writing of RGBA pixels as PNG.
// Every file is saved old-or-new; errors are one line naming the path.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kro_os/copy.hpp"

namespace kro_studio {

namespace fs = std::filesystem;

inline constexpr std::string_view TEXTURE_LIST_HEADER =
    "# The pack's textures: each PNG (relative to this file) is drawn in place of the game's textures after it.";

struct ParsedTextureLine {
    std::size_t index = 0;
    std::string png;                 // trimmed, as written
    std::vector<std::string> names;  // through normalise_key
};

fs::path texture_list_path(const fs::path& pack_folder);
// The PNG slot of a texture under the pack's textures folder. A name with an
// empty, "." or ".." part is refused, so the slot stays inside the folder.
std::expected<fs::path, std::string> texture_png_path(const fs::path& pack_folder, std::string_view name);
std::optional<ParsedTextureLine> parse_texture_line(std::size_t index, std::string_view line);
// Lists the PNG (inside the pack's textures folder) for the texture, on one
// line at most.
std::expected<void, std::string> add_texture_line(const fs::path& pack_folder, std::string_view name,
                                                  const fs::path& png);
// Takes the texture out; gives the PNG that no line uses any more, if any.
std::expected<std::optional<fs::path>, std::string> remove_texture_line(const fs::path& pack_folder,
                                                                        std::string_view name);
// The largest file copied into a pack (no pack archive holds more).
inline constexpr std::uint64_t MAX_COPIED_FILE = std::uint64_t{4} << 30;
// The longest texture list read.
inline constexpr std::uint64_t MAX_TEXTURE_LIST = std::uint64_t{4} << 20;

// The path, when it lies inside the pack folder with no link between the
// folder and it (the path itself included): the studio deletes, writes and
// opens only such paths, so nothing it does follows a link out of the pack.
std::expected<fs::path, std::string> inside_pack(const fs::path& pack_folder, const fs::path& path);
// For a file in a part of a pack ("{pack}/{part}/{name}", the pack's folder
// holding its pack.ron): why it may not be read or written when a link lies
// between the pack's folder and it (the part's folder or the file); none
// when there is none, or the file is in no pack's part.
std::optional<std::string> link_in_pack_part(const fs::path& file);
// The pack's path for a "/"-separated relative path: no empty, ".", ".." or
// "\\" part, and no link on the way (inside_pack).
std::expected<fs::path, std::string> pack_path(const fs::path& pack_folder, std::string_view relative);
// Deletes a file (a folder with all it holds when recursive) that lies
// inside the pack with no link on the way; a link found inside a folder being
// deleted is removed itself, never followed. The error text, none when done.
std::optional<std::string> remove_in_pack(const fs::path& pack_folder, const fs::path& path, bool recursive);
// Copies the regular file source to the "/"-separated relative path in the
// pack (pack_path), old-or-new, at most max_bytes, through a bounded buffer.
std::expected<fs::path, std::string> copy_into_pack(const fs::path& pack_folder, std::string_view relative,
                                                    const fs::path& source, std::uint64_t max_bytes = MAX_COPIED_FILE);
// The same from a file opened already (kro_os::open_regular), named source in errors.
std::expected<fs::path, std::string> copy_into_pack(const fs::path& pack_folder, std::string_view relative,
                                                    const kro_os::Fd& opened, const fs::path& source,
                                                    std::uint64_t max_bytes = MAX_COPIED_FILE);
// width x height RGBA pixels, rows top to bottom; a failed write leaves an
// older file whole.
std::expected<void, std::string> write_png_file(const fs::path& path, std::uint32_t width, std::uint32_t height,
                                                std::span<const std::uint8_t> rgba);

}  // namespace kro_studio
