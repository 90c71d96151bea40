#pragma once
// A pack's manifest, pack.ron: reading with validation, the id rule, the
// engine check and the fixed written form.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kro_packs {

namespace fs = std::filesystem;

// The engine version that a pack's `engine` requirement is tested against.
inline constexpr std::string_view ENGINE_VERSION = "0.1.4";

enum class Kind : std::uint8_t { Visual, Gameplay };

struct Declaration {
    bool own_work = false;
    bool recipes = false;
    std::string licence;
    std::string credits;
    friend bool operator==(const Declaration&, const Declaration&) = default;
};

struct Pack {
    std::string id;
    std::string name;
    std::string version;  // kept as written; parsed only to check it
    std::vector<std::string> authors;
    std::string description;
    Kind kind = Kind::Visual;
    std::string engine;  // a version requirement as written; blank: any engine
    std::optional<std::string> source;
    // The field "requires" of the text (a keyword in C++).
    std::vector<std::string> requires_;
    std::vector<std::string> conflicts;
    std::optional<Declaration> declaration;
    friend bool operator==(const Pack&, const Pack&) = default;
};

// A pack folder and the manifest read from it.
struct InstalledPack {
    fs::path folder;
    Pack pack;

    // The folder joined with the "/"-separated relative path, when that
    // exists (links followed). No letter-case search. A ".." segment, which
    // would leave the pack folder, gives none.
    std::optional<fs::path> existing_path(std::string_view relative) const;
};

// Reads "pack.ron" of a folder; errors are "{manifest path}: {error}".
std::expected<InstalledPack, std::string> read_manifest(const fs::path& folder);
// Reads and validates the text of a pack.ron.
std::expected<Pack, std::string> parse_manifest(std::string_view text);
// The first failing check of id, name, version and engine.
std::expected<void, std::string> validate_manifest(const Pack& pack);
// Two or more non-empty dot-separated parts of a-z, 0-9, "-" and "_".
bool is_valid_id(std::string_view id);
// Whether the pack's engine requirement accepts ENGINE_VERSION.
bool engine_ok(const Pack& pack);
Pack new_manifest(std::string id, std::string name);
// The pretty RON text, ending with ")".
std::string to_pretty_ron(const Pack& pack);
// The text of pack.ron: the pretty text and one line feed.
std::string write_manifest(const Pack& pack);

}  // namespace kro_packs
