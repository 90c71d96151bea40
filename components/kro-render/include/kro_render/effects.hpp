#pragma once
// The effects pass: the match scene's particle, trail and geometry effects
// as world-space quads drawn after the models into the same colour and
// depth targets, each a texture times its vertex colour under one of the
// disc data's blend modes.
//
// Main thread only: draw_to reads the Effects, set_texture changes it.

#include <array>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kro_render/lib.hpp"

namespace kro_render {

struct EffectVertex {
    std::array<float, 3> position{};
    std::array<float, 2> uv{};
    std::array<float, 4> colour{1.0f, 1.0f, 1.0f, 1.0f};  // 1.0 leaves the texture unchanged
};
static_assert(sizeof(EffectVertex) == 36);

struct EffectQuad {
    std::array<EffectVertex, 4> corners{};  // triangles (0, 1, 2) and (2, 1, 3)
    std::uint64_t key = 0;
    std::uint8_t blend = 2;  // kro_assets::BlendMode value; 22 and above draw as 2
    bool depth_write = false;
    bool repeat = false;
};

// A run of sorted quads drawn by one call: [first, end).
struct EffectRun {
    std::size_t first = 0;
    std::size_t end = 0;
    friend bool operator==(const EffectRun&, const EffectRun&) = default;
};

// The quads whose key is held, depth writers first (stable), and their runs
// of equal key, blend, depth write and repeat flag.
std::pair<std::vector<const EffectQuad*>, std::vector<EffectRun>> effects_plan(
    std::span<const EffectQuad> quads, const std::function<bool(std::uint64_t)>& held);

class Effects {
public:
    static Effects create(const Gpu& gpu, WGPUTextureFormat format);

    // RGBA8 levels, largest first; replaces any texture of the key. A
    // picture past the device is drawn scaled down, one the GPU memory
    // cannot hold as a white stand-in, each told in one line.
    // name, when given, names the picture in its line.
    void set_texture(const Gpu& gpu, std::uint64_t key, std::uint32_t width, std::uint32_t height,
                     std::span<const std::vector<std::uint8_t>> levels, std::string_view name = {});
    bool has_texture(std::uint64_t key) const { return textures_.contains(key); }

    // Draws the quads over the viewport, colour and depth loaded; nothing
    // is recorded when no quad has a texture.
    void draw_to(const Gpu& gpu, WGPUTextureView colour, WGPUTextureView depth, std::array<std::uint32_t, 4> viewport,
                 const Camera& camera, std::span<const EffectQuad> quads) const;
    void draw(const Gpu& gpu, WGPUTextureView colour, WGPUTextureView depth, std::uint32_t width,
              std::uint32_t height, const Camera& camera, std::span<const EffectQuad> quads) const;

private:
    Effects() = default;

    ShaderModule module_;
    BindGroupLayout frame_layout_;
    BindGroupLayout texture_layout_;
    PipelineLayout layout_;
    std::vector<std::array<RenderPipeline, 2>> pipelines_;  // per blend value: without, with depth writes
    Sampler clamped_;
    Sampler repeating_;
    struct Picture {
        std::array<BindGroup, 2> groups;  // clamped, repeating
        std::shared_ptr<const GpuTexture> texture;
    };
    std::unordered_map<std::uint64_t, Picture> textures_;
    std::shared_ptr<const GpuTexture> stand_in_;
};

}  // namespace kro_render
