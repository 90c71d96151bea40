/*
 * Links script modules into a Memory address space and interprets their bytecode. link checks and
 * relocates a module and maps its sections, resolve_imports then binds each import to a script
 * export or a host native, and call or call_export runs a function through run, the opcode loop.
 * Script calls stay inside one run, on a vector of saved activations, while a native may re-enter
 * call, which nests a new run at a greater depth. All of them share the stack pointer sp, which
 * grows upward, and the step counters that end a script which runs too long.
 */
#include "kro_plix/vm.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kro_formats/vso.hpp"
#include "kro_os/print.hpp"

namespace kro_plix {

// Which of fault, text and value holds the detail depends on code, so each case reads only the
// field that goes with it. The switch has no default; the last return handles a code outside the
// listed ones.
std::string VmError::to_string() const {
    switch (code) {
        case Code::Fault: return fmt::format("access to unmapped memory at {:#010x} ({} bytes)", fault.addr, fault.len);
        case Code::BadVso: return fmt::format("bad .vso: {}", text);
        case Code::NoFunction: return fmt::format("no function with hash {:#010x}", value);
        case Code::UnresolvedImport: return fmt::format("unresolved import {}", text);
        case Code::NotAFunction: return fmt::format("call to {:#010x}, which is not a function", value);
        case Code::DivideByZero: return "integer division by zero";
        case Code::StepLimit: return "step limit reached";
        case Code::TooDeep: return "calls nested too deeply";
        case Code::Native: return fmt::format("native: {}", text);
        case Code::BudgetSpent: return "the steps of this tick were spent before the call";
    }
    return "unknown error";
}

// Tells two causes of a failed allocation apart. Only when memory reports itself full does the
// message name the size limit; otherwise the fault is passed on as a plain memory error.
VmError alloc_error(const Memory& memory, Fault fault) {
    if (!memory.full()) return VmError::memory(fault);
    return VmError::native(fmt::format("script memory full: the modules and the blocks they allocate hold at most {} MiB",
                                       MAX_SCRIPT_BYTES >> 20));
}

// Linear search in which the first of several equal hashes wins. The pointer refers into the
// exports vector, so it holds only as long as that vector is not changed.
const Export* Module::find_export(std::uint32_t hash) const {
    for (const Export& e : exports)
        if (e.hash == hash) return &e;
    return nullptr;
}

// Decodes a word that may stand for an import instead of a plain value. The low byte must be 0xFF,
// and the upper 24 bits hold a number that maps in pairs: 1 and 2 give index 0, 3 and 4 give index
// 1. So 0x000003FF is import 1 if the module has at least two imports. An index past the table
// gives nullopt, and callers then treat the word as an ordinary value.
std::optional<std::uint32_t> import_ref_index(std::uint32_t word, std::size_t import_count) {
    if ((word & 0xFF) != 0xFF) return std::nullopt;
    const std::int32_t number = static_cast<std::int32_t>(word >> 8);
    const std::int32_t index = (number - 1) >> 1;  // arithmetic: 0 gives -1
    if (index < 0 || static_cast<std::size_t>(index) >= import_count) return std::nullopt;
    return static_cast<std::uint32_t>(index);
}

// Both regions exist, zero-filled, before any module is linked: the stack that sp moves through,
// and the frames into which call writes its arguments.
Vm::Vm() {
    memory.map(STACK_BASE, std::vector<std::uint8_t>(STACK_SIZE, 0));
    memory.map(ARG_FRAMES_BASE, std::vector<std::uint8_t>(ARG_FRAMES_SIZE, 0));
}

namespace {

using kro_formats::VsoSection;

// Offset of a section's window inside its module. The windows lie 0x400000 apart, and link
// computes data_base, bss_base and lit_base with the same numbers, so the two places must change
// together.
std::uint32_t target_offset(VsoSection s) {
    switch (s) {
        case VsoSection::Code: return 0x000000;
        case VsoSection::Data: return 0x400000;
        case VsoSection::Bss: return 0x800000;
        case VsoSection::Lit: return 0xC00000;
    }
    return 0;
}

// Guards the casts to an array index in link. Code, data, bss and lit must be numbered 0 to 3 in
// that order, because sections and bases are indexed by the enum value.
bool known_section(VsoSection s) { return static_cast<unsigned>(s) <= 3; }

}  // namespace

// Loads one module and returns its index, the number call_export expects. Every check and every
// relocation works on local copies, so a rejected module leaves the memory and the module list as
// they were. Imports start out Unresolved, so resolve_imports has to run before the script can
// call through them.
VmResult<std::size_t> Vm::link(const std::string& name, std::span<const std::uint8_t> bytes) {
    auto vso = kro_formats::Vso::parse(bytes);
    if (!vso) return std::unexpected(VmError::bad_vso(fmt::format("{}: {}", name, vso.error().to_string())));
    // bss has no bytes in the file; a size beyond its window would only
    // reserve memory that no address of the module can reach.
    if (vso->bss_size > SECTION_WINDOW)
        return std::unexpected(
            VmError::bad_vso(fmt::format("{}: bss of {} bytes does not fit its window", name, vso->bss_size)));

    // Summed in 64 bits so that large section sizes cannot wrap around and slip under the limit.
    const std::uint64_t bytes_of = std::uint64_t{vso->code.size()} + vso->data.size() + vso->bss_size + vso->lit.size();
    if (memory.held() + bytes_of > MAX_MODULE_BYTES)
        return std::unexpected(VmError::bad_vso(fmt::format("{}: {} bytes of sections past the {} MiB of all modules",
                                                            name, bytes_of, MAX_MODULE_BYTES >> 20)));
    const std::size_t i = modules.size();
    if (i >= MAX_MODULES)
        return std::unexpected(VmError::bad_vso(
            fmt::format("{}: module {} is past the {} module windows", name, i, MAX_MODULES)));
    const std::uint32_t module_base = CODE_BASE + static_cast<std::uint32_t>(i) * MODULE_STRIDE;
    // Copies, because relocations patch them. The bss is a real zero-filled vector here, so a
    // relocation may write into it like into the other sections.
    std::vector<std::uint8_t> sections[4] = {
        {vso->code.begin(), vso->code.end()},
        {vso->data.begin(), vso->data.end()},
        std::vector<std::uint8_t>(vso->bss_size, 0),
        {vso->lit.begin(), vso->lit.end()},
    };
    // Each relocation stores the absolute address of target section plus addend. An unknown
    // section on either side rejects the whole module, while a symbol in an unknown section is
    // merely skipped further down.
    for (const kro_formats::VsoRelocation& r : vso->relocations) {
        if (!known_section(r.section) || !known_section(r.target_section))
            return std::unexpected(VmError::bad_vso(
                fmt::format("{}: relocation between {} and {}", name, kro_formats::vso_section_name(r.section),
                            kro_formats::vso_section_name(r.target_section))));
        auto& patched = sections[static_cast<unsigned>(r.section)];
        // Widened to 64 bits, as an offset near the top of the 32-bit range would otherwise wrap
        // and pass the check.
        if (std::uint64_t{r.offset} + 4 > patched.size())
            return std::unexpected(VmError::bad_vso(fmt::format("{}: relocation at {:#x} outside {}", name, r.offset,
                                                                kro_formats::vso_section_name(r.section))));
        // For module 2, a data target and addend 0x10 this gives CODE_BASE + 0x02400010. The
        // module part must agree with module_base above, or patched pointers would miss the mapped
        // sections. The addend is added modulo 2^32, so a negative one moves the address down.
        const std::uint32_t v = CODE_BASE + ((static_cast<std::uint32_t>(i) << 24) | target_offset(r.target_section)) +
                                static_cast<std::uint32_t>(r.addend);
        // Written byte by byte, lowest first, which is the order load32 reads on any host.
        for (int k = 0; k < 4; ++k) patched[r.offset + k] = static_cast<std::uint8_t>(v >> (8 * k));
    }

    Module m;
    m.name = name;
    m.code_base = module_base;
    m.data_base = module_base + 0x400000;
    m.bss_base = module_base + 0x800000;
    m.lit_base = module_base + 0xC00000;
    // The sizes have to be taken before the vectors are moved into memory below.
    m.code_size = static_cast<std::uint32_t>(sections[0].size());
    m.data_size = static_cast<std::uint32_t>(sections[1].size());
    m.bss_size = static_cast<std::uint32_t>(sections[2].size());
    m.lit_size = static_cast<std::uint32_t>(sections[3].size());
    m.header_word = vso->header_value;
    const std::uint32_t bases[4] = {m.code_base, m.data_base, m.bss_base, m.lit_base};
    for (const kro_formats::VsoSymbol& s : vso->symbols) {
        // Such a symbol has no window and so no address; it is left out of the exports without
        // failing the link.
        if (!known_section(s.section)) continue;
        m.exports.push_back(
            {s.name, s.size, bases[static_cast<unsigned>(s.section)] + s.value, (s.flags & 0x40) != 0});
    }
    for (const kro_formats::VsoImport& imp : vso->imports)
        m.imports.push_back({imp.name, imp.value, ImportKind::Unresolved, 0});

    // From here on the Vm changes. The sections are moved from, so nothing below may read them;
    // bytes_of was computed from the parsed file and is still right.
    for (unsigned k = 0; k < 4; ++k) memory.map(bases[k], std::move(sections[k]));
    modules.push_back(std::move(m));
    module_bytes += bytes_of;
    memory.hold(bytes_of);
    return i;
}

// Recomputes kind and value of every import from its hash, so earlier results are overwritten and
// it can be run again. A script export is preferred to a host native with the same hash. For a
// Script import value is a code address; in the other cases it is the hash, which run hands to
// call_native.
void Vm::resolve_imports(const NativeHost& host) {
    for (Module& m : modules) {
        for (Import& imp : m.imports) {
            if (const Export* e = m.find_export(imp.hash)) {
                imp.kind = ImportKind::Script;
                imp.value = e->address;
            } else {
                imp.kind = host.has_native(imp.hash) ? ImportKind::Native : ImportKind::Unresolved;
                imp.value = imp.hash;
            }
        }
    }
}

// Writes at sp first and moves it afterwards, so sp is the first free slot and a failed write
// leaves it where it was.
MemResult<void> Vm::push(std::uint32_t value) {
    auto w = memory.write_u32(sp, value);
    if (!w) return w;
    sp += 4;
    return {};
}

// Only code windows count: an address in data, bss or lit gives nullopt, which the callers report
// as not a function. The end is computed in 64 bits so that it cannot wrap.
std::optional<std::size_t> Vm::module_at(std::uint32_t address) const {
    for (std::size_t k = 0; k < modules.size(); ++k) {
        const Module& m = modules[k];
        if (address >= m.code_base && std::uint64_t{address} < std::uint64_t{m.code_base} + m.code_size) return k;
    }
    return std::nullopt;
}

// Reads a word as the running module would see it: a reference to a Script import becomes the
// export's address, all other words come back unchanged. With a module index out of range no
// import lookup takes place.
MemResult<std::uint32_t> Vm::resolve_word(std::size_t module, std::uint32_t address) const {
    auto w = memory.read_u32(address);
    if (!w) return w;
    if (module < modules.size()) {
        const auto& imports = modules[module].imports;
        if (auto idx = import_ref_index(*w, imports.size()); idx && imports[*idx].kind == ImportKind::Script)
            return imports[*idx].value;
    }
    return *w;
}

namespace {

// memcpy permits unaligned addresses, which bytecode operands often have. Script memory is
// little-endian, so a big-endian host swaps the bytes.
inline std::uint32_t load32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    if constexpr (std::endian::native == std::endian::big) v = std::byteswap(v);
    return v;
}
inline void store32(std::uint8_t* p, std::uint32_t v) {
    if constexpr (std::endian::native == std::endian::big) v = std::byteswap(v);
    std::memcpy(p, &v, 4);
}
inline std::uint16_t load16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
inline float as_float(std::uint32_t v) { return std::bit_cast<float>(v); }
inline std::uint32_t as_bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// Truncation toward zero; NaN and values outside the i32 range give 0x80000000.
std::uint32_t float_to_int(float f) {
    // Written as a negated range test so that NaN, for which both comparisons are false, also
    // lands here. The cast below would be undefined for such values.
    if (!(f >= -2147483648.0f && f < 2147483648.0f)) return 0x8000'0000u;
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(f));
}

// Narrowing conversions of opcodes 36-49; nullopt leaves the slot unchanged.
std::optional<std::uint32_t> narrow(std::uint8_t op, std::uint8_t type, std::uint32_t v) {
    if (type == 1) {
        switch (op) {
            case 37: case 40:
                return (v & 0xFFFF'0000u) |
                       static_cast<std::uint16_t>(static_cast<std::int16_t>(static_cast<std::int8_t>(v & 0xFF)));
            case 38: case 41: return static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int8_t>(v & 0xFF)));
            case 44: case 47: return v & 0xFFFF'00FFu;
            case 45: case 48: return v & 0xFF;
            default: return std::nullopt;
        }
    }
    if (type == 2) {
        switch (op) {
            case 38: case 41: return static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(v & 0xFFFF)));
            case 45: case 48: return v & 0xFFFF;
            default: return std::nullopt;
        }
    }
    return std::nullopt;
}

// Ordered comparisons, so a NaN on either side gives false and the branch is not taken.
bool float_compare(std::uint8_t op, float a, float b) {
    switch (op) {
        case 106: return a >= b;
        case 109: return a > b;
        case 112: return a <= b;
        case 115: return a < b;
        default: return false;
    }
}

// The state of one activation.
struct Activation {
    std::uint32_t pc = 0;
    std::uint32_t args_base = 0;
    std::uint32_t entry_sp = 0;
    std::uint32_t locals_base = 0, locals_size = 0;
    std::uint32_t out_base = 0, out_size = 0, out_ptr = 0;
    std::uint32_t arg_count = 0, arg_mask = 0;
    std::uint32_t module = 0;
    bool lift_result = false;  // on the callee's return: sp += 4 (a call through a Script import)
};

}  // namespace

// Executes from pc_start until the first activation returns. Script calls push onto callers
// instead of recursing in C++, so their depth is bounded by MAX_ACTIVATIONS and not by the host
// stack. On success the result, if the function returned one, lies at sp itself, where call reads
// it.
VmResult<void> Vm::run(NativeHost& host, std::size_t module_index, std::uint32_t pc_start, std::uint32_t args_base) {
    if (module_index >= modules.size()) return std::unexpected(VmError::not_a_function(pc_start));
    Memory& mem = memory;
    std::vector<Activation> callers;
    Activation a;
    a.pc = pc_start;
    a.module = static_cast<std::uint32_t>(module_index);
    a.args_base = args_base;
    a.entry_sp = sp;
    std::uint32_t s = sp;  // the stack pointer, written back on every exit

// Publishes the local stack pointer before leaving, so the Vm sees how far the script got. The
// do-while makes it a single statement, usable after an if without braces.
#define KRO_FAIL(err)      \
    do {                   \
        sp = s;            \
        return std::unexpected(err); \
    } while (0)
#define KRO_FAULT(addr, len) KRO_FAIL(VmError::memory(Fault{(addr), (len)}))
// Fetches: p = the bytes or fail.
#define KRO_AT(p, addr, len)                        \
    const std::uint8_t* p = mem.find((addr), (len)); \
    if (p == nullptr) KRO_FAULT((addr), (len))
// Like KRO_AT it declares p in the surrounding block, so it cannot be wrapped in do-while and must
// not be the unbraced body of an if or a loop.
#define KRO_AT_MUT(p, addr, len)               \
    std::uint8_t* p = mem.find_mut((addr), (len)); \
    if (p == nullptr) KRO_FAULT((addr), (len))

    // Uses the imports of the current activation's module. References to native or unresolved
    // imports pass through as they are, so that a later call opcode can still decode them.
    auto resolve = [&](std::uint32_t word) -> std::uint32_t {
        const auto& imports = modules[a.module].imports;
        if (auto idx = import_ref_index(word, imports.size()); idx && imports[*idx].kind == ImportKind::Script)
            return imports[*idx].value;
        return word;
    };

    for (;;) {
        ++steps;
        // A limit of 0 means none. All limits are tested before the opcode is fetched, so the
        // instruction that would exceed them has no effect.
        if (step_limit != 0 && steps > step_limit) KRO_FAIL(VmError::step_limit());
        // call_shared_ tells which allowance ran out: the share of this one call, or the remaining
        // budget, which other calls had already reduced.
        if (call_left_ == 0) KRO_FAIL(call_shared_ ? VmError::step_limit() : VmError::budget_spent());
        --call_left_;
        --budget_left;
        const std::uint32_t pc = a.pc;
        KRO_AT(opp, pc, 1);
        const std::uint8_t op = *opp;
        switch (op) {
            // Function entry: reserves L bytes of locals and above them O bytes for outgoing
            // arguments, each rounded down to whole words. Neither area is cleared. With L = 8 and
            // O = 12, s rises by 20.
            case 0: {
                KRO_AT(lp, pc + 1, 2);
                const std::uint16_t L = load16(lp);
                KRO_AT(op2, pc + 3, 2);
                const std::uint16_t O = load16(op2);
                if (L != 0) {
                    a.locals_base = s;
                    s += L & ~3u;
                    a.locals_size = L;
                }
                if (O != 0) {
                    a.out_size = O;
                    a.out_base = a.out_ptr = s;
                    s += O & ~3u;
                } else {
                    a.out_size = 0;
                }
                a.pc = pc + 5;
                break;
            }
            case 1:
            case 67: case 68: case 69: case 70:
            case 71: {
                // Opcode 1 drops everything since entry and carries no result. 71 takes off just
                // the two areas, and 67 to 70 also move the top word down.
                if (op == 1) {
                    s = a.entry_sp;
                } else {
                    const std::uint32_t drop = (a.locals_size + a.out_size) & ~3u;
                    if (op == 71) {
                        s -= drop;
                    } else {
                        KRO_AT(tp, s - 4, 4);
                        const std::uint32_t v = load32(tp);
                        // With s = 0x120 and a drop of 20, the word at 0x11C is stored at 0x10C
                        // and s becomes 0x10C. The result thus lies at s, not below it as pushed
                        // values do.
                        const std::uint32_t ns = s - drop;
                        KRO_AT_MUT(dp, ns, 4);
                        store32(dp, v);
                        s = ns;
                    }
                }
                if (callers.empty()) {
                    sp = s;
                    return {};
                }
                a = callers.back();
                callers.pop_back();
                // Steps over the result so that it becomes the top word, the position in which a
                // native call leaves its result.
                if (a.lift_result) s += 4;
                a.lift_result = false;
                // The arguments of the finished call are used up; the next one fills the out area
                // from its start again.
                a.arg_count = 0, a.arg_mask = 0, a.out_ptr = a.out_base;
                break;
            }
            case 2: case 5: case 8: case 9: {
                KRO_AT(ip, pc + 1, 4);
                const std::uint32_t v = load32(ip);
                KRO_AT_MUT(dp, s, 4);
                store32(dp, v);
                s += 4;
                a.pc = pc + 5;
                break;
            }
            // Writes one byte but moves by a full slot, so the other three bytes keep whatever was
            // there before. The two-byte push below likewise leaves the upper half alone.
            case 3: case 6: {
                KRO_AT(ip, pc + 1, 1);
                const std::uint8_t v = *ip;
                KRO_AT_MUT(dp, s, 1);
                *dp = v;
                s += 4;
                a.pc = pc + 2;
                break;
            }
            case 4: case 7: {
                KRO_AT(ip, pc + 1, 2);
                const std::uint8_t lo = ip[0], hi = ip[1];
                KRO_AT_MUT(dp, s, 2);
                dp[0] = lo, dp[1] = hi;
                s += 4;
                a.pc = pc + 3;
                break;
            }
            // Moves the top word into the out area as the next argument. Opcode 10 also sets that
            // argument's bit in arg_mask: the sequence 10, 11, 10 gives a count of 3 and mask 5.
            // The bit number wraps at 32.
            case 10: case 11: case 12: case 13: {
                KRO_AT(tp, s - 4, 4);
                const std::uint32_t v = load32(tp);
                KRO_AT_MUT(dp, a.out_ptr, 4);
                store32(dp, v);
                s -= 4;
                a.out_ptr += 4;
                if (op == 10) a.arg_mask |= 1u << (a.arg_count % 32);
                a.arg_count += 1;
                a.pc = pc + 1;
                break;
            }
            case 15: case 18: case 21: case 22:
            case 16: case 19:
            // Store: the value is on top and the address below it. Both are popped only after the
            // write succeeded, and narrow widths write just the low bytes.
            case 17: case 20: {
                KRO_AT(tp, s - 4, 4);
                const std::uint32_t v = load32(tp);
                KRO_AT(ap, s - 8, 4);
                const std::uint32_t addr = load32(ap);
                const std::uint32_t width = (op == 16 || op == 19) ? 1 : (op == 17 || op == 20) ? 2 : 4;
                KRO_AT_MUT(dp, addr, width);
                for (std::uint32_t k = 0; k < width; ++k) dp[k] = static_cast<std::uint8_t>(v >> (8 * k));
                s -= 8;
                a.pc = pc + 1;
                break;
            }
            case 24: case 27: case 30: case 31:
            case 25: case 28:
            // Load: replaces the address on top by the value found there. A narrow load keeps the
            // upper bits of the address, so byte 0xAB read from 0x12345678 leaves 0x123456AB; a
            // conversion opcode such as 45 can clear them.
            case 26: case 29: {
                KRO_AT_MUT(tp, s - 4, 4);
                const std::uint32_t addr = load32(tp);
                const std::uint32_t width = (op == 25 || op == 28) ? 1 : (op == 26 || op == 29) ? 2 : 4;
                KRO_AT(sp_, addr, width);
                std::uint32_t v;
                if (width == 4) v = load32(sp_);
                else if (width == 1) v = (addr & 0xFFFF'FF00u) | sp_[0];
                else v = (addr & 0xFFFF'0000u) | load16(sp_);
                std::uint8_t* top = mem.find_mut(s - 4, 4);  // still mapped: nothing was mapped since
                store32(top, v);
                a.pc = pc + 1;
                break;
            }
            // Block copy with the source on top and the destination below. Only whole words move,
            // so n = 10 copies 8 bytes. The copy goes upward one word at a time, so overlapping
            // ranges can read words already written, and a fault midway leaves the earlier words
            // in place.
            case 32: {
                KRO_AT(np, pc + 2, 2);
                const std::uint16_t n = load16(np);
                KRO_AT(tp, s - 4, 4);
                const std::uint32_t src = load32(tp);
                KRO_AT(dp0, s - 8, 4);
                const std::uint32_t dst = load32(dp0);
                for (std::uint32_t k = 0; k < n / 4u; ++k) {
                    KRO_AT(rp, src + 4 * k, 4);
                    const std::uint32_t w = load32(rp);
                    KRO_AT_MUT(wp, dst + 4 * k, 4);
                    store32(wp, w);
                }
                s -= 8;
                a.pc = pc + 4;
                break;
            }
            case 34: case 35:
            case 36: case 37: case 38: case 39: case 40: case 41: case 42: case 43:
            case 44: case 45: case 46: case 47: case 48: case 49: {
                KRO_AT(typ, pc + 1, 1);
                const std::uint8_t type = *typ;
                // Stays empty for pairs of opcode and type that convert nothing. These skip the
                // stack access altogether, which is why narrow is first asked with a dummy 0.
                std::optional<std::uint32_t> out;
                if ((op == 34 || op == 35) && type == 4) {
                    KRO_AT(tp, s - 4, 4);
                    const std::uint32_t v = load32(tp);
                    out = op == 34 ? float_to_int(as_float(v))
                                   : as_bits(static_cast<float>(static_cast<std::int32_t>(v)));
                } else if (op >= 36 && (type == 1 || type == 2) && narrow(op, type, 0).has_value()) {
                    KRO_AT(tp, s - 4, 4);
                    out = narrow(op, type, load32(tp));
                }
                if (out) store32(mem.find_mut(s - 4, 4), *out);
                a.pc = pc + 2;
                break;
            }
            case 50: case 51: {
                KRO_AT_MUT(tp, s - 4, 4);
                const std::uint32_t v = load32(tp);
                // Opcode 50 flips the float sign bit, which also works for zero and NaN. 51
                // negates as unsigned, so 0x80000000 maps to itself without signed overflow.
                store32(tp, op == 50 ? v ^ 0x8000'0000u : 0u - v);
                a.pc = pc + 1;
                break;
            }
            // Call: pops the callee word, which is either a code address or an import reference. A
            // native runs at once inside this case; a script function gets a new activation and
            // continues in the main loop.
            case 52: case 53: case 54: case 55: case 56: case 122: {
                KRO_AT(tp, s - 4, 4);
                const std::uint32_t w = load32(tp);
                s -= 4;
                const Module& m = modules[a.module];
                std::uint32_t callee = w;
                bool lift = false;
                if (auto idx = import_ref_index(w, m.imports.size())) {
                    const Import& imp = m.imports[*idx];
                    if (imp.kind == ImportKind::Unresolved) KRO_FAIL(VmError::unresolved_import(imp.name));
                    if (imp.kind == ImportKind::Native) {
                        // For a native, opcode 122 makes no call and pushes nothing; it only
                        // discards the gathered arguments and goes on.
                        if (op != 122) {
                            std::vector<std::uint32_t> args;
                            args.reserve(a.arg_count);
                            for (std::uint32_t k = 0; k < a.arg_count; ++k) {
                                KRO_AT(argp, a.out_base + 4 * k, 4);
                                args.push_back(load32(argp));
                            }
                            // Copied out, so nothing here depends on imp once host code, which
                            // receives the whole Vm, has run.
                            const std::uint32_t hash = imp.value;
                            // The native may call back into the script, and a nested run starts at
                            // sp. It therefore has to be current before the call, and s is
                            // reloaded from it afterwards, even on failure.
                            sp = s;
                            auto r = host.call_native(*this, hash, args, a.arg_mask);
                            s = sp;
                            if (!r) KRO_FAIL(std::move(r.error()));
                            // Opcode 56 throws the native's result away; the other call opcodes
                            // push it.
                            if (op != 56) {
                                KRO_AT_MUT(dp, s, 4);
                                store32(dp, *r);
                                s += 4;
                            }
                        }
                        a.arg_count = 0, a.arg_mask = 0, a.out_ptr = a.out_base;
                        a.pc = pc + 1;
                        break;
                    }
                    callee = imp.value;
                    lift = true;
                }
                const auto target = module_at(callee);
                if (!target) KRO_FAIL(VmError::not_a_function(callee));
                if (callers.size() >= MAX_ACTIVATIONS) KRO_FAIL(VmError::too_deep());
                // The saved copy must already hold the return address and lift_result, because the
                // return restores it unchanged.
                a.pc = pc + 1;
                a.lift_result = lift;
                callers.push_back(a);
                Activation next;
                next.pc = callee;
                // Taken from the callee's address, so import references inside the callee are
                // looked up in its own module's table.
                next.module = static_cast<std::uint32_t>(*target);
                next.args_base = a.out_base;
                next.entry_sp = s;
                a = next;
                break;
            }
            case 72: {
                KRO_AT(ip, pc + 1, 4);
                const std::uint32_t v = resolve(load32(ip));
                KRO_AT_MUT(dp, s, 4);
                store32(dp, v);
                s += 4;
                a.pc = pc + 5;
                break;
            }
            case 73: case 74: {
                KRO_AT(ip, pc + 1, 2);
                const std::uint16_t k = load16(ip);
                // Pushes an address, not the value there. Argument offsets are rounded down to a
                // word boundary, while local offsets are used to the byte.
                const std::uint32_t v = op == 73 ? a.args_base + (k & ~3u) : a.locals_base + k;
                KRO_AT_MUT(dp, s, 4);
                store32(dp, v);
                s += 4;
                a.pc = pc + 3;
                break;
            }
            // Compare and branch: b is the top word, av the one below, and the target is an
            // absolute address held in the instruction. Both operands are popped whether or not
            // the branch is taken. The target is not checked here; an unmapped one faults at the
            // next fetch.
            case 103: case 104: case 105: case 106: case 107: case 108: case 109: case 110: case 111:
            case 112: case 113: case 114: case 115: case 116: case 117: case 118: case 119: case 120: {
                KRO_AT(ip, pc + 1, 4);
                const std::uint32_t target = resolve(load32(ip));
                KRO_AT(bp, s - 4, 4);
                const std::uint32_t b = load32(bp);
                KRO_AT(app, s - 8, 4);
                const std::uint32_t av = load32(app);
                bool taken = false;
                switch (op) {
                    case 103: case 104: case 105: case 119: case 120:
                        // Opcodes 103 to 105 branch on equal, 119 and 120 on unequal. For 119 with
                        // 3 and 4 both sides are false, so the branch is taken.
                        taken = (av == b) == (op <= 105);
                        break;
                    case 107: taken = static_cast<std::int32_t>(av) >= static_cast<std::int32_t>(b); break;
                    case 108: taken = av >= b; break;
                    case 110: taken = static_cast<std::int32_t>(av) > static_cast<std::int32_t>(b); break;
                    case 111: taken = av > b; break;
                    case 113: taken = static_cast<std::int32_t>(av) <= static_cast<std::int32_t>(b); break;
                    case 114: taken = av <= b; break;
                    case 116: taken = static_cast<std::int32_t>(av) < static_cast<std::int32_t>(b); break;
                    case 117: taken = av < b; break;
                    // The only float comparison here that is true when an operand is NaN.
                    case 118: taken = as_float(av) != as_float(b); break;
                    default: taken = float_compare(op, as_float(av), as_float(b)); break;
                }
                s -= 8;
                a.pc = taken ? target : pc + 5;
                break;
            }
            // Jump to an address from the stack. Only pc changes: the activation and its module
            // stay the same.
            case 121: {
                KRO_AT(tp, s - 4, 4);
                const std::uint32_t target = load32(tp);
                s -= 4;
                a.pc = target;
                break;
            }
            // Drops the top word without reading it.
            case 124:
                s -= 4;
                a.pc = pc + 1;
                break;
            default:
                // Two-operand arithmetic: b is the top word and av the one below, whose slot
                // receives the result. For example 7 then 2 under opcode 80 leaves 5.
                if (op >= 75 && op <= 102) {
                    KRO_AT(bp, s - 4, 4);
                    const std::uint32_t b = load32(bp);
                    KRO_AT_MUT(app, s - 8, 4);
                    const std::uint32_t av = load32(app);
                    std::uint32_t r = av;
                    bool keep = false;
                    switch (op) {
                        case 75: r = as_bits(as_float(av) + as_float(b)); break;
                        case 76: case 77: case 78: r = av + b; break;
                        case 79: r = as_bits(as_float(av) - as_float(b)); break;
                        case 80: case 81: case 82: r = av - b; break;
                        // Shift counts are taken modulo 32, since a shift by 32 or more is
                        // undefined in C++; a count of 33 shifts by 1.
                        case 83: case 84: r = av << (b % 32); break;
                        case 85: case 86:
                            if (b == 0) KRO_FAIL(VmError::divide_by_zero());
                            r = av % b;
                            break;
                        case 87: case 88: r = av >> (b % 32); break;
                        case 89: case 90: r = av & b; break;
                        // keep leaves both operands on the stack untouched, and s does not move.
                        case 91: case 92: case 95: case 96: keep = true; break;
                        case 93: case 94: r = av | b; break;
                        case 97: r = as_bits(as_float(av) / as_float(b)); break;
                        case 98: {
                            const auto sa = static_cast<std::int32_t>(av), sb = static_cast<std::int32_t>(b);
                            // The quotient of INT32_MIN and -1 does not fit in 32 bits and would
                            // be undefined in C++, so it is reported with the same error as a zero
                            // divisor.
                            if (sb == 0 || (sa == INT32_MIN && sb == -1)) KRO_FAIL(VmError::divide_by_zero());
                            r = static_cast<std::uint32_t>(sa / sb);
                            break;
                        }
                        case 99:
                            if (b == 0) KRO_FAIL(VmError::divide_by_zero());
                            r = av / b;
                            break;
                        case 100: r = as_bits(as_float(av) * as_float(b)); break;
                        case 101: case 102: r = av * b; break;
                        default: break;
                    }
                    if (!keep) {
                        store32(app, r);
                        s -= 4;
                    }
                }
                // Every other opcode does nothing.
                a.pc = pc + 1;
                break;
        }
    }
#undef KRO_AT_MUT
#undef KRO_AT
#undef KRO_FAULT
#undef KRO_FAIL
}

// Counts work done outside the opcode loop against the same allowances. Taking the minimum keeps
// the unsigned counters from wrapping: work 500 with call_left_ 120 and budget_left 300 charges
// 120. call_left_ is then 0, and the next opcode in run fails.
void Vm::charge(std::uint64_t work) {
    const std::uint64_t n = std::min({work, call_left_, budget_left});
    steps += n;
    call_left_ -= n;
    budget_left -= n;
}

// The outer budget and share are saved before begin_budget replaces them. Steps used under this
// object are therefore not taken from the outer budget.
StepBudget::StepBudget(Vm& vm, std::uint64_t steps) : vm_(vm), outer_(vm.budget_left), outer_share_(vm.call_share) {
    vm_.begin_budget(steps);
}

// Puts back the saved values, so nested objects have to end in the reverse order of their
// creation, as scopes do.
StepBudget::~StepBudget() {
    vm_.budget_left = outer_;
    vm_.call_share = outer_share_;
}

// Entry point for host code, including natives that call back into the script. Every depth has its
// own argument frame, so a nested call does not overwrite the arguments of the one around it.
// Arguments past the 64th are not written.
VmResult<std::uint32_t> Vm::call(NativeHost& host, std::uint32_t address, std::span<const std::uint32_t> args) {
    if (depth >= MAX_CALL_DEPTH) return std::unexpected(VmError::too_deep());
    const auto module = module_at(address);
    if (!module) return std::unexpected(VmError::not_a_function(address));
    const std::uint32_t frame = ARG_FRAMES_BASE + ARG_FRAME_SIZE * depth;
    for (std::size_t k = 0; k < args.size() && k < 64; ++k) {
        if (auto w = memory.write_u32(frame + 4 * static_cast<std::uint32_t>(k), args[k]); !w) {
            if (depth == 0) sp = STACK_BASE;
            return std::unexpected(VmError::memory(w.error()));
        }
    }
    // Only the outermost call gets fresh counters. Nested calls keep drawing on what is left, so a
    // script cannot gain steps by going through a native.
    if (depth == 0) {
        steps = 0;
        // Without shares the call that reaches the budget is the one that spent it.
        call_shared_ = call_share <= budget_left || call_share == UNLIMITED_STEPS;
        // With a share of 100 and a budget of 40 the call gets 40 steps, and running out is
        // reported as a spent budget; with a budget of 500 it gets 100 and reports the step limit.
        call_left_ = std::min(call_share, budget_left);
    }
    depth += 1;
    auto ran = run(host, *module, address, frame);
    depth -= 1;
    // Must be read before sp is reset below, because run leaves the result at sp. A function that
    // returned nothing yields whatever word lies there.
    VmResult<std::uint32_t> result = [&]() -> VmResult<std::uint32_t> {
        if (!ran) return std::unexpected(std::move(ran.error()));
        auto v = memory.read_u32(sp);
        if (!v) return std::unexpected(VmError::memory(v.error()));
        return *v;
    }();
    if (!ran && std::getenv("KRO_VM_TRACE") != nullptr) {
        kro_os::print::err("vm: {}: function at code+{:#x}: {}", modules[*module].name,
                           address - modules[*module].code_base, ran.error().to_string());
    }
    // The outermost call leaves an empty stack behind after success and failure alike. A nested
    // one must not do this, as the stack still holds the activations of the runs around it.
    if (depth == 0) sp = STACK_BASE;
    return result;
}

// Looks the function up by hash. A bad module index, an unknown hash and an export that is not a
// function all give the same no_function error.
VmResult<std::uint32_t> Vm::call_export(NativeHost& host, std::size_t module, std::uint32_t hash,
                                        std::span<const std::uint32_t> args) {
    if (module >= modules.size()) return std::unexpected(VmError::no_function(hash));
    const Export* e = modules[module].find_export(hash);
    if (e == nullptr || !e->is_function) return std::unexpected(VmError::no_function(hash));
    return call(host, e->address, args);
}

}  // namespace kro_plix
