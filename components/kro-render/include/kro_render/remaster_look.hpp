#pragma once
// The remastered look: its GPU state, targets and frame (sun shadow
// cascades, the lighting shader in linear light into an HDR target, ambient
// occlusion, height fog, grade and tone map), and the CPU forms of its
// maths that the frame uses and the tests check.

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kro_render/lib.hpp"
#include "kro_render/remaster.hpp"

namespace kro_render::remaster {

using Vec4 = std::array<float, 4>;

// The remastered lighting shader's per-frame uniform (group 0). Not the
// 176-byte FrameUniform of the original look.
struct Frame {
    Mat4 view_proj{};
    Vec4 eye{};
    Vec4 sun_dir{};
    Vec4 sun_colour{};
    Vec4 sky{};
    Vec4 ground{};
    Vec4 fill_dir{};
    Vec4 fill_colour{};
    Vec4 baked{};  // baked gain, sun on baked surfaces, 1 = decode texels, sky gain
    std::array<Mat4, 3> cascades{};
    Vec4 splits{};  // cascade far ends in view depth, shadow strength
    Vec4 texels{};  // cascade texel sizes, lightmap strength
    Vec4 probe_lo{};
    Vec4 probe_step{};
    Vec4 probe_count{};
    Vec4 time{};
};
static_assert(sizeof(Frame) == 480);
static_assert(offsetof(Frame, cascades) == 192 && offsetof(Frame, splits) == 384 && offsetof(Frame, time) == 464);

// The composite's (and the occlusion pass's) uniform.
struct Post {
    Mat4 inv_view_proj{};
    Vec4 eye{};
    Vec4 sun_dir{};
    Vec4 sun_colour{};
    Vec4 fog_colour{};  // rgb, density at the base height
    Vec4 fog{};         // base height, falloff, most fog, start distance
    Vec4 tone{};        // exposure, 1 = target holds stored values, view
    Vec4 rect{};        // viewport x, y, width, height
    Vec4 ao{};          // radius, strength, pixels per unit at one unit, samples
    Vec4 sky{};         // sky probe row, fog_sky (both 0 without probes)
    Vec4 grade{};       // temperature, saturation, contrast, vignette
    Vec4 tint{};
    Vec4 lift{};
    Vec4 gamma{};
    Vec4 gain{};
};
static_assert(sizeof(Post) == 288);
static_assert(offsetof(Post, ao) == 176 && offsetof(Post, gain) == 272);

// The shadow map side in texels and the cascades' split fractions.
inline constexpr std::uint32_t SHADOW_SIZE = 2048;
inline constexpr std::array<double, 3> SPLITS = {0.06, 0.25, 1.0};
// Occlusion taps a pixel takes at most, whatever a look file asks.
inline constexpr std::uint32_t MAX_AO_SAMPLES = 64;

// The three cascades of one frame.
struct Cascades {
    std::array<Mat4, 3> matrices{};
    std::array<float, 3> splits{};  // far end of each slice in view depth
    std::array<float, 3> texels{};  // world size of one shadow texel
    std::array<float, 3> radii{};   // each slice's bounding radius (whole units)
    // The texels of each layer that the slice's surfaces can read (x, y,
    // width, height): the slice's corners in the map, widened by the
    // normal offset and the filter. A frame draws only these.
    std::array<std::array<std::uint32_t, 4>, 3> reads{};
};

// The direction towards the sun: light 1's direction, normalised (a fixed
// direction when it has no length), turned and raised by the look.
Vec3 sun_direction(const Light& light1, const Settings& look);

// Fits the three cascades to the camera's view out to the shadow distance,
// each snapped to whole shadow texels.
Cascades fit_cascades(const Camera& camera, float aspect, const Vec3& sun, const Settings& look);

// The fog amount between eye and the world point w.
float fog_amount(const Settings& look, const Vec3& eye, const Vec3& w);
// Exposure, white balance, filter, saturation and contrast in linear light.
Colour grade(const Settings& look, Colour c);
// The shoulder of the neutral tone map.
Colour neutral(Colour c);
// Linear light after the tone map to display values: lift, gain, gamma and
// the vignette at uv (the pixel's place in the view, -0.5 to 0.5 each way,
// aspect the view's width over height), clamped to 0 to 1.
Colour display(const Settings& look, Colour c, std::array<float, 2> uv = {0.0f, 0.0f}, float aspect = 1.0f);

// The shader texts: the lighting interface and the stock material (lines
// ended by carriage return and line feed), and the full-screen passes.
std::string_view remaster_text();
std::string_view remaster_main_text();
std::string_view shadow_text();
std::string_view ssao_text();
std::string_view composite_text();
std::string_view post_text();
std::string_view present_text();
std::string_view probes_text();

// The probe counts a bake uses: each at least 1, and scaled down (largest
// axis first) until all probes' faces fit a texture of max_side texels.
std::array<std::uint32_t, 3> probe_counts(std::array<std::uint32_t, 3> counts, std::uint32_t max_side);

// The post passes' uniform, one buffer per pass and one for the present step.
struct PassUniform {
    Mat4 inv_view_proj{};
    Vec4 eye{};
    Vec4 rect{};
    Vec4 size{};  // target width, height, 1 / width, 1 / height
    Vec4 time{};
    std::array<Vec4, 2> params{};
    Vec4 engine{};  // x 1 when the caller's target holds stored values
};
static_assert(sizeof(PassUniform) == 176);

}  // namespace kro_render::remaster

namespace kro_render {

// The remastered look's targets for one size of the caller's depth texture.
struct RemasterTargets {
    std::array<std::uint32_t, 3> size{};  // width, height, layers
    Texture hdr, share, occlusion;
    TextureView hdr_view, share_view, occlusion_view;
    // Only with a post chain: the pictures the passes write in turn.
    Texture post_a, post_b;
    TextureView post_a_view, post_b_view;
};

// The light probes of the last bake.
struct ProbeGrid {
    Vec3 lo{};
    Vec3 step{};
    Vec3 count{};
    Texture coefficients;
    TextureView view;
    std::uint32_t sky_row = 0;
};

// One compiled pack post pass.
struct PostPass {
    std::string name;
    RenderPipeline pipeline;
    Buffer uniform;
    std::array<float, 8> params{};
};

// A pack material shader's model pipelines, or nothing when it failed.
struct PackMaterialPipelines {
    std::optional<PipelineMap> pipelines;
};

// Every GPU object of the remastered look. One per Renderer, made on its
// first remastered frame and kept for the renderer's life; drawn from the
// renderer's thread. The targets and the shadows bind group are each
// behind their own lock, so that a bake may replace what a frame reads.
class RemasterState {
public:
    static std::unique_ptr<RemasterState> create(const Renderer& renderer, const Gpu& gpu);

    // One frame: shadows, models into the HDR and share targets, occlusion,
    // composite into colour. size is that of the textures behind the colour
    // and depth views (width, height, layers).
    void render(const Renderer& renderer, const Gpu& gpu, WGPUTextureView colour, WGPUTextureView depth,
                std::array<std::uint32_t, 3> size, std::array<std::uint32_t, 4> viewport, bool clear,
                const Camera& camera, std::span<const GpuModel* const> models);

    remaster::Frame frame_uniform(const Renderer& renderer, const Mat4& view_proj, const Vec3& eye,
                                  const remaster::Cascades& cascades, bool probes_on) const;
    remaster::Post post_uniform(const Renderer& renderer, const Camera& camera, const Mat4& view_proj,
                                std::array<std::uint32_t, 4> viewport, const Vec3& sun) const;

    // Bakes the probes of the box lo to hi from the models and installs them.
    void bake_probes(const Renderer& renderer, const Gpu& gpu, std::span<const GpuModel* const> models,
                     const Vec3& lo, const Vec3& hi, std::array<std::uint32_t, 3> counts);
    // The last bake's grid: lo, step, counts and the sky row; none before one.
    std::optional<std::array<float, 10>> probe_grid() const;

    // Records the "shadow" pass of cascade index into its layer; with
    // reads, the draws are cut to those texels. Every texel outside what the
    // pass draws holds 1.0 after it, as after a whole clear.
    void draw_cascade(WGPUCommandEncoder encoder, std::size_t index, WGPUBindGroup cascade,
                      std::span<const GpuModel* const> models,
                      std::optional<std::array<std::uint32_t, 4>> reads = std::nullopt);

    // The size the targets were last made for; none before the first frame.
    std::optional<std::array<std::uint32_t, 3>> targets_size() const;
    // How many times targets were made.
    std::size_t targets_made() const { return targets_made_; }
    // Pack material entries built (with pipelines) and left out.
    std::size_t pack_materials_built() const;
    std::size_t pack_materials() const { return pack_.size(); }
    // The compiled post passes (none: no post chain).
    std::size_t post_passes() const { return posts_.size(); }

    // A diagnostic for measuring: with timing on, each pass of a frame is
    // submitted on its own and waited for, and its wall time kept (the
    // frame's one submission is given up for it), with the processor time
    // the whole process spent on it (the CPU device's threads included: a
    // figure that a busy machine inflates less than the wall time).
    struct PassTime {
        std::string label;
        double seconds = 0.0;
        double cpu_seconds = 0.0;
    };
    void set_pass_timing(bool on) { timing_ = on; }
    // The passes of the last frame drawn with timing on, in order.
    const std::vector<PassTime>& pass_times() const { return pass_times_; }

private:
    RemasterState() = default;

    ShaderModule module_;
    ShaderModule shadow_module_;
    ShaderModule composite_module_;
    ShaderModule ssao_module_;
    BindGroupLayout shadows_layout_;
    BindGroupLayout composite_layout_;
    Sampler nearest_sampler_;  // the ssao's and the composite's gathers
    BindGroupLayout ssao_layout_;
    PipelineLayout layout_;
    PipelineLayout shadow_layout_;
    PipelineMap stock_;
    std::vector<PackMaterialPipelines> pack_;
    RenderPipeline shadow_;
    RenderPipeline shadow_cut_;
    RenderPipeline shadow_clear_;
    // Per layer, the texels the last recorded pass drew (x, y, width,
    // height); none: the whole layer, or nothing recorded yet. Frames and the
    // probe bake record and submit their passes on the drawing thread, so
    // this follows the order the device draws them in.
    std::array<std::optional<std::array<std::uint32_t, 4>>, 3> shadow_drawn_{};
    RenderPipeline composite_;
    RenderPipeline ssao_;
    std::array<Buffer, 3> cascade_buffers_;
    std::array<BindGroup, 3> cascade_groups_;
    Texture shadow_maps_;
    std::array<TextureView, 3> shadow_layers_;
    TextureView shadow_array_;
    Sampler shadow_sampler_;
    Texture probe_placeholder_;
    TextureView probe_placeholder_view_;
    Buffer frame_buffer_;
    BindGroup frame_group_;
    Buffer post_buffer_;

    ShaderModule probes_module_;
    BindGroupLayout probes_layout_;
    RenderPipeline probes_;
    mutable std::mutex grid_lock_;
    std::optional<ProbeGrid> grid_;

    // The post chain (present when a pack post pass compiled).
    BindGroupLayout pass_layout_;
    Sampler pass_sampler_;
    std::vector<PostPass> posts_;
    ShaderModule present_module_;
    RenderPipeline present_;
    RenderPipeline composite_post_;
    Buffer present_buffer_;

    mutable std::mutex shadows_lock_;
    BindGroup shadows_group_;
    mutable std::mutex targets_lock_;
    std::optional<RemasterTargets> targets_;
    std::size_t targets_made_ = 0;
    bool timing_ = false;
    std::vector<PassTime> pass_times_;
};

// The "shadows" bind group over a shadow-map array, its comparison sampler
// and a probe coefficients' view.
BindGroup shadows_bind_group(WGPUDevice device, WGPUBindGroupLayout layout, WGPUTextureView shadow_maps,
                             WGPUSampler sampler, WGPUTextureView probes);

// The "composite" bind-group layout: hdr, depth, post, share, occlusion,
// probes and the nearest sampler of the blur's gathers.
BindGroupLayout composite_layout(WGPUDevice device);
// The "ssao" bind-group layout: depth, post and the nearest sampler of the
// neighbours' gathers.
BindGroupLayout ssao_layout(WGPUDevice device);
// The nearest, clamped sampler of the occlusion's and the blur's gathers.
Sampler nearest_sampler(WGPUDevice device);

// A full-screen pipeline over one bind-group layout into one colour format.
RenderPipeline fullscreen_pipeline(WGPUDevice device, WGPUShaderModule module, WGPUBindGroupLayout layout,
                                   WGPUTextureFormat format, std::string_view label);

// A pack material shader's model pipelines, built inside the device's error
// scopes; the error text when the device rejected the text or a pipeline.
// A pack post pass, checked and then compiled inside the device's error
// scopes; the error text when it failed.
std::expected<PostPass, std::string> compile_post_pass(const Gpu& gpu, WGPUBindGroupLayout layout,
                                                       const PackPostShader& entry);

std::expected<PipelineMap, std::string> compile_material_shader(const Gpu& gpu, WGPUPipelineLayout layout,
                                                                const PackMaterialShader& entry);

}  // namespace kro_render
