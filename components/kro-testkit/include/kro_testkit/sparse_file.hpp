#pragma once
// Large files that cost no disk: a hole, read as zeros, then a short tail;
// and a check of the bytes read back from one.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace kro_testkit {

// Creates or replaces the file: size bytes, the last ones the tail, the rest
// a hole. False when it cannot be written.
bool write_sparse(const std::filesystem::path& path, std::uint64_t size, std::string_view tail);

// Takes bytes in order and tells whether they are such a file's content.
class SparseContent {
public:
    SparseContent(std::uint64_t size, std::string tail);
    // False once a byte differs or more than size bytes came.
    bool take(std::span<const std::uint8_t> bytes);
    // All size bytes came and matched.
    bool whole() const { return good_ && seen_ == size_; }
    std::uint64_t seen() const { return seen_; }

private:
    std::uint64_t size_;
    std::string tail_;
    std::uint64_t seen_ = 0;
    bool good_ = true;
};

}  // namespace kro_testkit
