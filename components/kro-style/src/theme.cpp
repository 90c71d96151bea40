/*
 * Converts between premultiplied and straight alpha, builds the full-size and compact sets of
 * theme values, and writes such a set into an ImGuiStyle. Theme colours are held premultiplied
 * while ImGui takes straight ones, so they cross over through straight(), by way of to_im for draw
 * calls and to_im_vec for the style table. theme_values only returns a value and touches no ImGui
 * state; ImGui's own widgets show the theme once apply_theme has written it to the style they use.
 */
#include "kro_style/theme.hpp"

#include <algorithm>
#include <cmath>

namespace kro_style {

Colour premultiply(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    if (a == 0) return TRANSPARENT;
    if (a == 255) return {r, g, b, 255};
    // Rounds to nearest: 200 at alpha 128 is 200 * 128 / 255 = 100.4, stored as 100. straight()
    // turns that back into 199, so a round trip at partial alpha is not exact.
    const auto mul = [a](std::uint8_t v) {
        return static_cast<std::uint8_t>(std::lround(static_cast<double>(v) * a / 255.0));
    };
    return {mul(r), mul(g), mul(b), a};
}

std::array<std::uint8_t, 4> straight(Colour c) {
    // Alpha 0 has to leave here, because the division below would have a zero divisor.
    if (c.a == 0) return {0, 0, 0, 0};
    if (c.a == 255) return {c.r, c.g, c.b, 255};
    // The clamp matters when a channel is larger than its alpha: 200 at alpha 100 gives 510, which
    // is held at 255 instead of wrapping in the byte.
    const auto div = [&](std::uint8_t v) {
        return static_cast<std::uint8_t>(std::clamp(std::lround(v * 255.0 / c.a), 0L, 255L));
    };
    return {div(c.r), div(c.g), div(c.b), c.a};
}

ImU32 to_im(Colour c) {
    const auto s = straight(c);
    return IM_COL32(s[0], s[1], s[2], s[3]);
}

ImVec4 to_im_vec(Colour c) {
    const auto s = straight(c);
    return {s[0] / 255.0f, s[1] / 255.0f, s[2] / 255.0f, s[3] / 255.0f};
}

Theme theme_values(bool compact) {
    Theme t;
    t.compact = compact;
    if (!compact) {
        t.text = {{{PROPORTIONAL, 17.0f}, {HEADING, 16.0f}, {HEADING, 30.0f}, {PROPORTIONAL, 14.0f},
                   {MONOSPACE, 14.0f}}};
        t.item_spacing = {10.0f, 9.0f};
        t.button_padding = {16.0f, 7.0f};
        t.slider_width = 280.0f;
        t.check_box = {22.0f, 13.0f};
        t.panel_fill = INK;
    } else {
        t.text = {{{PROPORTIONAL, 15.0f}, {HEADING, 13.5f}, {HEADING, 21.0f}, {PROPORTIONAL, 12.5f},
                   {MONOSPACE, 13.0f}}};
        t.item_spacing = {8.0f, 5.0f};
        t.button_padding = {10.0f, 4.0f};
        t.slider_width = 180.0f;
        t.check_box = {14.0f, 8.0f};
        t.panel_fill = UMBER;
    }
    // The outline is written already premultiplied: its 98 at alpha 179 reaches ImGui as 98 * 255
    // / 179, rounded to 140.
    t.noninteractive = {opaque(27, 27, 27), opaque(27, 27, 27), 1.0f, {98, 74, 29, 179}};
    t.inactive = {opaque(27, 39, 64), opaque(27, 39, 64), 1.0f, BRONZE};
    t.hovered = {opaque(40, 58, 94), opaque(40, 58, 94), 1.0f, GOLD};
    t.active = {opaque(52, 74, 118), opaque(52, 74, 118), 1.0f, PALE_GOLD};
    t.open = {opaque(27, 27, 27), opaque(40, 58, 94), 1.0f, opaque(60, 60, 60)};
    return t;
}

void apply_theme(const Theme& t, ImGuiStyle& style) {
    // Has to come first, since it overwrites the colour table. Colours not set below keep ImGui's
    // dark values, and sizes not set below keep what the caller's style held.
    ImGui::StyleColorsDark(&style);
    style.ItemSpacing = t.item_spacing;
    style.FramePadding = t.button_padding;
    style.WindowBorderSize = t.window_outline_width;
    style.FrameBorderSize = t.inactive.outline_width;
    style.FrameRounding = t.corner_radius;
    style.GrabRounding = t.corner_radius;
    style.PopupRounding = t.corner_radius;
    style.ChildRounding = t.corner_radius;
    style.TabRounding = t.corner_radius;

    ImVec4* c = style.Colors;
    c[ImGuiCol_Text] = to_im_vec(t.text_colour);
    c[ImGuiCol_WindowBg] = to_im_vec(t.window_fill);
    c[ImGuiCol_PopupBg] = to_im_vec(t.window_fill);
    c[ImGuiCol_ChildBg] = to_im_vec(t.panel_fill);
    c[ImGuiCol_MenuBarBg] = to_im_vec(t.panel_fill);
    c[ImGuiCol_Border] = to_im_vec(t.window_outline);
    c[ImGuiCol_TextSelectedBg] = to_im_vec(t.selection_fill);
    c[ImGuiCol_NavHighlight] = to_im_vec(t.selection_outline);
    c[ImGuiCol_TableRowBgAlt] = to_im_vec(t.faint_fill);
    // Text fields and check boxes sit on the sunken fill in every state.
    c[ImGuiCol_FrameBg] = to_im_vec(t.sunken_fill);
    c[ImGuiCol_FrameBgHovered] = to_im_vec(t.sunken_fill);
    c[ImGuiCol_FrameBgActive] = to_im_vec(t.sunken_fill);
    c[ImGuiCol_Button] = to_im_vec(t.inactive.weak_fill);
    c[ImGuiCol_ButtonHovered] = to_im_vec(t.hovered.weak_fill);
    c[ImGuiCol_ButtonActive] = to_im_vec(t.active.weak_fill);
    c[ImGuiCol_Header] = to_im_vec(t.selection_fill);
    c[ImGuiCol_HeaderHovered] = to_im_vec(t.hovered.fill);
    c[ImGuiCol_HeaderActive] = to_im_vec(t.active.fill);
    c[ImGuiCol_Separator] = to_im_vec(t.noninteractive.outline);
    c[ImGuiCol_SliderGrab] = to_im_vec(t.hovered.fill);
    c[ImGuiCol_SliderGrabActive] = to_im_vec(t.active.fill);
    c[ImGuiCol_CheckMark] = to_im_vec(PALE_GOLD);
    c[ImGuiCol_Tab] = to_im_vec(t.inactive.fill);
    c[ImGuiCol_TabHovered] = to_im_vec(t.hovered.fill);
    c[ImGuiCol_TabActive] = to_im_vec(t.active.fill);
    // The toolkit paints the dim after the modal's own scope has ended, so
    // it is read from the style, never pushed around the modal.
    c[ImGuiCol_ModalWindowDimBg] = to_im_vec(t.modal_dim);
}

}  // namespace kro_style
