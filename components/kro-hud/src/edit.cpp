/*
 * Converts an element's stored anchors, position and size to and from plain start and end edges,
 * and finds elements in the scene by index path. The setters that keep a rectangle read the edges
 * under the old settings, change the setting, then solve position and size again.
 */
#include "kro_hud/scene.hpp"

namespace kro_hud {

namespace {

// Start and end on one axis.
std::pair<float, float> axis_span(const Element& e, int a, float extent) {
    // Must follow the same rule as draw_instance, though without drivers, scale or repeat shift.
    const float a0 = e.anchors.min[a], a1 = e.anchors.max[a];
    float start = a0 * extent + e.position[a];
    if (a0 == a1) {
        start -= e.alignment[a] * e.size[a];
        return {start, start + e.size[a]};
    }
    return {start, a1 * extent - e.size[a]};
}

// The inverse of axis_span for the element's present anchors and alignment, so these must be set
// before the call.
void place(Element& e, int a, float extent, std::pair<float, float> span) {
    const auto [start, end] = span;
    const float a0 = e.anchors.min[a], a1 = e.anchors.max[a];
    if (a0 == a1) {
        e.size[a] = end - start;
        e.position[a] = start + e.alignment[a] * e.size[a] - a0 * extent;
    } else {
        e.position[a] = start - a0 * extent;
        e.size[a] = a1 * extent - end;
    }
}

}  // namespace

std::array<float, 4> Element::rect(Pair parent) const {
    const auto x = axis_span(*this, 0, parent[0]);
    const auto y = axis_span(*this, 1, parent[1]);
    return {x.first, y.first, x.second, y.second};
}

// Both spans must be read before the anchors change. In a parent of 200, a span of 80..120 moved
// to anchors 0 and 1 becomes position 80 and size 80, the two insets.
void Element::set_anchors_keep_rect(const Anchors& a, Pair parent) {
    const auto x = axis_span(*this, 0, parent[0]);
    const auto y = axis_span(*this, 1, parent[1]);
    anchors = a;
    place(*this, 0, parent[0], x);
    place(*this, 1, parent[1], y);
}

void Element::set_alignment_keep_rect(Pair a, Pair parent) {
    const auto x = axis_span(*this, 0, parent[0]);
    const auto y = axis_span(*this, 1, parent[1]);
    alignment = a;
    place(*this, 0, parent[0], x);
    place(*this, 1, parent[1], y);
}

void Element::place_span(int axis, float extent, float start, float end) { place(*this, axis, extent, {start, end}); }

const Element* Scene::element(std::span<const std::uint32_t> path) const {
    // An empty path names no element, and an index past the end at any depth gives null.
    if (path.empty() || path[0] >= elements.size()) return nullptr;
    const Element* e = &elements[path[0]];
    for (std::size_t i = 1; i < path.size(); ++i) {
        if (path[i] >= e->children.size()) return nullptr;
        e = &e->children[path[i]];
    }
    return e;
}

Element* Scene::element_mut(std::span<const std::uint32_t> path) {
    // The cast only removes the const added for the call; this Scene is not const.
    return const_cast<Element*>(static_cast<const Scene*>(this)->element(path));
}

// Finds the list that holds the path's last index without checking that index, so only the parent
// has to exist.
std::vector<Element>* Scene::siblings_mut(std::span<const std::uint32_t> path) {
    if (path.empty()) return nullptr;
    if (path.size() == 1) return &elements;
    Element* parent = element_mut(path.first(path.size() - 1));
    return parent ? &parent->children : nullptr;
}

const Param* Scene::param(std::string_view name) const {
    // With duplicate names the first one is returned.
    for (const Param& p : params) {
        if (p.name == name) return &p;
    }
    return nullptr;
}

}  // namespace kro_hud
