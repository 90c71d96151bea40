// The looks mode's live preview of the demo stadium: one preview frame at
// 1280 x 720 (a sixtieth of a second of play, the look copied in, the match
// drawn with the remastered look into the preview target), GPU work waited
// for; and the bake that a lighting change asks for.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "kro_render/overlay.hpp"
#include "kro_studio/looks_editor.hpp"

namespace {

namespace fs = std::filesystem;

// The preview is built from gpu, data and no_packs, so the destructor body drops it first, while
// they still exist, and then removes the folder. The remaining members go in reverse order of
// declaration, so data ends before gpu.
struct Demo {
    fs::path folder;
    std::optional<kro_render::Gpu> gpu;
    std::optional<kro_assets::GameData> data;
    kro_packs::ActivePacks no_packs;
    std::unique_ptr<kro_studio::ExactPreview> preview;
    std::string error;
    ~Demo() {
        preview.reset();
        std::error_code ec;
        if (!folder.empty()) fs::remove_all(folder, ec);
    }
};

// Sets up the scene on the first call and hands the same object to both benchmarks. The flag is
// set before the work starts, so a failed setup is not tried again: preview stays null, error
// holds the reason, and callers must test preview first.
Demo& demo() {
    static Demo d;
    static bool made = false;
    if (made) return d;
    made = true;
    d.folder = fs::temp_directory_path() / fmt::format("kro-looks-bench-{}", ::getpid());
    const std::string command = fmt::format("'{}' '{}' > /dev/null", KRO_DEMODATA_PATH, (d.folder / "data").string());
    if (std::system(command.c_str()) != 0) return d.error = "kro-demodata failed", d;
    auto gpu = kro_render::Gpu::headless();
    if (!gpu) return d.error = gpu.error().to_string(), d;
    d.gpu.emplace(std::move(*gpu));
    auto data = kro_assets::GameData::open(d.folder / "data");
    if (!data) return d.error = data.error().to_string(), d;
    d.data.emplace(std::move(*data));
    auto built = kro_studio::exact_preview(*d.gpu, *d.data, "arena", kro_studio::PREVIEW_FORMAT,
                                           {&d.no_packs, d.folder / "looks"});
    if (!built) return d.error = built.error(), d;
    d.preview = std::move(*built);
    // The frame benchmark never bakes for itself, so the lighting is baked once here, outside any
    // timed loop.
    d.preview->bake_lighting(*d.gpu);
    return d;
}

void BM_LooksPreviewFrame1280x720(benchmark::State& state) {
    Demo& d = demo();
    if (!d.preview) return state.SkipWithError(d.error.c_str());
    const std::uint32_t w = 1280, h = 720;
    const auto target = kro_render::OverlayTarget::create(d.gpu->device(), w, h);
    const auto depth = kro_render::depth_view(d.gpu->device(), w, h);
    kro_studio::LookSettings look;
    for (auto _ : state) {
        d.preview->advance(1.0 / 60.0);
        d.preview->renderer->settings = look;
        d.preview->draw(*d.gpu, target.view.get(), depth.get(), w, h, std::nullopt);
        // Waiting inside the loop puts the GPU's share of the frame into the measured time and
        // keeps frames from queueing up.
        d.gpu->wait_idle();
    }
    // The world outlives a single run of this function, so the count also holds ticks from earlier
    // runs in the process.
    state.counters["ticks"] = static_cast<double>(d.preview->world.tick);
}
BENCHMARK(BM_LooksPreviewFrame1280x720)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_LooksPreviewBake(benchmark::State& state) {
    Demo& d = demo();
    if (!d.preview) return state.SkipWithError(d.error.c_str());
    float sun = 1.0f;
    for (auto _ : state) {
        // Steps 1.1, 1.2 and so on until the value passes 2.0, then returns to 1.0, so no two
        // bakes in a row see the same sun.
        sun = sun > 2.0f ? 1.0f : sun + 0.1f;
        d.preview->renderer->settings.sun = sun;
        d.preview->bake_lighting(*d.gpu);
        d.gpu->wait_idle();
    }
}
BENCHMARK(BM_LooksPreviewBake)->Unit(benchmark::kMillisecond);

}  // namespace
