// The overlay pass: picture uploads, the span, the 22 blend pipelines and
// the batched draw of sorted quads.

#include "kro_render/overlay.hpp"

#include <algorithm>

#include <fmt/format.h>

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

    WGPUShaderSourceWGSL source{};
    source.chain.sType = WGPUSType_ShaderSourceWGSL;
    source.code = string_view(OVERLAY_WGSL);
    WGPUShaderModuleDescriptor module_desc{};
    module_desc.nextInChain = &source.chain;
    module_desc.label = string_view("overlay");
    const ShaderModule module(wgpuDeviceCreateShaderModule(device, &module_desc));

    WGPUBindGroupLayoutEntry picture_entries[2]{};
    picture_entries[0].binding = 0;
    picture_entries[0].visibility = WGPUShaderStage_Fragment;
    picture_entries[0].texture.sampleType = WGPUTextureSampleType_Float;
    picture_entries[0].texture.viewDimension = WGPUTextureViewDimension_2D;
    picture_entries[1].binding = 1;
    picture_entries[1].visibility = WGPUShaderStage_Fragment;
    picture_entries[1].sampler.type = WGPUSamplerBindingType_Filtering;
    WGPUBindGroupLayoutDescriptor picture_desc{};
    picture_desc.label = string_view("overlay texture");
    picture_desc.entryCount = 2;
    picture_desc.entries = picture_entries;
    o.picture_layout_ = BindGroupLayout(wgpuDeviceCreateBindGroupLayout(device, &picture_desc));

    WGPUBindGroupLayoutEntry span_entry{};
    span_entry.binding = 0;
    span_entry.visibility = WGPUShaderStage_Vertex;
    span_entry.buffer.type = WGPUBufferBindingType_Uniform;
    WGPUBindGroupLayoutDescriptor span_desc{};
    span_desc.label = string_view("overlay fit");
    span_desc.entryCount = 1;
    span_desc.entries = &span_entry;
    o.span_layout_ = BindGroupLayout(wgpuDeviceCreateBindGroupLayout(device, &span_desc));

    WGPUSamplerDescriptor sampler_desc{};
    sampler_desc.label = string_view("overlay");
    sampler_desc.addressModeU = WGPUAddressMode_ClampToEdge;
    sampler_desc.addressModeV = WGPUAddressMode_ClampToEdge;
    sampler_desc.addressModeW = WGPUAddressMode_ClampToEdge;
    sampler_desc.magFilter = WGPUFilterMode_Linear;
    sampler_desc.minFilter = WGPUFilterMode_Linear;
    sampler_desc.mipmapFilter = WGPUMipmapFilterMode_Linear;
    sampler_desc.lodMinClamp = 0.0f;
    sampler_desc.lodMaxClamp = 32.0f;
    sampler_desc.compare = WGPUCompareFunction_Undefined;
    sampler_desc.maxAnisotropy = 1;
    o.sampler_ = Sampler(wgpuDeviceCreateSampler(device, &sampler_desc));

    WGPUBufferDescriptor buffer_desc{};
    buffer_desc.label = string_view("overlay fit");
    buffer_desc.usage = WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst;
    buffer_desc.size = 16;
    o.span_buffer_ = Buffer(wgpuDeviceCreateBuffer(device, &buffer_desc));
    wgpuQueueWriteBuffer(queue, o.span_buffer_.get(), 0, o.span_.data(), 16);
    WGPUBindGroupEntry span_bind{};
    span_bind.binding = 0;
    span_bind.buffer = o.span_buffer_.get();
    span_bind.size = 16;
    WGPUBindGroupDescriptor span_group{};
    span_group.label = string_view("overlay fit");
    span_group.layout = o.span_layout_.get();
    span_group.entryCount = 1;
    span_group.entries = &span_bind;
    o.span_group_ = BindGroup(wgpuDeviceCreateBindGroup(device, &span_group));

    const WGPUBindGroupLayout groups[] = {o.picture_layout_.get(), o.span_layout_.get()};
    WGPUPipelineLayoutDescriptor pl_desc{};
    pl_desc.label = string_view("overlay");
    pl_desc.bindGroupLayoutCount = 2;
    pl_desc.bindGroupLayouts = groups;
    const PipelineLayout layout(wgpuDeviceCreatePipelineLayout(device, &pl_desc));

    static const WGPUVertexAttribute attributes[] = {
        {nullptr, WGPUVertexFormat_Float32x2, 0, 0},
        {nullptr, WGPUVertexFormat_Float32x2, 8, 1},
        {nullptr, WGPUVertexFormat_Float32x4, 16, 2},
    };
    WGPUVertexBufferLayout vertex_layout{};
    vertex_layout.stepMode = WGPUVertexStepMode_Vertex;
    vertex_layout.arrayStride = sizeof(OverlayVertex);
    vertex_layout.attributeCount = std::size(attributes);
    vertex_layout.attributes = attributes;

    for (const BlendRecord& rec : OVERLAY_BLENDS) {
        const WGPUBlendComponent component{rec[1] ? WGPUBlendOperation_ReverseSubtract : WGPUBlendOperation_Add,
                                           blend_factor(rec[2]), blend_factor(rec[3])};
        const WGPUBlendState blend{component, component};
        WGPUColorTargetState target{};
        target.format = o.format_;
        target.blend = rec[0] ? &blend : nullptr;
        target.writeMask = rec[4];
        WGPUFragmentState fragment{};
        fragment.module = module.get();
        fragment.entryPoint = string_view("fs_main");
        fragment.targetCount = 1;
        fragment.targets = &target;
        WGPURenderPipelineDescriptor desc{};
        desc.label = string_view("overlay");
        desc.layout = layout.get();
        desc.vertex.module = module.get();
        desc.vertex.entryPoint = string_view("vs_main");
        desc.vertex.bufferCount = 1;
        desc.vertex.buffers = &vertex_layout;
        desc.primitive.topology = WGPUPrimitiveTopology_TriangleList;
        desc.primitive.stripIndexFormat = WGPUIndexFormat_Undefined;
        desc.primitive.frontFace = WGPUFrontFace_CCW;
        desc.primitive.cullMode = WGPUCullMode_None;
        desc.multisample.count = 1;
        desc.multisample.mask = 0xFFFFFFFFu;
        desc.fragment = &fragment;
        o.pipelines_.emplace_back(wgpuDeviceCreateRenderPipeline(device, &desc));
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
                                                 std::uint32_t height, WGPUTextureFormat format, std::uint32_t levels,
                                                 std::span<const std::uint8_t> bytes) {
    levels = std::max(levels, 1u);
    std::uint64_t needed = 0;
    for (std::uint32_t i = 0; i < levels; ++i)
        needed += std::uint64_t{std::max(width >> std::min(i, 31u), 1u)} * std::max(height >> std::min(i, 31u), 1u) * 4;
    if (width == 0 || height == 0)
        return std::unexpected(RenderError{fmt::format("overlay picture {}: the picture is {}x{}", key, width, height)});
    if (bytes.size() < needed)
        return std::unexpected(RenderError{
            fmt::format("overlay picture {}: {} bytes for a picture that needs {}", key, bytes.size(), needed)});
    WGPUTextureDescriptor desc{};
    desc.label = string_view("overlay texture");
    desc.usage = WGPUTextureUsage_CopyDst | WGPUTextureUsage_TextureBinding;
    desc.dimension = WGPUTextureDimension_2D;
    desc.size = {width, height, 1};
    desc.format = format;
    desc.mipLevelCount = levels;
    desc.sampleCount = 1;
    const Texture texture(wgpuDeviceCreateTexture(gpu.device(), &desc));
    std::size_t offset = 0;
    for (std::uint32_t i = 0; i < levels; ++i) {
        const std::uint32_t w = std::max(width >> i, 1u), h = std::max(height >> i, 1u);
        const std::size_t size = std::size_t{w} * h * 4;
        WGPUTexelCopyTextureInfo dest{};
        dest.texture = texture.get();
        dest.mipLevel = i;
        dest.aspect = WGPUTextureAspect_All;
        const WGPUTexelCopyBufferLayout layout{0, 4 * w, h};
        const WGPUExtent3D extent{w, h, 1};
        wgpuQueueWriteTexture(gpu.queue(), &dest, bytes.data() + offset, size, &layout, &extent);
        offset += size;
    }
    const TextureView view(wgpuTextureCreateView(texture.get(), nullptr));
    WGPUBindGroupEntry entries[2]{};
    entries[0].binding = 0;
    entries[0].textureView = view.get();
    entries[1].binding = 1;
    entries[1].sampler = sampler_.get();
    WGPUBindGroupDescriptor bg{};
    bg.label = string_view("overlay texture");
    bg.layout = picture_layout_.get();
    bg.entryCount = 2;
    bg.entries = entries;
    pictures_.insert_or_assign(key, BindGroup(wgpuDeviceCreateBindGroup(gpu.device(), &bg)));
    return {};
}

std::expected<void, RenderError> Overlay::set_texture(const Gpu& gpu, std::uint64_t key, std::uint32_t width,
                                                      std::uint32_t height, std::span<const std::uint8_t> pixels) {
    return upload(gpu, key, width, height, WGPUTextureFormat_RGBA8Unorm, 1, pixels);
}

std::expected<void, RenderError> Overlay::set_texture_bgra(const Gpu& gpu, std::uint64_t key, std::uint32_t width,
                                                           std::uint32_t height,
                                                           std::span<const std::uint8_t> pixels) {
    return upload(gpu, key, width, height, WGPUTextureFormat_BGRA8Unorm, 1, pixels);
}

std::expected<void, RenderError> Overlay::set_texture_mips(const Gpu& gpu, std::uint64_t key, std::uint32_t width,
                                                           std::uint32_t height,
                                                           std::span<const std::vector<std::uint8_t>> levels) {
    std::vector<std::uint8_t> joined;
    for (const auto& level : levels) joined.insert(joined.end(), level.begin(), level.end());
    return upload(gpu, key, width, height, WGPUTextureFormat_RGBA8Unorm, static_cast<std::uint32_t>(levels.size()),
                  joined);
}

void Overlay::draw(const Gpu& gpu, WGPUTextureView view, const std::optional<std::array<double, 4>>& clear,
                   std::span<const OverlayQuad> quads) const {
    const auto [kept, runs] = overlay_plan(quads, [&](std::uint64_t key) { return pictures_.contains(key); });
    std::vector<OverlayVertex> vertices;
    vertices.reserve(kept.size() * 6);
    for (const OverlayQuad* q : kept)
        for (int c : {0, 1, 2, 2, 1, 3}) vertices.push_back(q->corners[c]);
    Buffer buffer;
    if (!vertices.empty()) {
        WGPUBufferDescriptor desc{};
        desc.label = string_view("overlay");
        desc.usage = WGPUBufferUsage_Vertex | WGPUBufferUsage_CopyDst;
        desc.size = vertices.size() * sizeof(OverlayVertex);
        buffer = Buffer(wgpuDeviceCreateBuffer(gpu.device(), &desc));
        wgpuQueueWriteBuffer(gpu.queue(), buffer.get(), 0, vertices.data(), desc.size);
    }
    WGPUCommandEncoderDescriptor enc_desc{};
    const CommandEncoder encoder(wgpuDeviceCreateCommandEncoder(gpu.device(), &enc_desc));
    WGPURenderPassColorAttachment colour{};
    colour.view = view;
    colour.depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
    colour.loadOp = clear ? WGPULoadOp_Clear : WGPULoadOp_Load;
    colour.storeOp = WGPUStoreOp_Store;
    if (clear) colour.clearValue = {(*clear)[0], (*clear)[1], (*clear)[2], (*clear)[3]};
    WGPURenderPassDescriptor pass_desc{};
    pass_desc.label = string_view("overlay");
    pass_desc.colorAttachmentCount = 1;
    pass_desc.colorAttachments = &colour;
    RenderPass pass(wgpuCommandEncoderBeginRenderPass(encoder.get(), &pass_desc));
    if (!vertices.empty()) {
        wgpuRenderPassEncoderSetVertexBuffer(pass.get(), 0, buffer.get(), 0, WGPU_WHOLE_SIZE);
        wgpuRenderPassEncoderSetBindGroup(pass.get(), 1, span_group_.get(), 0, nullptr);
        for (const OverlayRun& run : runs) {
            const OverlayQuad& q = *kept[run.first];
            const std::size_t blend = q.blend >= pipelines_.size() ? 2 : q.blend;
            wgpuRenderPassEncoderSetPipeline(pass.get(), pipelines_[blend].get());
            wgpuRenderPassEncoderSetBindGroup(pass.get(), 0, pictures_.at(q.key).get(), 0, nullptr);
            wgpuRenderPassEncoderDraw(pass.get(), static_cast<std::uint32_t>((run.end - run.first) * 6), 1,
                                      static_cast<std::uint32_t>(run.first * 6), 0);
        }
    }
    wgpuRenderPassEncoderEnd(pass.get());
    pass.reset();
    WGPUCommandBufferDescriptor cmd_desc{};
    const CommandBuffer commands(wgpuCommandEncoderFinish(encoder.get(), &cmd_desc));
    const WGPUCommandBuffer list[] = {commands.get()};
    wgpuQueueSubmit(gpu.queue(), 1, list);
}

OverlayTarget OverlayTarget::create(WGPUDevice device, std::uint32_t width, std::uint32_t height) {
    OverlayTarget t;
    t.width = width;
    t.height = height;
    WGPUTextureDescriptor desc{};
    desc.label = string_view("overlay target");
    desc.usage = WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc;
    desc.dimension = WGPUTextureDimension_2D;
    desc.size = {width, height, 1};
    desc.format = WGPUTextureFormat_RGBA8Unorm;
    desc.mipLevelCount = 1;
    desc.sampleCount = 1;
    t.texture = Texture(wgpuDeviceCreateTexture(device, &desc));
    t.view = TextureView(wgpuTextureCreateView(t.texture.get(), nullptr));
    return t;
}

std::expected<std::vector<std::uint8_t>, RenderError> OverlayTarget::read(const Gpu& gpu) const {
    return gpu.read_texture(texture.get(), width, height);
}

}  // namespace kro_render
