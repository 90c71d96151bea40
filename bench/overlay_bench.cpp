// One overlay draw of 2,000 front-end quads (20 pictures, 4 layers, mixed
// blend modes) into a 1280 x 720 overlay target, on the machine's adapter.

#include <optional>
#include <vector>

#include <benchmark/benchmark.h>

#include "kro_render/overlay.hpp"

namespace {

using namespace kro_render;

void BM_OverlayDraw2000Quads(benchmark::State& state) {
    auto gpu = Gpu::headless();
    if (!gpu) {
        state.SkipWithError(gpu.error().to_string().c_str());
        return;
    }
    Overlay overlay = Overlay::create(gpu->device(), gpu->queue(), WGPUTextureFormat_RGBA8Unorm);
    const std::vector<std::uint8_t> picture(32 * 32 * 4, 200);
    for (std::uint64_t key = 0; key < 20; ++key) (void)overlay.set_texture(*gpu, key, 32, 32, picture);
    std::vector<OverlayQuad> quads(2000);
    for (std::size_t i = 0; i < quads.size(); ++i) {
        const float x = static_cast<float>(i % 50) * 10.0f, y = static_cast<float>(i / 50) * 12.0f;
        OverlayQuad& q = quads[i];
        q.corners = {{{x, y + 12, 0, 1}, {x + 10, y + 12, 1, 1}, {x, y, 0, 0}, {x + 10, y, 1, 0}}};
        q.key = (i / 8) % 20;  // neighbours share a picture, as text and panels do
        q.layer = static_cast<std::uint32_t>(i % 4);
        q.blend = i % 3 == 0 ? 1 : 2;
    }
    const OverlayTarget target = OverlayTarget::create(gpu->device(), 1280, 720);
    for (auto _ : state) {
        overlay.draw(*gpu, target.view.get(), std::array<double, 4>{0, 0, 0, 1}, quads);
        gpu->wait_idle();
    }
    state.SetLabel("µs per draw, submitted and finished");
}
BENCHMARK(BM_OverlayDraw2000Quads)->Unit(benchmark::kMicrosecond);

}  // namespace
