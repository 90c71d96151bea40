/*
 * Supplies what the HUD editor's panels are built from: the notes and rows of the element tree,
 * new elements and their placing, a picker for names, and the values panel. values_panel draws a
 * header and below it either preview, for trying values out, or definitions, which edits the
 * scene's own params. The two sets are kept apart: doc.values holds what is being tried,
 * scene.params the scene's defaults, and the header can copy either onto the other. Sweeps are
 * start times by name in doc.value_states, so controls that set a swept value by hand must also
 * end its sweep.
 */
#include "kro_studio/hud_panels.hpp"

#include <cmath>
#include <optional>
#include <type_traits>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <imgui.h>

#include "kro_os/print.hpp"
#include "kro_studio/app.hpp"
#include "kro_studio/hud_canvas.hpp"
#include "kro_studio/hud_values.hpp"
#include "kro_studio/panels.hpp"
#include "kro_style/paint.hpp"

namespace kro_studio {

// The notes come in a fixed order, and an unused feature adds none. A repeat count of 4, a
// condition alive and drivers on hp and mp give "x 4", "if alive" and "~ hp, mp".
std::vector<std::string> row_notes(const kro_hud::Element& e) {
    std::vector<std::string> out;
    if (!e.repeat.count.empty()) out.push_back(fmt::format("x {}", e.repeat.count));
    if (!e.show_if.empty()) out.push_back(fmt::format("if {}", e.show_if));
    if (!e.drivers.empty()) {
        std::vector<std::string> names;
        for (const auto& d : e.drivers) names.push_back(d.value);
        out.push_back(fmt::format("~ {}", fmt::join(names, ", ")));
    }
    return out;
}

// Sets the size and centres the element in the box it is meant for: the whole view without a
// selection, the group's own box when a group is selected, and otherwise the box around the
// selected element. It only returns the element; adding it to the scene is the caller's part.
kro_hud::Element place_new_element(const HudDocument& doc, const kro_hud::SceneFrame& frame,
                                   kro_hud::Element element, Pair size) {
    Pair container = frame.view;
    const kro_hud::Element* sel = doc.selection ? doc.scene.element(*doc.selection) : nullptr;
    if (sel != nullptr) {
        const auto* box = find_box(frame, *doc.selection);
        // An element without a box in this frame has no known parent size, so the design size
        // stands in.
        const Pair parent = box != nullptr ? box->parent_size : doc.scene.design;
        if (std::holds_alternative<kro_hud::Group>(sel->kind)) {
            // A group's size depends on its parent, so its rectangle is worked out within the
            // parent and only the width and height are used.
            const auto r = sel->rect(parent);
            container = {r[2] - r[0], r[3] - r[1]};
        } else {
            container = parent;
        }
    }
    element.size = size;
    // Rounded to whole units: 100 wide in a container of 640 gives 270. In a container of 60 it
    // gives -20, so that the element hangs over equally on both sides.
    element.position = {std::round((container[0] - size[0]) / 2), std::round((container[1] - size[1]) / 2)};
    return element;
}

kro_hud::Element new_group() {
    kro_hud::Element e = kro_hud::Element::new_element();
    e.name = "Group";
    return e;
}

kro_hud::Element new_number() {
    kro_hud::Element e = kro_hud::Element::new_element();
    e.name = "Number";
    e.kind = kro_hud::Number{};
    e.layer = 54;
    return e;
}

namespace {

// Goes depth first with a parent before its children, the order in which the rows are shown. With
// A holding B and C, followed by D, the paths are {0}, {0, 0}, {0, 1} and {1}. path is one buffer
// shared by the whole walk: each index pushed is popped again, and a row takes the path as it
// stands at that moment.
void walk(const std::vector<kro_hud::Element>& list, const std::set<kro_hud::ElementPath>& closed,
          kro_hud::ElementPath& path, std::vector<TreeRow>& rows) {
    for (std::uint32_t i = 0; i < list.size(); ++i) {
        path.push_back(i);
        rows.push_back({path, static_cast<int>(path.size())});
        // A closed element keeps its own row, and only what lies below it is left out: with A
        // closed, the rows are {0} and {1}.
        if (!closed.contains(path)) walk(list[i].children, closed, path, rows);
        path.pop_back();
    }
}

}  // namespace

std::vector<TreeRow> tree_rows(const kro_hud::Scene& scene, const std::set<kro_hud::ElementPath>& closed) {
    std::vector<TreeRow> rows;
    kro_hud::ElementPath path;
    walk(scene.elements, closed, path, rows);
    return rows;
}

namespace {

// Reads ImGui's last item, so it must be called straight after the item it is meant for, before
// another is drawn.
kro_style::Rect item_rect() { return {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()}; }

}  // namespace

// Writes the choice straight into field and returns true when an entry was clicked, even the one
// already chosen. An empty field shows none_label; when that label is empty too, the list has no
// entry that clears the field.
bool param_picker(kro_style::Context& look, const char* id, std::string& field, std::span<const std::string> names,
                  std::string_view none_label) {
    bool changed = false;
    ImGui::PushID(id);
    ImGui::SetNextItemWidth(170);
    const std::string shown = field.empty() ? std::string(none_label) : field;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // Worked out from the cursor before the combo is drawn, so that the record at the end has the
    // closed picker's place whether or not its list was open. The 170 must stay the same as the
    // width set above.
    const kro_style::Rect face{at, {at.x + 170, at.y + ImGui::GetFrameHeight()}};
    if (ImGui::BeginCombo("##picker", shown.c_str())) {
        if (!none_label.empty()) {
            const std::string text(none_label);
            const bool clicked = ImGui::Selectable(text.c_str(), field.empty());
            look.record({"row", text, text, std::nullopt, true, item_rect(), clicked});
            if (clicked) {
                field.clear();
                changed = true;
            }
        }
        for (const std::string& name : names) {
            // The string's address makes the ID, so two equal names in the list remain separate
            // rows.
            ImGui::PushID(&name);
            const bool clicked = ImGui::Selectable(name.c_str(), field == name);
            look.record({"row", name, name, std::nullopt, true, item_rect(), clicked});
            if (clicked) {
                field = name;
                changed = true;
            }
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    // shown was made before the list was drawn, so in the frame of a change this still records the
    // earlier text.
    look.record({"picker", id, shown, std::nullopt, true, face, changed});
    ImGui::PopID();
    return changed;
}

// Draws the control for one preview value. The kind declared by the param decides which control it
// is, not the kind of the value held. Edits go to doc.values alone, and param keeps the scene's
// default, which also stands in while no value is held.
void param_value_control(kro_style::Context& look, HudDocument& doc, const kro_hud::Param& param,
                         std::span<const std::string> team_words) {
    const kro_hud::Value* held = doc.values.get(param.name);
    const kro_hud::Value current = held != nullptr ? *held : param.value;
    ImGui::PushID(param.name.c_str());
    using kro_hud::Value;
    // The cases are positions in the value's variant; a number is at 0 and is handled by default.
    switch (param.value.v.index()) {
    case 1: {  // Flag
        bool on = current.truth();
        if (ImGui::Checkbox("##flag", &on)) {
            doc.values.set(param.name, Value::flag(on));
            // A value set by hand ends its sweep, which would otherwise write over it in the next
            // frame. The number slider below does the same.
            doc.value_states.erase(param.name);
        }
        break;
    }
    case 2: {  // Colour
        // When the values hold no colour under this name, the param's own is shown.
        kro_hud::Colour c = doc.values.colour(param.name).value_or(std::get<Value::Colour>(param.value.v).value);
        // A team's colour follows from the team chosen elsewhere and is filled in from the game
        // data, so it is shown here but can't be edited.
        if (param.hint.kind == kro_hud::Hint::Kind::TeamColour) {
            ImGui::BeginDisabled();
            ImGui::ColorButton("##team colour", {c[0], c[1], c[2], c[3]});
            ImGui::EndDisabled();
            ImGui::SameLine();
            ImGui::TextDisabled("%s's", param.hint.team.c_str());
        } else if (ImGui::ColorEdit4("##colour", c.data(), ImGuiColorEditFlags_NoInputs)) {
            doc.values.set(param.name, Value::colour(c));
        }
        break;
    }
    case 3: {  // Text
        std::string text = current.to_text();
        if (param.hint.kind == kro_hud::Hint::Kind::Team) {
            ImGui::SetNextItemWidth(150);
            if (ImGui::BeginCombo("##team", text.c_str())) {
                for (const std::string& w : team_words)
                    if (ImGui::Selectable(w.c_str(), w == text)) doc.values.set(param.name, Value::text(w));
                ImGui::EndCombo();
            }
        } else {
            if (text_field(look, param.name.c_str(), text, 170)) doc.values.set(param.name, Value::text(text));
            if (param.hint.kind == kro_hud::Hint::Kind::Texture) {
                ImGui::SameLine();
                const bool pick = ImGui::SmallButton("Pick");
                look.record({"button", fmt::format("pick {}", param.name), "Pick", std::nullopt, true, item_rect(), pick});
                // Nothing is chosen here: the request is left in the document with the name of the
                // value that it is for.
                if (pick) doc.pick = PickForValue{param.name};
            }
        }
        break;
    }
    default: {  // Scalar
        float x = current.number();
        // The width of the range picks the slider below: 0 to 100 moves by whole numbers, while 0
        // to 10 still moves finely, since the width must be above 10. The subtraction is done in
        // double, so that a very wide range doesn't overflow.
        const float lo = param.range[0], hi = param.range[1];
        ImGui::SetNextItemWidth(170);
        // Wide ranges slide by whole numbers.
        const bool moved = static_cast<double>(hi) - lo > 10 ? whole_number_slider("##number", x, lo, hi)
                                                             : number_slider("##number", x, lo, hi, "%.6g");
        if (moved) {
            doc.values.set(param.name, Value::scalar(x));
            doc.value_states.erase(param.name);
        }
        look.record({"slider", param.name, fmt::format("{}", x), std::nullopt, true, item_rect(), moved});
        break;
    }
    }
    ImGui::PopID();
}

namespace {

void values_header(kro_style::Context& look, HudDocument& doc, double now) {
    // One row that wraps, so every control stays reachable in a narrow window.
    kro_style::label(look, panel_title("Values", 20));
    static constexpr const char* WHAT = "what the game provides: slide them to see what they move";
    // row_next is told the width of the item that follows, so each call must come right before its
    // item and measure the same text.
    row_next(text_width(WHAT));
    ImGui::AlignTextToFramePadding();
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextDisabled("%s", WHAT);
    ImGui::PopTextWrapPos();
    row_next(text_width("|"));
    ImGui::TextDisabled("|");
    row_next(button_width("Reset"));
    if (plain_button(look, "Reset", true, "Back to the scene's own values")) {
        // The sweeps are cleared along with the values, or they would write over the numbers just
        // reset in the next frame.
        doc.values = kro_hud::ParamValues(doc.scene);
        doc.value_states.clear();
    }
    row_next(button_width("Keep as the scene's"));
    // The opposite of Reset: the values held now become the params' defaults. A param with no
    // value held keeps its own, and a number being swept is kept where it stands at the click.
    if (plain_button(look, "Keep as the scene's", true, "These become the scene's own values (its preview)"))
        for (kro_hud::Param& p : doc.scene.params)
            if (const kro_hud::Value* v = doc.values.get(p.name)) p.value = *v;
    std::vector<std::string> numbers;
    for (const auto& p : doc.scene.params)
        if (p.value.v.index() == 0) numbers.push_back(p.name);
    // Starts from whether there are numbers at all; otherwise the toggle would look switched on
    // for a scene that has none.
    bool all = !numbers.empty();
    for (const auto& n : numbers) all = all && doc.value_states.contains(n);
    row_next(text_width("Sweep all numbers"));
    const bool sweep_all = ImGui::Selectable("Sweep all numbers", all, 0, {ImGui::CalcTextSize("Sweep all numbers").x, 0});
    look.record({"toggle", "sweep all", "Sweep all numbers", std::nullopt, true, item_rect(), sweep_all});
    if (sweep_all) {
        // Cleared in both cases. If all the numbers were sweeping, this stops them; if not, they
        // all start from the same moment, including those already under way. A flag's sweep isn't
        // counted in all, but it ends here too.
        doc.value_states.clear();
        if (!all)
            for (const auto& n : numbers) doc.value_states[n] = now;
    }
    row_next(text_width("Edit the list"));
    const bool edit = ImGui::Selectable("Edit the list", doc.editing_values, 0, {ImGui::CalcTextSize("Edit the list").x, 0});
    look.record({"toggle", "edit the list", "Edit the list", std::nullopt, true, item_rect(), edit});
    if (edit) doc.editing_values = !doc.editing_values;
}

// In ImGui a lower and upper limit that are both zero mean no limits. NoRoundToFormat keeps the
// value as dragged instead of rounding it to the six digits shown.
void drag_value(const char* id, float& v, float speed, float width) {
    ImGui::SetNextItemWidth(width);
    number_drag(id, v, speed, 0.0f, 0.0f, "%.6g", ImGuiSliderFlags_NoRoundToFormat);
}

// One definition's cells; true when its "x" was clicked.
bool definition_row(kro_style::Context& look, HudDocument& doc, std::size_t k, const std::vector<HintChoice>& hints) {
    // p refers into the scene's list, so the list must not grow or shrink while the row is drawn.
    // That is why a removal is only reported to the caller.
    kro_hud::Param& p = doc.scene.params[k];
    // The ID is the row's position and not its name, so that a field keeps its focus while the
    // name is being changed.
    ImGui::PushID(static_cast<int>(k));
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    // A name another value has would merge the two: it is refused.
    std::string name = p.name;
    if (text_field(look, fmt::format("name {}", k).c_str(), name, 140)) {
        // The search may find p itself, when the name is the same as before, and that is no clash.
        // A refused name stays in the local copy, which is thrown away, and p keeps its old one.
        const kro_hud::Param* other = doc.scene.param(name);
        if (other != nullptr && other != &p)
            doc.status = fmt::format("Another value is named {} already: each value needs a name of its own", name);
        else
            p.name = std::move(name);
    }
    ImGui::TableNextColumn();
    const std::string kind(kind_name(p.value));
    ImGui::SetNextItemWidth(80);
    const bool kinds = ImGui::BeginCombo("##kind", kind.c_str());
    look.record({"combo", fmt::format("kind {}", k), kind, std::nullopt, true, item_rect(), false});
    if (kinds) {
        // i is both the kind to offer and its position in the variant, which is how the present
        // kind is marked.
        for (std::size_t i = 0; i < 4; ++i) {
            const std::string choice(kind_name(kind_default(i)));
            const bool clicked = ImGui::Selectable(choice.c_str(), p.value.v.index() == i);
            look.record({"row", choice, choice, std::nullopt, true, item_rect(), clicked});
            // The kind's default, also for the kind it has: a reset.
            if (clicked) p.value = kind_default(i);
        }
        ImGui::EndCombo();
    }
    ImGui::TableNextColumn();
    ImGui::PushID("value");
    // Edits the value in place, by the kind it has after the combo above, so a newly chosen kind
    // gets its own control in the same frame.
    std::visit(
        [&](auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, kro_hud::Value::Scalar>) {
                drag_value("##number", v.value, 0.01f, 80);
            } else if constexpr (std::is_same_v<T, kro_hud::Value::Flag>) {
                ImGui::Checkbox("##flag", &v.value);
            } else if constexpr (std::is_same_v<T, kro_hud::Value::Colour>) {
                ImGui::ColorEdit4("##colour", v.value.data(),
                                  ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_AlphaBar |
                                      ImGuiColorEditFlags_AlphaPreviewHalf);
            } else {
                text_field(look, fmt::format("text {}", k).c_str(), v.value, 140);
            }
        },
        p.value.v);
    ImGui::PopID();
    ImGui::TableNextColumn();
    drag_value("##min", p.range[0], 0.1f, 60);
    ImGui::SameLine();
    drag_value("##max", p.range[1], 0.1f, 60);
    ImGui::TableNextColumn();
    const std::string hint = hint_label(p.hint);
    ImGui::SetNextItemWidth(130);
    const bool open = ImGui::BeginCombo("##hint", hint.c_str());
    look.record({"combo", fmt::format("hint {}", k), hint, std::nullopt, true, item_rect(), false});
    if (open) {
        for (const HintChoice& h : hints) {
            const bool clicked = ImGui::Selectable(h.label.c_str(), h.hint == p.hint);
            look.record({"row", h.label, h.label, std::nullopt, true, item_rect(), clicked});
            if (clicked && !(h.hint == p.hint)) p.hint = h.hint;
        }
        ImGui::EndCombo();
    }
    ImGui::TableNextColumn();
    text_field(look, fmt::format("note {}", k).c_str(), p.note, 260);
    ImGui::TableNextColumn();
    const bool remove = ImGui::SmallButton("x");
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Remove the value");
    look.record({"button", fmt::format("remove value {}", k), "x", std::nullopt, true, item_rect(), remove});
    ImGui::PopID();
    return remove;
}

void definitions(kro_style::Context& look, HudDocument& doc) {
    ImGui::PushTextWrapPos(0);
    ImGui::TextDisabled(
        "The values the scene reads, as the game must provide them. Renaming one doesn't rename it where it is used.");
    ImGui::PopTextWrapPos();
    // Built once for all the rows, from the params as they are before this frame's edits.
    const std::vector<HintChoice> hints = hint_choices(doc.scene);
    // Only noted in the loop and erased after the table is done, because erasing at once would
    // move the later rows under the loop's index.
    std::optional<std::size_t> remove;
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, {4, 2});
    if (ImGui::BeginTable("definitions", 7, ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_RowBg)) {
        ImGui::TableNextRow();
        for (const char* h : {"name", "kind", "value", "range", "for", "note", ""}) {
            ImGui::TableNextColumn();
            ImGui::TextDisabled("%s", h);
        }
        for (std::size_t k = 0; k < doc.scene.params.size(); ++k)
            if (definition_row(look, doc, k, hints)) remove = k;
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
    if (remove) doc.scene.params.erase(doc.scene.params.begin() + static_cast<std::ptrdiff_t>(*remove));
    if (plain_button(look, "Add a value")) {
        kro_hud::Param p;
        // Starts at the number of params and goes up to the first free name: with three params,
        // one of them already called value3, the new one becomes value4.
        std::size_t n = doc.scene.params.size();
        while (doc.scene.param(fmt::format("value{}", n)) != nullptr) ++n;
        p.name = fmt::format("value{}", n);
        doc.scene.params.push_back(std::move(p));
    }
}

void preview(kro_style::Context& look, HudDocument& doc, std::span<const std::string> team_words, double now) {
    // A copy of the list, so that the rows hold still whatever the controls do to the document;
    // the edits find their value by name.
    const std::vector<kro_hud::Param> params = doc.scene.params;
    // The number of values side by side. Each takes three columns, for its name, its control and
    // its sweep, so 2 gives a table of six columns.
    const int g = live_columns(ImGui::GetContentRegionAvail().x);
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, {4, 2});
    // Fixed-fit columns: each as wide as its widest cell, so a value's
    // control never runs under its sweep button.
    if (!params.empty() && ImGui::BeginTable("values", 3 * g, ImGuiTableFlags_SizingFixedFit)) {
        for (const auto& p : params) {
            ImGui::TableNextColumn();
            ImGui::AlignTextToFramePadding();
            // A scene's names and notes are outside text.
            ImGui::TextUnformatted(kro_os::print::line(p.name).c_str());
            if (!p.note.empty() && ImGui::IsItemHovered())
                ImGui::SetTooltip("%s", kro_style::shown_text(p.note).c_str());
            ImGui::TableNextColumn();
            param_value_control(look, doc, p, team_words);
            ImGui::TableNextColumn();
            // Only numbers and flags, at 0 and 1 in the variant, can sweep. Other kinds leave the
            // third cell blank, so that the next value still starts in a name column.
            if (p.value.v.index() > 1) {
                ImGui::TextUnformatted("");
                continue;
            }
            const bool on = doc.value_states.contains(p.name);
            ImGui::PushID(p.name.c_str());
            // As wide as "sweep" under either label, so the column doesn't change its width when a
            // sweep starts or stops.
            const bool clicked = ImGui::Selectable(on ? "stop" : "sweep", on, 0, {ImGui::CalcTextSize("sweep").x, 0});
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("To and fro over its range");
            look.record({"toggle", p.name, on ? "stop" : "sweep", std::nullopt, true, item_rect(), clicked});
            ImGui::PopID();
            if (clicked) {
                if (on) doc.value_states.erase(p.name);
                else doc.value_states[p.name] = now;
            }
        }
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
}

}  // namespace

// The header is drawn first and outside the scrolling part, so it stays in view, and a click on
// "Edit the list" switches what is drawn below it in the same frame.
void values_panel(kro_style::Context& look, HudDocument& doc, std::span<const std::string> team_words, double now) {
    values_header(look, doc, now);
    ImGui::Separator();
    ImGui::BeginChild("values scroll", {0, 0}, false, ImGuiWindowFlags_HorizontalScrollbar);
    if (doc.editing_values) definitions(look, doc);
    else preview(look, doc, team_words, now);
    ImGui::EndChild();
}

}  // namespace kro_studio
