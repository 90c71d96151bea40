/*
 * Checks where a save is placed and how a FileSaveDevice writes, reads and removes it on a real
 * file system. Beside the save lies a side file that records the rule packs it was written with,
 * and the tests follow both files through repeated saves, damage, removal and a writer killed
 * halfway. The fixture's devices share one temporary folder by default, so a later device finds
 * what an earlier one left there. Two tests need POSIX calls for hard links and child processes.
 */
#include "kro_game/frontend/fe_saves.hpp"

#include <chrono>
#include <csignal>
#include <thread>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "kro_testkit/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace kro_game::fe_saves;
using kro_records::Rules;

using kro_testkit::read_text;
using kro_testkit::write_text;
std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

class SaveDevice : public ::testing::Test {
protected:
    void TearDown() override {
        std::error_code ec;
        fs::permissions(dir_ / "locked", fs::perms::owner_all, ec);
    }
    // Each call makes a new device, and without a folder it opens the same one again, so a test
    // can save once more with other packs as a later game would. The warn callback keeps a pointer
    // to the fixture, so a device must not outlive its test.
    FileSaveDevice device(Rules packs, fs::path folder = {}) {
        if (folder.empty()) folder = dir_ / "saves";
        auto d = save_folder(SaveEnv{folder.string(), {}, {}, {}}, std::move(packs));
        d->warn = [this](std::string_view line) { warnings_.emplace_back(line); };
        return std::move(*d);
    }
    // Must stay above dir_, which is initialised from it: members are set up in the order they are
    // declared.
    kro_testkit::TempDir tmp_{"kro-saves"};
    const fs::path dir_ = tmp_.path;
    std::vector<std::string> warnings_;
};

TEST(SaveFolder, PlacesOfTheSave) {
    const fs::path documents_save = fs::path("/docs") / "RU Rezez Saves" / GAME_FOLDER / GAME_FOLDER;
    struct Case {
        SaveEnv env;
        std::optional<fs::path> save_file;
    };
    // The first place that is set wins, in the order of the fields. An empty first field still
    // counts as set and gives a bare relative name, while an empty second one is passed over for
    // the home folder. With nothing set there is no place at all.
    const Case cases[] = {
        {{"/s", "/docs", "/p", "/h"}, fs::path("/s") / "Edric Fallow - Skyvault WC"},
        {{"", {}, {}, "/h"}, fs::path("Edric Fallow - Skyvault WC")},
        {{{}, "/docs", "/p", "/h"}, documents_save},
        {{{}, "", {}, "/h"}, fs::path("/h/Documents/RU Rezez Saves") / GAME_FOLDER / GAME_FOLDER},
        {{{}, {}, "/p", "/h"}, fs::path("/p/Documents/RU Rezez Saves") / GAME_FOLDER / GAME_FOLDER},
        {{{}, {}, {}, "/h"}, fs::path("/h/Documents/RU Rezez Saves") / GAME_FOLDER / GAME_FOLDER},
        {{{}, {}, {}, {}}, std::nullopt},
    };
    for (const Case& c : cases) {
        auto files = save_files(c.env);
        ASSERT_EQ(files.has_value(), c.save_file.has_value());
        if (!files) continue;
        EXPECT_EQ(files->save_file, *c.save_file);
        EXPECT_EQ(files->folder, c.save_file->parent_path());
    }
    // The suffix is added to the whole name and replaces no extension, so save.dat keeps its .dat.
    EXPECT_EQ(side_file_path("/s/Edric Fallow - Skyvault WC"), fs::path("/s/Edric Fallow - Skyvault WC.remaster.ron"));
    EXPECT_EQ(side_file_path("/s/save.dat"), fs::path("/s/save.dat.remaster.ron"));
}

TEST_F(SaveDevice, SideFileIsByteExactAndOnlyEverGrows) {
    const FileSaveDevice first = device({{"fast.play", "1.0"}});
    EXPECT_EQ(first.write(bytes("image one")), WRITE_DONE);
    const fs::path side = side_file_path(first.files.save_file);
    EXPECT_EQ(read_text(first.files.save_file), "image one");
    // The inner lines end in CR LF but the last one in LF alone, and the comparison is byte for
    // byte.
    EXPECT_EQ(read_text(side), "(\r\n    rules: [\r\n        (\"fast.play\", \"1.0\"),\r\n    ],\r\n)\n");

    // A save with the same packs leaves the side file alone, its time included.
    const auto stamp = fs::last_write_time(side);
    // Moved back an hour so that a rewrite would show even where file times are coarse. The time
    // is then read back, as the file system may have rounded it.
    fs::last_write_time(side, stamp - std::chrono::hours(1));
    const auto old_stamp = fs::last_write_time(side);
    EXPECT_EQ(device({{"fast.play", "1.0"}}).write(bytes("image two")), WRITE_DONE);
    EXPECT_EQ(fs::last_write_time(side), old_stamp);
    EXPECT_EQ(read_text(first.files.save_file), "image two");
    // No pack on: nothing to add, the side file stays.
    EXPECT_EQ(device({}).write(bytes("image three")), WRITE_DONE);
    EXPECT_EQ(fs::last_write_time(side), old_stamp);

    // A newer version and a second pack are added after the recorded pairs.
    EXPECT_EQ(device({{"more.ball", "0.1"}, {"fast.play", "1.1"}, {"fast.play", "1.0"}}).write(bytes("4")),
              WRITE_DONE);
    // Pairs are compared whole: fast.play 1.1 is new although fast.play 1.0 is recorded, and the
    // repeated 1.0 is not added twice. The new pairs keep the order in which the device was given
    // them.
    EXPECT_EQ(read_side_rules(first.files.save_file),
              (Rules{{"fast.play", "1.0"}, {"more.ball", "0.1"}, {"fast.play", "1.1"}}));
    EXPECT_EQ(read_text(side).substr(0, 3), "(\r\n");
    EXPECT_TRUE(read_text(side).ends_with("],\r\n)\n"));
    EXPECT_TRUE(warnings_.empty());
}

TEST_F(SaveDevice, NoPackAndNoSideFileWritesNone) {
    const FileSaveDevice d = device({});
    EXPECT_EQ(d.write(bytes("x")), WRITE_DONE);
    EXPECT_TRUE(fs::exists(d.files.save_file));
    EXPECT_FALSE(fs::exists(side_file_path(d.files.save_file)));
}

TEST_F(SaveDevice, DamagedSideFileIsKeptAsideBeforeItIsReplaced) {
    const FileSaveDevice d = device({{"p", "2"}});
    // Nothing has been saved yet, so the folder is made here for the damaged file to go in.
    fs::create_directories(d.files.folder);
    const fs::path side = side_file_path(d.files.save_file);
    // Cut off in the middle of a pair: it reads as no rules instead of failing.
    write_text(side, "(rules: [(\"broken\"");
    EXPECT_TRUE(read_side_rules(d.files.save_file).empty());

    // With no pack on a damaged file is left as it is.
    EXPECT_EQ(device({}).write(bytes("a")), WRITE_DONE);
    EXPECT_EQ(read_text(side), "(rules: [(\"broken\"");

    // This device has a pair to record, so the damaged file is moved to .bak first and a new one
    // holds only that pair.
    EXPECT_EQ(d.write(bytes("b")), WRITE_DONE);
    EXPECT_EQ(read_side_rules(d.files.save_file), (Rules{{"p", "2"}}));
    fs::path bak = side;
    bak += ".bak";
    EXPECT_EQ(read_text(bak), "(rules: [(\"broken\"");

    write_text(side, "\xff\xfe not text");
    EXPECT_TRUE(read_side_rules(d.files.save_file).empty());
}

TEST_F(SaveDevice, OperationsAndTheirResults) {
    const FileSaveDevice d = device({{"p", "1"}}, dir_ / "a" / "b");
    EXPECT_FALSE(d.exists());
    EXPECT_EQ(d.read(100).error(), ReadFailure{0});
    EXPECT_FALSE(d.remove());
    // The folder and its parent were both missing at the start; once check has answered, the
    // folder is there.
    EXPECT_EQ(d.check(), (CheckResult{true, UINT64_MAX}));
    EXPECT_TRUE(fs::is_directory(dir_ / "a" / "b"));

    EXPECT_EQ(d.write(bytes("0123456789")), WRITE_DONE);
    EXPECT_TRUE(d.exists());
    // The argument is an upper limit: 4 gives the first four of the ten bytes, 100 gives all ten
    // without an error.
    EXPECT_EQ(d.read(4).value(), bytes("0123"));
    EXPECT_EQ(d.read(100).value(), bytes("0123456789"));

    // Removing a missing save leaves the side file; removing the save takes it.
    const fs::path side = side_file_path(d.files.save_file);
    // Deleted behind the device's back, so that remove finds a side file but no save.
    fs::remove(d.files.save_file);
    EXPECT_FALSE(d.remove());
    EXPECT_TRUE(fs::exists(side));
    EXPECT_EQ(d.write(bytes("again")), WRITE_DONE);
    EXPECT_TRUE(d.remove());
    EXPECT_FALSE(fs::exists(d.files.save_file));
    EXPECT_FALSE(fs::exists(side));

    // A file where the folder should be: unusable, and a save cannot be created.
    write_text(dir_ / "file", "in the way");
    // No folder can be made below a regular file, so this device can neither be used nor leave a
    // side file.
    const FileSaveDevice blocked = device({{"p", "1"}}, dir_ / "file" / "saves");
    EXPECT_FALSE(blocked.check().usable);
    EXPECT_EQ(blocked.write(bytes("x")), WRITE_NOT_CREATED);
    EXPECT_FALSE(fs::exists(side_file_path(blocked.files.save_file)));
}

TEST_F(SaveDevice, SaveNeverRewritesTheOldFileInPlace) {
    const FileSaveDevice d = device({});
    ASSERT_EQ(d.write(bytes("old progress")), WRITE_DONE);
    // A second name of the old file sees whether its bytes were touched.
    ASSERT_EQ(::link(d.files.save_file.c_str(), (dir_ / "old").c_str()), 0);
    ASSERT_EQ(d.write(bytes("new")), WRITE_DONE);
    // Writing in place would have changed the bytes under both names. The link still shows the old
    // ones, so the new save is another file put under the save's name.
    EXPECT_EQ(read_text(dir_ / "old"), "old progress");
    EXPECT_EQ(read_text(d.files.save_file), "new");
    for (const auto& e : fs::directory_iterator(d.files.folder))
        EXPECT_FALSE(e.path().string().ends_with(".part")) << e.path();
}

TEST_F(SaveDevice, KilledSaveLeavesTheOldSaveWhole) {
    const FileSaveDevice d = device({});
    const std::string old(4096, 'o');
    ASSERT_EQ(d.write(bytes(old)), WRITE_DONE);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // 64 MiB makes each write long enough to be caught in progress. The child saves in an
        // endless loop and so never returns into the test runner.
        const std::vector<std::uint8_t> big(std::size_t{64} << 20, 'n');
        for (;;) (void)d.write(big);
    }
    // Kill the writer while its temporary file is being written.
    bool seen = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!seen && std::chrono::steady_clock::now() < until) {
        for (const auto& e : fs::directory_iterator(d.files.folder))
            if (e.path().string().ends_with(".part")) seen = true;
        if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Checked only after the child is killed and reaped, so a failure here leaves no writer
    // running.
    EXPECT_TRUE(seen);
    // The save is the old one or a whole new one, never a part.
    const std::string now = read_text(d.files.save_file);
    // The loop may have finished some saves before the kill, so the full 64 MiB of n is as valid
    // as the old 4096 bytes.
    EXPECT_TRUE(now == old || now == std::string(std::size_t{64} << 20, 'n')) << now.size();
    EXPECT_EQ(d.read(8192).value().size(), now.size() < 8192 ? now.size() : 8192u);
    // The next game's first save clears what the killed one left.
    const pid_t next = ::fork();
    ASSERT_GE(next, 0);
    // The next game is a process of its own. It leaves through _exit, which skips the destructors
    // that would otherwise delete the temporary folder under the parent, and hands its result back
    // as the exit status.
    if (next == 0) _exit(d.write(bytes("next game")) == WRITE_DONE ? 0 : 1);
    ASSERT_EQ(::waitpid(next, &status, 0), next);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (const auto& e : fs::directory_iterator(d.files.folder))
        EXPECT_FALSE(e.path().string().ends_with(".part")) << e.path();
    EXPECT_EQ(read_text(d.files.save_file), "next game");
}

}  // namespace
