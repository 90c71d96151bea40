#include "kro_text/siphash.hpp"

#include <array>
#include <numeric>

#include <gtest/gtest.h>

namespace kro_text {
namespace {

constexpr std::uint64_t K0 = 0x0706050403020100ULL;
constexpr std::uint64_t K1 = 0x0f0e0d0c0b0a0908ULL;

TEST(SipHash, TwoFourMatchesThePublishedVectors) {
    std::array<std::uint8_t, 64> msg{};
    std::iota(msg.begin(), msg.end(), std::uint8_t{0});
    struct Case {
        std::size_t len;
        std::uint64_t hash;
    };
    static constexpr Case CASES[] = {
        {0, 0x726fdb47dd0e0e31ULL},
        {1, 0x74f839c593dc67fdULL},
        {8, 0x93f5f5799a932462ULL},
        {15, 0xa129ca6149be45e5ULL},
    };
    for (const Case& c : CASES) {
        EXPECT_EQ(siphash(2, 4, K0, K1, std::span(msg).first(c.len)), c.hash) << c.len;
    }
}

TEST(SipHash, OneThreeDiffersFromTwoFourAndIsStable) {
    const std::uint8_t msg[] = {1, 2, 3};
    EXPECT_NE(siphash13(msg), siphash(2, 4, 0, 0, msg));
    EXPECT_EQ(siphash13(msg), siphash(1, 3, 0, 0, msg));
}

}  // namespace
}  // namespace kro_text
