#include "kro_frontend/session.hpp"

#include <fmt/format.h>

#include "kro_plix/layout.hpp"

namespace kro_frontend {

std::vector<std::string> script_files(const GameData& data) {
    std::vector<std::string> out;
    for (auto& [key, entry] : data.files_with_extension("vso")) out.push_back(key);
    return out;
}

std::vector<kro_formats::StsTable> load_languages(const GameData& data) {
    std::vector<kro_formats::StsTable> out;
    for (const auto& language : kro_formats::LANGUAGES) {
        const auto bytes = data.read(fmt::format("language/{}/COMMON.STS", language.folder));
        if (!bytes) continue;
        auto table = kro_formats::StsTable::parse(bytes->bytes());
        if (table) out.push_back(std::move(*table));
    }
    return out;
}

std::unordered_map<std::uint32_t, PrefixedResource> prefixed_resources(const GameData& data,
                                                                        const Catalogue& catalogue) {
    std::unordered_map<std::uint32_t, PrefixedResource> out;
    for (const auto& [id, kind] : catalogue.tables.kinds) {
        if (kind != kro_assets::frontend::KIND_PLAIN_FILE) continue;
        const auto key = catalogue.tables.file(id, 0);
        if (!key) continue;
        const auto bytes = data.read(*key);
        if (!bytes) continue;
        const auto split = kro_plix::split_kind_prefix(bytes->bytes());
        if (!split) continue;
        out[id] = PrefixedResource{
            std::make_shared<const std::vector<std::uint8_t>>(split->first.begin(), split->first.end()),
            split->second};
    }
    return out;
}

Catalogue clip_source_copy(const Catalogue& catalogue) {
    return catalogue;  // the tables are values; `selection` is one shared table
}

}  // namespace kro_frontend
