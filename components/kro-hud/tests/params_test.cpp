/*
 * Covers how param values are read as numbers, truths and text, how a table of them answers
 * `show_if` expressions and fills texture names, and how a driver turns an input into an output
 * through its keys. Most tests are tables of input and expected result, run through one call.
 * Unknown names and values of another kind yield a neutral result here, not an error. The last
 * test compares a driver with unordered keys against one whose keys were sorted beforehand.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "kro_hud/params.hpp"

namespace kro_hud {
namespace {

TEST(Value, ReadingsOfEachKind) {
    // A text counts as 1 unless it is empty, and a colour reads as its alpha. Truth follows from
    // the number being other than zero, so NaN is true and a colour with alpha 0 is false.
    EXPECT_EQ(Value::flag(true).number(), 1.0f);
    EXPECT_EQ(Value::text("").number(), 0.0f);
    EXPECT_EQ(Value::text("x").number(), 1.0f);
    EXPECT_EQ(Value::colour({1, 1, 1, 0.5f}).number(), 0.5f);
    EXPECT_TRUE(Value::scalar(std::nanf("")).truth());
    EXPECT_FALSE(Value::colour({1, 1, 1, 0}).truth());
    EXPECT_EQ(Value::colour({1, 1, 1, 1}).to_text(), "");
    EXPECT_EQ(Value::flag(false).to_text(), "0");
    struct Case {
        float v;
        std::string_view text;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // Whole numbers print without a decimal point or exponent, even past the 32-bit integer range.
    // 999999936 is the float just below 1e9, so it shows that digits aren't rounded away. Negative
    // zero and NaN both lose their sign.
    const Case cases[] = {{40.0f, "40"},          {-3.0f, "-3"},        {-0.0f, "0"},     {0.35f, "0.35"},
                          {2.5f, "2.5"},          {1e9f, "1000000000"}, {1e10f, "10000000000"},
                          {999999936.0f, "999999936"}, {inf, "inf"},    {-inf, "-inf"},   {std::nanf(""), "NaN"},
                          {-std::nanf(""), "NaN"}};
    for (const Case& c : cases) EXPECT_EQ(Value::scalar(c.v).to_text(), c.text) << c.v;
}

TEST(ParamValues, LaterParamOfOneNameWinsAndSetAddsAnyName) {
    Scene s;
    s.params = {Param{"a", Value::scalar(1)}, Param{"b", Value::flag(true)}, Param{"a", Value::scalar(2)}};
    ParamValues p(s);
    // The three params share two names, so the table holds two entries, and `a` has the later
    // value, 2.
    EXPECT_EQ(p.size(), 2u);
    EXPECT_EQ(p.number("a"), 2.0f);
    EXPECT_EQ(p.number("missing"), 0.0f);
    // Names match exactly: the leading space makes this another name, which reads as 0.
    EXPECT_EQ(p.number(" a"), 0.0f);
    p.set("undeclared", Value::text("t"));
    // Setting replaces the kind along with the value: `a` was a scalar and is now an empty text,
    // which reads as 0.
    p.set("a", Value::text(""));
    EXPECT_EQ(p.number("undeclared"), 1.0f);
    EXPECT_EQ(p.number("a"), 0.0f);
    EXPECT_FALSE(p.colour("b"));
    p.set("c", Value::colour({0.1f, 0.2f, 0.3f, 0.4f}));
    EXPECT_EQ(p.colour("c"), (Colour{0.1f, 0.2f, 0.3f, 0.4f}));
}

TEST(ParamValues, ShowIfTest) {
    ParamValues p;
    p.set("race", Value::flag(true));
    p.set("off", Value::flag(false));
    struct Case {
        std::string_view expr;
        bool shows;
    };
    // A blank expression shows. Space is trimmed at the ends and after `!`, and not just ASCII
    // space, but a space inside stays part of the name, so `ra ce` is simply absent and false. An
    // absent name is false, hence `!absent` is true.
    const Case cases[] = {{"", true},          {"   ", true},        {"!absent", true}, {"absent", false},
                          {"race", true},      {"  race\t", true},  {" ! race ", false}, {"!off", true},
                          {"off", false},      {"!!race", true},    {"ra ce", false},   {"\xe3\x80\x80race", true}};
    for (const Case& c : cases) EXPECT_EQ(p.shows(c.expr), c.shows) << c.expr;
}

TEST(ParamValues, TextureNameExpansion) {
    ParamValues p;
    p.set("team.left", Value::text("England"));
    p.set("n", Value::scalar(3));
    p.set("card.left.0", Value::text("dodge_button_active"));
    struct Case {
        std::string_view text, out;
    };
    // A name runs from the first `{` to the next `}`. In `{{n}` it is therefore `{n`, which is
    // unset and expands to nothing. An unclosed brace stays in the text as it is, and a scalar
    // goes in by its text form, so 3 gives `3` and not `3.0`.
    const Case cases[] = {{"teams/{team.left}/KRO_GUI_GlimletBar", "teams/England/KRO_GUI_GlimletBar"},
                          {"{card.left.0}", "dodge_button_active"},
                          {"{n}{team.left}", "3England"},
                          {"a{n", "a{n"},
                          {"x{}y", "xy"},
                          {"{absent}z", "z"},
                          {"{{n}", ""},
                          {"no braces", "no braces"}};
    for (const Case& c : cases) EXPECT_EQ(p.expand(c.text), c.out) << c.text;
}

TEST(Driver, SamplingTheKeys) {
    struct Case {
        std::vector<Pair> keys;
        float x, y;
    };
    // Inputs outside the keys take the end key's output. Two keys at 0.5 make a step: exactly at
    // 0.5 the first of them gives 1, and beyond it the curve starts from the second, so 0.75 gives
    // 3. NaN lands on the last key, no keys at all give 0, and a single key gives its output
    // everywhere.
    const Case cases[] = {
        {{{0, 0}, {1, 1}}, -1, 0},        {{{0, 0}, {1, 1}}, 0.25f, 0.25f}, {{{0, 0}, {1, 1}}, 2, 1},
        {{{1, 10}, {0, 0}}, 0.5f, 5},     {{{0, 0}, {0.5f, 1}, {0.5f, 3}, {1, 3}}, 0.5f, 1},
        {{{0, 0}, {0.5f, 1}, {0.5f, 3}, {1, 3}}, 0.75f, 3},
        {{}, 0.3f, 0},                    {{{2, 7}}, -5, 7},                {{{0, 0}, {1, 4}}, std::nanf(""), 4},
        {{{0, -1}, {1, 0}}, 0.5f, -0.5f},
    };
    for (const Case& c : cases) {
        Driver d{"v", Property::X, c.keys};
        EXPECT_FLOAT_EQ(d.sample(c.x), c.y) << c.x;
        EXPECT_EQ(d.keys, c.keys) << "sampling leaves the keys as they are";
    }
}

// Keys out of order sample as a stably sorted copy of them would, by the
// total order of inputs, without the driver making that copy.
TEST(Driver, KeysOutOfOrderSampleAsTheirSortedCopy) {
    const float inf = std::numeric_limits<float>::infinity();
    // Repeated inputs show that ties keep their list order; the others bring in both zeros, the
    // infinities and NaNs of both signs, where plain `<` gives no usable order.
    const std::vector<std::vector<Pair>> key_sets = {
        {{1, 10}, {0, 0}},
        {{1, 1}, {0, 2}, {1, 3}, {0, 4}, {0.5f, 5}},
        {{0.0f, 1}, {-0.0f, 2}, {0.5f, 3}, {-1, 4}},
        {{3, 1}, {2, 2}, {2, 3}, {1, 4}, {1, 5}, {-inf, 6}, {inf, 7}},
        {{1, 1}, {std::nanf(""), 2}, {0, 3}, {-std::nanf(""), 4}, {0.5f, 5}},
    };
    const float inputs[] = {-inf, -2, -1, -0.0f, 0, 0.25f, 0.5f, 0.75f, 1, 1.5f, 2, 2.5f, 3, 4, inf, std::nanf("")};
    // Maps a float's bits to an integer that sorts in total order. Negative floats have their
    // lower 31 bits flipped, as their magnitude grows downwards: -0.0 becomes -1, just below +0.0
    // at 0. A negative NaN sorts below -inf and a positive one above +inf.
    const auto key = [](float f) {
        const auto bits = std::bit_cast<std::int32_t>(f);
        return bits < 0 ? bits ^ 0x7fffffff : bits;
    };
    for (const auto& keys : key_sets) {
        std::vector<Pair> sorted = keys;
        // The sort must be stable, since which of two equal inputs comes first decides the output
        // at a step.
        std::stable_sort(sorted.begin(), sorted.end(), [&](const Pair& a, const Pair& b) { return key(a[0]) < key(b[0]); });
        const Driver unsorted{"v", Property::X, keys};
        const Driver in_order{"v", Property::X, sorted};
        for (float x : inputs) {
            const float a = unsorted.sample(x), b = in_order.sample(x);
            // Results must match exactly, without a tolerance. NaN never equals itself, so a pair
            // of NaNs is accepted separately.
            EXPECT_TRUE(a == b || (std::isnan(a) && std::isnan(b))) << keys.size() << " keys at " << x << ": " << a << " vs " << b;
        }
    }
}

}  // namespace
}  // namespace kro_hud
