// Cost of animating a crowd of skinned models: 16 controllers of 60-bone
// skeletons, each cross-fading between two looping clips on layer 0 with a
// third clip added on layer 1, sampled into poses and then into skin matrices.

#include <cmath>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "kro_anim/control.hpp"

namespace {

using namespace kro_anim;

constexpr std::size_t BONES = 60;
constexpr std::size_t MODELS = 16;
constexpr std::uint32_t FRAMES = 60;

// Builds a binary tree of bones: bone i hangs under bone (i - 1) / 2, so bone 7 sits under bone 3
// and bone 0 is the root. A bone's local matrix only moves it, by 0.1 * (i % 5) and 1; for bone 7
// that is 0.2 and 1.
Skeleton skeleton() {
    kro_formats::Skl skl;
    for (std::size_t i = 0; i < BONES; ++i) {
        kro_formats::SklBone b;
        if (i > 0) b.parent = static_cast<std::uint32_t>((i - 1) / 2);
        b.local = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.1f * static_cast<float>(i % 5), 1, 0, 1};
        skl.bones.push_back(b);
    }
    // A parent has a lower index than its children, so its world matrix is already in rest_world
    // when a child asks for it. Another bone order would read past the end here.
    for (std::size_t i = 0; i < BONES; ++i) {
        Mat4 m{};
        for (std::size_t k = 0; k < 16; ++k) m[k] = skl.bones[i].local[k];
        // This tests whether a parent is set, not its number: bones 1 and 2 have parent 0 and
        // still take this branch.
        if (skl.bones[i].parent) m = kro_formats::mat4_mul(m, skl.rest_world[*skl.bones[i].parent]);
        skl.rest_world.push_back(m);
    }
    return Skeleton::create(std::move(skl));
}

// A rotation and a translation track per bone, one key every 4 frames.
std::shared_ptr<const Clip> clip(double phase) {
    // The phase shifts the curves, so clips made with different phases hold different keys. Keys
    // fall on frames 0, 4, up to 56, which is 15 per track; the last one lies before the clip's
    // end at 60.
    auto c = std::make_shared<Clip>();
    for (std::size_t b = 0; b < BONES; ++b) {
        KeyTrack r, t;
        // The bone number is narrowed to 8 bits, so BONES may not go above 256.
        r.bone = t.bone = static_cast<std::uint8_t>(b);
        for (std::uint32_t f = 0; f < FRAMES; f += 4) {
            const double a = phase + 0.1 * static_cast<double>(f + b);
            r.times.push_back(f);
            r.values.push_back({std::sin(a) * 0.3, std::cos(a) * 0.2, std::sin(2 * a) * 0.1});
            t.times.push_back(f);
            t.values.push_back({0.1 * std::sin(a), 1.0, 0.05 * std::cos(a)});
        }
        c->rotations.push_back(std::move(r));
        c->translations.push_back(std::move(t));
        // The sets hold one bit per bone, 32 to a word: bone 37 is bit 5 of word 1. All three grow
        // to the same length, two words for 60 bones, but set 2 keeps only zeros.
        for (std::size_t k = 0; k < 3; ++k) {
            if (c->bone_sets[k].size() <= b / 32) c->bone_sets[k].resize(b / 32 + 1, 0);
        }
        c->bone_sets[0][b / 32] |= 1u << (b % 32);
        c->bone_sets[1][b / 32] |= 1u << (b % 32);
    }
    c->end = FRAMES;
    c->rate = 30.0f;
    return c;
}

void BM_AnimateCrowd(benchmark::State& state) {
    const Skeleton skel = skeleton();
    ClipLibrary lib;
    const char* names[] = {"Idle", "Run", "Wave"};
    // The phases are 0, 1.7 and 3.4, so the three clips differ in their keys.
    for (int i = 0; i < 3; ++i) lib.entries.push_back(ClipEntry{names[i], clip(i * 1.7), 0, FRAMES, 30.0f});

    std::vector<AnimController> crowd;
    for (std::size_t m = 0; m < MODELS; ++m) {
        AnimController c = AnimController::create(13, 2);
        c.clip_groups.push_back(lib);
        c.pose = skel.rest_pose();
        c.set_layer_mode(1, blend::ADD);
        // The last argument, 0 to 15 over the crowd, is all that sets the controllers apart. Idle
        // is started first so that the cross-fade to Run has a clip to leave.
        c.play("Idle", play::LOOP, play_mode::RESTART, 0, std::nullopt, 1.0f, static_cast<float>(m));
        c.play("Run", play::LOOP, play_mode::CROSS_FADE, 0, std::nullopt, 1.0f, 0.0f);
        c.play("Wave", play::LOOP, play_mode::RESTART, 1, std::nullopt, 0.5f, 0.0f);
        crowd.push_back(std::move(c));
    }

    std::vector<AnimEvent> events;
    // Counts passes over the whole crowd, so all controllers switch clips in the same iteration:
    // Run at frame 0, Idle at 30, Run again at 60.
    std::size_t frame = 0;
    for (auto _ : state) {
        for (auto& c : crowd) {
            events.clear();
            // Keep a cross-fade running: restart it every 500 ms of animation.
            if (frame % 30 == 0) c.play(frame % 60 ? "Idle" : "Run", play::LOOP, play_mode::CROSS_FADE, 0, std::nullopt, 1.0f, 0.0f);
            // Both calls advance by the same sixtieth of a second, but update gets it as 16.67
            // (milliseconds) and sample as 0.0167 (seconds).
            c.update(1000.0f / 60.0f, events);
            c.sample(1.0f / 60.0f, events);
            const auto skin = skel.skin_matrices(skel.world_matrices(skel.local_matrices(*c.pose)));
            benchmark::DoNotOptimize(skin.data());
        }
        ++frame;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * MODELS));
    state.SetLabel("frames of 16 models x 60 bones");
}
BENCHMARK(BM_AnimateCrowd)->Unit(benchmark::kMicrosecond);

// The direct path without a controller: one clip sampled into skin matrices.
void BM_SkinningPose(benchmark::State& state) {
    const Skeleton skel = skeleton();
    const auto c = clip(0.0);
    double t = 0.0;
    for (auto _ : state) {
        for (std::size_t m = 0; m < MODELS; ++m) {
            // Models are one clip frame apart. With t up to 59.5 the last model asks for time
            // 74.5, beyond the clip's 60 frames.
            const auto skin = skel.skinning_pose(c.get(), t + static_cast<double>(m));
            benchmark::DoNotOptimize(skin.data());
        }
        t = std::fmod(t + 0.5, static_cast<double>(FRAMES));
    }
}
BENCHMARK(BM_SkinningPose)->Unit(benchmark::kMicrosecond);

}  // namespace
