#include "kro_os/file.hpp"

#include <filesystem>
#include <random>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {
struct TempDir {
    fs::path path = fs::temp_directory_path() /
                    ("kro-os-test-" + std::to_string(std::random_device{}()));
    TempDir() { fs::create_directories(path); }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};
}  // namespace

TEST(OsFile, WriteReadReplaceRoundTrip) {
    TempDir dir;
    const fs::path a = dir.path / "a.part";
    const fs::path b = dir.path / "b";
    ASSERT_TRUE(kro_os::write_whole(a, "first\r\n"));
    ASSERT_TRUE(kro_os::write_whole(b, "old"));
    ASSERT_TRUE(kro_os::replace(a, b));
    EXPECT_FALSE(fs::exists(a));
    EXPECT_EQ(kro_os::read_text(b).value(), std::optional<std::string>("first\r\n"));
}

TEST(OsFile, MissingFileIsNoneAndOtherFailuresNameThePath) {
    TempDir dir;
    EXPECT_EQ(kro_os::read_text(dir.path / "none").value(), std::nullopt);
    // A folder opens read-only but cannot be read as a file.
    auto folder = kro_os::read_text(dir.path);
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error(), dir.path.string() + ": Is a directory");
    auto bad = kro_os::write_whole(dir.path / "no" / "such" / "file", "x");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), (dir.path / "no" / "such" / "file").string() + ": No such file or directory");
    EXPECT_FALSE(kro_os::replace(dir.path / "none", dir.path / "other"));
}
