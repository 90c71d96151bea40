#pragma once
// The 2D layer: textured, coloured quads placed in a 512 x 512 screen,
// each with one of the disc data's stage blend modes, drawn into any target
// of the overlay's format.

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "kro_render/lib.hpp"

namespace kro_render {

// One corner: screen position (0..512), picture coordinates, colour with
// 0.5 as full intensity and alpha with 1 as opaque.
struct OverlayVertex {
    float x = 0, y = 0, u = 0, v = 0;
    float r = 0.5f, g = 0.5f, b = 0.5f, a = 1.0f;
};
static_assert(sizeof(OverlayVertex) == 32);

// Corners in strip order: triangles 0, 1, 2 and 2, 1, 3.
struct OverlayQuad {
    std::array<OverlayVertex, 4> corners{};
    std::uint64_t key = 0;
    std::uint32_t layer = 0;
    std::uint8_t blend = 2;  // kro_assets::BlendMode value; 22 and above draw as 2
};

// One blend record: blending on, reverse subtract, source and destination
// factor codes (1 zero, 2 one, 3 src, 4 1-src, 5 src alpha, 6 1-src alpha,
// 7 dst alpha, 8 1-dst alpha, 9 dst, 10 1-dst; others one), channel mask
// (red 1, green 2, blue 4, alpha 8). The effects pass reads the same form.
using BlendRecord = std::array<std::uint8_t, 5>;
extern const std::array<BlendRecord, 22> OVERLAY_BLENDS;
WGPUBlendFactor blend_factor(std::uint8_t code);

// Quads one draw takes, the rest left out: their vertex buffer (192 bytes a
// quad) stays well under the smallest buffer limit a device may have (256 MiB).
inline constexpr std::size_t MAX_OVERLAY_QUADS = 262144;

// A picture upload of at least this many bytes waits for the GPU to take
// it, so that its staging copy is let go before the next is made.
inline constexpr std::uint64_t LARGE_UPLOAD_BYTES = std::uint64_t{16} << 20;

// Draw runs of sorted, visible quads: [first, end) with one key and blend.
struct OverlayRun {
    std::size_t first = 0;
    std::size_t end = 0;
    friend bool operator==(const OverlayRun&, const OverlayRun&) = default;
};
// The visible quads (keys held) stably sorted by layer, and their runs.
std::pair<std::vector<const OverlayQuad*>, std::vector<OverlayRun>> overlay_plan(
    std::span<const OverlayQuad> quads, const std::function<bool(std::uint64_t)>& held);

class Overlay {
public:
    // For targets of `format`; an sRGB format is drawn through its plain twin
    // (plain_format), so the view handed to draw must be of that format.
    static Overlay create(WGPUDevice device, WGPUQueue queue, WGPUTextureFormat format);

    void draw(const Gpu& gpu, WGPUTextureView view, const std::optional<std::array<double, 4>>& clear,
              std::span<const OverlayQuad> quads) const;
    void set_span(const Gpu& gpu, std::array<float, 4> span);
    // RGBA8 (or BGRA8) pixels, rows top to bottom; a picture given fewer
    // bytes than its size and levels need is refused and nothing changes.
    // A picture past the device is drawn scaled down, one the GPU memory
    // cannot hold as a white stand-in, each told in one line.
    // name, when given, names the picture in its line.
    std::expected<void, RenderError> set_texture(const Gpu& gpu, std::uint64_t key, std::uint32_t width,
                                                 std::uint32_t height, std::span<const std::uint8_t> pixels,
                                                 std::string_view name = {});
    std::expected<void, RenderError> set_texture_bgra(const Gpu& gpu, std::uint64_t key, std::uint32_t width,
                                                      std::uint32_t height, std::span<const std::uint8_t> pixels,
                                                      std::string_view name = {});
    std::expected<void, RenderError> set_texture_mips(const Gpu& gpu, std::uint64_t key, std::uint32_t width,
                                                      std::uint32_t height,
                                                      std::span<const std::vector<std::uint8_t>> levels,
                                                      std::string_view name = {});
    // The overlay's own white picture under key (for plain colour quads):
    // made with the overlay, so no load in scope holds its texel.
    void set_white(const Gpu& gpu, std::uint64_t key);
    bool has_texture(std::uint64_t key) const { return pictures_.contains(key); }
    void remove_texture(std::uint64_t key) { pictures_.erase(key); }

    WGPUTextureFormat format() const { return format_; }
    std::array<float, 4> span() const { return span_; }
    // Span writes sent to the GPU so far.
    std::uint64_t span_writes() const { return span_writes_; }

private:
    Overlay() = default;
    std::expected<void, RenderError> upload(const Gpu& gpu, std::uint64_t key, std::uint32_t width,
                                            std::uint32_t height, WGPUTextureFormat format,
                                            std::span<const std::vector<std::uint8_t>> levels, std::string_view name);
    // A picture's bind group with the texture that holds its charge.
    struct Picture {
        BindGroup group;
        std::shared_ptr<const GpuTexture> texture;
    };

    WGPUTextureFormat format_ = WGPUTextureFormat_Undefined;
    std::vector<RenderPipeline> pipelines_;  // one per blend value 0..21
    BindGroupLayout picture_layout_;
    BindGroupLayout span_layout_;
    Sampler sampler_;
    Buffer span_buffer_;
    BindGroup span_group_;
    std::array<float, 4> span_{0.0f, 0.0f, 512.0f, 512.0f};
    std::uint64_t span_writes_ = 0;
    std::unordered_map<std::uint64_t, Picture> pictures_;
    std::shared_ptr<const GpuTexture> stand_in_;
};

// An offscreen RGBA8 (not sRGB) target "overlay target" for headless 2D frames.
struct OverlayTarget {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    Texture texture;
    TextureView view;

    static OverlayTarget create(WGPUDevice device, std::uint32_t width, std::uint32_t height);
    std::expected<std::vector<std::uint8_t>, RenderError> read(const Gpu& gpu) const;
};

}  // namespace kro_render
