/*
 * Turns collections, id lists and installed packs into plain strings and pairs, one output entry
 * for each input entry in the order iterated.
 */
#include "kro_launcher/store/helpers.hpp"

#include <system_error>

#include <nlohmann/json.hpp>

namespace kro_launcher {

std::vector<std::string> collection_items_json(const std::vector<CollectionEntry>& items) {
    std::vector<std::string> out;
    out.reserve(items.size());
    for (const auto& item : items) {
        nlohmann::json j = nlohmann::json::object();
        j["listing"] = item.listing;
        j["enabled"] = item.enabled;
        // dump() throws if the listing is not valid UTF-8.
        out.push_back(j.dump());
    }
    return out;
}

std::vector<std::string> names_or_ids(const std::vector<std::string>& ids,
                                      const std::map<std::string, std::string>& names) {
    std::vector<std::string> out;
    out.reserve(ids.size());
    for (const auto& id : ids) {
        auto it = names.find(id);
        // An id without a known name stands for itself, so the result lines up with ids by index,
        // duplicates included.
        out.push_back(it != names.end() ? it->second : id);
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> pack_versions(const kro_packs::InstalledPacks& packs) {
    std::vector<std::pair<std::string, std::string>> out;
    out.reserve(packs.packs.size());
    for (const auto& [id, installed] : packs.packs) out.emplace_back(id, installed.pack.version);
    return out;
}

}  // namespace kro_launcher
