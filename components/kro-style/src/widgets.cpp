/*
 * Draws the themed buttons, labels, wrapped text and combo boxes on top of ImGui, and reports each
 * one to the Context. The widgets share one path: measure the text, submit an ImGui item of that
 * size to get layout and input, paint over the item's rectangle only if it is visible, and call
 * context.record whether or not it was painted. Combos differ in that ImGui draws the frame and
 * only the arrow is painted here. Calls belong inside an ImGui window, since the cursor, draw list
 * and last item are read from ImGui's current state.
 */
#include "kro_style/widgets.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <unordered_map>

#include "kro_os/print.hpp"

namespace kro_style {

namespace {

// A size of zero or less stands for "not given" and falls back to the Body size, whatever family
// the text uses.
float text_size(const Context& context, const RichText& t) {
    return t.size > 0.0f ? t.size : context.look.theme.style(TextRole::Body).size;
}

// Takes the draw list of the window current at the time of the call, so a painter should not be
// kept across a change of window.
Painter painter(Context& context) { return {ImGui::GetWindowDrawList(), &context}; }

// Reads ImGui's last item, so it has to be called before another item is submitted.
Rect item_rect() { return {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()}; }

}  // namespace

Button gold_button(std::string_view text, float size) {
    Button b;
    b.label = {std::string(text), HEADING, size, INK};
    // A set fill replaces the fill of every state in add_button, so hovering or pressing this
    // button changes only its outline.
    b.fill = GOLD;
    b.radius = 6.0f;
    return b;
}

Button art_button(const Art& art, std::string_view name, std::string_view text, float size) {
    Button b = gold_button(text, size);
    // Without the texture the button stays a plain gold one with its text. The button only borrows
    // the texture, which must live until the button has been drawn.
    if (const Texture* t = art.get(name)) {
        b.image = t;
        b.image_side = size;
        b.image_tint = INK;
    }
    return b;
}

Button icon_button(const Context& context, const Art& art, std::string_view icon, std::string_view label_text) {
    Button b;
    const TextStyle& style = context.look.theme.style(TextRole::Button);
    b.label = {std::string(label_text), style.family, style.size, std::nullopt};
    if (const Texture* t = art.get(icon)) {
        b.image = t;
        b.image_side = 16.0f;
        b.image_tint = PARCHMENT;
    }
    return b;
}

namespace {

struct ButtonLayout {
    LaidText text;
    float gap = 0.0f;
    float image = 0.0f;
    ImVec2 outer{};
};

// The one place where a button's size is worked out, so that button_width and add_button agree as
// long as the ImGui style is the same for both calls.
ButtonLayout button_layout(const Context& context, const Button& button) {
    const Theme& theme = context.look.theme;
    const ImGuiStyle& style = ImGui::GetStyle();
    ButtonLayout b;
    b.text = layout_text(context, button.label.text, {button.label.family, text_size(context, button.label)},
                         button.label.colour.value_or(theme.text_colour), 0.0f);
    // The gap exists only between an image and a text. With padding 16, a 16 wide image, a gap of
    // 4 and a 40 wide text, the outer width is 32 + 16 + 4 + 40 = 92; an image alone gives 32 + 16
    // = 48.
    b.gap = button.image != nullptr && !button.label.text.empty() ? style.ItemInnerSpacing.x : 0.0f;
    b.image = button.image != nullptr ? button.image_side : 0.0f;
    b.outer = {style.FramePadding.x * 2 + b.image + b.gap + b.text.size.x,
               style.FramePadding.y * 2 + std::max(b.image, b.text.size.y)};
    b.outer.x = std::max(b.outer.x, button.min_width);
    b.outer.y = std::max(b.outer.y, button.min_height);
    return b;
}

}  // namespace

float button_width(const Context& context, const Button& button) { return button_layout(context, button).outer.x; }

Response add_button(Context& context, const Button& button, bool enabled, const char* tooltip, std::string_view id) {
    const Theme& theme = context.look.theme;
    const ImGuiStyle& style = ImGui::GetStyle();
    const ButtonLayout layout = button_layout(context, button);
    const LaidText& text = layout.text;
    const float gap = layout.gap;
    const float image = layout.image;
    const ImVec2 outer = layout.outer;

    // ImGui tells items apart by this string, so two buttons with the same label in one ID scope
    // need different ids.
    const std::string ident(id.empty() ? std::string_view(button.label.text) : id);
    ImGui::BeginDisabled(!enabled);
    // The toolkit refuses an empty item (a button squeezed to nothing by a small window).
    const bool clicked = ImGui::InvisibleButton(ident.empty() ? "##button" : ident.c_str(),
                                                {std::max(outer.x, 1.0f), std::max(outer.y, 1.0f)});
    // Closed before the painting below, so ImGui's own dimming does not cover it; the dim lambda
    // applies DisabledAlpha by hand instead.
    ImGui::EndDisabled();
    Response r;
    r.clicked = clicked && enabled;
    // ImGui reports no hover on a disabled item unless asked to; the flag lets a disabled button
    // still show its tooltip.
    r.hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
    r.held = enabled && ImGui::IsItemActive();
    r.focused = ImGui::IsItemFocused();
    r.rect = item_rect();
    if (tooltip != nullptr && r.hovered) ImGui::SetTooltip("%s", shown_text(tooltip).c_str());

    if (ImGui::IsItemVisible()) {
        Painter p = painter(context);
        const WidgetLook& look = !enabled ? theme.inactive : r.held ? theme.active : r.hovered ? theme.hovered
                                                                                              : theme.inactive;
        const float radius = button.radius.value_or(theme.corner_radius);
        const float alpha = enabled ? 1.0f : style.DisabledAlpha;
        // Scales all four channels because the colour is premultiplied. At 0.6, {100, 100, 100,
        // 200} becomes {60, 60, 60, 120}, and both come out of straight() as 128 grey; scaling
        // alpha alone would brighten the colour.
        const auto dim = [alpha](Colour c) {
            return Colour{static_cast<std::uint8_t>(c.r * alpha), static_cast<std::uint8_t>(c.g * alpha),
                          static_cast<std::uint8_t>(c.b * alpha), static_cast<std::uint8_t>(c.a * alpha)};
        };
        const Colour fill = button.fill.value_or(look.weak_fill);
        p.list->AddRectFilled(r.rect.min, r.rect.max, to_im(dim(fill)), round_radius(radius));
        stroke_rect(p, r.rect, radius, dim(look.outline), look.outline_width, true);
        // Image, gap and text are centred as one block, which matters when a minimum width makes
        // the button wider than its content: 60 of content in a 100 wide button starts 20 from the
        // left edge.
        const float content = image + gap + text.size.x;
        float x = r.rect.min.x + (r.rect.width() - content) / 2.0f;
        const float cy = r.rect.centre().y;
        if (button.image != nullptr) {
            p.list->AddImage(button.image->id(), {x, cy - image / 2}, {x + image, cy + image / 2}, {0, 0}, {1, 1},
                             to_im(dim(button.image_tint)));
            x += image + gap;
        }
        LaidText shown = text;
        shown.colour = dim(text.colour);
        shown.paint(p, {x, cy - text.size.y / 2.0f});
    }
    context.record({"button", ident, button.label.text, button.label.colour.value_or(theme.text_colour), enabled,
                    r.rect, r.clicked});
    return r;
}

Response icon_button_tip(Context& context, const Art& art, std::string_view icon, std::string_view label_text,
                         std::string_view tooltip, bool enabled) {
    Button b = icon_button(context, art, icon, label_text);
    if (b.image != nullptr) {
        b.image_side = 18.0f;
        // With no text the layout drops the gap and the button shrinks to its icon. The label
        // still goes to add_button as the id, so icon-only buttons keep distinct identities.
        b.label.text.clear();
    }
    // add_button wants a null-terminated string, which a string_view does not promise; the copy
    // lives until the call returns.
    const std::string tip(tooltip);
    return add_button(context, b, enabled, tip.c_str(), label_text);
}

void label(Context& context, const RichText& text) {
    const Theme& theme = context.look.theme;
    const Colour colour = text.colour.value_or(theme.text_colour);
    const LaidText laid = layout_text(context, text.text, {text.family, text_size(context, text)}, colour, 0.0f);
    // Read before Dummy, which moves the cursor past the text.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(laid.size);
    if (ImGui::IsItemVisible()) laid.paint(painter(context), at);
    context.record({"label", text.text, text.text, colour, true, item_rect(), false});
}

std::vector<std::string> wrap_lines(const Context& context, std::string_view text, const TextStyle& font,
                                    float width) {
    const std::string shown = shown_text(text);
    // Widths are summed character by character from the left, as layout_text
    // sums them, so the text is measured once rather than once for each
    // break tried; each character's advance is measured once.
    std::unordered_map<unsigned int, float> advances;
    const auto advance = [&](std::string_view s, std::size_t& at) {
        unsigned int c = 0;
        // Steps on by at least one byte, so the loops that call this end even if the decoder
        // reports none.
        const auto n = static_cast<std::size_t>(std::max(ImTextCharFromUtf8(&c, s.data() + at, s.data() + s.size()), 1));
        const std::string_view ch = s.substr(at, n);
        at += n;
        const auto [it, fresh] = advances.try_emplace(c, 0.0f);
        if (fresh) it->second = layout_text(context, ch, font, WHITE, 0.0f).size.x;
        return it->second;
    };
    std::vector<std::string> lines;
    float line_width = 0.0f;
    // Starts a line with the word, breaking a word wider than a line into
    // pieces of as many characters as fit (at least one each).
    const auto begin_line = [&](std::string& line, std::string_view word) {
        // With width 10 and characters 4 wide, "abcde" reaches 12 at c, so "ab" is pushed and c is
        // measured again as the start of the next piece; "cd" follows, and "e" is left in line
        // with line_width 4. Testing before > piece keeps a character wider than the whole line
        // from looping for ever.
        std::size_t piece = 0, at = 0;
        float w = 0.0f;
        while (at < word.size()) {
            const std::size_t before = at;
            const float next = w + advance(word, at);
            if (before > piece && next > width) {
                lines.emplace_back(word.substr(piece, before - piece));
                piece = before;
                at = before;
                w = 0.0f;
                continue;
            }
            w = next;
        }
        line = std::string(word.substr(piece));
        line_width = w;
    };
    const std::string_view all = shown;
    std::size_t start = 0;
    for (;;) {
        const std::size_t nl = all.find('\n', start);
        std::string_view paragraph = all.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        std::string line;
        while (!paragraph.empty()) {
            // Leading spaces are dropped and a run of spaces counts as one, since words are
            // rejoined with a single space below.
            const std::size_t j = paragraph.find_first_not_of(' ');
            if (j == std::string_view::npos) break;
            paragraph.remove_prefix(j);
            const std::string_view word = paragraph.substr(0, paragraph.find(' '));
            paragraph.remove_prefix(word.size());
            if (line.empty()) {
                begin_line(line, word);
                continue;
            }
            const std::string joined = " " + std::string(word);
            float w = line_width;
            // Stops at the first character that goes over, so w <= width afterwards means the
            // whole word fitted. With width 100, a line of 60, a space of 5 and a word of 40 make
            // 105, and the word moves to a new line.
            for (std::size_t at = 0; at < joined.size() && w <= width;) w += advance(joined, at);
            if (w <= width) {
                line += joined;
                line_width = w;
            } else {
                // The finished line has to be pushed before begin_line runs, because that may push
                // pieces of the new word and they must come after it.
                lines.push_back(std::move(line));
                begin_line(line, word);
            }
        }
        // Runs for an empty paragraph too, so blank lines survive, a trailing newline adds an
        // empty last line, and empty text gives one empty line.
        lines.push_back(std::move(line));
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    return lines;
}

void wrapped_text(Context& context, const RichText& text, float width, bool centred) {
    const Theme& theme = context.look.theme;
    const Colour colour = text.colour.value_or(theme.text_colour);
    const TextStyle font{text.family, text_size(context, text)};
    // Written as a negation so that NaN, like zero and negative widths, also falls back to the
    // space left in the window.
    if (!(width > 0.0f)) width = ImGui::GetContentRegionAvail().x;
    width = std::max(width, 1.0f);
    std::vector<LaidText> lines;
    float widest = 0.0f, height = 0.0f;
    for (const std::string& line : wrap_lines(context, text.text, font, width)) {
        lines.push_back(layout_text(context, line, font, colour, 0.0f));
        widest = std::max(widest, lines.back().size.x);
        height += lines.back().size.y;
    }
    // Centred text takes the full width, so that it is centred in the width asked for and not in
    // its own longest line. widest can exceed width when a single character is wider than the
    // line.
    const float box = centred ? std::max(width, widest) : widest;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy({box, height});
    if (ImGui::IsItemVisible()) {
        float y = at.y;
        for (const LaidText& line : lines) {
            const float x = centred ? at.x + (box - line.size.x) / 2.0f : at.x;
            line.paint(painter(context), {x, y});
            y += line.size.y;
        }
    }
    context.record({"label", text.text, text.text, colour, true, item_rect(), false});
}

// Both icons are required, because the arrow changes with the popup; with only one of them the
// combo keeps ImGui's own arrow.
bool combo_uses_art(const Art& art) { return art.has("icon_down") && art.has("icon_up"); }

void combo_arrow(Painter p, const Art& art, const Rect& area, bool open) {
    const Texture* t = art.get(open ? "icon_up" : "icon_down");
    if (t == nullptr) return;
    const float side = 0.6f * std::min(area.width(), area.height());
    const ImVec2 c = area.centre();
    p.list->AddImage(t->id(), {c.x - side / 2, c.y - side / 2}, {c.x + side / 2, c.y + side / 2}, {0, 0}, {1, 1},
                     to_im(PARCHMENT));
}

// When this returns true the popup is the current window and the caller must finish with
// end_combo; when it returns false, end_combo must not be called.
bool begin_combo(Context& context, const Art& art, const Combo& combo) {
    const bool with_art = combo_uses_art(art);
    const float width = combo.width > 0.0f ? combo.width : context.look.theme.slider_width;
    ImGui::SetNextItemWidth(width);
    const ImGuiID popup = ImGui::GetID(combo.id.c_str());
    const bool was_open = ImGui::IsPopupOpen(popup, ImGuiPopupFlags_None);
    // List and position are taken before BeginCombo, since an open combo makes its popup the
    // current window and the arrow would land there.
    ImDrawList* list = ImGui::GetWindowDrawList();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const Rect frame{at, {at.x + width, at.y + ImGui::GetFrameHeight()}};
    // The preview is one line of the text as printed lines show it: a
    // choice's name may be outside text.
    const std::string preview = kro_os::print::line(combo.preview);
    const bool open = ImGui::BeginCombo(combo.id.c_str(), preview.c_str(),
                                        with_art ? ImGuiComboFlags_NoArrowButton : ImGuiComboFlags_None);
    if (with_art) {
        // The arrow gets a square at the right end of the frame: a frame 200 wide and 30 high
        // leaves x from 170 to 200, in which combo_arrow draws an icon 18 wide.
        const float side = frame.height();
        combo_arrow({list, &context}, art, {{frame.max.x - side, frame.min.y}, frame.max}, open || was_open);
    }
    context.record({"combo", combo.id, combo.preview, std::nullopt, true, frame, false});
    return open;
}

void end_combo() { ImGui::EndCombo(); }

ActionLook action_look(bool blue, bool enabled, bool held, bool hovered_or_focused) {
    Colour top = blue ? opaque(40, 58, 94) : opaque(47, 125, 58);
    Colour bottom = blue ? opaque(27, 39, 64) : opaque(23, 71, 32);
    const Colour grey = opaque(40, 40, 40);
    // Comes before the other states, so a disabled button ignores press, hover and focus and has
    // no glow.
    if (!enabled)
        return {lerp_colour(top, grey, 0.6f), lerp_colour(bottom, grey, 0.6f), lerp_colour(GOLD, grey, 0.6f),
                opaque(122, 115, 94), false};
    // Turning the gradient upside down is what makes the button look pressed.
    if (held) std::swap(top, bottom);
    return {top, bottom, hovered_or_focused ? PALE_GOLD : GOLD, PALE_GOLD, hovered_or_focused};
}

Response action_button(Context& context, const Art& art, std::string_view text, float width, float height, bool blue,
                       float size, bool show_icon, bool enabled) {
    const std::string ident = text.empty() ? std::string("##action") : std::string(text);
    ImGui::BeginDisabled(!enabled);
    const bool clicked = ImGui::InvisibleButton(ident.c_str(), {std::max(width, 1.0f), std::max(height, 1.0f)});
    ImGui::EndDisabled();
    Response r;
    r.clicked = clicked && enabled;
    r.hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
    r.held = enabled && ImGui::IsItemActive();
    r.focused = enabled && ImGui::IsItemFocused();
    r.rect = item_rect();
    if (r.hovered) ImGui::SetMouseCursor(enabled ? ImGuiMouseCursor_Hand : ImGuiMouseCursor_Arrow);
    const ActionLook look = action_look(blue, enabled, r.held, r.hovered || r.focused);
    // Recorded before the visibility check, so a button scrolled out of view is still reported.
    context.record({"action", ident, std::string(text), look.label, enabled, r.rect, r.clicked});
    if (!ImGui::IsItemVisible()) return r;

    Painter p = painter(context);
    const float radius = blue ? 5.0f : 10.0f;
    // The order is back to front: the glow lies under the body, and the outlines go over the
    // body's edge.
    if (look.glow)
        paint_glow(p, r.rect, radius, blue ? Colour{148, 116, 52, 179} : GOLD, blue ? 8.0f : 14.0f);
    paint_gradient_rounded(p, r.rect, radius, look.top, look.bottom, true);
    stroke_rect(p, r.rect, radius, look.outline, blue ? 1.2f : 2.5f, true);
    if (!blue) stroke_rect(p, r.rect.shrink(4.0f), 7.0f, {112, 85, 34, 204}, 1.0f, true);

    const LaidText laid = layout_text(context, text, {HEADING, size}, look.label, 0.0f);
    const char* icon = blue ? "icon_right" : "icon_play_arrow";
    const Texture* icon_art = art.get(icon);
    float slot = 0.0f, gap = 0.0f;
    if (show_icon) {
        // At size 20 the green button's icon gets a slot of 14 and a gap of 8 when there is art,
        // and 11 and 10 for the drawn shape. Both count towards content, so text and icon are
        // centred together.
        slot = icon_art != nullptr ? (blue ? 0.75f : 0.7f) * size : 0.55f * size;
        gap = icon_art != nullptr ? 0.4f * size : 0.5f * size;
    }
    const float content = laid.size.x + (show_icon ? gap + slot : 0.0f);
    const float left = r.rect.min.x + (r.rect.width() - content) / 2.0f;
    const float cy = r.rect.centre().y;
    laid.paint(p, {left, cy - laid.size.y / 2.0f});
    if (!show_icon) return r;
    const float end = left + laid.size.x;
    const ImU32 col = to_im(look.label);
    if (icon_art != nullptr) {
        const float x = end + gap;
        p.list->AddImage(icon_art->id(), {x, cy - slot / 2}, {x + slot, cy + slot / 2}, {0, 0}, {1, 1}, col);
    } else if (!blue) {
        // At size 20 the slot is 11, so w is 9.9 and c lies 13.85 past the text; the triangle runs
        // from 9.4 to 21.3, close to the reserved 10 to 21.
        const float w = 0.9f * slot, c = end + 0.5f * size + 0.35f * slot;
        p.list->AddTriangleFilled({c - 0.45f * w, cy - w}, {c + 0.75f * w, cy}, {c - 0.45f * w, cy + w}, col);
    } else {
        const float h = slot / 2.0f, d = 0.4f * h, c = end + 0.5f * size + 0.35f * slot;
        const ImVec2 pts[3] = {{c - d, cy - h}, {c + d, cy}, {c - d, cy + h}};
        p.list->AddPolyline(pts, 3, col, ImDrawFlags_None, 1.6f);
    }
    return r;
}

}  // namespace kro_style
