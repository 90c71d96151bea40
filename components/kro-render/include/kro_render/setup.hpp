#pragma once
// Makers of the WebGPU objects the passes set up: shader modules from WGSL,
// bind group layouts and groups, pipeline layouts and render pipelines,
// buffers, textures and samplers, and the steps of a recorded pass. Each
// fills what the callers leave unsaid the one way all of them want it.
//
// Like the GPU they borrow, these run on the thread that owns the Gpu.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "kro_render/handle.hpp"
#include "kro_render/textures.hpp"

namespace kro_render {

// ---- Shaders and layouts ----

ShaderModule shader_module(WGPUDevice device, std::string_view wgsl, std::string_view label);

// Layout entries: a texture or a sampler the fragment stage reads, a
// uniform buffer the given stages read.
WGPUBindGroupLayoutEntry texture_entry(std::uint32_t binding, WGPUTextureSampleType type,
                                       WGPUTextureViewDimension dimension);
WGPUBindGroupLayoutEntry sampler_entry(std::uint32_t binding, WGPUSamplerBindingType type);
WGPUBindGroupLayoutEntry uniform_entry(std::uint32_t binding, WGPUFlags visibility);
BindGroupLayout bind_group_layout(WGPUDevice device, std::string_view label,
                                  std::span<const WGPUBindGroupLayoutEntry> entries);
PipelineLayout pipeline_layout(WGPUDevice device, std::string_view label, std::span<const WGPUBindGroupLayout> groups);

// Group entries: size bytes of a buffer from offset, a texture view, a sampler.
WGPUBindGroupEntry buffer_binding(std::uint32_t binding, WGPUBuffer buffer, std::uint64_t size,
                                  std::uint64_t offset = 0);
WGPUBindGroupEntry view_binding(std::uint32_t binding, WGPUTextureView view);
WGPUBindGroupEntry sampler_binding(std::uint32_t binding, WGPUSampler sampler);
BindGroup bind_group(WGPUDevice device, std::string_view label, WGPUBindGroupLayout layout,
                     std::span<const WGPUBindGroupEntry> entries);

// ---- Render pipelines ----

// Per-vertex steps of stride bytes over the attributes (which must outlive
// the layout).
WGPUVertexBufferLayout vertex_layout(std::uint64_t stride, std::span<const WGPUVertexAttribute> attributes);
// Depth32Float, tested less-or-equal, stencil untouched.
WGPUDepthStencilState depth_state(bool write, std::int32_t bias = 0, float slope = 0.0f);

// A pipeline drawing triangle lists with one sample: vertex entry "vs_main"
// of the module over at most one vertex buffer, then the fragment entry into
// the targets. Everything pointed at need only outlive render_pipeline.
struct PipelineParts {
    std::string_view label{};
    WGPUPipelineLayout layout = nullptr;
    WGPUShaderModule module = nullptr;
    const WGPUVertexBufferLayout* vertices = nullptr;  // none: the shader makes its own corners
    std::span<const WGPUColorTargetState> targets{};
    const WGPUDepthStencilState* depth = nullptr;
    WGPUFrontFace front_face = WGPUFrontFace_CCW;
    WGPUCullMode cull = WGPUCullMode_None;
    std::string_view fragment = "fs_main";  // empty: no fragment stage
};
RenderPipeline render_pipeline(WGPUDevice device, const PipelineParts& parts);

// ---- Textures and samplers (made in textures.hpp) ----

// Writes mip level `level` of a 4-byte-a-pixel texture whose level 0 is
// width x height: max(width >> level, 1) x max(height >> level, 1) pixels of
// rows without padding, read from data.
void write_rgba_level(WGPUQueue queue, WGPUTexture texture, std::uint32_t level, std::uint32_t width,
                      std::uint32_t height, const std::uint8_t* data);

// One filter for magnification and minification, levels 0 to 32.
struct SamplerParts {
    WGPUAddressMode u = WGPUAddressMode_ClampToEdge;
    WGPUAddressMode v = WGPUAddressMode_ClampToEdge;
    WGPUAddressMode w = WGPUAddressMode_ClampToEdge;
    WGPUFilterMode filter = WGPUFilterMode_Linear;
    WGPUMipmapFilterMode mipmap = WGPUMipmapFilterMode_Linear;
    WGPUCompareFunction compare = WGPUCompareFunction_Undefined;
    std::uint16_t anisotropy = 1;
};
Sampler make_sampler(WGPUDevice device, std::string_view label, const SamplerParts& parts = {});

// ---- Passes ----

// Stored colour and depth attachments; depth clears to 1.
WGPURenderPassColorAttachment colour_attachment(WGPUTextureView view, WGPULoadOp load, WGPUColor clear = {});
WGPURenderPassDepthStencilAttachment depth_attachment(WGPUTextureView view, WGPULoadOp load);

CommandEncoder command_encoder(WGPUDevice device);
RenderPass begin_pass(WGPUCommandEncoder encoder, std::string_view label,
                      std::span<const WGPURenderPassColorAttachment> colours,
                      const WGPURenderPassDepthStencilAttachment* depth = nullptr);
// Viewport (depths 0 to 1) and scissor over x, y, width, height.
void set_viewport(WGPURenderPassEncoder pass, std::array<std::uint32_t, 4> rect);
// Finishes the encoder's commands and submits them.
void submit(WGPUQueue queue, WGPUCommandEncoder encoder);

}  // namespace kro_render
