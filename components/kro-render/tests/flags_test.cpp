/*
 * Tests the path from a flag configuration text to drawable cloth. `configure` reads the text into
 * slots and wind settings and returns the lines it refused; `cloth` computes a slot's vertices for
 * a given time, `mesh` adds the triangle strip's indices, and `model` wraps the slot with its
 * placement and texture path. A slot has to be within the configured count before a line can
 * address it, so the order of lines in the text matters.
 */
#include "kro_render/flags.hpp"

#include <cmath>
#include <string>

#include <gtest/gtest.h>

namespace {

using kro_render::Flags;

// Each case starts from a new `Flags` and compares the refused lines, word for word and in order,
// as well as the resulting state. Keys ignore case. A count outside the range becomes 64, for 100
// as for -1, and numbers may be hexadecimal. `Pos 3` is refused while the count is still 0 and
// accepted once it is 4.
TEST(Flags, ConfigureTable) {
    struct Case {
        std::string text;
        std::vector<std::string> warnings;
        void (*check)(const Flags&);
    };
    const Case cases[] = {
        {"WavyFlags.NumFlags 100\n", {}, [](const Flags& f) { EXPECT_EQ(f.count, 64u); }},
        {"WavyFlags.NumFlags -1\n", {}, [](const Flags& f) { EXPECT_EQ(f.count, 64u); }},
        {"wavyflags.numflags 0x10\n", {}, [](const Flags& f) { EXPECT_EQ(f.count, 16u); }},
        {"WavyFlags.Pos 3 1 2 3\nWavyFlags.NumFlags 4\nWavyFlags.Pos 3 1 2 3\n",
         {"WavyFlags.Pos 3 1 2 3"},
         [](const Flags& f) { EXPECT_EQ(f.slots[3].pos, (std::array<float, 3>{1, 2, 3})); }},
        {"WavyFlags.NumFlags 3\nWAVYFLAGS.SIZE 4 2\nWavyFlags.Size 1.9 7 8\nWavyFlags.Size -1 5 5\n",
         {"WavyFlags.Size -1 5 5"},
         [](const Flags& f) {
             // `Size 4 2` has no index, so it fills the slots counted so far; `1.9` is cut to
             // index 1, and -1 is refused. Slot 3 lies beyond the count of 3 and keeps its zeros.
             EXPECT_EQ(f.slots[0].size, (std::array<float, 2>{4, 2}));
             EXPECT_EQ(f.slots[1].size, (std::array<float, 2>{7, 8}));
             EXPECT_EQ(f.slots[2].size, (std::array<float, 2>{4, 2}));
             EXPECT_EQ(f.slots[3].size, (std::array<float, 2>{0, 0}));
         }},
        {"WavyFlags.NumFlags 2\nWavyFlags.FlagType 0 banner\nWavyFlags.FlagType 1 BANNER\nWavyFlags.FlagType 1 "
         "flapping\nWavyFlags.FlagType 0 Pennant\n",
         {},
         [](const Flags& f) {
             // The last known type wins in each slot. The unknown word `flapping` leaves slot 1 a
             // banner and gives no warning.
             EXPECT_FALSE(f.slots[0].banner);
             EXPECT_TRUE(f.slots[1].banner);
         }},
        {"WavyFlags.Enable FALSE\nWavyFlags.Enable maybe\n", {"WavyFlags.Enable maybe"},
         [](const Flags& f) { EXPECT_FALSE(f.enable); }},
        {"WavyFlags.WindParams 1 2 3 4 5\nWavyFlags.WindParamsBanner 1 2 3 4 5 6\n", {"WavyFlags.WindParams 1 2 3 4 5"},
         [](const Flags& f) {
             // Five numbers are too few, so the whole line is refused and the default 10 stays.
             EXPECT_EQ(f.wind_params[0], 10.0f);
             EXPECT_EQ(f.wind_params_banner, (std::array<float, 6>{1, 2, 3, 4, 5, 6}));
         }},
        {"WavyFlags.NumFlags 3\nWavyFlags.Texture 0 team2_BaNNer\nWavyFlags.Texture 1 team1_\nWavyFlags.Texture 2 "
         "GENERIC_cloth\n",
         {},
         [](const Flags& f) {
             // The `team2_` prefix is taken off and becomes the team number, while the rest keeps
             // its letter case. `team1_` has nothing after the prefix, so it stays whole and sets
             // no team; `GENERIC_` is dropped without setting one.
             EXPECT_EQ(f.slots[0].texture, "BaNNer");
             EXPECT_EQ(f.slots[0].team, 2);
             EXPECT_EQ(f.slots[1].texture, "team1_");
             EXPECT_EQ(f.slots[1].team, 0);
             EXPECT_EQ(f.slots[2].texture, "cloth");
         }},
        {"Flags 1\nOther.NumFlags 2\nWavyFlags.Colour 1\nWavyFlags.NumFlags\n",
         {"Flags 1", "Other.NumFlags 2", "WavyFlags.Colour 1", "WavyFlags.NumFlags "},
         [](const Flags& f) { EXPECT_EQ(f.count, 0u); }},
        {"WavyFlags.NumFlags 2\nWavyFlags.WindDir 30\nWavyFlags.Rot 1 45\nWavyFlags.LightTransfer 0.5\n"
         "WavyFlags.LightTransfer 1.2 0.25\n",
         {},
         [](const Flags& f) {
             EXPECT_EQ(f.wind_dir, 30.0f);
             // `WindDir` also turns the slots, until a later `Rot` gives slot 1 its own heading.
             EXPECT_EQ(f.slots[0].heading, 30.0f);
             EXPECT_EQ(f.slots[1].heading, 45.0f);
             EXPECT_EQ(f.slots[0].light_transfer, 0.5f);
             // With two numbers the first is an index, cut from 1.2 to 1; with one number the
             // value goes to both slots.
             EXPECT_EQ(f.slots[1].light_transfer, 0.25f);
         }},
    };
    for (const Case& c : cases) {
        Flags f;
        EXPECT_EQ(f.configure(c.text), c.warnings) << c.text;
        c.check(f);
    }
    // A renaming caller: an all-zero switch turns "banner" into the stock picture.
    Flags f;
    f.configure("WavyFlags.NumFlags 1\nWavyFlags.Texture 0 team2_bAnner\n", 0, 0);
    EXPECT_EQ(f.slots[0].texture, "Vnr_Banner");
    EXPECT_EQ(f.slots[0].team, 2);
    // A second text starts from reset slots but keeps the wind.
    f.configure("WavyFlags.WindParams 1 1 1 1 1 1\n");
    f.configure("WavyFlags.NumFlags 1\n");
    EXPECT_FALSE(f.slots[0].texture.has_value());
    // The default is 10, so 1 can only come from the text before.
    EXPECT_EQ(f.wind_params[0], 1.0f);
}

// Vertices come in pairs, top then bottom, for 24 columns from the pole outwards.
TEST(Flags, ClothColumnsAndStrip) {
    Flags f;
    f.configure("WavyFlags.NumFlags 2\nWavyFlags.Size 4 2\nWavyFlags.Pos 0 1 0 2\nWavyFlags.FlagType 1 banner\n");
    // Column i has u = i * 4096 / 23 cut to a whole number: column 6 gives 1068.5 and so 1068.
    const int us[] = {0,    178,  356,  534,  712,  890,  1068, 1246, 1424, 1602, 1780, 1958,
                      2137, 2315, 2493, 2671, 2849, 3027, 3205, 3383, 3561, 3739, 3917, 4096};
    const auto cloth = f.cloth(0, 0.75);
    for (std::size_t i = 0; i < 24; ++i) {
        EXPECT_EQ(cloth.uvs[2 * i][0], us[i] / 4096.0f) << i;
        EXPECT_EQ(cloth.uvs[2 * i + 1][1], 1.0f);
        EXPECT_EQ(cloth.positions[2 * i][1], 1.0f);
        EXPECT_EQ(cloth.positions[2 * i + 1][1], -1.0f);
        EXPECT_EQ(cloth.positions[2 * i][2], cloth.positions[2 * i + 1][2]) << "a pennant swings whole";
    }
    EXPECT_EQ(cloth.positions[0][2], 0.0f) << "still at the pole";
    // One column by hand: x = 5 w/23, d from the two default waves at t.
    const float x = 5.0f * (4.0f * 0.04347826f);
    // Each wave moves by its speed times the time: -7.5 for the first, -11.25 for the second.
    const float a = static_cast<float>(-(10.0 * 0.75)), b = static_cast<float>(-(15.0 * 0.75));
    const float s = 3.0f + x;
    const float d = 1.0f * static_cast<float>(std::sin(static_cast<double>((a + s) * ((1.0f / 6.0f) * 6.28318f)))) +
                    3.0f * static_cast<float>(std::sin(static_cast<double>((s + b) * ((1.0f / 17.0f) * 6.28318f))));
    // Index 10 is the top of column 5. The factor x / 4 makes the swing grow from nothing at the
    // pole; here x is about 0.87, d about -0.59 and the result about -0.129.
    EXPECT_FLOAT_EQ(cloth.positions[10][2], x * d * (1.0f / 4.0f));

    // The banner: bar at the top, still while its wave parameters are zero.
    const auto banner = f.cloth(1, 3.0);
    for (std::size_t i = 0; i < 24; ++i) {
        EXPECT_EQ(banner.positions[2 * i][1], 0.0f);
        EXPECT_EQ(banner.positions[2 * i + 1][1], -2.0f);
        EXPECT_EQ(banner.positions[2 * i + 1][2], 0.0f);
    }
    EXPECT_EQ(banner.positions[0][0], -2.0f) << "centred on the bar";

    const auto mesh = f.mesh(0, 0.0);
    EXPECT_EQ(mesh.positions.size(), 48u);
    // 23 gaps between columns, two triangles each, three indices per triangle: 138. The second
    // triangle starts 2, 1 so that both wind the same way.
    ASSERT_EQ(mesh.indices.size(), 138u);
    EXPECT_EQ((std::vector<std::uint32_t>(mesh.indices.begin(), mesh.indices.begin() + 6)),
              (std::vector<std::uint32_t>{0, 1, 2, 2, 1, 3}));
    EXPECT_EQ(mesh.indices.back(), 47u);
    EXPECT_TRUE(mesh.mesh_flag);
    EXPECT_FALSE(mesh.normals.has_value());
}

// The swing is scaled by x over the width; at width 0 that would be 0 times infinity, which is
// NaN.
TEST(Flags, ZeroWidthFlagHasNoNaNVertices) {
    Flags f;
    f.configure("WavyFlags.NumFlags 1\nWavyFlags.Size 0 3\n");
    for (double t : {0.0, 1.25}) {
        const auto cloth = f.cloth(0, t);
        for (const auto& p : cloth.positions)
            for (float v : p) EXPECT_TRUE(std::isfinite(v));
    }
}

TEST(Flags, ModelTurnsAndPlacesTheCloth) {
    Flags f;
    f.configure("WavyFlags.NumFlags 4\nWavyFlags.Pos 3 10 5 -2\nWavyFlags.Rot 3 90\nWavyFlags.Texture 3 team1_flag\n"
                "WavyFlags.Size 2 1\n");
    const auto model = f.model(3, "teams/one/gfx/flags.fsh");
    EXPECT_EQ(model.key, "wavyflags/3");
    ASSERT_EQ(model.materials.size(), 1u);
    EXPECT_EQ(model.materials[0].name, "flag");
    EXPECT_EQ(model.materials[0].texture, "teams/one/gfx/flags.fsh");
    ASSERT_EQ(model.meshes.size(), 1u);
    // The same rounded factor and sign as the code must be used, since the matrix entries are
    // compared exactly. At 90 degrees a is about -1.57, so the cloth's x axis turns to +z.
    const float a = 90.0f * -0.017453f;
    EXPECT_EQ(model.root_matrix[0], std::cos(a));
    EXPECT_EQ(model.root_matrix[2], -std::sin(a));
    EXPECT_EQ(model.root_matrix[8], std::sin(a));
    EXPECT_EQ(model.root_matrix[12], 10.0f);
    EXPECT_EQ(model.root_matrix[14], -2.0f);
    // The stage settings are static: the same for each flag, whatever its slot holds.
    const auto stage = Flags::stage_settings();
    EXPECT_EQ(stage.draw_layer, 10);
    EXPECT_EQ(stage.blend_mode, 3);
    EXPECT_TRUE(stage.alpha_test);
    EXPECT_FALSE(stage.wrap_u);
}

}  // namespace
