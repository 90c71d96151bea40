#pragma once
// The models of the view and shot subcommands: loading the MODEL words, the
// animation set and the chosen clip, posing the skinned model, and the
// camera that frames the first model.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "kro_anim/lib.hpp"
#include "kro_assets/model.hpp"
#include "kro_game/args.hpp"
#include "kro_render/lib.hpp"

namespace kro_game {

struct ViewModels {
    std::vector<kro_assets::Model> models;
    std::vector<kro_anim::Clip> clips;
    std::size_t skinned = 0;  // meaningful only with a skeleton
    std::optional<kro_anim::Skeleton> skeleton;
    std::size_t clip = 0;

    // Writes the skinned GPU model's pose at `time` seconds; gpu_models are
    // those made from `models`, in order.
    void pose(const kro_render::Gpu& gpu, std::span<const kro_render::GpuModel> gpu_models, double time) const;
};

// Every MODEL word loaded, the skinned model's skeleton, --anim's clips and
// --clip's choice; every failure is fatal.
ViewModels load_models(const kro_assets::GameData& data, const Args& args);

// The clip's frame at `time` seconds, looping (negative times wrap back).
double clip_frame_time(const kro_anim::Clip* clip, double time);

// --clip: an index below the count when it reads as "+"? digits, else the
// first clip whose name matches without ASCII case.
std::optional<std::size_t> choose_clip(std::span<const kro_anim::Clip> clips, std::string_view text);

// The camera looking at the bounds (none: the cube -1..1) from yaw and pitch
// in degrees, at a distance that fits them in a 40-degree view.
kro_render::Camera frame_camera(const std::optional<std::pair<kro_render::Vec3, kro_render::Vec3>>& bounds, float yaw,
                                float pitch, float zoom);

void shot_command(const Args& args, const kro_assets::GameData& data);

}  // namespace kro_game
