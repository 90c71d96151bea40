#include "kro_render/remaster.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "kro_formats/text_helpers.hpp"
#include "kro_formats/util.hpp"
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

// What the passes can draw with, per member in the order of MEMBERS: gains,
// colours and shares within a thousand either way, the exposure from 0,
// angles within a hundred turns, heights and distances within what a
// stadium spans. A finite number past them whitens, blackens or garbles
// the whole picture.
struct Limit {
    float lo, hi;
};
constexpr Limit G{-1000, 1000};      // a gain, colour or share
constexpr Limit A{-36000, 36000};    // an angle in degrees
constexpr Limit D{0, 1e7f};          // a distance
constexpr Limit H{-1e7f, 1e7f};      // a height or an offset
constexpr Limit LIMITS[] = {
    G, G, A, A, G, G, G,     // sun, sun_tint, sun_turn, sun_raise, sky, ground, fill
    G, G, G, G, D, G, D,     // baked, baked_sun, sky_gain, lightmaps, shadow_distance, shadow_strength, scene_radius
    G, G, G, H, G, G, H,     // fog_colour, fog_sky, fog_density, fog_base, fog_falloff, fog_max, fog_start
    {0, 1000}, G, G, G, G, G, G,  // exposure, temperature, tint, saturation, contrast, lift, gamma
    G, G, H, G, {0, 0}, G,   // gain, vignette, ao_radius, ao_strength, ao_samples (a count), probes
};
static_assert(std::size(LIMITS) == std::size(MEMBERS));

template <class M>
const Limit* limit_of(M member) {
    for (std::size_t i = 0; i < std::size(MEMBERS); ++i)
        if (const auto* m = std::get_if<M>(&MEMBERS[i]); m != nullptr && *m == member) return &LIMITS[i];
    return nullptr;
}

// Why v is not a value the member takes; none when it is.
std::optional<std::string> outside(const Limit* limit, float v) {
    if (limit == nullptr || (v >= limit->lo && v <= limit->hi)) return std::nullopt;
    return fmt::format("{} is outside {} to {}", v, limit->lo, limit->hi);
}

// A look drawn with an infinity or NaN is black or white all over: such a
// number fails the file at the number.
struct ReadMember {
    kro_ron::Reader& r;
    Settings& out;
    std::string_view name;
    float real(const Limit* limit) const {
        const float v = r.read_f32();
        if (r.ok() && !std::isfinite(v)) r.fail(fmt::format("`{}` is not a finite number", name));
        else if (auto why = outside(limit, v); r.ok() && why) r.fail(fmt::format("`{}` {}", name, *why));
        return v;
    }
    void operator()(float Settings::*m) const { out.*m = real(limit_of(m)); }
    void operator()(std::uint32_t Settings::*m) const { out.*m = r.read_int<std::uint32_t>(); }
    void operator()(Colour Settings::*m) const {
        Colour c{};
        r.read_tuple(3, [&](std::size_t i) { c[i] = real(limit_of(m)); });
        if (r.ok()) out.*m = c;
    }
};

}  // namespace

std::expected<Settings, kro_ron::Error> read_look_settings(std::string_view text) {
    kro_ron::Reader r(text);
    Settings out;
    kro_ron::StructReader s(r, "Settings", MEMBER_NAMES);
    while (auto f = s.next()) std::visit(ReadMember{r, out, MEMBER_NAMES[*f]}, MEMBERS[*f]);
    if (auto done = r.finish(); !done) return std::unexpected(done.error());
    out.view = View::Picture;
    return out;
}

}  // namespace kro_render::remaster

namespace kro_render::remaster {

namespace {

std::expected<float, std::string> read_number(std::string_view value) {
    const std::string_view t = kro_formats::trim_unicode_space(value);
    if (t.empty()) return std::unexpected(std::string("cannot parse float from empty string"));
    if (auto v = kro_formats::text::parse_f32_word(t)) {
        if (!std::isfinite(*v)) return std::unexpected(std::string("not a finite number"));
        return *v;
    }
    return std::unexpected(std::string("invalid float literal"));
}

std::expected<Colour, std::string> read_colour(std::string_view value, std::string_view entry) {
    std::vector<float> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = value.find('/', start);
        const std::string_view part = value.substr(start, slash == std::string_view::npos ? slash : slash - start);
        auto v = read_number(part);
        if (!v) return std::unexpected(fmt::format("{}: {}", entry, v.error()));
        parts.push_back(*v);
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    if (parts.size() == 1) return Colour{parts[0], parts[0], parts[0]};
    if (parts.size() == 3) return Colour{parts[0], parts[1], parts[2]};
    return std::unexpected(fmt::format("{}: a colour is r/g/b", entry));
}

struct Override {
    std::string_view name;
    std::variant<float Settings::*, Colour Settings::*, std::uint32_t Settings::*, View Settings::*> field;
};

const Override OVERRIDES[] = {
    {"sun", &Settings::sun},
    {"sun_tint", &Settings::sun_tint},
    {"sun_turn", &Settings::sun_turn},
    {"sun_raise", &Settings::sun_raise},
    {"sky", &Settings::sky},
    {"ground", &Settings::ground},
    {"fill", &Settings::fill},
    {"baked", &Settings::baked},
    {"baked_sun", &Settings::baked_sun},
    {"sky_gain", &Settings::sky_gain},
    {"lightmaps", &Settings::lightmaps},
    {"shadow_distance", &Settings::shadow_distance},
    {"shadow_strength", &Settings::shadow_strength},
    {"scene_radius", &Settings::scene_radius},
    {"fog_colour", &Settings::fog_colour},
    {"fog_color", &Settings::fog_colour},
    {"fog_sky", &Settings::fog_sky},
    {"fog_density", &Settings::fog_density},
    {"fog", &Settings::fog_density},
    {"fog_base", &Settings::fog_base},
    {"fog_falloff", &Settings::fog_falloff},
    {"fog_max", &Settings::fog_max},
    {"fog_start", &Settings::fog_start},
    {"exposure", &Settings::exposure},
    {"temperature", &Settings::temperature},
    {"tint", &Settings::tint},
    {"saturation", &Settings::saturation},
    {"contrast", &Settings::contrast},
    {"lift", &Settings::lift},
    {"gamma", &Settings::gamma},
    {"gain", &Settings::gain},
    {"vignette", &Settings::vignette},
    {"ao_radius", &Settings::ao_radius},
    {"ao_strength", &Settings::ao_strength},
    {"ao", &Settings::ao_strength},
    {"ao_samples", &Settings::ao_samples},
    {"probes", &Settings::probes},
    {"view", &Settings::view},
};

}  // namespace

std::expected<void, std::string> Settings::apply_overrides(std::string_view text) {
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t comma = text.find(',', start);
        const std::string_view segment =
            text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        start = comma == std::string_view::npos ? text.size() + 1 : comma + 1;
        const std::string_view entry = kro_formats::trim_unicode_space(segment);
        if (entry.empty()) continue;
        const std::size_t eq = entry.find('=');
        if (eq == std::string_view::npos) return std::unexpected(fmt::format("{}: no `=`", entry));
        const std::string_view name = kro_formats::trim_unicode_space(entry.substr(0, eq));
        const std::string_view value = entry.substr(eq + 1);
        const Override* found = nullptr;
        for (const Override& o : OVERRIDES)
            if (o.name == name) found = &o;
        if (found == nullptr) return std::unexpected(fmt::format("{}: no such setting", name));
        std::expected<void, std::string> done;
        std::visit(
            [&](auto member) {
                using M = decltype(member);
                if constexpr (std::is_same_v<M, float Settings::*>) {
                    auto v = read_number(value);
                    if (!v) done = std::unexpected(fmt::format("{}: {}", entry, v.error()));
                    else if (auto why = outside(limit_of(member), *v)) done = std::unexpected(fmt::format("{}: {}", entry, *why));
                    else this->*member = *v;
                } else if constexpr (std::is_same_v<M, Colour Settings::*>) {
                    auto c = read_colour(value, entry);
                    std::optional<std::string> why;
                    for (std::size_t i = 0; c && i < 3 && !why; ++i) why = outside(limit_of(member), (*c)[i]);
                    if (!c) done = std::unexpected(c.error());
                    else if (why) done = std::unexpected(fmt::format("{}: {}", entry, *why));
                    else this->*member = *c;
                } else if constexpr (std::is_same_v<M, std::uint32_t Settings::*>) {
                    auto v = read_number(value);
                    if (!v) {
                        done = std::unexpected(fmt::format("{}: {}", entry, v.error()));
                    } else {
                        this->*member = static_cast<std::uint32_t>(std::clamp(*v, 1.0f, 64.0f));
                    }
                } else {
                    const std::string_view word = kro_formats::trim_unicode_space(value);
                    if (word == "picture") this->*member = View::Picture;
                    else if (word == "ao") this->*member = View::Ao;
                    else if (word == "share") this->*member = View::Share;
                    else done = std::unexpected(fmt::format("{}: the views are picture, ao and share", word));
                }
            },
            found->field);
        if (!done) return done;
    }
    return {};
}

}  // namespace kro_render::remaster
