#include <cmath>
#include <ctime>
#include <cstdint>
#include <filesystem>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "kro_assets/compress.hpp"
#include "kro_assets/remaster.hpp"
#include "kro_bc7/bc7.hpp"

namespace {

namespace fs = std::filesystem;

// A picture with smooth shading, edges, fine noise and a soft alpha edge,
// roughly what a painted game texture holds.
std::vector<std::uint8_t> texture_picture(std::uint32_t size) {
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> noise(-12, 12);
    std::vector<std::uint8_t> p;
    p.reserve(std::size_t{size} * size * 4);
    for (std::uint32_t y = 0; y < size; ++y)
        for (std::uint32_t x = 0; x < size; ++x) {
            const double fx = double(x) / size, fy = double(y) / size;
            const int n = noise(rng);
            const bool tile = ((x / 37) + (y / 23)) % 3 == 0;
            const int r = static_cast<int>(120 + 90 * std::sin(fx * 9.0 + fy * 3.0)) + n + (tile ? 40 : 0);
            const int g = static_cast<int>(110 + 80 * std::cos(fy * 7.0)) + n;
            const int b = static_cast<int>(90 + 60 * std::sin((fx + fy) * 13.0)) + n / 2 + (tile ? -30 : 0);
            const double d = std::hypot(fx - 0.5, fy - 0.5);
            const int a = d < 0.3 ? 255 : d > 0.45 ? 0 : static_cast<int>(255 * (0.45 - d) / 0.15);
            for (int v : {r, g, b, a}) p.push_back(static_cast<std::uint8_t>(std::clamp(v, 0, 255)));
        }
    return p;
}

// Level 0 compressed on all processors.
void BM_Bc7EncodeLevel(benchmark::State& state) {
    const auto size = static_cast<std::uint32_t>(state.range(0));
    const auto pixels = texture_picture(size);
    for (auto _ : state) benchmark::DoNotOptimize(kro_assets::compress::compress_level(pixels, size, size));
    const double mpix = double(size) * size / 1e6;
    state.counters["Mpixel/s"] =
        benchmark::Counter(mpix, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Bc7EncodeLevel)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reference SIMD encoder on this 1024 x 1024 picture, one core, on
// the same kind of machine: its time and its PSNR.
constexpr double ANCHOR_SECONDS = 0.64;
constexpr double ANCHOR_PSNR_DB = 47.10;

// Level 0 on the calling thread alone with the encoder's default settings
// (those compress_level uses), and the PSNR over R, G, B and A of the
// decoded blocks against the picture. vs_anchor is the processor time
// over the anchor's (goal: at most 1), PSNR_over_anchor_dB the PSNR less the
// anchor's (goal: at least 0).
void BM_Bc7EncodeOneCore(benchmark::State& state) {
    const auto size = static_cast<std::uint32_t>(state.range(0));
    const auto pixels = texture_picture(size);
    const std::size_t blocks = std::size_t{size / 4};
    std::vector<std::uint8_t> out(blocks * blocks * 16);
    // The thread's processor time, as the CPU column and Mpixel/s count it:
    // on a busy machine the wall clock also counts waits for a free core.
    auto cpu_seconds = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
    };
    double seconds = 0;
    for (auto _ : state) {
        const double start = cpu_seconds();
        kro_bc7::encode_blocks(pixels.data(), std::size_t{size} * 4, blocks, blocks, kro_bc7::EncoderSettings{},
                               out.data());
        benchmark::DoNotOptimize(out.data());
        seconds += cpu_seconds() - start;
    }
    double squared = 0;
    for (std::size_t by = 0; by < blocks; ++by)
        for (std::size_t bx = 0; bx < blocks; ++bx) {
            const auto px = kro_bc7::decode_block(std::span<const std::uint8_t, 16>(&out[(by * blocks + bx) * 16], 16));
            for (std::size_t i = 0; i < 64; ++i) {
                const std::size_t x = bx * 4 + (i / 4) % 4, y = by * 4 + i / 16;
                const double d = double(px[i]) - double(pixels[(y * size + x) * 4 + i % 4]);
                squared += d * d;
            }
        }
    const double mse = squared / (double(size) * size * 4);
    const double psnr = mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
    state.counters["PSNR_dB"] = psnr;
    if (size == 1024 && state.iterations() > 0) {
        state.counters["vs_anchor"] = seconds / static_cast<double>(state.iterations()) / ANCHOR_SECONDS;
        state.counters["PSNR_over_anchor_dB"] = psnr - ANCHOR_PSNR_DB;
    }
    state.counters["Mpixel/s"] =
        benchmark::Counter(double(size) * size / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Bc7EncodeOneCore)->Arg(1024)->Unit(benchmark::kMillisecond)->Iterations(3);

// A texture found in the cache: hashing level 0 and reading the file.
void BM_Bc7CacheHit(benchmark::State& state) {
    const auto size = static_cast<std::uint32_t>(state.range(0));
    kro_assets::TextureImage tex;
    tex.name = "bench";
    tex.width = tex.height = size;
    tex.levels = kro_assets::remaster::mip_chain(size, size, texture_picture(size));
    std::random_device rd;
    const fs::path folder = fs::temp_directory_path() / fmt::format("kro-bc7-bench-{:08x}", rd());
    kro_assets::compress_bc7(tex, folder);  // fills the cache
    for (auto _ : state) benchmark::DoNotOptimize(kro_assets::compress_bc7(tex, folder));
    std::error_code ec;
    fs::remove_all(folder, ec);
}
BENCHMARK(BM_Bc7CacheHit)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
