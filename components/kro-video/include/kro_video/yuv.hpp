#pragma once
// 4:2:0 pictures to four-byte pixels (blue, green, red, alpha 255) through
// a colour matrix in 8.8 fixed point (the limited-range BT.709 one unless the
// file says otherwise), optionally reduced by a power of two while
// converting. Integer arithmetic only: the bytes do not depend on the machine
// or on the number of threads.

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

// B = (luma * Y + bias + cb_blue * D) >> 8, G = (luma * Y + bias - cb_green * D
// - cr_green * E) >> 8, R = (luma * Y + bias + cr_red * E) >> 8, with D = U - 128
// and E = V - 128, each clamped to 0..255.
struct YuvMatrix {
    std::int32_t luma = 0, bias = 0, cr_red = 0, cb_green = 0, cr_green = 0, cb_blue = 0;
    friend bool operator==(const YuvMatrix&, const YuvMatrix&) = default;
};
// Limited range (luma 16 to 235): 298 is 255/219 in 8.8, and the bias
// -4640 = 128 - 298 * 16 holds the luma offset and the rounding half.
inline constexpr YuvMatrix BT709_LIMITED{298, -4640, 459, 55, 136, 541};
inline constexpr YuvMatrix BT601_LIMITED{298, -4640, 409, 100, 208, 516};
// Full range (luma 0 to 255): luma as it is, the bias only the rounding half.
inline constexpr YuvMatrix BT709_FULL{256, 128, 403, 48, 120, 475};
inline constexpr YuvMatrix BT601_FULL{256, 128, 359, 88, 183, 454};

inline constexpr std::uint32_t MAX_SHIFT = 4;
inline constexpr std::size_t MAX_CONVERT_THREADS = 4;

// One pixel's B, G, R from Y, U, V.
std::array<std::uint8_t, 3> yuv_bgr(const YuvMatrix& matrix, int y, int u, int v);
inline std::array<std::uint8_t, 3> bt709_bgr(int y, int u, int v) { return yuv_bgr(BT709_LIMITED, y, u, v); }

// Output rows first_row... into out, one row every out_width x 4 bytes, for
// as many whole rows as out holds. The picture must be consistent (every row
// its size asks for) and shift at most 4.
void yuv_to_bgra(const YuvPicture& picture, std::uint32_t shift, std::size_t out_width, std::size_t first_row,
                 std::span<std::uint8_t> out, const YuvMatrix& matrix = BT709_LIMITED);

// Rows per band for `threads` workers: ceil(rows / threads), made even.
std::size_t band_rows(std::size_t rows, std::size_t threads);

// (width >> shift) x (height >> shift) pixels, converted in bands on up to
// `threads` scoped workers (0: the processors available, at most 4); empty
// when either side is 0.
std::vector<std::uint8_t> convert_yuv_picture(const YuvPicture& picture, std::uint32_t shift, std::size_t threads = 0,
                                              const YuvMatrix& matrix = BT709_LIMITED);

}  // namespace kro_video
