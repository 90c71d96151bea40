/*
 * Checks the text shown when no display can be opened, and whether one was named, against a table
 * of DISPLAY and WAYLAND_DISPLAY values. The environment is set for each row by a scoped object
 * that puts the old values back.
 */
#include "kro_os/display.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

// Sets or unsets one variable for the test's scope.
class Variable {
public:
    Variable(const char* name, std::optional<std::string> value) : name_(name) {
        // The value is copied because a later setenv or unsetenv may invalidate the pointer from
        // getenv.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) setenv(name, value->c_str(), 1);
        else unsetenv(name);
    }
    ~Variable() {
        if (old_) setenv(name_, old_->c_str(), 1);
        else unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(NoDisplay, NamesTheDisplayVariablesAsTheyStand) {
    // An empty variable counts as unset (second row), and the reason appears in parentheses only
    // when it is not empty.
    struct Case {
        std::optional<std::string> x, wayland;
        const char* reason;
        bool named;
        const char* message;
    } cases[] = {
        {std::nullopt, std::nullopt, "", false, "no display: neither DISPLAY nor WAYLAND_DISPLAY is set"},
        {"", "", "x", false, "no display: neither DISPLAY nor WAYLAND_DISPLAY is set (x)"},
        {":77", std::nullopt, "No available video device", true,
         "no display: DISPLAY=:77 could not be opened (No available video device)"},
        {std::nullopt, "wayland-9", "", true, "no display: WAYLAND_DISPLAY=wayland-9 could not be opened"},
        {":1", "wayland-0", "gone", true, "no display: DISPLAY=:1 and WAYLAND_DISPLAY=wayland-0 could not be opened (gone)"},
    };
    for (const Case& c : cases) {
        const Variable x("DISPLAY", c.x);
        const Variable wayland("WAYLAND_DISPLAY", c.wayland);
        EXPECT_EQ(kro_os::display_named(), c.named) << c.message;
        EXPECT_EQ(kro_os::no_display(c.reason), c.message);
    }
}

}  // namespace
