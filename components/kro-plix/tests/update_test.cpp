// Object actions, animated sprite programs, splines and wipes.

#include <bit>
#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "kro_formats/name_hash.hpp"
#include "kro_plix/frontend.hpp"
#include "kro_plix/spline.hpp"
#include "kro_plix/wipe.hpp"
#include "kro_testkit/vso_asm.hpp"

using namespace kro_plix;

namespace {

// Properties hold raw 32-bit words, so a float is read by its bit pattern; converting the number
// instead would give a different value.
float prop_f(const LayerObject& o, std::uint16_t key) { return std::bit_cast<float>(o.property(key)); }

// A front end with one layer of `n` plain objects whose module logs "Done %x".
struct Layer {
    Vm vm;
    FrontEnd fe;

    // Assembles, links and loads the module. Done passes its first argument on to PLIX_Printf, so
    // the imports are bound after linking and before a tick can run a callback.
    explicit Layer(int n = 1, const std::string& extra_code = "") {
        std::string src =
            "header 0x77\nimport PLIX_Printf 0x6462FA0B\n.code\n"
            "func Done\nenter 0 8\naddrg fmt\nargp\naddrf 0\nindiri4\nargi\ncnstp4 @PLIX_Printf\ncallv\nretv\nend\n" +
            extra_code + ".data\n_LayerData:\n";
        for (int k = 0; k < n; ++k) src += fmt::format("object NULL tail {} 0\nclose 1\n", k + 1);
        src += "word 0\nexport _LayerData\n.lit\nfmt:\nstring \"Done %x\"\n";
        auto a = kro_testkit::assemble_vso(src);
        EXPECT_TRUE(a.has_value()) << a.error();
        const auto m = vm.link("layer.vso", a->bytes);
        EXPECT_TRUE(m.has_value());
        vm.resolve_imports(fe);
        EXPECT_TRUE(fe.add_layer(vm, 0, a->bytes).has_value());
    }
    // A failed ASSERT here leaves only this helper, not the test that called it. Tests that expect
    // the update to fail call update_layer themselves.
    void tick() { ASSERT_TRUE(fe.update_layer(vm, 0).has_value()); }
};

}  // namespace

TEST(Actions, AlphaOverFourTicksEndsOnTheFourthWithItsCallback) {
    Layer l;
    // The action starts from the object's current value, so with 0 here and 1 as the end each of
    // the four ticks adds 0.25.
    l.fe.objects[0].colour[3] = 0.0f;
    Action a;
    a.kind = Action::Alpha;
    a.end = {1.0f};
    a.callback = kro_formats::name_hash("Done");
    ASSERT_TRUE(l.fe.add_action(object_handle(0), a, 167).has_value());  // 167 ms x 0.024 = 4 ticks
    EXPECT_EQ(l.fe.objects[0].actions[0].duration, 4u);
    for (const float want : {0.25f, 0.5f, 0.75f, 1.0f}) {
        l.tick();
        EXPECT_EQ(l.fe.objects[0].colour[3], want);
    }
    EXPECT_TRUE(l.fe.objects[0].actions.empty());
    // One line shows that the callback ran once, on the last tick; the hex number is the argument
    // it was given.
    EXPECT_EQ(l.fe.log_lines, (std::vector<std::string>{"Done 20000000"}));
    // A word that is no object handle is refused with a Native error.
    EXPECT_EQ(l.fe.add_action(0x1234, a, 10).error().code, VmError::Code::Native);
}

TEST(Actions, SizesClampAndTimersRepeat) {
    Layer l;
    Action size;
    size.kind = Action::Size;
    size.end = {-100.0f, 200000.0f};
    ASSERT_TRUE(l.fe.add_action(object_handle(0), size, 84).has_value());  // 2 ticks
    // Adding the action sets the flag at once, before any tick has changed the size.
    EXPECT_NE(l.fe.objects[0].flags & 0x1'0000, 0u);
    // The clamp works on each step, not just on the end value: half way to 200000 the height is
    // already at least 100000, and is held at 65535.
    l.tick();
    EXPECT_EQ(l.fe.objects[0].width, 0);
    EXPECT_EQ(l.fe.objects[0].height, 65535);
    l.tick();
    EXPECT_TRUE(l.fe.objects[0].actions.empty());

    // Started with 0 repeats a timer never ends; with 3 it ends after three rounds.
    Action timer;
    timer.kind = Action::Timer;
    timer.callback = kro_formats::name_hash("Done");
    ASSERT_TRUE(l.fe.add_action(object_handle(0), timer, 42).has_value());  // 1 tick
    for (int k = 0; k < 10; ++k) l.tick();
    EXPECT_EQ(l.fe.objects[0].actions.size(), 1u);
    // The timer keeps its remaining rounds in start[0]. Writing 3 into the running action turns
    // the endless timer into one that goes away on the third tick from here.
    l.fe.objects[0].actions[0].start[0] = 3.0f;
    l.tick();
    l.tick();
    EXPECT_EQ(l.fe.objects[0].actions.size(), 1u);
    l.tick();
    EXPECT_TRUE(l.fe.objects[0].actions.empty());
    // Thirteen rounds have passed but the log has one line: the callback belongs to the end of the
    // timer, not to each round.
    EXPECT_EQ(l.fe.log_lines.size(), 1u);
}

TEST(Actions, FramesPingPongAndNeedAPictureReference) {
    Layer l(2);
    Action frames;
    frames.kind = Action::Frames;
    // Four frames in steps of +1 over four ticks show one new frame a tick, counted from the base:
    // 3 + 1 up to 3 + 4.
    frames.first_parameter = 4;
    frames.second_parameter = 1;
    l.fe.objects[0].properties[0xFF00] = (3u << 23) | 0x8000'0000u;  // base frame 3 (kind byte 0x103 cut to 3)
    ASSERT_TRUE(l.fe.add_action(object_handle(0), frames, 167).has_value());  // 4 ticks
    // The action is accepted without a picture reference as well; what is left out is the write of
    // key 0xFF0C.
    ASSERT_TRUE(l.fe.add_action(object_handle(1), frames, 167).has_value());
    std::vector<std::uint32_t> shown;
    for (int k = 0; k < 4; ++k) {
        l.tick();
        shown.push_back(l.fe.objects[0].property(0xFF0C));
    }
    EXPECT_EQ(shown, (std::vector<std::uint32_t>{4, 5, 6, 7}));
    EXPECT_TRUE(l.fe.objects[0].actions.empty());
    EXPECT_FALSE(l.fe.objects[1].properties.contains(0xFF0C));  // no picture reference: no frame

    frames.kind_parameter = 1;  // ping-pong
    ASSERT_TRUE(l.fe.add_action(object_handle(0), frames, 167).has_value());
    // Twenty ticks are five legs of four. The step changes sign after each leg, and an odd number
    // of turns leaves +1 as -1. The action stays in the list although its duration has passed five
    // times.
    for (int k = 0; k < 20; ++k) l.tick();  // turned at every fourth tick
    EXPECT_EQ(l.fe.objects[0].actions.size(), 1u);
    EXPECT_EQ(l.fe.objects[0].actions[0].second_parameter, -1);
}

TEST(Actions, FrozenObjectsAndFailingHandlers) {
    Layer l(2);
    Action a;
    a.kind = Action::Position;
    a.end = {10.0f, 20.0f, 30.0f};
    ASSERT_TRUE(l.fe.add_action(object_handle(0), a, 1000).has_value());
    // With this flag set the tick leaves the action where it is. It isn't lost: once the flag is
    // cleared, the first tick moves 1/24 of the way, since 1000 ms are 24 ticks.
    l.fe.objects[0].flags = 0x2;
    l.tick();
    EXPECT_EQ(l.fe.objects[0].actions[0].elapsed, 0u);
    l.fe.objects[0].flags = 0;
    l.tick();
    EXPECT_FLOAT_EQ(l.fe.objects[0].position[0], 10.0f / 24.0f);

    // A tick handler that does not exist ends the layer's tick before the second object.
    ASSERT_TRUE(l.fe.add_action(object_handle(1), a, 1000).has_value());
    // Objects are updated in order and the error is returned at once, so object 1's action has not
    // advanced when update_layer comes back.
    l.fe.objects[0].event_handlers[10] = 0xBAD;
    EXPECT_EQ(l.fe.update_layer(l.vm, 0).error(), VmError::no_function(0xBAD));
    EXPECT_EQ(l.fe.objects[1].actions[0].elapsed, 0u);
}

TEST(Programs, FrameWaitHaltCountsTheWaitDown) {
    LayerObject o;
    // The top byte of a word is the command and the next byte its operand, here 0x64 = 100.
    o.program = {0x0103'0000, 0x0264'0000, 0x0000'0000};  // frame 3; wait 100; halt
    struct Tick {
        std::uint32_t frame, wait, pc;
    };
    // The step that meets the wait stores it in full; each later step takes 41 off, giving 59, 18
    // and then 0, as the rest never goes below zero. The position in key 208 already points at the
    // halt and stays there.
    const Tick want[] = {{3, 100, 2}, {3, 59, 2}, {3, 18, 2}, {3, 0, 2}, {3, 0, 2}};
    for (const Tick& t : want) {
        step_program(o);
        EXPECT_EQ(o.property(200), t.frame);
        EXPECT_EQ(o.property(212), t.wait);
        EXPECT_EQ(o.property(208), t.pc);
    }
}

TEST(Programs, LoopsFrameStepsAndTurns) {
    LayerObject loop;
    // The body runs once before the count is looked at and is then repeated twice, which makes 3
    // additions, all within a single step because nothing waits.
    loop.program = {0x0502'0000, 0x0701'0000, 0x0600'0000, 0x0000'0000};  // loop 2 { x += 1 }; halt
    step_program(loop);
    EXPECT_EQ(loop.property(256), 3u);

    struct Case {
        std::uint32_t frame, count, b, want;
    };
    // The operand is a signed byte, so 255 steps back by one. The frame stops at 0 and at count -
    // 1: 4 + 1 of 5 stays 4. Without a count in key 196 the result is 255 rather than 3.
    for (const Case& c : {Case{0, 5, 255, 0}, Case{4, 5, 1, 4}, Case{2, 5, 1, 3}, Case{2, 0, 1, 255}}) {
        LayerObject o;
        o.properties[200] = c.frame;
        if (c.count != 0) o.properties[196] = c.count;
        o.program = {0x0900'0000 | (c.b << 16), 0};
        step_program(o);
        EXPECT_EQ(o.property(200), c.want) << c.frame << " + " << c.b;
    }

    LayerObject turn;
    // 270 degrees plus a turn of 270 make 540, which wraps to 180, so the expected angle is pi and
    // not 3 pi.
    turn.properties[272] = std::bit_cast<std::uint32_t>(3.0f * std::numbers::pi_v<float> / 2.0f);
    turn.program = {0x150E'0100, 0};  // turn by 270 = 1 x 256 + 14 degrees
    step_program(turn);
    EXPECT_NEAR(prop_f(turn, 272), std::numbers::pi_v<float>, 1e-6f);

    LayerObject runaway;  // a jump to itself stops after the command cap
    runaway.program = {0x0300'0000, 0x0400'0000};
    step_program(runaway);
    EXPECT_EQ(runaway.property(208), 1u);
    LayerObject empty;
    // An empty program writes no keys at all, not even a position.
    step_program(empty);
    EXPECT_TRUE(empty.properties.empty());
}

namespace {

// Script memory holding the given floats at 0x09000000.
Memory nodes_memory(const std::vector<float>& values) {
    Memory m;
    std::vector<std::uint8_t> bytes;
    for (const float f : values) {
        const auto b = std::bit_cast<std::uint32_t>(f);
        // Script memory is little-endian, so the low byte goes first.
        for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<std::uint8_t>(b >> (8 * k)));
    }
    // Just these bytes are mapped, so a node beyond them faults instead of reading as zero.
    m.map(0x0900'0000, bytes);
    return m;
}

}  // namespace

TEST(Splines, CameraPathClosesOnItsFirstNode) {
    // Three 36-byte nodes at x = 100, 200, 300, all with the identity orientation.
    std::vector<float> v;
    // Nine floats a node: three for the position, four for the quaternion with w last, and two
    // that stay 0 here.
    for (const float x : {100.0f, 200.0f, 300.0f}) v.insert(v.end(), {x, 0, 0, 0, 0, 0, 1, 0, 0});
    const Memory m = nodes_memory(v);
    LayerObject o;
    o.properties[188] = 5;
    std::uint32_t step = 0;
    // Three nodes on a closed path make three sections, so 0.9 lands at 0.9 x 3 = 2.7. The x there
    // is 160, and the camera path scales it by 0.01 to 1.6.
    ASSERT_TRUE(evaluate_spline(o, 2, m, 0x0900'0000, 3, false, step, 10, 0.9f).has_value());
    // p = 2.7: node 2 toward node 0 at 0.7.
    EXPECT_NEAR(o.position[0], (300.0f + (100.0f - 300.0f) * 0.7f) * 0.01f, 1e-4f);
    EXPECT_EQ(o.position[3], 1.0f);
    EXPECT_EQ(o.property(188), 0u);
    EXPECT_FLOAT_EQ(prop_f(o, 204), 1.0f);  // the z axis of the identity
    EXPECT_FLOAT_EQ(prop_f(o, 216), 1.0f);  // its y axis

    // A node past script memory fails with the first unreadable word and writes nothing.
    LayerObject untouched;
    // Starting at the third node leaves one readable node. At 0.5 the path is at 1.5 and needs the
    // node 36 bytes on, so the fault is at 72 + 36 = 108. Reading comes before writing, which
    // keeps the object as it was.
    const auto r = evaluate_spline(untouched, 2, m, 0x0900'0000 + 72, 3, false, step, 10, 0.5f);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), (Fault{0x0900'0000 + 108, 4}));
    EXPECT_TRUE(untouched.properties.empty());
}

TEST(Splines, ModelPathStartsOnItsSecondNode) {
    std::vector<float> v;
    for (int n = 0; n < 4; ++n) v.insert(v.end(), {float(n), float(2 * n), float(3 * n), 0, 0, 0, 1});
    const Memory m = nodes_memory(v);
    LayerObject o;
    std::uint32_t step = 0;
    ASSERT_TRUE(evaluate_spline(o, 0, m, 0x0900'0000, 4, false, step, 10, 0.0f).has_value());
    // At 0 the result is node 1, not node 0, and unlike the camera path the position is not
    // scaled.
    EXPECT_EQ(o.position, (std::array<float, 4>{1, 2, 3, 0}));
    EXPECT_EQ(prop_f(o, 208), 1.0f);

    // A looping sprite path starts over on its last step.
    std::uint32_t counter = 9;
    const Memory plane = nodes_memory({0, 0, 1, 0, 2, 0, 3, 0});
    // Counter 9 of 10 is the last step. With looping on, the counter goes back to 0 and the path
    // gives its starting point, x = 1, whatever the 0.9 says. This kind writes to rotation.
    ASSERT_TRUE(evaluate_spline(o, 3, plane, 0x0900'0000, 4, true, counter, 10, 0.9f).has_value());
    EXPECT_EQ(counter, 0u);
    EXPECT_FLOAT_EQ(o.rotation[0], 1.0f);
}

TEST(Splines, SlerpTakesTheShortWay) {
    const Quat a{0, 0, 0, 1};
    EXPECT_EQ(slerp(a, a, 0.3f), a);
    const Quat b{0, 0, 0, -1};  // the same orientation, negated
    // Without turning one sign round, the midpoint of 1 and -1 would be 0, which is no
    // orientation.
    const Quat r = slerp(a, b, 0.5f);
    EXPECT_FLOAT_EQ(r[3], 1.0f);
    const Quat c{0, 0, std::sin(1.0f), std::cos(1.0f)};  // a turn of 2 radians about z
    const Quat h = slerp(a, c, 0.5f);
    // A quaternion holds half the angle, so half of the 2 radian turn, 1 radian, shows up as the
    // sine and cosine of 0.5.
    EXPECT_NEAR(h[2], std::sin(0.5f), 5e-3f);
    EXPECT_NEAR(h[3], std::cos(0.5f), 5e-3f);
}

TEST(Splines, SplineActionsRunAndEndOnAFault) {
    Layer l;
    Action a;
    a.kind = Action::Spline;
    a.kind_parameter = 5;
    a.first_parameter = 0x10;  // not script memory
    a.second_parameter = 2;
    ASSERT_TRUE(l.fe.add_action(object_handle(0), a, 1000).has_value());
    // Key 304 is 1 while the spline action is in the list and goes back to 0 when it is removed.
    EXPECT_EQ(l.fe.objects[0].property(304), 1u);
    // The unreadable address does not fail the layer's tick, unlike a missing event handler.
    l.tick();  // the fault ends the action on the next tick
    EXPECT_EQ(l.fe.objects[0].actions.size(), 1u);
    l.tick();
    EXPECT_TRUE(l.fe.objects[0].actions.empty());
    EXPECT_EQ(l.fe.objects[0].property(304), 0u);
}

namespace {

std::shared_ptr<const WipeFrames> ramp_frames(std::uint8_t count) {
    auto f = std::make_shared<WipeFrames>();
    f->frame_count = count;
    // Every byte of frame k has the value k, so a byte read from a palette tells which frame it
    // came from.
    for (std::uint8_t k = 0; k < count; ++k) f->bytes.insert(f->bytes.end(), WIPE_FRAME_BYTES, k);
    return f;
}

}  // namespace

TEST(Wipes, StepsBlendNeighbouringFrames) {
    struct Case {
        std::uint32_t step, steps;
        bool reverse;
        std::uint8_t a, b;
        float blend;
    };
    // The position is step x frames / steps: 3 x 4 / 8 = 1.5 blends frames 1 and 2 by half. 6
    // gives 3.0, where the last frame is its own neighbour. In reverse the count runs down from
    // frame 3.
    const Case cases[] = {{3, 8, false, 1, 2, 0.5f}, {6, 8, false, 3, 3, 0.0f}, {0, 8, true, 3, 2, 0.0f}};
    for (const Case& c : cases) {
        WipeState w;
        w.frames = ramp_frames(4);
        w.step = c.step;
        w.steps = c.steps;
        w.reverse = c.reverse;
        const WipeStep s = wipe_step(w, 0x99, {});
        ASSERT_TRUE(s.palette.has_value()) << c.step;
        EXPECT_EQ(s.palette->from[0], c.a);
        EXPECT_EQ(s.palette->to[0], c.b);
        EXPECT_EQ(s.palette->blend, c.blend);
        EXPECT_EQ(s.palette->id, 0x99u);
        EXPECT_EQ(w.step, c.step + 1);
    }
    WipeState none;
    none.frames = ramp_frames(4);
    none.callback = 0xCB;
    // Ending drops the frames, and a state without frames does nothing, so the second call can't
    // report the end or its callback again.
    const WipeStep s = wipe_step(none, 0, {});  // no steps: no palette, ends at once
    EXPECT_FALSE(s.palette.has_value());
    EXPECT_TRUE(s.ended);
    EXPECT_EQ(s.callback, 0xCBu);
    EXPECT_EQ(none.frames, nullptr);
    EXPECT_FALSE(wipe_step(none, 0, {}).ended);
}

TEST(Wipes, WatchersFireOverTheirCell) {
    auto f = std::make_shared<WipeFrames>();
    f->frame_count = 2;
    f->bytes.assign(2 * WIPE_FRAME_BYTES, 0);
    f->bytes[WIPE_FRAME_BYTES + 32 + 1] = 255;  // cell (1, 1) of frame 1
    std::vector<LayerObject> objects(2);
    objects[0].properties[60] = std::bit_cast<std::uint32_t>(40.0f);
    objects[0].properties[64] = std::bit_cast<std::uint32_t>(40.0f);
    objects[1].properties[64] = std::bit_cast<std::uint32_t>(-1.0f);  // reads no cell
    WipeState w;
    w.frames = f;
    w.steps = 8;
    // Watcher 8 is the one-time kind and leaves the list after firing. Watcher 10 names an object
    // that does not exist: it never fires, but it stays, which makes three at the end.
    w.watchers = {{0, 7, 0.6f, 1, false}, {0, 8, 0.6f, 1, true}, {1, 9, 0.0f, 0, false}, {5, 10, 0.0f, 0, false}};
    std::vector<std::vector<std::uint32_t>> fired;
    for (int k = 0; k < 5; ++k) {
        std::vector<std::uint32_t> ids;
        for (const WipeEvent& e : wipe_step(w, 0, objects).events) ids.push_back(e.id);
        fired.push_back(ids);
    }
    // The cell goes 0, 0.25, 0.5, 0.75, then the last frame holds at 1.
    EXPECT_EQ(fired, (std::vector<std::vector<std::uint32_t>>{{9}, {9}, {9}, {7, 8, 9}, {7, 9}}));
    EXPECT_EQ(w.watchers.size(), 3u);
}
