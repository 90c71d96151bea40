#pragma once
// The launcher window's whole state, `App`, with the Packs page state and
// the forms it holds. Touched only on the window thread; slow work runs as
// jobs whose slots live here and whose results the frame update applies.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <kro_packs/active.hpp>
#include <kro_packs/archive.hpp>
#include <kro_packs/manifest.hpp>
#include <kro_packs/profile.hpp>
#include <kro_plix/keys.hpp>
#include <kro_records/match.hpp>
#include <kro_settings/settings.hpp>

#include "kro_launcher/account/account.hpp"
#include "kro_launcher/account/account_token.hpp"
#include "kro_launcher/net/connection_check.hpp"
#include "kro_launcher/account/avatar.hpp"
#include "kro_launcher/game/game_check.hpp"
#include "kro_launcher/files/history.hpp"
#include "kro_launcher/game/import.hpp"
#include "kro_launcher/jobs/jobs.hpp"
#include "kro_launcher/game/online_output.hpp"
#include "kro_launcher/game/process.hpp"
#include "kro_launcher/files/save_file.hpp"
#include "kro_launcher/account/signin.hpp"
#include "kro_launcher/releases/release_records.hpp"
#include "kro_launcher/account/review_summary.hpp"
#include "kro_launcher/store/store_client.hpp"
#include "kro_launcher/store/store_install.hpp"
#include "kro_launcher/store/store_records.hpp"
#include "kro_launcher/window/window_shape.hpp"
#include "kro_style/art.hpp"
#include "kro_style/theme.hpp"

namespace kro_launcher {

// The page shown.
enum class LauncherPage { SetUp, Play, Online, Packs, Settings, Saves, News, PlayerProfile, Review };

// A status line: success flag and an optional text (none shows nothing).
struct Message {
    bool ok = false;
    std::optional<std::string> text;
    static Message success(std::string t) { return {true, std::move(t)}; }
    static Message failure(std::string t) { return {false, std::move(t)}; }
    friend bool operator==(const Message&, const Message&) = default;
};

// An answer: the record(s) of a finished request or its error text.
template <class T>
using Answer = std::optional<std::expected<T, std::string>>;

template <class T>
using JobResult = std::expected<T, std::string>;

// A picture decoded for the window, waiting to be shown. The window's
// drawing code uploads it; the headless state keeps the pixels and name.
struct Texture {
    std::string name;
    Picture picture;
    friend bool operator==(const Texture&, const Texture&) = default;
};

// ---- Forms ------------------------------------------------------------------

// One pack of the order to share and what the store lists for it.
struct ShareLookup {
    std::optional<std::uint64_t> listing;
    std::string label;
    bool enabled = true;
    friend bool operator==(const ShareLookup&, const ShareLookup&) = default;
};

// One store pack of the current order: store key, label, version in use.
struct SharePack {
    std::string key;
    std::string label;
    std::string version;
    bool enabled = true;
};

struct ShareForm {
    std::string name;
    std::string description;
    std::vector<ShareLookup> lookups;
    std::optional<std::string> error;
    std::optional<JobSlot<JobResult<std::vector<ShareLookup>>>> check_job;
    std::optional<JobSlot<JobResult<std::optional<std::string>>>> create_job;
};

// What the submit dialog gathered.
struct SubmitForm {
    std::optional<SubmissionFile> file;  // the chosen archive, read
    std::string link;
    std::string description;
    std::vector<std::string> screenshots;
    std::optional<std::string> error;
    // The file last picked, why it did not read, the screenshot links as typed.
    std::optional<std::filesystem::path> chosen_path;
    std::optional<std::string> read_error;
    std::string screenshots_text;
    // The chosen pack's name; empty when none is chosen.
    std::string pack_name() const { return file ? file->manifest.name : std::string(); }
};

struct ReportForm {
    std::string target_id;
    std::string target_name;
    std::string text;
    std::optional<std::string> error;
    std::string kind;  // "listing", "collection" or "account"
    std::size_t reason = 0;
};

// The picture being prepared for upload.
struct AvatarEditor {
    std::optional<Texture> preview;
    float preview_position = 0.5F;
    Picture picture;
    float position = 0.5F;
};

// The outcome of a collection install: the collection as fetched and what
// the install did.
struct CollectionOutcome {
    Collection collection;
    CollectionInstall install;
};

struct SignedOut {
    friend bool operator==(const SignedOut&, const SignedOut&) = default;
};
// The session resume's three outcomes.
using ResumeResult = std::variant<Session, SignedOut, std::string>;

// ---- Online, Saves and Settings pages ------------------------------------------------

// The player's online choices, kept in "online.ron".
struct Choices {
    std::string team = "England";
    std::string stadium = "england";
    std::uint16_t port = 20030;
    std::string address;
    friend bool operator==(const Choices&, const Choices&) = default;
};

// One coloured status line of the Online page.
struct StatusLine {
    kro_style::Colour colour;
    std::string text;
    friend bool operator==(const StatusLine&, const StatusLine&) = default;
};

// The game started for an online match: its pipes are in the child; the
// reader thread fills the shared log.
struct OnlineProcess {
    ChildProcess child;
    std::shared_ptr<OnlineLog> log;
    bool hosting = false;
    // Set when the game has ended; the lines are taken once the reader has
    // drained the output (or a moment later).
    std::optional<ExitStatus> ended;
    std::chrono::steady_clock::time_point ended_at;
    // When Stop asked the game to end (SIGTERM, so that a host gives its
    // router mapping back); past ONLINE_STOP_GRACE it is killed.
    std::optional<std::chrono::steady_clock::time_point> stop_asked;
    bool killed = false;
};

// The Settings page's player settings, where they are kept and its message.
struct SettingsPage {
    kro_settings::Settings settings;
    // The settings as last read from or written to the file: what the page
    // changed since is what a save lays over the file's contents then.
    kro_settings::Settings read_as;
    std::optional<std::filesystem::path> settings_file;
    std::optional<Message> message;
    // The game's key table and its file ("KeyConfig data"); no file: the
    // defaults, which cannot be saved.
    kro_plix::KeyBindings keys;

    // Read from settings_path(); the defaults with a message when there is
    // no such folder or the file does not read. The keys from the file
    // beside the game's save.
    static SettingsPage load();
    static SettingsPage load_from(std::optional<std::filesystem::path> file,
                                  std::optional<std::filesystem::path> key_file = std::nullopt);
    // Writes the settings and words the outcome in message: the members
    // changed here since the file was read, over what it holds now (the game
    // writes its window size and levels to it too).
    void save_settings();
    // Writes the key table (its folder made first) and words the outcome.
    void save_controls();
};

// The sides of a window size the settings may hold.
inline constexpr std::uint32_t MIN_DISPLAY_SIDE = 320;
inline constexpr std::uint32_t MAX_DISPLAY_SIDE = 16384;
// Brings read settings into range where they enter: a sound level outside
// 0..1 is held to it (one that is not a number becomes the default), a window
// size with a side outside 320..16384 becomes the default size. Names each
// value it changed, as read.
std::vector<std::string> settings_in_range(kro_settings::Settings& settings);

// ---- Packs page ------------------------------------------------------------------

// One reading of the packs folder against a profile: the installed packs,
// per pack what it changes, the profile's warnings and the overlaps.
struct PacksScan {
    kro_packs::InstalledPacks installed;
    std::map<std::string, std::string> summaries;
    std::vector<std::string> profile_warnings;
    kro_packs::OverlapList overlaps;
    std::optional<std::string> failure;  // the reading failed on its worker
};
// Reads the profile's packs folder; the profile is resolved with every
// installed pack it does not list appended, turned off. Any thread.
PacksScan scan_packs(const kro_packs::Profile& profile);
// A packs folder with more entries than this is read on a worker.
inline constexpr std::size_t LARGE_PACKS_FOLDER = 48;

struct PacksState {
    std::optional<std::uint64_t> installing_listing;
    bool store_tab = false;
    bool store_view = false;
    std::string store_search;
    std::optional<std::string> pack_kind;
    PackSort pack_sort = PackSort::New;
    std::vector<Listed> listings;
    std::optional<std::string> listings_error;
    std::optional<JobSlot<JobResult<Page>>> listings_job;
    std::uint32_t listing_pages = 0;
    bool more_listings = false;
    bool append_listings = false;
    bool listings_loading = false;
    std::string collection_search;
    bool collection_by_name = false;
    std::vector<CollectionSummary> collections;
    std::optional<std::string> collections_error;
    std::optional<std::string> installing_collection;
    std::optional<ShareForm> collection_share;
    std::map<std::string, std::expected<Collection, std::string>> collection_details;
    std::map<std::string, JobSlot<JobResult<Collection>>> collection_detail_jobs;
    std::optional<JobSlot<JobResult<CollectionPage>>> collections_job;
    std::optional<JobSlot<JobResult<CollectionOutcome>>> collection_install_job;
    std::optional<JobSlot<JobResult<std::string>>> collection_delete_job;
    std::uint32_t collection_pages = 0;
    bool more_collections = false;
    bool append_collections = false;
    bool collections_loading = false;
    Message message;
    // A store install's outcome, shown at the card of its listing (where
    // Install was pressed), not at the top of the tab.
    std::optional<std::pair<std::uint64_t, Message>> listing_message;
    kro_packs::InstalledPacks installed;
    bool packs_read = false;
    std::optional<JobSlot<JobResult<kro_packs::InstalledPack>>> install_job;
    // What the last reading of the packs folder found beside the packs: per
    // pack what it changes, the profile's warnings, the keys several active
    // packs provide (installed.warnings holds the folder scan's warnings).
    std::map<std::string, std::string> pack_summaries;
    std::vector<std::string> profile_warnings;
    kro_packs::OverlapList overlaps;
    // A large packs folder is read on a worker.
    std::optional<JobSlot<PacksScan>> rescan_job;
    // A first page of packs, and of collections, was asked for.
    bool store_started = false;
    bool collections_started = false;
    // The collections whose packs are shown.
    std::set<std::string> shown_collections;
    // The pack the player asked to remove, until the question is answered.
    std::optional<std::string> removal;

    // Starts a page of store listings: the next one when `more`.
    void load_listings(const WakerHandle& waker, bool more);
};

// ---- App ---------------------------------------------------------------------------

struct App {
    PacksState packs;

    // Updates.
    Answer<std::vector<Release>> releases;
    Message updates_message;
    std::optional<JobSlot<JobResult<std::vector<Release>>>> releases_job;
    std::optional<JobSlot<JobResult<std::filesystem::path>>> installer_job;

    // Online page.
    Choices choices;
    std::vector<StatusLine> online_lines;
    std::string punch_address;
    std::string join_address;
    bool choices_read = false;
    std::optional<OnlineProcess> online_process;
    // Why the last let-in address was refused.
    std::optional<std::string> punch_error;
    std::string probed_address;
    std::optional<JobSlot<ProbeResult>> probe_job;
    std::optional<std::pair<std::string, ProbeResult>> probe_result;
    std::optional<JobSlot<JobResult<ConnectionReport>>> connection_job;
    std::optional<JobResult<ConnectionReport>> connection_report;

    // Saves page.
    bool saves_read = false;
    std::vector<kro_records::Match> recent_matches;
    Message saves_message;
    SaveState save_state;
    std::optional<std::string> save_written;
    kro_records::Rules save_rules;
    std::vector<Backup> backups;
    std::optional<SavesQuestion> saves_question;

    // Play page: its cache (refreshed at most every 3 s) and the game it
    // started, watched every frame until it ends.
    std::optional<std::chrono::steady_clock::time_point> play_refreshed_at;
    std::optional<SaveSummary> play_save;
    std::optional<kro_records::Match> play_last_match;
    // matches.ron is read on a worker, and only when its stamp changed.
    std::optional<JobSlot<MatchesRead>> matches_job;
    std::optional<HistoryStamp> matches_stamp;
    std::optional<ChildProcess> game_process;
    // Where kro-game and kro-studio are looked for: the launcher's folder.
    std::optional<std::filesystem::path> programs_folder;
    // Why profile.ron, there at start, did not read; shown on the Set up page.
    std::optional<std::string> profile_error;
    // profile.ron as the launcher last read or wrote it (none: not there).
    // The studio and the games it starts write the library under its hold,
    // so a save that finds the file changed since reads it again instead.
    std::optional<HistoryStamp> profile_seen;
    // The launcher's holds on its library and the save folder (kept by
    // main), handed to each game it starts so that they outlast the window
    // while the game runs.
    std::vector<int> save_holds;

    // Settings page.
    SettingsPage settings_page;

    // Store account lists and review.
    Answer<std::vector<MySubmission>> my_submissions;
    Answer<std::vector<Pending>> review_queue;
    Answer<std::vector<OpenReport>> open_reports;
    std::optional<SubmitForm> submit_form;
    std::optional<JobSlot<JobResult<void>>> submit_job;
    std::optional<ReportForm> report_form;
    std::optional<JobSlot<JobResult<void>>> report_job;
    std::optional<std::string> lists_account;
    Message review_message;
    std::map<std::string, std::uint8_t> my_ratings;
    std::map<std::uint64_t, std::expected<ReviewSummary, std::string>> review_downloads;
    std::map<std::uint64_t, std::string> review_notes;
    std::optional<JobSlot<JobResult<std::vector<MySubmission>>>> my_submissions_job;
    std::optional<JobSlot<JobResult<std::vector<MyRating>>>> my_ratings_job;
    std::optional<JobSlot<JobResult<std::pair<std::string, std::uint8_t>>>> rating_job;
    std::optional<JobSlot<JobResult<std::vector<Pending>>>> review_queue_job;
    std::optional<JobSlot<JobResult<std::vector<OpenReport>>>> open_reports_job;
    std::optional<std::pair<std::uint64_t, JobSlot<JobResult<ReviewSummary>>>> review_download_job;
    std::optional<JobSlot<JobResult<std::string>>> review_decision_job;

    // Account and session.
    std::optional<AvatarEditor> avatar_editor;
    std::string account_name;
    std::optional<Session> session;
    Message account_message;
    std::optional<std::string> viewed_account;
    Answer<account::Profile> viewed_profile;
    std::map<std::string, std::optional<Texture>> avatars;
    std::map<std::string, JobSlot<JobResult<std::vector<std::uint8_t>>>> avatar_jobs;
    std::map<std::string, Picture> avatar_pictures;
    std::optional<JobSlot<ResumeResult>> resume_job;
    std::optional<JobSlot<JobResult<Session>>> sign_in_job;
    std::optional<JobSlot<JobResult<Me>>> account_job;
    std::optional<JobSlot<JobResult<account::Profile>>> viewed_profile_job;
    std::optional<JobSlot<JobResult<Picture>>> picture_job;
    std::optional<JobSlot<JobResult<void>>> avatar_upload_job;
    bool resume_tried = false;
    bool confirm_delete_account = false;
    std::optional<JobSlot<JobResult<void>>> delete_account_job;
    // The submission whose checked file was last installed to try.
    std::optional<std::uint64_t> review_trying;

    // Set-up and library.
    std::optional<ExeVerdict> exe_check;
    std::filesystem::path install_root;
    kro_packs::Profile profile;
    std::string exe_text;
    std::string game_dir_text;
    std::string play_status;
    std::optional<std::filesystem::path> library;
    std::optional<std::string> import_error;
    Answer<GameVerdict> game_check;
    std::optional<JobSlot<JobResult<GameVerdict>>> game_check_job;
    std::optional<JobSlot<JobResult<std::filesystem::path>>> import_job;

    // What the player typed after "Keep this order as".
    std::string order_name;
    // The paths dropped on the window since the last frame (the window's
    // drop events), emptied after each frame.
    std::vector<std::string> dropped_files;

    // Look, window and flow.
    kro_style::Art art;
    kro_style::TextureRef logo;
    WindowShape window_shape;
    // Why the last file or folder dialog did not show.
    std::optional<std::string> dialog_error;
    bool looks_installed = false;
    bool check_game_next_frame = false;
    bool check_updates_next_frame = false;
    LauncherPage page = LauncherPage::SetUp;
    // The window was asked to close (the toolkit's close command).
    bool close_requested = false;

    // Where the sign-in token is kept (the system's secret service, or this
    // run's memory); shared with the jobs that keep or forget it.
    std::shared_ptr<CredentialStore> credentials;

    // The account pictures as uploaded to the window, by texture name, with
    // the pixels each was made from.
    std::map<std::string, std::pair<Picture, kro_style::TextureRef>> picture_textures;

    // The state of a fresh window: the library's profile, every page's
    // start, and the first page chosen from the profile. `default_install`
    // is where the original game installs itself.
    static App make(std::filesystem::path install_root, std::optional<std::filesystem::path> library,
                    std::shared_ptr<CredentialStore> credentials,
                    const std::filesystem::path& default_install = DEFAULT_GAME_FOLDER);

    static inline const std::filesystem::path DEFAULT_GAME_FOLDER =
        "C:\\Program Files (x86)\\RU REZEZ\\Edric Fallow - Skyvault WC";

    // ---- Snapshots and set-up -----------------------------------------------
    kro_packs::Profile current_profile() const;
    // Writes profile.ron, reports on the packs line with `message` and
    // reads the packs folder again. A profile.ron that another program wrote
    // since the launcher read it is kept and read again, the change not made,
    // and the packs line says so.
    void save_profile(std::string_view message);
    // Reads the packs folder (on a worker when it is large): the installed
    // packs, unknown ones appended to the profile turned off, summaries,
    // warnings and overlaps.
    void rescan_packs();
    // A finished reading of the folder taken into the App.
    void apply_scan(PacksScan scan);
    void run_exe_check(const std::filesystem::path& path);
    void start_game_check(const WakerHandle& waker);
    void start_import(const WakerHandle& waker, ExeVerdict exe, GameVerdict game);
    // Backs the save up (Play's kind) and starts the game; refused while the
    // game started last still runs.
    void play();

    // ---- Store collections and updates --------------------------------------
    void request_collection(const WakerHandle& waker, const std::string& id);
    void load_collections(const WakerHandle& waker, bool more);
    void install_collection(const WakerHandle& waker, const std::string& id);
    void check_updates(const WakerHandle& waker);
    void download_update(const WakerHandle& waker, Release release, std::filesystem::path folder);
    void count_installs(std::vector<std::uint64_t> listings) const;
    void install_from_store(const WakerHandle& waker, const Listed& listed);
    void install_from_file(const WakerHandle& waker, std::filesystem::path archive);

    // ---- Account, profiles, pictures and review -----------------------------
    void open_report(std::string kind, std::string target_id, std::string target_name);
    void load_my_lists(const WakerHandle& waker);
    void load_review(const WakerHandle& waker);
    void open_profile(const WakerHandle& waker, const std::string& account);
    void load_profile(const WakerHandle& waker);
    // The account's picture when it is known; starts its fetch otherwise.
    std::optional<Texture> avatar(const WakerHandle& waker, const std::string& account);
    void sign_in(const WakerHandle& waker, BrowserOpener open = open_in_browser);
    void log_out();
    void resume_session(const WakerHandle& waker);
    void decide_review(const WakerHandle& waker, std::string note, std::string name, std::uint64_t listing,
                       bool approve);
    void act_on_report(const WakerHandle& waker, std::uint64_t report, std::string action, std::string subject,
                       std::string outcome);
    void change_role(const WakerHandle& waker, std::string account, bool is_reviewer);
    void rate(const WakerHandle& waker, std::uint64_t listing, std::string pack, std::uint8_t stars);
    void send_report(const WakerHandle& waker);
    void submit(const WakerHandle& waker);
    void save_account(const WakerHandle& waker, std::optional<std::string> name, std::optional<bool> show_discord);
    void choose_picture(const WakerHandle& waker, std::filesystem::path file);
    void upload_picture(const WakerHandle& waker);
    void remove_picture(const WakerHandle& waker);
    void delete_collection(const WakerHandle& waker, std::string id, std::string name);
    void share_lookup(const WakerHandle& waker, std::vector<SharePack> packs);
    void share_publish(const WakerHandle& waker);
    void download_review(const WakerHandle& waker, const Pending& pending);
};

}  // namespace kro_launcher
