// The front end's script machine: interpreter speed, native calls through
// the bridge and segment look-ups as the address space fills.

#include <random>

#include <benchmark/benchmark.h>

#include "kro_formats/name_hash.hpp"
#include "kro_plix/frontend.hpp"
#include "kro_plix/vm.hpp"
#include "kro_testkit/vso_asm.hpp"

namespace {

struct Machine {
    kro_plix::Vm vm;
    kro_plix::FrontEnd fe;
    std::size_t module = 0;

    explicit Machine(const char* source) {
        auto a = kro_testkit::assemble_vso(source);
        if (!a) throw std::runtime_error(a.error());
        module = vm.link("bench", a->bytes).value();
        vm.resolve_imports(fe);
    }
    // Runs F until the step limit ends it; the instructions it ran.
    std::uint64_t run_to_limit() {
        auto r = vm.call_export(fe, module, kro_formats::name_hash("F"), {});
        if (r || r.error().code != kro_plix::VmError::Code::StepLimit) throw std::runtime_error("loop did not hit the limit");
        return vm.steps - 1;
    }
};

}  // namespace

// A counting loop over a local: loads, stores, arithmetic and a jump.
static void BM_VmInstructions(benchmark::State& state) {
    Machine m(".code\nfunc F\nenter 4 0\nloop:\naddrl 0\naddrl 0\nindiri4\ncnsti4 1\naddi\nasgni4\n"
              "addrl 0\nindiri4\ncnsti4 0\nlti loop\ncnstp4 loop\njumpv\nend\n");
    std::uint64_t steps = 0;
    for (auto _ : state) steps += m.run_to_limit();
    state.counters["instructions/s"] = benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_VmInstructions)->Unit(benchmark::kMillisecond);

// A loop that calls a native with one argument and drops its result.
static void BM_VmNativeCalls(benchmark::State& state) {
    Machine m("import LayerObj_GetX\n.code\nfunc F\nenter 0 4\nloop:\ncnsti4 0x20000000\nargi\n"
              "cnstp4 @LayerObj_GetX\ncalli\npop\ncnstp4 loop\njumpv\nend\n");
    std::uint64_t calls = 0;
    for (auto _ : state) calls += m.run_to_limit() / 7;
    state.counters["native calls/s"] = benchmark::Counter(static_cast<double>(calls), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_VmNativeCalls)->Unit(benchmark::kMillisecond);

// Word reads spread over every segment of an address space of N segments.
static void BM_MemoryReadU32(benchmark::State& state) {
    kro_plix::Memory memory;
    const auto n = static_cast<std::uint32_t>(state.range(0));
    std::vector<std::uint32_t> addrs;
    for (std::uint32_t k = 0; k < n; ++k) memory.map(0x0800'0000 + k * 0x10'0000, std::vector<std::uint8_t>(4096, 1));
    std::mt19937 rng(7);
    for (int i = 0; i < 4096; ++i) addrs.push_back(0x0800'0000 + (rng() % n) * 0x10'0000 + (rng() % 1020) * 4);
    std::uint64_t sum = 0;
    for (auto _ : state)
        for (const std::uint32_t a : addrs) sum += memory.read_u32(a).value_or(0);
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(addrs.size()));
}
BENCHMARK(BM_MemoryReadU32)->Arg(8)->Arg(40)->Arg(200);
