/*
 * Finds audio inside larger files: entries of a hashed .fat directory, SCHl streams laid end to
 * end or padded with zeros, and the data behind the path of a .hdr file. FatTable::parse checks
 * the table once and lookup then searches it with fat_hash, the same hash for directories and file
 * names. scan_streams walks a byte range and hands each SCHl it meets to stream_info, whose end
 * offset tells it where to go on. Sample data is not decoded here.
 */
#include "kro_formats/audio.hpp"
#include "kro_formats/sound.hpp"

#include <algorithm>

#include "reader_support.hpp"
#include "kro_formats/jv_audio.hpp"

namespace kro_formats {

namespace {

constexpr std::uint32_t SCHL = tag4("SCHl");
constexpr std::uint32_t SCCL = tag4("SCCl");
constexpr std::uint32_t SCDL = tag4("SCDl");
constexpr std::uint32_t SCEL = tag4("SCEl");

constexpr std::uint64_t FAT_HEADER = 24;
constexpr std::uint64_t FAT_NODE = 8;
constexpr std::uint64_t FAT_FILE = 12;

bool schl_at(Bytes bytes, std::uint64_t offset) {
    const auto id = read_u32(bytes, offset);
    return id && *id == SCHL;
}

}  // namespace

// Each character shifts the hash left by four bits and is added; the top four bits are then folded
// into bits 4 to 7 and cleared, so the result stays below 2^28. Letters are lowered and slashes
// turned into backslashes first: "AB" and "ab" both give 0x61 * 16 + 0x62 = 0x672.
std::uint32_t fat_hash(std::string_view text) {
    std::uint32_t h = 0;
    for (std::size_t i = 0; i < text.size();) {
        std::uint32_t b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            ++i;
        } else {
            // A multi-byte character enters the hash once, as the low byte of its code point:
            // U+00E9 counts as 0xE9, the byte that Latin-1 text holds for it.
            const auto [c, len] = decode_utf8(text, i);
            b = static_cast<std::uint32_t>(c) & 0xFF;
            i += len;
        }
        if (b >= 'A' && b <= 'Z') b |= 0x20;
        if (b == '/') b = '\\';
        h = (h << 4) + b;
        const std::uint32_t t = h & 0xF0000000u;
        h = (h ^ (t >> 24)) & ~t;
    }
    return h;
}

Result<FatTable> FatTable::parse(Bytes bytes) {
    std::uint32_t words[6];
    for (std::uint64_t i = 0; i < 6; ++i) {
        KRO_READ_TRY(word, read_u32(bytes, 4 * i));
        words[i] = word;
    }
    const std::uint64_t n = words[4];
    const std::uint64_t f = words[5];
    // The exact size ties both counts to the real file before memory is reserved for them: 2 nodes
    // and 5 files need 24 + 16 + 60 = 100 bytes.
    if (words[0] != FAT_HEADER || words[1] != 1 || words[2] != FAT_NODE || words[3] != FAT_FILE ||
        bytes.size() != FAT_HEADER + FAT_NODE * n + FAT_FILE * f)
        return fail("not a .fat table");

    FatTable table;
    table.nodes.reserve(n);
    table.files.reserve(f);
    Cursor c{bytes, FAT_HEADER};
    for (std::uint64_t i = 0; i < n; ++i) {
        FatNode node;
        KRO_READ_TRY(hash, c.u32());
        KRO_READ_TRY(first, c.u16());
        KRO_READ_TRY(count, c.u8());
        KRO_READ_TRY(extra, c.u8());
        node.dir_hash = hash;
        node.first_file = first;
        node.file_count = count;
        node.extra = extra;
        table.nodes.push_back(node);
    }
    for (std::uint64_t i = 0; i < f; ++i) {
        FatFile file;
        KRO_READ_TRY(hash, c.u32());
        KRO_READ_TRY(offset, c.u32());
        KRO_READ_TRY(size, c.u32());
        file.file_hash = hash;
        file.offset = offset;
        file.size = size;
        table.files.push_back(file);
    }

    // Nodes with files must claim the file table in order, without gap or overlap. Counts 3, 0, 2
    // need first_file values 0, anything, 3 and a table of 5 files.
    std::uint64_t s = 0;
    for (const FatNode& node : table.nodes) {
        if (node.file_count == 0) continue;
        if (node.first_file != s) return fail("node file ranges are not contiguous");
        s += node.file_count;
    }
    if (s != f) return fail("node ranges do not cover the file table");
    return table;
}

// Splits the path at its last separator, picks the first node whose hash fits the directory, and
// compares the name's hash only within that node's files. A path with no directory, or with just a
// leading separator, uses the first node. Names are not stored, so two names with one hash cannot
// be told apart and the earlier file wins.
std::optional<FatFile> FatTable::lookup(std::string_view path) const {
    std::string p(path);
    std::replace(p.begin(), p.end(), '/', '\\');
    const std::size_t cut = p.rfind('\\');
    const std::string_view whole(p);
    const std::string_view dir = cut == std::string::npos ? std::string_view() : whole.substr(0, cut);
    const std::string_view name = cut == std::string::npos ? whole : whole.substr(cut + 1);

    const FatNode* node = nullptr;
    if (dir.empty()) {
        if (!nodes.empty()) node = &nodes.front();
    } else {
        const std::uint32_t h = fat_hash(dir);
        const auto it = std::find_if(nodes.begin(), nodes.end(), [&](const FatNode& n) { return n.dir_hash == h; });
        if (it != nodes.end()) node = &*it;
    }
    if (!node) return std::nullopt;

    // parse does not check first_file of an empty node, so both ends are clamped to the table
    // before they serve as indexes.
    const std::size_t from = std::min<std::size_t>(node->first_file, files.size());
    const std::size_t to = std::min<std::size_t>(std::size_t{node->first_file} + node->file_count, files.size());
    const std::uint32_t h = fat_hash(name);
    for (std::size_t i = from; i < to; ++i)
        if (files[i].file_hash == h) return files[i];
    return std::nullopt;
}

// Reads the tags behind the 8-byte block header, then walks from block to block until SCEl to
// learn the stream's length. The limit is an absolute end offset, not a length; without one the
// stream may run to the end of the data.
Result<StreamInfo> stream_info(Bytes bytes, std::uint64_t offset, std::optional<std::uint64_t> limit) {
    if (!schl_at(bytes, offset)) return fail(fmt::format("no SCHl at {:#x}", offset));
    KRO_READ_TRY(tags, pt_tags(bytes, offset + 8));
    const std::uint64_t end_limit = limit.value_or(bytes.size());

    StreamInfo info;
    info.offset = offset;
    std::uint64_t m = offset;
    for (;;) {
        // Blocks are at least 8 bytes long, so the walk always moves on.
        if (m + 8 > end_limit) return fail(fmt::format("stream at {:#x} runs past its container", offset));
        KRO_READ_TRY(id, read_u32(bytes, m));
        KRO_READ_TRY(size, read_u32(bytes, m + 4));
        // The size word counts the block's own 8-byte header, so adding it to m lands on the next
        // block.
        if ((id != SCHL && id != SCCL && id != SCDL && id != SCEL) || size < 8 || m + size > end_limit)
            return fail(fmt::format("bad block {} at {:#x}", latin1_string(bytes.subspan(m, 4)), m));
        ++info.blocks;
        m += size;
        if (id == SCEL) break;
    }
    info.size = m - offset;
    info.end = m;

    auto tag = [&](std::uint8_t t) -> std::optional<std::uint64_t> {
        const auto it = tags.find(t);
        if (it == tags.end()) return std::nullopt;
        return it->second;
    };
    info.sample_count = tag(0x85);
    const auto codec = tag(0xA0);
    // A missing codec tag means JV-XA. An unknown value is only labelled, not refused, so
    // scan_streams can still step over such a stream.
    info.codec_label = !codec ? "jv-xa" : *codec == 4 ? "murmex" : "?";
    info.channels = tag(0x82).value_or(1);
    info.sample_rate = tag(0x84).value_or(22050);
    if (auto refused = sample_rate_refusal(info.sample_rate))
        return fail(fmt::format("stream at {:#x}: {}", offset, refused->to_string()));
    return info;
}

Result<std::vector<StreamInfo>> scan_streams(Bytes bytes, std::uint64_t start, std::uint64_t end,
                                             std::uint64_t alignment) {
    if (alignment == 0) return fail("stream alignment must be at least 1");
    std::vector<StreamInfo> streams;
    std::uint64_t p = start;
    // Past the end of the data no stream can start and every gap is empty.
    while (p < end && p < bytes.size()) {
        if (schl_at(bytes, p)) {
            KRO_READ_TRY(info, stream_info(bytes, p, end));
            p = info.end;
            streams.push_back(std::move(info));
            continue;
        }
        // Alignment counts from start, not from offset zero. With start 0x10, alignment 0x80 and p
        // at 0x95, the remainder is 5, the step 0x7B and the next try at 0x110. A p already on a
        // boundary moves on by one full alignment.
        const std::uint64_t step = alignment - (p - start) % alignment;
        // Near the top of the 64-bit range the step is cut short, since a wrapped sum would send p
        // backwards.
        const std::uint64_t q = p + std::min(step, UINT64_MAX - p);
        // Only the part of the gap inside both the range and the data is checked; p may then move
        // past either, which ends the loop.
        const std::uint64_t stop = std::min({q, end, static_cast<std::uint64_t>(bytes.size())});
        for (std::uint64_t i = p; i < stop; ++i)
            if (bytes[i] != 0) return fail(fmt::format("non-zero bytes between streams at {:#x}", p));
        p = q;
    }
    return streams;
}

Result<Hdr> Hdr::parse(Bytes bytes) {
    KRO_READ_TRY(data_offset, read_u32(bytes, 0));
    const auto path = bytes.subspan(4);
    const auto zero = std::find(path.begin(), path.end(), std::uint8_t{0});
    if (zero == path.end()) return fail("no NUL in .hdr path");
    const std::uint64_t n = static_cast<std::uint64_t>(zero - path.begin());
    // The data may not begin before the path's NUL has ended: a path of 2 characters needs an
    // offset of at least 7. An offset equal to the file size is allowed and gives empty data.
    if (data_offset < 4 + n + 1 || data_offset > bytes.size()) return fail("bad .hdr data offset");
    Hdr hdr;
    hdr.path = latin1_string(path.first(n));
    hdr.data_offset = data_offset;
    // This is a view into the caller's buffer, which must outlive the Hdr.
    hdr.data = bytes.subspan(data_offset);
    return hdr;
}

}  // namespace kro_formats
