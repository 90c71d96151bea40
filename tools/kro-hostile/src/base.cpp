// The small valid pack each case starts from, written by the readers' own
// writers and field tables, so that a field added to a reader joins here.

#include <fmt/format.h>

#include "hostile.hpp"
#include "kro_frontend/layout.hpp"
#include "kro_frontend/layout_writer.hpp"
#include "kro_hud/scene.hpp"
#include "kro_packs/manifest.hpp"
#include "kro_packs/shaders.hpp"
#include "kro_packs/stadium.hpp"
#include "kro_render/remaster.hpp"
#include "kro_sim/entry_defs.hpp"

namespace kro_hostile {

void write_base_manifest(Case& c) {
    kro_packs::Pack m = kro_packs::new_manifest(fmt::format("hostile.{}-{}", c.family, c.seed),
                                                fmt::format("Hostile {} {}", c.family, c.seed));
    m.description = fmt::format("{}: {}", c.family, c.axis);
    if (c.gameplay) m.kind = kro_packs::Kind::Gameplay;
    write_text(c.pack / "pack.ron", kro_packs::write_manifest(m));
}

void write_base_textures(Case& c) {
    write_file(c.pack / "textures/pngs/grass.png", png_of_size(64, 64, false));
    write_text(c.pack / "textures/textures.txt", "pngs/grass.png = Data/Stadiums/Meadow/GFX/Grass01.fsh\n");
}

// A scene holding every kind of element, param value, driver and repeat, so
// that its text carries every field the scene writer writes.
std::string base_hud_scene_text() {
    kro_hud::Scene s;
    s.design = {320.0f, 240.0f};
    s.params.push_back({.name = "p0", .value = kro_hud::Value::scalar(0.5f)});
    s.params.push_back({.name = "p1", .value = kro_hud::Value::text("3")});
    s.params.push_back({.name = "p2", .value = kro_hud::Value::colour({1.0f, 0.5f, 0.25f, 1.0f})});
    s.params.push_back({.name = "p3", .value = kro_hud::Value::flag(true),
                        .hint = {.kind = kro_hud::Hint::Kind::TeamColour, .team = "p1"}});
    kro_hud::Element group;
    group.name = "group";
    group.show_if = "p3";
    kro_hud::Element image;
    image.name = "bar";
    image.kind = kro_hud::Image{.texture = "topbar", .fill = 0.5f};
    image.tint = "p2";
    // Every field away from its default, so that the writer writes it.
    image.alignment = {0.25f, 0.75f};
    image.pivot = {0.25f, 0.75f};
    image.scale = {1.5f, 0.5f};
    image.colour = {0.5f, 0.5f, 0.5f, 0.5f};
    image.opacity = 0.75f;
    image.layer = 7;
    image.kind = kro_hud::Image{.texture = "topbar", .uv = {0.1f, 0.2f, 0.9f, 0.8f}, .flip = {true, false}, .fill = 0.5f,
                                .fill_from = kro_hud::Edge::Top, .crop = false};
    image.drivers.push_back({.value = "p0", .property = kro_hud::Property::Width, .keys = {{0.0f, 10.0f}, {1.0f, 200.0f}}});
    image.repeat = {.count = "p1", .max = 4, .step = {0.0f, 20.0f}};
    kro_hud::Element number;
    number.name = "score";
    number.kind = kro_hud::Number{.value = "p1", .digits = 4, .glyph = {20.0f, 30.0f}, .step = 12.0f, .justify = 0.25f};
    number.anchors = {{0.5f, 0.0f}, {0.5f, 0.0f}};
    group.children = {image, number};
    s.elements.push_back(group);
    auto text = s.to_ron();
    return text ? *text : std::string("()");
}

// A screen layout of the title's buttons layer moving, pinning, retexting
// and picturing an object and adding one, written by the layout writer.
std::string base_screen_layout_text(std::size_t adds) {
    kro_frontend::LayerLayout l;
    l.layer = "title_buttons";
    kro_frontend::ObjectLayout o;
    o.id = 1;
    o.note = "moved";
    o.offset = {3.0f, 4.0f};
    o.scale = 1.5f;
    o.text = "Go";
    o.image = "logo.png";
    o.pin_x = {kro_frontend::Edge::Kind::At, 0.25f};
    o.pin_y = {kro_frontend::Edge::Kind::End, 0.0f};
    l.objects.push_back(o);
    for (std::size_t k = 0; k < adds; ++k)
        l.adds.push_back({.name = fmt::format("added{}", k), .image = "logo.png", .pos = {10.0f + k % 50, 20.0f + k / 50 % 40},
                          .size = {32, 16}, .parent = 0, .order = 1, .animate = 1});
    return kro_frontend::layout_ron_text(l);
}

namespace {

// The shape a look member takes, asked of the look reader itself.
std::string look_value(std::string_view name) {
    for (const std::string_view v : {"1.0", "(1.0, 1.0, 1.0)", "1", "true"}) {
        if (kro_render::remaster::read_look_settings(fmt::format("({}: {})", name, v))) return std::string(v);
    }
    return "1.0";
}

std::string stadium_value(std::string_view name) {
    for (const std::string_view v : {"1.0", "true", "1"}) {
        if (kro_packs::parse_stadium(fmt::format("({}: {})", name, v))) return std::string(v);
    }
    return "1.0";
}

}  // namespace

std::string base_look_text() {
    std::string out = "(\n";
    for (const std::string_view name : kro_render::remaster::MEMBER_NAMES)
        out += fmt::format("    {}: {},\n", name, look_value(name));
    return out + ")\n";
}

std::string base_stadium_text() {
    std::string out = "(\n";
    for (const std::string_view name : kro_packs::STADIUM_FIELDS) out += fmt::format("    {}: {},\n", name, stadium_value(name));
    return out + ")\n";
}

// A material and a post pass with every field of their records; each field
// takes the shape the shader reader accepts.
std::string base_shaders_text() {
    const auto value_for = [](std::string_view record, std::string_view field) -> std::string {
        for (const std::string_view v : {"\"plain.wgsl\"", "[\"*\"]", "[1.0, 0.5]"}) {
            const std::string text = fmt::format("({}: [(file: \"x.wgsl\", {}: {})])", record, field, v);
            if (kro_packs::parse_shaders(text)) return std::string(v);
        }
        return "\"plain.wgsl\"";
    };
    std::string out = "(\n";
    for (const std::string_view list : kro_packs::SHADERS_FIELDS) {
        const auto fields = list == "post" ? std::span<const std::string_view>(kro_packs::POST_FIELDS)
                                           : std::span<const std::string_view>(kro_packs::MATERIAL_FIELDS);
        out += fmt::format("    {}: [\n        (", list);
        for (const std::string_view f : fields) {
            const std::string v = f == "file" ? (list == "post" ? "\"post.wgsl\"" : "\"material.wgsl\"") : value_for(list, f);
            out += fmt::format("{}: {}, ", f, v);
        }
        out += "),\n    ],\n";
    }
    return out + ")\n";
}

// Lines setting console entries taken from the console's own table, each
// value of the kind the entry takes.
std::string base_tuning_text(std::size_t lines, std::mt19937_64& rng) {
    std::vector<const kro_sim::EntryDef*> settable;
    for (const auto& def : kro_sim::ENTRY_DEFS)
        if (!def.kinds.empty() && def.scope != kro_sim::EntryScope::Ignored) settable.push_back(&def);
    std::string out = "// hostile tuning\n";
    for (std::size_t k = 0; k < lines && !settable.empty(); ++k) {
        const auto& def = *settable[rng() % settable.size()];
        out += def.name;
        for (const auto kind : def.kinds) {
            switch (kind) {
            case kro_sim::ValueKind::Int: out += " 1"; break;
            case kro_sim::ValueKind::Float: out += " 0.5"; break;
            case kro_sim::ValueKind::Bool: out += " true"; break;
            default: out += " \"x\""; break;
            }
        }
        out += "\n";
    }
    return out;
}

}  // namespace kro_hostile
