/*
 * Checks how stadium text files, material names and view words become the values that the match
 * and the front end draw with. Some tests write small .cli files into a temporary folder, open it
 * as game data and compare what the loaders return with expected numbers; the others call a
 * function directly. The files a check relies on are written before the folder is opened for it.
 * The process environment is the one state that outlives a test here, so the test that changes it
 * puts it back.
 */
#include <bit>
#include <cmath>
#include <functional>
#include <optional>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kro_game/frontend/fe_host.hpp"
#include "kro_game/match/fx.hpp"
#include "kro_game/match/stadium_loaders.hpp"
#include "kro_match/flyer.hpp"
#include "kro_render/flags.hpp"
#include "program.hpp"

namespace {

using namespace kro_game;
namespace fs = std::filesystem;
using Bounds = std::optional<std::pair<kro_render::Vec3, kro_render::Vec3>>;

kro_assets::GameData open_data(const fs::path& root) {
    auto data = kro_assets::GameData::open(root);
    EXPECT_TRUE(data) << data.error().to_string();
    // The dereferenced result is an lvalue, so the explicit move is what hands the data out
    // instead of asking for a copy.
    return std::move(*data);
}

}  // namespace

// The x and z ranges shrink to half their length about the middle, while y is fixed at 1 to 60
// whatever the model's height. In the first case x from -100 to 100 gives -50 to 50, and the
// model's y of -5 to 30 leaves no trace. Several bounds are joined first: 0 to 40 and -40 to 0
// make -40 to 40, hence -20 to 20. Empty bounds are passed over, and with none left there is no
// box.
TEST(StadiumLoaders, PitchBoxIsTheMiddleHalfOfTheModelsExtent) {
    struct Case {
        std::vector<Bounds> bounds;
        std::optional<PitchBox> box;
    };
    // Only the number that is NaN is dropped, not its whole bound: the first bound still gives the
    // maximum 40 and the second the minimum -40.
    const float nan = std::nanf("");
    const Case cases[] = {
        {{Bounds{{{-100, -5, -20}, {100, 30, 20}}}}, PitchBox{{-50, 1, -10}, {50, 60, 10}}},
        {{Bounds{{{0, 0, 0}, {40, 1, 8}}}, Bounds{}, Bounds{{{-40, 0, -8}, {0, 1, 0}}}},
         PitchBox{{-20, 1, -4}, {20, 60, 4}}},
        // A bound that is not a number is passed over.
        {{Bounds{{{nan, 0, -8}, {40, 1, 8}}}, Bounds{{{-40, 0, -8}, {nan, 1, 0}}}}, PitchBox{{-20, 1, -4}, {20, 60, 4}}},
        {{Bounds{}}, std::nullopt},
        {{}, std::nullopt},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(pitch_box(cases[i].bounds), cases[i].box) << i;
}

TEST(StadiumLoaders, MatchCliScaleAndHeightMoveTheFrontEndHoops) {
    kro_game_test::TempDir tmp;
    {
        const auto data = open_data(tmp.path);
        // Elements 12 to 14 of each placement hold the hoop's position. They must equal goal_hoops
        // for the same scale and height, narrowed from double to float, so exact comparison is
        // right.
        const auto at = fe_hoop_placements(data);  // no match.cli: scale 1, height 0
        ASSERT_EQ(at.size(), 6u);
        const auto hoops = kro_sim::goal_hoops(1.0, 0.0);
        for (std::size_t i = 0; i < 6; ++i) {
            EXPECT_EQ(at[i][12], static_cast<float>(hoops[i].x));
            EXPECT_EQ(at[i][13], static_cast<float>(hoops[i].y));
            EXPECT_EQ(at[i][14], static_cast<float>(hoops[i].z));
            EXPECT_EQ(at[i][0], 1.0f);
            EXPECT_EQ(at[i][15], 1.0f);
        }
    }
    // The file repeats a key and holds a line that is no setting. The last value wins, so the
    // scale is 2.0 and not 1.2, and the bad line doesn't stop the height after it from being read.
    kro_game_test::write_text(tmp.path / "stadium/sum_fe/game/match.cli",
                              "Pitch.ScaleGoals 1.2\r\nnot a line at all\r\nPitch.ScaleGoals 2.0\r\n"
                              "Pitch.GoalHeight 12.5\r\n");
    // The folder is opened anew after the write, so the check doesn't depend on whether data
    // opened earlier would notice the new file.
    const auto data = open_data(tmp.path);
    const auto at = fe_hoop_placements(data);
    ASSERT_EQ(at.size(), 6u);
    const auto hoops = kro_sim::goal_hoops(2.0, 12.5);
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(at[i][12], static_cast<float>(hoops[i].x)) << i;
        EXPECT_EQ(at[i][13], static_cast<float>(hoops[i].y)) << i;
        EXPECT_EQ(at[i][14], static_cast<float>(hoops[i].z)) << i;
    }
    // Literal numbers pin the result without goal_hoops, which would otherwise supply both sides
    // of the comparison.
    EXPECT_EQ(at[0][12], 195.0f);
    EXPECT_EQ(at[2][13], 12.5f);
}

// Short lists are filled with zeros and long ones cut: "1.0 0.5" becomes 1, 0.5, 0, and the 9
// after "0 1 0" is dropped. A light the file doesn't name is zero, but a missing file gives no
// lights at all, so callers can tell the two apart.
TEST(StadiumLoaders, LightsTakeTheirFirstThreeNumbersAndZeroForTheRest) {
    kro_game_test::TempDir tmp;
    kro_game_test::write_text(tmp.path / "stadium/x/gfx/lights.cli",
                              "Lights.Sun.Colour 1.0 0.5\r\nLights.Sun.Dir 0 1 0 9\r\n"
                              "Lights.Ambient.Colour 0.25 0.25 0.25\r\nLights.Fill.Colour 0.5\r\n");
    const auto data = open_data(tmp.path);
    const auto lights = read_stadium_lights(data, "stadium/x/gfx");
    ASSERT_TRUE(lights);
    EXPECT_EQ(lights->sun.colour, (kro_render::Vec3{1.0f, 0.5f, 0.0f}));
    EXPECT_EQ(lights->sun.dir, (kro_render::Vec3{0, 1, 0}));
    EXPECT_EQ(lights->ambient, (kro_render::Vec3{0.25f, 0.25f, 0.25f}));
    EXPECT_EQ(lights->fill.colour, (kro_render::Vec3{0.5f, 0.0f, 0.0f}));
    EXPECT_EQ(lights->kick.colour, (kro_render::Vec3{}));
    EXPECT_EQ(read_stadium_lights(data, "stadium/none/gfx"), std::nullopt);

    // The folders are tried in order, and the first that holds the file gives its path, here the
    // second one.
    const std::vector<std::string> folders = {"stadium/none/gfx", "stadium/x/gfx", "stadium/x"};
    EXPECT_EQ(first_existing(data, folders, "lights.cli"), "stadium/x/gfx/lights.cli");
    EXPECT_EQ(first_existing(data, folders, "wavyflags.cli"), std::nullopt);
}

// Every tuning file the match scene reads refuses a NaN or infinite value
// (a float past its range counts as infinite) with one line and keeps what
// it had; large finite values are drawn as written.
TEST(StadiumLoaders, TuningValuesThatAreNotFiniteAreRefusedInOneLine) {
    // One tuning file: the line to write, the value expected to survive a refusal, and a function
    // that returns the single number under test while collecting the refusal lines.
    struct Reader {
        std::string file;
        std::string line;  // "{}" the value
        float before;
        std::function<float(const kro_assets::GameData&, std::vector<std::string>&)> read;
    };
    // Copies the bytes into a vector of its own, so they remain valid after the local read result
    // is gone.
    auto bytes_of = [](const kro_assets::GameData& data, const std::string& file) {
        auto b = data.read(file);
        EXPECT_TRUE(b) << file;
        const auto s = b->bytes();
        return std::vector<std::uint8_t>(s.begin(), s.end());
    };
    const Reader readers[] = {
        {"stadium/Common/fx/goalfx.cli", "GoalRender.Size {}", 3.0f,
         [&](const kro_assets::GameData& data, std::vector<std::string>& refused) {
             GoalFxParams p;
             p.parse(bytes_of(data, "stadium/Common/fx/goalfx.cli"), &refused);
             return p.size;
         }},
        {"stadium/x/gfx/lights.cli", "Lights.Sun.Colour 0.5 {} 0.5", 0.25f,
         [](const kro_assets::GameData& data, std::vector<std::string>& refused) {
             const auto lights = read_stadium_lights(data, "stadium/x/gfx", &refused);
             // -1 stands for lights that did not load. No case expects it, so it cannot pass for a
             // kept or taken value.
             return lights ? lights->sun.colour[1] : -1.0f;
         }},
        {"stadium/x/gfx/wavyflags.cli", "WavyFlags.WindParams {} 15 0.2 0.1 1 3", 10.0f,
         [&](const kro_assets::GameData& data, std::vector<std::string>& refused) {
             const auto b = bytes_of(data, "stadium/x/gfx/wavyflags.cli");
             kro_render::Flags flags;
             std::vector<std::string> lines;
             EXPECT_TRUE(flags.configure(std::string(b.begin(), b.end()), 1, 0, &lines).empty());
             // The messages collected from configure don't name the file, so it is put in front
             // here to fit the one form expected of all four readers.
             for (const std::string& line : lines) refused.push_back("stadium/x/gfx/wavyflags.cli: " + line);
             return flags.wind_params[0];
         }},
        {"root/CLI/AnimCtrl.cli", "AnimCtrl.ANIM_GLOBAL_PLAYBACK_SPEED {}", 1.0f,
         [](const kro_assets::GameData& data, std::vector<std::string>& refused) {
             return kro_match::FlyingPosition::read(data, &refused).ANIM_GLOBAL_PLAYBACK_SPEED;
         }},
    };
    struct Case {
        std::string_view value;
        std::optional<float> taken;  // none: refused
    };
    // The largest float is about 3.4e38, so 1e39 becomes infinite and is refused while 1e38 is
    // kept. -1e999 is past the range of a double as well.
    const Case cases[] = {{"nan", std::nullopt}, {"inf", std::nullopt},  {"-inf", std::nullopt},
                          {"1e39", std::nullopt}, {"-1e999", std::nullopt}, {"1e38", 1e38f}, {"-1e38", -1e38f}};
    for (const Reader& r : readers) {
        for (const Case& c : cases) {
            kro_game_test::TempDir tmp;
            // The pattern comes from the table at run time, so fmt::runtime is needed to get past
            // the compile-time check of format strings.
            const std::string line = fmt::format(fmt::runtime(r.line), c.value);
            // The lights have no built-in values: an earlier line gives the one kept.
            const std::string earlier = r.file.ends_with("lights.cli") ? "Lights.Sun.Colour 0.5 0.25 0.5\n" : "";
            kro_game_test::write_text(tmp.path / r.file, earlier + line + "\r\n");
            const auto data = open_data(tmp.path);
            std::vector<std::string> refused;
            const float got = r.read(data, refused);
            // A refused value must leave the reader's earlier number; an accepted one must arrive
            // unchanged.
            EXPECT_EQ(got, c.taken.value_or(r.before)) << line;
            if (c.taken)
                EXPECT_TRUE(refused.empty()) << line;
            else
                EXPECT_EQ(refused, std::vector<std::string>{r.file + ": " + line + ": not a finite number; ignored"});
        }
    }
}

// The word may stand anywhere in the name, as in "the_moat", but has to be whole: "wat" is not
// enough.
TEST(StadiumLoaders, WaterMaterialsByWordInAnyCase) {
    for (const char* yes : {"Reflection01", "WATER", "lakeside", "pond", "the_moat"}) EXPECT_TRUE(is_water_material(yes));
    for (const char* no : {"pitch", "stands", "wat", ""}) EXPECT_FALSE(is_water_material(no));
}

TEST(FeStadium, StadiumFolderSwitch) {
    const char* old = std::getenv("KRO_FE_STADIUM");
    // The old value is copied into a string because a later setenv may invalidate the pointer that
    // getenv returned.
    const std::optional<std::string> keep = old ? std::optional<std::string>(old) : std::nullopt;
    setenv("KRO_FE_STADIUM", "disc", 1);
    EXPECT_EQ(fe_stadium_folder(), std::nullopt);
    setenv("KRO_FE_STADIUM", "/some/pack/stadiums/sum_fe", 1);
    EXPECT_EQ(fe_stadium_folder(), fs::path("/some/pack/stadiums/sum_fe"));
    // The checks above are EXPECTs, which carry on after a failure, so this restore is still
    // reached and later tests see the environment they started with.
    if (keep)
        setenv("KRO_FE_STADIUM", keep->c_str(), 1);
    else
        unsetenv("KRO_FE_STADIUM");
}

TEST(FeStadium, ViewWordsBecomeACameraWithItsFarRaisedOnly) {
    kro_plix::CameraView w{};
    // The view is an array of 32-bit words that hold floats by bit pattern, so bit_cast is used; a
    // plain conversion would store 1 instead of the bits of 1.0f.
    const auto put = [&](std::size_t i, float f) { w[i] = std::bit_cast<std::uint32_t>(f); };
    put(0, 1), put(1, 2), put(2, 3);
    put(4, 0), put(5, 1), put(6, 0);
    put(8, 0), put(9, 0), put(10, 2);
    put(15, 60), put(16, 0.5f), put(17, 900);
    const FeView v = fe_view(w);
    const kro_render::Camera c = fe_camera(v, std::nullopt);
    EXPECT_EQ(c.eye, (kro_render::Vec3{1, 2, 3}));
    // Words 8 to 10 are a direction added to the eye: (1, 2, 3) plus (0, 0, 2) gives (1, 2, 5).
    EXPECT_EQ(c.target, (kro_render::Vec3{1, 2, 5}));
    // Word 15 is in degrees, and the factor is pi / 180.
    EXPECT_FLOAT_EQ(c.fovy, 60.0f * 0.017453292f);
    EXPECT_EQ(c.near, 0.5f);
    EXPECT_EQ(c.far, 900.0f);
    // The second argument can only push the far distance out: 8000 replaces 900, whereas 100 and
    // NaN leave it alone.
    EXPECT_EQ(fe_camera(v, 8000.0f).far, 8000.0f);
    EXPECT_EQ(fe_camera(v, 100.0f).far, 900.0f);
    EXPECT_EQ(fe_camera(v, std::nanf("")).far, 900.0f);
    // Words that would give no picture are neutralised.
    put(15, std::nanf("")), put(16, -1), put(17, 0);
    // With a NaN angle, a near of -1 and a far of 0, the near becomes 1, the far is put beyond it
    // and the angle is finite.
    const kro_render::Camera odd = fe_camera(fe_view(w), std::nullopt);
    EXPECT_EQ(odd.near, 1.0f);
    EXPECT_GT(odd.far, odd.near);
    EXPECT_TRUE(std::isfinite(odd.fovy));
}
