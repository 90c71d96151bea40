#pragma once
// Local input of a match: the game key codes of the keyboard and mouse, the
// binding table that ties them to the 23 pad elements, one local player's
// keys and pad (LocalInput), the pad frame read from the elements, and the
// connected gamepads with their player slots (SDL game controllers).

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kro_sim/race.hpp"
#include "kro_sim/team.hpp"

namespace kro_game {

inline constexpr std::size_t PAD_ELEMENTS = 23;
using PadElements = std::array<std::uint16_t, PAD_ELEMENTS>;
inline constexpr std::uint32_t MASK_ALL = 0xFFFFFFFFu;
inline constexpr std::uint32_t MASK_NO_PAD = 0xFFFFFDB6u;  // the four centred axes masked out

inline constexpr std::uint32_t BINDING_SEPARATOR = 0xF0F0F0F0u;
inline constexpr std::uint32_t BINDING_END = 0xFFFFFFFFu;
inline constexpr std::uint32_t MOUSE_LEFT = 11;
inline constexpr std::uint32_t MOUSE_RIGHT = 12;
inline constexpr std::uint32_t MOUSE_MIDDLE = 13;

// The game key code of a key named by its W3C UI Events `code` value; none
// for keys without one.
std::optional<std::uint32_t> game_key_code(std::string_view code);
// The W3C `code` name of an SDL scancode; none for scancodes without one.
std::optional<std::string_view> scancode_code_name(int scancode);
// Both steps.
std::optional<std::uint32_t> scancode_game_key(int scancode);

// The front end's keyboard: a key word of --keys (ASCII letters in any
// case) to its physical key, and a physical key to the front end's button
// index (0 to 8).
std::optional<std::string_view> key_from_name(std::string_view word);
std::optional<std::uint32_t> front_end_button(std::string_view code);

// The built-in binding table, 71 words.
std::span<const std::uint32_t> default_bindings();

// One pad slot at one moment.
struct PadState {
    std::uint32_t present = 0;
    float left_x = 0.0f;
    float left_y = 0.0f;
    float right_x = 0.0f;
    float right_y = 0.0f;
    std::uint32_t buttons = 0;  // bit n: pad element n down
    friend bool operator==(const PadState&, const PadState&) = default;
};

struct MenuPad {
    bool up = false, down = false, left = false, right = false;
    bool south = false, north = false, west = false, east = false;
    bool start = false, select = false;
    friend bool operator==(const MenuPad&, const MenuPad&) = default;
};

// The pad elements as the match reads them. Buttons index element 12 + i.
struct PadFrame {
    double stick_y = 0.0;
    double stick_x = 0.0;
    double stick2_y = 0.0;
    double stick2_x = 0.0;
    std::array<bool, 11> held{};
    std::array<bool, 11> pressed{};

    void update(const PadElements& elements, std::uint32_t mask);
    friend bool operator==(const PadFrame&, const PadFrame&) = default;
};
// One stick axis from its centred element and its two half-axis elements.
double pad_axis(std::uint32_t mask, const PadElements& elements, std::size_t c, std::size_t m, std::size_t p);

namespace element {
inline constexpr std::size_t ACTION = 12, DODGE = 14, BOOST = 15, SHOOT = 16, SPECIAL = 17, COMBO_LEFT = 18,
                             COMBO_RIGHT = 19, UBER = 22;
}  // namespace element

// One local player: the keys, the timed taps, the pad and the last frame.
class LocalInput {
public:
    explicit LocalInput(std::optional<std::vector<std::uint32_t>> bindings = std::nullopt);

    void key(std::uint32_t code, bool down);
    void tap(std::uint32_t code, std::int32_t ticks);
    // Once per tick, after the tick's pad state is stored in `pad`.
    void update();

    std::vector<std::pair<std::uint32_t, std::int32_t>> taps;
    std::optional<std::vector<std::uint32_t>> bindings;
    PadState pad;
    PadFrame frame;
    std::set<std::uint32_t> held;
    std::set<std::uint32_t> pressed;
};

// The world's input of one side from a pad frame, the stick turned by the
// camera heading (c, s); the combo flags only while `combos_on`.
kro_sim::Input frame_input(const PadFrame& frame, double c, double s, bool combos_on);
kro_sim::SeekerPad frame_seeker_pad(const PadFrame& frame);
// The boost hold counter after one more input.
std::int32_t next_boost_hold(std::int32_t counter, bool boost_held);

// Bit values of the pad's buttons in PadState::buttons.
namespace pad_bits {
inline constexpr std::uint32_t SOUTH = 0x1000, EAST = 0x30000, NORTH = 0x4000, WEST = 0x8000, LEFT_TRIGGER = 0x40000,
                               RIGHT_TRIGGER = 0x80000, LEFT_TRIGGER2 = 0x400000, RIGHT_TRIGGER2 = 0x8000,
                               DPAD_UP = 0x2, DPAD_DOWN = 0x4, DPAD_LEFT = 0x10, DPAD_RIGHT = 0x20;
}  // namespace pad_bits

// The gamepad input: SDL's game controllers. Pad ids are SDL joystick
// instance ids.
struct PadEvent {
    enum class Kind : std::uint8_t { ButtonPressed, ButtonReleased, AxisChanged, Connected, Disconnected };
    Kind kind = Kind::Connected;
    std::int32_t pad = 0;
    int control = -1;  // SDL game controller button or axis; -1 unknown
    double value = 0.0;
    std::uint32_t code = 0;  // the pad's own element code (SDL's button or axis number)
};

// Button and axis names of the pads command and the element mapping.
std::string_view button_name(int sdl_button);
std::string_view axis_name(int sdl_axis);
// The pad-element bits of an SDL controller button (0 for none).
std::uint32_t button_bits(int sdl_button);

class PadInput {
public:
    // Starts SDL's game controller input; the error is SDL's text.
    static std::optional<PadInput> start(std::string& error);
    PadInput(PadInput&&) noexcept;
    PadInput& operator=(PadInput&&) noexcept;
    ~PadInput();

    std::vector<std::int32_t> connected_ids() const;
    // Every pending event, in order (connections open the controller).
    std::vector<PadEvent> drain();
    // One SDL event taken from the queue by an event loop, as drain would
    // give it; none for events that are not a controller's.
    std::optional<PadEvent> take(const void* sdl_event);
    // Closes a removed controller, once its event has been handled.
    void release(std::int32_t id);
    bool knows(std::int32_t id) const;
    bool button(std::int32_t id, int sdl_button) const;
    // −1..1, vertical positive up.
    float axis(std::int32_t id, int sdl_axis) const;
    std::string name(std::int32_t id) const;
    std::string description(std::int32_t id) const;

private:
    PadInput() = default;
    void open(std::int32_t id);
    struct Open {
        std::int32_t id;
        void* controller;
    };
    std::vector<Open> open_;
    bool live_ = false;
};

class Gamepads {
public:
    // Starts the pad input; its failure is one line on standard error.
    Gamepads();

    // The events an event loop took from SDL's queue and handed here
    // (offer), then those still queued.
    void poll();
    // Keeps a controller event that an event loop took from SDL's queue
    // for the next poll; false for events that are not a controller's.
    bool offer(const void* sdl_event);
    PadState pad_state(std::size_t slot);
    MenuPad menu_pad(std::size_t slot);
    bool has_input() const { return input.has_value(); }

    std::optional<PadInput> input;
    std::vector<std::int32_t> connected;
    std::vector<std::int32_t> players;
    std::vector<std::pair<std::int32_t, std::uint32_t>> taps;
    std::array<std::array<bool, 4>, 2> latches{};
    bool any_button = false;

private:
    bool live(std::int32_t id) const;
    std::vector<PadEvent> offered_;
};

// The pads command: lists the pads, then prints their events for `seconds`;
// false when the gamepad input could not start (its line is printed).
// SIGINT and SIGTERM end the program at once, by that signal.
bool pads_test(double seconds);

}  // namespace kro_game
