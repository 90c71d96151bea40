#pragma once
// The remastered look of one stadium: sun, ambient, baked light, shadows,
// fog, grade, ambient occlusion and probes, as its look file gives them.

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "kro_ron/error.hpp"

namespace kro_render::remaster {

// Red, green, blue.
using Colour = std::array<float, 3>;

// The picture the renderer shows; look files never set it.
enum class View : std::uint8_t { Picture, Ao, Share };

struct Settings {
    float sun = 1.5f;
    Colour sun_tint = {1.0f, 1.0f, 1.0f};
    float sun_turn = 0.0f;
    float sun_raise = 0.0f;
    Colour sky = {0.34f, 0.4f, 0.5f};
    Colour ground = {0.17f, 0.16f, 0.12f};
    float fill = 0.25f;
    float baked = 0.7f;
    float baked_sun = 0.85f;
    float sky_gain = 1.0f;
    float lightmaps = 1.0f;
    float shadow_distance = 320.0f;
    float shadow_strength = 0.8f;
    float scene_radius = 800.0f;
    Colour fog_colour = {0.6f, 0.68f, 0.8f};
    float fog_sky = 0.85f;
    float fog_density = 0.0008f;
    float fog_base = 0.0f;
    float fog_falloff = 0.012f;
    float fog_max = 0.7f;
    float fog_start = 30.0f;
    float exposure = 1.0f;
    float temperature = 0.0f;
    Colour tint = {1.0f, 1.0f, 1.0f};
    float saturation = 1.0f;
    float contrast = 1.0f;
    Colour lift = {0.0f, 0.0f, 0.0f};
    Colour gamma = {1.0f, 1.0f, 1.0f};
    Colour gain = {1.0f, 1.0f, 1.0f};
    float vignette = 0.0f;
    float ao_radius = 2.5f;
    float ao_strength = 0.8f;
    std::uint32_t ao_samples = 12;
    float probes = 1.0f;
    View view = View::Picture;

    // Entries "name=value" separated by commas, applied in order; the first
    // bad entry stops the work with its error text (earlier entries stay).
    std::expected<void, std::string> apply_overrides(std::string_view text);

    friend bool operator==(const Settings&, const Settings&) = default;
};

// The 34 members a look file carries, in the record's order.
inline constexpr std::array<std::string_view, 34> MEMBER_NAMES = {
    "sun",          "sun_tint",        "sun_turn",        "sun_raise",    "sky",
    "ground",       "fill",            "baked",           "baked_sun",    "sky_gain",
    "lightmaps",    "shadow_distance", "shadow_strength", "scene_radius", "fog_colour",
    "fog_sky",      "fog_density",     "fog_base",        "fog_falloff",  "fog_max",
    "fog_start",    "exposure",        "temperature",     "tint",         "saturation",
    "contrast",     "lift",            "gamma",           "gain",         "vignette",
    "ao_radius",    "ao_strength",     "ao_samples",      "probes",
};

// One look file: members in any order, each at most once, the rest at their
// defaults; other names are skipped with their values; view is Picture.
std::expected<Settings, kro_ron::Error> read_look_settings(std::string_view text);

}  // namespace kro_render::remaster
