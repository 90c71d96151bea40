/*
 * Exercises the match's visual effects from text to quads: reading values and blocks, loading
 * effect files and textures, stepping bursts, particles and trails, and building the quads of a
 * frame. MatchFx holds the state in between: load fills its definitions, load_textures or the
 * all_loaded helper its texture table, update advances it for a list of anchors, and build_quads
 * turns it into geometry. Textures have to be marked loaded before quads are built, since a layer
 * whose texture is unknown draws nothing. The tests of size caps run in a child process with
 * limited memory, which reports through its exit code. Others set up a load budget and count what
 * was drawn from it.
 */
#include <sys/stat.h>
#include "kro_game/match/fx.hpp"
#include "kro_testkit/limited_child.hpp"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <numbers>
#include <optional>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "kro_formats/load_budget.hpp"
#include "kro_formats/text_helpers.hpp"
#include "kro_testkit/fpm_writer.hpp"
#include "kro_testkit/fsh_writer.hpp"
#include "kro_testkit/fx_writer.hpp"
#include "program.hpp"

namespace {

using namespace kro_game;
using kro_match::Vec3f;
using kro_testkit::FxBlockPlan;
using kro_testkit::FxGroupPlan;
namespace fs = std::filesystem;

constexpr float INF = std::numeric_limits<float>::infinity();

kro_assets::GameData open_data(const fs::path& root) {
    auto data = kro_assets::GameData::open(root);
    EXPECT_TRUE(data) << data.error().to_string();
    return std::move(*data);
}

// Builds a 4 by 4 picture of opaque white, hence the 16 pixels; the texture test checks the
// decoded width of 4.
std::vector<std::uint8_t> small_fsh() {
    std::vector<std::array<std::uint8_t, 4>> pixels(16, {255, 255, 255, 255});
    return kro_testkit::write_fsh(
        {"SHPI", "G264", {{"fxtx", {kro_testkit::fsh_image_block(0x7D, 4, 4, {kro_testkit::fsh_pixels_32bit(pixels)})}}}});
}

// Every texture name counts as loaded, under keys from 1.
void all_loaded(MatchFx& fx, const std::vector<std::string>& names) {
    // Names have to be given in lower case and without repeats. Lookups by "T" or "B" find "t" and
    // "b", and the key is taken from the table's size before the insertion. A repeated "a" would
    // take key 2 while the size stays 1, and the next new name would then get key 2 as well.
    for (const std::string& n : names) {
        const std::uint64_t key = fx.textures.size() + 1;
        fx.textures[n] = {true, key};
    }
}

// What f writes to standard error (the death-test child's own stream, so
// gtest's capture cannot be used there).
template <class F>
std::string stderr_of(F f) {
    // Anything already buffered is flushed first, so that it goes to the real stream and not into
    // the captured text.
    std::fflush(stderr);
    std::FILE* file = std::tmpfile();
    // Exit code 4 fails the parent's check for code 0, and _Exit skips the exit handlers that the
    // child shares with the test program.
    if (file == nullptr) std::_Exit(4);
    const int saved = dup(2);
    // The swap is made on descriptor 2 itself, so output is caught however it is written there.
    // The copy taken above is what makes the way back possible.
    dup2(fileno(file), 2);
    f();
    // Flushed again before the descriptor is put back; text still in the buffer would otherwise
    // end up on the real stream and be missing from the result.
    std::fflush(stderr);
    dup2(saved, 2);
    // This helper runs many times in one child, so the spare descriptor is closed each time.
    close(saved);
    std::string out;
    // The temporary file shares its position with the redirected descriptor and stands at the end
    // of what was written, so reading has to go back to the start.
    std::rewind(file);
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) out += static_cast<char>(c);
    std::fclose(file);
    return out;
}

FxMaterial named(const char* texture) {
    FxMaterial m;
    m.texture = texture;
    return m;
}

// Builds an anchor, the thing in the match that effects attach to. Anchor kinds are numbered
// differently from the locator kinds of FxNodeRef: these tests pair anchor 1 with locator 2, 3
// with 4, and 5 with 6, because "actor" takes up two locator kinds. The triggers are bare
// pointers, so callers pass string literals.
FxAnchor anchor(std::uint8_t kind, std::size_t id, std::vector<const char*> triggers, Vec3f pos = {}) {
    FxAnchor a;
    a.kind = kind;
    a.id = id;
    a.triggers = std::move(triggers);
    a.position = pos;
    return a;
}

// The longest start of the word that forms a number counts and the rest is ignored, so "12abc" is
// 12. Surrounding quotes are dropped, infinity is known in any case, and a word with no number at
// its start, such as "x1" or the doubly signed "+-1", gives 0. Settings in goalfx.cli are stricter
// and refuse "2.5x" outright.
TEST(FxValues, LongestLeadingNumber) {
    struct Case {
        const char* word;
        float want;
    };
    const Case cases[] = {{"1.5x", 1.5f},  {"\"2\"", 2.0f},  {"x1", 0.0f},     {"12abc", 12.0f},  {"-3", -3.0f},
                          {"inf", INF},    {"Infinity", INF}, {"-INF", -INF},   {".5", 0.5f},      {"1e3z", 1000.0f},
                          {"", 0.0f},      {"\"\"", 0.0f},    {"+-1", 0.0f},    {"2.", 2.0f}};
    for (const Case& c : cases) EXPECT_EQ(fx_number(c.word), c.want) << c.word;
    // NaN is unequal to itself, so these words cannot go in the table above.
    EXPECT_TRUE(std::isnan(fx_number("nan")));
    EXPECT_TRUE(std::isnan(fx_number("NaNx")));
}

// Readers look a key up among the entries of a block, and the last entry of a repeated key wins. A
// missing key or an empty list reads as 0, an empty vector or false, so a definition may leave out
// what it doesn't need.
TEST(FxValues, EntriesKeysListsAndFlags) {
    using kro_formats::TextEntry;
    using kro_formats::TextValue;
    const std::vector<TextEntry> e = {
        {"k", {TextValue::One{"1"}}},
        {"k", {TextValue::List{{"4", "5"}}}},
        {"empty", {TextValue::List{}}},
        {"nanflag", {TextValue::One{"nan"}}},
        {"size_base", {TextValue::One{"2"}}},
        {"size_variance", {TextValue::One{"0.5"}}},
        {"pos_base", {TextValue::List{{"1", "2"}}}},
        {"width_mid", {TextValue::One{"3"}}},
    };
    EXPECT_EQ(fx_f32(e, "k"), 4.0f);  // the later entry, its first word
    EXPECT_EQ(fx_floats(e, "k"), (std::vector<float>{4, 5}));
    EXPECT_EQ(fx_f32(e, "empty"), 0.0f);
    EXPECT_EQ(fx_f32(e, "missing"), 0.0f);
    EXPECT_TRUE(fx_floats(e, "missing").empty());
    // NaN is not equal to zero, so it sets the flag.
    EXPECT_TRUE(fx_flag(e, "nanflag"));
    EXPECT_FALSE(fx_flag(e, "empty"));
    EXPECT_FALSE(fx_flag(e, "missing"));
    // The caller gives the stem and the reader adds the endings: "size" finds size_base and
    // size_variance.
    EXPECT_EQ(fx_base_variance(e, "size"), (BaseVariance{2.0f, 0.5f}));
    const auto pos = fx_vec3_base_variance(e, "pos");
    // Only two of three components are written, so the third is 0, and pos_variance, which is
    // absent, is zero throughout.
    EXPECT_EQ(pos[0], (Vec3f{1, 2, 0}));
    EXPECT_EQ(pos[1], (Vec3f{0, 0, 0}));
    EXPECT_EQ(fx_start_mid_end(e, "width"), (std::array<float, 3>{0, 3, 0}));
}

// The word "actor" may carry a team, a node after a dot and a further name after an exclamation
// mark, and names come back in upper case. The first dotted part is the place for the team. In
// "actor.chaser" that part is no team and is passed over, leaving no node; in "actor..chaser" it
// is empty and CHASER becomes the node.
TEST(FxValues, NodeReferences) {
    struct Case {
        const char* word;
        FxNodeRef want;
    };
    // The numbers are kind and team. Kind 1 is an actor with a team, and kind 7 collects whatever
    // has no match, including the empty word and "hoops", which is not "hoop". A trailing
    // exclamation mark gives an empty name, which differs from none.
    const Case cases[] = {
        {"actor.team1.Bip01", {1, 1, "BIP01", std::nullopt}},
        {"Actor!Spark", {0, 0, std::nullopt, "SPARK"}},
        {"ACTOR", {0, 0, std::nullopt, std::nullopt}},
        {"actorTEAM0", {1, 0, std::nullopt, std::nullopt}},
        {"actor.chaser", {0, 0, std::nullopt, std::nullopt}},
        {"actor..chaser", {0, 0, "CHASER", std::nullopt}},
        {"actor.team0!", {1, 0, std::nullopt, ""}},
        {"pellock", {2, 0, std::nullopt, std::nullopt}},
        {"\"Rammet\"", {3, 0, std::nullopt, std::nullopt}},
        {"hoop", {4, 0, std::nullopt, std::nullopt}},
        {"glimlet", {5, 0, std::nullopt, std::nullopt}},
        {"Global", {6, 0, std::nullopt, std::nullopt}},
        {"world", {6, 0, std::nullopt, std::nullopt}},
        {"TEAM1", {7, 0, std::nullopt, std::nullopt}},
        {"", {7, 0, std::nullopt, std::nullopt}},
        {"hoops", {7, 0, std::nullopt, std::nullopt}},
    };
    for (const Case& c : cases) EXPECT_EQ(FxNodeRef::parse(c.word), c.want) << c.word;
}

// Each line sets one property of the layer, with keywords in any case and the texture's name kept
// as written. Lines that are incomplete or have an unknown form don't spoil the others.
TEST(FxGroups, LayerLinesAndPulses) {
    const std::vector<std::string> lines = {"MAP Spark_A",         "rgbgen const 0.5",   "alphagen wave sin 0.5",
                                            "tcmod rotate",        "tcmod scroll -0.25 2", "tcmod stretch square 1 2 3 4",
                                            "alphamode srcalpha_add", "depthwrite",     "rgbgen wave 9 9 9",
                                            "tcmod"};
    const FxMaterial m = fx_group_layer(lines);
    EXPECT_EQ(m.texture, "Spark_A");
    EXPECT_EQ(m.sampler, 1);
    // One number after "const" sets red alone and the other two channels keep 1. The later "rgbgen
    // wave" line leaves the colour as it is.
    EXPECT_EQ(m.colour, (std::array<float, 3>{0.5f, 1.0f, 1.0f}));
    EXPECT_EQ(m.alpha.on, 1u);
    EXPECT_EQ(m.alpha.wave, Wave::Sin);
    EXPECT_EQ(m.alpha.base, 0.5f);
    // The wave line stops after its base, so the amplitude is 0 and the pulse stays at 0.5.
    EXPECT_EQ(m.alpha.amplitude, 0.0f);
    EXPECT_EQ(m.turn_speed, 0.0f);
    EXPECT_EQ(m.scroll, (std::array<float, 2>{-0.25f, 2.0f}));
    EXPECT_EQ(m.scale.wave, Wave::Square);
    // The four numbers of a wave end with its rate: "1 2 3 4" gives 4.
    EXPECT_EQ(m.scale.rate, 4.0f);
    EXPECT_EQ(m.blend, 7);
    EXPECT_EQ(m.depth_write, 1);

    // Here each line lacks something or holds an unknown word: the blend is 2, the colour remains
    // white, and the unknown wave "blip" leaves the alpha pulse off.
    const std::vector<std::string> other = {"clampmap x", "alphamode nothing", "rgbgen const", "alphagen wave blip 1"};
    const FxMaterial o = fx_group_layer(other);
    EXPECT_EQ(o.sampler, 0);
    EXPECT_EQ(o.blend, 2);
    EXPECT_EQ(o.colour, (std::array<float, 3>{1, 1, 1}));
    EXPECT_EQ(o.alpha.on, 0u);
    EXPECT_TRUE(fx_group_layer(std::vector<std::string>{"depthwrite"}).texture.empty());

    struct WaveCase {
        Wave wave;
        float g, want;
    };
    // g is the position within one period. The triangle rises from 0 to 1 at a quarter, passes 0
    // at a half and goes negative, so 0.125 gives 0.5 and 0.875 gives -0.5. The square wave has
    // already flipped at exactly 0.5. The sawtooth is g itself and its inverse 1 - g.
    const WaveCase waves[] = {{Wave::Triangle, 0.125f, 0.5f}, {Wave::Triangle, 0.5f, 0.0f},
                              {Wave::Triangle, 0.875f, -0.5f}, {Wave::Square, 0.25f, 1.0f},
                              {Wave::Square, 0.5f, -1.0f},     {Wave::Sawtooth, 0.25f, 0.25f},
                              {Wave::InverseSawtooth, 0.25f, 0.75f}};
    for (const WaveCase& w : waves) EXPECT_EQ(wave_value(w.wave, w.g), w.want);
    // The fraction is measured from the next lower whole number, so a negative value still lands
    // between 0 and 1. Scrolling backwards relies on this.
    EXPECT_EQ(fx_fract(-0.25f), 0.75f);
    EXPECT_EQ(fx_fract(1.25f), 0.25f);
}

TEST(FxGroups, FolderKeys) {
    // The stadium and its hoops have separate names, and the list covers both as well as the
    // common folders. Index 4 is the hoops' gfx folder.
    const std::vector<std::string> folders = fx_folders("Arena", "hoopnorm");
    ASSERT_EQ(folders.size(), 6u);
    EXPECT_EQ(folders[4], "stadium/hoopnorm/gfx");
    // Matching ignores case and takes in subfolders, but the folder's name has to end at a slash:
    // "fxtra" merely begins like "fx", and the folder's own path is not a file within it.
    EXPECT_TRUE(fx_key_in_folders(folders, "STADIUM/COMMON/FX/a.got"));
    EXPECT_TRUE(fx_key_in_folders(folders, "stadium/arena/fx/deep/b.pot"));
    EXPECT_FALSE(fx_key_in_folders(folders, "stadium/common/fxtra/a.got"));
    EXPECT_FALSE(fx_key_in_folders(folders, "stadium/common/fx"));
}

// The part name (ring, flare, sphere) is matched in any case, while the prefix and the setting are
// matched exactly. So "GoalRender.SPHERE.SizeMid" counts, but "goalrender.Size" and
// "flare.endtime" do not.
TEST(FxGoal, GoalfxLines) {
    GoalFxParams p;
    const std::string text =
        "GoalRender.Flare.EndTime 2\r\n"
        "GoalRender.flare.endtime 5\n"
        "GoalRender.Size 2.5x\n"
        "GoalRender.RotSpeed 1.5 extra words\n"
        "GoalRender.SPHERE.SizeMid 7\n"
        "goalrender.Size 9\n"
        "GoalRender.Size\n"
        "GoalRender.ring.MidTime -0.5\n";
    p.parse(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    EXPECT_EQ(p.parts[1].end_time, 2.0f);
    // Three lines try to change the size and each fails in its own way: 2.5x is not a whole number
    // word, the prefix has the wrong case, and the value is missing. The built-in 3 remains.
    EXPECT_EQ(p.size, 3.0f);
    // Words after the value are ignored.
    EXPECT_EQ(p.rot_speed, 1.5f);
    EXPECT_EQ(p.parts[2].size_mid, 7.0f);
    EXPECT_EQ(p.parts[0].mid_time, -0.5f);
    // The flare's end time was set to 2, and the ring still has its own default.
    EXPECT_EQ(p.parts[0].end_time, 0.9f);

    // Values read whole through the shared float grammar: beyond the range
    // they round to infinity or zero, and infinity is now refused like NaN;
    // "nan(...)" and a doubled sign are no number.
    struct Case {
        std::string_view value;
        std::optional<float> size;  // none: the line is ignored
    };
    // 1e-40 is below the normal float range but can still be held as a subnormal, so it is kept;
    // 1e-50 is smaller than the least subnormal and becomes 0.
    const Case cases[] = {{"+2", 2.0f},           {"1e39", std::nullopt},   {"1e400", std::nullopt},
                          {"-1e39", std::nullopt}, {"1e38", 1e38f},          {"1e-50", 0.0f},
                          {"1e-40", 1e-40f},       {"nan(1)", std::nullopt}, {"+-1", std::nullopt},
                          {"0x1", std::nullopt}};
    for (const Case& c : cases) {
        GoalFxParams q;
        const float before = q.size;
        const std::string line = fmt::format("GoalRender.Size {}\n", c.value);
        q.parse(std::span(reinterpret_cast<const std::uint8_t*>(line.data()), line.size()));
        EXPECT_EQ(q.size, c.size.value_or(before)) << c.value;
    }
}

// Effect files of every kind in the effect folders, read through MatchFx::load.
TEST(FxLibrary, LoadsDefinitionsFromTheFolders) {
    kro_game_test::TempDir tmp;
    const fs::path root = tmp.path;
    kro_game_test::write_text(root / "stadium/Common/fx/balls.gro",
                              kro_testkit::fx_groups({{"pellock_normal", {{"map ball_a"}, {"depthwrite"}}},
                                                      {"glowgroup", {{"clampmap Glow", "alphamode srcalpha_add"}}}}));
    kro_game_test::write_text(root / "stadium/Common/fx/z.gro",
                              kro_testkit::fx_groups({{"Pellock_Normal", {{"map ball_b"}}}}));
    // The file repeats a material name in another case and has shapes that are wrong in different
    // ways. Texture "GlowGroup" is no picture but the group of balls.gro, whose layer supplies the
    // real texture and blend.
    kro_game_test::write_text(
        root / "stadium/Common/fx/a.got",
        kro_testkit::fx_blocks({
            {"MATERIAL", "Plain", {{"texture", "Spark"}, {"blend_mode", "srcalpha_add"}, {"z_write_enable", "1"}}},
            {"MATERIAL", "plain", {{"texture", "Spark2"}}},
            {"MATERIAL", "grouped", {{"texture", "GlowGroup"}}},
            {"GEOM",
             "g1",
             {{"locator_parent", "actor.team1.Bip01 more"},
              {"trigger_node", "active"},
              {"material", "PLAIN"},
              {"shape", "sphere"},
              {"tess", "2"},
              {"colour_start", "0.5 0.25"},
              {"width_start", "1.5x"},
              {"flag_burst", "1"}}},
            {"GEOM", "g2", {{"shape", "RECT_2D"}}},
            {"GEOM", "g3", {{"shape", "ellipsoid"}, {"tess", "100"}, {"material", "grouped"}}},
            {"GEOM", "g4", {{"shape", "sphere"}, {"tess", "-3"}, {"material", "elsewhere"}}},
            {"GEOM", "g5", {{"tess", "9"}}},
            {"DESCRIPTOR", "d1", {{"behaviour", "Later"}, {"material", "grouped"}, {"rgba", "128 64 0"}}},
            {"DESCRIPTOR", "d2", {{"behaviour", "unknown"}}},
            {"DESCRIPTOR", "d3", {{"material", "grouped"}}},
        }));
    // The behaviour that d1 of a.got asks for stands in this later file, so joining has to wait
    // until the files have been read.
    kro_game_test::write_text(
        root / "stadium/Common/fx/b.pot",
        kro_testkit::fx_blocks({{"BEHAVIOUR", "LATER", {{"emission_rate_base", "30"}, {"life_base", "2"}}},
                                {"DESCRIPTOR", "d4", {{"behaviour", "later"}, {"material", "plain"}}}}));
    kro_game_test::write_text(
        root / "stadium/hoopnorm/gfx/t.trl",
        kro_testkit::fx_blocks({{"TRAIL", "tr", {{"locator_parent", "pellock"}, {"width_start", "2"}, {"life", "0.5"}}},
                                {"SPARKLE", "unknown kind", {}}}));
    // This folder belongs to neither the stadium nor its hoops, so its shape must not appear in
    // the counts below.
    kro_game_test::write_text(root / "stadium/other/fx/ignored.got", kro_testkit::fx_blocks({{"GEOM", "x", {}}}));
    kro_game_test::write_text(root / "stadium/Common/fx/goalfx.cli", "GoalRender.Size 4\n");
    const kro_assets::GameData data = open_data(root);

    testing::internal::CaptureStderr();
    const MatchFx fx = MatchFx::load(data, "arena", "hoopnorm");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(fx.goal_params.size, 4.0f);
    // Five GEOM blocks leave four definitions, because g2 with its RECT_2D shape is dropped. From
    // here on index 1 is g3, 2 is g4 and 3 is g5.
    ASSERT_EQ(fx.geometry.size(), 4u);
    const FxGeometryDef& g1 = fx.geometry[0];
    // Only the first word of the locator is read; "more" is ignored.
    EXPECT_EQ(g1.locator, (FxNodeRef{1, 1, "BIP01", std::nullopt}));
    EXPECT_EQ(g1.trigger, "ACTIVE");
    ASSERT_TRUE(g1.material);
    ASSERT_EQ(g1.material->size(), 1u);
    EXPECT_EQ((*g1.material)[0].texture, "spark2");  // the later block of the name
    EXPECT_EQ((*g1.material)[0].blend, 2);
    EXPECT_EQ(g1.sphere, 1u);
    // Tessellation is held between 4 and 32: the 2 of g1 and the -3 of g4 become 4, and the 100 of
    // g3 becomes 32.
    EXPECT_EQ(g1.tessellation, 4u);
    // Colour channels that are not written are 1, so two numbers still give an opaque colour.
    EXPECT_EQ(g1.colour_start, (FxRgba{0.5f, 0.25f, 1.0f, 1.0f}));
    EXPECT_EQ(g1.colour_end, (FxRgba{1, 1, 1, 1}));
    EXPECT_EQ(g1.width[0], 1.5f);
    EXPECT_TRUE(g1.burst);
    EXPECT_EQ(fx.geometry[1].tessellation, 32u);
    ASSERT_TRUE(fx.geometry[1].material);
    EXPECT_EQ((*fx.geometry[1].material)[0].texture, "Glow");
    EXPECT_EQ((*fx.geometry[1].material)[0].blend, 7);
    EXPECT_EQ(fx.geometry[2].tessellation, 4u);
    // A material that no block defines leaves the shape in the list without one.
    EXPECT_FALSE(fx.geometry[2].material);
    EXPECT_EQ(fx.geometry[3].sphere, 0u);

    // Descriptors join behaviours from any file; d2 and d3 are dropped.
    ASSERT_EQ(fx.emitters.size(), 2u);
    // The colours of descriptors are divided by 128, so 128, 64, 0 gives 1, 0.5, 0. The missing
    // alpha is taken as 1 before the division and ends as 1/128.
    EXPECT_EQ(fx.emitters[0].colour, (FxRgba{1.0f, 0.5f, 0.0f, 1.0f / 128.0f}));
    EXPECT_EQ(fx.emitters[0].behaviour.emission_rate[0], 30.0f);
    EXPECT_EQ(fx.emitters[0].behaviour.life[0], 2.0f);
    // Behaviours join across files but materials don't.
    EXPECT_FALSE(fx.emitters[1].material);  // "plain" is a block of another file
    ASSERT_EQ(fx.trails.size(), 1u);
    EXPECT_EQ(fx.trails[0].locator.kind, 2u);
    EXPECT_EQ(fx.trails[0].width_start, 2.0f);

    // The later group file supplies the ball material; the others are absent.
    ASSERT_TRUE(fx.ball_materials[0]);
    // balls.gro and z.gro both define the group, with names that differ only in case. z.gro comes
    // later in key order and wins.
    EXPECT_EQ((*fx.ball_materials[0])[0].texture, "ball_b");
    EXPECT_FALSE(fx.ball_materials[1]);
    EXPECT_FALSE(fx.ring_material);
    EXPECT_TRUE(fx.ring_mesh.empty());

    // Under KRO_FX_DEBUG every trail says what it reads.
    setenv("KRO_FX_DEBUG", "", 1);
    testing::internal::CaptureStderr();
    (void)MatchFx::load(data, "arena", "hoopnorm");
    const std::string said = testing::internal::GetCapturedStderr();
    // Cleared at once, because tests that compare the error output exactly would otherwise see
    // these extra lines.
    unsetenv("KRO_FX_DEBUG");
    EXPECT_EQ(said, "effects: stadium/hoopnorm/gfx/t.trl: trail tr on Some(\"pellock\"), trigger None.None, material None\n");
}

// One usable file among four bad ones still gives its shape. The malformed group file is skipped
// without a word, whereas the oversized files and the pipe are each reported.
TEST(FxLibrary, BrokenAndOversizedFilesAreSkipped) {
    kro_game_test::TempDir tmp;
    kro_game_test::write_text(tmp.path / "stadium/Common/fx/bad.gro", "group { { map a } ");
    // Five MiB of spaces before a valid block put the file over the limit of 4 MiB, so its shape
    // is missing from the count although the text is well formed.
    kro_game_test::write_text(tmp.path / "stadium/Common/fx/big.got",
                              std::string(5u << 20, ' ') + kro_testkit::fx_blocks({{"GEOM", "g", {}}}));
    kro_game_test::write_text(tmp.path / "stadium/Common/fx/ok.got", kro_testkit::fx_blocks({{"GEOM", "g", {}}}));
    // A sparse file of gigabytes and a FIFO are not read, and are told.
    kro_game_test::write_text(tmp.path / "stadium/Common/fx/huge.pot", "");
    // Extending an empty file leaves a hole on file systems that support it, so 3 GiB take almost
    // no disk space. The 64-bit constant is needed because 3 << 30 doesn't fit an int.
    std::filesystem::resize_file(tmp.path / "stadium/Common/fx/huge.pot", std::uint64_t{3} << 30);
    // Opening a pipe for reading normally blocks until a writer appears, so a loader that failed
    // to notice the file type could hang here.
    ASSERT_EQ(::mkfifo((tmp.path / "stadium/Common/fx/pipe.trl").c_str(), 0600), 0);
    const kro_assets::GameData data = open_data(tmp.path);
    std::vector<std::string> said;
    // With a callback given, the lines go there instead of to standard error, in the order of the
    // files' keys.
    const MatchFx fx = MatchFx::load(data, "s", "h", [&](const std::string& line) { said.push_back(line); });
    EXPECT_EQ(fx.geometry.size(), 1u);
    EXPECT_EQ(fx.goal_params.size, 3.0f);
    // Each line has the key in lower case and then the path on disk in its own spelling, so the
    // folder is put together in that spelling.
    const std::string fx_folder = (tmp.path / "stadium/Common/fx/").string();
    EXPECT_EQ(said, (std::vector<std::string>{
                        fmt::format("stadium/common/fx/big.got: {}big.got: file is larger than {} bytes: skipped",
                                    fx_folder, 4u << 20),
                        fmt::format("stadium/common/fx/huge.pot: {}huge.pot: file is larger than {} bytes: skipped",
                                    fx_folder, 4u << 20),
                        fmt::format("stadium/common/fx/pipe.trl: {}pipe.trl: not a regular file: skipped", fx_folder),
                    }));
}

// The effect folders' keys come from the index's ranges, in key order, each
// once; every effect file opened is drawn from the load's files, and past
// them the rest are left out with the budget's line.
TEST(FxLibrary, EffectFilesAreFoundByFolderAndDrawnFromTheLoadsFiles) {
    // Three of the five files lie in the folders asked for, one of them in a subfolder. fxtra and
    // the folder of another stadium must not slip in.
    kro_game_test::TempDir tmp;
    const std::string got = kro_testkit::fx_blocks({{"GEOM", "g", {}}});
    for (const char* name : {"stadium/Common/fx/a.got", "stadium/Common/fx/deep/b.got", "stadium/s/fx/c.got",
                             "stadium/Common/fxtra/d.got", "stadium/other/fx/e.got"})
        kro_game_test::write_text(tmp.path / name, got);
    const kro_assets::GameData data = open_data(tmp.path);
    // The stadium's folder twice (as its hoops' too) is listed once.
    EXPECT_EQ(fx_keys(data, fx_folders("s", "s")),
              (std::vector<std::string>{"stadium/common/fx/a.got", "stadium/common/fx/deep/b.got", "stadium/s/fx/c.got"}));
    struct Case {
        std::uint64_t files;
        std::size_t geometry;
        std::vector<std::string> lines;
    };
    // With three files allowed everything loads. With two, the last key in order is the one left
    // out, so which effects survive doesn't depend on how the disk lists them.
    for (const Case& c : {Case{3, 3, {}},
                          Case{2, 2, {"stadium/s/fx/c.got: left out: the match opens more than 2 files"}}}) {
        kro_formats::LoadLimits limits = kro_formats::LoadLimits::game();
        limits[kro_formats::LoadCost::Files] = c.files;
        std::vector<std::string> lines;
        kro_formats::LoadBudget load("the match", limits, [&](std::string_view line) { lines.emplace_back(line); });
        // load takes no budget argument; it finds the one that this scope puts in force, so the
        // scope has to be alive during the call.
        const kro_formats::LoadBudget::Scope in_load(load);
        // The loader's own lines are discarded here. The line about the limit arrives through the
        // budget's callback.
        const MatchFx fx = MatchFx::load(data, "s", "s", [](const std::string&) {});
        EXPECT_EQ(fx.geometry.size(), c.geometry) << c.files;
        EXPECT_EQ(lines, c.lines) << c.files;
    }
}

TEST(FxLibrary, HostileDefinitionsAreCutWithinBoundedMemory) {
    // Definitions past the file's cap are skipped, and a frame stops at its
    // quad cap, each told in one line; decoded and drawn in a child limited
    // in address space.
    struct Case {
        const char* what;
        std::size_t spheres;
        std::size_t definitions;  // kept
        std::string load_line;
        bool cut;  // the frame is cut at FX_MAX_QUADS
    };
    // Both files use the same shape, a sphere of 512 quads, so ten of them give 5120 and stay
    // under the frame's cap.
    const std::string file = "stadium/Common/fx/players.got";
    const std::vector<Case> cases = {
        {"a few spheres", 10, 10, "", false},
        {"twenty thousand spheres", 20000, FX_MAX_DEFINITIONS,
         fmt::format("stadium/common/fx/players.got: more than {} effect definitions: the rest are skipped\n",
                     FX_MAX_DEFINITIONS), true},
    };
    for (const Case& c : cases) {
        kro_game_test::TempDir tmp;
        std::vector<FxBlockPlan> blocks = {{"MATERIAL", "m", {{"texture", "Spark"}}}};
        for (std::size_t i = 0; i < c.spheres; ++i)
            blocks.push_back({"GEOM",
                              fmt::format("g{}", i),
                              {{"locator_parent", "world"}, {"trigger_node", "always_on"}, {"material", "m"},
                               {"shape", "sphere"}, {"tess", "32"}}});
        kro_game_test::write_text(tmp.path / file, kro_testkit::fx_blocks(blocks));
        const kro_assets::GameData data = open_data(tmp.path);
        // Runs in the child, whose gtest failures would not reach the parent. It therefore prints
        // what it saw and returns the number of failures, so that anything but 0 fails the exit
        // check.
        const auto run = [&] {
            int failures = 0;
            MatchFx fx;
            const std::string said = stderr_of([&] { fx = MatchFx::load(data, "s", "h"); });
            if (fx.geometry.size() != c.definitions || said != c.load_line) {
                std::fprintf(stderr, "%s: %zu definitions, said \"%s\"\n", c.what, fx.geometry.size(), said.c_str());
                ++failures;
            }
            all_loaded(fx, {"spark"});
            // The shapes are placed by "world", which corresponds to an anchor of kind 5; with no
            // such anchor there would be nothing to draw.
            const std::vector<FxAnchor> anchors = {anchor(5, 0, {"ALWAYS_ON"})};
            const FxCamera cam{{0, 0, -10}, {0, 0, 0}, {0, 1, 0}};
            // The second frame has to be cut at the same number of quads but say nothing, since
            // the warning is given once and not for each frame.
            for (int frame = 0; frame < 2; ++frame) {
                std::size_t quads = 0;
                const std::string told = stderr_of([&] { quads = fx.build_quads(cam, anchors).size(); });
                const std::string line =
                    c.cut && frame == 0
                        ? fmt::format("effects: more than {} quads in one frame: the rest are not drawn\n", FX_MAX_QUADS)
                        : "";
                if (quads != (c.cut ? FX_MAX_QUADS : 512 * c.spheres) || told != line) {
                    std::fprintf(stderr, "%s, frame %d: %zu quads, told \"%s\"\n", c.what, frame, quads, told.c_str());
                    ++failures;
                }
            }
            return failures;
        };
        // The limit is 768 MiB of address space, so a loader or frame that grew with the input
        // instead of stopping at its cap would run out and fail the exit check.
        EXPECT_EXIT(kro_testkit::run_limited({.address_space = 768u << 20}, run), ::testing::ExitedWithCode(0), "")
            << c.what;
    }
}

TEST(FxLibrary, ManyFilesAndManyUsesShareOneBudget) {
    // Many files of one kind share the load's budget of definitions, an
    // update creates at most FX_MAX_CREATED particles, all trails together
    // keep FX_MAX_LIVE_TRAIL_POINTS, and a texture group used by every
    // definition has its layers cut and its names looked up once; each cap
    // told in one line, in a child limited in address space and CPU time.
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> write;
        std::function<int(const kro_assets::GameData&)> run;
    };
    std::vector<FxAnchor> players;
    static const char* const ROLES[] = {"KEEPER", "CHASER1", "CHASER2", "CHASER3", "BEATER1", "BEATER2", "SEEKER"};
    // Two teams of seven: the remainder by 7 gives the role and the quotient the team, so player 9
    // is CHASER2 of team 1. An effect on "actor" applies to each of the fourteen, which multiplies
    // the load.
    for (std::size_t i = 0; i < 14; ++i) {
        FxAnchor a = anchor(0, i, {"NORMAL"}, {static_cast<float>(i), 0, 0});
        a.name = ROLES[i % 7];
        a.team = static_cast<std::uint32_t>(i / 7);
        a.velocity = {1, 0, 0};
        players.push_back(a);
    }
    players.push_back(anchor(5, 0, {"ALWAYS_ON"}));
    const auto count = [](const MatchFx& fx, std::size_t geometry, std::size_t emitters, std::size_t trails) {
        return fx.geometry.size() == geometry && fx.emitters.size() == emitters && fx.trails.size() == trails;
    };
    const std::string budget_line =
        fmt::format(": the effect files hold more than {} effect definitions: the rest are skipped\n",
                    FX_MAX_LOAD_DEFINITIONS);
    // 30 files, each of the blocks and 1024 definitions of one kind.
    const auto write_many = [](const fs::path& root, std::string_view stem, std::string_view ext,
                               const std::vector<FxBlockPlan>& first, const std::string& kind,
                               const std::vector<std::pair<std::string, std::string>>& entries) {
        // That makes 30 * 1024 = 30720 definitions. The file number has two digits, so the order
        // of the keys is also the order of the numbers.
        for (int f = 0; f < 30; ++f) {
            std::vector<FxBlockPlan> blocks = first;
            for (int i = 0; i < 1024; ++i) blocks.push_back({kind, fmt::format("x{}", i), entries});
            kro_game_test::write_text(root / fmt::format("stadium/Common/fx/{}{:02}.{}", stem, f, ext),
                                      kro_testkit::fx_blocks(blocks));
        }
    };
    // Loaded with the load's budget told once, at the file that passes it.
    const auto load_cut = [&](const kro_assets::GameData& data, std::size_t emitters, std::size_t trails,
                              const std::string& file, int& failures) {
        MatchFx fx;
        // The whole error text is compared, so it also shows that the budget line comes once and
        // that no single file ran into its own cap. The file named is number 04, the fifth: four
        // files of 1024 fit within the shared cap and the fifth goes past it.
        const std::string loaded = stderr_of([&] { fx = MatchFx::load(data, "s", "h"); });
        if (!count(fx, 0, emitters, trails) || loaded != file + budget_line) {
            std::fprintf(stderr, "%zu emitters, %zu trails, said \"%s\"\n", fx.emitters.size(), fx.trails.size(),
                         loaded.c_str());
            ++failures;
        }
        return fx;
    };
    // The text of the updates is joined, so comparing it with one line proves that the warning
    // isn't repeated in later steps.
    const auto told_by_updates = [&](MatchFx& fx, int steps, float step) {
        std::string told;
        for (int i = 0; i < steps; ++i) told += stderr_of([&] { fx.update(step, players); });
        return told;
    };
    const std::vector<Case> cases = {
        {"30 particle files of 1024 flooding emitters",
         [&](const fs::path& root) {
             // A rate of 1e9 a second asks for far more than one update may create, and a life of
             // 100 s means that nothing dies during the four steps. The count therefore climbs
             // until the cap on live particles holds it.
             write_many(root, "p", "pot", {{"BEHAVIOUR", "b", {{"emission_rate_base", "1e9"}, {"life_base", "100"}}}},
                        "DESCRIPTOR", {{"behaviour", "b"}, {"locator_parent", "actor"}, {"trigger_node", "always_on"}});
         },
         [&](const kro_assets::GameData& data) {
             int failures = 0;
             MatchFx fx = load_cut(data, FX_MAX_LOAD_DEFINITIONS, 0, "stadium/common/fx/p04.pot", failures);
             const std::string told = told_by_updates(fx, 4, 0.25f);
             const std::string line =
                 fmt::format("effects: more than {} particles created in one update: the rest are not made\n", FX_MAX_CREATED);
             if (fx.particles.size() != FX_MAX_PARTICLES || told != line) {
                 std::fprintf(stderr, "%zu particles, told \"%s\"\n", fx.particles.size(), told.c_str());
                 ++failures;
             }
             return failures;
         }},
        {"30 trail files of 1024 endless trails",
         [&](const fs::path& root) {
             // With a life of 1e30 no point ages out. The fourteen players each carry a trail for
             // every kept definition, so eight updates ask for far more points than may live at
             // once.
             write_many(root, "t", "trl", {}, "TRAIL",
                        {{"locator_parent", "actor"}, {"trigger_node", "always_on"}, {"life", "1e30"}, {"width_start", "1"}});
         },
         [&](const kro_assets::GameData& data) {
             int failures = 0;
             MatchFx fx = load_cut(data, 0, FX_MAX_LOAD_DEFINITIONS, "stadium/common/fx/t04.trl", failures);
             const std::string told = told_by_updates(fx, 8, 0.04f);
             std::size_t points = 0;
             // The cap is on the sum over the trails, so the points of each list are added up.
             for (const auto& [key, list] : fx.live_trails) points += list.size();
             const std::string line =
                 fmt::format("effects: more than {} trail points live: trails stop growing\n", FX_MAX_LIVE_TRAIL_POINTS);
             if (points != FX_MAX_LIVE_TRAIL_POINTS || told != line) {
                 std::fprintf(stderr, "%zu points, told \"%s\"\n", points, told.c_str());
                 ++failures;
             }
             return failures;
         }},
        {"a group of 150000 layers used by 1024 shapes",
         [](const fs::path& root) {
             std::vector<std::vector<std::string>> layers;
             // Had each of the 1024 shapes kept its own 150000 layers, that would be over 153
             // million. The texture names repeat after 50, and the layers that are kept have names
             // of their own, which the count of looked-up names below depends on.
             for (int i = 0; i < 150000; ++i) layers.push_back({fmt::format("map t{}", i % 50)});
             kro_game_test::write_text(root / "stadium/Common/fx/g.gro", kro_testkit::fx_groups({{"big", layers}}));
             std::vector<FxBlockPlan> blocks = {{"MATERIAL", "m", {{"texture", "big"}}}};
             for (int i = 0; i < 1024; ++i)
                 blocks.push_back({"GEOM", fmt::format("g{}", i), {{"material", "m"}, {"locator_parent", "world"}}});
             kro_game_test::write_text(root / "stadium/Common/fx/shapes.got", kro_testkit::fx_blocks(blocks));
         },
         [&](const kro_assets::GameData& data) {
             MatchFx fx;
             const std::string loaded = stderr_of([&] { fx = MatchFx::load(data, "s", "h"); });
             int failures = 0;
             const std::string line = fmt::format(
                 "stadium/common/fx/g.gro: a texture group has more than {} layers: the rest are left out\n",
                 FX_MAX_GROUP_LAYERS);
             // The line about the layers is expected once although 1024 shapes use the group.
             if (!count(fx, 1024, 0, 0) || !fx.geometry[0].material ||
                 fx.geometry[0].material->size() != FX_MAX_GROUP_LAYERS || loaded != line) {
                 std::fprintf(stderr, "said \"%s\"\n", loaded.c_str());
                 ++failures;
             }
             std::size_t uploads = 0;
             fx.load_textures(data, [&](std::uint64_t, const kro_assets::TextureImage&) { ++uploads; });
             // Three goal textures and the sixteen layers' names, each once.
             if (fx.textures.size() != 3 + FX_MAX_GROUP_LAYERS || uploads != 0) {
                 std::fprintf(stderr, "%zu names looked up\n", fx.textures.size());
                 ++failures;
             }
             return failures;
         }},
    };
    for (const Case& c : cases) {
        kro_game_test::TempDir tmp;
        c.write(tmp.path);
        const kro_assets::GameData data = open_data(tmp.path);
        EXPECT_EXIT(kro_testkit::run_limited({.address_space = 1024u << 20, .cpu_seconds = 60}, [&] { return c.run(data); }),
                    ::testing::ExitedWithCode(0), "")
            << c.what;
    }
}

// The challenge's ring needs both a material from a group file and a mesh from the hoops' folder.
// With the material but no mesh, loading succeeds, says so in a line and leaves the mesh empty.
TEST(FxLibrary, ChallengeRingMesh) {
    kro_game_test::TempDir tmp;
    kro_game_test::write_text(tmp.path / "stadium/Common/fx/r.gro", kro_testkit::fx_groups({{"q_ring_00", {{"map ring"}}}}));
    {
        const kro_assets::GameData data = open_data(tmp.path);
        testing::internal::CaptureStderr();
        const MatchFx fx = MatchFx::load(data, "s", "h");
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(said.starts_with("the challenge's rings: ")) << said;
        EXPECT_TRUE(fx.ring_material);
        EXPECT_TRUE(fx.ring_mesh.empty());
    }
    kro_game_test::write_bytes(tmp.path / "stadium/h/gfx/singlehoop.fpm", kro_testkit::fpm_quads({"ring"}));
    const kro_assets::GameData data = open_data(tmp.path);
    MatchFx fx = MatchFx::load(data, "s", "h");
    // One quad in the model is kept as two triangles.
    ASSERT_EQ(fx.ring_mesh.size(), 2u);
    EXPECT_EQ(fx.ring_mesh[0].cull, 1);
    all_loaded(fx, {"ring"});
    std::vector<kro_render::EffectQuad> out;
    const FxCamera cam{{0, 0, -10}, {0, 0, 0}, {0, 1, 0}};
    // A ring of size 0 adds nothing; with size 2 each triangle is drawn.
    fx.ring_quads(out, cam, {0, 0, 0}, 0.0f, {1, 1, 1, 1});
    EXPECT_TRUE(out.empty());
    fx.ring_quads(out, cam, {0, 0, 0}, 2.0f, {1, 1, 1, 1});
    ASSERT_EQ(out.size(), 2u);
    // A triangle goes out as a quad whose last corner repeats the third, in position and in
    // texture coordinates.
    EXPECT_EQ(out[0].corners[2].position, out[0].corners[3].position);
    EXPECT_EQ(out[0].corners[2].uv, out[0].corners[3].uv);
}

// File names are matched in any case, so goal_RING.fsh serves goal_ring, and the folders are
// searched in order. The first copy found decides: broken.fsh in the common folder cannot be
// decoded, and the good copy in the hoops' folder is not used in its place.
TEST(FxTextures, FoldersCaseAndBrokenCopies) {
    kro_game_test::TempDir tmp;
    kro_game_test::write_text(
        tmp.path / "stadium/Common/fx/a.got",
        kro_testkit::fx_blocks({{"MATERIAL", "m1", {{"texture", "Spark"}}},
                                {"MATERIAL", "m2", {{"texture", "Broken"}}},
                                {"GEOM", "g1", {{"material", "m1"}}},
                                {"GEOM", "g2", {{"material", "m2"}}}}));
    kro_game_test::write_bytes(tmp.path / "stadium/h/fx/goal_RING.fsh", small_fsh());
    kro_game_test::write_bytes(tmp.path / "stadium/h/gfx/spark.fsh", small_fsh());
    kro_game_test::write_text(tmp.path / "stadium/Common/fx/broken.fsh", "not a texture");
    kro_game_test::write_bytes(tmp.path / "stadium/h/gfx/broken.fsh", small_fsh());
    const kro_assets::GameData data = open_data(tmp.path);
    MatchFx fx = MatchFx::load(data, "s", "h");
    std::vector<std::uint64_t> uploads;
    setenv("KRO_FX_DEBUG", "1", 1);
    testing::internal::CaptureStderr();
    fx.load_textures(data, [&](std::uint64_t key, const kro_assets::TextureImage& image) {
        EXPECT_EQ(image.width, 4u);
        uploads.push_back(key);
    });
    const std::string said = testing::internal::GetCapturedStderr();
    unsetenv("KRO_FX_DEBUG");
    // Keys are handed out in the order of the names, loaded or not. The goal's three textures take
    // offsets 0 to 2, spark 3 and broken 4; only goal_ring and spark have a picture to upload.
    EXPECT_EQ(uploads, (std::vector<std::uint64_t>{FX_TEXTURE_KEYS, FX_TEXTURE_KEYS + 3}));
    EXPECT_TRUE(fx.textures.at("goal_ring").loaded);
    EXPECT_FALSE(fx.textures.at("broken").loaded);
    EXPECT_EQ(fx.textures.at("broken").key, FX_TEXTURE_KEYS + 4);
    // The reason for the failed decode names the file, and a second line further down names the
    // texture that remains without a picture.
    EXPECT_NE(said.find("stadium/Common/fx/broken.fsh: "), std::string::npos) << said;
    EXPECT_NE(said.find("effects: no texture Goal_flare\n"), std::string::npos) << said;
    EXPECT_NE(said.find("effects: no texture broken\n"), std::string::npos) << said;
}

// The generator starts from a fixed state, so effects repeat exactly from run to run. Both the
// values and the state after three draws are pinned, because a change in either would shift the
// later draws.
TEST(FxUpdate, RandomDrawsAndSteps) {
    MatchFx fx;
    const float want[] = {0.5296684503555298f, 0.08342194557189941f, 0.2817528247833252f};
    for (float w : want) EXPECT_EQ(fx.draw(), w);
    EXPECT_EQ(fx.random, 0x4820f4c4u);

    MatchFx clock;
    // A step is limited to 0.25 s, so a long pause cannot make effects jump. Negative and NaN
    // steps leave the clock where it is.
    clock.update(0.5f, {});
    EXPECT_EQ(clock.clock, 0.25f);
    clock.update(-1.0f, {});
    EXPECT_EQ(clock.clock, 0.25f);
    clock.update(std::numeric_limits<float>::quiet_NaN(), {});
    EXPECT_EQ(clock.clock, 0.25f);
}

// A burst starts when its trigger appears on an anchor that lacked it in the previous update. A
// trigger that stays on starts nothing more; it has to go off and come back. The second hoop never
// shows GOAL and so adds no bursts.
TEST(FxUpdate, BurstsStartOnRisingTriggers) {
    MatchFx fx;
    FxGeometryDef g;
    g.locator.kind = 4;  // hoops
    g.trigger = "GOAL";
    g.burst = true;
    g.life = 1.0f;
    fx.geometry.push_back(g);
    g.life = 0.0f;
    fx.geometry.push_back(g);
    const std::vector<FxAnchor> on = {anchor(3, 0, {"GOAL"}), anchor(3, 1, {"GLOW"})};
    const std::vector<FxAnchor> off = {anchor(3, 0, {"GLOW"}), anchor(3, 1, {"GLOW"})};
    fx.update(0.1f, on);
    ASSERT_EQ(fx.bursts.size(), 1u);  // the life-0 burst went in the update that started it
    // A burst is aged in the same update that starts it, which is also why one with life 0 is
    // already gone.
    EXPECT_FLOAT_EQ(fx.bursts[0].age, 0.1f);
    fx.update(0.1f, on);
    EXPECT_EQ(fx.bursts.size(), 1u);
    fx.update(0.1f, off);
    fx.update(0.1f, on);
    // The first burst is only 0.4 s into its life of 1 s, so the new one joins it.
    ASSERT_EQ(fx.bursts.size(), 2u);
    EXPECT_EQ(fx.bursts[1].effect, 0u);
}

// The variances are zero, so the rate and life are exactly the numbers given, whatever the
// generator draws.
FxEmitterDef emitter(float rate, float life = 10.0f) {
    FxEmitterDef e;
    e.locator.kind = 6;
    e.trigger = "ALWAYS_ON";
    e.behaviour.emission_rate = {rate, 0.0f};
    e.behaviour.life = {life, 0.0f};
    return e;
}

// Emission adds rate times step to a running total and creates a particle for each whole unit. At
// 30 a second and 1/60 s the total grows by 0.5, so a particle appears in every second update.
TEST(FxUpdate, EmissionCarriesFractionsAndCaps) {
    MatchFx fx;
    fx.emitters.push_back(emitter(30.0f));
    const std::vector<FxAnchor> match = {anchor(5, 0, {"ALWAYS_ON"})};
    std::vector<std::size_t> counts;
    for (int i = 0; i < 4; ++i) {
        fx.update(1.0f / 60.0f, match);
        counts.push_back(fx.particles.size());
    }
    EXPECT_EQ(counts, (std::vector<std::size_t>{0, 1, 1, 2}));

    MatchFx flood;
    flood.emitters.push_back(emitter(10000.0f));
    flood.update(0.25f, match);
    // 10000 * 0.25 asks for 2500 particles, but an emitter makes at most 64 in one update. The
    // surplus is dropped and not carried over, or the next updates would go on flooding.
    EXPECT_EQ(flood.particles.size(), 64u);
    EXPECT_EQ(flood.accumulators.begin()->second, 0.0f);

    // A falling trigger forgets the fraction.
    fx.emitters[0].trigger = "NEVER";
    fx.update(1.0f / 60.0f, match);
    EXPECT_TRUE(fx.accumulators.empty());

    // The newest 4000 stay.
    MatchFx many;
    // The rate of 0 keeps the emitter from adding particles, so only the 4001 placed by hand are
    // counted. The oldest, id 0, is the one to go.
    many.emitters.push_back(emitter(0.0f));
    for (std::size_t i = 0; i < 4001; ++i) {
        Particle p;
        p.life = 100.0f;
        p.id = i;
        many.particles.push_back(p);
    }
    many.update(0.0f, match);
    ASSERT_EQ(many.particles.size(), 4000u);
    EXPECT_EQ(many.particles.front().id, 1u);

    // A negative drawn life gives the least life; the draws' order is fixed.
    MatchFx shortlived;
    shortlived.emitters.push_back(emitter(4.0f, -1.0f));
    shortlived.emitters[0].behaviour.position = {Vec3f{0, 0, 0}, Vec3f{1, 0, 0}};
    shortlived.update(0.25f, match);
    // A rate of 4 over 0.25 s makes one particle. It is still there although its life of 0.05 s is
    // shorter than the step, because particles, unlike bursts, are not aged in the update that
    // creates them.
    ASSERT_EQ(shortlived.particles.size(), 1u);
    EXPECT_EQ(shortlived.particles[0].life, 0.05f);
    // Draw 1 is the rate, draw 2 the x offset.
    EXPECT_FLOAT_EQ(shortlived.particles[0].offset[0], 2.0f * 0.08342194557189941f - 1.0f);
}

// Each point stores its centre and a sideways direction, both turned with the anchor's heading. A
// quarter turn about z swings the sideways direction from x to y. Heading along x, an offset of 2
// forward lands at (2, 0, 0) and sideways becomes -z.
TEST(FxUpdate, TrailPointsTurnAndAgeOut) {
    struct Case {
        Vec3f rotation;
        Vec3f offset;
        Vec3f heading;
        Vec3f centre, half;
    };
    const float half_pi = std::numbers::pi_v<float> / 2.0f;
    const Case cases[] = {
        {{0, 0, 0}, {0, 0, 0}, {0, 0, 1}, {0, 0, 0}, {1, 0, 0}},
        {{0, 0, half_pi}, {0, 0, 0}, {0, 0, 1}, {0, 0, 0}, {0, 1, 0}},
        {{0, 0, 0}, {0, 0, 2}, {1, 0, 0}, {2, 0, 0}, {0, 0, -1}},
    };
    for (const Case& c : cases) {
        MatchFx fx;
        FxTrailDef t;
        t.locator.kind = 2;
        t.trigger = "ALWAYS_ON";
        t.width_start = 1.0f;
        t.rotation = c.rotation;
        t.offset = c.offset;
        t.life = 0.1f;
        fx.trails.push_back(t);
        // The anchor lists no triggers, yet the trail grows: ALWAYS_ON holds without being listed.
        FxAnchor a = anchor(1, 0, {});
        a.heading = c.heading;
        fx.update(0.05f, std::vector<FxAnchor>{a});
        ASSERT_EQ(fx.live_trails.size(), 1u);
        const TrailPoint& p = fx.live_trails.begin()->second[0];
        for (std::size_t k = 0; k < 3; ++k) {
            EXPECT_NEAR(p.centre[k], c.centre[k], 1e-6f);
            EXPECT_NEAR(p.half[k], c.half[k], 1e-6f);
        }
        a.position = {3, 4, 0};
        fx.update(0.04f, std::vector<FxAnchor>{a});
        // The length is the distance travelled along the trail, here 5 for a move of (3, 4, 0).
        // The two steps add up to 0.09 s, under the life of 0.1 s, so the first point is still
        // there and the new one has index 1.
        EXPECT_NEAR(fx.live_trails.begin()->second[1].length, 5.0f, 1e-5f);
        // Standing still under a speed threshold stops new points, and the long step ages out the
        // old ones. The emptied trail also has to leave the map, or trails that had ended would
        // pile up there.
        a.velocity = {0, 0, 0};
        fx.trails[0].speed_threshold = 1.0f;
        fx.update(0.25f, std::vector<FxAnchor>{a});
        EXPECT_TRUE(fx.live_trails.empty());
    }
}

// Points that never age out are limited for each trail, and the oldest go first. Feeding three
// times the limit N, with z counting up, leaves the last N points, from 2N to 3N - 1.
TEST(FxUpdate, ATrailOfEndlessLifeKeepsItsNewestPoints) {
    MatchFx fx;
    FxTrailDef t;
    t.locator.kind = 2;
    t.trigger = "ALWAYS_ON";
    t.width_start = 1.0f;
    t.life = 1e30f;
    fx.trails.push_back(t);
    FxAnchor a = anchor(1, 0, {});
    for (std::size_t i = 0; i < 3 * FX_MAX_TRAIL_POINTS; ++i) {
        a.position = {0, 0, static_cast<float>(i)};
        fx.update(0.04f, std::vector<FxAnchor>{a});
    }
    ASSERT_EQ(fx.live_trails.size(), 1u);
    const auto& points = fx.live_trails.begin()->second;
    ASSERT_EQ(points.size(), FX_MAX_TRAIL_POINTS);
    EXPECT_EQ(points.back().centre[2], static_cast<float>(3 * FX_MAX_TRAIL_POINTS - 1));
    EXPECT_EQ(points.front().centre[2], static_cast<float>(2 * FX_MAX_TRAIL_POINTS));
}

// Texture coordinates are turned and scaled about the middle of the picture and then scrolled by
// the time given. At 90 degrees a second, one second carries (1, 0.5) to (0.5, 0), while the
// position stays untouched.
TEST(FxQuads, LayerVertexTurnScaleScrollPulse) {
    FxMaterial layer;
    layer.turn_speed = 90.0f;
    const auto v = layer_vertex(layer, {{1, 2, 3}, 1.0f, 0.5f}, {1, 1, 1, 1}, 1.0f, 1.0f);
    EXPECT_NEAR(v.uv[0], 0.5f, 1e-6f);
    EXPECT_NEAR(v.uv[1], 0.0f, 1e-6f);
    EXPECT_EQ(v.position, (std::array<float, 3>{1, 2, 3}));

    FxMaterial scroll;
    scroll.scroll = {-0.25f, 0.0f};
    scroll.colour = {0.5f, 1.0f, 1.0f};
    const auto s = layer_vertex(scroll, {{}, 0.5f, 0.5f}, {1, 1, 1, 0.5f}, 1.0f, 0.5f);
    // The scroll is reduced to its fraction before it is added: -0.25 becomes 0.75, and 0.5 + 0.75
    // = 1.25.
    EXPECT_EQ(s.uv[0], 1.25f);
    // The last argument multiplies the alpha, 0.5 * 0.5 = 0.25, and the layer's own colour
    // multiplies red.
    EXPECT_EQ(s.colour, (std::array<float, 4>{0.5f, 1.0f, 1.0f, 0.25f}));

    FxMaterial scale;
    // Scaling divides the coordinate by the wave's value, so a value this close to zero is ignored
    // and the coordinate stays. With 2 the distance from the middle is halved: 0.5 + 0.5 / 2 =
    // 0.75.
    scale.scale = {1, 0.00005f, 0, 0, 0, Wave::Sin};
    EXPECT_EQ(layer_vertex(scale, {{}, 1.0f, 1.0f}, {1, 1, 1, 1}, 0.0f, 1.0f).uv[0], 1.0f);
    scale.scale.base = 2.0f;
    EXPECT_EQ(layer_vertex(scale, {{}, 1.0f, 1.0f}, {1, 1, 1, 1}, 0.0f, 1.0f).uv[0], 0.75f);

    // An alpha pulse of base 0.5 and amplitude 1 is clamped at its extremes.
    MatchFx fx;
    all_loaded(fx, {"t"});
    FxMaterial pulse;
    pulse.texture = "T";
    // The rate is 0, so the phase alone fixes the sine: 1 at 0.25 and -1 at 0.75. That gives 0.5 +
    // 1 = 1.5 and 0.5 - 1 = -0.5, which are cut to 1 and 0.
    pulse.alpha = {1, 0.5f, 1.0f, 0.25f, 0.0f, Wave::Sin};
    std::vector<kro_render::EffectQuad> out;
    fx.layer_quads(out, std::span(&pulse, 1), {}, {});
    pulse.alpha.phase = 0.75f;
    fx.layer_quads(out, std::span(&pulse, 1), {}, {});
    pulse.texture = "missing";
    // A texture that isn't in the table adds no quad, so the count stays at two.
    fx.layer_quads(out, std::span(&pulse, 1), {}, {});
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].corners[0].colour[3], 0.0f);  // colours default to 0 alpha here
    EXPECT_EQ(out[0].key, 1u);
    // With opaque colours at the corners the pulse itself shows up in the alpha, which the zero
    // alpha of the default colours hid before.
    FxColours white = {FxRgba{1, 1, 1, 1}, FxRgba{1, 1, 1, 1}, FxRgba{1, 1, 1, 1}, FxRgba{1, 1, 1, 1}};
    out.clear();
    pulse.texture = "t";
    pulse.alpha.phase = 0.25f;
    fx.layer_quads(out, std::span(&pulse, 1), {}, white);
    pulse.alpha.phase = 0.75f;
    fx.layer_quads(out, std::span(&pulse, 1), {}, white);
    EXPECT_EQ(out[0].corners[0].colour[3], 1.0f);
    EXPECT_EQ(out[1].corners[0].colour[3], 0.0f);
}

// Counts the quads of a goal effect at a given age. update cuts its step to 0.25 s, so the age is
// walked in pieces: 0.65 is taken as 0.25, 0.25 and 0.15. One large step would leave the effect
// too young.
std::size_t goal_quads_at(float age) {
    MatchFx fx;
    all_loaded(fx, {"goal_ring", "goal_flare", "goal_plasma"});
    fx.start_goal({10.0, 2.0, 0.0});
    for (float left = age; left > 0.0f; left -= 0.25f) fx.update(std::min(left, 0.25f), {});
    return fx.build_quads({}, {}).size();
}

TEST(FxQuads, GoalBurstPartsOverTime) {
    struct Case {
        float age;
        std::size_t quads;
    };
    // The ring and the flare are one quad each and the sphere makes up the other 128. The sphere
    // ends first, then the ring at 0.9, and the flare is the last to go.
    const Case cases[] = {{0.0f, 130}, {0.3f, 130}, {0.65f, 2}, {0.85f, 2}, {0.95f, 1}, {1.05f, 0}};
    for (const Case& c : cases) EXPECT_EQ(goal_quads_at(c.age), c.quads) << c.age;

    MatchFx fx;
    all_loaded(fx, {"goal_ring", "goal_flare", "goal_plasma"});
    fx.start_goal({10.0, 2.0, 0.0});
    const auto q = fx.build_quads({}, {});
    ASSERT_EQ(q.size(), 130u);
    // At age 0 the parts are already in the list but cannot be seen yet: the ring has no alpha and
    // the flare no size.
    EXPECT_EQ(q[0].corners[0].colour[3], 0.0f);   // ring at w = 0
    EXPECT_EQ(q[1].corners[0].position[1], 2.0f);  // flare of half-size 0
    EXPECT_EQ(q[0].blend, 7);
    EXPECT_TRUE(q[0].depth_write);
    // The ring stands upright in the plane of the hoop, with x constant and 1.2 to each side in y
    // and z.
    EXPECT_EQ(q[0].corners[0].position, (std::array<float, 3>{10.0f, 2.0f - 1.2f, -1.2f}));
    // Expiry comes after the longest end time; a new goal restarts at the new hoop.
    fx.update(0.25f, {});
    // Starting a goal while another is running replaces it and sets its age back to 0.
    fx.start_goal({-10.0, 2.0, 0.0});
    EXPECT_EQ(fx.build_quads({}, {})[0].corners[0].position[0], -10.0f);
    // Four quarters add up to exactly 1.0 in binary, and at that age the effect still counts as
    // active; the 0.01 after it ends it.
    for (int i = 0; i < 4; ++i) fx.update(0.25f, {});
    EXPECT_TRUE(fx.goal.active);
    fx.update(0.01f, {});
    EXPECT_FALSE(fx.goal.active);
}

TEST(FxQuads, ShapesOfAFrame) {
    MatchFx fx;
    all_loaded(fx, {"a", "b"});
    // Layer lists are shared pointers to constant data, so many definitions can use one material
    // without copies. Each layer gives its own quad, so this list doubles the count of a shape.
    const auto two = std::make_shared<const std::vector<FxMaterial>>(
        std::vector<FxMaterial>{named("a"), named("B")});
    const auto one = std::make_shared<const std::vector<FxMaterial>>(std::vector<FxMaterial>{named("a")});

    FxGeometryDef sphere;
    sphere.locator.kind = 6;
    sphere.trigger = "ALWAYS_ON";
    sphere.sphere = 1;
    sphere.tessellation = 32;
    sphere.material = one;
    fx.geometry.push_back(sphere);
    FxGeometryDef rect;
    rect.locator.kind = 6;
    rect.trigger = "ALWAYS_ON";
    rect.material = two;
    rect.width = {1, 5, 5};
    rect.height = {2, 5, 5};
    fx.geometry.push_back(rect);
    // When all four texture values are zero the whole picture is used, as the first rectangle
    // shows. One value that isn't zero makes the other zeros count, and v then stays at 0 over the
    // whole quad.
    rect.u1 = 0.5f;  // one non-zero value: all four are used
    fx.geometry.push_back(rect);
    // The middle slot has no material. Both balls below are drawn, so neither of them reads that
    // slot.
    fx.ball_materials = {one, nullptr, one};

    FxAnchor pellock = anchor(1, 0, {});
    pellock.extra = 7.0f;
    const std::vector<FxAnchor> anchors = {anchor(5, 0, {"ALWAYS_ON"}), pellock, anchor(2, 1, {})};
    const FxCamera cam{{0, 0, -10}, {0, 0, 0}, {0, 1, 0}};
    const auto q = fx.build_quads(cam, anchors);
    // The order is fixed: a sphere of tessellation 32 as 32 * 16 = 512 quads, two rectangles of
    // two layers each, then the two ball sprites. The indices used below depend on it.
    ASSERT_EQ(q.size(), 512u + 2u + 2u + 1u + 1u);
    const auto& r = q[512];
    EXPECT_EQ(r.corners[0].uv, (std::array<float, 2>{0, 1}));
    EXPECT_EQ(r.corners[3].uv, (std::array<float, 2>{1, 0}));
    // Width and height are half-sizes, so the corner lies at (1, 2) from a centre at the origin.
    EXPECT_EQ(r.corners[3].position, (std::array<float, 3>{1, 2, 0}));
    EXPECT_EQ(q[513].key, 2u);
    EXPECT_EQ(q[514].corners[0].uv, (std::array<float, 2>{0, 0}));
    EXPECT_EQ(q[514].corners[1].uv, (std::array<float, 2>{0.5f, 0}));
    // The Pellock's sprite: clamped to red and half-size 2; the Rammet's white 0.65.
    const auto& ball = q[516];
    EXPECT_EQ(ball.corners[0].colour, (std::array<float, 4>{1, 0, 0, 1}));
    EXPECT_NEAR(ball.corners[3].position[1], 2.0f, 1e-6f);
    EXPECT_NEAR(q[517].corners[3].position[1], 0.65f, 1e-6f);

    // A trail of n points gives n - 1 quads; of one point none.
    MatchFx trail;
    all_loaded(trail, {"a"});
    FxTrailDef t;
    t.locator.kind = 2;
    t.trigger = "ALWAYS_ON";
    t.material = one;
    t.width_start = 1.0f;
    t.life = 10.0f;
    trail.trails.push_back(t);
    FxAnchor moving = anchor(1, 0, {});
    for (int i = 0; i < 4; ++i) {
        moving.position = {0, 0, static_cast<float>(i)};
        trail.update(0.1f, std::vector<FxAnchor>{moving});
        EXPECT_EQ(trail.build_quads(cam, {}).size(), static_cast<std::size_t>(i)) << i;
    }
    // The definition's width is applied when drawing, not when a point is stored. Setting it to 0
    // with no further update therefore narrows the existing trail to a line, and the two corners
    // of an end meet.
    trail.trails[0].width_start = 0.0f;
    const auto flat = trail.build_quads(cam, {});
    EXPECT_EQ(flat[0].corners[0].position, flat[0].corners[1].position);
}

// A particle keeps its path relative to the anchor and the centre is worked out at drawing time,
// so it moves along with a ball that has moved since the last update.
TEST(FxQuads, ParticlesFollowTheirAnchor) {
    MatchFx fx;
    all_loaded(fx, {"a"});
    FxEmitterDef e = emitter(4.0f, 1.0f);
    e.locator.kind = 2;  // the Pellock
    e.material = std::make_shared<const std::vector<FxMaterial>>(std::vector<FxMaterial>{named("a")});
    e.colour = {1, 1, 1, 1};
    e.behaviour.size = {2.0f, 0.0f};
    e.behaviour.velocity = {Vec3f{0, 0, 1}, Vec3f{}};
    fx.emitters.push_back(e);
    FxAnchor ball = anchor(1, 0, {"ALWAYS_ON"}, {5, 0, 0});
    fx.update(0.25f, std::vector<FxAnchor>{ball});
    ASSERT_EQ(fx.particles.size(), 1u);
    // A rate of 4 gives one particle for each 0.25 s step, so this step adds a second one while
    // the first reaches an age of 0.25 s.
    fx.update(0.25f, std::vector<FxAnchor>{ball});
    const FxCamera cam{{0, 0, -10}, {0, 0, 0}, {0, 1, 0}};
    ball.position = {7, 0, 0};
    auto q = fx.build_quads(cam, std::vector<FxAnchor>{ball});
    ASSERT_EQ(q.size(), 2u);
    // The first particle, 0.25 s old with speed 1 along the heading: centre (7, 0, 0.25), half-size 1.
    EXPECT_NEAR(q[0].corners[0].position[0], 8.0f, 1e-5f);
    EXPECT_NEAR(q[0].corners[0].position[2], 0.25f, 1e-5f);
    EXPECT_EQ(q[0].corners[0].colour[3], 1.0f);
    // Without the anchor, the stored origin.
    q = fx.build_quads(cam, {});
    // The ball was at x = 5 when the particle was made, and the half-size of 1 puts the corner at
    // 6.
    EXPECT_NEAR(q[0].corners[0].position[0], 6.0f, 1e-5f);
}

}  // namespace

namespace {

// An FSH of one 32-bit picture of side x side texels.
std::vector<std::uint8_t> square_fsh(std::uint16_t side) {
    std::vector<std::array<std::uint8_t, 4>> pixels(std::size_t{side} * side, {9, 9, 9, 255});
    return kro_testkit::write_fsh(
        {"SHPI", "G264", {{"fxtx", {kro_testkit::fsh_image_block(0x7D, side, side, {kro_testkit::fsh_pixels_32bit(pixels)})}}}});
}

// The same cut short inside its texels: the header reads, the picture does not decode.
std::vector<std::uint8_t> cut_fsh(std::uint16_t side) {
    std::vector<std::uint8_t> bytes = square_fsh(side);
    // A texel takes 4 bytes. Cutting off 2 for each leaves half of the picture's data behind a
    // header that still states the full size.
    bytes.resize(bytes.size() - std::size_t{side} * side * 2);
    return bytes;
}

// Effects naming each texture of `names` once, in one file.
void write_effects(const fs::path& root, const std::vector<std::string>& names) {
    // Each name gets a material and a shape using it, since a texture is looked up for the
    // definitions that use it. The names go in as spelled, upper case included.
    std::vector<FxBlockPlan> blocks;
    for (std::size_t i = 0; i < names.size(); ++i) {
        blocks.push_back({"MATERIAL", fmt::format("m{}", i), {{"texture", names[i]}}});
        blocks.push_back({"GEOM", fmt::format("g{}", i), {{"material", fmt::format("m{}", i)}}});
    }
    kro_game_test::write_text(root / "stadium/Common/fx/shapes.got", kro_testkit::fx_blocks(blocks));
}

}  // namespace

// The effects' pictures are drawn from the load's budget, each file they
// resolve to once: past the budget a picture is left out undecoded (its
// header is read first) with one line of the budget for them all, and one
// that fails is tried once in the load, however many effects name it and
// however often the effects are loaded.
TEST(FxTextures, PicturesAreDrawnFromTheLoadsBudgetByTheFileTheyResolveTo) {
    // The number of extra names in each case, large enough that work done once for each name would
    // show up in the counts.
    constexpr int NAMES = 60;
    struct Case {
        const char* what;
        std::function<std::vector<std::string>(const fs::path& fx)> write;  // the names the effects give
        std::uint64_t texels;     // the load's CPU texels
        std::size_t uploads;      // each load of the effects
        std::uint64_t decoded;    // pictures the load holds
        std::uint64_t failed;     // pictures that failed to decode
        std::size_t budget_lines;
        std::size_t decoder_lines;  // lines naming a picture that failed
    };
    // Hard links are different paths to one and the same file, so only a check of the file itself,
    // not of its path, can tell that they are equal. Every other alias is given in upper case to
    // bring the case of names into it as well.
    const auto link_all = [](const fs::path& fx, const std::string& first, std::vector<std::string>& names) {
        for (int i = 0; i < NAMES; ++i) {
            const std::string alias = fmt::format("alias{}", i);
            fs::create_hard_link(fx / (first + ".fsh"), fx / (alias + ".fsh"));
            names.push_back(i % 2 ? alias : kro_formats::text::ascii_upper(alias));
        }
    };
    // The budgets are set to the texel. 64 holds one 8 by 8 picture and no second copy. 10 * 16
    // holds ten of the sixty 4 by 4 pictures. 1024 holds the first small picture but none of 64 *
    // 64 = 4096 texels, and because those are turned away by their header, no failed decode is
    // counted. The last picture would fit and does fail, once for its 62 names.
    const Case cases[] = {
        {"one picture in many spellings and links",
         [&](const fs::path& fx) {
             kro_game_test::write_bytes(fx / "spark.fsh", square_fsh(8));
             std::vector<std::string> names = {"spark", "SPARK", "Spark"};
             link_all(fx, "spark", names);
             return names;
         },
         64, 1, 1, 0, 0, 0},
        {"many distinct pictures past the budget",
         [](const fs::path& fx) {
             std::vector<std::string> names;
             for (int i = 0; i < NAMES; ++i) {
                 names.push_back(fmt::format("p{}", i));
                 kro_game_test::write_bytes(fx / (names.back() + ".fsh"), square_fsh(4));
             }
             return names;
         },
         10 * 16, 10, 10, 0, 1, 0},
        {"many distinct headers past the budget whose texels would not decode",
         [](const fs::path& fx) {
             std::vector<std::string> names = {"first"};
             kro_game_test::write_bytes(fx / "first.fsh", square_fsh(4));
             for (int i = 0; i < NAMES; ++i) {
                 names.push_back(fmt::format("big{}", i));
                 kro_game_test::write_bytes(fx / (names.back() + ".fsh"), cut_fsh(64));
             }
             return names;
         },
         1024, 1, 1, 0, 1, 0},
        {"a picture that fails named by many effects",
         [&](const fs::path& fx) {
             kro_game_test::write_bytes(fx / "broken.fsh", cut_fsh(8));
             std::vector<std::string> names = {"broken", "BROKEN"};
             link_all(fx, "broken", names);
             return names;
         },
         1024, 0, 0, 1, 0, 1},
    };
    for (const Case& c : cases) {
        kro_game_test::TempDir tmp;
        const fs::path fx_folder = tmp.path / "stadium/Common/fx";
        // Created by hand because the links are made straight in the folder, before write_effects
        // adds its file.
        fs::create_directories(fx_folder);
        write_effects(tmp.path, c.write(fx_folder));
        const kro_assets::GameData data = open_data(tmp.path);
        kro_formats::LoadLimits limits = kro_formats::LoadLimits::game();
        limits[kro_formats::LoadCost::CpuTexels] = c.texels;
        std::vector<std::string> said;
        kro_formats::LoadBudget load("the match", limits, [&](std::string_view line) { said.emplace_back(line); });
        // Both rounds run inside one scope, so what the first round decoded or failed to decode is
        // remembered for the second.
        const kro_formats::LoadBudget::Scope in_load(load);
        // Loaded twice in the load: the second decodes nothing new and says nothing.
        for (int round = 0; round < 2; ++round) {
            // A new MatchFx starts with an empty texture table, so anything saved in the second
            // round comes from the load and not from this object. It still needs its uploads,
            // which is why that count is the same in both rounds.
            MatchFx fx = MatchFx::load(data, "s", "h");
            std::size_t uploads = 0;
            testing::internal::CaptureStderr();
            fx.load_textures(data, [&](std::uint64_t, const kro_assets::TextureImage&) { ++uploads; });
            const std::string err = testing::internal::GetCapturedStderr();
            std::size_t decoder_lines = 0;
            // Splits the text into lines; a last line without a newline ends at the end of the
            // text, and the next start then lies past it and ends the loop.
            for (std::size_t at = 0, end = 0; at < err.size(); at = end + 1) {
                end = std::min(err.find('\n', at), err.size());
                if (std::string_view(err).substr(at, end - at).find(".fsh: ") != std::string_view::npos) ++decoder_lines;
            }
            EXPECT_EQ(uploads, c.uploads) << c.what << ", round " << round;
            EXPECT_EQ(decoder_lines, round == 0 ? c.decoder_lines : 0) << c.what << ", round " << round << "\n" << err;
            // These totals run over the whole load, so equal numbers after the second round mean
            // that nothing was decoded or tried again.
            EXPECT_EQ(load.used(kro_formats::LoadCost::Pictures), c.decoded) << c.what << ", round " << round;
            EXPECT_EQ(load.used(kro_formats::LoadCost::FailedPictures), c.failed) << c.what << ", round " << round;
            // said collects over both rounds, so the one line of the budget must not be repeated.
            // This is an ASSERT because the code after the loop reads the first element.
            ASSERT_EQ(said.size(), c.budget_lines) << c.what << ", round " << round << "\n" << fmt::format("{}", fmt::join(said, "\n"));
        }
        if (c.budget_lines > 0) {
            // Only the folder and the wording are compared, not which picture was the first to be
            // left out.
            EXPECT_TRUE(said[0].starts_with("stadium/Common/fx/") &&
                        said[0].ends_with(fmt::format(": left out: the match holds more than {} texels of pictures", c.texels)))
                << c.what << ": " << said[0];
        }
    }
}
