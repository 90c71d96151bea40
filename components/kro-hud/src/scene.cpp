/*
 * Turns the text of a HUD scene into a Scene by walking one Reader through it from front to back,
 * and holds two small helpers for fsh files. Scene::parse opens the outer record and hands its
 * fields to the read_ functions, which nest down to elements, drivers and keys. A failure is kept
 * in the Reader: the functions still return a value of the right type, and parse judges the
 * outcome once, through finish(). Counts of elements, params and drivers live in one Budget shared
 * by the whole read. Places in the name tables double as enum values or case numbers.
 */
#include "kro_hud/scene.hpp"

#include <cmath>

#include <fmt/format.h>

#include "kro_ron/reader.hpp"
#include "kro_ron/text.hpp"

namespace kro_hud {

namespace {

using kro_ron::Reader;
using kro_ron::StructReader;

// The place found in this table is cast straight to ScaleRule, so each name must stand at its
// enumerator's value; HINTS, EDGES and PROPERTIES work the same way. writer.cpp indexes its own
// copies of three of these tables, so moving a name in one file alone would make a saved scene
// read back with another meaning.
constexpr std::string_view SCALE_RULES[] = {"ShortestSide", "LongestSide", "Width", "Height",
                                            "Fit",          "Fill",        "Stretch"};
// The places are the case numbers in read_value: 0 Scalar, 1 Flag, 2 Colour, and Text through the
// default branch.
constexpr std::string_view VALUES[] = {"Scalar", "Flag", "Colour", "Text"};
constexpr std::string_view HINTS[] = {"None", "Team", "TeamColour", "Texture"};
// read_kind compares against these places: 1 is Image, 2 is Number, and what remains is Group.
constexpr std::string_view KINDS[] = {"Group", "Image", "Number"};
constexpr std::string_view EDGES[] = {"Left", "Right", "Top", "Bottom"};
constexpr std::string_view PROPERTIES[] = {"X",     "Y",      "Width",  "Height",  "AnchorX", "AnchorY",
                                           "Scale", "ScaleX", "ScaleY", "Opacity", "Fill"};

// Words the count for the array error, which then reads "found one element instead"; from two on
// it gives the number.
std::string length_text(std::size_t n) {
    if (n == 0) return "zero elements";
    if (n == 1) return "one element";
    return fmt::format("{} elements", n);
}

// What one scene text may hold, counted over the whole tree as it is read,
// so that the scene's memory stays near the text's size.
struct Budget {
    // Nested elements add to the same count as root ones, which is why the Budget is handed down
    // the recursion and not kept per list.
    std::size_t elements = 0;
    std::size_t params = 0;
    std::size_t drivers = 0;
};

// Counts one more record against a cap; fails the reader when it passes.
bool take(Reader& r, std::size_t& used, std::size_t cap, std::string_view what) {
    // The count goes up before the test: with a cap of 3 the third record passes and the fourth
    // fails. It then stays above the cap.
    if (++used <= cap) return true;
    r.fail(fmt::format("more than {} {}", cap, what));
    return false;
}

// A fixed-length array written as a tuple.
template <std::size_t N, class T, class F>
std::array<T, N> read_array(Reader& r, F&& read) {
    // Value-initialised, so members that were not reached are zero or false when the read stops
    // early.
    std::array<T, N> out{};
    if (!r.begin_tuple()) return out;
    for (std::size_t i = 0; i < N; ++i) {
        if (!r.next_element()) {
            // next_element can return false for a short tuple or for an error already recorded;
            // the length message is meant for the first case alone. "(1.0)" read as a pair stops
            // at i = 1 and reports length 2 but one element.
            if (r.ok()) {
                r.fail(fmt::format("Expected an array of length {} but found {} instead", N, length_text(i)));
            }
            return out;
        }
        out[i] = read(r);
    }
    r.end_tuple();
    return out;
}

// Takes both numbers as written, with no finite check. It serves a param's range; geometry goes
// through read_finite_pair.
Pair read_pair(Reader& r) {
    return read_array<2, float>(r, [](Reader& x) { return x.read_f32(); });
}

// A number that places, sizes or colours what is drawn: NaN, an infinity
// or a literal past the 32-bit range fails the read over that number.
float read_finite(Reader& r, std::string_view field) {
    const float f = r.read_f32();
    // Judged only after a successful read, since f is otherwise not a number from the text. 1e39
    // is past the 32-bit range, arrives as inf and is refused like a written infinity.
    if (r.ok() && !std::isfinite(f))
        r.fail(fmt::format("`{}` takes finite numbers, not {}", field,
                           std::isnan(f) ? "NaN" : "inf (a number past 3.4028235e38 in size reads as inf)"));
    return f;
}
// One field name covers both members, so the error tells the field but not which of its two
// numbers was wrong.
Pair read_finite_pair(Reader& r, std::string_view field) {
    return read_array<2, float>(r, [&](Reader& x) { return read_finite(x, field); });
}
Four read_finite_four(Reader& r, std::string_view field) {
    return read_array<4, float>(r, [&](Reader& x) { return read_finite(x, field); });
}

// The name of an enumeration value; fails for a name not in variants.
std::size_t read_variant_name(Reader& r, std::string_view enum_name, std::span<const std::string_view> variants) {
    return r.read_variant(enum_name, variants);
}

// A newtype payload "(value)": the variant's parentheses around a full value.
template <class F>
void read_payload(Reader& r, std::string_view expected, F&& read) {
    if (!r.begin_tuple()) return;
    // Empty parentheses, as in "Scalar()", end here with the caller's message; an error from the
    // reader itself keeps its own.
    if (!r.next_element()) {
        if (r.ok()) r.fail(std::string(expected));
        return;
    }
    read(r);
    r.end_tuple();
}

// After a failed name the result is a scalar zero, and after a failed payload it is the variant
// with whatever was read so far. Neither reaches a caller of Scene::parse, because finish()
// reports the failure.
Value read_value(Reader& r) {
    const std::size_t which = read_variant_name(r, "Value", VALUES);
    if (!r.ok()) return Value::scalar(0.0f);
    switch (which) {
    case 0: {
        float f = 0.0f;
        read_payload(r, "Expected float", [&](Reader& x) { f = x.read_f32(); });
        return Value::scalar(f);
    }
    case 1: {
        bool b = false;
        read_payload(r, "Expected boolean", [&](Reader& x) { b = x.read_bool(); });
        return Value::flag(b);
    }
    case 2: {
        Colour c{};
        // A param's value is the program's to set: its numbers read as written.
        const auto four = [](Reader& x) { return read_array<4, float>(x, [](Reader& y) { return y.read_f32(); }); };
        // With the extension on, the variant's parentheses are the array's own: Colour(1.0, 0.5,
        // 0.0, 1.0). Without it the array stands inside them: Colour((1.0, 0.5, 0.0, 1.0)).
        if (r.unwrap_variant_newtypes()) c = four(r);
        else read_payload(r, "Expected opening `(`", [&](Reader& x) { c = four(x); });
        return Value::colour(c);
    }
    default: {
        std::string t;
        read_payload(r, "Expected string", [&](Reader& x) { t = x.read_string(); });
        return Value::text(std::move(t));
    }
    }
}

Hint read_hint(Reader& r) {
    Hint h;
    h.kind = static_cast<Hint::Kind>(read_variant_name(r, "Hint", HINTS));
    // The other hints are bare words, so looking for a parenthesis after them would fail on a
    // well-formed text. The ok() test comes first because the kind means nothing after a failed
    // name.
    if (r.ok() && h.kind == Hint::Kind::TeamColour) {
        read_payload(r, "Expected string", [&](Reader& x) { h.team = x.read_string(); });
    }
    return h;
}

// next() yields the place of a field's name in FIELDS, so the case numbers must follow that list;
// the other record readers pair them the same way. A field that is left out keeps the value from
// Param's initialisers.
Param read_param(Reader& r) {
    static constexpr std::string_view FIELDS[] = {"name", "value", "range", "hint", "note"};
    Param p;
    StructReader s(r, "Param", FIELDS);
    while (auto f = s.next()) {
        switch (*f) {
        case 0: p.name = r.read_string(); break;
        case 1: p.value = read_value(r); break;
        case 2: p.range = read_pair(r); break;
        case 3: p.hint = read_hint(r); break;
        case 4: p.note = r.read_string(); break;
        }
    }
    return p;
}

template <class T, class F>
std::vector<T> read_list(Reader& r, F&& read) {
    std::vector<T> out;
    if (!r.begin_list()) return out;
    while (r.next_element()) {
        // The entry is stored before the check, so a failed list can end in a half-read one. It
        // goes with the rest of the scene when finish() reports the failure.
        out.push_back(read(r));
        if (!r.ok()) break;
    }
    return out;
}

// A list whose entries each count against a cap of the scene.
template <class T, class F>
std::vector<T> read_counted_list(Reader& r, std::size_t& used, std::size_t cap, std::string_view what, F&& read) {
    return read_list<T>(r, [&](Reader& x) {
        // Counting comes before reading, so the entry that passes the cap is not parsed. The
        // reader has failed by then, and read_list stops right after storing the T{}.
        if (!take(x, used, cap, what)) return T{};
        return read(x);
    });
}

// The case numbers follow the IMAGE list in read_kind, which reaches s through
// read_record_payload; a change to one needs the same change in the other.
void read_image_fields(Reader& r, StructReader& s, Image& image) {
    while (auto f = s.next()) {
        switch (*f) {
        case 0: image.texture = r.read_string(); break;
        case 1: image.uv = read_finite_four(r, "uv"); break;
        case 2: image.flip = read_array<2, bool>(r, [](Reader& x) { return x.read_bool(); }); break;
        case 3: image.fill = read_finite(r, "fill"); break;
        case 4: image.fill_from = static_cast<Edge>(read_variant_name(r, "Edge", EDGES)); break;
        case 5: image.crop = r.read_bool(); break;
        }
    }
}

// The case numbers follow the NUMBER list in read_kind. No cap is put on digits here; the draw
// tests expect a request for 12 to come out as nine.
void read_number_fields(Reader& r, StructReader& s, Number& number) {
    while (auto f = s.next()) {
        switch (*f) {
        case 0: number.value = r.read_string(); break;
        case 1: number.digits = r.read_int<std::uint32_t>(); break;
        case 2: number.numerals = r.read_string(); break;
        case 3: number.glyph = read_finite_pair(r, "glyph"); break;
        case 4: number.step = read_finite(r, "step"); break;
        case 5: number.justify = read_finite(r, "justify"); break;
        }
    }
}

// A record payload: under unwrap_variant_newtypes the variant's own
// parentheses hold the fields; otherwise a full record stands inside them.
template <class T, class F>
T read_record_payload(Reader& r, std::string_view name, std::span<const std::string_view> fields, F&& read_fields) {
    T value;
    if (r.unwrap_variant_newtypes()) {
        // Here the text is Image(texture: "a"), and the variant's parenthesis already opens the
        // record. In the other branch it is Image((texture: "a")), where read_payload takes the
        // outer pair.
        StructReader s(r, name, fields, StructReader::InVariant{});
        read_fields(r, s, value);
    } else {
        read_payload(r, "Expected opening `(`", [&](Reader& x) {
            StructReader s(x, name, fields);
            read_fields(x, s, value);
        });
    }
    return value;
}

Kind read_kind(Reader& r) {
    static constexpr std::string_view IMAGE[] = {"texture", "uv", "flip", "fill", "fill_from", "crop"};
    static constexpr std::string_view NUMBER[] = {"value", "digits", "numerals", "glyph", "step", "justify"};
    const std::size_t which = read_variant_name(r, "Kind", KINDS);
    // Leaves before the place is compared, as it means nothing after a failed name. Group carries
    // no payload, so nothing more is read for it.
    if (!r.ok()) return Group{};
    if (which == 1) return read_record_payload<Image>(r, "Image", IMAGE, read_image_fields);
    if (which == 2) return read_record_payload<Number>(r, "Number", NUMBER, read_number_fields);
    return Group{};
}

Anchors read_anchors(Reader& r) {
    static constexpr std::string_view FIELDS[] = {"min", "max"};
    Anchors a;
    StructReader s(r, "Anchors", FIELDS);
    while (auto f = s.next()) {
        if (*f == 0) a.min = read_finite_pair(r, "min");
        else a.max = read_finite_pair(r, "max");
    }
    // Anchors is the one record here that asks for its fields; elsewhere an absent field keeps its
    // default. The calls stand after the loop because only then is it known which fields were
    // present.
    s.require(0);
    s.require(1);
    return a;
}

// count is the name of a param and not a number: the value is looked up when the scene is drawn,
// and max bounds the instances it may ask for.
Repeat read_repeat(Reader& r) {
    static constexpr std::string_view FIELDS[] = {"count", "max", "step"};
    Repeat rep;
    StructReader s(r, "Repeat", FIELDS);
    while (auto f = s.next()) {
        switch (*f) {
        case 0: rep.count = r.read_string(); break;
        case 1: rep.max = r.read_int<std::uint32_t>(); break;
        case 2: rep.step = read_finite_pair(r, "step"); break;
        }
    }
    return rep;
}

Driver read_driver(Reader& r) {
    static constexpr std::string_view FIELDS[] = {"value", "property", "keys"};
    Driver d;
    StructReader s(r, "Driver", FIELDS);
    while (auto f = s.next()) {
        switch (*f) {
        case 0: d.value = r.read_string(); break;
        case 1: d.property = static_cast<Property>(read_variant_name(r, "Property", PROPERTIES)); break;
        case 2: {
            // Local, unlike the counts in Budget, so a driver has the full MAX_DRIVER_KEYS
            // whatever the others used.
            std::size_t keys = 0;
            // Keys that are not finite are refused while reading, so the sort below compares
            // ordinary numbers; a NaN has no place in an order.
            d.keys = read_counted_list<Pair>(r, keys, MAX_DRIVER_KEYS, "keys in one driver",
                                             [](Reader& x) { return read_finite_pair(x, "keys"); });
            // Sorted once here, so that drawing finds them in order.
            d.sort_keys();
            break;
        }
        }
    }
    return d;
}

// Declared early because the two functions call each other: an element's children are again a list
// of elements.
std::vector<Element> read_elements(Reader& r, Budget& budget);

// Reads an element with its whole subtree. No field is required, so "()" is an element made of
// Element's initialisers. The writer builds on this when it leaves out fields that hold their
// default.
Element read_element(Reader& r, Budget& budget) {
    static constexpr std::string_view FIELDS[] = {
        "name",    "kind", "anchors", "position", "size",   "alignment", "pivot",  "scale",  "layer",
        "colour",  "tint", "opacity", "show_if",  "hidden", "locked",    "drivers", "repeat", "children"};
    Element e;
    StructReader s(r, "Element", FIELDS);
    while (auto f = s.next()) {
        switch (*f) {
        case 0: e.name = r.read_string(); break;
        case 1: e.kind = read_kind(r); break;
        case 2: e.anchors = read_anchors(r); break;
        case 3: e.position = read_finite_pair(r, "position"); break;
        case 4: e.size = read_finite_pair(r, "size"); break;
        case 5: e.alignment = read_finite_pair(r, "alignment"); break;
        case 6: e.pivot = read_finite_pair(r, "pivot"); break;
        case 7: e.scale = read_finite_pair(r, "scale"); break;
        case 8: e.layer = r.read_int<std::uint32_t>(); break;
        case 9: e.colour = read_finite_four(r, "colour"); break;
        case 10: e.tint = r.read_string(); break;
        case 11: e.opacity = read_finite(r, "opacity"); break;
        case 12: e.show_if = r.read_string(); break;
        case 13: e.hidden = r.read_bool(); break;
        case 14: e.locked = r.read_bool(); break;
        // The driver count runs over the scene: two elements with 40 drivers each use 80 of
        // MAX_SCENE_DRIVERS.
        case 15: e.drivers = read_counted_list<Driver>(r, budget.drivers, MAX_SCENE_DRIVERS, "drivers in one scene", read_driver); break;
        case 16: e.repeat = read_repeat(r); break;
        case 17: e.children = read_elements(r, budget); break;
        }
    }
    return e;
}

// A parent is counted before its children are read, and both use the same count: two roots with
// three children each take 8 of MAX_SCENE_ELEMENTS.
std::vector<Element> read_elements(Reader& r, Budget& budget) {
    return read_counted_list<Element>(r, budget.elements, MAX_SCENE_ELEMENTS, "elements in one scene",
                                      [&](Reader& x) { return read_element(x, budget); });
}

}  // namespace

std::expected<Scene, std::string> Scene::parse(std::string_view text) {
    static constexpr std::string_view FIELDS[] = {"design", "scale", "params", "elements"};
    Reader r(text);
    Scene scene;
    Budget budget;
    {
        StructReader s(r, "Scene", FIELDS);
        while (auto f = s.next()) {
            switch (*f) {
            case 0: scene.design = read_finite_pair(r, "design"); break;
            case 1: scene.scale = static_cast<ScaleRule>(read_variant_name(r, "ScaleRule", SCALE_RULES)); break;
            case 2: scene.params = read_counted_list<Param>(r, budget.params, MAX_SCENE_PARAMS, "params in one scene", read_param); break;
            case 3: scene.elements = read_elements(r, budget); break;
            }
        }
    }
    // The single place where the outcome is judged. A failure from any depth arrives here as a
    // message, and the partly filled scene is not returned.
    if (auto done = r.finish(); !done) return std::unexpected(done.error().to_string());
    return scene;
}

// A name with a slash is taken as a path of its own, one without lies under root/HUD:
// "teams/England/x" gives "teams/England/x.fsh", and "x" gives "root/HUD/x.fsh".
std::string hud_fsh_path(std::string_view name) {
    if (name.find('/') != std::string_view::npos) return fmt::format("{}.fsh", name);
    return fmt::format("root/HUD/{}.fsh", name);
}

// Scales three bytes from 0..255 to 0..1; index 2 reads bytes 444 to 446. Data too short for the
// index gives an empty result and no partial colour.
std::optional<std::array<float, 3>> fsh_colour(std::span<const std::uint8_t> bytes, std::uint32_t index) {
    // Widened before the multiplication: in 32 bits an index of 134217728 would wrap round to
    // offset 380 and pass the size test with the bytes of index 0.
    const std::uint64_t offset = 380 + 32 * static_cast<std::uint64_t>(index);
    // offset + 3 is one past the last byte read, so index 0 needs at least 383 bytes.
    if (offset + 3 > bytes.size()) return std::nullopt;
    return std::array<float, 3>{bytes[offset] / 255.0f, bytes[offset + 1] / 255.0f, bytes[offset + 2] / 255.0f};
}

}  // namespace kro_hud
