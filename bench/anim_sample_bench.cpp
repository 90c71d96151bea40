// Key-track sampling as the animation system does it every frame: 60 bones,
// 200 keys each, the time swept across the whole clip.
#include <vector>

#include <benchmark/benchmark.h>

#include "kro_formats/fas.hpp"
#include "kro_testkit/fas_writer.hpp"

namespace {

constexpr int BONES = 60;
constexpr int KEYS = 200;
constexpr int KEY_SPACING = 5;
constexpr std::uint32_t END = KEYS * KEY_SPACING;

// The tracks decoded from a packed channel, as a bound clip holds them.
struct Clip {
    std::vector<std::uint8_t> key_data;
    std::vector<kro_formats::KeyTrack> tracks;

    Clip() {
        std::vector<kro_testkit::PackedTrackPlan> plans;
        for (int b = 0; b < BONES; ++b) {
            kro_testkit::PackedTrackPlan t{static_cast<std::uint8_t>(b), true, {}};
            for (int k = 0; k < KEYS; ++k)
                t.keys.push_back({{static_cast<std::int16_t>(k * 7 + b), static_cast<std::int16_t>(-k),
                                   static_cast<std::int16_t>(b)},
                                  static_cast<std::uint16_t>(k * KEY_SPACING)});
            plans.push_back(std::move(t));
        }
        kro_testkit::FasKeyData kd;
        const auto ch = kd.packed_channel(plans);
        key_data = std::move(kd.w.bytes);
        kro_formats::AnimSet set;
        set.key_data = key_data;
        kro_formats::FasClip clip;
        clip.frame_count = END;
        clip.channels = {{ch.codec, ch.stride, ch.track_count, ch.bone_table, ch.first_track}, {}, {}};
        clip.scales = {{0, 0.001f}, {0, 1.0f}, {0, 1.0f}};
        tracks = *kro_formats::Fas::decode_channels(set, clip, 0, nullptr);
    }
};

// One iteration samples every bone at one frame; items are bone-frames.
void BM_SampleBonesPerFrame(benchmark::State& state) {
    const Clip clip;
    double t = 0.0;
    for (auto _ : state) {
        for (const auto& track : clip.tracks) benchmark::DoNotOptimize(kro_formats::FasTrack::sample(track, t, END));
        t += 0.73;
        if (t >= END) t -= END;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * BONES);
    // Seconds per bone and frame.
    state.counters["per_bone_frame"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * BONES, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_SampleBonesPerFrame);
