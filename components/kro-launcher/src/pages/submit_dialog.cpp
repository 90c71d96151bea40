/*
 * Draws the dialogs for submitting a pack and for reporting something, with the text helpers they
 * rely on. Each dialog lives as long as its form in App: without a form its function returns at
 * once, and Cancel drops the form together with its job. Fields edit the form directly, so their
 * contents last from frame to frame. For a submission the chosen file is read into the form first;
 * its statement, the session and the link then decide whether it can be sent.
 */
#include <imgui.h>
#include <imgui_stdlib.h>

#include <unistd.h>

#include <fmt/format.h>
#include <kro_formats/text_helpers.hpp>

#include "kro_launcher/pages/account_pages.hpp"
#include "kro_launcher/widgets/cards.hpp"
#include "kro_launcher/window/dialogs.hpp"
#include "kro_launcher/widgets/page_text.hpp"
#include "kro_launcher/widgets/progress_view.hpp"
#include "kro_launcher/pages/setup_cards.hpp"

namespace kro_launcher {

namespace {
// The dialogs' content widths; their texts wrap at them.
constexpr float SUBMIT_WIDTH = 600;
constexpr float REPORT_WIDTH = 480;
}  // namespace

using namespace kro_style;
namespace fs = std::filesystem;

namespace {


// Height of a text box with n lines, counting the frame's padding above and below. With 16 pixel
// lines and a padding of 3, rows(3) gives 16 * 3 + 3 * 2 = 54.
float rows(int n) { return ImGui::GetTextLineHeight() * static_cast<float>(n) + ImGui::GetStyle().FramePadding.y * 2; }

// The chosen file read into the form: its description, or why it can't be sent.
void take_pack_file(SubmitForm& form, fs::path picked) {
    auto read = read_submission_file(picked);
    if (read) {
        // The pack's own description replaces whatever the field held, typed text included. It is
        // copied and clipped before the file is moved into the form, because read is not to be
        // used after that.
        form.description = read->manifest.description;
        clip_to_characters(form.description, SUBMIT_DESCRIPTION_LIMIT);
        form.file = std::move(*read);
        form.read_error.reset();
    } else {
        // Dropping the earlier file keeps a previous pack from being sent under the newly chosen
        // path. After this function either file or read_error is set, not both.
        form.file.reset();
        form.read_error = std::move(read.error());
    }
    // Moved last because the read above still needs it. It is kept on failure too, so the path is
    // shown beside the button with its error below.
    form.chosen_path = std::move(picked);
}

void choose_pack_file_row(App& app, PageFrame& frame, SubmitForm& form) {
    Context& look = frame.look;
    // The button is off while a file dialog is open. The callback captures app and looks the form
    // up again, because the form reference held here could be dangling by the time it runs.
    if (plain_button(look, "Choose the .kropack...", !frame.dialogs.open())) {
        // The file goes to the form open when the answer arrives; none if it was closed.
        ask_path(app, frame, {DialogKind::OpenFile, {{"Resource pack", {"kropack"}}}}, [&app](fs::path picked) {
            if (app.submit_form) take_pack_file(*app.submit_form, std::move(picked));
        });
    }
    if (form.chosen_path) {
        // GetCursorPosX counts from the window's edge, so it includes the left padding, which is
        // added back. With a padding of 8 and the cursor at 196, the path gets 600 - 196 + 8 = 412
        // and ends at 608, exactly where the 600 wide content ends.
        ImGui::SameLine();
        // The rest of the dialog's width beside the button.
        wrapped_line(look, form.chosen_path->string(), SUBMIT_WIDTH - ImGui::GetCursorPosX() + ImGui::GetStyle().WindowPadding.x,
                     MUTED, look.look.theme.style(TextRole::Small).size);
    }
    if (app.dialog_error) wrapped_line(look, *app.dialog_error, SUBMIT_WIDTH, RED);
}

// The chosen file's summary; true when its statement for the store is complete.
bool chosen_summary(Context& look, const SubmitForm& form) {
    // A read error is shown before anything else. When nothing has been chosen yet, the next test
    // returns false without a message, as that is no mistake.
    if (form.read_error) {
        wrapped_line(look, *form.read_error, SUBMIT_WIDTH, RED);
        return false;
    }
    if (!form.file) return false;
    const kro_packs::Pack& pack = form.file->manifest;
    wrapped_line(look, fmt::format("{}  {}  ({}, {} MB)", pack.name, pack.version,
                                   pack.kind == kro_packs::Kind::Gameplay ? "Gameplay" : "Visual",
                                   size_in_megabytes(form.file->size)),
                 SUBMIT_WIDTH);
    wrapped_line(look, fmt::format("{}  \xc2\xb7  for remaster {}", pack.id, pack.engine.empty() ? "any" : pack.engine),
                 SUBMIT_WIDTH, MUTED,
         look.look.theme.style(TextRole::Small).size);
    if (auto problem = statement_problem(pack)) {
        line(look,
             fmt::format("Not ready for the store: {}. Open the pack in KRO Studio, fill in For the pack store, and "
                         "build it again.",
                         *problem),
             AMBER);
        return false;
    }
    line(look, "The statement is complete: your own work, its licence and credits.", GREEN);
    return true;
}

// The dialog's contents; true when Cancel asks to close.
bool submit_contents(App& app, PageFrame& frame, SubmitForm& form) {
    Context& look = frame.look;
    // Takes no height but holds the dialog at its full width, even when the lines in it are short.
    ImGui::Dummy({SUBMIT_WIDTH, 0});
    label(look, gold_heading("Submit to the store", 24));
    // Wrapped at the dialog's width: the dialog grows with its widest line.
    wrapped_text(look,
                 {"The store lists packs that authors host themselves. Build the .kropack in KRO Studio, upload it as a "
                  "release on GitHub, GitLab or Codeberg, or share it from OneDrive, Google Drive or Dropbox (anyone "
                  "with the link can view), then give the link here. A reviewer checks it before it is listed. Google "
                  "Drive refuses a file that is downloaded too often for a day, so a release is the steadiest home.",
                  PROPORTIONAL, look.look.theme.style(TextRole::Small).size, MUTED},
                 SUBMIT_WIDTH);
    const bool signed_in = app.session.has_value();
    if (!signed_in) line(look, "Log in with Discord first (the bottom of the Play page).", AMBER);
    ImGui::Dummy({0, 6});
    choose_pack_file_row(app, frame, form);
    const bool complete = chosen_summary(look, form);
    ImGui::Dummy({0, 6});
    line(look, "Download link");
    ImGui::SetNextItemWidth(-1);
    ImGui::InputTextWithHint("##submit link", "https://github.com/you/your-pack/releases/download/v1.0.0/your.pack.kropack",
                             &form.link);
    look.record({"field", "submit link", form.link, std::nullopt, true, item_rect(), false});
    line(look, "Description");
    ImGui::InputTextMultiline("##submit description", &form.description, {-1, rows(3)});
    // Clipped right after the edit, so the form doesn't carry a longer text on to the next frame
    // or to the submission.
    clip_to_characters(form.description, SUBMIT_DESCRIPTION_LIMIT);
    look.record({"field", "submit description", form.description, std::nullopt, true, item_rect(), false});
    line(look, "Screenshots (optional): up to 5 https:// picture links, one a line");
    ImGui::InputTextMultiline("##submit screenshots", &form.screenshots_text, {-1, rows(2)});
    look.record({"field", "submit screenshots", form.screenshots_text, std::nullopt, true, item_rect(), false});
    if (form.error) wrapped_line(look, *form.error, SUBMIT_WIDTH, RED);
    ImGui::Dummy({0, 6});
    const bool running = app.submit_job.has_value();
    // Sending needs a readable file with a complete statement, a session, a plausible link and no
    // submission under way. The rest of the form stays editable without them.
    const bool can_send = complete && signed_in && link_may_submit(form.link) && !running;
    if (add_button(look, gold_button("Check the link and submit", 18), can_send,
                   "Downloads your link first: it must give exactly this file")
            .clicked &&
        form.file) {
        // Trimmed only on sending: doing it every frame would take away the space a user has just
        // typed between two words. app.submit gets no form argument, so the tidied values must be
        // in the form before the call.
        form.link = std::string(kro_formats::text::ascii_trim(form.link));
        form.description = std::string(kro_formats::text::ascii_trim(form.description));
        form.screenshots = screenshot_lines(form.screenshots_text);
        form.error.reset();
        app.submit(frame.waker);
    }
    // Asks submit_job again instead of using running, because the click above may have started the
    // job in this very frame. Without a job Cancel stands beside the send button; with one it
    // moves below the progress.
    if (app.submit_job) show_progress(look, *app.submit_job->progress, "Checking the link");
    if (!app.submit_job) ImGui::SameLine();
    return plain_button(look, "Cancel", true, "Cancel##submit");
}

bool report_contents(App& app, PageFrame& frame, ReportForm& form) {
    Context& look = frame.look;
    ImGui::Dummy({REPORT_WIDTH, 0});
    label(look, gold_heading("Report", 24));
    wrapped_line(look, form.target_name, REPORT_WIDTH, MUTED);
    const bool signed_in = app.session.has_value();
    if (!signed_in) line(look, "Log in with Discord to report (or tell us on the project's Discord server).", AMBER);
    ImGui::Dummy({0, 6});
    // form.reason holds an index into REPORT_REASONS, so reordering that table changes what these
    // buttons mean.
    for (std::size_t i : {0U, 1U, 2U, 4U}) {
        const std::string text(REPORT_REASONS[i].label);
        if (ImGui::RadioButton(text.c_str(), form.reason == i)) form.reason = i;
        look.record({"radio", text, text, std::nullopt, true, item_rect(), form.reason == i});
    }
    line(look, "What's wrong (optional)");
    ImGui::InputTextMultiline("##report note", &form.text, {-1, rows(3)});
    clip_to_characters(form.text, REPORT_NOTE_LIMIT);
    look.record({"field", "report note", form.text, std::nullopt, true, item_rect(), false});
    if (form.error) wrapped_line(look, *form.error, REPORT_WIDTH, RED);
    // Neither the note nor anything else in the form is required here; a session and no report
    // already on its way are enough.
    if (add_button(look, gold_button("Send", 18), signed_in && !app.report_job).clicked) app.send_report(frame.waker);
    ImGui::SameLine();
    return plain_button(look, "Cancel", true, "Cancel##report");
}

}  // namespace

// Counts UTF-8 characters, not bytes. Continuation bytes have 10 as their top two bits, so masking
// with 0xC0 gives 0x80 for them and they are skipped: "é" is two bytes and counts once. A letter
// followed by a combining accent counts as two.
std::size_t character_count(std::string_view text) {
    std::size_t n = 0;
    for (char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

// Keeps at most limit characters and cuts only where a character begins, so no UTF-8 sequence is
// split. With limit 2, "aéb" has starts at bytes 0, 1 and 3; the third start finds chars equal to
// 2, and resize(3) leaves "aé". Shorter text is left alone.
void clip_to_characters(std::string& text, std::size_t limit) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (chars++ == limit) {
            text.resize(i);
            return;
        }
    }
}

// Splits at newlines, trims each line and drops blank ones, keeping the order. "a\r\n\n b" gives
// "a" and "b". The strings are copies, so the result doesn't depend on the text field afterwards.
std::vector<std::string> screenshot_lines(std::string_view text) {
    std::vector<std::string> out;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view one = text.substr(0, end);
        if (!one.empty() && one.back() == '\r') one.remove_suffix(1);
        one = kro_formats::text::ascii_trim(one);
        if (!one.empty()) out.emplace_back(one);
        // Must come before remove_prefix: npos + 1 wraps round to 0, nothing would be removed, and
        // the loop would repeat the last line forever.
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return out;
}

bool link_may_submit(std::string_view link) { return kro_formats::text::ascii_trim(link).starts_with("http"); }

// Counts a megabyte as 1,000,000 bytes and keeps one decimal: 2,560,000 bytes give "2.6", and
// 40,000 bytes give "0.0".
std::string size_in_megabytes(std::uint64_t bytes) {
    return fmt::format("{:.1f}", static_cast<double>(bytes) / 1'000'000.0);
}

// Returns the first problem found, or nothing when the statement is complete. The declaration is
// tested first because the later checks read through it. The texts are set into the middle of a
// sentence, hence no capital and no full stop.
std::optional<std::string> statement_problem(const kro_packs::Pack& pack) {
    if (!pack.declaration) return "it has no statement for the store";
    if (!pack.declaration->own_work) return "the statement that everything in it is the authors' own work is not ticked";
    if (kro_formats::text::ascii_trim(pack.declaration->licence).empty()) return "no licence";
    return std::nullopt;
}

void submit_dialog_ui(App& app, PageFrame& frame) {
    if (!app.submit_form) return;
    // The answer is carried out of the dialog in this flag. Resetting the form inside the callback
    // would destroy it while submit_contents still holds a reference to it.
    bool cancel = false;
    // A form dialog: only Cancel closes it, not Escape or the backdrop.
    (void)dialog_frame(frame.look, "submit pack", [&] { cancel = submit_contents(app, frame, *app.submit_form); });
    if (cancel) {
        app.submit_form.reset();
        // The job goes with the form, so a form opened later doesn't start out with the old one's
        // progress.
        app.submit_job.reset();
    }
}

void report_dialog_ui(App& app, PageFrame& frame) {
    if (!app.report_form) return;
    // As with the submit form, the reset waits until the dialog has been drawn, since
    // report_contents works on a reference to the form.
    bool cancel = false;
    (void)dialog_frame(frame.look, "report", [&] { cancel = report_contents(app, frame, *app.report_form); });
    if (cancel) {
        app.report_form.reset();
        app.report_job.reset();
    }
}

}  // namespace kro_launcher
