#pragma once
// The launcher's art atlas: one texture per named image of a fixed list, read
// from PNG files, and the logo carried inside the program.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kro_style/texture.hpp"

namespace kro_style {

inline constexpr std::array<std::string_view, 45> ART_NAMES = {
    "backdrop",        "hero",           "parchment",     "parchment_nosketch", "panel",
    "corner",          "corner_simple",  "gold_line",     "tab_selected",       "icon_play",
    "icon_online",     "icon_wifi1",     "icon_wifi2",    "icon_wifi3",         "icon_no_wifi",
    "icon_packs",      "icon_settings",  "icon_saves",    "icon_news",          "icon_profile",
    "icon_install",    "icon_notes",     "icon_up",       "icon_down",          "icon_delete",
    "icon_plus",       "icon_folder",    "icon_download", "icon_refresh",       "icon_left",
    "icon_right",      "icon_play_arrow", "flag_australia", "flag_bulgaria",    "flag_england",
    "flag_france",     "flag_germany",   "flag_vornemere", "flag_baskwold",     "flag_japan",
    "flag_nordic",     "flag_oynecrest", "flag_quellmire", "flag_spain",        "flag_usa",
};

// A decoded picture: 8-bit straight-alpha RGBA rows.
struct ArtImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

// The picture of a PNG file, expanded to 8-bit channels (first frame only);
// none when the bytes do not decode.
std::optional<ArtImage> decode_art(std::span<const std::uint8_t> bytes);

// The largest side an art image of this name is stored at.
std::uint32_t art_limit(std::string_view name, std::uint32_t device_max_side);
// The picture shrunk by block averages so that neither side exceeds limit;
// unchanged when it already fits.
ArtImage fit_to_limit(ArtImage image, std::uint32_t limit);

// The atlas: shared textures by art name; an absent name is missing art.
// Cheap to copy; window thread only.
class Art {
public:
    // Reads folder/NAME.png for each art name; missing files are skipped,
    // undecodable ones skipped with one line on standard error.
    static Art load(Textures& textures, const std::filesystem::path& folder);

    const Texture* get(std::string_view name) const;
    bool has(std::string_view name) const { return get(name) != nullptr; }
    bool empty() const { return images_.empty(); }
    // The corner image of the variant and "gold_line" are both present.
    bool has_corner(bool simple) const;

    void insert(std::string_view name, TextureRef texture);

private:
    std::unordered_map<std::string_view, TextureRef> images_;
};

// The logo's PNG bytes.
std::span<const std::uint8_t> logo_png();
std::optional<ArtImage> logo_image();
// The logo as the texture "logo".
TextureRef logo_texture(Textures& textures);

}  // namespace kro_style
