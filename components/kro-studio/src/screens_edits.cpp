/*
 * Holds the helpers behind the screen editor's layout edits: a map from a layer's hash to its
 * object entries and added sprites. Some of them look up, replace, prune or rename within that
 * map, and the rest turn entries and front-end objects into short text. An added sprite has no id
 * field to compare, so the functions here that match one hash its name. For the list of changes,
 * change_rows walks the layers in name order and has describe_change word each object entry, with
 * text going through code points so that a cut falls between characters.
 */
#include "kro_studio/screens_edits.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "kro_frontend/layout_writer.hpp"
#include "kro_os/print.hpp"
#include "kro_ron/text.hpp"

namespace kro_studio {

namespace fe = kro_frontend;

void remove_object_layouts(std::vector<fe::ObjectLayout>& objects, std::uint32_t id) {
    std::erase_if(objects, [&](const fe::ObjectLayout& o) { return o.id == id; });
}

void remove_added_sprites(std::vector<fe::AddLayout>& adds, std::uint32_t id) {
    // The id is worked out from the name each time, so an added sprite given another name answers
    // to another id.
    std::erase_if(adds, [&](const fe::AddLayout& a) { return fe::name_hash_string(a.name) == id; });
}

// The pointer leads into `edits` itself: it holds until that layer's list of added sprites is
// changed. Null means that either the layer or the sprite is not there.
const fe::AddLayout* added_sprite(const LayoutEdits& edits, std::uint32_t layer, std::uint32_t id) {
    const auto it = edits.find(layer);
    if (it == edits.end()) return nullptr;
    for (const fe::AddLayout& a : it->second.adds)
        if (fe::name_hash_string(a.name) == id) return &a;
    return nullptr;
}

LayoutEdits pruned(const LayoutEdits& edits) {
    LayoutEdits out;
    for (const auto& [hash, layer] : edits) {
        fe::LayerLayout copy = layer;
        // Normalising the copy leaves the caller's edits as they are; a layer with neither objects
        // nor added sprites after it is left out of the result.
        fe::normalise(copy);
        if (!copy.objects.empty() || !copy.adds.empty()) out.emplace(hash, std::move(copy));
    }
    return out;
}

// The result is the layout that was replaced, or nothing when the layer had none, so a caller can
// tell the two cases apart and put the old state back.
std::optional<fe::LayerLayout> layout_insert(LayoutEdits& edits, std::uint32_t hash, fe::LayerLayout layout) {
    std::optional<fe::LayerLayout> before;
    if (auto it = edits.find(hash); it != edits.end()) {
        before = std::move(it->second);
        it->second = std::move(layout);
    } else {
        edits.emplace(hash, std::move(layout));
    }
    return before;
}

bool crops_eq(const fe::Crops& a, const fe::Crops& b) {
    if (a.size() != b.size()) return false;
    // Walks both in step, which relies on equal sets iterating in the same order. The size check
    // before it keeps j from running past the end.
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
        if (i->first != j->first || fe::crops::crop_changed(&i->second, &j->second)) return false;
    }
    return true;
}

std::size_t crop_use_count(const LayoutEdits& edits, std::string_view name) {
    const std::string ref = fe::crops::crop_ref(name);
    std::size_t n = 0;
    for (const auto& [hash, layer] : edits) {
        // An object's picture is optional and an added sprite's is not, hence the two forms. One
        // object and two added sprites showing the crop give 3.
        for (const fe::ObjectLayout& o : layer.objects) n += o.image && *o.image == ref ? 1 : 0;
        for (const fe::AddLayout& a : layer.adds) n += a.image == ref ? 1 : 0;
    }
    return n;
}

// Edits refer to a crop by its reference text, so every matching object and added sprite has to
// change along with the key. An unknown old name changes nothing. The new name must be free, as
// inserting a node under a key in use leaves the entry already there.
void rename_crop(fe::Crops& crops, LayoutEdits& edits, const std::string& old_name, const std::string& new_name) {
    auto node = crops.extract(old_name);
    if (node.empty()) return;
    node.key() = new_name;
    crops.insert(std::move(node));
    const std::string from = fe::crops::crop_ref(old_name);
    const std::string to = fe::crops::crop_ref(new_name);
    for (auto& [hash, layer] : edits) {
        for (fe::ObjectLayout& o : layer.objects)
            if (o.image && *o.image == from) o.image = to;
        for (fe::AddLayout& a : layer.adds)
            if (a.image == from) a.image = to;
    }
}

std::string_view object_kind_word(std::uint8_t kind) {
    static constexpr std::array<std::string_view, 12> WORDS = {
        "Null", "Menu", "Sprite", "Text", "Camera", "Model", "Puppet", "Animated", "Particles", "Card", "Slider", "Page menu"};
    // A kind past the table reads as the first word: 3 gives "Text", 12 gives "Null".
    return kind < WORDS.size() ? WORDS[kind] : WORDS[0];
}

namespace {

// UTF-16 to UTF-8, an unpaired surrogate as U+FFFD, cut before the first NUL.
std::u32string decode_utf16(const std::vector<std::uint16_t>& units) {
    std::u32string out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t c = units[i];
        if (c == 0) break;
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            // Each half carries ten bits above 0x10000: D83D DE00 gives 0x10000 + (0x3D << 10) +
            // 0x200 = 0x1F600. The extra ++i steps over the second half.
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        out.push_back(c);
    }
    return out;
}

std::u32string decode_utf8(std::string_view text) {
    std::u32string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
        char32_t c = b(i);
        std::size_t n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        // A sequence cut off by the end of the text is taken as a single byte, so the reads below
        // stay inside it.
        if (i + n > text.size()) n = 1;
        if (n > 1) {
            // Strips the length bits from the lead byte: for E2 82 AC, n is 3 and the mask 0x0F,
            // leaving 2, and the two following bytes make it 0x20AC. Those bytes are masked, not
            // checked.
            c &= 0x7F >> n;
            for (std::size_t k = 1; k < n; ++k) c = c << 6 | (b(i + k) & 0x3F);
        }
        out.push_back(c);
        i += n;
    }
    return out;
}

std::string encode(std::u32string_view text) {
    std::string out;
    for (const char32_t c : text) kro_ron::append_utf8(out, c);
    return out;
}

// The first `keep` characters, "..." after them when the text has more.
std::string shortened(std::u32string text, std::size_t keep) {
    // One character for one, so the length compared below is unchanged and the label stays on one
    // line.
    std::replace(text.begin(), text.end(), U'\n', U' ');
    if (text.size() <= keep) return encode(text);
    return encode(std::u32string_view(text).substr(0, keep)) + "...";
}

}  // namespace

std::string object_label(const kro_plix::FrontEnd& front_end, const std::unordered_map<std::uint32_t, std::string>& names,
                         const std::unordered_map<std::size_t, std::string>& sprite_names, std::size_t object) {
    // An index out of range throws here. After that the first source that has something wins: the
    // known name, the sprite's picture for kinds 2 and 7, the quoted text for kind 3, and last the
    // id in hex.
    const kro_plix::LayerObject& o = front_end.objects.at(object);
    const std::string_view kind = object_kind_word(o.kind);
    if (const auto it = names.find(o.id); it != names.end()) return fmt::format("{} {}", kind, it->second);
    if (o.kind == 2 || o.kind == 7) {
        if (const auto it = sprite_names.find(object); it != sprite_names.end())
            return fmt::format("{} {}", kind, name_stem(it->second));
    }
    if (o.kind == 3) {
        if (const auto text = front_end.object_text(object))
            return fmt::format("{} \"{}\"", kind, shortened(decode_utf16(*text), 28));
    }
    return fmt::format("{} {:08x}", kind, o.id);
}

std::string resource_ref_text(std::uint32_t first, std::uint32_t second) {
    return fmt::format("res:{:08x}:{:08x}", first, second);
}

std::string describe_change(const fe::ObjectLayout& o) {
    // A hidden object's other changes are not listed. With nothing changed the result is an empty
    // string; an offset of 4, -2.5 with scale 1.5 reads "moved +4.0, -2.5, x1.5".
    if (o.hidden) return "hidden";
    std::vector<std::string> parts;
    if (o.offset[0] != 0.0f || o.offset[1] != 0.0f) parts.push_back(fmt::format("moved {:+.1f}, {:+.1f}", o.offset[0], o.offset[1]));
    if (o.text) parts.push_back(fmt::format("\"{}\"", shortened(decode_utf8(*o.text), 18)));
    if (o.image) parts.push_back(fmt::format("picture {}", name_stem(*o.image)));
    if (o.scale != 1.0f) parts.push_back(fmt::format("x{}", o.scale));
    using K = fe::Edge::Kind;
    switch (o.pin_x.kind) {
    case K::Start: parts.emplace_back("left"); break;
    case K::End: parts.emplace_back("right"); break;
    case K::At: parts.push_back(fmt::format("anchored {} across", o.pin_x.at)); break;
    case K::Stretch: parts.emplace_back("stretched across"); break;
    case K::None: break;
    }
    switch (o.pin_y.kind) {
    case K::Start: parts.emplace_back("top"); break;
    case K::End: parts.emplace_back("bottom"); break;
    case K::At: parts.push_back(fmt::format("anchored {} down", o.pin_y.at)); break;
    case K::Stretch: parts.emplace_back("stretched down"); break;
    case K::None: break;
    }
    return fmt::format("{}", fmt::join(parts, ", "));
}

std::vector<ChangeRow> change_rows(const LayoutEdits& edits) {
    std::vector<const fe::LayerLayout*> layers;
    for (const auto& [hash, layer] : edits) layers.push_back(&layer);
    // Sorts pointers, so no layout is copied; layers of equal name keep the map's order.
    std::stable_sort(layers.begin(), layers.end(), [](const auto* a, const auto* b) { return a->layer < b->layer; });
    std::vector<ChangeRow> out;
    // The names are a layout file's: each row one printed line.
    const auto row = [&](ChangeRow::Kind kind, std::uint32_t layer, std::uint32_t id, std::string_view text) {
        out.push_back({kind, layer, id, kro_os::print::line(text)});
    };
    for (const fe::LayerLayout* layer : layers) {
        row(ChangeRow::Kind::Layer, layer->hash, 0, layer->layer);
        for (const fe::AddLayout& a : layer->adds)
            row(ChangeRow::Kind::Add, layer->hash, fe::name_hash_string(a.name),
                fmt::format("  + {} ({})", a.name, name_stem(a.image)));
        for (const fe::ObjectLayout& o : layer->objects) {
            // Entries that change nothing get no row, though their layer's heading has been added
            // already.
            if (fe::is_default(o)) continue;
            const std::string title = o.note.empty() ? fmt::format("{:08x}", o.id) : o.note;
            row(ChangeRow::Kind::Object, layer->hash, o.id, fmt::format("  {}: {}", title, describe_change(o)));
        }
    }
    return out;
}

}  // namespace kro_studio
