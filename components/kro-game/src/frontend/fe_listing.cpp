/*
 * Turns the front end's state into lines of text for a person to read. One listing walks the live
 * objects of a layer; the other takes a built frame and prints its sprites, texts, 3D items,
 * puppets, camera and particle emitters, in that order. Frame entries refer to objects by their
 * index in the front end's list, so each index is checked against the list's size before it is
 * used. The front end and the frame are only read, while the disc is needed to name the sprites'
 * textures.
 */
#include "kro_game/frontend/fe_listing.hpp"

#include <bit>
#include <cstdlib>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "kro_formats/text_helpers.hpp"
#include "kro_os/print.hpp"

namespace kro_game {

namespace {

// Indexed by an object's kind byte, so the order here is the encoding: 0 is Null, 11 is PageMenu,
// and from 12 up kind_name gives "?".
constexpr std::string_view KIND_NAMES[] = {"Null",  "Menu",   "Sprite",         "Text",      "Camera", "Model",
                                           "Puppet", "AnimatedSprite", "Particles", "Card", "Slider", "PageMenu"};

std::string_view kind_name(std::uint8_t kind) { return kind < std::size(KIND_NAMES) ? KIND_NAMES[kind] : "?"; }

std::string region(const kro_plix::ClipRect& r) {
    return fmt::format("Region {{ kind: {}, id: {}, x: {}, y: {}, w: {}, h: {} }}", r[0], r[1], r[2], r[3], r[4], r[5]);
}

// A sprite's material: the four colour bytes (the first its blend mode), then the palette byte.
std::array<std::uint8_t, 5> material(const kro_plix::FrameSprite& s) {
    // Lowest byte first: a palette of 0x04030201 gives 1, 2, 3, 4, and then the palette byte.
    return {static_cast<std::uint8_t>(s.palette), static_cast<std::uint8_t>(s.palette >> 8),
            static_cast<std::uint8_t>(s.palette >> 16), static_cast<std::uint8_t>(s.palette >> 24), s.palette_byte};
}

// A text in the debug form: quotes and backslashes escaped.
std::string debug_text(std::string_view s) {
    std::string out = "\"";
    for (const char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        // A newline is written as a backslash and an n, so that a text with line breaks still
        // takes one line of the listing.
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out + "\"";
}

// Reads four words of the view as the bits of floats, with no conversion of their value. There is
// no range check, so at + 3 must lie inside the view.
std::array<float, 4> word_floats(const kro_plix::CameraView& v, std::size_t at) {
    return {std::bit_cast<float>(v[at]), std::bit_cast<float>(v[at + 1]), std::bit_cast<float>(v[at + 2]),
            std::bit_cast<float>(v[at + 3])};
}

}  // namespace

std::string debug_float(float f) {
    std::string s = fmt::format("{}", f);
    // A whole number such as 3 prints as "3" and becomes "3.0". The n in the search set leaves
    // "nan" and "inf" alone, and the e leaves exponents alone.
    if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
    return s;
}

std::vector<std::string> layer_object_listing(const kro_plix::FrontEnd& fe, std::size_t layer) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < fe.objects.size(); ++i) {
        const kro_plix::LayerObject& o = fe.objects[i];
        if (o.released || o.layer != layer) continue;
        std::string parent = "None";
        if (o.parent && *o.parent < fe.objects.size())
            parent = fmt::format("Some(({:x}, {}))", fe.objects[*o.parent].id, kind_name(fe.objects[*o.parent].kind));
        // The number after "object" is the index in fe.objects, not a running count, so it has
        // gaps where released objects or other layers were passed over.
        out.push_back(fmt::format("object {} {} {:#x} pos [{}, {}] parent {}", i, kind_name(o.kind), o.id,
                                  debug_float(o.position[0]), debug_float(o.position[1]), parent));
    }
    return out;
}

std::vector<std::string> frame_listing(const kro_plix::ScreenFrame& frame, const kro_plix::FrontEnd& fe,
                                       kro_frontend::Disc& disc, bool chain) {
    std::vector<std::string> out;
    for (const kro_plix::FrameSprite& s : frame.sprites) {
        const auto resolved =
            kro_frontend::disc_load(disc, {s.texture_id, s.texture_kind, static_cast<std::uint8_t>(s.texture_extra)});
        out.push_back(fmt::format("sprite {:#x} {} at {} size {} colour {} rot {} flags {:#x} order {} material {}",
                                  s.id, resolved ? resolved->first : "?", s.position, s.size, s.colour,
                                  std::array<float, 3>{s.rotation[0], s.rotation[1], s.angle}, s.flags,
                                  s.layer_hash, material(s)));
    }
    for (const kro_plix::FrameText& t : frame.texts) {
        std::string shown = "None";
        if (t.object < fe.objects.size())
            if (const auto text = fe.object_text(static_cast<std::size_t>(t.object))) {
                // Both ends are clamped to the text, in UTF-16 units: with 5 units, a first of 3
                // and a count of 4 show units 3 and 4 only.
                const std::size_t start = std::min<std::size_t>(t.first, text->size());
                const std::size_t end = std::min<std::size_t>(start + t.count, text->size());
                shown = fmt::format("Some({})", debug_text(kro_formats::text::utf16_to_utf8(std::span(*text).subspan(start, end - start))));
            }
        out.push_back(fmt::format("text {:#x} {} at {} colour {} font {:#x}", t.id, shown, t.position, t.colour,
                                  t.font));
        if (!chain) continue;
        std::optional<std::size_t> at = static_cast<std::size_t>(t.object);
        // Climbs from the text's object through its parents. The depth limit ends the walk if the
        // parents form a loop: with 3 objects it prints at most 4 lines.
        for (std::size_t depth = 0; at && *at < fe.objects.size() && depth <= fe.objects.size(); ++depth) {
            const kro_plix::LayerObject& o = fe.objects[*at];
            out.push_back(fmt::format("    {} {:#x} flags {:#x} colour {} pos {}", kind_name(o.kind), o.id, o.flags,
                                      o.colour, o.position));
            at = o.parent;
        }
    }
    for (const kro_plix::FrameItem3d& m : frame.items3d)
        out.push_back(fmt::format("model {:#x} resource {:#x} at {} region {}", m.id, m.resource, m.position,
                                  region(m.clip)));
    for (const kro_plix::FrameModel& p : frame.models) {
        if (p.object >= fe.objects.size()) continue;
        const kro_plix::LayerObject& o = fe.objects[static_cast<std::size_t>(p.object)];
        out.push_back(fmt::format("puppet {:#x} at {} rotation {} placed {} posed {}; object angles {} flags {:#x} "
                                  "region {}",
                                  p.id, p.position, p.rotation, p.matrix.has_value(),
                                  fe.puppets.contains(p.object), o.rotation, o.flags, region(p.clip)));
    }
    if (frame.camera) {
        const kro_plix::CameraView& v = *frame.camera;
        // The words hold the eye at 0, the up vector at 4 and the direction at 8, so the direction
        // is printed ahead of its stored order.
        out.push_back(fmt::format("view eye {} dir {} up {} fov {} near {} far {}", word_floats(v, 0),
                                  word_floats(v, 8), word_floats(v, 4), std::bit_cast<float>(v[15]),
                                  std::bit_cast<float>(v[16]), std::bit_cast<float>(v[17])));
    }
    for (const std::uint64_t e : frame.particle_objects) {
        if (e >= fe.objects.size()) continue;
        const kro_plix::LayerObject& o = fe.objects[static_cast<std::size_t>(e)];
        std::array<std::uint32_t, 18> values{};
        // Property keys count from 1, so values[0] holds property 1 and values[17] property 18.
        for (std::size_t k = 0; k < values.size(); ++k) values[k] = o.property(static_cast<std::uint16_t>(k + 1));
        out.push_back(fmt::format("emitter {:#x} flags {:#x} at {} on {} template {} to place {} desc {:#x} {}", o.id,
                                  o.flags, std::array<float, 2>{o.position[0], o.position[1]}, o.property(0xBC),
                                  o.property(0x10C), static_cast<std::int32_t>(o.property(0x114)), o.property(0xC0),
                                  values));
    }
    return out;
}

void print_frame_listing(const kro_plix::ScreenFrame& frame, const kro_plix::FrontEnd& fe, kro_frontend::Disc& disc) {
    // Only the variable's presence counts: set to 0 or to nothing, it still turns the parent
    // chains on.
    const bool chain = std::getenv("KRO_FE_CHAIN") != nullptr;
    for (const std::string& line : frame_listing(frame, fe, disc, chain)) kro_os::print::err("{}", line);
}

}  // namespace kro_game
