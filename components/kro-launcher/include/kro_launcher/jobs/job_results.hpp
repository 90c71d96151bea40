#pragma once
// What each finished job changes in the App, on the frame that takes its
// result: the fields, the messages and the follow-up work. Window thread.

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "kro_launcher/window/app.hpp"

namespace kro_launcher {

// Starts a program with no arguments and the launcher's own environment,
// not waited for; the system's error text when it cannot start.
std::expected<void, std::string> start_detached(const std::filesystem::path& program);

void on_releases(App& app, JobResult<std::vector<Release>> result);
void on_installer(App& app, JobResult<std::filesystem::path> result);
void on_resume(App& app, ResumeResult result);
void on_sign_in(App& app, JobResult<Session> result);
void on_account(App& app, const WakerHandle& waker, JobResult<Me> result);
void on_avatar_upload(App& app, const WakerHandle& waker, JobResult<void> result);
void on_picture(App& app, JobResult<Picture> result);
void on_viewed_profile(App& app, JobResult<account::Profile> result);
void on_avatar(App& app, const std::string& account, JobResult<std::vector<std::uint8_t>> result);
void on_collections(App& app, JobResult<CollectionPage> result);
void on_collection_detail(App& app, const std::string& id, JobResult<Collection> result);
void on_collection_delete(App& app, const WakerHandle& waker, JobResult<std::string> result);
void on_share_lookup(App& app, JobResult<std::vector<ShareLookup>> result);
void on_share_create(App& app, JobResult<std::optional<std::string>> result);
void on_collection_install(App& app, JobResult<CollectionOutcome> result);
void check_account_change(App& app, const WakerHandle& waker);
void on_my_submissions(App& app, JobResult<std::vector<MySubmission>> result);
void on_my_ratings(App& app, JobResult<std::vector<MyRating>> result);
void on_rating(App& app, JobResult<std::pair<std::string, std::uint8_t>> result);
void on_review_queue(App& app, JobResult<std::vector<Pending>> result);
void on_open_reports(App& app, JobResult<std::vector<OpenReport>> result);
void on_review_download(App& app, std::uint64_t submission, JobResult<ReviewSummary> result);
void on_review_decision(App& app, const WakerHandle& waker, JobResult<std::string> result);
void on_submit(App& app, const WakerHandle& waker, JobResult<void> result);
void on_report(App& app, JobResult<void> result);
void on_install(App& app, JobResult<kro_packs::InstalledPack> result);
void on_listings(App& app, JobResult<Page> result);
void on_game_check(App& app, JobResult<GameVerdict> result);
void on_import(App& app, JobResult<std::filesystem::path> result);

// Whether a failed store install found a file other than its listing's:
// only a full-size file whose digest differs (a short file may be a
// connection closed early).
bool install_found_changed_file(std::string_view error);
inline constexpr std::string_view CHANGED_FILE_NOTE =
    "Found by the launcher: the downloaded file does not match its checksum";

// Takes every finished result in the frame's order and applies it.
void apply_job_results(App& app, const WakerHandle& waker);

}  // namespace kro_launcher
