#pragma once
// The disc's front-end resources: pictures decoded into a cache by key
// (disc textures, the packs' remastered replacements, pack picture files and
// crops of them), the disc's bitmap fonts and the vector fonts that replace
// them, and which load-set folders are loaded.
//
// Everything here runs on the front end's thread, apart from the workers of
// `decode_parallel` and the crop cutters a `Disc` starts, which touch nothing
// of a `Disc` but the game data and replacement list it lends them.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <deque>
#include <functional>
#include <future>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kro_assets/remaster.hpp"
#include "kro_assets/texture.hpp"
#include "kro_assets/vfs.hpp"
#include "kro_formats/exe_tables.hpp"
#include "kro_formats/ffn.hpp"
#include "kro_frontend/catalogue.hpp"
#include "kro_plix/resources.hpp"
#include "kro_plix/wipe.hpp"

namespace kro_frontend {

namespace fs = std::filesystem;
using kro_assets::TextureList;
using RgbaTexture = kro_assets::TextureImage;

// Pack pictures larger than this on either side, or with more pixels than
// MAX_PICTURE_PIXELS (what the 512-unit screen shows in a 4096-pixel window),
// are refused before they are decoded.
inline constexpr std::uint32_t MAX_PICTURE_SIDE = 8192;
inline constexpr std::uint64_t MAX_PICTURE_PIXELS = std::uint64_t{4096} * 4096;
inline constexpr std::uint64_t MAX_PICTURE_FILE = std::uint64_t{256} << 20;

// Decoded pictures a `Disc` keeps, all together: their level bytes with the
// copies the host makes of them on the GPU (held_bytes), and, while a
// picture is being made, what making it holds (its file, its levels, the
// source of a crop), taken from the size its PNG header names before any of
// it is read. Past it the least recently used of earlier screens are dropped
// (and listed as changed, so that the host drops its GPU copies too), to be
// decoded again when next wanted. A picture that does not fit beside the
// current screen's is left out with one line, before it is decoded when its
// header tells its size, and stays left out (not decoded again) for the
// Disc's life. 768 MiB: four pictures of the largest size with all their
// levels here and on the GPU, and beside them the one upload the host makes
// at a time (its staging copies, up to twice the largest picture's levels),
// within three times a lean front end's own memory.
inline constexpr std::uint64_t MAX_DECODED_BYTES = std::uint64_t{768} << 20;
// Pictures decoded ahead, or crops cut, at once on worker threads.
inline constexpr std::size_t MAX_DECODES_IN_FLIGHT = 4;

using kro_plix::TextureRef;
// The tag of an interned layout picture ("RTMR" in memory order).
inline constexpr std::uint32_t TAG_RTMR = 0x524D5452;

struct DiscImage {
    RgbaTexture texture;
    std::optional<float> remastered_aspect;  // width / height of a remastered replacement
    std::uint16_t disc_width = 0;            // the box layouts size the picture with
    std::uint16_t disc_height = 0;
    bool all_levels = false;  // every level uploaded, else the first only
};

// The bytes of the picture's levels.
std::uint64_t decoded_bytes(const DiscImage& image);
// What keeping the picture costs: its levels here and the levels the host
// uploads of it (all of them, or the first, as all_levels says).
std::uint64_t held_bytes(const DiscImage& image);
// The bytes of a width x height picture's levels down to 1 x 1.
std::uint64_t chain_bytes(std::uint32_t width, std::uint32_t height);
// The size a PNG file's header names and the file's length, read from its
// first bytes only; none for what is not a regular file with a PNG header.
struct PngSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint64_t file_bytes = 0;
};
std::optional<PngSize> png_size(const fs::path& path);

using kro_plix::FontMetrics;

// A disc bitmap font measured as the original does.
class DiscFont final : public FontMetrics {
public:
    // The font's views point into `file`, which the DiscFont keeps.
    static std::optional<DiscFont> parse(std::vector<std::uint8_t> file);

    std::int32_t advance(std::uint16_t code) const override;
    std::int32_t kerning(std::uint16_t code, std::uint16_t previous) const override;
    std::int32_t line_height() const override;
    const kro_formats::FfnFont& font() const { return font_; }

private:
    std::shared_ptr<const std::vector<std::uint8_t>> file_;
    kro_formats::FfnFont font_;
};

// A packs' font that stands in for a disc font (the text layer's); it keeps
// the disc font's line height and caches its measures per target size.
class VectorFont : public FontMetrics {
public:
    // Each side raised to 1 when 0; a changed size empties the caches.
    virtual void set_target_size(std::uint32_t width, std::uint32_t height) = 0;
    virtual std::pair<std::uint32_t, std::uint32_t> target_size() const = 0;
    std::uint64_t measure_key() const override {
        const auto [w, h] = target_size();
        return std::uint64_t{w} << 32 | h;
    }
};

// The packs' font list, with the face cache its fonts share.
class FontList {
public:
    virtual ~FontList() = default;
    // Nothing when the list has no entry for the font name; an error text when
    // the entry's font cannot be opened.
    virtual std::optional<std::expected<std::unique_ptr<VectorFont>, std::string>> open(std::string_view font_name,
                                                                                      std::uint16_t line_height) = 0;
};

// The font name of a game-data key: the last component after "/" or "\",
// cut at its first ".", ASCII-lower-cased; none when that leaves nothing.
std::optional<std::string> font_name(std::string_view key);

// A crop of the packs' layouts: a polygon in the picture's disc-size units.
struct Crop {
    std::string texture;
    std::vector<std::array<float, 2>> points;
    bool outside = false;  // clear the inside instead of the outside
    friend bool operator==(const Crop&, const Crop&) = default;
};

// The source's first level with the alpha of every pixel outside the polygon
// (inside with `outside`) set to 0 by the even-odd rule, levels rebuilt.
RgbaTexture apply_crop(const Crop& crop, const DiscImage& source);

using kro_plix::DiscResources;

// Backslashes to "/", ASCII A-Z lowered; nothing else.
std::string folder_key(std::string_view path);
// The first entry of that slot, else the first whose name hash equals it.
const kro_formats::LoadSet* find_load_set(const kro_formats::LoadSetTable& table, std::uint32_t id);
// Kind (as written) to its folder keys in table order, each once.
std::unordered_map<std::string, std::vector<std::string>> folders_by_kind(const kro_formats::LoadSetTable& table);

// Bytes of the files of the catalogue's fonts (kind 1), by resource id.
std::unordered_map<std::uint32_t, std::vector<std::uint8_t>> read_catalogue_files(const GameData& data,
                                                                                 const Catalogue& catalogue);
using kro_plix::WipeFrames;  // bytes after the file's four-byte prefix; its third byte
// The catalogue's wipes (kind 5), by resource id.
std::unordered_map<std::uint64_t, std::shared_ptr<const WipeFrames>> read_catalogue_blobs(const GameData& data,
                                                                                       const Catalogue& catalogue);

// The picture that a pack's layout names in its images folder: "\" is "/",
// each component found ignoring ASCII case. An absolute name or one that
// climbs with ".." is refused; a missing file gives the path as written.
std::optional<fs::path> pack_picture(const fs::path& images_folder, std::string_view name);
// The same, only when it is a regular file inside the pack. Within a load
// (LoadBudget::current) each name is looked for once, for both.
std::optional<fs::path> pack_picture_file(const fs::path& images_folder, std::string_view name);

// A pack's PNG read as the front end reads every one: a bounded regular
// file whose header names a picture within the caps (MAX_PICTURE_SIDE,
// MAX_PICTURE_PIXELS); else the line saying why.
std::expected<RgbaTexture, std::string> read_pack_png(const fs::path& path);

// A pack picture file laid out at its own size; nothing, with one line on
// standard error (told to the load in scope, if any), when it cannot be read
// or exceeds the caps.
std::optional<DiscImage> read_picture(const fs::path& path);

// The pictures a front end found it could not show, by the file they are:
// each told once and not read again, whatever name leads to it. Any thread.
class RefusedPictures {
public:
    // True the first time a file is noted.
    bool note(const std::string& file);
    bool contains(const std::string& file) const;

private:
    mutable std::mutex mutex_;
    std::set<std::string> files_;
};

// One disc texture with its remastered replacement, if the list names one.
// A replacement that cannot be read leaves the disc's texture, and a disc
// texture that does not decode leaves nothing, each with one line (told to
// the load in scope, if any); with `refused`, once for each file.
std::optional<DiscImage> load_disc_image(const GameData& data, const TextureList* list, std::string_view key,
                                         RefusedPictures* refused = nullptr);
// The picture of the crop of that name: its disc texture (with the list's
// replacement) cut along the crop. Nothing, with one line on standard error
// (told to the load in scope, if any), when the disc has no such texture.
std::optional<DiscImage> cut_crop(const GameData& data, const TextureList* list, std::string_view name,
                                  const Crop& crop, RefusedPictures* refused = nullptr);

using ImageLoader = std::function<std::optional<DiscImage>(std::string_view key)>;
using LoadedImages = std::vector<std::pair<std::string, std::optional<DiscImage>>>;
// Threads that decode_parallel starts for these counts (keys and workers > 0).
std::size_t decode_threads(std::size_t keys, std::size_t workers);
// The keys cut into consecutive chunks of ceil(keys / workers), one scoped
// thread each; results in key order. A load that throws leaves its key
// empty; a thread that cannot start has its chunk loaded here.
LoadedImages decode_parallel(std::span<const std::string> keys, std::size_t workers, const ImageLoader& load);
LoadedImages decode_parallel(std::span<const std::string> keys, std::size_t workers, const GameData& data,
                             const TextureList* list, RefusedPictures* refused = nullptr);

// The picture's quad inside the quad: its proportions kept on a screen of
// pixel size (width, height), centred, touching two opposite sides.
std::array<std::array<float, 2>, 4> fit_quad(const std::array<std::array<float, 2>, 4>& quad, float aspect,
                                             std::uint32_t width, std::uint32_t height);

class Disc final : public DiscResources {
public:
    // Parses the font files and replaces those the font list names; prints
    // the replacement lines when a font list is given.
    static std::shared_ptr<Disc> create(const GameData& data, Catalogue catalogue,
                                        std::unordered_map<std::uint32_t, std::vector<std::uint8_t>> font_files,
                                        std::optional<TextureList> replacements, FontList* fonts);

    Disc(const GameData& data, Catalogue catalogue, std::optional<TextureList> replacements);
    // Waits for the crops being cut (their work is bounded by the caps).
    ~Disc() override;
    Disc(Disc&&) = default;

    // DiscResources
    std::optional<std::pair<std::uint16_t, std::uint16_t>> texture_size(const TextureRef& ref) override;
    const FontMetrics* font(std::uint32_t id) const override;
    bool model(const Chooser& chooser) override;

    // The load sets of the loaded screens, by id, in order.
    void apply_load_sets(std::span<const std::uint32_t> ids, const kro_formats::LoadSetTable& table);
    bool is_loaded(std::string_view folder) const;
    // One more loaded folder (its folder key), the load sets left as they are.
    void add_loaded_folder(std::string_view folder);
    bool fe_stadium_loaded() const { return is_loaded("stadium/sum_fe/gfx"); }
    std::vector<std::string> stadium_folders() const;
    std::string hoop_model_path() const;

    // The cached picture; none when absent or cached as nothing. Valid until
    // the key is invalidated or the cache is next filled.
    const DiscImage* image(std::string_view key) const;
    // A crop is cut, and a layout picture decoded, on a worker thread: until
    // it is done its reference resolves to nothing, and then its key is
    // listed as changed. This takes the cuts that are done and starts
    // waiting ones.
    void collect_cuts();
    // Waits for every cut asked for and takes them: for one-picture renders.
    void finish_cuts();
    std::uint64_t decoded_bytes() const { return decoded_bytes_; }
    // What the pictures being made hold until they are kept (see
    // MAX_DECODED_BYTES); decoded_bytes() and this stay within the budget.
    std::uint64_t making_bytes() const { return making_bytes_; }
    // MAX_DECODED_BYTES unless set (tests set a small one); takes effect
    // when the cache is next filled.
    void set_picture_budget(std::uint64_t bytes) { picture_budget_ = bytes; }
    void invalidate_image(std::string_view key);
    std::pair<std::vector<std::string>, std::size_t> changed_images_since(std::size_t count) const;
    std::uint32_t intern_image(std::string_view name);
    void set_crops(const std::map<std::string, Crop>& crops);
    void set_text_size(std::uint32_t width, std::uint32_t height);

    const kro_formats::FfnFont* disc_font(std::uint32_t id) const;
    VectorFont* vector_font(std::uint32_t id) const;

    const Catalogue& catalogue() const { return catalogue_; }
    const std::map<std::string, Crop>& crops() const { return crops_; }
    bool load_sets_applied() const { return load_sets_applied_; }
    const GameData& game_data() const { return data_; }
    const TextureList* replacements() const { return replacements_.get(); }

    friend std::optional<std::pair<std::string, std::pair<std::uint16_t, std::uint16_t>>> disc_load(
        Disc& disc, const TextureRef& ref);

private:
    struct CachedImage {
        std::optional<DiscImage> value;
        std::uint64_t bytes = 0;
        std::list<std::string>::iterator use;  // its place in uses_
        mutable std::uint64_t screen = 0;      // the screen that used it last
        bool refused = false;                  // left out for its screen: no room
    };
    // A crop to cut, or a layout picture to decode.
    struct CropJob {
        std::string name;
        Crop crop;
        std::optional<fs::path> picture;
        std::uint64_t screen = 0;  // the screen that asked for it
    };
    struct Cut {
        std::future<std::optional<DiscImage>> result;
        std::uint64_t screen = 0;
        std::uint64_t making = 0;  // its part of making_bytes_
    };

    const std::optional<DiscImage>& fill(const std::string& key);
    // The key that holds the picture of key: the first key asked for that
    // shows the same file (GameData::file_key, with the file of its
    // replacement; a pack picture's own file), so that the spellings and
    // links of one picture are decoded, kept and uploaded once. Crops, and
    // names of no file, hold their own.
    const std::string& holder(const std::string& key);
    const std::string& holder_of(const std::string& key) const;
    // Keeps the picture as the most recently used, dropping the least
    // recently used others while the total is over MAX_DECODED_BYTES. One
    // made for an earlier screen that does not fit is dropped without a word.
    const std::optional<DiscImage>& store(const std::string& key, std::optional<DiscImage> value);
    const std::optional<DiscImage>& store(const std::string& key, std::optional<DiscImage> value, std::uint64_t screen);
    const std::optional<DiscImage>* cached(const std::string& key) const;
    void start_cut(const std::string& key, CropJob job, std::uint64_t making);
    // What making the picture of a job, or of a disc texture's key, holds
    // at its most (its kept levels with their GPU copies, its file, a crop's
    // source), as far as a PNG header tells it; 0 when none does.
    std::uint64_t making_cost(const CropJob& job) const;
    std::uint64_t making_cost(const std::string& key) const;
    // Drops pictures of earlier screens, least recently used first, until
    // `more` fits beside what is kept and being made; whether it does. The
    // entry `keep` (if any) stays.
    bool make_room(std::uint64_t more, const std::string* keep = nullptr);
    // Keeps the key as left out for this screen, told in one line, without
    // decoding it.
    const std::optional<DiscImage>& leave_out(const std::string& key, std::uint32_t width, std::uint32_t height);
    // A disc texture's picture decoded here, when what it holds fits.
    const std::optional<DiscImage>& load_now(const std::string& key);

    const GameData& data_;
    Catalogue catalogue_;
    std::shared_ptr<const TextureList> replacements_;  // shared with the crop cutters
    std::shared_ptr<RefusedPictures> refused_ = std::make_shared<RefusedPictures>();  // shared with them too
    std::unordered_map<std::string, std::string> holder_of_;       // key -> the key holding its picture
    std::unordered_map<std::string, std::string> holder_by_file_;  // file -> that key
    std::unordered_map<std::uint32_t, DiscFont> disc_fonts_;
    std::unordered_map<std::uint32_t, std::unique_ptr<VectorFont>> vector_fonts_;
    std::set<std::string> loaded_folders_;
    std::vector<std::string> stadium_folder_list_;
    std::unordered_map<std::string, CachedImage> images_;
    mutable std::list<std::string> uses_;  // cached keys, most recently used first
    std::uint64_t decoded_bytes_ = 0;
    std::uint64_t making_bytes_ = 0;
    std::uint64_t picture_budget_ = MAX_DECODED_BYTES;
    // Counts the changes of the load sets asked for: one a screen.
    std::uint64_t screen_ = 0;
    std::vector<std::uint32_t> screen_sets_;
    std::map<std::string, Cut> cutting_;
    std::deque<std::pair<std::string, CropJob>> waiting_cuts_;
    std::vector<Cut> stale_cuts_;  // of crops changed while cut
    std::unordered_map<std::uint32_t, std::string> image_names_;
    std::map<std::string, Crop> crops_;
    std::vector<std::string> changed_images_;
    bool load_sets_applied_ = false;
};

// The cache key and layout size of a reference; the picture decoded once.
std::optional<std::pair<std::string, std::pair<std::uint16_t, std::uint16_t>>> disc_load(Disc& disc,
                                                                                          const TextureRef& ref);
// As disc_load, waiting for a picture that is being made: for one-off reads.
std::optional<std::pair<std::string, std::pair<std::uint16_t, std::uint16_t>>> disc_load_now(Disc& disc,
                                                                                              const TextureRef& ref);

}  // namespace kro_frontend
