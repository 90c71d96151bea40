// The export subcommand: each named model as a .glb at its pack slot.
#include <gtest/gtest.h>

#include "kro_assets/glb.hpp"
#include "kro_packs/manifest.hpp"
#include "kro_testkit/fpm_writer.hpp"
#include "program.hpp"

namespace kro_game_test {
namespace {

struct Game {
    TempDir tmp;
    fs::path data = tmp.path / "data";
    std::map<std::string, std::string> env{{"HOME", tmp.path.string()},
                                           {"KRO_LIBRARY", (tmp.path / "lib").string()},
                                           {"KRO_SETTINGS", (tmp.path / "settings.ron").string()}};
    Game() {
        write_stadium(data, "demo");
        write_bytes(data / "teams/Ravens/Seeker.fpm", kro_testkit::fpm_quads({"pitch", "nothing"}));
    }
    Outcome run(std::vector<std::string> extra) {
        std::vector<std::string> args{"--data", data.string(), "export"};
        args.insert(args.end(), extra.begin(), extra.end());
        return run_game(args, env, tmp.path);
    }
};

TEST(Export, WritesEachModelAtItsSlot) {
    Game g;
    const Outcome r = g.run({"teams/Ravens/Seeker.fpm", "stadium/demo/gfx/crowdbox.fpm"});
    ASSERT_EQ(r.status, 0) << r.err;
    // "nothing" names no texture: written untextured without a line.
    EXPECT_EQ(r.out,
              "teams/Ravens/Seeker.fpm: work/export/players/Ravens/Seeker.glb (2 meshes, 8 vertices, 0 joints, 0 morph "
              "channels, 1 textures)\n"
              "stadium/demo/gfx/crowdbox.fpm: work/export/models/stadium/demo/gfx/crowdbox.glb (1 meshes, 4 vertices, 0 "
              "joints, 0 morph channels, 1 textures)\n");
    const fs::path file = g.tmp.path / "work/export/players/Ravens/Seeker.glb";
    auto back = kro_assets::import_glb(file);
    ASSERT_TRUE(back) << back.error().to_string();
    EXPECT_EQ(back->vertex_count, 4u);  // the untextured quad is not drawn
    EXPECT_EQ(back->untextured, std::vector<std::string>{"nothing"});

    // A second run writes the same bytes; --out may name a folder yet to be made.
    const std::string first = read_text(file);
    ASSERT_EQ(g.run({"teams/Ravens/Seeker.fpm"}).status, 0);
    EXPECT_EQ(read_text(file), first);
    const Outcome out = g.run({"teams/Ravens/Seeker.fpm", "--out", (g.tmp.path / "new/deeper").string()});
    ASSERT_EQ(out.status, 0) << out.err;
    EXPECT_EQ(read_text(g.tmp.path / "new/deeper/players/Ravens/Seeker.glb"), first);
}

TEST(Export, UnknownModelEndsTheRun) {
    Game g;
    const Outcome r = g.run({"stadium/demo/gfx/crowdbox.fpm", "nope.fpm"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kro-game: nope.fpm: not found in the game data\n");
    EXPECT_TRUE(fs::exists(g.tmp.path / "work/export/models/stadium/demo/gfx/crowdbox.glb"));  // earlier files stay
    EXPECT_EQ(g.run({}).status, 2);
}

// An exported model dropped into a pack at its slot is what the pack check
// imports; a damaged one is an error of the check.
TEST(Export, ExportedModelsPassThePackCheck) {
    Game g;
    const fs::path pack = g.tmp.path / "pk";
    write_text(pack / "pack.ron", kro_packs::write_manifest(kro_packs::new_manifest("demo.glb", "Glb")));
    ASSERT_EQ(g.run({"teams/Ravens/Seeker.fpm", "--out", pack.string()}).status, 0);
    const std::string glb = (pack / "players/Ravens/Seeker.glb").string();
    Outcome r = run_game({"--data", g.data.string(), "pack", "check", pack.string()}, g.env, g.tmp.path);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "demo.glb 0.1.0 \"Glb\": player\n  warning: " + glb +
                         ": material nothing has no texture: not drawn\nok\n");

    write_text(pack / "players/Ravens/Seeker.glb", "glTF but not much more");
    r = run_game({"--data", g.data.string(), "pack", "check", pack.string()}, g.env, g.tmp.path);
    EXPECT_EQ(r.status, 1);
    // The file is named once.
    EXPECT_EQ(r.out, "demo.glb 0.1.0 \"Glb\": player\n  error: " + glb + ": chunk past end of file\nnot ok\n");
}

}  // namespace
}  // namespace kro_game_test
