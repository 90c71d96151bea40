#pragma once
// The session's lookup tables and lists: the script files in link order, the
// language string tables, the prefixed resources of the front end, and the
// catalogue copy that the puppet clip source keeps.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "kro_formats/strings.hpp"
#include "kro_frontend/catalogue.hpp"

namespace kro_frontend {

// Every game-data key ending in ".vso", in key order (position = module index).
std::vector<std::string> script_files(const GameData& data);

// The "language/{folder}/COMMON.STS" tables of LANGUAGES in order; missing or
// unreadable ones are left out.
std::vector<kro_formats::StsTable> load_languages(const GameData& data);

// A kind-5 resource's file after its four-byte prefix, with the prefix's third byte.
struct PrefixedResource {
    std::shared_ptr<const std::vector<std::uint8_t>> text;
    std::uint8_t kind = 0;
};
std::unordered_map<std::uint32_t, PrefixedResource> prefixed_resources(const GameData& data,
                                                                        const Catalogue& catalogue);

// A copy of every table but `selection`, which both share.
Catalogue clip_source_copy(const Catalogue& catalogue);

}  // namespace kro_frontend
