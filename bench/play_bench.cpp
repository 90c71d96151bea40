// A headless play run without its picture: ticks per second of the play
// loop's tick (the goal fade, the world's step and what follows it).
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

#include <benchmark/benchmark.h>

#include "kro_game/match/arena.hpp"
#include "kro_game/match/hud.hpp"
#include "kro_game/window/match_window.hpp"
#include "kro_game/commands/play.hpp"
#include "kro_game/match/sim.hpp"
#include "kro_render/remaster_look.hpp"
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
// The match window's frame without the present, over the demo data's
// arena at 1280 x 720: the arena placed and drawn, then the fade and HUD
// through the overlay pass.
struct MatchWindowScene {
    static constexpr std::uint32_t W = 1280, H = 720;
    fs::path folder = fs::temp_directory_path() / fmt::format("kro-play-frame-bench-{}", ::getpid());
    struct Remove {
        fs::path p;
        ~Remove() {
            std::error_code ec;
            fs::remove_all(p, ec);
        }
    } remove{folder};
    std::optional<kro_render::Gpu> gpu;
    std::optional<kro_assets::GameData> data;
    kro_game::PlaySetup setup = kro_game::PlaySetup::create(kro_game::Args{}, "England", "France", "arena");
    std::optional<kro_render::Renderer> renderer;
    std::optional<kro_game::PlayMatch> match;
    std::optional<kro_game::Arena> arena;
    std::optional<ArenaTicks> follower;
    std::optional<kro_render::OverlayTarget> target;
    kro_render::TextureView depth;
    std::optional<kro_render::Overlay> overlay;
    kro_game::MatchHud hud;
    kro_game::HudInputs inputs;
    double t = 0.0;

    // False (with the reason in state) when there is no GPU or no data.
    bool open(benchmark::State& state, kro_render::Look look) {
        if (std::system(fmt::format("'{}' '{}' > /dev/null", KRO_DEMODATA_PATH, folder.string()).c_str()) != 0) {
            state.SkipWithError("demo data");
            return false;
        }
        auto g = kro_render::Gpu::headless();
        auto d = kro_assets::GameData::open(folder);
        if (!g || !d) {
            state.SkipWithError("no GPU or no demo data");
            return false;
        }
        gpu.emplace(std::move(*g));
        data.emplace(std::move(*d));
        renderer.emplace(kro_render::Renderer::create(gpu->device(), gpu->queue(), WGPUTextureFormat_RGBA8Unorm));
        renderer->look = look;
        match.emplace(kro_game::play_world(setup, *data, false), setup);
        arena.emplace(kro_game::Arena::build(*gpu, *renderer, *data, {"arena", "hoopnorm", setup.match.teams},
                                             match->world));
        follower.emplace(*arena);
        match->follower = &*follower;
        kro_game::run_headless_ticks(*match, 48);
        target.emplace(kro_render::OverlayTarget::create(gpu->device(), W, H));
        depth = kro_render::depth_view(gpu->device(), W, H);
        overlay.emplace(kro_render::Overlay::create(gpu->device(), gpu->queue(), WGPUTextureFormat_RGBA8Unorm));
        const std::array<std::uint8_t, 4> white{255, 255, 255, 255};
        (void)overlay->set_texture(*gpu, 0, 1, 1, white);
        overlay->set_span(*gpu, {0.0f, 0.0f, float(W), float(H)});
        inputs.teams = setup.match.teams;
        t = match->match_time;
        // The first frames build what the device compiles on first use.
        for (int i = 0; i < 3; ++i) {
            draw_arena();
            draw_overlay();
            gpu->wait_idle();
        }
        return true;
    }
    // The arena drawn, and the fade and HUD over it.
    void draw_arena() {
        t += 1.0 / 60.0;
        const auto cam = arena->prepare_frame(*renderer, *gpu, match->world, 1.0, t);
        arena->draw(*gpu, *renderer, target->view.get(), depth.get(), W, H, match->world, cam.camera(), 1.0);
    }
    void draw_overlay() {
        auto quads = kro_game::fade_quads(match->fade, overlay->span());
        auto hud_quads = hud.draw(*overlay, *gpu, *data, match->world, inputs, W, H, overlay->span());
        quads.insert(quads.end(), hud_quads.begin(), hud_quads.end());
        overlay->draw(*gpu, target->view.get(), std::nullopt, quads);
    }
};

// One frame of the match window in each look (0 original, 1 remastered),
// waited for on the GPU.
void BM_MatchWindowFrame(benchmark::State& state) {
    MatchWindowScene scene;
    if (!scene.open(state, state.range(0) == 0 ? kro_render::Look::Original : kro_render::Look::Remastered)) return;
    std::uint64_t frames = 0;
    const std::clock_t cpu0 = std::clock();
    for (auto _ : state) {
        scene.draw_arena();
        scene.draw_overlay();
        scene.gpu->wait_idle();
        ++frames;
    }
    const double n = static_cast<double>(std::max<std::uint64_t>(frames, 1));
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    // The processor time of the whole process (the CPU device's threads
    // included) per frame: the work, less swayed by a busy machine.
    state.counters["cpu_ms"] = static_cast<double>(std::clock() - cpu0) / CLOCKS_PER_SEC / n * 1e3;
}
BENCHMARK(BM_MatchWindowFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The remastered match window frame pass by pass: each pass submitted and
// waited for on its own (milliseconds per pass; "arena" is the CPU's part
// of the arena's frame and the rest of what it records, "overlay" the fade
// and HUD; "LABEL cpu" the processor time of the process during each pass).
// Anchored by the whole frame with one submission ("frame_ms"), drawn
// between the timed ones in the same run.
void BM_MatchWindowPasses(benchmark::State& state) {
    MatchWindowScene scene;
    if (!scene.open(state, kro_render::Look::Remastered)) return;
    using Clock = std::chrono::steady_clock;
    const auto since = [](Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); };
    std::vector<std::pair<std::string, double>> sums, cpu, cpu_sums;
    double whole = 0.0, frame_sum = 0.0;
    std::uint64_t frames = 0;
    for (auto _ : state) {
        // The anchor: an ordinary frame.
        if (auto* rs = scene.renderer->remaster_state()) rs->set_pass_timing(false);
        Clock::time_point t0 = Clock::now();
        scene.draw_arena();
        scene.draw_overlay();
        scene.gpu->wait_idle();
        whole += since(t0);
        // The same frame pass by pass.
        kro_render::RemasterState* rs = scene.renderer->remaster_state();
        rs->set_pass_timing(true);
        t0 = Clock::now();
        scene.draw_arena();
        scene.gpu->wait_idle();
        double arena = since(t0);
        double passes = 0.0;
        std::vector<std::pair<std::string, double>> got;
        for (const auto& p : rs->pass_times()) {
            got.emplace_back(p.label, p.seconds);
            passes += p.seconds;
        }
        for (const auto& p : rs->pass_times()) cpu.emplace_back(p.label + " cpu", p.cpu_seconds);
        got.emplace_back("arena", arena - passes);
        t0 = Clock::now();
        scene.draw_overlay();
        scene.gpu->wait_idle();
        got.emplace_back("overlay", since(t0));
        if (sums.empty()) sums.assign(got.size(), {});
        for (std::size_t i = 0; i < got.size() && i < sums.size(); ++i) {
            sums[i].first = got[i].first;
            sums[i].second += got[i].second;
            frame_sum += got[i].second;
        }
        if (cpu_sums.empty()) cpu_sums.assign(cpu.size(), {});
        for (std::size_t i = 0; i < cpu.size() && i < cpu_sums.size(); ++i) {
            cpu_sums[i].first = cpu[i].first;
            cpu_sums[i].second += cpu[i].second;
        }
        cpu.clear();
        ++frames;
    }
    if (auto* rs = scene.renderer->remaster_state()) rs->set_pass_timing(false);
    const double n = static_cast<double>(std::max<std::uint64_t>(frames, 1));
    for (const auto& [label, sum] : sums) state.counters[label] = sum / n * 1e3;
    for (const auto& [label, sum] : cpu_sums) state.counters[label] = sum / n * 1e3;
    state.counters["passes_ms"] = frame_sum / n * 1e3;
    state.counters["frame_ms"] = whole / n * 1e3;
}
BENCHMARK(BM_MatchWindowPasses)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);
#endif

}  // namespace
