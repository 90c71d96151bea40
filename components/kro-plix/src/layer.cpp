/*
 * Turns parsed layer records into objects in one shared table and keeps that table's slots
 * reusable. Building goes depth first: a record's kind and field words give the starting
 * properties, the object is placed in a released slot or at the end, and then its items are
 * applied in order, nested records becoming children. Links between objects are table indices,
 * while handles pair a slot with a generation so that old ones can be told apart. Kind-specific
 * state sits in numbered properties, 32-bit words that read as 0 when absent and may hold float
 * bit patterns.
 */
#include "kro_plix/layer.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <string_view>
#include <unordered_set>
#include <variant>

namespace kro_plix {

namespace {
std::uint32_t property(const LayerObject& object, std::uint16_t id) {
    const auto it = object.properties.find(id);
    return it == object.properties.end() ? 0 : it->second;
}
}  // namespace

// Float properties are stored as bit patterns, so they are reinterpreted, not converted; an absent
// property gives 0.0.
std::array<float, 4> object_floats(const LayerObject& object, std::array<std::uint16_t, 4> ids) {
    std::array<float, 4> out{};
    for (std::size_t k = 0; k < 4; ++k) out[k] = std::bit_cast<float>(property(object, ids[k]));
    return out;
}

// The first id fills the lowest byte: low bytes 1, 2, 3, 0, 0 give 0x030201. The bytes are widened
// to 64 bits first because the fifth is shifted by 32.
std::uint64_t object_bytes(std::array<std::uint16_t, 5> ids, const LayerObject& object) {
    std::uint64_t out = 0;
    for (std::size_t k = 0; k < 5; ++k) out |= std::uint64_t{property(object, ids[k]) & 0xFF} << (8 * k);
    return out;
}

void set_object_flag(LayerObject& object, std::uint8_t spline_kind) {
    switch (spline_kind) {
        case 0: object.properties[212] = 1; break;  // model
        case 1: object.properties[216] = 1; break;  // card
        case 2: object.properties[188] = 0; break;  // camera
        case 3: break;                              // sprite
        default: object.properties[304] = 1; break;  // puppets
    }
}

// A handle carries the slot and the generation it was made for; after the slot is let go and
// reused the generations differ, and the old handle finds nothing.
std::optional<std::size_t> object_of_handle(std::span<const LayerObject> objects, std::uint32_t handle) {
    if (!is_object_handle(handle)) return std::nullopt;
    const std::size_t index = object_handle_slot(handle);
    if (index >= objects.size() || objects[index].released ||
        objects[index].generation != object_handle_generation(handle))
        return std::nullopt;
    return index;
}

std::optional<std::size_t> place_object(std::vector<LayerObject>& objects, std::deque<std::size_t>* free_slots,
                                        LayerObject object) {
    // Queue entries are used up from the front, and one that is out of range or names a live
    // object is dropped.
    while (free_slots != nullptr && !free_slots->empty()) {
        const std::size_t index = free_slots->front();
        free_slots->pop_front();
        if (index >= objects.size() || !objects[index].released) continue;
        // The slot's generation was raised when its last object went, and losing it here would
        // revive old handles.
        object.generation = objects[index].generation;
        object.released = false;
        objects[index] = std::move(object);
        return index;
    }
    if (objects.size() >= MAX_OBJECTS) return std::nullopt;
    object.generation = 0;
    object.released = false;
    // Growth can move the whole table, so indices, not references, must be held across this call.
    objects.push_back(std::move(object));
    return objects.size() - 1;
}

std::vector<std::size_t> stale_added_objects(std::span<const std::size_t> indices,
                                             std::span<const LayerObject> objects,
                                             std::span<const AddedObject> entries) {
    std::unordered_set<std::uint32_t> listed;
    for (const AddedObject& e : entries) listed.insert(e.id);
    std::vector<std::size_t> out;
    for (const std::size_t i : indices) {
        if (i >= objects.size() || objects[i].resource_bank != ADDED_OBJECT_BANK) continue;
        if (!listed.contains(objects[i].id)) out.push_back(i);
    }
    return out;
}

}  // namespace kro_plix

namespace kro_plix {

namespace {

// Signed 16.16 fixed point: 0x00018000 is 1.5 and 0xFFFF8000 is -0.5.
float fixed(std::uint32_t w) { return static_cast<float>(static_cast<std::int32_t>(w)) / 65536.0f; }
std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }
// Records may be short; a missing word reads as 0, which the code below relies on instead of
// checking lengths.
std::uint32_t word(std::span<const std::uint32_t> w, std::size_t i) { return i < w.size() ? w[i] : 0; }

constexpr std::uint32_t DEGREES_TO_RADIANS_BITS = 0x3C8E'FA35;  // 0.017453292

void initial_properties(LayerObject& o) {
    const std::span<const std::uint32_t> w = o.values;
    auto& p = o.properties;
    switch (o.kind) {
        case 1: p[188] = word(w, 0); break;
        case 2:
            p[188] = word(w, 0);
            p[200] = word(w, 2) & 0xFF;
            p[201] = word(w, 3) & 0xFF;
            p[202] = word(w, 4) & 0xFF;
            p[203] = word(w, 5) != 0;
            p[204] = word(w, 6) != 0;
            p[210] = word(w, 7) & 0xFFFF;
            p[212] = word(w, 8) & 0xFFFF;
            // Sign-extends the low 16 bits: 0xFFFF is kept as 0xFFFFFFFF, that is -1.
            p[216] = static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(word(w, 9))));
            break;
        case 3:
            p[188] = word(w, 0);
            p[192] = word(w, 1);
            p[200] = word(w, 3);
            break;
        case 4: {
            p[208] = 0;
            p[224] = 0;
            // Held at 0.25 or more, also when the record has no word 8.
            p[236] = bits(w.size() > 8 ? std::max(fixed(w[8]), 0.25f) : 0.25f);
            const std::uint16_t keys[8] = {196, 200, 204, 212, 216, 220, 228, 232};
            for (std::size_t k = 0; k < 8; ++k) p[keys[k]] = bits(fixed(word(w, k)));
            p[240] = bits(fixed(word(w, 9)));
            p[244] = bits(fixed(word(w, 10)));
            p[248] = bits(fixed(word(w, 11)));
            break;
        }
        case 5:
            p[188] = word(w, 0);
            p[192] = word(w, 1);
            break;
        case 7:
            p[192] = word(w, 0);
            p[196] = word(w, 1);
            p[237] = word(w, 3) & 0xFF;
            p[238] = word(w, 4) & 0xFF;
            p[239] = word(w, 5) & 0xFF;
            p[240] = word(w, 6) != 0;
            p[241] = word(w, 7) != 0;
            p[252] = word(w, 8);
            p[246] = word(w, 9) & 0xFFFF;
            p[248] = word(w, 10) & 0xFFFF;
            p[264] = bits(1.0f);
            p[268] = bits(1.0f);
            break;
        case 8:
            p[188] = 1;
            p[272] = 0;
            break;
        case 10: {
            const float lo = fixed(word(w, 0)), hi = fixed(word(w, 1));
            const std::uint32_t steps = word(w, 2);
            p[188] = bits(lo);
            p[192] = bits(hi);
            p[196] = steps;
            const float last = static_cast<float>(static_cast<std::int32_t>(steps)) - 1.0f;
            // Maps the start value to a step index: with lo 0, hi 100, 11 steps and start 50, last
            // is 10 and the index is 10 * 50 / 100 = 5.
            float at = last * (fixed(word(w, 3)) - lo) / (hi - lo);
            // Equal bounds can give 0 / 0, handled here, or an infinity, which the clamp below
            // absorbs.
            if (std::isnan(at)) at = 0.0f;
            // The lower bound is applied last so that 0 steps, where last is -1, still gives index
            // 0.
            at = std::max(0.0f, std::min(at, last));
            p[200] = static_cast<std::uint32_t>(static_cast<std::int32_t>(at));
            break;
        }
        default: break;
    }
    o.resource = o.kind == 2 ? word(w, 1) : (o.kind == 3 || o.kind == 7) ? word(w, 2) : 0;
}

void apply_property(LayerObject& o, const kro_formats::LayerProperty& prop, const UserDataStore& store) {
    const std::span<const std::uint32_t> w = prop.values;
    const std::string_view name = prop.name;
    if (name == "POS") {
        o.position = {fixed(word(w, 0)), fixed(word(w, 1)), fixed(word(w, 2)), 0.0f};
    } else if (name == "POSX" || name == "POSY" || name == "POSZ") {
        // The letters are consecutive, so X, Y and Z give 0, 1 and 2.
        o.position[static_cast<std::size_t>(name[3] - 'X')] = fixed(word(w, 0));
    } else if (name == "HEAD") {
        o.rotation[1] = fixed(word(w, 0)) * std::bit_cast<float>(DEGREES_TO_RADIANS_BITS);
    } else if (name == "COL") {
        const std::uint32_t c = word(w, 0);
        // Selectors 0 to 3 set one component, 4 sets all four from words 1 to 4, and anything else
        // is ignored.
        if (c <= 3) o.colour[c] = fixed(word(w, 1));
        else if (c == 4)
            for (std::size_t k = 0; k < 4; ++k) o.colour[k] = fixed(word(w, 1 + k));
    } else if (name == "SIZE") {
        o.width = static_cast<std::uint16_t>(word(w, 0));
        o.height = static_cast<std::uint16_t>(word(w, 1));
    } else if (name == "OVNT") {
        const std::uint32_t slot = word(w, 0);
        if (slot >= 1 && slot <= 11) o.event_handlers[slot] = word(w, 1);
    } else if (name == "SLDE") {
        static constexpr std::uint16_t KEYS[5] = {212, 216, 224, 220, 228};
        if (w.empty()) o.properties[212] = 0;
        else if (w[0] <= 4) o.properties[KEYS[w[0]]] = word(w, 1);
    } else if (name == "BMNE") {
        static constexpr std::uint16_t KEYS[4] = {208, 212, 220, 216};
        if (word(w, 0) <= 3) o.properties[KEYS[word(w, 0)]] = word(w, 1);
    } else if (name == "BMNP") {
        if (word(w, 0) == 1) o.properties[196] = word(w, 1) & 0xFFFF;
        else if (word(w, 0) == 0) o.properties[200] = word(w, 1);
    } else if (name == "TEXt") {
        if (o.kind != 3) return;
        // A TEXt property takes the first unused stop, marked 0xFFFF; once the stops are full,
        // further ones are dropped.
        for (std::uint16_t& stop : o.tab_stops)
            if (stop == 0xFFFF) {
                stop = static_cast<std::uint16_t>(word(w, 0));
                break;
            }
    } else if (name == "ASPD") {
        o.program.assign(w.begin(), w.end());
        o.properties[204] = 0;
        o.properties[208] = 0;
    } else if (name == "UDTA") {
        // The count cannot ask for more values than the record could hold.
        const std::size_t n = std::min<std::size_t>(word(w, 0), w.size());
        // Word 0 is the count and the values start at word 2. A record of 5 words asking for 9
        // yields n = 5: three real values and two zeros.
        std::vector<std::uint32_t> values(n);
        for (std::size_t k = 0; k < n; ++k) values[k] = word(w, 2 + k);
        const std::uint32_t handle = store(values);
        o.user_data.push_back({word(w, 1), handle, static_cast<std::uint32_t>(4 * n)});
    }
}

// The objects a record and its nested records would make.
std::size_t objects_of(const kro_formats::LayerRecord& record) {
    std::size_t n = object_kind_of(record.kind) ? 1 : 0;
    for (const kro_formats::LayerItem& item : record.items)
        if (const auto* child = std::get_if<kro_formats::LayerRecord>(&item.value)) n += objects_of(*child);
    return n;
}

// Passed by reference through the whole recursion, so the limit and the tally span all records of
// one build.
struct Room {
    std::size_t max_objects;
    std::deque<std::size_t>* free_slots = nullptr;
    std::size_t left_out = 0;
};

// Makes one object and then what is nested in it, parent before child in layer_objects. A record
// of unknown kind yields nothing, and neither do the records inside it.
std::optional<std::size_t> build_one(const kro_formats::LayerRecord& record, std::size_t layer,
                                     std::optional<std::size_t> parent, std::vector<LayerObject>& objects,
                                     std::vector<std::size_t>& layer_objects, const UserDataStore& store,
                                     Room& room) {
    const auto kind = object_kind_of(record.kind);
    if (!kind) return std::nullopt;
    const bool full = objects.size() >= MAX_OBJECTS && (room.free_slots == nullptr || room.free_slots->empty());
    // A refused record takes its nested records with it, so the whole subtree is counted as left
    // out.
    if (layer_objects.size() >= room.max_objects || full) {
        room.left_out += objects_of(record);
        return std::nullopt;
    }
    LayerObject o;
    o.layer = layer;
    o.parent = parent;
    o.kind = *kind;
    o.id = record.tail[0];
    o.values = record.fields;
    initial_properties(o);
    if (o.kind == 4) {
        // Targets among the objects of the layer made so far.
        for (const auto& [key, w] : {std::pair<std::uint16_t, std::uint32_t>{188, word(o.values, 12)},
                                     std::pair<std::uint16_t, std::uint32_t>{192, word(o.values, 13)}}) {
            std::uint32_t handle = 0;
            // The object itself is not in layer_objects yet and later ones do not exist, so a
            // target listed afterwards resolves to handle 0.
            if (w != 0)
                for (const std::size_t i : layer_objects)
                    if (objects[i].id == w) {
                        handle = handle_of(objects, i);
                        break;
                    }
            o.properties[key] = handle;
        }
    }
    const auto placed = place_object(objects, room.free_slots, std::move(o));
    // Can still fail after the check above, since the queue may hold nothing but unusable entries.
    if (!placed) {
        room.left_out += objects_of(record);
        return std::nullopt;
    }
    const std::size_t index = *placed;
    layer_objects.push_back(index);

    std::vector<std::size_t> children;
    for (const kro_formats::LayerItem& item : record.items) {
        if (const auto* prop = std::get_if<kro_formats::LayerProperty>(&item.value)) {
            // Indexed afresh for each item, because building a child may have moved the table.
            apply_property(objects[index], *prop, store);
        } else if (const auto* child = std::get_if<kro_formats::LayerRecord>(&item.value)) {
            if (auto made = build_one(*child, layer, index, objects, layer_objects, store, room))
                children.push_back(*made);
        }
    }
    objects[index].children = std::move(children);
    return index;
}

}  // namespace

std::optional<std::uint8_t> object_kind_of(std::string_view tag) {
    // The position in the list is the kind number the rest of the code tests for, for example SPRT
    // is 2 and ASPT is 7, so the order must not change.
    static constexpr std::string_view TAGS[12] = {"NULL", "BMNU", "SPRT", "TEXT", "CMRA", "MODL",
                                                  "PUPT", "ASPT", "PTCL", "XVHC", "SLDR", "PMNU"};
    for (std::size_t k = 0; k < 12; ++k)
        if (TAGS[k] == tag) return static_cast<std::uint8_t>(k);
    if (tag == "QDHC") return 9;  // the card tag as the reader spells it
    return std::nullopt;
}

std::vector<std::size_t> build_layer_objects(std::span<const kro_formats::LayerRecord> records, std::size_t layer,
                                             std::optional<std::size_t> parent, std::vector<LayerObject>& objects,
                                             std::vector<std::size_t>& layer_objects, const UserDataStore& store,
                                             std::size_t max_objects, std::size_t* left_out,
                                             std::deque<std::size_t>* free_slots) {
    // One Room serves all the records. layer_objects collects nested objects too, while the
    // returned list holds just the top ones; left_out is added to, not reset.
    Room room{max_objects, free_slots};
    std::vector<std::size_t> out;
    for (const kro_formats::LayerRecord& r : records)
        if (auto made = build_one(r, layer, parent, objects, layer_objects, store, room)) out.push_back(*made);
    if (left_out != nullptr) *left_out += room.left_out;
    return out;
}

}  // namespace kro_plix
