/*
 * Runs the packs page: its tabs, its action buttons, the profile's packs in order and the dialogs
 * for sharing and removing. packs_page_ui draws one frame; a click on a row comes back as a
 * PackRequest, which apply_pack_request applies to the profile after the loop and saves. Removing
 * an installed pack takes one step more: its id waits in state.removal until the dialog is
 * answered, and then remove_installed_pack deletes the folder. Work that outlasts a frame appears
 * here as job fields of the state, which are read each frame to disable buttons and show notes.
 */
#include "kro_launcher/pages/packs_page.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <set>
#include <system_error>

#include <fmt/format.h>
#include <fmt/std.h>
#include <kro_formats/text_helpers.hpp>

#include "kro_launcher/pages/account_pages.hpp"
#include "kro_launcher/widgets/cards.hpp"
#include "kro_launcher/window/dialogs.hpp"
#include "kro_launcher/jobs/job_results.hpp"
#include "kro_launcher/pages/loadouts.hpp"
#include "kro_launcher/files/lookups.hpp"
#include "kro_launcher/widgets/page_text.hpp"
#include "kro_launcher/game/process.hpp"
#include "kro_launcher/pages/setup_cards.hpp"
#include "kro_launcher/pages/store_page.hpp"

namespace kro_launcher {

namespace {
// The share dialog's content width; its texts wrap at it.
constexpr float SHARE_WIDTH = 520;
}  // namespace

using namespace kro_style;
namespace fs = std::filesystem;

namespace {

// Applied each frame right after the input field, so a longer pasted name is cut before it is
// recorded or published.
constexpr std::size_t SHARE_NAME_LIMIT = 60;

// A modal whose record went away elsewhere is closed, so it blocks nothing.
void close_stale_modal(const char* id) {
    // Without an open popup of this id there is nothing to close, and the call costs only this
    // test, so it can run every frame.
    if (!ImGui::IsPopupOpen(id)) return;
    // CloseCurrentPopup acts only between Begin and End of the popup, so the modal is begun once
    // more just to be closed.
    if (ImGui::BeginPopupModal(id, nullptr, ImGuiWindowFlags_NoTitleBar)) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
}

// The share dialog's contents; true when Cancel asks to close.
bool share_collection_dialog(App& app, PageFrame& frame, ShareForm& form) {
    Context& look = frame.look;
    const bool signed_in = app.session.has_value();
    label(look, gold_heading("Share as a collection", 24));
    if (!signed_in) line(look, "Log in with Discord first (the bottom of the Play page).", AMBER);
    line(look, "Name");
    ImGui::SetNextItemWidth(-1);
    ImGui::InputText("##share name", &form.name);
    clip_to_characters(form.name, SHARE_NAME_LIMIT);
    look.record({"field", "share name", form.name, std::nullopt, true, item_rect(), false});
    line(look, "Description");
    ImGui::InputTextMultiline("##share description", &form.description,
                              {-1, ImGui::GetTextLineHeight() * 3 + ImGui::GetStyle().FramePadding.y * 2});
    look.record({"field", "share description", form.description, std::nullopt, true, item_rect(), false});
    ImGui::Dummy({0, 6});
    // Points into form.lookups, so it holds only for this frame. While the lookup runs it stays
    // empty, which also keeps Publish disabled.
    std::vector<const ShareLookup*> in_store;
    if (form.check_job) {
        ImGui::TextUnformatted("...");
        ImGui::SameLine();
        line(look, "Looking up your packs in the store...");
    } else {
        std::vector<std::string> left_out;
        for (const ShareLookup& l : form.lookups) {
            if (l.listing)
                in_store.push_back(&l);
            else
                left_out.push_back(l.label);
        }
        label(look, {"In the collection, in your order:", PROPORTIONAL, 0.0f, PALE_GOLD});
        if (in_store.empty()) line(look, "None of your packs is in the store at the version you have.", AMBER);
        for (const ShareLookup* l : in_store) line(look, fmt::format("{}{}", l->label, l->enabled ? "" : "  (off)"));
        if (!left_out.empty())
            wrapped_line(look, fmt::format("Left out, not in the store at the version you have: {}.", fmt::join(left_out, ", ")),
                         SHARE_WIDTH, MUTED, look.look.theme.style(TextRole::Small).size);
    }
    if (form.error) wrapped_line(look, *form.error, SHARE_WIDTH, RED);
    ImGui::Dummy({0, 8});
    // The name needs at least three bytes after trimming, so "  ab " is not enough. The job tests
    // stop a second publish while one is running.
    const bool can_publish =
        signed_in && !in_store.empty() && kro_formats::text::ascii_trim(form.name).size() >= 3 && !form.create_job && !form.check_job;
    if (add_button(look, gold_button("Publish", 18), can_publish).clicked) {
        // The trimmed texts are put back into the form before share_publish, which is given only
        // the waker and no texts. Clearing the error removes the message of an earlier attempt.
        form.name = std::string(kro_formats::text::ascii_trim(form.name));
        form.description = std::string(kro_formats::text::ascii_trim(form.description));
        form.error.reset();
        app.share_publish(frame.waker);
    }
    if (form.create_job) {
        ImGui::SameLine();
        line(look, "Publishing...", MUTED);
    }
    ImGui::SameLine();
    return plain_button(look, "Cancel", true, "Cancel##share");
}

// Swaps whole entries, so the on or off state moves along with its pack. Both indexes must be in
// range; apply_pack_request checks that first.
void swap_entries(App& app, std::size_t a, std::size_t b) { std::swap(app.profile.packs[a], app.profile.packs[b]); }

}  // namespace

// Lists the distinct top-level names of the paths. "textures/a.png", "textures/b.png" and
// "movies/x" give "movies, textures", sorted by the set; a path without a slash counts whole.
std::string pack_contents_summary(const std::vector<std::string>& paths) {
    std::set<std::string> firsts;
    for (const std::string& p : paths) firsts.insert(p.substr(0, p.find('/')));
    if (firsts.empty()) return "nothing the remaster reads yet";
    return fmt::format("{}", fmt::join(firsts, ", "));
}

std::vector<fs::path> dropped_file_paths(const std::vector<std::string>& files) {
    std::vector<fs::path> out;
    for (const std::string& f : files)
        if (!f.empty()) out.emplace_back(f);
    return out;
}

// Takes the first match and ignores the rest, so dropping several packs at once yields one. The
// extension is compared without regard to ASCII case.
std::optional<fs::path> first_pack_file(const std::vector<fs::path>& paths) {
    for (const fs::path& p : paths) {
        if (kro_formats::text::ascii_iequals(p.extension().string(), ".kropack")) return p;
    }
    return std::nullopt;
}

// Takes the rows in the order installed_pack_rows gives them and carries the on or off state of
// each, so packs that are switched off are candidates too.
std::vector<SharePack> share_candidates(const App& app) {
    std::vector<SharePack> out;
    for (PackRow& row : installed_pack_rows(app.profile.packs, app.packs.installed))
        out.push_back({std::move(row.id), std::move(row.name), std::move(row.version), row.enabled});
    return out;
}

void packs_tabs_ui(App& app, Context& look) {
    // The tab is as large as its text, since a Selectable would otherwise fill the whole line and
    // leave no room for its neighbour. A click sets store_tab at once, and packs_page_ui, which
    // tests it after drawing the tabs, shows the new page in the same frame.
    const auto tab = [&](std::string_view text, bool value) {
        const bool selected = app.packs.store_tab == value;
        ImGui::PushStyleColor(ImGuiCol_Text, to_im(selected ? PALE_GOLD : GOLD));
        const std::string id = fmt::format("{}##packs tab", text);
        ImGui::SetWindowFontScale(1.0f);
        const bool clicked = ImGui::Selectable(id.c_str(), selected, 0, ImGui::CalcTextSize(text.data(), text.data() + text.size()));
        ImGui::PopStyleColor();
        look.record({selected ? "selected sub-tab" : "sub-tab", std::string(text), std::string(text), std::nullopt, true,
                     item_rect(), clicked});
        if (clicked) app.packs.store_tab = value;
    };
    tab("Your packs", false);
    ImGui::SameLine(0, 16);
    tab("Store", true);
}

void packs_actions_ui(App& app, PageFrame& frame) {
    Context& look = frame.look;
    const Art& art = app.art;
    const bool installing = app.packs.install_job.has_value();
    Button install = art_button(art, "icon_download", "Install a pack...", 20);
    // Disabled during an install and while another file dialog is open, so neither is started
    // twice.
    if (add_button(look, install, !installing && !frame.dialogs.open()).clicked) {
        ask_path(app, frame, {DialogKind::OpenFile, {{"Resource pack", {"kropack"}}}},
                 [&app, waker = frame.waker](fs::path archive) { app.install_from_file(waker, std::move(archive)); });
    }
    ImGui::SameLine();
    if (add_button(look, icon_button(look, art, "icon_folder", "Open Packs folder")).clicked) {
        if (const auto dir = app.current_profile().packs_dir) {
            std::error_code ec;
            // Creates the folder first, as it may not exist before the first pack. With the
            // error_code a failure does not throw.
            fs::create_directories(*dir, ec);
            (void)open_in_browser(dir->string());
        }
    }
    ImGui::SameLine();
    if (add_button(look, icon_button(look, art, "icon_refresh", "Read again")).clicked) app.rescan_packs();
    // The button exists only where the Studio's program is found. A failed start is reported
    // through packs.message, which the page shows below the buttons.
    if (studio_exe_path(own_folder())) {
        ImGui::SameLine();
        if (add_button(look, icon_button(look, art, "icon_plus", "Make packs in KRO Studio"), true,
                       "The Studio's Packs mode")
                .clicked) {
            if (auto started = start_studio(own_folder(), app.save_holds); !started) app.packs.message = Message::failure(started.error());
        }
    }
    ImGui::SameLine();
    if (add_button(look, icon_button(look, art, "icon_download", "Submit to the store..."), true,
                   "Share a pack you made in the pack store, after a review", "Submit to the store...")
            .clicked)
        app.submit_form = SubmitForm{};
    ImGui::SameLine();
    if (add_button(look, icon_button(look, art, "icon_plus", "Share as a collection..."), true,
                   "Share this order of your store packs in the pack store", "Share as a collection...")
            .clicked) {
        if (!app.packs.packs_read) app.rescan_packs();
        // A fresh form goes in before the lookup starts, so the text and results of an earlier
        // share are not carried over.
        app.packs.collection_share = ShareForm{};
        app.share_lookup(frame.waker, share_candidates(app));
    }
    if (installing) {
        ImGui::SameLine();
        line(look, "Installing...", MUTED);
    }
}

// Changes the profile's list for one row request and saves it with a text saying what happened. An
// index past the end, Up on the first row and Down on the last return without saving.
void apply_pack_request(App& app, std::size_t index, PackAction action) {
    auto& list = app.profile.packs;
    if (index >= list.size()) return;
    // The id and name are copies, because the entry may be swapped or erased before the text is
    // made.
    const std::string id = list[index].id;
    const auto it = app.packs.installed.packs.find(id);
    const bool installed = it != app.packs.installed.packs.end();
    const std::string name = installed ? it->second.pack.name : id;
    std::string text;
    switch (action) {
        case PackAction::On:
        case PackAction::Off:
            list[index].enabled = action == PackAction::On;
            text = fmt::format("{} is {}.", name, action == PackAction::On ? "on" : "off");
            break;
        case PackAction::Up:
            if (index == 0) return;
            swap_entries(app, index, index - 1);
            text = fmt::format("{} moved up.", name);
            break;
        case PackAction::Down:
            if (index + 1 >= list.size()) return;
            swap_entries(app, index, index + 1);
            text = fmt::format("{} moved down.", name);
            break;
        case PackAction::Remove:
            // An installed pack is only marked here; its files and its entry stay until the dialog
            // is confirmed. An entry without an installed pack has no files to lose and is dropped
            // from the list at once.
            if (installed) {
                app.packs.removal = id;
                return;
            }
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
            text = fmt::format("{} is no longer listed.", id);
            break;
    }
    app.save_profile(text);
}

// Deletes the folder first, then the pack in memory, then its profile entries, and saves last. If
// deleting reports an error the function stops, so the pack stays listed and the user sees the
// message.
void remove_installed_pack(App& app, const std::string& id) {
    const auto it = app.packs.installed.packs.find(id);
    if (it == app.packs.installed.packs.end()) return;
    // Folder and name are copied because they live inside the entry that is erased below, and the
    // name is still needed for the final message.
    const fs::path folder = it->second.folder;
    const std::string name = it->second.pack.name;
    std::error_code ec;
    // Only a folder of the packs folder itself is deleted; a link is removed, not followed.
    const auto dir = app.current_profile().packs_dir;
    // The parent must be the packs folder itself, so "packs/sub/a" is refused. The test for an
    // empty filename matters for "packs/": its parent is "packs", which would match, and the whole
    // folder would be deleted. The comparison works on the text of the paths only, with dots and
    // doubled separators normalised.
    if (!dir || folder.parent_path().lexically_normal() != dir->lexically_normal() || folder.filename().empty()) {
        app.packs.message = Message::failure(fmt::format("{}: not a folder of the packs folder", folder.string()));
        return;
    }
    fs::remove_all(folder, ec);
    if (ec) {
        app.packs.message = Message::failure(fmt::format("{}: {}", folder.string(), ec.message()));
        return;
    }
    app.packs.installed.packs.erase(it);
    std::erase_if(app.profile.packs, [&](const auto& e) { return e.id == id; });
    app.save_profile(fmt::format("Removed {}.", name));
}

// Draws one frame of the page. State that the cards read is changed before they are drawn or after
// the loop over them, not in between.
void packs_page_ui(App& app, PageFrame& frame) {
    Context& look = frame.look;
    PacksState& state = app.packs;
    // Both flags are tested so that a scan still running is not started again on each frame.
    if (!state.packs_read && !state.rescan_job) app.rescan_packs();
    if (const auto file = first_pack_file(dropped_file_paths(app.dropped_files))) {
        // Cleared at once, or the same drop would start another install on the next frame.
        app.dropped_files.clear();
        app.install_from_file(frame.waker, *file);
    }
    label(look, gold_heading("Resource packs", 36));
    line(look,
         "Packs lay new textures, movies, screens, fonts, looks and stadiums over the game. The highest pack wins "
         "where two change the same thing.",
         MUTED);
    ImGui::Dummy({0, 6});
    packs_tabs_ui(app, look);
    ImGui::Dummy({0, 6});
    // The store takes over the rest of the page, so the share and remove dialogs below are drawn
    // only on the "Your packs" tab.
    if (state.store_tab) {
        store_page(app, frame);
        return;
    }
    packs_actions_ui(app, frame);
    line(look, "Or drop a .kropack file on this window.", MUTED);
    if (state.message.text) line(look, *state.message.text, state.message.ok ? GREEN : RED);
    if (app.dialog_error) line(look, *app.dialog_error, RED);
    if (state.rescan_job) line(look, "Reading the packs folder...", MUTED);
    ImGui::Dummy({0, 8});
    const auto& list = app.profile.packs;
    if (list.empty()) show_card(look, app.art, [&] { packs_empty_card(look); });
    // Shared by all rows and applied after the loop, because moving or erasing an entry while the
    // list is walked would skip or repeat rows.
    PackRequest request;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const auto it = state.installed.packs.find(list[i].id);
        // Null means that the profile lists a pack the folder does not have; pack_card then says
        // so.
        const kro_packs::InstalledPack* pack = it != state.installed.packs.end() ? &it->second : nullptr;
        show_card(look, app.art,
                  [&] { pack_card(look, app.art, list[i], pack, request, i, list.size(), state.pack_summaries); });
        ImGui::Dummy({0, 6});
    }
    if (request) apply_pack_request(app, request->first, request->second);
    if (!state.profile_warnings.empty() || !state.installed.warnings.empty() || !state.overlaps.empty()) {
        ImGui::Dummy({0, 6});
        show_card(look, app.art,
                  [&] { packs_problems_card(look, state.installed, state.profile_warnings, state.overlaps); });
    }
    ImGui::Dummy({0, 6});
    show_card(look, app.art, [&] { saved_orders_card(app, look); });

    if (state.collection_share) {
        bool close = false;
        // A stray click or Escape keeps the typed form; only Cancel closes it.
        (void)dialog_frame(look, "share collection", [&] {
            ImGui::Dummy({SHARE_WIDTH, 0});
            close = share_collection_dialog(app, frame, *state.collection_share);
        });
        // The form is dropped only after dialog_frame has returned, as the dialog's code holds a
        // reference to it.
        if (close) state.collection_share.reset();
    } else {
        close_stale_modal("share collection");
    }

    if (state.removal) {
        const auto it = state.installed.packs.find(*state.removal);
        // A rescan can make the pack disappear while the question is open. The question is then
        // dropped and its modal closed.
        if (it == state.installed.packs.end()) {
            state.removal.reset();
            close_stale_modal("remove pack");
            return;
        }
        DialogChoice choice = DialogChoice::NoAnswer;
        const bool should_close = dialog_frame(
            look, "remove pack", [&] { choice = remove_pack_dialog(look, it->second.pack.name, it->second.folder); });
        // Combines the button pressed with the dialog's own wish to close. Stay keeps the id, so
        // the question is asked again next frame.
        switch (confirmation_outcome(choice, should_close)) {
            case DialogOutcome::Stay: return;
            case DialogOutcome::Close: state.removal.reset(); return;
            // The exchange clears the pending id first, so the question does not come back even if
            // deleting fails. The id itself lives on in the temporary until the call has returned.
            case DialogOutcome::Act: remove_installed_pack(app, *std::exchange(state.removal, std::nullopt)); return;
        }
    } else {
        close_stale_modal("remove pack");
    }
}

}  // namespace kro_launcher
