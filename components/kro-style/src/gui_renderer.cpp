/*
 * Draws ImGui draw data into a texture view with WebGPU and keeps the pictures its commands refer
 * to. create builds the pipelines, samplers and uniform buffer once. upload and register_view go
 * through bind, which stores a Binding in bindings_ and uses its address as the ImTextureID;
 * render looks that address up before it draws. The TextureRef handed back carries a callback that
 * removes the Binding, and the shared alive_ flag lets such a reference outlive the renderer. The
 * font atlas is uploaded the same way, at the latest by render itself.
 */
#include "kro_style/gui_renderer.hpp"

#include <algorithm>
#include <vector>

#include "kro_assets/remaster.hpp"
#include "kro_render/handle.hpp"
#include "kro_render/overlay.hpp"
#include "kro_render/setup.hpp"

namespace kro_style {

using namespace kro_render;

namespace {

// Group 0 holds what stays the same for the whole pass and group 1 the picture, so changing
// pictures rebinds group 1 alone. Positions arrive in display units and fit takes them to clip
// space. The vertex colour multiplies the texel, so white shows a picture unchanged.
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

// One filter rules both steps: linear blends between mip levels as well as texels, nearest picks a
// single one of each.
Sampler gui_sampler(WGPUDevice device, WGPUAddressMode mode, WGPUFilterMode filter) {
    return make_sampler(device, "gui",
                        {.u = mode,
                         .v = mode,
                         .w = mode,
                         .filter = filter,
                         .mipmap = filter == WGPUFilterMode_Linear ? WGPUMipmapFilterMode_Linear
                                                                   : WGPUMipmapFilterMode_Nearest});
}

BindGroup picture_group(WGPUDevice device, WGPUBindGroupLayout layout, WGPUTextureView view, WGPUSampler sampler) {
    const WGPUBindGroupEntry entries[] = {view_binding(0, view), sampler_binding(1, sampler)};
    return bind_group(device, "gui texture", layout, entries);
}

// Draw lists past 65,536 vertices are split into commands with their own
// vertex offset, which the draws below use as their base vertex.
void announce_vertex_offsets() {
    // create may run before an ImGui context exists, and GetIO needs one. prepare_fonts calls this
    // again, so the flag is set once there is a context.
    if (ImGui::GetCurrentContext() != nullptr)
        ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
}

}  // namespace

// What one ImTextureID stands for. Its address is both the ID and the key in bindings_, so a
// Binding must stay where it was allocated for as long as draw commands may name it.
struct GuiRenderer::Binding {
    kro_render::Texture texture;  // empty for registered views
    TextureView view;             // empty for registered views
    BindGroup group;
    kro_render::GpuCharge charge;  // the GPU memory of an uploaded picture
};

std::unique_ptr<GuiRenderer> GuiRenderer::create(const Gpu& gpu, WGPUTextureFormat format) {
    std::unique_ptr<GuiRenderer> r(new GuiRenderer());
    // Only the address is kept, so the Gpu has to outlive the renderer.
    r->gpu_ = &gpu;
    r->format_ = format;
    WGPULimits limits{};
    // If the query fails, max_side_ keeps the value it was constructed with.
    if (wgpuDeviceGetLimits(gpu.device(), &limits) == WGPUStatus_Success && limits.maxTextureDimension2D > 0)
        r->max_side_ = limits.maxTextureDimension2D;
    const WGPUDevice device = gpu.device();

    const ShaderModule module = shader_module(device, GUI_WGSL, "gui");

    const WGPUBindGroupLayoutEntry uniform_layout_entry = uniform_entry(0, WGPUShaderStage_Vertex);
    r->uniform_layout_ = bind_group_layout(device, "gui fit", {&uniform_layout_entry, 1});
    const WGPUBindGroupLayoutEntry tex_entries[] = {
        texture_entry(0, WGPUTextureSampleType_Float, WGPUTextureViewDimension_2D),
        sampler_entry(1, WGPUSamplerBindingType_Filtering),
    };
    r->texture_layout_ = bind_group_layout(device, "gui texture", tex_entries);

    // 16 bytes are the two vec2<f32> of Fit, scale then translate, which render fills with four
    // floats.
    r->uniforms_ = uniform_buffer(device, "gui fit", 16);
    const WGPUBindGroupEntry ue = buffer_binding(0, r->uniforms_.get(), 16);
    r->uniform_group_ = bind_group(device, "gui fit", r->uniform_layout_.get(), {&ue, 1});

    r->clamp_linear_ = gui_sampler(device, WGPUAddressMode_ClampToEdge, WGPUFilterMode_Linear);
    r->repeat_linear_ = gui_sampler(device, WGPUAddressMode_Repeat, WGPUFilterMode_Linear);
    r->clamp_nearest_ = gui_sampler(device, WGPUAddressMode_ClampToEdge, WGPUFilterMode_Nearest);

    const WGPUBindGroupLayout groups[] = {r->uniform_layout_.get(), r->texture_layout_.get()};
    const PipelineLayout layout = pipeline_layout(device, "gui", groups);

    // The last number of each entry is the @location in the shader. Unorm8x4 turns the four packed
    // colour bytes into floats from 0 to 1, so 255 arrives as 1.0.
    static const WGPUVertexAttribute attributes[] = {
        {nullptr, WGPUVertexFormat_Float32x2, offsetof(ImDrawVert, pos), 0},
        {nullptr, WGPUVertexFormat_Float32x2, offsetof(ImDrawVert, uv), 1},
        {nullptr, WGPUVertexFormat_Unorm8x4, offsetof(ImDrawVert, col), 2},
    };
    const WGPUVertexBufferLayout vl = vertex_layout(sizeof(ImDrawVert), attributes);

    // The toolkit's colours are straight alpha.
    const WGPUBlendState blend{{WGPUBlendOperation_Add, WGPUBlendFactor_SrcAlpha, WGPUBlendFactor_OneMinusSrcAlpha},
                               {WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_OneMinusSrcAlpha}};
    WGPUColorTargetState target{};
    target.format = format;
    target.blend = &blend;
    target.writeMask = WGPUColorWriteMask_All;
    PipelineParts parts{.label = "gui", .layout = layout.get(), .module = module.get(), .vertices = &vl,
                        .targets = {&target, 1}};
    r->pipeline_ = render_pipeline(device, parts);
    // Premultiplied colours: an alpha of 0 adds the colour to what is below.
    const WGPUBlendState premultiplied{{WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_OneMinusSrcAlpha},
                                       {WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_OneMinusSrcAlpha}};
    // parts refers to target by pointer, so this change reaches the second pipeline, which
    // otherwise matches the first. It has to come after the first pipeline is made.
    target.blend = &premultiplied;
    parts.label = "gui premultiplied";
    r->premultiplied_ = render_pipeline(device, parts);
    announce_vertex_offsets();
    return r;
}

// Runs before the members are destroyed, so a TextureRef released from then on, font_texture_
// included, finds the flag false and leaves bindings_ alone.
GuiRenderer::~GuiRenderer() { *alive_ = false; }

// These two are markers and do nothing when called. Added to a draw list as callbacks, they are
// recognised by address in render, which then switches the pipeline.
void GuiRenderer::blend_premultiplied(const ImDrawList*, const ImDrawCmd*) {}
void GuiRenderer::blend_straight(const ImDrawList*, const ImDrawCmd*) {}

// Shared by uploads and registered views; for the latter, owned is empty. Without linear the
// sampler clamps, whatever repeat says, as there is no repeating nearest sampler.
TextureRef GuiRenderer::bind(WGPUTextureView view, std::uint32_t width, std::uint32_t height,
                             const TextureOptions& options, kro_render::Texture owned) {
    auto binding = std::make_unique<Binding>();
    binding->texture = std::move(owned);
    const WGPUSampler sampler = !options.linear ? clamp_nearest_.get()
                                : options.repeat ? repeat_linear_.get()
                                                 : clamp_linear_.get();
    binding->group = picture_group(gpu_->device(), texture_layout_.get(), view, sampler);
    // The key is taken before the move. Moving the unique_ptr into the map leaves the Binding
    // itself in place, so the address stays good as an ID.
    const Binding* key = binding.get();
    bindings_.emplace(key, std::move(binding));
    // The callback holds the flag weakly: it does nothing if the flag is gone or has been set to
    // false, and only otherwise uses this.
    std::weak_ptr<bool> alive = alive_;
    return std::make_shared<const Texture>(const_cast<Binding*>(key), width, height, [this, key, alive] {
        if (const auto a = alive.lock(); a && *a) bindings_.erase(key);
    });
}

TextureRef GuiRenderer::upload(std::string_view name, std::uint32_t width, std::uint32_t height,
                               std::span<const std::uint8_t> rgba, TextureOptions options) {
    // Gives nullptr for an empty picture, too few bytes or a side beyond the device limit. A 10 by
    // 10 picture needs 400 bytes, and surplus bytes are ignored. Widening to size_t first keeps
    // the product from being computed in 32 bits where size_t is wider.
    if (width == 0 || height == 0 || rgba.size() < std::size_t{width} * height * 4 || width > max_side_ ||
        height > max_side_)
        return nullptr;
    // The pixels are written as given; only a mip chain is made anew.
    std::vector<std::vector<std::uint8_t>> levels;
    if (options.mipmaps)
        levels = kro_assets::remaster::mip_chain(width, height, rgba.first(std::size_t{width} * height * 4));
    const auto count = static_cast<std::uint32_t>(options.mipmaps ? levels.size() : 1);
    auto made = kro_render::make_texture(gpu_->device(), {name, WGPUTextureFormat_RGBA8Unorm, {width, height, 1},
                                                          WGPUTextureUsage_CopyDst | WGPUTextureUsage_TextureBinding,
                                                          count});
    if (!made) return nullptr;  // past the GPU memory: shown as a picture that is not there
    for (std::uint32_t i = 0; i < count; ++i)
        write_rgba_level(gpu_->queue(), made->texture.get(), i, width, height,
                         options.mipmaps ? levels[i].data() : rgba.data());
    // A large picture's staging copy is let go before another is made.
    if (std::uint64_t{width} * height * 4 >= kro_render::LARGE_UPLOAD_BYTES) (void)gpu_->wait_idle();
    TextureView view(wgpuTextureCreateView(made->texture.get(), nullptr));
    // bind needs the view for the bind group, but the Binding that will own it does not exist yet.
    // The raw handle is therefore passed first, and the view and the memory charge are moved in
    // afterwards, to be released together with the Binding.
    const WGPUTextureView raw = view.get();
    TextureRef ref = bind(raw, width, height, options, std::move(made->texture));
    Binding& binding = *bindings_.at(static_cast<const Binding*>(ref->id()));
    binding.view = std::move(view);
    binding.charge = std::move(made->charge);
    return ref;
}

// The Binding keeps no texture, view or charge of its own here; the memory behind the view remains
// the caller's concern.
TextureRef GuiRenderer::register_view(WGPUTextureView view, std::uint32_t width, std::uint32_t height, bool linear) {
    return bind(view, width, height, TextureOptions{.linear = linear}, kro_render::Texture());
}

// Swaps what an existing ID shows, so references and commands holding that ID need no change. The
// width and height in its TextureRef stay as they were, and the new sampler clamps even if the old
// one repeated. An unknown ID gives false.
bool GuiRenderer::replace_view(ImTextureID id, WGPUTextureView view, bool linear) {
    const auto found = bindings_.find(static_cast<const Binding*>(id));
    if (found == bindings_.end()) return false;
    found->second->group = picture_group(gpu_->device(), texture_layout_.get(), view,
                                         linear ? clamp_linear_.get() : clamp_nearest_.get());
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
    // The atlas stores just the raw ID, so font_texture_ must hold the reference that keeps the
    // Binding in the map. After a failed upload the ID is null, and the next prepare_fonts tries
    // again.
    io.Fonts->SetTexID(font_texture_ ? font_texture_->id() : nullptr);
}

// ImGui takes up the vertex offset flag when a frame begins, so a call before the first NewFrame
// lets that frame's lists use it. As long as TexID is set, the atlas is not uploaded again.
void GuiRenderer::prepare_fonts() {
    announce_vertex_offsets();
    if (ImGui::GetIO().Fonts->TexID == nullptr) upload_fonts();
}

// Joins all draw lists into one vertex and one index buffer and draws them in a single pass. With
// null or empty data the pass still runs, so a requested clear takes place. width and height must
// be the target's size in pixels, since the scissor rectangles are clamped to them.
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
        vb = filled_buffer(gpu_->device(), gpu_->queue(), "gui vertices", WGPUBufferUsage_Vertex, vertices.data(),
                           vertices.size() * sizeof(ImDrawVert));
        ib = filled_buffer(gpu_->device(), gpu_->queue(), "gui indices", WGPUBufferUsage_Index, indices.data(),
                           indices.size() * sizeof(std::uint32_t));
        const float l = data->DisplayPos.x, t = data->DisplayPos.y;
        // At least 1, so that a display without area does not cause a division by zero.
        const float w = std::max(data->DisplaySize.x, 1.0f), h = std::max(data->DisplaySize.y, 1.0f);
        // Maps the display area to clip space and flips y, which points down in ImGui. For 800 by
        // 600 at the origin, scale is (0.0025, -0.00333) and translate (-1, 1), so (400, 300)
        // lands on (0, 0) and (800, 600) on (1, -1).
        const float fit[4] = {2.0f / w, -2.0f / h, -1.0f - l * 2.0f / w, 1.0f + t * 2.0f / h};
        wgpuQueueWriteBuffer(gpu_->queue(), uniforms_.get(), 0, fit, sizeof fit);
    }

    const CommandEncoder encoder = command_encoder(gpu_->device());
    // Without a clear colour the target's contents are loaded, and the GUI is drawn over them.
    const WGPURenderPassColorAttachment colour =
        colour_attachment(target, clear ? WGPULoadOp_Clear : WGPULoadOp_Load,
                          clear ? WGPUColor{clear->x, clear->y, clear->z, clear->w} : WGPUColor{});
    RenderPass pass = begin_pass(encoder.get(), "gui", {&colour, 1});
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
                // A pipeline chosen here stays in force, across draw lists too, until another
                // marker changes it. ImDrawCallback_ResetRenderState is a special value and not a
                // function, so it has to be compared before the general call.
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
                // The ID is looked up and not dereferenced, so a command with a null or unknown
                // texture is skipped.
                const auto found = bindings_.find(static_cast<const Binding*>(cmd.GetTexID()));
                if (found == bindings_.end() || cmd.ElemCount == 0) continue;
                // Clip rectangles are in display units and scissors in target pixels: (10, 20) to
                // (110, 70) at a scale of 2 becomes (20, 40) to (220, 140), a scissor of 200 by
                // 100. WebGPU rejects a scissor that reaches outside the target, hence the
                // clamping.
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
                // Indices count from the start of their own list, so the list's place in the
                // joined buffers is added. If the first list has 100 vertices and 150 indices, a
                // command in the second with IdxOffset 30 and VtxOffset 0 starts at index 180 with
                // base vertex 100.
                wgpuRenderPassEncoderDrawIndexed(pass.get(), cmd.ElemCount, 1, idx_base + cmd.IdxOffset,
                                                 static_cast<std::int32_t>(vtx_base + cmd.VtxOffset), 0);
            }
            // Advanced by the full buffer sizes, whichever commands were skipped, because the
            // buffers were joined whole and in this order.
            vtx_base += static_cast<std::uint32_t>(list->VtxBuffer.Size);
            idx_base += static_cast<std::uint32_t>(list->IdxBuffer.Size);
        }
    }
    // The pass must be ended before the commands of its encoder can be submitted.
    wgpuRenderPassEncoderEnd(pass.get());
    pass.reset();
    submit(gpu_->queue(), encoder.get());
}

}  // namespace kro_style
