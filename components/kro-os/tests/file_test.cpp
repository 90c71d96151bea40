#include "kro_os/file.hpp"

#include <cerrno>
#include <filesystem>
#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include <sys/stat.h>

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

TEST(OsFile, ReadRegularBoundsAndRefusesWhatIsNotAFile) {
    TempDir dir;
    const fs::path f = dir.path / "f";
    ASSERT_TRUE(kro_os::write_whole(f, "12345"));
    EXPECT_EQ(kro_os::read_regular(f, 5).value()->size(), 5u);
    EXPECT_EQ(kro_os::read_regular(f, 4).error(), f.string() + ": file is larger than 4 bytes");
    EXPECT_EQ(kro_os::read_regular(dir.path / "none", 9).value(), std::nullopt);
    EXPECT_EQ(kro_os::read_regular(dir.path, 9).error(), dir.path.string() + ": Is a directory");
    // A FIFO with no writer must not block the reader.
    const fs::path fifo = dir.path / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(kro_os::read_regular(fifo, 9).error(), fifo.string() + ": not a regular file");
    EXPECT_EQ(kro_os::read_regular("/dev/zero", 1 << 20).error(), "/dev/zero: not a regular file");
}

TEST(OsFile, SaveReplacesWholeAndLeavesNoTemporaryFile) {
    TempDir dir;
    const fs::path f = dir.path / "settings.ron";
    ASSERT_TRUE(kro_os::save(f, std::string_view("old")));
    const std::vector<std::uint8_t> bytes{'n', 'e', 'w', 0, 0xff};
    ASSERT_TRUE(kro_os::save(f, std::span<const std::uint8_t>(bytes)));
    auto back = kro_os::read_regular(f, 100).value();
    EXPECT_EQ(*back, bytes);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator{}), 1);
    // A failing save (target is a folder) removes its own temporary file only.
    const fs::path other = dir.path / "x.part";
    ASSERT_TRUE(kro_os::write_whole(other, "someone else's"));
    fs::create_directory(dir.path / "x");
    fs::create_directory(dir.path / "x" / "inner");
    EXPECT_FALSE(kro_os::save(dir.path / "x", std::string_view("data")));
    EXPECT_TRUE(fs::exists(other));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator{}), 3);
    // A path without a file name is refused before anything is made.
    EXPECT_EQ(kro_os::save(dir.path / "x" / "", std::string_view("data")).error(),
              (dir.path / "x" / "").string() + ": No such file or directory");
    EXPECT_EQ(kro_os::save("", std::string_view("data")).error(), ": No such file or directory");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path / "x"), fs::directory_iterator{}), 1);
}

TEST(OsFile, ConcurrentSaversAlwaysLeaveOneWholeVersion) {
    TempDir dir;
    const fs::path f = dir.path / "profile.ron";
    const std::string a(100000, 'a'), b(70000, 'b');
    std::atomic<bool> bad{false};
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop) {
            auto got = kro_os::read_text(f);
            if (got && *got && !(**got == a || **got == b)) bad = true;
        }
    });
    std::vector<std::thread> writers;
    for (int w = 0; w < 2; ++w) {
        writers.emplace_back([&, w] {
            for (int i = 0; i < 150; ++i) {
                if (!kro_os::save(f, std::string_view(w ? b : a))) bad = true;
            }
        });
    }
    for (auto& t : writers) t.join();
    stop = true;
    reader.join();
    EXPECT_FALSE(bad);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator{}), 1);
}

TEST(OsFile, FolderLockIsExclusiveUntilDropped) {
    TempDir dir;
    auto first = kro_os::try_lock_folder(dir.path);
    ASSERT_TRUE(first && *first) << (first ? "busy" : first.error());
    auto second = kro_os::try_lock_folder(dir.path);
    ASSERT_TRUE(second);
    EXPECT_FALSE(*second);
    first->reset();
    auto third = kro_os::try_lock_folder(dir.path);
    ASSERT_TRUE(third);
    EXPECT_TRUE(*third);
    EXPECT_FALSE(kro_os::try_lock_folder(dir.path / "none"));
    // Locking writes nothing into the folder.
    EXPECT_TRUE(fs::is_empty(dir.path));
}

TEST(OsFile, ReasonOfDropsTheFileOrItsTemporaryName) {
    const fs::path p = "out/a.png";
    EXPECT_EQ(kro_os::reason_of(kro_os::failure(p, ENOENT), p), "No such file or directory");
    EXPECT_EQ(kro_os::reason_of("out/a.png.4242-7.part: File too large", p), "File too large");
    EXPECT_EQ(kro_os::reason_of("out/b.png: File too large", p), "out/b.png: File too large");
    EXPECT_EQ(kro_os::reason_of("out/a.pngx: File too large", p), "out/a.pngx: File too large");
}
