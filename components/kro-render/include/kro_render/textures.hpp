#pragma once
// The one maker of GPU textures and of buffers: nothing else creates
// either. A picture from outside is fitted to the device (whole mip levels
// dropped, or halved further, keeping its aspect) and charged against the
// process's budget of GPU memory, which it gives back when it goes, and
// against the GPU texels of the load in scope, if any; one that either
// cannot hold is left out with one line, and its owner draws its stand-in
// (a white texel) instead. Buffers of outside data are checked against the
// device's buffer size and charged to the process's budget.
//
// The budget is the process's (any thread); the makers run on the thread
// that owns the Gpu.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kro_render/handle.hpp"

namespace kro_render {

struct GpuTexture;

// GPU memory the pictures and data buffers of one process may hold at once.
inline constexpr std::uint64_t MAX_GPU_BYTES = std::uint64_t{3} << 30;

// The process's budget of GPU memory. Any thread.
class GpuBudget {
public:
    static GpuBudget& process();
    // Takes bytes when they fit under the limit.
    bool take(std::uint64_t bytes);
    void give_back(std::uint64_t bytes);
    std::uint64_t held() const;
    std::uint64_t limit() const;
    // Another limit (a test's smaller one); what is held stays.
    void set_limit(std::uint64_t bytes);

private:
    GpuBudget() = default;
    struct State;
    State& state() const;
};

// A share of the process's budget, given back when dropped.
class GpuCharge {
public:
    GpuCharge() = default;
    // None when the budget cannot hold bytes more.
    static std::optional<GpuCharge> take(std::uint64_t bytes);
    GpuCharge(GpuCharge&& other) noexcept;
    GpuCharge& operator=(GpuCharge&& other) noexcept;
    GpuCharge(const GpuCharge&) = delete;
    GpuCharge& operator=(const GpuCharge&) = delete;
    ~GpuCharge();
    std::uint64_t bytes() const { return bytes_; }

private:
    explicit GpuCharge(std::uint64_t bytes) : bytes_(bytes) {}
    std::uint64_t bytes_ = 0;
};

// What the device takes.
struct DeviceLimits {
    std::uint32_t max_side = 8192;      // max texture dimension 2D
    std::uint32_t max_layers = 256;     // max texture array layers
    std::uint64_t max_buffer = 268435456;
};
DeviceLimits device_limits(WGPUDevice device);

// Bytes of a texture of the format over its levels (block formats by
// their blocks).
std::uint64_t texture_bytes(WGPUTextureFormat format, std::uint32_t width, std::uint32_t height,
                            std::uint32_t layers, std::uint32_t levels);

// ---- Textures ----

// A 2D texture of one sample: size holds width, height and layers.
struct TextureOrder {
    std::string_view label{};
    WGPUTextureFormat format = WGPUTextureFormat_RGBA8Unorm;
    WGPUExtent3D size{1, 1, 1};
    WGPUFlags usage = 0;
    std::uint32_t levels = 1;
    std::span<const WGPUTextureFormat> view_formats{};
};
// The sides, layers and levels the device does not take, as the end of a
// line ("65536x256 is more than the device takes"); none when it takes them.
std::optional<std::string> device_refusal(const DeviceLimits& limits, const TextureOrder& wanted);

// A texture with its charge.
struct MadeTexture {
    Texture texture;
    GpuCharge charge;
};
// A texture the device takes and the budget holds, or the line saying
// why not ("{label}: ...", the label's control characters escaped).
std::expected<MadeTexture, std::string> make_texture(WGPUDevice device, const TextureOrder& wanted);

// A target the program sizes itself (depth, offscreen, the remastered
// look's targets, previews), whose size is checked where it is chosen;
// not charged.
Texture texture_2d(WGPUDevice device, std::string_view label, WGPUTextureFormat format, WGPUExtent3D size,
                   WGPUFlags usage, std::uint32_t levels = 1, std::span<const WGPUTextureFormat> view_formats = {});

// ---- Pictures ----

// The levels of a w x h picture fitted to the device: the first level
// whose sides the device takes and whose rows (padded as a read-back pads
// them) fit one buffer, the levels under it kept; when the chain has no
// such level, its last halved (2 x 2 boxes) until one fits. Levels short
// of their bytes are padded with zeros.
struct FittedPicture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::vector<std::uint8_t>> levels;
};
FittedPicture fit_picture(const DeviceLimits& limits, std::uint32_t width, std::uint32_t height,
                          std::span<const std::vector<std::uint8_t>> levels);
// The line of a picture drawn smaller than it is, so that the device takes
// it: it is drawn, not left out ("{name}: 20000x4 is scaled down to fit the
// device: drawn at 10000x2"); name as it is to be shown.
std::string scaled_to_fit_line(std::string_view name, std::uint32_t width, std::uint32_t height,
                               std::uint32_t drawn_width, std::uint32_t drawn_height);
// One 2 x 2 box halving of RGBA8 (or BGRA8) w x h texels.
std::vector<std::uint8_t> halve_rgba(std::span<const std::uint8_t> texels, std::uint32_t width, std::uint32_t height);

// A picture to upload: 4-byte texels (RGBA8 or BGRA8 formats), levels
// largest first. encode, when given, turns the fitted picture into BC7
// levels (empty: upload it plain).
struct PictureOrder {
    std::string_view label{};  // the texture's label, and the picture's name in its line
    std::string_view shown{};  // the name in its line instead, when given (escaped there)
    std::string_view instead = "a white stand-in is drawn";  // the end of a refusal's line
    WGPUTextureFormat format = WGPUTextureFormat_RGBA8Unorm;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::span<const std::vector<std::uint8_t>> levels{};
    WGPUTextureFormat bc7_format = WGPUTextureFormat_Undefined;
    std::function<std::vector<std::vector<std::uint8_t>>(const FittedPicture&)> encode{};
};
// The picture's texture and the line that told a change or its refusal.
struct PictureUpload {
    std::shared_ptr<const GpuTexture> texture;  // null: left out (the line says why)
    std::optional<std::string> line;
};
// Fits, charges and uploads the picture; does not print.
PictureUpload make_picture(WGPUDevice device, WGPUQueue queue, const PictureOrder& wanted);
// make_picture, with its line (if any) on standard error.
std::shared_ptr<const GpuTexture> upload_picture(WGPUDevice device, WGPUQueue queue, const PictureOrder& wanted);

// A 1 x 1 white picture: the stand-in of one left out.
std::shared_ptr<const GpuTexture> stand_in_texture(WGPUDevice device, WGPUQueue queue, WGPUTextureFormat format);

// ---- Buffers ----

// A uniform buffer of size bytes the queue writes (the program's own sizes).
Buffer uniform_buffer(WGPUDevice device, std::string_view label, std::uint64_t size);
// A buffer of the usage (plus copy destination) holding size bytes of data,
// padded with zeros to a multiple of 4 and at least 4 bytes long, so that an
// empty one can still be bound; none when it is past the device's buffer
// size.
Buffer filled_buffer(WGPUDevice device, WGPUQueue queue, std::string_view label, WGPUFlags usage, const void* data,
                     std::size_t size);
// A buffer the GPU copies into and the program maps to read; none past the
// device's buffer size.
Buffer readback_buffer(WGPUDevice device, std::string_view label, std::uint64_t size);

// Prints a maker's line on standard error.
void tell(std::string_view line);

}  // namespace kro_render
