#pragma once
// .kropack archives: a pack folder zipped with pack.ron at its top. Building
// refuses a pack that the check finds errors in; installing unpacks into
// ".{id}.installing" of the packs folder and puts that in the place of "{id}"
// so that the packs folder holds the old pack or the new one at every moment.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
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
// Limits of what an install unpacks, far above any real pack: the entries,
// their declared sizes together, and how many times its packed size an
// archive may expand to once it unpacks more than MAX_UNCHECKED_EXPANSION.
// A build takes no more files, nor more bytes in all, than an install does.
inline constexpr std::uint64_t MAX_ARCHIVE_ENTRIES = 100'000;
inline constexpr std::uint64_t MAX_ARCHIVE_TOTAL = std::uint64_t{4} << 30;
inline constexpr std::uint64_t MAX_EXPANSION = 100;
inline constexpr std::uint64_t MAX_UNCHECKED_EXPANSION = std::uint64_t{64} << 20;

// The folders of an install in the packs folder, ".{id}" and one of these:
// being unpacked, unpacked and checked, the old pack moved aside.
inline constexpr std::string_view UNPACKING_SUFFIX = ".installing";
inline constexpr std::string_view NEW_SUFFIX = ".new";
inline constexpr std::string_view OLD_SUFFIX = ".old";

// output: an existing folder to build "{id}-{version}.kropack" into, or the
// archive's own path. Written into a temporary file of this build's own
// beside it (kro_os::temporary_path), then renamed; a failed build removes
// its temporary file. Only regular files inside the pack folder go in: a link
// out of it fails the build. Each file is streamed into the archive, so the
// memory a build holds does not grow with the files' sizes; a file that
// changes size while it is read fails the build.
std::expected<BuiltArchive, std::string> build_archive(const fs::path& pack_folder, const fs::path& output);

// The Pack of the entry "pack.ron" (exact name); path is for the messages.
std::expected<Pack, std::string> read_archive_manifest(const kro_zip::ZipReader& zip, const fs::path& path);

// The points of an install after which a test may stop it: each file
// unpacked, the unpacked folder checked and named ".{id}.new", the old folder
// moved to ".{id}.old", the new folder moved to "{id}".
enum class InstallStep { FileUnpacked, Unpacked, OldAside, NewIn };
using InstallHook = std::function<void(InstallStep)>;

// Unpacks the archive into packs_folder/{id}, replacing a folder of that name.
// Before anything is written the entries are checked: names enclosed, no two
// files on one path (ignoring ASCII case), the limits above, free space. The
// unpacked pack.ron must give the id and version checked. One install at a
// time per packs folder; it first finishes what an earlier one left half done.
std::expected<InstalledPack, std::string> install_archive(const fs::path& archive, const fs::path& packs_folder,
                                                          const InstallHook& hook = {});

// Finishes or undoes every install that the packs folder shows half done (a
// process killed mid-way): the pack's folder ends up holding the old pack or
// the new one, and no install folder is left. Does nothing while an install
// is under way or when the folder cannot be locked; failures are left for the
// next call.
void finish_replacements(const fs::path& packs_folder);

// Whether a name in the packs folder is one of an install's own folders.
bool is_install_folder(std::string_view name);

// The relative path an entry name unpacks to, read as a Windows path (both
// separators; drive, share and device prefixes and a leading separator
// dropped; "." dropped; ".." taking back the last part). None when the name
// holds a NUL or climbs above its start.
std::optional<fs::path> enclosed_path(std::string_view name);

}  // namespace kro_packs
