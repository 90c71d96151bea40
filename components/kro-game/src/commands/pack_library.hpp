#pragma once
// The packs library's pack index, library check and archives, as the pack
// subcommand uses them.

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "kro_game/commands/pack_check.hpp"
#include "kro_packs/active.hpp"
#include "kro_packs/manifest.hpp"

namespace kro_game {

struct PackOverlap {
    std::string key;
    std::vector<std::string> ids;  // profile order: the first wins
};

std::vector<std::string> pack_keys(const kro_packs::InstalledPack& pack);
std::vector<PackOverlap> pack_overlaps(const kro_packs::ActivePacks& packs);
std::vector<Finding> library_check(const kro_packs::InstalledPack& pack);
std::expected<std::filesystem::path, std::string> build_pack_archive(const std::filesystem::path& folder,
                                                                     const std::filesystem::path& out);
std::expected<kro_packs::InstalledPack, std::string> install_pack_archive(const std::filesystem::path& file,
                                                                          const std::filesystem::path& packs_dir);

}  // namespace kro_game
