/*
 * Refuses a picture size the GPU can't draw or read back, before any drawing is done.
 * check_picture_size feeds the device's limits to picture_size_error and ends the program on its
 * message.
 */
#include "kro_game/base/picture_size.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "kro_game/base/fatal.hpp"
#include "kro_render/lib.hpp"
#include "kro_render/textures.hpp"

namespace kro_game {

std::optional<std::string> picture_size_error(std::uint32_t width, std::uint32_t height, std::uint32_t max_side,
                                              std::uint64_t max_buffer) {
    if (width > max_side || height > max_side)
        return fmt::format("--size {}x{}: the GPU draws pictures of at most {} pixels a side", width, height, max_side);
    // The row pitch can exceed width times four, so the real buffer size is counted. The product
    // is taken in 64 bits, as it may pass 2^32.
    const std::uint64_t bytes = std::uint64_t{kro_render::readback_row_pitch(width)} * height;
    if (bytes > max_buffer)
        return fmt::format("--size {}x{}: {} bytes to read back, the GPU's buffers hold at most {}", width, height,
                           bytes, max_buffer);
    return std::nullopt;
}

void check_picture_size(const kro_render::Gpu& gpu, Size size) {
    const kro_render::DeviceLimits limits = kro_render::device_limits(gpu.device());
    // A side of 0 is checked as 1, so 0x600 is tested as 1x600.
    if (const auto too_large = picture_size_error(std::max(size.width, 1u), std::max(size.height, 1u), limits.max_side,
                                                  limits.max_buffer))
        fail_with_text(*too_large);
}

}  // namespace kro_game
