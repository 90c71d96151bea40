/*
 * Blends two screen frames into one between them, answers lookups on a frame, and turns its
 * sprites into packed vertices and its 3D entries into matrices. ScreenFrame::lerp starts from a
 * copy of the later frame and pairs its entries with the earlier frame's through key maps, so the
 * later frame decides what is present and in what order. The screen helpers work in a 512 by 512
 * space that is widened or heightened to fit the window. sprite_quads lays corners out in that
 * space, and packed_colour finishes each vertex.
 */
#include "kro_plix/draw.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>
#include <unordered_map>

namespace kro_plix {

namespace {

// The frame blends pass the earlier value as a, so a growing t moves toward the later frame.
float mix(float a, float b, float t) { return a + (b - a) * t; }

// The short way round between two angles in radians.
float lerp_angle(float later, float earlier, float t) {
    const float two_pi = 2.0f * std::numbers::pi_v<float>;
    // Adding pi before the remainder and taking it off after brings the difference into -pi..pi.
    // From 6.2 to 0.1 the raw difference is -6.1; plus pi it is -2.96, the next line lifts that to
    // 3.32, and less pi it leaves a step of about +0.18 instead of nearly a full turn back.
    float d = std::fmod(later - earlier + std::numbers::pi_v<float>, two_pi);
    if (d < 0.0f) d += two_pi;
    return earlier + (d - std::numbers::pi_v<float>) * t;
}

// The first index of each key.
template <class T, class Key>
std::unordered_map<Key, std::size_t> first_by(const std::vector<T>& items, Key (*key)(const T&)) {
    std::unordered_map<Key, std::size_t> out;
    out.reserve(items.size());
    // try_emplace leaves a key that is already there alone, so with duplicate keys the lowest
    // index wins.
    for (std::size_t i = 0; i < items.size(); ++i) out.try_emplace(key(items[i]), i);
    return out;
}

std::uint32_t sprite_key(const FrameSprite& s) { return s.id; }
std::uint32_t text_key(const FrameText& t) { return t.id; }
// The id fills the upper 32 bits and the object index is folded into the lower ones, so a match in
// lerp needs both to agree, not the id alone.
std::uint64_t item_key(const FrameItem3d& i) { return (std::uint64_t{i.id} << 32) ^ i.object; }
std::uint64_t model_key(const FrameModel& m) { return (std::uint64_t{m.id} << 32) ^ m.object; }
std::uint32_t palette_key(const FramePalette& p) { return p.id; }

// The channel x 128 truncated, clamped to 0..255; not finite or too large: 0.
std::uint32_t channel(float v) {
    const float p = v * 128.0f;
    // This test must come before the cast below, since converting a float outside the int32 range
    // is undefined. In range, 1.0 gives 128, 2.0 gives 256 and is clamped to 255, and -0.5 gives
    // -64 and is clamped to 0.
    if (!std::isfinite(p) || std::fabs(p) >= 2147483648.0f) return 0;
    return static_cast<std::uint32_t>(std::clamp(static_cast<std::int32_t>(p), 0, 255));
}

float bits_float(std::uint32_t v) { return std::bit_cast<float>(v); }
std::uint32_t float_bits(float f) { return std::bit_cast<std::uint32_t>(f); }

Mat4 rotation_matrix(const std::array<std::array<float, 3>, 3>& r, const std::array<float, 4>& position) {
    Mat4 m{};
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) m[row * 4 + col] = r[row][col];
    // The translation sits in elements 12 to 14; position[3] is not used, and elements 3, 7 and 11
    // stay zero from the initialiser.
    m[12] = position[0], m[13] = position[1], m[14] = position[2], m[15] = 1.0f;
    return m;
}

std::array<std::array<float, 3>, 3> multiply(const std::array<std::array<float, 3>, 3>& a,
                                             const std::array<std::array<float, 3>, 3>& b) {
    std::array<std::array<float, 3>, 3> out{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) out[r][c] = a[r][0] * b[0][c] + a[r][1] * b[1][c] + a[r][2] * b[2][c];
    return out;
}

// The mask's value at (u, v): a bilinear blend of the bytes around it.
float mask_value(std::span<const std::uint8_t> grid, float u, float v) {
    // Maps 0..1 onto a 32-cell axis with half a cell of margin at each end: 0 gives p = 0.5,
    // halfway between cells 0 and 1, and 1 gives 30.5, halfway between cells 30 and 31. A value
    // that is not finite falls back to cell 0 with no blend, so the cast to int stays defined.
    auto axis = [](float c) {
        const float p = 30.0f * c + 0.5f;
        const float whole = std::floor(p);
        const int cell = std::isfinite(whole) ? static_cast<int>(std::clamp(whole, 0.0f, 31.0f)) : 0;
        const int next = std::min(cell + 1, 31);
        const float frac = std::isfinite(p) ? std::clamp(p - whole, 0.0f, 1.0f) : 0.0f;
        return std::tuple{cell, next, frac};
    };
    const auto [x0, x1, fx] = axis(u);
    const auto [y0, y1, fy] = axis(v);
    auto at = [&](int x, int y) {
        // Rows are 32 bytes long. A grid shorter than 32 x 32 reads as 0 past its end, and the
        // largest byte, 255, gives just under 1.
        const auto i = static_cast<std::size_t>(y * 32 + x);
        return i < grid.size() ? static_cast<float>(grid[i]) / 256.0f : 0.0f;
    };
    const float top = mix(at(x0, y0), at(x1, y0), fx);
    const float bottom = mix(at(x0, y1), at(x1, y1), fx);
    return mix(top, bottom, fy);
}

}  // namespace

// Takes the components in the order x, y, z, w and expects unit length; nothing here normalises
// them, so any other length would scale or skew the result.
std::array<std::array<float, 3>, 3> quat_rotation(const Quat& q) {
    const float x = q[0], y = q[1], z = q[2], w = q[3];
    return {{{1 - 2 * y * y - 2 * z * z, 2 * x * y - 2 * z * w, 2 * x * z + 2 * y * w},
             {2 * x * y + 2 * z * w, 1 - 2 * x * x - 2 * z * z, 2 * y * z - 2 * x * w},
             {2 * x * z - 2 * y * w, 2 * y * z + 2 * x * w, 1 - 2 * x * x - 2 * y * y}}};
}

Mat4 FrameItem3d::matrix() const {
    if (uses_quaternion) return rotation_matrix(quat_rotation(rotation), position);
    auto rx = [](float a) {
        return std::array<std::array<float, 3>, 3>{{{1, 0, 0}, {0, std::cos(a), -std::sin(a)}, {0, std::sin(a), std::cos(a)}}};
    };
    auto ry = [](float a) {
        return std::array<std::array<float, 3>, 3>{{{std::cos(a), 0, std::sin(a)}, {0, 1, 0}, {-std::sin(a), 0, std::cos(a)}}};
    };
    auto rz = [](float a) {
        return std::array<std::array<float, 3>, 3>{{{std::cos(a), -std::sin(a), 0}, {std::sin(a), std::cos(a), 0}, {0, 0, 1}}};
    };
    // The product is Y times X times Z, with angles[0], [1] and [2] turning about x, y and z in
    // radians. Changing the order changes the orientation as soon as two of the angles are
    // non-zero.
    return rotation_matrix(multiply(multiply(ry(angles[1]), rx(angles[0])), rz(angles[2])), position);
}

std::optional<Mat4> FrameModel::transform() const {
    // Without the quaternion flag the stored matrix is passed on as it is, and it may be empty, so
    // callers have to check the result.
    if (!uses_quaternion) return matrix;
    return rotation_matrix(quat_rotation(rotation), position);
}

void ScreenFrame::append(ScreenFrame&& other) {
    auto move_all = [](auto& into, auto& from) {
        into.insert(into.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
        from.clear();
    };
    move_all(sprites, other.sprites);
    move_all(texts, other.texts);
    move_all(items3d, other.items3d);
    move_all(models, other.models);
    move_all(particle_objects, other.particle_objects);
    move_all(particles, other.particles);
    move_all(palettes, other.palettes);
    move_all(uv_transforms, other.uv_transforms);
    move_all(offsets, other.offsets);
    // The cut comes after joining, so this frame's own particle objects are kept first and the
    // other's fill what room is left.
    if (particle_objects.size() > MAX_PARTICLE_OBJECTS) particle_objects.resize(MAX_PARTICLE_OBJECTS);
    // The appended frame's camera wins when it has one; otherwise the camera already here stays.
    if (other.camera_object) camera_object = other.camera_object;
    if (other.camera) camera = other.camera;
}

ScreenFrame ScreenFrame::lerp(const ScreenFrame& later, const ScreenFrame& earlier, float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    ScreenFrame out = later;
    // At t = 1 the result is the later frame untouched. Below that, entries found only in the
    // later frame stay as they are, and entries found only in the earlier one do not appear.
    if (t >= 1.0f) return out;

    const auto sprites_before = first_by(earlier.sprites, sprite_key);
    for (FrameSprite& s : out.sprites) {
        const auto it = sprites_before.find(s.id);
        if (it == sprites_before.end()) continue;
        const FrameSprite& e = earlier.sprites[it->second];
        for (int k = 0; k < 2; ++k) {
            // Positions are blended relative to the clip rectangle's corner, then put back on the
            // later corner. If the corner moves from 100 to 200 and the sprite from 110 to 210,
            // the offset is 10 in both frames, so at t = 0.5 the sprite is at 210 and stays in
            // step with its clip, which is not blended.
            const float origin_later = s.clip[2 + k], origin_earlier = e.clip[2 + k];
            s.position[k] = mix(e.position[k] - origin_earlier, s.position[k] - origin_later, t) + origin_later;
            s.size[k] = mix(e.size[k], s.size[k], t);
            s.pivot[k] = mix(e.pivot[k], s.pivot[k], t);
            s.rotation[k] = mix(e.rotation[k], s.rotation[k], t);
        }
        s.position[2] = mix(e.position[2], s.position[2], t);
        for (int k = 0; k < 4; ++k) s.colour[k] = mix(e.colour[k], s.colour[k], t);
        s.angle = mix(e.angle, s.angle, t);
    }

    const auto texts_before = first_by(earlier.texts, text_key);
    for (FrameText& x : out.texts) {
        const auto it = texts_before.find(x.id);
        if (it == texts_before.end()) continue;
        const FrameText& e = earlier.texts[it->second];
        for (int k = 0; k < 4; ++k) x.colour[k] = mix(e.colour[k], x.colour[k], t);
        // The flag holds back only the position; the colour has been blended by now.
        if ((x.object_flags & FLAG_NO_BLEND) != 0) continue;
        for (int k = 0; k < 2; ++k) {
            const float origin_later = x.clip[2 + k], origin_earlier = e.clip[2 + k];
            x.position[k] = mix(e.position[k] - origin_earlier, x.position[k] - origin_later, t) + origin_later;
        }
        x.position[2] = mix(e.position[2], x.position[2], t);
    }

    const auto items_before = first_by(earlier.items3d, item_key);
    for (FrameItem3d& i : out.items3d) {
        const auto it = items_before.find(item_key(i));
        if (it == items_before.end()) continue;
        const FrameItem3d& e = earlier.items3d[it->second];
        for (int k = 0; k < 4; ++k) i.position[k] = mix(e.position[k], i.position[k], t);
        for (int k = 0; k < 3; ++k) i.angles[k] = lerp_angle(i.angles[k], e.angles[k], t);
        // slerp takes the earlier rotation first. When just one of the frames uses a quaternion,
        // the later rotation stays.
        if (i.uses_quaternion && e.uses_quaternion) i.rotation = slerp(e.rotation, i.rotation, t);
    }

    const auto models_before = first_by(earlier.models, model_key);
    for (FrameModel& m : out.models) {
        const auto it = models_before.find(model_key(m));
        if (it == models_before.end()) continue;
        const FrameModel& e = earlier.models[it->second];
        for (int k = 0; k < 4; ++k) m.position[k] = mix(e.position[k], m.position[k], t);
        m.rotation = slerp(e.rotation, m.rotation, t);
        if (m.matrix && e.matrix) {
            // The rotation parts are blended as quaternions, because mixing matrix elements one by
            // one would shrink and skew the axes between the two. The translation in elements 12
            // to 14 is mixed linearly, and the other elements keep the later frame's values.
            const Quat q = slerp(quat_from_matrix(*e.matrix), quat_from_matrix(*m.matrix), t);
            const auto r = quat_rotation(q);
            Mat4& out_m = *m.matrix;
            for (int row = 0; row < 3; ++row)
                for (int col = 0; col < 3; ++col) out_m[row * 4 + col] = r[row][col];
            for (int k = 12; k < 15; ++k) out_m[k] = mix((*e.matrix)[k], out_m[k], t);
        }
        // Pose::lerp is given the later pose first, the reverse of the slerp calls above.
        if (m.pose && e.pose) m.pose = kro_anim::Pose::lerp(*m.pose, *e.pose, t);
    }

    const auto palettes_before = first_by(earlier.palettes, palette_key);
    for (FramePalette& p : out.palettes) {
        const auto it = palettes_before.find(p.id);
        if (it == palettes_before.end()) continue;
        const FramePalette& e = earlier.palettes[it->second];
        // The lists may differ in length, so only the entries that all five have are blended;
        // later ones keep what the later frame showed.
        const std::size_t n = std::min({p.shown.size(), p.from.size(), p.to.size(), e.from.size(), e.to.size()});
        for (std::size_t k = 0; k < n; ++k) {
            const float a = mix(p.from[k], p.to[k], p.blend);
            const float b = mix(e.from[k], e.to[k], e.blend);
            // The two frames' colours are averaged half and half, whatever t is. With 0 to 200 at
            // blend 0.5 now (100) and at 0.25 before (50), the shown byte is 75.
            p.shown[k] = static_cast<std::uint8_t>(std::clamp(mix(a, b, 0.5f), 0.0f, 255.0f));
        }
    }

    if (later.camera && earlier.camera) {
        CameraView c = *later.camera;
        const CameraView& e = *earlier.camera;
        // A CameraView holds floats as raw bits, so each value has to be unpacked, mixed and
        // packed again; mixing the integers would give nonsense.
        auto blend = [&](int k) { c[k] = float_bits(mix(bits_float(e[k]), bits_float(c[k]), t)); };
        for (int k = 0; k < 8; ++k) blend(k);
        for (int k = 8; k < 12; ++k) blend(k);
        const float dx = bits_float(c[8]), dy = bits_float(c[9]), dz = bits_float(c[10]);
        const float len = std::sqrt(dx * dx + dy * dy + dz * dz);
        // Mixing two unit directions gives a shorter one, so elements 8 to 10 are brought back to
        // unit length. If they cancel out, the zero vector is left, which avoids dividing by zero.
        if (len > 0.0f) c[8] = float_bits(dx / len), c[9] = float_bits(dy / len), c[10] = float_bits(dz / len);
        // Elements 12 and 13 are blended only if element 12 is non-zero in both frames; otherwise
        // both are set to zero. The test has to come before blend(12), which overwrites c[12].
        if (bits_float(c[12]) != 0.0f && bits_float(e[12]) != 0.0f) {
            blend(12);
            blend(13);
        } else {
            c[12] = c[13] = float_bits(0.0f);
        }
        for (int k = 14; k < 18; ++k) blend(k);
        out.camera = c;
    }
    return out;
}

std::optional<std::pair<std::span<const std::uint8_t>, std::uint32_t>> ScreenFrame::palette(std::uint32_t id) const {
    for (const FramePalette& p : palettes)
        if (p.id == id) return std::pair{std::span<const std::uint8_t>(p.shown), p.id};
    return std::nullopt;
}

std::array<float, 4> ScreenFrame::uv_transform(std::uint64_t object) const {
    for (const UvTransform& u : uv_transforms)
        if (u.object == object) return u.value;
    // Scale 1, 1 and offset 0, 0: objects without an entry are drawn unmoved, which is why the
    // walk can leave identity transforms out.
    return {1, 1, 0, 0};
}

bool uv_transform_is_identity(const std::array<float, 4>& t) {
    return t[0] == 1.0f && t[1] == 1.0f && t[2] == 0.0f && t[3] == 0.0f;
}

std::uint32_t packed_colour(const std::array<float, 4>& colour) {
    // Alpha is doubled where the colours are not: 1.0 gives 128 x 2 = 256, capped to 255, while a
    // colour of 1.0 packs as 128. From the top byte down the order is alpha, then colour[0], [1]
    // and [2].
    const std::uint32_t a = std::min<std::uint32_t>(channel(colour[3]) * 2, 255);
    return (a << 24) | (channel(colour[0]) << 16) | (channel(colour[1]) << 8) | channel(colour[2]);
}

std::array<float, 4> screen_view_rect(std::uint32_t width, std::uint32_t height) {
    // The window's shape relative to 4:3, with a zero side counted as 1. For 1920 x 1080 it is
    // about 1.333, so dx is about 85.3 and the rect runs from -85.3 to 597.3 across and 0 to 512
    // down. A window taller than 4:3 grows up and down instead.
    const float r = static_cast<float>(width == 0 ? 1 : width) / static_cast<float>(height == 0 ? 1 : height) /
                    1.3333334f;
    float dx = 0.0f, dy = 0.0f;
    if (r >= 1.0f) dx = (r - 1.0f) * 256.0f;
    else dy = (1.0f / r - 1.0f) * 256.0f;
    return {-dx, -dy, 512.0f + dx, 512.0f + dy};
}

std::pair<std::uint32_t, std::uint32_t> screen_pixel_size(const std::array<float, 4>& rect, std::uint32_t width,
                                                          std::uint32_t height) {
    auto side = [](std::uint32_t pixels, float span) -> std::uint32_t {
        // Gives the pixels covered by the 512-unit square itself. For the 1920 x 1080 rect the
        // width span is about 682.7, so 1920 x 512 / 682.7 gives 1440, next to a height of 1080.
        // The result is at least 1 and stops at the largest 32-bit value, since casting a larger
        // float is undefined.
        const float v = std::round(static_cast<float>(pixels) * 512.0f / span);
        std::uint32_t out = 0;
        if (std::isnan(v) || v <= 0.0f) out = 0;
        else if (v >= 4294967295.0f) out = 4294967295u;
        else out = static_cast<std::uint32_t>(v);
        return out == 0 ? 1 : out;
    };
    return {side(width, rect[2] - rect[0]), side(height, rect[3] - rect[1])};
}

std::array<QuadVertex, 4> sprite_quads(const FrameSprite& s, std::uint16_t texture_width,
                                       std::uint16_t texture_height, std::optional<SpriteMask> mask) {
    const float x = s.position[0], y = s.position[1], w = s.size[0], h = s.size[1];
    std::array<std::array<float, 2>, 4> corners;
    if ((s.flags & FLAG_CENTRED_SHAPE) != 0) {
        // Here the position is the centre, and rotation[0] and [1] act as sine and cosine. With 0
        // and 1 and a size of 100 x 100, the corners lie 37.5 to the sides and 50 up and down. The
        // 0.375 is 0.5 x 3/4: at 4:3 a unit across is 4/3 as long as a unit down, so the shape
        // keeps its proportions.
        const float ux = 0.375f * w * s.rotation[1], uy = -0.5f * w * s.rotation[0];
        const float vx = 0.375f * h * s.rotation[0], vy = 0.5f * h * s.rotation[1];
        corners = {{{x - ux - vx, y - uy - vy}, {x + ux - vx, y + uy - vy}, {x - ux + vx, y - uy + vy},
                    {x + ux + vx, y + uy + vy}}};
    } else {
        corners = {{{x, y + h}, {x + w, y + h}, {x, y}, {x + w, y}}};
        if (s.angle != 0.0f) {
            const float px = x + s.pivot[0], py = y + s.pivot[1];
            const float c = std::cos(s.angle), sn = std::sin(s.angle);
            for (auto& [cx, cy] : corners) {
                // Both differences are taken before cx is overwritten, since cy needs the old one
                // too. The pivot is measured from the sprite's position.
                const float dx = cx - px, dy = cy - py;
                cx = px + dx * c - dy * sn;
                cy = py + dx * sn + dy * c;
            }
        }
    }
    const float z = std::clamp(s.position[2], -1.0f, 1.0f);
    const auto u0 = static_cast<std::uint32_t>(s.uv_origin[0] & 0xFFF);
    const auto v0 = static_cast<std::uint32_t>(s.uv_origin[1] & 0xFFF);
    // Texture coordinates count 0x1000 for the whole picture, so 0x800 / width is half a texel. At
    // width 64 that is 32, and u runs from 32 to 4064, keeping samples off the neighbouring edge.
    // With the origin masked to 12 bits, the largest sum still fits the vertex's 16 bits.
    const std::uint32_t hu = texture_width == 0 ? 0 : 0x800u / texture_width;
    const std::uint32_t hv = texture_height == 0 ? 0 : 0x800u / texture_height;
    const std::array<std::array<std::uint32_t, 2>, 4> uv = {{{u0 + hu, v0 + 0x1000 - hv},
                                                             {u0 + 0x1000 - hu, v0 + 0x1000 - hv},
                                                             {u0 + hu, v0 + hv},
                                                             {u0 + 0x1000 - hu, v0 + hv}}};
    // The mask counts only for a sprite that asks for it and belongs to the mask's layer. It is
    // sampled once at each corner and scales that corner's alpha.
    const bool masked = (s.flags & FLAG_MASKED) != 0 && mask && mask->layer_hash == s.layer_hash;
    std::array<QuadVertex, 4> out;
    for (std::size_t k = 0; k < 4; ++k) {
        std::array<float, 4> colour = s.colour;
        if (masked) colour[3] *= mask_value(mask->grid, corners[k][0] / 512.0f, corners[k][1] / 512.0f);
        out[k] = {corners[k][0], corners[k][1], z, static_cast<std::uint16_t>(uv[k][0]),
                  static_cast<std::uint16_t>(uv[k][1]), packed_colour(colour)};
    }
    return out;
}

}  // namespace kro_plix
