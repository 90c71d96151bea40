// The sim command's work: ticks per second of a whole headless match (the
// step and the event log, no replay) and the time to format a replay.
#include <cstdlib>

#include <benchmark/benchmark.h>

#include "kro_game/match/sim.hpp"
#include "match_data.hpp"

namespace {

using namespace kro_game::sim;

// The upper limit on steps in both benchmarks; a match that ends sooner stops its loop early.
constexpr std::uint32_t TICKS = 1440;

using kro_bench::build;
using kro_bench::Data;

void BM_SimMatchTicks(benchmark::State& state) {
    Data dir;
    const auto data = kro_assets::GameData::open(dir.root);
    if (!data) {
        state.SkipWithError("game data");
        return;
    }
    std::uint64_t ticks = 0;
    std::size_t lines = 0;
    for (auto _ : state) {
        // Building the world stays out of the timing, so an iteration measures one match's steps
        // plus its event log.
        state.PauseTiming();
        kro_sim::World w = build(*data).world;
        state.ResumeTiming();
        for (std::uint32_t i = 0; i < TICKS; ++i) {
            w.step();
            ++ticks;
            // The step that ends the match has been counted by now, so a match over on its 900th
            // step adds 900.
            if (w.over) break;
        }
        const auto log = event_log(w);
        lines += log.size();
        benchmark::DoNotOptimize(log.data());
    }
    state.counters["ticks/s"] = benchmark::Counter(static_cast<double>(ticks), benchmark::Counter::kIsRate);
    // The sum over the iterations is divided by their number, which gives the log lines of one
    // match.
    state.counters["log lines"] = benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SimMatchTicks)->Unit(benchmark::kMillisecond);

void BM_SimReplayFormat(benchmark::State& state) {
    Data dir;
    const auto data = kro_assets::GameData::open(dir.root);
    if (!data) {
        state.SkipWithError("game data");
        return;
    }
    // The match is played once, before the timed loop, so only the formatting of the finished data
    // is measured.
    kro_sim::World w = build(*data).world;
    std::vector<std::vector<double>> frames;
    for (std::uint32_t i = 0; i < TICKS && !w.over; ++i) {
        w.step();
        // Keeps every second step, starting with the state after the first one: a full 1440 steps
        // give 720 frames.
        if (i % 2 == 0) {
            frames.emplace_back();
            append_frame(frames.back(), w);
        }
    }
    const auto log = event_log(w);
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string json = replay_json(w, {"TEAM_A.cli", "TEAM_B.cli"}, log, frames);
        bytes += json.size();
        benchmark::DoNotOptimize(json.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.counters["frames"] = static_cast<double>(frames.size());
}
BENCHMARK(BM_SimReplayFormat)->Unit(benchmark::kMillisecond);

}  // namespace
