// Local input: key codes, bindings, the pad frame, LocalInput and the
// gamepads over SDL's game controller API.

#include "kro_game/window/input.hpp"

#include <SDL.h>

#include <algorithm>
#include <utility>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "kro_formats/text_helpers.hpp"
#include "kro_os/print.hpp"

namespace kro_game {

namespace {

struct CodeName {
    std::string_view name;
    std::uint32_t code;
};

// Key names to the codes used in the binding tables. The codes are not continuous, as 99 is
// followed by 113, so they must be looked up and not computed from a neighbour. The lowest is 43,
// so a binding with a smaller code cannot be reached through a name in this table.
constexpr CodeName KEY_CODES[] = {
    {"Escape", 43},
    {"Digit1", 44},
    {"Digit2", 45},
    {"Digit3", 46},
    {"Digit4", 47},
    {"Digit5", 48},
    {"Digit6", 49},
    {"Digit7", 50},
    {"Digit8", 51},
    {"Digit9", 52},
    {"Digit0", 53},
    {"Minus", 54},
    {"Equal", 55},
    {"Backspace", 56},
    {"Tab", 57},
    {"KeyQ", 58},
    {"KeyW", 59},
    {"KeyE", 60},
    {"KeyR", 61},
    {"KeyT", 62},
    {"KeyY", 63},
    {"KeyU", 64},
    {"KeyI", 65},
    {"KeyO", 66},
    {"KeyP", 67},
    {"BracketLeft", 68},
    {"BracketRight", 69},
    {"Enter", 70},
    {"ControlLeft", 71},
    {"KeyA", 72},
    {"KeyS", 73},
    {"KeyD", 74},
    {"KeyF", 75},
    {"KeyG", 76},
    {"KeyH", 77},
    {"KeyJ", 78},
    {"KeyK", 79},
    {"KeyL", 80},
    {"Semicolon", 81},
    {"Quote", 82},
    {"Backquote", 83},
    {"ShiftLeft", 84},
    {"Backslash", 85},
    {"KeyZ", 86},
    {"KeyX", 87},
    {"KeyC", 88},
    {"KeyV", 89},
    {"KeyB", 90},
    {"KeyN", 91},
    {"KeyM", 92},
    {"Comma", 93},
    {"Period", 94},
    {"Slash", 95},
    {"ShiftRight", 96},
    {"NumpadMultiply", 97},
    {"AltLeft", 98},
    {"Space", 99},
    {"Numpad7", 113},
    {"Numpad8", 114},
    {"Numpad9", 115},
    {"NumpadSubtract", 116},
    {"Numpad4", 117},
    {"Numpad5", 118},
    {"Numpad6", 119},
    {"NumpadAdd", 120},
    {"Numpad1", 121},
    {"Numpad2", 122},
    {"Numpad3", 123},
    {"Numpad0", 124},
    {"NumpadDecimal", 125},
    {"NumpadEnter", 198},
    {"ControlRight", 199},
    {"NumpadDivide", 223},
    {"AltRight", 226},
    {"Home", 241},
    {"ArrowUp", 242},
    {"PageUp", 243},
    {"ArrowLeft", 245},
    {"ArrowRight", 247},
    {"End", 249},
    {"ArrowDown", 250},
    {"PageDown", 251},
    {"Insert", 252},
    {"Delete", 253},
};

struct ScanName {
    SDL_Scancode scancode;
    std::string_view name;
};

// SDL scancodes to the names shared with KEY_CODES. Scancodes stand for physical positions, so
// KeyQ is the same place on any keyboard layout. The entries from CapsLock down have no row in
// KEY_CODES: they have a name but no game code.
constexpr ScanName SCANCODE_NAMES[] = {
    {SDL_SCANCODE_ESCAPE, "Escape"},
    {SDL_SCANCODE_1, "Digit1"},
    {SDL_SCANCODE_2, "Digit2"},
    {SDL_SCANCODE_3, "Digit3"},
    {SDL_SCANCODE_4, "Digit4"},
    {SDL_SCANCODE_5, "Digit5"},
    {SDL_SCANCODE_6, "Digit6"},
    {SDL_SCANCODE_7, "Digit7"},
    {SDL_SCANCODE_8, "Digit8"},
    {SDL_SCANCODE_9, "Digit9"},
    {SDL_SCANCODE_0, "Digit0"},
    {SDL_SCANCODE_MINUS, "Minus"},
    {SDL_SCANCODE_EQUALS, "Equal"},
    {SDL_SCANCODE_BACKSPACE, "Backspace"},
    {SDL_SCANCODE_TAB, "Tab"},
    {SDL_SCANCODE_Q, "KeyQ"},
    {SDL_SCANCODE_W, "KeyW"},
    {SDL_SCANCODE_E, "KeyE"},
    {SDL_SCANCODE_R, "KeyR"},
    {SDL_SCANCODE_T, "KeyT"},
    {SDL_SCANCODE_Y, "KeyY"},
    {SDL_SCANCODE_U, "KeyU"},
    {SDL_SCANCODE_I, "KeyI"},
    {SDL_SCANCODE_O, "KeyO"},
    {SDL_SCANCODE_P, "KeyP"},
    {SDL_SCANCODE_LEFTBRACKET, "BracketLeft"},
    {SDL_SCANCODE_RIGHTBRACKET, "BracketRight"},
    {SDL_SCANCODE_RETURN, "Enter"},
    {SDL_SCANCODE_LCTRL, "ControlLeft"},
    {SDL_SCANCODE_A, "KeyA"},
    {SDL_SCANCODE_S, "KeyS"},
    {SDL_SCANCODE_D, "KeyD"},
    {SDL_SCANCODE_F, "KeyF"},
    {SDL_SCANCODE_G, "KeyG"},
    {SDL_SCANCODE_H, "KeyH"},
    {SDL_SCANCODE_J, "KeyJ"},
    {SDL_SCANCODE_K, "KeyK"},
    {SDL_SCANCODE_L, "KeyL"},
    {SDL_SCANCODE_SEMICOLON, "Semicolon"},
    {SDL_SCANCODE_APOSTROPHE, "Quote"},
    {SDL_SCANCODE_GRAVE, "Backquote"},
    {SDL_SCANCODE_LSHIFT, "ShiftLeft"},
    {SDL_SCANCODE_BACKSLASH, "Backslash"},
    {SDL_SCANCODE_Z, "KeyZ"},
    {SDL_SCANCODE_X, "KeyX"},
    {SDL_SCANCODE_C, "KeyC"},
    {SDL_SCANCODE_V, "KeyV"},
    {SDL_SCANCODE_B, "KeyB"},
    {SDL_SCANCODE_N, "KeyN"},
    {SDL_SCANCODE_M, "KeyM"},
    {SDL_SCANCODE_COMMA, "Comma"},
    {SDL_SCANCODE_PERIOD, "Period"},
    {SDL_SCANCODE_SLASH, "Slash"},
    {SDL_SCANCODE_RSHIFT, "ShiftRight"},
    {SDL_SCANCODE_KP_MULTIPLY, "NumpadMultiply"},
    {SDL_SCANCODE_LALT, "AltLeft"},
    {SDL_SCANCODE_SPACE, "Space"},
    {SDL_SCANCODE_KP_7, "Numpad7"},
    {SDL_SCANCODE_KP_8, "Numpad8"},
    {SDL_SCANCODE_KP_9, "Numpad9"},
    {SDL_SCANCODE_KP_MINUS, "NumpadSubtract"},
    {SDL_SCANCODE_KP_4, "Numpad4"},
    {SDL_SCANCODE_KP_5, "Numpad5"},
    {SDL_SCANCODE_KP_6, "Numpad6"},
    {SDL_SCANCODE_KP_PLUS, "NumpadAdd"},
    {SDL_SCANCODE_KP_1, "Numpad1"},
    {SDL_SCANCODE_KP_2, "Numpad2"},
    {SDL_SCANCODE_KP_3, "Numpad3"},
    {SDL_SCANCODE_KP_0, "Numpad0"},
    {SDL_SCANCODE_KP_PERIOD, "NumpadDecimal"},
    {SDL_SCANCODE_KP_ENTER, "NumpadEnter"},
    {SDL_SCANCODE_RCTRL, "ControlRight"},
    {SDL_SCANCODE_KP_DIVIDE, "NumpadDivide"},
    {SDL_SCANCODE_RALT, "AltRight"},
    {SDL_SCANCODE_HOME, "Home"},
    {SDL_SCANCODE_UP, "ArrowUp"},
    {SDL_SCANCODE_PAGEUP, "PageUp"},
    {SDL_SCANCODE_LEFT, "ArrowLeft"},
    {SDL_SCANCODE_RIGHT, "ArrowRight"},
    {SDL_SCANCODE_END, "End"},
    {SDL_SCANCODE_DOWN, "ArrowDown"},
    {SDL_SCANCODE_PAGEDOWN, "PageDown"},
    {SDL_SCANCODE_INSERT, "Insert"},
    {SDL_SCANCODE_DELETE, "Delete"},
    {SDL_SCANCODE_CAPSLOCK, "CapsLock"},
    {SDL_SCANCODE_NUMLOCKCLEAR, "NumLock"},
    {SDL_SCANCODE_SCROLLLOCK, "ScrollLock"},
    {SDL_SCANCODE_PRINTSCREEN, "PrintScreen"},
    {SDL_SCANCODE_PAUSE, "Pause"},
    {SDL_SCANCODE_LGUI, "SuperLeft"},
    {SDL_SCANCODE_RGUI, "SuperRight"},
    {SDL_SCANCODE_APPLICATION, "ContextMenu"},
    {SDL_SCANCODE_NONUSBACKSLASH, "IntlBackslash"},
    {SDL_SCANCODE_KP_EQUALS, "NumpadEqual"},
    {SDL_SCANCODE_F1, "F1"},
    {SDL_SCANCODE_F2, "F2"},
    {SDL_SCANCODE_F3, "F3"},
    {SDL_SCANCODE_F4, "F4"},
    {SDL_SCANCODE_F5, "F5"},
    {SDL_SCANCODE_F6, "F6"},
    {SDL_SCANCODE_F7, "F7"},
    {SDL_SCANCODE_F8, "F8"},
    {SDL_SCANCODE_F9, "F9"},
    {SDL_SCANCODE_F10, "F10"},
    {SDL_SCANCODE_F11, "F11"},
    {SDL_SCANCODE_F12, "F12"},
};

// Packs a binding into one word, the key code in the upper 16 bits and the pad element in the
// lower 16: bind(242, 1) is 0x00F20001. LocalInput::update unpacks it the same way, so both places
// must agree.
constexpr std::uint32_t bind(std::uint32_t code, std::uint32_t element) { return (code << 16) | element; }

constexpr std::uint32_t SEP = BINDING_SEPARATOR;

// The third and fourth sections are identical, so their entries are written once here and expanded
// twice in the table.
#define KRO_SECTION_2_3                                                                                     \
    bind(4, 3), bind(5, 0), bind(35, 1), bind(39, 2), bind(41, 4), bind(37, 5), bind(0, 6), bind(0, 9),    \
        bind(19, 12), bind(20, 16), bind(20, 17), bind(21, 15), bind(22, 14), bind(24, 18), bind(25, 19), \
        bind(23, 22)

// Four sections with a separator between them and an end word after the last. A code may appear
// more than once to drive several elements: 119 sets both 16 and 17. LocalInput::update applies
// only the first two sections, so with these defaults the arrow keys and W, S, A, D steer the same
// pad.
constexpr std::uint32_t DEFAULT_BINDINGS[] = {
    bind(0, 3), bind(0, 0), bind(242, 1), bind(250, 2), bind(245, 4), bind(247, 5), bind(2, 6), bind(1, 9),
    bind(118, 12), bind(119, 16), bind(119, 17), bind(117, 15), bind(114, 14), bind(113, 18), bind(115, 19),
    bind(70, 22), bind(11, 12), bind(12, 16), bind(12, 17), SEP,
    bind(0, 3), bind(0, 0), bind(59, 1), bind(73, 2), bind(72, 4), bind(74, 5), bind(0, 6), bind(0, 9),
    bind(78, 12), bind(79, 16), bind(79, 17), bind(77, 15), bind(64, 14), bind(63, 18), bind(65, 19),
    bind(99, 22), SEP, KRO_SECTION_2_3, SEP, KRO_SECTION_2_3, BINDING_END};
// Counts the words including the three separators and the end word: 20, 17, 17 and 17. Adding or
// removing an entry needs a new total here.
static_assert(std::size(DEFAULT_BINDINGS) == 71);
#undef KRO_SECTION_2_3

// The 64-bit floats nearest to these decimals, as the original reads them.
constexpr double CENTRED_SCALE = 3.051851e-5;
// Brings a one-sided element to the range 0 to 1, as 65535 times this is about 1. CENTRED_SCALE
// does the same for the distance from the middle value 32767.
constexpr double HALF_SCALE = 1.5259022e-5;

// Maps -1 to 0, 0 to 32767 and 1 to 65534, so that rest falls exactly on the middle value pad_axis
// subtracts. The halfway value 0.5 gives 49150.5 and rounds up to 49151.
std::uint16_t centred_element(float v) {
    const float clamped = std::clamp(v, -1.0f, 1.0f);
    const float scaled = clamped * 32767.0f + 32767.0f;
    const float rounded = std::round(scaled);  // half away from zero
    return static_cast<std::uint16_t>(std::clamp(rounded, 0.0f, 65535.0f));
}

}  // namespace

// The match is exact, including case. An unknown name gives an empty result and not 0, since 0
// appears as a code in the bindings.
std::optional<std::uint32_t> game_key_code(std::string_view code) {
    for (const CodeName& k : KEY_CODES) {
        if (k.name == code) return k.code;
    }
    return std::nullopt;
}

std::optional<std::string_view> scancode_code_name(int scancode) {
    for (const ScanName& s : SCANCODE_NAMES) {
        if (static_cast<int>(s.scancode) == scancode) return s.name;
    }
    return std::nullopt;
}

// Goes through the name to join the two tables. It is empty both for a scancode without a name and
// for a named key without a code, such as F1.
std::optional<std::uint32_t> scancode_game_key(int scancode) {
    const auto name = scancode_code_name(scancode);
    if (!name) return std::nullopt;
    return game_key_code(*name);
}

std::span<const std::uint32_t> default_bindings() { return DEFAULT_BINDINGS; }

// Ignores ASCII case, so "ESC" and "Escape" both give the Escape key. The returned view points to
// static text and stays valid after the call.
std::optional<std::string_view> key_from_name(std::string_view word) {
    static constexpr std::pair<std::string_view, std::string_view> WORDS[] = {
        {"a", "KeyA"},         {"d", "KeyD"},       {"h", "KeyH"},     {"j", "KeyJ"},           {"k", "KeyK"},
        {"s", "KeyS"},         {"u", "KeyU"},       {"w", "KeyW"},     {"up", "ArrowUp"},       {"down", "ArrowDown"},
        {"left", "ArrowLeft"}, {"right", "ArrowRight"}, {"enter", "Enter"}, {"space", "Space"}, {"tab", "Tab"},
        {"esc", "Escape"},     {"escape", "Escape"}, {"backspace", "Backspace"}, {"f12", "F12"}};
    const std::string lower = kro_formats::text::ascii_lower(word);
    for (const auto& [w, code] : WORDS)
        if (w == lower) return code;
    return std::nullopt;
}

// Several keys can share a button: both Enter keys give 4, while Escape and Backspace give 7. Keys
// outside the table give an empty result, which must be kept apart from button 0, the up arrow.
std::optional<std::uint32_t> front_end_button(std::string_view code) {
    static constexpr std::pair<std::string_view, std::uint32_t> BUTTONS[] = {
        {"ArrowUp", 0}, {"ArrowDown", 1}, {"ArrowLeft", 2}, {"ArrowRight", 3}, {"Enter", 4},    {"NumpadEnter", 4},
        {"Tab", 5},     {"Space", 6},     {"Escape", 7},    {"Backspace", 7},  {"KeyP", 8}};
    for (const auto& [name, button] : BUTTONS)
        if (name == code) return button;
    return std::nullopt;
}

// Merges three sources for one axis: c is a centred element, m pulls towards negative and p
// towards positive. The source with the greatest deflection wins, then the dead zone is removed
// and the rest stretched back to full range. A key and a stick can therefore drive the same axis
// without adding up.
double pad_axis(std::uint32_t mask, const PadElements& e, std::size_t c, std::size_t m, std::size_t p) {
    const auto bit = [&](std::size_t n) { return (mask >> n) & 1u; };
    // The mask bit matters here because an untouched centred element is 0, which would decode to
    // about -1, a full deflection, and not to rest. A cleared bit makes the source count as 0.
    const double b = bit(c) ? (static_cast<double>(e[c]) - 32767.0) * CENTRED_SCALE : 0.0;
    const double n = bit(m) ? static_cast<double>(e[m]) * HALF_SCALE : 0.0;
    const double q = bit(p) ? static_cast<double>(e[p]) * HALF_SCALE : 0.0;
    const double hi = std::isnan(b) ? q : std::max(b, q);
    const double lo = std::isnan(-n) ? b : std::min(b, -n);
    // hi is the strongest positive pull and lo the strongest negative one. On a tie lo wins, so
    // holding two opposite keys moves the axis to the negative side.
    const double v = hi > -lo ? hi : lo;
    // Anything under 0.2 counts as rest. Beyond it the value starts from 0 again without a jump
    // and still reaches 1: 0.6 becomes (0.6 - 0.2) * 1.25 = 0.5.
    if (std::fabs(v) < 0.2) return 0.0;
    return v >= 0.0 ? (v - 0.2) * 1.25 : (v + 0.2) * 1.25;
}

// Elements 0 to 11 feed four axes, three for each, and those from 12 on are buttons. Only the axes
// look at the mask. Call it once for each step, since the presses are found by comparing with the
// previous call.
void PadFrame::update(const PadElements& elements, std::uint32_t mask) {
    // Up is negative on this axis: the up arrow, code 242, is bound to element 1, the negative
    // source, and so gives about -1.
    stick_y = pad_axis(mask, elements, 0, 1, 2);
    stick_x = pad_axis(mask, elements, 3, 4, 5);
    stick2_y = pad_axis(mask, elements, 6, 7, 8);
    stick2_x = pad_axis(mask, elements, 9, 10, 11);
    for (std::size_t i = 0; i < held.size(); ++i) {
        const bool now = elements[12 + i] != 0;
        // Must be worked out before held is overwritten. It is true only in the step where the
        // button goes down, however long it is then held.
        pressed[i] = now && !held[i];
        held[i] = now;
    }
}

LocalInput::LocalInput(std::optional<std::vector<std::uint32_t>> b) : bindings(std::move(b)) {}

// A press is stored in both sets. The copy in pressed survives a release, so a key that goes down
// and up between two updates still counts in the next one.
void LocalInput::key(std::uint32_t code, bool down) {
    if (down) {
        held.insert(code);
        pressed.insert(code);
    } else {
        held.erase(code);
    }
}

// Simulates holding a key for a number of updates. Zero or negative counts become 1, so a tap is
// seen by at least one update.
void LocalInput::tap(std::uint32_t code, std::int32_t ticks) { taps.emplace_back(code, std::max(ticks, 1)); }

// Turns the keys, the taps and the pad into one element array and passes it to the frame. Each
// call uses up one tick of every tap and empties pressed, so it should run once for each
// simulation step.
void LocalInput::update() {
    std::vector<std::uint32_t> tap_codes;
    tap_codes.reserve(taps.size());
    for (auto& [code, left] : taps) {
        // The code is collected before its count goes down, so a tap of one tick still acts in
        // this update although it is erased just below. A tap of three ticks acts in three
        // updates.
        tap_codes.push_back(code);
        --left;
    }
    std::erase_if(taps, [](const auto& t) { return t.second <= 0; });
    // Takes the presses and leaves the set empty for the next step in one move.
    const std::set<std::uint32_t> taken = std::exchange(pressed, {});

    // All elements start at 0, so an element stays on only while something sets it again in each
    // update.
    PadElements elements{};
    const std::span<const std::uint32_t> table =
        bindings ? std::span<const std::uint32_t>(*bindings) : default_bindings();
    const auto apply = [&](std::uint32_t code) {
        std::size_t section = 0;
        for (const std::uint32_t word : table) {
            if (word == BINDING_END) break;
            if (word == BINDING_SEPARATOR) {
                ++section;
                // Stops at the second separator, so codes bound in later sections have no effect
                // here.
                if (section > 1) break;
                continue;
            }
            const std::uint32_t element = word & 0xFFFFu;
            // The bound check protects the array from a binding with a bad element number, as the
            // table may come from outside. One code can set several elements, so the search goes
            // on after a match.
            if ((word >> 16) == code && element < PAD_ELEMENTS) elements[element] = 65535;
        }
    };
    // A key may be in more than one of the three lists. That does no harm, because apply only sets
    // elements to full and never adds to them.
    for (const std::uint32_t code : held) apply(code);
    for (const std::uint32_t code : tap_codes) apply(code);
    for (const std::uint32_t code : taken) apply(code);

    // Without a pad the centred elements are still 0, which is not their rest value, so the mask
    // has to tell pad_axis which sources to read.
    std::uint32_t mask = MASK_NO_PAD;
    if (pad.present != 0) {
        // PadState has up as positive, while the frame has up as negative, so both vertical axes
        // are negated. A left_y of 1 becomes element value 0, which pad_axis reads as about -1.
        elements[0] = centred_element(-pad.left_y);
        elements[3] = centred_element(pad.left_x);
        elements[6] = centred_element(-pad.right_y);
        elements[9] = centred_element(pad.right_x);
        for (std::size_t n = 0; n < PAD_ELEMENTS; ++n) {
            // Bit n of the buttons stands for element n, so the values in pad_bits must follow the
            // element numbering. Buttons are added to what the keys have set and do not clear it.
            if ((pad.buttons >> n) & 1u) elements[n] = 65535;
        }
        mask = MASK_ALL;
    }
    frame.update(elements, mask);
}

// Turns the frame into simulation input, with both sticks rotated by c and s. With c 1 and s 0,
// pushing up, where stick_y is -1, gives x 1 and z 0. With c 0 and s 1 the rotated stick equals
// raw.
kro_sim::Input frame_input(const PadFrame& f, double c, double s, bool combos_on) {
    using namespace element;
    // The frame stores its buttons from element 12 on, so the index is shifted. Only button
    // elements may be passed, since a lower number would wrap to a huge index.
    const auto held = [&](std::size_t e) { return f.held[e - 12]; };
    const auto pressed = [&](std::size_t e) { return f.pressed[e - 12]; };
    kro_sim::Input in;
    in.stick = {s * f.stick_x - c * f.stick_y, 0.0, -(c * f.stick_x + s * f.stick_y)};
    in.stick2 = {s * f.stick2_x - c * f.stick2_y, 0.0, -(c * f.stick2_x + s * f.stick2_y)};
    // The stick without rotation, with the vertical sign turned so that up is positive.
    in.raw = {f.stick_x, 0.0, -f.stick_y};
    in.action_pressed = pressed(ACTION);
    in.action_held = held(ACTION);
    in.shoot_pressed = pressed(SHOOT);
    in.shoot_held = held(SHOOT);
    // Needs a new press of shoot while boost is already down or goes down in the same step. The
    // plain shoot fields are set as well, so the reader has to decide which comes first.
    in.special = pressed(SHOOT) && held(BOOST);
    in.boost_pressed = pressed(BOOST);
    in.boost_held = held(BOOST);
    in.dodge_pressed = pressed(DODGE);
    in.special_pressed = pressed(SPECIAL);
    in.special_held = held(SPECIAL);
    // When combos are off these four fields keep their initial values, whatever the buttons do.
    if (combos_on) {
        in.combo_left_pressed = pressed(COMBO_LEFT);
        in.combo_left_held = held(COMBO_LEFT);
        in.combo_right_pressed = pressed(COMBO_RIGHT);
        in.combo_right_held = held(COMBO_RIGHT);
    }
    in.uber_pressed = pressed(UBER);
    return in;
}

// Takes the stick as it is, vertical part first and without the rotation used in frame_input.
// Either action or dodge counts as the grab button.
kro_sim::SeekerPad frame_seeker_pad(const PadFrame& f) {
    using namespace element;
    kro_sim::SeekerPad pad;
    pad.stick = {f.stick_y, f.stick_x};
    pad.boost_held = f.held[BOOST - 12];
    pad.boost_pressed = f.pressed[BOOST - 12];
    pad.grab_held = f.held[ACTION - 12] || f.held[DODGE - 12];
    return pad;
}

// Counts up while boost is held. On release it gives the length of the hold as a negative number
// for one step, then 0: three held steps and two released ones give 1, 2, 3, -3, 0. The caller
// keeps the counter and passes it back in.
std::int32_t next_boost_hold(std::int32_t counter, bool boost_held) {
    // Stops at the largest value instead of overflowing, which also keeps the negation below
    // valid.
    if (boost_held) return counter == INT32_MAX ? counter : counter + 1;
    return counter > 0 ? -counter : 0;
}

// ---- the gamepad input

std::string_view button_name(int b) {
    switch (b) {
        case SDL_CONTROLLER_BUTTON_A: return "South";
        case SDL_CONTROLLER_BUTTON_B: return "East";
        case SDL_CONTROLLER_BUTTON_Y: return "North";
        case SDL_CONTROLLER_BUTTON_X: return "West";
        case SDL_CONTROLLER_BUTTON_LEFTSHOULDER: return "LeftTrigger";
        case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER: return "RightTrigger";
        case SDL_CONTROLLER_BUTTON_BACK: return "Select";
        case SDL_CONTROLLER_BUTTON_START: return "Start";
        case SDL_CONTROLLER_BUTTON_GUIDE: return "Mode";
        case SDL_CONTROLLER_BUTTON_LEFTSTICK: return "LeftThumb";
        case SDL_CONTROLLER_BUTTON_RIGHTSTICK: return "RightThumb";
        case SDL_CONTROLLER_BUTTON_DPAD_UP: return "DPadUp";
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return "DPadDown";
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return "DPadLeft";
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return "DPadRight";
        default: return "Unknown";
    }
}

// SDL reports the triggers as axes; they become the buttons LeftTrigger2
// and RightTrigger2 past half travel.
namespace {
// Both values lie outside SDL's button numbers, so one int can carry a real button or a trigger.
// They mean something only to button_bits and PadInput::button and must not be passed to SDL.
constexpr int TRIGGER_LEFT2 = 1000;
constexpr int TRIGGER_RIGHT2 = 1001;
}  // namespace

std::string_view axis_name(int a) {
    switch (a) {
        case SDL_CONTROLLER_AXIS_LEFTX: return "LeftStickX";
        case SDL_CONTROLLER_AXIS_LEFTY: return "LeftStickY";
        case SDL_CONTROLLER_AXIS_RIGHTX: return "RightStickX";
        case SDL_CONTROLLER_AXIS_RIGHTY: return "RightStickY";
        case SDL_CONTROLLER_AXIS_TRIGGERLEFT: return "LeftZ";
        case SDL_CONTROLLER_AXIS_TRIGGERRIGHT: return "RightZ";
        default: return "Unknown";
    }
}

// Translates a button into its bit in PadState. Start, back, guide and the stick clicks have no
// bit and give 0, so they do not reach LocalInput through the mask.
std::uint32_t button_bits(int b) {
    using namespace pad_bits;
    switch (b) {
        case SDL_CONTROLLER_BUTTON_A: return SOUTH;
        case SDL_CONTROLLER_BUTTON_B: return EAST;
        case SDL_CONTROLLER_BUTTON_Y: return NORTH;
        case SDL_CONTROLLER_BUTTON_X: return WEST;
        case SDL_CONTROLLER_BUTTON_LEFTSHOULDER: return LEFT_TRIGGER;
        case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER: return RIGHT_TRIGGER;
        case SDL_CONTROLLER_BUTTON_DPAD_UP: return DPAD_UP;
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return DPAD_DOWN;
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return DPAD_LEFT;
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return DPAD_RIGHT;
        case TRIGGER_LEFT2: return LEFT_TRIGGER2;
        case TRIGGER_RIGHT2: return RIGHT_TRIGGER2;
        default: return 0;
    }
}

// Starts SDL's controller support and opens the pads that are already plugged in. On failure it
// fills error and returns nothing, with no subsystem left to shut down.
std::optional<PadInput> PadInput::start(std::string& error) {
    // Lets pad input arrive while the window is not in focus. It is set before the subsystem
    // starts, when SDL reads its joystick hints.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
        error = SDL_GetError();
        return std::nullopt;
    }
    PadInput in;
    // From here on the object owns the subsystem, and its destructor will shut it down.
    in.live_ = true;
    SDL_GameControllerUpdate();
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        // The loop index is SDL's device index, which shifts when pads come and go. The instance
        // id stays with a pad for as long as it is connected, so that is what is stored.
        if (SDL_IsGameController(i)) in.open(SDL_JoystickGetDeviceInstanceID(i));
    }
    // The connections of the pads present now are not events.
    SDL_FlushEvents(SDL_CONTROLLERDEVICEADDED, SDL_CONTROLLERDEVICEADDED);
    SDL_FlushEvents(SDL_JOYDEVICEADDED, SDL_JOYDEVICEADDED);
    return in;
}

// Clears the source's flag, so only one object closes the pads and quits the subsystem. A
// moved-from object does nothing when destroyed.
PadInput::PadInput(PadInput&& o) noexcept : open_(std::move(o.open_)), live_(std::exchange(o.live_, false)) {}

PadInput& PadInput::operator=(PadInput&& o) noexcept {
    if (this != &o) {
        this->~PadInput();
        open_ = std::move(o.open_);
        live_ = std::exchange(o.live_, false);
    }
    return *this;
}

PadInput::~PadInput() {
    if (!live_) return;
    // The controllers must be closed before the subsystem is shut down, because quitting it makes
    // their handles invalid.
    for (const Open& o : open_) SDL_GameControllerClose(static_cast<SDL_GameController*>(o.controller));
    open_.clear();
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    live_ = false;
}

// SDL opens a pad by device index, so the id is first turned back into its current index. A pad
// that is already open is skipped, as is one that has gone. If opening fails, nothing is stored
// and knows still gives false.
void PadInput::open(std::int32_t id) {
    if (knows(id)) return;
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        if (SDL_JoystickGetDeviceInstanceID(i) != id || !SDL_IsGameController(i)) continue;
        if (SDL_GameController* c = SDL_GameControllerOpen(i)) open_.push_back({id, c});
        return;
    }
}

// Asks SDL about each open pad, so one that was unplugged but not yet released is left out.
std::vector<std::int32_t> PadInput::connected_ids() const {
    std::vector<std::int32_t> ids;
    for (const Open& o : open_) {
        if (SDL_GameControllerGetAttached(static_cast<SDL_GameController*>(o.controller))) ids.push_back(o.id);
    }
    return ids;
}

bool PadInput::knows(std::int32_t id) const {
    return std::ranges::any_of(open_, [&](const Open& o) { return o.id == id; });
}

// Reads the current state and not the events. An unknown id reads as not pressed.
bool PadInput::button(std::int32_t id, int b) const {
    for (const Open& o : open_) {
        if (o.id != id) continue;
        auto* c = static_cast<SDL_GameController*>(o.controller);
        if (b == TRIGGER_LEFT2 || b == TRIGGER_RIGHT2) {
            // Triggers run from 0 to 32767, so a value must be above 16384 to count: a trigger at
            // exactly 16384 is still up.
            const auto axis = b == TRIGGER_LEFT2 ? SDL_CONTROLLER_AXIS_TRIGGERLEFT : SDL_CONTROLLER_AXIS_TRIGGERRIGHT;
            return SDL_GameControllerGetAxis(c, axis) > 16384;
        }
        return SDL_GameControllerGetButton(c, static_cast<SDL_GameControllerButton>(b)) != 0;
    }
    return false;
}

float PadInput::axis(std::int32_t id, int a) const {
    for (const Open& o : open_) {
        if (o.id != id) continue;
        const Sint16 raw = SDL_GameControllerGetAxis(static_cast<SDL_GameController*>(o.controller),
                                                     static_cast<SDL_GameControllerAxis>(a));
        // SDL's range is uneven, from -32768 to 32767. The lowest value would give slightly less
        // than -1, so it is clamped.
        float v = std::max(static_cast<float>(raw) / 32767.0f, -1.0f);
        // SDL's vertical axes are positive down.
        if (a == SDL_CONTROLLER_AXIS_LEFTY || a == SDL_CONTROLLER_AXIS_RIGHTY) v = -v;
        return v;
    }
    return 0.0f;
}

std::string PadInput::name(std::int32_t id) const {
    for (const Open& o : open_) {
        if (o.id != id) continue;
        const char* n = SDL_GameControllerName(static_cast<SDL_GameController*>(o.controller));
        return n != nullptr ? n : "";
    }
    return "";
}

// Builds one line of text about a pad for logs; an unknown id gives an empty string.
std::string PadInput::description(std::int32_t id) const {
    for (const Open& o : open_) {
        if (o.id != id) continue;
        auto* c = static_cast<SDL_GameController*>(o.controller);
        SDL_Joystick* j = SDL_GameControllerGetJoystick(c);
        const char* os = j != nullptr ? SDL_JoystickName(j) : nullptr;
        // SDL reports 0 when it does not know the vendor or product. Otherwise the number is
        // padded to four hex digits: 0xab becomes Some(00ab).
        const auto hex = [](std::uint16_t v) { return v == 0 ? std::string("None") : fmt::format("Some({:04x})", v); };
        char* mapping = SDL_GameControllerMapping(c);
        const bool mapped = mapping != nullptr;
        // SDL allocates the mapping text for the caller, who has to free it. Only whether there
        // was one is kept.
        if (mapping != nullptr) SDL_free(mapping);
        const std::string n = name(id);
        return fmt::format("{} (os name {}, vendor {}, product {}, layout {}, mapped {})", n, os != nullptr ? os : "",
                           hex(SDL_GameControllerGetVendor(c)), hex(SDL_GameControllerGetProduct(c)),
                           mapped ? "SdlMappings" : "None", mapped ? fmt::format("Some(\"{}\")", n) : "None");
    }
    return "";
}

// Converts one SDL event, which raw must point to, and opens a newly added pad on the way. Events
// of no interest give an empty result.
std::optional<PadEvent> PadInput::take(const void* raw) {
    if (!live_) return std::nullopt;
    const SDL_Event& ev = *static_cast<const SDL_Event*>(raw);
    PadEvent p;
    switch (ev.type) {
        case SDL_CONTROLLERDEVICEADDED: {
            // For an added pad, which is a device index and must be converted; for a removed one
            // it is already the instance id. Mixing them up would address the wrong pad.
            const std::int32_t id = SDL_JoystickGetDeviceInstanceID(ev.cdevice.which);
            // The pad was opened earlier, so a second notice of the same connection is dropped.
            if (knows(id)) return std::nullopt;
            open(id);
            p.kind = PadEvent::Kind::Connected;
            p.pad = id;
            return p;
        }
        case SDL_CONTROLLERDEVICEREMOVED:
            p.kind = PadEvent::Kind::Disconnected;
            // The pad is not closed here. Gamepads::poll still asks for its name and calls release
            // afterwards.
            p.pad = ev.cdevice.which;
            return p;
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP:
            p.kind = ev.type == SDL_CONTROLLERBUTTONDOWN ? PadEvent::Kind::ButtonPressed : PadEvent::Kind::ButtonReleased;
            p.pad = ev.cbutton.which;
            p.control = ev.cbutton.button;
            p.code = ev.cbutton.button;
            p.value = ev.type == SDL_CONTROLLERBUTTONDOWN ? 1.0 : 0.0;
            return p;
        case SDL_CONTROLLERAXISMOTION:
            p.kind = PadEvent::Kind::AxisChanged;
            p.pad = ev.caxis.which;
            p.control = ev.caxis.axis;
            p.code = ev.caxis.axis;
            // Scaled, clamped and turned in the same way as in PadInput::axis, so events and
            // direct reads agree. Triggers come through here too, as AxisChanged and not as button
            // presses.
            p.value = std::max(static_cast<double>(ev.caxis.value) / 32767.0, -1.0);
            if (ev.caxis.axis == SDL_CONTROLLER_AXIS_LEFTY || ev.caxis.axis == SDL_CONTROLLER_AXIS_RIGHTY)
                p.value = -p.value;
            return p;
        default: return std::nullopt;
    }
}

std::vector<PadEvent> PadInput::drain() {
    std::vector<PadEvent> out;
    if (!live_) return out;
    SDL_GameControllerUpdate();
    SDL_PumpEvents();
    SDL_Event ev;
    // Takes only the controller range of event types, so window and keyboard events stay in the
    // queue for their own reader. Controller events that take does not convert are removed and
    // lost.
    while (SDL_PeepEvents(&ev, 1, SDL_GETEVENT, SDL_CONTROLLERAXISMOTION, SDL_CONTROLLERDEVICEREMAPPED) > 0)
        if (auto p = take(&ev)) out.push_back(*p);
    return out;
}

// Closes the handle and forgets the pad in one pass. An unknown id changes nothing.
void PadInput::release(std::int32_t id) {
    std::erase_if(open_, [&](const Open& o) {
        if (o.id != id) return false;
        SDL_GameControllerClose(static_cast<SDL_GameController*>(o.controller));
        return true;
    });
}

// When the controller support cannot start, input stays empty and the other methods return idle
// states, so the game still runs without pads.
Gamepads::Gamepads() {
    std::string error;
    input = PadInput::start(error);
    if (!input) {
        kro_os::print::err("gamepads: {}", error);
        return;
    }
    connected = input->connected_ids();
    for (std::size_t i = 0; i < connected.size(); ++i)
        kro_os::print::err("gamepad {}: {}", i + 1, input->name(connected[i]));
}

// Requires the pad to be both open and listed as connected, since the two lists can differ for a
// while: an added pad is opened by take but is listed only when poll handles its event.
bool Gamepads::live(std::int32_t id) const {
    return input && input->knows(id) && std::ranges::find(connected, id) != connected.end();
}

// For a main loop that has already taken the event off SDL's queue, where drain can no longer find
// it. The converted event waits for the next poll, and true tells the caller that it was used.
bool Gamepads::offer(const void* sdl_event) {
    if (!input) return false;
    auto e = input->take(sdl_event);
    if (!e) return false;
    offered_.push_back(*e);
    return true;
}

// Handles the events since the last call: it hands out player slots, keeps the connection list and
// records presses for pad_state. Run it before reading the pads in a step.
void Gamepads::poll() {
    if (!input) return;
    // Offered events go first, since they left SDL's queue before the ones drain is about to take.
    // A press and a later disconnect of the same pad thus keep their order.
    std::vector<PadEvent> events = std::exchange(offered_, {});
    for (const PadEvent& e : input->drain()) events.push_back(e);
    for (const PadEvent& e : events) {
        switch (e.kind) {
            case PadEvent::Kind::ButtonPressed: {
                any_button = true;
                const std::uint32_t bits = button_bits(e.control);
                auto t = std::ranges::find_if(taps, [&](const auto& x) { return x.first == e.pad; });
                if (t == taps.end()) {
                    taps.emplace_back(e.pad, bits);
                } else {
                    // Presses of one pad gather until pad_state reads them, so a button pressed
                    // and released between two reads is not missed.
                    t->second |= bits;
                }
                // A pad gets the next free player slot with its first button press, not when it is
                // connected. Triggers arrive as axis events, so pulling one does not claim a slot.
                if (std::ranges::find(players, e.pad) == players.end() &&
                    std::ranges::find(connected, e.pad) != connected.end()) {
                    players.push_back(e.pad);
                    kro_os::print::err("gamepad {} is player {}", input->name(e.pad), players.size());
                }
                break;
            }
            case PadEvent::Kind::Connected:
                if (std::ranges::find(connected, e.pad) == connected.end()) {
                    kro_os::print::err("gamepad {} connected: {}", connected.size() + 1, input->name(e.pad));
                    connected.push_back(e.pad);
                }
                break;
            case PadEvent::Kind::Disconnected:
                // The name has to be read before release below closes the pad and forgets it.
                kro_os::print::err("gamepad disconnected: {}", input->name(e.pad));
                std::erase(connected, e.pad);
                // Later players move up a slot: with two players, losing the first makes the
                // second one slot 0.
                std::erase(players, e.pad);
                input->release(e.pad);
                break;
            default: break;
        }
    }
}

// Combines the buttons held now with the presses recorded since the last call. Those presses are
// used up by reading, so a second call in the same step would miss them. An empty slot or a lost
// pad gives the default state.
PadState Gamepads::pad_state(std::size_t slot) {
    if (slot >= players.size()) return {};
    const std::int32_t id = players[slot];
    std::uint32_t bits = 0;
    if (auto t = std::ranges::find_if(taps, [&](const auto& x) { return x.first == id; }); t != taps.end()) {
        // Takes the bits, then removes the entry by putting the last one in its place. The order
        // of taps has no meaning, so this is enough.
        bits = t->second;
        *t = taps.back();
        taps.pop_back();
    }
    if (!live(id)) return {};
    PadState s;
    static constexpr int BUTTONS[] = {SDL_CONTROLLER_BUTTON_A,           SDL_CONTROLLER_BUTTON_B,
                                      SDL_CONTROLLER_BUTTON_X,           SDL_CONTROLLER_BUTTON_Y,
                                      SDL_CONTROLLER_BUTTON_LEFTSHOULDER, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER,
                                      SDL_CONTROLLER_BUTTON_DPAD_UP,      SDL_CONTROLLER_BUTTON_DPAD_DOWN,
                                      SDL_CONTROLLER_BUTTON_DPAD_LEFT,    SDL_CONTROLLER_BUTTON_DPAD_RIGHT,
                                      TRIGGER_LEFT2,                      TRIGGER_RIGHT2};
    for (const int b : BUTTONS) {
        // Adds what is down at this moment, including the triggers, which leave no recorded
        // presses.
        if (input->button(id, b)) bits |= button_bits(b);
    }
    s.buttons = bits;
    s.left_x = input->axis(id, SDL_CONTROLLER_AXIS_LEFTX);
    s.left_y = input->axis(id, SDL_CONTROLLER_AXIS_LEFTY);
    s.right_x = input->axis(id, SDL_CONTROLLER_AXIS_RIGHTX);
    s.right_y = input->axis(id, SDL_CONTROLLER_AXIS_RIGHTY);
    // Tells LocalInput::update to use the sticks and the full mask; without it the pad fields are
    // ignored.
    s.present = 1;
    return s;
}

// Reads the pad for menus, with the left stick acting as a second direction pad. It leaves the
// recorded presses alone, so it does not take any away from pad_state.
MenuPad Gamepads::menu_pad(std::size_t slot) {
    if (slot >= players.size() || !live(players[slot])) return {};
    const std::int32_t id = players[slot];
    MenuPad m;
    m.south = input->button(id, SDL_CONTROLLER_BUTTON_A);
    m.north = input->button(id, SDL_CONTROLLER_BUTTON_Y);
    m.west = input->button(id, SDL_CONTROLLER_BUTTON_X);
    m.east = input->button(id, SDL_CONTROLLER_BUTTON_B);
    m.start = input->button(id, SDL_CONTROLLER_BUTTON_START);
    m.select = input->button(id, SDL_CONTROLLER_BUTTON_BACK);
    // The latches outlast the call, since each direction depends on its earlier state. Slot 0 has
    // its own set, and all later slots share the second.
    auto& l = latches[slot == 0 ? 0 : 1];
    const float x = input->axis(id, SDL_CONTROLLER_AXIS_LEFTX);
    const float y = input->axis(id, SDL_CONTROLLER_AXIS_LEFTY);
    // A direction switches on above 0.6 and stays on until the stick falls to 0.4 or less: 0.5,
    // 0.65, 0.5, 0.4 gives off, on, on, off. The gap keeps a stick resting near a single limit
    // from producing repeated moves.
    const auto latch = [](bool& on, float v) { on = on ? v > 0.4f : v > 0.6f; };
    // PadInput::axis has up as positive, so y itself drives up and -y drives down.
    latch(l[0], y);
    latch(l[1], -y);
    latch(l[2], -x);
    latch(l[3], x);
    m.up = input->button(id, SDL_CONTROLLER_BUTTON_DPAD_UP) || l[0];
    m.down = input->button(id, SDL_CONTROLLER_BUTTON_DPAD_DOWN) || l[1];
    m.left = input->button(id, SDL_CONTROLLER_BUTTON_DPAD_LEFT) || l[2];
    m.right = input->button(id, SDL_CONTROLLER_BUTTON_DPAD_RIGHT) || l[3];
    return m;
}

}  // namespace kro_game
