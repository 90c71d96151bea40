/*
 * Draws the profile page for the account in app.viewed_account, and runs the deletion of the
 * signed-in account. The page is rebuilt from App on each frame: a missing or failed profile ends
 * it early, and a loaded one leads to the header, then the owner's cards or another player's
 * actions, then packs and collections. Clicks start jobs on App, and later frames draw what those
 * jobs left there. Deletion goes in steps: the button's question sets off delete_account,
 * apply_account_deletion collects the finished job, and on_account_deleted changes the session and
 * the page.
 */
#include <imgui.h>

#include <fmt/format.h>

#include "kro_launcher/pages/account_pages.hpp"
#include "kro_launcher/pages/account_panels.hpp"
#include "kro_launcher/widgets/avatar_view.hpp"
#include "kro_launcher/widgets/cards.hpp"
#include "kro_launcher/window/dialogs.hpp"
#include "kro_launcher/pages/pack_cards.hpp"
#include "kro_launcher/widgets/page_text.hpp"
#include "kro_launcher/pages/settings_page.hpp"
#include "kro_launcher/pages/setup_cards.hpp"

namespace kro_launcher {

using namespace kro_style;

namespace {

// Leaves the cursor on the same line, so the caller must draw something beside the dots or end the
// row with NewLine.
void spinner(Context& look) {
    ImGui::TextUnformatted("...");
    look.record({"spinner", "spinner", "", std::nullopt, true, item_rect(), false});
    ImGui::SameLine();
}

void message_line(Context& look, const Message& m) {
    if (m.text) line(look, *m.text, m.ok ? GREEN : RED);
}

// The account's picture in a 112-point square, drawn at 104.
void picture_square(App& app, PageFrame& frame, const std::optional<Texture>& picture, std::string_view id) {
    Context& look = frame.look;
    // Dummy claims the space in the layout and item_rect reads the item just made, so the two must
    // stay together. The avatar is then painted through the draw list, centred, with (112 - 104) /
    // 2 = 4 points free on each side.
    ImGui::Dummy({112, 112});
    const Rect r = item_rect();
    // Null both when there is no picture and when shown_picture has nothing to give. A non-null
    // value therefore implies that picture is set, which the record below relies on when it reads
    // the name.
    const kro_style::Texture* shown = picture ? shown_picture(app, look, *picture) : nullptr;
    profile_avatar({ImGui::GetWindowDrawList(), &look}, app.art, shown, r.centre(), 104);
    look.record({"profile picture", std::string(id), shown != nullptr ? picture->name : "", std::nullopt, true, r,
                 false});
}

// The header row: the picture square and the details beside it.
void profile_header_ui(App& app, PageFrame& frame, const account::Profile& profile) {
    const std::optional<Texture> picture = app.avatar(frame.waker, profile.id);
    picture_square(app, frame, picture, profile.id);
    ImGui::SameLine(0, 12);
    // The group makes the lines one item, so they stack to the right of the picture; without it
    // the second line would return to the left edge.
    ImGui::BeginGroup();
    account_header_lines(frame.look, profile.discord_username, profile.name, profile.role, profile.joined);
    ImGui::EndGroup();
}

// Another player's actions: the reviewer role for administrators, and the report.
void profile_actions_ui(App& app, PageFrame& frame, const account::Profile& profile) {
    // Signed out, neither action is drawn.
    if (!app.session) return;
    Context& look = frame.look;
    const Me& me = app.session->account;
    bool any = false;
    // An administrator can change neither their own role here nor that of another administrator.
    if (me.role == "admin" && me.id != profile.id && profile.role != "admin") {
        // One flag picks both the button's words and the value given to change_role, so the two
        // can't disagree.
        const bool reviewer = profile.role == "reviewer";
        if (plain_button(look, reviewer ? "Remove the reviewer role" : "Make a reviewer", !app.review_decision_job)) {
            app.account_message.text.reset();
            app.change_role(frame.waker, profile.id, reviewer);
        }
        any = true;
    }
    // Only when the role button was drawn is there a row for the report button to join.
    if (any) ImGui::SameLine();
    if (plain_button(look, "Report this player")) app.open_report("account", profile.id, "The player " + profile.name);
}

// The picture being prepared: its round preview, re-cropped whenever the
// crop position moved, and the crop controls.
void picture_preview_ui(App& app, PageFrame& frame, AvatarEditor& editor) {
    Context& look = frame.look;
    // The crop is kept between frames and made again only when it is missing or the position
    // differs. Exact comparison of the numbers works because preview_position is a plain copy of
    // position: staying at 0.50 reuses the picture, and moving to 0.60 crops once. A position
    // changed further down is picked up on the next frame.
    if (!editor.preview || editor.preview_position != editor.position) {
        editor.preview = Texture{"picture preview",
                                 Picture{crop_avatar(editor.picture, editor.position, AVATAR_SIZE), AVATAR_SIZE,
                                         AVATAR_SIZE}};
        editor.preview_position = editor.position;
    }
    ImGui::Dummy({128, 128});
    // The corner radius of 64 used below is half the 128-point side, which turns the square into a
    // circle.
    const Rect r = item_rect();
    if (const kro_style::Texture* shown = shown_picture(app, look, *editor.preview))
        ImGui::GetWindowDrawList()->AddImageRounded(shown->id(), r.min, r.max, {0, 0}, {1, 1}, to_im(WHITE), 64);
    look.record({"picture preview", editor.preview->name, fmt::format("{:.2f}", editor.preview_position), std::nullopt,
                 true, r, false});
    ImGui::SameLine();
    ImGui::BeginGroup();
    const PictureEditorClicks clicks = picture_editor_controls(look, editor.picture.width, editor.picture.height,
                                                               editor.position, app.avatar_upload_job.has_value());
    ImGui::EndGroup();
    if (clicks.upload) app.upload_picture(frame.waker);
    // The editor parameter refers to the object inside app.avatar_editor, so this reset ends its
    // life. It has to stay the last step, with no use of editor after it.
    if (clicks.cancel) app.avatar_editor.reset();
}

// "Upload a picture...", "Use my Discord avatar" and the spinner.
void picture_buttons_ui(App& app, PageFrame& frame, const Me& me, bool busy) {
    Context& look = frame.look;
    if (plain_button(look, "Upload a picture...", !busy && !frame.dialogs.open())) {
        // The callback holds its own copy of the waker, since the path may come after this frame
        // is gone. It holds app by reference, so app must outlive the dialog.
        ask_path(app, frame, {DialogKind::OpenFile, {{"Picture", {"png", "jpg", "jpeg"}}}},
                 [&app, waker = frame.waker](std::filesystem::path file) { app.choose_picture(waker, std::move(file)); });
    }
    if (me.uploaded_avatar) {
        ImGui::SameLine();
        if (plain_button(look, "Use my Discord avatar", !busy)) app.remove_picture(frame.waker);
    }
    if (app.picture_job) {
        ImGui::SameLine();
        spinner(look);
        // Nothing follows the dots in this row, so the line the spinner left open is ended here.
        ImGui::NewLine();
    }
}

// The "Your picture" section of the account card.
void picture_section_ui(App& app, PageFrame& frame, const Me& me) {
    Context& look = frame.look;
    // One job of these five is enough to disable the picture buttons, so a picture change can't be
    // started in the middle of a sign-in or an account change.
    const bool busy = app.picture_job || app.avatar_upload_job || app.account_job || app.resume_job || app.sign_in_job;
    label(look, gold_heading("Your picture", 18));
    // While a picture is being prepared, the preview takes the place of the buttons, the
    // description and the dialog's error.
    if (app.avatar_editor) {
        picture_preview_ui(app, frame, *app.avatar_editor);
        return;
    }
    picture_buttons_ui(app, frame, me, busy);
    line(look, me.uploaded_avatar ? "Your uploaded picture." : "Your Discord avatar, until you upload one.", MUTED);
    if (app.dialog_error) line(look, *app.dialog_error, RED);
}

// "Edit profile": the name, the Discord name's choice, the picture, sign-out
// and the delete question.
void edit_profile_card(App& app, PageFrame& frame, const Me& me, bool busy) {
    Context& look = frame.look;
    // An item without height but as wide as the space left makes the content span the full width,
    // however short its lines are.
    ImGui::Dummy({ImGui::GetContentRegionAvail().x, 0});
    label(look, gold_heading("Edit profile", 22));
    account_name_row(app, frame, busy);
    line(look,
         me.name_change_after ? fmt::format("You can change your name again on {}.", format_date(*me.name_change_after))
                              : std::string("You can change your name once every 30 days."),
         MUTED);
    if (me.discord_username) {
        // The box shows the store's answer: a tick holds once it is back.
        bool show = me.show_discord;
        const std::string text = fmt::format("Show my Discord username (@{}) on my profile", *me.discord_username);
        // The checkbox writes to the local copy, which is gone after this frame. A tick therefore
        // has no effect unless save_account is called with it.
        ImGui::BeginDisabled(busy);
        const bool toggled = ImGui::Checkbox(text.c_str(), &show);
        ImGui::EndDisabled();
        look.record({"check", text, me.show_discord ? "on" : "off", std::nullopt, !busy, item_rect(), toggled});
        if (toggled && !busy) app.save_account(frame.waker, std::nullopt, show);
    }
    ImGui::Dummy({0, 6});
    picture_section_ui(app, frame, me);
    ImGui::Dummy({0, 6});
    account_buttons(app, frame, busy);
    if (app.delete_account_job) {
        ImGui::SameLine();
        spinner(look);
        line(look, "Deleting the account...", MUTED);
    }
}

// Drawn on each frame for as long as confirm_delete_account is set. The row of buttons reports
// through choice and the frame reports closing through its return value; confirmation_outcome
// merges the two into one decision.
void delete_account_question(App& app, PageFrame& frame) {
    if (!app.confirm_delete_account) return;
    Context& look = frame.look;
    DialogChoice choice = DialogChoice::NoAnswer;
    const bool close = dialog_frame(look, "delete account", [&] {
        ImGui::Dummy({440, 0});
        label(look, gold_heading("Delete your account?", 24));
        label(look, {"Your name, picture and Discord details are deleted from the store, your ratings with them, and "
                     "the packs you shared are no longer listed. Your packs on this computer stay."});
        ImGui::Dummy({0, 8});
        choice = delete_or_keep_row(look);
    });
    switch (confirmation_outcome(choice, close)) {
        case DialogOutcome::Stay: return;
        case DialogOutcome::Close: app.confirm_delete_account = false; return;
        case DialogOutcome::Act:
            // Cleared before the job starts, so the question is not drawn again on the next frame
            // while the deletion runs.
            app.confirm_delete_account = false;
            delete_account(app, frame.waker);
            return;
    }
}

// The player's own submissions with their state and the reviewer's note.
void submissions_list(Context& look, const std::vector<MySubmission>& list) {
    ImGui::Dummy({ImGui::GetContentRegionAvail().x, 0});
    for (const MySubmission& s : list) {
        // The rows share widget names, so each gets an ID scope from its listing. The mask keeps
        // the low 31 bits, which always fit a non-negative int: 0x80000005 becomes 5.
        ImGui::PushID(static_cast<int>(s.listing & 0x7fffffff));
        submission_row(look, s, submission_status(s.status));
        if (s.note && !s.note->empty()) line(look, fmt::format("Reviewer: {}", *s.note), MUTED);
        ImGui::PopID();
    }
}

}  // namespace

// Administrators count as reviewers too. The Review page uses this same test, so the button that
// leads there and the page itself agree on who may enter.
bool is_reviewer_role(std::string_view role) { return role == "admin" || role == "reviewer"; }

// False when signed out or when no account is being viewed. Callers may read app.session after a
// true answer without checking it again.
bool is_own_profile(const App& app) {
    return app.session && app.viewed_account && app.session->account.id == *app.viewed_account;
}

// A call without a session, or while a deletion is already running, does nothing, so one account
// can't have two deletions under way.
void delete_account(App& app, const WakerHandle& waker) {
    if (!app.session || app.delete_account_job) return;
    app.account_message.text.reset();
    // The job carries its own copies of the store's address and the token, so it needs nothing
    // from app while it runs. An error is turned into display text inside the job.
    app.delete_account_job = spawn_job<JobResult<void>>(
        waker, [base = store_base_url(), token = app.session->token]() -> JobResult<void> {
            if (auto r = delete_me(base, token); !r) return std::unexpected(job_error_text(r.error()));
            return {};
        });
}

// A failure leaves the session and the page as they were and only shows the reason, so the player
// can try again. Success ends the session, forgets the stored token if there is a library, and
// moves to the Play page.
void on_account_deleted(App& app, JobResult<void> result) {
    if (!result) {
        app.account_message = Message::failure(std::move(result.error()));
        return;
    }
    app.session.reset();
    if (app.library) forget_token(*app.credentials, *app.library);
    app.account_message = Message::success("Your account is deleted.");
    app.page = LauncherPage::Play;
}

// Does nothing until take_job hands over a result, so it has to be called repeatedly while the
// launcher runs.
void apply_account_deletion(App& app) {
    if (auto r = take_job(app.delete_account_job)) on_account_deleted(app, std::move(*r));
}

void profile_page_ui(App& app, PageFrame& frame) {
    Context& look = frame.look;
    const float heading = 24;
    message_line(look, app.account_message);
    if (!app.viewed_account) return;
    // viewed_profile has two layers: an empty optional means the answer is still awaited, and a
    // filled one holds either the profile or an error. That is why the profile itself is reached
    // with two dereferences below.
    if (!app.viewed_profile) {
        spinner(look);
        line(look, "Reading the profile...");
        return;
    }
    if (!*app.viewed_profile) {
        line(look, app.viewed_profile->error(), AMBER);
        return;
    }
    // A copy, so the rest of this frame can go on drawing even if a click replaces
    // app.viewed_profile.
    const account::Profile profile = **app.viewed_profile;
    profile_header_ui(app, frame, profile);
    ImGui::Dummy({0, 10});
    const bool own = is_own_profile(app);
    if (own) {
        // Also a copy: a button in the card may end the session, and the lines after the card
        // still read me.role.
        const Me me = app.session->account;
        show_card(look, app.art, [&] { edit_profile_card(app, frame, me, account_busy(app)); });
        delete_account_question(app, frame);
        ImGui::Dummy({0, 10});
        if (is_reviewer_role(me.role)) {
            if (add_button(look, gold_button("Open the Review page", 18)).clicked) {
                app.page = LauncherPage::Review;
                app.review_message.text.reset();
                app.load_review(frame.waker);
            }
            ImGui::Dummy({0, 10});
        }
        label(look, gold_heading("Your submissions", heading));
        // The order matters: value() may be called only once the list has arrived and holds no
        // error. An empty list gets a hint instead of an empty card.
        if (!app.my_submissions)
            line(look, "Reading...", MUTED);
        else if (!*app.my_submissions)
            line(look, app.my_submissions->error(), AMBER);
        else if (app.my_submissions->value().empty())
            line(look, "Nothing submitted yet: Packs, Your packs, Submit to the store.", MUTED);
        else
            show_card(look, app.art, [&] { submissions_list(look, app.my_submissions->value()); });
    } else {
        profile_actions_ui(app, frame, profile);
    }
    ImGui::Dummy({0, 10});
    label(look, gold_heading(own ? "Your packs" : "Packs", heading));
    if (profile.packs.empty()) line(look, "No packs shared yet.", MUTED);
    for (const Listed& pack : profile.packs) {
        show_card(look, app.art, [&] { shared_pack_card(look, pack); });
        ImGui::Dummy({0, 6});
    }
    ImGui::Dummy({0, 8});
    label(look, gold_heading(own ? "Your collections" : "Collections", heading));
    if (profile.collections.empty()) line(look, "No collections shared yet.", MUTED);
    // A collection install started here ends on the packs' status line.
    if (app.packs.message.text) line(look, *app.packs.message.text, app.packs.message.ok ? GREEN : RED);
    // The cards only note in slots what was asked of them. collection_requests acts on it once the
    // loop over the collections is finished.
    CollectionSlots slots;
    for (const CollectionSummary& c : profile.collections) {
        show_card(look, app.art, [&] { collection_card(app, look, c, own, slots); });
        ImGui::Dummy({0, 6});
    }
    collection_requests(app, frame.waker, slots);
}

}  // namespace kro_launcher
