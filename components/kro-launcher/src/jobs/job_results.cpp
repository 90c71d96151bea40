/*
 * Brings finished background work into App, in one fixed order, each time apply_job_results is
 * called. For each job it looks for a finished value, which take passes to the matching on_
 * function; that function then changes the session, lists, forms, messages or profile. A failed
 * job arrives as a value too, so handlers test the result before using it. Some handlers start
 * further jobs with the waker, whose results come back by the same route. Sign-in results are
 * applied before check_account_change, and that before the account's own lists.
 */
#include "kro_launcher/jobs/job_results.hpp"

#include "kro_launcher/pages/account_pages.hpp"
#include "kro_launcher/files/saves.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include <fmt/format.h>
#include <fmt/std.h>

#include "kro_launcher/pages/loadouts.hpp"
#include "kro_launcher/game/process.hpp"

// POSIX leaves it to the program to declare this variable; posix_spawn below needs it to pass on
// the launcher's environment.
extern char** environ;

namespace kro_launcher {

namespace fs = std::filesystem;

namespace {

// Runs the handler only when the slot has a finished value. The value is already out of the slot
// by then, so a handler may start a new job in that slot, or destroy the form that holds it, as
// on_share_create does.
template <class Slot, class Handler>
void take(Slot& slot, Handler&& handler) {
    if (auto value = take_job(slot)) handler(std::move(*value));
}

// The same as take for jobs kept by name. The finished names are asked for once, before the first
// job is taken, and the handler gets the name with the value because the result alone doesn't say
// whom it belongs to.
template <class Map, class Handler>
void take_each(Map& jobs, Handler&& handler) {
    for (const auto& key : finished_job_names(jobs))
        if (auto value = take_job(jobs, key)) handler(key, std::move(*value));
}

}  // namespace

// Starts the program with no arguments besides its own path and returns without waiting for it to
// end. posix_spawn does not search PATH, so the path must lead to the file itself.
std::expected<void, std::string> start_detached(const fs::path& program) {
    const std::string path = program.string();
    // The argument array points into path, which therefore has to stay alive as a named string
    // until the spawn returns. The cast only meets the C signature.
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    pid_t pid = 0;
    // posix_spawn gives the error number as its return value and not through errno, so err is what
    // strerror gets.
    if (const int err = ::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ); err != 0)
        return std::unexpected(std::string(std::strerror(err)));
    // Reaped on a thread of its own so the launcher keeps no handle to it.
    try {
        // Without a waitpid the ended child would stay as a zombie while the launcher runs. The
        // call blocks until the program ends, hence the separate thread; pid is captured by value
        // because this function returns first.
        std::thread([pid] {
            int status = 0;
            ::waitpid(pid, &status, 0);
        }).detach();
    } catch (const std::system_error& e) {
        // The program is already running here, but spawn_failed ends the launcher, so success is
        // returned only when the waiting thread was started.
        spawn_failed(e);
    }
    return {};
}

// ---- Updates --------------------------------------------------------------------

void on_releases(App& app, JobResult<std::vector<Release>> result) { app.releases = std::move(result); }

void on_installer(App& app, JobResult<fs::path> result) {
    if (!result) {
        app.updates_message = Message::failure(std::move(result.error()));
        return;
    }
    // A downloaded program is never started from here: the player runs it
    // from its folder.
    std::error_code ec;
    // The error_code overload turns a failed lookup into false instead of an exception; the folder
    // is then not opened, and the message below still tells where the file is.
    if (std::filesystem::is_directory(result->parent_path(), ec)) open_in_explorer(result->parent_path());
    app.updates_message =
        Message::success(fmt::format("Downloaded and checked: {}. Run it from its folder to install.", result->string()));
}

// ---- Account ----------------------------------------------------------------------

void on_resume(App& app, ResumeResult result) {
    // Three outcomes are kept apart: a session replaces the current one, SignedOut clears it, and
    // a text means the store gave no verdict. In that last case the session is left as it is, so a
    // network failure does not sign the player out.
    if (auto* session = std::get_if<Session>(&result)) {
        app.session = std::move(*session);
    } else if (std::holds_alternative<SignedOut>(result)) {
        app.session.reset();
    } else {
        app.account_message =
            Message::failure(fmt::format("Couldn't reach the store: {}", std::get<std::string>(result)));
    }
}

void on_sign_in(App& app, JobResult<Session> result) {
    if (!result) {
        // The error text "stopped" marks a sign-in that was ended on purpose, so it leaves no
        // message. The comparison is exact: other wording would be shown as a failure.
        if (result.error() == "stopped") return;
        app.account_message = Message::failure(std::move(result.error()));
        return;
    }
    // The message and the name are copied out of the result first, because the last line moves the
    // whole session away.
    app.account_message = Message::success(fmt::format("Signed in as {}.", result->account.name));
    app.account_name = result->account.name;
    app.session = std::move(*result);
}

void on_account(App& app, const WakerHandle& waker, JobResult<Me> result) {
    if (!result) {
        app.account_message = Message::failure(std::move(result.error()));
        return;
    }
    // The name is copied before the account is moved into the session. With no session by now,
    // only the name is kept and the rest of the account is dropped.
    app.account_name = result->name;
    if (app.session) app.session->account = std::move(*result);
    app.account_message = Message::success("Saved.");
    app.load_profile(waker);
}

// After a successful upload the editor closes, the cached picture is dropped and the account is
// fetched again. A failure keeps the editor open, so the player's work on the picture isn't lost.
void on_avatar_upload(App& app, const WakerHandle& waker, JobResult<void> result) {
    if (!result) {
        app.account_message = Message::failure(std::move(result.error()));
        return;
    }
    app.avatar_editor.reset();
    app.account_message = Message::success("Your picture is changed.");
    if (app.session) {
        // Erasing the entry differs from on_avatar's empty entry: the account is again one with no
        // recorded picture at all, and the old one can't be shown from the cache.
        app.avatars.erase(app.session->account.id);
        // The worker gets copies of the address and token, so it doesn't touch App from its own
        // thread. The result lands in account_job and goes to on_account; apply_job_results has
        // passed that slot by now, so a later call picks it up.
        app.account_job = spawn_job<JobResult<Me>>(
            waker, [base = store_base_url(), token = app.session->token]() -> JobResult<Me> {
                auto me = get_me(base, token);
                if (!me) return std::unexpected(job_error_text(me.error()));
                return std::move(*me);
            });
    }
}

void on_picture(App& app, JobResult<Picture> result) {
    if (!result) {
        app.account_message = Message::failure(std::move(result.error()));
        return;
    }
    // The editor is replaced whole, so settings made for an earlier picture don't carry over to
    // this one.
    app.avatar_editor = AvatarEditor{std::nullopt, 0.5F, std::move(*result), 0.5F};
}

void on_viewed_profile(App& app, JobResult<account::Profile> result) { app.viewed_profile = std::move(result); }

// A failed fetch, an empty answer and bytes that prepare_avatar rejects all end the same way: an
// entry without a texture. The account is then known to have no usable picture, unlike an account
// with no entry.
void on_avatar(App& app, const std::string& account, JobResult<std::vector<std::uint8_t>> result) {
    if (result && !result->empty()) {
        if (auto picture = prepare_avatar(*result)) {
            app.avatars[account] = Texture{fmt::format("picture {}", account), std::move(*picture)};
            return;
        }
    }
    app.avatars[account] = std::nullopt;
}

// ---- Store --------------------------------------------------------------------------

namespace {
// Shared by the collection and pack listings; the member pointer says which vector of the page
// holds the items. A failure sets only the error, so the items, page count and more flag from
// earlier pages stay usable.
template <class Item, class Page>
void on_list_page(JobResult<Page> result, std::vector<Item>& items, std::uint32_t& pages, bool append, bool& more,
                  std::optional<std::string>& error, std::vector<Item> Page::* list) {
    if (!result) {
        error = std::move(result.error());
        return;
    }
    // A fresh list starts again at page 1, while append adds to what is there. With 2 pages
    // loaded, an appended page makes the count 3 and its items go to the end; without append the
    // count is 1 and only the new items remain.
    if (!append) {
        pages = 1;
        items.clear();
    } else {
        ++pages;
    }
    auto& got = (*result).*list;
    items.insert(items.end(), std::make_move_iterator(got.begin()), std::make_move_iterator(got.end()));
    more = result->more;
}
}  // namespace

void on_collections(App& app, JobResult<CollectionPage> result) {
    // Cleared before the result is looked at, so a failed request ends the loading state as well.
    app.packs.collections_loading = false;
    on_list_page(std::move(result), app.packs.collections, app.packs.collection_pages, app.packs.append_collections,
                 app.packs.more_collections, app.packs.collections_error, &CollectionPage::collections);
}

void on_collection_detail(App& app, const std::string& id, JobResult<Collection> result) {
    // The whole result is stored, failure included, and replaces an earlier one for the same id,
    // so a later success takes the place of an error.
    app.packs.collection_details.insert_or_assign(id, std::move(result));
}

void on_collection_delete(App& app, const WakerHandle& waker, JobResult<std::string> result) {
    if (!result) {
        app.account_message = Message::failure(std::move(result.error()));
        return;
    }
    app.account_message = Message::success(fmt::format("{} is no longer in the store.", *result));
    std::erase_if(app.packs.collections, [&](const auto& c) { return c.name == *result; });
    app.load_profile(waker);
}

void on_share_lookup(App& app, JobResult<std::vector<ShareLookup>> result) {
    // The form may be gone by the time the answer comes, and there is then nowhere to show it.
    if (!app.packs.collection_share) return;
    if (result)
        app.packs.collection_share->lookups = std::move(*result);
    else
        app.packs.collection_share->error = std::move(result.error());
}

// Success has two levels: the request can work and still bring no name back. Only a returned name
// closes the form; the other two outcomes put their text in it and keep what was entered.
void on_share_create(App& app, JobResult<std::optional<std::string>> result) {
    if (!app.packs.collection_share) return;
    if (!result) {
        app.packs.collection_share->error = std::move(result.error());
        return;
    }
    if (!*result) {
        // The store stored nothing it would name: the form stays for another try.
        app.packs.collection_share->error = std::string(COLLECTION_UNCONFIRMED);
        return;
    }
    // The text uses the form's name, so it has to be built before the reset below.
    app.packs.message =
        Message::success(fmt::format("{} is shared: it's on your profile.", app.packs.collection_share->name));
    app.packs.collection_share.reset();
}

void on_collection_install(App& app, JobResult<CollectionOutcome> result) {
    // Cleared first, so a failed install doesn't leave the collection marked as being installed.
    app.packs.installing_collection.reset();
    if (!result) {
        app.packs.message = Message::failure(std::move(result.error()));
        return;
    }
    const auto& collection = result->collection;
    const auto& install = result->install;
    const std::string& name = collection.summary.name;
    app.count_installs(install.listings);
    const std::string saved = fmt::format("Before {}", name);
    // This must come before apply_order: it keeps the player's present order under the "Before
    // ..." name, and afterwards there would be only the collection's order left to save.
    save_loadout(app.profile, saved);
    std::vector<kro_packs::Entry> order;
    std::vector<std::string> left_out;
    for (const auto& item : collection.items) {
        // An unlisted entry may be a pack's name or its id, so both are tried. With items A on, B
        // off and C on, and C unlisted, the order becomes A on, B off. Leaving an item out keeps
        // apply_order from being given a pack that was not available.
        if (std::find(install.unlisted.begin(), install.unlisted.end(), item.name) != install.unlisted.end() ||
            std::find(install.unlisted.begin(), install.unlisted.end(), item.id) != install.unlisted.end())
            continue;
        order.push_back({item.id, item.enabled});
    }
    apply_order(app.profile, order);
    std::string message = fmt::format("{} is in its order, with {} new.", name, install.listings.size());
    if (!install.unlisted.empty())
        message += fmt::format(" Left out (no longer in the store): {}.", fmt::join(install.unlisted, ", "));
    message += fmt::format(" Your order before it is kept as \"{}\" (Your packs, Saved orders).", saved);
    app.save_profile(message);
}

// Compares the signed-in account's id, or none, with the one the lists were last loaded for, and
// does work only when they differ. Signing out clears both lists and loads nothing; a new session
// for the same account changes nothing, since the token isn't compared.
void check_account_change(App& app, const WakerHandle& waker) {
    std::optional<std::string> id;
    if (app.session) id = app.session->account.id;
    if (id == app.lists_account) return;
    // Recorded before the loading starts, so the next call sees equal ids and doesn't start the
    // same requests again.
    app.lists_account = id;
    app.my_submissions.reset();
    app.my_ratings.clear();
    if (app.session) app.load_my_lists(waker);
}

void on_my_submissions(App& app, JobResult<std::vector<MySubmission>> result) {
    app.my_submissions = std::move(result);
}

void on_my_ratings(App& app, JobResult<std::vector<MyRating>> result) {
    if (!result) return;  // dropped: the stars simply stay as they were
    // Rebuilt from the answer, so ratings the store no longer returns disappear instead of
    // lingering from an earlier load.
    app.my_ratings.clear();
    // Keyed by pack id, as the pack cards look them up and a new rating is kept.
    for (const auto& r : *result) app.my_ratings[r.pack] = r.stars;
}

void on_rating(App& app, JobResult<std::pair<std::string, std::uint8_t>> result) {
    if (!result) {
        app.review_message = Message::failure(std::move(result.error()));
        return;
    }
    // Keeps the new rating locally under its pack id, so it shows without loading all ratings
    // again.
    app.my_ratings[result->first] = result->second;
    app.review_message = Message::success("Thanks for rating it.");
}

void on_review_queue(App& app, JobResult<std::vector<Pending>> result) { app.review_queue = std::move(result); }
void on_open_reports(App& app, JobResult<std::vector<OpenReport>> result) { app.open_reports = std::move(result); }

void on_review_download(App& app, std::uint64_t submission, JobResult<ReviewSummary> result) {
    app.review_downloads.insert_or_assign(submission, std::move(result));
}

void on_review_decision(App& app, const WakerHandle& waker, JobResult<std::string> result) {
    app.review_message = result ? Message::success(std::move(*result)) : Message::failure(std::move(result.error()));
    // The queue is loaded again after a failure too, since only the store knows whether the
    // submission still waits. The profile is reloaded only while its page is shown.
    app.load_review(waker);
    if (app.page == LauncherPage::PlayerProfile) app.load_profile(waker);
}

void on_submit(App& app, const WakerHandle& waker, JobResult<void> result) {
    if (!app.submit_form) return;
    if (!result) {
        app.submit_form->error = std::move(result.error());
        return;
    }
    // pack_name is read from the form, so the text is made before the form is reset. On failure
    // the form stays open with the error in it.
    const std::string text = fmt::format(
        "{} is submitted: it waits for a reviewer (your profile shows where it stands).", app.submit_form->pack_name());
    app.submit_form.reset();
    app.packs.message = Message::success(text);
    app.load_my_lists(waker);
}

void on_report(App& app, JobResult<void> result) {
    if (!app.report_form) return;
    if (!result) {
        app.report_form->error = std::move(result.error());
        return;
    }
    app.report_form.reset();
    app.review_message = Message::success("Reported: a reviewer will look at it. Thank you.");
}

// ---- Packs ------------------------------------------------------------------------------

bool install_found_changed_file(std::string_view error) {
    // Tells a checksum mismatch from other failures by its wording, which must stay equal to the
    // text FileSink::finish gives in download.cpp. If either changes alone, on_install stops
    // reporting changed files.
    return error.find("does not match its checksum") != std::string_view::npos;
}

void on_install(App& app, JobResult<kro_packs::InstalledPack> result) {
    // Takes the listing id and clears the mark in one step, so every return below leaves no
    // install marked as running. None means the pack did not come from a store listing.
    const std::optional<std::uint64_t> listing = std::exchange(app.packs.installing_listing, std::nullopt);
    // A store install tells its outcome at its listing's card.
    const auto at_card = [&] {
        // Moves whatever packs.message holds at the time, so it must be called after the message
        // is set. Without a listing the message stays where it is.
        if (!listing || !app.packs.message.text) return;
        app.packs.listing_message.emplace(*listing, std::exchange(app.packs.message, Message{}));
    };
    if (!result) {
        // Tested before the error text is moved into the message. Only a signed-in player's store
        // install is reported, as the report needs both the listing's id and a token; its outcome
        // is ignored and doesn't delay the message.
        if (listing && app.session && install_found_changed_file(result.error())) {
            fire_and_forget([base = store_base_url(), token = app.session->token, id = std::to_string(*listing)] {
                (void)post_report(base, token, "listing", id, "changed", CHANGED_FILE_NOTE);
            });
        }
        app.packs.message = Message::failure(std::move(result.error()));
        at_card();
        return;
    }
    if (listing) app.count_installs({*listing});
    kro_packs::enable_first(app.profile, result->pack.id);
    app.save_profile(fmt::format("Installed {} {}, on at the top.", result->pack.name, result->pack.version));
    at_card();
}

void on_listings(App& app, JobResult<Page> result) {
    app.packs.listings_loading = false;
    on_list_page(std::move(result), app.packs.listings, app.packs.listing_pages, app.packs.append_listings,
                 app.packs.more_listings, app.packs.listings_error, &Page::packs);
}

// ---- Set-up -------------------------------------------------------------------------------

void on_game_check(App& app, JobResult<GameVerdict> result) { app.game_check = std::move(result); }

void on_import(App& app, JobResult<fs::path> result) {
    if (!result) {
        app.import_error = std::move(result.error());
        return;
    }
    // A profile that can't be read doesn't undo the import: the player starts with an empty one.
    auto profile = kro_packs::read_profile(*result);
    app.profile = profile ? std::move(*profile) : kro_packs::Profile{};
    // Taken from the same path that was just read, so the stamp belongs to the profile now in
    // memory.
    app.profile_seen = history_stamp(*result);
    app.page = LauncherPage::Play;
    app.play_status = "The game files are imported.";
}

// ---- The frame's order ----------------------------------------------------------------------

void apply_job_results(App& app, const WakerHandle& waker) {
    take(app.releases_job, [&](auto r) { on_releases(app, std::move(r)); });
    take(app.installer_job, [&](auto r) { on_installer(app, std::move(r)); });
    // Once per run, before the sign-in results: the stored session's resume.
    if (!app.resume_tried) app.resume_session(waker);
    take(app.resume_job, [&](auto r) { on_resume(app, std::move(r)); });
    take(app.sign_in_job, [&](auto r) { on_sign_in(app, std::move(r)); });
    take(app.account_job, [&](auto r) { on_account(app, waker, std::move(r)); });
    take(app.avatar_upload_job, [&](auto r) { on_avatar_upload(app, waker, std::move(r)); });
    take(app.picture_job, [&](auto r) { on_picture(app, std::move(r)); });
    take(app.viewed_profile_job, [&](auto r) { on_viewed_profile(app, std::move(r)); });
    take_each(app.avatar_jobs, [&](const std::string& id, auto r) { on_avatar(app, id, std::move(r)); });
    take(app.packs.collections_job, [&](auto r) { on_collections(app, std::move(r)); });
    take_each(app.packs.collection_detail_jobs,
              [&](const std::string& id, auto r) { on_collection_detail(app, id, std::move(r)); });
    take(app.packs.collection_delete_job, [&](auto r) { on_collection_delete(app, waker, std::move(r)); });
    if (app.packs.collection_share) {
        take(app.packs.collection_share->check_job, [&](auto r) { on_share_lookup(app, std::move(r)); });
        // Asked again because a handler that ran just before may have closed the form, and
        // create_job lives inside it.
        if (app.packs.collection_share)
            take(app.packs.collection_share->create_job, [&](auto r) { on_share_create(app, std::move(r)); });
    }
    take(app.packs.collection_install_job, [&](auto r) { on_collection_install(app, std::move(r)); });
    // Placed after the account results, so it sees this call's session, and before the two list
    // results, since clearing the lists after them would throw away what had just arrived.
    check_account_change(app, waker);
    take(app.my_submissions_job, [&](auto r) { on_my_submissions(app, std::move(r)); });
    take(app.my_ratings_job, [&](auto r) { on_my_ratings(app, std::move(r)); });
    take(app.rating_job, [&](auto r) { on_rating(app, std::move(r)); });
    take(app.review_queue_job, [&](auto r) { on_review_queue(app, std::move(r)); });
    take(app.open_reports_job, [&](auto r) { on_open_reports(app, std::move(r)); });
    if (app.review_download_job) {
        const std::uint64_t id = app.review_download_job->first;
        // The job is stored together with its submission id, so take_job is given a copy of the
        // job alone. The pair is reset only once a result is there; until then it stays for the
        // next call.
        std::optional slot = app.review_download_job->second;
        if (auto r = take_job(slot)) {
            app.review_download_job.reset();
            on_review_download(app, id, std::move(*r));
        }
    }
    take(app.review_decision_job, [&](auto r) { on_review_decision(app, waker, std::move(r)); });
    if (app.submit_form) take(app.submit_job, [&](auto r) { on_submit(app, waker, std::move(r)); });
    if (app.report_form) take(app.report_job, [&](auto r) { on_report(app, std::move(r)); });
    apply_account_deletion(app);
    take(app.packs.install_job, [&](auto r) { on_install(app, std::move(r)); });
    take(app.packs.rescan_job, [&](auto r) { app.apply_scan(std::move(r)); });
    take(app.packs.listings_job, [&](auto r) { on_listings(app, std::move(r)); });
    take(app.game_check_job, [&](auto r) { on_game_check(app, std::move(r)); });
    take(app.import_job, [&](auto r) { on_import(app, std::move(r)); });
    take(app.matches_job, [&](auto r) { on_matches_read(app, std::move(r)); });
}

}  // namespace kro_launcher
