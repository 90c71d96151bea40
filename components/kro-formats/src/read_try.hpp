#pragma once
// Early return of a reader's error: binds `var` to the value of a Result.

#define KRO_READ_TRY(var, expr)                                 \
    auto var##_result = (expr);                                 \
    if (!var##_result) return std::unexpected(var##_result.error()); \
    auto var = *std::move(var##_result)
