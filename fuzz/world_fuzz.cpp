// A match world built from a fuzzed console script over a small stadium,
// then stepped through play and the Seekers' race: every position stays
// finite whatever the tuning says, and the state hash is always the hash
// of the state's text.
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "kro_formats/formotion.hpp"
#include "kro_sim/console.hpp"
#include "kro_sim/power_bar.hpp"
#include "kro_sim/spline.hpp"
#include "kro_sim/world.hpp"

namespace {

bool finite(const kro_sim::Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// One formotion of three waypoints for every state.
const kro_formats::FormotionDb& formotions() {
    // Built once, on the first input, and shared by later ones; being static, the reference handed
    // out stays valid while worlds use it.
    static const kro_formats::FormotionDb db = [] {
        std::string text = "<VERSION = 1>\n";
        std::string lists;
        for (const std::string_view state : kro_formats::FORMOTION_STATES) {
            const std::string name = std::string(state) + "A";
            text += "<FORMOTION>\n{\n\tname = " + name + "\n\tflags = 7\n\ttimesteps = 48\n";
            // For k = 0, 1, 2 the times are 1/3, 2/3 and 1, x goes -0.3, 0, 0.3 and z goes 0, 0.5,
            // 1.
            for (int k = 0; k < 3; ++k)
                text += "\t<WAYPOINT>\n\t{\n\t\ttime = " + std::to_string((k + 1) / 3.0) + ";\n\t\tpos = " +
                        std::to_string(0.3 * k - 0.3) + " 0.1 " + std::to_string(0.5 * k) +
                        ";\n\t\tvel = 0.5 0 0.5;\n\t\theading = 0 0 1;\n\t\tflags = 1;\n\t}\n";
            text += "}\n";
            // The lists are gathered apart and appended after the last formotion, so each name is
            // defined before a list refers to it.
            lists += "<TRANSFERLIST = eFT_" + std::string(state) + ">\n{\n\tformotions = " + name + " NULL\n}\n";
        }
        text += lists;
        auto parsed = kro_formats::formotion::parse(
            std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
        return parsed ? *parsed : kro_formats::FormotionDb{};
    }();
    return db;
}

kro_sim::RacePath loop_path() {
    std::vector<std::array<float, 8>> track;
    for (int i = 0; i < 48; ++i) {
        // 48 samples of an ellipse with half-axes 80 and 40 at height 28. Sample 12 is a quarter
        // turn, x near 0 and z near 40; sample 47 stops one step short of the start instead of
        // repeating it.
        const float t = static_cast<float>(i) / 48.0f * 6.2831853f;
        track.push_back({0, 0, 0, 1, 80 * std::cos(t), 28, 40 * std::sin(t), 0});
    }
    return *kro_sim::RacePath::create(track, 1.0);
}

void check(const kro_sim::World& w) {
    for (const kro_sim::Player& p : w.players)
        if (!finite(p.pos) || !finite(p.vel)) __builtin_trap();
    if (!finite(w.ball_pos)) __builtin_trap();
    // The tick test comes first, so the hash and the text are worked out only at ticks 0, 20, 40
    // and so on.
    if (w.tick % 20 == 0 && w.state_hash() != kro_sim::fnv1a64(w.state_text())) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kro_sim::Console console = kro_sim::Console::create();
    (void)console.run_script(std::span<const std::uint8_t>(data, size));
    // The script has to run first, as the world is created from the console it has tuned.
    kro_sim::World w = kro_sim::World::create(console, 1);
    std::vector<kro_sim::HeightMap> maps(3);
    for (kro_sim::HeightMap& m : maps) m.fill(1.0);
    w.set_height_maps(std::move(maps));
    w.set_race_path(loop_path());
    w.set_formotions(formotions(), {nullptr, nullptr});
    w.momentum = 15.0;
    w.reset_for_kickoff();
    for (int i = 0; i < 300 && !w.over; ++i) {
        w.step();
        check(w);
    }
    kro_sim::prime_power_bars(w);
    // A second run of up to 300 steps after the power bars are primed; a match already over skips
    // it.
    for (int i = 0; i < 300 && !w.over; ++i) {
        w.step();
        check(w);
    }
    return 0;
}
