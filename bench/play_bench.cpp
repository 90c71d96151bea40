// A headless play run without its picture: ticks per second of the play
// loop's tick (the goal fade, the world's step and what follows it).
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <benchmark/benchmark.h>

#include "kro_game/arena.hpp"
#include "kro_game/hud.hpp"
#include "kro_game/match_window.hpp"
#include "kro_game/play.hpp"
#include "kro_game/sim.hpp"
#include "match_data.hpp"

namespace {

namespace fs = std::filesystem;
using namespace kro_game::sim;

constexpr std::uint32_t TICKS = 240;  // a headless play run without --time

using kro_bench::build;
using kro_bench::Data;

void BM_PlayHeadlessTicks(benchmark::State& state) {
    Data dir;
    const auto data = kro_assets::GameData::open(dir.root);
    if (!data) {
        state.SkipWithError("game data");
        return;
    }
    const kro_game::PlaySetup setup = kro_game::PlaySetup::create(kro_game::Args{}, "a", "b", "england");
    std::uint64_t ticks = 0;
    for (auto _ : state) {
        state.PauseTiming();
        kro_game::PlayMatch match(build(*data).world, setup);
        match.world.power_bar.unlocked = {true, true, true, false};
        state.ResumeTiming();
        kro_game::run_headless_ticks(match, TICKS);
        ticks += TICKS;
        benchmark::DoNotOptimize(match.world.tick);
    }
    state.counters["ticks/s"] = benchmark::Counter(static_cast<double>(ticks), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlayHeadlessTicks)->Unit(benchmark::kMillisecond);

#ifdef KRO_DEMODATA_PATH
class ArenaTicks final : public kro_game::MatchFollower {
public:
    explicit ArenaTicks(kro_game::Arena& a) : arena(a) {}
    void tick(const kro_sim::World& world, double t) override { arena.tick(world, t); }
    kro_game::Arena& arena;
};

// The same with the arena following every step, over the demo data's arena.
void BM_PlayHeadlessTicksWithArena(benchmark::State& state) {
    const fs::path folder = fs::temp_directory_path() / fmt::format("kro-play-arena-bench-{}", ::getpid());
    struct Remove {
        fs::path p;
        ~Remove() {
            std::error_code ec;
            fs::remove_all(p, ec);
        }
    } remove{folder};
    if (std::system(fmt::format("'{}' '{}' > /dev/null", KRO_DEMODATA_PATH, folder.string()).c_str()) != 0) {
        state.SkipWithError("demo data");
        return;
    }
    auto gpu = kro_render::Gpu::headless();
    auto data = kro_assets::GameData::open(folder);
    if (!gpu || !data) {
        state.SkipWithError("no GPU or no demo data");
        return;
    }
    const kro_game::PlaySetup setup = kro_game::PlaySetup::create(kro_game::Args{}, "England", "France", "arena");
    auto renderer = kro_render::Renderer::create(gpu->device(), gpu->queue(), WGPUTextureFormat_RGBA8Unorm);
    std::uint64_t ticks = 0;
    for (auto _ : state) {
        state.PauseTiming();
        kro_game::PlayMatch match(kro_game::play_world(setup, *data, false), setup);
        auto arena = kro_game::Arena::build(*gpu, renderer, *data, {"arena", "hoopnorm", setup.match.teams}, match.world);
        ArenaTicks follower(arena);
        match.follower = &follower;
        state.ResumeTiming();
        kro_game::run_headless_ticks(match, TICKS);
        ticks += TICKS;
        benchmark::DoNotOptimize(match.world.tick);
    }
    state.counters["ticks/s"] = benchmark::Counter(static_cast<double>(ticks), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlayHeadlessTicksWithArena)->Unit(benchmark::kMillisecond)->Iterations(3);
// One frame of the match window at 1280 x 720 in each look (0 original,
// 1 remastered): the arena placed and drawn, then the fade and HUD through
// the overlay pass, waited for on the GPU; the window's frame without the
// present.
void BM_MatchWindowFrame(benchmark::State& state) {
    const fs::path folder = fs::temp_directory_path() / fmt::format("kro-play-frame-bench-{}", ::getpid());
    struct Remove {
        fs::path p;
        ~Remove() {
            std::error_code ec;
            fs::remove_all(p, ec);
        }
    } remove{folder};
    if (std::system(fmt::format("'{}' '{}' > /dev/null", KRO_DEMODATA_PATH, folder.string()).c_str()) != 0) {
        state.SkipWithError("demo data");
        return;
    }
    auto gpu = kro_render::Gpu::headless();
    auto data = kro_assets::GameData::open(folder);
    if (!gpu || !data) {
        state.SkipWithError("no GPU or no demo data");
        return;
    }
    constexpr std::uint32_t W = 1280, H = 720;
    const kro_game::PlaySetup setup = kro_game::PlaySetup::create(kro_game::Args{}, "England", "France", "arena");
    auto renderer = kro_render::Renderer::create(gpu->device(), gpu->queue(), WGPUTextureFormat_RGBA8Unorm);
    renderer.look = state.range(0) == 0 ? kro_render::Look::Original : kro_render::Look::Remastered;
    kro_game::PlayMatch match(kro_game::play_world(setup, *data, false), setup);
    auto arena = kro_game::Arena::build(*gpu, renderer, *data, {"arena", "hoopnorm", setup.match.teams}, match.world);
    ArenaTicks follower(arena);
    match.follower = &follower;
    kro_game::run_headless_ticks(match, 48);
    const auto target = kro_render::OverlayTarget::create(gpu->device(), W, H);
    const auto depth = kro_render::depth_view(gpu->device(), W, H);
    auto overlay = kro_render::Overlay::create(gpu->device(), gpu->queue(), WGPUTextureFormat_RGBA8Unorm);
    const std::array<std::uint8_t, 4> white{255, 255, 255, 255};
    (void)overlay.set_texture(*gpu, 0, 1, 1, white);
    overlay.set_span(*gpu, {0.0f, 0.0f, float(W), float(H)});
    kro_game::MatchHud hud;
    kro_game::HudInputs inputs;
    inputs.teams = setup.match.teams;
    std::uint64_t frames = 0;
    double t = match.match_time;
    for (auto _ : state) {
        t += 1.0 / 60.0;
        const auto cam = arena.prepare_frame(renderer, *gpu, match.world, 1.0, t);
        arena.draw(*gpu, renderer, target.view.get(), depth.get(), W, H, match.world, cam.camera(), 1.0);
        auto quads = kro_game::fade_quads(match.fade, overlay.span());
        auto hud_quads = hud.draw(overlay, *gpu, *data, match.world, inputs, W, H, overlay.span());
        quads.insert(quads.end(), hud_quads.begin(), hud_quads.end());
        overlay.draw(*gpu, target.view.get(), std::nullopt, quads);
        gpu->wait_idle();
        ++frames;
    }
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MatchWindowFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace
