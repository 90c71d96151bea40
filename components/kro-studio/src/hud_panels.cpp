#include "kro_studio/hud_panels.hpp"

#include <cmath>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "kro_studio/hud_canvas.hpp"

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

}  // namespace kro_studio
