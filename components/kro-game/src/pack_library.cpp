#include "pack_library.hpp"

namespace kro_game {

// Stands in until the packs library's index and archives land.
bool pack_archives_built() { return false; }

std::vector<std::string> pack_keys(const kro_packs::InstalledPack&) { return {}; }
std::vector<PackOverlap> pack_overlaps(const kro_packs::ActivePacks&) { return {}; }
std::vector<Finding> library_check(const kro_packs::InstalledPack&) { return {}; }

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
