/*
 * Opens font files as shared faces and builds from them a font that stands in for a disc font of a
 * given file name and line height. Loading parses the name, finds the family in the font list,
 * fetches the main and fallback faces through the cache, and derives the em size from the main
 * face's metrics. Glyph lookup then tries the faces in order. Advances and kernings are worked out
 * on demand in 512ths of the target width, and are remembered until the target size changes.
 */
#include "kro_text/vector_font.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "kro_formats/text_helpers.hpp"
#include "kro_os/file.hpp"
#include "native.hpp"

namespace kro_text {

namespace fs = std::filesystem;

namespace {

bool is_surrogate(std::uint16_t u) { return u >= 0xD800 && u <= 0xDFFF; }

// Joins the path's parts with single slashes, dropping empty and "." parts, so "./a//b.ttf" and
// "a/b.ttf" give the same key. The file system isn't asked: ".." stays as written and links aren't
// followed.
std::string path_key(const fs::path& p) {
    std::string key;
    bool first = true;
    for (const fs::path& part : p) {
        const std::string s = part.generic_string();
        if (s.empty() || s == ".") continue;
        if (!first && !key.ends_with('/')) key += '/';
        key += s;
        first = false;
    }
    return key;
}

}  // namespace

// Casting a double outside the integer's range is undefined, so such values are held at the
// nearest limit and NaN becomes 0.
std::int32_t round_saturated(double v) {
    if (std::isnan(v)) return 0;
    const double r = std::round(v);
    if (r >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    if (r <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(r);
}

bool same_path(const fs::path& a, const fs::path& b) { return path_key(a) == path_key(b); }

// Takes the name apart from its end, so the order of the steps matters. "Tiepolo30i_DS.x" loses
// its extension, then "_DS" (shadow, in either case), then a lower-case "i" (italic), then "30",
// leaving the family "Tiepolo". A name without a known size, or with nothing before it, gives
// nullopt.
std::optional<DiscFontName> DiscFontName::parse(std::string_view file_name) {
    if (const std::size_t slash = file_name.find_last_of("/\\"); slash != std::string_view::npos)
        file_name = file_name.substr(slash + 1);
    std::string_view stem = file_name.substr(0, file_name.find('.'));
    DiscFontName name;
    // Keeps size() - 3 from wrapping below zero on short names.
    if (stem.size() > 2) {
        if (kro_formats::text::ascii_iequals(stem.substr(stem.size() - 3), "_ds")) {
            name.shadow = true;
            stem.remove_suffix(3);
        }
    }
    if (stem.ends_with('i')) {
        name.italic = true;
        stem.remove_suffix(1);
    }
    static constexpr std::pair<std::uint16_t, std::string_view> SIZES[] = {{12, "12"}, {16, "16"}, {24, "24"}, {30, "30"}};
    for (const auto& [size, digits] : SIZES) {
        if (stem.ends_with(digits)) {
            stem.remove_suffix(digits.size());
            if (stem.empty()) return std::nullopt;
            name.size = size;
            name.family = std::string(stem);
            return name;
        }
    }
    return std::nullopt;
}

FontFace::~FontFace() = default;

std::expected<std::shared_ptr<const FontFace>, FontError> FontFace::open(fs::path path, std::vector<std::uint8_t> bytes,
                                                                         std::uint64_t id) {
    std::shared_ptr<FontFace> face(new FontFace());
    face->path_ = std::move(path);
    // FreeType and the HarfBuzz blob both read these bytes in place, so they must be in the face
    // before either is set up and must not change or move while it lives.
    face->bytes_ = std::move(bytes);
    face->id_ = id;
    face->native_ = std::make_unique<Native>();
    Native& n = *face->native_;
    const auto not_a_font = [&] {
        return std::unexpected(FontError{fmt::format("{}: not a font file the font rasteriser reads", face->path_.string())});
    };
    if (FT_Init_FreeType(&n.library) != 0) return not_a_font();
    if (FT_New_Memory_Face(n.library, face->bytes_.data(), static_cast<FT_Long>(face->bytes_.size()), 0, &n.face) != 0)
        return not_a_font();
    // FreeType selects a Unicode character map by itself when it finds one; the symbol map is
    // tried when nothing was selected. A face with neither still opens, and its lookups return 0.
    if (!n.face->charmap) FT_Select_Charmap(n.face, FT_ENCODING_MS_SYMBOL);
    face->symbol_map_ = n.face->charmap && n.face->charmap->encoding == FT_ENCODING_MS_SYMBOL;

    n.blob = hb_blob_create(reinterpret_cast<const char*>(face->bytes_.data()),
                            static_cast<unsigned>(face->bytes_.size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    n.hb_face = hb_face_create(n.blob, 0);
    n.hb_font = hb_font_create(n.hb_face);
    const int upem = static_cast<int>(hb_face_get_upem(n.hb_face));
    // A scale equal to the units per em makes HarfBuzz report metrics and advances in font units.
    hb_font_set_scale(n.hb_font, upem, upem);

    FaceMetrics& m = face->metrics_;
    m.units_per_em = upem;
    hb_position_t v = 0;
    // A metric the font doesn't supply keeps the default value of its field.
    if (hb_ot_metrics_get_position(n.hb_font, HB_OT_METRICS_TAG_HORIZONTAL_ASCENDER, &v)) m.ascent = v;
    if (hb_ot_metrics_get_position(n.hb_font, HB_OT_METRICS_TAG_HORIZONTAL_DESCENDER, &v)) m.descent = v;
    if (hb_ot_metrics_get_position(n.hb_font, HB_OT_METRICS_TAG_HORIZONTAL_LINE_GAP, &v)) m.leading = v;
    if (hb_ot_metrics_get_position(n.hb_font, HB_OT_METRICS_TAG_CAP_HEIGHT, &v)) m.cap_height = v;
    return std::shared_ptr<const FontFace>(std::move(face));
}

std::uint32_t FontFace::glyph_index(char32_t code) const {
    if (!native_->face->charmap) return 0;
    return FT_Get_Char_Index(native_->face, code);
}

std::int32_t FontFace::advance_units(std::uint32_t glyph) const {
    return hb_font_get_glyph_h_advance(native_->hb_font, glyph);
}

// Failures aren't stored, so a later call reads the file again. A new face gets the current number
// of faces as its id, which stays unique as long as entries aren't removed.
std::expected<std::shared_ptr<const FontFace>, FontError> FaceCache::get_or_load(const fs::path& path) {
    const std::string key = path_key(path);
    if (auto it = faces_.find(key); it != faces_.end()) return it->second;
    auto bytes = kro_os::read_regular(path, MAX_FONT_FILE_BYTES);
    if (!bytes) return std::unexpected(FontError{bytes.error()});
    // The read can also succeed without yielding any bytes, and that is reported as a missing
    // file.
    if (!*bytes) return std::unexpected(FontError{kro_os::failure(path, ENOENT)});
    auto face = FontFace::open(path, std::move(**bytes), faces_.size());
    if (!face) return std::unexpected(face.error());
    faces_.emplace(key, *face);
    return *face;
}

// An empty optional means that the name doesn't parse or its family isn't in the list; an error
// means that a listed file couldn't be loaded. One bad fallback fails the whole font.
std::expected<std::optional<VectorFont>, FontError> VectorFont::load(const FontList& list, FaceCache& cache,
                                                                    std::string_view disc_font_file,
                                                                    std::uint16_t line_height) {
    auto name = DiscFontName::parse(disc_font_file);
    if (!name) return std::optional<VectorFont>();
    const auto entry = list.fonts.find(name->family);
    if (entry == list.fonts.end()) return std::optional<VectorFont>();
    const fs::path& main_path =
        name->italic && entry->second.italic ? *entry->second.italic : entry->second.regular;

    VectorFont font;
    auto face = cache.get_or_load(main_path);
    if (!face) return std::unexpected(face.error());
    font.face_ = *face;
    for (const fs::path& p : list.fallback) {
        // The main face is already searched first, so listing it again as a fallback would add
        // nothing.
        if (same_path(p, main_path)) continue;
        auto fallback = cache.get_or_load(p);
        if (!fallback) return std::unexpected(fallback.error());
        font.fallbacks_.push_back(*fallback);
    }
    const FaceMetrics& m = font.face_->metrics();
    // Chooses the em so that ascent, descent and leading together fill the line height. With 900,
    // -300 and 0 at 1000 units per em, whole is 1200, and a line height of 24 gives 24 / 1.2 = 20.
    // The lower bounds of 1 prevent division by zero.
    const float whole = static_cast<float>(std::max(m.ascent + std::abs(m.descent) + m.leading, 1));
    font.em_ = static_cast<float>(line_height) / (whole / static_cast<float>(std::max(m.units_per_em, 1)));
    if (auto s = list.scale.find(name->family); s != list.scale.end()) font.em_ *= s->second;
    if (std::find(list.gold_sizes.begin(), list.gold_sizes.end(), name->size) != list.gold_sizes.end())
        font.fill_ = Gradient{list.gold.top, list.gold.bottom};
    if (name->shadow) font.shadow_ = list.shadow;
    // The slant follows the name's italic mark, even when the list has a separate italic file.
    if (name->italic) {
        if (auto s = list.slant.find(name->family); s != list.slant.end()) font.slant_ = s->second;
    }
    font.line_height_ = line_height;
    font.name_ = std::move(*name);
    return std::optional<VectorFont>(std::move(font));
}

// Both caches hold values rounded for one target size, so they are emptied when it changes. Zero
// sides become 1 because later code divides by the width.
void VectorFont::set_target_size(std::uint32_t width, std::uint32_t height) {
    const std::pair<std::uint32_t, std::uint32_t> size{std::max(width, 1u), std::max(height, 1u)};
    if (size == target_) return;
    target_ = size;
    advances_.clear();
    kernings_.clear();
}

// The first face with the character wins. Symbol fonts keep their characters from 0xF000 up, so
// 0x41 is also tried as 0xF041. Glyph numbers above 0xFFFF don't fit the result and count as not
// found.
std::optional<FoundGlyph> VectorFont::find_glyph(std::uint16_t code) const {
    for (std::size_t i = 0; i < face_count(); ++i) {
        const FontFace& f = *face_at(i);
        std::uint32_t g = f.glyph_index(code);
        if (g == 0 && code <= 0xFF && f.symbol_map()) g = f.glyph_index(0xF000u + code);
        if (g != 0 && g <= 0xFFFF) return FoundGlyph{i, static_cast<std::uint16_t>(g)};
    }
    return std::nullopt;
}

float VectorFont::pixel_size() const { return static_cast<float>(target_.second) / 512.0f * em_; }

// With 500 units of 1000, em 20 and a target height of 1024, the advance is 500 * 40 / 1000 = 20
// pixels. Surrogates and characters in no face advance by 0.
float VectorFont::advance_px(std::uint16_t code) const {
    if (is_surrogate(code)) return 0;
    const auto found = find_glyph(code);
    if (!found) return 0;
    const FontFace& f = *face_at(found->face);
    const int upem = f.metrics().units_per_em;
    const float per_em = upem == 0 ? 1.0f : static_cast<float>(upem);
    return static_cast<float>(f.advance_units(found->glyph)) * (static_cast<float>(target_.second) / 512.0f * em_) /
           per_em;
}

// Turns pixels into 512ths of the target width: 20 pixels at width 2048 are 20 / 4 = 5. The
// rounded value is what line widths are summed from.
std::int32_t VectorFont::advance(std::uint16_t code) const {
    if (auto it = advances_.find(code); it != advances_.end()) return it->second;
    const float across = static_cast<float>(target_.first) / 512.0f;
    const std::int32_t v = round_saturated(static_cast<double>(advance_px(code) / across));
    advances_.emplace(code, v);
    return v;
}

// Shapes the pair and compares the first character's advance with its advance alone: 18 pixels
// against 20 at width 1024 gives -2 / 2 = -1. Pairs outside the main face, or with a surrogate,
// get 0. Note that the later character is the first argument.
std::int32_t VectorFont::kerning(std::uint16_t next, std::uint16_t previous) const {
    const std::uint32_t key = std::uint32_t{previous} << 16 | next;
    if (auto it = kernings_.find(key); it != kernings_.end()) return it->second;
    std::int32_t value = 0;
    const auto a = find_glyph(previous), b = find_glyph(next);
    if (!is_surrogate(previous) && !is_surrogate(next) && a && b && a->face == 0 && b->face == 0) {
        // A separate HarfBuzz font is set to the pixel size, because the face's own one has to
        // stay in font units.
        hb_font_t* font = hb_font_create(face_->native().hb_face);
        hb_buffer_t* buffer = hb_buffer_create();
        set_pixel_size(font, pixel_size());
        const std::uint16_t pair[2] = {previous, next};
        std::vector<ShapedGlyph> glyphs;
        shape(buffer, font, pair, glyphs);
        float first = 0;
        // One character may yield several glyphs, so those sharing the first cluster are summed.
        for (const ShapedGlyph& g : glyphs) {
            if (g.cluster != glyphs.front().cluster) break;
            first += g.advance;
        }
        hb_buffer_destroy(buffer);
        hb_font_destroy(font);
        const float across = static_cast<float>(target_.first) / 512.0f;
        value = round_saturated(static_cast<double>((first - advance_px(previous)) / across));
    }
    // Zero results are stored too, so a pair is shaped at most once per target size.
    kernings_.emplace(key, value);
    return value;
}

}  // namespace kro_text
