// The effects pass: its pipelines, textures, draw order and runs.

#include "kro_render/effects.hpp"

#include <algorithm>

#include "kro_render/overlay.hpp"
#include "shaders.inc"

namespace kro_render {

std::pair<std::vector<const EffectQuad*>, std::vector<EffectRun>> effects_plan(
    std::span<const EffectQuad> quads, const std::function<bool(std::uint64_t)>& held) {
    std::vector<const EffectQuad*> sorted;
    for (const EffectQuad& q : quads)
        if (held(q.key)) sorted.push_back(&q);
    std::stable_partition(sorted.begin(), sorted.end(), [](const EffectQuad* q) { return q->depth_write; });
    std::vector<EffectRun> runs;
    auto blend_of = [](const EffectQuad* q) { return q->blend >= 22 ? std::uint8_t{2} : q->blend; };
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        const EffectQuad* q = sorted[i];
        if (!runs.empty()) {
            const EffectQuad* p = sorted[runs.back().first];
            if (p->key == q->key && blend_of(p) == blend_of(q) && p->depth_write == q->depth_write &&
                p->repeat == q->repeat) {
                runs.back().end = i + 1;
                continue;
            }
        }
        runs.push_back({i, i + 1});
    }
    return {std::move(sorted), std::move(runs)};
}

Effects Effects::create(const Gpu& gpu, WGPUTextureFormat format) {
    WGPUDevice device = gpu.device();
    Effects e;
    WGPUShaderSourceWGSL source{};
    source.chain.sType = WGPUSType_ShaderSourceWGSL;
    source.code = string_view(EFFECTS_WGSL);
    WGPUShaderModuleDescriptor module_desc{};
    module_desc.nextInChain = &source.chain;
    module_desc.label = string_view("effects");
    e.module_ = ShaderModule(wgpuDeviceCreateShaderModule(device, &module_desc));

    WGPUBindGroupLayoutEntry frame_entry{};
    frame_entry.binding = 0;
    frame_entry.visibility = WGPUShaderStage_Vertex;
    frame_entry.buffer.type = WGPUBufferBindingType_Uniform;
    WGPUBindGroupLayoutDescriptor frame_desc{};
    frame_desc.label = string_view("effects frame");
    frame_desc.entryCount = 1;
    frame_desc.entries = &frame_entry;
    e.frame_layout_ = BindGroupLayout(wgpuDeviceCreateBindGroupLayout(device, &frame_desc));
    WGPUBindGroupLayoutEntry tex_entries[2]{};
    tex_entries[0].binding = 0;
    tex_entries[0].visibility = WGPUShaderStage_Fragment;
    tex_entries[0].texture.sampleType = WGPUTextureSampleType_Float;
    tex_entries[0].texture.viewDimension = WGPUTextureViewDimension_2D;
    tex_entries[1].binding = 1;
    tex_entries[1].visibility = WGPUShaderStage_Fragment;
    tex_entries[1].sampler.type = WGPUSamplerBindingType_Filtering;
    WGPUBindGroupLayoutDescriptor tex_desc{};
    tex_desc.label = string_view("effects texture");
    tex_desc.entryCount = 2;
    tex_desc.entries = tex_entries;
    e.texture_layout_ = BindGroupLayout(wgpuDeviceCreateBindGroupLayout(device, &tex_desc));
    const WGPUBindGroupLayout groups[] = {e.frame_layout_.get(), e.texture_layout_.get()};
    WGPUPipelineLayoutDescriptor pl{};
    pl.label = string_view("effects");
    pl.bindGroupLayoutCount = 2;
    pl.bindGroupLayouts = groups;
    e.layout_ = PipelineLayout(wgpuDeviceCreatePipelineLayout(device, &pl));

    static const WGPUVertexAttribute attributes[] = {
        {nullptr, WGPUVertexFormat_Float32x3, 0, 0},
        {nullptr, WGPUVertexFormat_Float32x2, 12, 1},
        {nullptr, WGPUVertexFormat_Float32x4, 20, 2},
    };
    WGPUVertexBufferLayout vertex_layout{};
    vertex_layout.stepMode = WGPUVertexStepMode_Vertex;
    vertex_layout.arrayStride = sizeof(EffectVertex);
    vertex_layout.attributeCount = std::size(attributes);
    vertex_layout.attributes = attributes;
    for (const BlendRecord& rec : OVERLAY_BLENDS) {
        std::array<RenderPipeline, 2> pair;
        for (int writes = 0; writes < 2; ++writes) {
            const WGPUBlendComponent component{rec[1] ? WGPUBlendOperation_ReverseSubtract : WGPUBlendOperation_Add,
                                               blend_factor(rec[2]), blend_factor(rec[3])};
            const WGPUBlendState blend{component, component};
            WGPUColorTargetState target{};
            target.format = format;
            target.blend = rec[0] ? &blend : nullptr;
            target.writeMask = rec[4];
            WGPUFragmentState fragment{};
            fragment.module = e.module_.get();
            fragment.entryPoint = string_view("fs_main");
            fragment.targetCount = 1;
            fragment.targets = &target;
            WGPUDepthStencilState depth{};
            depth.format = WGPUTextureFormat_Depth32Float;
            depth.depthWriteEnabled = writes ? WGPUOptionalBool_True : WGPUOptionalBool_False;
            depth.depthCompare = WGPUCompareFunction_LessEqual;
            depth.stencilFront = {WGPUCompareFunction_Always, WGPUStencilOperation_Keep, WGPUStencilOperation_Keep,
                                  WGPUStencilOperation_Keep};
            depth.stencilBack = depth.stencilFront;
            WGPURenderPipelineDescriptor desc{};
            desc.label = string_view("effects");
            desc.layout = e.layout_.get();
            desc.vertex.module = e.module_.get();
            desc.vertex.entryPoint = string_view("vs_main");
            desc.vertex.bufferCount = 1;
            desc.vertex.buffers = &vertex_layout;
            desc.primitive.topology = WGPUPrimitiveTopology_TriangleList;
            desc.primitive.stripIndexFormat = WGPUIndexFormat_Undefined;
            desc.primitive.frontFace = WGPUFrontFace_CCW;
            desc.primitive.cullMode = WGPUCullMode_None;
            desc.depthStencil = &depth;
            desc.multisample.count = 1;
            desc.multisample.mask = 0xFFFFFFFFu;
            desc.fragment = &fragment;
            pair[writes] = RenderPipeline(wgpuDeviceCreateRenderPipeline(device, &desc));
        }
        e.pipelines_.push_back(std::move(pair));
    }
    for (int repeat = 0; repeat < 2; ++repeat) {
        WGPUSamplerDescriptor desc{};
        desc.label = string_view(repeat ? "effects, repeating" : "effects");
        desc.addressModeU = repeat ? WGPUAddressMode_Repeat : WGPUAddressMode_ClampToEdge;
        desc.addressModeV = desc.addressModeU;
        desc.addressModeW = WGPUAddressMode_ClampToEdge;
        desc.magFilter = WGPUFilterMode_Linear;
        desc.minFilter = WGPUFilterMode_Linear;
        desc.mipmapFilter = WGPUMipmapFilterMode_Linear;
        desc.lodMinClamp = 0.0f;
        desc.lodMaxClamp = 32.0f;
        desc.compare = WGPUCompareFunction_Undefined;
        desc.maxAnisotropy = 1;
        (repeat ? e.repeating_ : e.clamped_) = Sampler(wgpuDeviceCreateSampler(device, &desc));
    }
    return e;
}

void Effects::set_texture(const Gpu& gpu, std::uint64_t key, std::uint32_t width, std::uint32_t height,
                          std::span<const std::vector<std::uint8_t>> levels) {
    const auto texture = upload_plain_texture(gpu.device(), gpu.queue(), WGPUTextureFormat_RGBA8Unorm,
                                              std::max(width, 1u), std::max(height, 1u), levels, "effects texture");
    std::array<BindGroup, 2> pair;
    for (int repeat = 0; repeat < 2; ++repeat) {
        WGPUBindGroupEntry entries[2]{};
        entries[0].binding = 0;
        entries[0].textureView = texture->view.get();
        entries[1].binding = 1;
        entries[1].sampler = repeat ? repeating_.get() : clamped_.get();
        WGPUBindGroupDescriptor desc{};
        desc.label = string_view("effects texture");
        desc.layout = texture_layout_.get();
        desc.entryCount = 2;
        desc.entries = entries;
        pair[repeat] = BindGroup(wgpuDeviceCreateBindGroup(gpu.device(), &desc));
    }
    textures_.insert_or_assign(key, std::move(pair));
}

void Effects::draw(const Gpu& gpu, WGPUTextureView colour, WGPUTextureView depth, std::uint32_t width,
                   std::uint32_t height, const Camera& camera, std::span<const EffectQuad> quads) const {
    draw_to(gpu, colour, depth, {0, 0, width, height}, camera, quads);
}

void Effects::draw_to(const Gpu& gpu, WGPUTextureView colour, WGPUTextureView depth,
                      std::array<std::uint32_t, 4> viewport, const Camera& camera,
                      std::span<const EffectQuad> quads) const {
    const auto [sorted, runs] = effects_plan(quads, [&](std::uint64_t key) { return textures_.contains(key); });
    if (sorted.empty()) return;
    WGPUDevice device = gpu.device();
    std::vector<EffectVertex> vertices;
    vertices.reserve(sorted.size() * 6);
    for (const EffectQuad* q : sorted)
        for (int c : {0, 1, 2, 2, 1, 3}) vertices.push_back(q->corners[c]);
    WGPUBufferDescriptor vdesc{};
    vdesc.label = string_view("effects");
    vdesc.usage = WGPUBufferUsage_Vertex | WGPUBufferUsage_CopyDst;
    vdesc.size = vertices.size() * sizeof(EffectVertex);
    const Buffer vbuf(wgpuDeviceCreateBuffer(device, &vdesc));
    wgpuQueueWriteBuffer(gpu.queue(), vbuf.get(), 0, vertices.data(), vertices.size() * sizeof(EffectVertex));

    const auto [x, y, w, h] = viewport;
    const Mat4 view_proj = camera.view_proj(static_cast<float>(w) / static_cast<float>(std::max(h, 1u)));
    WGPUBufferDescriptor fdesc{};
    fdesc.label = string_view("effects frame");
    fdesc.usage = WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst;
    fdesc.size = sizeof view_proj;
    const Buffer fbuf(wgpuDeviceCreateBuffer(device, &fdesc));
    wgpuQueueWriteBuffer(gpu.queue(), fbuf.get(), 0, view_proj.data(), sizeof view_proj);
    WGPUBindGroupEntry fentry{};
    fentry.binding = 0;
    fentry.buffer = fbuf.get();
    fentry.size = sizeof view_proj;
    WGPUBindGroupDescriptor fgdesc{};
    fgdesc.label = string_view("effects frame");
    fgdesc.layout = frame_layout_.get();
    fgdesc.entryCount = 1;
    fgdesc.entries = &fentry;
    const BindGroup frame(wgpuDeviceCreateBindGroup(device, &fgdesc));

    WGPUCommandEncoderDescriptor enc_desc{};
    CommandEncoder encoder(wgpuDeviceCreateCommandEncoder(device, &enc_desc));
    WGPURenderPassColorAttachment colour_at{};
    colour_at.view = colour;
    colour_at.depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
    colour_at.loadOp = WGPULoadOp_Load;
    colour_at.storeOp = WGPUStoreOp_Store;
    WGPURenderPassDepthStencilAttachment depth_at{};
    depth_at.view = depth;
    depth_at.depthLoadOp = WGPULoadOp_Load;
    depth_at.depthStoreOp = WGPUStoreOp_Store;
    WGPURenderPassDescriptor pass_desc{};
    pass_desc.label = string_view("effects");
    pass_desc.colorAttachmentCount = 1;
    pass_desc.colorAttachments = &colour_at;
    pass_desc.depthStencilAttachment = &depth_at;
    RenderPass pass(wgpuCommandEncoderBeginRenderPass(encoder.get(), &pass_desc));
    wgpuRenderPassEncoderSetViewport(pass.get(), static_cast<float>(x), static_cast<float>(y), static_cast<float>(w),
                                     static_cast<float>(h), 0.0f, 1.0f);
    wgpuRenderPassEncoderSetScissorRect(pass.get(), x, y, w, h);
    wgpuRenderPassEncoderSetVertexBuffer(pass.get(), 0, vbuf.get(), 0, WGPU_WHOLE_SIZE);
    wgpuRenderPassEncoderSetBindGroup(pass.get(), 0, frame.get(), 0, nullptr);
    for (const EffectRun& run : runs) {
        const EffectQuad* q = sorted[run.first];
        const std::size_t blend = q->blend >= pipelines_.size() ? 2 : q->blend;
        wgpuRenderPassEncoderSetPipeline(pass.get(), pipelines_[blend][q->depth_write ? 1 : 0].get());
        wgpuRenderPassEncoderSetBindGroup(pass.get(), 1, textures_.at(q->key)[q->repeat ? 1 : 0].get(), 0, nullptr);
        wgpuRenderPassEncoderDraw(pass.get(), static_cast<std::uint32_t>(6 * (run.end - run.first)), 1,
                                  static_cast<std::uint32_t>(6 * run.first), 0);
    }
    wgpuRenderPassEncoderEnd(pass.get());
    pass.reset();
    WGPUCommandBufferDescriptor cmd_desc{};
    CommandBuffer commands(wgpuCommandEncoderFinish(encoder.get(), &cmd_desc));
    const WGPUCommandBuffer list[] = {commands.get()};
    wgpuQueueSubmit(gpu.queue(), 1, list);
}

}  // namespace kro_render
