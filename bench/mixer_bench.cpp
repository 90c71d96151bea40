// The output callback's path: one device period of 480 stereo frames mixed
// from 32 voices and converted, with the heap allocations it makes counted.
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

#include <benchmark/benchmark.h>

#include "kro_audio/mixer.hpp"
#include "kro_audio/output.hpp"

namespace {
// Atomic because operator new may run on any thread; relaxed order is enough, as the counter
// guards no other data.
std::atomic<std::uint64_t> g_allocations{0};
}

// Replaces the global operator new for the whole program, so library allocations count too; the
// default array form also ends up here. malloc(0) may return null, which would look like a
// failure, so a request for zero bytes asks for one.
void* operator new(std::size_t n) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}
// Memory from the replaced operator new comes from malloc, so both forms of delete must hand it to
// free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

constexpr std::size_t VOICES = 32;
constexpr std::size_t FRAMES = 480;
constexpr std::uint32_t RATE = 48000;

// Samples are interleaved frame by frame, and the second channel runs one sample ahead of the
// first. A stereo tone at 22050 holds 44100 samples.
kro_audio::DecodedSound tone(std::size_t channels, std::uint32_t rate, double hz) {
    kro_formats::Pcm pcm;
    pcm.channels = channels;
    pcm.sample_rate = rate;
    const std::size_t frames = rate;  // one second
    for (std::size_t i = 0; i < frames; ++i)
        for (std::size_t c = 0; c < channels; ++c)
            pcm.samples.push_back(static_cast<std::int16_t>(8000.0 * std::sin(hz * static_cast<double>(i + c) / rate)));
    return kro_audio::make_sound(std::move(pcm));
}

void BM_CallbackMix32Voices(benchmark::State& state) {
    kro_audio::DeviceFeed feed;
    feed.mixer = kro_audio::make_shared_mixer(RATE);
    feed.channels = 2;
    feed.format = static_cast<kro_audio::SampleFormat>(state.range(0));
    feed.scratch.reserve(2 * FRAMES);
    {
        // The lock is held only while the voices are added; the block ends before the first fill.
        std::lock_guard lock(feed.mixer->lock);
        for (std::size_t v = 0; v < VOICES; ++v) {
            // Mixes mono and stereo sources at two rates, neither of them the output rate: voice 0
            // is mono at 44100, voice 1 stereo at 22050, voice 3 stereo at 44100.
            const auto sound = tone(1 + v % 2, v % 3 == 0 ? 44100 : 22050, 300.0 + 40.0 * static_cast<double>(v));
            // Spreads the voices evenly from -1 for voice 0 to 1 for voice 31.
            const float pan = -1.0f + 2.0f * static_cast<float>(v) / (VOICES - 1);
            feed.mixer->mixer.play(sound, {0.05f, pan, 1.0f + 0.01f * static_cast<float>(v),
                                           static_cast<kro_audio::SoundGroup>(v % 3), true});
        }
    }
    // Eight bytes per sample is the widest case (F64), so 7680 bytes hold a period in any of the
    // formats.
    std::vector<std::uint8_t> device(FRAMES * 2 * 8);
    // The whole buffer is 960 frames in F32 and 1920 in I16, so this call asks for more than the
    // timed ones do.
    feed.fill(device.data(), device.size());  // warm: the scratch buffer is sized
    const std::uint64_t before = g_allocations.load();
    for (auto _ : state) {
        // The size is in bytes and follows the format: 3840 for F32, 1920 for I16.
        feed.fill(device.data(), FRAMES * 2 * (feed.format == kro_audio::SampleFormat::F64   ? 8
                                               : feed.format == kro_audio::SampleFormat::I32 ||
                                                         feed.format == kro_audio::SampleFormat::F32
                                                   ? 4
                                                   : 2));
        benchmark::DoNotOptimize(device.data());
        benchmark::ClobberMemory();
    }
    // Read before the error messages and counters below, whose strings and map entries may
    // allocate themselves.
    const std::uint64_t allocations = g_allocations.load() - before;
    // A voice that ended would leave less to mix and make the figures too good, so the run is
    // rejected.
    if (feed.mixer->mixer.voice_count() != VOICES) state.SkipWithError("a voice ended");
    if (allocations != 0) state.SkipWithError("the callback path allocated");
    state.counters["allocs_per_period"] =
        benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(state.iterations()));
    // Seconds per output frame per voice (shown in ns).
    state.counters["per_frame_voice"] = benchmark::Counter(
        static_cast<double>(VOICES * FRAMES), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    // Seconds of sound mixed per second of work.
    state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(FRAMES) / RATE,
                                                      benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_CallbackMix32Voices)
    ->Arg(static_cast<int>(kro_audio::SampleFormat::F32))
    ->Arg(static_cast<int>(kro_audio::SampleFormat::I16));

}  // namespace
