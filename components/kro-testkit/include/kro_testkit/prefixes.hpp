#pragma once
// Checks that every strict prefix of a valid file is refused cleanly.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kro_testkit {

// Calls parse(prefix) for every strict prefix of `file` (lengths 0 to
// size-1). Each call must return an error (a std::expected holding one);
// the sanitizer builds catch any out-of-bounds read on the way.
template <class Parse>
void expect_prefixes_fail(std::span<const std::uint8_t> file, Parse parse) {
    for (std::size_t n = 0; n < file.size(); ++n) {
        std::vector<std::uint8_t> prefix(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n));
        auto result = parse(std::span<const std::uint8_t>(prefix));
        EXPECT_FALSE(result.has_value()) << "prefix of " << n << " of " << file.size()
                                         << " bytes was accepted";
    }
}

}  // namespace kro_testkit
