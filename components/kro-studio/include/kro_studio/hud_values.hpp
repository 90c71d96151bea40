#pragma once
// What the scene and value editors offer, as data: the scale rules and
// driver properties with their labels, the kinds and hints of a value, the
// width rule of the live values grid and the to-and-fro sweep.

#include <array>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "kro_hud/params.hpp"
#include "kro_hud/scene.hpp"

namespace kro_studio {

struct ScaleRuleChoice {
    kro_hud::ScaleRule rule;
    std::string_view name;
    std::string_view hover;
};
extern const std::array<ScaleRuleChoice, 7> SCALE_RULE_CHOICES;

struct PropertyChoice {
    kro_hud::Property property;
    std::string_view label;
};
extern const std::array<PropertyChoice, 11> PROPERTY_CHOICES;

// "Number", "Flag", "Colour", "Text".
std::string_view kind_name(const kro_hud::Value& value);
// The default of a kind by its index (0 Number 0, 1 Flag false, 2 Colour
// white, 3 Text empty): what a click on a kind choice sets.
kro_hud::Value kind_default(std::size_t kind);

struct HintChoice {
    std::string label;
    kro_hud::Hint hint;
};
// "-", "a team", "a texture", then "{name}'s colour" for each Text value.
std::vector<HintChoice> hint_choices(const kro_hud::Scene& scene);
// The closed combo box's text of a hint.
std::string hint_label(const kro_hud::Hint& hint);

// Values a row of the live grid: whole 430-point widths, 1 to 4.
int live_columns(float width);
// The sweep's wave at a time since its start: 0 to 1 in 2 s and back in 2 more.
double sweep_wave(double seconds);
// Moves every swept value that still exists: a Number over its range, a
// Flag on above the wave's middle.
void apply_sweeps(const kro_hud::Scene& scene, const std::map<std::string, double>& states, double now,
                  kro_hud::ParamValues& values);

}  // namespace kro_studio
