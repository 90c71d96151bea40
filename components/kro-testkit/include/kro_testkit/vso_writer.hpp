#pragma once
// Builds JBOF script objects for tests: sections, symbols, imports,
// relocations, import references and a small byte-code assembler.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kro_formats/vso.hpp"

namespace kro_testkit {

using kro_formats::VsoSection;

// Appends instructions; operands are sized by kro_formats::opcode_info.
struct VsoCode {
    std::vector<std::uint8_t> bytes;

    std::uint32_t pos() const { return static_cast<std::uint32_t>(bytes.size()); }
    VsoCode& op(std::uint8_t opcode, std::uint32_t operand = 0);
    // ENTER frame ... END around `body`.
    VsoCode& function(const VsoCode& body, std::uint32_t frame = 0);
};

// Common opcodes.
namespace vso_op {
inline constexpr std::uint8_t ENTER = 0, END = 1, CNSTI2 = 4, CNSTI4 = 5, CNSTU1 = 6, CNSTP4 = 9,
                              ARGI = 11, ARGP = 13, ASGNI4 = 18, ADDRG = 72, ADDRF = 73, ADDI = 76,
                              EQI = 104, RETV = 71, CALLV = 56, POP = 124;
}  // namespace vso_op

// Four letters spelled from the most significant byte ("NULL" = 0x4E554C4C).
constexpr std::uint32_t layer_tag(std::string_view name) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<std::uint8_t>(i < name.size() ? name[i] : ' ');
    return v;
}

struct VsoWriter {
    struct Symbol {
        std::string name;
        VsoSection section = VsoSection::Code;
        std::uint32_t value = 0;
        std::uint32_t size = 0;
        std::uint32_t extra_flags = 0;  // flag bits outside 8..15
    };
    struct Import {
        std::string name;
        std::uint32_t value = 0;
    };
    // The patched word in `section` gets the target number and the addend.
    struct Relocation {
        VsoSection section = VsoSection::Code;
        std::uint32_t offset = 0;
        VsoSection target = VsoSection::Data;
        std::int32_t addend = 0;
    };
    // The code word at `offset` gets 0xFF and 2 x import + 1.
    struct ImportRef {
        std::uint32_t offset = 0;
        std::uint32_t import = 0;
    };

    std::vector<Symbol> symbols;
    std::vector<Import> imports;
    std::vector<Relocation> relocations;
    std::vector<ImportRef> import_refs;
    std::vector<std::uint8_t> code, data, lit;
    std::uint32_t header_value = 0;
    std::uint32_t bss_size = 0;
    bool align_parts = false;  // start each part from the code on at a multiple of 4

    // Appends a zero-terminated text to lit; returns its offset.
    std::uint32_t add_lit(const std::string& text);

    std::vector<std::uint8_t> build() const;
};

// Header field offsets of the written file.
namespace vso_header {
inline constexpr std::size_t CODE_OFFSET = 12, CODE_SIZE = 16, DATA_OFFSET = 20, DATA_SIZE = 24,
                             LIT_OFFSET = 28, LIT_SIZE = 32, BSS_SIZE = 40, RELOC_OFFSET = 44,
                             RELOC_SIZE = 48, IREF_OFFSET = 52, IREF_SIZE = 56, SYM_OFFSET = 60,
                             IMPORT_OFFSET = 64, NAME_OFFSET = 68, NAME_SIZE = 72,
                             TOTAL_COUNT = 76, SYM_COUNT = 78, IMPORT_COUNT = 80,
                             RELOC_COUNT = 82, IREF_COUNT = 84, SYMBOLS = 88;
}  // namespace vso_header

}  // namespace kro_testkit
