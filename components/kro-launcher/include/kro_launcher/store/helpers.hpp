#pragma once
// Small helpers shared by the launcher's set-up code, store client and
// panels. Plain functions; none fails.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <kro_os/file.hpp>
#include <kro_packs/active.hpp>

#include "kro_launcher/account/account.hpp"

namespace kro_launcher {

using kro_os::is_file;

// One JSON object per item, members in key order: {"enabled":…,"listing":…}.
std::vector<std::string> collection_items_json(const std::vector<CollectionEntry>& items);

// Per id, the map's text for it, else the id itself.
std::vector<std::string> names_or_ids(const std::vector<std::string>& ids,
                                      const std::map<std::string, std::string>& names);

// (id, manifest version) per installed pack, in id order.
std::vector<std::pair<std::string, std::string>> pack_versions(const kro_packs::InstalledPacks& packs);

}  // namespace kro_launcher
