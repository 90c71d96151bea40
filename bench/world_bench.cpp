// The match world's tick and state hash: time and heap allocations per call.
#include "kro_sim/world.hpp"

#include "kro_sim/power_bar.hpp"
// The stadium fixture the simulation's tests use.
#include "../components/kro-sim/tests/stadium_fixture.hpp"

#include <atomic>
#include <chrono>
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

// The hash after each tick of a running match from mid-match on (every
// flyer moving, formations running, the Seekers' race under way): each
// timed hash sees the world one step on from the last, as in online play.
// `x_vs_234us` is the speed-up over the 234 us this call took before.
void BM_WorldStateHash(benchmark::State& state) {
    const auto mid_match = [] {
        kro_sim::World w = demo_match();
        for (int i = 0; i < 3000; ++i) w.step();
        kro_sim::prime_power_bars(w);
        return w;
    };
    kro_sim::World w = mid_match();
    std::size_t allocs = 0;
    double seconds = 0, plain = 0;
    for (auto _ : state) {
        if (w.over) w = mid_match();
        w.step();
        const std::size_t before = allocations.load();
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(w.state_hash());
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        allocs += allocations.load() - before;
        seconds += took;
        state.SetIterationTime(took);
        // The anchor: the same state's text built whole and hashed byte by byte.
        const auto plain_start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(kro_sim::fnv1a64(w.state_text()));
        plain += std::chrono::duration<double>(std::chrono::steady_clock::now() - plain_start).count();
    }
    const double per_call = seconds / static_cast<double>(state.iterations());
    state.counters["plain_us"] = plain / static_cast<double>(state.iterations()) * 1e6;
    state.counters["x_vs_plain"] = per_call > 0 ? plain / seconds : 0.0;
    state.counters["allocs_per_call"] =
        benchmark::Counter(static_cast<double>(allocs) / static_cast<double>(state.iterations()));
    state.counters["text_bytes"] = static_cast<double>(w.state_text().size());
    state.counters["x_vs_234us"] = per_call > 0 ? 234e-6 / per_call : 0.0;
}
// A fixed span of ticks, so every run times the same stretch of the match
// (the hash's cost follows what the match is doing).
BENCHMARK(BM_WorldStateHash)->UseManualTime()->Iterations(8000);

}  // namespace
