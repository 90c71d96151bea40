#pragma once
// Small rows of the player's own profile: a submission with its state, the
// account's name with "Save name", "Log out" and "Delete my account...",
// the first line of a shared pack, the account's heading lines, the picture
// editor's controls, and the Play page's account links. Window thread only.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kro_launcher/pages/pages.hpp"
#include "kro_launcher/store/store_records.hpp"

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

// ---- Account controls --------------------------------------------------------

// The role's badge: " Admin ", nothing for "player", " Reviewer " otherwise.
std::string_view role_badge(std::string_view role);
// The account's name as a gold heading at 36 with its role badge.
void account_heading(kro_style::Context& context, std::string_view name, std::string_view role);
// Under the name on the account page: the heading, "@NAME on Discord"
// when a Discord name is shown, and "Joined DATE".
void account_header_lines(kro_style::Context& context, const std::optional<std::string>& discord,
                          std::string_view name, std::string_view role, std::string_view joined);

// The Play page's account slot: "Stop signing in" while a sign-in runs,
// "Log out" (and "Review" for reviewers) while signed in, "Log in with
// Discord" when nobody is signed in and nothing is busy (the stored
// sign-in's check or a sign-in).
void account_links(App& app, PageFrame& frame, bool busy);

// The picture editor's controls: the direction label and slider for a
// picture that is not square, the note, then "Upload" and "Cancel".
struct PictureEditorClicks {
    bool upload = false;
    bool cancel = false;
};
// "Left to right" for a wide picture, "Top to bottom" for a tall one,
// none for a square one.
std::optional<std::string_view> crop_direction(std::uint32_t width, std::uint32_t height);
PictureEditorClicks picture_editor_controls(kro_style::Context& context, std::uint32_t width, std::uint32_t height,
                                            float& position, bool uploading);

void submission_row(kro_style::Context& context, const MySubmission& submission, const SubmissionStatus& status);
void account_name_row(App& app, PageFrame& frame, bool busy);
void account_buttons(App& app, PageFrame& frame, bool busy);
void shared_pack_header(kro_style::Context& context, const Listed& pack);

}  // namespace kro_launcher
