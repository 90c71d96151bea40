// Every studio test runs on a library of its own, never the machine's: the
// process's active packs, read at their first use, come from an empty one,
// and so do those of the programs the tests start.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "kro_packs/active.hpp"
#include "kro_packs/profile.hpp"
#include "kro_testkit/temp_dir.hpp"

namespace {

struct OwnLibrary : ::testing::Environment {
    std::unique_ptr<kro_testkit::TempDir> library;
    void SetUp() override {
        library = std::make_unique<kro_testkit::TempDir>("kro-studio-library");
        ::setenv("KRO_LIBRARY", library->path.c_str(), 1);
        for (const char* name : {"KRO_PROFILE", "KRO_LOOKS", "KRO_HUD_SCENES", "KRO_SCREEN_PACK"}) ::unsetenv(name);
    }
    void TearDown() override { library.reset(); }
};

OwnLibrary* const own_library = [] {
    auto* e = new OwnLibrary;
    ::testing::AddGlobalTestEnvironment(e);
    return e;
}();

TEST(OwnLibrary, TheProcessReadsAnEmptyLibraryOfItsOwn) {
    EXPECT_EQ(kro_packs::library_dir(kro_packs::Environment::from_process()), own_library->library->path);
    EXPECT_TRUE(kro_packs::active_packs().packs.empty());
}

}  // namespace
