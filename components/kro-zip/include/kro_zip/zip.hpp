#pragma once
// Zip archives (the PKWARE APPNOTE format): a streaming writer whose output
// depends only on the entries given, and a reader of the central directory
// that streams entries out with their size and CRC-32 checks.

#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "kro_os/file.hpp"

namespace kro_zip {

namespace fs = std::filesystem;

enum class Method : std::uint16_t { Stored = 0, Deflate = 8 };

// 1980-01-01 00:00:00, the time written on every entry.
inline constexpr std::uint16_t DOS_DATE = 0x0021;
inline constexpr std::uint16_t DOS_TIME = 0x0000;
// Sizes and offsets from this value on need the Zip64 fields.
inline constexpr std::uint64_t ZIP64_LIMIT = 0xffffffffu;
inline constexpr int DEFLATE_LEVEL = 6;

// The reader's texts for the two content checks.
inline constexpr std::string_view INVALID_CHECKSUM = "Invalid checksum";
inline constexpr std::string_view LARGER_THAN_DECLARED = "File is larger than its declared uncompressed size";
// A file_source's text for a file whose size changed while it was read.
inline constexpr std::string_view FILE_CHANGED_SIZE = "the file changed size while it was read";

struct ZipError {
    std::string message;
    // Set when the caller's sink refused the data (the message is then empty).
    bool sink_failed = false;
    // Set when the caller's source failed (the message is then the source's).
    bool source_failed = false;
    std::string to_string() const { return message; }
};

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Writes an archive into a file, entry by entry. Every entry's name is
// flagged as UTF-8; no extra field except Zip64 ones, no comment, no data
// descriptor, host MS-DOS with zero attributes. The CRC-32 and sizes go into
// the local header once the content is written. An entry that fails closes
// the file unfinished: later calls fail with "the archive is closed".
class ZipWriter {
public:
    // Creates (truncating) the file. The error is the system's text.
    static std::expected<ZipWriter, ZipError> create(const fs::path& path);
    // Writes into an open, empty file and takes ownership of the descriptor.
    static std::expected<ZipWriter, ZipError> adopt(int fd);

    // One whole entry. zip64 writes the Zip64 size fields in both headers;
    // without it the entry must stay below ZIP64_LIMIT in both sizes.
    std::expected<void, ZipError> add(std::string_view name, Method method, bool zip64,
                                      std::span<const std::uint8_t> data);

    // Fills the front of the buffer with the next bytes of an entry and gives
    // their count, 0 at the end. An error it gives should set source_failed.
    using Source = std::function<std::expected<std::size_t, ZipError>(std::span<std::uint8_t>)>;
    // Bytes asked of a source at a time.
    static constexpr std::size_t STREAM_CHUNK = std::size_t{1} << 20;
    // One entry whose content is read from the source in chunks of
    // STREAM_CHUNK bytes, so the memory held does not grow with its size. The
    // archive's bytes are those add writes for the same content.
    std::expected<void, ZipError> add_stream(std::string_view name, Method method, bool zip64,
                                             const Source& source);
    // A source of a file's content read from the descriptor (which stays the
    // caller's) where it stands: it must give exactly size bytes, so a file
    // that grows or shrinks while it is read fails with FILE_CHANGED_SIZE.
    // Its errors are the reason alone, with source_failed set.
    static Source file_source(int fd, std::uint64_t size);
    // Writes the central directory (with the Zip64 end records when the
    // offsets or the entry count need them), flushes the file to the disk and
    // closes it.
    std::expected<void, ZipError> finish();

private:
    // The next piece of an entry's content; empty at the end.
    using Next = std::function<std::expected<std::span<const std::uint8_t>, ZipError>()>;
    std::expected<void, ZipError> write_entry(std::string_view name, Method method, bool zip64, const Next& next);
    std::expected<void, ZipError> write_entry_or_close(std::string_view name, Method method, bool zip64,
                                                       const Next& next);

    struct Written {
        std::string name;
        Method method;
        bool zip64;
        std::uint32_t crc;
        std::uint64_t compressed;
        std::uint64_t size;
        std::uint64_t offset;
    };
    FilePtr file_;
    std::uint64_t offset_ = 0;
    std::vector<Written> written_;
    std::vector<std::uint8_t> chunk_;
    std::vector<std::uint8_t> input_;
};

struct Entry {
    std::string name;  // the bytes as stored
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint32_t crc = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t size = 0;  // declared uncompressed size
    std::uint64_t header_offset = 0;
    std::uint64_t data_offset = 0;  // first byte after the local header

    // A name ending with "/" or "\".
    bool is_directory() const;
};

struct Limits {
    // The declared uncompressed sizes of all entries together.
    std::uint64_t max_total_size = std::uint64_t{16} << 30;
    // The number of entries the end record may declare.
    std::uint64_t max_entries = std::uint64_t{1} << 32;
};

// An open archive. Only a regular file is opened (a FIFO or device is
// refused without waiting: "not a regular file"). Opening reads and checks
// the central directory and every
// local header: entries must lie before the central directory without
// sharing bytes, and their declared sizes must fit the limits. Extracting
// stops as soon as an entry gives more than its declared size, so no entry
// yields more than the archive declares. Not for use by two threads at once.
class ZipReader {
public:
    static std::expected<ZipReader, ZipError> open(const fs::path& path, const Limits& limits = {});

    const std::vector<Entry>& entries() const { return entries_; }
    // The first entry whose name is exactly this.
    std::optional<std::size_t> find(std::string_view name) const;

    // Returns false to stop the extraction.
    using Sink = std::function<bool(std::span<const std::uint8_t>)>;
    // Streams the decompressed content; checks the declared size and CRC-32.
    std::expected<void, ZipError> extract(std::size_t index, const Sink& sink) const;
    // The content in memory; an entry declaring more than max_size fails.
    std::expected<std::vector<std::uint8_t>, ZipError> read(std::size_t index,
                                                            std::uint64_t max_size) const;

private:
    kro_os::Fd fd_{-1};
    std::uint64_t file_size_ = 0;
    std::vector<Entry> entries_;
};

// A stored name as text: the bytes when they are valid UTF-8, otherwise
// decoded from code page 437.
std::string name_text(std::string_view raw);

}  // namespace kro_zip

template <>
struct fmt::formatter<kro_zip::ZipError> : fmt::formatter<std::string_view> {
    auto format(const kro_zip::ZipError& e, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(e.message, ctx);
    }
};
