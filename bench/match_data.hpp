#pragma once
// A small game data folder for the headless match benchmarks (start-up and
// team scripts, a race path and the formation motions) and its match world.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "kro_formats/formotion.hpp"
#include "kro_game/match/sim.hpp"
#include "kro_testkit/qsp_writer.hpp"

namespace kro_bench {

// One formotion of three waypoints per formation state.
inline std::string formotion_db() {
    std::string out = "<VERSION = 1>\n";
    std::string lists;
    for (const std::string_view state : kro_formats::FORMOTION_STATES) {
        out += fmt::format("<FORMOTION>\n{{\n\tname = {}A\n\tflags = 7\n\ttimesteps = 48\n", state);
        for (int k = 0; k < 3; ++k)
            out += fmt::format(
                "\t<WAYPOINT>\n\t{{\n\t\ttime = {};\n\t\tpos = {} 0.1 {};\n\t\tvel = 0.5 0 0.5;\n"
                "\t\theading = 0 0 1;\n\t\tflags = 1;\n\t}}\n",
                (k + 1) / 3.0, 0.3 * k - 0.3, 0.5 * k);
        out += "}\n";
        lists += fmt::format("<TRANSFERLIST = eFT_{}>\n{{\n\tformotions = {}A NULL\n}}\n", state, state);
    }
    return out + lists;
}

// A small game data folder: start-up and team scripts, a race path and the
// formation motions.
struct Data {
    std::filesystem::path root =
        std::filesystem::temp_directory_path() / fmt::format("kro-match-bench-{}", ::getpid());
    Data() {
        std::filesystem::create_directories(root / "stadium/england/gfx");
        std::filesystem::create_directories(root / "match/morvd");
        std::ofstream(root / "match/morvd/formotionDB.txt") << formotion_db();
        std::ofstream(root / "TEAM_A.cli") << "AI.ShootingSkill 0.8\n";
        std::ofstream(root / "TEAM_B.cli") << "AI.ShootingSkill 0.3\n";
        kro_formats::SplineFile file;
        kro_formats::Spline spline{"path", {}};
        for (int i = 0; i < 64; ++i)
            spline.points.push_back(kro_testkit::qsp_point({0, 0, 0, 1, static_cast<float>(i * 4 - 128), 28, 0, 0}));
        file.splines.push_back(std::move(spline));
        const auto bytes = kro_testkit::write_qsp(file);
        std::ofstream(root / "stadium/england/gfx/england.qsp", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    ~Data() {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

inline kro_game::sim::MatchWorld build(const kro_assets::GameData& data) {
    kro_game::sim::SetupSources sources;
    sources.warn = [](std::string_view) {};
    return std::move(*kro_game::sim::build_match_world_from(sources, data, {"TEAM_A.cli", "TEAM_B.cli"}, "england", "morvd", 1));
}

}  // namespace kro_bench
