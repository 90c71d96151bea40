/*
 * Tests reading, merging, loading and applying screen layouts, from a single layer text up to
 * whole folders on disk. The first tests hand strings to parse_layer or build records in memory
 * and check values, error texts, pruning and merging. The LayoutFolders tests write files in a
 * temporary folder, load them into Layouts, and apply the result to a FrontEnd and a Disc to
 * compare the tables it fills. Time there is a hand-moved clock, so a refresh scans only after a
 * test has moved it on far enough. Messages go to stderr, so several tests capture that stream
 * around load or refresh and compare it whole.
 */
#include "kro_frontend/layout.hpp"

#include <cmath>
#include <cstdlib>
#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "fixture.hpp"
#include "kro_frontend/disc.hpp"
#include "kro_formats/name_hash.hpp"
#include "kro_packs/active.hpp"
#include "kro_plix/frontend.hpp"

// The records are written with designated initialisers that leave the
// other fields at their defaults on purpose.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace kro_frontend {
namespace {

namespace fs = std::filesystem;
using kro_formats::name_hash;

// Folds both outcomes into one string, so a table row can compare a success and a failure the same
// way. A text that parses gives "ok", which makes a row that expected an error fail with a
// readable difference.
std::string error_of(std::string_view text) {
    auto r = layouts::parse_layer(text);
    return r ? std::string("ok") : r.error().to_string();
}

// The text mixes the forms the reader must accept: comments before and after, a struct name given
// or left out, fields in any order, trailing commas, a raw string, a typed hex number, and the
// unknown field `future`, whose nested value is skipped without an error.
TEST(LayerLayoutFile, ReadsEveryFieldAndDefaultsTheRest) {
    auto l = layouts::parse_layer(R"(// the main menu
        LayerLayout(
            layer: "MainMenu",
            hash: 0x10_u32,
            objects: [
                ObjectLayout(id: 12, note: "title", offset: (10, -4.5), pin_x: End, pin_y: At(0.25), scale: 2),
                (hidden: true, id: 13, text: Some("Play"), image: None, future: {"a": [1, (2, 3, 4)]}),
                (id: 14, image: Some(r"crop:badge"), pin_x: Stretch, pin_y: Start,),
            ],
            adds: [AddLayout(name: "logo", image: "logo.png", pos: (200, 40), size: (64, 0xff), parent: 3, order: 7, animate: 9)],
        )
        // trailing comment
    )");
    ASSERT_TRUE(l) << l.error().to_string();
    EXPECT_EQ(l->layer, "MainMenu");
    EXPECT_EQ(l->hash, 16u);
    ASSERT_EQ(l->objects.size(), 3u);
    // This record is filled by position, so it depends on the member order: id, note, offset,
    // hidden, scale, text, image, pin_x, pin_y. Moving a member in ObjectLayout would break it or
    // quietly test another field.
    EXPECT_EQ(l->objects[0], (ObjectLayout{12, "title", {10, -4.5f}, false, 2.0f, std::nullopt, std::nullopt,
                                           {Edge::Kind::End}, {Edge::Kind::At, 0.25f}}));
    // Object 13 gives `None` for its image and must equal a record that never names one, so an
    // explicit `None` and a missing field read the same.
    EXPECT_EQ(l->objects[1], (ObjectLayout{.id = 13, .hidden = true, .text = "Play"}));
    EXPECT_EQ(l->objects[2], (ObjectLayout{.id = 14, .image = "crop:badge", .pin_x = {Edge::Kind::Stretch},
                                           .pin_y = {Edge::Kind::Start}}));
    ASSERT_EQ(l->adds.size(), 1u);
    // Also positional. The size was written as (64, 0xff), so the second number must come back as
    // 255, and the last three values are parent 3, order 7 and animate 9.
    EXPECT_EQ(l->adds[0], (AddLayout{"logo", "logo.png", {200, 40}, {64, 255}, 3, 7, 9}));

    // No field is required: an empty pair of parentheses, even without the struct name, is a valid
    // layer equal to a default one.
    auto empty = layouts::parse_layer(" () ");
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, LayerLayout{});
    // With the implicit_some extension a bare string may fill an optional field. The next test
    // feeds nearly the same text without that line and expects "Expected option".
    auto implicit = layouts::parse_layer("#![enable(implicit_some)]\n(objects: [(text: \"x\")])");
    ASSERT_TRUE(implicit) << implicit.error().to_string();
    EXPECT_EQ(implicit->objects.at(0).text, std::optional<std::string>("x"));
}

// Pins the exact wording and position of reader errors, as line:column counted from 1, with a
// second position just past the end when a span is known. In `(objects: [(offset: (1))])` the
// inner closing parenthesis is column 23, so the error reads 1:23-1:24.
TEST(LayerLayoutFile, BadFilesGiveTheReadersPositionAndCause) {
    struct Case {
        std::string_view text;
        std::string_view error;
    };
    static constexpr Case CASES[] = {
        {"Layer()", "1:1-1:6: Expected struct `LayerLayout` but found `Layer`"},
        {"[]", "1:1: Expected opening `(` for struct `LayerLayout`"},
        {"(objects: [(offset: [1, 2])])", "1:21: Expected opening `(`"},
        {"(objects: [(offset: (1))])", "1:23-1:24: Expected an array of length 2 but found one element instead"},
        {"(objects: [(offset: ())])", "1:22-1:23: Expected an array of length 2 but found zero elements instead"},
        {"(objects: [(offset: (1, 2, 3))])", "1:28: Expected closing `)`"},
        {"(objects: [(text: \"x\")])", "1:19: Expected option"},
        {"(objects: [(pin_x: at)])",
         "1:20-1:22: Unexpected variant named `at` in enum `Edge`, expected one of `None`, `Start`, `End`, `At`, or "
         "`Stretch` instead"},
        {"(objects: [(pin_x: At)])", "1:22: Expected opening `(`"},
        {"(objects: [(pin_x: At(1 2))])", "1:25: Expected closing `)`"},
        {"(adds: [(size: (70000, 1))])", "1:17-1:22: Integer is out of bounds"},
        {"(layer: \"a\", layer: \"a\")", "1:14-1:19: Unexpected duplicate field named `layer` in `LayerLayout`"},
        {"(objects: [(hidden: 1)])", "1:21: Expected boolean"},
        {"(layer: 5)", "1:9: Expected string"},
        {"(objects: [(id: \"x\")])", "1:17: Expected integer"},
        {"(objects: [(scale: \"x\")])", "1:20: Expected float"},
        {"(objects: (1))", "1:11: Expected opening `[`"},
        {"(layer \"a\")", "1:8: Expected colon"},
        {"() x", "1:4: Non-whitespace trailing characters"},
    };
    // Streaming the text names the failing row, since the rows share one assertion. The 70000 row
    // fails because a size must fit 16 bits, whose largest value is 65535; its digits fill columns
    // 17 to 21, hence 1:17-1:22.
    for (const Case& c : CASES) EXPECT_EQ(error_of(c.text), c.error) << c.text;
}

// Float fields accept whole numbers and exponents, and integers accept a binary prefix or a type
// suffix. The values also sit on the limits: -1000 for a scale and 100000 either way for an offset
// or position are still allowed, while the next test shows 1001 and -100001 refused.
TEST(LayerLayoutFile, NumbersTakeTheFieldsForms) {
    auto l = layouts::parse_layer(
        "(objects: [(id: 0b101, scale: 1, offset: (1, 2)), (scale: -1000, offset: (-100000, 1e5), pin_x: At(0.25))],"
        " adds: [(pos: (-3.5, 100000))])");
    ASSERT_TRUE(l) << l.error().to_string();
    EXPECT_EQ(l->objects[0].id, 5u);
    EXPECT_EQ(l->objects[0].scale, 1.0f);
    EXPECT_EQ(l->objects[0].offset, (std::array<float, 2>{1, 2}));
    EXPECT_EQ(l->objects[1].scale, -1000.0f);
    EXPECT_EQ(l->objects[1].offset, (std::array<float, 2>{-100000, 100000}));
    EXPECT_EQ(l->objects[1].pin_x.at, 0.25f);
    EXPECT_EQ(l->adds[0].pos, (std::array<float, 2>{-3.5f, 100000}));
    EXPECT_EQ(error_of("(adds: [(size: (5u16, 1))])"), "ok");
}

// Departs from reading every float as it is written (a mended fault): a
// NaN, an infinity or a number far past any screen fails the whole file
// with one line, so no such number reaches a placement.
TEST(LayerLayoutFile, NonFiniteOrAbsurdNumbersFailTheFileMended) {
    struct Case {
        std::string_view text;
        std::string_view found;
        std::string_view limit;
    };
    // Offsets and positions are limited to 100000, scales and pin fractions to 1000. 3e38 is still
    // a finite float, so those rows show that the range is tested and not just finiteness. With
    // (NaN, inf) the first bad number is the one reported.
    static constexpr Case CASES[] = {
        {"(objects: [(offset: (NaN, inf))])", "nan", "100000"},
        {"(objects: [(offset: (0, inf))])", "inf", "100000"},
        {"(objects: [(offset: (3e38, 0))])", "3e+38", "100000"},
        {"(objects: [(offset: (-100001, 0))])", "-100001", "100000"},
        {"(objects: [(scale: inf)])", "inf", "1000"},
        {"(objects: [(scale: -inf)])", "-inf", "1000"},
        {"(objects: [(scale: 1001)])", "1001", "1000"},
        {"(objects: [(pin_y: At(NaN))])", "nan", "1000"},
        {"(adds: [(pos: (1, -3e38))])", "-3e+38", "100000"},
    };
    for (const Case& c : CASES) {
        const std::string error = error_of(c.text);
        // Compares the end of the message only, because the position stands in front of it and
        // differs from row to row.
        EXPECT_TRUE(error.ends_with(fmt::format("Expected a finite number from -{} to {} but found {}", c.limit,
                                                c.limit, c.found)))
            << c.text << " -> " << error;
    }
}

// An object is dropped when applying it would alter nothing. The rows walk the borders of that
// rule, and the last part checks that pruning keeps the survivors in their given order.
TEST(LayerLayouts, WhatChangesNothingIsPruned) {
    const float nan = std::nanf("");
    struct Case {
        ObjectLayout object;
        bool nothing;
    };
    // A note alone is no change, -0.0 equals 0.0, and a pin of kind None ignores its number, so
    // ids 1 to 3 go. At(0) is a real pin, a NaN equals no default, and an empty text or image
    // still counts because the optional holds a value.
    const Case cases[] = {
        {{.id = 1, .note = "only a note"}, true},
        {{.id = 2, .offset = {-0.0f, 0.0f}}, true},
        {{.id = 3, .pin_x = {Edge::Kind::None, 5.0f}}, true},
        {{.id = 4, .pin_x = {Edge::Kind::At, 0.0f}}, false},
        {{.id = 5, .scale = nan}, false},
        {{.id = 6, .offset = {0.0f, nan}}, false},
        {{.id = 7, .text = ""}, false},
        {{.id = 8, .image = ""}, false},
        {{.id = 9, .hidden = true}, false},
        {{.id = 10, .pin_y = {Edge::Kind::Stretch}}, false},
    };
    std::vector<ObjectLayout> objects;
    for (const Case& c : cases) {
        EXPECT_EQ(changes_nothing(c.object), c.nothing) << c.object.id;
        objects.push_back(c.object);
    }
    prune_object_layouts(objects);
    std::vector<std::uint32_t> ids;
    for (const auto& o : objects) ids.push_back(o.id);
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{4, 5, 6, 7, 8, 9, 10}));
    // The number of an Edge takes part in equality only for the kind At; for Start a differing
    // number is leftover data and must not make two edges unequal.
    EXPECT_EQ((Edge{Edge::Kind::Start, 1.0f}), (Edge{Edge::Kind::Start, 2.0f}));
    EXPECT_NE((Edge{Edge::Kind::At, 1.0f}), (Edge{Edge::Kind::At, 2.0f}));
}

// The top layer wins by id and replaces the object whole, so no field of the base's object shines
// through. Adds are matched by name in the same way.
TEST(LayerLayouts, MergeReplacesWholeObjectsAndAddsThenPrunesAndSorts) {
    const LayerLayout base{"menu", 7,
                           {{.id = 9, .offset = {1, 1}}, {.id = 3, .hidden = true}, {.id = 5, .scale = 2}},
                           {{.name = "a", .image = "a.png"}, {.name = "b", .image = "b.png"}}};
    // Id 5 appears twice, and the later entry must win without taking the text "x" from the
    // earlier one. Id 3 holds nothing but defaults, which is how a top layer undoes the base's
    // hiding.
    const LayerLayout top{"menu", 7,
                          {{.id = 5, .text = "x"}, {.id = 3}, {.id = 1, .hidden = true}, {.id = 5, .image = "y"}},
                          {{.name = "B", .image = "B.png"}, {.name = "a", .image = "c.png"}}};
    const LayerLayout merged = merge_layer_layouts(&base, &top);
    std::vector<std::uint32_t> ids;
    for (const auto& o : merged.objects) ids.push_back(o.id);
    // 3 reset by the top is gone; 5 is the top's last whole object.
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{1, 5, 9}));
    EXPECT_EQ(merged.objects[1], (ObjectLayout{.id = 5, .image = "y"}));
    // "a" is replaced in its own place and keeps the base's order, while "B" differs from "b" by
    // case, so it counts as a new name and goes to the end.
    EXPECT_EQ(merged.adds, (std::vector<AddLayout>{{.name = "a", .image = "c.png"},
                                                   {.name = "b", .image = "b.png"},
                                                   {.name = "B", .image = "B.png"}}));
    // One side alone is copied without pruning or sorting.
    EXPECT_EQ(merge_layer_layouts(&top, nullptr), top);
    EXPECT_EQ(merge_layer_layouts(nullptr, &top), top);
    EXPECT_EQ(merge_layer_layouts(nullptr, nullptr), LayerLayout{});
}

// Temporary folder plus a clock the test moves by hand. File times and the clock are independent:
// touch makes a file look changed, later lets enough time pass for refresh to look, and a test of
// rereading needs both.
class LayoutFolders : public testing::TempFolder {
protected:
    fs::path text(std::string_view rel, std::string_view content) {
        return write(rel, std::vector<std::uint8_t>(content.begin(), content.end()));
    }
    // Gives the file a modified time of its own, a second after its last one.
    void touch(const fs::path& p) { fs::last_write_time(p, fs::last_write_time(p) + std::chrono::seconds(1)); }
    // The lambda holds a pointer to the fixture and reads now_ at each call, so a later() made
    // after load is seen by the Layouts. A Layouts using this clock must not outlive the fixture.
    Layouts::Clock clock() {
        return [this] { return now_; };
    }
    void later(int ms) { now_ += std::chrono::milliseconds(ms); }
    std::chrono::steady_clock::time_point now_{};
};

TEST_F(LayoutFolders, ImageReferencesAreCheckedAndKeyed) {
    text("images/logo.png", "x");
    text("images/Sub/Badge.png", "x");
    // A folder with a picture's name: the check must ask for a file, not merely for something that
    // exists under that name.
    fs::create_directories(root_ / "images" / "dir.png");
    const Crops crops{{"badge", Crop{}}};
    const fs::path images = root_ / "images";
    // Game-data keys such as "res:1:2" or a .fsh path are accepted without looking for them, and
    // an empty reference passes too. Crops must exist in the table, and PNG names must lead to a
    // file inside the images folder.
    EXPECT_TRUE(image_is_usable(crops, images, ""));
    EXPECT_TRUE(image_is_usable(crops, images, "crop:badge"));
    EXPECT_FALSE(image_is_usable(crops, images, "crop:other"));
    EXPECT_TRUE(image_is_usable(crops, images, "Crop:other"));  // not a crop: a game-data key
    EXPECT_TRUE(image_is_usable(crops, images, "logo.png"));
    EXPECT_FALSE(image_is_usable(crops, images, "LOGO.PNG.png"));
    EXPECT_FALSE(image_is_usable(crops, images, "dir.png"));
    EXPECT_TRUE(image_is_usable(crops, images, "res:1:2"));
    EXPECT_TRUE(image_is_usable(crops, images, "fe/gfx/none.fsh"));
    // Found as the packs find their files: any letter case, "\\" as "/".
    EXPECT_TRUE(image_is_usable(crops, images, "LOGO.png"));
    EXPECT_TRUE(image_is_usable(crops, images, "sub\\badge.PNG"));
    EXPECT_FALSE(image_is_usable(crops, images, "sub\\gone.png"));
    // The file this leads to exists, yet the name is refused because it climbs out of the images
    // folder with "..".
    EXPECT_FALSE(image_is_usable(crops, images, "../images/logo.png"));

    EXPECT_EQ(image_key(images, "res:1:2"), "res:1:2");
    EXPECT_EQ(image_key(images, "crop:badge"), "crop:badge");
    // The key takes the spelling found on disk, so names that differ in case or slashes share one
    // key: "sub\\badge.PNG" becomes the path ending in Sub/Badge.png. A picture that isn't found
    // keeps its name as written.
    EXPECT_EQ(image_key(images, "logo.PNG"), (images / "logo.png").string());
    EXPECT_EQ(image_key(images, "sub\\badge.PNG"), (images / "Sub" / "Badge.png").string());
    EXPECT_EQ(image_key(images, "gone.PNG"), (images / "gone.PNG").string());
    EXPECT_EQ(image_key(images, "/abs/x.png"), "/abs/x.png");
    EXPECT_EQ(image_key(images, "FE\\Gfx\\A.FSH"), kro_assets::normalise_key("FE\\Gfx\\A.FSH"));
}

// Follows one layer through two folders: the extra one gives ids 1, 2 and 4, the main one ids 1
// and 3, and the merged layer holds ids 1 to 4. Id 1 comes whole from the main folder; the other
// objects survive from whichever folder names them.
TEST_F(LayoutFolders, PacksAddMoveAndHideObjectsAndTheMainFolderWins) {
    const fs::path extra = root_ / "extra", main = root_ / "main";
    const std::uint32_t H = name_hash("menu");
    text("extra/menu.ron", R"((layer: "menu", objects: [(id: 1, offset: (5, 0)), (id: 2, hidden: true), (id: 4, image: Some("Logo.PNG"))],
                               adds: [(name: "logo", image: "logo.png", pos: (10, 20), size: (32, 16))]))");
    text("extra/images/logo.png", "png");
    text("extra/crops.ron", R"({"badge": (texture: "extra.fsh"), "only": (texture: "only.fsh")})");
    text("extra/notes.txt", "not a layout");
    text("main/Menu.RON", R"((layer: "menu", objects: [(id: 1, scale: 2), (id: 3, text: Some("Gå 😀"))],
                             adds: [(name: "badge", image: "crop:badge"), (name: "lost", image: "crop:none")]))");
    text("main/crops.ron", R"({"badge": (texture: "main.fsh", points: [(0, 0), (1, 0), (0, 1)])})");
    text("main/CROPS.ron", "not a layout, and not read as one");
    // Now two files differ only in case. A name must find its exact spelling before any other
    // match: object 4 gets Logo.PNG and the add gets logo.png, so the test needs a file system
    // that tells the two apart.
    text("extra/images/Logo.PNG", "png");
    text("main/other.ron", R"((layer: "other", hash: 77, objects: [(id: 1, note: "nothing")], adds: [(name: "x", image: "gone.png")]))");

    ::testing::internal::CaptureStderr();
    Layouts layouts = Layouts::load(main, {extra}, clock());
    // Pictures or crops that can't be found are no message at load time, so "lost" and gone.png
    // pass silently here and are dropped when the layouts are applied.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(layouts.layers().size(), 2u);
    EXPECT_EQ(layouts.layers()[0].hash, 77u);  // ascending hashes
    // Guards the premise of the index checks: layers()[0] is "other" and layers()[1] is "menu"
    // only while the hash of "menu" is above 77.
    EXPECT_LT(77u, H);
    EXPECT_EQ(layouts.crops().at("badge").texture, "main.fsh");
    EXPECT_EQ(layouts.crops().at("only").texture, "only.fsh");
    EXPECT_EQ(layouts.images_dir(), main / "images");
    // An extra folder's PNG names point into its own images folder.
    ASSERT_EQ(layouts.layers()[1].objects.size(), 4u);
    // Index 3 is id 4, as merged objects are sorted by id. The full path is needed because
    // images_dir() points to the main folder, where the bare name would be looked for in the wrong
    // place.
    EXPECT_EQ(layouts.layers()[1].objects[3].image, (extra / "images" / "Logo.PNG").string());

    const auto data = open();
    Disc disc(data, {}, std::nullopt);
    kro_plix::FrontEnd fe;
    kro_plix::ScreenLayer layer;
    layer.name = "menu";
    layer.name_hash = H;
    fe.layers.push_back(layer);
    // An override left from earlier, under a key no layout uses. The exact comparison of
    // text_overrides below passes only if apply replaces the table instead of adding to it.
    fe.text_overrides[{1, 1}] = u"stale";
    layouts.apply(fe, disc);

    // Moved by the main folder's whole object (its scale; the extra's offset
    // is not kept), hidden by the extra folder.
    // The placements the drawing reads, as (hidden, scale, offset x, offset y, pin modes).
    const auto placements = [&] {
        std::map<kro_plix::ObjectKey, std::tuple<bool, float, float, float, int, int>> out;
        for (const auto& [key, o] : fe.object_layouts)
            out[key] = {o.hidden, o.scale, o.offset[0], o.offset[1], static_cast<int>(o.pin_x.mode),
                        static_cast<int>(o.pin_y.mode)};
        return out;
    };
    // Keys pair the layer's hash with the object's id. Ids 3 and 4 change only text and image, so
    // they get entries in those tables and none here.
    EXPECT_EQ(placements(), (std::map<kro_plix::ObjectKey, std::tuple<bool, float, float, float, int, int>>{
                                {{H, 1}, {false, 2.0f, 0.0f, 0.0f, 0, 0}}, {{H, 2}, {true, 1.0f, 0.0f, 0.0f, 0, 0}}}));
    EXPECT_EQ(fe.text_overrides, (std::map<kro_plix::ObjectKey, std::u16string>{{{H, 3}, u"G\u00e5 \U0001F600"}}));
    EXPECT_EQ(fe.image_overrides, (std::map<kro_plix::ObjectKey, std::uint32_t>{
                                      {{H, 4}, name_hash((extra / "images" / "Logo.PNG").string())}}));
    ASSERT_TRUE(fe.added_objects.contains(H));
    const auto& added = fe.added_objects.at(H);
    ASSERT_EQ(added.size(), 2u);  // "lost" names no crop
    EXPECT_EQ(added[0].id, name_hash("logo"));
    EXPECT_EQ(added[0].image, name_hash((extra / "images" / "logo.png").string()));
    EXPECT_EQ((std::array{added[0].x, added[0].y}), (std::array{10.0f, 20.0f}));
    EXPECT_EQ((std::array{added[0].width, added[0].height}), (std::array<std::uint16_t, 2>{32, 16}));
    // A crop is hashed under its reference as written, with no folder in front, unlike the PNG
    // above.
    EXPECT_EQ(added[1].image, name_hash("crop:badge"));
    EXPECT_TRUE(fe.added_objects.at(77).empty());  // its only add is unusable
    EXPECT_EQ(disc.crops(), layouts.crops());
    // relayout put the added pictures in the active layer.
    ASSERT_EQ(fe.objects.size(), 2u);
    EXPECT_EQ(fe.objects[0].id, name_hash("logo"));
    EXPECT_EQ(fe.layers[0].objects.size(), 2u);

    // Applying again gives the same tables and objects.
    const auto overrides = placements();
    layouts.apply(fe, disc);
    EXPECT_EQ(placements(), overrides);
    EXPECT_EQ(fe.objects.size(), 2u);
}

TEST_F(LayoutFolders, APictureIsLookedForOnceAScanAndAppliedAsTheScanFoundIt) {
    // Thirty adds and an object naming three pictures, in other letter cases.
    std::string adds;
    // The names run P0, P1, P2, P0 and so on, ten adds for each picture, while the files on disk
    // are lower case. Thirty adds and one object thus resolve to just three keys.
    for (int k = 0; k < 30; ++k) adds += fmt::format("(name: \"a{}\", image: \"P{}.PNG\"), ", k, k % 3);
    const fs::path file =
        text("main/menu.ron", fmt::format("(layer: \"menu\", objects: [(id: 4, image: Some(\"p2.png\"))], adds: [{}])", adds));
    for (int k = 0; k < 3; ++k) text(fmt::format("main/images/p{}.png", k), "png");
    Layouts layouts = Layouts::load(root_ / "main", {}, clock());
    const fs::path images = root_ / "main" / "images";
    const auto found = [&](int k) { return (images / fmt::format("p{}.png", k)).string(); };

    // The images folder goes once the layouts are read: what is applied is
    // what their scan found, with no second look.
    fs::rename(images, root_ / "gone");
    const auto data = open();
    Disc disc(data, {}, std::nullopt);
    kro_plix::FrontEnd fe;
    layouts.apply(fe, disc);
    const std::uint32_t H = name_hash("menu");
    ASSERT_EQ(fe.added_objects[H].size(), 30u);
    for (int k = 0; k < 30; ++k) EXPECT_EQ(fe.added_objects[H][k].image, name_hash(found(k % 3))) << k;
    EXPECT_EQ(fe.image_overrides, (std::map<kro_plix::ObjectKey, std::uint32_t>{{{H, 4}, name_hash(found(2))}}));
    // Each picture's key once, however many name it.
    EXPECT_EQ(layouts.image_keys(), (std::vector<std::string>{found(2), found(0), found(1)}));

    // A scan that reads the layout again looks again, and finds none.
    touch(file);
    later(600);
    ASSERT_TRUE(layouts.refresh());
    layouts.apply(fe, disc);
    EXPECT_TRUE(fe.added_objects[H].empty());
    EXPECT_TRUE(fe.image_overrides.empty());
}

// Keeps apart looking and changing: scans() counts the looks at the disk, the one made by load
// included, while refresh returns whether the layouts changed.
TEST_F(LayoutFolders, RefreshRereadsTouchedFilesAtMostTwiceASecond) {
    const fs::path file = text("main/menu.ron", R"((layer: "menu", objects: [(id: 1, hidden: true)]))");
    Layouts layouts = Layouts::load(root_ / "main", {}, clock());
    EXPECT_EQ(layouts.scans(), 1u);
    later(100);
    EXPECT_FALSE(layouts.refresh());
    later(100);
    EXPECT_FALSE(layouts.refresh());
    EXPECT_EQ(layouts.scans(), 1u);
    // The steps add up to 600 ms since load; the calls at 100 and 200 ms came too early to scan.
    later(400);
    EXPECT_FALSE(layouts.refresh());  // scanned, nothing changed
    EXPECT_EQ(layouts.scans(), 2u);

    touch(file);
    later(600);
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(layouts.refresh());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "screens: read " + file.string() + " again\n");

    // A new crops file changes the crops.
    text("main/crops.ron", R"({"c": ()})");
    later(600);
    EXPECT_TRUE(layouts.refresh());
    EXPECT_TRUE(layouts.crops().contains("c"));

    // A deleted file takes its layer away, unlike a broken one, which keeps its last good layout
    // as the next test shows.
    fs::remove(file);
    later(600);
    EXPECT_TRUE(layouts.refresh());
    EXPECT_TRUE(layouts.layers().empty());
}

TEST_F(LayoutFolders, BrokenFileIsReportedOncePerChangeAndKeepsItsLastGoodLayout) {
    const fs::path file = text("main/menu.ron", R"((layer: "menu", objects: [(id: 1, hidden: true)]))");
    Layouts layouts = Layouts::load(root_ / "main", {}, clock());
    ASSERT_EQ(layouts.layers().size(), 1u);

    // The rewrite may land on the same file time as the first write, so the time is set to one
    // second after the old one to make the change certain to be noticed.
    const auto before = fs::last_write_time(file);
    text("main/menu.ron", "(layer: \"menu\", objects: [(id: 1, pin_x: at)])");
    fs::last_write_time(file, before + std::chrono::seconds(1));
    const std::string error = file.string() +
                              ": 1:42-1:44: Unexpected variant named `at` in enum `Edge`, expected one of `None`, "
                              "`Start`, `End`, `At`, or `Stretch` instead\n";
    ::testing::internal::CaptureStderr();
    later(600);
    // A failed read leaves the layouts as they were, so refresh returns false even though the file
    // changed. The two later scans see the same file time and stay quiet.
    EXPECT_FALSE(layouts.refresh());
    later(600);
    EXPECT_FALSE(layouts.refresh());
    later(600);
    EXPECT_FALSE(layouts.refresh());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), error);  // once, not at every scan
    EXPECT_TRUE(layouts.layers().at(0).objects.at(0).hidden);

    ::testing::internal::CaptureStderr();
    // The content is still the same broken text; the new file time alone is enough to have it read
    // and reported again.
    touch(file);
    later(600);
    EXPECT_FALSE(layouts.refresh());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), error);  // changed again: reported again
}

// A refused picture costs an object just its image, so id 1 stays hidden, but an add goes entirely
// since the picture is what it puts on screen. ok.png doesn't exist either, yet "b" stays at this
// stage because its name remains inside the folder.
TEST_F(LayoutFolders, PictureNamesThatLeaveThePackAreLeftOut) {
    text("main/menu.ron", R"((layer: "menu", objects: [(id: 1, image: Some("../../secret.png"), hidden: true)],
                             adds: [(name: "a", image: "/etc/x.png"), (name: "b", image: "ok.png")]))");
    ::testing::internal::CaptureStderr();
    Layouts layouts = Layouts::load(root_ / "main", {}, clock());
    const std::string path = (root_ / "main" / "menu.ron").string();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              path + ": picture ../../secret.png is outside the pack's images folder; left out\n" + path +
                  ": picture /etc/x.png is outside the pack's images folder; left out\n");
    ASSERT_EQ(layouts.layers().size(), 1u);
    EXPECT_EQ(layouts.layers()[0].objects.at(0).image, std::nullopt);
    EXPECT_TRUE(layouts.layers()[0].objects.at(0).hidden);
    ASSERT_EQ(layouts.layers()[0].adds.size(), 1u);
    EXPECT_EQ(layouts.layers()[0].adds[0].name, "b");
}

TEST_F(LayoutFolders, LinksOutOfThePackAreNotFollowed) {
    const fs::path outside_layout = text("elsewhere/menu.ron", R"((layer: "menu", objects: [(id: 1, hidden: true)]))");
    const fs::path outside_picture = write("elsewhere/secret.png", png(2, 2));
    // Inside the pack but outside its images folder. A link to it is followed, which shows that
    // the border for links is the pack around the screens folder and not the images folder itself.
    const fs::path inside_picture = write("pack/art/fine.png", png(2, 2));
    const fs::path screens = root_ / "pack" / "screens";
    fs::create_directories(screens / "images");
    fs::create_symlink(outside_layout, screens / "menu.ron");
    fs::create_symlink(outside_picture, screens / "images" / "in.png");
    fs::create_symlink(inside_picture, screens / "images" / "fine.png");
    text("pack/screens/other.ron", R"((layer: "other", adds: [(name: "a", image: "in.png"), (name: "b", image: "fine.png")]))");
    ::testing::internal::CaptureStderr();
    Layouts layouts = Layouts::load(screens, {}, clock());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              (screens / "menu.ron").string() + ": a link to a place outside the pack; not read\n" + (screens / "other.ron").string() +
                  ": picture in.png is outside the pack's images folder; left out\n");
    ASSERT_EQ(layouts.layers().size(), 1u);
    ASSERT_EQ(layouts.layers().at(0).adds.size(), 1u);
    // A picture of the main folder keeps its name as written; compare the extra folder's pictures
    // above, which are rewritten to full paths.
    EXPECT_EQ(layouts.layers().at(0).adds.at(0).image, "fine.png");
}

// Three links that can't be resolved: one to a missing file, one layout that links to itself, and
// an images folder that does the same. None may stop the load, so menu.ron beside them must still
// be read.
TEST_F(LayoutFolders, LinksToNothingOrToThemselvesAreToldOnce) {
    const fs::path screens = root_ / "pack" / "screens";
    fs::create_directories(screens);
    text("pack/screens/menu.ron", R"((layer: "menu", adds: [(name: "a", image: "a.png")]))");
    fs::create_symlink(screens / "nowhere.ron", screens / "gone.ron");
    fs::create_symlink(screens / "loop.ron", screens / "loop.ron");
    fs::create_symlink(screens / "images", screens / "images");
    ::testing::internal::CaptureStderr();
    Layouts layouts = Layouts::load(screens, {}, clock());
    kro_plix::FrontEnd fe;
    const auto data = open();
    Disc disc(data, {}, std::nullopt);
    layouts.apply(fe, disc);
    later(1000);
    (void)layouts.refresh();  // told once, not on every look
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              (screens / "gone.ron").string() + ": a link to nothing; not read\n" + (screens / "loop.ron").string() +
                  ": a link that leads back to itself; not read\n" + (screens / "images").string() +
                  ": a link that leads back to itself; its pictures are left out\n");
    ASSERT_EQ(layouts.layers().size(), 1u);
}

// Tells a variable that is set, even to an empty value, from one that is not set: the first gives
// a main folder holding an empty path and no extras, the second, with no active packs, gives no
// main folder at all.
TEST_F(LayoutFolders, ScreenPackVariableChoosesTheMainFolderAlone) {
    kro_packs::ActivePacks packs;
    ::setenv("KRO_SCREEN_PACK", "", 1);
    // The variable is read during load, so it can be unset straight afterwards. It belongs to the
    // whole process and, if left set, would also reach the second load below.
    Layouts chosen = Layouts::load(packs, clock());
    ::unsetenv("KRO_SCREEN_PACK");
    EXPECT_EQ(chosen.main(), std::optional<fs::path>(fs::path()));
    EXPECT_TRUE(chosen.extras().empty());
    Layouts none = Layouts::load(packs, clock());
    EXPECT_EQ(none.main(), std::nullopt);
    EXPECT_EQ(none.images_dir(), fs::path());
}

}  // namespace
}  // namespace kro_frontend
