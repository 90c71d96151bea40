/*
 * Builds file tables and the packed data they point into. `fat_store` fills the parsed table and
 * the store in one pass, then serialises the table with `write_fat`, so a test gets the bytes
 * together with the values expected from reading them. `stream_store` and `write_hdr` make simpler
 * files without a table.
 */
#include "kro_testkit/fat_writer.hpp"

#include "kro_testkit/byte_writer.hpp"
#include "latin1_bytes.hpp"

namespace kro_testkit {

std::vector<std::uint8_t> write_fat(const kro_formats::FatTable& table) {
    ByteWriter w;
    // These six words fill 24 bytes, so the nodes start at 24. As written below, a node takes 8
    // bytes and a file 12.
    w.u32(24).u32(1).u32(8).u32(12);
    w.u32(static_cast<std::uint32_t>(table.nodes.size())).u32(static_cast<std::uint32_t>(table.files.size()));
    for (const auto& n : table.nodes) w.u32(n.dir_hash).u16(n.first_file).u8(n.file_count).u8(n.extra);
    for (const auto& f : table.files) w.u32(f.file_hash).u32(f.offset).u32(f.size);
    return w.bytes;
}

FatStore fat_store(std::span<const StoreDir> dirs, std::size_t alignment) {
    FatStore out;
    ByteWriter store;
    for (const StoreDir& d : dirs) {
        kro_formats::FatNode node;
        node.dir_hash = kro_formats::fat_hash(d.dir);
        // Taken before the directory's files are added, so it indexes the first of them. The count
        // is one byte, which allows 255 files per directory.
        node.first_file = static_cast<std::uint16_t>(out.parsed.files.size());
        node.file_count = static_cast<std::uint8_t>(d.files.size());
        out.parsed.nodes.push_back(node);
        for (const StoreFile& f : d.files) {
            // Aligning before the offset is recorded makes it point at the data, not at padding:
            // after a 5-byte file, alignment 16 gives 16.
            store.align(alignment);
            out.parsed.files.push_back({kro_formats::fat_hash(f.name), static_cast<std::uint32_t>(store.size()),
                                        static_cast<std::uint32_t>(f.data.size())});
            store.raw(f.data);
        }
    }
    out.table = write_fat(out.parsed);
    out.store = std::move(store.bytes);
    return out;
}

std::vector<std::uint8_t> stream_store(std::span<const std::vector<std::uint8_t>> streams, std::size_t alignment) {
    ByteWriter w;
    for (const auto& s : streams) w.align(alignment).raw(s);
    return w.bytes;
}

std::vector<std::uint8_t> write_hdr(std::string_view path, std::span<const std::uint8_t> data,
                                    std::optional<std::uint32_t> data_offset) {
    const std::string raw = latin1_bytes(path);
    ByteWriter w;
    // The default offset counts itself, the path and its terminator: a one-letter path gives 6.
    w.u32(data_offset.value_or(static_cast<std::uint32_t>(4 + raw.size() + 1))).cstr(raw).raw(data);
    return w.bytes;
}

}  // namespace kro_testkit
