/*
 * Draws the launcher's settings page with Dear ImGui and turns stored values into the text its
 * rows show. The page is drawn anew each frame: settings_page_ui hands each section its part of
 * the page's settings, and the section edits that part in place and raises a shared flag when an
 * edit is complete. The sections raise the flag but don't lower it, so the page can save once
 * after the last card, however many rows reported a change. Key bindings are held apart from the
 * other settings, with their own flag and their own save.
 */
#include "kro_launcher/pages/settings_page.hpp"

#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <kro_formats/strings.hpp>
#include <kro_formats/text_helpers.hpp>

#include "kro_launcher/widgets/cards.hpp"
#include "kro_launcher/widgets/page_text.hpp"
#include "kro_launcher/pages/controls_keys.hpp"
#include "kro_launcher/widgets/release_notes_view.hpp"
#include "kro_launcher/pages/setup_cards.hpp"

namespace kro_launcher {

using namespace kro_style;

namespace {

// Indexed from 0, so month 3 is at index 2, "Mar".
constexpr std::array<std::string_view, 12> MONTHS = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// Names the first row of the language list, and is also shown when the stored language isn't one
// the table knows.
constexpr std::string_view GAME_START_LANGUAGE = "English (US), as the game starts";

// In UTF-8 the bytes after a character's first one have the form 10xxxxxx, so keeping the top two
// bits leaves 0x80 for them and something else where a character begins.
bool starts_character(unsigned char byte) { return (byte & 0xC0) != 0x80; }

// Accepts digits with an optional leading plus sign: "+3" and "03" both give 3. Empty text, a lone
// plus, zero, values over 12 and any other character give nothing.
std::optional<unsigned> read_month(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    unsigned n = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<unsigned>(c - '0');
        if (n > 12) return std::nullopt;  // also keeps a long number from wrapping
    }
    if (n < 1 || n > 12) return std::nullopt;
    return n;
}

// Rounds to the nearest whole number and holds it within 32 bits before the cast, since casting a
// double outside that range is undefined.
std::uint32_t clamp_u32(float v) {
    const double r = std::round(static_cast<double>(v));
    // The negated test also catches NaN, for which r > 0 is false, and turns it into 0.
    if (!(r > 0)) return 0;
    if (r >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(r);
}

void hint(Context& context, std::string_view text, Colour colour = MUTED) {
    label(context, {std::string(text), PROPORTIONAL, 0.0f, colour});
}

// A hint that wraps at the card's edge.
void long_hint(Context& context, std::string_view text, Colour colour = MUTED) {
    wrapped_label(context, "label", std::string(text), PROPORTIONAL, context.look.theme.style(TextRole::Body).size,
                  colour);
}

constexpr float SLIDER_WIDTH = 300.0f;
constexpr float KEY_WIDTH = 170.0f;

// ImGui flips value before its call returns, so the record holds the new state in the frame of the
// click.
bool checkbox(Context& context, const char* text, bool& value) {
    const bool clicked = ImGui::Checkbox(text, &value);
    context.record({"checkbox", text, value ? "on" : "off", std::nullopt, true,
                    {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()}, clicked});
    return clicked;
}

// The empty item after the title spans the width that is left, so the section is as wide as its
// room even when its rows are short.
void section_heading(Context& context, std::string_view title) {
    label(context, gold_heading(title, 23));
    ImGui::Dummy({ImGui::GetContentRegionAvail().x, 0});
}

// Action codes paired with the names shown. The codes have gaps and go to key_for and rebind as
// they are, so they aren't positions in this list; the order here only sets the order of the
// table's rows.
constexpr std::array<std::pair<std::uint16_t, std::string_view>, 11> ACTIONS = {{
    {1, "Move up"}, {2, "Move down"}, {4, "Move left"}, {5, "Move right"}, {12, "Pass / tackle"}, {16, "Shoot"},
    {15, "Boost"}, {14, "Dodge"}, {18, "Combo left"}, {19, "Combo right"}, {22, "Uber move"},
}};

}  // namespace

// Turns year-month-day text into day, month name and year: month 03 and day 07 come out as "7 Mar"
// before the year. Text with fewer than two hyphens or an unreadable month comes back whole; the
// day and year aren't checked.
std::string format_date(std::string_view text) {
    // The first ten bytes hold the date, and what follows, such as a time, is dropped. If the next
    // byte continues a UTF-8 character, cutting there would split it, so the whole text is kept.
    const std::string_view date =
        text.size() > 10 && starts_character(static_cast<unsigned char>(text[10])) ? text.substr(0, 10) : text;
    const std::size_t a = date.find('-');
    if (a == std::string_view::npos) return std::string(text);
    const std::size_t b = date.find('-', a + 1);
    if (b == std::string_view::npos) return std::string(text);
    const std::string_view year = date.substr(0, a), month = date.substr(a + 1, b - a - 1);
    std::string_view day = date.substr(b + 1);
    // Drops a third hyphen and what follows it; without one, find gives npos and substr keeps the
    // whole day.
    day = day.substr(0, day.find('-'));
    const auto m = read_month(month);
    if (!m) return std::string(text);
    while (!day.empty() && day.front() == '0') day.remove_prefix(1);
    return fmt::format("{} {} {}", day, MONTHS[*m - 1], year);
}

// Without a data folder the list is empty, which language_section takes as its cue to ask for an
// import.
std::vector<LanguageRow> game_languages(const std::optional<std::filesystem::path>& data) {
    if (!data) return {};
    std::vector<LanguageRow> table;
    for (const auto& l : kro_formats::LANGUAGES)
        table.push_back({std::string(l.folder), std::string(l.name), std::string(l.title)});
    return present_languages(table, entry_names_upper(*data / "language"));
}

// Each side is scaled and rounded on its own: 1280 by 720 points at 1.5 pixels per point gives
// 1920 by 1080.
Size to_pixels(float width, float height, float pixels_per_point) {
    return {clamp_u32(width * pixels_per_point), clamp_u32(height * pixels_per_point)};
}

// Gives nothing when there is no window, when SDL can't name its display or when the mode has no
// positive size. The list of sizes then simply goes without the monitor's.
std::optional<Size> monitor_size(SDL_Window* window) {
    if (window == nullptr) return std::nullopt;
    const int index = SDL_GetWindowDisplayIndex(window);
    if (index < 0) return std::nullopt;
    SDL_DisplayMode mode;
    // The display mode is in the screen's own pixels, whatever the scaling.
    if (SDL_GetCurrentDisplayMode(index, &mode) != 0 || mode.w <= 0 || mode.h <= 0) return std::nullopt;
    return to_pixels(static_cast<float>(mode.w), static_cast<float>(mode.h), 1.0f);
}

// Adds the monitor's size and the stored size unless they are there already, so an unusual current
// setting still has a row of its own. Sorting by width and then height puts a 1920 x 1200 monitor
// between 1920 x 1080 and 2560 x 1080.
std::vector<Size> display_sizes(const kro_settings::Display& display, std::optional<Size> monitor) {
    std::vector<Size> sizes = {{1280, 720},  {1366, 768},  {1600, 900},  {1920, 1080},
                               {2560, 1080}, {2560, 1440}, {3440, 1440}, {3840, 2160}};
    auto add = [&](Size s) {
        if (std::find(sizes.begin(), sizes.end(), s) == sizes.end()) sizes.push_back(s);
    };
    if (monitor) add(*monitor);
    add({display.width, display.height});
    std::sort(sizes.begin(), sizes.end());
    return sizes;
}

// An empty monitor equals no size, so the suffix is then left off.
std::string size_text(Size size, std::optional<Size> monitor) {
    return fmt::format("{} x {}{}", size.first, size.second, monitor == size ? "  (this monitor)" : "");
}

// The stored text may be the language's name or its folder, in any ASCII letter case; the result
// is the title to show, or nothing if neither matches.
std::optional<std::string_view> language_name(std::string_view stored) {
    for (const auto& l : kro_formats::LANGUAGES)
        if (kro_formats::text::ascii_iequals(l.name, stored) || kro_formats::text::ascii_iequals(l.folder, stored)) return l.title;
    return std::nullopt;
}

// Edits a fraction from 0 to 1 as whole percent. The fraction follows the drag frame by frame, but
// the result is true only once the change is final, so callers can save once per drag.
bool percent_slider(Context& context, std::string_view text, float& fraction) {
    // Rounds instead of truncating: a float holds 0.29 as slightly less, which would otherwise
    // show as 28%.
    int p = static_cast<int>(std::lround(static_cast<double>(fraction) * 100.0));
    const std::string id(text);
    // Taken before the slider is drawn, because drawing it moves the cursor on.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::SetNextItemWidth(SLIDER_WIDTH);
    // The clamp flag keeps typed values within 0 to 100 as well as dragged ones.
    const bool moved = ImGui::SliderInt(id.c_str(), &p, 0, 100, "%d%%", ImGuiSliderFlags_AlwaysClamp);
    // Written back only on a move, so a stored 0.756 shows as 76% without being rounded just by
    // being displayed.
    if (moved) fraction = static_cast<float>(p) / 100.0f;
    // True when the slider is let go after an edit, or when the value changed but the slider isn't
    // held, where no release would follow to report it.
    const bool final_change = ImGui::IsItemDeactivatedAfterEdit() || (moved && !ImGui::IsItemActive());
    // The slider's own frame, without its label.
    context.record({"slider", id, fmt::format("{}%", p), std::nullopt, true,
                    {at, {at.x + SLIDER_WIDTH, at.y + ImGui::GetFrameHeight()}}, final_change});
    return final_change;
}

// Draws one choice of a group; the caller repeats it for each value that current can take.
// Clicking the choice already selected leaves changed alone and so causes no save.
template <class T>
void setting_option(Context& context, bool& changed, T& current, T value, std::string_view text,
                    std::string_view hint_text) {
    const std::string id(text);
    const bool selected = current == value;
    const bool clicked = ImGui::RadioButton(id.c_str(), selected);
    context.record({"radio", id, selected ? "selected" : "", std::nullopt, true,
                    {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()}, clicked});
    if (clicked && !selected) {
        current = value;
        changed = true;
    }
    ImGui::SameLine();
    // Level with the button's own text, as a label beside a drop-down.
    label_beside_control(context, {std::string(hint_text), PROPORTIONAL, 0.0f, MUTED});
}
// The template's body is in this source file, so a type used with it from another one needs an
// explicit instantiation like these.
template void setting_option(Context&, bool&, kro_settings::WindowMode&, kro_settings::WindowMode, std::string_view,
                             std::string_view);
template void setting_option(Context&, bool&, kro_settings::Look&, kro_settings::Look, std::string_view,
                             std::string_view);

void momentum_setting(Context& context, bool& changed, bool& momentum) {
    if (checkbox(context, "Momentum", momentum)) changed = true;
    ImGui::SameLine();
    label_beside_control(context, {"The other players ease into their turns; off, they turn as the original's do.",
                                   PROPORTIONAL, 0.0f, MUTED});
}

// The picked size is kept in chosen and applied after the list has been drawn; picking the size
// already in use leaves changed alone. The buttons and the checkbox write to display directly.
void display_section(Context& context, kro_settings::Display& display, std::optional<Size> monitor, const Art& art,
                     bool& changed) {
    using kro_settings::WindowMode;
    section_heading(context, "Display");
    const Size current{display.width, display.height};
    Size chosen = current;
    label_beside_control(context, {"Resolution"});
    ImGui::SameLine();
    if (begin_combo(context, art, {"##resolution", size_text(current, monitor), 0.0f})) {
        for (const Size& s : display_sizes(display, monitor)) {
            const std::string text = size_text(s, monitor);
            if (ImGui::Selectable(text.c_str(), s == current)) chosen = s;
            context.record({"choice", "resolution", text, std::nullopt, s == current,
                            {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()}, false});
        }
        end_combo();
    }
    if (chosen != current) {
        display.width = chosen.first;
        display.height = chosen.second;
        changed = true;
    }
    ImGui::Dummy({0, 4});
    setting_option(context, changed, display.mode, WindowMode::Windowed, "Windowed", "A window of that size.");
    setting_option(context, changed, display.mode, WindowMode::Borderless, "Borderless",
                   "A window covering the monitor, at the monitor's resolution.");
    setting_option(context, changed, display.mode, WindowMode::Fullscreen, "Fullscreen",
                   "The monitor switched to that resolution.");
    if (checkbox(context, "Vsync: frames in step with the monitor (no tearing)", display.vsync)) changed = true;
}

void graphics_section(Context& context, bool& changed, kro_settings::Graphics& graphics) {
    using kro_settings::Look;
    section_heading(context, "Graphics");
    // Both buttons edit the same look, so picking one clears the other: at once if the other is
    // drawn later, in the next frame if it was drawn earlier.
    setting_option(context, changed, graphics.look, Look::Remastered, "Remastered lighting",
                   "The sun with shadows, fog and HDR.");
    setting_option(context, changed, graphics.look, Look::Original, "Original lighting",
                   "The matches lit as the original lit them.");
    if (checkbox(context, "Remastered movies, where a pack has them (else the disc's)", graphics.remastered_movies))
        changed = true;
    if (checkbox(context, "Compress the packs' big textures (a quarter of the video memory, a little softer)",
                 graphics.compress_textures))
        changed = true;
}

void gameplay_section(Context& context, bool& changed, kro_settings::Gameplay& gameplay) {
    section_heading(context, "Gameplay");
    momentum_setting(context, changed, gameplay.momentum);
}

// The levels follow a drag at once, while changed waits for percent_slider to report a final
// change.
void sound_section(Context& context, kro_settings::Sound& sound, bool& changed) {
    section_heading(context, "Sound");
    // Every row is drawn, even after one reported a change.
    bool any = false;
    // The |= operator evaluates its right side whatever any holds, where || would skip the
    // remaining sliders.
    any |= percent_slider(context, "Master", sound.master);
    any |= percent_slider(context, "Music", sound.music);
    any |= percent_slider(context, "Sound effects", sound.effects);
    any |= percent_slider(context, "Commentary and speech", sound.speech);
    if (any) changed = true;
}

void language_section(Context& context, std::optional<std::string>& language, const Art& art,
                      const std::vector<LanguageRow>& languages, bool& changed) {
    section_heading(context, "Language");
    std::optional<std::string_view> known;
    if (language) known = language_name(*language);
    // When the stored text is unknown, the first row isn't marked as selected, since language
    // isn't empty, and picking that row clears the stored text.
    const std::string closed(known ? *known : GAME_START_LANGUAGE);
    label_beside_control(context, {"The game's language"});
    ImGui::SameLine();
    // The outer layer is empty until a row is picked in this frame; the inner one is empty when
    // the pick is the game's starting language. A single layer couldn't tell the two apart.
    std::optional<std::optional<std::string>> chosen;
    if (begin_combo(context, art, {"##language", closed, 0.0f})) {
        auto row = [&](const std::string& text, std::optional<std::string> value) {
            const bool selected = language == value;
            if (ImGui::Selectable(text.c_str(), selected)) chosen = std::move(value);
            context.record({"choice", "language", text, std::nullopt, selected,
                            {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()}, false});
        };
        row(std::string(GAME_START_LANGUAGE), std::nullopt);
        // US is left out because the first row already stands for it.
        for (const LanguageRow& l : languages)
            if (l.code != "US") row(l.name, l.value);
        end_combo();
    }
    if (chosen && *chosen != language) {
        language = std::move(*chosen);
        changed = true;
    }
    long_hint(context, "The menus' text and its fonts. The commentary stays in the languages the game has it in. The "
                  "game's own language menu changes it for one session.");
    if (languages.empty()) hint(context, "Import the game to choose from its languages.", AMBER);
}

// Each action has a row with one drop-down per set. Keys are looked up cell by cell, so cells
// drawn after a rebind can already show its result, and earlier ones catch up in the next frame.
void controls_section(Context& context, kro_plix::KeyBindings& keys, const Art& art, bool& changed) {
    section_heading(context, "Controls");
    long_hint(context, "Two sets of keys, both moving your player in a match. Picking a key that another action uses "
                  "takes it from there. Gamepads have their own buttons.");
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {16, 4});
    if (ImGui::BeginTable("##controls", 3, ImGuiTableFlags_SizingFixedFit)) {
        ImGui::TableSetupColumn("action", ImGuiTableColumnFlags_WidthFixed, 150.0f);
        ImGui::TableSetupColumn("first", ImGuiTableColumnFlags_WidthFixed, KEY_WIDTH);
        ImGui::TableSetupColumn("second", ImGuiTableColumnFlags_WidthFixed, KEY_WIDTH);
        ImGui::TableNextRow();
        // Steps over the heading row's first cell, which stays empty above the action names.
        ImGui::TableNextColumn();
        ImGui::TableNextColumn();
        label(context, {"First set", PROPORTIONAL, 0.0f, WHITE});
        ImGui::TableNextColumn();
        label(context, {"Second set", PROPORTIONAL, 0.0f, WHITE});
        for (const auto& [action, name] : ACTIONS) {
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            label_beside_control(context, {std::string(name)});
            for (std::uint8_t set = 0; set < 2; ++set) {
                ImGui::TableNextColumn();
                const std::uint16_t current = keys.key_for(set, action);
                // Action and set together make the ID unique, such as ##key12-1 for action 12 in
                // the first set. The key's name couldn't serve, since it changes with a rebind.
                const std::string id = fmt::format("##key{}-{}", action, set + 1);
                std::optional<std::uint16_t> chosen;
                if (begin_combo(context, art, {id, key_name(current), KEY_WIDTH})) {
                    for (const KeyName& k : KEY_NAMES) {
                        const std::string text(k.name);
                        if (ImGui::Selectable(text.c_str(), k.code == current)) chosen = k.code;
                        context.record({"choice", id, text, std::nullopt, k.code == current,
                                        {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()}, false});
                    }
                    end_combo();
                }
                if (chosen && *chosen != current) {
                    rebind(keys, set, action, *chosen);
                    changed = true;
                }
            }
        }
        ImGui::EndTable();
    }
    // Outside the table's block, because the push happened whether or not the table was drawn.
    ImGui::PopStyleVar();
    if (add_button(context, {{"Default controls"}}).clicked) {
        keys.codes = kro_plix::KeyBindings::default_codes();
        changed = true;
    }
}

// The reset replaces the whole settings value, the language included. Key bindings are held
// elsewhere and keep their values; the controls card has its own button for them.
void settings_defaults_ui(Context& context, kro_settings::Settings& settings,
                          const std::optional<std::filesystem::path>& file, bool& changed) {
    if (add_button(context, {{"Back to the defaults"}}).clicked) {
        settings = kro_settings::Settings{};
        changed = true;
    }
    if (file) {
        ImGui::SameLine();
        hint(context, file->string());
    }
}

void settings_page_ui(App& app, PageFrame& frame) {
    Context& look = frame.look;
    SettingsPage& page = app.settings_page;
    // Worked out anew on each call, so the lists follow the window to another monitor without
    // further steps.
    const std::optional<Size> monitor = monitor_size(frame.host.window);
    const std::vector<LanguageRow> languages = game_languages(app.profile.data);
    bool changed = false;
    label(look, gold_heading("Settings", 36));
    hint(look, "Saved as you change them; the game reads them when it starts.");
    ImGui::Dummy({0, 8});
    // The body captures changed by reference and the flag is read further down, so show_card has
    // to run the body before it returns.
    show_card(look, app.art, [&] { display_section(look, page.settings.display, monitor, app.art, changed); });
    ImGui::Dummy({0, 8});
    show_card(look, app.art, [&] { graphics_section(look, changed, page.settings.graphics); });
    ImGui::Dummy({0, 8});
    show_card(look, app.art, [&] { gameplay_section(look, changed, page.settings.gameplay); });
    ImGui::Dummy({0, 8});
    show_card(look, app.art, [&] { sound_section(look, page.settings.sound, changed); });
    ImGui::Dummy({0, 8});
    show_card(look, app.art, [&] { language_section(look, page.settings.language, app.art, languages, changed); });
    ImGui::Dummy({0, 8});
    bool keys_changed = false;
    show_card(look, app.art, [&] { controls_section(look, page.keys, app.art, keys_changed); });
    if (keys_changed) page.save_controls();
    ImGui::Dummy({0, 8});
    settings_defaults_ui(look, page.settings, page.settings_file, changed);
    // Comes after the defaults button so that a reset is saved in the same frame as any change
    // from the cards.
    if (changed) page.save_settings();
    // Drawn after both saves, so a message set by either can show in the same frame.
    if (page.message && page.message->text)
        label(look, {*page.message->text, PROPORTIONAL, 0.0f, page.message->ok ? GREEN : RED});
}

}  // namespace kro_launcher
