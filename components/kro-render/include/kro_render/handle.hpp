/*
 * Wraps a raw WebGPU handle together with its release function, so that moving, resetting and
 * destroying an object give the handle back exactly once. The release function is part of the
 * type, so a holder stores nothing but the handle. Null means empty, and every path that gives a
 * handle up leaves null behind.
 */
#pragma once
// One owner per GPU object: a move-only holder that releases its handle
// when dropped.

#include <string_view>
#include <utility>

#include "kro_render/wgpu.hpp"

namespace kro_render {

template <typename H, void (*Release)(H)>
class Handle {
public:
    Handle() = default;
    // Takes over the caller's reference without adding one, so the caller must not release the
    // handle as well.
    explicit Handle(H handle) : handle_(handle) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    Handle& operator=(Handle&& other) noexcept {
        // Without this check a self-move would release the handle and leave the object empty.
        if (this != &other) {
            reset();
            handle_ = std::exchange(other.handle_, nullptr);
        }
        return *this;
    }
    ~Handle() { reset(); }

    // Lends the handle, which is valid only as long as this object still holds it; the borrower
    // must not release it.
    H get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }
    void reset() {
        // The member is set to null before Release runs, so a second reset() or the destructor
        // finds nothing to release.
        if (handle_ != nullptr) Release(std::exchange(handle_, nullptr));
    }

private:
    H handle_ = nullptr;
};

using Instance = Handle<WGPUInstance, wgpuInstanceRelease>;
using Surface = Handle<WGPUSurface, wgpuSurfaceRelease>;
using Adapter = Handle<WGPUAdapter, wgpuAdapterRelease>;
using Device = Handle<WGPUDevice, wgpuDeviceRelease>;
using Queue = Handle<WGPUQueue, wgpuQueueRelease>;
using Buffer = Handle<WGPUBuffer, wgpuBufferRelease>;
using Texture = Handle<WGPUTexture, wgpuTextureRelease>;
using TextureView = Handle<WGPUTextureView, wgpuTextureViewRelease>;
using Sampler = Handle<WGPUSampler, wgpuSamplerRelease>;
using BindGroupLayout = Handle<WGPUBindGroupLayout, wgpuBindGroupLayoutRelease>;
using BindGroup = Handle<WGPUBindGroup, wgpuBindGroupRelease>;
using PipelineLayout = Handle<WGPUPipelineLayout, wgpuPipelineLayoutRelease>;
using ShaderModule = Handle<WGPUShaderModule, wgpuShaderModuleRelease>;
using RenderPipeline = Handle<WGPURenderPipeline, wgpuRenderPipelineRelease>;
using CommandEncoder = Handle<WGPUCommandEncoder, wgpuCommandEncoderRelease>;
using CommandBuffer = Handle<WGPUCommandBuffer, wgpuCommandBufferRelease>;
using RenderPass = Handle<WGPURenderPassEncoder, wgpuRenderPassEncoderRelease>;

// A label or other text for the interface (not owned).
inline WGPUStringView string_view(std::string_view text) { return {text.data(), text.size()}; }

}  // namespace kro_render
