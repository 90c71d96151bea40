/*
 * Loads a game model or a pack's GLB replacement for it, then sums it up as text, exports it or
 * draws it off screen, and writes and lists a pack's stadium files. Replacements pass through
 * import_replacement, which chooses between the skinned and the static import by looking at the
 * game model, so that model is loaded first in both the check and the preview. The preview chain
 * runs from import through upload and pose to preview_camera, which fits the view to the model's
 * bounds. The methods keep no state between calls apart from the one graphics device behind
 * preview_gpu.
 */
#include "kro_studio/packs_models.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>
#include <set>
#include <system_error>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "kro_anim/lib.hpp"
#include "kro_assets/glb.hpp"
#include "kro_assets/gltf_out.hpp"
#include "kro_assets/model.hpp"
#include "kro_assets/texture.hpp"
#include "kro_formats/load_budget.hpp"
#include "kro_formats/text_helpers.hpp"
#include "kro_os/file.hpp"
#include "kro_ron/writer.hpp"
#include "kro_os/print.hpp"
#include "kro_studio/save_path.hpp"

namespace kro_studio {

namespace {

// The replacement read as the game reads it: on the game model's skeleton
// when that model is skinned, else as a static model.
kro_assets::DataResult<kro_assets::GlbImport> import_replacement(const kro_assets::GameData& data,
                                                                 const kro_assets::TextureLibrary& library,
                                                                 const kro_assets::DataResult<kro_assets::Model>& game,
                                                                 std::string_view key, const fs::path& glb) {
    // A game model that failed to load counts as not skinned here, so the replacement is still
    // read, as a static one. check_pack_model returns before that can happen; render_model_preview
    // makes use of it.
    if (game && game->skin) return kro_assets::import_glb_skinned(data, library, glb, game->skin->skeleton_key, key, true);
    return kro_assets::import_glb(glb);
}

}  // namespace

// Returns a one-line summary when the replacement reads. The error side holds the reason when
// either the game model or the replacement does not load.
std::expected<std::string, std::string> check_pack_model(const kro_assets::GameData& data, std::string_view model,
                                                         const fs::path& glb) {
    const kro_assets::TextureLibrary library = kro_assets::TextureLibrary::load(data);
    auto game = kro_assets::load_model(data, library, model);
    if (!game) return std::unexpected(game.error().to_string());
    auto imported = import_replacement(data, library, game, model, glb);
    if (!imported) return std::unexpected(imported.error().to_string());
    const kro_assets::Model& m = imported->model;
    std::size_t vertices = 0;
    // A set, so a channel that several meshes share counts once. Two meshes of 100 and 50 vertices
    // that both morph channel 3 give "2 meshes, 150 vertices, 1 morph channels".
    std::set<std::uint16_t> channels;
    for (const kro_assets::Mesh& mesh : m.meshes) {
        vertices += mesh.positions.size();
        for (const auto& [channel, deltas] : mesh.morphs) channels.insert(channel);
    }
    std::string summary = fmt::format("{} meshes, {} vertices, {} morph channels", m.meshes.size(), vertices,
                                      channels.size());
    // Joints and morphs that found no match do not fail the check; their names are added to the
    // summary.
    if (!imported->unmatched_joints.empty())
        summary += fmt::format("; joints with no bone: {}", fmt::join(imported->unmatched_joints, ", "));
    if (!imported->unnamed_targets.empty())
        summary += fmt::format("; morphs not named morphNN: {}", fmt::join(imported->unnamed_targets, ", "));
    return summary;
}

// The returned text is for display and covers success and failure alike, so a caller cannot tell
// them apart by type.
std::string export_game_model(const kro_assets::GameData& data, std::string_view model, const fs::path& target) {
    const kro_assets::TextureLibrary library = kro_assets::TextureLibrary::load(data);
    auto game = kro_assets::load_model(data, library, model);
    if (!game) return game.error().to_string();
    const kro_assets::gltf_out::GlbExport out = kro_assets::gltf_out::export_glb(data, *game);
    std::error_code ec;
    // Folders that already exist are no error here; missing ones are made before the file is
    // saved.
    fs::create_directories(target.parent_path(), ec);
    if (ec) return fmt::format("{}: {}", target.parent_path().string(), ec.message());
    if (auto saved = save_made_file(target, std::span<const std::uint8_t>(out.bytes)); !saved) return saved.error();
    return fmt::format("Exported {} ({} vertices, {} joints, {} morph channels, {} textures).", target.string(),
                       out.vertex_count, out.joint_count, out.morph_channel_count, out.texture_count);
}

// Places the camera on a circle around the middle of the box, a little above it, at a distance
// that grows with the box. At 0 degrees it stands on the negative z side, at 90 degrees on the
// positive x side.
kro_render::Camera preview_camera(const std::optional<std::pair<kro_render::Vec3, kro_render::Vec3>>& bounds,
                                  float turn_degrees) {
    // Without bounds a box from -1 to 1 stands in. Then r is about 1.732 and d about 3.545, so at
    // 0 degrees the eye is near (0, 0.737, -3.467).
    const auto [lo, hi] = bounds.value_or(std::pair{kro_render::Vec3{-1, -1, -1}, kro_render::Vec3{1, 1, 1}});
    const kro_render::Vec3 c = {(lo[0] + hi[0]) / 2.0f, (lo[1] + hi[1]) / 2.0f, (lo[2] + hi[2]) / 2.0f};
    const float dx = hi[0] - lo[0], dy = hi[1] - lo[1], dz = hi[2] - lo[2];
    // Half the box's diagonal. The lower limit keeps a model of a single point from giving a
    // distance of 0, which would put eye and target in one place and near and far both at 0.
    const float r = std::max(std::sqrt(dx * dx + dy * dy + dz * dz) / 2.0f, 0.001f);
    const float d = r / 0.34202012f * 0.7f;
    const float a = turn_degrees * 0.017453292f;
    kro_render::Camera cam;
    cam.eye = {c[0] + std::sin(a) * 0.9781476f * d, c[1] + 0.2079117f * d, c[2] - std::cos(a) * 0.9781476f * d};
    cam.target = c;
    cam.up = {0.0f, 1.0f, 0.0f};
    cam.fovy = 0.6981317f;
    cam.near = 0.01f * d;
    cam.far = d + 4.0f * r;
    return cam;
}

std::int32_t turn_key(float turn) {
    if (std::isnan(turn)) return 0;
    const double r = std::round(static_cast<double>(turn));
    // The limits are tested before the cast, because casting a value outside the range of int32 is
    // undefined. Infinities end at the limits too.
    if (r >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
    if (r <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(r);
}

// Makes the device on the first call and hands out the same one afterwards, also when several
// threads call at once. A failed first try is final: the message is printed once and each later
// call returns null.
const kro_render::Gpu* preview_gpu() {
    static std::once_flag once;
    static std::optional<kro_render::Gpu> gpu;
    std::call_once(once, [] {
        auto made = kro_render::Gpu::headless();
        if (made)
            gpu.emplace(std::move(*made));
        else
            kro_os::print::err("previews: {}", made.error().to_string());
    });
    return gpu ? &*gpu : nullptr;
}

// Draws the game's model, or the replacement when pack_file is set, into a square of
// MODEL_PREVIEW_SIDE pixels. A null gpu is an accepted input and comes back as an error text.
std::expected<PreviewPixels, std::string> render_model_preview(const kro_render::Gpu* gpu,
                                                               const kro_assets::GameData& data,
                                                               std::string_view key,
                                                               const std::optional<fs::path>& pack_file,
                                                               float turn_degrees) {
    if (gpu == nullptr) return std::unexpected(std::string("no graphics adapter for the preview"));
    // The model, its skeleton and pictures are one load.
    kro_formats::LoadBudget load("the preview");
    // The scope is opened before the first load and stays open to the end of the method, so the
    // library, the model and the upload all fall within it.
    const kro_formats::LoadBudget::Scope in_load(load);
    const kro_assets::TextureLibrary library = kro_assets::TextureLibrary::load(data);
    auto game = kro_assets::load_model(data, library, key);
    std::optional<kro_assets::Model> drawn;
    // With a pack file, a game model that did not load is not an error by itself; without one it
    // is, since there is nothing else to draw.
    if (pack_file) {
        auto imported = import_replacement(data, library, game, key, *pack_file);
        if (!imported) return std::unexpected(imported.error().to_string());
        drawn = std::move(imported->model);
    } else {
        if (!game) return std::unexpected(game.error().to_string());
        drawn = std::move(*game);
    }
    kro_render::Renderer renderer =
        kro_render::Renderer::create(gpu->device(), gpu->queue(), WGPUTextureFormat_RGBA8UnormSrgb);
    renderer.look = kro_render::Look::Remastered;
    renderer.clear_colour = {0.12, 0.13, 0.17, 1.0};
    auto uploaded = renderer.upload_model(*gpu, data, *drawn);
    if (!uploaded) return std::unexpected(uploaded.error().to_string());
    // A skinned model is given its pose before it is rendered; a static one has no skeleton and
    // goes straight on.
    if (drawn->skin) {
        const kro_anim::Skeleton skeleton = kro_anim::Skeleton::create(drawn->skin->skeleton);
        const std::vector<kro_anim::Mat4> pose = skeleton.skinning_pose(nullptr, 0.0);
        uploaded->set_pose(gpu->queue(), pose);
    }
    // The bounds come from the model drawn, not the game's, so a replacement of another size is
    // still framed whole.
    const kro_render::Camera camera = preview_camera(drawn->bounds(), turn_degrees);
    const kro_render::Offscreen target =
        kro_render::Offscreen::create(gpu->device(), MODEL_PREVIEW_SIDE, MODEL_PREVIEW_SIDE);
    const kro_render::GpuModel* list[] = {&*uploaded};
    target.render(renderer, *gpu, list, camera);
    auto pixels = target.read(*gpu);
    if (!pixels) return std::unexpected(pixels.error().to_string());
    return PreviewPixels{MODEL_PREVIEW_SIDE, MODEL_PREVIEW_SIDE, std::move(*pixels)};
}

// Writes the four fields in a fixed order and ends the text with a newline. A writer error appears
// at finish, not at the single calls.
std::expected<std::string, std::string> stadium_text(const kro_packs::Stadium& s) {
    kro_ron::Writer w(kro_ron::PRETTY);
    w.begin_struct("Stadium");
    w.field("hoops");
    w.write_bool(s.hoops);
    w.field("flags");
    w.write_bool(s.flags);
    w.field("sky_scale");
    w.write_f32(s.sky_scale);
    w.field("far");
    w.write_f32(s.far);
    w.end_struct();
    auto text = std::move(w).finish();
    if (!text) return std::unexpected(text.error().to_string());
    return *text + "\n";
}

// Returns nothing on success. The text is complete before the file is touched, so a value that
// cannot be written leaves the old stadium.ron in place.
std::optional<std::string> write_stadium(const kro_packs::Stadium& s, const fs::path& folder) {
    auto text = stadium_text(s);
    if (!text) return text.error();
    const fs::path file = folder / "stadium.ron";
    // The row shows the file as read this frame: it is the row's to replace.
    if (auto saved = save_made_file(file, *text); !saved)
        return fmt::format("{}: {}", file.string(), kro_os::reason_of(saved.error(), file));
    return std::nullopt;
}

// Lists names ending in .glb in any letter case, so "Tower.GLB" is included. A folder that cannot
// be opened gives an empty list, and an error midway keeps the names found so far.
std::vector<std::string> stadium_scenery(const fs::path& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (kro_formats::text::ascii_lower(name).ends_with(".glb")) out.push_back(name);
    }
    // The order of a directory walk is not fixed, so sorting keeps the list steady between calls.
    // It goes by bytes: "Z.glb" comes before "a.glb".
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace kro_studio
