/*
 * Checks the store of decoded pictures and fonts that the front end draws from, against small
 * files made for each test. A name is interned to an id; a request with that id gives a key and a
 * size, or nothing while a worker still has the picture, and finish_cuts takes the finished work
 * in so that the same request then succeeds. The tests read the state back through the cached
 * images, the byte count and the log of changed names, and compare the lines on stderr. Calls to
 * apply_load_sets mark the step from one screen to the next, which decides what the cache may
 * drop. The remaining tests cover the free functions for reading pictures, parallel decoding,
 * fitting quads and font names.
 */
#include "kro_frontend/disc.hpp"

#include <mutex>
#include <set>
#include <thread>

#include "fixture.hpp"
#include "kro_formats/name_hash.hpp"
#include "kro_testkit/ffn_writer.hpp"

using namespace kro_frontend;
using kro_frontend::testing::TempFolder;
using kro_assets::frontend::ResolvedResource;

namespace {

class DiscTest : public TempFolder {};

// Gives what f writes to stderr. GoogleTest holds one stderr capture at a time, so calls must not
// be nested. A failed ASSERT inside f leaves just the lambda, and the test goes on after it.
std::string captured(const std::function<void()>& f) {
    ::testing::internal::CaptureStderr();
    f();
    return ::testing::internal::GetCapturedStderr();
}

}  // namespace

TEST_F(DiscTest, ALayoutPictureIsDecodedOffTheMainThreadAndListedAsChanged) {
    const fs::path p = write("menu/title.png", png(8, 4));
    const auto data = open();
    Disc disc(data, {}, std::nullopt);
    const TextureRef ref{disc.intern_image(p.string()), TAG_RTMR, 0};
    // The first request finds nothing and hands the file to a worker; the picture counts as
    // present once finish_cuts has taken it in, and its name is logged then so that a host can ask
    // again.
    EXPECT_FALSE(disc_load(disc, ref));
    disc.finish_cuts();
    EXPECT_EQ(disc.changed_images_since(0).first, std::vector<std::string>{p.string()});
    const auto r = disc_load(disc, ref);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->second, (std::pair<std::uint16_t, std::uint16_t>{8, 4}));
}

TEST_F(DiscTest, ResourceTextsAskTheCatalogueByTagAndId) {
    write("pics/a.fsh", fsh(4, 2));
    const auto data = open();
    Catalogue c;
    // The numbers in a "res:" name are hexadecimal: "1A:10" is tag 26 and id 16, and "+ff:+1" is
    // tag 255 and id 1. The entry spells the file "pics/A.fsh", while the key that comes back is
    // in lower case.
    for (auto [tag, id] : {std::pair{26u, 16u}, std::pair{255u, 1u}}) {
        c.tables.remap[{tag, id}] = {id};
        c.tables.entries[{tag, id}] = ResolvedResource{{}, "a", "pics/A.fsh"};
    }
    Disc disc(data, std::move(c), std::nullopt);
    struct Case {
        const char* name;
        bool found;
    };
    // The names that find nothing are an id without an entry (11 is 17), a third part, an empty
    // tag, an empty id, and a tag of nine digits, one more than 32 bits can hold in hexadecimal.
    const Case cases[] = {
        {"res:1A:10", true},       {"res:+ff:+1", true},   {"res:1a:11", false}, {"res:1:2:3", false},
        {"res::5", false},         {"res:5:", false},      {"res:123456789:1", false},
    };
    for (const Case& k : cases) {
        const auto r = disc_load(disc, {disc.intern_image(k.name), TAG_RTMR, 0});
        ASSERT_EQ(r.has_value(), k.found) << k.name;
        if (r) {
            EXPECT_EQ(r->first, "pics/a.fsh") << k.name;
            EXPECT_EQ(r->second, (std::pair<std::uint16_t, std::uint16_t>{4, 2})) << k.name;
        }
    }
    // The same resource through its own tag; an id never interned is nothing.
    EXPECT_EQ(disc.texture_size({16, 26, 0}), (std::pair<std::uint16_t, std::uint16_t>{4, 2}));
    // An id that was not handed out by intern_image has no name behind it, so the request must
    // come back empty and not index past the names.
    EXPECT_FALSE(disc_load(disc, {12345, TAG_RTMR, 0}));
    ASSERT_NE(disc.image("pics/a.fsh"), nullptr);
    // A disc texture is marked as not having all its levels for the GPU, unlike a pack picture;
    // the cache's byte count depends on this flag.
    EXPECT_FALSE(disc.image("pics/a.fsh")->all_levels);
}

TEST_F(DiscTest, VariantPicturePickedWhenItsFileExists) {
    const fs::path title = write("menu/title.png", png(8, 4));
    write("menu/title.2.png", png(16, 8));
    const fs::path upper = write("UP/T.PNG", png(2, 2));
    write("UP/T.2.png", png(6, 6));
    const auto data = open();
    Disc disc(data, {}, std::nullopt);
    struct Case {
        fs::path name;
        std::uint8_t variant;
        std::string key;
        std::uint16_t width;
    };
    // The variant number goes before the extension: title.png with variant 2 becomes title.2.png.
    // Variant 0 and a variant without a file, here 3, fall back to the plain name. The variant of
    // T.PNG is found as T.2.png, so the extension's letter case does not have to agree.
    const Case cases[] = {
        {title, 2, (root_ / "menu/title.2.png").string(), 16},
        {title, 0, title.string(), 8},
        {title, 3, title.string(), 8},
        {upper, 2, (root_ / "UP/T.2.png").string(), 6},
    };
    for (const Case& k : cases) {
        const auto r = disc_load_now(disc, {disc.intern_image(k.name.string()), TAG_RTMR, k.variant});
        ASSERT_TRUE(r.has_value()) << k.key;
        EXPECT_EQ(r->first, k.key);
        EXPECT_EQ(r->second.first, k.width) << k.key;  // laid out at its own size
    }
}

TEST_F(DiscTest, UnreadablePictureIsCachedAsNothingWithOneMessage) {
    write("bad.png", {1, 2, 3});
    const auto data = open();
    Disc disc(data, {}, std::nullopt);
    const std::string name = (root_ / "bad.png").string();
    const std::uint32_t h = disc.intern_image(name);
    // The failure itself is cached: the first request reads the file and tells of it, the second
    // finds the stored "nothing" and stays silent. Without that, a broken picture would be read
    // and reported each time it is drawn.
    const std::string first = captured([&] { EXPECT_FALSE(disc_load_now(disc, {h, TAG_RTMR, 0})); });
    EXPECT_EQ(first, name + ": not a PNG file: nothing is drawn for it\n");
    EXPECT_EQ(captured([&] { EXPECT_FALSE(disc_load(disc, {h, TAG_RTMR, 0})); }), "");
}

TEST_F(DiscTest, RemasteredReplacementKeepsTheDiscSize) {
    write("pics/a.fsh", fsh(256, 128));
    const fs::path square = write("packs/square.png", png(1024, 1024));
    const fs::path wide = write("packs/wide.png", png(1024, 512));
    // Four bytes of the eight-byte PNG signature, so the file is refused as not being a PNG and
    // the disc's texture takes its place.
    const fs::path broken = write("packs/broken.png", {0x89, 'P', 'N', 'G'});
    const auto data = open();
    struct Case {
        fs::path png;
        std::string message;
        bool remastered;
    };
    // 256x128 is 2:1. 1024x1024 is 1:1 and gets the note on proportions, yet it is still used;
    // 1024x512 is 2:1 and is told without the note.
    const Case cases[] = {
        {square, fmt::format("pics/a.fsh: remastered {} (1024x1024 for 256x128, other proportions)\n", square.string()), true},
        {wide, fmt::format("pics/a.fsh: remastered {} (1024x512 for 256x128)\n", wide.string()), true},
        {broken, fmt::format("{}: not a PNG file: the disc's texture is drawn\n", broken.string()), false},
    };
    for (const Case& k : cases) {
        TextureList list;
        list.set("pics/a.fsh", k.png);
        std::optional<DiscImage> image;
        EXPECT_EQ(captured([&] { image = load_disc_image(data, &list, "pics/a.fsh"); }), k.message);
        ASSERT_TRUE(image.has_value());
        // The disc's size stays 256x128 whichever picture is used, so a layout made for the disc's
        // texture keeps its measures while the texture itself may be 1024 wide.
        EXPECT_EQ(image->disc_width, 256);
        EXPECT_EQ(image->disc_height, 128);
        EXPECT_EQ(image->all_levels, k.remastered);
        EXPECT_EQ(image->remastered_aspect.has_value(), k.remastered);
        EXPECT_EQ(image->texture.width, k.remastered ? 1024u : 256u);
    }
}

TEST_F(DiscTest, PictureBeyondTheSizeCapIsRefusedBeforeDecoding) {
    // A header that claims 40000 x 40000 pixels.
    std::vector<std::uint8_t> huge = png(1, 1);
    // In a PNG the width is at bytes 16 to 19 and the height at 20 to 23, highest byte first, so
    // 0x9C40 is 40000. The rest is still a 1x1 picture. At four bytes a pixel the claimed size
    // would need 6.4 GB, which is why it has to be judged from the header.
    huge[16] = 0; huge[17] = 0; huge[18] = 0x9C; huge[19] = 0x40;
    huge[20] = 0; huge[21] = 0; huge[22] = 0x9C; huge[23] = 0x40;
    const fs::path path = write("huge.png", huge);
    std::optional<DiscImage> image;
    const std::string err = captured([&] { image = read_picture(path); });
    EXPECT_FALSE(image);
    EXPECT_EQ(err, path.string() + ": 40000x40000 is larger than a picture may be: nothing is drawn for it\n");
}

TEST_F(DiscTest, PackPictureNamesStayInsideTheImagesFolder) {
    write("images/Menu/Title.PNG", png(1, 1));
    const fs::path images = root_ / "images";
    // Backslashes count as separators and letter case is ignored, and the result carries the
    // spelling found on disk, "Menu/Title.PNG".
    EXPECT_EQ(pack_picture(images, "menu\\title.png"), images / "Menu/Title.PNG");
    // A picture that does not exist still gives a path, spelt as it was asked for, so a result
    // here does not promise a file.
    EXPECT_EQ(pack_picture(images, "menu/other.png"), images / "menu/other.png");
    // Refused are absolute paths, names that climb out of the folder with either kind of
    // separator, a drive letter, and the empty name, which would stand for the folder itself.
    for (const char* bad : {"/etc/passwd", "../secret.png", "menu/../../x.png", "a\\..\\..\\x.png", "", "..", "C:/x.png"})
        EXPECT_FALSE(pack_picture(images, bad)) << bad;
}

TEST_F(DiscTest, DecodeParallelSplitsIntoChunksAndKeepsKeyOrder) {
    std::vector<std::string> keys;
    for (int i = 0; i < 10; ++i) keys.push_back(fmt::format("k{}", i));
    std::mutex m;
    std::set<std::thread::id> threads;
    // The callback runs on several threads at once, so whatever it shares, here the set of thread
    // ids, needs its own lock. The results need none, since each call just returns its own.
    const auto loaded = decode_parallel(keys, 8, [&](std::string_view key) -> std::optional<DiscImage> {
        {
            std::lock_guard lock(m);
            threads.insert(std::this_thread::get_id());
        }
        // An exception that leaves a thread's function ends the program, so it has to be caught
        // around the single load; the nine other keys keep their pictures.
        if (key == "k3") throw std::runtime_error("boom");
        DiscImage image;
        image.texture.name = std::string(key);
        return image;
    });
    // Keys are split by a chunk size rounded up: 10 keys for at most 8 threads give chunks of 2,
    // and so 5 threads, not 8. In the same way 9 keys for 4 give 3 chunks of 3, and 3 keys for 8
    // give 3 chunks of 1.
    EXPECT_EQ(threads.size(), 5u);
    EXPECT_EQ(decode_threads(10, 8), 5u);
    EXPECT_EQ(decode_threads(9, 4), 3u);
    EXPECT_EQ(decode_threads(1, 8), 1u);
    EXPECT_EQ(decode_threads(3, 8), 3u);
    ASSERT_EQ(loaded.size(), keys.size());
    // Results stand in the order of the keys, whichever thread finishes first, so a caller may
    // pair them by index.
    for (std::size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(loaded[i].first, keys[i]);
        EXPECT_EQ(loaded[i].second.has_value(), i != 3) << i;  // the throwing load leaves only its key empty
        if (loaded[i].second) {
            EXPECT_EQ(loaded[i].second->texture.name, keys[i]);
        }
    }
    // A key asked twice gets two entries.
    const std::vector<std::string> twice = {"a", "a"};
    EXPECT_EQ(decode_parallel(twice, 4, [](std::string_view) { return std::optional<DiscImage>{}; }).size(), 2u);
}

TEST_F(DiscTest, OneBrokenPictureAmongManyLeavesOnlyItsKeyEmpty) {
    std::vector<std::string> keys;
    for (int i = 0; i < 64; ++i)
        keys.push_back(write(fmt::format("p/{:02}.png", i), i == 17 ? std::vector<std::uint8_t>{1, 2} : png(4, 4)).string());
    LoadedImages loaded;
    // The capture just keeps the broken picture's message out of the test's output; the text is
    // not compared here.
    captured([&] { loaded = decode_parallel(keys, 8, [](std::string_view k) { return read_picture(fs::path(k)); }); });
    ASSERT_EQ(loaded.size(), 64u);
    std::size_t pictures = 0;
    for (std::size_t i = 0; i < 64; ++i) {
        EXPECT_EQ(loaded[i].first, keys[i]);
        pictures += loaded[i].second.has_value();
    }
    EXPECT_EQ(pictures, 63u);
    EXPECT_FALSE(loaded[17].second);
}

TEST_F(DiscTest, ApplyLoadSetsDecodesReplacementsOfLoadedFolders) {
    write("gfx/a/one.fsh", fsh(2, 2));
    write("gfx/b/two.fsh", fsh(2, 2));
    write("top.fsh", fsh(2, 2));
    const fs::path p = write("r.png", png(4, 4));
    const auto data = open();
    TextureList list;
    for (const char* key : {"gfx/a/one.fsh", "gfx/b/two.fsh", "top.fsh"}) list.set(key, p);
    Disc disc(data, {}, std::move(list));
    kro_formats::LoadSetTable table;
    // The set names its folder in capitals with a backslash, while the list's keys are lower case
    // with slashes, so the match depends on both being brought to one form.
    table.sets.push_back({"first", {{"Textures", "GFX\\A"}}, 0, kro_formats::name_hash("first")});
    const std::uint32_t ids[] = {0};
    captured([&] { disc.apply_load_sets(ids, table); });
    // The replacement in the loaded folder is decoded before anything is drawn; the one in gfx/b
    // belongs to a folder that no applied set names, so it is not.
    EXPECT_NE(disc.image("gfx/a/one.fsh"), nullptr);
    EXPECT_EQ(disc.image("gfx/b/two.fsh"), nullptr);
    EXPECT_EQ(disc.image("top.fsh"), nullptr);  // a key without "/" waits until drawn
    // Folders are compared as keys: letter case and backslashes as the catalogue writes them.
    for (const char* same : {"gfx/a", "GFX/A", "Gfx\\a"}) EXPECT_TRUE(disc.is_loaded(same)) << same;
    EXPECT_FALSE(disc.is_loaded("gfx/b"));
    EXPECT_FALSE(disc.is_loaded("GFX/B"));
}

TEST_F(DiscTest, PictureCacheKeepsItsBudgetByDroppingTheLeastRecentlyUsedOfEarlierScreens) {
    for (const char* name : {"a", "b", "c", "d"}) write(fmt::format("p/{}.png", name), png(16, 16));
    const auto data = open();
    Disc disc(data, {}, std::nullopt);
    const auto key = [&](const char* name) { return (root_ / "p" / fmt::format("{}.png", name)).string(); };
    const auto load = [&](const char* name) { return disc_load_now(disc, {disc.intern_image(key(name)), TAG_RTMR, 0}); };
    const kro_formats::LoadSetTable table;
    // The table is empty, so the id names no set and no folder is loaded. The call is made for its
    // other effect: pictures used before it now belong to an earlier screen and may be dropped.
    const auto screen = [&](std::uint32_t id) {
        const std::uint32_t ids[] = {id};
        disc.apply_load_sets(ids, table);
    };
    screen(1);
    ASSERT_TRUE(load("a"));
    // Measured and not computed, so that the budgets below hold whatever a 16x16 picture costs
    // with its GPU copy.
    const std::uint64_t one = disc.decoded_bytes();
    ASSERT_GT(one, 0u);
    disc.set_picture_budget(2 * one + one / 2);  // room for two
    ASSERT_TRUE(load("b"));
    // A third picture of the same screen is left out once, and not decoded again.
    EXPECT_EQ(captured([&] { EXPECT_FALSE(load("c")); }),
              key("c") + ": 16x16: no room in the picture cache beside this screen's pictures; left out for the "
                         "front end's run\n");
    // The refusal is remembered under the picture's name, so asking again neither decodes nor
    // prints.
    EXPECT_EQ(captured([&] { EXPECT_FALSE(load("c")); }), "");
    EXPECT_NE(disc.image(key("a")), nullptr);
    EXPECT_NE(disc.image(key("b")), nullptr);
    EXPECT_EQ(disc.decoded_bytes(), 2 * one);

    // On the next screen the least recently used of the last one makes room
    // for a new picture, and is listed as changed so that its GPU copy goes
    // too; the one left out stays left out, without a word.
    screen(2);
    // The second value is the length of the log so far. Handed back later, it leaves out the
    // entries that came before.
    const std::size_t changed = disc.changed_images_since(0).second;
    // Looking a picture up counts as a use. The checks above looked at a and then b, which left a
    // as the oldest; this look turns the order round, so b is the one to go when d needs room.
    ASSERT_NE(disc.image(key("a")), nullptr);  // used again: b is now the least recent
    EXPECT_EQ(captured([&] { EXPECT_FALSE(load("c")); }), "");
    ASSERT_TRUE(load("d"));
    EXPECT_NE(disc.image(key("a")), nullptr);
    EXPECT_EQ(disc.image(key("b")), nullptr);
    EXPECT_EQ(disc.image(key("c")), nullptr);
    EXPECT_NE(disc.image(key("d")), nullptr);
    EXPECT_EQ(disc.decoded_bytes(), 2 * one);
    // The order matters to a reader of the log: b is dropped first to make room, then d is stored.
    EXPECT_EQ(disc.changed_images_since(changed).first, (std::vector<std::string>{key("b"), key("d")}));  // dropped, decoded
}

// What a picture costs is its levels here and the copy the host makes of
// them on the GPU: all levels of a pack picture, the first of a disc texture.
TEST_F(DiscTest, ThePictureCacheCountsTheHostsCopiesOnTheGpu) {
    write("p/a.png", png(16, 16));
    write("p/b.fsh", fsh(16, 16));
    const auto data = open();
    Disc disc(data, {}, std::nullopt);
    const std::string a = (root_ / "p" / "a.png").string();
    ASSERT_TRUE(disc_load_now(disc, {disc.intern_image(a), TAG_RTMR, 0}));
    const DiscImage* picture = disc.image(a);
    ASSERT_NE(picture, nullptr);
    ASSERT_TRUE(picture->all_levels);
    // A 16x16 picture has levels of 256, 64, 16, 4 and 1 pixels, 341 in all, or 1364 bytes at four
    // bytes each. The GPU copy of all levels doubles that to 2728.
    EXPECT_EQ(disc.decoded_bytes(), 2 * decoded_bytes(*picture));
    EXPECT_EQ(held_bytes(*picture), 2 * decoded_bytes(*picture));
    // Dropping a first leaves the cache empty, so that the byte count below is that of the disc
    // texture alone.
    disc.invalidate_image(a);
    ASSERT_TRUE(disc_load_now(disc, {disc.intern_image("p/b.fsh"), TAG_RTMR, 0}));
    const DiscImage* texture = disc.image("p/b.fsh");
    ASSERT_NE(texture, nullptr);
    ASSERT_FALSE(texture->all_levels);
    // For a disc texture the GPU copy is counted as the first level's bytes, added to what is held
    // here.
    EXPECT_EQ(disc.decoded_bytes(), decoded_bytes(*texture) + texture->texture.levels.front().size());
}

// A picture asked for by a screen that is left before it is taken gives way
// to the next screen's pictures without a line.
TEST_F(DiscTest, APictureDecodedForALeftScreenGivesWayToTheNextScreens) {
    for (const char* name : {"a", "b"}) write(fmt::format("p/{}.png", name), png(16, 16));
    const auto data = open();
    Disc disc(data, {}, std::nullopt);
    const auto key = [&](const char* name) { return (root_ / "p" / fmt::format("{}.png", name)).string(); };
    const auto ask = [&](const char* name) { return disc_load(disc, {disc.intern_image(key(name)), TAG_RTMR, 0}); };
    const kro_formats::LoadSetTable sets;
    const std::uint32_t first[] = {1}, second[] = {2};
    // This first round just measures what one picture costs; the invalidation below empties the
    // cache again before the real sequence starts.
    ASSERT_FALSE(ask("a"));
    disc.finish_cuts();
    const std::uint64_t one = disc.decoded_bytes();
    ASSERT_GT(one, 0u);
    disc.invalidate_image(key("a"));
    disc.set_picture_budget(one + one / 2);  // room for one

    disc.apply_load_sets(first, sets);
    EXPECT_FALSE(ask("a"));
    // The screen changes while a is begun but not taken in, so a belongs to the earlier screen
    // whenever its worker finishes.
    disc.apply_load_sets(second, sets);
    // Room is for one picture, and a may still be in the making or just finished when b is asked
    // for. Either way b has to win, without the "no room" line that a picture of the same screen
    // would cause.
    const std::string printed = captured([&] {
        EXPECT_FALSE(ask("b"));
        disc.finish_cuts();
    });
    EXPECT_EQ(printed, "");
    EXPECT_NE(disc.image(key("b")), nullptr);
    EXPECT_EQ(disc.image(key("a")), nullptr);
    EXPECT_EQ(disc.decoded_bytes(), one);
}

// A picture of a left screen decoded late sits in front of this screen's
// least recently used one: room is made from it all the same. The layout
// picture is decoded on a worker, the disc's textures at once.
TEST_F(DiscTest, RoomIsMadeFromEarlierScreensPicturesBehindThisScreens) {
    write("p/a.png", png(16, 16));
    for (const char* name : {"p/b.fsh", "p/c.fsh"}) write(name, fsh(16, 16));
    const auto data = open();
    Disc disc(data, {}, std::nullopt);
    const std::string a = (root_ / "p" / "a.png").string();
    const auto ref = [&](const std::string& name) { return TextureRef{disc.intern_image(name), TAG_RTMR, 0}; };
    // Gives what a single picture costs. It holds just while the cache is empty at the start, so
    // each measured picture is invalidated again before returning.
    const auto bytes_of = [&](const std::string& name) {
        EXPECT_TRUE(disc_load_now(disc, ref(name))) << name;
        const std::uint64_t bytes = disc.decoded_bytes();
        disc.invalidate_image(name);
        return bytes;
    };
    const std::uint64_t picture = bytes_of(a), texture = bytes_of("p/b.fsh");
    // After a and b, half a texture of room is left. Dropping a then frees enough for c just when
    // a is larger than half a texture, so the test checks this first.
    ASSERT_GT(picture, texture / 2);
    disc.set_picture_budget(picture + texture + texture / 2);  // room for a and b, not c too
    const kro_formats::LoadSetTable sets;
    const std::uint32_t first[] = {1}, second[] = {2};

    disc.apply_load_sets(first, sets);
    ASSERT_FALSE(disc_load(disc, ref(a)));  // begun on a worker
    disc.apply_load_sets(second, sets);
    // The disc's texture comes back on the first request, with no finish_cuts between, so b is
    // stored before a although it was asked for later.
    ASSERT_TRUE(disc_load(disc, ref("p/b.fsh")));
    disc.finish_cuts();  // a, of the first screen, is now the most recently stored
    ASSERT_EQ(disc.decoded_bytes(), picture + texture);
    const std::size_t changed = disc.changed_images_since(0).second;
    // The order of use is now b, then a. b is the older one but belongs to this screen, so the
    // search for room has to pass over it and take a; stopping at b would leave c out.
    EXPECT_EQ(captured([&] { EXPECT_TRUE(disc_load(disc, ref("p/c.fsh"))); }), "");
    EXPECT_EQ(disc.image(a), nullptr);
    EXPECT_NE(disc.image("p/b.fsh"), nullptr);
    EXPECT_NE(disc.image("p/c.fsh"), nullptr);
    EXPECT_EQ(disc.decoded_bytes(), 2 * texture);
    // The list holds a alone: a disc texture that was given at once is not logged as changed,
    // since its asker already has it.
    EXPECT_EQ(disc.changed_images_since(changed).first, std::vector<std::string>{a});
}

TEST_F(DiscTest, ReadAheadStopsOnceThePictureCacheIsHalfFull) {
    const fs::path p = write("r.png", png(16, 16));
    TextureList list;
    for (int i = 0; i < 12; ++i) {
        write(fmt::format("gfx/a/{:02}.fsh", i), fsh(2, 2));
        list.set(fmt::format("gfx/a/{:02}.fsh", i), p);
    }
    const auto data = open();
    // This has to come before the list is moved into the Disc below. It gives the cost of one
    // replacement without touching any cache.
    const std::uint64_t one = kro_frontend::held_bytes(*load_disc_image(data, &list, "gfx/a/00.fsh"));  // with its GPU copy
    Disc disc(data, {}, std::move(list));
    // Half of this budget is room for four pictures, fewer than the twelve that the folder would
    // otherwise have decoded ahead.
    disc.set_picture_budget(8 * one);
    kro_formats::LoadSetTable table;
    table.sets.push_back({"first", {{"Textures", "gfx/a"}}, 0, kro_formats::name_hash("first")});
    const std::uint32_t ids[] = {0};
    const std::string printed = captured([&] { disc.apply_load_sets(ids, table); });
    // Decoded a batch of workers at a time while what the batch holds (each
    // picture with its file) keeps the cache within its half: never past it.
    EXPECT_GE(disc.decoded_bytes(), 3 * one);
    // The batch size depends on the number of workers, so the test allows three or four pictures
    // and takes the number left from the bytes: with three held, 12 - 3 = 9 are told as left for
    // later.
    EXPECT_LE(disc.decoded_bytes(), 4 * one);
    const std::size_t left = 12 - disc.decoded_bytes() / one;
    EXPECT_NE(printed.find(fmt::format("picture cache half full: {} remastered pictures are decoded when first drawn\n",
                                       left)),
              std::string::npos)
        << printed;
}

TEST_F(DiscTest, LoadSetFoldersStadiumListAndHoopModel) {
    const auto data = open();
    Disc disc(data, {}, std::nullopt);
    const std::vector<std::string> defaults = {"stadium/common/gfx", "stadium/hoopnorm/gfx", "stadium/sum_fe/game",
                                               "stadium/sum_fe/gfx"};
    EXPECT_EQ(disc.stadium_folders(), defaults);
    EXPECT_EQ(disc.hoop_model_path(), "stadium/hoopnorm/gfx/singlehoop.fpm");
    // Before any load sets are applied, a folder counts as loaded whatever its name, so nothing is
    // held back for want of a table.
    EXPECT_TRUE(disc.is_loaded("anything"));

    kro_formats::LoadSetTable table;
    table.sets.push_back({"fe", {{"Stadium", "STADIUM\\Sum_FE\\GFX"}, {"STADIUM", "stadium/hoopwet/gfx"}}, 3, 0});
    table.sets.push_back({"dry", {{"stadium", "stadium/hoopdry/gfx"}, {"stadium", "stadium/hoopa/game"},
                                  {"Stadium", "stadium/sum_fe/gfx"}}, 4, kro_formats::name_hash("dry")});
    table.sets.push_back({"none", {{"textures", "frontend/x"}}, 5, 0});
    // Sets are picked by their number (3) or by the hash of their name ("dry"). The repeated 3 and
    // the unknown 99 must change nothing.
    const std::uint32_t ids[] = {3, kro_formats::name_hash("dry"), 3, 99};
    disc.apply_load_sets(ids, table);
    EXPECT_TRUE(disc.load_sets_applied());
    EXPECT_TRUE(disc.fe_stadium_loaded());
    EXPECT_FALSE(disc.is_loaded("frontend/x"));
    // The folders of both sets are joined, written in lower case with slashes, sorted, and listed
    // once: sum_fe/gfx stands in both sets. The kind is matched without regard to letter case.
    EXPECT_EQ(disc.stadium_folders(), (std::vector<std::string>{"stadium/hoopa/game", "stadium/hoopdry/gfx",
                                                                "stadium/hoopwet/gfx", "stadium/sum_fe/gfx"}));
    // The model is taken from hoopdry/gfx: not from hoopa/game, which sorts before it, nor from
    // hoopwet/gfx, which an earlier set lists.
    EXPECT_EQ(disc.hoop_model_path(), "stadium/hoopdry/gfx/singlehoop.fpm");

    // Set 5 has textures but no stadium folder. An empty list is then the true answer, unlike the
    // next call, whose empty table finds no set at all and brings the defaults back.
    const std::uint32_t plain[] = {5};
    disc.apply_load_sets(plain, table);
    EXPECT_TRUE(disc.stadium_folders().empty());  // applied, without any stadium item
    EXPECT_EQ(disc.hoop_model_path(), "stadium/hoopnorm/gfx/singlehoop.fpm");
    disc.apply_load_sets(plain, {});
    EXPECT_EQ(disc.stadium_folders(), defaults);

    // Here the kind keeps its letter case, so "stadium" and "Stadium" are two entries. The folders
    // are normalised and listed once, but stand in table order and not sorted: hoopdry before
    // hoopa.
    const auto kinds = folders_by_kind(table);
    EXPECT_EQ(kinds.at("stadium"), (std::vector<std::string>{"stadium/hoopdry/gfx", "stadium/hoopa/game"}));
    EXPECT_EQ(kinds.at("Stadium"), (std::vector<std::string>{"stadium/sum_fe/gfx"}));
    EXPECT_EQ(find_load_set(table, 4)->name, "dry");
    EXPECT_EQ(find_load_set(table, 77), nullptr);
}

TEST_F(DiscTest, CropsInvalidateOnlyChangedNamesInOrder) {
    const auto data = open();
    Disc disc(data, {}, std::nullopt);
    const Crop a{"t.fsh", {{0, 0}, {1, 0}, {0, 1}}, false};
    Crop b = a;
    b.outside = true;
    disc.set_crops({{"b", b}, {"a", a}});
    EXPECT_EQ(disc.changed_images_since(0).first, (std::vector<std::string>{"crop:a", "crop:b"}));
    disc.set_crops({{"b", b}, {"a", a}});
    // Setting equal crops again logs nothing, so the length stays at 2 and a host does not rebuild
    // its copies.
    EXPECT_EQ(disc.changed_images_since(2), (std::pair<std::vector<std::string>, std::size_t>{{}, 2}));
    Crop b2 = b;
    b2.points[1][0] = 2.0f;
    disc.set_crops({{"a", a}, {"b", b2}, {"c", a}});
    // One crop has a moved point and one is new, which brings the log to 4 entries; a is unchanged
    // and stays out of it.
    EXPECT_EQ(disc.changed_images_since(2).first, (std::vector<std::string>{"crop:b", "crop:c"}));
    // A name that was never loaded is logged all the same, as the fifth entry, which is why
    // nothing comes after position 5.
    disc.invalidate_image("x");
    EXPECT_EQ(disc.changed_images_since(5), (std::pair<std::vector<std::string>, std::size_t>{{}, 5}));
}

TEST_F(DiscTest, CropIsCutOnAWorkerAndClearsAlphaOutsideThePolygon) {
    write("t.fsh", fsh(4, 4));
    const auto data = open();
    Disc disc(data, {}, std::nullopt);
    // The left half of a 4 x 4 picture, in its own units.
    disc.set_crops({{"half", Crop{"T.FSH", {{0, 0}, {2, 0}, {2, 4}, {0, 4}}, false}}, {"lost", Crop{"none.fsh", {}, false}}});
    // Setting the crops has already logged both names, so the position is taken here to see just
    // what the cut adds.
    const std::size_t changes = disc.changed_images_since(0).second;
    // Asked for, the crop resolves to nothing until its cut is taken in.
    EXPECT_FALSE(disc_load(disc, {disc.intern_image("crop:half"), TAG_RTMR, 0}));
    disc.finish_cuts();
    EXPECT_EQ(disc.changed_images_since(changes).first, (std::vector<std::string>{"crop:half"}));
    const auto r = disc_load(disc, {disc.intern_image("crop:half"), TAG_RTMR, 0});
    ASSERT_TRUE(r);
    const DiscImage* image = disc.image("crop:half");
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(image->all_levels);
    const auto& px = image->texture.levels[0];
    // The alpha of column x in row y is at (y * 4 + x) * 4 + 3. Column 1 lies left of the
    // polygon's edge at x = 2 and keeps its 255; column 2 lies right of it and is cleared to 0.
    EXPECT_EQ(px[(0 * 4 + 1) * 4 + 3], 255);
    EXPECT_EQ(px[(0 * 4 + 2) * 4 + 3], 0);
    // Two requests around the cut give one line, since the failed cut is remembered like a picture
    // that cannot be read.
    EXPECT_EQ(captured([&] {
                  EXPECT_FALSE(disc_load(disc, {disc.intern_image("crop:lost"), TAG_RTMR, 0}));
                  disc.finish_cuts();
                  EXPECT_FALSE(disc_load(disc, {disc.intern_image("crop:lost"), TAG_RTMR, 0}));
              }),
              "crop lost: no texture none.fsh on the disc; nothing is drawn for it\n");
    // A crop name that the set does not hold gives nothing and is not told.
    EXPECT_EQ(captured([&] { EXPECT_FALSE(disc_load(disc, {disc.intern_image("crop:absent"), TAG_RTMR, 0})); }), "");
}

TEST(FitQuad, KeepsThePicturesProportionsOnScreen) {
    const std::array<std::array<float, 2>, 4> quad = {{{0, 0}, {200, 0}, {0, 100}, {200, 100}}};
    // The quad is 200 by 100 and the picture 1:1, so it keeps the height of 100, becomes 100 wide
    // and is centred: x runs from 50 to 150.
    const auto narrow = fit_quad(quad, 1.0f, 512, 512);
    EXPECT_EQ(narrow[0], (std::array<float, 2>{50, 0}));
    EXPECT_EQ(narrow[3], (std::array<float, 2>{150, 100}));
    // At 4:1 the width of 200 is the limit: the height becomes 50, centred from 25 to 75.
    const auto flat = fit_quad(quad, 4.0f, 512, 512);
    EXPECT_EQ(flat[0], (std::array<float, 2>{0, 25}));
    EXPECT_EQ(flat[3], (std::array<float, 2>{200, 75}));
    // A quad without width has no proportions to compare and would mean a division by zero, so it
    // comes back unchanged.
    const std::array<std::array<float, 2>, 4> line = {{{0, 0}, {0, 0}, {0, 5}, {0, 5}}};
    EXPECT_EQ(fit_quad(line, 2.0f, 512, 512), line);
}

// ---- fonts ----

namespace {

// Answers with an advance of 7 for each character, where the disc fonts in the test use 5, so a
// result shows which of the two was asked. The target size is kept at 1 or more in both
// directions.
class FakeVector : public VectorFont {
public:
    explicit FakeVector(std::uint16_t line) : line_(line) {}
    std::int32_t advance(std::uint16_t) const override { return 7; }
    std::int32_t kerning(std::uint16_t, std::uint16_t) const override { return 0; }
    std::int32_t line_height() const override { return line_; }
    void set_target_size(std::uint32_t w, std::uint32_t h) override { size_ = {std::max(w, 1u), std::max(h, 1u)}; }
    std::pair<std::uint32_t, std::uint32_t> target_size() const override { return size_; }

private:
    std::uint16_t line_;
    std::pair<std::uint32_t, std::uint32_t> size_{1280, 720};
};

class FakeList : public FontList {
public:
    // There are three outcomes: a font, an error text for a font that is listed but does not open,
    // and no value for a name that the list does not know. The caller tells each of them in a
    // different way.
    std::optional<std::expected<std::unique_ptr<VectorFont>, std::string>> open(std::string_view name,
                                                                              std::uint16_t line) override {
        if (name == "alpha") return std::unique_ptr<VectorFont>(std::make_unique<FakeVector>(line));
        if (name == "beta") return std::unexpected(std::string("beta.ttf: cannot be opened"));
        return std::nullopt;
    }
};

// Builds a font file with two glyphs, 65 and 66. The advance given applies to 65; 66 has a fixed
// 3. The one kerning entry is for 65 followed by 66.
std::vector<std::uint8_t> ffn(bool long_records, std::int16_t advance, std::uint8_t a, std::uint8_t b) {
    kro_testkit::FfnPlan plan;
    plan.long_records = long_records;
    plan.height_a = a;
    plan.height_b = b;
    plan.glyphs = {{65, 1, 1, 0, 0, advance, 0, 0, 1, {}}, {66, 1, 1, 0, 0, 3, 0, 0, 0, {}}};
    plan.kerning = std::vector<std::uint32_t>{kro_testkit::ffn_kerning_entry(66, -3, 65)};
    plan.texture = {kro_testkit::fsh_image_block(0x7D, 1, 1, {kro_testkit::fsh_pixels_32bit({{0, 0, 0, 0}})})};
    return kro_testkit::write_ffn(plan);
}

}  // namespace

TEST_F(DiscTest, DiscFontMetricsFollowTheRecordWidth) {
    const auto short_font = DiscFont::parse(ffn(false, 0x01F4, 0xF0, 0x20));
    const auto long_font = DiscFont::parse(ffn(true, 0x01F4, 0xF0, 0x20));
    ASSERT_TRUE(short_font && long_font);
    // 0x01F4 is 500. A short record keeps the low byte, 0xF4 or 244, read as signed: 244 - 256 =
    // -12. A long record has room for the whole number.
    EXPECT_EQ(short_font->advance(65), -12);
    EXPECT_EQ(long_font->advance(65), 500);
    EXPECT_EQ(short_font->advance(99), 0);
    // The two heights are added within one byte: 0xF0 + 0x20 is 272, and 272 - 256 leaves 16.
    EXPECT_EQ(short_font->line_height(), 16);
    // Kerning depends on the order of the pair, so 66 followed by 65 finds no entry and gives 0.
    EXPECT_EQ(short_font->kerning(65, 66), -3);
    EXPECT_EQ(short_font->kerning(66, 65), 0);
    EXPECT_FALSE(DiscFont::parse({1, 2, 3}));
}

TEST_F(DiscTest, VectorFontsReplaceTheDiscFontsTheListNames) {
    const auto data = open();
    auto catalogue = [](std::initializer_list<std::pair<std::uint32_t, const char*>> files) {
        Catalogue c;
        for (auto [id, key] : files) {
            c.tables.kinds[id] = kro_assets::frontend::KIND_FONT;
            c.tables.variants[id] = {id};
            c.tables.keys[id] = key;
        }
        return c;
    };
    FakeList list;
    std::shared_ptr<Disc> disc;
    {
        std::unordered_map<std::uint32_t, std::vector<std::uint8_t>> fonts;
        for (std::uint32_t id : {1u, 2u, 3u}) fonts[id] = ffn(false, 5, 10, 2);
        fonts[6] = {0};  // does not parse
        auto c = catalogue({{1, "frontend/Fonts/Alpha.ffn"}, {2, "frontend/Fonts/beta.ffn"}, {3, "f/Gamma.Big.FFN"}});
        // Alpha opens, beta is listed but fails and gets its own line, and gamma is unknown to the
        // list and goes into the last line. Font 6 does not parse, so it is not counted among the
        // three.
        EXPECT_EQ(captured([&] { disc = Disc::create(data, std::move(c), std::move(fonts), std::nullopt, &list); }),
                  "beta.ttf: cannot be opened: the disc's font is drawn\n"
                  "1 of 3 fonts drawn with vector fonts\n"
                  "no vector font for {\"gamma\"}: the disc's are drawn\n");
    }
    ASSERT_NE(disc->vector_font(1), nullptr);
    // The vector font is the one drawn, but the disc's font is kept beside it and can still be
    // asked for.
    EXPECT_EQ(disc->font(1), disc->vector_font(1));
    EXPECT_NE(disc->disc_font(1), nullptr);
    // The disc font's heights, 10 and 2, give 12, which is the line height that the vector font
    // was opened with.
    EXPECT_EQ(disc->font(1)->line_height(), 12);
    EXPECT_EQ(disc->font(2)->advance(65), 5);  // the disc font
    EXPECT_EQ(disc->font(6), nullptr);
    disc->set_text_size(0, 0);
    EXPECT_EQ(disc->vector_font(1)->target_size(), (std::pair<std::uint32_t, std::uint32_t>{1, 1}));

    {  // two missing in one sorted line; a font without a catalogue file is never missing
        std::unordered_map<std::uint32_t, std::vector<std::uint8_t>> fonts;
        for (std::uint32_t id : {3u, 4u, 5u}) fonts[id] = ffn(false, 5, 10, 2);
        // Font 5 has no catalogue entry and so no name to look up: it is counted in "0 of 3" but
        // not listed as missing.
        auto c = catalogue({{3, "f/Gamma.Big.FFN"}, {4, "frontend\\Fonts\\delta.ffn"}});
        EXPECT_EQ(captured([&] { Disc::create(data, std::move(c), std::move(fonts), std::nullopt, &list); }),
                  "0 of 3 fonts drawn with vector fonts\n"
                  "no vector font for {\"delta\", \"gamma\"}: the disc's are drawn\n");
    }
    // Without a list nothing is printed.
    EXPECT_EQ(captured([&] { Disc::create(data, {}, {{1, ffn(false, 5, 1, 1)}}, std::nullopt, nullptr); }), "");
}

TEST(FontName, LastComponentCutAtItsFirstDot) {
    EXPECT_EQ(font_name("a/b/Big.Font.FFN"), "big");
    EXPECT_EQ(font_name("a\\B.ffn"), "b");
    EXPECT_EQ(font_name("plain"), "plain");
    // Cutting ".ffn" at its first dot leaves an empty name, which is given as no name at all.
    EXPECT_EQ(font_name("dir/.ffn"), std::nullopt);
}

// One picture named in many ways (spellings of its name or path, a link, a
// hard link, or texture names whose replacement is one file) is decoded and
// kept once, by the key first asked for, which every name then gives; a
// replacement refused for several disc textures is told once. The measure is
// the picture cache's bytes and the lines said.
TEST_F(DiscTest, OnePictureInManyNamesIsDecodedKeptAndToldOnce) {
    write("p/a.fsh", fsh(64, 32));
    fs::create_hard_link(root_ / "p/a.fsh", root_ / "p/a_hard.fsh");
    write("p/b.fsh", fsh(8, 8));
    write("p/c.fsh", fsh(8, 8));
    write("pics/a.png", png(64, 32));
    // The folder stays empty but has to exist: the system resolves "pics/sub/../a.png" by passing
    // through it.
    fs::create_directories(root_ / "pics/sub");
    // The link's target is relative to the folder the link is in, so it points to pics/a.png.
    fs::create_symlink("a.png", root_ / "pics/link.png");
    fs::create_hard_link(root_ / "pics/a.png", root_ / "pics/hard.png");
    std::vector<std::uint8_t> huge = png(1, 1);  // its header claims 40000 x 40000
    huge[16] = 0, huge[17] = 0, huge[18] = 0x9C, huge[19] = 0x40;
    huge[20] = 0, huge[21] = 0, huge[22] = 0x9C, huge[23] = 0x40;
    const fs::path big = write("pics/big.png", huge);
    const auto data = open();
    const std::string pics = (root_ / "pics").string();
    struct Case {
        const char* what;
        std::vector<std::string> names;
        std::optional<TextureList> list;
        std::size_t lines;
    };
    // Four texture names lead to one refused file in three spellings, and a single line is
    // expected. Comparing paths as plain text would tell of it more than once.
    TextureList refused;
    for (const char* key : {"p/b.fsh", "p/c.fsh"}) refused.set(key, big);
    refused.set("p/a.fsh", root_ / "pics/./sub/../big.png");
    refused.set("p/a_hard.fsh", root_ / "pics//big.png");
    const Case cases[] = {
        {"a disc texture's spellings and hard link", {"p/a.fsh", "P/A.FSH", "p\\a.fsh", "p/a_hard.fsh", "P/A_Hard.fsh"},
         std::nullopt, 0},
        {"a pack picture's spellings, link and hard link",
         {pics + "/a.png", pics + "/./a.png", pics + "/sub/../a.png", pics + "//a.png", pics + "/link.png",
          pics + "/hard.png"},
         std::nullopt, 0},
        {"a replacement refused for three disc textures", {"p/b.fsh", "p/c.fsh", "p/a.fsh", "p/a_hard.fsh"}, refused, 1},
    };
    for (const Case& c : cases) {
        // A fresh Disc for each case keeps the bytes and lines of one case from hiding or adding
        // to those of the next.
        Disc disc(data, {}, c.list);
        std::vector<std::string> keys;
        const std::string said = captured([&] {
            for (const std::string& name : c.names) {
                const auto r = disc_load_now(disc, {disc.intern_image(name), TAG_RTMR, 0});
                ASSERT_TRUE(r) << c.what << ": " << name;
                keys.push_back(r->first);
            }
        });
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), static_cast<std::ptrdiff_t>(c.lines)) << c.what << "\n" << said;
        std::set<std::string> distinct(keys.begin(), keys.end());
        std::set<std::string> held;  // the pictures the cache holds for them
        std::uint64_t bytes = 0;
        for (const std::string& key : distinct) {
            const DiscImage* image = disc.image(key);
            ASSERT_NE(image, nullptr) << c.what << ": " << key;
            bytes += held_bytes(*image);
        }
        // The sum runs over the distinct keys given back, so a second copy held under another name
        // would make the cache's count larger than the sum.
        EXPECT_EQ(disc.decoded_bytes(), bytes) << c.what;
        if (!c.list) {
            EXPECT_EQ(distinct.size(), 1u) << c.what;
            EXPECT_EQ(*distinct.begin(), c.names.front()) << c.what;
        } else {
            // Three files of the disc; the hard link, its replacement spelt
            // otherwise, is held by the first name of its file.
            EXPECT_EQ(distinct.size(), 3u) << c.what;
            EXPECT_EQ(keys[3], "p/a.fsh") << c.what;
        }
    }
}

// The budget holds what is kept with its GPU copies and what the pictures
// being made hold, at every step: a picture that cannot fit beside this
// screen's is left out before it is read (its broken body is never decoded,
// so no decode error is told), once its header names its size.
TEST_F(DiscTest, ThePictureBudgetHoldsWhatIsKeptAndWhatIsBeingMade) {
    const std::vector<std::uint8_t> whole = png(64, 64);
    // A PNG signature is 8 bytes and its header chunk 25 (length, type, 13 bytes of data,
    // checksum), which makes 33: enough to read the size, with no picture after it.
    std::vector<std::uint8_t> broken(whole.begin(), whole.begin() + 33);  // signature and header only
    for (const char c : std::string_view("IDAT, not a picture")) broken.push_back(static_cast<std::uint8_t>(c));
    for (int i = 0; i < 6; ++i) write(fmt::format("p/{}.png", i), i < 3 ? whole : broken);
    const auto data = open();
    Disc disc(data, {}, std::nullopt);
    // One picture is its levels and their GPU copy. For 64x64 that is 5461 pixels, or 21844 bytes,
    // twice: 43688. The budget of three and a half leaves no room for a fourth.
    const std::uint64_t one = 2 * chain_bytes(64, 64);
    const std::uint64_t budget = 3 * one + one / 2;
    disc.set_picture_budget(budget);
    const auto key = [&](int i) { return (root_ / "p" / fmt::format("{}.png", i)).string(); };
    const std::string printed = captured([&] {
        // The workers may finish while these are asked for: the bound holds either way.
        for (int i = 0; i < 6; ++i) {
            // The request gives nothing in both cases, whether the picture was begun on a worker
            // or left out, so the difference shows just in the lines printed and the images held
            // later.
            EXPECT_FALSE(disc_load(disc, {disc.intern_image(key(i)), TAG_RTMR, 0}));
            EXPECT_LE(disc.decoded_bytes() + disc.making_bytes(), budget);
        }
        // Takes finished work in step by step and checks the bound between steps, where bytes pass
        // from "being made" to "kept"; a single finish_cuts would hide an excess on the way.
        while (disc.making_bytes() > 0) {
            EXPECT_LE(disc.decoded_bytes() + disc.making_bytes(), budget);
            disc.collect_cuts();
            std::this_thread::yield();
        }
        disc.finish_cuts();
    });
    std::string expected;
    // The first three pictures take the room in the order they were asked for, so 3, 4 and 5 are
    // left out, each with one line in that same order.
    for (int i = 3; i < 6; ++i)
        expected += key(i) + ": 64x64: no room in the picture cache beside this screen's pictures; left out for the "
                             "front end's run\n";
    EXPECT_EQ(printed, expected);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(disc.image(key(i)) != nullptr, i < 3) << i;
    EXPECT_EQ(disc.decoded_bytes(), 3 * one);
    EXPECT_EQ(disc.making_bytes(), 0u);
}

TEST_F(DiscTest, APngSizeIsReadFromItsHeaderAlone) {
    const std::vector<std::uint8_t> whole = png(300, 7);
    // 24 bytes end exactly after the height (16 before the width, then 4 and 4). One byte less
    // cuts into the height, and no size may be given.
    const fs::path cut = write("cut.png", std::vector<std::uint8_t>(whole.begin(), whole.begin() + 24));
    const auto size = png_size(cut);
    ASSERT_TRUE(size.has_value());
    EXPECT_EQ(size->width, 300u);
    EXPECT_EQ(size->height, 7u);
    // This is the length of the file on disk, not of the picture it was cut from.
    EXPECT_EQ(size->file_bytes, 24u);
    EXPECT_FALSE(png_size(write("short.png", std::vector<std::uint8_t>(whole.begin(), whole.begin() + 23))));
    EXPECT_FALSE(png_size(write("p.fsh", fsh(4, 4))));
    EXPECT_FALSE(png_size(root_ / "none.png"));
    // Each level halves both sides, and a side that has reached 1 stays there: 4x1, 2x1, 1x1 is 7
    // pixels, or 28 bytes. For 2x2 it is 4 + 1 pixels, or 20 bytes.
    EXPECT_EQ(chain_bytes(4, 1), (4 + 2 + 1) * 4u);
    EXPECT_EQ(chain_bytes(2, 2), (4 + 1) * 4u);
}
