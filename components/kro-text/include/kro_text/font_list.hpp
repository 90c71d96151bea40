#pragma once
// The packs' font list ("fonts.txt"): which vector font files stand for which
// disc font family, the fallback files, sizes, slants, the drop shadow and
// the gold gradient of the headline fonts.
//
// One line per setting, "#" starts a comment:
//
//     TiepoloBlkITCTT = Tiepolo.ttf Tiepolo-Italic.ttf
//     fallback = DejaVuSans.ttf
//     scale TiepoloBlkITCTT = 1.1
//     slant TiepoloBlkITCTT = 12
//     shadow = 0.05 0.05 0.85 0.02
//     gold = fff7cd de9f34 24 30

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kro_text/error.hpp"

namespace kro_text {

// Channels 0 to 1.
struct Colour {
    float r = 0;
    float g = 0;
    float b = 0;
    friend bool operator==(const Colour&, const Colour&) = default;
};

struct FontFiles {
    std::filesystem::path regular;
    std::optional<std::filesystem::path> italic;
    friend bool operator==(const FontFiles&, const FontFiles&) = default;
};

// Offsets and blur in ems of the font's pixel size; positive dy is down.
struct Shadow {
    float dx = 0.05f;
    float dy = 0.05f;
    float opacity = 0.85f;
    float blur = 0.02f;
    friend bool operator==(const Shadow&, const Shadow&) = default;
};

struct Gold {
    Colour top{1.0f, 247.0f / 255.0f, 205.0f / 255.0f};     // at cap height
    Colour bottom{222.0f / 255.0f, 159.0f / 255.0f, 52.0f / 255.0f};  // at the baseline
    friend bool operator==(const Gold&, const Gold&) = default;
};

// Family names are compared exactly; paths are already joined with the folder
// of the list that named them. A default-made list holds the defaults.
struct FontList {
    std::vector<std::uint16_t> gold_sizes{24, 30};
    std::vector<std::filesystem::path> fallback;
    std::map<std::string, FontFiles> fonts;
    std::map<std::string, float> scale;
    std::map<std::string, float> slant;  // degrees, less than 45 either way
    Shadow shadow;
    Gold gold;

    friend bool operator==(const FontList&, const FontList&) = default;

    // The defaults with each file applied in order; the first failure is
    // "{path}: {reason}" and nothing of the read is kept.
    static std::expected<FontList, FontError> read_files(std::span<const std::filesystem::path> paths);
    static std::expected<FontList, FontError> from_file(const std::filesystem::path& path);
};

// Longest font list file read.
inline constexpr std::uint64_t MAX_FONT_LIST_BYTES = std::uint64_t{1} << 20;

// Applies the lines of one file's text; file names are joined with base and
// must stay inside it (no absolute names, no ".."). A failure is
// "line {n}: {message}".
std::expected<FontList, FontError> read_fonts_list(FontList list, std::string_view text,
                                                   const std::filesystem::path& base);

}  // namespace kro_text
