// Loading layers into the front end, the packs' added objects, and sending
// events to a layer's objects.

#include <algorithm>
#include <bit>
#include <functional>
#include <unordered_map>
#include <unordered_set>

#include "kro_plix/frontend.hpp"

namespace kro_plix {

namespace {

std::uint32_t property(const LayerObject& o, std::uint16_t key) {
    const auto it = o.properties.find(key);
    return it == o.properties.end() ? 0 : it->second;
}

// The animated sprite's animation properties a template lends.
constexpr std::uint16_t TEMPLATE_KEYS[] = {196, 237, 238, 239, 240, 241, 242, 244,
                                           246, 248, 252, 264, 268, 272};

}  // namespace

// Parses everything first, so a bad file returns an error before any table is touched. It then
// chooses a slot, builds the objects, sets up puppet controllers, installs the layer and finally
// applies the added objects.
VmResult<std::size_t> FrontEnd::add_layer(Vm& vm, std::size_t module, std::span<const std::uint8_t> bytes,
                                          std::size_t max_objects) {
    auto vso = kro_formats::Vso::parse(bytes);
    if (!vso) return std::unexpected(VmError::bad_vso(vso.error().to_string()));
    auto records = vso->layer_records();
    if (!records) return std::unexpected(VmError::bad_vso(records.error().to_string()));
    auto resources = vso->resource_names();
    if (!resources) return std::unexpected(VmError::bad_vso(resources.error().to_string()));

    // Drops queue entries that are out of range or already live again. The front entry is just
    // looked at here and leaves the queue when the layer is installed.
    while (!free_layers.empty() && (free_layers.front() >= layers.size() || !layers[free_layers.front()].released))
        free_layers.pop_front();
    if (free_layers.empty() && layers.size() >= MAX_LAYERS)
        return std::unexpected(VmError::native(fmt::format("layers: at most {} are held at once", MAX_LAYERS)));
    const std::size_t layer = free_layers.empty() ? layers.size() : free_layers.front();
    // The object's name hash is its header word.
    const std::uint32_t name_hash = vso->header_value;
    std::vector<std::size_t> layer_objects;
    const UserDataStore store = [&vm](std::span<const std::uint32_t> values) -> std::uint32_t {
        auto addr = vm.memory.alloc(static_cast<std::uint32_t>(4 * values.size()));
        // A failed allocation is stored as handle 0, which release_layer skips when it gathers
        // blocks.
        if (!addr) return 0;
        for (std::size_t k = 0; k < values.size(); ++k)
            (void)vm.memory.write_u32(*addr + static_cast<std::uint32_t>(4 * k), values[k]);
        return *addr;
    };
    std::size_t left_out = 0;
    std::vector<std::size_t> roots = build_layer_objects(records->records, layer, std::nullopt, objects,
                                                         layer_objects, store, max_objects, &left_out, &free_objects);
    // From here on the bank tells the layer's own objects from added ones, which carry
    // ADDED_OBJECT_BANK.
    for (const std::size_t i : layer_objects) objects[i].resource_bank = name_hash;

    // Puppets get their controllers over the clips of their resource.
    for (const std::size_t i : layer_objects) {
        if (objects[i].kind != 6 || !puppet_clips) continue;
        // A puppet's first value is the id of its resource. If the resource or its clips are not
        // found, the puppet gets no controller.
        const std::uint32_t id = objects[i].values.empty() ? 0 : objects[i].values.front();
        const auto entry = std::find_if(resources->begin(), resources->end(),
                                        [id](const kro_formats::VsoResource& r) { return r.id == id; });
        if (entry == resources->end()) continue;
        auto clips = puppet_clips->clips(objects[i].resource_bank, *entry);
        if (!clips) continue;
        PuppetState& state = puppets[i];
        state.controller = puppet_controller(std::move(*clips));
        state.slots = {};
    }

    ScreenLayer l;
    l.name = module < vm.modules.size() ? vm.modules[module].name : std::string();
    l.roots = std::move(roots);
    l.objects = std::move(layer_objects);
    l.module = module;
    l.name_hash = name_hash;
    l.max_objects = max_objects;
    if (layer < layers.size()) {
        free_layers.pop_front();
        l.generation = layers[layer].generation;
        layers[layer] = std::move(l);
    } else {
        layers.push_back(std::move(l));
    }
    layer_input_block.resize(layers.size());
    layer_input_block[layer] = 0;
    // apply_layer_layout reads the layer's name hash, lists and limit, so it runs after the slot
    // is filled; its left-out count adds to that of the build.
    layers[layer].objects_left_out = left_out + apply_layer_layout(layer);
    layers[layer].object_table_used_up = layers[layer].objects_left_out != 0 && object_table_used_up();
    return layer;
}

namespace {

// Keeps the last occurrence of each value that `keep` accepts, in order: a
// value moved away and back was appended again, and an earlier place is stale.
template <class Keep>
void compact_last(std::vector<std::size_t>& list, const Keep& keep) {
    // Walking backwards meets the last place of a value first: [5, 7, 5] is gathered as 5, 7 and
    // written back as [7, 5].
    std::unordered_set<std::size_t> seen;
    std::vector<std::size_t> out;
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        if (keep(*it) && seen.insert(*it).second) out.push_back(*it);
    list.assign(out.rbegin(), out.rend());
}

// The kind takes the low byte: id 0x12 with kind 7 gives 0x1207.
std::uint64_t id_kind(std::uint32_t id, std::uint8_t kind) { return std::uint64_t{id} << 8 | kind; }

}  // namespace

// Brings a loaded layer in line with the added objects listed for its name hash: drops those no
// longer listed, makes the new ones, and reapplies parent, position, size and image. It can run
// again on the same layer, as relayout does, and then reuses the objects it finds. Returns how
// many entries found no room.
std::size_t FrontEnd::apply_layer_layout(std::size_t layer) {
    std::vector<AddedObject> entries;
    if (const auto it = added_objects.find(layers[layer].name_hash); it != added_objects.end()) entries = it->second;

    // Stale objects leave their parents' children and the layer's lists in one pass each.
    const std::vector<std::size_t> stale_list = stale_added_objects(layers[layer].objects, objects, entries);
    if (!stale_list.empty()) {
        const std::unordered_set<std::size_t> stale(stale_list.begin(), stale_list.end());
        std::unordered_set<std::size_t> parents;
        // Parents are noted and links cut while the objects still hold them; let_go_object wipes
        // the objects, so it comes last.
        for (const std::size_t i : stale_list) {
            if (objects[i].parent) parents.insert(*objects[i].parent);
            objects[i].parent.reset();
        }
        const auto kept = [&](std::size_t i) { return !stale.contains(i); };
        for (const std::size_t p : parents) std::erase_if(objects[p].children, std::not_fn(kept));
        std::erase_if(layers[layer].roots, std::not_fn(kept));
        std::erase_if(layers[layer].objects, std::not_fn(kept));
        // Added objects keep no script memory.
        for (const std::size_t i : stale_list) let_go_object(i);
    }

    // The first object of the layer's list by (id, kind) among the added ones,
    // by id among the disc's, and the first two by id of all: each entry's
    // lookups then cost a hash probe, and applying is linear in the entries.
    std::unordered_map<std::uint64_t, std::size_t> added_by_id;
    std::unordered_map<std::uint32_t, std::size_t> disc_by_id;
    std::unordered_map<std::uint32_t, std::array<std::size_t, 2>> first_by_id;
    constexpr std::size_t NONE = static_cast<std::size_t>(-1);
    const auto index_object = [&](std::size_t i) {
        const LayerObject& o = objects[i];
        if (o.resource_bank == ADDED_OBJECT_BANK) added_by_id.try_emplace(id_kind(o.id, o.kind), i);
        else disc_by_id.try_emplace(o.id, i);
        // The first two objects with an id are kept so that an entry whose parent id equals its
        // own can skip itself and take the other.
        auto [it, fresh] = first_by_id.try_emplace(o.id, std::array<std::size_t, 2>{i, NONE});
        if (!fresh && it->second[1] == NONE) it->second[1] = i;
    };
    for (const std::size_t i : layers[layer].objects) index_object(i);
    std::unordered_set<std::size_t> in_roots(layers[layer].roots.begin(), layers[layer].roots.end());
    std::unordered_set<std::size_t> moved_from;
    bool roots_moved = false;
    std::size_t refused = 0;  // one line for them all
    std::string first_refusal;
    std::size_t left_out = 0;

    for (const AddedObject& e : entries) {
        // Kind 7 for entries with a template, 2 for those without. The kind is part of the lookup
        // key, so two entries with the same id and kind update one object.
        const std::uint8_t want = e.template_id != 0 ? 7 : 2;
        std::optional<std::size_t> found;
        if (const auto it = added_by_id.find(id_kind(e.id, want)); it != added_by_id.end()) found = it->second;
        if (!found) {
            if (layers[layer].objects.size() >= layers[layer].max_objects) {
                ++left_out;
                continue;
            }
            LayerObject o;
            o.resource_bank = ADDED_OBJECT_BANK;
            o.id = e.id;
            o.kind = want;
            o.layer = layer;
            if (e.template_id != 0) {
                // Templates are taken from the layer's own objects, not from added ones. The copy
                // writes 0 for keys the template lacks; when no template is found, fixed starting
                // values are used.
                const auto t = disc_by_id.find(e.template_id);
                if (t != disc_by_id.end()) {
                    o.program = objects[t->second].program;
                    for (const std::uint16_t key : TEMPLATE_KEYS) o.properties[key] = property(objects[t->second], key);
                } else {
                    o.properties[196] = 1;
                    o.properties[264] = std::bit_cast<std::uint32_t>(1.0f);
                    o.properties[268] = std::bit_cast<std::uint32_t>(1.0f);
                }
            }
            found = place_object(objects, &free_objects, std::move(o));
            if (!found) {
                ++left_out;
                continue;
            }
            layers[layer].objects.push_back(*found);
            // Indexed at once so that later entries can name it as parent. The reverse does not
            // hold: a parent first made by a later entry is not found in this pass, and the object
            // is treated as a root until the layout runs again.
            index_object(*found);
        }
        const std::size_t index = *found;

        std::optional<std::size_t> parent;
        if (e.parent != 0)
            if (const auto it = first_by_id.find(e.parent); it != first_by_id.end()) {
                const std::size_t p = it->second[0] != index ? it->second[0] : it->second[1];
                if (p != NONE) parent = p;
            }
        // A parent under the object itself would close a loop, and one too
        // deep would nest past what any walk goes down: the object stays a root.
        if (parent && parent != objects[index].parent) {
            std::size_t chain = 0;
            bool loop = false;
            // Climbs from the new parent to its root. Meeting the object itself means a loop; a
            // parent that is a root gives a chain of 1. The depth bound also ends the climb if the
            // links never do.
            for (std::optional<std::size_t> at = parent; at && chain < MAX_OBJECT_DEPTH; at = objects[*at].parent) {
                if (*at == index) {
                    loop = true;
                    break;
                }
                ++chain;
            }
            if (loop || chain >= MAX_OBJECT_DEPTH) {
                if (refused++ == 0)
                    first_refusal = fmt::format("{}: added object {:#x} is not put under object {:#x}: {}",
                                                layers[layer].name, e.id, e.parent,
                                                loop ? "that object lies beneath it"
                                                     : fmt::format("objects nest at most {} deep", MAX_OBJECT_DEPTH));
                parent.reset();
            }
        }
        LayerObject& o = objects[index];
        // The old place in a children or roots list is left behind for now; the lists are
        // compacted once after the loop, which spares a search per move.
        if (o.parent != parent) {
            if (o.parent) moved_from.insert(*o.parent);
            else if (in_roots.erase(index) != 0) roots_moved = true;
            o.parent = parent;
            if (parent) objects[*parent].children.push_back(index);
        }
        if (!parent && in_roots.insert(index).second) layers[layer].roots.push_back(index);

        LayerObject& obj = objects[index];
        obj.position = {e.x, e.y, 0.0f, 0.0f};
        obj.resource = e.order;
        obj.width = e.width;
        obj.height = e.height;
        // Flag 0x10000 is set when the entry gives a width or a height. It has to be cleared when
        // both are 0, since the object may carry it from an earlier pass.
        if (e.width != 0 || e.height != 0) obj.flags |= 0x1'0000;
        else obj.flags &= ~0x1'0000u;
        if (obj.kind == 7) {
            obj.properties[192] = e.image;
            // Falls back to 2 when the object has neither a nonzero 237 nor a program.
            if (e.template_id != 0 && property(obj, 237) == 0 && obj.program.empty()) obj.properties[237] = 2;
        } else {
            obj.properties[188] = e.image;
            obj.properties[200] = 2;
        }
    }
    if (refused == 1) log(std::move(first_refusal));
    else if (refused > 1) log(fmt::format("{} (and {} more)", first_refusal, refused - 1));
    // A child that left has another parent by now and fails the test, while one that left and
    // returned keeps its newest place.
    for (const std::size_t p : moved_from)
        compact_last(objects[p].children, [&](std::size_t c) { return objects[c].parent == p; });
    if (roots_moved) compact_last(layers[layer].roots, [&](std::size_t r) { return in_roots.contains(r); });
    return left_out;
}

// Empties the slot and queues it for reuse. Lists that name the object are the caller's to clean,
// and script memory addresses must be gathered beforehand, since the reset loses them.
void FrontEnd::let_go_object(std::size_t i) {
    LayerObject& o = objects[i];
    // A slot whose generation would start again is retired: a handle kept
    // from its first generation would name the next object.
    const std::uint32_t next = o.generation + 1;
    o = LayerObject{.generation = next, .released = true};
    // These maps are keyed by slot index; leftovers would pass to the next object placed here.
    puppets.erase(i);
    text_failures.erase(i);
    for (ParticleSlot& p : particles)
        if (p.live && p.emitter == i) p.live = false;
    if (next < OBJECT_GENERATIONS) free_objects.push_back(i);
    else ++retired_objects;
}

// Releases the layer's objects, their script memory and the slot itself. A second call on a
// released slot does nothing, which keeps the slot from being queued twice.
void FrontEnd::release_layer(Memory& memory, std::size_t l) {
    if (l >= layers.size() || layers[l].released) return;
    release_layer_texts(l);
    // The blocks of all its objects go back at once.
    std::vector<std::uint32_t> blocks;
    // Addresses are gathered before let_go_object, which erases the user data holding them.
    for (const std::size_t i : layers[l].objects) {
        if (i >= objects.size() || objects[i].released) continue;
        LayerObject& o = objects[i];
        for (const UserData& u : o.user_data)
            if (u.handle != 0) blocks.push_back(u.handle);
        if (const auto p = puppets.find(i); p != puppets.end()) {
            for (const AnimSlot& s : p->second.slots)
                if (s.name_address != 0) blocks.push_back(s.name_address);
            puppets.erase(p);
        }
        let_go_object(i);
    }
    memory.free_all(blocks);
    // The slot may later hold another layer, so callbacks bound to this index must not outlive it.
    for (ScriptCallback* c : {&memcard.message_callback, &memcard.state_callback})
        if (c->layer == l) *c = ScriptCallback{};
    ScreenLayer& layer = layers[l];
    const std::uint32_t next = layer.generation + 1;
    layer = ScreenLayer{.users = 0, .active = false, .generation = next, .released = true};
    if (l < layer_input_block.size()) layer_input_block[l] = 0;
    if (next < LAYER_GENERATIONS) free_layers.push_back(l);
    else ++retired_layers;
}

void FrontEnd::relayout() {
    for (std::size_t l = 0; l < layers.size(); ++l) {
        if (!layers[l].active) continue;
        if (const std::size_t left_out = apply_layer_layout(l); left_out != 0)
            log(object_table_used_up()
                    ? fmt::format("{}: {} added objects left out: the front end's object table is used up",
                                  layers[l].name, left_out)
                    : fmt::format("{}: {} added objects left out: the layer holds at most {} objects", layers[l].name,
                                  left_out, layers[l].max_objects));
    }
}

// The hash must name an exported function of the module; an unknown module, a missing export and
// an export that is not a function give the same error.
VmResult<std::uint32_t> FrontEnd::call_handler(Vm& vm, std::size_t module, std::uint32_t hash,
                                               std::span<const std::uint32_t> args) {
    const Export* e = module < vm.modules.size() ? vm.modules[module].find_export(hash) : nullptr;
    if (e == nullptr || !e->is_function) return std::unexpected(VmError::no_function(hash));
    return vm.call(*this, e->address, args);
}

// Runs one handler slot on the layer's objects in list order and returns how many ran. Objects
// with flag 0x8 or no handler in the slot are passed over. The first failing handler ends the
// round, and its error replaces the count.
VmResult<std::uint32_t> FrontEnd::send(Vm& vm, std::size_t layer, std::size_t slot,
                                       std::span<const std::uint32_t> values) {
    // Handlers may add objects while the event runs.
    const std::vector<std::size_t> list = layers[layer].objects;
    const std::size_t module = layers[layer].module;
    std::uint32_t ran = 0;
    std::vector<std::uint32_t> args;
    for (const std::size_t i : list) {
        // Looked up by index on each round, because a handler that adds objects can move the
        // table.
        const std::uint32_t hash = objects[i].event_handlers[slot];
        if ((objects[i].flags & 0x8) != 0 || hash == 0) continue;
        // The object's handle comes first, then the values: send_layer_event with 5 calls the
        // handler with (handle, 5).
        args.assign(1, handle_of(objects, i));
        args.insert(args.end(), values.begin(), values.end());
        auto r = call_handler(vm, module, hash, args);
        if (!r) return std::unexpected(std::move(r.error()));
        ++ran;
    }
    return ran;
}

VmResult<std::uint32_t> FrontEnd::send_event(Vm& vm, std::size_t layer, std::size_t slot) {
    return send(vm, layer, slot, {});
}

VmResult<std::uint32_t> FrontEnd::send_layer_message(Vm& vm, std::size_t layer,
                                                     std::span<const std::uint32_t> values) {
    return send(vm, layer, 11, values);
}

VmResult<std::uint32_t> FrontEnd::send_layer_event(Vm& vm, std::size_t layer, std::uint32_t value) {
    const std::uint32_t values[1] = {value};
    return send(vm, layer, 11, values);
}

}  // namespace kro_plix
