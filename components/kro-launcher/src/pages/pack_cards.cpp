/*
 * Draws the cards of the resource pack pages with ImGui: rows for the packs of a profile, a card
 * of warnings and overlaps, store listings, collections and shared packs. ImGui is immediate, so a
 * card is built again each frame from the data it is handed. A click does not act at once: it is
 * written into a request or slots value that the caller reads once the card is drawn. For
 * collections that reader is collection_requests, which turns the filled slots into calls on App.
 * Tags, links, checkboxes and stars are also reported through look.record with their rectangle and
 * click state.
 */
#include "kro_launcher/pages/pack_cards.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include <fmt/format.h>
#include <kro_formats/text_helpers.hpp>

#include "kro_launcher/pages/account_panels.hpp"
#include "kro_launcher/widgets/cards.hpp"
#include "kro_launcher/widgets/page_text.hpp"
#include "kro_launcher/widgets/progress_view.hpp"
#include "kro_launcher/widgets/release_notes_view.hpp"
#include "kro_launcher/pages/setup_cards.hpp"

namespace kro_launcher {

using namespace kro_style;

namespace {

// Stars above the rating are painted in this colour; star_rating halves its alpha again when the
// stars are disabled, 153 becoming 76.
constexpr Colour STAR_OFF{84, 64, 25, 153};

// The width a button of the style takes for an icon or, without the art,
// its label.
float button_width(const Art& art, std::string_view icon, std::string_view text) {
    const ImGuiStyle& style = ImGui::GetStyle();
    // Without the art the label is measured instead, so the row still ends at the right edge when
    // an icon failed to load.
    const float face = art.get(icon) != nullptr ? 18.0f : ImGui::CalcTextSize(text.data(), text.data() + text.size()).x;
    return face + style.FramePadding.x * 2;
}

}  // namespace

// The Dummy both reserves the space in the layout and becomes ImGui's last item. item_rect() and a
// caller's IsItemHovered() right after the call, as in collection_card, therefore refer to the
// tag. Painting goes straight to the draw list and adds no item of its own.
void tag(Context& look, std::string_view text, Colour fg, Colour bg) {
    const LaidText laid = layout_text(look, text, {PROPORTIONAL, look.look.theme.style(TextRole::Body).size}, fg, 0.0f);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(laid.size);
    Painter p{ImGui::GetWindowDrawList(), &look};
    p.list->AddRectFilled(at, {at.x + laid.size.x, at.y + laid.size.y}, to_im(bg), 2.0f);
    laid.paint(p, at);
    look.record({"tag", std::string(text), std::string(text), fg, true, item_rect(), false});
}

// An invisible button takes the clicks and the text is painted over its place, so the link looks
// like plain text until it is hovered. The id is separate from the text, as several cards may show
// the same words.
bool link_button(Context& look, std::string_view text, const char* tip, std::string_view id) {
    const LaidText laid =
        layout_text(look, text, {PROPORTIONAL, look.look.theme.style(TextRole::Body).size}, PALE_GOLD, 0.0f);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const std::string ident(id);
    // ImGui asserts on an invisible button without a size, so an empty text still gets one pixel
    // each way.
    const bool clicked = ImGui::InvisibleButton(ident.c_str(), {std::max(laid.size.x, 1.0f), std::max(laid.size.y, 1.0f)});
    const bool hovered = ImGui::IsItemHovered();
    Painter p{ImGui::GetWindowDrawList(), &look};
    laid.paint(p, at);
    if (hovered) {
        p.list->AddLine({at.x, at.y + laid.size.y - 1}, {at.x + laid.size.x, at.y + laid.size.y - 1}, to_im(PALE_GOLD));
        // The tip goes through "%s" so that a percent sign in it is not read as a format.
        ImGui::SetTooltip("%s", tip);
    }
    look.record({"button", ident, std::string(text), PALE_GOLD, true, item_rect(), clicked});
    return clicked;
}

namespace {

// The right edge of the content region on the screen.
float right_edge() { return ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x; }

// The next item on this line at the screen's x, never left of where the line stands.
void place_at(float x) {
    ImGui::SameLine();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // With a long title before it, the item starts after the title instead of being drawn over it,
    // even if it then passes the right edge.
    ImGui::SetCursorScreenPos({std::max(x, at.x), at.y});
}

// The width a button takes for its face: its image and label.
float face_width(Context& look, const Button& b) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const float size = b.label.size > 0.0f ? b.label.size : look.look.theme.style(TextRole::Body).size;
    return style.FramePadding.x * 2 + (b.image != nullptr ? b.image_side + style.ItemInnerSpacing.x : 0) +
           layout_text(look, b.label.text, {b.label.family, size}, WHITE, 0.0f).size.x;
}

}  // namespace

// ---- Your packs ---------------------------------------------------------------

void pack_row_buttons(Context& look, const Art& art, PackRequest& request, std::size_t index, std::size_t count) {
    struct Face {
        std::string_view icon, text, tip;
        bool enabled;
        PackAction action;
    };
    // Up is disabled on the first row and Down on the last, so with two packs row 0 offers only
    // Down and row 1 only Up, besides Remove.
    const Face faces[] = {
        {"icon_delete", "Remove", "Delete the pack from the packs folder", true, PackAction::Remove},
        {"icon_down", "Down", "Move the pack down", index + 1 < count, PackAction::Down},
        {"icon_up", "Up", "Move the pack up (above wins)", index > 0, PackAction::Up},
    };
    // Laid out from the right edge leftwards: "Remove" at the edge.
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    float total = 0;
    for (const Face& f : faces) total += button_width(art, f.icon, f.text) + spacing;
    // The sum counts one gap too many, which is given back here. Three buttons 30 wide with a gap
    // of 8 sum to 114, and the row starts 106 left of the edge: 90 for the buttons and 16 for two
    // gaps.
    place_at(right_edge() - total + spacing);
    // The buttons have the same labels on every row, so the index keeps their ImGui ids apart.
    ImGui::PushID(static_cast<int>(index));
    // ImGui lays items out from left to right, so the array is walked backwards to leave Remove,
    // its first entry, at the edge.
    for (int i = 2; i >= 0; --i) {
        const Face& f = faces[i];
        if (i < 2) ImGui::SameLine();
        if (icon_button_tip(look, art, f.icon, f.text, f.tip, f.enabled).clicked) request = {{index, f.action}};
    }
    ImGui::PopID();
}

void packs_empty_card(Context& look) {
    // A Dummy as wide as the available space and without height makes the card's content span the
    // full width, however short its text is. The other cards begin the same way.
    ImGui::Dummy({ImGui::GetContentRegionAvail().x, 0});
    line(look, "No packs installed yet.", MUTED);
}

// The pack is null when the profile lists an id that is not installed. The header then shows the
// id as its name and the checkbox is disabled, but the row buttons still work, so the entry can be
// moved or taken off the list.
void pack_card_header(Context& look, const Art& art, const kro_packs::Entry& entry, const kro_packs::InstalledPack* pack,
                      PackRequest& request, std::size_t index, std::size_t count) {
    const std::string name = pack != nullptr ? pack->pack.name : entry.id;
    // The checkbox edits this copy. The profile entry changes only when the caller applies the On
    // or Off request.
    bool on = entry.enabled;
    ImGui::PushID(static_cast<int>(index));
    ImGui::BeginDisabled(pack == nullptr);
    const bool changed = ImGui::Checkbox("##on", &on);
    ImGui::EndDisabled();
    ImGui::PopID();
    look.record({"check", name, on ? "on" : "off", std::nullopt, pack != nullptr, item_rect(), changed});
    if (changed && pack != nullptr) request = {{index, on ? PackAction::On : PackAction::Off}};
    ImGui::SameLine();
    label(look, gold_heading(name, 21));
    if (pack != nullptr && pack->pack.kind == kro_packs::Kind::Gameplay) {
        ImGui::SameLine();
        tag(look, " Gameplay ", INK, AMBER);
    }
    pack_row_buttons(look, art, request, index, count);
}

void pack_card(Context& look, const Art& art, const kro_packs::Entry& entry, const kro_packs::InstalledPack* pack,
               PackRequest& request, std::size_t index, std::size_t count,
               const std::map<std::string, std::string>& summaries) {
    ImGui::Dummy({ImGui::GetContentRegionAvail().x, 0});
    pack_card_header(look, art, entry, pack, request, index, count);
    if (pack == nullptr) {
        line(look, "Not installed: listed in the profile, but not in the packs folder.", AMBER);
        return;
    }
    const kro_packs::Pack& p = pack->pack;
    std::string facts = fmt::format("{}  {}", p.id, p.version);
    if (!p.authors.empty()) facts += fmt::format("  by {}", fmt::join(p.authors, ", "));
    line(look, std::move(facts), MUTED);
    if (!p.description.empty()) line(look, p.description);
    // A pack without a summary yet gets an empty text after "Changes:", so the line stays and the
    // card keeps its height when the summary arrives.
    const auto it = summaries.find(entry.id);
    line(look, fmt::format("Changes: {}", it != summaries.end() ? it->second : std::string()), MUTED);
}

std::string overlaps_heading(std::size_t count) { return fmt::format("Where packs overlap ({})", count); }

// Order and length are kept. An id without a known name stands for itself, so a pack missing from
// the map still shows up in the line.
std::vector<std::string> names_or_ids(const std::vector<std::string>& ids,
                                      const std::map<std::string, std::string>& names) {
    std::vector<std::string> out;
    out.reserve(ids.size());
    for (const auto& id : ids) {
        auto it = names.find(id);
        out.push_back(it != names.end() ? it->second : id);
    }
    return out;
}

// Gives at most OVERLAP_LINES lines. Each is the overlap's first part, a colon and the packs
// joined with " over ", so ids a and b named Alpha and Beta give "Alpha over Beta".
std::vector<std::string> overlap_lines(const kro_packs::OverlapList& overlaps,
                                       const std::map<std::string, std::string>& names) {
    std::vector<std::string> lines;
    const std::size_t n = std::min(overlaps.size(), OVERLAP_LINES);
    lines.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        lines.push_back(
            fmt::format("{}: {}", overlaps[i].first, fmt::join(names_or_ids(overlaps[i].second, names), " over ")));
    return lines;
}

// Warnings come first and are always visible; overlaps sit in a section that the user opens. The
// caller shows this card only when one of the three lists has something in it.
void packs_problems_card(Context& look, const kro_packs::InstalledPacks& installed,
                         const std::vector<std::string>& profile_warnings, const kro_packs::OverlapList& overlaps) {
    ImGui::Dummy({ImGui::GetContentRegionAvail().x, 0});
    for (const std::string& w : profile_warnings) line(look, w, AMBER);
    // Resolving the profile scans the folder too: its warnings are shown once.
    for (const std::string& w : installed.warnings)
        if (std::find(profile_warnings.begin(), profile_warnings.end(), w) == profile_warnings.end())
            line(look, w, AMBER);
    if (overlaps.empty()) return;
    std::map<std::string, std::string> names;
    for (const auto& [id, pack] : installed.packs) names.emplace(id, pack.pack.name);
    // The count is that of all overlaps, while overlap_lines may show fewer. The heading is also
    // the header's ImGui id, so its open state belongs to this exact text.
    const std::string heading = overlaps_heading(overlaps.size());
    const bool open = ImGui::CollapsingHeader(heading.c_str());
    look.record({"section", heading, heading, std::nullopt, true, item_rect(), false});
    if (!open) return;
    for (std::string& l : overlap_lines(overlaps, names)) line(look, std::move(l));
}

// ---- Store -------------------------------------------------------------------

std::string store_empty_text(std::string_view search, const std::optional<std::string>& kind) {
    // A search of blanks counts as no search. Only without a search and without a kind filter does
    // an empty list mean that the store itself is empty.
    return kro_formats::text::ascii_trim(search).empty() && !kind ? "No packs in the store yet." : "No packs match.";
}

void store_empty_card(Context& look, const PacksState& state) {
    ImGui::Dummy({ImGui::GetContentRegionAvail().x, 0});
    line(look, store_empty_text(state.store_search, state.pack_kind), MUTED);
}

// Returns the label and whether the button can be pressed. A running install disables Install and
// Update but keeps their labels; Installed and the engine case are never pressable.
std::pair<std::string, bool> install_button_face(const ListingState& state, bool installing) {
    if (std::holds_alternative<NotInstalled>(state)) return {"Install", !installing};
    if (std::holds_alternative<UpdateAvailable>(state)) return {"Update", !installing};
    if (std::holds_alternative<Installed>(state)) return {"Installed", false};
    // The last alternative is taken without a test. std::get throws if the state holds anything
    // but NeedsEngine, so a new alternative needs its own branch above this line.
    return {fmt::format("Needs VEVO {}", std::get<NeedsEngine>(state).engine), false};
}

// Draws five stars, the first ones up to the given rating lit, and returns the clicked star from 1
// to 5. Nothing is stored here: the lit stars follow the argument, so a click shows only once the
// caller passes a new rating.
StarClick star_rating(Context& look, std::string_view id, std::uint8_t stars, bool enabled) {
    StarClick out;
    const float side = 18.0f;
    for (std::uint8_t i = 1; i <= 5; ++i) {
        if (i > 1) ImGui::SameLine(0, 1);
        // The part before ## differs per star and the part after it per listing, which makes each
        // star's id unique on the page.
        const std::string ident = fmt::format("\u2605{}##{}", i, id);
        ImGui::BeginDisabled(!enabled);
        const bool clicked = ImGui::InvisibleButton(ident.c_str(), {side, side}) && enabled;
        ImGui::EndDisabled();
        // Read straight after the button, while that is still the last item; the star's centre and
        // the record both rest on it.
        const Rect r = item_rect();
        // ImGui does not report hovering on disabled items by default; the flag lets the tip show
        // on stars that cannot be clicked.
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%d of 5", i);
        // A five-pointed star as a fan of triangles around its centre (the
        // interface font has no star glyph).
        Colour c = i <= stars ? GOLD : STAR_OFF;
        if (!enabled) c.a = static_cast<std::uint8_t>(c.a / 2);
        ImDrawList* list = ImGui::GetWindowDrawList();
        const ImVec2 m = r.centre();
        ImVec2 points[10];
        for (int k = 0; k < 10; ++k) {
            // The angle starts at minus a quarter turn, which is straight up as y grows downwards,
            // and goes on in steps of 36 degrees. Even points are tips at radius 8.64 and odd
            // points are notches at 3.6, for a side of 18.
            const float a = -1.5707964f + static_cast<float>(k) * 0.62831855f;
            const float radius = k % 2 == 0 ? side * 0.48f : side * 0.2f;
            points[k] = {m.x + radius * std::cos(a), m.y + radius * std::sin(a)};
        }
        // The modulo joins the last point to the first, 9 to 0, and so closes the outline.
        for (int k = 0; k < 10; ++k) list->AddTriangleFilled(m, points[k], points[(k + 1) % 10], to_im(c));
        look.record({"button", ident, "\u2605", c, enabled, r, clicked});
        if (clicked) {
            out.clicked = true;
            out.stars = i;
        }
    }
    return out;
}

// Draws one store listing and writes what was clicked into the slots: install, profile, rating or
// report. Rating and reporting appear only when signed in, and the stars take clicks only for an
// installed pack while no account job is busy.
void listing_card(Context& look, const Art& art, const Listed& listed, const ListingView& view, StoreSlots& slots) {
    ImGui::Dummy({ImGui::GetContentRegionAvail().x, 0});
    // The mask keeps the low 31 bits, so the number fits a non-negative int. The pack's id is
    // pushed as well, which keeps two listings apart even if those bits agree.
    ImGui::PushID(static_cast<int>(listed.listing & 0x7fffffff));
    ImGui::PushID(listed.id.c_str());
    // The header: name, kind tag, install button at the right edge.
    label(look, gold_heading(listed.name, 21));
    if (listed.kind == "Gameplay") {
        ImGui::SameLine();
        tag(look, " Gameplay ", INK, AMBER);
    }
    {
        const auto [text, enabled] = install_button_face(view.state, view.installing);
        Button b = art_button(art, "icon_download", text, 17);
        // The width is measured from the same Button that is drawn next, so "Install" and the
        // longer "Needs VEVO" text both end at the right edge.
        place_at(right_edge() - face_width(look, b));
        if (add_button(look, b, enabled, nullptr, fmt::format("{}##install", text)).clicked) slots.install = listed;
    }
    // The author line.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {4, ImGui::GetStyle().ItemSpacing.y});
    line(look, "by", MUTED);
    ImGui::SameLine();
    if (link_button(look, listed.author.name, "Their profile", fmt::format("{}##author", listed.author.name)))
        slots.profile = listed.author.id;
    ImGui::SameLine();
    line(look, fmt::format("\u00b7  {}", listing_facts(listed)), MUTED);
    ImGui::PopStyleVar();
    if (view.signed_in) {
        line(look, "Your rating", MUTED);
        ImGui::SameLine();
        const StarClick click = star_rating(look, listed.id, view.my_stars, !view.account_busy && view.installed);
        if (click.clicked) slots.rating = RatingRequest{listed.id, listed.listing, click.stars};
        if (!view.installed) {
            ImGui::SameLine();
            line(look, "(install it to rate it)", MUTED);
        }
        ImGui::SameLine();
        if (add_button(look, Button{{"Report", PROPORTIONAL, look.look.theme.style(TextRole::Small).size}}, true,
                       nullptr, "Report##listing")
                .clicked)
            slots.report = ReportRequest{
                listed.listing, fmt::format("{} {} by {}", listed.name, listed.version, listed.author.name)};
    }
    if (!listed.description.empty())
        wrapped_label(look, "label", listed.description, PROPORTIONAL, look.look.theme.style(TextRole::Body).size,
                      look.look.theme.text_colour);
    // Progress is null unless the caller has a download to show for this listing.
    if (view.progress != nullptr) show_progress(look, *view.progress, "Downloading");
    ImGui::PopID();
    ImGui::PopID();
}

std::string no_collections_text(std::string_view search) {
    return kro_formats::text::ascii_trim(search).empty() ? "No collections in the store yet." : "No collections match.";
}

// ---- Collections and shared packs ----------------------------------------------

std::string collection_facts(const CollectionSummary& c) {
    // Keeps at most ten characters, which is the date part of an ISO 8601 timestamp; a shorter
    // text is used whole.
    const std::string date = c.updated.size() > 10 ? c.updated.substr(0, 10) : c.updated;
    return fmt::format("{}  \u00b7  updated {}", c.packs == 1 ? std::string("1 pack") : fmt::format("{} packs", c.packs),
                       date);
}

void collection_card(App& app, Context& look, const CollectionSummary& c, bool mine, CollectionSlots& slots) {
    const PacksState& state = app.packs;
    // A pack install and a collection install block each other, so either one disables the button
    // on every collection card.
    const bool busy = state.install_job.has_value() || state.collection_install_job.has_value();
    const bool shown = state.shown_collections.contains(c.id);
    ImGui::Dummy({ImGui::GetContentRegionAvail().x, 0});
    ImGui::PushID(c.id.c_str());
    label(look, gold_heading(c.name, 21));
    if (!c.complete) {
        ImGui::SameLine();
        tag(look, " Incomplete ", INK, AMBER);
        // Asks about the tag just drawn, so this has to stay directly after it.
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("A pack in it is no longer in the store; the rest still install");
    }
    // The buttons from the right edge leftwards: the first listed is the
    // rightmost.
    struct Face {
        Button button;
        bool enabled;
        std::string id;
        std::function<void()> act;
    };
    const float small = look.look.theme.style(TextRole::Body).size;
    std::vector<Face> faces;
    faces.push_back({art_button(app.art, "icon_download", "Install collection", 17), !busy, "Install collection",
                     [&] { slots.install = c.id; }});
    // Report is offered only to someone logged in and not on their own collection; removal from
    // the store is offered only on one's own.
    if (app.session && !mine)
        faces.push_back({Button{{"Report", PROPORTIONAL, small}}, true, "Report##collection",
                         [&] { slots.report = {{c.id, c.name}}; }});
    const std::string toggle = shown ? "Hide packs" : "Show packs";
    faces.push_back({Button{{toggle, PROPORTIONAL, small}}, true, toggle, [&] { slots.toggle = c.id; }});
    if (mine)
        faces.push_back({Button{{"Remove from the store", PROPORTIONAL, small}}, !state.collection_delete_job,
                         "Remove from the store", [&] { slots.remove = {{c.id, c.name}}; }});
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    // Starts one gap below zero, since n buttons have n - 1 gaps between them. Three of 100 with a
    // gap of 8 give -8 + 3 * 108 = 316.
    float total = -spacing;
    for (const Face& f : faces) total += face_width(look, f.button) + spacing;
    place_at(right_edge() - total);
    // Counts down without going below zero, which an unsigned index cannot do: the test compares
    // first and then decrements, so the body sees size - 1 down to 0.
    for (std::size_t i = faces.size(); i-- > 0;) {
        if (i + 1 < faces.size()) ImGui::SameLine();
        if (add_button(look, faces[i].button, faces[i].enabled, nullptr, faces[i].id).clicked && faces[i].enabled)
            faces[i].act();
    }
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {4, ImGui::GetStyle().ItemSpacing.y});
    line(look, "by", MUTED);
    ImGui::SameLine();
    if (link_button(look, c.author.name, "Their profile", fmt::format("{}##author", c.author.name)))
        slots.profile = c.author.id;
    ImGui::SameLine();
    line(look, fmt::format("\u00b7  {}", collection_facts(c)), MUTED);
    ImGui::PopStyleVar();
    if (!c.description.empty()) line(look, c.description);
    // The details are either an error or a list of packs. Until they arrive the map has no entry
    // for the id, and the branch below shows dots while the job runs.
    if (const auto it = state.collection_details.find(c.id); shown && it != state.collection_details.end()) {
        if (!it->second) {
            line(look, it->second.error(), AMBER);
        } else {
            ImGui::Dummy({0, 4});
            std::size_t n = 0;
            for (const CollectionItem& item : it->second->items) {
                std::string text = fmt::format("{}.  {}  {}", ++n, item.name, item.version);
                if (!item.enabled) text += "  (off)";
                if (!item.listed) text += "  (no longer in the store)";
                // A pack that left the store stays in the numbered list, in the warning colour, so
                // the numbers still match the collection's order.
                line(look, std::move(text), item.listed ? PARCHMENT : AMBER);
            }
            if (auto note = version_requirement_note(*it->second)) line(look, std::move(*note), AMBER);
        }
    } else if (shown && state.collection_detail_jobs.contains(c.id)) {
        line(look, "...", MUTED);
    }
    ImGui::PopID();
}

// Carries out the clicks that collection_card left in the slots. It is kept out of the card
// because these calls change the very state the card draws from.
void collection_requests(App& app, const WakerHandle& waker, const CollectionSlots& slots) {
    PacksState& state = app.packs;
    if (slots.install) app.install_collection(waker, *slots.install);
    if (slots.profile) app.open_profile(waker, *slots.profile);
    if (slots.report) app.open_report("collection", slots.report->first, slots.report->second);
    if (slots.toggle) {
        // erase returns 0 when the collection was not shown, so that case shows it and asks for
        // its details. Otherwise the erase has already hidden it and nothing is requested.
        if (state.shown_collections.erase(*slots.toggle) == 0) {
            state.shown_collections.insert(*slots.toggle);
            app.request_collection(waker, *slots.toggle);
        }
    }
    if (slots.remove) app.delete_collection(waker, slots.remove->first, slots.remove->second);
}

std::string shared_pack_facts(const Listed& listed) {
    return fmt::format("{}  \u00b7  {}  \u00b7  {}", listed.version, rating_text(listed.rating),
                       installs_text(listed.installs));
}

void shared_pack_card(Context& look, const Listed& listed) {
    ImGui::Dummy({ImGui::GetContentRegionAvail().x, 0});
    ImGui::PushID(static_cast<int>(listed.listing & 0x7fffffff));
    shared_pack_header(look, listed);
    line(look, shared_pack_facts(listed), MUTED);
    if (!listed.description.empty())
        wrapped_label(look, "label", listed.description, PROPORTIONAL, look.look.theme.style(TextRole::Body).size,
                      look.look.theme.text_colour);
    ImGui::PopID();
}

}  // namespace kro_launcher
