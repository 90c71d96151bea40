/*
 * Guards a pack folder with flock so that programs sharing it do not write or use it at the same
 * time. A write takes the lock of a file inside the folder, while a hold takes the lock of the
 * folder itself. Both are tried without blocking and repeated until a deadline, and the descriptor
 * handed back is the lock, so the caller keeps it open for as long as the protection is needed.
 * After the deadline the kernel's lock list is searched for a process to name in the error.
 */
#include "kro_packs/library_lock.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "kro_formats/text_helpers.hpp"

namespace kro_packs {

namespace fs = std::filesystem;

namespace {

// Enough for the locks of a busy machine; the list is cut there.
constexpr std::uint64_t LOCK_LIST_LIMIT = 4u << 20;
// In bytes; a longer reply is treated as no holder found.
constexpr std::uint64_t COMM_LIMIT = 256;

// Signal 0 is not delivered and just tests that the process exists. EPERM also means it exists,
// but belongs to another user.
bool running(long long pid) { return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM; }

// Counts characters of the variable, not descriptors; a longer value is ignored as a whole.
constexpr std::size_t LENT_LIST_LIMIT = 64;
// A wait can overrun its deadline by about one such pause, because the clock is read before the
// sleep.
constexpr auto HOLD_RETRY = std::chrono::milliseconds(50);

// A hold on the folder that the program's starter lent it: one of the
// descriptors named in the environment, open on this very folder and
// holding (or now taking) its flock. A name alone lends nothing: an
// unrelated program has no such descriptor.
std::optional<kro_os::Fd> lent_hold(const fs::path& folder) {
    const char* list = std::getenv(std::string(LENT_HOLDS_ENV).c_str());
    if (list == nullptr) return std::nullopt;
    const std::string_view words(list);
    if (words.size() > LENT_LIST_LIMIT) return std::nullopt;
    // stat follows links, so the folder matches by device and inode even when the lender reached
    // it by another path.
    struct stat want {};
    if (::stat(folder.c_str(), &want) != 0 || !S_ISDIR(want.st_mode)) return std::nullopt;
    for (std::string_view word : kro_formats::text::split_at_any_of(words, ",")) {
        int fd = -1;
        // Numbers below 3 are the standard streams and are not accepted. A bad word is skipped
        // without ending the search: "7,x,9" still tries 7 and 9.
        if (std::from_chars(word.data(), word.data() + word.size(), fd).ec != std::errc{} || fd < 3) continue;
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_dev != want.st_dev || st.st_ino != want.st_ino)
            continue;
        int rc = 0;
        // A flock belongs to the open file description, which an inherited descriptor shares with
        // the lender. Taking it again therefore succeeds at once if the lender has it, and fails
        // if a different open of the folder has it.
        while ((rc = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
        }
        if (rc != 0) continue;
        // The duplicate shares the lock, and closing it does not release the lock while the
        // inherited descriptor stays open. Close-on-exec keeps this copy out of programs started
        // later.
        kro_os::Fd copy(::fcntl(fd, F_DUPFD_CLOEXEC, 3));
        if (copy.get() >= 0) return copy;
    }
    return std::nullopt;
}

// The running process that took the flock on the file or folder.
std::optional<Holder> flock_holder(const fs::path& path) {
    struct stat st {};
    // The numbers found here form the key looked up below: major 8, minor 17 and inode 1234 give
    // "08:11:1234", with the device in hex and the inode in decimal.
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    // The system's list of locks: "N: FLOCK  ADVISORY  WRITE PID MAJ:MIN:INODE START END".
    const std::string key = fmt::format("{:02x}:{:02x}:{}", major(st.st_dev), minor(st.st_dev), st.st_ino);
    auto fd = kro_os::open_regular("/proc/locks");
    if (!fd) return std::nullopt;
    std::string list;
    char buffer[65'536];
    // Read in pieces until the end, since files under /proc do not tell their size beforehand. A
    // read error other than EINTR ends the loop, and what has arrived so far is searched.
    while (list.size() < LOCK_LIST_LIMIT) {
        const ssize_t n = ::read(fd->get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        list.append(buffer, static_cast<std::size_t>(n));
    }
    for (std::string_view line : kro_formats::text::split_at_any_of(list, "\n")) {
        // In "1: FLOCK ADVISORY WRITE 4242 08:11:1234 0 EOF" word 4 is the process and word 5 the
        // key. In a waiter's line "->" is word 1, so the FLOCK test drops it.
        const auto words = kro_formats::text::split_at_any_of(line, " \t");
        // A blocked waiter's line ("N: -> FLOCK ...") holds nothing.
        if (words.size() < 6 || words[1] != "FLOCK" || words[5] != key) continue;
        // The list names the process that took the lock, which may have ended while a child still
        // holds the descriptor. Then no holder is reported, rather than a dead process.
        long long pid = 0;
        const std::string_view p = words[4];
        if (std::from_chars(p.data(), p.data() + p.size(), pid).ec != std::errc{} || pid <= 0 || !running(pid))
            return std::nullopt;
        // The process can end between the check above and this read, so a failed or empty read
        // also gives no holder.
        auto comm = kro_os::read_text(fmt::format("/proc/{}/comm", pid));
        if (!comm || !*comm || (*comm)->empty() || (*comm)->size() > COMM_LIMIT) return std::nullopt;
        std::string program(kro_formats::text::ascii_trim(**comm));
        // A process can choose its own name, so control characters are escaped before the name
        // reaches a message.
        return Holder{kro_formats::text::escape_controls(program), pid};
    }
    return std::nullopt;
}

// Shorter than HOLD_RETRY; this is the pause between attempts at the write lock.
constexpr auto WRITE_RETRY = std::chrono::milliseconds(10);

}  // namespace

// Meant for messages: an empty result does not prove that the folder is free, as the holder may
// just not be identifiable.
std::optional<Holder> folder_holder(const fs::path& folder) { return flock_holder(folder); }

// Creates the folder if needed, then polls the lock file until the lock is won or the wait is
// over. Closing the returned descriptor releases the lock; the lock file itself stays in the
// folder.
std::expected<kro_os::Fd, std::string> lock_library_write(const fs::path& folder, std::chrono::milliseconds wait) {
    if (auto made = kro_os::make_folders(folder); !made) return std::unexpected(std::move(made.error()));
    const fs::path file = folder / WRITE_LOCK_FILE;
    // Never through a link, and never blocking on a FIFO put in its place.
    kro_os::Fd fd(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666));
    if (fd.get() < 0) return std::unexpected(fmt::format("{}: {}", file.string(), std::system_category().message(errno)));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::unexpected(fmt::format("{}: not a regular file", file.string()));
    const auto until = std::chrono::steady_clock::now() + wait;
    for (;;) {
        // Tried before the clock is looked at, so a wait of zero still makes one attempt.
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) return fd;
        if (errno == EINTR) continue;
        // EWOULDBLOCK means that someone else has the lock; other errors would not go away by
        // waiting.
        if (errno != EWOULDBLOCK)
            return std::unexpected(fmt::format("{}: {}", file.string(), std::system_category().message(errno)));
        if (std::chrono::steady_clock::now() >= until) break;
        std::this_thread::sleep_for(WRITE_RETRY);
    }
    // Milliseconds become short seconds: 2500 gives "2.5" and 3000 gives "3".
    const std::string waited = fmt::format("{:g}", static_cast<double>(wait.count()) / 1000.0);
    if (auto holder = flock_holder(file))
        return std::unexpected(fmt::format("the library {} is being written by {} (process {}) for more than {} s",
                                           folder.string(), holder->program, holder->pid, waited));
    return std::unexpected(
        fmt::format("the library {} is being written by another program for more than {} s", folder.string(), waited));
}

// The lock lives until this function returns, so write runs wholly under it. write must not lock
// the same folder again: a second open of the lock file conflicts with the first even within one
// process, and would wait until its deadline.
std::expected<void, std::string> write_in_library(const fs::path& folder,
                                                  const std::function<std::expected<void, std::string>()>& write,
                                                  std::chrono::milliseconds wait) {
    auto lock = lock_library_write(folder, wait);
    if (!lock) return std::unexpected(std::move(lock.error()));
    return write();
}

// Reads, changes and writes under one lock, so that two programs editing at once do not lose each
// other's changes. A missing file starts from a default Profile, and the result is the profile as
// written.
std::expected<Profile, std::string> edit_profile(const fs::path& file, const std::function<void(Profile&)>& change,
                                                 std::chrono::milliseconds wait) {
    Profile profile;
    // A bare file name has no parent, so the current folder is locked.
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    auto written = write_in_library(
        folder,
        [&]() -> std::expected<void, std::string> {
            std::error_code ec;
            // The link itself is examined, so a dangling link counts as existing and its read
            // error is reported, instead of a fresh profile being written over it.
            if (fs::exists(fs::symlink_status(file, ec))) {
                auto stored = read_profile(file);
                if (!stored) return std::unexpected(std::move(stored.error()));
                profile = std::move(*stored);
            } else if (ec && ec != std::errc::no_such_file_or_directory) {
                return std::unexpected(fmt::format("{}: {}", file.string(), ec.message()));
            }
            // Reached only with a profile that was read in full or has no file yet; an unreadable
            // one has already returned, so it is not overwritten with defaults.
            change(profile);
            return write_profile(profile, file);
        },
        wait);
    if (!written) return std::unexpected(std::move(written.error()));
    return profile;
}

// A zero wait makes a single attempt.
std::expected<kro_os::Fd, std::string> hold_folder(const fs::path& folder, std::string_view what) {
    return hold_folder_within(folder, std::chrono::milliseconds(0), what);
}

std::expected<kro_os::Fd, std::string> hold_folder_within(const fs::path& folder, std::chrono::milliseconds wait,
                                                           std::string_view what) {
    if (auto made = kro_os::make_folders(folder); !made) return std::unexpected(std::move(made.error()));
    const auto until = std::chrono::steady_clock::now() + wait;
    for (;;) {
        // The lent hold comes first: the starter already has this folder locked, so a new open of
        // the folder would find it taken by the very program that lent it.
        if (auto lent = lent_hold(folder)) return std::move(*lent);
        auto lock = kro_os::try_lock_folder(folder);
        // Two levels of result: the outer one carries a real error, which ends the attempt, and an
        // empty inner one means that the folder is held, which is worth a retry.
        if (!lock) return std::unexpected(std::move(lock.error()));
        if (*lock) return std::move(**lock);
        if (std::chrono::steady_clock::now() >= until) break;
        std::this_thread::sleep_for(HOLD_RETRY);
    }
    if (auto holder = folder_holder(folder))
        return std::unexpected(fmt::format("the {} {} is in use by {} (process {})", what, folder.string(),
                                           holder->program, holder->pid));
    return std::unexpected(fmt::format("the {} {} is in use by another launcher or its game", what, folder.string()));
}

}  // namespace kro_packs
