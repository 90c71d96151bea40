#pragma once
// The pack folder check: the packs library's check, then every part of the
// folder tried the way the game reads it.

#include <array>
#include <chrono>
#include <filesystem>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kro_assets/model.hpp"
#include "kro_assets/vfs.hpp"
#include "kro_packs/check.hpp"
#include "kro_packs/manifest.hpp"

namespace kro_render {
struct PackShaders;
namespace custom {
struct ShaderTrial;
}
}

namespace kro_game {

namespace fs = std::filesystem;

using Finding = kro_packs::Finding;
using Level = kro_packs::FindingLevel;

// An imported replacement model, as far as the check looks at it.
struct ImportedModel {
    std::vector<std::string> unbound_joints;  // joints the skeleton has no bone of
    std::vector<std::string> unnamed_morphs;  // morph targets not named morphNN
    std::vector<std::string> untextured_materials;
    // The model as the game would draw it, counted as the match counts it.
    std::shared_ptr<const kro_assets::Model> model;
    std::vector<std::string> failed_pictures;  // one line per embedded picture that does not decode
};

// The checks that need subsystems of their own. Each one is switched on by
// its subsystem; an empty one is not run.
struct PackChecks {
    // A .glb imported over a game model (skinned when the model has a
    // skeleton binding), or the import's error.
    std::function<std::expected<ImportedModel, std::string>(const fs::path& glb, const kro_assets::GameData& data,
                                                            std::string_view game_model)>
        import_glb;
    // The font files that a fonts.txt names (entries, second files, then
    // fallbacks), or the list's error.
    std::function<std::expected<std::vector<fs::path>, std::string>(const fs::path& fonts_txt)> font_files;
    // A font file opened as the front end opens its faces: the loader's
    // refusal, none when it opens.
    std::function<std::optional<std::string>(const fs::path& font)> open_font;
    // One pack's shaders (named by their file under shaders/) checked,
    // built and drawn once together, as the game tries them.
    std::function<kro_render::custom::ShaderTrial(const kro_render::PackShaders& shaders)> try_shaders;
    // A HUD scene text parsed and drawn under the game's budgets in every
    // mode of play the game draws the scene of that name in (at its
    // defaults when it draws none), between the two teams given: the
    // textures the frames draw, or why one is not drawn; and whether a name
    // is a scene the game draws.
    std::function<std::expected<std::vector<std::string>, std::string>(std::string_view name, std::string_view text,
                                                                       const std::array<std::string, 2>& teams)>
        parse_scene;
    std::function<bool(std::string_view name)> scene_drawn;
    // The library check of the manifest and the folder's layout.
    std::function<std::vector<Finding>(const kro_packs::InstalledPack& pack)> library_check;
    // The clock the check's own bound is measured by; the steady clock when empty.
    std::function<std::chrono::steady_clock::time_point()> clock;
    // The front end's program file as given (--exe, or the profile's); tried
    // before the ones the front end looks for itself.
    std::optional<fs::path> exe;
};

// The checks of the subsystems built so far.
const PackChecks& pack_checks();

std::vector<Finding> check_pack_models(const kro_packs::InstalledPack& pack, const kro_assets::GameData& data,
                                       const PackChecks& checks);
// Every part's findings, then each link to nothing or out of the pack as an error.
std::vector<Finding> check_pack_folder(const kro_packs::InstalledPack& pack, const kro_assets::GameData* data,
                                       const PackChecks& checks);

// "{link}: a link to a place outside the pack" for each link in the pack
// folder whose target lies outside it, "{link}: a link to nothing" (or "...
// that leads back to itself") for one whose target is not there, in path
// order; links are not followed, and the walk stops after MAX_PACK_ENTRIES
// entries. The parts' checks leave these links to it.
inline constexpr std::size_t MAX_PACK_ENTRIES = 100'000;
std::vector<std::string> links_out_of_pack(const fs::path& pack_folder);
// "{link}: a link in the disc folder, which the game's data does not follow"
// for each link under the pack's disc folder not among `told`, in path order:
// the game data's index passes links over.
std::vector<std::string> links_in_disc(const fs::path& pack_folder, const std::vector<std::string>& told);

// The parts (text before the first "/") of the keys, distinct, sorted and
// joined by ", "; "nothing the remaster reads" for none.
std::string part_summary(const std::vector<std::string>& keys);

// Fails with "{folder}: a file, not a pack folder" (or a FIFO, a special
// file) when what was given is there but no folder.
void fail_unless_pack_folder(const fs::path& folder);

// Prints the report of a pack folder on standard output and answers whether
// it is ok; an unreadable manifest ends the process. exe: the front end's
// program file as given.
bool pack_report(const fs::path& folder, const kro_assets::GameData* data, const std::optional<fs::path>& exe = {});

}  // namespace kro_game
