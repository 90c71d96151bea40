#pragma once
// The one check of the size a picture is drawn at: every command that draws
// a picture of --size offscreen (play and challenge with --out, fe, screen,
// shot, cutscene, frontend on its virtual surface) asks it of the device it
// draws on, before anything is drawn or written. A window is cut to its
// display where it opens (window_attributes).

#include <cstdint>
#include <optional>
#include <string>

#include "kro_game/base/args.hpp"

namespace kro_render {
class Gpu;
}

namespace kro_game {

// Why a picture of width x height cannot be drawn and read back on a device
// of these limits (its side, or its read-back buffer, too large); none when
// it can.
std::optional<std::string> picture_size_error(std::uint32_t width, std::uint32_t height, std::uint32_t max_side,
                                              std::uint64_t max_buffer);
// The picture_size_error line of the device's own limits through the fatal
// path ("kro-game: --size ...", status 1); returns when the size is drawn.
void check_picture_size(const kro_render::Gpu& gpu, Size size);

}  // namespace kro_game
