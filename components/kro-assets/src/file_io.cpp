/*
 * Reads whole files into memory and replaces files by way of a temporary one, giving each failure
 * as text. errno is cleared before the stdio calls, so that a value left by an earlier call is not
 * reported. Where a call fails without setting it, EIO stands in.
 */
#include "file_io.hpp"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>

namespace kro_assets::detail {

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

std::string os_text(int err) { return std::error_code(err, std::generic_category()).message(); }

std::expected<std::vector<std::uint8_t>, std::string> read_file_bytes(const fs::path& path) {
    errno = 0;
    File file(std::fopen(path.c_str(), "rb"));
    if (!file) return std::unexpected(os_text(errno != 0 ? errno : EIO));
    std::vector<std::uint8_t> data;
    std::uint8_t chunk[1 << 16];
    for (;;) {
        errno = 0;
        const std::size_t got = std::fread(chunk, 1, sizeof chunk, file.get());
        data.insert(data.end(), chunk, chunk + got);
        // A short count means the end or an error, and ferror tells which. A file of exactly 65536
        // bytes takes a second read, which gets 0.
        if (got < sizeof chunk) {
            if (std::ferror(file.get())) return std::unexpected(os_text(errno != 0 ? errno : EIO));
            break;
        }
    }
    return data;
}

std::expected<void, std::string> write_file_atomic(const fs::path& path, const fs::path& temp,
                                                   std::span<const std::span<const std::uint8_t>> parts) {
    errno = 0;
    // "x": the temporary file must be new.
    File file(std::fopen(temp.c_str(), "wbx"));
    if (!file) return std::unexpected(os_text(errno != 0 ? errno : EIO));
    // Takes errno by value, before closing and removing the file can overwrite it.
    auto fail = [&](int err) {
        file.reset();
        std::error_code ignored;
        fs::remove(temp, ignored);
        return std::unexpected(os_text(err != 0 ? err : EIO));
    };
    for (const auto& part : parts) {
        errno = 0;
        if (std::fwrite(part.data(), 1, part.size(), file.get()) != part.size()) return fail(errno);
    }
    errno = 0;
    // release() keeps the deleter from closing the file twice. The result matters because closing
    // writes out buffered bytes, so a full disk may show up only here.
    if (std::fclose(file.release()) != 0) {
        const int err = errno;
        std::error_code ignored;
        fs::remove(temp, ignored);
        return std::unexpected(os_text(err != 0 ? err : EIO));
    }
    std::error_code ec;
    // The rename comes after the close, when all the bytes have been handed over. Both paths must
    // be on one file system, as a rename cannot cross to another.
    fs::rename(temp, path, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        return std::unexpected(ec.message());
    }
    return {};
}

}  // namespace kro_assets::detail
