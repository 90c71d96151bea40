/*
 * Draws the panel that edits the selected HUD element, or the scene's own settings when nothing is
 * selected, and the texture browsing window. details_panel is called with the document and a
 * laid-out frame, finds the selected element, sorts the value names by type and hands both to
 * section functions that edit the element in place. A section that wants the box resized fills in
 * a request, which is applied once the section is done. Picking a texture spans frames: a target
 * is kept in doc.pick, texture_picker shows its window while one is set, and apply_pick writes the
 * chosen name to it.
 */
#include "kro_studio/hud_details.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <imgui.h>

#include "kro_formats/text_helpers.hpp"
#include "kro_studio/app.hpp"
#include "kro_studio/hud_canvas.hpp"
#include "kro_studio/hud_drivers.hpp"
#include "kro_studio/hud_panels.hpp"
#include "kro_studio/hud_values.hpp"
#include "kro_studio/panels.hpp"
#include "kro_style/paint.hpp"
#include "kro_style/widgets.hpp"

namespace kro_studio {

using kro_hud::Element;
using kro_hud::Pair;
using kro_style::Context;

namespace {

// Indexed by the Row enumerator's value, so the entries must stand in the enumerators' order.
// "Step" appears twice, once for repeated copies and once for numerals, so a label does not
// identify a row. An empty hover text means no tooltip.
constexpr RowText ROWS[] = {
    {"Design size", "The canvas in units at a scale of 1"},
    {"Scale rule", ""},
    {"Anchors min", ""},
    {"Anchors max", ""},
    {"Position", "From the anchor; where the anchors are apart, the inset from the first"},
    {"Size", "Its size; where the anchors are apart, the inset from the second"},
    {"Alignment", "The point of it at its position (0.5, 0.5 its middle)"},
    {"Pivot", "The point of it it scales about"},
    {"Scale", "Drawn scaled about its pivot, its children too; -1 across mirrors"},
    {"Layer",
     "The overlay's material layer it is drawn in (the original's HUD uses 50 to 54); in the scene's order within a "
     "layer"},
    {"Colour", "Multiplies its texture (white leaves it as it is)"},
    {"Tint by", "A colour value multiplying the colour (a team's, say)"},
    {"Opacity", "Its children's too"},
    {"Shows", "While a value is true (a flag on, a number not 0, a text not empty)"},
    {"Count", "The value saying how many copies"},
    {"At most", ""},
    {"Step", "From one copy to the next, in units"},
    {"UV from", "The part of the texture drawn, 0 to 1"},
    {"UV to", ""},
    {"In pixels", ""},
    {"Fill", "How much of it shows, from the edge (a driver on Fill moves it)"},
    {"Value", ""},
    {"Digits", "Zeros fill the front; it holds at the largest that fits"},
    {"Numerals", "Their textures' names, {d} the digit"},
    {"Numeral size", ""},
    {"Step", "From one numeral to the next"},
    {"Justify", "0 at the box's left, 0.5 its middle, 1 its right"},
};
// Catches an entry added to one side and not the other, as long as Justify stays the last
// enumerator. It compares counts alone, so two swapped entries still compile.
static_assert(std::size(ROWS) == static_cast<std::size_t>(Row::Justify) + 1);

// Image::fill_from is cast to an index into this, and the picked index is cast back to
// kro_hud::Edge, so the order must follow that enum's.
constexpr const char* EDGE_NAMES[] = {"Left", "Right", "Top", "Bottom"};

// The rectangle of the item submitted last, in screen coordinates. Read it before submitting
// another item.
kro_style::Rect item_rect() { return {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()}; }

// Dimmed, wrapped text. It goes through "%s" so that a percent sign in it is not read as a format.
// The record keeps the text as given, while the screen shows what shown_text makes of it.
void weak(Context& look, std::string_view text) {
    ImGui::PushTextWrapPos(0);
    const std::string shown = kro_style::shown_text(text);
    ImGui::TextDisabled("%s", shown.c_str());
    ImGui::PopTextWrapPos();
    look.record({"label", std::string(text), std::string(text), std::nullopt, true, item_rect(), false});
}

// A property grid: its columns fit their widest cell, so no control runs
// into the next column.
bool begin_grid(const char* id, int columns, ImVec2 spacing) {
    // Padding lies on both sides of a cell, so half the spacing on each side gives the whole
    // between neighbours: {8, 4} pads by 4 and 2.
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, {spacing.x / 2, spacing.y / 2});
    const bool open = ImGui::BeginTable(id, columns, ImGuiTableFlags_SizingFixedFit);
    // A table that did not open takes back its style here, so callers must call end_grid only when
    // this returned true.
    if (!open) ImGui::PopStyleVar();
    return open;
}
void end_grid() {
    ImGui::EndTable();
    ImGui::PopStyleVar();
}

// The label cell of a row, with its hover text; the label given replaces
// the table's (the slot's position and size).
void row_label(Row row, std::string_view label = {}) {
    const RowText& t = row_text(row);
    if (label.empty()) label = t.label;
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::AlignTextToFramePadding();
    // The label is a string_view with no promised terminator, so its end is passed too. The hover
    // text is copied to a string below for the same reason.
    ImGui::TextUnformatted(label.data(), label.data() + label.size());
    if (!t.hover.empty() && ImGui::IsItemHovered()) {
        const std::string hover(t.hover);
        ImGui::SetTooltip("%s", hover.c_str());
    }
}

// Negative decimals give a fixed three places. Otherwise decimals is the most places shown, and
// decimals_format drops trailing zeros from the current value, so 12.5 with a limit of 4 reads
// 12.5.
bool drag(const char* id, float& v, float speed, int decimals = -1, float lo = 0.0f, float hi = 0.0f) {
    const std::string format = decimals < 0 ? std::string("%.3f") : decimals_format(v, decimals);
    ImGui::SetNextItemWidth(80);
    // The format follows the value's current decimals, so 12 is shown with "%.0f". Without
    // NoRoundToFormat a drag of half a unit from there would be rounded to a whole number.
    return number_drag(id, v, speed, lo, hi, format.c_str(), ImGuiSliderFlags_NoRoundToFormat);
}

bool drag_whole(const char* id, std::uint32_t& v, std::uint32_t lo, std::uint32_t hi) {
    ImGui::SetNextItemWidth(80);
    return whole_drag(id, v, lo, hi);
}

// A pair with x and y in cells of their own.
void pair_cells(const char* id, Pair& p, float speed, int decimals, float lo = 0.0f, float hi = 0.0f) {
    // Every pair uses the ids ##x and ##y, so each needs an id scope of its own, or two pairs in
    // one grid would clash.
    ImGui::PushID(id);
    ImGui::TableNextColumn();
    drag("##x", p[0], speed, decimals, lo, hi);
    ImGui::TableNextColumn();
    drag("##y", p[1], speed, decimals, lo, hi);
    ImGui::PopID();
}

// A pair side by side in one cell.
void pair_cell(const char* id, Pair& p, float speed, int decimals, float lo = 0.0f, float hi = 0.0f) {
    ImGui::PushID(id);
    ImGui::TableNextColumn();
    drag("##x", p[0], speed, decimals, lo, hi);
    ImGui::SameLine();
    drag("##y", p[1], speed, decimals, lo, hi);
    ImGui::PopID();
}

void slider_cell(const char* id, float& v) {
    ImGui::TableNextColumn();
    ImGui::SetNextItemWidth(170);
    number_slider(id, v, 0.0f, 1.0f);
}

// The anchor presets: four rows of four 28 x 28 cells.
void anchor_presets_grid(Context& look, Element& e, Pair parent) {
    if (!begin_grid("anchor presets", 4, {3, 3})) return;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    for (int r = 0; r < 4; ++r) {
        ImGui::TableNextRow();
        for (int c = 0; c < 4; ++c) {
            ImGui::TableNextColumn();
            const kro_hud::Anchors a = preset_anchors(r, c);
            // All sixteen buttons share the name "preset"; r * 4 + c gives them the ids 0 to 15.
            ImGui::PushID(r * 4 + c);
            // Taken before the button is submitted, since that moves the cursor on. The drawing
            // below is placed from this corner.
            const ImVec2 at = ImGui::GetCursorScreenPos();
            const bool clicked = ImGui::InvisibleButton("preset", {28, 28});
            const bool hovered = ImGui::IsItemHovered();
            ImGui::PopID();
            // An exact comparison, so anchors dragged slightly off a preset highlight no cell.
            const bool selected = e.anchors == a;
            const ImU32 fill = ImGui::GetColorU32(selected ? ImGuiCol_Header
                                                  : hovered ? ImGuiCol_FrameBgHovered
                                                            : ImGuiCol_FrameBg);
            dl->AddRectFilled(at, {at.x + 28, at.y + 28}, fill, 2.0f);
            const ImVec2 in{at.x + 5, at.y + 5};
            dl->AddRect(in, {in.x + 18, in.y + 18}, IM_COL32(140, 140, 140, 255), 0.0f, 0, 1.0f);
            // The anchors mapped onto the 18 pixel inner square, grown by 1.5 on each side so that
            // a point is still visible: anchors at 0.5 run from 7.5 to 10.5, a 3 pixel dot, and
            // anchors apart make a bar or a filled area.
            dl->AddRectFilled({in.x + a.min[0] * 18 - 1.5f, in.y + a.min[1] * 18 - 1.5f},
                              {in.x + a.max[0] * 18 + 1.5f, in.y + a.max[1] * 18 + 1.5f}, IM_COL32(127, 184, 240, 255));
            look.record({"preset", fmt::format("preset {} {}", r, c), fmt::format("preset {} {}", r, c),
                         std::nullopt, true, {at, {at.x + 28, at.y + 28}}, clicked});
            if (clicked) apply_anchor_preset(e, a, parent, ImGui::GetIO().KeyShift);
        }
    }
    end_grid();
}

void slot_fields_grid(Element& e, bool x_apart, bool y_apart) {
    if (!begin_grid("slot", 3, {8, 4})) return;
    const SlotLabels labels = slot_labels(x_apart, y_apart);
    row_label(Row::AnchorsMin);
    // The anchors are fractions of the parent, held to 0 to 1 and shown with three places; the
    // pairs below are shown with up to four and have no range passed.
    pair_cells("anchors min", e.anchors.min, 0.005f, -1, 0.0f, 1.0f);
    row_label(Row::AnchorsMax);
    pair_cells("anchors max", e.anchors.max, 0.005f, -1, 0.0f, 1.0f);
    row_label(Row::Position, labels.position);
    pair_cells("position", e.position, 0.5f, 4);
    row_label(Row::Size, labels.size);
    pair_cells("size", e.size, 0.5f, 4);
    row_label(Row::Alignment);
    pair_cells("alignment", e.alignment, 0.01f, 4);
    row_label(Row::Pivot);
    pair_cells("pivot", e.pivot, 0.01f, 4);
    row_label(Row::Scale);
    pair_cells("scale", e.scale, 0.01f, 4);
    row_label(Row::Layer);
    ImGui::TableNextColumn();
    drag_whole("##layer", e.layer, 0, 255);
    end_grid();
}

// The next button on this row when it fits, else on a row of its own.
void same_line_if_fits(const char* next) {
    const float width = ImGui::CalcTextSize(next).x + ImGui::GetStyle().FramePadding.x * 2;
    // GetWindowContentRegionMax is relative to the window, while item rectangles are in screen
    // coordinates, so the window's position is added before the two are compared.
    const float limit = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    if (ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x + width <= limit) ImGui::SameLine();
}

void slot_section(Context& look, Element& e, Pair parent) {
    // The labels follow the anchors as they were before this frame's edits.
    const bool x_apart = anchors_apart(e.anchors.min[0], e.anchors.max[0]);
    const bool y_apart = anchors_apart(e.anchors.min[1], e.anchors.max[1]);
    ImGui::TextUnformatted("Anchors");
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip(
            "The presets keep the element where it is; Shift-click to also set its alignment and put it at the anchor");
    anchor_presets_grid(look, e, parent);
    slot_fields_grid(e, x_apart, y_apart);
    // Turns the sign alone, so 1.5 becomes -1.5 and a second press restores it.
    if (plain_button(look, "Mirror across")) e.scale[0] = -e.scale[0];
    same_line_if_fits("Mirror down");
    if (plain_button(look, "Mirror down")) e.scale[1] = -e.scale[1];
    same_line_if_fits("Centre the alignment");
    if (plain_button(look, "Centre the alignment", true, "Keeping it where it is"))
        e.set_alignment_keep_rect({0.5f, 0.5f}, parent);
}

// The "Shows" row's picker and check box over show_if.
void show_if_row(Context& look, std::string& show_if, std::span<const std::string> all) {
    // Works on a parted copy and writes back only after a change, so text that would not survive
    // the round trip unaltered, such as "!!a" (it would come back as "!a"), is kept until the user
    // edits it.
    ShowIf s = split_show_if(show_if);
    ImGui::TableNextColumn();
    const bool picked = param_picker(look, "show if", s.name, all, "always");
    ImGui::SameLine();
    // Read after the picker, so a name picked in this frame enables the check box at once. With no
    // name there is nothing to negate, and join_show_if would drop the flag anyway.
    const bool enabled = !s.name.empty();
    ImGui::BeginDisabled(!enabled);
    const bool ticked = ImGui::Checkbox("when false", &s.when_false) && enabled;
    ImGui::EndDisabled();
    look.record({"check", "when false", "when false", std::nullopt, enabled, item_rect(), ticked});
    if (picked || ticked) show_if = join_show_if(s.name, s.when_false);
}

void appearance_section(Context& look, Element& e, std::span<const std::string> all,
                        std::span<const std::string> colours) {
    if (begin_grid("look", 2, {8, 4})) {
        row_label(Row::Colour);
        ImGui::TableNextColumn();
        ImGui::ColorEdit4("##colour", e.colour.data(),
                          ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_AlphaBar |
                              ImGuiColorEditFlags_AlphaPreviewHalf);
        row_label(Row::TintBy);
        ImGui::TableNextColumn();
        // Offered the colour values alone, since the tint multiplies a colour; the "Shows" row
        // takes a value of any type.
        param_picker(look, "tint", e.tint, colours, "(none)");
        row_label(Row::Opacity);
        slider_cell("##opacity", e.opacity);
        row_label(Row::Shows);
        show_if_row(look, e.show_if, all);
        end_grid();
    }
    check_box(look, "Locked on the canvas", e.locked);
    check_box(look, "Hidden in the editor (the game draws it)", e.hidden);
}

void repeat_section(Context& look, kro_hud::Repeat& repeat, std::span<const std::string> numbers) {
    weak(look,
         "Drawn once per count of a value, each copy a step on from the last. A # in its names (textures, values) is "
         "the copy's index: {button.#} is the value button.0 in the first copy, button.1 in the next.");
    if (!begin_grid("repeat", 2, {8, 4})) return;
    row_label(Row::Count);
    ImGui::TableNextColumn();
    param_picker(look, "repeat count", repeat.count, numbers, "(not repeated)");
    row_label(Row::AtMost);
    ImGui::TableNextColumn();
    drag_whole("##max", repeat.max, 1, 64);
    row_label(Row::RepeatStep);
    pair_cell("step", repeat.step, 0.5f, 4);
    end_grid();
}

// The image is edited in place, but e is const here: a new size goes out through request, and
// details_panel applies it with the parent's extent.
void image_section(Context& look, HudDocument& doc, kro_hud::Image& img, const Element& e,
                   const TextureLookup& lookup, std::optional<Pair>& request) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Texture");
    ImGui::SameLine();
    text_field(look, "texture", img.texture, 200);
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip(
            "A HUD texture's name (root/HUD/<name>.fsh), or a path in the game data without its .fsh "
            "(teams/England/KRO_GUI_GlimletBar); {name} puts in a value's text, as in "
            "teams/{team.left}/KRO_GUI_GlimletBar");
    ImGui::SameLine();
    if (plain_button(look, "Pick")) {
        // The pick is finished in a later frame, when a path or pointer might no longer fit, so
        // the element is remembered by tag. Tagging comes first because e refers into doc.scene
        // and its tag is read on the next line.
        tag_elements(doc.scene, doc.next_tag);
        doc.pick = PickForElement{e.tag.id};
    }
    // The lookup needs a real name, so placeholders are filled in for this preview; img.texture
    // keeps its braces and #.
    const std::string name = expanded_texture(img.texture, doc.values);
    const std::string path = kro_hud::hud_fsh_path(name);
    const std::optional<TextureInfo> info = lookup ? lookup(name) : std::nullopt;
    // Stays empty when the texture is not found, which leaves out the pixel row and the button
    // that sizes the box, as both need the texture's dimensions.
    std::optional<Pair> pixels;
    if (info) {
        pixels = Pair{static_cast<float>(info->width), static_cast<float>(info->height)};
        weak(look, fmt::format("{} ({} x {})", path, info->width, info->height));
    } else {
        coloured_line(look, fmt::format("No {}", path), look.look.theme.error);
    }
    if (begin_grid("uv", 3, {8, 4})) {
        // uv is stored flat as the first corner's x and y, then the second's, while the cells edit
        // pairs, so it is split here and joined again below in every frame.
        Pair from{img.uv[0], img.uv[1]}, to{img.uv[2], img.uv[3]};
        row_label(Row::UvFrom);
        pair_cells("uv from", from, 0.002f, 5);
        row_label(Row::UvTo);
        pair_cells("uv to", to, 0.002f, 5);
        // Written back before the pixel row, so that the corners shown there already follow this
        // frame's drag.
        img.uv = {from[0], from[1], to[0], to[1]};
        if (pixels) {
            row_label(Row::InPixels);
            for (const std::string& corner : {pixel_corner(img.uv[0], img.uv[1], *pixels),
                                              pixel_corner(img.uv[2], img.uv[3], *pixels)}) {
                ImGui::TableNextColumn();
                ImGui::TextDisabled("%s", corner.c_str());
                look.record({"label", corner, corner, std::nullopt, true, item_rect(), false});
            }
        }
        row_label(Row::Fill);
        slider_cell("##fill", img.fill);
        ImGui::TableNextColumn();
        const std::string face = fmt::format("from {}", EDGE_NAMES[static_cast<int>(img.fill_from)]);
        ImGui::SetNextItemWidth(110);
        if (ImGui::BeginCombo("##fill from", face.c_str())) {
            for (int i = 0; i < 4; ++i)
                if (ImGui::Selectable(EDGE_NAMES[i], static_cast<int>(img.fill_from) == i))
                    img.fill_from = static_cast<kro_hud::Edge>(i);
            ImGui::EndCombo();
        }
        end_grid();
    }
    check_box(look, "Crop", img.crop, "The part shown shows that part of the texture (else all of it, squeezed)");
    // same_line_if_fits measures text as if for a button; the leading brackets stand in for the
    // width of the check box's square.
    same_line_if_fits("[] Flip across");
    check_box(look, "Flip across", img.flip[0]);
    same_line_if_fits("[] Flip down");
    check_box(look, "Flip down", img.flip[1]);
    if (plain_button(look, "Whole texture")) img.uv = {0.0f, 0.0f, 1.0f, 1.0f};
    if (pixels) {
        same_line_if_fits("Size to its pixels");
        if (plain_button(look, "Size to its pixels", true, "A unit for each of the part's pixels"))
            request = pixels_box(img, *pixels);
    }
}

// Edits the number in place and, as image_section does, leaves a new box size in request for
// details_panel to apply.
void number_section(Context& look, kro_hud::Number& n, std::span<const std::string> numbers,
                    std::optional<Pair>& request) {
    if (begin_grid("number", 2, {8, 4})) {
        row_label(Row::NumberValue);
        ImGui::TableNextColumn();
        param_picker(look, "number value", n.value, numbers, "");
        row_label(Row::Digits);
        ImGui::TableNextColumn();
        drag_whole("##digits", n.digits, 1, 9);
        row_label(Row::Numerals);
        ImGui::TableNextColumn();
        text_field(look, "numerals", n.numerals, 200);
        row_label(Row::NumeralSize);
        pair_cell("glyph", n.glyph, 0.25f, 4);
        row_label(Row::NumberStep);
        ImGui::TableNextColumn();
        drag("##step", n.step, 0.25f);
        row_label(Row::Justify);
        slider_cell("##justify", n.justify);
        end_grid();
    }
    if (plain_button(look, "Box to the numerals")) request = numerals_box(n);
}

void element_header_row(Context& look, Element& e) {
    kro_style::label(look, panel_title(KIND_NAMES[e.kind.index()], 20));
    ImGui::SameLine();
    text_field(look, "name", e.name, -1);
}

void element_kind_row(Context& look, Element& e) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Kind");
    // The position in KIND_NAMES is compared with the variant's index and passed to
    // set_element_kind, so the names must keep the order of the variant's alternatives.
    for (std::size_t k = 0; k < KIND_NAMES.size(); ++k) {
        ImGui::SameLine();
        const std::string name(KIND_NAMES[k]);
        // The width is given because a Selectable otherwise takes the rest of the row, leaving no
        // room for the next name.
        const bool clicked = ImGui::Selectable(name.c_str(), e.kind.index() == k, 0, {ImGui::CalcTextSize(name.c_str()).x, 0});
        look.record({"kind", name, name, std::nullopt, true, item_rect(), clicked});
        if (clicked) set_element_kind(e, k);
    }
}

}  // namespace

const RowText& row_text(Row row) { return ROWS[static_cast<std::size_t>(row)]; }

// On an axis whose anchors are apart, position and size hold insets from the first and second
// anchor, so they are named after edges. Each label covers two cells, x's name first and then y's.
SlotLabels slot_labels(bool x_apart, bool y_apart) {
    if (x_apart && y_apart) return {"Left / Top", "Right / Bottom"};
    if (x_apart) return {"Left / Position Y", "Right / Size Y"};
    if (y_apart) return {"Position X / Top", "Size X / Bottom"};
    return {"Position", "Size"};
}

// One table serves both axes: the column picks the x pair and the row the y pair, each from 0 to 3
// and not checked. A column pair of 0, 1 with a row pair of 0.5, 0.5 gives min (0, 0.5) and max
// (1, 0.5), a line across the middle.
kro_hud::Anchors preset_anchors(int row, int column) {
    const auto& across = PRESET_PAIRS[static_cast<std::size_t>(column)];
    const auto& down = PRESET_PAIRS[static_cast<std::size_t>(row)];
    return {{across[0], down[0]}, {across[1], down[1]}};
}

void apply_anchor_preset(Element& e, const kro_hud::Anchors& a, Pair parent, bool shift) {
    // Must come before the Shift part, which overwrites the position that this call works out to
    // keep the rectangle in place.
    e.set_anchors_keep_rect(a, parent);
    if (!shift) return;
    for (int axis = 0; axis < 2; ++axis) {
        // Where the anchors meet, the alignment takes the anchor's own fraction and the offset
        // goes to 0: with both at 1, the element's far edge lies on the parent's far edge. Where
        // they are apart, the position is an inset and is left alone.
        const bool point = a.min[axis] == a.max[axis];
        e.alignment[axis] = point ? a.min[axis] : 0.0f;
        if (point) e.position[axis] = 0.0f;
    }
}

// Drops all leading exclamation marks, however many: "!a" gives a with when_false set, "a" gives
// it unset, and a lone "!" gives an empty name with the flag set.
ShowIf split_show_if(std::string_view show_if) {
    ShowIf s;
    s.when_false = !show_if.empty() && show_if.front() == '!';
    const std::size_t start = show_if.find_first_not_of('!');
    if (start != std::string_view::npos) s.name = std::string(show_if.substr(start));
    return s;
}

// The reverse of split_show_if. An empty name gives an empty string even when when_false is set,
// so no lone "!" is stored.
std::string join_show_if(std::string_view name, bool when_false) {
    if (name.empty()) return {};
    return when_false ? fmt::format("!{}", name) : std::string(name);
}

void set_element_kind(Element& e, std::size_t kind) {
    // Choosing the current kind again must not reset it. A real change puts in a default-made
    // value, losing the old kind's fields and ending any pointer into them, so take std::get_if
    // pointers after this call, as details_panel does.
    if (e.kind.index() == kind) return;
    switch (kind) {
    case 0: e.kind = kro_hud::Group{}; break;
    case 1: e.kind = kro_hud::Image{}; break;
    default: e.kind = kro_hud::Number{}; break;
    }
}

// The last numeral adds its own width and each one before it a step: 3 digits, a step of 10 and a
// 12 x 20 glyph give 2 * 10 + 12 = 32 by 20. A count of 0 is taken as 1, or a step would be
// subtracted.
Pair numerals_box(const kro_hud::Number& n) {
    const float digits = static_cast<float>(std::max<std::uint32_t>(n.digits, 1));
    return {(digits - 1.0f) * n.step + n.glyph[0], n.glyph[1]};
}

// The size in pixels of the part that uv selects: 0.25 to 0.75 across and 0 to 0.5 down a 256 x
// 128 texture gives 128 x 64. The absolute value keeps the size positive when the corners are in
// reverse order.
Pair pixels_box(const kro_hud::Image& img, Pair pixels) {
    return {std::fabs(pixels[0] * (img.uv[2] - img.uv[0])), std::fabs(pixels[1] * (img.uv[3] - img.uv[1]))};
}

void apply_size_request(Element& e, Pair parent, Pair size) {
    // Read once before the fields change, since the rectangle depends on them. Its first two
    // entries are the left and top, which stay put while the far edges move.
    const auto r = e.rect(parent);
    for (int a = 0; a < 2; ++a) {
        const float start = r[a];
        if (anchors_apart(e.anchors.min[a], e.anchors.max[a])) {
            // Both fields become insets. With a parent of 1000, anchors at 0.25 and 0.75, a start
            // of 300 and a new size of 200, the position is 300 - 250 = 50 and the size 750 - 500
            // = 250.
            e.position[a] = start - e.anchors.min[a] * parent[a];
            e.size[a] = e.anchors.max[a] * parent[a] - (start + size[a]);
        } else {
            e.size[a] = size[a];
            // The position is that of the alignment point, measured from the anchor. With a parent
            // of 1000, the anchor and alignment at 0.5, a start of 450 and a new size of 200, it
            // is 450 + 100 - 500 = 50.
            e.position[a] = start + e.alignment[a] * size[a] - e.anchors.min[a] * parent[a];
        }
    }
}

std::string expanded_texture(std::string_view texture, const kro_hud::ParamValues& values) {
    std::string first(texture);
    // Stands for the first copy of a repeated element. It is done before expanding, so that
    // {button.#} is looked up as button.0, and a # that comes from a value's text is left as it
    // is.
    std::replace(first.begin(), first.end(), '#', '0');
    return values.expand(first);
}

// Turns a texture fraction into pixels with one decimal: 0.5 across a texture 256 wide reads
// 128.0.
std::string pixel_corner(float u, float v, Pair pixels) {
    return fmt::format("{:.1f}, {:.1f}", u * pixels[0], v * pixels[1]);
}

// Gives the shortest format that loses nothing at the given number of places: 12.5 with 4 prints
// as 12.5000, three zeros go, and "%.1f" is left. Infinity and NaN have no decimals to count, so
// they use "%g".
std::string decimals_format(float v, int most) {
    if (!std::isfinite(v)) return "%g";
    const std::string shown = fmt::format("{:.{}f}", v, most);
    int used = most;
    // Stopping at used == 0 protects the zeros before the point: 100.0000 loses its four decimals
    // and still reads 100.
    for (auto it = shown.rbegin(); used > 0 && it != shown.rend() && *it == '0'; ++it) --used;
    return fmt::format("%.{}f", used);
}

using kro_formats::text::ascii_lower;

// Finds the search text anywhere in a name, ignoring ASCII case and keeping the given order. An
// empty search matches every name.
std::vector<std::string> picker_names(std::span<const std::string> names, std::string_view search) {
    const std::string wanted = ascii_lower(search);
    std::vector<std::string> out;
    for (const std::string& n : names)
        if (ascii_lower(n).find(wanted) != std::string::npos) out.push_back(n);
    return out;
}

// Up to 16 bytes stay whole; a longer name keeps its first 15 and gains a tilde, so the result is
// at most 16.
std::string picker_caption(std::string_view name) {
    if (name.size() <= 16) return std::string(name);
    return fmt::format("{}~", name.substr(0, 15));
}

Pair parent_extent(const kro_hud::Scene& scene, const kro_hud::SceneFrame& frame, const kro_hud::ElementPath& path) {
    const kro_hud::ElementBox* box = find_box(frame, path);
    // An element without a box in this frame is treated as lying directly in the scene's design
    // canvas.
    return box != nullptr ? box->parent_size : scene.design;
}

void apply_pick(HudDocument& doc, const PickTarget& target, const std::string& name, const kro_hud::SceneFrame& frame,
                const TextureLookup& lookup) {
    if (const auto* for_element = std::get_if<PickForElement>(&target)) {
        // The element may have been removed, or turned into another kind, since the picker was
        // opened; then the pick is dropped without a change.
        if (Element* e = find_tagged(doc.scene, for_element->tag))
            if (auto* img = std::get_if<kro_hud::Image>(&e->kind)) {
                img->texture = name;
                doc.touch();
            }
    } else if (const auto* for_value = std::get_if<PickForValue>(&target)) {
        doc.values.set(for_value->name, kro_hud::Value::text(name));
    } else {
        // Any other target means a new image element, as large as its texture, or 64 x 64 when the
        // lookup is unset or finds nothing.
        Element e = Element::new_element();
        e.name = name;
        kro_hud::Image img;
        img.texture = name;
        e.kind = img;
        Pair size{64, 64};
        if (const auto info = lookup ? lookup(name) : std::nullopt)
            size = {static_cast<float>(info->width), static_cast<float>(info->height)};
        doc.add_element(place_new_element(doc, frame, std::move(e), size));
    }
}

void scene_details(Context& look, HudDocument& doc, const kro_hud::SceneFrame& frame) {
    kro_hud::Scene& s = doc.scene;
    kro_style::label(look, panel_title("Scene", 20));
    kro_style::wrapped_text(look, {fmt::format("{}.ron in {}", doc.name, doc.save_target()), kro_style::PROPORTIONAL,
                                   0, std::nullopt});
    ImGui::Dummy({0, 6});
    if (begin_grid("scene", 2, {8, 6})) {
        row_label(Row::DesignSize);
        pair_cell("design", s.design, 1.0f, 0, 1.0f, 8192.0f);
        row_label(Row::ScaleRule);
        ImGui::TableNextColumn();
        // The first choice is the caption to fall back on if no entry matches the scene's rule.
        const ScaleRuleChoice* current = &SCALE_RULE_CHOICES[0];
        for (const auto& c : SCALE_RULE_CHOICES)
            if (c.rule == s.scale) current = &c;
        const std::string face(current->name);
        ImGui::SetNextItemWidth(170);
        const bool open = ImGui::BeginCombo("##scale rule", face.c_str());
        look.record({"combo", "scale rule", face, std::nullopt, true, item_rect(), false});
        if (open) {
            for (const auto& c : SCALE_RULE_CHOICES) {
                const std::string name(c.name);
                const bool clicked = ImGui::Selectable(name.c_str(), c.rule == s.scale);
                // The hover text is a string_view, so its length is passed along instead of
                // relying on a terminator.
                if (ImGui::IsItemHovered()) ImGui::SetTooltip("%.*s", static_cast<int>(c.hover.size()), c.hover.data());
                look.record({"row", name, name, std::nullopt, true, item_rect(), clicked});
                if (clicked && c.rule != s.scale) s.scale = c.rule;
            }
            ImGui::EndCombo();
        }
        end_grid();
    }
    for (const auto& c : SCALE_RULE_CHOICES)
        if (c.rule == s.scale) weak(look, c.hover);
    ImGui::Dummy({0, 8});
    kro_style::label(look, {fmt::format("{} elements, {} values", frame.boxes.size(), s.params.size()),
                            kro_style::PROPORTIONAL, 0, std::nullopt});
    weak(look, "Select an element on the canvas or in the hierarchy to edit it.");
}

void details_panel(Context& look, HudDocument& doc, const kro_hud::SceneFrame& frame, const TextureLookup& lookup) {
    // A selection whose path leads to no element also gives null, and the scene's settings are
    // shown as if nothing were selected.
    Element* e = doc.selection ? doc.scene.element_mut(*doc.selection) : nullptr;
    if (e == nullptr) {
        scene_details(look, doc, frame);
        return;
    }
    std::vector<std::string> all, colours, numbers;
    for (const kro_hud::Param& p : doc.scene.params) {
        all.push_back(p.name);
        if (std::holds_alternative<kro_hud::Value::Colour>(p.value.v)) colours.push_back(p.name);
        // Counts the first two alternatives of the value's variant as numbers, so reordering that
        // variant changes what the number pickers offer.
        if (p.value.v.index() <= 1) numbers.push_back(p.name);
    }
    const Pair parent = parent_extent(doc.scene, frame, *doc.selection);
    element_header_row(look, *e);
    element_kind_row(look, *e);
    if (ImGui::CollapsingHeader("Slot", ImGuiTreeNodeFlags_DefaultOpen)) slot_section(look, *e, parent);
    if (ImGui::CollapsingHeader("Appearance", ImGuiTreeNodeFlags_DefaultOpen))
        appearance_section(look, *e, all, colours);
    // ImGui takes the header's id from the ### onward, so it keeps its open or closed state while
    // the title changes. The drivers' header below does the same.
    const std::string repeat_title =
        e->repeat.count.empty() ? std::string("Repeat###repeat") : fmt::format("Repeat (x {})###repeat", e->repeat.count);
    if (ImGui::CollapsingHeader(repeat_title.c_str(), ImGuiTreeNodeFlags_DefaultOpen))
        repeat_section(look, e->repeat, numbers);
    std::optional<Pair> request;
    // Looked up after element_kind_row, which may have just replaced the kind, so the section
    // drawn matches the new one.
    if (auto* img = std::get_if<kro_hud::Image>(&e->kind)) {
        if (ImGui::CollapsingHeader("Image", ImGuiTreeNodeFlags_DefaultOpen))
            image_section(look, doc, *img, *e, lookup, request);
    } else if (auto* n = std::get_if<kro_hud::Number>(&e->kind)) {
        if (ImGui::CollapsingHeader("Number", ImGuiTreeNodeFlags_DefaultOpen)) number_section(look, *n, numbers, request);
    }
    // Waits until the section has finished drawing, and uses the parent extent taken from the
    // frame at the start.
    if (request) apply_size_request(*e, parent, *request);
    const std::string drivers_title = fmt::format("Drivers ({})###drivers", e->drivers.size());
    if (ImGui::CollapsingHeader(drivers_title.c_str(), ImGuiTreeNodeFlags_DefaultOpen))
        drivers_section(look, e->drivers, doc.values, numbers);
}

void texture_picker(Context& look, HudDocument& doc, const kro_hud::SceneFrame& frame,
                    std::span<const std::string> names, const TextureLookup& lookup) {
    if (!doc.pick) return;
    ImGui::SetNextWindowSize({600, 620}, ImGuiCond_FirstUseEver);
    bool open = true;
    std::optional<std::string> picked;
    if (ImGui::Begin("Textures", &open)) {
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted("Search");
        ImGui::SameLine();
        text_field(look, "search", doc.pick_search, 200);
        ImGui::SameLine();
        std::string what = "a new image";
        if (std::holds_alternative<PickForElement>(*doc.pick)) what = "for the image";
        else if (const auto* v = std::get_if<PickForValue>(&*doc.pick)) what = fmt::format("for {}", v->name);
        ImGui::TextDisabled("%s", what.c_str());
        look.record({"label", "pick for", what, std::nullopt, true, item_rect(), false});
        weak(look, "root/HUD's textures; type any other path in the texture's box.");
        ImGui::BeginChild("texture cells");
        const std::vector<std::string> shown = picker_names(names, doc.pick_search);
        // Cells are 100 wide: 560 of room gives 5 to a row. At least 1 is kept so that the
        // remainder below never divides by zero in a narrow window.
        const int per_row = std::max(1, static_cast<int>(ImGui::GetContentRegionAvail().x / 100.0f));
        ImDrawList* dl = ImGui::GetWindowDrawList();
        for (std::size_t i = 0; i < shown.size(); ++i) {
            const std::string& name = shown[i];
            if (i % static_cast<std::size_t>(per_row) != 0) ImGui::SameLine(0, 0);
            const ImVec2 at = ImGui::GetCursorScreenPos();
            ImGui::PushID(name.c_str());
            const bool clicked = ImGui::InvisibleButton("cell", {100, 112});
            ImGui::PopID();
            // Recorded before the visibility test, so cells scrolled out of view are in the record
            // as well.
            look.record({"cell", name, name, std::nullopt, true, item_rect(), clicked});
            if (clicked) picked = name;
            // The button above is still submitted for a hidden cell, which keeps the scroll height
            // right; the texture lookup and drawing are skipped.
            if (!ImGui::IsItemVisible()) continue;
            if (ImGui::IsItemHovered()) {
                dl->AddRectFilled(at, {at.x + 100, at.y + 112}, ImGui::GetColorU32(ImGuiCol_HeaderHovered), 3.0f);
                ImGui::SetTooltip("%s", name.c_str());
            }
            const ImVec2 box{at.x + 6, at.y + 4};
            dl->AddRectFilled(box, {box.x + 88, box.y + 84}, kro_style::to_im(look.look.theme.sunken_fill));
            // A texture with a zero side is not drawn, since the scale below divides by both
            // sides.
            if (const auto info = lookup ? lookup(name) : std::nullopt; info && info->width > 0 && info->height > 0) {
                // The smaller ratio fits the whole texture in the 88 x 84 box with its shape kept:
                // 256 x 128 scales by 0.34375 to 88 x 44, leaving 20 above and below.
                const float k = std::min(88.0f / static_cast<float>(info->width), 84.0f / static_cast<float>(info->height));
                const float w = static_cast<float>(info->width) * k, h = static_cast<float>(info->height) * k;
                const ImVec2 p{box.x + (88 - w) / 2, box.y + (84 - h) / 2};
                dl->AddImage(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(info->id)), p, {p.x + w, p.y + h});
            }
            const std::string caption = picker_caption(name);
            const ImVec2 size = ImGui::GetFont()->CalcTextSizeA(11.0f, 1e9f, 0.0f, caption.c_str());
            dl->AddText(ImGui::GetFont(), 11.0f, {at.x + 50 - size.x / 2, at.y + 112 - 4 - size.y},
                        ImGui::GetColorU32(ImGuiCol_Text), caption.c_str());
        }
        ImGui::EndChild();
    }
    // ImGui needs End even when Begin returned false, so it stands outside the block; EndChild
    // likewise does not depend on what BeginChild returned.
    ImGui::End();
    if (picked) {
        // Copied before the reset, which destroys the stored target. A picked cell wins over
        // closing the window in the same frame; closing alone drops the pick and changes nothing
        // else.
        const PickTarget target = *doc.pick;
        doc.pick.reset();
        apply_pick(doc, target, *picked, frame, lookup);
    } else if (!open) {
        doc.pick.reset();
    }
}

}  // namespace kro_studio
