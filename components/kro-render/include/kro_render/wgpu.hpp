/*
 * Gives C++ code the types, constants and prototypes for driving a GPU through a C binary
 * interface, with no logic of its own. An instance yields an adapter, the adapter a device and the
 * device a queue; buffers, textures, layouts and pipelines are then made from descriptor records,
 * and passes recorded by a command encoder are submitted to the queue. Slow operations return at
 * once and report through a function pointer and two user pointers in a callback record. Handles
 * are counted references, so an owned one is given back with its matching release call. Since the
 * library reads these records as raw memory, field order, widths and enumerator values have to
 * agree with it exactly.
 */
#pragma once
// Declarations of the part of the WebGPU C interface the renderer calls, as
// the shared library exports it: 64-bit Linux layouts, strings as
// (pointer, length) views, asynchronous results through callback records.
// Only what is used is declared; the sizes are checked below.

#include <cstddef>
#include <cstdint>

extern "C" {

using WGPUBool = std::uint32_t;
using WGPUFlags = std::uint64_t;

// Each handle is a pointer to its own struct that is never completed here. The distinct types stop
// a texture being passed where a buffer is wanted, while a handle stays one 8-byte pointer that
// can be tested for null. Copying a handle copies only the pointer and takes no new reference.
#define KRO_WGPU_HANDLE(name) \
    struct name##Impl;        \
    using name = name##Impl*;
KRO_WGPU_HANDLE(WGPUAdapter)
KRO_WGPU_HANDLE(WGPUBindGroup)
KRO_WGPU_HANDLE(WGPUBindGroupLayout)
KRO_WGPU_HANDLE(WGPUBuffer)
KRO_WGPU_HANDLE(WGPUCommandBuffer)
KRO_WGPU_HANDLE(WGPUCommandEncoder)
KRO_WGPU_HANDLE(WGPUDevice)
KRO_WGPU_HANDLE(WGPUInstance)
KRO_WGPU_HANDLE(WGPUPipelineLayout)
KRO_WGPU_HANDLE(WGPUQueue)
KRO_WGPU_HANDLE(WGPURenderPassEncoder)
KRO_WGPU_HANDLE(WGPURenderPipeline)
KRO_WGPU_HANDLE(WGPUSampler)
KRO_WGPU_HANDLE(WGPUShaderModule)
KRO_WGPU_HANDLE(WGPUSurface)
KRO_WGPU_HANDLE(WGPUTexture)
KRO_WGPU_HANDLE(WGPUTextureView)
#undef KRO_WGPU_HANDLE

inline constexpr std::size_t WGPU_STRLEN = SIZE_MAX;
// Stands for everything from the given offset to the end of the buffer, for bindings and for
// vertex and index ranges. The next constant has the same meaning for mapping calls, whose sizes
// are size_t and not 64-bit integers by definition.
inline constexpr std::uint64_t WGPU_WHOLE_SIZE = UINT64_MAX;
inline constexpr std::size_t WGPU_WHOLE_MAP_SIZE = SIZE_MAX;
// Goes into depthSlice of a color attachment whose view is not 3D. Zero is a real slice number, so
// a zeroed attachment on a 2D view fails validation.
inline constexpr std::uint32_t WGPU_DEPTH_SLICE_UNDEFINED = UINT32_MAX;
// Makes a view cover all levels from baseMipLevel down. With 11 levels and baseMipLevel 3, the
// view has 8.
inline constexpr std::uint32_t WGPU_MIP_LEVEL_COUNT_UNDEFINED = UINT32_MAX;

// ---- Enumerations (32-bit) ----

enum WGPUSType : std::uint32_t { WGPUSType_ShaderSourceWGSL = 2, WGPUSType_SurfaceSourceXlibWindow = 6 };
// Decides where a callback may run. AllowProcessEvents confines it to calls that process events,
// such as wgpuInstanceProcessEvents, so the program has to keep calling that. AllowSpontaneous
// lets it run at any moment, possibly on another thread, so such a callback must not count on the
// caller's locks or thread-local state.
enum WGPUCallbackMode : std::uint32_t {
    WGPUCallbackMode_WaitAnyOnly = 1,
    WGPUCallbackMode_AllowProcessEvents = 2,
    WGPUCallbackMode_AllowSpontaneous = 3,
};
// Success is 1, not 0, so a result has to be compared with the enumerator. Testing it as a boolean
// would take Error, which is 2, for success as well.
enum WGPUStatus : std::uint32_t { WGPUStatus_Success = 1, WGPUStatus_Error = 2 };
// The request statuses share names but not numbers: Error is 4 here and 3 in
// WGPURequestDeviceStatus. Compare each only with its own enumerators.
enum WGPURequestAdapterStatus : std::uint32_t {
    WGPURequestAdapterStatus_Success = 1,
    WGPURequestAdapterStatus_CallbackCancelled = 2,
    WGPURequestAdapterStatus_Unavailable = 3,
    WGPURequestAdapterStatus_Error = 4,
};
enum WGPURequestDeviceStatus : std::uint32_t {
    WGPURequestDeviceStatus_Success = 1,
    WGPURequestDeviceStatus_CallbackCancelled = 2,
    WGPURequestDeviceStatus_Error = 3,
};
// Aborted is what a pending map reports when the buffer is unmapped or destroyed before the map
// completes. The data is not readable then, just as with the other values except Success.
enum WGPUMapAsyncStatus : std::uint32_t {
    WGPUMapAsyncStatus_Success = 1,
    WGPUMapAsyncStatus_CallbackCancelled = 2,
    WGPUMapAsyncStatus_Error = 3,
    WGPUMapAsyncStatus_Aborted = 4,
};
enum WGPUQueueWorkDoneStatus : std::uint32_t {
    WGPUQueueWorkDoneStatus_Success = 1,
    WGPUQueueWorkDoneStatus_CallbackCancelled = 2,
    WGPUQueueWorkDoneStatus_Error = 3,
};
// A popped error scope that caught nothing reports NoError, which is 1. Code has to compare with
// that name, since a test against zero would report a failure each time.
enum WGPUErrorType : std::uint32_t {
    WGPUErrorType_NoError = 1,
    WGPUErrorType_Validation = 2,
    WGPUErrorType_OutOfMemory = 3,
    WGPUErrorType_Internal = 4,
    WGPUErrorType_Unknown = 5,
};
// Destroyed arises from deliberate teardown, so a loss callback should tell it apart from Unknown,
// which covers real faults. FailedCreation belongs to a device request that did not succeed.
enum WGPUDeviceLostReason : std::uint32_t {
    WGPUDeviceLostReason_Unknown = 1,
    WGPUDeviceLostReason_Destroyed = 2,
    WGPUDeviceLostReason_CallbackCancelled = 3,
    WGPUDeviceLostReason_FailedCreation = 4,
};
enum WGPUFeatureLevel : std::uint32_t { WGPUFeatureLevel_Compatibility = 1, WGPUFeatureLevel_Core = 2 };
enum WGPUPowerPreference : std::uint32_t {
    WGPUPowerPreference_Undefined = 0,
    WGPUPowerPreference_LowPower = 1,
    WGPUPowerPreference_HighPerformance = 2,
};
enum WGPUBackendType : std::uint32_t {
    WGPUBackendType_Undefined = 0,
    WGPUBackendType_Null = 1,
    WGPUBackendType_WebGPU = 2,
    WGPUBackendType_D3D11 = 3,
    WGPUBackendType_D3D12 = 4,
    WGPUBackendType_Metal = 5,
    WGPUBackendType_Vulkan = 6,
    WGPUBackendType_OpenGL = 7,
    WGPUBackendType_OpenGLES = 8,
};
// The BC7 formats can be used only on a device created with this feature in requiredFeatures.
// Check the adapter for it first, because asking for an unsupported feature makes the device
// request fail.
enum WGPUFeatureName : std::uint32_t { WGPUFeatureName_TextureCompressionBC = 4 };
// The Srgb variants hold the same bytes as their plain partners, but are decoded to linear on
// sampling and encoded on writing. BC7 stores each 4x4 texel block in 16 bytes: a 256x256 level
// has 64 rows of 64 blocks, so 1024 bytes per row and 65536 in all.
enum WGPUTextureFormat : std::uint32_t {
    WGPUTextureFormat_Undefined = 0,
    WGPUTextureFormat_R8Unorm = 1,
    WGPUTextureFormat_R32Float = 12,
    WGPUTextureFormat_RGBA8Unorm = 18,
    WGPUTextureFormat_RGBA8UnormSrgb = 19,
    WGPUTextureFormat_BGRA8Unorm = 23,
    WGPUTextureFormat_BGRA8UnormSrgb = 24,
    WGPUTextureFormat_RGBA16Float = 34,
    WGPUTextureFormat_Depth32Float = 42,
    WGPUTextureFormat_BC7RGBAUnorm = 56,
    WGPUTextureFormat_BC7RGBAUnormSrgb = 57,
};
enum WGPUTextureDimension : std::uint32_t { WGPUTextureDimension_2D = 2 };
enum WGPUTextureViewDimension : std::uint32_t {
    WGPUTextureViewDimension_Undefined = 0,
    WGPUTextureViewDimension_2D = 2,
    WGPUTextureViewDimension_2DArray = 3,
};
enum WGPUTextureAspect : std::uint32_t { WGPUTextureAspect_All = 1 };
// Has to suit both the texture format and the sampler beside it. R32Float counts as
// UnfilterableFloat unless the device has float filtering enabled, and is then paired with a
// NonFiltering sampler; Depth is what a Comparison sampler reads.
enum WGPUTextureSampleType : std::uint32_t {
    WGPUTextureSampleType_Float = 2,
    WGPUTextureSampleType_UnfilterableFloat = 3,
    WGPUTextureSampleType_Depth = 4,
};
// The zero value marks this part of a layout entry as unused, which lets a zero-initialized
// WGPUBindGroupLayoutEntry start with no resource kind chosen. The sampler and storage texture
// enumerations do the same.
enum WGPUBufferBindingType : std::uint32_t {
    WGPUBufferBindingType_BindingNotUsed = 0,
    WGPUBufferBindingType_Uniform = 2,
    WGPUBufferBindingType_Storage = 3,
    WGPUBufferBindingType_ReadOnlyStorage = 4,
};
enum WGPUSamplerBindingType : std::uint32_t {
    WGPUSamplerBindingType_BindingNotUsed = 0,
    WGPUSamplerBindingType_Filtering = 2,
    WGPUSamplerBindingType_NonFiltering = 3,
    WGPUSamplerBindingType_Comparison = 4,
};
enum WGPUStorageTextureAccess : std::uint32_t { WGPUStorageTextureAccess_BindingNotUsed = 0 };
enum WGPUAddressMode : std::uint32_t { WGPUAddressMode_ClampToEdge = 1, WGPUAddressMode_Repeat = 2 };
enum WGPUFilterMode : std::uint32_t { WGPUFilterMode_Nearest = 1, WGPUFilterMode_Linear = 2 };
enum WGPUMipmapFilterMode : std::uint32_t { WGPUMipmapFilterMode_Nearest = 1, WGPUMipmapFilterMode_Linear = 2 };
enum WGPUCompareFunction : std::uint32_t {
    WGPUCompareFunction_Undefined = 0,
    WGPUCompareFunction_LessEqual = 4,
    WGPUCompareFunction_Always = 8,
};
enum WGPUStencilOperation : std::uint32_t { WGPUStencilOperation_Keep = 1 };
enum WGPUOptionalBool : std::uint32_t { WGPUOptionalBool_False = 0, WGPUOptionalBool_True = 1 };
enum WGPUVertexStepMode : std::uint32_t { WGPUVertexStepMode_Vertex = 1 };
// Unorm8x4 reaches the shader as four floats from 0 to 1, so a byte of 255 reads as 1.0 and 51 as
// 0.2. Uint32 stays an integer, and the shader input has to be declared as one.
enum WGPUVertexFormat : std::uint32_t {
    WGPUVertexFormat_Unorm8x4 = 9,
    WGPUVertexFormat_Float32x2 = 29,
    WGPUVertexFormat_Float32x3 = 30,
    WGPUVertexFormat_Float32x4 = 31,
    WGPUVertexFormat_Uint32 = 32,
};
enum WGPUPrimitiveTopology : std::uint32_t { WGPUPrimitiveTopology_TriangleList = 4 };
enum WGPUIndexFormat : std::uint32_t { WGPUIndexFormat_Undefined = 0, WGPUIndexFormat_Uint32 = 2 };
enum WGPUFrontFace : std::uint32_t { WGPUFrontFace_CCW = 1, WGPUFrontFace_CW = 2 };
enum WGPUCullMode : std::uint32_t { WGPUCullMode_None = 1, WGPUCullMode_Back = 3 };
// ReverseSubtract computes destination times its factor minus source times its factor. With both
// factors One, a source of 0.3 over a destination of 0.8 leaves 0.5.
enum WGPUBlendOperation : std::uint32_t { WGPUBlendOperation_Add = 1, WGPUBlendOperation_ReverseSubtract = 3 };
enum WGPUBlendFactor : std::uint32_t {
    WGPUBlendFactor_Zero = 1,
    WGPUBlendFactor_One = 2,
    WGPUBlendFactor_Src = 3,
    WGPUBlendFactor_OneMinusSrc = 4,
    WGPUBlendFactor_SrcAlpha = 5,
    WGPUBlendFactor_OneMinusSrcAlpha = 6,
    WGPUBlendFactor_Dst = 7,
    WGPUBlendFactor_OneMinusDst = 8,
    WGPUBlendFactor_DstAlpha = 9,
    WGPUBlendFactor_OneMinusDstAlpha = 10,
};
// The numbers are one lower than for the same kinds in WGPUErrorType: Validation is 1 as a filter
// and 2 as a reported type. Never cast one to the other.
enum WGPUErrorFilter : std::uint32_t {
    WGPUErrorFilter_Validation = 1,
    WGPUErrorFilter_OutOfMemory = 2,
    WGPUErrorFilter_Internal = 3,
};
enum WGPUPopErrorScopeStatus : std::uint32_t {
    WGPUPopErrorScopeStatus_Success = 1,
    WGPUPopErrorScopeStatus_CallbackCancelled = 2,
    WGPUPopErrorScopeStatus_Error = 3,
};
// Success means only that the messages were obtained. Whether the shader compiled shows in the
// messages themselves, by the presence of one with type Error.
enum WGPUCompilationInfoRequestStatus : std::uint32_t {
    WGPUCompilationInfoRequestStatus_Success = 1,
    WGPUCompilationInfoRequestStatus_CallbackCancelled = 2,
};
enum WGPUCompilationMessageType : std::uint32_t {
    WGPUCompilationMessageType_Error = 1,
    WGPUCompilationMessageType_Warning = 2,
    WGPUCompilationMessageType_Info = 3,
};
// Undefined is needed for an aspect the attachment does not have. Depth32Float has no stencil, so
// the stencil load and store operations of its attachment stay Undefined.
enum WGPULoadOp : std::uint32_t { WGPULoadOp_Undefined = 0, WGPULoadOp_Load = 1, WGPULoadOp_Clear = 2 };
enum WGPUStoreOp : std::uint32_t { WGPUStoreOp_Undefined = 0, WGPUStoreOp_Store = 1 };

// ---- Flags (64-bit) ----

inline constexpr WGPUFlags WGPUBufferUsage_MapRead = 0x1;
// Usage bits are joined with | and are fixed when the buffer is created. wgpuQueueWriteBuffer
// needs CopyDst on its target, so an uploadable vertex buffer is 0x20 | 0x8 = 0x28. MapRead may be
// joined only with CopyDst, so a readback buffer is 0x9 and is filled by a copy.
inline constexpr WGPUFlags WGPUBufferUsage_CopySrc = 0x4;
inline constexpr WGPUFlags WGPUBufferUsage_CopyDst = 0x8;
inline constexpr WGPUFlags WGPUBufferUsage_Index = 0x10;
inline constexpr WGPUFlags WGPUBufferUsage_Vertex = 0x20;
inline constexpr WGPUFlags WGPUBufferUsage_Uniform = 0x40;
inline constexpr WGPUFlags WGPUBufferUsage_Storage = 0x80;
// Texture bits start again from 0x1 and share the type WGPUFlags with buffer bits, so the compiler
// does not notice a mix-up: 0x4 is CopySrc for a buffer but TextureBinding for a texture.
inline constexpr WGPUFlags WGPUTextureUsage_CopySrc = 0x1;
inline constexpr WGPUFlags WGPUTextureUsage_CopyDst = 0x2;
inline constexpr WGPUFlags WGPUTextureUsage_TextureBinding = 0x4;
inline constexpr WGPUFlags WGPUTextureUsage_RenderAttachment = 0x10;
inline constexpr WGPUFlags WGPUShaderStage_Vertex = 0x1;
inline constexpr WGPUFlags WGPUShaderStage_Fragment = 0x2;
inline constexpr WGPUFlags WGPUMapMode_Read = 0x1;
// None is the zero value, so a zero-initialized color target writes nothing to the image until
// writeMask is set.
inline constexpr WGPUFlags WGPUColorWriteMask_None = 0x0;
inline constexpr WGPUFlags WGPUColorWriteMask_All = 0xF;

// ---- Records ----

struct WGPUStringView {
    // Text from the library need not end in a zero byte, so read it by length. Views passed to a
    // callback are valid only while it runs; copy text that is needed later.
    const char* data;
    // Counts bytes without a terminator. WGPU_STRLEN instead tells the library to look for the
    // terminating zero, so data has to be a C string in that case; a null pointer with WGPU_STRLEN
    // means no string at all.
    std::size_t length;
};

// Extension records hold this as their first member, so a pointer to the extension is also a
// pointer to its link. The library reads sType to learn which larger record it is looking at; a
// wrong tag makes it read the memory with the wrong layout.
struct WGPUChainedStruct {
    const WGPUChainedStruct* next;
    WGPUSType sType;
};

struct WGPUFuture {
    std::uint64_t id;
};

using WGPURequestAdapterCallback = void (*)(WGPURequestAdapterStatus status, WGPUAdapter adapter,
                                            WGPUStringView message, void* userdata1, void* userdata2);
using WGPURequestDeviceCallback = void (*)(WGPURequestDeviceStatus status, WGPUDevice device,
                                           WGPUStringView message, void* userdata1, void* userdata2);
using WGPUBufferMapCallback = void (*)(WGPUMapAsyncStatus status, WGPUStringView message, void* userdata1,
                                       void* userdata2);
using WGPUQueueWorkDoneCallback = void (*)(WGPUQueueWorkDoneStatus status, WGPUStringView message,
                                           void* userdata1, void* userdata2);
using WGPUDeviceLostCallback = void (*)(const WGPUDevice* device, WGPUDeviceLostReason reason,
                                        WGPUStringView message, void* userdata1, void* userdata2);
using WGPUPopErrorScopeCallback = void (*)(WGPUPopErrorScopeStatus status, WGPUErrorType type,
                                           WGPUStringView message, void* userdata1, void* userdata2);
using WGPUUncapturedErrorCallback = void (*)(const WGPUDevice* device, WGPUErrorType type,
                                             WGPUStringView message, void* userdata1, void* userdata2);

// The library hands both user pointers back untouched, so whatever they point to has to live until
// the callback has run. The record itself is passed by value to the call. After the 4-byte mode
// come 4 bytes of padding, which bring the record to 40 bytes.
struct WGPURequestAdapterCallbackInfo {
    const WGPUChainedStruct* nextInChain;
    WGPUCallbackMode mode;
    WGPURequestAdapterCallback callback;
    void* userdata1;
    void* userdata2;
};
struct WGPURequestDeviceCallbackInfo {
    const WGPUChainedStruct* nextInChain;
    WGPUCallbackMode mode;
    WGPURequestDeviceCallback callback;
    void* userdata1;
    void* userdata2;
};
struct WGPUBufferMapCallbackInfo {
    const WGPUChainedStruct* nextInChain;
    WGPUCallbackMode mode;
    WGPUBufferMapCallback callback;
    void* userdata1;
    void* userdata2;
};
struct WGPUQueueWorkDoneCallbackInfo {
    const WGPUChainedStruct* nextInChain;
    WGPUCallbackMode mode;
    WGPUQueueWorkDoneCallback callback;
    void* userdata1;
    void* userdata2;
};
// This callback belongs to the device and not to one call, and may fire long after the device
// request has returned. Its user data therefore has to outlive the device.
struct WGPUDeviceLostCallbackInfo {
    const WGPUChainedStruct* nextInChain;
    WGPUCallbackMode mode;
    WGPUDeviceLostCallback callback;
    void* userdata1;
    void* userdata2;
};
struct WGPUPopErrorScopeCallbackInfo {
    const WGPUChainedStruct* nextInChain;
    WGPUCallbackMode mode;
    WGPUPopErrorScopeCallback callback;
    void* userdata1;
    void* userdata2;
};
// lineNum and linePos count from 1, and are zero when the message points to no particular place.
// offset and length describe the affected stretch of the source text.
struct WGPUCompilationMessage {
    const WGPUChainedStruct* nextInChain;
    WGPUStringView message;
    WGPUCompilationMessageType type;
    std::uint64_t lineNum;
    std::uint64_t linePos;
    std::uint64_t offset;
    std::uint64_t length;
};
// The array and its strings belong to the library and last only for the callback, so messages to
// be kept have to be copied there.
struct WGPUCompilationInfo {
    const WGPUChainedStruct* nextInChain;
    std::size_t messageCount;
    const WGPUCompilationMessage* messages;
};
using WGPUCompilationInfoCallback = void (*)(WGPUCompilationInfoRequestStatus status,
                                             const WGPUCompilationInfo* compilationInfo, void* userdata1,
                                             void* userdata2);
struct WGPUCompilationInfoCallbackInfo {
    const WGPUChainedStruct* nextInChain;
    WGPUCallbackMode mode;
    WGPUCompilationInfoCallback callback;
    void* userdata1;
    void* userdata2;
};
// Has no mode field, unlike the other callback records, and is therefore 32 bytes and not 40. It
// receives errors that no open error scope caught, possibly many times, so its user data has to
// live as long as the device.
struct WGPUUncapturedErrorCallbackInfo {
    const WGPUChainedStruct* nextInChain;
    WGPUUncapturedErrorCallback callback;
    void* userdata1;
    void* userdata2;
};

struct WGPURequestAdapterOptions {
    const WGPUChainedStruct* nextInChain;
    WGPUFeatureLevel featureLevel;
    WGPUPowerPreference powerPreference;
    WGPUBool forceFallbackAdapter;
    WGPUBackendType backendType;
    // Limits the choice to adapters that can present to this surface, so the surface has to be
    // created before the adapter is requested. Null is right for rendering without a window.
    WGPUSurface compatibleSurface;
};

// Filled in by wgpuAdapterGetInfo. The four strings are allocated by the library and stay valid
// until wgpuAdapterInfoFreeMembers, which is called once after the text has been used or copied.
struct WGPUAdapterInfo {
    WGPUChainedStruct* nextInChain;
    WGPUStringView vendor;
    WGPUStringView architecture;
    WGPUStringView device;
    WGPUStringView description;
    WGPUBackendType backendType;
    std::uint32_t adapterType;
    std::uint32_t vendorID;
    std::uint32_t deviceID;
    std::uint32_t subgroupMinSize;
    std::uint32_t subgroupMaxSize;
};

// Serves both as a report and, through requiredLimits, as a request, which must not ask for more
// than the adapter reports. The order of the fields is part of the interface: one added or dropped
// shifts all those after it.
struct WGPULimits {
    WGPUChainedStruct* nextInChain;
    std::uint32_t maxTextureDimension1D;
    std::uint32_t maxTextureDimension2D;
    std::uint32_t maxTextureDimension3D;
    std::uint32_t maxTextureArrayLayers;
    std::uint32_t maxBindGroups;
    std::uint32_t maxBindGroupsPlusVertexBuffers;
    std::uint32_t maxBindingsPerBindGroup;
    std::uint32_t maxDynamicUniformBuffersPerPipelineLayout;
    std::uint32_t maxDynamicStorageBuffersPerPipelineLayout;
    std::uint32_t maxSampledTexturesPerShaderStage;
    std::uint32_t maxSamplersPerShaderStage;
    std::uint32_t maxStorageBuffersPerShaderStage;
    std::uint32_t maxStorageTexturesPerShaderStage;
    std::uint32_t maxUniformBuffersPerShaderStage;
    std::uint64_t maxUniformBufferBindingSize;
    std::uint64_t maxStorageBufferBindingSize;
    // For the two alignments a smaller value is the better one. Dynamic offsets have to be
    // multiples of it: at 256, records of 80 bytes are placed 256 apart, at 0, 256, 512.
    std::uint32_t minUniformBufferOffsetAlignment;
    std::uint32_t minStorageBufferOffsetAlignment;
    std::uint32_t maxVertexBuffers;
    // The three 32-bit fields before this end at byte 92, so 4 bytes of padding put it at 96. The
    // offset check at the end of the header pins this spot.
    std::uint64_t maxBufferSize;
    std::uint32_t maxVertexAttributes;
    std::uint32_t maxVertexBufferArrayStride;
    std::uint32_t maxInterStageShaderVariables;
    std::uint32_t maxColorAttachments;
    std::uint32_t maxColorAttachmentBytesPerSample;
    std::uint32_t maxComputeWorkgroupStorageSize;
    std::uint32_t maxComputeInvocationsPerWorkgroup;
    std::uint32_t maxComputeWorkgroupSizeX;
    std::uint32_t maxComputeWorkgroupSizeY;
    std::uint32_t maxComputeWorkgroupSizeZ;
    std::uint32_t maxComputeWorkgroupsPerDimension;
    std::uint32_t maxImmediateSize;
    std::uint32_t maxStorageBuffersInVertexStage;
    std::uint32_t maxStorageTexturesInVertexStage;
    std::uint32_t maxStorageBuffersInFragmentStage;
    std::uint32_t maxStorageTexturesInFragmentStage;
};

struct WGPUQueueDescriptor {
    const WGPUChainedStruct* nextInChain;
    WGPUStringView label;
};

struct WGPUDeviceDescriptor {
    const WGPUChainedStruct* nextInChain;
    WGPUStringView label;
    std::size_t requiredFeatureCount;
    const WGPUFeatureName* requiredFeatures;
    // Null gives the default limits of the standard, not the best the adapter has. Larger buffers
    // or textures have to be asked for here.
    const WGPULimits* requiredLimits;
    WGPUQueueDescriptor defaultQueue;
    WGPUDeviceLostCallbackInfo deviceLostCallbackInfo;
    WGPUUncapturedErrorCallbackInfo uncapturedErrorCallbackInfo;
};

struct WGPUBufferDescriptor {
    const WGPUChainedStruct* nextInChain;
    WGPUStringView label;
    WGPUFlags usage;
    std::uint64_t size;
    WGPUBool mappedAtCreation;
};

// For a 2D texture the last member counts layers, so a single image needs 1. A copy with 0 there
// transfers nothing.
struct WGPUExtent3D {
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t depthOrArrayLayers;
};

struct WGPUOrigin3D {
    std::uint32_t x;
    std::uint32_t y;
    std::uint32_t z;
};

// mipLevelCount and sampleCount start at 1, so zero is not a default. A full chain halves the
// larger side down to 1: 1024x512 has 11 levels. viewFormats lists further formats for views,
// which may differ from format only in being Srgb or not.
struct WGPUTextureDescriptor {
    const WGPUChainedStruct* nextInChain;
    WGPUStringView label;
    WGPUFlags usage;
    WGPUTextureDimension dimension;
    WGPUExtent3D size;
    WGPUTextureFormat format;
    std::uint32_t mipLevelCount;
    std::uint32_t sampleCount;
    std::size_t viewFormatCount;
    const WGPUTextureFormat* viewFormats;
};

// ---- Window surfaces ----

enum WGPUPresentMode : std::uint32_t { WGPUPresentMode_Undefined = 0, WGPUPresentMode_Fifo = 1 };
enum WGPUCompositeAlphaMode : std::uint32_t { WGPUCompositeAlphaMode_Auto = 0, WGPUCompositeAlphaMode_Opaque = 1 };
// Both values deliver a usable texture; Suboptimal suggests configuring the surface again. The
// library can return other numbers, which this type can hold, so treat anything else as no texture
// for this frame.
enum WGPUSurfaceGetCurrentTextureStatus : std::uint32_t {
    WGPUSurfaceGetCurrentTextureStatus_SuccessOptimal = 1,
    WGPUSurfaceGetCurrentTextureStatus_SuccessSuboptimal = 2,
};

// Linked into WGPUSurfaceDescriptor through nextInChain, with sType set to
// WGPUSType_SurfaceSourceXlibWindow. display is an untyped pointer, which spares this header the
// X11 includes; the connection has to stay open while the surface is in use.
struct WGPUSurfaceSourceXlibWindow {
    WGPUChainedStruct chain;
    void* display;
    std::uint64_t window;
};
struct WGPUSurfaceDescriptor {
    const WGPUChainedStruct* nextInChain;
    WGPUStringView label;
};
// The three arrays are allocated by the library and end with wgpuSurfaceCapabilitiesFreeMembers,
// so choose or copy values before that call. The surface's preferred format comes first in
// formats.
struct WGPUSurfaceCapabilities {
    WGPUChainedStruct* nextInChain;
    WGPUFlags usages;
    std::size_t formatCount;
    const WGPUTextureFormat* formats;
    std::size_t presentModeCount;
    const WGPUPresentMode* presentModes;
    std::size_t alphaModeCount;
    const WGPUCompositeAlphaMode* alphaModes;
};
// Has to be applied before the first texture is acquired and again after the window changes size.
// Width and height must not be zero, so a minimized window needs a check before configuring.
struct WGPUSurfaceConfiguration {
    const WGPUChainedStruct* nextInChain;
    WGPUDevice device;
    WGPUTextureFormat format;
    WGPUFlags usage;
    std::uint32_t width;
    std::uint32_t height;
    std::size_t viewFormatCount;
    const WGPUTextureFormat* viewFormats;
    WGPUCompositeAlphaMode alphaMode;
    WGPUPresentMode presentMode;
};
// Read status before touching texture. The texture comes with a reference that the caller has to
// release each frame.
struct WGPUSurfaceTexture {
    WGPUChainedStruct* nextInChain;
    WGPUTexture texture;
    WGPUSurfaceGetCurrentTextureStatus status;
};

// The counts need real values or their undefined constants, since zero levels or layers is not a
// valid view. A usage of 0 takes over the usage of the texture.
struct WGPUTextureViewDescriptor {
    const WGPUChainedStruct* nextInChain;
    WGPUStringView label;
    WGPUTextureFormat format;
    WGPUTextureViewDimension dimension;
    std::uint32_t baseMipLevel;
    std::uint32_t mipLevelCount;
    std::uint32_t baseArrayLayer;
    std::uint32_t arrayLayerCount;
    WGPUTextureAspect aspect;
    WGPUFlags usage;
};

// Several zero values are traps here. maxAnisotropy must be at least 1, and above 1 it requires
// linear filtering throughout; a lodMaxClamp of 0 confines sampling to the largest level. compare
// stays Undefined except in a comparison sampler.
struct WGPUSamplerDescriptor {
    const WGPUChainedStruct* nextInChain;
    WGPUStringView label;
    WGPUAddressMode addressModeU;
    WGPUAddressMode addressModeV;
    WGPUAddressMode addressModeW;
    WGPUFilterMode magFilter;
    WGPUFilterMode minFilter;
    WGPUMipmapFilterMode mipmapFilter;
    float lodMinClamp;
    float lodMaxClamp;
    WGPUCompareFunction compare;
    std::uint16_t maxAnisotropy;
};

struct WGPUBufferBindingLayout {
    const WGPUChainedStruct* nextInChain;
    WGPUBufferBindingType type;
    // Each binding with this set takes one offset from the array given to
    // wgpuRenderPassEncoderSetBindGroup, in order of binding number. This lets one bind group
    // serve many objects in a shared buffer.
    WGPUBool hasDynamicOffset;
    // Zero puts the size check off until draw time. A real size lets a shader that needs more be
    // refused when the pipeline is created.
    std::uint64_t minBindingSize;
};
struct WGPUSamplerBindingLayout {
    const WGPUChainedStruct* nextInChain;
    WGPUSamplerBindingType type;
};
struct WGPUTextureBindingLayout {
    const WGPUChainedStruct* nextInChain;
    WGPUTextureSampleType sampleType;
    WGPUTextureViewDimension viewDimension;
    WGPUBool multisampled;
};
struct WGPUStorageTextureBindingLayout {
    const WGPUChainedStruct* nextInChain;
    WGPUStorageTextureAccess access;
    WGPUTextureFormat format;
    WGPUTextureViewDimension viewDimension;
};
// Describes one binding slot: fill in one of the four resource parts and leave the rest zeroed.
// Padding follows both binding and bindingArraySize, so buffer starts at byte 32, and the parts of
// 24, 16, 24 and 24 bytes end at 120.
struct WGPUBindGroupLayoutEntry {
    const WGPUChainedStruct* nextInChain;
    std::uint32_t binding;
    WGPUFlags visibility;
    std::uint32_t bindingArraySize;
    WGPUBufferBindingLayout buffer;
    WGPUSamplerBindingLayout sampler;
    WGPUTextureBindingLayout texture;
    WGPUStorageTextureBindingLayout storageTexture;
};
struct WGPUBindGroupLayoutDescriptor {
    const WGPUChainedStruct* nextInChain;
    WGPUStringView label;
    std::size_t entryCount;
    const WGPUBindGroupLayoutEntry* entries;
};

// Set one of buffer, sampler and textureView, matching the kind the layout gives for this binding
// number. offset and size apply to buffers only; with a dynamic offset, size is the window that
// moves, not the whole buffer.
struct WGPUBindGroupEntry {
    const WGPUChainedStruct* nextInChain;
    std::uint32_t binding;
    WGPUBuffer buffer;
    std::uint64_t offset;
    std::uint64_t size;
    WGPUSampler sampler;
    WGPUTextureView textureView;
};
struct WGPUBindGroupDescriptor {
    const WGPUChainedStruct* nextInChain;
    WGPUStringView label;
    WGPUBindGroupLayout layout;
    std::size_t entryCount;
    const WGPUBindGroupEntry* entries;
};

// The position of a layout in the array is its group number in the shader and in
// wgpuRenderPassEncoderSetBindGroup.
struct WGPUPipelineLayoutDescriptor {
    const WGPUChainedStruct* nextInChain;
    WGPUStringView label;
    std::size_t bindGroupLayoutCount;
    const WGPUBindGroupLayout* bindGroupLayouts;
    std::uint32_t immediateSize;
};

struct WGPUShaderModuleDescriptor {
    const WGPUChainedStruct* nextInChain;
    WGPUStringView label;
};
// Carries the shader text, for which WGPUShaderModuleDescriptor has no field of its own. The
// descriptor's nextInChain points to chain, with sType set to WGPUSType_ShaderSourceWGSL.
struct WGPUShaderSourceWGSL {
    WGPUChainedStruct chain;
    WGPUStringView code;
};

struct WGPUConstantEntry;

struct WGPUVertexAttribute {
    const WGPUChainedStruct* nextInChain;
    WGPUVertexFormat format;
    std::uint64_t offset;
    std::uint32_t shaderLocation;
};
// arrayStride is the distance in bytes between vertices and a multiple of 4. A Float32x3 position,
// a Float32x2 coordinate and a Unorm8x4 color sit at offsets 0, 12 and 20 with a stride of 24.
struct WGPUVertexBufferLayout {
    const WGPUChainedStruct* nextInChain;
    WGPUVertexStepMode stepMode;
    std::uint64_t arrayStride;
    std::size_t attributeCount;
    const WGPUVertexAttribute* attributes;
};
struct WGPUVertexState {
    const WGPUChainedStruct* nextInChain;
    WGPUShaderModule module;
    WGPUStringView entryPoint;
    std::size_t constantCount;
    // The entry type is only named in this header, so null with a constantCount of 0 is the form
    // to use with these declarations alone.
    const WGPUConstantEntry* constants;
    std::size_t bufferCount;
    const WGPUVertexBufferLayout* buffers;
};
struct WGPUPrimitiveState {
    const WGPUChainedStruct* nextInChain;
    WGPUPrimitiveTopology topology;
    WGPUIndexFormat stripIndexFormat;
    WGPUFrontFace frontFace;
    WGPUCullMode cullMode;
    WGPUBool unclippedDepth;
};
struct WGPUStencilFaceState {
    WGPUCompareFunction compare;
    WGPUStencilOperation failOp;
    WGPUStencilOperation depthFailOp;
    WGPUStencilOperation passOp;
};
// The stencil faces count even for a format without stencil: Always with Keep for all three
// operations leaves stencil unused. The depth bias is a constant plus a part that grows with the
// slope of the triangle, limited by depthBiasClamp when that is not zero.
struct WGPUDepthStencilState {
    const WGPUChainedStruct* nextInChain;
    WGPUTextureFormat format;
    WGPUOptionalBool depthWriteEnabled;
    WGPUCompareFunction depthCompare;
    WGPUStencilFaceState stencilFront;
    WGPUStencilFaceState stencilBack;
    std::uint32_t stencilReadMask;
    std::uint32_t stencilWriteMask;
    std::int32_t depthBias;
    float depthBiasSlopeScale;
    float depthBiasClamp;
};
// Without multisampling, count is 1, not 0. mask picks the samples that may be written, so it is
// normally all ones; a zeroed mask discards everything drawn.
struct WGPUMultisampleState {
    const WGPUChainedStruct* nextInChain;
    std::uint32_t count;
    std::uint32_t mask;
    WGPUBool alphaToCoverageEnabled;
};
struct WGPUBlendComponent {
    WGPUBlendOperation operation;
    WGPUBlendFactor srcFactor;
    WGPUBlendFactor dstFactor;
};
struct WGPUBlendState {
    WGPUBlendComponent color;
    WGPUBlendComponent alpha;
};
struct WGPUColorTargetState {
    const WGPUChainedStruct* nextInChain;
    WGPUTextureFormat format;
    // Null turns blending off, and the shader output replaces the stored color.
    const WGPUBlendState* blend;
    WGPUFlags writeMask;
};
struct WGPUFragmentState {
    const WGPUChainedStruct* nextInChain;
    WGPUShaderModule module;
    WGPUStringView entryPoint;
    std::size_t constantCount;
    const WGPUConstantEntry* constants;
    std::size_t targetCount;
    const WGPUColorTargetState* targets;
};
// The target formats, depth format and sample count have to match the pass in which the pipeline
// is used. depthStencil is null for passes without a depth attachment, and fragment is null for
// pipelines that write depth only.
struct WGPURenderPipelineDescriptor {
    const WGPUChainedStruct* nextInChain;
    WGPUStringView label;
    WGPUPipelineLayout layout;
    WGPUVertexState vertex;
    WGPUPrimitiveState primitive;
    const WGPUDepthStencilState* depthStencil;
    WGPUMultisampleState multisample;
    const WGPUFragmentState* fragment;
};

struct WGPUCommandEncoderDescriptor {
    const WGPUChainedStruct* nextInChain;
    WGPUStringView label;
};
struct WGPUCommandBufferDescriptor {
    const WGPUChainedStruct* nextInChain;
    WGPUStringView label;
};

struct WGPUColor {
    double r;
    double g;
    double b;
    double a;
};
// With multisampling, view is the multisampled image and resolveTarget the single-sample one that
// gets the averaged result; otherwise resolveTarget is null. clearValue counts only with
// WGPULoadOp_Clear.
struct WGPURenderPassColorAttachment {
    const WGPUChainedStruct* nextInChain;
    WGPUTextureView view;
    std::uint32_t depthSlice;
    WGPUTextureView resolveTarget;
    WGPULoadOp loadOp;
    WGPUStoreOp storeOp;
    WGPUColor clearValue;
};
// When depthReadOnly is set, the depth load and store operations have to be Undefined, because the
// pass neither clears nor writes depth. depthClearValue lies between 0 and 1.
struct WGPURenderPassDepthStencilAttachment {
    const WGPUChainedStruct* nextInChain;
    WGPUTextureView view;
    WGPULoadOp depthLoadOp;
    WGPUStoreOp depthStoreOp;
    float depthClearValue;
    WGPUBool depthReadOnly;
    WGPULoadOp stencilLoadOp;
    WGPUStoreOp stencilStoreOp;
    std::uint32_t stencilClearValue;
    WGPUBool stencilReadOnly;
};
struct WGPUPassTimestampWrites;
struct WGPUQuerySetImpl;
struct WGPURenderPassDescriptor {
    const WGPUChainedStruct* nextInChain;
    WGPUStringView label;
    std::size_t colorAttachmentCount;
    const WGPURenderPassColorAttachment* colorAttachments;
    const WGPURenderPassDepthStencilAttachment* depthStencilAttachment;
    WGPUQuerySetImpl* occlusionQuerySet;
    const WGPUPassTimestampWrites* timestampWrites;
};

// Copies recorded in a command encoder need bytesPerRow to be a multiple of 256: a row of 100
// RGBA8 texels is 400 bytes and is padded to 512, which a reader has to skip.
// wgpuQueueWriteTexture accepts tightly packed rows. For BC7, rowsPerImage counts rows of blocks,
// not of texels.
struct WGPUTexelCopyBufferLayout {
    std::uint64_t offset;
    std::uint32_t bytesPerRow;
    std::uint32_t rowsPerImage;
};
struct WGPUTexelCopyBufferInfo {
    WGPUTexelCopyBufferLayout layout;
    WGPUBuffer buffer;
};
// For a 2D array texture, origin.z is the first layer. In a BC7 texture, x and y have to be
// multiples of 4, since a block cannot be copied in part.
struct WGPUTexelCopyTextureInfo {
    WGPUTexture texture;
    std::uint32_t mipLevel;
    WGPUOrigin3D origin;
    WGPUTextureAspect aspect;
};

struct WGPUInstanceDescriptor;
struct WGPUTextureViewDescriptor;

// ---- Functions ----

WGPUInstance wgpuCreateInstance(const WGPUInstanceDescriptor* descriptor);
WGPUFuture wgpuInstanceRequestAdapter(WGPUInstance instance, const WGPURequestAdapterOptions* options,
                                      WGPURequestAdapterCallbackInfo callbackInfo);
// Runs the callbacks of finished operations that were registered with AllowProcessEvents. A loop
// waiting for an adapter, a device or a map has to call this repeatedly, or it never sees the
// result.
void wgpuInstanceProcessEvents(WGPUInstance instance);
void wgpuInstanceRelease(WGPUInstance instance);
WGPUSurface wgpuInstanceCreateSurface(WGPUInstance instance, const WGPUSurfaceDescriptor* descriptor);
WGPUStatus wgpuSurfaceGetCapabilities(WGPUSurface surface, WGPUAdapter adapter, WGPUSurfaceCapabilities* capabilities);
void wgpuSurfaceCapabilitiesFreeMembers(WGPUSurfaceCapabilities capabilities);
void wgpuSurfaceConfigure(WGPUSurface surface, const WGPUSurfaceConfiguration* config);
void wgpuSurfaceGetCurrentTexture(WGPUSurface surface, WGPUSurfaceTexture* surface_texture);
// Shows the texture acquired last, so the work that draws into it has to be submitted first.
WGPUStatus wgpuSurfacePresent(WGPUSurface surface);
void wgpuSurfaceUnconfigure(WGPUSurface surface);
void wgpuSurfaceRelease(WGPUSurface surface);

WGPUStatus wgpuAdapterGetInfo(WGPUAdapter adapter, WGPUAdapterInfo* info);
void wgpuAdapterInfoFreeMembers(WGPUAdapterInfo info);
WGPUStatus wgpuAdapterGetLimits(WGPUAdapter adapter, WGPULimits* limits);
WGPUBool wgpuAdapterHasFeature(WGPUAdapter adapter, WGPUFeatureName feature);
WGPUFuture wgpuAdapterRequestDevice(WGPUAdapter adapter, const WGPUDeviceDescriptor* descriptor,
                                    WGPURequestDeviceCallbackInfo callbackInfo);
void wgpuAdapterRelease(WGPUAdapter adapter);

// Returns a reference of its own each time, to be paired with wgpuQueueRelease.
WGPUQueue wgpuDeviceGetQueue(WGPUDevice device);
WGPUStatus wgpuDeviceGetLimits(WGPUDevice device, WGPULimits* limits);
WGPUBool wgpuDeviceHasFeature(WGPUDevice device, WGPUFeatureName feature);
// A handle coming back does not prove that the descriptor was valid. Like the other create calls,
// this reports faults through the innermost matching error scope or the uncaptured error callback,
// and the handle may stand for an unusable object.
WGPUBuffer wgpuDeviceCreateBuffer(WGPUDevice device, const WGPUBufferDescriptor* descriptor);
WGPUTexture wgpuDeviceCreateTexture(WGPUDevice device, const WGPUTextureDescriptor* descriptor);
WGPUSampler wgpuDeviceCreateSampler(WGPUDevice device, const WGPUSamplerDescriptor* descriptor);
WGPUBindGroupLayout wgpuDeviceCreateBindGroupLayout(WGPUDevice device,
                                                    const WGPUBindGroupLayoutDescriptor* descriptor);
WGPUBindGroup wgpuDeviceCreateBindGroup(WGPUDevice device, const WGPUBindGroupDescriptor* descriptor);
WGPUPipelineLayout wgpuDeviceCreatePipelineLayout(WGPUDevice device, const WGPUPipelineLayoutDescriptor* descriptor);
WGPUShaderModule wgpuDeviceCreateShaderModule(WGPUDevice device, const WGPUShaderModuleDescriptor* descriptor);
WGPURenderPipeline wgpuDeviceCreateRenderPipeline(WGPUDevice device,
                                                  const WGPURenderPipelineDescriptor* descriptor);
WGPUCommandEncoder wgpuDeviceCreateCommandEncoder(WGPUDevice device,
                                                  const WGPUCommandEncoderDescriptor* descriptor);
void wgpuDeviceTick(WGPUDevice device);
// Scopes form a stack on the device, and each push needs one pop. To catch both kinds, push
// OutOfMemory and then Validation; the first pop answers for Validation, the second for
// OutOfMemory.
void wgpuDevicePushErrorScope(WGPUDevice device, WGPUErrorFilter filter);
WGPUFuture wgpuDevicePopErrorScope(WGPUDevice device, WGPUPopErrorScopeCallbackInfo callbackInfo);
// The library's own: loses the device as a driver fault would (for tests).
void wgpuDeviceForceLoss(WGPUDevice device, WGPUDeviceLostReason type, WGPUStringView message);
void wgpuDeviceRelease(WGPUDevice device);

// A command buffer can be submitted once only. Submitting does not give up the caller's reference,
// which still has to be released.
void wgpuQueueSubmit(WGPUQueue queue, std::size_t commandCount, const WGPUCommandBuffer* commands);
// The bytes are taken over before the call returns, so data may be reused at once. The write takes
// effect ahead of later submits, not between recorded draws: two writes to the same place before
// one submit leave every draw with the second value. Offset and size have to be multiples of 4.
void wgpuQueueWriteBuffer(WGPUQueue queue, WGPUBuffer buffer, std::uint64_t bufferOffset, const void* data,
                          std::size_t size);
void wgpuQueueWriteTexture(WGPUQueue queue, const WGPUTexelCopyTextureInfo* destination, const void* data,
                           std::size_t dataSize, const WGPUTexelCopyBufferLayout* dataLayout,
                           const WGPUExtent3D* writeSize);
WGPUFuture wgpuQueueOnSubmittedWorkDone(WGPUQueue queue, WGPUQueueWorkDoneCallbackInfo callbackInfo);
void wgpuQueueRelease(WGPUQueue queue);

// offset has to be a multiple of 8 and size a multiple of 4. The bytes can be read only after the
// callback reports Success, and the buffer must not be used by submitted work while it is mapped
// or being mapped.
WGPUFuture wgpuBufferMapAsync(WGPUBuffer buffer, WGPUFlags mode, std::size_t offset, std::size_t size,
                              WGPUBufferMapCallbackInfo callbackInfo);
// The pointer holds until wgpuBufferUnmap, so copy the data out before that. The result is null
// when the range is not mapped.
const void* wgpuBufferGetConstMappedRange(WGPUBuffer buffer, std::size_t offset, std::size_t size);
void wgpuBufferUnmap(WGPUBuffer buffer);
void wgpuBufferRelease(WGPUBuffer buffer);

WGPUTextureView wgpuTextureCreateView(WGPUTexture texture, const WGPUTextureViewDescriptor* descriptor);
void wgpuTextureRelease(WGPUTexture texture);
std::uint32_t wgpuTextureGetWidth(WGPUTexture texture);
std::uint32_t wgpuTextureGetHeight(WGPUTexture texture);
std::uint32_t wgpuTextureGetDepthOrArrayLayers(WGPUTexture texture);
WGPUTextureFormat wgpuTextureGetFormat(WGPUTexture texture);
void wgpuTextureViewRelease(WGPUTextureView view);
void wgpuSamplerRelease(WGPUSampler sampler);
void wgpuBindGroupLayoutRelease(WGPUBindGroupLayout layout);
void wgpuBindGroupRelease(WGPUBindGroup group);
// Adds an owner to an existing bind group, and each owner then releases it once. Needed when a
// handle is stored in a second place that may outlive the first.
void wgpuBindGroupAddRef(WGPUBindGroup group);
void wgpuPipelineLayoutRelease(WGPUPipelineLayout layout);
void wgpuShaderModuleRelease(WGPUShaderModule module);
WGPUFuture wgpuShaderModuleGetCompilationInfo(WGPUShaderModule module, WGPUCompilationInfoCallbackInfo callbackInfo);
void wgpuRenderPipelineRelease(WGPURenderPipeline pipeline);

// While the pass is open, the encoder itself accepts no other commands. End the pass before
// recording a copy, starting another pass or finishing.
WGPURenderPassEncoder wgpuCommandEncoderBeginRenderPass(WGPUCommandEncoder encoder,
                                                        const WGPURenderPassDescriptor* descriptor);
void wgpuCommandEncoderCopyTextureToBuffer(WGPUCommandEncoder encoder, const WGPUTexelCopyTextureInfo* source,
                                           const WGPUTexelCopyBufferInfo* destination,
                                           const WGPUExtent3D* copySize);
// Closes the recording; the encoder can take no further commands and only remains to be released.
WGPUCommandBuffer wgpuCommandEncoderFinish(WGPUCommandEncoder encoder,
                                           const WGPUCommandBufferDescriptor* descriptor);
void wgpuCommandEncoderRelease(WGPUCommandEncoder encoder);
void wgpuCommandBufferRelease(WGPUCommandBuffer buffer);

void wgpuRenderPassEncoderSetPipeline(WGPURenderPassEncoder pass, WGPURenderPipeline pipeline);
// dynamicOffsetCount has to equal the number of bindings in the group's layout that have
// hasDynamicOffset set, and each offset has to respect the alignment limits of the device.
void wgpuRenderPassEncoderSetBindGroup(WGPURenderPassEncoder pass, std::uint32_t groupIndex, WGPUBindGroup group,
                                       std::size_t dynamicOffsetCount, const std::uint32_t* dynamicOffsets);
void wgpuRenderPassEncoderSetVertexBuffer(WGPURenderPassEncoder pass, std::uint32_t slot, WGPUBuffer buffer,
                                          std::uint64_t offset, std::uint64_t size);
void wgpuRenderPassEncoderSetIndexBuffer(WGPURenderPassEncoder pass, WGPUBuffer buffer, WGPUIndexFormat format,
                                         std::uint64_t offset, std::uint64_t size);
void wgpuRenderPassEncoderSetViewport(WGPURenderPassEncoder pass, float x, float y, float width, float height,
                                      float minDepth, float maxDepth);
// The rectangle has to lie within the attachments, so clip it first: x 700 with width 200 on an
// 800 wide target has to become width 100.
void wgpuRenderPassEncoderSetScissorRect(WGPURenderPassEncoder pass, std::uint32_t x, std::uint32_t y,
                                         std::uint32_t width, std::uint32_t height);
void wgpuRenderPassEncoderDraw(WGPURenderPassEncoder pass, std::uint32_t vertexCount, std::uint32_t instanceCount,
                                std::uint32_t firstVertex, std::uint32_t firstInstance);
// baseVertex is added to each index after it is read, so meshes sharing one buffer can keep
// indices that start at 0: index 3 with baseVertex 100 fetches vertex 103. firstIndex counts
// indices, not bytes.
void wgpuRenderPassEncoderDrawIndexed(WGPURenderPassEncoder pass, std::uint32_t indexCount,
                                      std::uint32_t instanceCount, std::uint32_t firstIndex,
                                      std::int32_t baseVertex, std::uint32_t firstInstance);
// Ending and releasing are separate steps: this closes the pass in the recording, while the
// release only drops the handle.
void wgpuRenderPassEncoderEnd(WGPURenderPassEncoder pass);
void wgpuRenderPassEncoderRelease(WGPURenderPassEncoder pass);

}  // extern "C"

// The 64-bit layouts of the shared library.
static_assert(sizeof(void*) == 8, "the WebGPU declarations are for 64-bit targets");
// The checks compare sizes, so a lost or wrongly sized field usually stops the build. Two swapped
// fields of equal width pass unnoticed, and so may a change absorbed by padding; compare the field
// order by hand when editing a record.
static_assert(sizeof(WGPUStringView) == 16);
static_assert(sizeof(WGPUTextureViewDescriptor) == 64);
static_assert(sizeof(WGPUSurfaceSourceXlibWindow) == 32);
static_assert(sizeof(WGPUSurfaceDescriptor) == 24);
static_assert(sizeof(WGPUSurfaceCapabilities) == 64);
static_assert(sizeof(WGPUSurfaceConfiguration) == 64);
static_assert(sizeof(WGPUSurfaceTexture) == 24);
static_assert(sizeof(WGPUChainedStruct) == 16);
static_assert(sizeof(WGPURequestAdapterCallbackInfo) == 40);
static_assert(sizeof(WGPUUncapturedErrorCallbackInfo) == 32);
static_assert(sizeof(WGPUPopErrorScopeCallbackInfo) == 40);
static_assert(sizeof(WGPUCompilationMessage) == 64);
static_assert(sizeof(WGPUCompilationInfoCallbackInfo) == 40);
static_assert(sizeof(WGPURequestAdapterOptions) == 32);
static_assert(sizeof(WGPUAdapterInfo) == 96);
static_assert(sizeof(WGPULimits) == 168);
static_assert(offsetof(WGPULimits, maxBufferSize) == 96);
static_assert(sizeof(WGPUDeviceDescriptor) == 144);
static_assert(sizeof(WGPUBufferDescriptor) == 48);
static_assert(sizeof(WGPUTextureDescriptor) == 80);
static_assert(sizeof(WGPUSamplerDescriptor) == 64);
static_assert(sizeof(WGPUBindGroupLayoutEntry) == 120);
static_assert(offsetof(WGPUBindGroupLayoutEntry, buffer) == 32);
static_assert(sizeof(WGPUBindGroupLayoutDescriptor) == 40);
static_assert(sizeof(WGPUBindGroupEntry) == 56);
static_assert(sizeof(WGPUBindGroupDescriptor) == 48);
static_assert(sizeof(WGPUPipelineLayoutDescriptor) == 48);
static_assert(sizeof(WGPUShaderSourceWGSL) == 32);
static_assert(sizeof(WGPUVertexAttribute) == 32);
static_assert(sizeof(WGPUVertexBufferLayout) == 40);
static_assert(sizeof(WGPUVertexState) == 64);
static_assert(sizeof(WGPUPrimitiveState) == 32);
static_assert(sizeof(WGPUDepthStencilState) == 72);
static_assert(sizeof(WGPUMultisampleState) == 24);
static_assert(sizeof(WGPUBlendState) == 24);
static_assert(sizeof(WGPUColorTargetState) == 32);
static_assert(sizeof(WGPUFragmentState) == 64);
static_assert(sizeof(WGPURenderPipelineDescriptor) == 168);
static_assert(sizeof(WGPURenderPassColorAttachment) == 72);
static_assert(sizeof(WGPURenderPassDepthStencilAttachment) == 48);
static_assert(sizeof(WGPURenderPassDescriptor) == 64);
static_assert(sizeof(WGPUTexelCopyBufferLayout) == 16);
static_assert(sizeof(WGPUTexelCopyBufferInfo) == 24);
static_assert(sizeof(WGPUTexelCopyTextureInfo) == 32);
