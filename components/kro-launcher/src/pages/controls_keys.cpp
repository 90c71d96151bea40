/*
 * Names key codes for display and prepares or changes a set of key bindings. KEY_NAMES is the
 * lookup behind key_name, which falls back to a text built from the number. The binding functions
 * work on the KeyBindings they return or are given and write no file.
 */
#include "kro_launcher/pages/controls_keys.hpp"

#include <fmt/format.h>

#include "kro_launcher/files/save_file.hpp"
#include "kro_records/save_place.hpp"

namespace kro_launcher {

// The size must match the number of entries: more entries would not compile, and fewer would leave
// spare ones value-initialised, where a code of 0 would match before key_name reaches "none".
const std::array<KeyName, 87> KEY_NAMES = {{
    {11, "Left mouse button"}, {12, "Right mouse button"}, {13, "Middle mouse button"}, {43, "Escape"},
    {44, "1"}, {45, "2"}, {46, "3"}, {47, "4"}, {48, "5"}, {49, "6"}, {50, "7"}, {51, "8"}, {52, "9"}, {53, "0"},
    {54, "-"}, {55, "="}, {56, "Backspace"}, {57, "Tab"},
    {58, "Q"}, {59, "W"}, {60, "E"}, {61, "R"}, {62, "T"}, {63, "Y"}, {64, "U"}, {65, "I"}, {66, "O"}, {67, "P"},
    {68, "["}, {69, "]"}, {70, "Return"}, {71, "Left Ctrl"},
    {72, "A"}, {73, "S"}, {74, "D"}, {75, "F"}, {76, "G"}, {77, "H"}, {78, "J"}, {79, "K"}, {80, "L"},
    {81, ";"}, {82, "'"}, {83, "`"}, {84, "Left Shift"}, {85, "\\"},
    {86, "Z"}, {87, "X"}, {88, "C"}, {89, "V"}, {90, "B"}, {91, "N"}, {92, "M"},
    {93, ","}, {94, "."}, {95, "/"}, {96, "Right Shift"}, {97, "Numpad *"}, {98, "Left Alt"}, {99, "Space"},
    {113, "Numpad 7"}, {114, "Numpad 8"}, {115, "Numpad 9"}, {116, "Numpad -"}, {117, "Numpad 4"},
    {118, "Numpad 5"}, {119, "Numpad 6"}, {120, "Numpad +"}, {121, "Numpad 1"}, {122, "Numpad 2"},
    {123, "Numpad 3"}, {124, "Numpad 0"}, {125, "Numpad ."}, {198, "Numpad Enter"}, {199, "Right Ctrl"},
    {223, "Numpad /"}, {226, "Right Alt"}, {241, "Home"}, {242, "Up"}, {243, "Page Up"}, {245, "Left"},
    {247, "Right"}, {249, "End"}, {250, "Down"}, {251, "Page Down"}, {252, "Insert"}, {253, "Delete"},
}};

// The table is searched first and the ranges decide the rest: 0 gives "none", 7 gives "pad button
// 7", 12 gives "Right mouse button" from the table, and 100, which has no entry, gives "key 100".
std::string key_name(std::uint32_t code) {
    for (const KeyName& k : KEY_NAMES)
        if (k.code == code) return std::string(k.name);
    if (code == 0) return "none";
    if (code <= 10) return fmt::format("pad button {}", code);
    return fmt::format("key {}", code);
}

kro_plix::KeyBindings default_key_bindings() {
    kro_plix::KeyBindings keys;
    keys.codes = kro_plix::KeyBindings::default_codes();
    keys.path.reset();
    keys.captured_key = 0;
    keys.sections = {0, 1};
    return keys;
}

// The key is freed before it is set. free_key is told the player and the key but not the action,
// so if it ran afterwards it could not tell the new binding from an old one.
void rebind(kro_plix::KeyBindings& keys, std::uint8_t player, std::uint16_t action, std::uint16_t key) {
    (void)keys.free_key(player, key);
    keys.set_key(player, action, key);
}

std::optional<std::filesystem::path> key_config_path() {
    return kro_records::key_config_file(kro_records::SaveEnv::from_process());
}

}  // namespace kro_launcher
