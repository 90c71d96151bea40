#include "kro_game/base/game_data.hpp"

#include <fmt/format.h>

#include "kro_game/base/fatal.hpp"
#include "kro_packs/active.hpp"
#include "kro_os/print.hpp"

namespace kro_game {

using kro_assets::GameData;

kro_assets::DataResult<GameData> open_game_data(const Args& args) { return GameData::open(args.data); }

kro_assets::DataResult<std::size_t> mount_mods(GameData& data, const fs::path& folder) {
    // One scan; it counts its keys against the entries it replaces.
    return data.scan_layer(folder);
}

std::string data_error_line(std::string_view key, const kro_assets::GameDataError& error) {
    std::string text = error.to_string();
    // A missing entry's text already names the key.
    if (text.starts_with(key) && std::string_view(text).substr(key.size()).starts_with(": ")) return text;
    return fmt::format("{}: {}", key, text);
}

namespace {

// "{role} at {folder}: {error}", the folder named once: an error about the
// folder itself gives its reason alone, one about a file in it stays whole.
[[noreturn]] void fail_at(std::string_view role, const fs::path& folder, const kro_assets::GameDataError& error) {
    fail_with_text(fmt::format("{} at {}: {}", role, folder.string(), error.after(folder)));
}

}  // namespace

GameData open_layered_game_data(const Args& args) {
    auto data = open_game_data(args);
    if (!data) fail_at("game data", args.data, data.error());
    for (const fs::path& folder : kro_packs::active_packs().disc_dirs()) {
        auto count = mount_mods(*data, folder);
        if (!count) fail_at("pack files", folder, count.error());
        kro_os::print::err("{}: {} files over the game data", folder.string(), *count);
    }
    for (const fs::path& folder : args.mods) {
        auto count = mount_mods(*data, folder);
        if (!count) fail_at("mods", folder, count.error());
        kro_os::print::err("{}: {} files over the game data", folder.string(), *count);
    }
    return std::move(*data);
}

}  // namespace kro_game
