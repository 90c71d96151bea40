#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "kro_formats/tqi.hpp"
#include "kro_testkit/tgq_writer.hpp"

namespace {

// A 640 x 480 picture whose blocks carry a DC difference and a handful of
// low-frequency coefficients, about what a movie picture holds.
std::vector<std::uint8_t> synthetic_picture() {
    kro_testkit::TgqWriter w;
    std::uint32_t seed = 1;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 16;
    };
    for (int mb = 0; mb < 40 * 30; ++mb) {
        for (int k = 0; k < 6; ++k) {
            const bool chroma = k >= 4;
            w.dc(chroma, static_cast<std::int32_t>(next() % 31) - 15);
            w.bits(next() & 1 ? "11 0" : "11 1");  // run 0 level 1
            w.bits("0100 1");                      // run 0 level -2
            w.bits("011 0");                       // run 1 level 1
            if (!chroma) w.escape(next() % 8, static_cast<std::int32_t>(next() % 60) - 30);
            w.bits("0001 10 0");  // run 1 level 2
            w.end_of_block();
        }
    }
    return w.picture(640, 480, 40);
}

void BM_TgqDecode(benchmark::State& state) {
    const auto bytes = synthetic_picture();
    for (auto _ : state) benchmark::DoNotOptimize(kro_formats::tgq::decode_picture(bytes));
    state.counters["pictures/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TgqDecode)->Unit(benchmark::kMillisecond);

void BM_TgqToRgba(benchmark::State& state) {
    const auto pic = kro_formats::tgq::decode_picture(synthetic_picture()).value();
    for (auto _ : state) benchmark::DoNotOptimize(pic.to_rgba());
    state.counters["pictures/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TgqToRgba)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TgqDecodeAndConvert(benchmark::State& state) {
    const auto bytes = synthetic_picture();
    for (auto _ : state) {
        auto pic = kro_formats::tgq::decode_picture(bytes);
        benchmark::DoNotOptimize(pic->to_rgba());
    }
    state.counters["pictures/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TgqDecodeAndConvert)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
