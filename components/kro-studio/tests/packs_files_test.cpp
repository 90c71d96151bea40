// The packs mode's file work without a window: shaders.ron and stadium.ron
// as written, shader files kept inside the shaders folder, the tuning
// scripts and their check, and the console entry rows.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <random>

#include "kro_os/file.hpp"
#include "kro_packs/shaders.hpp"
#include "kro_packs/stadium.hpp"
#include "kro_sim/console.hpp"
#include "kro_sim/entry_defs.hpp"
#include "kro_studio/packs_build.hpp"
#include "kro_studio/packs_models.hpp"
#include "kro_studio/packs_shaders.hpp"
#include "kro_studio/packs_tuning.hpp"

namespace kro_studio {
namespace {

// Checks the file work of the packs mode by calling its functions and editors directly, with no
// frame drawn. Folder gives each file test a scratch directory: SetUp makes it, the test lays out
// a pack's files under root, and TearDown removes it. The aliases below it and GameProgram are the
// same fixture under other names, so a failure is listed by its subject. An editor is first given
// a folder or file, then its public fields are set as typing would set them and its methods
// called, and the bytes on disk are compared afterwards.
struct Folder : ::testing::Test {
    fs::path root;
    void SetUp() override {
        std::random_device rd;
        // The process id and a random number keep two runs on one machine, or tests run side by
        // side, out of each other's folder.
        root = fs::temp_directory_path() / fmt::format("kro-studio-packs-files-{}-{}", ::getpid(), rd());
        fs::create_directories(root);
    }
    void TearDown() override {
        // The overload that takes an error code does not throw, so a clean-up that fails leaves
        // the test's own result alone.
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    // The outer value() throws on a read that failed; an empty optional inside it becomes
    // "<missing>". A comparison with the expected text then fails with a readable message.
    std::string read(const fs::path& p) { return kro_os::read_text(p).value().value_or("<missing>"); }
};

using ShadersFile = Folder;
using StadiumFile = Folder;
using TuningScripts = Folder;

TEST_F(ShadersFile, IsWrittenByteExactAndReadsBackEqual) {
    // The first list holds material entries (file, texture patterns, material patterns), the
    // second post passes (file, numbers). One entry has an empty pattern list on purpose, to pin
    // that it is written as [] on one line.
    const kro_packs::Shaders shaders{{{"materials/water.wgsl", {"*water*", "sky*"}, {}}},
                                     {{"post/glow.wgsl", {0.5f, 1.0f}}}};
    // Lines inside end in \r\n and the last one in a bare \n, and whole floats keep their ".0".
    // The comparison is byte for byte, so a change of line ending, indent or trailing comma in the
    // writer shows up here.
    const std::string expected =
        "(\r\n"
        "    materials: [\r\n"
        "        (\r\n"
        "            file: \"materials/water.wgsl\",\r\n"
        "            textures: [\r\n"
        "                \"*water*\",\r\n"
        "                \"sky*\",\r\n"
        "            ],\r\n"
        "            materials: [],\r\n"
        "        ),\r\n"
        "    ],\r\n"
        "    post: [\r\n"
        "        (\r\n"
        "            file: \"post/glow.wgsl\",\r\n"
        "            params: [\r\n"
        "                0.5,\r\n"
        "                1.0,\r\n"
        "            ],\r\n"
        "        ),\r\n"
        "    ],\r\n"
        ")\n";
    EXPECT_EQ(shaders_text(shaders).value(), expected);
    ASSERT_EQ(write_shaders(root / "shaders", shaders), std::nullopt);
    EXPECT_EQ(read(root / "shaders" / "shaders.ron"), expected);
    EXPECT_EQ(kro_packs::read_shaders(root / "shaders").value(), shaders);
    // One material with no patterns and no post passes reads back equal.
    const kro_packs::Shaders bare{{{"materials/a.wgsl", {}, {}}}, {}};
    ASSERT_EQ(write_shaders(root / "bare", bare), std::nullopt);
    EXPECT_EQ(kro_packs::read_shaders(root / "bare").value(), bare);
}

TEST_F(ShadersFile, AShaderFileOutsideTheShadersFolderIsRefused) {
    const fs::path folder = root / "shaders";
    fs::create_directories(folder / "post");
    kro_os::save(folder / "post" / "Glow.wgsl", "x").value();
    struct Case {
        const char* file;
        bool ok;
    };
    // A backslash counts as a separator, so "..\\x.wgsl" is refused just as "../x.wgsl" would be.
    // A file that does not exist yet, post/new.wgsl, is accepted, since a path has to be found
    // before a new shader is written. "post/../../x.wgsl" starts inside the folder but climbs out
    // of it: post, back to shaders, then up to the pack.
    const Case cases[] = {{"post/glow.wgsl", true},     {"post\\Glow.wgsl", true},  {"post/new.wgsl", true},
                          {"/etc/passwd", false},       {"../pack.ron", false},     {"post/../../x.wgsl", false},
                          {"..\\x.wgsl", false},        {"C:/x.wgsl", false},       {"", false}};
    for (const Case& c : cases) {
        auto p = shader_file_path(folder, c.file);
        EXPECT_EQ(p.has_value(), c.ok) << c.file;
        if (p) {
            EXPECT_EQ(p->lexically_relative(folder).begin()->string(), "post") << c.file;
        }
    }
    EXPECT_EQ(shader_file_path(folder, "post\\Glow.wgsl").value(), folder / "post" / "Glow.wgsl");

    // Such an entry opens read-only with the error, and is never saved.
    kro_os::save(root / "secret.wgsl", "keep").value();
    // The list writer takes the entry as it stands; the path is judged when the entry is opened.
    // That is why load succeeds below and the error sits in file_error, not in list_error.
    ASSERT_EQ(write_shaders(folder, {{}, {{"../secret.wgsl", {}}}}), std::nullopt);
    ShadersEditor s;
    ASSERT_TRUE(s.load(folder));
    s.open_entry(ShaderList::Post, 0);
    ASSERT_TRUE(s.open);
    ASSERT_TRUE(s.file_error);
    // With file_error set, changed text does not count as unsaved, and save leaves the target
    // alone. Without that, the text typed here would replace a file outside the shaders folder.
    s.text = "changed";
    EXPECT_FALSE(s.unsaved());
    s.save();
    EXPECT_EQ(read(root / "secret.wgsl"), "keep");
}

TEST_F(ShadersFile, AListThatDoesNotParseShowsItsErrorAndIsNeverWrittenOver) {
    const fs::path folder = root / "shaders";
    fs::create_directories(folder);
    // The materials part is well formed and the text breaks off in the post list. A half-read list
    // must not be taken as the whole one, because the next write would drop the rest of the
    // author's file.
    const std::string broken = "(materials: [ (file: \"a.wgsl\", textures: [\"*\"]) ], post: [ oops";
    kro_os::save(folder / "shaders.ron", broken).value();
    ShadersEditor s;
    s.load(folder);
    ASSERT_TRUE(s.list_error);
    EXPECT_TRUE(s.list_error->starts_with((folder / "shaders.ron").string())) << *s.list_error;
    s.new_name = "water";
    // can_make covers the button and the two make calls cover the methods behind it: each refuses
    // by itself, so a caller that skips can_make cannot replace the broken list either.
    EXPECT_FALSE(s.can_make());
    EXPECT_EQ(s.make(ShaderList::Material), std::nullopt);
    EXPECT_EQ(s.make(ShaderList::Post), std::nullopt);
    EXPECT_EQ(read(folder / "shaders.ron"), broken);
}

TEST_F(ShadersFile, NewShadersListEditsMovesAndRemovals) {
    const fs::path folder = root / "shaders";
    ShadersEditor s;
    s.load(folder);
    EXPECT_FALSE(s.list_error) << "a missing shaders.ron is an empty list";
    struct Stem {
        const char* typed;
        std::optional<std::string> stem;
    };
    // Blanks at the ends and the .wgsl ending are taken off before the stem is judged, and the
    // ending comes off repeatedly: "x.wgsl.wgsl" gives x. A stem that is then empty, or holds a
    // blank or a path step, gives no name.
    const Stem stems[] = {{"Glow.wgsl", "Glow"}, {"  water ", "water"}, {"a b", std::nullopt},
                          {".wgsl", std::nullopt}, {"x.wgsl.wgsl", "x"}, {"../x", std::nullopt}};
    for (const Stem& c : stems) EXPECT_EQ(new_shader_stem(c.typed), c.stem) << c.typed;

    // A post pass named like an existing file keeps the file's text.
    fs::create_directories(folder / "post");
    kro_os::save(folder / "post" / "tint.wgsl", "// mine\n").value();
    // Makes below append to the lists and open what they made: tint becomes post[0], Glow the one
    // material and glow2 post[1]. The later steps rely on glow2 being the open entry.
    s.new_name = "tint";
    ASSERT_TRUE(s.make(ShaderList::Post).value().ok);
    EXPECT_EQ(s.text, "// mine\n");
    s.new_name = "Glow.wgsl";
    ASSERT_TRUE(s.make(ShaderList::Material).value().ok);
    EXPECT_EQ(read(folder / "materials" / "Glow.wgsl"), MATERIAL_STARTER);
    EXPECT_EQ(s.text, MATERIAL_STARTER);
    // The lengths are pinned along with the text, so an edit to either starter has to be matched
    // by new numbers here.
    EXPECT_EQ(MATERIAL_STARTER.size(), 305u);
    EXPECT_EQ(POST_STARTER.size(), 213u);
    s.new_name = "glow2";
    s.make(ShaderList::Post);
    EXPECT_EQ(read(folder / "post" / "glow2.wgsl"), POST_STARTER);

    // Fields: the numbers keep what reads, the first eight.
    s.numbers_text = "1, x, 2.5,,3";
    s.edit_numbers();
    EXPECT_EQ(s.lists.post[1].params, (std::vector<float>{1, 2.5f, 3}));
    EXPECT_EQ(parse_params("1,2,3,4,5,6,7,8,9,10").size(), 8u);
    // Each part read whole by the shared float grammar: a "+" sign, overflow
    // to infinity and underflow to zero read; "nan(...)" and hex are skipped.
    struct ParamsCase {
        std::string_view text;
        std::vector<float> want;
    };
    // 1e39 is beyond the largest float (about 3.4e38), so it becomes infinity; 1e-50 is below the
    // smallest subnormal and becomes 0, while 1e-40 is still a subnormal and keeps its value. "1e"
    // and "+-1" start like numbers but are not numbers as a whole, so each is dropped instead of
    // read in part.
    const ParamsCase params_cases[] = {
        {"+2, -0.5, .25", {2.0f, -0.5f, 0.25f}},
        {"1e39, -1e39, 1e-50, 1e-40", {INFINITY, -INFINITY, 0.0f, 1e-40f}},
        {"nan(1), 0x10, 1e, +-1, 4", {4.0f}},
    };
    for (const ParamsCase& c : params_cases) EXPECT_EQ(parse_params(c.text), c.want) << c.text;
    // NaN is checked apart from the table because it is unequal to itself, which would make a
    // comparison of two vectors fail even when the parse is right.
    EXPECT_TRUE(std::isnan(parse_params("NaN").at(0)));
    // Moving up by one swaps glow2 from post[1] to post[0], and the open index must go with it, or
    // later edits would land on tint. The list on disk is compared too, since a move is written at
    // once.
    s.move(-1);
    EXPECT_EQ(s.lists.post[0].file, "post/glow2.wgsl");
    EXPECT_EQ(s.open, (OpenShader{ShaderList::Post, 0}));
    EXPECT_EQ(kro_packs::read_shaders(folder).value(), s.lists);

    // Unsaved text holds the open entry and blocks new shaders.
    s.text += "// more\n";
    s.new_name = "other";
    EXPECT_FALSE(s.can_make());
    // Opening another entry would replace the text in the editor, so the call is ignored while
    // that text is unsaved. The open entry stays post[0] until save has written it.
    s.open_entry(ShaderList::Post, 1);
    EXPECT_EQ(s.open, (OpenShader{ShaderList::Post, 0}));
    EXPECT_TRUE(s.save().ok);
    EXPECT_EQ(read(folder / "post" / "glow2.wgsl"), std::string(POST_STARTER) + "// more\n");

    s.open_entry(ShaderList::Material, 0);
    // Patterns are split at commas and trimmed, and blank parts are dropped: the middle one here
    // would otherwise become an empty pattern.
    s.textures_text = " *water* , , sky* ";
    s.edit_textures();
    EXPECT_EQ(s.lists.materials[0].textures, (std::vector<std::string>{"*water*", "sky*"}));
    s.take_out();
    EXPECT_FALSE(s.open);
    EXPECT_TRUE(kro_packs::read_shaders(folder).value().materials.empty());
    EXPECT_TRUE(fs::exists(folder / "materials" / "Glow.wgsl")) << "the file stays";
}

TEST_F(StadiumFile, IsWrittenByteExactOldOrNew) {
    // Whole floats must come out as 6.0 and 8000.0, not as 6 and 8000. The values also differ from
    // each other by field, so two swapped fields would be seen.
    const kro_packs::Stadium s{true, false, 6.0f, 8000.0f};
    const std::string expected =
        "Stadium(\r\n"
        "    hoops: true,\r\n"
        "    flags: false,\r\n"
        "    sky_scale: 6.0,\r\n"
        "    far: 8000.0,\r\n"
        ")\n";
    EXPECT_EQ(stadium_text(s).value(), expected);
    const fs::path dir = root / "stadiums" / "arena";
    // The result is an optional error: a value means that the write failed, and nullopt that it
    // went through. The writer does not make the stadium's folder itself.
    EXPECT_TRUE(write_stadium(s, dir).has_value()) << "the folder must exist";
    fs::create_directories(dir);
    ASSERT_EQ(write_stadium(s, dir), std::nullopt);
    EXPECT_EQ(read(dir / "stadium.ron"), expected);
    EXPECT_EQ(kro_packs::read_stadium(dir).value(), s);
    for (const auto& entry : fs::directory_iterator(dir))
        EXPECT_EQ(entry.path().filename(), "stadium.ron") << "no temporary file is left";
}

TEST_F(TuningScripts, ListNamesMakingAndTheUnreadableScript) {
    struct Name {
        const char* typed;
        const char* name;
        bool ok;
    };
    // new_script_name only tidies: it trims blanks and takes off leading "tuning/" parts, so
    // "tuning/tuning/a.CLI" becomes a.CLI. Whether the result may be used is a second question, so
    // "../x.cli" passes through the tidying unchanged and is then refused. The ending counts in
    // either case, and an empty part, as in "teams//x.cli", is refused.
    const Name names[] = {{"  match.cli ", "match.cli", true},    {"tuning/tuning/a.CLI", "a.CLI", true},
                          {"teams/Vorne/aim.cli", "teams/Vorne/aim.cli", true}, {"a.txt", "a.txt", false},
                          {"../x.cli", "../x.cli", false},        {".cli", ".cli", true},
                          {"/etc/x.cli", "/etc/x.cli", false},    {"teams//x.cli", "teams//x.cli", false},
                          {"", "", false}};
    for (const Name& n : names) {
        EXPECT_EQ(new_script_name(n.typed), n.name) << n.typed;
        EXPECT_EQ(new_script_name_valid(new_script_name(n.typed)), n.ok) << n.typed;
    }
    // Folders on the way are made as needed: neither tuning nor teams/Vorne exists before this
    // call.
    const fs::path aim = make_script(root, "teams/Vorne/aim.cli");
    EXPECT_EQ(aim, root / "tuning" / "teams" / "Vorne" / "aim.cli");
    EXPECT_EQ(read(aim), NEW_SCRIPT_LINE);
    kro_os::save(root / "tuning" / "z.CLI", "Pitch.GoalHeight 40\n").value();
    kro_os::save(root / "tuning" / "notes.txt", "x").value();
    EXPECT_EQ(make_script(root, "z.CLI"), root / "tuning" / "z.CLI");
    EXPECT_EQ(read(root / "tuning" / "z.CLI"), "Pitch.GoalHeight 40\n") << "an existing script is opened, not made";
    make_script(root, "a.cli");
    std::vector<std::string> labels;
    for (const fs::path& p : tuning_scripts(root)) labels.push_back(script_label(root, p));
    // Scripts directly in tuning come before those in folders under it. A plain sort of the paths
    // would put teams/Vorne/aim.cli before z.CLI. notes.txt is left out by its ending.
    EXPECT_EQ(labels, (std::vector<std::string>{"tuning/a.cli", "tuning/z.CLI", "tuning/teams/Vorne/aim.cli"}));

    // A script that cannot be read opens read-only and is never saved over.
    fs::create_directories(root / "tuning" / "odd.cli");
    TuningEditor t;
    t.open(root / "tuning" / "odd.cli");
    ASSERT_TRUE(t.read_error);
    t.text = "AI.Control 1\n";
    EXPECT_FALSE(t.unsaved());
    t.save();
    EXPECT_TRUE(fs::is_directory(root / "tuning" / "odd.cli"));

    t.open(root / "tuning" / "z.CLI");
    EXPECT_FALSE(t.read_error);
    // Saving does not depend on the script being right: an unknown entry is written like any other
    // line. Finding it is the work of check_script.
    t.text += "Nope.Nothing 1\n";
    EXPECT_TRUE(t.unsaved());
    const SaveOutcome saved = t.save();
    EXPECT_TRUE(saved.ok);
    EXPECT_EQ(saved.message, fmt::format("Saved {}.", (root / "tuning" / "z.CLI").string()));
    EXPECT_FALSE(t.unsaved());
}

// A tuning folder that is a link out of the pack: no script is made there.
TEST_F(TuningScripts, NoScriptIsMadePastALinkOutOfThePack) {
    // The link's target lies beside root, not in it, so TearDown would not remove it; the test
    // does that itself at its end.
    const fs::path outside = root.parent_path() / (root.filename().string() + "-outside");
    fs::create_directories(outside);
    fs::create_directory_symlink(outside, root / "tuning");
    // The path is still returned although no file is made, so a caller cannot take a returned path
    // as proof that the script exists.
    const fs::path made = make_script(root, "match.cli");
    EXPECT_EQ(made, root / "tuning" / "match.cli");
    EXPECT_FALSE(fs::exists(outside / "match.cli"));
    std::error_code ec;
    fs::remove_all(outside, ec);
}

TEST(TuningCheck, BadLinesAreReportedAsTheConsoleReportsThem) {
    EXPECT_TRUE(check_script("").empty());
    const std::string script = "# a comment\nPitch.GoalHeight 40\nNope.Nothing 3\nPitch.GoalHeight tall\n";
    const std::vector<std::string> errors = check_script(script);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0], "unknown console entry Nope.Nothing");
    kro_sim::Console console = kro_sim::Console::create();
    const auto reported = console.run_script(std::string_view(script));
    ASSERT_EQ(reported.size(), 2u);
    EXPECT_EQ(errors[1], reported[1].to_string());
}

TEST(ConsoleEntryRows, FilterTextsAndTheLinesTheyAdd) {
    // shown_entries gives indexes into ENTRY_DEFS, not entries, and leaves out those of scope
    // Ignored. The count changes with the table; the tuning tab's heading in packs_tabs_test.cpp
    // pins the same 603.
    EXPECT_EQ(shown_entries("").size(), 603u);
    EXPECT_EQ(shown_entries("GOALHEIGHT"), shown_entries("goalheight"));
    ASSERT_FALSE(shown_entries("goalheight").empty());
    for (std::size_t i : shown_entries("")) EXPECT_NE(kro_sim::ENTRY_DEFS[i].scope, kro_sim::EntryScope::Ignored);

    struct Num {
        double v;
        const char* text;
    };
    for (const Num& n : {Num{1.0, "1"}, Num{0.5, "0.5"}, Num{150.0, "150"}, Num{-2.25, "-2.25"}})
        EXPECT_EQ(short_number(n.v), n.text);

    // Returns a reference into the table itself, and throws for a name that is gone, so a renamed
    // entry fails with a reason instead of comparing some other row.
    const auto row_of = [](std::string_view name) -> const kro_sim::EntryDef& {
        for (const auto& e : kro_sim::ENTRY_DEFS)
            if (e.name == name) return e;
        throw std::runtime_error("no entry");
    };
    EXPECT_EQ(entry_row_text(row_of("Anim.StreamBufferSize")), "Anim.StreamBufferSize (int = 384)");
    EXPECT_EQ(entry_row_text(row_of("CCS.AAAReload")), "CCS.AAAReload (command)");
    EXPECT_EQ(entry_row_text(row_of("AI.Defense.HandOff.MinWait")), "AI.Defense.HandOff.MinWait (float, a team's)");

    TuningEditor t;
    t.add_entry_line(row_of("Anim.StreamBufferSize"));
    EXPECT_EQ(t.text, "Anim.StreamBufferSize 384\n");
    // Text without a final newline gets one before the new line, or the entry would become part of
    // the comment "# last". A command has no default to write, so its line ends in a blank after
    // the name.
    t.text = "# last";
    t.add_entry_line(row_of("CCS.AAAReload"));
    EXPECT_EQ(t.text, "# last\nCCS.AAAReload \n");
}

TEST(ModelPreviewCamera, TurnKeysAndTheFraming) {
    struct Turn {
        float v;
        std::int32_t key;
    };
    // Turns are rounded to whole numbers with halves going away from zero: 30.5 gives 31 and -30.5
    // gives -31. Converting NaN or 1e20 straight to an integer is undefined in C++, so NaN is
    // mapped to 0 and values out of range to the nearest limit.
    const Turn turns[] = {{30.0f, 30}, {30.4f, 30}, {30.5f, 31}, {-30.5f, -31}, {std::nanf(""), 0}, {1e20f, INT32_MAX},
                          {-1e20f, INT32_MIN}};
    for (const Turn& t : turns) EXPECT_EQ(turn_key(t.v), t.key) << t.v;
    // A model without vertices is framed as the two-unit box round the origin.
    const kro_render::Camera empty = preview_camera(std::nullopt, 0.0f);
    // r is half the diagonal of the box from -1 to 1, about 1.732, which makes d about 3.545. The
    // two factors used for y and z below are the sides of a unit vector, so the eye is d away from
    // the centre: y about 0.737, z about -3.467. The far plane is d + 4r, about 10.47.
    const float r = std::sqrt(3.0f), d = r / 0.34202012f * 0.7f;
    EXPECT_NEAR(empty.eye[0], 0.0f, 1e-5f);
    EXPECT_NEAR(empty.eye[1], 0.2079117f * d, 1e-4f);
    EXPECT_NEAR(empty.eye[2], -0.9781476f * d, 1e-4f);
    EXPECT_FLOAT_EQ(empty.far, d + 4 * r);
    // This box runs from 0 to 2, so its centre is (1, 1, 1). After a quarter turn the camera
    // stands off along x alone, which leaves its z at the centre's 1.
    const kro_render::Camera turned = preview_camera(std::pair{kro_render::Vec3{0, 0, 0}, kro_render::Vec3{2, 2, 2}}, 90);
    EXPECT_GT(turned.eye[0], 1.0f) << "a positive turn moves the camera toward +x";
    EXPECT_NEAR(turned.eye[2], 1.0f, 1e-4f);
}

}  // namespace
}  // namespace kro_studio

namespace kro_studio {
namespace {

using GameProgram = Folder;

TEST_F(GameProgram, IsFoundBesideTheStudioElseInTheBuildTreesGameFolder) {
    const fs::path studio = root / "kro-studio" / "kro-studio";
    fs::create_directories(studio.parent_path());
    auto missing = game_program(studio);
    ASSERT_FALSE(missing);
    // With neither place filled, the message names the path beside the studio, not the one in the
    // build tree.
    EXPECT_TRUE(missing.error().starts_with(fmt::format("{} is not built (", (root / "kro-studio" / "kro-game").string())))
        << missing.error();
    fs::create_directories(root / "kro-game");
    kro_os::save(root / "kro-game" / "kro-game", "x").value();
    EXPECT_EQ(game_program(studio).value(), root / "kro-game" / "kro-game");
    // Both places now hold a game, which shows the order: the one beside the studio wins over
    // ../kro-game/kro-game.
    kro_os::save(root / "kro-studio" / "kro-game", "x").value();
    EXPECT_EQ(game_program(studio).value(), root / "kro-studio" / "kro-game");

    const std::vector<kro_packs::Finding> findings = {{kro_packs::FindingLevel::Warning, "w"},
                                                      {kro_packs::FindingLevel::Error, "e"}};
    // Warnings do not count as problems, so one warning and one error give 1. The tabs use this
    // count to decide whether a build may start.
    EXPECT_EQ(problem_count(findings), 1u);
    fs::path made;
    {
        // The folder belongs to this object, and the closing brace destroys it. The path is copied
        // out first so that it can still be looked up afterwards.
        auto work = WorkFolder::make();
        ASSERT_TRUE(work) << work.error();
        made = work->path();
        EXPECT_TRUE(made.filename().string().starts_with("kro-studio-"));
        kro_os::save(made / "x.kropack", "x").value();
    }
    EXPECT_FALSE(fs::exists(made)) << "the work folder is removed with what is in it";
}

}  // namespace
}  // namespace kro_studio
