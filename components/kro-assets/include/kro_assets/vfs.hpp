#pragma once
// The game data index: loose files and archive members of the game data
// folder and the folders laid over it, under normalised keys.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "kro_formats/archive.hpp"
#include "kro_formats/util.hpp"

namespace kro_assets {

namespace fs = std::filesystem;

using SharedBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

// The key of a game-data name: "\" to "/", ASCII lower case, empty and "."
// parts dropped, parts joined by single "/".
std::string normalise_key(std::string_view name);

// A view into a shared immutable buffer; stays valid after the index is gone.
struct FileBytes {
    SharedBytes buffer;
    std::uint64_t start = 0;
    std::uint64_t end = 0;

    std::span<const std::uint8_t> bytes() const {
        if (!buffer) return {};
        return std::span<const std::uint8_t>(*buffer).subspan(static_cast<std::size_t>(start),
                                                               static_cast<std::size_t>(end - start));
    }
    std::size_t size() const { return static_cast<std::size_t>(end - start); }
    bool empty() const { return end == start; }
};

struct ArchiveFile {
    fs::path path;
    kro_formats::Fknl header;
};

struct DataEntry {
    struct Loose {
        std::string path;  // the file's full path as found on disk
    };
    struct Member {
        std::size_t archive = 0;  // index into GameData::archives()
        std::uint64_t start = 0;  // into the archive's unpacked data block
        std::uint64_t end = 0;
    };

    std::string name;  // as found on disk, "/"-separated
    std::variant<Loose, Member> location;

    // Equal when both point at the same bytes; the name is not compared.
    friend bool operator==(const DataEntry& a, const DataEntry& b);
};

struct GameDataError {
    struct Io {
        fs::path path;
        std::string error;  // the operating system's text
    };
    struct Archive {
        fs::path path;
        kro_formats::FormatError error;
    };
    struct NotFound {
        std::string name;  // as the caller passed it
    };
    std::variant<Io, Archive, NotFound> value;

    // "{path or name}: {what}".
    std::string to_string() const;
    // The what alone, for a message that names the path already.
    std::string detail() const;
    // The path (or name as the caller passed it) the error is about.
    std::string subject() const;
    // to_string(), or detail() when the error is about `shown`.
    std::string after(const fs::path& shown) const;
};

template <class T>
using DataResult = std::expected<T, GameDataError>;

// The longest game-data file read whole unless a reader asks for more (a
// movie): no model, picture, table or text of the game's comes near it.
inline constexpr std::uint64_t MAX_READ_BYTES = std::uint64_t{256} << 20;
// The unpacked archive blocks one index keeps at once: an archive's block
// is at most as long.
inline constexpr std::uint64_t MAX_HELD_ARCHIVE_BYTES = std::uint64_t{512} << 20;

class GameData {
public:
    // Opens the index over a root folder and scans it.
    static DataResult<GameData> open(const fs::path& root);

    GameData(GameData&&) noexcept = default;
    GameData& operator=(GameData&&) noexcept = default;
    GameData(const GameData&) = delete;
    GameData& operator=(const GameData&) = delete;

    // Adds everything under a folder; later scans replace earlier keys.
    DataResult<void> scan(const fs::path& folder);
    // The same, for a folder laid over the index: gives the number of the
    // folder's keys that are new or now point at other bytes.
    DataResult<std::size_t> scan_layer(const fs::path& folder);

    // A file read whole, at most MAX_READ_BYTES long.
    DataResult<FileBytes> read(std::string_view name) const;
    // The same, refusing a file longer than max_bytes before reading it:
    // "{path}: file is larger than {max_bytes} bytes".
    DataResult<FileBytes> read(std::string_view name, std::uint64_t max_bytes) const;
    // read(name, max_bytes), the file and its length first drawn from the
    // load in scope, if any: past it the budget says its line and the error
    // is "{name}: not read: past the load".
    DataResult<FileBytes> read_drawn(std::string_view name, std::uint64_t max_bytes) const;
    // Whether an error of read_drawn is the load's refusal (its budget has
    // said the line, and the reads after it are refused too).
    static bool past_the_load(const GameDataError& e);
    // That refusal for name, for a reader that drew its cost itself.
    static GameDataError not_read_past_the_load(std::string_view name);
    DataResult<FileBytes> read_range(std::string_view name, std::uint64_t offset, std::uint64_t len) const;
    bool contains(std::string_view name) const;
    // The length of the file a name resolves to, before it is read; none
    // when it names nothing or its length cannot be learnt.
    std::optional<std::uint64_t> size(std::string_view name) const;
    // The file a name resolves to, the same for every name leading to it (its
    // spellings, hard links to one file, one archive member, one member of
    // an archive reached by hard links or scanned again): for caches
    // that hold a file once. The name's key when it names nothing.
    std::string file_key(std::string_view name) const;
    // Names of the entries directly inside a folder, in key order.
    std::vector<std::string> list(std::string_view folder) const;
    // Key and entry of every key ending in "." and the lower-cased extension.
    std::vector<std::pair<std::string, DataEntry>> files_with_extension(std::string_view ext) const;
    // Key and recorded name of the same, in key order: listed once until the
    // index is scanned again (for readers that look through them often).
    using NamedKeys = std::vector<std::pair<std::string, std::string>>;
    std::shared_ptr<const NamedKeys> names_with_extension(std::string_view ext) const;
    // An archive's unpacked data block, unpacked once and kept while the
    // blocks kept are within MAX_HELD_ARCHIVE_BYTES. Each load that uses a
    // block draws its size from the load's bytes once; past them it is not
    // given.
    DataResult<SharedBytes> archive_data(std::size_t archive) const;
    // Draws an archive's block from the load in scope as archive_data does
    // (once per load), without unpacking it: false when past the load's
    // bytes (the budget says the line), true without a load.
    bool draw_archive(std::size_t archive) const;
    // From now on the blocks of this index are kept with those of `with`, in
    // one cache within MAX_HELD_ARCHIVE_BYTES (an archive found by its path):
    // for indexes over the same folders, each block then held once.
    void share_archive_cache(const GameData& with);

    const fs::path& root() const { return root_; }
    const std::vector<ArchiveFile>& archives() const { return archives_; }
    const std::map<std::string, DataEntry>& entries() const { return entries_; }

private:
    // Unpacked blocks kept, at most MAX_HELD_ARCHIVE_BYTES of them: past it
    // the least recently used are let go (a reader holding one keeps it).
    struct ArchiveCache {
        std::mutex mutex;
        std::unordered_map<std::string, SharedBytes> blocks;
        std::vector<std::string> recent;  // least recently used first
        std::uint64_t held = 0;
    };

    GameData() : cache_(std::make_shared<ArchiveCache>()) {}

    DataResult<std::size_t> scan_folder(const fs::path& folder, bool count);
    // An archive's block in the cache: by its file and header, so that
    // indexes sharing the cache find it.
    std::string block_key(std::size_t archive) const;
    // draw_archive with the block's key made already.
    bool draw_block(std::size_t archive, const std::string& key) const;

    fs::path root_;
    std::vector<ArchiveFile> archives_;
    std::map<std::string, DataEntry> entries_;
    // Behind a pointer so that the index can move, and indexes can share it.
    std::shared_ptr<ArchiveCache> cache_;
    // names_with_extension's lists, by extension; made anew by a scan.
    struct Listings {
        std::mutex mutex;
        std::map<std::string, std::shared_ptr<const NamedKeys>> by_extension;
    };
    std::shared_ptr<Listings> listings_ = std::make_shared<Listings>();
};

}  // namespace kro_assets

template <>
struct fmt::formatter<kro_assets::GameDataError> : fmt::formatter<std::string> {
    auto format(const kro_assets::GameDataError& e, format_context& ctx) const {
        return fmt::formatter<std::string>::format(e.to_string(), ctx);
    }
};
