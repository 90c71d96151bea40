#include "kro_studio/hud_panels.hpp"

#include <cmath>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <imgui.h>

#include "kro_studio/app.hpp"
#include "kro_studio/hud_canvas.hpp"
#include "kro_studio/hud_values.hpp"
#include "kro_studio/panels.hpp"

namespace kro_studio {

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

kro_hud::Element place_new_element(const HudDocument& doc, const kro_hud::SceneFrame& frame,
                                   kro_hud::Element element, Pair size) {
    Pair container = frame.view;
    const kro_hud::Element* sel = doc.selection ? doc.scene.element(*doc.selection) : nullptr;
    if (sel != nullptr) {
        const auto* box = find_box(frame, *doc.selection);
        const Pair parent = box != nullptr ? box->parent_size : doc.scene.design;
        if (std::holds_alternative<kro_hud::Group>(sel->kind)) {
            const auto r = sel->rect(parent);
            container = {r[2] - r[0], r[3] - r[1]};
        } else {
            container = parent;
        }
    }
    element.size = size;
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

void walk(const std::vector<kro_hud::Element>& list, const std::set<kro_hud::ElementPath>& closed,
          kro_hud::ElementPath& path, std::vector<TreeRow>& rows) {
    for (std::uint32_t i = 0; i < list.size(); ++i) {
        path.push_back(i);
        rows.push_back({path, static_cast<int>(path.size())});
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

kro_style::Rect item_rect() { return {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()}; }

}  // namespace

bool param_picker(kro_style::Context& look, const char* id, std::string& field, std::span<const std::string> names,
                  std::string_view none_label) {
    bool changed = false;
    ImGui::PushID(id);
    ImGui::SetNextItemWidth(170);
    const std::string shown = field.empty() ? std::string(none_label) : field;
    const ImVec2 at = ImGui::GetCursorScreenPos();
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
    look.record({"picker", id, shown, std::nullopt, true, face, changed});
    ImGui::PopID();
    return changed;
}

void param_value_control(kro_style::Context& look, HudDocument& doc, const kro_hud::Param& param,
                         std::span<const std::string> team_words) {
    const kro_hud::Value* held = doc.values.get(param.name);
    const kro_hud::Value current = held != nullptr ? *held : param.value;
    ImGui::PushID(param.name.c_str());
    using kro_hud::Value;
    switch (param.value.v.index()) {
    case 1: {  // Flag
        bool on = current.truth();
        if (ImGui::Checkbox("##flag", &on)) {
            doc.values.set(param.name, Value::flag(on));
            doc.value_states.erase(param.name);
        }
        break;
    }
    case 2: {  // Colour
        kro_hud::Colour c = doc.values.colour(param.name).value_or(std::get<Value::Colour>(param.value.v).value);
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
        } else if (text_field(look, param.name.c_str(), text, 170)) {
            doc.values.set(param.name, Value::text(text));
        }
        break;
    }
    default: {  // Scalar
        float x = current.number();
        const float lo = param.range[0], hi = param.range[1];
        ImGui::SetNextItemWidth(170);
        bool moved = false;
        if (hi - lo > 10) {
            int whole = static_cast<int>(std::lround(x));
            moved = ImGui::SliderInt("##number", &whole, static_cast<int>(std::lround(lo)), static_cast<int>(std::lround(hi)));
            x = static_cast<float>(whole);
        } else {
            moved = ImGui::SliderFloat("##number", &x, lo, hi);
        }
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

void drag_vec2(const char* id, kro_hud::Pair& pair, float speed) {
    ImGui::PushID(id);
    ImGui::SetNextItemWidth(80);
    ImGui::DragFloat("##x", &pair[0], speed, 0, 0, "%.4g");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(80);
    ImGui::DragFloat("##y", &pair[1], speed, 0, 0, "%.4g");
    ImGui::PopID();
}

void values_preview(kro_style::Context& look, HudDocument& doc, std::span<const std::string> team_words, double now) {
    kro_style::label(look, panel_title("Values", 20));
    ImGui::SameLine();
    if (plain_button(look, "Reset", true, "Back to the scene's own values")) {
        doc.values = kro_hud::ParamValues(doc.scene);
        doc.value_states.clear();
    }
    std::vector<std::string> numbers;
    for (const auto& p : doc.scene.params)
        if (p.value.v.index() == 0) numbers.push_back(p.name);
    bool all = !numbers.empty();
    for (const auto& n : numbers) all = all && doc.value_states.contains(n);
    ImGui::SameLine();
    const bool sweep_all = ImGui::Selectable("Sweep all numbers", all, 0, {ImGui::CalcTextSize("Sweep all numbers").x, 0});
    look.record({"toggle", "sweep all", "Sweep all numbers", std::nullopt, true, item_rect(), sweep_all});
    if (sweep_all) {
        doc.value_states.clear();
        if (!all)
            for (const auto& n : numbers) doc.value_states[n] = now;
    }
    const int g = live_columns(ImGui::GetContentRegionAvail().x);
    if (doc.scene.params.empty() || !ImGui::BeginTable("values", 3 * g)) return;
    for (const auto& p : doc.scene.params) {
        ImGui::TableNextColumn();
        ImGui::TextUnformatted(p.name.c_str());
        if (!p.note.empty() && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", p.note.c_str());
        ImGui::TableNextColumn();
        param_value_control(look, doc, p, team_words);
        ImGui::TableNextColumn();
        if (p.value.v.index() > 1) continue;
        const bool on = doc.value_states.contains(p.name);
        ImGui::PushID(p.name.c_str());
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

}  // namespace kro_studio
