#pragma once
// Small pieces the studio's editors share: the one order of name lists, the
// screen-size presets of the HUD canvas, names by hash, the pack-build
// worker, list builders, HUD canvas picking, mirroring left and right in
// names, and the HUD's texture archive names.

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kro_packs/archive.hpp"

namespace kro_studio {

namespace fs = std::filesystem;

// Stable, ASCII letters folded to lower case, then byte order.
void sort_names_ignore_case(std::vector<std::string>& names);

struct ScreenSize {
    std::string_view label;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};
inline constexpr std::array<ScreenSize, 11> SCREEN_SIZE_PRESETS = {{
    {"640 x 480 (4:3, the original's)", 640, 480},
    {"1024 x 768 (4:3)", 1024, 768},
    {"1280 x 720 (16:9)", 1280, 720},
    {"1600 x 900 (16:9)", 1600, 900},
    {"1920 x 1080 (16:9)", 1920, 1080},
    {"2560 x 1440 (16:9)", 2560, 1440},
    {"3840 x 2160 (16:9)", 3840, 2160},
    {"1280 x 800 (16:10)", 1280, 800},
    {"1920 x 1200 (16:10)", 1920, 1200},
    {"2560 x 1080 (21:9)", 2560, 1080},
    {"3440 x 1440 (21:9)", 3440, 1440},
}};
// The preset the canvas size matches, if any.
std::optional<std::size_t> marked_screen_size(std::uint32_t width, std::uint32_t height);

// The HUD image's fill edge, in its declared order, and its names.
enum class FillEdge : std::uint8_t { Left, Right, Top, Bottom };
inline constexpr std::array<std::string_view, 4> FILL_EDGE_NAMES = {"Left", "Right", "Top", "Bottom"};

// The part of a path's last component before its first ".".
std::string name_stem(std::string_view path);
// Each file's stem under its name hash; a later file of the same hash wins.
void index_names_by_hash(std::unordered_map<std::uint32_t, std::string>& names,
                         std::span<const std::string> file_paths);

// Where the pack-build worker leaves its result, shared with the packs
// mode's Build action.
struct BuildSlot {
    std::mutex mutex;
    std::optional<std::expected<kro_packs::BuiltArchive, std::string>> result;
};
// Builds the archive and stores the result, whatever happens in the build.
void pack_build_worker(fs::path pack_folder, fs::path destination, std::shared_ptr<BuildSlot> slot);

// A form field split at sep, parts trimmed, empty parts dropped.
std::vector<std::string> split_list(std::string_view text, char sep);
bool is_glb_name(std::string_view name);

// HUD canvas picking over the frame's element boxes and drawn rectangles.
struct PickBox {
    std::vector<std::size_t> path;  // child indices from the scene's top
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool shown = true;
};
struct DrawnRect {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    std::size_t box = 0;  // index into the boxes
};
// Whether the element at a path, or one above it, is locked; an index the
// path no longer finds counts as unlocked. `locked(prefix)` answers for one
// path prefix: none when the scene has no element there.
using LockedAt = std::function<std::optional<bool>(std::span<const std::size_t>)>;
std::optional<std::size_t> pick_drawn(float x, float y, std::span<const DrawnRect> drawn, std::span<const PickBox> boxes,
                                      const LockedAt& locked);
std::optional<std::size_t> pick_box(float x, float y, std::span<const PickBox> boxes, const LockedAt& locked);

// Every "left" becomes "right" and every "right" "left", in one pass.
std::string swap_left_right(std::string_view text);
// Only the braced parts of a texture name are swapped.
std::string mirror_texture_name(std::string_view name);

// The archive name a key of the HUD folder stands for ("x.fsh" -> "x").
std::optional<std::string> fsh_archive_stem(std::string_view key);
// The team whose bar archive the key is ("teams/T/kro_gui_glimletbar.fsh").
std::optional<std::string> bar_team_name(std::string_view key);

}  // namespace kro_studio
