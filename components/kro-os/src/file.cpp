#include "kro_os/file.hpp"

#include <cerrno>
#include <cstdio>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

namespace kro_os {

namespace fs = std::filesystem;

std::string failure(const fs::path& path, int err) {
    return fmt::format("{}: {}", path.string(), std::generic_category().message(err));
}

Fd::~Fd() {
    if (fd_ >= 0) ::close(fd_);
}

int Fd::close() {
    int err = 0;
    if (fd_ >= 0 && ::close(fd_) != 0) err = errno;
    fd_ = -1;
    return err;
}

std::expected<std::optional<std::string>, std::string> read_text(const fs::path& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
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

std::expected<void, std::string> write_all(int fd, const fs::path& path, std::string_view text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(failure(path, errno));
        }
        if (n == 0) return std::unexpected(failure(path, EIO));
        done += static_cast<std::size_t>(n);
    }
    return {};
}

std::expected<void, std::string> write_whole(const fs::path& path, std::string_view text) {
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (fd.get() < 0) return std::unexpected(failure(path, errno));
    if (auto w = write_all(fd.get(), path, text); !w) return w;
    // On the disk before any rename, so a crash leaves the old or the new text.
    if (::fsync(fd.get()) != 0) return std::unexpected(failure(path, errno));
    if (int err = fd.close(); err != 0) return std::unexpected(failure(path, err));
    return {};
}

std::expected<void, std::string> replace(const fs::path& from, const fs::path& to) {
    if (std::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(failure(to, errno));
    return {};
}

}  // namespace kro_os
