#pragma once
// .kropack archives: a pack folder zipped with pack.ron at its top. Building
// refuses a pack that the check finds errors in; installing unpacks into
// ".{id}.installing" of the packs folder and renames that into "{id}".

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kro_packs/manifest.hpp"
#include "kro_zip/zip.hpp"

namespace kro_packs {

namespace fs = std::filesystem;

struct BuiltArchive {
    fs::path archive;
    std::vector<std::string> warnings;  // the check's findings, all warnings
};

// Extensions (lower case) whose files are stored, not deflated.
inline constexpr std::string_view STORED_EXTENSIONS[] = {"png", "jpg", "jpeg", "ktx2", "mp4",
                                                         "ogg", "glb", "woff2", "zip", "kropack"};
// The largest pack.ron read from an archive.
inline constexpr std::uint64_t MAX_ARCHIVE_MANIFEST = 1 << 20;

// output: an existing folder to build "{id}-{version}.kropack" into, or the
// archive's own path. Written as "*.kropack.part", then renamed.
std::expected<BuiltArchive, std::string> build_archive(const fs::path& pack_folder, const fs::path& output);

// The Pack of the entry "pack.ron" (exact name); path is for the messages.
std::expected<Pack, std::string> read_archive_manifest(const kro_zip::ZipReader& zip, const fs::path& path);

// Unpacks the archive into packs_folder/{id}, replacing a folder of that name.
std::expected<InstalledPack, std::string> install_archive(const fs::path& archive, const fs::path& packs_folder);

// The relative path an entry name unpacks to, read as a Windows path (both
// separators; drive, share and device prefixes and a leading separator
// dropped; "." dropped; ".." taking back the last part). None when the name
// holds a NUL or climbs above its start.
std::optional<fs::path> enclosed_path(std::string_view name);

}  // namespace kro_packs
