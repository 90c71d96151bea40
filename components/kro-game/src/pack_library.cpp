#include "pack_library.hpp"

#include "kro_packs/check.hpp"
#include "kro_packs/index.hpp"

namespace kro_game {

// Stands in until the packs library's archives land.
bool pack_archives_built() { return false; }

std::vector<std::string> pack_keys(const kro_packs::InstalledPack& pack) { return kro_packs::pack_index(pack); }

std::vector<PackOverlap> pack_overlaps(const kro_packs::ActivePacks& packs) {
    std::vector<PackOverlap> out;
    for (auto& [key, ids] : packs.overlaps()) out.push_back({key, ids});
    return out;
}

std::vector<Finding> library_check(const kro_packs::InstalledPack& pack) { return kro_packs::check_pack(pack); }

std::expected<std::filesystem::path, std::string> build_pack_archive(const std::filesystem::path&,
                                                                     const std::filesystem::path&) {
    return std::unexpected(std::string("pack build is not built yet"));
}

std::expected<kro_packs::InstalledPack, std::string> install_pack_archive(const std::filesystem::path&,
                                                                          const std::filesystem::path&) {
    return std::unexpected(std::string("pack install is not built yet"));
}

const PackChecks& pack_checks() {
    // Subsystems switch their checks on here as they land.
    static const PackChecks checks = [] {
        PackChecks c;
        c.library_check = library_check;
        return c;
    }();
    return checks;
}

}  // namespace kro_game
