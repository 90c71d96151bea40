/*
 * Feeds tables of inputs to two functions that return plain values, the fit of the window size and
 * the clean-up of its title; no window is opened.
 */
#include "kro_style/host.hpp"

#include <gtest/gtest.h>

namespace kro_style {
namespace {

TEST(WindowSize, FittedToTheDisplayButNotBelowTheMinimum) {
    WindowOptions o{"w", 1600, 960, 640, 400, false, std::nullopt};
    struct Case {
        int usable_width, usable_height;
        std::pair<int, int> size;
    };
    // Each side is fitted on its own: a usable 1600 x 700 lowers only the height, and 500 x 300
    // ends at 640 x 400, larger than the display.
    const Case cases[] = {
        {1920, 1080, {1600, 960}},  // room enough: as asked
        {1280, 800, {1280, 800}},
        {1600, 700, {1600, 700}},
        {500, 300, {640, 400}},  // smaller than the minimum: the minimum
        {0, 0, {1600, 960}},     // no display size known: as asked
    };
    for (const Case& c : cases)
        EXPECT_EQ(fitted_window_size(o, c.usable_width, c.usable_height), c.size) << c.usable_width;
}

TEST(WindowTitle, OneLineWithControlsEscapedAndALongNameCut) {
    // A name of 1,048,576 bytes keeps its first 300, and the note counts the other 1,048,276. The
    // asterisk after the name must survive the cut.
    const std::string name(1 << 20, 'n');
    const struct {
        std::string title;
        std::string shown;
    } cases[] = {
        {"KRO Studio: My pack *", "KRO Studio: My pack *"},
        {"KRO Studio: esc\x1b]0;title\x07 two\nlines\r", "KRO Studio: esc\\x1b]0;title\\x07 two\\x0alines\\x0d"},
        {"KRO Studio: \xe2\x80\xae" "flipped \xff", "KRO Studio: \\u{202e}flipped \\xff"},
        {"KRO Studio: " + name + " *",
         "KRO Studio: " + std::string(300, 'n') + "\u2026(" + std::to_string(name.size() - 300) + " bytes cut) *"},
    };
    for (const auto& c : cases) EXPECT_EQ(window_title(c.title), c.shown) << c.title.substr(0, 40);
}

}  // namespace
}  // namespace kro_style
