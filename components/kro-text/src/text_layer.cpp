/*
 * Lays out UTF-16 text line by line, shapes it with HarfBuzz and returns the positions of glyph
 * images held in a cache. Each line is first measured in the font's integer advances, then cut
 * into runs of one face, shaped in pixels, and spread so that the shaped width equals the measured
 * one. Incoming positions are in 512ths of the target and are scaled to pixels here. Images are
 * looked up by a key of face, size, glyph, subpixel step, shadow pass and style, and are rendered
 * when the key is new.
 */
#include "kro_text/text_layer.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "kro_text/siphash.hpp"
#include "native.hpp"

namespace kro_text {

// HarfBuzz objects kept between render calls. The map is keyed by face address and also holds a
// shared_ptr to the face, so the face stays alive and its address can't come to mean another one.
struct TextLayer::Shaping {
    hb_buffer_t* buffer = hb_buffer_create();
    std::unordered_map<const FontFace*, std::pair<std::shared_ptr<const FontFace>, hb_font_t*>> fonts;
    std::vector<ShapedGlyph> glyphs;

    ~Shaping() {
        for (auto& [key, f] : fonts) hb_font_destroy(f.second);
        hb_buffer_destroy(buffer);
    }
    hb_font_t* font(const std::shared_ptr<const FontFace>& face, float pixel_size) {
        auto& slot = fonts[face.get()];
        if (!slot.second) {
            slot.first = face;
            slot.second = hb_font_create(face->native().hb_face);
        }
        // The handle is kept per face, not per size, so the size has to be set again on each
        // request.
        set_pixel_size(slot.second, pixel_size);
        return slot.second;
    }
};

namespace {

constexpr std::uint16_t BLANK = 0x20;
constexpr std::uint16_t AT = 0x40;
constexpr std::uint16_t LETTER_S = 0x73;

bool is_surrogate(std::uint16_t u) { return u >= 0xD800 && u <= 0xDFFF; }

// Folds high bits into low ones around a multiplication, so that keys differing in a few high bits
// still spread over a hash table.
std::uint64_t mix(std::uint64_t x) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    return x;
}

// A shaped glyph before its line is spread: x is in pixels from the start of the line, and y is
// counted upwards from the baseline.
struct Laid {
    std::size_t face = 0;
    float x = 0;
    std::uint16_t glyph = 0;
    float y = 0;
};

}  // namespace

// Writes the fields byte by byte, low byte first, so neither struct padding nor host byte order
// reaches the hash. Moving a field changes the hash of existing keys.
std::uint64_t TextKey::stable_hash() const {
    std::array<std::uint8_t, 24> b{};
    for (int i = 0; i < 8; ++i) b[i] = static_cast<std::uint8_t>(face >> (8 * i));
    for (int i = 0; i < 4; ++i) b[8 + i] = static_cast<std::uint8_t>(size >> (8 * i));
    b[12] = static_cast<std::uint8_t>(glyph);
    b[13] = static_cast<std::uint8_t>(glyph >> 8);
    b[14] = subpixel;
    b[15] = shadow;
    for (int i = 0; i < 8; ++i) b[16 + i] = static_cast<std::uint8_t>(style >> (8 * i));
    return siphash13(b);
}

std::size_t TextKeyHash::operator()(const TextKey& k) const {
    std::uint64_t h = mix(k.face ^ (std::uint64_t{k.size} << 32 | std::uint64_t{k.glyph} << 16 |
                                    std::uint64_t{k.subpixel} << 8 | k.shadow));
    return static_cast<std::size_t>(mix(h ^ k.style));
}

// Describes the fill, shadow and slant as text and hashes that, so fonts with equal settings get
// the same style value. A setting that changes the rendered image but is missing here would let
// two looks share one cache entry.
std::uint64_t style_hash(const VectorFont& font) {
    std::string text;
    if (const auto* g = std::get_if<Gradient>(&font.fill())) {
        text = fmt::format("gradient {} {} {} {} {} {}", g->top.r, g->top.g, g->top.b, g->bottom.r, g->bottom.g,
                           g->bottom.b);
    } else {
        text = "white";
    }
    if (const auto& s = font.shadow()) {
        text += fmt::format("; shadow {} {} {} {}", s->dx, s->dy, s->opacity, s->blur);
    } else {
        text += "; no shadow";
    }
    text += fmt::format("; slant {}", font.slant());
    return siphash13(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// Counts the size in quarter pixels: 12.3 gives 49.2 and so 49. The negated comparison sends NaN
// to 0 along with zero and negative sizes, and the upper check keeps the cast in range.
std::uint32_t size_key(float pixel_size) {
    const double v = std::round(static_cast<double>(pixel_size) * 4.0);
    if (!(v > 0)) return 0;
    if (v >= static_cast<double>(std::numeric_limits<std::uint32_t>::max()))
        return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(v);
}

TextLayer::TextLayer() : shaping_(std::make_unique<Shaping>()) {}
TextLayer::~TextLayer() = default;

const GlyphImage* TextLayer::cached(const TextKey& key) const {
    auto it = images_.find(key);
    return it == images_.end() ? nullptr : &it->second;
}

// Keys handed out by an earlier render find nothing through cached() after this, until they are
// rendered again.
void TextLayer::clear_cache() { images_.clear(); }

std::vector<PlacedGlyph> TextLayer::render(VectorFont& font, std::span<const std::uint16_t> text,
                                           float origin_x, float origin_y, std::uint32_t width,
                                           std::uint32_t height) {
    // Must come before the advances and kernings below, which depend on the target size.
    font.set_target_size(width, height);
    const auto [tw, th] = font.target();
    const float across = static_cast<float>(tw) / 512.0f;
    const float down = static_cast<float>(th) / 512.0f;
    const float pixel_size = font.em() * down;
    const std::uint32_t size = size_key(pixel_size);
    const float blank_width = static_cast<float>(font.advance(LETTER_S)) * across;
    const float x0 = origin_x * across;
    const std::uint64_t style = style_hash(font);
    const FaceMetrics& main = font.face()->metrics();

    std::vector<PlacedGlyph> shadows, glyphs;
    std::vector<std::uint16_t> line;
    std::vector<std::optional<FoundGlyph>> found;
    std::vector<Laid> laid;

    std::size_t start = 0;
    // start ends up one past the text after the last line, and last also ends the loop. Empty
    // lines still raise i, so they keep their height.
    for (std::size_t i = 0; start <= text.size(); ++i) {
        std::size_t end = start;
        while (end < text.size() && text[end] != 0x0A) ++end;
        const std::span<const std::uint16_t> units = text.subspan(start, end - start);
        const bool last = end >= text.size();
        start = end + 1;
        const float top = origin_y + static_cast<float>(i) * static_cast<float>(font.line_height());

        // Layout with the font's metrics.
        line.clear();
        std::int64_t width_units = 0;
        std::optional<std::uint16_t> previous;
        for (std::size_t k = 0; k < units.size(); ++k) {
            const std::uint16_t c = units[k];
            // An at sign is drawn as a blank unless it is the very first unit of the whole text.
            // Blanks take the advance of LETTER_S both here and after shaping.
            if (c == BLANK || (c == AT && (k != 0 || i != 0))) {
                line.push_back(BLANK);
                width_units += font.advance(LETTER_S);
                previous = c;
                continue;
            }
            // A zero unit ends this line, but text after the next line feed is still laid out.
            // Other control characters are skipped without touching previous.
            if (c == 0) break;
            if (c < 0x20) continue;
            // Characters beyond the Basic Multilingual Plane are not drawn.
            if (!is_surrogate(c)) line.push_back(c);
            // A surrogate adds no width, but it becomes previous and so stops kerning between its
            // neighbours.
            width_units += font.advance(c);
            if (previous) width_units += font.kerning(c, *previous);
            previous = c;
        }
        if (line.empty()) {
            if (last) break;
            continue;
        }

        // Runs of one face each.
        found.clear();
        for (std::uint16_t c : line) found.push_back(font.find_glyph(c));
        laid.clear();
        float pen = 0;
        std::size_t run_start = 0;
        std::optional<std::size_t> run_face;
        const auto shape_run = [&](std::size_t from, std::size_t to, std::size_t face_index) {
            const std::shared_ptr<const FontFace>& face = font.face_at(face_index);
            hb_font_t* hb = shaping_->font(face, pixel_size);
            shape(shaping_->buffer, hb, std::span(line).subspan(from, to - from), shaping_->glyphs);
            // Shaping returns glyph numbers, not characters, so the blank's number is needed to
            // recognise it and give it blank_width.
            std::optional<std::uint32_t> blank_glyph;
            if (std::uint32_t g = face->glyph_index(0x20); g != 0) {
                blank_glyph = g;
            } else if (face->symbol_map()) {
                if (std::uint32_t s = face->glyph_index(0xF020); s != 0) blank_glyph = s;
            }
            // pen is shared by the runs of a line, so each run continues where the one before it
            // stopped.
            for (const ShapedGlyph& g : shaping_->glyphs) {
                laid.push_back({face_index, pen + g.x_offset, static_cast<std::uint16_t>(g.glyph), g.y_offset});
                pen += blank_glyph && g.glyph == *blank_glyph ? blank_width : g.advance;
            }
        };
        // Blanks and characters found in no face join the run under way, or face 0 at the start of
        // a line. With A in face 0 and B in face 1, "A B" becomes the runs "A " and "B".
        for (std::size_t k = 0; k < line.size(); ++k) {
            const bool decides = found[k] && line[k] != BLANK;
            if (!run_face) {
                run_face = decides ? found[k]->face : 0;
                run_start = k;
            } else if (decides && found[k]->face != *run_face) {
                shape_run(run_start, k, *run_face);
                run_face = found[k]->face;
                run_start = k;
            }
        }
        // The loop shapes a run when the next one begins, so the last is still open here. The line
        // isn't empty, so run_face is set.
        shape_run(run_start, line.size(), *run_face);

        const float line_width_px = static_cast<float>(width_units) * across;
        // Positions are spread, not the images: a measured width of 100 over a pen of 80 gives
        // 1.25, moving a glyph from 40 to 50.
        const float ratio = pen > 0 ? line_width_px / pen : 1.0f;
        // The main face's ascent is used for fallback glyphs too, so a line has one baseline. With
        // em 20, ascent 800 of 1000, top 100 and down 2, it is (16 + 100) * 2 = 232.
        const float baseline = std::round(
            (font.em() * static_cast<float>(main.ascent) / static_cast<float>(std::max(main.units_per_em, 1)) + top) *
            down);

        for (const Laid& g : laid) {
            const float X = x0 + g.x * ratio;
            float fx = std::floor(X);
            // Splits X into a whole pixel and a quarter step. 10.3 gives 10 and step 1; 10.9
            // rounds to step 4, which becomes pixel 11 and step 0.
            int q = static_cast<int>(std::round((X - fx) * 4.0f));
            if (q >= 4) {
                fx += 1;
                q = 0;
            }
            const float Y = baseline - g.y;
            const std::shared_ptr<const FontFace>& face = font.face_at(g.face);
            // pass is unsigned, so the loop has to leave by the break at 0 before the decrement
            // wraps.
            for (std::uint8_t pass = font.shadow() ? 1 : 0;; --pass) {
                const TextKey key{face->id(), size, g.glyph, static_cast<std::uint8_t>(q), pass, style};
                auto it = images_.find(key);
                if (it == images_.end()) {
                    it = images_
                             .emplace(key, render_glyph_image(scaling_, font, face, g.glyph, pixel_size,
                                                              static_cast<std::uint8_t>(q), pass))
                             .first;
                }
                const GlyphImage& image = it->second;
                if (image.width != 0 && image.height != 0) {
                    (pass == 1 ? shadows : glyphs)
                        .push_back({key, fx + static_cast<float>(image.left), Y - static_cast<float>(image.top),
                                    image.width, image.height});
                }
                if (pass == 0) break;
            }
        }
        if (last) break;
    }
    // Shadows of the whole text precede the glyphs, so drawing in order puts no shadow over a
    // neighbouring letter.
    shadows.insert(shadows.end(), glyphs.begin(), glyphs.end());
    return shadows;
}

}  // namespace kro_text
