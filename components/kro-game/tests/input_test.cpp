// Local input: key codes, the default bindings, the pad frame and its
// reading into the world's input, and gamepads over SDL virtual joysticks.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>

#include "kro_game/window/input.hpp"

namespace kro_game_test {
namespace {

using namespace kro_game;

// Codes run along a keyboard row, so a few ends pin a whole row: KeyQ is 58 and KeyP 67, which
// leaves 59 for W, checked below by its scancode. Keys without a code, and the empty name, must
// give no value rather than 0.
TEST(GameKeys, CodesOfNamedKeysAndScancodes) {
    const std::pair<std::string_view, std::optional<std::uint32_t>> cases[] = {
        {"Escape", 43},      {"Digit1", 44},       {"Digit0", 53},    {"KeyQ", 58},        {"KeyP", 67},
        {"Enter", 70},       {"KeyA", 72},         {"KeyL", 80},      {"KeyZ", 86},        {"Space", 99},
        {"Numpad7", 113},    {"Numpad5", 118},     {"NumpadDecimal", 125}, {"NumpadEnter", 198},
        {"AltRight", 226},   {"ArrowUp", 242},     {"ArrowLeft", 245}, {"ArrowRight", 247}, {"ArrowDown", 250},
        {"Delete", 253},     {"CapsLock", std::nullopt}, {"F1", std::nullopt}, {"SuperLeft", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [name, code] : cases) EXPECT_EQ(game_key_code(name), code) << name;
    EXPECT_EQ(scancode_game_key(SDL_SCANCODE_UP), 242u);
    EXPECT_EQ(scancode_game_key(SDL_SCANCODE_KP_5), 118u);
    EXPECT_EQ(scancode_game_key(SDL_SCANCODE_W), 59u);
    // A scancode may have a name and still no game code, so the two lookups have to be asked
    // separately.
    EXPECT_EQ(scancode_code_name(SDL_SCANCODE_CAPSLOCK), "CapsLock");
    EXPECT_EQ(scancode_game_key(SDL_SCANCODE_CAPSLOCK), std::nullopt);
    EXPECT_EQ(scancode_game_key(SDL_SCANCODE_F5), std::nullopt);
}

// The table is four runs of 19, 16, 16 and 16 entries, split by separators at 19, 36 and 53 and
// closed by the end mark at 70, which makes 71 words. An entry holds the key code in its high 16
// bits and the element in its low 16, so ArrowUp on element 1 is 242 * 65536 + 1 = 15859713.
TEST(Bindings, DefaultTableShape) {
    const auto t = default_bindings();
    ASSERT_EQ(t.size(), 71u);
    EXPECT_EQ(t[19], BINDING_SEPARATOR);
    EXPECT_EQ(t[36], BINDING_SEPARATOR);
    EXPECT_EQ(t[53], BINDING_SEPARATOR);
    EXPECT_EQ(t[70], BINDING_END);
    EXPECT_EQ(t[2], (242u << 16) | 1u);
    EXPECT_EQ(t[37], t[54]);  // sections 2 and 3 alike
}

TEST(LocalInputTest, ArrowUpAloneAndMaskedAxes) {
    LocalInput in;
    in.key(242, true);
    in.update();
    // A full throw is 65535 * 1.5259022e-5, a hair over 1. Taking off the dead zone of 0.2 and
    // stretching the rest by 1.25 gives about -1.0000000085, so the result is not clamped to -1
    // and the tolerance is tight enough to show it.
    EXPECT_NEAR(in.frame.stick_y, -1.0000000085, 5e-11);
    EXPECT_NEAR(in.frame.stick_y, (-(65535 * 1.5259022e-5) + 0.2) * 1.25, 1e-15);
    EXPECT_EQ(in.frame.stick_x, 0.0);  // the zero centred elements are masked out
    EXPECT_EQ(in.frame.stick2_y, 0.0);
    EXPECT_EQ(in.frame.stick2_x, 0.0);
}

TEST(LocalInputTest, OpposingKeysAndPadWithKeys) {
    LocalInput in;
    in.key(242, true);  // up
    in.key(250, true);  // down
    in.key(245, true);  // left
    in.key(247, true);  // right
    in.update();
    EXPECT_LT(in.frame.stick_y, -0.99);  // the negative half wins a tie
    EXPECT_LT(in.frame.stick_x, -0.99);

    LocalInput p;
    // Full right on the pad reads 65534, which is 32767 from the centre. The right stick's -1
    // comes out as a positive stick2_y: the pad counts up as positive, the frame counts it as
    // negative.
    p.pad = {1, 1.0f, 0.0f, 0.0f, -1.0f, 0};
    p.update();
    EXPECT_NEAR(p.frame.stick_x, (32767 * 3.051851e-5 - 0.2) * 1.25, 1e-12);  // 65534 centred
    EXPECT_NEAR(p.frame.stick2_y, (32767 * 3.051851e-5 - 0.2) * 1.25, 1e-12);
    p.key(245, true);  // left key pulls against the pad's full right
    // Lowered before the update, so the key meets a push of 0.3. That push alone would give about
    // 0.125; the result below -0.99 shows that the key's throw replaces it and is not added to it,
    // which would give about -0.875.
    p.pad.left_x = 0.3f;
    p.update();
    EXPECT_LT(p.frame.stick_x, -0.99);
}

TEST(LocalInputTest, QuickPressTapsAndBindings) {
    LocalInput in;
    // Pressed and released before any update, the key must still show as held and pressed for one
    // update, or quick presses between two frames would be lost.
    in.key(118, true);  // Numpad5: action
    in.key(118, false);
    in.update();
    EXPECT_TRUE(in.frame.held[0]);
    EXPECT_TRUE(in.frame.pressed[0]);
    in.update();
    EXPECT_FALSE(in.frame.held[0]);

    // The second argument is how many updates the tap lasts: held after the first and second, gone
    // after the third. The press edge is already gone in the second.
    in.tap(12, 2);  // right mouse: shoot and special
    in.update();
    EXPECT_TRUE(in.frame.held[element::SHOOT - 12] && in.frame.held[element::SPECIAL - 12]);
    in.update();
    EXPECT_TRUE(in.frame.held[element::SHOOT - 12]);
    EXPECT_FALSE(in.frame.pressed[element::SHOOT - 12]);
    in.update();
    EXPECT_FALSE(in.frame.held[element::SHOOT - 12]);

    // A file's table replaces the default whole; section 2 is ignored.
    LocalInput own(std::vector<std::uint32_t>{(100u << 16) | 15u, BINDING_SEPARATOR, BINDING_SEPARATOR,
                                              (101u << 16) | 12u, (100u << 16) | 40u, BINDING_END});
    // Key 100 is bound to element 15 in the first section, key 101 only in the ignored one, and
    // 118 only in the default table. So boost alone may show, even with the three keys down.
    own.key(100, true);
    own.key(101, true);
    own.key(118, true);
    own.update();
    EXPECT_TRUE(own.frame.held[element::BOOST - 12]);
    EXPECT_FALSE(own.frame.held[element::ACTION - 12]);
}

TEST(FrameInputTest, Table) {
    PadFrame f;
    f.stick_y = -1.0;
    f.stick_x = 0.5;
    f.stick2_y = 0.25;
    f.stick2_x = -0.5;
    // Button elements are numbered from 12, so a smaller element would wrap the unsigned index.
    // Held and pressed are set apart to show that neither is worked out from the other.
    const auto set = [&](std::size_t e, bool held, bool pressed) {
        f.held[e - 12] = held;
        f.pressed[e - 12] = pressed;
    };
    set(element::ACTION, true, false);
    set(element::SHOOT, true, true);
    set(element::BOOST, true, false);
    set(element::DODGE, true, true);
    set(element::SPECIAL, true, true);
    set(element::COMBO_LEFT, true, true);
    set(element::COMBO_RIGHT, true, false);
    set(element::UBER, true, true);

    // With the camera direction (dx, dz), up = -stick_y = 1 and right = stick_x = 0.5, the world
    // stick is x = up * dx + right * dz and z = up * dz - right * dx. For (1, 0) that is (1,
    // -0.5), for (0, 1) below it is (0.5, 1). The raw stick stays (right, up) without the camera.
    const kro_sim::Input a = frame_input(f, 1.0, 0.0, true);
    EXPECT_EQ(a.stick.x, 1.0);  // stick up: along the camera's view
    EXPECT_EQ(a.stick.z, -0.5);
    EXPECT_EQ(a.stick2.x, -0.25);
    EXPECT_EQ(a.stick2.z, 0.5);
    EXPECT_EQ(a.raw.x, 0.5);
    EXPECT_EQ(a.raw.z, 1.0);
    EXPECT_FALSE(a.action_pressed);
    EXPECT_TRUE(a.action_held);
    EXPECT_TRUE(a.shoot_pressed && a.shoot_held);
    EXPECT_TRUE(a.special);  // shoot pressed with boost held
    EXPECT_TRUE(a.boost_held);
    EXPECT_FALSE(a.boost_pressed);
    EXPECT_TRUE(a.dodge_pressed);
    EXPECT_TRUE(a.special_pressed && a.special_held);
    EXPECT_TRUE(a.combo_left_pressed && a.combo_left_held && a.combo_right_held);
    EXPECT_FALSE(a.combo_right_pressed);
    EXPECT_TRUE(a.uber_pressed);

    const kro_sim::Input b = frame_input(f, 0.0, 1.0, false);
    EXPECT_EQ(b.stick.x, 0.5);
    EXPECT_EQ(b.stick.z, 1.0);
    // The last argument gates the combo buttons: the frame still holds both, but with false none
    // of the four flags may pass.
    EXPECT_FALSE(b.combo_left_pressed || b.combo_left_held || b.combo_right_pressed || b.combo_right_held);

    // The seeker's stick keeps the frame's own order and sign, y first and up negative, with no
    // camera turn.
    const kro_sim::SeekerPad sp = frame_seeker_pad(f);
    EXPECT_EQ(sp.stick[0], -1.0);
    EXPECT_EQ(sp.stick[1], 0.5);
    EXPECT_TRUE(sp.boost_held && sp.grab_held);
}

// The count grows while the button is held. The first step after release gives the length negated,
// here -3, and the next gives 0, so a reader can tell the moment of release and how long the hold
// was.
TEST(FrameInputTest, BoostHoldSequence) {
    const bool held[] = {true, true, true, false, false, true, false};
    const std::int32_t want[] = {1, 2, 3, -3, 0, 1, -1};
    std::int32_t c = 0;
    for (std::size_t i = 0; i < std::size(held); ++i) {
        c = next_boost_hold(c, held[i]);
        EXPECT_EQ(c, want[i]) << i;
    }
}

// SDL's virtual joysticks stand in for pads.
struct VirtualPads : ::testing::Test {
    void SetUp() override {
        // SDL reads its joystick hints as the subsystem starts, so they have to be set before the
        // init call.
        SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "0");
        SDL_SetHint("SDL_JOYSTICK_LINUX_CLASSIC", "0");
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
    }
    // Detaching takes device indices and needs the subsystem running, so it comes before the quit.
    void TearDown() override {
        for (int d : devices) SDL_JoystickDetachVirtual(d);
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    }
    int attach() {
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        // Declared as a game controller with SDL's full set of axes and buttons, so that the
        // SDL_CONTROLLER_* values can serve directly as indices when a test moves a control.
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        desc.name = "Test Pad";
        const int d = SDL_JoystickAttachVirtualEx(&desc);
        EXPECT_GE(d, 0) << SDL_GetError();
        devices.push_back(d);
        return d;
    }
    std::vector<int> devices;
};

// SDL finds a joystick by instance id only while it is open, so this works once a Gamepads has
// opened the pad. The pointer is borrowed and must not be closed here.
SDL_Joystick* joystick_of(std::int32_t id) { return SDL_JoystickFromInstanceID(id); }

TEST_F(VirtualPads, PlayersTapsAndMenuPad) {
    attach();
    Gamepads pads;
    ASSERT_TRUE(pads.has_input());
    ASSERT_EQ(pads.connected.size(), 1u);
    const std::int32_t id = pads.connected[0];
    EXPECT_FALSE(pads.pad_state(0).present);  // connected but not a player
    const std::string d = pads.input->description(id);
    EXPECT_TRUE(d.starts_with(pads.input->name(id) + " (os name Test Pad, vendor None, product None, layout SdlMappings, mapped Some(\""))
        << d;

    SDL_Joystick* j = joystick_of(id);
    ASSERT_NE(j, nullptr);
    SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_A, 1);
    // A poll follows each change, as a press set and cleared before one poll would leave nothing
    // to see. Pressing a button is also what makes the connected pad a player.
    pads.poll();
    SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_A, 0);
    SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_B, 1);
    pads.poll();
    SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_B, 0);
    pads.poll();
    EXPECT_TRUE(pads.any_button);
    ASSERT_EQ(pads.players.size(), 1u);
    // Reading the state uses up the remembered presses: this call returns both buttons although
    // they are up, and the next returns none.
    const PadState s = pads.pad_state(0);  // both released, still down once
    EXPECT_EQ(s.present, 1u);
    EXPECT_EQ(s.buttons, pad_bits::SOUTH | pad_bits::EAST);
    EXPECT_EQ(pads.pad_state(0).buttons, 0u);

    SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_LEFTY, -32767);  // SDL: negative is up
    SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_START, 1);
    pads.poll();
    const MenuPad m = pads.menu_pad(0);
    EXPECT_TRUE(m.up && m.start);
    EXPECT_FALSE(m.down);
    EXPECT_NEAR(pads.pad_state(0).left_y, 1.0f, 1e-6);
    // Up was latched at full throw. 16000 / 32767 is about 0.49 and keeps it, 10000 / 32767 is
    // about 0.31 and lets go, so a stick resting near the threshold does not flicker.
    SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_LEFTY, -16000);  // about 0.49: the latch holds
    pads.poll();
    EXPECT_TRUE(pads.menu_pad(0).up);
    SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_LEFTY, -10000);
    pads.poll();
    EXPECT_FALSE(pads.menu_pad(0).up);
}

TEST_F(VirtualPads, SecondPadMovesUpWhenTheFirstLeaves) {
    attach();
    attach();
    Gamepads pads;
    ASSERT_EQ(pads.connected.size(), 2u);
    const std::int32_t a = pads.connected[0], b = pads.connected[1];
    SDL_JoystickSetVirtualButton(joystick_of(b), SDL_CONTROLLER_BUTTON_Y, 1);
    pads.poll();
    SDL_JoystickSetVirtualButton(joystick_of(a), SDL_CONTROLLER_BUTTON_X, 1);
    pads.poll();
    // Players stand in the order of their first press, not of connection, hence b before a.
    ASSERT_EQ(pads.players, (std::vector<std::int32_t>{b, a}));
    SDL_JoystickDetachVirtual(devices[1]);
    // Taken off the list so that TearDown does not detach the same device twice.
    devices.pop_back();
    pads.poll();
    EXPECT_EQ(pads.players, (std::vector<std::int32_t>{a}));
    // The remaining pad moves to place 0 with its X button still down.
    EXPECT_EQ(pads.pad_state(0).buttons, pad_bits::WEST);
    EXPECT_FALSE(pads.pad_state(1).present);
}

}  // namespace
}  // namespace kro_game_test
