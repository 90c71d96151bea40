#include "kro_style/art.hpp"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>

#include <fmt/format.h>
#include <fmt/std.h>

#include "kro_os/file.hpp"

namespace kro_style {

namespace {

// Art files are read whole; no picture the launcher shows needs more.
constexpr std::uint64_t MAX_ART_FILE = 64ull << 20;
// The PNG codec's default limit on the decoded picture; larger pictures
// are refused before anything is allocated.
constexpr std::uint64_t MAX_DECODED = 64ull << 20;

struct Reader {
    std::span<const std::uint8_t> bytes;
    std::size_t at = 0;
};

void read_bytes(png_structp png, png_bytep out, png_size_t count) {
    auto* r = static_cast<Reader*>(png_get_io_ptr(png));
    if (count > r->bytes.size() - r->at) png_error(png, "truncated");
    std::memcpy(out, r->bytes.data() + r->at, count);
    r->at += count;
}

void on_warning(png_structp, png_const_charp) {}

// The codec's failures come back as "nothing"; the caller words its own line.
[[noreturn]] void on_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }

}  // namespace

std::optional<ArtImage> decode_art(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) return std::nullopt;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning);
    if (png == nullptr) return std::nullopt;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return std::nullopt;
    }
    Reader reader{bytes};
    ArtImage image;
    std::vector<png_bytep> rows;
    std::vector<std::uint8_t> decoded;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return std::nullopt;
    }
    png_set_read_fn(png, &reader, read_bytes);
    png_read_info(png, info);
    png_set_expand(png);
    png_set_strip_16(png);
    if (png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const std::uint32_t w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    const int colour = png_get_color_type(png, info);
    const std::size_t row_bytes = png_get_rowbytes(png, info);
    if (w == 0 || h == 0 || png_get_bit_depth(png, info) != 8) png_error(png, "unsupported");
    if (std::uint64_t{row_bytes} * h > MAX_DECODED || std::uint64_t{w} * h * 4 > MAX_DECODED)
        png_error(png, "too large");
    decoded.resize(row_bytes * h);
    rows.resize(h);
    for (std::uint32_t y = 0; y < h; ++y) rows[y] = decoded.data() + std::size_t{y} * row_bytes;
    png_read_image(png, rows.data());
    png_destroy_read_struct(&png, &info, nullptr);

    image.width = w;
    image.height = h;
    image.rgba.resize(std::size_t{w} * h * 4);
    for (std::uint32_t y = 0; y < h; ++y) {
        const std::uint8_t* in = rows[y];
        std::uint8_t* out = image.rgba.data() + std::size_t{y} * w * 4;
        for (std::uint32_t x = 0; x < w; ++x, out += 4) {
            switch (colour) {
            case PNG_COLOR_TYPE_GRAY: out[0] = out[1] = out[2] = in[x]; out[3] = 255; break;
            case PNG_COLOR_TYPE_GRAY_ALPHA:
                out[0] = out[1] = out[2] = in[2 * x];
                out[3] = in[2 * x + 1];
                break;
            case PNG_COLOR_TYPE_RGB:
                std::memcpy(out, in + 3 * x, 3);
                out[3] = 255;
                break;
            case PNG_COLOR_TYPE_RGB_ALPHA: std::memcpy(out, in + 4 * x, 4); break;
            default: return std::nullopt;
            }
        }
    }
    return image;
}

std::uint32_t art_limit(std::string_view name, std::uint32_t device_max_side) {
    if (name.starts_with("icon_")) return 128;
    if (name.starts_with("flag_")) return 256;
    return std::max(device_max_side, 256u);
}

ArtImage fit_to_limit(ArtImage image, std::uint32_t limit) {
    const std::uint32_t w = image.width, h = image.height;
    if (w <= limit && h <= limit) return image;
    const float scale = static_cast<float>(limit) / static_cast<float>(std::max(w, h));
    const auto side = [scale](std::uint32_t v) {
        return std::max<std::uint32_t>(static_cast<std::uint32_t>(static_cast<float>(v) * scale), 1);
    };
    const std::uint32_t nw = side(w), nh = side(h);
    ArtImage out{nw, nh, std::vector<std::uint8_t>(std::size_t{nw} * nh * 4)};
    for (std::uint32_t y = 0; y < nh; ++y) {
        const std::uint64_t y0 = std::uint64_t{y} * h / nh;
        const std::uint64_t y1 = std::max(std::uint64_t{y + 1} * h / nh, y0 + 1);
        for (std::uint32_t x = 0; x < nw; ++x) {
            const std::uint64_t x0 = std::uint64_t{x} * w / nw;
            const std::uint64_t x1 = std::max(std::uint64_t{x + 1} * w / nw, x0 + 1);
            std::uint64_t sum[4] = {0, 0, 0, 0};
            for (std::uint64_t sy = y0; sy < y1; ++sy)
                for (std::uint64_t sx = x0; sx < x1; ++sx)
                    for (int c = 0; c < 4; ++c) sum[c] += image.rgba[(sy * w + sx) * 4 + c];
            const std::uint64_t n = (y1 - y0) * (x1 - x0);
            for (int c = 0; c < 4; ++c)
                out.rgba[(std::size_t{y} * nw + x) * 4 + c] = static_cast<std::uint8_t>(sum[c] / n);
        }
    }
    return out;
}

Art Art::load(Textures& textures, const std::filesystem::path& folder) {
    Art art;
    for (std::string_view name : ART_NAMES) {
        const std::filesystem::path path = folder / fmt::format("{}.png", name);
        auto bytes = kro_os::read_regular(path, MAX_ART_FILE);
        if (!bytes || !*bytes) continue;
        auto image = decode_art(**bytes);
        if (!image) {
            fmt::print(stderr, "{}: not a PNG this reads\n", (folder / std::string(name)).string());
            continue;
        }
        ArtImage fitted = fit_to_limit(std::move(*image), art_limit(name, textures.max_texture_side()));
        TextureOptions options{.linear = true, .mipmaps = true, .repeat = name == "gold_line"};
        TextureRef texture =
            textures.upload(fmt::format("art {}", name), fitted.width, fitted.height, fitted.rgba, options);
        if (texture) art.images_.insert_or_assign(name, std::move(texture));
    }
    return art;
}

const Texture* Art::get(std::string_view name) const {
    const auto it = images_.find(name);
    return it == images_.end() ? nullptr : it->second.get();
}

bool Art::has_corner(bool simple) const {
    return has(simple ? "corner_simple" : "corner") && has("gold_line");
}

void Art::insert(std::string_view name, TextureRef texture) {
    for (std::string_view known : ART_NAMES)
        if (known == name) {
            images_.insert_or_assign(known, std::move(texture));
            return;
        }
}

std::optional<ArtImage> logo_image() { return decode_art(logo_png()); }

TextureRef logo_texture(Textures& textures) {
    auto image = logo_image();
    if (!image) return nullptr;
    return textures.upload("logo", image->width, image->height, image->rgba,
                           TextureOptions{.linear = true, .mipmaps = false, .repeat = false});
}

}  // namespace kro_style
