#pragma once
// The HUD mode's hierarchy panel: the element tree's rows and the actions
// that add, copy, delete and move elements.

#include <set>
#include <span>
#include <string_view>
#include <string>
#include <vector>

#include "kro_studio/hud_document.hpp"
#include "kro_style/context.hpp"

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

// A combo box (170 wide, no label) naming a param for a field: the none
// label first when given (empties the field), then the names. True in the
// frame an entry was chosen, also the one already there.
bool param_picker(kro_style::Context& look, const char* id, std::string& field, std::span<const std::string> names,
                  std::string_view none_label);
// The control of a param's preview value, by its kind; a change through the
// check box or the slider also ends the param's sweep. A texture-hinted
// text has a "Pick" that points the texture picker at the value.
void param_value_control(kro_style::Context& look, HudDocument& doc, const kro_hud::Param& param,
                         std::span<const std::string> team_words);
// The values panel: its header ("Reset", "Keep as the scene's", "Sweep all
// numbers", "Edit the list"), then either the preview grid of each value's
// name, control and sweep button, or the definitions grid with "Add a value".
void values_panel(kro_style::Context& look, HudDocument& doc, std::span<const std::string> team_words, double now);

}  // namespace kro_studio
