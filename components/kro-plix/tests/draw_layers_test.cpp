// Layer drawing: items by kind, clip records, layout transforms, cameras,
// puppet placement.

#include <bit>
#include <cmath>
#include <utility>

#include <gtest/gtest.h>

#include "kro_plix/frontend.hpp"

using namespace kro_plix;

namespace {

// Fixed measures make the expected sizes easy to work out: n units are 10 * n wide, so "hello" is
// 50 wide, and one line is 12 high.
class FixedFont : public FontMetrics {
public:
    std::int32_t advance(std::uint16_t) const override { return 10; }
    std::int32_t kerning(std::uint16_t, std::uint16_t) const override { return 0; }
    std::int32_t line_height() const override { return 12; }
};

// Knows pictures with ids 1..99 as 16 x 8, and font 3.
class Disc : public DiscResources {
public:
    FixedFont font_;
    std::optional<std::pair<std::uint16_t, std::uint16_t>> texture_size(const TextureRef& r) override {
        if (r.id >= 1 && r.id < 100) return std::pair<std::uint16_t, std::uint16_t>{16, 8};
        return std::nullopt;
    }
    const FontMetrics* font(std::uint32_t id) const override { return id == 3 ? &font_ : nullptr; }
    bool model(const Chooser&) override { return false; }
};

constexpr std::uint32_t LAYER_HASH = 0x77;

// A front end with a single layer at index 0. The tests address objects by their index in
// fe.objects, which is the order in which they were added.
struct Scene {
    FrontEnd fe;
    Disc disc;
    Scene() {
        ScreenLayer l;
        l.name_hash = LAYER_HASH;
        fe.layers.push_back(l);
    }
    // Appends an object and links it by index in the layer's object list and in either its
    // parent's children or the layer's roots. The parent has to exist already, since its child
    // list is written here.
    std::size_t add(std::uint8_t kind, std::optional<std::size_t> parent = std::nullopt, std::uint32_t id = 0) {
        LayerObject o;
        o.kind = kind;
        o.id = id;
        o.parent = parent;
        // The index is taken before the push, so it names the new object. Indexes stay valid when
        // the vector grows, while references to its elements may not.
        const std::size_t i = fe.objects.size();
        fe.objects.push_back(o);
        fe.layers[0].objects.push_back(i);
        if (parent) fe.objects[*parent].children.push_back(i);
        else fe.layers[0].roots.push_back(i);
        return i;
    }
    // Kind 2 draws the picture named in property 188. The default 5 is one that Disc knows; an id
    // outside 1 to 99 has no size there and yields no sprite.
    std::size_t sprite(std::optional<std::size_t> parent = std::nullopt, std::uint32_t picture = 5) {
        const std::size_t i = add(2, parent);
        fe.objects[i].properties[188] = picture;
        return i;
    }
    // The drawn list is new on each call, so layer 0 is not taken for one already drawn and
    // repeated calls act as successive ticks.
    ScreenFrame draw() {
        std::vector<std::size_t> drawn;
        const std::size_t order[] = {0};
        return fe.draw_layers(order, drawn, &disc);
    }
};

// Properties are raw 32-bit words, so a float in them is compared through its bit pattern.
float f32(std::uint32_t bits) { return std::bit_cast<float>(bits); }

}  // namespace

TEST(DrawLayers, ItemsByKindAndLayersOnce) {
    Scene s;
    const std::size_t root = s.sprite();
    s.fe.objects[root].position = {100, 50, 1, 0};
    // Object 40 gets its words from the override keyed by layer hash and object id, and property
    // 192 picks font 3, the one font Disc has.
    const std::size_t text = s.add(3, root, 40);
    s.fe.objects[text].properties[192] = 3;
    s.fe.text_overrides[{LAYER_HASH, 40}] = u"hello";
    s.add(5, root);
    s.add(8, root);
    const std::size_t unknown = s.sprite(root, 500);

    std::vector<std::size_t> drawn;
    // Layer 0 is listed twice and layer 7 does not exist. One pass over layer 0 is expected, with
    // 0 alone recorded in drawn.
    const std::size_t order[] = {0, 0, 7};
    const ScreenFrame f = s.fe.draw_layers(order, drawn, &s.disc);
    EXPECT_EQ(drawn, std::vector<std::size_t>{0});
    ASSERT_EQ(f.sprites.size(), 1u);
    EXPECT_EQ(f.sprites[0].size, (std::array<float, 2>{16, 8}));
    EXPECT_EQ(f.sprites[0].position[0], 100.0f);
    EXPECT_EQ(f.sprites[0].texture_id, 5u);
    EXPECT_EQ(f.sprites[0].layer_hash, LAYER_HASH);
    ASSERT_EQ(f.texts.size(), 1u);
    // The id in the frame is 41, while the object's own id is 40.
    EXPECT_EQ(f.texts[0].id, 41u);
    EXPECT_EQ(f.texts[0].count, 5u);
    // Drawing stores the text's width back in property 212: 5 units at 10 each.
    EXPECT_EQ(s.fe.objects[text].property(212), 50u);
    EXPECT_EQ(f.items3d.size(), 1u);
    EXPECT_EQ(f.particle_objects.size(), 1u);
    // Offsets are kept for all five objects, including the one whose picture is unknown and which
    // gives no sprite.
    EXPECT_EQ(f.offsets.size(), s.fe.objects.size());
    EXPECT_TRUE(f.uv_transforms.empty());
    // The cached picture keys, and none for the unknown picture.
    EXPECT_EQ(s.fe.objects[root].property(0xFF08), 16u | 8u << 16);
    // The size key checked above holds the width in the low 16 bits and the height in the high 16,
    // so 16 x 8 is 0x0008'0010.
    EXPECT_EQ(s.fe.objects[root].property(0xFF00), 0x8000'0000u);
    EXPECT_FALSE(s.fe.objects[unknown].properties.contains(0xFF00));
    // Extents are measured before drawing: sizes known from the last tick.
    EXPECT_EQ(f32(s.fe.objects[root].property(60)), 100.0f);
    EXPECT_EQ(f32(s.fe.objects[root].property(76)), 0.0f);

    // A second call with the same drawn list draws nothing.
    const ScreenFrame again = s.fe.draw_layers(order, drawn, &s.disc);
    // Layer 0 is already in drawn from the first call, and layer 7 still does not exist.
    EXPECT_TRUE(again.sprites.empty());
    // The next tick: the root reaches over its 50-wide text.
    s.draw();
    // The extent covers the children too: the text's 50 exceeds the picture's 16, and below, its
    // height of 12 exceeds the picture's 8.
    EXPECT_EQ(f32(s.fe.objects[root].property(76)), 50.0f);
    EXPECT_EQ(f32(s.fe.objects[root].property(80)), 12.0f);
}

// Objects are numbered 0 to 5 in the order added: the hidden parent and its sprite, the
// self-hidden sprite and its child, then the scaled parent and its sprite.
TEST(DrawLayers, HidingAndLayoutTransforms) {
    Scene s;
    const std::size_t hidden = s.add(0, std::nullopt, 1);
    s.sprite(hidden);
    const std::size_t self_hidden = s.sprite();
    // Flag 0x4 suppresses this sprite alone; its child, object 3, is still drawn. The hidden
    // override on object 0 takes away the whole subtree.
    s.fe.objects[self_hidden].flags = 0x4;
    s.sprite(self_hidden);
    const std::size_t scaled = s.add(0, std::nullopt, 2);
    s.sprite(scaled);
    ObjectOverride hide;
    hide.hidden = true;
    ObjectOverride twice;
    twice.scale = 2.0f;
    s.fe.object_layouts[{LAYER_HASH, 1}] = hide;
    s.fe.object_layouts[{LAYER_HASH, 2}] = twice;
    const ScreenFrame f = s.draw();
    ASSERT_EQ(f.sprites.size(), 2u);
    EXPECT_EQ(f.sprites[0].object, 3u);
    EXPECT_EQ(f.sprites[1].object, 5u);
    ASSERT_FALSE(f.uv_transforms.empty());
    // The first transform belongs to the scaled parent itself, although kind 0 gives no sprite of
    // its own.
    EXPECT_EQ(f.uv_transforms[0].object, scaled);
    EXPECT_EQ(f.offsets.size(), 4u);  // all but the hidden subtree
}

// Nests 17 clipping sprites to go one past what the stack takes, then checks which clip record
// each sprite carries.
TEST(DrawLayers, ClipStackKeepsSeventeenEntries) {
    Scene s;
    std::optional<std::size_t> parent;
    for (int depth = 0; depth < 17; ++depth) {
        const std::size_t i = s.sprite(parent);
        // With 0x2'0000 set the record starts with 1, and with 0x4'0000, used for the last sprite,
        // it starts with 2. The object's width and height become the end of the record.
        s.fe.objects[i].flags = 0x2'0000 | 0x1'0000;
        s.fe.objects[i].width = 20;
        s.fe.objects[i].height = 10;
        parent = i;
    }
    s.sprite(parent);  // inside the 17th clipping object
    const std::size_t after = s.sprite();
    s.fe.objects[after].flags = 0x4'0000 | 0x1'0000;
    s.fe.objects[after].width = 4;
    s.fe.objects[after].height = 4;
    const ScreenFrame f = s.draw();
    // 17 nested sprites, the plain one inside them and the one after: 19.
    ASSERT_EQ(f.sprites.size(), 19u);
    EXPECT_EQ(f.sprites[0].clip, (ClipRect{1, 1, 0, 0, 20, 10}));
    // The second value starts at 1 for the outermost sprite, so the 16th carries 16.
    EXPECT_EQ(f.sprites[15].clip[1], 16);
    EXPECT_EQ(f.sprites[16].clip[1], 16);  // the 17th pushed nothing
    // The innermost sprite clips nothing itself and carries the same number as the 17th, that of
    // the 16th.
    EXPECT_EQ(f.sprites[17].clip[1], 16);
    // A root sprite is no longer under the nested clips. Its number is 18, although 16 is the
    // highest seen among the nested ones.
    EXPECT_EQ(f.sprites[18].clip, (ClipRect{2, 18, 0, 0, 4, 4}));
}

// Covers the limit on particle emitters, the choice between two cameras, the shift a kind 11
// object gives its children, and the look-at direction.
TEST(DrawLayers, EmittersCamerasAndSecondMenus) {
    Scene s;
    for (int i = 0; i < 33; ++i) s.add(8);
    const std::size_t first_camera = s.add(4);
    const std::size_t camera = s.add(4);
    const std::size_t menu = s.add(11);
    s.fe.objects[menu].properties[256] = std::bit_cast<std::uint32_t>(10.0f);
    s.fe.objects[menu].properties[260] = std::bit_cast<std::uint32_t>(20.0f);
    const std::size_t child = s.sprite(menu);
    s.fe.objects[child].position = {50, 50, 0, 0};
    const ScreenFrame f = s.draw();
    // 33 emitters were added, and the frame keeps 32 of them.
    EXPECT_EQ(f.particle_objects.size(), 32u);
    // Of two kind 4 objects, the one added later is the frame's camera.
    EXPECT_EQ(f.camera_object, camera);
    ASSERT_EQ(f.sprites.size(), 1u);
    // Properties 256 and 260 of the menu are subtracted from the child's position: 50 - 10 = 40
    // across and 50 - 20 = 30 down.
    EXPECT_EQ(f.sprites[0].position[0], 40.0f);
    EXPECT_EQ(f.sprites[0].position[1], 30.0f);

    // Look-at: a target 3 right and 4 down gives a unit direction; one at
    // the camera's own position gives zero.
    s.fe.objects[camera].properties[188] = object_handle(first_camera);
    s.fe.objects[first_camera].position = {3, 4, 0, 0};
    CameraView v = s.fe.camera_view(camera);
    // The camera is at the origin, so the offset (3, 4) has length 5 and the direction is (3/5,
    // 4/5).
    EXPECT_FLOAT_EQ(f32(v[8]), 0.6f);
    EXPECT_FLOAT_EQ(f32(v[9]), 0.8f);
    s.fe.objects[first_camera].position = {};
    v = s.fe.camera_view(camera);
    // An offset of length zero cannot be normalised; the view must hold zeros here and not NaN.
    EXPECT_EQ(f32(v[8]), 0.0f);
    EXPECT_EQ(f32(v[9]), 0.0f);
    s.fe.objects[camera].properties[232] = std::bit_cast<std::uint32_t>(1.0f);
    EXPECT_FLOAT_EQ(f32(s.fe.camera_view(camera)[15]), 0.75f);
}

// Walks one puppet through the ways its matrix is built: position alone, position with the
// half-turn flag, and the quaternion form.
TEST(Placement, QuaternionEulerAndHalfTurn) {
    Scene s;
    const std::size_t plain = s.add(0);
    const std::size_t puppet = s.add(6);
    // Object 1 gets an entry in the puppet map. The kind 0 object has none, and its placement is
    // empty.
    s.fe.puppets.try_emplace(puppet);
    EXPECT_FALSE(s.fe.placement(plain).has_value());

    LayerObject& o = s.fe.objects[puppet];
    o.position = {1, 2, 3, 0};
    Mat4 m = *s.fe.placement(puppet);
    // The translation sits in elements 12 to 14, and the rotation part is the identity while no
    // angle or flag is set.
    EXPECT_EQ(m, (Mat4{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1}));
    o.flags = 0x40'0000;
    m = *s.fe.placement(puppet);
    EXPECT_EQ(m[0], -1.0f);
    EXPECT_EQ(m[10], -1.0f);
    // The sine of pi in float is not exactly zero. The small remainder, about 8.7e-8, is part of
    // the expected matrix, so it is compared exactly.
    EXPECT_EQ(m[2], std::bit_cast<float>(0x33BB'BD2Eu));
    EXPECT_EQ(m[12], 1.0f);

    // The quaternion form: the zero quaternion is the identity, the flag no matter.
    o.properties[304] = 1;
    // In this form the translation comes from properties: 224 supplies y, and the position (1, 2,
    // 3) set earlier no longer shows in the matrix.
    o.properties[224] = std::bit_cast<std::uint32_t>(7.0f);
    m = *s.fe.placement(puppet);
    EXPECT_EQ(m, (Mat4{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 7, 0, 1}));

    const ScreenFrame f = s.draw();
    ASSERT_EQ(f.models.size(), 1u);
    // The drawn model carries the same matrix that placement() returned, so both routes have to
    // agree.
    EXPECT_EQ(f.models[0].matrix, m);
    EXPECT_FALSE(f.models[0].pose.has_value());
}

TEST(DrawLayers, PlacementsUnderOtherOverridesMatchARedraw) {
    // A parent at (100, 50) with a sprite child at (10, 10) and a grandchild.
    Scene s;
    const std::size_t parent = s.add(0, std::nullopt, 1);
    s.fe.objects[parent].position = {100, 50, 0, 0};
    const std::size_t child = s.sprite(parent);
    s.fe.objects[child].id = 2;
    s.fe.objects[child].position = {10, 10, 0, 0};
    s.fe.objects[child].properties[200] = 0x10C;  // the low byte is the blend mode
    const std::size_t grandchild = s.sprite(child);
    s.fe.objects[grandchild].id = 3;
    // This is the extra width on each side of the 512-wide screen in a 16:9 window: (1.7778 /
    // 1.3333 - 1) * 256 = 85.33.
    s.fe.widening = {85.333336f, 0.0f};

    const auto over = [](float scale, std::array<float, 2> offset, Pin x, Pin y = {}, bool hidden = false) {
        ObjectOverride o;
        o.scale = scale;
        o.offset = offset;
        o.pin_x = x;
        o.pin_y = y;
        o.hidden = hidden;
        return o;
    };
    using M = std::map<ObjectKey, ObjectOverride>;
    // The cases run from no override through scale, pins, offsets and combinations on parent and
    // child to a hidden child. Indexes 0 and 5 also serve as starting points below, and 2 and 6
    // are used again at the end, so their order matters.
    const M cases[] = {
        {},
        {{{LAYER_HASH, 1}, over(2.0f, {0, 0}, {})}},
        {{{LAYER_HASH, 2}, over(1.0f, {0, 0}, {PinMode::End, 0})}},
        {{{LAYER_HASH, 1}, over(1.0f, {0, 0}, {PinMode::Start, 0})}, {{LAYER_HASH, 2}, over(1.0f, {0, 0}, {PinMode::End, 0})}},
        {{{LAYER_HASH, 1}, over(1.0f, {0, 0}, {PinMode::Stretch, 0}, {PinMode::At, 0.75f})}},
        {{{LAYER_HASH, 1}, over(1.0f, {5, -3}, {})}, {{LAYER_HASH, 2}, over(1.5f, {2, 0}, {PinMode::At, 0.25f})}},
        {{{LAYER_HASH, 2}, over(3.0f, {0, 0}, {}, {}, true)}},
    };
    // From a frame drawn under any one of them, the placements under another
    // are what drawing under that one gives.
    for (const M& from : {cases[0], cases[5]}) {
        // The starting overrides are set again for each case pair's outer round, because the inner
        // loop replaces them with its own.
        s.fe.object_layouts = from;
        const ScreenFrame before = s.draw();
        ASSERT_FALSE(before.sprites.empty());
        // Property 200 is 0x10C; its low byte 0x0C is 12, and the higher bit must not leak into
        // the blend mode.
        EXPECT_EQ(before.sprites.front().blend(), 12);
        for (std::size_t c = 0; c < std::size(cases); ++c) {
            s.fe.object_layouts = cases[c];
            const ScreenFrame redrawn = s.draw();
            // The old frame goes in together with the new overrides. The redraw just made is the
            // reference, so any difference between the two calculations shows here.
            const std::vector<UvTransform> got = s.fe.placements_under(before, cases[c], s.fe.widening);
            // Objects left without a transform must be missing from both lists, so the sizes are
            // compared before the entries are paired by index.
            ASSERT_EQ(got.size(), redrawn.uv_transforms.size()) << "case " << c;
            for (std::size_t i = 0; i < got.size(); ++i) {
                EXPECT_EQ(got[i].object, redrawn.uv_transforms[i].object) << "case " << c;
                for (std::size_t k = 0; k < 4; ++k)
                    EXPECT_NEAR(got[i].value[k], redrawn.uv_transforms[i].value[k], 1e-4) << "case " << c << " " << k;
            }
        }
    }
    // A hidden object and its children get no placement; a scaled one does.
    s.fe.object_layouts.clear();
    const ScreenFrame plain = s.draw();
    const auto got = s.fe.placements_under(plain, cases[6], s.fe.widening);
    EXPECT_TRUE(got.empty());
    const auto end = s.fe.placements_under(plain, cases[2], s.fe.widening);
    ASSERT_EQ(end.size(), 2u);  // the child and the grandchild move with it
    EXPECT_EQ(end[0].object, child);
    // Pinning the child to the end shifts it right by the whole side margin, and value[2] is that
    // shift in x.
    EXPECT_NEAR(end[0].value[2], 85.333336f, 1e-4);
    EXPECT_EQ(end[1].object, grandchild);
}

namespace {

// Counts the measures asked of it.
class CountingFont : public FontMetrics {
public:
    // Mutable because advance() is const, yet each call has to be counted.
    mutable std::size_t advances = 0;
    std::int32_t advance(std::uint16_t) const override {
        ++advances;
        return 10;
    }
    std::int32_t kerning(std::uint16_t, std::uint16_t) const override { return 0; }
    std::int32_t line_height() const override { return 12; }
};

// Its font is a member, so a test can read the count through disc.font_ after drawing.
class CountingDisc : public DiscResources {
public:
    CountingFont font_;
    std::optional<std::pair<std::uint16_t, std::uint16_t>> texture_size(const TextureRef&) override {
        return std::nullopt;
    }
    const FontMetrics* font(std::uint32_t id) const override { return id == 3 ? &font_ : nullptr; }
    bool model(const Chooser&) override { return false; }
};

// Totals the units actually placed in the frame, which may be fewer than the texts contain when
// the glyph limit cuts them.
std::size_t units_in(const ScreenFrame& f) {
    std::size_t n = 0;
    for (const FrameText& t : f.texts) n += t.count;
    return n;
}

}  // namespace

// Three texts of 20'000 units compete for one frame's glyphs. The expectations need
// MAX_FRAME_GLYPHS to be above 20'100, so that the third text appears once the first is short, and
// at most 40'000, so that it is absent before.
TEST(DrawLayers, AFramesTextsStayWithinItsGlyphsAndAreLaidOutOnceWhileUnchanged) {
    Scene s;
    CountingDisc disc;
    for (std::uint32_t id : {40u, 41u, 42u}) {
        const std::size_t t = s.add(3, std::nullopt, id);
        s.fe.objects[t].properties[192] = 3;
        s.fe.text_overrides[{LAYER_HASH, id}] = std::u16string(20'000, u'A');
    }
    // Draws with the counting disc in place of the one inside Scene.
    const auto draw = [&] {
        std::vector<std::size_t> drawn;
        const std::size_t order[] = {0};
        return s.fe.draw_layers(order, drawn, &disc);
    };
    const ScreenFrame first = draw();
    // The first text whole, the second as far as the frame's glyphs reach, the third not at all.
    EXPECT_EQ(units_in(first), MAX_FRAME_GLYPHS);
    EXPECT_TRUE(std::exchange(s.fe.glyphs_cut, false));
    ASSERT_FALSE(first.texts.empty());
    EXPECT_EQ(first.texts.front().object, 0u);
    EXPECT_EQ(first.texts.back().object, 1u);
    // Each unit measured once, and again where a line wraps before it.
    const std::size_t measured = disc.font_.advances;
    EXPECT_GE(measured, MAX_FRAME_GLYPHS);
    // The 5 percent on top leaves room for units measured again at line wraps, but not for a
    // second layout pass.
    EXPECT_LT(measured, MAX_FRAME_GLYPHS + MAX_FRAME_GLYPHS / 20);
    const std::size_t kept = s.fe.text_cache_bytes();
    EXPECT_GT(kept, 0u);
    EXPECT_LE(kept, MAX_TEXT_CACHE_BYTES);

    // The next frame lays nothing out again and draws the same.
    const ScreenFrame second = draw();
    // The font was not asked again, so the whole layout, the cut text included, came from the
    // cache.
    EXPECT_EQ(disc.font_.advances, measured);
    EXPECT_EQ(units_in(second), MAX_FRAME_GLYPHS);
    EXPECT_EQ(second.texts.size(), first.texts.size());
    EXPECT_EQ(s.fe.text_cache_bytes(), kept);

    // A shorter first text: the frame's glyphs now reach the others further.
    // The second text, whole, is the first's old one (same text, font and
    // place): only the new first text and the third are laid out.
    s.fe.text_overrides[{LAYER_HASH, 40}] = std::u16string(100, u'B');
    const ScreenFrame third = draw();
    EXPECT_EQ(units_in(third), MAX_FRAME_GLYPHS);
    EXPECT_EQ(third.texts.back().object, 2u);
    // The new first text takes 100 glyphs and the second 20'000; the third gets what is left.
    const std::size_t third_units = MAX_FRAME_GLYPHS - 20'100;
    // Only the 100 new units and the third text's share are measured. Laying out the second text
    // again would add 20'000 and break the upper bound below.
    EXPECT_GE(disc.font_.advances - measured, 100 + third_units);
    EXPECT_LT(disc.font_.advances - measured, 100 + third_units + third_units / 20);
}

TEST(DrawLayers, AFontWithOtherMeasuresLaysItsTextsOutAgain) {
    // A font whose measures follow its target size, as the packs' vector fonts do.
    class SizedFont : public FontMetrics {
    public:
        std::int32_t width = 10;
        std::int32_t advance(std::uint16_t) const override { return width; }
        std::int32_t kerning(std::uint16_t, std::uint16_t) const override { return 0; }
        std::int32_t line_height() const override { return 12; }
        // The key changes with the width. The disc hands out the same font object each time, so
        // this is what tells the text cache that its measures are stale.
        std::uint64_t measure_key() const override { return static_cast<std::uint64_t>(width); }
    };
    class SizedDisc : public DiscResources {
    public:
        SizedFont font_;
        std::optional<std::pair<std::uint16_t, std::uint16_t>> texture_size(const TextureRef&) override {
            return std::nullopt;
        }
        const FontMetrics* font(std::uint32_t) const override { return &font_; }
        bool model(const Chooser&) override { return false; }
    } disc;
    Scene s;
    const std::size_t t = s.add(3, std::nullopt, 40);
    s.fe.objects[t].properties[192] = 3;
    s.fe.text_overrides[{LAYER_HASH, 40}] = u"hello world";
    // Draws a frame and returns the text width that drawing stored in property 212.
    const auto width = [&] {
        std::vector<std::size_t> drawn;
        const std::size_t order[] = {0};
        (void)s.fe.draw_layers(order, drawn, &disc);
        return s.fe.objects[t].property(212);
    };
    EXPECT_EQ(width(), 110u);
    disc.font_.width = 20;
    // 11 units at 20 each. A layout kept from the first draw would still give 110.
    EXPECT_EQ(width(), 220u);
}
