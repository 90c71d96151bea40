/*
 * Checks the import of a game into the launcher's library, and the file copy beneath it. An import
 * copies into a hidden ".importing" folder, puts the result in place under the edition's id and
 * names it in profile.ron; an earlier copy waits in an ".old" folder during the exchange. The
 * tests look at the disk after success, refusal, a stop and a half-finished exchange, to see that
 * the library holds either the earlier copy or the new one, whole. The last two turn to
 * kro_os::copy_regular, which must keep the same promise for a single file.
 */
#include "kro_launcher/game/import.hpp"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <gtest/gtest.h>

#include <kro_os/file.hpp>
#include <kro_packs/profile.hpp>

#include "temp_dir.hpp"

namespace kro_launcher {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;
using testing::write_game;

// A disc that is ready to import, with verdicts filled in by hand. import_game acts on the
// verdicts it is given, so KRO.exe can be plain text here. Its outcome is Untested, which is good
// enough for an import. Tests copy a verdict and spoil one field to get a refusal.
struct Fixture {
    TempDir disc;
    TempDir library;
    GameVerdict game;
    ExeVerdict exe{Untested{}, {}, {}, 0};

    Fixture() {
        write_game(disc.path());
        write_file(disc.path() / "KRO.exe", "program");
        write_file(disc.path() / "notes.txt", "not a game file");
        game.path = disc.path();
        game.edition = std::pair{std::string("usa"), std::string("USA disc")};
        exe.path = disc.path() / "KRO.exe";
    }
};

TEST(Import, CopiesGameFilesAndNamesThemInTheProfile) {
    Fixture f;
    Progress progress;
    auto profile_file = import_game(f.game, f.exe, f.library.path(), progress);
    ASSERT_TRUE(profile_file) << profile_file.error();
    const fs::path dest = f.library.path() / "game" / "usa";
    EXPECT_EQ(*profile_file, f.library.path() / "profile.ron");
    EXPECT_EQ(read_file(dest / "ROOT" / "Data.ccd"), "root data");  // spelled as on the disc
    EXPECT_EQ(read_file(dest / "KRO.exe"), "program");
    EXPECT_FALSE(fs::exists(dest / "notes.txt"));
    EXPECT_FALSE(fs::exists(f.library.path() / "game" / ".usa.importing"));
    EXPECT_EQ(progress.done.load(), progress.total.load());

    auto profile = kro_packs::read_profile(*profile_file);
    ASSERT_TRUE(profile) << profile.error();
    kro_packs::Profile expected;
    expected.data = dest;
    expected.exe = dest / "KRO.exe";
    // Comparing whole profiles also shows that a first import sets nothing besides the two paths.
    EXPECT_EQ(*profile, expected);
}

TEST(Import, RefusalsCopyNothing) {
    Fixture f;
    Progress progress;
    GameVerdict missing = f.game;
    missing.missing_required = {"teams"};
    auto r = import_game(missing, f.exe, f.library.path(), progress);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Not the game's files: teams missing.");
    ExeVerdict bad = f.exe;
    bad.outcome = NotTheExe{"nope"};
    r = import_game(f.game, bad, f.library.path(), progress);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "This is not Skyvault Dazar Aro's KRO.exe (nope).");
    EXPECT_FALSE(fs::exists(f.library.path() / "game"));
    // A profile that could not be read or written back stops it before the copy.
    const fs::path profile = f.library.path() / "profile.ron";
    // A FIFO in the profile's place must be recognised without opening it to read, which would
    // block for want of a writer.
    ASSERT_EQ(::mkfifo(profile.c_str(), 0600), 0);
    r = import_game(f.game, f.exe, f.library.path(), progress);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), profile.string() + ": not a regular file");
    EXPECT_FALSE(fs::exists(f.library.path() / "game"));
    fs::remove(profile);
    write_file(profile, "(packs: [");
    r = import_game(f.game, f.exe, f.library.path(), progress);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with(profile.string() + ": ")) << r.error();
    EXPECT_FALSE(fs::exists(f.library.path() / "game"));
    // A profile that doesn't parse is left exactly as it was, not overwritten with a fresh one, so
    // what it held isn't lost.
    EXPECT_EQ(read_file(profile), "(packs: [");
}

TEST(Import, SecondImportReplacesTheFirstWholeAndKeepsThePacks) {
    Fixture f;
    kro_packs::Profile start;
    start.packs = {{"a", true}, {"b", false}};
    start.loadouts = {{"match", {{"a", true}}}};
    start.packs_dir = f.library.path() / "mypacks";
    ASSERT_TRUE(kro_packs::write_profile(start, f.library.path() / "profile.ron"));
    // Left by an import that never finished. The next one has to clear this folder first, or the
    // stale file would end up in the new copy.
    write_file(f.library.path() / "game" / ".usa.importing" / "stale.bin", "left over");

    Progress progress;
    ASSERT_TRUE(import_game(f.game, f.exe, f.library.path(), progress));
    const fs::path dest = f.library.path() / "game" / "usa";
    // Exists only in the first copy, so its absence after the second import shows a replacement
    // and not a merge of the two.
    write_file(dest / "ROOT" / "only-first.bin", "first");
    ASSERT_TRUE(import_game(f.game, f.exe, f.library.path(), progress));
    EXPECT_FALSE(fs::exists(dest / "ROOT" / "only-first.bin"));
    EXPECT_FALSE(fs::exists(dest / "stale.bin"));
    // Neither the hidden copying folder nor the one for the earlier copy may stay behind.
    for (const auto& e : fs::directory_iterator(f.library.path() / "game"))
        EXPECT_EQ(e.path().filename(), "usa");

    auto profile = kro_packs::read_profile(f.library.path() / "profile.ron");
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->packs, start.packs);
    EXPECT_EQ(profile->loadouts, start.loadouts);
    EXPECT_EQ(profile->packs_dir, start.packs_dir);
    EXPECT_EQ(profile->data, dest);
}

TEST(Import, ReplacementCutShortIsUndoneOrFinished) {
    Fixture f;
    const fs::path games = f.library.path() / "game";
    // Cut short after the earlier copy went aside: it comes back before the copy starts.
    write_file(games / ".usa.old" / "earlier.bin", "earlier");
    // The stop flag ends this import before it can put a new copy in place, so what is found
    // afterwards is the work of the recovery alone.
    Progress stopping;
    stopping.stop = true;
    ASSERT_FALSE(import_game(f.game, f.exe, f.library.path(), stopping));
    EXPECT_EQ(read_file(games / "usa" / "earlier.bin"), "earlier");
    EXPECT_FALSE(fs::exists(games / ".usa.old"));
    // Cut short after the new copy went in: the earlier one is removed.
    write_file(games / ".usa.old" / "stale.bin", "stale");
    Progress progress;
    ASSERT_TRUE(import_game(f.game, f.exe, f.library.path(), progress));
    EXPECT_FALSE(fs::exists(games / ".usa.old"));
    EXPECT_FALSE(fs::exists(games / "usa" / "earlier.bin"));
}

TEST(Import, UnknownEditionGoesToCustomAndStopLeavesEarlierCopy) {
    Fixture f;
    GameVerdict unknown = f.game;
    unknown.edition.reset();
    // Without an edition there is no id to name the folder after, so all unknown editions share
    // "custom".
    EXPECT_EQ(library_game_dir(f.library.path(), unknown), f.library.path() / "game" / "custom");
    Progress progress;
    ASSERT_TRUE(import_game(unknown, f.exe, f.library.path(), progress));
    const std::string profile_before = read_file(f.library.path() / "profile.ron");

    // The second run is stopped from the start. It must remove its own copying folder and leave
    // both the first copy and the profile untouched, as the profile still points at that copy.
    Progress stopping;
    stopping.stop = true;
    auto r = import_game(unknown, f.exe, f.library.path(), stopping);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "stopped");
    EXPECT_FALSE(fs::exists(f.library.path() / "game" / ".custom.importing"));
    EXPECT_EQ(read_file(f.library.path() / "game" / "custom" / "KRO.exe"), "program");
    EXPECT_EQ(read_file(f.library.path() / "profile.ron"), profile_before);
}

// A copy that fails leaves the file it would replace as it was, and no
// temporary file beside it; one that succeeds replaces it whole.
TEST(Import, AFailedCopyLeavesTheOldFileIntact) {
    TempDir dir;
    const fs::path from = dir.path() / "from";
    const fs::path to = dir.path() / "to";
    ASSERT_EQ(::mkfifo((dir.path() / "pipe").c_str(), 0600), 0);
    fs::create_directory(dir.path() / "folder");
    struct Case {
        fs::path source;
        std::string error;
    } cases[] = {
        {dir.path() / "absent", (dir.path() / "absent").string() + ": No such file or directory"},
        {dir.path() / "pipe", (dir.path() / "pipe").string() + ": not a regular file"},
        {dir.path() / "folder", (dir.path() / "folder").string() + ": Is a directory"},
    };
    for (const Case& c : cases) {
        // Written anew for each case, so that damage done by one source can't be mistaken for that
        // of the next.
        write_file(to, "old bytes");
        auto copied = kro_os::copy_regular(c.source, to);
        ASSERT_FALSE(copied) << c.source;
        EXPECT_EQ(copied.error(), c.error);
        EXPECT_EQ(read_file(to), "old bytes") << c.source;
    }
    // A target that is no regular file is not replaced by one.
    write_file(from, "new bytes");
    // Here the target is the pipe. Putting a regular file in its place would silently remove
    // something that isn't a file copy at all.
    auto refused = kro_os::copy_regular(from, dir.path() / "pipe");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), (dir.path() / "pipe").string() + ": not a regular file");

    std::string big(3'000'000, 'x');
    // Marks the start of each 4096-byte block with a letter that moves on from block to block:
    // block 0 gets a, block 1 b, and block 26 a again. Blocks swapped or lost in copying then show
    // up, which they wouldn't among equal bytes.
    for (std::size_t i = 0; i < big.size(); i += 4096) big[i] = static_cast<char>('a' + i / 4096 % 26);
    write_file(from, big);
    auto copied = kro_os::copy_regular(from, to);
    ASSERT_TRUE(copied) << copied.error();
    EXPECT_EQ(*copied, big.size());
    EXPECT_EQ(read_file(to), big);
    for (const auto& entry : fs::directory_iterator(dir.path()))
        EXPECT_FALSE(entry.path().filename().string().ends_with(".part")) << entry.path();
}

// A copy that cannot be written whole (here the file-size limit stops it
// after 1 MiB) fails and leaves the old file as it was: the bytes went to a
// temporary file, never into the old one.
TEST(Import, ACopyCutShortByTheDiskLeavesTheOldFileIntact) {
    TempDir dir;
    const fs::path from = dir.path() / "from";
    const fs::path to = dir.path() / "to";
    write_file(from, std::string(3'000'000, 'n'));
    write_file(to, "old bytes");
    // The size limit can't be raised again by an ordinary process once the hard limit is lowered,
    // so it is set in a child and the test process keeps its own.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default this signal kills a process that writes past the limit. Ignored, it lets the
        // write fail with an error that copy_regular can report.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{1 << 20, 1 << 20};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const auto copied = kro_os::copy_regular(from, to);
        // The child reports through its exit status alone: 0 when the copy failed and the error
        // names the target. _Exit skips the exit handlers and buffered output inherited from the
        // test program, which would otherwise run or appear twice.
        std::_Exit(copied ? 1 : copied.error().starts_with(to.string() + ": ") ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The exit status means something only if the child ended by itself and wasn't killed by a
    // signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the copy succeeded, 2: its error named another file";
    EXPECT_EQ(read_file(to), "old bytes");
    for (const auto& entry : fs::directory_iterator(dir.path()))
        EXPECT_FALSE(entry.path().filename().string().ends_with(".part")) << entry.path();
}

}  // namespace
}  // namespace kro_launcher
