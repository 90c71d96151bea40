/*
 * Checks two small rules of the account pages as plain calls, with no window or store: when an
 * edited name may be sent, and which text and colour a submission's status gets. Both tests hand
 * literal input to one function and compare what it returns, so they share no state.
 */
#include "kro_launcher/pages/account_panels.hpp"

#include <gtest/gtest.h>

#include "kro_launcher/pages/setup_cards.hpp"

namespace kro_launcher {
namespace {

// The current name is Ada throughout. While changes are limited, ADA passes because it differs in
// case alone, but "Ada " is refused for its extra character.
TEST(AccountPanels, SaveNameOnlyForARealChange) {
    const std::optional<std::string> limited = "2026-01-01";
    const struct {
        std::string_view edit;
        bool limited, busy, expected;
    } cases[] = {
        {"Ada", false, false, false},
        {" Ada", false, false, false},  // trimmed, it is the name
        {"Adah", false, false, true},
        {"Adah", false, true, false},   // an account change is being sent
        {"ADA", true, false, true},     // only the case while changes are limited
        {"Bob", true, false, false},
        {"Ada ", true, false, false},   // another length
        {"Ada", true, false, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(may_save_name(c.edit, "Ada", c.limited ? limited : std::nullopt, c.busy), c.expected)
            << "'" << c.edit << "' limited " << c.limited << " busy " << c.busy;
}

TEST(AccountPanels, SubmissionStates) {
    EXPECT_EQ(submission_status("approved").text, "Listed");
    EXPECT_EQ(submission_status("approved").colour, GREEN);
    EXPECT_EQ(submission_status("rejected").text, "Rejected");
    EXPECT_EQ(submission_status("removed").colour, RED);
    EXPECT_EQ(submission_status("pending").text, "Waiting for review");
    // The match is exact, so a capital letter drops to the waiting text.
    EXPECT_EQ(submission_status("Approved").text, "Waiting for review");
    EXPECT_EQ(submission_status("").colour, AMBER);
}

}  // namespace
}  // namespace kro_launcher
