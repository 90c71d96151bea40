// The library's hold: one holder at a time, named to the others.

#include "kro_packs/library_lock.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <set>

#include <fmt/format.h>

#include "kro_formats/text_helpers.hpp"
#include "kro_os/file.hpp"
#include "kro_packs/profile.hpp"
#include "temp_dir.hpp"

namespace kro_packs {
namespace {

namespace fs = std::filesystem;
using kro_packs_test::TempDir;

std::string comm_of(long long pid) {
    auto text = kro_os::read_text(fmt::format("/proc/{}/comm", pid));
    return text && *text ? std::string(kro_formats::text::ascii_trim(**text)) : std::string();
}

TEST(LibraryHold, OneHolderAtATimeNamedToTheOthers) {
    TempDir dir;
    const fs::path library = dir.root() / "made" / "library";
    std::optional<kro_os::Fd> first;
    {
        auto taken = hold_folder(library);
        ASSERT_TRUE(taken) << taken.error();
        first.emplace(std::move(*taken));
    }
    EXPECT_TRUE(fs::is_directory(library));
    auto holder = folder_holder(library);
    ASSERT_TRUE(holder);
    EXPECT_EQ(holder->pid, ::getpid());
    EXPECT_EQ(holder->program, comm_of(::getpid()));
    auto second = hold_folder(library, "save folder");
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), fmt::format("the save folder {} is in use by {} (process {})", library.string(),
                                          comm_of(::getpid()), ::getpid()));
    first.reset();
    EXPECT_FALSE(folder_holder(library));

    // A holder killed outright holds nothing.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto held = hold_folder(library);
        const char c = held ? 'y' : 'n';
        if (::write(ready[1], &c, 1) != 1) _exit(1);
        for (;;) ::pause();
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    EXPECT_EQ(hold_folder(library).error(), fmt::format("the library {} is in use by {} (process {})",
                                                        library.string(), comm_of(child), child));
    ::kill(child, SIGKILL);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    EXPECT_TRUE(hold_folder(library));
    ::close(ready[0]);
    ::close(ready[1]);
    // A file where the folder should be.
    kro_os::save(dir.root() / "file", "x").value();
    EXPECT_EQ(hold_folder(dir.root() / "file").error(), (dir.root() / "file").string() + ": not a folder");
}

// A hold lent to a started program is its descriptor, inherited: named in
// the environment, it is taken as the program's own. A name without the
// hold behind it lends nothing: a descriptor of the folder opened afresh, of
// another folder, or none at all.
TEST(LibraryHold, ALentHoldIsTakenAndANameAloneLendsNothing) {
    TempDir dir;
    const fs::path library = dir.root() / "library";
    auto taken = hold_folder(library);
    ASSERT_TRUE(taken) << taken.error();
    ASSERT_EQ(::mkdir((dir.root() / "other").c_str(), 0700), 0);
    const kro_os::Fd lent(::fcntl(taken->get(), F_DUPFD_CLOEXEC, 3));
    const kro_os::Fd afresh(::open(library.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const kro_os::Fd other(::open((dir.root() / "other").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const std::string refusal = fmt::format("the library {} is in use by {} (process {})", library.string(),
                                            comm_of(::getpid()), ::getpid());
    const struct {
        std::string named;
        bool taken;
    } cases[] = {
        {std::to_string(lent.get()), true},
        {fmt::format("{},{}", other.get(), lent.get()), true},
        {std::to_string(afresh.get()), false},
        {std::to_string(other.get()), false},
        {"999", false},
        {"x,-1,2", false},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(::setenv(std::string(LENT_HOLDS_ENV).c_str(), c.named.c_str(), 1), 0);
        auto got = hold_folder(library);
        EXPECT_EQ(got.has_value(), c.taken) << c.named;
        if (!c.taken && !got) EXPECT_EQ(got.error(), refusal) << c.named;
    }
    ::unsetenv(std::string(LENT_HOLDS_ENV).c_str());
    EXPECT_EQ(hold_folder(library).error(), refusal);
}

// Two programs lent one hold (a game and a studio a launcher started) each
// change the profile many times at once: every change of both is kept, as
// each change is read and written under the library's write lock.
TEST(LibraryWrite, TwoProgramsLentOneHoldLoseNoChange) {
    TempDir dir;
    const fs::path library = dir.root() / "library";
    const fs::path profile = library / "profile.ron";
    auto held = hold_folder(library);
    ASSERT_TRUE(held) << held.error();
    constexpr int CHANGES = 40;
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    pid_t children[2] = {};
    for (int k = 0; k < 2; ++k) {
        children[k] = ::fork();
        ASSERT_GE(children[k], 0);
        if (children[k] != 0) continue;
        ::close(go[1]);
        if (::setenv(std::string(LENT_HOLDS_ENV).c_str(), std::to_string(held->get()).c_str(), 1) != 0) _exit(2);
        if (!hold_folder(library)) _exit(3);
        char c = 0;
        if (::read(go[0], &c, 1) != 0) _exit(4);  // both start together, when the pipe closes
        for (int i = 0; i < CHANGES; ++i) {
            const std::string id = fmt::format("writer{}.change{}", k, i);
            if (!edit_profile(profile, [&](Profile& p) { enable_first(p, id); })) _exit(5);
        }
        _exit(0);
    }
    ::close(go[0]);
    ::close(go[1]);
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    auto read = read_profile(profile);
    ASSERT_TRUE(read) << read.error();
    std::set<std::string> ids;
    for (const Entry& e : read->packs) ids.insert(e.id);
    EXPECT_EQ(ids.size(), 2U * CHANGES);
    for (int k = 0; k < 2; ++k)
        for (int i = 0; i < CHANGES; ++i) EXPECT_TRUE(ids.contains(fmt::format("writer{}.change{}", k, i))) << k << i;
}

// A writer that keeps the write lock past the wait: the other says so in
// one line naming it, and writes nothing.
TEST(LibraryWrite, AWriteKeptPastTheWaitIsNamedAndNothingIsWritten) {
    TempDir dir;
    const fs::path library = dir.root() / "library";
    const fs::path profile = library / "profile.ron";
    ASSERT_TRUE(edit_profile(profile, [](Profile& p) { enable_first(p, "first.pack"); }));
    int ready[2];
    int done[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(done), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto lock = lock_library_write(library);
        const char c = lock ? 'y' : 'n';
        if (::write(ready[1], &c, 1) != 1) _exit(1);
        char end = 0;
        (void)::read(done[0], &end, 1);
        _exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    const auto before = kro_os::read_text(profile);
    auto refused = edit_profile(profile, [](Profile& p) { enable_first(p, "second.pack"); },
                                std::chrono::milliseconds(200));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), fmt::format("the library {} is being written by {} (process {}) for more than 0.2 s",
                                           library.string(), comm_of(child), child));
    EXPECT_EQ(kro_os::read_text(profile), before);
    ASSERT_EQ(::write(done[1], "x", 1), 1);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    for (int fd : {ready[0], ready[1], done[0], done[1]}) ::close(fd);
    // Free again: the change is made, the first one kept.
    auto written = edit_profile(profile, [](Profile& p) { enable_first(p, "second.pack"); });
    ASSERT_TRUE(written) << written.error();
    ASSERT_EQ(written->packs.size(), 2U);
    EXPECT_EQ(written->packs[0].id, "second.pack");
    EXPECT_EQ(written->packs[1].id, "first.pack");
    // No lock through a FIFO or a link put in the lock file's place.
    const fs::path other = dir.root() / "other";
    fs::create_directories(other);
    ASSERT_EQ(::mkfifo((other / std::string(WRITE_LOCK_FILE)).c_str(), 0600), 0);
    EXPECT_EQ(lock_library_write(other).error(), (other / std::string(WRITE_LOCK_FILE)).string() + ": not a regular file");
}

}  // namespace
}  // namespace kro_packs
