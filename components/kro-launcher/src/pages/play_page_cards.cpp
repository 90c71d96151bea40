/*
 * Fills the Play page's panels: the play button with its notes, the last match as a score card,
 * and the Game files button. Short words stored with a match are turned into readable names and
 * art names first, then the card is sized from its rectangle and painted directly into the
 * window's draw list. The interactive parts run inside child_area, which pins an ImGui child to a
 * given rectangle. Sizes are worked out by small functions without drawing, such as
 * match_card_scale and hero_layout, and what the user clicks is written straight to App.
 */
#include "kro_launcher/pages/play_page_cards.hpp"

#include <imgui.h>

#include <algorithm>
#include <charconv>
#include <cmath>

#include <fmt/format.h>
#include <kro_formats/text_helpers.hpp>

#include "kro_launcher/widgets/cards.hpp"
#include "kro_launcher/widgets/palette.hpp"
#include "kro_launcher/releases/release_feed.hpp"
#include "kro_launcher/releases/release_order.hpp"
#include "kro_style/frames.hpp"

namespace kro_launcher {

using namespace kro_style;

namespace {


// Accepts a whole decimal number and nothing else. from_chars takes no leading plus, so one is
// removed first. Empty text, "7x", "-5" and a value too large for T all give nullopt.
template <class T>
std::optional<T> read_unsigned(std::string_view s) {
    if (s.starts_with('+')) s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    T v{};
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

// The text laid out at x centred on cx with its top at y.
void paint_centred(Painter p, const LaidText& t, float cx, float y) { t.paint(p, {cx - t.size.x / 2, y}); }

Painter painter_of(Context& context) { return {ImGui::GetWindowDrawList(), &context}; }

// Opens a child area at rect; its contents draw into it.
template <class F>
void child_area(const char* id, const Rect& rect, F&& contents) {
    ImGui::SetCursorScreenPos(rect.min);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
    // ImGui reads a child size of zero or less as a share of the remaining space, so the size is
    // kept at 1 or more. EndChild runs even when BeginChild returns false and the contents are
    // skipped.
    if (ImGui::BeginChild(id, {std::max(rect.width(), 1.0f), std::max(rect.height(), 1.0f)}, false,
                          ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar |
                              ImGuiWindowFlags_NoScrollWithMouse))
        contents();
    ImGui::EndChild();
    ImGui::PopStyleVar();
}

}  // namespace

// Gives the name to display, which is also the base of the flag's art name. Case doesn't matter,
// and two spellings can share a name, as "bask" and "baskle" do. A word not listed is lowered and
// gets a capital first letter, so an unknown team still has a name.
std::string team_flag_art(std::string_view word) {
    const std::string w = kro_formats::text::ascii_lower(word);
    if (w == "aus") return "Australia";
    if (w == "usa") return "USA";
    if (w == "bask" || w == "baskle") return "Baskwold";
    if (w == "vorne") return "Vornemere";
    if (w == "quell") return "Quellmire";
    if (w == "oyne" || w == "oynec") return "Oynecrest";
    return kro_formats::text::unicode_upper_first(w);
}

// Goes through the display name, so aliases find the same picture: "bask" gives "flag_baskwold"
// and "AUS" gives "flag_australia". Renaming a team above therefore changes the art that is looked
// up.
std::string flag_art_name(std::string_view word) { return "flag_" + kro_formats::text::ascii_lower(team_flag_art(word)); }

// Words that aren't special grounds are treated as a team's word, so "aus" as a stadium reads
// "Australia".
std::string stadium_name(std::string_view word) {
    const std::string w = kro_formats::text::ascii_lower(word);
    if (w == "svault") return "Dazar Aro final";
    if (w == "tkq_sum") return "Thornwick, summer";
    if (w == "tkq_win") return "Thornwick, winter";
    if (w == "sum_cha" || w == "chal_01" || w == "chal_02") return "Thornwick practice pitch";
    return team_flag_art(word);
}

// An empty word counts as the ordinary match. A word that isn't recognised comes back as it was
// stored, with its case kept.
std::string match_kind_name(std::string_view word) {
    const std::string w = kro_formats::text::ascii_lower(word);
    if (w.empty() || w == "morvd") return "Skyvault match";
    if (w.size() >= 4 && w.starts_with("chal")) return "House challenge";
    return std::string(word);
}

// Splits at spaces and hyphens and needs at least five parts: year, month, day, hour and minute. A
// month of "07" and a day of "05" become "5 Jul". Text with fewer parts, or with a month or day
// out of range, is returned unchanged, so an odd record still shows something. A time written with
// a colon is a single part and so doesn't count as two.
std::string match_date_text(std::string_view when) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // Running one step past the end closes the last part, which has no separator after it. The
    // size test must come before when[i] is read.
    for (std::size_t i = 0; i <= when.size(); ++i) {
        if (i == when.size() || when[i] == ' ' || when[i] == '-') {
            parts.push_back(when.substr(start, i - start));
            start = i + 1;
        }
    }
    static constexpr const char* MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    if (parts.size() <= 4) return std::string(when);
    const auto month = read_unsigned<std::uint64_t>(parts[1]);
    const auto day = read_unsigned<std::uint32_t>(parts[2]);
    // The month is checked before it is used as an index into MONTHS. The day is checked only
    // against 31, whatever the month.
    if (!month || !day || *month < 1 || *month > 12 || *day < 1 || *day > 31) return std::string(when);
    return fmt::format("{} {} {}, {}:{} UTC", *day, MONTHS[*month - 1], parts[0], parts[3], parts[4]);
}

// Returns two scales, the first for shapes and large text, the second for small text, which grows
// half as fast. A card of 640 by 420 gives 2 and 1.5. Neither goes below 1, so a card smaller than
// 320 by 210 must save space by other means, such as leaving out the date.
CardScale match_card_scale(float width, float height) {
    const float m = std::clamp(std::min(width / 320.0f, height / 210.0f), 1.0f, 3.0f);
    return {m, 1.0f + (m - 1.0f) / 2.0f};
}

LaidText layout_score(const Context& context, std::int64_t score, float size, Colour colour) {
    return layout_text(context, fmt::format("{}", score), {HEADING, size}, colour, 0.0f);
}

// Works from the top down for the subtitle and rule, from the bottom up for the date, and gives
// the flags and score what remains between them. Flags sit at the outer edges with the names
// beneath, and the score is centred at the height of the flags' middle.
void match_result_card(Context& context, const Art& art, const Rect& rect, const kro_records::Match& match) {
    const float x0 = rect.min.x, y0 = rect.min.y, x1 = rect.max.x, y1 = rect.max.y;
    const float w = rect.width(), cx = (x0 + x1) / 2;
    const auto [m, t] = match_card_scale(rect.width(), rect.height());
    const std::string kind = match_kind_name(match.kind);
    const std::array<std::string, 2> names{team_flag_art(match.teams[0]), team_flag_art(match.teams[1])};
    const std::string stadium = stadium_name(match.stadium);
    const std::string summary =
        fmt::format("{}: {} {}, {} {}, {}", kind, names[0], match.score[0], names[1], match.score[1], stadium);
    // The card is painted straight into the draw list, which ImGui's layout doesn't see, so a
    // dummy item of the same size claims the space.
    ImGui::SetCursorScreenPos(rect.min);
    ImGui::Dummy({std::max(w, 1.0f), std::max(rect.height(), 1.0f)});
    context.record({"match card", summary, summary, std::nullopt, true, rect, false});
    Painter p = painter_of(context);

    LaidText sub = layout_text(context, fmt::format("{} · {}", kind, stadium), {TITLE, 11.5f * t}, MUTED_INK, 1.2f * t);
    // When kind and stadium together are too wide, the stadium is left out of the subtitle. It is
    // still in the recorded summary.
    if (sub.size.x > w) sub = layout_text(context, kind, {TITLE, 11.5f * t}, MUTED_INK, 1.2f * t);
    paint_centred(p, sub, cx, y0);
    const float yr = y0 + sub.size.y + 5 * t;
    faded_line(p, x0 + 24, x1 - 24, yr, 1.0f, RULE_INK);
    const float ym = yr + 10 * t;
    const LaidText date = layout_text(context, match_date_text(match.when), {TITLE, 10.5f * t}, MUTED_INK, 1.2f * t);
    // The height left for a flag, after 20 * m for the team name under it and the date line at the
    // bottom. If that is under 48 the date is dropped and its space goes to the flags.
    float room = (y1 - date.size.y - 8 * t) - ym - 20 * m;
    if (room >= 48)
        paint_centred(p, date, cx, y1 - date.size.y);
    else
        room = y1 - ym - 20 * m;
    const float fw = std::min(0.33f * w, 118 * m);
    // A flag is at most 80% of its column and never under 34, even if the room is less. std::clamp
    // needs an upper bound no smaller than the lower one, which the inner max guarantees.
    const float fs = std::clamp(std::min(room, 0.8f * fw), 34.0f, std::max(34.0f, 92 * m));
    const float yc = ym + std::max(0.0f, (room - fs) / 2) + fs / 2;
    const std::array<float, 2> sx{x0 + fw / 2, x1 - fw / 2};
    // A draw gives -1, which matches neither side: no glow is painted and both scores keep the
    // dark ink.
    const int winner = match.score[0] > match.score[1] ? 0 : match.score[1] > match.score[0] ? 1 : -1;
    for (int side = 0; side < 2; ++side) {
        const float x = sx[side];
        // Twelve faint discs shrink from 0.78 to 0.48 of the flag's size. They overlap most near
        // the centre, which makes a soft glow behind the winner's flag.
        if (side == winner)
            for (int i = 0; i < 12; ++i)
                p.list->AddCircleFilled({x, yc}, (0.78f - 0.3f * i / 11.0f) * fs, to_im(Colour{13, 10, 4, 14}), 48);
        const Rect square{{x - fs / 2, yc - fs / 2}, {x + fs / 2, yc + fs / 2}};
        const CutOutline outline = cut_outline(square, 0);
        // Without art for the flag a shield with the team's initial is drawn in the same square.
        if (!paint_art(outline, p, art, flag_art_name(match.teams[side]), square, WHITE)) {
            const float d = 0.1f * fs, l = square.min.x + d, r = square.max.x - d, top = square.min.y + d,
                        b = square.max.y - d, H = b - top, c = (l + r) / 2;
            // The points run round from the top left. Each side goes straight down for 45% of the
            // height and then curves in to the tip in steps; at k = 4 the point is halfway to the
            // centre line and 0.45 + 0.55 * 0.354, about 0.64, of the way down.
            std::vector<ImVec2> shield{{l, top}, {r, top}, {r, top + 0.45f * H}};
            for (int k = 1; k <= 7; ++k)
                shield.push_back({r + (c - r) * k / 8.0f, top + H * (0.45f + 0.55f * std::pow(k / 8.0f, 1.5f))});
            shield.push_back({c, b});
            for (int k = 7; k >= 1; --k)
                shield.push_back({l + (c - l) * k / 8.0f, top + H * (0.45f + 0.55f * std::pow(k / 8.0f, 1.5f))});
            shield.push_back({l, top + 0.45f * H});
            p.list->AddConvexPolyFilled(shield.data(), static_cast<int>(shield.size()), to_im(DARK_INK));
            p.list->AddPolyline(shield.data(), static_cast<int>(shield.size()), to_im(opaque(138, 106, 72)),
                                ImDrawFlags_Closed, 1.5f);
            if (!names[side].empty()) {
                // A lead byte of the form 110xxxxx starts a two-byte UTF-8 character, so both
                // bytes are taken and a letter such as É isn't cut in half.
                const std::size_t len = (static_cast<unsigned char>(names[side][0]) & 0xE0) == 0xC0 ? 2 : 1;
                const LaidText initial =
                    layout_text(context, names[side].substr(0, len), {HEADING, 0.45f * H}, opaque(232, 219, 189), 0);
                initial.paint(p, {c - initial.size.x / 2, top + 0.42f * H - initial.size.y / 2});
            }
        }
        float size = 13 * m;
        LaidText name = layout_text(context, names[side], {HEADING, size}, DARK_INK, m);
        // The name shrinks by half a point until it fits its column. The floor of 9 ends the loop
        // for a name that never fits.
        while (name.size.x > fw && size > 9) {
            size -= 0.5f;
            name = layout_text(context, names[side], {HEADING, size}, DARK_INK, m);
        }
        paint_centred(p, name, x, square.max.y + 4 * m);
    }
    float s = std::clamp(0.55f * fs, 22.0f, std::max(22.0f, 36 * m));
    // The width one score may take. It starts 11 * m from the centre line and must stay 4 * m away
    // from the flag's column, so half the card loses the column and 15 * m.
    const float room_score = std::max(0.0f, w / 2 - fw - 11 * m - 4 * m);
    const auto ink = [&](int side) { return winner >= 0 && side != winner ? MUTED_INK : DARK_INK; };
    LaidText a = layout_score(context, match.score[0], s, ink(0));
    LaidText b = layout_score(context, match.score[1], s, ink(1));
    // Both scores shrink together until the wider one fits, so 10 against 140 still shows two
    // numbers of equal size.
    while (s > 14 && std::max(a.size.x, b.size.x) > room_score) {
        s -= 1;
        a = layout_score(context, match.score[0], s, ink(0));
        b = layout_score(context, match.score[1], s, ink(1));
    }
    const float top = yc - a.size.y / 2;
    a.paint(p, {cx - 11 * m - a.size.x, top});
    b.paint(p, {cx + 11 * m, top});
    p.list->AddLine({cx - 4 * m, yc}, {cx + 4 * m, yc}, to_im(MUTED_INK), 2 * m);
    const LaidText full = layout_text(context, "Full time", {TITLE, 9.5f * t}, MUTED_INK, 1.2f * t);
    paint_centred(p, full, cx, top + a.size.y + 2 * m);
}

// The gap and the button scale with the height within limits, and what remains is split evenly
// above and below. With h = 300, a title of 30 and no note, the gap is 24, the button 74 and the
// lead 86. With h = 100 and a note of 30 the button stays at 48, the contents are taller than the
// area, and the lead is 0.
HeroLayout hero_layout(float h, float title_h, float note_h) {
    HeroLayout out;
    out.gap = std::clamp(0.1f * h, 10.0f, 24.0f);
    out.button_h = std::clamp(h - title_h - out.gap - note_h, 48.0f, 74.0f);
    out.lead = std::max(0.0f, (h - (title_h + out.gap + out.button_h + note_h)) / 2);
    return out;
}

// Leaves 20 on either side between the limits: a width of 300 gives 260. Below 260 the button
// stays at 220 and the margins give way.
float play_button_width(float w) { return std::clamp(w - 40, 220.0f, 440.0f); }

// A tag that can't be read as a version is shown as it is.
std::string release_version_text(std::string_view tag) {
    if (auto v = tag_version(tag)) return v->to_string();
    return std::string(tag);
}

// Everything is measured before anything is placed, because the title's position depends on the
// height of the note at the bottom. The status message takes the note's place ahead of a new
// version, both when measuring and when drawing, and the two tests must keep agreeing.
void play_panel(App& app, PageFrame& frame, const Rect& rect) {
    Context& look = frame.look;
    child_area("##hero", rect, [&] {
        const float W = rect.width(), H = rect.height();
        const LaidText title = layout_text(look, "READY TO JUMP IN?", {HEADING, 26}, PALE_GOLD, 1.5f);
        const FeedState* feed = app.releases ? &*app.releases : nullptr;
        const Release* update = feed != nullptr ? available_update(*feed) : nullptr;
        // A long message (an error with its log's path) wraps across the
        // hero and takes the height of its lines.
        const float note_w = std::max(W - 40, 1.0f);
        const TextStyle note_font{PROPORTIONAL, look.look.theme.style(TextRole::Body).size};
        float note_h = update != nullptr ? 30.0f : 0.0f;
        if (!app.play_status.empty())
            note_h = std::max(30.0f, static_cast<float>(wrap_lines(look, app.play_status, note_font, note_w).size()) *
                                         layout_text(look, "", note_font, MUTED, 0.0f).size.y);
        // The item spacing after the title and the gap, and with a note the
        // space of 8 and the spacing after the button and that space: all
        // counted, so that the note's last line keeps its descenders inside
        // the hero.
        const float spacing = ImGui::GetStyle().ItemSpacing.y;
        const float between = 2 * spacing + (note_h > 0.0f ? 8 + 2 * spacing : 0.0f);
        const HeroLayout l = hero_layout(H, title.size.y, note_h + between);
        const bool running = app.game_process.has_value();
        const auto centre_x = [&](float width) { ImGui::SetCursorPosX(std::max(0.0f, (W - width) / 2)); };
        ImGui::SetCursorPosY(l.lead);
        centre_x(title.size.x);
        const ImVec2 at = ImGui::GetCursorScreenPos();
        ImGui::Dummy(title.size);
        title.paint(painter_of(look), at);
        look.record({"label", std::string(title.text), title.text, PALE_GOLD, true, {at, {at.x + title.size.x, at.y + title.size.y}}, false});
        ImGui::Dummy({0, l.gap});
        const float bw = play_button_width(W);
        centre_x(bw);
        // While the game process exists the caption changes and both closing flags turn false, so
        // the panel shows "Playing" and not an offer to start.
        if (action_button(look, app.art, running ? "Playing" : "Play", bw, l.button_h, false, 38, !running, !running)
                .clicked)
            app.play();
        ImGui::Dummy({0, 8});
        if (!app.play_status.empty()) {
            centre_x(note_w);
            // The same message is muted while the game runs and amber otherwise, when it is likely
            // to need attention.
            wrapped_text(look, {app.play_status, PROPORTIONAL, 0.0f, running ? MUTED : AMBER}, note_w, true);
        } else if (update != nullptr) {
            const std::string text = fmt::format("Version {} is out: see what's new", release_version_text(update->tag_name));
            centre_x(ImGui::CalcTextSize(text.c_str()).x);
            ImGui::PushStyleColor(ImGuiCol_Text, to_im(PALE_GOLD));
            // The text's own size is passed so that only the words react to the mouse and not the
            // full width of the line.
            if (ImGui::Selectable(text.c_str(), false, 0, ImGui::CalcTextSize(text.c_str()))) app.page = LauncherPage::News;
            ImGui::PopStyleColor();
            look.record({"link", text, text, PALE_GOLD, true, {}, false});
        }
    });
}

// An empty optional means there is no match to show, and the panel then explains what will appear
// there.
void last_match_body(Context& context, const Art& art, const Rect& rect, const std::optional<kro_records::Match>& match) {
    child_area("##last match", rect, [&] {
        if (match) {
            match_result_card(context, art, rect, *match);
            return;
        }
        label(context, {"No match played yet", HEADING, 19, DARK_INK});
        wrapped_text(context, {"Your last match shows here once you've played one.", PROPORTIONAL, 0.0f, MUTED_INK},
                     rect.width());
    });
}

void game_files_button(App& app, PageFrame& frame, const Rect& rect) {
    child_area("##game files", rect, [&] {
        // Copies the profile's data path into the text field and starts a check of the known exe
        // before switching page, so Set up opens on the current choices. Either path may be unset,
        // and its step is then skipped.
        if (action_button(frame.look, app.art, "Game files", rect.width(), rect.height(), true, 17, true, true).clicked) {
            if (app.profile.data) app.game_dir_text = app.profile.data->string();
            if (app.profile.exe) app.run_exe_check(*app.profile.exe);
            app.page = LauncherPage::SetUp;
        }
    });
}

}  // namespace kro_launcher
