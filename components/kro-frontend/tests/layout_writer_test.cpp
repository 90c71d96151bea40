/*
 * Turns layer layouts into RON text, parses them back and writes them through a store, checking
 * the bytes, the file names and the errors. The early tests stay in memory; those on the fixture
 * use a temporary root, with pack/screens as the folder written and base/screens as the one
 * beneath it. A store is loaded once and then kept in step by write_layer_layout, so several tests
 * load a second store from the same folders to see what really reached the disk. The order of
 * writes inside a test matters, as later steps lean on files left by earlier ones.
 */
#include "kro_frontend/layout_writer.hpp"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "fixture.hpp"
#include "kro_formats/name_hash.hpp"
#include "kro_packs/active.hpp"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace kro_frontend {
namespace {

namespace fs = std::filesystem;
using kro_formats::name_hash;

// Binary mode keeps line ends as they are, which the byte-for-byte comparisons need. A file that
// can't be opened gives an empty string, so a missing file shows up as a failed comparison and not
// as an exception.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Must stay in step with MAIN_MENU_RON, field for field. The fractions -3.5 and 0.25 are exact in
// binary, so a record read back can be compared with plain equality.
LayerLayout main_menu() {
    LayerLayout l{"Main Menu", 587089628, {}, {}};
    ObjectLayout o{.id = 17, .offset = {12.0f, -3.5f}, .text = "PLAY", .pin_x = {Edge::Kind::At, 0.25f}};
    l.objects.push_back(o);
    l.adds.push_back(AddLayout{"logo 2", "logo.png", {320.0f, 40.0f}, {128, 64}, 17, 0, 0});
    return l;
}

// The raw string opens straight on the bracket, so there is no leading newline, and it ends with
// one after the last bracket. Indentation and trailing commas count too. Fields at their defaults,
// such as scale, hidden and note, have no line here.
constexpr std::string_view MAIN_MENU_RON = R"((
    layer: "Main Menu",
    hash: 587089628,
    objects: [
        (
            id: 17,
            offset: (12.0, -3.5),
            text: Some("PLAY"),
            pin_x: At(0.25),
        ),
    ],
    adds: [
        (
            name: "logo 2",
            image: "logo.png",
            pos: (320.0, 40.0),
            size: (128, 64),
            parent: 17,
        ),
    ],
)
)";

TEST(LayoutText, TheMainMenuFileByteForByteAndReadBackEqual) {
    EXPECT_EQ(name_hash("Main Menu"), 587089628u);
    const LayerLayout l = main_menu();
    EXPECT_EQ(layout_ron_text(l), MAIN_MENU_RON);
    auto back = layouts::parse_layer(layout_ron_text(l));
    ASSERT_TRUE(back.has_value()) << back.error().to_string();
    EXPECT_EQ(*back, l);

    // Every field written: the read gives the same record.
    LayerLayout all{"All\tfields \"quoted\"", 7, {}, {}};
    // The strings hold what needs care in quoting: a tab, quotes, a backslash, a run of hashes and
    // a line break. Together with the next object and main_menu(), the pins go through the At,
    // Stretch, End and Start kinds.
    all.objects.push_back(ObjectLayout{3, "a \\ note ## x", {0.0f, 5.0f}, true, 0.5f, "two\nlines", "crop:x",
                                       {Edge::Kind::Stretch, 0}, {Edge::Kind::End, 0}});
    all.objects.push_back(ObjectLayout{.id = 4, .pin_y = {Edge::Kind::Start, 0}});
    all.adds.push_back(AddLayout{"n", "i.png", {0.0f, 0.0f}, {0, 3}, 0, 9, 11});
    const std::string text = layout_ron_text(all);
    auto again = layouts::parse_layer(text);
    ASSERT_TRUE(again.has_value()) << again.error().to_string() << "\n" << text;
    EXPECT_EQ(*again, all);
    EXPECT_NE(text.find("layer: r#\"All\tfields \"quoted\"\"#,"), std::string::npos) << text;
    // The raw string takes one hash more than the longest run inside it: "##" in the note needs
    // three, while the layer name, with quotes but no hash, needs one.
    EXPECT_NE(text.find("note: r###\"a \\ note ## x\"###,"), std::string::npos) << text;
    EXPECT_NE(text.find("text: Some(\"two\nlines\"),"), std::string::npos) << text;
    // A pair is written whole as soon as one half differs from the default, so the zero beside the
    // 5.0 stays, as does the one in the size below.
    EXPECT_NE(text.find("offset: (0.0, 5.0),"), std::string::npos) << text;
    EXPECT_NE(text.find("size: (0, 3),"), std::string::npos) << text;
}

TEST(LayoutText, DefaultsAreLeftOutAndAnEmptyListIsWritten) {
    const LayerLayout l{"", 0, {}, {}};
    EXPECT_EQ(layout_ron_text(l), "(\n    layer: \"\",\n    hash: 0,\n    objects: [],\n)\n");
    LayerLayout odd{"x", 1, {}, {}};
    // NaN is unequal even to itself, so a round trip could not be checked with EXPECT_EQ; the text
    // is searched instead.
    odd.objects.push_back(ObjectLayout{.id = 2, .scale = std::nanf("")});
    EXPECT_NE(layout_ron_text(odd).find("scale: NaN,"), std::string::npos);
}

TEST(LayoutNames, StemsPngNamesAndNormalForm) {
    // The ü is two bytes but one character, so it gives one underscore and the slash gives the
    // second. The space gives the one before the 2.
    EXPECT_EQ(layout_file_stem("Menü/Intro 2"), "Men__Intro_2");
    EXPECT_EQ(layout_file_stem(""), "layer");
    EXPECT_EQ(layout_file_stem("a-B_9"), "a-B_9");
    // Bad UTF-8 as the one decoder reads it: one "_" for each bad part.
    EXPECT_EQ(layout_file_stem("a\xE2\x82" "b"), "a_b");
    // C0 can't start a UTF-8 sequence and AF can't stand alone, so these are two bad parts and
    // give two underscores. The literal is split before the b because a hex escape would otherwise
    // swallow it as another digit.
    EXPECT_EQ(layout_file_stem("a\xC0\xAF" "b"), "a__b");
    EXPECT_EQ(layout_file_stem("\xF0\x9F\x98\x80"), "_");
    // The ending is matched without regard to case and needs its dot; nothing has to stand before
    // it.
    EXPECT_TRUE(is_png_name("X.PNG"));
    EXPECT_TRUE(is_png_name(".png"));
    EXPECT_FALSE(is_png_name("png"));
    EXPECT_FALSE(is_png_name("a.png.bak"));

    LayerLayout l{"l", 1, {}, {}};
    for (const std::uint32_t id : {7u, 3u, 5u, 3u}) l.objects.push_back(ObjectLayout{.id = id, .hidden = true});
    l.objects[3].note = "second 3";
    l.objects.push_back(ObjectLayout{.id = 1, .note = "only a note"});
    // The ids go in as 7, 3, 5, 3, 1 and come out as 3, 3, 5, 7. Both 3s are kept in their first
    // order, so "second 3" lands at index 1, and object 1 is dropped because a note alone changes
    // nothing.
    normalise(l);
    ASSERT_EQ(l.objects.size(), 4u);
    EXPECT_EQ(l.objects[0].id, 3u);
    EXPECT_EQ(l.objects[1].note, "second 3");
    EXPECT_EQ(l.objects[3].id, 7u);
    // An id already present gives a reference to the element in the list, hence the comparison of
    // addresses; a new id such as 9 is added to the list.
    EXPECT_EQ(&object_mut_or_insert(l, 5), &l.objects[2]);
    EXPECT_EQ(object_mut_or_insert(l, 9).id, 9u);
    EXPECT_EQ(l.objects.size(), 5u);
}

// Neither folder is created here, so a test starts with an empty store unless it writes a base
// file first. Each call to store() reads the disk again and knows nothing of stores made earlier.
class LayoutWriter : public testing::TempFolder {
protected:
    fs::path main_dir() const { return root_ / "pack" / "screens"; }
    fs::path base_dir() const { return root_ / "base" / "screens"; }
    Layouts store() { return Layouts::load(main_dir(), {base_dir()}); }
};

TEST_F(LayoutWriter, WritesTheLayerFileCreatingTheFolderAndKeepsTheStoreInStep) {
    Layouts s = store();
    // The result has two levels: the outer one holds a path or an error, the inner one is empty
    // when there was nothing to do. Tests therefore check both before using the path with **.
    auto written = write_layer_layout(s, main_menu());
    ASSERT_TRUE(written.has_value()) << written.error().to_string();
    ASSERT_TRUE(written->has_value());
    EXPECT_EQ(**written, main_dir() / "Main_Menu.ron");
    EXPECT_EQ(read_file(**written), MAIN_MENU_RON);
    // Asked of the same store without loading again, so the write itself must have updated its
    // file names and its layers.
    EXPECT_EQ(s.own_file_of(587089628), "Main_Menu.ron");
    ASSERT_EQ(s.layers().size(), 1u);
    EXPECT_EQ(s.layers()[0], main_menu());
    // A fresh store reads the same record.
    Layouts fresh = store();
    ASSERT_EQ(fresh.layers().size(), 1u);
    EXPECT_EQ(fresh.layers()[0], main_menu());
}

TEST_F(LayoutWriter, WhatTheBaseGivesIsLeftOutAndALayerEqualToItsBaseDeletesItsFile) {
    LayerLayout base{"Menu", name_hash("Menu"), {}, {}};
    base.objects.push_back(ObjectLayout{.id = 4, .hidden = true});
    base.adds.push_back(AddLayout{.name = "star", .image = "crop:star"});
    const std::string text = layout_ron_text(base);
    write("base/screens/Menu.ron", std::vector<std::uint8_t>(text.begin(), text.end()));

    Layouts s = store();
    LayerLayout edits = base;
    edits.objects.push_back(ObjectLayout{.id = 9, .offset = {1.0f, 0.0f}});
    edits.objects.push_back(ObjectLayout{.id = 2, .note = "only a note"});
    auto w = write_layer_layout(s, edits);
    ASSERT_TRUE(w && *w) << (w ? "" : w.error().to_string());
    const auto back = layouts::parse_layer(read_file(**w));
    ASSERT_TRUE(back.has_value());
    // The edits held objects 4, 9 and 2 and the sprite "star". Object 4 and the sprite equal the
    // base's and object 2 has just a note, which leaves 9.
    ASSERT_EQ(back->objects.size(), 1u);
    EXPECT_EQ(back->objects[0].id, 9u);
    EXPECT_TRUE(back->adds.empty());

    // Back to the base: the file goes, and the store forgets it.
    auto gone = write_layer_layout(s, base);
    // A deletion also returns the path, now of the file removed. Callers can't take a returned
    // path to mean that the file exists.
    ASSERT_TRUE(gone && *gone);
    EXPECT_EQ(**gone, main_dir() / "Menu.ron");
    EXPECT_FALSE(fs::exists(main_dir() / "Menu.ron"));
    EXPECT_FALSE(s.own_file_of(base.hash));
    auto nothing = write_layer_layout(s, base);
    ASSERT_TRUE(nothing.has_value());
    EXPECT_FALSE(nothing->has_value());
}

TEST_F(LayoutWriter, AbsolutePicturesAreLeftOutWithTheirSpritesObjects) {
    Layouts s = store();
    LayerLayout l{"L", 5, {}, {}};
    l.adds.push_back(AddLayout{.name = "far", .image = (root_ / "x.png").string()});
    l.adds.push_back(AddLayout{.name = "near", .image = "near.png"});
    // A sprite's object is tied to it by the hash of the sprite's name, so this one must go when
    // "far" is left out, although its own offset would be fine to write.
    l.objects.push_back(ObjectLayout{.id = name_hash("far"), .offset = {1, 1}});
    l.objects.push_back(ObjectLayout{.id = 8, .image = (root_ / "y.png").string()});
    l.objects.push_back(ObjectLayout{.id = 3, .offset = {0, 2}});
    l.objects.push_back(ObjectLayout{.id = 3, .scale = 2});
    auto w = write_layer_layout(s, l);
    ASSERT_TRUE(w && *w);
    const auto back = layouts::parse_layer(read_file(**w));
    ASSERT_TRUE(back.has_value());
    ASSERT_EQ(back->objects.size(), 2u);  // both id 3, in their order
    EXPECT_EQ(back->objects[0].offset[1], 2.0f);
    EXPECT_EQ(back->objects[1].scale, 2.0f);
    ASSERT_EQ(back->adds.size(), 1u);
    EXPECT_EQ(back->adds[0].name, "near");
}

TEST_F(LayoutWriter, NoPackIsAnErrorAndWritesNothing) {
    // With no main folder there is nowhere to write, and this comes back as an error, not as the
    // empty result that means nothing to do.
    Layouts s = Layouts::load(std::nullopt, {});
    auto w = write_layer_layout(s, main_menu());
    ASSERT_FALSE(w.has_value());
    EXPECT_EQ(w.error().to_string(), "no pack is on to save into: turn one on, or make one, in the Packs mode");
}

// Mended: two layers of one stem no longer share a file.
TEST_F(LayoutWriter, TwoLayersOfOneStemGetTwoFiles) {
    // The space in "Main Menu" becomes an underscore, so both layers have the stem Main_Menu. The
    // first one written takes the plain name; the second adds its hash as eight hex digits.
    Layouts s = store();
    LayerLayout a{"Main Menu", name_hash("Main Menu"), {ObjectLayout{.id = 1, .hidden = true}}, {}};
    LayerLayout b{"Main_Menu", name_hash("Main_Menu"), {ObjectLayout{.id = 2, .hidden = true}}, {}};
    auto wa = write_layer_layout(s, a);
    auto wb = write_layer_layout(s, b);
    ASSERT_TRUE(wa && *wa && wb && *wb);
    EXPECT_EQ(**wa, main_dir() / "Main_Menu.ron");
    EXPECT_EQ(**wb, main_dir() / fmt::format("Main_Menu_{:08x}.ron", b.hash));
    // Each stays in its own file when written again, and both read back.
    auto again = write_layer_layout(s, b);
    ASSERT_TRUE(again && *again);
    EXPECT_EQ(**again, **wb);
    Layouts fresh = store();
    ASSERT_EQ(fresh.layers().size(), 2u);
    // Removing one leaves the other's file alone.
    auto gone = write_layer_layout(fresh, LayerLayout{a.layer, a.hash, {}, {}});
    // A layer with no objects and no sprites has nothing to store, so its file is deleted. The
    // fresh store has to find that file from disk, as it did not write it.
    ASSERT_TRUE(gone && *gone);
    EXPECT_FALSE(fs::exists(**wa));
    EXPECT_TRUE(fs::exists(**wb));
}

// Mended: dropping a change that a pack below gives cannot be written, and says so.
TEST_F(LayoutWriter, DroppingAChangeOfTheBaseIsRefused) {
    LayerLayout base{"Menu", name_hash("Menu"), {ObjectLayout{.id = 4, .hidden = true}}, {AddLayout{.name = "s", .image = "t"}}};
    const std::string text = layout_ron_text(base);
    write("base/screens/Menu.ron", std::vector<std::uint8_t>(text.begin(), text.end()));
    Layouts s = store();
    // Object 4 is back at its defaults and the sprite is gone. Leaving them out of the file would
    // let the base's versions show again, so the write is refused and names both.
    LayerLayout edits{"Menu", base.hash, {ObjectLayout{.id = 4}}, {}};
    auto w = write_layer_layout(s, edits);
    ASSERT_FALSE(w.has_value());
    EXPECT_EQ(w.error().to_string(),
              "Menu: the packs under this one change object 00000004, sprite s, which a layout file cannot take back");
    EXPECT_FALSE(fs::exists(main_dir()));
    // A change that replaces the base's is fine.
    edits.objects[0].scale = 2;
    // The scale gives object 4 something to write in place of the base's record, and the sprite is
    // put back because its absence was the other reason for the refusal.
    edits.adds = base.adds;
    EXPECT_TRUE(write_layer_layout(s, edits).has_value());
}

// The order of choice is the environment variable, then the first pack that has a screens folder,
// then the first pack in the list. The variable is cleared at the start so that the caller's
// environment can't sway the result, and at the end for the tests that follow.
TEST_F(LayoutWriter, ThePackBeingEditedAndTheFoldersUnderIt) {
    ::unsetenv("KRO_SCREEN_PACK");
    kro_packs::ActivePacks packs;
    EXPECT_FALSE(screen_pack_dir(packs));
    for (const char* name : {"first", "second", "third"}) {
        kro_packs::InstalledPack p;
        p.folder = root_ / name;
        packs.packs.push_back(p);
    }
    EXPECT_EQ(screen_pack_dir(packs), root_ / "first" / "screens");  // need not exist
    fs::create_directories(root_ / "second" / "screens");
    fs::create_directories(root_ / "third" / "screens");
    EXPECT_EQ(screen_pack_dir(packs), root_ / "second" / "screens");
    // The base is made of packs listed after the one being edited: with "second" chosen, that
    // leaves "third". A folder that belongs to no listed pack, as set below, has no base at all.
    EXPECT_EQ(Layouts::base_folders(packs, screen_pack_dir(packs)), (std::vector<fs::path>{root_ / "third" / "screens"}));
    ::setenv("KRO_SCREEN_PACK", (root_ / "elsewhere").c_str(), 1);
    EXPECT_EQ(screen_pack_dir(packs), root_ / "elsewhere");
    EXPECT_TRUE(Layouts::base_folders(packs, screen_pack_dir(packs)).empty());
    ::unsetenv("KRO_SCREEN_PACK");
}

// Mended: a number the reader refuses (a typed offset of a million, a huge
// scale or pin) is not written: the file would no longer read, and every
// edit in it would be lost. The file saved before stays as it was.
TEST_F(LayoutWriter, ANumberTheReaderRefusesIsNotWrittenAndTheOldFileStays) {
    Layouts s = store();
    auto first = write_layer_layout(s, main_menu());
    ASSERT_TRUE(first && *first);
    struct Case {
        const char* what;
        void (*edit)(LayerLayout&);
    };
    // Each edit breaks one number and leaves the rest valid. -100001 is just past the offset
    // limit, and 3e38 still fits a float, so it is refused for its size and not for being
    // infinite.
    const Case cases[] = {
        {"offset 1e6", [](LayerLayout& l) { l.objects[0].offset[0] = 1e6f; }},
        {"offset -100001", [](LayerLayout& l) { l.objects[0].offset[1] = -100'001.0f; }},
        {"offset 3e38", [](LayerLayout& l) { l.objects[0].offset[1] = 3e38f; }},
        {"scale 1e5", [](LayerLayout& l) { l.objects[0].scale = 1e5f; }},
        {"pin at 2000", [](LayerLayout& l) { l.objects[0].pin_x = {Edge::Kind::At, 2000.0f}; }},
        {"sprite at 1e7", [](LayerLayout& l) { l.adds[0].pos = {1e7f, 0.0f}; }},
    };
    for (const Case& c : cases) {
        // Starting from a new record keeps one case's bad number out of the next.
        LayerLayout edits = main_menu();
        c.edit(edits);
        auto w = write_layer_layout(s, edits);
        ASSERT_FALSE(w.has_value()) << c.what << (w && *w ? read_file(**w) : std::string("none"));
        EXPECT_NE(w.error().to_string().find("Main Menu: not saved: Expected a finite number"), std::string::npos)
            << c.what << ": " << w.error().to_string();
        EXPECT_EQ(read_file(main_dir() / "Main_Menu.ron"), MAIN_MENU_RON) << c.what;
        ASSERT_EQ(store().layers().size(), 1u);
    }
    // The edges themselves are written and read back.
    LayerLayout edge = main_menu();
    // Both limits are inclusive: offsets of 100000 either way and a scale of 1000 pass. The same
    // store is used after six refusals, so these must not have stopped it from writing.
    edge.objects[0].offset = {100'000.0f, -100'000.0f};
    edge.objects[0].scale = 1000.0f;
    auto w = write_layer_layout(s, edge);
    ASSERT_TRUE(w && *w) << (w ? "" : w.error().to_string());
    ASSERT_EQ(store().layers().size(), 1u);
    EXPECT_EQ(store().layers()[0], edge);
}

}  // namespace
}  // namespace kro_frontend
