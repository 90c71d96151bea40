/*
 * Converts planar YUV pictures with chroma halved both ways into opaque four-byte pixels, blue
 * first, optionally reduced by a power of two. convert_yuv_picture sizes the output, splits its
 * rows into bands and runs yuv_to_bgra on them, on worker threads where there is more than one.
 * Each band writes its own stretch of the output and only reads the picture, so no lock is needed;
 * the workers join before the buffer is returned.
 */
#include "kro_video/yuv.hpp"

#include <algorithm>
#include <system_error>
#include <thread>

namespace kro_video {

namespace {

std::uint8_t clamp_byte(std::int32_t x) { return static_cast<std::uint8_t>(std::clamp(x, 0, 255)); }

void store(const YuvMatrix m, std::uint8_t* px, std::uint32_t y, std::uint32_t u, std::uint32_t v) {
    const auto bgr = yuv_bgr(m, static_cast<int>(y), static_cast<int>(u), static_cast<int>(v));
    px[0] = bgr[0];
    px[1] = bgr[1];
    px[2] = bgr[2];
    px[3] = 255;
}

}  // namespace

// Fixed point with eight fraction bits: the sums are 256 times the byte value, and >> 8 brings
// them back before clamping. With u = v = 128 the chroma terms vanish and the three bytes are
// equal, a grey.
std::array<std::uint8_t, 3> yuv_bgr(const YuvMatrix& m, int y, int u, int v) {
    const std::int32_t d = u - 128, e = v - 128, l = m.luma * y + m.bias;
    // >> on negative values is an arithmetic (floor) shift in C++20.
    return {clamp_byte((l + m.cb_blue * d) >> 8), clamp_byte((l - m.cb_green * d - m.cr_green * e) >> 8),
            clamp_byte((l + m.cr_red * e) >> 8)};
}

void yuv_to_bgra(const YuvPicture& p, std::uint32_t shift, std::size_t out_width, std::size_t first_row,
                 std::span<std::uint8_t> out, const YuvMatrix& matrix) {
    if (out_width == 0) return;
    const YuvMatrix m = matrix;  // a local copy: stores through a byte pointer would reload it
    // The span decides how many rows are converted. first_row counts output rows, so the source
    // block of row r starts at luma row r << shift.
    const std::size_t rows = out.size() / (out_width * 4);
    std::vector<std::uint32_t> sums_y, sums_u, sums_v;
    if (shift >= 2) {
        sums_y.resize(out_width);
        sums_u.resize(out_width);
        sums_v.resize(out_width);
    }
    for (std::size_t i = 0; i < rows; ++i) {
        const std::size_t r = first_row + i;
        std::uint8_t* px = out.data() + i * out_width * 4;
        if (shift == 0) {
            const std::uint8_t* yr = p.y.data() + r * p.y_stride;
            // Two luma rows and two columns share one chroma sample: output rows 6 and 7 both read
            // chroma row 3.
            const std::uint8_t* ur = p.u.data() + (r >> 1) * p.uv_stride;
            const std::uint8_t* vr = p.v.data() + (r >> 1) * p.uv_stride;
            for (std::size_t c = 0; c < out_width; ++c, px += 4) store(m, px, yr[c], ur[c >> 1], vr[c >> 1]);
        } else if (shift == 1) {
            const std::uint8_t* y0 = p.y.data() + 2 * r * p.y_stride;
            const std::uint8_t* y1 = y0 + p.y_stride;
            const std::uint8_t* ur = p.u.data() + r * p.uv_stride;
            const std::uint8_t* vr = p.v.data() + r * p.uv_stride;
            for (std::size_t c = 0; c < out_width; ++c, px += 4) {
                // Mean of the 2 x 2 luma block, rounded to nearest: 10, 10, 11, 11 sum to 42, and
                // (42 + 2) >> 2 = 11. Chroma needs no averaging, its planes being half size
                // already.
                const std::uint32_t y = (y0[2 * c] + y0[2 * c + 1] + y1[2 * c] + y1[2 * c + 1] + 2u) >> 2;
                store(m, px, y, ur[c], vr[c]);
            }
        } else {
            const std::size_t n = std::size_t{1} << shift, half = n >> 1;
            std::fill(sums_y.begin(), sums_y.end(), 0u);
            std::fill(sums_u.begin(), sums_u.end(), 0u);
            std::fill(sums_v.begin(), sums_v.end(), 0u);
            for (std::size_t k = 0; k < n; ++k) {
                const std::uint8_t* yr = p.y.data() + (r * n + k) * p.y_stride;
                for (std::size_t c = 0; c < out_width; ++c)
                    for (std::size_t j = 0; j < n; ++j) sums_y[c] += yr[c * n + j];
            }
            for (std::size_t k = 0; k < half; ++k) {
                const std::uint8_t* ur = p.u.data() + (r * half + k) * p.uv_stride;
                const std::uint8_t* vr = p.v.data() + (r * half + k) * p.uv_stride;
                for (std::size_t c = 0; c < out_width; ++c)
                    for (std::size_t j = 0; j < half; ++j) {
                        sums_u[c] += ur[c * half + j];
                        sums_v[c] += vr[c * half + j];
                    }
            }
            // Half of each block's sample count, added so that the shift rounds to nearest. With
            // shift 2 the luma block is 4 x 4: ny = 8, sy = 4; the chroma block is 2 x 2: nc = 2,
            // sc = 2.
            const auto ny = static_cast<std::uint32_t>(n * n / 2), nc = static_cast<std::uint32_t>(half * half / 2);
            const unsigned sy = 2 * shift, sc = 2 * (shift - 1);
            for (std::size_t c = 0; c < out_width; ++c, px += 4)
                store(m, px, (sums_y[c] + ny) >> sy, (sums_u[c] + nc) >> sc, (sums_v[c] + nc) >> sc);
        }
    }
}

// Rows per band, rounded up and then made even so that at full size no two bands share a chroma
// row. 1080 rows on 7 threads give 155, then 156: six bands of 156 and a last one of 144.
std::size_t band_rows(std::size_t rows, std::size_t threads) {
    std::size_t per = (rows + threads - 1) / std::max<std::size_t>(threads, 1);
    if (per % 2 == 1) ++per;
    return per;
}

std::vector<std::uint8_t> convert_yuv_picture(const YuvPicture& picture, std::uint32_t shift, std::size_t threads,
                                              const YuvMatrix& matrix) {
    // Columns and rows that don't fill a whole block are dropped: 1921 >> 1 = 960, so column 1920
    // is not read.
    const std::size_t ow = picture.width >> shift, oh = picture.height >> shift;
    std::vector<std::uint8_t> out(ow * oh * 4, 0);
    if (ow == 0 || oh == 0) return out;
    if (threads == 0) {
        const unsigned available = std::thread::hardware_concurrency();
        threads = available == 0 ? 1 : std::min<std::size_t>(available, MAX_CONVERT_THREADS);
    }
    threads = std::min(threads, MAX_CONVERT_THREADS);
    const std::size_t per = band_rows(oh, threads);
    {
        std::vector<std::jthread> workers;
        for (std::size_t first = 0; first < oh; first += per) {
            const std::size_t rows = std::min(per, oh - first);
            const std::span<std::uint8_t> band(out.data() + first * ow * 4, rows * ow * 4);
            if (first + rows >= oh && workers.empty()) {
                yuv_to_bgra(picture, shift, ow, first, band, matrix);  // one band: no thread needed
                break;
            }
            try {
                // The references stay valid because the jthreads join at the end of the enclosing
                // block, before this function returns.
                workers.emplace_back(
                    [&picture, &matrix, shift, ow, first, band] { yuv_to_bgra(picture, shift, ow, first, band, matrix); });
            } catch (const std::system_error&) {
                // No thread to be had: this band on the calling thread.
                yuv_to_bgra(picture, shift, ow, first, band, matrix);
            }
        }
    }  // every worker has joined
    return out;
}

}  // namespace kro_video
