/*
 * Draws framed cards in ImGui, in two ways. begin_card and end_card wrap contents whose size is
 * known only once they are laid out, so a scope object carries the start position, the saved right
 * edges and a split draw list from one call to the other, and the fill is painted last yet lies
 * beneath. play_page_card instead takes a fixed rectangle and returns the part left for contents.
 * For the first kind the art decides the look: a cut frame with corner art, a plain rounded
 * rectangle without it.
 */
#include "kro_launcher/widgets/cards.hpp"

#include <imgui_internal.h>

#include <memory>
#include <vector>

#include "kro_launcher/widgets/page_text.hpp"
#include "kro_launcher/widgets/palette.hpp"
#include "kro_launcher/store/store_client.hpp"
#include "kro_style/frames.hpp"

#include <fmt/format.h>

namespace kro_launcher {

using namespace kro_style;

namespace {

constexpr Colour CARD_FILL = opaque(42, 33, 25);

}  // namespace

// Only the look without corner art carries a fill, which end_card dereferences when gold_line is
// false; a new look with gold_line off needs one as well.
CardLook card_look(const Art& art) {
    if (art.has_corner(true)) return {26, 26, 20, 20, std::nullopt, 0, BRONZE, 6, true};
    return {18, 18, 14, 14, CARD_FILL, 1, BRONZE, 6, false};
}

namespace detail {

struct CardScope {
    CardLook look;
    ImDrawList* list = nullptr;
    ImDrawListSplitter splitter;  // channel 0: beneath the contents
    ImVec2 start{};
    float saved_content_max = 0;
    float saved_work_max = 0;
};

// The caller holds the returned scope until it goes to end_card, which deletes it. Both calls must
// come in the same window, or the narrowed region and the open group stay behind.
CardScope* begin_card(Context&, const Art& art) {
    auto* s = new CardScope;
    s->look = card_look(art);
    s->list = ImGui::GetWindowDrawList();
    // Contents go to channel 1, so channel 0 can still be filled behind them once their size is
    // known.
    s->splitter.Split(s->list, 2);
    s->splitter.SetCurrentChannel(s->list, 1);
    s->start = ImGui::GetCursorScreenPos();
    const float ow = s->look.outline_width;
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // Contents that claim the available width stop at the right margin.
    s->saved_content_max = window->ContentRegionRect.Max.x;
    s->saved_work_max = window->WorkRect.Max.x;
    window->ContentRegionRect.Max.x -= s->look.margin_right + ow;
    window->WorkRect.Max.x -= s->look.margin_right + ow;
    ImGui::SetCursorScreenPos({s->start.x + s->look.margin_left + ow, s->start.y + s->look.margin_top + ow});
    ImGui::BeginGroup();
    return s;
}

Response end_card(Context& context, const Art& art, CardScope* raw) {
    std::unique_ptr<CardScope> s(raw);
    ImGui::EndGroup();
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    window->ContentRegionRect.Max.x = s->saved_content_max;
    window->WorkRect.Max.x = s->saved_work_max;
    const float ow = s->look.outline_width;
    // The group just ended is the last item here, so its corner has to be read before the Dummy
    // below takes that place.
    const ImVec2 inner_max = ImGui::GetItemRectMax();
    const Rect outer{s->start, {inner_max.x + s->look.margin_right + ow, inner_max.y + s->look.margin_bottom + ow}};
    // Going back to the start and placing a Dummy of the outer size makes the whole card, margins
    // included, one item for hovering and for the layout after it.
    ImGui::SetCursorScreenPos(s->start);
    ImGui::Dummy(outer.size());
    Response r;
    r.hovered = ImGui::IsItemHovered();
    r.rect = outer;

    Painter p{s->list, &context};
    if (s->look.gold_line) {
        // The frame lies over the contents; the dark fill beneath them.
        card_frame(p, outer, 6, art, 30, true);
        s->splitter.SetCurrentChannel(s->list, 0);
        const CutOutline cut = cut_corners(outer, art, 30, true);
        s->list->AddConvexPolyFilled(cut.data(), 8, to_im(CARD_FILL));
    } else {
        s->splitter.SetCurrentChannel(s->list, 0);
        s->list->AddRectFilled(outer.min, outer.max, to_im(*s->look.fill), s->look.radius);
        stroke_rect(p, outer, s->look.radius, s->look.outline, s->look.outline_width, true);
    }
    s->splitter.Merge(s->list);
    context.record({"card", "", "", std::nullopt, true, outer, false});
    return r;
}

}  // namespace detail

Rect play_page_card(Context& context, const Art& art, const Rect& rect, std::string_view title, PlayCardLook look) {
    Painter p{ImGui::GetWindowDrawList(), &context};
    const float x0 = rect.min.x, y0 = rect.min.y, x1 = rect.max.x, y1 = rect.max.y;
    const CutOutline outline = cut_corners(rect, art, 32, true);
    if (!paint_art(outline, p, art, "parchment_nosketch", rect, WHITE))
        paint_gradient(outline, p, rect, opaque(232, 219, 189), opaque(214, 196, 156), true);
    const bool parchment = look == PlayCardLook::Parchment;
    const LaidText laid = layout_text(context, title, {HEADING, 14}, parchment ? DARK_INK : PALE_GOLD, 1.5f);
    // With y0 = 100 and a title 20 high the rule lies at 143, and the returned contents area
    // starts 12 lower, at 155.
    const float yd = y0 + 16 + laid.size.y + 7;
    if (parchment) {
        if (const Texture* sketch = art.get("parchment")) paint_image_fade(outline, p, *sketch, rect, 0.2f);
        laid.paint(p, {x0 + 18, y0 + 16});
        faded_line(p, x0 + 10, x1 - 10, yd, 1.2f, RULE_INK);
    } else {
        paint_gradient(outline, p, {{x0, y0}, {x1, yd}}, opaque(51, 39, 26), opaque(36, 27, 18), true);
        p.list->AddLine({x0, yd}, {x1, yd}, to_im(BRONZE), 1.5f);
        laid.paint(p, {x0 + 18, y0 + 16});
    }
    card_frame(p, rect, 4, art, 32, true);
    context.record({"play card", std::string(title), std::string(title), laid.colour, true, rect, false});
    return {{x0 + 18, yd + 12}, {x1 - 18, y1 - 12}};
}

RichText gold_heading(std::string_view text, float size) { return {std::string(text), HEADING, size, GOLD}; }

std::optional<std::string> version_requirement_note(const Collection& collection) {
    const auto own = kro_packs::semver::Version::parse(LAUNCHER_VERSION);
    std::vector<std::string> named;
    // An item is passed over when it is not listed or when it fits this launcher. If the
    // launcher's own version does not parse, each listed item is named.
    for (const CollectionItem& item : collection.items)
        if (item.listed && !(own && engine_fits(item, *own)))
            named.push_back(fmt::format("{} ({})", item.name, item.engine));
    if (named.empty()) return std::nullopt;
    return fmt::format("Needs another remaster version: {}.", fmt::join(named, ", "));
}

}  // namespace kro_launcher
