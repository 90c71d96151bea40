// The effects pass: its pipelines, textures, draw order and runs.

#include "kro_render/effects.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "kro_render/overlay.hpp"
#include "kro_render/setup.hpp"
#include "pass_states.hpp"
#include "shaders.inc"

namespace kro_render {

// Picks the quads whose picture is held, puts depth writers first and groups neighbours that can
// share one draw. The pointers refer into quads, so the result must not outlive that span. Runs
// are half-open index ranges into the sorted list. With otherwise equal quads, keys A, A, B, A
// give runs 0-2, 2-3 and 3-4: the last A is not merged with the first two, as that would change
// the drawing order.
std::pair<std::vector<const EffectQuad*>, std::vector<EffectRun>> effects_plan(
    std::span<const EffectQuad> quads, const std::function<bool(std::uint64_t)>& held) {
    std::vector<const EffectQuad*> sorted;
    for (const EffectQuad& q : quads)
        if (held(q.key)) sorted.push_back(&q);
    // The partition has to be stable: within each of the two groups the quads keep the caller's
    // order, on which the result of blending depends.
    std::stable_partition(sorted.begin(), sorted.end(), [](const EffectQuad* q) { return q->depth_write; });
    std::vector<EffectRun> runs;
    // Blend values from 22 up count as 2, so quads with 2, 22 and 40 can share a run. This has to
    // agree with the fallback in draw_to, which picks the pipeline from a run's first quad alone.
    auto blend_of = [](const EffectQuad* q) { return q->blend >= 22 ? std::uint8_t{2} : q->blend; };
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        const EffectQuad* q = sorted[i];
        if (!runs.empty()) {
            // Comparing with the run's first quad is enough, because each later member was let in
            // only for matching it.
            const EffectQuad* p = sorted[runs.back().first];
            if (p->key == q->key && blend_of(p) == blend_of(q) && p->depth_write == q->depth_write &&
                p->repeat == q->repeat) {
                // The end is exclusive, so taking in quad i moves it to i + 1.
                runs.back().end = i + 1;
                continue;
            }
        }
        runs.push_back({i, i + 1});
    }
    return {std::move(sorted), std::move(runs)};
}

// Builds what does not depend on a picture or a frame. The bind group layouts come before the
// pipeline layout, and that before the pipelines, since each step takes the handles of the one
// before.
Effects Effects::create(const Gpu& gpu, WGPUTextureFormat format) {
    WGPUDevice device = gpu.device();
    Effects e;
    e.module_ = shader_module(device, EFFECTS_WGSL, "effects");

    // Group 0 holds the camera matrix, which only the vertex stage reads and which is bound once
    // per pass. Group 1 holds picture and sampler and changes from run to run.
    const WGPUBindGroupLayoutEntry frame_entry = uniform_entry(0, WGPUShaderStage_Vertex);
    e.frame_layout_ = bind_group_layout(device, "effects frame", {&frame_entry, 1});
    const WGPUBindGroupLayoutEntry tex_entries[] = {
        texture_entry(0, WGPUTextureSampleType_Float, WGPUTextureViewDimension_2D),
        sampler_entry(1, WGPUSamplerBindingType_Filtering),
    };
    e.texture_layout_ = bind_group_layout(device, "effects texture", tex_entries);
    const WGPUBindGroupLayout groups[] = {e.frame_layout_.get(), e.texture_layout_.get()};
    e.layout_ = pipeline_layout(device, "effects", groups);

    // The byte offsets have to follow EffectVertex: three floats fill bytes 0 to 11, two more fill
    // 12 to 19, and the last four start at 20. A change to that struct needs the same change here
    // and in the shader's locations.
    static const WGPUVertexAttribute attributes[] = {
        {nullptr, WGPUVertexFormat_Float32x3, 0, 0},
        {nullptr, WGPUVertexFormat_Float32x2, 12, 1},
        {nullptr, WGPUVertexFormat_Float32x4, 20, 2},
    };
    const WGPUVertexBufferLayout vertices = vertex_layout(sizeof(EffectVertex), attributes);
    // One pair of pipelines is added per blend record in table order, so a quad's blend value
    // serves directly as an index. Within a pair, 0 leaves the depth buffer unwritten and 1 writes
    // it.
    for (const BlendRecord& rec : OVERLAY_BLENDS) {
        const WGPUBlendState blend = blend_state(rec);
        const WGPUColorTargetState target = blend_target(rec, format, blend);
        std::array<RenderPipeline, 2> pair;
        for (int writes = 0; writes < 2; ++writes) {
            const WGPUDepthStencilState depth = depth_state(writes != 0);
            pair[writes] = render_pipeline(device, {.label = "effects",
                                                    .layout = e.layout_.get(),
                                                    .module = e.module_.get(),
                                                    .vertices = &vertices,
                                                    .targets = {&target, 1},
                                                    .depth = &depth});
        }
        e.pipelines_.push_back(std::move(pair));
    }
    // set_texture binds this texture when an upload yields none, so it has to exist before the
    // first call of that method.
    e.stand_in_ = stand_in_texture(device, gpu.queue(), WGPUTextureFormat_RGBA8Unorm);
    e.clamped_ = make_sampler(device, "effects");
    e.repeating_ =
        make_sampler(device, "effects, repeating", {.u = WGPUAddressMode_Repeat, .v = WGPUAddressMode_Repeat});
    return e;
}

// Uploads a picture and stores it under its key, replacing an earlier one. Only quads whose key
// was stored here are drawn.
void Effects::set_texture(const Gpu& gpu, std::uint64_t key, std::uint32_t width, std::uint32_t height,
                          std::span<const std::vector<std::uint8_t>> levels, std::string_view name) {
    const std::string label = fmt::format("effects picture {}", key);
    std::shared_ptr<const GpuTexture> texture =
        upload_picture(gpu.device(), gpu.queue(),
                       {.label = label, .shown = name, .width = width, .height = height, .levels = levels});
    const GpuTexture& shown = texture ? *texture : *stand_in_;
    Picture picture{{}, std::move(texture)};
    // Both bind groups are made now, 0 with the clamping and 1 with the repeating sampler, so
    // drawing only has to choose one by the quad's repeat flag.
    for (int repeat = 0; repeat < 2; ++repeat) {
        const WGPUBindGroupEntry entries[] = {view_binding(0, shown.view.get()),
                                              sampler_binding(1, repeat ? repeating_.get() : clamped_.get())};
        picture.groups[repeat] = bind_group(gpu.device(), "effects texture", texture_layout_.get(), entries);
    }
    textures_.insert_or_assign(key, std::move(picture));
}

// Draws over the whole target: the viewport starts at 0, 0 and has the full size.
void Effects::draw(const Gpu& gpu, WGPUTextureView colour, WGPUTextureView depth, std::uint32_t width,
                   std::uint32_t height, const Camera& camera, std::span<const EffectQuad> quads) const {
    draw_to(gpu, colour, depth, {0, 0, width, height}, camera, quads);
}

// Draws the quads over what colour and depth already hold, inside a viewport given as x, y, width
// and height. All quads go into one vertex buffer in planned order, and each run is then one draw
// call on a slice of it.
void Effects::draw_to(const Gpu& gpu, WGPUTextureView colour, WGPUTextureView depth,
                      std::array<std::uint32_t, 4> viewport, const Camera& camera,
                      std::span<const EffectQuad> quads) const {
    // The filter drops quads without a stored picture, which is why the textures_.at call further
    // down finds each key.
    const auto [sorted, runs] = effects_plan(quads, [&](std::uint64_t key) { return textures_.contains(key); });
    if (sorted.empty()) return;
    WGPUDevice device = gpu.device();
    std::vector<EffectVertex> vertices;
    // Each quad becomes two triangles, corners 0, 1, 2 and 2, 1, 3, which share the edge from 1 to
    // 2. That makes 6 vertices per quad, the factor used for the draw ranges below.
    vertices.reserve(sorted.size() * 6);
    for (const EffectQuad* q : sorted)
        for (int c : {0, 1, 2, 2, 1, 3}) vertices.push_back(q->corners[c]);
    const Buffer vbuf = filled_buffer(device, gpu.queue(), "effects", WGPUBufferUsage_Vertex, vertices.data(),
                                      vertices.size() * sizeof(EffectVertex));
    if (!vbuf) return;  // past the device's buffers

    const std::uint32_t w = viewport[2], h = viewport[3];
    // The height is raised to at least 1 so that a viewport of no height does not divide by zero.
    const Mat4 view_proj = camera.view_proj(static_cast<float>(w) / static_cast<float>(std::max(h, 1u)));
    const Buffer fbuf = filled_buffer(device, gpu.queue(), "effects frame", WGPUBufferUsage_Uniform,
                                      view_proj.data(), sizeof view_proj);
    const WGPUBindGroupEntry fentry = buffer_binding(0, fbuf.get(), sizeof view_proj);
    const BindGroup frame = bind_group(device, "effects frame", frame_layout_.get(), {&fentry, 1});

    const CommandEncoder encoder = command_encoder(device);
    // Colour and depth are loaded, not cleared, so the effects blend over the existing picture and
    // are tested against its depth.
    const WGPURenderPassColorAttachment colour_at = colour_attachment(colour, WGPULoadOp_Load);
    const WGPURenderPassDepthStencilAttachment depth_at = depth_attachment(depth, WGPULoadOp_Load);
    RenderPass pass = begin_pass(encoder.get(), "effects", {&colour_at, 1}, &depth_at);
    set_viewport(pass.get(), viewport);
    wgpuRenderPassEncoderSetVertexBuffer(pass.get(), 0, vbuf.get(), 0, WGPU_WHOLE_SIZE);
    wgpuRenderPassEncoderSetBindGroup(pass.get(), 0, frame.get(), 0, nullptr);
    for (const EffectRun& run : runs) {
        const EffectQuad* q = sorted[run.first];
        // A blend value without a pipeline of its own falls back to entry 2, which also keeps the
        // index inside the vector.
        const std::size_t blend = q->blend >= pipelines_.size() ? 2 : q->blend;
        wgpuRenderPassEncoderSetPipeline(pass.get(), pipelines_[blend][q->depth_write ? 1 : 0].get());
        wgpuRenderPassEncoderSetBindGroup(pass.get(), 1, textures_.at(q->key).groups[q->repeat ? 1 : 0].get(), 0, nullptr);
        // Run indices count quads and the buffer counts vertices, hence the 6: a run from 2 to 5
        // draws 18 vertices starting at vertex 12.
        wgpuRenderPassEncoderDraw(pass.get(), static_cast<std::uint32_t>(6 * (run.end - run.first)), 1,
                                  static_cast<std::uint32_t>(6 * run.first), 0);
    }
    // The pass has to be ended before the encoder's commands can be finished and submitted.
    wgpuRenderPassEncoderEnd(pass.get());
    pass.reset();
    submit(gpu.queue(), encoder.get());
}

}  // namespace kro_render
