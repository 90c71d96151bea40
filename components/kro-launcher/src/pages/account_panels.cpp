/*
 * Draws the account controls with Dear ImGui and keeps the small rules behind them, such as when a
 * store name may be saved. The functions redraw from App on each call and act on a click in that
 * same call, starting work through App or setting a field on it. A busy flag passed in holds back
 * actions that must not overlap a running job, and account_busy shows which jobs count. The
 * picture controls instead hand their clicks back to the caller and write only the crop position.
 */
#include "kro_launcher/pages/account_panels.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>

#include <fmt/format.h>
#include <kro_formats/text_helpers.hpp>

#include "kro_launcher/widgets/cards.hpp"
#include "kro_launcher/pages/pack_cards.hpp"
#include "kro_launcher/pages/settings_page.hpp"
#include "kro_launcher/pages/setup_cards.hpp"

namespace kro_launcher {

using namespace kro_style;

namespace {


// Cuts the field's text after NAME_LIMIT characters.
int name_limit(ImGuiInputTextCallbackData* data) {
    // Counts characters, not bytes: UTF-8 continuation bytes have the form 10xxxxxx and are
    // skipped. The cut therefore falls on the first byte of the first character over the limit and
    // never splits one. Deleting through the callback data keeps ImGui's own text length and
    // cursor in step.
    std::size_t count = 0;
    for (int i = 0; i < data->BufTextLen; ++i) {
        if ((static_cast<unsigned char>(data->Buf[i]) & 0xC0) == 0x80) continue;
        if (++count > NAME_LIMIT) {
            data->DeleteChars(i, data->BufTextLen - i);
            break;
        }
    }
    return 0;
}

}  // namespace

// A status other than the three named here, an unknown one included, reads as waiting for review.
SubmissionStatus submission_status(std::string_view status) {
    if (status == "approved") return {"Listed", GREEN};
    if (status == "rejected") return {"Rejected", RED};
    if (status == "removed") return {"Removed", RED};
    return {"Waiting for review", AMBER};
}

// While change_after holds a value, only a change of letter case passes: "Bob" may become "BOB"
// but not "Rob". The final comparison is exact and uses the trimmed text, so spaces added around
// an unchanged name give nothing to save.
bool may_save_name(std::string_view edit, std::string_view name, const std::optional<std::string>& change_after,
                   bool busy) {
    if (busy) return false;
    const std::string_view t = kro_formats::text::ascii_trim(edit);
    if (change_after && !kro_formats::text::ascii_iequals(edit, name)) return false;
    return t != name;
}

// One running job of these five is enough. Release checks and installer downloads are not counted,
// so they leave the account controls usable.
bool account_busy(const App& app) {
    return app.account_job || app.picture_job || app.avatar_upload_job || app.sign_in_job || app.delete_account_job;
}

void submission_row(Context& context, const MySubmission& submission, const SubmissionStatus& status) {
    label(context, {fmt::format("{}  {}", submission.name, submission.version)});
    ImGui::SameLine();
    label(context, {std::string(status.text), PROPORTIONAL, 0.0f, status.colour});
    ImGui::SameLine();
    label(context, {format_date(submission.submitted), PROPORTIONAL, 0.0f, MUTED});
}

void account_name_row(App& app, PageFrame& frame, bool busy) {
    Context& look = frame.look;
    // The label on the field's text line.
    ImGui::BeginGroup();
    // Lowers the label by the field's frame padding so that both texts share a line; the group
    // keeps the shift from moving the field after it.
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + ImGui::GetStyle().FramePadding.y);
    label(look, {"Your name in the store"});
    ImGui::EndGroup();
    ImGui::SameLine();
    // Room for NAME_LIMIT characters of up to four bytes each.
    std::array<char, NAME_LIMIT * 4 + 1> buffer{};
    // The buffer starts zeroed and at most size - 1 bytes are copied, so the text stays terminated
    // however long account_name is.
    const std::size_t n = std::min(app.account_name.size(), buffer.size() - 1);
    std::copy_n(app.account_name.begin(), n, buffer.begin());
    ImGui::SetNextItemWidth(240);
    if (ImGui::InputText("##store name", buffer.data(), buffer.size(), ImGuiInputTextFlags_CallbackEdit, name_limit))
        app.account_name = buffer.data();
    look.record({"field", "store name", app.account_name, std::nullopt, true,
                 {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()}, false});
    ImGui::SameLine();
    // Without a session there is no account name to compare with, so the field is drawn without
    // its button.
    if (!app.session) return;
    const Me& me = app.session->account;
    const bool enabled = may_save_name(app.account_name, me.name, me.name_change_after, busy);
    if (add_button(look, {{"Save name"}}, enabled).clicked && enabled)
        app.save_account(frame.waker, std::string(kro_formats::text::ascii_trim(app.account_name)), std::nullopt);
}

void account_buttons(App& app, PageFrame& frame, bool busy) {
    Context& look = frame.look;
    if (add_button(look, {{"Log out"}}, !busy).clicked && !busy) {
        app.log_out();
        app.page = LauncherPage::Play;
    }
    ImGui::SameLine();
    // Only raises the flag for a confirmation; nothing is deleted by this click.
    if (add_button(look, {{"Delete my account..."}}, !busy).clicked && !busy) app.confirm_delete_account = true;
}

void shared_pack_header(Context& context, const Listed& pack) {
    label(context, gold_heading(pack.name, 20));
    if (pack.kind != "Gameplay") return;
    ImGui::SameLine();
    tag(context, " Gameplay ", INK, AMBER);
}

// ---- Account controls --------------------------------------------------------

std::string_view role_badge(std::string_view role) {
    // An empty badge means that none is drawn. Any role but admin and player gets the reviewer
    // badge, so a new role needs a case of its own here.
    if (role == "admin") return " Admin ";
    if (role == "player") return {};
    return " Reviewer ";
}

void account_heading(Context& context, std::string_view name, std::string_view role) {
    label(context, gold_heading(name, 36));
    const std::string_view badge = role_badge(role);
    if (badge.empty()) return;
    ImGui::SameLine();
    tag(context, badge, PALE_GOLD, BRONZE);
}

void account_header_lines(Context& context, const std::optional<std::string>& discord, std::string_view name,
                          std::string_view role, std::string_view joined) {
    ImGui::Dummy({0, 14});
    account_heading(context, name, role);
    if (discord) label(context, {fmt::format("@{} on Discord", *discord), PROPORTIONAL, 0.0f, MUTED});
    label(context, {fmt::format("Joined {}", format_date(joined)), PROPORTIONAL, 0.0f, MUTED});
}

namespace {

// A button without frame or fill: its text at 14 in title cream.
bool account_button(Context& context, std::string_view text) {
    // The text is laid out first because its size becomes the clickable area. ImGui asserts on an
    // invisible button of zero width or height, hence the minimum of 1. The text is also the ImGui
    // id, so two of these with the same text in one id scope would clash.
    const LaidText laid = layout_text(context, text, {PROPORTIONAL, 14.0f}, PALE_GOLD, 0.0f);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const std::string id(text);
    const bool clicked =
        ImGui::InvisibleButton(id.c_str(), {std::max(laid.size.x, 1.0f), std::max(laid.size.y, 1.0f)});
    if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    laid.paint({ImGui::GetWindowDrawList(), &context}, at);
    context.record({"button", id, id, PALE_GOLD, true, {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()}, clicked});
    return clicked;
}

}  // namespace

// Shows one of three states: a sign-in under way can only be stopped, a session offers logging out
// and perhaps Review, and otherwise login is offered unless a job is busy. The sign-in job is
// tested first because account_busy counts it too, and the last branch would then show nothing.
void account_links(App& app, PageFrame& frame, bool busy) {
    Context& look = frame.look;
    if (app.sign_in_job) {
        if (account_button(look, "Stop signing in")) request_stop(*app.sign_in_job);
    } else if (app.session) {
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {10, ImGui::GetStyle().ItemSpacing.y});
        if (account_button(look, "Log out")) app.log_out();
        // Logging out on the line above may have ended the session, so it is tested again before
        // use. The conditional yields a copy of the role, kept alive by the reference, so the name
        // does not point into the session.
        const std::string& role = app.session ? app.session->account.role : std::string();
        if (app.session && (role == "admin" || role == "reviewer")) {
            ImGui::SameLine();
            if (account_button(look, "Review")) {
                // The old message is cleared before the load starts, so it does not greet the
                // reviewer on the fresh page.
                app.page = LauncherPage::Review;
                app.review_message.text.reset();
                app.load_review(frame.waker);
            }
        }
        ImGui::PopStyleVar();
    } else if (!busy) {
        if (account_button(look, "Log in with Discord")) app.sign_in(frame.waker);
    }
}

// The crop slides along the longer side: 400 x 300 gives left to right, 300 x 400 top to bottom. A
// square leaves nothing to slide, so there is no direction and picture_editor_controls draws no
// slider.
std::optional<std::string_view> crop_direction(std::uint32_t width, std::uint32_t height) {
    if (width > height) return "Left to right";
    if (height > width) return "Top to bottom";
    return std::nullopt;
}

// Changes position only when the slider moves, within 0 to 1, and reports the two buttons as
// clicks for the caller to act on. Upload is held back while an upload runs; Cancel stays
// available throughout.
PictureEditorClicks picture_editor_controls(Context& context, std::uint32_t width, std::uint32_t height,
                                            float& position, bool uploading) {
    PictureEditorClicks clicks;
    if (const auto direction = crop_direction(width, height)) {
        label(context, {std::string(*direction)});
        double value = position;
        const double lo = 0.0, hi = 1.0;
        ImGui::SetNextItemWidth(240);
        if (ImGui::SliderScalar("##crop", ImGuiDataType_Double, &value, &lo, &hi, ""))
            position = static_cast<float>(std::clamp(value, 0.0, 1.0));
        context.record({"slider", "crop", fmt::format("{:.2f}", position), std::nullopt, true,
                        {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()}, false});
    }
    label(context, {"Shown at 256 x 256; only the picture's pixels are sent.", PROPORTIONAL,
                    context.look.theme.style(TextRole::Small).size, MUTED});
    clicks.upload = add_button(context, gold_button("Upload", 17), !uploading).clicked && !uploading;
    ImGui::SameLine();
    clicks.cancel = add_button(context, {{"Cancel"}}, true, nullptr, "Cancel##picture").clicked;
    return clicks;
}

}  // namespace kro_launcher
