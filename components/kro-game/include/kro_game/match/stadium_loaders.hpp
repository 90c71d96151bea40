#pragma once
// Models, lights and looks of a stadium for the 3D scenes: one model loader
// that lets the active packs replace a game model, models placed at a list
// of positions, a stadium's model list with its sky, the light rig of its
// lights.cli, its remastered look with the KRO_REMASTER overrides, and the
// replacement texture lists of the command line.

#include <array>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kro_assets/model.hpp"
#include "kro_assets/remaster.hpp"
#include "kro_assets/texture.hpp"
#include "kro_assets/vfs.hpp"
#include "kro_game/base/args.hpp"
#include "kro_game/match/looks.hpp"
#include "kro_render/lib.hpp"

namespace kro_game {

struct StadiumLight {
    kro_render::Vec3 colour{};
    kro_render::Vec3 dir{};
};

struct StadiumLights {
    StadiumLight sun;
    StadiumLight fill;
    StadiumLight kick;
    kro_render::Vec3 ambient{};
};

// The active packs' glTF replacement of the model (on the game model's
// skeleton when it has one), else the disc's model; the error text leaves
// out the key when the error is about the key itself.
std::expected<kro_assets::Model, std::string> load_model_with_packs(const kro_assets::GameData& data,
                                                                    const kro_assets::TextureLibrary& library,
                                                                    std::string_view key);
// Models standing for the game's by key: none where a key has none.
using ModelReplacement = std::function<std::shared_ptr<const kro_assets::Model>(std::string_view key)>;
// The same with the models given standing for the game's in place of the
// active packs' (a pack's check, which reads its models once and tells
// their faults itself); the game's model is read first as above.
std::expected<kro_assets::Model, std::string> load_model_with_packs(const kro_assets::GameData& data,
                                                                    const kro_assets::TextureLibrary& library,
                                                                    std::string_view key,
                                                                    const ModelReplacement& replaced);

// Draw work of one 3D scene over all its models (each copy counted): the
// match, the front end's stadium, its screens' models, a cutscene, a view;
// the pictures its models carry share the renderer's budget of texels.
inline constexpr std::size_t MAX_SCENE_MESHES = 65536;
inline constexpr std::uint64_t MAX_SCENE_TRIANGLES = std::uint64_t{1} << 21;
inline kro_assets::DrawWork scene_draw_work() {
    kro_assets::DrawWork work;
    work.max_meshes = MAX_SCENE_MESHES;
    work.max_triangles = MAX_SCENE_TRIANGLES;
    work.max_texels = kro_render::MAX_REPLACEMENT_TEXELS;
    return work;
}

// Counts one more copy of the model against the scene's draw work (nothing
// without one); the line that tells it is not drawn when it does not fit
// ("{key}: the scene's models hold more than ...: not drawn", the key's
// control characters escaped), the counts then unchanged.
std::optional<std::string> scene_refusal(kro_assets::DrawWork* scene, std::string_view key,
                                         const kro_assets::Model& model);
// Gives back one copy counted before (a model let go), to the scene and to
// the load in scope whose texels it drew.
void scene_give_back(kro_assets::DrawWork& scene, const kro_assets::Model& model);
// Whether one more copy fits; a model past it is that line on standard
// error and not drawn.
bool fits_scene(kro_assets::DrawWork* scene, std::string_view key, const kro_assets::Model& model);

// One unlit copy of the model per placement; failures are lines on
// standard error ("{name}: {error}"). Each copy counts against scene when given.
std::vector<kro_render::GpuModel> place_model(const kro_render::Gpu& gpu, kro_render::Renderer& renderer,
                                              const kro_assets::GameData& data,
                                              const kro_assets::TextureLibrary& library, std::string_view key,
                                              std::span<const kro_render::Mat4> placements,
                                              kro_assets::DrawWork* scene = nullptr);

// The disc's models of the paths that load, unlit, a path ending in
// "/sky.fpm" drawn as the sky; each failure a line on standard error.
std::vector<kro_render::GpuModel> load_stadium_models(const kro_render::Gpu& gpu, kro_render::Renderer& renderer,
                                                      const kro_assets::GameData& data,
                                                      const kro_assets::TextureLibrary& library,
                                                      std::span<const std::string> paths,
                                                      kro_assets::DrawWork* scene = nullptr);

// Gives each mesh whose material names a texture group of the library that
// group's animated stages (material m is mesh m); the others keep theirs.
void attach_texture_groups(const kro_render::Gpu& gpu, kro_render::Renderer& renderer,
                           const kro_assets::GameData& data, kro_render::GpuModel& gpu_model,
                           const kro_assets::Model& model, const kro_assets::TextureLibrary& library,
                           std::string_view context);

// The box of the play over the models that count for the scene's bounds
// (the sky does not): the middle half of their x and z extents, y 1 to 60.
struct PitchBox {
    kro_render::Vec3 min{};
    kro_render::Vec3 max{};
    friend bool operator==(const PitchBox&, const PitchBox&) = default;
};
std::optional<PitchBox> pitch_box(std::span<const kro_render::GpuModel* const> models);
std::optional<PitchBox> pitch_box(std::span<const std::optional<std::pair<kro_render::Vec3, kro_render::Vec3>>> bounds);

// "{folder}/{file}" of the first folder the game data holds it in.
std::optional<std::string> first_existing(const kro_assets::GameData& data, std::span<const std::string> folders,
                                          std::string_view file);

// "{folder}/lights.cli" run on a fresh tuning console; none without the file.
// A line whose light numbers are not finite as 32-bit floats is refused, one
// line in `refused` each, and the light keeps its earlier numbers.
std::optional<StadiumLights> read_stadium_lights(const kro_assets::GameData& data, std::string_view folder,
                                                 std::vector<std::string>* refused = nullptr);
// The renderer's light block: sun, fill and kick, then the ambient colour.
void set_stadium_lights(kro_render::Renderer& renderer, const StadiumLights& lights);

// KRO_REMASTER applied to the look; a bad entry is one line on standard error.
void apply_remaster_overrides(kro_render::remaster::Settings& look);

// None with --original-textures; the --textures list (a missing one is
// reported); else the active packs' lists.
std::optional<kro_assets::TextureList> texture_replacements(const Args& args);

bool is_water_material(std::string_view name);

}  // namespace kro_game
