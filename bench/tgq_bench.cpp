/*
 * Times the decoding of a synthetic 640 x 480 picture, its conversion to RGBA, and both together,
 * then sets the same work against an installed ffmpeg. The picture is written code by code from a
 * fixed seed, and each benchmark builds it before its timed loop. The comparison has ffmpeg encode
 * a temporary movie at a matching bit rate; each iteration then runs our side, measured by the
 * thread's CPU clock, and ffmpeg as child processes, measured by their resource usage. The medians
 * of those runs give the reported ratios.
 */
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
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
    // A linear congruential generator; the upper 16 bits are used because the low bits of such a
    // generator repeat after short periods.
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 16;
    };
    // 40 x 30 macroblocks of 16 x 16 pixels cover the picture. Each has six blocks, four of luma
    // and then two of chroma, 7200 in all.
    for (int mb = 0; mb < 40 * 30; ++mb) {
        for (int k = 0; k < 6; ++k) {
            const bool chroma = k >= 4;
            w.dc(chroma, static_cast<std::int32_t>(next() % 31) - 15);
            // The last bit of the code is the sign, chosen at random: 0 gives level 1, 1 gives
            // level -1.
            w.bits(next() & 1 ? "11 0" : "11 1");  // run 0 level 1
            w.bits("0100 1");                      // run 0 level -2
            w.bits("011 0");                       // run 1 level 1
            // A run of 0 to 7 zeros before the level takes up to 8 positions. With the DC value
            // and the other codes a block reaches at most 15 of its 64 positions; codes added here
            // must keep it within 64.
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
// (Decoding and converting run on the calling thread, one core.)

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

// --- Against FFmpeg ---------------------------------------------------------
// FFmpeg's MPEG-1 intra decoder on one thread, over pictures of the same size
// and the same bytes per picture, is the pace to compare with. Runs only where
// an `ffmpeg` program is installed; our side and FFmpeg's runs alternate, and
// each side's figure is the median of its runs in CPU seconds.

namespace fs = std::filesystem;

constexpr int ANCHOR_FRAMES = 200;

// CPU time of the calling thread alone, so waiting for ffmpeg or for a busy machine does not
// count.
double thread_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Runs a program with its output discarded; its user + system CPU seconds, or -1.
double run_child(std::vector<std::string> args) {
    // The pointers lead into the strings of args, which must stay unchanged until the exec; execvp
    // also needs the closing null.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // The child leaves through _exit, so it neither runs the parent's exit handlers nor
        // flushes its copied stdio buffers. A program that cannot be started ends with 127, which
        // the parent reports as -1.
        if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(127);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    // The order matters: wait only if the fork worked, and read the exit code only after a normal
    // exit. wait4 reports the usage of this one child.
    if (pid < 0 || wait4(pid, &status, 0, &usage) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    auto secs = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; };
    return secs(usage.ru_utime) + secs(usage.ru_stime);
}

// Sorts its own copy. An even count yields the upper of the two middle values, an empty list 0.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

void BM_TgqAgainstFfmpeg(benchmark::State& state) {
    const fs::path movie = fs::temp_directory_path() / ("kro-tgq-anchor-" + std::to_string(getpid()) + ".mpg");
    const auto bytes = synthetic_picture();
    // Picture size less 8 bytes, in kilobits per second at 25 pictures a second: 40,008 bytes give
    // 8000k.
    const std::string rate = std::to_string((bytes.size() - 8) * 8 * 25 / 1000) + "k";
    // A group size of 1 makes every picture an intra picture, and equal minimum and maximum rates
    // hold the encoder to the computed rate.
    if (run_child({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=640x480:rate=25", "-frames:v",
                   std::to_string(ANCHOR_FRAMES), "-c:v", "mpeg1video", "-g", "1", "-b:v", rate, "-minrate", rate,
                   "-maxrate", rate, "-bufsize", "2000k", movie.string()}) < 0) {
        state.SkipWithError("no ffmpeg to compare with");
        return;
    }
    auto ffmpeg = [&](int frames, bool rgba) {
        std::vector<std::string> args{"ffmpeg", "-v",      "error",  "-threads", "1", "-filter_threads", "1",
                                      "-i",     movie.string(), "-frames:v", std::to_string(frames)};
        if (rgba) args.insert(args.end(), {"-pix_fmt", "rgba"});
        args.insert(args.end(), {"-f", "null", "-"});
        return run_child(args);
    };
    std::vector<double> ours_yuv, ours_rgba, theirs_yuv, theirs_rgba;
    for (auto _ : state) {
        double t0 = thread_seconds();
        for (int i = 0; i < ANCHOR_FRAMES; ++i) benchmark::DoNotOptimize(kro_formats::tgq::decode_picture(bytes));
        double t1 = thread_seconds();
        ours_yuv.push_back((t1 - t0) / ANCHOR_FRAMES);
        t0 = thread_seconds();
        for (int i = 0; i < ANCHOR_FRAMES; ++i) {
            auto pic = kro_formats::tgq::decode_picture(bytes);
            benchmark::DoNotOptimize(pic->to_rgba());
        }
        t1 = thread_seconds();
        ours_rgba.push_back((t1 - t0) / ANCHOR_FRAMES);
        // FFmpeg's start-up and one picture, taken off its full runs.
        const double start_yuv = ffmpeg(1, false), full_yuv = ffmpeg(ANCHOR_FRAMES, false);
        const double start_rgba = ffmpeg(1, true), full_rgba = ffmpeg(ANCHOR_FRAMES, true);
        // Leaves the loop without returning, so the temporary movie is still removed below.
        if (start_yuv < 0 || full_yuv < 0 || start_rgba < 0 || full_rgba < 0) {
            state.SkipWithError("ffmpeg failed");
            break;
        }
        // The two runs differ by 199 pictures, hence the divisor: 0.05 s for one and 1.045 s for
        // 200 make 0.005 s a picture.
        theirs_yuv.push_back((full_yuv - start_yuv) / (ANCHOR_FRAMES - 1));
        theirs_rgba.push_back((full_rgba - start_rgba) / (ANCHOR_FRAMES - 1));
    }
    std::error_code ec;
    // With an error code passed in, a failed removal does not throw.
    fs::remove(movie, ec);
    // Nothing was collected if the first round failed, and the median of an empty list would put a
    // zero under the divisions below.
    if (theirs_yuv.empty()) return;
    const double yuv = 1 / median(ours_yuv), rgba = 1 / median(ours_rgba);
    const double ff_yuv = 1 / median(theirs_yuv), ff_rgba = 1 / median(theirs_rgba);
    state.counters["yuv_pictures/s"] = yuv;
    state.counters["rgba_pictures/s"] = rgba;
    state.counters["ffmpeg_yuv_fps"] = ff_yuv;
    state.counters["ffmpeg_rgba_fps"] = ff_rgba;
    // Above 1 means our side decodes more pictures per CPU second than ffmpeg.
    state.counters["yuv_of_ffmpeg"] = yuv / ff_yuv;
    state.counters["rgba_of_ffmpeg"] = rgba / ff_rgba;
}
// An odd number of rounds, so the median is the true middle value.
BENCHMARK(BM_TgqAgainstFfmpeg)->Unit(benchmark::kMillisecond)->Iterations(9);

}  // namespace
