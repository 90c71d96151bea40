/*
 * Writes a Scene as text in the form that Scene::parse reads. Scene::to_ron drives one Writer with
 * nested lambdas: record, list and field place brackets, indentation and commas, while the write_
 * functions choose what goes between them, and the text gathers in the Writer's out string.
 * Several fields are left out when they hold their default, which the reader then restores.
 * Nesting is counted on the way down; passing the limit sets a flag and stops the descent, so the
 * flag must be looked at before the text is used.
 */
#include <algorithm>

#include <fmt/format.h>

#include "kro_hud/scene.hpp"
#include "kro_ron/text.hpp"

namespace kro_hud {

namespace {

// Counts nested held() calls, not elements. Root elements are written at depth 2, each level of
// children adds 2, and the numbers in an element's anchors lie 3 deeper. A chain of Groups 62
// levels deep reaches 124 + 3 = 127 and is written; a 63rd level reaches 129 and is refused.
constexpr std::size_t BUDGET = 128;
// Indexed by enum value, here and in the two tables below, so the order must be the enum's and the
// spelling must be what the reader's tables accept.
constexpr std::string_view SCALE_RULES[] = {"ShortestSide", "LongestSide", "Width", "Height", "Fit", "Fill", "Stretch"};
constexpr std::string_view EDGES[] = {"Left", "Right", "Top", "Bottom"};
constexpr std::string_view PROPERTIES[] = {"X",     "Y",      "Width",  "Height",  "AnchorX", "AnchorY",
                                           "Scale", "ScaleX", "ScaleY", "Opacity", "Fill"};

// Fixed layout: CR LF, four spaces a level, a comma after every field and
// list element, tuples on one line, strings unescaped (raw when needed).
class Writer {
public:
    // The first line switches on the extension that the rest depends on: payloads are written
    // inside a single pair of parentheses, and the reader takes them in that form only when it is
    // on.
    std::string out = "#![enable(unwrap_variant_newtypes)]\r\n";
    // Stays set once raised. The text then has gaps where values were skipped and is no longer a
    // scene.
    bool over_budget = false;

    template <class F>
    void held(F&& write) {
        // Not calling write is what ends the recursion past the limit. The decrement runs in both
        // cases, so the count stays paired for the calls that follow.
        if (++depth_ > BUDGET) over_budget = true;
        if (!over_budget) write();
        --depth_;
    }
    template <class F>
    void field(std::string_view name, F&& write) {
        indent();
        out += name;
        out += ": ";
        held(write);
        out += ",\r\n";
    }
    // "(" fields ")", or the fields alone inside a variant's parentheses.
    template <class F>
    void record(F&& fields) {
        // No line break or indent comes first, because the caller has just written the indent, the
        // field name or a variant name; after "Image" this gives "Image(" on one line.
        out += "(\r\n";
        ++level_;
        fields();
        --level_;
        indent();
        out += ')';
    }
    template <class T, class F>
    void list(const std::vector<T>& items, F&& write) {
        // Without this case an empty list would be spread over two lines.
        if (items.empty()) {
            out += "[]";
            return;
        }
        out += "[\r\n";
        ++level_;
        for (const T& item : items) {
            indent();
            held([&] { write(item); });
            out += ",\r\n";
        }
        --level_;
        indent();
        out += ']';
    }
    template <std::size_t N, class T>
    void tuple(const std::array<T, N>& members) {
        out += '(';
        members_of(members);
        out += ')';
    }
    // Stands apart from tuple so that a Colour payload can go straight into the variant's own
    // parentheses.
    template <std::size_t N, class T>
    void members_of(const std::array<T, N>& members) {
        for (std::size_t i = 0; i < N; ++i) {
            if (i) out += ", ";
            held([&] { scalar(members[i]); });
        }
    }
    void scalar(float v) { out += kro_ron::format_f32(v); }
    void scalar(bool v) { out += v ? "true" : "false"; }
    // Has its own name because an unsigned argument to scalar would convert equally well to float
    // and to bool, and the call would not compile.
    void integer(std::uint32_t v) { out += fmt::format("{}", v); }
    void string(std::string_view s) {
        // Only a quote or a backslash calls for the raw form; other characters, line breaks
        // included, go out as they are.
        if (s.find_first_of("\"\\") == std::string_view::npos) {
            out += '"';
            out += s;
            out += '"';
            return;
        }
        // A raw string ends at a quote followed by its number of hashes, so one hash more than the
        // longest run in the text cannot occur inside it. The text a"#b has a run of 1 and becomes
        // r##"a"#b"##; a text without hashes gets one.
        std::size_t longest = 0, run = 0;
        for (char c : s) {
            run = c == '#' ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        const std::string hashes(longest + 1, '#');
        out += 'r';
        out += hashes;
        out += '"';
        out += s;
        out += '"';
        out += hashes;
    }
    void word(std::string_view w) { out += w; }

private:
    void indent() { out.append(level_ * 4, ' '); }
    // Indentation of records and lists, kept apart from depth_: a tuple member raises depth_ but
    // starts no new line.
    std::size_t level_ = 0;
    std::size_t depth_ = 0;
};

// Compares exactly, so a value merely close to the default is still written. Negative zero equals
// zero and is left out where zero is the default.
bool all(const Pair& p, float v) { return p[0] == v && p[1] == v; }

// Chooses by place in the variant, which must stay Scalar, Flag, Colour, Text; with another order
// std::get would throw.
void write_value(Writer& w, const Value& v) {
    switch (v.v.index()) {
    case 0:
        w.word("Scalar(");
        w.held([&] { w.scalar(std::get<Value::Scalar>(v.v).value); });
        w.word(")");
        break;
    case 1:
        w.word("Flag(");
        w.held([&] { w.scalar(std::get<Value::Flag>(v.v).value); });
        w.word(")");
        break;
    case 2:
        w.word("Colour(");
        w.held([&] { w.members_of(std::get<Value::Colour>(v.v).value); });
        w.word(")");
        break;
    default:
        w.word("Text(");
        w.held([&] { w.string(std::get<Value::Text>(v.v).value); });
        w.word(")");
        break;
    }
}

void write_hint(Writer& w, const Hint& h) {
    switch (h.kind) {
    case Hint::Kind::None: w.word("None"); break;
    case Hint::Kind::Team: w.word("Team"); break;
    case Hint::Kind::Texture: w.word("Texture"); break;
    case Hint::Kind::TeamColour:
        w.word("TeamColour(");
        // The team is written even when empty, as the reader insists on a string inside these
        // parentheses.
        w.held([&] { w.string(h.team); });
        w.word(")");
        break;
    }
}

void write_element(Writer& w, const Element& e);

void write_kind(Writer& w, const Kind& kind) {
    if (const auto* img = std::get_if<Image>(&kind)) {
        w.word("Image");
        w.held([&] {
            w.record([&] {
                w.field("texture", [&] { w.string(img->texture); });
                w.field("uv", [&] { w.tuple(img->uv); });
                // flip and fill_from are left out at no flip and Left. Image's initialisers must
                // agree with that, since they supply the values on reading; the other image fields
                // are written whatever they hold.
                if (img->flip[0] || img->flip[1]) w.field("flip", [&] { w.tuple(img->flip); });
                w.field("fill", [&] { w.scalar(img->fill); });
                if (img->fill_from != Edge::Left) w.field("fill_from", [&] { w.word(EDGES[static_cast<int>(img->fill_from)]); });
                w.field("crop", [&] { w.scalar(img->crop); });
            });
        });
    } else if (const auto* num = std::get_if<Number>(&kind)) {
        w.word("Number");
        w.held([&] {
            w.record([&] {
                w.field("value", [&] { w.string(num->value); });
                w.field("digits", [&] { w.integer(num->digits); });
                w.field("numerals", [&] { w.string(num->numerals); });
                w.field("glyph", [&] { w.tuple(num->glyph); });
                w.field("step", [&] { w.scalar(num->step); });
                w.field("justify", [&] { w.scalar(num->justify); });
            });
        });
    } else {
        w.word("Group");
    }
}

// Fields come in the order of the reader's field list. The defaults tested below must equal
// Element's initialisers: if a default changed there alone, a field left out here would read back
// with the new value.
void write_element(Writer& w, const Element& e) {
    w.record([&] {
        w.field("name", [&] { w.string(e.name); });
        w.field("kind", [&] { write_kind(w, e.kind); });
        w.field("anchors", [&] {
            w.record([&] {
                w.field("min", [&] { w.tuple(e.anchors.min); });
                w.field("max", [&] { w.tuple(e.anchors.max); });
            });
        });
        w.field("position", [&] { w.tuple(e.position); });
        w.field("size", [&] { w.tuple(e.size); });
        if (!all(e.alignment, 0.0f)) w.field("alignment", [&] { w.tuple(e.alignment); });
        if (!all(e.pivot, 0.5f)) w.field("pivot", [&] { w.tuple(e.pivot); });
        if (!all(e.scale, 1.0f)) w.field("scale", [&] { w.tuple(e.scale); });
        w.field("layer", [&] { w.integer(e.layer); });
        const Colour& c = e.colour;
        if (!(c[0] == 1.0f && c[1] == 1.0f && c[2] == 1.0f && c[3] == 1.0f)) w.field("colour", [&] { w.tuple(c); });
        if (!e.tint.empty()) w.field("tint", [&] { w.string(e.tint); });
        if (!(e.opacity == 1.0f)) w.field("opacity", [&] { w.scalar(e.opacity); });
        if (!e.show_if.empty()) w.field("show_if", [&] { w.string(e.show_if); });
        if (e.hidden) w.field("hidden", [&] { w.scalar(true); });
        if (e.locked) w.field("locked", [&] { w.scalar(true); });
        if (!e.drivers.empty()) {
            w.field("drivers", [&] {
                w.list(e.drivers, [&](const Driver& d) {
                    w.record([&] {
                        w.field("value", [&] { w.string(d.value); });
                        w.field("property", [&] { w.word(PROPERTIES[static_cast<int>(d.property)]); });
                        w.field("keys", [&] { w.list(d.keys, [&](const Pair& k) { w.tuple(k); }); });
                    });
                });
            });
        }
        const Repeat& r = e.repeat;
        // The three parts are judged together, so an empty count with a max of 5 still writes the
        // whole record. The 12 must match the max that a fresh Repeat holds.
        if (!(r.count.empty() && r.max == 12 && all(r.step, 0.0f))) {
            w.field("repeat", [&] {
                w.record([&] {
                    w.field("count", [&] { w.string(r.count); });
                    w.field("max", [&] { w.integer(r.max); });
                    w.field("step", [&] { w.tuple(r.step); });
                });
            });
        }
        if (!e.children.empty()) {
            w.field("children", [&] { w.list(e.children, [&](const Element& child) { write_element(w, child); }); });
        }
    });
}

}  // namespace

std::expected<std::string, std::string> Scene::to_ron() const {
    Writer w;
    w.record([&] {
        w.field("design", [&] { w.tuple(design); });
        w.field("scale", [&] { w.word(SCALE_RULES[static_cast<int>(scale)]); });
        // Written even when empty, as "[]"; the same goes for elements.
        w.field("params", [&] {
            w.list(params, [&](const Param& p) {
                w.record([&] {
                    w.field("name", [&] { w.string(p.name); });
                    w.field("value", [&] { write_value(w, p.value); });
                    w.field("range", [&] { w.tuple(p.range); });
                    if (p.hint.kind != Hint::Kind::None) w.field("hint", [&] { write_hint(w, p.hint); });
                    if (!p.note.empty()) w.field("note", [&] { w.string(p.note); });
                });
            });
        });
        w.field("elements", [&] { w.list(elements, [&](const Element& e) { write_element(w, e); }); });
    });
    if (w.over_budget) return std::unexpected(fmt::format("the scene nests deeper than {} levels", BUDGET));
    // A bare LF ends the text, unlike the CR LF between the lines before it.
    w.out += '\n';
    // Moved by hand because out is a member: returning it by name would copy the whole text into
    // the result.
    return std::move(w.out);
}

}  // namespace kro_hud
