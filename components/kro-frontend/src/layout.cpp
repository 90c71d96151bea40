/*
 * Reads layout files from the screens folders, merges them per layer and hands the result to the
 * front end as offsets, pins, texts, pictures and added objects. A scan parses new or changed
 * files into the folder they came from, then rebuilds layers_ by layer hash, with the extra
 * folders merged first and the main folder last so that it wins. apply() turns layers_ and crops_
 * into the front end's override maps and interns the pictures on the disc. It works from the last
 * rebuild, so it has to be called again once refresh() reports a change.
 */
#include "kro_frontend/layout.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "kro_assets/vfs.hpp"
#include "kro_formats/load_budget.hpp"
#include "kro_formats/name_hash.hpp"
#include "kro_formats/text_helpers.hpp"
#include "kro_os/file.hpp"
#include "kro_os/print.hpp"
#include "kro_packs/active.hpp"
#include "kro_packs/layout.hpp"
#include "kro_ron/reader.hpp"
#include "kro_ron/text.hpp"
#include "layout_ron.hpp"
#include <kro_os/print.hpp>

namespace kro_frontend {

namespace fs = std::filesystem;

namespace {

using kro_formats::text::ascii_lower;

bool is_png_name(std::string_view name) { return ascii_lower(name).ends_with(".png"); }

Edge read_edge(kro_ron::Reader& r) {
    // The index of the variant read is cast straight to Edge::Kind, and pin_of() casts that on to
    // PinMode, so the order here has to match both enums.
    static constexpr std::string_view VARIANTS[] = {"None", "Start", "End", "At", "Stretch"};
    Edge e;
    const std::size_t v = r.read_variant("Edge", VARIANTS);
    if (!r.ok()) return e;
    e.kind = static_cast<Edge::Kind>(v);
    if (e.kind == Edge::Kind::At) {
        if (r.begin_tuple()) {
            // At() with nothing inside ends the tuple without an error of its own, so the failure
            // is raised by hand below.
            if (r.next_element()) {
                e.at = ron_records::read_bounded_f32(r, ron_records::MAX_FACTOR);
                r.end_tuple();
            } else if (r.ok()) {
                r.fail("Expected float");
            }
        }
    }
    return e;
}

// Keeps an absent text apart from one given as empty: an empty one still holds a value, so
// changes_nothing() counts it as a change.
std::optional<std::string> read_optional_text(kro_ron::Reader& r) {
    return r.read_option([&] { return r.read_string(); });
}

ObjectLayout read_object(kro_ron::Reader& r) {
    // The case numbers below are positions in this list, so a field added in the middle shifts the
    // ones after it. A field missing from the text leaves its member at the default.
    static constexpr std::string_view FIELDS[] = {"id",   "note",  "offset", "hidden", "scale",
                                                  "text", "image", "pin_x",  "pin_y"};
    ObjectLayout o;
    kro_ron::StructReader s(r, "ObjectLayout", FIELDS);
    while (auto f = s.next()) {
        switch (*f) {
        case 0: o.id = r.read_int<std::uint32_t>(); break;
        case 1: o.note = r.read_string(); break;
        case 2: o.offset = ron_records::read_pair_f32(r); break;
        case 3: o.hidden = r.read_bool(); break;
        case 4: o.scale = ron_records::read_bounded_f32(r, ron_records::MAX_FACTOR); break;
        case 5: o.text = read_optional_text(r); break;
        case 6: o.image = read_optional_text(r); break;
        case 7: o.pin_x = read_edge(r); break;
        case 8: o.pin_y = read_edge(r); break;
        }
    }
    return o;
}

AddLayout read_add(kro_ron::Reader& r) {
    static constexpr std::string_view FIELDS[] = {"name", "image", "pos", "size", "parent", "order", "animate"};
    AddLayout a;
    kro_ron::StructReader s(r, "AddLayout", FIELDS);
    while (auto f = s.next()) {
        switch (*f) {
        case 0: a.name = r.read_string(); break;
        case 1: a.image = r.read_string(); break;
        case 2: a.pos = ron_records::read_pair_f32(r); break;
        case 3: a.size = ron_records::read_pair_u16(r); break;
        case 4: a.parent = r.read_int<std::uint32_t>(); break;
        case 5: a.order = r.read_int<std::uint32_t>(); break;
        case 6: a.animate = r.read_int<std::uint32_t>(); break;
        }
    }
    return a;
}

template <class T, class F>
std::vector<T> read_list(kro_ron::Reader& r, F&& read_one) {
    std::vector<T> out;
    if (!r.begin_list()) return out;
    while (r.next_element()) {
        T v = read_one(r);
        if (!r.ok()) break;
        out.push_back(std::move(v));
    }
    return out;
}

// Leaves out the pictures of a layout read from `path` that would leave its
// pack, with one line each.
void confine_pictures(LayerLayout& layout, const fs::path& path) {
    // The images folder is the one beside the layout file, so a file in "p/screens" may name
    // pictures in "p/screens/images".
    const fs::path images = path.parent_path() / "images";
    // Many adds name one picture: each name is looked for once (kept by
    // value, as the adds move while they are erased).
    std::unordered_map<std::string, bool> leaving;
    const auto leaves_images = [&](std::string_view name) {
        // A fresh entry starts as false and is then set to true if pack_picture() finds no place
        // for the name inside the folder.
        const auto [it, fresh] = leaving.try_emplace(std::string(name));
        if (fresh) it->second = !pack_picture(images, name);
        return it->second;
    };
    const auto left_out = [&](std::string_view name) {
        // Within a load, its budget says the line and keeps it.
        if (auto* load = kro_formats::LoadBudget::current())
            load->tell(kro_formats::text::escape_controls(
                fmt::format("{}: picture {} is outside the pack's images folder; left out", path.string(), name)));
        else
            kro_os::print::err("{}: picture {} is outside the pack's images folder; left out", path.string(), name);
    };
    for (ObjectLayout& o : layout.objects) {
        if (o.image && is_png_name(*o.image) && leaves_images(*o.image)) {
            left_out(*o.image);
            // The object keeps its offset, text and other changes; just the picture goes. An add,
            // by contrast, is dropped whole below.
            o.image.reset();
        }
    }
    std::erase_if(layout.adds, [&](const AddLayout& a) {
        if (!is_png_name(a.image) || !leaves_images(a.image)) return false;
        left_out(a.image);
        return true;
    });
}

// A PNG name of a layout as the file it names in an images folder, found as
// the packs find their files ("\\" as "/", any letter case); a name already
// made a full path stays itself; none for a name that climbs out.
std::optional<fs::path> picture_path(const fs::path& images, std::string_view name) {
    if (fs::path(name).is_absolute()) return fs::path(name);
    return pack_picture(images, name);
}

// Falls back to the plain join when the folder has no match for the name, so the caller gets a
// path either way and image_is_usable() decides later whether a file is there.
std::string joined(const fs::path& folder, std::string_view name) {
    const fs::path images = folder / "images";
    return picture_path(images, name).value_or(images / name).string();
}

// Once layers are merged, an entry no longer tells which folder it came from, so the PNG names of
// an extra folder are made full paths beforehand. The main folder's names are left as they are and
// are looked up in images_dir(). Crop names and other names that do not end in .png stay
// untouched.
void rewrite_pictures(LayerLayout& layout, const fs::path& folder) {
    for (ObjectLayout& o : layout.objects) {
        if (o.image && is_png_name(*o.image)) o.image = joined(folder, *o.image);
    }
    for (AddLayout& a : layout.adds) {
        if (is_png_name(a.image)) a.image = joined(folder, a.image);
    }
}

bool is_layout_file(const fs::directory_entry& entry, std::string& name) {
    std::error_code ec;
    // For a link to nothing the error leaves this false, so the name still gets listed and
    // scan_folder() can tell about it.
    if (entry.is_directory(ec)) return false;
    name = entry.path().filename().string();
    if (!kro_ron::is_utf8(name)) return false;
    const std::string lower = ascii_lower(name);
    // The size test turns away a file called just ".ron". The crops file shares the extension but
    // is read by scan_crops(), not as a layout.
    return lower.ends_with(".ron") && lower.size() > 4 && lower != crops::FILE_NAME;
}

}  // namespace

namespace layouts {

std::expected<LayerLayout, kro_ron::Error> parse_layer(std::string_view text) {
    static constexpr std::string_view FIELDS[] = {"layer", "hash", "objects", "adds"};
    kro_ron::Reader r(text);
    LayerLayout layout;
    {
        kro_ron::StructReader s(r, "LayerLayout", FIELDS);
        while (auto f = s.next()) {
            switch (*f) {
            case 0: layout.layer = r.read_string(); break;
            case 1: layout.hash = r.read_int<std::uint32_t>(); break;
            case 2: layout.objects = read_list<ObjectLayout>(r, read_object); break;
            case 3: layout.adds = read_list<AddLayout>(r, read_add); break;
            }
        }
    }
    // The readers above return defaults once something has failed, so the layout means nothing
    // until finish() has confirmed the read.
    if (auto done = r.finish(); !done) return std::unexpected(done.error());
    return layout;
}

}  // namespace layouts

// The note is not looked at, so an entry holding just an id and a note counts as no change and is
// pruned. The floats are compared exactly, as the defaults 1 and 0 have exact values.
bool changes_nothing(const ObjectLayout& o) {
    return o.pin_x.kind == Edge::Kind::None && o.pin_y.kind == Edge::Kind::None && !o.hidden && o.scale == 1.0f &&
           o.offset[0] == 0.0f && o.offset[1] == 0.0f && !o.text && !o.image;
}

void prune_object_layouts(std::vector<ObjectLayout>& objects) { std::erase_if(objects, changes_nothing); }

// Entries are replaced whole, not field by field. If the base moves object 7 by (10, 0) and the
// overlay gives object 7 a text alone, the result has the text and no offset. Objects are matched
// by id and adds by name; the layer name and hash come from the base. With one side missing the
// other is returned as it is, neither pruned nor sorted.
LayerLayout merge_layer_layouts(const LayerLayout* base, const LayerLayout* overlay) {
    if (!base && !overlay) return {};
    if (!base) return *overlay;
    if (!overlay) return *base;
    LayerLayout out = *base;
    for (const ObjectLayout& o : overlay->objects) {
        auto it = std::find_if(out.objects.begin(), out.objects.end(), [&](const auto& b) { return b.id == o.id; });
        if (it != out.objects.end()) {
            *it = o;
        } else {
            out.objects.push_back(o);
        }
    }
    for (const AddLayout& a : overlay->adds) {
        auto it = std::find_if(out.adds.begin(), out.adds.end(), [&](const auto& b) { return b.name == a.name; });
        if (it != out.adds.end()) {
            *it = a;
        } else {
            out.adds.push_back(a);
        }
    }
    // Pruning comes after the merge so that a neutral overlay entry can undo a base one: if the
    // base hides object 7 and the overlay lists 7 with defaults, the defaults replace it and are
    // then removed. Pruning the overlay beforehand would let the base's change through.
    prune_object_layouts(out.objects);
    std::stable_sort(out.objects.begin(), out.objects.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    return out;
}

// Tells whether a picture can be shown, looking for a file just for PNG names. An empty name and
// names of other kinds pass unchecked, and a crop name passes if the merged crops hold it.
bool image_is_usable(const Crops& crops, const fs::path& images, std::string_view name) {
    if (name.empty()) return true;
    if (name.starts_with(crops::PREFIX)) return crops.contains(std::string(name.substr(crops::PREFIX.size())));
    if (!is_png_name(name)) return true;
    if (fs::path(name).is_absolute()) {
        const auto regular = [&] {
            std::error_code ec;
            return fs::is_regular_file(fs::path(name), ec);
        };
        // An extra folder's picture, made a full path when it was found: looked at once a load.
        if (kro_formats::LoadBudget* load = kro_formats::LoadBudget::current())
            if (const auto kept = load->memo<bool>(std::string(name), regular)) return *kept;
        return regular();
    }
    return pack_picture_file(images, name).has_value();
}

// Gives the key a picture is interned under. Resource and crop names already are keys, PNG names
// become file paths, and the rest are normalised as asset names, so different spellings of one
// picture can end at the same key.
std::string image_key(const fs::path& images, std::string_view name) {
    if (name.starts_with("res:") || name.starts_with(crops::PREFIX)) return std::string(name);
    if (is_png_name(name)) return picture_path(images, name).value_or(images / name).string();
    return kro_assets::normalise_key(name);
}

std::vector<kro_plix::AddedObject> collect_added_images(std::span<const AddLayout> adds, const ImageCheck& usable,
                                                        Disc& disc, const fs::path& images) {
    std::vector<kro_plix::AddedObject> out;
    // Many adds name one picture: each name is checked and found once.
    std::unordered_map<std::string_view, std::optional<std::uint32_t>> pictures;
    for (const AddLayout& a : adds) {
        auto [picture, fresh] = pictures.try_emplace(a.image);
        if (fresh && usable(a.image)) picture->second = disc.intern_image(image_key(images, a.image));
        if (!picture->second) continue;
        kro_plix::AddedObject e;
        e.x = a.pos[0];
        e.y = a.pos[1];
        // The object's id comes from its name, so renaming an add gives it another id, and two
        // adds with the same name in a layer share one.
        e.id = kro_formats::name_hash(a.name);
        e.image = *picture->second;
        e.width = a.size[0];
        e.height = a.size[1];
        e.parent = a.parent;
        e.order = a.order;
        e.template_id = a.animate;
        out.push_back(e);
    }
    return out;
}

// ---- Layouts ----

Layouts Layouts::load(const kro_packs::ActivePacks& packs, Clock clock) {
    // The variable replaces the packs' folders altogether: its folder becomes the main one and
    // there are no extras. base_folders() tests the same variable so that both agree.
    if (const char* pack = std::getenv("KRO_SCREEN_PACK")) return load(fs::path(pack), {}, std::move(clock));
    std::optional<fs::path> main = packs.first_screens_dir();
    // Without a screens folder in the packs, the first pack's is taken even if it does not exist
    // yet. Scanning a missing folder finds nothing, and files put there later are picked up by
    // refresh().
    if (!main && !packs.packs.empty()) main = packs.packs.front().folder / "screens";
    // The extras are worked out before main is moved from, as they have to leave it out.
    std::vector<fs::path> extras = base_folders(packs, main);
    return load(std::move(main), std::move(extras), std::move(clock));
}

std::vector<fs::path> Layouts::base_folders(const kro_packs::ActivePacks& packs, const std::optional<fs::path>& main) {
    if (std::getenv("KRO_SCREEN_PACK")) return {};
    std::vector<fs::path> extras;
    for (const fs::path& dir : packs.screens_dirs()) {
        std::error_code ec;
        if (!fs::is_directory(dir, ec)) continue;
        // The paths are compared as text after normalising, so "a/./screens" equals "a/screens",
        // but links are not followed.
        if (main && fs::path(dir).lexically_normal() == main->lexically_normal()) continue;
        extras.push_back(dir);
    }
    return extras;
}

Layouts Layouts::load(std::optional<fs::path> main, std::vector<fs::path> extras, Clock clock) {
    Layouts l;
    // The clock has to be in place before scan(), which calls it at once.
    l.clock_ = std::move(clock);
    if (main) l.main_ = Folder{std::move(*main), {}, {}};
    for (fs::path& e : extras) l.extras_.push_back(Folder{std::move(e), {}, {}});
    l.scan();
    return l;
}

std::optional<fs::path> Layouts::main() const {
    if (!main_) return std::nullopt;
    return main_->path;
}

std::vector<fs::path> Layouts::extras() const {
    std::vector<fs::path> out;
    for (const Folder& f : extras_) out.push_back(f.path);
    return out;
}

fs::path Layouts::images_dir() const { return main_ ? main_->path / "images" : fs::path(); }

// Lists the folders from lowest to highest priority, an order that scan_crops() relies on to let
// later folders win. The pointers lead into this object and hold until extras_ or main_ is
// replaced.
std::vector<Layouts::Folder*> Layouts::sources() {
    std::vector<Folder*> out;
    for (Folder& f : extras_) out.push_back(&f);
    if (main_) out.push_back(&*main_);
    return out;
}

bool Layouts::refresh() {
    // Lets callers poll freely, as the disk is looked at twice a second at most: after a scan at 0
    // ms, a call at 300 ms returns false and one at 500 ms scans. False thus means nothing new is
    // known, not that nothing changed on disk.
    if (last_scan_ && clock_() - *last_scan_ < std::chrono::milliseconds(500)) return false;
    return scan();
}

// Brings one folder's files in line with the disk and returns true if a layout was read or
// removed. A file that fails to read leaves its earlier layout in place, so a half-finished edit
// keeps the last good version on screen. If the folder cannot be listed, present stays empty and
// its known layouts are dropped.
bool Layouts::scan_folder(Folder& folder) {
    bool changed = false;
    std::map<std::string, Stamp> present;
    std::error_code ec;
    for (fs::directory_iterator it(folder.path, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name;
        if (!is_layout_file(*it, name)) continue;
        std::error_code tec;
        const auto t = fs::last_write_time(it->path(), tec);
        present.emplace(std::move(name), tec ? Stamp{} : Stamp{t});
    }
    for (const auto& [name, stamp] : present) {
        const auto known = folder.files.find(name);
        // Two missing times do not count as equal, so a known file whose time cannot be read is
        // read again at each scan.
        if (known != folder.files.end() && known->second.stamp && known->second.stamp == stamp) continue;
        // A file without a time (a link to nothing) that failed is told once.
        if (const auto failed = folder.failed.find(name);
            failed != folder.failed.end() && (stamp ? *stamp == failed->second : true))
            continue;
        const fs::path path = folder.path / name;
        const auto fail = [&](const std::string& error) {
            // Within a load, its budget says the line and keeps it.
            if (auto* load = kro_formats::LoadBudget::current())
                load->tell(fmt::format("{}: {}", kro_formats::text::escape_controls(path.string()), error));
            else
                kro_os::print::err("{}: {}", path.string(), error);
            // Remembering the time of the failed version keeps it from being read and told again
            // at each scan; saving the file anew changes the time and gives it another try.
            folder.failed[name] = stamp.value_or(fs::file_time_type{});
        };
        // A link leading out of the pack is refused before the file is opened. Other faults fall
        // through to the read below, which reports its own error or finds the file gone.
        if (const auto part = kro_packs::pack_part_file(folder.path.parent_path(), folder.path, name); !part) {
            if (part.error() == kro_packs::PartFileFault::LinkOut) {
                fail(fmt::format("{}; not read", kro_packs::fault_text(part.error())));
                continue;
            }
            // Listed, yet not there: a link that leads nowhere or back to itself.
            std::error_code lec;
            if (part.error() == kro_packs::PartFileFault::Missing && fs::is_symlink(fs::symlink_status(path, lec))) {
                std::error_code sec;
                (void)fs::status(path, sec);
                fail(sec == std::errc::too_many_symbolic_link_levels ? "a link that leads back to itself; not read"
                                                                      : "a link to nothing; not read");
                continue;
            }
        }
        auto bytes = kro_os::read_regular(path, MAX_LAYOUT_FILE_BYTES);
        if (!bytes) {
            fail(kro_os::reason_of(bytes.error(), path));
            continue;
        }
        if (!*bytes) continue;  // gone since the listing
        const std::string_view text(reinterpret_cast<const char*>((*bytes)->data()), (*bytes)->size());
        if (!kro_ron::is_utf8(text)) {
            fail(kro_ron::INVALID_UTF8);
            continue;
        }
        auto layout = layouts::parse_layer(text);
        if (!layout) {
            fail(layout.error().to_string());
            continue;
        }
        folder.failed.erase(name);
        // Layers are matched by hash from here on, so a file that gives just a layer name gets its
        // hash from that name. A hash written in the file wins over the name.
        if (layout->hash == 0) layout->hash = kro_formats::name_hash(layout->layer);
        confine_pictures(*layout, path);
        if (known != folder.files.end()) kro_os::print::err("screens: read {} again", path.string());
        // The stamp is the one taken at the listing, before the read. If the file is written in
        // between, its time differs at the next scan and it is read again.
        folder.files[name] = File{stamp, std::move(*layout)};
        changed = true;
    }
    for (auto it = folder.files.begin(); it != folder.files.end();) {
        if (!present.contains(it->first)) {
            it = folder.files.erase(it);
            changed = true;
        } else {
            ++it;
        }
    }
    // A failed file that goes away is forgotten, so if it comes back with the same fault it is
    // told again.
    std::erase_if(folder.failed, [&](const auto& f) { return !present.contains(f.first); });
    return changed;
}

namespace {

// The load the layouts' readers run in, unless one is running: the one
// given (the last scan's), else one of its own.
struct LayoutLoad {
    // Declared before scope, so it is destroyed after it and the budget outlives the scope that
    // makes it current.
    std::shared_ptr<kro_formats::LoadBudget> own;
    std::optional<kro_formats::LoadBudget::Scope> scope;
    explicit LayoutLoad(std::shared_ptr<kro_formats::LoadBudget> given = nullptr) {
        // Inside a running load own stays empty, and scan() then stores an empty load_; the next
        // reader outside a load starts a budget of its own.
        if (kro_formats::LoadBudget::current() != nullptr) return;
        own = given ? std::move(given) : std::make_shared<kro_formats::LoadBudget>("the screen layouts");
        scope.emplace(*own);
    }
};

}  // namespace

bool Layouts::scan() {
    // The scan and what is applied of it are one load: the pictures the
    // layouts name are looked for once, in a listing of their folders made once.
    const LayoutLoad load;
    // Keeps the budget alive after the scan so that image_keys() and apply() can reuse what it has
    // already looked up.
    load_ = load.own;
    last_scan_ = clock_();
    ++scans_;
    bool changed = false;
    const std::vector<Folder*> folders = sources();
    // The |= calls scan_folder() for each folder, even after one has changed; a short-circuiting
    // || would leave the later folders unread.
    for (Folder* f : folders) changed |= scan_folder(*f);

    const bool crops_changed = scan_crops(false);
    // Layers hold crop names, not the crops themselves, so a change of crops alone needs no
    // rebuild.
    if (changed) rebuild_layers();
    return changed || crops_changed;
}

bool Layouts::scan_crops(bool always) {
    const std::vector<Folder*> folders = sources();
    std::vector<Stamp> stamps;
    // One stamp per source, in source order, and taken before the crops are loaded, so a write
    // during the load shows as a difference next time. The first scan has no stamps to compare and
    // so reports a change.
    for (Folder* f : folders) stamps.push_back(crops::stamp(f->path));
    if (!always && crop_stamps_ && *crop_stamps_ == stamps) return false;
    Crops merged;
    // Lowest source first: the main folder's crops win, as its layouts do.
    for (Folder* f : folders) {
        for (auto& [name, crop] : crops::load(f->path)) merged.insert_or_assign(name, std::move(crop));
    }
    crop_stamps_ = std::move(stamps);
    crops_ = std::move(merged);
    return true;
}

void Layouts::reload_crops() { scan_crops(true); }

// record_own_file() and forget_own_file() change the main folder's files but leave layers_ as it
// was. As the next scan finds a recorded file's stamp already known, it would not rebuild either,
// so this call is what makes such edits show up in apply().
void Layouts::refresh_merged() {
    // Files written since the scan are looked for afresh.
    load_.reset();
    rebuild_layers();
}

// Gives what the extra folders alone make of a layer, which is what the main folder's layout is
// merged over. Nothing is returned if no extra folder changes the layer.
std::optional<LayerLayout> Layouts::base_layer(std::uint32_t hash) const {
    std::optional<LayerLayout> built;
    for (const Folder& f : extras_) {
        for (const auto& [name, file] : f.files) {
            if (file.layout.hash != hash) continue;
            LayerLayout copy = file.layout;
            rewrite_pictures(copy, f.path);
            built = merge_layer_layouts(built ? &*built : nullptr, &copy);
            // One file per folder counts for a layer, the first one found; rebuild_layers() picks
            // in the same way, so the two agree.
            break;
        }
    }
    return built;
}

std::optional<std::string> Layouts::own_file_of(std::uint32_t hash) const {
    if (!main_) return std::nullopt;
    for (const auto& [name, file] : main_->files) {
        if (file.layout.hash == hash) return name;
    }
    return std::nullopt;
}

std::optional<std::uint32_t> Layouts::own_file_hash(const std::string& name) const {
    if (!main_) return std::nullopt;
    const auto it = main_->files.find(name);
    if (it == main_->files.end()) return std::nullopt;
    return it->second.layout.hash;
}

// Stores a layout as if a scan had read it. The stamp should be that of the file as written, so
// that the next scan takes it as known and does not read it back.
void Layouts::record_own_file(const std::string& name, Stamp stamp, LayerLayout layout) {
    if (!main_) return;
    if (layout.hash == 0) layout.hash = kro_formats::name_hash(layout.layer);
    main_->failed.erase(name);
    main_->files[name] = File{stamp, std::move(layout)};
}

// If the file is still on disk, the next scan reads it as a new one.
void Layouts::forget_own_file(const std::string& name) {
    if (!main_) return;
    main_->files.erase(name);
    main_->failed.erase(name);
}

void Layouts::rebuild_layers() {
    std::vector<std::uint32_t> hashes;
    for (Folder* f : sources()) {
        for (const auto& [name, file] : f->files) hashes.push_back(file.layout.hash);
    }
    // Several folders may change the same layer; sorting and removing repeats gives one merged
    // layout per hash, in ascending order.
    std::sort(hashes.begin(), hashes.end());
    hashes.erase(std::unique(hashes.begin(), hashes.end()), hashes.end());
    const auto find = [](const Folder& f, std::uint32_t hash) -> const LayerLayout* {
        for (const auto& [name, file] : f.files) {
            if (file.layout.hash == hash) return &file.layout;
        }
        return nullptr;
    };
    layers_.clear();
    for (const std::uint32_t hash : hashes) {
        std::optional<LayerLayout> built;
        for (const Folder& f : extras_) {
            const LayerLayout* l = find(f, hash);
            if (!l) continue;
            LayerLayout copy = *l;
            rewrite_pictures(copy, f.path);
            built = merge_layer_layouts(built ? &*built : nullptr, &copy);
        }
        if (main_) {
            // Merged last so that the main folder's entries replace those of the extras. Its
            // picture names are not rewritten, as image_key() looks them up in the main images
            // folder.
            if (const LayerLayout* l = find(*main_, hash)) built = merge_layer_layouts(built ? &*built : nullptr, l);
        }
        if (built) layers_.push_back(std::move(*built));
    }
}

std::u16string override_text_units(std::string_view text) { return kro_formats::text::utf8_to_utf16(text); }

namespace {

// The factor matters for At alone; the other kinds get 0 whatever the edge holds.
kro_plix::Pin pin_of(const Edge& e) {
    return kro_plix::Pin{static_cast<kro_plix::PinMode>(static_cast<std::uint8_t>(e.kind)),
                         e.kind == Edge::Kind::At ? e.at : 0.0f};
}

}  // namespace

// Lists the picture keys the merged layers name, without repeats and in order of first use.
// Pictures are not checked here, so a key may belong to one that apply() leaves out.
std::vector<std::string> Layouts::image_keys() const {
    const LayoutLoad load(load_);
    const fs::path images = images_dir();
    std::vector<std::string> out;
    std::unordered_set<std::string_view> names;
    // Two names can lead to one key, such as the same file in different letter case, so keys are
    // told apart as well as names.
    std::unordered_set<std::string> keys;
    const auto add = [&](const std::string& name) {
        if (name.empty() || !names.insert(name).second) return;
        if (std::string key = image_key(images, name); keys.insert(key).second) out.push_back(std::move(key));
    };
    for (const LayerLayout& layer : layers_) {
        for (const ObjectLayout& o : layer.objects)
            if (o.image) add(*o.image);
        for (const AddLayout& a : layer.adds) add(a.image);
    }
    return out;
}

void Layouts::apply(kro_plix::FrontEnd& front_end, Disc& disc) {
    const LayoutLoad load(load_);
    const fs::path images = images_dir();
    if (std::error_code ec; !images.empty() && fs::is_symlink(fs::symlink_status(images, ec))) {
        (void)fs::status(images, ec);
        if (ec == std::errc::too_many_symbolic_link_levels)
            kro_os::print::err("{}: a link that leads back to itself; its pictures are left out", images.string());
    }
    disc.set_crops(crops_);
    // The maps are emptied first so that an override removed from the layouts since the last call
    // does not linger.
    front_end.object_layouts.clear();
    front_end.text_overrides.clear();
    front_end.image_overrides.clear();
    front_end.added_objects.clear();
    const ImageCheck usable = [&](std::string_view name) { return image_is_usable(crops_, images, name); };
    for (const LayerLayout& layer : layers_) {
        for (const ObjectLayout& o : layer.objects) {
            const kro_plix::ObjectKey key{layer.hash, o.id};
            // The same tests as in changes_nothing(), less text and image, which have maps of
            // their own. An object with just a new text therefore gets no layout entry.
            if (o.hidden || o.scale != 1.0f || o.pin_x.kind != Edge::Kind::None || o.pin_y.kind != Edge::Kind::None ||
                o.offset[0] != 0.0f || o.offset[1] != 0.0f)
                front_end.object_layouts[key] =
                    kro_plix::ObjectOverride{o.hidden, o.scale, o.offset, pin_of(o.pin_x), pin_of(o.pin_y)};
            if (o.text) front_end.text_overrides[key] = override_text_units(*o.text);
            // An unusable picture is skipped on its own; the object's offset and text still apply.
            if (o.image && usable(*o.image)) front_end.image_overrides[key] = disc.intern_image(image_key(images, *o.image));
        }
        if (!layer.adds.empty()) front_end.added_objects[layer.hash] = collect_added_images(layer.adds, usable, disc, images);
    }
    // Done once at the end, when the override maps are complete.
    front_end.relayout();
}

}  // namespace kro_frontend
