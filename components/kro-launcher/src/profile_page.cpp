/*
 * Draws a player's profile page and carries out the deletion of the viewer's own account. The page
 * shows a waiting line, an error or the profile, depending on how far viewed_profile has come; the
 * viewer's own profile adds editing and submissions, another player's adds the role and report
 * buttons. Deletion runs from the question through delete_account, which starts a job, to
 * apply_account_deletion, which hands the job's result to on_account_deleted. The jobs kept in App
 * also decide which buttons are live.
 */
#include <imgui.h>
#include <imgui_stdlib.h>

#include <fmt/format.h>

#include "kro_launcher/account_pages.hpp"
#include "kro_launcher/cards.hpp"
#include "kro_launcher/dialogs.hpp"
#include "kro_launcher/page_text.hpp"
#include "kro_launcher/setup_cards.hpp"

namespace kro_launcher {

using namespace kro_style;

namespace {

// Leaves the cursor on the same line, so the text drawn next stands beside the dots. A caller with
// nothing to add there has to end the line itself.
void spinner(Context& look) {
    ImGui::TextUnformatted("...");
    look.record({"spinner", "spinner", "", std::nullopt, true, item_rect(), false});
    ImGui::SameLine();
}

// Draws nothing without a text, which is why clearing text elsewhere is enough to remove the
// message.
void message_line(Context& look, const Message& m) {
    if (m.text) line(look, *m.text, m.ok ? GREEN : RED);
}

// Name changes, sign-out and deletion are offered only when none of these four jobs is running, so
// they can't overlap with one another or with a picture being handled.
bool account_jobs_idle(const App& app) {
    return !app.account_job && !app.picture_job && !app.avatar_upload_job && !app.delete_account_job;
}

// The header row: the picture square and the details beside it.
void profile_header_ui(App& app, PageFrame& frame, const account::Profile& profile) {
    Context& look = frame.look;
    const std::optional<Texture> picture = app.avatar(frame.waker, profile.id);
    // Drawing through the draw list doesn't move the cursor, so this item reserves the space. Its
    // half width of 56 leaves a margin of 4 round the circle of radius 52.
    ImGui::Dummy({112, 112});
    {
        // The picture's round frame; the initial stands in until it is drawn.
        const Rect r = item_rect();
        ImDrawList* list = ImGui::GetWindowDrawList();
        list->AddCircleFilled(r.centre(), 52, to_im(opaque(34, 26, 18)));
        list->AddCircle(r.centre(), 52, to_im(GOLD), 0, 2.0f);
        if (!profile.name.empty()) {
            const std::string initial = profile.name.substr(0, 1);
            // AddText takes the top left corner, so half of the measured size is taken off the
            // centre to put the letter in the middle.
            const ImVec2 size = ImGui::CalcTextSize(initial.c_str());
            list->AddText({r.centre().x - size.x / 2, r.centre().y - size.y / 2}, to_im(PALE_GOLD), initial.c_str());
        }
    }
    // The record names the texture, or has an empty name while app.avatar has none to give.
    look.record({"profile picture", profile.id, picture ? picture->name : "", std::nullopt, true, item_rect(), false});
    ImGui::SameLine(0, 12);
    // The group makes the heading and the lines one block beside the picture. Without it the
    // second line would start again at the left edge, below the square.
    ImGui::BeginGroup();
    label(look, gold_heading(profile.name, 30));
    if (profile.discord_username) line(look, fmt::format("Discord: {}", *profile.discord_username), HINT);
    if (!profile.joined.empty()) line(look, fmt::format("Joined {}", profile.joined), HINT);
    if (is_reviewer_role(profile.role)) line(look, profile.role == "admin" ? "Administrator" : "Reviewer", GOLD);
    ImGui::EndGroup();
}

// Another player's actions: the reviewer role for administrators, and the report.
void profile_actions_ui(App& app, PageFrame& frame, const account::Profile& profile) {
    // Signed-out viewers get no actions, not even the report. The lines below rely on the session
    // being set.
    if (!app.session) return;
    Context& look = frame.look;
    const Me& me = app.session->account;
    bool any = false;
    // Only an administrator sees the role button, and not on their own profile or another
    // administrator's.
    if (me.role == "admin" && me.id != profile.id && profile.role != "admin") {
        const bool reviewer = profile.role == "reviewer";
        // change_role is given the present state: true goes with "Remove the reviewer role" and
        // false with "Make a reviewer". The button shares review_decision_job with the review
        // decisions, so it is off while one of those runs.
        if (plain_button(look, reviewer ? "Remove the reviewer role" : "Make a reviewer", !app.review_decision_job)) {
            app.account_message.text.reset();
            app.change_role(frame.waker, profile.id, reviewer);
        }
        any = true;
    }
    // Only when the role button was drawn; otherwise the report button would be pulled up beside
    // whatever came before it.
    if (any) ImGui::SameLine();
    if (plain_button(look, "Report this player")) app.open_report("account", profile.id, "The player " + profile.name);
}

// The "Your picture" section: the prepared picture and its buttons.
void picture_section_ui(App& app, PageFrame& frame, const Me& me) {
    Context& look = frame.look;
    line(look, "Your picture", PALE_GOLD);
    // While an editor exists, the section shows only the preview, the slider and its two buttons.
    // The upload and Discord choices come back once the editor is gone.
    if (app.avatar_editor) {
        AvatarEditor& editor = *app.avatar_editor;
        if (editor.preview) {
            ImGui::Dummy({128, 128});
            look.record({"picture preview", editor.preview->name, "", std::nullopt, true, item_rect(), false});
        }
        ImGui::BeginGroup();
        ImGui::SetNextItemWidth(240);
        ImGui::SliderFloat("Top to bottom", &editor.position, 0.0F, 1.0F);
        line(look, "Shown at 256 x 256; only the picture's pixels are sent.", HINT);
        ImGui::EndGroup();
        if (plain_button(look, "Upload it", !app.avatar_upload_job)) app.upload_picture(frame.waker);
        ImGui::SameLine();
        // The reset destroys the object that editor refers to, so nothing may use editor between
        // here and the return.
        if (plain_button(look, "Cancel", true, "Cancel##picture")) app.avatar_editor.reset();
        return;
    }
    const bool idle = !app.picture_job;
    if (plain_button(look, "Upload a picture...", idle)) {
        // The answer has three outcomes: an error, which is shown as dialog_error; no path, when
        // the user picked nothing, which changes nothing; and a path. Hence the two dereferences
        // before choose_picture.
        auto answer = frame.dialogs.open_file({{"Picture", {"png", "jpg", "jpeg"}}});
        if (!answer)
            app.dialog_error = answer.error();
        else if (*answer)
            app.choose_picture(frame.waker, **answer);
    }
    // Going back to the Discord avatar makes sense only once a picture has been uploaded.
    if (me.uploaded_avatar) {
        ImGui::SameLine();
        if (plain_button(look, "Use my Discord avatar", idle)) app.remove_picture(frame.waker);
    }
    if (!idle) {
        ImGui::SameLine();
        spinner(look);
        // Ends the line that spinner left open, so the hint below starts on a line of its own.
        ImGui::NewLine();
    }
    line(look, me.uploaded_avatar ? "Your uploaded picture." : "Your Discord avatar, until you upload one.", HINT);
}

// "Edit profile": the name, the picture, sign-out and the delete question.
void account_card_ui(App& app, PageFrame& frame, const Me& me, bool idle) {
    Context& look = frame.look;
    label(look, gold_heading("Edit profile", 24));
    line(look, "Name");
    ImGui::SetNextItemWidth(320);
    // Typing changes only app.account_name, the draft; me.name keeps the saved name until the
    // button is used.
    ImGui::InputText("##account name", &app.account_name);
    clip_to_characters(app.account_name, ACCOUNT_NAME_LIMIT);
    look.record({"field", "account name", app.account_name, std::nullopt, true, item_rect(), false});
    ImGui::SameLine();
    // An empty name can't be saved, and neither can the name the account already has, which would
    // be a request without effect.
    const bool changed = !app.account_name.empty() && app.account_name != me.name;
    if (plain_button(look, "Save the name", idle && changed)) app.save_account(frame.waker, app.account_name, std::nullopt);
    if (me.name_change_after) line(look, fmt::format("The name can change again after {}.", *me.name_change_after), HINT);
    ImGui::Dummy({0, 6});
    picture_section_ui(app, frame, me);
    ImGui::Dummy({0, 6});
    if (plain_button(look, "Sign out", idle)) app.log_out();
    ImGui::SameLine();
    // Only raises the flag. The question is drawn later in the same frame, and the deletion starts
    // from its answer.
    if (plain_button(look, "Delete my account...", idle)) app.confirm_delete_account = true;
    if (app.delete_account_job) {
        ImGui::SameLine();
        spinner(look);
        line(look, "Deleting the account...", HINT);
    }
}

void delete_account_question(App& app, PageFrame& frame) {
    if (!app.confirm_delete_account) return;
    Context& look = frame.look;
    // Declared outside the callback because the answer is needed after the dialog has been drawn.
    // It starts as NoAnswer, so a frame without a click decides nothing by itself; close is passed
    // along with it to confirmation_outcome.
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
            // The flag is lowered first so that the question is gone in the next frame, while the
            // deletion runs on as a job.
            app.confirm_delete_account = false;
            delete_account(app, frame.waker);
            return;
    }
}

void submissions_card_ui(Context& look, const std::vector<MySubmission>& list) {
    for (const MySubmission& s : list) {
        // Rejected and removed submissions stand out in amber; for the others an empty colour is
        // passed, which leaves the choice to line.
        line(look, fmt::format("{}  {}  \xe2\x80\x94  {}", s.name, s.version, submission_state_text(s.status)),
             s.status == "rejected" || s.status == "removed" ? AMBER : std::optional<Colour>{});
        if (s.note && !s.note->empty()) line(look, fmt::format("Reviewer's note: {}", *s.note), HINT);
    }
}

}  // namespace

bool is_reviewer_role(std::string_view role) { return role == "admin" || role == "reviewer"; }

// True only when a session and a viewed account both exist and match, so a caller may read
// app.session after a true answer, as profile_page_ui does.
bool is_own_profile(const App& app) {
    return app.session && app.viewed_account && app.session->account.id == *app.viewed_account;
}

// "approved" and "listed" read the same to the author. An unknown status is returned unchanged, as
// a view of the caller's own text, so the result mustn't outlive that text.
std::string_view submission_state_text(std::string_view status) {
    if (status == "pending") return "Waiting for review";
    if (status == "approved" || status == "listed") return "Listed";
    if (status == "rejected") return "Rejected";
    if (status == "removed") return "Removed";
    return status;
}

void delete_account(App& app, const WakerHandle& waker) {
    // Without a session there is no token to send, and a second call while the job runs must not
    // start another.
    if (!app.session || app.delete_account_job) return;
    app.account_message.text.reset();
    app.delete_account_job = spawn_job<JobResult<void>>(
        waker, [base = store_base_url(), token = app.session->token]() -> JobResult<void> {
            if (auto r = delete_me(base, token); !r) return std::unexpected(job_error_text(r.error()));
            return {};
        });
}

void on_account_deleted(App& app, JobResult<void> result) {
    // After a failure the session is kept, so the user stays signed in, sees the reason and can
    // try again.
    if (!result) {
        app.account_message = Message::failure(std::move(result.error()));
        return;
    }
    // Only a confirmed deletion gets this far. The session goes first, then the stored token, a
    // step that needs a library and is skipped without one. The page changes to Play because the
    // profile shown no longer exists.
    app.session.reset();
    if (app.library) forget_token(*app.credentials, *app.library);
    app.account_message = Message::success("Your account is deleted.");
    app.page = LauncherPage::Play;
}

// The job by itself changes nothing in App; the sign-out and the message happen here, once
// take_job hands over a result. Until then this does nothing, so it can be called again and again.
void apply_account_deletion(App& app) {
    if (auto r = take_job(app.delete_account_job)) on_account_deleted(app, std::move(*r));
}

void profile_page_ui(App& app, PageFrame& frame) {
    Context& look = frame.look;
    const float heading = 24;
    message_line(look, app.account_message);
    if (!app.viewed_account) return;
    // viewed_profile is an optional around a result: unset while the profile is being read, then
    // either an error or a profile. The test below looks at the inner result, so this one must
    // come first.
    if (!app.viewed_profile) {
        spinner(look);
        line(look, "Reading the profile...");
        return;
    }
    if (!*app.viewed_profile) {
        line(look, app.viewed_profile->error(), AMBER);
        return;
    }
    // A copy, because the buttons further down call into app, which could replace viewed_profile
    // while the rest of the page is still being drawn from it.
    const account::Profile profile = **app.viewed_profile;
    profile_header_ui(app, frame, profile);
    ImGui::Dummy({0, 10});
    const bool own = is_own_profile(app);
    if (own) {
        // Copied for the same reason: signing out from inside the card could end the session that
        // this account belongs to.
        const Me me = app.session->account;
        show_card(look, app.art, [&] { account_card_ui(app, frame, me, account_jobs_idle(app)); });
        // Drawn after the card, so a click on "Delete my account..." brings up the question in the
        // same frame.
        delete_account_question(app, frame);
        ImGui::Dummy({0, 10});
        if (is_reviewer_role(me.role)) {
            if (add_button(look, gold_button("Open the Review page", 18)).clicked) {
                // The new page takes over from the next frame; the rest of this one is still
                // drawn. The old review message is cleared so that the Review page doesn't open
                // with it.
                app.page = LauncherPage::Review;
                app.review_message.text.reset();
                app.load_review(frame.waker);
            }
            ImGui::Dummy({0, 10});
        }
        label(look, gold_heading("Your submissions", heading));
        // The same three stages as the profile: not yet read, failed, or read, where an empty list
        // gets a hint on how to submit.
        if (!app.my_submissions)
            line(look, "Reading...", HINT);
        else if (!*app.my_submissions)
            line(look, app.my_submissions->error(), AMBER);
        else if (app.my_submissions->value().empty())
            line(look, "Nothing submitted yet: Packs, Your packs, Submit to the store.", HINT);
        else
            show_card(look, app.art, [&] { submissions_card_ui(look, app.my_submissions->value()); });
    } else {
        profile_actions_ui(app, frame, profile);
    }
    ImGui::Dummy({0, 10});
    // Packs and collections are listed for any viewer; own changes just the headings.
    label(look, gold_heading(own ? "Your packs" : "Packs", heading));
    if (profile.packs.empty()) line(look, "No packs shared yet.", HINT);
    for (const Listed& pack : profile.packs) {
        show_card(look, app.art, [&] {
            line(look, fmt::format("{}  {}", pack.name, pack.version), PALE_GOLD);
            if (!pack.description.empty()) line(look, pack.description, HINT);
        });
        ImGui::Dummy({0, 6});
    }
    ImGui::Dummy({0, 8});
    label(look, gold_heading(own ? "Your collections" : "Collections", heading));
    if (profile.collections.empty()) line(look, "No collections shared yet.", HINT);
    for (const CollectionSummary& c : profile.collections) {
        show_card(look, app.art, [&] {
            line(look, fmt::format("{}  ({} packs)", c.name, c.packs), PALE_GOLD);
            if (!c.description.empty()) line(look, c.description, HINT);
            // Each card has a button labelled "Report", so the collection's id after ## keeps
            // ImGui from confusing them. Acting inside the loop is fine here because it walks the
            // copied profile.
            if (plain_button(look, "Report", true, fmt::format("Report##{}", c.id)))
                app.open_report("collection", c.id, c.name);
        });
        ImGui::Dummy({0, 6});
    }
}

}  // namespace kro_launcher
