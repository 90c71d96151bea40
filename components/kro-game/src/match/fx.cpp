// The effect definitions and the effect library: value readers, node
// references, texture-group layers, goalfx.cli, the loader and the textures.

#include "kro_game/match/fx.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "kro_assets/model.hpp"
#include "kro_formats/load_budget.hpp"
#include "kro_formats/text_helpers.hpp"
#include "kro_formats/util.hpp"
#include "kro_game/match/scenery.hpp"
#include "kro_os/print.hpp"

namespace kro_game {

using kro_match::Vec3f;

namespace {

using kro_formats::TextBlock;
using kro_formats::TextEntry;
using kro_formats::TextValue;
using kro_formats::text::ascii_iequals;
using kro_formats::text::ascii_lower;
using kro_formats::text::ascii_upper;

// Effect files are small texts; anything larger is no effect file.
constexpr std::uint64_t MAX_FX_FILE = 4u << 20;

// A variable set to an empty text counts as set too.
bool env_set(const char* name) { return std::getenv(name) != nullptr; }

using kro_formats::text::strip_quotes;

// When a key is repeated the last entry wins. Keys are compared with their case, and the pointer
// stays valid as long as the entries do.
const TextEntry* last_entry(FxEntries entries, std::string_view key) {
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
        if (it->key == key) return &*it;
    return nullptr;
}

// The words are views into the line, so the line must outlive them. Runs of white space give no
// empty words.
std::vector<std::string_view> words_of(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (i < line.size()) {
        while (i < line.size() && space(line[i])) ++i;
        const std::size_t start = i;
        while (i < line.size() && !space(line[i])) ++i;
        if (i > start) out.push_back(line.substr(start, i - start));
    }
    return out;
}

Vec3f vec3_of(const std::vector<float>& list, float missing) {
    Vec3f out{missing, missing, missing};
    // A short list fills from the front: {5} with missing 0 gives {5, 0, 0}. Items past the third
    // are ignored.
    for (std::size_t i = 0; i < 3 && i < list.size(); ++i) out[i] = list[i];
    return out;
}

FxRgba rgba_of(const std::vector<float>& list) {
    // Channels that the file leaves out stay 1.
    FxRgba out{1, 1, 1, 1};
    for (std::size_t i = 0; i < 4 && i < list.size(); ++i) out[i] = list[i];
    return out;
}

// Shows the difference between a missing value and an empty one, which a plain text in the debug
// line would hide.
std::string debug_word(const std::optional<std::string>& w) {
    if (!w) return "None";
    std::string out = "Some(\"";
    for (char c : *w) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\")";
}

FxNodeRef node_of(FxEntries entries, std::string_view key) {
    // A missing key parses like an empty word and gives the default reference.
    return FxNodeRef::parse(fx_first_word(entries, key).value_or(""));
}

using GroupTable = std::unordered_map<std::string, FxMaterialList>;
using MaterialTable = std::unordered_map<std::string, FxMaterialList>;

FxMaterialList lookup_material(const MaterialTable& table, FxEntries entries) {
    const auto name = fx_first_word(entries, "material");
    if (!name) return nullptr;
    // The table is keyed by lower-case names, so the lookup must lower the name too. An unnamed
    // and an unknown material both give null, which texture_names steps over.
    const auto it = table.find(ascii_lower(*name));
    return it == table.end() ? nullptr : it->second;
}

FxMaterialList material_block(const TextBlock& block, const GroupTable& groups) {
    const std::string texture = ascii_lower(fx_first_word(block.entries, "texture").value_or(""));
    // A texture word that names a group takes the group's whole layer list by shared pointer, and
    // the block's own blend and depth settings are then not read. This is why the groups must be
    // loaded before the effect files.
    if (const auto it = groups.find(texture); it != groups.end()) return it->second;
    FxMaterial layer;
    layer.texture = texture;
    layer.depth_write = fx_flag(block.entries, "z_write_enable") ? 1 : 0;
    // The blend mode used when the block names none or names one that is not known.
    layer.blend = 2;
    if (const auto blend = fx_first_word(block.entries, "blend_mode"))
        if (const auto mode = kro_assets::blend_mode_from_name(*blend)) layer.blend = static_cast<std::uint8_t>(*mode);
    return std::make_shared<const std::vector<FxMaterial>>(std::vector<FxMaterial>{std::move(layer)});
}

std::optional<FxGeometryDef> geometry_block(const TextBlock& block, const MaterialTable& materials) {
    const FxEntries e = block.entries;
    FxGeometryDef g;
    if (const auto shape = fx_first_word(e, "shape")) {
        // Flat screen rectangles are not kept: the caller adds no geometry for an empty result,
        // though the block still counts towards the definition caps.
        if (ascii_iequals(*shape, "rect_2d")) return std::nullopt;
        if (ascii_iequals(*shape, "sphere") || ascii_iequals(*shape, "ellipsoid")) g.sphere = 1;
    }
    if (g.sphere == 1) {
        const float tess = fx_f32(e, "tess");
        std::uint32_t n = 0;
        // Converting a float outside the range of the integer is undefined, so the ends are
        // handled before the cast. Zero, negative values and NaN leave n at 0.
        if (tess >= 4294967295.0f)
            n = 0xFFFFFFFFu;
        else if (tess > 0.0f)
            n = static_cast<std::uint32_t>(tess);
        // Keeps the tessellation from 4 to 32: a missing value gives 4, 12.7 gives 12 and 100
        // gives 32.
        g.tessellation = n < 5 ? 4 : n > 31 ? 32 : n;
    }
    g.locator = node_of(e, "locator_parent");
    g.trigger_source = node_of(e, "trigger_parent");
    // Trigger names are raised to upper case here, in trails and in emitters, so that they compare
    // alike whatever the file's spelling.
    g.trigger = ascii_upper(fx_first_word(e, "trigger_node").value_or(""));
    g.material = lookup_material(materials, e);
    g.colour_start = rgba_of(fx_floats(e, "colour_start"));
    g.colour_mid = rgba_of(fx_floats(e, "colour_mid"));
    g.colour_end = rgba_of(fx_floats(e, "colour_end"));
    g.u0 = fx_f32(e, "u0");
    g.u1 = fx_f32(e, "u1");
    g.v0 = fx_f32(e, "v0");
    g.v1 = fx_f32(e, "v1");
    g.width = fx_start_mid_end(e, "width");
    // Three keys are read, width_start, width_mid and width_end, and absent ones are 0.
    g.height = fx_start_mid_end(e, "height");
    g.position = vec3_of(fx_floats(e, "pos_base"), 0.0f);
    g.rotation = vec3_of(fx_floats(e, "rot_base"), 0.0f);
    g.life = fx_f32(e, "time_life");
    g.mid = fx_f32(e, "time_mid");
    g.burst = fx_flag(e, "flag_burst");
    g.camera_face = fx_flag(e, "flag_camera_face");
    g.rot_ignore = fx_flag(e, "flag_rot_ignore");
    return g;
}

FxTrailDef trail_block(const TextBlock& block, const MaterialTable& materials, std::string_view file) {
    const FxEntries e = block.entries;
    // The file name is used for this debug line alone. It shows the raw words, before the parsing
    // below turns unknown ones into defaults.
    if (env_set("KRO_FX_DEBUG"))
        kro_os::print::err("effects: {}: trail {} on {}, trigger {}.{}, material {}", file, block.name,
                   debug_word(fx_first_word(e, "locator_parent")), debug_word(fx_first_word(e, "trigger_parent")),
                   debug_word(fx_first_word(e, "trigger_node")), debug_word(fx_first_word(e, "material")));
    FxTrailDef t;
    t.locator = node_of(e, "locator_parent");
    t.trigger_source = node_of(e, "trigger_parent");
    t.trigger = ascii_upper(fx_first_word(e, "trigger_node").value_or(""));
    // The material must stand in the same file, since the table is built anew for each one.
    t.material = lookup_material(materials, e);
    t.rotation = vec3_of(fx_floats(e, "rot_base"), 0.0f);
    t.rotation_speed = vec3_of(fx_floats(e, "rot_vel"), 0.0f);
    t.width_start = fx_f32(e, "width_start");
    t.width_end = fx_f32(e, "width_end");
    t.fade_in = fx_f32(e, "alpha_fadein");
    t.fade_out = fx_f32(e, "alpha_fadeout");
    t.offset = vec3_of(fx_floats(e, "pos"), 0.0f);
    t.rotation_offset = vec3_of(fx_floats(e, "rot_pos"), 0.0f);
    t.life = fx_f32(e, "life");
    t.speed_threshold = fx_f32(e, "vel_thresh");
    t.tile = fx_f32(e, "tile");
    t.rot_ignore = fx_flag(e, "flag_rot_ignore");
    return t;
}

FxBehaviour behaviour_block(const TextBlock& block) {
    const FxEntries e = block.entries;
    FxBehaviour b;
    // Each base and variance pair comes from two keys, here pos_base and pos_variance.
    b.position = fx_vec3_base_variance(e, "pos");
    b.velocity = fx_vec3_base_variance(e, "vel");
    b.acceleration = fx_vec3_base_variance(e, "acc");
    b.size = fx_base_variance(e, "size");
    b.size_speed = fx_base_variance(e, "size_vel");
    b.size_acceleration = fx_base_variance(e, "size_acc");
    b.size_limits = {fx_f32(e, "size_clamp_min"), fx_f32(e, "size_clamp_max")};
    b.emission_rate = fx_base_variance(e, "emission_rate");
    b.emission_rate_limits = {fx_f32(e, "emission_rate_clamp_min"), fx_f32(e, "emission_rate_clamp_max")};
    b.life = fx_base_variance(e, "life");
    b.life_limits = {fx_f32(e, "life_clamp_min"), fx_f32(e, "life_clamp_max")};
    // In a behaviour rot_base is a single number, whereas geometry and trails read three from the
    // same key.
    b.turn = {fx_f32(e, "rot_base"), fx_f32(e, "rot_variance")};
    b.turn_speed = fx_base_variance(e, "rot_vel");
    b.turn_acceleration = fx_base_variance(e, "rot_acc");
    b.ring_radius = vec3_of(fx_floats(e, "ring_radius"), 0.0f);
    b.speed_threshold = fx_f32(e, "vel_thresh");
    b.fade_in = fx_f32(e, "alpha_fadein");
    b.fade_out = fx_f32(e, "alpha_fadeout");
    b.rotate = fx_flag(e, "do_rotate");
    b.radial = fx_flag(e, "do_radial");
    return b;
}

// What one load has read of the effect files, shared by every file of it.
struct LoadBudget {
    const FxLog& log;
    // Where what the caps leave out is kept.
    MatchFx& fx;
    // Counts bytes that were really read, over the group files and the effect files together.
    std::uint64_t bytes = 0;
    // Counts definitions over the whole load; the cap per file has its own counter in
    // load_effects.
    std::size_t definitions = 0;
    // The told flags keep each message to one line per load, however many files run into the cap.
    bool bytes_told = false;
    bool definitions_told = false;
    bool layers_told = false;
};

// The bytes of an index key when the file is no larger than the bound; a
// file that is not read (too large, not a regular file) is told.
std::optional<kro_assets::FileBytes> read_bounded(const kro_assets::GameData& data, const std::string& key,
                                                  const FxLog& log, MatchFx& fx) {
    // The bound is handed to the read itself, so an oversized file is refused there and not after
    // loading. The failure is both logged and recorded in fx.
    auto bytes = data.read(key, MAX_FX_FILE);
    if (!bytes) {
        fx.skip("file " + key);
        log(fmt::format("{}: {}: skipped", key, bytes.error().after(key)));
        return std::nullopt;
    }
    return std::move(*bytes);
}

// An effect file read against the load's byte budget; the first file past it is told.
std::optional<kro_assets::FileBytes> read_budgeted(const kro_assets::GameData& data, const std::string& key,
                                                   LoadBudget& budget) {
    // Each file opened is drawn from the load's files (its budget says the line).
    if (kro_formats::LoadBudget* load = kro_formats::LoadBudget::current();
        load != nullptr && !load->take(kro_formats::LoadCost::Files, 1, key))
        return std::nullopt;
    // A file over its own size bound is let through to read_bounded, which refuses it with its own
    // message. The sum is tested before reading, so a file that would pass the load's budget costs
    // no memory.
    if (const auto size = data.size(key); size && *size <= MAX_FX_FILE && budget.bytes + *size > FX_MAX_LOAD_BYTES) {
        if (!budget.bytes_told)
            budget.log(fmt::format("{}: the effect files pass {} bytes: it and the rest are skipped", key,
                                   FX_MAX_LOAD_BYTES));
        budget.bytes_told = true;
        budget.fx.skip("file " + key);
        return std::nullopt;
    }
    auto bytes = read_bounded(data, key, budget.log, budget.fx);
    // Refused files do not use up the budget.
    if (bytes) budget.bytes += bytes->size();
    return bytes;
}

std::string_view extension(std::string_view key) {
    const std::size_t dot = key.rfind('.');
    // A key without a dot gives an empty view, which matches none of the extensions asked for.
    return dot == std::string_view::npos ? std::string_view() : key.substr(dot + 1);
}

// The challenge ring's triangles from the hoop model.
std::vector<FxRingTriangle> ring_triangles(const kro_assets::Model& model) {
    std::vector<FxRingTriangle> out;
    const auto& m = model.root_matrix;
    // The first three elements of each group of four are where the model's axes go, and elements
    // 12 to 14 the translation. Positions need both; the normals are given just the axes.
    const std::array<kro_assets::Vec3, 3> columns = {kro_assets::Vec3{m[0], m[1], m[2]},
                                                     kro_assets::Vec3{m[4], m[5], m[6]},
                                                     kro_assets::Vec3{m[8], m[9], m[10]}};
    auto turn = [&](const kro_assets::Vec3& p) {
        Vec3f q{};
        for (std::size_t a = 0; a < 3; ++a)
            q[a] = columns[0][a] * p[0] + columns[1][a] * p[1] + columns[2][a] * p[2] + m[12 + a];
        return q;
    };
    for (const kro_assets::Mesh& mesh : model.meshes) {
        // Coarser levels of detail would lay further triangles over the same ring.
        if (mesh.level != 0 || mesh.indices.size() < 3) continue;
        // Leftover indices are dropped: 8 indices make two triangles.
        for (std::size_t i = 0; i + 3 <= mesh.indices.size(); i += 3) {
            const std::array<std::uint32_t, 3> tri = {mesh.indices[i], mesh.indices[i + 1], mesh.indices[i + 2]};
            // A triangle naming a vertex past the mesh is left out.
            if (std::any_of(tri.begin(), tri.end(), [&](std::uint32_t v) { return v >= mesh.positions.size(); }))
                continue;
            if (mesh.normals &&
                std::any_of(tri.begin(), tri.end(), [&](std::uint32_t v) { return v >= mesh.normals->size(); }))
                continue;
            FxRingTriangle t;
            for (std::size_t k = 0; k < 3; ++k) t.positions[k] = turn(mesh.positions[tri[k]]);
            const Vec3f a = kro_match::sub(t.positions[1], t.positions[0]);
            const Vec3f b = kro_match::sub(t.positions[2], t.positions[0]);
            // The cross product of two edges after the transform, so the face normal fits the
            // turned positions.
            const Vec3f c{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
            const float len = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
            // A degenerate triangle has no direction, and for an extremely small one the inverse
            // overflows; both get a zero face normal instead of infinities or NaN.
            const float r = 1.0f / len;
            const kro_assets::Vec3 face =
                std::isfinite(len) && len > 0.0f && std::isfinite(r) ? kro_assets::Vec3{c[0] / len, c[1] / len, c[2] / len}
                                                                     : kro_assets::Vec3{0, 0, 0};
            const auto normals = transformed_triangle_normals(columns, mesh, tri, face);
            for (std::size_t k = 0; k < 3; ++k) {
                t.normals[k] = normals[k];
                // A mesh may have fewer texture coordinates than positions; the missing ones read
                // as the corner 0, 0.
                t.uvs[k] = tri[k] < mesh.uvs.size() ? mesh.uvs[tri[k]] : std::array<float, 2>{0.0f, 0.0f};
            }
            t.cull = mesh.mesh_flag ? 0 : 1;
            out.push_back(t);
        }
    }
    return out;
}

}  // namespace

float fx_number(std::string_view word) {
    // leading_float_pair works on a list of words, so the word is wrapped in a list of one and the
    // first number of the pair is kept.
    const std::array<std::string_view, 1> one = {word};
    return leading_float_pair(one, 0, 0)[0];
}

std::optional<std::string> fx_first_word(FxEntries entries, std::string_view key) {
    // The last entry decides even if its list is empty; an earlier entry with words is then not
    // looked at. The result is empty for a missing key and for an empty list.
    const TextEntry* e = last_entry(entries, key);
    if (e == nullptr) return std::nullopt;
    if (const auto* one = std::get_if<TextValue::One>(&e->value.value)) return one->text;
    const auto& list = std::get<TextValue::List>(e->value.value).items;
    if (list.empty()) return std::nullopt;
    return list.front();
}

float fx_f32(FxEntries entries, std::string_view key) {
    const auto w = fx_first_word(entries, key);
    // A missing key reads as 0, so callers cannot tell it from a written zero.
    return w ? fx_number(*w) : 0.0f;
}

bool fx_flag(FxEntries entries, std::string_view key) {
    if (last_entry(entries, key) == nullptr) return false;
    const float v = fx_f32(entries, key);
    // NaN counts as set, spelled out beside the comparison with zero.
    return v != 0.0f || std::isnan(v);
}

std::vector<float> fx_floats(FxEntries entries, std::string_view key) {
    const TextEntry* e = last_entry(entries, key);
    if (e == nullptr) return {};
    // A single value and a list of one give the same result. Each word keeps its place in the
    // list, so components do not shift.
    if (const auto* one = std::get_if<TextValue::One>(&e->value.value)) return {fx_number(one->text)};
    std::vector<float> out;
    for (const std::string& w : std::get<TextValue::List>(e->value.value).items) out.push_back(fx_number(w));
    return out;
}

BaseVariance fx_base_variance(FxEntries entries, std::string_view key) {
    // For the key "size" this reads size_base and size_variance, each 0 if absent.
    return {fx_f32(entries, fmt::format("{}_base", key)), fx_f32(entries, fmt::format("{}_variance", key))};
}

Vec3BaseVariance fx_vec3_base_variance(FxEntries entries, std::string_view key) {
    return {vec3_of(fx_floats(entries, fmt::format("{}_base", key)), 0.0f),
            vec3_of(fx_floats(entries, fmt::format("{}_variance", key)), 0.0f)};
}

std::array<float, 3> fx_start_mid_end(FxEntries entries, std::string_view key) {
    // For "height" this reads height_start, height_mid and height_end, in that order in the array.
    return {fx_f32(entries, fmt::format("{}_start", key)), fx_f32(entries, fmt::format("{}_mid", key)),
            fx_f32(entries, fmt::format("{}_end", key))};
}

FxNodeRef FxNodeRef::parse(std::string_view word) {
    const std::string w = ascii_upper(strip_quotes(word));
    FxNodeRef r;
    // An empty or unknown word returns the reference with its default fields.
    if (w.empty()) return r;
    static constexpr std::pair<std::string_view, std::uint64_t> WHOLE[] = {
        {"HOOP", 4}, {"WORLD", 6}, {"GLOBAL", 6}, {"GLIMLET", 5}, {"PELLOCK", 2}, {"RAMMET", 3}};
    // These words must match as a whole; WORLD and GLOBAL mean the same kind.
    for (const auto& [name, kind] : WHOLE)
        if (w == name) {
            r.kind = kind;
            return r;
        }
    if (!w.starts_with("ACTOR")) return r;
    // "actor.team1.head" is raised to upper case, loses "ACTOR" and the dot, sets kind 1 and team
    // 1, and leaves ".HEAD", so the node is HEAD. "ACTOR!TIP" gives kind 0 and the marker TIP.
    std::string_view rest = std::string_view(w).substr(5);
    if (rest.starts_with(".")) rest.remove_prefix(1);
    if (rest.starts_with("TEAM0") || rest.starts_with("TEAM1")) {
        r.kind = 1;
        // The digit is at index 4 of TEAM0 or TEAM1, and must be read before the prefix is
        // removed.
        r.team = rest[4] == '1' ? 1 : 0;
        rest.remove_prefix(5);
    } else {
        r.kind = 0;
    }
    if (rest.starts_with("."))
        r.node = std::string(rest.substr(1));
    else if (rest.starts_with("!"))
        r.marker = std::string(rest.substr(1));
    return r;
}

float fx_fract(float x) {
    float r = std::fmod(x, 1.0f);
    // fmod keeps the sign, so -0.25 becomes 0.75. A negative value very close to zero rounds up to
    // exactly 1.
    if (r < 0.0f) r += 1.0f;
    return r;
}

float wave_value(Wave wave, float g) {
    switch (wave) {
        case Wave::Sin:
            return std::sin(2.0f * 3.14159265f * g);
        case Wave::Triangle:
            // Over one period this goes 0, 1, 0, -1, 0 at the quarters; g is expected from 0 to 1,
            // as fx_fract gives it.
            return g < 0.25f ? 4.0f * g : g < 0.75f ? 2.0f - 4.0f * g : 4.0f * g - 4.0f;
        case Wave::Square:
            return g < 0.5f ? 1.0f : -1.0f;
        case Wave::Sawtooth:
            // Both sawtooth forms run between 0 and 1, unlike the other waves, which swing between
            // -1 and 1.
            return g;
        default:
            return 1.0f - g;
    }
}

FxPulse fx_parse_pulse(std::span<const std::string_view> words) {
    FxPulse p;
    if (words.empty()) return p;
    // The order must follow the Wave enumerators, because the position in this list is cast to
    // one.
    static constexpr std::array<std::string_view, 5> NAMES = {"sin", "triangle", "square", "sawtooth",
                                                              "inversesawtooth"};
    const std::string name = ascii_lower(words[0]);
    const auto it = std::find(NAMES.begin(), NAMES.end(), name);
    // An unknown wave name leaves the pulse switched off, with its default numbers.
    if (it == NAMES.end()) return p;
    p.on = 1;
    p.wave = static_cast<Wave>(it - NAMES.begin());
    // Missing numbers read as 0. "sin 0.5 0.25 0 2" gives base 0.5, amplitude 0.25, phase 0 and
    // rate 2.
    auto number = [&](std::size_t i) { return i < words.size() ? fx_number(words[i]) : 0.0f; };
    p.base = number(1);
    p.amplitude = number(2);
    p.phase = number(3);
    p.rate = number(4);
    return p;
}

FxMaterial fx_group_layer(std::span<const std::string> lines) {
    // Lines are applied in order, so a repeated setting takes the last value; lines with an
    // unknown first word are ignored.
    FxMaterial m;
    for (const std::string& line : lines) {
        const std::vector<std::string_view> w = words_of(line);
        if (w.empty()) continue;
        const std::string key = ascii_lower(w[0]);
        auto number = [&](std::size_t i, float missing) { return i < w.size() ? fx_number(w[i]) : missing; };
        // Everything after the first two words: "alphaGen wave sin 1 0" leaves "sin 1 0" for
        // fx_parse_pulse. The size test keeps subspan from starting past the end.
        const std::span<const std::string_view> rest = w.size() > 2 ? std::span(w).subspan(2) : std::span<const std::string_view>();
        if (key == "map" || key == "clampmap") {
            m.texture = w.size() > 1 ? std::string(w[1]) : std::string();
            // map and clampmap differ in the sampler value alone, 1 against 0.
            m.sampler = key == "map" ? 1 : 0;
        } else if (key == "rgbgen") {
            // A channel the line leaves out stays at full strength, 1, whereas missing scroll and
            // rotate numbers below mean no movement.
            if (w.size() >= 2 && ascii_iequals(w[1], "const")) m.colour = {number(2, 1.0f), number(3, 1.0f), number(4, 1.0f)};
        } else if (key == "alphagen") {
            if (w.size() >= 2 && ascii_iequals(w[1], "wave")) m.alpha = fx_parse_pulse(rest);
        } else if (key == "tcmod") {
            if (w.size() < 2) continue;
            const std::string what = ascii_lower(w[1]);
            if (what == "stretch")
                m.scale = fx_parse_pulse(rest);
            else if (what == "rotate")
                m.turn_speed = number(2, 0.0f);
            else if (what == "scroll")
                m.scroll = {number(2, 0.0f), number(3, 0.0f)};
        } else if (key == "alphamode") {
            // The line sets the default mode first, so a missing or unknown name gives the same 2
            // as in material_block.
            m.blend = 2;
            if (w.size() > 1)
                if (const auto mode = kro_assets::blend_mode_from_name(w[1])) m.blend = static_cast<std::uint8_t>(*mode);
        } else if (key == "depthwrite") {
            // The keyword alone switches it on; words after it are not read.
            m.depth_write = 1;
        }
    }
    return m;
}

bool fx_key_in_folders(std::span<const std::string> folders, std::string_view key) {
    // The slash added to each folder keeps "a/fx" from matching a key such as "a/fxold/x". Case
    // does not matter on either side.
    const std::string k = ascii_lower(key);
    for (const std::string& f : folders)
        if (k.starts_with(ascii_lower(f) + "/")) return true;
    return false;
}

std::vector<std::string> fx_keys(const kro_assets::GameData& data, std::span<const std::string> folders) {
    std::vector<std::string> keys;
    for (const std::string& f : folders) {
        const std::string prefix = ascii_lower(f) + "/";
        const auto& entries = data.entries();
        // The entries are ordered by key, so those with the prefix stand together and the walk can
        // stop at the first that lacks it.
        for (auto it = entries.lower_bound(prefix); it != entries.end() && it->first.starts_with(prefix); ++it)
            keys.push_back(it->first);
    }
    // Folders can coincide when the stadium and the hoops have the same name, so duplicates are
    // removed. The sorted order also decides which of two groups or behaviours of one name wins:
    // the later file.
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
}

std::vector<std::string> fx_folders(std::string_view stadium, std::string_view hoops) {
    // The order matters to texture_path, which takes the first folder that has the file: the
    // shared folders go before those of the hoops and the stadium.
    return {"stadium/MatchCom/fx",
            "stadium/GameCom/fx",
            "stadium/Common/fx",
            fmt::format("stadium/{}/fx", hoops),
            fmt::format("stadium/{}/gfx", hoops),
            fmt::format("stadium/{}/fx", stadium)};
}

constexpr std::string_view GOALFX_FILE = "stadium/Common/fx/goalfx.cli";

void GoalFxParams::parse(std::span<const std::uint8_t> bytes, std::vector<std::string>* refused) {
    // Broken UTF-8 is replaced instead of failing the whole file. The words below are views into
    // this text, so it must live to the end of the loop.
    const std::string text = kro_formats::utf8_lossy(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    // The position of a name here is the index into parts.
    static constexpr std::array<std::string_view, 3> PARTS = {"ring", "flare", "sphere"};
    static constexpr std::array<std::pair<std::string_view, float GoalFxPart::*>, 8> PROPS = {{
        {"StartTime", &GoalFxPart::start_time},
        {"MidTime", &GoalFxPart::mid_time},
        {"EndTime", &GoalFxPart::end_time},
        {"FadeInTime", &GoalFxPart::fade_in},
        {"FadeOutTime", &GoalFxPart::fade_out},
        {"SizeStart", &GoalFxPart::size_start},
        {"SizeMid", &GoalFxPart::size_mid},
        {"SizeEnd", &GoalFxPart::size_end},
    }};
    // Settings the file does not mention, and lines that do not parse, keep the value the object
    // already had.
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string_view line = std::string_view(text).substr(pos, end - pos);
        // At the last line this steps past the end of the text and ends the loop.
        pos = end + 1;
        if (line.ends_with('\r')) line.remove_suffix(1);
        const std::vector<std::string_view> w = words_of(line);
        if (w.size() < 2) continue;
        const auto value = kro_formats::text::parse_f32_word(w[1]);
        if (!value) continue;
        std::string_view key = w[0];
        if (!key.starts_with("GoalRender.")) continue;
        // Eleven is the length of "GoalRender." including its dot.
        key.remove_prefix(11);
        float* field = nullptr;
        if (key == "Size") {
            field = &size;
        } else if (key == "RotSpeed") {
            field = &rot_speed;
        } else if (const std::size_t dot = key.find('.'); dot != std::string_view::npos) {
            // "GoalRender.Ring.SizeMid 2.5" splits into Ring and SizeMid and sets
            // parts[0].size_mid to 2.5. The part may be in either case, while the property must
            // match exactly.
            const std::string_view part = key.substr(0, dot);
            const std::string_view prop = key.substr(dot + 1);
            for (std::size_t p = 0; p < PARTS.size(); ++p) {
                if (!ascii_iequals(part, PARTS[p])) continue;
                for (const auto& [name, member] : PROPS)
                    if (prop == name) field = &(parts[p].*member);
            }
        }
        if (field == nullptr) continue;
        // A NaN or infinite time or size would leave the goal burst out of the picture.
        const double values[] = {*value};
        if (auto line = kro_formats::text::refuse_non_finite(fmt::format("{}: {} {}", GOALFX_FILE, w[0], w[1]), values)) {
            // The caller may pass null and go without the messages; the value is refused all the
            // same.
            if (refused != nullptr) refused->push_back(std::move(*line));
            continue;
        }
        *field = *value;
    }
}

void fx_log_stderr(const std::string& line) { kro_os::print::err("{}", line); }

MatchFx MatchFx::load(const kro_assets::GameData& data, std::string_view stadium, std::string_view hoops,
                      const FxLog& log, const kro_assets::TextureLibrary* library) {
    MatchFx fx = load_effects(data, stadium, hoops, log);
    // Without a ring material the model could not be drawn, so neither it nor a texture library is
    // loaded.
    if (fx.ring_material) {
        const std::string path = fmt::format("stadium/{}/gfx/singlehoop.fpm", hoops);
        std::optional<kro_assets::TextureLibrary> read;
        // A caller without a library gets one loaded here; it is held in read, which must outlive
        // the load_model call below.
        if (library == nullptr) library = &read.emplace(kro_assets::TextureLibrary::load(data));
        // A failure costs the challenge's rings alone; the effects already loaded are still
        // returned.
        if (auto model = kro_assets::load_model(data, *library, path))
            fx.ring_mesh = ring_triangles(*model);
        else
            log(fmt::format("the challenge's rings: {}", model.error().to_string()));
    }
    return fx;
}

MatchFx MatchFx::load_effects(const kro_assets::GameData& data, std::string_view stadium, std::string_view hoops,
                              const FxLog& log) {
    MatchFx fx;
    fx.log = log;
    fx.texture_folders = fx_folders(stadium, hoops);
    const std::vector<std::string> keys = fx_keys(data, fx.texture_folders);

    // One budget serves both passes over the keys, so the caps hold for the load as a whole and
    // not for each kind of file.
    LoadBudget budget{log, fx};
    GroupTable groups;
    for (const std::string& key : keys) {
        // The length is tested first, since subtracting 4 from a shorter key's size would wrap
        // round.
        if (key.size() < 4 || ascii_lower(std::string_view(key).substr(key.size() - 4)) != ".gro") continue;
        const auto bytes = read_budgeted(data, key, budget);
        if (!bytes) continue;
        auto parsed = kro_formats::text_defs::parse(kro_formats::TextKind::Gro, bytes->bytes());
        if (!parsed) continue;
        for (const auto& group : std::get<kro_formats::TextDefs::Groups>(parsed->value).groups) {
            std::vector<FxMaterial> layers;
            std::size_t past = 0;
            for (const auto& stage : group.stages) {
                FxMaterial layer = fx_group_layer(stage);
                // Stages without a texture are dropped before the cap is tested, so they do not
                // use up a place.
                if (layer.texture.empty()) continue;
                if (layers.size() == FX_MAX_GROUP_LAYERS) {
                    if (!budget.layers_told)
                        log(fmt::format("{}: a texture group has more than {} layers: the rest are left out",
                                        key, FX_MAX_GROUP_LAYERS));
                    budget.layers_told = true;
                    // The running number gives each layer left out a record of its own.
                    fx.skip(fmt::format("layer {} {} {}", key, ascii_lower(group.name), past++));
                    continue;
                }
                layers.push_back(std::move(layer));
            }
            // A group of the same name in a later file replaces the earlier one. No material has
            // taken a list yet, as the effect files are read after this loop.
            groups[ascii_lower(group.name)] = std::make_shared<const std::vector<FxMaterial>>(std::move(layers));
        }
    }

    static constexpr std::array<std::string_view, 3> BALLS = {"pellock_normal", "pellock_held", "rammet_normal"};
    // The order of BALLS fixes the index into ball_materials. A ball whose group is missing keeps
    // a null list.
    for (std::size_t i = 0; i < BALLS.size(); ++i)
        if (const auto it = groups.find(std::string(BALLS[i])); it != groups.end()) fx.ball_materials[i] = it->second;

    if (const auto it = groups.find("q_ring_00"); it != groups.end()) fx.ring_material = it->second;

    // A missing file is normal and not reported; goal_params then keeps its defaults. A file that
    // is there but cannot be read is reported by read_bounded.
    if (const std::string goalfx = kro_assets::normalise_key(GOALFX_FILE); !data.contains(goalfx)) {
    } else if (const auto bytes = read_bounded(data, goalfx, log, fx)) {
        std::vector<std::string> refused;
        fx.goal_params.parse(bytes->bytes(), &refused);
        for (const std::string& line : refused) log(line);
    }

    // Descriptors wait here until the files have been read, because a behaviour may stand in
    // another file than the descriptor that names it.
    struct Descriptor {
        const TextBlock* block;
        FxMaterialList material;
    };
    std::vector<kro_formats::TextDefs> files;  // kept until the descriptors are joined
    // At most one entry is added per key, so the vector never reallocates and the block pointers
    // held by the descriptors stay valid.
    files.reserve(keys.size());
    std::vector<Descriptor> descriptors;
    // Shared by the files of the load, unlike the materials; a later behaviour of the same name
    // replaces the earlier one.
    std::unordered_map<std::string, FxBehaviour> behaviours;
    for (const std::string& key : keys) {
        const std::string_view ext = extension(key);
        if (ext != "got" && ext != "pot" && ext != "trl") continue;
        const auto kind = kro_formats::TextKind::from_extension(ext);
        if (!kind) continue;
        const auto bytes = read_budgeted(data, key, budget);
        if (!bytes) continue;
        auto parsed = kro_formats::text_defs::parse(*kind, bytes->bytes());
        if (!parsed) continue;
        files.push_back(std::move(*parsed));
        const auto* blocks = std::get_if<kro_formats::TextDefs::Blocks>(&files.back().value);
        if (blocks == nullptr) continue;
        MaterialTable materials;
        // Materials are gathered in a pass of their own, so a definition can name one that stands
        // further down in the file.
        for (const TextBlock& b : blocks->blocks)
            if (b.kind == "MATERIAL") materials[ascii_lower(b.name)] = material_block(b, groups);
        std::size_t definitions = 0;
        // The definitions of the file from that block on, left out.
        const auto skip_from = [&](std::size_t at) {
            // Stops early once the record of skipped items is cut, as further names would not be
            // kept.
            for (std::size_t i = at; i < blocks->blocks.size() && !fx.skipped_cut; ++i)
                if (const TextBlock& rest = blocks->blocks[i];
                    rest.kind == "GEOM" || rest.kind == "TRAIL" || rest.kind == "DESCRIPTOR")
                    fx.skip(fmt::format("definition {} {}", key, rest.name));
        };
        for (std::size_t at = 0; at < blocks->blocks.size(); ++at) {
            const TextBlock& b = blocks->blocks[at];
            const bool definition = b.kind == "GEOM" || b.kind == "TRAIL" || b.kind == "DESCRIPTOR";
            // Materials and behaviours do not count. Passing the cap leaves the file at once, so
            // behaviours further down in it are not read either.
            if (definition && ++definitions > FX_MAX_DEFINITIONS) {
                log(fmt::format("{}: more than {} effect definitions: the rest are skipped", key,
                                FX_MAX_DEFINITIONS));
                skip_from(at);
                break;
            }
            // Tested after the file's own cap, so a definition refused there does not add to the
            // load's count. Later files are still opened, and each stops at its first definition.
            if (definition && ++budget.definitions > FX_MAX_LOAD_DEFINITIONS) {
                if (!budget.definitions_told)
                    log(fmt::format("{}: the effect files hold more than {} effect definitions: the rest are skipped",
                                    key, FX_MAX_LOAD_DEFINITIONS));
                budget.definitions_told = true;
                skip_from(at);
                break;
            }
            if (b.kind == "GEOM") {
                if (auto g = geometry_block(b, materials)) fx.geometry.push_back(std::move(*g));
            } else if (b.kind == "TRAIL") {
                fx.trails.push_back(trail_block(b, materials, key));
            } else if (b.kind == "BEHAVIOUR") {
                behaviours[ascii_lower(b.name)] = behaviour_block(b);
            } else if (b.kind == "DESCRIPTOR") {
                // The material is looked up now because the table ends with this file, while the
                // block itself is kept by pointer.
                descriptors.push_back({&b, lookup_material(materials, b.entries)});
            }
        }
    }
    for (const Descriptor& d : descriptors) {
        const FxEntries e = d.block->entries;
        const auto name = fx_first_word(e, "behaviour");
        // A descriptor that names no behaviour, or one that was not read, makes no emitter.
        if (!name) continue;
        const auto it = behaviours.find(ascii_lower(*name));
        if (it == behaviours.end()) continue;
        FxEmitterDef em;
        em.locator = node_of(e, "locator_parent");
        em.trigger_source = node_of(e, "trigger_parent");
        em.trigger = ascii_upper(strip_quotes(fx_first_word(e, "trigger_node").value_or("")));
        em.material = d.material;
        const FxRgba c = rgba_of(fx_floats(e, "rgba"));
        // Emitter colours are written with 128 as full strength: 64 becomes 0.5. Geometry colours
        // are used undivided.
        for (std::size_t i = 0; i < 4; ++i) em.colour[i] = c[i] / 128.0f;
        // Copied, so several emitters can share one behaviour and the map may go out of scope.
        em.behaviour = it->second;
        em.dynamic_placement = fx_flag(e, "dynamic_placement_flag");
        fx.emitters.push_back(std::move(em));
    }
    return fx;
}

std::vector<std::string_view> MatchFx::texture_names() const {
    // Each material list once (definitions share them), each name once.
    std::vector<std::string_view> names = {"Goal_ring", "Goal_flare", "Goal_plasma"};
    std::unordered_set<const std::vector<FxMaterial>*> lists;
    std::unordered_set<std::string> seen = {"goal_ring", "goal_flare", "goal_plasma"};
    auto add = [&](const FxMaterialList& m) {
        // Remembering the list's address skips the layers of a material that many definitions
        // share.
        if (!m || !lists.insert(m.get()).second) return;
        for (const FxMaterial& layer : *m)
            if (seen.insert(ascii_lower(layer.texture)).second) names.push_back(layer.texture);
    };
    for (const auto& g : geometry) add(g.material);
    for (const auto& e : emitters) add(e.material);
    for (const auto& t : trails) add(t.material);
    for (const auto& b : ball_materials) add(b);
    add(ring_material);
    return names;
}

std::optional<std::string> MatchFx::texture_path(const kro_assets::GameData& data, std::string_view name) const {
    // The first folder that holds the file wins, so the order given by fx_folders decides between
    // textures of the same name.
    for (const std::string& folder : texture_folders)
        if (std::string path = fmt::format("{}/{}.fsh", folder, name); data.contains(path)) return path;
    return std::nullopt;
}

void MatchFx::load_textures(const kro_assets::GameData& data,
                            const std::function<void(std::uint64_t, const kro_assets::TextureImage&)>& upload) {
    std::vector<std::string_view> names = texture_names();
    const bool debug = env_set("KRO_FX_DEBUG");
    if (names.size() > FX_MAX_TEXTURES) {
        log(fmt::format("effects: more than {} texture names: the rest are not loaded", FX_MAX_TEXTURES));
        // Names past the cap are recorded before the resize drops them, until the record itself is
        // cut.
        for (std::size_t i = FX_MAX_TEXTURES; i < names.size() && !skipped_cut; ++i) skip(fmt::format("texture {}", names[i]));
        names.resize(FX_MAX_TEXTURES);
    }
    // The pictures are drawn from the load's budget (its own without one in
    // scope), shared with the match's other pictures: each file decoded once,
    // one that failed not tried again, past the budget left out undecoded.
    using State = kro_formats::PictureRecord::State;
    std::optional<kro_formats::LoadBudget> own;
    kro_formats::LoadBudget* load = kro_formats::LoadBudget::current();
    // Without a current budget one is made here with the game's limits; it lasts until the
    // function returns and reports through the same log.
    if (load == nullptr)
        load = &own.emplace("the match's effects", kro_formats::LoadLimits::game(),
                            [this](std::string_view line) { log(std::string(line)); });
    // Makes the chosen budget the current one while the textures are read, so that calls below
    // this one find it.
    const kro_formats::LoadBudget::Scope in_load(*load);
    for (std::string_view name : names) {
        const std::string key = ascii_lower(name);
        // Names already known from an earlier call are not read again.
        auto it = textures.find(key);
        if (it == textures.end()) {
            // Each new name adds one entry and none is removed here, so the count gives a key that
            // is not in use. An entry that shares another's file takes over that key instead.
            FxTexture entry{false, FX_TEXTURE_KEYS + textures.size()};
            if (const std::optional<std::string> found = texture_path(data, name)) {
                const std::string& path = *found;
                // Names that resolve to one file share its texture, read once.
                const std::string file = data.file_key(path);
                if (const auto same = texture_files.find(file); same != texture_files.end()) {
                    entry = same->second;
                } else {
                    const std::string picture = kro_render::game_texture_key(data, path);
                    // The state before the read tells a fresh failure from an old one: the log
                    // gets a line only if this read turned the picture from new to failed.
                    const State before = load->picture(picture).state;
                    if (auto image = kro_render::read_game_texture(data, path, sizes)) {
                        upload(entry.key, *image);
                        entry.loaded = true;
                    } else if (before == State::New && load->picture(picture).state == State::Failed) {
                        // A refusal of the budget was said by it, once.
                        log(image.error().to_string());
                    }
                    // A failed file is remembered too, so another name for it gets the unloaded
                    // entry without a second attempt.
                    texture_files.emplace(file, entry);
                }
            }
            // Stored even when no file was found, which saves the folder search for that name on a
            // later call.
            it = textures.emplace(key, entry).first;
        }
        if (!it->second.loaded && debug) kro_os::print::err("effects: no texture {}", name);
    }
}

void MatchFx::load_textures(const kro_render::Gpu& gpu, kro_render::Effects& pass, const kro_assets::GameData& data) {
    // Supplies the upload step for the overload above, passing each decoded image to the effects
    // pass under its key.
    load_textures(data, [&](std::uint64_t key, const kro_assets::TextureImage& image) {
        pass.set_texture(gpu, key, image.width, image.height, image.levels, image.name);
    });
}

}  // namespace kro_game
