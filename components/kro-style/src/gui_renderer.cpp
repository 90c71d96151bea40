#include "kro_style/gui_renderer.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include "kro_assets/remaster.hpp"
#include "kro_render/handle.hpp"

namespace kro_style {

using namespace kro_render;

namespace {

constexpr std::string_view GUI_WGSL = R"wgsl(
struct Fit { scale: vec2<f32>, translate: vec2<f32> };
@group(0) @binding(0) var<uniform> fit: Fit;
@group(1) @binding(0) var picture: texture_2d<f32>;
@group(1) @binding(1) var picture_sampler: sampler;

struct VsOut {
    @builtin(position) clip: vec4<f32>,
    @location(0) uv: vec2<f32>,
    @location(1) colour: vec4<f32>,
};

@vertex
fn vs_main(@location(0) position: vec2<f32>, @location(1) uv: vec2<f32>, @location(2) colour: vec4<f32>) -> VsOut {
    var out: VsOut;
    out.clip = vec4<f32>(position * fit.scale + fit.translate, 0.0, 1.0);
    out.uv = uv;
    out.colour = colour;
    return out;
}

@fragment
fn fs_main(in: VsOut) -> @location(0) vec4<f32> {
    return in.colour * textureSample(picture, picture_sampler, in.uv);
}
)wgsl";

Sampler make_sampler(WGPUDevice device, WGPUAddressMode mode, WGPUFilterMode filter) {
    WGPUSamplerDescriptor d{};
    d.label = string_view("gui");
    d.addressModeU = d.addressModeV = d.addressModeW = mode;
    d.magFilter = d.minFilter = filter;
    d.mipmapFilter = filter == WGPUFilterMode_Linear ? WGPUMipmapFilterMode_Linear : WGPUMipmapFilterMode_Nearest;
    d.lodMinClamp = 0.0f;
    d.lodMaxClamp = 32.0f;
    d.maxAnisotropy = 1;
    return Sampler(wgpuDeviceCreateSampler(device, &d));
}

Buffer filled_buffer(const Gpu& gpu, WGPUFlags usage, const void* data, std::size_t size, const char* label) {
    const std::size_t padded = (size + 3) & ~std::size_t{3};
    WGPUBufferDescriptor d{};
    d.label = string_view(label);
    d.usage = usage | WGPUBufferUsage_CopyDst;
    d.size = std::max<std::size_t>(padded, 4);
    Buffer b(wgpuDeviceCreateBuffer(gpu.device(), &d));
    if (size == padded) {
        wgpuQueueWriteBuffer(gpu.queue(), b.get(), 0, data, size);
    } else {
        std::vector<std::uint8_t> bytes(padded, 0);
        std::memcpy(bytes.data(), data, size);
        wgpuQueueWriteBuffer(gpu.queue(), b.get(), 0, bytes.data(), padded);
    }
    return b;
}

}  // namespace

struct GuiRenderer::Binding {
    kro_render::Texture texture;  // empty for registered views
    TextureView view;             // empty for registered views
    BindGroup group;
};

std::unique_ptr<GuiRenderer> GuiRenderer::create(const Gpu& gpu, WGPUTextureFormat format) {
    std::unique_ptr<GuiRenderer> r(new GuiRenderer());
    r->gpu_ = &gpu;
    r->format_ = format;
    WGPULimits limits{};
    if (wgpuDeviceGetLimits(gpu.device(), &limits) == WGPUStatus_Success && limits.maxTextureDimension2D > 0)
        r->max_side_ = limits.maxTextureDimension2D;
    const WGPUDevice device = gpu.device();

    WGPUShaderSourceWGSL source{};
    source.chain.sType = WGPUSType_ShaderSourceWGSL;
    source.code = string_view(GUI_WGSL);
    WGPUShaderModuleDescriptor module_desc{};
    module_desc.nextInChain = &source.chain;
    module_desc.label = string_view("gui");
    const ShaderModule module(wgpuDeviceCreateShaderModule(device, &module_desc));

    WGPUBindGroupLayoutEntry uniform_entry{};
    uniform_entry.binding = 0;
    uniform_entry.visibility = WGPUShaderStage_Vertex;
    uniform_entry.buffer.type = WGPUBufferBindingType_Uniform;
    WGPUBindGroupLayoutDescriptor ul{};
    ul.label = string_view("gui fit");
    ul.entryCount = 1;
    ul.entries = &uniform_entry;
    r->uniform_layout_ = BindGroupLayout(wgpuDeviceCreateBindGroupLayout(device, &ul));

    WGPUBindGroupLayoutEntry tex_entries[2]{};
    tex_entries[0].binding = 0;
    tex_entries[0].visibility = WGPUShaderStage_Fragment;
    tex_entries[0].texture.sampleType = WGPUTextureSampleType_Float;
    tex_entries[0].texture.viewDimension = WGPUTextureViewDimension_2D;
    tex_entries[1].binding = 1;
    tex_entries[1].visibility = WGPUShaderStage_Fragment;
    tex_entries[1].sampler.type = WGPUSamplerBindingType_Filtering;
    WGPUBindGroupLayoutDescriptor tl{};
    tl.label = string_view("gui texture");
    tl.entryCount = 2;
    tl.entries = tex_entries;
    r->texture_layout_ = BindGroupLayout(wgpuDeviceCreateBindGroupLayout(device, &tl));

    WGPUBufferDescriptor ub{};
    ub.label = string_view("gui fit");
    ub.usage = WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst;
    ub.size = 16;
    r->uniforms_ = Buffer(wgpuDeviceCreateBuffer(device, &ub));
    WGPUBindGroupEntry ue{};
    ue.binding = 0;
    ue.buffer = r->uniforms_.get();
    ue.size = 16;
    WGPUBindGroupDescriptor ug{};
    ug.label = string_view("gui fit");
    ug.layout = r->uniform_layout_.get();
    ug.entryCount = 1;
    ug.entries = &ue;
    r->uniform_group_ = BindGroup(wgpuDeviceCreateBindGroup(device, &ug));

    r->clamp_linear_ = make_sampler(device, WGPUAddressMode_ClampToEdge, WGPUFilterMode_Linear);
    r->repeat_linear_ = make_sampler(device, WGPUAddressMode_Repeat, WGPUFilterMode_Linear);
    r->clamp_nearest_ = make_sampler(device, WGPUAddressMode_ClampToEdge, WGPUFilterMode_Nearest);

    const WGPUBindGroupLayout groups[] = {r->uniform_layout_.get(), r->texture_layout_.get()};
    WGPUPipelineLayoutDescriptor pl{};
    pl.label = string_view("gui");
    pl.bindGroupLayoutCount = 2;
    pl.bindGroupLayouts = groups;
    const PipelineLayout layout(wgpuDeviceCreatePipelineLayout(device, &pl));

    static const WGPUVertexAttribute attributes[] = {
        {nullptr, WGPUVertexFormat_Float32x2, offsetof(ImDrawVert, pos), 0},
        {nullptr, WGPUVertexFormat_Float32x2, offsetof(ImDrawVert, uv), 1},
        {nullptr, WGPUVertexFormat_Unorm8x4, offsetof(ImDrawVert, col), 2},
    };
    WGPUVertexBufferLayout vl{};
    vl.stepMode = WGPUVertexStepMode_Vertex;
    vl.arrayStride = sizeof(ImDrawVert);
    vl.attributeCount = std::size(attributes);
    vl.attributes = attributes;

    // The toolkit's colours are straight alpha.
    const WGPUBlendState blend{{WGPUBlendOperation_Add, WGPUBlendFactor_SrcAlpha, WGPUBlendFactor_OneMinusSrcAlpha},
                               {WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_OneMinusSrcAlpha}};
    WGPUColorTargetState target{};
    target.format = format;
    target.blend = &blend;
    target.writeMask = WGPUColorWriteMask_All;
    WGPUFragmentState fragment{};
    fragment.module = module.get();
    fragment.entryPoint = string_view("fs_main");
    fragment.targetCount = 1;
    fragment.targets = &target;
    WGPURenderPipelineDescriptor desc{};
    desc.label = string_view("gui");
    desc.layout = layout.get();
    desc.vertex.module = module.get();
    desc.vertex.entryPoint = string_view("vs_main");
    desc.vertex.bufferCount = 1;
    desc.vertex.buffers = &vl;
    desc.primitive.topology = WGPUPrimitiveTopology_TriangleList;
    desc.primitive.stripIndexFormat = WGPUIndexFormat_Undefined;
    desc.primitive.frontFace = WGPUFrontFace_CCW;
    desc.primitive.cullMode = WGPUCullMode_None;
    desc.multisample.count = 1;
    desc.multisample.mask = 0xFFFFFFFFu;
    desc.fragment = &fragment;
    r->pipeline_ = RenderPipeline(wgpuDeviceCreateRenderPipeline(device, &desc));
    // Premultiplied colours: an alpha of 0 adds the colour to what is below.
    const WGPUBlendState premultiplied{{WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_OneMinusSrcAlpha},
                                       {WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_OneMinusSrcAlpha}};
    target.blend = &premultiplied;
    desc.label = string_view("gui premultiplied");
    r->premultiplied_ = RenderPipeline(wgpuDeviceCreateRenderPipeline(device, &desc));
    return r;
}

GuiRenderer::~GuiRenderer() { *alive_ = false; }

void GuiRenderer::blend_premultiplied(const ImDrawList*, const ImDrawCmd*) {}
void GuiRenderer::blend_straight(const ImDrawList*, const ImDrawCmd*) {}

TextureRef GuiRenderer::bind(WGPUTextureView view, std::uint32_t width, std::uint32_t height,
                             const TextureOptions& options, kro_render::Texture owned) {
    auto binding = std::make_unique<Binding>();
    binding->texture = std::move(owned);
    WGPUBindGroupEntry entries[2]{};
    entries[0].binding = 0;
    entries[0].textureView = view;
    entries[1].binding = 1;
    entries[1].sampler = !options.linear ? clamp_nearest_.get()
                         : options.repeat ? repeat_linear_.get()
                                          : clamp_linear_.get();
    WGPUBindGroupDescriptor bg{};
    bg.label = string_view("gui texture");
    bg.layout = texture_layout_.get();
    bg.entryCount = 2;
    bg.entries = entries;
    binding->group = BindGroup(wgpuDeviceCreateBindGroup(gpu_->device(), &bg));
    const Binding* key = binding.get();
    bindings_.emplace(key, std::move(binding));
    std::weak_ptr<bool> alive = alive_;
    return std::make_shared<const Texture>(const_cast<Binding*>(key), width, height, [this, key, alive] {
        if (const auto a = alive.lock(); a && *a) bindings_.erase(key);
    });
}

TextureRef GuiRenderer::upload(std::string_view name, std::uint32_t width, std::uint32_t height,
                               std::span<const std::uint8_t> rgba, TextureOptions options) {
    if (width == 0 || height == 0 || rgba.size() < std::size_t{width} * height * 4 || width > max_side_ ||
        height > max_side_)
        return nullptr;
    std::vector<std::vector<std::uint8_t>> levels;
    if (options.mipmaps)
        levels = kro_assets::remaster::mip_chain(width, height, rgba.first(std::size_t{width} * height * 4));
    else
        levels.emplace_back(rgba.begin(), rgba.begin() + std::size_t{width} * height * 4);
    const std::string label(name);
    WGPUTextureDescriptor desc{};
    desc.label = string_view(label);
    desc.usage = WGPUTextureUsage_CopyDst | WGPUTextureUsage_TextureBinding;
    desc.dimension = WGPUTextureDimension_2D;
    desc.size = {width, height, 1};
    desc.format = WGPUTextureFormat_RGBA8Unorm;
    desc.mipLevelCount = static_cast<std::uint32_t>(levels.size());
    desc.sampleCount = 1;
    kro_render::Texture texture(wgpuDeviceCreateTexture(gpu_->device(), &desc));
    for (std::uint32_t i = 0; i < levels.size(); ++i) {
        const std::uint32_t w = std::max(width >> i, 1u), h = std::max(height >> i, 1u);
        WGPUTexelCopyTextureInfo dest{};
        dest.texture = texture.get();
        dest.mipLevel = i;
        dest.aspect = WGPUTextureAspect_All;
        const WGPUTexelCopyBufferLayout layout{0, 4 * w, h};
        const WGPUExtent3D extent{w, h, 1};
        wgpuQueueWriteTexture(gpu_->queue(), &dest, levels[i].data(), levels[i].size(), &layout, &extent);
    }
    TextureView view(wgpuTextureCreateView(texture.get(), nullptr));
    const WGPUTextureView raw = view.get();
    TextureRef ref = bind(raw, width, height, options, std::move(texture));
    bindings_.at(static_cast<const Binding*>(ref->id()))->view = std::move(view);
    return ref;
}

TextureRef GuiRenderer::register_view(WGPUTextureView view, std::uint32_t width, std::uint32_t height, bool linear) {
    return bind(view, width, height, TextureOptions{.linear = linear}, kro_render::Texture());
}

bool GuiRenderer::replace_view(ImTextureID id, WGPUTextureView view, bool linear) {
    const auto found = bindings_.find(static_cast<const Binding*>(id));
    if (found == bindings_.end()) return false;
    WGPUBindGroupEntry entries[2]{};
    entries[0].binding = 0;
    entries[0].textureView = view;
    entries[1].binding = 1;
    entries[1].sampler = linear ? clamp_linear_.get() : clamp_nearest_.get();
    WGPUBindGroupDescriptor bg{};
    bg.label = string_view("gui texture");
    bg.layout = texture_layout_.get();
    bg.entryCount = 2;
    bg.entries = entries;
    found->second->group = BindGroup(wgpuDeviceCreateBindGroup(gpu_->device(), &bg));
    return true;
}

void GuiRenderer::upload_fonts() {
    ImGuiIO& io = ImGui::GetIO();
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    if (pixels == nullptr || w <= 0 || h <= 0) return;
    font_texture_ = upload("gui fonts", static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h),
                           {pixels, std::size_t(w) * h * 4}, TextureOptions{.linear = true});
    io.Fonts->SetTexID(font_texture_ ? font_texture_->id() : nullptr);
}

void GuiRenderer::prepare_fonts() {
    if (ImGui::GetIO().Fonts->TexID == nullptr) upload_fonts();
}

void GuiRenderer::render(ImDrawData* data, WGPUTextureView target, std::uint32_t width, std::uint32_t height,
                         std::optional<ImVec4> clear) {
    prepare_fonts();
    std::vector<ImDrawVert> vertices;
    std::vector<std::uint32_t> indices;  // widened: the GPU layer speaks 32-bit indices
    if (data != nullptr) {
        vertices.reserve(static_cast<std::size_t>(data->TotalVtxCount));
        indices.reserve(static_cast<std::size_t>(data->TotalIdxCount));
        for (int n = 0; n < data->CmdListsCount; ++n) {
            const ImDrawList* list = data->CmdLists[n];
            vertices.insert(vertices.end(), list->VtxBuffer.begin(), list->VtxBuffer.end());
            indices.insert(indices.end(), list->IdxBuffer.begin(), list->IdxBuffer.end());
        }
    }
    Buffer vb, ib;
    if (!vertices.empty()) {
        vb = filled_buffer(*gpu_, WGPUBufferUsage_Vertex, vertices.data(), vertices.size() * sizeof(ImDrawVert),
                           "gui vertices");
        ib = filled_buffer(*gpu_, WGPUBufferUsage_Index, indices.data(), indices.size() * sizeof(std::uint32_t),
                           "gui indices");
        const float l = data->DisplayPos.x, t = data->DisplayPos.y;
        const float w = std::max(data->DisplaySize.x, 1.0f), h = std::max(data->DisplaySize.y, 1.0f);
        const float fit[4] = {2.0f / w, -2.0f / h, -1.0f - l * 2.0f / w, 1.0f + t * 2.0f / h};
        wgpuQueueWriteBuffer(gpu_->queue(), uniforms_.get(), 0, fit, sizeof fit);
    }

    WGPUCommandEncoderDescriptor enc_desc{};
    const CommandEncoder encoder(wgpuDeviceCreateCommandEncoder(gpu_->device(), &enc_desc));
    WGPURenderPassColorAttachment colour{};
    colour.view = target;
    colour.depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
    colour.loadOp = clear ? WGPULoadOp_Clear : WGPULoadOp_Load;
    colour.storeOp = WGPUStoreOp_Store;
    if (clear) colour.clearValue = {clear->x, clear->y, clear->z, clear->w};
    WGPURenderPassDescriptor pass_desc{};
    pass_desc.label = string_view("gui");
    pass_desc.colorAttachmentCount = 1;
    pass_desc.colorAttachments = &colour;
    RenderPass pass(wgpuCommandEncoderBeginRenderPass(encoder.get(), &pass_desc));
    if (!vertices.empty()) {
        const ImVec2 off = data->DisplayPos, scale = data->FramebufferScale;
        wgpuRenderPassEncoderSetPipeline(pass.get(), pipeline_.get());
        wgpuRenderPassEncoderSetVertexBuffer(pass.get(), 0, vb.get(), 0, WGPU_WHOLE_SIZE);
        wgpuRenderPassEncoderSetIndexBuffer(pass.get(), ib.get(),
                                            WGPUIndexFormat_Uint32,
                                            0, WGPU_WHOLE_SIZE);
        wgpuRenderPassEncoderSetBindGroup(pass.get(), 0, uniform_group_.get(), 0, nullptr);
        std::uint32_t vtx_base = 0, idx_base = 0;
        for (int n = 0; n < data->CmdListsCount; ++n) {
            const ImDrawList* list = data->CmdLists[n];
            for (const ImDrawCmd& cmd : list->CmdBuffer) {
                if (cmd.UserCallback != nullptr) {
                    if (cmd.UserCallback == &GuiRenderer::blend_premultiplied)
                        wgpuRenderPassEncoderSetPipeline(pass.get(), premultiplied_.get());
                    else if (cmd.UserCallback == &GuiRenderer::blend_straight ||
                             cmd.UserCallback == ImDrawCallback_ResetRenderState)
                        wgpuRenderPassEncoderSetPipeline(pass.get(), pipeline_.get());
                    else
                        cmd.UserCallback(list, &cmd);
                    continue;
                }
                const auto found = bindings_.find(static_cast<const Binding*>(cmd.GetTexID()));
                if (found == bindings_.end() || cmd.ElemCount == 0) continue;
                const float x0 = std::clamp((cmd.ClipRect.x - off.x) * scale.x, 0.0f, static_cast<float>(width));
                const float y0 = std::clamp((cmd.ClipRect.y - off.y) * scale.y, 0.0f, static_cast<float>(height));
                const float x1 = std::clamp((cmd.ClipRect.z - off.x) * scale.x, 0.0f, static_cast<float>(width));
                const float y1 = std::clamp((cmd.ClipRect.w - off.y) * scale.y, 0.0f, static_cast<float>(height));
                if (x1 <= x0 || y1 <= y0) continue;
                wgpuRenderPassEncoderSetScissorRect(pass.get(), static_cast<std::uint32_t>(x0),
                                                    static_cast<std::uint32_t>(y0),
                                                    static_cast<std::uint32_t>(x1 - x0),
                                                    static_cast<std::uint32_t>(y1 - y0));
                wgpuRenderPassEncoderSetBindGroup(pass.get(), 1, found->second->group.get(), 0, nullptr);
                wgpuRenderPassEncoderDrawIndexed(pass.get(), cmd.ElemCount, 1, idx_base + cmd.IdxOffset,
                                                 static_cast<std::int32_t>(vtx_base + cmd.VtxOffset), 0);
            }
            vtx_base += static_cast<std::uint32_t>(list->VtxBuffer.Size);
            idx_base += static_cast<std::uint32_t>(list->IdxBuffer.Size);
        }
    }
    wgpuRenderPassEncoderEnd(pass.get());
    pass.reset();
    WGPUCommandBufferDescriptor cmd_desc{};
    const CommandBuffer commands(wgpuCommandEncoderFinish(encoder.get(), &cmd_desc));
    const WGPUCommandBuffer list[] = {commands.get()};
    wgpuQueueSubmit(gpu_->queue(), 1, list);
}

}  // namespace kro_style
