/*
 * Holds the launcher's shared state and starts its slow work: store requests, installs, game
 * checks, sign-in and review actions. A typical method checks its preconditions, copies the values
 * it needs into a lambda, gives that to spawn_job and keeps the handle in a member for other code
 * to poll, so its return says nothing about success. The profile has its own path: App::make reads
 * it and stamps the file, save_profile compares that stamp under a lock before it writes, and
 * rescan_packs then brings the pack list up to date.
 */
#include "kro_launcher/window/app.hpp"

#include <algorithm>
#include <cmath>
#include <system_error>
#include <thread>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <fmt/std.h>

#include <kro_os/file.hpp>
#include <kro_packs/library_lock.hpp>
#include <kro_settings/file.hpp>

#include "kro_launcher/widgets/cards.hpp"
#include "kro_launcher/pages/controls_keys.hpp"
#include "kro_launcher/account/jobs_signin.hpp"
#include "kro_launcher/pages/packs_page.hpp"
#include "kro_launcher/releases/release_feed.hpp"
#include "kro_formats/text_helpers.hpp"
#include "kro_formats/util.hpp"

namespace kro_launcher {

namespace fs = std::filesystem;

namespace {

// The error_code overload makes a missing or unreadable path false instead of an exception.
bool is_dir(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

// Changes a StoreError into the text a JobResult carries, so pages deal with one kind of error. r
// is taken by value so that its result can be moved out.
template <class T>
JobResult<T> store_result(std::expected<T, StoreError> r) {
    if (!r) return std::unexpected(job_error_text(r.error()));
    return std::move(*r);
}
// A plain overload wins over the template for void, where there is no value to dereference.
JobResult<void> store_result(std::expected<void, StoreError> r) {
    if (!r) return std::unexpected(job_error_text(r.error()));
    return {};
}

}  // namespace

// ---- Packs page ------------------------------------------------------------------

void PacksState::load_listings(const WakerHandle& waker, bool more) {
    PackQuery query;
    // Pages count from 1: with listing_pages at 2, more asks for page 3, and a call without it
    // starts again at page 1.
    query.page = more ? listing_pages + 1 : 1;
    query.search = store_search;
    query.kind = pack_kind;
    query.sort = pack_sort;
    // The flag stays with the state so the code that takes the result can tell a further page from
    // a fresh list.
    append_listings = more;
    listings_error.reset();
    listings_loading = true;
    // The lambda owns copies of the query and the base address, so typing in the search box
    // meanwhile does not reach a request under way.
    listings_job = spawn_job<JobResult<Page>>(
        waker, [base = store_base_url(), query = std::move(query)] { return fetch_packs(base, query); });
}

// ---- Settings page ---------------------------------------------------------------

SettingsPage SettingsPage::load() { return load_from(kro_settings::settings_path(), key_config_path()); }

// Builds the page even when something fails: without a file, or with one that does not read,
// settings stay at their defaults and message says why. Key bindings load first, so they are there
// without a settings file too.
SettingsPage SettingsPage::load_from(std::optional<fs::path> file, std::optional<fs::path> key_file) {
    SettingsPage page;
    page.keys = key_file ? kro_plix::KeyBindings::load(std::move(key_file)) : default_key_bindings();
    page.settings_file = std::move(file);
    if (!page.settings_file) {
        page.message = Message::failure("No config folder in this environment.");
        return page;
    }
    auto read = kro_settings::read_settings(*page.settings_file);
    if (read) {
        page.settings = std::move(*read);
        if (const auto notes = settings_in_range(page.settings); !notes.empty())
            page.message = Message::failure(fmt::format("{}: {} out of range; the nearest allowed values are shown",
                                                        page.settings_file->string(), fmt::join(notes, ", ")));
    } else {
        page.message = Message::failure(fmt::format("{}; the defaults are shown", read.error()));
    }
    // Taken after the range correction, so that a value corrected on reading does not count as one
    // the player changed when save_settings merges.
    page.read_as = page.settings;
    return page;
}

// Corrects settings in place and returns notes that hold the values as they were before; an empty
// list means nothing was changed.
std::vector<std::string> settings_in_range(kro_settings::Settings& settings) {
    std::vector<std::string> notes;
    const kro_settings::Settings defaults;
    const auto level = [&](std::string_view name, float& value, float fallback) {
        if (std::isfinite(value) && value >= 0.0f && value <= 1.0f) return;
        notes.push_back(fmt::format("{} {}", name, value));
        // 1.5 becomes 1 and -0.2 becomes 0, while NaN and infinity take the default instead.
        value = !std::isfinite(value) ? fallback : std::clamp(value, 0.0f, 1.0f);
    };
    level("master", settings.sound.master, defaults.sound.master);
    level("music", settings.sound.music, defaults.sound.music);
    level("effects", settings.sound.effects, defaults.sound.effects);
    level("speech", settings.sound.speech, defaults.sound.speech);
    kro_settings::Display& display = settings.display;
    const auto fits = [](std::uint32_t v) { return v >= MIN_DISPLAY_SIDE && v <= MAX_DISPLAY_SIDE; };
    // Width and height go together: one side out of range resets both, so a kept height never
    // meets a default width.
    if (!fits(display.width) || !fits(display.height)) {
        notes.push_back(fmt::format("width {} and height {}", display.width, display.height));
        display.width = defaults.display.width;
        display.height = defaults.display.height;
    }
    return notes;
}

// read_as is the base for the merge: what differs between it and settings is the player's change.
// The merged values also become what the page shows, even if the write then fails.
void SettingsPage::save_settings() {
    if (!settings_file) {
        message = Message::failure("No config folder in this environment.");
        return;
    }
    // What another program wrote since the page read the file stays, but for
    // the members changed here; a file that does not read is replaced.
    if (auto now = kro_settings::read_settings(*settings_file)) {
        kro_settings::Settings merged = kro_settings::with_changes(*now, read_as, settings);
        // The file may bring in values out of range that the page never showed; they are corrected
        // before the write, without a note.
        settings_in_range(merged);
        settings = std::move(merged);
    }
    if (auto w = kro_settings::write_settings(*settings_file, settings); !w) {
        message = Message::failure(std::move(w.error()));
    } else {
        // Only a write that worked moves the base forward. After a failed one the player's changes
        // still differ from read_as and go into the next save.
        read_as = settings;
        message = Message::success("Saved. The game uses them the next time it starts.");
    }
}

void SettingsPage::save_controls() {
    constexpr std::string_view NOT_SAVED = "The controls could not be saved.";
    // A bare file name has no parent folder to create and is refused like a missing path.
    if (!keys.path || !keys.path->has_parent_path()) {
        message = Message::failure(std::string(NOT_SAVED));
        return;
    }
    std::error_code ec;
    // A folder that is there already is no error, so this can run before each save.
    fs::create_directories(keys.path->parent_path(), ec);
    if (ec) {
        message = Message::failure(fmt::format("{}: {}", keys.path->parent_path().string(), ec.message()));
        return;
    }
    message = keys.write_file() ? Message::success("Controls saved. The game uses them the next time it starts.")
                                : Message::failure(std::string(NOT_SAVED));
}

// ---- App: set-up ----------------------------------------------------------------

App App::make(fs::path install_root, std::optional<fs::path> library, std::shared_ptr<CredentialStore> credentials,
              const fs::path& default_install) {
    // The start page depends on the profile: Play needs a game folder and a program that still
    // exist. Failing that, an install found in default_install fills in the folder and program
    // texts and queues a check of the game.
    App app;
    if (library) {
        const fs::path file = *library / "profile.ron";
        if (kro_os::is_file(file)) {
            // A profile that does not read is left alone until the player
            // saves, and said so on the Set up page.
            if (auto p = kro_packs::read_profile(file)) app.profile = std::move(*p);
            else app.profile_error = fmt::format("Your profile did not read, so the launcher starts without it: {}",
                                                 kro_formats::text::escape_controls(p.error()));
        }
        // Stamped even when the profile did not read; otherwise save_profile would take that file
        // for another program's change and refuse the first save.
        app.profile_seen = history_stamp(file);
    }
    app.install_root = std::move(install_root);
    app.programs_folder = own_folder();
    app.library = std::move(library);
    // The system's credential store is asked for only when the caller passes none.
    app.credentials = credentials ? std::move(credentials) : std::shared_ptr<CredentialStore>(system_credentials());
    app.settings_page = SettingsPage::load();
    // The update check the player asked for at start.
    app.check_updates_next_frame = app.settings_page.settings.updates.check_on_start;
    if (app.profile.data && is_dir(*app.profile.data) && app.profile.exe && kro_os::is_file(*app.profile.exe)) {
        app.page = LauncherPage::Play;
        app.exe_check = check_exe(*app.profile.exe);
    } else if (is_dir(default_install)) {
        app.game_dir_text = default_install.string();
        app.run_exe_check(default_install / "KRO.exe");
        // start_game_check needs a waker, which is not at hand here, so a flag leaves the check to
        // a frame.
        app.check_game_next_frame = true;
    }
    return app;
}

// The packs folder falls back to the library's, but only in the copy: profile itself stays without
// it, so a save does not write the default down as a choice. With no library either, packs_dir
// stays empty and callers have to check it.
kro_packs::Profile App::current_profile() const {
    kro_packs::Profile p = profile;
    if (!p.packs_dir && library) p.packs_dir = *library / "packs";
    return p;
}

// Works from its argument and the disk and touches no App state, so rescan_packs can call it
// directly or on a job. The findings take effect in apply_scan.
PacksScan scan_packs(const kro_packs::Profile& profile) {
    PacksScan scan;
    scan.installed = kro_packs::installed_packs(profile);
    kro_packs::Profile listed = profile;
    for (const auto& [id, pack] : scan.installed.packs) {
        // An installed pack the profile does not name is added with false, as apply_scan does for
        // the real profile, so warnings and overlaps refer to the same list.
        if (std::none_of(listed.packs.begin(), listed.packs.end(), [&](const auto& e) { return e.id == id; }))
            listed.packs.push_back({id, false});
        scan.summaries.emplace(id, pack_contents_summary(kro_packs::pack_index(pack)));
    }
    const kro_packs::ActivePacks active = kro_packs::resolve_profile(std::move(listed), {});
    scan.profile_warnings = active.warnings;
    scan.overlaps = active.overlaps();
    return scan;
}

// Scans at once for an ordinary folder and on a job for a large one. In the second case the old
// pack list is still in place when this returns, until the job's result is applied.
void App::rescan_packs() {
    const kro_packs::Profile snapshot = current_profile();
    std::size_t entries = 0;
    if (snapshot.packs_dir) {
        std::error_code ec;
        // Counting stops at LARGE_PACKS_FOLDER + 1 entries, which is enough to decide. An error
        // ends the count early and so leads to the direct scan.
        for (fs::directory_iterator it(*snapshot.packs_dir, ec), end; !ec && it != end && entries <= LARGE_PACKS_FOLDER;
             it.increment(ec))
            ++entries;
    }
    if (entries > LARGE_PACKS_FOLDER) {
        // The frame polls while the job runs, so it needs no waker.
        packs.rescan_job = spawn_job<PacksScan>(nullptr, [snapshot] { return scan_packs(snapshot); });
        return;
    }
    // Drops an earlier job's handle, so an older result is not applied over this newer scan.
    packs.rescan_job.reset();
    apply_scan(scan_packs(snapshot));
}

void App::apply_scan(PacksScan scan) {
    if (scan.failure) {
        // What was read before stays; the page says why nothing new came.
        packs.message = Message::failure(fmt::format("Couldn't read the packs folder: {}", *scan.failure));
        // A failed scan counts as read too, or install_collection would start another one each
        // time.
        packs.packs_read = true;
        return;
    }
    // Comes before the move below, which takes the packs out of scan. Packs that the profile names
    // but the folder lacks keep their entries, and the new entries reach the disk only with the
    // next save_profile.
    for (const auto& [id, pack] : scan.installed.packs)
        if (std::none_of(profile.packs.begin(), profile.packs.end(), [&](const auto& e) { return e.id == id; }))
            profile.packs.push_back({id, false});
    packs.installed = std::move(scan.installed);
    packs.pack_summaries = std::move(scan.summaries);
    packs.profile_warnings = std::move(scan.profile_warnings);
    packs.overlaps = std::move(scan.overlaps);
    packs.packs_read = true;
}

// Saves a change already made to profile in memory; message becomes the first sentence of the
// success text. Whatever way it ends, the packs are scanned again, so the page matches the profile
// now held.
void App::save_profile(std::string_view message) {
    if (!library) {
        packs.message = Message::failure("no library folder");
        rescan_packs();
        return;
    }
    const fs::path file = *library / "profile.ron";
    // One write of the library: no other writer's write comes between the
    // check for a change made since and this write.
    const auto lock = kro_packs::lock_library_write(*library);
    if (!lock) {
        packs.message = Message::failure(fmt::format("{}; this change is not saved", lock.error()));
        rescan_packs();
        return;
    }
    // Without a stamp there is nothing to compare, and the write goes ahead.
    if (const auto now = history_stamp(file); now && now != profile_seen) {
        // Written since by a program sharing the launcher's hold: what it
        // wrote stays. One that does not read is replaced by the next save.
        profile_seen = now;
        if (auto p = kro_packs::read_profile(file)) {
            // The player's change lived only in the old value, so it is gone after this and the
            // message asks for it again.
            profile = std::move(*p);
            packs.message = Message::failure(fmt::format(
                "{} was changed by another program (the studio or the game) since the launcher read it: it is read "
                "again and this change is not saved. Make it again.",
                file.string()));
        } else {
            packs.message = Message::failure(fmt::format(
                "{} was changed by another program and does not read, so this change is not saved; save again to "
                "replace it: {}",
                file.string(), kro_formats::text::escape_controls(p.error())));
        }
        rescan_packs();
        return;
    }
    if (auto w = kro_packs::write_profile(profile, file); !w) {
        packs.message = Message::failure(w.error());
    } else {
        packs.message = Message::success(fmt::format("{} The game uses it the next time it starts.", message));
    }
    // Taken while the lock is still held, so the stamp belongs to this write and the next save
    // does not mistake it for another program's.
    profile_seen = history_stamp(file);
    rescan_packs();
}

// Sets the text and the verdict together, so the two refer to the same path. It runs on the
// calling thread, unlike the game check.
void App::run_exe_check(const fs::path& path) {
    exe_text = path.string();
    exe_check = check_exe(path);
}

void App::start_game_check(const WakerHandle& waker) {
    fs::path dir = std::string(kro_formats::trim_unicode_space(game_dir_text));
    // The verdict on the previous folder goes first, so that it cannot be taken for one on the new
    // path.
    game_check.reset();
    game_check_job = spawn_job<JobResult<GameVerdict>>(
        waker, [dir = std::move(dir)](Progress& progress) { return check_game(dir, progress); });
}

// Both verdicts come by value and move into the job, which may outlast the page that held them.
// Without a library there is no place to import to, and no job starts.
void App::start_import(const WakerHandle& waker, ExeVerdict exe, GameVerdict game) {
    if (!library) {
        import_error = "no library folder";
        return;
    }
    import_job = spawn_job<JobResult<fs::path>>(
        waker, [exe = std::move(exe), game = std::move(game), lib = *library](Progress& progress) {
            return import_game(game, exe, lib, progress);
        });
}

// ---- App: store collections and updates ------------------------------------------

void App::request_collection(const WakerHandle& waker, const std::string& id) {
    // Can be called repeatedly for the same id: a collection already fetched or under way starts
    // no second job.
    if (packs.collection_details.contains(id) || packs.collection_detail_jobs.contains(id)) return;
    packs.collection_detail_jobs.emplace(
        id, spawn_job<JobResult<Collection>>(waker, [base = store_base_url(), id] { return fetch_collection(base, id); }));
}

void App::load_collections(const WakerHandle& waker, bool more) {
    // Pages count as in load_listings: with collection_pages at 2, more asks for page 3.
    const std::uint32_t page = more ? packs.collection_pages + 1 : 1;
    packs.append_collections = more;
    packs.collections_error.reset();
    packs.collections_loading = true;
    packs.collections_job = spawn_job<JobResult<CollectionPage>>(
        waker, [base = store_base_url(), search = packs.collection_search, by_name = packs.collection_by_name, page] {
            return fetch_collections(base, search, by_name, page);
        });
}

void App::install_collection(const WakerHandle& waker, const std::string& id) {
    const kro_packs::Profile snapshot = current_profile();
    if (!library || !snapshot.packs_dir) {
        packs.message = Message::failure("No packs folder.");
        return;
    }
    if (!packs.packs_read) rescan_packs();
    const auto versions = pack_versions(packs.installed);
    // The job gets its own map of installed versions, so it does not read packs.installed, which a
    // rescan may replace meanwhile.
    std::map<std::string, std::string> installed(versions.begin(), versions.end());
    packs.message.text.reset();
    packs.installing_collection = id;
    packs.collection_install_job = spawn_job<JobResult<CollectionOutcome>>(
        waker, [base = store_base_url(), id, downloads = *library / "downloads", folder = *snapshot.packs_dir,
                installed = std::move(installed)](Progress& progress) -> JobResult<CollectionOutcome> {
            auto collection = fetch_collection(base, id);
            if (!collection) return std::unexpected(std::move(collection.error()));
            // This comes before the install, so a collection with a pack for another version is
            // refused whole instead of being installed in part.
            if (auto note = version_requirement_note(*collection)) return std::unexpected(std::move(*note));
            // Qualified, since the plain name would find the member function of the same name.
            auto done = kro_launcher::install_collection(*collection, installed, downloads, folder, progress);
            if (!done) return std::unexpected(std::move(done.error()));
            return CollectionOutcome{std::move(*collection), std::move(*done)};
        });
}

void App::check_updates(const WakerHandle& waker) {
    releases_job = spawn_job<JobResult<std::vector<Release>>>(waker, [url = releases_url()] { return fetch_releases(url); });
}

void App::download_update(const WakerHandle& waker, Release release, fs::path folder) {
    installer_job = spawn_job<JobResult<fs::path>>(
        waker, [release = std::move(release), folder = std::move(folder)](Progress& progress) {
            return download_installer(release, folder, progress);
        });
}

// Counting needs a session and is best effort: results are thrown away and a failure is not
// reported to the page.
void App::count_installs(std::vector<std::uint64_t> listings) const {
    if (!session) return;
    fire_and_forget([base = store_base_url(), token = session->token, listings = std::move(listings)] {
        for (auto listing : listings) (void)count_install(base, token, listing);
    });
}

void App::install_from_store(const WakerHandle& waker, const Listed& listed) {
    const kro_packs::Profile snapshot = current_profile();
    if (!library || !snapshot.packs_dir) {
        packs.message = Message::failure("No packs folder.");
        return;
    }
    // install_job is shared with install_from_file; installing_listing tells the two apart, being
    // set here and reset there.
    packs.installing_listing = listed.listing;
    packs.listing_message.reset();
    packs.install_job = spawn_job<JobResult<kro_packs::InstalledPack>>(
        waker, [target = InstallTarget::of(listed), downloads = *library / "downloads",
                folder = *snapshot.packs_dir](Progress& progress) {
            return install_listed(target, downloads, folder, progress);
        });
}

void App::install_from_file(const WakerHandle& waker, fs::path archive) {
    const kro_packs::Profile snapshot = current_profile();
    // Only the packs folder is needed: the archive is on disk already, so no downloads folder
    // comes into it.
    if (!snapshot.packs_dir) {
        packs.message = Message::failure("No packs folder.");
        return;
    }
    packs.message.text.reset();
    packs.installing_listing.reset();
    packs.install_job = spawn_job<JobResult<kro_packs::InstalledPack>>(
        waker, [archive = std::move(archive), folder = *snapshot.packs_dir] {
            return kro_packs::install_archive(archive, folder);
        });
}

// ---- App: account, profiles, pictures and review ----------------------------------

void App::open_report(std::string kind, std::string target_id, std::string target_name) {
    report_form = ReportForm{std::move(target_id), std::move(target_name), {}, std::nullopt, std::move(kind), 0};
    // A result left from an earlier report must not appear under the new form.
    report_job.reset();
}

// The two lists load as separate jobs, so one can fail without the other. Each job has its own
// copy of the token, which a log-out meanwhile does not take away.
void App::load_my_lists(const WakerHandle& waker) {
    if (!session) return;
    const std::string base = store_base_url();
    my_submissions_job = spawn_job<JobResult<std::vector<MySubmission>>>(
        waker, [base, token = session->token] { return store_result(get_my_listings(base, token)); });
    my_ratings_job = spawn_job<JobResult<std::vector<MyRating>>>(
        waker, [base, token = session->token] { return store_result(get_my_ratings(base, token)); });
}

void App::load_review(const WakerHandle& waker) {
    if (!session) return;
    const std::string base = store_base_url();
    review_queue_job = spawn_job<JobResult<std::vector<Pending>>>(
        waker, [base, token = session->token] { return store_result(get_review_queue(base, token)); });
    open_reports_job = spawn_job<JobResult<std::vector<OpenReport>>>(
        waker, [base, token = session->token] { return store_result(get_open_reports(base, token)); });
}

// Clears what belonged to the account viewed before, so no open picture edit or half-confirmed
// deletion carries over to the new page.
void App::open_profile(const WakerHandle& waker, const std::string& account) {
    page = LauncherPage::PlayerProfile;
    viewed_account = account;
    viewed_profile.reset();
    avatar_editor.reset();
    confirm_delete_account = false;
    if (session) account_name = session->account.name;
    load_profile(waker);
}

void App::load_profile(const WakerHandle& waker) {
    if (!viewed_account) return;
    viewed_profile_job = spawn_job<JobResult<account::Profile>>(
        waker, [base = store_base_url(), id = *viewed_account] { return store_result(get_profile(base, id)); });
}

// Returns the picture if it is there, else starts a download and returns nothing, so the caller
// has to ask again later. avatar_pictures is looked at first, so newly arrived pixels replace an
// older picture in avatars.
std::optional<Texture> App::avatar(const WakerHandle& waker, const std::string& account) {
    if (auto it = avatar_pictures.find(account); it != avatar_pictures.end()) {
        // The name stays the same for an account, so shown_picture keeps one cache entry for it
        // and uploads again when the pixels differ.
        avatars[account] = Texture{fmt::format("picture {}", account), std::move(it->second)};
        avatar_pictures.erase(it);
    }
    if (auto it = avatars.find(account); it != avatars.end()) return it->second;
    // An entry blocks a second request for as long as it stays in the map, whether its job is
    // running or done.
    if (avatar_jobs.contains(account)) return std::nullopt;
    avatar_jobs.emplace(account, spawn_job<JobResult<std::vector<std::uint8_t>>>(
                                     waker, [base = store_base_url(), account] {
                                         return store_result(get_avatar(base, account));
                                     }));
    return std::nullopt;
}

// The job shares ownership of the credential store, which keeps the store alive until the job is
// done with it.
void App::sign_in(const WakerHandle& waker, BrowserOpener open) {
    if (!library) {
        account_message = Message::failure("No library folder to keep the sign-in in.");
        return;
    }
    account_message.text.reset();
    sign_in_job = spawn_job<JobResult<Session>>(
        waker, [base = store_base_url(), lib = *library, credentials = credentials, open = std::move(open),
                root = install_root.string()](Progress& progress) {
            return kro_launcher::sign_in_job(base, progress.stop, *credentials, lib, open, root);
        });
}

// The local session ends first and the token is forgotten whatever the store answers, so a log-out
// does not depend on a connection; the request to the store runs apart from it.
void App::log_out() {
    std::optional<Session> old = std::exchange(session, std::nullopt);
    if (old) fire_and_forget([base = store_base_url(), token = old->token] { (void)post_logout(base, token); });
    if (library) forget_token(*credentials, *library);
    account_message = Message::success("Logged out.");
}

void App::resume_session(const WakerHandle& waker) {
    // Set before the early returns, so a start without a library or a token counts as tried too.
    resume_tried = true;
    if (!library) return;
    auto token = load_token(*credentials, *library);
    if (!token) return;
    // The lambda is mutable because the token is moved out of it into the Session. Three outcomes
    // can come back: a Session, SignedOut or an error message.
    resume_job = spawn_job<ResumeResult>(
        waker, [base = store_base_url(), token = std::move(*token), lib = *library,
                credentials = credentials]() mutable -> ResumeResult {
            auto me = get_me(base, token);
            if (me) return Session{std::move(token), std::move(*me)};
            // Only this kind of error forgets the stored token; another failure keeps it for a
            // later try.
            if (me.error().kind == StoreError::Kind::SignedOut) {
                forget_token(*credentials, lib);
                return SignedOut{};
            }
            return std::move(me.error().message);
        });
}

// review_decision_job is one slot for decide_review, act_on_report and change_role, so starting
// one replaces the handle of the one before. On success their result is a finished sentence, not
// data to be looked up.
void App::decide_review(const WakerHandle& waker, std::string note, std::string name, std::uint64_t listing,
                        bool approve) {
    if (!session) return;
    review_message.text.reset();
    review_decision_job = spawn_job<JobResult<std::string>>(
        waker, [base = store_base_url(), token = session->token, note = std::move(note), name = std::move(name),
                listing, approve]() -> JobResult<std::string> {
            if (auto r = post_review(base, token, listing, approve, note); !r)
                return std::unexpected(job_error_text(r.error()));
            return fmt::format("{} is {}.", name, approve ? "approved and listed" : "rejected");
        });
}

// subject and outcome only word the result; the store gets report and action.
void App::act_on_report(const WakerHandle& waker, std::uint64_t report, std::string action, std::string subject,
                        std::string outcome) {
    if (!session) return;
    review_decision_job = spawn_job<JobResult<std::string>>(
        waker, [base = store_base_url(), token = session->token, report, action = std::move(action),
                subject = std::move(subject), outcome = std::move(outcome)]() -> JobResult<std::string> {
            if (auto r = kro_launcher::act_on_report(base, token, report, action); !r)
                return std::unexpected(job_error_text(r.error()));
            return fmt::format("{}: {}.", subject, outcome);
        });
}

// is_reviewer is the role held now, and set_role gets its opposite: true takes the role away.
void App::change_role(const WakerHandle& waker, std::string account, bool is_reviewer) {
    if (!session) return;
    review_decision_job = spawn_job<JobResult<std::string>>(
        waker, [base = store_base_url(), token = session->token, account = std::move(account),
                is_reviewer]() -> JobResult<std::string> {
            if (auto r = set_role(base, token, account, !is_reviewer); !r)
                return std::unexpected(job_error_text(r.error()));
            return std::string(is_reviewer ? "They're a player again." : "They're a reviewer now.");
        });
}

// The result repeats pack and stars, so whoever takes it need not remember what was rated.
void App::rate(const WakerHandle& waker, std::uint64_t listing, std::string pack, std::uint8_t stars) {
    if (!session) return;
    rating_job = spawn_job<JobResult<std::pair<std::string, std::uint8_t>>>(
        waker, [base = store_base_url(), token = session->token, listing, pack = std::move(pack),
                stars]() -> JobResult<std::pair<std::string, std::uint8_t>> {
            if (auto r = put_rating(base, token, listing, stars); !r) return std::unexpected(job_error_text(r.error()));
            return std::pair{pack, stars};
        });
}

void App::send_report(const WakerHandle& waker) {
    if (!session || !report_form) return;
    const auto& form = *report_form;
    // An index past the table falls back to the first reason, so the lookup below stays in bounds.
    const std::size_t reason = form.reason < std::size(REPORT_REASONS) ? form.reason : 0;
    report_job = spawn_job<JobResult<void>>(
        waker, [base = store_base_url(), token = session->token, kind = form.kind, id = form.target_id,
                reason = std::string(REPORT_REASONS[reason].key), note = form.text] {
            return store_result(post_report(base, token, kind, id, reason, note));
        });
}

// The form is copied into the job, so it can be edited or closed during the upload without
// changing what is sent. Without a session, form or file nothing starts and no message is set.
void App::submit(const WakerHandle& waker) {
    if (!session || !submit_form || !submit_form->file) return;
    const auto& form = *submit_form;
    submit_job = spawn_job<JobResult<void>>(
        waker, [base = store_base_url(), token = session->token, file = *form.file, link = form.link,
                description = form.description, shots = form.screenshots](Progress& progress) -> JobResult<void> {
            auto r = check_and_submit(base, token, file, link, description, shots, progress);
            if (!r) return std::unexpected(std::move(r.error()));
            return {};
        });
}

// Both optionals go to update_me as given, so a caller can fill in just one of them.
void App::save_account(const WakerHandle& waker, std::optional<std::string> name, std::optional<bool> show_discord) {
    if (!session) return;
    account_job = spawn_job<JobResult<Me>>(
        waker, [base = store_base_url(), token = session->token, name = std::move(name), show_discord] {
            return store_result(update_me(base, token, name, show_discord));
        });
}

// Reads a local file only, so it needs no session, unlike the upload.
void App::choose_picture(const WakerHandle& waker, fs::path file) {
    picture_job = spawn_job<JobResult<Picture>>(waker, [file = std::move(file)] { return read_avatar_file(file); });
}

void App::upload_picture(const WakerHandle& waker) {
    if (!session || !avatar_editor) return;
    // The crop runs in the capture list, on the calling thread, so the editor may change or close
    // afterwards. Encoding and upload follow on the job, whose slot remove_picture uses too.
    avatar_upload_job = spawn_job<JobResult<void>>(
        waker, [base = store_base_url(), token = session->token,
                pixels = crop_avatar(avatar_editor->picture, avatar_editor->position, 256)]() -> JobResult<void> {
            auto encoded = encode_avatar(pixels);
            if (!encoded) return std::unexpected(std::move(encoded.error()));
            return store_result(upload_avatar(base, token, encoded->bytes, encoded->content_type));
        });
}

void App::remove_picture(const WakerHandle& waker) {
    if (!session) return;
    avatar_upload_job = spawn_job<JobResult<void>>(
        waker, [base = store_base_url(), token = session->token] { return store_result(reset_avatar(base, token)); });
}

// The store gets only the id; the name travels along to be the job's result.
void App::delete_collection(const WakerHandle& waker, std::string id, std::string name) {
    if (!session) return;
    packs.collection_delete_job = spawn_job<JobResult<std::string>>(
        waker, [base = store_base_url(), token = session->token, id = std::move(id),
                name = std::move(name)]() -> JobResult<std::string> {
            if (auto r = kro_launcher::delete_collection(base, token, id); !r)
                return std::unexpected(job_error_text(r.error()));
            return name;
        });
}

// Looks up the store listing for the exact version of each pack. A pack whose page or version is
// not in the store stays in the result without a listing, while a failed request ends the whole
// lookup. If the store has 1.0 and the player 1.1, the listing is empty.
void App::share_lookup(const WakerHandle& waker, std::vector<SharePack> list) {
    // An open form is kept, with the name and description it holds so far.
    if (!packs.collection_share) packs.collection_share.emplace();
    packs.collection_share->check_job = spawn_job<JobResult<std::vector<ShareLookup>>>(
        waker, [base = store_base_url(), list = std::move(list)]() -> JobResult<std::vector<ShareLookup>> {
            std::vector<ShareLookup> out;
            for (const auto& pack : list) {
                auto page = fetch_pack_page(base, pack.key);
                if (!page) return std::unexpected(std::move(page.error()));
                std::optional<std::uint64_t> listing;
                if (*page)
                    for (const auto& v : (*page)->versions)
                        if (v.version == pack.version) {
                            listing = v.listing;
                            break;
                        }
                out.push_back({listing, pack.label, pack.enabled});
            }
            return out;
        });
}

void App::share_publish(const WakerHandle& waker) {
    if (!session || !packs.collection_share) return;
    auto& form = *packs.collection_share;
    std::vector<CollectionEntry> items;
    // Packs without a listing are left out: of three lookups with one empty, the collection gets
    // two items. The lookups have to be in the form before this is called.
    for (const auto& l : form.lookups)
        if (l.listing) items.push_back({*l.listing, l.enabled});
    form.create_job = spawn_job<JobResult<std::optional<std::string>>>(
        waker, [base = store_base_url(), token = session->token, name = form.name, description = form.description,
                items = std::move(items)] {
            return store_result(create_collection(base, token, name, description, items));
        });
}

void App::download_review(const WakerHandle& waker, const Pending& pending) {
    if (!library) return;
    // Filled by hand from the pending entry, as InstallTarget::of is for a Listed.
    InstallTarget target;
    target.id = pending.id;
    target.version = pending.version;
    target.url = pending.url;
    target.sha256 = pending.sha256;
    target.listing = pending.listing;
    target.size = pending.size;
    // The listing number is kept with the job, so the result can be matched to its entry in the
    // queue.
    review_download_job.emplace(
        pending.listing,
        spawn_job<JobResult<ReviewSummary>>(
            waker, [target = std::move(target), downloads = *library / "downloads"](Progress& progress)
                       -> JobResult<ReviewSummary> {
                std::optional<ReviewSummary> summary;
                // summary is captured by reference, so the callback has to run before this lambda
                // returns. The check further down turns a fetch that succeeded without calling it
                // into an error.
                auto r = fetch_review_copy(target, downloads, progress,
                                           [&](const fs::path& archive, const kro_packs::Pack& manifest,
                                               const kro_packs::InstalledPack& unpacked) {
                                               summary = review_summary(archive, manifest, unpacked);
                                           });
                if (!r) return std::unexpected(std::move(r.error()));
                if (!summary) return std::unexpected(std::string("the file was not unpacked"));
                return std::move(*summary);
            }));
}

}  // namespace kro_launcher
