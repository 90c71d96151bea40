/*
 * Draws the launcher's modal questions with ImGui and turns button clicks, Escape and clicks on
 * the backdrop into outcomes. dialog_frame owns the popup and runs a callback for its contents,
 * which hands back a DialogChoice for that frame. confirmation_outcome merges that choice with the
 * frame's wish to close. A dialog is drawn only in frames where its caller asks for it, so state
 * held by the caller, such as app.saves_question, decides whether it shows.
 */
#include "kro_launcher/window/dialogs.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <fmt/format.h>

#include "kro_launcher/widgets/cards.hpp"

namespace kro_launcher {

using namespace kro_style;

namespace {

// The right and bottom edges count as outside. So does an invalid mouse position, which ImGui
// reports when there is no mouse.
bool mouse_in(ImVec2 min, ImVec2 max) {
    const ImVec2 m = ImGui::GetIO().MousePos;
    return ImGui::IsMousePosValid(&m) && m.x >= min.x && m.x < max.x && m.y >= min.y && m.y < max.y;
}

bool escape_pressed() {
    // An Escape key the backend has not mapped can give a negative index, which must not reach
    // IsKeyPressed. Passing false turns off key repeat, so holding Escape counts once.
    const int key = ImGui::GetKeyIndex(ImGuiKey_Escape);
    return key >= 0 && ImGui::IsKeyPressed(key, false);
}

// A zero-height item still claims its width, which keeps an auto-resizing dialog from shrinking to
// a short text.
void min_width(float width) { ImGui::Dummy({width, 0}); }

// The confirmations' content widths; their texts wrap at them.
constexpr float REMOVE_WIDTH = 420;
constexpr float QUESTION_WIDTH = 440;

}  // namespace

// A click on the action wins over a close in the same frame: Act with should_close true gives Act,
// while NoAnswer with it gives Close.
DialogOutcome confirmation_outcome(DialogChoice choice, bool should_close) {
    if (choice == DialogChoice::Act) return DialogOutcome::Act;
    if (choice == DialogChoice::Keep || should_close) return DialogOutcome::Close;
    return DialogOutcome::Stay;
}

bool dialog_frame(Context& context, const char* id, const std::function<void()>& contents) {
    if (!ImGui::IsPopupOpen(id)) ImGui::OpenPopup(id);
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    // The pivot of one half puts the dialog's middle, not its corner, at the centre: a 1360 by 860
    // display gives 680, 430. Setting it every frame keeps it centred as its size changes.
    ImGui::SetNextWindowPos({display.x * 0.5f, display.y * 0.5f}, ImGuiCond_Always, {0.5f, 0.5f});
    bool should_close = false;
    constexpr ImGuiWindowFlags FLAGS = ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar |
                                       ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings;
    // The page's windows are drawn without an outline; a dialog has the
    // style's own.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, context.look.theme.window_outline_width);
    const bool shown = ImGui::BeginPopupModal(id, nullptr, FLAGS);
    ImGui::PopStyleVar();
    if (shown) {
        const bool appearing = ImGui::IsWindowAppearing();
        ImGuiWindow* window = ImGui::GetCurrentWindow();
        const ImVec2 min = window->Pos;
        const ImVec2 max{min.x + window->Size.x, min.y + window->Size.y};
        contents();
        // The toolkit's modal keeps clicks outside from the page but does
        // not close on them; the launcher's dialogs do.
        const ImGuiContext& g = *ImGui::GetCurrentContext();
        // A popup opened over this one takes Escape and outside clicks for itself, so one press
        // does not close both.
        const bool topmost = !g.OpenPopupStack.empty() && g.OpenPopupStack.back().Window == window;
        const bool backdrop = ImGui::IsMouseClicked(ImGuiMouseButton_Left) && !mouse_in(min, max);
        // The click that opened the dialog may still be current in its first frame and would lie
        // outside it, hence the check on appearing.
        should_close = !appearing && topmost && (backdrop || escape_pressed());
        context.record({"dialog", id, id, std::nullopt, true, {min, max}, should_close});
        ImGui::EndPopup();
    }
    return should_close;
}

DialogChoice delete_or_keep_row(Context& context) {
    DialogChoice choice = DialogChoice::NoAnswer;
    if (add_button(context, gold_button("Delete it", 18)).clicked) choice = DialogChoice::Act;
    ImGui::SameLine();
    if (add_button(context, Button{{"Keep it"}}).clicked) choice = DialogChoice::Keep;
    return choice;
}

DialogChoice action_or_cancel_row(Context& context, std::string_view action) {
    DialogChoice choice = DialogChoice::NoAnswer;
    if (add_button(context, gold_button(action, 18)).clicked) choice = DialogChoice::Act;
    ImGui::SameLine();
    if (add_button(context, Button{{"Cancel"}}).clicked) choice = DialogChoice::Keep;
    return choice;
}

DialogChoice remove_pack_dialog(Context& context, std::string_view name, const std::filesystem::path& folder) {
    min_width(REMOVE_WIDTH);
    label(context, gold_heading(fmt::format("Remove {}?", name), 24));
    wrapped_text(context, {fmt::format("Its folder is deleted: {}", folder.string())}, REMOVE_WIDTH);
    ImGui::Dummy({0, 8});
    return delete_or_keep_row(context);
}

DialogChoice question_dialog(Context& context, const QuestionText& question) {
    min_width(QUESTION_WIDTH);
    label(context, gold_heading(question.heading, 24));
    wrapped_text(context, {question.body}, QUESTION_WIDTH);
    ImGui::Dummy({0, 8});
    return action_or_cancel_row(context, question.action);
}

void saves_question_dialog(App& app, Context& context) {
    if (!app.saves_question) return;
    const QuestionText text = question_text(*app.saves_question);
    DialogChoice choice = DialogChoice::NoAnswer;
    // The callback runs inside this call, and only if the popup is shown; otherwise choice stays
    // NoAnswer.
    const bool should_close = dialog_frame(context, "saves question", [&] { choice = question_dialog(context, text); });
    switch (confirmation_outcome(choice, should_close)) {
        case DialogOutcome::Stay: return;
        case DialogOutcome::Close: app.saves_question.reset(); return;
        case DialogOutcome::Act: {
            // The question is moved out and cleared before it is acted on, so a new question set
            // during the action would not be wiped by the reset.
            const SavesQuestion question = std::move(*app.saves_question);
            app.saves_question.reset();
            act_on_question(app, question);
            return;
        }
    }
}

}  // namespace kro_launcher
