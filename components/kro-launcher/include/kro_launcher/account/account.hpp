#pragma once
// The store's signed-in calls: the account and other accounts' pages,
// submissions, ratings, installs, reports, account deletion, collections
// and the review desk. Each is one blocking call on a job's worker thread
// with its own agent; the token is passed by value and sent only as the
// "authorization" header, to an https:// store (plain http only to the
// local machine, and only when KRO_STORE_PLAIN_LOOPBACK is "1", for tests).

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <kro_packs/manifest.hpp>

#include "kro_launcher/game/game_check.hpp"
#include "kro_launcher/store/json_read.hpp"
#include "kro_launcher/store/store_client.hpp"
#include "kro_launcher/store/store_records.hpp"

namespace kro_launcher {

// Whether the token may be sent to this store address.
bool token_may_go_to(std::string_view url);

// ---- Account ----------------------------------------------------------------

std::expected<Me, StoreError> get_me(std::string_view base, const BearerToken& token);
std::expected<Me, StoreError> update_me(std::string_view base, const BearerToken& token,
                                        std::optional<std::string> name, std::optional<bool> show_discord);
std::expected<void, StoreError> post_logout(std::string_view base, const BearerToken& token);
std::expected<std::vector<std::uint8_t>, StoreError> get_avatar(std::string_view base, std::string_view account);
std::expected<account::Profile, StoreError> get_profile(std::string_view base, std::string_view account);
std::expected<void, StoreError> set_role(std::string_view base, const BearerToken& token, std::string_view account,
                                         bool reviewer);
// PUT when method is exactly "PUT", else POST; the value written compactly
// with its keys in ascending order.
std::expected<std::vector<std::uint8_t>, StoreError> send_json(std::string_view base, const BearerToken& token,
                                                               std::string_view method, std::string_view path,
                                                               const JsonValue& value);

// The picture's bytes as the body, with its content type.
std::expected<void, StoreError> upload_avatar(std::string_view base, const BearerToken& token,
                                              std::span<const std::uint8_t> bytes, std::string_view content_type);
std::expected<void, StoreError> reset_avatar(std::string_view base, const BearerToken& token);

// ---- Submissions ---------------------------------------------------------------

struct SubmissionFile {
    std::string sha256;
    kro_packs::Pack manifest;
    std::uint64_t size = 0;
};

// The archive's manifest, digest and size; the file is streamed, not held.
std::expected<SubmissionFile, std::string> read_submission_file(const std::filesystem::path& path);

// The body sent for a submission.
JsonValue submission_body(const SubmissionFile& file, std::string_view link, std::string_view description,
                          const std::vector<std::string>& screenshots);

// What the player sees when the store accepted a write but named nothing.
inline constexpr std::string_view SUBMISSION_UNCONFIRMED =
    "The store answered without a listing number: it may have stored the submission (your profile shows where "
    "it stands).";
inline constexpr std::string_view COLLECTION_UNCONFIRMED =
    "The store answered without the collection's id: it may have stored the collection (your profile shows it).";

// The new listing's number; none when the store's success answer named
// none (it may have stored the submission).
std::expected<std::optional<std::uint64_t>, StoreError> submit_listing(std::string_view base, const BearerToken& token,
                                                                       const SubmissionFile& file,
                                                                       std::string_view link,
                                                                       std::string_view description,
                                                                       const std::vector<std::string>& screenshots);

// Downloads the link into a fresh folder of its own (removed afterwards) and
// submits only when it gives exactly the file; then as submit_listing.
std::expected<std::optional<std::uint64_t>, std::string> check_and_submit(
    std::string_view base, const BearerToken& token, const SubmissionFile& file, std::string_view link,
    std::string_view description, const std::vector<std::string>& screenshots, Progress& progress);

std::expected<std::vector<MySubmission>, StoreError> get_my_listings(std::string_view base, const BearerToken& token);

// ---- Ratings, installs, reports, deletion --------------------------------------

struct ReportReason {
    std::string_view key;
    std::string_view label;
};
inline constexpr ReportReason REPORT_REASONS[] = {
    {"not-original", "Not the author's own work (the game's files, or someone else's)"},
    {"broken", "Broken or doesn't work"},
    {"harmful", "Harmful or offensive"},
    {"changed", "The file changed after review"},
    {"other", "Something else"},
};

std::expected<std::vector<MyRating>, StoreError> get_my_ratings(std::string_view base, const BearerToken& token);
std::expected<void, StoreError> put_rating(std::string_view base, const BearerToken& token, std::uint64_t listing,
                                           std::uint8_t stars);
std::expected<void, StoreError> count_install(std::string_view base, const BearerToken& token, std::uint64_t listing);
// A target id of decimal digits (one leading "+" allowed) that fits 64 bits
// goes as a number, any other as a string.
JsonValue report_target_id(std::string_view id);
std::expected<void, StoreError> post_report(std::string_view base, const BearerToken& token, std::string_view kind,
                                            std::string_view target_id, std::string_view reason,
                                            std::string_view note);
std::expected<void, StoreError> delete_me(std::string_view base, const BearerToken& token);

// Whether an install's failure says the file is not its listing's, so the
// launcher reports the listing as changed.
bool install_failure_reports_change(std::string_view error);

// ---- Collections -----------------------------------------------------------------

struct CollectionEntry {
    std::uint64_t listing = 0;
    bool enabled = true;
};

// One JSON object per item, members in key order: {"enabled":…,"listing":…}.
std::vector<std::string> collection_items_json(const std::vector<CollectionEntry>& items);

// The new collection's id; none when the success answer named none.
std::expected<std::optional<std::string>, StoreError> create_collection(std::string_view base,
                                                                        const BearerToken& token,
                                                                        std::string_view name,
                                                                        std::string_view description,
                                                                        const std::vector<CollectionEntry>& items);
std::expected<void, StoreError> delete_collection(std::string_view base, const BearerToken& token,
                                                  std::string_view id);

// ---- Review ----------------------------------------------------------------------

std::expected<std::vector<Pending>, StoreError> get_review_queue(std::string_view base, const BearerToken& token);
std::expected<std::vector<OpenReport>, StoreError> get_open_reports(std::string_view base, const BearerToken& token);
std::expected<void, StoreError> post_review(std::string_view base, const BearerToken& token, std::uint64_t listing,
                                            bool approve, std::string_view note);
std::expected<void, StoreError> act_on_report(std::string_view base, const BearerToken& token, std::uint64_t report,
                                              std::string_view action);

struct ReportAction {
    std::string_view word;
    std::string_view button;
    std::string_view past;
};
// The actions a report card offers, in their order.
std::vector<ReportAction> report_actions(std::string_view target_kind, bool admin);

}  // namespace kro_launcher
