#include "kro_render/remaster.hpp"

#include <variant>

#include "kro_ron/reader.hpp"

namespace kro_render::remaster {

namespace {

using Member = std::variant<float Settings::*, Colour Settings::*, std::uint32_t Settings::*>;

// In the order of MEMBER_NAMES.
const Member MEMBERS[] = {
    &Settings::sun,          &Settings::sun_tint,        &Settings::sun_turn,
    &Settings::sun_raise,    &Settings::sky,             &Settings::ground,
    &Settings::fill,         &Settings::baked,           &Settings::baked_sun,
    &Settings::sky_gain,     &Settings::lightmaps,       &Settings::shadow_distance,
    &Settings::shadow_strength, &Settings::scene_radius, &Settings::fog_colour,
    &Settings::fog_sky,      &Settings::fog_density,     &Settings::fog_base,
    &Settings::fog_falloff,  &Settings::fog_max,         &Settings::fog_start,
    &Settings::exposure,     &Settings::temperature,     &Settings::tint,
    &Settings::saturation,   &Settings::contrast,        &Settings::lift,
    &Settings::gamma,        &Settings::gain,            &Settings::vignette,
    &Settings::ao_radius,    &Settings::ao_strength,     &Settings::ao_samples,
    &Settings::probes,
};
static_assert(std::size(MEMBERS) == MEMBER_NAMES.size());

struct ReadMember {
    kro_ron::Reader& r;
    Settings& out;
    void operator()(float Settings::*m) const { out.*m = r.read_f32(); }
    void operator()(std::uint32_t Settings::*m) const { out.*m = r.read_int<std::uint32_t>(); }
    void operator()(Colour Settings::*m) const {
        Colour c{};
        r.read_tuple(3, [&](std::size_t i) { c[i] = r.read_f32(); });
        if (r.ok()) out.*m = c;
    }
};

}  // namespace

std::expected<Settings, kro_ron::Error> read_look_settings(std::string_view text) {
    kro_ron::Reader r(text);
    Settings out;
    kro_ron::StructReader s(r, "Settings", MEMBER_NAMES);
    while (auto f = s.next()) std::visit(ReadMember{r, out}, MEMBERS[*f]);
    if (auto done = r.finish(); !done) return std::unexpected(done.error());
    out.view = View::Picture;
    return out;
}

}  // namespace kro_render::remaster
