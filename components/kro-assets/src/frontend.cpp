/*
 * Turns the resource names of front-end packages into game data files, and looks up which file a
 * screen object's resource id stands for. Resolving tries the folders listed for the package, then
 * the folder its "FE_" name spells, then an index of bare file names. Lookup goes from id and
 * variant to a file number and from there to a key, with an object's own remapping consulted
 * first. Where several folders hold the file, the caller's folder test chooses among them.
 */
#include "kro_assets/frontend.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "kro_formats/text_helpers.hpp"

namespace kro_assets::frontend {

namespace {

using kro_formats::text::ascii_lower;

// Gives at least one part and keeps empty ones: "a__b" split at "_" is "a", "" and "b". The parts
// are views into s.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    for (;;) {
        const auto at = s.find(sep);
        parts.push_back(s.substr(0, at));
        if (at == std::string_view::npos) return parts;
        s.remove_prefix(at + 1);
    }
}

std::string_view last_component(std::string_view key) {
    const auto at = key.rfind('/');
    return at == std::string_view::npos ? key : key.substr(at + 1);
}

// Whether the key lies directly in the front-end folder of an "FE_" package:
// "frontend", then one component beginning with each package part, then the file.
bool in_package_folder(std::string_view package, std::string_view key) {
    if (!package.starts_with("FE_")) return false;
    // "FE_Com_Main" accepts "frontend/Common/MainMenu/x.fsh": two parts need four components, and
    // each part begins its folder's name. The comparison is case-sensitive.
    const auto parts = split(package.substr(3), '_');
    const auto components = split(key, '/');
    if (components.size() != parts.size() + 2 || components[0] != "frontend") return false;
    for (std::size_t i = 0; i < parts.size(); ++i)
        if (!components[i + 1].starts_with(parts[i])) return false;
    return true;
}

// The order is the order of preference: an animated model settles for its .fpm before its .fas is
// tried. Kinds not listed have no candidates and stay unresolved.
std::vector<std::string> candidates(std::string_view stem, ResourceKind kind) {
    switch (kind) {
        case KIND_TEXTURE: return {fmt::format("{}.fsh", stem)};
        case KIND_MODEL: return {fmt::format("{}.fpm", stem)};
        case KIND_PLAIN_FILE: return {std::string(stem)};
        case KIND_ANIMATED_MODEL: return {fmt::format("{}.fpm", stem), fmt::format("{}.fas", stem)};
        default: return {};
    }
}

// One candidate file name; true when it resolved.
bool resolve_candidate(const GameData& data, const PackageFolders& package_folders,
                       const FilesByName& files_by_name, std::string_view package, const std::string& c,
                       ResolvedResource& out) {
    if (const auto folders = package_folders.find(std::string(package)); folders != package_folders.end()) {
        Alternatives kept;
        for (const std::string& f : folders->second) {
            std::string path = fmt::format("{}/{}", f, c);
            if (data.contains(path)) kept.emplace_back(f, std::move(path));
        }
        if (!kept.empty()) {
            out.key = kept.front().second;
            // The first folder listed gives the key. The full list, that first one included, is
            // kept only when there is a choice to make later.
            if (kept.size() >= 2) out.alternatives = std::move(kept);
            return true;
        }
    }
    if (package.starts_with("FE_")) {
        // "FE_Common_Main" looks in "frontend/Common/Main".
        std::string folder(package.substr(3));
        std::replace(folder.begin(), folder.end(), '_', '/');
        std::string path = fmt::format("frontend/{}/{}", folder, c);
        if (data.contains(path)) {
            out.key = std::move(path);
            return true;
        }
    }
    // Last resort, by bare name. A file that alone bears the name is taken wherever it lies; among
    // several, exactly one must lie in the package's folder.
    const auto found = files_by_name.find(ascii_lower(c));
    if (found == files_by_name.end()) return false;
    const std::vector<std::string>& names = found->second;
    if (names.size() == 1) {
        out.key = names.front();
        return true;
    }
    const std::string* only = nullptr;
    for (const std::string& name : names) {
        if (!in_package_folder(package, name)) continue;
        // A second match makes the name ambiguous, and it is left unresolved rather than guessed.
        if (only) return false;
        only = &name;
    }
    if (!only) return false;
    out.key = *only;
    return true;
}

const FolderTest& no_folder() {
    static const FolderTest test = [](std::string_view) { return false; };
    return test;
}

}  // namespace

// Groups the recorded names by lower-cased bare name, the form resolve_candidate looks up. Files
// with other extensions are not in it and resolve through their folders alone.
FilesByName files_by_name(const GameData& data) {
    FilesByName out;
    for (const char* ext : {"fsh", "wpe", "fpm", "fas"})
        for (const auto& [key, entry] : data.files_with_extension(ext))
            out[ascii_lower(last_component(entry.name))].push_back(entry.name);
    return out;
}

ResolvedResource resolve_resources(const GameData& data, const PackageFolders& package_folders,
                                   const FilesByName& files_by_name, std::string_view package,
                                   std::string_view stem, ResourceKind kind) {
    ResolvedResource out;
    if (kind == KIND_FONT) {
        std::string_view set = "Latin";
        // "GreekFonts" gives the set "Greek". "Fonts" alone, or a name with an underscore before
        // the ending such as "FE_GreekFonts", keeps "Latin".
        if (package.size() > 5 && package.ends_with("Fonts")) {
            const std::string_view head = package.substr(0, package.size() - 5);
            if (head.find('_') == std::string_view::npos) set = head;
        }
        std::string path = fmt::format("frontend/Common/Fonts/{}/{}.ffn", set, stem);
        if (data.contains(path)) out.key = std::move(path);
        return out;
    }
    for (const std::string& c : candidates(stem, kind))
        if (resolve_candidate(data, package_folders, files_by_name, package, c, out)) return out;
    return out;
}

std::optional<std::string> screen_resources(const FrontendCatalogue& catalogue, const GameData& data,
                                            std::string_view package, std::string_view stem) {
    return resolve_resources(data, catalogue.package_folders, catalogue.files_by_name, package, stem,
                             KIND_TEXTURE)
        .key;
}

namespace {

// None for an unknown id and for a variant past the end of its list.
std::optional<std::uint32_t> number_of(const FrontendCatalogue& c, std::uint32_t id, std::uint8_t variant) {
    const auto list = c.variants.find(id);
    if (list == c.variants.end() || variant >= list->second.size()) return std::nullopt;
    return list->second[variant];
}

std::optional<std::string_view> key_of(const FrontendCatalogue& c, std::uint32_t number) {
    const auto key = c.keys.find(number);
    if (key == c.keys.end()) return std::nullopt;
    return std::string_view(key->second);
}

}  // namespace

std::optional<std::string_view> FrontendCatalogue::file(std::uint32_t id, std::uint8_t variant) const {
    const auto n = number_of(*this, id, variant);
    if (!n) return std::nullopt;
    return key_of(*this, *n);
}

std::optional<std::string_view> FrontendCatalogue::file_matching(std::uint32_t id, std::uint8_t variant,
                                                                 const FolderTest& test) const {
    const auto n = number_of(*this, id, variant);
    if (!n) return std::nullopt;
    // The first alternative whose folder passes the test wins, in stored order; when none passes,
    // the number's own key is the answer.
    if (const auto alts = alternatives.find(*n); alts != alternatives.end())
        for (const auto& [folder, key] : alts->second)
            if (test(folder)) return std::string_view(key);
    return key_of(*this, *n);
}

std::optional<std::string_view> FrontendCatalogue::resource(std::uint32_t object, std::uint32_t id,
                                                            std::uint8_t index, const FolderTest& test) const {
    const auto mapped = remap.find({object, id});
    // Without a remapping the id is looked up directly and index serves as the variant. Once
    // remapped, index picks the new id u, and variant 0 is used from there on.
    if (mapped == remap.end()) return file_matching(id, index, test);
    // An index past the remapped list gives none; it does not fall back to the unmapped id.
    if (index >= mapped->second.size()) return std::nullopt;
    const std::uint32_t u = mapped->second[index];

    const ResolvedResource* record = nullptr;
    if (selection) {
        const auto chosen = selection->find({object, u});
        const auto list = entry_lists.find({object, u});
        // A selection that names no list, or a place past its end, is passed over, and the
        // object's plain entry is used.
        if (chosen != selection->end() && list != entry_lists.end() && chosen->second < list->second.size())
            record = &list->second[chosen->second];
    }
    if (!record) {
        const auto entry = entries.find({object, u});
        if (entry == entries.end()) return file_matching(u, 0, test);
        record = &entry->second;
    }

    if (record->key) {
        for (const auto& [folder, key] : record->alternatives)
            if (test(folder)) return std::string_view(key);
        return std::string_view(*record->key);
    }
    // The record has no file of its own, so the file of u may stand in, provided its name is the
    // record's stem, alone or followed by a dot: "logo" accepts "logo.fsh" and refuses
    // "logo2.fsh". The name is lower-cased first, so the stem must be in lower case to match.
    const auto fallback = file_matching(u, 0, test);
    if (!fallback) return std::nullopt;
    const std::string name = ascii_lower(last_component(*fallback));
    if (!name.starts_with(record->stem)) return std::nullopt;
    if (name.size() != record->stem.size() && name[record->stem.size()] != '.') return std::nullopt;
    return fallback;
}

// Uses a test that refuses every folder, so alternatives are passed over and the main key is
// given.
std::optional<std::string_view> resource_handle(const FrontendCatalogue& catalogue, std::uint32_t object,
                                                std::uint32_t id, std::uint8_t index) {
    return catalogue.resource(object, id, index, no_folder());
}

}  // namespace kro_assets::frontend
