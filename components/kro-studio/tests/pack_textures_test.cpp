/*
 * Checks the pack's texture list, a text file with lines of the form "png = names", together with
 * the helpers that write, copy and delete files in a pack. A texture's name is first turned into a
 * place under the textures folder; adding and removing lines then rewrites the list around it.
 * Tests compare the whole text of the list, so the order of lines, line ends and comments count.
 * The later tests turn to what must be refused, such as links, odd files and oversized ones, and
 * look at the disk afterwards to see that nothing else was touched.
 */
#include "kro_studio/pack_textures.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <random>

#include "kro_assets/remaster.hpp"
#include "kro_game/commands/pack_check.hpp"
#include "kro_os/file.hpp"

namespace kro_studio {
namespace {

// Gives each test an empty folder of its own. The list tests use `root` as the pack itself, while
// the copy and delete tests make the pack a folder below it, so that there is a place outside the
// pack to protect.
struct TempPack : ::testing::Test {
    fs::path root;
    void SetUp() override {
        std::random_device rd;
        root = fs::temp_directory_path() / fmt::format("kro-studio-packtex-{}-{}", ::getpid(), rd());
        fs::create_directories(root);
    }
    void TearDown() override {
        std::error_code ec;
        // Gives the owner's rights on the folder back first; without them its contents could not
        // be deleted.
        fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(root, ec);
    }
    std::string list() const { return kro_os::read_text(texture_list_path(root)).value().value_or("<none>"); }
    // Writes the text exactly as given, so tests can start from Windows line ends or a last line
    // without an end.
    void write_list(std::string_view text) const {
        fs::create_directories(root / "textures");
        ASSERT_TRUE(kro_os::save(texture_list_path(root), text));
    }
    fs::path png(std::string_view rel) const { return root / "textures" / fs::path(rel); }
};

const std::string HEADER = std::string(TEXTURE_LIST_HEADER) + "\n";

// The folders of the name are kept, with backslashes turned into slashes, and the ending becomes
// .png. In "a/b.c.fsh" the ".c" goes too, which leaves "a/b.png".
TEST(TexturePngPath, SlotsUnderTheTexturesFolder) {
    struct Case {
        std::string_view name, want;
    };
    const Case cases[] = {
        {"frontend/pics/menu.fsh", "P/textures/frontend/pics/menu.png"},
        {"a/b.c.fsh", "P/textures/a/b.png"},
        {"a\\b\\c.FSH", "P/textures/a/b/c.png"},
        {"x/menu.Fsh", "P/textures/x/menu.png"},  // the extension is replaced all the same
        {"plain", "P/textures/plain.png"},
    };
    for (const Case& c : cases) {
        auto p = texture_png_path("P", c.name);
        ASSERT_TRUE(p) << c.name;
        EXPECT_EQ(p->generic_string(), c.want) << c.name;
    }
}

// Such names are refused, not tidied up: "./a.fsh" and "a//b.fsh" would stay in the folder but
// fail as well.
TEST(TexturePngPath, RefusesNamesThatWouldLeaveTheFolder) {
    for (std::string_view bad : {"../x.fsh", "a/../../x.fsh", "a//b.fsh", "./a.fsh", "a/..", "", "/abs.fsh"})
        EXPECT_FALSE(texture_png_path("P", bad)) << bad;
}

TEST(ParseTextureLine, EntriesCommentsAndBlanks) {
    auto p = parse_texture_line(3, "  a/b.png = FE\\Menu.fsh other.fsh # note = x");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->index, 3u);
    EXPECT_EQ(p->png, "a/b.png");
    // Names come out in lower case with forward slashes, which is what lets them be compared
    // however the author spelt them.
    EXPECT_EQ(p->names, (std::vector<std::string>{"fe/menu.fsh", "other.fsh"}));
    // The comment is cut off before the equals sign is looked for, so this is no entry.
    EXPECT_FALSE(parse_texture_line(0, "# only = a comment"));
    EXPECT_FALSE(parse_texture_line(0, "no equals"));
    // An entry without names is still an entry, unlike a line without an equals sign.
    auto empty = parse_texture_line(0, "x.png =");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->names.empty());
}

TEST_F(TempPack, AddStartsAListWithTheHeader) {
    ASSERT_TRUE(add_texture_line(root, "fe/menu.fsh", png("fe/menu.png")));
    EXPECT_EQ(list(), HEADER + "fe/menu.png = fe/menu.fsh\n");
}

TEST_F(TempPack, AddOutsideTheTexturesFolderIsRefused) {
    auto r = add_texture_line(root, "a.fsh", root / "a.png");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), fmt::format("{} is not under {}", (root / "a.png").string(), (root / "textures").string()));
    // The refusal comes before anything is written, so not even an empty list is left.
    EXPECT_FALSE(fs::exists(texture_list_path(root)));
}

TEST_F(TempPack, AddingTwiceLeavesOneEntryAtTheEnd) {
    // Mixed on purpose: Windows line ends, a blank line, and a last line without an end that the
    // new entry must not be glued to.
    write_list("# mine\r\n\r\nold.png = a.fsh\r\nb.png = b.fsh");
    ASSERT_TRUE(add_texture_line(root, "A.FSH", png("new.png")));
    // "A.FSH" matches "a.fsh" in the old.png line, which loses its only name and disappears. The
    // new line goes to the end with the name spelt as the caller gave it.
    EXPECT_EQ(list(), "# mine\n\nb.png = b.fsh\nnew.png = A.FSH\n");
    ASSERT_TRUE(add_texture_line(root, "a.fsh", png("new.png")));
    EXPECT_EQ(list(), "# mine\n\nb.png = b.fsh\nnew.png = a.fsh\n");
    // The game's reader accepts what was written.
    auto parsed = kro_assets::TextureList::parse(texture_list_path(root));
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(parsed->get("a.fsh"), png("new.png"));
}

TEST_F(TempPack, RemoveKeepsOtherNamesAndDropsTheComment) {
    write_list("# head\nx.png = A\\One.fsh two.fsh # both\n\ny.png = three.fsh\n");
    auto r = remove_texture_line(root, "a/one.FSH");
    ASSERT_TRUE(r);
    // The call succeeded but holds no path: two.fsh still uses x.png, so the PNG must not be
    // deleted.
    EXPECT_FALSE(*r);
    EXPECT_EQ(list(), "# head\nx.png = two.fsh\n\ny.png = three.fsh\n");
}

TEST_F(TempPack, RemovingTheLastNameGivesThePngUnlessStillUsed) {
    write_list("a.png = one.fsh\nb.png = two.fsh\nb.png = three.fsh\n");
    auto r = remove_texture_line(root, "one.fsh");
    ASSERT_TRUE(r);
    // No line names a.png any more, so its path is handed back for the caller to delete.
    EXPECT_EQ(*r, std::optional<fs::path>(png("a.png")));
    r = remove_texture_line(root, "two.fsh");
    ASSERT_TRUE(r);
    // b.png is on two lines, and three.fsh still needs it after two.fsh has gone.
    EXPECT_FALSE(*r);
    EXPECT_EQ(list(), "b.png = three.fsh\n");
}

TEST_F(TempPack, RemovingAnUnlistedNameOnlyTidiesLineEnds) {
    write_list("# c\r\na.png = one.fsh");
    auto r = remove_texture_line(root, "none.fsh");
    ASSERT_TRUE(r);
    EXPECT_FALSE(*r);
    EXPECT_EQ(list(), "# c\na.png = one.fsh\n");
    // No list: nothing to do, nothing written.
    fs::remove(texture_list_path(root));
    EXPECT_TRUE(remove_texture_line(root, "x"));
    EXPECT_FALSE(fs::exists(texture_list_path(root)));
}

// A list that cannot be read (a FIFO, which must not block; one past the
// size a list may have) is left as it is and the line is not added.
TEST_F(TempPack, AnUnreadableListIsNotReplaced) {
    // One byte past the limit and nothing but a comment, so its size is the only reason to refuse
    // it.
    const std::string big(MAX_TEXTURE_LIST + 1, '#');
    struct Case {
        const char* what;
        std::function<void()> make;
        std::string error;  // after the list's path
    };
    const Case cases[] = {
        {"fifo", [&] {
             fs::create_directories(root / "textures");
             ASSERT_EQ(::mkfifo(texture_list_path(root).c_str(), 0600), 0);
         }, ": not a regular file"},
        {"too long", [&] { write_list(big); }, fmt::format(": file is larger than {} bytes", MAX_TEXTURE_LIST)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.make();
        auto added = add_texture_line(root, "a.fsh", png("a.png"));
        ASSERT_FALSE(added);
        EXPECT_EQ(added.error(), texture_list_path(root).string() + c.error);
        // Removing has to fail as well; a success here would mean the list was taken for an empty
        // one.
        EXPECT_FALSE(remove_texture_line(root, "keep.fsh"));
        if (std::string_view(c.what) == "fifo") {
            // A FIFO can't be compared through `list()`, so its type is checked without opening
            // it.
            EXPECT_EQ(fs::symlink_status(texture_list_path(root)).type(), fs::file_type::fifo);
        } else {
            EXPECT_EQ(list(), big);
        }
        // Clears the place, since each case puts its own file at the same path.
        fs::remove(texture_list_path(root));
    }
}

// Nothing the packs mode deletes, copies or writes lies past a link out of
// the pack: the link is refused, and what it points at is left whole.
TEST_F(TempPack, DeletesAndCopiesStayInsideThePack) {
    const fs::path pack = root / "pack", outside = root / "outside";
    fs::create_directories(outside / "Arena");
    fs::create_directories(pack);
    ASSERT_TRUE(kro_os::save(outside / "Arena" / "unrelated.txt", std::string_view("keep me")));
    ASSERT_TRUE(kro_os::save(pack / "pack.ron", std::string_view("()")));
    ASSERT_TRUE(kro_os::save(root / "src.glb", std::string_view("glb")));
    // From here on pack/stadiums/Arena is really outside/Arena, although its path begins with the
    // pack's.
    fs::create_directory_symlink(outside, pack / "stadiums");

    const auto removed = remove_in_pack(pack, pack / "stadiums" / "Arena", true);
    // This call returns the reason for a refusal, so having a value means that nothing was
    // deleted.
    ASSERT_TRUE(removed);
    EXPECT_EQ(*removed, (pack / "stadiums").string() + ": a link, not followed");
    auto copied = copy_into_pack(pack, "stadiums/Arena/stadium.glb", root / "src.glb");
    ASSERT_FALSE(copied);
    EXPECT_EQ(copied.error(), (pack / "stadiums").string() + ": a link, not followed");
    EXPECT_EQ(kro_os::read_text(outside / "Arena" / "unrelated.txt").value(), "keep me");
    EXPECT_FALSE(fs::exists(outside / "Arena" / "stadium.glb"));
    EXPECT_EQ(kro_game::links_out_of_pack(pack),
              std::vector<std::string>{(pack / "stadiums").string() + ": a link to a place outside the pack"});

    // Paths named by a list may climb out: refused before anything is deleted.
    EXPECT_TRUE(remove_in_pack(pack, pack / "textures" / ".." / ".." / "outside", true));
    EXPECT_TRUE(fs::exists(outside / "Arena" / "unrelated.txt"));

    // A link met inside a folder being deleted goes itself, its target stays.
    fs::remove(pack / "stadiums");
    // Now a real folder, so the delete is allowed and meets the link only further down.
    fs::create_directories(pack / "stadiums" / "Arena");
    ASSERT_TRUE(kro_os::save(pack / "stadiums" / "Arena" / "stadium.glb", std::string_view("g")));
    fs::create_directory_symlink(outside, pack / "stadiums" / "Arena" / "away");
    EXPECT_EQ(kro_game::links_out_of_pack(pack).size(), 1u);
    // An empty result is the success: the folder is gone together with the link in it.
    EXPECT_EQ(remove_in_pack(pack, pack / "stadiums" / "Arena", true), std::nullopt);
    EXPECT_FALSE(fs::exists(pack / "stadiums" / "Arena"));
    EXPECT_EQ(kro_os::read_text(outside / "Arena" / "unrelated.txt").value(), "keep me");
    EXPECT_TRUE(kro_game::links_out_of_pack(pack).empty());
}

// A copy takes only a regular file of bounded size, and never writes over
// something that is not a regular file.
TEST_F(TempPack, CopiesTakeRegularFilesOfBoundedSize) {
    const fs::path pack = root / "pack";
    ASSERT_EQ(::mkfifo((root / "pipe.png").c_str(), 0600), 0);
    {
        std::ofstream(root / "huge.mp4");
        // The file has to exist before it can be resized, which is why it is created on its own
        // line first.
        fs::resize_file(root / "huge.mp4", MAX_COPIED_FILE + 1);  // sparse: nothing is written
    }
    ASSERT_TRUE(kro_os::save(root / "ok.png", std::string_view("png")));
    // A folder that bears the PNG's name stands where the copy should go.
    fs::create_directories(pack / "images" / "taken.png");
    struct Case {
        const char* what;
        fs::path source;
        std::string_view relative;
        std::string error;
    };
    // The message names whichever side is at fault: the source for the first two cases, the target
    // for the folder in the way.
    const Case cases[] = {
        {"fifo", root / "pipe.png", "images/a.png", (root / "pipe.png").string() + ": not a regular file"},
        {"too big", root / "huge.mp4", "movies/intro.mp4",
         fmt::format("{}: file is larger than {} bytes", (root / "huge.mp4").string(), MAX_COPIED_FILE)},
        {"folder in the way", root / "ok.png", "images/taken.png",
         (pack / "images" / "taken.png").string() + ": not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto copied = copy_into_pack(pack, c.relative, c.source);
        ASSERT_FALSE(copied);
        EXPECT_EQ(copied.error(), c.error);
    }
    EXPECT_FALSE(fs::exists(pack / "movies" / "intro.mp4"));
    EXPECT_TRUE(fs::is_directory(pack / "images" / "taken.png"));
    // No writer's temporary file is left behind.
    for (const auto& entry : fs::recursive_directory_iterator(pack))
        EXPECT_FALSE(entry.path().string().ends_with(".part")) << entry.path();
}

TEST_F(TempPack, CopyIntoPackMakesFoldersAndRefusesEscapes) {
    ASSERT_TRUE(kro_os::save(root / "src.bin", std::string_view("bytes")));
    auto d = copy_into_pack(root / "pack", "movies/intro.tgq", root / "src.bin");
    ASSERT_TRUE(d) << d.error();
    EXPECT_EQ(*d, root / "pack" / "movies" / "intro.tgq");
    EXPECT_EQ(kro_os::read_text(*d).value(), "bytes");
    // The same kinds of path that a texture's name may not have are refused here.
    for (std::string_view bad : {"../x", "a/../../x", "/abs", "a//b", ""})
        EXPECT_FALSE(copy_into_pack(root / "pack", bad, root / "src.bin")) << bad;
    auto missing = copy_into_pack(root / "pack", "m.tgq", root / "none");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find((root / "none").string()), std::string::npos);
    // The caller's bound (a picture checked before, grown since) holds for the copy itself.
    ASSERT_TRUE(kro_os::save(*d, std::string_view("old")));
    // src.bin holds the five bytes of "bytes", one more than the four allowed, so the older file
    // must keep its text.
    auto grown = copy_into_pack(root / "pack", "movies/intro.tgq", root / "src.bin", 4);
    ASSERT_FALSE(grown);
    EXPECT_EQ(kro_os::read_text(*d).value(), "old");
}

TEST_F(TempPack, WritePngKeepsPixelsAndAFailedRewriteLeavesTheOldFile) {
    const fs::path p = root / "deep" / "pic.png";
    // Four pixels with alpha values 255, 128, 0 and 4. The blue one is fully transparent, and its
    // colour has to survive all the same.
    const std::vector<std::uint8_t> px = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 1, 2, 3, 4};
    // The folder "deep" doesn't exist yet; writing the picture makes it.
    ASSERT_TRUE(write_png_file(p, 2, 2, px));
    auto img = kro_assets::remaster::read_png(p);
    ASSERT_TRUE(img) << img.error();
    EXPECT_EQ(img->width, 2u);
    EXPECT_EQ(img->levels.at(0), px);
    const auto before = kro_os::read_text(p).value().value();
    // Too few pixel bytes: fails naming the path; the old picture stays whole.
    auto bad = write_png_file(p, 3, 3, px);
    // 3 x 3 pixels need 36 bytes and only 16 are given.
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().starts_with(p.string() + ": ")) << bad.error();
    EXPECT_EQ(kro_os::read_text(p).value().value(), before);
}

}  // namespace
}  // namespace kro_studio
