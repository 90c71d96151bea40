/*
 * Checks the listing helpers against small literal inputs: neighbouring case twins collapse to the
 * first spelling, movie names come from .tgq paths, and a folder's .cli entries come back in path
 * order.
 */
#include "kro_studio/screens_tools.hpp"

#include <fstream>
#include <random>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace kro_studio {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

TEST(PackToolLists, CaseTwinsMoviesAndCounts) {
    Names a{"Alpha", "alpha", "ALPHA", "beta"};
    dedup_names_ignore_case(a);
    EXPECT_EQ(a, (Names{"Alpha", "beta"}));
    // The twins "a" and "A" are kept apart by "b", so both stay: just neighbours are merged.
    Names b{"a", "b", "A"};
    dedup_names_ignore_case(b);
    EXPECT_EQ(b, (Names{"a", "b", "A"}));

    const Names paths{"movies/Intro.TGQ", "movies/intro.part.tgq", "movies/intro.tgq.bak", "top.tgq", "x/y.txt"};
    EXPECT_EQ(movie_names(paths), (Names{"Intro", "intro", "top"}));
    EXPECT_EQ(count_texts({{"textures", 3}, {"movies", 1}}), (Names{"1 movies", "3 textures"}));
}

TEST(TuningScriptListing, ScriptsOfAFolderInPathOrder) {
    std::random_device rd;
    const fs::path root = fs::temp_directory_path() / fmt::format("kro-studio-tuning-{}", rd());
    // A directory whose name ends in .cli is listed too, while the bare name "cli" is not.
    fs::create_directories(root / "old.cli");
    for (const char* name : {"match.cli", "Aim.CLI", "notes.txt", "cli", "x.Cli"}) std::ofstream(root / name) << "x";
    EXPECT_EQ(tuning_scripts_in(root),
              (std::vector<fs::path>{root / "Aim.CLI", root / "match.cli", root / "old.cli", root / "x.Cli"}));
    EXPECT_TRUE(tuning_scripts_in(root / "missing").empty());
    fs::remove_all(root);
}

}  // namespace
}  // namespace kro_studio
