#include "kro_assets/remaster.hpp"

#include <fstream>
#include <random>

#include <gtest/gtest.h>

using namespace kro_assets;

namespace {

// A fresh folder under the system's temporary folder, removed afterwards.
class RemasterTree : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device rd;
        root_ = fs::temp_directory_path() / fmt::format("kro-remaster-{:016x}", (std::uint64_t{rd()} << 32) | rd());
        fs::create_directories(root_);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    fs::path write(std::string_view relative, std::string_view text) {
        const fs::path path = root_ / fs::path(relative);
        fs::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        return path;
    }
    std::string error_of(std::string_view relative) {
        auto list = TextureList::parse(root_ / fs::path(relative));
        return list ? "ok" : list.error();
    }

    fs::path root_;
};

using TextureLists = RemasterTree;

TEST_F(TextureLists, MappingsIncludesAndComments) {
    const fs::path top = write("pack/textures.txt",
                               "# replacements\r\n"
                               "\r\n"
                               "img/grass.png = Data\\Stadiums\\Grass01.FSH  data/flag01.fsh # two names\n"
                               "include sub/more.txt\n"
                               "include x.png = Banner\n"
                               "img/grass.png=extra\n");
    write("pack/sub/more.txt", "  ../img/ball.png\t=\tball.fsh\n");
    auto list = TextureList::parse(top);
    ASSERT_TRUE(list) << list.error();
    const fs::path pack = root_ / "pack";
    EXPECT_EQ(list->get("data/stadiums/grass01.fsh"), pack / "img/grass.png");
    EXPECT_EQ(list->get("DATA/FLAG01.fsh"), pack / "img/grass.png");
    EXPECT_EQ(list->get("./data//flag01.fsh"), pack / "img/grass.png");
    // An include line holding "=" maps the PNG "include x.png".
    EXPECT_EQ(list->get("banner"), pack / "include x.png");
    EXPECT_EQ(list->get("ball.fsh"), pack / "sub/../img/ball.png");
    EXPECT_EQ(list->get("grass01.fsh"), std::nullopt);
    EXPECT_EQ(list->iter().size(), 5u);
    // A PNG named twice appears twice; included lists come after the whole file.
    EXPECT_EQ(list->images, (std::vector<fs::path>{pack / "img/grass.png", pack / "include x.png",
                                                   pack / "img/grass.png", pack / "sub/../img/ball.png"}));

    // A list without a folder resolves against ".".
    const fs::path cwd = fs::current_path();
    fs::current_path(root_ / "pack");
    list = TextureList::parse("textures.txt");
    fs::current_path(cwd);
    ASSERT_TRUE(list) << list.error();
    EXPECT_EQ(list->get("banner"), fs::path("./include x.png"));
    EXPECT_EQ(list->get("ball.fsh"), fs::path("./sub/../img/ball.png"));
}

TEST_F(TextureLists, LineErrorsNameTheFileAndLine) {
    write("other.txt", "a.png = tex\n");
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
        {"../a.png = x\n", "line 1: ../a.png is outside the folder of the list"},
        {"d/../../a.png = x\n", "line 1: d/../../a.png is outside the folder of the list"},
        {"/tmp/a.png = x\n", "line 1: /tmp/a.png is outside the folder of the list"},
        {"include ../other.txt\n", "line 1: ../other.txt is outside the folder of the list"},
        {"include /etc/passwd\n", "line 1: /etc/passwd is outside the folder of the list"},
    };
    for (const auto& c : cases) {
        const fs::path path = write("lists/t.txt", c.text);
        const std::string want = fmt::format(fmt::runtime(c.error), (root_ / "lists").string());
        EXPECT_EQ(error_of("lists/t.txt"), fmt::format("{}: {}", path.string(), want)) << c.text;
    }
    const fs::path bad = write("lists/bad.txt", "a.png = \xff\xfe\n");
    EXPECT_EQ(error_of("lists/bad.txt"), bad.string() + ": stream did not contain valid UTF-8");
    EXPECT_EQ(error_of("lists/missing.txt"), (root_ / "lists/missing.txt").string() + ": No such file or directory");
}

TEST_F(TextureLists, IncludedListsAndTheirErrors) {
    // A texture of the including list named again by the included one: the included file's line.
    write("a/top.txt", "x.png = tex\ninclude b/inner.txt\n");
    const fs::path inner = write("a/b/inner.txt", "\n\n y.png = TEX\n");
    EXPECT_EQ(error_of("a/top.txt"), inner.string() + ": line 3: TEX is replaced by " +
                                         (root_ / "a/x.png").string() + " already");

    // A missing include names the missing file.
    write("c/top.txt", "include gone.txt\n");
    EXPECT_EQ(error_of("c/top.txt"), (root_ / "c/gone.txt").string() + ": No such file or directory");

    // The included list may climb back to the first list's folder, not above it.
    write("d/top.txt", "include e/mid.txt\n");
    write("d/e/mid.txt", "include ../f/low.txt\n");
    write("d/f/low.txt", "../top.png = t\n");
    auto list = TextureList::parse(root_ / "d/top.txt");
    ASSERT_TRUE(list) << list.error();
    EXPECT_EQ(list->get("t"), root_ / "d/e/../f/../top.png");
    write("d/f/low.txt", "../../top.png = t\n");
    EXPECT_EQ(error_of("d/top.txt"), (root_ / "d/e/../f/low.txt").string() +
                                         ": line 1: ../../top.png is outside the folder of the list");
}

TEST_F(TextureLists, IncludeDepthAndSelfInclude) {
    // list0 includes list1 ... list{n-1}; the last maps one texture.
    auto chain = [&](int n) {
        for (int i = 0; i < n; ++i) {
            const std::string body =
                i + 1 < n ? fmt::format("include list{}.txt\n", i + 1) : std::string("p.png = deep\n");
            write(fmt::format("chain/list{}.txt", i), body);
        }
    };
    chain(9);
    auto list = TextureList::parse(root_ / "chain/list0.txt");
    ASSERT_TRUE(list) << list.error();
    EXPECT_TRUE(list->get("deep"));
    chain(10);
    // The tenth list of the chain is the one refused.
    EXPECT_EQ(error_of("chain/list0.txt"), (root_ / "chain/list9.txt").string() + ": lists included too deep");

    const fs::path self = write("self/textures.txt", "# me again\na.png = t\ninclude textures.txt\n");
    EXPECT_EQ(error_of("self/textures.txt"),
              (root_ / "self/textures.txt").string() + ": line 2: t is replaced by " +
                  (root_ / "self/a.png").string() + " already");
    write("self/textures.txt", "include textures.txt\n");
    EXPECT_EQ(error_of("self/textures.txt"), self.string() + ": lists included too deep");
}

TEST_F(TextureLists, BuildMergesWithLaterListsWinning) {
    const fs::path one = write("one/textures.txt", "a.png = t1 t2\nb.png = t3\n");
    const fs::path two = write("two/textures.txt", "c.png = T1\n../one/b.png = t4\n");
    const fs::path three = write("two/again.txt", "c.png = t5\n");
    // ../one/b.png climbs out of "two": refused on its own.
    auto bad = TextureList::build(std::vector<fs::path>{one, two});
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), two.string() + ": line 2: ../one/b.png is outside the folder of the list");

    write("two/textures.txt", "c.png = T1\nb.png = t4\n");
    auto list = TextureList::build(std::vector<fs::path>{one, two, three});
    ASSERT_TRUE(list) << list.error();
    EXPECT_EQ(list->get("t1"), root_ / "two/c.png");
    EXPECT_EQ(list->get("t2"), root_ / "one/a.png");
    EXPECT_EQ(list->get("t5"), root_ / "two/c.png");
    EXPECT_EQ(list->images, (std::vector<fs::path>{root_ / "one/a.png", root_ / "one/b.png", root_ / "two/c.png",
                                                   root_ / "two/b.png"}));
    EXPECT_FALSE(TextureList::build(std::vector<fs::path>{one, root_ / "none.txt"}));
}

TEST_F(TextureLists, CheckAgainstDiskAndGameData) {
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

    fs::create_directories(root_ / "pack/dir.png");
    const fs::path bad = write("pack/bad.txt", "zz.png = zeta b\ndir.png = data/flag.fsh a\n");
    list = TextureList::parse(bad);
    ASSERT_TRUE(list) << list.error();
    EXPECT_EQ(list->check(*data),
              (std::vector<std::string>{(root_ / "pack/zz.png").string() + ": no such PNG",
                                        (root_ / "pack/dir.png").string() + ": no such PNG",
                                        "a: no such texture on the disc", "b: no such texture on the disc",
                                        "zeta: no such texture on the disc"}));
}

}  // namespace
