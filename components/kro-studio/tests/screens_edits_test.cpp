/*
 * Covers the functions that work on screen layout edits without a running editor. Edits are a map
 * from a layer's hash to its LayerLayout of changed objects and added sprites, and a picture
 * refers to a crop by the text "crop:" plus the crop's name. A rename therefore has to reach the
 * crop map and the edits together. The label and row functions turn the same data into text for
 * the panels.
 */
#include "kro_studio/screens_edits.hpp"

#include <gtest/gtest.h>

#include "kro_formats/name_hash.hpp"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace kro_studio {
namespace {

namespace fe = kro_frontend;
using fe::Edge;
using fe::ObjectLayout;

TEST(ScreensEdits, PrunedCopyDropsEmptyLayersAndOrdersObjects) {
    LayoutEdits edits;
    // An object with nothing but a note counts as no change, so layer 1 disappears, while layer 2
    // stays for its added sprite alone. Layer 3 goes in as 7, 3, 5 and comes back as 3, 5, 7.
    edits[1] = fe::LayerLayout{"only notes", 1, {ObjectLayout{.id = 3, .note = "n"}}, {}};
    edits[2] = fe::LayerLayout{"sprite", 2, {}, {fe::AddLayout{.name = "s", .image = "a.png"}}};
    edits[3] = fe::LayerLayout{"moved", 3,
                               {ObjectLayout{.id = 7, .hidden = true}, ObjectLayout{.id = 3, .scale = 2},
                                ObjectLayout{.id = 5, .offset = {1, 0}}},
                               {}};
    const LayoutEdits p = pruned(edits);
    EXPECT_FALSE(p.contains(1));
    EXPECT_TRUE(p.contains(2));
    ASSERT_EQ(p.at(3).objects.size(), 3u);
    EXPECT_EQ(p.at(3).objects[0].id, 3u);
    EXPECT_EQ(p.at(3).objects[2].id, 7u);
    EXPECT_EQ(edits.at(3).objects[0].id, 7u);  // the edits keep their order

    // The insert hands back the entry that was there before, "sprite" for layer 2, and nothing for
    // layer 9, which had none.
    const auto before = layout_insert(edits, 2, fe::LayerLayout{"new", 2, {}, {}});
    ASSERT_TRUE(before);
    EXPECT_EQ(before->layer, "sprite");
    EXPECT_FALSE(layout_insert(edits, 9, fe::LayerLayout{}));
}

TEST(ScreensEdits, CropsEqualityUsesAndRenaming) {
    fe::Crops a{{"x", fe::Crop{"t", {{1, 2}}, false}}};
    fe::Crops b = a;
    EXPECT_TRUE(crops_eq(a, b));
    for (int change = 0; change < 3; ++change) {
        fe::Crops c = a;
        if (change == 0) c["x"].points[0][0] = 1.0001f;
        if (change == 1) c["x"].texture = "u";
        if (change == 2) c["x"].outside = true;
        EXPECT_FALSE(crops_eq(a, c)) << change;
    }

    LayoutEdits edits;
    // Crop a has three uses: objects 1 and 2 and the added sprite. "crop:ab" merely begins the
    // same and plain "a" lacks the prefix, so counting and renaming must compare the whole
    // reference.
    edits[1] = fe::LayerLayout{"l", 1,
                               {ObjectLayout{.id = 1, .image = "crop:a"}, ObjectLayout{.id = 2, .image = "crop:a"},
                                ObjectLayout{.id = 3, .image = "crop:ab"}, ObjectLayout{.id = 4, .image = "a"},
                                ObjectLayout{.id = 5}},
                               {fe::AddLayout{.name = "s", .image = "crop:a"}}};
    EXPECT_EQ(crop_use_count(edits, "a"), 3u);
    fe::Crops crops{{"a", fe::Crop{"t", {}, false}}, {"ab", fe::Crop{"u", {}, false}}};
    rename_crop(crops, edits, "a", "b");
    EXPECT_TRUE(crops.contains("b"));
    EXPECT_FALSE(crops.contains("a"));
    EXPECT_EQ(edits[1].objects[0].image, "crop:b");
    EXPECT_EQ(edits[1].objects[2].image, "crop:ab");
    EXPECT_EQ(edits[1].objects[3].image, "a");
    EXPECT_EQ(edits[1].adds[0].image, "crop:b");
    rename_crop(crops, edits, "missing", "c");
    EXPECT_EQ(crops.size(), 2u);
}

TEST(ScreensEdits, ObjectLabelsAndResourceReferences) {
    kro_plix::FrontEnd front;
    auto add = [&](std::uint8_t kind, std::uint32_t id) {
        kro_plix::LayerObject o;
        o.kind = kind;
        o.id = id;
        front.objects.push_back(o);
        return front.objects.size() - 1;
    };
    const std::size_t named = add(1, 0x2a);
    const std::size_t sprite = add(2, 0xab12);
    const std::size_t text = add(3, 5);
    const std::unordered_map<std::uint32_t, std::string> names{{0x2a, "MainMenu"}};
    std::unordered_map<std::size_t, std::string> sprites;
    EXPECT_EQ(object_label(front, names, sprites, named), "Menu MainMenu");
    EXPECT_EQ(object_label(front, names, sprites, sprite), "Sprite 0000ab12");
    // The label starts after the last slash and ends at the first dot, so logo.big.png becomes
    // logo.
    sprites[sprite] = "frontend\\menus/logo.big.png";
    EXPECT_EQ(object_label(front, names, sprites, sprite), "Sprite logo");
    EXPECT_EQ(object_label(front, names, sprites, text), "Text 00000005");
    EXPECT_EQ(resource_ref_text(255, 0), "res:000000ff:00000000");
}

TEST(ScreensEdits, ChangesListInWords) {
    struct Case {
        ObjectLayout object;
        const char* words;
    };
    // Hidden outranks the rest: the first case also has an offset, which goes unmentioned. Text of
    // 18 characters is quoted whole; a longer one keeps its first 18, with the line break as a
    // space, and gains three dots.
    const Case cases[] = {
        {ObjectLayout{.offset = {3, 4}, .hidden = true}, "hidden"},
        {ObjectLayout{.offset = {1.3f, -2}}, "moved +1.3, -2.0"},
        {ObjectLayout{.text = "exactly 18 letters"}, "\"exactly 18 letters\""},
        {ObjectLayout{.text = "nineteen letters\nhe"}, "\"nineteen letters h...\""},
        {ObjectLayout{.scale = 1.5f, .image = "images/logo.v2.png"}, "picture logo, x1.5"},
        {ObjectLayout{.pin_x = {Edge::Kind::At, 0.25f}, .pin_y = {Edge::Kind::Stretch, 0}},
         "anchored 0.25 across, stretched down"},
        {ObjectLayout{.pin_x = {Edge::Kind::End, 0}, .pin_y = {Edge::Kind::Start, 0}}, "right, top"},
    };
    for (const Case& c : cases) EXPECT_EQ(describe_change(c.object), c.words);

    LayoutEdits edits;
    edits[9] = fe::LayerLayout{"b", 9, {ObjectLayout{.id = 7, .note = "Sprite x", .hidden = true}, ObjectLayout{.id = 3}}, {}};
    edits[1] = fe::LayerLayout{"a", 1, {ObjectLayout{.id = 0x1f, .scale = 2}},
                               {fe::AddLayout{.name = "star", .image = "crop:star"}}};
    edits[4] = fe::LayerLayout{"c", 4, {ObjectLayout{.id = 1, .note = "only a note"}}, {}};
    const auto rows = change_rows(edits);
    std::vector<std::string> texts;
    for (const auto& r : rows) texts.push_back(r.text);
    // The layers come out by name, a, b, c, not by their hashes 1, 9, 4. Object 3 changes nothing
    // and gets no row, a note replaces the hexadecimal id, and layer c keeps its heading though
    // its one object has only a note.
    EXPECT_EQ(texts, (std::vector<std::string>{"a", "  + star (crop:star)", "  0000001f: x2", "b", "  Sprite x: hidden", "c"}));
    EXPECT_EQ(rows[1].id, kro_formats::name_hash("star"));
    EXPECT_EQ(rows[4].layer, 9u);
}

TEST(ChangeRows, NamesFromTheLayoutAreShownAsPrintedLines) {
    const std::string long_name(1 << 20, 'w');
    LayoutEdits edits;
    edits[1] = fe::LayerLayout{"esc\x1b[2J\x07 here", 1, {ObjectLayout{.id = 2, .note = "two\nlines\r", .hidden = true}},
                               {fe::AddLayout{.name = "bidi\xe2\x80\xae" "x", .image = "images/" + long_name + ".png"}}};
    std::vector<std::string> texts;
    for (const auto& r : change_rows(edits)) texts.push_back(r.text);
    // The cut also takes the closing bracket after the name: 1048576 letters plus that bracket,
    // less the 299 kept, gives 1048278 bytes cut.
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "esc\\x1b[2J\\x07 here",
                         "  + bidi\\u{202e}x (" + std::string(299, 'w') + "\u2026(" +
                             std::to_string(long_name.size() + 1 - 299) + " bytes cut)",
                         "  two\\x0alines\\x0d: hidden",
                     }));
}

}  // namespace
}  // namespace kro_studio
