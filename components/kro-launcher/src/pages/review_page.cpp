/*
 * Draws the store reviewers' page: the queue of waiting submissions, then the open reports. Both
 * lists are read from App into local copies, and each entry becomes a card whose buttons start
 * jobs on App or change the page. A submission moves through its card in order: the file is
 * downloaded and checked, may be installed to try, and only then can be approved, while a
 * rejection needs a note instead of the check. The notes, check results and the listing being
 * tried are kept in App by listing number, so they last from frame to frame.
 */
#include <imgui.h>
#include <imgui_stdlib.h>

#include <fmt/format.h>
#include <kro_formats/text_helpers.hpp>

#include "kro_launcher/pages/account_pages.hpp"
#include "kro_launcher/widgets/cards.hpp"
#include "kro_launcher/pages/pack_cards.hpp"
#include "kro_launcher/pages/settings_page.hpp"
#include "kro_launcher/widgets/page_text.hpp"
#include "kro_launcher/game/process.hpp"
#include "kro_launcher/widgets/progress_view.hpp"
#include "kro_launcher/widgets/release_notes_view.hpp"
#include "kro_launcher/pages/setup_cards.hpp"

namespace kro_launcher {

using namespace kro_style;

namespace {

// Decides only whether the header shows its dots. A submit or report job counts only while its
// form is there too. The decision buttons use a narrower test, made in review_page_ui.
bool review_busy(const App& app) {
    return app.review_queue_job || app.open_reports_job || app.review_decision_job ||
           (app.submit_form && app.submit_job) || (app.report_form && app.report_job);
}

void review_header_ui(App& app, PageFrame& frame) {
    Context& look = frame.look;
    label(look, gold_heading("Review", 36));
    ImGui::SameLine();
    if (add_button(look, icon_button(look, app.art, "icon_refresh", "Read again")).clicked) app.load_review(frame.waker);
    if (review_busy(app)) {
        ImGui::SameLine();
        ImGui::TextUnformatted("...");
        look.record({"spinner", "spinner", "", std::nullopt, true, item_rect(), false});
    }
}

// The separator goes in only when there is already text, so it never leads or trails: "a" and "b"
// with ", " give "a, b", and an empty list gives an empty string. An empty first item gets no
// separator after it.
std::string joined(const std::vector<std::string>& items, std::string_view sep) {
    std::string out;
    for (const std::string& i : items) {
        if (!out.empty()) out += sep;
        out += i;
    }
    return out;
}

// A tag on the same line as the item before it.
void tag_after(Context& look, std::string_view text, Colour colour, Colour fill) {
    ImGui::SameLine();
    tag(look, text, colour, fill);
}

// One waiting submission: what it is, its links, the check and the decision.
void review_submission_card_ui(App& app, PageFrame& frame, const Pending& p, bool own, const Me& me, bool busy,
                               std::optional<std::string>& show_account) {
    Context& look = frame.look;
    // The listing number goes behind "##" in the widget names, which keeps the buttons of one card
    // apart from equally labelled ones in the others.
    const std::string key = std::to_string(p.listing);
    label(look, gold_heading(fmt::format("{}  {}", p.name, p.version), 21));
    tag_after(look, p.listed_before > 0 ? " New version " : " New pack ", PALE_GOLD, BRONZE);
    if (p.kind == "Gameplay") tag_after(look, " Gameplay ", INK, AMBER);
    line(look, "by", MUTED);
    ImGui::SameLine(0, 4);
    // The click is only noted here; the page opens the profile after both lists are drawn.
    if (link_button(look, p.author.name, "Their profile", "author##" + key)) show_account = p.author.id;
    ImGui::SameLine(0, 4);
    line(look, fmt::format("\xc2\xb7  {}  \xc2\xb7  {} MB  \xc2\xb7  submitted {}", p.id, size_in_megabytes(p.size),
                           format_date(p.submitted)),
         MUTED);
    if (!p.description.empty())
        wrapped_label(look, "label", p.description, PROPORTIONAL, look.look.theme.style(TextRole::Body).size,
                      look.look.theme.text_colour);
    // The parts are collected first and joined with dots afterwards, so an optional part that is
    // left out leaves no stray separator. A missing declaration of own work is put in capitals to
    // stand out.
    std::vector<std::string> statement{p.provenance.own_work ? "own work: yes" : "own work: NOT DECLARED"};
    if (p.provenance.recipes) statement.emplace_back("uses recipes on the player's files");
    statement.push_back(fmt::format("licence: {}", p.licence));
    line(look, joined(statement, "  \xc2\xb7  "));
    if (!p.provenance.credits.empty()) line(look, fmt::format("Credits: {}", p.provenance.credits), MUTED);
    // An empty engine field places no demand on the version and reads "any". The needs and
    // conflicts appear only when there are some.
    std::vector<std::string> needs{fmt::format("remaster {}", p.engine.empty() ? "any" : p.engine)};
    if (!p.requires_.empty()) needs.push_back(fmt::format("needs {}", joined(p.requires_, ", ")));
    if (!p.conflicts.empty()) needs.push_back(fmt::format("not with {}", joined(p.conflicts, ", ")));
    needs.push_back(fmt::format("from {}", p.url));
    line(look, joined(needs, "  \xc2\xb7  "), MUTED);
    // Screenshot links are the submitter's text: only http and https open.
    for (std::size_t i = 0; i < p.screenshots.size(); ++i) {
        const std::string& shot = p.screenshots[i];
        // The position in the list is part of the name, so two screenshots with the same address
        // remain separate links.
        if (link_button(look, fmt::format("Screenshot: {}", shot), shot.c_str(),
                        fmt::format("screenshot {}##{}", i + 1, key))) {
            if (auto opened = open_link(shot); !opened) app.review_message = Message::failure(opened.error());
        }
    }
    // There are three cases: no entry means the file was not checked yet, an entry with an error
    // means the check failed, and an entry with a value holds the summary. Only the last one sets
    // checked, which Approve below requires.
    const auto check = app.review_downloads.find(p.listing);
    const bool checked = check != app.review_downloads.end() && check->second.has_value();
    if (check != app.review_downloads.end()) {
        if (!check->second) {
            line(look, fmt::format("The file doesn't check: {}", check->second.error()), RED);
        } else {
            const ReviewSummary& summary = *check->second;
            line(look, fmt::format("The file is the one submitted. It changes: {}.", summary.contents), GREEN);
            // Findings are there for the reviewer to weigh: errors are red and the rest amber, and
            // none of them changes checked.
            for (const kro_packs::Finding& f : summary.findings)
                line(look, f.text, f.level == kro_packs::FindingLevel::Error ? RED : AMBER);
            const bool installing = app.packs.install_job.has_value();
            if (add_button(look, Button{{"Install to try"}}, !installing,
                           "Installs it as a pack, on at the top, to look at in the game", "Install to try##" + key)
                    .clicked) {
                app.install_from_file(frame.waker, summary.archive);
                // Set only if an install job really exists after the call, so a refused install
                // does not tie this card to the packs' status.
                if (app.packs.install_job) app.review_trying = p.listing;
            }
            // The outcome is told only once the install has ended.
            if (app.review_trying == p.listing) {
                if (installing)
                    line(look, fmt::format("{} is being installed...", p.name), MUTED);
                else if (app.packs.message.text)
                    line(look, *app.packs.message.text, app.packs.message.ok ? GREEN : RED);
            }
        }
    }
    // There is one download job for the whole page, and its first member tells which listing it
    // belongs to. That card shows the progress, while the other cards keep their button but
    // disabled.
    if (app.review_download_job && app.review_download_job->first == p.listing) {
        show_progress(look, *app.review_download_job->second.progress, "Checking");
    } else if (plain_button(look, "Download and check the file", !app.review_download_job.has_value(),
                            "Download and check the file##" + key)) {
        app.download_review(frame.waker, p);
    }
    // A reviewer's own pack ends here, before the note and the two decisions are drawn. An
    // administrator gets a reminder and goes on.
    if (own) {
        if (me.role != "admin") {
            line(look, "Your own pack: another reviewer reviews it.", MUTED);
            return;
        }
        line(look, "Your own pack: as the admin you may review it yourself.", AMBER);
    }
    // The first look-up creates an empty note for the listing. The field edits that stored string
    // directly, so a half-written note outlives the frame and stays with its own submission.
    std::string& note = app.review_notes[p.listing];
    ImGui::SetNextItemWidth(-1);
    ImGui::InputTextWithHint(("##note " + key).c_str(), "Note for the author (needed to reject)", &note);
    // Shortened right after the field, so the record and both decisions below see a note within
    // the limit.
    clip_to_characters(note, REVIEW_NOTE_LIMIT);
    look.record({"field", "note " + key, note, std::nullopt, true, item_rect(), false});
    // A note of nothing but blanks becomes empty here and so can't enable Reject. The decision is
    // given the trimmed text, while the field keeps what was typed.
    const std::string trimmed_note(kro_formats::text::ascii_trim(note));
    // Approving needs a passed check but no note; rejecting needs a note but no check, so a file
    // that fails can still be turned down. Both wait while another decision is running.
    if (add_button(look, gold_button("Approve", 17), checked && !busy,
                   checked ? nullptr : "Download and check the file first", "Approve##" + key)
            .clicked)
        app.decide_review(frame.waker, trimmed_note, fmt::format("{} {}", p.name, p.version), p.listing, true);
    ImGui::SameLine();
    if (plain_button(look, "Reject", !trimmed_note.empty() && !busy, "Reject##" + key))
        app.decide_review(frame.waker, trimmed_note, fmt::format("{} {}", p.name, p.version), p.listing, false);
}

// "Collection", "Pack", or "Player" for any other kind.
std::string_view report_kind_word(std::string_view target_kind) {
    // The store's word "listing" is shown as "Pack"; an "account" report falls through to
    // "Player".
    if (target_kind == "collection") return "Collection";
    if (target_kind == "listing") return "Pack";
    return "Player";
}

// One open report: what it is about, why, who reported it and when, and
// the reviewer's actions.
void report_card_ui(App& app, PageFrame& frame, const OpenReport& r, bool busy, bool admin) {
    Context& look = frame.look;
    ImGui::Dummy({ImGui::GetContentRegionAvail().x, 0});
    const std::string key = std::to_string(r.id);
    label(look, gold_heading(fmt::format("{}: {}", report_kind_word(r.target_kind), r.about.value_or("(gone)")), 20));
    if (r.state) {
        ImGui::SameLine();
        tag(look, fmt::format(" {} ", *r.state), PALE_GOLD, BRONZE);
    }
    line(look, std::string(reason_label(r.reason)), AMBER);
    if (!r.note.empty()) line(look, r.note);
    line(look, fmt::format("Reported by {} on {}", r.reporter.value_or("a deleted account"), format_date(r.at)), MUTED);
    // The name used for the action when the target is gone falls back to its kind and id: kind
    // "listing" with id 12 gives "listing 12".
    const std::string subject = r.about.value_or(fmt::format("{} {}", r.target_kind, r.target_id));
    bool first = true;
    // Puts each button but the first on the same row. Which button comes first depends on the
    // report, since only accounts have "Open the profile", so the lambda keeps track of it.
    const auto next = [&] {
        if (!first) ImGui::SameLine();
        first = false;
    };
    if (r.target_kind == "account") {
        next();
        // Stays enabled during a decision, because it only looks something up.
        if (plain_button(look, "Open the profile", true, "Open the profile##" + key))
            app.open_profile(frame.waker, r.target_id);
    }
    for (const ReportAction& a : report_actions(r.target_kind, admin)) {
        next();
        if (plain_button(look, a.button, !busy, fmt::format("{}##{}", a.button, key)) && !busy && app.session) {
            app.review_message.text.reset();
            app.act_on_report(frame.waker, r.id, std::string(a.word), subject, std::string(a.past));
        }
    }
}

}  // namespace

// An unknown key comes back unchanged, so a reason missing from the table is still shown in some
// form. In that case the result views the caller's own text and must not outlive it.
std::string_view reason_label(std::string_view reason) {
    for (const ReportReason& r : REPORT_REASONS)
        if (r.key == reason) return r.label;
    return reason;
}

void review_page_ui(App& app, PageFrame& frame) {
    Context& look = frame.look;
    // The test is repeated on each frame, so the page closes itself as soon as the session ends or
    // the role is lost.
    if (!app.session || !is_reviewer_role(app.session->account.role)) {
        line(look, "The Review page is for the store's reviewers.", MUTED);
        return;
    }
    // A copy, so the cards can still compare ids and roles if a click changes the session during
    // the frame.
    const Me me = app.session->account;
    review_header_ui(app, frame);
    wrapped_label(look, "label",
         "Check each file, try it in the game, and hold it to the content rules: the author's own work, nothing from "
         "the game's files or made from them, no logos or artwork of the original game's publisher or licensor. A "
         "rejection carries a note that the author reads.",
         PROPORTIONAL, look.look.theme.style(TextRole::Body).size, MUTED);
    if (app.review_message.text) line(look, *app.review_message.text, app.review_message.ok ? GREEN : RED);
    ImGui::Dummy({0, 8});
    // Only a running decision disables the decision and report buttons. Reading the lists again
    // shows the dots in the header but leaves the buttons usable.
    const bool busy = app.review_decision_job.has_value();

    // The queue is copied out of App, so the entry a card is drawing stays valid when one of its
    // buttons replaces app.review_queue. The reports below are handled the same way.
    std::vector<Pending> queue;
    if (app.review_queue) {
        if (*app.review_queue)
            queue = **app.review_queue;
        else
            line(look, app.review_queue->error(), AMBER);
    }
    label(look, gold_heading(fmt::format("Waiting for review ({})", queue.size()), 24));
    if (queue.empty()) line(look, "Nothing waiting.", MUTED);
    std::optional<std::string> show_account;
    for (const Pending& p : queue) {
        show_card(look, app.art,
                  [&] { review_submission_card_ui(app, frame, p, p.author.id == me.id, me, busy, show_account); });
        ImGui::Dummy({0, 6});
    }
    ImGui::Dummy({0, 8});
    std::vector<OpenReport> reports;
    if (app.open_reports) {
        if (*app.open_reports)
            reports = **app.open_reports;
        else
            line(look, app.open_reports->error(), AMBER);
    }
    label(look, gold_heading(fmt::format("Reports ({})", reports.size()), 24));
    if (reports.empty()) line(look, "No open reports.", MUTED);
    for (const OpenReport& r : reports) {
        show_card(look, app.art, [&] { report_card_ui(app, frame, r, busy, me.role == "admin"); });
        ImGui::Dummy({0, 6});
    }
    // Done last, once nothing of this page remains to be drawn; with clicks on several cards the
    // latest one would win.
    if (show_account) app.open_profile(frame.waker, *show_account);
}

}  // namespace kro_launcher
