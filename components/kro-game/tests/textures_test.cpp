// The textures subcommand: PNGs of a stadium's textures, lightmaps apart, the
// list that draws them, and a second run that keeps what is there.
#include <gtest/gtest.h>

#include "kro_assets/remaster.hpp"
#include "program.hpp"
#include "textures_detail.hpp"

namespace kro_game_test {
namespace {

struct Stadium {
    TempDir tmp;
    fs::path data = tmp.path / "data";
    std::map<std::string, std::string> env{{"HOME", tmp.path.string()},
                                           {"KRO_LIBRARY", (tmp.path / "lib").string()},
                                           {"KRO_SETTINGS", (tmp.path / "settings.ron").string()}};
    Stadium() { write_stadium(data, "demo"); }
    Outcome run(std::vector<std::string> extra) {
        std::vector<std::string> args{"--data", data.string(), "textures"};
        args.insert(args.end(), extra.begin(), extra.end());
        return run_game(args, env, tmp.path);
    }
};

const std::string HEADER =
    "# The textures of stadium/demo (`kro-game textures`): each PNG here is drawn in its texture's place.\n"
    "# Lightmaps (lightmaps/) are drawn over their base as twice the base times the lightmap: mid grey (128)\n"
    "# leaves the base as it is, darker shades it, lighter brightens it.\n";

TEST(Textures, WritesPngsAndTheListThenKeepsThem) {
    Stadium w;
    Outcome r = w.run({"--stadium", "demo"});
    ASSERT_EQ(r.status, 0) << r.err;
    const fs::path out = w.tmp.path / "work/textures/demo";
    EXPECT_EQ(r.err, "4 textures of stadium/demo/gfx: 4 written, 0 kept as painted; the list is work/textures/demo/textures.txt\n");
    EXPECT_EQ(r.out, "");
    const std::string list = read_text(out / "textures.txt");
    EXPECT_EQ(list, HEADER +
                        "lightmaps/LM_Pitch.png = stadium/demo/gfx/LM_Pitch.fsh\n"
                        "crowd.png = stadium/demo/gfx/crowd.fsh\n"
                        "pitch.png = stadium/demo/gfx/pitch.fsh\n"
                        "hoop.png = stadium/hoopnorm/gfx/hoop.fsh\n");
    auto png = kro_assets::remaster::read_png(out / "lightmaps/LM_Pitch.png");
    ASSERT_TRUE(png.has_value()) << png.error();
    EXPECT_EQ(png->width, 4u);
    EXPECT_EQ(png->height, 2u);
    EXPECT_EQ((std::vector<std::uint8_t>(png->levels[0].begin(), png->levels[0].begin() + 4)),
              (std::vector<std::uint8_t>{128, 100, 50, 255}));
    // The list reads back as the game reads it.
    auto parsed = kro_assets::TextureList::parse(out / "textures.txt");
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    EXPECT_EQ(parsed->iter().size(), 4u);

    // A painted PNG stays; a deleted one comes back.
    write_text(out / "pitch.png", "painted");
    fs::remove(out / "crowd.png");
    r = w.run({"--stadium", "demo"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "4 textures of stadium/demo/gfx: 1 written, 3 kept as painted; the list is work/textures/demo/textures.txt\n");
    EXPECT_EQ(read_text(out / "pitch.png"), "painted");
    EXPECT_TRUE(fs::exists(out / "crowd.png"));
    EXPECT_EQ(read_text(out / "textures.txt"), list);
}

TEST(Textures, ModelThatDoesNotLoadIsFatal) {
    Stadium w;
    write_text(w.data / "stadium/demo/gfx/sky.fpm", "not a model");
    const Outcome r = w.run({"--stadium", "demo", "--out", "o"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.starts_with("kro-game: stadium/demo/gfx/sky.fpm")) << r.err;
    EXPECT_EQ(lines_of(r.err).size(), 1u);
    EXPECT_FALSE(fs::exists(w.tmp.path / "o"));
}

TEST(Textures, NoStadiumModelsNamesTheGfxFolder) {
    Stadium w;
    fs::remove_all(w.data / "stadium/hoopnorm");
    Outcome r = w.run({});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kro-game: stadium/england/gfx: no stadium models\n");
    EXPECT_FALSE(fs::exists(w.tmp.path / "work"));
}

TEST(Textures, PngNames) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"a/b/grass.fsh", "grass.png"},     {"a/LM_x.fsh", "lightmaps/LM_x.png"},
        {"lm_.fsh.fsh", "lightmaps/lm_.png"}, {"lm.fsh", "lm.png"},
        {"a/lmx_y.fsh", "lmx_y.png"},       {"plain", "plain.png"},
    };
    for (const auto& [name, png] : cases) EXPECT_EQ(kro_game::texture_png_path(name), png) << name;
}

}  // namespace
}  // namespace kro_game_test
