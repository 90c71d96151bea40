#pragma once
// The font rasteriser's handles behind a FontFace, and shaping with them.

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ot.h>
#include <hb.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "kro_text/vector_font.hpp"

namespace kro_text {

struct FontFace::Native {
    FT_Library library = nullptr;
    FT_Face face = nullptr;  // unscaled: character map only
    hb_blob_t* blob = nullptr;
    hb_face_t* hb_face = nullptr;
    hb_font_t* hb_font = nullptr;  // at units per em: metrics and advances

    Native() = default;
    Native(const Native&) = delete;
    Native& operator=(const Native&) = delete;
    ~Native() {
        if (hb_font) hb_font_destroy(hb_font);
        if (hb_face) hb_face_destroy(hb_face);
        if (blob) hb_blob_destroy(blob);
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }
};

struct ShapedGlyph {
    std::uint32_t cluster = 0;
    std::uint32_t glyph = 0;
    float x_offset = 0;  // pixels
    float y_offset = 0;  // pixels, up
    float advance = 0;   // pixels
};

// The script of the first character of a specific script; Latin when none.
inline hb_script_t run_script(std::span<const std::uint16_t> units) {
    hb_unicode_funcs_t* funcs = hb_unicode_funcs_get_default();
    for (std::uint16_t u : units) {
        const hb_script_t s = hb_unicode_script(funcs, u);
        if (s != HB_SCRIPT_COMMON && s != HB_SCRIPT_INHERITED && s != HB_SCRIPT_UNKNOWN) return s;
    }
    return HB_SCRIPT_LATIN;
}

// A font at the pixel size (26.6 scale) for shaping.
inline void set_pixel_size(hb_font_t* font, float pixel_size) {
    const float px = pixel_size > 0 ? pixel_size : 0;
    const int scale = static_cast<int>(std::min(px * 64.0f + 0.5f, 1.0e9f));
    hb_font_set_scale(font, scale, scale);
}

// Shapes the units left to right; clusters are indices of units.
inline void shape(hb_buffer_t* buffer, hb_font_t* font, std::span<const std::uint16_t> units,
                  std::vector<ShapedGlyph>& out) {
    out.clear();
    hb_buffer_clear_contents(buffer);
    hb_buffer_add_utf16(buffer, units.data(), static_cast<int>(units.size()), 0, static_cast<int>(units.size()));
    hb_buffer_set_direction(buffer, HB_DIRECTION_LTR);
    hb_buffer_set_script(buffer, run_script(units));
    hb_shape(font, buffer, nullptr, 0);
    unsigned n = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &n);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, nullptr);
    out.reserve(n);
    for (unsigned i = 0; i < n; ++i) {
        out.push_back({info[i].cluster, info[i].codepoint, static_cast<float>(pos[i].x_offset) / 64.0f,
                       static_cast<float>(pos[i].y_offset) / 64.0f, static_cast<float>(pos[i].x_advance) / 64.0f});
    }
}

}  // namespace kro_text
