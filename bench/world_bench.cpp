// The match world's tick and state hash: time and heap allocations per call.
#include "kro_sim/world.hpp"

#include "kro_sim/power_bar.hpp"
// The stadium fixture the simulation's tests use.
#include "../components/kro-sim/tests/stadium_fixture.hpp"

#include <atomic>
#include <cstdlib>
#include <new>

#include <benchmark/benchmark.h>

namespace {
std::atomic<std::size_t> allocations{0};
}  // namespace

// The replaced pair allocates with malloc and frees with free; the compiler
// sees only the free side of that pairing.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t n) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

// The demo stadium's match (height maps, race path, formotions), seed 1.
kro_sim::World demo_match() { return kro_sim_fixture::build_world(kro_sim_fixture::demo_stadium(), 1); }

void report_allocations(benchmark::State& state, std::size_t before) {
    state.counters["allocs_per_call"] =
        benchmark::Counter(static_cast<double>(allocations.load() - before) / static_cast<double>(state.iterations()));
}

// Live ticks of whole matches: kick-off, play, the Seekers' race, the end;
// a match that ended is replaced by a fresh one outside the timing.
void BM_WorldStep(benchmark::State& state) {
    kro_sim::World w = demo_match();
    std::size_t allocs = 0;
    for (auto _ : state) {
        if (w.over) {
            state.PauseTiming();
            w = demo_match();
            state.ResumeTiming();
        }
        const std::size_t before = allocations.load();
        w.step();
        allocs += allocations.load() - before;
        benchmark::DoNotOptimize(w.tick);
    }
    state.counters["allocs_per_call"] =
        benchmark::Counter(static_cast<double>(allocs) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_WorldStep);

// The hash of a world in mid-match: every flyer moving, formations running
// and the Seekers' race under way.
void BM_WorldStateHash(benchmark::State& state) {
    kro_sim::World w = demo_match();
    for (int i = 0; i < 3000; ++i) w.step();
    kro_sim::prime_power_bars(w);
    for (int i = 0; i < 200 && !w.over; ++i) w.step();
    const std::size_t before = allocations.load();
    for (auto _ : state) benchmark::DoNotOptimize(w.state_hash());
    report_allocations(state, before);
    state.counters["text_bytes"] = static_cast<double>(w.state_text().size());
}
BENCHMARK(BM_WorldStateHash);

}  // namespace
