#pragma once
// 4:2:0 pictures to four-byte pixels (blue, green, red, alpha 255) through
// the limited-range BT.709 matrix in 8.8 fixed point, optionally reduced by
// a power of two while converting. Integer arithmetic only: the bytes do not
// depend on the machine or on the number of threads.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kro_video {

// A borrowed view of a decoder's output, valid until its next decode.
struct YuvPicture {
    std::span<const std::uint8_t> y;
    std::span<const std::uint8_t> u;  // Cb
    std::span<const std::uint8_t> v;  // Cr
    std::size_t y_stride = 0;
    std::size_t uv_stride = 0;
    std::size_t width = 0;
    std::size_t height = 0;
};

inline constexpr std::uint32_t MAX_SHIFT = 4;
inline constexpr std::size_t MAX_CONVERT_THREADS = 4;

// One pixel's B, G, R from Y, U, V.
std::array<std::uint8_t, 3> bt709_bgr(int y, int u, int v);

// Output rows first_row... into out, one row every out_width x 4 bytes, for
// as many whole rows as out holds. The picture must be consistent (every row
// its size asks for) and shift at most 4.
void yuv_to_bgra(const YuvPicture& picture, std::uint32_t shift, std::size_t out_width, std::size_t first_row,
                 std::span<std::uint8_t> out);

// Rows per band for `threads` workers: ceil(rows / threads), made even.
std::size_t band_rows(std::size_t rows, std::size_t threads);

// (width >> shift) x (height >> shift) pixels, converted in bands on up to
// `threads` scoped workers (0: the processors available, at most 4); empty
// when either side is 0.
std::vector<std::uint8_t> convert_yuv_picture(const YuvPicture& picture, std::uint32_t shift, std::size_t threads = 0);

}  // namespace kro_video
