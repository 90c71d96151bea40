/*
 * Draws the news page and the smaller latest-update panel from the release list held in App.
 * app.releases has three states that the code tells apart: empty before a check has finished, an
 * error text, or a list that may itself be empty. It must be tested in that order before the list
 * is read. Checks and downloads run as jobs on App, and while one exists the button that starts a
 * check is disabled. The news page offers a newer version in a highlighted card above the release
 * cards, while the panel shows just the first release in the list.
 */
#include "kro_launcher/pages/news_page.hpp"

#include <imgui.h>

#include <algorithm>

#include <fmt/format.h>
#include <kro_settings/file.hpp>

#include "kro_launcher/widgets/cards.hpp"
#include "kro_launcher/pages/pack_cards.hpp"
#include "kro_launcher/pages/play_page_cards.hpp"
#include "kro_launcher/widgets/progress_view.hpp"
#include "kro_launcher/releases/release_feed.hpp"
#include "kro_launcher/widgets/release_notes_view.hpp"
#include "kro_launcher/pages/settings_page.hpp"
#include "kro_launcher/pages/setup_cards.hpp"

namespace kro_launcher {

using namespace kro_style;

namespace {

constexpr Colour NOTES_ACCENT = opaque(138, 42, 30);
constexpr std::size_t SHOWN_RELEASES = 10;

// A text with every leading lower-case "v" dropped.
std::string_view without_vs(std::string_view tag) {
    while (!tag.empty() && tag.front() == 'v') tag.remove_prefix(1);
    // Drops every leading v, so both "v1.2.0" and "vv1.2.0" leave "1.2.0" for the version parser.
    return tag;
}

// A running installer download counts as well as a release check, so neither overlaps a new check.
bool checking(const App& app) { return app.releases_job.has_value() || app.installer_job.has_value(); }

void spinner(Context& context) {
    // Three dots that take turns, as the toolkit has no spinner of its own.
    const int lit = static_cast<int>(ImGui::GetTime() * 4.0) % 3;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float h = ImGui::GetFrameHeight();
    ImGui::Dummy({h * 1.6f, h});
    ImDrawList* list = ImGui::GetWindowDrawList();
    for (int i = 0; i < 3; ++i)
        list->AddCircleFilled({at.x + h * 0.3f + static_cast<float>(i) * h * 0.5f, at.y + h * 0.5f}, h * 0.14f,
                              to_im(i == lit ? PALE_GOLD : BRONZE));
    context.record({"spinner", "spinner", "", std::nullopt, true, {at, {at.x + h * 1.6f, at.y + h}}, false});
}

}  // namespace

void update_check_row_ui(App& app, PageFrame& frame) {
    Context& look = frame.look;
    if (add_button(look, {{"Check now"}}, !checking(app)).clicked) app.check_updates(frame.waker);
    ImGui::SameLine();
    // A reference into the settings, so the checkbox changes them directly; save_settings is then
    // needed to keep the change.
    bool& on = app.settings_page.settings.updates.check_on_start;
    const bool clicked = ImGui::Checkbox("Check when the launcher opens", &on);
    look.record({"checkbox", "Check when the launcher opens", on ? "on" : "off", std::nullopt, true,
                 {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()}, clicked});
    if (clicked) app.settings_page.save_settings();
    // Turns only for a release check; an installer download shows its own progress in the update
    // card.
    if (app.releases_job) {
        ImGui::SameLine();
        spinner(look);
    }
}

// Shows one of three endings: progress with a Stop button while a download runs, a note when the
// release has no installer for this system, or the download button with the file's name and size.
// The running job is tested first, so its Stop button stays within reach whatever the release
// offers.
void update_card_ui(App& app, PageFrame& frame, const Release& release) {
    Context& look = frame.look;
    // An item without height that widens the card's group to the available width less 16, the
    // right-hand match of the margin news_page_ui leaves on the left.
    ImGui::Dummy({std::max(ImGui::GetContentRegionAvail().x - 16.0f, 0.0f), 0});
    label(look, gold_heading(fmt::format("Version {} is out", release_version_text(release.tag_name)), 24));
    label(look, {release_title(release)});
    const Asset* installer = installer_for_this_system(release);
    if (app.installer_job) {
        show_progress(look, *app.installer_job->progress, "Downloading");
        // Stop only sets a flag on the shared progress; the job remains on App when this returns,
        // so the card goes on showing it until it is cleared elsewhere.
        if (add_button(look, {{"Stop"}}).clicked) app.installer_job->progress->stop = true;
        return;
    }
    if (installer == nullptr) {
        label(look, {std::string(NO_INSTALLER_TEXT), PROPORTIONAL, 0.0f, MUTED});
        return;
    }
    if (add_button(look, gold_button("Download and install", 20)).clicked) {
        // Downloads go into the library's own folder when one is set, else into the system's
        // temporary folder.
        const std::filesystem::path folder =
            app.library ? *app.library / "downloads" : std::filesystem::temp_directory_path();
        app.updates_message = {};
        app.download_update(frame.waker, release, folder);
    }
    ImGui::SameLine();
    // Megabytes here are millions of bytes: a size of 52,400,000 shows as 52 MB.
    label(look, {fmt::format("{} ({:.0f} MB)", installer->name, static_cast<double>(installer->size) / 1e6),
                 PROPORTIONAL, 0.0f, MUTED});
}

// The date and the notes are optional and simply left out when the release lacks them. The empty
// item at the start stretches the card to the full width even if its texts are short.
void release_card_ui(Context& context, const Art& art, const Release& release) {
    show_card(context, art, [&] {
        ImGui::Dummy({ImGui::GetContentRegionAvail().x, 0});
        label(context, gold_heading(release_title(release), 22));
        if (release.prerelease) {
            ImGui::SameLine();
            tag(context, " test build ", INK, AMBER);
        }
        if (release.published_at)
            label(context, {format_date(*release.published_at), PROPORTIONAL, 0.0f, MUTED});
        if (release.body) draw_release_notes(context, *release.body, PARCHMENT, GOLD, 17);
    });
}

void news_page_ui(App& app, PageFrame& frame) {
    Context& look = frame.look;
    label(look, gold_heading("News and updates", 36));
    label(look, {fmt::format("This is version {}.", launcher_version().to_string()), PROPORTIONAL, 0.0f, MUTED});
    ImGui::Dummy({0, 6});
    update_check_row_ui(app, frame);
    ImGui::Dummy({0, 8});
    // Holds the release by value, so the card does not depend on the list in App while its buttons
    // start work. It stays empty before a check, after a failed one, and when newest_release finds
    // nothing for this version.
    std::optional<Release> newer;
    if (app.releases && *app.releases)
        if (auto best = newest_release(**app.releases, launcher_version())) newer = std::move(best->release);
    if (newer) {
        // The card's fill goes under its contents once their height is known.
        constexpr float MARGIN = 16.0f;
        const ImVec2 start = ImGui::GetCursorScreenPos();
        const float width = ImGui::GetContentRegionAvail().x;
        ImDrawList* list = ImGui::GetWindowDrawList();
        // The contents are drawn into channel 1 first and the fill into channel 0 afterwards;
        // merging puts channel 0 underneath. ImGui does not support nested splits on one draw
        // list, so nothing inside the card may split this same list.
        list->ChannelsSplit(2);
        list->ChannelsSetCurrent(1);
        ImGui::SetCursorScreenPos({start.x + MARGIN, start.y + MARGIN});
        ImGui::BeginGroup();
        update_card_ui(app, frame, *newer);
        ImGui::EndGroup();
        // The group's rectangle is known only after EndGroup and must be read before another item
        // replaces it as the last one.
        const float bottom = ImGui::GetItemRectMax().y + MARGIN;
        list->ChannelsSetCurrent(0);
        list->AddRectFilled(start, {start.x + width, bottom}, to_im(Colour{53, 42, 19, 64}), 10.0f);
        list->ChannelsMerge();
        // Moving the cursor alone does not grow the window's contents, so an empty item of the
        // card's width is placed at its lower edge to claim the space.
        ImGui::SetCursorScreenPos({start.x, bottom});
        ImGui::Dummy({width, 0});
        ImGui::Dummy({0, 8});
    }
    if (app.updates_message.text)
        label(look, {*app.updates_message.text, PROPORTIONAL, 0.0f, app.updates_message.ok ? GREEN : RED});
    // The tests go from the outside in: whether a result exists, whether it is an error, whether
    // the list is empty. Reading the list before the first two would reach into an empty optional
    // or a failed result.
    if (!app.releases) {
        if (!app.releases_job) label(look, {"Not checked yet.", PROPORTIONAL, 0.0f, MUTED});
    } else if (!*app.releases) {
        label(look, {app.releases->error(), PROPORTIONAL, 0.0f, AMBER});
    } else if ((*app.releases)->empty()) {
        label(look, {"No releases are published yet.", PROPORTIONAL, 0.0f, MUTED});
    } else {
        const auto& list = **app.releases;
        for (std::size_t i = 0; i < std::min(list.size(), SHOWN_RELEASES); ++i) {
            // The index keeps widgets with equal ids apart between the cards; each PushID needs
            // its PopID.
            ImGui::PushID(static_cast<int>(i));
            release_card_ui(look, app.art, list[i]);
            ImGui::PopID();
            ImGui::Dummy({0, 6});
        }
    }
}

// Fills a given rectangle rather than the flow of the page, so the cursor is saved first and put
// back at the end. The button takes the bottom 40 units and the notes end 48 above the bottom,
// leaving a gap of 8. The sizes are kept at 1 or more because ImGui reads a child size of 0 as all
// the remaining space.
void latest_update_body(App& app, PageFrame& frame, const Rect& rect) {
    Context& look = frame.look;
    const ImVec2 saved = ImGui::GetCursorScreenPos();
    // The first entry of the list, even if it is no newer than this launcher. The pointer looks
    // into app.releases and is good only while that list stays unchanged.
    const Release* shown =
        app.releases && *app.releases && !(*app.releases)->empty() ? &(*app.releases)->front() : nullptr;
    const bool busy = checking(app);
    ImGui::SetCursorScreenPos(rect.min);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {ImGui::GetStyle().ItemSpacing.x, 3});
    if (ImGui::BeginChild("##latest update", {std::max(rect.width(), 1.0f), std::max(rect.height(), 1.0f)}, false,
                          ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar |
                              ImGuiWindowFlags_NoScrollWithMouse)) {
        if (shown != nullptr) {
            const std::string_view rest = without_vs(shown->tag_name);
            const auto v = SemVer::parse(rest);
            // A tag that does not parse as a version is shown as it was written.
            const std::string title = v ? "v" + v->to_string() : shown->tag_name;
            label(look, {title, HEADING, 19, DARK_INK});
            ImGui::SameLine();
            label(look, {fmt::format("  {}", release_date(*shown)), PROPORTIONAL, 0.0f, MUTED_INK});
            const float top = ImGui::GetCursorScreenPos().y;
            // With the rectangle's lower edge at 400 and the notes starting at 130, the height is
            // 400 - 48 - 130 = 222, so they end at 352 and the button starts at 360.
            const float height = std::max(rect.max.y - 48 - top, 1.0f);
            ImGui::PushStyleColor(ImGuiCol_ScrollbarBg, to_im(Colour{7, 6, 4, 40}));
            ImGui::PushStyleColor(ImGuiCol_ScrollbarGrab, to_im(MUTED_INK));
            ImGui::PushStyleColor(ImGuiCol_ScrollbarGrabHovered, to_im(DARK_INK));
            ImGui::PushStyleColor(ImGuiCol_ScrollbarGrabActive, to_im(DARK_INK));
            ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, 10.0f);
            if (ImGui::BeginChild("##notes", {std::max(rect.max.x - ImGui::GetCursorScreenPos().x, 1.0f), height},
                                  false, ImGuiWindowFlags_NoBackground))
                draw_release_notes(look, shown->body.value_or(""), DARK_INK, NOTES_ACCENT, 15);
            // EndChild must be called even when BeginChild returned false. The pops after it must
            // match the pushes: one style variable and four colours here, two variables for the
            // outer child.
            ImGui::EndChild();
            ImGui::PopStyleVar();
            ImGui::PopStyleColor(4);
        } else {
            label(look, {"v" + launcher_version().to_string(), HEADING, 19, DARK_INK});
            std::string status;
            if (!app.releases) status = busy ? "Looking for updates." : "Not checked for updates yet.";
            else if (!*app.releases) status = fmt::format("Couldn't check: {}", app.releases->error());
            else status = "No releases are published yet.";
            wrapped_text(look, {status, PROPORTIONAL, 0.0f, MUTED_INK}, rect.width());
        }
    }
    ImGui::EndChild();
    ImGui::PopStyleVar(2);
    const Rect button{{rect.min.x, rect.max.y - 40}, rect.max};
    ImGui::SetCursorScreenPos(button.min);
    const char* text = shown != nullptr ? "View patch notes" : "Check for updates";
    if (action_button(look, app.art, text, button.width(), 40, false, 16, true, !busy).clicked) {
        if (shown != nullptr) app.page = LauncherPage::News;
        else app.check_updates(frame.waker);
    }
    ImGui::SetCursorScreenPos(saved);
}

}  // namespace kro_launcher
