/*
 * Writes the two kinds of string files, which start with the same magic words. Both keep a
 * directory of id and offset pairs ahead of the texts; the offsets are written as 0 and patched
 * when each text is reached. Offsets count from the start of the file.
 */
#include "kro_testkit/sts_writer.hpp"

#include "kro_testkit/byte_writer.hpp"
#include "latin1_bytes.hpp"

namespace kro_testkit {

namespace {
void magic(ByteWriter& w) { w.u16(1).u16(1).u32(kro_formats::STRING_FILE_MAGIC); }

}  // namespace

std::vector<std::uint8_t> write_sts(const kro_formats::StsTable& table) {
    ByteWriter w;
    magic(w);
    w.u32(table.header_a).u32(table.table).u32(static_cast<std::uint32_t>(table.strings.size())).u32(table.header_b);
    const std::size_t directory = w.size();
    for (const auto& s : table.strings) w.u32(s.id).u32(0);
    for (std::size_t i = 0; i < table.strings.size(); ++i) {
        const auto& s = table.strings[i];
        // Directory entries are 8 bytes with the offset in the second word, so string 1 is patched
        // at directory + 12.
        w.patch_u32(directory + 8 * i + 4, static_cast<std::uint32_t>(w.size()));
        w.u16(static_cast<std::uint16_t>(s.inserts.size())).u16(static_cast<std::uint16_t>(s.units.size()));
        for (const auto& ins : s.inserts) w.u16(ins.position).u16(ins.flags).u32(ins.value_id).u32(ins.format);
        for (std::uint16_t u : s.units) w.u16(u);
        // The closing zero unit is not part of the stored unit count. The alignment puts the next
        // string on a multiple of 4.
        w.u16(0).align(4);
    }
    return w.bytes;
}

std::vector<std::uint8_t> write_sdx(const kro_formats::SdxIndex& index) {
    ByteWriter w;
    magic(w);
    w.u32(static_cast<std::uint32_t>(index.entries.size())).u32(static_cast<std::uint32_t>(index.names.size()));
    for (const auto& e : index.entries)
        for (std::uint32_t word : e.words) w.u32(word);
    const std::size_t directory = w.size();
    for (const auto& [id, name] : index.names) w.u32(id).u32(0);
    for (std::size_t j = 0; j < index.names.size(); ++j) {
        w.patch_u32(directory + 8 * j + 4, static_cast<std::uint32_t>(w.size()));
        w.cstr(latin1_bytes(index.names[j].second));
    }
    return w.bytes;
}

// Each char is widened to one unit without decoding, so the text has to be ASCII.
std::vector<std::uint16_t> utf16_units(std::string_view ascii) {
    return {ascii.begin(), ascii.end()};
}

}  // namespace kro_testkit
