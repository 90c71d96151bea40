// The natives by family, called through the bridge as the scripts call them.

#include <bit>
#include <cstdlib>
#include <functional>
#include <memory>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kro_formats/name_hash.hpp"
#include "kro_plix/frontend.hpp"
#include "kro_testkit/vso_asm.hpp"

using namespace kro_plix;
using kro_formats::name_hash;

namespace {

// The bridge takes each argument as a 32-bit word, so a float has to travel as its bit pattern; a
// plain conversion of 0.5f would pass 0 instead.
std::uint32_t f(float v) { return std::bit_cast<std::uint32_t>(v); }
float as_f(std::uint32_t v) { return std::bit_cast<float>(v); }
// Object handles step by 0x40 for each object index above 0x2000'0000, so 0x2000'0080 is object 2
// and 0x2000'0100 would be object 4. The six bits below the index must be zero: 0x2000'0041 is
// used below as a handle that is not an object.
constexpr std::uint32_t H0 = 0x2000'0000, H1 = 0x2000'0040, H2 = 0x2000'0080, H3 = 0x2000'00C0;

// Keeps an environment variable set for one scope, for natives whose logging depends on it. The
// destructor unsets the variable rather than putting back an earlier value, so later tests in the
// same process start without it.
struct EnvVar {
    std::string name;
    // The constructor reads the member and not the parameter, because n has already been moved
    // from when the body runs.
    EnvVar(std::string n, const char* value) : name(std::move(n)) { ::setenv(name.c_str(), value, 1); }
    ~EnvVar() { ::unsetenv(name.c_str()); }
};

// A handler that logs its name and its first n arguments in hex.
std::string logger(const std::string& name, int n, const std::string& conv = "%x") {
    // The frame size counts one word for the format pointer plus one for each logged argument, so
    // n = 4 gives 20 bytes. The format's address is pushed before the arguments, in the order a
    // printf-style call expects.
    std::string s = fmt::format("func {}\nenter 0 {}\naddrg fmt_{}\nargp\n", name, 4 * (n + 1), name);
    // Parameter k sits at byte offset 4 * k; each one is loaded as a 32-bit word and pushed in
    // order.
    for (int k = 0; k < n; ++k) s += fmt::format("addrf {}\nindiri4\nargi\n", 4 * k);
    std::string format = name;
    for (int k = 0; k < n; ++k) format += " " + conv;
    // The literal's label contains the handler's name, so several handlers can be joined into one
    // source without clashing. The text ends by switching back to the code section, which lets the
    // next handler follow directly.
    return s + fmt::format("cnstp4 @PLIX_Printf\ncallv\nretv\nend\n.lit\nfmt_{}:\nstring \"{}\"\n.code\n", name,
                           format);
}

// One layer (name hash 0xC0FFEE) of a root 0 with children 1 and 2 and a
// second root 3; its module logs the callbacks it gets.
struct Bench {
    // The two halves a native works on: vm holds script memory and the linked module, and fe holds
    // the front end state that the tests inspect afterwards.
    Vm vm;
    FrontEnd fe;
    std::uint32_t block = 0;  // 256 free bytes of script memory

    Bench() {
        // The import line and the section switch must come before the handlers, and they appear
        // once for both. "Slid" logs four arguments and "Done" three, matching what their
        // callbacks receive.
        std::string src = "import PLIX_Printf 0x6462FA0B\n.code\n" + logger("Slid", 4) + logger("Done", 3, "%x");
        auto a = kro_testkit::assemble_vso(src);
        EXPECT_TRUE(a.has_value()) << a.error();
        // A constructor cannot use the ASSERT macros, since they return a value-less result from
        // the function. A failed assembly is therefore recorded and an empty module linked in its
        // place, so that setup goes on and the link reports its own failure.
        auto m = vm.link("layer", a ? a->bytes : std::vector<std::uint8_t>{});
        EXPECT_TRUE(m.has_value());
        // Runs after linking, because the module's import of the print native needs something to
        // bind to; the handlers' output then arrives in fe.log_lines.
        vm.resolve_imports(fe);
        ScreenLayer l;
        l.roots = {0, 3};
        l.objects = {0, 1, 2, 3};
        l.name_hash = 0xC0FFEE;
        l.module = m.value_or(0);
        fe.layers.push_back(l);
        // This list runs parallel to layers, one entry for each, so both have to grow together.
        fe.layer_input_block.push_back(0);
        for (std::uint32_t i = 0; i < 4; ++i) {
            LayerObject o;
            // Ids start at 10 so that an id cannot be mistaken for an index: object 3 has id 13,
            // and a native that mixed the two up would fail the lookups.
            o.id = 10 + i;
            fe.objects.push_back(o);
        }
        fe.objects[0].children = {1, 2};
        // Objects 1 and 2 hang under object 0, in agreement with its child list. Object 3 keeps
        // its default parent, which the tree natives treat as having none.
        fe.objects[1].parent = fe.objects[2].parent = 0;
        block = vm.memory.alloc(256).value();
    }
    // Looks the native up by name in the table the front end publishes, so a misspelt name fails
    // the test here. The failure is not fatal: 0 is returned and the call goes on with it.
    static std::uint32_t hash(std::string_view native) {
        for (const NativeName& n : native_table_names())
            if (n.name == native) return n.hash;
        ADD_FAILURE() << "no native " << native;
        return 0;
    }
    // Goes through the same hash dispatch as a script call. Arguments left out read as 0 in the
    // natives, which many tests below rely on, for instance SetRGBA with three components storing
    // an alpha of 0.
    VmResult<std::uint32_t> call(std::string_view native, std::vector<std::uint32_t> args = {}) {
        return fe.call_native(vm, hash(native), args, 0);
    }
    // Gives one comparable string for a call: "ok" on success, the error's own text if it has one,
    // and otherwise the error's general description.
    std::string error(std::string_view native, std::vector<std::uint32_t> args = {}) {
        auto r = call(native, std::move(args));
        return r ? "ok" : r.error().text.empty() ? r.error().to_string() : r.error().text;
    }
    std::uint32_t u32(std::uint32_t addr) { return vm.memory.read_u32(addr).value(); }
    // Places text in script memory with a terminating zero and returns its address, the form in
    // which natives take names. The memory is not released; it lasts as long as the bench.
    std::uint32_t string(std::string_view s) {
        const std::uint32_t a = vm.memory.alloc(static_cast<std::uint32_t>(s.size() + 1)).value();
        std::vector<std::uint8_t> b(s.begin(), s.end());
        b.push_back(0);
        EXPECT_TRUE(vm.memory.write(a, b).has_value());
        return a;
    }
    // Registers a data store entry under a raw hash, backed by count * size bytes of script
    // memory, and returns the address so a test can read and write the values directly. Widening
    // count first makes the product a 32-bit unsigned one; 15 elements of 2 bytes take 30 bytes.
    std::uint32_t entry(std::uint32_t hash, std::uint16_t count, std::uint16_t size) {
        const std::uint32_t a = vm.memory.alloc(std::uint32_t{count} * size).value();
        fe.store_entries.push_back({hash, 1, a, count, size});
        return a;
    }
    // Takes an index into the object list, not an id: o(2) is the object with id 12 and handle H2.
    LayerObject& o(std::size_t i) { return fe.objects[i]; }
};

// One native call with its expected return value. The check looks at the state left behind and may
// be null where the return value says enough.
struct Case {
    std::string_view native;
    std::vector<std::uint32_t> args;
    std::uint32_t result;
    std::function<void(Bench&)> check;
};

void run(const Case& c) {
    // A new bench for each case keeps the table's rows independent of their order. A failed
    // assertion returns from this function, so the rows after it still run.
    Bench b;
    auto r = b.call(c.native, c.args);
    ASSERT_TRUE(r.has_value()) << c.native << ": " << r.error().to_string();
    EXPECT_EQ(*r, c.result) << c.native;
    if (c.check) c.check(b);
}

}  // namespace

TEST(ObjectNatives, GeometryStateAndTree) {
    // Sizes are cut to whole numbers and then to 16 bits: 70000 becomes 70000 - 65536 = 4464, -1
    // becomes 65535 and 12.9 becomes 12. Flag arguments count by their low byte, so 0x100 is off.
    // A child index also loses its high bits, which makes 0x10000 pick child 0. The sibling of a
    // root is the next root of the layer, so H0 leads to H3. Lookups that find nothing give 0, but
    // a missing layer gives 0xFFFFFFFF.
    const Case cases[] = {
        {"LayerObj_SetW", {H0, f(70000.0f)}, 0, [](Bench& b) { EXPECT_EQ(b.o(0).width, 4464); }},
        {"LayerObj_SetW", {H0, f(-1.0f)}, 0, [](Bench& b) { EXPECT_EQ(b.o(0).width, 65535); }},
        {"LayerObj_SetH", {H1, f(12.9f)}, 0, [](Bench& b) { EXPECT_EQ(b.o(1).height, 12); }},
        {"LayerObj_SetY", {H1, f(3.5f)}, 0, [](Bench& b) { EXPECT_EQ(b.o(1).position[1], 3.5f); }},
        {"LayerObj_GetX", {}, 0, nullptr},
        {"LayerObj_GetX", {0x2000'0041}, 0, nullptr},
        {"LayerObj_SetPosition", {H2, f(1), f(2), f(3)}, 0,
         [](Bench& b) { EXPECT_EQ(b.o(2).position, (std::array<float, 4>{1, 2, 3, 0})); }},
        {"LayerObj_SetA", {H2, f(0.25f)}, 0,
         [](Bench& b) { EXPECT_EQ(b.o(2).colour, (std::array<float, 4>{1, 1, 1, 0.25f})); }},
        {"LayerObj_SetRGBA", {H2, f(0.1f), f(0.2f), f(0.3f)}, 0,
         [](Bench& b) { EXPECT_EQ(b.o(2).colour, (std::array<float, 4>{0.1f, 0.2f, 0.3f, 0})); }},
        {"LayerObj_SetRotZ", {H0, f(2.0f)}, 0, [](Bench& b) { EXPECT_EQ(b.o(0).rotation[2], 2.0f); }},
        {"LayerObj_GetObjectID", {H3}, 13, nullptr},
        // The recurse byte is 0, so only h changes.
        {"LayerObj_SetFlag", {H0, 8, 0x100}, 0,
         [](Bench& b) {
             EXPECT_EQ(b.o(0).flags, 8u);
             EXPECT_EQ(b.o(1).flags, 0u);
         }},
        {"LayerObj_SetFlag", {H0, 8, 1}, 0, [](Bench& b) { EXPECT_EQ(b.o(2).flags, 8u); }},
        {"LayerObj_GetChildObject", {H0, 0x10000}, H1, nullptr},
        {"LayerObj_GetChildObject", {H0, 1}, H2, nullptr},
        {"LayerObj_GetChildObject", {H0, 2}, 0, nullptr},
        {"LayerObj_GetSiblingObject", {H1}, H2, nullptr},
        {"LayerObj_GetSiblingObject", {H2}, 0, nullptr},
        {"LayerObj_GetSiblingObject", {H0}, H3, nullptr},
        {"LayerObj_GetParentObject", {H2}, H0, nullptr},
        {"LayerObj_GetParentObject", {H3}, 0, nullptr},
        {"LayerObj_GetChildCount", {H0}, 2, nullptr},
        {"LayerObj_GetObject", {H3, 12}, H2, nullptr},
        {"LayerObj_GetObject", {H3, 99}, 0, nullptr},
        {"General_FindObjectInLayer", {0x3000'0000, 13}, H3, nullptr},
        {"General_FindObjectInLayer", {0x3000'0041, 13}, 0, nullptr},
        {"General_FindObjectInLayer", {0x3000'0040, 13}, 0, nullptr},
        {"General_FindLayer", {0xBAD}, 0xFFFF'FFFFu, nullptr},
        {"LayerObj_SetInputBlock", {H2, 0x100}, 0, [](Bench& b) { EXPECT_EQ(b.fe.layer_input_block[0], 0); }},
    };
    for (const Case& c : cases) run(c);

    // From here the calls share one bench, because some of them depend on what earlier ones left
    // in its memory and layers.
    Bench b;
    // Unlike GetX, which answers 0 for a bad handle, the setter reports an error, and it tells a
    // malformed handle from a well-formed one whose index is too high: 0x100 / 0x40 = 4, one past
    // the last object.
    EXPECT_EQ(b.error("LayerObj_SetX", {0x2000'0041}), "LayerObj_SetX: 0x20000041 is not an object");
    EXPECT_EQ(b.error("LayerObj_SetX", {0x2000'0100}), "LayerObj_SetX: no object 4");
    // The layer's handle is written to both output addresses as well as being looked up by name
    // hash.
    ASSERT_TRUE(b.call("General_FindLayer", {0xC0FFEE, b.block, b.block + 4}).has_value());
    EXPECT_EQ(b.u32(b.block), 0x3000'0000u);
    EXPECT_EQ(b.u32(b.block + 4), 0x3000'0000u);
    // An inactive layer is skipped even though its hash still matches.
    b.fe.layers[0].active = false;
    EXPECT_EQ(b.call("General_FindLayer", {0xC0FFEE, b.block}).value(), 0xFFFF'FFFFu);

    // The second member is the native's return value and the third goes to the output address.
    b.o(0).user_data = {{5, 0x1234, 12}};
    EXPECT_EQ(b.call("LayerObj_GetUserParam", {H0, 5, b.block + 8}).value(), 0x1234u);
    EXPECT_EQ(b.u32(b.block + 8), 12u);
    // A key that is not present also writes its output, replacing the 12 from the call before with
    // 0, so a script does not read a stale value.
    EXPECT_EQ(b.call("LayerObj_GetUserParam", {H0, 6, b.block + 8}).value(), 0u);
    EXPECT_EQ(b.u32(b.block + 8), 0u);
    // The key exists here, but the output address cannot be written; the error carries that
    // address and the width of the write, 4 bytes.
    EXPECT_EQ(b.call("LayerObj_GetUserParam", {H0, 5, 0x10}).error(), VmError::memory({0x10, 4}));

    EXPECT_EQ(b.error("LayerObj_GetCalculatedExtents", {0x2000'0100, b.block, b.block + 4}),
              "LayerObj_GetCalculatedExtents: GetCalculatedExtents: no object");
}

TEST(ObjectNatives, ActionsAndKillAction) {
    Bench b;
    ASSERT_TRUE(b.call("LayerObj_AddAction_Alpha", {H0, 7, f(0.0f), 1000, 0x99}).has_value());
    // Read through this reference before further actions are added, because growing the list may
    // move its elements. The duration of 1000 has become 24 steps, and the start value is the
    // object's alpha at the time of the call, 1 by default.
    const Action& alpha = b.o(0).actions.back();
    EXPECT_EQ(alpha.kind, Action::Alpha);
    EXPECT_EQ(alpha.id, 7u);
    EXPECT_EQ(alpha.duration, 24u);
    EXPECT_EQ(alpha.start[0], 1.0f);
    EXPECT_EQ(alpha.callback, 0x99u);

    // Two actions share id 5: only the first is removed, and its end written at once.
    ASSERT_TRUE(b.call("LayerObj_AddAction_Position", {H0, 5, f(10), f(11), f(12), 500, 0}).has_value());
    ASSERT_TRUE(b.call("LayerObj_AddAction_Position", {H0, 5, f(20), f(21), f(22), 500, 0}).has_value());
    ASSERT_TRUE(b.call("LayerObj_KillAction", {H0, 5}).has_value());
    // Three actions were added, so the alpha action and the second position action remain, the
    // latter moving up to index 1.
    ASSERT_EQ(b.o(0).actions.size(), 2u);
    EXPECT_EQ(b.o(0).position, (std::array<float, 4>{10, 11, 12, 0}));
    EXPECT_EQ(b.o(0).actions[1].end[0], 20.0f);
    // Killing an action through a malformed handle is answered with 0 and not with an error.
    EXPECT_EQ(b.call("LayerObj_KillAction", {0x2000'0041, 5}).value(), 0u);

    // The 3 is passed as an integer, not as float bits, and the native converts it to 3.0f when it
    // stores the start value.
    ASSERT_TRUE(b.call("LayerObj_AddAction_Timer", {H1, 1, 3, 100, 0}).has_value());
    EXPECT_EQ(b.o(1).actions.back().start[0], 3.0f);
    ASSERT_TRUE(b.call("LayerObj_Sprite_AddAction_Animate", {H1, 2, 6, 1, 1, 100, 0}).has_value());
    const Action& frames = b.o(1).actions.back();
    EXPECT_EQ(frames.second_parameter, -1);
    EXPECT_EQ(frames.kind_parameter, 1);
    // The field is unsigned, so the starting value -999 is held as 4294966297 and the comparison
    // has to cast.
    EXPECT_EQ(frames.last_frame, static_cast<std::uint32_t>(-999));
    // The spline variants share one action type and differ in kind_parameter: 5 for the puppet's
    // relative spline, 3 for the sprite's spline below.
    ASSERT_TRUE(b.call("LayerObj_Puppet_AddAction_RelativeSpline", {H2, 3, 100, b.block, 2, 0x55, 0x77}).has_value());
    EXPECT_EQ(b.o(2).actions.back().kind_parameter, 5);
    EXPECT_EQ(b.o(2).actions.back().callback, 0x77u);
    ASSERT_TRUE(b.call("LayerObj_Sprite_AddAction_Spline", {H2, 4, 100, b.block, 4, 0x55, 0x100}).has_value());
    EXPECT_EQ(b.o(2).actions.back().kind_parameter, 3);
    EXPECT_EQ(b.o(2).actions.back().second, 0);  // the flag is a byte flag
    // 0x200 / 0x40 = 8, an index beyond the four objects of the bench.
    EXPECT_EQ(b.error("LayerObj_AddAction_Size", {0x2000'0200, 1, 5, 5, 100}), "LayerObj_AddAction_Size: no object 8");
}

TEST(ObjectNatives, WipesTextsSpritesAndParticles) {
    Bench b;
    auto frames = std::make_shared<const WipeFrames>();
    b.fe.wipes[9] = frames;
    // No wipe 8 is registered, so the call returns 1 and leaves the layer's wipe untouched.
    // Success is 0, the reverse of what a truth value would suggest.
    EXPECT_EQ(b.call("LayerObj_ActivateWipe", {H1, 8, 1, 1000, 0x42}).value(), 1u);
    EXPECT_EQ(b.fe.layers[0].wipe.frames, nullptr);
    EXPECT_EQ(b.call("LayerObj_ActivateWipe", {H1, 9, 1, 1000, 0x42}).value(), 0u);
    // A reference into the layer, so the checks below see each later change. It holds only while
    // the layer list is not resized.
    const WipeState& w = b.fe.layers[0].wipe;
    EXPECT_EQ(w.frames, frames);
    EXPECT_TRUE(w.reverse);
    EXPECT_EQ(w.steps, 24u);
    EXPECT_EQ(w.callback, 0x42u);
    // With the duration left out, the wipe is restarted with 0 steps instead of keeping the 24
    // from before.
    ASSERT_TRUE(b.call("LayerObj_ActivateWipe", {H1, 9, 0}).has_value());
    EXPECT_EQ(w.steps, 0u);

    // The comparison argument is reduced to its sign, so -7 is stored as -1, and leaving it out
    // gives 0. Watchers keep the object's index, not its handle.
    ASSERT_TRUE(b.call("LayerObj_AddWipeWatcher", {H2, 4, f(0.5f), static_cast<std::uint32_t>(-7), 1}).has_value());
    ASSERT_TRUE(b.call("LayerObj_AddWipeWatcher", {H3, 4, f(0.5f)}).has_value());
    ASSERT_EQ(w.watchers.size(), 2u);
    EXPECT_EQ(w.watchers[0].comparison, -1);
    EXPECT_EQ(w.watchers[0].object, 2u);
    EXPECT_EQ(w.watchers[1].comparison, 0);
    // Both watchers have id 4 and neither belongs to H0: the deletion goes by id within the layer
    // and removes the first match, leaving the watcher of object 3.
    ASSERT_TRUE(b.call("LayerObj_DeleteWipeWatcher", {H0, 4}).has_value());
    ASSERT_EQ(w.watchers.size(), 1u);
    EXPECT_EQ(w.watchers[0].object, 3u);
    EXPECT_EQ(b.error("LayerObj_AddWipeWatcher", {}), "LayerObj_AddWipeWatcher: AddWipeWatcher: no object");

    // Starting from 0x3, clearing 0x1 leaves 0x2, and setting 0x10 then gives 0x12; bits that are
    // not named in a call stay as they are.
    b.o(1).set_property(200, 0x3);
    ASSERT_TRUE(b.call("LayerObj_Text_ResetEffectFlag", {H1, 0x1}).has_value());
    ASSERT_TRUE(b.call("LayerObj_Text_SetEffectFlag", {H1, 0x10}).has_value());
    EXPECT_EQ(b.o(1).property(200), 0x12u);
    ASSERT_TRUE(b.call("LayerObj_AnimatedSprite_SetResourceID", {H2, 0x77, 5}).has_value());
    EXPECT_EQ(b.o(2).property(196), 5u);
    EXPECT_EQ(b.call("LayerObj_AnimatedSprite_GetResourceID", {H2}).value(), 0x77u);
    // Key 208 changes as the animation is moved and key 204 holds the value that a reset copies
    // into it, here 0x30 over 0x40.
    b.o(2).set_property(204, 0x30);
    b.o(2).set_property(208, 0x40);
    ASSERT_TRUE(b.call("LayerObj_AnimatedSprite_GotoLabel", {H2, 3}).has_value());  // label 3 holds nothing
    EXPECT_EQ(b.o(2).property(208), 0x40u);
    ASSERT_TRUE(b.call("LayerObj_AnimatedSprite_ResetAnimation", {H2}).has_value());
    EXPECT_EQ(b.o(2).property(208), 0x30u);
    ASSERT_TRUE(b.call("LayerObj_Camera_SetFocusInterest", {H3, H1}).has_value());
    // The handle itself is stored, not the object's index. The value also serves as a marker for
    // the failed call further down.
    EXPECT_EQ(b.o(3).property(192), H1);

    // The description is read before the object changes.
    for (std::uint32_t k = 0; k < 19; ++k) ASSERT_TRUE(b.vm.memory.write_u32(b.block + 4 * k, 100 + k).has_value());
    // Only 40 bytes of the block are left at this address, room for 10 of the 19 words, so the
    // read faults. Keys 192 and 272 show that no part of the description was applied.
    EXPECT_EQ(b.call("LayerObj_Particle_SetDesc", {H3, b.block + 256 - 40}).error().code, VmError::Code::Fault);
    EXPECT_EQ(b.o(3).property(272), 0u);
    EXPECT_EQ(b.o(3).property(192), H1);
    ASSERT_TRUE(b.call("LayerObj_Particle_SetDesc", {H3, b.block}).has_value());
    // Word k goes to key 192 + 4 * k, so the last one, k = 18 with value 118, ends up at key 264.
    // Key 272 is set to 1 once a description is in place.
    EXPECT_EQ(b.o(3).property(192), 100u);
    EXPECT_EQ(b.o(3).property(264), 118u);
    EXPECT_EQ(b.o(3).property(272), 1u);
}

TEST(ObjectNatives, SliderStepsAndItsChangeHandler) {
    struct Step {
        float value;
        std::uint32_t steps;
        std::uint32_t want;
    };
    // Values are held to the range in keys 188 and 192, and the steps count from 0 to steps - 1:
    // with 5 steps, 2.0 ends at 4, -1.0 at 0 and 0.5 at 2. With 0 steps the last index is -1,
    // which shows as 0xFFFFFFFF.
    const Step steps[] = {{0.5f, 5, 2}, {2.0f, 5, 4}, {-1.0f, 5, 0}, {1.0f, 5, 4}, {0.5f, 0, 0xFFFF'FFFFu}};
    for (const Step& s : steps) {
        Bench b;
        b.o(1).set_property(196, s.steps);
        b.o(1).set_property(188, f(0.0f));
        b.o(1).set_property(192, f(1.0f));
        ASSERT_TRUE(b.call("LayerObj_Slider_SetValue", {H1, f(s.value)}).has_value());
        EXPECT_EQ(b.o(1).property(200), s.want) << s.value;
    }
    // The change handler runs right after the native with (argument, step, key 204, 0).
    Bench b;
    // Key 188 is left unset here; an unset property reads as 0, and that is also the bit pattern
    // of 0.0f, so the range is again 0 to 1.
    b.o(1).set_property(196, 5);
    b.o(1).set_property(192, f(1.0f));
    b.o(1).set_property(204, 0xAB);
    // Handlers are named by hash, and this one selects the "Slid" function of the bench's module.
    b.o(1).set_property(228, name_hash("Slid"));
    ASSERT_TRUE(b.call("LayerObj_Slider_SetValue", {H1, f(0.75f)}).has_value());
    EXPECT_EQ(b.fe.log_lines, (std::vector<std::string>{fmt::format("Slid {:x} 3 ab 0", H1)}));
}

namespace {

// A puppet on object 2 with a clip "Walk" of half a second.
void give_puppet(Bench& b) {
    // This entry is what makes object 2 a puppet. Object 1 has none, so puppet requests on H1 do
    // nothing.
    PuppetState& p = b.fe.puppets[2];
    kro_anim::ClipLibrary lib;
    auto clip = std::make_shared<kro_anim::Clip>();
    clip->name = "Walk";
    // 12 frames at 24 frames a second make the half second. The library entry below repeats the
    // same range and rate and must agree with the clip.
    clip->end = 12;
    clip->rate = 24.0f;
    lib.entries = {kro_anim::ClipEntry{std::string("Walk"), clip, 0, 12, 24.0f}};
    p.controller.anim.clip_groups.push_back(lib);
}

}  // namespace

TEST(ObjectNatives, PuppetClipRequestsArmSlotsAndCallBack) {
    Bench b;
    give_puppet(b);
    const std::uint32_t walk = b.string("Walk"), nope = b.string("Nope");
    // Not a puppet, or a bad handle: nothing, not even the name is read.
    EXPECT_EQ(b.call("LayerObj_Puppet_PlayAnim", {H1, 0x10}).value(), 0u);
    // The same unreadable address that H1 ignored is an error for a real puppet. The reported
    // width is 1 because the name is read byte by byte.
    EXPECT_EQ(b.call("LayerObj_Puppet_PlayAnim", {H2, 0x10}).error(), VmError::memory({0x10, 1}));

    ASSERT_TRUE(b.call("LayerObj_Puppet_PlayAnimCBID", {H2, walk, 1, 2, name_hash("Done"), 3, 0}).has_value());
    // The request's sixth argument chose slot 3. A clip_id of 0 is a valid index, the library's
    // first entry; an idle slot holds -1, as the check after the clip's end shows.
    AnimSlot& slot = b.fe.puppets[2].slots[3];
    EXPECT_EQ(slot.clip_id, 0);
    EXPECT_EQ(slot.value, 1u);
    EXPECT_EQ(slot.clip, "Walk");
    // The slot keeps an address in script memory because the callback hands the name to a script,
    // which can read it only there.
    const std::uint32_t address = slot.name_address;
    ASSERT_NE(address, 0u);
    EXPECT_EQ(b.vm.memory.read_cstring(address).value(), (std::vector<std::uint8_t>{'W', 'a', 'l', 'k'}));
    // The same name again keeps its copy.
    ASSERT_TRUE(b.call("LayerObj_Puppet_PlayAnimCBID", {H2, walk, 1, 2, name_hash("Done"), 3, 0}).has_value());
    EXPECT_EQ(slot.name_address, address);

    // An unknown clip does not fail the call. It is counted under its name, so two requests leave
    // one entry with the count 2.
    for (int k = 0; k < 2; ++k) ASSERT_TRUE(b.call("LayerObj_Puppet_PlayAnim", {H2, nope, 1, 2}).has_value());
    EXPECT_EQ(b.fe.missing_clips, (std::map<std::string, std::uint32_t>{{"Nope", 2}}));

    // The clip ends after 12 ticks and its callback gets the name's copy.
    for (int k = 0; k < 13; ++k) ASSERT_TRUE(b.fe.tick_puppets(b.vm).has_value());
    // Thirteen ticks take the clip one past its 12. There is a single line although the clip was
    // requested twice, since the second request armed the same slot again.
    EXPECT_EQ(b.fe.log_lines, (std::vector<std::string>{fmt::format("Done {:x} 0 {:x}", H2, address)}));
    EXPECT_EQ(slot.clip_id, -1);

    // An overlay goes to the second layer and arms no slot.
    ASSERT_TRUE(b.call("LayerObj_Puppet_PlayAnimOverlayCB", {H2, walk, 1, 2, name_hash("Done"), 1}).has_value());
    EXPECT_FALSE(b.fe.puppets[2].controller.anim.layers[1].slots.empty());
    EXPECT_EQ(b.fe.puppets[2].slots[0].callback, 0u);

    // The argument is the length of the fade, so the rate is its inverse: 1 / 2.0 = 0.5 on the way
    // up to 1, and -1 / 0.5 = -2 on the way down to 0.
    ASSERT_TRUE(b.call("LayerObj_Puppet_FadeUpSecondaryAnims", {H2, f(2.0f)}).has_value());
    EXPECT_EQ(b.fe.puppets[2].controller.level_target, 1.0f);
    EXPECT_EQ(b.fe.puppets[2].controller.level_rate, 0.5f);
    ASSERT_TRUE(b.call("LayerObj_Puppet_FadeDownSecondaryAnims", {H2, f(0.5f)}).has_value());
    EXPECT_EQ(b.fe.puppets[2].controller.level_target, 0.0f);
    EXPECT_EQ(b.fe.puppets[2].controller.level_rate, -2.0f);
    ASSERT_TRUE(b.call("LayerObj_Puppet_LookAtPosition", {H2, f(1), f(2), f(3)}).has_value());
    EXPECT_EQ(b.fe.puppets[2].look_at, 1u);
    EXPECT_EQ(b.fe.puppets[2].look_at_point, (std::array<float, 3>{1, 2, 3}));
}

TEST(GeneralNatives, RandomNumbers) {
    Bench b;
    ASSERT_TRUE(b.call("srand", {1}).has_value());
    // This factor maps the largest state, 32767, to exactly 1.0f, as the last check confirms. It
    // is given by its bits because the results are compared bit for bit.
    const float m = as_f(0x3800'0100u);
    for (const std::uint32_t state : {41u, 172u, 600u}) {
        // The native returns float bits, and the integer behind that float is also kept as the
        // next state: after seed 1 the states run 41, 172, 600.
        EXPECT_EQ(b.call("rand").value(), f(static_cast<float>(state) * m));
        EXPECT_EQ(b.fe.rand_state, state);
    }
    ASSERT_TRUE(b.call("srand", {0}).has_value());
    ASSERT_TRUE(b.call("rand").has_value());
    // Seed 0 is a usable seed; the first state after it is 38, not 0.
    EXPECT_EQ(b.fe.rand_state, 38u);
    EXPECT_EQ(32767.0f * m, 1.0f);
}

TEST(GeneralNatives, HostCommandsInOrder) {
    using K = HostCommand::Kind;
    // The expected commands are compared as a whole list, so their order and the absence of extra
    // ones are both checked.
    struct Queue {
        std::string_view native;
        std::vector<std::uint32_t> args;
        std::vector<HostCommand> want;
    };
    // Several rows pin down argument handling. Entering the front end with 1 adds a screen fade
    // after the two commands that 0 also queues. LoadScreen queues nothing when given 5. The
    // volume event keeps the low byte of its first argument, 0x1FF becoming 0xFF, and 0x100 turns
    // widescreen off. Pausing turns 2 into 1. InitMatch sends 1 here because no store entry
    // exists.
    const Queue queues[] = {
        {"General_FrontendEntry", {0}, {{K::FrontendEntry, {0}, {}}, {K::InFrontend, {0}, {}}}},
        {"General_FrontendEntry", {1}, {{K::FrontendEntry, {1}, {}}, {K::InFrontend, {1}, {}}, {K::ScreenFade, {0}, {}}}},
        {"General_FrontendCutSceneEntry", {}, {{K::InFrontend, {1}, {}}}},
        {"General_LoadScreen", {5}, {}},
        {"General_LoadScreen", {}, {{K::LoadScreen, {}, {}}}},
        {"General_AudioVolumeEvent", {0x1FF, 7}, {{K::AudioVolume, {0xFF, 7}, {}}}},
        {"General_PlayResultsSpeech", {1, 2, 3}, {{K::ResultsSpeech, {1, 2, 3}, {}}}},
        {"General_PlayMovie", {0, 4}, {{K::PlayMovie, {4}, ""}}},
        {"General_SetNonAsianInput", {}, {{K::ControlsScreen, {}, "FrontEnd/Common/Controls"}}},
        {"General_EnableWideScreen", {0x100}, {{K::WideScreen, {0}, {}}}},
        {"General_InitMatch", {}, {{K::InitMatch, {1}, {}}}},
        {"General_UnloadSet", {12}, {{K::UnloadSet, {12}, {}}}},
        {"General_SetPaused", {2}, {{K::Pause, {1}, {}}}},
    };
    for (const Queue& q : queues) {
        Bench b;
        ASSERT_TRUE(b.call(q.native, q.args).has_value()) << q.native;
        EXPECT_EQ(b.fe.host_commands, q.want) << q.native;
    }

    Bench b;
    ASSERT_TRUE(b.call("General_FrontendEntry", {1}).has_value());
    EXPECT_EQ(b.fe.frontend_entered, 1);
    EXPECT_EQ(b.fe.in_frontend, 1);
    const std::uint32_t movie = b.string("intro");
    // Emptied so that the size check after the failed call counts just the one movie.
    b.fe.host_commands.clear();
    ASSERT_TRUE(b.call("General_PlayMovie", {movie, 3}).has_value());
    EXPECT_EQ(b.fe.host_commands.back().text, "intro");
    // A name that cannot be read queues nothing.
    EXPECT_EQ(b.call("General_PlayMovie", {0x10}).error(), VmError::memory({0x10, 1}));
    EXPECT_EQ(b.fe.host_commands.size(), 1u);

    // With these entries present InitMatch reads its argument from the first, where 0xFFFFFFFF
    // gives 0, and sets the second back to 0.
    const std::uint32_t side = b.entry(0x1E394BDC, 1, 4), reset = b.entry(0x5B41EE60, 1, 4);
    ASSERT_TRUE(b.vm.memory.write_u32(side, 0xFFFF'FFFFu).has_value());
    ASSERT_TRUE(b.vm.memory.write_u32(reset, 9).has_value());
    ASSERT_TRUE(b.call("General_InitMatch").has_value());
    EXPECT_EQ(b.fe.host_commands.back(), (HostCommand{K::InitMatch, {0}, {}}));
    EXPECT_EQ(b.u32(reset), 0u);

    // A language is switched once; with tables, an unlisted one is refused.
    ASSERT_TRUE(b.call("General_ChangeLanguage", {5}).has_value());
    ASSERT_TRUE(b.call("General_ChangeLanguage", {5}).has_value());
    EXPECT_EQ(b.fe.language, 5u);
    EXPECT_EQ(b.fe.host_commands.back(), (HostCommand{K::Language, {5}, {}}));
    // Until now there were no language tables and 5 was taken unchecked. One table that does not
    // cover 6 is enough for the native to refuse it with an error code as its result, leaving the
    // language at 5.
    b.fe.languages.emplace_back();
    EXPECT_EQ(b.call("General_ChangeLanguage", {6}).value(), 0x8002'0005u);
    EXPECT_EQ(b.fe.language, 5u);

    const std::uint32_t cli = b.string("god on");
    ASSERT_TRUE(b.call("General_ExecuteCLICommand", {cli}).has_value());
    // Without an argument the command's address is 0, and nothing is added to the list.
    ASSERT_TRUE(b.call("General_ExecuteCLICommand", {}).has_value());
    EXPECT_EQ(b.fe.cli_commands, (std::vector<std::string>{"god on"}));
    ASSERT_TRUE(b.call("General_SendAudioEvent", {77}).has_value());
    EXPECT_EQ(b.fe.audio_events, (std::vector<std::uint32_t>{77}));
}

TEST(GeneralNatives, ValuesLightsAndDisplays) {
    Bench b;
    b.fe.display_modes = {{640, 480, 24}, {640, 480, 16}, {800, 600, 32}};
    // The first row is in the mode list and is still refused, so a listed 24-bit mode does not
    // count as a match. The second leaves out the depth, which reads as 0 and matches no mode.
    const Case cases[] = {
        {"General_VerifyDisplay", {640, 480, 24}, 0xFFFF'FFFFu, nullptr},
        {"General_VerifyDisplay", {800, 600}, 0xFFFF'FFFFu, nullptr},
        {"General_IsPlayersControllerPresent", {}, 1, nullptr},
        {"General_IsPlayersControllerPresent", {0x101}, 1, nullptr},
        {"General_IsPlayersControllerPresent", {2}, 0, nullptr},
        {"General_UseRenderToTexture", {}, 1, nullptr},
        {"General_GetPlatformType", {9}, 1, nullptr},
        {"General_Varadir", {9}, 0, nullptr},
        {"PLIX_CheckCRC", {7, 9}, 9, nullptr},
        {"General_LoadSetIDFromCRC", {0x99}, 0, nullptr},
    };
    for (const Case& c : cases) {
        Bench x;
        // Each row gets its own bench, so the mode list, the one piece of shared setup, has to be
        // copied over.
        x.fe.display_modes = b.fe.display_modes;
        auto r = x.call(c.native, c.args);
        ASSERT_TRUE(r.has_value()) << c.native;
        EXPECT_EQ(*r, c.result) << c.native;
    }
    // The result is the index into the mode list, not a truth value: 2 here and 1 for the 16-bit
    // mode.
    EXPECT_EQ(b.call("General_VerifyDisplay", {800, 600, 32}).value(), 2u);
    EXPECT_EQ(b.call("General_VerifyDisplay", {640, 480, 16}).value(), 1u);
    // With the checksum listed twice, the first position wins. Not being found is reported as 0,
    // as the table above shows.
    b.fe.load_set_crcs = {0, 0x99, 0x99};
    EXPECT_EQ(b.call("General_LoadSetIDFromCRC", {0x99}).value(), 1u);

    // Passing 0xFFFFFFFF leaves the setting alone, which is why the 3 of the second loop survives
    // it. A 2 is not stored as such: the setting reads 0 afterwards.
    for (const std::uint32_t v : {2u, 0xFFFF'FFFFu}) ASSERT_TRUE(b.call("General_PuppetHack", {v}).has_value());
    EXPECT_EQ(b.fe.puppet_hack, 0u);
    for (const std::uint32_t v : {3u, 0xFFFF'FFFFu}) ASSERT_TRUE(b.call("General_PuppetHack", {v}).has_value());
    EXPECT_EQ(b.fe.puppet_hack, 3u);

    // Directions are normalised when they are set: (3, 0, 4) has length 5 and reads back as (0.6,
    // 0, 0.8).
    ASSERT_TRUE(b.call("General_Light_SetDirection_2", {f(3), f(0), f(4)}).has_value());
    ASSERT_TRUE(b.call("General_Light_GetDirection_2", {b.block, b.block + 4, b.block + 8}).has_value());
    EXPECT_FLOAT_EQ(as_f(b.u32(b.block)), 0.6f);
    EXPECT_FLOAT_EQ(as_f(b.u32(b.block + 8)), 0.8f);
    ASSERT_TRUE(b.call("General_Light_SetDirection_0").has_value());  // a zero vector stays
    EXPECT_EQ(b.fe.light_directions[0], (std::array<float, 3>{0, 0, 0}));
    ASSERT_TRUE(b.call("General_Light_SetDiffuseColour_1", {f(0.5f), f(0.25f), f(1)}).has_value());
    // Earlier writes stay when a later one faults.
    EXPECT_EQ(b.call("General_Light_GetDiffuseColour_1", {b.block, b.block + 4, 0x10}).error(),
              VmError::memory({0x10, 4}));
    EXPECT_EQ(as_f(b.u32(b.block + 4)), 0.25f);

    // Blocking input reaches every layer of the same screen.
    b.fe.layers.resize(3);
    // Resized together with the layers, since the two lists are matched by index. Layers 0 and 2
    // are put on screen 4, and the object handle H0 leads to layer 0 and so to that screen; layer
    // 1 keeps its own value.
    b.fe.layer_input_block.resize(3);
    b.fe.layers[0].owning_screen = b.fe.layers[2].owning_screen = 4;
    ASSERT_TRUE(b.call("General_BlockInput", {H0, 1}).has_value());
    EXPECT_EQ(b.fe.layer_input_block, (std::vector<std::uint8_t>{1, 0, 1}));

    // Loading controller: bit 2 of element 1 set, bit 3 of elements 0 and 3 clear.
    const std::uint32_t groups = b.entry(0x1527016B, 15, 2), marker = b.entry(0xE659B2FC, 1, 4);
    // Store elements are 16 bits wide with the low byte first, so 1 << 2 is the pair 4, 0, and
    // element 1 starts 2 bytes into the array.
    const std::uint8_t bit2[2] = {4, 0};
    ASSERT_TRUE(b.vm.memory.write(groups + 2, bit2).has_value());
    EXPECT_EQ(b.call("General_SetLoadingController").value(), 4u);
    EXPECT_EQ(b.u32(marker), 325u);
}

TEST(GeneralNatives, CardsAndChecksums) {
    Bench b;
    const std::uint32_t copy = b.entry(0x1527016B, 15, 2), cards = b.entry(0xACFE6233, 15, 2);
    // Card numbers wrap at 32, so 35 selects bit 3. Group 2 lies at byte offset 2 * 2 = 4, and the
    // mask 8 is set in both arrays.
    ASSERT_TRUE(b.call("General_SetSkyvaultCard", {2, 35, 1}).has_value());  // mask 1 << 3
    EXPECT_EQ(b.vm.memory.read_u16(copy + 4).value(), 8u);
    EXPECT_EQ(b.vm.memory.read_u16(cards + 4).value(), 8u);
    ASSERT_TRUE(b.call("General_SetSkyvaultCard", {2, 3}).has_value());  // no state: clears the collected bit only
    EXPECT_EQ(b.vm.memory.read_u16(copy + 4).value(), 8u);
    EXPECT_EQ(b.vm.memory.read_u16(cards + 4).value(), 0u);
    // Group 100000 would lie 200000 bytes into the array, and the memory access itself reports the
    // fault.
    EXPECT_EQ(b.call("General_SetSkyvaultCard", {100000, 1, 1}).error().code, VmError::Code::Fault);

    const std::uint32_t first = b.string("a\"b"), second = b.string("x\ty\x01");
    {
        // The inner scope ends the variable's life before the next texture call, which is made
        // without capturing the error stream.
        EnvVar log("KRO_CARD_LOG", "");
        testing::internal::CaptureStderr();
        ASSERT_TRUE(b.call("General_SetSkyvaultCardTexture", {first, second}).has_value());
        // The log line escapes quotes, tabs and control characters, while the front end keeps the
        // raw text, as the check after the block shows.
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "General_SetSkyvaultCardTexture(\"a\\\"b\", \"x\\ty\\u{1}\")\n");
    }
    EXPECT_EQ(b.fe.card_texture, (std::pair<std::string, std::string>{"a\"b", "x\ty\x01"}));
    const std::uint32_t empty = b.string("");
    ASSERT_TRUE(b.call("General_SetSkyvaultCardTexture", {first, empty}).has_value());
    EXPECT_FALSE(b.fe.card_texture.has_value());

    // "AB" as 16-bit characters, low byte first, with a 16-bit terminator.
    const std::uint8_t wide[] = {0x41, 0, 0x42, 0, 0, 0};
    ASSERT_TRUE(b.vm.memory.write(b.block, wide).has_value());
    // The checksum over 4 bytes covers both characters including their zero high bytes, but not
    // the terminator. The wide-character native must find that same length by itself; started at
    // the terminator, it gives 0.
    const std::uint32_t crc = b.call("PLIX_CalcCRC", {b.block, 4, 0}).value();
    EXPECT_EQ(b.call("PLIX_CalcCRCFromWCHAR", {b.block}).value(), crc);
    EXPECT_EQ(b.call("PLIX_CalcCRCFromWCHAR", {b.block + 4}).value(), 0u);
    EXPECT_EQ(b.call("PLIX_CalcCRCFromCHAR", {b.string("AB")}).value(), name_hash("AB"));
    EXPECT_EQ(b.call("PLIX_CalcCRCFromCHAR", {empty}).value(), 0u);
    EXPECT_EQ(b.call("PLIX_CalcCRC", {b.block, 0x1000, 0}).error().code, VmError::Code::Fault);
}

TEST(Cards, CountRepairsTheTotalAndAwardsTheLastCard) {
    struct Count {
        std::array<std::uint16_t, 15> groups;
        std::uint32_t stored;
        std::uint32_t want;
        std::vector<std::string> lines;
    };
    std::array<std::uint16_t, 15> all{};
    for (std::size_t g = 0; g < 15; ++g) all[g] = 0xFFFF;  // bits past a group's cards do not count
    std::array<std::uint16_t, 15> but_last = all;
    // Group 4 is full at 0xF, so 0x7 lacks just bit 3 and the hand holds 103 of the 104 cards.
    but_last[4] = 0x7;
    std::array<std::uint16_t, 15> some{};
    some[0] = 0x3FF;
    some[1] = 0x3FF;
    some[2] = 0x3FF;
    some[3] = 0x3FF;
    some[4] = 0x7;
    some[5] = 0x3F;
    some[6] = 0x3;  // 40 + 3 + 6 + 2 = 51
    // The stored total is compared with the counted one. When 103 are held, the missing card is
    // awarded and the total becomes 104; when 50 is stored but 51 are counted, the count wins.
    // Both cases leave one log line, and a total that already agrees leaves none.
    const Count counts[] = {
        {all, 104, 104, {}},
        {but_last, 103, 104, {"Skyvault cards - 103 awarded, awarding final card"}},
        {some, 50, 51, {"<***Skyvault card total mismatch: TotalNoOfSkyvaultCards = 50, actual = 51"}},
    };
    for (const Count& c : counts) {
        Bench b;
        const std::uint32_t cards = b.entry(0xACFE6233, 15, 2), copy = b.entry(0x1527016B, 15, 2);
        const std::uint32_t total = b.entry(0xA20DAF5D, 1, 4);
        for (std::size_t g = 0; g < 15; ++g) {
            // Splits each 16-bit group into bytes, low byte first, as the store keeps it.
            const std::uint8_t v[2] = {static_cast<std::uint8_t>(c.groups[g]), static_cast<std::uint8_t>(c.groups[g] >> 8)};
            ASSERT_TRUE(b.vm.memory.write(cards + 2 * static_cast<std::uint32_t>(g), v).has_value());
        }
        ASSERT_TRUE(b.vm.memory.write_u32(total, c.stored).has_value());
        EXPECT_EQ(b.call("General_TotalSkyvaultCards").value(), c.want);
        EXPECT_EQ(b.fe.log_lines, c.lines);
        EXPECT_EQ(b.u32(total), c.want);
        if (c.want == 104 && c.stored == 103) {
            // Group 4 lies at byte offset 8. The second array was not filled by this test, yet it
            // also reads 0xF, so the award carries over the whole group and not just the new bit.
            EXPECT_EQ(b.vm.memory.read_u16(cards + 8).value(), 0xFu);
            EXPECT_EQ(b.vm.memory.read_u16(copy + 8).value(), 0xFu);
        }
    }
}

TEST(CardNatives, DataStoreMemoryCardAndLinkCable) {
    Bench b;
    {
        EnvVar log("KRO_DS_LOG", "");
        testing::internal::CaptureStderr();
        ASSERT_TRUE(b.call("DataStore_SetU8", {0x0000ABCD, 5, 2}).has_value());  // logged without an entry
        ASSERT_TRUE(b.call("DataStore_SetUserType", {0x0000ABCD, 5, 2}).has_value());
        // The second native got the same arguments and left no line, so this log covers SetU8 but
        // not SetUserType.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "DataStore_SetU8(0x0000abcd, 0x5, 2)\n");
    }

    MemcardState& m = b.fe.memcard;
    // The requested number is not simply stored: 2 leads to state 5, 16 leaves the state as it
    // was, and a missing argument, read as 0, leads to state 1.
    ASSERT_TRUE(b.call("Memcard_ChangeState", {2}).has_value());
    EXPECT_EQ(m.state, 5u);
    ASSERT_TRUE(b.call("Memcard_ChangeState", {16}).has_value());
    EXPECT_EQ(m.state, 5u);
    ASSERT_TRUE(b.call("Memcard_ChangeState").has_value());
    EXPECT_EQ(m.state, 1u);
    std::vector<std::uint32_t> countdown;
    for (int k = 0; k < 5; ++k) {
        ASSERT_TRUE(b.call("Memcard_CheckCard").has_value());
        countdown.push_back(m.check_countdown);
    }
    // Each check takes one off the countdown, and the fifth brings it to 0.
    EXPECT_EQ(countdown, (std::vector<std::uint32_t>{4, 3, 2, 1, 0}));
    // A reply is accepted only while one is awaited. Accepting it ends the wait, so a second reply
    // would need the flag set again.
    EXPECT_EQ(b.call("Memcard_Reply", {3}).value(), 0u);
    m.waiting = true;
    EXPECT_EQ(b.call("Memcard_Reply", {3}).value(), 1u);
    EXPECT_EQ(m.reply, 3u);
    EXPECT_FALSE(m.waiting);
    ASSERT_TRUE(b.call("Memcard_RegisterStateCB", {H3, 0x51}).has_value());
    EXPECT_EQ(m.state_callback.registered, 1u);
    EXPECT_EQ(m.state_callback.hash, 0x51u);
    // Registering with the handle of an object that does not exist clears the earlier registration
    // instead of keeping it.
    ASSERT_TRUE(b.call("Memcard_RegisterStateCB", {0x2000'0100, 0x51}).has_value());
    EXPECT_EQ(m.state_callback.registered, 0u);
    ASSERT_TRUE(b.call("Memcard_EnableMemoryCards", {0x100}).has_value());  // a byte flag
    EXPECT_FALSE(m.enabled);
    ASSERT_TRUE(b.call("Memcard_EnableMemoryCards", {1}).has_value());
    EXPECT_TRUE(m.enabled);
    EXPECT_EQ(m.save_image.bytes.size(), 52u);  // no listed entry exists: summaries only
    EXPECT_EQ(b.call("Memcard_ActivateSlot", {9}).value(), 1u);
    EXPECT_EQ(m.active_slot, 9u);

    // The link is never connected; packets are answered by the front end.
    EXPECT_EQ(b.call("GBALink_IsConnected").value(), 0u);
    EXPECT_EQ(b.call("GBALink_GetTimeSinceLastKeepAlive").value(), 0xFFFF'FFFFu);
    // Indexed by group * 10 + card, so 15 groups fill the 150 places and group 14, card 9 is place
    // 149. The values are handheld card numbers counted from 1.
    std::array<std::int8_t, 150> table{};
    table[0] = 9;
    table[149] = 100;
    b.fe.link_cards = table;
    const std::uint32_t cards = b.entry(0xACFE6233, 15, 2);
    const std::uint8_t card0[2] = {1, 0};
    ASSERT_TRUE(b.vm.memory.write(cards, card0).has_value());
    struct Packet {
        std::vector<std::uint32_t> args;
        std::array<std::uint8_t, 4> head;
    };
    // The rows share one bench and depend on their order, since the last one expects the reply of
    // the row before it. Card 14, 9 is answered with 100 - 1 = 99, and group 15, just past the
    // table, with 0xFF. The first row echoes the low byte of 0x1234.
    const Packet packets[] = {
        {{0, 0x57, 0x1234}, {0x57, 0x34, 0, 0}},
        {{0, 0x56, 14, 9}, {0x56, 99, 0, 0}},
        {{0, 0x56, 15, 0}, {0x56, 0xFF, 0, 0}},
        {{0, 0x67}, {0x67, 0, 0, 0}},
        {{0, 0x58, 1}, {0x67, 0, 0, 0}},  // unchanged
    };
    for (const Packet& p : packets) {
        ASSERT_TRUE(b.call("GBALink_SendSCardPacket", p.args).has_value());
        EXPECT_EQ((std::array<std::uint8_t, 4>{b.fe.link_reply[0], b.fe.link_reply[1], b.fe.link_reply[2],
                                               b.fe.link_reply[3]}),
                  p.head)
            << fmt::format("{:#x}", p.args[1]);
        EXPECT_EQ(b.call("GBALink_ReceiveSCardPacket").value(), 0xFFFF'FFFFu);
    }
    // Filled with a value that the summary does not contain, so a byte the native failed to write
    // would show.
    b.fe.link_reply.fill(0xEE);
    ASSERT_TRUE(b.call("GBALink_SendSCardPacket", {0, 0x55}).has_value());
    std::array<std::uint8_t, 16> summary{};
    summary[0] = 0x55;
    // Handheld card 9 is number 8 from zero, which is bit 0 of the second byte of card bits; the
    // leading 0x55 moves that byte to index 2.
    summary[2] = 1;  // handheld card 9
    EXPECT_EQ(b.fe.link_reply, summary);
    // Without the table no collected card can be mapped to a handheld one, so the summary is left
    // with its leading byte alone.
    b.fe.link_cards.reset();
    ASSERT_TRUE(b.call("GBALink_SendSCardPacket", {0, 0x55}).has_value());
    summary[2] = 0;
    EXPECT_EQ(b.fe.link_reply, summary);
}

TEST(CardNatives, SaveGameNameComesFromTheLanguageStrings) {
    Bench b;
    EXPECT_EQ(b.call("Memcard_SetSaveGameName", {100}).value(), 0u);  // no strings yet: nothing
    kro_formats::SdxIndex sdx;
    kro_formats::StsTable table;
    table.table = 7;
    // UTF-16 units: 0xD83D and 0xDE00 form the pair for U+1F600, which becomes four bytes in
    // UTF-8. 0xD800 has no partner, since 'x' follows it, and becomes U+FFFD, the bytes EF BF BD.
    table.strings.push_back({0, {'S', 0xD83D, 0xDE00, 0xD800, 'x'}, {}});
    // Links string id 100 to table 7, the number given to the table above; the two must match for
    // the lookup to succeed.
    sdx.entries.push_back({{100, 7, STRING_FORMATTED, 0}});
    b.fe.text_state.emplace(sdx, table);
    ASSERT_TRUE(b.call("Memcard_SetSaveGameName", {100}).has_value());
    EXPECT_EQ(b.fe.memcard.save_name, "S\xF0\x9F\x98\x80\xEF\xBF\xBDx");  // the lone surrogate replaced
    ASSERT_FALSE(b.fe.text_state->cache.empty());
    EXPECT_EQ(b.fe.text_state->cache[0].uses, 0);  // its use given back
    // An id with no entry succeeds as a call but keeps the name that was set before.
    ASSERT_TRUE(b.call("Memcard_SetSaveGameName", {555}).has_value());
    EXPECT_EQ(b.fe.memcard.save_name, "S\xF0\x9F\x98\x80\xEF\xBF\xBDx");
}

TEST(ObjectNatives, CalculatedExtentsAreWrittenAfterTheyAreStored) {
    Bench b;
    b.o(3).width = 40;
    b.o(3).height = 30;
    ASSERT_TRUE(b.call("LayerObj_GetCalculatedExtents", {H3, b.block, b.block + 4}).has_value());
    EXPECT_EQ(b.u32(b.block), 40u);
    EXPECT_EQ(b.u32(b.block + 4), 30u);
    // The outputs are written as integers, while key 76 holds the width as float bits.
    EXPECT_EQ(as_f(b.o(3).property(76)), 40.0f);
    // The extents stay stored when the write faults.
    b.o(3).properties.clear();
    // The properties were emptied first, so key 76 can be present afterwards only if this failing
    // call stored it.
    EXPECT_EQ(b.call("LayerObj_GetCalculatedExtents", {H3, 0x10, 0x14}).error(), VmError::memory({0x10, 4}));
    EXPECT_TRUE(b.o(3).properties.contains(76));
}
