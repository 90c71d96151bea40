#pragma once
// The one check of where a build or an install made from the open pack
// writes: a target that is the pack, lies inside it or holds it is refused,
// so neither can write over or remove the folder it is made from. Paths are
// compared as resolved (links, "..", the working folder) and by the folders
// they name, so another spelling of the same folder is caught too.

#include <filesystem>
#include <optional>
#include <string>

namespace kro_studio {

namespace fs = std::filesystem;

enum class TargetPlace { Apart, IsThePack, InsideThePack, HoldsThePack };

// Where a target lies against the pack folder.
TargetPlace target_place(const fs::path& pack_folder, const fs::path& target);

// The one line refusing a target that is, lies inside or holds the pack
// ("{target} is the open pack", "{target} lies inside the open pack {pack}",
// "{target} holds the open pack {pack}"); none when it lies apart.
std::optional<std::string> target_refusal(const fs::path& pack_folder, const fs::path& target);

// The archive a build of the pack into output writes: inside output, named
// "{id}-{version}.kropack" after the pack's saved pack.ron, when output is
// a folder; else output itself. None when pack.ron does not read.
std::optional<fs::path> build_target(const fs::path& pack_folder, const fs::path& output);

// Refusal of a build into output: its archive would lie inside the pack.
std::optional<std::string> build_refusal(const fs::path& pack_folder, const fs::path& output);

// Refusal of an install of the pack of that id into the packs folder: the
// folder it replaces, or one of the install's own folders beside it, is,
// holds or lies inside the pack. The folder that is the pack itself is
// the caller's to tell apart (it is played, not installed over).
std::optional<std::string> install_refusal(const fs::path& pack_folder, const fs::path& packs_folder,
                                           const std::string& id);

}  // namespace kro_studio
