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

}  // namespace kro_formats
