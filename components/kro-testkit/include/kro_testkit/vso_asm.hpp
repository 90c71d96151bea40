#pragma once
// A small assembler for test script objects: a text form in, a JBOF file
// out that the reader accepts. Test-only.
//
// One statement a line; ';' starts a comment; names are case-sensitive,
// mnemonics are not. Numbers are decimal or 0x hex, may be negative; an
// operand with a '.' or ending in 'f' is a float.
//
//   header 0x1234            header word
//   bss 16                   bss size (or "reserve NAME SIZE" for a bss label)
//   import NAME [HASH]       an import; the stored hash defaults to name_hash
//   export NAME [HASH] [flags F]   a symbol at label NAME
//   packed | pad BYTE        no alignment of the parts, or the gap byte
//   .code  .data  .lit       the section that follows
//   NAME:                    a label in the current section
//   func NAME [HASH]         a label plus an exported function symbol
//
// Code: MNEMONIC [OPERAND]. ENTER takes "L O". A 4-byte operand is a
// number, "@IMPORT" (an import reference) or "LABEL[+N]" (a relocation to the
// label's section, for ADDRG, branch targets and CNSTP4).
//
// Data and lit: word V... (numbers or labels, which are relocated),
// half V..., byte V..., float F..., string "text" (zero-terminated),
// zero N, align N; and for the layer tree and the resource table:
//   object TAG [FIELD...] [tail A B]   tag, fields, two tail words (0 0)
//   property TAG [VALUE...]            tag and values ("POS" is "POS ")
//   close N                            an item-list terminator word
//   resource ID PACKAGE STEM KIND      a 28-byte record, texts in lit
//   resources_end                      28 zero bytes

#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kro_formats/vso.hpp"

namespace kro_testkit {

struct VsoAssembly {
    std::vector<std::uint8_t> bytes;
    // Every label with its section and offset.
    std::map<std::string, std::pair<kro_formats::VsoSection, std::uint32_t>> labels;
};

// The object, or "line N: what is wrong".
std::expected<VsoAssembly, std::string> assemble_vso(std::string_view source);

}  // namespace kro_testkit
