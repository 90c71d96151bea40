/*
 * Turns an edited layer layout into RON text and saves it in the store's main folder as the
 * difference from the base layer under it. write_layer_layout works on a normalised copy, strips
 * what the base already holds and whatever names an image by absolute path, and refuses edits that
 * drop a base entry. What is left goes through layout_ron_text, is parsed back as a check and is
 * then saved; if nothing is left, the layer's file is removed. The store's record of the file
 * changes first, and the merged layouts are refreshed after it.
 */
#include "kro_frontend/layout_writer.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>

#include "kro_formats/name_hash.hpp"
#include "kro_formats/text_helpers.hpp"
#include "kro_formats/util.hpp"
#include "kro_os/file.hpp"
#include "kro_packs/active.hpp"
#include "kro_ron/text.hpp"
#include "ron_pretty.hpp"

namespace kro_frontend {

namespace fs = std::filesystem;

bool is_default(const ObjectLayout& o) { return changes_nothing(o); }

void normalise(LayerLayout& layer) {
    prune_object_layouts(layer.objects);
    // Sorting by id gives the file a fixed order whatever order the edits were made in; entries
    // with the same id keep their relative order.
    std::stable_sort(layer.objects.begin(), layer.objects.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
}

ObjectLayout* object_mut(LayerLayout& layer, std::uint32_t id) {
    for (ObjectLayout& o : layer.objects) {
        if (o.id == id) return &o;
    }
    return nullptr;
}

// The insert can move the whole vector, so references and pointers obtained earlier from
// object_mut or from here may dangle after this call.
ObjectLayout& object_mut_or_insert(LayerLayout& layer, std::uint32_t id) {
    if (ObjectLayout* o = object_mut(layer, id)) return *o;
    ObjectLayout o;
    o.id = id;
    return layer.objects.emplace_back(std::move(o));
}

std::uint32_t name_hash_string(std::string_view text) { return kro_formats::name_hash(text); }

bool is_png_name(std::string_view name) {
    return kro_formats::text::ascii_iends_with(name, ".png");
}

// Keeps ASCII letters, digits and "-", so "Main menu.2" becomes "Main_menu_2". Different layers
// can share a stem ("a b" and "a_b"), which file_name_for has to resolve.
std::string layout_file_stem(std::string_view layer) {
    if (layer.empty()) return "layer";
    // One "_" per character, bad sequences read as the one decoder reads them.
    const std::string text = kro_formats::utf8_lossy(layer);
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto [c, n] = kro_formats::decode_utf8(text, i);
        // The range test comes before the cast: cut down to one byte, U+0141 would turn into 0x41
        // and pass as the letter "A".
        const bool keep = c < 0x80 && (kro_formats::text::ascii_alnum(static_cast<char>(c)) || c == '-');
        out += keep ? static_cast<char>(c) : '_';
        i += n;
    }
    return out;
}

namespace {

using ron_pretty::Text;

// Raw when the value holds a double quote or a backslash, else as it is.
std::string layout_string(std::string_view value) {
    if (value.find_first_of("\"\\") == std::string_view::npos) return fmt::format("\"{}\"", value);
    std::size_t longest = 0, run = 0;
    for (const char c : value) {
        run = c == '#' ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    // One "#" more than the longest run inside, so no quote in the value can end the string early:
    // a"##b has a run of 2 and is written r###"a"##b"###.
    const std::string hashes(longest + 1, '#');
    return fmt::format("r{}\"{}\"{}", hashes, value, hashes);
}

std::string edge_text(const Edge& e) {
    switch (e.kind) {
    case Edge::Kind::None: return "None";
    case Edge::Kind::Start: return "Start";
    case Edge::Kind::End: return "End";
    case Edge::Kind::At: return fmt::format("At({})", kro_ron::format_f32(e.at));
    case Edge::Kind::Stretch: return "Stretch";
    }
    return "None";
}

std::string f32_pair(const std::array<float, 2>& v) {
    return fmt::format("({}, {})", kro_ron::format_f32(v[0]), kro_ron::format_f32(v[1]));
}

// NaN counts as not 0.
bool not_zero(float v) { return !(v == 0.0f); }

// Fields at the values tested here are left out, so these tests have to agree with the defaults of
// the reader. The id has no test and is written in any case.
void write_object(Text& t, const ObjectLayout& o) {
    t.open("(");
    t.field("id", fmt::format("{}", o.id));
    if (!o.note.empty()) t.field("note", layout_string(o.note));
    if (not_zero(o.offset[0]) || not_zero(o.offset[1])) t.field("offset", f32_pair(o.offset));
    if (o.hidden) t.field("hidden", "true");
    if (!(o.scale == 1.0f)) t.field("scale", kro_ron::format_f32(o.scale));
    // The test is on presence, not on content: an empty replacement text is still written as
    // Some(""), while an empty note is left out.
    if (o.text) t.field("text", fmt::format("Some({})", layout_string(*o.text)));
    if (o.image) t.field("image", fmt::format("Some({})", layout_string(*o.image)));
    if (o.pin_x.kind != Edge::Kind::None) t.field("pin_x", edge_text(o.pin_x));
    if (o.pin_y.kind != Edge::Kind::None) t.field("pin_y", edge_text(o.pin_y));
    t.close(")");
}

void write_add(Text& t, const AddLayout& a) {
    t.open("(");
    t.field("name", layout_string(a.name));
    t.field("image", layout_string(a.image));
    if (not_zero(a.pos[0]) || not_zero(a.pos[1])) t.field("pos", f32_pair(a.pos));
    if (a.size[0] != 0 || a.size[1] != 0) t.field("size", fmt::format("({}, {})", a.size[0], a.size[1]));
    if (a.parent != 0) t.field("parent", fmt::format("{}", a.parent));
    if (a.order != 0) t.field("order", fmt::format("{}", a.order));
    if (a.animate != 0) t.field("animate", fmt::format("{}", a.animate));
    t.close(")");
}

bool same_text(const std::optional<std::string>& a, const std::optional<std::string>& b) { return a == b; }

// Field by field, floats as numbers (NaN never equal).
bool same_object(const ObjectLayout& a, const ObjectLayout& b) {
    // The ids are not compared; callers pair the two objects by id first.
    return a.hidden == b.hidden && a.scale == b.scale && a.note == b.note && a.offset[0] == b.offset[0] &&
           a.offset[1] == b.offset[1] && same_text(a.text, b.text) && same_text(a.image, b.image) &&
           a.pin_x == b.pin_x && a.pin_y == b.pin_y;
}

bool same_add(const AddLayout& a, const AddLayout& b) {
    return a.name == b.name && a.image == b.image && a.pos[0] == b.pos[0] && a.pos[1] == b.pos[1] &&
           a.size == b.size && a.parent == b.parent && a.order == b.order && a.animate == b.animate;
}

// The answer depends on the platform: "C:/a.png" is absolute on Windows but relative on Linux.
bool is_absolute(std::string_view name) { return fs::path(name).is_absolute(); }

std::string reason(const std::string& error, const fs::path& path) { return kro_os::reason_of(error, path); }

// The file of the layer: the one of the main folder that already holds it,
// else "{stem}.ron" unless another layer's file has that name.
std::string file_name_for(const Layouts& store, const LayerLayout& layer) {
    if (auto own = store.own_file_of(layer.hash)) return *own;
    const std::string stem = layout_file_stem(layer.layer);
    const std::string plain = stem + ".ron";
    const auto holder = store.own_file_hash(plain);
    if (!holder || *holder == layer.hash) return plain;
    // Reached when the plain name belongs to another layer: with the stem "a_b" and the hash 0x1f
    // the file is a_b_0000001f.ron.
    return fmt::format("{}_{:08x}.ron", stem, layer.hash);
}

}  // namespace

// Writes entries in the order given, so the caller normalises first. "objects" is written even
// when empty, "adds" only when there are some.
std::string layout_ron_text(const LayerLayout& layer) {
    Text t;
    t.open("(");
    t.field("layer", layout_string(layer.layer));
    t.field("hash", fmt::format("{}", layer.hash));
    t.list("objects", layer.objects, write_object);
    if (!layer.adds.empty()) t.list("adds", layer.adds, write_add);
    t.close(")");
    return t.finish();
}

// The environment variable wins over the packs whenever it is set. After it come the first screens
// folder the packs report, then "screens" inside the first pack, a path that is not checked for
// existence here.
std::optional<fs::path> screen_pack_dir(const kro_packs::ActivePacks& packs) {
    if (const char* pack = std::getenv("KRO_SCREEN_PACK")) return fs::path(pack);
    if (auto first = packs.first_screens_dir()) return first;
    if (!packs.packs.empty()) return packs.packs.front().folder / "screens";
    return std::nullopt;
}

// Returns the path that was written or removed, or an empty optional when there was nothing to
// store and no file to remove. The edits themselves stay as they are; the filtering is done on
// copies.
std::expected<std::optional<fs::path>, WriteError> write_layer_layout(Layouts& store, const LayerLayout& edits) {
    const std::optional<LayerLayout> base = store.base_layer(edits.hash);
    const std::optional<fs::path> folder = store.main();
    if (!folder) return std::unexpected(WriteError{std::string(NO_PACK_TEXT)});

    LayerLayout out{edits.layer, edits.hash, edits.objects, edits.adds};
    normalise(out);
    if (base) {
        // An object equal to the base's object of the same id adds nothing. One that differs in
        // any field stays whole, not as single changed fields.
        std::erase_if(out.objects, [&](const ObjectLayout& o) {
            const auto it = std::find_if(base->objects.begin(), base->objects.end(),
                                         [&](const ObjectLayout& b) { return b.id == o.id; });
            return it != base->objects.end() && same_object(o, *it);
        });
        std::erase_if(out.adds, [&](const AddLayout& a) {
            return std::any_of(base->adds.begin(), base->adds.end(), [&](const AddLayout& b) { return same_add(a, b); });
        });
    }
    // Sprites with an absolute image path are not saved, and an object whose id is the name hash
    // of such a sprite goes with it. The set has to be filled before those sprites are erased from
    // out.adds below.
    std::set<std::uint32_t> dropped_sprites;
    for (const AddLayout& a : out.adds) {
        if (is_absolute(a.image)) dropped_sprites.insert(name_hash_string(a.name));
    }
    std::erase_if(out.objects, [&](const ObjectLayout& o) {
        return (o.image && is_absolute(*o.image)) || dropped_sprites.contains(o.id);
    });
    std::erase_if(out.adds, [](const AddLayout& a) { return is_absolute(a.image); });

    // The packs under this one keep every object change and sprite of theirs
    // that the file does not replace: one the edits dropped cannot be saved.
    if (base) {
        std::vector<std::string> kept_by_base;
        // A second copy is needed because `out` has already lost the entries equal to the base;
        // compared with `out`, those would look dropped.
        LayerLayout edited{edits.layer, edits.hash, edits.objects, edits.adds};
        normalise(edited);
        for (const ObjectLayout& b : base->objects) {
            const ObjectLayout* e = object_mut(edited, b.id);
            const bool equal = e && same_object(*e, b);
            const bool written = std::any_of(out.objects.begin(), out.objects.end(),
                                             [&](const ObjectLayout& o) { return o.id == b.id; });
            // With object 5 in the base, edits that repeat it are equal and edits that change it
            // are written. Edits without it are neither, so the save is refused. The same holds
            // for a change that was stripped for its absolute image path.
            if (!equal && !written) kept_by_base.push_back(fmt::format("object {:08x}", b.id));
        }
        for (const AddLayout& b : base->adds) {
            const bool equal = std::any_of(edited.adds.begin(), edited.adds.end(),
                                           [&](const AddLayout& a) { return same_add(a, b); });
            const bool written = std::any_of(out.adds.begin(), out.adds.end(),
                                             [&](const AddLayout& a) { return a.name == b.name; });
            if (!equal && !written) kept_by_base.push_back(fmt::format("sprite {}", b.name));
        }
        if (!kept_by_base.empty())
            return std::unexpected(WriteError{fmt::format(
                "{}: the packs under this one change {}, which a layout file cannot take back", edits.layer,
                fmt::join(kept_by_base, ", "))});
    }

    const std::string name = file_name_for(store, out);
    const fs::path path = *folder / name;
    if (!out.objects.empty() || !out.adds.empty()) {
        std::error_code ec;
        fs::create_directories(*folder, ec);
        // The error code is tested, not the return value, which is also false when the folder
        // already exists.
        if (ec) return std::unexpected(WriteError{ec.message()});
        // A file its own reader refuses is never written: every edit in it
        // would be lost at the next read (a number past what a layout holds).
        const std::string text = layout_ron_text(out);
        if (auto back = layouts::parse_layer(text); !back)
            return std::unexpected(WriteError{fmt::format("{}: not saved: {}", edits.layer, back.error().message)});
        if (auto saved = kro_os::save(path, text); !saved)
            return std::unexpected(WriteError{reason(saved.error(), path)});
        const auto t = fs::last_write_time(path, ec);
        // The file is saved by now, so failing to read its time is no error; the record then gets
        // an empty stamp.
        store.record_own_file(name, ec ? Layouts::Stamp{} : Layouts::Stamp{t}, out);
        store.refresh_merged();
        return path;
    }

    store.forget_own_file(name);
    std::error_code ec;
    // Looks at the link itself, so a symbolic link whose target is gone still counts as a file to
    // remove. An error here is handled like a missing file.
    const auto status = fs::symlink_status(path, ec);
    if (ec || !fs::exists(status)) {
        store.refresh_merged();
        return std::optional<fs::path>{};
    }
    if (!fs::remove(path, ec) || ec) return std::unexpected(WriteError{ec ? ec.message() : "not removed"});
    store.refresh_merged();
    return path;
}

}  // namespace kro_frontend
