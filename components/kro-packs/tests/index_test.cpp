/*
 * Checks the sorted key list pack_index draws from a pack folder, and how ActivePacks turns such
 * lists into providers and overlaps. Tests build real trees in a TempDir, wrap them with pack_at
 * and compare the whole list, so an extra key fails as surely as a missing one. Links, devices and
 * a FIFO are real too, since the walk and the list reader must end on them.
 */
#include "kro_packs/index.hpp"

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kro_assets/remaster.hpp"
#include "kro_packs/active.hpp"
#include "temp_dir.hpp"

namespace {

using namespace kro_packs;
using kro_packs_test::TempDir;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Fills in the pack by hand, so no pack.ron is parsed and an empty one will do. The id still
// matters: it becomes part of the shader/post keys.
InstalledPack pack_at(const fs::path& folder, std::string id = "me.fx", Kind kind = Kind::Visual) {
    InstalledPack p;
    p.folder = folder;
    p.pack.id = std::move(id);
    p.pack.kind = kind;
    return p;
}

TEST(PackIndex, KeysOfEveryPartSortedOnce) {
    TempDir dir;
    dir.write("pack.ron", "");
    // Blanks separate the names after the equals sign, and each gives its own key:
    // `Grass\Field.TGA` becomes texture/grass/field.tga, with its extension kept, and `./sky`
    // becomes texture/sky.
    dir.write("textures/textures.txt", "a.png = Grass\\Field.TGA ./sky\n");
    dir.write("movies/Intro.mp4", "");
    dir.write("movies/INTRO.MP4", "");
    dir.write("movies/notes.txt", "");
    dir.write("screens/Title.RON", "");
    dir.write("screens/crops.ron", "");
    dir.write("screens/Crops.RON", "");
    dir.write("hud/Score.ron", "");
    dir.write("looks/North.ron", "");
    dir.write("stadiums/loose.ron", "");
    dir.mkdir("stadiums/North_Field");
    dir.mkdir("fonts.txt");  // a folder still counts
    dir.write("players/Team/Keeper.glb", "");
    dir.write("props/Ball.GLB", "");
    dir.write("models/a/b/C.glb", "");
    dir.write("tuning/Speed.cli", "");
    // Gives the key tuning/teams, which does not clash with the folder of that name: keys from
    // inside it also carry the team and the file, and deep/Seeker.cli, one level further down,
    // gives none.
    dir.write("tuning/teams.cli", "");
    dir.write("tuning/teams/ABC/Keeper.cli", "");
    dir.write("tuning/teams/ABC/deep/Seeker.cli", "");
    dir.write("tuning/teams/ABC/readme.txt", "");
    // Material keys drop folders and each trailing lower-case .wgsl before the name is lowered:
    // x.wgsl.wgsl gives x, while Glow.WGSL keeps its ending as glow.wgsl. A backslash is no
    // separator here, so the post key keeps sub\bloom whole.
    dir.write("shaders/shaders.ron",
              R"((materials: [(file: "fx/Glow.wgsl"), (file: "Glow.WGSL"), (file: "x.wgsl.wgsl")],
                  post: [(file: "sub\\bloom.wgsl")]))");
    dir.write("disc/Data/Sub/File.BIN", "");
    dir.write("disc/top", "");
    dir.mkdir("disc/empty");

    EXPECT_THAT(pack_index(pack_at(dir.root())),
                ElementsAre("disc/data/sub/file.bin", "disc/top", "fonts", "hud/score", "look/north",
                            "model/a/b/c", "movie/intro", "player/team/keeper", "prop/ball",
                            "screen/title", "shader/material/glow", "shader/material/glow.wgsl",
                            "shader/material/x", "shader/post/me.fx/sub\\bloom", "stadium/north_field",
                            "texture/grass/field.tga", "texture/sky", "tuning/speed", "tuning/teams",
                            "tuning/teams/abc/keeper"));
}

TEST(PackIndex, UnreadablePartsGiveNothing) {
    TempDir dir;
    dir.write("pack.ron", "");
    EXPECT_THAT(pack_index(pack_at(dir.root())), IsEmpty());
    EXPECT_THAT(pack_index(pack_at(dir / "gone")), IsEmpty());

    // The second line spoils the whole list, so even the name `one` gives no key.
    dir.write("textures/textures.txt", "a.png = one\nno equals here\n");
    // Cut off in mid-list. A part that can't be parsed adds nothing, and hud is still indexed.
    dir.write("shaders/shaders.ron", "(materials: [");
    dir.write("hud/x.ron", "");
    EXPECT_THAT(pack_index(pack_at(dir.root())), ElementsAre("hud/x"));
}

TEST(PackIndex, DiscLinkCycleEnds) {
    TempDir dir;
    dir.write("disc/a/f.bin", "");
    std::error_code ec;
    // The link leads back to its own ancestor; following it blindly would give disc/a/loop/a/f.bin
    // and so on without end.
    fs::create_directory_symlink(dir / "disc", dir / "disc/a/loop", ec);
    if (ec) GTEST_SKIP() << "no links here";
    const PackIndex index = pack_index(pack_at(dir.root()));
    EXPECT_THAT(index, ElementsAre("disc/a/f.bin"));
}

TEST(PackIndex, DiscLinksAreFollowedOnlyInsideThePack) {
    TempDir dir;
    dir.write("outside/secret.key", "");
    dir.write("pack/disc/f.bin", "");
    dir.write("pack/shared/inner.bin", "");
    std::error_code ec;
    fs::create_directory_symlink(dir / "outside", dir / "pack/disc/x", ec);
    if (ec) GTEST_SKIP() << "no links here";
    // The target lies outside disc but inside the pack, so it is followed, and its keys use the
    // path through the link: disc/in/inner.bin.
    fs::create_directory_symlink(dir / "pack/shared", dir / "pack/disc/in");
    fs::create_symlink(dir / "outside/secret.key", dir / "pack/disc/key");
    fs::create_directory_symlink("/", dir / "pack/disc/root");
    EXPECT_THAT(pack_index(pack_at(dir / "pack")), ElementsAre("disc/f.bin", "disc/in/inner.bin"));
    // A pack whose disc folder itself leads out of it lists nothing of it.
    dir.mkdir("other");
    fs::create_directory_symlink(dir / "outside", dir / "other/disc");
    EXPECT_THAT(pack_index(pack_at(dir / "other")), IsEmpty());
}

TEST(PackIndex, TextureListOnADeviceOrFifoEndsAtOnce) {
    TempDir dir;
    dir.mkdir("textures");
    // Reading /dev/zero never reaches an end, so the file type has to be checked before the
    // content is read.
    fs::create_symlink("/dev/zero", dir / "textures/textures.txt");
    dir.write("hud/x.ron", "");
    EXPECT_THAT(pack_index(pack_at(dir.root())), ElementsAre("hud/x"));
    auto list = kro_assets::TextureList::parse(dir / "textures/textures.txt");
    ASSERT_FALSE(list);
    EXPECT_EQ(list.error(), (dir / "textures/textures.txt").string() + ": not a regular file");

    dir.mkdir("fifo");
    // A plain blocking open of a FIFO for reading would wait here for a writer that never comes.
    ASSERT_EQ(::mkfifo((dir / "fifo/textures.txt").c_str(), 0600), 0);
    EXPECT_EQ(kro_assets::TextureList::parse(dir / "fifo/textures.txt").error(),
              (dir / "fifo/textures.txt").string() + ": not a regular file");
    // A list that is too large is refused, not read whole.
    std::string big(std::size_t{17} << 20, '#');
    // 17 << 20 is 17825792 bytes, one MiB over the limit of 16777216.
    dir.write("big/textures.txt", big);
    EXPECT_EQ(kro_assets::TextureList::parse(dir / "big/textures.txt").error(),
              (dir / "big/textures.txt").string() + ": file is larger than 16777216 bytes");
}

TEST(ActivePacks, OverlapsNameTheTopPackFirst) {
    TempDir dir;
    dir.write("a/fonts.txt", "");
    dir.write("a/movies/intro.mp4", "");
    dir.write("a/shaders/shaders.ron", R"((post: [(file: "bloom.wgsl")]))");
    dir.write("b/fonts.txt", "");
    dir.write("b/movies/Intro.MP4", "");
    dir.write("b/hud/only.ron", "");
    dir.write("b/shaders/shaders.ron", R"((post: [(file: "bloom.wgsl")]))");
    ActivePacks set;
    EXPECT_THAT(set.overlaps(), IsEmpty());
    set.packs = {pack_at(dir / "b", "x.b")};
    EXPECT_THAT(set.overlaps(), IsEmpty());
    // The first pack is the top one. The missing folder of x.gone gives no keys and no error.
    set.packs = {pack_at(dir / "b", "x.b"), pack_at(dir / "a", "x.a"), pack_at(dir / "gone", "x.gone")};

    const ProviderMap providers = set.providers();
    EXPECT_THAT(providers.at("hud/only"), ElementsAre("x.b"));
    EXPECT_THAT(providers.at("shader/post/x.a/bloom"), ElementsAre("x.a"));
    using Pair = std::pair<std::string, std::vector<std::string>>;
    // Both packs have a bloom post pass, but the pack id in the key keeps the two apart, so they
    // don't overlap.
    EXPECT_THAT(set.overlaps(), ElementsAre(Pair{"fonts", {"x.b", "x.a"}}, Pair{"movie/intro", {"x.b", "x.a"}}));
    EXPECT_EQ(index_kind("shader/post/x.a/bloom"), "shader");
    EXPECT_EQ(index_kind("fonts"), "fonts");
}

}  // namespace
