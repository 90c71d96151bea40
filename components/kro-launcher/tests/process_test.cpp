#include "kro_launcher/game/process.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <cstdlib>
#include <thread>

#include <kro_packs/library_lock.hpp>

#include "fake_game.hpp"
#include "temp_dir.hpp"

namespace kro_launcher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::read_file;
using testing::TempDir;
using testing::write_fake_program;
using testing::write_file;

// Asks until the process ends, at most 10 s.
std::optional<ExitStatus> wait_for(ChildProcess& child) {
    // 2000 rounds of 5 ms make the 10 s. try_wait answers on two levels: the outer one fails when
    // asking failed, the inner one is empty while the child still runs. An empty result here
    // therefore means either a failed question or a child that outlasted the limit.
    for (int i = 0; i < 2000; ++i) {
        auto got = child.try_wait();
        if (!got) return std::nullopt;
        if (*got) return **got;
        std::this_thread::sleep_for(5ms);
    }
    return std::nullopt;
}

// Sets a variable for the enclosing scope, so that children started there inherit it. The end of
// the scope removes the variable; a value it had before is not put back.
struct Env {
    std::string name;
    Env(std::string n, const char* value) : name(std::move(n)) { ::setenv(name.c_str(), value, 1); }
    ~Env() { ::unsetenv(name.c_str()); }
};

// An install: root/remastered/fonts.txt, the launcher's folder root/bin/x.
struct Install : ::testing::Test {
    // Declared first because bin and log are built from its path, and members are initialised in
    // declaration order.
    TempDir root;
    fs::path bin = root.path() / "bin" / "x";
    fs::path log = root.path() / "library" / "logs" / "game.log";
    // The font list marks the install root two folders above bin. The library folder is left out
    // on purpose, so tests can tell whether a start made it.
    void SetUp() override {
        write_file(root.path() / "remastered" / "fonts.txt", "");
        fs::create_directories(bin);
    }
};

TEST_F(Install, TheGameRunsInTheInstallRootWithItsLogEmptied) {
    write_fake_program(bin);
    // Longer than the new log, so a start that overwrote without emptying would leave a tail of
    // this text and fail the exact comparison below.
    write_file(log, "an earlier game's log that is much longer than this one's\n");
    auto child = start_game(bin, "/lib/profile.ron", log);
    ASSERT_TRUE(child) << child.error();
    const auto status = wait_for(*child);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->success());
    EXPECT_EQ(read_file(log), "args:--profile /lib/profile.ron frontend boot\ncwd:" + root.path().string() +
                                  "\nfrom launcher:unset\nto errors\ninput:none\n");
    // Reported once.
    EXPECT_FALSE(child->try_wait());
}

TEST_F(Install, WithoutTheGameNothingStartsAndNoLogIsMade) {
    const auto child = start_game(bin, "/lib/profile.ron", log);
    // The program is looked for before the log is prepared: a failed start must leave no logs
    // folder behind.
    ASSERT_FALSE(child);
    EXPECT_EQ(child.error(), "kro-game is not beside the launcher");
    EXPECT_FALSE(fs::exists(log.parent_path()));
    EXPECT_EQ(start_studio(bin).error(), "KRO Studio is not beside the launcher");
    EXPECT_EQ(start_game(std::nullopt, "p", log).error(), "kro-game is not beside the launcher");
}

TEST_F(Install, ALogThatCannotBeMadeStopsTheStart) {
    write_fake_program(bin);
    // A plain file takes the place of the logs folder, so the folder cannot be made. The error has
    // to begin with that folder's path, not the log's.
    write_file(root.path() / "library" / "logs", "a file where the folder goes");
    const auto child = start_game(bin, "p", log);
    ASSERT_FALSE(child);
    EXPECT_TRUE(child.error().starts_with((root.path() / "library" / "logs").string() + ": ")) << child.error();
}

// The holds given to the studio are lent to it by name too, so that it
// writes the library the launcher holds; with none, a name the launcher
// itself inherited is not passed on.
TEST_F(Install, TheKeptHoldsAreLentToTheStudio) {
    const fs::path out = root.path() / "studio.txt";
    // Reports the lent name and what descriptor 3 points to. It writes to a .part file and renames
    // it at the end, because the test reads the output as soon as it exists and must not catch it
    // half written.
    write_file(bin / "kro-studio",
               "#!/bin/sh\n"
               "{ echo \"lent:$KRO_LENT_HOLDS\"; readlink /proc/$$/fd/3; echo end; } > \"$KRO_FAKE_OUT.part\"\n"
               "mv \"$KRO_FAKE_OUT.part\" \"$KRO_FAKE_OUT\"\n");
    ::chmod((bin / "kro-studio").c_str(), 0755);
    Env o("KRO_FAKE_OUT", out.c_str());
    // A stale value, as if the launcher had been lent a hold itself. The first start must replace
    // it with 3, the second must clear it.
    Env inherited("KRO_LENT_HOLDS", "7");
    const fs::path library = root.path() / "library";
    auto held = kro_packs::hold_folder(library);
    ASSERT_TRUE(held) << held.error();
    // Removes the file after reading, so the next call waits for the second studio's report and
    // does not read the first one again.
    const auto told = [&] {
        for (int i = 0; i < 2000 && !fs::exists(out); ++i) std::this_thread::sleep_for(5ms);
        std::string text = read_file(out);
        fs::remove(out);
        return text;
    };
    // Only the descriptor number is passed; held still owns the hold and stays open through both
    // starts. The child finds it as descriptor 3, whatever its number is here.
    const int kept[] = {held->get()};
    ASSERT_TRUE(start_studio(bin, kept));
    EXPECT_EQ(told(), "lent:3\n" + library.string() + "\nend\n");
    ASSERT_TRUE(start_studio(bin));
    // Descriptor 3 may be one the test program itself inherited (the test
    // runner's log), never the library's hold.
    const std::string unlent = told();
    EXPECT_TRUE(unlent.starts_with("lent:\n") && unlent.ends_with("end\n")) << unlent;
    EXPECT_EQ(unlent.find(library.string()), std::string::npos) << unlent;
}

TEST_F(Install, TheOnlineGameTalksThroughPipes) {
    write_fake_program(bin);
    auto child = start_online(bin, "p.ron", log, {"host", "--port", "20030"});
    ASSERT_TRUE(child) << child.error();
    ASSERT_TRUE(child->input && child->output);
    const std::string line = "punch 1.2.3.4:5\n";
    ASSERT_EQ(::write(child->input->get(), line.data(), line.size()), static_cast<ssize_t>(line.size()));
    // Closes the writing end, so the child meets the end of its input after this one line.
    child->input.reset();
    std::string out;
    char buf[256];
    // Reads until the child's end of the pipe is closed, before waiting for its exit. A child
    // blocked on a full pipe could never finish.
    for (ssize_t n; (n = ::read(child->output->get(), buf, sizeof buf)) > 0;) out.append(buf, n);
    ASSERT_TRUE(wait_for(*child));
    EXPECT_EQ(out, "args:--profile p.ron online host --port 20030\ncwd:" + root.path().string() +
                       "\nfrom launcher:1\ninput:punch 1.2.3.4:5\n");
    // Only the error stream goes to the log here; standard output belongs to the pipe.
    EXPECT_EQ(read_file(log), "to errors\n");
}

TEST_F(Install, ExitCodesAndSignalsAreTold) {
    write_fake_program(bin);
    {
        Env code("KRO_FAKE_EXIT", "3");
        auto child = start_game(bin, "p", log);
        ASSERT_TRUE(child);
        // The code comes first, then the signal, which is empty after a normal exit.
        EXPECT_EQ(wait_for(*child), (ExitStatus{3, std::nullopt}));
    }
    {
        Env sig("KRO_FAKE_SIGNAL", "TERM");
        auto child = start_game(bin, "p", log);
        ASSERT_TRUE(child);
        const auto status = wait_for(*child);
        ASSERT_TRUE(status);
        // SIGTERM is 15. A death by signal keeps the same "exit code: " prefix.
        EXPECT_EQ(exit_status_text(*status), "exit code: signal 15");
    }
    EXPECT_EQ(exit_status_text({0, std::nullopt}), "exit code: 0");
    EXPECT_EQ(exit_status_text({3, std::nullopt}), "exit code: 3");
    // Does not fit a positive 32-bit int, so the cast gives a negative code. Such a code is shown
    // as its unsigned hex form, while 0 and 3 above stay decimal.
    EXPECT_EQ(exit_status_text({static_cast<std::int32_t>(0xC0000005u), std::nullopt}), "exit code: 0xc0000005");
}

TEST_F(Install, ARunningGameIsAskedWithoutWaiting) {
    write_fake_program(bin);
    const fs::path flag = root.path() / "go";
    Env wait("KRO_FAKE_WAIT", flag.c_str());
    auto child = start_game(bin, "p", log);
    ASSERT_TRUE(child);
    // The game waits for the flag: an answer at all says the question did not.
    auto running = child->try_wait();
    ASSERT_TRUE(running);
    // The outer answer is there and the inner one is empty: still running, not failed.
    EXPECT_FALSE(*running);
    write_file(flag, "");
    EXPECT_TRUE(wait_for(*child));
}

// Opening a fifo for writing normally blocks until a reader comes, and opening a link would empty
// its target. Both starts must refuse such a log before either happens.
TEST_F(Install, ALogThatIsNotARegularFileIsRefusedWithoutWaitingOrFollowingIt) {
    write_fake_program(bin);
    fs::create_directories(log.parent_path());
    const fs::path outside = root.path() / "outside.txt";
    write_file(outside, "someone's file");
    const fs::path online_log = log.parent_path() / "online.log";
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
    } cases[] = {
        {"fifo", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"link out", [&](const fs::path& p) { fs::create_symlink(outside, p); }},
        {"link to a device", [](const fs::path& p) { fs::create_symlink("/dev/null", p); }},
    };
    for (const Case& c : cases) {
        for (const fs::path& p : {log, online_log}) {
            // Clears what the previous case left, since mkfifo and create_symlink fail on an
            // existing name. Removing a link leaves its target alone.
            fs::remove(p);
            c.make(p);
        }
        auto game = start_game(bin, "p", log);
        ASSERT_FALSE(game) << c.what;
        EXPECT_EQ(game.error(), log.string() + ": not a regular file") << c.what;
        auto online = start_online(bin, "p", online_log, {"host"});
        ASSERT_FALSE(online) << c.what;
        EXPECT_EQ(online.error(), online_log.string() + ": not a regular file") << c.what;
    }
    EXPECT_EQ(read_file(outside), "someone's file");
    // A logs folder that is a link is not written through either.
    fs::remove_all(log.parent_path());
    fs::create_directories(root.path() / "elsewhere");
    // Now the log's own name is free and only its parent is a link, so the error must name the
    // folder.
    fs::create_symlink(root.path() / "elsewhere", log.parent_path());
    auto linked = start_game(bin, "p", log);
    ASSERT_FALSE(linked);
    EXPECT_EQ(linked.error(), log.parent_path().string() + ": not a folder of its own (a link)");
    EXPECT_TRUE(fs::is_empty(root.path() / "elsewhere"));
}

TEST_F(Install, TheGameKeepsTheHoldsItIsGivenWhileItRuns) {
    write_fake_program(bin);
    const fs::path library = root.path() / "library";
    const fs::path saves = root.path() / "saves";
    fs::create_directories(library);
    fs::create_directories(saves);
    const fs::path flag = root.path() / "go";
    Env wait("KRO_FAKE_WAIT", flag.c_str());
    // Lives outside the block below, so the child outlasts the launcher's own holds.
    std::optional<ChildProcess> child;
    {
        auto lib_hold = kro_os::try_lock_folder(library);
        auto save_hold = kro_os::try_lock_folder(saves);
        ASSERT_TRUE(lib_hold && *lib_hold && save_hold && *save_hold);
        // Borrowed numbers: lib_hold and save_hold still own the descriptors and close them when
        // the block ends.
        const int kept[] = {(*lib_hold)->get(), (*save_hold)->get()};
        auto started = start_game(bin, "p", log, kept);
        ASSERT_TRUE(started) << started.error();
        child.emplace(std::move(*started));
    }
    // The launcher's own holds are gone; the game's are not.
    for (const fs::path& folder : {library, saves}) {
        // Success with an empty inside means that someone else has the lock, which can only be the
        // game by now.
        auto other = kro_os::try_lock_folder(folder);
        ASSERT_TRUE(other) << other.error();
        EXPECT_FALSE(*other) << folder;
    }
    write_file(flag, "");
    ASSERT_TRUE(wait_for(*child));
    // Once the game (and whatever it left running) has gone, both are free.
    const auto free_again = [&](const fs::path& folder) {
        // Retries because a process the game left behind may keep an inherited descriptor open a
        // little after the game's own exit.
        for (int i = 0; i < 2000; ++i) {
            auto other = kro_os::try_lock_folder(folder);
            if (other && *other) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    };
    EXPECT_TRUE(free_again(library));
    EXPECT_TRUE(free_again(saves));
}

TEST(InstallRoot, TheFirstFolderUpwardsWithTheFontList) {
    TempDir root;
    write_file(root.path() / "remastered" / "fonts.txt", "");
    const fs::path deep = root.path() / "bin" / "x";
    fs::create_directories(deep);
    EXPECT_EQ(find_install_root(deep), root.path());
    // The search begins with the given folder itself, not its parent.
    EXPECT_EQ(find_install_root(root.path()), root.path());
    TempDir bare;
    // With no font list on the way up, the starting folder is the answer; with no folder given, an
    // empty path.
    EXPECT_EQ(find_install_root(bare.path()), bare.path());
    EXPECT_EQ(find_install_root(std::nullopt), fs::path());
}

TEST(Programs, BesideTheLauncherOrInTheBuildTree) {
    TempDir root;
    const fs::path launcher = root.path() / "kro-launcher";
    fs::create_directories(launcher);
    EXPECT_EQ(game_exe_path(launcher), std::nullopt);
    write_fake_program(root.path() / "kro-studio", "kro-studio");
    // Nothing lies beside the launcher yet, so the sibling folder named after the program is used,
    // as in a build tree.
    EXPECT_EQ(studio_exe_path(launcher), root.path() / "kro-studio" / "kro-studio");
    write_fake_program(launcher, "kro-game");
    EXPECT_EQ(game_exe_path(launcher), launcher / "kro-game");
    fs::create_directories(launcher / "kro-studio");  // a folder is not the program
    // The new folder beside the launcher has the right name but is not a file, so the search must
    // go on to the sibling.
    EXPECT_EQ(program_path(launcher, "kro-studio"), root.path() / "kro-studio" / "kro-studio");
}

TEST(OpenLink, OnlyWebAddresses) {
    // The scheme is matched in lower case only, so even HTTPS is refused. "-h" stands for text
    // that an opener program could take as an option.
    for (const char* bad : {"HTTPS://example.org", "file:///etc/passwd", "javascript:x", "-h", ""})
        EXPECT_EQ(open_link(bad).error(), std::string(bad) + ": not a web address") << bad;
}

}  // namespace
}  // namespace kro_launcher
