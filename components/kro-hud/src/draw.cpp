/*
 * Turns a scene's element tree and the current parameter values into one flat SceneFrame of boxes
 * and textured items. draw_into picks the design-to-viewport scale, then walks the top elements,
 * and draw_repeated_in and draw_instance call each other down the tree. Rectangles stay in design
 * units on the way down, while a ScreenTransform gathers scale and offset and is applied when a
 * box or item is recorded. The walk shares the frame, whose counters and cut message limit the
 * work, and one path, pushed and popped around each child. Items are sorted by layer at the end,
 * so they refer to their boxes by index.
 */
#include "kro_hud/draw.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace kro_hud {

namespace {

// Scale comes before offset: scale 2 and offset 10 take 5 to 20. The offset is therefore already
// in screen units.
Pair apply(const ScreenTransform& t, Pair p) {
    return {p[0] * t.scale[0] + t.offset[0], p[1] * t.scale[1] + t.offset[1]};
}

// Both corners mapped, then ordered per axis.
Rect map_rect(const ScreenTransform& t, const Rect& r) {
    const Pair a = apply(t, {r[0], r[1]});
    const Pair b = apply(t, {r[2], r[3]});
    return {std::min(a[0], b[0]), std::min(a[1], b[1]), std::max(a[0], b[0]), std::max(a[1], b[1])};
}

// Nearest whole number (halves away from zero) clamped to 0..max; NaN is 0.
std::uint32_t round_count(float x, std::uint32_t max) {
    // Written as a negated test so that NaN, for which every comparison is false, leaves here with
    // the negatives.
    if (!(x > 0.0f)) return 0;
    const double r = std::round(static_cast<double>(x));
    // The cast is reached only below max, so the value fits 32 bits. The double matters because a
    // float can't hold every 32-bit count exactly.
    return r >= static_cast<double>(max) ? max : static_cast<std::uint32_t>(r);
}

// Builds the result in one pass over the old text, so what is inserted is not searched again. A
// text without "#" keeps its buffer.
void replace_hash(std::string& text, std::string_view index) {
    if (text.find('#') == std::string::npos) return;
    std::string out;
    out.reserve(text.size() + 4);
    for (char c : text) {
        if (c == '#') out += index;
        else out += c;
    }
    text = std::move(out);
}

// Covers the texts draw_instance passes through indexed(), so a copy made by repeat_instance reads
// the same parameters as an instance drawn in place. Names, numerals and a nested repeat's count
// keep their "#".
void replace_hash_tree(Element& e, std::string_view index) {
    replace_hash(e.tint, index);
    replace_hash(e.show_if, index);
    for (Driver& d : e.drivers) replace_hash(d.value, index);
    if (auto* image = std::get_if<Image>(&e.kind)) replace_hash(image->texture, index);
    if (auto* number = std::get_if<Number>(&e.kind)) replace_hash(number->value, index);
    for (Element& child : e.children) replace_hash_tree(child, index);
}

// True once the frame holds as many boxes or items as it may; the first
// time, the frame says so.
bool frame_full(SceneFrame& frame) {
    // No message is set here: take_text and draw_instance already wrote one when they pushed these
    // counters past the limit.
    if (frame.text_bytes > MAX_FRAME_TEXT_BYTES || frame.driver_samples > MAX_FRAME_DRIVER_SAMPLES) return true;
    if (frame.boxes.size() < MAX_FRAME_ITEMS && frame.items.size() < MAX_FRAME_ITEMS) return false;
    // The first reason is kept. Every writer of cut tests for empty first.
    if (frame.cut.empty())
        frame.cut = fmt::format("more than {} items in one frame: the rest is not drawn", MAX_FRAME_ITEMS);
    return true;
}

// Counts text against the frame's budget; false (and the frame full) once it passes.
bool take_text(SceneFrame& frame, std::size_t bytes) {
    // The bytes stay counted even when refused. The total then remains over the limit, which is
    // what makes frame_full stop the rest of the walk.
    frame.text_bytes += bytes;
    if (frame.text_bytes <= MAX_FRAME_TEXT_BYTES) return true;
    if (frame.cut.empty())
        frame.cut = fmt::format("more than {} bytes of text in one frame: the rest is not drawn", MAX_FRAME_TEXT_BYTES);
    return false;
}

// Only records the reason. Unlike a spent budget it doesn't fill the frame, so the one item is
// left out and its siblings and children are still drawn.
void text_too_long(SceneFrame& frame) {
    if (frame.cut.empty()) frame.cut = fmt::format("a text longer than {} bytes: not drawn", MAX_EXPANDED_TEXT);
}

// The bytes of the texts a repeated copy carries (replace_hash_tree's and the name).
std::size_t tree_text_bytes(const Element& e) {
    // Nested repeats count once here, whatever their count. draw_repeated_in charges them again
    // for their own instances when the walk reaches them.
    std::size_t n = e.name.size() + e.tint.size() + e.show_if.size();
    for (const Driver& d : e.drivers) n += d.value.size();
    if (const auto* image = std::get_if<Image>(&e.kind)) n += image->texture.size();
    if (const auto* number = std::get_if<Number>(&e.kind)) n += number->value.size() + number->numerals.size();
    for (const Element& child : e.children) n += tree_text_bytes(child);
    return n;
}

// A repeat instance drawn from the element itself, not from a copy: the
// index that "#" stands for in the texts of its subtree (the outermost
// repeat's, as copies of copies have it) and its own offset.
struct Instance {
    std::string_view index;  // empty: not inside a repeat
    Pair shift{0.0f, 0.0f};  // step times index, on the instance alone
};

// The text with "#" replaced by the instance's index; the text itself
// when it holds none, else built in held.
std::string_view indexed(std::string_view text, std::string_view index, std::string& held) {
    // The result may point into held, so it lasts only until the next call with the same buffer.
    // draw_instance shares one buffer among all its lookups and uses up each result before asking
    // for the next.
    if (index.empty() || text.find('#') == std::string_view::npos) return text;
    held.clear();
    for (char c : text) {
        if (c == '#') held += index;
        else held += c;
    }
    return held;
}

// Declared ahead because draw_repeated_in and draw_instance call each other.
void draw_instance(const Element& element, const Rect& parent, const ScreenTransform& transform,
                   const ParamValues& params, bool hide_hidden, ElementPath& path, bool parent_visible,
                   float parent_opacity, SceneFrame& frame, const Instance& instance);

// Draws an element once, or once per instance if it has a repeat. The path is not extended per
// instance, so all instances of an element record boxes with the same path. An empty outer_index
// means that no repeat encloses this one.
void draw_repeated_in(const Element& element, const Rect& parent, const ScreenTransform& transform,
                      const ParamValues& params, bool hide_hidden, ElementPath& path, bool parent_visible,
                      float parent_opacity, SceneFrame& frame, std::string_view outer_index) {
    // A plain element inside a repeat still needs the outer index for its own "#", but gets no
    // shift: its parent's rectangle has moved already.
    if (element.repeat.count.empty()) {
        draw_instance(element, parent, transform, params, hide_hidden, path, parent_visible, parent_opacity, frame,
                      Instance{outer_index, {0.0f, 0.0f}});
        return;
    }
    // The element's own max applies first and silently: a parameter of 12 with a max of 10 asks
    // for 10. Only the cut to MAX_REPEAT below is reported. A missing parameter reads as 0 and
    // draws nothing.
    const std::uint32_t asked = round_count(params.number(element.repeat.count), element.repeat.max);
    const std::uint32_t n = std::min(asked, MAX_REPEAT);
    if (asked > n && frame.cut.empty())
        frame.cut = fmt::format("repeat of {} instances cut to {}", asked, MAX_REPEAT);
    // Measured once, since each instance carries the same texts. With no instances the subtree
    // isn't walked at all.
    const std::size_t copy_bytes = n > 0 ? tree_text_bytes(element) : 0;
    const Pair step = element.repeat.step;
    for (std::uint32_t i = 0; i < n && !frame_full(frame); ++i) {
        // Charged before drawing, as if each instance were a real copy: 30 bytes of texts repeated
        // 100 times cost 3000. This bounds large subtrees with large counts even where they
        // produce no items.
        if (!take_text(frame, copy_bytes)) break;
        // Inside another repeat, "#" was that repeat's index already.
        const std::string own = outer_index.empty() ? fmt::format("{}", i) : std::string();
        const float fi = static_cast<float>(i);
        // The Instance holds only a view of own, which must outlive this call. With a step of {10,
        // 0}, instance 3 is shifted by 30 across.
        draw_instance(element, parent, transform, params, hide_hidden, path, parent_visible, parent_opacity, frame,
                      Instance{outer_index.empty() ? std::string_view(own) : outer_index, {step[0] * fi, step[1] * fi}});
    }
}

}  // namespace

// Makes a standalone copy of one instance, with the shift and the index written into its fields.
// The shift rule must match the one in draw_instance, or the copy would land elsewhere than the
// drawn instance.
Element Element::repeat_instance(const Element& element, std::uint32_t index) {
    Element e = element;
    const float i = static_cast<float>(index);
    const Pair step = element.repeat.step;
    for (int axis = 0; axis < 2; ++axis) {
        e.position[axis] += step[axis] * i;
        // On a stretched axis size is the inset from the far anchor, so it must shrink as position
        // grows to move both edges. In an extent of 100 with anchors 0 and 1, position 10 and size
        // 10 span 10..90. A shift of 5 gives 15 and 5, spanning 15..95.
        if (e.anchors.min[axis] != e.anchors.max[axis]) e.size[axis] -= step[axis] * i;
    }
    // Without this the copy would carry the count along and be repeated again when drawn.
    e.repeat = Repeat{};
    replace_hash_tree(e, fmt::format("{}", index));
    return e;
}

// Entry for an element with no repeat around it, so its own repeat, if it has one, supplies the
// index for "#".
void draw_repeated(const Element& element, const Rect& parent, const ScreenTransform& transform,
                   const ParamValues& params, bool hide_hidden, ElementPath& path, bool parent_visible,
                   float parent_opacity, SceneFrame& frame) {
    draw_repeated_in(element, parent, transform, params, hide_hidden, path, parent_visible, parent_opacity, frame, {});
}

// Draws the element exactly once: its own repeat is ignored, nothing is shifted, and "#" in its
// texts is looked up as written. Repeats among its descendants still run.
void draw_element(const Element& element, const Rect& parent, const ScreenTransform& transform,
                  const ParamValues& params, bool hide_hidden, ElementPath& path, bool parent_visible,
                  float parent_opacity, SceneFrame& frame) {
    draw_instance(element, parent, transform, params, hide_hidden, path, parent_visible, parent_opacity, frame, {});
}

namespace {

// Works in a fixed order: charge the drivers, apply them, solve the rectangle, extend the
// transform, record the box, emit the item, visit the children. The box is recorded and the
// children are visited even when the element is invisible, so boxes also cover hidden parts while
// items don't.
void draw_instance(const Element& element, const Rect& parent, const ScreenTransform& transform,
                   const ParamValues& params, bool hide_hidden, ElementPath& path, bool parent_visible,
                   float parent_opacity, SceneFrame& frame, const Instance& instance) {
    if (frame_full(frame)) return;
    // Every driver takes one sample of the frame's budget.
    frame.driver_samples += element.drivers.size();
    // Tested before any sampling, so an element that crosses the limit gets no box and its
    // children are not visited.
    if (frame.driver_samples > MAX_FRAME_DRIVER_SAMPLES) {
        if (frame.cut.empty())
            frame.cut = fmt::format("more than {} driver samples in one frame: the rest is not drawn",
                                    MAX_FRAME_DRIVER_SAMPLES);
        return;
    }
    std::string held;
    const float w = parent[2] - parent[0];
    const float h = parent[3] - parent[1];
    // Fixed before the drivers run. Anchor drivers move both ends by the same amount, so they are
    // not meant to change which rule an axis follows.
    const bool stretched[2] = {element.anchors.min[0] != element.anchors.max[0],
                               element.anchors.min[1] != element.anchors.max[1]};

    // Drivers add to the element's own values.
    Pair amin = element.anchors.min, amax = element.anchors.max;
    Pair position = element.position, size = element.size;
    for (int a = 0; a < 2; ++a) {
        position[a] += instance.shift[a];
        if (stretched[a]) size[a] -= instance.shift[a];
    }
    float opacity = element.opacity;
    // Scale drivers add to 1 rather than multiply: two drivers of 0.5 give 2, not 2.25. The sum
    // then multiplies the element's own scale below.
    Pair factor{1.0f, 1.0f};
    const Image* image = std::get_if<Image>(&element.kind);
    float fill = image ? image->fill : 1.0f;
    for (const Driver& d : element.drivers) {
        // A parameter that isn't found reads as 0, so the driver still adds whatever its curve
        // gives at 0.
        const float v = d.sample(params.number(indexed(d.value, instance.index, held)));
        switch (d.property) {
        case Property::X:
            // Moving a stretched element also lowers its far inset, which keeps its width.
            position[0] += v;
            if (stretched[0]) size[0] -= v;
            break;
        case Property::Y:
            position[1] += v;
            if (stretched[1]) size[1] -= v;
            break;
        // Lowering the inset pushes the far edge out, so a positive v widens the element under
        // either rule.
        case Property::Width: size[0] += stretched[0] ? -v : v; break;
        case Property::Height: size[1] += stretched[1] ? -v : v; break;
        case Property::AnchorX:
            amin[0] += v;
            amax[0] += v;
            break;
        case Property::AnchorY:
            amin[1] += v;
            amax[1] += v;
            break;
        case Property::Scale:
            factor[0] += v;
            factor[1] += v;
            break;
        case Property::ScaleX: factor[0] += v; break;
        case Property::ScaleY: factor[1] += v; break;
        case Property::Opacity: opacity += v; break;
        case Property::Fill: fill += v; break;
        }
    }

    // The rectangle in the tree's design space.
    const float extent[2] = {w, h};
    float lo[2], hi[2];
    for (int a = 0; a < 2; ++a) {
        if (stretched[a]) {
            // Stretched: position is the inset from the near anchor and size the inset from the
            // far one.
            lo[a] = amin[a] * extent[a] + position[a];
            hi[a] = amax[a] * extent[a] - size[a];
        } else {
            // Alignment is the fraction of the size that lies before the anchor point. With extent
            // 200, anchor 0.5, position 0, size 40 and alignment 0.5, the span is 80..120.
            lo[a] = amin[a] * extent[a] + position[a] - element.alignment[a] * size[a];
            hi[a] = lo[a] + size[a];
        }
    }
    const Rect r{parent[0] + lo[0], parent[1] + lo[1], parent[0] + hi[0], parent[1] + hi[1]};

    // Own transform: scale k about the pivot, then the parent's.
    const Pair k{factor[0] * element.scale[0], factor[1] * element.scale[1]};
    // The pivot is a fraction of the element's own rectangle, so it moves with position and size
    // drivers.
    const Pair pivot{r[0] + element.pivot[0] * (r[2] - r[0]), r[1] + element.pivot[1] * (r[3] - r[1])};
    ScreenTransform own;
    for (int a = 0; a < 2; ++a) {
        own.scale[a] = transform.scale[a] * k[a];
        // Expands transform(pivot + k * (p - pivot)) into one scale and one offset, which keeps
        // the pivot still. Under an identity parent with pivot 50 and k 2, the offset is -50: 50
        // stays at 50 and 60 goes to 70.
        own.offset[a] = transform.offset[a] + transform.scale[a] * pivot[a] * (1.0f - k[a]);
    }

    // Hiding passes down through parent_visible; a child can't show itself again. Elements marked
    // hidden are left out only if hide_hidden asks for it.
    const bool visible = parent_visible && params.shows(indexed(element.show_if, instance.index, held)) &&
                         !(hide_hidden && element.hidden);
    // Taken before the push, so it is this element's own box. Children add theirs later.
    const std::size_t box_index = frame.boxes.size();
    {
        ElementBox box;
        box.path = path;
        box.rect = map_rect(own, r);
        // Parent and anchors use the parent's transform, since the element's own scale doesn't
        // move them. The anchors include what the drivers added.
        box.parent = map_rect(transform, parent);
        box.anchors = map_rect(transform, {parent[0] + amin[0] * w, parent[1] + amin[1] * h, parent[0] + amax[0] * w,
                                           parent[1] + amax[1] * h});
        box.scale = transform.scale;
        box.parent_size = {w, h};
        box.visible = visible;
        frame.boxes.push_back(std::move(box));
    }

    // NaN would pass through std::clamp, so it is turned into 0 first. Opacity is clamped before
    // it is multiplied in: 0.5 inside 0.5 gives 0.25, and a child can't exceed its parent.
    const float o = std::clamp(std::isnan(opacity) ? 0.0f : opacity, 0.0f, 1.0f) * parent_opacity;
    // White leaves the colour as it is, and stays in force when the parameter is missing or isn't
    // a colour.
    Colour tint{1.0f, 1.0f, 1.0f, 1.0f};
    if (!element.tint.empty()) {
        if (auto c = params.colour(indexed(element.tint, instance.index, held))) tint = *c;
    }
    const Colour& c = element.colour;
    // The children inherit o, but neither the tint nor the colour.
    const Colour colour{c[0] * tint[0], c[1] * tint[1], c[2] * tint[2], c[3] * tint[3] * o};

    if (visible && image) {
        bool long_name = false;
        // The index replaces "#" first and expand fills the braces after, so a parameter name in
        // braces may itself contain "#".
        std::string name = params.expand(indexed(image->texture, instance.index, held), &long_name);
        if (long_name) text_too_long(frame);
        const float f = std::clamp(std::isnan(fill) ? 0.0f : fill, 0.0f, 1.0f);
        // In this mode the item keeps the unscaled rectangle and the full texture area, and is
        // recorded even with a fill of 0 or an empty rectangle. Flip, fill and crop are not
        // applied.
        if (frame.every_shown && !long_name && !name.empty()) {
            if (take_text(frame, name.size()))
                frame.items.push_back(DrawItem{std::move(name), r, image->uv, colour, box_index, element.layer});
        } else if (!long_name && !name.empty() && f > 0.0f && take_text(frame, name.size())) {
            // Flipping comes before filling, so a crop below cuts from the side that is seen on
            // screen.
            float ul = image->uv[0], vt = image->uv[1], ur = image->uv[2], vb = image->uv[3];
            if (image->flip[0]) std::swap(ul, ur);
            if (image->flip[1]) std::swap(vt, vb);
            const float rw = r[2] - r[0], rh = r[3] - r[1];
            Rect filled = r;
            switch (image->fill_from) {
            case Edge::Left:
                // With a rectangle 0..200 and a fill of 0.25 the right edge goes to 50. With crop,
                // ur falls from 1 to 0.25 and the picture keeps its proportions; without it, the
                // whole picture is squeezed into the part.
                filled[2] = r[0] + rw * f;
                if (image->crop) ur = ul + (ur - ul) * f;
                break;
            case Edge::Right:
                filled[0] = r[2] - rw * f;
                // The far edge is fixed here, so the near one moves: a fill of 0.25 takes ul from
                // 0 to 0.75.
                if (image->crop) ul = ur + (ul - ur) * f;
                break;
            case Edge::Top:
                filled[3] = r[1] + rh * f;
                if (image->crop) vb = vt + (vb - vt) * f;
                break;
            case Edge::Bottom:
                filled[1] = r[3] - rh * f;
                if (image->crop) vt = vb + (vt - vb) * f;
                break;
            }
            Pair a = apply(own, {filled[0], filled[1]});
            Pair b = apply(own, {filled[2], filled[3]});
            // A negative scale or size turns the corners round. Swapping the texture edges along
            // with them mirrors the picture and leaves the rectangle in order.
            if (a[0] > b[0]) {
                std::swap(a[0], b[0]);
                std::swap(ul, ur);
            }
            if (a[1] > b[1]) {
                std::swap(a[1], b[1]);
                std::swap(vt, vb);
            }
            // Also drops NaN rectangles.
            if (b[0] > a[0] && b[1] > a[1] && std::isfinite(a[0]) && std::isfinite(a[1]) &&
                std::isfinite(b[0]) && std::isfinite(b[1])) {
                frame.items.push_back(
                    DrawItem{std::move(name), {a[0], a[1], b[0], b[1]}, {ul, vt, ur, vb}, colour, box_index, element.layer});
            }
        }
    } else if (visible) {
        if (const auto* number = std::get_if<Number>(&element.kind)) {
            const std::string_view value = indexed(number->value, instance.index, held);
            // Equal pointers mean indexed() returned the original text, so the Number needn't be
            // copied.
            if (value.data() == number->value.data()) {
                number_items(*number, r, own, colour, box_index, element.layer, params, frame);
            } else {
                // number_items reads the parameter name from the Number itself, so the replaced
                // name needs a copy to live in.
                Number indexed_number = *number;
                indexed_number.value = std::string(value);
                number_items(indexed_number, r, own, colour, box_index, element.layer, params, frame);
            }
        }
    }

    // A full frame stops the walk: what is left of the tree costs nothing.
    for (std::size_t i = 0; i < element.children.size() && !frame_full(frame); ++i) {
        // The path holds indices into the children lists, the form Scene::element follows. The pop
        // must match, as the same path serves the next sibling.
        path.push_back(static_cast<std::uint32_t>(i));
        draw_repeated_in(element.children[i], r, own, params, hide_hidden, path, visible, o, frame, instance.index);
        path.pop_back();
    }
}

}  // namespace

// Shows a value as a fixed count of digits, each its own item, padded with zeros. With three
// digits, 42.4 gives "042", 1234 gives "999", and a negative or NaN value gives "000".
void number_items(const Number& number, const Rect& r, const ScreenTransform& transform, const Colour& colour,
                  std::size_t box, std::uint32_t layer, const ParamValues& params, SceneFrame& frame) {
    if (frame_full(frame)) return;
    // A digit count of 0 is read as 1. The upper bound of 9 keeps cap at 999999999 or less.
    const std::uint32_t d = std::clamp<std::uint32_t>(number.digits, 1, 9);
    std::uint64_t cap = 1;
    for (std::uint32_t i = 0; i < d; ++i) cap *= 10;
    cap -= 1;
    const double x = std::round(static_cast<double>(params.number(number.value)));
    std::uint64_t n = 0;
    // Compared before the cast because converting a double outside the 64-bit range is undefined.
    // Infinity takes the maximum and is then lowered to cap.
    if (x > 0.0) n = x >= 18446744073709551615.0 ? std::numeric_limits<std::uint64_t>::max() : static_cast<std::uint64_t>(x);
    n = std::min(n, cap);
    const std::string text = fmt::format("{:0{}}", n, d);

    const float length = static_cast<float>(text.size());
    // The last digit takes its whole glyph width, the ones before it one step each: glyph 20, step
    // 18 and three digits make 56.
    const float tw = number.glyph[0] + (length - 1.0f) * number.step;
    const float rw = r[2] - r[0], rh = r[3] - r[1];
    // Justify shares out the space left over: 0 puts the digits at the left edge, 1 at the right.
    // In a width of 100, a block of 56 at 0.5 starts 22 in.
    const float left = r[0] + number.justify * (rw - tw);
    const float top = r[1] + 0.5f * (rh - number.glyph[1]);
    const Pair a = apply(transform, {left, top});
    const Pair b = apply(transform, {left + tw, top + number.glyph[1]});
    // The block is mapped as a whole and its corners ordered, so under a negative scale it moves
    // but its digits still run left to right, unmirrored.
    const float s_left = std::min(a[0], b[0]);
    const float s_top = std::min(a[1], b[1]);
    const float s_bottom = std::max(a[1], b[1]);
    const float scale = std::fabs(transform.scale[0]);
    // One name per digit, each as long as the template less two bytes per "{d}".
    const std::string_view tpl = number.numerals;
    // Checked before any name is built, since the replacement can only shorten the template.
    if (tpl.size() > MAX_EXPANDED_TEXT) {
        text_too_long(frame);
        return;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::string name;
        for (std::size_t p = 0; p < tpl.size();) {
            // Each "{d}" is replaced, so "num_{d}" and the digit 7 give "num_7". Other braces are
            // copied as they stand; parameters are not expanded here.
            if (tpl.substr(p).starts_with("{d}")) {
                name += text[i];
                p += 3;
            } else {
                name += tpl[p++];
            }
        }
        // Digits already added stay in the frame when the budget runs out partway.
        if (!take_text(frame, name.size())) return;
        const float l = s_left + static_cast<float>(i) * number.step * scale;
        frame.items.push_back(
            DrawItem{std::move(name), {l, s_top, l + number.glyph[0] * scale, s_bottom}, {0.0f, 0.0f, 1.0f, 1.0f}, colour, box, layer});
    }
}

namespace {

SceneFrame draw_into(SceneFrame frame, const Scene& scene, Pair viewport, const ParamValues& params, bool hide_hidden);

}  // namespace

SceneFrame draw_scene(const Scene& scene, Pair viewport, const ParamValues& params, bool hide_hidden) {
    return draw_into(SceneFrame{}, scene, viewport, params, hide_hidden);
}

// Lists what the scene shows at its design size, including elements marked hidden, with
// every_shown making images ignore their fill. Conditions in show_if still apply.
SceneFrame draw_every_shown(const Scene& scene, const ParamValues& params) {
    SceneFrame frame;
    frame.every_shown = true;
    return draw_into(std::move(frame), scene, scene.design, params, false);
}

namespace {

SceneFrame draw_into(SceneFrame frame, const Scene& scene, Pair viewport, const ParamValues& params, bool hide_hidden) {
    // At least 1, so a design side of 0 can't cause a division by zero.
    const float dx = std::max(scene.design[0], 1.0f), dy = std::max(scene.design[1], 1.0f);
    const float vx = viewport[0], vy = viewport[1];
    float s = 1.0f;
    Pair scale;
    // For a design of 1920x1080 in a viewport of 1280x1024, the ratios are 0.667 across and 0.948
    // down. Fit takes 0.667 and Fill 0.948; ShortestSide compares 1024 with 1080 and also gives
    // 0.948.
    switch (scene.scale) {
    case ScaleRule::ShortestSide: s = std::min(vx, vy) / std::min(dx, dy); break;
    case ScaleRule::LongestSide: s = std::max(vx, vy) / std::max(dx, dy); break;
    case ScaleRule::Width: s = vx / dx; break;
    case ScaleRule::Height: s = vy / dy; break;
    case ScaleRule::Fit: s = std::min(vx / dx, vy / dy); break;
    case ScaleRule::Fill: s = std::max(vx / dx, vy / dy); break;
    case ScaleRule::Stretch: break;
    }
    scale = scene.scale == ScaleRule::Stretch ? Pair{vx / dx, vy / dy} : Pair{s, s};
    frame.scale = scale;
    // The viewport measured in design units, which is what top elements are anchored to. In the
    // Fit case above it is 1920x1536, so an element anchored to the bottom reaches the real screen
    // edge.
    frame.view = {vx / scale[0], vy / scale[1]};
    const Rect top{0.0f, 0.0f, frame.view[0], frame.view[1]};
    const ScreenTransform t{scale, {0.0f, 0.0f}};
    ElementPath path;
    for (std::size_t i = 0; i < scene.elements.size() && !frame_full(frame); ++i) {
        path.push_back(static_cast<std::uint32_t>(i));
        draw_repeated(scene.elements[i], top, t, params, hide_hidden, path, true, 1.0f, frame);
        path.pop_back();
    }
    // Must be stable: within a layer, items keep the order of the walk, parents before children
    // and earlier siblings before later ones.
    std::stable_sort(frame.items.begin(), frame.items.end(),
                     [](const DrawItem& a, const DrawItem& b) { return a.layer < b.layer; });
    return frame;
}

}  // namespace

}  // namespace kro_hud
