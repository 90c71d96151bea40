#pragma once
// The packs' screen layouts: per layer, changes to its objects and picture
// objects added to it, read from the RON files of the packs' "screens"
// folders, merged over the packs and installed in the front end as its
// override tables.
//
// A layer file holds one `LayerLayout`:
//
//     LayerLayout(
//         layer: "MainMenu",
//         objects: [
//             (id: 12, offset: (10, -4), pin_x: End),
//             (id: 13, hidden: true),
//             (id: 14, text: Some("Play"), image: Some("crop:badge"), pin_y: At(0.25)),
//         ],
//         adds: [(name: "logo", image: "logo.png", pos: (200, 40))],
//     )
//
// Everything here runs on the front end's thread.

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kro_frontend/crops.hpp"
#include "kro_frontend/disc.hpp"
#include "kro_plix/frontend.hpp"
#include "kro_ron/error.hpp"

namespace kro_packs {
struct ActivePacks;
}
namespace kro_formats {
class LoadBudget;
}

namespace kro_frontend {

// How an object follows the window's edges on one axis; only `At` carries
// its value, the fraction across the window.
struct Edge {
    enum class Kind : std::uint32_t { None = 0, Start = 1, End = 2, At = 3, Stretch = 4 };
    Kind kind = Kind::None;
    float at = 0.0f;

    // The value counts only for `At`.
    friend bool operator==(const Edge& a, const Edge& b) {
        return a.kind == b.kind && (a.kind != Kind::At || a.at == b.at);
    }
};

struct ObjectLayout {
    std::uint32_t id = 0;
    std::string note;  // for the author; not used
    std::array<float, 2> offset{0.0f, 0.0f};
    bool hidden = false;
    float scale = 1.0f;
    std::optional<std::string> text;
    std::optional<std::string> image;
    Edge pin_x;
    Edge pin_y;
    friend bool operator==(const ObjectLayout&, const ObjectLayout&) = default;
};

struct AddLayout {
    std::string name;  // its name hash is the object's id
    std::string image;
    std::array<float, 2> pos{0.0f, 0.0f};
    std::array<std::uint16_t, 2> size{0, 0};  // both 0: the picture's own size
    std::uint32_t parent = 0;
    std::uint32_t order = 0;
    std::uint32_t animate = 0;
    friend bool operator==(const AddLayout&, const AddLayout&) = default;
};

struct LayerLayout {
    std::string layer;
    std::uint32_t hash = 0;  // 0: the name hash of `layer`, filled in by the loader
    std::vector<ObjectLayout> objects;
    std::vector<AddLayout> adds;
    friend bool operator==(const LayerLayout&, const LayerLayout&) = default;
};

namespace layouts {
// One layer file's text; the hash is left as written.
std::expected<LayerLayout, kro_ron::Error> parse_layer(std::string_view text);
}  // namespace layouts

// Whether the object changes nothing: no pins, not hidden, scale exactly 1,
// offset exactly (0, 0) (-0 counts as 0, NaN as a change), no text or image.
bool changes_nothing(const ObjectLayout& object);
void prune_object_layouts(std::vector<ObjectLayout>& objects);
// The overlay over the base: objects replaced whole by id, adds by name,
// then pruned and sorted by id (stable). One side alone is copied as it is.
LayerLayout merge_layer_layouts(const LayerLayout* base, const LayerLayout* overlay);

// One object's geometry change, as the front end's layout reads it.
struct ObjectOverride {
    Edge pin_x;
    Edge pin_y;
    std::array<float, 2> offset{0.0f, 0.0f};
    float scale = 1.0f;
    bool hidden = false;
    friend bool operator==(const ObjectOverride&, const ObjectOverride&) = default;
};

// Empty names, crops of the set, PNG names of existing files in the images
// folder, and every other text are usable.
bool image_is_usable(const Crops& crops, const std::filesystem::path& images, std::string_view name);
// "res:" and "crop:" names as written, PNG names joined with the images
// folder, anything else a game-data key.
std::string image_key(const std::filesystem::path& images, std::string_view name);
using ImageCheck = std::function<bool(std::string_view)>;
// The added objects of the usable adds, in order, their pictures interned.
std::vector<kro_plix::AddedObject> collect_added_images(std::span<const AddLayout> adds, const ImageCheck& usable,
                                                        Disc& disc, const std::filesystem::path& images);
// An object's UTF-8 text (a layout's, so valid) as the UTF-16 code units of
// the front end's text overrides.
std::u16string override_text_units(std::string_view text);

// The layouts of the packs' screens folders: the extras (the last pack of
// the profile first) below, the main folder on top. Files are read again
// when their modified time changes; folders are looked at at most twice a
// second.
class Layouts {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    using Stamp = std::optional<std::filesystem::file_time_type>;

    // The folders of the active packs, or KRO_SCREEN_PACK alone when set;
    // scanned once.
    static Layouts load(const kro_packs::ActivePacks& packs, Clock clock = std::chrono::steady_clock::now);
    static Layouts load(std::optional<std::filesystem::path> main, std::vector<std::filesystem::path> extras,
                        Clock clock = std::chrono::steady_clock::now);

    // Scans again when half a second has passed since the last scan; true
    // when a layout or a crop changed.
    bool refresh();
    // main/images, or empty without a main folder.
    std::filesystem::path images_dir() const;
    // Installs the crops in the disc, rebuilds the override tables and lays
    // the front end's layers out again. Pictures are found as the last scan
    // found them: each name is looked for once a scan.
    void apply(kro_plix::FrontEnd& front_end, Disc& disc);
    // The image_key of every picture the layers name, each once, found as
    // apply finds them.
    std::vector<std::string> image_keys() const;

    std::optional<std::filesystem::path> main() const;
    std::vector<std::filesystem::path> extras() const;
    // One per layer hash, ascending.
    const std::vector<LayerLayout>& layers() const { return layers_; }
    const Crops& crops() const { return crops_; }
    // How many scans have run.
    std::size_t scans() const { return scans_; }

    // ---- the studio's side: what its writers keep in step ----

    // The screens folders of the active packs but `main`, the last pack of
    // the profile first; none when KRO_SCREEN_PACK is set.
    static std::vector<std::filesystem::path> base_folders(const kro_packs::ActivePacks& packs,
                                                           const std::optional<std::filesystem::path>& main);
    // The layer as the extras give it (merged, the later over the earlier),
    // their PNG pictures as paths in their images folders; none when no
    // extra has it.
    std::optional<LayerLayout> base_layer(std::uint32_t hash) const;
    // The main folder's file that holds the layer, by file name.
    std::optional<std::string> own_file_of(std::uint32_t hash) const;
    // The layer hash that a main-folder file holds, when it was read or written.
    std::optional<std::uint32_t> own_file_hash(const std::string& name) const;
    // A file of the main folder written (its time and layout recorded) or
    // removed; without a main folder nothing happens.
    void record_own_file(const std::string& name, Stamp stamp, LayerLayout layout);
    void forget_own_file(const std::string& name);
    // Rebuilds the merged layers from the files as recorded.
    void refresh_merged();
    // Reads every crops file again.
    void reload_crops();

private:
    struct File {
        Stamp stamp;
        LayerLayout layout;
    };
    struct Folder {
        std::filesystem::path path;
        std::map<std::string, File> files;
        // Files that failed to read, with the modified time they failed at,
        // so a broken file is reported once per change.
        std::map<std::string, std::filesystem::file_time_type> failed;
    };

    bool scan();
    bool scan_folder(Folder& folder);
    bool scan_crops(bool always);
    void rebuild_layers();
    // Extras in order, then main.
    std::vector<Folder*> sources();

    std::optional<Folder> main_;
    std::vector<Folder> extras_;
    std::vector<LayerLayout> layers_;
    Crops crops_;
    std::optional<std::vector<Stamp>> crop_stamps_;
    std::optional<std::chrono::steady_clock::time_point> last_scan_;
    Clock clock_;
    std::size_t scans_ = 0;
    // The load of the last scan, which apply and image_keys run in when no
    // other load is running; none when the scan ran in another's.
    std::shared_ptr<kro_formats::LoadBudget> load_;
};

}  // namespace kro_frontend
