#pragma once
// What one pack provides, as short text keys ("movie/intro",
// "disc/data/file.bin", "fonts"), and which keys several active packs share.

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "kro_packs/manifest.hpp"

namespace kro_packs {

// Sorted by bytes, each key once.
using PackIndex = std::vector<std::string>;
// Key to the ids of the packs providing it, in profile order.
using ProviderMap = std::map<std::string, std::vector<std::string>>;
// The keys of two or more packs, ascending; the first id wins.
using OverlapList = std::vector<std::pair<std::string, std::vector<std::string>>>;

// Looks into the pack's folder; whatever cannot be read gives no keys.
PackIndex pack_index(const InstalledPack& pack);

// The kind of a key: the text before its first "/" (the whole key if none).
std::string_view index_kind(std::string_view key);

}  // namespace kro_packs
