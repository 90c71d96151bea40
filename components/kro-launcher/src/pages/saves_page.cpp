/*
 * Draws the Saves page: the state of the game's save with its slots, the list of backups, and the
 * recent matches. The card functions get their data as parameters and mostly don't act themselves:
 * clicks on backing up, restoring and deleting go into a SavesRequests, which saves_page_ui
 * carries out after the cards are drawn. Restoring and deleting first become a question in App,
 * which saves_question_dialog puts to the player. Opening a folder is done at once. Texts too long
 * for the row are measured first and moved to lines of their own.
 */
#include "kro_launcher/pages/saves_page.hpp"

#include <imgui.h>

#include <system_error>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <kro_formats/text_helpers.hpp>

#include "kro_launcher/files/history.hpp"
#include "kro_launcher/widgets/cards.hpp"
#include "kro_launcher/widgets/page_text.hpp"
#include "kro_launcher/window/dialogs.hpp"
#include "kro_launcher/pages/pack_cards.hpp"
#include "kro_launcher/game/process.hpp"
#include "kro_launcher/pages/setup_cards.hpp"

namespace kro_launcher {

using namespace kro_style;

namespace {


// Makes the folder first, so there is something to show even before the first backup. The
// error_code form reports a failure without throwing, and the opening is tried either way.
void open_folder(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    open_in_explorer(folder);
}

}  // namespace

// Keeps the order of the rules, one text for each: id "a" with version "1.0" gives "a 1.0".
std::vector<std::string> rules_text(const kro_records::Rules& rules) {
    std::vector<std::string> out;
    for (const auto& [id, version] : rules) out.push_back(fmt::format("{} {}", id, version));
    return out;
}

// The state is either no save, an unreadable one or a summary, and the slots are listed only for a
// summary. A summary can still be of a damaged save, which then shows its slots below the warning.
void save_card_contents(Context& context, const Art& art, const std::optional<std::filesystem::path>& save,
                        const SaveState& state, const std::optional<std::string>& written,
                        const kro_records::Rules& rules, SavesRequests& requests) {
    label(context, gold_heading("Your save", 23));
    if (save) label(context, {save->string(), PROPORTIONAL, 0.0f, MUTED});
    if (std::holds_alternative<NoSave>(state)) {
        label(context, {"No save yet: the game makes one the first time it saves.", PROPORTIONAL, 0.0f, MUTED});
    } else if (const auto* bad = std::get_if<UnreadableSave>(&state)) {
        label(context, {fmt::format("The save does not read: {}", bad->text), PROPORTIONAL, 0.0f, RED});
    } else if (const auto* summary = std::get_if<SaveSummary>(&state)) {
        const std::string when = written.value_or("?");
        if (summary->intact)
            label(context, {fmt::format("Intact, last written {} (UTC).", when), PROPORTIONAL, 0.0f, GREEN});
        else
            label(context, {fmt::format("Damaged (its check does not hold): the game would not load it. Written {}.", when),
                            PROPORTIONAL, 0.0f, RED});
        for (std::size_t i = 0; i < summary->slots.size(); ++i) {
            const SlotSummary& slot = summary->slots[i];
            // Slots are counted from 1 for the player, and last_used is compared with that number,
            // not with the index: a last_used of 2 marks the entry at index 1.
            const std::size_t n = i + 1;
            if (!slot.in_use) {
                label(context, {fmt::format("Slot {}: empty", n), PROPORTIONAL, 0.0f, MUTED});
                continue;
            }
            const char* suffix = n == summary->last_used ? "  (the last used)" : "";
            label(context, {fmt::format("Slot {}: {} Skyvault cards{}", n, slot.cards, suffix), PROPORTIONAL, 0.0f, PARCHMENT});
            // Asks about the item drawn last, so it must directly follow the slot's label. The
            // text goes through "%s" so that a percent sign in it is not taken for a format.
            if (ImGui::IsItemHovered())
                ImGui::SetTooltip("%s", fmt::format("House {}, cup {} (place {}); Dazar Aro {} (place {})", slot.house,
                                                    slot.house_cup, slot.house_cup_place, slot.world_cup,
                                                    slot.world_cup_place)
                                            .c_str());
        }
    }
    if (!rules.empty())
        label(context, {fmt::format("Progress made with Gameplay packs on: {}", fmt::join(rules_text(rules), ", ")),
                        PROPORTIONAL, 0.0f, AMBER});
    // An unreadable save still counts as one: it can be backed up and deleted. The folder button
    // needs no save, only a known path, and does nothing without it.
    const bool have = !std::holds_alternative<NoSave>(state);
    if (add_button(context, icon_button(context, art, "icon_saves", "Back up now"), have).clicked) requests.back_up = true;
    ImGui::SameLine();
    if (add_button(context, icon_button(context, art, "icon_folder", "Open the save folder")).clicked && save)
        open_folder(save->parent_path());
    ImGui::SameLine();
    // Only asks for the question; the save is untouched until the player has answered it.
    if (add_button(context, icon_button(context, art, "icon_delete", "Delete the save"), have).clicked)
        requests.question = DeleteSave{};
}

void backups_card_contents(Context& context, const Art& art, const std::vector<Backup>& backups,
                           const std::optional<std::filesystem::path>& library, SavesRequests& requests) {
    label(context, gold_heading(fmt::format("Backups ({})", backups.size()), 23));
    if (backups.empty()) label(context, {"None yet.", PROPORTIONAL, 0.0f, MUTED});
    for (std::size_t i = 0; i < backups.size(); ++i) {
        const Backup& b = backups[i];
        // The rows have the same buttons, so the index gives each row its own ID scope. It must be
        // closed by PopID at the end of the row.
        ImGui::PushID(static_cast<int>(i));
        label(context, {fmt::format("{} UTC", b.stamp)});
        ImGui::SameLine();
        label(context, {b.before_playing ? "before playing" : "yours", PROPORTIONAL, 0.0f, MUTED});
        // The row's buttons from the right edge: Delete, and Restore left of it.
        const Button restore = icon_button(context, art, "icon_refresh", "Restore");
        const Button remove = icon_button(context, art, "icon_delete", "Delete");
        // In screen space: inside the card's group a window offset would
        // count the group's indent twice.
        const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
        // Both buttons are measured before either is drawn, as the left one's place depends on the
        // width of the pair and the gap between them.
        const float width =
            button_width(context, restore) + ImGui::GetStyle().ItemSpacing.x + button_width(context, remove);
        ImGui::SameLine();
        const ImVec2 at = ImGui::GetCursorScreenPos();
        // Aligned to the right, but never back over the text: with right at 900 and a width of 180
        // the pair starts at 720, unless the text already reaches 760, where it then starts.
        ImGui::SetCursorScreenPos({std::max(right - width, at.x), at.y});
        if (add_button(context, restore).clicked) requests.question = RestoreBackup{b};
        ImGui::SameLine();
        if (add_button(context, remove).clicked) requests.question = DeleteBackup{b};
        ImGui::PopID();
    }
    if (add_button(context, icon_button(context, art, "icon_folder", "Open the backups folder")).clicked && library)
        open_folder(*library / "backups");
}

// For the kind "morvd", in upper or lower case, the stadium is shown instead of the kind. Both
// choices are members of match, so the reference needs no copy. Kind "Morvd", stadium "North" and
// time "12:00" give "North, 12:00 UTC".
std::string recent_match_detail(const kro_records::Match& match) {
    const std::string& what = kro_formats::text::ascii_lower(match.kind) == "morvd" ? match.stadium : match.kind;
    return fmt::format("{}, {} UTC", what, match.when);
}

// Names at most SHOWN_MATCH_RULES packs and counts the rest. If the limit were 2, five rules would
// read " Gameplay: a, b and 3 more ". The blanks at both ends give the tag's background some room
// around the words.
std::string gameplay_tag_text(const kro_records::Rules& rules) {
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < rules.size() && i < SHOWN_MATCH_RULES; ++i) ids.push_back(rules[i].first);
    const std::string more =
        rules.size() > SHOWN_MATCH_RULES ? fmt::format(" and {} more", rules.size() - SHOWN_MATCH_RULES) : std::string();
    return fmt::format(" Gameplay: {}{} ", fmt::join(ids, ", "), more);
}

namespace {

// A tag that goes on the row when it fits there, else on lines of its own
// as wide as the card, each with its background.
void wrapped_tag(Context& context, const std::string& text, Colour fg, Colour bg, float full) {
    const TextStyle font{PROPORTIONAL, context.look.theme.style(TextRole::Body).size};
    // Measured before anything is placed. SameLine then moves back to the row, so that the space
    // left is counted from the end of the previous item.
    const float width = layout_text(context, text, font, fg, 0.0f).size.x;
    ImGui::SameLine();
    if (width <= ImGui::GetContentRegionAvail().x) {
        tag(context, text, fg, bg);
        return;
    }
    // Leaves the row that SameLine had returned to. With a text 300 wide, 120 left on the row and
    // a full width of 500, the tag moves down and stays in one piece.
    ImGui::NewLine();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // Painting through the draw list doesn't move the cursor, so y keeps the height by hand and
    // widest remembers the longest line.
    float y = at.y, widest = 0.0f;
    Painter p{ImGui::GetWindowDrawList(), &context};
    for (const std::string& line : wrap_lines(context, text, font, full)) {
        const LaidText laid = layout_text(context, line, font, fg, 0.0f);
        p.list->AddRectFilled({at.x, y}, {at.x + laid.size.x, y + laid.size.y}, to_im(bg), 2.0f);
        laid.paint(p, {at.x, y});
        y += laid.size.y;
        widest = std::max(widest, laid.size.x);
    }
    // Claims the painted area in the layout; without it the next item would be drawn over the tag.
    // The record below reads its rectangle from this item, so the two must stay in this order.
    ImGui::Dummy({widest, y - at.y});
    context.record({"tag", text, text, fg, true, item_rect(), false});
}

}  // namespace

void recent_matches_contents(Context& context, const std::vector<kro_records::Match>& matches) {
    // Taken at the start of a row, where the whole width is free. The wrapping below needs this
    // figure, not what is left beside other text.
    const float full = ImGui::GetContentRegionAvail().x;
    ImGui::Dummy({full, 0});
    label(context, gold_heading("Recent matches", 23));
    for (const kro_records::Match& m : matches) {
        // Each part on the row while it fits, else wrapped below: the row
        // never runs past the card.
        wrapped_text(context, {fmt::format("{} {} - {} {}", m.teams[0], m.score[0], m.score[1], m.teams[1])}, full);
        const RichText detail{recent_match_detail(m), PROPORTIONAL, 0.0f, MUTED};
        // Returns to the row of the result only to see how much room is left there. If the detail
        // is wider than that, NewLine gives the row up and the detail starts below.
        ImGui::SameLine();
        const float detail_width =
            layout_text(context, detail.text, {PROPORTIONAL, context.look.theme.style(TextRole::Body).size}, MUTED, 0.0f)
                .size.x;
        if (detail_width > ImGui::GetContentRegionAvail().x) ImGui::NewLine();
        wrapped_text(context, detail, full);
        if (!m.rules.empty()) wrapped_tag(context, gameplay_tag_text(m.rules), INK, AMBER, full);
    }
}

void saves_page_ui(App& app, PageFrame& frame) {
    Context& look = frame.look;
    // Reads the saves and backups only while saves_read is unset, not on each frame. Clearing that
    // flag makes the next frame read them again.
    if (!app.saves_read) refresh_saves(app);
    label(look, gold_heading("Saves", 36));
    label(look, {"The game keeps one save with four slots, where the original kept it, so both share it. A copy is "
                 "made each time you press Play.",
                 PROPORTIONAL, 0.0f, MUTED});
    // New on each frame, so a click is carried out once and not repeated by the frames that
    // follow.
    SavesRequests requests;
    ImGui::Dummy({0, 8});
    const std::optional<std::filesystem::path> save = save_file_path();
    show_card(look, app.art, [&] {
        save_card_contents(look, app.art, save, app.save_state, app.save_written, app.save_rules, requests);
    });
    ImGui::Dummy({0, 8});
    show_card(look, app.art, [&] { backups_card_contents(look, app.art, app.backups, app.library, requests); });
    if (!app.recent_matches.empty()) {
        ImGui::Dummy({0, 8});
        show_card(look, app.art, [&] { recent_matches_contents(look, app.recent_matches); });
    }
    if (app.saves_message.text)
        label(look, {*app.saves_message.text, PROPORTIONAL, 0.0f, app.saves_message.ok ? GREEN : RED});
    // Carried out only now because the cards draw straight from App's lists, which must not change
    // under a loop that is going through them.
    if (requests.back_up) back_up_now(app);
    // Assigned only when a button asked something. An unconditional assignment would wipe a
    // question still open from an earlier frame.
    if (requests.question) app.saves_question = std::move(requests.question);
    // Comes after the assignment, so a new question is already there for the dialog in the frame
    // of the click.
    saves_question_dialog(app, look);
}

}  // namespace kro_launcher
