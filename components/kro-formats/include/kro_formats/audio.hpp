#pragma once
// Sound tables (".fat"): directories and files of a category's stream store,
// found by path hashes; the scan of a store's streams; ".hdr" speech headers.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kro_formats/util.hpp"

namespace kro_formats {

// Path hash of the sound tables: per character its low 8 bits, ASCII letters
// lower-cased and "/" counted as "\", folded in 4 bits at a time.
std::uint32_t fat_hash(std::string_view text);

struct FatNode {
    std::uint32_t dir_hash = 0;
    std::uint16_t first_file = 0;
    std::uint8_t file_count = 0;
    std::uint8_t extra = 0;

    friend bool operator==(const FatNode&, const FatNode&) = default;
};

struct FatFile {
    std::uint32_t file_hash = 0;
    std::uint32_t offset = 0;
    std::uint32_t size = 0;

    friend bool operator==(const FatFile&, const FatFile&) = default;
};

struct FatTable {
    std::vector<FatNode> nodes;
    std::vector<FatFile> files;

    static Result<FatTable> parse(Bytes bytes);
    // The file of a "directory\name" path (either slash, any letter case).
    std::optional<FatFile> lookup(std::string_view path) const;

    friend bool operator==(const FatTable&, const FatTable&) = default;
};

// One stream of a store, from its "SCHl" block to the end of its "SCEl" block.
struct StreamInfo {
    std::optional<std::uint64_t> sample_count;
    std::string codec_label;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint64_t channels = 1;
    std::uint64_t sample_rate = 22050;
    std::uint32_t blocks = 0;
    std::uint64_t end = 0;

    friend bool operator==(const StreamInfo&, const StreamInfo&) = default;
};

// The stream at `offset`; its blocks must end by `limit` (default: the data's end).
Result<StreamInfo> stream_info(Bytes bytes, std::uint64_t offset, std::optional<std::uint64_t> limit = std::nullopt);

// The streams between `start` and `end`: each starts where the previous one
// ends or on the next multiple of `alignment` counted from `start`, with zero
// bytes between.
Result<std::vector<StreamInfo>> scan_streams(Bytes bytes, std::uint64_t start, std::uint64_t end,
                                             std::uint64_t alignment);

struct Hdr {
    std::string path;
    std::uint32_t data_offset = 0;
    Bytes data;  // a view into the parsed bytes

    static Result<Hdr> parse(Bytes bytes);
};

}  // namespace kro_formats
