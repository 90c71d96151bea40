#pragma once
// The looks mode's live match: the game's own match world, arena and
// renderer for one stadium, stepped by real time in the game's fixed ticks
// and drawn into the mode's offscreen target. Window thread only.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kro_assets/vfs.hpp"
#include "kro_game/match/arena.hpp"
#include "kro_game/match/match_setup_cli.hpp"
#include "kro_render/lib.hpp"
#include "kro_sim/world.hpp"
#include "kro_studio/looks_file.hpp"

namespace kro_studio {

inline constexpr double PREVIEW_TICK = 1.0 / 24.0;
inline constexpr double PREVIEW_MOST_PER_FRAME = 0.25;
inline constexpr std::uint32_t PREVIEW_LEAD_TICKS = 144;

// The orbiting camera of the preview: degrees, world units.
struct FreeCamera {
    float yaw = 30.0f;
    float pitch = 25.0f;
    float distance = 160.0f;
    float target_x = 0.0f;
    float target_y = 15.0f;
    float target_z = 0.0f;

    // The eye on the sphere round the target, looking at it.
    kro_render::Camera camera() const;
    // The mouse in one frame: a primary drag turns, a secondary or middle
    // drag moves the target, the wheel comes closer (points).
    void turn(float dx, float dy);
    void move(float dx, float dy);
    void zoom(float wheel);
};

// Ticks that dt seconds of real time make: at most a quarter second is
// added to the accumulator, which keeps what is left below one tick.
// Nothing while not playing.
std::uint32_t preview_ticks(double& accumulator, bool playing, double dt);

struct ExactPreview {
    // First, so that it outlives the models the arena made through it.
    std::unique_ptr<kro_render::Renderer> renderer;
    kro_sim::World world;
    kro_game::Arena arena;
    kro_game::PlaySetup setup;
    double clock = 0.0;
    double accumulator = 0.0;
    bool playing = true;

    // Steps the match by real seconds since the last call.
    void advance(double dt);
    // One frame into the targets; the camera used.
    kro_render::Camera draw(const kro_render::Gpu& gpu, WGPUTextureView colour, WGPUTextureView depth,
                            std::uint32_t width, std::uint32_t height, const std::optional<FreeCamera>& free);
    // The arena's lighting baked with the renderer's look settings.
    void bake_lighting(const kro_render::Gpu& gpu);
};

// The stadiums of the game data: NAME of every stadium/NAME/*/stadium.fpm,
// ASCII case ignored, sorted ignoring case, each once.
std::vector<std::string> stadium_names(const kro_assets::GameData& data);

// The team folder of a team name ("teams/{name}/..." with a model), or
// "no team folder teams/{name}".
std::expected<std::string, std::string> team_folder(const kro_assets::GameData& data, std::string_view name);

// Builds the preview of a stadium: its match between England and France,
// the renderer for targets of `format` in the remastered look with the
// stadium's look, the arena, and six seconds of play.
std::expected<std::unique_ptr<ExactPreview>, std::string> exact_preview(const kro_render::Gpu& gpu,
                                                                        const kro_assets::GameData& data,
                                                                        std::string_view stadium,
                                                                        WGPUTextureFormat format,
                                                                        const LookPlaces& places);

}  // namespace kro_studio
