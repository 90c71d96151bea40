/*
 * Turns the bytes of a JBOF script object into a checked Vso. Vso::parse reads the fixed header,
 * proves that the tables and sections follow one another up to the last byte, and then decodes
 * symbols, imports, relocations and import references. Last it checks the code: functions() cuts
 * it at END opcodes, decode_range() splits each function into instructions, and the fix-ups are
 * matched against the operands found. Both of those use the code view, and functions() also the
 * symbol list, so parse fills these first. The section views are subspans of the given bytes,
 * which must outlive the Vso.
 */
#include "kro_formats/vso.hpp"

#include <algorithm>
#include <bit>
#include <unordered_map>

#include "reader_support.hpp"

namespace kro_formats {

namespace {

// The last header field is the half word at 86, so the header ends at 88. The symbol table must
// start exactly there.
constexpr std::uint64_t HEADER_SIZE = 88;
constexpr std::uint8_t OP_ENTER = 0;
constexpr std::uint8_t OP_END = 1;
constexpr std::uint8_t OP_ADDRG = 72;

// A null name marks a number with no opcode. The size cannot serve for that, since 0 is a valid
// operand size.
struct OpcodeEntry {
    const char* name = nullptr;
    std::uint8_t operand_size = 0;
};

// The table starts zeroed, so numbers that no run() covers keep a null name and are refused when
// decoding: 33, 57 to 66, 123 and everything from 125 up.
constexpr std::array<OpcodeEntry, 256> make_opcodes() {
    std::array<OpcodeEntry, 256> t{};
    // Gives consecutive numbers from first to the names, all with one operand size: run(73,
    // {"ADDRF", "ADDRL"}, 2) fills 73 and 74. Adding or dropping a name inside a list shifts the
    // numbers of those after it.
    auto run = [&t](int first, std::initializer_list<const char*> names, std::uint8_t size) {
        int op = first;
        for (const char* n : names) t[static_cast<std::size_t>(op++)] = {n, size};
    };
    run(0, {"ENTER"}, 4);
    run(1, {"END"}, 0);
    run(2, {"CNSTF4"}, 4);
    run(3, {"CNSTI1"}, 1);
    run(4, {"CNSTI2"}, 2);
    run(5, {"CNSTI4"}, 4);
    run(6, {"CNSTU1"}, 1);
    run(7, {"CNSTU2"}, 2);
    run(8, {"CNSTU4"}, 4);
    run(9, {"CNSTP4"}, 4);
    run(10, {"ARGF", "ARGI", "ARGU", "ARGP", "ARGB"}, 0);
    run(15, {"ASGNF4", "ASGNI1", "ASGNI2", "ASGNI4", "ASGNU1", "ASGNU2", "ASGNU4", "ASGNP4"}, 0);
    run(24, {"INDIRF4", "INDIRI1", "INDIRI2", "INDIRI4", "INDIRU1", "INDIRU2", "INDIRU4", "INDIRP4"}, 0);
    // With three operand bytes this instruction takes four bytes in all, so the operand is not a
    // full word and can never carry a fix-up.
    run(32, {"ASGNB"}, 3);
    run(34, {"CVFI", "CVIF", "CV24", "CV25", "CV26", "CV27", "CV28", "CV29", "CV2A", "CV2B", "CV2C",
             "CV2D", "CV2E", "CV2F", "CV30", "CV31"},
        1);
    run(50, {"NEGF", "NEGI"}, 0);
    run(52, {"CALLF", "CALLI", "CALLU", "CALLP", "CALLV"}, 0);
    run(67, {"RETF", "RETI", "RETU", "RETP", "RETV"}, 0);
    run(72, {"ADDRG"}, 4);
    run(73, {"ADDRF", "ADDRL"}, 2);
    run(75, {"ADDF", "ADDI", "ADDP", "ADDU", "SUBF", "SUBI", "SUBP", "SUBU", "LSHI", "LSHU",
             "MODI", "MODU", "RSHI", "RSHU", "BANDI", "BANDU", "BCOMI", "BCOMU", "BORI", "BORU",
             "BXORI", "BXORU", "DIVF", "DIVI", "DIVU", "MULF", "MULI", "MULU"},
        0);
    // Having four operand bytes, these comparisons end up in parse's operand list: a fix-up may
    // sit on them, but unlike ADDRG they do not need one.
    run(103, {"EQF", "EQI", "EQU", "GEF", "GEI", "GEU", "GTF", "GTI", "GTU", "LEF", "LEI", "LEU",
              "LTF", "LTI", "LTU", "NEF", "NEI", "NEU"},
        4);
    run(121, {"JUMPV", "CALLB"}, 0);
    run(124, {"POP"}, 0);
    return t;
}

// With 256 entries, a std::uint8_t index cannot leave the table.
constexpr std::array<OpcodeEntry, 256> OPCODES = make_opcodes();

// Rounds up to a multiple of 4: 88 stays 88, 89 becomes 92.
std::uint64_t align4(std::uint64_t v) { return (v + 3) & ~std::uint64_t{3}; }

// The read is dereferenced without a test, so offset + 4 must already be known to lie in the file.
// Table records are read through here too, which is why parse walks the layout before it decodes
// them.
std::uint32_t word_at(Bytes file, std::uint64_t offset) {
    // Only called for header fields inside the checked 88 bytes.
    return *read_u32(file, offset);
}
// Same precondition as word_at, for two bytes.
std::uint16_t half_at(Bytes file, std::uint64_t offset) { return *read_u16(file, offset); }

// The symbol flag byte selects a section: bit 10 code, 11 data, 12 bss, 13 lit.
std::optional<VsoSection> symbol_section(std::uint32_t flags) {
    // Keeps bits 8 to 15, so bit 10 of the flags becomes bit 2 here: flags 0x400 give 0x04, which
    // is Code.
    const std::uint32_t byte = (flags >> 8) & 0xFF;
    // Exactly one bit may be set. Flags 0xC00 name both code and data and are refused, as is a
    // byte of 0.
    if (std::popcount(byte) != 1) return std::nullopt;
    switch (byte) {
        case 1u << 2: return VsoSection::Code;
        case 1u << 3: return VsoSection::Data;
        case 1u << 4: return VsoSection::Bss;
        case 1u << 5: return VsoSection::Lit;
        // A single bit is not enough: bits 8, 9, 14 and 15 stand for no section.
        default: return std::nullopt;
    }
}

}  // namespace

std::string_view vso_section_name(VsoSection section) {
    switch (section) {
        case VsoSection::Code: return "code";
        case VsoSection::Data: return "data";
        case VsoSection::Bss: return "bss";
        case VsoSection::Lit: return "lit";
    }
    // Reached only by a value that is none of the four enumerators.
    return "code";
}

// The size returned counts operand bytes alone. Callers add 1 for the opcode byte when they step
// to the next instruction.
std::optional<OpcodeInfo> opcode_info(std::uint8_t opcode) {
    const OpcodeEntry& e = OPCODES[opcode];
    if (e.name == nullptr) return std::nullopt;
    return OpcodeInfo{e.name, e.operand_size};
}

// Decodes from start until pos reaches end, which must fall exactly on an instruction boundary. An
// empty range gives an empty list; a start beyond end fails. Positions are offsets in the whole
// code section, not in the range, and the operands are views into it.
Result<std::vector<VsoInstruction>> Vso::decode_range(std::uint64_t start, std::uint64_t end) const {
    std::vector<VsoInstruction> out;
    std::uint64_t pos = start;
    while (pos < end) {
        // end comes from the caller and may lie beyond the code, so the loop condition alone does
        // not protect the read below.
        if (pos >= code.size()) return out_of_data(pos, 1);
        const std::uint8_t op = code[pos];
        const auto info = opcode_info(op);
        if (!info) return fail(fmt::format("unknown opcode {:#04x} at {:#x}", op, pos));
        const std::uint64_t from = pos + 1;
        // Clamped so that subspan stays inside the code when the last operand is cut short. pos
        // still advances by the full size, so as long as end is not beyond the code, such an
        // instruction fails the check after the loop.
        const std::uint64_t to = std::min<std::uint64_t>(from + info->operand_size, code.size());
        out.push_back({op, info->name, code.subspan(from, to - from), pos});
        pos = from + info->operand_size;
    }
    if (pos != end) return fail(fmt::format("function at {:#x} runs past its end", start));
    return out;
}

// Sweeps the code once from offset 0 and closes a function after each END. ENTER with its operand
// takes 5 bytes, RETV 1 and END 1, so such a function covers [0, 7) and the next starts at 7.
// Empty code gives no functions. What stands between the ENDs is not judged here; parse checks the
// shape.
Result<std::vector<VsoFunction>> Vso::functions() const {
    std::vector<VsoFunction> out;
    std::uint64_t pos = 0;
    std::uint64_t function_start = 0;
    while (pos < code.size()) {
        const std::uint8_t op = code[pos];
        const auto info = opcode_info(op);
        if (!info) return fail(fmt::format("unknown opcode {:#04x} at {:#x}", op, pos));
        // May step beyond the code when an operand is cut short. The loop then ends with
        // function_start behind the code size, and the check below fails.
        pos += 1 + info->operand_size;
        if (op == OP_END) {
            out.push_back({{}, function_start, pos});
            function_start = pos;
        }
    }
    if (function_start != code.size()) return fail("code ends inside a function");

    // The last code symbol at a start names the function.
    std::unordered_map<std::uint64_t, const std::string*> names;
    // The map holds pointers to the names inside symbols, which stays unchanged while they are in
    // use. A later symbol with the same value overwrites an earlier one.
    for (const VsoSymbol& s : symbols)
        if (s.section == VsoSection::Code) names[s.value] = &s.name;
    for (VsoFunction& f : out) {
        const auto it = names.find(f.start);
        // A function without a symbol is named after its start in hex: 420 gives sub_1a4.
        f.name = it != names.end() ? *it->second : fmt::format("sub_{:x}", f.start);
    }
    // The sweep emits functions in code order, so this list is sorted as binary_search requires.
    std::vector<std::uint64_t> starts;  // ascending
    starts.reserve(out.size());
    for (const VsoFunction& f : out) starts.push_back(f.start);
    // Refuses symbols that point into the middle of a function. It also catches a code symbol with
    // value 0 when there is no code: parse lets 0 pass for an empty section, but starts is empty
    // then.
    for (const VsoSymbol& s : symbols)
        if (s.section == VsoSection::Code && !std::binary_search(starts.begin(), starts.end(), s.value))
            return fail("a code symbol does not point at a function start");
    return out;
}

// The order of steps matters: magic and size before header reads, layout before table reads,
// section views before relocations, and symbols before functions().
Result<Vso> Vso::parse(Bytes file) {
    if (file.size() < 4 || file[0] != 'J' || file[1] != 'B' || file[2] != 'O' || file[3] != 'F')
        return fail("not a JBOF/.vso file");
    if (file.size() < HEADER_SIZE) return out_of_data(0, HEADER_SIZE);

    Vso vso;
    vso.file_size = file.size();
    vso.version = half_at(file, 4);
    vso.reserved = half_at(file, 6);
    vso.header_value = word_at(file, 8);
    // Offsets and sizes are widened to 64 bits, so the sums below cannot wrap as 32-bit ones
    // could.
    const std::uint64_t code_off = word_at(file, 12), code_size = word_at(file, 16);
    const std::uint64_t data_off = word_at(file, 20), data_size = word_at(file, 24);
    const std::uint64_t lit_off = word_at(file, 28), lit_size = word_at(file, 32);
    vso.bss_size = word_at(file, 40);
    const std::uint64_t reloc_off = word_at(file, 44), reloc_size = word_at(file, 48);
    const std::uint64_t iref_off = word_at(file, 52), iref_size = word_at(file, 56);
    const std::uint64_t sym_off = word_at(file, 60);
    const std::uint64_t imp_off = word_at(file, 64);
    const std::uint64_t name_off = word_at(file, 68), name_size = word_at(file, 72);
    const std::uint64_t total_count = half_at(file, 76);
    const std::uint64_t sym_count = half_at(file, 78);
    const std::uint64_t imp_count = half_at(file, 80);
    const std::uint64_t reloc_count = half_at(file, 82);
    const std::uint64_t iref_count = half_at(file, 84);

    if (vso.version != 1 || vso.reserved != 0 || word_at(file, 36) != 0 || half_at(file, 86) != 0)
        return fail("unexpected header values");
    // Relocations and import references take 8 bytes per record, so 3 relocations need a size of
    // 24. The loops below run on the counts while the layout walk uses the sizes, hence the two
    // must agree.
    if (reloc_size != 8 * reloc_count || iref_size != 8 * iref_count ||
        total_count != sym_count + imp_count)
        return fail("header counts disagree with section sizes");

    // Layout: every part starts where the previous one ends (from the code
    // on, possibly rounded up to 4 over zero bytes).
    std::uint64_t end = HEADER_SIZE;
    // Captures end by reference, so the message shows the position expected at the time of the
    // call.
    auto misplaced = [&](std::uint64_t offset) {
        return fail(fmt::format("section at {:#x} does not follow the previous one (expected {:#x})",
                                offset, end));
    };
    // Symbols take 16 bytes and imports 12, with no padding allowed before either table. With 2
    // symbols and 1 import, the imports start at 88 + 32 = 120 and end at 132.
    if (sym_off != end) return misplaced(sym_off);
    end = sym_off + 16 * sym_count;
    if (imp_off != end) return misplaced(imp_off);
    end = imp_off + 12 * imp_count;
    const std::pair<std::uint64_t, std::uint64_t> parts[] = {
        {code_off, code_size}, {data_off, data_size}, {lit_off, lit_size},
        {name_off, name_size}, {reloc_off, reloc_size}, {iref_off, iref_size},
    };
    for (const auto& [offset, size] : parts) {
        if (offset != end && offset != align4(end)) return misplaced(offset);
        // Skipped bytes must be zero. The bound on file.size() is needed because offset has not
        // yet been shown to lie inside the file.
        for (std::uint64_t i = end; i < offset && i < file.size(); ++i)
            if (file[i] != 0) return misplaced(offset);
        end = offset + size;
    }
    // end never decreases during the walk, so this one equality puts all the parts inside the file
    // and leaves no trailing bytes. The difference is signed: it turns negative when the sections
    // claim more than the file holds.
    if (end != file.size())
        return fail(fmt::format("file has {} bytes after the last section",
                                static_cast<std::int64_t>(file.size()) - static_cast<std::int64_t>(end)));

    // Every part now lies inside the file.
    vso.code = file.subspan(code_off, code_size);
    vso.data = file.subspan(data_off, data_size);
    vso.lit = file.subspan(lit_off, lit_size);
    const Bytes names = file.subspan(name_off, name_size);
    // Bss has a size in the header but no bytes in the file, so sizes and bytes need separate
    // lookups.
    auto section_size = [&](VsoSection s) -> std::uint64_t {
        switch (s) {
            case VsoSection::Code: return code_size;
            case VsoSection::Data: return data_size;
            case VsoSection::Bss: return vso.bss_size;
            case VsoSection::Lit: return lit_size;
        }
        return 0;
    };
    auto section_bytes = [&](VsoSection s) -> Bytes {
        switch (s) {
            case VsoSection::Code: return vso.code;
            case VsoSection::Data: return vso.data;
            case VsoSection::Lit: return vso.lit;
            case VsoSection::Bss: break;
        }
        return {};
    };

    // Symbols and imports may share one name; what they decode to is bounded.
    OutputBudget names_budget("names", file.size());
    vso.symbols.reserve(sym_count);
    for (std::uint64_t i = 0; i < sym_count; ++i) {
        const std::uint64_t at = sym_off + 16 * i;
        VsoSymbol s;
        const std::uint32_t name_at = word_at(file, at);
        s.size = word_at(file, at + 4);
        s.value = word_at(file, at + 8);
        s.flags = word_at(file, at + 12);
        const auto section = symbol_section(s.flags);
        if (!section || name_at >= name_size)
            return fail(fmt::format("symbol {}: bad flags {:#x} or name", i, s.flags));
        s.section = *section;
        // Value 0 is accepted even in an empty section. Otherwise the value must be below the
        // section size; one just past the end is refused.
        if (s.value != 0 && s.value >= section_size(s.section))
            return fail(fmt::format("symbol {} points outside its section", i));
        auto name = read_cstr(names, name_at);
        if (!name) return std::unexpected(name.error());
        KRO_READ_CHECK(names_budget.take(name->size()));
        s.name = std::move(*name);
        vso.symbols.push_back(std::move(s));
    }

    vso.imports.reserve(imp_count);
    for (std::uint64_t i = 0; i < imp_count; ++i) {
        const std::uint64_t at = imp_off + 12 * i;
        VsoImport imp;
        const std::uint32_t name_at = word_at(file, at);
        imp.value = word_at(file, at + 4);
        // An import's name offset must fit in 24 bits, a limit that symbol names do not have, and
        // its third word must be zero.
        if (name_at >= name_size || name_at > 0xFFFFFF || word_at(file, at + 8) != 0)
            return fail(fmt::format("import {}: unexpected runtime fields", i));
        auto name = read_cstr(names, name_at);
        if (!name) return std::unexpected(name.error());
        KRO_READ_CHECK(names_budget.take(name->size()));
        imp.name = std::move(*name);
        vso.imports.push_back(std::move(imp));
    }

    vso.relocations.reserve(reloc_count);
    for (std::uint64_t i = 0; i < reloc_count; ++i) {
        const std::uint64_t at = reloc_off + 8 * i;
        VsoRelocation r;
        r.offset = word_at(file, at);
        const std::uint8_t width = file[at + 4];
        const std::uint8_t section = file[at + 5];
        // Section 2 is refused as a place to patch, although the target check below accepts it as
        // something to point to.
        const bool known_section = section == 0 || section == 1 || section == 3;
        if (width != 4 || !known_section || half_at(file, at + 6) != 0)
            return fail(fmt::format("reloc {} malformed", i));
        r.section = static_cast<VsoSection>(section);
        // Summed in 64 bits: in 32 bits an offset of 0xFFFFFFFF plus 4 would wrap to 3 and pass.
        if (std::uint64_t{r.offset} + 4 > section_size(r.section))
            return fail(fmt::format("reloc {} malformed", i));
        // The word to be patched carries its own description: the low byte is the target section,
        // the upper 24 bits a signed addend. 0x00001001 means section 1, addend 16.
        const std::uint32_t patched = *read_u32(section_bytes(r.section), r.offset);
        const std::uint32_t target = patched & 0xFF;
        if (target > 3) return fail(fmt::format("reloc {}: bad target section {}", i, target));
        r.target_section = static_cast<VsoSection>(target);
        // The shift is done on the signed value so that the sign survives: 0xFFFFFC03 gives target
        // 3 and addend -4.
        r.addend = static_cast<std::int32_t>(patched) >> 8;
        vso.relocations.push_back(r);
    }

    vso.import_refs.reserve(iref_count);
    for (std::uint64_t i = 0; i < iref_count; ++i) {
        const std::uint64_t at = iref_off + 8 * i;
        VsoImportRef ref;
        ref.offset = word_at(file, at);
        bool ok = word_at(file, at + 4) == 4 && std::uint64_t{ref.offset} + 4 <= code_size;
        if (ok) {
            const std::uint32_t w = *read_u32(vso.code, ref.offset);
            const std::uint32_t upper = w >> 8;
            // A low byte of 0xFF tells an import reference from a section reference. The upper 24
            // bits number the imports in pairs from 1: 1 and 2 give import 0, 3 and 4 give import
            // 1, so 0x000003FF means import 1. The test for 0 comes first because upper - 1 would
            // wrap.
            ok = (w & 0xFF) == 0xFF && upper != 0 && (upper - 1) / 2 < imp_count;
            ref.import = ok ? (upper - 1) / 2 : 0;
        }
        if (!ok) return fail(fmt::format("import ref {} does not hold an import number", i));
        vso.import_refs.push_back(ref);
    }

    // Code check.
    auto functions = vso.functions();
    if (!functions) return std::unexpected(functions.error());
    std::vector<std::uint64_t> operands;  // ascending: functions and instructions in order
    std::vector<std::uint64_t> addrg;
    for (const VsoFunction& f : *functions) {
        auto instructions = vso.decode_range(f.start, f.end);
        if (!instructions) return std::unexpected(instructions.error());
        const auto& ins = *instructions;
        // A lone END fails here, since the first instruction must be ENTER. The smallest accepted
        // function is ENTER and END, 6 bytes.
        bool shaped = !ins.empty() && ins.front().opcode == OP_ENTER && ins.back().opcode == OP_END;
        for (std::size_t k = 1; shaped && k + 1 < ins.size(); ++k)
            shaped = ins[k].opcode != OP_ENTER && ins[k].opcode != OP_END;
        if (!shaped) return fail(fmt::format("function at {:#x} is not ENTER ... END", f.start));
        for (const VsoInstruction& in : ins) {
            // ENTER also has a four-byte operand but is left out, so a fix-up on it is refused.
            if (in.opcode == OP_ENTER || OPCODES[in.opcode].operand_size != 4) continue;
            // position is that of the opcode byte, so the operand starts one further on, which is
            // what the fix-up offsets are compared with.
            operands.push_back(in.position + 1);
            if (in.opcode == OP_ADDRG) addrg.push_back(in.position + 1);
        }
    }
    // Relocations in the code and import references go into one list, so a word claimed by both
    // kinds shows up as a duplicate.
    std::vector<std::uint64_t> fixups;
    for (const VsoRelocation& r : vso.relocations)
        if (r.section == VsoSection::Code) fixups.push_back(r.offset);
    for (const VsoImportRef& ref : vso.import_refs) fixups.push_back(ref.offset);
    std::sort(fixups.begin(), fixups.end());
    // After sorting, equal offsets are neighbours.
    const bool distinct = std::adjacent_find(fixups.begin(), fixups.end()) == fixups.end();
    const bool on_operands = std::all_of(fixups.begin(), fixups.end(), [&](std::uint64_t p) {
        return std::binary_search(operands.begin(), operands.end(), p);
    });
    if (!distinct || !on_operands) return fail("a code fix-up is not on an instruction operand");
    // The opposite direction of the check above: other four-byte operands may be plain values, but
    // an ADDRG operand must have a fix-up.
    for (std::uint64_t p : addrg)
        if (!std::binary_search(fixups.begin(), fixups.end(), p))
            return fail("an ADDRG operand has no fix-up");
    return vso;
}

}  // namespace kro_formats
