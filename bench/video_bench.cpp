// Remastered movies: YUV to BGRA conversion in Mpixel/s for every reduction
// and 1 to 4 threads against a per-pixel reference, and the open latency and
// peak memory of a long movie through each decoder.

#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include "mp4_writer.hpp"
#include "kro_video/decoders.hpp"
#include "kro_video/yuv.hpp"

namespace {

// Three planes of noise with chroma at half the width and height: 1920 x 1080 takes 2,073,600
// bytes of luma and 518,400 for each chroma plane. Width and height must be even for these sizes
// to match the strides.
struct Picture {
    std::vector<std::uint8_t> y, u, v;
    kro_video::YuvPicture view;
    Picture(std::size_t w, std::size_t h) : y(w * h), u(w * h / 4), v(w * h / 4) {
        // The fixed seed makes the noise the same on every run; the top byte of each state becomes
        // the sample.
        std::uint32_t x = 7;
        for (auto* plane : {&y, &u, &v})
            for (auto& s : *plane) s = static_cast<std::uint8_t>((x = x * 1664525u + 1013904223u) >> 24);
        view = {y, u, v, w, w / 2, w, h};
    }
};

const Picture& full_hd() {
    // Made on first use and then shared by the benchmarks, so none of them times its construction
    // after that.
    static const Picture p(1920, 1080);
    return p;
}

// The formulas pixel by pixel, one thread: what the conversion must equal.
std::vector<std::uint8_t> reference(const kro_video::YuvPicture& p, std::uint32_t shift) {
    // Each output pixel stands for an n x n square of luma. Leftover edges are dropped: at shift 4
    // the picture is 120 x 67, and the last 8 of the 1080 rows go unused.
    const std::size_t ow = p.width >> shift, oh = p.height >> shift, n = std::size_t{1} << shift;
    std::vector<std::uint8_t> out(ow * oh * 4);
    for (std::size_t r = 0; r < oh; ++r)
        for (std::size_t c = 0; c < ow; ++c) {
            std::uint32_t y = 0, u = 0, v = 0;
            // At full size one chroma sample serves a 2 x 2 group of pixels, hence the halved row
            // and column.
            if (shift == 0) {
                y = p.y[r * p.y_stride + c];
                u = p.u[(r >> 1) * p.uv_stride + (c >> 1)];
                v = p.v[(r >> 1) * p.uv_stride + (c >> 1)];
            } else {
                // Chroma is already halved, so m x m of its samples cover the same area as n x n
                // of luma.
                const std::size_t m = n / 2;
                for (std::size_t i = 0; i < n; ++i)
                    for (std::size_t j = 0; j < n; ++j) y += p.y[(r * n + i) * p.y_stride + c * n + j];
                for (std::size_t i = 0; i < m; ++i)
                    for (std::size_t j = 0; j < m; ++j) {
                        u += p.u[(r * m + i) * p.uv_stride + c * m + j];
                        v += p.v[(r * m + i) * p.uv_stride + c * m + j];
                    }
                // Averages rounded to nearest by adding half the divisor before the shift: at
                // shift 2, luma is (sum + 8) >> 4 and chroma (sum + 2) >> 2. At shift 1 there is a
                // single chroma sample, which passes unchanged.
                y = (y + static_cast<std::uint32_t>(n * n / 2)) >> (2 * shift);
                u = (u + static_cast<std::uint32_t>(m * m / 2)) >> (2 * (shift - 1));
                v = (v + static_cast<std::uint32_t>(m * m / 2)) >> (2 * (shift - 1));
            }
            const auto bgr = kro_video::bt709_bgr(static_cast<int>(y), static_cast<int>(u), static_cast<int>(v));
            std::uint8_t* px = out.data() + (r * ow + c) * 4;
            px[0] = bgr[0], px[1] = bgr[1], px[2] = bgr[2], px[3] = 255;
        }
    return out;
}

void set_rate(benchmark::State& state, std::uint32_t shift) {
    // Counts output pixels, not source pixels: shift 1 has 960 x 540, a quarter of the full
    // picture.
    const double pixels = static_cast<double>((1920 >> shift) * (1080 >> shift));
    state.counters["Mpixel/s"] =
        benchmark::Counter(pixels * static_cast<double>(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

void BM_YuvToBgra(benchmark::State& state) {
    const auto shift = static_cast<std::uint32_t>(state.range(0));
    const auto threads = static_cast<std::size_t>(state.range(1));
    // Compared once for each pair of arguments before the timing starts, so a fast but wrong
    // conversion shows as an error.
    if (kro_video::convert_yuv_picture(full_hd().view, shift, threads) != reference(full_hd().view, shift))
        state.SkipWithError("the conversion differs from the reference");
    for (auto _ : state) benchmark::DoNotOptimize(kro_video::convert_yuv_picture(full_hd().view, shift, threads));
    set_rate(state, shift);
}
// Wall time is used because the main thread's CPU time would leave out work done on other threads.
BENCHMARK(BM_YuvToBgra)->ArgsProduct({{0, 1, 2, 3, 4}, {1, 2, 3, 4}})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_YuvToBgraReference(benchmark::State& state) {
    const auto shift = static_cast<std::uint32_t>(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(reference(full_hd().view, shift));
    set_rate(state, shift);
}
BENCHMARK(BM_YuvToBgraReference)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseRealTime();

// A long movie made once: 60 s of 640 x 360 at 24 fps with sound.
const std::filesystem::path& long_movie() {
    // The movie is written on first use, and both decoder runs open the same file. The process id
    // in its name keeps runs side by side apart.
    static const std::filesystem::path path = [] {
        const auto p = std::filesystem::temp_directory_path() / ("kro_video_bench_" + std::to_string(::getpid()) + ".mp4");
        kro_video_test::Mp4Plan plan;
        plan.width = 640;
        plan.height = 360;
        plan.frames = 60 * 24;
        if (const std::string error = kro_video_test::write_test_mp4(p, plan); !error.empty())
            throw std::runtime_error(error);
        return p;
    }();
    return path;
}

// A high-water mark, in KiB on Linux, that never falls while the process lives. The growth below
// therefore shows only what rises above the peak reached earlier, including by a previous
// benchmark.
long peak_kib() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// Open latency (the whole soundtrack decoded) and the process's peak memory
// growth while the movie is opened and played to its end.
void BM_OpenLongMovie(benchmark::State& state) {
    const bool openh264 = state.range(0) != 0;
    const auto& path = long_movie();
    const long before = peak_kib();
    for (auto _ : state) {
        // Only the opening is meant to be timed; the playback below is paused and serves the
        // memory figure.
        auto movie = kro_video::open_remastered_movie(path, 640, 360, openh264);
        if (!movie) {
            state.SkipWithError(movie.error().c_str());
            break;
        }
        state.PauseTiming();
        double t = 0;
        // The clock moves on by a 24th of a second only when no frame comes back, so the same time
        // is asked again until it yields nothing. Playback is over once the movie has ended and no
        // frame is pending.
        while (!(movie->ended && !movie->pending)) {
            if (!movie->frame_at(t)) t += 1.0 / 24.0;
        }
        state.ResumeTiming();
    }
    state.counters["peak_growth_MiB"] = static_cast<double>(peak_kib() - before) / 1024.0;
    state.SetLabel(openh264 ? "OpenH264" : "system decoder");
}
// Two iterations are enough work, as each one plays all 1440 frames.
BENCHMARK(BM_OpenLongMovie)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace
