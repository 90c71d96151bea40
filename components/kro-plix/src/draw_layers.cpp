// Layer drawing: the walk over the active layers' object trees that fills a
// screen frame, with the extents, anchors and cached picture keys it writes
// back into the objects.

#include <algorithm>
#include <bit>
#include <cmath>

#include <unordered_map>

#include "kro_plix/frontend.hpp"

namespace kro_plix {

namespace {

constexpr std::uint8_t KIND_SPRITE = 2, KIND_TEXT = 3, KIND_CAMERA = 4, KIND_MODEL = 5, KIND_PUPPET = 6,
                       KIND_ANIMATED = 7, KIND_EMITTER = 8, KIND_SECOND_MENU = 11;
constexpr std::uint32_t FLAG_HIDDEN = 0x4, FLAG_SKIPPED = 0x8, FLAG_SIZED = 0x1'0000, FLAG_CLIP_1 = 0x2'0000,
                        FLAG_CLIP_2 = 0x4'0000, FLAG_CLIP_4 = 0x8'0000, FLAG_CLIP_HIGH = 0x10'0000;
// These property keys lie far above the others used here, which run from 60 to 305, so the cached
// picture data cannot overwrite an object's own values.
constexpr std::uint16_t CACHE_VARIANT = 0xFF00, CACHE_ID = 0xFF04, CACHE_SIZE = 0xFF08, VARIANT_KEY = 0xFF0C;

float as_f32(std::uint32_t bits) { return std::bit_cast<float>(bits); }
std::uint32_t bits_of(float f) { return std::bit_cast<std::uint32_t>(f); }
float prop_f32(const LayerObject& o, std::uint16_t key) { return as_f32(o.property(key)); }
std::int16_t prop_i16(const LayerObject& o, std::uint16_t key) {
    // Takes the low 16 bits as a signed number: 0xFFF0 reads as -16.
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(o.property(key)));
}
std::uint16_t prop_u16(const LayerObject& o, std::uint16_t key) { return static_cast<std::uint16_t>(o.property(key)); }
std::uint8_t prop_byte(const LayerObject& o, std::uint16_t key) { return static_cast<std::uint8_t>(o.property(key)); }

// Truncation toward zero; NaN, infinities and magnitudes of 2^31 or more give 0.
std::uint16_t whole16(float f) {
    if (!std::isfinite(f) || std::fabs(f) >= 2147483648.0f) return 0;
    // The cut to 16 bits wraps: -10.5 becomes -10, stored as 0xFFF6, and 70000 becomes 4464.
    return static_cast<std::uint16_t>(static_cast<std::int32_t>(f));
}

// The top bit makes the value non-zero even for variant 0, so object_size can take zero to mean
// that nothing is cached. An 8-bit variant shifted by 23 stays below that bit: variant 2 gives
// 0x81000000.
std::uint32_t cached_variant(const TextureRef& r) { return std::uint32_t{r.variant} << 23 | 0x8000'0000u; }

bool cache_differs(const LayerObject& o, const TextureRef& r) {
    if (o.property(CACHE_VARIANT) != cached_variant(r)) return true;
    const auto it = o.properties.find(CACHE_ID);
    // A missing id counts as 0, so it differs only from a non-zero id.
    return it == o.properties.end() ? r.id != 0 : it->second != r.id;
}

std::optional<std::pair<std::uint16_t, std::uint16_t>> size_of(DiscResources* disc, const TextureRef& r) {
    // Without disc resources every size is unknown, and the callers then skip the picture or do
    // without its size.
    if (disc == nullptr) return std::nullopt;
    return disc->texture_size(r);
}

// A NaN on either side keeps the current value.
float larger(float current, float value) {
    if (std::isnan(current) || std::isnan(value)) return current;
    return std::max(current, value);
}

}  // namespace

// Finds which picture an object shows. Animated objects keep the id and variant under keys of
// their own, and the object's bank becomes the tag. An override for the layer's name hash and the
// object's id then replaces the id and the tag but leaves the variant alone.
TextureRef FrontEnd::texture_ref(std::size_t object) const {
    const LayerObject& o = objects[object];
    TextureRef r;
    if (o.kind == KIND_ANIMATED) {
        r.id = o.property(192);
        r.variant = prop_byte(o, 200);
    } else {
        r.id = o.property(188);
        r.variant = prop_byte(o, VARIANT_KEY);
    }
    r.tag = o.resource_bank;
    // An object whose layer index is out of range is looked up under hash 0 rather than reading
    // past the list.
    const std::uint32_t layer_hash = o.layer < layers.size() ? layers[o.layer].name_hash : 0;
    if (const auto it = image_overrides.find({layer_hash, o.id}); it != image_overrides.end()) {
        r.id = it->second;
        r.tag = ADDED_OBJECT_BANK;
    }
    return r;
}

// Shifts a position by the object's anchor, in place. Sprites and animated objects have one; for
// other kinds the position is left as it was. Both the extents and the drawing call this, so a
// change here moves clip rectangles and pictures alike.
void FrontEnd::anchor_offset(std::size_t object, std::array<float, 4>& position, DiscResources* disc) const {
    const LayerObject& o = objects[object];
    if (o.kind == KIND_SPRITE) {
        const std::uint32_t anchor = o.property(216);
        if ((anchor & 0x3) == 0) return;
        float dx = prop_i16(o, 210), dy = prop_i16(o, 212);
        if ((anchor & 0x2) != 0) {
            const TextureRef r = texture_ref(object);
            if (cache_differs(o, r)) {
                if (const auto size = size_of(disc, r)) {
                    // The shift drops the odd half pixel: a picture 65 wide is moved by -32.
                    dx = -static_cast<float>(size->first >> 1);
                    dy = -static_cast<float>(size->second >> 1);
                }
            }
        }
        position[0] += dx;
        position[1] += dy;
    } else if (o.kind == KIND_ANIMATED) {
        // This offset applies whatever the anchor bits say and is not scaled; the one read from
        // 246 and 248 below is.
        float dx = static_cast<float>(static_cast<std::int32_t>(o.property(256)));
        float dy = static_cast<float>(static_cast<std::int32_t>(o.property(260)));
        if ((o.property(252) & 0x3) != 0) {
            float kx = 1.0f, ky = 1.0f;
            if ((o.flags & FLAG_SIZED) != 0) {
                if (const auto size = size_of(disc, texture_ref(object))) {
                    // A sized object stretches its picture, so the anchor, given in picture
                    // pixels, stretches with it. For a picture 64 wide shown at 128, kx is 2; with
                    // -32 under 246 and a scale of 1.5, dx gains 1.5 x -32 x 2 = -96.
                    kx = static_cast<float>(o.width) / static_cast<float>(size->first);
                    ky = static_cast<float>(o.height) / static_cast<float>(size->second);
                }
            }
            dx += prop_f32(o, 264) * static_cast<float>(prop_i16(o, 246)) * kx;
            dy += prop_f32(o, 268) * static_cast<float>(prop_i16(o, 248)) * ky;
        }
        position[0] += dx;
        position[1] += dy;
    }
}

std::array<float, 4> FrontEnd::object_size(std::size_t object, DiscResources* disc) const {
    const LayerObject& o = objects[object];
    const bool sized = (o.flags & FLAG_SIZED) != 0;
    if (o.kind == KIND_SPRITE && !sized) {
        // An unsized sprite takes its size from what draw_object cached, so it measures as empty
        // until it has been drawn once with a known picture.
        if (o.property(CACHE_VARIANT) == 0) return {0, 0, 0, 0};
        const std::uint32_t s = o.property(CACHE_SIZE);
        // The width is in the low half and the height in the high half: 64 x 32 is stored as
        // 0x00200040.
        return {static_cast<float>(s & 0xFFFF), static_cast<float>(s >> 16), 0, 0};
    }
    // These two hold the text's laid-out width and height, written by draw_object when it draws
    // the text.
    if (o.kind == KIND_TEXT && !sized) return {static_cast<float>(prop_u16(o, 212)), static_cast<float>(prop_u16(o, 214)), 0, 0};
    if (o.kind == KIND_ANIMATED) {
        float w = 0, h = 0;
        if (sized) {
            w = o.width;
            h = o.height;
        } else if (const auto size = size_of(disc, texture_ref(object))) {
            w = size->first;
            h = size->second;
        }
        // The scale applies to a size set on the object as well as to the picture's own. An
        // unknown picture size leaves 0 x 0.
        return {prop_f32(o, 264) * w, prop_f32(o, 268) * h, 0, 0};
    }
    return {static_cast<float>(o.width), static_cast<float>(o.height), 0, 0};
}

// Measures an object and everything below it. The first result is the object's absolute position
// with its anchor applied, the second its extent from there. The method only collects records and
// changes no object, so layer_extents can store them while inline_object_size throws them away.
std::pair<std::array<float, 4>, std::array<float, 4>> FrontEnd::object_extents(std::size_t object,
                                                                               std::array<float, 4> parent,
                                                                               DiscResources* disc,
                                                                               std::vector<ExtentRecord>& records,
                                                                               std::size_t depth) const {
    const LayerObject& o = objects[object];
    std::array<float, 4> a = {parent[0] + o.position[0], parent[1] + o.position[1], parent[2] + o.position[2],
                              parent[3]};
    anchor_offset(object, a, disc);
    const auto size = object_size(object, disc);
    float sx = size[0], sy = size[1], sz = 0.0f;
    // The depth limit ends the recursion even if the child lists loop; children below it do not
    // count toward the extent.
    for (const std::size_t c : depth + 1 < MAX_OBJECT_DEPTH ? std::span(o.children) : std::span<const std::size_t>()) {
        const auto [ca, cb] = object_extents(c, a, disc, records, depth + 1);
        // Takes a child's far edge, measured from this object's own corner, and grows the extent
        // to reach it. With no anchors, an object at 10 holding a child at 30 that is 50 wide has
        // the child's corner at 40, so it grows to 40 + 50 - 10 = 80. A child reaching out to the
        // left or above does not enlarge it.
        sx = larger(sx, ca[0] + cb[0] - a[0]);
        sy = larger(sy, ca[1] + cb[1] - a[1]);
        sz = larger(sz, ca[2] + cb[2] - a[2]);
    }
    std::array<float, 4> b = {sx, sy, sz, 0.0f};
    anchor_offset(object, b, disc);
    // Pushed after the children, so a child's record comes before its parent's.
    records.push_back({a, object, b});
    return {a, b};
}

// Stores absolute positions under keys 60 to 72 and extents under 76 to 88. It has to run before
// draw_object on the same tree, which reads 60, 64, 76 and 80 for its clip rectangles.
void FrontEnd::layer_extents(std::size_t object, DiscResources* disc) {
    std::vector<ExtentRecord> records;
    object_extents(object, {0, 0, 0, 0}, disc, records);
    for (const ExtentRecord& r : records) {
        LayerObject& o = objects[r.object];
        for (std::size_t i = 0; i < 4; ++i) {
            o.set_property(static_cast<std::uint16_t>(60 + 4 * i), bits_of(r.a[i]));
            o.set_property(static_cast<std::uint16_t>(76 + 4 * i), bits_of(r.b[i]));
        }
    }
}

std::optional<std::pair<float, float>> FrontEnd::inline_object_size(std::size_t layer, std::uint32_t id,
                                                                    DiscResources* disc) const {
    if (layer >= layers.size()) return std::nullopt;
    // The first object with the id is measured, as if its parent stood at the origin. draw_object
    // places a text's pictures by the same first match, so the object measured is the one moved.
    for (const std::size_t i : layers[layer].objects) {
        if (objects[i].id != id) continue;
        std::vector<ExtentRecord> records;
        const auto [a, b] = object_extents(i, {0, 0, 0, 0}, disc, records);
        return std::pair{b[0], b[1]};
    }
    return std::nullopt;
}

CameraView FrontEnd::camera_view(std::size_t object) const {
    const LayerObject& o = objects[object];
    CameraView v{};
    // The view holds floats as raw bits: position in 0 to 3, then the values read from the
    // object's properties. ScreenFrame::lerp relies on this layout by index.
    for (std::size_t i = 0; i < 4; ++i) v[i] = bits_of(o.position[i]);
    for (std::size_t i = 0; i < 4; ++i) v[4 + i] = o.property(static_cast<std::uint16_t>(212 + 4 * i));
    const std::uint32_t target = o.property(188);
    if (const auto at = object_of_handle(objects, target)) {
        const LayerObject& t = objects[*at];
        std::array<float, 3> d = {t.position[0] - o.position[0], t.position[1] - o.position[1],
                                  t.position[2] - o.position[2]};
        const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        // With a live target the direction is worked out anew as a unit vector: a camera at the
        // origin and a target at (0, 0, 10) give (0, 0, 1). A target at the camera's own place
        // gives zeros rather than a division by zero.
        for (std::size_t i = 0; i < 3; ++i) v[8 + i] = bits_of(length > 0.0f ? d[i] / length : 0.0f);
        v[11] = 0;
    } else {
        // Without a target, the direction stored in the object is used as it is, without being
        // normalised.
        for (std::size_t i = 0; i < 4; ++i) v[8 + i] = o.property(static_cast<std::uint16_t>(196 + 4 * i));
    }
    v[12] = o.property(244);
    v[13] = o.property(248);
    v[14] = o.property(232);
    // Element 15 is always three quarters of element 14, so 1.0 gives 0.75.
    v[15] = bits_of(as_f32(v[14]) * 0.75f);
    v[16] = o.property(236);
    v[17] = o.property(240);
    return v;
}

ScreenFrame FrontEnd::draw_layers(std::span<const std::size_t> order, std::vector<std::size_t>& drawn,
                                  DiscResources* disc) {
    DrawContext context;
    context.disc = disc;
    // Called on its own, nothing drawn yet: a new frame, with the whole
    // budget of glyphs (the screen flow gives its frames theirs).
    const bool own_frame = !in_frame;
    // The budget is reset only for a frame this call starts itself. A second call with a filled
    // drawn list goes on with the same budget, and a caller that has set in_frame keeps control of
    // its own.
    if (own_frame && drawn.empty()) begin_glyph_budget();
    in_frame = true;
    for (const std::size_t l : order) {
        // The list is shared between calls, so a layer is drawn once even if it comes up again in
        // order or in a later call.
        if (std::find(drawn.begin(), drawn.end(), l) != drawn.end()) continue;
        // An inactive layer is not marked as drawn, so a later call with the same list can still
        // draw it once it is active.
        if (l >= layers.size() || !layers[l].active) continue;
        drawn.push_back(l);
        // A copy, so the loop does not depend on the layer's own list while objects are being
        // drawn. The extents have to be stored before the first draw_object.
        const std::vector<std::size_t> roots = layers[l].roots;
        if (!roots.empty()) layer_extents(roots.front(), disc);
        for (const std::size_t r : roots) draw_object(r, DrawState{}, LayoutFrame{}, context);
        ScreenLayer& layer = layers[l];
        // The wipe steps on once for each layer drawn, after its objects. Its palette joins the
        // frame, its events go to the input queue, and its end queues a callback with the handle
        // of the first root, or 0 for a layer without roots.
        WipeStep step = wipe_step(layer.wipe, layer.name_hash, objects);
        if (step.palette) {
            context.frame.palettes.push_back(FramePalette{std::move(step.palette->from), std::move(step.palette->to),
                                                          std::move(step.palette->current), step.palette->id,
                                                          step.palette->blend});
        }
        for (const WipeEvent& e : step.events) input_queue.push_back(InputEvent{2, e.once, e.id, e.value_bits});
        if (step.ended) {
            pending_callbacks.push_back(
                {layer.module, step.callback, layer.roots.empty() ? 0u : handle_of(objects, layer.roots.front())});
        }
    }
    // Cleared only by the call that set it, so an enclosing frame stays open.
    if (own_frame) in_frame = false;
    return std::move(context.frame);
}

// Draws one object and then its children, handing down summed positions and rotations, multiplied
// colours, the layout frame and the clip stack. It writes caches, text sizes and picture positions
// back into the objects as it goes, so the order of its steps matters.
void FrontEnd::draw_object(std::size_t index, const DrawState& parent, const LayoutFrame& frame,
                           DrawContext& context, std::size_t depth) {
    const std::uint32_t layer_hash = objects[index].layer < layers.size() ? layers[objects[index].layer].name_hash : 0;
    ObjectOverride over;
    if (!object_layouts.empty()) {
        if (const auto it = object_layouts.find({layer_hash, objects[index].id}); it != object_layouts.end()) {
            // Hiding by override drops the whole subtree and leaves no offset record, unlike the
            // hidden and skipped flags below, which let the children through.
            if (it->second.hidden) return;
            over = it->second;
        }
    }
    ScreenFrame& out = context.frame;
    LayerObject* op = &objects[index];
    const std::array<float, 2> p = {parent.position[0] + op->position[0] + over.offset[0],
                                    parent.position[1] + op->position[1] + over.offset[1]};
    const LayoutFrame layout = compose_layout_frame(frame, over, p, widening);
    const std::array<float, 4> placed = layout.placement();
    const std::array<float, 2> scale = {placed[0], placed[1]};
    const std::array<float, 2> offset = {placed[2], placed[3]};
    // Identity placements are left out, as ScreenFrame::uv_transform gives the same answer for an
    // object with no entry.
    if (scale[0] != 1.0f || scale[1] != 1.0f || offset[0] != 0.0f || offset[1] != 0.0f)
        out.uv_transforms.push_back({index, {scale[0], scale[1], offset[0], offset[1]}});
    // The position is kept with the layout offset taken out, so placements_under can add the
    // offsets of another set of overrides to it.
    out.offsets.push_back({index, {p[0] - layout.offset[0], p[1] - layout.offset[1]}});

    // Clip rectangle.
    bool pushed = false;
    {
        const LayerObject& o = *op;
        std::uint16_t mode = 0;
        // The first flag found decides the mode, in the order 1, 2, 4. FLAG_CLIP_HIGH counts only
        // together with mode 1.
        if ((o.flags & FLAG_CLIP_1) != 0) mode = (o.flags & FLAG_CLIP_HIGH) != 0 ? 0x8001 : 1;
        else if ((o.flags & FLAG_CLIP_2) != 0) mode = 2;
        else if ((o.flags & FLAG_CLIP_4) != 0) mode = 4;
        if (mode != 0) {
            std::uint16_t w = o.width, h = o.height;
            // Without a size of its own, the object is clipped to the extent that layer_extents
            // measured.
            if ((o.flags & FLAG_SIZED) == 0) {
                w = whole16(prop_f32(o, 76));
                h = whole16(prop_f32(o, 80));
            }
            // The counter goes up even when the stack is full, so entries pushed in one context do
            // not share a number until it wraps.
            ++context.clip_counter;
            if (context.clips.size() < MAX_CLIP_ENTRIES) {
                context.clips.push_back(
                    {mode, context.clip_counter, whole16(offset[0] + (layout.offset[0] + prop_f32(o, 60)) * scale[0]),
                     whole16(offset[1] + (layout.offset[1] + prop_f32(o, 64)) * scale[1]),
                     whole16(scale[0] * static_cast<float>(w)), whole16(scale[1] * static_cast<float>(h))});
                pushed = true;
            }
        }
    }

    DrawState d;
    for (std::size_t i = 0; i < 4; ++i) {
        d.position[i] = parent.position[i] + op->position[i];
        // Colours multiply down the tree: alpha 0.5 inside alpha 0.5 draws at 0.25. Positions add
        // up instead.
        d.colour[i] = parent.colour[i] * op->colour[i];
    }
    d.position[0] += over.offset[0];
    d.position[1] += over.offset[1];
    for (std::size_t i = 0; i < 3; ++i) d.rotation[i] = parent.rotation[i] + op->rotation[i];
    d.resource = op->resource;
    d.size = std::uint32_t{op->width} | std::uint32_t{op->height} << 16;
    // The anchor goes into the state that the children start from, so they move with it.
    anchor_offset(index, d.position, context.disc);

    // Taken after the push, so an object is held to its own clip as well as its children. back()
    // needs an entry at the bottom of the stack, which the pop at the end leaves in place.
    const ClipRect clip = context.clips.back();
    // These flags suppress only the object's own picture. Its clip has been pushed already and its
    // children are still drawn.
    if ((op->flags & (FLAG_HIDDEN | FLAG_SKIPPED)) == 0) {
        LayerObject& o = *op;
        switch (o.kind) {
            case KIND_SPRITE: {
                const TextureRef r = texture_ref(index);
                const auto size = size_of(context.disc, r);
                // A picture of unknown size is not drawn, and the cache keeps its earlier values.
                if (!size) break;
                // What is cached here serves anchor_offset, and object_size for an unsized sprite,
                // the next time the tree is measured.
                o.set_property(CACHE_VARIANT, cached_variant(r));
                o.set_property(CACHE_ID, r.id);
                o.set_property(CACHE_SIZE, std::uint32_t{size->first} | std::uint32_t{size->second} << 16);
                FrameSprite s;
                s.position = d.position;
                s.colour = d.colour;
                s.object = index;
                s.size = (o.flags & FLAG_SIZED) != 0
                             ? std::array<float, 2>{static_cast<float>(o.width), static_cast<float>(o.height)}
                             : std::array<float, 2>{static_cast<float>(size->first), static_cast<float>(size->second)};
                s.id = o.id;
                s.rotation = {d.rotation[0], d.rotation[1]};
                s.angle = d.rotation[2];
                s.resource = d.resource;
                s.texture_id = r.id;
                s.texture_kind = r.tag;
                s.texture_extra = r.variant;
                s.flags = o.flags;
                s.uv_origin = {prop_u16(o, 206), prop_u16(o, 208)};
                s.clip = clip;
                s.layer_hash = layer_hash;
                const std::uint64_t bytes = object_bytes({200, 201, 202, 203, 204}, o);
                // The low 32 bits go to palette and the next eight to palette_byte.
                s.palette = static_cast<std::uint32_t>(bytes);
                s.palette_byte = static_cast<std::uint8_t>(bytes >> 32);
                out.sprites.push_back(s);
                break;
            }
            case KIND_ANIMATED: {
                const TextureRef r = texture_ref(index);
                const auto size = size_of(context.disc, r);
                if (!size) break;
                const float tw = size->first, th = size->second;
                if (cache_differs(o, r)) {
                    o.set_property(CACHE_VARIANT, cached_variant(r));
                    o.set_property(CACHE_ID, r.id);
                    // With this anchor bit, a new picture is centred again: one 64 wide stores -32
                    // under 246. It is done only on a change of picture, so other values written
                    // to these keys last until then.
                    if ((o.property(252) & 0x2) != 0) {
                        o.set_property(246, static_cast<std::uint16_t>(-(size->first >> 1)));
                        o.set_property(248, static_cast<std::uint16_t>(-(size->second >> 1)));
                    }
                }
                const float sx = prop_f32(o, 264), sy = prop_f32(o, 268);
                std::array<float, 2> extent = {tw, th};
                // The pivot is the anchor turned round, measured from the drawn corner. In the
                // case of a 64-wide picture shown at 128 with a scale of 1.5 and -32 under 246, it
                // becomes 32 x 2 x 1.5 = 96 while anchor_offset moves the corner by -96, so the
                // sprite turns about its unanchored position.
                std::array<float, 2> pivot = {-static_cast<float>(prop_i16(o, 246)),
                                              -static_cast<float>(prop_i16(o, 248))};
                if ((o.flags & FLAG_SIZED) != 0) {
                    extent = {static_cast<float>(o.width), static_cast<float>(o.height)};
                    pivot[0] *= static_cast<float>(o.width) / tw;
                    pivot[1] *= static_cast<float>(o.height) / th;
                }
                FrameSprite s;
                s.position = d.position;
                s.colour = d.colour;
                s.object = index;
                s.size = {extent[0] * sx, extent[1] * sy};
                s.pivot = {pivot[0] * sx, pivot[1] * sy};
                s.id = o.id;
                s.rotation = {d.rotation[0], d.rotation[1]};
                // The angle is the object's own value; the rotation summed up from its parents is
                // used for s.rotation only.
                s.angle = prop_f32(o, 272);
                s.resource = d.resource;
                s.texture_id = r.id;
                s.texture_kind = r.tag;
                s.texture_extra = r.variant;
                s.flags = o.flags;
                s.uv_origin = {prop_u16(o, 242), prop_u16(o, 244)};
                s.clip = clip;
                s.layer_hash = layer_hash;
                const std::uint64_t bytes = object_bytes({237, 238, 239, 240, 241}, o);
                s.palette = static_cast<std::uint32_t>(bytes);
                s.palette_byte = static_cast<std::uint8_t>(bytes >> 32);
                out.sprites.push_back(s);
                break;
            }
            case KIND_TEXT: {
                const FontMetrics* font = context.disc != nullptr ? context.disc->font(o.property(192)) : nullptr;
                if (font == nullptr) break;
                const std::size_t layer = o.layer;
                DiscResources* disc = context.disc;
                // Lets the layout ask how much room an inline picture needs, by measuring the
                // object of that id in the text's own layer.
                const PictureSize pictures =
                    [this, layer, disc](std::uint32_t id) -> std::optional<std::pair<std::uint16_t, std::uint16_t>> {
                    const auto s = inline_object_size(layer, id, disc);
                    if (!s) return std::nullopt;
                    return std::pair{picture_extent(s->first), picture_extent(s->second)};
                };
                const auto text = laid_out_text(index, *font, o.property(192), pictures);
                if (!text) break;
                // The pointer is taken afresh, so it holds even if laying out the text moved the
                // object list. From here on use op, not the reference o.
                op = &objects[index];
                op->set_property(212, text->width);
                op->set_property(214, text->height);
                if (layer < layers.size()) {
                    for (const TextPicture& pic : text->pictures) {
                        for (const std::size_t i : layers[layer].objects) {
                            if (objects[i].id != pic.id) continue;
                            // Moves the picture's object to the place the layout gave it. Children
                            // are drawn after this switch, so a picture that is a child of the
                            // text takes its new place in this same frame.
                            objects[i].position[0] = pic.x;
                            objects[i].position[1] = pic.y;
                            break;
                        }
                    }
                }
                const std::size_t n = text->segments.size();
                for (std::size_t i = 0; i < n; ++i) {
                    const TextSegment& seg = text->segments[i];
                    FrameText t;
                    t.position = {d.position[0] + seg.x, d.position[1] + seg.y, d.position[2], d.position[3]};
                    // A segment's own colour replaces the inherited one, but its alpha is still
                    // multiplied by the inherited alpha, so a fading parent fades all of the text.
                    t.colour = seg.has_colour != 0 ? std::array<float, 4>{seg.colour[0], seg.colour[1], seg.colour[2],
                                                                          seg.colour[3] * d.colour[3]}
                                                   : d.colour;
                    t.object = index;
                    // Ids count down to the last segment: three segments get the object's id plus
                    // 3, 2 and 1. ScreenFrame::lerp pairs texts by this id, so segments are
                    // matched by their distance from the end.
                    t.id = op->id + static_cast<std::uint32_t>(n - i);
                    t.font = op->property(192);
                    t.resource = d.resource;
                    t.object_flags = op->flags;
                    t.text_flags = op->property(200);
                    t.clip = clip;
                    t.layer_hash = layer_hash;
                    t.first = seg.first;
                    t.count = seg.count;
                    out.texts.push_back(t);
                }
                break;
            }
            // One camera is kept for a frame; if several are drawn, the last one stays.
            case KIND_CAMERA: out.camera_object = index; break;
            case KIND_MODEL: {
                FrameItem3d item;
                // 3D items take the object's own position and angles, not the ones summed up
                // through its parents.
                item.position = o.position;
                item.rotation = object_floats(o, {196, 200, 204, 208});
                item.object = index;
                item.id = o.id;
                item.model = o.property(188);
                item.angles = o.rotation;
                item.resource = o.resource;
                item.extra = o.property(192);
                item.clip = clip;
                item.uses_quaternion = prop_byte(o, 212) != 0;
                out.items3d.push_back(item);
                break;
            }
            case KIND_PUPPET: {
                FrameModel m;
                m.matrix = placement(index);
                // This byte chooses where the position and rotation come from: the stored floats,
                // or the object's own position with no rotation. The byte at 305 separately
                // decides whether FrameModel::transform uses them or the matrix.
                if (prop_byte(o, 304) != 0) {
                    m.position = object_floats(o, {220, 224, 228, 232});
                    m.rotation = object_floats(o, {204, 208, 212, 216});
                } else {
                    m.position = o.position;
                    m.rotation = {0, 0, 0, 1};
                }
                m.uses_quaternion = prop_byte(o, 305) != 0;
                if (const auto it = puppets.find(index); it != puppets.end() && it->second.controller.anim.pose)
                    m.pose = it->second.controller.anim.pose->clone();
                m.object = index;
                m.id = o.id;
                m.clip = clip;
                out.models.push_back(std::move(m));
                break;
            }
            case KIND_EMITTER: {
                // A non-zero 272 asks for the child with the id under 192 to be looked up. Its
                // index plus one goes to 268, so index 41 is stored as 42 and 0 means none was
                // found. Clearing 272 keeps the search from running on each draw.
                if (o.property(272) != 0) {
                    std::uint32_t found = 0;
                    for (const std::size_t c : o.children) {
                        if (objects[c].id == o.property(192)) {
                            found = static_cast<std::uint32_t>(c) + 1;
                            break;
                        }
                    }
                    o.set_property(268, found);
                    o.set_property(272, 0);
                }
                // Emitters beyond the limit are left out of the frame; the lookup above has still
                // been done for them.
                if (out.particle_objects.size() < MAX_PARTICLE_OBJECTS) out.particle_objects.push_back(index);
                break;
            }
            default: break;
        }
    }

    DrawState child = d;
    // These offsets move the children only, against the stored values: with 40 under 256 they are
    // drawn 40 further left, while the object itself stays put.
    if (op->kind == KIND_SECOND_MENU) {
        child.position[0] -= prop_f32(*op, 256);
        child.position[1] -= prop_f32(*op, 260);
        child.position[2] -= prop_f32(*op, 264);
    }
    // A copy, so the loop does not depend on op while the children are drawn. At the depth limit
    // the list is empty, which ends the walk even if child lists loop.
    const std::vector<std::size_t> children =
        depth + 1 < MAX_OBJECT_DEPTH ? op->children : std::vector<std::size_t>{};
    for (const std::size_t c : children) draw_object(c, child, layout, context, depth + 1);
    // Only an object that pushed a clip removes one. Without the flag, an object that met a full
    // stack would take away its parent's clip.
    if (pushed && context.clips.size() >= 2) context.clips.pop_back();
}

// Works out the placements of a frame already drawn as they would be under the overrides and
// widening passed in, without drawing it again or changing an object. The frame's offsets are
// object indexes, so they have to match the present object list.
std::vector<UvTransform> FrontEnd::placements_under(const ScreenFrame& frame,
                                                    const std::map<ObjectKey, ObjectOverride>& overrides,
                                                    std::array<float, 2> widening) const {
    std::unordered_map<std::uint64_t, std::array<float, 2>> positions;
    // Should an object have several offsets, the first one counts.
    for (const FrameOffset& o : frame.offsets) positions.try_emplace(o.object, o.offset);
    // Each object's layout frame, composed from its root down; an inner none
    // marks a hidden one.
    std::vector<std::optional<std::optional<LayoutFrame>>> frames(objects.size());
    std::vector<std::size_t> chain;
    const auto frame_of = [&](std::size_t object) -> std::optional<LayoutFrame> {
        chain.clear();
        // Climbs from the object until it meets an ancestor already worked out or runs out of
        // parents. The length check stops the climb if the parent links form a loop.
        for (std::optional<std::size_t> at = object; at && *at < objects.size() && !frames[*at] &&
                                                     chain.size() <= objects.size();
             at = objects[*at].parent)
            chain.push_back(*at);
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            const LayerObject& o = objects[*it];
            std::optional<LayoutFrame> parent = LayoutFrame{};
            // A hidden parent hands down an empty frame, and the test below then hides the child
            // too. An object without a parent starts from a default frame.
            if (o.parent && *o.parent < objects.size() && frames[*o.parent]) parent = *frames[*o.parent];
            ObjectOverride over;
            const std::uint32_t layer_hash = o.layer < layers.size() ? layers[o.layer].name_hash : 0;
            if (const auto found = overrides.find({layer_hash, o.id}); found != overrides.end()) over = found->second;
            if (!parent || over.hidden) {
                frames[*it] = std::optional<LayoutFrame>{};
                continue;
            }
            std::array<float, 2> p{0.0f, 0.0f};
            if (const auto found = positions.find(*it); found != positions.end()) p = found->second;
            // Puts back what draw_object took out, using these overrides: the parent's offset plus
            // the object's own. An object with no recorded offset starts from 0, 0.
            for (std::size_t k = 0; k < 2; ++k) p[k] += parent->offset[k] + over.offset[k];
            frames[*it] = compose_layout_frame(*parent, over, p, widening);
        }
        return object < frames.size() && frames[object] ? *frames[object] : std::nullopt;
    };
    std::vector<UvTransform> out;
    for (const FrameOffset& o : frame.offsets) {
        if (o.object >= objects.size()) continue;
        const std::optional<LayoutFrame> f = frame_of(static_cast<std::size_t>(o.object));
        // Hidden objects give no entry, and neither do identity placements below, so a missing
        // entry does not tell the two apart.
        if (!f) continue;
        const std::array<float, 4> placed = f->placement();
        if (!uv_transform_is_identity(placed)) out.push_back({o.object, placed});
    }
    return out;
}

}  // namespace kro_plix
