// The flight animation of a whole match: 14 flyers, each ticked with a
// changing velocity and animated for one drawn frame (1/60 s) into its pose,
// over clips of 40 bones with 30 rotation and translation keys each.
#include <cmath>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "kro_match/flyer.hpp"

namespace {

constexpr std::size_t BONES = 40;
constexpr std::uint32_t FRAMES = 30;

// Builds a looping-length clip of one second whose keys depend on the seed, so entries with
// different seeds hold different curves. The bone number is stored in 8 bits, which limits BONES
// to 256.
kro_anim::ClipEntry entry(const std::string& name, std::size_t seed) {
    auto clip = std::make_shared<kro_anim::Clip>();
    clip->name = name;
    clip->end = FRAMES;
    clip->rate = 30.0f;
    for (std::size_t b = 0; b < BONES; ++b) {
        kro_formats::KeyTrack rot, pos;
        rot.bone = pos.bone = static_cast<std::uint8_t>(b);
        // The end is included, which gives keys 0 to 30 and puts the last one right on the clip's
        // end.
        for (std::uint32_t k = 0; k <= FRAMES; ++k) {
            const double a = 0.01 * static_cast<double>(k + b + seed);
            rot.values.push_back({std::sin(a), std::cos(a), a});
            rot.times.push_back(k);
            pos.values.push_back({a, 0.5 * a, -a});
            pos.times.push_back(k);
        }
        clip->rotations.push_back(std::move(rot));
        clip->translations.push_back(std::move(pos));
    }
    // One bit per bone, rounded up to whole words: (40 + 31) / 32 = 2. Bone 39 is bit 7 of word 1.
    // Sets 0 and 1 are filled for all bones; the rest stay zero.
    for (auto& set : clip->bone_sets) set.assign((BONES + 31) / 32, 0);
    for (std::size_t b = 0; b < BONES; ++b) clip->bone_sets[0][b / 32] |= 1u << (b % 32), clip->bone_sets[1][b / 32] |= 1u << (b % 32);
    return kro_anim::ClipEntry{name, std::move(clip), 0, static_cast<std::int32_t>(FRAMES), 30.0f};
}

// Collects the clips of both variants under their names. A name that comes up again is skipped, so
// the first clip made for it stays, and the seed only moves on when a clip is added. The throw
// clip comes last, since play_clip below asks for it by name.
kro_anim::ClipLibrary library() {
    kro_anim::ClipLibrary lib;
    std::size_t seed = 0;
    for (bool variant : {false, true})
        for (std::size_t row = 0; row < 18; ++row) {
            const std::string name(kro_match::clip_name(kro_match::ClipSet::Common, variant, row));
            bool have = false;
            for (const auto& e : lib.entries) have = have || *e.name == name;
            if (!have) lib.entries.push_back(entry(name, seed++));
        }
    lib.entries.push_back(entry("throw", seed));
    return lib;
}

// One iteration is one frame of all 14 flyers (a tick every 2.5 frames).
void BM_FourteenFlyersPerFrame(benchmark::State& state) {
    const kro_match::FlyingPosition tuning;
    const kro_anim::ClipLibrary lib = library();
    std::vector<kro_match::Flyer> flyers;
    const std::vector<kro_anim::Vec3f> zero(BONES, kro_anim::Vec3f{0, 0, 0}), one(BONES, kro_anim::Vec3f{1, 1, 1});
    for (int i = 0; i < 14; ++i)
        flyers.push_back(kro_match::Flyer::create(lib, kro_anim::Pose::create(zero, one, {}),
                                                  kro_match::ClipSet::Common, tuning));
    std::vector<kro_anim::AnimEvent> events;
    std::uint64_t frame = 0;
    for (auto _ : state) {
        // True on frames 0, 3, 5, 8, 10 and so on, with gaps of three and two frames. At 60 frames
        // a second that makes 24 ticks.
        const bool tick = frame % 5 == 0 || frame % 5 == 3;
        for (std::size_t i = 0; i < flyers.size(); ++i) {
            if (tick) {
                // The flyer's index shifts its time, so the flyers don't all move alike in one
                // frame.
                const double t = 0.05 * static_cast<double>(frame) + static_cast<double>(i);
                const kro_match::Vec3d fwd{std::sin(t), 0.0, std::cos(t)};
                // Swings between 2 and 22. As fwd has length 1, this is also the length of the
                // velocity passed on.
                const double speed = 12.0 + 10.0 * std::sin(0.3 * t);
                // The second vector is at right angles to fwd: sin * cos - cos * sin = 0. The
                // first flag is true for one flyer per tick, the one with index frame % 14.
                flyers[i].update({fwd[0] * speed, 0.0, fwd[2] * speed}, {fwd[2], 0.0, -fwd[0]}, fwd,
                                 i == frame % 14, false, tuning);
                // Now and then a flyer throws: on frame 100, a tick with 100 % 97 = 3, it is flyer
                // 3. On frames without a tick nobody starts a throw.
                if (frame % 97 == i) flyers[i].play_clip({{"throw", 1.0f, 0.0f}}, 500, tuning);
            }
            // Emptied for each flyer so the list doesn't grow over the run; its memory is kept for
            // the next one.
            events.clear();
            kro_match::animate_flyer(flyers[i], 1.0f / 60.0f, tuning, events);
        }
        benchmark::DoNotOptimize(flyers.front().controller.pose);
        ++frame;
    }
    // Seconds per frame of 14 flyers.
    state.counters["per_frame"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FourteenFlyersPerFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
