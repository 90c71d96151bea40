#pragma once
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
