/*
 * Builds one sorted index over a folder of game data and serves bytes from it, whether an entry is
 * a loose file or a member of a packed .ccd archive. A scan lists the tree, then puts each file or
 * member into entries_ under its normalised key, where a later put replaces an earlier one.
 * Lookups normalise the asked name the same way, so case and slash style do not matter. Member
 * reads go through archive_data, which keeps unpacked blocks in a bounded cache and charges them
 * to the current load. Scans change entries_ and archives_ without a lock, so no reader may run
 * beside one.
 */
#include "kro_assets/vfs.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <iterator>
#include <memory>
#include <optional>
#include <system_error>
#include <unordered_map>

#include <dirent.h>
#include <sys/stat.h>

#include "kro_formats/load_budget.hpp"
#include "kro_formats/text_helpers.hpp"
#include "kro_os/file.hpp"
#include "os_text.hpp"

namespace kro_assets {

namespace {

using kro_formats::Fknl;

using detail::os_text;

GameDataError io_error(const fs::path& path, std::string text) {
    return GameDataError{GameDataError::Io{path, std::move(text)}};
}

std::string short_read(std::uint64_t len, std::uint64_t offset) {
    return fmt::format("no {} bytes at {:#x}", len, offset);
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The error is the system's text alone (the caller names the file).
std::expected<File, std::string> open_file(const fs::path& path) {
    // Cleared so that the failure branch below cannot report a value left by an earlier call; EIO
    // stands in when no reason was set.
    errno = 0;
#ifdef _WIN32
    std::FILE* f = _wfopen(path.c_str(), L"rb");
#else
    // A FIFO or device in the game data must not block the reader.
    auto opened = kro_os::open_regular(path);
    if (!opened) return std::unexpected(kro_os::reason_of(opened.error(), path));
    std::FILE* f = ::fdopen(opened->get(), "rb");
    // The stream owns the descriptor from here and closes it with itself. When fdopen fails,
    // opened keeps the ownership instead.
    if (f != nullptr) opened->release();
#endif
    if (f == nullptr) return std::unexpected(os_text(errno != 0 ? errno : EIO));
    return File(f);
}

bool seek_to(std::FILE* f, std::uint64_t offset) {
    // The platform calls take a signed offset, so a larger value would turn negative in the cast.
    // errno is set by hand because the caller reads it for the message.
    if (offset > static_cast<std::uint64_t>(INT64_MAX)) {
        errno = EINVAL;
        return false;
    }
#ifdef _WIN32
    return _fseeki64(f, static_cast<__int64>(offset), SEEK_SET) == 0;
#else
    return fseeko(f, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}

// Keys of the index, its files and archive members: the game's data holds a
// small part of it.
constexpr std::size_t MAX_INDEX_ENTRIES = std::size_t{1} << 19;
// The error of a read the load refused.
constexpr std::string_view PAST_THE_LOAD = "not read: past the load";
std::string past_index() { return fmt::format("more than {} files and archive members", MAX_INDEX_ENTRIES); }

// An archive, read whole to index it and to unpack it, and its unpacked block.
constexpr std::uint64_t MAX_ARCHIVE_BYTES = std::uint64_t{512} << 20;

// A whole regular file; the error is the system's text alone (the caller names the file).
std::expected<std::vector<std::uint8_t>, std::string> read_whole_file(const fs::path& path, std::uint64_t max_bytes) {
    auto bytes = kro_os::read_regular(path, max_bytes);
    if (!bytes) return std::unexpected(kro_os::reason_of(bytes.error(), path));
    // A read can succeed and still hold no vector; it is reported with the system's text for a
    // missing file, so callers have one failure path.
    if (!*bytes) return std::unexpected(os_text(ENOENT));
    return std::move(**bytes);
}

using kro_formats::utf8_lossy;
using kro_formats::text::ascii_lower;

// The length test comes first because the subtraction would wrap on a shorter name. A name that is
// just ".ccd" passes and leaves an empty stem, whose extra slash normalise_key drops from the
// member keys.
bool ends_with_ccd(std::string_view name) {
    return name.size() >= 4 && kro_formats::text::ascii_iequals(name.substr(name.size() - 4), ".ccd");
}

std::string slashes(std::string s) {
    std::replace(s.begin(), s.end(), '\\', '/');
    return s;
}

}  // namespace

// Both the index and the lookups use this form, so a change here must reach both. For example
// "./Data//Maps/A.TXT" becomes "data/maps/a.txt". A ".." part is kept as it stands.
std::string normalise_key(std::string_view name) {
    const std::string s = ascii_lower(slashes(std::string(name)));
    // Dropping empty and "." parts also removes any leading "./" and "/".
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    // The bound includes s.size() so that the part after the last slash is visited, empty or not.
    // With no slash left, j is s.size() and i steps past the end, which ends the loop.
    while (i <= s.size()) {
        std::size_t j = s.find('/', i);
        if (j == std::string::npos) j = s.size();
        const std::string_view part = std::string_view(s).substr(i, j - i);
        if (!part.empty() && part != ".") {
            if (!out.empty()) out.push_back('/');
            out.append(part);
        }
        i = j + 1;
    }
    return out;
}

// The display name is left out, so entries that differ just in spelling are equal. Members compare
// by archive number, so the same archive scanned a second time gets a new number and its entries
// count as different.
bool operator==(const DataEntry& a, const DataEntry& b) {
    if (a.location.index() != b.location.index()) return false;
    if (const auto* x = std::get_if<DataEntry::Loose>(&a.location))
        return fs::path(x->path) == fs::path(std::get<DataEntry::Loose>(b.location).path);
    const auto& x = std::get<DataEntry::Member>(a.location);
    const auto& y = std::get<DataEntry::Member>(b.location);
    return x.archive == y.archive && x.start == y.start && x.end == y.end;
}

std::string GameDataError::to_string() const { return fmt::format("{}: {}", subject(), detail()); }

std::string GameDataError::detail() const {
    if (const auto* io = std::get_if<Io>(&value)) return io->error;
    if (const auto* ar = std::get_if<Archive>(&value)) return ar->error.to_string();
    return "not found in the game data";
}

std::string GameDataError::subject() const {
    if (const auto* io = std::get_if<Io>(&value)) return io->path.string();
    if (const auto* ar = std::get_if<Archive>(&value)) return ar->path.string();
    return std::get<NotFound>(value).name;
}

// Avoids naming a file twice when the caller has already printed it: if the error is about that
// same path only the detail is returned, otherwise the subject comes with it.
std::string GameDataError::after(const fs::path& shown) const {
    return subject() == shown.string() ? detail() : to_string();
}

DataResult<GameData> GameData::open(const fs::path& root) {
    GameData data;
    data.root_ = root;
    auto scanned = data.scan(root);
    // The index is a local until the scan succeeds, so a failed scan leaves no half-filled index
    // with the caller.
    if (!scanned) return std::unexpected(std::move(scanned.error()));
    return data;
}

DataResult<void> GameData::scan(const fs::path& folder) {
    auto scanned = scan_folder(folder, false);
    if (!scanned) return std::unexpected(std::move(scanned.error()));
    return {};
}

DataResult<std::size_t> GameData::scan_layer(const fs::path& folder) { return scan_folder(folder, true); }

DataResult<std::size_t> GameData::scan_folder(const fs::path& folder, bool count) {
    // Extension lists made before this scan would be stale. A new object is made rather than the
    // old one cleared, so another holder of the old pointer keeps its lists intact.
    listings_ = std::make_shared<Listings>();
    // Files in component-wise order (a folder's files come before
    // "<folder>.ccd"): each folder's entries sorted by name, and a subfolder's
    // files in its place among them, which is byte order of the relative paths
    // with the separator taken as lowest.
    struct Child {
        std::string leaf;
        bool folder = false;
    };
    // A folder part way through the walk. The stack holds the chain from the root down to the
    // current folder, and next is the child to resume at once a subfolder is finished.
    struct Open {
        std::string full;
        std::vector<Child> children;
        std::size_t next = 0;
    };
    std::vector<std::string> files;  // full paths; the relative path follows the root's prefix
    std::vector<Open> stack;
    auto join = [](const std::string& dir, std::string_view leaf) {
        std::string full;
        full.reserve(dir.size() + 1 + leaf.size());
        full.append(dir);
        if (!full.empty() && full.back() != '/') full.push_back('/');
        full.append(leaf);
        return full;
    };
    auto open_folder = [&](std::string full) -> DataResult<void> {
        // readdir gives each entry's type without a stat call on common file
        // systems; entries of unknown type are looked at with lstat.
        errno = 0;
        DIR* handle = ::opendir(full.c_str());
        if (handle == nullptr) return std::unexpected(io_error(full, os_text(errno != 0 ? errno : EIO)));
        // Closes the handle on each return path. The children are read in full before descending,
        // so one directory handle is open at a time however deep the tree is.
        const std::unique_ptr<DIR, int (*)(DIR*)> closer(handle, ::closedir);
        std::vector<Child> children;
        for (;;) {
            // readdir returns null both at the end and on failure, and errno alone tells them
            // apart, so it must be zero before each call.
            errno = 0;
            const dirent* e = ::readdir(handle);
            if (e == nullptr) {
                if (errno != 0) return std::unexpected(io_error(full, os_text(errno)));
                break;
            }
            const std::string_view leaf(e->d_name);
            if (leaf == "." || leaf == "..") continue;
            unsigned char type = e->d_type;
            if (type == DT_UNKNOWN) {
                struct stat st;
                if (::lstat(join(full, leaf).c_str(), &st) != 0)
                    return std::unexpected(io_error(full, os_text(errno)));
                // Whatever is neither a link nor a folder counts as a file here, as it does for
                // types readdir reports itself.
                type = S_ISLNK(st.st_mode) ? DT_LNK : S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
            }
            // Links are left out of the index, so a link back to a parent folder cannot make the
            // walk endless.
            if (type == DT_LNK) continue;
            children.push_back({std::string(leaf), type == DT_DIR});
        }
        // readdir promises no order. Since later puts win, sorting makes the winner the same on
        // each run: "maps" sorts before "maps.ccd", so a member of that archive replaces a loose
        // file in the folder with the same key.
        std::sort(children.begin(), children.end(), [](const Child& a, const Child& b) { return a.leaf < b.leaf; });
        stack.push_back({std::move(full), std::move(children), 0});
        return {};
    };
    const std::string root = folder.string();
    // Must follow the same slash rule as join. Both "/data" (5 + 1) and "/data/" (6 + 0) give 6,
    // which turns "/data/maps/a.txt" into "maps/a.txt".
    const std::size_t relative_at = root.size() + (!root.empty() && root.back() != '/' ? 1 : 0);
    if (auto opened = open_folder(root); !opened) return std::unexpected(std::move(opened.error()));
    while (!stack.empty()) {
        Open& top = stack.back();
        if (top.next == top.children.size()) {
            stack.pop_back();
            continue;
        }
        // open_folder pushes onto the stack and may move its elements, so the path is joined first
        // and neither top nor child is used after that call.
        const Child& child = top.children[top.next++];
        std::string full = join(top.full, child.leaf);
        if (!child.folder) {
            // Stops an oversized tree while it is being listed, before an archive in it has been
            // read.
            if (files.size() >= MAX_INDEX_ENTRIES) return std::unexpected(io_error(folder, past_index()));
            files.push_back(std::move(full));
        } else if (auto opened = open_folder(std::move(full)); !opened) {
            return std::unexpected(std::move(opened.error()));
        }
    }

    // With `count`, the entry each key had before this scan first touched it.
    std::unordered_map<const std::string*, std::optional<DataEntry>> touched;
    auto hint = entries_.end();
    // Adds or replaces one entry. touched holds the addresses of keys inside entries_, so it
    // relies on existing keys staying where they are as the index grows.
    auto put = [&](std::string key, DataEntry entry) {
        // Keys mostly come in order: try the place after the last one first.
        auto at = hint;
        // True exactly when hint is already the lower bound of key. With keys a, c, e and hint at
        // e, key d fits because c < d <= e; key b does not, since c is not below it, and is
        // searched for.
        const bool fits = (at == entries_.end() || key <= at->first) &&
                          (at == entries_.begin() || std::prev(at)->first < key);
        if (!fits) at = entries_.lower_bound(key);
        if (at != entries_.end() && at->first == key) {
            // The old entry is saved on the first touch alone, so a key put twice in one scan is
            // still compared with what it held before the scan. Moving it out is fine because the
            // next line overwrites it.
            if (count && !touched.contains(&at->first)) touched.emplace(&at->first, std::move(at->second));
            at->second = std::move(entry);
        } else {
            at = entries_.emplace_hint(at, std::move(key), std::move(entry));
            // An empty value marks a key that did not exist before this scan.
            if (count) touched.emplace(&at->first, std::nullopt);
        }
        hint = std::next(at);
    };

    for (std::string& full : files) {
        const std::string_view relative = std::string_view(full).substr(relative_at);
        // This spelling is for display and for the key. The entry's path keeps the bytes found on
        // disk, since those are what opens the file.
        std::string name = slashes(utf8_lossy(relative));
        if (!ends_with_ccd(name)) {
            // Parts found on disk are never empty or "."; only a backslash in
            // a name can make them so.
            std::string key = relative.find('\\') == std::string_view::npos ? ascii_lower(name) : normalise_key(name);
            // full may be moved from at this point because relative, which views it, is no longer
            // needed.
            put(std::move(key), DataEntry{std::move(name), DataEntry::Loose{std::move(full)}});
            // Checked again here because entries_ also holds what earlier scans and archives
            // added, which the limit on the file list does not see.
            if (entries_.size() > MAX_INDEX_ENTRIES) return std::unexpected(io_error(folder, past_index()));
            continue;
        }
        auto bytes = read_whole_file(full, MAX_ARCHIVE_BYTES);
        if (!bytes) return std::unexpected(io_error(full, std::move(bytes.error())));
        auto header = Fknl::parse(*bytes);
        if (!header) return std::unexpected(GameDataError{GameDataError::Archive{full, std::move(header.error())}});
        // The unpacked block is held whole while the index lives.
        if (header->unpacked_size > MAX_ARCHIVE_BYTES)
            return std::unexpected(io_error(full, fmt::format("the archive unpacks to more than {} bytes", MAX_ARCHIVE_BYTES)));
        // Each member is held twice, by its key and in its archive's table.
        std::size_t held = entries_.size();
        for (const ArchiveFile& a : archives_) held += a.header.members.size();
        // The min keeps the subtraction from wrapping. With 524000 held, 288 more members fit; at
        // or above the limit the room is 0, so an archive with members is refused.
        if (header->members.size() > MAX_INDEX_ENTRIES - std::min(held, MAX_INDEX_ENTRIES))
            return std::unexpected(io_error(folder, past_index()));
        // The number this archive will have once it is pushed after the loop. Entries refer to
        // archives by this position, so archives_ must not be reordered or have elements removed.
        const std::size_t n = archives_.size();
        const std::string_view stem = std::string_view(name).substr(0, name.size() - 4);
        for (const auto& member : header->members) {
            // For an archive "Maps.CCD" holding "A/B.txt" the name is "Maps/A/B.txt" and the key
            // "maps/a/b.txt", as if the archive were a folder.
            std::string m = fmt::format("{}/{}", stem, slashes(member.name));
            std::string key = normalise_key(m);
            // Start and end are offsets into the unpacked block, with end one past the last byte.
            put(std::move(key), DataEntry{std::move(m), DataEntry::Member{n, member.offset, member.offset + member.size}});
        }
        archives_.push_back(ArchiveFile{full, std::move(*header)});
    }

    std::size_t changed = 0;
    // Counts keys that are new or end the scan with a different entry. Without count, touched
    // stays empty and the result is 0.
    for (const auto& [key, old] : touched)
        if (!old || !(*old == entries_.at(*key))) ++changed;
    return changed;
}

// Gives different names of the same stored data one key, which suits callers that must not treat
// it twice. Loose files go by their identity on disk, members by their archive's identity and byte
// span. An unknown name yields its normalised key rather than an error.
std::string GameData::file_key(std::string_view name) const {
    std::string key = normalise_key(name);
    const auto it = entries_.find(key);
    if (it == entries_.end()) return key;
    if (const auto* loose = std::get_if<DataEntry::Loose>(&it->second.location))
        return "file " + kro_os::file_identity(loose->path);
    // An archive by the file it is: its hard links, and one archive scanned
    // again, hold the same members.
    const auto& member = std::get<DataEntry::Member>(it->second.location);
    return fmt::format("archive {} {} {}", kro_os::file_identity(archives_[member.archive].path), member.start,
                       member.end);
}

DataResult<FileBytes> GameData::read(std::string_view name) const { return read(name, MAX_READ_BYTES); }

DataResult<FileBytes> GameData::read(std::string_view name, std::uint64_t max_bytes) const {
    const auto it = entries_.find(normalise_key(name));
    if (it == entries_.end()) return std::unexpected(GameDataError{GameDataError::NotFound{std::string(name)}});
    if (const auto* member = std::get_if<DataEntry::Member>(&it->second.location)) {
        // The size is known from the index, so an oversized member is refused before its archive
        // is read and unpacked.
        if (member->end - member->start > max_bytes)
            return std::unexpected(io_error(it->second.name, fmt::format("file is larger than {} bytes", max_bytes)));
        auto block = archive_data(member->archive);
        if (!block) return std::unexpected(std::move(block.error()));
        // The result shares the whole block and marks a span in it, without copying. The block
        // stays alive while a result holds it, even after the cache lets it go.
        return FileBytes{std::move(*block), member->start, member->end};
    }
    const auto& path = std::get<DataEntry::Loose>(it->second.location).path;
    auto bytes = read_whole_file(path, max_bytes);
    if (!bytes) return std::unexpected(io_error(path, std::move(bytes.error())));
    const std::uint64_t len = bytes->size();
    return FileBytes{std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes)), 0, len};
}

// Recognised by its text, so the refusal has to be built by not_read_past_the_load with the same
// constant.
bool GameData::past_the_load(const GameDataError& e) {
    const auto* io = std::get_if<GameDataError::Io>(&e.value);
    return io != nullptr && io->error == PAST_THE_LOAD;
}

GameDataError GameData::not_read_past_the_load(std::string_view name) {
    return io_error(std::string(name), std::string(PAST_THE_LOAD));
}

// Like read, but charged to the current load, if there is one: one file, plus its bytes. A file of
// 300 bytes with a limit of 200 draws just the file, because read will refuse it. An unknown name
// counts as 0 bytes and then fails in read as not found.
DataResult<FileBytes> GameData::read_drawn(std::string_view name, std::uint64_t max_bytes) const {
    if (kro_formats::LoadBudget* load = kro_formats::LoadBudget::current()) {
        const std::string shown(name);
        const std::uint64_t size = this->size(name).value_or(0);
        if (!load->take(kro_formats::LoadCost::Files, 1, shown) ||
            (size <= max_bytes && !load->take(kro_formats::LoadCost::Bytes, size, shown)))
            return std::unexpected(not_read_past_the_load(shown));
    }
    return read(name, max_bytes);
}

// Offsets count from the start of the named file, wherever it is stored. A member's whole archive
// has to be unpacked, while a loose file is read just for the range.
DataResult<FileBytes> GameData::read_range(std::string_view name, std::uint64_t offset, std::uint64_t len) const {
    const auto it = entries_.find(normalise_key(name));
    if (it == entries_.end()) return std::unexpected(GameDataError{GameDataError::NotFound{std::string(name)}});
    if (const auto* member = std::get_if<DataEntry::Member>(&it->second.location)) {
        // Checked against the member's own size, since a range past its end could still lie inside
        // the block and would return a neighbour's bytes.
        if (!kro_formats::fits(member->end - member->start, offset, len))
            return std::unexpected(io_error(archives_[member->archive].path, short_read(len, offset)));
        auto block = archive_data(member->archive);
        if (!block) return std::unexpected(std::move(block.error()));
        // A member at 1000 to 1100 read with offset 10 and len 20 gives the span 1010 to 1030 of
        // the block.
        return FileBytes{std::move(*block), member->start + offset, member->start + offset + len};
    }
    const auto& path = std::get<DataEntry::Loose>(it->second.location).path;
    auto file = open_file(path);
    if (!file) return std::unexpected(io_error(path, std::move(file.error())));
    errno = 0;
    if (!seek_to(file->get(), offset)) return std::unexpected(io_error(path, os_text(errno != 0 ? errno : EINVAL)));
    // Refuse a range past the end before allocating for it.
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    // When the size cannot be had, the check is skipped and the short fread below catches the
    // case. For a 100-byte file, offset 90 and len 20 fail with "no 20 bytes at 0x5a".
    if (!ec && len > 0 && !kro_formats::fits(size, offset, len))
        return std::unexpected(io_error(path, short_read(len, offset)));
    auto buffer = std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(len), 0);
    if (len > 0 && std::fread(buffer->data(), 1, buffer->size(), file->get()) != buffer->size())
        return std::unexpected(io_error(path, short_read(len, offset)));
    return FileBytes{std::move(buffer), 0, len};
}

bool GameData::contains(std::string_view name) const { return entries_.contains(normalise_key(name)); }

// A member's size comes from the index, a loose file's from the disk on each call. An empty result
// means either an unknown name or a file whose size could not be read.
std::optional<std::uint64_t> GameData::size(std::string_view name) const {
    const auto it = entries_.find(normalise_key(name));
    if (it == entries_.end()) return std::nullopt;
    if (const auto* member = std::get_if<DataEntry::Member>(&it->second.location)) return member->end - member->start;
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(std::get<DataEntry::Loose>(it->second.location).path, ec);
    if (ec) return std::nullopt;
    return size;
}

// Lists the files directly in a folder, not those in its subfolders, by display name and in key
// order. An empty folder name gives the files at the root.
std::vector<std::string> GameData::list(std::string_view folder) const {
    std::string prefix = normalise_key(folder);
    if (!prefix.empty()) prefix.push_back('/');
    std::vector<std::string> names;
    // Keys with a common prefix are neighbours in the sorted index, so the walk ends at the first
    // one without it. For "maps/", "maps/a.txt" is listed, "maps/sub/b.txt" is skipped for its
    // second slash, and "maps2/c.txt" ends the loop.
    for (auto it = entries_.lower_bound(prefix); it != entries_.end() && it->first.starts_with(prefix); ++it)
        if (it->first.find('/', prefix.size()) == std::string::npos) names.push_back(it->second.name);
    return names;
}

// The extension is given without its dot. Each call walks the whole index and copies the matches;
// names_with_extension keeps its result instead.
std::vector<std::pair<std::string, DataEntry>> GameData::files_with_extension(std::string_view ext) const {
    const std::string suffix = fmt::format(".{}", ascii_lower(ext));
    std::vector<std::pair<std::string, DataEntry>> out;
    for (const auto& [key, entry] : entries_)
        if (key.ends_with(suffix)) out.emplace_back(key, entry);
    return out;
}

std::shared_ptr<const GameData::NamedKeys> GameData::names_with_extension(std::string_view ext) const {
    const std::string suffix = fmt::format(".{}", ascii_lower(ext));
    // Held while the list is built, so a second thread asking meanwhile waits and then shares the
    // finished list. The list lasts until the next scan replaces listings_, and callers that hold
    // it longer see the old index.
    std::lock_guard guard(listings_->mutex);
    auto& listed = listings_->by_extension[suffix];
    if (!listed) {
        NamedKeys out;
        for (const auto& [key, entry] : entries_)
            if (key.ends_with(suffix)) out.emplace_back(key, entry.name);
        listed = std::make_shared<const NamedKeys>(std::move(out));
    }
    return listed;
}

// Returns the unpacked block from the cache, or reads, unpacks and stores it. Under the cache's
// mutex, recent and blocks hold the same keys and held is the sum of the block sizes; each change
// has to keep the three in step.
DataResult<SharedBytes> GameData::archive_data(std::size_t archive) const {
    if (archive >= archives_.size())
        return std::unexpected(GameDataError{GameDataError::NotFound{fmt::format("archive {}", archive)}});
    const ArchiveFile& file = archives_[archive];
    const std::string key = block_key(archive);
    ArchiveCache& cache = *cache_;
    // Moves the key to the back of recent, which is ordered from least to most recently used. The
    // caller holds the mutex, as for make_room.
    const auto used = [&] {
        cache.recent.erase(std::remove(cache.recent.begin(), cache.recent.end(), key), cache.recent.end());
        cache.recent.push_back(key);
    };
    // Room for a block: the least recently used let go first.
    const auto make_room = [&](std::uint64_t size) {
        // Ends when the block fits or the cache is empty, so a block larger than the limit is
        // still stored, alone. Evicted blocks live on with readers that hold them.
        while (!cache.recent.empty() && cache.held + size > MAX_HELD_ARCHIVE_BYTES) {
            const auto old = cache.blocks.find(cache.recent.front());
            cache.held -= old->second->size();
            cache.blocks.erase(old);
            cache.recent.erase(cache.recent.begin());
        }
    };
    // Drawn before the cache is looked at, so a load pays for a block that is already unpacked
    // too, and a refused load does not get it.
    if (!draw_block(archive, key)) return std::unexpected(io_error(file.path, "not unpacked: past the load's bytes"));
    {
        std::lock_guard lock(cache.mutex);
        if (auto it = cache.blocks.find(key); it != cache.blocks.end()) {
            used();
            return it->second;
        }
        // Let go before unpacking, so that the old and the new are not held together.
        make_room(file.header.unpacked_size);
    }
    // Read and unpack without the lock; two threads that miss together both
    // unpack, and the first one stored is kept.
    auto bytes = read_whole_file(file.path, MAX_ARCHIVE_BYTES);
    if (!bytes) return std::unexpected(io_error(file.path, std::move(bytes.error())));
    auto block = Fknl::read_data(file.header, *bytes);
    // The packed copy may be as large as MAX_ARCHIVE_BYTES, so its memory is given up as soon as
    // the unpacking is done with it.
    bytes->clear();
    bytes->shrink_to_fit();
    if (!block) return std::unexpected(GameDataError{GameDataError::Archive{file.path, std::move(block.error())}});
    auto fresh = std::make_shared<const std::vector<std::uint8_t>>(std::move(*block));
    std::lock_guard lock(cache.mutex);
    if (auto it = cache.blocks.find(key); it != cache.blocks.end()) return it->second;
    // Room is made a second time because other threads may have stored blocks while the lock was
    // free.
    make_room(fresh->size());
    cache.held += fresh->size();
    used();
    return cache.blocks.emplace(key, std::move(fresh)).first->second;
}

// Names a block by path and sizes rather than by archive number, because indexes that share one
// cache number their archives separately.
std::string GameData::block_key(std::size_t archive) const {
    const ArchiveFile& file = archives_[archive];
    return fmt::format("{}\n{} {}", file.path.string(), file.header.unpacked_size, file.header.packed_size);
}

// Each load draws a block's size from its bytes the first time it uses it,
// whether this or an earlier load unpacked it.
bool GameData::draw_archive(std::size_t archive) const {
    // A number out of range has nothing to draw and counts as accepted; archive_data is what
    // reports it as an error.
    return archive >= archives_.size() || draw_block(archive, block_key(archive));
}

bool GameData::draw_block(std::size_t archive, const std::string& key) const {
    kro_formats::LoadBudget* load = kro_formats::LoadBudget::current();
    if (load == nullptr) return true;
    const ArchiveFile& file = archives_[archive];
    const auto take = [&] { return load->take(kro_formats::LoadCost::Bytes, file.header.unpacked_size, file.path.string()); };
    // The memo keeps the answer for the rest of the load, a refusal included, so repeated use of
    // one block is charged once. If it yields no answer, the size is drawn directly.
    const auto drawn = load->memo<bool>("archive block " + key, take);
    return drawn ? *drawn : take();
}

// From here both indexes find each other's unpacked blocks and share one limit. The pointer is
// replaced without a lock, so this must not run beside a read on this object.
void GameData::share_archive_cache(const GameData& with) { cache_ = with.cache_; }

}  // namespace kro_assets
