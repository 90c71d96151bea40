// The eight-at-a-time number texts against `format_number`: every form the
// vector layout writes (and the ones it leaves to the scalar path) at every
// lane position, mixed within one batch.

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "number_lanes.hpp"
#include "state_text.hpp"

namespace {

using namespace kro_sim;

constexpr int LANES = text::DIGIT_LANES;

// Formats one batch into separate heap buffers of exactly NUMBER_CHARS
// bytes (so a write past one is caught by the address sanitizer) and
// compares every lane with the number text.
void expect_batch(const double (&v)[LANES]) {
    std::vector<std::vector<char>> buf(LANES, std::vector<char>(text::NUMBER_CHARS));
    char* out[LANES];
    for (int j = 0; j < LANES; ++j) out[j] = buf[static_cast<std::size_t>(j)].data();
    std::size_t len[LANES];
    text::format_plain_lanes(v, out, len);
    for (int j = 0; j < LANES; ++j) {
        char want[text::NUMBER_CHARS];
        const std::string_view expected(want, text::format_number(want, v[j]));
        ASSERT_LE(len[j], text::NUMBER_CHARS) << "lane " << j << ": " << expected;
        EXPECT_EQ(std::string_view(out[j], len[j]), expected) << "lane " << j;
    }
}

// Decimals of every plain shape: n significant digits (1 to 17) with the
// point before, inside or after them ("0.000ddd" to "ddd00.0"), of either
// sign.
std::vector<double> plain_shapes(std::mt19937_64& rng) {
    std::vector<double> values;
    for (int n = 1; n <= 17; ++n) {
        for (int point = -3; point <= 16; ++point) {
            std::string digits;
            for (int i = 0; i < n; ++i) digits += static_cast<char>('0' + (i == 0 || i == n - 1 ? 1 + rng() % 9 : rng() % 10));
            std::string s;
            if (point <= 0) s = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
            else if (point < n) s = digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
            else s = digits + std::string(static_cast<std::size_t>(point - n), '0');
            const double v = std::strtod(s.c_str(), nullptr);
            if (v >= 1e16) continue;
            values.push_back(v);
            values.push_back(-v);
        }
    }
    return values;
}

// Values outside the vector layout's forms: below 1e-4 (scientific) and
// whole numbers whose shortest digits stop before the point.
constexpr double SCALAR_FORMS[] = {9.999999999999999e-5, 5e-5, -1.25e-7, 1e-60, 3.0e-33, 9007199254740990.0,
                                   -9999999999999990.0, 9999999999999998.0};

// One of each form, in turn: short plain ones, long ones, a whole one and
// the scalar forms.
constexpr double MIX[] = {0.0012, -12.5, 60.0, 0.00012345678901234567, -1234567890123456.7, 9007199254740992.0,
                          1.9e-4, 5e-5, -9007199254740990.0, 3.14159, 1e15, -1e-4};

TEST(LaneTexts, EveryShapeAtEveryLaneAmongOtherForms) {
    std::mt19937_64 rng(3);
    std::vector<double> values = plain_shapes(rng);
    for (const double v : SCALAR_FORMS) values.push_back(v);
    std::size_t mix = 0;
    for (const double x : values) {
        for (int at = 0; at < LANES; ++at) {
            double v[LANES];
            for (double& y : v) y = MIX[mix++ % std::size(MIX)];
            v[at] = x;
            expect_batch(v);
        }
    }
}

// Every combination of plain (vector) and scalar lanes within one batch.
TEST(LaneTexts, EveryMixOfVectorAndScalarLanes) {
    for (unsigned pattern = 0; pattern < (1u << LANES); ++pattern) {
        double v[LANES];
        for (int j = 0; j < LANES; ++j)
            v[j] = (pattern >> j & 1) != 0 ? SCALAR_FORMS[(pattern + static_cast<unsigned>(j)) % std::size(SCALAR_FORMS)]
                                            : MIX[(pattern * 3 + static_cast<unsigned>(j)) % 3];
        expect_batch(v);
    }
}

// Every length the plain form takes, from "1.0" to a sign, "0.000" and 17
// digits, in every lane.
TEST(LaneTexts, EveryLength) {
    std::mt19937_64 rng(11);
    std::vector<bool> seen(text::NUMBER_CHARS);
    for (int i = 0; i < 20000; ++i) {
        double v[LANES];
        for (double& y : v) {
            const int digits = 1 + static_cast<int>(rng() % 17);
            const double sig = static_cast<double>(rng() % static_cast<std::uint64_t>(std::pow(10.0, digits)));
            y = (sig + 1.0) * std::pow(10.0, -static_cast<double>(rng() % 21)) * ((rng() & 1) != 0 ? -1.0 : 1.0);
            if (!(std::fabs(y) >= 1e-4 && std::fabs(y) < 1e16)) y = 1.0;
            char t[text::NUMBER_CHARS];
            seen[text::format_number(t, y)] = true;
        }
        expect_batch(v);
        if (HasFatalFailure() || HasFailure()) return;
    }
    for (std::size_t n = 3; n <= 23; ++n) EXPECT_TRUE(seen[n]) << "no text of length " << n;
}

// The digit lanes (the layout's source, and the path of machines without
// the byte permutations): each lane's shortest decimal and its 17 digits.
TEST(LaneTexts, DigitLanesAreTheShortestDecimal) {
    if (!text::has_digit_lanes()) GTEST_SKIP() << "no digit lanes on this machine";
    std::mt19937_64 rng(5);
    std::vector<double> values = plain_shapes(rng);
    for (const double v : SCALAR_FORMS) values.push_back(v);
    for (int i = 0; i < 100000; ++i)
        values.push_back(std::pow(10.0, static_cast<double>(rng() % 76) - 60.0) *
                         (1.0 + std::ldexp(static_cast<double>(rng() >> 11), -53) * 9.0));
    for (std::size_t at = 0; at + LANES <= values.size(); at += LANES) {
        double v[LANES];
        for (int j = 0; j < LANES; ++j) v[j] = values[at + static_cast<std::size_t>(j)];
        text::DigitLanes d;
        text::digit_lanes(v, d);
        for (int j = 0; j < LANES; ++j) {
            const text::detail::Shortest want = text::detail::shortest_double(std::fabs(v[j]));
            std::uint64_t sig = d.significand[j];
            auto exponent = d.exponent[j];
            const text::detail::Digits17 digits = text::detail::digits17(sig);
            ASSERT_EQ(static_cast<char>(d.first[j]), digits.first) << v[j];
            ASSERT_EQ(d.middle[j], static_cast<std::uint64_t>(digits.rest)) << v[j];
            ASSERT_EQ(d.last[j], static_cast<std::uint64_t>(digits.rest >> 64)) << v[j];
            while (sig % 10 == 0) {
                sig /= 10;
                ++exponent;
            }
            ASSERT_EQ(sig, want.significand) << v[j];
            ASSERT_EQ(exponent, want.exponent) << v[j];
        }
    }
}

}  // namespace
