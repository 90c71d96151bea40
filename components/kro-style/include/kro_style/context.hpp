#pragma once
// The look's state for one toolkit context: the texture uploader, the baked
// faces and theme, the gradient cache, and (in tests) the recorder that
// notes each widget a page adds. Window thread only.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <imgui.h>

#include "kro_style/fonts.hpp"
#include "kro_style/texture.hpp"
#include "kro_style/theme.hpp"

namespace kro_style {

struct Rect {
    ImVec2 min{};
    ImVec2 max{};
    float width() const { return max.x - min.x; }
    float height() const { return max.y - min.y; }
    ImVec2 size() const { return {width(), height()}; }
    ImVec2 centre() const { return {(min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f}; }
    Rect shrink(float d) const { return {{min.x + d, min.y + d}, {max.x - d, max.y - d}}; }
    Rect grow(float d) const { return shrink(-d); }
    friend bool operator==(const Rect& a, const Rect& b) {
        return a.min.x == b.min.x && a.min.y == b.min.y && a.max.x == b.max.x && a.max.y == b.max.y;
    }
};

// One widget as a page added it, for headless page tests.
struct Item {
    std::string kind;  // "button", "action", "label", "heading", ...
    std::string id;
    std::string text;
    std::optional<Colour> colour;
    bool enabled = true;
    Rect rect;
    bool clicked = false;
};

struct Context {
    Textures* textures = nullptr;
    Look look;
    std::map<std::tuple<Colour, Colour, bool>, TextureRef> gradients;
    std::vector<Item>* recorder = nullptr;

    void record(Item item) const {
        if (recorder != nullptr) recorder->push_back(std::move(item));
    }
};

inline bool operator<(const Colour& a, const Colour& b) {
    return std::tie(a.r, a.g, a.b, a.a) < std::tie(b.r, b.g, b.b, b.a);
}

// Where painters draw: a draw list of the toolkit and the look's context.
struct Painter {
    ImDrawList* list = nullptr;
    Context* context = nullptr;
};

}  // namespace kro_style
