/*
 * Builds small 32-bit PE images that carry tables at chosen virtual addresses. ExeTablesWriter
 * gathers text and lists in one growing data block and emits code that refers to them. Its image()
 * then turns code, card table and data into three PeWriter sections, and build() serialises those.
 * Addresses are handed out as data is added, so image_base must be settled before the first add.
 */
#include "kro_testkit/pe_writer.hpp"

#include "latin1_bytes.hpp"

namespace kro_testkit {

std::vector<std::uint8_t> PeWriter::build() const {
    constexpr std::size_t FILE_ALIGN = 0x200;
    ByteWriter w;
    // Two bytes of "MZ" and 0x3A zeros reach 0x3C, where the PE format keeps the offset of its
    // header.
    w.raw("MZ").zeros(0x3A).u32(PE_HEADER_OFFSET);
    w.zeros(PE_HEADER_OFFSET - w.size());
    // The explicit length keeps the two NULs, at which a plain literal would be cut.
    w.raw(std::string_view("PE\0\0", 4));
    w.u16(0x14C).u16(static_cast<std::uint16_t>(sections.size())).u32(0).u32(0).u32(0);
    w.u16(PE_OPTIONAL_HEADER_SIZE).u16(0x102);
    const std::size_t optional = w.size();
    // The magic and 26 zeros put image_base at offset 28 of the optional header, its PE32
    // position.
    w.u16(0x10B).zeros(26).u32(image_base).u32(0x1000).u32(FILE_ALIGN);
    w.zeros(optional + PE_OPTIONAL_HEADER_SIZE - w.size());

    const std::size_t table = w.size();
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const auto& s = sections[i];
        w.raw(std::string_view(".sect\0\0\0", 8)).u32(static_cast<std::uint32_t>(s.data.size()));
        w.u32(s.virtual_address).u32(s.raw_size.value_or(static_cast<std::uint32_t>(s.data.size())));
        // The first zero is the raw data pointer, at byte 20 of this 40-byte header; the loop
        // below patches it.
        w.u32(0).zeros(12).u32(0xE0000020);
    }
    w.align(FILE_ALIGN);
    for (std::size_t i = 0; i < sections.size(); ++i) {
        // A preset offset goes into the header as it is and the section's data is not written, so
        // a section can point anywhere, even past the file's end.
        if (sections[i].raw_offset) {
            w.patch_u32(table + 40 * i + 20, *sections[i].raw_offset);
            continue;
        }
        w.patch_u32(table + 40 * i + 20, static_cast<std::uint32_t>(w.size()));
        w.raw(sections[i].data).align(FILE_ALIGN);
    }
    return w.bytes;
}

std::array<std::uint8_t, kro_formats::CARD_TABLE_SIZE> ExeTablesWriter::default_cards() {
    std::array<std::uint8_t, kro_formats::CARD_TABLE_SIZE> cards{};
    for (std::size_t i = 0; i < cards.size(); ++i)
        cards[i] = i < kro_formats::CARD_COUNT ? static_cast<std::uint8_t>(i + 1) : kro_formats::CARD_EMPTY;
    return cards;
}

// Returns the virtual address the bytes will have once loaded. The block only grows, so earlier
// addresses stay valid.
std::uint32_t ExeTablesWriter::add_data(std::span<const std::uint8_t> bytes) {
    const auto at = image_base + DATA_RVA + static_cast<std::uint32_t>(data_.size());
    data_.raw(bytes);
    return at;
}

std::uint32_t ExeTablesWriter::add_text(std::string_view text) {
    const std::string bytes = latin1_bytes(text);
    ByteWriter t;
    t.cstr(bytes);
    return add_data(t.bytes);
}

// The strings go into the data block while the list is built apart, which keeps its 16-byte
// records contiguous. A zero record ends it: two entries take 48 bytes.
std::uint32_t ExeTablesWriter::add_entry_list(const EntryPairs& entries) {
    ByteWriter list;
    for (const auto& [a, b] : entries) list.u32(add_text(a)).u32(add_text(b)).u32(0).u32(0);
    list.zeros(16);
    return add_data(list.bytes);
}

// Slot 2 uses the names address plus 8 for the name and offset 12 for the list.
void ExeTablesWriter::add_load_set(std::uint32_t slot, std::string_view name, const EntryPairs& entries) {
    const std::uint32_t name_at = add_text(name);
    const std::uint32_t list_at = add_entry_list(entries);
    code.mov_eax(name_at).store_eax(kro_formats::LOAD_SET_NAMES_ADDRESS + 4 * slot);
    code.store_esi32(4 + 4 * slot, list_at);
}

PeWriter ExeTablesWriter::image() const {
    PeWriter pe;
    pe.image_base = image_base;
    // A section starting at the page below `address`, holding `bytes` there.
    const auto place = [&](std::uint32_t address, std::span<const std::uint8_t> bytes, std::uint8_t fill,
                           std::size_t size) {
        const std::uint32_t rva = address - image_base;
        PeWriterSection s;
        // With base 0x400000, address 0x401234 gives a section at 0x1000 with 0x234 leading zero
        // bytes.
        s.virtual_address = rva & ~0xFFFu;
        s.data.assign(rva - s.virtual_address, 0);
        s.data.insert(s.data.end(), bytes.begin(), bytes.end());
        // Pads short content with the fill byte, and also cuts content longer than size. The
        // code's fill, 0x90, is the x86 no-op.
        s.data.resize(rva - s.virtual_address + size, fill);
        pe.sections.push_back(std::move(s));
    };
    place(kro_formats::LOAD_SET_CODE_ADDRESS, code.w.bytes, 0x90, kro_formats::LOAD_SET_CODE_SIZE);
    place(kro_formats::CARD_TABLE_ADDRESS, cards, 0, kro_formats::CARD_TABLE_SIZE);
    pe.sections.push_back({DATA_RVA, data_.bytes, std::nullopt, std::nullopt});
    return pe;
}

}  // namespace kro_testkit
