/*
 * Reads, writes, copies, locks and identifies files through POSIX calls, and reports failures as
 * text that names the path. save and copy_open share one route: create_temporary_beside makes an
 * exclusive file next to the target, the bytes are written, flushed and closed, and replace
 * renames it over the target; a failure on the way unlinks the temporary. temporary_path and
 * temporary_owner must agree on the name format, because clear_stale_temporaries deletes by what
 * the second reads from a name. Process-wide state is the counter that numbers temporaries and the
 * set of folders already cleared.
 */
#include "kro_os/file.hpp"
#include "kro_os/copy.hpp"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <limits>
#include <memory>
#include <mutex>
#include <system_error>
#include <unordered_set>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

namespace kro_os {

namespace fs = std::filesystem;

// reason_of takes this text apart again by the ": " after the path, so the two must change
// together.
std::string failure(const fs::path& path, int err) {
    return fmt::format("{}: {}", path.string(), std::generic_category().message(err));
}

std::string reason_of(std::string_view error, const fs::path& path) {
    const std::string name = path.string();
    if (!error.starts_with(name)) return std::string(error);
    const std::string_view rest = error.substr(name.size());
    if (rest.starts_with(": ")) return std::string(rest.substr(2));
    // "{name}.kro-{pid}-{n}.part: {reason}"
    if (rest.starts_with('.')) {
        // For the path a.txt, "a.txt.kro-12-0.part: disk full" leaves ".kro-12-0.part: disk full"
        // as rest, and skipping the 7 characters of ".part: " gives "disk full".
        if (const auto part = rest.find(".part: "); part != std::string_view::npos)
            return std::string(rest.substr(part + 7));
    }
    return std::string(error);
}

// An error from this close is lost, so the writers call close() themselves first. A moved-from or
// released Fd holds -1 and closes nothing.
Fd::~Fd() {
    if (fd_ >= 0) ::close(fd_);
}

int Fd::close() {
    int err = 0;
    if (fd_ >= 0 && ::close(fd_) != 0) err = errno;
    // Reset even when close failed: the number may already belong to a file another thread opened,
    // and a second close would hit that one.
    fd_ = -1;
    return err;
}

std::expected<std::optional<std::string>, std::string> read_text(const fs::path& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        // A missing file is an empty optional, which differs from an empty file: that one gives an
        // empty string.
        if (errno == ENOENT) return std::optional<std::string>{};
        return std::unexpected(failure(path, errno));
    }
    std::string text;
    char buf[16384];
    for (;;) {
        ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(failure(path, errno));
        }
        if (n == 0) break;
        text.append(buf, static_cast<std::size_t>(n));
    }
    return std::optional<std::string>(std::move(text));
}

// write may take fewer bytes than asked, so done marks where the next call goes on: of 10 bytes
// with 4 taken, the second call gets the 6 from offset 4. An empty text makes no call and
// succeeds.
std::expected<void, std::string> write_all(int fd, const fs::path& path, std::string_view text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(failure(path, errno));
        }
        // No progress and no error would loop forever, so it is reported as an input/output error.
        if (n == 0) return std::unexpected(failure(path, EIO));
        done += static_cast<std::size_t>(n);
    }
    return {};
}

// The open itself empties the file, so a reader may see it empty or half written, and a failure
// leaves it that way. save is the one to use when the old content must survive until the new is
// complete.
std::expected<void, std::string> write_whole(const fs::path& path, std::string_view text) {
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (fd.get() < 0) return std::unexpected(failure(path, errno));
    if (auto w = write_all(fd.get(), path, text); !w) return w;
    // On the disk before any rename, so a crash leaves the old or the new text.
    if (::fsync(fd.get()) != 0) return std::unexpected(failure(path, errno));
    // Closed by hand because some file systems report a failed write only here, and the destructor
    // would drop that error.
    if (int err = fd.close(); err != 0) return std::unexpected(failure(path, err));
    return {};
}

// The error names to, which keeps a temporary file's name out of messages. rename works within one
// file system, which is why temporaries are made beside their target.
std::expected<void, std::string> replace(const fs::path& from, const fs::path& to) {
    if (std::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(failure(to, errno));
    return {};
}

std::expected<Fd, std::string> open_regular(const fs::path& path) {
    // O_NONBLOCK so that opening a FIFO does not wait for a writer.
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0) {
        const int err = errno;
        std::string text = failure(path, err);
        errno = err;  // callers tell a missing file from the others
        return std::unexpected(std::move(text));
    }
    // The type is asked of the descriptor and not of the path, so the file checked is the file
    // read even if the path changes meanwhile.
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return std::unexpected(failure(path, errno));
    // The refusals below come from no failed call. Without the reset, an ENOENT left from earlier
    // could make read_regular take a refused path for a missing file.
    errno = 0;
    if (S_ISDIR(st.st_mode)) return std::unexpected(failure(path, EISDIR));
    if (!S_ISREG(st.st_mode)) return std::unexpected(path.string() + ": not a regular file");
    // Reads of a regular file wait for the disk as usual.
    if (const int flags = ::fcntl(fd.get(), F_GETFL); flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

std::expected<Fd, std::string> create_or_empty_regular(const fs::path& path) {
    // O_NONBLOCK so that a FIFO without a reader fails (ENXIO) rather than
    // waiting; emptied only once it is known to be a regular file.
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666));
    const auto not_regular = [&] { return path.string() + ": not a regular file"; };
    if (fd.get() < 0) {
        // ELOOP is how O_NOFOLLOW reports a link in the file's place.
        if (errno == ELOOP || errno == ENXIO) return std::unexpected(not_regular());
        return std::unexpected(failure(path, errno));
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return std::unexpected(failure(path, errno));
    // A FIFO that has a reader, or a device, can open without error and is caught here, before the
    // file is emptied.
    if (!S_ISREG(st.st_mode)) return std::unexpected(not_regular());
    if (::ftruncate(fd.get(), 0) != 0) return std::unexpected(failure(path, errno));
    // The flag belongs to the open file and would follow the descriptor to whoever writes through
    // it next, so blocking mode is put back.
    if (const int flags = ::fcntl(fd.get(), F_GETFL); flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

std::expected<std::optional<std::vector<std::uint8_t>>, std::string> read_regular(
    const fs::path& path, std::uint64_t max_bytes) {
    using Out = std::optional<std::vector<std::uint8_t>>;
    auto opened = open_regular(path);
    if (!opened) {
        // Relies on open_regular leaving errno as its failed open set it; keep calls that may
        // change errno out from between.
        if (errno == ENOENT) return Out{};
        return std::unexpected(opened.error());
    }
    Fd fd = std::move(*opened);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return std::unexpected(failure(path, errno));
    // Refuses a file known to be too long before reading it, and bounds the reserve below by
    // max_bytes. A file of exactly max_bytes passes.
    if (static_cast<std::uint64_t>(st.st_size) > max_bytes) {
        return std::unexpected(
            fmt::format("{}: file is larger than {} bytes", path.string(), max_bytes));
    }
    std::vector<std::uint8_t> bytes;
    bytes.reserve(static_cast<std::size_t>(st.st_size));
    std::uint8_t buf[65536];
    for (;;) {
        ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return std::unexpected(failure(path, errno));
        }
        if (n == 0) break;
        // The file may grow while it is read.
        if (bytes.size() + static_cast<std::size_t>(n) > max_bytes) {
            return std::unexpected(
                fmt::format("{}: file is larger than {} bytes", path.string(), max_bytes));
        }
        bytes.insert(bytes.end(), buf, buf + n);
    }
    return Out(std::move(bytes));
}

namespace {

// Between the target's name and the writer's pid: the mark that tells our
// temporary files from other programs' "{name}.{digits}-{digits}.part".
constexpr std::string_view TEMPORARY_MARK = ".kro-";
// reason_of spells this ending out itself, as ".part: ", and must follow a change here.
constexpr std::string_view TEMPORARY_END = ".part";

}  // namespace

// For /d/a.txt, pid 12 and n 0 this gives /d/a.txt.kro-12-0.part. A bare name has an empty parent,
// so its temporary stays relative to the working folder.
fs::path temporary_path(const fs::path& path, long long pid, std::uint64_t n) {
    return path.parent_path() /
           fmt::format("{}{}{}-{}{}", path.filename().string(), TEMPORARY_MARK, pid, n, TEMPORARY_END);
}

std::optional<long long> temporary_owner(std::string_view name) {
    // "{name}.kro-{pid}-{n}.part", read from the end.
    if (!name.ends_with(TEMPORARY_END)) return std::nullopt;
    name.remove_suffix(TEMPORARY_END.size());
    // Takes the digits at the end of name, requires sep before them and cuts both off, so the
    // calls must run from right to left. "a.txt.kro-12-0" gives "0" for "-" and leaves
    // "a.txt.kro-12"; then ".kro-" gives "12" and leaves "a.txt".
    const auto digits_before = [&](std::string_view sep) -> std::optional<std::string_view> {
        std::size_t at = name.size();
        while (at > 0 && name[at - 1] >= '0' && name[at - 1] <= '9') --at;
        if (at == name.size() || !name.substr(0, at).ends_with(sep)) return std::nullopt;
        std::string_view digits = name.substr(at);
        name = name.substr(0, at - sep.size());
        return digits;
    };
    if (!digits_before("-")) return std::nullopt;
    const auto pid = digits_before(TEMPORARY_MARK);
    if (!pid || name.empty()) return std::nullopt;
    long long value = 0;
    const auto [end, ec] = std::from_chars(pid->data(), pid->data() + pid->size(), value);
    // A pid too large for long long fails in ec. Zero is refused because kill would take it for
    // the caller's whole process group.
    if (ec != std::errc{} || end != pid->data() + pid->size() || value <= 0) return std::nullopt;
    return value;
}

namespace {

// Signal 0 delivers nothing and just checks that the process can be signalled. pid must be
// positive, as temporary_owner ensures.
bool process_running(long long pid) {
    // The cast below would narrow such a number to some other pid; no process can have it.
    if (pid > std::numeric_limits<pid_t>::max()) return false;
    // EPERM: it runs, as another user.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// Once per folder and process: a folder's stale temporaries are those of
// writers that ended before this process first wrote there (a writer that
// dies later is cleared by the next process), and the folder is read once
// however many files go into it. A forked child is a process of its own.
bool first_write_into(const fs::path& dir) {
    static std::mutex mutex;
    static std::unordered_set<std::string> seen;
    static pid_t seen_by = 0;
    const std::lock_guard lock(mutex);
    // A forked child inherits the parent's set; the changed pid empties it, so the child clears
    // its folders itself.
    if (seen_by != ::getpid()) {
        seen.clear();
        seen_by = ::getpid();
    }
    // True on the first insertion. The key is the path as written, so another spelling of one
    // folder costs just one more clearing.
    return seen.insert(dir.string()).second;
}

std::expected<void, std::string> refuse_special(const fs::path& path) {
    struct stat st {};
    // Missing (or out of reach, which creating the file beside it reports).
    if (::lstat(path.c_str(), &st) != 0) return {};
    // A link to a regular file, or to nothing, is replaced by the rename.
    if (S_ISLNK(st.st_mode) && (::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode))) return {};
    // For a link that got this far, st now describes its target, so a link to a folder or device
    // is refused like the thing itself.
    if (S_ISREG(st.st_mode)) return {};
    return std::unexpected(path.string() + ": not a regular file");
}

}  // namespace

std::size_t clear_stale_temporaries(const fs::path& folder) {
    // The parent of a bare file name is empty and stands for the working folder.
    const fs::path dir = folder.empty() ? fs::path(".") : folder;
    std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(dir.c_str()), &::closedir);
    if (!listing) return 0;
    std::size_t removed = 0;
    const long long self = ::getpid();
    while (const dirent* entry = ::readdir(listing.get())) {
        const auto owner = temporary_owner(entry->d_name);
        // This process's own files may be in use by another thread. A pid that has since been
        // given to another program also keeps its file.
        if (!owner || *owner == self || process_running(*owner)) continue;
        struct stat st {};
        if (::fstatat(::dirfd(listing.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(st.st_mode))
            continue;
        // Goes through the open folder, so a rename of the folder meanwhile does not redirect the
        // removal. A file that another process removed first is not counted.
        if (::unlinkat(::dirfd(listing.get()), entry->d_name, 0) == 0) ++removed;
    }
    return removed;
}

std::expected<fs::path, std::string> create_temporary_beside(const fs::path& path, Fd& out) {
    // Shared by all threads, so no two writers in the process get the same number. Relaxed order
    // is enough because nothing but the number is passed between them.
    static std::atomic<std::uint64_t> counter{0};
    if (path.empty()) return std::unexpected(std::string(EMPTY_NAME));
    // No file name: the temporary file would land in some other folder.
    if (!path.has_filename()) return std::unexpected(path.string() + ": names a folder, not a file");
    const fs::path dir = path.parent_path();
    // The rename would put a file where a device, FIFO or folder is.
    if (auto ok = refuse_special(path); !ok) return std::unexpected(ok.error());
    if (first_write_into(dir)) clear_stale_temporaries(dir);
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const std::uint64_t n = counter.fetch_add(1, std::memory_order_relaxed);
        const fs::path tmp = temporary_path(path, ::getpid(), n);
        // O_EXCL fails on a name already taken, even by a link. The mode, 0666 less the umask,
        // stays with the file through the rename.
        int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            out = Fd(fd);
            return tmp;
        }
        // Left by an earlier process with our pid: take the next number.
        if (errno != EEXIST) return std::unexpected(failure(path, errno));
    }
    return std::unexpected(failure(path, EEXIST));
}

// Creates nothing and does not test write permission, so save can still fail afterwards; it makes
// its own checks again.
std::expected<void, std::string> check_save_target(const fs::path& path) {
    if (path.empty()) return std::unexpected(std::string(EMPTY_NAME));
    if (!path.has_filename()) return std::unexpected(path.string() + ": names a folder, not a file");
    if (auto ok = refuse_special(path); !ok) return ok;
    const fs::path dir = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) return std::unexpected(failure(path, errno));
    // Reached for a path such as f/x where f is a file: lstat on f/x fails, which refuse_special
    // lets pass.
    if (!S_ISDIR(st.st_mode)) return std::unexpected(failure(path, ENOTDIR));
    return {};
}

std::expected<void, std::string> save(const fs::path& path, std::string_view bytes) {
    Fd fd(-1);
    auto tmp = create_temporary_beside(path, fd);
    if (!tmp) return std::unexpected(tmp.error());
    // The steps run in one lambda so that a failure in any of them meets the single cleanup below.
    auto written = [&]() -> std::expected<void, std::string> {
        if (auto w = write_all(fd.get(), path, bytes); !w) return w;
        // On the disk before the rename, so a crash leaves the old or the new file.
        if (::fsync(fd.get()) != 0) return std::unexpected(failure(path, errno));
        if (int err = fd.close(); err != 0) return std::unexpected(failure(path, err));
        return replace(*tmp, path);
    }();
    if (!written) {
        // Does nothing if the descriptor was closed already, as when the rename is what failed.
        fd.close();
        ::unlink(tmp->c_str());
    }
    return written;
}

// An empty span becomes an empty view and saves an empty file.
std::expected<void, std::string> save(const fs::path& path, std::span<const std::uint8_t> bytes) {
    return save(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::expected<std::uint64_t, std::string> copy_regular(const fs::path& from, const fs::path& to,
                                                      std::uint64_t max_bytes) {
    auto source = open_regular(from);
    if (!source) return std::unexpected(std::move(source.error()));
    return copy_open(*source, from, to, max_bytes);
}

// Both checks on the source come before the temporary file is made, so a refusal there leaves
// nothing to remove. to may be the same file as from: the source is read to its end before the
// rename.
std::expected<std::uint64_t, std::string> copy_open(const Fd& source, const fs::path& from, const fs::path& to,
                                                   std::uint64_t max_bytes) {
    const auto too_large = [&] { return fmt::format("{}: file is larger than {} bytes", from.string(), max_bytes); };
    struct stat st {};
    if (::fstat(source.get(), &st) != 0) return std::unexpected(failure(from, errno));
    if (!S_ISREG(st.st_mode)) return std::unexpected(from.string() + ": not a regular file");
    if (static_cast<std::uint64_t>(st.st_size) > max_bytes) return std::unexpected(too_large());
    Fd out(-1);
    auto part = create_temporary_beside(to, out);
    if (!part) return std::unexpected(std::move(part.error()));
    std::vector<char> buffer(std::size_t{1} << 20);
    std::uint64_t bytes = 0;
    auto copied = [&]() -> std::expected<void, std::string> {
        for (;;) {
            // bytes is both the total and the next offset, and pread leaves the descriptor's own
            // position alone. With full reads, a file of 2.5 MiB is read at 0, 1048576 and
            // 2097152, and the call at 2621440 returns 0.
            const ssize_t n = ::pread(source.get(), buffer.data(), buffer.size(), static_cast<off_t>(bytes));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return std::unexpected(failure(from, errno));
            if (n == 0) break;
            // The file may grow while it is copied.
            bytes += static_cast<std::uint64_t>(n);
            // Checked before the block is written, so the temporary file does not grow past
            // max_bytes.
            if (bytes > max_bytes) return std::unexpected(too_large());
            if (auto w = write_all(out.get(), to, std::string_view(buffer.data(), static_cast<std::size_t>(n))); !w)
                return w;
        }
        // On the disk before the rename, so a crash leaves the old or the new file.
        if (::fsync(out.get()) != 0) return std::unexpected(failure(to, errno));
        if (const int err = out.close(); err != 0) return std::unexpected(failure(to, err));
        return replace(*part, to);
    }();
    if (!copied) {
        out.close();
        ::unlink(part->c_str());
        return std::unexpected(std::move(copied.error()));
    }
    return bytes;
}

// flock ties the lock to this one opening of the folder, so a second call in the same process is
// turned away too. Closing the descriptor lets go of it, and O_CLOEXEC keeps a program started
// meanwhile from holding it on.
std::expected<std::optional<Fd>, std::string> try_lock_folder(const fs::path& folder) {
    Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) return std::unexpected(failure(folder, errno));
    while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) return std::optional<Fd>{};
        if (errno != EINTR) return std::unexpected(failure(folder, errno));
    }
    return std::optional<Fd>(std::move(fd));
}

bool is_file(const fs::path& path) {
    // The error code overload does not throw for a path that cannot be looked at.
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

std::expected<void, std::string> make_folders(const fs::path& folder) {
    if (folder.empty()) return std::unexpected(std::string(EMPTY_NAME));
    // The nearest part of the path that is there but no folder says why.
    const auto not_a_folder = [&](bool whole_path) -> std::optional<std::string> {
        for (fs::path part = folder; !part.empty(); part = part.parent_path()) {
            std::error_code ec;
            const fs::file_status st = fs::status(part, ec);
            if (fs::exists(st) && !fs::is_directory(st)) {
                if (part == folder) return fmt::format("{}: not a folder", folder.string());
                return fmt::format("{}: {} is not a folder", folder.string(), part.string());
            }
            // status follows the link and finds nothing, while symlink_status sees the link
            // itself.
            if (!fs::exists(st) && fs::is_symlink(fs::symlink_status(part, ec))) {
                if (part == folder) return fmt::format("{}: a link to nothing", folder.string());
                return fmt::format("{}: {} is a link to nothing", folder.string(), part.string());
            }
            // The parent of the root is the root, so the walk must stop there; a relative path
            // ends at the empty path instead.
            if (!whole_path || part == part.parent_path()) break;
        }
        return std::nullopt;
    };
    // Looks at the folder alone, before anything is created.
    if (auto why = not_a_folder(false)) return std::unexpected(std::move(*why));
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (!ec) return {};
    // Now walks up the path: for a/b/c where a is a file, it passes a/b/c and a/b and gives
    // "a/b/c: a is not a folder".
    if (auto why = not_a_folder(true)) return std::unexpected(std::move(*why));
    return std::unexpected(fmt::format("{}: {}", folder.string(), ec.message()));
}

std::string file_identity(const std::filesystem::path& path) {
    struct stat st {};
    // An absolute path starts with a slash, so the "#" keeps the two forms apart. A file created
    // later changes from its path form to this one.
    if (::stat(path.c_str(), &st) == 0) return fmt::format("#{}:{}", st.st_dev, st.st_ino);
    std::error_code ec;
    const std::filesystem::path whole = std::filesystem::absolute(path, ec);
    // Works on the text alone: /d/x/../a becomes /d/a, with no link resolved. If the absolute path
    // cannot be made, the path is used as given.
    return (ec ? path : whole).lexically_normal().string();
}

}  // namespace kro_os
