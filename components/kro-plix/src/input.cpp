// Input events, focus, menus, starting a layer and pending script callbacks.

#include <algorithm>

#include "kro_plix/frontend.hpp"

namespace kro_plix {

namespace {

// An absent key reads as 0, so callers treat 0 as not set.
std::uint32_t property(const LayerObject& o, std::uint16_t key) {
    const auto it = o.properties.find(key);
    return it == o.properties.end() ? 0 : it->second;
}

// The item's place among the menu's children; their count when it is none of them.
std::size_t position_of(const LayerObject& menu, std::size_t item) {
    const auto it = std::find(menu.children.begin(), menu.children.end(), item);
    return static_cast<std::size_t>(it - menu.children.begin());
}

// Blocks queue kinds 2 to 4 only; focus events still reach the object.
constexpr std::uint32_t FLAG_NO_INPUT = 0x1;
// Hides the object from all events in dispatch_input and keeps start_layer from refreshing it as a
// menu.
constexpr std::uint32_t FLAG_DISABLED = 0x8;
// Required both to receive focus events and to be chosen by a menu.
constexpr std::uint32_t FLAG_SELECTABLE = 0x10;
constexpr std::uint32_t FLAG_FOCUS = 0x20;

}  // namespace

// Moves raw kinds 0, 1 and 2 up to 2, 3 and 4, because queue kinds 0 and 1 mean focus gained and
// lost. Kind 0xFF ends the list and other kinds are skipped.
void FrontEnd::take_input() {
    for (const RawInputEvent& e : key_state.events(input_switch)) {
        if (e.kind == 0xFF) break;
        switch (e.kind) {
            case 0: input_queue.push_back({2, e.source, e.first, e.second}); break;
            case 1: input_queue.push_back({3, e.source, e.first, 0}); break;
            case 2: input_queue.push_back({4, e.source, e.first, 0}); break;
            default: break;
        }
    }
}

// Offers each queued event to the objects of all active layers, in layer order. A failing handler
// does not stop delivery; the last error is kept and returned at the end.
VmResult<void> FrontEnd::dispatch_input(Vm& vm) {
    VmResult<void> last;
    auto remember = [&](auto&& r) {
        if (!r) last = std::unexpected(std::move(r.error()));
    };
    // Handlers queue further events (focus changes); a bounded count per call,
    // and so per tick, ends a handler that keeps queueing its own.
    for (std::size_t delivered = 0; !input_queue.empty(); ++delivered) {
        if (delivered == MAX_INPUT_EVENTS) {
            log(fmt::format("input: {} events delivered in one tick; {} more dropped",
                                            MAX_INPUT_EVENTS, input_queue.size()));
            input_queue.clear();
            break;
        }
        const InputEvent ev = input_queue.front();
        input_queue.pop_front();
        if (ev.kind == 0xFF) break;
        // Fixed before any handler runs, so a layer added by one does not see the current event.
        const std::size_t layer_count = layers.size();
        for (std::size_t l = 0; l < layer_count; ++l) {
            if (!layers[l].active) continue;
            // A copy, because a handler may change the layer's object list while this loop walks
            // it.
            const std::vector<std::size_t> list = layers[l].objects;
            const std::size_t module = layers[l].module;
            for (const std::size_t i : list) {
                if ((objects[i].flags & FLAG_DISABLED) != 0) continue;
                const std::uint32_t handle = handle_of(objects, i);
                const auto& handlers = objects[i].event_handlers;
                if (ev.kind == 0 || ev.kind == 1) {
                    // Objects without either focus handler are passed over before the flag
                    // changes, so their FLAG_FOCUS is not kept up.
                    if (handlers[3] == 0 && handlers[4] == 0) continue;
                    // Focus events carry an id, not a handle, so each selectable object with that
                    // id in an active layer reacts.
                    if ((objects[i].flags & FLAG_SELECTABLE) == 0 || objects[i].id != ev.first) continue;
                    if (ev.kind == 0) objects[i].flags |= FLAG_FOCUS;
                    else objects[i].flags &= ~(FLAG_FOCUS | FLAG_DISABLED);
                    const std::uint32_t hash = handlers[ev.kind == 0 ? 3 : 4];
                    if (hash != 0) {
                        const std::uint32_t args[1] = {handle};
                        remember(call_handler(vm, module, hash, args));
                    }
                    continue;
                }
                if (ev.kind < 2 || ev.kind > 4) continue;
                const std::uint32_t flags = objects[i].flags;
                const bool menu = objects[i].kind == 1;
                if ((flags & FLAG_NO_INPUT) != 0) continue;
                // A menu goes on without handlers, since it moves its selection by itself.
                if (!menu && handlers[5] == 0 && handlers[6] == 0 && handlers[9] == 0) continue;
                // Layers beyond the end of the block list count as not blocked.
                if (l < layer_input_block.size() && layer_input_block[l] != 0) continue;
                if ((flags & 0x1FA0) == 0) continue;
                // Each source has its own bit from 0x80 upwards: source 2 needs 0x200. The limit
                // of 25 keeps the shift within 32 bits, as source 24 reaches bit 31.
                const bool accepts =
                    (flags & 0x1F80) != 0 && ev.source < 25 && (flags & (0x80u << ev.source)) != 0;
                if (!accepts) continue;
                if (ev.kind == 3 || ev.kind == 4) {
                    const std::size_t slot = ev.kind == 3 ? 5 : 6;
                    // Kinds 3 and 4 are delivered only with bit 0 of first set.
                    if ((ev.first & 1) == 0 || handlers[slot] == 0) continue;
                    const std::uint32_t args[5] = {handle, ev.kind == 3 ? 2u : 3u, ev.source, ev.first, 0};
                    remember(call_handler(vm, module, handlers[slot], args));
                    continue;
                }
                if (menu) {
                    const std::uint32_t menu_flags = property(objects[i], 188);
                    // Bit 1 of first is needed to move. With first = 3 the menu moves in any case;
                    // with first = 2 it moves only if bit 1 of property 188 is clear. Property
                    // 192, the selected child's handle, must also be set.
                    if ((ev.first & 2) != 0 && ((ev.first & 1) != 0 || (menu_flags & 2) == 0) &&
                        property(objects[i], 192) != 0) {
                        const bool sideways = (menu_flags & 1) != 0;
                        // When both direction bits are set, back wins because it is tested first.
                        const std::uint32_t back = sideways ? 0x40 : 0x10, forward = sideways ? 0x80 : 0x20;
                        VmResult<void> moved;
                        if ((ev.second & back) != 0) moved = move_menu_selection(vm, module, i, false);
                        else if ((ev.second & forward) != 0) moved = move_menu_selection(vm, module, i, true);
                        // A failed move also skips the menu's own handler 9, which otherwise runs
                        // after the move.
                        if (!moved) {
                            remember(moved);
                            continue;
                        }
                    }
                }
                // Read again through objects, because the move may have run script code that
                // changed the handlers or moved the objects in memory.
                const std::uint32_t hash = objects[i].event_handlers[9];
                if (hash != 0) {
                    const std::uint32_t args[5] = {handle, 1, ev.source, ev.first, ev.second};
                    remember(call_handler(vm, module, hash, args));
                }
            }
        }
    }
    return last;
}

// Queues kind 0 for the selected child and kind 1 for the others. Property 192 must be up to date
// first; the flags change later, when dispatch_input delivers the events.
void FrontEnd::queue_menu_focus(std::size_t menu) {
    const std::uint32_t current = property(objects[menu], 192);
    for (const std::size_t child : objects[menu].children)
        input_queue.push_back(
            {static_cast<std::uint8_t>(handle_of(objects, child) == current ? 0 : 1), 0, objects[child].id, 0});
}

// Reloads the position from the store entry named by property 200, if there is one, then settles
// on the first selectable child at or after it. Properties 196 and 192 end up holding that child's
// position and handle.
VmResult<void> FrontEnd::refresh_menu(Memory& memory, std::size_t menu) {
    const std::uint32_t entry_hash = property(objects[menu], 200);
    if (entry_hash != 0)
        if (const DataStoreEntry* e = find_store_entry(entry_hash)) {
            // Kept so that select_menu_item can write the new position back to the same address.
            objects[menu].properties[204] = e->address;
            auto v = memory.read_u16(e->address);
            if (!v) return std::unexpected(VmError::memory(Fault{e->address, 2}));
            objects[menu].properties[196] = *v;
        }
    LayerObject& m = objects[menu];
    const std::size_t p = property(m, 196) & 0xFFFF;
    // The search does not wrap: from position 2, with child 2 not selectable and child 3
    // selectable, it settles on 3, and children 0 and 1 are not tried.
    for (std::size_t k = p; k < m.children.size(); ++k)
        if ((objects[m.children[k]].flags & FLAG_SELECTABLE) != 0) {
            m.properties[196] = static_cast<std::uint32_t>(k);
            m.properties[192] = handle_of(objects, m.children[k]);
            queue_menu_focus(menu);
            return {};
        }
    // Nothing was found, so the position goes past the last child: with 4 children, 1 becomes 4
    // and 9 stays 9. No focus events are queued.
    m.properties[196] = static_cast<std::uint32_t>(std::max(p, m.children.size()));
    m.properties[192] = 0;
    return {};
}

VmResult<void> FrontEnd::select_menu_item(Memory& memory, std::size_t menu, std::size_t item) {
    const std::uint32_t old = property(objects[menu], 192);
    if (is_object_handle(old)) {
        // Choosing the selected item again queues nothing and writes nothing.
        if (old == handle_of(objects, item)) return {};
        if (const auto old_index = object_of_handle(objects, old))
            input_queue.push_back({1, 0, objects[*old_index].id, 0});
    }
    // Queued after the loss event, so that if both items share an id, the focus gained is what
    // remains.
    input_queue.push_back({0, 0, objects[item].id, 0});
    objects[menu].properties[192] = handle_of(objects, item);
    const std::uint32_t addr = property(objects[menu], 204);
    // Address 0 means no store entry is tied to the menu. A failed write is reported after the
    // selection has already changed, and that change stands.
    if (addr != 0) {
        const auto pos = static_cast<std::uint16_t>(position_of(objects[menu], item));
        // Low byte first: position 258 is written as 2, 1.
        const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(pos), static_cast<std::uint8_t>(pos >> 8)};
        if (!memory.write(addr, bytes)) return std::unexpected(VmError::memory(Fault{addr, 2}));
    }
    return {};
}

// Lists the candidate positions in the order of travel, selects the first selectable one, then
// calls the menu's script function for that kind of move. Without a candidate nothing changes and
// no script runs.
VmResult<void> FrontEnd::move_menu_selection(Vm& vm, std::size_t module, std::size_t menu, bool forward) {
    const std::uint32_t current = property(objects[menu], 192);
    const std::vector<std::size_t> children = objects[menu].children;
    if (!is_object_handle(current) || children.empty()) return {};
    // A handle that no longer resolves becomes an index no child has, so c equals the child count.
    // Going back then starts at the last child, and going forward finds something only if the menu
    // wraps.
    const std::size_t current_index = object_of_handle(objects, current).value_or(objects.size());
    const std::size_t c = position_of(objects[menu], current_index);
    const bool wraps = (property(objects[menu], 188) & 4) != 0;
    const std::size_t n = children.size();

    // With 5 children and position 2, forward gives 3, 4 and, when wrapping, 0, 1; backward gives
    // 1, 0 and then 4, 3. The current position is left out.
    std::vector<std::size_t> order;  // candidate positions
    if (forward) {
        for (std::size_t k = c + 1; k < n; ++k) order.push_back(k);
        if (wraps)
            for (std::size_t k = 0; k < std::min(c, n); ++k) order.push_back(k);
    } else {
        for (std::size_t k = std::min(c, n); k-- > 0;) order.push_back(k);
        if (wraps)
            for (std::size_t k = n; k-- > c + 1;) order.push_back(k);
    }
    std::optional<std::size_t> next;
    for (const std::size_t k : order)
        if ((objects[children[k]].flags & FLAG_SELECTABLE) != 0) {
            next = k;
            break;
        }
    if (!next) return {};
    if (auto r = select_menu_item(vm.memory, menu, children[*next]); !r) return r;
    const bool wrapped = forward ? *next < c : *next > c;
    // Forward uses property 220, or 212 after a wrap; backward uses 216, or 208 after a wrap.
    const auto key = static_cast<std::uint16_t>(208 + 4 * (forward ? 1 : 0) + 8 * (wrapped ? 0 : 1));
    const std::uint32_t hash = property(objects[menu], key);
    if (hash == 0) return {};
    // current was read before the selection changed, so the script gets both the old and the new
    // handle.
    const std::uint32_t args[4] = {handle_of(objects, menu), handle_of(objects, menu), current, handle_of(objects, children[*next])};
    auto r = vm.call_export(*this, module, hash, args);
    if (!r) return std::unexpected(std::move(r.error()));
    return {};
}

// Settles the menus first, so the script handling event 1 finds a valid selection. If the event
// fails, the second pass is skipped.
VmResult<std::uint32_t> FrontEnd::start_layer(Vm& vm, std::size_t layer) {
    std::vector<std::pair<std::size_t, std::uint32_t>> menus;
    const std::vector<std::size_t> list = layers[layer].objects;
    for (const std::size_t i : list) {
        if (objects[i].kind != 1 || (objects[i].flags & FLAG_DISABLED) != 0) continue;
        if (auto r = refresh_menu(vm.memory, i); !r) return std::unexpected(std::move(r.error()));
        // The position before the event, kept to notice menus that the script repositions.
        menus.emplace_back(i, property(objects[i], 196));
    }
    auto ran = send_event(vm, layer, 1);
    if (!ran) return ran;
    // A changed position alone leaves the selected handle and focus behind, so the menu is
    // refreshed again. If property 200 names a store entry, the value stored there overrides the
    // script's.
    for (const auto& [menu, before] : menus)
        if (property(objects[menu], 196) != before)
            if (auto r = refresh_menu(vm.memory, menu); !r) return std::unexpected(std::move(r.error()));
    return ran;
}

VmResult<void> FrontEnd::run_callbacks(Vm& vm) {
    // Emptied before anything runs, so callbacks queued by these ones wait for the next call.
    const std::vector<PendingCallback> pending = std::exchange(pending_callbacks, {});
    for (const PendingCallback& p : pending) {
        const std::uint32_t args[1] = {p.value};
        // The first failure ends the run, and the callbacks after it are discarded with the local
        // list.
        if (auto r = call_handler(vm, static_cast<std::size_t>(p.module), p.hash, args); !r)
            return std::unexpected(std::move(r.error()));
    }
    return {};
}

}  // namespace kro_plix
