/*
 * Checks which file or folder answers each query when several packs are active, and how game model
 * paths map to files in a pack. The Overlay tests lay out packs on disk, list them in set.packs in
 * profile order and compare the exact paths returned, so both the order of packs and the spelling
 * on disk count. The Layout tests call the helper functions directly, without a set of packs.
 */
#include "kro_packs/layout.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kro_packs/active.hpp"
#include "temp_dir.hpp"

namespace {

using namespace kro_packs;
using kro_packs_test::TempDir;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Active packs A, B, C (profile order) in folders of the same names.
class Overlay : public ::testing::Test {
protected:
    // Creates the folder and a manifest in memory only; no pack.ron is written. pack("A") has the
    // folder A and the id x.A.
    InstalledPack pack(std::string_view name, Kind kind = Kind::Visual) {
        InstalledPack p{dir.mkdir(name), new_manifest(fmt::format("x.{}", name), "N")};
        p.pack.kind = kind;
        return p;
    }
    // The content is a mere filler: the queries tested with it depend on names and file types.
    // Shader lists are parsed, so their test writes real text.
    fs::path file(std::string_view rel) { return dir.write(rel, "x"); }

    TempDir dir;
    ActivePacks set;
};

TEST_F(Overlay, NoActivePacksAnswerNothing) {
    EXPECT_THAT(set.disc_dirs(), IsEmpty());
    EXPECT_THAT(set.screens_dirs(), IsEmpty());
    EXPECT_THAT(set.font_lists(), IsEmpty());
    EXPECT_THAT(set.texture_lists(), IsEmpty());
    EXPECT_THAT(set.movie_dirs(), IsEmpty());
    EXPECT_THAT(set.tuning_files(), IsEmpty());
    EXPECT_THAT(set.team_tuning("abc"), IsEmpty());
    EXPECT_THAT(set.shader_materials(), IsEmpty());
    EXPECT_THAT(set.post_passes(), IsEmpty());
    EXPECT_FALSE(set.hud_file("a.ron"));
    EXPECT_FALSE(set.look_file("x"));
    EXPECT_FALSE(set.model_file("teams/abc/keeper.fpm"));
    EXPECT_FALSE(set.first_screens_dir());
    EXPECT_FALSE(set.stadium_dir("x"));
}

TEST_F(Overlay, ListQueriesAnswerInTheirOrder) {
    set.packs = {pack("A"), pack("B"), pack("C")};
    dir.mkdir("A/disc");
    dir.mkdir("B/disc");
    file("C/disc");  // a plain file is no disc folder
    // A plain file: screens_dirs leaves it out, but first_screens_dir takes the first pack that
    // has the path at all and returns it.
    file("A/screens");
    dir.mkdir("B/screens");
    dir.mkdir("C/screens");
    file("A/fonts.txt");
    file("C/fonts.txt");
    file("B/textures/textures.txt");
    // A textures folder without textures.txt adds nothing to texture_lists.
    dir.mkdir("C/textures");
    dir.mkdir("A/movies");
    file("C/movies");
    // Disc, screen and font queries run from the last pack to the first, while movie_dirs below
    // keeps the profile order. movie_dirs also lists C/movies, a plain file.
    EXPECT_THAT(set.disc_dirs(), ElementsAre(dir / "B/disc", dir / "A/disc"));
    EXPECT_THAT(set.screens_dirs(), ElementsAre(dir / "C/screens", dir / "B/screens"));
    EXPECT_EQ(set.first_screens_dir(), dir / "A/screens");
    EXPECT_THAT(set.font_lists(), ElementsAre(dir / "C/fonts.txt", dir / "A/fonts.txt"));
    EXPECT_THAT(set.texture_lists(), ElementsAre(dir / "B/textures/textures.txt"));
    EXPECT_THAT(set.movie_dirs(), ElementsAre(dir / "A/movies", dir / "C/movies"));
}

TEST_F(Overlay, FirstMatchQueries) {
    set.packs = {pack("A"), pack("B"), pack("C")};
    file("B/hud/Score.ron");
    file("C/hud/Score.ron");
    file("C/looks/arena.ron");
    file("B/looks/Arena.ron");
    // Ends the search for this stadium: B's folder of the same name is not tried after it.
    file("A/stadiums/arena");
    dir.mkdir("B/stadiums/arena");
    dir.mkdir("B/stadiums/cup");
    dir.mkdir("C/stadiums/cup");
    EXPECT_EQ(set.hud_file("Score.ron"), dir / "B/hud/Score.ron");
    // The name asked for is lowered, but the names on disk are not: ARENA looks for arena.ron,
    // passes over B's Arena.ron and finds C's file.
    EXPECT_EQ(set.look_file("ARENA"), dir / "C/looks/arena.ron");
    EXPECT_FALSE(set.stadium_dir("Arena"));  // the first match is a plain file
    EXPECT_EQ(set.stadium_dir("CUP"), dir / "B/stadiums/cup");
    // Paths that would leave the pack folder are not followed.
    file("outside.ron");
    // Makes A/hud exist, so that ../../outside.ron from there leads to a real file and only the
    // path check can refuse it.
    file("A/hud/x");
    EXPECT_FALSE(set.hud_file("../../outside.ron"));
    EXPECT_FALSE(set.look_file("../../outside"));
    EXPECT_FALSE(set.packs[0].existing_path("hud/../../outside.ron"));
    // A single dot stays inside the pack and is accepted. The path comes back as it was asked for,
    // not normalized.
    EXPECT_EQ(set.packs[0].existing_path("hud/./x"), dir / "A/hud/./x");
}

TEST_F(Overlay, HudAndStadiumNamesThatAreNotOneNameFindNothing) {
    set.packs = {pack("A")};
    // These two exist so that sub/x.ron and cup/inner are refused for their form, not because
    // nothing is there.
    file("A/hud/sub/x.ron");
    dir.mkdir("A/stadiums/cup/inner");
    // Each of these would otherwise give a folder or reach into one.
    for (std::string_view name : {"", ".", "..", "sub/x.ron", "sub\\x.ron", "cup/inner", "cup\\inner"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(set.hud_file(name));
        EXPECT_FALSE(set.stadium_dir(name));
    }
    EXPECT_EQ(set.stadium_dir("cup"), dir / "A/stadiums/cup");
}

TEST_F(Overlay, ModelsAreFoundIgnoringCase) {
    set.packs = {pack("A"), pack("B")};
    file("A/Players/abc/KEEPER.GLB");
    // Makes keeper.glb a folder, which must not pass for a model file.
    dir.mkdir("B/players/ABC/keeper.glb/inner");
    file("B/props/ball2.glb");
    file("B/models/root/csmodels/abc/abc.glb");
    // The result carries the spelling on disk, not the one asked for.
    EXPECT_EQ(pack_file(dir / "A", "players/ABC/keeper.glb"), dir / "A/Players/abc/KEEPER.GLB");
    EXPECT_EQ(pack_file(dir / "A", "PLAYERS\\abc\\keeper.glb"), dir / "A/Players/abc/KEEPER.GLB");
    EXPECT_FALSE(pack_file(dir / "A", "players/ABC"));  // a folder
    EXPECT_FALSE(pack_file(dir / "B", "players/ABC/keeper.glb"));
    EXPECT_FALSE(pack_file(dir / "A", "players/abc/keeper.glb/x"));
    file("outside.glb");
    EXPECT_FALSE(pack_file(dir / "A", "../outside.glb"));
    EXPECT_FALSE(pack_file(dir / "A", "Players\\..\\..\\outside.glb"));
    // The game path first becomes a slot, players/abc/keeper.glb, which is then looked up in the
    // packs ignoring case.
    EXPECT_EQ(set.model_file("TEAMS\\abc\\keeper.fpm"), dir / "A/Players/abc/KEEPER.GLB");
    EXPECT_EQ(set.model_file("ROOT\\BALLS\\ball2.fpm"), dir / "B/props/ball2.glb");
    EXPECT_EQ(set.model_file("root/csmodels/abc/abc.fpm"), dir / "B/models/root/csmodels/abc/abc.glb");
    EXPECT_FALSE(set.model_file("keeper.fpm"));
}

TEST(Layout, ModelSlots) {
    struct Case {
        const char* game_path;
        const char* slot;
    };
    // Only teams/x/y with exactly three parts goes to players, and root/balls/x goes to props; the
    // rest keeps its path under models. The leading folders match in either case and with either
    // slash. The ending is cut at the last dot of the whole path, so root/balls.old/ball becomes
    // root/balls. An empty middle part still counts, as in teams//x.fpm.
    const Case cases[] = {
        {"teams/ABC/keeper.fpm", "players/ABC/keeper.glb"},
        {"Teams\\abc\\Keeper.FPM", "players/abc/Keeper.glb"},
        {"ROOT\\BALLS\\ball2.fpm", "props/ball2.glb"},
        {"root/csmodels/abc/abc.fpm", "models/root/csmodels/abc/abc.glb"},
        {"keeper.fpm", "models/keeper.glb"},
        {"keeper", "models/keeper.glb"},
        {"root/balls.old/ball", "models/root/balls.glb"},
        {"teams/keeper.fpm", "models/teams/keeper.glb"},
        {"teams/abc/sub/keeper.fpm", "models/teams/abc/sub/keeper.glb"},
        {"teams//x.fpm", "players//x.glb"},
    };
    for (const Case& c : cases) EXPECT_EQ(model_slot(c.game_path), c.slot) << c.game_path;
}

TEST(Layout, ModelsOfAPack) {
    TempDir dir;
    dir.write("p/players/keeper.glb", "");
    dir.write("p/players/ABC/sub/Keeper.GLB", "");
    dir.write("p/players/abc/keeper.glb", "");
    dir.write("p/players/abc/notes.txt", "");
    // Has no stem before the ending, so it names no model.
    dir.write("p/players/abc/.glb", "");
    dir.write("p/props/Ball2.glb", "");
    dir.write("p/models/root/csmodels/x.y.glb", "");
    dir.mkdir("p/models/folder.glb");
    // Leads back to its own parent; the listing has to end and must not repeat x.y under loop.
    fs::create_directory_symlink(dir / "p/models", dir / "p/models/loop");
    EXPECT_THAT(glb_model_names(dir / "p/players"), ElementsAre("abc/keeper", "abc/sub/keeper", "keeper"));
    // Turns slots back into game paths, in the order players, props, models, each sorted. Only the
    // last ending is replaced: x.y.glb becomes x.y.fpm.
    EXPECT_THAT(pack_models(dir / "p"),
                ElementsAre("teams/abc/keeper.fpm", "teams/abc/sub/keeper.fpm", "teams/keeper.fpm",
                            "root/balls/ball2.fpm", "root/csmodels/x.y.fpm"));
    EXPECT_THAT(pack_models(dir / "missing"), IsEmpty());
}

TEST(Layout, SortedFilesAndStems) {
    TempDir dir;
    dir.write("t/a.cli", "");
    dir.write("t/B.cli", "");
    dir.write("t/x.CLI", "");
    dir.write("t/x.cli.bak", "");
    dir.write("t/sub/c.cli", "");
    // Sorted by bytes, so the capital B comes before a. The folder sub is neither listed nor
    // entered.
    EXPECT_THAT(sorted_files(dir / "t"),
                ElementsAre(dir / "t/B.cli", dir / "t/a.cli", dir / "t/x.CLI", dir / "t/x.cli.bak"));
    EXPECT_THAT(sorted_files(dir / "none"), IsEmpty());
    // None of these need exist, as only the names are looked at. A leading dot starts no
    // extension, so .mp4 has none, and a.mp4.txt counts as txt.
    const std::vector<fs::path> movies = {"m/Intro.MP4", "m/.mp4", "m/a.mp4.txt", "m/z.mp4", "m/b", "m/c."};
    EXPECT_THAT(file_stems_with_extension(movies, "mp4"), ElementsAre("intro", "z"));
    EXPECT_TRUE(eq_ignore_ascii_case("Teams", "tEAMS"));
    // In UTF-8 these differ only by 0x20 in their second byte, just as ASCII cases do. A
    // comparison that ignored that bit without checking for a letter would call them equal.
    EXPECT_FALSE(eq_ignore_ascii_case("é", "É"));
    EXPECT_FALSE(eq_ignore_ascii_case("a", "a "));
}

TEST_F(Overlay, TuningOfGameplayPacksOnly) {
    set.packs = {pack("A", Kind::Gameplay), pack("V"), pack("B", Kind::Gameplay)};
    file("A/tuning/a.cli");
    file("A/tuning/B.cli");
    file("A/tuning/x.CLI");
    file("A/tuning/x.cli.bak");
    file("A/tuning/sub/c.cli");
    file("V/tuning/v.cli");
    file("V/tuning/teams/abc/v.cli");
    file("B/tuning/b.cli");
    file("A/tuning/teams/ABC/one.cli");
    file("A/tuning/teams/ABC/notes.txt");
    dir.mkdir("B/tuning/teams/abc");
    // Later packs come first, and files within a pack are sorted by bytes. The ending matches in
    // either case, but x.cli.bak and files in sub are left out, as is the visual pack V.
    EXPECT_THAT(set.tuning_files(), ElementsAre(dir / "B/tuning/b.cli", dir / "A/tuning/B.cli",
                                                dir / "A/tuning/a.cli", dir / "A/tuning/x.CLI"));
    // B's team folder is empty and does not hide the files of A.
    EXPECT_THAT(set.team_tuning("abc"), ElementsAre(dir / "A/tuning/teams/ABC/one.cli"));
    // An empty list means the team folder exists without tuning files; nullopt means there is no
    // such folder.
    EXPECT_EQ(pack_team_tuning(set.packs[2], "ABC"), std::vector<fs::path>{});
    EXPECT_EQ(pack_team_tuning(set.packs[2], "xyz"), std::nullopt);
    // Answers for a visual pack too: the restriction to gameplay packs is made by the ActivePacks
    // queries, not here.
    EXPECT_EQ(pack_team_tuning(set.packs[1], "abc"), std::vector<fs::path>{dir / "V/tuning/teams/abc/v.cli"});
}

TEST_F(Overlay, ShadersOfEveryReadablePack) {
    set.packs = {pack("A"), pack("B"), pack("C"), pack("D")};
    dir.write("A/shaders/shaders.ron", R"((materials: [(file: "a1"), (file: "a2")], post: [(file: "pa")]))");
    // The unquoted value makes the list unreadable, so B drops out while A and C still answer.
    dir.write("B/shaders/shaders.ron", "(materials: [(file: broken)])");
    dir.write("C/shaders/shaders.ron", R"((materials: [(file: "c1")], post: [(file: "pc1"), (file: "pc2")]))");
    dir.mkdir("D/shaders");
    const auto materials = set.shader_materials();
    ASSERT_EQ(materials.size(), 3u);
    EXPECT_EQ(materials[0].id, "x.A");
    EXPECT_EQ(materials[0].shaders_dir, dir / "A/shaders");
    EXPECT_EQ(materials[0].material.file, "a1");
    EXPECT_EQ(materials[1].material.file, "a2");
    EXPECT_EQ(materials[2].material.file, "c1");
    const auto posts = set.post_passes();
    ASSERT_EQ(posts.size(), 3u);
    // Packs run in reverse here, unlike the materials, but passes within a pack keep their written
    // order: pc1, pc2, then pa.
    EXPECT_EQ(posts[0].post.file, "pc1");
    EXPECT_EQ(posts[1].post.file, "pc2");
    EXPECT_EQ(posts[2].post.file, "pa");
    EXPECT_EQ(posts[2].id, "x.A");
}

}  // namespace
