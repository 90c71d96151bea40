#pragma once
// Writers of sound tables (".fat") with their stores, stream stores and
// ".hdr" speech headers.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kro_formats/audio.hpp"

namespace kro_testkit {

// A table as given: header words 24, 1, 8, 12, the counts, nodes, files.
std::vector<std::uint8_t> write_fat(const kro_formats::FatTable& table);

struct StoreFile {
    std::string name;
    std::vector<std::uint8_t> data;
};
struct StoreDir {
    std::string dir;  // "" for files found through the first node
    std::vector<StoreFile> files;
};
struct FatStore {
    std::vector<std::uint8_t> table;  // the ".fat" bytes
    std::vector<std::uint8_t> store;  // the files back to back
    kro_formats::FatTable parsed;     // what the table holds
};
// One node per directory, in order; each file starts on a multiple of
// `alignment` in the store, zero bytes between.
FatStore fat_store(std::span<const StoreDir> dirs, std::size_t alignment = 256);

// Streams back to back, each on a multiple of `alignment`, zero bytes between.
std::vector<std::uint8_t> stream_store(std::span<const std::vector<std::uint8_t>> streams,
                                       std::size_t alignment = 256);

// Offset word, the path (UTF-8 text written as Latin-1) and its 0 byte, then
// the data; `data_offset` overrides the offset word (default: right after the
// path's 0 byte).
std::vector<std::uint8_t> write_hdr(std::string_view path, std::span<const std::uint8_t> data,
                                    std::optional<std::uint32_t> data_offset = std::nullopt);

}  // namespace kro_testkit
