#pragma once
// The screen frame: everything the front end draws in one tick, detached
// from the front end's state, in the 512 x 512 screen; its blending between
// two ticks and the host's quads of sprites.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "kro_anim/pose.hpp"
#include "kro_plix/spline.hpp"

namespace kro_plix {

// Mode, serial, x, y, width, height.
using ClipRect = std::array<std::uint16_t, 6>;
inline constexpr ClipRect ROOT_CLIP = {0, 0, 0, 0, 512, 512};

// A sprite's position does not blend when its object's flags hold it.
inline constexpr std::uint32_t FLAG_NO_BLEND = 0x10;
inline constexpr std::uint32_t FLAG_MASKED = 0x4000;
inline constexpr std::uint32_t FLAG_CENTRED_SHAPE = 0x80'0000;

struct FrameSprite {
    std::array<float, 4> position{};
    std::array<float, 4> colour{1, 1, 1, 1};
    std::uint64_t object = 0;
    std::array<float, 2> size{};
    std::array<float, 2> pivot{};
    std::uint32_t id = 0;
    std::array<float, 2> rotation{};
    float angle = 0.0f;
    std::uint32_t resource = 0;
    std::uint32_t texture_id = 0, texture_kind = 0, texture_extra = 0;  // the picture's id, bank and variant
    std::uint32_t flags = 0;
    std::array<std::uint16_t, 2> uv_origin{};  // low 12 bits used
    ClipRect clip = ROOT_CLIP;
    std::uint32_t layer_hash = 0;
    std::uint32_t palette = 0;
    std::uint8_t palette_byte = 0;

    // The blend mode: the first of the colour bytes.
    std::uint8_t blend() const { return static_cast<std::uint8_t>(palette); }
};

struct FrameText {
    std::array<float, 4> position{};
    std::array<float, 4> colour{1, 1, 1, 1};
    std::uint64_t object = 0;
    std::uint32_t id = 0;  // object id + segment count - segment number
    std::uint32_t font = 0;
    std::uint32_t resource = 0;
    std::uint32_t object_flags = 0;
    std::uint32_t text_flags = 0;
    ClipRect clip = ROOT_CLIP;
    std::uint32_t layer_hash = 0;
    std::uint16_t first = 0, count = 0;  // the segment of the laid-out text
};

struct FrameItem3d {
    std::array<float, 4> position{};
    Quat rotation{0, 0, 0, 1};
    std::uint64_t object = 0;
    std::uint32_t id = 0;
    std::array<float, 3> angles{};
    bool uses_quaternion = false;
    std::uint32_t model = 0;     // the model resource id
    std::uint32_t resource = 0;
    std::uint32_t extra = 0;     // the object's key 192, for the host
    ClipRect clip = ROOT_CLIP;

    // Rotation, then translation by the position, for row vectors.
    Mat4 matrix() const;
};

struct FrameModel {
    std::optional<kro_anim::Pose> pose;
    std::uint64_t object = 0;
    std::array<float, 4> position{};
    Quat rotation{0, 0, 0, 1};
    std::optional<Mat4> matrix;  // row-major, translation in the bottom row
    std::uint32_t id = 0;
    bool uses_quaternion = false;
    ClipRect clip = ROOT_CLIP;

    std::optional<Mat4> transform() const;
};

struct QuadVertex {
    float x = 0, y = 0, z = 0;
    std::uint16_t u = 0, v = 0;  // 1/4096 of the texture
    std::uint32_t colour = 0;
    friend bool operator==(const QuadVertex&, const QuadVertex&) = default;
};

// One particle: its square, the emitter and the template's picture.
struct FrameParticle {
    std::array<QuadVertex, 4> vertices{};
    std::uint64_t object = 0;  // the emitter
    std::uint32_t texture_id = 0, texture_bank = 0;
    std::uint8_t variant = 0;
    std::uint32_t resource = 0;
    std::uint32_t colour_bytes = 0;  // the template's first four colour bytes
    std::uint8_t colour_byte = 0;    // and its fifth
};

struct FramePalette {
    std::vector<std::uint8_t> from, to, shown;  // 1024 bytes each, 32 x 32 in rows of 32
    std::uint32_t id = 0;                       // the layer's name hash
    float blend = 0.0f;
};

struct UvTransform {
    std::uint64_t object = 0;
    std::array<float, 4> value{1, 1, 0, 0};  // scale x, scale y, offset x, offset y
};

struct FrameOffset {
    std::uint64_t object = 0;
    std::array<float, 2> offset{};
};

// 18 words: position (4), keys 212..224 (4), direction (3) and a fourth
// value, keys 244 and 248, field of view and its vertical part, keys 236 and 240.
using CameraView = std::array<std::uint32_t, 18>;

struct ScreenFrame {
    std::optional<std::uint64_t> camera_object;
    std::vector<FrameSprite> sprites;
    std::vector<FrameText> texts;
    std::vector<FrameItem3d> items3d;
    std::vector<FrameModel> models;
    std::vector<std::uint64_t> particle_objects;
    std::vector<FrameParticle> particles;
    std::vector<FramePalette> palettes;
    std::vector<UvTransform> uv_transforms;
    std::vector<FrameOffset> offsets;
    std::optional<CameraView> camera;

    // Moves the other frame's items after these; keeps 32 particle objects.
    void append(ScreenFrame&& other);
    // `later` with each item blended toward its partner in `earlier`.
    static ScreenFrame lerp(const ScreenFrame& later, const ScreenFrame& earlier, float t);
    // The shown buffer of the first palette with the id.
    std::optional<std::pair<std::span<const std::uint8_t>, std::uint32_t>> palette(std::uint32_t id) const;
    std::array<float, 4> uv_transform(std::uint64_t object) const;
};

inline constexpr std::size_t MAX_PARTICLE_OBJECTS = 32;

bool uv_transform_is_identity(const std::array<float, 4>& t);
// 0xAARRGGBB: each channel x 128, alpha then doubled, clamped to 255.
std::uint32_t packed_colour(const std::array<float, 4>& colour);
// The rotation rows of a quaternion.
std::array<std::array<float, 3>, 3> quat_rotation(const Quat& q);

// x0, y0, x1, y1 of the screen seen by a window of that pixel size.
std::array<float, 4> screen_view_rect(std::uint32_t width, std::uint32_t height);
// The window's pixel size of the whole 512 x 512 screen.
std::pair<std::uint32_t, std::uint32_t> screen_pixel_size(const std::array<float, 4>& rect, std::uint32_t width,
                                                          std::uint32_t height);

// A wipe mask: a 32 x 32 grid and the layer it belongs to.
struct SpriteMask {
    std::span<const std::uint8_t> grid;
    std::uint32_t layer_hash = 0;
};

// Left-bottom, right-bottom, left-top, right-top.
std::array<QuadVertex, 4> sprite_quads(const FrameSprite& sprite, std::uint16_t texture_width,
                                       std::uint16_t texture_height, std::optional<SpriteMask> mask);

}  // namespace kro_plix
