// The remastered look: its state and targets, the order of one frame, the
// sun's cascaded shadows, the frame and composite uniforms, and the CPU
// forms of the look's maths.

#include "kro_render/remaster_look.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include <unistd.h>

#include <fmt/format.h>

#include "kro_formats/skl.hpp"
#include "kro_render/custom.hpp"
#include "kro_render/setup.hpp"
#include "pass_states.hpp"
#include "shaders.inc"
#include "kro_os/print.hpp"

namespace kro_render::remaster {

namespace {

using V3d = std::array<double, 3>;

V3d widen(const Vec3& v) { return {v[0], v[1], v[2]}; }
V3d add(const V3d& a, const V3d& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
V3d sub(const V3d& a, const V3d& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
V3d scale(const V3d& a, double k) { return {a[0] * k, a[1] * k, a[2] * k}; }
double dot(const V3d& a, const V3d& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
V3d cross(const V3d& a, const V3d& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double length(const V3d& a) { return std::sqrt(dot(a, a)); }
// a normalised, or fallback when a has no length.
V3d normalize_or(const V3d& a, const V3d& fallback) {
    const double l = length(a);
    if (!(l > 0.0) || !std::isfinite(l)) return fallback;
    return scale(a, 1.0 / l);
}

// Row-major 4 x 4 product a x b (a applied first).
std::array<double, 16> mul(const std::array<double, 16>& a, const std::array<double, 16>& b) {
    std::array<double, 16> out{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k) sum += a[r * 4 + k] * b[k * 4 + c];
            out[r * 4 + c] = sum;
        }
    return out;
}

// Lines ended by carriage return and line feed, whatever the checkout did.
std::string crlf(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\r') continue;
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

float luma(const Colour& c) { return 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2]; }

// The texels a slice's surfaces can read: the bounding box of its corners
// in the map, widened by the push along the normal (a texel and a half),
// the 3 x 3 filter's texel and its bilinear footprint, with room to spare.
std::array<std::uint32_t, 4> read_rect(const std::array<double, 16>& m, const std::array<V3d, 8>& corners) {
    constexpr double MARGIN = 8.0;
    constexpr double SIDE = SHADOW_SIZE;
    double lo_x = SIDE, lo_y = SIDE, hi_x = 0.0, hi_y = 0.0;
    for (const V3d& p : corners) {
        const double x = m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12];
        const double y = m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[13];
        const double tx = (x * 0.5 + 0.5) * SIDE, ty = (0.5 - y * 0.5) * SIDE;
        if (!std::isfinite(tx) || !std::isfinite(ty)) return {0, 0, SHADOW_SIZE, SHADOW_SIZE};
        lo_x = std::min(lo_x, tx);
        hi_x = std::max(hi_x, tx);
        lo_y = std::min(lo_y, ty);
        hi_y = std::max(hi_y, ty);
    }
    const auto at = [&](double v) { return static_cast<std::uint32_t>(std::clamp(v, 0.0, SIDE)); };
    const std::uint32_t x0 = at(std::floor(lo_x - MARGIN)), y0 = at(std::floor(lo_y - MARGIN));
    const std::uint32_t x1 = at(std::ceil(hi_x + MARGIN)), y1 = at(std::ceil(hi_y + MARGIN));
    return {x0, y0, std::max(x1, x0) - x0, std::max(y1, y0) - y0};
}

}  // namespace

Vec3 sun_direction(const Light& light1, const Settings& look) {
    V3d s = normalize_or(widen(light1.direction), {0.5025189, 0.70352644, 0.5025189});
    if (look.sun_turn != 0.0f || look.sun_raise != 0.0f) {
        const double azimuth = std::atan2(s[2], s[0]) - static_cast<double>(look.sun_turn) * 0.017453292;
        double elevation = std::atan2(s[1], std::sqrt(s[0] * s[0] + s[2] * s[2])) +
                           static_cast<double>(look.sun_raise) * 0.017453292;
        elevation = std::clamp(elevation, 0.017453292, 1.569051);
        s = {std::cos(azimuth) * std::cos(elevation), std::sin(elevation), std::sin(azimuth) * std::cos(elevation)};
    }
    return {static_cast<float>(s[0]), static_cast<float>(s[1]), static_cast<float>(s[2])};
}

Cascades fit_cascades(const Camera& camera, float aspect, const Vec3& sun_dir, const Settings& look) {
    const double far = camera.far;
    const double distance = std::isnan(far) ? static_cast<double>(look.shadow_distance)
                                            : std::min(static_cast<double>(look.shadow_distance), far);
    const V3d eye = widen(camera.eye);
    const V3d f = normalize_or(sub(widen(camera.target), eye), {0.0, 0.0, 1.0});
    const V3d r = normalize_or(cross(widen(camera.up), f), {1.0, 0.0, 0.0});
    const V3d u = cross(f, r);
    const double t = std::tan(static_cast<double>(camera.fovy) / 2.0);
    const double a = aspect;
    const V3d sun = widen(sun_dir);
    const double scene = look.scene_radius;

    Cascades out;
    double near = camera.near;
    for (std::size_t i = 0; i < 3; ++i) {
        const double split = SPLITS[i] * distance;
        std::array<V3d, 8> corners{};
        std::size_t k = 0;
        for (double d : {near, split})
            for (double sx : {-1.0, 1.0})
                for (double sy : {-1.0, 1.0})
                    corners[k++] = add(add(add(eye, scale(f, d)), scale(r, sx * d * t * a)), scale(u, sy * d * t));
        V3d c{};
        for (const V3d& p : corners) c = add(c, p);
        c = scale(c, 1.0 / 8.0);
        double radius = 0.0;
        for (const V3d& p : corners) radius = std::max(radius, length(sub(p, c)));
        radius = std::max(std::ceil(radius), 1.0);

        // The light's view from the sun's side, as the camera's view is built.
        const V3d light_eye = add(c, scale(sun, scene + radius));
        const V3d up = std::abs(sun[1]) > 0.99 ? V3d{1.0, 0.0, 0.0} : V3d{0.0, 1.0, 0.0};
        const V3d lf = normalize_or(sub(c, light_eye), {0.0, 0.0, 1.0});
        const V3d lx = normalize_or(cross(up, lf), {1.0, 0.0, 0.0});
        const V3d ly = cross(lf, lx);
        const std::array<double, 16> view = {lx[0], ly[0], lf[0], 0.0, lx[1], ly[1], lf[1], 0.0,
                                             lx[2], ly[2], lf[2], 0.0, -dot(lx, light_eye), -dot(ly, light_eye),
                                             -dot(lf, light_eye), 1.0};
        const double depth = scene + 2.0 * radius;
        const std::array<double, 16> proj = {1.0 / radius, 0.0, 0.0, 0.0, 0.0, 1.0 / radius, 0.0, 0.0,
                                             0.0, 0.0, 1.0 / depth, 0.0, 0.0, 0.0, 0.0, 1.0};
        std::array<double, 16> m = mul(view, proj);
        // Whole texels: the world origin lands on the texel grid.
        const double half = SHADOW_SIZE / 2.0;
        const double ox = m[12], oy = m[13];
        m[12] += std::round(ox * half) / half - ox;
        m[13] += std::round(oy * half) / half - oy;
        for (std::size_t e = 0; e < 16; ++e) out.matrices[i][e] = static_cast<float>(m[e]);
        out.reads[i] = read_rect(m, corners);
        out.splits[i] = static_cast<float>(split);
        out.texels[i] = static_cast<float>(2.0 * radius / SHADOW_SIZE);
        out.radii[i] = static_cast<float>(radius);
        near = split;
    }
    return out;
}

float fog_amount(const Settings& look, const Vec3& eye, const Vec3& w) {
    const float rx = w[0] - eye[0], ry = w[1] - eye[1], rz = w[2] - eye[2];
    const float dist = std::max(std::sqrt(rx * rx + ry * ry + rz * rz) - look.fog_start, 0.0f);
    const float b = look.fog_falloff;
    const float h0 = std::max(eye[1] - look.fog_base, 0.0f);
    const float h1 = std::max(w[1] - look.fog_base, 0.0f);
    const float e0 = std::exp(-b * h0);
    float mean = e0;
    if (std::abs(b * (h1 - h0)) > 1e-4f) mean = (e0 - std::exp(-b * h1)) / (b * (h1 - h0));
    return std::min(1.0f - std::exp(-look.fog_density * dist * mean), look.fog_max);
}

Colour grade(const Settings& look, Colour c) {
    const float t = look.temperature;
    const Colour balance = {1.0f + 0.25f * t, 1.0f, 1.0f - 0.25f * t};
    for (int k = 0; k < 3; ++k) c[k] = c[k] * look.exposure * balance[k] * look.tint[k];
    const float l = luma(c);
    for (int k = 0; k < 3; ++k) c[k] = std::max(l + (c[k] - l) * look.saturation, 0.0f);
    for (int k = 0; k < 3; ++k) c[k] = 0.18f * std::pow(c[k] / 0.18f, look.contrast);
    return c;
}

Colour neutral(Colour c) {
    const float start = 0.76f;
    const float desaturation = 0.15f;
    const float peak = std::max({c[0], c[1], c[2]});
    if (peak < start) return c;
    const float d = 1.0f - start;
    const float new_peak = 1.0f - d * d / (peak + d - start);
    const float g = 1.0f - 1.0f / (desaturation * (peak - new_peak) + 1.0f);
    for (float& v : c) {
        const float scaled = v * new_peak / peak;
        v = scaled + (new_peak - scaled) * g;
    }
    return c;
}

Colour display(const Settings& look, Colour c, std::array<float, 2> uv, float aspect) {
    const float r = std::hypot(uv[0] * aspect, uv[1]) * 0.8f;
    const float e = std::clamp((r - 0.3f) / 0.5f, 0.0f, 1.0f);
    const float vignette = 1.0f - look.vignette * (e * e * (3.0f - 2.0f * e));
    for (int k = 0; k < 3; ++k) {
        float v = std::pow(std::max(c[k], 0.0f), 1.0f / 2.2f);
        v = v * (look.gain[k] - look.lift[k]) + look.lift[k];
        v = std::pow(std::max(v, 0.0f), 1.0f / std::max(look.gamma[k], 0.01f));
        c[k] = std::clamp(v * vignette, 0.0f, 1.0f);
    }
    return c;
}

std::string_view remaster_text() {
    static const std::string text = crlf(REMASTER_WGSL);
    return text;
}
std::string_view remaster_main_text() {
    static const std::string text = crlf(REMASTER_MAIN_WGSL);
    return text;
}
std::string_view shadow_text() { return SHADOW_WGSL; }
std::string_view ssao_text() { return SSAO_WGSL; }
std::string_view composite_text() { return COMPOSITE_WGSL; }
std::string_view probes_text() { return PROBES_WGSL; }

std::array<std::uint32_t, 3> probe_counts(std::array<std::uint32_t, 3> counts, std::uint32_t max_side) {
    for (auto& n : counts) n = std::max(n, 1u);
    // Every probe and the sky probe take a 16-texel row of faces.
    const std::uint64_t max_rows = std::max<std::uint64_t>(max_side / 16, 2);
    auto rows = [&] { return std::uint64_t(counts[0]) * counts[1] * counts[2] + 1; };
    while (rows() > max_rows) {
        auto& largest = *std::max_element(counts.begin(), counts.end());
        largest = std::max(1u, static_cast<std::uint32_t>(largest * 3 / 4));
    }
    return counts;
}

std::string_view post_text() {
    static const std::string text = crlf(POST_WGSL);
    return text;
}
std::string_view present_text() {
    static const std::string text = crlf(PRESENT_WGSL);
    return text;
}

}  // namespace kro_render::remaster

namespace kro_render {

namespace {

using namespace kro_render::remaster;

bool is_srgb(WGPUTextureFormat format) {
    return format == WGPUTextureFormat_RGBA8UnormSrgb || format == WGPUTextureFormat_BGRA8UnormSrgb;
}

TextureView layer_view(WGPUTexture texture, WGPUTextureFormat format, WGPUTextureViewDimension dimension,
                       std::uint32_t first, std::uint32_t count) {
    WGPUTextureViewDescriptor desc{};
    desc.format = format;
    desc.dimension = dimension;
    desc.baseMipLevel = 0;
    desc.mipLevelCount = 1;
    desc.baseArrayLayer = first;
    desc.arrayLayerCount = count;
    desc.aspect = WGPUTextureAspect_All;
    return TextureView(wgpuTextureCreateView(texture, &desc));
}

// Clears a colour target to 0 by a pass of its own. The CPU device clears a
// pass's targets tile by tile on its threads only when every colour target
// cleared takes one value; else the submitting thread fills each target
// whole while the others wait.
void clear_alone(WGPUCommandEncoder encoder, WGPUTextureView view, std::string_view label) {
    const WGPURenderPassColorAttachment at = colour_attachment(view, WGPULoadOp_Clear);
    RenderPass pass = begin_pass(encoder, label, {&at, 1});
    wgpuRenderPassEncoderEnd(pass.get());
}

RenderPipeline shadow_pipeline(WGPUDevice device, WGPUShaderModule module, WGPUPipelineLayout layout, bool cut) {
    const WGPUDepthStencilState depth = depth_state(true, 2, 2.0f);
    return render_pipeline(device, {.label = cut ? "shadow, cut" : "shadow",
                                    .layout = layout,
                                    .module = module,
                                    .vertices = &model_vertex_layout(),
                                    .depth = &depth,
                                    .fragment = cut ? "fs_cut" : ""});
}

std::array<double, 16> inverse(const Mat4& m) {
    std::array<double, 16> a{};
    for (std::size_t i = 0; i < 16; ++i) a[i] = m[i];
    return kro_formats::mat4_inverse(a).value_or(std::array<double, 16>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
}

Vec4 v4(const Colour& c, float w) { return {c[0], c[1], c[2], w}; }

Vec3 sun_colour_of(const Renderer& renderer) {
    const remaster::Settings& look = renderer.settings;
    const Vec3& c = renderer.lights[0].colour;
    return {c[0] * look.sun * look.sun_tint[0], c[1] * look.sun * look.sun_tint[1], c[2] * look.sun * look.sun_tint[2]};
}

}  // namespace

BindGroupLayout composite_layout(WGPUDevice device) {
    const WGPUBindGroupLayoutEntry entries[] = {
        texture_entry(0, WGPUTextureSampleType_UnfilterableFloat, WGPUTextureViewDimension_2D),
        texture_entry(1, WGPUTextureSampleType_Depth, WGPUTextureViewDimension_2D),
        uniform_entry(2, WGPUShaderStage_Fragment),
        texture_entry(3, WGPUTextureSampleType_UnfilterableFloat, WGPUTextureViewDimension_2D),
        texture_entry(4, WGPUTextureSampleType_UnfilterableFloat, WGPUTextureViewDimension_2D),
        texture_entry(5, WGPUTextureSampleType_UnfilterableFloat, WGPUTextureViewDimension_2D),
        sampler_entry(6, WGPUSamplerBindingType_NonFiltering),
    };
    return bind_group_layout(device, "composite", entries);
}

BindGroupLayout ssao_layout(WGPUDevice device) {
    const WGPUBindGroupLayoutEntry entries[] = {
        texture_entry(0, WGPUTextureSampleType_Depth, WGPUTextureViewDimension_2D),
        uniform_entry(1, WGPUShaderStage_Fragment),
        sampler_entry(2, WGPUSamplerBindingType_NonFiltering),
    };
    return bind_group_layout(device, "ssao", entries);
}

Sampler nearest_sampler(WGPUDevice device) {
    return make_sampler(device, "nearest", {.filter = WGPUFilterMode_Nearest, .mipmap = WGPUMipmapFilterMode_Nearest});
}

RenderPipeline fullscreen_pipeline(WGPUDevice device, WGPUShaderModule module, WGPUBindGroupLayout layout,
                                   WGPUTextureFormat format, std::string_view label) {
    const WGPUBindGroupLayout groups[] = {layout};
    const PipelineLayout pl = pipeline_layout(device, label, groups);
    WGPUColorTargetState target{};
    target.format = format;
    target.blend = nullptr;
    target.writeMask = WGPUColorWriteMask_All;
    return render_pipeline(device, {.label = label, .layout = pl.get(), .module = module, .targets = {&target, 1}});
}

BindGroup shadows_bind_group(WGPUDevice device, WGPUBindGroupLayout layout, WGPUTextureView shadow_maps,
                             WGPUSampler sampler, WGPUTextureView probes) {
    const WGPUBindGroupEntry entries[] = {view_binding(0, shadow_maps), sampler_binding(1, sampler),
                                          view_binding(2, probes)};
    return bind_group(device, "shadows", layout, entries);
}

std::expected<PostPass, std::string> compile_post_pass(const Gpu& gpu, WGPUBindGroupLayout layout,
                                                       const PackPostShader& entry) {
    // The module the check read and validated is the one built.
    auto module = custom::checked_module(gpu, post_text(), entry.wgsl, entry.name);
    if (!module) return std::unexpected(std::move(module.error()));
    gpu.push_error_scope(WGPUErrorFilter_Internal);
    gpu.push_error_scope(WGPUErrorFilter_Validation);
    PostPass pass;
    pass.name = entry.name;
    pass.pipeline = fullscreen_pipeline(gpu.device(), module->get(), layout, WGPUTextureFormat_RGBA16Float, entry.name);
    const auto validation = gpu.pop_error_scope();
    const auto internal = gpu.pop_error_scope();
    if (validation) return std::unexpected(*validation);
    if (internal) return std::unexpected(*internal);
    pass.uniform = uniform_buffer(gpu.device(), "post pass", sizeof(PassUniform));
    pass.params = entry.params;
    return pass;
}

namespace {

// The model pipelines of a material shader's module, inside error scopes.
std::expected<PipelineMap, std::string> material_pipelines(const Gpu& gpu, WGPUShaderModule module,
                                                           WGPUPipelineLayout layout) {
    gpu.push_error_scope(WGPUErrorFilter_Internal);
    gpu.push_error_scope(WGPUErrorFilter_Validation);
    PipelineMap map;
    const WGPUTextureFormat share[] = {WGPUTextureFormat_R8Unorm};
    for (const PipelineKey& key : stock_pipeline_keys())
        map.insert_or_assign(key, build_model_pipeline(gpu.device(), module, layout, WGPUTextureFormat_RGBA16Float,
                                                       share, key));
    const auto validation = gpu.pop_error_scope();
    const auto internal = gpu.pop_error_scope();
    if (validation) return std::unexpected(*validation);
    if (internal) return std::unexpected(*internal);
    return map;
}

// A shader trial watching the remastered look build its pack shaders on
// this thread: told of each shader (its place: materials, then post
// passes) as its building begins, and of each failure instead of the line.
struct BuildWatch {
    std::function<void(std::size_t)> building;
    std::function<void(std::size_t, std::string)> failed;
};
thread_local BuildWatch* build_watch = nullptr;

void building_pack_shader(std::size_t index) {
    if (build_watch != nullptr && build_watch->building) build_watch->building(index);
}

// A pack shader left out: the line, or the trial's note.
void pack_shader_failed(std::size_t index, const std::string& name, const std::string& error, std::string_view then) {
    if (build_watch != nullptr && build_watch->failed) {
        build_watch->failed(index, error);
        return;
    }
    kro_os::print::err("{}: {}; {}", name, error, then);
}

}  // namespace

std::expected<PipelineMap, std::string> compile_material_shader(const Gpu& gpu, WGPUPipelineLayout layout,
                                                                const PackMaterialShader& entry) {
    gpu.push_error_scope(WGPUErrorFilter_Internal);
    gpu.push_error_scope(WGPUErrorFilter_Validation);
    const std::string text = fmt::format("{}\n{}", remaster_text(), entry.wgsl);
    const ShaderModule module = shader_module(gpu.device(), text, entry.name);
    const auto module_validation = gpu.pop_error_scope();
    const auto module_internal = gpu.pop_error_scope();
    if (module_validation) return std::unexpected(*module_validation);
    if (module_internal) return std::unexpected(*module_internal);
    return material_pipelines(gpu, module.get(), layout);
}

std::unique_ptr<RemasterState> RemasterState::create(const Renderer& renderer, const Gpu& gpu) {
    WGPUDevice device = gpu.device();
    std::unique_ptr<RemasterState> s(new RemasterState());

    // Shader modules.
    const std::string lighting = fmt::format("{}\n{}", remaster_text(), remaster_main_text());
    s->module_ = shader_module(device, lighting, "remaster");
    s->shadow_module_ = shader_module(device, shadow_text(), "shadow");
    s->composite_module_ = shader_module(device, composite_text(), "composite");
    s->ssao_module_ = shader_module(device, ssao_text(), "ssao");

    // The "shadows" group and the model layout.
    const WGPUBindGroupLayoutEntry shadows_entries[] = {
        texture_entry(0, WGPUTextureSampleType_Depth, WGPUTextureViewDimension_2DArray),
        sampler_entry(1, WGPUSamplerBindingType_Comparison),
        texture_entry(2, WGPUTextureSampleType_UnfilterableFloat, WGPUTextureViewDimension_2D),
    };
    s->shadows_layout_ = bind_group_layout(device, "shadows", shadows_entries);
    const WGPUBindGroupLayout model_groups[] = {renderer.frame_layout(), renderer.bones_layout(),
                                                renderer.material_layout(), s->shadows_layout_.get()};
    s->layout_ = pipeline_layout(device, "remaster", model_groups);

    // Stock model pipelines: HDR colour, and the share written by Opaque alone.
    const WGPUTextureFormat share[] = {WGPUTextureFormat_R8Unorm};
    for (const PipelineKey& key : stock_pipeline_keys())
        s->stock_.insert_or_assign(key, build_model_pipeline(device, s->module_.get(), s->layout_.get(),
                                                             WGPUTextureFormat_RGBA16Float, share, key));

    // The packs' material shaders, in the packs' order.
    const PackShaders& packs = *renderer.pack_shaders;
    for (std::size_t i = 0; i < packs.materials.size(); ++i) {
        const PackMaterialShader& entry = packs.materials[i];
        building_pack_shader(i);
        PackMaterialPipelines p;
        // The module the check read and validated is the one built.
        if (auto module = custom::checked_module(gpu, remaster_text(), entry.wgsl, entry.name); !module)
            pack_shader_failed(i, entry.name, module.error(), "the stock shader draws its materials");
        else if (auto built = material_pipelines(gpu, module->get(), s->layout_.get()))
            p.pipelines = std::move(*built);
        else
            pack_shader_failed(i, entry.name, built.error(), "the stock shader draws instead");
        s->pack_.push_back(std::move(p));
    }

    // Shadow pipelines.
    const WGPUBindGroupLayout shadow_groups[] = {renderer.frame_layout(), renderer.bones_layout(),
                                                 renderer.material_layout()};
    s->shadow_layout_ = pipeline_layout(device, "shadow", shadow_groups);
    s->shadow_ = shadow_pipeline(device, s->shadow_module_.get(), s->shadow_layout_.get(), false);
    s->shadow_cut_ = shadow_pipeline(device, s->shadow_module_.get(), s->shadow_layout_.get(), true);
    {
        const ShaderModule module = shader_module(device, SHADOW_CLEAR_WGSL, "shadow clear");
        const PipelineLayout none = pipeline_layout(device, "shadow clear", {});
        WGPUDepthStencilState far = depth_state(true);
        far.depthCompare = WGPUCompareFunction_Always;
        s->shadow_clear_ = render_pipeline(
            device, {.label = "shadow clear", .layout = none.get(), .module = module.get(), .depth = &far, .fragment = ""});
    }

    // Full-screen passes.
    s->composite_layout_ = composite_layout(device);
    s->nearest_sampler_ = nearest_sampler(device);
    s->ssao_layout_ = ssao_layout(device);
    s->composite_ = fullscreen_pipeline(device, s->composite_module_.get(), s->composite_layout_.get(),
                                        renderer.target_format(), "composite");
    s->ssao_ = fullscreen_pipeline(device, s->ssao_module_.get(), s->ssao_layout_.get(), WGPUTextureFormat_R8Unorm,
                                   "ssao");
    s->probes_module_ = shader_module(device, probes_text(), "probes");
    const WGPUBindGroupLayoutEntry probes_entries[] = {
        texture_entry(0, WGPUTextureSampleType_UnfilterableFloat, WGPUTextureViewDimension_2D),
        uniform_entry(1, WGPUShaderStage_Fragment),
    };
    s->probes_layout_ = bind_group_layout(device, "probes", probes_entries);
    s->probes_ = fullscreen_pipeline(device, s->probes_module_.get(), s->probes_layout_.get(),
                                     WGPUTextureFormat_RGBA16Float, "probes");

    // The frame buffer, the cascades and the shadow maps.
    s->frame_buffer_ = uniform_buffer(device, "remaster frame", sizeof(Frame));
    const WGPUBindGroupEntry frame_entry = buffer_binding(0, s->frame_buffer_.get(), sizeof(Frame));
    s->frame_group_ = bind_group(device, {}, renderer.frame_layout(), {&frame_entry, 1});
    for (std::size_t i = 0; i < 3; ++i) {
        s->cascade_buffers_[i] = uniform_buffer(device, "cascade", sizeof(Mat4));
        const WGPUBindGroupEntry cascade_entry = buffer_binding(0, s->cascade_buffers_[i].get(), sizeof(Mat4));
        s->cascade_groups_[i] = bind_group(device, {}, renderer.frame_layout(), {&cascade_entry, 1});
    }
    s->shadow_maps_ = texture_2d(device, "shadow maps", WGPUTextureFormat_Depth32Float, {SHADOW_SIZE, SHADOW_SIZE, 3},
                                 WGPUTextureUsage_TextureBinding | WGPUTextureUsage_RenderAttachment);
    for (std::uint32_t i = 0; i < 3; ++i)
        s->shadow_layers_[i] = layer_view(s->shadow_maps_.get(), WGPUTextureFormat_Depth32Float,
                                          WGPUTextureViewDimension_2D, i, 1);
    s->shadow_array_ =
        layer_view(s->shadow_maps_.get(), WGPUTextureFormat_Depth32Float, WGPUTextureViewDimension_2DArray, 0, 3);
    s->shadow_sampler_ = make_sampler(
        device, "shadow", {.mipmap = WGPUMipmapFilterMode_Nearest, .compare = WGPUCompareFunction_LessEqual});

    // Placeholder probe coefficients (zero) until a bake.
    s->probe_placeholder_ = texture_2d(device, "probe coefficients", WGPUTextureFormat_RGBA16Float, {4, 1, 1},
                                       WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst);
    s->probe_placeholder_view_ = TextureView(wgpuTextureCreateView(s->probe_placeholder_.get(), nullptr));
    s->shadows_group_ = shadows_bind_group(device, s->shadows_layout_.get(), s->shadow_array_.get(),
                                           s->shadow_sampler_.get(), s->probe_placeholder_view_.get());

    s->post_buffer_ = uniform_buffer(device, "post", sizeof(Post));

    // The packs' post passes and, when one compiled, the chain around them.
    if (!packs.posts.empty()) {
        const WGPUBindGroupLayoutEntry pass_entries[] = {
            texture_entry(0, WGPUTextureSampleType_Float, WGPUTextureViewDimension_2D),
            sampler_entry(1, WGPUSamplerBindingType_Filtering),
            texture_entry(2, WGPUTextureSampleType_Depth, WGPUTextureViewDimension_2D),
            uniform_entry(3, WGPUShaderStage_Fragment),
        };
        s->pass_layout_ = bind_group_layout(device, "post pass", pass_entries);
        for (std::size_t k = 0; k < packs.posts.size(); ++k) {
            const PackPostShader& entry = packs.posts[k];
            building_pack_shader(packs.materials.size() + k);
            if (auto pass = compile_post_pass(gpu, s->pass_layout_.get(), entry))
                s->posts_.push_back(std::move(*pass));
            else
                pack_shader_failed(packs.materials.size() + k, entry.name, pass.error(), "the pass is left out");
        }
        if (!s->posts_.empty()) {
            const std::string present = fmt::format("{}\n{}", post_text(), present_text());
            s->present_module_ = shader_module(device, present, "present");
            s->composite_post_ = fullscreen_pipeline(device, s->composite_module_.get(), s->composite_layout_.get(),
                                                     WGPUTextureFormat_RGBA16Float, "composite, for the post passes");
            s->present_ = fullscreen_pipeline(device, s->present_module_.get(), s->pass_layout_.get(),
                                              renderer.target_format(), "present");
            s->present_buffer_ = uniform_buffer(device, "post pass", sizeof(PassUniform));
            s->pass_sampler_ = make_sampler(device, "post pass", {.mipmap = WGPUMipmapFilterMode_Nearest});
        }
    }
    return s;
}

remaster::Frame RemasterState::frame_uniform(const Renderer& renderer, const Mat4& view_proj, const Vec3& eye,
                                             const remaster::Cascades& cascades, bool probes_on) const {
    const remaster::Settings& look = renderer.settings;
    const Vec3 sun = sun_direction(renderer.lights[0], look);
    Frame f;
    f.view_proj = view_proj;
    f.eye = v4(eye, 1.0f);
    f.sun_dir = v4(sun, 0.0f);
    f.sun_colour = v4(sun_colour_of(renderer), 0.0f);
    f.sky = v4(look.sky, 0.0f);
    f.ground = v4(look.ground, 0.0f);
    const Light& fill = renderer.lights[1];
    const double fl = std::sqrt(static_cast<double>(fill.direction[0]) * fill.direction[0] +
                                static_cast<double>(fill.direction[1]) * fill.direction[1] +
                                static_cast<double>(fill.direction[2]) * fill.direction[2]);
    if (fl > 0.0 && std::isfinite(fl))
        f.fill_dir = {static_cast<float>(fill.direction[0] / fl), static_cast<float>(fill.direction[1] / fl),
                      static_cast<float>(fill.direction[2] / fl), 0.0f};
    f.fill_colour = {fill.colour[0] * look.fill, fill.colour[1] * look.fill, fill.colour[2] * look.fill, 0.0f};
    f.baked = {look.baked, look.baked_sun, is_srgb(renderer.texture_format()) ? 0.0f : 1.0f, look.sky_gain};
    f.cascades = cascades.matrices;
    f.splits = {cascades.splits[0], cascades.splits[1], cascades.splits[2], look.shadow_strength};
    f.texels = {cascades.texels[0], cascades.texels[1], cascades.texels[2], look.lightmaps};
    f.probe_lo = {0.0f, 0.0f, 0.0f, 0.0f};
    f.probe_step = {1.0f, 1.0f, 1.0f, 1.0f};
    f.probe_count = {1.0f, 1.0f, 1.0f, 1.0f};
    if (probes_on && look.probes > 0.0f) {
        std::lock_guard guard(grid_lock_);
        if (grid_) {
            f.probe_lo = v4(grid_->lo, look.probes);
            f.probe_step = v4(grid_->step, 0.0f);
            f.probe_count = v4(grid_->count, 0.0f);
        }
    }
    f.time = {renderer.time(), 0.0f, 0.0f, 0.0f};
    return f;
}

remaster::Post RemasterState::post_uniform(const Renderer& renderer, const Camera& camera, const Mat4& view_proj,
                                           std::array<std::uint32_t, 4> viewport, const Vec3& sun) const {
    const remaster::Settings& look = renderer.settings;
    Post p;
    const std::array<double, 16> inv = inverse(view_proj);
    for (std::size_t i = 0; i < 16; ++i) p.inv_view_proj[i] = static_cast<float>(inv[i]);
    p.eye = v4(camera.eye, 1.0f);
    p.sun_dir = v4(sun, 0.0f);
    p.sun_colour = v4(sun_colour_of(renderer), 0.0f);
    p.fog_colour = v4(look.fog_colour, look.fog_density);
    p.fog = {look.fog_base, look.fog_falloff, look.fog_max, look.fog_start};
    const bool stored_target = posts_.empty() && !is_srgb(renderer.target_format());
    p.tone = {look.exposure, stored_target ? 1.0f : 0.0f, static_cast<float>(static_cast<std::uint8_t>(look.view)),
              0.0f};
    p.rect = {static_cast<float>(viewport[0]), static_cast<float>(viewport[1]), static_cast<float>(viewport[2]),
              static_cast<float>(viewport[3])};
    const double pixels_per_unit =
        static_cast<double>(viewport[3]) / (2.0 * std::tan(static_cast<double>(camera.fovy) / 2.0));
    p.ao = {look.ao_radius, look.ao_strength, static_cast<float>(pixels_per_unit),
            static_cast<float>(std::min(look.ao_samples, MAX_AO_SAMPLES))};
    p.sky = {0.0f, 0.0f, 0.0f, 0.0f};
    {
        std::lock_guard guard(grid_lock_);
        if (grid_) p.sky = {static_cast<float>(grid_->sky_row), look.fog_sky, 0.0f, 0.0f};
    }
    p.grade = {look.temperature, look.saturation, look.contrast, look.vignette};
    p.tint = v4(look.tint, 0.0f);
    p.lift = v4(look.lift, 0.0f);
    p.gamma = v4(look.gamma, 0.0f);
    p.gain = v4(look.gain, 0.0f);
    return p;
}

void RemasterState::draw_cascade(WGPUCommandEncoder encoder, std::size_t index, WGPUBindGroup cascade,
                                 std::span<const GpuModel* const> models,
                                 std::optional<std::array<std::uint32_t, 4>> reads) {
    // Outside what the last pass drew the layer still holds 1.0, so a pass
    // cut to reads puts the far value back only over the last pass's texels
    // instead of clearing the whole layer: on a CPU device that fill is
    // most of the pass, and of the memory traffic of the frame.
    std::optional<std::array<std::uint32_t, 4>> refill;
    if (const auto& drawn = shadow_drawn_[index];
        reads && drawn && ((*drawn)[2] < remaster::SHADOW_SIZE || (*drawn)[3] < remaster::SHADOW_SIZE))
        refill = drawn;
    shadow_drawn_[index] = reads;
    const WGPURenderPassDepthStencilAttachment depth =
        depth_attachment(shadow_layers_[index].get(), refill ? WGPULoadOp_Load : WGPULoadOp_Clear);
    RenderPass pass = begin_pass(encoder, "shadow", {}, &depth);
    if (refill) {
        wgpuRenderPassEncoderSetScissorRect(pass.get(), (*refill)[0], (*refill)[1], (*refill)[2], (*refill)[3]);
        wgpuRenderPassEncoderSetPipeline(pass.get(), shadow_clear_.get());
        wgpuRenderPassEncoderDraw(pass.get(), 3, 1, 0, 0);
    }
    if (reads) wgpuRenderPassEncoderSetScissorRect(pass.get(), (*reads)[0], (*reads)[1], (*reads)[2], (*reads)[3]);
    wgpuRenderPassEncoderSetBindGroup(pass.get(), 0, cascade, 0, nullptr);
    WGPURenderPipeline last = nullptr;
    bool material_bound = false;
    for (const GpuModel* model : models) {
        if (!model->casts_shadow) continue;
        wgpuRenderPassEncoderSetBindGroup(pass.get(), 1, model->bones_bind_group.get(), 0, nullptr);
        for (const GpuMesh& mesh : model->meshes) {
            const GpuMaterial& material = model->materials[mesh.material];
            if ((material.uniform.flags[3] & (MATERIAL_SKY | MATERIAL_LIGHTMAP | MATERIAL_AS_ORIGINAL)) != 0) continue;
            // A cut that can discard nothing (no texture, or a fixed texture
            // opaque throughout under vertex alphas of at least a half) is
            // drawn depth only: the same depths without a fragment stage.
            const bool cuts_nothing =
                material.uniform.flags[0] != 1 ||
                (!material.animation && material.shows_opaque && mesh.min_alpha >= 128);
            const bool cut = (material.uniform.flags[1] != 0 || material.kind == BlendKind::Alpha ||
                              material.kind == BlendKind::Additive) &&
                             !cuts_nothing;
            WGPURenderPipeline pipeline = cut ? shadow_cut_.get() : shadow_.get();
            if (pipeline != last) {
                wgpuRenderPassEncoderSetPipeline(pass.get(), pipeline);
                last = pipeline;
            }
            // Only the cut reads its material; a depth-only draw keeps the
            // group already bound (each one costs the device's submitting
            // thread while the others wait).
            if (cut || !material_bound) {
                wgpuRenderPassEncoderSetBindGroup(pass.get(), 2, material.bind_group.get(), 0, nullptr);
                material_bound = true;
            }
            wgpuRenderPassEncoderSetVertexBuffer(pass.get(), 0, mesh.vertices.get(), 0, WGPU_WHOLE_SIZE);
            wgpuRenderPassEncoderSetIndexBuffer(pass.get(), mesh.indices.get(), WGPUIndexFormat_Uint32, 0,
                                                WGPU_WHOLE_SIZE);
            wgpuRenderPassEncoderDrawIndexed(pass.get(), mesh.index_count, 1, 0, 0, 0);
        }
    }
    wgpuRenderPassEncoderEnd(pass.get());
}

std::optional<std::array<float, 10>> RemasterState::probe_grid() const {
    std::lock_guard guard(grid_lock_);
    if (!grid_) return std::nullopt;
    const ProbeGrid& g = *grid_;
    return std::array<float, 10>{g.lo[0],    g.lo[1],    g.lo[2],    g.step[0], g.step[1], g.step[2],
                                 g.count[0], g.count[1], g.count[2], static_cast<float>(g.sky_row)};
}

void RemasterState::bake_probes(const Renderer& renderer, const Gpu& gpu, std::span<const GpuModel* const> models,
                                const Vec3& lo, const Vec3& hi, std::array<std::uint32_t, 3> counts) {
    WGPUDevice device = gpu.device();
    WGPUQueue queue = gpu.queue();
    WGPULimits limits{};
    std::uint32_t max_side = 8192;
    if (wgpuDeviceGetLimits(device, &limits) == WGPUStatus_Success) max_side = limits.maxTextureDimension2D;
    const std::array<std::uint32_t, 3> n = probe_counts(counts, max_side);
    Vec3 step{};
    for (int a = 0; a < 3; ++a) {
        step[a] = (hi[a] - lo[a]) / static_cast<float>(std::max(n[a] - 1, 1u));
        // The shader divides by the step: an axis without extent gets 1.
        if (step[a] == 0.0f || !std::isfinite(step[a])) step[a] = 1.0f;
    }
    std::vector<Vec3> positions;
    for (std::uint32_t k = 0; k < n[2]; ++k)
        for (std::uint32_t j = 0; j < n[1]; ++j)
            for (std::uint32_t i = 0; i < n[0]; ++i)
                positions.push_back({lo[0] + step[0] * static_cast<float>(i), lo[1] + step[1] * static_cast<float>(j),
                                     lo[2] + step[2] * static_cast<float>(k)});
    positions.push_back({(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2});
    const auto rows = static_cast<std::uint32_t>(positions.size());

    // The sun's view over the shadow casters (or the box).
    std::optional<std::pair<V3d, V3d>> box;
    for (const GpuModel* model : models) {
        if (!model->casts_shadow || !model->bounds) continue;
        const auto& [blo, bhi] = *model->bounds;
        for (int corner = 0; corner < 8; ++corner) {
            const V3d p = {corner & 1 ? bhi[0] : blo[0], corner & 2 ? bhi[1] : blo[1], corner & 4 ? bhi[2] : blo[2]};
            const Mat4& m = model->base_matrix;
            V3d q{};
            for (int c = 0; c < 3; ++c) q[c] = p[0] * m[c] + p[1] * m[4 + c] + p[2] * m[8 + c] + m[12 + c];
            if (!box) box = {q, q};
            for (int c = 0; c < 3; ++c) {
                box->first[c] = std::min(box->first[c], q[c]);
                box->second[c] = std::max(box->second[c], q[c]);
            }
        }
    }
    if (!box) box = {widen(lo), widen(hi)};
    const V3d c = scale(add(box->first, box->second), 0.5);
    const double radius = std::max(length(sub(box->second, box->first)) / 2.0, 1.0);
    const V3d sun = widen(sun_direction(renderer.lights[0], renderer.settings));
    const V3d light_eye = add(c, scale(sun, 2.0 * radius));
    const V3d up = std::abs(sun[1]) > 0.99 ? V3d{1.0, 0.0, 0.0} : V3d{0.0, 1.0, 0.0};
    const V3d lf = normalize_or(sub(c, light_eye), {0.0, 0.0, 1.0});
    const V3d lx = normalize_or(cross(up, lf), {1.0, 0.0, 0.0});
    const V3d ly = cross(lf, lx);
    const std::array<double, 16> view = {lx[0], ly[0], lf[0], 0.0, lx[1], ly[1], lf[1], 0.0,
                                         lx[2], ly[2], lf[2], 0.0, -dot(lx, light_eye), -dot(ly, light_eye),
                                         -dot(lf, light_eye), 1.0};
    const std::array<double, 16> proj = {1.0 / radius, 0.0, 0.0, 0.0, 0.0, 1.0 / radius, 0.0, 0.0,
                                         0.0, 0.0, 1.0 / (4.0 * radius), 0.0, 0.0, 0.0, 0.0, 1.0};
    const std::array<double, 16> m = mul(view, proj);
    Cascades cascades;
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t e = 0; e < 16; ++e) cascades.matrices[i][e] = static_cast<float>(m[e]);
        cascades.splits[i] = 8.507059e37f;
        cascades.texels[i] = static_cast<float>(2.0 * radius / SHADOW_SIZE);
        cascades.radii[i] = static_cast<float>(radius);
    }
    wgpuQueueWriteBuffer(queue, cascade_buffers_[0].get(), 0, cascades.matrices[0].data(), sizeof(Mat4));

    // One Frame a face, at 512-byte strides.
    struct FaceDir {
        Vec3 dir, up;
    };
    static const FaceDir FACES[6] = {{{1, 0, 0}, {0, 1, 0}},  {{-1, 0, 0}, {0, 1, 0}}, {{0, 1, 0}, {0, 0, -1}},
                                     {{0, -1, 0}, {0, 0, 1}}, {{0, 0, 1}, {0, 1, 0}},  {{0, 0, -1}, {0, 1, 0}}};
    auto face_camera = [](const Vec3& eye, const FaceDir& f) {
        Camera cam;
        cam.eye = eye;
        cam.target = {eye[0] + f.dir[0], eye[1] + f.dir[1], eye[2] + f.dir[2]};
        cam.up = f.up;
        cam.fovy = 1.5707964f;
        cam.near = 0.25f;
        cam.far = 4000.0f;
        return cam;
    };
    const std::uint64_t face_bytes = static_cast<std::uint64_t>(rows) * 3072;
    const Buffer face_buffer = uniform_buffer(device, "probe faces", face_bytes);
    std::vector<std::uint8_t> face_data(face_bytes, 0);
    std::vector<BindGroup> face_groups;
    face_groups.reserve(std::size_t(rows) * 6);
    for (std::uint32_t r = 0; r < rows; ++r)
        for (std::uint32_t f = 0; f < 6; ++f) {
            const Camera cam = face_camera(positions[r], FACES[f]);
            const Frame frame = frame_uniform(renderer, cam.view_proj(1.0f), positions[r], cascades, false);
            const std::uint64_t at = (std::uint64_t(r) * 6 + f) * 512;
            std::memcpy(face_data.data() + at, &frame, sizeof frame);
            const WGPUBindGroupEntry entry = buffer_binding(0, face_buffer.get(), sizeof(Frame), at);
            face_groups.push_back(bind_group(device, {}, renderer.frame_layout(), {&entry, 1}));
        }
    wgpuQueueWriteBuffer(queue, face_buffer.get(), 0, face_data.data(), face_data.size());

    const WGPUFlags usage = WGPUTextureUsage_TextureBinding | WGPUTextureUsage_RenderAttachment;
    const std::uint32_t atlas_h = 16 * rows;
    const Texture atlas = texture_2d(device, "probe faces", WGPUTextureFormat_RGBA16Float, {96, atlas_h, 1}, usage);
    const Texture share = texture_2d(device, "probe share", WGPUTextureFormat_R8Unorm, {96, atlas_h, 1}, usage);
    const Texture depth = texture_2d(device, "probe depth", WGPUTextureFormat_Depth32Float, {96, atlas_h, 1}, usage);
    const TextureView atlas_view(wgpuTextureCreateView(atlas.get(), nullptr));
    const TextureView share_view(wgpuTextureCreateView(share.get(), nullptr));
    const TextureView depth_view_(wgpuTextureCreateView(depth.get(), nullptr));

    const CommandEncoder encoder = command_encoder(device);
    draw_cascade(encoder.get(), 0, cascade_groups_[0].get(), models);
    {
        const auto& cc = renderer.clear_colour;
        auto lin = [](double v) { return std::pow(std::max(v, 0.0), 2.2); };
        clear_alone(encoder.get(), share_view.get(), "probe share clear");
        const WGPURenderPassColorAttachment targets[] = {
            colour_attachment(atlas_view.get(), WGPULoadOp_Clear, {lin(cc[0]), lin(cc[1]), lin(cc[2]), 1.0}),
            colour_attachment(share_view.get(), WGPULoadOp_Load),
        };
        const WGPURenderPassDepthStencilAttachment depth_at = depth_attachment(depth_view_.get(), WGPULoadOp_Clear);
        RenderPass pass = begin_pass(encoder.get(), "probe faces", targets, &depth_at);
        {
            std::lock_guard guard(shadows_lock_);
            wgpuRenderPassEncoderSetBindGroup(pass.get(), 3, shadows_group_.get(), 0, nullptr);
        }
        std::vector<const PipelineMap*> packs;
        for (const PackMaterialPipelines& p : pack_) packs.push_back(p.pipelines ? &*p.pipelines : nullptr);
        std::vector<const GpuModel*> sky;
        for (const GpuModel* model : models)
            if (!model->casts_shadow) sky.push_back(model);
        for (std::uint32_t r = 0; r < rows; ++r)
            for (std::uint32_t f = 0; f < 6; ++f) {
                wgpuRenderPassEncoderSetViewport(pass.get(), 16.0f * f, 16.0f * r, 16.0f, 16.0f, 0.0f, 1.0f);
                wgpuRenderPassEncoderSetScissorRect(pass.get(), 16 * f, 16 * r, 16, 16);
                wgpuRenderPassEncoderSetBindGroup(pass.get(), 0, face_groups[std::size_t(r) * 6 + f].get(), 0, nullptr);
                draw_models(pass.get(), stock_, packs, r + 1 == rows ? std::span<const GpuModel* const>(sky) : models);
            }
        wgpuRenderPassEncoderEnd(pass.get());
    }

    ProbeGrid grid;
    grid.coefficients = texture_2d(device, "probe coefficients", WGPUTextureFormat_RGBA16Float, {4, rows, 1}, usage);
    grid.view = TextureView(wgpuTextureCreateView(grid.coefficients.get(), nullptr));
    struct BakeUniform {
        std::array<Mat4, 6> inv_faces{};
        std::array<std::uint32_t, 4> size{};
    } bake;
    static_assert(sizeof(BakeUniform) == 400);
    for (std::uint32_t f = 0; f < 6; ++f) {
        const auto inv = inverse(face_camera({0, 0, 0}, FACES[f]).view_proj(1.0f));
        for (std::size_t e = 0; e < 16; ++e) bake.inv_faces[f][e] = static_cast<float>(inv[e]);
    }
    bake.size = {16, 0, 0, 0};
    const Buffer bake_buffer = uniform_buffer(device, "probe bake", sizeof bake);
    wgpuQueueWriteBuffer(queue, bake_buffer.get(), 0, &bake, sizeof bake);
    const WGPUBindGroupEntry entries[] = {view_binding(0, atlas_view.get()),
                                          buffer_binding(1, bake_buffer.get(), sizeof bake)};
    const BindGroup bake_group = bind_group(device, "probes", probes_layout_.get(), entries);
    {
        const WGPURenderPassColorAttachment at =
            colour_attachment(grid.view.get(), WGPULoadOp_Clear, {0.0, 0.0, 0.0, 1.0});
        RenderPass pass = begin_pass(encoder.get(), "probe coefficients", {&at, 1});
        wgpuRenderPassEncoderSetPipeline(pass.get(), probes_.get());
        wgpuRenderPassEncoderSetBindGroup(pass.get(), 0, bake_group.get(), 0, nullptr);
        wgpuRenderPassEncoderDraw(pass.get(), 3, 1, 0, 0);
        wgpuRenderPassEncoderEnd(pass.get());
    }
    submit(queue, encoder.get());

    BindGroup shadows = shadows_bind_group(device, shadows_layout_.get(), shadow_array_.get(), shadow_sampler_.get(),
                                           grid.view.get());
    {
        std::lock_guard guard(shadows_lock_);
        shadows_group_ = std::move(shadows);
    }
    grid.lo = lo;
    grid.step = step;
    grid.count = {static_cast<float>(n[0]), static_cast<float>(n[1]), static_cast<float>(n[2])};
    grid.sky_row = rows - 1;
    std::lock_guard guard(grid_lock_);
    grid_ = std::move(grid);
}

std::optional<std::array<std::uint32_t, 3>> RemasterState::targets_size() const {
    std::lock_guard guard(targets_lock_);
    if (!targets_) return std::nullopt;
    return targets_->size;
}

std::size_t RemasterState::pack_materials_built() const {
    return static_cast<std::size_t>(
        std::count_if(pack_.begin(), pack_.end(), [](const PackMaterialPipelines& p) { return p.pipelines.has_value(); }));
}

void RemasterState::render(const Renderer& renderer, const Gpu& gpu, WGPUTextureView colour, WGPUTextureView depth,
                           std::array<std::uint32_t, 3> size, std::array<std::uint32_t, 4> viewport, bool clear,
                           const Camera& camera, std::span<const GpuModel* const> models) {
    WGPUDevice device = gpu.device();
    WGPUQueue queue = gpu.queue();
    const float aspect = static_cast<float>(viewport[2]) / static_cast<float>(std::max(viewport[3], 1u));
    const Mat4 view_proj = camera.view_proj(aspect);
    const Vec3 sun = sun_direction(renderer.lights[0], renderer.settings);
    const Cascades cascades = fit_cascades(camera, aspect, sun, renderer.settings);

    const Frame frame = frame_uniform(renderer, view_proj, camera.eye, cascades, true);
    wgpuQueueWriteBuffer(queue, frame_buffer_.get(), 0, &frame, sizeof frame);
    for (std::size_t i = 0; i < 3; ++i)
        wgpuQueueWriteBuffer(queue, cascade_buffers_[i].get(), 0, cascades.matrices[i].data(), sizeof(Mat4));
    const Post post = post_uniform(renderer, camera, view_proj, viewport, sun);
    wgpuQueueWriteBuffer(queue, post_buffer_.get(), 0, &post, sizeof post);

    std::lock_guard targets_guard(targets_lock_);
    if (!targets_ || targets_->size != size) {
        RemasterTargets t;
        t.size = size;
        const WGPUFlags usage = WGPUTextureUsage_TextureBinding | WGPUTextureUsage_RenderAttachment;
        t.hdr = texture_2d(device, "hdr", WGPUTextureFormat_RGBA16Float, {size[0], size[1], size[2]}, usage);
        t.share = texture_2d(device, "indirect share", WGPUTextureFormat_R8Unorm, {size[0], size[1], size[2]}, usage);
        t.occlusion =
            texture_2d(device, "ambient occlusion", WGPUTextureFormat_R8Unorm, {size[0], size[1], size[2]}, usage);
        t.hdr_view = layer_view(t.hdr.get(), WGPUTextureFormat_RGBA16Float, WGPUTextureViewDimension_2D, 0, 1);
        t.share_view = layer_view(t.share.get(), WGPUTextureFormat_R8Unorm, WGPUTextureViewDimension_2D, 0, 1);
        t.occlusion_view = layer_view(t.occlusion.get(), WGPUTextureFormat_R8Unorm, WGPUTextureViewDimension_2D, 0, 1);
        if (!posts_.empty()) {
            t.post_a = texture_2d(device, "post a", WGPUTextureFormat_RGBA16Float, {size[0], size[1], size[2]}, usage);
            t.post_b = texture_2d(device, "post b", WGPUTextureFormat_RGBA16Float, {size[0], size[1], size[2]}, usage);
            t.post_a_view = layer_view(t.post_a.get(), WGPUTextureFormat_RGBA16Float, WGPUTextureViewDimension_2D, 0, 1);
            t.post_b_view = layer_view(t.post_b.get(), WGPUTextureFormat_RGBA16Float, WGPUTextureViewDimension_2D, 0, 1);
        }
        targets_ = std::move(t);
        ++targets_made_;
    }
    const RemasterTargets& t = *targets_;

    CommandEncoder encoder = command_encoder(device);
    // With timing on, what was recorded since the last mark is submitted
    // and waited for under label.
    using Clock = std::chrono::steady_clock;
    if (timing_) {
        pass_times_.clear();
        (void)gpu.wait_idle();
    }
    Clock::time_point since = Clock::now();
    std::clock_t cpu_since = std::clock();
    auto mark = [&](std::string_view label) {
        if (!timing_) return;
        submit(queue, encoder.get());
        (void)gpu.wait_idle();
        const Clock::time_point now = Clock::now();
        const std::clock_t cpu_now = std::clock();
        pass_times_.push_back({std::string(label), std::chrono::duration<double>(now - since).count(),
                               static_cast<double>(cpu_now - cpu_since) / CLOCKS_PER_SEC});
        since = now;
        cpu_since = cpu_now;
        encoder = command_encoder(device);
    };
    for (std::size_t i = 0; i < 3; ++i) {
        draw_cascade(encoder.get(), i, cascade_groups_[i].get(), models, cascades.reads[i]);
        mark(fmt::format("shadow {}", i));
    }

    {
        // The models, into the HDR picture and the indirect share.
        const auto& cc = renderer.clear_colour;
        auto lin = [](double c) { return std::pow(std::max(c, 0.0), 2.2); };
        const WGPULoadOp load = clear ? WGPULoadOp_Clear : WGPULoadOp_Load;
        // The share is cleared apart, so the pass clears one colour target.
        if (clear) clear_alone(encoder.get(), t.share_view.get(), "indirect share clear");
        const WGPURenderPassColorAttachment targets[] = {
            colour_attachment(t.hdr_view.get(), load, {lin(cc[0]), lin(cc[1]), lin(cc[2]), cc[3]}),
            colour_attachment(t.share_view.get(), WGPULoadOp_Load),
        };
        const WGPURenderPassDepthStencilAttachment depth_at = depth_attachment(depth, load);
        RenderPass pass = begin_pass(encoder.get(), "remastered models", targets, &depth_at);
        set_viewport(pass.get(), viewport);
        wgpuRenderPassEncoderSetBindGroup(pass.get(), 0, frame_group_.get(), 0, nullptr);
        {
            std::lock_guard guard(shadows_lock_);
            wgpuRenderPassEncoderSetBindGroup(pass.get(), 3, shadows_group_.get(), 0, nullptr);
        }
        std::vector<const PipelineMap*> packs;
        for (const PackMaterialPipelines& p : pack_) packs.push_back(p.pipelines ? &*p.pipelines : nullptr);
        draw_models(pass.get(), stock_, packs, models);
        wgpuRenderPassEncoderEnd(pass.get());
    }
    mark("remastered models");

    WGPUTextureView probes = probe_placeholder_view_.get();
    {
        std::lock_guard guard(grid_lock_);
        if (grid_) probes = grid_->view.get();
    }

    auto fullscreen = [&](std::string_view label, WGPUTextureView target, WGPURenderPipeline pipeline,
                          WGPUBindGroup group) {
        const WGPURenderPassColorAttachment at = colour_attachment(target, WGPULoadOp_Load);
        RenderPass pass = begin_pass(encoder.get(), label, {&at, 1});
        set_viewport(pass.get(), viewport);
        wgpuRenderPassEncoderSetPipeline(pass.get(), pipeline);
        wgpuRenderPassEncoderSetBindGroup(pass.get(), 0, group, 0, nullptr);
        wgpuRenderPassEncoderDraw(pass.get(), 3, 1, 0, 0);
        wgpuRenderPassEncoderEnd(pass.get());
        mark(label);
    };

    BindGroup ssao_group;
    if (renderer.settings.ao_strength > 0.0f) {
        const WGPUBindGroupEntry entries[] = {view_binding(0, depth),
                                              buffer_binding(1, post_buffer_.get(), sizeof(Post)),
                                              sampler_binding(2, nearest_sampler_.get())};
        ssao_group = bind_group(device, "ssao", ssao_layout_.get(), entries);
        fullscreen("ssao", t.occlusion_view.get(), ssao_.get(), ssao_group.get());
    }

    const WGPUBindGroupEntry entries[] = {
        view_binding(0, t.hdr_view.get()),
        view_binding(1, depth),
        buffer_binding(2, post_buffer_.get(), sizeof(Post)),
        view_binding(3, t.share_view.get()),
        view_binding(4, t.occlusion_view.get()),
        view_binding(5, probes),
        sampler_binding(6, nearest_sampler_.get()),
    };
    const BindGroup composite_group = bind_group(device, "composite", composite_layout_.get(), entries);
    const bool chain = !posts_.empty() && t.post_a;
    if (!chain) {
        fullscreen("composite", colour, composite_.get(), composite_group.get());
    } else {
        fullscreen("composite", t.post_a_view.get(), composite_post_.get(), composite_group.get());
        PassUniform u;
        u.inv_view_proj = post.inv_view_proj;
        u.eye = post.eye;
        u.rect = post.rect;
        u.size = {static_cast<float>(size[0]), static_cast<float>(size[1]), 1.0f / static_cast<float>(size[0]),
                  1.0f / static_cast<float>(size[1])};
        u.time = {renderer.time(), 0.0f, 0.0f, 0.0f};
        u.engine = {is_srgb(renderer.target_format()) ? 0.0f : 1.0f, 0.0f, 0.0f, 0.0f};
        std::vector<BindGroup> groups;
        for (std::size_t k = 0; k <= posts_.size(); ++k) {
            const bool present = k == posts_.size();
            WGPUBuffer buffer = present ? present_buffer_.get() : posts_[k].uniform.get();
            u.params = {};
            if (!present)
                for (std::size_t i = 0; i < 8; ++i) u.params[i / 4][i % 4] = posts_[k].params[i];
            wgpuQueueWriteBuffer(queue, buffer, 0, &u, sizeof u);
            const WGPUBindGroupEntry pe[] = {
                view_binding(0, k % 2 == 0 ? t.post_a_view.get() : t.post_b_view.get()),
                sampler_binding(1, pass_sampler_.get()),
                view_binding(2, depth),
                buffer_binding(3, buffer, sizeof(PassUniform)),
            };
            groups.push_back(bind_group(device, "post pass", pass_layout_.get(), pe));
            WGPUTextureView into = present ? colour : (k % 2 == 0 ? t.post_b_view.get() : t.post_a_view.get());
            fullscreen("post pass", into, present ? present_.get() : posts_[k].pipeline.get(), groups.back().get());
        }
    }

    if (!timing_) submit(queue, encoder.get());
}

namespace custom {

namespace {

using Clock = std::chrono::steady_clock;

// The one GPU that draws the trials, handed from trial to trial. Never
// destroyed: a worker given up may outlive everything else.
struct TrialGpu {
    std::mutex lock;
    std::condition_variable freed;
    std::unique_ptr<Gpu> gpu;  // none before the first trial and while one holds it
    bool held = false;         // a trial's worker has it
    bool spinning = false;     // its worker was given up while a draw ran
    // When the trial holding it was given up while its draw ran: a draw not
    // ended DRAW_GRACE after that is taken as spinning, whenever the worker
    // comes to see it.
    std::optional<std::chrono::steady_clock::time_point> draw_given_up;
};
// How long a draw given up may still end before its GPU is taken as spinning.
constexpr auto DRAW_GRACE = std::chrono::milliseconds(200);
TrialGpu& trial_gpu() {
    static auto* const slot = new TrialGpu();
    return *slot;
}

// What a trial's worker tells the thread that waits for it.
struct TrialRun {
    std::mutex lock;
    std::condition_variable changed;
    std::size_t at = 0;    // the shader worked on (materials, then post passes)
    bool drawing = false;  // its draw runs on the GPU
    // When the pack's own work began (the GPU made and the look's own
    // pipelines built before it).
    std::optional<std::chrono::steady_clock::time_point> started;
    bool done = false;
    bool given_up = false;
    std::optional<std::string> no_gpu;
    std::vector<std::optional<std::string>> faults;
};

// Everything a trial made on its GPU, released before the GPU itself.
struct TrialObjects {
    std::optional<Renderer> renderer;
    std::vector<GpuModel> models;
    std::optional<Offscreen> target;
    BindGroupLayout pass_layout;
    Texture picture, output;
    TextureView picture_view, output_view, depth;
    Sampler sampler;
    std::vector<PostPass> passes;
    std::vector<BindGroup> groups;
};

constexpr std::uint32_t TRIAL_SIDE = 8;
// The longest the trial GPU and the look's own pipelines may take to be
// ready, before any of a pack's work.
constexpr int TRIAL_READY_SECONDS = 60;

// The models of a trial have no textures: an index over an empty folder serves.
std::optional<kro_assets::GameData> empty_game_data() {
    std::error_code ec;
    const std::filesystem::path empty =
        std::filesystem::temp_directory_path(ec) / fmt::format("kro-shader-trial-{}", ::getpid());
    std::filesystem::create_directories(empty, ec);
    auto data = kro_assets::GameData::open(empty);
    std::filesystem::remove_all(empty, ec);
    if (!data) return std::nullopt;
    return std::move(*data);
}

// The trial's work, on a thread of its own: on return the run is done, and
// the GPU is back in its slot unless a draw that never ended keeps it.
void run_trial(const std::shared_ptr<TrialRun>& run, const PackShaders& shaders) {
    TrialGpu& slot = trial_gpu();
    std::unique_ptr<Gpu> gpu;
    {
        const std::lock_guard hold(slot.lock);
        gpu = std::move(slot.gpu);
    }
    const auto given_up = [&] {
        const std::lock_guard hold(run->lock);
        return run->given_up;
    };
    const auto set = [&](std::size_t at, bool drawing) {
        const std::lock_guard hold(run->lock);
        run->at = at;
        run->drawing = drawing;
        if (!run->started) run->started = Clock::now();
    };
    const auto finish = [&](std::unique_ptr<Gpu> back) {
        {
            const std::lock_guard hold(slot.lock);
            slot.gpu = std::move(back);
            slot.held = false;
            slot.spinning = false;
            slot.draw_given_up.reset();
        }
        slot.freed.notify_all();
        {
            const std::lock_guard hold(run->lock);
            run->done = true;
        }
        run->changed.notify_all();
    };
    auto objects = std::make_unique<TrialObjects>();
    // Waits for the draw just submitted; false when the trial was given up
    // meanwhile. Then the draw is waited for until it ends, which may be
    // never: the GPU and its objects stay with this thread.
    const auto drawn = [&]() -> bool {
        WaitEnd end;
        {
            const WaitCheck stop([&] { return !given_up(); });
            end = gpu->wait_idle(std::chrono::hours(24));
        }
        if (end == WaitEnd::Done) return true;
        if (gpu->wait_idle(DRAW_GRACE) != WaitEnd::Done) {
            {
                const std::lock_guard hold(slot.lock);
                slot.spinning = true;
            }
            while (gpu->wait_idle(std::chrono::minutes(1)) != WaitEnd::Done) {
            }
        }
        objects.reset();
        finish(std::move(gpu));
        return false;
    };
    {
        const WaitCheck stop([&] { return !given_up(); });
        if (!gpu) {
            if (auto made = Gpu::headless()) gpu = std::make_unique<Gpu>(std::move(*made));
            else {
                const std::lock_guard hold(run->lock);
                run->no_gpu = made.error().to_string();
            }
        }
    }
    if (!gpu) {
        finish(nullptr);
        return;
    }
    const std::size_t m = shaders.materials.size();
    BuildWatch watch{[&](std::size_t i) { set(i, false); },
                     [&](std::size_t i, std::string error) {
                         const std::lock_guard hold(run->lock);
                         run->faults[i] = std::move(error);
                     }};
    build_watch = &watch;
    struct Unwatch {
        ~Unwatch() { build_watch = nullptr; }
    } unwatch;

    if (m > 0) {
        // Each material claims its own quad, by a name no mesh of a game has.
        auto only = std::make_shared<PackShaders>();
        only->materials = shaders.materials;
        for (std::size_t i = 0; i < m; ++i) {
            // Nameless, the trial's shaders are no pack work the renderer
            // waits for itself: the trial waits, and gives the GPU up.
            only->materials[i].name.clear();
            only->materials[i].texture_patterns = {fmt::format("shader trial {}", i)};
            only->materials[i].source_patterns.clear();
        }
        auto data = empty_game_data();
        if (!data) {
            objects.reset();
            finish(std::move(gpu));
            return;
        }
        Renderer& renderer = objects->renderer.emplace(
            Renderer::create(gpu->device(), gpu->queue(), WGPUTextureFormat_RGBA8UnormSrgb));
        renderer.look = Look::Remastered;
        renderer.pack_shaders = only;
        for (std::size_t i = 0; i < m; ++i) {
            kro_assets::Model model;
            model.key = "shader trial";
            model.root_matrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
            kro_assets::ModelMaterial material;
            material.name = fmt::format("shader trial {}", i);
            model.materials.push_back(material);
            kro_assets::Mesh quad;
            quad.positions = {{-3, -3, 5}, {-3, 3, 5}, {3, 3, 5}, {3, -3, 5}};
            quad.normals = std::vector<Vec3>(4, Vec3{0, 0, -1});
            quad.uvs = {{0, 1}, {0, 0}, {1, 0}, {1, 1}};
            quad.indices = {0, 1, 2, 0, 2, 3};
            quad.material = 0;
            model.meshes.push_back(std::move(quad));
            auto uploaded = renderer.upload_model(*gpu, *data, model);
            if (!uploaded) {
                objects.reset();
                finish(std::move(gpu));
                return;
            }
            objects->models.push_back(std::move(*uploaded));
        }
        const Offscreen& target = objects->target.emplace(Offscreen::create(gpu->device(), TRIAL_SIDE, TRIAL_SIDE));
        Camera camera;
        camera.near = 0.5f;
        camera.far = 50.0f;
        // The first frame builds the look and every material, then each
        // material is drawn alone, so that the one that never ends is known.
        target.render(renderer, *gpu, {}, camera);
        if (!drawn()) return;
        for (std::size_t i = 0; i < m; ++i) {
            if (given_up()) break;
            bool failed = false;
            {
                const std::lock_guard hold(run->lock);
                failed = run->faults[i].has_value();
            }
            if (failed) continue;
            set(i, true);
            const GpuModel* list[] = {&objects->models[i]};
            target.render(renderer, *gpu, list, camera);
            if (!drawn()) return;
        }
    }

    if (!shaders.posts.empty() && !given_up()) {
        // Each pass over a small picture of its own, one after another.
        WGPUDevice device = gpu->device();
        const WGPUBindGroupLayoutEntry entries[] = {
            texture_entry(0, WGPUTextureSampleType_Float, WGPUTextureViewDimension_2D),
            sampler_entry(1, WGPUSamplerBindingType_Filtering),
            texture_entry(2, WGPUTextureSampleType_Depth, WGPUTextureViewDimension_2D),
            uniform_entry(3, WGPUShaderStage_Fragment),
        };
        objects->pass_layout = bind_group_layout(device, "post pass", entries);
        const WGPUExtent3D side{TRIAL_SIDE, TRIAL_SIDE, 1};
        objects->picture = texture_2d(device, "post a", WGPUTextureFormat_RGBA16Float, side,
                                      WGPUTextureUsage_TextureBinding | WGPUTextureUsage_RenderAttachment);
        objects->output = texture_2d(device, "post b", WGPUTextureFormat_RGBA16Float, side,
                                     WGPUTextureUsage_TextureBinding | WGPUTextureUsage_RenderAttachment);
        objects->picture_view = TextureView(wgpuTextureCreateView(objects->picture.get(), nullptr));
        objects->output_view = TextureView(wgpuTextureCreateView(objects->output.get(), nullptr));
        objects->depth = depth_view(device, TRIAL_SIDE, TRIAL_SIDE);
        objects->sampler = make_sampler(device, "post pass", {.mipmap = WGPUMipmapFilterMode_Nearest});
        for (std::size_t k = 0; k < shaders.posts.size(); ++k) {
            if (given_up()) break;
            set(m + k, false);
            PackPostShader entry = shaders.posts[k];
            entry.name.clear();
            auto pass = compile_post_pass(*gpu, objects->pass_layout.get(), entry);
            if (!pass) {
                const std::lock_guard hold(run->lock);
                run->faults[m + k] = std::move(pass.error());
                continue;
            }
            PassUniform u;
            u.rect = {0.0f, 0.0f, static_cast<float>(TRIAL_SIDE), static_cast<float>(TRIAL_SIDE)};
            u.size = {static_cast<float>(TRIAL_SIDE), static_cast<float>(TRIAL_SIDE), 1.0f / TRIAL_SIDE,
                      1.0f / TRIAL_SIDE};
            for (std::size_t i = 0; i < 8; ++i) u.params[i / 4][i % 4] = pass->params[i];
            wgpuQueueWriteBuffer(gpu->queue(), pass->uniform.get(), 0, &u, sizeof u);
            const WGPUBindGroupEntry group[] = {
                view_binding(0, objects->picture_view.get()),
                sampler_binding(1, objects->sampler.get()),
                view_binding(2, objects->depth.get()),
                buffer_binding(3, pass->uniform.get(), sizeof(PassUniform)),
            };
            objects->groups.push_back(bind_group(device, "post pass", objects->pass_layout.get(), group));
            objects->passes.push_back(std::move(*pass));
            set(m + k, true);
            const CommandEncoder encoder = command_encoder(device);
            {
                const WGPURenderPassColorAttachment at = colour_attachment(objects->output_view.get(), WGPULoadOp_Clear);
                RenderPass rp = begin_pass(encoder.get(), "post pass", {&at, 1});
                set_viewport(rp.get(), {0, 0, TRIAL_SIDE, TRIAL_SIDE});
                wgpuRenderPassEncoderSetPipeline(rp.get(), objects->passes.back().pipeline.get());
                wgpuRenderPassEncoderSetBindGroup(rp.get(), 0, objects->groups.back().get(), 0, nullptr);
                wgpuRenderPassEncoderDraw(rp.get(), 3, 1, 0, 0);
                wgpuRenderPassEncoderEnd(rp.get());
            }
            submit(gpu->queue(), encoder.get());
            if (!drawn()) return;
        }
    }
    objects.reset();
    finish(std::move(gpu));
}

}  // namespace

ShaderTrial try_pack_shaders(const PackShaders& pack) {
    ShaderTrial out;
    const std::size_t count = pack.materials.size() + pack.posts.size();
    if (count == 0) return out;
    static std::mutex one_at_a_time;
    const std::lock_guard serial(one_at_a_time);
    Clock::time_point deadline = Clock::now() + std::chrono::seconds(GPU_STEP_SECONDS);
    const auto name_of = [&](std::size_t i) -> const std::string& {
        return i < pack.materials.size() ? pack.materials[i].name : pack.posts[i - pack.materials.size()].name;
    };

    // The trial GPU: a trial given up while it builds gives it back when
    // done, within this trial's bound; one whose draw never ended, never.
    TrialGpu& slot = trial_gpu();
    {
        std::unique_lock hold(slot.lock);
        while (slot.held) {
            const Clock::time_point now = Clock::now();
            if (slot.spinning || (slot.draw_given_up && now >= *slot.draw_given_up + DRAW_GRACE) || now >= deadline) {
                out.end = ShaderTrial::End::NotTried;
                return out;
            }
            slot.freed.wait_for(hold, WaitCheck::WAIT_SLICE);
            hold.unlock();
            const bool keep = keep_waiting();
            hold.lock();
            if (!keep) {
                out.end = ShaderTrial::End::Stopped;
                return out;
            }
        }
        slot.held = true;
    }

    // The GPU made and the look's own pipelines built within a bound of
    // their own; then all of the pack's shader work within one bound.
    deadline = Clock::now() + std::chrono::seconds(TRIAL_READY_SECONDS);
    auto run = std::make_shared<TrialRun>();
    run->faults.resize(count);
    std::thread([run, shaders = pack] { run_trial(run, shaders); }).detach();
    while (true) {
        {
            std::unique_lock hold(run->lock);
            run->changed.wait_for(hold, WaitCheck::WAIT_SLICE, [&] { return run->done; });
            if (run->done) break;
            const Clock::time_point now = Clock::now();
            if (run->started && now >= *run->started + std::chrono::seconds(GPU_STEP_SECONDS)) {
                run->given_up = true;
                out.end = run->drawing ? ShaderTrial::End::NotFinished : ShaderTrial::End::NotBuilt;
                out.name = name_of(std::min(run->at, count - 1));
                if (run->drawing) {
                    // The grace of the draw runs from now, not from when
                    // the worker comes to see it was given up.
                    const std::lock_guard hold_slot(slot.lock);
                    if (slot.held) slot.draw_given_up = now;
                }
                break;
            }
            if (!run->started && now >= deadline) {
                // Nothing of the pack's was run: nothing judged.
                run->given_up = true;
                out.end = ShaderTrial::End::NoGpu;
                out.faults.emplace_back(std::string(), fmt::format("the trial GPU was not ready within {} s",
                                                                   TRIAL_READY_SECONDS));
                return out;
            }
        }
        if (!keep_waiting()) {
            const std::lock_guard hold(run->lock);
            run->given_up = true;
            out.end = ShaderTrial::End::Stopped;
            break;
        }
    }
    const std::lock_guard hold(run->lock);
    if (run->done && run->no_gpu) {
        out.end = ShaderTrial::End::NoGpu;
        out.faults.emplace_back(std::string(), *run->no_gpu);
        return out;
    }
    for (std::size_t i = 0; i < count; ++i)
        if (run->faults[i]) out.faults.emplace_back(name_of(i), *run->faults[i]);
    return out;
}

}  // namespace custom

}  // namespace kro_render
