/*
 * Draws the launcher's title bar and whichever page App::page selects, and holds the rules for
 * moving between pages. Each frame the bar tells the host which area drags the window and which
 * rectangles don't, then paints its buttons and, once the profile is set up, the tabs. A tab click
 * goes through choose_tab, which changes the page and resets what that page shows. page_area_ui
 * then draws the Play page directly and hands the others to page_ui inside a child window. File
 * dialogs answer later through ask_path, whose result the Set up page reads from App.
 */
#include "kro_launcher/pages/pages.hpp"

#include <imgui.h>

#include <system_error>

#include "kro_launcher/pages/account_pages.hpp"
#include "kro_launcher/widgets/cards.hpp"
#include "kro_launcher/pages/play_page.hpp"
#include "kro_launcher/pages/saves_page.hpp"
#include "kro_launcher/pages/packs_page.hpp"
#include "kro_launcher/pages/news_page.hpp"
#include "kro_launcher/pages/settings_page.hpp"
#include "kro_launcher/pages/online_page.hpp"
#include "kro_launcher/widgets/release_notes_view.hpp"
#include "kro_launcher/pages/setup_cards.hpp"
#include "kro_launcher/window/window_frame.hpp"
#include "kro_style/frames.hpp"
#include "kro_style/widgets.hpp"

namespace kro_launcher {

using namespace kro_style;

namespace {

constexpr float BAR_HEIGHT = 84.0f;
constexpr float TAB_LABEL_SIZE = 19.0f;

// An unset path counts as missing. The error_code overloads make a path that can't be examined
// come back as false, where the plain ones would throw out of a UI frame.
bool exists_as(const std::optional<std::filesystem::path>& p, bool folder) {
    if (!p) return false;
    std::error_code ec;
    return folder ? std::filesystem::is_directory(*p, ec) : std::filesystem::is_regular_file(*p, ec);
}

// The right and bottom edges are outside, so two rectangles that share an edge never both claim
// the mouse. ImGui reports an invalid position when there is no mouse, and that counts as outside.
bool mouse_in(const Rect& r) {
    const ImVec2 m = ImGui::GetIO().MousePos;
    return ImGui::IsMousePosValid(&m) && m.x >= r.min.x && m.x < r.max.x && m.y >= r.min.y && m.y < r.max.y;
}

// An interactive rectangle at a fixed place; the layout cursor is put back.
bool hot_area(const char* id, const Rect& r, bool& hovered) {
    const ImVec2 saved = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(r.min);
    // ImGui asserts on an invisible button of zero size, so a collapsed rectangle is raised to one
    // pixel each way.
    const bool clicked = ImGui::InvisibleButton(id, {std::max(r.width(), 1.0f), std::max(r.height(), 1.0f)});
    hovered = ImGui::IsItemHovered();
    ImGui::SetCursorScreenPos(saved);
    return clicked;
}

void window_buttons(PageFrame& frame, Painter p, const Rect& bar) {
    float x = bar.max.x - 10;
    for (const char* name : {"close", "max", "min"}) {
        const Rect r{{x - 46, bar.min.y + 12}, {x, bar.min.y + 44}};
        x -= 48;
        const std::string_view n = name;
        bool hovered = false;
        // The bar as a whole is the drag area. Without this hole a press on the button would count
        // as the start of a window drag.
        frame.host.drag_holes.push_back(r);
        const bool clicked = hot_area(name, r, hovered);
        if (hovered) p.list->AddRectFilled(r.min, r.max, to_im(n == "close" ? opaque(154, 44, 34) : opaque(40, 58, 94)), 4);
        const ImU32 glyph = to_im(hovered ? PALE_GOLD : GOLD);
        const ImVec2 c = r.centre();
        if (n == "close") {
            p.list->AddLine({c.x - 7, c.y - 7}, {c.x + 7, c.y + 7}, glyph, 1.4f);
            p.list->AddLine({c.x - 7, c.y + 7}, {c.x + 7, c.y - 7}, glyph, 1.4f);
        } else if (n == "max") {
            p.list->AddRect({c.x - 7, c.y - 6}, {c.x + 7, c.y + 6}, glyph, 1.0f, 0, 1.4f);
        } else {
            p.list->AddLine({c.x - 7, c.y}, {c.x + 7, c.y}, glyph, 1.4f);
        }
        const char* tip = n == "close" ? "Close" : n == "max" ? "Maximise" : "Minimise";
        if (hovered) ImGui::SetTooltip("%s", tip);
        p.context->record({"window button", name, tip, std::nullopt, true, r, clicked});
        if (!clicked) continue;
        if (n == "close") frame.host.close = true;
        else if (n == "max") frame.host.toggle_maximise = true;
        else frame.host.minimise = true;
    }
}

// Measures all the labels first, because tab_places needs their widths to decide how many tabs
// fit, then draws just the tabs that were given a place. Tab i in places is NAV_TABS[i], since
// places are handed out in order and stop at the first that doesn't fit.
void tabs(App& app, PageFrame& frame, Painter p, const Rect& bar) {
    Context& look = frame.look;
    const Art& art = app.art;
    const float y1 = bar.max.y, top = y1 - 49, bottom = y1 - 5, middle = y1 - 27;
    std::array<LaidText, NAV_TABS.size()> labels;
    std::array<float, NAV_TABS.size()> widths{};
    for (std::size_t i = 0; i < NAV_TABS.size(); ++i) {
        labels[i] = layout_text(look, NAV_TABS[i].label, {HEADING, TAB_LABEL_SIZE}, PALE_GOLD, 0.0f);
        widths[i] = labels[i].size.x;
    }
    const std::vector<TabPlace> places = tab_places(widths, bar.min.x, bar.max.x);
    const kro_style::Texture* selected_art = art.get("tab_selected");
    const LauncherPage current = app.page;
    // The click is kept until the loop has ended and the ID stack is back in balance, so a page
    // change and its resets don't happen halfway through drawing the row.
    std::optional<LauncherPage> chosen;
    ImGui::PushID("tab");
    for (std::size_t i = 0; i < places.size(); ++i) {
        const NavTab& tab = NAV_TABS[i];
        const Rect r{{places[i].left, top}, {places[i].right, bottom}};
        const bool selected = tab.page == current;
        // Every tab uses the same "##tab" label, so the index on the ID stack is what tells their
        // buttons apart.
        ImGui::PushID(static_cast<int>(i));
        bool hovered = false;
        frame.host.drag_holes.push_back(r);
        if (hot_area("##tab", r, hovered)) chosen = tab.page;
        ImGui::PopID();
        // The art stands a little taller than the clickable rectangle: it starts 4.75 above it and
        // runs 0.25 past the bar's lower edge.
        const Rect art_rect{{r.min.x, y1 - 53.75f}, {r.max.x, y1 + 0.25f}};
        Colour colour = PALE_GOLD;
        if (selected) {
            if (selected_art != nullptr) {
                paint_three_slice(p, *selected_art, art_rect, 12, 34, WHITE);
            } else {
                // Without the texture the selected tab is built from a glow, a gradient, a frame
                // and two diamonds on its top and bottom edges.
                paint_glow(p, r, 4, GOLD, 10);
                paint_gradient_rounded(p, r, 4, opaque(58, 44, 28), opaque(34, 26, 18), true);
                card_frame_default(p, r, 4, art, 20);
                paint_diamond(p, r.centre().x, r.min.y, 4.5f, PALE_GOLD);
                paint_diamond(p, r.centre().x, r.max.y, 4.5f, PALE_GOLD);
            }
        } else {
            if (hovered) {
                // The hovered tab borrows the selected art at a tint of 89 out of 255, about 35%,
                // so it looks like a faint version of the selected one.
                if (selected_art != nullptr)
                    paint_three_slice(p, *selected_art, art_rect, 12, 34, Colour{89, 89, 89, 89});
                else
                    p.list->AddRectFilled(r.min, r.max, to_im(Colour{17, 13, 6, 20}), 4);
            }
            colour = hovered ? PALE_GOLD : GOLD;
        }
        // The icon takes x from 22 to 48 inside the tab and the label starts at 58. These offsets
        // are part of the 80 that tab_places adds to a label's width.
        if (const kro_style::Texture* icon = art.get(tab.icon))
            p.list->AddImage(icon->id(), {r.min.x + 22, middle - 13}, {r.min.x + 48, middle + 13}, {0, 0}, {1, 1},
                             to_im(colour));
        labels[i].paint(p, {r.min.x + 58, middle - labels[i].size.y / 2});
        // The rule stands in the middle of the 8 wide gap that tab_places leaves between
        // neighbours.
        if (i + 1 < NAV_TABS.size())
            p.list->AddLine({r.max.x + 4, y1 - 37}, {r.max.x + 4, y1 - 17}, to_im(Colour{84, 64, 25, 153}), 1.0f);
        look.record({selected ? "selected tab" : "tab", std::string(tab.label), std::string(tab.label), colour, true, r,
                     false});
    }
    ImGui::PopID();
    if (chosen) choose_tab(app, *chosen);
}

}  // namespace

// Looks at the disk on each call, so a game folder that is moved or deleted while the launcher
// runs takes the tabs and the Set up page's Back button away on the next frame. Both the exe as a
// file and the data as a folder must be there.
bool is_set_up(const kro_packs::Profile& profile) { return exists_as(profile.exe, false) && exists_as(profile.data, true); }

// Play and PlayerProfile have no heading here and give an empty view. The others return string
// literals, so the view stays valid for the whole run.
std::string_view page_heading(LauncherPage page) {
    switch (page) {
        case LauncherPage::SetUp: return "Set up";
        case LauncherPage::Online: return "Online";
        case LauncherPage::Packs: return "Resource packs";
        case LauncherPage::Settings: return "Settings";
        case LauncherPage::Saves: return "Saves";
        case LauncherPage::News: return "News and updates";
        case LauncherPage::Review: return "Review";
        case LauncherPage::Play:
        case LauncherPage::PlayerProfile: break;
    }
    return {};
}

// Gives places from left to right until one would pass the limit, and drops that tab and all after
// it, even a later one narrow enough to fit. With x0 at 0, x1 at 1000 and a first label 60 wide,
// the first tab runs from 118 to 258 and the next starts at 266; none may end beyond 838.
std::vector<TabPlace> tab_places(std::span<const float> label_widths, float x0, float x1) {
    std::vector<TabPlace> places;
    // The window buttons begin 152 from the right edge, so this keeps 10 clear beside them. The
    // 118 on the left clears the logo box, which ends at 92.
    const float limit = x1 - 162;
    float x = x0 + 118;
    for (float w : label_widths) {
        const float right = x + w + 80;
        if (right > limit) break;
        places.push_back({x, right});
        x = right + 8;
    }
    return places;
}

// Setting App::page directly skips these resets, so code that opens Packs, Settings or Saves
// should come through here to get fresh contents. Choosing the tab that is already open resets it
// as well.
void choose_tab(App& app, LauncherPage page) {
    app.page = page;
    if (page == LauncherPage::Packs) app.packs = PacksState{};
    if (page == LauncherPage::Settings) app.settings_page = SettingsPage::load();
    // Everything read or reported for the saves is dropped together, so that messages, backups and
    // rules from an earlier visit can't stand beside a newly read save.
    if (page == LauncherPage::Saves) {
        app.saves_read = false;
        app.recent_matches.clear();
        app.saves_message = {};
        app.backups.clear();
        app.save_rules.clear();
        app.save_written.reset();
        app.save_state = NoSave{};
    }
}

// Painting order matters, since later shapes cover earlier ones: background, rules, logo box,
// caption plate, then the buttons and tabs.
void title_bar_ui(App& app, PageFrame& frame, const Rect& bar) {
    Painter p{ImGui::GetWindowDrawList(), &frame.look};
    // The bar drags the window through the host's hit test where no button
    // or tab lies; a double click on it (when the system passes one on)
    // toggles the maximised state.
    frame.host.drag_area = bar;
    // The buttons and tabs haven't been submitted yet in this frame. IsAnyItemHovered also counts
    // the item hovered in the frame before, which is how a double click on a button or tab is kept
    // from toggling the window.
    if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left) && mouse_in(bar) && !ImGui::IsAnyItemHovered())
        frame.host.toggle_maximise = true;
    // With a backdrop the bar is a translucent shade that lets it show through; without one it
    // needs an opaque fill.
    if (app.art.has("backdrop"))
        paint_gradient_rounded(p, bar, 0, Colour{0, 0, 0, 90}, Colour{0, 0, 0, 25}, true);
    else
        paint_gradient_rounded(p, bar, 0, opaque(42, 32, 23), UMBER, true);
    p.list->AddLine({bar.min.x, bar.max.y - 1}, {bar.max.x, bar.max.y - 1}, to_im(BRONZE), 2.0f);
    p.list->AddLine({bar.min.x, bar.max.y - 5}, {bar.max.x, bar.max.y - 5}, to_im(Colour{148, 116, 52, 179}), 1.0f);
    const Rect logo_box{{bar.min.x + 12, bar.min.y + 9}, {bar.min.x + 92, bar.min.y + 73}};
    paint_gradient_rounded(p, logo_box, 3, opaque(14, 10, 7), UMBER, true);
    card_frame_default(p, logo_box, 3, app.art, 26);
    if (app.logo) {
        const ImVec2 c = logo_box.centre();
        p.list->AddImage(app.logo->id(), {c.x - 27, c.y - 27}, {c.x + 27, c.y + 27});
    }
    caption_plate(p, bar);
    window_buttons(frame, p, bar);
    if (is_set_up(app.profile)) tabs(app, frame, p, bar);
}

// The Play page lays itself out to fill the area it is given, so it draws straight into the
// current window. The others go into a child window that fills the rest of the area and can scroll
// when their contents are taller.
void page_area_ui(App& app, PageFrame& frame) {
    if (app.page == LauncherPage::Play) {
        play_page(app, frame);
        return;
    }
    ImGui::PushStyleColor(ImGuiCol_ChildBg, 0);
    ImGui::BeginChild("##pages", {0, 0}, false);
    page_ui(app, frame);
    // ImGui wants EndChild after every BeginChild, whatever that returned, and the style colour
    // popped once for its push.
    ImGui::EndChild();
    ImGui::PopStyleColor();
}

void page_ui(App& app, PageFrame& frame) {
    const LauncherPage page = app.page;
    switch (page) {
        case LauncherPage::SetUp: set_up_page_ui(app, frame); return;
        case LauncherPage::Saves: saves_page_ui(app, frame); return;
        case LauncherPage::Packs: packs_page_ui(app, frame); return;
        case LauncherPage::PlayerProfile: profile_page_ui(app, frame); return;
        case LauncherPage::Review: review_page_ui(app, frame); return;
        case LauncherPage::Settings: settings_page_ui(app, frame); return;
        case LauncherPage::News: news_page_ui(app, frame); return;
        case LauncherPage::Online: online_page_ui(app, frame); return;
        // Play is drawn by page_area_ui before it gets here. The default is reached only by a
        // value that none of the cases names.
        case LauncherPage::Play: return;
        default: label(frame.look, gold_heading(page_heading(page), 36)); return;
    }
}

// Shows the steps as three cards, with two kinds of error kept apart: the profile's in amber above
// them and the last file dialog's in red below.
void set_up_page_ui(App& app, PageFrame& frame) {
    Context& look = frame.look;
    label(look, gold_heading("Set up", 36));
    wrapped_label(look, "label",
                  "KRO Remastered plays from your own copy of the game. Point it at your KRO.exe and your game's "
                  "files, and it copies what it needs into its own library.",
                  PROPORTIONAL, look.look.theme.style(TextRole::Body).size, look.look.theme.text_colour);
    if (app.profile_error)
        wrapped_label(look, "label", *app.profile_error, PROPORTIONAL, look.look.theme.style(TextRole::Body).size, AMBER);
    ImGui::Dummy({0, 12});
    show_card(look, app.art, [&] { exe_step_card(app, frame); });
    ImGui::Dummy({0, 10});
    show_card(look, app.art, [&] { game_files_step_card(app, frame); });
    ImGui::Dummy({0, 10});
    show_card(look, app.art, [&] { import_step_card(app, frame); });
    if (app.dialog_error) label(look, {*app.dialog_error, PROPORTIONAL, 0.0f, RED});
    // Back appears only once the exe and the data folder exist.
    if (is_set_up(app.profile)) {
        ImGui::Dummy({0, 10});
        if (add_button(look, icon_button(look, app.art, "icon_left", "Back")).clicked) app.page = LauncherPage::Play;
    }
}

// Returns at once; the answer arrives in a later frame, after the caller has returned. The
// callback therefore owns its copy of then and holds App by reference, and then itself must not
// refer to the caller's locals.
void ask_path(App& app, PageFrame& frame, DialogRequest request, std::function<void(std::filesystem::path)> then) {
    // Only this App's frames poll the dialogs, so the answer finds it.
    frame.dialogs.start(std::move(request), [&app, then = std::move(then)](DialogPaths chosen) {
        if (!chosen) {
            app.dialog_error = std::move(chosen.error());
            return;
        }
        // Any answer that isn't an error clears the old message, even an empty one. An empty list
        // ends here without calling then, and of several chosen paths only the first is passed on.
        app.dialog_error.reset();
        if (!chosen->empty()) then(std::move(chosen->front()));
    });
}

}  // namespace kro_launcher
