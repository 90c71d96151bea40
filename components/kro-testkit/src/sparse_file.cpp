/*
 * Writes and checks large files that are zero except for a short tail, without holding the content
 * in memory. SparseContent takes the bytes in order, in pieces of any size, and a failure is
 * final.
 */
#include "kro_testkit/sparse_file.hpp"

#include <algorithm>

#include <fcntl.h>
#include <unistd.h>

namespace kro_testkit {

bool write_sparse(const std::filesystem::path& path, std::uint64_t size, std::string_view tail) {
    if (tail.size() > size) return false;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const auto at = static_cast<off_t>(size - tail.size());
    // Extending the emptied file makes everything before the tail read as zeros, so only the tail
    // is written.
    const bool ok = ::ftruncate(fd, static_cast<off_t>(size)) == 0 &&
                    ::pwrite(fd, tail.data(), tail.size(), at) == static_cast<ssize_t>(tail.size());
    // The close comes first in the condition so that it also happens after a failed write.
    return ::close(fd) == 0 && ok;
}

SparseContent::SparseContent(std::uint64_t size, std::string tail) : size_(size), tail_(std::move(tail)) {}

bool SparseContent::take(std::span<const std::uint8_t> bytes) {
    if (!good_ || bytes.size() > size_ - seen_) return good_ = false;
    // With size 10 and a tail of 3 the hole is 7. After 5 bytes seen, a piece of 4 must hold 2
    // zeros and then tail bytes 0 and 1.
    const std::uint64_t hole = size_ - tail_.size();
    const std::size_t zeros =
        static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), hole - std::min(seen_, hole)));
    good_ = std::all_of(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(zeros),
                        [](std::uint8_t b) { return b == 0; });
    for (std::size_t i = zeros; good_ && i < bytes.size(); ++i) {
        good_ = bytes[i] == static_cast<std::uint8_t>(tail_[seen_ + i - hole]);
    }
    seen_ += bytes.size();
    return good_;
}

}  // namespace kro_testkit
