/*
 * Drives the script machine from source text to result: small programs are assembled, linked as
 * modules, bound to their imports and called by name hash. The tests pin down where sections are
 * placed, what instructions leave on the stack and how calls fail. Most go through Machine, which
 * pairs a Vm with a FrontEnd as native host. Module data, budgets and limits last from one call to
 * the next on the same Machine, so the order of calls within a test can matter.
 */
#include "kro_plix/vm.hpp"

#include <bit>
#include <cstdlib>

#include <gtest/gtest.h>

#include "kro_formats/name_hash.hpp"
#include "kro_plix/frontend.hpp"
#include "kro_testkit/vso_asm.hpp"

using namespace kro_plix;
using kro_formats::name_hash;

namespace {

std::vector<std::uint8_t> assemble(const std::string& source) {
    auto a = kro_testkit::assemble_vso(source);
    EXPECT_TRUE(a.has_value()) << a.error();
    // After a failed assembly the test goes on with no bytes, so the recorded failure comes first
    // and any link error after it is a consequence.
    return a ? a->bytes : std::vector<std::uint8_t>{};
}

// A machine with the front end as its native host.
struct Machine {
    Vm vm;
    FrontEnd fe;

    // Linking leaves native imports unbound, so they are resolved here before anything is called.
    // If the link fails the failure is recorded and index 0 is returned, which may name another
    // module.
    std::size_t link(const std::string& name, const std::string& source) {
        auto m = vm.link(name, assemble(source));
        EXPECT_TRUE(m.has_value()) << m.error().to_string();
        vm.resolve_imports(fe);
        return m.value_or(0);
    }
    VmResult<std::uint32_t> call(std::size_t module, const std::string& fn, std::vector<std::uint32_t> args = {}) {
        return vm.call_export(fe, module, name_hash(fn), args);
    }
};

// A success becomes "(ok)", so comparing with an expected error message shows a call that wrongly
// succeeded without reading an error that is not there.
std::string error_text(const VmResult<std::uint32_t>& r) { return r ? "(ok)" : r.error().to_string(); }

// A scoped environment switch.
struct EnvVar {
    std::string name;
    // The 1 overwrites a value that is already set. The destructor removes the variable and does
    // not bring an earlier value back.
    EnvVar(std::string n, const char* value) : name(std::move(n)) { ::setenv(name.c_str(), value, 1); }
    ~EnvVar() { ::unsetenv(name.c_str()); }
};

}  // namespace

TEST(Vm, CallReturnsTheValueAndResetsTheStack) {
    Machine m;
    const auto mod = m.link("mod", ".code\nfunc Seven\nenter 8 8\ncnstf4 7\nreti\nend\n");
    // cnstf4 with the integer 7 pushes the word 7.
    auto r = m.call(mod, "Seven");
    ASSERT_TRUE(r.has_value()) << error_text(r);
    EXPECT_EQ(*r, 7u);
    // The stack starts at this address and grows upward; a finished call must put the pointer
    // back, or later calls would start higher and higher.
    EXPECT_EQ(m.vm.sp, 0x0800'0000u);
    EXPECT_EQ(m.vm.depth, 0u);
    // enter, the constant and reti: enter counts as a step too.
    EXPECT_EQ(m.vm.steps, 3u);
}

TEST(Vm, LinkPlacesSectionsPerModuleAndPatchesRelocations) {
    Machine m;
    const std::string src =
        "header 0x55\nreserve _B 8\n.code\nfunc F\nenter 0 0\naddrg _D+4\nreti\nend\n.data\n_D:\nword 1 2\nword _L\n.lit\n_L:\nstring \"hi\"\n"
        "export _D\nexport _B\nexport _L\n";
    // Three links of the same source, to show that the addresses depend on the module's index. A
    // module takes 0x0100'0000 and a section 0x40'0000, so module 2's data is at 0x1010'0000 +
    // 0x0200'0000 + 0x0040'0000 = 0x1250'0000.
    for (int i = 0; i < 3; ++i) m.link(fmt::format("m{}", i), src);
    const Module& m2 = m.vm.modules[2];
    EXPECT_EQ(m.vm.modules[0].code_base, 0x1010'0000u);
    EXPECT_EQ(m2.data_base, 0x1250'0000u);
    EXPECT_EQ(m2.bss_base, 0x1290'0000u);
    EXPECT_EQ(m2.lit_base, 0x12D0'0000u);
    EXPECT_EQ(m2.header_word, 0x55u);
    EXPECT_EQ(m2.bss_size, 8u);
    // F is exported without an export line because it is declared with func; the three labels need
    // theirs and are not marked as functions.
    ASSERT_EQ(m2.exports.size(), 4u);
    EXPECT_TRUE(m2.exports[0].is_function);
    EXPECT_EQ(m2.exports[0].hash, name_hash("F"));
    EXPECT_FALSE(m2.exports[1].is_function);
    // The data word relocated to lit now holds lit's machine address.
    EXPECT_EQ(m.vm.memory.read_u32(m2.data_base + 8).value(), m2.lit_base);
    // ADDRG _D+4 pushes module 2's data address + 4.
    EXPECT_EQ(m.call(2, "F").value(), m2.data_base + 4);
    EXPECT_EQ(m.vm.memory.read_u32(m2.data_base + 4).value(), 2u);
}

TEST(Vm, LinkFailuresLeaveTheMachineUnchanged) {
    Machine m;
    const std::uint8_t junk[] = {'J', 'B', 'O', 'X'};
    auto r = m.vm.link("broken.vso", junk);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().to_string(), "bad .vso: broken.vso: not a JBOF/.vso file");
    EXPECT_TRUE(m.vm.modules.empty());
    // The file is refused before any section is mapped, so the two segments are the ones the
    // machine had already.
    EXPECT_EQ(m.vm.memory.segments().size(), 2u);
}

TEST(Vm, LinkRefusesABssLargerThanItsWindow) {
    Machine m;
    // One byte more than the 0x40'0000 between two section bases; it would run into the next
    // section. Exactly 0x40'0000 still fits, and the refused module does not stop the later link.
    auto r = m.vm.link("big", assemble("bss 0x400001\n"));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().to_string(), "bad .vso: big: bss of 4194305 bytes does not fit its window");
    EXPECT_TRUE(m.vm.link("fits", assemble("bss 0x400000\n")).has_value());
}

TEST(Vm, ImportsBindToOwnExportsThenNativesElseStayUnresolved) {
    Machine m;
    m.link("a", ".code\nfunc Shared\nenter 0 0\nretv\nend\n");
    // Twin2's stored hash is Twin's, so binding must take the first export.
    const std::uint32_t twin = name_hash("Twin");
    const auto b = m.link("b", fmt::format("import Shared\nimport LayerObj_SetX\nimport Nothing\nimport Twin\n.code\n"
                                           "func Twin\nenter 0 0\nretv\nend\nTwin2:\nenter 0 0\nretv\nend\n"
                                           "export Twin2 {:#x}\n",
                                           twin));
    // The value depends on the kind: a script import holds the function's address, here the start
    // of the code as Twin comes first, while an unresolved one keeps the name's hash.
    const auto& imports = m.vm.modules[b].imports;
    EXPECT_EQ(imports[0].kind, ImportKind::Unresolved);  // only module a exports Shared
    EXPECT_EQ(imports[0].value, name_hash("Shared"));
    EXPECT_EQ(imports[1].kind, ImportKind::Native);
    EXPECT_EQ(imports[2].kind, ImportKind::Unresolved);
    EXPECT_EQ(imports[3].kind, ImportKind::Script);
    EXPECT_EQ(imports[3].value, m.vm.modules[b].code_base);
    EXPECT_EQ(m.vm.modules[b].find_export(twin)->name, "Twin");
}

TEST(Vm, ImportReferenceIndexTakesAllTwentyFourUpperBits) {
    // The low byte must be 0xFF, and the upper bits n name import (n - 1) / 2, rounded down. n = 0
    // names none, and n = 5 gives 2, which is out of range for two imports.
    EXPECT_EQ(import_ref_index(0x0000'03FF, 2), 1u);  // 3 names import 1
    EXPECT_EQ(import_ref_index(0x0000'02FF, 2), 0u);  // 2 rounds down to import 0
    EXPECT_EQ(import_ref_index(0x0000'00FF, 2), std::nullopt);
    EXPECT_EQ(import_ref_index(0x0000'05FF, 2), std::nullopt);
    EXPECT_EQ(import_ref_index(0x0000'0300, 2), std::nullopt);
    // Import 40000 is 2 x 40000 + 1 = 0x13881 in the upper bits; adding
    // bits 24-31 to bits 8-23 instead would name import 7232.
    EXPECT_EQ(import_ref_index((0x13881u << 8) | 0xFF, 40001), 40000u);
}

TEST(Vm, ScriptImportCallLiftsTheResultRawAddressCallDoesNot) {
    Machine m;
    // reti takes the top word as the result, while retv takes nothing off, so the caller is given
    // the word just above the top. That is how the last function can show a result its own stack
    // pointer does not cover.
    const auto mod = m.link("calls",
                            "import Seven\n.code\nfunc Seven\nenter 8 8\ncnsti4 7\nreti\nend\n"
                            "func ViaImportTop\nenter 0 0\ncnstp4 @Seven\ncalli\nreti\nend\n"
                            "func ViaImportSecond\nenter 0 0\ncnstp4 @Seven\ncalli\npop\nreti\nend\n"
                            "func ViaAddressTop\nenter 0 0\ncnstp4 Seven\ncalli\nreti\nend\n"
                            "func ViaAddressAbove\nenter 0 0\ncnstp4 Seven\ncalli\nretv\nend\n");
    const std::uint32_t seven = m.vm.modules[mod].code_base;
    EXPECT_EQ(m.call(mod, "ViaImportTop").value(), 7u);
    // 0x1FF is the reference to import 0. The lifted 7 is pushed above it and does not replace it,
    // so a script has to pop both.
    EXPECT_EQ(m.call(mod, "ViaImportSecond").value(), 0x1FFu);  // the callee word stays below
    EXPECT_EQ(m.call(mod, "ViaAddressTop").value(), seven);     // the top is still the callee word
    EXPECT_EQ(m.call(mod, "ViaAddressAbove").value(), 7u);      // 7 lies just above the top
}

TEST(Vm, BinaryOperationsAndTheirQuirks) {
    struct Case {
        const char* op;
        std::uint32_t a, b, result;
    };
    const auto f = [](float v) { return std::bit_cast<std::uint32_t>(v); };
    // a is pushed first and b lies on top, so the order counts for subtraction, shifts and
    // division. Signed division rounds toward zero, -7 / 2 = -3, products keep their low 32 bits,
    // and dividing floats by zero gives infinity where integers fail.
    const Case cases[] = {
        {"addi", 0xFFFF'FFFF, 2, 1},
        {"subu", 1, 2, 0xFFFF'FFFF},
        {"lshi", 1, 33, 2},                     // the count is taken mod 32
        {"rshi", 0x8000'0000, 4, 0x0800'0000},  // logical, not arithmetic
        {"modi", 0xFFFF'FFFF, 10, 5},           // unsigned: -1 mod 10 would be -1
        {"bandu", 0xF0F0, 0xFF00, 0xF000},
        {"boru", 0xF0F0, 0x0F00, 0xFFF0},
        {"bxori", 0xF0F0, 0xFF00, 0xFF00},  // does nothing: b stays on top
        {"bxoru", 0xF0F0, 0xFF00, 0xFF00},
        {"bcomi", 0xF0F0, 0xFF00, 0xFF00},
        {"bcomu", 0xF0F0, 0xFF00, 0xFF00},
        {"divi", static_cast<std::uint32_t>(-7), 2, static_cast<std::uint32_t>(-3)},
        {"divu", 0x8000'0000, 0xFFFF'FFFF, 0},
        {"muli", 0x10000, 0x10000, 0},
        {"addf", f(1.5f), f(2.25f), f(3.75f)},
        {"subf", f(1.0f), f(3.0f), f(-2.0f)},
        {"mulf", f(1.5f), f(4.0f), f(6.0f)},
        {"divf", f(1.0f), f(0.0f), f(INFINITY)},
    };
    for (const Case& c : cases) {
        // A new machine for each case, so no stack contents or modules carry over from the one
        // before.
        Machine m;
        const auto mod = m.link("ops", fmt::format(".code\nfunc F\nenter 0 0\ncnsti4 {:#x}\ncnsti4 {:#x}\n{}\nreti\nend\n",
                                                   c.a, c.b, c.op));
        auto r = m.call(mod, "F");
        ASSERT_TRUE(r.has_value()) << c.op << ": " << error_text(r);
        EXPECT_EQ(*r, c.result) << c.op;
    }
}

TEST(Vm, OperationsThatDoNothingStillReadTheirOperands) {
    for (const char* op : {"bxori", "bcomi"}) {
        // The top word is at the stack pointer less 4, here 0x0800'0000 - 4 = 0x07FF'FFFC. An
        // instruction skipped altogether would let this call succeed.
        Machine m;
        // The stack is empty: the top lies below the stack segment.
        const auto mod = m.link("nop", fmt::format(".code\nfunc F\nenter 0 0\n{}\nretv\nend\n", op));
        EXPECT_EQ(error_text(m.call(mod, "F")), "access to unmapped memory at 0x07fffffc (4 bytes)") << op;
    }
}

TEST(Vm, IntegerDivisionByZeroFails) {
    for (const char* op : {"divi", "divu", "modi", "modu"}) {
        Machine m;
        const auto mod = m.link("div", fmt::format(".code\nfunc F\nenter 0 0\ncnsti4 5\ncnsti4 0\n{}\nreti\nend\n", op));
        EXPECT_EQ(error_text(m.call(mod, "F")), "integer division by zero") << op;
    }
    Machine m;
    // The smallest integer divided by -1 would be 2147483648, which does not fit a signed word.
    // The machine reports it with the same error as a zero divisor.
    const auto mod = m.link("div", ".code\nfunc F\nenter 0 0\ncnsti4 0x80000000\ncnsti4 -1\ndivi\nreti\nend\n");
    EXPECT_EQ(error_text(m.call(mod, "F")), "integer division by zero");
}

TEST(Vm, ConversionsAndNarrowLoads) {
    struct Case {
        std::string body;
        std::uint32_t result;
    };
    // Gives the float's bits as a hex number for the source text, since cnsti4 pushes a plain
    // word.
    const auto f = [](float v) { return fmt::format("{:#x}", std::bit_cast<std::uint32_t>(v)); };
    // Float to integer cuts toward zero, and NaN or a value out of range becomes 0x8000'0000. Some
    // narrow conversions change only the lower half: cv25 makes 0x123456F0 into 0x1234FFF0. negf
    // flips the sign bit alone, even for a word that was pushed as an integer.
    const Case cases[] = {
        {"cnsti4 " + f(3.9f) + "\ncvfi 4", 3},
        {"cnsti4 " + f(-3.9f) + "\ncvfi 4", static_cast<std::uint32_t>(-3)},
        {"cnsti4 " + f(3e9f) + "\ncvfi 4", 0x8000'0000},
        {"cnsti4 " + f(NAN) + "\ncvfi 4", 0x8000'0000},
        {"cnsti4 " + f(3.9f) + "\ncvfi 1", std::bit_cast<std::uint32_t>(3.9f)},  // other types: unchanged
        {"cnsti4 -2\ncvif 4", std::bit_cast<std::uint32_t>(-2.0f)},
        {"cnsti4 0x12345680\ncv26 1", 0xFFFF'FF80},  // low byte sign-extended
        {"cnsti4 0x12348000\ncv26 2", 0xFFFF'8000},
        {"cnsti4 0x123456F0\ncv25 1", 0x1234'FFF0},
        {"cnsti4 0x1234ABCD\ncv2c 1", 0x1234'00CD},
        {"cnsti4 0x1234ABCD\ncv2d 2", 0x0000'ABCD},
        {"cnsti4 0x1234ABCD\ncv2e 2", 0x1234'ABCD},  // not listed: unchanged
        {"cnsti4 1\nnegf", 0x8000'0001},
        {"cnsti4 1\nnegi", 0xFFFF'FFFF},
        // A one-byte constant keeps the upper bytes the stack slot held.
        {"cnsti4 0x11223344\npop\ncnsti1 0xAB", 0x1122'33AB},
        {"cnsti4 0x11223344\npop\ncnsti2 0xABCD", 0x1122'ABCD},
    };
    for (const Case& c : cases) {
        Machine m;
        const auto mod = m.link("cv", ".code\nfunc F\nenter 0 0\n" + c.body + "\nreti\nend\n");
        auto r = m.call(mod, "F");
        ASSERT_TRUE(r.has_value()) << c.body << ": " << error_text(r);
        EXPECT_EQ(*r, c.result) << c.body;
    }
}

TEST(Vm, LoadsStoresAndBlockCopies) {
    Machine m;
    // The calls below share this data. Store changes the first word's low byte to 0xDD, and Load8
    // and Copy both expect to find it, so their order matters.
    const auto mod = m.link("mem",
                            "reserve _Dst 8\n.code\n"
                            "func Store\nenter 0 0\naddrg _Src\ncnsti4 0xAABBCCDD\nasgni1\naddrg _Src\nindiri4\nreti\nend\n"
                            "func Load8\nenter 0 0\naddrg _Src\nindiri1\nreti\nend\n"
                            "func Copy\nenter 0 0\naddrg _Dst\naddrg _Src\nasgnb 0 7\naddrg _Dst\nindiri4\nreti\nend\n"
                            ".data\n_Src:\nword 0x11223344 0x55667788\n");
    EXPECT_EQ(m.call(mod, "Store").value(), 0x112233DDu);
    // The byte replaces only the address's low byte.
    EXPECT_EQ(m.call(mod, "Load8").value(), (m.vm.modules[mod].data_base & 0xFFFF'FF00u) | 0xDD);
    // 7 bytes copy one word.
    EXPECT_EQ(m.call(mod, "Copy").value(), 0x112233DDu);
    // Seven bytes hold one whole word and the remaining three are not copied, so the second word
    // keeps its initial zero.
    EXPECT_EQ(m.vm.memory.read_u32(m.vm.modules[mod].bss_base + 4).value(), 0u);
}

TEST(Vm, ComparesAndBranches) {
    struct Case {
        const char* op;
        std::uint32_t a, b;
        bool taken;
    };
    const auto f = [](float v) { return std::bit_cast<std::uint32_t>(v); };
    // Each case reads "a op b". eqf and nef do not mirror each other: for 0 and -0 neither branch
    // is taken, since eqf compares bits and nef compares values. The suffix i compares signed, u
    // unsigned, so -1 is below 0 for gei but the largest number for geu.
    const Case cases[] = {
        {"eqi", 5, 5, true},          {"equ", 5, 6, false},
        {"eqf", f(0.0f), f(-0.0f), false},  // as bit patterns
        {"gei", static_cast<std::uint32_t>(-1), 0, false}, {"geu", 0xFFFF'FFFF, 0, true},
        {"gtf", f(2.0f), f(1.0f), true}, {"gtf", f(NAN), f(1.0f), false},
        {"lei", 3, 3, true},          {"ltu", 1, 2, true},
        {"lti", 2, static_cast<std::uint32_t>(-1), false},
        {"nef", f(0.0f), f(-0.0f), false}, {"nef", f(NAN), f(NAN), true},
        {"nei", 1, 2, true},          {"neu", 2, 2, false},
    };
    for (const Case& c : cases) {
        Machine m;
        // Falling through returns 0 and the branch target returns 1, so the result tells which way
        // the program went.
        const auto mod = m.link("br", fmt::format(".code\nfunc F\nenter 0 0\ncnsti4 {:#x}\ncnsti4 {:#x}\n{} yes\n"
                                                  "cnsti4 0\nreti\nyes:\ncnsti4 1\nreti\nend\n",
                                                  c.a, c.b, c.op));
        auto r = m.call(mod, "F");
        ASSERT_TRUE(r.has_value()) << c.op << ": " << error_text(r);
        EXPECT_EQ(*r, c.taken ? 1u : 0u) << c.op << " " << c.a << " " << c.b;
    }
}

TEST(Vm, StepLimitEndsARunawayLoopAfterExactlyTheLimit) {
    Machine m;
    const auto mod = m.link("loop", ".code\nfunc F\nenter 0 0\nloop:\ncnstp4 loop\njumpv\nend\n");
    auto r = m.call(mod, "F");
    EXPECT_EQ(error_text(r), "step limit reached");
    EXPECT_EQ(m.vm.steps, DEFAULT_STEP_LIMIT + 1);  // the last count ran nothing
    // The stack pointer is put back after a failed call as well, so the next call starts from an
    // empty stack.
    EXPECT_EQ(m.vm.sp, 0x0800'0000u);
}

TEST(Vm, EachOutermostCallTakesAtMostItsShareOfTheBudget) {
    Machine m;
    const auto mod = m.link("loop", ".code\nfunc Loop\nenter 0 0\nloop:\ncnstp4 loop\njumpv\nend\n"
                                    "func Seven\nenter 0 0\ncnsti4 7\nreti\nend\n");
    // A call's share of this budget is 1000 steps, so the first loop leaves 15'000.
    m.vm.begin_budget(16'000);
    // A loop is cut at its share and told as its own step limit; a short call
    // after it runs; once the budget is down to less than a share, a call that
    // runs out of it was not the one that spent it.
    EXPECT_EQ(error_text(m.call(mod, "Loop")), "step limit reached");
    EXPECT_EQ(m.vm.budget_left, 15'000u);
    EXPECT_EQ(m.call(mod, "Seven").value_or(0), 7u);
    // Seven took 3 steps, leaving 14'997; fourteen loops of 1000 bring that down to 997, just
    // under one share.
    for (int k = 0; k < 14; ++k) EXPECT_EQ(error_text(m.call(mod, "Loop")), "step limit reached") << k;
    EXPECT_LT(m.vm.budget_left, 1000u);
    EXPECT_EQ(m.call(mod, "Seven").value_or(0), 7u);
    // The loop wants a full share but finds 994 steps, so it ends with BudgetSpent instead of the
    // step limit, and takes the budget to 0.
    const auto spent = m.call(mod, "Loop");
    ASSERT_FALSE(spent.has_value());
    EXPECT_EQ(spent.error().code, VmError::Code::BudgetSpent);
    EXPECT_EQ(m.vm.budget_left, 0u);
    // A phase of its own has its own budget; the tick's is back after it.
    {
        // The braces matter: the tick's budget comes back when this object goes out of scope, and
        // the check after the block relies on it.
        const StepBudget phase(m.vm, 16'000);
        EXPECT_EQ(m.call(mod, "Seven").value_or(0), 7u);
    }
    EXPECT_EQ(m.vm.budget_left, 0u);
    // With nothing left even a three-step function is refused.
    EXPECT_EQ(m.call(mod, "Seven").error().code, VmError::Code::BudgetSpent);
}

TEST(Vm, DeepScriptRecursionEndsAtTheActivationBoundLongBeforeTheStepLimit) {
    Machine m;
    // Three instructions a level: the activation bound ends it after about
    // 3 x MAX_ACTIVATIONS steps, with or without a step limit.
    const auto mod = m.link("rec", ".code\nfunc Again\nenter 0 0\ncnstp4 Again\ncallv\nretv\nend\n");
    EXPECT_EQ(error_text(m.call(mod, "Again")), "calls nested too deeply");
    // The margin of a fourth step a level covers the odd steps at the bound without tying the test
    // to the exact count.
    EXPECT_LT(m.vm.steps, 4 * MAX_ACTIVATIONS);
    EXPECT_EQ(m.vm.sp, 0x0800'0000u);
    // 0 turns the step limit off, which leaves the activation bound alone to stop the recursion.
    m.vm.step_limit = 0;
    EXPECT_EQ(error_text(m.call(mod, "Again")), "calls nested too deeply");
    // A step limit below the bound's steps still comes first.
    m.vm.step_limit = MAX_ACTIVATIONS;
    EXPECT_EQ(error_text(m.call(mod, "Again")), "step limit reached");
}

TEST(Vm, CallDepthAndArgumentFrames) {
    Machine m;
    // Byte offset 252 is argument 63, the last one in a frame of 256 bytes. Counting from 1, it
    // holds 64.
    const auto mod = m.link("args", ".code\nfunc Arg\nenter 0 0\naddrf 252\nindiri4\nreti\nend\n");
    std::vector<std::uint32_t> args(70);
    // Six arguments more than the 64 a frame takes. They must be dropped, since the next frame
    // starts right behind at offset 256.
    for (std::uint32_t k = 0; k < 70; ++k) args[k] = k + 1;
    EXPECT_EQ(m.call(mod, "Arg", args).value(), 64u);
    EXPECT_EQ(m.vm.memory.read_u32(ARG_FRAMES_BASE + 256).value(), 0u);  // frame 1 untouched

    // Set by hand to stand for sixteen calls already under way; the next one is refused. It has to
    // go back to 0, or the checks below would meet this error first.
    m.vm.depth = 16;
    EXPECT_EQ(error_text(m.call(mod, "Arg", {5})), "calls nested too deeply");
    m.vm.depth = 0;
    EXPECT_EQ(error_text(m.call(mod, "Nope")), fmt::format("no function with hash {:#010x}", name_hash("Nope")));
    // A module index that does not exist is told as a missing function.
    EXPECT_EQ(error_text(m.vm.call_export(m.fe, 7, 1, {})), "no function with hash 0x00000001");
    EXPECT_EQ(error_text(m.vm.call(m.fe, 0x4000, {})), "call to 0x00004000, which is not a function");
}

TEST(Vm, CallsThroughUnresolvedOrNativeImports) {
    Machine m;
    const auto mod = m.link("imp",
                            "import Missing\nimport General_SetExitRequestFlag\n.code\n"
                            "func CallMissing\nenter 0 0\ncnstp4 @Missing\ncallv\nretv\nend\n"
                            "func BranchToNative\nenter 0 0\ncnsti4 1\ncnsti4 1\neqi @General_SetExitRequestFlag\nretv\nend\n"
                            "func CallbOnly\nenter 0 0\ncnstp4 @General_SetExitRequestFlag\ncallb\ncnsti4 3\nreti\nend\n");
    // An import with no match is no error at link time; it fails when it is called, and the
    // message gives its name.
    EXPECT_EQ(error_text(m.call(mod, "CallMissing")), "unresolved import Missing");
    // The branch goes to the raw word (import 1 is 0x3FF) and the fetch faults.
    EXPECT_EQ(error_text(m.call(mod, "BranchToNative")), "access to unmapped memory at 0x000003ff (1 bytes)");
    // The script goes on after callb and returns its 3, so the instruction is not an error either.
    EXPECT_EQ(m.call(mod, "CallbOnly").value(), 3u);
    EXPECT_EQ(m.fe.exit_requested, 0);  // CALLB calls no native
}

TEST(Vm, TraceNamesTheModuleFunctionOffsetAndError) {
    Machine m;
    const auto mod = m.link("mod", ".code\nfunc First\nenter 0 0\nretv\nend\n"
                                   "func Divide\nenter 0 0\ncnsti4 1\ncnsti4 0\ndivi\nreti\nend\n");
    // Set before the call, and unset at the end of the test so that other tests stay quiet.
    EnvVar trace("KRO_VM_TRACE", "1");
    testing::internal::CaptureStderr();
    auto r = m.call(mod, "Divide");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(error_text(r), "integer division by zero");
    // The offset is where the function starts, not where it failed: Divide lies right after First,
    // whose code takes 7 bytes. The trace comes on top of the returned error, which stays the
    // same.
    EXPECT_EQ(err, "vm: mod: function at code+0x7: integer division by zero\n");
}
