#pragma once
// Vector fonts that stand in for the disc's bitmap fonts, measured in the
// front end's 512 x 512 screen units so that layouts made for the disc font
// keep working; the font files they read, shared through a face cache.
//
// One thread: a font's measure caches change behind const handles.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "kro_text/error.hpp"
#include "kro_text/font_list.hpp"

namespace kro_text {

// What a disc font's file name says: "TiepoloBlkITCTT24i_ds.ffn" is the
// family "TiepoloBlkITCTT" at size 24, italic, shadowed.
struct DiscFontName {
    std::string family;
    std::uint16_t size = 0;
    bool italic = false;
    bool shadow = false;

    static std::optional<DiscFontName> parse(std::string_view file_name);
    friend bool operator==(const DiscFontName&, const DiscFontName&) = default;
};

// A face's metrics in font units, with no variation coordinates.
struct FaceMetrics {
    std::int32_t units_per_em = 0;
    std::int32_t ascent = 0;
    std::int32_t descent = 0;  // negative below the baseline
    std::int32_t leading = 0;
    std::int32_t cap_height = 0;
};

// Largest font file read.
inline constexpr std::uint64_t MAX_FONT_FILE_BYTES = std::uint64_t{64} << 20;

// One font file in memory (its first font), shared by every font that uses
// it. Any one thread at a time.
class FontFace {
public:
    struct Native;

    // The bytes opened as a font, or an error naming the path.
    static std::expected<std::shared_ptr<const FontFace>, FontError> open(std::filesystem::path path,
                                                                          std::vector<std::uint8_t> bytes,
                                                                          std::uint64_t id);
    ~FontFace();
    FontFace(const FontFace&) = delete;
    FontFace& operator=(const FontFace&) = delete;

    const std::filesystem::path& path() const { return path_; }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    // Unique within the face cache that loaded it: its count of faces then.
    std::uint64_t id() const { return id_; }

    // The glyph of a code point in the character map; 0 when none.
    std::uint32_t glyph_index(char32_t code) const;
    bool symbol_map() const { return symbol_map_; }
    const FaceMetrics& metrics() const { return metrics_; }
    // Horizontal advance in font units.
    std::int32_t advance_units(std::uint32_t glyph) const;

    const Native& native() const { return *native_; }

private:
    FontFace() = default;

    std::filesystem::path path_;
    std::vector<std::uint8_t> bytes_;
    std::uint64_t id_ = 0;
    bool symbol_map_ = false;
    FaceMetrics metrics_;
    std::unique_ptr<Native> native_;
};

// Font files by path; "a/./b.ttf" and "a//b.ttf" are one key. Each file is
// read once per cache.
class FaceCache {
public:
    std::expected<std::shared_ptr<const FontFace>, FontError> get_or_load(const std::filesystem::path& path);
    std::size_t size() const { return faces_.size(); }

private:
    std::map<std::string, std::shared_ptr<const FontFace>> faces_;
};

// Whether two paths have the same components, "." and empty ones aside.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

struct White {
    friend bool operator==(const White&, const White&) = default;
};
struct Gradient {
    Colour top;
    Colour bottom;
    friend bool operator==(const Gradient&, const Gradient&) = default;
};
using Fill = std::variant<White, Gradient>;

// The face that draws a code unit (0 the main face, k the k-th fallback) and
// its glyph.
struct FoundGlyph {
    std::size_t face = 0;
    std::uint16_t glyph = 0;
    friend bool operator==(const FoundGlyph&, const FoundGlyph&) = default;
};

class VectorFont {
public:
    // None when the name does not parse or the list has no such family; an
    // error when the main file or a fallback cannot be read or is no font.
    static std::expected<std::optional<VectorFont>, FontError> load(const FontList& list, FaceCache& cache,
                                                                    std::string_view disc_font_file,
                                                                    std::uint16_t line_height);

    // Each side raised to 1 when 0; a changed size empties the caches.
    void set_target_size(std::uint32_t width, std::uint32_t height);
    std::pair<std::uint32_t, std::uint32_t> target() const { return target_; }

    std::optional<FoundGlyph> find_glyph(std::uint16_t code) const;
    // The face of index 0 (main) or k (k-th fallback).
    const std::shared_ptr<const FontFace>& face_at(std::size_t index) const {
        return index == 0 ? face_ : fallbacks_[index - 1];
    }
    std::size_t face_count() const { return 1 + fallbacks_.size(); }

    float advance_px(std::uint16_t code) const;
    // In screen units, rounded.
    std::int32_t advance(std::uint16_t code) const;
    // The change of previous's advance when next follows it, in screen units.
    std::int32_t kerning(std::uint16_t next, std::uint16_t previous) const;
    std::uint16_t line_height() const { return line_height_; }
    // Pixels per em at the current target.
    float pixel_size() const;

    const std::vector<std::shared_ptr<const FontFace>>& fallbacks() const { return fallbacks_; }
    const DiscFontName& name() const { return name_; }
    const std::shared_ptr<const FontFace>& face() const { return face_; }
    const Fill& fill() const { return fill_; }
    const std::optional<Shadow>& shadow() const { return shadow_; }
    float em() const { return em_; }  // in units of the screen's height
    float slant() const { return slant_; }  // degrees

private:
    std::vector<std::shared_ptr<const FontFace>> fallbacks_;
    DiscFontName name_;
    std::shared_ptr<const FontFace> face_;
    std::pair<std::uint32_t, std::uint32_t> target_{1280, 720};
    mutable std::unordered_map<std::uint16_t, std::int32_t> advances_;
    mutable std::unordered_map<std::uint32_t, std::int32_t> kernings_;  // previous << 16 | next
    Fill fill_;
    std::optional<Shadow> shadow_;
    float em_ = 0;
    float slant_ = 0;
    std::uint16_t line_height_ = 0;
};

// Rounded to the nearest integer, halves away from zero, saturated; NaN is 0.
std::int32_t round_saturated(double v);

}  // namespace kro_text
