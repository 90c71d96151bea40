/*
 * Draws the Play page as a banner, three panels and a band of status tiles. play_page first
 * refreshes the cached save and last match on App, then asks play_layout for the rectangles and
 * paints each part into its own. The helpers that fill the panels take the rectangle they may use
 * and draw at absolute screen positions, so the layout is decided in one place. Text shown in the
 * tiles comes from small functions that don't draw. Most parts also add an entry to the Context's
 * record of what was shown.
 */
#include "kro_launcher/pages/play_page.hpp"

#include <imgui.h>

#include <algorithm>

#include <fmt/format.h>

#include "kro_launcher/pages/account_panels.hpp"
#include "kro_launcher/widgets/avatar_view.hpp"
#include "kro_launcher/widgets/cards.hpp"
#include "kro_launcher/pages/news_page.hpp"
#include "kro_launcher/widgets/palette.hpp"
#include "kro_launcher/pages/play_page_cards.hpp"
#include "kro_launcher/widgets/progress_view.hpp"
#include "kro_launcher/releases/release_feed.hpp"
#include "kro_launcher/files/saves.hpp"
#include "kro_style/frames.hpp"

namespace kro_launcher {

using namespace kro_style;

namespace {


// Gold at alpha a, premultiplied.
constexpr Colour gold_at(std::uint8_t a) {
    return {static_cast<std::uint8_t>((212 * a + 127) / 255), static_cast<std::uint8_t>((166 * a + 127) / 255),
            static_cast<std::uint8_t>((74 * a + 127) / 255), a};
}

// Paints the picture, or a drawn scene in its place, then a dark shade on the left and three
// centred lines of title over it.
void banner(Context& look, const Art& art, const Rect& b, float w) {
    Painter p{ImGui::GetWindowDrawList(), &look};
    const float x0 = b.min.x, y0 = b.min.y, x1 = b.max.x, yb = b.max.y, hb = b.height();
    const CutOutline outline = cut_corners(b, art, 44, false);
    if (!paint_art(outline, p, art, "hero", b, WHITE)) {
        paint_gradient(outline, p, b, opaque(44, 68, 112), opaque(16, 24, 44), true);
        // The lowest 16% of the drawn scene is ground, and the three hoops stand on its upper
        // edge.
        const float g = yb - 0.16f * hb;
        paint_gradient(outline, p, {{x0, g}, {x1, yb}}, opaque(30, 58, 34), opaque(16, 34, 20), true);
        // f places a hoop across the width and k sets its centre's height above the ground, both
        // as fractions. The pole ends 0.07 of the banner's height below the centre, which is the
        // ring's radius, so it meets the ring without crossing it.
        for (auto [f, k] : {std::pair{0.62f, 0.55f}, {0.72f, 0.68f}, {0.82f, 0.50f}}) {
            const float X = x0 + f * w, Y = g - k * hb;
            p.list->AddLine({X, g}, {X, Y + 0.07f * hb}, to_im(BRONZE), 3.0f);
            p.list->AddCircle({X, Y}, 0.07f * hb, to_im(gold_at(217)), 48, 3.0f);
        }
    }
    // The shade fades out at 60% of the width, so the pale title on the left stays readable over
    // any picture.
    paint_gradient(outline, p, {{x0, y0}, {x0 + 0.6f * w, yb}}, Colour{7, 11, 19, 225}, TRANSPARENT, false);
    // The text scale is 1 at a height of 320. The 400 that play_layout allows at most gives 1.25,
    // while its least, 190, would give 0.59 and is held at 0.65.
    const float s = std::clamp(hb / 320.0f, 0.65f, 1.25f);
    const LaidText l1 = layout_text(look, "SKYVAULT", {TITLE, 20 * s}, PALE_GOLD, 6 * s);
    const LaidText l2 = layout_text(look, "DAZAR ARO", {HEADING, 66 * s}, PALE_GOLD, 0);
    const LaidText l3 = layout_text(look, "REMASTERED", {TITLE, 30 * s}, PALE_GOLD, 9 * s);
    const float cx = x0 + 0.25f * w;
    // The height of the stacked lines must use the same gaps as the positions below, 2 * s after
    // the first line and -4 * s after the second, or the block is no longer centred. The negative
    // gap pulls the last line up under the large one.
    const float H = l1.size.y + 2 * s + l2.size.y - 4 * s + l3.size.y;
    const float t = (y0 + yb) / 2 - H / 2;
    const float t3 = t + l1.size.y + 2 * s + l2.size.y - 4 * s;
    l1.paint(p, {cx - l1.size.x / 2, t});
    l2.paint(p, {cx - l2.size.x / 2, t + l1.size.y + 2 * s});
    l3.paint(p, {cx - l3.size.x / 2, t3});
    const ImU32 rule = to_im(gold_at(204));
    const float r1 = t + l1.size.y / 2, r3 = t3 + l3.size.y / 2;
    p.list->AddLine({cx - l1.size.x / 2 - 70 * s, r1}, {cx - l1.size.x / 2 - 14 * s, r1}, rule, 1.0f);
    p.list->AddLine({cx + l1.size.x / 2 + 14 * s, r1}, {cx + l1.size.x / 2 + 70 * s, r1}, rule, 1.0f);
    p.list->AddLine({cx - l3.size.x / 2 - 60 * s, r3}, {cx - l3.size.x / 2 - 12 * s, r3}, rule, 1.0f);
    p.list->AddLine({cx + l3.size.x / 2 + 12 * s, r3}, {cx + l3.size.x / 2 + 60 * s, r3}, rule, 1.0f);
    card_frame_default(p, b, 4, art, 44);
    look.record({"banner", "SKYVAULT DAZAR ARO REMASTERED", art.has("hero") ? "hero" : "drawn", std::nullopt, true, b,
                 false});
}

// Shows the account in the band: picture, name and links. xa is the left edge of the slot and ym
// the middle of the band. The account pointer aims into App's session and is null when nobody is
// signed in.
void account_slot(App& app, PageFrame& frame, Painter p, const Rect& band, float xa, float ym) {
    Context& look = frame.look;
    const Me* me = app.session ? &app.session->account : nullptr;
    // The circle: the account's picture when there is one, else the icon.
    const ImVec2 c{xa + 30, ym};
    std::optional<Texture> picture;
    if (me) picture = app.avatar(frame.waker, me->id);
    // Without a picture, or when shown_picture gives null, profile_avatar gets null. A non-null
    // result implies that picture holds a value, which is why its name can be read in the record
    // below.
    const kro_style::Texture* shown = picture ? shown_picture(app, look, *picture) : nullptr;
    profile_avatar(p, app.art, shown, c, 52);
    look.record({"account picture", me ? me->id : std::string(), shown != nullptr ? picture->name : "", std::nullopt,
                 true, {{c.x - 26, c.y - 26}, {c.x + 26, c.y + 26}}, false});
    const LaidText title = layout_text(look, "Account", {PROPORTIONAL, 14}, MUTED, 0);
    const float top = band.min.y + 14;
    title.paint(p, {xa + 72, top});
    std::string name;
    Colour colour = PARCHMENT;
    if (me) {
        name = me->name;
    } else if (app.sign_in_job || app.resume_job) {
        name = "Signing in...";
        colour = MUTED;
    } else {
        name = "Not signed in";
    }
    const LaidText laid = layout_text(look, name, {PROPORTIONAL, 19}, colour, 0);
    const float name_top = top + title.size.y + 1;
    laid.paint(p, {xa + 72, name_top});
    look.record({"label", name, name, colour, true, {{xa + 72, name_top}, {xa + 72 + laid.size.x, name_top + laid.size.y}}, false});
    if (me) {
        // The clickable area covers the picture and the name. It is at least 132 wide, so a very
        // short name still leaves a target of useful size.
        const Rect slot{{xa, band.min.y + 10}, {std::max(xa + 72 + laid.size.x, xa + 132), name_top + laid.size.y}};
        const ImVec2 saved = ImGui::GetCursorScreenPos();
        ImGui::SetCursorScreenPos(slot.min);
        const bool clicked = ImGui::InvisibleButton("account slot", slot.size());
        if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        ImGui::SetCursorScreenPos(saved);
        if (clicked) app.open_profile(frame.waker, me->id);
    }
    // The account's links under the name.
    const float yn = name_top + laid.size.y - 1;
    const ImVec2 saved = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos({xa + 72, yn});
    if (ImGui::BeginChild("account links", {160, 20}, false,
                          ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollWithMouse))
        account_links(app, frame, app.resume_job.has_value() || app.sign_in_job.has_value());
    ImGui::EndChild();
    ImGui::SetCursorScreenPos(saved);
}

}  // namespace

// Splits the area so that the banner takes 55% of what is left after the band and the gaps, held
// between 190 and 400. A height of 800 gives (800 - 120) * 0.55 = 374; a height of 400 would give
// 154 and gets 190. There is no lower limit for the panels, so they are what shrinks in a short
// window.
PlayLayout play_layout(const Rect& area) {
    const float x0 = area.min.x, y0 = area.min.y, x1 = area.max.x, y1 = area.max.y;
    const float w = x1 - x0, h = y1 - y0;
    const float hb = std::min(std::max((h - 88 - 32) * 0.55f, 190.0f), 400.0f);
    PlayLayout l;
    l.banner = {{x0, y0}, {x1, y0 + hb}};
    // Two gaps of 16 come off the width before it is shared as 44%, 28% and 28%. A width of 1032
    // leaves 1000 and gives panels of 440, 280 and 280.
    const float top = y0 + hb + 16, bottom = y1 - 104, w2 = w - 32;
    const float a = x0 + 0.44f * w2, b = a + 16 + 0.28f * w2;
    l.panels = {Rect{{x0, top}, {a, bottom}}, Rect{{a + 16, top}, {b, bottom}}, Rect{{b + 16, top}, {b + 16 + 0.28f * w2, bottom}}};
    l.band = {{x0, y1 - 88}, {x1, y1}};
    return l;
}

// The cards are the highest count of any slot, not a sum, and slots not in use are looked at too.
// With counts of 5 and 12 the text says up to 12.
std::pair<std::string, std::string> save_tile_text(const std::optional<SaveSummary>& save) {
    if (!save) return {"No save yet", "The game makes one when you start"};
    std::size_t used = 0;
    std::uint8_t cards = 0;
    for (const SlotSummary& s : save->slots) {
        used += s.in_use ? 1 : 0;
        cards = std::max(cards, s.cards);
    }
    return {fmt::format("{} of {} slots in use", used, save->slots.size()),
            fmt::format("Up to {} Skyvault cards collected", cards)};
}

// Only exactly one pack takes the singular, so none gives "0 packs on".
std::string install_tile_detail(std::size_t packs_on) {
    return fmt::format("Version {} · {} pack{} on", LAUNCHER_VERSION, packs_on, packs_on == 1 ? "" : "s");
}

// The refresh comes first because the last match and the save tile below read what it leaves on
// App.
void play_page(App& app, PageFrame& frame) {
    refresh_play_cache(app, std::chrono::steady_clock::now());
    Context& look = frame.look;
    const ImVec2 cursor = ImGui::GetCursorScreenPos();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const Rect area{cursor, {cursor.x + avail.x, cursor.y + avail.y}};
    const PlayLayout l = play_layout(area);
    const float w = area.width();
    Painter p{ImGui::GetWindowDrawList(), &look};

    banner(look, app.art, l.banner, w);

    // The play panel.
    const Rect& p1 = l.panels[0];
    const CutOutline o1 = cut_corners(p1, app.art, 36, false);
    // The gradient is painted only when the art set can't supply the panel. The frame goes on
    // afterwards in both cases, so it lies over the edge.
    if (!paint_art(o1, p, app.art, "panel", p1, WHITE)) paint_gradient(o1, p, p1, opaque(48, 37, 26), opaque(28, 21, 14), true);
    card_frame_default(p, p1, 4, app.art, 36);
    play_panel(app, frame, {{p1.min.x + 34, p1.min.y + 22}, {p1.max.x - 34, p1.max.y - 22}});

    const Rect body2 = play_page_card(look, app.art, l.panels[1], "Last played", PlayCardLook::Dark);
    last_match_body(look, app.art, body2, app.play_last_match);
    const Rect body3 = play_page_card(look, app.art, l.panels[2], "Latest update", PlayCardLook::Parchment);
    latest_update_body(app, frame, body3);

    // The band.
    const Rect& d = l.band;
    const float x0 = d.min.x, y1 = d.max.y, ym = (d.min.y + d.max.y) / 2;
    const CutOutline od = cut_corners(d, app.art, 30, false);
    paint_gradient(od, p, d, opaque(42, 32, 22), opaque(26, 19, 13), true);
    card_frame_default(p, d, 4, app.art, 30);
    const auto [value, detail] = save_tile_text(app.play_save);
    paint_info_tile(d.min.y, d.max.y, app.art, p, x0 + 20, "icon_profile",
                    {InfoLine{"Your save", MUTED, 14}, InfoLine{value, PARCHMENT, 19}, InfoLine{detail, MUTED, 14}});
    look.record({"label", value, value, PARCHMENT, true, d, false});
    look.record({"label", detail, detail, MUTED, true, d, false});
    // Each divider stands 20 to the left of the tile it introduces. The tiles start at 0.36 and
    // 0.6 of the width, and those fractions appear in both calls.
    const auto divider = [&](float x) { p.list->AddLine({x, d.min.y + 14}, {x, y1 - 14}, to_im(BRONZE), 1.0f); };
    divider(x0 + 0.36f * w - 20);
    const FeedState* feed = app.releases ? &*app.releases : nullptr;
    const Release* update = feed != nullptr ? available_update(*feed) : nullptr;
    // The plain "Installed" stays when no release feed has arrived or the feed holds an error. "Up
    // to date" is claimed only when a feed was read and offers no update.
    InfoLine install{"Installed", PARCHMENT, 19};
    if (update != nullptr)
        install = {fmt::format("Version {} is available", release_version_text(update->tag_name)), AMBER, 19};
    else if (feed != nullptr && feed->has_value())
        install.text = "Up to date";
    std::size_t on = 0;
    for (const auto& e : app.profile.packs) on += e.enabled ? 1 : 0;
    const std::string install_detail = install_tile_detail(on);
    paint_info_tile(d.min.y, d.max.y, app.art, p, x0 + 0.36f * w, "icon_install",
                    {InfoLine{"Installation", MUTED, 14}, install, InfoLine{install_detail, MUTED, 14}});
    look.record({"label", install.text, install.text, install.colour, true, d, false});
    look.record({"label", install_detail, install_detail, MUTED, true, d, false});
    divider(x0 + 0.6f * w - 20);
    account_slot(app, frame, p, d, x0 + 0.6f * w, ym);
    // The button is 208 by 44, set 24 in from the band's right edge and centred on its middle
    // line.
    game_files_button(app, frame, {{d.max.x - 232, ym - 22}, {d.max.x - 24, ym + 22}});
}

}  // namespace kro_launcher
