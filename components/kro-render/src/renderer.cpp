// The model renderer: camera maths, the model pipelines, the original
// look's frame and the draw order of every model pass.

#include <algorithm>
#include <cmath>
#include <set>

#include "kro_formats/text_helpers.hpp"
#include "kro_render/lib.hpp"
#include "kro_render/remaster_look.hpp"
#include "kro_render/setup.hpp"
#include "pass_states.hpp"
#include "shaders.inc"

namespace kro_render {

namespace {

using V3d = std::array<double, 3>;

// Camera maths runs in double so that differences between large positions keep their precision;
// view_proj rounds to float once, at the very end.
V3d widen(const Vec3& v) { return {v[0], v[1], v[2]}; }
V3d sub(const V3d& a, const V3d& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
double dot(const V3d& a, const V3d& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
V3d cross(const V3d& a, const V3d& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
// Needs a vector of non-zero length, since a zero one divides by zero. For view_proj that means
// the eye must differ from the target and up must not be parallel to the line of sight.
V3d normalize(const V3d& v) {
    const double l = std::sqrt(dot(v, v));
    return {v[0] / l, v[1] / l, v[2] / l};
}

// Returns the address of a static because WGPUColorTargetState holds its blend state by pointer,
// so the state must still be there when the pipeline is created. Null turns blending off.
const WGPUBlendState* blend_of(BlendKind kind) {
    // Colour is source times its alpha plus what the source leaves uncovered. Alpha accumulates as
    // coverage: 0.5 drawn over 0.5 gives 0.5 + 0.5 * 0.5 = 0.75.
    static const WGPUBlendState alpha{
        {WGPUBlendOperation_Add, WGPUBlendFactor_SrcAlpha, WGPUBlendFactor_OneMinusSrcAlpha},
        {WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_OneMinusSrcAlpha}};
    // Source times destination plus destination times source, so the result is twice their
    // product. A source of 0.5 leaves the destination as it was, and 0.75 over 0.4 gives 0.6. The
    // Zero and One factors keep the destination's alpha.
    static const WGPUBlendState lightmap{{WGPUBlendOperation_Add, WGPUBlendFactor_Dst, WGPUBlendFactor_Src},
                                         {WGPUBlendOperation_Add, WGPUBlendFactor_Zero, WGPUBlendFactor_One}};
    // Adds the source, scaled by its alpha, to what is there and leaves the destination's alpha
    // alone. Drawing can only brighten, so the order of additive draws among themselves hardly
    // matters.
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

// Matching ignores ASCII case and accepts two spellings of the remastered look. Other words give
// nullopt rather than a default, so the caller decides what an unknown word means.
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

// Builds the label from the blend kind and adds a suffix just for departures from the usual state.
// The key {0, Alpha, 1} becomes "Alpha, no depth write, two-sided".
std::string pipeline_label(const PipelineKey& key) {
    std::string label(blend_kind_name(key.kind));
    if (key.depth_write == 0) label += ", no depth write";
    if (key.two_sided == 1) label += ", two-sided";
    return label;
}

// Joins the names with commas, materials before posts, and skips empty names. An empty result is
// what render_to and bake_probes take to mean that no pack shader runs, so a set of nameless
// shaders counts as none there.
std::string pack_shader_names(const PackShaders& shaders) {
    std::string out;
    for (const PackMaterialShader& m : shaders.materials)
        if (!m.name.empty()) out += (out.empty() ? "" : ", ") + m.name;
    for (const PackPostShader& p : shaders.posts)
        if (!p.name.empty()) out += (out.empty() ? "" : ", ") + p.name;
    return out;
}

// Five blend kinds times depth write on or off times one or two sides make the 20 keys.
// draw_models looks pipelines up without a fallback, so a new blend kind has to be added here and
// the array size raised by four.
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

// Builds the view and projection for row vectors, with the translation in the last row, and
// multiplies view by projection. WGSL lays matrices out column by column, so the same sixteen
// floats read there as the matrix for column vectors.
Mat4 Camera::view_proj(float aspect) const {
    const V3d e = widen(eye);
    const V3d f = normalize(sub(widen(target), e));
    // The order up, forward makes the space left-handed: up (0,1,0) and forward (0,0,1) give right
    // (1,0,0), and depth grows along the line of sight. Swapping the operands would mirror the
    // picture and turn front faces into culled ones.
    const V3d x = normalize(cross(widen(up), f));
    const V3d y = cross(f, x);
    const double view[16] = {x[0], y[0], f[0], 0.0, x[1], y[1], f[1], 0.0, x[2], y[2], f[2], 0.0,
                             -dot(x, e), -dot(y, e), -dot(f, e), 1.0};
    const double half = static_cast<double>(fovy) / 2.0;
    // The cotangent of half the vertical field of view: 90 degrees gives 1, and a narrower angle
    // gives a larger scale.
    const double s = std::cos(half) / std::sin(half);
    const double n = near, fa = far;
    // A far plane at infinity (a stadium that sees "inf" far) is the limit
    // of the projection, not inf / inf.
    const double q = std::isinf(fa) && fa > 0.0 ? 1.0 : fa / (fa - n);
    const double a = aspect;
    // Depth runs from 0 at the near plane to 1 at the far plane, as WebGPU expects, with the view
    // depth as w. For near 1 and far 101, q is 1.01, and a point at 101 gives (1.01 * 101 - 1.01)
    // / 101 = 1.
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

// The layout points at the attribute array, so both are static and stay valid for each pipeline
// built from the returned reference.
const WGPUVertexBufferLayout& model_vertex_layout() {
    // Format, offset and shader location of the five attributes. The offsets 0, 12, 24, 32 and 36
    // must follow the field order of ModelVertex, and the locations must agree with the shader's
    // vertex inputs.
    static const WGPUVertexAttribute attributes[] = {
        {nullptr, WGPUVertexFormat_Float32x3, 0, 0},  {nullptr, WGPUVertexFormat_Float32x3, 12, 1},
        {nullptr, WGPUVertexFormat_Float32x2, 24, 2}, {nullptr, WGPUVertexFormat_Unorm8x4, 32, 3},
        {nullptr, WGPUVertexFormat_Uint32, 36, 4},
    };
    static const WGPUVertexBufferLayout layout = vertex_layout(sizeof(ModelVertex), attributes);
    return layout;
}

// Makes one pipeline for one key. The pass that uses it must have the same colour formats in the
// same order, the main one first and then the extra targets, or WebGPU rejects the draw.
RenderPipeline build_model_pipeline(WGPUDevice device, WGPUShaderModule module, WGPUPipelineLayout layout,
                                    WGPUTextureFormat format, std::span<const WGPUTextureFormat> extra_targets,
                                    const PipelineKey& key) {
    const std::string label = pipeline_label(key);
    const WGPUDepthStencilState depth = depth_state(key.depth_write != 0);

    std::vector<WGPUColorTargetState> targets;
    WGPUColorTargetState main{};
    main.format = format;
    main.blend = blend_of(key.kind);
    // A depth-only draw keeps the colour target in its list, because the pipeline must match the
    // pass's attachments, and masks out the writes instead.
    main.writeMask = key.kind == BlendKind::DepthOnly ? WGPUColorWriteMask_None : WGPUColorWriteMask_All;
    targets.push_back(main);
    for (WGPUTextureFormat extra : extra_targets) {
        WGPUColorTargetState t{};
        t.format = extra;
        // Extra targets take values from opaque surfaces alone. Blended and depth-only draws leave
        // in them what the opaque surface behind has written.
        t.writeMask = key.kind == BlendKind::Opaque ? WGPUColorWriteMask_All : WGPUColorWriteMask_None;
        targets.push_back(t);
    }

    return render_pipeline(device, {.label = label,
                                    .layout = layout,
                                    .module = module,
                                    .vertices = &model_vertex_layout(),
                                    .targets = targets,
                                    .depth = &depth,
                                    .front_face = WGPUFrontFace_CW,
                                    .cull = key.two_sided ? WGPUCullMode_None : WGPUCullMode_Back});
}

Renderer::Renderer(Renderer&&) noexcept = default;
Renderer& Renderer::operator=(Renderer&&) noexcept = default;
Renderer::~Renderer() = default;

// Builds the objects in order of dependence: layouts, then the pipeline layout, then the pipelines
// that use it. The pipelines are tied to target_format, so drawing to a target of another format
// needs another renderer.
Renderer Renderer::create(WGPUDevice device, WGPUQueue queue, WGPUTextureFormat target_format) {
    Renderer r;
    r.device_ = device;
    r.queue_ = queue;
    r.target_format_ = target_format;

    r.module_ = shader_module(device, MODEL_WGSL, "model");

    // Visible to both stages, since the one uniform carries the matrix as well as the ambient
    // colour and lights.
    const WGPUBindGroupLayoutEntry frame_entry = uniform_entry(0, WGPUShaderStage_Vertex | WGPUShaderStage_Fragment);
    r.frame_layout_ = bind_group_layout(device, "frame", {&frame_entry, 1});

    WGPUBindGroupLayoutEntry bones_entry{};
    bones_entry.binding = 0;
    bones_entry.visibility = WGPUShaderStage_Vertex;
    bones_entry.buffer.type = WGPUBufferBindingType_ReadOnlyStorage;
    r.bones_layout_ = bind_group_layout(device, "bones", {&bones_entry, 1});

    const WGPUBindGroupLayoutEntry material_entries[] = {
        texture_entry(0, WGPUTextureSampleType_Float, WGPUTextureViewDimension_2D),
        sampler_entry(1, WGPUSamplerBindingType_Filtering),
        uniform_entry(2, WGPUShaderStage_Fragment),
    };
    r.material_layout_ = bind_group_layout(device, "material", material_entries);

    // The position in this array is the group index: 0 for the frame, 1 for the bones, 2 for the
    // material. draw_models and render_to bind by these same numbers.
    const WGPUBindGroupLayout groups[] = {r.frame_layout_.get(), r.bones_layout_.get(), r.material_layout_.get()};
    r.pipeline_layout_ = pipeline_layout(device, "model", groups);

    // Bit 0 of the code repeats the texture along u and bit 1 along v, with clamping where the bit
    // is clear. Code 2 therefore clamps u and repeats v.
    for (std::uint8_t code = 0; code < 4; ++code)
        r.samplers_[code] = make_sampler(device, "model",
                                         {.u = (code & 1) ? WGPUAddressMode_Repeat : WGPUAddressMode_ClampToEdge,
                                          .v = (code & 2) ? WGPUAddressMode_Repeat : WGPUAddressMode_ClampToEdge,
                                          .anisotropy = 16});

    for (const PipelineKey& key : stock_pipeline_keys())
        r.pipelines_.insert_or_assign(
            key, build_model_pipeline(device, r.module_.get(), r.pipeline_layout_.get(), target_format, {}, key));

    r.frame_buffer_ = uniform_buffer(device, "frame", sizeof(FrameUniform));
    const WGPUBindGroupEntry frame_bind = buffer_binding(0, r.frame_buffer_.get(), sizeof(FrameUniform));
    r.frame_bind_group_ = bind_group(device, "frame", r.frame_layout_.get(), {&frame_bind, 1});

    // Pictures take an sRGB format exactly when the target has one of the two sRGB formats listed.
    // Decoding on sampling and encoding on writing then come in pairs, and without them both sides
    // work on the stored values.
    const bool srgb = target_format == WGPUTextureFormat_RGBA8UnormSrgb ||
                      target_format == WGPUTextureFormat_BGRA8UnormSrgb;
    r.texture_format_ = srgb ? WGPUTextureFormat_RGBA8UnormSrgb : WGPUTextureFormat_RGBA8Unorm;
    // The renderer's own white, no picture of a load: made outside the budget
    // of the load in scope (a match opens its budget before the renderer).
    r.white_ = stand_in_texture(device, queue, r.texture_format_);
    return r;
}

// Packs ambient, directions and colours into four floats apiece because array elements in a WGSL
// uniform sit 16 bytes apart. The fourth float is filler.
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

// Draws to the whole target and clears it first. To place several views in one target, call
// render_to with a viewport for each.
void Renderer::render(const Gpu& gpu, WGPUTextureView colour, WGPUTextureView depth, std::uint32_t width,
                      std::uint32_t height, std::span<const GpuModel* const> models, const Camera& camera) {
    render_to(gpu, colour, depth, {width, height}, {0, 0, width, height}, true, models, camera);
}

// The viewport is x, y, width, height. Clearing acts on the whole attachment and not just on the
// viewport, so when views share a target, the first call should clear and the later ones pass
// false.
void Renderer::render_to(const Gpu& gpu, WGPUTextureView colour, WGPUTextureView depth,
                         std::array<std::uint32_t, 2> size, std::array<std::uint32_t, 4> viewport, bool clear,
                         std::span<const GpuModel* const> all_models, const Camera& camera) {
    // The frame's fill: a model that would cover it too many times is left out, told once.
    const float frame_aspect = static_cast<float>(viewport[2]) / static_cast<float>(std::max(viewport[3], 1u));
    // Names already told are remembered in fill_told_, so a model left out in frame after frame
    // gives one line. The set stops growing at 1024 names; past that, models are still left out
    // but without a line.
    std::vector<const GpuModel*> left_out;
    const std::vector<const GpuModel*> kept = within_frame_fill(all_models, camera, frame_aspect, &left_out);
    for (const GpuModel* m : left_out)
        if (fill_told_.size() < 1024 && fill_told_.insert(m->name).second)
            tell(fmt::format("{}: its triangles would cover the frame more than {} times: not drawn",
                             kro_formats::text::escape_controls(m->name), MAX_FRAME_FILL));
    const std::span<const GpuModel* const> models = kept;
    // The remastered state is made on first use and then kept, so the first such frame also pays
    // for building it. This branch returns before the original look's pass below.
    if (look == Look::Remastered) {
        // Building pipelines and submitting a frame wait for the frames
        // before it: bounded steps while pack shaders run.
        if (!remaster_) {
            const Gpu::Step building = gpu.step(gpu.pending_pack_work());
            remaster_ = RemasterState::create(*this, gpu);
        }
        const std::string packs = pack_shader_names(*pack_shaders);
        const Gpu::Step step = gpu.step(packs.empty() ? gpu.pending_pack_work() : packs);
        // Depth targets are never smaller than 1 x 1.
        remaster_->render(*this, gpu, colour, depth, {std::max(size[0], 1u), std::max(size[1], 1u), 1}, viewport,
                          clear, camera, models);
        // A frame that runs pack shaders is waited for here, within the
        // bound, so that no later call (a pipeline built, a picture
        // acquired) waits on it unbounded.
        if (!packs.empty()) {
            gpu.note_pack_work(packs);
            (void)gpu.wait_idle();
        }
        return;
    }
    const std::uint32_t w = viewport[2], h = viewport[3];
    // The projection follows the viewport's shape, not the target's. A height of 0 counts as 1 to
    // avoid dividing by zero.
    const float aspect = static_cast<float>(w) / static_cast<float>(std::max(h, 1u));
    const FrameUniform frame = frame_uniform(camera, aspect);
    // Queue writes and submissions take effect in the order they are made, so repeated calls can
    // share this one buffer. Two views recorded into a single submission would both see the camera
    // written last.
    wgpuQueueWriteBuffer(gpu.queue(), frame_buffer_.get(), 0, &frame, sizeof frame);

    const CommandEncoder encoder = command_encoder(gpu.device());
    const WGPURenderPassColorAttachment colour_at =
        colour_attachment(colour, clear ? WGPULoadOp_Clear : WGPULoadOp_Load,
                          {clear_colour[0], clear_colour[1], clear_colour[2], clear_colour[3]});
    const WGPURenderPassDepthStencilAttachment depth_at =
        depth_attachment(depth, clear ? WGPULoadOp_Clear : WGPULoadOp_Load);
    RenderPass pass = begin_pass(encoder.get(), "models", {&colour_at, 1}, &depth_at);
    set_viewport(pass.get(), viewport);
    wgpuRenderPassEncoderSetBindGroup(pass.get(), 0, frame_bind_group_.get(), 0, nullptr);
    draw_models(pass.get(), pipelines_, {}, models);
    // The pass has to be ended before submit finishes the encoder, since an encoder with an open
    // pass cannot be finished.
    wgpuRenderPassEncoderEnd(pass.get());
    pass.reset();
    submit(gpu.queue(), encoder.get());
}

// Does nothing in the original look. Otherwise it follows render_to: make the remastered state if
// needed, work within a step, and wait for the result when pack shaders took part.
void Renderer::bake_probes(const Gpu& gpu, std::span<const GpuModel* const> models, const Vec3& lo, const Vec3& hi,
                           std::array<std::uint32_t, 3> counts) {
    if (look != Look::Remastered) return;
    if (!remaster_) {
        const Gpu::Step building = gpu.step(gpu.pending_pack_work());
        remaster_ = RemasterState::create(*this, gpu);
    }
    const std::string packs = pack_shader_names(*pack_shaders);
    const Gpu::Step step = gpu.step(packs.empty() ? gpu.pending_pack_work() : packs);
    remaster_->bake_probes(*this, gpu, models, lo, hi, counts);
    if (!packs.empty()) {
        gpu.note_pack_work(packs);
        (void)gpu.wait_idle();
    }
}

// Draws by ascending draw layer, and within a layer by model and then mesh order. If model A has
// layers 0 and 5 and model B has layer 0, the order is A0, B0, A5. Group 0 must already be bound
// by the caller.
void draw_models(WGPURenderPassEncoder pass, const PipelineMap& stock, std::span<const PipelineMap* const> pack_sets,
                 std::span<const GpuModel* const> models) {
    // The set sorts the layers and drops duplicates, so the loop below visits just the layers in
    // use, however far apart their numbers are.
    std::set<std::uint16_t> layers;
    for (const GpuModel* model : models)
        for (const GpuMaterial& m : model->materials) layers.insert(m.draw_layer);
    // The last pipeline is remembered across models and layers to avoid setting it again. The map
    // is part of the comparison because equal keys in two maps stand for different pipelines.
    const PipelineMap* last_map = nullptr;
    std::optional<PipelineKey> last_key;
    for (std::uint16_t layer : layers) {
        for (const GpuModel* model : models) {
            // Bones are bound at the model's first mesh in this layer, so a model with nothing in
            // the layer costs no binding. The flag starts again for each model because the next
            // one has its own bones.
            bool bones_set = false;
            for (const GpuMesh& mesh : model->meshes) {
                const GpuMaterial& material = model->materials[mesh.material];
                if (material.draw_layer != layer) continue;
                if (!bones_set) {
                    wgpuRenderPassEncoderSetBindGroup(pass, 1, model->bones_bind_group.get(), 0, nullptr);
                    bones_set = true;
                }
                // pack_material counts from 1, with 0 for none, so 3 picks pack_sets[2]. An index
                // past the span or a null entry falls back to the stock pipelines.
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
                // The mesh's depth goes in first without colour. The colour draw after it passes
                // the LessEqual test where depths are equal, so just the nearest surface of the
                // mesh shows, which matters when it blends.
                if (material.depth_prepass) keys[count++] = {1, BlendKind::DepthOnly, mesh.two_sided};
                keys[count++] = {material.depth_write, material.kind, mesh.two_sided};
                for (std::size_t k = 0; k < count; ++k) {
                    if (map != last_map || !last_key || !(*last_key == keys[k])) {
                        // at() offers no fallback: the chosen map must hold this key, including
                        // the DepthOnly one when a prepass is asked for.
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
