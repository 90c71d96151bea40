// The match world's tick and state hash: time and heap allocations per call.
#include "kro_sim/world.hpp"

#include "kro_formats/formotion.hpp"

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

kro_sim::World match_world(bool formations) {
    kro_sim::World w = kro_sim::World::create(kro_sim::Console::create(), 12345);
    if (formations) {
        kro_formats::FormotionDb db;
        kro_formats::Formotion f;
        f.name = "Wide";
        f.timesteps = 48;
        f.waypoints.resize(4);
        db.formotions.push_back(f);
        db.transfer_lists.push_back({"Free", {"Wide"}});
        w.set_formotions(db, {nullptr, nullptr});
    }
    w.reset_for_kickoff();
    return w;
}

void report_allocations(benchmark::State& state, std::size_t before) {
    state.counters["allocs_per_call"] =
        benchmark::Counter(static_cast<double>(allocations.load() - before) / static_cast<double>(state.iterations()));
}

void BM_WorldStep(benchmark::State& state) {
    kro_sim::World w = match_world(state.range(0) != 0);
    for (int i = 0; i < 100; ++i) w.step();  // past the kick-off window
    const std::size_t before = allocations.load();
    for (auto _ : state) {
        w.step();
        benchmark::DoNotOptimize(w.tick);
    }
    report_allocations(state, before);
}
BENCHMARK(BM_WorldStep)->ArgName("formations")->Arg(0)->Arg(1);

void BM_WorldStateHash(benchmark::State& state) {
    const kro_sim::World w = match_world(state.range(0) != 0);
    const std::size_t before = allocations.load();
    for (auto _ : state) benchmark::DoNotOptimize(w.state_hash());
    report_allocations(state, before);
    state.counters["text_bytes"] = static_cast<double>(w.state_text().size());
}
BENCHMARK(BM_WorldStateHash)->ArgName("formations")->Arg(0)->Arg(1);

// Mid-match: the state hash after some thousands of ticks, beside the tick.
void BM_WorldStateHashMidMatch(benchmark::State& state) {
    kro_sim::World w = match_world(state.range(0) != 0);
    for (int i = 0; i < 3000 && !w.over; ++i) w.step();
    for (auto _ : state) benchmark::DoNotOptimize(w.state_hash());
    state.counters["text_bytes"] = static_cast<double>(w.state_text().size());
    state.counters["tick"] = static_cast<double>(w.tick);
}
BENCHMARK(BM_WorldStateHashMidMatch)->ArgName("formations")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
