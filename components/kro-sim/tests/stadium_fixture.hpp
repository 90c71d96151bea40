#pragma once
// A small synthetic stadium as files (heightmap.csv text, a .qsp race path,
// a formotion database) and the match world built from them the way the
// match set-up builds one: console script, World::create, the setters in
// order, momentum, kick-off. Shared by the tests and the benchmarks.

#include <array>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "kro_formats/formotion.hpp"
#include "kro_formats/heightmap.hpp"
#include "kro_formats/qsp.hpp"
#include "kro_sim/console.hpp"
#include "kro_sim/spline.hpp"
#include "kro_sim/world.hpp"
#include "kro_testkit/qsp_writer.hpp"

namespace kro_sim_fixture {

struct Stadium {
    std::string script;  // console script run before the world is built
    std::string heightmap_csv;
    std::vector<std::array<float, 8>> race_path;  // one track of points
    std::string formotion_db;
    double momentum = 0.0;
};

inline constexpr double PI = 3.14159265358979323846;

// Three maps of 20 x 10 samples, one line of ten a row: a shallow bowl, a
// ridge across the middle, flat.
inline std::string heightmap_csv() {
    std::string out;
    for (int map = 0; map < 3; ++map)
        for (int i = 0; i < 20; ++i) {
            for (int j = 0; j < 10; ++j) {
                const double u = (i - 9.5) / 9.5, v = (j - 4.5) / 4.5;
                const double h = map == 0 ? 0.9 + 0.1 * (u * u + v * v) / 2
                                 : map == 1 ? 1.0 - 0.15 * std::exp(-u * u * 8)
                                            : 1.0;
                out += fmt::format("{}{:.4f}", j ? "," : "", h);
            }
            out += "\r\n";
        }
    return out;
}

// A closed loop of 64 points on an ellipse, each turned to face along it.
inline std::vector<std::array<float, 8>> race_path() {
    std::vector<std::array<float, 8>> track;
    constexpr int COUNT = 64;
    for (int i = 0; i < COUNT; ++i) {
        const double t = 2 * PI * i / COUNT;
        const double x = 80 * std::cos(t), z = 40 * std::sin(t), y = 28 + 4 * std::sin(2 * t);
        const double a = std::atan2(80 * std::sin(t), 40 * std::cos(t));
        track.push_back({0, static_cast<float>(std::sin(a / 2)), 0, static_cast<float>(std::cos(a / 2)),
                         static_cast<float>(x), static_cast<float>(y), static_cast<float>(z), 0});
    }
    return track;
}

inline std::string formotion(std::string_view name, int flags, int defend, double side, double ahead) {
    std::string out = fmt::format("<FORMOTION>\n{{\n\tname = {}\n\tflags = {}\n\ttimesteps = 48\n", name, flags);
    if (defend >= 0) out += fmt::format("\tdefend = {}\n", defend);
    const double times[3] = {0.3, 0.7, 1.0};
    for (int k = 0; k < 3; ++k) {
        const double f = (k + 1) / 3.0;
        out += fmt::format(
            "\t<WAYPOINT>\n\t{{\n\t\ttime = {};\n\t\tpos = {:.3f} {:.3f} {:.3f};\n\t\tvel = {:.3f} 0 {:.3f};\n"
            "\t\theading = 0 0 1;\n\t\tflags = 1;\n\t}}\n",
            times[k], side * (0.5 + 0.5 * f), 0.1 * k, ahead * f, side * 0.5, ahead * 0.5);
    }
    return out + "}\n";
}

// Every state with a transfer list: two formotions per formation state, one
// per defence variant for the defence AI and the Beaters, two for Rammets.
inline std::string formotion_db() {
    using kro_formats::FORMOTION_STATES;
    std::string out = "<VERSION = 1>\n\n";
    std::string lists;
    for (const std::string_view s : FORMOTION_STATES) {
        const std::string state(s);
        std::vector<std::string> names;
        auto add = [&](const std::string& name, int flags, int defend, double side, double ahead) {
            out += formotion(name, flags, defend, side, ahead);
            names.push_back(name);
        };
        if (state == "AIDefend") {
            for (int d = 0; d < 3; ++d) {
                add(fmt::format("{}{}", state, d), 7, d, d - 1.0, -1.0);
                add(fmt::format("{}{}Alt", state, d), 7 | 128, d, 1.0 - d, -0.5);
            }
        } else if (state.starts_with("Beater")) {
            for (int d = 0; d < 3; ++d) add(fmt::format("{}{}", state, d), 7, d, d - 1.0, 0.5);
        } else if (state.starts_with("Rammet")) {
            add(state + "A", 1, -1, -1.0, 0.5);
            add(state + "B", 2, -1, 1.0, 0.5);
        } else {
            const bool defensive = state.find("Defend") != std::string::npos;
            add(state + "Wide", 7, -1, -1.0, defensive ? -1.0 : 1.0);
            add(state + "Near", 7 | 32, -1, 1.0, defensive ? -0.5 : 1.5);
        }
        lists += fmt::format("<TRANSFERLIST = eFT_{}>\n{{\n\tformotions =", state);
        for (const auto& n : names) lists += " " + n;
        lists += " NULL\n}\n";
    }
    return out + "\n" + lists;
}

inline Stadium demo_stadium() { return {"", heightmap_csv(), race_path(), formotion_db(), 0.0}; }

inline std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The world of a match in the stadium, built as the match set-up builds it;
// files that do not read are left out, as the set-up leaves them out.
inline kro_sim::World build_world(const Stadium& s, const kro_sim::Console& console, std::uint32_t seed) {
    kro_sim::World w = kro_sim::World::create(console, seed);
    if (auto maps = kro_formats::read_heightmap_csv(bytes_of(s.heightmap_csv)))
        w.set_height_maps(kro_sim::height_maps_from(*maps));
    kro_formats::SplineFile file;
    kro_formats::Spline spline{"racepath", {}};
    for (const auto& p : s.race_path) spline.points.push_back(kro_testkit::qsp_point(p));
    file.splines.push_back(std::move(spline));
    if (auto parsed = kro_formats::SplineFile::parse(kro_testkit::write_qsp(file)))
        if (auto path = kro_sim::RacePath::create(*parsed, 1.0)) w.set_race_path(std::move(*path));
    if (auto db = kro_formats::formotion::parse(bytes_of(s.formotion_db))) w.set_formotions(*db, {nullptr, nullptr});
    w.momentum = s.momentum;
    w.reset_for_kickoff();
    return w;
}

// The same with a console filled by the stadium's script.
inline kro_sim::World build_world(const Stadium& s, std::uint32_t seed) {
    kro_sim::Console console = kro_sim::Console::create();
    console.run_script(std::string_view(s.script));
    return build_world(s, console, seed);
}

inline bool finite(const kro_sim::Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Every position and velocity of the world finite.
inline bool all_finite(const kro_sim::World& w) {
    for (const kro_sim::Player& p : w.players)
        if (!finite(p.pos) || !finite(p.vel) || !finite(p.fwd)) return false;
    for (const kro_sim::Rammet& r : w.rammets)
        if (!finite(r.pos) || !finite(r.vel)) return false;
    return finite(w.ball_pos) && finite(w.ball_vel);
}

}  // namespace kro_sim_fixture
