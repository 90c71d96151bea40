/*
 * Checks how build_screen turns a ScreenFrame into a list of quads and into texture uploads on an
 * overlay. Frames are filled by hand, or in one test produced by running a small assembled layer
 * through the screen flow. FakeSources supplies images, texts and fonts, and RecordingOverlay logs
 * uploads and removals for the assertions. What was uploaded or told is carried from call to call
 * by the overlay, text layer and ScreenState, so tests of repeated frames pass the same three
 * again, while table-driven tests make new ones for each case.
 */
#include "kro_game/frontend/fe_draw.hpp"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>

#include <gtest/gtest.h>

#include "fe_fixture.hpp"
#include "kro_formats/name_hash.hpp"
#include "kro_plix/frontend.hpp"
#include "kro_plix/screens.hpp"
#include "kro_testkit/flow_writer.hpp"
#include "kro_testkit/vso_asm.hpp"

namespace {

using namespace kro_game::fe;
using kro_plix::FrameSprite;
using kro_plix::FrameText;
using kro_plix::ScreenFrame;
using namespace kro_game_test;

// The default layer hash equals the one text() sets, so sprites and texts share a layer unless a
// test passes another hash. Two sprites from here also have the same position and size, which lets
// a test use one as the baseline for the other.
FrameSprite sprite(std::uint32_t texture, std::uint32_t layer_hash = 7) {
    FrameSprite s;
    s.texture_id = texture;
    s.position = {100, 100, 0, 0};
    s.size = {64, 32};
    s.layer_hash = layer_hash;
    return s;
}

// The object is the index under which the test stores the string in src.texts. first and count
// select code units, and the default count of 0xFFFF reaches past the end of a short text, so all
// of it is drawn.
FrameText text(std::uint64_t object, std::uint32_t font, std::uint16_t first = 0, std::uint16_t count = 0xFFFF) {
    FrameText t;
    t.object = object;
    t.font = font;
    t.position = {40, 60, 0, 0};
    t.colour = {1, 1, 1, 1};
    t.first = first;
    t.count = count;
    t.layer_hash = 7;
    return t;
}

enum class Kind { White, Image, Text, DiscFont, Other };
// Image and text keys are recognised by clearing the bits that vary inside their range. A disc
// font key keeps the font id in its low 32 bits, so only the high half is compared. A key outside
// these ranges, such as the movie's, becomes Other.
Kind kind_of(std::uint64_t key) {
    if (key == kro_render::FE_KEY_WHITE) return Kind::White;
    if ((key & ~kro_render::FE_IMAGE_BITS) == kro_render::FE_KEYS_IMAGE) return Kind::Image;
    if ((key & ~kro_render::FE_TEXT_BITS) == kro_render::FE_KEYS_TEXT) return Kind::Text;
    if ((key >> 32) == (kro_render::FE_KEYS_DISC_FONT >> 32)) return Kind::DiscFont;
    return Kind::Other;
}

// A kind with no quads gets no entry at all. Callers can therefore use contains() to check
// absence, and at() throws when an expected kind is missing.
std::map<Kind, std::size_t> count_kinds(const Screen& s) {
    std::map<Kind, std::size_t> out;
    for (const auto& q : s.quads) ++out[kind_of(q.key)];
    return out;
}

}  // namespace

TEST(FeDraw, KeysOfEachKindStayInTheirRangesInsideTheHostsRange) {
    for (const char* name : {"", "a", "menu/title.png", "res:1A:10"}) {
        const std::uint64_t k = image_key(name);
        EXPECT_EQ(kind_of(k), Kind::Image) << name;
        EXPECT_LT(k, kro_render::OVERLAY_KEYS_HUD);
    }
    for (std::uint64_t face : {0ull, 1ull, ~0ull}) {
        // The large values and the all-ones fields would spill into the bits above the text range
        // if the key were not masked, and kind_of would then no longer answer Text.
        const std::uint64_t k = text_key({face, 96, 65535, 3, 1, ~0ull});
        EXPECT_EQ(kind_of(k), Kind::Text);
        EXPECT_LT(k, kro_render::OVERLAY_KEYS_HUD);
    }
    // With all 32 bits of the id set, the high half of the key must still be the disc font's.
    EXPECT_EQ(kind_of(disc_font_key(0xFFFF'FFFF)), Kind::DiscFont);
    EXPECT_EQ(kind_of(kro_render::FE_KEY_MOVIE), Kind::Other);
    // The same name always gives the same key; names differ.
    EXPECT_EQ(image_key("pic1"), image_key("pic1"));
    EXPECT_NE(image_key("pic1"), image_key("pic2"));
}

TEST(FeDraw, RecordingOverlayCountsQuadsPerKindOfASyntheticFrame) {
    FakeSources src;
    src.images[1] = picture(8, 8);
    src.images[2] = picture(16, 8);
    src.vector = sans();
    ASSERT_TRUE(src.vector) << "DejaVu Sans is installed by the install script";
    add_bitmap_font(src);
    src.texts[10] = u"Play";
    src.texts[11] = u"AB";
    src.texts[12] = u"none of the fonts";

    ScreenFrame frame;
    // Setting a camera object is what brings the backdrop quad. Tests that leave it unset count
    // only sprites and glyphs.
    frame.camera_object = 3;
    // Four sprites give three quads, since 99 has no picture. Texture 1 is used twice, so that the
    // upload count below can differ from the quad count.
    for (std::uint32_t t : {1u, 2u, 1u, 99u}) frame.sprites.push_back(sprite(t));  // 99 does not resolve
    kro_plix::FrameParticle p;
    p.texture_id = 2;
    frame.particles.push_back(p);
    frame.texts = {text(10, 1), text(11, 2), text(12, 5), text(13, 1)};  // 13 has no text

    RecordingOverlay overlay;
    kro_text::TextLayer layer;
    ScreenState state;
    const Screen s = build_screen(frame, 640, 480, src, overlay, layer, state);
    const auto kinds = count_kinds(s);
    EXPECT_EQ(kinds.at(Kind::White), 1u);   // the backdrop, first
    EXPECT_EQ(s.quads.front().key, kro_render::FE_KEY_WHITE);
    EXPECT_EQ(s.quads.front().blend, MODE_ALPHA_ONLY);
    EXPECT_EQ(kinds.at(Kind::Image), 4u);   // three sprites and the particle
    EXPECT_EQ(kinds.at(Kind::DiscFont), 2u);  // one quad a glyph of "AB"
    ASSERT_TRUE(kinds.contains(Kind::Text));
    EXPECT_GE(kinds.at(Kind::Text), 4u);  // "Play": at least one picture a glyph
    EXPECT_FALSE(kinds.contains(Kind::Other));

    // Each picture once: two images, one font, the glyph pictures.
    std::map<Kind, std::size_t> uploaded;
    // The log has one entry for each upload, so a picture sent twice would raise its count. Four
    // image quads must come from only two uploads.
    for (const std::uint64_t k : overlay.uploads) ++uploaded[kind_of(k)];
    EXPECT_EQ(uploaded[Kind::Image], 2u);
    EXPECT_EQ(uploaded[Kind::DiscFont], 1u);
    EXPECT_EQ(uploaded[Kind::Text], state.text_keys.size());

    // A warm frame uploads nothing and draws the same quads.
    const std::size_t before = overlay.uploads.size();
    // This must reuse the same overlay, layer and state; new ones would have nothing uploaded yet
    // and the frame would not be warm.
    const Screen again = build_screen(frame, 640, 480, src, overlay, layer, state);
    EXPECT_EQ(overlay.uploads.size(), before);
    EXPECT_EQ(again.quads.size(), s.quads.size());
}

TEST(FeDraw, StretchSwitchSpansTheScreenOnlyForExactlyOne) {
    struct Case {
        const char* value;
        std::array<float, 4> span;
    };
    const std::array<float, 4> wide = kro_plix::screen_view_rect(1920, 1080);
    // Guards the table below: the wide view has to begin left of 0, or it could not be told apart
    // from the stretched span, which begins at 0.
    ASSERT_LT(wide[0], 0.0f);
    // A null value means the variable is unset. "1 " and "10" begin with the right character but
    // must not count, so a comparison of just the first character, or a conversion to a number,
    // would fail here.
    const Case cases[] = {{"1", {0, 0, 512, 512}}, {nullptr, wide}, {"1 ", wide}, {"10", wide}, {"0", wide}};
    for (const Case& c : cases) {
        ScopedEnv env("KRO_STRETCH_SCREEN", c.value);
        EXPECT_EQ(screen_span(1920, 1080), c.span) << (c.value ? c.value : "unset");
        FakeSources src;
        RecordingOverlay overlay;
        kro_text::TextLayer layer;
        ScreenState state;
        ScreenFrame frame;
        // Object 0 is a real camera and not a mark for "none", so the backdrop is still drawn, and
        // it is the only quad of this frame.
        frame.camera_object = 0;
        const Screen s = build_screen(frame, 1920, 1080, src, overlay, layer, state);
        EXPECT_EQ(s.span, c.span);
        // The backdrop covers the span.
        ASSERT_EQ(s.quads.size(), 1u);
        // A span holds edges rather than a width: index 0 is the left edge and index 2 the right
        // one, matching corners 0 and 3 of the quad.
        EXPECT_EQ(s.quads[0].corners[0].x, c.span[0]);
        EXPECT_EQ(s.quads[0].corners[3].x, c.span[2]);
    }
}

TEST(FeDraw, ResizeDropsEveryTextKeyAndRendersAtTheNewSize) {
    FakeSources src;
    src.vector = sans();
    ASSERT_TRUE(src.vector);
    src.texts[1] = u"Options";
    ScreenFrame frame;
    frame.texts = {text(1, 1)};
    RecordingOverlay overlay;
    kro_text::TextLayer layer;
    ScreenState state;
    (void)build_screen(frame, 640, 480, src, overlay, layer, state);
    // A copy, because the second build changes state.text_keys and the old keys are needed for the
    // comparison.
    const auto small = state.text_keys;
    ASSERT_FALSE(small.empty());
    EXPECT_EQ(state.text_size, (std::array<std::uint32_t, 2>{640, 480}));

    (void)build_screen(frame, 1280, 960, src, overlay, layer, state);
    // The overlay and the state must agree: each old key is removed from the overlay and also
    // forgotten by the state. A key left only in the state would pass for an uploaded glyph that
    // has no texture.
    for (const std::uint64_t k : small) {
        EXPECT_NE(std::find(overlay.removals.begin(), overlay.removals.end(), k), overlay.removals.end());
        EXPECT_FALSE(state.text_keys.contains(k));  // glyphs of another size have other keys
    }
    EXPECT_FALSE(state.text_keys.empty());
    for (const std::uint64_t k : state.text_keys) EXPECT_TRUE(overlay.has_texture(k));
    EXPECT_EQ(state.text_size, (std::array<std::uint32_t, 2>{1280, 960}));
}

TEST(FeDraw, TextUnitsAreCutAtTheTextsEnd) {
    FakeSources src;
    add_bitmap_font(src);
    src.texts[1] = u"ABAB";
    struct Case {
        std::uint16_t first, count;
        std::size_t quads;
    };
    // "ABAB" has 4 units. From 1, two units give B and A; from 3, nine are asked for but one is
    // left; from 4, nothing is left. The last case adds up to 120000, which would wrap to 54464 in
    // 16 bits, and must still give no quads.
    const Case cases[] = {{0, 0xFFFF, 4}, {1, 2, 2}, {3, 9, 1}, {4, 1, 0}, {60000, 60000, 0}};
    for (const Case& c : cases) {
        ScreenFrame frame;
        frame.texts = {text(1, 2, c.first, c.count)};
        RecordingOverlay overlay;
        kro_text::TextLayer layer;
        ScreenState state;
        EXPECT_EQ(build_screen(frame, 640, 480, src, overlay, layer, state).quads.size(), c.quads)
            << c.first << " " << c.count;
    }
}

TEST(FeDraw, AFrameDrawsAtMostItsQuadsAndTellsTheRestOnce) {
    // A screen whose layer holds 100 text objects, each showing a pack's text
    // of 65,520 code units in the disc font, run by the screen flow: the
    // front end lays out only a frame's glyphs, tells it once, and the host
    // draws a quad a glyph of those.
    using namespace kro_plix;
    FakeSources src;
    add_bitmap_font(src);
    auto metrics = kro_frontend::DiscFont::parse(src.bitmap_file);
    ASSERT_TRUE(metrics);
    // Answers only for font 2, the id the layer's text objects use. The metrics pointer is not
    // owned, so what it points to has to outlive the frames laid out with it.
    class Fonts final : public DiscResources {
    public:
        const FontMetrics* metrics = nullptr;
        std::optional<std::pair<std::uint16_t, std::uint16_t>> texture_size(const TextureRef&) override {
            return std::nullopt;
        }
        const FontMetrics* font(std::uint32_t id) const override { return id == 2 ? metrics : nullptr; }
        bool model(const Chooser&) override { return false; }
    } fonts;
    fonts.metrics = &*metrics;

    const std::uint32_t layer_hash = kro_formats::name_hash("texts");
    std::string records = "object NULL tail 1 0\n";
    // Object k shows text id 10 + k, so the ids run from 10 to 109. The overrides set further down
    // use the same ids together with the hash in the layer's header.
    for (int k = 0; k < 100; ++k) records += fmt::format("object TEXT 0 2 0 0 tail {} 0\nclose 1\n", 10 + k);
    const auto layer = kro_testkit::assemble_vso(
        fmt::format("header {:#x}\n.data\n_LayerData:\n{}close 1\nword 0\nexport _LayerData\n", layer_hash, records));
    ASSERT_TRUE(layer) << layer.error();
    Vm vm;
    FrontEnd fe;
    const auto module = vm.link("texts.vso", layer->bytes);
    ASSERT_TRUE(module) << module.error().to_string();
    vm.resolve_imports(fe);
    kro_testkit::FlowBuilder flow;
    flow.open_group("Front");
    flow.node("A", "A");
    flow.close_group();
    // Repeats the node name A from the flow and the module name texts.vso given to vm.link, which
    // ties the screen to the layer assembled above.
    const std::string list_text = "A {\n layers {\n  0 l0 texts.vso reload\n }\n}\nEOF\n";
    auto list = kro_formats::ScreenList::parse(
        std::span(reinterpret_cast<const std::uint8_t*>(list_text.data()), list_text.size()));
    ASSERT_TRUE(list) << list.error().to_string();
    Screens screens(flow.flow(), std::move(*list), vm, {{*module, layer->bytes}});
    screens.start(0);
    const std::u16string long_text(65'520, u'A');
    for (int k = 0; k < 100; ++k) fe.text_overrides[{layer_hash, static_cast<std::uint32_t>(10 + k)}] = long_text;
    for (int t = 0; t < 3; ++t) screens.update(fe, vm);
    // The drawing side looks texts up by object index, so the long text is copied to each text
    // object's index. This has to follow the updates, which run the layer that creates the
    // objects.
    for (std::size_t i = 0; i < fe.objects.size(); ++i)
        if (fe.objects[i].kind == 3) src.texts[i] = long_text;

    RecordingOverlay overlay;
    kro_text::TextLayer text_layer;
    ScreenState state;
    ::testing::internal::CaptureStderr();
    // The second frame goes over the limit again, which shows that the message is not repeated.
    for (int frame = 0; frame < 2; ++frame) {
        const ScreenFrame f = screens.frame(fe, vm, &fonts);
        std::size_t units = 0;
        // Here the counts are already cut by the front end. The objects ask for 100 * 65520 =
        // 6552000 units, and the sum must come down to exactly the limit.
        for (const FrameText& t : f.texts) units += t.count;
        EXPECT_EQ(units, MAX_FRAME_GLYPHS) << frame;
        // The disc font has a glyph for each 'A': a quad each.
        EXPECT_EQ(build_screen(f, 640, 480, src, overlay, text_layer, state).quads.size(), MAX_FRAME_GLYPHS) << frame;
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");  // within the host's quads
    std::vector<std::string> told;
    for (const FlowLogEntry& e : screens.log)
        if (const auto* x = std::get_if<flow_log::ScriptError>(&e)) told.push_back(x->text);
    EXPECT_EQ(told, std::vector<std::string>{fmt::format(
                        "texts: more than {} code units laid out in one frame or tick; the rest are not drawn", MAX_FRAME_GLYPHS)});
}

TEST(FeDraw, AHandBuiltFramePastTheHostsQuadsIsCutAndToldOnce) {
    // Frames made elsewhere (the studio's) meet the host's own bound.
    FakeSources src;
    add_bitmap_font(src);
    src.texts[1] = std::u16string(65520, u'A');
    ScreenFrame frame;
    // Each text keeps the default count, so nothing is cut beforehand and the frame asks for
    // 6552000 quads. Only build_screen's own limit can stop them.
    frame.texts.assign(100, text(1, 2));
    RecordingOverlay overlay;
    kro_text::TextLayer layer;
    ScreenState state;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(build_screen(frame, 640, 480, src, overlay, layer, state).quads.size(), MAX_FRAME_QUADS);
    EXPECT_EQ(build_screen(frame, 640, 480, src, overlay, layer, state).quads.size(), MAX_FRAME_QUADS);
    // One line for two builds: the second is cut in the same way but stays silent. The number told
    // is what was left out, not what was asked for.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              fmt::format("frame: {} more quads than the {} a frame draws; those are not drawn\n",
                          100 * 65520 - MAX_FRAME_QUADS, MAX_FRAME_QUADS));
}

TEST(FeDraw, UploadsThatFailAreToldOnceOverFrames) {
    FakeSources src;
    add_bitmap_font(src);
    src.texts[1] = u"AB";
    ScreenFrame frame;
    frame.texts.assign(50, text(1, 2));
    RecordingOverlay overlay;
    // Makes the overlay turn uploads down with this text, which must reappear in the message.
    overlay.refusal = "out of device memory";
    kro_text::TextLayer layer;
    ScreenState state;
    ::testing::internal::CaptureStderr();
    // 50 texts in 3 frames all need the same refused font. Glyphs without a texture give no quads,
    // and the failure must be told once, not once for each text or frame.
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(build_screen(frame, 640, 480, src, overlay, layer, state).quads.empty());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "font 0x2: out of device memory (later uploads that fail are not told)\n");
}

TEST(FeDraw, DiscFontGlyphsFollowAdvancesWithTheirTexels) {
    FakeSources src;
    add_bitmap_font(src);
    FrameText t = text(1, 2);
    t.position = {10, 20, 0, 0};
    const std::vector<std::uint16_t> units = {u'A', u'B', u'?'};
    const auto q = disc_text_quads(t, units, *src.bitmap, 16, 8);
    ASSERT_EQ(q.size(), 2u);  // "?" has no glyph
    // Corner 2 is the top left and corner 1 the bottom right, so the A covers 10 to 16 across and
    // 20 to 28 down: 6 by 8.
    EXPECT_EQ(q[0][2].x, 10.0f);
    EXPECT_EQ(q[0][2].y, 20.0f);
    EXPECT_EQ(q[0][1].x, 16.0f);
    EXPECT_EQ(q[0][1].y, 28.0f);
    EXPECT_EQ(q[1][2].x, 17.0f);  // after A's advance of 7
    // Texel coordinates count 4096 for the whole texture. In one 16 wide, B starts at texel 8, and
    // 8 / 16 * 4096 = 2048; it ends at texel 14, which gives 3584.
    EXPECT_EQ(q[1][2].u, 2048);   // B's texels start half way along
    EXPECT_EQ(q[1][3].u, 3584);
}

TEST(FeDraw, ChangedImageIsUploadedAgainAndPackPicturesKeepTheirProportions) {
    FakeSources src;
    src.images[1] = picture(8, 8);
    src.images[2] = picture(40, 10, 4.0f);  // a pack picture twice as wide as the box
    ScreenFrame frame;
    frame.sprites = {sprite(1), sprite(2)};
    frame.sprites[1].size = {64, 32};
    RecordingOverlay overlay;
    kro_text::TextLayer layer;
    ScreenState state;
    const Screen s = build_screen(frame, 512, 512, src, overlay, layer, state);
    ASSERT_EQ(s.quads.size(), 2u);
    // Only the pack picture goes up with mips; the 8 by 8 picture takes the plain path.
    EXPECT_EQ(overlay.mip_uploads, std::vector<std::uint64_t>{image_key("pic2")});
    const auto& c = s.quads[1].corners;
    // Four to one in the target's pixels (a square target shows the screen 4:3).
    const float sx = static_cast<float>(s.pixel_width) / 512.0f, sy = static_cast<float>(s.pixel_height) / 512.0f;
    // Width over height, measured in target pixels. The box is 64 by 32, two to one, so a picture
    // simply stretched to fill it would not give 4.
    EXPECT_NEAR(std::fabs(c[1].x - c[0].x) * sx / (std::fabs(c[0].y - c[2].y) * sy), 4.0f, 1e-4f);

    src.changed = {"pic1"};
    const std::size_t before = overlay.uploads.size();
    (void)build_screen(frame, 512, 512, src, overlay, layer, state);
    // The list holds everything removed since the start, so this also shows that the first build
    // removed nothing and that pic2 was left alone.
    EXPECT_EQ(overlay.removals, std::vector<std::uint64_t>{image_key("pic1")});
    ASSERT_EQ(overlay.uploads.size(), before + 1);
    EXPECT_EQ(overlay.uploads.back(), image_key("pic1"));
    EXPECT_EQ(state.image_count, 1u);
}

TEST(FeDraw, ImageNotOnTheDiscIsNotReplacedAndUploadsNothing) {
    FakeSources src;
    RecordingOverlay overlay;
    ScreenState state;
    // Calls the upload step directly with a name the sources don't know. It must report no
    // replacement and no aspect, rather than an error or an empty texture.
    const auto [replaced, aspect] = upload_image(src, overlay, "pic9", image_key("pic9"), state);
    EXPECT_FALSE(replaced);
    EXPECT_FALSE(aspect.has_value());
    EXPECT_TRUE(overlay.uploads.empty());
}

TEST(FeDraw, UvTransformMovesCornersAndLayersFollowTheScreenLayers) {
    FakeSources src;
    src.images[1] = picture(8, 8);
    ScreenFrame frame;
    frame.sprites = {sprite(1, 0xA), sprite(1, 0xB)};
    // The transform below is looked up by object, so it moves only this sprite. The other one,
    // otherwise alike, stays in place to compare with.
    frame.sprites[1].object = 5;
    frame.uv_transforms = {{5, {2, 1, 10, -3}}};
    RecordingOverlay overlay;
    kro_text::TextLayer layer;
    ScreenState state;
    const Screen s = build_screen(frame, 512, 512, src, overlay, layer, state);
    ASSERT_EQ(s.quads.size(), 2u);
    // The hashes 0xA and 0xB become the small layer numbers 0 and 1, in the order the sprites are
    // drawn.
    EXPECT_EQ(s.quads[0].layer, 0u);
    EXPECT_EQ(s.quads[1].layer, 1u);
    // The transform is scale x, scale y, offset x, offset y. A corner at 100, 100 goes to 100 * 2
    // + 10 = 210 and 100 * 1 - 3 = 97.
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_FLOAT_EQ(s.quads[1].corners[k].x, s.quads[0].corners[k].x * 2 + 10);
        EXPECT_FLOAT_EQ(s.quads[1].corners[k].y, s.quads[0].corners[k].y - 3);
    }
}

TEST(FeDraw, VertexBecomesCornerWithSignedTexelsAndColourBytes) {
    // 0xF000 read as a signed 16-bit number is -4096, and divided by 4096 gives -1. The colour is
    // packed as alpha, red, green, blue from the top byte down: 0x80, 0xFF, 0x40 and 0x00, each
    // divided by 255.
    const auto c = corner_of({1, 2, 0, 0xF000, 4096, 0x80FF4000});
    EXPECT_EQ(c.u, -1.0f);
    EXPECT_EQ(c.v, 1.0f);
    EXPECT_EQ(c.r, 1.0f);
    EXPECT_FLOAT_EQ(c.g, 64.0f / 255.0f);
    EXPECT_EQ(c.b, 0.0f);
    EXPECT_FLOAT_EQ(c.a, 128.0f / 255.0f);
}
