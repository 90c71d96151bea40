// Makers of the WebGPU objects the passes set up.

#include "kro_render/setup.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

namespace kro_render {

// The WGSL text travels as a chained struct, and sType tells WebGPU how to read it. The
// descriptors live on the stack because they are read during the call.
ShaderModule shader_module(WGPUDevice device, std::string_view wgsl, std::string_view label) {
    WGPUShaderSourceWGSL source{};
    source.chain.sType = WGPUSType_ShaderSourceWGSL;
    source.code = string_view(wgsl);
    WGPUShaderModuleDescriptor desc{};
    desc.nextInChain = &source.chain;
    desc.label = string_view(label);
    return ShaderModule(wgpuDeviceCreateShaderModule(device, &desc));
}

// A layout entry describes one kind of resource. The zeroed members mean "not used" in webgpu.h,
// so only the texture part is filled in. Such a texture can be read in the fragment stage alone.
WGPUBindGroupLayoutEntry texture_entry(std::uint32_t binding, WGPUTextureSampleType type,
                                       WGPUTextureViewDimension dimension) {
    WGPUBindGroupLayoutEntry e{};
    e.binding = binding;
    e.visibility = WGPUShaderStage_Fragment;
    e.texture.sampleType = type;
    e.texture.viewDimension = dimension;
    return e;
}

WGPUBindGroupLayoutEntry sampler_entry(std::uint32_t binding, WGPUSamplerBindingType type) {
    WGPUBindGroupLayoutEntry e{};
    e.binding = binding;
    e.visibility = WGPUShaderStage_Fragment;
    e.sampler.type = type;
    return e;
}

// The zeroed entry has no dynamic offset, which is why draw_models and render_to bind their groups
// with an offset count of 0.
WGPUBindGroupLayoutEntry uniform_entry(std::uint32_t binding, WGPUFlags visibility) {
    WGPUBindGroupLayoutEntry e{};
    e.binding = binding;
    e.visibility = visibility;
    e.buffer.type = WGPUBufferBindingType_Uniform;
    return e;
}

BindGroupLayout bind_group_layout(WGPUDevice device, std::string_view label,
                                  std::span<const WGPUBindGroupLayoutEntry> entries) {
    WGPUBindGroupLayoutDescriptor desc{};
    desc.label = string_view(label);
    desc.entryCount = entries.size();
    desc.entries = entries.data();
    return BindGroupLayout(wgpuDeviceCreateBindGroupLayout(device, &desc));
}

// The order of groups fixes their index in the shader: the first is @group(0).
PipelineLayout pipeline_layout(WGPUDevice device, std::string_view label, std::span<const WGPUBindGroupLayout> groups) {
    WGPUPipelineLayoutDescriptor desc{};
    desc.label = string_view(label);
    desc.bindGroupLayoutCount = groups.size();
    desc.bindGroupLayouts = groups.data();
    return PipelineLayout(wgpuDeviceCreatePipelineLayout(device, &desc));
}

// The size is the range the shader sees, not necessarily the whole buffer. For a uniform, the
// offset must be a multiple of the device's uniform offset alignment.
WGPUBindGroupEntry buffer_binding(std::uint32_t binding, WGPUBuffer buffer, std::uint64_t size,
                                  std::uint64_t offset) {
    WGPUBindGroupEntry e{};
    e.binding = binding;
    e.buffer = buffer;
    e.offset = offset;
    e.size = size;
    return e;
}

WGPUBindGroupEntry view_binding(std::uint32_t binding, WGPUTextureView view) {
    WGPUBindGroupEntry e{};
    e.binding = binding;
    e.textureView = view;
    return e;
}

WGPUBindGroupEntry sampler_binding(std::uint32_t binding, WGPUSampler sampler) {
    WGPUBindGroupEntry e{};
    e.binding = binding;
    e.sampler = sampler;
    return e;
}

// The entries must match the layout in binding number and resource kind, or WebGPU reports a
// validation error on the device.
BindGroup bind_group(WGPUDevice device, std::string_view label, WGPUBindGroupLayout layout,
                     std::span<const WGPUBindGroupEntry> entries) {
    WGPUBindGroupDescriptor desc{};
    desc.label = string_view(label);
    desc.layout = layout;
    desc.entryCount = entries.size();
    desc.entries = entries.data();
    return BindGroup(wgpuDeviceCreateBindGroup(device, &desc));
}

// Keeps a pointer to the attributes and no copy, so the caller's array must outlive the layout's
// use. A temporary array would leave it dangling.
WGPUVertexBufferLayout vertex_layout(std::uint64_t stride, std::span<const WGPUVertexAttribute> attributes) {
    WGPUVertexBufferLayout layout{};
    layout.stepMode = WGPUVertexStepMode_Vertex;
    layout.arrayStride = stride;
    layout.attributeCount = attributes.size();
    layout.attributes = attributes.data();
    return layout;
}

// The format is fixed, so depth targets used with these pipelines must be Depth32Float.
WGPUDepthStencilState depth_state(bool write, std::int32_t bias, float slope) {
    WGPUDepthStencilState depth{};
    depth.format = WGPUTextureFormat_Depth32Float;
    depth.depthWriteEnabled = write ? WGPUOptionalBool_True : WGPUOptionalBool_False;
    // LessEqual rather than Less lets a surface be drawn again at the depth it has already
    // written, which the depth prepass in draw_models relies on.
    depth.depthCompare = WGPUCompareFunction_LessEqual;
    // The format has no stencil part, and WebGPU then requires a stencil state that does nothing:
    // the test passes and the value is kept.
    depth.stencilFront = {WGPUCompareFunction_Always, WGPUStencilOperation_Keep, WGPUStencilOperation_Keep,
                          WGPUStencilOperation_Keep};
    depth.stencilBack = depth.stencilFront;
    depth.depthBias = bias;
    depth.depthBiasSlopeScale = slope;
    depth.depthBiasClamp = 0.0f;
    return depth;
}

// The vertex entry point has to be called vs_main in the shader module. Everything parts points at
// must live until the call returns.
RenderPipeline render_pipeline(WGPUDevice device, const PipelineParts& parts) {
    WGPUFragmentState fragment{};
    fragment.module = parts.module;
    fragment.entryPoint = string_view(parts.fragment);
    fragment.targetCount = parts.targets.size();
    fragment.targets = parts.targets.data();
    WGPURenderPipelineDescriptor desc{};
    desc.label = string_view(parts.label);
    desc.layout = parts.layout;
    desc.vertex.module = parts.module;
    desc.vertex.entryPoint = string_view("vs_main");
    // Without a vertex layout the pipeline takes no vertex buffer, and the shader has to make its
    // positions itself, for example from the vertex index.
    desc.vertex.bufferCount = parts.vertices != nullptr ? 1 : 0;
    desc.vertex.buffers = parts.vertices;
    desc.primitive.topology = WGPUPrimitiveTopology_TriangleList;
    desc.primitive.stripIndexFormat = WGPUIndexFormat_Undefined;
    desc.primitive.frontFace = parts.front_face;
    desc.primitive.cullMode = parts.cull;
    desc.depthStencil = parts.depth;
    // One sample per pixel, so the attachments must not be multisampled.
    desc.multisample.count = 1;
    desc.multisample.mask = 0xFFFFFFFFu;
    // An empty fragment name leaves out the fragment stage, and the targets set above then go
    // unused. That gives a pipeline that writes depth alone.
    desc.fragment = parts.fragment.empty() ? nullptr : &fragment;
    return RenderPipeline(wgpuDeviceCreateRenderPipeline(device, &desc));
}

// Width and height are those of level 0, not of the level written. For 256x64 at level 7, the
// shifts give 2 and 0, the latter raised to 1, so data must hold 2 * 1 * 4 = 8 bytes.
void write_rgba_level(WGPUQueue queue, WGPUTexture texture, std::uint32_t level, std::uint32_t width,
                      std::uint32_t height, const std::uint8_t* data) {
    // Shifting a 32-bit value by 32 or more is undefined in C++, hence the cap at 31.
    const std::uint32_t shift = std::min(level, 31u);
    const std::uint32_t w = std::max(width >> shift, 1u), h = std::max(height >> shift, 1u);
    WGPUTexelCopyTextureInfo dest{};
    dest.texture = texture;
    dest.mipLevel = level;
    dest.aspect = WGPUTextureAspect_All;
    // Rows are tightly packed. Queue writes do not need the 256-byte row alignment that copies
    // between buffers and textures do.
    const WGPUTexelCopyBufferLayout layout{0, 4 * w, h};
    const WGPUExtent3D extent{w, h, 1};
    wgpuQueueWriteTexture(queue, &dest, data, std::size_t{w} * h * 4, &layout, &extent);
}

// One filter serves both magnification and minification. WebGPU accepts an anisotropy above 1 only
// when those and the mipmap filter are linear.
Sampler make_sampler(WGPUDevice device, std::string_view label, const SamplerParts& parts) {
    WGPUSamplerDescriptor desc{};
    desc.label = string_view(label);
    desc.addressModeU = parts.u;
    desc.addressModeV = parts.v;
    desc.addressModeW = parts.w;
    desc.magFilter = parts.filter;
    desc.minFilter = parts.filter;
    desc.mipmapFilter = parts.mipmap;
    desc.lodMinClamp = 0.0f;
    // High enough to leave the longest mip chain unclamped.
    desc.lodMaxClamp = 32.0f;
    desc.compare = parts.compare;
    desc.maxAnisotropy = parts.anisotropy;
    return Sampler(wgpuDeviceCreateSampler(device, &desc));
}

WGPURenderPassColorAttachment colour_attachment(WGPUTextureView view, WGPULoadOp load, WGPUColor clear) {
    WGPURenderPassColorAttachment at{};
    at.view = view;
    // A 2D view must say that it has no depth slice. The zero from the initialiser would mean
    // slice 0 and fail validation.
    at.depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
    at.loadOp = load;
    at.storeOp = WGPUStoreOp_Store;
    at.clearValue = clear;
    return at;
}

WGPURenderPassDepthStencilAttachment depth_attachment(WGPUTextureView view, WGPULoadOp load) {
    WGPURenderPassDepthStencilAttachment at{};
    at.view = view;
    at.depthLoadOp = load;
    at.depthStoreOp = WGPUStoreOp_Store;
    // 1 is the far plane of view_proj's depth range, so the first surface drawn at a pixel passes
    // the LessEqual test. The stencil operations stay unset because the format has none.
    at.depthClearValue = 1.0f;
    return at;
}

CommandEncoder command_encoder(WGPUDevice device) {
    WGPUCommandEncoderDescriptor desc{};
    return CommandEncoder(wgpuDeviceCreateCommandEncoder(device, &desc));
}

// Null depth makes a pass without a depth target; the pipelines set in it must then have no depth
// state either. The caller ends the pass before using the encoder for anything else.
RenderPass begin_pass(WGPUCommandEncoder encoder, std::string_view label,
                      std::span<const WGPURenderPassColorAttachment> colours,
                      const WGPURenderPassDepthStencilAttachment* depth) {
    WGPURenderPassDescriptor desc{};
    desc.label = string_view(label);
    desc.colorAttachmentCount = colours.size();
    desc.colorAttachments = colours.data();
    desc.depthStencilAttachment = depth;
    return RenderPass(wgpuCommandEncoderBeginRenderPass(encoder, &desc));
}

// The viewport maps the picture into the rectangle, and the scissor discards pixels outside it.
// Both must lie within the attachments. Neither limits a clear at the start of the pass.
void set_viewport(WGPURenderPassEncoder pass, std::array<std::uint32_t, 4> rect) {
    const auto [x, y, w, h] = rect;
    wgpuRenderPassEncoderSetViewport(pass, static_cast<float>(x), static_cast<float>(y), static_cast<float>(w),
                                     static_cast<float>(h), 0.0f, 1.0f);
    wgpuRenderPassEncoderSetScissorRect(pass, x, y, w, h);
}

// Finishing uses the encoder up, so it cannot record or be submitted again. The command buffer
// handle may go on return, as the queue has taken the work by then.
void submit(WGPUQueue queue, WGPUCommandEncoder encoder) {
    WGPUCommandBufferDescriptor desc{};
    const CommandBuffer commands(wgpuCommandEncoderFinish(encoder, &desc));
    const WGPUCommandBuffer list[] = {commands.get()};
    wgpuQueueSubmit(queue, 1, list);
}

}  // namespace kro_render
