/*
 * Turns stadium files, pack replacements and texture lists into models on the GPU, and reads the
 * lights and the pitch area that go with them. A model is loaded, checked against the scene's
 * limits, uploaded and then given its flags, transform and animated textures, in that order. Two
 * counters are kept in step: the DrawWork of the scene and, while a load is running, the texels of
 * its LoadBudget. scene_refusal charges both and scene_give_back returns both. Loading trouble is
 * mostly printed and the model left out, so callers may get fewer models than they asked for.
 */
#include "kro_game/match/stadium_loaders.hpp"

#include <cmath>
#include <cstdlib>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "kro_assets/glb.hpp"
#include "kro_formats/load_budget.hpp"
#include "kro_formats/cli.hpp"
#include "kro_formats/text_helpers.hpp"
#include "kro_os/file.hpp"
#include "kro_packs/active.hpp"
#include "kro_sim/console.hpp"
#include <kro_os/print.hpp>

namespace kro_game {

namespace {

// Values that are missing or not numbers stay 0, and those past the third are ignored: "0.5 0.25"
// gives {0.5, 0.25, 0}.
std::array<float, 3> first_three(const kro_sim::Console& console, const std::string& entry) {
    std::array<float, 3> out{};
    const auto& values = console.get(entry, false);
    for (std::size_t k = 0; k < 3 && k < values.size(); ++k)
        if (const auto n = values[k].as_number()) out[k] = static_cast<float>(*n);
    return out;
}

}  // namespace

// Swaps in the frames of animated texture groups after the upload. The index m of the material is
// what ties a group to its part of the uploaded model, so model has to be the one that gpu_model
// was made from.
void attach_texture_groups(const kro_render::Gpu& gpu, kro_render::Renderer& renderer,
                           const kro_assets::GameData& data, kro_render::GpuModel& gpu_model,
                           const kro_assets::Model& model, const kro_assets::TextureLibrary& library,
                           std::string_view context) {
    for (std::size_t m = 0; m < model.materials.size(); ++m) {
        const auto group = library.group_stages(model.materials[m].name, context);
        // Materials without a group, or whose group has no animation, keep the textures they were
        // uploaded with.
        if (!group || group->anim == nullptr) continue;
        std::vector<std::optional<std::string>> sources;
        // A frame without a texture is kept as an empty entry, so that the frames after it do not
        // move up.
        sources.reserve(group->frames.size());
        for (const auto& frame : group->frames)
            sources.push_back(frame ? std::optional<std::string>(std::string(*frame)) : std::nullopt);
        gpu_model.replace_mesh_textures(renderer, gpu, data, m, *group->anim, sources);
    }
}

// Joins the bounds in x and z, then keeps the middle half of each and a fixed height from 1 to 60.
// Bounds of -40 to 40 in x and -100 to 100 in z give a box of -20 to 20 and -50 to 50. Without any
// bounds there is no box.
std::optional<PitchBox> pitch_box(std::span<const std::optional<std::pair<kro_render::Vec3, kro_render::Vec3>>> bounds) {
    std::optional<std::array<float, 4>> extent;  // min x, min z, max x, max z
    for (const auto& b : bounds) {
        if (!b) continue;
        const auto& [lo, hi] = *b;
        // Created at the first bound that is present, which is how the code below tells "no
        // bounds" from a real extent. The infinities give way to the first number they are
        // compared with.
        if (!extent) extent = std::array<float, 4>{INFINITY, INFINITY, -INFINITY, -INFINITY};
        auto& e = *extent;
        // std::fmin and fmax pass over a bound that is not a number.
        e[0] = std::fmin(e[0], lo[0]);
        e[1] = std::fmin(e[1], lo[2]);
        e[2] = std::fmax(e[2], hi[0]);
        e[3] = std::fmax(e[3], hi[2]);
    }
    if (!extent) return std::nullopt;
    const auto& e = *extent;
    const float cx = (e[0] + e[2]) * 0.5f;
    const float cz = (e[1] + e[3]) * 0.5f;
    const float sx = e[2] - e[0];
    const float sz = e[3] - e[1];
    // A quarter of the span on either side of the centre makes half the span in all.
    return PitchBox{{cx - sx / 4.0f, 1.0f, cz - sz / 4.0f}, {cx + sx / 4.0f, 60.0f, cz + sz / 4.0f}};
}

// Measures shadow casters alone; null pointers are allowed and skipped.
std::optional<PitchBox> pitch_box(std::span<const kro_render::GpuModel* const> models) {
    std::vector<std::optional<std::pair<kro_render::Vec3, kro_render::Vec3>>> bounds;
    for (const kro_render::GpuModel* m : models)
        if (m != nullptr && m->casts_shadow) bounds.push_back(m->bounds);
    return pitch_box(bounds);
}

// The order of folders is the priority: the first one that holds the file wins, and nullopt means
// that none does.
std::optional<std::string> first_existing(const kro_assets::GameData& data, std::span<const std::string> folders,
                                          std::string_view file) {
    for (const std::string& folder : folders) {
        std::string path = fmt::format("{}/{}", folder, file);
        if (data.contains(path)) return path;
    }
    return std::nullopt;
}

// Prefers a pack's .glb to the game's model. The game's model is loaded in either case, because
// its skin decides how the pack's file is imported and because it is the fallback if that import
// fails.
std::expected<kro_assets::Model, std::string> load_model_with_packs(const kro_assets::GameData& data,
                                                                    const kro_assets::TextureLibrary& library,
                                                                    std::string_view key) {
    auto game = kro_assets::load_model(data, library, key);
    const auto file = kro_packs::active_packs().model_file(key);
    // Moves the model out of game, so it may run once at most. Both callers return its result
    // straight away.
    auto game_result = [&]() -> std::expected<kro_assets::Model, std::string> {
        if (!game) return std::unexpected(game.error().after(key));
        return std::move(*game);
    };
    if (!file) return game_result();
    // False as well when the game's model failed to load. A pack's file can then still stand in
    // for it, imported as a static model.
    const bool skinned = game && game->skin;
    auto imported = skinned ? kro_assets::import_glb_skinned(data, library, *file, game->skin->skeleton_key, key, true)
                            : kro_assets::import_glb(*file);
    if (!imported) {
        kro_os::print::err("{}: {}; the game's model is drawn", file->string(), imported.error().to_string());
        return game_result();
    }
    kro_os::print::err("{}: {} ({})", key, file->string(), skinned ? "on the original's skeleton" : "static");
    if (!imported->unmatched_joints.empty())
        kro_os::print::err("{}: joints with no bone of that name (their vertices ride the root): {}",
                   file->string(), fmt::join(imported->unmatched_joints, ", "));
    // A failed picture that no material uses has no effect on what is drawn, so it is not
    // mentioned.
    for (const auto& f : imported->failed_pictures)
        if (f.materials > 0) kro_os::print::err("{}", kro_assets::glb::failure_line(*file, f));
    for (const std::string& m : imported->untextured)
        kro_os::print::err("{}: material {} has no texture: not drawn", file->string(), m);
    if (!imported->unnamed_targets.empty())
        kro_os::print::err("{}: morph targets not named morphNN (the weight channel) are left out: {}",
                   file->string(), fmt::join(imported->unnamed_targets, ", "));
    return std::move(imported->model);
}

// Takes the replacement from the caller instead of the packs and returns a copy of it. An error in
// the game's own model counts only when there is no replacement.
std::expected<kro_assets::Model, std::string> load_model_with_packs(const kro_assets::GameData& data,
                                                                    const kro_assets::TextureLibrary& library,
                                                                    std::string_view key,
                                                                    const ModelReplacement& replaced) {
    auto game = kro_assets::load_model(data, library, key);
    if (auto model = replaced(key)) return kro_assets::Model(*model);
    if (!game) return std::unexpected(game.error().after(key));
    return std::move(*game);
}

// Charges the model to the scene and then to the load, and returns the line to show if either is
// full. On nullopt with a scene given, the model stays charged until scene_give_back. A null scene
// means no limit and charges nothing.
std::optional<std::string> scene_refusal(kro_assets::DrawWork* scene, std::string_view key,
                                         const kro_assets::Model& model) {
    if (scene == nullptr) return std::nullopt;
    const std::uint64_t texels_before = scene->texels;
    auto over = scene->take(model);
    // The scene's pictures are drawn from the load's texels as well, shared
    // with its other pictures (the HUD's among them).
    if (!over)
        if (kro_formats::LoadBudget* load = kro_formats::LoadBudget::current()) {
            // The load is charged what take added, measured as a difference: 1000 texels before
            // and 1400 after make 400.
            const std::uint64_t pictured = scene->texels - texels_before;
            if (!load->fits(kro_formats::LoadCost::CpuTexels, pictured)) {
                // The scene had room but the load has not, so the scene's charge is undone.
                // Otherwise a model that is not drawn would use up room for later ones.
                scene->give_back(model);
                over = fmt::format("more than {} texels of pictures", load->limit(kro_formats::LoadCost::CpuTexels));
            } else {
                load->take(kro_formats::LoadCost::CpuTexels, pictured, key);
            }
        }
    if (!over) return std::nullopt;
    return fmt::format("{}: the scene's models hold {}: not drawn", kro_formats::text::escape_controls(key), *over);
}

// Reverses a scene_refusal that returned nullopt, so call it once for a model that was accepted
// and then not drawn. The load gets back just what the scene released: from 1400 down to 1000
// texels returns 400.
void scene_give_back(kro_assets::DrawWork& scene, const kro_assets::Model& model) {
    const std::uint64_t texels_before = scene.texels;
    scene.give_back(model);
    if (kro_formats::LoadBudget* load = kro_formats::LoadBudget::current())
        load->give_back(kro_formats::LoadCost::CpuTexels, texels_before - scene.texels);
}

// Same check and same charge as scene_refusal, but it also reports the refusal, so callers need
// not print anything themselves. True means that the model is now charged.
bool fits_scene(kro_assets::DrawWork* scene, std::string_view key, const kro_assets::Model& model) {
    const auto refused = scene_refusal(scene, key, model);
    // Within a load, its budget says the line and keeps it with its own.
    if (refused) {
        if (kro_formats::LoadBudget* load = kro_formats::LoadBudget::current())
            load->tell(*refused);
        else
            kro_os::print::err("{}", *refused);
    }
    return !refused;
}

// Loads the model once and uploads a separate copy for each placement. The result can be shorter
// than placements, so its positions must not be matched to them by index.
std::vector<kro_render::GpuModel> place_model(const kro_render::Gpu& gpu, kro_render::Renderer& renderer,
                                              const kro_assets::GameData& data,
                                              const kro_assets::TextureLibrary& library, std::string_view key,
                                              std::span<const kro_render::Mat4> placements,
                                              kro_assets::DrawWork* scene) {
    std::vector<kro_render::GpuModel> out;
    auto model = load_model_with_packs(data, library, key);
    if (!model) {
        kro_os::print::err("{}: {}", key, model.error());
        return out;
    }
    for (const kro_render::Mat4& at : placements) {
        // Each copy is charged anew. Once one is refused the others would be the same model again,
        // so the loop ends and the refusal is told a single time.
        if (!fits_scene(scene, key, *model)) break;
        auto uploaded = renderer.upload_model(gpu, data, *model);
        if (!uploaded) {
            kro_os::print::err("{}: {}", key, uploaded.error().to_string());
            // A failed upload costs just this placement; the next one is still tried.
            continue;
        }
        uploaded->set_transform(gpu.queue(), at);
        uploaded->set_lit(gpu, false);
        attach_texture_groups(gpu, renderer, data, *uploaded, *model, library, key);
        out.push_back(std::move(*uploaded));
    }
    return out;
}

// Looks for the words anywhere in the name and ignores case, so "Lake_Bed" and "waterfall" both
// count.
bool is_water_material(std::string_view name) {
    const std::string lower = kro_formats::text::ascii_lower(name);
    for (std::string_view word : {"reflection", "water", "lake", "pond", "moat"})
        if (lower.find(word) != std::string::npos) return true;
    return false;
}

// Reads the game's models directly, without the pack replacements that place_model allows. Models
// that fail are left out, so the result need not line up with paths.
std::vector<kro_render::GpuModel> load_stadium_models(const kro_render::Gpu& gpu, kro_render::Renderer& renderer,
                                                      const kro_assets::GameData& data,
                                                      const kro_assets::TextureLibrary& library,
                                                      std::span<const std::string> paths,
                                                      kro_assets::DrawWork* scene) {
    std::vector<kro_render::GpuModel> out;
    for (const std::string& path : paths) {
        auto model = kro_assets::load_model(data, library, path);
        if (!model) {
            kro_os::print::err("{}: {}", path, model.error().after(path));
            continue;
        }
        // Goes on to the next path, where place_model stops: these are different models, and a
        // smaller one may still fit.
        if (!fits_scene(scene, path, *model)) continue;
        auto uploaded = renderer.upload_model(gpu, data, *model);
        if (!uploaded) {
            kro_os::print::err("{}: {}", path, uploaded.error().to_string());
            continue;
        }
        uploaded->set_lit(gpu, false);
        // The slash is part of the test, so "x/Sky.fpm" is marked while "x/bluesky.fpm" is not.
        if (kro_formats::text::ascii_lower(path).ends_with("/sky.fpm")) uploaded->mark_sky(gpu);
        uploaded->mark_as_original(gpu, is_water_material);
        attach_texture_groups(gpu, renderer, data, *uploaded, *model, library, path);
        out.push_back(std::move(*uploaded));
    }
    return out;
}

// Returns nullopt if the folder has no readable lights.cli. Otherwise lights that the file does
// not set keep their defaults. refused collects a line for each value turned down and may be null,
// in which case those lines are dropped.
std::optional<StadiumLights> read_stadium_lights(const kro_assets::GameData& data, std::string_view folder,
                                                 std::vector<std::string>* refused) {
    const std::string path = fmt::format("{}/lights.cli", folder);
    auto bytes = data.read(path);
    if (!bytes) return std::nullopt;
    // A console of its own, so that reading the lights leaves the one used for the match alone.
    kro_sim::Console console = kro_sim::Console::create();
    StadiumLights lights;
    // Pairs console names with places in lights. The pointers lead into that local, so the table
    // must not outlive it.
    const std::pair<std::string, kro_render::Vec3*> fields[] = {
        {"Lights.Ambient.Colour", &lights.ambient}, {"Lights.Sun.Colour", &lights.sun.colour},
        {"Lights.Sun.Dir", &lights.sun.dir},         {"Lights.Fill.Colour", &lights.fill.colour},
        {"Lights.Fill.Dir", &lights.fill.dir},       {"Lights.Kick.Colour", &lights.kick.colour},
        {"Lights.Kick.Dir", &lights.kick.dir}};
    // Line by line, so that a light taken NaN or infinite (or past the f32
    // range) is told with its line and keeps what it had.
    for (const auto& line : kro_formats::text_defs::parse_cli_bytes(bytes->bytes())) {
        const std::string_view value = line.value ? std::string_view(*line.value) : std::string_view();
        // Lines that the console does not accept are skipped without a word.
        if (!console.set(line.name, value)) continue;
        const auto entry = console.find(line.name);
        for (const auto& [name, field] : fields) {
            // Compares the entries found and not the spellings, so a line counts for a field
            // whenever the console resolves both names to the same entry.
            if (entry != console.find(name)) continue;
            // Read back from the console after the set, so the line's text is split into numbers
            // by the console and not a second time here.
            const std::array<float, 3> v = first_three(console, name);
            const double values[] = {v[0], v[1], v[2]};
            if (auto refusal = kro_formats::text::refuse_non_finite(fmt::format("{}: {} {}", path, line.name, value), values)) {
                if (refused != nullptr) refused->push_back(std::move(*refusal));
            } else {
                *field = v;
            }
        }
    }
    return lights;
}

// The places in the list are fixed as sun, fill, kick; ambient has no direction and is kept apart.
void set_stadium_lights(kro_render::Renderer& renderer, const StadiumLights& lights) {
    renderer.lights = {{{lights.sun.colour, lights.sun.dir},
                        {lights.fill.colour, lights.fill.dir},
                        {lights.kick.colour, lights.kick.dir}}};
    renderer.ambient = lights.ambient;
}

// Leaves look untouched when KRO_REMASTER is not set. Text that can't be applied is reported and
// does not stop the program.
void apply_remaster_overrides(kro_render::remaster::Settings& look) {
    const char* text = std::getenv("KRO_REMASTER");
    if (text == nullptr) return;
    if (auto applied = look.apply_overrides(text); !applied)
        kro_os::print::err("KRO_REMASTER: {}", applied.error());
}

// nullopt means that the disc's textures are drawn. A list given on the command line takes the
// place of the packs' lists and is not merged with them; if it is missing or broken, the packs are
// not tried instead.
std::optional<kro_assets::TextureList> texture_replacements(const Args& args) {
    if (!args.embedded_textures || args.disc_textures) return std::nullopt;
    if (args.textures_given) {
        if (!std::filesystem::exists(args.textures)) {
            kro_os::print::err("{}: no such list; the disc's textures are drawn", args.textures.string());
            return std::nullopt;
        }
        auto list = kro_assets::TextureList::parse(args.textures);
        if (!list) {
            kro_os::print::err("{}", list.error());
            return std::nullopt;
        }
        return std::move(*list);
    }
    const std::vector<std::filesystem::path> lists = kro_packs::active_packs().texture_lists();
    // Having no pack lists is the normal case without texture packs, so it is told apart from a
    // failed build and prints nothing.
    if (lists.empty()) return std::nullopt;
    auto list = kro_assets::TextureList::build(lists);
    if (!list) {
        kro_os::print::err("{}", list.error());
        return std::nullopt;
    }
    return std::move(*list);
}

}  // namespace kro_game
