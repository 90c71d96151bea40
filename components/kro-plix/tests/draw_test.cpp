// The screen frame: blending two ticks, packed colours, the visible screen
// and sprite quads.

#include <bit>
#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "kro_plix/draw.hpp"

using namespace kro_plix;

// Full colour packs to 0x80 per channel and full alpha to 0xFF, in the order alpha, red, green,
// blue. Colour may therefore go above 1: 3 clamps to 0xFF, while -1 and NaN give 0. A red of 1e30
// also packs to 0 and does not clamp like 3.
TEST(ScreenFrame, PackedColours) {
    struct Case {
        std::array<float, 4> colour;
        std::uint32_t want;
    };
    const float nan = std::nanf("");
    for (const Case& c : {Case{{1, 1, 1, 1}, 0xFF80'8080}, Case{{0.5f, 0.5f, 0.5f, 0.5f}, 0x8040'4040},
                          Case{{3, -1, nan, 10}, 0xFFFF'0000}, Case{{1e30f, 0, 0, 0}, 0}})
        EXPECT_EQ(packed_colour(c.colour), c.want) << std::hex << c.want;
}

// A 4:3 window shows exactly 512 x 512 units. A wider one keeps the height and gains the same
// margin left and right, here 85.33 units for 16:9.
TEST(ScreenFrame, VisibleScreenOfAWindow) {
    EXPECT_EQ(screen_view_rect(1024, 768), (std::array<float, 4>{0, 0, 512, 512}));
    const float dx = (1920.0f / 1080.0f / 1.3333334f - 1.0f) * 256.0f;
    const auto wide = screen_view_rect(1920, 1080);
    EXPECT_FLOAT_EQ(wide[0], -dx);
    EXPECT_FLOAT_EQ(wide[2], 512 + dx);
    EXPECT_EQ(wide[1], 0.0f);
    const auto tall = screen_view_rect(100, 0);  // a height of 0 counts as 1
    EXPECT_EQ(tall[1], 0.0f);
    // 100 / 1 is a very wide window, so the margin formula is the same as above.
    EXPECT_FLOAT_EQ(tall[0], -(100.0f / 1.3333334f - 1.0f) * 256.0f);
    EXPECT_EQ(screen_pixel_size({0, 0, 512, 512}, 1024, 768), (std::pair<std::uint32_t, std::uint32_t>{1024, 768}));
    EXPECT_EQ(screen_pixel_size(wide, 1920, 1080).second, 1080u);
    // An empty view or window still comes out as at least one pixel each way.
    EXPECT_EQ(screen_pixel_size({0, 0, 0, 512}, 0, 0), (std::pair<std::uint32_t, std::uint32_t>{1, 1}));
}

// Corners come in the order bottom left, bottom right, top left, top right, with y growing
// downwards.
TEST(ScreenFrame, SpriteQuadOfTheSizedSprite) {
    FrameSprite s;
    s.position = {100, 50, 0, 0};
    s.size = {16, 8};
    const auto q = sprite_quads(s, 64, 32, std::nullopt);
    const std::uint32_t white = 0xFF80'8080;
    // Texture coordinates run to 4096 across the picture and are drawn in by half a texel: 4096 /
    // 64 / 2 = 32 in u and 4096 / 32 / 2 = 64 in v, hence 4064 and 4032 at the far edges.
    EXPECT_EQ(q[0], (QuadVertex{100, 58, 0, 32, 4032, white}));
    EXPECT_EQ(q[1], (QuadVertex{116, 58, 0, 4064, 4032, white}));
    EXPECT_EQ(q[2], (QuadVertex{100, 50, 0, 32, 64, white}));
    EXPECT_EQ(q[3], (QuadVertex{116, 50, 0, 4064, 64, white}));

    // A quarter turn about the pivot at the top-left corner.
    s.angle = std::numbers::pi_v<float> / 2;
    const auto r = sprite_quads(s, 0, 0, std::nullopt);
    EXPECT_NEAR(r[3].x, 100.0f, 1e-4f);  // (116, 50) turns to (100, 66)
    EXPECT_NEAR(r[3].y, 66.0f, 1e-4f);
    EXPECT_NEAR(r[1].x, 92.0f, 1e-4f);  // (116, 58) to (92, 66)
    // With a texture size of 0 there is no half texel to draw in, so the full range 0 to 0x1000 is
    // used.
    EXPECT_EQ(r[0].u, 0u);
    EXPECT_EQ(r[1].u, 0x1000u);

    // A masked sprite takes its alpha from the wipe mask of its layer.
    std::vector<std::uint8_t> grid(1024, 128);
    s.angle = 0;
    s.flags = FLAG_MASKED;
    s.layer_hash = 7;
    // A grid filled with 128 puts 0x80 in the alpha byte and leaves the colour bytes alone. The
    // mask applies by layer hash, so the one for layer 8 has no effect on this sprite.
    EXPECT_EQ(sprite_quads(s, 64, 32, SpriteMask{grid, 7})[0].colour, 0x8080'8080u);
    EXPECT_EQ(sprite_quads(s, 64, 32, SpriteMask{grid, 8})[0].colour, white);
}

// Items with the same id in both frames are blended; one found only in the later frame keeps its
// values.
TEST(ScreenFrame, LerpBlendsPartnersByTheirIds) {
    ScreenFrame earlier, later;
    FrameSprite a;
    a.id = 1;
    a.position = {0, 0, 0, 0};
    a.colour = {0, 0, 0, 0};
    a.angle = 350.0f * std::numbers::pi_v<float> / 180.0f;
    FrameSprite b = a;
    b.position = {10, 20, 0.5f, 3};
    b.colour = {1, 1, 1, 1};
    b.angle = 10.0f * std::numbers::pi_v<float> / 180.0f;
    earlier.sprites = {a};
    FrameSprite lonely;
    lonely.id = 2;
    lonely.position = {5, 5, 0, 0};
    later.sprites = {b, lonely};

    FrameItem3d e3, l3;
    e3.id = l3.id = 9;
    e3.angles = {350.0f * std::numbers::pi_v<float> / 180.0f, 0, 0};
    l3.angles = {10.0f * std::numbers::pi_v<float> / 180.0f, 0, 0};
    earlier.items3d = {e3};
    later.items3d = {l3};

    FramePalette pe, pl;
    pe.id = pl.id = 4;
    // With a blend of 1 the earlier palette stands at its to value, 100; with a blend of 0 the
    // later one stands at its from value, 200.
    pe.from.assign(1024, 0), pe.to.assign(1024, 100), pe.shown.assign(1024, 0), pe.blend = 1.0f;
    pl.from.assign(1024, 200), pl.to.assign(1024, 0), pl.shown.assign(1024, 0), pl.blend = 0.0f;
    earlier.palettes = {pe};
    later.palettes = {pl};

    const ScreenFrame half = ScreenFrame::lerp(later, earlier, 0.5f);
    // z blends like x and y: halfway from 0 to 0.5 is 0.25.
    EXPECT_EQ(half.sprites[0].position, (std::array<float, 4>{5, 10, 0.25f, 3}));  // w keeps the later value
    EXPECT_EQ(half.sprites[0].colour[1], 0.5f);
    EXPECT_EQ(half.sprites[1].position, lonely.position);
    // Through 0 (here 360) degrees, not 180.
    EXPECT_NEAR(std::remainder(half.items3d[0].angles[0], 2 * std::numbers::pi_v<float>), 0.0f, 1e-5f);
    EXPECT_EQ(half.palettes[0].shown[0], 150);             // midpoint of 200 and 100

    const ScreenFrame start = ScreenFrame::lerp(later, earlier, 0.0f);
    EXPECT_EQ(start.sprites[0].position[0], 0.0f);
    EXPECT_EQ(start.palettes[0].shown[5], 150);  // the midpoint whatever t is
    EXPECT_EQ(ScreenFrame::lerp(later, earlier, 1.0f).sprites[0].position[0], 10.0f);

    // Sprites blend relative to their clip origin.
    earlier.sprites[0].clip = {1, 0, 100, 0, 50, 50};
    earlier.sprites[0].position = {110, 0, 0, 0};
    later.sprites[0].clip = {1, 0, 200, 0, 50, 50};
    later.sprites[0].position = {210, 0, 0, 0};
    // Both sprites are 10 right of their clip origins, so the blend is 10 from the later origin:
    // 200 + 10. Blending the raw positions would give 160.
    EXPECT_EQ(ScreenFrame::lerp(later, earlier, 0.5f).sprites[0].position[0], 210.0f);
}

// Models pair up by id and object together, and their poses blend joint by joint, with angles
// taking the short way round.
TEST(ScreenFrame, LerpBlendsThePosesOfMatchedModels) {
    const float deg = std::numbers::pi_v<float> / 180.0f;
    kro_anim::Pose early = kro_anim::Pose::create({{0, 0, 0}}, {{1, 1, 1}}, {});
    early.rotation = {kro_anim::Vec3f{350 * deg, 0, 0}};
    kro_anim::Pose late = kro_anim::Pose::create({{4, 8, 0}}, {{1, 1, 1}}, {});
    late.rotation = {kro_anim::Vec3f{10 * deg, 0, 0}};
    FrameModel e, l, lone;
    e.id = l.id = lone.id = 3;
    e.object = l.object = 7;
    lone.object = 8;  // the same id on another object is no partner
    e.pose = early;
    l.pose = late;
    lone.pose = late;
    ScreenFrame earlier, later;
    earlier.models = {e};
    later.models = {l, lone};
    const ScreenFrame half = ScreenFrame::lerp(later, earlier, 0.5f);
    ASSERT_TRUE(half.models[0].pose.has_value());
    EXPECT_EQ(half.models[0].pose->translation[0], (kro_anim::Vec3f{2, 4, 0}));
    EXPECT_NEAR(std::remainder((*half.models[0].pose->rotation[0])[0], 2 * std::numbers::pi_v<float>), 0.0f, 1e-5f);
    // The unpaired model keeps the later pose, where its partner above came to (2, 4, 0).
    EXPECT_EQ(half.models[1].pose->translation[0], (kro_anim::Vec3f{4, 8, 0}));
    // Without an earlier pose the later one stays.
    earlier.models[0].pose.reset();
    EXPECT_EQ(ScreenFrame::lerp(later, earlier, 0.5f).models[0].pose->translation[0], (kro_anim::Vec3f{4, 8, 0}));
}

// Checks appending one frame to another, cameras blended between ticks, and the matrix of a 3D
// item.
TEST(ScreenFrame, AppendTransformsAndCamera) {
    ScreenFrame f, g;
    g.particle_objects.assign(40, 3);
    g.uv_transforms = {{5, {2, 2, 0, 0}}};
    g.camera_object = 6;
    f.append(std::move(g));
    // 40 entries come in, and the merged frame keeps 32.
    EXPECT_EQ(f.particle_objects.size(), 32u);
    EXPECT_TRUE(g.uv_transforms.empty());
    EXPECT_EQ(f.camera_object, std::optional<std::uint64_t>{6});
    EXPECT_EQ(f.uv_transform(5), (std::array<float, 4>{2, 2, 0, 0}));
    // Object 4 has no entry, and the lookup answers with the identity.
    EXPECT_TRUE(uv_transform_is_identity(f.uv_transform(4)));

    ScreenFrame a, b;
    CameraView ca{}, cb{};
    ca[8] = std::bit_cast<std::uint32_t>(1.0f);
    cb[9] = std::bit_cast<std::uint32_t>(1.0f);
    ca[12] = std::bit_cast<std::uint32_t>(2.0f);
    cb[12] = 0;
    a.camera = ca;
    b.camera = cb;
    const CameraView c = *ScreenFrame::lerp(b, a, 0.5f).camera;
    // The plain average of (1, 0) and (0, 1) is (0.5, 0.5), of length 0.707; scaled back to length
    // 1, each part is sqrt(0.5).
    EXPECT_NEAR(std::bit_cast<float>(c[8]), std::sqrt(0.5f), 1e-6f);  // the direction stays a unit vector
    // Slot 12 takes the later camera's 0, not the average of 2 and 0.
    EXPECT_EQ(std::bit_cast<float>(c[12]), 0.0f);

    FrameItem3d item;
    item.position = {1, 2, 3, 0};
    item.angles = {0, std::numbers::pi_v<float> / 2, 0};
    const Mat4 m = item.matrix();
    EXPECT_NEAR(m[2], 1.0f, 1e-6f);  // Ry's first row is (cos, 0, sin)
    EXPECT_EQ(m[12], 1.0f);
    EXPECT_EQ(m[15], 1.0f);
}
