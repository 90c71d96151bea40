#pragma once
// The front-end asset catalogue: resolves the (package, stem, kind) names of
// the screens' resource lists to game-data keys, and looks the keys up later
// by numeric ids, choosing among a resource's folders with a caller's test.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kro_assets/vfs.hpp"

namespace kro_assets::frontend {

// The kind of a screen resource; it decides the file names tried.
using ResourceKind = std::uint32_t;
inline constexpr ResourceKind KIND_TEXTURE = 0;         // "{}.fsh"
inline constexpr ResourceKind KIND_FONT = 1;            // "frontend/Common/Fonts/{set}/{}.ffn"
inline constexpr ResourceKind KIND_MODEL = 4;           // "{}.fpm"
inline constexpr ResourceKind KIND_PLAIN_FILE = 5;      // the stem itself
inline constexpr ResourceKind KIND_ANIMATED_MODEL = 6;  // "{}.fpm", then "{}.fas"

// (folder, key) pairs.
using Alternatives = std::vector<std::pair<std::string, std::string>>;

struct ResolvedResource {
    Alternatives alternatives;  // only when two or more folders hold the resource
    std::string stem;           // set by the catalogue's builder, if at all
    std::optional<std::string> key;
};

// (object id, resource id).
using IdPair = std::pair<std::uint32_t, std::uint32_t>;
struct IdPairHash {
    std::size_t operator()(const IdPair& p) const noexcept {
        return std::hash<std::uint64_t>{}((std::uint64_t{p.first} << 32) | p.second);
    }
};
template <class V>
using IdPairMap = std::unordered_map<IdPair, V, IdPairHash>;

// Package name (exact) to its folders.
using PackageFolders = std::unordered_map<std::string, std::vector<std::string>>;
// Lower-cased file name to the names of the game-data entries of that name.
using FilesByName = std::unordered_map<std::string, std::vector<std::string>>;
// (object id, resource id) to an index into the matching `entry_lists` list.
using Selection = IdPairMap<std::uint32_t>;

// A caller's predicate on a folder text.
using FolderTest = std::function<bool(std::string_view folder)>;

// Resource ids from a place in a list to its end; the records of one
// resource table share the table's one list.
class IdRun {
public:
    IdRun() = default;
    IdRun(std::initializer_list<std::uint32_t> ids) : IdRun(std::vector<std::uint32_t>(ids)) {}
    IdRun(std::vector<std::uint32_t> ids)  // NOLINT(google-explicit-constructor): a list is a run from 0
        : ids_(std::make_shared<const std::vector<std::uint32_t>>(std::move(ids))) {}
    IdRun(std::shared_ptr<const std::vector<std::uint32_t>> ids, std::size_t start)
        : ids_(std::move(ids)), start_(ids_ ? std::min(start, ids_->size()) : 0) {}

    std::size_t size() const { return ids_ ? ids_->size() - start_ : 0; }
    std::uint32_t operator[](std::size_t i) const { return (*ids_)[start_ + i]; }
    std::vector<std::uint32_t> to_vector() const {
        if (!ids_) return {};
        return {ids_->begin() + static_cast<std::ptrdiff_t>(start_), ids_->end()};
    }
    friend bool operator==(const IdRun& a, const std::vector<std::uint32_t>& b) { return a.to_vector() == b; }
    friend bool operator==(const IdRun& a, const IdRun& b) { return a.to_vector() == b.to_vector(); }

private:
    std::shared_ptr<const std::vector<std::uint32_t>> ids_;
    std::size_t start_ = 0;
};

// Built by its callers, then only read here; keys are handed out as views
// of the catalogue's texts.
struct FrontendCatalogue {
    std::unordered_map<std::uint32_t, std::string> keys;                   // resource number to key
    std::unordered_map<std::uint32_t, ResourceKind> kinds;                 // filled by the builders only
    std::unordered_map<std::uint32_t, IdRun> variants;  // id to resource numbers
    std::unordered_map<std::uint32_t, Alternatives> alternatives;          // resource number, in preference order
    IdPairMap<ResolvedResource> entries;
    IdPairMap<IdRun> remap;  // to resource ids, by index byte
    PackageFolders package_folders;
    FilesByName files_by_name;
    IdPairMap<std::vector<ResolvedResource>> entry_lists;
    // Owned and written by the front end between lookups.
    std::shared_ptr<Selection> selection = std::make_shared<Selection>();

    std::optional<std::string_view> file(std::uint32_t id, std::uint8_t variant) const;
    std::optional<std::string_view> file_matching(std::uint32_t id, std::uint8_t variant,
                                                  const FolderTest& test) const;
    std::optional<std::string_view> resource(std::uint32_t object, std::uint32_t id, std::uint8_t index,
                                             const FolderTest& test) const;
};

// The file-name index of the "fsh", "wpe", "fpm" and "fas" entries.
FilesByName files_by_name(const GameData& data);

// Resolves one resource; the stem comes ASCII-lower-cased, the package as written.
ResolvedResource resolve_resources(const GameData& data, const PackageFolders& package_folders,
                                   const FilesByName& files_by_name, std::string_view package,
                                   std::string_view stem, ResourceKind kind);

// The key of the texture (package, stem) with the catalogue's own tables.
std::optional<std::string> screen_resources(const FrontendCatalogue& catalogue, const GameData& data,
                                            std::string_view package, std::string_view stem);

// `FrontendCatalogue::resource` with a test that accepts no folder.
std::optional<std::string_view> resource_handle(const FrontendCatalogue& catalogue, std::uint32_t object,
                                                std::uint32_t id, std::uint8_t index);

}  // namespace kro_assets::frontend
