// The eight-at-a-time number texts against `format_number`: every form the
// lanes write (and the one they leave to the one-number path) at every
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

// Decimals of every shape: n significant digits (1 to 17) with the point
// before, inside or after them ("0.000ddd" to "ddd00.0"), and as d.ddde-N
// for every exponent from -5 to -60, of either sign.
std::vector<double> shapes(std::mt19937_64& rng) {
    std::vector<double> values;
    const auto add = [&](const std::string& s) {
        const double v = std::strtod(s.c_str(), nullptr);
        if (v >= 1e16) return;
        values.push_back(v);
        values.push_back(-v);
    };
    for (int n = 1; n <= 17; ++n) {
        const auto digits = [&] {
            std::string d;
            for (int i = 0; i < n; ++i)
                d += static_cast<char>('0' + (i == 0 || i == n - 1 ? 1 + rng() % 9 : rng() % 10));
            return d;
        };
        for (int point = -3; point <= 16; ++point) {
            const std::string d = digits();
            const auto at = static_cast<std::size_t>(point);
            if (point <= 0) add("0." + std::string(static_cast<std::size_t>(-point), '0') + d);
            else if (point < n) add(d.substr(0, at) + "." + d.substr(at));
            else add(d + std::string(static_cast<std::size_t>(point - n), '0'));
        }
        for (int e = 5; e <= 60; ++e) {
            const std::string d = digits();
            add(d.substr(0, 1) + "." + d.substr(1) + "e-" + std::to_string(e));
        }
    }
    return values;
}

// The edges of the forms: just below 1e-4, the smallest the lanes take, and
// whole numbers whose shortest digits stop before the point (left to the
// one-number path).
constexpr double EDGES[] = {9.999999999999999e-5, 1e-4, 5e-5, -1.25e-7, 1e-60, 3.0e-33, 1e-10, 9007199254740990.0,
                            -9999999999999990.0, 9999999999999998.0};

// One of each form, in turn: short plain ones, long ones, whole ones,
// scientific ones and one for the one-number path.
constexpr double MIX[] = {0.0012, -12.5, 60.0, 0.00012345678901234567, -1234567890123456.7, 9007199254740992.0,
                          1.9e-4, 5e-5, -9007199254740990.0, 3.14159, 1e15, -1.2345678901234567e-45};

TEST(LaneTexts, EveryShapeAtEveryLaneAmongOtherForms) {
    std::mt19937_64 rng(3);
    std::vector<double> values = shapes(rng);
    for (const double v : EDGES) values.push_back(v);
    for (int e = -199; e <= 53; ++e) {  // the uneven gap below a power of two
        const double p2 = std::ldexp(1.0, e);
        for (const double v : {p2, std::nextafter(p2, 0.0), std::nextafter(p2, 1e300)})
            if (v >= text::LANES_MIN) values.push_back(v);
    }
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

// Every combination of plain, scientific and one-number-path lanes within
// one batch.
TEST(LaneTexts, EveryMixOfForms) {
    constexpr double FORMS[][2] = {{0.0012, -12.5}, {-1.25e-7, 3.0e-33}, {9007199254740990.0, -9999999999999990.0}};
    unsigned pattern[LANES] = {};
    for (int round = 0; round < 6561; ++round) {  // 3^8
        double v[LANES];
        for (int j = 0; j < LANES; ++j)
            v[j] = FORMS[pattern[j]][(static_cast<unsigned>(round) + static_cast<unsigned>(j)) % 2];
        expect_batch(v);
        for (int j = 0; j < LANES && ++pattern[j] == 3; ++j) pattern[j] = 0;
    }
}

// Every length the texts take, from "1.0" to a sign, "0.000" and 17
// digits, in every lane.
TEST(LaneTexts, EveryLength) {
    std::mt19937_64 rng(11);
    std::vector<bool> seen(text::NUMBER_CHARS);
    for (int i = 0; i < 20000; ++i) {
        double v[LANES];
        for (double& y : v) {
            const int digits = 1 + static_cast<int>(rng() % 17);
            const double sig = static_cast<double>(rng() % static_cast<std::uint64_t>(std::pow(10.0, digits)));
            y = (sig + 1.0) * std::pow(10.0, -static_cast<double>(rng() % 40)) * ((rng() & 1) != 0 ? -1.0 : 1.0);
            if (!(std::fabs(y) >= text::LANES_MIN && std::fabs(y) < 1e16)) y = 1.0;
            char t[text::NUMBER_CHARS];
            seen[text::format_number(t, y)] = true;
        }
        expect_batch(v);
        if (HasFatalFailure() || HasFailure()) return;
    }
    for (std::size_t n = 3; n <= 23; ++n) EXPECT_TRUE(seen[n]) << "no text of length " << n;
}

// The digit lanes: each lane's shortest decimal and its 17 digits, also
// for powers of two (the uneven gap below them) and their neighbours.
TEST(LaneTexts, DigitLanesAreTheShortestDecimal) {
    if (!text::has_digit_lanes()) GTEST_SKIP() << "no digit lanes on this machine";
    std::mt19937_64 rng(5);
    std::vector<double> values = shapes(rng);
    for (const double v : EDGES) values.push_back(v);
    for (int e = -199; e <= 53; ++e) {
        const double p2 = std::ldexp(1.0, e);
        for (const double v : {p2, std::nextafter(p2, 0.0), std::nextafter(p2, 1e300)})
            if (v >= text::LANES_MIN) values.push_back(v);
    }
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
