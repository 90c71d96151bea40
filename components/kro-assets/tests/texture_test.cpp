/*
 * Checks how stage text becomes animation, render state and blend values, and how game files
 * become a texture library. The first half is pure: tests feed short stage lines to the parsers
 * and compare the result, or pass hand-built animations to the UV matrix function. The second half
 * writes a small game tree into a temporary folder, opens it as game data, then loads images,
 * sizes or the library from it. Files are written before the open they are meant for, and a test
 * that adds files opens the tree again. Load budgets are put in scope around a load, so that what
 * it draws and what it leaves out can be compared with exact messages.
 */
#include "kro_assets/texture.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <random>

#include <gtest/gtest.h>

#include "kro_testkit/fknl_writer.hpp"
#include "kro_testkit/fsh_writer.hpp"

namespace {

using namespace kro_assets;
using Stages = std::vector<kro_formats::TextureStage>;

// Entries are compared one at a time so a failure names the index. The tolerance leaves room for
// rounding in the rotation and wave arithmetic.
void expect_matrix(const std::array<float, 6>& m, const std::array<float, 6>& want, const char* what) {
    for (std::size_t i = 0; i < 6; ++i) EXPECT_NEAR(m[i], want[i], 1e-5f) << what << " m[" << i << "]";
}

// (u, v) through the matrix.
std::pair<float, float> apply(const std::array<float, 6>& m, float u, float v) {
    // The matrix is two rows of three: m[0] to m[2] give the new u and m[3] to m[5] the new v, so
    // m[2] and m[5] are the translations.
    return {m[0] * u + m[1] * v + m[2], m[3] * u + m[4] * v + m[5]};
}

TEST(StageAnim, FramesAndRates) {
    // One plain frame with no UV entry has nothing to animate, so no animation comes back.
    EXPECT_FALSE(StageAnim::from_stages(Stages{{"map a"}}));
    EXPECT_FALSE(StageAnim::from_stages(Stages{{"tcmod scroll 1 0"}}));  // no frames anywhere
    EXPECT_FALSE(StageAnim::from_stages(Stages{}));

    auto anim = StageAnim::from_stages(Stages{{"animmap 10 a b c"}});
    ASSERT_TRUE(anim);
    EXPECT_EQ(anim->rate, 10.0f);
    EXPECT_EQ(anim->frames, (std::vector<std::string>{"a", "b", "c"}));

    // Keywords match in either case while frame names keep theirs. A rate that is not a number
    // reads as 0 and still takes up its place, so "A" is the first frame.
    anim = StageAnim::from_stages(Stages{{"AnimMap x A b"}});
    ASSERT_TRUE(anim);
    EXPECT_EQ(anim->rate, 0.0f);
    EXPECT_EQ(anim->frames, (std::vector<std::string>{"A", "b"}));

    // A stage without frames is passed over; a later map replaces earlier frames.
    anim = StageAnim::from_stages(Stages{{"tcmod rotate 5"}, {"animmap 2 x y", "clampmap z", "tcmod scroll 1 0"}});
    // The rotate line sits in the stage without frames and is dropped with it; only the scroll
    // from the stage that supplied the frame survives.
    ASSERT_TRUE(anim);
    EXPECT_EQ(anim->frames, (std::vector<std::string>{"z"}));
    ASSERT_EQ(anim->uv.size(), 1u);
    EXPECT_EQ(anim->uv[0].kind, UvAnimKind::Scroll);

    // The first stage with one frame and no UV entries ends the search.
    EXPECT_FALSE(StageAnim::from_stages(Stages{{"map a"}, {"animmap 5 b c"}}));
}

TEST(StageAnim, TcmodLines) {
    struct Case {
        const char* text;
        // Empty when the line must add no UV entry.
        std::optional<UvAnim> uv;
    };
    // Missing or unreadable numbers become 0 but hold their position: "scale x 3" gives 0 and 3,
    // not 3 and 0. Stretch takes its axis from the keyword's suffix, with none meaning both, while
    // turb needs an axis word before the wave name, so "turb sin ..." adds nothing. An unknown
    // wave name also drops the line. The wave called turb is the noise function.
    const Case cases[] = {
        {"tcmod scroll 0.5 -2", UvAnim{UvAnimKind::Scroll, false, false, 0.5f, -2.0f}},
        {"tcmod scale 2", UvAnim{UvAnimKind::Scale, false, false, 2.0f, 0.0f}},
        {"tcmod scale", UvAnim{UvAnimKind::Scale, false, false, 0.0f, 0.0f}},
        {"tcmod scale x 3", UvAnim{UvAnimKind::Scale, false, false, 0.0f, 3.0f}},
        {"tcmod rotate 90", UvAnim{UvAnimKind::Rotate, false, false, 90.0f, 0.0f}},
        {"tcmod stretch sin 1 0.5 0.25 2", UvAnim{UvAnimKind::Stretch, true, true, 1.0f, 0.5f, 0.25f, 2.0f, WaveFunc::Sin}},
        {"tcmod stretch_u saw 1", UvAnim{UvAnimKind::Stretch, true, false, 1.0f, 0.0f, 0.0f, 0.0f, WaveFunc::Sawtooth}},
        {"tcmod STRETCH_V Inverse_Sawtooth", UvAnim{UvAnimKind::Stretch, false, true, 0, 0, 0, 0, WaveFunc::InverseSawtooth}},
        {"tcmod stretch bogus 1", std::nullopt},
        {"tcmod stretch", std::nullopt},
        {"tcmod turb u sin 0 0.1 0 1", UvAnim{UvAnimKind::Turb, true, false, 0.0f, 0.1f, 0.0f, 1.0f, WaveFunc::Sin}},
        {"tcmod turb V turb 1 2", UvAnim{UvAnimKind::Turb, false, true, 1.0f, 2.0f, 0.0f, 0.0f, WaveFunc::Noise}},
        {"tcmod turb both square", UvAnim{UvAnimKind::Turb, true, true, 0, 0, 0, 0, WaveFunc::Square}},
        {"tcmod turb 0 0.1 0 1", std::nullopt},
        {"tcmod turb sin 0 0.1 0 1", std::nullopt},
        {"tcmod turb", std::nullopt},
        {"tcmod wobble 1", std::nullopt},
        {"tcmod", std::nullopt},
    };
    for (const auto& c : cases) {
        // Two frames make the animation exist whatever the tcmod line does, so a dropped line
        // shows as an empty uv list and not as a missing animation.
        auto anim = StageAnim::from_stages(Stages{{"animmap 1 a b", c.text}});
        ASSERT_TRUE(anim) << c.text;
        if (c.uv) {
            ASSERT_EQ(anim->uv.size(), 1u) << c.text;
            EXPECT_EQ(anim->uv[0], *c.uv) << c.text;
        } else {
            EXPECT_TRUE(anim->uv.empty()) << c.text;
        }
    }
}

TEST(UvTransform, ScrollRotateScale) {
    auto anim = StageAnim::from_stages(Stages{{"map a", "tcmod scroll 0.5 0"}});
    ASSERT_TRUE(anim);
    // A single frame is enough here because the tcmod line gives it something to animate.
    EXPECT_EQ(anim->frames.size(), 1u);
    // Scroll wraps to the fraction: 0.5 per second for 3 seconds is 1.5, kept as 0.5.
    expect_matrix(uv_transform_at(*anim, 3.0f), {1, 0, 0.5f, 0, 1, 0}, "scroll");

    const StageAnim negative{{"a"}, {UvAnim{UvAnimKind::Scroll, false, false, -0.25f, 0.0f}}, 0.0f};
    // Wrapping goes upwards for negative offsets, so -0.25 becomes 0.75 and the translation stays
    // in [0, 1).
    expect_matrix(uv_transform_at(negative, 1.0f), {1, 0, 0.75f, 0, 1, 0}, "negative scroll");

    const StageAnim rotate{{"a"}, {UvAnim{UvAnimKind::Rotate, false, false, 90.0f, 0.0f}}, 0.0f};
    const auto m = uv_transform_at(rotate, 1.0f);
    // A quarter turn about the centre (0.5, 0.5) takes (u, v) to (v, 1 - u), for instance (1, 0)
    // to (0, 0). Three points not on one line determine an affine map, so these cover the entire
    // matrix.
    for (auto [u, v] : {std::pair{0.0f, 0.0f}, {1.0f, 0.0f}, {0.25f, 0.75f}}) {
        const auto [u2, v2] = apply(m, u, v);
        EXPECT_NEAR(u2, v, 1e-5f);
        EXPECT_NEAR(v2, 1.0f - u, 1e-5f);
    }

    expect_matrix(uv_transform_at(StageAnim{{"a"}, {}, 0.0f}, 5.0f), {1, 0, 0, 0, 1, 0}, "identity");

    // The first entry acts first: scale by 2, then scroll by 0.25.
    const StageAnim both{{"a"},
                         {UvAnim{UvAnimKind::Scale, false, false, 2.0f, 2.0f},
                          UvAnim{UvAnimKind::Scroll, false, false, 0.25f, 0.0f}},
                         0.0f};
    // In the opposite order the offset would be doubled to 0.5. The zero v translation also shows
    // that scale works from the origin, not from the centre as stretch does.
    expect_matrix(uv_transform_at(both, 1.0f), {2, 0, 0.25f, 0, 2, 0}, "scale then scroll");
}

TEST(UvTransform, WaveKinds) {
    struct Case {
        WaveFunc func;
        float phase;
        float want;  // wave value f at x = phase (frequency 0)
    };
    // The pairs sit where the shapes change. Square is already -1 at exactly 0.5. Triangle climbs
    // to 1 in the first quarter, so 0.125 gives 0.5, crosses 0 at the half and is negative after
    // it. Sawtooth wraps a negative phase upwards, -0.25 to 0.75, and its inverse is one minus the
    // fraction.
    const Case cases[] = {
        {WaveFunc::Sin, 0.25f, 1.0f},          {WaveFunc::Square, 0.4f, 1.0f},
        {WaveFunc::Square, 0.5f, -1.0f},       {WaveFunc::Triangle, 0.125f, 0.5f},
        {WaveFunc::Triangle, 0.5f, 0.0f},      {WaveFunc::Triangle, 0.875f, -0.5f},
        {WaveFunc::Sawtooth, 0.3f, 0.3f},      {WaveFunc::InverseSawtooth, 0.3f, 0.7f},
        {WaveFunc::Sawtooth, -0.25f, 0.75f},
    };
    for (const auto& c : cases) {
        // Turbulence on u: translation by base + amplitude f(x) with base 0, amplitude 1.
        const StageAnim turb{{"a"}, {UvAnim{UvAnimKind::Turb, true, false, 0.0f, 1.0f, c.phase, 0.0f, c.func}}, 0.0f};
        // With frequency 0 the time drops out, so x is the phase even at 2 seconds.
        const auto m = uv_transform_at(turb, 2.0f);
        EXPECT_NEAR(m[2], c.want, 1e-5f) << static_cast<int>(c.func) << " " << c.phase;
        // Only the u flag is set, so v must be left exactly alone.
        EXPECT_EQ(m[5], 0.0f);
    }
    // Stretch by w = 2 on v only: scale 1/2 about the centre.
    const StageAnim stretch{{"a"}, {UvAnim{UvAnimKind::Stretch, false, true, 2.0f, 0.0f, 0.0f, 0.0f, WaveFunc::Sin}}, 0.0f};
    // Dividing by w about the centre gives v' = (v - 0.5) / 2 + 0.5 = 0.5v + 0.25, which leaves v
    // = 0.5 in place.
    expect_matrix(uv_transform_at(stretch, 1.0f), {1, 0, 0, 0, 0.5f, 0.25f}, "stretch");
    // A near-zero w keeps the scale at 1.
    const StageAnim flat{{"a"}, {UvAnim{UvAnimKind::Stretch, true, true, 0.00005f, 0.0f, 0.0f, 0.0f, WaveFunc::Sin}}, 0.0f};
    // Dividing by this w would scale by 20000.
    expect_matrix(uv_transform_at(flat, 1.0f), {1, 0, 0, 0, 1, 0}, "flat stretch");
    // Noise ignores x; at integer y it is n(y) and stays within [-1, 1].
    const StageAnim noise{{"a"}, {UvAnim{UvAnimKind::Turb, true, true, 0.0f, 1.0f, 0.0f, 1.0f, WaveFunc::Noise}}, 0.0f};
    // Frequency 1 at 3 seconds puts y at 3. The steps are written in float because the comparison
    // below is exact; working in double would give other low digits, which the large factor
    // magnifies.
    const float z = std::sin(3.0f * 12.9898f) * 43758.547f;
    const float n3 = 2.0f * (z - std::trunc(z)) - 1.0f;
    EXPECT_EQ(uv_transform_at(noise, 3.0f)[2], n3);
    // The 0.37 step lands mostly between integers, where the value is not simply n(y).
    for (float t = 0.0f; t < 5.0f; t += 0.37f) EXPECT_LE(std::fabs(uv_transform_at(noise, t)[2]), 1.0f);
}

TEST(RenderState, AlphaFunctions) {
    struct Case {
        std::vector<std::string> texts;
        std::optional<std::uint8_t> alpha_ref;
    };
    // The stored reference is not a plain copy of the number: greater 128 gives 129, greater 255
    // stays at 255 where one more would not fit in eight bits, gequal 129 gives 128 and gequal +64
    // gives 64. Numbers outside the byte range, unreadable ones and missing ones give no
    // reference. A later function line replaces an earlier one, so "never" clears what gt0 set.
    const Case cases[] = {
        {{"alphafunc gt0"}, 1},
        {{"alphafunc GE128"}, 129},
        {{"alphafunc testenable"}, 192},
        {{"alphafunc greater 128"}, 129},
        {{"alphafunc gequal 129"}, 128},
        {{"alphafunc greater 255"}, 255},
        {{"alphafunc gequal +64"}, 64},
        {{"alphafunc gequal 300"}, std::nullopt},
        {{"alphafunc gequal -5"}, std::nullopt},
        {{"alphafunc gequal x"}, std::nullopt},
        {{"alphafunc gequal"}, std::nullopt},
        {{"alphafunc gt0", "alphafunc never"}, std::nullopt},
        {{"alphafunc gt0", "alphafunc"}, 1},  // one word: not an alphafunc line
        {{}, std::nullopt},
    };
    for (const auto& c : cases) {
        auto state = RenderState::from_stages(Stages{c.texts});
        // Holds for the case without lines too: an empty stage still counts as the one drawing
        // stage.
        ASSERT_TRUE(state);
        // The empty case is tested first because back() on an empty vector is undefined.
        EXPECT_EQ(state->alpha_ref, c.alpha_ref) << (c.texts.empty() ? "" : c.texts.back());
    }
}

TEST(RenderState, BlendDepthAndZfill) {
    auto state = RenderState::from_stages(Stages{{"map a"}});
    ASSERT_TRUE(state);
    EXPECT_EQ(*state, (RenderState{std::nullopt, 1, 0, 14}));

    EXPECT_EQ(RenderState::from_stages(Stages{{"alphamode srcalpha_lightmap"}})->blend, 20);
    EXPECT_EQ(RenderState::from_stages(Stages{{"alphamode SrcAlpha_Add"}})->blend, 7);
    // An unknown mode name leaves the earlier choice standing, unlike an unusable alphafunc, which
    // clears it. With no earlier choice, the next line shows the default of 14.
    EXPECT_EQ(RenderState::from_stages(Stages{{"alphamode copyrgb", "alphamode nosuch"}})->blend, 1);
    EXPECT_EQ(RenderState::from_stages(Stages{{"alphamode nosuch"}})->blend, 14);
    EXPECT_EQ(RenderState::from_stages(Stages{{"depthwrite"}})->depth_write, 0);
    // The keyword alone decides; the word after it is not read, so even "on" gives 0.
    EXPECT_EQ(RenderState::from_stages(Stages{{"DepthWrite on"}})->depth_write, 0);

    // A zfill stage sets its flag but is not counted as a drawing stage, so these two stages still
    // yield one state. Its own alphamode is ignored.
    state = RenderState::from_stages(Stages{{"zfill", "alphamode srcalpha"}, {"map a", "alphamode destalpha"}});
    ASSERT_TRUE(state);
    EXPECT_EQ(state->zfill, 1);
    EXPECT_EQ(state->blend, 5);  // from the drawing stage
    // A state describes exactly one drawing stage: two are too many, and a zfill stage alone or no
    // stage at all is too few.
    EXPECT_FALSE(RenderState::from_stages(Stages{{"map a"}, {"map b"}}));
    EXPECT_FALSE(RenderState::from_stages(Stages{{"zfill"}}));
    EXPECT_FALSE(RenderState::from_stages(Stages{}));
}

TEST(BlendMode, Names) {
    EXPECT_EQ(blend_mode_from_name("copyrgb"), BlendMode::CopyRgb);
    EXPECT_EQ(blend_mode_from_name("SRCALPHA_LIGHTMAP_KEEP"), BlendMode::SrcAlphaLightmapKeep);
    EXPECT_EQ(blend_mode_from_name("srcdest_5050"), BlendMode::SrcDest5050);
    // The entire name has to match, so a trailing space is enough to fail.
    EXPECT_FALSE(blend_mode_from_name("SRCALPHA "));
    EXPECT_FALSE(blend_mode_from_name(""));
    for (std::uint8_t p = 1; p <= 20; ++p) {
        const auto mode = static_cast<BlendMode>(p);
        EXPECT_EQ(blend_mode_from_name(blend_mode_name(mode)), mode);
        // The values follow the enumerators up to 18 and then skip 19: enumerator 19 has value 20,
        // and enumerator 20 has value 21.
        EXPECT_EQ(blend_value(mode), p <= 18 ? p : p + 1);
    }
}

// ---- Texture library ----

using namespace kro_testkit;

// Builds a file holding one 32-bit image filled with a single colour. The pixel count is widened
// to size_t before multiplying, because two 16-bit sides would otherwise be multiplied as int.
std::vector<std::uint8_t> one_image_fsh(std::uint16_t w = 2, std::uint16_t h = 2, std::uint8_t red = 1) {
    std::vector<std::array<std::uint8_t, 4>> pixels(std::size_t{w} * h, {red, 2, 3, 4});
    return write_fsh({"SHPI", "GIMX", {{"img", {fsh_image_block(0x7D, w, h, {fsh_pixels_32bit(pixels)})}}}});
}

// Gives each test its own game folder: SetUp makes it, the write helpers fill it, open() reads it
// as game data and TearDown removes it.
class Library : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device rd;
        // Two 32-bit draws make a 64-bit name, so tests running at the same time do not end up in
        // one folder.
        root_ = fs::temp_directory_path() / fmt::format("kro-tex-{:016x}", (std::uint64_t{rd()} << 32) | rd());
        fs::create_directories(root_);
    }
    void TearDown() override {
        std::error_code ec;
        // The error_code form reports failure without throwing, so a leftover file cannot turn
        // cleanup into a test failure.
        fs::remove_all(root_, ec);
    }
    void write(std::string_view relative, std::span<const std::uint8_t> bytes) {
        const fs::path path = root_ / fs::path(relative);
        fs::create_directories(path.parent_path());
        // Binary mode keeps the bytes as given on platforms that translate line ends, and trunc
        // lets a test replace a file it wrote before.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    void write(std::string_view relative, std::string_view text) { write(relative, bytes_of(text)); }
    GameData open() {
        auto data = GameData::open(root_);
        // EXPECT is used because the ASSERT macros return without a value, which a function
        // returning GameData does not allow.
        EXPECT_TRUE(data) << data.error().to_string();
        return std::move(*data);
    }

    fs::path root_;
};

// Turns "not found" into "-", so tables can hold plain strings and a mismatch prints readably.
std::string opt(std::optional<std::string_view> v) { return v ? std::string(*v) : "-"; }

TEST(TextureLibraryPaths, DepthFolderAndName) {
    EXPECT_EQ(shared_path_depth("A\\X/tex.fsh", "a/x/model.fpm"), 2u);
    // Case, slash style and a leading "." do not count. What is counted is equal leading parts,
    // the last one included, so these two paths share 2.
    EXPECT_EQ(shared_path_depth("a/x", "./a/x"), 2u);
    EXPECT_EQ(shared_path_depth("b/tex.fsh", "c/model.fpm"), 0u);
    EXPECT_EQ(key_folder("Stadium\\Sub//M.fpm"), "stadium/sub");
    EXPECT_EQ(key_folder("top.gro"), "");
    EXPECT_EQ(fsh_texture_name("Stadium/GFX/Grass01.fsh"), "grass01");
    // The name ends at the first dot, not at the extension.
    EXPECT_EQ(fsh_texture_name("a/b.c.fsh"), "b");
}

TEST_F(Library, ResolvesFshTexturesByContext) {
    write("Stadium/GFX/Grass01.fsh", one_image_fsh());
    write("a/x/tex.fsh", one_image_fsh());
    write("b/tex.fsh", one_image_fsh());
    // A file with two images is not offered as a texture, so "two" must not resolve.
    write("two.fsh", write_fsh({"SHPI", "GIMX", {{"a", {fsh_image_block(0x7D, 1, 1, {{1, 2, 3, 4}})}},
                                                 {"b", {fsh_image_block(0x7D, 1, 1, {{1, 2, 3, 4}})}}}}));
    // Four bytes are too short to be an image file; the load has to pass over it and still take
    // the others.
    write("broken.fsh", "SHPI");
    FknlMemberPlan crest;
    // The member is expected under its archive's path without the extension, with the backslash
    // turned into a slash and its case kept.
    crest.name = "GFX\\Crest.FSH";
    crest.bytes = one_image_fsh();
    write("Packs/Pack1.ccd", build_fknl(std::vector<FknlMemberPlan>{crest}));
    const GameData data = open();
    const auto lib = TextureLibrary::load(data);
    struct Case {
        std::string_view name, context, want;
    };
    // Among files of the same name, the one sharing the most leading folders with the context
    // wins. From "c/model.fpm" both tex files share 0, and the tie goes to a/x/tex.fsh.
    const Case cases[] = {
        {"GRASS01", "", "Stadium/GFX/Grass01.fsh"},
        {"TEX", "a/x/model.fpm", "a/x/tex.fsh"},
        {"tex", "B/model.fpm", "b/tex.fsh"},
        {"tex", "c/model.fpm", "a/x/tex.fsh"},
        {"two", "", "-"},
        {"broken", "", "-"},
        {"crest", "", "Packs/Pack1/GFX/Crest.FSH"},
        {"nothing", "", "-"},
    };
    for (const auto& c : cases) EXPECT_EQ(opt(lib.resolve(c.name, c.context)), c.want) << c.name << " from " << c.context;
}

TEST_F(Library, GroupsResolveStatesAndStages) {
    write("stadium/gfx/grass.fsh", one_image_fsh());
    write("stadium/gfx/f1.fsh", one_image_fsh());
    write("stadium/a.gro",
          "Lawn { map Grass }\n"
          "field { map LAWN }\n"
          "self { map SELF }\n"
          "ping { map pong }\n"
          "pong { map ping }\n"
          "grass { { map grass\n alphamode srcalpha_add } }\n"
          "flag { { animmap 2 f1 f2 lawn } }\n"
          "moving { { tcmod scroll 1 0 } }\n"
          "twostage { { map x } { } }\n");
    write("top.gro", "everywhere { { map grass\n alphafunc gt0 } }\n");
    write("other/b.gro", "lawn { map elsewhere }\n");
    // Unparsable text in one file must not stop the groups of the others from loading.
    write("bad.gro", "{ broken");
    const GameData data = open();
    const auto lib = TextureLibrary::load(data);

    // Chains of groups, self-reference and cycles.
    EXPECT_EQ(opt(lib.resolve("field", "stadium/m.fpm")), "stadium/gfx/grass.fsh");
    // A group that maps to its own name, or two that map to each other, must end with no result
    // and not loop.
    EXPECT_EQ(opt(lib.resolve("self", "stadium/m.fpm")), "-");
    EXPECT_EQ(opt(lib.resolve("ping", "stadium/m.fpm")), "-");
    EXPECT_FALSE(lib.groups.contains("moving"));  // no base texture
    // The definition nearest the context wins.
    EXPECT_EQ(lib.group_def("lawn", "other/x/m.fpm")->source, "other/b.gro");
    EXPECT_EQ(lib.group_def("LAWN", "stadium/m.fpm")->source, "stadium/a.gro");
    // Neither definition shares a folder with this context, yet one is still picked: the first.
    EXPECT_EQ(lib.pick_group("lawn", "nowhere.fpm"), 0u);
    // The nearer definition maps to a name that nothing provides. The result is then nothing, with
    // no fall back to the stadium definition, which would have resolved.
    EXPECT_EQ(opt(lib.resolve("lawn", "other/m.fpm")), "-");

    // A name that is an FSH texture and a group: the file, and the group's state.
    EXPECT_EQ(opt(lib.resolve("grass", "stadium/m.fpm")), "stadium/gfx/grass.fsh");
    struct Case {
        std::string_view context;
        bool applies;
    };
    // A group's state reaches only models in the folder of its .gro file or below it. Folders are
    // compared as whole parts, so "stadiumx" is not inside "stadium". This is stricter than
    // pick_group, which accepts a definition sharing no folder.
    for (const auto& c : {Case{"stadium/m.fpm", true}, Case{"Stadium/Sub/m.fpm", true},
                          Case{"stadiumx/m.fpm", false}, Case{"other/m.fpm", false}, Case{"m.fpm", false}}) {
        const auto state = lib.lookup("grass", c.context);
        EXPECT_EQ(state.has_value(), c.applies) << c.context;
        if (state) {
            EXPECT_EQ(state->blend, 7);
        }
        // A .gro file at the root has an empty folder, so its state applies in each of these
        // contexts.
        EXPECT_TRUE(lib.lookup("everywhere", c.context)) << c.context;
    }
    EXPECT_EQ(lib.lookup("everywhere", "x/y.fpm")->alpha_ref, 1);
    // A group with two drawing stages is kept, without a render state.
    ASSERT_TRUE(lib.pick_group("twostage", "stadium/m.fpm"));
    EXPECT_FALSE(lib.lookup("twostage", "stadium/m.fpm"));
    EXPECT_FALSE(lib.lookup("unknown", "stadium/m.fpm"));

    const auto stages = lib.group_stages("Flag", "stadium/m.fpm");
    ASSERT_TRUE(stages);
    EXPECT_EQ(stages->anim->rate, 2.0f);
    ASSERT_EQ(stages->frames.size(), 3u);
    EXPECT_EQ(opt(stages->frames[0]), "stadium/gfx/f1.fsh");
    // No file is called f2. Its slot is kept empty so that frame numbers still match the
    // animation's list.
    EXPECT_EQ(opt(stages->frames[1]), "-");
    EXPECT_EQ(opt(stages->frames[2]), "-");  // frames are not resolved through groups
    // This group has one frame and no UV entry, so there is no animation to return.
    EXPECT_FALSE(lib.group_stages("grass", "stadium/m.fpm"));
}

TEST_F(Library, LoadFshLevelsAndErrors) {
    std::vector<std::vector<std::uint8_t>> levels;
    for (int l = 0; l < 10; ++l) {
        // One byte per pixel, with the level number as its palette index. The sides are shifted
        // without a floor of 1, giving 64, 16 and 4 bytes and then 0 from level 3 on, as 4 >> 3 is
        // 0.
        const auto n = static_cast<std::size_t>((16 >> l) * (4 >> l));
        levels.emplace_back(n, static_cast<std::uint8_t>(l));
    }
    write("deep.fsh", write_fsh({"SHPI", "GIMX", {{"d", {fsh_image_block(0x7B, 16, 4, levels), fsh_grey_palette(16)}}}}));
    write("empty.fsh", write_fsh({"SHPI", "GIMX", {}}));
    auto cut = one_image_fsh(4, 4);
    // The pixels start at 0x30, which is 48, and need 4 * 4 * 4 = 64 bytes; only 12 of them are
    // left.
    cut.resize(60);  // the header fits, the pixels do not
    write("cut.fsh", cut);
    const GameData data = open();

    auto image = load_fsh(data, "DEEP.fsh");
    ASSERT_TRUE(image) << image.error().to_string();
    // The name is the one asked for, not the spelling on disk.
    EXPECT_EQ(image->name, "DEEP.fsh");
    EXPECT_EQ(image->width, 16u);
    EXPECT_EQ(image->height, 4u);
    // Sides halve but stop at 1, and the chain ends at 1 by 1. Ten levels were written, five come
    // back. The last two had no bytes of their own, so below only their size is checked and not
    // their content.
    const std::vector<std::size_t> sizes{16 * 4, 8 * 2, 4 * 1, 2 * 1, 1 * 1};
    ASSERT_EQ(image->levels.size(), sizes.size());
    for (std::size_t l = 0; l < sizes.size(); ++l) ASSERT_EQ(image->levels[l].size(), 4 * sizes[l]) << l;
    for (std::size_t l = 0; l < 3; ++l) EXPECT_EQ(image->levels[l][0], l) << l;  // grey value = level number

    EXPECT_EQ(load_fsh(data, "Empty.fsh").error().to_string(), "Empty.fsh: no images");
    EXPECT_EQ(load_fsh(data, "cut.fsh").error().to_string(), "cut.fsh: read of 64 bytes at 0x30");
    EXPECT_EQ(load_fsh(data, "missing.fsh").error().to_string(), "missing.fsh: not found in the game data");
}

// Sizes give what load_fsh_admitted gives, without the pixels, and decode
// each file once: asked again, they show admit the header's size and give
// the kept outcome, whatever the file holds now. One admit refused the
// first time is not kept: it is decoded when next admitted.
TEST_F(Library, FshSizesDecodeEachFileOnce) {
    write("wide.fsh", one_image_fsh(16, 4));
    auto cut = one_image_fsh(4, 4);
    cut.resize(60);
    write("cut.fsh", cut);
    write("empty.fsh", write_fsh({"SHPI", "GIMX", {}}));
    write("later.fsh", one_image_fsh(8, 2));
    const GameData data = open();
    // One object serves the entire test, as what it keeps between calls is the thing being tested.
    FshSizes sizes;
    struct Case {
        const char* name;
        std::optional<std::pair<std::uint32_t, std::uint32_t>> shown;  // to admit
        std::string error;                                              // or the size below
        std::uint32_t width = 0, height = 0;
    };
    // The truncated file still shows its size, because admit is asked once the header is read and
    // before the pixels are. The empty and missing files fail earlier, so admit is not called.
    const std::vector<Case> cases = {
        {"WIDE.fsh", std::pair{16u, 4u}, "", 16, 4},
        {"cut.fsh", std::pair{4u, 4u}, "cut.fsh: read of 64 bytes at 0x30"},
        {"empty.fsh", std::nullopt, "empty.fsh: no images"},
        {"missing.fsh", std::nullopt, "missing.fsh: not found in the game data"},
    };
    const auto check = [&](const Case& c, std::string_view when) {
        // Stays empty unless admit runs, which tells "not asked" apart from a wrong size.
        std::optional<std::pair<std::uint32_t, std::uint32_t>> shown;
        auto got = sizes.admitted(data, c.name, [&](std::uint32_t w, std::uint32_t h) {
            shown.emplace(w, h);
            return true;
        });
        EXPECT_EQ(shown, c.shown) << c.name << when;
        if (!c.error.empty()) {
            ASSERT_FALSE(got) << c.name << when;
            EXPECT_EQ(got.error().to_string(), c.error) << c.name << when;
            return;
        }
        // The result has two layers: the outer one holds an error, the inner one is empty when
        // admit refused.
        ASSERT_TRUE(got && *got) << c.name << when;
        EXPECT_EQ((*got)->name, c.name) << when;
        EXPECT_EQ(std::pair((*got)->width, (*got)->height), std::pair(c.width, c.height)) << c.name << when;
        EXPECT_TRUE((*got)->levels.empty()) << c.name << when;
    };
    for (const Case& c : cases) check(c, " (first)");
    // The files spoilt in place: what was kept is given.
    for (const char* name : {"wide.fsh", "cut.fsh"}) {
        // Opening for both reading and writing avoids truncation, so the files keep their length
        // and only their first eight bytes change. Decoding them again would meet a ruined header.
        std::ofstream spoil(root_ / name, std::ios::binary | std::ios::in | std::ios::out);
        spoil.write("XXXXXXXX", 8);
    }
    for (const Case& c : cases) check(c, " (kept)");
    // A kept error names the file as each caller asks for it.
    const auto always = [](std::uint32_t, std::uint32_t) { return true; };
    const auto spelt = sizes.admitted(data, "Cut.FSH", always);
    ASSERT_FALSE(spelt);
    EXPECT_EQ(spelt.error().to_string(), "Cut.FSH: read of 64 bytes at 0x30");
    const auto refuse = [](std::uint32_t, std::uint32_t) { return false; };
    // Admit is consulted even for a kept file, and a refusal is a success with nothing inside, not
    // an error.
    auto refused = sizes.admitted(data, "wide.fsh", refuse);
    ASSERT_TRUE(refused);
    EXPECT_FALSE(*refused);
    refused = sizes.admitted(data, "later.fsh", refuse);
    ASSERT_TRUE(refused);
    EXPECT_FALSE(*refused);
    check({"later.fsh", std::pair{8u, 2u}, "", 8, 2}, " (refused before)");
}

// The library draws its files, bytes and groups from the load in scope: a
// file past a limit is left out with the budget's line, groups' text past
// the library's own bound is left out from the first file past it, told,
// and charging another load draws what the reading drew.
TEST_F(Library, ReadsWithinTheLoadsBudget) {
    using kro_formats::LoadBudget;
    using kro_formats::LoadCost;
    using kro_formats::LoadLimits;
    write("a.fsh", one_image_fsh());
    write("b.fsh", one_image_fsh());
    write("c.fsh", one_image_fsh());
    write("g/a.gro", "one { map a }\ntwo { map b }\n");
    write("g/b.gro", "three { map c }\n");
    const GameData data = open();
    // Runs one load with a single cost limited and the other limits left at the game's. The scope
    // is what makes the load draw on this budget, and it ends before the budget does.
    const auto load_within = [&](LoadCost cost, std::uint64_t limit, std::vector<std::string>& lines) {
        LoadLimits limits = LoadLimits::game();
        limits[cost] = limit;
        LoadBudget budget("the test", limits, [&](std::string_view line) { lines.emplace_back(line); });
        const LoadBudget::Scope in_load(budget);
        return TextureLibrary::load(data);
    };
    struct Case {
        LoadCost cost;
        std::uint64_t limit;
        std::vector<std::string> textures, groups;
        std::string line;
    };
    const std::uint64_t fsh_bytes = one_image_fsh().size();
    // Images are read before groups, each in path order. A limit may be met exactly: three images
    // fit in three times their size, and the next file does not. A refused file draws no entries,
    // so with a limit of 1 g/a.gro with its two groups is left out while g/b.gro still fits. In
    // the first case later files are refused as well, but just one line is told.
    const std::vector<Case> cases = {
        {LoadCost::Files, 2, {"a", "b"}, {}, "c.fsh: left out: the test opens more than 2 files"},
        {LoadCost::Files, 4, {"a", "b", "c"}, {"one", "two"}, "g/b.gro: left out: the test opens more than 4 files"},
        {LoadCost::Bytes, 3 * fsh_bytes, {"a", "b", "c"}, {},
         fmt::format("g/a.gro: left out: the test reads more than {} bytes", 3 * fsh_bytes)},
        {LoadCost::Entries, 2, {"a", "b", "c"}, {"one", "two"}, "g/b.gro: left out: the test reads more than 2 entries"},
        {LoadCost::Entries, 1, {"a", "b", "c"}, {"three"}, "g/a.gro: left out: the test reads more than 1 entries"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> lines;
        const TextureLibrary lib = load_within(c.cost, c.limit, lines);
        std::vector<std::string> textures, groups;
        for (const auto& [name, files] : lib.textures) textures.push_back(name);
        for (const auto& [name, defs] : lib.groups) groups.push_back(name);
        // Sorted so that the comparison does not depend on the order the containers are walked in.
        std::sort(textures.begin(), textures.end());
        std::sort(groups.begin(), groups.end());
        EXPECT_EQ(textures, c.textures) << c.line;
        EXPECT_EQ(groups, c.groups) << c.line;
        EXPECT_EQ(lines, std::vector<std::string>{c.line});
    }

    // Read in full, the cost is what a load drew; charging draws it again.
    LoadBudget first("the first");
    // Declared outside the block so that it outlives the scope, which must end before the charge
    // below is measured.
    TextureLibrary lib;
    {
        const LoadBudget::Scope in_load(first);
        lib = TextureLibrary::load(data);
    }
    // Three images and two group files; the entries are the three groups inside them.
    EXPECT_EQ(lib.cost.files, 5u);
    EXPECT_EQ(lib.cost.entries, 3u);
    EXPECT_EQ(lib.cost.bytes, first.used(LoadCost::Bytes));
    LoadBudget second("the second");
    EXPECT_TRUE(lib.charge(second, data));
    for (const LoadCost cost : {LoadCost::Files, LoadCost::Bytes, LoadCost::Entries})
        EXPECT_EQ(second.used(cost), first.used(cost));
    // The blocks of the archives it read are charged too, as a read of them draws them.
    FknlMemberPlan member;
    member.name = "d.fsh";
    member.bytes = one_image_fsh();
    write("arc.ccd", build_fknl(std::vector<FknlMemberPlan>{member}));
    const GameData with_archive = open();
    LoadBudget read_with("the first");
    TextureLibrary archived;
    {
        const LoadBudget::Scope in_load(read_with);
        archived = TextureLibrary::load(with_archive);
    }
    EXPECT_EQ(archived.cost.archives.size(), 1u);
    // Archive blocks are recorded under cost.archives and not in cost.bytes, so the budget has
    // drawn more than cost.bytes. Charging must add both to reach the same total.
    EXPECT_GT(read_with.used(LoadCost::Bytes), archived.cost.bytes);
    LoadBudget charged("the second");
    EXPECT_TRUE(archived.charge(charged, with_archive));
    EXPECT_EQ(charged.used(LoadCost::Bytes), read_with.used(LoadCost::Bytes));
    // Removed so that the next open sees only loose files; the byte bound at the end relies on
    // this.
    fs::remove(root_ / "arc.ccd");

    LoadLimits few = LoadLimits::game();
    // One fewer than the five files the library drew. The charge is refused for the library as a
    // unit, with one line naming it and not a file.
    few[LoadCost::Files] = 4;
    std::vector<std::string> lines;
    LoadBudget small("the small", few, [&](std::string_view line) { lines.emplace_back(line); });
    EXPECT_FALSE(lib.charge(small, data));
    EXPECT_EQ(lines, std::vector<std::string>{"the texture library: left out: the small opens more than 4 files"});

    // Groups' text past the bound: the file that passes it and those after
    // it are left out unread, told once; a load of its own says it itself.
    write("g/c.gro", "four { map a }\n");
    // Grows the file to exactly the bound. Together with the text of g/a.gro, read before it, the
    // sum passes the bound.
    fs::resize_file(root_ / "g/b.gro", MAX_LIBRARY_GROUP_BYTES);
    const GameData big = open();
    // Drops the line told by the small budget, as the same vector is compared again below.
    lines.clear();
    LoadBudget told("the told", LoadLimits::game(), [&](std::string_view line) { lines.emplace_back(line); });
    {
        const LoadBudget::Scope in_load(told);
        lib = TextureLibrary::load(big);
    }
    EXPECT_TRUE(lib.groups.contains("one"));
    EXPECT_FALSE(lib.groups.contains("three"));
    EXPECT_FALSE(lib.groups.contains("four"));
    EXPECT_EQ(lines, std::vector<std::string>{fmt::format(
                         "g/b.gro: the texture groups pass {} bytes: it and the rest are left out", MAX_LIBRARY_GROUP_BYTES)});
    EXPECT_TRUE(told.refused_any());
    // The three images plus the 28 bytes of g/a.gro fit within this. Had the enlarged file been
    // read, its full size would show here.
    EXPECT_LE(told.used(LoadCost::Bytes), 3 * fsh_bytes + 64);
}

}  // namespace
