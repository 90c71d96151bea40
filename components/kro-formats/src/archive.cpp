/*
 * Reads an FKNL container in two steps: parse checks the magic, the header words and the member
 * table, and read_data unpacks the single RefPack block that holds the members' bytes. Member
 * offsets point into the unpacked block, not into the file, so a member can be cut out only after
 * read_data has run. Both steps need the same file bytes, because Fknl keeps positions and sizes
 * but no packed data.
 */
#include "kro_formats/archive.hpp"

#include <algorithm>

#include "kro_formats/refpack.hpp"
#include "reader_support.hpp"

namespace kro_formats {

namespace {
// The magic and five header words end at byte 24; the 32 bytes from there to the table are not
// read.
constexpr std::uint64_t TABLE_START = 56;
constexpr std::uint64_t RECORD_SIZE = 16;
}  // namespace

Result<Fknl> Fknl::parse(Bytes file) {
    if (file.size() < 4) return out_of_data(0, 4);
    if (!(file[0] == 'F' && file[1] == 'K' && file[2] == 'N' && file[3] == 'L'))
        return fail("not an FKNL archive");

    std::uint32_t words[5] = {};
    for (std::uint64_t i = 0; i < 5; ++i) {
        auto w = read_u32(file, 4 + 4 * i);
        if (!w) return std::unexpected(w.error());
        words[i] = *w;
    }
    Fknl out;
    out.header_word = words[0];
    out.data_offset = words[1];
    out.unpacked_size = words[2];
    out.packed_size = words[3];
    const std::uint64_t count = words[4];

    // The packed block must end exactly where the file ends, so trailing bytes are refused as well
    // as a cut file.
    if (out.data_offset + out.packed_size != file.size())
        return fail(fmt::format("size check failed: {}+{} != {}", out.data_offset, out.packed_size, file.size()));

    // The count is the file's word: reserve only what the file can hold.
    const std::uint64_t fit = file.size() > TABLE_START ? (file.size() - TABLE_START) / RECORD_SIZE : 0;
    // A 120-byte file has room for (120 - 56) / 16 = 4 records, so a count of one million reserves
    // 4 and the loop fails on reading the fifth.
    out.members.reserve(static_cast<std::size_t>(std::min(count, fit)));
    // Members may share one name; what the names decode to is bounded.
    OutputBudget names_budget("member names", file.size());
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t r = TABLE_START + RECORD_SIZE * i;
        auto name_at = read_u32(file, r);
        if (!name_at) return std::unexpected(name_at.error());
        auto name = read_cstr(file, *name_at);
        if (!name) return std::unexpected(name.error());
        KRO_READ_CHECK(names_budget.take(name->size()));
        auto offset = read_u32(file, r + 4);
        if (!offset) return std::unexpected(offset.error());
        auto size = read_u32(file, r + 8);
        if (!size) return std::unexpected(size.error());
        // Adding in 64 bits keeps the sum from wrapping: 0xFFFFFFF0 + 0x20 gives 0x100000010, not
        // 0x10. An empty member may start right at the end of the blob.
        if (std::uint64_t{*offset} + *size > out.unpacked_size)
            return fail(fmt::format("member {} overruns blob", *name));
        auto extra = read_u32(file, r + 12);
        if (!extra) return std::unexpected(extra.error());
        out.members.push_back(FknlMember{std::move(*name), *offset, *size, *extra});
    }
    return out;
}

Result<std::vector<std::uint8_t>> Fknl::read_data(const Fknl& fknl, Bytes file) {
    if (!fits(file.size(), fknl.data_offset, fknl.packed_size))
        return out_of_data(fknl.data_offset, fknl.packed_size);
    auto block = refpack::decompress(file.subspan(static_cast<std::size_t>(fknl.data_offset),
                                                  static_cast<std::size_t>(fknl.packed_size)));
    if (!block) return block;
    // parse checked the member ranges against the header's size, so only a block of exactly that
    // size makes them valid here.
    if (block->size() != fknl.unpacked_size)
        return fail(fmt::format("unpacked size {} != header {}", block->size(), fknl.unpacked_size));
    return block;
}

}  // namespace kro_formats
