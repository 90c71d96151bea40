// The HUD texture cache and the value editors' data.
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include <fmt/format.h>

#include "kro_hud/scene.hpp"
#include "kro_studio/hud_editor.hpp"
#include "kro_studio/hud_textures.hpp"
#include "kro_studio/hud_values.hpp"
#include "kro_testkit/fsh_writer.hpp"

namespace kro_studio {
namespace {

namespace fs = std::filesystem;

// One opaque colour over 4 x 4 pixels, as the bytes of a whole .fsh file. At four bytes a pixel
// that is 64 bytes of pixels, which the test below counts on being too few to hold a team bar's
// colour.
std::vector<std::uint8_t> picture() {
    using namespace kro_testkit;
    std::vector<std::array<std::uint8_t, 4>> px(16, {10, 20, 30, 255});
    return write_fsh({"SHPI", "G264", {{"pict", {fsh_image_block(0x7D, 4, 4, {fsh_pixels_32bit(px)})}}}});
}

// The registrar hands out 1, 2, 3 and so on, so the value get returns tells which registration
// made it, and an unchanged count shows an answer came without a new one.
TEST(HudTextures, ListsAndOneReadPerName) {
    std::random_device rd;
    const fs::path root = fs::temp_directory_path() / fmt::format("kro-studio-tex-{}", rd());
    // The folders are made first because an ofstream does not create them.
    auto put = [&](const fs::path& rel) {
        fs::create_directories((root / rel).parent_path());
        const auto bytes = picture();
        std::ofstream(root / rel, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    };
    put("root/HUD/topbar.fsh");
    put("root/HUD/Big.FSH");
    // One folder below root/HUD, so it must not turn up in archive_names.
    put("root/HUD/deeper/skip.fsh");
    put("teams/Vorne/KRO_GUI_GlimletBar.fsh");
    put("teams/Alba/kro_gui_glimletbar.FSH");
    auto data = kro_assets::GameData::open(root);
    ASSERT_TRUE(data);
    HudTextures t(std::make_shared<const kro_assets::GameData>(std::move(*data)));
    // Names are listed sorted and without their extension, whatever its case.
    EXPECT_EQ(t.archive_names, (std::vector<std::string>{"Big", "topbar"}));
    EXPECT_EQ(t.team_folders, (std::vector<std::string>{"Alba", "Vorne"}));

    int registered = 0;
    const GuiRegister gui = [&](std::string_view, const kro_assets::TextureImage& image) -> std::optional<GuiTexture> {
        EXPECT_EQ(image.width, 4u);
        return ++registered;
    };
    EXPECT_EQ(t.get(gui, "topbar"), 1u);
    EXPECT_EQ(t.get(gui, "topbar"), 1u) << "two images with one texture read it once";
    // A bare name is found in root/HUD, while a name with folders is taken from the root of the
    // data.
    EXPECT_EQ(t.get(gui, "teams/Vorne/KRO_GUI_GlimletBar"), 2u);
    EXPECT_EQ(t.get(gui, "missing"), std::nullopt);
    // The file exists from here on, yet the answer stays empty, and neither try reaches the
    // registrar: only topbar and the Vorne bar are counted.
    put("root/HUD/missing.fsh");
    EXPECT_EQ(t.get(gui, "missing"), std::nullopt) << "a failure is kept for the run";
    EXPECT_EQ(registered, 2);
    const auto colour = t.team_colour_of("Vorne");
    EXPECT_FALSE(colour) << "a 4 x 4 bar is too short for the colour";
    // An empty colour gets an entry too, so having a key in team_colours means "asked", not
    // "found".
    EXPECT_TRUE(t.team_colours.contains("Vorne"));
    // With an error code, remove_all reports a failed clean-up instead of throwing.
    std::error_code ec;
    fs::remove_all(root, ec);
}

TEST(HudTextures, OneFileOnceAndPicturesWithinTheHudsBudget) {
    std::random_device rd;
    const fs::path root = fs::temp_directory_path() / fmt::format("kro-studio-tex-{}", rd());
    // Four-bit pictures of 4096 x 4096: 8 MB each, 64 MB once decoded.
    using namespace kro_testkit;
    // 4096 x 4096 is 16,777,216 pixels; at half a byte each that is 8,388,608 bytes, or 1 << 23.
    const auto big = write_fsh({"SHPI", "G264", {{"big", {fsh_image_block(0x79, 4096, 4096, {std::vector<std::uint8_t>(1 << 23)}),
                                                           fsh_grey_palette(16)}}}});
    const std::uint64_t fit = kro_hud::MAX_HUD_TEXELS / (4096 * 4096);
    // The loop runs to fit inclusive, so there is one file more than the budget holds: big0 to
    // big(fit - 1) go in, and the last is the one to be refused.
    for (std::uint64_t k = 0; k <= fit; ++k) {
        fs::create_directories(root / "root/HUD");
        std::ofstream(root / fmt::format("root/HUD/big{}.fsh", k), std::ios::binary)
            .write(reinterpret_cast<const char*>(big.data()), static_cast<std::streamsize>(big.size()));
    }
    auto data = kro_assets::GameData::open(root);
    ASSERT_TRUE(data);
    HudTextures t(std::make_shared<const kro_assets::GameData>(std::move(*data)));
    int registered = 0;
    const GuiRegister gui = [&](std::string_view, const kro_assets::TextureImage&) -> std::optional<GuiTexture> {
        return ++registered;
    };
    // Registrations count from 1, so picture k gets k + 1.
    for (std::uint64_t k = 0; k < fit; ++k) EXPECT_EQ(t.get(gui, fmt::format("big{}", k)), k + 1) << k;
    // Asked when the budget is already full, so it can succeed only by sharing big0's entry,
    // without decoding or counting the file again.
    EXPECT_EQ(t.get(gui, "BIG0"), 1u) << "spellings of one file are one picture";
    // The refusal comes before the registrar is called, which the unchanged count below shows.
    EXPECT_EQ(t.get(gui, fmt::format("big{}", fit)), std::nullopt) << "past the HUD's texels";
    EXPECT_EQ(registered, static_cast<int>(fit));
    std::error_code ec;
    fs::remove_all(root, ec);
}

TEST(HudTextures, ATeamBarColourIsReadOncePerRun) {
    using namespace kro_testkit;
    std::random_device rd;
    const fs::path root = fs::temp_directory_path() / fmt::format("kro-studio-bar-{}", rd());
    const fs::path bar = root / "teams/Vorne/KRO_GUI_GlimletBar.fsh";
    fs::create_directories(bar.parent_path());
    // 8 wide: the colour is at byte 380 + 32 x 8 of the first level.
    std::vector<std::array<std::uint8_t, 4>> px(8 * 24, {51, 102, 204, 255});
    // 8 x 24 pixels of four bytes are 768 bytes, enough to reach the colour at byte 380 + 256 =
    // 636. A picture of fewer rows could end before it.
    const auto bytes = write_fsh({"SHPI", "G264", {{"pict", {fsh_image_block(0x7D, 8, 24, {fsh_pixels_32bit(px)})}}}});
    std::ofstream(bar, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    auto data = kro_assets::GameData::open(root);
    ASSERT_TRUE(data);
    HudTextures t(std::make_shared<const kro_assets::GameData>(std::move(*data)));
    const auto colour = team_bar_colour(t, "Vorne");
    ASSERT_TRUE(colour);
    // Bytes become fractions of 255: 51 / 255 is 0.2 and 204 / 255 is 0.8.
    EXPECT_FLOAT_EQ((*colour)[0], 0.2f);
    EXPECT_FLOAT_EQ((*colour)[2], 0.8f);
    // The HUD frame's values take the bar colours of the teams they name.
    {
        // The root is opened a second time because the first GameData was moved into t.
        auto editor_data = kro_assets::GameData::open(root);
        ASSERT_TRUE(editor_data);
        HudEditor ed("match", std::nullopt, std::make_shared<const kro_assets::GameData>(std::move(*editor_data)));
        kro_hud::Scene s;
        const auto param = [](std::string name, kro_hud::Value v, kro_hud::Hint hint) {
            kro_hud::Param p;
            p.name = std::move(name);
            p.value = std::move(v);
            p.hint = std::move(hint);
            return p;
        };
        // Half alpha as well as half grey, so that a replaced colour also shows in its fourth
        // value, which becomes 1.
        const kro_hud::Colour grey{0.5f, 0.5f, 0.5f, 0.5f};
        // A TeamColour hint names the param that holds the team, not the team itself: colour.left
        // leads to team.left, that to "Vorne", and that to the bar's file. "Nobody" has no such
        // file.
        s.params = {param("team.left", kro_hud::Value::text("Vorne"), {kro_hud::Hint::Kind::Team, ""}),
                    param("team.right", kro_hud::Value::text("Nobody"), {kro_hud::Hint::Kind::Team, ""}),
                    param("colour.left", kro_hud::Value::colour(grey), {kro_hud::Hint::Kind::TeamColour, "team.left"}),
                    param("colour.right", kro_hud::Value::colour(grey), {kro_hud::Hint::Kind::TeamColour, "team.right"})};
        ed.document().set_scene("t", s);
        // A step of no time is enough for the colours to be filled in.
        ed.step_values(0.0);
        const auto left = ed.document().values.colour("colour.left");
        ASSERT_TRUE(left);
        EXPECT_FLOAT_EQ((*left)[0], 0.2f);
        EXPECT_FLOAT_EQ((*left)[3], 1.0f);
        EXPECT_EQ(ed.document().values.colour("colour.right"), grey) << "no bar: the value stays";
    }
    // With the file gone, the same colour can no longer come from the disk.
    fs::remove(bar);
    EXPECT_EQ(team_bar_colour(t, "Vorne"), colour) << "the second question is answered from the cache";
    EXPECT_EQ(team_bar_colour(t, "Alba"), std::nullopt);
    EXPECT_TRUE(t.team_colours.contains("Alba"));
    std::error_code ec;
    fs::remove_all(root, ec);
}

TEST(HudValues, ChoicesSweepAndColumns) {
    EXPECT_EQ(SCALE_RULE_CHOICES[0].name, "Shortest side");
    EXPECT_EQ(PROPERTY_CHOICES[3].label, "Size Y");
    EXPECT_EQ(kind_default(0), kro_hud::Value::scalar(0));
    EXPECT_EQ(kind_default(2), kro_hud::Value::colour({1, 1, 1, 1}));
    kro_hud::Scene s;
    s.params = {kro_hud::Param{"team.left", kro_hud::Value::text("England")},
                kro_hud::Param{"n", kro_hud::Value::scalar(5), {0.0f, 10.0f}},
                kro_hud::Param{"f", kro_hud::Value::flag(false)}};
    // The fourth choice is named after the scene's text param, and hint_label must find the same
    // words from the hint alone.
    const auto hints = hint_choices(s);
    ASSERT_EQ(hints.size(), 4u);
    EXPECT_EQ(hints[3].label, "team.left's colour");
    EXPECT_EQ(hint_label(hints[3].hint), "team.left's colour");
    EXPECT_EQ(live_columns(900), 2);
    EXPECT_EQ(live_columns(300), 1);
    EXPECT_EQ(live_columns(2000), 4);
    kro_hud::ParamValues v(s);
    // Each sweep is stored as the time it began, here 10 for all three. "gone" names no param of
    // the scene.
    const std::map<std::string, double> states{{"n", 10.0}, {"f", 10.0}, {"gone", 10.0}};
    struct Case {
        double at;
        float n;
        bool f;
    };
    // The number climbs its range in two seconds and falls back in the next two: one second in it
    // is 5, at 1.1 it is 5.5, at two 10, at three 5 again. The flag is on only past the middle, so
    // it is off at exactly 5 both ways.
    for (const Case c : {Case{10, 0, false}, Case{11, 5, false}, Case{11.1, 5.5f, true}, Case{12, 10, true}, Case{13, 5, false}}) {
        apply_sweeps(s, states, c.at, v);
        EXPECT_NEAR(v.number("n"), c.n, 1e-4) << c.at;
        EXPECT_EQ(v.number("f") == 1.0f, c.f) << c.at;
    }
    // A sweep left over from a removed param must not add a value.
    EXPECT_EQ(v.find("gone"), nullptr);
}

}  // namespace
}  // namespace kro_studio
