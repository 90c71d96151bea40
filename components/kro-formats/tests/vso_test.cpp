/*
 * Checks the VSO object parser against files made by a writer: first that sound files give the
 * expected records, then that a single altered field is refused with an exact message. Most fault
 * tests build a good file, overwrite a few bytes at a known offset and parse again, so they rest
 * on the layout of an 88-byte header followed by the symbol and import tables. Parsing covers the
 * header, the order of the parts, names, relocations, import references and the shape of the code.
 * The last tests go through functions(), decode_range() and opcode_info(), which turn the code
 * bytes into named functions and instructions.
 */
#include "kro_formats/vso.hpp"

#include <gtest/gtest.h>

#include "kro_testkit/prefixes.hpp"
#include "kro_testkit/vso_writer.hpp"

using namespace kro_formats;
using kro_testkit::VsoCode;
using kro_testkit::VsoWriter;
namespace op = kro_testkit::vso_op;
namespace hdr = kro_testkit::vso_header;

namespace {

// Overwrites a little-endian field of 1, 2 or 4 bytes.
void put(std::vector<std::uint8_t>& file, std::size_t at, int width, std::uint32_t value) {
    // at() throws for an offset outside the file, so a wrong offset in a test fails loudly instead
    // of writing past the buffer.
    for (int i = 0; i < width; ++i) file.at(at + i) = static_cast<std::uint8_t>(value >> (8 * i));
}

std::string error_of(const Result<Vso>& r) {
    // The placeholder lets a test compare against an expected error even if parsing succeeds,
    // without calling error() on a value.
    return r.has_value() ? std::string("(parsed)") : r.error().to_string();
}

// Two functions: "main" takes the address of a global (relocated ADDRG) and
// calls an import; "helper" is unnamed by any symbol.
struct Sample {
    VsoWriter w;
    // Offsets into the whole code section, filled in while the code is built, so that relocations
    // and expectations need not repeat the arithmetic.
    std::uint32_t addrg_operand = 0, import_operand = 0, helper_start = 0;

    Sample() {
        VsoCode body;
        addrg_operand = 0 + 5 + 1;  // after ENTER [4], at the ADDRG opcode + 1
        body.op(op::ADDRG, 0);
        // Taken before CNSTP4 is added. The ADDRG instruction makes body.pos() 5, ENTER with its
        // operand adds 5 and the opcode 1, so the operand of CNSTP4 is at 11.
        import_operand = 5 + body.pos() + 1;
        body.op(op::CNSTP4, 0).op(op::CALLV).op(op::CNSTI2, 0x1234).op(op::RETV);
        VsoCode code;
        code.function(body, 8);
        // Read between the two functions: the end of the first is the start of the second.
        helper_start = code.pos();
        code.function(VsoCode{}.op(op::CNSTU1, 7).op(op::POP));
        w.code = code.bytes;
        w.data = {1, 2, 3, 4, 0, 0, 0, 0};
        // The five letters and their ending zero make the lit section 6 bytes long.
        w.add_lit("title");
        w.bss_size = 16;
        w.header_value = 0xCAFE;
        // The last two numbers of "main" are its size and extra flag bits; the writer adds the bit
        // of the section to the flags.
        w.symbols = {{"main", VsoSection::Code, 0, 0xAAAA, 0x40},
                     {"_Global", VsoSection::Data, 4, 4},
                     {"_Scratch", VsoSection::Bss, 12},
                     {"_Title", VsoSection::Lit, 0}};
        w.imports = {{"Native_Print", 0x77}};
        // One relocation patches an instruction operand and the other a data word, so both
        // sections that the tests alter later are present. The negative addend exercises sign
        // extension.
        w.relocations = {{VsoSection::Code, addrg_operand, VsoSection::Data, 4},
                         {VsoSection::Data, 4, VsoSection::Lit, -2}};
        w.import_refs = {{import_operand, 0}};
    }
};

}  // namespace

TEST(Vso, SampleParsesIntoItsRecords) {
    Sample s;
    const auto file = s.w.build();
    const auto vso = Vso::parse(file);
    ASSERT_TRUE(vso.has_value()) << vso.error().to_string();
    EXPECT_EQ(vso->header_value, 0xCAFEu);
    EXPECT_EQ(vso->bss_size, 16u);
    EXPECT_EQ(vso->version, 1);
    ASSERT_EQ(vso->symbols.size(), 4u);
    EXPECT_EQ(vso->symbols[0].name, "main");
    EXPECT_EQ(vso->symbols[0].size, 0xAAAAu);
    // 0x400 is the code section's bit, joined with the 0x40 given in the sample.
    EXPECT_EQ(vso->symbols[0].flags, 0x440u);
    EXPECT_EQ(vso->symbols[2].section, VsoSection::Bss);
    EXPECT_EQ(vso_section_name(vso->symbols[3].section), "lit");
    ASSERT_EQ(vso->imports.size(), 1u);
    EXPECT_EQ(vso->imports[0].name, "Native_Print");
    EXPECT_EQ(vso->imports[0].value, 0x77u);
    ASSERT_EQ(vso->relocations.size(), 2u);
    EXPECT_EQ(vso->relocations[0].section, VsoSection::Code);
    EXPECT_EQ(vso->relocations[0].target_section, VsoSection::Data);
    EXPECT_EQ(vso->relocations[0].addend, 4);
    EXPECT_EQ(vso->relocations[1].addend, -2);  // the upper 24 bits carry the sign
    ASSERT_EQ(vso->import_refs.size(), 1u);
    EXPECT_EQ(vso->import_refs[0].offset, s.import_operand);
    EXPECT_EQ(vso->code.size(), s.w.code.size());
    EXPECT_EQ(vso->lit.size(), 6u);

    const auto functions = vso->functions();
    ASSERT_TRUE(functions.has_value());
    ASSERT_EQ(functions->size(), 2u);
    EXPECT_EQ((*functions)[0].name, "main");
    // With no symbol at its start, a function is named after its offset in hex.
    EXPECT_EQ((*functions)[1].name, fmt::format("sub_{:x}", s.helper_start));
    EXPECT_EQ((*functions)[1].end, s.w.code.size());
}

TEST(Vso, EveryPrefixFails) {
    Sample s;
    s.w.align_parts = true;
    const auto file = s.w.build();
    // If the whole file did not parse, a failure on its prefixes would prove nothing.
    ASSERT_TRUE(Vso::parse(file).has_value());
    kro_testkit::expect_prefixes_fail(file, [](Bytes b) { return Vso::parse(b); });
}

TEST(Vso, EmptyObjectOfOnlyAHeaderParses) {
    // 88 bytes are the header alone. With no parts to hold, the eight part offsets below all have
    // to point at its end, because an empty part must still follow the one before it.
    std::vector<std::uint8_t> file(88, 0);
    // Written little-endian, the number lands in the file as 4A 42 4F 46, the letters J B O F.
    put(file, 0, 4, 0x464F424A);  // "JBOF"
    put(file, 4, 2, 1);
    for (std::size_t at : {hdr::CODE_OFFSET, hdr::DATA_OFFSET, hdr::LIT_OFFSET, hdr::RELOC_OFFSET,
                           hdr::IREF_OFFSET, hdr::SYM_OFFSET, hdr::IMPORT_OFFSET, hdr::NAME_OFFSET})
        put(file, at, 4, 88);
    const auto vso = Vso::parse(file);
    ASSERT_TRUE(vso.has_value()) << vso.error().to_string();
    EXPECT_TRUE(vso->symbols.empty());
    EXPECT_TRUE(vso->code.empty());
    EXPECT_TRUE(vso->functions()->empty());
}

TEST(Vso, HeaderAndLayoutFaults) {
    struct Case {
        const char* what;
        std::size_t at;
        int width;  // 1, 2 or 4
        std::uint32_t value;
        std::string message;
    };
    Sample s;
    const auto good = s.w.build();
    // The offsets are read from the built file, so the expected messages follow the sample if its
    // size changes.
    const std::uint32_t code_at = *read_u32(good, hdr::CODE_OFFSET);
    const std::uint32_t data_at = *read_u32(good, hdr::DATA_OFFSET);
    // A row changes one field of a good file. Symbols take 16 bytes, so four of them put the
    // import table at 88 + 64 = 152. A section must start where the previous one ended: when the
    // code size grows by 4, it is the unchanged data offset that is reported, since data is now
    // expected 4 bytes later.
    const Case cases[] = {
        {"magic", 3, 1, 'X', "not a JBOF/.vso file"},
        {"version", 4, 2, 2, "unexpected header values"},
        {"word 6", 6, 2, 1, "unexpected header values"},
        {"word 36", 36, 4, 1, "unexpected header values"},
        {"word 86", 86, 2, 1, "unexpected header values"},
        {"reloc size", hdr::RELOC_SIZE, 4, 8, "header counts disagree with section sizes"},
        {"iref size", hdr::IREF_SIZE, 4, 0, "header counts disagree with section sizes"},
        {"total count", hdr::TOTAL_COUNT, 2, 4, "header counts disagree with section sizes"},
        {"symbol table", hdr::SYM_OFFSET, 4, 92,
         "section at 0x5c does not follow the previous one (expected 0x58)"},
        {"import table", hdr::IMPORT_OFFSET, 4, 88 + 64 + 4,
         fmt::format("section at {:#x} does not follow the previous one (expected {:#x})", 88 + 68,
                     88 + 64)},
        {"code late", hdr::CODE_OFFSET, 4, code_at + 4,
         fmt::format("section at {:#x} does not follow the previous one (expected {:#x})",
                     code_at + 4, code_at)},
        {"data overlaps code", hdr::DATA_OFFSET, 4, data_at - 1,
         fmt::format("section at {:#x} does not follow the previous one (expected {:#x})",
                     data_at - 1, data_at)},
        {"code grows", hdr::CODE_SIZE, 4, static_cast<std::uint32_t>(s.w.code.size() + 4),
         fmt::format("section at {:#x} does not follow the previous one (expected {:#x})", data_at,
                     data_at + 4)},
    };
    for (const Case& c : cases) {
        auto file = good;
        put(file, c.at, c.width, c.value);
        EXPECT_EQ(error_of(Vso::parse(file)), c.message) << c.what;
    }
    // The magic is checked before the length: 3 bytes cannot hold it and are no such file, while
    // 87 bytes with a good magic fail as one read of the 88-byte header.
    EXPECT_EQ(Vso::parse(Bytes(good).first(3)).error().to_string(), "not a JBOF/.vso file");
    EXPECT_EQ(Vso::parse(Bytes(good).first(87)).error(), FormatError::out_of_data(0, 88));
}

// The parts have to account for the file exactly. The difference is reported with its sign, so
// bytes left over and bytes missing share one message.
TEST(Vso, FileLengthMustMatchTheLastPart) {
    Sample s;
    auto file = s.w.build();
    file.push_back(0);
    file.push_back(0);
    EXPECT_EQ(error_of(Vso::parse(file)), "file has 2 bytes after the last section");
    // Shorter than the parts say: a negative count.
    auto shorter = s.w.build();
    shorter.erase(shorter.end() - 3, shorter.end());
    EXPECT_EQ(error_of(Vso::parse(shorter)), "file has -3 bytes after the last section");
}

TEST(Vso, PartsMayStartAtTheNextMultipleOfFourOverZeros) {
    Sample s;
    s.w.data.push_back(9);  // data of 9 bytes: lit must be padded
    s.w.align_parts = true;
    auto file = s.w.build();
    const std::uint32_t lit_at = *read_u32(file, hdr::LIT_OFFSET);
    const std::uint32_t data_end = *read_u32(file, hdr::DATA_OFFSET) + 9;
    // Makes sure that padding exists; without it the byte changed below would belong to the lit
    // section.
    ASSERT_GT(lit_at, data_end);
    ASSERT_TRUE(Vso::parse(file).has_value()) << error_of(Vso::parse(file));
    // A gap is accepted only while its bytes are zero. With one of them set, the message names the
    // unpadded end of the data as the expected start.
    file[data_end + 1] = 5;
    EXPECT_EQ(error_of(Vso::parse(file)),
              fmt::format("section at {:#x} does not follow the previous one (expected {:#x})",
                          lit_at, data_end));
}

TEST(Vso, SymbolChecks) {
    struct Case {
        const char* what;
        VsoWriter::Symbol symbol;
        std::uint32_t flags_override;  // 0: keep the written flags
        std::string message;           // empty: parses
    };
    // The data section has 8 bytes, so 7 is the last value inside it and 8 is refused. Value 0 is
    // accepted for a bss section of size 0. The flags must have exactly one section bit: 0xC00
    // sets two of them, 0x5 sets none and 0x4000 is bit 14, outside the range.
    const Case cases[] = {
        {"bss value 0 with no bss", {"_b", VsoSection::Bss, 0}, 0, ""},
        {"bss value 1 with no bss", {"_b", VsoSection::Bss, 1}, 0, "symbol 1 points outside its section"},
        {"data value at its end", {"_d", VsoSection::Data, 8}, 0, "symbol 1 points outside its section"},
        {"data value inside", {"_d", VsoSection::Data, 7}, 0, ""},
        {"two section bits", {"_d", VsoSection::Data, 0}, 0x0C00, "symbol 1: bad flags 0xc00 or name"},
        {"no section bit", {"_d", VsoSection::Data, 0}, 0x0005, "symbol 1: bad flags 0x5 or name"},
        {"bit outside 10..13", {"_d", VsoSection::Data, 0}, 0x4000, "symbol 1: bad flags 0x4000 or name"},
    };
    for (const Case& c : cases) {
        VsoWriter w;
        w.code = VsoCode{}.function({}).bytes;
        w.data.assign(8, 0);
        // "main" is symbol 0, so the symbol under test is number 1 in the messages.
        w.symbols = {{"main", VsoSection::Code, 0}, c.symbol};
        auto file = w.build();
        // Skips the header and the 16 bytes of symbol 0; the flags are the last word of a symbol,
        // at +12.
        if (c.flags_override) put(file, 88 + 16 + 12, 4, c.flags_override);
        const auto r = Vso::parse(file);
        EXPECT_EQ(r.has_value() ? "" : r.error().to_string(), c.message) << c.what;
    }
}

TEST(Vso, NameOffsetsAreCheckedAndReadInsideTheNameSection) {
    VsoWriter w;
    w.code = VsoCode{}.function({}).bytes;
    w.symbols = {{"main", VsoSection::Code, 0}};
    w.imports = {{"Imp"}};
    const auto good = w.build();
    const std::uint32_t name_size = *read_u32(good, hdr::NAME_SIZE);
    auto file = good;
    // The name offset is the first word of a symbol. The size of the name section is the first
    // offset outside it, so this is the smallest value that has to fail.
    put(file, 88, 4, name_size);
    EXPECT_EQ(error_of(Vso::parse(file)), "symbol 0: bad flags 0x400 or name");
    file = good;
    // One symbol of 16 bytes precedes the import table, and an import also starts with its name
    // offset. A bad name and a non-zero word at +8 share one message.
    put(file, 88 + 16, 4, name_size);
    EXPECT_EQ(error_of(Vso::parse(file)), "import 0: unexpected runtime fields");
    file = good;
    put(file, 88 + 16 + 8, 4, 1);
    EXPECT_EQ(error_of(Vso::parse(file)), "import 0: unexpected runtime fields");
    // A name section whose last text lacks its zero byte.
    file = good;
    const std::uint32_t names_at = *read_u32(good, hdr::NAME_OFFSET);
    file[names_at + name_size - 1] = 'x';
    // The names are "main" and "Imp" with their zero bytes, so "Imp" starts at 5. The offset in
    // the message counts from the start of the name section, not of the file.
    EXPECT_EQ(error_of(Vso::parse(file)), "unterminated string at 0x5");
}

TEST(Vso, RelocationChecks) {
    Sample s;
    const auto good = s.w.build();
    const std::uint32_t reloc_at = *read_u32(good, hdr::RELOC_OFFSET);
    const std::uint32_t data_at = *read_u32(good, hdr::DATA_OFFSET);
    struct Case {
        const char* what;
        std::size_t at;
        std::uint8_t byte;
        std::string message;
    };
    // A relocation record is 8 bytes: the offset at 0, the width at 4, the section at 5 and a word
    // at 6 that must be 0. Relocation 1 therefore starts at +8; moving it to offset 5 makes its
    // word end at 9 in 8 bytes of data. The target is not in the record but in the low byte of the
    // patched word, which is why the last two rows change the data.
    const Case cases[] = {
        {"width", reloc_at + 4, 2, "reloc 0 malformed"},
        {"bss section", reloc_at + 5, 2, "reloc 0 malformed"},
        {"unknown section", reloc_at + 5, 4, "reloc 0 malformed"},
        {"word 6", reloc_at + 7, 1, "reloc 0 malformed"},
        {"offset past the data", reloc_at + 8, 5, "reloc 1 malformed"},
        {"target 4", data_at + 4, 4, "reloc 1: bad target section 4"},
        {"target 0xff", data_at + 4, 0xFF, "reloc 1: bad target section 255"},
    };
    for (const Case& c : cases) {
        auto file = good;
        file[c.at] = c.byte;
        EXPECT_EQ(error_of(Vso::parse(file)), c.message) << c.what;
    }
}

TEST(Vso, ImportReferenceWordsNameImports) {
    struct Case {
        std::uint32_t word;
        std::uint32_t count_field;  // the word +4 of the record
        int import;                 // -1: refused
    };
    // The patched code word carries the import: its low byte must be 0xFF and its upper 24 bits
    // give (n - 1) / 2 in whole numbers, so 3 names import 1 and 2 names import 0. With two
    // imports, 5 gives 2 and is out of range.
    const Case cases[] = {
        {0x000003FF, 4, 1},   // (3 - 1) / 2
        {0x000002FF, 4, 0},   // rounds down
        {0x000000FF, 4, -1},  // upper bits 0
        {0x000005FF, 4, -1},  // import 2 of 2
        {0x000003FE, 4, -1},  // low byte not 0xFF
        {0x000003FF, 8, -1},
    };
    for (const Case& c : cases) {
        VsoWriter w;
        w.code = VsoCode{}.function(VsoCode{}.op(op::CNSTP4, 0).op(op::POP)).bytes;
        w.imports = {{"A"}, {"B"}};
        // ENTER and its operand take 5 bytes and the CNSTP4 opcode one, so the operand that refers
        // to the import is at 6.
        w.import_refs = {{6, 0}};
        auto file = w.build();
        const std::uint32_t code_at = *read_u32(file, hdr::CODE_OFFSET);
        const std::uint32_t iref_at = *read_u32(file, hdr::IREF_OFFSET);
        put(file, code_at + 6, 4, c.word);
        put(file, iref_at + 4, 4, c.count_field);
        const auto r = Vso::parse(file);
        if (c.import < 0) {
            EXPECT_EQ(error_of(r), "import ref 0 does not hold an import number") << c.word;
        } else {
            ASSERT_TRUE(r.has_value()) << error_of(r);
            EXPECT_EQ(r->import_refs[0].import, static_cast<std::uint32_t>(c.import));
        }
    }
    // A reference whose word lies past the code.
    VsoWriter w;
    // An empty function is ENTER with 4 operand bytes and END, 6 bytes in all.
    w.code = VsoCode{}.function({}).bytes;
    w.imports = {{"A"}};
    // Offset 2 is the last one at which a 4-byte word fits into the 6 bytes of code. The writer
    // gets this valid offset, and the built file is then raised to 3.
    w.import_refs = {{2, 0}};
    auto file = w.build();
    const std::uint32_t iref_at = *read_u32(file, hdr::IREF_OFFSET);
    file[iref_at] = 3;  // 3 + 4 > 6
    EXPECT_EQ(error_of(Vso::parse(file)), "import ref 0 does not hold an import number");
}

TEST(Vso, CodeChecks) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> code;
        std::vector<VsoWriter::Symbol> symbols;
        std::vector<VsoWriter::Relocation> relocations;
        std::string message;  // empty: parses
    };
    // The first operand byte is 1, the number of END. Code that scanned for END without skipping
    // operands would end the function too early.
    const std::vector<std::uint8_t> enter_end = {0, 1, 2, 3, 4, 1};
    // Opcodes appear by number: 0 is ENTER, 1 is END, 4 is CNSTI2 and 72 is ADDRG. In a function
    // that starts at 0, the first instruction after ENTER is at 5 and its operand at 6. A fix-up
    // must sit on a 4-byte operand of an instruction other than ENTER, at most one to an operand,
    // and an ADDRG operand must have one. The spill row patches 4 bytes over a 2-byte operand; the
    // following bytes still decode as opcodes, so the refusal comes from the fix-up check itself.
    const Case cases[] = {
        {"ENTER END", enter_end, {}, {}, ""},
        {"no END", {0, 1, 2, 3, 4}, {}, {}, "code ends inside a function"},
        {"END alone", {1}, {}, {}, "function at 0x0 is not ENTER ... END"},
        {"operand cut at the end", {0, 1, 2, 3, 4, 1, 0, 1}, {}, {}, "code ends inside a function"},
        {"trailing bytes", {0, 1, 2, 3, 4, 1, 10}, {}, {}, "code ends inside a function"},
        {"second ENTER", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, {}, {},
         "function at 0x0 is not ENTER ... END"},
        {"unknown opcode", {0, 0, 0, 0, 0, 23, 1}, {}, {}, "unknown opcode 0x17 at 0x5"},
        {"unknown opcode 0xff", {0xFF}, {}, {}, "unknown opcode 0xff at 0x0"},
        {"symbol inside a function", enter_end, {{"f", VsoSection::Code, 1}}, {},
         "a code symbol does not point at a function start"},
        {"symbol 0 on empty code", {}, {{"f", VsoSection::Code, 0}}, {},
         "a code symbol does not point at a function start"},
        {"ADDRG without fix-up", {0, 0, 0, 0, 0, 72, 0, 0, 0, 0, 1}, {}, {},
         "an ADDRG operand has no fix-up"},
        {"ADDRG with fix-up", {0, 0, 0, 0, 0, 72, 0, 0, 0, 0, 1}, {},
         {{VsoSection::Code, 6, VsoSection::Data, 0}}, ""},
        {"fix-up on the ENTER operand", enter_end, {}, {{VsoSection::Code, 1, VsoSection::Data, 0}},
         "a code fix-up is not on an instruction operand"},
        // The patched word spills over the 2-byte operand into two ARGF opcodes.
        {"fix-up on a 2-byte operand", {0, 0, 0, 0, 0, 4, 0, 0, 10, 10, 1}, {},
         {{VsoSection::Code, 6, VsoSection::Data, 0x0A0A00}},
         "a code fix-up is not on an instruction operand"},
        {"fix-up on a branch operand", {0, 0, 0, 0, 0, 104, 0, 0, 0, 0, 1}, {},
         {{VsoSection::Code, 6, VsoSection::Code, 0}}, ""},
        {"two fix-ups at one operand", {0, 0, 0, 0, 0, 72, 0, 0, 0, 0, 1}, {},
         {{VsoSection::Code, 6, VsoSection::Data, 0}, {VsoSection::Code, 6, VsoSection::Lit, 0}},
         "a code fix-up is not on an instruction operand"},
        {"data relocations are no code fix-ups", {0, 0, 0, 0, 0, 72, 0, 0, 0, 0, 1}, {},
         {{VsoSection::Data, 0, VsoSection::Data, 0}}, "an ADDRG operand has no fix-up"},
    };
    for (const Case& c : cases) {
        VsoWriter w;
        w.code = c.code;
        // Four bytes each in data and lit give the relocations in the table a real place and
        // target, so that a refusal is due to the code.
        w.data.assign(4, 0);
        w.lit.assign(4, 0);
        w.symbols = c.symbols;
        w.relocations = c.relocations;
        const auto file = w.build();
        const auto r = Vso::parse(file);
        EXPECT_EQ(r.has_value() ? "" : r.error().to_string(), c.message) << c.what;
    }
}

TEST(Vso, LastCodeSymbolAtAStartNamesTheFunction) {
    VsoWriter w;
    w.code = VsoCode{}.function({}).function({}).bytes;
    // Both symbols point at the second 6-byte function and the later one wins. "_d" also has value
    // 0, but in the data section, so it must not name the function at 0.
    w.symbols = {{"first", VsoSection::Code, 6}, {"second", VsoSection::Code, 6},
                 {"_d", VsoSection::Data, 0}};
    w.data.assign(4, 0);
    const auto file = w.build();
    const auto vso = Vso::parse(file);
    ASSERT_TRUE(vso.has_value()) << error_of(vso);
    const auto functions = vso->functions();
    ASSERT_EQ(functions->size(), 2u);
    EXPECT_EQ((*functions)[0].name, "sub_0");
    EXPECT_EQ((*functions)[1].name, "second");
    EXPECT_EQ((*functions)[1].start, 6u);
}

TEST(Vso, DecodeRangeCoversExactlyItsRange) {
    VsoWriter w;
    // The code is 10 bytes: ENTER at 0, CNSTI2 at 5, ASGNI4 at 8 and END at 9.
    w.code = VsoCode{}.function(VsoCode{}.op(op::CNSTI2, 0xBEEF).op(op::ASGNI4)).bytes;
    const auto file = w.build();
    const auto vso = Vso::parse(file);
    ASSERT_TRUE(vso.has_value()) << error_of(vso);
    const auto all = vso->decode_range(0, vso->code.size());
    ASSERT_TRUE(all.has_value());
    ASSERT_EQ(all->size(), 4u);
    EXPECT_EQ((*all)[1].name, "CNSTI2");
    EXPECT_EQ((*all)[1].position, 5u);
    // Operand bytes are kept in file order, so 0xBEEF shows its low byte first.
    EXPECT_EQ(hex_list((*all)[1].operand), "[ef, be]");
    // An empty range decodes to nothing even though 3 lies inside the operand of ENTER.
    EXPECT_TRUE(vso->decode_range(3, 3)->empty());
    // A start after the end and an instruction that crosses the end give the same message, which
    // names the start of the range. The last range asks for more than the code holds: END at 9
    // decodes, then the opcode at 10 cannot be read.
    EXPECT_EQ(vso->decode_range(6, 5).error().to_string(), "function at 0x6 runs past its end");
    EXPECT_EQ(vso->decode_range(0, 3).error().to_string(), "function at 0x0 runs past its end");
    EXPECT_EQ(vso->decode_range(9, 11).error(), FormatError::out_of_data(10, 1));
}

TEST(Vso, OpcodeTable) {
    int known = 0;
    // has_value() adds 1 for a known opcode. The counter is an int because an 8-bit one would wrap
    // at 256 and the loop would not end.
    for (int i = 0; i < 256; ++i) known += opcode_info(static_cast<std::uint8_t>(i)).has_value();
    EXPECT_EQ(known, 112);
    struct Case {
        std::uint8_t op;
        const char* name;
        int size;
    };
    // Samples the operand sizes that occur: none, 1, 2, 3 and 4 bytes. A wrong size would shift
    // the decoding of all that follows in a function, so a change to the table shows up far from
    // the opcode it concerns.
    const Case cases[] = {{0, "ENTER", 4},  {1, "END", 0},     {4, "CNSTI2", 2},  {32, "ASGNB", 3},
                          {34, "CVFI", 1},  {49, "CV31", 1},   {56, "CALLV", 0},  {67, "RETF", 0},
                          {73, "ADDRF", 2}, {74, "ADDRL", 2},  {102, "MULU", 0},  {103, "EQF", 4},
                          {120, "NEU", 4},  {121, "JUMPV", 0}, {122, "CALLB", 0}, {124, "POP", 0}};
    for (const Case& c : cases) {
        const auto info = opcode_info(c.op);
        ASSERT_TRUE(info.has_value()) << int(c.op);
        EXPECT_EQ(info->name, c.name);
        EXPECT_EQ(info->operand_size, c.size) << c.name;
    }
    // Numbers in gaps between known opcodes and past the last one, so a table filled in by ranges
    // would fail here.
    for (int unknown : {23, 33, 57, 66, 123, 125, 255})
        EXPECT_FALSE(opcode_info(static_cast<std::uint8_t>(unknown)).has_value()) << unknown;
}
