#pragma once
// The front end's script machine: a 32-bit stack machine that links the
// disc's compiled screen scripts (.vso objects) into one address space and
// runs their byte code. Natives are reached through a NativeHost.
//
// Single-threaded: a Vm is a plain owned value; natives receive it by
// exclusive reference and may call back into it on the same thread.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "kro_plix/memory.hpp"

namespace kro_plix {

// Per-module section windows, 16 MiB a module.
inline constexpr std::uint32_t CODE_BASE = 0x1010'0000;
inline constexpr std::uint32_t MODULE_STRIDE = 0x0100'0000;
inline constexpr std::uint32_t SECTION_WINDOW = 0x40'0000;
inline constexpr std::uint64_t DEFAULT_STEP_LIMIT = 5'000'000;
// Instructions that one front-end tick, one catalogue build or one screen
// construction may run in all its calls together: about a frame's time, so
// that runaway handlers cannot stall the front end however many there are.
inline constexpr std::uint64_t TICK_STEP_BUDGET = 2'000'000;
// What one outermost call may spend of its tick's or phase's budget: a
// looping handler is cut at its share and named, and the calls after it
// keep theirs.
inline constexpr std::uint64_t CALL_SHARES = 16;
inline constexpr std::uint64_t UNLIMITED_STEPS = ~std::uint64_t{0};
// Units of a native's work (objects looked at, bytes or code units read or
// made) that cost one step.
inline constexpr std::uint64_t NATIVE_UNITS_PER_STEP = 16;
// Bytes of code, data, bss and literals that all linked modules hold
// together, with the blocks the scripts allocate.
inline constexpr std::uint64_t MAX_MODULE_BYTES = MAX_SCRIPT_BYTES;
inline constexpr std::uint32_t MAX_CALL_DEPTH = 16;
// Nested script activations kept at once (script recursion); beyond it a
// call fails with TooDeep instead of growing without bound.
inline constexpr std::size_t MAX_ACTIVATIONS = std::size_t{1} << 14;
// Module windows above this index would wrap round onto the stack, the
// allocated blocks and module 0; linking refuses them.
inline constexpr std::size_t MAX_MODULES = 240;

struct VmError {
    enum class Code : std::uint8_t {
        Fault = 0,
        BadVso = 1,
        NoFunction = 2,
        UnresolvedImport = 3,
        NotAFunction = 4,
        DivideByZero = 5,
        StepLimit = 6,
        TooDeep = 7,
        Native = 8,
        BudgetSpent = 9,
    };
    Code code = Code::Fault;
    Fault fault{};            // Fault
    std::uint32_t value = 0;  // NoFunction: the hash; NotAFunction: the address
    std::string text;         // BadVso, UnresolvedImport (the import's name), Native

    static VmError memory(Fault f) { return {Code::Fault, f, 0, {}}; }
    static VmError bad_vso(std::string t) { return {Code::BadVso, {}, 0, std::move(t)}; }
    static VmError no_function(std::uint32_t hash) { return {Code::NoFunction, {}, hash, {}}; }
    static VmError unresolved_import(std::string name) { return {Code::UnresolvedImport, {}, 0, std::move(name)}; }
    static VmError not_a_function(std::uint32_t addr) { return {Code::NotAFunction, {}, addr, {}}; }
    static VmError divide_by_zero() { return {Code::DivideByZero, {}, 0, {}}; }
    static VmError step_limit() { return {Code::StepLimit, {}, 0, {}}; }
    // The tick's or phase's budget was spent by other calls before this one had its share.
    static VmError budget_spent() { return {Code::BudgetSpent, {}, 0, {}}; }
    static VmError too_deep() { return {Code::TooDeep, {}, 0, {}}; }
    static VmError native(std::string t) { return {Code::Native, {}, 0, std::move(t)}; }

    std::string to_string() const;
    friend bool operator==(const VmError&, const VmError&) = default;
};

template <class T>
using VmResult = std::expected<T, VmError>;

// The error of a refused allocation: one text once the memory total is
// reached, so that a script allocating every tick is told once.
VmError alloc_error(const Memory& memory, Fault fault);

enum class ImportKind : std::uint8_t { Unresolved = 0, Native = 1, Script = 2 };

struct Export {
    std::string name;
    std::uint32_t hash = 0;  // the object's stored name hash
    std::uint32_t address = 0;
    bool is_function = false;
};

struct Import {
    std::string name;
    std::uint32_t hash = 0;  // the object's stored name hash
    ImportKind kind = ImportKind::Unresolved;
    std::uint32_t value = 0;  // the export's address for Script, else the hash
};

struct Module {
    std::string name;
    std::vector<Export> exports;  // in symbol order
    std::vector<Import> imports;  // in import order
    std::uint32_t code_base = 0, code_size = 0;
    std::uint32_t data_base = 0, data_size = 0;
    std::uint32_t bss_base = 0, bss_size = 0;
    std::uint32_t lit_base = 0, lit_size = 0;
    std::uint32_t header_word = 0;

    // The first export with the hash, of any kind ("export" is a keyword).
    const Export* find_export(std::uint32_t hash) const;
};

class Vm;

// How the machine reaches the natives; the front end implements it.
class NativeHost {
public:
    virtual ~NativeHost() = default;
    virtual bool has_native(std::uint32_t hash) const = 0;
    // `mask` has bit k set when argument k was passed with ARGF.
    virtual VmResult<std::uint32_t> call_native(Vm& vm, std::uint32_t hash, std::span<const std::uint32_t> args,
                                                std::uint32_t mask) = 0;
};

// The import that a code word refers to: low byte 0xFF, upper 24 bits
// 2 x index + 1 (an even value names the index below). None when the word is
// an ordinary address.
std::optional<std::uint32_t> import_ref_index(std::uint32_t word, std::size_t import_count);

// A phase's own step budget for the scope's length, each outermost call
// taking at most 1 / CALL_SHARES of it; the budget and share that were
// running before are back afterwards.
class StepBudget {
public:
    StepBudget(Vm& vm, std::uint64_t steps);
    ~StepBudget();
    StepBudget(const StepBudget&) = delete;
    StepBudget& operator=(const StepBudget&) = delete;

private:
    Vm& vm_;
    std::uint64_t outer_, outer_share_;
};

class Vm {
public:
    Memory memory;
    std::vector<Module> modules;  // index fixed for the machine's life
    std::uint64_t steps = 0;      // instructions of the current outermost call
    std::uint64_t step_limit = DEFAULT_STEP_LIMIT;  // 0: unlimited
    // Instructions left to the current tick or phase, across outermost calls;
    // spent, every further instruction fails with StepLimit.
    std::uint64_t budget_left = UNLIMITED_STEPS;
    // The most one outermost call may take of `budget_left`.
    std::uint64_t call_share = UNLIMITED_STEPS;
    // Starts a tick's budget with its shares.
    void begin_budget(std::uint64_t steps) {
        budget_left = steps;
        call_share = steps / CALL_SHARES;
    }
    // Counts a native's work against the running outermost call and the
    // tick's budget as if it were that many instructions: a native that does
    // much for one call brings its caller to its share sooner.
    void charge(std::uint64_t work);
    std::uint64_t module_bytes = 0;  // sections of all linked modules
    std::uint32_t sp = STACK_BASE;
    std::uint32_t depth = 0;  // nested Vm::call activations

private:
    // Steps left to the current outermost call, and whether its share (not
    // the budget) set them.
    std::uint64_t call_left_ = UNLIMITED_STEPS;
    bool call_shared_ = false;

public:

    // Maps the stack and the argument frames.
    Vm();

    // Maps one object as the next module; the machine is unchanged on failure.
    VmResult<std::size_t> link(const std::string& name, std::span<const std::uint8_t> bytes);
    // Binds every import: an own export of the module, else a native the
    // host knows, else unresolved. Replaces any earlier binding.
    void resolve_imports(const NativeHost& host);

    MemResult<void> push(std::uint32_t value);

    // One activation and every script call nested in it (kept on an explicit
    // activation stack, not the host's).
    VmResult<void> run(NativeHost& host, std::size_t module, std::uint32_t pc, std::uint32_t args_base);
    VmResult<std::uint32_t> call(NativeHost& host, std::uint32_t address, std::span<const std::uint32_t> args);
    // A module index past the module count fails with NoFunction.
    VmResult<std::uint32_t> call_export(NativeHost& host, std::size_t module, std::uint32_t hash,
                                        std::span<const std::uint32_t> args);
    // The code word at the address, or the export address of the Script
    // import it refers to.
    MemResult<std::uint32_t> resolve_word(std::size_t module, std::uint32_t address) const;
    // The first module whose code section holds the address.
    std::optional<std::size_t> module_at(std::uint32_t address) const;
};

}  // namespace kro_plix

template <>
struct fmt::formatter<kro_plix::VmError> : fmt::formatter<std::string> {
    auto format(const kro_plix::VmError& e, format_context& ctx) const {
        return fmt::formatter<std::string>::format(e.to_string(), ctx);
    }
};
