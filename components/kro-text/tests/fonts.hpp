#pragma once
// The test fonts: Debian's DejaVu core fonts, installed by scripts/install-deps.sh.

#include <filesystem>
#include <string>

#include "kro_text/vector_font.hpp"

namespace kro_text::test {

inline const std::filesystem::path DEJAVU = "/usr/share/fonts/truetype/dejavu";
inline const std::filesystem::path SANS = DEJAVU / "DejaVuSans.ttf";
inline const std::filesystem::path SANS_BOLD = DEJAVU / "DejaVuSans-Bold.ttf";
inline const std::filesystem::path MONO = DEJAVU / "DejaVuSansMono.ttf";
inline const std::filesystem::path SERIF = DEJAVU / "DejaVuSerif.ttf";

// A font list naming "Sans" (regular, bold as italic file), "Mono" and
// "Serif" from the DejaVu fonts.
inline FontList dejavu_list() {
    FontList list;
    list.fonts["Sans"] = FontFiles{SANS, SANS_BOLD};
    list.fonts["Mono"] = FontFiles{MONO, std::nullopt};
    list.fonts["Serif"] = FontFiles{SERIF, std::nullopt};
    return list;
}

inline VectorFont must_load(const FontList& list, FaceCache& cache, std::string_view name,
                            std::uint16_t line_height = 30) {
    auto font = VectorFont::load(list, cache, name, line_height);
    if (!font || !*font) std::abort();
    return std::move(**font);
}

inline std::u16string_view u16(std::u16string_view s) { return s; }
inline std::span<const std::uint16_t> units(std::u16string_view s) {
    return {reinterpret_cast<const std::uint16_t*>(s.data()), s.size()};
}

}  // namespace kro_text::test
