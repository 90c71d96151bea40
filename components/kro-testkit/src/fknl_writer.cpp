/*
 * Packs the members' bytes into one compressed block behind a header, a table of 16-byte records
 * and the member names. Header and table are reserved as zeros and patched once positions are
 * known. The optional fields replace single written values without moving any data.
 */
#include "kro_testkit/fknl_writer.hpp"

#include "kro_testkit/byte_writer.hpp"

namespace kro_testkit {

std::vector<std::uint8_t> build_fknl(std::span<const FknlMemberPlan> members, const FknlOptions& options) {
    std::vector<std::uint8_t> blob;
    for (const auto& m : members) blob.insert(blob.end(), m.bytes.begin(), m.bytes.end());
    // A supplied block skips compression, yet the unpacked size below still defaults to that of
    // the joined members.
    const std::vector<std::uint8_t> block = options.block ? *options.block : refpack_compress(blob, options.refpack);

    ByteWriter w;
    w.tag("FKNL").u32(options.header_word);
    const std::size_t header_at = w.size();
    w.zeros(16).zeros(32);
    const std::size_t table_at = w.size();
    w.zeros(16 * members.size());

    std::uint32_t offset = 0;
    for (std::size_t i = 0; i < members.size(); ++i) {
        const auto& m = members[i];
        const auto name_at = static_cast<std::uint32_t>(w.size());
        w.cstr(m.name);
        const auto size = static_cast<std::uint32_t>(m.bytes.size());
        const std::size_t r = table_at + 16 * i;
        w.patch_u32(r, m.name_offset.value_or(name_at));
        w.patch_u32(r + 4, m.offset.value_or(offset));
        w.patch_u32(r + 8, m.size.value_or(size));
        w.patch_u32(r + 12, m.extra);
        // Offsets count within the unpacked bytes and advance by the real size, so overriding one
        // member's offset or size doesn't shift the members after it.
        offset += size;
    }
    const auto data_at = static_cast<std::uint32_t>(w.size());
    w.raw(block);

    w.patch_u32(header_at, options.data_offset.value_or(data_at));
    w.patch_u32(header_at + 4, options.unpacked_size.value_or(static_cast<std::uint32_t>(blob.size())));
    w.patch_u32(header_at + 8, options.packed_size.value_or(static_cast<std::uint32_t>(block.size())));
    w.patch_u32(header_at + 12, options.count.value_or(static_cast<std::uint32_t>(members.size())));
    return std::move(w.bytes);
}

}  // namespace kro_testkit
