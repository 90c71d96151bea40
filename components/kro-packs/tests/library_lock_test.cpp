// The library's hold: one holder at a time, named to the others.

#include "kro_packs/library_lock.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <fmt/format.h>

#include "kro_formats/text_helpers.hpp"
#include "kro_os/file.hpp"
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

}  // namespace
}  // namespace kro_packs
