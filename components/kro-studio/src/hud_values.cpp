/*
 * Supplies the choice lists and labels for editing HUD values, and the sweep that animates
 * parameters for a preview. A value's kind is its variant index: 0 number, 1 flag, 2 colour, 3
 * text, and the functions here rely on that order. For a sweep, apply_sweeps takes start times by
 * parameter name, turns the time elapsed into a position from 0 to 1 with sweep_wave, and writes
 * the result to the given values, leaving the scene as it is.
 */
#include "kro_studio/hud_values.hpp"

#include <algorithm>
#include <cmath>

#include "kro_studio/panels.hpp"

namespace kro_studio {

using kro_hud::Property;
using kro_hud::ScaleRule;
using kro_hud::Value;

// For a 640 x 480 design on a 1920 x 1080 screen the ratios are 3 across and 2.25 down, so Fit
// means 2.25 and Fill means 3.
const std::array<ScaleRuleChoice, 7> SCALE_RULE_CHOICES = {{
    {ScaleRule::ShortestSide, "Shortest side",
     "A unit is the screen's shorter side over the design's (the default of a widely used game UI framework): a "
     "640 x 480 design on a 1920 x 1080 screen is 2.25 "
     "pixels a unit, and the canvas 853 units across"},
    {ScaleRule::LongestSide, "Longest side", "A unit is the screen's longer side over the design's"},
    {ScaleRule::Width, "Width", "A unit is the screen's width over the design's"},
    {ScaleRule::Height, "Height", "A unit is the screen's height over the design's"},
    {ScaleRule::Fit, "Fit", "The largest scale at which the whole design fits on the screen"},
    {ScaleRule::Fill, "Fill", "The smallest scale at which the design covers the screen"},
    {ScaleRule::Stretch, "Stretch",
     "The design stretched over the screen, across and down apart, as the original drew its 640 x 480 HUD (wide "
     "screens stretch the textures)"},
}};

const std::array<PropertyChoice, 11> PROPERTY_CHOICES = {{
    {Property::X, "Position X"},
    {Property::Y, "Position Y"},
    {Property::Width, "Size X"},
    {Property::Height, "Size Y"},
    {Property::AnchorX, "Anchor X"},
    {Property::AnchorY, "Anchor Y"},
    {Property::Scale, "Scale"},
    {Property::ScaleX, "Scale X"},
    {Property::ScaleY, "Scale Y"},
    {Property::Opacity, "Opacity"},
    {Property::Fill, "Fill"},
}};

std::string_view kind_name(const Value& value) {
    // Indexed by the variant's position, so a new alternative in Value needs its name at the same
    // place.
    static constexpr std::string_view NAMES[] = {"Number", "Flag", "Colour", "Text"};
    return NAMES[value.v.index()];
}

Value kind_default(std::size_t kind) {
    switch (kind) {
    case 0: return Value::scalar(0.0f);
    case 1: return Value::flag(false);
    case 2: return Value::colour({1.0f, 1.0f, 1.0f, 1.0f});
    default: return Value::text("");
    }
}

std::vector<HintChoice> hint_choices(const kro_hud::Scene& scene) {
    std::vector<HintChoice> out{{"-", {kro_hud::Hint::Kind::None, ""}},
                                {"a team", {kro_hud::Hint::Kind::Team, ""}},
                                {"a texture", {kro_hud::Hint::Kind::Texture, ""}}};
    for (const kro_hud::Param& p : scene.params) {
        // The hint holds the parameter's name, not its current text, so it still applies when the
        // text changes.
        if (p.value.v.index() == 3) out.push_back({p.name + "'s colour", {kro_hud::Hint::Kind::TeamColour, p.name}});
    }
    return out;
}

std::string hint_label(const kro_hud::Hint& hint) {
    switch (hint.kind) {
    case kro_hud::Hint::Kind::None: return "-";
    case kro_hud::Hint::Kind::Team: return "a team";
    case kro_hud::Hint::Kind::Texture: return "a texture";
    case kro_hud::Hint::Kind::TeamColour: return hint.team + "'s colour";
    }
    return "-";
}

int live_columns(float width) {
    const float n = std::floor(width / 430.0f);
    // Written as a negated test so that NaN also gives one column. A width of 1000 gives
    // floor(2.33) = 2, and the cap at 4 comes before the cast so that a huge width cannot overflow
    // the int.
    if (!(n >= 1.0f)) return 1;
    return n >= 4.0f ? 4 : static_cast<int>(n);
}

// A triangle wave with a period of four seconds: 0 at 0 s, 0.5 at 1 s, 1 at 2 s, 0.5 at 3 s, then
// 0 again. fmod keeps the sign of its input, so a negative time is shifted up into the period.
double sweep_wave(double seconds) {
    double m = std::fmod(seconds * 0.5, 2.0);
    if (m < 0) m += 2.0;
    return 1.0 - std::fabs(m - 1.0);
}

void apply_sweeps(const kro_hud::Scene& scene, const std::map<std::string, double>& states, double now,
                  kro_hud::ParamValues& values) {
    for (const auto& [name, start] : states) {
        const kro_hud::Param* p = scene.param(name);
        // A sweep whose parameter is not in the scene is passed over, and colours and texts are
        // left unchanged.
        if (!p) continue;
        const double t = sweep_wave(now - start);
        if (p->value.v.index() == 1) {
            // On for the middle half of the period, between 1 s and 3 s.
            values.set(name, Value::flag(t > 0.5));
        } else if (p->value.v.index() == 0) {
            // Over the range the value's slider shows; none, no sweep.
            const auto b = slider_bounds(p->range[0], p->range[1]);
            if (!b) continue;
            const double lo = b->lo, hi = b->hi;
            // With bounds 10 and 30, a position of 0.25 gives 15.
            values.set(name, Value::scalar(static_cast<float>(lo + t * (hi - lo))));
        }
    }
}

}  // namespace kro_studio
