#pragma once
// The store-account side of the launcher: the player profile page with its
// account card and the delete question, the Review page with its
// submission and report cards, and the submit-a-pack and report dialogs.
// Window thread only; the store calls they start run as jobs.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <kro_packs/manifest.hpp>

#include "kro_launcher/window/app.hpp"
#include "kro_launcher/pages/pages.hpp"

namespace kro_launcher {

// Limits of the texts the player types, in characters (not bytes).
inline constexpr std::size_t ACCOUNT_NAME_LIMIT = 24;
inline constexpr std::size_t REVIEW_NOTE_LIMIT = 1000;
inline constexpr std::size_t REPORT_NOTE_LIMIT = 1000;
inline constexpr std::size_t SUBMIT_DESCRIPTION_LIMIT = 4000;

// Keeps the first `limit` characters of UTF-8 text.
void clip_to_characters(std::string& text, std::size_t limit);
std::size_t character_count(std::string_view text);

// "admin" or "reviewer".
bool is_reviewer_role(std::string_view role);
// The profile is the signed-in player's own.
bool is_own_profile(const App& app);
// A report reason's label; an unknown word is shown unchanged.
std::string_view reason_label(std::string_view reason);

// The submit dialog's pieces.
std::vector<std::string> screenshot_lines(std::string_view text);
bool link_may_submit(std::string_view link);
std::string size_in_megabytes(std::uint64_t bytes);
// Why the pack's statement for the store is not complete; none when it is.
std::optional<std::string> statement_problem(const kro_packs::Pack& pack);

// Starts the account deletion job; its result is applied by
// on_account_deleted.
void delete_account(App& app, const WakerHandle& waker);
void on_account_deleted(App& app, JobResult<void> result);
// Takes a finished account deletion, if any.
void apply_account_deletion(App& app);

void profile_page_ui(App& app, PageFrame& frame);
void review_page_ui(App& app, PageFrame& frame);
// Drawn every frame while their records exist.
void submit_dialog_ui(App& app, PageFrame& frame);
void report_dialog_ui(App& app, PageFrame& frame);

}  // namespace kro_launcher
