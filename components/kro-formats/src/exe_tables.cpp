/*
 * Recovers two tables from a Windows executable without running it. PeImage reads the section
 * headers and turns virtual addresses into file offsets, which both table readers depend on.
 * CardTable::read copies a table that lies ready in the image, while LoadSetTable::read scans
 * start-up code for the stores that would fill its table, then follows the addresses found. Both
 * start from fixed addresses, so a program laid out differently is refused or fails the checks on
 * its content.
 */
#include "kro_formats/exe_tables.hpp"

#include <bitset>
#include <map>

#include "kro_formats/name_hash.hpp"
#include "reader_support.hpp"

namespace kro_formats {

Result<PeImage> PeImage::parse(Bytes data) {
    KRO_READ_TRY(mz, read_u16(data, 0));
    if (mz != 0x5A4D) return fail("not an exe");
    if (data.size() < 64) return out_of_data(0x3C, 4);
    KRO_READ_TRY(pe, read_u32(data, 0x3C));
    const std::uint64_t p = pe;
    KRO_READ_TRY(signature, read_u32(data, p));
    if (signature != 0x00004550) return fail("no PE header");
    // Offsets count from the PE signature: the section count at 6, the optional header's size at
    // 20, and the image base at 24 + 28 = 52, which is its place in the 32-bit format.
    KRO_READ_TRY(section_count, read_u16(data, p + 6));
    KRO_READ_TRY(optional_size, read_u16(data, p + 20));
    KRO_READ_TRY(image_base, read_u32(data, p + 52));

    PeImage out;
    out.image_base = image_base;
    out.sections.reserve(section_count);  // at most 65535 small records
    for (std::uint32_t i = 0; i < section_count; ++i) {
        // Section headers are 40 bytes each and follow the optional header, whose size varies.
        // With the signature at 0x80 and a size of 0xE0, the first lies at 0x80 + 0x18 + 0xE0 =
        // 0x178.
        const std::uint64_t h = p + 24 + optional_size + 40 * std::uint64_t{i};
        KRO_READ_TRY(va, read_u32(data, h + 12));
        KRO_READ_TRY(raw_size, read_u32(data, h + 16));
        KRO_READ_TRY(raw_offset, read_u32(data, h + 20));
        out.sections.push_back({va, raw_size, raw_offset});
    }
    return out;
}

// With image base 0x400000 and a section at 0x1000 stored at file offset 0x400, address 0x401010
// becomes 0x410. The raw size bounds the match, so memory that has no bytes in the file is not
// mapped. The first fitting section wins. Section ranges are not compared with the file size, so
// callers must still check the offset they get.
std::optional<std::uint64_t> PeImage::file_offset(std::uint32_t virtual_address) const {
    if (virtual_address < image_base) return std::nullopt;
    const std::uint32_t r = virtual_address - image_base;
    for (const PeSection& s : sections)
        if (s.virtual_address <= r && std::uint64_t{r} < std::uint64_t{s.virtual_address} + s.raw_size)
            return std::uint64_t{r} - s.virtual_address + s.raw_offset;
    return std::nullopt;
}

Result<CardTable> CardTable::read(Bytes program) {
    KRO_READ_TRY(pe, PeImage::parse(program));
    const auto offset = pe.image_base > CARD_TABLE_ADDRESS ? std::nullopt : pe.file_offset(CARD_TABLE_ADDRESS);
    if (!offset) return fail("no card table");
    KRO_READ_TRY(bytes, read_bytes(program, *offset, CARD_TABLE_SIZE));
    // Cards are numbered from 1, so one extra bit lets the card number serve as the index; bit 0
    // stays unused.
    std::bitset<CARD_COUNT + 1> seen;
    CardTable out;
    for (std::size_t i = 0; i < CARD_TABLE_SIZE; ++i) {
        const std::uint8_t card = bytes[i];
        out.places[i] = card;
        if (card == CARD_EMPTY) continue;
        // Together with the count after the loop, this makes each card appear exactly once:
        // repeats stop here, and a missing card leaves the count short.
        if (card < 1 || card > CARD_COUNT || seen[card]) return fail("the card table does not read as expected");
        seen[card] = true;
    }
    if (seen.count() != CARD_COUNT) return fail("the card table lacks a card");
    return out;
}

namespace {

std::uint32_t word_at(Bytes code, std::size_t at) {
    return std::uint32_t{code[at]} | std::uint32_t{code[at + 1]} << 8 | std::uint32_t{code[at + 2]} << 16 |
           std::uint32_t{code[at + 3]} << 24;
}

struct ScannedSlots {
    std::map<std::uint32_t, std::uint32_t> names;    // slot -> address of the name
    std::map<std::uint32_t, std::uint32_t> entries;  // slot -> address of the entry list
};

// Recovers the table stores of the start-up code: "mov eax, imm32" then
// "mov [names + 4s], eax" for names, "mov dword [esi + 4 + 4s], imm32"
// (disp32 or disp8) for entry lists; calls and pushes are stepped over.
ScannedSlots scan_load_set_code(Bytes code) {
    ScannedSlots out;
    const std::size_t size = code.size();
    std::uint32_t eax = 0;
    bool eax_valid = false;
    std::size_t j = 0;
    // Five bytes is the length of the shortest instructions handled, so the opcode and a full
    // 32-bit operand are in range in every case. The longer C7 forms check their own length.
    while (j + 5 <= size) {
        std::size_t next = j + 5;
        switch (code[j]) {
        case 0xB8:
            eax = word_at(code, j + 1);
            eax_valid = true;
            break;
        case 0xC7:
            next = j + 1;
            if (code[j + 1] == 0x86 && j + 10 <= size) {
                next = j + 10;
                const std::uint32_t d = word_at(code, j + 2);
                // A displacement below 4 wraps to a huge value and fails the range test. A
                // displacement of 12 gives slot (12 - 4) / 4 = 2.
                if (d - 4 < 4 * LOAD_SET_SLOTS && d % 4 == 0) out.entries[(d - 4) / 4] = word_at(code, j + 6);
            } else if (code[j + 1] == 0x46 && j + 7 <= size) {
                next = j + 7;
                const std::uint32_t d = code[j + 2];
                if (d >= 4 && d % 4 == 0) out.entries[(d - 4) / 4] = word_at(code, j + 3);
            }
            break;
        // The four operand bytes are skipped as well, because one of them could look like an
        // opcode.
        case 0xE8:
        case 0x68:
            break;
        case 0xA3: {
            const std::uint32_t a = word_at(code, j + 1);
            // The address picks the slot: 8 bytes past the start of the names is slot 2. Clearing
            // eax_valid lets one load feed one store only, so a second store without a fresh load
            // is ignored.
            if (a >= LOAD_SET_NAMES_ADDRESS && a < LOAD_SET_NAMES_END && a % 4 == 0 && eax_valid) {
                out.names[(a - LOAD_SET_NAMES_ADDRESS) / 4] = eax;
                eax_valid = false;
            }
            break;
        }
        default:
            // An unknown byte moves the scan by one, since instruction lengths are not decoded.
            // The scan can therefore land inside an instruction; the caller's comparison of slots
            // is the check on the outcome.
            next = j + 1;
            break;
        }
        j = next;
    }
    return out;
}

// A zero-terminated text at a virtual address; none when the address does
// not map into the file or no zero byte follows before the end.
std::optional<std::string> text_at(const PeImage& pe, Bytes program, std::uint32_t address) {
    const auto offset = pe.file_offset(address);
    if (!offset || *offset >= program.size()) return std::nullopt;
    auto text = read_cstr(program, *offset);
    if (!text) return std::nullopt;
    return std::move(*text);
}

}  // namespace

Result<LoadSetTable> LoadSetTable::read(Bytes program) {
    KRO_READ_TRY(pe, PeImage::parse(program));
    const auto code_at =
        pe.image_base > LOAD_SET_CODE_ADDRESS ? std::nullopt : pe.file_offset(LOAD_SET_CODE_ADDRESS);
    if (!code_at) return fail("no load-set code");
    KRO_READ_TRY(code, read_bytes(program, *code_at, LOAD_SET_CODE_SIZE));

    const ScannedSlots slots = scan_load_set_code(code);
    // Both maps iterate in slot order, so comparing keys pairwise shows that names and entry lists
    // cover the same slots. The later entries.at(slot) relies on this.
    const bool same_slots = std::equal(slots.names.begin(), slots.names.end(), slots.entries.begin(),
                                       slots.entries.end(), [](const auto& a, const auto& b) { return a.first == b.first; });
    if (slots.names.empty() || !same_slots) return fail("the load-set code does not read as expected");

    // A list longer than the file has records can only come from sections
    // that map the same bytes again and again; it is refused, not followed.
    const std::uint64_t max_entries = program.size() / LOAD_SET_ENTRY_SIZE;
    // Names and entries may share texts and slots one entry list; what all
    // of them decode to is bounded.
    OutputBudget budget("load-set texts", program.size());
    LoadSetTable out;
    for (const auto& [slot, name_address] : slots.names) {
        LoadSet set;
        auto name = text_at(pe, program, name_address);
        if (!name) return fail(fmt::format("slot {}: no name", slot));
        KRO_READ_CHECK(budget.take(name->size()));
        set.name = std::move(*name);
        std::uint32_t v = slots.entries.at(slot);
        // A list ends at a zero first word, or when its address falls below the image base or
        // outside the sections. These cases are a normal end, not an error, and may leave the set
        // without entries.
        while (v >= pe.image_base) {
            const auto k = pe.file_offset(v);
            if (!k) break;
            KRO_READ_TRY(first, read_u32(program, *k));
            // Both words are read before the end test, so even the closing record needs eight
            // readable bytes.
            KRO_READ_TRY(second, read_u32(program, *k + 4));
            if (first == 0) break;
            auto a = text_at(pe, program, first);
            auto b = a ? text_at(pe, program, second) : std::nullopt;
            if (!a || !b) return fail(fmt::format("slot {}: entry strings outside the file", slot));
            if (set.entries.size() == max_entries)
                return fail(fmt::format("slot {}: entry list longer than the file", slot));
            // The record's own size is charged too, so a long run of empty strings also uses up
            // the budget.
            KRO_READ_CHECK(budget.take(sizeof(set.entries[0]) + a->size() + b->size()));
            set.entries.emplace_back(std::move(*a), std::move(*b));
            v += LOAD_SET_ENTRY_SIZE;
        }
        set.slot = slot;
        set.hash = name_hash(set.name);
        out.sets.push_back(std::move(set));
    }
    return out;
}

}  // namespace kro_formats
