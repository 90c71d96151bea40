#pragma once
// An open file read to its end a buffer at a time.

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

#include <kro_os/file.hpp>

namespace kro_launcher {

// Gives each chunk read from fd to on_chunk (which returns
// std::expected<void, std::string>); its first error ends the reading.
// Read errors name path.
template <typename OnChunk>
std::expected<void, std::string> read_chunks(int fd, const std::filesystem::path& path, std::span<std::uint8_t> buffer,
                                             OnChunk&& on_chunk) {
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(kro_os::failure(path, errno));
        }
        if (n == 0) return {};
        if (auto taken = on_chunk(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(n))); !taken)
            return taken;
    }
}

}  // namespace kro_launcher
