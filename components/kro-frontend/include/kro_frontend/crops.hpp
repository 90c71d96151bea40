#pragma once
// The packs' crops: named pictures cut out of disc textures along a polygon.
// A screens folder keeps them in "crops.ron", a map from name to `Crop`:
//
//     {
//         "badge": Crop(texture: "fe/gfx/icons.fsh", points: [(0, 0), (32, 0), (16, 30)]),
//         "hole": (texture: "fe/gfx/back.fsh", points: [...], outside: true),
//     }
//
// "crop:" followed by a name is the picture reference of a crop.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kro_frontend/disc.hpp"
#include "kro_ron/error.hpp"

namespace kro_frontend {

// By name, in byte order.
using Crops = std::map<std::string, Crop>;

// Longest crops or layout file read.
inline constexpr std::uint64_t MAX_LAYOUT_FILE_BYTES = std::uint64_t{16} << 20;

namespace crops {

inline constexpr std::string_view FILE_NAME = "crops.ron";
inline constexpr std::string_view PREFIX = "crop:";
// Corners a crop may have; load leaves out a crop with more, with one line.
inline constexpr std::size_t MAX_CORNERS = 1024;

// The crop set of a crops file's text; a name given twice keeps the later.
std::expected<Crops, kro_ron::Error> parse(std::string_view text);
// The crops of folder/crops.ron; none when the file is missing, unreadable or
// not UTF-8. A file that does not parse prints "{path}: {error}; no crops";
// a crop with more than MAX_CORNERS corners prints "{path}: crop {name}: ..."
// and is left out.
Crops load(const std::filesystem::path& folder);
// The last-write time of folder/crops.ron; none when it cannot be had.
std::optional<std::filesystem::file_time_type> stamp(const std::filesystem::path& folder);

// Level 0 of the picture with the alpha of every pixel on the cut side of
// the polygon (even-odd rule, pixel centres in the texture's own pixels of
// own_width x own_height, 0 counting as 1) set to 0; levels rebuilt.
// Each row sorts its sides' crossings once: rows x corners plus the pixels.
RgbaTexture cut(const RgbaTexture& picture, const Crop& crop, std::uint16_t own_width, std::uint16_t own_height);

std::string crop_ref(std::string_view name);
// The name of a "crop:" reference (empty for "crop:" alone); none otherwise.
std::optional<std::string_view> parse_crop_ref(std::string_view reference);

// Whether the crop is in only one set or differs in any field (coordinates
// compared as floats, so NaN always differs).
bool crop_changed(const Crop* current, const Crop* next);
// "crop:" keys of the changed crops: the current set's names in order, then
// the new set's, so a name changed in both is listed twice.
std::vector<std::string> changed_crop_images(const Crops& current, const Crops& next);

}  // namespace crops
}  // namespace kro_frontend
