/*
 * Parses a sound map: a 16-byte id and a zero word, then two length-prefixed records, the bank
 * list followed by the sound table. SoundMap::parse first walks the record headers and checks that
 * they fill the file, then hands one record each to read_banks and read_table, which check that
 * their data ends where the record does. The table stores the headers of siblings together ahead
 * of their bodies, so TableReader moves one shared position through the bytes and its calls must
 * follow file order. Bank and link numbers are checked last, once both records are decoded.
 * sdt_hash stands apart and turns a bank name into a file name hash.
 */
#include "kro_formats/sound_map.hpp"

#include <algorithm>

#include "reader_support.hpp"
#include "kro_formats/audio.hpp"

namespace kro_formats {

namespace {

using Id = std::array<std::uint8_t, 16>;

constexpr Id FILE_ID{0x01, 0x2C, 0x61, 0xE9, 0xD0, 0x31, 0xD2, 0x11,
                     0xB4, 0x09, 0x00, 0xC0, 0xC9, 0x93, 0xF2, 0x03};
constexpr Id BANK_LIST_ID{0x01, 0x2C, 0x61, 0xE9, 0xD0, 0x31, 0xD2, 0x11,
                          0xB4, 0x09, 0x00, 0xA0, 0xC9, 0x93, 0xF2, 0x03};
constexpr Id SOUND_TABLE_ID{0x00, 0x2C, 0x61, 0xE9, 0xD0, 0x31, 0xD2, 0x11,
                            0xB4, 0x09, 0x00, 0xB0, 0xC9, 0x93, 0xF2, 0x03};

// Sizes in bytes of the fixed parts, which must match what the readers consume. A group header is
// a count plus five words (24), an event header is an id, a count and three words (20), and a
// variant header is two counts plus 34 further bytes (42).
constexpr std::uint64_t BANK_ENTRY = 11;
constexpr std::uint64_t GROUP_HEADER = 24;
constexpr std::uint64_t EVENT_HEADER = 20;
constexpr std::uint64_t VARIANT_HEADER = 42;
constexpr std::uint64_t ENTRY = 16;
constexpr std::uint64_t LINK = 8;

// Does no bounds check, so the caller must know that 16 bytes exist at the offset.
bool id_at(Bytes bytes, std::uint64_t offset, const Id& id) {
    return std::equal(id.begin(), id.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
}

// Position of one record in the file. The stored size counts the id but not itself, so `end` is
// taken from the size field and is only a claim until the readers reach it.
struct Record {
    std::uint64_t body = 0;  // first byte after the id
    std::uint64_t end = 0;
    bool bank_list = false;
    bool sound_table = false;
};

// 1 to 4 zero bytes up to the next multiple of 4; returns the position after them.
Result<std::uint64_t> padding(Bytes bytes, std::uint64_t p) {
    // An aligned position still takes a full word of padding: p = 8 gives n = 4, while p = 9 gives
    // n = 3.
    const std::uint64_t n = 4 - p % 4;
    KRO_READ_TRY(pad, read_bytes(bytes, p, n));
    if (std::any_of(pad.begin(), pad.end(), [](std::uint8_t b) { return b != 0; }))
        return fail(fmt::format("non-zero padding at {:#x}", p));
    return p + n;
}

// The fixed-size entries come first and the names follow in the same order, so the loop follows
// two positions: one computed from the index, the other advanced by each name's length.
Result<std::vector<MapBank>> read_banks(Bytes bytes, const Record& rec) {
    const std::uint64_t b = rec.body;
    KRO_READ_TRY(zero0, read_u32(bytes, b));
    if (zero0 != 0) return fail("bank list header is not zero");
    KRO_READ_TRY(zero4, read_u32(bytes, b + 4));
    if (zero4 != 0) return fail("bank list header is not zero");
    KRO_READ_TRY(count, read_u32(bytes, b + 8));

    std::vector<MapBank> banks;
    banks.reserve(bounded_count(count, BANK_ENTRY, b + 12, bytes.size()));
    // With two banks the names begin at b + 12 + 22. The count is widened to 64 bits here, so a
    // huge one can't wrap the product.
    std::uint64_t name_at = b + 12 + BANK_ENTRY * count;
    for (std::uint64_t i = 0; i < count; ++i) {
        KRO_READ_TRY(entry, read_bytes(bytes, b + 12 + BANK_ENTRY * i, BANK_ENTRY));
        // Byte 9 is the one byte of an entry that may be non-zero, and it is the one kept.
        for (std::size_t k = 0; k < BANK_ENTRY; ++k)
            if (k != 9 && entry[k] != 0) return fail("unexpected bank entry bytes");
        KRO_READ_TRY(len, read_u32(bytes, name_at));
        KRO_READ_TRY(name, read_bytes(bytes, name_at + 4, len));
        // The stored length includes the terminator, so a length of 5 yields four characters.
        // Testing for zero first keeps len - 1 from wrapping.
        if (len == 0 || name[len - 1] != 0) return fail("bank name is not NUL-terminated");
        banks.push_back({latin1_string(name.first(len - 1)), entry[9]});
        name_at += 4 + std::uint64_t{len};
    }
    KRO_READ_TRY(after, padding(bytes, name_at));
    // The end depends on the name lengths, so this comparison is what ties them to the size in the
    // record header.
    if (after != rec.end) return fail("bank list does not fill its record");
    return banks;
}

// Cursor over the sound table. A read moves `pos` only when it succeeds, and the nested methods
// carry on from where the previous one stopped.
struct TableReader {
    Bytes bytes;
    std::uint64_t pos = 0;

    Result<std::uint32_t> u32() {
        KRO_READ_TRY(v, read_u32(bytes, pos));
        pos += 4;
        return v;
    }
    Result<std::uint16_t> u16() {
        KRO_READ_TRY(v, read_u16(bytes, pos));
        pos += 2;
        return v;
    }

    // Measures from the current position, so call it before reading the items that it makes room
    // for.
    std::size_t room(std::uint64_t count, std::uint64_t size) const {
        return bounded_count(count, size, pos, bytes.size());
    }

    // Works in two passes because the file holds the variant headers of an event back to back,
    // followed by the entries and links of the first variant, then those of the second, and so on.
    // The counts are set aside in `counts`, whose index matches event.variants.
    Result<MapEvent> event_body(std::uint32_t id, std::uint32_t variant_count,
                                const std::array<std::uint32_t, 3>& words) {
        MapEvent event;
        event.id = id;
        event.words = words;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> counts;
        event.variants.reserve(room(variant_count, VARIANT_HEADER));
        counts.reserve(event.variants.capacity());
        for (std::uint64_t v = 0; v < variant_count; ++v) {
            KRO_READ_TRY(head, read_bytes(bytes, pos, VARIANT_HEADER));
            MapVariant variant;
            // Copies 42 - 8 = 34 bytes, so `extra` must have room for that many.
            std::copy(head.begin() + 8, head.end(), variant.extra.begin());
            // Dereferencing without a check holds because `head` is already known to be 42 bytes
            // long.
            counts.emplace_back(*read_u32(head, 0), *read_u32(head, 4));
            event.variants.push_back(std::move(variant));
            pos += VARIANT_HEADER;
        }
        for (std::size_t v = 0; v < event.variants.size(); ++v) {
            MapVariant& variant = event.variants[v];
            const auto [n, k] = counts[v];
            variant.entries.reserve(room(n, ENTRY));
            for (std::uint64_t i = 0; i < n; ++i) {
                MapEntry e;
                KRO_READ_TRY(sound, u32());
                KRO_READ_TRY(threshold, u32());
                KRO_READ_TRY(word, u32());
                KRO_READ_TRY(bank, u16());
                KRO_READ_TRY(half, u16());
                e.sound = sound;
                e.threshold = threshold;
                e.word = word;
                e.bank = bank;
                e.half = half;
                variant.entries.push_back(e);
            }
            variant.links.reserve(room(k, LINK));
            for (std::uint64_t i = 0; i < k; ++i) {
                KRO_READ_TRY(target, u32());
                KRO_READ_TRY(word, u32());
                variant.links.push_back({target, word});
            }
        }
        return event;
    }

    // Reads the event headers of the group as one run, then the event bodies in the same order.
    // Reading a body straight after its header would take the next header for variant data.
    Result<MapGroup> group(std::uint32_t event_count, const std::array<std::uint32_t, 5>& words) {
        struct Head {
            std::uint32_t id, variants;
            std::array<std::uint32_t, 3> words;
        };
        std::vector<Head> heads;
        heads.reserve(room(event_count, EVENT_HEADER));
        for (std::uint64_t i = 0; i < event_count; ++i) {
            Head h{};
            KRO_READ_TRY(id, u32());
            KRO_READ_TRY(variants, u32());
            h.id = id;
            h.variants = variants;
            for (auto& w : h.words) {
                KRO_READ_TRY(word, u32());
                w = word;
            }
            heads.push_back(h);
        }
        MapGroup g;
        g.words = words;
        g.events.reserve(heads.size());
        for (const Head& h : heads) {
            KRO_READ_TRY(event, event_body(h.id, h.variants, h.words));
            g.events.push_back(std::move(event));
        }
        return g;
    }
};

Result<SoundMap> read_table(Bytes bytes, const Record& rec) {
    TableReader r{bytes, rec.body};
    KRO_READ_TRY(version, r.u32());
    KRO_READ_TRY(header_word, r.u32());
    KRO_READ_TRY(group_count, r.u32());
    // Judged after the three header words are read, so a table cut short there reports the failed
    // read and not a version.
    if (version != 2) return fail(fmt::format("sound table version {}", version));

    // The same layering one level up: the headers of the groups precede the first group's events,
    // so they are held here until the bodies are read.
    std::vector<std::pair<std::uint32_t, std::array<std::uint32_t, 5>>> heads;
    heads.reserve(r.room(group_count, GROUP_HEADER));
    for (std::uint64_t i = 0; i < group_count; ++i) {
        KRO_READ_TRY(events, r.u32());
        std::array<std::uint32_t, 5> words{};
        for (auto& w : words) {
            KRO_READ_TRY(word, r.u32());
            w = word;
        }
        heads.emplace_back(events, words);
    }
    SoundMap map;
    map.header_word = header_word;
    map.groups.reserve(heads.size());
    for (const auto& [events, words] : heads) {
        KRO_READ_TRY(group, r.group(events, words));
        map.groups.push_back(std::move(group));
    }
    // `r.pos` now stands just past the last group's data, which is where the padding must begin.
    KRO_READ_TRY(after, padding(bytes, r.pos));
    if (after != rec.end) return fail(fmt::format("sound table ends at {:#x}, record at {:#x}", r.pos, rec.end));
    return map;
}

}  // namespace

Result<SoundMap> SoundMap::parse(Bytes bytes) {
    // Guards the unchecked 16-byte comparison on the next line.
    if (bytes.size() < 16) return out_of_data(0, 16);
    if (!id_at(bytes, 0, FILE_ID)) return fail("not a .map file");
    KRO_READ_TRY(zero, read_u32(bytes, 16));
    if (zero != 0) return fail("not a .map file");

    // Only the first two records are kept; any more fail the layout check.
    std::vector<Record> records;
    std::uint64_t count = 0;
    std::uint64_t offset = 20;
    // Steps from header to header without decoding bodies. With offset 20 and size 100 the body
    // starts at 40 and the next record at 124. Since 4 is added to the size, the offset grows even
    // when the size is zero, so the loop ends.
    while (offset < bytes.size()) {
        const std::uint64_t left = bytes.size() - offset;
        if (left < 4) return out_of_data(offset, 4);
        if (left < 20) return out_of_data(offset + 4, 16);
        const std::uint64_t size = *read_u32(bytes, offset);
        Record rec;
        rec.body = offset + 20;
        rec.end = offset + 4 + size;
        rec.bank_list = id_at(bytes, offset + 4, BANK_LIST_ID);
        rec.sound_table = id_at(bytes, offset + 4, SOUND_TABLE_ID);
        if (records.size() < 2) records.push_back(rec);
        ++count;
        offset = rec.end;
    }
    // The count is tested first so that records[0] and records[1] exist when they are used. The
    // offset test catches a last record whose size runs past the end of the file.
    if (count != 2 || offset != bytes.size() || !records[0].bank_list || !records[1].sound_table)
        return fail("unexpected record layout");

    KRO_READ_TRY(banks, read_banks(bytes, records[0]));
    KRO_READ_TRY(map, read_table(bytes, records[1]));
    map.banks = std::move(banks);

    // Banks are numbered from 1, so with three banks the values 1 to 3 pass and 0 fails. Links are
    // numbered the same way, but among the variants of their own event.
    const std::uint64_t bank_count = map.banks.size();
    for (const MapGroup& g : map.groups)
        for (const MapEvent& e : g.events)
            for (const MapVariant& v : e.variants) {
                for (const MapEntry& entry : v.entries)
                    if (entry.bank == 0 || entry.bank > bank_count)
                        return fail(fmt::format("event {}: bank out of range", e.id));
                for (const MapLink& link : v.links)
                    if (link.target == 0 || link.target > e.variants.size())
                        return fail(fmt::format("event {}: link out of range", e.id));
            }
    return map;
}

// Hashes the part after the last backslash with ".sdt" appended: a name of dir\sub\talk is hashed
// as talk.sdt, and a name without a backslash is used whole. Letter case is passed on to fat_hash
// as it is.
std::uint32_t sdt_hash(std::string_view bank_name) {
    const std::size_t cut = bank_name.rfind('\\');
    const std::string_view name = cut == std::string_view::npos ? bank_name : bank_name.substr(cut + 1);
    std::string text(name);
    text += ".sdt";
    return fat_hash(text);
}

}  // namespace kro_formats
