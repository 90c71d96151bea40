// The one maker of GPU textures and buffers, and the process's budget of
// GPU memory they are charged against.

#include "kro_render/textures.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <fmt/format.h>

#include "kro_formats/load_budget.hpp"
#include "kro_formats/text_helpers.hpp"
#include "kro_os/print.hpp"
#include "kro_render/lib.hpp"
#include "kro_render/setup.hpp"

namespace kro_render {

// ---- Budget ----

struct GpuBudget::State {
    // Guards both numbers, and is mutable so that const readers can lock it.
    mutable std::mutex mutex;
    std::uint64_t held = 0;
    std::uint64_t limit = MAX_GPU_BYTES;
};

// A function-local static is made on first use, and C++ makes that safe when several threads
// arrive together.
GpuBudget& GpuBudget::process() {
    static GpuBudget budget;
    return budget;
}

// The state is static here and not a member, so all GpuBudget objects share the same count and
// limit.
GpuBudget::State& GpuBudget::state() const {
    static State s;
    return s;
}

// Checks and adds under one lock, so two threads cannot both take the last free bytes. A refusal
// changes nothing.
bool GpuBudget::take(std::uint64_t bytes) {
    State& s = state();
    const std::lock_guard lock(s.mutex);
    // Compares with the room left instead of adding first, since held + bytes could wrap around.
    // With limit 100 and 90 held, 10 passes and 11 does not. The inner min covers a limit lowered
    // below what is held: the room is then 0, not a huge number.
    if (bytes > s.limit - std::min(s.held, s.limit)) return false;
    s.held += bytes;
    return true;
}

// Clamped so that giving back more than is held ends at 0 and does not wrap the unsigned count.
void GpuBudget::give_back(std::uint64_t bytes) {
    State& s = state();
    const std::lock_guard lock(s.mutex);
    s.held -= std::min(s.held, bytes);
}

std::uint64_t GpuBudget::held() const {
    const State& s = state();
    const std::lock_guard lock(s.mutex);
    return s.held;
}

std::uint64_t GpuBudget::limit() const {
    const State& s = state();
    const std::lock_guard lock(s.mutex);
    return s.limit;
}

// Takes nothing back from present holders. Below the amount held, new takes of more than zero
// bytes fail until enough is returned.
void GpuBudget::set_limit(std::uint64_t bytes) {
    State& s = state();
    const std::lock_guard lock(s.mutex);
    s.limit = bytes;
}

// The way to own a share of the budget: the bytes are given back when the charge is destroyed, so
// no caller has to pair take and give_back by hand.
std::optional<GpuCharge> GpuCharge::take(std::uint64_t bytes) {
    if (!GpuBudget::process().take(bytes)) return std::nullopt;
    return GpuCharge(bytes);
}

// Emptying the source leaves one owner for the bytes; otherwise both destructors would give them
// back.
GpuCharge::GpuCharge(GpuCharge&& other) noexcept : bytes_(std::exchange(other.bytes_, 0)) {}

GpuCharge& GpuCharge::operator=(GpuCharge&& other) noexcept {
    // The old bytes go back before the new ones are taken over. The check keeps a self-move from
    // giving back bytes that are still in use.
    if (this != &other) {
        if (bytes_ != 0) GpuBudget::process().give_back(bytes_);
        bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
}

GpuCharge::~GpuCharge() {
    if (bytes_ != 0) GpuBudget::process().give_back(bytes_);
}

// ---- Limits ----

DeviceLimits device_limits(WGPUDevice device) {
    DeviceLimits out;
    WGPULimits limits{};
    if (device != nullptr && wgpuDeviceGetLimits(device, &limits) == WGPUStatus_Success) {
        out.max_side = limits.maxTextureDimension2D;
        out.max_layers = limits.maxTextureArrayLayers;
        out.max_buffer = limits.maxBufferSize;
    }
    return out;
}

namespace {

// Recognises the two BC7 formats alone. Another block-compressed format would be counted per texel
// by texture_bytes, so it has to be added here first.
bool is_bc(WGPUTextureFormat format) {
    return format == WGPUTextureFormat_BC7RGBAUnorm || format == WGPUTextureFormat_BC7RGBAUnormSrgb;
}

// Formats not named count as 4 bytes, which fits RGBA8 and Depth32Float. A format of another size
// needs its own case, or the budget is charged wrongly.
std::uint64_t texel_bytes(WGPUTextureFormat format) {
    switch (format) {
    case WGPUTextureFormat_R8Unorm: return 1;
    case WGPUTextureFormat_RGBA16Float: return 8;
    default: return 4;
    }
}

// Mip sides round down and stop at 1: a side of 300 gives 150, 75, 37, 18 and so on.
std::uint32_t side_at(std::uint32_t side, std::uint32_t level) { return std::max(side >> std::min(level, 31u), 1u); }

// Counts the levels down to 1x1, led by the longer side. 300x100 has 9: 300, 150, 75, 37, 18, 9,
// 4, 2, 1.
std::uint32_t full_chain(std::uint32_t w, std::uint32_t h) {
    std::uint32_t n = 1;
    while ((w > 1 || h > 1) && n < 32) {
        w = std::max(w >> 1, 1u);
        h = std::max(h >> 1, 1u);
        ++n;
    }
    return n;
}

// The device's sides, and rows padded as a read-back pads them within one buffer.
bool level_fits(const DeviceLimits& limits, std::uint32_t w, std::uint32_t h) {
    return w <= limits.max_side && h <= limits.max_side &&
           std::uint64_t{readback_row_pitch(w)} * h <= limits.max_buffer;
}

// Looks at the fourth byte of each texel. An empty level counts as opaque.
bool all_opaque(std::span<const std::uint8_t> level) {
    for (std::size_t i = 3; i < level.size(); i += 4)
        if (level[i] != 255) return false;
    return true;
}

bool is_translucent(std::span<const std::uint8_t> level0) {
    for (std::size_t i = 3; i < level0.size(); i += 4)
        if (level0[i] < 255) return true;
    return false;
}

}  // namespace

// Sums the levels, then multiplies by the layers, with 0 layers counted as 1. A 4x4 RGBA8 picture
// of 3 levels takes 64 + 16 + 4 = 84 bytes. BC7 stores 16 bytes per started 4x4 block, so 10x10
// takes 3 * 3 * 16 = 144.
std::uint64_t texture_bytes(WGPUTextureFormat format, std::uint32_t width, std::uint32_t height,
                            std::uint32_t layers, std::uint32_t levels) {
    std::uint64_t total = 0;
    for (std::uint32_t i = 0; i < std::min(levels, 32u); ++i) {
        const std::uint64_t w = side_at(width, i), h = side_at(height, i);
        total += is_bc(format) ? (w + 3) / 4 * ((h + 3) / 4) * 16 : w * h * texel_bytes(format);
    }
    return total * std::max(layers, 1u);
}

// ---- Textures ----

std::optional<std::string> device_refusal(const DeviceLimits& limits, const TextureOrder& wanted) {
    const auto [w, h, layers] = wanted.size;
    if (w == 0 || h == 0 || layers == 0) return fmt::format("{}x{} has no texels", w, h);
    if (w > limits.max_side || h > limits.max_side) return fmt::format("{}x{} is more than the device takes", w, h);
    if (layers > limits.max_layers) return fmt::format("{} layers are more than the device takes", layers);
    if (wanted.levels == 0 || wanted.levels > full_chain(w, h))
        return fmt::format("{} levels do not fit a {}x{} picture", wanted.levels, w, h);
    return std::nullopt;
}

namespace {

// Makes the texture with no check of the limits and no charge. Callers that need either go through
// make_unnamed.
Texture create(WGPUDevice device, const TextureOrder& wanted) {
    WGPUTextureDescriptor desc{};
    desc.label = string_view(wanted.label);
    desc.usage = wanted.usage;
    desc.dimension = WGPUTextureDimension_2D;
    desc.size = wanted.size;
    desc.format = wanted.format;
    desc.mipLevelCount = wanted.levels;
    desc.sampleCount = 1;
    desc.viewFormatCount = wanted.view_formats.size();
    desc.viewFormats = wanted.view_formats.data();
    return Texture(wgpuDeviceCreateTexture(device, &desc));
}

}  // namespace

namespace {

// make_texture's refusal without the label.
std::expected<MadeTexture, std::string> make_unnamed(WGPUDevice device, const TextureOrder& wanted) {
    // The limits come before the charge, so an order the device would refuse takes nothing from
    // the budget.
    if (const auto refused = device_refusal(device_limits(device), wanted)) return std::unexpected(*refused);
    const std::uint64_t bytes = texture_bytes(wanted.format, wanted.size.width, wanted.size.height,
                                              wanted.size.depthOrArrayLayers, wanted.levels);
    auto charge = GpuCharge::take(bytes);
    if (!charge)
        return std::unexpected(fmt::format("{}x{} would take the GPU memory of pictures past {} bytes",
                                           wanted.size.width, wanted.size.height, GpuBudget::process().limit()));
    // The charge travels with the texture. Whoever keeps the texture must keep the charge as long,
    // or the budget counts the memory as free too early.
    return MadeTexture{create(device, wanted), std::move(*charge)};
}

}  // namespace

// The label goes through escape_controls because the message may be printed.
std::expected<MadeTexture, std::string> make_texture(WGPUDevice device, const TextureOrder& wanted) {
    auto made = make_unnamed(device, wanted);
    if (!made) return std::unexpected(fmt::format("{}: {}", kro_formats::text::escape_controls(wanted.label), made.error()));
    return made;
}

// Bypasses both the device check and the budget, so the caller answers for a size the device
// accepts.
Texture texture_2d(WGPUDevice device, std::string_view label, WGPUTextureFormat format, WGPUExtent3D size,
                   WGPUFlags usage, std::uint32_t levels, std::span<const WGPUTextureFormat> view_formats) {
    return create(device, {label, format, size, usage, levels, view_formats});
}

// ---- Pictures ----

std::vector<std::uint8_t> halve_rgba(std::span<const std::uint8_t> texels, std::uint32_t width,
                                     std::uint32_t height) {
    const std::uint32_t w = std::max(width >> 1, 1u), h = std::max(height >> 1, 1u);
    std::vector<std::uint8_t> out(std::size_t{w} * h * 4);
    auto at = [&](std::uint32_t x, std::uint32_t y, std::uint32_t c) -> std::uint32_t {
        // Clamping repeats the last row or column, so a picture 1 wide averages its single column
        // with itself. With an odd side above 1, the last column goes unread: width 5 gives 2,
        // made from columns 0 to 3. Bytes missing from texels read as 0.
        const std::size_t i = (std::size_t{std::min(y, height - 1)} * width + std::min(x, width - 1)) * 4 + c;
        return i < texels.size() ? texels[i] : 0;
    };
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            for (std::uint32_t c = 0; c < 4; ++c) {
                const std::uint32_t sum =
                    at(2 * x, 2 * y, c) + at(2 * x + 1, 2 * y, c) + at(2 * x, 2 * y + 1, c) + at(2 * x + 1, 2 * y + 1, c);
                // Adding 2 rounds to nearest: 255, 255, 255 and 254 sum to 1019, and 1021 / 4
                // gives 255.
                out[(std::size_t{y} * w + x) * 4 + c] = static_cast<std::uint8_t>((sum + 2) / 4);
            }
    return out;
}

std::string scaled_to_fit_line(std::string_view name, std::uint32_t width, std::uint32_t height,
                               std::uint32_t drawn_width, std::uint32_t drawn_height) {
    return fmt::format("{}: {}x{} is scaled down to fit the device: drawn at {}x{}", name, width, height, drawn_width,
                       drawn_height);
}

// Finds the largest version of the picture that the device takes. Existing levels are preferred,
// and new ones are computed when none of them fits. Empty input gives a result without levels.
FittedPicture fit_picture(const DeviceLimits& limits, std::uint32_t width, std::uint32_t height,
                          std::span<const std::vector<std::uint8_t>> levels) {
    FittedPicture out;
    if (width == 0 || height == 0 || levels.empty()) return out;
    // Levels beyond 1x1 are ignored, as a texture cannot hold them.
    const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::size_t>(levels.size(), full_chain(width, height)));
    // Brings a level to exactly the bytes its size needs, by cutting or by adding zeros, so that
    // write_rgba_level cannot read past its end.
    auto padded = [&](std::uint32_t i) {
        std::vector<std::uint8_t> level = levels[i];
        level.resize(std::size_t{side_at(width, i)} * side_at(height, i) * 4, 0);
        return level;
    };
    std::uint32_t first = 0;
    while (first < n && !level_fits(limits, side_at(width, first), side_at(height, first))) ++first;
    // Dropping the large levels keeps the picture's own smaller ones. With sides up to 2048, an
    // 8192x4096 picture starts at level 2, which is 2048x1024.
    if (first < n) {
        out.width = side_at(width, first);
        out.height = side_at(height, first);
        for (std::uint32_t i = first; i < n; ++i) out.levels.push_back(padded(i));
        return out;
    }
    // Past the chain: halve its last level until one fits, keeping as many
    // levels as the picture had where the smaller size has room for them.
    std::uint32_t w = side_at(width, n - 1), h = side_at(height, n - 1);
    std::vector<std::uint8_t> level = padded(n - 1);
    while (!level_fits(limits, w, h) && (w > 1 || h > 1)) {
        level = halve_rgba(level, w, h);
        w = std::max(w >> 1, 1u);
        h = std::max(h >> 1, 1u);
    }
    out.width = w;
    out.height = h;
    // A single-level 8192x4096 picture halved to 2048x1024 still gets one level. One that came
    // with two levels starts from 4096x2048, is halved once, and gets a second level computed at
    // 1024x512.
    const std::uint32_t keep = std::min(n, full_chain(w, h));
    out.levels.push_back(std::move(level));
    for (std::uint32_t i = 1; i < keep; ++i)
        out.levels.push_back(halve_rgba(out.levels.back(), side_at(w, i - 1), side_at(h, i - 1)));
    return out;
}

// Goes from fitting to budget to encoding to upload, and stops at the first refusal with no
// texture set. A line can also come with a texture, when the picture was scaled down.
PictureUpload make_picture(WGPUDevice device, WGPUQueue queue, const PictureOrder& wanted) {
    PictureUpload out;
    const std::string name = kro_formats::text::escape_controls(wanted.shown.empty() ? wanted.label : wanted.shown);
    if (wanted.width == 0 || wanted.height == 0 || wanted.levels.empty()) {
        out.line = fmt::format("{}: the picture has no texels; {}", name, wanted.instead);
        return out;
    }
    const FittedPicture fitted = fit_picture(device_limits(device), wanted.width, wanted.height, wanted.levels);
    if (fitted.levels.empty()) {
        out.line = fmt::format("{}: {}x{} is more than the device takes; {}", name, wanted.width, wanted.height,
                               wanted.instead);
        return out;
    }
    if (fitted.width != wanted.width || fitted.height != wanted.height)
        out.line = scaled_to_fit_line(name, wanted.width, wanted.height, fitted.width, fitted.height);
    // The load in scope (if any) holds its textures' texels too; its budget
    // says its own line when it refuses them.
    if (kro_formats::LoadBudget* load = kro_formats::LoadBudget::current();
        load != nullptr &&
        !load->take(kro_formats::LoadCost::GpuTexels, std::uint64_t{fitted.width} * fitted.height, name)) {
        // Drops the line about scaling as well, since nothing will be drawn at that size.
        out.line.reset();
        return out;
    }
    // The encoder sees the picture after fitting, so it works on the final size. No encoder, or an
    // empty answer from it, means the RGBA levels are uploaded as they are.
    std::vector<std::vector<std::uint8_t>> encoded;
    if (wanted.encode) encoded = wanted.encode(fitted);
    const bool bc7 = !encoded.empty();
    const WGPUTextureFormat format = bc7 ? wanted.bc7_format : wanted.format;
    const auto levels = static_cast<std::uint32_t>(bc7 ? encoded.size() : fitted.levels.size());
    const TextureOrder texture_spec{wanted.label, format, {fitted.width, fitted.height, 1},
                                   WGPUTextureUsage_CopyDst | WGPUTextureUsage_TextureBinding, levels};
    auto made = make_unnamed(device, texture_spec);
    if (!made) {
        out.line = fmt::format("{}: {}; {}", name, made.error(), wanted.instead);
        return out;
    }
    bool opaque = true;
    for (std::uint32_t i = 0; i < levels; ++i) {
        const std::uint32_t w = side_at(fitted.width, i), h = side_at(fitted.height, i);
        if (bc7) {
            // Sizes are in blocks, rounded up: a 2x1 level still fills one 4x4 block of 16 bytes.
            const std::uint32_t bw = (w + 3) / 4, bh = (h + 3) / 4;
            const std::size_t needed = std::size_t{bw} * bh * 16;
            if (encoded[i].size() < needed) break;  // an encoder short of a level stops the chain's writes
            WGPUTexelCopyTextureInfo dest{};
            dest.texture = made->texture.get();
            dest.mipLevel = i;
            dest.aspect = WGPUTextureAspect_All;
            const WGPUTexelCopyBufferLayout layout{0, 16 * bw, bh};
            // Copies to a block-compressed texture are measured in whole blocks, so small levels
            // are written at their padded size and not at w by h.
            const WGPUExtent3D extent{bw * 4, bh * 4, 1};
            wgpuQueueWriteTexture(queue, &dest, encoded[i].data(), needed, &layout, &extent);
        } else {
            write_rgba_level(queue, made->texture.get(), i, fitted.width, fitted.height,
                             fitted.levels[i].data());
        }
    }
    // Levels short of their bytes were padded with transparent zeros.
    for (const auto& level : fitted.levels) opaque = opaque && all_opaque(level);
    auto texture = std::make_shared<GpuTexture>();
    texture->view = TextureView(wgpuTextureCreateView(made->texture.get(), nullptr));
    // The two flags answer different questions: translucent looks at the largest level, opaque at
    // all of them. A padded smaller level can leave both false. They are read from the RGBA levels
    // even when BC7 was uploaded.
    texture->translucent = is_translucent(fitted.levels[0]);
    texture->opaque = opaque;
    texture->format = format;
    texture->width = fitted.width;
    texture->height = fitted.height;
    // The bytes return to the budget when the last owner of this GpuTexture lets go of it.
    texture->charge = std::move(made->charge);
    out.texture = std::move(texture);
    return out;
}

// Prints the line, if there is one, and returns null when no texture was made, so callers must
// check for it.
std::shared_ptr<const GpuTexture> upload_picture(WGPUDevice device, WGPUQueue queue, const PictureOrder& wanted) {
    PictureUpload up = make_picture(device, queue, wanted);
    if (up.line) tell(*up.line);
    return std::move(up.texture);
}

// One white texel, which leaves a colour multiplied by it unchanged. It holds no charge, so it can
// be made even when the budget is used up.
std::shared_ptr<const GpuTexture> stand_in_texture(WGPUDevice device, WGPUQueue queue, WGPUTextureFormat format) {
    static const std::uint8_t WHITE[4] = {255, 255, 255, 255};
    Texture texture = create(device, {"stand-in", format, {1, 1, 1},
                                      WGPUTextureUsage_CopyDst | WGPUTextureUsage_TextureBinding, 1});
    write_rgba_level(queue, texture.get(), 0, 1, 1, WHITE);
    auto out = std::make_shared<GpuTexture>();
    out->view = TextureView(wgpuTextureCreateView(texture.get(), nullptr));
    out->opaque = true;
    out->format = format;
    out->width = 1;
    out->height = 1;
    return out;
}

// ---- Buffers ----

namespace {

Buffer create_buffer(WGPUDevice device, std::string_view label, WGPUFlags usage, std::uint64_t size) {
    WGPUBufferDescriptor desc{};
    desc.label = string_view(label);
    desc.usage = usage;
    desc.size = size;
    return Buffer(wgpuDeviceCreateBuffer(device, &desc));
}

}  // namespace

Buffer uniform_buffer(WGPUDevice device, std::string_view label, std::uint64_t size) {
    return create_buffer(device, label, WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst, size);
}

// Returns an empty Buffer when the size is past the device's limit, so the result has to be
// checked before it is bound.
Buffer filled_buffer(WGPUDevice device, WGPUQueue queue, std::string_view label, WGPUFlags usage, const void* data,
                     std::size_t size) {
    // Queue writes need a multiple of 4 bytes: 5 becomes 8, and 8 stays 8.
    const std::size_t padded = (size + 3) & ~std::size_t{3};
    if (padded > device_limits(device).max_buffer) return Buffer();
    // Empty data still gets a 4-byte buffer, because a binding of zero size is not valid.
    Buffer buffer = create_buffer(device, label, usage | WGPUBufferUsage_CopyDst, std::max<std::size_t>(padded, 4));
    if (size == 0) return buffer;
    if (size == padded) {
        wgpuQueueWriteBuffer(queue, buffer.get(), 0, data, size);
    } else {
        // The tail is filled in a copy, as writing the padded size straight from data would read
        // past its end.
        std::vector<std::uint8_t> bytes(padded, 0);
        std::memcpy(bytes.data(), data, size);
        wgpuQueueWriteBuffer(queue, buffer.get(), 0, bytes.data(), padded);
    }
    return buffer;
}

// WebGPU allows MapRead together with CopyDst and no other usage, so results reach this buffer by
// a copy. A size past the device's limit gives an empty Buffer.
Buffer readback_buffer(WGPUDevice device, std::string_view label, std::uint64_t size) {
    if (size > device_limits(device).max_buffer) return Buffer();
    return create_buffer(device, label, WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst, size);
}

void tell(std::string_view line) { kro_os::print::write(kro_os::print::Stream::Err, line); }

}  // namespace kro_render
