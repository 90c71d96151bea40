#pragma once
// The models of the view and shot subcommands: loading the MODEL words, the
// animation set and the chosen clip, posing the skinned model, and the
// camera that frames the first model.

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "kro_anim/lib.hpp"
#include "kro_game/match/face.hpp"
#include "kro_assets/model.hpp"
#include "kro_game/base/args.hpp"
#include "kro_render/lib.hpp"

namespace kro_game {

struct ViewModels {
    std::vector<kro_assets::Model> models;
    std::vector<kro_anim::Clip> clips;
    std::size_t skinned = 0;  // meaningful only with a skeleton
    std::optional<kro_anim::Skeleton> skeleton;
    std::size_t clip = 0;
    // The skinned model's face morphs; mutable: it remembers whether the rest
    // positions are what the GPU model holds.
    mutable std::optional<Face> face;

    // Writes the skinned GPU model's pose, and its face's morphs under the
    // clip, at `time` seconds; gpu_models are those made from `models`, in order.
    void pose(const kro_render::Gpu& gpu, std::span<const kro_render::GpuModel> gpu_models, double time) const;
};

// Every MODEL word loaded (one past the scene's draw work is left out with a
// line), the skinned model's skeleton, --anim's clips and --clip's choice;
// every other failure is fatal.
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

// The view's playback and camera state, apart from its window.
class ViewApp {
public:
    using Clock = std::chrono::steady_clock;

    ViewApp(ViewModels models, const Args& args, Clock::time_point now);

    // Moves the clip by a signed step (0 re-selects it): starts it again,
    // at its first frame when paused; prints its line; the window title.
    std::string select_clip(std::int64_t step, Clock::time_point now);
    void toggle_pause(Clock::time_point now);
    // Seconds into the clip.
    double time(Clock::time_point now) const;

    void cursor_moved(double x, double y);
    void left_button(bool pressed);
    // Wheel lines, or pixels / 40 when only pixels are given; up zooms in.
    void wheel(std::optional<double> lines, double pixels);

    const ViewModels& models() const { return models_; }
    float yaw() const { return yaw_; }
    float pitch() const { return pitch_; }
    float zoom() const { return zoom_; }
    bool paused() const { return paused_; }

private:
    ViewModels models_;
    bool dragging_ = false;
    double anchor_x_ = 0, anchor_y_ = 0;
    double cursor_x_ = 0, cursor_y_ = 0;
    bool paused_ = false;
    double paused_time_ = 0;
    Clock::time_point start_;
    float yaw_, pitch_, zoom_;
};

void shot_command(const Args& args, const kro_assets::GameData& data);
// The window: until it is closed or Escape is pressed.
void view_command(const Args& args, std::unique_ptr<kro_assets::GameData> data);

}  // namespace kro_game
