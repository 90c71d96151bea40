// The match effects of one frame: MatchFx::update and build_quads for
// fourteen players, six hoops, three balls and the match, with 4000 live
// particles, ten trails of 100 points and a sphere of tessellation 32.

#include <cmath>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "kro_game/match/fx.hpp"

namespace {

using namespace kro_game;
using kro_match::Vec3f;

// Times one frame of effects: an update followed by build_quads. scene() supplies the definitions
// and anchors(t) the places they attach to at time t. The benchmark first runs 120 steps, two
// seconds at this step, so that trails and particles have built up, and then keeps advancing the
// same clock in the timed loop. The counters are read after the loop and describe the last frame.
constexpr float STEP = 1.0f / 60.0f;

// The first layer uses the glow texture and later ones the spark, so layers(1) is glow alone. The
// list is const and shared, so copying a definition copies a pointer and not the materials.
FxMaterialList layers(std::size_t n) {
    std::vector<FxMaterial> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        out[i].texture = i == 0 ? "glow" : "spark";
        out[i].turn_speed = 30.0f;
        out[i].alpha = {1, 0.7f, 0.3f, 0.0f, 2.0f, Wave::Sin};
    }
    return std::make_shared<const std::vector<FxMaterial>>(std::move(out));
}

MatchFx scene() {
    MatchFx fx;
    fx.textures["glow"] = {true, 1};
    fx.textures["spark"] = {true, 2};
    FxGeometryDef disc;
    disc.locator.kind = 0;
    disc.trigger = "NORMAL";
    disc.material = layers(2);
    disc.width = {1.5f, 1.5f, 1.5f};
    disc.height = {1.5f, 1.5f, 1.5f};
    disc.rotation = {1.5708f, 0.0f, 0.0f};
    fx.geometry.push_back(disc);
    // Starts as a copy, so it keeps the disc's width, height and rotation; only the fields set
    // below differ.
    FxGeometryDef sphere = disc;
    sphere.locator.kind = 2;
    sphere.trigger = "ALWAYS_ON";
    sphere.sphere = 1;
    sphere.tessellation = 32;
    sphere.material = layers(1);
    fx.geometry.push_back(sphere);
    FxEmitterDef sparks;
    sparks.locator.kind = 0;
    sparks.trigger = "NORMAL";
    sparks.material = layers(1);
    sparks.colour = {1, 1, 1, 1};
    sparks.behaviour.emission_rate = {400.0f, 50.0f};
    sparks.behaviour.life = {30.0f, 1.0f};
    sparks.behaviour.velocity = {Vec3f{0, 1, -2}, Vec3f{1, 1, 1}};
    sparks.behaviour.size = {0.5f, 0.1f};
    sparks.behaviour.rotate = true;
    sparks.behaviour.turn_speed = {90.0f, 30.0f};
    fx.emitters.push_back(sparks);
    // Ten trails, each on one player: team 0's seven and three of team 1.
    static const char* const NAMES[] = {"KEEPER", "CHASER1", "CHASER2", "CHASER3", "BEATER1", "BEATER2", "SEEKER"};
    for (int i = 0; i < 10; ++i) {
        FxTrailDef t;
        // i / 7 is the team and i % 7 the name: i = 8 is CHASER1 of team 1.
        t.locator = {1, static_cast<std::uint64_t>(i / 7), std::string(NAMES[i % 7]), std::nullopt};
        t.trigger = "ALWAYS_ON";
        t.material = layers(1);
        t.width_start = 0.4f;
        t.width_end = 0.1f;
        // The half step keeps the limit away from a whole number of steps, so float rounding does
        // not decide whether a point at the limit still counts. At 1.675 seconds it is also
        // shorter than the warm-up, so the trails reach full length before timing starts.
        t.life = 100.5f * STEP;
        fx.trails.push_back(t);
    }
    return fx;
}

// Returns 24 anchors: 14 players, 6 hoops, 1 ball, 2 of kind 2 and 1 for the match. The result
// depends on t alone.
std::vector<FxAnchor> anchors(float t) {
    std::vector<FxAnchor> out;
    static const char* const NAMES[] = {"KEEPER", "CHASER1", "CHASER2", "CHASER3", "BEATER1", "BEATER2", "SEEKER"};
    for (std::size_t i = 0; i < 14; ++i) {
        FxAnchor a;
        a.kind = 0;
        a.id = i;
        a.name = NAMES[i % 7];
        a.team = static_cast<std::uint32_t>(i / 7);
        a.triggers = {"NORMAL"};
        // Players circle at radius 20, one radian apart. The velocity is the derivative of the
        // position by t: at phase 0 the position is (20, 10, 0) and the velocity (0, 0, 20).
        const float phase = t + static_cast<float>(i);
        a.position = {20.0f * std::cos(phase), 10.0f, 20.0f * std::sin(phase)};
        a.velocity = {-20.0f * std::sin(phase), 0.0f, 20.0f * std::cos(phase)};
        a.heading = a.velocity;
        out.push_back(a);
    }
    for (std::size_t h = 0; h < 6; ++h) {
        FxAnchor a;
        a.kind = 3;
        a.id = h;
        a.triggers = {"GLOW"};
        // Three hoops at each end, at z = -10, 0 and 10: h = 4 stands at (150, 15, 0).
        a.position = {h < 3 ? -150.0f : 150.0f, 15.0f, static_cast<float>(h % 3) * 10.0f - 10.0f};
        out.push_back(a);
    }
    FxAnchor ball;
    ball.kind = 1;
    ball.position = {0.0f, 12.0f, 0.0f};
    out.push_back(ball);
    for (std::size_t r = 0; r < 2; ++r) {
        FxAnchor a;
        a.kind = 2;
        a.id = r;
        a.triggers = {"NORMAL"};
        out.push_back(a);
    }
    FxAnchor match;
    match.kind = 5;
    match.triggers = {"ALWAYS_ON"};
    out.push_back(match);
    return out;
}

void BM_FxFrame(benchmark::State& state) {
    MatchFx fx = scene();
    float t = 0.0f;
    for (int i = 0; i < 120; ++i) {
        t += STEP;
        fx.update(STEP, anchors(t));
    }
    const FxCamera camera{{0.0f, 40.0f, -120.0f}, {0.0f, 10.0f, 0.0f}, {0.0f, 1.0f, 0.0f}};
    std::size_t quads = 0;
    for (auto _ : state) {
        t += STEP;
        // Built once per frame so that update and build_quads see the same positions. Building it
        // is part of the measured time.
        const std::vector<FxAnchor> a = anchors(t);
        fx.update(STEP, a);
        const auto out = fx.build_quads(camera, a);
        quads = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    std::size_t points = 0;
    for (const auto& [key, list] : fx.live_trails) points += list.size();
    state.counters["particles"] = static_cast<double>(fx.particles.size());
    state.counters["trails"] = static_cast<double>(fx.live_trails.size());
    state.counters["trail_points"] = static_cast<double>(points);
    state.counters["quads"] = static_cast<double>(quads);
}
BENCHMARK(BM_FxFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
