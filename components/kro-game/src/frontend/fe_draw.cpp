/*
 * Turns a frame's sprites, particles and texts into overlay quads and uploads the pictures those
 * quads name by key. build_screen drives the work: the sources resolve names, fonts and text, the
 * sink receives the pictures, and quad_of joins corners to a key, a layer and a blend mode.
 * Positions are in units of a 512 by 512 square, whatever the target's pixel size. The caller must
 * keep one ScreenState from frame to frame, since it records which glyph pictures are uploaded and
 * which failures have been told.
 */
#include "kro_game/frontend/fe_draw.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include <fmt/format.h>

#include "kro_text/siphash.hpp"
#include "kro_os/print.hpp"

namespace kro_game::fe {

namespace {

using kro_render::OverlayQuad;
using kro_render::OverlayVertex;

// Scales each corner's position by t[0] and t[1], then shifts it by t[2] and t[3], so x = 100
// under {2, 1, 10, 0} becomes 210. Texture coordinates are left alone, although build_screen gets
// t from uv_transform.
void move_corners(OverlayQuad& q, const std::array<float, 4>& t) {
    for (OverlayVertex& c : q.corners) {
        c.x = c.x * t[0] + t[2];
        c.y = c.y * t[1] + t[3];
    }
}

// Corners keep their order, which is the same for all quads made here: the larger-y edge first,
// then the smaller-y edge, each from smaller to larger x. fit_corners and the overlay receive them
// in that order.
OverlayQuad quad_of(const std::array<kro_plix::QuadVertex, 4>& v, std::uint64_t key, std::uint32_t layer,
                    std::uint8_t mode) {
    OverlayQuad q;
    for (std::size_t k = 0; k < 4; ++k) q.corners[k] = corner_of(v[k]);
    q.key = key;
    q.layer = layer;
    q.blend = mode;
    return q;
}

// Fits the quad's corners to a pack picture's proportions about their centre.
void fit_corners(OverlayQuad& q, float aspect, std::uint32_t pw, std::uint32_t ph) {
    // Only positions go through the fit; texture coordinates and colours stay as they were.
    std::array<std::array<float, 2>, 4> corners{};
    for (std::size_t k = 0; k < 4; ++k) corners[k] = {q.corners[k].x, q.corners[k].y};
    const auto fitted = kro_frontend::fit_quad(corners, aspect, pw, ph);
    for (std::size_t k = 0; k < 4; ++k) {
        q.corners[k].x = fitted[k][0];
        q.corners[k].y = fitted[k][1];
    }
}

// The screen layers' drawing order: each layer hash in the order it first
// appears among the sprites, then among the texts.
class LayerOrder {
public:
    // The rank offered is the number of hashes seen so far, and try_emplace ignores it for a known
    // hash: A, B, A give 0, 1, 0.
    std::uint32_t of(std::uint32_t hash) {
        const auto [it, added] = ranks_.try_emplace(hash, static_cast<std::uint32_t>(ranks_.size()));
        return it->second;
    }
    // One past the highest rank given out so far, so it is above the layers only once all of them
    // have been registered.
    std::uint32_t top() const { return static_cast<std::uint32_t>(ranks_.size()); }

private:
    std::unordered_map<std::uint32_t, std::uint32_t> ranks_;
};

}  // namespace

// Hashes the name followed by a 0xFF byte, keeps the bits in FE_IMAGE_BITS and adds the image
// mark. Uploading, drawing and removing a picture must all go through this function, or the key
// removed would not be the key uploaded.
std::uint64_t image_key(std::string_view name) {
    std::vector<std::uint8_t> bytes(name.begin(), name.end());
    bytes.push_back(0xFF);
    return kro_render::FE_KEYS_IMAGE | (kro_text::siphash13(bytes) & kro_render::FE_IMAGE_BITS);
}

// The shift clears the top six bits of the 64-bit hash before the text mark is added. Hashes that
// differ only in their low six bits share a key: 0x40 and 0x7F both become 1.
std::uint64_t text_key(const kro_text::TextKey& key) {
    return kro_render::FE_KEYS_TEXT | (key.stable_hash() >> 6);
}

// The font number goes in unhashed, because a disc font has a single picture for all of its
// glyphs.
std::uint64_t disc_font_key(std::uint32_t font) { return kro_render::FE_KEYS_DISC_FONT | font; }

// ---- DiscSources ----

std::optional<std::pair<std::string, std::pair<std::uint16_t, std::uint16_t>>> DiscSources::resolve(
    const kro_plix::TextureRef& ref) {
    return kro_frontend::disc_load(disc_, ref);
}

const kro_frontend::DiscImage* DiscSources::image(std::string_view name) { return disc_.image(name); }

std::pair<std::vector<std::string>, std::size_t> DiscSources::changed_images_since(std::size_t count) {
    return disc_.changed_images_since(count);
}

std::optional<std::vector<std::uint16_t>> DiscSources::object_text(std::uint64_t object) {
    // The object number comes from the frame and may lie past the front end's objects;
    // build_screen then skips the text.
    if (object >= fe_.objects.size()) return std::nullopt;
    return fe_.object_text(static_cast<std::size_t>(object));
}

kro_text::VectorFont* DiscSources::vector_font(std::uint32_t font) {
    // The cast gives null both for a missing font and for one that is not a TextFont, and
    // build_screen then looks for a disc font instead.
    auto* text = dynamic_cast<TextFont*>(disc_.vector_font(font));
    return text != nullptr ? &text->font() : nullptr;
}

const kro_formats::FfnFont* DiscSources::disc_font(std::uint32_t font) { return disc_.disc_font(font); }

// ---- the screen ----

std::array<float, 4> screen_span(std::uint32_t width, std::uint32_t height) {
    // Read again on each call. Only the exact value "1" stretches the screen over the whole
    // square; anything else keeps the view rectangle.
    const char* stretch = std::getenv("KRO_STRETCH_SCREEN");
    if (stretch != nullptr && std::strcmp(stretch, "1") == 0) return {0.0f, 0.0f, 512.0f, 512.0f};
    return kro_plix::screen_view_rect(width, height);
}

// Makes a plain coloured quad over a span given as two opposite corners. It uses the white picture
// with all texture coordinates at 0, so the vertex colour alone decides what shows.
OverlayQuad span_quad(const std::array<float, 4>& span, const std::array<float, 4>& rgba, std::uint8_t mode) {
    OverlayQuad q;
    const std::array<std::array<float, 2>, 4> at = {
        {{span[0], span[3]}, {span[2], span[3]}, {span[0], span[1]}, {span[2], span[1]}}};
    for (std::size_t k = 0; k < 4; ++k)
        q.corners[k] = OverlayVertex{at[k][0], at[k][1], 0.0f, 0.0f, rgba[0], rgba[1], rgba[2], rgba[3]};
    q.key = kro_render::FE_KEY_WHITE;
    q.layer = 0;
    q.blend = mode;
    return q;
}

OverlayVertex corner_of(const kro_plix::QuadVertex& v) {
    // u and v are signed 16-bit values, 4096 meaning 1.
    const auto uv = [](std::uint16_t raw) { return static_cast<float>(static_cast<std::int16_t>(raw)) / 4096.0f; };
    // The packed colour holds alpha in its top byte, then red, green and blue: 0x80FF0000 gives
    // red 1 and alpha 128/255, about 0.5.
    const auto channel = [&](int shift) { return static_cast<float>((v.colour >> shift) & 0xFF) / 255.0f; };
    return OverlayVertex{v.x, v.y, uv(v.u), uv(v.v), channel(16), channel(8), channel(0), channel(24)};
}

// Lays out a text segment by moving a pen along the line, with one quad for each glyph that has an
// area. All the quads cut their rectangle out of the font's one picture, whose size is needed to
// turn texels into texture coordinates.
std::vector<std::array<kro_plix::QuadVertex, 4>> disc_text_quads(const kro_plix::FrameText& item,
                                                                 std::span<const std::uint16_t> text,
                                                                 const kro_formats::FfnFont& font,
                                                                 std::uint16_t texture_width,
                                                                 std::uint16_t texture_height) {
    std::vector<std::array<kro_plix::QuadVertex, 4>> out;
    // Both ends are held inside the text: first 3 and count 10 on 5 units give units 3 and 4, and
    // a first past the end gives nothing.
    const std::size_t start = std::min<std::size_t>(item.first, text.size());
    const std::size_t end = std::min<std::size_t>(start + item.count, text.size());
    const std::uint32_t colour = kro_plix::packed_colour(item.colour);
    // At least 1, so that a picture without a size does not divide by zero.
    const float tw = std::max<float>(texture_width, 1.0f);
    const float th = std::max<float>(texture_height, 1.0f);
    // Texture coordinates in 1/4096, saturated to the signed 16-bit range.
    const auto uv = [](float texels, float size) {
        // Inverse of the conversion in corner_of: texel 64 of a 256-texel picture is stored as
        // 1024 and read back as 0.25. Without the clamp, a value outside the 16-bit range could
        // not be cast to it.
        const float f = std::clamp(texels / size * 4096.0f, -32768.0f, 32767.0f);
        return static_cast<std::uint16_t>(static_cast<std::int16_t>(f));
    };
    float pen = item.position[0];
    std::optional<std::uint16_t> previous;
    for (std::size_t i = start; i < end; ++i) {
        const std::uint16_t code = text[i];
        // The kerning is taken as a signed byte, so 0xFE pulls the pen back by 2. The current code
        // is passed first and the one before it second.
        if (previous) pen += static_cast<float>(static_cast<std::int8_t>(font.kerning_between(code, *previous)));
        // Set before the glyph is looked up, so a code the font lacks still counts as the
        // neighbour of the next one, though it draws nothing and does not advance the pen.
        previous = code;
        // The binary search needs the glyphs sorted by code. It stops at the first code not below
        // the wanted one, hence the equality test after it.
        const auto g = std::lower_bound(font.glyphs.begin(), font.glyphs.end(), code,
                                        [](const kro_formats::FfnGlyph& a, std::uint16_t c) { return a.code < c; });
        if (g == font.glyphs.end() || g->code != code) continue;
        const float x0 = pen + g->x_offset;
        const float y0 = item.position[1] + g->y_offset;
        const float x1 = x0 + g->width;
        const float y1 = y0 + g->height;
        const std::uint16_t u0 = uv(g->x, tw), u1 = uv(static_cast<float>(g->x) + g->width, tw);
        const std::uint16_t v0 = uv(g->y, th), v1 = uv(static_cast<float>(g->y) + g->height, th);
        // A glyph without an area, as a space may be, gets no quad but still advances the pen.
        if (g->width > 0 && g->height > 0)
            out.push_back({{{x0, y1, 0.0f, u0, v1, colour},
                            {x1, y1, 0.0f, u1, v1, colour},
                            {x0, y0, 0.0f, u0, v0, colour},
                            {x1, y0, 0.0f, u1, v0, colour}}});
        pen += g->advance;
    }
    return out;
}

// The first failed upload of the screen is told; later ones are not.
void upload_failed(ScreenState& state, std::string_view what, const std::string& error) {
    // One flag serves images, glyphs and fonts alike, and it lives in ScreenState, so the silence
    // lasts beyond the frame.
    if (std::exchange(state.uploads_told, true)) return;
    kro_os::print::err("{}: {} (later uploads that fail are not told)", what, error);
}

// Makes sure the named picture is uploaded, and returns whether it is a replacement with an aspect
// of its own, along with its width over height. A missing or empty picture gives no aspect. A
// failed upload is only reported: the aspect is still returned, and the next call tries again
// while the sink lacks the key.
std::pair<bool, std::optional<float>> upload_image(FrameSources& sources, OverlaySink& overlay,
                                                   std::string_view name, std::uint64_t key, ScreenState& state) {
    const kro_frontend::DiscImage* image = sources.image(name);
    if (image == nullptr || image->texture.levels.empty()) return {false, std::nullopt};
    const auto& t = image->texture;
    if (!overlay.has_texture(key)) {
        // The picture's whole level chain is used only when it is marked complete; otherwise its
        // first level is uploaded alone.
        auto uploaded = image->all_levels ? overlay.set_texture_mips(key, t.width, t.height, t.levels, name)
                                          : overlay.set_texture(key, t.width, t.height, t.levels.front(), name);
        if (!uploaded) upload_failed(state, name, uploaded.error());
    }
    const float aspect = static_cast<float>(t.width) / static_cast<float>(std::max<std::uint32_t>(t.height, 1));
    return {image->remastered_aspect.has_value(), aspect};
}

// Quads are appended as sprites, particles, then texts, while their layer numbers rank sprite
// layers first, then text layers, with particles on top. The layer number is therefore what puts
// particles above texts, not their place in the list.
Screen build_screen(const kro_plix::ScreenFrame& frame, std::uint32_t width, std::uint32_t height,
                    FrameSources& sources, OverlaySink& overlay, kro_text::TextLayer& text, ScreenState& state) {
    Screen out;
    out.span = screen_span(width, height);
    std::tie(out.pixel_width, out.pixel_height) = kro_plix::screen_pixel_size(out.span, width, height);
    const std::uint32_t pw = out.pixel_width;
    const std::uint32_t ph = out.pixel_height;

    // Pictures the disc replaced since the last frame are uploaded again.
    auto [changed, count] = sources.changed_images_since(state.image_count);
    // Kept for the next frame, which asks only for changes after this count.
    state.image_count = count;
    // Removing the old picture is enough: upload_image finds the key gone and uploads the new one
    // when a quad next uses it.
    for (const std::string& name : changed) overlay.remove_texture(image_key(name));

    if (frame.camera_object) out.quads.push_back(span_quad(out.span, {0, 0, 0, 0}, MODE_ALPHA_ONLY));

    std::size_t dropped = 0;
    // Tells whether the frame has no room for more quads, and adds the refused ones to the total
    // reported at the end.
    const auto full = [&](std::size_t more = 1) {
        if (out.quads.size() + more <= MAX_FRAME_QUADS) return false;
        dropped += more;
        return true;
    };
    LayerOrder layers;
    for (const kro_plix::FrameSprite& s : frame.sprites) {
        // The loop goes on instead of stopping, so that the sprites left over are counted too.
        if (full()) continue;
        // The rank is taken before the picture is resolved, so a sprite that cannot be drawn still
        // holds its layer's place in the order.
        const std::uint32_t layer = layers.of(s.layer_hash);
        const auto resolved =
            sources.resolve({s.texture_id, s.texture_kind, static_cast<std::uint8_t>(s.texture_extra)});
        if (!resolved) continue;
        const std::uint64_t key = image_key(resolved->first);
        const auto [replaced, aspect] = upload_image(sources, overlay, resolved->first, key, state);
        std::optional<kro_plix::SpriteMask> mask;
        if (const auto p = frame.palette(s.layer_hash)) mask = kro_plix::SpriteMask{p->first, p->second};
        OverlayQuad q =
            quad_of(kro_plix::sprite_quads(s, resolved->second.first, resolved->second.second, mask), key, layer,
                    MODE_ALPHA);
        // Fitting comes before the object's transform, so the transform scales and moves the
        // already fitted shape.
        if (replaced && aspect) fit_corners(q, *aspect, pw, ph);
        const auto t = frame.uv_transform(s.object);
        if (!kro_plix::uv_transform_is_identity(t)) move_corners(q, t);
        out.quads.push_back(q);
    }
    // Registers the text layers before particles ask for top(). With two sprite layers and one new
    // text layer, particles get 3; without this loop they would get 2, and the text layer would
    // then get 2 as well.
    for (const kro_plix::FrameText& t : frame.texts) layers.of(t.layer_hash);

    for (const kro_plix::FrameParticle& p : frame.particles) {
        if (full()) continue;
        const auto resolved = sources.resolve({p.texture_id, p.texture_bank, p.variant});
        if (!resolved) continue;
        const std::uint64_t key = image_key(resolved->first);
        const auto [replaced, aspect] = upload_image(sources, overlay, resolved->first, key, state);
        OverlayQuad q = quad_of(p.vertices, key, layers.top(), MODE_ALPHA);
        if (replaced && aspect) fit_corners(q, *aspect, pw, ph);
        const auto t = frame.uv_transform(p.object);
        if (!kro_plix::uv_transform_is_identity(t)) move_corners(q, t);
        out.quads.push_back(q);
    }

    // Glyph pictures are made for one pixel size: a new size drops them all,
    // as does a frame that starts past their total.
    if (state.text_size != std::array<std::uint32_t, 2>{pw, ph} || text.cache_size() > MAX_GLYPH_PICTURES ||
        state.text_keys.size() > MAX_GLYPH_PICTURES || state.text_bytes > MAX_GLYPH_BYTES) {
        // The layer's cache, the overlay's pictures, the key set and the byte count must be
        // emptied together. A key left in the set would make the text loop skip an upload whose
        // picture is gone.
        text.clear_cache();
        for (const std::uint64_t key : state.text_keys) overlay.remove_texture(key);
        state.text_keys.clear();
        state.text_bytes = 0;
        state.text_size = {pw, ph};
    }
    bool glyphs_full = false;

    // Target pixels per unit of the 512 square. Glyphs are placed in pixels and divided by this:
    // at 1024 pixels wide sx is 2, so pixel 300 lands at 150.
    const float sx = static_cast<float>(std::max<std::uint32_t>(pw, 1)) / 512.0f;
    const float sy = static_cast<float>(std::max<std::uint32_t>(ph, 1)) / 512.0f;
    // An object's segments follow one another: its text is fetched once for them.
    std::optional<std::vector<std::uint16_t>> units;
    std::optional<std::uint64_t> units_of;
    for (const kro_plix::FrameText& item : frame.texts) {
        const std::uint32_t layer = layers.of(item.layer_hash);
        if (units_of != item.object) {
            units = sources.object_text(item.object);
            // Noted even when the object has no text, so its following segments do not ask again.
            units_of = item.object;
        }
        if (!units) continue;
        // Marks where this text's quads begin, for the transform after the layout.
        const std::size_t first_quad = out.quads.size();
        // One quad a code unit at most: units past the frame's room are not laid out.
        kro_plix::FrameText fitted = item;
        // The inner minimum keeps the unsigned subtraction from wrapping if the list is already
        // over the limit.
        const std::size_t room = MAX_FRAME_QUADS - std::min(out.quads.size(), MAX_FRAME_QUADS);
        const std::size_t start = std::min<std::size_t>(item.first, units->size());
        const std::size_t wanted = std::min<std::size_t>(item.count, units->size() - start);
        // With room for 10 and 25 units wanted, 15 are counted as dropped and the text is cut to
        // 10. These are code units, so some may have had no quad anyway.
        if (wanted > room) {
            dropped += wanted - room;
            fitted.count = static_cast<decltype(fitted.count)>(room);
        }
        kro_text::VectorFont* font = sources.vector_font(item.font);
        // Checked between texts and not between glyphs, so a text begun under the limits is laid
        // out whole and may end above them.
        if (font != nullptr && !glyphs_full &&
            (text.cache_size() >= MAX_GLYPH_PICTURES || state.text_bytes >= MAX_GLYPH_BYTES)) {
            glyphs_full = true;
            if (!std::exchange(state.glyphs_told, true))
                kro_os::print::err("frame: texts past {} glyph pictures or {} MiB of them are not drawn",
                                   MAX_GLYPH_PICTURES, MAX_GLYPH_BYTES >> 20);
        }
        if (font != nullptr && glyphs_full) {
            // Past the glyph pictures' total: vector-font texts wait for the next frame.
        } else if (font != nullptr) {
            const std::size_t end = std::min<std::size_t>(start + fitted.count, units->size());
            const std::span<const std::uint16_t> shown(units->data() + start, end - start);
            const auto glyphs = text.render(*font, shown, item.position[0], item.position[1], pw, ph);
            // corner_of serves only to unpack the colour here; position and texture coordinates
            // are filled in for each corner below.
            const OverlayVertex colour = corner_of({0, 0, 0, 0, 0, kro_plix::packed_colour(item.colour)});
            for (const kro_text::PlacedGlyph& g : glyphs) {
                const std::uint64_t key = text_key(g.key);
                if (!state.text_keys.contains(key)) {
                    const kro_text::GlyphImage* picture = text.cached(g.key);
                    if (picture == nullptr) continue;
                    if (auto uploaded = overlay.set_texture(key, picture->width, picture->height, picture->pixels,
                                                            fmt::format("text {:#x}", item.id));
                        !uploaded) {
                        upload_failed(state, fmt::format("text {:#x}", item.id), uploaded.error());
                        continue;
                    }
                    // Recorded only after a successful upload, so a glyph that failed is tried
                    // again the next time it is drawn.
                    state.text_keys.insert(key);
                    state.text_bytes += picture->pixels.size();
                }
                const float x0 = g.x / sx, x1 = (g.x + static_cast<float>(g.width)) / sx;
                const float y0 = g.y / sy, y1 = (g.y + static_cast<float>(g.height)) / sy;
                OverlayQuad q;
                const std::array<std::array<float, 4>, 4> at = {
                    {{x0, y1, 0, 1}, {x1, y1, 1, 1}, {x0, y0, 0, 0}, {x1, y0, 1, 0}}};
                for (std::size_t k = 0; k < 4; ++k) {
                    q.corners[k] = colour;
                    q.corners[k].x = at[k][0];
                    q.corners[k].y = at[k][1];
                    q.corners[k].u = at[k][2];
                    q.corners[k].v = at[k][3];
                }
                q.key = key;
                q.layer = layer;
                q.blend = MODE_ALPHA;
                out.quads.push_back(q);
            }
        } else if (const kro_formats::FfnFont* disc_font = sources.disc_font(item.font)) {
            const std::uint64_t key = disc_font_key(item.font);
            // The font's picture is uploaded at the first text that uses it and does not count
            // towards the glyph limits. If it cannot be made or uploaded, the text is skipped.
            if (!overlay.has_texture(key)) {
                auto rgba = disc_font->texture_rgba();
                if (!rgba) {
                    upload_failed(state, fmt::format("font {:#x}", item.font), rgba.error().to_string());
                    continue;
                }
                if (auto uploaded =
                        overlay.set_texture(key, disc_font->texture_width, disc_font->texture_height, *rgba,
                                            fmt::format("font {:#x}", item.font));
                    !uploaded) {
                    upload_failed(state, fmt::format("font {:#x}", item.font), uploaded.error());
                    continue;
                }
            }
            for (const auto& glyph : disc_text_quads(fitted, *units, *disc_font, disc_font->texture_width,
                                                     disc_font->texture_height))
                out.quads.push_back(quad_of(glyph, key, layer, MODE_ALPHA));
        }
        const auto t = frame.uv_transform(item.object);
        // Moves only the quads this text added; those before first_quad belong to other items.
        if (!kro_plix::uv_transform_is_identity(t))
            for (std::size_t k = first_quad; k < out.quads.size(); ++k) move_corners(out.quads[k], t);
    }
    if (dropped > 0 && !std::exchange(state.quads_told, true))
        kro_os::print::err("frame: {} more quads than the {} a frame draws; those are not drawn", dropped,
                   MAX_FRAME_QUADS);
    return out;
}

}  // namespace kro_game::fe
