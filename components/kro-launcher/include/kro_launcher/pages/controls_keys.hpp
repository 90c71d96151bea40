#pragma once
// The Controls card's keys: the names shown for key codes, the keys a
// player can pick, the default table and rebinding one action.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <kro_plix/keys.hpp>

namespace kro_launcher {

struct KeyName {
    std::uint16_t code;
    std::string_view name;
};
// The keys offered, in the drop-down's order.
extern const std::array<KeyName, 87> KEY_NAMES;

// The table's name; "none" for 0, "pad button N" for 1 to 10, else "key N".
std::string key_name(std::uint32_t code);

// The 71 default entries, no file, players on sections 0 and 1.
kro_plix::KeyBindings default_key_bindings();

// Takes the key from wherever the player's bindings use it (and from the
// other player's for the codes the game shares), then binds the action.
void rebind(kro_plix::KeyBindings& keys, std::uint8_t player, std::uint16_t action, std::uint16_t key);

// "KeyConfig data" beside the game's save file; none without a save folder.
std::optional<std::filesystem::path> key_config_path();

}  // namespace kro_launcher
