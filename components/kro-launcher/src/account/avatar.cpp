/*
 * Turns a picture chosen by the user into an avatar small enough to upload. read_avatar_file loads
 * the file and has prepare_avatar decode it to RGBA, crop_avatar cuts a square and scales it, and
 * encode_avatar packs the result as PNG or JPEG. The caller joins these steps, and the crop must
 * be made at AVATAR_SIZE, because encode_avatar refuses any other size.
 */
#include "kro_launcher/account/avatar.hpp"

#include <png.h>

#include <cstring>
#include <cstdio>
#include <cmath>
#include <memory>

#include <fmt/format.h>
#include <kro_formats/jpeg.hpp>
#include <kro_formats/png.hpp>
#include <kro_os/file.hpp>

namespace kro_launcher {

namespace {

std::string too_large(std::uint64_t w, std::uint64_t h) {
    return fmt::format("The picture is too large ({} × {}): at most {} pixels.", w, h, MAX_PICTURE_PIXELS);
}

// Either decoder's picture, or its refusal as the page words it.
template <typename Decoded, typename Fault>
std::expected<Picture, std::string> picture_of(Decoded decoded, Fault too_large_fault) {
    // The too-large fault is worded here with the picture's dimensions; other faults keep the
    // decoder's own text.
    if (!decoded) {
        const auto& e = decoded.error();
        if (e.fault == too_large_fault) return std::unexpected(too_large(e.width, e.height));
        return std::unexpected(e.to_string());
    }
    return Picture{std::move(decoded->rgba), decoded->width, decoded->height};
}

// Shared by the error and write callbacks through libpng's pointers, so it must outlive the PNG
// structure.
struct PngWrite {
    std::vector<std::uint8_t>* out;
    std::string error;
};

// libpng does not allow an error callback to return. The message is stored first, then the jump
// lands at setjmp in encode_png_rgba, which cleans up and reports it.
void png_write_fail(png_structp png, png_const_charp message) {
    static_cast<PngWrite*>(png_get_error_ptr(png))->error = message ? message : "PNG encoder failure";
    png_longjmp(png, 1);
}
void png_write_quiet(png_structp, png_const_charp) {}
void png_write_bytes(png_structp png, png_bytep data, png_size_t n) {
    auto* w = static_cast<PngWrite*>(png_get_io_ptr(png));
    w->out->insert(w->out->end(), data, data + n);
}
void png_write_flush(png_structp) {}

std::expected<std::vector<std::uint8_t>, std::string> encode_jpeg_rgb(const std::vector<std::uint8_t>& rgb,
                                                                      std::uint32_t size, int quality) {
    auto bytes = kro_formats::jpeg::encode(rgb, {size, size, kro_formats::jpeg::Colour::Rgb, quality});
    if (!bytes) return std::unexpected(bytes.error().to_string());
    return std::move(*bytes);
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> encode_png_rgba(const Picture& picture, int level) {
    std::vector<std::uint8_t> out;
    PngWrite w{&out, {}};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &w, png_write_fail, png_write_quiet);
    if (!png) return std::unexpected(std::string("the PNG encoder did not start"));
    png_infop info = png_create_info_struct(png);
    // Created before setjmp, so that a jump back from libpng does not skip the destructor of an
    // object made in between.
    std::vector<png_bytep> rows(picture.height);
    // Entered when the info structure could not be made, or a second time when png_write_fail
    // jumps back. Both need the same clean-up.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return std::unexpected(w.error.empty() ? std::string("PNG encoder failure") : w.error);
    }
    png_set_write_fn(png, &w, png_write_bytes, png_write_flush);
    png_set_compression_level(png, level);
    png_set_IHDR(png, info, picture.width, picture.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // The rows point into the picture without copying; the cast is there because libpng's type is
    // not const, and writing only reads them. At a width of 256, row 2 starts at byte 2048.
    for (std::uint32_t y = 0; y < picture.height; ++y)
        rows[y] = const_cast<png_bytep>(picture.pixels.data() + std::size_t{y} * picture.width * 4);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

std::expected<Picture, std::string> prepare_avatar(std::span<const std::uint8_t> bytes) {
    // The first bytes decide the format, not the file's name. The length is tested first so that
    // short input is not read past its end.
    if (bytes.size() >= 4 && bytes[0] == 0x89 && bytes[1] == 0x50 && bytes[2] == 0x4E && bytes[3] == 0x47)
        return picture_of(kro_formats::png::decode_rgba(bytes, {MAX_PICTURE_PIXELS, false}),
                          kro_formats::png::Fault::TooLarge);
    if (kro_formats::jpeg::is_jpeg(bytes))
        return picture_of(kro_formats::jpeg::decode_rgba(bytes, {MAX_PICTURE_PIXELS, true}),
                          kro_formats::jpeg::Fault::TooLarge);
    return std::unexpected(std::string("Choose a PNG or JPEG picture."));
}

std::expected<Picture, std::string> read_avatar_file(const std::filesystem::path& path) {
    auto bytes = kro_os::read_regular(path, MAX_PICTURE_FILE);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    // The read succeeded but found no file, which is separate from the read error above.
    if (!*bytes) return std::unexpected(fmt::format("{}: No such file or directory", path.string()));
    auto picture = prepare_avatar(**bytes);
    if (!picture) return picture;
    // Both sides must reach the minimum. The text spells out 64, so it has to change together with
    // MIN_AVATAR_SIDE.
    if (picture->width < MIN_AVATAR_SIDE || picture->height < MIN_AVATAR_SIDE)
        return std::unexpected(std::string("The picture is too small: at least 64 pixels each way."));
    return picture;
}

// Cuts the largest square and scales it to d by d. The position slides it along the longer side, 0
// being left or top and 1 right or bottom: for 400 × 300 at 0.5 the square is 300 wide and starts
// at x 50.
std::vector<std::uint8_t> crop_avatar(const Picture& picture, float position, std::uint32_t d) {
    std::vector<std::uint8_t> out(std::size_t{d} * d * 4, 0);
    const std::uint32_t w = picture.width, h = picture.height;
    const std::uint32_t s = std::min(w, h);
    // An empty picture, or one with too few bytes for its size, gives a fully transparent result
    // instead of reading out of bounds.
    if (s == 0 || d == 0 || picture.pixels.size() < std::size_t{w} * h * 4) return out;
    // clamp would let a NaN through, and converting that to an integer is undefined, so it becomes
    // 0 first.
    const float p = std::clamp(std::isnan(position) ? 0.0f : position, 0.0f, 1.0f);
    std::uint32_t x0 = 0, y0 = 0;
    if (h < w) x0 = static_cast<std::uint32_t>(std::round(p * static_cast<float>(w - s)));
    else y0 = static_cast<std::uint32_t>(std::round(p * static_cast<float>(h - s)));
    const float f = static_cast<float>(s) / static_cast<float>(d);
    // Gives the source pixels, end excluded, that one output pixel averages. From 300 to 256, f is
    // about 1.17, so output 1 covers 1 to 3 and shares a pixel with output 0. From 64 to 256,
    // output 5 covers just pixel 1. The limits keep each span inside the square and at least one
    // pixel wide, so count below is never zero.
    auto span_of = [&](std::uint32_t i) {
        const auto lo = std::min(static_cast<std::uint32_t>(std::floor(static_cast<float>(i) * f)), s - 1);
        const auto hi_raw = static_cast<std::uint32_t>(std::ceil(static_cast<float>(i + 1) * f));
        return std::pair{lo, std::max(lo + 1, std::min(hi_raw, s))};
    };
    for (std::uint32_t m = 0; m < d; ++m) {
        const auto [ys, ye] = span_of(m);
        for (std::uint32_t n = 0; n < d; ++n) {
            const auto [xs, xe] = span_of(n);
            std::uint64_t sum[4] = {};
            for (std::uint32_t y = ys; y < ye; ++y) {
                const std::uint8_t* src = picture.pixels.data() + (std::size_t{y0 + y} * w + x0 + xs) * 4;
                for (std::uint32_t x = xs; x < xe; ++x, src += 4)
                    for (int c = 0; c < 4; ++c) sum[c] += src[c];
            }
            const std::uint64_t count = std::uint64_t{ye - ys} * (xe - xs);
            std::uint8_t* dst = out.data() + (std::size_t{m} * d + n) * 4;
            for (int c = 0; c < 4; ++c) dst[c] = static_cast<std::uint8_t>(sum[c] / count);
        }
    }
    return out;
}

std::expected<EncodedAvatar, std::string> encode_avatar(std::span<const std::uint8_t> pixels) {
    constexpr std::size_t N = std::size_t{AVATAR_SIZE} * AVATAR_SIZE;
    if (pixels.size() != N * 4) return std::unexpected(fmt::format("the picture is not {0} × {0}", AVATAR_SIZE));
    bool transparent = false;
    for (std::size_t i = 0; i < N && !transparent; ++i) transparent = pixels[i * 4 + 3] != 255;
    // Transparent pictures try PNG first to keep their alpha. If that is too big they go on to
    // JPEG like opaque ones, and lose it.
    if (transparent) {
        const Picture p{std::vector<std::uint8_t>(pixels.begin(), pixels.end()), AVATAR_SIZE, AVATAR_SIZE};
        auto png = encode_png_rgba(p, 9);
        if (!png) return std::unexpected(std::move(png.error()));
        if (png->size() <= MAX_AVATAR_BYTES) return EncodedAvatar{std::move(*png), "image/png"};
    }
    std::vector<std::uint8_t> rgb(N * 3);
    for (std::size_t i = 0; i < N; ++i) {
        // JPEG has no alpha, so each colour is blended over a dark grey of 31. Alpha 255 keeps the
        // colour, 0 gives 31, and a value of 200 at alpha 128 gives 115.
        const unsigned a = pixels[i * 4 + 3];
        for (int c = 0; c < 3; ++c)
            rgb[i * 3 + c] = static_cast<std::uint8_t>((pixels[i * 4 + c] * a + (255u - a) * 31u) / 255u);
    }
    // Qualities are tried in their listed order and the first result that fits is used. An encoder
    // error ends the search at once, since it is not a matter of size.
    for (int quality : JPEG_QUALITIES) {
        auto jpeg = encode_jpeg_rgb(rgb, AVATAR_SIZE, quality);
        if (!jpeg) return std::unexpected(std::move(jpeg.error()));
        if (jpeg->size() <= MAX_AVATAR_BYTES) return EncodedAvatar{std::move(*jpeg), "image/jpeg"};
    }
    return std::unexpected(std::string("The picture doesn't compress small enough."));
}

}  // namespace kro_launcher
