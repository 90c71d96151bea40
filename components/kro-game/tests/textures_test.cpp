// The textures subcommand: PNGs of a stadium's textures, lightmaps apart, the
// list that draws them, and a second run that keeps what is there.
#include <sys/resource.h>

#include <csignal>

#include <gtest/gtest.h>

#include "kro_assets/remaster.hpp"
#include "kro_testkit/fsh_writer.hpp"
#include "program.hpp"
#include "commands/textures_detail.hpp"

namespace kro_game_test {
namespace {

// Members are initialised in the order they are declared, so tmp has to stay first: data and env
// build their paths from it. env keeps HOME, the library and the settings inside the temporary
// folder, so a test with its own Stadium does not see files left by another.
struct Stadium {
    TempDir tmp;
    fs::path data = tmp.path / "data";
    std::map<std::string, std::string> env{{"HOME", tmp.path.string()},
                                           {"KRO_LIBRARY", (tmp.path / "lib").string()},
                                           {"KRO_SETTINGS", (tmp.path / "settings.ron").string()}};
    Stadium() { write_stadium(data, "demo"); }
    // Puts --data and the subcommand in front of the test's own options. The last argument of
    // run_game is the working folder, which is why relative outputs such as work/textures/demo or
    // o are looked for under tmp.path.
    Outcome run(std::vector<std::string> extra) {
        std::vector<std::string> args{"--data", data.string(), "textures"};
        args.insert(args.end(), extra.begin(), extra.end());
        return run_game(args, env, tmp.path);
    }
};

// Compared with the exact start of textures.txt, so a change to the command's wording has to be
// made here too.
const std::string HEADER =
    "# The textures of stadium/demo (`kro-game textures`): each PNG here is drawn in its texture's place.\n"
    "# Lightmaps (lightmaps/) are drawn over their base as twice the base times the lightmap: mid grey (128)\n"
    "# leaves the base as it is, darker shades it, lighter brightens it.\n";

TEST(Textures, WritesPngsAndTheListThenKeepsThem) {
    Stadium w;
    Outcome r = w.run({"--stadium", "demo"});
    ASSERT_EQ(r.status, 0) << r.err;
    const fs::path out = w.tmp.path / "work/textures/demo";
    // Three of the four are the stadium's own; the fourth is the hoop from stadium/hoopnorm,
    // counted under demo's gfx as well.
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
    // The first pixel as red, green, blue and alpha: unequal values make swapped channels show.
    EXPECT_EQ((std::vector<std::uint8_t>(png->levels[0].begin(), png->levels[0].begin() + 4)),
              (std::vector<std::uint8_t>{128, 100, 50, 255}));
    // The list reads back as the game reads it.
    auto parsed = kro_assets::TextureList::parse(out / "textures.txt");
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    EXPECT_EQ(parsed->map.size(), 4u);

    // A painted PNG stays; a deleted one comes back.
    write_text(out / "pitch.png", "painted");
    // pitch.png now holds text that is no PNG at all, so its survival shows that an existing file
    // is kept whatever it holds. With one of four missing, the counts become 1 written and 3 kept.
    fs::remove(out / "crowd.png");
    r = w.run({"--stadium", "demo"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "4 textures of stadium/demo/gfx: 1 written, 3 kept as painted; the list is work/textures/demo/textures.txt\n");
    EXPECT_EQ(read_text(out / "pitch.png"), "painted");
    EXPECT_TRUE(fs::exists(out / "crowd.png"));
    // Kept and freshly written pictures are listed alike, so the second list equals the first.
    EXPECT_EQ(read_text(out / "textures.txt"), list);
}

TEST(Textures, ModelThatDoesNotLoadIsFatal) {
    Stadium w;
    write_text(w.data / "stadium/demo/gfx/sky.fpm", "not a model");
    const Outcome r = w.run({"--stadium", "demo", "--out", "o"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.starts_with("kro-game: stadium/demo/gfx/sky.fpm")) << r.err;
    EXPECT_EQ(lines_of(r.err).size(), 1u);
    // A failed run leaves not even an empty output folder.
    EXPECT_FALSE(fs::exists(w.tmp.path / "o"));
}

TEST(Textures, NoStadiumModelsNamesTheGfxFolder) {
    Stadium w;
    // With no --stadium the command looks in england, which this data lacks; demo is not taken in
    // its place.
    fs::remove_all(w.data / "stadium/hoopnorm");
    Outcome r = w.run({});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kro-game: stadium/england/gfx: no stadium models\n");
    EXPECT_FALSE(fs::exists(w.tmp.path / "work"));
}

// The hoop is every stadium's: a stadium with no model of its own has
// nothing to paint, and nothing is written for it.
TEST(Textures, StadiumWithoutModelsOfItsOwnIsFatal) {
    Stadium w;
    const Outcome r = w.run({"--stadium", "nowhere"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kro-game: stadium/nowhere/gfx: no stadium models\n");
    EXPECT_FALSE(fs::exists(w.tmp.path / "work"));
}

TEST(Textures, UnreadableTextureIsNamedOnceAndLeftOut) {
    Stadium w;
    // An image whose pixels stop short: the archive reads, its picture does not.
    using namespace kro_testkit;
    const std::vector<std::array<std::uint8_t, 4>> pixels(64 * 64, {1, 2, 3, 255});
    auto fsh = write_fsh({"SHPI", "G264", {{"pict", {fsh_image_block(0x7D, 64, 64, {fsh_pixels_32bit(pixels)})}}}});
    // At four bytes a pixel, 64 x 64 pixels take 16,384 bytes; cutting 4,096 from the end takes
    // away as much as a quarter of them.
    fsh.resize(fsh.size() - 4096);
    write_bytes(w.data / "stadium/demo/gfx/crowd.fsh", fsh);
    const Outcome r = w.run({"--stadium", "demo", "--out", "o"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = lines_of(r.err);
    ASSERT_EQ(lines.size(), 2u) << r.err;
    const std::string name = "stadium/demo/gfx/crowd.fsh";
    EXPECT_TRUE(lines[0].starts_with(name + ": ")) << lines[0];
    // The search starts at 1 to pass over the name that opens the line; a second hit would mean
    // the path was put in front of the error twice.
    EXPECT_EQ(lines[0].find(name, 1), std::string::npos) << lines[0];
    // The total still counts the unreadable texture, so written and kept add up to 3 and not 4,
    // and the run succeeds.
    EXPECT_EQ(lines[1], "4 textures of stadium/demo/gfx: 3 written, 0 kept as painted; the list is o/textures.txt");
    EXPECT_EQ(read_text(w.tmp.path / "o/textures.txt").find("crowd"), std::string::npos);
}

// A PNG that cannot be written whole leaves no file behind (a later run
// must not keep a cut-off picture as painted), and the error is the system's.
TEST(Textures, PngCutShortByAFileSizeLimitLeavesNothing) {
    Stadium w;
    // Limits and ignored signals pass to the child process.
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    // Only the soft limit is lowered, so it can be raised again afterwards. A PNG's signature and
    // header chunk alone take 33 bytes, so 24 stops the first picture inside its header.
    small.rlim_cur = 24;
    // By default SIGXFSZ kills a process that writes past the limit. Ignored, it lets the write
    // fail with EFBIG, the "File too large" expected below.
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    Outcome r = w.run({"--stadium", "demo", "--out", "o"});
    ::setrlimit(RLIMIT_FSIZE, &old);
    // Limit and signal are put back before the results are checked, so that later writes and tests
    // in this process run without them.
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kro-game: o/lightmaps/LM_Pitch.png: File too large\n");
    std::vector<fs::path> left;
    for (const auto& e : fs::recursive_directory_iterator(w.tmp.path / "o"))
        if (!e.is_directory()) left.push_back(e.path());
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(left.empty()) << left.front();

    // With the limit gone all four are written and none kept, which shows that the first run left
    // nothing to be taken for a painted picture.
    r = w.run({"--stadium", "demo", "--out", "o"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "4 textures of stadium/demo/gfx: 4 written, 0 kept as painted; the list is o/textures.txt\n");
}

// Folders and the .fsh ending are dropped, even a doubled one. The lightmaps folder needs "lm_" in
// either case at the start of the file name: lm.fsh and lmx_y.fsh lack the underscore in third
// place and stay outside.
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
