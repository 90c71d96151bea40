/*
 * Builds screen frames by hand, turns them into text lines with frame_listing and compares the
 * result with the expected text. Frame texts, models and particle entries point at front-end
 * objects by their index in fe.objects, and parents are indices too, so the order of that list
 * matters. Sprites get their picture's path from ids interned in the Disc, while texts get their
 * words from the front end's overrides. The last argument of frame_listing adds a text's chain of
 * parent objects below it.
 */
#include "kro_game/frontend/fe_listing.hpp"

#include <bit>

#include <gtest/gtest.h>

#include "kro_testkit/fsh_writer.hpp"
#include "program.hpp"

namespace {

using namespace kro_game;

// The parent is an index into the front end's object list, not an id; nullopt makes a root, where
// a chain ends.
kro_plix::LayerObject object(std::uint8_t kind, std::uint32_t id, std::optional<std::size_t> parent) {
    kro_plix::LayerObject o;
    o.kind = kind;
    o.id = id;
    o.parent = parent;
    o.layer = 99;  // no such layer: its texts are looked up under layer hash 0
    return o;
}

std::vector<std::uint8_t> small_fsh() {
    using namespace kro_testkit;
    // Holds 4 * 2 = 8 equal pixels, a count that has to agree with the width and height given to
    // the image block.
    std::vector<std::array<std::uint8_t, 4>> px(4 * 2, {1, 2, 3, 255});
    return write_fsh({"SHPI", "G264", {{"pict", {fsh_image_block(0x7D, 4, 2, {fsh_pixels_32bit(px)})}}}});
}

}  // namespace

TEST(FeListing, EmptyFrameListsNothingAndAViewOnlyItsLine) {
    kro_game_test::TempDir tmp;
    auto data = kro_assets::GameData::open(tmp.path);
    ASSERT_TRUE(data);
    kro_frontend::Disc disc(*data, {}, std::nullopt);
    kro_plix::FrontEnd fe;
    kro_plix::ScreenFrame frame;
    EXPECT_TRUE(frame_listing(frame, fe, disc, true).empty());
    kro_plix::CameraView v{};
    // Each float equals its own index, so the expected line shows which slot feeds which word: 4
    // to 7 are up, 8 to 11 are dir, and 12 to 14 are not printed.
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = std::bit_cast<std::uint32_t>(static_cast<float>(i));
    frame.camera = v;
    EXPECT_EQ(frame_listing(frame, fe, disc, false),
              std::vector<std::string>{"view eye [0, 1, 2, 3] dir [8, 9, 10, 11] up [4, 5, 6, 7] fov 15 near 16 far 17"});
}

TEST(FeListing, SpritesNameTheirPictureTextsTheirShownUnitsAndChains) {
    kro_game_test::TempDir tmp;
    kro_game_test::write_bytes(tmp.path / "pics/a.fsh", small_fsh());
    auto data = kro_assets::GameData::open(tmp.path);
    ASSERT_TRUE(data);
    kro_frontend::Disc disc(*data, {}, std::nullopt);
    kro_plix::FrontEnd fe;
    fe.objects = {object(1, 0x10, std::nullopt), object(3, 0x11, 0), object(3, 0x12, 0)};
    fe.objects[1].flags = 0x40;
    // A lone surrogate has no UTF-8 form, so the listing has to put U+FFFD in its place, the bytes
    // EF BF BD.
    fe.text_overrides[{0, 0x11}] = u"Hello\xD800!";

    kro_plix::ScreenFrame frame;
    kro_plix::FrameSprite s;
    s.id = 0x2A;
    s.texture_id = disc.intern_image("pics/a.fsh");
    s.texture_kind = kro_frontend::TAG_RTMR;
    s.position = {1, 2, 3, 4};
    s.size = {5, 6};
    // Printed from the lowest byte up as 1, 2, 3, 4, with palette_byte as the fifth material
    // value.
    s.palette = 0x0403'0201;
    s.palette_byte = 5;
    frame.sprites.push_back(s);
    s.texture_id = 777;  // not interned
    frame.sprites.push_back(s);
    kro_plix::FrameText t;
    t.id = 0x11;
    t.object = 1;
    t.font = 0xBEEF;
    // The text has 7 units, so starting at 3 leaves 4 of them: "lo", the surrogate and "!".
    t.first = 3;
    t.count = 10;  // cut at the text's end
    frame.texts.push_back(t);
    t.object = 2;  // no text
    frame.texts.push_back(t);

    const auto lines = frame_listing(frame, fe, disc, true);
    // Two sprites, then two texts with two chain lines each: 2 + 2 * 3 = 8.
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0], "sprite 0x2a pics/a.fsh at [1, 2, 3, 4] size [5, 6] colour [1, 1, 1, 1] rot [0, 0, 0] "
                        "flags 0x0 order 0 material [1, 2, 3, 4, 5]");
    EXPECT_TRUE(lines[1].starts_with("sprite 0x2a ? at ")) << lines[1];
    EXPECT_EQ(lines[2], "text 0x11 Some(\"lo\xEF\xBF\xBD!\") at [0, 0, 0, 0] colour [1, 1, 1, 1] font 0xbeef");
    EXPECT_EQ(lines[3], "    Text 0x11 flags 0x40 colour [1, 1, 1, 1] pos [0, 0, 0, 0]");
    EXPECT_EQ(lines[4], "    Menu 0x10 flags 0x0 colour [1, 1, 1, 1] pos [0, 0, 0, 0]");
    EXPECT_TRUE(lines[5].starts_with("text 0x11 None at ")) << lines[5];
    EXPECT_EQ(lines[6], "    Text 0x12 flags 0x0 colour [1, 1, 1, 1] pos [0, 0, 0, 0]");
    // Without the switch, no chains.
    EXPECT_EQ(frame_listing(frame, fe, disc, false).size(), 4u);
}

TEST(FeListing, ModelsPuppetsAndEmittersWithTheirValues) {
    kro_game_test::TempDir tmp;
    auto data = kro_assets::GameData::open(tmp.path);
    ASSERT_TRUE(data);
    kro_frontend::Disc disc(*data, {}, std::nullopt);
    kro_plix::FrontEnd fe;
    fe.objects = {object(6, 0x20, std::nullopt), object(8, 0x30, std::nullopt)};
    fe.objects[0].rotation = {1, 2, 3};
    fe.objects[1].position = {7, 8, 0, 0};
    fe.objects[1].flags = 0x5;
    fe.objects[1].set_property(0xBC, 3);
    fe.objects[1].set_property(0x10C, 4);
    // All bits set is read as a signed number and listed as "to place -1".
    fe.objects[1].set_property(0x114, 0xFFFF'FFFF);
    fe.objects[1].set_property(0xC0, 0xAB);
    fe.objects[1].set_property(1, 9);
    kro_plix::ScreenFrame frame;
    kro_plix::FrameItem3d m;
    m.id = 0x40;
    m.resource = 0x41;
    frame.items3d.push_back(m);
    kro_plix::FrameModel p;
    p.id = 0x20;
    p.object = 0;
    frame.models.push_back(p);
    p.object = 50;  // outside the objects: skipped
    frame.models.push_back(p);
    // Index 1 is the emitter; 60 lies past the two objects and leaves no line.
    frame.particle_objects = {1, 60};
    const auto lines = frame_listing(frame, fe, disc, false);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "model 0x40 resource 0x41 at [0, 0, 0, 0] region Region { kind: 0, id: 0, x: 0, y: 0, "
                        "w: 512, h: 512 }");
    EXPECT_EQ(lines[1], "puppet 0x20 at [0, 0, 0, 0] rotation [0, 0, 0, 1] placed false posed false; object angles "
                        "[1, 2, 3] flags 0x0 region Region { kind: 0, id: 0, x: 0, y: 0, w: 512, h: 512 }");
    EXPECT_EQ(lines[2], "emitter 0x30 flags 0x5 at [7, 8] on 3 template 4 to place -1 desc 0xab "
                        "[9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0]");
}
