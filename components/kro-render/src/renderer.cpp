// The model renderer: camera maths, the model pipelines, the original
// look's frame and the draw order of every model pass.

#include <algorithm>
#include <cmath>
#include <set>

#include "kro_formats/text_helpers.hpp"
#include "kro_render/lib.hpp"
#include "kro_render/remaster_look.hpp"
#include "shaders.inc"

namespace kro_render {

namespace {

using V3d = std::array<double, 3>;

V3d widen(const Vec3& v) { return {v[0], v[1], v[2]}; }
V3d sub(const V3d& a, const V3d& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
double dot(const V3d& a, const V3d& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
V3d cross(const V3d& a, const V3d& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
V3d normalize(const V3d& v) {
    const double l = std::sqrt(dot(v, v));
    return {v[0] / l, v[1] / l, v[2] / l};
}

const WGPUBlendState* blend_of(BlendKind kind) {
    static const WGPUBlendState alpha{
        {WGPUBlendOperation_Add, WGPUBlendFactor_SrcAlpha, WGPUBlendFactor_OneMinusSrcAlpha},
        {WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_OneMinusSrcAlpha}};
    static const WGPUBlendState lightmap{{WGPUBlendOperation_Add, WGPUBlendFactor_Dst, WGPUBlendFactor_Src},
                                         {WGPUBlendOperation_Add, WGPUBlendFactor_Zero, WGPUBlendFactor_One}};
    static const WGPUBlendState additive{{WGPUBlendOperation_Add, WGPUBlendFactor_SrcAlpha, WGPUBlendFactor_One},
                                         {WGPUBlendOperation_Add, WGPUBlendFactor_Zero, WGPUBlendFactor_One}};
    switch (kind) {
    case BlendKind::Alpha: return &alpha;
    case BlendKind::Lightmap: return &lightmap;
    case BlendKind::Additive: return &additive;
    case BlendKind::Opaque:
    case BlendKind::DepthOnly: return nullptr;
    }
    return nullptr;
}

}  // namespace

std::optional<Look> parse_look(std::string_view word) {
    const std::string lower = kro_formats::text::ascii_lower(word);
    if (lower == "original") return Look::Original;
    if (lower == "remaster" || lower == "remastered") return Look::Remastered;
    return std::nullopt;
}

std::string_view blend_kind_name(BlendKind kind) {
    switch (kind) {
    case BlendKind::Opaque: return "Opaque";
    case BlendKind::Alpha: return "Alpha";
    case BlendKind::Lightmap: return "Lightmap";
    case BlendKind::Additive: return "Additive";
    case BlendKind::DepthOnly: return "DepthOnly";
    }
    return "Opaque";
}

std::string pipeline_label(const PipelineKey& key) {
    std::string label(blend_kind_name(key.kind));
    if (key.depth_write == 0) label += ", no depth write";
    if (key.two_sided == 1) label += ", two-sided";
    return label;
}

std::array<PipelineKey, 20> stock_pipeline_keys() {
    std::array<PipelineKey, 20> keys{};
    std::size_t i = 0;
    for (BlendKind kind : {BlendKind::Opaque, BlendKind::Alpha, BlendKind::Lightmap, BlendKind::Additive,
                           BlendKind::DepthOnly}) {
        keys[i++] = {1, kind, 0};
        keys[i++] = {0, kind, 0};
        keys[i++] = {1, kind, 1};
        keys[i++] = {0, kind, 1};
    }
    return keys;
}

std::string_view model_shader_source() { return MODEL_WGSL; }

Mat4 Camera::view_proj(float aspect) const {
    const V3d e = widen(eye);
    const V3d f = normalize(sub(widen(target), e));
    const V3d x = normalize(cross(widen(up), f));
    const V3d y = cross(f, x);
    const double view[16] = {x[0], y[0], f[0], 0.0, x[1], y[1], f[1], 0.0, x[2], y[2], f[2], 0.0,
                             -dot(x, e), -dot(y, e), -dot(f, e), 1.0};
    const double half = static_cast<double>(fovy) / 2.0;
    const double s = std::cos(half) / std::sin(half);
    const double n = near, fa = far;
    const double q = fa / (fa - n);
    const double a = aspect;
    const double proj[16] = {s / a, 0.0, 0.0, 0.0, 0.0, s, 0.0, 0.0, 0.0, 0.0, q, 1.0, 0.0, 0.0, -q * n, 0.0};
    Mat4 out{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k) sum += view[r * 4 + k] * proj[k * 4 + c];
            out[r * 4 + c] = static_cast<float>(sum);
        }
    return out;
}

RenderPipeline build_model_pipeline(WGPUDevice device, WGPUShaderModule module, WGPUPipelineLayout layout,
                                    WGPUTextureFormat format, std::span<const WGPUTextureFormat> extra_targets,
                                    const PipelineKey& key) {
    const std::string label = pipeline_label(key);
    static const WGPUVertexAttribute attributes[] = {
        {nullptr, WGPUVertexFormat_Float32x3, 0, 0},  {nullptr, WGPUVertexFormat_Float32x3, 12, 1},
        {nullptr, WGPUVertexFormat_Float32x2, 24, 2}, {nullptr, WGPUVertexFormat_Unorm8x4, 32, 3},
        {nullptr, WGPUVertexFormat_Uint32, 36, 4},
    };
    WGPUVertexBufferLayout vertex_layout{};
    vertex_layout.stepMode = WGPUVertexStepMode_Vertex;
    vertex_layout.arrayStride = sizeof(ModelVertex);
    vertex_layout.attributeCount = std::size(attributes);
    vertex_layout.attributes = attributes;

    WGPUDepthStencilState depth{};
    depth.format = WGPUTextureFormat_Depth32Float;
    depth.depthWriteEnabled = key.depth_write ? WGPUOptionalBool_True : WGPUOptionalBool_False;
    depth.depthCompare = WGPUCompareFunction_LessEqual;
    depth.stencilFront = {WGPUCompareFunction_Always, WGPUStencilOperation_Keep, WGPUStencilOperation_Keep,
                          WGPUStencilOperation_Keep};
    depth.stencilBack = depth.stencilFront;
    depth.stencilReadMask = 0;
    depth.stencilWriteMask = 0;

    std::vector<WGPUColorTargetState> targets;
    WGPUColorTargetState main{};
    main.format = format;
    main.blend = blend_of(key.kind);
    main.writeMask = key.kind == BlendKind::DepthOnly ? WGPUColorWriteMask_None : WGPUColorWriteMask_All;
    targets.push_back(main);
    for (WGPUTextureFormat extra : extra_targets) {
        WGPUColorTargetState t{};
        t.format = extra;
        t.writeMask = key.kind == BlendKind::Opaque ? WGPUColorWriteMask_All : WGPUColorWriteMask_None;
        targets.push_back(t);
    }

    WGPUFragmentState fragment{};
    fragment.module = module;
    fragment.entryPoint = string_view("fs_main");
    fragment.targetCount = targets.size();
    fragment.targets = targets.data();

    WGPURenderPipelineDescriptor desc{};
    desc.label = string_view(label);
    desc.layout = layout;
    desc.vertex.module = module;
    desc.vertex.entryPoint = string_view("vs_main");
    desc.vertex.bufferCount = 1;
    desc.vertex.buffers = &vertex_layout;
    desc.primitive.topology = WGPUPrimitiveTopology_TriangleList;
    desc.primitive.stripIndexFormat = WGPUIndexFormat_Undefined;
    desc.primitive.frontFace = WGPUFrontFace_CW;
    desc.primitive.cullMode = key.two_sided ? WGPUCullMode_None : WGPUCullMode_Back;
    desc.depthStencil = &depth;
    desc.multisample.count = 1;
    desc.multisample.mask = 0xFFFFFFFFu;
    desc.fragment = &fragment;
    return RenderPipeline(wgpuDeviceCreateRenderPipeline(device, &desc));
}

Renderer::Renderer(Renderer&&) noexcept = default;
Renderer& Renderer::operator=(Renderer&&) noexcept = default;
Renderer::~Renderer() = default;

Renderer Renderer::create(WGPUDevice device, WGPUQueue queue, WGPUTextureFormat target_format) {
    Renderer r;
    r.device_ = device;
    r.queue_ = queue;
    r.target_format_ = target_format;

    WGPUShaderSourceWGSL source{};
    source.chain.sType = WGPUSType_ShaderSourceWGSL;
    source.code = string_view(MODEL_WGSL);
    WGPUShaderModuleDescriptor module_desc{};
    module_desc.nextInChain = &source.chain;
    module_desc.label = string_view("model");
    r.module_ = ShaderModule(wgpuDeviceCreateShaderModule(device, &module_desc));

    auto layout = [&](std::string_view label, std::span<const WGPUBindGroupLayoutEntry> entries) {
        WGPUBindGroupLayoutDescriptor desc{};
        desc.label = string_view(label);
        desc.entryCount = entries.size();
        desc.entries = entries.data();
        return BindGroupLayout(wgpuDeviceCreateBindGroupLayout(device, &desc));
    };
    WGPUBindGroupLayoutEntry frame_entry{};
    frame_entry.binding = 0;
    frame_entry.visibility = WGPUShaderStage_Vertex | WGPUShaderStage_Fragment;
    frame_entry.buffer.type = WGPUBufferBindingType_Uniform;
    r.frame_layout_ = layout("frame", std::span(&frame_entry, 1));

    WGPUBindGroupLayoutEntry bones_entry{};
    bones_entry.binding = 0;
    bones_entry.visibility = WGPUShaderStage_Vertex;
    bones_entry.buffer.type = WGPUBufferBindingType_ReadOnlyStorage;
    r.bones_layout_ = layout("bones", std::span(&bones_entry, 1));

    WGPUBindGroupLayoutEntry material_entries[3]{};
    material_entries[0].binding = 0;
    material_entries[0].visibility = WGPUShaderStage_Fragment;
    material_entries[0].texture.sampleType = WGPUTextureSampleType_Float;
    material_entries[0].texture.viewDimension = WGPUTextureViewDimension_2D;
    material_entries[1].binding = 1;
    material_entries[1].visibility = WGPUShaderStage_Fragment;
    material_entries[1].sampler.type = WGPUSamplerBindingType_Filtering;
    material_entries[2].binding = 2;
    material_entries[2].visibility = WGPUShaderStage_Fragment;
    material_entries[2].buffer.type = WGPUBufferBindingType_Uniform;
    r.material_layout_ = layout("material", material_entries);

    const WGPUBindGroupLayout groups[] = {r.frame_layout_.get(), r.bones_layout_.get(), r.material_layout_.get()};
    WGPUPipelineLayoutDescriptor pl_desc{};
    pl_desc.label = string_view("model");
    pl_desc.bindGroupLayoutCount = 3;
    pl_desc.bindGroupLayouts = groups;
    r.pipeline_layout_ = PipelineLayout(wgpuDeviceCreatePipelineLayout(device, &pl_desc));

    for (std::uint8_t code = 0; code < 4; ++code) {
        WGPUSamplerDescriptor desc{};
        desc.label = string_view("model");
        desc.addressModeU = (code & 1) ? WGPUAddressMode_Repeat : WGPUAddressMode_ClampToEdge;
        desc.addressModeV = (code & 2) ? WGPUAddressMode_Repeat : WGPUAddressMode_ClampToEdge;
        desc.addressModeW = WGPUAddressMode_ClampToEdge;
        desc.magFilter = WGPUFilterMode_Linear;
        desc.minFilter = WGPUFilterMode_Linear;
        desc.mipmapFilter = WGPUMipmapFilterMode_Linear;
        desc.lodMinClamp = 0.0f;
        desc.lodMaxClamp = 32.0f;
        desc.compare = WGPUCompareFunction_Undefined;
        desc.maxAnisotropy = 16;
        r.samplers_[code] = Sampler(wgpuDeviceCreateSampler(device, &desc));
    }

    for (const PipelineKey& key : stock_pipeline_keys())
        r.pipelines_.insert_or_assign(
            key, build_model_pipeline(device, r.module_.get(), r.pipeline_layout_.get(), target_format, {}, key));

    WGPUBufferDescriptor frame_desc{};
    frame_desc.label = string_view("frame");
    frame_desc.usage = WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst;
    frame_desc.size = sizeof(FrameUniform);
    r.frame_buffer_ = Buffer(wgpuDeviceCreateBuffer(device, &frame_desc));
    WGPUBindGroupEntry frame_bind{};
    frame_bind.binding = 0;
    frame_bind.buffer = r.frame_buffer_.get();
    frame_bind.size = sizeof(FrameUniform);
    WGPUBindGroupDescriptor bg_desc{};
    bg_desc.label = string_view("frame");
    bg_desc.layout = r.frame_layout_.get();
    bg_desc.entryCount = 1;
    bg_desc.entries = &frame_bind;
    r.frame_bind_group_ = BindGroup(wgpuDeviceCreateBindGroup(device, &bg_desc));

    const bool srgb = target_format == WGPUTextureFormat_RGBA8UnormSrgb ||
                      target_format == WGPUTextureFormat_BGRA8UnormSrgb;
    r.texture_format_ = srgb ? WGPUTextureFormat_RGBA8UnormSrgb : WGPUTextureFormat_RGBA8Unorm;
    const std::vector<std::vector<std::uint8_t>> white_level = {{255, 255, 255, 255}};
    r.white_ = upload_plain_texture(device, queue, r.texture_format_, 1, 1, white_level, "white");
    return r;
}

FrameUniform Renderer::frame_uniform(const Camera& camera, float aspect) const {
    FrameUniform frame{};
    frame.view_proj = camera.view_proj(aspect);
    frame.ambient = {ambient[0], ambient[1], ambient[2], 0.0f};
    for (std::size_t i = 0; i < 3; ++i) {
        const Light& l = lights[i];
        frame.dirs[i] = {l.direction[0], l.direction[1], l.direction[2], 0.0f};
        frame.colours[i] = {l.colour[0], l.colour[1], l.colour[2], 0.0f};
    }
    return frame;
}

void Renderer::render(const Gpu& gpu, WGPUTextureView colour, WGPUTextureView depth, std::uint32_t width,
                      std::uint32_t height, std::span<const GpuModel* const> models, const Camera& camera) {
    render_to(gpu, colour, depth, {width, height}, {0, 0, width, height}, true, models, camera);
}

void Renderer::render_to(const Gpu& gpu, WGPUTextureView colour, WGPUTextureView depth,
                         std::array<std::uint32_t, 2> size, std::array<std::uint32_t, 4> viewport, bool clear,
                         std::span<const GpuModel* const> models, const Camera& camera) {
    if (look == Look::Remastered) {
        if (!remaster_) remaster_ = RemasterState::create(*this, gpu);
        // Depth targets are never smaller than 1 x 1.
        remaster_->render(*this, gpu, colour, depth, {std::max(size[0], 1u), std::max(size[1], 1u), 1}, viewport,
                          clear, camera, models);
        return;
    }
    const auto [x, y, w, h] = viewport;
    const float aspect = static_cast<float>(w) / static_cast<float>(std::max(h, 1u));
    const FrameUniform frame = frame_uniform(camera, aspect);
    wgpuQueueWriteBuffer(gpu.queue(), frame_buffer_.get(), 0, &frame, sizeof frame);

    WGPUCommandEncoderDescriptor enc_desc{};
    CommandEncoder encoder(wgpuDeviceCreateCommandEncoder(gpu.device(), &enc_desc));
    WGPURenderPassColorAttachment colour_at{};
    colour_at.view = colour;
    colour_at.depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
    colour_at.loadOp = clear ? WGPULoadOp_Clear : WGPULoadOp_Load;
    colour_at.storeOp = WGPUStoreOp_Store;
    colour_at.clearValue = {clear_colour[0], clear_colour[1], clear_colour[2], clear_colour[3]};
    WGPURenderPassDepthStencilAttachment depth_at{};
    depth_at.view = depth;
    depth_at.depthLoadOp = clear ? WGPULoadOp_Clear : WGPULoadOp_Load;
    depth_at.depthStoreOp = WGPUStoreOp_Store;
    depth_at.depthClearValue = 1.0f;
    WGPURenderPassDescriptor pass_desc{};
    pass_desc.label = string_view("models");
    pass_desc.colorAttachmentCount = 1;
    pass_desc.colorAttachments = &colour_at;
    pass_desc.depthStencilAttachment = &depth_at;
    RenderPass pass(wgpuCommandEncoderBeginRenderPass(encoder.get(), &pass_desc));
    wgpuRenderPassEncoderSetViewport(pass.get(), static_cast<float>(x), static_cast<float>(y), static_cast<float>(w),
                                     static_cast<float>(h), 0.0f, 1.0f);
    wgpuRenderPassEncoderSetScissorRect(pass.get(), x, y, w, h);
    wgpuRenderPassEncoderSetBindGroup(pass.get(), 0, frame_bind_group_.get(), 0, nullptr);
    draw_models(pass.get(), pipelines_, {}, models);
    wgpuRenderPassEncoderEnd(pass.get());
    pass.reset();
    WGPUCommandBufferDescriptor cmd_desc{};
    CommandBuffer commands(wgpuCommandEncoderFinish(encoder.get(), &cmd_desc));
    const WGPUCommandBuffer list[] = {commands.get()};
    wgpuQueueSubmit(gpu.queue(), 1, list);
}

void Renderer::bake_probes(const Gpu& gpu, std::span<const GpuModel* const> models, const Vec3& lo, const Vec3& hi,
                           std::array<std::uint32_t, 3> counts) {
    if (look != Look::Remastered) return;
    if (!remaster_) remaster_ = RemasterState::create(*this, gpu);
    remaster_->bake_probes(*this, gpu, models, lo, hi, counts);
}

void draw_models(WGPURenderPassEncoder pass, const PipelineMap& stock, std::span<const PipelineMap* const> pack_sets,
                 std::span<const GpuModel* const> models) {
    std::set<std::uint16_t> layers;
    for (const GpuModel* model : models)
        for (const GpuMaterial& m : model->materials) layers.insert(m.draw_layer);
    const PipelineMap* last_map = nullptr;
    std::optional<PipelineKey> last_key;
    for (std::uint16_t layer : layers) {
        for (const GpuModel* model : models) {
            bool bones_set = false;
            for (const GpuMesh& mesh : model->meshes) {
                const GpuMaterial& material = model->materials[mesh.material];
                if (material.draw_layer != layer) continue;
                if (!bones_set) {
                    wgpuRenderPassEncoderSetBindGroup(pass, 1, model->bones_bind_group.get(), 0, nullptr);
                    bones_set = true;
                }
                const PipelineMap* map = &stock;
                if (material.pack_material != 0 && material.pack_material - 1u < pack_sets.size() &&
                    pack_sets[material.pack_material - 1u] != nullptr)
                    map = pack_sets[material.pack_material - 1u];
                wgpuRenderPassEncoderSetBindGroup(pass, 2, material.bind_group.get(), 0, nullptr);
                wgpuRenderPassEncoderSetVertexBuffer(pass, 0, mesh.vertices.get(), 0, WGPU_WHOLE_SIZE);
                wgpuRenderPassEncoderSetIndexBuffer(pass, mesh.indices.get(), WGPUIndexFormat_Uint32, 0,
                                                    WGPU_WHOLE_SIZE);
                std::array<PipelineKey, 2> keys{};
                std::size_t count = 0;
                if (material.depth_prepass) keys[count++] = {1, BlendKind::DepthOnly, mesh.two_sided};
                keys[count++] = {material.depth_write, material.kind, mesh.two_sided};
                for (std::size_t k = 0; k < count; ++k) {
                    if (map != last_map || !last_key || !(*last_key == keys[k])) {
                        wgpuRenderPassEncoderSetPipeline(pass, map->at(keys[k]).get());
                        last_map = map;
                        last_key = keys[k];
                    }
                    wgpuRenderPassEncoderDrawIndexed(pass, mesh.index_count, 1, 0, 0, 0);
                }
            }
        }
    }
}

}  // namespace kro_render
