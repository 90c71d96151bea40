#pragma once
// Whole-file reading and writing on POSIX descriptors; every failure is one
// line "{path}: {reason}".

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kro_os {

// "{path}: {the system's text for err}".
std::string failure(const std::filesystem::path& path, int err);

// An owned file descriptor, closed when dropped.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd();
    int get() const { return fd_; }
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

}  // namespace kro_os
