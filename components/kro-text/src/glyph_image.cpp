/*
 * Draws one glyph with FreeType and turns its coverage into RGBA pixels, as the filled glyph or as
 * its blurred shadow. render_glyph_image gets a sized face from the ScaleContext, sets the
 * quarter-pixel shift and the slant as a transform, rasterises, then colours or blurs the mask.
 * The context keeps one FreeType face per FontFace and rescales it only when the size changes. A
 * failure in FreeType ends in the empty image, which a caller cannot tell from a glyph without
 * ink.
 */
#include "kro_text/glyph_image.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <unordered_map>

#include "native.hpp"

namespace kro_text {

// The map is keyed by address, and keep makes that work: while an entry owns its FontFace, no
// other can take the same address. Entries stay until the context goes, and so do their font
// bytes.
struct ScaleContext::Impl {
    struct Scaled {
        std::shared_ptr<const FontFace> keep;  // owns the bytes the face reads
        FT_Face face = nullptr;
        FT_F26Dot6 size = -1;
    };
    FT_Library library = nullptr;
    std::unordered_map<const FontFace*, Scaled> faces;

    // Faces go before the library, because FT_Done_FreeType also destroys faces still open in it.
    // This body runs before the members are destroyed, so keep still holds the bytes.
    ~Impl() {
        for (auto& [key, s] : faces) {
            if (s.face) FT_Done_Face(s.face);
        }
        if (library) FT_Done_FreeType(library);
    }

    // The face scaled to size (26.6 pixels), or null.
    FT_Face scaled(const std::shared_ptr<const FontFace>& face, FT_F26Dot6 size) {
        if (!library && FT_Init_FreeType(&library) != 0) {
            library = nullptr;
            return nullptr;
        }
        Scaled& s = faces[face.get()];
        // A face that failed to open is null here, so the next call tries again.
        if (!s.face) {
            s.keep = face;
            // FreeType makes no copy of these bytes and reads them for as long as the face is
            // open.
            if (FT_New_Memory_Face(library, face->bytes().data(), static_cast<FT_Long>(face->bytes().size()), 0,
                                   &s.face) != 0) {
                s.face = nullptr;
                return nullptr;
            }
        }
        if (s.size != size) {
            // At 72 dpi a point is a pixel, so 24.5 pixels is passed as 1568; a width of 0 means
            // the same as the height. The size is noted only on success, so a failed one is tried
            // again.
            if (FT_Set_Char_Size(s.face, 0, size, 72, 72) != 0) return nullptr;
            s.size = size;
        }
        return s.face;
    }
};

ScaleContext::ScaleContext() : impl_(std::make_unique<Impl>()) {}
// Defined here, where Impl is complete, because unique_ptr needs the whole type to delete it.
ScaleContext::~ScaleContext() = default;

namespace {

std::uint8_t to_byte(float v) {
    const float r = std::round(v);
    return static_cast<std::uint8_t>(std::clamp(r, 0.0f, 255.0f));
}

std::int32_t round_i32(float v) { return round_saturated(static_cast<double>(v)); }

// Blurs count values that lie stride apart, in place; tmp keeps the originals, which the window
// still needs after data is overwritten. With r = 1, 0 0 9 0 0 becomes 0 3 3 3 0. The divisor
// stays 2r + 1 at the ends, so values fade there.
void blur_line(float* data, std::size_t count, std::size_t stride, std::size_t r, std::vector<float>& tmp) {
    tmp.resize(count);
    for (std::size_t i = 0; i < count; ++i) tmp[i] = data[i * stride];
    const double scale = 1.0 / static_cast<double>(2 * r + 1);
    // Window [i - r, i + r]; the sum is carried from place to place.
    double sum = 0;
    // Sums places 0 to r - 1; the first turn of the loop below adds place r and completes the
    // window around 0.
    for (std::size_t i = 0; i < std::min(r, count); ++i) sum += tmp[i];
    for (std::size_t i = 0; i < count; ++i) {
        if (i + r < count) sum += tmp[i + r];
        if (i > r) sum -= tmp[i - r - 1];
        data[i * stride] = static_cast<float>(sum * scale);
    }
}

}  // namespace

void box_blur(std::vector<float>& buffer, std::size_t width, std::size_t height, std::size_t r) {
    if (r == 0 || width == 0 || height == 0) return;
    std::vector<float> tmp;
    // The second round turns the flat box into a slope: 0 3 3 3 0 becomes 1 2 3 2 1. Each round
    // spreads ink by r, so it reaches 2r in all.
    for (int twice = 0; twice < 2; ++twice) {
        for (std::size_t y = 0; y < height; ++y) blur_line(buffer.data() + y * width, width, 1, r, tmp);
        for (std::size_t x = 0; x < width; ++x) blur_line(buffer.data() + x, height, width, r, tmp);
    }
}

GlyphImage render_glyph_image(ScaleContext& context, const VectorFont& font,
                              const std::shared_ptr<const FontFace>& face_ptr, std::uint16_t glyph, float pixel_size, std::uint8_t subpixel, std::uint8_t pass) {
    const float px = std::max(pixel_size, 0.0f);
    // Written as a negated <= so that NaN, which passes through std::max above, is refused too.
    if (!(px <= MAX_PIXEL_SIZE)) return {};
    const FT_F26Dot6 size = static_cast<FT_F26Dot6>(std::min(std::round(px * 64.0f), 1.0e9f));
    const FontFace& face = *face_ptr;
    FT_Face ft = size > 0 ? context.impl().scaled(face_ptr, size) : nullptr;
    if (!ft) return {};

    // 26.6 units count 64 to a pixel, so a quarter is 16 and subpixel 3 moves the glyph by 48.
    FT_Vector delta{static_cast<FT_Pos>(subpixel & 3) * 16, 0};
    if (font.slant() != 0) {
        const double angle = static_cast<double>(font.slant()) * std::numbers::pi / 180.0;
        // Adds tan(angle) times the height to x, in 16.16 fixed point: 12 degrees gives 13930. The
        // baseline stays put and positive angles lean right.
        FT_Matrix skew{0x10000, static_cast<FT_Fixed>(std::lround(std::tan(angle) * 65536.0)), 0, 0x10000};
        FT_Set_Transform(ft, &skew, &delta);
    } else {
        FT_Set_Transform(ft, nullptr, &delta);
    }
    // Embedded bitmaps are skipped because the transform works on outlines only.
    const bool loaded = FT_Load_Glyph(ft, glyph, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) == 0 &&
                        ft->glyph->format == FT_GLYPH_FORMAT_OUTLINE &&
                        FT_Render_Glyph(ft->glyph, FT_RENDER_MODE_NORMAL) == 0;
    // The face is cached, so the transform is cleared before the check below, on failure as well.
    FT_Set_Transform(ft, nullptr, nullptr);
    if (!loaded) return {};
    const FT_Bitmap& bm = ft->glyph->bitmap;
    if (bm.width == 0 || bm.rows == 0 || bm.pixel_mode != FT_PIXEL_MODE_GRAY) return {};
    const std::uint32_t w = bm.width, h = bm.rows;
    const auto coverage = [&](std::uint32_t x, std::uint32_t y) -> std::uint8_t {
        // A negative pitch means the bottom row comes first in memory: with 3 rows and pitch -8, y
        // = 0 reads from byte 16.
        const std::ptrdiff_t row = bm.pitch >= 0 ? static_cast<std::ptrdiff_t>(y) * bm.pitch
                                                 : static_cast<std::ptrdiff_t>(h - 1 - y) * -bm.pitch;
        return bm.buffer[row + x];
    };
    const std::int32_t mask_left = ft->glyph->bitmap_left, mask_top = ft->glyph->bitmap_top;

    GlyphImage image;
    if (pass == 0) {
        image.left = mask_left;
        image.top = mask_top;
        image.width = w;
        image.height = h;
        image.pixels.resize(std::size_t{w} * h * 4);
        const FaceMetrics& m = face.metrics();
        // Height of the gradient in pixels. The share of the ascent steps in when the cap height
        // is 0 or very small, and the floor of 1 keeps the division below from a zero band.
        const float band = std::max(px * std::max(static_cast<float>(m.cap_height), 0.7f * static_cast<float>(m.ascent)) /
                                        static_cast<float>(std::max(m.units_per_em, 1)),
                                    1.0f);
        for (std::uint32_t y = 0; y < h; ++y) {
            std::uint8_t rgb[3] = {255, 255, 255};
            if (const auto* g = std::get_if<Gradient>(&font.fill())) {
                // Takes the height of the row's centre above the baseline. With band and mask_top
                // both 28, row 0 gives t = 0.02, near the top colour, and row 27 gives 0.98; rows
                // below the baseline clamp to the bottom colour.
                const float t = std::clamp(1.0f - (static_cast<float>(mask_top) - static_cast<float>(y) - 0.5f) / band,
                                           0.0f, 1.0f);
                rgb[0] = to_byte((g->top.r + t * (g->bottom.r - g->top.r)) * 255.0f);
                rgb[1] = to_byte((g->top.g + t * (g->bottom.g - g->top.g)) * 255.0f);
                rgb[2] = to_byte((g->top.b + t * (g->bottom.b - g->top.b)) * 255.0f);
            }
            for (std::uint32_t x = 0; x < w; ++x) {
                std::uint8_t* p = &image.pixels[(std::size_t{y} * w + x) * 4];
                p[0] = rgb[0];
                p[1] = rgb[1];
                p[2] = rgb[2];
                p[3] = coverage(x, y);
            }
        }
        return image;
    }

    const Shadow shadow = font.shadow().value_or(Shadow{});
    // A blur of 0.02 at 48 pixels is 0.96, so r = 1; a negative blur becomes 0.
    const std::int32_t r = std::clamp(round_i32(shadow.blur * px), 0, MAX_BLUR_RADIUS);
    // A margin of 2r on each side holds the full reach of the two blur rounds, so the shadow is
    // not cut off.
    const std::size_t bw = w + 4 * static_cast<std::size_t>(r), bh = h + 4 * static_cast<std::size_t>(r);
    std::vector<float> buffer(bw * bh, 0.0f);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x)
            buffer[(y + 2 * static_cast<std::size_t>(r)) * bw + x + 2 * static_cast<std::size_t>(r)] = coverage(x, y);
    }
    box_blur(buffer, bw, bh, static_cast<std::size_t>(r));
    image.width = static_cast<std::uint32_t>(bw);
    image.height = static_cast<std::uint32_t>(bh);
    image.pixels.resize(bw * bh * 4);
    for (std::size_t i = 0; i < bw * bh; ++i) {
        // Only alpha is written; resize left the colours at 0, which is black. Full coverage at
        // opacity 0.85 gives 217.
        image.pixels[i * 4 + 3] = to_byte(buffer[i] * shadow.opacity);
    }
    const auto add = [](std::int64_t a, std::int64_t b) {
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(a + b, INT32_MIN, INT32_MAX));
    };
    // The margin moves the corner out by 2r, then the offset applies; dy is subtracted because top
    // counts upwards. At 48 pixels with the default shadow, a mask at left 1, top 34 gives 1 - 2 +
    // 2 = 1 and 34 + 2 - 2 = 34.
    image.left = add(std::int64_t{mask_left} - 2 * r, round_i32(shadow.dx * px));
    image.top = add(std::int64_t{mask_top} + 2 * r, -std::int64_t{round_i32(shadow.dy * px)});
    return image;
}

}  // namespace kro_text
