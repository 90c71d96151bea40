/*
 * Checks the reading of save files, the place where the save is looked for, and the making,
 * listing, pruning and restoring of backups. Save contents come from SaveBytes, which lays out the
 * header and slots and computes the check. The backup tests work on real files in a temporary
 * folder and pass in their own times, so folder names are known in advance. A restore first checks
 * the copy, then backs up the current save, then replaces it.
 */
#include "kro_launcher/files/save_file.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include "kro_os/file.hpp"
#include "save_bytes.hpp"
#include "temp_dir.hpp"

namespace kro_launcher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::read_file;
using testing::SaveBytes;
using testing::TempDir;
using testing::write_file;

std::vector<std::uint8_t> bytes_of(std::size_t n, std::uint32_t count, std::uint32_t slot_size) {
    std::vector<std::uint8_t> b(n, 0);
    // Below 20 bytes there is no room for the header's five words, so the bytes stay zero and the
    // length alone has to be refused.
    if (n >= 20) {
        SaveBytes::put32(b, 4, count);
        SaveBytes::put32(b, 12, slot_size);
        // Sealing comes last because the check covers the words written just before.
        SaveBytes::seal(b);
    }
    return b;
}

TEST(ReadSave, SizesAndCountsReadOrFailAsTheHeaderSays) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::optional<std::string> error;  // none: reads
        std::size_t slots = 0;
    };
    // A save needs 20 + count * (slot size + 8) bytes: four slots of 100 make 20 + 4 * 108 = 452,
    // and one byte less fails. Counts from 1 to 16 are accepted, and a slot size of 0 is allowed.
    const Case cases[] = {
        {"19 bytes", bytes_of(19, 4, 100), "too short for a save"},
        {"count 0", bytes_of(20, 0, 100), "0 slots: not a save"},
        {"count 17", bytes_of(20, 17, 100), "17 slots: not a save"},
        {"four 100-byte slots in 452 bytes", bytes_of(452, 4, 100), std::nullopt, 4},
        {"four 100-byte slots in 451 bytes", bytes_of(451, 4, 100), "shorter than its slots"},
        {"one empty slot in 28 bytes", bytes_of(28, 1, 0), std::nullopt, 1},
        {"one empty slot in 27 bytes", bytes_of(27, 1, 0), "shorter than its slots"},
        {"16 slots", bytes_of(20 + 16 * 8, 16, 0), std::nullopt, 16},
        // (0xFFFFFFF8 + 8) wraps to 0 in 32 bits and would need only 20 bytes.
        {"slot size 0xFFFFFFF8", bytes_of(64, 1, 0xFFFFFFF8), "shorter than its slots"},
        {"slot size 0xFFFFFFF8, 16 slots", bytes_of(64, 16, 0xFFFFFFF8), "shorter than its slots"},
    };
    for (const Case& c : cases) {
        const auto got = read_save(c.bytes);
        if (c.error) {
            ASSERT_FALSE(got) << c.what;
            EXPECT_EQ(got.error(), *c.error) << c.what;
        } else {
            // The streamed error() is evaluated only when the assertion fails, which is when there
            // is an error to read.
            ASSERT_TRUE(got) << c.what << ": " << got.error();
            EXPECT_EQ(got->slots.size(), c.slots) << c.what;
            EXPECT_TRUE(got->intact) << c.what;
        }
    }
}

TEST(ReadSave, SummariesLastUsedAndTheCheck) {
    SaveBytes s;
    s.last_used = 2;
    // Byte 0 of a slot says whether it is in use and byte 1 is its card count. Bytes not given
    // here are zero.
    s.summaries = {{0}, {1, 3, 2, 4, 1, 5, 6}, {9, 7}, {0, 99}};
    s.extra = 5;
    const auto read = read_save(s.build());
    ASSERT_TRUE(read) << read.error();
    ASSERT_EQ(read->slots.size(), 4U);
    EXPECT_FALSE(read->slots[0].in_use);
    EXPECT_EQ(read->slots[1], (SlotSummary{true, 3, 2, 4, 1, 5, 6}));
    EXPECT_TRUE(read->slots[2].in_use);  // any non-zero byte is in use
    EXPECT_EQ(read->slots[2].cards, 7);
    // The card count is read even where the in-use byte is 0.
    EXPECT_EQ(read->slots[3].cards, 99);
    EXPECT_EQ(read->last_used, 2U);
    EXPECT_TRUE(read->intact);

    // The extra bytes count in the check; a damaged check still reads.
    auto bytes = s.build();
    // The last byte is one of the five extra ones, and the check is not computed again after the
    // change.
    bytes.back() ^= 0x40;
    const auto changed = read_save(bytes);
    ASSERT_TRUE(changed);
    EXPECT_FALSE(changed->intact);
    // This flips one bit of the stored check after sealing, so slots and last_used must read just
    // as before.
    s.damaged = true;
    const auto damaged = read_save(s.build());
    ASSERT_TRUE(damaged);
    EXPECT_FALSE(damaged->intact);
    EXPECT_EQ(damaged->slots, read->slots);
    EXPECT_EQ(damaged->last_used, 2U);
}

TEST(SaveFilePath, FollowsTheGamesPlace) {
    const fs::path name = "Edric Fallow - Skyvault WC";
    // The name appears twice under Documents, as the folder and as the file in it. The third value
    // is preferred to the fourth, and the first overrides both and holds the file directly,
    // without a folder of that name.
    EXPECT_EQ(save_file_path({std::nullopt, std::nullopt, std::nullopt, "/home/ann"}),
              fs::path("/home/ann/Documents/RU Rezez Saves") / name / name);
    EXPECT_EQ(save_file_path({std::nullopt, std::nullopt, "/u/ann", "/home/ann"}),
              fs::path("/u/ann/Documents/RU Rezez Saves") / name / name);
    // KRO_SAVE_DIR moves the game's save; the launcher follows it.
    EXPECT_EQ(save_file_path({"/saves", std::nullopt, std::nullopt, "/home/ann"}), fs::path("/saves") / name);
    EXPECT_EQ(save_file_path({}), std::nullopt);
}

TEST(TimeStamp, UtcWithDashes) {
    using namespace std::chrono;
    // Fractions of a second are dropped, not rounded.
    EXPECT_EQ(time_stamp(sys_days{2024y / May / 1} + 13h + 45min + 9s + 700ms), "2024-05-01 13-45-09");
    // A time before 1970 is held at the epoch instead of giving 1969-12-31 23-59-55.
    EXPECT_EQ(time_stamp(system_clock::time_point{} - 5s), "1970-01-01 00-00-00");
}

// A save outside the backups folder and a fixed start time. Tests pass an offset from t0, so two
// calls with the same offset fall in the same second.
struct Backups : ::testing::Test {
    TempDir dir;
    fs::path save = dir.path() / "saves" / "Edric Fallow - Skyvault WC";
    fs::path backups = dir.path() / "library" / "backups";
    std::chrono::system_clock::time_point t0 = std::chrono::sys_days{std::chrono::year{2025} / 3 / 14};

    void SetUp() override { write_file(save, SaveBytes{}.text()); }
    fs::path backup(bool playing, std::chrono::seconds at) {
        auto made = make_backup(save, backups, playing, t0 + at);
        // EXPECT and not ASSERT, since ASSERT can only be used in functions returning void. A
        // failed backup gives an empty path.
        EXPECT_TRUE(made) << made.error();
        return made.value_or(fs::path());
    }
};

TEST_F(Backups, PlayKeepsItsNewestFiveAndNeverPrunesThePlayers) {
    backup(false, 0s);
    // Six backups before playing, one more than is kept: that of second 1 is pruned. With the
    // player's own of seconds 0 and 10, seven remain.
    for (int i = 1; i <= 6; ++i) backup(true, std::chrono::seconds(i));
    backup(false, 10s);
    write_file(backups / "notes" / "readme.txt", "not a backup");
    const auto list = list_backups(backups);
    ASSERT_EQ(list.size(), 7U);
    EXPECT_EQ(list[0].stamp, "2025-03-14 00-00-10");
    EXPECT_FALSE(list[0].before_playing);
    for (int i = 1; i <= 5; ++i) {
        // The list is newest first, so entry 1 is second 6 and entry 5 is second 2.
        EXPECT_EQ(list[i].stamp, fmt::format("2025-03-14 00-00-0{}", 7 - i));
        EXPECT_TRUE(list[i].before_playing);
        EXPECT_EQ(list[i].save.parent_path().filename(), list[i].stamp + " before playing");
    }
    EXPECT_EQ(list[6].stamp, "2025-03-14 00-00-00");
    EXPECT_FALSE(fs::exists(backups / "2025-03-14 00-00-01 before playing"));
    EXPECT_TRUE(fs::exists(backups / "notes" / "readme.txt"));
}

TEST_F(Backups, CopiesTheSideFileAndOneSecondSharesAFolder) {
    write_file(kro_records::side_file_path(save), "(rules: [])\r\n");
    const fs::path first = backup(false, 0s);
    EXPECT_EQ(read_file(first), SaveBytes{}.text());
    // The side file is copied byte for byte; its CRLF line end stays.
    EXPECT_EQ(read_file(kro_records::side_file_path(first)), "(rules: [])\r\n");
    SaveBytes later;
    later.last_used = 3;
    write_file(save, later.text());
    // A second backup of the same kind within one second goes to the same folder and replaces the
    // copy there.
    EXPECT_EQ(backup(false, 0s), first);
    EXPECT_EQ(read_file(first), later.text());
    EXPECT_EQ(list_backups(backups).size(), 1U);
}

TEST_F(Backups, ALaunchersTemporaryFilesAreClearedOnceItIsGone) {
    // The pid of a launcher that has ended, and of one that runs.
    const pid_t gone = ::fork();
    ASSERT_GE(gone, 0);
    // _exit leaves without running the exit handlers the child inherited from the test program.
    if (gone == 0) _exit(0);
    // Until it is waited for, an ended child stays in the process table and its pid would still
    // seem to be running.
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    const auto temp = [](const fs::path& file, pid_t pid) {
        return kro_os::temporary_path(file, pid, 0);
    };
    // Killed while copying the save, and while copying the side file.
    const fs::path killed = backups / "2025-03-14 00-00-01 before playing";
    // This folder holds nothing but the temporary file, so once that is cleared the folder must go
    // as well.
    write_file(temp(killed / kro_records::GAME_FOLDER, gone), "half a save");
    const fs::path side_killed = backup(true, 2s);
    write_file(temp(kro_records::side_file_path(side_killed), gone), "half a side file");
    // Another launcher's copy under way, and a folder of the player's.
    const fs::path running = backups / "2025-03-14 00-00-03 before playing";
    // The parent process is sure to be another process than this one, and its pid stands in for
    // the second launcher.
    write_file(temp(running / kro_records::GAME_FOLDER, ::getppid()), "under way");
    fs::create_directories(backups / "empty");
    backup(true, 4s);
    EXPECT_FALSE(fs::exists(killed));
    // Only the copied save is left: the half-written side file is gone and the finished copy
    // beside it was not touched.
    EXPECT_EQ(std::distance(fs::directory_iterator(side_killed.parent_path()), fs::directory_iterator{}), 1);
    EXPECT_TRUE(fs::exists(temp(running / kro_records::GAME_FOLDER, ::getppid())));
    EXPECT_TRUE(fs::is_directory(backups / "empty"));
    // The copies of seconds 2 and 4. The folder with a copy under way has no finished save and is
    // not listed.
    EXPECT_EQ(list_backups(backups).size(), 2U);
}

TEST_F(Backups, AMissingSaveIsAnErrorNamingIt) {
    fs::remove(save);
    const auto made = make_backup(save, backups, false, t0);
    ASSERT_FALSE(made);
    EXPECT_TRUE(made.error().starts_with(save.string() + ": ")) << made.error();
    EXPECT_TRUE(list_backups(backups).empty());  // a folder without a copy is not listed
    // A backups folder that does not exist gives an empty list, not an error.
    EXPECT_TRUE(list_backups(dir.path() / "nowhere").empty());
}

TEST_F(Backups, RestoreBacksUpFirstAndPutsTheCopyInPlace) {
    SaveBytes old;
    old.damaged = true;  // a damaged check does not stop a restore
    old.last_used = 4;
    write_file(save, old.text());
    const fs::path copy = backup(false, 0s);
    SaveBytes now;
    now.last_used = 2;
    write_file(save, now.text());
    write_file(kro_records::side_file_path(save), "(rules: [(\"a\", \"1\")])\n");
    ASSERT_TRUE(restore_backup(copy, save, backups));
    EXPECT_EQ(read_file(save), old.text());
    // The copy had no side file: the save's goes.
    EXPECT_FALSE(fs::exists(kro_records::side_file_path(save)));
    const auto list = list_backups(backups);
    ASSERT_EQ(list.size(), 2U);  // the replaced save was backed up first
    // Newest first, so entry 0 is the backup the restore made, and it includes the side file.
    EXPECT_EQ(read_file(list[0].save), now.text());
    EXPECT_EQ(read_file(kro_records::side_file_path(list[0].save)), "(rules: [(\"a\", \"1\")])\n");
}

TEST_F(Backups, ACopyThatIsNotASaveIsNeverPutInPlace) {
    const fs::path copy = backup(false, 0s);
    // One byte short of a header.
    write_file(copy, std::string(19, 'x'));
    const auto restored = restore_backup(copy, save, backups);
    ASSERT_FALSE(restored);
    EXPECT_EQ(restored.error(), "too short for a save");
    EXPECT_EQ(read_file(save), SaveBytes{}.text());
    // The copy is refused before anything else happens, so not even a backup of the current save
    // is made.
    EXPECT_EQ(list_backups(backups).size(), 1U);
}

TEST_F(Backups, RestoreIntoAFolderThatIsGone) {
    const fs::path copy = backup(false, 0s);
    fs::remove_all(save.parent_path());
    // The restore has to create the save's folder again before it can write there.
    ASSERT_TRUE(restore_backup(copy, save, backups));
    EXPECT_EQ(read_file(save), SaveBytes{}.text());
    EXPECT_EQ(list_backups(backups).size(), 1U);  // nothing to back up first
}

}  // namespace
}  // namespace kro_launcher
