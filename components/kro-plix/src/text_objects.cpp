// Text objects: their shared texts in the language strings' cache, the
// packs' replacement texts and their layout.

#include <algorithm>
#include <bit>
#include <cmath>

#include "kro_plix/frontend.hpp"

namespace kro_plix {

namespace {

// Property keys of a text object. TEXT_HANDLE holds the cache slot plus one, so that 0 can mean no
// text.
constexpr std::uint16_t LIST_ID = 188, FONT = 192, TEXT_HANDLE = 196, ALIGN = 200, WIDTH = 212, HEIGHT = 214,
                        LIST_INDEX = 232;
constexpr std::uint32_t FLAG_SIZED = 0x1'0000, FLAG_CLIPS = 0x2'0000;

}  // namespace

// Converting a float outside the int32 range is undefined, so those values, infinities and NaN
// give 0. The rest keep their low 16 bits: 70000 becomes 4464 and -1.5 becomes 65535.
std::uint16_t picture_extent(float f) {
    if (!std::isfinite(f) || std::fabs(f) >= 2147483648.0f) return 0;
    return static_cast<std::uint16_t>(static_cast<std::int32_t>(f));
}

// A replacement, keyed by the layer's name hash and the object's id, wins over the object's own
// text. The result is a copy, so it stays valid when the cache or the overrides change.
std::optional<std::vector<std::uint16_t>> FrontEnd::object_text(std::size_t object) const {
    if (object >= objects.size()) return std::nullopt;
    const LayerObject& o = objects[object];
    const std::uint32_t layer_hash = o.layer < layers.size() ? layers[o.layer].name_hash : 0;
    if (const auto it = text_overrides.find({layer_hash, o.id}); it != text_overrides.end())
        return std::vector<std::uint16_t>(it->second.begin(), it->second.end());
    return own_object_text(object);
}

std::optional<std::vector<std::uint16_t>> FrontEnd::own_object_text(std::size_t object) const {
    if (object >= objects.size()) return std::nullopt;
    const std::uint32_t handle = objects[object].property(TEXT_HANDLE);
    if (handle == 0 || !text_state) return std::nullopt;
    const std::vector<std::uint16_t>* text = text_state->text(handle - 1);
    if (text == nullptr) return std::nullopt;
    return *text;
}

// Makes the object's text anew from its list id and index, stores the handle, then lays it out to
// set its width and height. `object` must be a valid index. With no list id or no language
// strings, nothing changes.
void FrontEnd::format_text_object(Vm& vm, std::size_t object) {
    LayerObject& o = objects[object];
    const std::uint32_t list = o.property(LIST_ID);
    if (list == 0 || !text_state) return;
    LanguageStrings& strings = *text_state;
    if (const std::uint32_t handle = o.property(TEXT_HANDLE); handle != 0) {
        // The old slot is given up and the property cleared before anything can fail, so a return
        // further down leaves no handle to a released slot.
        strings.release(handle - 1);
        o.set_property(TEXT_HANDLE, 0);
    }
    const IndexEntry* by_id = strings.by_id(list);
    if (by_id == nullptr) return;
    // The list id names a first entry and LIST_INDEX counts on from it: entry 40 with index 3
    // formats string 43.
    const std::size_t target = by_id->entry + o.property(LIST_INDEX);
    const IndexEntry* by_entry = strings.by_entry(target);
    if (by_entry == nullptr || target >= strings.table.strings.size()) return;
    auto slot = strings.format(target, by_entry->flags, StoreValues(vm.memory, *this), 0);
    // Notes are taken out and logged whether or not formatting worked, so they do not show up
    // again with the next text.
    for (std::string& note : std::exchange(strings.notes, {})) log(std::move(note));
    if (!slot) {
        // Only the first failure is logged. The object stays in text_failures, which makes
        // format_layer_texts pass it over until a direct call succeeds.
        if (text_failures.insert(object).second)
            log(fmt::format("{}: text object {:#x}: {}", o.layer < layers.size() ? layers[o.layer].name : "", o.id,
                            slot.error()));
        return;
    }
    text_failures.erase(object);
    if (!*slot) return;
    o.set_property(TEXT_HANDLE, static_cast<std::uint32_t>(**slot + 1));
    // The text made counts against the caller's steps.
    if (const std::vector<std::uint16_t>* made = strings.text(**slot)) vm.charge(made->size() / NATIVE_UNITS_PER_STEP);

    if (!disc) return;
    const FontMetrics* font = disc->font(o.property(FONT));
    if (font == nullptr) return;
    const std::size_t layer = o.layer;
    DiscResources* resources = disc.get();
    const PictureSize pictures =
        [this, layer, resources](std::uint32_t id) -> std::optional<std::pair<std::uint16_t, std::uint16_t>> {
        const auto size = inline_object_size(layer, id, resources);
        if (!size) return std::nullopt;
        return std::pair{picture_extent(size->first), picture_extent(size->second)};
    };
    // Measures the replacement text if there is one, and only as much as the glyph budget allows.
    // A null result leaves the former width and height in place.
    if (const auto layout = laid_out_text(object, *font, o.property(FONT), pictures)) {
        objects[object].set_property(WIDTH, layout->width);
        objects[object].set_property(HEIGHT, layout->height);
    }
}

// Formats the layer's text objects (kind 3) that have no handle and have not failed. An object
// that ends up without a handle and without a failure is tried again on the next call. `layer`
// must be in range.
void FrontEnd::format_layer_texts(Vm& vm, std::size_t layer) {
    const std::vector<std::size_t> list = layers[layer].objects;
    for (const std::size_t i : list)
        if (objects[i].kind == 3 && objects[i].property(TEXT_HANDLE) == 0 && !text_failures.contains(i))
            format_text_object(vm, i);
}

void FrontEnd::release_layer_texts(std::size_t layer) {
    if (!text_state || layer >= layers.size()) return;
    for (const std::size_t i : layers[layer].objects) {
        LayerObject& o = objects[i];
        const std::uint32_t handle = o.property(TEXT_HANDLE);
        if (o.kind != 3 || handle == 0) continue;
        // A handle beyond the cache is not released but is still cleared below, which also keeps a
        // second call from releasing the same slot twice.
        if (handle - 1 < text_state->cache.size()) text_state->release(handle - 1);
        o.set_property(TEXT_HANDLE, 0);
    }
}

// Wrapping follows the nearest ancestor that is sized or clips, not the text object itself: a text
// in a plain group inside a sized parent 300 wide wraps at 300. Without such an ancestor the limit
// is 512.
TextLayoutOptions FrontEnd::text_options(std::size_t object) const {
    const LayerObject& o = objects[object];
    std::uint16_t limit = 512;
    std::optional<std::size_t> at = o.parent;
    // The depth bound ends the walk even if parent links form a loop.
    for (std::size_t depth = 0; at && *at < objects.size() && depth <= objects.size(); ++depth) {
        if ((objects[*at].flags & (FLAG_SIZED | FLAG_CLIPS)) != 0) {
            limit = objects[*at].width;
            break;
        }
        at = objects[*at].parent;
    }
    TextLayoutOptions options;
    options.tab_stops = o.tab_stops;
    options.flags = o.property(ALIGN);
    options.origin = {o.position[0], o.position[1]};
    options.wrap_right = limit;
    return options;
}

// Lays out the whole text each time, without the cache or the glyph budget that laid_out_text
// uses.
std::optional<TextLayout> FrontEnd::text_lines(std::size_t object, const FontMetrics& font,
                                               const PictureSize& pictures) const {
    auto text = object_text(object);
    if (!text) return std::nullopt;
    return layout_text(*text, font, pictures, text_options(object));
}

// Lays out as much of a text as frame_glyphs_left allows, reusing a cached layout where one
// matches. Each unit is paid for once: a layout made outside the frame is marked with
// glyph_period_, and the frame may then use it free once. Returns null when there is no text, or
// when the budget is spent and the text is not empty.
std::shared_ptr<const TextLayout> FrontEnd::laid_out_text(std::size_t object, const FontMetrics& font,
                                                          std::uint32_t font_id, const PictureSize& pictures) {
    if (object >= objects.size()) return nullptr;
    // The text where it is held, read unit by unit: nothing is copied for a
    // text the frame has no room for.
    const LayerObject& o = objects[object];
    const std::uint32_t layer_hash = o.layer < layers.size() ? layers[o.layer].name_hash : 0;
    const std::u16string* replaced = nullptr;
    const std::vector<std::uint16_t>* own = nullptr;
    if (const auto it = text_overrides.find({layer_hash, o.id}); it != text_overrides.end()) {
        replaced = &it->second;
    } else {
        const std::uint32_t handle = o.property(TEXT_HANDLE);
        if (handle == 0 || !text_state) return nullptr;
        own = text_state->text(handle - 1);
        if (own == nullptr) return nullptr;
    }
    const std::size_t size = replaced != nullptr ? replaced->size() : own->size();
    const auto unit = [&](std::size_t i) -> std::uint16_t {
        return replaced != nullptr ? static_cast<std::uint16_t>((*replaced)[i]) : (*own)[i];
    };
    const TextLayoutOptions options = text_options(object);
    // Together with the font's address this catches a font whose measures changed, or another one
    // placed at the same address.
    const std::uint64_t measures = font.measure_key();
    // What the layout of the first n units depends on, and whether they hold
    // an inline picture.
    const auto key_for = [&](std::size_t n, bool& pictured) {
        std::uint64_t key = 0xcbf2'9ce4'8422'2325ull;
        const auto mix = [&key](std::uint64_t v) {
            key ^= v;
            key *= 0x100'0000'01b3ull;
        };
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint16_t c = unit(i);
            pictured = pictured || c == 11;
            mix(c);
        }
        mix(n);
        mix(font_id);
        mix(reinterpret_cast<std::uintptr_t>(&font));
        mix(measures);
        for (const std::uint16_t t : options.tab_stops) mix(t);
        mix(options.flags);
        mix(std::bit_cast<std::uint32_t>(options.origin[0]));
        mix(std::bit_cast<std::uint32_t>(options.origin[1]));
        mix(options.wrap_right);
        return key;
    };
    // The key only finds a candidate. Different texts can share one, so all inputs are compared.
    // The origin is compared by its bits, as it was mixed in, so 0.0 and -0.0 count as different.
    const auto kept = [&](std::uint64_t key, std::size_t n) -> CachedLayout* {
        const auto it = text_cache_.find(key);
        if (it == text_cache_.end()) return nullptr;
        const CachedLayout& c = it->second;
        bool same = c.text.size() == n && c.font == font_id && c.metrics == &font && c.measures == measures &&
                    c.options.tab_stops == options.tab_stops && c.options.flags == options.flags &&
                    std::bit_cast<std::uint64_t>(c.options.origin) == std::bit_cast<std::uint64_t>(options.origin) &&
                    c.options.wrap_right == options.wrap_right;
        for (std::size_t i = 0; same && i < n; ++i) same = c.text[i] == unit(i);
        return same ? &it->second : nullptr;
    };

    // A text that this frame's tick laid out is drawn once as far as the
    // tick laid it out, without paying again, though the tick spent what
    // the frame would have had.
    if (in_frame)
        if (const auto p = prepaid_.find(object); p != prepaid_.end()) {
            const std::size_t n = p->second;
            // Erased before the checks, so a prepaid entry is tried once and a mismatch falls
            // through to the paid path.
            prepaid_.erase(p);
            bool pictured = false;
            if (n <= size && n != 0)
                if (CachedLayout* c = kept(key_for(n, pictured), n); !pictured && c && c->prepaid == glyph_period_) {
                    c->prepaid = 0;
                    // If the tick had room for 40 of 100 units, the frame shows those 40 even with
                    // nothing left to spend, and reports the cut.
                    if (n < size) glyphs_cut = true;
                    return c->layout;
                }
        }

    // Keeps n within the budget, so the unsigned subtractions below cannot wrap round.
    const std::size_t n = std::min(size, frame_glyphs_left);
    if (n < size) glyphs_cut = true;
    if (n == 0 && size != 0) return nullptr;
    bool pictured = false;
    const std::uint64_t key = key_for(n, pictured);

    // A text with inline pictures depends on their sizes too: laid out each time.
    if (!pictured)
        if (CachedLayout* c = kept(key, n)) {
            // An object without an entry of its own can still use up the mark when it shares this
            // cached layout, since the mark belongs to the layout and not to the object.
            if (in_frame && c->prepaid == glyph_period_) {
                c->prepaid = 0;
            } else {
                frame_glyphs_left -= n;
                if (!in_frame) {
                    c->prepaid = glyph_period_;
                    prepaid_[object] = n;
                }
            }
            return c->layout;
        }
    frame_glyphs_left -= n;
    std::vector<std::uint16_t> text(n);
    for (std::size_t i = 0; i < n; ++i) text[i] = unit(i);
    auto layout = std::make_shared<const TextLayout>(layout_text(text, font, pictures, options));
    // Left out of the cache because picture sizes are not part of the key.
    if (pictured) return layout;
    const std::size_t cost = sizeof(CachedLayout) + 2 * n + layout->segments.size() * sizeof(TextSegment) +
                             layout->pictures.size() * sizeof(TextPicture) + 64;
    if (text_cache_bytes_ + cost > MAX_TEXT_CACHE_BYTES) {
        // The whole cache goes at once rather than entry by entry. Layouts already handed out live
        // on through their shared pointers.
        text_cache_.clear();
        text_cache_bytes_ = 0;
    }
    if (cost <= MAX_TEXT_CACHE_BYTES) {
        // Reached when the key is taken by an entry that kept() refused. Its size must be worked
        // out just as `cost` was, or text_cache_bytes_ drifts from the real total.
        if (const auto it = text_cache_.find(key); it != text_cache_.end()) {
            text_cache_bytes_ -= std::min(text_cache_bytes_, sizeof(CachedLayout) + 2 * it->second.text.size() +
                                                                 it->second.layout->segments.size() * sizeof(TextSegment) +
                                                                 it->second.layout->pictures.size() * sizeof(TextPicture) + 64);
            text_cache_.erase(it);
        }
        text_cache_.emplace(key, CachedLayout{std::move(text), font_id, &font, measures, options, layout,
                                              in_frame ? 0 : glyph_period_});
        text_cache_bytes_ += cost;
        // Noted only when the layout was cached, since the frame looks for it there.
        if (!in_frame) prepaid_[object] = n;
    }
    return layout;
}

}  // namespace kro_plix
