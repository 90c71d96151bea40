#pragma once
// Small rows of the player's own profile: a submission with its state, the
// account's name with "Save name", "Log out" and "Delete my account...",
// and the first line of a shared pack. Window thread only.

#include <optional>
#include <string>
#include <string_view>

#include "kro_launcher/pages.hpp"
#include "kro_launcher/store_records.hpp"

namespace kro_launcher {

// The longest name the store takes, in characters.
inline constexpr std::size_t NAME_LIMIT = 24;

struct SubmissionStatus {
    std::string_view text;
    kro_style::Colour colour;
};
// "Listed", "Rejected", "Removed", else "Waiting for review".
SubmissionStatus submission_status(std::string_view status);

// Whether "Save name" may be pressed: nothing is being sent and the trimmed
// edit differs from the name; while the store limits changes, only the
// case of the name's letters may change.
bool may_save_name(std::string_view edit, std::string_view name, const std::optional<std::string>& change_after,
                   bool busy);

// One of the App's account jobs holds a job.
bool account_busy(const App& app);

void submission_row(kro_style::Context& context, const MySubmission& submission, const SubmissionStatus& status);
void account_name_row(App& app, PageFrame& frame, bool busy);
void account_buttons(App& app, PageFrame& frame, bool busy);
void shared_pack_header(kro_style::Context& context, const Listed& pack);

}  // namespace kro_launcher
