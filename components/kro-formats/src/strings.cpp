/*
 * Decodes two string file formats that share an 8-byte opening, checked by has_magic.
 * StsTable::parse reads UTF-16-sized units with their insert points and predicts where each string
 * must start from the end of the one before. SdxIndex::parse reads entries and a table of ids with
 * text offsets, and tracks the furthest byte used. Both then compare the end they reached with the
 * file size, so trailing data is rejected.
 */
#include "kro_formats/strings.hpp"

#include <algorithm>
#include <unordered_map>

#include "reader_support.hpp"

namespace kro_formats {

namespace {

// Both files open with u16 1, u16 1, u32 0x3F8443A3.
Result<bool> has_magic(Bytes data) {
    // Fewer than 8 bytes give a read error, while wrong values give false; callers turn the latter
    // into a message naming their own format.
    KRO_READ_TRY(a, read_u16(data, 0));
    KRO_READ_TRY(b, read_u16(data, 2));
    KRO_READ_TRY(c, read_u32(data, 4));
    return a == 1 && b == 1 && c == STRING_FILE_MAGIC;
}

}  // namespace

Result<StsTable> StsTable::parse(Bytes data) {
    KRO_READ_TRY(magic, has_magic(data));
    if (!magic) return fail("not an STS string table");
    StsTable out;
    KRO_READ_TRY(header_a, read_u32(data, 8));
    KRO_READ_TRY(table, read_u32(data, 12));
    KRO_READ_TRY(count, read_u32(data, 16));
    KRO_READ_TRY(header_b, read_u32(data, 20));
    out.header_a = header_a;
    out.table = table;
    out.header_b = header_b;

    const std::uint64_t size = data.size();
    // The first string must start right behind the directory: two strings put it at 24 + 16 = 40.
    std::uint64_t expected = 24 + 8 * std::uint64_t{count};
    out.strings.reserve(bounded_count(count, 8, 24, size));
    for (std::uint32_t i = 0; i < count; ++i) {
        StsString s;
        KRO_READ_TRY(id, read_u32(data, 24 + 8 * std::uint64_t{i}));
        KRO_READ_TRY(offset, read_u32(data, 28 + 8 * std::uint64_t{i}));
        s.id = id;
        // Demanding the predicted offset rules out gaps, overlaps and strings stored out of order.
        if (offset != expected)
            return fail(fmt::format("string {} at {:#x}, expected {:#x}", i, offset, expected));
        KRO_READ_TRY(inserts, read_u16(data, offset));
        KRO_READ_TRY(len, read_u16(data, std::uint64_t{offset} + 2));
        std::uint64_t pos = std::uint64_t{offset} + 4;
        s.inserts.reserve(bounded_count(inserts, 12, pos, size));
        for (std::uint32_t k = 0; k < inserts; ++k, pos += 12) {
            KRO_READ_TRY(position, read_u16(data, pos));
            KRO_READ_TRY(flags, read_u16(data, pos + 2));
            KRO_READ_TRY(value_id, read_u32(data, pos + 4));
            KRO_READ_TRY(format, read_u32(data, pos + 8));
            // A position equal to the length is allowed and places the insert after the last unit.
            if (position > len)
                return fail(fmt::format("string {}: insert position {} > {}", i, position, len));
            s.inserts.push_back({position, flags, value_id, format});
        }
        s.units.reserve(bounded_count(len, 2, pos, size));
        for (std::uint32_t k = 0; k < len; ++k, pos += 2) {
            KRO_READ_TRY(unit, read_u16(data, pos));
            s.units.push_back(unit);
        }
        // The terminator comes after the `len` units and is not counted in them.
        auto terminator = read_u16(data, pos);
        if (!terminator || *terminator != 0) return fail(fmt::format("string {} not NUL-terminated", i));
        // Adds 2 for the terminator, then rounds up to a multiple of 4: a terminator at 44 ends at
        // 46, so the next string is due at 48.
        expected = (pos + 2 + 3) & ~std::uint64_t{3};
        out.strings.push_back(std::move(s));
    }
    // With no strings this requires a file of exactly 24 bytes.
    if (expected != size) return fail(fmt::format("table ends at {:#x}, file is {:#x}", expected, size));
    return out;
}

// After the 16-byte header come 16-byte entries, then pairs of id and text offset. The texts may
// be in any order and may be shared, so the end of the file is found as a maximum and not by
// stepping.
Result<SdxIndex> SdxIndex::parse(Bytes data) {
    KRO_READ_TRY(magic, has_magic(data));
    if (!magic) return fail("not an SDX index");
    KRO_READ_TRY(entry_count, read_u32(data, 8));
    KRO_READ_TRY(name_count, read_u32(data, 12));
    const std::uint64_t size = data.size();

    SdxIndex out;
    out.entries.reserve(bounded_count(entry_count, 16, 16, size));
    std::uint64_t pos = 16;
    for (std::uint32_t i = 0; i < entry_count; ++i) {
        SdxEntry e;
        for (auto& w : e.words) {
            KRO_READ_TRY(v, read_u32(data, pos));
            w = v;
            pos += 4;
        }
        out.entries.push_back(e);
    }

    // Starts at the end of the pair table, so that a file without names is still checked against
    // its size.
    std::uint64_t end = pos + 8 * std::uint64_t{name_count};
    std::unordered_map<std::uint32_t, std::size_t> by_id;
    out.names.reserve(bounded_count(name_count, 8, pos, size));
    // Names may share one text; what they decode to in all is bounded.
    OutputBudget budget("names", size);
    for (std::uint32_t j = 0; j < name_count; ++j, pos += 8) {
        KRO_READ_TRY(id, read_u32(data, pos));
        KRO_READ_TRY(text_at, read_u32(data, pos + 4));
        KRO_READ_TRY(text, read_cstr(data, text_at));
        KRO_READ_CHECK(budget.take(text.size()));
        // read_cstr found a zero byte; the text's end is counted in bytes.
        const auto zero = std::find(data.begin() + text_at, data.end(), std::uint8_t{0});
        end = std::max(end, static_cast<std::uint64_t>(zero - data.begin()) + 1);
        // A repeated id keeps the place of its first appearance but takes the later text: ids 5,
        // 7, 5 leave two names, with 5 first and holding the third text.
        if (auto it = by_id.find(id); it != by_id.end()) {
            out.names[it->second].second = std::move(text);
        } else {
            by_id.emplace(id, out.names.size());
            out.names.emplace_back(id, std::move(text));
        }
    }
    // The pairs and texts have been read by now, so `end` can't exceed `size` and the subtraction
    // in the message can't wrap.
    if (size != end) return fail(fmt::format("SDX has {} trailing bytes", size - end));
    return out;
}

}  // namespace kro_formats
