/*
 * Joins the game's pack tools to the pack and asset libraries: it lists a pack's keys, finds
 * overlaps and problems, tries out models, and builds or installs archives. Library errors are
 * passed on as plain text, and results are cut down to what a caller reports. pack_checks bundles
 * two of these functions as callbacks, so that its users can run them without calling the
 * libraries themselves.
 */
#include "pack_library.hpp"

#include "kro_assets/glb.hpp"
#include "kro_assets/model.hpp"
#include "kro_packs/archive.hpp"
#include "kro_packs/check.hpp"
#include "kro_packs/index.hpp"

namespace kro_game {

std::vector<std::string> pack_keys(const kro_packs::InstalledPack& pack) { return kro_packs::pack_index(pack); }

std::vector<PackOverlap> pack_overlaps(const kro_packs::ActivePacks& packs) {
    std::vector<PackOverlap> out;
    // One entry for each overlapping key, with the ids the library lists for it.
    for (auto& [key, ids] : packs.overlaps()) out.push_back({key, ids});
    return out;
}

std::vector<Finding> library_check(const kro_packs::InstalledPack& pack) { return kro_packs::check_pack(pack); }

// On the game model's skeleton when it has one, else as a static model.
std::expected<ImportedModel, std::string> import_pack_model(const fs::path& glb, const kro_assets::GameData& data,
                                                            std::string_view game_model) {
    const kro_assets::TextureLibrary library = kro_assets::TextureLibrary::load(data);
    // Loaded to learn whether the game's model has a skin and which skeleton it uses, so an
    // unknown game model fails before the glb is read.
    auto model = kro_assets::load_model(data, library, game_model);
    if (!model) return std::unexpected(model.error().to_string());
    auto imported = model->skin ? kro_assets::import_glb_skinned(data, library, glb, model->skin->skeleton_key,
                                                                 game_model, true)
                                : kro_assets::import_glb(glb);
    if (!imported) return std::unexpected(imported.error().to_string());
    // Only the lists of what did not fit are kept; the imported model itself is dropped.
    return ImportedModel{std::move(imported->unmatched_joints), std::move(imported->unnamed_targets),
                         std::move(imported->untextured)};
}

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
        c.import_glb = import_pack_model;
        return c;
    }();
    return checks;
}

}  // namespace kro_game
