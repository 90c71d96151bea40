/*
 * Times splitting a 320,000-byte text of 20,000 lines, each ending in a carriage return and line
 * feed, and reports bytes per second.
 */
#include <string>

#include <benchmark/benchmark.h>

#include "kro_formats/util.hpp"

static void BM_SplitLines(benchmark::State& state) {
    std::string text;
    for (int i = 0; i < 20000; ++i) text += "a line of text\r\n";
    for (auto _ : state) benchmark::DoNotOptimize(kro_formats::split_lines(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_SplitLines);
