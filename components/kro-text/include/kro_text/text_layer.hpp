#pragma once
// The text layer: a front-end text in a vector font laid out with the font's
// advances and kerning, shaped, fitted to the laid-out width and placed as
// glyph pictures on quarter-pixel steps, each picture made once per key.
//
// One thread: rendering changes the layer's cache and the font's caches.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "kro_text/glyph_image.hpp"
#include "kro_text/vector_font.hpp"

namespace kro_text {

// The identity of one glyph picture.
struct TextKey {
    std::uint64_t face = 0;     // FontFace::id
    std::uint32_t size = 0;     // pixel size in quarter pixels
    std::uint16_t glyph = 0;
    std::uint8_t subpixel = 0;  // quarter pixels, 0 to 3
    std::uint8_t shadow = 0;    // 1 for the shadow picture
    std::uint64_t style = 0;    // style_hash of the font

    // SipHash-1-3, key 0, over the fields little-endian in order (24 bytes):
    // the same in every run.
    std::uint64_t stable_hash() const;
    friend bool operator==(const TextKey&, const TextKey&) = default;
};

struct TextKeyHash {
    std::size_t operator()(const TextKey& k) const;
};

// Equal for fonts of equal fill, shadow and slant, different otherwise.
std::uint64_t style_hash(const VectorFont& font);

// One picture to draw: its top-left corner in target pixels.
struct PlacedGlyph {
    TextKey key;
    float x = 0;
    float y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const PlacedGlyph&, const PlacedGlyph&) = default;
};

class TextLayer {
public:
    TextLayer();
    ~TextLayer();
    TextLayer(const TextLayer&) = delete;
    TextLayer& operator=(const TextLayer&) = delete;

    // The text (UTF-16 units) at origin (screen units: its left edge and the
    // top of its first line) on a target of width x height pixels: every
    // shadow first, then every glyph. Sets the font's target size.
    std::vector<PlacedGlyph> render(VectorFont& font, std::span<const std::uint16_t> text, float origin_x,
                                    float origin_y, std::uint32_t width, std::uint32_t height);
    // Valid until the next render or clear_cache.
    const GlyphImage* cached(const TextKey& key) const;
    void clear_cache();
    std::size_t cache_size() const { return images_.size(); }

private:
    struct Shaping;
    std::unique_ptr<Shaping> shaping_;
    ScaleContext scaling_;
    std::unordered_map<TextKey, GlyphImage, TextKeyHash> images_;
};

// The size key of a pixel size: round(pixel size x 4), saturated.
std::uint32_t size_key(float pixel_size);

}  // namespace kro_text
