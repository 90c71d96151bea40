/*
 * Searches a throwaway folder tree from three levels down, expecting the list at its top and
 * nothing for an absent name.
 */
#include "kro_os/installed.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

namespace fs = std::filesystem;

namespace {

TEST(FindInstalled, FromTheWorkingFolderUpwardsRegularFilesOnly) {
    const fs::path root = fs::temp_directory_path() / ("kro-installed-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "a/b/c");
    // Lies nearer the working folder than the real list, so the search must pass over it.
    fs::create_directories(root / "a/b/remastered/fonts.txt");  // a folder is no list
    fs::create_directories(root / "remastered");
    std::ofstream(root / "remastered/fonts.txt") << "fallback = x.ttf\n";
    const fs::path old = fs::current_path();
    fs::current_path(root / "a/b/c");
    const auto found = kro_os::find_installed("remastered/fonts.txt");
    const auto missing = kro_os::find_installed("remastered/no-such-list.txt");
    // Restored before the assertions, since a failed ASSERT_TRUE returns at once.
    fs::current_path(old);
    ASSERT_TRUE(found);
    // Canonical forms compare equal even if the temporary folder is reached through a link.
    EXPECT_EQ(fs::weakly_canonical(*found), fs::weakly_canonical(root / "remastered/fonts.txt"));
    EXPECT_FALSE(missing);
    fs::remove_all(root);
}

}  // namespace
