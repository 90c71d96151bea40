#include <array>
#include <cmath>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "demodata.hpp"
#include "kro_formats/formotion.hpp"
#include "kro_testkit/qsp_writer.hpp"

namespace kro_demodata {

namespace {

constexpr double PI = 3.14159265358979323846;

// The match set-up scales a race path by the world's race speed
// (`SeekerGame.Spline.SplineBaseSpeed`, 0.4 by default): path files hold
// positions in units of 1 / 0.4 world units.
constexpr double PATH_UNITS_PER_WORLD_UNIT = 1.0 / 0.4;

// A closed, level loop over the pitch: 64 points on an ellipse 80 by 40 world
// units, each facing along the loop (a turn about the vertical axis), gently
// rising and falling.
std::vector<std::uint8_t> race_path() {
    kro_formats::SplineFile file;
    kro_formats::Spline spline{"racepath", {}};
    constexpr int COUNT = 64;
    for (int i = 0; i < COUNT; ++i) {
        const double t = 2 * PI * i / COUNT;
        const double k = PATH_UNITS_PER_WORLD_UNIT;
        const double x = k * 80 * std::cos(t), z = k * 40 * std::sin(t), y = k * (28 + 4 * std::sin(2 * t));
        const double tx = -80 * std::sin(t), tz = 40 * std::cos(t);
        // Forward (row 2 of the frame) of a turn by a about y is (-sin a, 0, cos a).
        const double a = std::atan2(-tx, tz);
        spline.points.push_back(kro_testkit::qsp_point({0, static_cast<float>(std::sin(a / 2)), 0,
                                                        static_cast<float>(std::cos(a / 2)), static_cast<float>(x),
                                                        static_cast<float>(y), static_cast<float>(z), 0}));
    }
    file.splines.push_back(std::move(spline));
    return kro_testkit::write_qsp(file);
}

// Three maps of 20 x 10 relative heights (1.0 is the goal height), one line
// of ten values per x index: a shallow bowl, a ridge across the middle, flat.
std::string heightmaps() {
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

// Flat maps: the shared fallback for stadiums without their own file.
std::string flat_heightmaps() {
    std::string out;
    for (int row = 0; row < 60; ++row) out += "1.0,1.0,1.0,1.0,1.0,1.0,1.0,1.0,1.0,1.0\r\n";
    return out;
}

// One formotion: three waypoints over `timesteps` ticks, drifting to the
// side given by `side` (-1 or 1) and forward by `ahead`.
std::string formotion(std::string_view name, int flags, int defend, double side, double ahead) {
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

// Every state gets a transfer list: formation states two formotions for
// every lane (one marked for the near-goal situation), the defence AI one
// per defence variant and variant flag, beaters one per defence variant,
// Rammets one for each of the two.
std::string formotion_db() {
    using kro_formats::FORMOTION_STATES;
    std::string out = "<VERSION = 1>\n\n";
    std::string lists;
    for (std::size_t s = 0; s < FORMOTION_STATES.size(); ++s) {
        const std::string state(FORMOTION_STATES[s]);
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

// A challenge of kind 1 (rings): the first side's three chasers and the Pellock.
constexpr std::string_view RING_CHALLENGE =
    "<MATCH_DESCRIPTION>\r\n{\r\n\tmatchtype = Challenge\r\n\tmatchsubtype = 1\r\n}\r\n"
    "<player>\r\n{\r\n\ttype = eChaser\r\n\tsubtypeindex = 0\r\n\tteam = 0\r\n}\r\n"
    "<player>\r\n{\r\n\ttype = eChaser\r\n\tsubtypeindex = 1\r\n\tteam = 0\r\n}\r\n"
    "<player>\r\n{\r\n\ttype = eChaser\r\n\tsubtypeindex = 2\r\n\tteam = 0\r\n}\r\n"
    "<ball>\r\n{\r\n\ttype = ePellock\r\n}\r\n";

}  // namespace

void write_match_data(const fs::path& root) {
    write_file(root, "stadium/england/gfx/england.qsp", race_path());
    write_text(root, "stadium/england/gfx/heightmap.csv", heightmaps());
    write_text(root, "stadium/sum_fe/gfx/heightmap.csv", flat_heightmaps());
    write_text(root, "match/morvd/formotionDB.txt", formotion_db());
    write_text(root, "match/cpass/matchdesc.txt", RING_CHALLENGE);
}

}  // namespace kro_demodata
