/*
 * Turns the preview's current frame into textured quads and paints them on the studio's canvas.
 * canvas_geometry maps design coordinates into the panel; build_canvas_quads shifts the frame's
 * items by edits it does not hold yet, lets the game's build_screen lay them out, and converts and
 * sorts the result for paint_quads. CanvasTextures lives across frames and receives the pictures
 * build_screen supplies, and a quad is kept only if its key is held there. Colours and pictures
 * are both premultiplied, which the blend state in paint_quads relies on. The remaining functions
 * serve selection, pins and dragging.
 */
#include "kro_studio/screens_canvas.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "kro_frontend/layout_limits.hpp"
#include "kro_game/frontend/fe_draw.hpp"
#include "kro_plix/draw.hpp"
#include "kro_studio/screens_editor.hpp"
#include "kro_style/gui_renderer.hpp"

namespace kro_studio {

namespace fe = kro_frontend;
namespace game = kro_game::fe;
using kro_style::Rect;

// Taking minimum and maximum keeps the rectangle upright even if the mapping turns an axis round.
Rect CanvasGeometry::design_square() const {
    const ImVec2 a = to_canvas({0.0f, 0.0f}), b = to_canvas({512.0f, 512.0f});
    return {{std::min(a.x, b.x), std::min(a.y, b.y)}, {std::max(a.x, b.x), std::max(a.y, b.y)}};
}

// Without a given zoom the screen is fitted with 20 px free on each side: a panel of 1000 by 600
// and a resolution of 640 by 480 give the smaller of 960 / 640 and 560 / 480, about 1.17. The pan
// is added after centring.
CanvasGeometry canvas_geometry(const Rect& panel, std::pair<std::uint32_t, std::uint32_t> resolution, bool stretched,
                               std::optional<float> zoom, ImVec2 pan) {
    CanvasGeometry g;
    g.panel = panel;
    const float rw = static_cast<float>(resolution.first), rh = static_cast<float>(resolution.second);
    if (zoom) {
        g.zoom = *zoom;
    } else {
        const float fit = std::min((panel.width() - 40.0f) / rw, (panel.height() - 40.0f) / rh);
        // A panel below 40 px would give a negative fit, so the zoom has a floor.
        g.zoom = std::isnan(fit) ? 0.01f : std::max(fit, 0.01f);
    }
    g.size = {rw * g.zoom, rh * g.zoom};
    const ImVec2 c = panel.centre();
    g.top_left = {c.x - g.size.x / 2 + pan.x, c.y - g.size.y / 2 + pan.y};
    g.view = stretched ? std::array<float, 4>{0.0f, 0.0f, 512.0f, 512.0f}
                       : kro_plix::screen_view_rect(resolution.first, resolution.second);
    // Canvas pixels per design unit on each axis; the tiny minimum avoids a division by zero for
    // an empty view.
    g.scale = {g.size.x / std::max(g.view[2] - g.view[0], 1e-6f), g.size.y / std::max(g.view[3] - g.view[1], 1e-6f)};
    return g;
}

// Unlisted values blend normally. NotDrawn items are dropped before a quad is made of them.
BlendClass blend_class(std::uint8_t b) {
    switch (b) {
        case 7: case 8: case 12: case 13: return BlendClass::Additive;
        case 0: case 1: case 11: case 14: return BlendClass::Opaque;
        case 4: case 9: case 19: return BlendClass::NotDrawn;
        default: return BlendClass::Normal;
    }
}

// Takes alpha in the top byte, then red, green and blue, and returns premultiplied bytes. The
// colour channels are doubled, so 64 becomes 128 and anything from 128 up becomes 255; alpha is
// not doubled.
std::array<std::uint8_t, 4> canvas_colour(std::uint32_t colour, BlendClass cls) {
    const auto doubled = [&](int shift) { return std::min<std::uint32_t>(((colour >> shift) & 0xFF) * 2, 255); };
    const std::uint32_t r = doubled(16), g = doubled(8), b = doubled(0), a = colour >> 24;
    const auto u8 = [](std::uint32_t v) { return static_cast<std::uint8_t>(v); };
    switch (cls) {
        case BlendClass::Opaque: return {u8(r), u8(g), u8(b), 255};
        case BlendClass::Additive: {
            // A division by 255 that rounds down, done by multiply and shift: 128 * 128 gives 64.
            // The largest product, 255 * 255 * 32897, still fits 32 bits. The zero alpha returned
            // with it leaves the background at full strength, so the colour is added.
            const auto add = [&](std::uint32_t x) { return u8((x * a * 32897u) >> 23); };
            return {add(r), add(g), add(b), 0};
        }
        case BlendClass::NotDrawn: return {0, 0, 0, 0};
        case BlendClass::Normal: break;
    }
    if (a == 0) return {0, 0, 0, 0};
    if (a == 255) return {u8(r), u8(g), u8(b), 255};
    const auto mul = [&](std::uint32_t x) {
        const std::uint32_t xa = x * a;
        // Divides by 255 to the nearest whole: 100 * 130 = 13000 gives 13179 >> 8 = 51, where
        // rounding down would give 50.
        return u8((xa + ((xa + 128) >> 8) + 128) >> 8);
    };
    return {mul(r), mul(g), mul(b), u8(a)};
}

float round_to(float v, int decimals) {
    const double f = std::pow(10.0, decimals);
    return static_cast<float>(std::round(static_cast<double>(v) * f) / f);
}

// Snaps near the ends and the middle: 0.01 becomes Start, 0.49 None and 0.99 End. With alt there
// is no snapping, and 0.4914 is kept as At 0.491.
fe::Edge pin_at_fraction(float f, bool alt) {
    f = std::clamp(f, 0.0f, 1.0f);
    using K = fe::Edge::Kind;
    if (!alt) {
        if (f < 0.02f) return {K::Start, 0.0f};
        if (std::abs(f - 0.5f) < 0.02f) return {K::None, 0.0f};
        if (f > 0.98f) return {K::End, 0.0f};
    }
    return {K::At, round_to(f, 3)};
}

// The way back from pin_at_fraction, with None read as the middle.
float pin_fraction(const fe::Edge& e) {
    switch (e.kind) {
        case fe::Edge::Kind::Start: return 0.0f;
        case fe::Edge::Kind::End: return 1.0f;
        case fe::Edge::Kind::At: return e.at;
        default: return 0.5f;
    }
}

// Divides the drag d by the scale k, neither part of which may be zero: (30, 10) at a scale of 2
// moves by (15, 5). With shift only the larger movement counts, giving (15, 0); on a tie the
// vertical one stays.
std::array<float, 2> dragged_offset(std::array<float, 2> start, ImVec2 d, ImVec2 k, bool shift) {
    float mx = d.x / k.x, my = d.y / k.y;
    if (shift) {
        if (std::abs(mx) > std::abs(my))
            my = 0.0f;
        else
            mx = 0.0f;
    }
    // Within what a layout file may hold, so that the move saves.
    const auto moved = [](float v) {
        return std::clamp(round_to(v, 2), -fe::MAX_LAYOUT_COORDINATE, fe::MAX_LAYOUT_COORDINATE);
    };
    return {moved(start[0] + mx), moved(start[1] + my)};
}

// The upright box around the corners, so for a turned quad it is larger than the quad. NaN corners
// are skipped, and four of them give no box.
std::optional<Rect> hit_rect(const CanvasQuad& q) {
    std::optional<Rect> r;
    for (const ImVec2& c : q.corners) {
        if (std::isnan(c.x) || std::isnan(c.y)) continue;
        if (!r)
            r = Rect{c, c};
        else
            r = Rect{{std::min(r->min.x, c.x), std::min(r->min.y, c.y)}, {std::max(r->max.x, c.x), std::max(r->max.y, c.y)}};
    }
    return r;
}

// ---- textures ----

struct CanvasTextures final : game::OverlaySink {
    // The window's textures are borrowed through a plain pointer and must outlive this object.
    explicit CanvasTextures(kro_style::Textures& w) : window(&w) {}
    kro_style::Textures* window;
    // A null entry means the key was accepted while uploads was off: it is placed but has no
    // picture.
    std::unordered_map<std::uint64_t, kro_style::TextureRef> held;
    kro_text::TextLayer text;
    game::ScreenState state;
    bool uploads = true;  // else the quads are placed with no window copies (show_pictures)

    bool has_texture(std::uint64_t key) const override { return held.contains(key); }
    std::expected<void, std::string> set_texture(std::uint64_t key, std::uint32_t width, std::uint32_t height,
                                                 std::span<const std::uint8_t> rgba, std::string_view) override {
        // The width is widened before multiplying, so a large size cannot wrap round in 32 bits
        // and pass the length test.
        if (width == 0 || height == 0 || rgba.size() < std::size_t{width} * height * 4)
            return std::unexpected(std::string("no pixels"));
        if (!uploads) {
            held[key] = nullptr;
            return {};
        }
        // Stored premultiplied, as the canvas blends its quads.
        std::vector<std::uint8_t> pm(rgba.begin(), rgba.begin() + std::size_t{width} * height * 4);
        // Adding 127 rounds to the nearest: 200 at alpha 128 becomes 25727 / 255 = 100.
        for (std::size_t i = 0; i < pm.size(); i += 4) {
            const std::uint32_t a = pm[i + 3];
            for (std::size_t c = 0; c < 3; ++c) pm[i + c] = static_cast<std::uint8_t>((pm[i + c] * a + 127) / 255);
        }
        held[key] = window->upload("canvas", width, height, pm, kro_style::TextureOptions{true, false, false});
        return {};
    }
    std::expected<void, std::string> set_texture_mips(std::uint64_t key, std::uint32_t width, std::uint32_t height,
                                                      std::span<const std::vector<std::uint8_t>> levels,
                                                      std::string_view name) override {
        // The first level that fits the window's largest side.
        const std::uint32_t side = window->max_texture_side();
        // Each level halves the sides, down to 1. With a limit of 2048, a 4096 by 2048 picture is
        // taken from level 1 as 2048 by 1024, and only that level is uploaded.
        for (std::size_t l = 0; l < levels.size(); ++l) {
            const std::uint32_t w = std::max(width >> l, 1u), h = std::max(height >> l, 1u);
            if (w <= side && h <= side) return set_texture(key, w, h, levels[l], name);
        }
        return std::unexpected(std::string("too large"));
    }
    void remove_texture(std::uint64_t key) override { held.erase(key); }
};

std::shared_ptr<CanvasTextures> make_canvas_textures(kro_style::Textures& window) {
    return std::make_shared<CanvasTextures>(window);
}

void forget_picture(CanvasTextures& t, std::string_view name) { t.held.erase(game::image_key(name)); }

// A change of mode drops everything held. Null entries kept from the mode without uploads would
// otherwise count as present in has_texture, while build_canvas_quads skips their quads.
void show_pictures(CanvasTextures& t, bool shown) {
    if (t.uploads == shown) return;
    t.uploads = shown;
    t.held.clear();
    t.text.clear_cache();
    t.state = game::ScreenState{};
}

// ---- edits not yet in the frame ----

namespace {

// Points into r.edits, so the result is good only until those edits change; null when the object
// has none.
const fe::ObjectLayout* edit_of(const PreviewRunner& r, std::uint32_t layer, std::uint32_t id) {
    const auto l = r.edits.find(layer);
    if (l == r.edits.end()) return nullptr;
    for (const fe::ObjectLayout& o : l->second.objects)
        if (o.id == id) return &o;
    return nullptr;
}

std::uint32_t layer_hash_of(const kro_plix::FrontEnd& front, std::size_t object) {
    const std::size_t layer = front.objects[object].layer;
    return layer < front.layers.size() ? front.layers[layer].name_hash : 0;
}

// Records which items the frame drawing resolved, in call order.
class NoteSources final : public game::FrameSources {
public:
    // Keeps a reference to the wrapped source, which must outlive it. resolved gets one flag per
    // call but names only one entry per success, so the two need separate indices.
    explicit NoteSources(game::FrameSources& inner) : inner_(inner) {}
    std::vector<bool> resolved;
    std::optional<std::pair<std::string, std::pair<std::uint16_t, std::uint16_t>>> resolve(
        const kro_plix::TextureRef& ref) override {
        auto r = inner_.resolve(ref);
        resolved.push_back(r.has_value());
        if (r) names.push_back(r->first);
        return r;
    }
    const fe::DiscImage* image(std::string_view name) override { return inner_.image(name); }
    std::pair<std::vector<std::string>, std::size_t> changed_images_since(std::size_t count) override {
        return inner_.changed_images_since(count);
    }
    std::optional<std::vector<std::uint16_t>> object_text(std::uint64_t object) override {
        return inner_.object_text(object);
    }
    kro_text::VectorFont* vector_font(std::uint32_t font) override { return inner_.vector_font(font); }
    const kro_formats::FfnFont* disc_font(std::uint32_t font) override { return inner_.disc_font(font); }
    std::vector<std::string> names;

private:
    game::FrameSources& inner_;
};

}  // namespace

// Sums, over the object and its ancestors, the edit's offset minus the one already applied to the
// frame: an edit of 14 over an applied 10 adds 4. Gives nothing when an edit newly hides the
// object or an ancestor, and callers then leave the item out.
std::optional<std::array<float, 2>> pending_offset(const PreviewRunner& r, std::size_t object) {
    const kro_plix::FrontEnd& front = r.session.front_end;
    std::array<float, 2> sum{0.0f, 0.0f};
    std::optional<std::size_t> at = object;
    // The guard ends the walk even if the parents form a loop.
    for (std::size_t guard = 0; at && *at < front.objects.size() && guard < front.objects.size(); ++guard) {
        const kro_plix::LayerObject& o = front.objects[*at];
        const std::uint32_t layer = layer_hash_of(front, *at);
        const fe::ObjectLayout* e = edit_of(r, layer, o.id);
        const auto applied = r.override_copy.find({layer, o.id});
        const bool he = e != nullptr && e->hidden;
        const bool ha = applied != r.override_copy.end() && applied->second.hidden;
        if (he && !ha) return std::nullopt;
        const std::array<float, 2> eo = e ? e->offset : std::array<float, 2>{0, 0};
        const std::array<float, 2> ao = applied != r.override_copy.end() ? applied->second.offset : std::array<float, 2>{0, 0};
        sum[0] += eo[0] - ao[0];
        sum[1] += eo[1] - ao[1];
        at = o.parent;
    }
    return sum;
}

std::vector<kro_plix::UvTransform> collect_placements(const PreviewRunner& r, std::array<float, 2> widening) {
    return r.session.front_end.placements_under(r.frame, placement_edits(r.edits), widening);
}

// Gives no quads without a disc. Sprites go through build_screen together, while each text and
// particle gets a call of its own, which ties all quads of that call to one object.
std::vector<CanvasQuad> build_canvas_quads(PreviewRunner& r, const CanvasGeometry& g,
                                           std::pair<std::uint32_t, std::uint32_t> resolution, CanvasTextures& tex) {
    std::vector<CanvasQuad> out;
    r.sprite_names.clear();
    if (!r.disc) return out;
    const kro_plix::FrontEnd& front = r.session.front_end;
    const std::size_t count = front.objects.size();
    game::DiscSources disc(*r.disc, front);
    // The drawing's layers rank by first appearance, sprites then texts.
    std::unordered_map<std::uint32_t, std::uint32_t> ranks;
    const auto rank = [&](std::uint32_t h) {
        // A known layer keeps its rank; a new one gets the count of layers so far, starting at 0.
        return ranks.try_emplace(h, static_cast<std::uint32_t>(ranks.size())).first->second;
    };

    kro_plix::ScreenFrame sprites;
    std::vector<std::size_t> sprite_objects;
    for (const kro_plix::FrameSprite& s : r.frame.sprites) {
        // Ranked before any skip, so a hidden sprite does not change the order of the layers.
        rank(s.layer_hash);
        if (s.object >= count) continue;
        const auto d = pending_offset(r, s.object);
        if (!d) continue;
        kro_plix::FrameSprite moved = s;
        moved.position[0] += (*d)[0];
        moved.position[1] += (*d)[1];
        sprites.sprites.push_back(moved);
        sprite_objects.push_back(s.object);
    }
    for (const kro_plix::FrameText& t : r.frame.texts) rank(t.layer_hash);
    sprites.palettes = r.frame.palettes;
    sprites.uv_transforms = collect_placements(r, {-g.view[0], -g.view[1]});

    const auto push = [&](const kro_render::OverlayQuad& q, std::size_t object, std::uint32_t order, BlendClass cls) {
        if (cls == BlendClass::NotDrawn) return;
        const auto held = tex.held.find(q.key);
        // A null texture is let through only while uploads is off; the quad then has its place but
        // no picture.
        if (held == tex.held.end() || (!held->second && tex.uploads)) return;
        CanvasQuad c;
        c.texture = held->second ? held->second->id() : ImTextureID{};
        c.object = object;
        c.order = order;
        c.blend = cls;
        for (std::size_t k = 0; k < 4; ++k) {
            const kro_render::OverlayVertex& v = q.corners[k];
            c.corners[k] = g.to_canvas({v.x, v.y});
            c.uv[k] = {v.u, v.v};
            // Packed with alpha on top, the order canvas_colour reads.
            const auto byte = [](float f) { return static_cast<std::uint32_t>(std::clamp(std::lround(f * 255.0f), 0L, 255L)); };
            const std::uint32_t packed = byte(v.a) << 24 | byte(v.r) << 16 | byte(v.g) << 8 | byte(v.b);
            c.colours[k] = canvas_colour(packed, c.blend);
        }
        out.push_back(c);
    };

    NoteSources noted(disc);
    game::Screen screen = game::build_screen(sprites, resolution.first, resolution.second, noted, tex, tex.text, tex.state);
    std::size_t q = 0;
    std::size_t named = 0;
    // Walks sprites and flags side by side. With flags yes, no, yes, sprites 0 and 2 take quads 0
    // and 1 and names 0 and 1. This relies on build_screen resolving the sprites in order and
    // making one quad for each that resolves.
    for (std::size_t i = 0; i < sprite_objects.size() && i < noted.resolved.size(); ++i) {
        if (!noted.resolved[i]) continue;
        r.sprite_names[sprite_objects[i]] = noted.names[named++];
        if (q < screen.quads.size())
            push(screen.quads[q++], sprite_objects[i], ranks[sprites.sprites[i].layer_hash],
                 blend_class(sprites.sprites[i].blend()));
    }

    for (const kro_plix::FrameText& t : r.frame.texts) {
        if (t.object >= count) continue;
        const auto d = pending_offset(r, t.object);
        if (!d) continue;
        kro_plix::ScreenFrame one;
        one.texts.push_back(t);
        one.texts.back().position[0] += (*d)[0];
        one.texts.back().position[1] += (*d)[1];
        one.uv_transforms = sprites.uv_transforms;
        const game::Screen glyphs =
            game::build_screen(one, resolution.first, resolution.second, disc, tex, tex.text, tex.state);
        for (const kro_render::OverlayQuad& gq : glyphs.quads) push(gq, t.object, ranks[t.layer_hash], BlendClass::Normal);
    }

    // Textured items (the emitters' particles) carry their own corners and lie
    // above every layer, as the game draws them; they name no sprite.
    const auto top = static_cast<std::uint32_t>(ranks.size());
    // All layers have their rank by now, so the number of ranks lies one above the highest.
    for (const kro_plix::FrameParticle& p : r.frame.particles) {
        const BlendClass cls = blend_class(static_cast<std::uint8_t>(p.colour_bytes & 0xFF));
        if (cls == BlendClass::NotDrawn || p.object >= count) continue;
        const auto d = pending_offset(r, p.object);
        if (!d) continue;
        kro_plix::ScreenFrame one;
        one.particles.push_back(p);
        // A particle's place is in its corners, so each corner is shifted instead of a position.
        for (kro_plix::QuadVertex& v : one.particles.back().vertices) {
            v.x += (*d)[0];
            v.y += (*d)[1];
        }
        one.uv_transforms = sprites.uv_transforms;
        const game::Screen items =
            game::build_screen(one, resolution.first, resolution.second, disc, tex, tex.text, tex.state);
        for (const kro_render::OverlayQuad& iq : items.quads) push(iq, p.object, top, cls);
    }
    // The sort must be stable: within a layer, sprites stay below texts and each kind keeps the
    // frame's order.
    std::stable_sort(out.begin(), out.end(), [](const CanvasQuad& a, const CanvasQuad& b) { return a.order < b.order; });
    return out;
}

// The selection is a layer's name hash and an object id. The first active layer with that hash
// decides, and an id missing there means no object.
std::optional<std::size_t> selected_object(const PreviewRunner& r) {
    if (!r.selection) return std::nullopt;
    const kro_plix::FrontEnd& front = r.session.front_end;
    for (const kro_plix::ScreenLayer& l : front.layers) {
        if (!l.active || l.name_hash != r.selection->first) continue;
        for (const std::size_t i : l.objects)
            if (i < front.objects.size() && front.objects[i].id == r.selection->second) return i;
        return std::nullopt;
    }
    return std::nullopt;
}

// An object counts as within itself. The guard stops a loop of parents.
bool is_within(const PreviewRunner& r, std::size_t object, std::size_t ancestor) {
    const auto& objects = r.session.front_end.objects;
    std::optional<std::size_t> at = object;
    for (std::size_t guard = 0; at && *at < objects.size() && guard <= objects.size(); ++guard) {
        if (*at == ancestor) return true;
        at = objects[*at].parent;
    }
    return false;
}

// Returns a copy, with default values for an object that has no edit.
fe::ObjectLayout object_layout(const PreviewRunner& r, std::uint32_t layer, std::uint32_t id) {
    if (const fe::ObjectLayout* o = edit_of(r, layer, id)) return *o;
    return {};
}

// Blending is set back to straight at the end, since whatever is drawn later in the same list
// expects that.
void paint_quads(ImDrawList* list, const std::vector<CanvasQuad>& quads) {
    if (quads.empty()) return;
    list->AddCallback(&kro_style::GuiRenderer::blend_premultiplied, nullptr);
    for (const CanvasQuad& q : quads) {
        list->PushTextureID(q.texture);
        // Reserves exactly the 6 indices and 4 vertices written below. The base index is read
        // afterwards, because reserving can restart the vertex count.
        list->PrimReserve(6, 4);
        const ImDrawIdx base = static_cast<ImDrawIdx>(list->_VtxCurrentIdx);
        for (std::size_t k = 0; k < 4; ++k) {
            const auto& c = q.colours[k];
            list->PrimWriteVtx(q.corners[k], q.uv[k], IM_COL32(c[0], c[1], c[2], c[3]));
        }
        // Two triangles that share the edge between corners 1 and 2, so the corners run in a
        // zigzag and not around the quad.
        for (const int i : {0, 1, 2, 2, 1, 3}) list->PrimWriteIdx(static_cast<ImDrawIdx>(base + i));
        list->PopTextureID();
    }
    list->AddCallback(&kro_style::GuiRenderer::blend_straight, nullptr);
}

}  // namespace kro_studio
