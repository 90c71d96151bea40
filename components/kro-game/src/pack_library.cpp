#include "pack_library.hpp"

#include "kro_packs/archive.hpp"
#include "kro_packs/check.hpp"
#include "kro_packs/index.hpp"

namespace kro_game {

std::vector<std::string> pack_keys(const kro_packs::InstalledPack& pack) { return kro_packs::pack_index(pack); }

std::vector<PackOverlap> pack_overlaps(const kro_packs::ActivePacks& packs) {
    std::vector<PackOverlap> out;
    for (auto& [key, ids] : packs.overlaps()) out.push_back({key, ids});
    return out;
}

std::vector<Finding> library_check(const kro_packs::InstalledPack& pack) { return kro_packs::check_pack(pack); }

std::expected<std::filesystem::path, std::string> build_pack_archive(const std::filesystem::path& folder,
                                                                     const std::filesystem::path& out) {
    auto built = kro_packs::build_archive(folder, out);
    if (!built) return std::unexpected(built.error());
    return built->archive;
}

std::expected<kro_packs::InstalledPack, std::string> install_pack_archive(const std::filesystem::path& file,
                                                                          const std::filesystem::path& packs_dir) {
    return kro_packs::install_archive(file, packs_dir);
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
