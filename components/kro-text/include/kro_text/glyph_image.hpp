#pragma once
// One glyph's picture: its coverage coloured white or with the gold
// gradient, or blurred into its soft black drop shadow.

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "kro_text/vector_font.hpp"

namespace kro_text {

// RGBA, 8 bits a channel, rows top to bottom, colours not multiplied by
// alpha. The empty image (no pixels, all numbers 0) is a glyph without ink.
struct GlyphImage {
    std::vector<std::uint8_t> pixels;
    std::int32_t left = 0;  // pixels from the pen to the left column
    std::int32_t top = 0;   // pixels from the baseline up to the top row
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const GlyphImage&, const GlyphImage&) = default;
};

// Largest pixel size drawn; a font scaled past it (a pack's absurd scale)
// draws nothing rather than pictures of gigabytes.
inline constexpr float MAX_PIXEL_SIZE = 2048.0f;
// Largest shadow blur radius in pixels; a wider blur is drawn at this one.
inline constexpr std::int32_t MAX_BLUR_RADIUS = 256;

// The font rasteriser's scaled faces, kept from render to render. One thread.
class ScaleContext {
public:
    ScaleContext();
    ~ScaleContext();
    ScaleContext(const ScaleContext&) = delete;
    ScaleContext& operator=(const ScaleContext&) = delete;

    struct Impl;
    Impl& impl() { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

// The picture of glyph of face (kept by the context while it caches it) at pixel_size (pixels per em), moved
// subpixel / 4 of a pixel right; pass 0 is the glyph, 1 its shadow (asked
// only of fonts with a shadow). Never fails: no ink gives the empty image.
GlyphImage render_glyph_image(ScaleContext& context, const VectorFont& font,
                              const std::shared_ptr<const FontFace>& face,
                              std::uint16_t glyph, float pixel_size, std::uint8_t subpixel, std::uint8_t pass);

// Box blur of radius r along rows then columns, twice, on a width x height
// buffer; places outside count as 0. Running sums: the cost does not depend
// on r.
void box_blur(std::vector<float>& buffer, std::size_t width, std::size_t height, std::size_t r);

}  // namespace kro_text
