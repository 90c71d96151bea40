/*
 * Loads the launcher's pictures from PNG files into textures and finds them again by name.
 * Art::load takes each name in ART_NAMES through one path: read the file whole, decode it to RGBA,
 * shrink it to the limit for its name, upload it, store the texture. A picture that drops out on
 * the way is left out of the map, so get answers nullptr for it and callers have to allow for
 * that. The logo comes from logo_png instead of the folder and is uploaded at its full size.
 */
#include "kro_style/art.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/std.h>

#include "kro_formats/png.hpp"
#include "kro_os/file.hpp"
#include "kro_os/print.hpp"

namespace kro_style {

namespace {

// Art files are read whole; no picture the launcher shows needs more.
constexpr std::uint64_t MAX_ART_FILE = 64ull << 20;
// The largest picture decoded: 64 MiB as RGBA.
constexpr std::uint64_t MAX_PIXELS = 16ull << 20;

}  // namespace

std::optional<ArtImage> decode_art(std::span<const std::uint8_t> bytes) {
    auto picture = kro_formats::png::decode_rgba(bytes, {MAX_PIXELS, false});
    if (!picture) return std::nullopt;
    return ArtImage{picture->width, picture->height, std::move(picture->rgba)};
}

std::uint32_t art_limit(std::string_view name, std::uint32_t device_max_side) {
    if (name.starts_with("icon_")) return 128;
    if (name.starts_with("flag_")) return 256;
    // The floor holds even when the device reports less: a side of 0 still gives 256.
    return std::max(device_max_side, 256u);
}

ArtImage fit_to_limit(ArtImage image, std::uint32_t limit) {
    const std::uint32_t w = image.width, h = image.height;
    // Pictures are only ever shrunk; one already within the limit keeps its pixels untouched.
    if (w <= limit && h <= limit) return image;
    const float scale = static_cast<float>(limit) / static_cast<float>(std::max(w, h));
    const auto side = [scale](std::uint32_t v) {
        // The longer side sets the scale for both, and a thin side is held at 1: with a limit of
        // 128, 1024 x 4 becomes 128 x 1, where plain truncation would give 0 rows.
        return std::max<std::uint32_t>(static_cast<std::uint32_t>(static_cast<float>(v) * scale), 1);
    };
    const std::uint32_t nw = side(w), nh = side(h);
    ArtImage out{nw, nh, std::vector<std::uint8_t>(std::size_t{nw} * nh * 4)};
    for (std::uint32_t y = 0; y < nh; ++y) {
        const std::uint64_t y0 = std::uint64_t{y} * h / nh;
        // Source rows are split without gaps or overlap: 5 rows into 2 gives rows 0-1 and 2-4.
        // Each block has at least one row and one column, so the division by n below cannot be by
        // zero.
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
        // A file that is missing or can't be read is skipped without a message; one that is read
        // but doesn't decode is reported.
        if (!bytes || !*bytes) continue;
        auto image = decode_art(**bytes);
        if (!image) {
            kro_os::print::err("{}: not a PNG this reads", (folder / std::string(name)).string());
            continue;
        }
        ArtImage fitted = fit_to_limit(std::move(*image), art_limit(name, textures.max_texture_side()));
        // Only gold_line repeats.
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
            // The key is the ART_NAMES entry, so it doesn't depend on how long the caller's text
            // lives. A name outside that list is ignored and its texture dropped.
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
