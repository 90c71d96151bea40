#pragma once
// Small private helpers of the readers.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kro_formats/util.hpp"

// Early return of a reader's error: binds `var` to the value of a Result.

#define KRO_READ_TRY(var, expr)                                 \
    auto var##_result = (expr);                                 \
    if (!var##_result) return std::unexpected(var##_result.error()); \
    auto var = *std::move(var##_result)

// Early return of an error when the value is not needed.
#define KRO_READ_CHECK(expr)                                    \
    do {                                                        \
        auto check_result_ = (expr);                            \
        if (!check_result_) return std::unexpected(check_result_.error()); \
    } while (0)

namespace kro_formats {

// How many of `count` records of `size` bytes can lie from `offset` in a
// file of `file_size` bytes: the most a count read from the file may reserve.
inline std::size_t bounded_count(std::uint64_t count, std::uint64_t size, std::uint64_t offset,
                                 std::uint64_t file_size) {
    const std::uint64_t room = offset < file_size ? (file_size - offset) / size : 0;
    return static_cast<std::size_t>(std::min(count, room));
}

// What a reader may decode from a file whose records can point at the same
// bytes again: a fixed multiple of the file's size, plus room for small files.
// Each decoded byte is counted, so shared references cannot multiply memory
// or time; well-formed files, which hold each record's bytes once, stay far
// below it.
class OutputBudget {
public:
    static constexpr std::uint64_t MULTIPLE = 16;
    static constexpr std::uint64_t SLACK = std::uint64_t{1} << 16;

    OutputBudget(std::string_view what, std::uint64_t input_size) : OutputBudget(what, input_size, input_size) {}
    // A budget on the part of a file the records are read from, named in the
    // error with the size of the whole file.
    OutputBudget(std::string_view what, std::uint64_t input_size, std::uint64_t file_size)
        : what_(what), file_size_(file_size), limit_(MULTIPLE * input_size + SLACK) {}

    // Counts `bytes` more; the reader's error once the total passes the limit.
    Result<void> take(std::uint64_t bytes) {
        used_ += bytes;
        if (used_ <= limit_) return {};
        return fail(fmt::format("{} decode to more than {} bytes from a file of {} bytes", what_, limit_, file_size_));
    }

private:
    std::string_view what_;
    std::uint64_t file_size_ = 0;
    std::uint64_t limit_ = 0;
    std::uint64_t used_ = 0;
};

}  // namespace kro_formats
