/*
 * Loads a folder of .glb models as unlit stadium scenery and holds small helpers for scaling
 * models, animating their materials, reading loose numbers and turning normals. The loader reads
 * the folder's settings, lists its models in name order, then imports and uploads them one at a
 * time. The models share one DrawWork: a successful import leaves its cost there, and a failed
 * upload must hand it back. A file that fails is reported and skipped, and the rest still load.
 * The helpers after the loader do not depend on it.
 */
#include "kro_game/match/scenery.hpp"

#include <algorithm>
#include <cmath>
#include <system_error>

#include <fmt/format.h>

#include "kro_assets/glb.hpp"
#include "kro_formats/text_helpers.hpp"
#include "kro_game/match/stadium_loaders.hpp"
#include <kro_os/print.hpp>

namespace kro_game {

namespace {

// The gap between 1.0f and the next larger float. scaled_matrix takes a factor nearer to 1 than
// this as no scaling at all.
constexpr float F32_EPSILON = 1.1920929e-7f;

}  // namespace

// Does not throw for a missing or unreadable folder, which gives an empty list; an error part way
// through keeps the files found so far. The extension is compared in lower case, so "A.GLB"
// counts, while a file named just ".glb" has no extension and is left out.
std::vector<std::filesystem::path> scenery_files(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec) return out;
    for (const auto end = std::filesystem::directory_iterator(); it != end; it.increment(ec)) {
        if (ec) break;
        const std::string ext = it->path().extension().string();
        if (kro_formats::text::ascii_lower(ext) == ".glb") out.push_back(it->path());
    }
    // A directory lists in no fixed order: file-name order makes the first
    // model the same on every machine.
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.filename() < b.filename(); });
    return out;
}

// On success the model stays charged to scene, so a caller that then drops it has to call
// scene_give_back. The flag in a refusal tells the two kinds apart: false when the file itself
// could not be imported, true when the scene's limits leave it out.
std::expected<kro_assets::GlbImport, SceneryRefusal> import_scenery(const std::filesystem::path& file,
                                                                    kro_assets::DrawWork& scene) {
    const std::string name = file.string();
    auto imported = kro_assets::import_glb(file, &scene);
    if (!imported) {
        // Named once: the importer's text may name the file already.
        const std::string shown = kro_formats::text::escape_controls(name);
        std::string why = imported.error().to_string();
        if (!why.starts_with(shown + ": ")) why = fmt::format("{}: {}", shown, why);
        return std::unexpected(SceneryRefusal{std::move(why), false});
    }
    // A picture left undecoded for the scene's spent texels leaves the file out as the scene's texels do.
    for (const auto& f : imported->failed_pictures)
        if (f.past_scene)
            return std::unexpected(SceneryRefusal{
                fmt::format("{}: the scene's models hold more than {} texels of pictures: not drawn",
                            kro_formats::text::escape_controls(name), scene.max_texels),
                true});
    if (auto refused = scene_refusal(&scene, name, imported->model))
        return std::unexpected(SceneryRefusal{std::move(*refused), true});
    return std::move(*imported);
}

// A settings file that can't be read is not fatal: the reason goes into refused, which is
// otherwise left untouched, and default settings come back.
kro_packs::Stadium scenery_settings(const std::filesystem::path& folder, std::optional<std::string>& refused) {
    auto settings = kro_packs::read_stadium(folder);
    if (settings) return *settings;
    refused = fmt::format("{}; the defaults are used", settings.error());
    return {};
}

std::string untextured_line(const std::filesystem::path& file, std::string_view material) {
    return fmt::format("{}: material {} has no embedded image: not drawn",
                       kro_formats::text::escape_controls(file.string()), kro_formats::text::escape_controls(material));
}

std::optional<RemasteredScenery> load_remastered_scenery(const kro_render::Gpu& gpu, kro_render::Renderer& renderer,
                                                         const kro_assets::GameData& data,
                                                         const std::filesystem::path& folder,
                                                         kro_assets::DrawWork& scene) {
    RemasteredScenery out;
    std::optional<std::string> refused;
    out.settings = scenery_settings(folder, refused);
    if (refused) kro_os::print::err("{}", *refused);
    const std::vector<std::filesystem::path> files = scenery_files(folder);
    // The place in the sorted list, not the first success, picks the stadium model. If file 0
    // fails, stadium_models stays empty and the later files still go to extra_models.
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string name = kro_formats::text::escape_controls(files[i].string());
        auto imported = import_scenery(files[i], scene);
        if (!imported) {
            kro_os::print::err("{}", imported.error().line);
            continue;
        }
        // Pictures that no material uses, and those already marked scene_told, are passed over
        // here. A failed picture does not keep the model from being uploaded.
        for (const auto& f : imported->failed_pictures)
            if (f.materials > 0 && !f.scene_told) kro_os::print::err("{}", kro_assets::glb::failure_line(files[i], f));
        for (const std::string& m : imported->untextured) kro_os::print::err("{}", untextured_line(files[i], m));
        auto uploaded = renderer.upload_model(gpu, data, imported->model);
        if (!uploaded) {
            kro_os::print::err("{}: {}", name, uploaded.error().to_string());
            // import_scenery has charged this model already. Without handing that back, a later
            // file could be refused for the sake of a model that is not drawn.
            scene_give_back(scene, imported->model);
            continue;
        }
        uploaded->set_lit(gpu, false);
        kro_os::print::err("{}: remastered scenery", name);
        (i == 0 ? out.stadium_models : out.extra_models).push_back(std::move(*uploaded));
    }
    // With no model uploaded the settings are dropped as well, so the caller sees nullopt just as
    // it does for a folder without models.
    if (out.stadium_models.empty() && out.extra_models.empty()) return std::nullopt;
    return out;
}

// Returns nullopt when s is 1 to within rounding, so the caller can skip the GPU write. Otherwise
// the first three elements of each group of four are multiplied: with s = 2, elements 0, 1 and 2
// double and element 3 stays, and so on up to 15.
std::optional<kro_render::Mat4> scaled_matrix(const kro_render::Mat4& base, float s) {
    if (std::fabs(s - 1.0f) < F32_EPSILON) return std::nullopt;
    kro_render::Mat4 m = base;
    for (std::size_t row = 0; row < 4; ++row)
        for (std::size_t col = 0; col < 3; ++col) m[row * 4 + col] *= s;
    return m;
}

// Works from base_matrix rather than the current transform, so calling it again with another
// factor does not multiply the two. Skinned models are left as they are.
void scale_model(const kro_render::Gpu& gpu, std::span<kro_render::GpuModel> models, float s) {
    for (const kro_render::GpuModel& model : models)
        if (!model.skinned)
            if (const auto m = scaled_matrix(model.base_matrix, s)) model.set_transform(gpu.queue(), *m);
}

void animate_arena_materials(const kro_render::Gpu& gpu, kro_render::Renderer& renderer,
                             std::span<const std::span<kro_render::GpuModel>> lists, double t) {
    // Narrowed once, so that the renderer and the models in the lists work from the same value.
    const auto time = static_cast<float>(t);
    renderer.set_time(time);
    for (const auto& list : lists)
        for (kro_render::GpuModel& model : list) model.animate_textures(gpu, time);
}

namespace {

// The longest leading part of w that the shared float grammar reads. Prefixes
// that some digits could still complete are prefix-closed, so the longest of
// them is found by halving; the number ends at most a few characters before it
// (a dangling "e-", "." or sign). "inf", "infinity" and "nan" are tried whole.
std::optional<float> leading_f32(std::string_view w) {
    namespace tx = kro_formats::text;
    // Counts a leading sign, so the word lengths below start after it.
    const std::size_t sign = !w.empty() && (w.front() == '+' || w.front() == '-') ? 1 : 0;
    // Eight letters before three, or "infinity" would be cut to "inf". The length test also has to
    // come before w[sign], which would otherwise read past the end of an empty word or a lone
    // sign.
    for (std::size_t n : {sign + 8, sign + 3})
        if (n <= w.size() && (w[sign] == 'i' || w[sign] == 'I' || w[sign] == 'n' || w[sign] == 'N'))
            if (const auto v = tx::parse_f32_word(w.substr(0, n))) return v;
    // True for a prefix that is a number, or becomes one when a digit follows: "12.5e-" is not a
    // number, but "12.5e-0" is.
    const auto completes = [&](std::size_t n) {
        return tx::parse_f32_word(w.substr(0, n)).has_value() ||
               tx::parse_f32_word(std::string(w.substr(0, n)) + "0").has_value();
    };
    std::size_t lo = 0, hi = w.size();  // completes(lo) holds; find the largest such
    while (lo < hi) {
        // Rounds up, so that lo = mid always moves forward. Rounded down, lo = 0 and hi = 1 would
        // give mid = 0 and could loop for ever.
        const std::size_t mid = lo + (hi - lo + 1) / 2;
        if (completes(mid)) lo = mid;
        else hi = mid - 1;
    }
    // Tries the lengths lo down to lo - 3, stopping at 0. For "12.5e-x" the search ends at lo = 6;
    // lengths 6 and 5 do not parse, and length 4 gives 12.5.
    for (std::size_t n = lo + 1; n-- > 0 && n + 4 > lo;)
        if (const auto v = tx::parse_f32_word(w.substr(0, n))) return v;
    return std::nullopt;
}

}  // namespace

// A missing word or one with no leading number gives 0, so the caller gets two values whatever the
// line held. The words {"3.5m"} with i = 0 and j = 1 give {3.5, 0}.
std::array<float, 2> leading_float_pair(std::span<const std::string_view> words, std::size_t i, std::size_t j) {
    auto value = [&](std::size_t k) -> float {
        if (k >= words.size()) return 0.0f;
        return leading_f32(kro_formats::text::strip_quotes(words[k])).value_or(0.0f);
    };
    return {value(i), value(j)};
}

// Multiplies the normal of each corner by the 3x3 matrix made of columns, then brings it to unit
// length. A mesh without normals starts from zero vectors and so ends with the fallback at all
// three corners.
std::array<kro_assets::Vec3, 3> transformed_triangle_normals(const std::array<kro_assets::Vec3, 3>& columns,
                                                             const kro_assets::Mesh& mesh,
                                                             const std::array<std::uint32_t, 3>& triangle,
                                                             const kro_assets::Vec3& fallback) {
    std::array<kro_assets::Vec3, 3> out{};
    for (std::size_t k = 0; k < 3; ++k) {
        const kro_assets::Vec3 n = mesh.normals ? mesh.normals->at(triangle[k]) : kro_assets::Vec3{};
        kro_assets::Vec3 v{};
        for (std::size_t a = 0; a < 3; ++a)
            v[a] = columns[0][a] * n[0] + columns[1][a] * n[1] + columns[2][a] * n[2];
        // A zero vector makes r infinite, and a length that overflows makes it 0, so the next line
        // needs both of its tests before it may use r. For (0, 3, 4), r is 0.2 and the result is
        // (0, 0.6, 0.8).
        const float r = 1.0f / std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        out[k] = std::isfinite(r) && r > 0.0f ? kro_assets::Vec3{v[0] * r, v[1] * r, v[2] * r} : fallback;
    }
    return out;
}

}  // namespace kro_game
