#pragma once
// The HUD mode's hierarchy panel: the element tree's rows and the actions
// that add, copy, delete and move elements.

#include <set>
#include <string>
#include <vector>

#include "kro_studio/hud_document.hpp"

namespace kro_studio {

// The weak notes after a row's name: "x {count}", "if {show_if}" and
// "~ {driver values}", each only when there is something to show.
std::vector<std::string> row_notes(const kro_hud::Element& element);

// A new element sized (w, h) and centred, on whole units, in the container
// it will be added to: the selected group's rectangle, the selection's
// parent, or the last drawn viewport when nothing is selected.
kro_hud::Element place_new_element(const HudDocument& doc, const kro_hud::SceneFrame& frame,
                                   kro_hud::Element element, kro_hud::Pair size);

// The three kinds "Add" offers ("Image..." is picked from the textures).
kro_hud::Element new_group();
kro_hud::Element new_number();

// One visible row of the tree: depth 1 for top-level elements.
struct TreeRow {
    kro_hud::ElementPath path;
    int depth = 1;
};
// The rows depth first, children of closed rows left out.
std::vector<TreeRow> tree_rows(const kro_hud::Scene& scene, const std::set<kro_hud::ElementPath>& closed);

}  // namespace kro_studio
