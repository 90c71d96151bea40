/*
 * Builds the bytes of a small JBOF object from code, data, literals, symbols, imports, relocations
 * and import references held in memory. Code is put together first by chaining opcode calls, and
 * literals are added one at a time, each giving back its offset for later use. The build step
 * patches relocated and import words into copies of the sections, then lays out symbol and import
 * tables, sections, names, relocations and import references behind a blank header. The header
 * comes last because its offsets and sizes are known only once everything else is placed.
 */
#include "kro_testkit/vso_writer.hpp"

#include <stdexcept>

#include "kro_testkit/byte_writer.hpp"

namespace kro_testkit {

// Appends the opcode and then as many low bytes of the operand as the opcode table gives it,
// lowest byte first: with a four-byte operand, 0x1234 becomes 34 12 00 00. An opcode missing from
// the table gets no operand bytes, and the operand is dropped.
VsoCode& VsoCode::op(std::uint8_t opcode, std::uint32_t operand) {
    const auto info = kro_formats::opcode_info(opcode);
    bytes.push_back(opcode);
    const unsigned size = info ? info->operand_size : 0;
    for (unsigned i = 0; i < size; ++i) bytes.push_back(static_cast<std::uint8_t>(operand >> (8 * i)));
    return *this;
}

VsoCode& VsoCode::function(const VsoCode& body, std::uint32_t frame) {
    op(vso_op::ENTER, frame);
    bytes.insert(bytes.end(), body.bytes.begin(), body.bytes.end());
    return op(vso_op::END);
}

// The returned offset counts from the start of the literal section, not of the file. Equal texts
// are not merged, and the closing zero counts: adding "ab" to an empty section returns 0 and the
// next call returns 3.
std::uint32_t VsoWriter::add_lit(const std::string& text) {
    const auto at = static_cast<std::uint32_t>(lit.size());
    lit.insert(lit.end(), text.begin(), text.end());
    lit.push_back(0);
    return at;
}

namespace {
// Overwrites four bytes in place and never grows the section, so the word must already have been
// emitted. The sum is taken in size_t so that an offset near the 32-bit limit does not wrap past
// the check where size_t is wider.
void put_word(std::vector<std::uint8_t>& bytes, std::uint32_t at, std::uint32_t v) {
    if (std::size_t{at} + 4 > bytes.size()) throw std::out_of_range("vso writer: patched word outside its section");
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
}  // namespace

std::vector<std::uint8_t> VsoWriter::build() const {
    std::vector<std::uint8_t> c = code, d = data, l = lit;
    for (const Relocation& r : relocations) {
        // The section picks where the word is patched, while the target below goes into the word
        // itself. Whatever is neither Code nor Data is patched in the literals.
        auto& bytes = r.section == VsoSection::Code ? c : r.section == VsoSection::Data ? d : l;
        put_word(bytes, r.offset,
                 (static_cast<std::uint32_t>(r.addend) << 8) | static_cast<std::uint32_t>(r.target));
    }
    // An import word holds an odd number above a low byte of 0xFF: import 0 gives 0x1FF and import
    // 1 gives 0x3FF. These run after the relocations, so they win where both name the same code
    // offset.
    for (const ImportRef& ref : import_refs) put_word(c, ref.offset, ((2 * ref.import + 1) << 8) | 0xFF);

    std::vector<std::uint8_t> names;
    auto add_name = [&names](const std::string& n) {
        const auto at = static_cast<std::uint32_t>(names.size());
        names.insert(names.end(), n.begin(), n.end());
        names.push_back(0);
        return at;
    };

    ByteWriter w;
    w.zeros(88);
    for (const Symbol& s : symbols) {
        // The section number picks one bit from bit 10 up, so section 0 gives 0x400. Bits 8 to 15
        // of the extra flags are masked off so that they cannot disturb the section bit.
        const std::uint32_t bit = 1u << (10 + static_cast<unsigned>(s.section));
        w.u32(add_name(s.name)).u32(s.size).u32(s.value).u32(bit | (s.extra_flags & ~0xFF00u));
    }
    for (const Import& imp : imports) w.u32(add_name(imp.name)).u32(imp.value).u32(0);

    auto part = [&](const std::vector<std::uint8_t>& bytes) {
        if (align_parts) w.align(4);
        const auto at = static_cast<std::uint32_t>(w.size());
        w.raw(bytes);
        return at;
    };
    // The parts are written in the order declared here. Names must come after both tables above,
    // since writing those is what fills the name bytes.
    const std::uint32_t code_at = part(c), data_at = part(d), lit_at = part(l), names_at = part(names);
    if (align_parts) w.align(4);
    const auto reloc_at = static_cast<std::uint32_t>(w.size());
    for (const Relocation& r : relocations)
        w.u32(r.offset).u8(4).u8(static_cast<std::uint8_t>(r.section)).u16(0);
    if (align_parts) w.align(4);
    const auto iref_at = static_cast<std::uint32_t>(w.size());
    for (const ImportRef& ref : import_refs) w.u32(ref.offset).u32(4);

    using namespace vso_header;
    w.bytes[0] = 'J', w.bytes[1] = 'B', w.bytes[2] = 'O', w.bytes[3] = 'F';
    w.patch_u16(4, 1).patch_u32(8, header_value);
    w.patch_u32(CODE_OFFSET, code_at).patch_u32(CODE_SIZE, static_cast<std::uint32_t>(c.size()));
    w.patch_u32(DATA_OFFSET, data_at).patch_u32(DATA_SIZE, static_cast<std::uint32_t>(d.size()));
    w.patch_u32(LIT_OFFSET, lit_at).patch_u32(LIT_SIZE, static_cast<std::uint32_t>(l.size()));
    w.patch_u32(BSS_SIZE, bss_size);
    w.patch_u32(RELOC_OFFSET, reloc_at).patch_u32(RELOC_SIZE, static_cast<std::uint32_t>(8 * relocations.size()));
    w.patch_u32(IREF_OFFSET, iref_at).patch_u32(IREF_SIZE, static_cast<std::uint32_t>(8 * import_refs.size()));
    // Each symbol record is four words, so the imports start 16 bytes further on per symbol: with
    // two symbols, at 88 + 32 = 120.
    w.patch_u32(SYM_OFFSET, 88).patch_u32(IMPORT_OFFSET, static_cast<std::uint32_t>(88 + 16 * symbols.size()));
    w.patch_u32(NAME_OFFSET, names_at).patch_u32(NAME_SIZE, static_cast<std::uint32_t>(names.size()));
    w.patch_u16(TOTAL_COUNT, static_cast<std::uint16_t>(symbols.size() + imports.size()));
    w.patch_u16(SYM_COUNT, static_cast<std::uint16_t>(symbols.size()));
    w.patch_u16(IMPORT_COUNT, static_cast<std::uint16_t>(imports.size()));
    w.patch_u16(RELOC_COUNT, static_cast<std::uint16_t>(relocations.size()));
    w.patch_u16(IREF_COUNT, static_cast<std::uint16_t>(import_refs.size()));
    return w.bytes;
}

}  // namespace kro_testkit
