/*
 * Exercises the file helpers on a real file system, with FIFOs, devices, links, child processes
 * and threads standing in for what a program may meet. Each test works in a random folder of its
 * own that goes when the test ends, so counting the entries of that folder shows whether a helper
 * left anything behind. Errors are compared as whole strings, which makes their wording part of
 * what is tested: the path as the caller gave it, then the reason.
 */
#include "kro_os/file.hpp"

#include <cerrno>
#include <filesystem>
#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include <csignal>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using kro_os::Fd;

namespace {
// Being the first local of a test, it is destroyed last, after the descriptors and locks declared
// below it.
struct TempDir {
    fs::path path = fs::temp_directory_path() /
                    ("kro-os-test-" + std::to_string(std::random_device{}()));
    TempDir() { fs::create_directories(path); }
    ~TempDir() {
        // With an error code remove_all reports a failure instead of throwing, which would end the
        // program if it came out of a destructor.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};
}  // namespace

TEST(OsFile, WriteReadReplaceRoundTrip) {
    TempDir dir;
    const fs::path a = dir.path / "a.part";
    const fs::path b = dir.path / "b";
    // The carriage return must come back from read_text as written: neither side may translate
    // line ends.
    ASSERT_TRUE(kro_os::write_whole(a, "first\r\n"));
    ASSERT_TRUE(kro_os::write_whole(b, "old"));
    ASSERT_TRUE(kro_os::replace(a, b));
    EXPECT_FALSE(fs::exists(a));
    EXPECT_EQ(kro_os::read_text(b).value(), std::optional<std::string>("first\r\n"));
}

TEST(OsFile, MissingFileIsNoneAndOtherFailuresNameThePath) {
    TempDir dir;
    // The result has two layers: the outer one holds a value or an error text, the inner one is
    // empty when the file is not there. A missing file is therefore a success without content.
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
    // The limit is inclusive: five bytes pass with a limit of 5 and are refused with a limit of 4.
    EXPECT_EQ(kro_os::read_regular(f, 5).value()->size(), 5u);
    EXPECT_EQ(kro_os::read_regular(f, 4).error(), f.string() + ": file is larger than 4 bytes");
    EXPECT_EQ(kro_os::read_regular(dir.path / "none", 9).value(), std::nullopt);
    EXPECT_EQ(kro_os::read_regular(dir.path, 9).error(), dir.path.string() + ": Is a directory");
    // A FIFO with no writer must not block the reader.
    const fs::path fifo = dir.path / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(kro_os::read_regular(fifo, 9).error(), fifo.string() + ": not a regular file");
    // This device never reaches an end, so it has to be refused for its kind and not by reading up
    // to the limit.
    EXPECT_EQ(kro_os::read_regular("/dev/zero", 1 << 20).error(), "/dev/zero: not a regular file");
    // Opening alone: the same refusals, and a regular file reads as usual.
    EXPECT_EQ(kro_os::open_regular(fifo).error(), fifo.string() + ": not a regular file");
    EXPECT_EQ(kro_os::open_regular(dir.path).error(), dir.path.string() + ": Is a directory");
    EXPECT_EQ(kro_os::open_regular(dir.path / "none").error(), (dir.path / "none").string() + ": No such file or directory");
    auto fd = kro_os::open_regular(f);
    ASSERT_TRUE(fd) << fd.error();
    char got[5] = {};
    // Reading through the descriptor shows that it was opened for reading and stands at the start
    // of the file.
    EXPECT_EQ(::read(fd->get(), got, 5), 5);
}

TEST(OsFile, CreateOrEmptyRegularFollowsNoLinkAndNeverBlocks) {
    TempDir dir;
    const fs::path log = dir.path / "game.log";
    auto made = kro_os::create_or_empty_regular(log);
    ASSERT_TRUE(made) << made.error();
    ASSERT_EQ(::write(made->get(), "first", 5), 5);
    made->close();
    auto again = kro_os::create_or_empty_regular(log);
    ASSERT_TRUE(again) << again.error();
    // The five bytes written through the first descriptor are gone, so opening an existing file
    // empties it.
    EXPECT_EQ(fs::file_size(log), 0u);

    const fs::path outside = dir.path / "outside.txt";
    ASSERT_TRUE(kro_os::write_whole(outside, "keep me"));
    const fs::path fifo = dir.path / "fifo.log";
    // Opening a FIFO for writing normally waits until some process opens it for reading. Nobody
    // reads this one, so a plain blocking open would hang the test here.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path read_fifo = dir.path / "read-fifo.log";
    ASSERT_EQ(::mkfifo(read_fifo.c_str(), 0600), 0);
    // A FIFO with a reader opens at once: refused all the same.
    Fd reader(::open(read_fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    ASSERT_GE(reader.get(), 0);
    const fs::path to_outside = dir.path / "to-outside.log";
    fs::create_symlink(outside, to_outside);
    const fs::path to_device = dir.path / "to-device.log";
    fs::create_symlink("/dev/null", to_device);
    const fs::path dangling = dir.path / "dangling.log";
    fs::create_symlink(dir.path / "nowhere" / "x", dangling);
    // The links cover a regular file, a device and a target that does not exist. All get the same
    // text as the FIFOs and the device itself, with the path of the link and not of its target.
    for (const fs::path& p : {fifo, read_fifo, to_outside, to_device, dangling, fs::path("/dev/null")}) {
        auto refused = kro_os::create_or_empty_regular(p);
        ASSERT_FALSE(refused) << p;
        EXPECT_EQ(refused.error(), p.string() + ": not a regular file");
    }
    // The target of the refused link still holds its seven bytes, so it was not emptied before the
    // refusal.
    EXPECT_EQ(*kro_os::read_regular(outside, 100).value(), std::vector<std::uint8_t>({'k', 'e', 'e', 'p', ' ', 'm', 'e'}));
    EXPECT_FALSE(fs::exists(dir.path / "nowhere"));
    EXPECT_EQ(kro_os::create_or_empty_regular(dir.path).error(), dir.path.string() + ": Is a directory");
}

TEST(OsFile, SaveReplacesWholeAndLeavesNoTemporaryFile) {
    TempDir dir;
    const fs::path f = dir.path / "settings.ron";
    ASSERT_TRUE(kro_os::save(f, std::string_view("old")));
    // The zero byte and 0xff show that the data is saved by its length and not as text that ends
    // at a zero.
    const std::vector<std::uint8_t> bytes{'n', 'e', 'w', 0, 0xff};
    ASSERT_TRUE(kro_os::save(f, std::span<const std::uint8_t>(bytes)));
    auto back = kro_os::read_regular(f, 100).value();
    EXPECT_EQ(*back, bytes);
    // Two saves have run and only settings.ron is in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator{}), 1);
    // A failing save (target is a folder) removes its own temporary file only.
    const fs::path other = dir.path / "x.part";
    ASSERT_TRUE(kro_os::write_whole(other, "someone else's"));
    fs::create_directory(dir.path / "x");
    fs::create_directory(dir.path / "x" / "inner");
    EXPECT_FALSE(kro_os::save(dir.path / "x", std::string_view("data")));
    EXPECT_TRUE(fs::exists(other));
    // The three entries are settings.ron, x.part and the folder x. A temporary file left by the
    // failed save would make it four.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator{}), 3);
    // A path without a file name is refused before anything is made, and
    // the error says why (no longer "No such file or directory").
    EXPECT_EQ(kro_os::save(dir.path / "x" / "", std::string_view("data")).error(),
              (dir.path / "x" / "").string() + ": names a folder, not a file");
    EXPECT_EQ(kro_os::save("", std::string_view("data")).error(), "the name is empty");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path / "x"), fs::directory_iterator{}), 1);
}

TEST(OsFile, SaveRefusesWhatIsNotARegularFileAndLeavesItAsItWas) {
    TempDir dir;
    const fs::path fifo = dir.path / "fifo.wav";
    const fs::path device = dir.path / "null.png";
    const fs::path folder = dir.path / "folder.json";
    const fs::path link = dir.path / "link.png";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A node of our own in our own folder (the null device's numbers).
    const bool have_device = ::mknod(device.c_str(), S_IFCHR | 0600, ::makedev(1, 3)) == 0;
    fs::create_directory(folder);
    fs::create_symlink(fifo, link);
    struct Case {
        fs::path path;
        bool present;
    };
    for (const Case& c : {Case{fifo, true}, Case{device, have_device}, Case{folder, true}, Case{link, true}}) {
        // Making a device node usually needs privileges, so where mknod failed this case is left
        // out, and the count of entries below expects three instead of four.
        if (!c.present) continue;
        // lstat looks at the link itself. With stat, the link case would compare the FIFO behind
        // it and miss a replaced link.
        struct stat before {};
        ASSERT_EQ(::lstat(c.path.c_str(), &before), 0);
        auto saved = kro_os::save(c.path, std::string_view("bytes"));
        ASSERT_FALSE(saved) << c.path;
        EXPECT_EQ(saved.error(), c.path.string() + ": not a regular file");
        Fd probe(-1);
        // Making the temporary file is refused with the same text as the save, so a caller that
        // writes in steps learns of a bad target before it has written anything.
        auto temp = kro_os::create_temporary_beside(c.path, probe);
        ASSERT_FALSE(temp) << c.path;
        EXPECT_EQ(temp.error(), c.path.string() + ": not a regular file");
        struct stat after {};
        ASSERT_EQ(::lstat(c.path.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode, before.st_mode) << c.path;
        EXPECT_EQ(after.st_rdev, before.st_rdev) << c.path;
        // The inode number is compared as well because a new node of the same kind and mode put in
        // its place would pass the two checks above.
        EXPECT_EQ(after.st_ino, before.st_ino) << c.path;
    }
    // Nothing was made beside them; the folder holds only its own entry.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator{}), have_device ? 4 : 3);
    EXPECT_TRUE(fs::is_empty(folder));
    // A link to a regular file, or to nothing, is replaced by the new file.
    const fs::path plain = dir.path / "plain";
    ASSERT_TRUE(kro_os::save(plain, std::string_view("old")));
    for (const fs::path& to : {plain, dir.path / "nothing"}) {
        const fs::path at = dir.path / ("to-" + to.filename().string());
        fs::create_symlink(to, at);
        ASSERT_TRUE(kro_os::save(at, std::string_view("new"))) << at;
        // symlink_status does not follow links, so this holds only if the link itself has become a
        // regular file.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(at)));
        EXPECT_EQ(kro_os::read_text(at).value(), std::optional<std::string>("new"));
    }
    // The save went to the name of the link; the file it pointed to keeps its old text.
    EXPECT_EQ(kro_os::read_text(plain).value(), std::optional<std::string>("old"));
}

TEST(OsFile, SaveErrorsNameTheGivenPathNeverTheTemporaryFile) {
    TempDir dir;
    const fs::path missing = dir.path / "nodir" / "m.wav";
    EXPECT_EQ(kro_os::save(missing, std::string_view("x")).error(),
              missing.string() + ": No such file or directory");
    Fd probe(-1);
    EXPECT_EQ(kro_os::create_temporary_beside(missing, probe).error(),
              missing.string() + ": No such file or directory");
    // Here a parent of the target is a regular file, which the system reports differently from a
    // parent that is missing.
    const fs::path in_file = dir.path / "plain" / "x.png";
    ASSERT_TRUE(kro_os::write_whole(dir.path / "plain", "x"));
    EXPECT_EQ(kro_os::save(in_file, std::string_view("x")).error(), in_file.string() + ": Not a directory");
    // A write that fails half way (a file size limit, in a child so that
    // the limit stays there): the path given, and no temporary file left.
    const fs::path big = dir.path / "big.png";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default this signal kills a process that writes past its file size limit. Ignored, it
        // lets the write fail with an error that save can report.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // 100000 bytes against a limit of 4096: the start of the data fits, so the failure comes
        // after the temporary file already has content.
        auto saved = kro_os::save(big, std::string(100000, 'x'));
        // The result travels in the exit status, since an expectation that fails in the child
        // would not reach the parent's test run. _exit also skips the destructors, among them the
        // one that would delete the folder the parent still uses.
        _exit(!saved && saved.error() == big.string() + ": File too large" ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_FALSE(fs::exists(big));
    // The one entry is the file named plain from above.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator{}), 1);
}

TEST(OsFile, FirstSaveIntoAFolderClearsOnlyOurTemporariesOfWritersThatAreGone) {
    TempDir dir;
    // A writer that has ended (its pid reaped) and one that still runs.
    const pid_t gone = ::fork();
    ASSERT_GE(gone, 0);
    if (gone == 0) _exit(0);
    // Until it is waited for, an ended child keeps its pid as a zombie. Only after this call does
    // the number stand for no process.
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    // The pipe keeps the second child alive: it blocks in read until the parent closes the write
    // end. The child closes its own copy of that end first, or it would never see the end of the
    // pipe.
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const pid_t running = ::fork();
    ASSERT_GE(running, 0);
    if (running == 0) {
        ::close(pipe_fds[1]);
        char c;
        // At the end of the pipe read returns 0 and the loop stops; a failed read, such as an
        // interrupted one, is tried again.
        while (::read(pipe_fds[0], &c, 1) < 0) {
        }
        _exit(0);
    }
    ::close(pipe_fds[0]);
    const auto temp = [&](std::string_view name, long pid, int n) {
        return kro_os::temporary_path(dir.path / name, pid, n);
    };
    const std::string g = std::to_string(gone);
    // The second name belongs to another target, so a save of KRO.sav has to clear the whole
    // folder and not just its own leftovers.
    const std::vector<fs::path> removed = {temp("KRO.sav", gone, 0), temp("other.png", gone, 12)};
    // Ours of writers that run, and other programs' files of every name
    // near ours: none carries the mark with a pid and a number.
    std::vector<fs::path> kept = {temp("KRO.sav", running, 0), temp("KRO.sav", ::getpid(), 99)};
    // Each name departs from the form name.kro-pid-number.part: no kro mark, a pid that is not a
    // number, nothing before the mark, no number after the pid, a missing dash, a further ending,
    // or a dash where the dot belongs. Many carry the pid of the ended writer, so that pid alone
    // must not get a file removed.
    const std::vector<std::string> foreign = {
        "film.mkv.3999999-7.part",      "notes.txt.123456-0.part",        "KRO.sav." + g + "-0.part",
        "notes.part",                   "KRO.sav.kro-x-1.part",           ".kro-" + g + "-1.part",
        "KRO.sav.kro-" + g + "-.part",  "KRO.sav.kro" + g + "-1.part",    "KRO.sav.kro-" + g + "-1.part.bak",
        "KRO.sav-kro-" + g + "-1.part"};
    for (const std::string& name : foreign)
        kept.push_back(dir.path / name);
    // These are made with write_whole because the first save into the folder is the step under
    // test; a save here would come too early.
    for (const auto& p : removed) ASSERT_TRUE(kro_os::write_whole(p, "stale"));
    for (const auto& p : kept) ASSERT_TRUE(kro_os::write_whole(p, "keep"));
    // A folder of that name is not a temporary file of ours.
    fs::create_directory(temp("folder", gone, 1));
    ASSERT_TRUE(kro_os::save(dir.path / "KRO.sav", std::string_view("saved")));
    for (const auto& p : removed) EXPECT_FALSE(fs::exists(p)) << p;
    for (const auto& p : kept) EXPECT_TRUE(fs::exists(p)) << p;
    EXPECT_TRUE(fs::is_directory(temp("folder", gone, 1)));
    // What this process writes carries the mark and its own pid.
    Fd mine(-1);
    const auto made = kro_os::create_temporary_beside(dir.path / "KRO.sav", mine);
    ASSERT_TRUE(made) << made.error();
    // The pid is read back out of the file name, which is how a later process can tell whose
    // temporary file it has found.
    EXPECT_EQ(kro_os::temporary_owner(made->filename().string()), ::getpid());
    // A temporary file in the same folder as its target is normally on the same file system, which
    // a rename over the target needs.
    EXPECT_EQ(made->parent_path(), dir.path);
    ::close(pipe_fds[1]);
    // The write end has to be closed before this wait, otherwise the child would go on reading and
    // the wait would never return.
    ASSERT_EQ(::waitpid(running, nullptr, 0), running);
}

TEST(OsFile, ConcurrentSaversAlwaysLeaveOneWholeVersion) {
    TempDir dir;
    const fs::path f = dir.path / "profile.ron";
    // The versions differ in both letter and length, so a mixture of the two or a version cut
    // short equals neither.
    const std::string a(100000, 'a'), b(70000, 'b');
    std::atomic<bool> bad{false};
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop) {
            auto got = kro_os::read_text(f);
            // A missing file is passed over, because the reader may run before the first save has
            // finished. What counts is that content, once read, is whole.
            if (got && *got && !(**got == a || **got == b)) bad = true;
        }
    });
    // Both writers are threads of one process, so the pid in a temporary name is the same for them
    // and cannot keep their files apart by itself.
    std::vector<std::thread> writers;
    for (int w = 0; w < 2; ++w) {
        writers.emplace_back([&, w] {
            for (int i = 0; i < 150; ++i) {
                if (!kro_os::save(f, std::string_view(w ? b : a))) bad = true;
            }
        });
    }
    for (auto& t : writers) t.join();
    // The reader is stopped only after both writers have finished, so it keeps reading through all
    // 300 saves.
    stop = true;
    reader.join();
    EXPECT_FALSE(bad);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator{}), 1);
}

TEST(OsFile, FolderLockIsExclusiveUntilDropped) {
    TempDir dir;
    // The outer result tells whether the folder could be tried at all, the inner one whether the
    // lock was obtained. A busy folder is thus a success with nothing inside, while a missing
    // folder is an error.
    auto first = kro_os::try_lock_folder(dir.path);
    ASSERT_TRUE(first && *first) << (first ? "busy" : first.error());
    // The second attempt comes from the same process and must still find the folder busy, so a
    // lock that only excludes other processes would not do.
    auto second = kro_os::try_lock_folder(dir.path);
    ASSERT_TRUE(second);
    EXPECT_FALSE(*second);
    // Dropping the held lock is all it takes to release it; the next attempt succeeds at once.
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
    // failure puts the path before the system's text, and reason_of takes the same path off again.
    EXPECT_EQ(kro_os::reason_of(kro_os::failure(p, ENOENT), p), "No such file or directory");
    EXPECT_EQ(kro_os::reason_of("out/a.png.kro-4242-7.part: File too large", p), "File too large");
    EXPECT_EQ(kro_os::reason_of("out/b.png: File too large", p), "out/b.png: File too large");
    // This path merely begins with the same characters, so the match has to go up to the colon and
    // the whole text stays.
    EXPECT_EQ(kro_os::reason_of("out/a.pngx: File too large", p), "out/a.pngx: File too large");
}

TEST(OsFile, MakeFoldersNamesTheGivenPathAndThePartThatIsNoFolder) {
    TempDir dir;
    const fs::path fifo = dir.path / "fifo";
    const fs::path file = dir.path / "file";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_TRUE(kro_os::save(file, std::string_view("x")));
    fs::create_directory(dir.path / "there");
    fs::create_directory_symlink(dir.path / "there", dir.path / "link");
    const fs::path dangling = dir.path / "dangling";
    fs::create_symlink(dir.path / "nowhere", dangling);
    // When the path itself is the obstacle, the error names it once. When a parent is, the error
    // starts with the path asked for and then names the parent in the way. A link to a folder
    // counts as a folder, so link/d is made, while a link to nothing is refused and its target is
    // not created for it.
    const struct {
        fs::path folder;
        std::string error;  // empty: made or kept
    } cases[] = {
        {dir.path / "a" / "b" / "c", ""},
        {dir.path / "there", ""},
        {dir.path / "link" / "d", ""},
        {fifo, fifo.string() + ": not a folder"},
        {file, file.string() + ": not a folder"},
        {fifo / "models" / "x", (fifo / "models" / "x").string() + ": " + fifo.string() + " is not a folder"},
        {file / "y", (file / "y").string() + ": " + file.string() + " is not a folder"},
        {dangling, dangling.string() + ": a link to nothing"},
        {dangling / "z", (dangling / "z").string() + ": " + dangling.string() + " is a link to nothing"},
        {"", "the name is empty"},
    };
    for (const auto& c : cases) {
        const auto made = kro_os::make_folders(c.folder);
        EXPECT_EQ(made ? std::string() : made.error(), c.error) << c.folder;
        // An empty error text stands for success, and the folder must then exist, whether it was
        // made now or was there before.
        if (c.error.empty()) {
            EXPECT_TRUE(fs::is_directory(c.folder)) << c.folder;
        }
    }
    // The FIFO and the file are left as they were.
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_EQ(kro_os::read_text(file).value(), std::optional<std::string>("x"));
}

TEST(OsFile, FileIdentityIsTheSameForEveryPathToOneFile) {
    TempDir dir;
    const fs::path file = dir.path / "Pic.png";
    ASSERT_TRUE(kro_os::write_whole(file, "x"));
    fs::create_directories(dir.path / "sub");
    fs::create_symlink(file, dir.path / "link.png");
    // A hard link has a path of its own that resolving links does not lead back to Pic.png, so
    // equal identities here cannot come from comparing paths.
    fs::create_hard_link(file, dir.path / "hard.png");
    const std::string id = kro_os::file_identity(file);
    EXPECT_EQ(kro_os::file_identity(dir.path / "sub" / ".." / "Pic.png"), id);
    EXPECT_EQ(kro_os::file_identity(dir.path / "link.png"), id);
    EXPECT_EQ(kro_os::file_identity(dir.path / "hard.png"), id);
    ASSERT_TRUE(kro_os::write_whole(dir.path / "other.png", "x"));
    // Both files hold the same single byte, so the identity does not depend on content.
    EXPECT_NE(kro_os::file_identity(dir.path / "other.png"), id);
    // A file that is not there is known by its normal path.
    EXPECT_EQ(kro_os::file_identity(dir.path / "sub" / ".." / "gone.png"),
              kro_os::file_identity(dir.path / "gone.png"));
    // Two missing files must not share one identity, or a caller would take different outputs for
    // the same file.
    EXPECT_NE(kro_os::file_identity(dir.path / "gone.png"), kro_os::file_identity(dir.path / "gone2.png"));
}

// What save would refuse, told before any work: the same texts as save's own.
TEST(OsFile, CheckSaveTargetRefusesWhatSaveRefuses) {
    TempDir dir;
    const fs::path fifo = dir.path / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directory(dir.path / "there");
    // The trailing separator in there/ leaves the path without a file name, which gives another
    // text than the same folder named without it.
    const struct {
        fs::path path;
        std::string error;  // empty: save may write it
    } cases[] = {
        {dir.path / "new.json", ""},
        {dir.path / "there" / "x", ""},
        {"", "the name is empty"},
        {dir.path / "there" / "", (dir.path / "there" / "").string() + ": names a folder, not a file"},
        {fifo, fifo.string() + ": not a regular file"},
        {dir.path / "there", (dir.path / "there").string() + ": not a regular file"},
        {dir.path / "missing" / "x", (dir.path / "missing" / "x").string() + ": No such file or directory"},
    };
    for (const auto& c : cases) {
        const auto ok = kro_os::check_save_target(c.path);
        EXPECT_EQ(ok ? std::string() : ok.error(), c.error) << c.path;
        // Only the refused paths go on to save, which must give the identical text. The accepted
        // ones are not written, so for them the test covers the check alone.
        if (!c.error.empty()) {
            const auto saved = kro_os::save(c.path, std::string_view("x"));
            EXPECT_EQ(saved ? std::string() : saved.error(), c.error) << "save " << c.path;
        }
    }
    // Neither the check nor the refused save has replaced the FIFO.
    EXPECT_TRUE(fs::is_fifo(fifo));
}
