/*
 * Checks the texture replacement lists and the PNG reading, writing and mip building of kro_assets
 * against real files on disk. One fixture serves both groups under two alias names: a test writes
 * its lists or pictures below a fresh root folder, parses them, then compares lookups, image order
 * or the exact error text. Paths are compared as spelled, so a path that climbs with ".." must
 * come back with the ".." still in it. The mip chain tests work on pixels in memory and need no
 * folder. The last tests parse under a load budget, which counts lists and entries only while its
 * Scope object lives.
 */
#include "kro_assets/remaster.hpp"

#include <fstream>
#include <random>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "kro_formats/load_budget.hpp"
#include "kro_testkit/limited_child.hpp"
#include "kro_testkit/png_writer.hpp"

#include <zlib.h>

using namespace kro_assets;

namespace {

// A fresh folder under the system's temporary folder, removed afterwards.
class RemasterTree : public ::testing::Test {
protected:
    // create_directories accepts a folder that already exists, so the random name is what keeps
    // two test processes running side by side out of each other's files.
    void SetUp() override {
        std::random_device rd;
        // The first draw is widened to 64 bits before the shift; shifting a 32-bit value by 32
        // would be undefined.
        root_ = fs::temp_directory_path() / fmt::format("kro-remaster-{:016x}", (std::uint64_t{rd()} << 32) | rd());
        fs::create_directories(root_);
    }
    void TearDown() override {
        // With an error code passed in, a failed removal does not throw out of TearDown.
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    // Creates the parent folders and replaces a file already there, which tests rely on when they
    // rewrite one list case after case. The full path is returned because the expected error
    // messages are built from it. Binary mode keeps the "\r\n" and the invalid bytes of some lists
    // exactly as given.
    fs::path write(std::string_view relative, std::string_view text) {
        const fs::path path = root_ / fs::path(relative);
        fs::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        return path;
    }
    // The view carries its length, so zero bytes inside a PNG do not cut the file short.
    fs::path write(std::string_view relative, const std::vector<std::uint8_t>& bytes) {
        return write(relative, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
    // A list that reads gives "ok", so a case that should have failed shows up as a plain string
    // mismatch and error() is not called on a value.
    std::string error_of(std::string_view relative) {
        auto list = TextureList::parse(root_ / fs::path(relative));
        return list ? "ok" : list.error();
    }

    fs::path root_;
};

using TextureLists = RemasterTree;

// Keeps the order in which the list holds its images, so tests check order and duplicates as well
// as content.
std::vector<fs::path> images_of(const TextureList& list) {
    std::vector<fs::path> out;
    for (std::uint32_t at = 0; at < list.images.size(); ++at) out.push_back(list.image(at));
    return out;
}

TEST_F(TextureLists, MappingsIncludesAndComments) {
    const fs::path top = write("pack/textures.txt",
                               "# replacements\r\n"
                               "\r\n"
                               "img/grass.png = Data\\Stadiums\\Grass01.FSH  data/flag01.fsh # two names\n"
                               "include sub/more.txt\n"
                               "include x.png = Banner\n"
                               "img/grass.png=extra\n");
    // Leading blanks and tabs around "=" are dropped, and the ".." starts from pack/sub, the
    // folder of this list, not from that of the including one.
    write("pack/sub/more.txt", "  ../img/ball.png\t=\tball.fsh\n");
    auto list = TextureList::parse(top);
    ASSERT_TRUE(list) << list.error();
    const fs::path pack = root_ / "pack";
    // Lookups ignore letter case and the kind of slash, and the third one also shows that a
    // leading "./" and a doubled slash make no difference.
    EXPECT_EQ(list->get("data/stadiums/grass01.fsh"), pack / "img/grass.png");
    EXPECT_EQ(list->get("DATA/FLAG01.fsh"), pack / "img/grass.png");
    EXPECT_EQ(list->get("./data//flag01.fsh"), pack / "img/grass.png");
    // An include line holding "=" maps the PNG "include x.png".
    EXPECT_EQ(list->get("banner"), pack / "include x.png");
    // fs::path compares element by element, so this also checks that "sub/.." is left in the path
    // and not folded away.
    EXPECT_EQ(list->get("ball.fsh"), pack / "sub/../img/ball.png");
    // A bare file name does not find an entry that was listed with its folders.
    EXPECT_EQ(list->get("grass01.fsh"), std::nullopt);
    // Two names on the first mapping line, then banner, ball.fsh and extra: five names over three
    // PNGs.
    EXPECT_EQ(list->map.size(), 5u);
    // A PNG named twice is held once; included lists come after the whole file.
    EXPECT_EQ(images_of(*list), (std::vector<fs::path>{pack / "img/grass.png", pack / "include x.png",
                                                       pack / "sub/../img/ball.png"}));
    // Each list's folder is held once, for all its lines.
    EXPECT_EQ(list->folders.size(), 2u);

    // A list without a folder resolves against ".".
    const fs::path cwd = fs::current_path();
    // The working directory belongs to the whole process. It is put back before the assertion,
    // because a failing ASSERT leaves the test at once and TearDown would then remove the folder
    // the process stands in.
    fs::current_path(root_ / "pack");
    list = TextureList::parse("textures.txt");
    fs::current_path(cwd);
    ASSERT_TRUE(list) << list.error();
    EXPECT_EQ(list->get("banner"), fs::path("./include x.png"));
    EXPECT_EQ(list->get("ball.fsh"), fs::path("./sub/../img/ball.png"));
}

TEST_F(TextureLists, LineErrorsNameTheFileAndLine) {
    write("other.txt", "a.png = tex\n");
    // One faulty text and the message it must give. An empty text stands for one of the two long
    // paths built below.
    struct Case {
        const char* text;
        const char* error;  // after "{path}: "; "{}" is the list's folder
    };
    const Case cases[] = {
        {"# c\n\nnothing here\n", "line 3: no `=`"},
        {"a.png =   \n", "line 1: no textures after `=`"},
        {"a.png = x\r\nb.png = y X\n", "line 2: X is replaced by {}/a.png already"},
        {"a.png = x\nb.png = z\na.png = X\n", "line 3: X is replaced by {}/a.png already"},
        {"include\n", "line 1: no `=`"},
        // Paths past what a list may name, with its folder: PNGs and includes.
        {"", "line 2: the path is longer than 1024 characters"},
        {"", "line 2: the path is longer than 1024 characters"},
    };
    // 1024 letters and ".png" make 1028 characters, past the limit of 1024 before the folder is
    // even counted.
    const std::string long_png = "a.png = x\n" + std::string(1024, 'p') + ".png = y\n";
    // 1020 slashes and "o.txt" make 1025 characters, one past the limit. The path begins with a
    // slash, so joining it to the folder adds nothing to its length.
    const std::string long_include = "a.png = x\ninclude " + std::string(1020, '/') + "o.txt\n";
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        // The choice goes by position: of the seven cases, index 5 gets the long PNG line and
        // index 6 the long include. New cases must therefore go before these two.
        const std::string text = c.text[0] ? std::string(c.text) : i + 2 == std::size(cases) ? long_png : long_include;
        const fs::path path = write("lists/t.txt", text);
        // The format string comes from the table and is not known at compile time, hence
        // fmt::runtime. Messages without "{}" simply leave the folder argument unused.
        const std::string want = fmt::format(fmt::runtime(c.error), (root_ / "lists").string());
        EXPECT_EQ(error_of("lists/t.txt"), fmt::format("{}: {}", path.string(), want)) << text.substr(0, 40);
    }
    // Bytes that are not UTF-8 fail the file as a whole, so this message has no line number.
    const fs::path bad = write("lists/bad.txt", "a.png = \xff\xfe\n");
    EXPECT_EQ(error_of("lists/bad.txt"), bad.string() + ": stream did not contain valid UTF-8");
    EXPECT_EQ(error_of("lists/missing.txt"), (root_ / "lists/missing.txt").string() + ": No such file or directory");
}

TEST_F(TextureLists, IncludedListsAndTheirErrors) {
    // A texture of the including list named again by the included one: the included file's line.
    write("a/top.txt", "x.png = tex\ninclude b/inner.txt\n");
    const fs::path inner = write("a/b/inner.txt", "\n\n y.png = TEX\n");
    // The PNG already in place is named from the folder of the list that mapped it, here "a",
    // while the line comes from the list in "a/b".
    EXPECT_EQ(error_of("a/top.txt"), inner.string() + ": line 3: TEX is replaced by " +
                                         (root_ / "a/x.png").string() + " already");

    // A missing include names the missing file.
    write("c/top.txt", "include gone.txt\n");
    EXPECT_EQ(error_of("c/top.txt"), (root_ / "c/gone.txt").string() + ": No such file or directory");

    // Each list's paths start from its own folder.
    write("d/top.txt", "include e/mid.txt\n");
    write("d/e/mid.txt", "include ../f/low.txt\n");
    write("d/f/low.txt", "../../top.png = t\n");
    auto list = TextureList::parse(root_ / "d/top.txt");
    ASSERT_TRUE(list) << list.error();
    // Built up step by step: d, then e/mid.txt, then ../f/low.txt, then ../../top.png. On disk
    // that is top.png right under the root, yet the path keeps each step.
    EXPECT_EQ(list->get("t"), root_ / "d/e/../f/../../top.png");
}

TEST_F(TextureLists, GameAndToolListsKeepAbsoluteAndClimbingPaths) {
    const fs::path elsewhere = write("elsewhere/more.txt", "b.png = tb\n");
    // An absolute path on the right of a join replaces the folder, so c.png and the included list
    // are found where they say and not under game/remastered.
    write("game/remastered/textures.txt", fmt::format("../pngs/a.png = ta\n{}/c.png = tc\ninclude {}\n",
                                                      root_.string(), elsewhere.string()));
    auto list = TextureList::parse(root_ / "game/remastered/textures.txt");
    ASSERT_TRUE(list) << list.error();
    EXPECT_EQ(list->get("ta"), root_ / "game/remastered/../pngs/a.png");
    EXPECT_EQ(list->get("tc"), root_ / "c.png");
    EXPECT_EQ(list->get("tb"), root_ / "elsewhere/b.png");
}

// Only a pack's own list is confined, and to the pack's root folder, not to
// the folder of the list: textures/textures.txt may name ../pngs/grass.png.
TEST_F(TextureLists, PackListsStayInsideThePackRoot) {
    const fs::path pack = root_ / "pack";
    const fs::path list_path = pack / "textures/textures.txt";
    write("pack/textures/sub/more.txt", "../../pngs/b.png = tb\n");
    write("outside.txt", "x.png = tx\n");
    struct Case {
        std::string text;
        std::string error;  // after "{list}: "; empty when the list reads
    };
    // What counts is where the path ends, not whether it climbs. From pack/textures,
    // "sub/../../pngs" ends in pack/pngs and is accepted, while "pngs/../../../" ends one level
    // above the pack and is refused. The message repeats the path as the list spells it.
    const Case cases[] = {
        {"../pngs/grass.png = grass\ninclude sub/more.txt\n", ""},
        {"sub/../../pngs/grass.png = grass\n", ""},
        {"../../grass.png = grass\n", "line 1: ../../grass.png is outside the pack"},
        {"pngs/../../../grass.png = grass\n", "line 1: pngs/../../../grass.png is outside the pack"},
        {"/tmp/grass.png = grass\n", "line 1: /tmp/grass.png is outside the pack"},
        {"include ../../outside.txt\n", "line 1: ../../outside.txt is outside the pack"},
        {"include /etc/passwd\n", "line 1: /etc/passwd is outside the pack"},
    };
    for (const auto& c : cases) {
        write("pack/textures/textures.txt", c.text);
        auto list = TextureList::parse_in_pack(list_path, pack);
        if (c.error.empty()) {
            ASSERT_TRUE(list) << c.text << list.error();
            // The text up to the first space is the PNG's path in both accepted cases, so the
            // expected value keeps the climbing parts as written.
            EXPECT_EQ(list->get("grass"), pack / "textures" / fs::path(c.text.substr(0, c.text.find(' '))));
        } else {
            ASSERT_FALSE(list) << c.text;
            EXPECT_EQ(list.error(), list_path.string() + ": " + c.error) << c.text;
        }
    }
    // An included list is held to the same root.
    write("pack/textures/textures.txt", "include sub/more.txt\n");
    // From pack/textures/sub, three steps up lead to the folder that holds the pack. The earlier
    // text of this file took only two and stayed inside.
    write("pack/textures/sub/more.txt", "../../../b.png = tb\n");
    auto list = TextureList::parse_in_pack(list_path, pack);
    ASSERT_FALSE(list);
    EXPECT_EQ(list.error(), (pack / "textures/sub/more.txt").string() + ": line 1: ../../../b.png is outside the pack");
    // The list itself must lie in the pack.
    list = TextureList::parse_in_pack(root_ / "outside.txt", pack);
    ASSERT_FALSE(list);
    EXPECT_EQ(list.error(), (root_ / "outside.txt").string() + ": not inside the pack " + pack.string());
}

TEST_F(TextureLists, IncludeDepthAndSelfInclude) {
    // list0 includes list1 ... list{n-1}; the last maps one texture.
    auto chain = [&](int n) {
        // A second call with a larger n rewrites the files: list8.txt, the last of the first
        // chain, becomes a link to list9.txt.
        for (int i = 0; i < n; ++i) {
            const std::string body =
                i + 1 < n ? fmt::format("include list{}.txt\n", i + 1) : std::string("p.png = deep\n");
            write(fmt::format("chain/list{}.txt", i), body);
        }
    };
    // Nine lists, the top one included, is the deepest chain that reads; one more is refused
    // below.
    chain(9);
    auto list = TextureList::parse(root_ / "chain/list0.txt");
    ASSERT_TRUE(list) << list.error();
    EXPECT_TRUE(list->get("deep"));
    chain(10);
    // The tenth list of the chain is the one refused.
    EXPECT_EQ(error_of("chain/list0.txt"), (root_ / "chain/list9.txt").string() + ": lists included too deep");

    // Mended: a list that includes itself, or one it is read under, names
    // the cycle rather than a texture replaced twice or the depth.
    const fs::path self = write("self/textures.txt", "# me again\na.png = t\ninclude textures.txt\n");
    EXPECT_EQ(error_of("self/textures.txt"),
              fmt::format("{0}: line 3: the includes make a cycle: {0} -> {0}", self.string()));
    write("self/textures.txt", "include textures.txt\n");
    EXPECT_EQ(error_of("self/textures.txt"),
              fmt::format("{0}: line 1: the includes make a cycle: {0} -> {0}", self.string()));
    const fs::path a = write("ring/a.txt", "a.png = ta\ninclude b.txt\n");
    write("ring/b.txt", "\n\ninclude a.txt\n");
    // The error is placed in b.txt, whose third line closes the ring, but the chain is told from
    // the list the parse began with: a, b, a.
    EXPECT_EQ(error_of("ring/a.txt"), fmt::format("{}: line 3: the includes make a cycle: {} -> {} -> {}",
                                                  (root_ / "ring/b.txt").string(), a.string(),
                                                  (root_ / "ring/b.txt").string(), (root_ / "ring/a.txt").string()));
}

// Within one list and its includes a texture named twice is an error; between separate lists given
// to build() the later one replaces the earlier. Names still match whatever their case, so T1 in
// the second list takes over t1 from the first.
TEST_F(TextureLists, BuildMergesWithLaterListsWinning) {
    const fs::path one = write("one/textures.txt", "a.png = t1 t2\nb.png = t3\n");
    const fs::path two = write("two/textures.txt", "c.png = T1\n../one/b.png = t4\n");
    const fs::path three = write("two/again.txt", "c.png = t5\n");
    // ../one/b.png starts from the folder "two".
    auto climbing = TextureList::build(std::vector<fs::path>{one, two});
    ASSERT_TRUE(climbing) << climbing.error();
    EXPECT_EQ(climbing->get("t4"), root_ / "two/../one/b.png");

    // Rewrites the file behind "two", so the second build reads this text and not the one with the
    // climbing path.
    write("two/textures.txt", "c.png = T1\nb.png = t4\n");
    auto list = TextureList::build(std::vector<fs::path>{one, two, three});
    ASSERT_TRUE(list) << list.error();
    EXPECT_EQ(list->get("t1"), root_ / "two/c.png");
    EXPECT_EQ(list->get("t2"), root_ / "one/a.png");
    EXPECT_EQ(list->get("t5"), root_ / "two/c.png");
    // one/a.png stays because t2 still uses it. two/c.png is named by the second and the third
    // list but held once, which leaves four images.
    EXPECT_EQ(images_of(*list), (std::vector<fs::path>{root_ / "one/a.png", root_ / "one/b.png", root_ / "two/c.png",
                                                       root_ / "two/b.png"}));
    // One list that cannot be read fails the whole build, even though the other is good.
    EXPECT_FALSE(TextureList::build(std::vector<fs::path>{one, root_ / "none.txt"}));
}

TEST_F(TextureLists, CheckAgainstDiskAndGameData) {
    // The contents are not real textures or PNGs: check() passes them below, so for it a file only
    // has to exist under the right name.
    write("game/Data/Grass.fsh", "x");
    write("game/Data/Flag.fsh", "x");
    auto data = GameData::open(root_ / "game");
    ASSERT_TRUE(data) << data.error().to_string();

    const fs::path good = write("pack/textures.txt", "g.png = DATA/grass.fsh\nf.png = data\\flag.fsh\n");
    write("pack/g.png", "png");
    write("pack/f.png", "png");
    auto list = TextureList::parse(good);
    ASSERT_TRUE(list) << list.error();
    EXPECT_TRUE(list->check(*data).empty());

    // A folder with a PNG's name does not count as a PNG.
    fs::create_directories(root_ / "pack/dir.png");
    const fs::path bad = write("pack/bad.txt", "zz.png = zeta b\ndir.png = data/flag.fsh a\n");
    list = TextureList::parse(bad);
    ASSERT_TRUE(list) << list.error();
    // Missing PNGs come first, in list order, then missing textures sorted by name: the list says
    // zeta, b, a and the answer says a, b, zeta. data/flag.fsh exists, so only its PNG is
    // complained of.
    EXPECT_EQ(list->check(*data),
              (std::vector<std::string>{(root_ / "pack/zz.png").string() + ": no such PNG",
                                        (root_ / "pack/dir.png").string() + ": no such PNG",
                                        "a: no such texture on the disc", "b: no such texture on the disc",
                                        "zeta: no such texture on the disc"}));
}

// ---- PNG images ----

using kro_testkit::PngColour;
using kro_testkit::PngPlan;
using Pixels = std::vector<std::uint8_t>;
using PngImages = RemasterTree;

TEST_F(PngImages, EveryColourTypeAndDepthReadsAsRgba8) {
    struct Case {
        const char* what;
        PngPlan plan;
        Pixels rgba;  // level 0
    };
    const std::vector<std::array<std::uint8_t, 3>> palette{{10, 20, 30}, {200, 100, 50}, {0, 255, 0}, {1, 2, 3}};
    // Shallow greys are stretched to the full range: a 2-bit step is 85 and a 4-bit step 17, so 14
    // becomes 238. Of 16 bits the high byte is kept without rounding, so 0x12ff gives 0x12. A
    // transparent grey is matched on the raw sample, 14 and not 238. Palette entries past the end
    // of the transparency list are opaque, as the third colour of the first case shows.
    const Case cases[] = {
        {"palette 8-bit with transparency",
         {3, 1, PngColour::Palette, 8, {0, 1, 2}, palette, {0, 128}},
         {10, 20, 30, 0, 200, 100, 50, 128, 0, 255, 0, 255}},
        {"palette 2-bit", {4, 1, PngColour::Palette, 2, {3, 2, 1, 0}, palette, {}},
         {1, 2, 3, 255, 0, 255, 0, 255, 200, 100, 50, 255, 10, 20, 30, 255}},
        {"grey 1-bit", {3, 1, PngColour::Grey, 1, {1, 0, 1}, {}, {}}, {255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255}},
        {"grey 2-bit", {4, 1, PngColour::Grey, 2, {0, 1, 2, 3}, {}, {}},
         {0, 0, 0, 255, 85, 85, 85, 255, 170, 170, 170, 255, 255, 255, 255, 255}},
        {"grey 4-bit", {2, 1, PngColour::Grey, 4, {1, 14}, {}, {}}, {17, 17, 17, 255, 238, 238, 238, 255}},
        {"grey 4-bit with a transparent grey", {2, 1, PngColour::Grey, 4, {1, 14}, {}, {14}},
         {17, 17, 17, 255, 238, 238, 238, 0}},
        {"grey 8-bit", {2, 1, PngColour::Grey, 8, {7, 250}, {}, {}}, {7, 7, 7, 255, 250, 250, 250, 255}},
        {"grey 16-bit", {2, 1, PngColour::Grey, 16, {0x12ff, 0xfe01}, {}, {}}, {0x12, 0x12, 0x12, 255, 0xfe, 0xfe, 0xfe, 255}},
        {"grey and alpha 8-bit", {1, 2, PngColour::GreyAlpha, 8, {40, 41, 42, 43}, {}, {}}, {40, 40, 40, 41, 42, 42, 42, 43}},
        {"grey and alpha 16-bit", {1, 1, PngColour::GreyAlpha, 16, {0xa0ff, 0x30ff}, {}, {}}, {0xa0, 0xa0, 0xa0, 0x30}},
        {"rgb 8-bit with a transparent colour", {2, 1, PngColour::Rgb, 8, {1, 2, 3, 4, 5, 6}, {}, {4, 5, 6}},
         {1, 2, 3, 255, 4, 5, 6, 0}},
        {"rgb 16-bit", {1, 1, PngColour::Rgb, 16, {0x0100, 0x7f80, 0xffff}, {}, {}}, {1, 0x7f, 0xff, 255}},
        {"rgba 16-bit", {1, 1, PngColour::Rgba, 16, {0x0100, 0x7f80, 0xffff, 0x8000}, {}, {}}, {1, 0x7f, 0xff, 0x80}},
        {"rgba 8-bit interlaced",
         {3, 3, PngColour::Rgba, 8, {}, {}, {}, true},
         {}},
    };
    for (const auto& c : cases) {
        // Works on a copy because the table is const and the interlaced case gets its samples only
        // here.
        Case k = c;
        if (k.rgba.empty()) {  // the interlaced case: a ramp
            // 3 x 3 pixels of four channels make 36 samples. The largest is 35 * 7 = 245, so the
            // ramp fits in bytes and the expected pixels are the samples themselves.
            for (std::uint16_t i = 0; i < 36; ++i) k.plan.samples.push_back(static_cast<std::uint16_t>(i * 7));
            k.rgba.assign(k.plan.samples.begin(), k.plan.samples.end());
        }
        const auto bytes = kro_testkit::write_png(k.plan);
        ASSERT_FALSE(bytes.empty()) << c.what;
        const fs::path path = write("p.png", bytes);
        auto image = kro_assets::remaster::read_png(path);
        ASSERT_TRUE(image) << c.what << ": " << image.error();
        EXPECT_EQ(image->name, path.string());
        EXPECT_EQ(image->width, k.plan.width) << c.what;
        EXPECT_EQ(image->height, k.plan.height) << c.what;
        ASSERT_FALSE(image->levels.empty());
        EXPECT_EQ(image->levels[0], k.rgba) << c.what;
        // Only the number of levels is compared here; the values of the smaller levels are checked
        // in the mip chain test.
        EXPECT_EQ(image->levels.size(), kro_assets::remaster::mip_chain(k.plan.width, k.plan.height, k.rgba).size());
    }
}

TEST_F(PngImages, FailuresBeginWithThePath) {
    const fs::path missing = root_ / "none.png";
    auto r = kro_assets::remaster::read_png(missing);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), missing.string() + ": No such file or directory");
    // A FIFO is refused at once, not waited on.
    const fs::path fifo = root_ / "fifo.png";
    // Opening a FIFO for reading normally blocks until something opens it for writing, and nothing
    // here does, so a reader that opened it the plain way would hang the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    r = kro_assets::remaster::read_png(fifo);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), fifo.string() + ": not a regular file");

    const auto good = kro_testkit::write_png_rgba(8, 8, Pixels(256, 9));
    ASSERT_FALSE(good.empty());
    // Without its first byte the file no longer begins with the PNG signature.
    const std::vector<std::uint8_t> not_png(good.begin() + 1, good.end());
    // Half the file and eight bytes more leaves the signature and the header whole but cuts off
    // the end, so the failure comes after the size is known.
    const std::vector<std::uint8_t> truncated(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2 + 8));
    // A 100000 x 100000 header over a few bytes of data.
    PngPlan big{1, 1, PngColour::Grey, 8, {0}, {}, {}};
    auto huge = kro_testkit::write_png(big);
    ASSERT_GT(huge.size(), 24u);
    // The signature takes 8 bytes and the chunk's length and type 4 each, so the width starts at
    // 16 and the height at 20. The big-endian bytes 00 01 86 a0 are 65536 + 34464 = 100000.
    for (int i : {16, 20}) {  // width and height in IHDR, then its CRC
        huge[i] = 0;
        huge[i + 1] = 0x01;
        huge[i + 2] = 0x86;
        huge[i + 3] = 0xa0;
    }
    // A chunk's CRC covers its type and data, 4 + 13 = 17 bytes from offset 12, and is stored at
    // 29 with the high byte first. Left stale, it could get the file refused for its checksum and
    // not for its size.
    const auto crc = crc32(0, huge.data() + 12, 17);
    for (int k = 0; k < 4; ++k) huge[29 + k] = static_cast<std::uint8_t>(crc >> (24 - 8 * k));
    const fs::path huge_path = write("huge.png", huge);
    r = kro_assets::remaster::read_png(huge_path);
    ASSERT_FALSE(r);
    // 10,000,000,000 pixels is also far past the pixel bound, but the message expected is the one
    // that weighs the picture against the file's size.
    EXPECT_EQ(r.error(), huge_path.string() + ": image data too large for the file");

    for (const auto& bytes : {not_png, truncated}) {
        const fs::path path = write("bad.png", bytes);
        r = kro_assets::remaster::read_png(path);
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().starts_with(path.string() + ": ")) << r.error();
        // The wording after the path is left open for these two; the test only asks that some
        // reason follows the ": ".
        EXPECT_GT(r.error().size(), path.string().size() + 2);
    }
}

// A texture PNG holds at most 4096 x 4096 pixels, however its header is
// laid out; past that it is refused before a pixel is decoded.
TEST_F(PngImages, PicturesPastTheBoundAreRefusedBeforeDecoding) {
    struct Case {
        std::uint32_t width, height;
        bool reads;
    };
    // The bound is on the area, not on either side: 4096 x 4096 and 65536 x 256 are both exactly
    // 16777216 and read, while 8192 x 2049 is 16785408 and does not.
    for (const Case c : {Case{4096, 4096, true}, Case{65536, 256, true}, Case{4097, 4096, false}, Case{65536, 257, false},
                         Case{8192, 2049, false}}) {
        // One bit a pixel keeps the raw picture at 2 MiB for the largest size that reads, where
        // RGBA would take 64 MiB.
        PngPlan plan{c.width, c.height, PngColour::Grey, 1, {}, {}, {}};
        plan.samples.assign(std::size_t{c.width} * c.height, 1);
        const fs::path path = write("big.png", kro_testkit::write_png(plan));
        auto r = kro_assets::remaster::read_png(path);
        if (c.reads) {
            ASSERT_TRUE(r) << r.error();
            EXPECT_EQ(r->width, c.width);
            EXPECT_EQ(r->height, c.height);
        } else {
            ASSERT_FALSE(r) << c.width << "x" << c.height;
            EXPECT_EQ(r.error(), fmt::format("{}: a PNG of {} × {} pixels, more than 16777216", path.string(), c.width,
                                             c.height));
        }
        // A tighter bound of the caller's holds too.
        r = kro_assets::remaster::read_png(path, 1000);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), fmt::format("{}: a PNG of {} × {} pixels, more than 1000", path.string(), c.width, c.height));
    }
}

TEST_F(PngImages, WrittenPngsReadBackAndFailuresNameTheTarget) {
    Pixels rgba;
    // Each pixel has its own red, from 0 to 200 in steps of 40, so swapped rows or columns would
    // show. The alpha of 128 shows that colours are not multiplied by it on the way.
    for (int i = 0; i < 3 * 2; ++i) rgba.insert(rgba.end(), {static_cast<std::uint8_t>(40 * i), 7, 200, 128});
    const fs::path path = root_ / "out.png";
    ASSERT_TRUE(remaster::write_png(path, 3, 2, rgba));
    auto back = remaster::read_png(path);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->width, 3u);
    EXPECT_EQ(back->height, 2u);
    EXPECT_EQ(back->levels.front(), rgba);
    // Only the picture is there: the temporary file went with the rename.
    EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 1);

    // The target is named, not the temporary file beside it.
    const fs::path nowhere = root_ / "none/out.png";
    EXPECT_EQ(remaster::write_png(nowhere, 3, 2, rgba).error(), nowhere.string() + ": No such file or directory");
    // Both checks are on the arguments: a side of zero is refused, and 2 x 2 pixels need 16 bytes
    // where rgba holds 24.
    EXPECT_EQ(remaster::write_png(path, 0, 2, {}).error(), path.string() + ": empty picture");
    EXPECT_EQ(remaster::write_png(path, 2, 2, rgba).error(), path.string() + ": picture size does not match its pixels");
}

TEST(MipChain, SizesRoundingAndAlphaWeighting) {
    // 5 x 3: the fifth column and third row do not reach level 1.
    Pixels p(5 * 3 * 4, 0);
    for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>(i);
    // The column that is left out is made fully opaque, so if it did leak into level 1 it would
    // weigh heavily and change the result.
    for (int y = 0; y < 3; ++y) p[(y * 5 + 4) * 4 + 3] = 255;
    auto levels = kro_assets::remaster::mip_chain(5, 3, p);
    // Sides halve rounding down and stop at 1: 5 x 3, 2 x 1, 1 x 1.
    ASSERT_EQ(levels.size(), 3u);
    EXPECT_EQ(levels[0], p);
    EXPECT_EQ(levels[1].size(), 2u * 1 * 4);
    EXPECT_EQ(levels[2].size(), 4u);
    // Level 1 pixel 0 from (0,0), (1,0), (0,1), (1,1).
    auto at = [&](int x, int y, int c) { return std::uint32_t{p[(y * 5 + x) * 4 + c]}; };
    // The four alphas are 3, 7, 23 and 27, so a is 60. The reds 0, 4, 20 and 24 weighted by them
    // sum to 1136, and (1136 + 30) / 60 gives 19, where a plain mean would give 12. The alpha
    // itself is a rounded plain mean: 62 / 4 is 15.
    const std::uint32_t a = at(0, 0, 3) + at(1, 0, 3) + at(0, 1, 3) + at(1, 1, 3);
    const std::uint32_t red = (at(0, 0, 0) * at(0, 0, 3) + at(1, 0, 0) * at(1, 0, 3) + at(0, 1, 0) * at(0, 1, 3) +
                               at(1, 1, 0) * at(1, 1, 3) + a / 2) / a;
    EXPECT_EQ(levels[1][0], red);
    EXPECT_EQ(levels[1][3], (a + 2) / 4);

    // Four transparent pixels: plain means; one opaque red among three transparent: pure red.
    const Pixels clear{10, 20, 30, 0, 11, 21, 31, 0, 12, 22, 32, 0, 14, 24, 34, 0};
    // With a total alpha of zero there is nothing to divide by, so the colours are averaged
    // without weights: the reds sum to 47, and (47 + 2) / 4 is 12.
    EXPECT_EQ(kro_assets::remaster::mip_chain(2, 2, clear)[1], (Pixels{12, 22, 32, 0}));
    const Pixels one_red{255, 0, 0, 255, 0, 255, 0, 0, 0, 0, 255, 0, 9, 9, 9, 0};
    // The transparent neighbours carry no weight, so their colours do not bleed into the red; only
    // the alpha drops, (255 + 2) / 4 = 64.
    EXPECT_EQ(kro_assets::remaster::mip_chain(2, 2, one_red)[1], (Pixels{255, 0, 0, 64}));

    // A side of 1 uses its single column twice.
    const Pixels column{0, 0, 0, 255, 255, 255, 255, 255, 8, 8, 8, 8, 8, 8, 8, 8};
    levels = kro_assets::remaster::mip_chain(1, 4, column);
    ASSERT_EQ(levels.size(), 3u);
    // The black and the white pixel are each counted twice: (2 * 255 * 255 + 510) / 1020 is
    // exactly 128, and the alpha stays 255.
    EXPECT_EQ(levels[1], (Pixels{128, 128, 128, 255, 8, 8, 8, 8}));

    EXPECT_EQ(kro_assets::remaster::mip_chain(1, 1, Pixels{1, 2, 3, 4}).size(), 1u);
    // 256 is halved eight times to reach 1, which with the full picture makes nine levels; the
    // side that is already 1 stays 1.
    EXPECT_EQ(kro_assets::remaster::mip_chain(256, 1, Pixels(256 * 4, 0)).size(), 9u);
    EXPECT_EQ(kro_assets::remaster::mip_chain(3, 2, Pixels(3 * 2 * 4, 0)).size(), 2u);
}

}  // namespace

namespace {

using kro_formats::LoadBudget;
using kro_formats::LoadCost;

// Nine lists, each including the next `times` times; the last is empty.
fs::path write_fan_out(RemasterTree& tree, const fs::path& root, std::string_view folder, int times) {
    for (int i = 0; i < 9; ++i) {
        std::string body;
        if (i + 1 < 9)
            for (int k = 0; k < times; ++k) body += fmt::format("include list{}.txt\n", i + 1);
        // Only the top list maps a texture, so finding "only" proves that the top list itself was
        // taken, whatever became of its includes.
        if (i == 0) body += "a.png = only\n";
        (void)tree;
        // The files are written here directly because the fixture's write() is protected and
        // cannot be called from a free function.
        const fs::path path = root / folder / fmt::format("list{}.txt", i);
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << body;
    }
    return root / folder / "list0.txt";
}

}  // namespace

TEST_F(TextureLists, ListsThatFanOutAreReadOncePerLoadAndCountedAgainstIt) {
    // With 16 includes in each of eight lists, following every include would read the last list
    // 16^8 times, over four billion, which is why the parse below runs under a CPU limit.
    const fs::path top = write_fan_out(*this, root_, "fan", 16);
    // Each list read once: the parse ends at once, in a child bounded in CPU
    // time, inside and outside a load, as a pack's list and as a game list.
    EXPECT_EXIT(kro_testkit::run_limited({.cpu_seconds = 20},
                                         [&] {
                                             auto plain = TextureList::parse(top);
                                             auto in_pack = TextureList::parse_in_pack(top, root_);
                                             LoadBudget budget("the load", kro_formats::LoadLimits::game(),
                                                               [](std::string_view) {});
                                             // The scope starts only after the first two parses,
                                             // so those run outside a load and the third one
                                             // inside.
                                             LoadBudget::Scope scope(budget);
                                             auto in_load = TextureList::parse_in_pack(top, root_);
                                             return plain && in_pack && in_load && in_load->get("only") ? 0 : 1;
                                         }),
                ::testing::ExitedWithCode(0), "");

    // Every include is counted: the top list and 16 of each of the eight below.
    std::vector<std::string> said;
    LoadBudget budget("the match", kro_formats::LoadLimits::game(),
                      [&](std::string_view line) { said.emplace_back(line); });
    {
        // parse() is handed no budget; it draws on the one whose scope is open. The inner block
        // closes this scope before the tighter budget opens its own.
        LoadBudget::Scope scope(budget);
        auto list = TextureList::parse(top);
        ASSERT_TRUE(list) << list.error();
        EXPECT_EQ(list->get("only"), top.parent_path() / "a.png");
        EXPECT_EQ(budget.used(LoadCost::Lists), 1u + 16u * 8u);
        // Asked again within the load, the list is not read again.
        auto again = TextureList::parse(top);
        ASSERT_TRUE(again);
        // The count stays at 129, so a list already read in this load costs nothing when asked for
        // again.
        EXPECT_EQ(budget.used(LoadCost::Lists), 1u + 16u * 8u);
        EXPECT_EQ(again->map, list->map);
    }
    EXPECT_TRUE(said.empty());

    // A list that includes more lists than the load allows: the ones past it
    // are left out with one line, and the list still reads.
    kro_formats::LoadLimits small = kro_formats::LoadLimits::game();
    // 40 is well below the 129 that the full fan-out counts, so the limit is reached partway
    // through the includes.
    small[LoadCost::Lists] = 40;
    LoadBudget tight("the match", small, [&](std::string_view line) { said.emplace_back(line); });
    LoadBudget::Scope scope(tight);
    auto list = TextureList::parse(top);
    ASSERT_TRUE(list) << list.error();
    EXPECT_EQ(list->get("only"), top.parent_path() / "a.png");
    EXPECT_EQ(tight.used(LoadCost::Lists), 40u);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find(": left out: the match opens more than 40 lists"), std::string::npos) << said[0];
}

TEST_F(TextureLists, AChainAndADiamondOfIncludesReadEachListOnce) {
    // A chain as deep as the lists may go, each link named by two spellings
    // of its path: every list is read once.
    for (int i = 0; i < 9; ++i) {
        const std::string next = fmt::format("list{}.txt", i + 1);
        // If the two spellings were taken for two lists, the next list's texture would be mapped
        // twice and the parse would fail as a duplicate, so success alone shows that each list is
        // read once.
        const std::string body = i + 1 < 9 ? fmt::format("include {0}\ninclude ./{0}\nt{1}.png = t{1}\n", next, i)
                                           : fmt::format("t{0}.png = t{0}\n", i);
        write(fmt::format("chain/list{}.txt", i), body);
    }
    LoadBudget budget("the load", kro_formats::LoadLimits::game(), [](std::string_view) {});
    LoadBudget::Scope scope(budget);
    auto list = TextureList::parse(root_ / "chain/list0.txt");
    ASSERT_TRUE(list) << list.error();
    for (int i = 0; i < 9; ++i) EXPECT_TRUE(list->get(fmt::format("t{}", i))) << i;
    // Both spellings count as an include, 1 + 2 * 8 = 17, but the nine textures are counted once
    // each. The figures are read before the diamond is parsed, which draws on the same budget.
    EXPECT_EQ(budget.used(LoadCost::Lists), 1u + 2u * 8u);
    EXPECT_EQ(budget.used(LoadCost::Entries), 9u);
    // A diamond: both sides include one list, whose textures are taken once.
    write("diamond/top.txt", "include left.txt\ninclude right.txt\n");
    write("diamond/left.txt", "l.png = l\ninclude low.txt\n");
    write("diamond/right.txt", "r.png = r\ninclude low.txt\n");
    write("diamond/low.txt", "low.png = low\n");
    auto diamond = TextureList::parse(root_ / "diamond/top.txt");
    ASSERT_TRUE(diamond) << diamond.error();
    // Reached through both sides, low.txt must not clash with itself; l.png, r.png and low.png are
    // then the three images.
    EXPECT_EQ(diamond->get("low"), root_ / "diamond/low.png");
    EXPECT_EQ(diamond->images.size(), 3u);
}
