// The match arena of the demo stadium: its build (models, flags, players,
// probe-free original look) and the CPU time of one frame placement of
// fourteen players.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "kro_game/match/arena.hpp"

namespace {

namespace fs = std::filesystem;

// Owns the demo folder and what is loaded from it. The destructor would suppress the implicit
// move, so the move constructor is declared, and that in turn calls for the default one. A Demo
// can't be copied, so two objects don't end up deleting one folder.
struct Demo {
    fs::path folder;
    Demo() = default;
    Demo(Demo&&) = default;
    ~Demo() {
        std::error_code ec;
        // The error code overload reports a failed removal without throwing a filesystem error out
        // of the destructor.
        if (!folder.empty()) fs::remove_all(folder, ec);
    }
    std::optional<kro_render::Gpu> gpu;
    std::optional<kro_assets::GameData> data;
    std::optional<kro_game::sim::MatchWorld> match;
};

// Runs once, at the first call, and both benchmarks share the result until the program exits. A
// step that fails leaves its optional empty, so callers check gpu, data and match before use. A
// missing GPU doesn't stop the data from loading, but the match needs the data.
Demo& demo() {
    static Demo d = [] {
        Demo out;
        // The process id keeps runs at the same time out of each other's folders.
        out.folder = fs::temp_directory_path() / fmt::format("kro-arena-bench-{}", ::getpid());
        const std::string command = fmt::format("'{}' '{}' > /dev/null", KRO_DEMODATA_PATH, out.folder.string());
        if (std::system(command.c_str()) != 0) return out;
        if (auto gpu = kro_render::Gpu::headless()) out.gpu.emplace(std::move(*gpu));
        if (auto data = kro_assets::GameData::open(out.folder)) out.data.emplace(std::move(*data));
        if (!out.data) return out;
        kro_game::sim::SetupSources sources;
        sources.warn = [](std::string_view) {};
        if (auto m = kro_game::sim::build_match_world_from(sources, *out.data, {"TEAM_A.cli", "TEAM_B.cli"}, "arena",
                                                           "morvd", 7))
            out.match.emplace(std::move(*m));
        return out;
    }();
    return d;
}

const kro_game::ArenaPlan DEMO_ARENA{"arena", "arena", {"vorne", "quell"}};

void BM_ArenaBuild(benchmark::State& state) {
    Demo& d = demo();
    if (!d.gpu || !d.data || !d.match) {
        state.SkipWithError("no GPU or no demo data");
        return;
    }
    auto renderer = kro_render::Renderer::create(d.gpu->device(), d.gpu->queue(), WGPUTextureFormat_RGBA8UnormSrgb);
    for (auto _ : state) {
        // The renderer is made once outside the loop, while the arena is destroyed at the end of
        // each pass, so the time covers building and tearing down.
        auto arena = kro_game::Arena::build(*d.gpu, renderer, *d.data, DEMO_ARENA, d.match->world);
        benchmark::DoNotOptimize(arena.players.size());
    }
}
BENCHMARK(BM_ArenaBuild)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ArenaPrepareFrame(benchmark::State& state) {
    Demo& d = demo();
    if (!d.gpu || !d.data || !d.match) {
        state.SkipWithError("no GPU or no demo data");
        return;
    }
    auto renderer = kro_render::Renderer::create(d.gpu->device(), d.gpu->queue(), WGPUTextureFormat_RGBA8UnormSrgb);
    // A copy, because the steps below would otherwise change the match that the other benchmark
    // and later runs share.
    kro_sim::World world = d.match->world;
    auto arena = kro_game::Arena::build(*d.gpu, renderer, *d.data, DEMO_ARENA, world);
    double t = 0.0;
    // Plays one second of the match, 24 steps of 1/24 s, with a tick of the arena after each step,
    // before timing starts.
    for (int i = 0; i < 24; ++i) {
        world.step();
        t += 1.0 / 24.0;
        arena.tick(world, t);
    }
    std::size_t players = 0;
    // Entries of players can be empty, so the filled ones are counted instead of taking the size.
    for (const auto& p : arena.players) players += p ? 1 : 0;
    state.counters["players"] = static_cast<double>(players);
    // Drawing time goes on from the last tick and grows by 1/60 s per iteration, while the world
    // stands still.
    double frame = t;
    for (auto _ : state) {
        frame += 1.0 / 60.0;
        const auto camera = arena.prepare_frame(renderer, *d.gpu, world, 0.5, frame);
        benchmark::DoNotOptimize(camera.fov);
    }
    // Lets the GPU finish before the arena and renderer go out of scope, outside the timed loop.
    d.gpu->wait_idle();
}
BENCHMARK(BM_ArenaPrepareFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
