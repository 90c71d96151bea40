// Every studio test runs on a library of its own, never the machine's: the
// process's active packs, read at their first use, come from an empty one,
// and so do those of the programs the tests start.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>

#include <fmt/format.h>

#include "kro_packs/active.hpp"
#include "kro_packs/profile.hpp"

namespace {

namespace fs = std::filesystem;

struct OwnLibrary : ::testing::Environment {
    fs::path root;
    void SetUp() override {
        std::random_device rd;
        root = fs::temp_directory_path() / fmt::format("kro-studio-library-{}-{}", ::getpid(), rd());
        fs::create_directories(root);
        ::setenv("KRO_LIBRARY", root.c_str(), 1);
        for (const char* name : {"KRO_PROFILE", "KRO_LOOKS", "KRO_HUD_SCENES", "KRO_SCREEN_PACK"}) ::unsetenv(name);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

OwnLibrary* const own_library = [] {
    auto* e = new OwnLibrary;
    ::testing::AddGlobalTestEnvironment(e);
    return e;
}();

TEST(OwnLibrary, TheProcessReadsAnEmptyLibraryOfItsOwn) {
    EXPECT_EQ(kro_packs::library_dir(kro_packs::Environment::from_process()), own_library->root);
    EXPECT_TRUE(kro_packs::active_packs().packs.empty());
}

}  // namespace
