// Layers loaded from assembled script objects: events, input, focus and menus.

#include <gtest/gtest.h>

#include "kro_formats/name_hash.hpp"
#include "kro_plix/frontend.hpp"
#include "kro_testkit/vso_asm.hpp"

using namespace kro_plix;
using kro_formats::name_hash;

namespace {

// A handler that logs its name and its first n arguments in hex.
std::string handler(const std::string& name, int n) {
    // The callee argument area holds the format address plus one word for each logged argument, so
    // four arguments give "enter 0 20". The format address is pushed first because PLIX_Printf
    // takes it as its first argument, and its label must match the one handler_format() emits.
    std::string s = fmt::format("func {}\nenter 0 {}\naddrg fmt_{}\nargp\n", name, 4 * (n + 1), name);
    // Parameter k of the handler sits at byte offset 4 * k, so it is loaded and pushed on in the
    // order it arrived.
    for (int k = 0; k < n; ++k) s += fmt::format("addrf {}\nindiri4\nargi\n", 4 * k);
    return s + "cnstp4 @PLIX_Printf\ncallv\nretv\nend\n";
}
// Builds the literal that handler() refers to. The count of %x must equal the n given to
// handler(): "Fwd" with 4 becomes "Fwd %x %x %x %x".
std::string handler_format(const std::string& name, int n) {
    std::string f = name;
    for (int k = 0; k < n; ++k) f += " %x";
    return fmt::format("fmt_{}:\nstring \"{}\"\n", name, f);
}

// One scripted handler and how many of its arguments it logs. menu_layer() walks the same table
// for code and for literals, which keeps each function and its format string in step.
struct Handler {
    std::string name;
    int args;
};
// The counts shape the expected log lines: focus handlers show the object alone, input handlers
// show five values, and menu moves show four. A changed count here changes the text the tests
// compare.
const Handler HANDLERS[] = {{"Start", 1}, {"Focus", 1}, {"Blur", 1},  {"Press", 5}, {"Kind3", 5},
                            {"Kind4", 5}, {"Back", 4},  {"Fwd", 4},   {"WrapBack", 4}, {"WrapFwd", 4},
                            {"Msg", 2}};

// Handlers are named in layer data by hash, so a property value or an event slot is compared with
// h("Fwd") and not with an address.
std::uint32_t h(const char* name) { return name_hash(name); }

// One menu (id 1) of three sprites (ids 11, 12, 13); the first sprite has
// focus handlers and a press handler.
std::string menu_layer(std::uint32_t menu_flags) {
    // The header value 0xC0FFEE comes back as the layer's name hash, as the resource bank of its
    // sprites, and as the key under which added objects are looked up.
    std::string src = "header 0xC0FFEE\nimport PLIX_Printf 0x6462FA0B\n.code\n";
    for (const Handler& x : HANDLERS) src += handler(x.name, x.args);
    // The arguments fill the placeholders strictly in order: menu flags, event slots 1 and 11,
    // then the four menu handlers. Slot 1 runs when the layer starts and slot 11 receives
    // messages. After loading, the forward handler is found under property 220 and the forward
    // wrap handler under 212.
    src += fmt::format(
        ".data\n_LayerData:\n"
        "object BMNU {} tail 1 0\n"
        "property OVNT 1 {}\nproperty OVNT 11 {}\n"
        "property BMNE 0 {}\nproperty BMNE 1 {}\nproperty BMNE 2 {}\nproperty BMNE 3 {}\n",
        menu_flags, h("Start"), h("Msg"), h("WrapBack"), h("WrapFwd"), h("Fwd"), h("Back"));
    // The second number of each sprite is its resource (5, 6, 7) and the first number after "tail"
    // is its id (11, 12, 13). Only this first sprite has handlers, so focus changes on the other
    // two leave no log line unless a test installs one.
    src += fmt::format("object SPRT 0 5 0 0 0 0 0 0 0 0 tail 11 0\nproperty OVNT 3 {}\nproperty OVNT 4 {}\n"
                       "property OVNT 9 {}\nproperty OVNT 5 {}\nproperty OVNT 6 {}\nclose 0\n",
                       h("Focus"), h("Blur"), h("Press"), h("Kind3"), h("Kind4"));
    src += "object SPRT 0 6 0 0 0 0 0 0 0 0 tail 12 0\nclose 1\n";
    src += "object SPRT 0 7 0 0 0 0 0 0 0 0 tail 13 0\nclose 1\n";
    src += "close 1\nword 0\nexport _LayerData\n.lit\n";
    for (const Handler& x : HANDLERS) src += handler_format(x.name, x.args);
    return src;
}

// Loads the menu script into a fresh machine and front end. Construction follows a fixed path:
// assemble, link, resolve imports against the front end so that the handlers can log, then add the
// layer from the same bytes. Failures are recorded as test failures and fall back to empty bytes
// or index 0, so construction still finishes.
struct Screen {
    Vm vm;
    FrontEnd fe;
    std::size_t layer = 0;
    std::vector<std::uint8_t> bytes;

    explicit Screen(std::uint32_t menu_flags = 0) {
        auto a = kro_testkit::assemble_vso(menu_layer(menu_flags));
        EXPECT_TRUE(a.has_value()) << a.error();
        bytes = a ? a->bytes : std::vector<std::uint8_t>{};
        const auto mod = vm.link("menu.vso", bytes);
        EXPECT_TRUE(mod.has_value()) << mod.error().to_string();
        vm.resolve_imports(fe);
        auto l = fe.add_layer(vm, mod.value_or(0), bytes);
        EXPECT_TRUE(l.has_value()) << l.error().to_string();
        layer = l.value_or(0);
        // The menu takes input from source 0; its items can be selected.
        if (fe.objects.size() == 4) {
            // These assignments replace whatever flags loading set. Bit 0x80 accepts input from
            // source 0, 0x100 from source 1, 0x10 makes an item selectable, and 0x8 disables an
            // object. The wrap flag given as menu_flags still works after this overwrite, so it
            // does not depend on this field.
            fe.objects[0].flags = 0x80;
            for (std::size_t i = 1; i < 4; ++i) fe.objects[i].flags = 0x10;
        }
    }
    // Hands over the collected lines and leaves the list empty, so each check sees just what was
    // logged since the previous call. Calling it without using the result discards earlier lines.
    std::vector<std::string> log() { return std::exchange(fe.log_lines, {}); }
    // A missing key reads as 0, so an expected 0 does not tell an absent property from one stored
    // as 0.
    std::uint32_t prop(std::size_t i, std::uint16_t key) {
        const auto it = fe.objects[i].properties.find(key);
        return it == fe.objects[i].properties.end() ? 0 : it->second;
    }
    // Simulates one tick with a single button held. The raw state is cleared again after it is
    // sampled, so the next take_input() sees the button released.
    void press(std::size_t a_index) {
        fe.key_state.raw[0] = {};
        fe.key_state.raw[0].a[a_index] = 1;
        fe.take_input();
        fe.key_state.raw[0] = {};
    }
};

// Script handles step by 0x40 for each object index: index 3 gives 0x20000000 + 3 * 0x40 =
// 0x200000C0. The menu is index 0 and its items are 1 to 3, while their ids are 11 to 13, so
// handle, index and id must not be mixed up.
constexpr std::uint32_t MENU = 0x2000'0000, ITEM1 = 0x2000'0040, ITEM2 = 0x2000'0080, ITEM3 = 0x2000'00C0;

}  // namespace

TEST(Layers, MenuOfThreeSpritesLoadsAsOneLayer) {
    Screen s;
    ASSERT_EQ(s.fe.layers.size(), 1u);
    const ScreenLayer& l = s.fe.layers[0];
    EXPECT_EQ(l.name, "menu.vso");
    EXPECT_EQ(l.name_hash, 0xC0FFEEu);
    EXPECT_EQ(l.roots, (std::vector<std::size_t>{0}));
    // Objects are stored parent first, then children in script order; the other tests rely on
    // these indices.
    EXPECT_EQ(l.objects, (std::vector<std::size_t>{0, 1, 2, 3}));
    EXPECT_TRUE(l.active);
    EXPECT_EQ(l.users, 1u);
    EXPECT_EQ(s.fe.layer_input_block, (std::vector<std::uint8_t>{0}));
    EXPECT_EQ(s.fe.objects[0].kind, 1);
    EXPECT_EQ(s.fe.objects[0].children, (std::vector<std::size_t>{1, 2, 3}));
    for (std::size_t i = 1; i < 4; ++i) {
        EXPECT_EQ(s.fe.objects[i].kind, 2);
        EXPECT_EQ(s.fe.objects[i].parent, std::optional<std::size_t>{0});
        EXPECT_EQ(s.fe.objects[i].id, 10 + i);
        EXPECT_EQ(s.fe.objects[i].resource, 4 + i);
        EXPECT_EQ(s.fe.objects[i].resource_bank, 0xC0FFEEu);
    }
    EXPECT_EQ(s.prop(0, 220), h("Fwd"));
    EXPECT_EQ(s.prop(0, 212), h("WrapFwd"));
    EXPECT_EQ(s.fe.objects[1].event_handlers[9], h("Press"));

    const std::uint8_t junk[] = {1, 2, 3};
    const auto bad = s.fe.add_layer(s.vm, 0, junk);
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().code, VmError::Code::BadVso);
    // A rejected script must leave the layer list as it was, with no half-added layer.
    EXPECT_EQ(s.fe.layers.size(), 1u);
}

TEST(Layers, PressedForwardMaskMovesTheMenuAndRunsItsHandler) {
    Screen s;
    // The result counts the handlers that ran, here just Start. Starting also selects the first
    // item at once (property 192), but its Focus handler waits in the input queue until
    // dispatch_input().
    ASSERT_EQ(s.fe.start_layer(s.vm, 0).value(), 1u);
    EXPECT_EQ(s.log(), (std::vector<std::string>{fmt::format("Start {:x}", MENU)}));
    EXPECT_EQ(s.prop(0, 192), ITEM1);
    ASSERT_TRUE(s.fe.dispatch_input(s.vm).has_value());
    EXPECT_EQ(s.log(), (std::vector<std::string>{fmt::format("Focus {:x}", ITEM1)}));
    EXPECT_EQ(s.fe.objects[1].flags & 0x20, 0x20u);

    s.press(1);  // a1: button 0x20
    ASSERT_TRUE(s.fe.dispatch_input(s.vm).has_value());
    // The menu's handler runs during the move and receives the old and new items; the blur follows
    // from the queue. The second item gains focus too, but it has no Focus handler to log it.
    EXPECT_EQ(s.log(), (std::vector<std::string>{fmt::format("Fwd {:x} {:x} {:x} {:x}", MENU, MENU, ITEM1, ITEM2),
                                                 fmt::format("Blur {:x}", ITEM1)}));
    EXPECT_EQ(s.prop(0, 192), ITEM2);
    EXPECT_EQ(s.fe.objects[1].flags & 0x20, 0u);

    // The release on the next tick moves nothing.
    s.fe.take_input();
    ASSERT_TRUE(s.fe.dispatch_input(s.vm).has_value());
    EXPECT_TRUE(s.log().empty());
    EXPECT_EQ(s.prop(0, 192), ITEM2);
}

TEST(Layers, MenuWrapsOnlyWithItsFlag) {
    for (const std::uint32_t flags : {0u, 4u}) {
        Screen s(flags);
        ASSERT_TRUE(s.fe.start_layer(s.vm, 0).has_value());
        // Going straight to the last item makes the next forward step the one that must wrap. The
        // log is then emptied to drop the Start line.
        ASSERT_TRUE(s.fe.select_menu_item(s.vm.memory, 0, 3).has_value());
        s.log();
        // The last argument is the direction, true for forward. Without flag 4 the selection stays
        // on the third item and no handler runs; with it, the wrap handler runs in place of the
        // plain forward one.
        ASSERT_TRUE(s.fe.move_menu_selection(s.vm, 0, 0, true).has_value());
        if (flags == 0) {
            EXPECT_EQ(s.prop(0, 192), ITEM3);
            EXPECT_TRUE(s.log().empty());
        } else {
            EXPECT_EQ(s.prop(0, 192), ITEM1);
            EXPECT_EQ(s.log(), (std::vector<std::string>{
                                   fmt::format("WrapFwd {:x} {:x} {:x} {:x}", MENU, MENU, ITEM3, ITEM1)}));
        }
    }
    // Back over an item that cannot be selected, then wrapping back.
    Screen s(4);
    ASSERT_TRUE(s.fe.start_layer(s.vm, 0).has_value());
    s.fe.objects[2].flags = 0;
    s.log();
    ASSERT_TRUE(s.fe.move_menu_selection(s.vm, 0, 0, false).has_value());
    EXPECT_EQ(s.prop(0, 192), ITEM3);
    EXPECT_EQ(s.log(), (std::vector<std::string>{fmt::format("WrapBack {:x} {:x} {:x} {:x}", MENU, MENU, ITEM1, ITEM3)}));
    // Moving back from the third item skips the unselectable second one and lands on the first.
    // That is no wrap, so Back runs and not WrapBack.
    ASSERT_TRUE(s.fe.move_menu_selection(s.vm, 0, 0, false).has_value());
    EXPECT_EQ(s.prop(0, 192), ITEM1);
    EXPECT_EQ(s.log(), (std::vector<std::string>{fmt::format("Back {:x} {:x} {:x} {:x}", MENU, MENU, ITEM3, ITEM1)}));
}

TEST(Layers, MenuSelectionLivesInItsDataStoreEntry) {
    Screen s;
    const std::uint32_t addr = s.vm.memory.alloc(4).value();
    // The entry describes one element of two bytes at addr. Property 200 of the menu holds the
    // entry's name, 0x5E1, which ties the two together.
    s.fe.store_entries.push_back({0x5E1, 1, addr, 1, 2});
    s.fe.objects[0].properties[200] = 0x5E1;
    const std::uint8_t two[2] = {2, 0};
    ASSERT_TRUE(s.vm.memory.write(addr, two).has_value());
    // The stored bytes {2, 0} are a little-endian, zero-based position, so refreshing picks the
    // third item. The entry's address is kept in property 204 and the position in 196.
    ASSERT_TRUE(s.fe.refresh_menu(s.vm.memory, 0).has_value());
    EXPECT_EQ(s.prop(0, 204), addr);
    EXPECT_EQ(s.prop(0, 192), ITEM3);
    EXPECT_EQ(s.prop(0, 196), 2u);

    // Selecting the current item queues nothing and writes nothing.
    s.fe.input_queue.clear();
    (void)s.vm.memory.write_u32(addr, 0x7777);
    ASSERT_TRUE(s.fe.select_menu_item(s.vm.memory, 0, 3).has_value());
    EXPECT_TRUE(s.fe.input_queue.empty());
    // 0x7777 acts as a marker: it would be gone if selecting the already current item wrote its
    // position back.
    EXPECT_EQ(s.vm.memory.read_u32(addr).value(), 0x7777u);
    ASSERT_TRUE(s.fe.select_menu_item(s.vm.memory, 0, 1).has_value());
    EXPECT_EQ(s.vm.memory.read_u16(addr).value(), 0u);
    // A change queues the loss of focus (kind 1) for the old item before the gain (kind 0) for the
    // new one. Both entries carry the object's id, 13 and 11, not its index or handle.
    ASSERT_EQ(s.fe.input_queue.size(), 2u);
    EXPECT_EQ(s.fe.input_queue[0].kind, 1);
    EXPECT_EQ(s.fe.input_queue[0].first, 13u);
    EXPECT_EQ(s.fe.input_queue[1].kind, 0);
    EXPECT_EQ(s.fe.input_queue[1].first, 11u);

    // A stored position past the last selectable item leaves no current item.
    const std::uint8_t five[2] = {5, 0};
    ASSERT_TRUE(s.vm.memory.write(addr, five).has_value());
    ASSERT_TRUE(s.fe.refresh_menu(s.vm.memory, 0).has_value());
    EXPECT_EQ(s.prop(0, 192), 0u);
    // The position is kept even though no item matches it; only the current item is cleared.
    EXPECT_EQ(s.prop(0, 196), 5u);

    // An entry outside script memory is a fault of two bytes.
    s.fe.store_entries.insert(s.fe.store_entries.begin(), {0x5E1, 1, 0x10, 1, 2});
    // The new entry shares the name 0x5E1 with the one already there and was put in front, so the
    // first match is the one used. Its address 0x10 is unmapped.
    EXPECT_EQ(s.fe.refresh_menu(s.vm.memory, 0).error(), VmError::memory(Fault{0x10, 2}));
}

TEST(Layers, InputReachesOnlyObjectsThatAcceptIt) {
    Screen s;
    // The first item takes input from source 1 only.
    s.fe.objects[1].flags = 0x10 | 0x100;
    // A queue entry holds kind, source and two values. The handler gets the object, the kind less
    // one, the source and then the two values, so {4, 1, 1, 0} is logged as "3 1 1 0" after the
    // handle.
    s.fe.input_queue.push_back({3, 1, 2, 0});  // pressed: no slot-5 call
    s.fe.input_queue.push_back({3, 1, 1, 0});
    s.fe.input_queue.push_back({4, 1, 1, 0});
    s.fe.input_queue.push_back({2, 0, 2, 0x01});  // source 0: ignored
    s.fe.input_queue.push_back({2, 1, 2, 0x01});
    ASSERT_TRUE(s.fe.dispatch_input(s.vm).has_value());
    EXPECT_EQ(s.log(), (std::vector<std::string>{fmt::format("Kind3 {:x} 2 1 1 0", ITEM1),
                                                 fmt::format("Kind4 {:x} 3 1 1 0", ITEM1),
                                                 fmt::format("Press {:x} 1 1 2 1", ITEM1)}));

    // A nonzero block stops delivery to the layer's objects even though the first item accepts
    // this source.
    s.fe.layer_input_block[0] = 1;
    s.fe.input_queue.push_back({2, 1, 2, 0x01});
    ASSERT_TRUE(s.fe.dispatch_input(s.vm).has_value());
    EXPECT_TRUE(s.log().empty());
    s.fe.layer_input_block[0] = 0;

    // The bit is added to the existing ones, so the item still accepts source 1 and is skipped
    // purely because it is disabled.
    s.fe.objects[1].flags |= 0x8;  // disabled
    s.fe.input_queue.push_back({2, 1, 2, 0x01});
    ASSERT_TRUE(s.fe.dispatch_input(s.vm).has_value());
    EXPECT_TRUE(s.log().empty());
}

TEST(Layers, HandlerErrorsAreCollectedAndDeliveryGoesOn) {
    Screen s;
    s.fe.objects[2].flags = 0x10 | 0x80;
    // No function has the hash 0xBAD, so the call on the second item fails. The third item comes
    // later in the order and shows whether delivery went on.
    s.fe.objects[2].event_handlers[9] = 0xBAD;
    s.fe.objects[3].flags = 0x10 | 0x80;
    s.fe.objects[3].event_handlers[9] = h("Press");
    s.fe.input_queue.push_back({2, 0, 1, 0x100});
    const auto r = s.fe.dispatch_input(s.vm);
    EXPECT_EQ(r.error(), VmError::no_function(0xBAD));
    EXPECT_EQ(s.log(), (std::vector<std::string>{fmt::format("Press {:x} 1 0 1 100", ITEM3)}));
    // The queue is drained even when a handler fails, so the same event is not delivered again on
    // the next dispatch.
    EXPECT_TRUE(s.fe.input_queue.empty());
}

TEST(Layers, EventsAndMessagesSkipDisabledObjects) {
    Screen s;
    EXPECT_EQ(s.fe.send_event(s.vm, 0, 10).value(), 0u);  // nobody handles ticks
    const std::uint32_t values[2] = {7, 8};
    EXPECT_EQ(s.fe.send_layer_message(s.vm, 0, values).value(), 1u);
    // The value 8 is passed too, but Msg logs just its first two arguments, the object and the
    // first value.
    EXPECT_EQ(s.log(), (std::vector<std::string>{fmt::format("Msg {:x} 7", MENU)}));
    // A layer event arrives through the message slot with the event number as its value, which is
    // why Msg logs 9.
    EXPECT_EQ(s.fe.send_layer_event(s.vm, 0, 9).value(), 1u);
    EXPECT_EQ(s.log(), (std::vector<std::string>{fmt::format("Msg {:x} 9", MENU)}));
    s.fe.objects[0].flags |= 0x8;
    EXPECT_EQ(s.fe.send_event(s.vm, 0, 1).value(), 0u);
    // Clearing all flags enables the object again and also removes its input bit. The handler is
    // still tried, so events do not depend on accepting input.
    s.fe.objects[0].flags = 0;
    s.fe.objects[0].event_handlers[1] = 0x1234;
    EXPECT_EQ(s.fe.send_event(s.vm, 0, 1).error(), VmError::no_function(0x1234));
}

TEST(Layers, CallbacksRunOnceAndStopAtTheFirstError) {
    Screen s;
    EXPECT_TRUE(s.fe.run_callbacks(s.vm).has_value());
    // The middle callback fails. The third is then dropped rather than kept for a later run: the
    // list ends empty and "Start 6" is never logged.
    s.fe.pending_callbacks = {{0, h("Start"), 5}, {0, 0xBAD, 0}, {0, h("Start"), 6}};
    EXPECT_EQ(s.fe.run_callbacks(s.vm).error(), VmError::no_function(0xBAD));
    EXPECT_TRUE(s.fe.pending_callbacks.empty());
    EXPECT_EQ(s.log(), (std::vector<std::string>{"Start 5"}));
}

TEST(Layers, AddedObjectsFollowTheLayout) {
    Screen s;
    // Bound by reference so that entries.clear() further down edits the very list the layout
    // reads.
    auto& entries = s.fe.added_objects[0xC0FFEE];
    entries = {{.x = 10, .y = 20, .id = 90, .image = 0x77, .width = 4, .height = 0, .parent = 1, .order = 3},
               {.x = 1, .y = 2, .id = 91, .image = 0x78, .parent = 555, .template_id = 12},
               {.id = 92, .image = 0x79, .template_id = 999}};
    // The object with id 12 is index 2 and serves as the template of the second entry, so its
    // program and property 237 should turn up in the copy.
    s.fe.objects[2].program = {1, 2, 3};
    s.fe.objects[2].properties[237] = 9;
    s.fe.relayout();
    // Four loaded objects plus three added ones, appended in entry order at indices 4 to 6.
    ASSERT_EQ(s.fe.objects.size(), 7u);
    const LayerObject& sprite = s.fe.objects[4];
    EXPECT_EQ(sprite.kind, 2);
    EXPECT_EQ(sprite.resource_bank, ADDED_OBJECT_BANK);
    // The entry's parent is an object id: 1 is the menu's id, which resolves to index 0.
    EXPECT_EQ(sprite.parent, std::optional<std::size_t>{0});
    EXPECT_EQ(s.fe.objects[0].children.back(), 4u);
    EXPECT_EQ(sprite.position, (std::array<float, 4>{10, 20, 0, 0}));
    EXPECT_EQ(sprite.flags, 0x1'0000u);
    EXPECT_EQ(s.prop(4, 188), 0x77u);
    EXPECT_EQ(s.prop(4, 200), 2u);
    const LayerObject& animated = s.fe.objects[5];
    EXPECT_EQ(animated.kind, 7);
    EXPECT_FALSE(animated.parent.has_value());  // no object has id 555: a root
    EXPECT_EQ(animated.program, (std::vector<std::uint32_t>{1, 2, 3}));
    EXPECT_EQ(s.prop(5, 237), 9u);
    // What a property key means depends on the object's kind. The image is under 188 for the
    // sprite but under 192 here, the key that holds the current item in a menu.
    EXPECT_EQ(s.prop(5, 192), 0x78u);
    EXPECT_EQ(s.prop(6, 237), 2u);  // a missing template: default animation
    EXPECT_EQ(s.prop(6, 196), 1u);
    EXPECT_EQ(s.fe.layers[0].roots, (std::vector<std::size_t>{0, 5, 6}));

    // Applying again reuses the objects; dropping the entries detaches them.
    s.fe.apply_layer_layout(0);
    EXPECT_EQ(s.fe.objects.size(), 7u);
    entries.clear();
    s.fe.apply_layer_layout(0);
    EXPECT_EQ(s.fe.layers[0].objects, (std::vector<std::size_t>{0, 1, 2, 3}));
    EXPECT_EQ(s.fe.layers[0].roots, (std::vector<std::size_t>{0}));
    EXPECT_EQ(s.fe.objects[0].children, (std::vector<std::size_t>{1, 2, 3}));
    // Dropped objects leave the layer's lists and lose their parent, yet remain at their index, so
    // the indices of other objects do not shift.
    EXPECT_FALSE(s.fe.objects[4].parent.has_value());
}

TEST(Natives, KeysAndMenus) {
    Screen s;
    // Calls a native by the hash of its name, as a script would, with the argument words given
    // directly.
    auto call = [&](const char* name, std::vector<std::uint32_t> args) {
        return s.fe.call_native(s.vm, name_hash(name), args, 0);
    };
    EXPECT_EQ(call("General_GetControlKey", {1, 22}).value(), 99u);
    ASSERT_TRUE(call("General_SetControlKey", {0, 16, 50}).has_value());
    // The native's control number is one lower than the one key_for() takes: 16 set by the script
    // is 17 here.
    EXPECT_EQ(s.fe.key_bindings.key_for(0, 17), 50);
    EXPECT_EQ(call("General_IsKeyFree", {1, 20}).value(), 1u);
    EXPECT_EQ(call("General_IsKeyFree", {0, 50}).value(), 0u);
    s.fe.key_bindings.captured_key = 33;
    EXPECT_EQ(call("General_GetRawKey", {}).value(), 33u);
    // Reading the captured key also clears it, so a key press is reported once.
    EXPECT_EQ(s.fe.key_bindings.captured_key, 0u);
    struct Compat {
        std::vector<std::uint32_t> args;
        std::uint32_t want;
    };
    // The last case leaves out the second argument and expects the same answer as passing 0.
    for (const Compat& c : {Compat{{3, 5}, 1}, Compat{{3, 11}, 0}, Compat{{4, 5}, 0}, Compat{{4, 0}, 1}, Compat{{4}, 1}})
        EXPECT_EQ(call("General_IsKeyTypeCompatible", c.args).value(), c.want) << c.args[0];
    EXPECT_EQ(call("General_SaveKeyBindings", {}).value(), 0u);  // no key file
    ASSERT_TRUE(call("General_LoadKeyBindings", {}).has_value());
    // Just the failed save leaves a line; loading without a key file succeeds and logs nothing.
    EXPECT_EQ(s.log(), (std::vector<std::string>{"Key config save failed"}));

    // Any object's handle names the layer it belongs to. The flag is cut to its low byte, so 0x100
    // counts as 0; the input switch below likewise turns 0x102 into 2.
    ASSERT_TRUE(call("LayerObj_SetInputBlock", {ITEM2, 0x100}).has_value());  // byte flag: 0
    EXPECT_EQ(s.fe.layer_input_block[0], 0);
    ASSERT_TRUE(call("LayerObj_SetInputBlock", {ITEM2, 1}).has_value());
    EXPECT_EQ(s.fe.layer_input_block[0], 1);
    ASSERT_TRUE(call("General_ToggleInputOnOff", {0x102}).has_value());
    EXPECT_EQ(s.fe.input_switch, 2);

    s.fe.objects[2].flags = 0;  // the second item cannot be selected
    EXPECT_EQ(call("LayerObj_Menu_SetCurrentSelection", {MENU, ITEM2}).value(), 1u);
    EXPECT_TRUE(s.fe.input_queue.empty());
    EXPECT_EQ(call("LayerObj_Menu_SetCurrentSelection", {ITEM1, ITEM3}).value(), 0u);  // not a menu
    // Positions count unselectable items as well: with the second item disabled, 2 still means the
    // third item and 3 is past the end. The results are 1 for the refused position and 0 for the
    // one that is taken.
    EXPECT_EQ(call("LayerObj_Menu_SetCurrentSelectionIndex", {MENU, 3}).value(), 1u);
    EXPECT_EQ(call("LayerObj_Menu_SetCurrentSelectionIndex", {MENU, 2}).value(), 0u);
    EXPECT_EQ(call("LayerObj_Menu_GetCurrentSelection", {MENU}).value(), ITEM3);
    EXPECT_EQ(call("LayerObj_Menu_GetCurrentSelectionIndex", {MENU}).value(), 2u);
    EXPECT_EQ(call("LayerObj_Menu_GetCurrentSelectionIndex", {0x1234}).value(), 0u);
    // The start position is cut to 16 bits, so 0x10002 is stored as 2.
    ASSERT_TRUE(call("LayerObj_Menu_SetStartSelectionIndex", {MENU, 0x1'0002}).has_value());
    EXPECT_EQ(s.prop(0, 196), 2u);
    // The object number in the message comes from the handle: 0x1000 / 0x40 = 64, well past the
    // four objects of this layer.
    EXPECT_EQ(call("LayerObj_Menu_SetStartSelectionIndex", {0x2000'1000}).error().text,
              "LayerObj_Menu_SetStartSelectionIndex: no object 64");
    s.fe.input_queue.clear();
    ASSERT_TRUE(call("LayerObj_Menu_ForceChildUpdate", {MENU}).has_value());
    // One entry is queued for each of the three children: the current third item gets a focus
    // event, kind 0, and the first gets kind 1.
    ASSERT_EQ(s.fe.input_queue.size(), 3u);
    EXPECT_EQ(s.fe.input_queue[2].kind, 0);
    EXPECT_EQ(s.fe.input_queue[0].kind, 1);
}
