// The front-end stadium behind the screens: built on first need, its look
// and light probes kept up to date.

#include <cstdlib>

#include <fmt/format.h>

#include "kro_formats/load_budget.hpp"
#include "kro_game/frontend/fe_host.hpp"
#include "kro_game/match/scenery.hpp"
#include "kro_sim/console.hpp"
#include "kro_sim/hoops.hpp"
#include "kro_os/print.hpp"

namespace kro_game {

namespace {

constexpr std::string_view FE_GFX = "stadium/sum_fe/gfx";
constexpr std::string_view FE_MATCH_CLI = "stadium/sum_fe/game/match.cli";

// The entry's last value that is a number.
std::optional<double> last_number(const kro_sim::Console& console, std::string_view entry) {
    // Walks back from the end, so trailing values that are not numbers are passed over.
    const auto& values = console.get(entry, false);
    for (auto it = values.rbegin(); it != values.rend(); ++it)
        if (const auto n = it->as_number()) return n;
    return std::nullopt;
}

}  // namespace

// Runs the stadium's script in a console of its own and reads the goals' scale and height from it.
// A script that is absent or sets no number leaves 1.0 and 0.0.
std::vector<kro_render::Mat4> fe_hoop_placements(const kro_assets::GameData& data) {
    kro_sim::Console console = kro_sim::Console::create();
    if (auto bytes = data.read(FE_MATCH_CLI)) (void)console.run_script(bytes->bytes());
    const double scale = last_number(console, "Pitch.ScaleGoals").value_or(1.0);
    const double height = last_number(console, "Pitch.GoalHeight").value_or(0.0);
    std::vector<kro_render::Mat4> out;
    // Each matrix is the identity with the hoop's position in elements 12 to 14: the hoop is moved
    // but neither turned nor scaled.
    for (const kro_sim::Hoop& h : kro_sim::goal_hoops(scale, height))
        out.push_back({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, static_cast<float>(h.x), static_cast<float>(h.y),
                       static_cast<float>(h.z), 1});
    return out;
}

// The environment variable comes before the packs: "disc" turns replacements off, another value is
// taken as the folder itself.
std::optional<std::filesystem::path> fe_stadium_folder() {
    if (const char* env = std::getenv("KRO_FE_STADIUM")) {
        if (std::string_view(env) == "disc") return std::nullopt;
        return std::filesystem::path(env);
    }
    return kro_packs::active_packs().stadium_dir(FE_STADIUM);
}

// Builds the list in a local and stores it at the end. The sky comes from the disc in both cases;
// the rest comes from the pack's scenery, or from the disc's stadium model when there is no folder
// or the scenery does not load.
void FeHost::build_stadium(const kro_render::Gpu& gpu, const kro_frontend::Disc* disc) {
    // The stadium is a load of its own: its reads and pictures draw from its budget.
    kro_formats::LoadBudget load("the front end's stadium");
    const kro_formats::LoadBudget::Scope in_load(load);
    const kro_assets::TextureLibrary library = kro_assets::TextureLibrary::load(*data_);
    // Every model of the stadium counts against one budget of draw work.
    kro_assets::DrawWork scene = scene_draw_work();
    const std::vector<std::string> sky_path = {fmt::format("{}/sky.fpm", FE_GFX)};
    std::vector<kro_render::GpuModel> models = load_stadium_models(gpu, *renderer_, *data_, library, sky_path, &scene);
    std::vector<std::string> refused;
    stadium_lights_ = read_stadium_lights(*data_, FE_GFX, &refused);
    for (const std::string& line : refused) kro_os::print::err("{}", line);
    // Emptied up front, because extra models are filled only with a pack and hoops only when they
    // are placed; leftovers of an earlier build would otherwise stay.
    hoops_.clear();
    extra_models_.clear();

    std::optional<RemasteredScenery> pack;
    if (const auto folder = fe_stadium_folder()) pack = load_remastered_scenery(gpu, *renderer_, *data_, *folder, scene);
    bool place_hoops = true;
    if (pack) {
        pack_stadium_ = pack->settings;
        // Must come before the pack's models are added: at this point the list holds just the sky,
        // and later the scale would hit the stadium too.
        scale_model(gpu, models, pack->settings.sky_scale);
        for (auto& m : pack->stadium_models) models.push_back(std::move(m));
        extra_models_ = std::move(pack->extra_models);
        place_hoops = pack->settings.hoops;
    } else {
        pack_stadium_.reset();
        const std::vector<std::string> path = {fmt::format("{}/stadium.fpm", FE_GFX)};
        for (auto& m : load_stadium_models(gpu, *renderer_, *data_, library, path, &scene)) models.push_back(std::move(m));
    }
    if (place_hoops) {
        const std::string hoop = disc != nullptr ? disc->hoop_model_path() : "stadium/hoopnorm/gfx/singlehoop.fpm";
        hoops_ = place_model(gpu, *renderer_, *data_, library, hoop, fe_hoop_placements(*data_), &scene);
    }
    stadium_ = std::move(models);
}

// Works in two steps of different cost: the look is set when it is new or a match has replaced it,
// while the probes are baked only when the look changed or this stadium has not been baked yet.
void FeHost::refresh_stadium_lighting(const kro_render::Gpu& gpu) {
    renderer_->look = remastered ? kro_render::Look::Remastered : kro_render::Look::Original;
    if (!remastered) return;
    bool changed = false;
    bool apply = false;
    if (!fe_look_) {
        fe_look_.emplace(stadium_look(FE_STADIUM), LookWatch::create(FE_STADIUM, clock));
        // Kept apart from changed, so that the first look by itself does not force another bake.
        apply = true;
    }
    if (auto next = fe_look_->second.poll()) {
        fe_look_->first = std::move(*next);
        changed = true;
    }
    // The renderer keeps the look between frames: it is set again (with the
    // KRO_REMASTER overrides, whose errors are printed then) only when it
    // is new.
    if (apply || changed || renderer_has_match_look_) {
        renderer_->settings = fe_look_->first;
        apply_remaster_overrides(renderer_->settings);
        // Cleared once the front end's look is back, or it would be set again on each call.
        renderer_has_match_look_ = false;
    }
    if (!stadium_) return;
    if (!changed && baked_stadium_ == FE_STADIUM) return;
    // The lights must be in the renderer before the bake.
    if (stadium_lights_) set_stadium_lights(*renderer_, *stadium_lights_);
    std::vector<const kro_render::GpuModel*> boxed;
    for (const auto& m : *stadium_) boxed.push_back(&m);
    for (const auto& m : hoops_) boxed.push_back(&m);
    // The box is measured without the extra models, though the bake itself includes them.
    if (const auto box = pitch_box(boxed)) {
        std::vector<const kro_render::GpuModel*> all = boxed;
        for (const auto& m : extra_models_) all.push_back(&m);
        renderer_->bake_probes(gpu, all, box->min, box->max, {9, 3, 7});
        ++bakes_;
    }
    // Set even when there was no box to bake, so the attempt is not repeated until the look
    // changes.
    baked_stadium_ = std::string(FE_STADIUM);
}

}  // namespace kro_game
