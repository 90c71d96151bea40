#pragma once
// Path functions on one pack folder: files found ignoring letter case, model
// slots, the models a pack replaces, sorted folder listings and team tuning.
//
// Relative paths are "/"-separated. A ".." segment, which would leave the
// folder it is taken in, is never followed: such a path is not found.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kro_packs/manifest.hpp"

namespace kro_packs {

namespace fs = std::filesystem;

// Equal ignoring ASCII letter case (bytes A-Z equal a-z), same byte length.
bool eq_ignore_ascii_case(std::string_view a, std::string_view b);

// A regular file under root found segment by segment: a segment that exists
// as written, else the first listed entry equal to it ignoring case.
std::optional<fs::path> find_file_ignoring_case(const fs::path& root, std::string_view relative);
// The same after turning backslashes into "/".
std::optional<fs::path> pack_file(const fs::path& folder, std::string_view relative);

// Why a file a pack names is not read.
// Whether a relative name (either slash) stays in its folder: not empty,
// not absolute, no ".." segment.
bool names_inside(std::string_view relative);
enum class PartFileFault { Missing, NotRegular, LinkOut };
// "no such file", "not a regular file", "a link to a place outside the pack".
std::string_view fault_text(PartFileFault fault);
// The regular file relative names under folder (inside pack_folder), found as
// pack_file finds it; never one reached through a link out of pack_folder,
// and a FIFO, device or folder is told apart from a file that is not there.
std::expected<fs::path, PartFileFault> pack_part_file(const fs::path& pack_folder, const fs::path& folder,
                                                      std::string_view relative);
// Whether the entry relative names under folder, found as pack_file finds
// it, is a link, whatever it leads to (nothing, or a place outside the pack).
bool names_a_link(const fs::path& folder, std::string_view relative);

// The pack-relative path of the ".glb" that replaces a game model:
// "players/{team}/{name}.glb", "props/{name}.glb" or "models/{stem}.glb".
std::string model_slot(std::string_view game_path);
std::optional<fs::path> pack_model_file(const fs::path& folder, std::string_view game_path);
// The game model paths a pack replaces, in lower case.
std::vector<std::string> pack_models(const fs::path& folder);
// The ".glb" files under a folder as sorted lower-case relative paths without
// extension. Links to folders are not followed (no cycles).
std::vector<std::string> glb_model_names(const fs::path& folder);
// The regular files directly inside a folder, by name bytes.
std::vector<fs::path> sorted_files(const fs::path& folder);
// The "cli" scripts of "tuning/teams/{team}" (team name ignoring case); none
// when the pack has no such team folder.
std::optional<std::vector<fs::path>> pack_team_tuning(const InstalledPack& pack, std::string_view team);
// The lower-case stems of the files whose extension equals ext ignoring case.
std::vector<std::string> file_stems_with_extension(const std::vector<fs::path>& files,
                                                   std::string_view ext);

}  // namespace kro_packs
