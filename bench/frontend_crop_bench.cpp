// Cutting a crop: a 2048 x 2048 picture along a 64-corner polygon (a star,
// so many sides cross each row).

#include <benchmark/benchmark.h>

#include <cmath>

#include "kro_frontend/crops.hpp"

using namespace kro_frontend;

namespace {

void BM_CropCut(benchmark::State& state) {
    const std::uint32_t side = 2048;
    const auto corners = static_cast<std::size_t>(state.range(0));
    RgbaTexture picture;
    picture.name = "bench";
    picture.width = side;
    picture.height = side;
    picture.levels = {std::vector<std::uint8_t>(std::size_t{side} * side * 4, 200)};
    Crop crop{"bench.fsh", {}, false};
    // In the disc texture's own 512 x 512 pixels: the picture is a 4x replacement.
    for (std::size_t i = 0; i < corners; ++i) {
        const double a = 2.0 * 3.14159265358979 * static_cast<double>(i) / static_cast<double>(corners);
        const double r = i % 2 ? 120.0 : 250.0;
        crop.points.push_back({static_cast<float>(256 + r * std::cos(a)), static_cast<float>(256 + r * std::sin(a))});
    }
    for (auto _ : state) {
        RgbaTexture cut = crops::cut(picture, crop, 512, 512);
        benchmark::DoNotOptimize(cut.levels.data());
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t{side} * side * 4);
}
BENCHMARK(BM_CropCut)->ArgName("corners")->Arg(64)->Unit(benchmark::kMillisecond);

}  // namespace
