#pragma once
// A pack's remastered stadium scenery (its .glb models and stadium.ron), and
// the small operations the match arena and the front end's stadium use on
// stadium models: scaling the sky, advancing material animations, and two
// numeric helpers of the effects loader.

#include <array>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kro_assets/glb.hpp"
#include "kro_assets/model.hpp"
#include "kro_assets/vfs.hpp"
#include "kro_packs/stadium.hpp"
#include "kro_render/lib.hpp"

namespace kro_game {

struct RemasteredScenery {
    std::vector<kro_render::GpuModel> stadium_models;  // at most one: the first listed file's
    std::vector<kro_render::GpuModel> extra_models;
    kro_packs::Stadium settings;
};

// The folder's .glb files, extension in any case, in file-name order.
std::vector<std::filesystem::path> scenery_files(const std::filesystem::path& folder);

// Why a scenery file is left out: the line that tells it, and whether the
// scene's draw work was the reason.
struct SceneryRefusal {
    std::string line;
    bool past_budget = false;
};
// One scenery file imported and counted against the scene's draw work.
std::expected<kro_assets::GlbImport, SceneryRefusal> import_scenery(const std::filesystem::path& file,
                                                                    kro_assets::DrawWork& scene);

// A scenery folder's stadium.ron as the match reads it: the defaults where
// it does not read, with the line saying so in refused.
kro_packs::Stadium scenery_settings(const std::filesystem::path& folder, std::optional<std::string>& refused);
// The line of a scenery file's material that has no picture of its own.
std::string untextured_line(const std::filesystem::path& file, std::string_view material);

// The folder's scenery files imported, counted against the scene's draw
// work, uploaded and drawn unlit; none when no model loads. Each file left
// out is one line on standard error.
std::optional<RemasteredScenery> load_remastered_scenery(const kro_render::Gpu& gpu, kro_render::Renderer& renderer,
                                                         const kro_assets::GameData& data,
                                                         const std::filesystem::path& folder,
                                                         kro_assets::DrawWork& scene);

// The non-skinned models drawn scaled about the world origin by s; their
// base matrices stay, so scaling again starts from the unscaled model.
// Nothing happens when s is within one f32 step below 1.
// The base matrix scaled by s (x, y and z of every row), or none when s
// is within one f32 step of 1.
std::optional<kro_render::Mat4> scaled_matrix(const kro_render::Mat4& base, float s);
void scale_model(const kro_render::Gpu& gpu, std::span<kro_render::GpuModel> models, float s);

// The renderer's time, then every model's texture animation, at t.
void animate_arena_materials(const kro_render::Gpu& gpu, kro_render::Renderer& renderer,
                             std::span<const std::span<kro_render::GpuModel>> lists, double t);

// The leading decimal numbers of words i and j (quotes trimmed); 0 for a
// word that has none or an index past the list.
std::array<float, 2> leading_float_pair(std::span<const std::string_view> words, std::size_t i, std::size_t j);

// The mesh's normals of the triangle's three vertices through the matrix
// (three columns), normalised; a normal that cannot be normalised gives
// the fallback. The indices must lie inside the normal list.
std::array<kro_assets::Vec3, 3> transformed_triangle_normals(const std::array<kro_assets::Vec3, 3>& columns,
                                                             const kro_assets::Mesh& mesh,
                                                             const std::array<std::uint32_t, 3>& triangle,
                                                             const kro_assets::Vec3& fallback);

}  // namespace kro_game
