/*
 * Opens the game data folder named by the arguments and lays more folders over it in one shared
 * index: the active packs' disc folders first, then the mods in the order given. A folder scanned
 * later therefore lies over what the earlier ones left. The smaller functions hand errors back,
 * while the layered open treats the first failure as fatal.
 */
#include "kro_game/game_data.hpp"

#include <map>
#include <vector>
#include <optional>

#include <fmt/format.h>

#include "kro_game/fatal.hpp"
#include "kro_packs/active.hpp"

namespace kro_game {

using kro_assets::DataEntry;
using kro_assets::GameData;

kro_assets::DataResult<GameData> open_game_data(const Args& args) { return GameData::open(args.data); }

kro_assets::DataResult<std::size_t> mount_mods(GameData& data, const fs::path& folder) {
    if (data.entries().empty()) {
        if (auto scanned = data.scan(folder); !scanned) return std::unexpected(scanned.error());
        // With nothing indexed beforehand, what is there now came from this folder, so the index
        // size is the count.
        return data.entries().size();
    }
    // Only the keys the folder brings can change: keep the entries they had
    // before (the folder's keys come from an index of the folder alone), so
    // the cost follows the layer's size, not the whole index's.
    auto layer = GameData::open(folder);
    if (!layer) return std::unexpected(layer.error());
    // The key pointers lead into layer's index, so layer has to outlive this list.
    std::vector<std::pair<const std::string*, std::optional<DataEntry>>> before;
    before.reserve(layer->entries().size());
    for (const auto& [key, entry] : layer->entries()) {
        auto it = data.entries().find(key);
        before.emplace_back(&key, it == data.entries().end() ? std::nullopt : std::optional<DataEntry>(it->second));
    }
    // Must come after the old entries are copied, as the scan changes the index they are read
    // from.
    if (auto scanned = data.scan(folder); !scanned) return std::unexpected(scanned.error());
    std::size_t count = 0;
    for (const auto& [key, old] : before) {
        auto it = data.entries().find(*key);
        if (it == data.entries().end()) continue;  // the folder changed under the scan
        // New keys and changed entries count, equal ones do not: 3 new, 2 changed and 5 equal give
        // 5.
        if (!old || !(*old == it->second)) ++count;
    }
    return count;
}

GameData open_layered_game_data(const Args& args) {
    auto data = open_game_data(args);
    if (!data) fail_with_text(fmt::format("game data at {}: {}", args.data.string(), data.error().to_string()));
    for (const fs::path& folder : kro_packs::active_packs().disc_dirs()) {
        auto count = mount_mods(*data, folder);
        if (!count) fail_with_text(fmt::format("pack files at {}: {}", folder.string(), count.error().to_string()));
        fmt::print(stderr, "{}: {} files over the game data\n", folder.string(), *count);
    }
    for (const fs::path& folder : args.mods) {
        auto count = mount_mods(*data, folder);
        if (!count) fail_with_text(fmt::format("mods at {}: {}", folder.string(), count.error().to_string()));
        fmt::print(stderr, "{}: {} files over the game data\n", folder.string(), *count);
    }
    return std::move(*data);
}

}  // namespace kro_game
