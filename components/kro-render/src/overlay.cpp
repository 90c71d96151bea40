// The overlay pass: picture uploads, the span, the 22 blend pipelines and
// the batched draw of sorted quads.

#include "kro_render/overlay.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "kro_formats/text_helpers.hpp"
#include "kro_render/setup.hpp"
#include "pass_states.hpp"
#include "shaders.inc"

namespace kro_render {

const std::array<BlendRecord, 22> OVERLAY_BLENDS = {{
    {0, 0, 2, 1, 15},  // 0
    {0, 0, 2, 1, 15},  // 1 COPYRGB
    {1, 0, 5, 6, 15},  // 2 SRCALPHA
    {1, 0, 5, 6, 7},   // 3 SRCALPHA_KEEP
    {1, 0, 2, 1, 8},   // 4 COPYALPHA
    {1, 0, 7, 8, 15},  // 5 DESTALPHA
    {1, 0, 7, 8, 7},   // 6 DESTALPHA_KEEP
    {1, 0, 5, 2, 15},  // 7 SRCALPHA_ADD
    {1, 0, 7, 2, 15},  // 8 DESTALPHA_ADD
    {1, 1, 5, 2, 7},   // 9 SRCALPHA_SUB
    {1, 0, 7, 1, 7},   // 10 DESTALPHA_SUB
    {1, 0, 2, 1, 15},  // 11 SRCDEST_5050
    {1, 0, 5, 2, 7},   // 12 SRCALPHA_ADD_KEEP
    {1, 0, 7, 2, 7},   // 13 DESTALPHA_ADD_KEEP
    {0, 0, 2, 1, 7},   // 14 COPYRGB_KEEP
    {1, 0, 6, 5, 15},  // 15 SRCINVALPHA
    {1, 0, 6, 5, 7},   // 16 SRCINVALPHA_KEEP
    {1, 0, 8, 7, 15},  // 17 DESTINVALPHA
    {1, 0, 8, 7, 7},   // 18 DESTINVALPHA_KEEP
    {1, 0, 1, 2, 0},   // 19 SRCALPHA_LIGHTMAP
    {0, 0, 2, 1, 15},  // 20 SRCALPHA_LIGHTMAP_KEEP
    {0, 0, 2, 1, 7},   // 21
}};

WGPUBlendState blend_state(const BlendRecord& rec) {
    const WGPUBlendComponent component{rec[1] ? WGPUBlendOperation_ReverseSubtract : WGPUBlendOperation_Add,
                                       blend_factor(rec[2]), blend_factor(rec[3])};
    return {component, component};
}

WGPUColorTargetState blend_target(const BlendRecord& rec, WGPUTextureFormat format, const WGPUBlendState& blend) {
    WGPUColorTargetState target{};
    target.format = format;
    target.blend = rec[0] ? &blend : nullptr;
    target.writeMask = rec[4];
    return target;
}

WGPUBlendFactor blend_factor(std::uint8_t code) {
    switch (code) {
    case 1: return WGPUBlendFactor_Zero;
    case 2: return WGPUBlendFactor_One;
    case 3: return WGPUBlendFactor_Src;
    case 4: return WGPUBlendFactor_OneMinusSrc;
    case 5: return WGPUBlendFactor_SrcAlpha;
    case 6: return WGPUBlendFactor_OneMinusSrcAlpha;
    case 7: return WGPUBlendFactor_DstAlpha;
    case 8: return WGPUBlendFactor_OneMinusDstAlpha;
    case 9: return WGPUBlendFactor_Dst;
    case 10: return WGPUBlendFactor_OneMinusDst;
    default: return WGPUBlendFactor_One;
    }
}

std::pair<std::vector<const OverlayQuad*>, std::vector<OverlayRun>> overlay_plan(
    std::span<const OverlayQuad> quads, const std::function<bool(std::uint64_t)>& held) {
    std::vector<const OverlayQuad*> kept;
    kept.reserve(quads.size());
    for (const OverlayQuad& q : quads)
        if (held(q.key)) kept.push_back(&q);
    std::stable_sort(kept.begin(), kept.end(),
                     [](const OverlayQuad* a, const OverlayQuad* b) { return a->layer < b->layer; });
    std::vector<OverlayRun> runs;
    for (std::size_t i = 0; i < kept.size();) {
        std::size_t j = i + 1;
        while (j < kept.size() && kept[j]->key == kept[i]->key && kept[j]->blend == kept[i]->blend) ++j;
        runs.push_back({i, j});
        i = j;
    }
    return {std::move(kept), std::move(runs)};
}

Overlay Overlay::create(WGPUDevice device, WGPUQueue queue, WGPUTextureFormat format) {
    Overlay o;
    o.format_ = plain_format(format);
    const ShaderModule module = shader_module(device, OVERLAY_WGSL, "overlay");

    const WGPUBindGroupLayoutEntry picture_entries[] = {
        texture_entry(0, WGPUTextureSampleType_Float, WGPUTextureViewDimension_2D),
        sampler_entry(1, WGPUSamplerBindingType_Filtering),
    };
    o.picture_layout_ = bind_group_layout(device, "overlay texture", picture_entries);
    const WGPUBindGroupLayoutEntry span_entry = uniform_entry(0, WGPUShaderStage_Vertex);
    o.span_layout_ = bind_group_layout(device, "overlay fit", {&span_entry, 1});
    o.sampler_ = make_sampler(device, "overlay");
    o.stand_in_ = stand_in_texture(device, queue, WGPUTextureFormat_RGBA8Unorm);

    o.span_buffer_ = filled_buffer(device, queue, "overlay fit", WGPUBufferUsage_Uniform, o.span_.data(), 16);
    const WGPUBindGroupEntry span_bind = buffer_binding(0, o.span_buffer_.get(), 16);
    o.span_group_ = bind_group(device, "overlay fit", o.span_layout_.get(), {&span_bind, 1});

    const WGPUBindGroupLayout groups[] = {o.picture_layout_.get(), o.span_layout_.get()};
    const PipelineLayout layout = pipeline_layout(device, "overlay", groups);

    static const WGPUVertexAttribute attributes[] = {
        {nullptr, WGPUVertexFormat_Float32x2, 0, 0},
        {nullptr, WGPUVertexFormat_Float32x2, 8, 1},
        {nullptr, WGPUVertexFormat_Float32x4, 16, 2},
    };
    const WGPUVertexBufferLayout vertices = vertex_layout(sizeof(OverlayVertex), attributes);

    for (const BlendRecord& rec : OVERLAY_BLENDS) {
        const WGPUBlendState blend = blend_state(rec);
        const WGPUColorTargetState target = blend_target(rec, o.format_, blend);
        o.pipelines_.push_back(render_pipeline(
            device, {.label = "overlay", .layout = layout.get(), .module = module.get(), .vertices = &vertices,
                     .targets = {&target, 1}}));
    }
    return o;
}

void Overlay::set_span(const Gpu& gpu, std::array<float, 4> span) {
    bool same = true;
    for (std::size_t i = 0; i < 4; ++i) same = same && span[i] == span_[i];
    if (same) return;
    span_ = span;
    wgpuQueueWriteBuffer(gpu.queue(), span_buffer_.get(), 0, span_.data(), sizeof span_);
    ++span_writes_;
}

std::expected<void, RenderError> Overlay::upload(const Gpu& gpu, std::uint64_t key, std::uint32_t width,
                                                 std::uint32_t height, WGPUTextureFormat format,
                                                 std::span<const std::vector<std::uint8_t>> levels,
                                                 std::string_view name) {
    const std::string named = name.empty() ? fmt::format("overlay picture {}", key)
                                           : kro_formats::text::escape_controls(name);
    if (width == 0 || height == 0)
        return std::unexpected(RenderError{fmt::format("{}: the picture is {}x{}", named, width, height)});
    std::uint64_t needed = 0, given = 0;
    for (std::uint32_t i = 0; i < std::max<std::size_t>(levels.size(), 1); ++i)
        needed += std::uint64_t{std::max(width >> std::min(i, 31u), 1u)} * std::max(height >> std::min(i, 31u), 1u) * 4;
    for (const auto& level : levels) given += level.size();
    if (levels.empty() || given < needed)
        return std::unexpected(RenderError{
            fmt::format("{}: {} bytes for a picture that needs {}", named, given, needed)});
    const std::string label = fmt::format("overlay picture {}", key);
    std::shared_ptr<const GpuTexture> texture = upload_picture(
        gpu.device(), gpu.queue(), {.label = label, .shown = name, .format = format, .width = width, .height = height, .levels = levels});
    // A large picture's staging copy is let go before another is made, so
    // that uploads hold at most one beside the textures.
    if (given >= LARGE_UPLOAD_BYTES) (void)gpu.wait_idle();
    const GpuTexture& shown = texture ? *texture : *stand_in_;
    const WGPUBindGroupEntry entries[] = {view_binding(0, shown.view.get()), sampler_binding(1, sampler_.get())};
    pictures_.insert_or_assign(
        key, Picture{bind_group(gpu.device(), "overlay texture", picture_layout_.get(), entries), std::move(texture)});
    return {};
}

void Overlay::set_white(const Gpu& gpu, std::uint64_t key) {
    const WGPUBindGroupEntry entries[] = {view_binding(0, stand_in_->view.get()), sampler_binding(1, sampler_.get())};
    pictures_.insert_or_assign(key, Picture{bind_group(gpu.device(), "overlay texture", picture_layout_.get(), entries),
                                            nullptr});
}

std::expected<void, RenderError> Overlay::set_texture(const Gpu& gpu, std::uint64_t key, std::uint32_t width,
                                                      std::uint32_t height, std::span<const std::uint8_t> pixels,
                                                      std::string_view name) {
    const std::vector<std::uint8_t> level(pixels.begin(),
                                          pixels.begin() + static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(
                                                               pixels.size(), std::uint64_t{width} * height * 4)));
    return upload(gpu, key, width, height, WGPUTextureFormat_RGBA8Unorm, {&level, 1}, name);
}

std::expected<void, RenderError> Overlay::set_texture_bgra(const Gpu& gpu, std::uint64_t key, std::uint32_t width,
                                                           std::uint32_t height,
                                                           std::span<const std::uint8_t> pixels,
                                                           std::string_view name) {
    const std::vector<std::uint8_t> level(pixels.begin(),
                                          pixels.begin() + static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(
                                                               pixels.size(), std::uint64_t{width} * height * 4)));
    return upload(gpu, key, width, height, WGPUTextureFormat_BGRA8Unorm, {&level, 1}, name);
}

std::expected<void, RenderError> Overlay::set_texture_mips(const Gpu& gpu, std::uint64_t key, std::uint32_t width,
                                                           std::uint32_t height,
                                                           std::span<const std::vector<std::uint8_t>> levels,
                                                           std::string_view name) {
    return upload(gpu, key, width, height, WGPUTextureFormat_RGBA8Unorm, levels, name);
}

void Overlay::draw(const Gpu& gpu, WGPUTextureView view, const std::optional<std::array<double, 4>>& clear,
                   std::span<const OverlayQuad> quads) const {
    const auto [kept, runs] = overlay_plan(quads.first(std::min(quads.size(), MAX_OVERLAY_QUADS)),
                                           [&](std::uint64_t key) { return pictures_.contains(key); });
    std::vector<OverlayVertex> vertices;
    vertices.reserve(kept.size() * 6);
    for (const OverlayQuad* q : kept)
        for (int c : {0, 1, 2, 2, 1, 3}) vertices.push_back(q->corners[c]);
    Buffer buffer;
    if (!vertices.empty())
        buffer = filled_buffer(gpu.device(), gpu.queue(), "overlay", WGPUBufferUsage_Vertex, vertices.data(),
                               vertices.size() * sizeof(OverlayVertex));
    if (!buffer) vertices.clear();  // past the device's buffers: the pass only clears
    const CommandEncoder encoder = command_encoder(gpu.device());
    const WGPURenderPassColorAttachment colour =
        colour_attachment(view, clear ? WGPULoadOp_Clear : WGPULoadOp_Load,
                          clear ? WGPUColor{(*clear)[0], (*clear)[1], (*clear)[2], (*clear)[3]} : WGPUColor{});
    RenderPass pass = begin_pass(encoder.get(), "overlay", {&colour, 1});
    if (!vertices.empty()) {
        wgpuRenderPassEncoderSetVertexBuffer(pass.get(), 0, buffer.get(), 0, WGPU_WHOLE_SIZE);
        wgpuRenderPassEncoderSetBindGroup(pass.get(), 1, span_group_.get(), 0, nullptr);
        for (const OverlayRun& run : runs) {
            const OverlayQuad& q = *kept[run.first];
            const std::size_t blend = q.blend >= pipelines_.size() ? 2 : q.blend;
            wgpuRenderPassEncoderSetPipeline(pass.get(), pipelines_[blend].get());
            wgpuRenderPassEncoderSetBindGroup(pass.get(), 0, pictures_.at(q.key).group.get(), 0, nullptr);
            wgpuRenderPassEncoderDraw(pass.get(), static_cast<std::uint32_t>((run.end - run.first) * 6), 1,
                                      static_cast<std::uint32_t>(run.first * 6), 0);
        }
    }
    wgpuRenderPassEncoderEnd(pass.get());
    pass.reset();
    submit(gpu.queue(), encoder.get());
}

OverlayTarget OverlayTarget::create(WGPUDevice device, std::uint32_t width, std::uint32_t height) {
    OverlayTarget t;
    t.width = width;
    t.height = height;
    t.texture = texture_2d(device, "overlay target", WGPUTextureFormat_RGBA8Unorm, {width, height, 1},
                           WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc);
    t.view = TextureView(wgpuTextureCreateView(t.texture.get(), nullptr));
    return t;
}

std::expected<std::vector<std::uint8_t>, RenderError> OverlayTarget::read(const Gpu& gpu) const {
    return gpu.read_texture(texture.get(), width, height);
}

}  // namespace kro_render
