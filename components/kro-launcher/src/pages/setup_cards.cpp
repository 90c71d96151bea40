/*
 * Draws the three setup steps: checking the exe, checking the game folder, and importing both into
 * the library. Each frame the cards read the answers and running jobs held by App, and typed
 * paths, dialog picks and button clicks start the next check or import through it. A typed path is
 * handled within the frame, while a picked one arrives through a callback. The import button is
 * enabled only once the first two steps have left usable answers in App.
 */
#include "kro_launcher/pages/setup_cards.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>

#include <fmt/format.h>
#include <fmt/std.h>
#include <kro_formats/text_helpers.hpp>

#include "kro_launcher/widgets/cards.hpp"
#include "kro_launcher/game/import.hpp"
#include "kro_launcher/widgets/page_text.hpp"
#include "kro_launcher/widgets/progress_view.hpp"
#include "kro_style/widgets.hpp"

namespace kro_launcher {

using namespace kro_style;

namespace {

// Of a list with 35 entries, 30 are named and a last line says "and 5 more".
constexpr std::size_t LIST_SHOWN = 30;
constexpr float BROWSE_ROOM = 110.0f;

// A one-line field over the row's width less the Browse button's room;
// true when it lost focus this frame holding some text.
bool path_field(Context& look, std::string& text, std::string_view label_id) {
    const std::string id = fmt::format("##{}", label_id);
    // The Browse button keeps its room even where its face is wider.
    const ImGuiStyle& style = ImGui::GetStyle();
    const float button = ImGui::CalcTextSize("Browse...").x + style.FramePadding.x * 2 + style.ItemSpacing.x;
    // With 400 left and a button of 90 the field gets 290; with a button of 130 it gets 270. The
    // floor of 1 matters in narrow cards, as ImGui reads a zero width as its default and a
    // negative one as a distance from the right edge.
    ImGui::SetNextItemWidth(std::max(ImGui::GetContentRegionAvail().x - std::max(BROWSE_ROOM, button), 1.0f));
    ImGui::InputText(id.c_str(), &text);
    // Also true when the field is left without an edit, so leaving it again repeats the check.
    const bool left = ImGui::IsItemDeactivated();
    look.record({"field", std::string(label_id), text, std::nullopt, true, item_rect(), left});
    return left && !kro_formats::text::ascii_trim(text).empty();
}

// Disabled while a dialog is open: one at a time.
bool browse_button(Context& look, const AsyncDialog& dialogs, std::string_view label_id) {
    ImGui::SameLine();
    Button b;
    b.label = {"Browse...", PROPORTIONAL, 0.0f, std::nullopt};
    // The part after ## keeps the Browse buttons apart for ImGui though they show the same word.
    return add_button(look, b, !dialogs.open(), nullptr, fmt::format("Browse...##{}", label_id)).clicked;
}

void small_label(Context& look, std::string text) {
    label(look, {std::move(text), PROPORTIONAL, look.look.theme.style(TextRole::Small).size, MUTED});
}

// The card's body claims the width it is given.
void full_width() { ImGui::Dummy({ImGui::GetContentRegionAvail().x, 0.0f}); }

}  // namespace

// Typed text is trimmed and put in pending for the caller to handle, while a dialog's choice goes
// to picked. Nothing here clears pending, so the caller passes it in empty.
void exe_path_row(App& app, PageFrame& frame, std::string& text, std::string_view label_id,
                  std::optional<std::filesystem::path>& pending, std::function<void(std::filesystem::path)> picked) {
    if (path_field(frame.look, text, label_id)) pending = std::filesystem::path(kro_formats::text::ascii_trim(text));
    if (browse_button(frame.look, frame.dialogs, label_id))
        ask_path(app, frame, {DialogKind::OpenFile, {{"KRO.exe", {"exe"}}}}, std::move(picked));
}

// Unlike the exe row, this hands back only a flag; the typed path stays in text, untrimmed.
void game_folder_row(App& app, PageFrame& frame, std::string& text, std::string_view label_id, bool& check,
                     std::function<void(std::filesystem::path)> picked) {
    if (path_field(frame.look, text, label_id)) check = true;
    if (browse_button(frame.look, frame.dialogs, label_id))
        ask_path(app, frame, {DialogKind::PickFolder, {}}, std::move(picked));
}

void difference_lists(Context& look, const GameVerdict& verdict) {
    const std::pair<const char*, const std::vector<std::string>*> lists[] = {
        {"Changed", &verdict.changed}, {"Missing", &verdict.missing}, {"Not in the edition", &verdict.extra}};
    for (const auto& [word, list] : lists) {
        if (list->empty()) continue;
        line(look, fmt::format("{} ({})", word, list->size()), PALE_GOLD);
        for (std::size_t i = 0; i < std::min(list->size(), LIST_SHOWN); ++i) small_label(look, (*list)[i]);
        if (list->size() > LIST_SHOWN) small_label(look, fmt::format("and {} more", list->size() - LIST_SHOWN));
    }
}

// Any outcome other than these two is red, so a new kind would be red until it gets a case here.
Colour exe_verdict_colour(const ExeVerdict& verdict) {
    if (std::holds_alternative<Verified>(verdict.outcome)) return GREEN;
    if (std::holds_alternative<Untested>(verdict.outcome)) return AMBER;
    return RED;
}

// Only missing required files rule out an import; other differences merely turn the verdict amber.
bool usable_verdict(const GameVerdict& verdict) { return verdict.missing_required.empty(); }

Colour game_verdict_colour(const GameVerdict& verdict) {
    if (!usable_verdict(verdict)) return RED;
    return verdict.verified ? GREEN : AMBER;
}

// False when there is nothing to list, so the card doesn't offer an empty section to unfold.
bool shows_differences(const GameVerdict& verdict) {
    return usable_verdict(verdict) && !verdict.verified &&
           (!verdict.changed.empty() || !verdict.missing.empty() || !verdict.extra.empty());
}

std::pair<std::string, Colour> import_note(const std::optional<std::filesystem::path>& library,
                                           const Answer<GameVerdict>& game_check) {
    if (!library) return {"No library folder in this environment.", RED};
    // The order matters: an answer has arrived, it holds a verdict and not an error, and that
    // verdict is usable. Each test relies on the one before it.
    if (game_check && game_check->has_value() && usable_verdict(**game_check)) {
        const GameVerdict& v = **game_check;
        // Megabytes are millions of bytes here, so 734,400,000 bytes reads as 734 MB.
        return {fmt::format("Copies the game's files ({:.0f} MB) and the exe into {}. Your copy stays as it is.",
                            static_cast<double>(v.bytes) / 1'000'000.0, library_game_dir(*library, v).string()),
                MUTED};
    }
    return {"Once both are checked, the game's files are copied into the remaster's library.", MUTED};
}

// The verdict has to be usable but not verified. A running game check blocks the import, because
// the answer at hand may be from an earlier check.
bool import_enabled(const App& app) {
    return app.exe_check && app.exe_check->readable() && app.game_check && app.game_check->has_value() &&
           usable_verdict(**app.game_check) && app.library && !app.game_check_job;
}

void exe_step_card(App& app, PageFrame& frame) {
    Context& look = frame.look;
    full_width();
    label(look, gold_heading("1   Your KRO.exe", 23));
    std::optional<std::filesystem::path> pending;
    exe_path_row(app, frame, app.exe_text, "exe", pending, [&app](std::filesystem::path exe) { app.run_exe_check(exe); });
    if (pending) app.run_exe_check(*pending);
    if (app.exe_check) line(look, exe_verdict_text(*app.exe_check), exe_verdict_colour(*app.exe_check));
}

void game_files_step_card(App& app, PageFrame& frame) {
    Context& look = frame.look;
    full_width();
    label(look, gold_heading("2   Your game files", 23));
    line(look, "The folder the game is installed in, or a copy of the disc's files.", MUTED);
    bool chosen = false;
    // Holds its own copy of the waker and no reference to frame, so it can run after this frame
    // has ended. The text is set first because start_game_check isn't given the path.
    game_folder_row(app, frame, app.game_dir_text, "game", chosen, [&app, waker = frame.waker](std::filesystem::path dir) {
        app.game_dir_text = dir.string();
        app.start_game_check(waker);
    });
    if (chosen) app.start_game_check(frame.waker);
    if (app.game_check_job) show_progress(look, *app.game_check_job->progress, "Checking");
    // Progress and an earlier answer can show together; without an answer there is nothing more to
    // draw.
    if (!app.game_check) return;
    if (!app.game_check->has_value()) {
        line(look, app.game_check->error(), RED);
        return;
    }
    const GameVerdict& verdict = **app.game_check;
    line(look, game_verdict_text(verdict), game_verdict_colour(verdict));
    if (shows_differences(verdict)) {
        const bool open = ImGui::TreeNodeEx("What differs", ImGuiTreeNodeFlags_None);
        look.record({"section", "What differs", "What differs", std::nullopt, true, item_rect(), false});
        // TreePop may only follow a TreeNodeEx that returned true.
        if (open) {
            difference_lists(look, verdict);
            ImGui::TreePop();
        }
    }
}

void import_step_card(App& app, PageFrame& frame) {
    Context& look = frame.look;
    full_width();
    label(look, gold_heading("3   Import", 23));
    auto [note, colour] = import_note(app.library, app.game_check);
    line(look, std::move(note), colour);
    // While a job exists, Stop takes the Import button's place, so a second import can't be
    // started from this card. Stop only makes a request, and progress stays on show until
    // import_job is cleared.
    if (app.import_job) {
        show_progress(look, *app.import_job->progress, "Importing");
        Button stop;
        stop.label = {"Stop", PROPORTIONAL, 0.0f, std::nullopt};
        if (add_button(look, stop).clicked) request_stop(*app.import_job);
    } else {
        Button b = gold_button("Import", 22);
        b.min_width = 180;
        b.min_height = 44;
        // Tested again on the click because the call below dereferences both answers, which is
        // valid only while import_enabled holds.
        if (add_button(look, b, import_enabled(app)).clicked && import_enabled(app)) {
            // Clears the last failure so that it isn't shown beside the new run.
            app.import_error.reset();
            app.start_import(frame.waker, *app.exe_check, **app.game_check);
        }
    }
    if (app.import_error) line(look, *app.import_error, RED);
}

}  // namespace kro_launcher
