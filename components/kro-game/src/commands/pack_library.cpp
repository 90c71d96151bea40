#include "commands/pack_library.hpp"

#include <algorithm>
#include <mutex>
#include <optional>
#include <set>

#include <fmt/format.h>

#include "kro_game/match/hud.hpp"
#include "kro_hud/draw.hpp"
#include "kro_hud/scene.hpp"
#include "kro_render/custom.hpp"
#include "kro_render/lib.hpp"
#include "kro_text/font_list.hpp"
#include "kro_text/vector_font.hpp"

#include "kro_assets/glb.hpp"
#include "kro_assets/model.hpp"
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

// The folder check tells each link of the pack itself, once.
std::vector<Finding> library_check(const kro_packs::InstalledPack& pack) {
    return kro_packs::check_pack(pack, kro_packs::LinkTelling::ByCaller);
}

// On the game model's skeleton when it has one, else as a static model.
std::expected<ImportedModel, std::string> import_pack_model(const fs::path& glb, const kro_assets::GameData& data,
                                                            std::string_view game_model) {
    const kro_assets::TextureLibrary library = kro_assets::TextureLibrary::load(data);
    auto model = kro_assets::load_model(data, library, game_model);
    if (!model) return std::unexpected(model.error().to_string());
    auto imported = model->skin ? kro_assets::import_glb_skinned(data, library, glb, model->skin->skeleton_key,
                                                                 game_model, true)
                                : kro_assets::import_glb(glb);
    // The finding names the .glb already.
    if (!imported) return std::unexpected(imported.error().after(glb));
    std::vector<std::string> failed;
    for (const auto& f : imported->failed_pictures)
        if (f.materials > 0) failed.push_back(kro_assets::glb::failure_line(glb, f));
    return ImportedModel{std::move(imported->unmatched_joints), std::move(imported->unnamed_targets),
                         std::move(imported->untextured),
                         std::make_shared<const kro_assets::Model>(std::move(imported->model)), std::move(failed)};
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

namespace {

std::expected<std::vector<fs::path>, std::string> font_list_files(const fs::path& fonts_txt) {
    auto list = kro_text::FontList::from_file(fonts_txt);
    if (!list) return std::unexpected(list.error().to_string());
    std::vector<fs::path> files;
    for (const auto& [family, entry] : list->fonts) {
        files.push_back(entry.regular);
        if (entry.italic) files.push_back(*entry.italic);
    }
    files.insert(files.end(), list->fallback.begin(), list->fallback.end());
    return files;
}

std::optional<std::string> open_font(const fs::path& font) {
    kro_text::FaceCache faces;
    if (auto face = faces.get_or_load(font); !face) return face.error().to_string();
    return std::nullopt;
}

}  // namespace

const PackChecks& pack_checks() {
    static const PackChecks checks = [] {
        PackChecks c;
        c.library_check = library_check;
        c.import_glb = import_pack_model;
        c.font_files = font_list_files;
        c.open_font = open_font;
        c.try_shaders = kro_render::custom::try_pack_shaders;
        c.parse_scene = [](std::string_view name, std::string_view text,
                           const std::array<std::string, 2>& teams) -> std::expected<std::vector<std::string>, std::string> {
            auto scene = kro_hud::Scene::parse(text);
            if (!scene) return std::unexpected(scene.error());
            // Drawn with the params of every mode the game draws it in: a
            // frame the game would cut fails the check.
            std::vector<kro_hud::ParamValues> modes = hud_mode_params(*scene, name, teams);
            if (modes.empty()) modes.emplace_back(*scene);
            std::vector<std::string> textures;
            std::set<std::string, std::less<>> seen;
            for (const kro_hud::ParamValues& params : modes) {
                const kro_hud::SceneFrame frame = kro_hud::draw_scene(*scene, scene->design, params, false);
                if (!frame.cut.empty()) return std::unexpected(frame.cut);
                for (const kro_hud::DrawItem& item : frame.items)
                    if (seen.insert(item.texture).second) textures.push_back(item.texture);
            }
            return textures;
        };
        c.scene_drawn = [](std::string_view name) { return kro_hud::scene_text(name).has_value(); };
        return c;
    }();
    return checks;
}

}  // namespace kro_game
