#pragma once
// Small pieces the studio's editors share: the one order of name lists, the
// screen-size presets of the HUD canvas, names by hash, the pack-build
// worker, list builders, HUD canvas picking, mirroring left and right in
// names, and the HUD's texture archive names.

#include <array>
#include <map>
#include <cstdint>
#include <expected>
#include <functional>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kro_frontend/crops.hpp"
#include "kro_frontend/disc.hpp"
#include "kro_frontend/layout.hpp"
#include "kro_hud/params.hpp"
#include "kro_hud/scene.hpp"
#include "kro_packs/archive.hpp"
#include "kro_plix/layer.hpp"
#include "kro_style/context.hpp"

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

// The rows of three drop-downs, one selectable row a choice, for the list
// area the caller opened.
// "Left", "Right", "Top", "Bottom"; a click on another row sets that edge.
void fill_edge_choices(kro_style::Context& look, kro_hud::Edge& edge);
// The canvas view a screen-size row sets: fitted, no offset.
struct CanvasFit {
    bool& fit;
    std::array<float, 2>& pan;
};
// One row a preset; a click, marked or not, sets the size and fits the view.
void screen_size_choices(kro_style::Context& look, std::uint32_t& width, std::uint32_t& height, CanvasFit view);
// One row a crop name in the order given, marked when it is the selected
// one byte for byte; a click, marked or not, selects it again.
void crop_name_choices(kro_style::Context& look, std::span<const std::string> names, std::string_view selected,
                       const std::function<void(const std::string&)>& select);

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

// The screens editor's layout edits: each layer's layout by its name hash.
using LayoutEdits = std::map<std::uint32_t, kro_frontend::LayerLayout>;
// The crops (in name order) of at most two points that no changed or added
// object of any layer names as "crop:NAME": the ones a save drops.
std::vector<std::string> crops_to_prune(const kro_frontend::Crops& crops, const LayoutEdits& edits);
// A layer's added objects whose pictures can be shown (an existing crop, a
// name that is no PNG, a PNG in the images folder), their pictures interned.
std::vector<kro_plix::AddedObject> layer_add_pictures(std::span<const kro_frontend::AddLayout> adds,
                                                      const kro_frontend::Crops& crops, const fs::path& images,
                                                      kro_frontend::Disc& disc);
// One object of a running screen as the runner tracks it.
struct TrackedObject {
    std::uint32_t id = 0;
    std::string name;  // empty: no name
};
// The first name, if any, then the names of the named objects whose id is
// in the table, in order.
std::vector<std::string> tracked_names(const std::optional<std::string>& first, std::span<const TrackedObject> objects,
                                       std::span<const std::uint32_t> ids);
// (param, team text) for each team-colour param, in order: the text of the
// value under the team param it names, empty when there is none.
std::vector<std::pair<std::string, std::string>> team_colour_params(const kro_hud::Scene& scene,
                                                                    const kro_hud::ParamValues& values);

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

// The files an editor could not read: each is named with its error on the
// status line and written over only once the author chose to replace it.
// A file another program wrote since the editor read it, or made where the
// editor found none, is written over only once the author chose to, too.
inline constexpr std::string_view REPLACE_UNREADABLE = "Replace the unreadable file?";
inline constexpr std::string_view CHANGED_ON_DISK = "changed on disk: replace it?";
inline constexpr std::string_view REPLACE_LINK = "Replace the link by the file?";
struct UnreadableFiles {
    // A file as it was when read or written last: the file its path names
    // (through a link, the file the link leads to), and a hash of its bytes,
    // so that a rewrite of the same size within one clock tick shows too.
    struct Stamp {
        std::uint64_t device = 0, inode = 0, size = 0;
        std::int64_t modified_ns = 0;
        // None for what does not read as a regular file, or one past MAX_HASHED.
        std::optional<std::uint64_t> hash;
        friend bool operator==(const Stamp&, const Stamp&) = default;
    };
    // Files longer than this are told apart by what the system says of them alone.
    static constexpr std::uint64_t MAX_HASHED = std::uint64_t{1} << 28;
    std::map<fs::path, std::string> files;  // the file -> why it did not read
    // The file -> how it was when read or written (none: not there).
    std::map<fs::path, std::optional<Stamp>> seen;
    // The file -> the folder it lay in when noted (device, inode, through
    // links), when that folder was there.
    std::map<fs::path, std::pair<std::uint64_t, std::uint64_t>> folders;
    std::set<fs::path> replace_chosen;
    std::optional<fs::path> asking;  // the prompt is open for it

    void add(const fs::path& path, std::string error);
    // The file read or was written: as it is now, it is the editor's.
    void forget(const fs::path& path);
    // The file was written with these bytes: so it is the editor's.
    void forget(const fs::path& path, std::string_view written);
    // Only notes the file as it is now (also when it is not there).
    void note_read(const fs::path& path);
    // Forgets how the file was: one there at a save is asked about.
    void unnote(const fs::path& path);
    bool contains(const fs::path& path) const;
    // Whether a save may write the file (one that did not read, that
    // changed on disk since it was noted, that is there but was not when
    // noted or was never noted, or that is a link, which the save replaces
    // by a file of its own, only once chosen; one that is not there
    // always); false opens the prompt for it and gives the status line's
    // text in refusal.
    bool may_write(const fs::path& path, std::string* refusal = nullptr);
    // Why no save may write the file at all: the folder it was noted in is
    // gone or another now (moved, or a link put in its place or above it),
    // so a write would land somewhere else; "{path}: {reason}".
    std::optional<std::string> folder_moved(const fs::path& path) const;
    // The status line's text for a file that did not read.
    static std::string status_of(const fs::path& path, std::string_view error);
    // The prompt, while asking: true once the author chose Replace (the
    // caller saves again), the prompt closed either way.
    bool prompt(kro_style::Context& look);
};

// The archive name a key of the HUD folder stands for ("x.fsh" -> "x").
std::optional<std::string> fsh_archive_stem(std::string_view key);
// The team whose bar archive the key is ("teams/T/kro_gui_glimletbar.fsh").
std::optional<std::string> bar_team_name(std::string_view key);

}  // namespace kro_studio
