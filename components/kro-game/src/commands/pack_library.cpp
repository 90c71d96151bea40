/*
 * Gives the pack commands plain functions over the asset, text, render, HUD and pack libraries,
 * with errors passed on as text. Most of them are thin: they call one library, then repack the
 * result into this module's own types. pack_checks gathers the ones used for checking a pack into
 * a single table of callbacks. The longest callback there draws a HUD scene in each mode and
 * collects the picture names it can ask for, using numeral_names for digits and numbered_names for
 * names that vary with a changing number.
 */
#include "commands/pack_library.hpp"

#include <algorithm>
#include <map>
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
    // The game model is loaded first because only its skin decides how the .glb is imported. A
    // game model that fails to load therefore ends the import before the .glb is touched, even if
    // the pack's model would have been static.
    const kro_assets::TextureLibrary library = kro_assets::TextureLibrary::load(data);
    auto model = kro_assets::load_model(data, library, game_model);
    if (!model) return std::unexpected(model.error().to_string());
    auto imported = model->skin ? kro_assets::import_glb_skinned(data, library, glb, model->skin->skeleton_key,
                                                                 game_model, true)
                                : kro_assets::import_glb(glb);
    // The finding names the .glb already.
    if (!imported) return std::unexpected(imported.error().after(glb));
    // Only failed pictures with a materials count above zero become lines; one with a count of
    // zero is dropped without a word. The import as a whole still succeeds with these lines
    // attached.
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

// Lists each family's regular file, then its italic if it has one, and the fallback files last.
// Repeats are kept, so a file used by two families appears twice. The listed fonts are not opened
// here; open_font does that for one file at a time.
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

// Returns the error text, so an empty optional means the font opened. The cache lives for one call
// only, and no face is kept for the next.
std::optional<std::string> open_font(const fs::path& font) {
    kro_text::FaceCache faces;
    if (auto face = faces.get_or_load(font); !face) return face.error().to_string();
    return std::nullopt;
}

// The pictures a number's digits are named by, 0 to 9.
std::vector<std::string> numeral_names(const kro_hud::Number& number) {
    // Works on a copy cut down to one digit and bound to a parameter named "digit", which must
    // match the name set in the loop. Each pass sets that parameter to d, so d = 7 draws the
    // picture for 7. All ten passes append to the same frame, which keeps the names in digit
    // order.
    kro_hud::Number digit = number;
    digit.digits = 1;
    digit.value = "digit";
    kro_hud::SceneFrame frame;
    for (int d = 0; d <= 9; ++d) {
        kro_hud::ParamValues params;
        params.set("digit", kro_hud::Value::scalar(static_cast<float>(d)));
        kro_hud::number_items(digit, {0.0f, 0.0f, 1.0f, 1.0f}, {}, {}, 0, 0, params, frame);
    }
    std::vector<std::string> names;
    for (kro_hud::DrawItem& item : frame.items) names.push_back(std::move(item.texture));
    return names;
}

// The further names a picture name takes as the numbers it is made of
// change in play: each value of a number that takes few, an error for one
// that takes many (the game would look for a new picture at each).
// params: the mode's, each value set back as it was after its use.
std::expected<std::vector<std::string>, std::string> numbered_names(
    const std::string& texture, kro_hud::ParamValues& params,
    const std::map<std::string, std::vector<float>, std::less<>>& changing) {
    std::vector<std::string> names;
    // Read as ParamValues::expand reads it: from a "{" to the next "}".
    for (std::size_t open = texture.find('{'), close = 0; open != std::string::npos;
         open = texture.find('{', close + 1)) {
        close = texture.find('}', open + 1);
        if (close == std::string::npos) break;
        const std::string_view param = std::string_view(texture).substr(open + 1, close - open - 1);
        const auto it = changing.find(param);
        const kro_hud::Value* now = params.find(param);
        // A parameter that is not listed as changing, is not set in this mode or holds something
        // other than a number adds no names. The name already drawn covers it.
        if (it == changing.end() || now == nullptr || !std::holds_alternative<kro_hud::Value::Scalar>(now->v)) continue;
        // An empty list of values marks a number with too many values to list, while a missing key
        // means the number does not change. The return comes before this parameter is altered, so
        // params is left as it was.
        if (it->second.empty())
            return std::unexpected(fmt::format("the picture \"{}\" is named by {}, a number that changes in play: "
                                               "the game would look for a new picture at each value",
                                               texture, param));
        // This has to be a copy: now points at the value inside params, which the loop below
        // overwrites.
        const kro_hud::Value was = *now;
        for (const float value : it->second) {
            params.set(param, kro_hud::Value::scalar(value));
            // expand fills in the whole name, so the other parameters keep their current values
            // while this one varies. A name with two changing numbers of two and three values
            // gives 2 + 3 = 5 names. Repeats are possible, and the caller drops them.
            names.push_back(params.expand(texture));
        }
        params.set(param, was);
    }
    return names;
}

}  // namespace

// The table is built on the first call and lasts until the program ends, so callers may keep the
// reference. C++ makes that first build happen once even with several threads.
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
            // Without this the loop below would not run for a scene that has no modes, and it
            // would pass undrawn with an empty list.
            if (modes.empty()) modes.emplace_back(*scene);
            const auto changing = hud_changing_numbers(name);
            std::vector<std::string> textures;
            std::set<std::string, std::less<>> seen;
            // Drops empty names and repeats while keeping the order of first sight. The insert
            // copies the string before the move empties it, so the two must stay in this order.
            const auto add = [&](std::string texture) {
                if (!texture.empty() && seen.insert(texture).second) textures.push_back(std::move(texture));
            };
            // A number's digits once a numerals template.
            std::set<std::string, std::less<>> numerals_done;
            // Taken by reference because numbered_names sets values in params and puts them back.
            // The digits done are remembered across modes, since numeral_names uses its own
            // parameters; image names depend on the mode's values and are worked out again in
            // each.
            for (kro_hud::ParamValues& params : modes) {
                // This first drawing, at the design size, serves only to find a cut. Names come
                // from the second one below.
                if (const kro_hud::SceneFrame drawn = kro_hud::draw_scene(*scene, scene->design, params, false);
                    !drawn.cut.empty())
                    return std::unexpected(drawn.cut);
                // Every picture shown, whatever size and fill its drivers give it in this mode.
                const kro_hud::SceneFrame frame = kro_hud::draw_every_shown(*scene, params);
                // Each picture name's numbered names once a mode.
                std::set<const std::string*> templates_done;
                for (const kro_hud::DrawItem& item : frame.items) {
                    add(item.texture);
                    // The item's index leads to a box, and the box's path to the scene element.
                    // Where either is not found, the drawn name added above still counts and only
                    // its variants are skipped.
                    const kro_hud::Element* element =
                        item.element < frame.boxes.size() ? scene->element(frame.boxes[item.element].path) : nullptr;
                    if (element == nullptr) continue;
                    if (const auto* number = std::get_if<kro_hud::Number>(&element->kind)) {
                        // A number shows every digit in time.
                        if (numerals_done.insert(number->numerals).second)
                            for (const std::string& digit : numeral_names(*number)) add(digit);
                    } else if (const auto* image = std::get_if<kro_hud::Image>(&element->kind);
                               image != nullptr && templates_done.insert(&image->texture).second) {
                        // Templates are told apart by the address of their text, so two images
                        // with equal texts are both expanded and add removes the repeats. One
                        // number with too many values fails the whole scene.
                        auto names = numbered_names(image->texture, params, changing);
                        if (!names) return std::unexpected(names.error());
                        for (std::string& texture : *names) add(std::move(texture));
                    }
                }
            }
            return textures;
        };
        // Tells only whether there is a scene text under this name; the text is not parsed here.
        c.scene_drawn = [](std::string_view name) { return kro_hud::scene_text(name).has_value(); };
        return c;
    }();
    return checks;
}

}  // namespace kro_game
