/*
 * Runs a match world and its arena inside the studio so that a stadium's look can be watched,
 * through the match's own camera or a free orbiting one. exact_preview builds the world, renderer
 * and arena and steps them through a lead-in. After that, advance turns frame time into whole
 * simulation ticks, and draw uses the time left over to place the picture between two ticks. Both
 * work on the same accumulator and clock, so a frame should call advance before draw.
 */
#include "kro_studio/looks_preview.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "kro_formats/text_helpers.hpp"
#include "kro_game/sound/game_sound.hpp"
#include "kro_game/match/looks.hpp"
#include "kro_game/match/match_setup_cli.hpp"
#include "kro_game/match/sim.hpp"
#include "kro_os/file.hpp"
#include "kro_packs/layout.hpp"
#include "kro_settings/file.hpp"
#include "kro_studio/helpers.hpp"

namespace kro_studio {

namespace {

constexpr float DEGREES = 0.017453292f;

using kro_formats::text::ascii_lower;

// The parts are views into key, so key must outlive them. Empty parts are kept: "a//b" gives three
// parts and an empty key gives one.
std::vector<std::string_view> split_slashes(std::string_view key) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = key.find('/', start);
        parts.push_back(key.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return parts;
}

}  // namespace

kro_render::Camera FreeCamera::camera() const {
    // At yaw 0 the eye is on the negative z side of the target, and a positive pitch lifts it.
    // With distance 10 and pitch 30 it sits 5 above the target and about 8.66 back.
    const float y = yaw * DEGREES, p = pitch * DEGREES;
    kro_render::Camera c;
    c.target = {target_x, target_y, target_z};
    c.eye = {target_x + distance * (std::sin(y) * std::cos(p)), target_y + distance * std::sin(p),
             target_z + distance * (-(std::cos(y) * std::cos(p)))};
    c.up = {0.0f, 1.0f, 0.0f};
    c.fovy = 0.87266463f;
    c.near = 0.5f;
    c.far = 4000.0f;
    return c;
}

void FreeCamera::turn(float dx, float dy) {
    yaw += dx * 0.3f;
    // Pitch stops short of 90 degrees, where the line of sight would be parallel to the up vector
    // and the view would have no defined sideways direction.
    pitch = std::clamp(pitch + dy * 0.3f, -10.0f, 89.0f);
}

void FreeCamera::move(float dx, float dy) {
    // Steps grow with distance so a drag feels alike near and far: 10 at distance 100 moves the
    // target 2 units. The shift follows the yaw, dy along the view and dx across it, and leaves
    // target_y alone.
    const float s = dx * distance * 0.002f, a = dy * distance * 0.002f, y = yaw * DEGREES;
    target_x -= a * std::sin(y) + s * std::cos(y);
    target_z -= s * std::sin(y) - a * std::cos(y);
}

// The exponential makes a wheel step a proportion of the distance: 100 multiplies it by about
// 0.82, and -100 undoes that unless a limit cut in.
void FreeCamera::zoom(float wheel) { distance = std::clamp(distance * std::exp(-0.002f * wheel), 2.0f, 1500.0f); }

// Returns the whole ticks now due and leaves the remainder in accumulator. While paused the
// remainder is untouched, so the picture holds still between the same two ticks.
std::uint32_t preview_ticks(double& accumulator, bool playing, double dt) {
    if (!playing) return 0;
    // A clock that went back, or no number at all, adds nothing.
    if (!(dt > 0.0)) dt = 0.0;
    // Time above the cap is dropped, not owed, so a long stall does not cause a burst of ticks.
    accumulator += std::min(dt, PREVIEW_MOST_PER_FRAME);
    std::uint32_t n = 0;
    while (accumulator >= PREVIEW_TICK) {
        accumulator -= PREVIEW_TICK;
        ++n;
    }
    return n;
}

void ExactPreview::advance(double dt) {
    const std::uint32_t n = preview_ticks(accumulator, playing, dt);
    for (std::uint32_t i = 0; i < n; ++i) {
        world.step();
        // Taken from the tick count instead of summed, so rounding does not build up: tick 48 is
        // 2.0 seconds.
        clock = static_cast<double>(world.tick) / 24.0;
        arena.tick(world, clock);
    }
}

kro_render::Camera ExactPreview::draw(const kro_render::Gpu& gpu, WGPUTextureView colour, WGPUTextureView depth,
                                      std::uint32_t width, std::uint32_t height,
                                      const std::optional<FreeCamera>& free) {
    // The leftover seconds as a fraction of a tick at 24 ticks a second: 0.025 s gives 0.6.
    const double alpha = accumulator * 24.0;
    // Needed with a free camera too, since it prepares the arena for this frame; just its camera
    // is then set aside.
    const kro_game::FrameCamera match = arena.prepare_frame(*renderer, gpu, world, alpha, clock + alpha / 24.0);
    const kro_render::Camera camera = free ? free->camera() : match.camera();
    arena.draw(gpu, *renderer, colour, depth, width, height, world, camera, alpha);
    return camera;
}

void ExactPreview::bake_lighting(const kro_render::Gpu& gpu) { arena.bake_lighting(gpu, *renderer, world); }

std::vector<std::string> stadium_names(const kro_assets::GameData& data) {
    std::vector<std::string> names;
    for (const auto& [key, entry] : data.files_with_extension("fpm")) {
        const auto parts = split_slashes(key);
        if (parts.size() != 4 || ascii_lower(parts[0]) != "stadium" || ascii_lower(parts[3]) != "stadium.fpm")
            continue;
        names.emplace_back(parts[1]);
    }
    sort_names_ignore_case(names);
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

std::expected<std::string, std::string> team_folder(const kro_assets::GameData& data, std::string_view name) {
    if (auto folder = kro_game::find_team_folder(data, name)) return *folder;
    return std::unexpected(fmt::format("no team folder teams/{}", name));
}

std::expected<std::unique_ptr<ExactPreview>, std::string> exact_preview(const kro_render::Gpu& gpu,
                                                                        const kro_assets::GameData& data,
                                                                        std::string_view stadium,
                                                                        WGPUTextureFormat format,
                                                                        const LookPlaces& places) {
    // The name is checked as a folder word before it becomes part of a data key.
    if (!kro_game::sim::is_folder_word(stadium) || !data.contains(fmt::format("stadium/{}/gfx/stadium.fpm", stadium)))
        return std::unexpected(fmt::format("stadium/{}: no stadium", stadium));
    auto england = team_folder(data, "England");
    if (!england) return std::unexpected(england.error());
    auto france = team_folder(data, "France");
    if (!france) return std::unexpected(france.error());

    kro_game::PlaySetup setup;
    setup.match.stadium = std::string(stadium);
    setup.match.teams = {*england, *france};
    setup.match.skill = 1;
    setup.match.desc = "morvd";
    setup.hoops = "hoopnorm";
    setup.music = std::string(kro_game::speech_folder(stadium));

    // The game's own set-up, its errors given back rather than ending the studio.
    kro_game::sim::SetupSources sources;
    sources.packs = places.packs;
    if (const char* env = std::getenv("KRO_MOMENTUM")) sources.momentum_env = std::string(env);
    sources.settings_momentum = [] { return kro_settings::load_settings().gameplay.momentum; };
    auto built = kro_game::sim::build_match_world_from(
        sources, data, kro_game::sim::team_cli_paths(setup.match.teams, setup.match.skill), setup.match.stadium,
        setup.match.desc, 1);
    if (!built) return std::unexpected(built.error().to_string());

    auto renderer = std::make_unique<kro_render::Renderer>(
        kro_render::Renderer::create(gpu.device(), gpu.queue(), format));
    // The active packs use the shared shader set; other packs get a set built for this preview,
    // and no packs means an empty one.
    renderer->pack_shaders = places.packs == &kro_packs::active_packs()
                                 ? kro_game::shared_pack_shaders()
                                 : std::make_shared<const kro_render::PackShaders>(
                                       places.packs ? kro_game::pack_shaders(*places.packs) : kro_render::PackShaders{});
    renderer->look = kro_render::Look::Remastered;
    renderer->settings = read_stadium_look(stadium, places);

    kro_sim::World world = std::move(built->world);
    const kro_game::ArenaPlan arena_setup{setup.match.stadium, setup.hoops, setup.match.teams};
    kro_game::Arena arena = kro_game::Arena::build(gpu, *renderer, data, arena_setup, world);
    // The match is run ahead with the same step and tick pairing as advance, so the first frame
    // shown is not tick 0.
    for (std::uint32_t i = 0; i < PREVIEW_LEAD_TICKS; ++i) {
        world.step();
        arena.tick(world, static_cast<double>(world.tick) / 24.0);
    }
    const double clock = static_cast<double>(world.tick) / 24.0;
    return std::make_unique<ExactPreview>(
        ExactPreview{std::move(renderer), std::move(world), std::move(arena), std::move(setup), clock, 0.0, true});
}

}  // namespace kro_studio
