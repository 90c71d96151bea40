#pragma once
// Synthetic 32-bit PE program files: headers, sections, and a builder that
// places the card table and the load-set code at their fixed addresses.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kro_formats/exe_tables.hpp"
#include "kro_testkit/byte_writer.hpp"

namespace kro_testkit {

inline constexpr std::size_t PE_HEADER_OFFSET = 0x40;
inline constexpr std::size_t PE_IMAGE_BASE_OFFSET = PE_HEADER_OFFSET + 52;
inline constexpr std::uint16_t PE_OPTIONAL_HEADER_SIZE = 0xE0;

struct PeWriterSection {
    std::uint32_t virtual_address = 0;  // relative to the image base
    std::vector<std::uint8_t> data;
    std::optional<std::uint32_t> raw_size;  // the header's size in the file, when not data.size()
    // When set, the header points here and `data` is not written (sections
    // that map bytes of another section).
    std::optional<std::uint32_t> raw_offset;
};

// MZ stub, "PE\0\0", file header, a 32-bit optional header and the section
// table; each section's data at a 0x200-aligned file offset.
struct PeWriter {
    std::uint32_t image_base = 0x400000;
    std::vector<PeWriterSection> sections;

    std::vector<std::uint8_t> build() const;
};

// x86 instructions of the forms the load-set scan decodes.
struct X86Code {
    ByteWriter w;

    X86Code& mov_eax(std::uint32_t imm) { w.u8(0xB8).u32(imm); return *this; }
    X86Code& store_eax(std::uint32_t address) { w.u8(0xA3).u32(address); return *this; }
    // mov dword [esi + disp32], imm32
    X86Code& store_esi32(std::uint32_t disp, std::uint32_t imm) { w.u8(0xC7).u8(0x86).u32(disp).u32(imm); return *this; }
    // mov dword [esi + disp8], imm32
    X86Code& store_esi8(std::uint8_t disp, std::uint32_t imm) { w.u8(0xC7).u8(0x46).u8(disp).u32(imm); return *this; }
    X86Code& call(std::uint32_t rel) { w.u8(0xE8).u32(rel); return *this; }
    X86Code& push(std::uint32_t imm) { w.u8(0x68).u32(imm); return *this; }
    X86Code& raw(std::initializer_list<std::uint8_t> bytes) {
        for (std::uint8_t b : bytes) w.u8(b);
        return *this;
    }
};

using EntryPairs = std::vector<std::pair<std::string, std::string>>;

// A program file with the card table at its address, the load-set code
// (padded with no-ops to its full length) at its address, and a data section
// for the texts and entry lists that the code points at.
class ExeTablesWriter {
public:
    static constexpr std::uint32_t DATA_RVA = 0x300000;

    std::uint32_t image_base = 0x400000;
    std::array<std::uint8_t, kro_formats::CARD_TABLE_SIZE> cards = default_cards();
    X86Code code;

    // Cards 1 to 104 in order, then empty places.
    static std::array<std::uint8_t, kro_formats::CARD_TABLE_SIZE> default_cards();

    // Virtual address of a zero-terminated text (UTF-8 in, Latin-1 bytes out).
    std::uint32_t add_text(std::string_view text);
    // Virtual address of an entry list ending in a record with a 0 first address.
    std::uint32_t add_entry_list(const EntryPairs& entries);
    // Virtual address of raw bytes in the data section.
    std::uint32_t add_data(std::span<const std::uint8_t> bytes);
    // The name, the entry list and the code that stores both in `slot`.
    void add_load_set(std::uint32_t slot, std::string_view name, const EntryPairs& entries);

    PeWriter image() const;
    std::vector<std::uint8_t> build() const { return image().build(); }

private:
    ByteWriter data_;
};

}  // namespace kro_testkit
