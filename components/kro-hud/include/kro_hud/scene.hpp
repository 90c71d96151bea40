#pragma once
// A HUD scene: a design size with its scaling rule, named parameters with
// defaults, and a tree of elements (groups, images, numbers) placed by
// anchors, moved by drivers and shown by conditions. A Scene is a plain
// value: copied whole, compared field by field, no textures or files in it.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kro_hud {

using Pair = std::array<float, 2>;
using Four = std::array<float, 4>;
// Red, green, blue, alpha multipliers in 0..1.
using Colour = std::array<float, 4>;

enum class ScaleRule : std::uint8_t { ShortestSide, LongestSide, Width, Height, Fit, Fill, Stretch };

// One of Scalar, Flag, Colour or Text, in that order.
struct Value {
    struct Scalar {
        float value = 0.0f;
        friend bool operator==(const Scalar&, const Scalar&) = default;
    };
    struct Flag {
        bool value = false;
        friend bool operator==(const Flag&, const Flag&) = default;
    };
    struct Colour {
        kro_hud::Colour value{1.0f, 1.0f, 1.0f, 1.0f};
        friend bool operator==(const Colour&, const Colour&) = default;
    };
    struct Text {
        std::string value;
        friend bool operator==(const Text&, const Text&) = default;
    };
    std::variant<Scalar, Flag, Colour, Text> v;

    static Value scalar(float x) { return {Scalar{x}}; }
    static Value flag(bool b) { return {Flag{b}}; }
    static Value colour(kro_hud::Colour c) { return {Colour{c}}; }
    static Value text(std::string t) { return {Text{std::move(t)}}; }

    // The readings as a number, a truth value and a text.
    float number() const;
    bool truth() const;
    std::string to_text() const;
    friend bool operator==(const Value&, const Value&) = default;
};

// What the editor offers for a param; the runtime ignores it.
struct Hint {
    enum class Kind : std::uint8_t { None, Team, TeamColour, Texture };
    Kind kind = Kind::None;
    std::string team;  // TeamColour: the name of the team's text param
    friend bool operator==(const Hint&, const Hint&) = default;
};

struct Param {
    std::string name;
    Value value = Value::scalar(0.0f);
    Pair range{0.0f, 1.0f};
    Hint hint;
    std::string note;
    friend bool operator==(const Param&, const Param&) = default;
};

enum class Edge : std::uint8_t { Left, Right, Top, Bottom };

struct Image {
    std::string texture;
    Four uv{0.0f, 0.0f, 1.0f, 1.0f};
    std::array<bool, 2> flip{false, false};
    float fill = 1.0f;
    Edge fill_from = Edge::Left;
    bool crop = true;
    friend bool operator==(const Image&, const Image&) = default;
};

struct Number {
    std::string value;
    std::uint32_t digits = 3;
    std::string numerals = "KRO_GUI_Numerals{d}_execversion";
    Pair glyph{54.4f, 54.4f};
    float step = 37.4f;
    float justify = 0.5f;
    friend bool operator==(const Number&, const Number&) = default;
};

struct Group {
    friend bool operator==(const Group&, const Group&) = default;
};
// Group, Image or Number, in that order.
using Kind = std::variant<Group, Image, Number>;

enum class Property : std::uint8_t { X, Y, Width, Height, AnchorX, AnchorY, Scale, ScaleX, ScaleY, Opacity, Fill };

// What one scene text may hold; a text past one of them is refused.
inline constexpr std::size_t MAX_SCENE_ELEMENTS = 10000;  // at every depth together
inline constexpr std::size_t MAX_SCENE_PARAMS = 4096;
inline constexpr std::size_t MAX_SCENE_DRIVERS = 10000;  // of every element together
inline constexpr std::size_t MAX_DRIVER_KEYS = 256;

struct Driver {
    std::string value;
    Property property = Property::X;
    std::vector<Pair> keys{{0.0f, 0.0f}, {1.0f, 0.0f}};
    // The key curve at input x (outputs held outside the keys).
    float sample(float x) const;
    // The keys in order of their inputs, equal inputs kept in their order
    // (the order sample reads them in); the reader sorts each driver once.
    void sort_keys();
    // A new driver: no param yet, X, keys (0, 0) and (1, 0).
    static Driver new_driver() { return Driver{}; }
    friend bool operator==(const Driver&, const Driver&) = default;
};

struct Anchors {
    Pair min{0.0f, 0.0f};
    Pair max{0.0f, 0.0f};
    friend bool operator==(const Anchors&, const Anchors&) = default;
};

struct Repeat {
    std::string count;  // empty: drawn once
    std::uint32_t max = 12;
    Pair step{0.0f, 0.0f};
    friend bool operator==(const Repeat&, const Repeat&) = default;
};

// The editor's handle on one element while the tree changes around it: no
// part of the element's value (always equal), never read or written.
struct ElementTag {
    std::uint64_t id = 0;
    friend bool operator==(const ElementTag&, const ElementTag&) { return true; }
};

struct Element {
    std::string name = "Element";
    Kind kind = Group{};
    Anchors anchors;
    Pair position{0.0f, 0.0f};
    Pair size{100.0f, 100.0f};
    Pair alignment{0.0f, 0.0f};
    Pair pivot{0.5f, 0.5f};
    Pair scale{1.0f, 1.0f};
    std::uint32_t layer = 52;
    Colour colour{1.0f, 1.0f, 1.0f, 1.0f};
    std::string tint;
    float opacity = 1.0f;
    std::string show_if;
    bool hidden = false;
    bool locked = false;
    std::vector<Driver> drivers;
    Repeat repeat;
    std::vector<Element> children;
    ElementTag tag;

    // The index-th copy of a repeated element: moved by the repeat step,
    // not repeated again, "#" replaced by the index in its texts.
    static Element repeat_instance(const Element& element, std::uint32_t index);
    // The element the editor adds: the defaults of every field.
    static Element new_element() { return Element{}; }

    // The rectangle (x0, y0, x1, y1) in a parent of size (w, h), relative to
    // the parent's top-left corner; not clamped.
    std::array<float, 4> rect(Pair parent) const;
    // New anchors or alignment, with position and size recomputed so that
    // the rectangle stays where it is.
    void set_anchors_keep_rect(const Anchors& anchors, Pair parent);
    void set_alignment_keep_rect(Pair alignment, Pair parent);
    // Position and size on one axis (0 across, 1 down) set so that the
    // element spans start to end of a parent extent long, by its anchors.
    void place_span(int axis, float extent, float start, float end);
    friend bool operator==(const Element&, const Element&) = default;
};

struct Scene {
    Pair design{640.0f, 480.0f};
    ScaleRule scale = ScaleRule::ShortestSide;
    std::vector<Param> params;
    std::vector<Element> elements;

    // Reads a scene text; the error is "line:column: message".
    static std::expected<Scene, std::string> parse(std::string_view text);
    // The scene's text as the editor saves it; an error for a scene nested
    // past the writer's budget of 128 levels.
    std::expected<std::string, std::string> to_ron() const;

    // The element at a path; none for an empty path or an index out of range.
    Element* element_mut(std::span<const std::uint32_t> path);
    const Element* element(std::span<const std::uint32_t> path) const;
    // The list that holds (or would hold) the element at a path; the last
    // index is not checked.
    std::vector<Element>* siblings_mut(std::span<const std::uint32_t> path);
    // The first param of that name.
    const Param* param(std::string_view name) const;
    friend bool operator==(const Scene&, const Scene&) = default;
};

// The built-in scene texts "match" and "challenge"; none for other names.
std::optional<std::string_view> scene_text(std::string_view name);

// The texture archive of a HUD texture: "{name}.fsh" for a name holding a
// "/", else "root/HUD/{name}.fsh".
std::string hud_fsh_path(std::string_view name);
// The texels of pictures a HUD holds by its own budget (a HUD drawn outside
// a load, the studio's): two pictures of 4096 x 4096.
inline constexpr std::uint64_t MAX_HUD_TEXELS = std::uint64_t{1} << 25;

// The red, green and blue bytes at 380 + 32 x index, divided by 255; none
// when the bytes end before them.
std::optional<std::array<float, 3>> fsh_colour(std::span<const std::uint8_t> bytes, std::uint32_t index);

}  // namespace kro_hud
