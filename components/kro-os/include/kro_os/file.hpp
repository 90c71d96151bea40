#pragma once
// Whole-file reading and writing on POSIX descriptors; every failure is one
// line "{path}: {reason}".

#include <cstdint>
#include <expected>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <span>
#include <string_view>
#include <vector>

namespace kro_os {

// The error of an empty path given where a file or folder is named.
inline constexpr std::string_view EMPTY_NAME = "the name is empty";

// "{path}: {the system's text for err}".
std::string failure(const std::filesystem::path& path, int err);

// The reason alone of an error given here about path, or about the temporary
// file that save writes beside it; any other text is returned as it is.
std::string reason_of(std::string_view error, const std::filesystem::path& path);

// An owned file descriptor, closed when dropped.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            close();
            fd_ = other.fd_;
            other.fd_ = -1;
        }
        return *this;
    }
    ~Fd();
    int get() const { return fd_; }
    // Gives up ownership: the caller closes the descriptor.
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes now and gives close's error number, 0 when none.
    int close();

private:
    int fd_;
};

// The whole file; none when it does not exist.
std::expected<std::optional<std::string>, std::string> read_text(const std::filesystem::path& path);

// Writes all of text to the descriptor (path names it in errors).
std::expected<void, std::string> write_all(int fd, const std::filesystem::path& path,
                                           std::string_view text);

// Creates or empties the file and writes the text, flushed to the disk.
std::expected<void, std::string> write_whole(const std::filesystem::path& path,
                                             std::string_view text);

// Moves from over to, replacing to in one step.
std::expected<void, std::string> replace(const std::filesystem::path& from,
                                         const std::filesystem::path& to);

// Opens a regular file (or a link to one) for reading. A folder gives
// "{path}: Is a directory"; anything else that is not a regular file (a FIFO
// or device) is refused without blocking: "{path}: not a regular file".
// Other failures are "{path}: {the system's text}", with errno set.
std::expected<Fd, std::string> open_regular(const std::filesystem::path& path);

// Creates the file, or empties the regular file there, and opens it for
// writing (a log another program writes into). No link is followed: a link
// in its place, or anything else that is not a regular file (a FIFO or
// device), is refused without blocking and left as it is: "{path}: not a
// regular file". Other failures are "{path}: {the system's text}".
std::expected<Fd, std::string> create_or_empty_regular(const std::filesystem::path& path);

// The whole regular file, at most max_bytes long; none when it does not exist.
// A folder gives "{path}: Is a directory"; anything else that is not a
// regular file (a FIFO or device) is refused without blocking:
// "{path}: not a regular file". A longer file gives
// "{path}: file is larger than {max_bytes} bytes".
std::expected<std::optional<std::vector<std::uint8_t>>, std::string> read_regular(
    const std::filesystem::path& path, std::uint64_t max_bytes);

// Saves bytes at path so that readers see the old file or the new one, never
// a part: the bytes go to a temporary file beside path, unique to this writer
// (temporary_path, created exclusively), are flushed to the disk and
// renamed over path. On failure only this writer's temporary file is removed.
// An existing path that is not a regular file (or a link to one) is refused,
// "{path}: not a regular file": the rename would put a file in place of the
// device, FIFO or folder. Every error names path, never the temporary file.
// Any thread may call it; two writers of one path leave one whole version.
std::expected<void, std::string> save(const std::filesystem::path& path, std::string_view bytes);
std::expected<void, std::string> save(const std::filesystem::path& path,
                                      std::span<const std::uint8_t> bytes);

// The temporary file of the writer pid for path, the n-th it makes: beside
// path, "{name}.kro-{pid}-{n}.part". The mark "kro-" keeps it apart from
// other programs' files, which a clearing of stale temporaries must not touch.
std::filesystem::path temporary_path(const std::filesystem::path& path, long long pid, std::uint64_t n);

// The writer's pid in a file name that temporary_path gives; none for any
// other name.
std::optional<long long> temporary_owner(std::string_view file_name);

// Removes the temporary files of save in folder (the names temporary_owner
// knows) whose writing process no longer runs; another running writer's, this
// process's own and every other program's files are kept. For a folder that may not be written again (one
// of many copies made over time); create_temporary_beside does it itself.
// The number of files removed.
std::size_t clear_stale_temporaries(const std::filesystem::path& folder);

// The temporary file save would write next for path (for tests and for
// writers that stream into a file of their own before calling replace).
// The file is created exclusively; the caller owns and removes it. Refuses
// what save refuses, and names path in its errors. The first time a process
// makes a temporary file in a folder, it clears the stale temporary files
// there as clear_stale_temporaries does.
std::expected<std::filesystem::path, std::string> create_temporary_beside(
    const std::filesystem::path& path, Fd& out);

// Streams the regular file from into a temporary file beside to and renames
// it over to: to is the old file or the whole new one, whatever fails. From
// must be a regular file (a FIFO or device is refused without blocking) of
// at most max_bytes; to is refused as save refuses it. The bytes copied.
std::expected<std::uint64_t, std::string> copy_regular(
    const std::filesystem::path& from, const std::filesystem::path& to,
    std::uint64_t max_bytes = std::numeric_limits<std::uint64_t>::max());

// An exclusive advisory lock on a folder, held until the Fd is dropped (the
// system drops it too when the process ends, however it ends). None when
// another holder has it; the call never waits.
std::expected<std::optional<Fd>, std::string> try_lock_folder(const std::filesystem::path& folder);

// The path is a regular file (a link to one counts); false on any error.
bool is_file(const std::filesystem::path& path);

// Whether save could write path, for a writer to ask before the work that
// makes its bytes: the refusals of save ("the name is empty", "{path}: names
// a folder, not a file", "{path}: not a regular file") and a folder above it
// that is missing ("{path}: No such file or directory").
std::expected<void, std::string> check_save_target(const std::filesystem::path& path);

// Makes the folder and the missing folders above it; a folder that is there
// (or a link to one) is kept as it is. "{folder}: not a folder" when it is a
// file, FIFO or device, "{folder}: {part} is not a folder" when a part of
// its path is, "{folder}: a link to nothing" (or "{part} is a link to
// nothing") for a link whose target is missing, "the name is empty", else
// "{folder}: {the system's text}".
std::expected<void, std::string> make_folders(const std::filesystem::path& folder);

// What a file is, the same for every path that leads to it (links,
// spellings of its name, hard links): its device and inode when it can be
// looked at, else its path made absolute and normal. For caches and budgets
// that count a file once however it is named.
std::string file_identity(const std::filesystem::path& path);

}  // namespace kro_os
