// The HUD scene runtime: laying out the built-in match scene for a full-HD
// frame, and reading scene texts.
#include <benchmark/benchmark.h>

#include "kro_hud/draw.hpp"

namespace {

// Times scene layout and scene parsing separately: the first benchmark parses once and lays out
// each round, the second fetches the text once and parses it each round. The lookups and this
// helper's parse are dereferenced without a check, so the names used must be built-in scenes that
// parse.
kro_hud::Scene builtin(std::string_view name) { return *kro_hud::Scene::parse(*kro_hud::scene_text(name)); }

void BM_DrawMatchScene(benchmark::State& state) {
    const kro_hud::Scene scene = builtin("match");
    kro_hud::ParamValues params(scene);
    params.set("race", kro_hud::Value::flag(true));  // the gauges too
    std::size_t items = 0;
    for (auto _ : state) {
        kro_hud::SceneFrame frame = kro_hud::draw_scene(scene, {1920.0f, 1080.0f}, params, false);
        items = frame.items.size();
        benchmark::DoNotOptimize(frame);
    }
    state.counters["items"] = static_cast<double>(items);
}
BENCHMARK(BM_DrawMatchScene)->Unit(benchmark::kMicrosecond);

void BM_ParseScene(benchmark::State& state) {
    // Argument 0 picks the match scene and 1 the challenge scene; throughput is counted in bytes
    // of that text.
    const std::string_view text = *kro_hud::scene_text(state.range(0) == 0 ? "match" : "challenge");
    for (auto _ : state) {
        auto scene = kro_hud::Scene::parse(text);
        benchmark::DoNotOptimize(scene);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseScene)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
