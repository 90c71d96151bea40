// The layer-object natives: geometry, colour and state, the object tree,
// actions, wipes, the kind-specific properties and the puppets' clips.

#include <algorithm>
#include <bit>
#include <cmath>

#include "natives.hpp"

namespace kro_plix::natives {

namespace {

using R = VmResult<std::uint32_t>;

std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }
// Object properties are held as 32-bit words. This reads back the ones that carry a float, without
// converting the number.
float as_float(std::uint32_t v) { return std::bit_cast<float>(v); }

// The component that the name's last letter names.
std::size_t axis(std::string_view name) {
    // The letter is mapped to an index, so SetRotY gives 1 and SetA gives 3. A name with some
    // other last letter falls to 0, which matters when a new native is hooked up to one of the
    // handlers that call this.
    switch (name.back()) {
        case 'Y':
        case 'G': return 1;
        case 'Z':
        case 'B': return 2;
        case 'A': return 3;
        default: return 0;  // X, R
    }
}

// Runs `f` on the strictly looked-up object.
template <class F>
R with_strict(Call& c, F f) {
    // A failed lookup passes its error on unchanged, and f is not run. The setters mostly use this
    // form, while the getters use with_quiet, which hides a bad handle behind a 0.
    auto i = strict_object(c, 0);
    if (!i) return std::unexpected(std::move(i.error()));
    return f(c.fe.objects[*i], *i);
}

// Runs `f` on the object, or answers 0 for a bad handle.
template <class F>
R with_quiet(Call& c, F f) {
    const auto i = quiet_object(c, 0);
    if (!i) return 0;
    return f(c.fe.objects[*i], *i);
}

// Stores one raw word under the key. Callers with a float or a signed number must turn it into its
// 32-bit pattern first.
R set_property(Call& c, std::uint16_t key, std::uint32_t value) {
    return with_strict(c, [&](LayerObject& o, std::size_t) -> R {
        o.set_property(key, value);
        return 0;
    });
}

// Here a bad handle and a property that holds 0 give the same answer.
R get_property(Call& c, std::uint16_t key) {
    return with_quiet(c, [&](LayerObject& o, std::size_t) -> R { return o.property(key); });
}

// ---- geometry and state ----

R set_xyz(Call& c) {
    return with_strict(c, [&](LayerObject& o, std::size_t) -> R {
        // The handler serves X, Y and Z; the last letter of the name picks the component, and the
        // others keep their values.
        o.position[axis(c.name)] = c.float_arg(1);
        return 0;
    });
}
R set_w(Call& c) {
    return with_strict(c, [&](LayerObject& o, std::size_t) -> R {
        // The size arrives as a float but is kept in 16 bits. The cast to unsigned before the
        // narrowing makes large values wrap: 70000.0 is cut to 70000 and stored as 4464.
        const auto v = static_cast<std::uint16_t>(static_cast<std::uint32_t>(truncate(c.float_arg(1))));
        (c.name.back() == 'W' ? o.width : o.height) = v;
        return 0;
    });
}
R get_xyz(Call& c) {
    // The position goes back as the bit pattern of a float, whereas get_wh below returns the size
    // as a plain integer, even though both are set from float arguments.
    return with_quiet(c, [&](LayerObject& o, std::size_t) -> R { return bits(o.position[axis(c.name)]); });
}
R get_wh(Call& c) {
    return with_quiet(c, [&](LayerObject& o, std::size_t) -> R { return c.name.back() == 'W' ? o.width : o.height; });
}
R set_position(Call& c) {
    return with_strict(c, [&](LayerObject& o, std::size_t) -> R {
        // Sets the three coordinates together and puts the fourth component back to 0.
        o.position = {c.float_arg(1), c.float_arg(2), c.float_arg(3), 0.0f};
        return 0;
    });
}
R set_rgba(Call& c) {
    return with_strict(c, [&](LayerObject& o, std::size_t) -> R {
        o.colour = {c.float_arg(1), c.float_arg(2), c.float_arg(3), c.float_arg(4)};
        return 0;
    });
}
R set_channel(Call& c) {
    return with_strict(c, [&](LayerObject& o, std::size_t) -> R {
        // Changes one colour channel by the name's last letter, where R, G, B and A are 0 to 3, so
        // the other three are left alone.
        o.colour[axis(c.name)] = c.float_arg(1);
        return 0;
    });
}
R get_rot(Call& c) {
    return with_quiet(c, [&](LayerObject& o, std::size_t) -> R { return bits(o.rotation[axis(c.name)]); });
}
R set_rot(Call& c) {
    return with_strict(c, [&](LayerObject& o, std::size_t) -> R {
        o.rotation = {c.float_arg(1), c.float_arg(2), c.float_arg(3)};
        return 0;
    });
}
R set_rot_axis(Call& c) {
    return with_strict(c, [&](LayerObject& o, std::size_t) -> R {
        o.rotation[axis(c.name)] = c.float_arg(1);
        return 0;
    });
}
R get_flags(Call& c) {
    return with_quiet(c, [](LayerObject& o, std::size_t) -> R { return o.flags; });
}
R get_object_id(Call& c) {
    return with_quiet(c, [](LayerObject& o, std::size_t) -> R { return o.id; });
}
R calculated_extents(Call& c) {
    const auto i = quiet_object(c, 0);
    // Unlike the other getters, this one faults on a bad handle, because it has two output words
    // to fill and no quiet answer for them.
    if (!i) return std::unexpected(VmError::native("GetCalculatedExtents: no object"));
    // This call must come first: it is made for its effect on the objects, and properties 76 and
    // 80 are read after it.
    c.fe.layer_extents(*i, c.fe.disc.get());
    const LayerObject& o = c.fe.objects[*i];
    const std::uint32_t w = extent(as_float(o.property(76))), h = extent(as_float(o.property(80)));
    // The width is written before the height, so a bad second address leaves the width already
    // stored in the script's memory.
    if (auto r = c.vm.memory.write_u32(c.arg(1), w); !r) return std::unexpected(fault(r.error()));
    if (auto r = c.vm.memory.write_u32(c.arg(2), h); !r) return std::unexpected(fault(r.error()));
    return 0;
}

// ---- the object tree ----

// The objects looked at count against the caller's steps.
std::uint32_t first_with_id(Call& c, std::size_t layer, std::uint32_t id) {
    const FrontEnd& fe = c.fe;
    // A layer number beyond the list gives 0, the same answer as an id that is not found, and
    // costs no steps.
    if (layer >= fe.layers.size()) return 0;
    std::uint64_t looked = 0;
    std::uint32_t found = 0;
    // The search follows the order of the layer's object list and stops at the first match, so of
    // two objects with the same id the earlier one is returned.
    for (const std::size_t k : fe.layers[layer].objects) {
        ++looked;
        if (fe.objects[k].id == id) {
            found = handle_of(c.fe.objects, k);
            break;
        }
    }
    // The cost is charged whether or not the object was found. The division rounds down, so a
    // search through fewer than NATIVE_UNITS_PER_STEP objects is free.
    c.vm.charge(looked / NATIVE_UNITS_PER_STEP);
    return found;
}
R get_object(Call& c) {
    // The handle serves to name a layer: the search covers the whole layer of the given object,
    // not just its descendants.
    return with_quiet(c, [&](LayerObject& o, std::size_t) -> R { return first_with_id(c, o.layer, c.arg(1)); });
}
R get_child(Call& c) {
    return with_quiet(c, [&](LayerObject& o, std::size_t) -> R {
        const std::uint16_t n = c.half_arg(1);
        // The index is 16 bits wide, and values from 0x8000 up are negative numbers when read as
        // signed. An argument of -1 arrives as 0xFFFF and gives 0, as does an index past the last
        // child.
        if (n >= 0x8000 || n >= o.children.size()) return 0;
        return handle_of(c.fe.objects, o.children[n]);
    });
}
R get_sibling(Call& c) {
    return with_quiet(c, [&](LayerObject& o, std::size_t i) -> R {
        // An object without a parent has its siblings in the layer's list of roots, so both cases
        // can share the search below.
        const std::vector<std::size_t>& list = o.parent ? c.fe.objects[*o.parent].children : c.fe.layers[o.layer].roots;
        const auto it = std::find(list.begin(), list.end(), i);
        // The last object in the list has no next sibling and gives 0. The first half of the test
        // guards the second, since an end iterator must not be advanced.
        if (it == list.end() || it + 1 == list.end()) return 0;
        return handle_of(c.fe.objects, *(it + 1));
    });
}
R get_parent(Call& c) {
    // A root object has no parent and answers 0, which lets a script walk upwards until it meets
    // 0.
    return with_quiet(c, [&c](LayerObject& o, std::size_t) -> R { return o.parent ? handle_of(c.fe.objects, *o.parent) : 0; });
}
R get_child_count(Call& c) {
    // Counts direct children; deeper descendants are not included.
    return with_quiet(c, [](LayerObject& o, std::size_t) -> R { return static_cast<std::uint32_t>(o.children.size()); });
}
R get_user_param(Call& c) {
    // A bad handle and an unknown id both leave this null, and the code below treats them alike.
    const UserData* found = nullptr;
    if (const auto i = quiet_object(c, 0))
        for (const UserData& u : c.fe.objects[*i].user_data)
            if (u.id == c.arg(1)) {
                found = &u;
                break;
            }
    const std::uint32_t handle = found ? found->handle : 0, length = found ? found->length : 0;
    // The length is written even when nothing was found, as 0, so the script does not read an old
    // value there. A missing or null address skips the write.
    if (c.args.size() >= 3 && c.arg(2) != 0)
        if (auto r = c.vm.memory.write_u32(c.arg(2), length); !r) return std::unexpected(fault(r.error()));
    return handle;
}
R find_object_in_layer(Call& c) {
    const std::uint32_t h = c.arg(0);
    // A layer handle holds a slot and a generation. The kind of handle is checked first, then the
    // slot range before it is used as an index, and last the generation, which turns away a handle
    // kept from an earlier user of the same slot.
    if (!is_layer_handle(h)) return 0;
    const std::size_t layer = layer_handle_slot(h);
    if (layer >= c.fe.layers.size() || c.fe.layers[layer].released ||
        c.fe.layers[layer].generation != layer_handle_generation(h))
        return 0;
    return first_with_id(c, layer, c.arg(1));
}
// The result is a status and not a handle: 0 for found and 0xFFFFFFFF for not found. The handle
// itself goes out through the addresses in the second and third arguments.
R find_layer(Call& c) {
    for (std::size_t l = 0; l < c.fe.layers.size(); ++l) {
        // Inactive layers are passed over even if their name matches, and the first active match
        // in slot order wins.
        if (!c.fe.layers[l].active || c.fe.layers[l].name_hash != c.arg(0)) continue;
        // Both addresses receive the same handle, and a null one is skipped.
        if (c.args.size() >= 2)
            for (const std::size_t out : {std::size_t{1}, std::size_t{2}})
                if (c.arg(out) != 0)
                    if (auto r = c.vm.memory.write_u32(c.arg(out), layer_handle(l, c.fe.layers[l].generation)); !r)
                        return std::unexpected(fault(r.error()));
        return 0;
    }
    return 0xFFFF'FFFFu;
}

// ---- actions ----

R add(Call& c, Action a, std::uint32_t duration, std::uint32_t callback) {
    // Shared end of the natives that add an action: the object handle is argument 0 and the
    // action's id argument 1. The callers fill in the kind and its values, and pass duration and
    // callback separately because their places in the argument list differ.
    a.id = c.arg(1);
    a.callback = callback;
    if (auto r = c.fe.add_action(c.arg(0), a, duration); !r) return std::unexpected(std::move(r.error()));
    return 0;
}
// Builds an action with its target values. Kinds with fewer than three leave the rest at 0, and
// the fourth component is 0 as well.
Action action_of(std::uint8_t kind, std::array<float, 3> end = {}) {
    Action a;
    a.kind = kind;
    a.end = {end[0], end[1], end[2], 0.0f};
    return a;
}
// The single target value sits in the first component of end.
R add_alpha(Call& c) { return add(c, action_of(Action::Alpha, {c.float_arg(2), 0, 0}), c.arg(3), c.arg(4)); }
R add_colour(Call& c) {
    return add(c, action_of(Action::Colour, {c.float_arg(2), c.float_arg(3), c.float_arg(4)}), c.arg(5), c.arg(6));
}
R add_position(Call& c) {
    return add(c, action_of(Action::Position, {c.float_arg(2), c.float_arg(3), c.float_arg(4)}), c.arg(5), c.arg(6));
}
R add_size(Call& c) {
    // Width and height arrive as 16-bit integers and are turned into floats, since an action's end
    // values are floats for the different kinds.
    return add(c, action_of(Action::Size, {static_cast<float>(c.half_arg(2)), static_cast<float>(c.half_arg(3)), 0}),
               c.arg(4), c.arg(5));
}
R add_timer(Call& c) {
    // The action has to be added before its start value can be set, because add has no parameter
    // for it. If adding fails, the error is returned and no existing action is touched.
    if (auto r = add(c, action_of(Action::Timer), c.arg(3), c.arg(4)); !r) return r;
    return with_strict(c, [&](LayerObject& o, std::size_t) -> R {
        // Relies on the new action being the last in the object's list. The test for an empty list
        // protects the call of back().
        if (!o.actions.empty()) o.actions.back().start[0] = static_cast<float>(c.signed_arg(2));
        return 0;
    });
}
R add_animate(Call& c) {
    Action a = action_of(Action::Frames);
    a.kind_parameter = c.byte_flag_arg(4) ? 1 : 0;
    a.first_parameter = c.arg(2);
    // The fourth argument sets the direction: -1 when it is true and 1 when it is false.
    a.second_parameter = c.byte_flag_arg(3) ? -1 : 1;
    // The field is unsigned, so -999 is stored as 4294966297, and code that compares it must use
    // the same cast.
    a.last_frame = static_cast<std::uint32_t>(-999);
    return add(c, a, c.arg(5), c.arg(6));
}
// Spline actions: (h, id, duration, first, second, callback ...), the kind told by the name.
R add_spline(Call& c) {
    Action a = action_of(Action::Spline);
    a.first_parameter = c.arg(3);
    a.second_parameter = c.signed_arg(4);
    // Argument 5 is the callback for these natives except the relative spline, which replaces it
    // with argument 6 below.
    std::uint32_t callback = c.arg(5);
    // The order of these tests matters. The relative spline's name also begins with
    // LayerObj_Puppet_, so it must be matched by its ending before the puppet test, or it would
    // get kind 4 and the wrong callback. The model's name matches no test and keeps the default
    // kind_parameter.
    if (c.name.starts_with("LayerObj_SkyvaultCard_")) a.kind_parameter = 1;
    else if (c.name.starts_with("LayerObj_Camera_")) a.kind_parameter = 2;
    else if (c.name.starts_with("LayerObj_Sprite_")) {
        a.kind_parameter = 3;
        // The sprite form has one more argument after the callback, stored as 0 or 1.
        a.second = c.byte_flag_arg(6) ? 1 : 0;
    } else if (c.name.ends_with("_RelativeSpline")) {
        a.kind_parameter = 5;
        callback = c.arg(6);
    } else if (c.name.starts_with("LayerObj_Puppet_")) a.kind_parameter = 4;
    return add(c, a, c.arg(2), callback);
}
R kill_action(Call& c) {
    return with_quiet(c, [&](LayerObject& o, std::size_t) -> R {
        const auto it = std::find_if(o.actions.begin(), o.actions.end(), [&](const Action& a) { return a.id == c.arg(1); });
        if (it == o.actions.end()) return 0;
        // The action is copied because erasing it makes the iterator invalid. It is taken out of
        // the list before finish_action runs, so that function sees the object without it. If
        // several actions share the id, the first one goes.
        Action a = *it;
        o.actions.erase(it);
        finish_action(o, a);
        return 0;
    });
}

// ---- wipes ----

R activate_wipe(Call& c) {
    return with_strict(c, [&](LayerObject& o, std::size_t) -> R {
        const auto frames = c.fe.wipes.find(c.arg(1));
        // An unknown wipe answers 1 and leaves the layer's current wipe as it was; a started one
        // answers 0.
        if (frames == c.fe.wipes.end()) return 1;
        // The wipe belongs to the layer, so the object is just the way to reach it, and a second
        // call replaces the wipe in progress. The watchers are not touched here and carry over.
        WipeState& w = c.fe.layers[o.layer].wipe;
        w.frames = frames->second;
        w.reverse = c.byte_flag_arg(2);
        w.steps = c.args.size() >= 4 ? ticks(c.arg(3)) : 0;
        w.callback = c.arg(4);
        // Starts from the beginning, even if an earlier wipe on this layer had got part of the
        // way.
        w.step = 0;
        return 0;
    });
}
R add_wipe_watcher(Call& c) {
    const auto i = quiet_object(c, 0);
    // A bad handle is a fault here, with a message of its own, unlike the natives that answer 0.
    if (!i) return std::unexpected(VmError::native("AddWipeWatcher: no object"));
    const std::int32_t sign = c.args.size() < 4 ? 0 : c.signed_arg(3);
    WipeWatcher w;
    w.object = *i;
    w.id = c.arg(1);
    w.threshold = c.float_arg(2);
    // The fourth argument is reduced to its sign, so 7 becomes 1 and -3 becomes -1. A call that
    // does not pass it gets 0.
    w.comparison = sign > 0 ? 1 : sign < 0 ? -1 : 0;
    w.once = c.byte_flag_arg(4);
    auto& watchers = c.fe.layers[c.fe.objects[*i].layer].wipe.watchers;
    // Two limits apply: the number of watchers on this layer and the room in the shared queue.
    // When either is reached the watcher is left out and the queue is marked as having dropped
    // something, while the script still gets 0.
    if (watchers.size() < MAX_WIPE_WATCHERS && c.fe.queue_room(Queue::WipeWatchers)) watchers.push_back(w);
    else c.fe.queue_dropped[static_cast<std::size_t>(Queue::WipeWatchers)] = true;
    return 0;
}
R delete_wipe_watcher(Call& c) {
    return with_strict(c, [&](LayerObject& o, std::size_t) -> R {
        auto& watchers = c.fe.layers[o.layer].wipe.watchers;
        // The search looks at the ids of the whole layer's watchers and does not compare the
        // object, so an id should be unique within a layer. One watcher is removed per call, and
        // an unknown id is no error.
        const auto it = std::find_if(watchers.begin(), watchers.end(),
                                     [&](const WipeWatcher& w) { return w.id == c.arg(1); });
        if (it != watchers.end()) watchers.erase(it);
        return 0;
    });
}

// ---- texts ----

R text_set_string(Call& c) {
    auto i = strict_object(c, 0);
    if (!i) return std::unexpected(std::move(i.error()));
    LayerObject& o = c.fe.objects[*i];
    // The properties must be set before the text is formatted, since formatting works from the
    // object's current values. The index in property 232 changes only for the native whose name
    // ends in WithIndex.
    o.set_property(188, c.arg(1));
    if (c.name.ends_with("WithIndex")) o.set_property(232, c.arg(2));
    c.fe.format_text_object(c.vm, *i);
    return 0;
}
R text_reformat(Call& c) {
    auto i = strict_object(c, 0);
    if (!i) return std::unexpected(std::move(i.error()));
    c.fe.format_text_object(c.vm, *i);
    return 0;
}
R text_effect_flag(Call& c) {
    return with_strict(c, [&](LayerObject& o, std::size_t) -> R {
        std::uint32_t v = o.property(200);
        // One native turns the given bits on and the other turns them off: with 5 stored, setting
        // 2 gives 7, and resetting 4 from that gives 3. Without a mask the value is written back
        // unchanged.
        if (c.args.size() >= 2) v = c.name.ends_with("_SetEffectFlag") ? (v | c.arg(1)) : (v & ~c.arg(1));
        o.set_property(200, v);
        return 0;
    });
}

// ---- sliders, sprites, models, cameras, particles ----

R slider_set_value(Call& c) {
    return with_quiet(c, [&](LayerObject& o, std::size_t) -> R {
        // Property 196 holds the number of positions, and 188 and 192 the ends of the value range.
        // The value is mapped to a position from 0 to n - 1. With a range of 0 to 100 and 11
        // positions, 55 gives 10 * 0.55 = 5.5 and so position 5.
        const auto n = static_cast<std::int32_t>(o.property(196));
        const double lo = as_float(o.property(188)), hi = as_float(o.property(192));
        const double t = (static_cast<double>(c.float_arg(1)) - lo) / (hi - lo);
        // Subtracting as unsigned keeps the step down from the lowest int32 value defined.
        const auto last = static_cast<std::int32_t>(static_cast<std::uint32_t>(n) - 1);
        const auto p = static_cast<float>(static_cast<double>(last) * t);
        std::int32_t s = 0;
        // The conversion to an integer is made when the number is finite and fits in 32 bits;
        // otherwise s stays 0. This covers equal ends of the range, where the division gives
        // infinity or NaN. Negative positions are raised to 0.
        if (std::isfinite(p) && std::fabs(p) < 2147483648.0f) s = std::max(truncate(p), 0);
        // Values past the upper end stop at the last position: 250 in the example above gives 25
        // and is cut to 10.
        if (!(s < n)) s = last;
        o.set_property(200, static_cast<std::uint32_t>(s));
        // The callback is not run here but left in c.request for the caller of the native. It is
        // asked for even when the position is the same as before, and carries the object's handle,
        // the new position and property 204.
        if (const std::uint32_t handler = o.property(228); handler != 0)
            c.request = CallbackRequest{o.layer, handler, {c.arg(0), static_cast<std::uint32_t>(s), o.property(204), 0}};
        return 0;
    });
}
R animated_set_resource(Call& c) {
    return with_strict(c, [&](LayerObject& o, std::size_t) -> R {
        o.set_property(192, c.arg(1));
        // A positive third argument also replaces property 196 and puts 200 and 236 back to 0.
        // Without one, or with 0 or a negative number, the resource changes while these three keep
        // their values.
        if (c.args.size() >= 3 && c.signed_arg(2) > 0) {
            o.set_property(196, c.arg(2));
            o.set_property(200, 0);
            o.set_property(236, 0);
        }
        return 0;
    });
}
R animated_reset(Call& c) {
    return with_strict(c, [](LayerObject& o, std::size_t) -> R {
        // Property 208 goes back to the value kept in 204, so this works as often as needed as
        // long as 204 is left alone. 204 is the source here and is not written.
        o.set_property(208, o.property(204));
        o.set_property(212, 0);
        return 0;
    });
}
R animated_goto_label(Call& c) {
    return with_strict(c, [&](LayerObject& o, std::size_t) -> R {
        // The labels lie in consecutive words from property 216, so label 3 is read from 228.
        const std::uint32_t v = o.property(static_cast<std::uint16_t>(216 + 4 * c.byte_arg(1)));
        // A label that holds 0 is treated as not there, and the sprite goes on as before.
        if (v == 0) return 0;
        o.set_property(208, v);
        // Runs after 208 has been changed, so the program is stepped from the label straight away.
        step_program(o);
        return 0;
    });
}
R particle_set_desc(Call& c) {
    // The 19 words are read in full before the object is looked up or changed. A fault part of the
    // way through therefore leaves the old description whole.
    std::array<std::uint32_t, 19> words{};
    for (std::uint32_t k = 0; k < words.size(); ++k) {
        auto w = c.vm.memory.read_u32(c.arg(1) + 4 * k);
        if (!w) return std::unexpected(fault(w.error()));
        words[k] = *w;
    }
    return with_strict(c, [&](LayerObject& o, std::size_t) -> R {
        // The words go to properties 192 to 264 in steps of four, in the order they had in memory.
        // Property 272 is set once they are all in place.
        for (std::size_t k = 0; k < words.size(); ++k) o.set_property(static_cast<std::uint16_t>(192 + 4 * k), words[k]);
        o.set_property(272, 1);
        return 0;
    });
}

// ---- puppets ----

PuppetState* puppet_of(Call& c, std::size_t& index) {
    // Gives null for a bad handle and also for a valid object without puppet state, so callers
    // handle both with one test. The index is written on success alone.
    const auto i = quiet_object(c, 0);
    if (!i) return nullptr;
    const auto it = c.fe.puppets.find(*i);
    if (it == c.fe.puppets.end()) return nullptr;
    index = *i;
    return &it->second;
}

// The clip parameter that a selector argument asks for; a selector the call
// does not pass, and values without a meaning, give 0.
std::uint32_t by_selector(const Call& c, std::size_t at) {
    if (c.args.size() <= at) return 0;
    switch (c.signed_arg(at)) {
        // -1 selects the same rule that play_anim uses for its variants without a selector: 0 if
        // argument 2 is 1, and otherwise 1.
        case -1: return c.arg(2) != 1 ? 1 : 0;
        case 1: return 4;
        case 2: return 1;
        default: return 0;
    }
}

R play_anim(Call& c) {
    std::size_t index = 0;
    // The puppet is checked before the clip name is read, so a call on an object that is not a
    // puppet answers 0 even if the name's address is bad.
    if (puppet_of(c, index) == nullptr) return 0;
    auto clip = c.string_arg(1);
    if (!clip) return std::unexpected(fault(clip.error()));
    // The rest of the name after PlayAnim tells the variant, such as CBID for
    // LayerObj_Puppet_PlayAnimCBID. The variants differ in where the later arguments lie. The last
    // branch takes whatever is left, so a new variant needs its own test before it.
    const std::string_view variant = c.name.substr(std::string_view("LayerObj_Puppet_PlayAnim").size());
    std::uint32_t callback = 0, overlay = 0, slot = 0, parameter = 0;
    if (variant.empty()) {
        parameter = c.arg(2) != 1 ? 1 : 0;
    } else if (variant == "CB") {
        callback = c.arg(4);
        parameter = c.arg(2) != 1 ? 1 : 0;
    } else if (variant == "Flags") {
        parameter = by_selector(c, 4);
    } else if (variant == "CBFlags") {
        callback = c.arg(4);
        parameter = by_selector(c, 5);
    } else if (variant == "CBID") {
        callback = c.arg(4);
        slot = c.arg(5);
        parameter = by_selector(c, 6);
    } else if (variant == "Overlay") {
        overlay = c.arg(4);
        parameter = by_selector(c, 5);
    } else {  // OverlayCB
        callback = c.arg(4);
        overlay = c.arg(5);
        parameter = by_selector(c, 6);
    }
    if (auto r = c.fe.play_puppet_anim(c.vm, index, *clip, c.arg(2), c.arg(3), parameter, callback, overlay, slot); !r)
        return std::unexpected(std::move(r.error()));
    return 0;
}
R fade_secondary(Call& c) {
    std::size_t index = 0;
    PuppetState* p = puppet_of(c, index);
    if (p == nullptr) return 0;
    const float time = c.float_arg(1);
    const bool up = c.name.find("FadeUp") != std::string_view::npos;
    // Sets the target and the speed, leaving the current level for the controller to move. The
    // rate is the full range divided by the time, with its sign giving the direction: a time of
    // 0.5 gives 2 for fading up and -2 for fading down.
    p->controller.level_target = up ? 1.0f : 0.0f;
    p->controller.level_rate = (up ? 1.0f : -1.0f) / time;
    return 0;
}
R look_at(Call& c) {
    std::size_t index = 0;
    PuppetState* p = puppet_of(c, index);
    if (p == nullptr) return 0;
    // The flag goes with the point: it marks the point as in use, and a later call simply replaces
    // the coordinates.
    p->look_at = 1;
    p->look_at_point = {c.float_arg(1), c.float_arg(2), c.float_arg(3)};
    return 0;
}

// Names and handlers are tied together more closely than they look. axis() reads the last letter,
// add_spline the beginning and end, and play_anim the text after a fixed prefix, so an entry must
// be spelled in the form its handler expects. The short lambdas cover natives that just read or
// write one property, whose key depends on the kind of object: a resource is 188 for a sprite but
// 192 for an animated sprite.
constexpr Handlers HANDLERS[] = {
    {"LayerObj_SetX", set_xyz},
    {"LayerObj_SetY", set_xyz},
    {"LayerObj_SetZ", set_xyz},
    {"LayerObj_SetW", set_w},
    {"LayerObj_SetH", set_w},
    {"LayerObj_GetX", get_xyz},
    {"LayerObj_GetY", get_xyz},
    {"LayerObj_GetZ", get_xyz},
    {"LayerObj_GetW", get_wh},
    {"LayerObj_GetH", get_wh},
    {"LayerObj_GetFlags", get_flags},
    {"LayerObj_GetObjectID", get_object_id},
    {"LayerObj_SetPosition", set_position},
    {"LayerObj_SetRGBA", set_rgba},
    {"LayerObj_SetR", set_channel},
    {"LayerObj_SetG", set_channel},
    {"LayerObj_SetB", set_channel},
    {"LayerObj_SetA", set_channel},
    {"LayerObj_GetRotX", get_rot},
    {"LayerObj_GetRotY", get_rot},
    {"LayerObj_GetRotZ", get_rot},
    {"LayerObj_SetRot", set_rot},
    {"LayerObj_SetRotX", set_rot_axis},
    {"LayerObj_SetRotY", set_rot_axis},
    {"LayerObj_SetRotZ", set_rot_axis},
    {"LayerObj_GetCalculatedExtents", calculated_extents},
    {"LayerObj_GetObject", get_object},
    {"LayerObj_GetChildObject", get_child},
    {"LayerObj_GetSiblingObject", get_sibling},
    {"LayerObj_GetParentObject", get_parent},
    {"LayerObj_GetChildCount", get_child_count},
    {"LayerObj_GetUserParam", get_user_param},
    {"General_FindObjectInLayer", find_object_in_layer},
    {"General_FindLayer", find_layer},
    {"LayerObj_KillAction", kill_action},
    {"LayerObj_AddAction_Alpha", add_alpha},
    {"LayerObj_AddAction_Colour", add_colour},
    {"LayerObj_AddAction_Position", add_position},
    {"LayerObj_AddAction_Timer", add_timer},
    {"LayerObj_AddAction_Size", add_size},
    {"LayerObj_Sprite_AddAction_Animate", add_animate},
    {"LayerObj_Model_AddAction_Spline", add_spline},
    {"LayerObj_SkyvaultCard_AddAction_Spline", add_spline},
    {"LayerObj_Camera_AddAction_Spline", add_spline},
    {"LayerObj_Sprite_AddAction_Spline", add_spline},
    {"LayerObj_Puppet_AddAction_Spline", add_spline},
    {"LayerObj_Puppet_AddAction_RelativeSpline", add_spline},
    {"LayerObj_ActivateWipe", activate_wipe},
    {"LayerObj_AddWipeWatcher", add_wipe_watcher},
    {"LayerObj_DeleteWipeWatcher", delete_wipe_watcher},
    {"LayerObj_Text_GetStringID", [](Call& c) { return get_property(c, 188); }},
    {"LayerObj_Text_SetStringID", text_set_string},
    {"LayerObj_Text_SetStringIDWithIndex", text_set_string},
    {"LayerObj_Text_ForceReformatting", text_reformat},
    {"LayerObj_Text_SetEffectFlag", text_effect_flag},
    {"LayerObj_Text_ResetEffectFlag", text_effect_flag},
    {"LayerObj_Slider_SetValue", slider_set_value},
    {"LayerObj_Sprite_GetResourceID", [](Call& c) { return get_property(c, 188); }},
    {"LayerObj_Sprite_SetResourceID", [](Call& c) { return set_property(c, 188, c.arg(1)); }},
    {"LayerObj_AnimatedSprite_GetResourceID", [](Call& c) { return get_property(c, 192); }},
    {"LayerObj_AnimatedSprite_SetResourceID", animated_set_resource},
    {"LayerObj_AnimatedSprite_ResetAnimation", animated_reset},
    {"LayerObj_AnimatedSprite_GotoLabel", animated_goto_label},
    {"LayerObj_AnimatedSprite_SetFrame", [](Call& c) { return set_property(c, 200, c.byte_arg(1)); }},
    {"LayerObj_Model_SetResource", [](Call& c) { return set_property(c, 188, c.arg(1)); }},
    {"LayerObj_Model_SetRotationMode", [](Call& c) { return set_property(c, 212, c.byte_arg(1)); }},
    {"LayerObj_SkyvaultCard_SetRotationMode", [](Call& c) { return set_property(c, 216, c.byte_arg(1)); }},
    {"LayerObj_Camera_SetInterest", [](Call& c) { return set_property(c, 188, c.arg(1)); }},
    {"LayerObj_Camera_SetFocusInterest", [](Call& c) { return set_property(c, 192, c.arg(1)); }},
    {"LayerObj_Particle_SetDesc", particle_set_desc},
    {"LayerObj_Puppet_PlayAnim", play_anim},
    {"LayerObj_Puppet_PlayAnimCB", play_anim},
    {"LayerObj_Puppet_PlayAnimFlags", play_anim},
    {"LayerObj_Puppet_PlayAnimCBFlags", play_anim},
    {"LayerObj_Puppet_PlayAnimCBID", play_anim},
    {"LayerObj_Puppet_PlayAnimOverlay", play_anim},
    {"LayerObj_Puppet_PlayAnimOverlayCB", play_anim},
    {"LayerObj_Puppet_FadeDownSecondaryAnims", fade_secondary},
    {"LayerObj_Puppet_FadeUpSecondaryAnims", fade_secondary},
    {"LayerObj_Puppet_LookAtPosition", look_at},
};

}  // namespace

// Gives the table out as a span over static storage, so the caller need not copy it.
std::span<const Handlers> object_handlers() { return HANDLERS; }

}  // namespace kro_plix::natives
