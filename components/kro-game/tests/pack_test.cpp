// The pack subcommand end to end on a temporary library, and the pack folder
// check's own findings.
#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <functional>

#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "kro_assets/glb.hpp"
#include "kro_assets/texture.hpp"
#include "kro_game/commands/pack_check.hpp"
#include "kro_game/match/arena.hpp"
#include "kro_game/match/cutscene.hpp"
#include "kro_game/match/fx.hpp"
#include "kro_game/sound/game_sound.hpp"
#include "kro_game/sound/speech.hpp"
#include "kro_hud/draw.hpp"
#include "kro_hud/scene.hpp"
#include "kro_game/match/sim.hpp"
#include "kro_formats/name_hash.hpp"
#include "kro_formats/text_helpers.hpp"
#include "kro_frontend/disc.hpp"
#include "kro_frontend/layout.hpp"
#include "kro_frontend/session.hpp"
#include "kro_formats/load_budget.hpp"
#include "kro_packs/library_lock.hpp"
#include "kro_render/custom.hpp"
#include "kro_render/lib.hpp"
#include "kro_text/vector_font.hpp"
#include "kro_packs/manifest.hpp"
#include "kro_packs/profile.hpp"
#include "kro_audio/library.hpp"
#include "kro_formats/audio.hpp"
#include "kro_testkit/audio_writer.hpp"
#include "kro_testkit/fat_writer.hpp"
#include "kro_testkit/device_guard.hpp"
#include "kro_testkit/fpm_writer.hpp"
#include "kro_testkit/fsh_writer.hpp"
#include "kro_testkit/fx_writer.hpp"
#include "kro_os/print.hpp"
#include "kro_testkit/glb_writer.hpp"
#include "kro_testkit/quicktime_writer.hpp"
#include "kro_testkit/limited_child.hpp"
#include "kro_testkit/pe_writer.hpp"
#include "kro_testkit/png_writer.hpp"
#include "kro_testkit/vso_asm.hpp"
#include "mp4_writer.hpp"
#include "program.hpp"
#include "speech_fixture.hpp"

namespace kro_game_test {
namespace {

struct Library {
    TempDir tmp;
    fs::path lib = tmp.path / "lib";
    fs::path packs = lib / "packs";
    fs::path profile = lib / "profile.ron";
    std::map<std::string, std::string> env{{"HOME", tmp.path.string()},
                                           {"KRO_LIBRARY", lib.string()},
                                           {"KRO_SETTINGS", (tmp.path / "settings.ron").string()}};

    Outcome pack(std::vector<std::string> words) {
        words.insert(words.begin(), "pack");
        return run_game(words, env, tmp.path);
    }
    void install(const std::string& id, const std::string& version = "0.1.0") {
        kro_packs::Pack p = kro_packs::new_manifest(id, "Pack " + id);
        p.version = version;
        write_text(packs / id / "pack.ron", kro_packs::write_manifest(p));
    }
    void store(const std::vector<kro_packs::Entry>& entries) {
        kro_packs::Profile p;
        p.packs = entries;
        ASSERT_TRUE(kro_packs::write_profile(p, profile).has_value());
    }
    std::vector<kro_packs::Entry> stored() {
        auto p = kro_packs::read_profile(profile);
        EXPECT_TRUE(p.has_value()) << p.error();
        return p ? p->packs : std::vector<kro_packs::Entry>{};
    }
};

using E = kro_packs::Entry;

TEST(PackCommand, RunsWithoutAnyGameData) {
    Library w;
    auto env = w.env;
    env["KRO_DATA"] = (w.tmp.path / "nowhere").string();
    const Outcome r = run_game({"pack", "list"}, env);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "no profile, so no packs (the default is " + w.profile.string() + ")\npacks: " +
                         w.packs.string() + "\n");
    EXPECT_EQ(r.err, "");
}

// A profile that is a FIFO or a folder is not read, and pack list says so.
TEST(PackCommand, ListSaysAProfileThatIsNoRegularFileIsNotRead) {
    for (const bool fifo : {true, false}) {
        Library w;
        fs::create_directories(w.lib);
        if (fifo) ASSERT_EQ(::mkfifo(w.profile.c_str(), 0600), 0);
        else fs::create_directory(w.profile);
        const Outcome r = w.pack({"list"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "profile: " + w.profile.string() + ": not a regular file, so no packs\npacks: " +
                             w.packs.string() + "\n");
        EXPECT_EQ(r.err, "");
    }
}

TEST(PackCommand, ListWithoutLibraryFolder) {
    TempDir tmp;
    // No KRO_LIBRARY, APPDATA, XDG_DATA_HOME or HOME: no library folder.
    const Outcome r = run_game({"pack", "list"}, {}, tmp.path);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "no profile, so no packs (the default is (no library folder))\n");
    const Outcome edit = run_game({"pack", "enable", "demo.x"}, {}, tmp.path);
    EXPECT_EQ(edit.status, 1);
    EXPECT_EQ(edit.err, "kro-game: no profile: give --profile FILE (no library folder in this environment)\n");
}

// One line naming what is wrong, then the usage.
TEST(PackCommand, UsageErrorsOfTheSubWords) {
    Library w;
    struct Case {
        std::vector<std::string> words;
        std::string first_line;
    };
    const std::vector<Case> cases = {
        {{}, "kro-game: pack: needs an argument"},
        {{"bogus"}, "kro-game: pack bogus: no such pack command"},
        {{"list", "x"}, "kro-game: pack list: wrong number of arguments (1)"},
        {{"check"}, "kro-game: pack check: wrong number of arguments (0)"},
        {{"new", "dir", "demo.x"}, "kro-game: pack new: wrong number of arguments (2)"},
        {{"enable"}, "kro-game: pack enable: wrong number of arguments (0)"},
        {{"top", "a", "b"}, "kro-game: pack top: wrong number of arguments (2)"},
        {{"migrate", "a", "b"}, "kro-game: pack migrate: wrong number of arguments (2)"},
        {{"build"}, "kro-game: pack build: wrong number of arguments (0)"},
        {{"install"}, "kro-game: pack install: wrong number of arguments (0)"},
    };
    for (const Case& c : cases) {
        const Outcome r = w.pack(c.words);
        EXPECT_EQ(r.status, 2) << fmt_args(c.words);
        EXPECT_TRUE(r.err.starts_with(c.first_line + "\nusage:\n")) << fmt_args(c.words) << r.err;
    }
}

TEST(PackCommand, NewWritesAManifestOnce) {
    Library w;
    write_text(w.tmp.path / "work/keep.txt", "mine");
    Outcome r = w.pack({"new", "work", "demo.new", "My", "New", "Pack"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "made demo.new in work\n");
    auto made = kro_packs::read_manifest(w.tmp.path / "work");
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ(made->pack.name, "My New Pack");
    EXPECT_EQ(read_text(w.tmp.path / "work/keep.txt"), "mine");

    r = w.pack({"new", "work", "demo.new", "Again"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kro-game: work: a pack is there already\n");
    r = w.pack({"new", "other", "Bad Id", "Name"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.starts_with("kro-game: ")) << r.err;
    EXPECT_FALSE(fs::exists(w.tmp.path / "other/pack.ron"));
}

TEST(PackCommand, EnableDisableTopEditTheProfile) {
    Library w;
    w.install("demo.a");
    w.install("demo.b");
    w.install("demo.c");
    w.store({{"demo.a", true}, {"demo.b", false}});

    struct Step {
        std::vector<std::string> words;
        std::vector<E> after;
    };
    const Step steps[] = {
        {{"enable", "demo.b"}, {{"demo.a", true}, {"demo.b", true}}},
        {{"disable", "demo.a"}, {{"demo.a", false}, {"demo.b", true}}},
        {{"disable", "demo.c"}, {{"demo.c", false}, {"demo.a", false}, {"demo.b", true}}},
        {{"top", "demo.b"}, {{"demo.b", true}, {"demo.c", false}, {"demo.a", false}}},
        {{"enable", "demo.c"}, {{"demo.b", true}, {"demo.c", true}, {"demo.a", false}}},
    };
    for (const Step& s : steps) {
        const Outcome r = w.pack(s.words);
        ASSERT_EQ(r.status, 0) << fmt_args(s.words) << r.err;
        EXPECT_EQ(r.out, "profile: " + w.profile.string() + "\n");
        EXPECT_EQ(w.stored(), s.after) << fmt_args(s.words);
    }
    const Outcome missing = w.pack({"enable", "demo.zz"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "kro-game: demo.zz: not installed in " + w.packs.string() + "\n");
}

TEST(PackCommand, ListShowsProfileOrderThenPacksNotInTheProfile) {
    Library w;
    w.install("demo.z");
    w.install("demo.a", "1.2.0");
    write_text(w.packs / "demo.a/disc/data/x.txt", "x");
    write_text(w.packs / "demo.z/disc/data/x.txt", "x");
    w.install("demo.unlisted");
    w.store({{"demo.z", true}, {"demo.gone", false}, {"demo.a", true}});
    const Outcome r = w.pack({"list"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> lines = lines_of(r.out);
    EXPECT_EQ(lines, (std::vector<std::string>{
                        "profile: " + w.profile.string(),
                        "packs: " + w.packs.string(),
                        "  on  demo.z 0.1.0 \"Pack demo.z\": disc",
                        "  off demo.gone (not installed)",
                        "  on  demo.a 1.2.0 \"Pack demo.a\": disc",
                        "  off demo.unlisted 0.1.0 \"Pack demo.unlisted\" (not in the profile)",
                        "overlaps (the first pack wins):",
                        "  disc/data/x.txt: demo.z over demo.a",
                    }))
        << r.out;
}

// A manifest's name is printed with its control characters escaped: one
// line per pack, whatever the name holds.
TEST(PackCommand, ListEscapesTheControlsOfAManifestsName) {
    Library w;
    kro_packs::Pack p = kro_packs::new_manifest("demo.evil", "Evil\x1b[2J\n  on  demo.fake 9.9.9\xe2\x80\xae");
    write_text(w.packs / "demo.evil" / "pack.ron", kro_packs::write_manifest(p));
    w.store({{"demo.evil", true}});
    const Outcome r = w.pack({"list"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines_of(r.out), (std::vector<std::string>{
                                   "profile: " + w.profile.string(),
                                   "packs: " + w.packs.string(),
                                   "  on  demo.evil 0.1.0 \"Evil\\x1b[2J\\x0a  on  demo.fake 9.9.9\\u{202e}\": "
                                   "nothing the remaster reads",
                               }))
        << r.out;
}

// The active set's warnings begin with those of its own scan of the packs
// folder: each problem is shown once, the scan's first.
TEST(PackCommand, ListShowsEachProblemOnce) {
    Library w;
    w.install("demo.a");
    write_text(w.packs / "broken/pack.ron", "(");
    w.store({{"demo.a", true}, {"demo.gone", true}});
    const Outcome r = w.pack({"list"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> problems;
    for (const std::string& line : lines_of(r.out))
        if (line.starts_with("problem: ")) problems.push_back(line);
    ASSERT_EQ(problems.size(), 2u) << r.out;
    EXPECT_TRUE(problems[0].starts_with("problem: " + (w.packs / "broken").string())) << problems[0];
    EXPECT_EQ(problems[1], "problem: demo.gone: listed in the profile but not installed");
    // Not told again on standard error at start-up.
    EXPECT_EQ(r.err.find("demo.gone"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("broken"), std::string::npos) << r.err;
}

// The stored profile is never replaced by one built from an empty base.
TEST(PackCommand, EditingKeepsAStoredProfileThatWasNotRead) {
    Library w;
    w.install("demo.a");
    w.install("demo.b");
    w.store({{"demo.a", true}, {"demo.b", false}});
    Outcome r = run_game({"--no-packs", "pack", "enable", "demo.b"}, w.env);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(w.stored(), (std::vector<E>{{"demo.a", true}, {"demo.b", true}}));

    const std::string broken = "Profile(packs: [oops";
    write_text(w.profile, broken);
    r = w.pack({"top", "demo.a"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(lines_of(r.err).size(), 2u) << r.err;  // the start-up's "; no packs" line, then the refusal
    EXPECT_TRUE(r.err.ends_with("; the profile is left as it is\n")) << r.err;
    EXPECT_EQ(read_text(w.profile), broken);
}

TEST(PackCommand, MigrateMakesTwoPacksOnceAndNeverTwice) {
    Library w;
    const fs::path from = w.tmp.path / "remastered";
    write_text(from / "textures.txt", "# none\n");
    write_text(from / "pngs/a.png", std::string(1'400'000, 'x'));
    write_text(from / "stadiums/tkq_sum/stadium.glb", "glb");
    w.store({{"local.tkqsum-test", true}, {"demo.a", true}});
    Outcome r = w.pack({"migrate"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> lines = lines_of(r.out);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines.front(), "local.remastered: " + (w.packs / "local.remastered").string() + " (1 MB)");
    EXPECT_EQ(lines[lines.size() - 2], "profile: " + w.profile.string());
    EXPECT_EQ(lines.back(), "remastered is left as it was; the game reads the packs now");
    EXPECT_EQ(read_text(w.packs / "local.remastered/textures/textures.txt"), "# none\n");
    EXPECT_TRUE(fs::exists(w.packs / "local.tkqsum-test/stadiums/tkq_sum/stadium.glb"));
    EXPECT_EQ(w.stored(), (std::vector<E>{{"local.remastered", true}, {"demo.a", true}, {"local.tkqsum-test", false}}));

    const auto before = read_text(w.profile);
    r = w.pack({"migrate", "remastered"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "local.remastered: " + (w.packs / "local.remastered").string() +
                         " is there already (delete it to migrate again)\nlocal.tkqsum-test: " +
                         (w.packs / "local.tkqsum-test").string() + " is there already (delete it to migrate again)\n");
    EXPECT_EQ(read_text(w.profile), before);

    r = w.pack({"migrate", "nowhere"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.ends_with("\nkro-game: nowhere: no such folder\n")) << r.err;
}

// Every pack command that writes the library waits for no one: held by
// another program (a launcher window), it names the holder in one line and
// leaves the profile as it is.
TEST(PackCommand, WritersOfTheLibraryTakeItsHold) {
    Library w;
    w.install("demo.a");
    w.store({{"demo.a", false}});
    const std::string before = read_text(w.profile);
    auto held = kro_packs::hold_folder(w.lib);
    ASSERT_TRUE(held) << held.error();
    const std::string comm(kro_formats::text::ascii_trim(read_text(fmt::format("/proc/{}/comm", ::getpid()))));
    const std::string line =
        fmt::format("kro-game: the library {} is in use by {} (process {})\n", w.lib.string(), comm, ::getpid());
    const std::vector<std::vector<std::string>> commands = {
        {"install", (w.tmp.path / "p.kropack").string()}, {"enable", "demo.a"}, {"disable", "demo.a"},
        {"top", "demo.a"}, {"migrate", w.tmp.path.string()}};
    for (const auto& words : commands) {
        const Outcome r = w.pack(words);
        EXPECT_EQ(r.status, 1) << words[0];
        EXPECT_EQ(r.err, line) << words[0];
        EXPECT_EQ(read_text(w.profile), before) << words[0];
    }
    held = std::unexpected(std::string("let go"));
    const Outcome r = w.pack({"enable", "demo.a"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(w.stored(), (std::vector<E>{{"demo.a", true}}));
}

// The launcher lends its hold to the programs it starts (the studio, the
// game): the descriptor, inherited, and its number in the environment. Such
// a program writes the library; one given only the name is refused.
TEST(PackCommand, AHoldLentByTheStarterLetsItsProgramWrite) {
    Library w;
    w.install("demo.a");
    w.store({{"demo.a", false}});
    auto held = kro_packs::hold_folder(w.lib);
    ASSERT_TRUE(held) << held.error();
    // Both are inherited by the game: the holder's own and one opened afresh.
    const kro_os::Fd lent(::fcntl(held->get(), F_DUPFD, 10));
    const kro_os::Fd afresh(::open(w.lib.c_str(), O_RDONLY | O_DIRECTORY));
    ASSERT_GE(lent.get(), 0);
    ASSERT_GE(afresh.get(), 0);
    const std::string comm(kro_formats::text::ascii_trim(read_text(fmt::format("/proc/{}/comm", ::getpid()))));
    const std::string refusal =
        fmt::format("kro-game: the library {} is in use by {} (process {})\n", w.lib.string(), comm, ::getpid());

    w.env[std::string(kro_packs::LENT_HOLDS_ENV)] = std::to_string(afresh.get());
    Outcome r = w.pack({"enable", "demo.a"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, refusal);
    EXPECT_EQ(w.stored(), (std::vector<E>{{"demo.a", false}}));

    w.env[std::string(kro_packs::LENT_HOLDS_ENV)] = std::to_string(lent.get());
    r = w.pack({"enable", "demo.a"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(w.stored(), (std::vector<E>{{"demo.a", true}}));
}

TEST(PackCommand, BuildBesideTheFolderThenInstallOnTop) {
    Library w;
    w.install("demo.old");
    w.store({{"demo.old", true}});
    const fs::path folder = w.tmp.path / "work/pk";
    write_text(folder / "pack.ron", kro_packs::write_manifest(kro_packs::new_manifest("demo.built", "Built")));
    write_bytes(folder / "stadiums/meadow/arena.glb", kro_testkit::glb_of_triangles(1, 1));  // a warning only
    write_text(folder / "disc/data/x.png", std::string(1'460'000, 'x'));  // stored whole

    Outcome r = w.pack({"build", "work/pk"});
    ASSERT_EQ(r.status, 0) << r.err;
    const fs::path archive = fs::canonical(w.tmp.path / "work") / "demo.built-0.1.0.kropack";
    EXPECT_TRUE(r.out.ends_with("ok\nbuilt " + archive.string() + " (1.5 MB)\n")) << r.out;
    EXPECT_NE(r.out.find("  warning: "), std::string::npos);

    r = w.pack({"install", archive.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "installed demo.built 0.1.0 into " + (w.packs / "demo.built").string() +
                         ", on at the top\nprofile: " + w.profile.string() + "\n");
    EXPECT_EQ(w.stored(), (std::vector<E>{{"demo.built", true}, {"demo.old", true}}));
    EXPECT_EQ(read_text(w.packs / "demo.built/disc/data/x.png").size(), 1'460'000u);

    // With --out, into the folder given; an error finding builds nothing.
    fs::create_directories(w.tmp.path / "out");
    r = w.pack({"build", "work/pk", "--out", "out"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(w.tmp.path / "out/demo.built-0.1.0.kropack"));
    write_text(folder / "stadiums/empty/readme.txt", "");
    fs::remove(w.tmp.path / "out/demo.built-0.1.0.kropack");
    r = w.pack({"build", "work/pk", "--out", "out"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(r.out.ends_with("not ok\n")) << r.out;
    EXPECT_FALSE(fs::exists(w.tmp.path / "out/demo.built-0.1.0.kropack"));
}

// A pack folder with one thing wrong in every part this check tries.
TEST(PackCheck, FindingsOfEveryPartInOrder) {
    Library w;
    const fs::path p = w.tmp.path / "pk";
    kro_packs::Pack manifest = kro_packs::new_manifest("demo.check", "Check");
    manifest.kind = kro_packs::Kind::Gameplay;
    write_text(p / "pack.ron", kro_packs::write_manifest(manifest));
    write_text(p / "models/ball.glb", "");
    write_text(p / "textures/textures.txt", "a.png = Grass\na.png = Pitch\n");
    write_text(p / "tuning/TEAM.CLI", "no_such_entry 1\n");
    write_text(p / "tuning/teams/loose.cli", "not_run 1\n");
    write_text(p / "tuning/teams/red/r.cli", "red_entry 1\n");
    write_text(p / "looks/note.txt", "note");
    write_text(p / "looks/night.ron", "(sun: NaN)");
    fs::create_directories(p / "looks/sub");
    // Past what the game reads of a look: refused as the game refuses it.
    write_text(p / "looks/wide.ron", "(sun: 2.5)" + std::string(std::size_t{1} << 20, ' '));
    write_text(p / "hud/match.ron", "()");
    write_text(p / "hud/Match.ron", "()");
    write_text(p / "stadiums/empty/grass.png", "");
    write_text(p / "stadiums/arena/arena.GLB", "");
    write_text(p / "stadiums/file.txt", "");
    write_text(p / "fonts.txt", "Fam = nosuch.ttf\n");
    write_text(p / "shaders/shaders.ron", R"((post: [(file: "bad.wgsl"), (file: "Empty.WGSL")]))");
    write_text(p / "shaders/bad.wgsl",
               "@fragment\nfn fs_main(in: PostIn) -> @location(0) vec4<f32> {\n    let x = undeclared_name;\n"
               "    return picture_at(in.uv);\n}\n");
    write_text(p / "shaders/empty.wgsl", "");

    const Outcome r = run_game({"--data", (w.tmp.path / "nowhere").string(), "pack", "check", "pk"}, w.env, w.tmp.path);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    const std::string slash(1, fs::path::preferred_separator);
    const std::string expected =
        "demo.check 0.1.0 \"Check\": fonts, hud, look, model, shader, stadium, texture, tuning\n"
        "  warning: the models are not checked: no game data (--data)\n"
        "  error: fonts.txt: pk/nosuch.ttf: no such font file\n"
        "  error: pk/textures/a.png: no such PNG (for grass and 1 more)\n"
        "  error: pk/tuning/TEAM.CLI: unknown console entry no_such_entry\n"
        "  error: pk/tuning/teams/red/r.cli: unknown console entry red_entry\n"
        "  error: shaders/bad.wgsl: line 3:13: unresolved value 'undeclared_name'\n"
        "  error: shaders/Empty.WGSL: no `@fragment fn fs_main`\n"
        "  error: pk/looks/night.ron: 1:7-1:10: `sun` is not a finite number\n"
        "  error: pk/looks/note.txt: 1:1-1:5: Expected struct `Settings` but found `note`\n"
        "  error: pk/looks/sub: Is a directory\n"
        "  error: pk/looks/wide.ron: file is larger than 1048576 bytes\n"
        "  warning: pk/hud/Match.ron: not a HUD scene the game draws (match, challenge)\n"
        "  warning: pk/stadiums/arena: no stadium.glb (the arena)\n"
        "  error: pk/stadiums/arena/arena.GLB: not a GLB file\n"
        "  error: pk/stadiums/empty: no .glb scenery\n"
        "  error: pk/stadiums/file.txt: no .glb scenery\n"
        "not ok\n";
    EXPECT_EQ(r.out, expected);
}

// Scenery the match would leave out (files each under one model's cap that
// together pass the scene's) fails the check, naming the file past the cap;
// a stadium whose scenery fits passes. In a child limited in CPU time.
TEST(PackCheck, ScenerySharesTheScenesDrawWork) {
    Library w;
    const fs::path p = w.tmp.path / "pk";
    write_text(p / "pack.ron", kro_packs::write_manifest(kro_packs::new_manifest("demo.heavy", "Heavy")));
    write_heavy_scenery(p / "stadiums/heavy");
    write_bytes(p / "stadiums/light/stadium.glb", kro_testkit::glb_of_triangles(1, HEAVY_TRIANGLES));
    const auto run = [&] {
        const Outcome r = w.pack({"check", "pk"});
        const fs::path heavy = fs::path("pk") / "stadiums/heavy";
        const std::string expected = "demo.heavy 0.1.0 \"Heavy\": stadium\n  warning: " + heavy.string() +
                                     ": no stadium.glb (the arena)\n  error: " + (heavy / "s08.glb").string() +
                                     ": the scene's models hold more than 2097152 triangles: not drawn\nnot ok\n";
        if (r.status == 1 && r.out == expected) return 0;
        std::fprintf(stderr, "status %d\n%s%s", r.status, r.out.c_str(), r.err.c_str());
        return 1;
    };
    EXPECT_EXIT(kro_testkit::run_limited({.cpu_seconds = 120}, run), ::testing::ExitedWithCode(0), "");
}

// Scenery files each within a file's pictures whose pictures together pass
// the scene's texels fail the check, naming the file past them: sixteen of
// 4096 x 4096 fill the scene, the arena's one texel after them does not
// fit. In a child
// limited in address space and CPU time.
TEST(PackCheck, SceneryPicturesShareTheScenesTexels) {
    Library w;
    const fs::path p = w.tmp.path / "pk";
    write_text(p / "pack.ron", kro_packs::write_manifest(kro_packs::new_manifest("demo.pictured", "Pictured")));
    // Distinct 4096 x 4096 pictures fill the scene's texels; forty files
    // showing one such picture take one picture's.
    const std::uint32_t fill = static_cast<std::uint32_t>(kro_render::MAX_REPLACEMENT_TEXELS / (4096 * 4096));
    for (const bool distinct : {true, false}) {
        for (std::uint32_t i = 0; i < (distinct ? fill : 40u); ++i)
            write_bytes(p / fmt::format("stadiums/big/p{:02}.glb", i),
                        kro_testkit::glb_of_triangles(1, 1, 0xff00ff00u + (distinct ? i : 0u), 4096));
        write_bytes(p / "stadiums/big/stadium.glb", kro_testkit::glb_of_triangles(1, 1));
        const auto run = [&] {
            const Outcome r = w.pack({"check", "pk"});
            const fs::path big = fs::path("pk") / "stadiums/big";
            const std::string expected =
                "demo.pictured 0.1.0 \"Pictured\": stadium\n" +
                (distinct ? "  error: " + (big / "stadium.glb").string() +
                                fmt::format(": the scene's models hold more than {} texels of pictures: not drawn\nnot ok\n",
                                            kro_render::MAX_REPLACEMENT_TEXELS)
                          : std::string("ok\n"));
            if (r.status == (distinct ? 1 : 0) && r.out == expected) return 0;
            std::fprintf(stderr, "status %d\n%s%s", r.status, r.out.c_str(), r.err.c_str());
            return 1;
        };
        EXPECT_EXIT(kro_testkit::run_limited({.address_space = std::uint64_t{3} << 30, .cpu_seconds = 120}, run),
                    ::testing::ExitedWithCode(0), "")
            << distinct;
    }
}

// A pack's texture list may reach anywhere in the pack, not out of it; and
// a FIFO where a file is expected is refused at once rather than waited on.
TEST(PackCheck, TextureListBoundedByThePackRootAndFifosRefused) {
    Library w;
    const fs::path p = w.tmp.path / "pk";
    write_text(p / "pack.ron", kro_packs::write_manifest(kro_packs::new_manifest("demo.tex", "Tex")));
    write_text(p / "textures/textures.txt", "../pngs/grass.png = Grass\n");
    write_bytes(p / "pngs/grass.png", kro_testkit::write_png_rgba(1, 1, {0, 0, 0, 255}));
    Outcome r = run_game({"pack", "check", "pk"}, w.env, w.tmp.path);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // pngs/ is no part of its own; the list reaches it.
    const std::string pngs = "  warning: pngs: not a part the remaster reads (it is left alone)\n";
    EXPECT_EQ(r.out, "demo.tex 0.1.0 \"Tex\": texture\n" + pngs + "ok\n");

    write_text(p / "textures/textures.txt", "../../grass.png = Grass\n");
    r = run_game({"pack", "check", "pk"}, w.env, w.tmp.path);
    EXPECT_EQ(r.status, 1);
    const std::string list = (fs::path("pk") / "textures/textures.txt").string();
    EXPECT_EQ(r.out, "demo.tex 0.1.0 \"Tex\": nothing the remaster reads\n" + pngs + "  error: " + list +
                         ": line 1: ../../grass.png is outside the pack\nnot ok\n");

    write_text(p / "textures/textures.txt", "../pngs/grass.png = Grass\n");
    fs::create_directories(p / "looks");
    ASSERT_EQ(::mkfifo((p / "looks/pipe").c_str(), 0600), 0);
    r = run_game({"pack", "check", "pk"}, w.env, w.tmp.path);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "demo.tex 0.1.0 \"Tex\": texture\n" + pngs + "  error: " + (fs::path("pk") / "looks/pipe").string() +
                         ": not a regular file\nnot ok\n");
}

// A link whose target lies outside the pack, or is gone, is an error of the
// check, named by the link's path, and told once even where a part names the
// file behind it (a shader of shaders.ron); a link within the pack is none.
TEST(PackCheck, LinksOutOfThePackAreErrors) {
    constexpr const char* OUT = "a link to a place outside the pack";
    constexpr const char* NOTHING = "a link to nothing";
    struct Case {
        const char* name;
        std::function<void(const fs::path& pack, const fs::path& outside)> make;
        std::vector<std::pair<std::string, std::string>> links;  // relative to the pack, in path order, and why
    };
    const auto shaders_naming = [](const fs::path& p, const char* file) {
        write_text(p / "shaders/shaders.ron", fmt::format("(post: [(file: \"{}\")])", file));
    };
    const Case cases[] = {
        {"a folder outside", [](const fs::path& p, const fs::path& o) { fs::create_directory_symlink(o, p / "stadiums"); },
         {{"stadiums", OUT}}},
        {"a file outside, deep",
         [](const fs::path& p, const fs::path& o) {
             fs::create_directories(p / "looks/sub");
             fs::create_symlink(o / "note.txt", p / "looks/sub/far.txt");
         },
         {{"looks/sub/far.txt", OUT}}},
        {"a relative way out",
         [](const fs::path& p, const fs::path&) { fs::create_symlink("../outside/note.txt", p / "rel.txt"); },
         {{"rel.txt", OUT}}},
        {"gone", [](const fs::path& p, const fs::path&) { fs::create_symlink("nowhere.txt", p / "gone.txt"); },
         {{"gone.txt", NOTHING}}},
        {"a shader gone",
         [&](const fs::path& p, const fs::path&) {
             shaders_naming(p, "Gone.wgsl");
             fs::create_symlink("nowhere.wgsl", p / "shaders/gone.wgsl");
         },
         {{"shaders/gone.wgsl", NOTHING}}},
        {"a shader outside",
         [&](const fs::path& p, const fs::path& o) {
             shaders_naming(p, "far.wgsl");
             fs::create_symlink(o / "note.txt", p / "shaders/far.wgsl");
         },
         {{"shaders/far.wgsl", OUT}}},
        {"inside", [](const fs::path& p, const fs::path&) { fs::create_symlink("pack.ron", p / "same.ron"); }, {}},
        // The game's data passes links over: one inside the disc folder is no file of it.
        {"inside the disc folder",
         [](const fs::path& p, const fs::path&) {
             write_text(p / "disc/root/a.txt", "a");
             fs::create_symlink("a.txt", p / "disc/root/b.txt");
         },
         {{"disc/root/b.txt", "a link in the disc folder, which the game's data does not follow"}}},
        {"gone, inside the disc folder",
         [](const fs::path& p, const fs::path&) {
             fs::create_directories(p / "disc");
             fs::create_symlink("nowhere.txt", p / "disc/gone.txt");
         },
         {{"disc/gone.txt", NOTHING}}},
    };
    for (const Case& c : cases) {
        Library w;
        const fs::path p = w.tmp.path / "pk", outside = w.tmp.path / "outside";
        write_text(p / "pack.ron", kro_packs::write_manifest(kro_packs::new_manifest("demo.links", "Links")));
        write_text(outside / "note.txt", "note");
        c.make(p, outside);
        std::vector<std::string> expected;
        for (const auto& [link, why] : c.links) expected.push_back("  error: " + (fs::path("pk") / link).string() + ": " + why);
        const Outcome r = run_game({"pack", "check", "pk"}, w.env, w.tmp.path);
        // The lines of links, and of files named yet not there.
        std::vector<std::string> reported;
        for (const std::string& line : lines_of(r.out))
            if (line.find(": a link ") != std::string::npos || line.find("not there") != std::string::npos)
                reported.push_back(line);
        EXPECT_EQ(reported, expected) << c.name << "\n" << r.out;
        EXPECT_EQ(r.status, c.links.empty() ? 0 : 1) << c.name << "\n" << r.out;
        EXPECT_TRUE(r.out.ends_with(c.links.empty() ? "\nok\n" : "\nnot ok\n")) << c.name << "\n" << r.out;
    }
}

TEST(PackCheck, ManifestAloneIsOkAndAMissingManifestIsFatal) {
    Library w;
    write_text(w.tmp.path / "bare/pack.ron", kro_packs::write_manifest(kro_packs::new_manifest("demo.bare", "Bare")));
    Outcome r = w.pack({"check", "bare"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "demo.bare 0.1.0 \"Bare\": nothing the remaster reads\nok\n");
    r = w.pack({"check", "nothing-here"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.starts_with("kro-game: nothing-here")) << r.err;
    EXPECT_EQ(lines_of(r.err).size(), 1u);
}

TEST(PackCheck, HudScenesAndEffectsPastTheGamesBudgetsFailTheCheck) {
    // The check reads and draws what the game would, under the same caps: a
    // pack the game would cut is not ok, one within them is.
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;
        std::vector<std::string> errors;  // in order; none: ok
    };
    std::string uses;
    for (int i = 0; i < 100000; ++i) uses += "{a}";
    const std::string long_name =
        "(params: [(name: \"a\", value: Text(\"" + std::string(100000, 'a') + "\"))], elements: [(kind: Image(Image(texture: \"" +
        uses + "\")))])";
    std::string keys;
    for (int i = 0; i < 300; ++i) keys += fmt::format("({}.0, 0.0), ", i);
    const std::string many_keys = "(elements: [(drivers: [(keys: [" + keys + "])])])";
    std::vector<std::pair<std::string, std::string>> pots;
    for (int f = 0; f < 5; ++f) {
        std::vector<kro_testkit::FxBlockPlan> blocks = {{"BEHAVIOUR", "b", {{"emission_rate_base", "1e9"}}}};
        for (int i = 0; i < 1024; ++i)
            blocks.push_back({"DESCRIPTOR",
                              fmt::format("d{}", i),
                              {{"behaviour", "b"}, {"locator_parent", "actor"}, {"trigger_node", "always_on"}}});
        pots.emplace_back(fmt::format("disc/stadium/Common/fx/p{}.pot", f), kro_testkit::fx_blocks(blocks));
    }
    const std::string small_fx = kro_testkit::fx_blocks(
        {{"BEHAVIOUR", "b", {{"emission_rate_base", "30"}}},
         {"DESCRIPTOR", "d", {{"behaviour", "b"}, {"locator_parent", "actor"}, {"trigger_node", "always_on"}}}});
    // A picture whose header claims 65535 x 65535 texels, in a file of a few bytes.
    std::vector<std::uint8_t> huge_fsh = kro_testkit::write_fsh(
        {"SHPI", "G264", {{"fxtx", {kro_testkit::fsh_image_block(0x7D, 4, 4, {std::vector<std::uint8_t>(64)})}}}});
    const std::size_t block = huge_fsh[20] | huge_fsh[21] << 8 | huge_fsh[22] << 16 | std::size_t{huge_fsh[23]} << 24;
    for (std::size_t i = 4; i < 8; ++i) huge_fsh[block + i] = 0xFF;
    const std::string huge_picture(huge_fsh.begin(), huge_fsh.end());
    const std::string huge_fx =
        kro_testkit::fx_blocks({{"MATERIAL", "m", {{"texture", "huge"}}}, {"GEOM", "g", {{"material", "m"}}}});
    // A scene of 600 pictures: one file under as many spellings, or as many names.
    const auto scene_of = [](const std::function<std::string(int)>& name) {
        std::string text = "(elements: [";
        for (int i = 0; i < 600; ++i)
            text += fmt::format("(kind: Image(Image(texture: \"{}\")), position: (0, 0), size: (8, 8)), ", name(i));
        return text + "])";
    };
    const std::string spellings = scene_of([](int i) {
        std::string word = "abcdefghij";
        for (int b = 0; b < 10; ++b)
            if (i >> b & 1) word[b] = static_cast<char>(word[b] - 'a' + 'A');
        return word;
    });
    const std::vector<std::uint8_t> small_picture = kro_testkit::write_fsh(
        {"SHPI", "G264", {{"pict", {kro_testkit::fsh_image_block(0x7D, 4, 4, {std::vector<std::uint8_t>(64)})}}}});
    const std::vector<Case> cases = {
        {"within the budgets", {{"hud/match.ron", "()"}, {"disc/stadium/Common/fx/a.pot", small_fx}}, {}},
        // The rings' model is the hoops', which the disc need not hold.
        {"the challenge's ring group, no hoops on the disc",
         {{"disc/stadium/Common/fx/r.gro", kro_testkit::fx_groups({{"q_ring_00", {{"map ring"}}}})}},
         {}},
        {"one HUD picture under 600 spellings, one file of the HUD's",
         {{"hud/match.ron", spellings}, {"disc/root/HUD/abcdefghij.fsh", std::string(small_picture.begin(), small_picture.end())}},
         {}},
        {"600 names of HUD pictures, past the HUD's files",
         {{"hud/match.ron", scene_of([](int i) { return fmt::format("p{}", i); })},
          {"disc/root/HUD/p0.fsh", std::string(small_picture.begin(), small_picture.end())}},
         {"HUD: more than 512 textures: the rest are not drawn"}},
        {"an effect's picture past the match's texels, left out undecoded",
         {{"disc/stadium/Common/fx/a.got", huge_fx}, {"disc/stadium/Common/fx/huge.fsh", huge_picture}},
         {fmt::format("stadium/Common/fx/huge.fsh: left out: the match holds more than {} texels of pictures",
                      kro_formats::MAX_LOAD_TEXELS)}},
        // A picture named by a number of play that takes many values.
        {"a HUD picture named by a gauge",
         {{"hud/match.ron", "(elements: [(kind: Image(Image(texture: \"u3/p{power.left}\")))])"}},
         {"pk/hud/match.ron: the picture \"u3/p{power.left}\" is named by power.left, a number that changes in play: "
          "the game would look for a new picture at each value"}},
        {"a number's name inside odd braces, which names no param",
         {{"hud/match.ron", "(elements: [(kind: Image(Image(texture: \"{{score.left}}_x\"))), "
                            "(kind: Image(Image(texture: \"{a{score.left}_x\")))])"}},
         {}},
        {"a HUD name expanded past its cap", {{"hud/match.ron", long_name}},
         {"pk/hud/match.ron: a text longer than 4096 bytes: not drawn"}},
        {"a HUD driver of too many keys", {{"hud/match.ron", many_keys}},
         {"pk/hud/match.ron: 1:3506: more than 256 keys in one driver"}},
        {"effects past the load's definitions", pots,
         {"pk/disc: stadium/common/fx/p4.pot: the effect files hold more than 4096 effect definitions: the rest are "
          "skipped",
          "pk/disc: effects: more than 4000 particles created in one update: the rest are not made"}},
    };
    for (const Case& c : cases) {
        Library w;
        const fs::path p = w.tmp.path / "pk";
        write_text(p / "pack.ron", kro_packs::write_manifest(kro_packs::new_manifest("demo.budget", "Budget")));
        for (const auto& [name, text] : c.files) write_text(p / name, text);
        const Outcome r = w.pack({"check", "pk"});
        std::vector<std::string> errors;
        for (const std::string& line : lines_of(r.out))
            if (line.starts_with("  error: ")) errors.push_back(line.substr(9));
        for (std::string& e : errors)
            for (char& ch : e)
                if (ch == fs::path::preferred_separator) ch = '/';
        EXPECT_EQ(errors, c.errors) << c.what << "\n" << r.out;
        EXPECT_EQ(r.status, c.errors.empty() ? 0 : 1) << c.what;
        EXPECT_TRUE(lines_of(r.out).back() == (c.errors.empty() ? "ok" : "not ok")) << c.what;
        EXPECT_EQ(r.err, "") << c.what;
    }
}

// What the game's readers say of a pack's files, as it reads them, is the
// report's: a line the check judges is its finding, any other a warning,
// and nothing reaches standard error; a fault of the game data's own is not
// the pack's.
TEST(PackCheck, WhatTheGamesReadersPrintIsTheReports) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& data, const fs::path& pack)> write;
        std::vector<std::string> errors;    // each within one error, in order
        std::vector<std::string> warnings;  // each within one warning, in order
    };
    // One triangle whose material "paint" has a colour and no picture.
    std::vector<std::uint8_t> bin;
    for (const float f : {0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f}) {
        std::uint32_t u;
        std::memcpy(&u, &f, 4);
        for (int i = 0; i < 4; ++i) bin.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
    }
    for (const std::uint16_t v : {0, 1, 2, 0}) bin.insert(bin.end(), {static_cast<std::uint8_t>(v), 0});
    const std::string json =
        R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],)"
        R"("meshes":[{"primitives":[{"attributes":{"POSITION":0},"indices":1,"material":0}]}],)"
        R"("materials":[{"name":"paint","pbrMetallicRoughness":{"baseColorFactor":[1,0,0,1]}}],)"
        R"("buffers":[{"byteLength":44}],"bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":36},)"
        R"({"buffer":0,"byteOffset":36,"byteLength":6}],)"
        R"("accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3","min":[0,0,0],"max":[1,1,0]},)"
        R"({"bufferView":1,"componentType":5123,"count":3,"type":"SCALAR"}]})";
    const std::vector<std::uint8_t> untextured = kro_testkit::glb_container(json, bin);
    const std::string glb(untextured.begin(), untextured.end());
    const auto broken = [](const fs::path& at) { write_text(at, "SHPI garbage, not a picture"); };
    const std::vector<Case> cases = {
        {"the game data's effects picture that does not decode",
         [&](const fs::path& data, const fs::path&) { broken(data / "stadium/Common/fx/fx_glow.fsh"); }, {}, {}},
        {"the disc's effects picture that does not decode",
         [&](const fs::path&, const fs::path& pack) { broken(pack / "disc/stadium/Common/fx/fx_glow.fsh"); },
         {"stadium/Common/fx/fx_glow.fsh: read of 4 bytes at 0x74636970"}, {}},
        {"the disc's commentary events that do not read",
         [](const fs::path&, const fs::path& pack) { write_text(pack / "disc/Audio/SpchCmn/Game/Events.evt", "not events"); },
         {"Audio/SpchCmn/Game/Events.evt: not an Events.evt file"}, {}},
        {"the disc's flyers' settings with a value that is not a number",
         [](const fs::path&, const fs::path& pack) {
             write_text(pack / "disc/root/CLI/AnimCtrl.cli", "AnimCtrl.BOOST_VEL_FACTOR nan\n");
         },
         {"AnimCtrl.BOOST_VEL_FACTOR nan: not a finite number; ignored"}, {}},
        {"the disc's lights of a stadium with a value that is not a number",
         [](const fs::path& data, const fs::path& pack) {
             write_text(pack / "disc/stadium/england/gfx/lights.cli",
                        read_text(data / "stadium/arena/gfx/lights.cli") + "\nLights.Sun.Colour nan 1 1\n");
         },
         {"Lights.Sun.Colour nan 1 1: not a finite number; ignored"}, {}},
        {"the game data's lights with a value that is not a number, the disc's the same",
         [](const fs::path& data, const fs::path& pack) {
             const std::string lights = read_text(data / "stadium/arena/gfx/lights.cli") + "\nLights.Sun.Colour nan 1 1\n";
             write_text(data / "stadium/england/gfx/lights.cli", lights);
             write_text(pack / "disc/stadium/england/gfx/lights.cli", lights);
         },
         {}, {}},
        {"the disc's height map of a stadium with a sample out of range",
         [](const fs::path& data, const fs::path& pack) {
             std::string map = read_text(data / "stadium/england/gfx/heightmap.csv");
             ASSERT_TRUE(map.starts_with("1.0000"));
             write_text(pack / "disc/stadium/england/gfx/heightmap.csv", "1e30" + map.substr(6));
         },
         {"stadium/england/gfx/heightmap.csv: kro_sim: height maps: 1 samples out of range replaced"}, {}},
        {"scenery in a stadium folder of capitals",
         [](const fs::path&, const fs::path& pack) {
             write_bytes(pack / "stadiums/England/stadium.glb", kro_testkit::glb_of_triangles(1, 1));
         },
         {"stadiums/England: a match finds a stadium's scenery by its name in lower case: not drawn"}, {}},
        // A pack's scenery as the match reads it: a stadium.ron that does not
        // read (the defaults are used), a material with no picture of its own;
        // and a listed texture the game data lacks, as the front end tells it.
        {"scenery of a material with no picture",
         [&](const fs::path&, const fs::path& pack) { write_text(pack / "stadiums/england/stadium.glb", glb); }, {},
         {"stadium.glb: material paint has no embedded image: not drawn"}},
        {"a stadium.ron that does not read",
         [&](const fs::path&, const fs::path& pack) {
             write_text(pack / "stadiums/england/stadium.glb", glb);
             write_text(pack / "stadiums/england/stadium.ron", "(hoops: maybe)");
         },
         {"stadium.ron: 1:9: Expected boolean; the defaults are used"},
         {"stadium.glb: material paint has no embedded image: not drawn"}},
        {"a texture list's texture the game data lacks",
         [](const fs::path&, const fs::path& pack) {
             write_text(pack / "textures/textures.txt", "b.png = frontend/common/misc/buton.fsh\n");
             write_text(pack / "textures/b.png", "");
         },
         {"b.png"}, {"remastered textures: frontend/common/misc/buton.fsh: no such texture on the disc"}},
        {"a look of a name in capitals",
         [](const fs::path&, const fs::path& pack) { write_text(pack / "looks/England.ron", "()"); },
         {"looks/England.ron: a match finds a stadium's look by its name in lower case: not drawn"}, {}},
        // The match's set-up as the game makes it, its lines against the game data alone's.
        {"the disc's console file of a stadium's match, naming an entry that is none",
         [](const fs::path&, const fs::path& pack) { write_text(pack / "disc/stadium/england/game/match.cli", "NoSuch.Variable 3\n"); },
         {"stadium/england/game/match.cli: unknown console entry NoSuch.Variable"}, {}},
        {"the disc's team console file at the skill a match is played at, naming an entry that is none, told once",
         [](const fs::path& data, const fs::path& pack) {
             write_text(pack / "disc/teams/England/team_1.cli", read_text(data / "teams/England/team_1.cli") + "\nNoSuch.Variable 3\n");
         },
         {"teams/England/team_1.cli: unknown console entry NoSuch.Variable"}, {}},
        // The data alone sets up no match there (its race does not read): what
        // it never reached is not the pack's unless it names the pack's file.
        {"the disc mending the game data's race, the game data's formations broken behind it",
         [](const fs::path& data, const fs::path& pack) {
             const fs::path race = "stadium/england/gfx/england.qsp";
             fs::create_directories((pack / "disc" / race).parent_path());
             fs::copy_file(data / race, pack / "disc" / race);
             write_text(data / race, "garbage");
             write_text(data / "match/morvd/formotionDB.txt", "garbage");
         },
         {}, {}},
        {"the game data's team value the world's guard changes, the disc copying the data's autoexec",
         [](const fs::path& data, const fs::path& pack) {
             write_text(data / "teams/England/team_1.cli", read_text(data / "teams/England/team_1.cli") + "\nAI.ShootingSkill 1e30\n");
             write_text(pack / "disc/root/CLI/autoexec.cli", read_text(data / "root/CLI/autoexec.cli"));
         },
         {}, {}},
        {"the disc's team value the world's guard changes",
         [](const fs::path& data, const fs::path& pack) {
             write_text(pack / "disc/teams/England/team_1.cli", read_text(data / "teams/England/team_1.cli") + "\nAI.ShootingSkill 1e30\n");
         },
         {"kro_sim: AI.ShootingSkill 1e+30 is out of range: that set is ignored"}, {}},
        {"the disc's match description that does not read",
         [](const fs::path&, const fs::path& pack) { write_text(pack / "disc/match/cpass/matchdesc.txt", "garbage {{{\n"); },
         {"match/cpass/matchdesc.txt: "}, {}},
        {"the game data's events file that does not read, copied by the disc",
         [](const fs::path& data, const fs::path& pack) {
             write_text(data / "Audio/SpchCmn/Game/Events.evt", "not events");
             write_text(pack / "disc/Audio/SpchCmn/Game/Events.evt", "not events");
         },
         {}, {}},
        {"the game data's program file, not one",
         [](const fs::path& data, const fs::path&) { write_text(data / "KRO.exe", "garbage, not a program"); }, {},
         {"KRO.exe: not an exe"}},
    };
    for (const Case& c : cases) {
        Library w;
        const fs::path data = w.tmp.path / "data";
        ASSERT_EQ(std::system(fmt::format("'{}' '{}' > /dev/null", KRO_DEMODATA_PATH, data.string()).c_str()), 0);
        const fs::path p = w.tmp.path / "pk";
        write_text(p / "pack.ron", kro_packs::write_manifest(kro_packs::new_manifest("demo.said", "Said")));
        c.write(data, p);
        const Outcome r = run_game({"--data", data.string(), "pack", "check", "pk"}, w.env, w.tmp.path);
        EXPECT_EQ(r.err, "") << c.what;
        EXPECT_EQ(r.status, c.errors.empty() ? 0 : 1) << c.what << "\n" << r.out;
        const auto ends = [&](const std::string& level, const std::vector<std::string>& wanted) {
            std::vector<std::string> found;
            for (const std::string& line : lines_of(r.out))
                if (line.starts_with("  " + level + ": ")) found.push_back(line);
            ASSERT_EQ(found.size(), wanted.size()) << c.what << "\n" << r.out;
            for (std::size_t i = 0; i < wanted.size(); ++i)
                EXPECT_NE(found[i].find(wanted[i]), std::string::npos) << c.what << "\n" << found[i];
        };
        ends("error", c.errors);
        ends("warning", c.warnings);
    }
}

// A .glb of `materials` materials over `images` images, all one largest-size
// picture held once in the binary chunk.
std::vector<std::uint8_t> glb_sharing_a_picture(std::size_t materials, std::size_t images) {
    const kro_testkit::PngPlan zeros{4096, 4096, kro_testkit::PngColour::Grey, 8,
                                     std::vector<std::uint16_t>(std::size_t{4096} * 4096, 0), {}, {}, false};
    std::vector<std::uint8_t> bin = kro_testkit::write_png(zeros);
    std::vector<std::string> image_list, texture_list, material_list;
    for (std::size_t i = 0; i < images; ++i) {
        image_list.push_back(R"({"bufferView":0})");
        texture_list.push_back(fmt::format(R"({{"source":{}}})", i));
    }
    for (std::size_t m = 0; m < materials; ++m)
        material_list.push_back(
            fmt::format(R"({{"name":"m{}","pbrMetallicRoughness":{{"baseColorTexture":{{"index":{}}}}}}})", m, m % images));
    std::string json = fmt::format(
        R"({{"bufferViews":[{{"byteOffset":0,"byteLength":{}}}],"images":[{}],"textures":[{}],"materials":[{}]}})",
        bin.size(), fmt::join(image_list, ","), fmt::join(texture_list, ","), fmt::join(material_list, ","));
    while (json.size() % 4 != 0) json += ' ';
    while (bin.size() % 4 != 0) bin.push_back(0);
    std::vector<std::uint8_t> out;
    auto u32 = [&](std::size_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    out.insert(out.end(), {'g', 'l', 'T', 'F'});
    u32(2);
    u32(12 + 8 + json.size() + 8 + bin.size());
    u32(json.size());
    out.insert(out.end(), {'J', 'S', 'O', 'N'});
    out.insert(out.end(), json.begin(), json.end());
    u32(bin.size());
    out.insert(out.end(), {'B', 'I', 'N', 0});
    out.insert(out.end(), bin.begin(), bin.end());
    return out;
}

TEST(PackCheck, AModelsPicturesAreDecodedOnceWithinTheFileBudget) {
    Library w;
    write_bytes(w.tmp.path / "data/root/Balls/pellock.fpm", kro_testkit::fpm_quads({"m"}));
    const fs::path p = w.tmp.path / "pk";
    write_text(p / "pack.ron", kro_packs::write_manifest(kro_packs::new_manifest("demo.props", "Props")));
    const std::string head = "demo.props 0.1.0 \"Props\": prop\n";
    const fs::path glb = fs::path("pk") / "props/pellock.glb";
    struct Case {
        std::size_t materials, images;
        int status;
        std::string out;
    };
    // Three images of one byte range are one picture, decoded once.
    const Case cases[] = {
        {40, 1, 0, head + "ok\n"},
        {40, 3, 0, head + "ok\n"},
    };
    for (const Case& c : cases) {
        write_bytes(w.tmp.path / glb, glb_sharing_a_picture(c.materials, c.images));
        const Outcome r = run_game({"--data", (w.tmp.path / "data").string(), "pack", "check", "pk"}, w.env, w.tmp.path);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.out, c.out);
    }
}

// A shader that never ends is not "ok": the check tries the pack's shaders
// once, together, and names the first that does not finish within the one
// bound, whether the pack names one, two or thirty that never end (in a
// child with a CPU limit: the abandoned GPU spins on).
TEST(PackCheck, AShaderThatNeverEndsIsAnError) {
    const std::string spin =
        "@fragment\nfn fs_main(in: PostIn) -> @location(0) vec4<f32> {\n    var x = 0.0;\n"
        "    loop { if (param(0u) > 1e30) { break; } x = x + 1.0; }\n    return vec4<f32>(x, 0.0, 0.0, 1.0);\n}\n";
    struct Case {
        const char* what;
        int spinning;  // entries that never end, after one that ends
    };
    for (const Case& c : {Case{"one", 1}, Case{"two", 2}, Case{"thirty", 30}}) {
        Library w;
        const fs::path p = w.tmp.path / "pk";
        write_text(p / "pack.ron", kro_packs::write_manifest(kro_packs::new_manifest("demo.spin", "Spin")));
        std::string list = R"((file: "fine.wgsl"), )";
        for (int i = 0; i < c.spinning; ++i) {
            const std::string file = i == 0 ? "spin.wgsl" : fmt::format("spin{}.wgsl", i);
            write_text(p / "shaders" / file, spin);
            list += fmt::format("(file: \"{}\"), ", file);
        }
        // More than a pack may bring: the first past the cap says so.
        const std::size_t cap = kro_render::custom::MAX_PACK_POST_PASSES;
        write_text(p / "shaders/shaders.ron", fmt::format("(post: [{}])", list));
        write_text(p / "shaders/fine.wgsl",
                   "@fragment\nfn fs_main(in: PostIn) -> @location(0) vec4<f32> {\n    return picture_at(in.uv);\n}\n");
        const auto run = [&] {
            const Outcome r = w.pack({"check", "pk"});
            // No device: nothing to judge here, but under CI that is a failure.
            if (kro_testkit::says_no_adapter(r.err)) {
                if (!kro_testkit::under_ci()) return 0;
                std::fprintf(stderr, "CI is set and the device is missing: %s", r.err.c_str());
                return 1;
            }
            std::string expected = "demo.spin 0.1.0 \"Spin\": shader\n";
            if (static_cast<std::size_t>(c.spinning) + 1 > cap)
                expected += fmt::format("  error: shaders/spin{}.wgsl: more than {} post passes in one pack: this one "
                                        "and the {} after it are left out\n",
                                        cap - 1, cap, c.spinning - cap);
            expected += "  error: shaders/spin.wgsl: the shader did not finish within 10 s\nnot ok\n";
            if (r.status == 1 && r.out == expected) return 0;
            std::fprintf(stderr, "%s: status %d\n%s%s", c.what, r.status, r.out.c_str(), r.err.c_str());
            return 1;
        };
        EXPECT_EXIT(kro_testkit::run_limited({.cpu_seconds = 300}, run), ::testing::ExitedWithCode(0), "") << c.what;
    }
}

// A shader file past the bytes a pack shader may have is an error and is
// not tried; the rest of the pack's shaders are.
TEST(PackCheck, AShaderPastTheSizeCapIsAnError) {
    Library w;
    const fs::path p = w.tmp.path / "pk";
    write_text(p / "pack.ron", kro_packs::write_manifest(kro_packs::new_manifest("demo.big", "Big")));
    write_text(p / "shaders/shaders.ron", R"((post: [(file: "big.wgsl"), (file: "fine.wgsl")]))");
    std::string big = "@fragment\nfn fs_main(in: PostIn) -> @location(0) vec4<f32> {\n    var x = 0.0;\n";
    while (big.size() <= kro_render::custom::MAX_PACK_SHADER_BYTES) big += "    x = x + 1.0;\n";
    big += "    return vec4<f32>(x);\n}\n";
    write_text(p / "shaders/big.wgsl", big);
    write_text(p / "shaders/fine.wgsl", "@fragment\nfn fs_main(in: PostIn) -> @location(0) vec4<f32> {\n    return nope;\n}\n");
    const Outcome r = w.pack({"check", "pk"});
    if (kro_testkit::says_no_adapter(r.err) && !kro_testkit::under_ci()) GTEST_SKIP() << "no GPU";
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.starts_with(fmt::format("demo.big 0.1.0 \"Big\": shader\n"
                                              "  error: shaders/big.wgsl: the shader is {} bytes, more than the {} a "
                                              "pack shader may have: it is left out\n"
                                              "  error: shaders/fine.wgsl: line 3:",
                                              big.size(), kro_render::custom::MAX_PACK_SHADER_BYTES)))
        << r.out;
    EXPECT_TRUE(r.out.ends_with("not ok\n")) << r.out;
}

// The lines of a report that are errors, with the system's separator as "/".
std::vector<std::string> errors_of(const std::string& out) {
    std::vector<std::string> errors;
    for (const std::string& line : lines_of(out))
        if (line.starts_with("  error: ")) errors.push_back(line.substr(9));
    for (std::string& e : errors)
        for (char& ch : e)
            if (ch == fs::path::preferred_separator) ch = '/';
    return errors;
}

// The disc's pictures are read as the game reads them, whatever names them
// (the game's HUD, models and effects as well as the pack's own scenes): one
// that does not read fails the check with one line, however many files and
// names lead to it; scenery showing a picture that does not decode is told
// once for the stadium, as the match tells it.
TEST(PackCheck, TheDiscsPicturesAreReadAsTheGameReadsThemEachFileOnce) {
    using kro_testkit::fsh_image_block;
    const auto fsh_of = [](kro_testkit::FshBlockPlan block) {
        return kro_testkit::write_fsh({"SHPI", "GIMX", {{"img", {std::move(block)}}}});
    };
    const std::vector<std::uint8_t> good =
        fsh_of(fsh_image_block(0x7D, 4, 4, {kro_testkit::fsh_pixels_32bit(std::vector<std::array<std::uint8_t, 4>>(16))}));
    // Indexed without a palette; levels claimed past the bytes there.
    const std::vector<std::uint8_t> no_palette = fsh_of(fsh_image_block(0x79, 64, 4, {std::vector<std::uint8_t>(128)}));
    kro_testkit::FshBlockPlan lying = fsh_image_block(0x7D, 64, 4, {std::vector<std::uint8_t>(64 * 4 * 4)});
    lying.aux[3] = 4 << 12;
    const std::vector<std::uint8_t> short_levels = fsh_of(lying);
    const std::string scene = "(elements: [(kind: Image(Image(texture: \"topbar\")), position: (0, 0), size: (64, 64)), "
                              "(kind: Image(Image(texture: \"TOPBAR\")), position: (0, 0), size: (64, 64))])";
    std::vector<std::uint8_t> broken_png = kro_testkit::write_png_rgba(64, 64, std::vector<std::uint8_t>(64 * 64 * 4, 9));
    for (std::size_t i = broken_png.size() / 2; i < broken_png.size() / 2 + 16; ++i) broken_png[i] ^= 0x5A;
    const std::vector<std::uint8_t> scenery = kro_testkit::glb_of_quad(broken_png);
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files;
        std::vector<std::string> links;  // hard links to the first file
        bool scene = false;
        std::vector<std::string> errors;
        std::size_t warnings = 0;
    };
    const Case cases[] = {
        {"a picture that reads", {{"disc/root/HUD/topbar.fsh", good}}, {}, true, {}},
        {"an indexed picture without its palette, as the game's HUD picture, told as the game's scene draws it",
         {{"disc/root/HUD/topbar.fsh", no_palette}},
         {},
         false,
         {"root/HUD/topbar.fsh: img: indexed image without palette"}},
        {"the same named twice by the pack's own scene, told as the HUD tells it",
         {{"disc/root/HUD/topbar.fsh", no_palette}},
         {},
         true,
         {"root/HUD/topbar.fsh: img: indexed image without palette"}},
        {"levels claimed past the file, as an effect's texture",
         {{"disc/stadium/Common/fx/fx_spark.fsh", short_levels}},
         {},
         false,
         {"pk/disc: stadium/Common/fx/fx_spark.fsh: read of 256 bytes at 0x430"}},
        {"one broken file under three names", {{"disc/stadium/arena/gfx/arenapitch.fsh", no_palette}},
         {"disc/stadium/arena/gfx/b.fsh", "disc/stadium/arena/gfx/c.fsh"},
         false,
         {"pk/disc: stadium/arena/gfx/arenapitch.fsh: img: indexed image without palette"}},
        {"two scenery files showing one picture that does not decode",
         {{"stadiums/arena/stadium.glb", scenery}, {"stadiums/arena/more.glb", scenery}},
         {},
         false,
         {},
         1},
    };
    for (const Case& c : cases) {
        Library w;
        const fs::path p = w.tmp.path / "pk";
        write_text(p / "pack.ron", kro_packs::write_manifest(kro_packs::new_manifest("demo.disc", "Disc")));
        for (const auto& [name, bytes] : c.files) write_bytes(p / name, bytes);
        for (const std::string& link : c.links) fs::create_hard_link(p / c.files[0].first, p / link);
        if (c.scene) write_text(p / "hud/match.ron", scene);
        const Outcome r = w.pack({"check", "pk"});
        EXPECT_EQ(errors_of(r.out), c.errors) << c.what << "\n" << r.out;
        std::size_t warnings = 0;
        for (const std::string& line : lines_of(r.out))
            if (line.starts_with("  warning: ") && line.find("is not decoded") != std::string::npos) ++warnings;
        EXPECT_EQ(warnings, c.warnings) << c.what << "\n" << r.out;
        EXPECT_EQ(r.status, c.errors.empty() ? 0 : 1) << c.what << "\n" << r.out;
    }
}

// Fourteen replacement players of 256,000 triangles each fit one by one but
// not in one match: the check sums them as the arena does and names the six
// players the match would leave out, with the match's own line.
TEST(PackCheck, ReplacementPlayersAreSummedAsTheMatchSumsThem) {
    Library w;
    const fs::path p = w.tmp.path / "pk";
    write_text(p / "pack.ron", kro_packs::write_manifest(kro_packs::new_manifest("demo.team", "Team")));
    static constexpr const char* ROLES[] = {"keeper", "chaser1", "chaser2", "chaser3", "beater1", "beater2", "seeker"};
    const std::vector<std::uint8_t> heavy = kro_testkit::glb_of_triangles(1, 256000);
    for (const char* team : {"a", "b"})
        for (const char* role : ROLES) {
            write_bytes(w.tmp.path / fmt::format("data/teams/{}/{}.fpm", team, role), kro_testkit::fpm_quads({"m"}));
            write_bytes(p / fmt::format("players/{}/{}.glb", team, role), heavy);
        }
    const auto run = [&] {
        const Outcome r =
            run_game({"--data", (w.tmp.path / "data").string(), "pack", "check", "pk"}, w.env, w.tmp.path);
        std::vector<std::string> expected;
        for (const char* role : {"chaser1", "chaser2", "chaser3", "beater1", "beater2", "seeker"})
            expected.push_back(
                fmt::format("teams/b/{}.fpm: the scene's models hold more than 2097152 triangles: not drawn", role));
        if (r.status == 1 && errors_of(r.out) == expected && lines_of(r.out).back() == "not ok") return 0;
        std::fprintf(stderr, "status %d\n%s%s", r.status, r.out.c_str(), r.err.c_str());
        return 1;
    };
    EXPECT_EXIT(kro_testkit::run_limited({.cpu_seconds = 120}, run), ::testing::ExitedWithCode(0), "");
}

// A HUD picture drawn from the match's budget of picture texels after the
// scenery's pictures have filled it fails the check with the budget's line;
// the same HUD with lighter scenery is ok, and its one picture is counted
// once however many spellings of its name the scene draws.
TEST(PackCheck, HudPicturesShareTheMatchsTexelsWithTheScenery) {
    const std::vector<std::uint8_t> fsh = kro_testkit::write_fsh(
        {"SHPI", "GIMX",
         {{"big", {kro_testkit::fsh_image_block(0x7D, 4, 4, {kro_testkit::fsh_pixels_32bit(
                                                                 std::vector<std::array<std::uint8_t, 4>>(16))})}}}});
    std::string elements;
    for (const char* name : {"big", "BIG", "Big", "bIg"})
        elements += fmt::format("(kind: Image(Image(texture: \"{}\")), position: (0, 0), size: (64, 64)), ", name);
    const std::string scene = "(elements: [" + elements + "])";
    const int fill = static_cast<int>(kro_formats::MAX_LOAD_TEXELS / (4096 * 4096));
    for (const int heavy : {fill, fill - 1}) {
        Library w;
        const fs::path p = w.tmp.path / "pk";
        write_text(p / "pack.ron", kro_packs::write_manifest(kro_packs::new_manifest("demo.hud", "Hud")));
        for (int i = 0; i < heavy; ++i)
            write_bytes(p / fmt::format("stadiums/big/p{:02}.glb", i),
                        kro_testkit::glb_of_triangles(1, 1, 0xff00ff00u + static_cast<std::uint32_t>(i), 4096));
        write_bytes(p / "disc/root/HUD/big.fsh", fsh);
        write_text(p / "hud/match.ron", scene);
        const auto run = [&] {
            const Outcome r = w.pack({"check", "pk"});
            const std::vector<std::string> expected =
                heavy == fill ? std::vector<std::string>{fmt::format(
                                    "root/HUD/big.fsh: left out: the match holds more than {} texels of pictures",
                                    kro_formats::MAX_LOAD_TEXELS)}
                            : std::vector<std::string>{};
            if (r.status == (expected.empty() ? 0 : 1) && errors_of(r.out) == expected) return 0;
            std::fprintf(stderr, "status %d\n%s%s", r.status, r.out.c_str(), r.err.c_str());
            return 1;
        };
        EXPECT_EXIT(kro_testkit::run_limited({.address_space = std::uint64_t{2} << 30, .cpu_seconds = 120}, run),
                    ::testing::ExitedWithCode(0), "")
            << heavy;
    }
}

using kro_testkit::write_sparse_fsh;

// pack check of the folder pk on the data, in a child held to 2 GB and two
// minutes, gives exactly the expected errors (and is ok when there are none).
void expect_check_errors(Library& w, const fs::path& data, const std::vector<std::string>& expected,
                         std::string_view what) {
    const auto run = [&] {
        const Outcome r = run_game({"--data", data.string(), "pack", "check", "pk"}, w.env, w.tmp.path);
        if (r.status == (expected.empty() ? 0 : 1) && errors_of(r.out) == expected) return 0;
        std::fprintf(stderr, "status %d\n%s%s", r.status, r.out.c_str(), r.err.c_str());
        return 1;
    };
    EXPECT_EXIT(kro_testkit::run_limited({.address_space = std::uint64_t{2} << 30, .cpu_seconds = 120}, run),
                ::testing::ExitedWithCode(0), "")
        << what;
}

// The disc's models the match places decode their textures from the match's
// budget of texels before the HUD draws its pictures: textures that, with
// the HUD's picture, pass it leave that picture out and fail the check, as
// do the frames of a texture group the stadium animates; one row less, or a
// texture replaced by the pack's PNG, is ok.
TEST(PackCheck, TheDiscsSceneryTexturesShareTheMatchsTexelsWithTheHud) {
    struct Case {
        const char* what;
        const char* model;  // the game data's model that names the textures
        std::uint16_t rows;  // of its last texture
        bool replaced;       // its first texture by the pack's PNG
        bool animated = false;  // its last texture flips to a frame of one row
    };
    // Four textures of the largest size a picture decodes to fill the
    // match's texels; the HUD's picture is one row of one of them.
    constexpr std::uint16_t SIDE = 4096;
    constexpr int TEXTURES = static_cast<int>(kro_formats::MAX_LOAD_TEXELS / (std::uint64_t{SIDE} * SIDE));
    static_assert(TEXTURES * std::uint64_t{SIDE} * SIDE == kro_formats::MAX_LOAD_TEXELS);
    const std::vector<Case> cases = {
        {"the stadium's textures and the HUD's picture fill the texels", "stadium/england/gfx/stadium.fpm", SIDE - 1,
         false},
        {"one row more of the stadium's textures", "stadium/england/gfx/stadium.fpm", SIDE, false},
        {"one row more of the sky's textures", "stadium/england/gfx/sky.fpm", SIDE, false},
        {"one row more of the hoops' textures", "stadium/hoopnorm/gfx/singlehoop.fpm", SIDE, false},
        {"one of the stadium's textures replaced by the pack's PNG", "stadium/england/gfx/stadium.fpm", SIDE, true},
        {"a frame of the stadium's texture group", "stadium/england/gfx/stadium.fpm", SIDE - 1, false, true},
    };
    const std::string left_out = fmt::format(
        "root/HUD/hudpic.fsh: left out: the match holds more than {} texels of pictures", kro_formats::MAX_LOAD_TEXELS);
    for (const Case& c : cases) {
        Library w;
        const fs::path p = w.tmp.path / "pk";
        const fs::path data = w.tmp.path / "data";
        write_text(p / "pack.ron", kro_packs::write_manifest(kro_packs::new_manifest("demo.scenery", "Scenery")));
        std::vector<std::string> materials;
        for (int i = 0; i < TEXTURES; ++i) {
            materials.push_back(fmt::format("wall{}", i));
            write_sparse_fsh(data / fmt::format("stadium/england/gfx/wall{}.fsh", i), SIDE,
                             i + 1 == TEXTURES ? c.rows : SIDE);
        }
        write_bytes(data / c.model, kro_testkit::fpm_quads(materials));
        if (c.animated) {
            write_text(data / "stadium/england/gfx/stadium.gro",
                       fmt::format("{0} {{ {{ animmap 2 {0} flicker }} }}\n", materials.back()));
            write_sparse_fsh(data / "stadium/england/gfx/flicker.fsh", SIDE, 1);
        }
        write_sparse_fsh(p / "disc/root/HUD/hudpic.fsh", SIDE, 1);
        write_text(p / "hud/match.ron",
                   "(elements: [(kind: Image(Image(texture: \"hudpic\")), position: (0, 0), size: (64, 64))])");
        if (c.replaced) {
            const kro_testkit::PngPlan grey{4, 4, kro_testkit::PngColour::Grey, 8, std::vector<std::uint16_t>(16, 0),
                                            {}, {}, false};
            write_bytes(p / "textures/wall.png", kro_testkit::write_png(grey));
            write_text(p / "textures/textures.txt", "wall.png = stadium/england/gfx/wall0.fsh\n");
        }
        const bool past = (c.rows == SIDE || c.animated) && !c.replaced;
        const std::vector<std::string> expected = past ? std::vector<std::string>{left_out}
                                                       : std::vector<std::string>{};
        expect_check_errors(w, data, expected, c.what);
    }
}

// The match the check loads places what the arena places: the players of
// the game's teams of a match where the pack has fewer than two, no hoops
// in a pack's scenery unless its stadium.ron keeps them, and it is loaded
// for a pack whose disc only replaces textures its models draw. Its lines
// are the pack's only once a file of the pack's disc took part.
TEST(PackCheck, TheMatchPlacesWhatTheArenaPlaces) {
    // A file of SIDE columns and rows rows (0: fpm quads of its materials, each next to it).
    struct File {
        std::string path;
        std::uint16_t rows = 0;
        std::vector<std::string> materials = {};
    };
    struct Case {
        const char* what;
        std::vector<File> data;  // the game's
        std::vector<File> pack;  // the pack's disc folder
        std::vector<std::string> players;  // the pack's replacement keepers, by team
        std::optional<std::string> stadium_ron;  // stadiums/arena/, with its scenery, when set
        bool hud;
        std::vector<std::string> left_out;  // the pictures the match leaves out
    };
    constexpr std::uint16_t SIDE = 4096;
    static_assert(4 * std::uint64_t{SIDE} * SIDE == kro_formats::MAX_LOAD_TEXELS);
    // Textures of SIDE x rows (of SIDE x SIDE when full) in a folder.
    const auto sized = [](const std::string& folder, std::initializer_list<const char*> names, std::uint16_t rows) {
        std::vector<File> out;
        for (const char* n : names) out.push_back({fmt::format("{}/{}.fsh", folder, n), rows});
        return out;
    };
    const auto full = [&](const std::string& folder, std::initializer_list<const char*> names) {
        return sized(folder, names, SIDE);
    };
    const auto join_files = [](std::vector<File> a, const std::vector<File>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const std::string england = "teams/England", france = "teams/France", gfx = "stadium/england/gfx";
    const std::string hoop = "stadium/hoopnorm/gfx";
    const std::vector<std::string> walls = {"wall0", "wall1", "wall2", "wall3", "wall4"};
    const File stadium{gfx + "/stadium.fpm", 0, walls};
    // The last one row less: the scenery's own picture and the HUD's fit with them.
    const std::vector<File> hoops = join_files({{hoop + "/singlehoop.fpm", 0, {"hoop0", "hoop1", "hoop2", "hoop3"}}},
                                               join_files(full(hoop, {"hoop0", "hoop1", "hoop2"}),
                                                          sized(hoop, {"hoop3"}, SIDE - 1)));
    // The stadium's textures one row short of the texels and one past them,
    // before a crowd box's texture.
    const std::vector<File> game_past = join_files(
        {stadium, {gfx + "/crowdbox.fpm", 0, {"crowd"}}},
        join_files(join_files(full(gfx, {"wall0", "wall1", "wall2"}), sized(gfx, {"wall3"}, SIDE - 1)),
                   full(gfx, {"wall4", "crowd"})));
    const std::string hud = "root/HUD/hudpic.fsh";
    const std::vector<Case> cases = {
        {"the game's two teams' kits and the HUD's picture",
         join_files({{england + "/keeper.fpm", 0, {"kit0", "kit1"}}, {france + "/keeper.fpm", 0, {"kit0", "kit1"}}},
                    join_files(full(england, {"kit0", "kit1"}), full(france, {"kit0", "kit1"}))),
         {}, {}, std::nullopt, true, {hud}},
        {"the pack's one team and the first of the game's",
         join_files({{england + "/keeper.fpm", 0, {"kit0", "kit1", "kit2", "kit3"}},
                     {france + "/keeper.fpm", 0, {"kit0"}},
                     {"teams/wales/keeper.fpm", 0, {"m"}}},
                    join_files(join_files(full(england, {"kit0", "kit1", "kit2"}), sized(england, {"kit3"}, SIDE - 1)),
                               full(france, {"kit0"}))),
         {}, {"wales"}, std::nullopt, true, {hud}},
        {"the hoops and the HUD's picture, in a pack's scenery", hoops, {}, {}, "", true, {}},
        {"the hoops a pack's stadium.ron keeps", hoops, {}, {}, "(hoops: true)", true, {hud}},
        {"five of the stadium's textures replaced by the disc's", join_files({stadium}, sized(gfx, {"wall0", "wall1", "wall2", "wall3", "wall4"}, 1)),
         full(gfx, {"wall0", "wall1", "wall2", "wall3", "wall4"}), {}, std::nullopt, false, {gfx + "/wall4.fsh"}},
        {"five of the game's team's kit textures replaced by the disc's",
         join_files({{england + "/keeper.fpm", 0, {"kit0", "kit1", "kit2", "kit3", "kit4"}}},
                    sized(england, {"kit0", "kit1", "kit2", "kit3", "kit4"}, 1)),
         full(england, {"kit0", "kit1", "kit2", "kit3", "kit4"}), {}, std::nullopt, false, {england + "/kit4.fsh"}},
        {"four of them, a row short each", join_files({stadium}, sized(gfx, {"wall0", "wall1", "wall2", "wall3", "wall4"}, 1)),
         sized(gfx, {"wall0", "wall1", "wall2", "wall3"}, SIDE - 1), {}, std::nullopt, false, {}},
        {"the game's own textures past the texels, the disc's drawn by no model",
         join_files({stadium}, full(gfx, {"wall0", "wall1", "wall2", "wall3", "wall4"})), full(gfx, {"other"}), {},
         std::nullopt, false, {}},
        {"the game's own textures past the texels, then the disc's crowd box's that fits", game_past,
         sized(gfx, {"crowd"}, 1), {}, std::nullopt, false, {}},
        {"the game's own textures past the texels, then the disc's crowd box's that does not fit", game_past,
         sized(gfx, {"crowd"}, 2), {}, std::nullopt, false, {gfx + "/wall4.fsh"}},
        // The disc's models are placed in place of the game's.
        {"the disc's keeper of the game's team, drawing the disc's kits, and the HUD's picture",
         join_files({{england + "/keeper.fpm", 0, {"kit0"}}}, sized(england, {"kit0"}, 1)),
         join_files({{england + "/keeper.fpm", 0, {"big0", "big1", "big2", "big3"}}},
                    full(england, {"big0", "big1", "big2", "big3"})),
         {}, std::nullopt, true, {hud}},
        {"the disc's stadium drawing the game's textures past the texels",
         join_files({{gfx + "/stadium.fpm", 0, {"wall0"}}}, full(gfx, {"wall0", "wall1", "wall2", "wall3", "wall4"})),
         {stadium}, {}, std::nullopt, false, {gfx + "/wall4.fsh"}},
        {"the disc's stadium drawing fewer of them", join_files({stadium}, full(gfx, {"wall0", "wall1", "wall2", "wall3", "wall4"})),
         {{gfx + "/stadium.fpm", 0, {"wall0"}}}, {}, std::nullopt, false, {}},
    };
    for (const Case& c : cases) {
        Library w;
        const fs::path p = w.tmp.path / "pk";
        const fs::path data = w.tmp.path / "data";
        write_text(p / "pack.ron", kro_packs::write_manifest(kro_packs::new_manifest("demo.match", "Match")));
        const auto write = [&](const fs::path& root, const File& f) {
            if (f.rows == 0) write_bytes(root / f.path, kro_testkit::fpm_quads(f.materials));
            else write_sparse_fsh(root / f.path, SIDE, f.rows);
        };
        for (const File& f : c.data) write(data, f);
        for (const File& f : c.pack) write(p / "disc", f);
        for (const std::string& team : c.players)
            write_bytes(p / fmt::format("players/{}/keeper.glb", team), kro_testkit::glb_of_triangles(1, 1));
        if (c.stadium_ron) {
            write_bytes(p / "stadiums/arena/stadium.glb", kro_testkit::glb_of_triangles(1, 1));
            if (!c.stadium_ron->empty()) write_text(p / "stadiums/arena/stadium.ron", *c.stadium_ron);
        }
        if (c.hud) {
            write_sparse_fsh(p / "disc" / hud, SIDE, 1);
            write_text(p / "hud/match.ron",
                       "(elements: [(kind: Image(Image(texture: \"hudpic\")), position: (0, 0), size: (64, 64))])");
        }
        std::vector<std::string> expected;
        for (const std::string& name : c.left_out)
            expected.push_back(fmt::format("{}: left out: the match holds more than {} texels of pictures", name,
                                           kro_formats::MAX_LOAD_TEXELS));
        expect_check_errors(w, data, expected, c.what);
    }
}

// The match the check loads makes its textures on the GPU and loads its
// effects as the arena does: a replacement PNG takes the GPU's texels beside
// the disc's textures (a pack of a list alone loads the match), and the
// effects' pictures, the game's and the disc's, come from the match's
// texels before the HUD's, as do the team flags of the two teams it plays.
// A disc changing another of the game's stadiums loads a match there.
TEST(PackCheck, TheMatchsTexturesAndEffectsShareItsTexelsAsTheArenasDo) {
    constexpr std::uint16_t SIDE = 4096;
    static_assert(4 * std::uint64_t{SIDE} * SIDE == kro_formats::MAX_LOAD_TEXELS);
    struct Case {
        const char* what;
        std::vector<std::uint16_t> walls;  // rows of the game's stadium's textures
        bool replaced;                     // its first by the pack's PNG of SIDE x SIDE
        std::optional<std::string> ring;   // the root (data or pack) holding a full goal ring
        bool hud;                          // a HUD picture of one row
        std::vector<std::string> left_out;  // with the texels passed
        std::vector<std::string> flags = {};  // the game's teams the pack's disc brings a full team flag of
        std::string at = "england";  // the game's stadium of the walls
        bool disc_walls = false;      // the walls the pack's disc's, of one row in the game's
        std::string flags_at = "england";  // the game's stadium waving a flag of each team
        std::string pack_stadium = "";  // the pack's stadium folder, of two full pictures, when set
        bool game_flag = false;  // England's flag of the game's, full
    };
    const std::string hud = "root/HUD/hudpic.fsh";
    const std::vector<Case> cases = {
        {"a replacement PNG and the game's textures past the GPU's texels", {1, SIDE, SIDE, SIDE, 1}, true,
         std::nullopt, false, {"stadium/england/gfx/wall4.fsh: left out: the match holds more than {} texels on the GPU"}},
        {"a row less of them", {1, SIDE, SIDE, SIDE - 1, 1}, true, std::nullopt, false, {}},
        {"the game's goal ring before the HUD", {SIDE, SIDE, SIDE}, false, "data", true,
         {hud + ": left out: the match holds more than {} texels of pictures"}},
        {"the disc's goal ring before the HUD", {SIDE, SIDE, SIDE}, false, "pack", true,
         {hud + ": left out: the match holds more than {} texels of pictures"}},
        {"no goal ring", {SIDE, SIDE, SIDE}, false, std::nullopt, true, {}},
        {"both teams' flags before the HUD", {SIDE, SIDE}, false, std::nullopt, true,
         {hud + ": left out: the match holds more than {} texels of pictures"}, {"England", "France"}},
        {"one team's flag", {SIDE, SIDE}, false, std::nullopt, true, {}, {"England"}},
        {"the disc's textures of another of the game's stadiums", {SIDE, SIDE, SIDE, SIDE, 1}, false, std::nullopt,
         false, {"stadium/arena/gfx/wall4.fsh: left out: the match holds more than {} texels of pictures"}, {}, "arena",
         true},
        {"a row less of them", {SIDE, SIDE, SIDE, SIDE - 1, 1}, false, std::nullopt, false, {}, {}, "arena", true},
        {"both teams' flags at another of the game's stadiums, with its textures, before the HUD", {SIDE, SIDE},
         false, std::nullopt, true, {hud + ": left out: the match holds more than {} texels of pictures"},
         {"England", "France"}, "arena", false, "arena"},
        {"one team's flag there", {SIDE, SIDE}, false, std::nullopt, true, {}, {"England"}, "arena", false, "arena"},
        {"a replacement PNG at another of the game's stadiums, past the GPU's texels", {1, SIDE, SIDE, SIDE, 1}, true,
         std::nullopt, false, {"stadium/arena/gfx/wall4.fsh: left out: the match holds more than {} texels on the GPU"},
         {}, "arena"},
        {"two rows less of them", {1, SIDE, SIDE, SIDE - 2, 1}, true, std::nullopt, false, {}, {}, "arena"},
        // A match never finds the scenery of a folder in capitals.
        {"both teams' flags at the pack's stadium of the name in capitals, with its scenery, before the HUD", {1},
         false, std::nullopt, true, {"pk/stadiums/Arena: a match finds a stadium's scenery by its name in lower case: not drawn"},
         {"England", "France"}, "arena", false, "arena", "Arena"},
        {"at the pack's stadium of the name in small letters", {1}, false, std::nullopt, true,
         {hud + ": left out: the match holds more than {} texels of pictures"}, {"England", "France"}, "arena", false,
         "arena", "arena"},
        {"one team's flag there", {1}, false, std::nullopt, true, {}, {"England"}, "arena", false, "arena", "arena"},
        // The pictures made on the GPU beside a replacement PNG, which the CPU
        // does not hold (the game data's own, a row less, fitting a match alone).
        {"the HUD's picture past the GPU's texels a replacement PNG filled", {1, SIDE, SIDE, SIDE}, true, std::nullopt,
         true, {hud + ": left out: the match holds more than {} texels on the GPU"}},
        {"an effect's picture past them", {1, SIDE, SIDE, SIDE - 1}, true, "data", false,
         {"stadium/Common/fx/Goal_ring.fsh: left out: the match holds more than {} texels on the GPU"}},
        {"a team's flag past them", {1, SIDE, SIDE, SIDE}, true, std::nullopt, false,
         {"teams/England/flags/teamflag.fsh: left out: the match holds more than {} texels on the GPU"}, {"England"}},
        {"a row less of them, with the HUD's picture", {1, SIDE, SIDE, SIDE - 1}, true, std::nullopt, true, {}},
        // The flags every match waves, and what every match draws at each of the game's stadiums.
        {"the game's own team flag past the GPU's texels a replacement PNG filled", {1, SIDE, SIDE, SIDE - 1}, true,
         std::nullopt, false, {"teams/England/flags/teamflag.fsh: left out: the match holds more than {} texels on the GPU"},
         {}, "england", false, "england", "", true},
        {"the HUD's picture beside another of the game's stadiums' textures", {SIDE, SIDE, SIDE, SIDE}, false,
         std::nullopt, true, {hud + ": left out: the match holds more than {} texels of pictures"}, {}, "arena"},
    };
    for (const Case& c : cases) {
        Library w;
        const fs::path p = w.tmp.path / "pk";
        const fs::path data = w.tmp.path / "data";
        write_text(p / "pack.ron", kro_packs::write_manifest(kro_packs::new_manifest("demo.gpu", "Gpu")));
        const std::string gfx = fmt::format("stadium/{}/gfx", c.at);
        std::vector<std::string> materials;
        for (std::size_t i = 0; i < c.walls.size(); ++i) {
            materials.push_back(fmt::format("wall{}", i));
            const std::string wall = fmt::format("{}/wall{}.fsh", gfx, i);
            write_sparse_fsh(data / wall, SIDE, c.disc_walls ? 1 : c.walls[i]);
            if (c.disc_walls) write_sparse_fsh(p / "disc" / wall, SIDE, c.walls[i]);
        }
        write_bytes(data / gfx / "stadium.fpm", kro_testkit::fpm_quads(materials));
        if (c.replaced) {
            const kro_testkit::PngPlan grey{SIDE, SIDE, kro_testkit::PngColour::Grey, 1,
                                            std::vector<std::uint16_t>(std::size_t{SIDE} * SIDE, 0), {}, {}, false};
            write_bytes(p / "textures/wall.png", kro_testkit::write_png(grey));
            write_text(p / "textures/textures.txt", fmt::format("wall.png = {}/wall0.fsh\n", gfx));
        }
        // A stadium of the game's waves a flag of each team.
        write_text(data / "stadium" / c.flags_at / "gfx/wavyflags.cli", "WavyFlags.NumFlags 2\r\nWavyFlags.Size 6 3\r\n"
                                                 "WavyFlags.Texture 0 team1_teamflag\r\nWavyFlags.Texture 1 team2_teamflag\r\n");
        for (const char* team : {"England", "France"})
            write_bytes(data / "teams" / team / "keeper.fpm", kro_testkit::fpm_quads({"kit"}));
        for (const std::string& team : c.flags)
            write_sparse_fsh(p / "disc/teams" / team / "flags/teamflag.fsh", SIDE, SIDE);
        if (c.game_flag) write_sparse_fsh(data / "teams/England/flags/teamflag.fsh", SIDE, SIDE);
        if (c.ring) write_sparse_fsh((*c.ring == "data" ? data : p / "disc") / "stadium/Common/fx/Goal_ring.fsh", SIDE, SIDE);
        if (!c.pack_stadium.empty())
            for (int i = 0; i < 2; ++i)
                write_bytes(p / "stadiums" / c.pack_stadium / (i == 0 ? "stadium.glb" : "stand.glb"),
                            kro_testkit::glb_of_triangles(1, 1, 0xff00ff00u + static_cast<std::uint32_t>(i), SIDE));
        if (c.hud) {
            write_sparse_fsh(p / "disc" / hud, SIDE, 1);
            write_text(p / "hud/match.ron",
                       "(elements: [(kind: Image(Image(texture: \"hudpic\")), position: (0, 0), size: (64, 64))])");
        }
        std::vector<std::string> expected;
        for (const std::string& line : c.left_out)
            expected.push_back(fmt::format(fmt::runtime(line), kro_formats::MAX_LOAD_TEXELS));
        expect_check_errors(w, data, expected, c.what);
    }
}

// A pack without a match scene has the game's own drawn: where its disc
// replaces that scene's pictures, they fill the match's texels as the
// game draws them, and the one past them fails the check.
TEST(PackCheck, TheGamesOwnHudDrawsTheDiscsPictures) {
    constexpr std::uint16_t SIDE = 4096;
    const auto scene = kro_game::pack_checks().parse_scene("match", *kro_hud::scene_text("match"), {"England", "France"});
    ASSERT_TRUE(scene) << scene.error();
    // The scene's distinct pictures in the order it draws them.
    std::vector<std::string> files;
    std::set<std::string> lowered;
    for (const std::string& name : *scene)
        if (std::string path = kro_hud::hud_fsh_path(name); lowered.insert(kro_formats::text::ascii_lower(path)).second)
            files.push_back(std::move(path));
    ASSERT_GE(files.size(), 5u);
    // Among them a person's card not ready yet, which two people playing see.
    EXPECT_NE(std::find(files.begin(), files.end(), "root/HUD/STO_buttons_empty.fsh"), files.end());
    for (const std::size_t replaced : {4u, 5u}) {
        Library w;
        const fs::path p = w.tmp.path / "pk";
        const fs::path data = w.tmp.path / "data";
        write_text(p / "pack.ron", kro_packs::write_manifest(kro_packs::new_manifest("demo.hud", "Hud")));
        write_bytes(data / "teams/England/keeper.fpm", kro_testkit::fpm_quads({"kit"}));
        for (std::size_t i = 0; i < replaced; ++i) write_sparse_fsh(p / "disc" / files[i], SIDE, SIDE);
        std::vector<std::string> expected;
        if (replaced == 5)
            expected.push_back(fmt::format("{}: left out: the match holds more than {} texels of pictures", files[4],
                                           kro_formats::MAX_LOAD_TEXELS));
        expect_check_errors(w, data, expected, fmt::format("{} of the scene's pictures", replaced));
    }
}

// A scenery file in two stadiums (copied, or linked and imported once)
// counts its picture in each: the stadium with another file beside it
// leaves the HUD's last picture out either way.
TEST(PackCheck, SceneryInManyStadiumsCountsInEach) {
    constexpr std::uint16_t SIDE = 4096;
    for (const bool linked : {false, true}) {
        Library w;
        const fs::path p = w.tmp.path / "pk";
        write_text(p / "pack.ron", kro_packs::write_manifest(kro_packs::new_manifest("demo.linked", "Linked")));
        const std::vector<std::uint8_t> one = kro_testkit::glb_of_triangles(1, 1, 0xff00ff00u, SIDE);
        write_bytes(p / "stadiums/a/stadium.glb", one);
        write_bytes(p / "stadiums/b/more.glb", kro_testkit::glb_of_triangles(1, 1, 0xff0000ffu, SIDE));
        if (linked) fs::create_hard_link(p / "stadiums/a/stadium.glb", p / "stadiums/b/stadium.glb");
        else write_bytes(p / "stadiums/b/stadium.glb", one);
        std::string elements;
        for (int i = 1; i <= 3; ++i) {
            write_sparse_fsh(p / fmt::format("disc/root/HUD/h{}.fsh", i), SIDE, SIDE);
            elements += fmt::format("(kind: Image(Image(texture: \"h{}\")), position: (0, 0), size: (64, 64)), ", i);
        }
        write_text(p / "hud/match.ron", "(elements: [" + elements + "])");
        const Outcome r = w.pack({"check", "pk"});
        EXPECT_EQ(errors_of(r.out),
                  std::vector<std::string>{fmt::format("root/HUD/h3.fsh: left out: the match holds more than {} texels of pictures",
                                                       kro_formats::MAX_LOAD_TEXELS)})
            << (linked ? "linked" : "copied") << "\n" << r.out;
    }
}

// Stadiums past the ones the check loads as matches are not checked: an
// error, told once, whether they are the pack's stadium folders or the
// stadiums its disc has files of; as many as it loads are checked.
TEST(PackCheck, StadiumsPastTheCheckedOnesFailTheCheck) {
    struct Case {
        const char* what;
        int folders;  // stadium folders of the pack
        int disc;     // stadiums its disc has a file of
        std::string warned;
    };
    const std::string folder_line = "pk/stadiums: more than 64 stadiums: the rest are not loaded as a match";
    const std::string disc_line = "pk: its files are drawn in more than 64 stadiums: the rest are not loaded as a match";
    const std::vector<Case> cases = {
        {"65 stadium folders", 65, 0, folder_line},
        {"64 of them", 64, 0, ""},
        {"a disc with files of 65 stadiums", 0, 65, disc_line},
        {"of 64", 0, 64, ""},
    };
    for (const Case& c : cases) {
        Library w;
        const fs::path p = w.tmp.path / "pk";
        write_text(p / "pack.ron", kro_packs::write_manifest(kro_packs::new_manifest("demo.many", "Many")));
        for (int i = 0; i < c.folders; ++i)
            write_bytes(p / fmt::format("stadiums/s{:02}/stadium.glb", i), kro_testkit::glb_of_triangles(1, 1));
        for (int i = 0; i < c.disc; ++i)
            write_text(p / fmt::format("disc/stadium/s{:02}/gfx/notes.txt", i), "a stadium's file\n");
        const Outcome r = w.pack({"check", "pk"});
        EXPECT_EQ(r.status, c.warned.empty() ? 0 : 1) << c.what << "\n" << r.out << r.err;
        for (const std::string& line : {folder_line, disc_line})
            EXPECT_EQ(r.out.find("  error: " + line + "\n") != std::string::npos, line == c.warned)
                << c.what << "\n" << r.out;
    }
}

// The texture groups of a disc are read once for the whole check, however
// many stadiums' matches take them, and the effects of the common folders
// once for every stadium that has none of its own: 62 stadiums of the disc
// and 3.75 MB of groups end well within a CPU bound. Groups past what the
// library reads fail the check with its line, once.
TEST(PackCheck, TextureGroupsAreReadOnceAndPastTheLibrarysBoundFail) {
    std::string groups;
    for (int i = 0; groups.size() < (std::size_t{5} << 18); ++i) groups += fmt::format("g{} {{ map tex{} }}\n", i, i % 7);
    struct Case {
        const char* what;
        std::uint64_t big;  // bytes of a groups file outside the effects' folders, when not 0
        std::vector<std::string> errors;
    };
    const std::vector<Case> cases = {
        {"62 stadiums and groups within the bounds", 0, {}},
        {"groups past the library's bound", kro_assets::MAX_LIBRARY_GROUP_BYTES,
         {fmt::format("stadium/s00/gfx/big.gro: the texture groups pass {} bytes: it and the rest are left out",
                      kro_assets::MAX_LIBRARY_GROUP_BYTES)}},
    };
    for (const Case& c : cases) {
        Library w;
        write_text(w.tmp.path / "data/stadium/england/gfx/notes.txt", "the game's stadium\n");
        const fs::path p = w.tmp.path / "pk";
        write_text(p / "pack.ron", kro_packs::write_manifest(kro_packs::new_manifest("demo.groups", "Groups")));
        for (int f = 0; f < 3; ++f) write_text(p / fmt::format("disc/stadium/Common/fx/groups{}.gro", f), groups);
        for (int i = 0; i < 62; ++i)
            write_text(p / fmt::format("disc/stadium/s{:02}/gfx/notes.txt", i), "a stadium's file\n");
        if (c.big) {
            write_text(p / "disc/stadium/s00/gfx/big.gro", "");
            fs::resize_file(p / "disc/stadium/s00/gfx/big.gro", c.big);
        }
        const auto run = [&] {
            const Outcome r = run_game({"--data", (w.tmp.path / "data").string(), "pack", "check", "pk"}, w.env, w.tmp.path);
            if (r.status == (c.errors.empty() ? 0 : 1) && errors_of(r.out) == c.errors) return 0;
            std::fprintf(stderr, "status %d\n%s%s", r.status, r.out.c_str(), r.err.c_str());
            return 1;
        };
        EXPECT_EXIT(kro_testkit::run_limited({.cpu_seconds = 20}, run), ::testing::ExitedWithCode(0), "") << c.what;
    }
}

// What the match reads over the game data is judged as the match judges
// it: effect definitions of the disc within its own caps that pass the
// match's with the game's own fail the check with the match's line; and a
// texture library read once for the whole check is judged as one match's,
// so 40,000 names of one picture in the disc (one library's files within
// the load's, two libraries' past them) are ok.
TEST(PackCheck, WhatTheMatchReadsOverTheGameDataIsJudgedAsTheMatchJudgesIt) {
    const auto definitions = [](int n, int from) {
        std::vector<kro_testkit::FxBlockPlan> blocks;
        for (int i = 0; i < n; ++i) blocks.push_back({"GEOM", fmt::format("g{}", from + i), {}});
        return kro_testkit::fx_blocks(blocks);
    };
    struct Case {
        const char* what;
        int effect_files;  // of 800 definitions each, in the disc
        int names;         // of one picture, in the disc
        std::vector<std::string> errors;
    };
    const std::vector<Case> cases = {
        {"3200 definitions of the disc's and 1000 of the game's", 4, 0,
         {"stadium/matchcom/fx/z3.got: the effect files hold more than 4096 effect definitions: the rest are skipped"}},
        {"2400 of the disc's and 1000 of the game's", 3, 0, {}},
        {"40,000 names of one picture", 0, 40000, {}},
    };
    for (const Case& c : cases) {
        Library w;
        write_text(w.tmp.path / "data/stadium/england/gfx/notes.txt", "the game's stadium\n");
        write_text(w.tmp.path / "data/stadium/MatchCom/fx/game.got", definitions(1000, 0));
        const fs::path p = w.tmp.path / "pk";
        write_text(p / "pack.ron", kro_packs::write_manifest(kro_packs::new_manifest("demo.over", "Over")));
        for (int f = 0; f < c.effect_files; ++f)
            write_text(p / fmt::format("disc/stadium/MatchCom/fx/z{}.got", f), definitions(800, 1000 + 800 * f));
        if (c.names > 0) {
            const fs::path many = p / "disc/stadium/Common/many";
            write_bytes(many / "p0.fsh", kro_testkit::write_fsh({"SHPI", "G264", {{"pict", {kro_testkit::fsh_image_block(
                                                                    0x7D, 4, 4, {std::vector<std::uint8_t>(64)})}}}}));
            for (int i = 1; i < c.names; ++i) fs::create_hard_link(many / "p0.fsh", many / fmt::format("p{}.fsh", i));
        }
        const Outcome r = run_game({"--data", (w.tmp.path / "data").string(), "pack", "check", "pk"}, w.env, w.tmp.path);
        EXPECT_EQ(r.status, c.errors.empty() ? 0 : 1) << c.what << "\n" << r.out << r.err;
        EXPECT_EQ(errors_of(r.out), c.errors) << c.what << "\n" << r.out;
    }
}

// Nine texture lists each including the next sixteen times end at once in
// the check and in the list of packs (each list read once), and are ok; a
// list including more lists than a load opens fails with the budget's line.
TEST(PackCheck, TextureListsThatFanOutEndAtOnceAndPastTheLoadsListsFail) {
    for (const int times : {16, 1100}) {
        Library w;
        w.install("demo.fan");
        const fs::path p = w.packs / "demo.fan";
        for (int i = 0; i < 9; ++i) {
            std::string body;
            if (i + 1 < 9)
                for (int k = 0; k < times; ++k) body += fmt::format("include list{}.txt\n", i + 1);
            write_text(p / (i == 0 ? std::string("textures/textures.txt") : fmt::format("textures/list{}.txt", i)),
                       body);
        }
        w.store({E{"demo.fan", true}});
        const auto run = [&] {
            const Outcome check = w.pack({"check", p.string()});
            const Outcome list = w.pack({"list"});
            const std::vector<std::string> expected =
                times == 16 ? std::vector<std::string>{}
                            : std::vector<std::string>{(p / "textures/list8.txt").string() +
                                                       ": left out: the pack check opens more than 1024 lists"};
            if (check.status == (expected.empty() ? 0 : 1) && errors_of(check.out) == expected && list.status == 0)
                return 0;
            std::fprintf(stderr, "status %d\n%s%s\nlist %d\n%s%s", check.status, check.out.c_str(),
                         check.err.c_str(), list.status, list.out.c_str(), list.err.c_str());
            return 1;
        };
        EXPECT_EXIT(kro_testkit::run_limited({.cpu_seconds = 30}, run), ::testing::ExitedWithCode(0), "") << times;
    }
}

// A screen layout the front end refuses is not ok: the check reads the
// screens folder with the front end's own reader and reports its line.
TEST(PackCheck, ScreenLayoutsTheFrontEndRefusesFailTheCheck) {
    Library w;
    const fs::path p = w.tmp.path / "pk";
    write_text(p / "pack.ron", kro_packs::write_manifest(kro_packs::new_manifest("demo.screens", "Screens")));
    write_text(p / "screens/good.ron", "(layer: \"main\")");
    Outcome r = w.pack({"check", "pk"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(errors_of(r.out).empty()) << r.out;
    write_text(p / "screens/bad.ron", "(layer: ");
    r = w.pack({"check", "pk"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    const std::vector<std::string> errors = errors_of(r.out);
    ASSERT_EQ(errors.size(), 1u) << r.out;
    EXPECT_TRUE(errors[0].starts_with("pk/screens/bad.ron: ")) << errors[0];
}

// The front end's scripts a pack's disc supplies are read and linked as the
// front end links them when it starts: a file the game data cannot read and a
// layer the script machine refuses fail the check with the loader's own line;
// a layer it takes is ok.
TEST(PackCheck, ScriptsTheFrontEndRefusesFailTheCheck) {
    const std::string key = "frontend/common/title/title_menu.vso";
    const auto layer = [](std::string_view extra) {
        auto made = kro_testkit::assemble_vso(fmt::format(
            "header {:#x}\n{}.code\nfunc Tick\nenter 0 0\nretv\nend\n.data\n_LayerData:\nobject NULL tail 1 0\n"
            "close 1\nword 0\nexport _LayerData\n",
            kro_formats::name_hash("title_menu"), extra));
        EXPECT_TRUE(made) << made.error();
        return made ? made->bytes : std::vector<std::uint8_t>{};
    };
    struct Case {
        const char* what;
        std::function<void(const fs::path& at)> write;
    };
    const Case cases[] = {
        {"a layer the machine takes", [&](const fs::path& at) { write_bytes(at, layer("")); }},
        {"a bss past its window", [&](const fs::path& at) { write_bytes(at, layer("bss 536870912\n")); }},
        {"a FIFO", [](const fs::path& at) {
             fs::create_directories(at.parent_path());
             ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0);
         }},
        {"not a script object", [](const fs::path& at) { write_text(at, "not a script"); }},
    };
    for (const Case& c : cases) {
        Library w;
        const fs::path p = w.tmp.path / "pk";
        write_text(p / "pack.ron", kro_packs::write_manifest(kro_packs::new_manifest("demo.scripts", "Scripts")));
        c.write(p / "disc/frontend/Common/Title/title_menu.vso");
        // What the front end's loader says of the same disc.
        std::vector<std::string> expected;
        auto data = kro_assets::GameData::open(p / "disc");
        ASSERT_TRUE(data) << data.error().to_string();
        kro_plix::Vm vm;
        std::vector<std::string> names;
        std::vector<std::vector<std::uint8_t>> bytes;
        if (auto linked = kro_frontend::link_scripts(*data, vm, names, bytes); !linked) expected.push_back(linked.error());
        const Outcome r = w.pack({"check", p.string()});
        EXPECT_EQ(r.status, expected.empty() ? 0 : 1) << c.what << "\n" << r.out << r.err;
        EXPECT_EQ(errors_of(r.out), expected) << c.what << "\n" << r.out;
        if (std::string_view(c.what) == "a bss past its window") {
            EXPECT_EQ(expected, std::vector<std::string>{"bad .vso: " + key +
                                                         ": bss of 536870912 bytes does not fit its window"});
        } else if (std::string_view(c.what) == "a FIFO") {
            ASSERT_EQ(expected.size(), 1u);
            EXPECT_TRUE(expected[0].ends_with("title_menu.vso: not a regular file")) << expected[0];
        }
    }
}

// The check bounds its own time: once its clock is past the bound, the rest
// of the pack is not checked and the check is not ok.
TEST(PackCheck, TheChecksOwnBoundEndsItWithOneLine) {
    Library w;
    const fs::path p = w.tmp.path / "pk";
    kro_packs::Pack manifest = kro_packs::new_manifest("demo.slow", "Slow");
    manifest.kind = kro_packs::Kind::Gameplay;
    write_text(p / "pack.ron", kro_packs::write_manifest(manifest));
    write_text(p / "tuning/team.cli", "no_such_entry 1\n");
    auto pack = kro_packs::read_manifest(p);
    ASSERT_TRUE(pack) << pack.error();
    const auto errors = [](const std::vector<kro_game::Finding>& findings) {
        std::vector<std::string> out;
        for (const kro_game::Finding& f : findings)
            if (f.level == kro_game::Level::Error) out.push_back(f.text);
        return out;
    };
    kro_game::PackChecks checks = kro_game::pack_checks();
    EXPECT_EQ(errors(kro_game::check_pack_folder(*pack, nullptr, checks)),
              std::vector<std::string>{(p / "tuning/team.cli").string() + ": unknown console entry no_such_entry"});
    // A clock that passes the bound after its first reading.
    const auto start = std::chrono::steady_clock::now();
    int readings = 0;
    checks.clock = [&] { return start + std::chrono::seconds(readings++ == 0 ? 0 : 301); };
    EXPECT_EQ(errors(kro_game::check_pack_folder(*pack, nullptr, checks)),
              std::vector<std::string>{"the check took more than 300 s: the rest of the pack is not checked"});
}

// The pictures a pack's texture list and its screen layouts name are decoded
// with the readers the game draws them with, each file once however many
// names lead to it: one that does not decode, or past what the reader takes,
// fails the check with the reader's own line; pictures that decode are ok.
TEST(PackCheck, PicturesOfTextureListsAndLayoutsAreDecodedAsTheGameDecodesThem) {
    const std::vector<std::uint8_t> good = kro_testkit::write_png_rgba(2, 2, std::vector<std::uint8_t>(16, 255));
    const std::vector<std::uint8_t> broken = {0x89, 'P', 'N', 'G'};
    const std::vector<std::uint8_t> huge = kro_testkit::write_png_claiming(20000, 20000);
    struct Case {
        const char* what;
        std::vector<std::uint8_t> list_picture;    // textures/grass.png, named three ways
        std::vector<std::uint8_t> layout_picture;  // screens/images/logo.png, added and shown by an object
        std::string_view said = {};                // in the one line, when given
    };
    const Case cases[] = {
        {"pictures that decode", good, good},
        {"a list's picture that does not decode", broken, good},
        {"a list's picture past the texels", huge, good},
        {"a layout's picture that does not decode", good, broken},
        {"a layout's picture past the caps", good, huge},
        {"a list's picture of no pixels", kro_testkit::write_png_claiming(0, 0), good, "0 × 0 pixels has no pixels"},
        {"a layout's picture of no width", good, kro_testkit::write_png_claiming(0, 9), "0 × 9 pixels has no pixels"},
        {"a layout's picture of no height", good, kro_testkit::write_png_claiming(9, 0), "9 × 0 pixels has no pixels"},
    };
    for (const Case& c : cases) {
        Library w;
        const fs::path p = w.tmp.path / "pk";
        write_text(p / "pack.ron", kro_packs::write_manifest(kro_packs::new_manifest("demo.pictures", "Pictures")));
        write_bytes(p / "textures/grass.png", c.list_picture);
        write_text(p / "textures/textures.txt", "grass.png = Grass\n./grass.png = Pitch\n../textures/grass.png = Sky\n");
        write_bytes(p / "screens/images/logo.png", c.layout_picture);
        write_text(p / "screens/main.ron", "(layer: \"main\", objects: [(id: 3, image: Some(\"LOGO.png\"))], "
                                           "adds: [(name: \"logo\", image: \"logo.png\", pos: (1, 2))])");
        // What the game's readers say of the same files.
        std::vector<std::string> expected;
        if (auto read = kro_render::read_replacement_picture(p / "textures/grass.png", 0); !read)
            expected.push_back(read.error());
        {
            kro_formats::LoadBudget load("a screen", kro_formats::LoadLimits::game(), [](std::string_view) {});
            const kro_formats::LoadBudget::Scope in_load(load);
            (void)kro_frontend::read_picture(kro_frontend::image_key(p / "screens/images", "logo.png"));
            for (std::string& line : load.lines()) expected.push_back(std::move(line));
        }
        const Outcome r = w.pack({"check", p.string()});
        EXPECT_EQ(r.status, expected.empty() ? 0 : 1) << c.what << "\n" << r.out << r.err;
        EXPECT_EQ(errors_of(r.out), expected) << c.what << "\n" << r.out;
        EXPECT_EQ(expected.size(), std::string_view(c.what) == "pictures that decode" ? 0u : 1u) << c.what;
        if (!c.said.empty())
            for (const std::string& line : expected) EXPECT_NE(line.find(c.said), std::string::npos) << c.what << ": " << line;
    }
}

// A list's picture is read as well by the front end's reader when a
// front-end texture shows it: past the front end's caps (which the
// renderer's are not), the front end draws the disc's texture, and the
// check fails with its line; the same picture for a stadium texture, or one
// within the caps, is ok.
TEST(PackCheck, AListsPictureTheFrontEndRefusesFailsTheCheck) {
    const std::uint32_t past = kro_frontend::MAX_PICTURE_SIDE + 8;
    const auto wide = kro_testkit::write_png_rgba(past, 2, std::vector<std::uint8_t>(std::size_t{past} * 2 * 4, 255));
    const auto small = kro_testkit::write_png_rgba(64, 64, std::vector<std::uint8_t>(64 * 64 * 4, 255));
    struct Case {
        const char* what;
        std::string texture;
        const std::vector<std::uint8_t>& png;
        bool fails;
    };
    const Case cases[] = {
        {"a front-end texture's picture past the front end's side", "frontend/common/misc/banner.fsh", wide, true},
        {"a stadium texture's picture of that size", "stadium/x/gfx/grass.fsh", wide, false},
        {"a front-end texture's picture within the caps", "frontend/common/misc/banner.fsh", small, false},
    };
    for (const Case& c : cases) {
        Library w;
        const fs::path p = w.tmp.path / "pk";
        write_text(p / "pack.ron", kro_packs::write_manifest(kro_packs::new_manifest("demo.list", "List")));
        write_bytes(p / "textures/a.png", c.png);
        write_text(p / "textures/textures.txt", fmt::format("a.png = {}\n./a.png = other/one.fsh\n", c.texture));
        std::vector<std::string> expected;
        if (c.fails) {
            auto read = kro_frontend::read_pack_png(p / "textures/a.png");
            ASSERT_FALSE(read) << c.what;
            expected.push_back(read.error() + ": the disc's texture is drawn");
        }
        const Outcome r = w.pack({"check", p.string()});
        EXPECT_EQ(r.status, c.fails ? 1 : 0) << c.what << "\n" << r.out << r.err;
        EXPECT_EQ(errors_of(r.out), expected) << c.what << "\n" << r.out;
    }
}

std::vector<std::uint8_t> plain_fsh(std::uint16_t width, std::uint16_t height) {
    using namespace kro_testkit;
    const std::vector<std::array<std::uint8_t, 4>> px(std::size_t{width} * height, {200, 40, 40, 255});
    return write_fsh({"SHPI", "G264", {{"pict", {fsh_image_block(0x7D, width, height, {fsh_pixels_32bit(px)})}}}});
}

// A stadium's flags on the pack's disc are read as the arena reads them and
// their pictures decoded as the renderer decodes them within the match's
// load: an entry the reader refuses and a picture that does not decode fail
// the check with the game's own line; a flag whose picture decodes is ok,
// and so is one whose picture may be in game data the check was not given.
TEST(PackCheck, StadiumFlagsTheGameRefusesFailTheCheck) {
    const std::string flags = "WavyFlags.NumFlags 2\r\nWavyFlags.Size 6 3\r\nWavyFlags.Texture 0 red\r\n";
    struct Case {
        const char* what;
        std::string cli;
        std::optional<std::vector<std::uint8_t>> red;  // disc/stadium/x/gfx/red.fsh
        std::size_t told;
    };
    const Case cases[] = {
        {"a flag whose picture decodes", flags, plain_fsh(4, 4), 0},
        {"a picture that does not decode", flags, std::vector<std::uint8_t>{'S', 'H', 'P', 'I', 1}, 1},
        {"a long thin picture", flags, plain_fsh(20000, 4), 0},
        {"an entry that is not a number", flags + "WavyFlags.Size nan 3\r\n", plain_fsh(4, 4), 1},
        {"an entry the flags do not know", flags + "WavyFlags.Wobble 3\r\n", plain_fsh(4, 4), 1},
        {"a picture not on the disc", flags, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        Library w;
        const fs::path p = w.tmp.path / "pk";
        write_text(p / "pack.ron", kro_packs::write_manifest(kro_packs::new_manifest("demo.flags", "Flags")));
        const fs::path gfx = p / "disc/stadium/x/gfx";
        write_text(gfx / "wavyflags.cli", c.cli);
        if (c.red) write_bytes(gfx / "red.fsh", *c.red);
        // What the arena's reader and the renderer say of the same disc.
        std::vector<std::string> expected;
        {
            auto data = kro_assets::GameData::open(p / "disc");
            ASSERT_TRUE(data) << data.error().to_string();
            const auto folders = [](std::uint8_t owner) -> std::vector<std::string> {
                if (owner != 0) return {};
                return {"stadium/x/gfx", "stadium/x/game", "stadium/common/gfx", "stadium/hoopnorm/gfx"};
            };
            kro_formats::LoadBudget load("the match", kro_formats::LoadLimits::game(), [](std::string_view) {});
            const kro_formats::LoadBudget::Scope in_load(load);
            const kro_game::WavyFlagPlan plan = kro_game::read_wavy_flags(*data, folders, 1, false);
            expected = plan.ignored;
            expected.insert(expected.end(), plan.refused.begin(), plan.refused.end());
            for (const auto& [slot, path] : plan.pictures)
                if (auto picture = kro_render::read_game_texture(*data, path); !picture)
                    expected.push_back(plan.slot_line(slot, picture.error().to_string()));
            EXPECT_EQ(plan.missing.size(), c.red ? 0u : 1u) << c.what;
        }
        const Outcome r = w.pack({"check", p.string()});
        EXPECT_EQ(r.status, expected.empty() ? 0 : 1) << c.what << "\n" << r.out << r.err;
        EXPECT_EQ(errors_of(r.out), expected) << c.what << "\n" << r.out;
        EXPECT_EQ(expected.size(), c.told) << c.what;
        for (const std::string& line : expected)
            EXPECT_TRUE(line.starts_with("stadium/x/gfx/wavyflags.cli: ")) << c.what << ": " << line;
    }
}

// A team's flags are read as the arena reads them with that team playing,
// their pictures decoded as the renderer decodes them: a team's picture that
// does not decode fails the check with the game's own line, whether the pack
// brings the stadium's flag file or only the team's picture; one that
// decodes, or a team slot of a team with no picture, does not.
TEST(PackCheck, TeamsFlagsTheGameRefusesFailTheCheck) {
    const std::string flags = "WavyFlags.NumFlags 2\r\nWavyFlags.Size 6 3\r\nWavyFlags.Texture 0 team1_red\r\n"
                              "WavyFlags.Texture 1 team2_red\r\n";
    const std::vector<std::uint8_t> broken{'S', 'H', 'P', 'I', 1};
    struct Case {
        const char* what;
        bool packs_flags;  // the flag file on the pack's disc, else in the game data
        std::optional<std::vector<std::uint8_t>> red;  // disc/teams/x/flags/red.fsh
        std::size_t told;
    };
    const Case cases[] = {
        {"the pack's flags, a team picture that decodes", true, plain_fsh(4, 4), 0},
        {"the pack's flags, a team picture that does not decode", true, broken, 2},
        {"the game's flags, the pack's team picture that does not decode", false, broken, 2},
        {"the game's flags, the pack's team picture that decodes", false, plain_fsh(4, 4), 0},
    };
    for (const Case& c : cases) {
        Library w;
        const fs::path p = w.tmp.path / "pk";
        const fs::path game = w.tmp.path / "data";
        write_text(p / "pack.ron", kro_packs::write_manifest(kro_packs::new_manifest("demo.flags", "Flags")));
        write_text((c.packs_flags ? p / "disc" : game) / "stadium/x/gfx/wavyflags.cli", flags);
        write_text(game / "teams/y/team_1.cli", "AI.ShootingSkill 0.5\r\n");
        if (c.red) write_bytes(p / "disc/teams/x/flags/red.fsh", *c.red);
        // What the arena's reader and the renderer say with team x on both sides.
        std::vector<std::string> expected;
        {
            auto data = kro_assets::GameData::open(game);
            ASSERT_TRUE(data) << data.error().to_string();
            ASSERT_TRUE(data->scan_layer(p / "disc"));
            kro_formats::LoadBudget load("the match", kro_formats::LoadLimits::game(), [](std::string_view) {});
            const kro_formats::LoadBudget::Scope in_load(load);
            const kro_game::WavyFlagPlan plan =
                kro_game::read_wavy_flags(*data, kro_game::match_flag_folders("x", {"x", "x"}), 1, false);
            expected = plan.refused;
            for (const auto& [slot, path] : plan.pictures)
                if (auto picture = kro_render::read_game_texture(*data, path); !picture)
                    expected.push_back(plan.slot_line(slot, picture.error().to_string()));
            EXPECT_EQ(plan.pictures.size(), 2u) << c.what;
        }
        const Outcome r = run_game({"--data", game.string(), "pack", "check", "pk"}, w.env, w.tmp.path);
        EXPECT_EQ(r.status, expected.empty() ? 0 : 1) << c.what << "\n" << r.out << r.err;
        // Team y has no picture of its own: its slots are the game's to tell.
        EXPECT_EQ(errors_of(r.out), expected) << c.what << "\n" << r.out;
        EXPECT_EQ(expected.size(), c.told) << c.what;
    }
}

// A picture a layout reaches only through a crop is cut from its disc
// texture as the front end cuts it: a texture that does not decode fails the
// check with the front end's line; one that does is ok, and so is a crop of
// a texture that may be in game data the check was not given.
TEST(PackCheck, CropsOfLayoutsAreCutAsTheFrontEndCutsThem) {
    struct Case {
        const char* what;
        std::optional<std::vector<std::uint8_t>> icons;  // disc/fe/gfx/icons.fsh
        bool fails;
    };
    const Case cases[] = {
        {"a texture that decodes", plain_fsh(32, 32), false},
        {"a texture that does not decode", std::vector<std::uint8_t>{'S', 'H', 'P', 'I', 1}, true},
        {"a texture not on the disc", std::nullopt, false},
    };
    for (const Case& c : cases) {
        Library w;
        const fs::path p = w.tmp.path / "pk";
        write_text(p / "pack.ron", kro_packs::write_manifest(kro_packs::new_manifest("demo.crops", "Crops")));
        write_text(p / "screens/crops.ron",
                   "{\"badge\": Crop(texture: \"fe/gfx/icons.fsh\", points: [(0, 0), (32, 0), (16, 30)])}");
        write_text(p / "screens/main.ron", "(layer: \"main\", objects: [(id: 3, image: Some(\"crop:badge\"))], "
                                           "adds: [(name: \"b\", image: \"crop:badge\", pos: (1, 2))])");
        if (c.icons) write_bytes(p / "disc/fe/gfx/icons.fsh", *c.icons);
        std::vector<std::string> expected;
        if (c.icons) {
            auto data = kro_assets::GameData::open(p / "disc");
            ASSERT_TRUE(data) << data.error().to_string();
            kro_formats::LoadBudget load("a screen", kro_formats::LoadLimits::game(), [](std::string_view) {});
            const kro_formats::LoadBudget::Scope in_load(load);
            const kro_frontend::Crops crops = kro_frontend::crops::load(p / "screens");
            ASSERT_EQ(crops.size(), 1u);
            (void)kro_frontend::cut_crop(*data, nullptr, "badge", crops.begin()->second);
            expected = load.lines();
        }
        const Outcome r = w.pack({"check", p.string()});
        EXPECT_EQ(r.status, expected.empty() ? 0 : 1) << c.what << "\n" << r.out << r.err;
        EXPECT_EQ(errors_of(r.out), expected) << c.what << "\n" << r.out;
        // A texture there that does not decode is told by why, not as missing.
        EXPECT_EQ(expected, c.fails ? std::vector<std::string>{"fe/gfx/icons.fsh: read of 4 bytes at 0x8: "
                                                               "nothing is drawn for it"}
                                    : std::vector<std::string>{})
            << c.what;
    }
}

// A crops file the front end refuses (a corner that is not a finite number
// or past the range, a crop past the corner cap) is
// an error of the check, once, with the front end's line; it printed the
// line and still said "ok" before.
TEST(PackCheck, ACropsFileTheFrontEndRefusesFailsTheCheckMended) {
    std::string many;
    for (std::size_t k = 0; k <= kro_frontend::crops::MAX_CORNERS; ++k) many += fmt::format("({}, {}),", k, k % 2);
    struct Case {
        const char* what;
        std::string text;
        std::string error;  // the start of the one error
    };
    const Case cases[] = {
        {"NaN", "{\"badge\": Crop(texture: \"t.fsh\", points: [(0, 0), (NaN, 0), (16, 30)])}",
         "screens/crops.ron: 1:52-1:55: Expected a finite number"},
        {"inf", "{\"badge\": Crop(texture: \"t.fsh\", points: [(0, 0), (32, -inf), (16, 30)])}",
         "screens/crops.ron: 1:56-1:60: Expected a finite number"},
        {"3e38", "{\"badge\": Crop(texture: \"t.fsh\", points: [(0, 3e38), (32, 0), (16, 30)])}",
         "screens/crops.ron: 1:47-1:51: Expected a finite number"},
        {"corners", fmt::format("{{\"many\": (points: [{}])}}", many),
         fmt::format("screens/crops.ron: crop many: {} corners", kro_frontend::crops::MAX_CORNERS + 1)},
    };
    for (const Case& c : cases) {
        Library w;
        const fs::path p = w.tmp.path / "pk";
        write_text(p / "pack.ron", kro_packs::write_manifest(kro_packs::new_manifest("demo.crops", "Crops")));
        write_text(p / "screens/crops.ron", c.text);
        const Outcome r = w.pack({"check", p.string()});
        EXPECT_EQ(r.status, 1) << c.what << "\n" << r.out << r.err;
        const std::vector<std::string> errors = errors_of(r.out);
        ASSERT_EQ(errors.size(), 1u) << c.what << "\n" << r.out;
        EXPECT_TRUE(errors[0].starts_with((p / c.error).generic_string())) << c.what << ": " << errors[0];
        EXPECT_EQ(r.err.find("crops.ron"), std::string::npos) << c.what << ": " << r.err;
    }
}

// The faces a pack's font list names are opened as the front end opens
// them: a file the face loader refuses fails the check with the front end's
// line, each file once however many entries name it; a face it opens is ok.
TEST(PackCheck, FontFilesTheFrontEndRefusesFailTheCheck) {
    const fs::path real = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (!fs::is_regular_file(real)) GTEST_SKIP() << real << " is not installed";
    struct Case {
        const char* what;
        std::function<void(const fs::path& at)> write;
        bool fails;
    };
    const Case cases[] = {
        {"a face the loader opens", [&](const fs::path& at) { fs::copy_file(real, at); }, false},
        {"not a font", [](const fs::path& at) { write_text(at, "not a font"); }, true},
    };
    for (const Case& c : cases) {
        Library w;
        const fs::path p = w.tmp.path / "pk";
        write_text(p / "pack.ron", kro_packs::write_manifest(kro_packs::new_manifest("demo.fonts", "Fonts")));
        fs::create_directories(p / "fonts");
        c.write(p / "fonts/one.ttf");
        write_text(p / "fonts.txt", "Fam = fonts/one.ttf\nOther = fonts/one.ttf\nfallback = fonts/one.ttf\n");
        std::vector<std::string> expected;
        kro_text::FaceCache faces;
        if (auto face = faces.get_or_load(p / "fonts/one.ttf"); !face)
            expected.push_back(face.error().to_string() + ": the disc's font is drawn");
        for (std::string& e : expected) std::replace(e.begin(), e.end(), fs::path::preferred_separator, '/');
        const Outcome r = w.pack({"check", p.string()});
        EXPECT_EQ(r.status, c.fails ? 1 : 0) << c.what << "\n" << r.out << r.err;
        EXPECT_EQ(errors_of(r.out), expected) << c.what << "\n" << r.out;
        EXPECT_EQ(expected.size(), c.fails ? 1u : 0u) << c.what;
    }
}

// A pack's tuning scripts are run as the match runs them: a script past
// what the match reads, one not UTF-8 and an entry the console refuses fail
// the check with the match's own line; a script it takes is ok.
TEST(PackCheck, TuningScriptsTheMatchRefusesFailTheCheck) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& at)> write;
    };
    const Case cases[] = {
        {"a script the console takes", [](const fs::path& at) { write_text(at, ""); }},
        {"past what the match reads", [](const fs::path& at) {
             write_text(at, "");
             fs::resize_file(at, std::uint64_t{17} << 20);
         }},
        {"not UTF-8", [](const fs::path& at) { write_bytes(at, {0xFF, 0xFE, '\n'}); }},
        {"an unknown entry", [](const fs::path& at) { write_text(at, "no_such_entry 1\n"); }},
    };
    for (const Case& c : cases) {
        Library w;
        const fs::path p = w.tmp.path / "pk";
        kro_packs::Pack manifest = kro_packs::new_manifest("demo.tuning", "Tuning");
        manifest.kind = kro_packs::Kind::Gameplay;
        write_text(p / "pack.ron", kro_packs::write_manifest(manifest));
        fs::create_directories(p / "tuning");
        c.write(p / "tuning/match.cli");
        std::vector<std::string> expected;
        kro_sim::Console console = kro_sim::Console::create();
        kro_game::sim::run_console_path(console, p / "tuning/match.cli",
                                        [&](std::string_view line) { expected.emplace_back(line); });
        for (std::string& e : expected) std::replace(e.begin(), e.end(), fs::path::preferred_separator, '/');
        const Outcome r = w.pack({"check", p.string()});
        EXPECT_EQ(r.status, expected.empty() ? 0 : 1) << c.what << "\n" << r.out << r.err;
        EXPECT_EQ(errors_of(r.out), expected) << c.what << "\n" << r.out;
        EXPECT_EQ(expected.size(), std::string_view(c.what) == "a script the console takes" ? 0u : 1u) << c.what;
    }
}

// The mix levels and the cutscenes a pack's disc brings are read as the
// game reads them: each line of what the reader refuses or cuts, and a scene
// that does not load, fails the check with the game's own words.
TEST(PackCheck, MixLevelsAndCutscenesTheGameRefusesFailTheCheck) {
    const std::string head = "<CUTSCENE NAME=\"x\">\n{\n    CROWDBOX = 0\n}\n";
    const auto roles = [&](int n) {
        std::string out = head;
        for (int i = 0; i < n; ++i)
            out += fmt::format("<ROLE NAME=\"r{}\">\n{{\n    CHARACTER = c{}\n    ANIM_NAME = a{}\n}}\n", i, i, i);
        return out;
    };
    struct Case {
        const char* what;
        std::string mix;    // disc/root/audio/cli/mix.cli, when not empty
        std::string scene;  // disc/root/cs/x/x.txt, when not empty
        std::uint64_t grow = 0;  // the file written grown to this size
        std::size_t told;
    };
    const Case cases[] = {
        {"levels the mixer takes", "Audio.Mixingdesk.FaderSetValue animSound 0.5\n", "", 0, 0},
        {"a level that is not a number", "Audio.Mixingdesk.FaderSetValue animSound NaN\n", "", 0, 1},
        {"a level past the mixer's range", "Audio.Mixingdesk.FaderSetValue animSound 1e38\n", "", 0, 1},
        {"a mix file past what the game reads", "Audio.Mixingdesk.FaderSetValue a 0.5\n", "", std::uint64_t{3} << 20, 1},
        {"a scene of a few roles", "", roles(3), 0, 0},
        {"a scene of more roles than are cast", "", roles(70), 0, 1},
        {"a scene text past what the game reads", "", roles(1), std::uint64_t{3} << 20, 1},
        {"a scene text without its scene", "", "<ROLE NAME=\"r\">\n{\n}\n", 0, 1},
    };
    for (const Case& c : cases) {
        Library w;
        const fs::path p = w.tmp.path / "pk";
        write_text(p / "pack.ron", kro_packs::write_manifest(kro_packs::new_manifest("demo.disc", "Disc")));
        const fs::path file = c.mix.empty() ? p / "disc/root/cs/x/x.txt" : p / "disc/root/audio/cli/mix.cli";
        write_text(file, c.mix.empty() ? c.scene : c.mix);
        if (c.grow) fs::resize_file(file, c.grow);
        // What the game's readers say of the same disc.
        std::vector<std::string> expected;
        {
            auto data = kro_assets::GameData::open(p / "disc");
            ASSERT_TRUE(data) << data.error().to_string();
            if (!c.mix.empty()) {
                (void)kro_game::read_mix_levels(*data, expected);
            } else {
                kro_assets::DrawWork work = kro_game::scene_draw_work();
                auto scene = kro_game::cutscene::Cutscene::read(*data, "x", {}, {}, work);
                if (!scene) expected.push_back("cutscene x: " + scene.error().to_string());
                else
                    for (const std::string& line : scene->refused) expected.push_back("cutscene x: " + line);
            }
        }
        const Outcome r = w.pack({"check", p.string()});
        EXPECT_EQ(r.status, expected.empty() ? 0 : 1) << c.what << "\n" << r.out << r.err;
        EXPECT_EQ(errors_of(r.out), expected) << c.what << "\n" << r.out;
        EXPECT_EQ(expected.size(), c.told) << c.what;
    }
}

#ifdef KRO_DEMODATA_PATH
// A scene's load holds its teams' players with its own files: the check
// reads each scene between the data's two teams that cost a load the most,
// so a team whose skeleton takes what the scene's sets leave is seen,
// however the teams' folders sort.
TEST(PackCheck, CutscenesAreReadWithTheirHeaviestTeams) {
    Library w;
    const fs::path data = w.tmp.path / "data";
    ASSERT_EQ(std::system(fmt::format("'{}' '{}' > /dev/null", KRO_DEMODATA_PATH, data.string()).c_str()), 0);
    const fs::path p = w.tmp.path / "pk";
    write_text(p / "pack.ron", kro_packs::write_manifest(kro_packs::new_manifest("demo.scene", "Scene")));
    const auto padded = [](const fs::path& from, const fs::path& to, std::uint64_t size) {
        fs::create_directories(to.parent_path());
        fs::copy_file(from, to);
        fs::resize_file(to, size);
    };
    // Sixteen sets of the scene, each with a skeleton of its own of a
    // million bytes: within the load's skeleton bytes with light teams.
    const fs::path scene = data / "root/cs/demogoal";
    for (int i = 0; i < 16; ++i) {
        padded(scene / "demogoal_sml.fas", p / fmt::format("disc/root/cs/demogoal/y{}_sml.fas", i),
               fs::file_size(scene / "demogoal_sml.fas"));
        padded(scene / "demogoal_sml.skl", p / fmt::format("disc/root/cs/demogoal/y{}_sml.skl", i), 1000000);
    }
    // A team the folders' order puts last, its skeleton made a million bytes too.
    padded(data / "teams/vorne/player.skl", p / "disc/teams/vorne/player.skl", 1000000);
    namespace cutscene = kro_game::cutscene;
    const auto refused = [&](const cutscene::TeamPair& teams) {
        auto index = kro_assets::GameData::open(data);
        EXPECT_TRUE(index.has_value() && index->scan_layer(p / "disc").has_value());
        kro_assets::DrawWork work = kro_game::scene_draw_work();
        auto read = cutscene::Cutscene::read(*index, "demogoal", teams, {}, work);
        EXPECT_TRUE(read.has_value()) << read.error().to_string();
        return read ? read->refused : std::vector<std::string>{};
    };
    ASSERT_TRUE(refused({"England", "France"}).empty());
    const auto line = "teams/vorne/player.skl: left out: the cutscene reads more than 16777216 bytes of skeleton files";
    const auto heavy = refused({"vorne", "quell"});
    ASSERT_NE(std::find(heavy.begin(), heavy.end(), line), heavy.end()) << fmt::format("{}", fmt::join(heavy, "\n"));

    const Outcome r = run_game({"--data", data.string(), "pack", "check", "pk"}, w.env, w.tmp.path);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.out.find(fmt::format("  error: cutscene demogoal: {}\n", line)), std::string::npos) << r.out;
}

// A load holds its cast and both teams' players beside its own files. The
// check reads the scenes with the casts of the crowd script's rules that
// take the most at the places a scene asks for, and, where the disc changes
// a team, the game's scenes and a match with that team: a cast or a team
// whose skeletons fit alone but not beside the rest is seen.
TEST(PackCheck, ScenesAndMatchesHoldTheHeaviestCastAndTheDiscsTeams) {
    // A cast model of the disc: a player's model with skeletons of its own.
    struct CastModel {
        std::string name;
        int skeletons;
        std::uint64_t bytes;  // of each
    };
    struct Case {
        const char* what;
        std::string type;     // the scene's referee made a character of this type (the scene unchanged when empty)
        bool second;          // and a second role of it
        std::string rules;    // crowd script lines added
        std::vector<CastModel> models;
        int sets;                 // the scene's sets of their own, each with a skeleton of a million bytes
        std::uint64_t team_bytes;  // of the skeletons the disc adds to one team (none when 0)
        std::string scene_past;    // the start of the scene's line past the skeleton bytes (none when empty)
        bool match_past;           // a match's line past them too
    };
    const std::string referee_rule =
        "ccs.addccscharacteritem BIGREF fan_big 0\nccs.addccsrefereeitem REF2 BIGREF\nccs.addccscmatchitem H * * * REF2\n";
    // Each commentator's place the heavier in one of two rules: weighed place
    // by place, one character would fill both.
    const std::string swapped_rules =
        "ccs.addccscharacteritem CX fan_x 0\nccs.addccscharacteritem CY fan_y 0\n"
        "ccs.addccscmatchitem H * * * NONE CX CY\nccs.addccscmatchitem E * * * NONE CY CX\n";
    const std::string past_scene = "left out: the cutscene reads more than 16777216 bytes of skeleton files";
    const std::string past_match = "left out: the match reads more than 16777216 bytes of skeleton files";
    const Case cases[] = {
        {"a rule's referee whose skeletons fill what the scene leaves", "eREFEREE", false, referee_rule,
         {{"fan_big", 16, 1040000}}, 1, 0, "cutscene demogoal: root/csmodels/fan_big/", false},
        {"the referee without the rule", "eREFEREE", false, "", {{"fan_big", 16, 1040000}}, 1, 0, "", false},
        {"a rule's lighter referee", "eREFEREE", false, referee_rule, {{"fan_big", 16, 900000}}, 1, 0, "", false},
        {"two commentators of one rule, each the heavier in another", "eCROWD_COMMENTATOR", true, swapped_rules,
         {{"fan_x", 8, 1040000}, {"fan_y", 7, 1040000}}, 2, 0, "cutscene demogoal: root/csmodels/fan_", false},
        {"the same with one commentator", "eCROWD_COMMENTATOR", false, swapped_rules,
         {{"fan_x", 8, 1040000}, {"fan_y", 7, 1040000}}, 2, 0, "", false},
        {"a team's skeletons that fit alone, not beside the other team's", "", false, "", {}, 0,
         (std::uint64_t{16} << 20) - 500, "cutscene demogoal: teams/", true},
        {"a team's skeletons beside the other team's", "", false, "", {}, 0, 15000000, "", false},
    };
    namespace fs = std::filesystem;
    Library w;
    const fs::path data = w.tmp.path / "data";
    ASSERT_EQ(std::system(fmt::format("'{}' '{}' > /dev/null", KRO_DEMODATA_PATH, data.string()).c_str()), 0);
    const auto padded = [](const fs::path& from, const fs::path& to, std::uint64_t size) {
        fs::create_directories(to.parent_path());
        fs::copy_file(from, to, fs::copy_options::overwrite_existing);
        fs::resize_file(to, size);
    };
    const fs::path scene = data / "root/cs/demogoal";
    const fs::path p = w.tmp.path / "pk";
    const auto new_pack = [&] {
        fs::remove_all(p);
        write_text(p / "pack.ron", kro_packs::write_manifest(kro_packs::new_manifest("demo.cast", "Cast")));
    };
    // The pack's check fails, telling the line.
    const auto check_tells = [&](const std::string& line) {
        const Outcome r = run_game({"--data", data.string(), "pack", "check", "pk"}, w.env, w.tmp.path);
        EXPECT_EQ(r.status, 1) << line << "\n" << r.out << r.err;
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    };
    // The disc's demogoal with props, each a model with a big picture of its own.
    const auto with_props = [&](int props) {
        fs::create_directories(p / "disc/root/cs/demogoal");
        fs::copy(scene, p / "disc/root/cs/demogoal", fs::copy_options::recursive);
        std::string text = read_text(scene / "demogoal.txt");
        for (int i = 0; i < props; ++i) {
            const fs::path model = p / fmt::format("disc/root/csmodels/prop{}", i);
            padded(data / "root/csmodels/pellock/pellock.fpm", model / fmt::format("prop{}.fpm", i),
                   fs::file_size(data / "root/csmodels/pellock/pellock.fpm"));
            write_sparse_fsh(model / "pellock.fsh", 4096, 4096);
            text += fmt::format("<ROLE NAME=\"r{0}\">\n{{\n    CHARACTER = prop{0}\n    ANIM_NAME = demogoal_ball\n}}\n"
                                "<CHARACTER NAME=\"prop{0}\">\n{{\n    MODEL_NAME = prop{0}\n    SKELETON_NODE_INDEX = 0\n}}\n",
                                i);
        }
        write_text(p / "disc/root/cs/demogoal/demogoal.txt", text);
    };
    // A team folder of the disc, a copy of vorne's.
    const auto new_team = [&](const std::string& team) {
        const fs::path folder = p / "disc/teams" / team;
        fs::create_directories(folder);
        fs::copy(data / "teams/vorne", folder, fs::copy_options::recursive);
        return folder;
    };
    // A player of a team folder drawing a texture of its own (named as long
    // as the kit's, "k_chaser1"): the texture's name.
    const auto own_texture = [&](const fs::path& folder, const std::string& player) {
        std::string bytes = read_text(folder / (player + ".fpm"));
        const std::string own = fmt::format("{:_<9.9}", "k_" + player);
        const std::size_t at = bytes.find("vorne_kit");
        EXPECT_NE(at, std::string::npos) << player;
        if (at != std::string::npos) bytes.replace(at, 9, own);
        write_text(folder / (player + ".fpm"), bytes);
        return own;
    };
    for (const Case& c : cases) {
        new_pack();
        if (!c.type.empty()) {
            fs::create_directories(p / "disc/root/cs/demogoal");
            fs::copy(scene, p / "disc/root/cs/demogoal", fs::copy_options::recursive);
            std::string text = read_text(scene / "demogoal.txt");
            // The referee plays a clip the scene has.
            text.replace(text.find("demogoal_whistle"), 16, "demogoal_scorer");
            text += fmt::format("<CHARACTER NAME=\"referee\">\n{{\n    CHARACTER_TYPE = {}\n}}\n", c.type);
            if (c.second)
                text += fmt::format("<ROLE NAME=\"second\">\n{{\n    CHARACTER = second\n    ANIM_NAME = demogoal_scorer\n}}\n"
                                    "<CHARACTER NAME=\"second\">\n{{\n    CHARACTER_TYPE = {}\n}}\n",
                                    c.type);
            write_text(p / "disc/root/cs/demogoal/demogoal.txt", text);
        }
        for (int i = 0; i < c.sets; ++i) {
            const fs::path set = p / fmt::format("disc/root/cs/demogoal/y{}_sml", i);
            padded(scene / "demogoal_sml.fas", set.string() + ".fas", fs::file_size(scene / "demogoal_sml.fas"));
            padded(scene / "demogoal_sml.skl", set.string() + ".skl", 1000000);
        }
        for (const CastModel& m : c.models) {
            const fs::path folder = p / "disc/root/csmodels" / m.name;
            padded(data / "teams/vorne/chaser1.fpm", folder / (m.name + ".fpm"), fs::file_size(data / "teams/vorne/chaser1.fpm"));
            for (int i = 0; i < m.skeletons; ++i)
                padded(data / "teams/vorne/player.skl", folder / fmt::format("{}_{:02}.skl", m.name, i), m.bytes);
        }
        if (!c.rules.empty())
            write_text(p / "disc/root/CCSCLI/CSCrowd.cli", read_text(data / "root/CCSCLI/CSCrowd.cli") + "\n" + c.rules);
        // The team the folders' order puts last.
        for (std::uint64_t left = c.team_bytes, i = 0; left > 0; ++i) {
            const std::uint64_t size = std::min<std::uint64_t>(left, 1000000);
            padded(data / "teams/vorne/player.skl", p / fmt::format("disc/teams/vorne/extra_{:02}.skl", i), size);
            left -= size;
        }
        const Outcome r = run_game({"--data", data.string(), "pack", "check", "pk"}, w.env, w.tmp.path);
        const bool fails = !c.scene_past.empty() || c.match_past;
        EXPECT_EQ(r.status, fails ? 1 : 0) << c.what << "\n" << r.out << r.err;
        const std::vector<std::string> errors = errors_of(r.out);
        const auto told = [&](std::string_view start, std::string_view end) {
            return std::any_of(errors.begin(), errors.end(),
                               [&](const std::string& e) { return e.starts_with(start) && e.ends_with(end); });
        };
        EXPECT_EQ(told(c.scene_past.empty() ? "cutscene " : c.scene_past, past_scene), !c.scene_past.empty())
            << c.what << "\n" << r.out;
        EXPECT_EQ(told("teams/", past_match), c.match_past) << c.what << "\n" << r.out;
        // Only the scene's lines beside them (a model its load left a skeleton out of among them).
        for (const std::string& e : errors)
            EXPECT_TRUE(e.starts_with("cutscene demogoal: ") || e.ends_with(past_match)) << c.what << "\n" << e;
        EXPECT_EQ(errors.empty(), !fails) << c.what << "\n" << r.out;
    }

    // Teams whose skeletons are the same files weigh one team's beside each
    // other: England's are links of vorne's, or of some of vorne's and some
    // of quell's so that it is the heaviest alone and vorne beside quell the
    // heaviest pair.
    for (const int of_quell : {0, 4}) {
        new_pack();
        fs::create_directories(p / "disc/teams/england");
        for (int i = 0; i < 8; ++i) {
            const fs::path vorne = p / fmt::format("disc/teams/vorne/extra_{}.skl", i);
            padded(data / "teams/vorne/player.skl", vorne, 1040000);
            if (i < 8 - of_quell) fs::create_hard_link(vorne, p / fmt::format("disc/teams/england/extra_{}.skl", i));
        }
        for (int i = 0; i < 7; ++i) {
            const fs::path quell = p / fmt::format("disc/teams/quell/extra_{}.skl", i);
            padded(data / "teams/quell/player.skl", quell, 1040000);
            if (i < of_quell) fs::create_hard_link(quell, p / fmt::format("disc/teams/england/extra_q{}.skl", i));
        }
        fs::create_directories(p / "disc/root/cs/demogoal");
        fs::copy(scene, p / "disc/root/cs/demogoal", fs::copy_options::recursive);
        for (int i = 0; i < 2; ++i) {
            const fs::path set = p / fmt::format("disc/root/cs/demogoal/y{}_sml", i);
            padded(scene / "demogoal_sml.fas", set.string() + ".fas", fs::file_size(scene / "demogoal_sml.fas"));
            padded(scene / "demogoal_sml.skl", set.string() + ".skl", 1000000);
        }
        const Outcome r = run_game({"--data", data.string(), "pack", "check", "pk"}, w.env, w.tmp.path);
        EXPECT_EQ(r.status, 1) << of_quell << "\n" << r.out << r.err;
        // Read between vorne and quell, whichever side is whose: the last of their skeletons is left out.
        const std::vector<std::string> errors = errors_of(r.out);
        EXPECT_TRUE(std::any_of(errors.begin(), errors.end(), [&](const std::string& e) {
            return (e.starts_with("cutscene demogoal: teams/quell/extra_6.skl: ") ||
                    e.starts_with("cutscene demogoal: teams/vorne/extra_7.skl: ")) &&
                   e.ends_with(past_scene);
        })) << of_quell << "\n" << r.out;
    }

    // Teams are weighed beside the scene's own files: wa holds links of five
    // of the scene's skeletons and one of its own, so that wa beside wc is
    // the heaviest pair alone, while beside the scene wc and wd add the most.
    {
        new_pack();
        fs::create_directories(p / "disc/root/cs/demogoal");
        fs::copy(scene, p / "disc/root/cs/demogoal", fs::copy_options::recursive);
        for (const char* team : {"wa", "wc", "wd"}) new_team(team);
        for (int i = 0; i < 9; ++i) {
            const fs::path set = p / fmt::format("disc/root/cs/demogoal/s{}_cam", i);
            padded(scene / "demogoal_cam.fas", set.string() + ".fas", fs::file_size(scene / "demogoal_cam.fas"));
            padded(data / "teams/vorne/player.skl", set.string() + ".skl", 1040000);
            if (i < 5) fs::create_hard_link(set.string() + ".skl", p / fmt::format("disc/teams/wa/y_{}.skl", i));
        }
        padded(data / "teams/vorne/player.skl", p / "disc/teams/wa/x_0.skl", 1040000);
        for (const char* team : {"wc", "wd"})
            for (int i = 0; i < 4; ++i)
                padded(data / "teams/vorne/player.skl", p / "disc/teams" / team / fmt::format("x_{}.skl", i), 1040000);
        check_tells("cutscene demogoal: teams/wd/x_3.skl: " + past_scene);
    }

    // A scene holds only the players its roles ask for (demogoal: the own
    // team's chaser2, the other's keeper): xa's big textures on players the
    // scene does not read weigh nothing there, and ya against yb, with the
    // two props, passes the scene's texels.
    {
        new_pack();
        with_props(2);
        const std::vector<std::pair<std::string, std::vector<std::string>>> big_players = {
            {"xa", {"chaser1", "seeker"}}, {"ya", {"chaser2"}}, {"yb", {"keeper"}}};
        for (const auto& [team, players] : big_players) {
            const fs::path folder = new_team(team);
            for (const std::string& player : players)
                write_sparse_fsh(folder / (own_texture(folder, player) + ".fsh"), 4096, 4096);
        }
        check_tells(fmt::format("cutscene demogoal: root/csmodels/prop1/pellock.fsh: left out: the cutscene holds "
                                "more than {} texels of pictures",
                                kro_formats::MAX_LOAD_TEXELS));
    }

    // A match holds its two teams' kits beside the flags of a stadium that
    // waves the teams' flags: wa and wb, each with a big kit and flag, pass
    // its texels there, while wc, whose skeletons take most of a load's,
    // weighs more by the sum of its shares.
    {
        new_pack();
        for (const char* team : {"wa", "wb", "wc"}) new_team(team);
        for (const char* team : {"wa", "wb"}) {
            write_sparse_fsh(p / "disc/teams" / team / "vorne_kit.fsh", 4096, 4096);
            write_sparse_fsh(p / "disc/teams" / team / "flags/teamflag.fsh", 4096, 4096);
        }
        for (int i = 0; i < 12; ++i)
            padded(data / "teams/vorne/player.skl", p / fmt::format("disc/teams/wc/x_{}.skl", i), 1040000);
        const Outcome r = run_game({"--data", data.string(), "pack", "check", "pk"}, w.env, w.tmp.path);
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        const std::string past_texels =
            fmt::format("left out: the match holds more than {} texels of pictures", kro_formats::MAX_LOAD_TEXELS);
        const std::vector<std::string> errors = errors_of(r.out);
        EXPECT_TRUE(std::any_of(errors.begin(), errors.end(), [&](const std::string& e) {
            return e.starts_with("teams/w") && e.ends_with(past_texels);
        })) << r.out;
    }

    // A match's teams are weighed beside its stadium: wa's kit and chaser1's
    // texture are links of the stadium's two big pictures, so wa weighs the
    // most alone and adds nothing to the match, where wc against wd passes
    // its texels.
    {
        new_pack();
        const fs::path gfx = p / "disc/stadium/england/gfx";
        fs::create_directories(gfx);
        write_sparse_fsh(gfx / "engpitch.fsh", 4096, 4096);
        write_sparse_fsh(gfx / "engstands.fsh", 4096, 4096);
        for (const char* team : {"wa", "wc", "wd"}) new_team(team);
        fs::remove(p / "disc/teams/wa/vorne_kit.fsh");
        fs::create_hard_link(gfx / "engpitch.fsh", p / "disc/teams/wa/vorne_kit.fsh");
        fs::create_hard_link(gfx / "engstands.fsh",
                             p / "disc/teams/wa" / (own_texture(p / "disc/teams/wa", "chaser1") + ".fsh"));
        for (const char* team : {"wc", "wd"}) write_sparse_fsh(p / "disc/teams" / team / "vorne_kit.fsh", 4096, 4096);
        check_tells(fmt::format("  error: teams/wd/vorne_kit.fsh: left out: the match holds more than {} texels of "
                                "pictures",
                                kro_formats::MAX_LOAD_TEXELS));
    }

    // Teams are weighed by the pictures the match makes: ya's and yb's small
    // textures are replaced by the list's big PNGs, which pass the GPU's
    // texels in their match, while xa's unreplaced texture is the biggest
    // on the disc.
    {
        new_pack();
        const std::vector<std::uint8_t> big_png =
            kro_testkit::write_png_rgba(4096, 4096, std::vector<std::uint8_t>(std::size_t{4096} * 4096 * 4, 200));
        std::string list;
        const std::vector<std::pair<std::string, std::vector<std::string>>> own_textures = {
            {"xa", {"chaser1"}}, {"ya", {"chaser1", "seeker"}}, {"yb", {"chaser1", "keeper"}}};
        for (const auto& [team, players] : own_textures) {
            const fs::path folder = new_team(team);
            for (const std::string& player : players) {
                const std::string own = own_texture(folder, player);
                if (team == "xa") {
                    write_sparse_fsh(folder / (own + ".fsh"), 2048, 2048);
                    continue;
                }
                write_sparse_fsh(folder / (own + ".fsh"), 8, 8);
                write_bytes(p / "textures" / (team + "_" + player + ".png"), big_png);
                list += fmt::format("{0}_{1}.png = teams/{0}/{2}.fsh\n", team, player, own);
            }
        }
        write_text(p / "textures/textures.txt", list);
        check_tells(fmt::format("left out: the match holds more than {} texels on the GPU", kro_formats::MAX_LOAD_TEXELS));
    }

    // A team weighs its flags, which a stadium waving the teams' flags makes
    // beside its own: fa's and fb's big flags with arena's big pitch and
    // flag pass that match's texels, while aa's bigger kit weighs the most
    // by its players alone.
    {
        new_pack();
        for (const char* team : {"fa", "fb", "aa"}) new_team(team);
        for (const char* team : {"fa", "fb"}) write_sparse_fsh(p / "disc/teams" / team / "flags/teamflag.fsh", 4096, 4096);
        write_sparse_fsh(p / "disc/teams/aa/vorne_kit.fsh", 2048, 2048);
        for (const char* picture : {"arenapitch.fsh", "demoflag.fsh"})
            write_sparse_fsh(p / "disc/stadium/arena/gfx" / picture, 4096, 4096);
        const Outcome r = run_game({"--data", data.string(), "pack", "check", "pk"}, w.env, w.tmp.path);
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        const std::vector<std::string> errors = errors_of(r.out);
        EXPECT_TRUE(std::any_of(errors.begin(), errors.end(), [](const std::string& e) {
            return e.starts_with("teams/f") && e.find("/flags/teamflag.fsh: left out: the match holds more than") !=
                                                  std::string::npos;
        })) << r.out;
    }

    // A stadium whose slots show one picture of the first side's and another
    // of the second's: ya against xa shows both big flags beside the kits,
    // xa against ya neither.
    {
        new_pack();
        for (const auto& [team, first, second] :
             {std::tuple{"xa", std::uint16_t{8}, std::uint16_t{4096}}, std::tuple{"ya", std::uint16_t{4096}, std::uint16_t{8}}}) {
            const fs::path folder = new_team(team);
            write_sparse_fsh(folder / "vorne_kit.fsh", 4096, 4096);
            write_sparse_fsh(folder / "flags/fa.fsh", first, first);
            write_sparse_fsh(folder / "flags/fb.fsh", second, second);
        }
        std::string cli = read_text(data / "stadium/demo/gfx/wavyflags.cli");
        for (const auto& [from, to] : {std::pair{"Texture 2 team1_teamflag", "Texture 2 team1_fa"},
                                       std::pair{"Texture 3 team2_teamflag", "Texture 3 team2_fb"}}) {
            ASSERT_NE(cli.find(from), std::string::npos);
            cli.replace(cli.find(from), std::string_view(from).size(), to);
        }
        write_text(p / "disc/stadium/demo/gfx/wavyflags.cli", cli);
        check_tells(fmt::format("  error: teams/xa/vorne_kit.fsh: left out: the match holds more than {} texels of "
                                "pictures",
                                kro_formats::MAX_LOAD_TEXELS));
    }

    // Only where a stadium shows them: fa's and fb's big flags weigh nothing
    // at england, which waves no flags, where wc against wd passes the
    // texels beside its big pictures.
    {
        new_pack();
        for (const char* picture : {"engpitch.fsh", "engstands.fsh"})
            write_sparse_fsh(p / "disc/stadium/england/gfx" / picture, 4096, 4096);
        for (const char* team : {"fa", "fb"}) {
            const fs::path folder = new_team(team);
            for (const char* flag : {"teamflag.fsh", "other.fsh"}) write_sparse_fsh(folder / "flags" / flag, 4096, 4096);
        }
        for (const char* team : {"wc", "wd"}) write_sparse_fsh(new_team(team) / "vorne_kit.fsh", 4096, 4096);
        check_tells(fmt::format("  error: teams/wd/vorne_kit.fsh: left out: the match holds more than {} texels of "
                                "pictures",
                                kro_formats::MAX_LOAD_TEXELS));
    }

    // A scene's textures are made within its load: props whose pictures
    // pass its texels are seen.
    for (const int props : {3, 4}) {
        new_pack();
        with_props(props);
        const Outcome r = run_game({"--data", data.string(), "pack", "check", "pk"}, w.env, w.tmp.path);
        EXPECT_EQ(r.status, props > 3 ? 1 : 0) << props << "\n" << r.out << r.err;
        EXPECT_EQ(r.out.find(fmt::format("left out: the cutscene holds more than {} texels of pictures",
                                         kro_formats::MAX_LOAD_TEXELS)) != std::string::npos,
                  props > 3)
            << props << "\n" << r.out;
    }

    // Scenes of the disc past those the check reads are told.
    new_pack();
    for (int i = 0; i <= 64; ++i) write_text(p / fmt::format("disc/root/cs/s{:02}/s{:02}.txt", i, i), "");
    const Outcome r = run_game({"--data", data.string(), "pack", "check", "pk"}, w.env, w.tmp.path);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("  error: its disc has more than 64 cutscenes: the rest are not read\n"), std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("cutscene s64:"), std::string::npos) << r.out;

    // A challenge places its own hoops and their effects: wa's kit and two
    // players' own textures fit a match, not a challenge beside its big
    // ring picture, or beside an effect of its hoops' folder drawing a big
    // picture.
    for (const bool effect : {false, true}) {
        new_pack();
        const fs::path wa = new_team("wa");
        write_sparse_fsh(wa / "vorne_kit.fsh", 4096, 4096);
        for (const std::string player : {"chaser1", "seeker"})
            write_sparse_fsh(wa / (own_texture(wa, player) + ".fsh"), 4096, 4096);
        const fs::path hoops = p / "disc/stadium/hoopchal/gfx";
        if (!effect) {
            write_sparse_fsh(hoops / "chalring.fsh", 4096, 4096);
        } else {
            // The game's sparks under names of their own, drawing the big picture.
            std::string pot = read_text(data / "stadium/Common/fx/sparks.pot");
            for (const auto& [from, to] :
                 {std::pair{"\"spark\"", "\"ch_spark\""}, std::pair{"texture = fx_spark", "texture = ch_big"},
                  std::pair{"material = spark", "material = ch_spark"}, std::pair{"\"pellock_sparks\"", "\"ch_sparks\""},
                  std::pair{"behaviour = pellock_sparks", "behaviour = ch_sparks"},
                  std::pair{"\"goal_fountain\"", "\"ch_fountain\""}, std::pair{"\"fountain\"", "\"ch_fount\""},
                  std::pair{"behaviour = fountain", "behaviour = ch_fount"}})
                for (std::size_t at = pot.find(from); at != std::string::npos; at = pot.find(from, at + std::strlen(to)))
                    pot.replace(at, std::strlen(from), to);
            write_text(hoops / "ch_fx.pot", pot);
            write_sparse_fsh(hoops / "ch_big.fsh", 4096, 4096);
        }
        const Outcome r = run_game({"--data", data.string(), "pack", "check", "pk"}, w.env, w.tmp.path);
        EXPECT_EQ(r.status, 1) << effect << "\n" << r.out << r.err;
        const std::vector<std::string> errors = errors_of(r.out);
        EXPECT_TRUE(std::any_of(errors.begin(), errors.end(), [](const std::string& e) {
            return e.ends_with(fmt::format("left out: the challenge holds more than {} texels of pictures",
                                           kro_formats::MAX_LOAD_TEXELS));
        })) << effect << "\n" << r.out;
        EXPECT_EQ(r.out.find("the match holds"), std::string::npos) << effect << "\n" << r.out;
    }

    // The game reads a replaced player's own model first, with the
    // skeletons it tries: wa's, whose players the pack replaces, beside wb's
    // pass a match's skeleton bytes.
    {
        new_pack();
        for (const auto& [team, count] : {std::pair{"wa", 9}, std::pair{"wb", 8}}) {
            new_team(team);
            for (int i = 0; i < count; ++i)
                padded(data / "teams/vorne/player.skl", p / "disc/teams" / team / fmt::format("x_{:02}.skl", i), 1 << 20);
        }
        for (const char* role : {"keeper", "chaser1", "chaser2", "chaser3", "beater1", "beater2", "seeker"})
            write_bytes(p / "players/wa" / (std::string(role) + ".glb"), kro_testkit::glb_of_triangles(1, 1));
        const Outcome r = run_game({"--data", data.string(), "pack", "check", "pk"}, w.env, w.tmp.path);
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        const std::vector<std::string> errors = errors_of(r.out);
        EXPECT_TRUE(std::any_of(errors.begin(), errors.end(), [&](const std::string& e) {
            return e.starts_with("teams/w") && e.ends_with(past_match);
        })) << r.out;
        // Each model of the disc is read in a load of its own.
        EXPECT_EQ(r.out.find("the pack check reads"), std::string::npos) << r.out;
    }

    // The pack's team plays the game's others: wa's kit and two players'
    // own textures beside the heavier kit quell has in this data pass a
    // match's texels, though not beside England's.
    {
        new_pack();
        const fs::path wa = new_team("wa");
        write_sparse_fsh(wa / "vorne_kit.fsh", 4096, 4096);
        for (const std::string player : {"chaser1", "seeker"})
            write_sparse_fsh(wa / (own_texture(wa, player) + ".fsh"), 4096, 4096);
        write_sparse_fsh(data / "teams/quell/quell_kit.fsh", 4096, 4096);
        check_tells(fmt::format("left out: the match holds more than {} texels of pictures", kro_formats::MAX_LOAD_TEXELS));
    }

    // A pack that changes a stadium alone plays the game's heaviest teams
    // there: england's two big pictures fit beside England and France, not
    // beside the big kits vorne and quell have in this data.
    {
        new_pack();
        for (const char* picture : {"engpitch.fsh", "engstands.fsh"})
            write_sparse_fsh(p / "disc/stadium/england/gfx" / picture, 4096, 4096);
        write_sparse_fsh(data / "teams/vorne/vorne_kit.fsh", 4096, 4096);
        check_tells(fmt::format("left out: the match holds more than {} texels of pictures", kro_formats::MAX_LOAD_TEXELS));
    }

    // The game's pairs are fitted with what the match loads over the game
    // data alone: vorne's and quell's big kits beside a big effect picture
    // of the data's own and another of its effects, its HUD, a stadium's own
    // flag, its scenery's animated frames or the hoops a pack's scenery keeps
    // pass a load there, and a small picture of the pack's is played beside
    // the pairs that fit; what the game data alone leaves out whichever
    // teams play is not the pack's either.
    struct Fit {
        const char* what;
        std::vector<std::string> big;                                // of the data
        std::vector<std::pair<std::string, std::string>> data_text;  // files the data gains
        std::vector<std::pair<std::string, std::string>> pack;       // the pack's
    };
    const std::string small_picture = [] {
        const auto fsh = kro_testkit::write_fsh(
            {"SHPI", "G264", {{"pict", {kro_testkit::fsh_image_block(0x7D, 4, 4, {std::vector<std::uint8_t>(64)})}}}});
        return std::string(fsh.begin(), fsh.end());
    }();
    const std::vector<std::uint8_t> scenery = kro_testkit::glb_of_triangles(1, 1);
    const Fit fits[] = {
        {"an effect", {"stadium/Common/fx/Goal_plasma.fsh"}, {}, {{"disc/stadium/england/gfx/engpitch.fsh", small_picture}}},
        {"the HUD", {"root/HUD/topbar.fsh"}, {}, {{"disc/stadium/england/gfx/engpitch.fsh", small_picture}}},
        {"a stadium's own flag", {"stadium/arena/gfx/demoflag.fsh"}, {}, {{"disc/stadium/arena/gfx/arenapitch.fsh", small_picture}}},
        {"the scenery's animated frames", {"stadium/england/gfx/engframe1.fsh", "stadium/england/gfx/engframe2.fsh"},
         {{"stadium/england/gfx/england.gro", "engstands\n{\n\t{\n\t\tanimmap 4 engframe1 engframe2\n\t}\n}\n"}},
         {{"disc/stadium/england/gfx/engpitch.fsh", small_picture}}},
        {"the hoops a pack's scenery keeps", {"stadium/hoopnorm/gfx/hoop.fsh"}, {},
         {{"stadiums/england/stadium.glb", std::string(scenery.begin(), scenery.end())},
          {"stadiums/england/stadium.ron", "(hoops: true)"}}},
        // What the game data alone leaves out, whichever teams play.
        {"an effect file the game skips", {}, {{"stadium/Common/fx/zz_big.pot", std::string(5 << 20, ' ')}},
         {{"disc/stadium/england/gfx/engpitch.fsh", small_picture}}},
        {"a HUD picture that does not decode", {}, {{"root/HUD/topbar.fsh", "not a picture"}},
         {{"disc/stadium/england/gfx/engpitch.fsh", small_picture}}},
    };
    for (const Fit& fit : fits) {
        new_pack();
        for (const auto& [file, text] : fit.pack) write_text(p / file, text);
        // The data as it was, afterwards.
        std::vector<std::pair<fs::path, fs::path>> kept;
        std::vector<std::string> big = fit.big;
        big.emplace_back("stadium/Common/fx/Goal_flare.fsh");
        const auto keep = [&](const std::string& file) {
            if (!fs::exists(data / file)) return;
            kept.emplace_back(data / file, w.tmp.path / fmt::format("kept{}", kept.size()));
            fs::copy_file(data / file, kept.back().second, fs::copy_options::overwrite_existing);
        };
        for (const std::string& file : big) {
            keep(file);
            write_sparse_fsh(data / file, 4096, 4096);
        }
        for (const auto& [file, text] : fit.data_text) {
            keep(file);
            write_text(data / file, text);
        }
        const Outcome r = run_game({"--data", data.string(), "pack", "check", "pk"}, w.env, w.tmp.path);
        EXPECT_EQ(r.status, 0) << fit.what << "\n" << r.out << r.err;
        EXPECT_TRUE(r.out.ends_with("\nok\n")) << fit.what << "\n" << r.out;
        for (const std::string& file : big) fs::remove(data / file);
        for (const auto& [file, text] : fit.data_text) fs::remove(data / file);
        for (const auto& [file, copy] : kept) fs::copy_file(copy, file, fs::copy_options::overwrite_existing);
    }

    // ...as the game data alone has their teams: a pack's texture list
    // making quell's kit big is the pack's weight, beside vorne's big kit
    // and two big effect pictures of the data's own.
    {
        new_pack();
        const fs::path fresh = w.tmp.path / "fresh";
        ASSERT_EQ(std::system(fmt::format("'{}' '{}' > /dev/null", KRO_DEMODATA_PATH, fresh.string()).c_str()), 0);
        fs::copy_file(fresh / "teams/quell/quell_kit.fsh", data / "teams/quell/quell_kit.fsh",
                      fs::copy_options::overwrite_existing);
        for (const char* picture : {"Goal_ring.fsh", "Goal_flare.fsh"})
            write_sparse_fsh(data / "stadium/Common/fx" / picture, 4096, 4096);
        const kro_testkit::PngPlan big{4096, 4096, kro_testkit::PngColour::Grey, 8,
                                       std::vector<std::uint16_t>(std::size_t{4096} * 4096, 0), {}, {}, false};
        write_bytes(p / "textures/pngs/quellkit.png", kro_testkit::write_png(big));
        write_text(p / "textures/textures.txt", "pngs/quellkit.png = teams/quell/quell_kit.fsh\n");
        check_tells(fmt::format("left out: the match holds more than {} texels on the GPU", kro_formats::MAX_LOAD_TEXELS));
    }

    // Each match of the game's own pairs is told against the same match
    // over the game data alone: what the pack makes it leave out besides
    // what the data alone leaves out is the pack's, whichever pairs the data
    // alone overfills; the data's own broken flags are not, nor its
    // effects past their caps, unless the pack's effect files are among
    // the rest those caps leave out.
    struct Alone {
        const char* what;
        std::vector<std::tuple<std::string, std::uint32_t, std::uint32_t>> data_big;  // pictures of the data
        std::vector<std::string> data_broken;                                        // of the data, cut to 40 bytes
        std::vector<std::tuple<std::string, std::uint32_t, std::uint32_t>> pack_big;  // pictures of the pack's
        std::vector<std::pair<std::string, std::string>> pack_text;
        std::string line;  // the end of each error; "ok" when empty
        std::vector<std::pair<std::string, std::string>> data_text = {};  // added to the data's files
        std::vector<std::string> data_removed = {};
        std::vector<std::string> pack_copies = {};  // the data's files laid by the pack's disc
        bool once = false;                          // the line is told once
    };
    // An effect file of GEOMs, each drawing a texture of its own, or all the game's spark.
    const auto geoms = [](std::string_view prefix, int count, bool own_textures = true) {
        std::string text;
        for (int i = 0; i < count; ++i)
            text += fmt::format("<MATERIAL name = \"m{0}{1:04}\">\n{{\n\ttexture = {2}\n}}\n<GEOM name = \"g{0}{1:04}\">\n"
                                "{{\n\tlocator_parent = HOOP\n\ttrigger_node = GLOW\n\tmaterial = m{0}{1:04}\n"
                                "\twidth_start = 4\n\theight_start = 4\n}}\n",
                                prefix, i, own_textures ? fmt::format("{}{:04}", prefix, i) : std::string("fx_spark"));
        return text;
    };
    const std::string trail =
        "<MATERIAL name = \"packspark\">\n{\n\ttexture = fx_spark\n}\n<TRAIL name = \"pack_trail\">\n{\n"
        "\tlocator_parent = PELLOCK\n\ttrigger_parent = WORLD\n\ttrigger_node = \"PELLOCK_NORMALTRAIL\"\n"
        "\tmaterial = packspark\n}\n";
    // The data's effect files past the bytes a load reads.
    std::vector<std::pair<std::string, std::string>> fx_bytes;
    for (int i = 1; i <= 5; ++i)
        fx_bytes.emplace_back(fmt::format("stadium/Common/fx/big{}.got", i), std::string((4 << 20) - 1, ' '));
    std::string flag_lines;
    for (int i = 1; i <= 5000; ++i) flag_lines += fmt::format("WavyFlags.Pos 0 nan 10 {}\n", i);
    // A texture group of that many layers.
    const auto group = [](std::string_view name, int layers) {
        std::string text = fmt::format("{}\n{{\n", name);
        for (int i = 0; i < layers; ++i) text += "\t{\n\t\tmap fx_glow\n\t\talphamode srcalpha_add\n\t}\n";
        return text + "}\n";
    };
    const std::string england = "stadium/england/gfx/";
    // Every pair over a match's texels at england by the data alone, which leaves out its top bar.
    const std::vector<std::tuple<std::string, std::uint32_t, std::uint32_t>> every_pair_over = {
        {england + "arenasky.fsh", 4096, 3072}, {england + "engpitch.fsh", 4096, 4096},
        {england + "engstands.fsh", 4096, 4096}, {"stadium/hoopnorm/gfx/hoop.fsh", 4096, 4096},
        {"root/HUD/topbar.fsh", 4096, 1024}};
    const std::string past_texels = fmt::format("left out: the match holds more than {} texels of pictures",
                                                kro_formats::MAX_LOAD_TEXELS);
    const Alone alones[] = {
        {"a bigger sky where every pair is over", every_pair_over, {}, {{"disc/" + england + "arenasky.fsh", 4096, 4096}}, {},
         past_texels},
        {"a sky of the same size there", every_pair_over, {}, {{"disc/" + england + "arenasky.fsh", 4096, 3072}}, {}, ""},
        {"a HUD picture past the one pair over",
         {{england + "arenasky.fsh", 4096, 4096}, {england + "engpitch.fsh", 4096, 4096},
          {"teams/quell/quell_kit.fsh", 4096, 4096}, {"teams/vorne/vorne_kit.fsh", 4096, 3072},
          {"root/HUD/topbar.fsh", 4096, 1024}},
         {}, {{"disc/root/HUD/hudpic.fsh", 4096, 2048}},
         {{"hud/match.ron", "(elements: [(kind: Image(Image(texture: \"hudpic\")), size: (64, 64))])"}}, past_texels},
        {"a stadium's flag picture the data lacks", {}, {"stadium/arena/gfx/demoflag.fsh"},
         {{"disc/stadium/arena/gfx/arenasky.fsh", 4, 4}}, {}, ""},
        {"a team's flag picture the data has broken", {}, {"teams/quell/flags/teamflag.fsh"},
         {{"disc/stadium/arena/gfx/arenasky.fsh", 4, 4}}, {}, ""},
        {"a team's flag picture the data lacks, with a file of that team", {}, {}, {}, {}, "", {},
         {"teams/quell/flags/teamflag.fsh"}, {"teams/quell/quell_kit.fsh"}},
        {"more flag lines of the data's than a match tells of its own", {}, {}, {{"disc/stadium/arena/gfx/arenasky.fsh", 4, 4}},
         {}, "", {{"stadium/arena/gfx/wavyflags.cli", flag_lines}}},
        {"the data's effect files past their bytes", {}, {}, {{"disc/" + england + "engpitch.fsh", 4, 4}}, {}, "", fx_bytes},
        {"an effect file of the pack's past them", {}, {}, {},
         {{"disc/stadium/england/fx/x.pot", trail + std::string((4 << 20) - 1 - trail.size(), ' ')}},
         "the effect files pass 16777216 bytes: it and the rest are skipped", fx_bytes},
        {"an effect texture of the pack's past the names a load looks up", {}, {},
         {{"disc/stadium/Common/fx/pk0000.fsh", 64, 64}}, {{"disc/stadium/Common/fx/zzpack.got", geoms("pk", 1)}},
         fmt::format("effects: more than {} texture names: the rest are not loaded", kro_game::FX_MAX_TEXTURES),
         {{"stadium/Common/fx/many1.got", geoms("ta", 550)}, {"stadium/Common/fx/many2.got", geoms("tb", 550)}}},
        {"an effect of the pack's past the definitions a load reads", {}, {}, {},
         {{"disc/stadium/Common/fx/zzpack.got", geoms("pk", 1)}},
         fmt::format("the effect files hold more than {} effect definitions: the rest are skipped", kro_game::FX_MAX_LOAD_DEFINITIONS),
         {{"stadium/Common/fx/many1.got", geoms("ta", 900, false)}, {"stadium/Common/fx/many2.got", geoms("tb", 900, false)},
          {"stadium/Common/fx/many3.got", geoms("tc", 900, false)}, {"stadium/Common/fx/many4.got", geoms("td", 900, false)},
          {"stadium/Common/fx/many5.got", geoms("te", 900, false)}}},
        {"an effect file of the pack's past the definitions of a file", {}, {}, {},
         {{"disc/stadium/england/fx/x.pot", geoms("pk", kro_game::FX_MAX_DEFINITIONS + 1, false)}},
         fmt::format("stadium/england/fx/x.pot: more than {} effect definitions: the rest are skipped", kro_game::FX_MAX_DEFINITIONS),
         {}, {}, {}, true},
        // The same bytes as the data's effect files are no change of the pack's.
        {"a copy of the data's effect file past a file's definitions", {}, {}, {}, {}, "",
         {{"stadium/Common/fx/many.got", geoms("ta", kro_game::FX_MAX_DEFINITIONS + 76, false)}}, {},
         {"stadium/Common/fx/many.got"}},
        {"a copy of another of the data's effect files past their bytes", {}, {}, {}, {}, "", fx_bytes, {},
         {"stadium/Common/fx/sparks.pot"}},
        // What the caps leave out decides, not the bytes.
        {"a data's effect file past their bytes a byte longer", {}, {}, {}, {{"disc/stadium/Common/fx/zz.pot", trail + "\n"}},
         "", [&] {
             auto files = fx_bytes;
             files.emplace_back("stadium/Common/fx/zz.pot", trail);
             return files;
         }()},
        {"a team's picture over data past their bytes", {}, {}, {}, {}, "", fx_bytes, {}, {"teams/quell/quell_kit.fsh"}},
        {"the pack's group past its layers beside a copy of the data's", {}, {}, {},
         {{"disc/stadium/Common/fx/zzz_pack.gro", group("pellock_normal", 20)}},
         fmt::format("a texture group has more than {} layers: the rest are left out", kro_game::FX_MAX_GROUP_LAYERS),
         {{"stadium/Common/fx/zz_demo.gro", group("zdata", 17)}}, {}, {"stadium/Common/fx/zz_demo.gro"}},
        {"the pack's file past a file's definitions by more than the data's", {}, {}, {},
         {{"disc/stadium/Common/fx/many.got", geoms("ta", 3000, false)}},
         fmt::format("stadium/common/fx/many.got: more than {} effect definitions: the rest are skipped",
                     kro_game::FX_MAX_DEFINITIONS),
         {{"stadium/Common/fx/many.got", geoms("ta", 1100, false)}}},
    };
    for (const Alone& c : alones) {
        const fs::path own = w.tmp.path / "alone";
        fs::remove_all(own);
        ASSERT_EQ(std::system(fmt::format("'{}' '{}' > /dev/null", KRO_DEMODATA_PATH, own.string()).c_str()), 0);
        for (const auto& [file, width, height] : c.data_big) write_sparse_fsh(own / file, width, height);
        for (const std::string& file : c.data_broken) fs::resize_file(own / file, 40);
        for (const auto& [file, text] : c.data_text)
            write_text(own / file, (fs::exists(own / file) ? read_text(own / file) : std::string()) + text);
        new_pack();
        for (const auto& [file, width, height] : c.pack_big) write_sparse_fsh(p / file, width, height);
        for (const auto& [file, text] : c.pack_text) write_text(p / file, text);
        for (const std::string& file : c.pack_copies) {
            fs::create_directories((p / "disc" / file).parent_path());
            fs::copy_file(own / file, p / "disc" / file);
        }
        for (const std::string& file : c.data_removed) fs::remove(own / file);
        const Outcome r = run_game({"--data", own.string(), "pack", "check", "pk"}, w.env, w.tmp.path);
        EXPECT_EQ(r.status, c.line.empty() ? 0 : 1) << c.what << "\n" << r.out << r.err;
        const std::vector<std::string> errors = errors_of(r.out);
        EXPECT_EQ(errors.empty(), c.line.empty()) << c.what << "\n" << r.out;
        if (c.once) {
            EXPECT_EQ(errors.size(), 1u) << c.what << "\n" << r.out;
        }
        for (const std::string& e : errors) EXPECT_TRUE(e.ends_with(c.line)) << c.what << "\n" << e;
    }
}

// The pack's replacement models are read as the game reads them with the
// pack on: the game's scenes with them, a pack without a disc too
// (demogoal holds the prop and vorne's chaser2, each with two big pictures,
// a file's most, which beside the scene's other models pass its texels; a
// match holds the one player only); and those of a team only its disc has,
// whose two players pass a match's texels.
TEST(PackCheck, ReplacementModelsAreReadAsTheGameReadsThemWithThePackOn) {
    namespace fs = std::filesystem;
    const std::uint32_t side = 4096;
    ASSERT_EQ(2 * std::uint64_t{side} * side, kro_assets::glb::MAX_FILE_TEXELS);
    ASSERT_EQ(2 * kro_assets::glb::MAX_FILE_TEXELS, kro_formats::MAX_LOAD_TEXELS);
    struct Case {
        const char* what;
        std::vector<std::string> models;  // two big ones
        bool disc_team;                   // the disc has team wa, a copy of vorne
        std::string line;                 // the start of every error (the match's: of one)
    };
    const Case cases[] = {
        {"a prop and a player of a scene", {"models/root/csmodels/pellock/pellock.glb", "players/vorne/chaser2.glb"}, false,
         "cutscene demogoal: "},
        {"two players of the disc's team", {"players/wa/chaser1.glb", "players/wa/chaser2.glb"}, true, "teams/wa/chaser"},
    };
    const std::string not_drawn = fmt::format("hold more than {} texels of pictures: not drawn", kro_formats::MAX_LOAD_TEXELS);
    for (const Case& c : cases) {
        Library w;
        const fs::path data = w.tmp.path / "data";
        ASSERT_EQ(std::system(fmt::format("'{}' '{}' > /dev/null", KRO_DEMODATA_PATH, data.string()).c_str()), 0);
        const fs::path p = w.tmp.path / "pk";
        write_text(p / "pack.ron", kro_packs::write_manifest(kro_packs::new_manifest("demo.prop", "Prop")));
        for (std::size_t i = 0; i < c.models.size(); ++i)
            write_bytes(p / c.models[i],
                        kro_testkit::glb_of_triangles(2, 1, 0xff2040f0u + 16 * static_cast<std::uint32_t>(i), side, 2));
        if (c.disc_team) {
            fs::create_directories(p / "disc/teams/wa");
            fs::copy(data / "teams/vorne", p / "disc/teams/wa", fs::copy_options::recursive);
        }
        const Outcome r = run_game({"--data", data.string(), "pack", "check", "pk"}, w.env, w.tmp.path);
        EXPECT_EQ(r.status, 1) << c.what << "\n" << r.out << r.err;
        EXPECT_EQ(r.out.find("to stand in for"), std::string::npos) << c.what << "\n" << r.out;
        const std::vector<std::string> errors = errors_of(r.out);
        ASSERT_FALSE(errors.empty()) << c.what << "\n" << r.out;
        if (!c.disc_team) {
            for (const std::string& e : errors) EXPECT_TRUE(e.starts_with(c.line) && e.ends_with(not_drawn)) << e;
        } else {
            EXPECT_TRUE(std::any_of(errors.begin(), errors.end(),
                                    [&](const std::string& e) { return e.starts_with(c.line) && e.ends_with(not_drawn); }))
                << r.out;
        }
    }
}

// A match draws its HUD scene and a challenge its own, each between the
// lineup's teams: the challenge's four buttons made big pass a challenge's
// texels and weigh nothing in a match; three of the match's pictures fit
// its load; the bars the match scene shows of vorne and quell, beside their
// kits, pass it.
TEST(PackCheck, EachLoadDrawsItsOwnHudScene) {
    namespace fs = std::filesystem;
    struct Case {
        const char* what;
        std::vector<std::string> pictures;  // of the disc, made 4096 x 4096
        std::string line;                   // the end of the one error; none when empty
        std::pair<std::string, std::string> scene = {};  // of the pack's, when named
        // A team of a longer name: none, in the data, in the pack's disc, in
        // the data after 130 team folders of shorter names, named by a load
        // set of the program file alone (in the data, or given by --exe).
        enum class LongTeam { None, Data, Disc, PastOthers, LoadSet, GivenExe } long_team = LongTeam::None;
    };
    // A bar named at the cap of a name's length between teams of seven letters.
    const std::string long_bar = "teams/{team.left}/" + [] {
        std::string dots;
        for (int i = 0; i < 2032; ++i) dots += "./";
        return dots;
    }() + "KRO_GUI_GlimletBar";
    const std::string challenge_load =
        fmt::format("left out: the challenge holds more than {} texels of pictures", kro_formats::MAX_LOAD_TEXELS);
    const std::string match_load =
        fmt::format("left out: the match holds more than {} texels of pictures", kro_formats::MAX_LOAD_TEXELS);
    const Case cases[] = {
        // Every value of a number that takes few values is drawn, and each
        // digit of a number shown in digits.
        {"a countdown's pictures beside another",
         {"root/HUD/count1.fsh", "root/HUD/count2.fsh", "root/HUD/count3.fsh", "root/HUD/big.fsh"},
         challenge_load,
         {"challenge.ron", "(elements: [(kind: Image(Image(texture: \"count{countdown}\")), size: (8, 8)), "
                           "(kind: Image(Image(texture: \"big\")), size: (8, 8))])"}},
        // A picture shown only between the states the check draws, by its
        // drivers or once the bar tips' glow is gone.
        {"a picture its driver shows while a gauge grows",
         {"root/HUD/c1.fsh", "root/HUD/c2.fsh", "root/HUD/c3.fsh", "root/HUD/mid.fsh"},
         match_load,
         {"match.ron", "(elements: [(kind: Image(Image(texture: \"c1\")), size: (8, 8)), "
                       "(kind: Image(Image(texture: \"c2\")), size: (8, 8)), "
                       "(kind: Image(Image(texture: \"c3\")), size: (8, 8)), "
                       "(kind: Image(Image(texture: \"mid\")), size: (0, 8), drivers: [(value: \"power.left\", "
                       "property: Width, keys: [(0.0, 0.0), (0.5, 8.0), (1.0, 0.0)])])])"}},
        {"a pass's picture before any pass is made",
         {"root/HUD/c1.fsh", "root/HUD/c2.fsh", "root/HUD/c3.fsh", "root/HUD/big_Challenge_button_empty.fsh"},
         challenge_load,
         {"challenge.ron", "(elements: [(kind: Image(Image(texture: \"c1\")), size: (8, 8)), "
                           "(kind: Image(Image(texture: \"c2\")), size: (8, 8)), "
                           "(kind: Image(Image(texture: \"c3\")), size: (8, 8)), "
                           "(kind: Image(Image(texture: \"big_{button.0}\")), size: (8, 8))])"}},
        {"the last pass's result",
         {"root/HUD/c1.fsh", "root/HUD/c2.fsh", "root/HUD/c3.fsh", "root/HUD/big_Challenge_button_green.fsh"},
         challenge_load,
         {"challenge.ron", "(elements: [(kind: Image(Image(texture: \"c1\")), size: (8, 8)), "
                           "(kind: Image(Image(texture: \"c2\")), size: (8, 8)), "
                           "(kind: Image(Image(texture: \"c3\")), size: (8, 8)), "
                           "(kind: Image(Image(texture: \"big_{button.11}\")), size: (8, 8))])"}},
        {"a picture shown after the glow",
         {"root/HUD/c1.fsh", "root/HUD/c2.fsh", "root/HUD/c3.fsh", "root/HUD/after.fsh"},
         match_load,
         {"match.ron", "(elements: [(kind: Image(Image(texture: \"c1\")), size: (8, 8)), "
                       "(kind: Image(Image(texture: \"c2\")), size: (8, 8)), "
                       "(kind: Image(Image(texture: \"c3\")), size: (8, 8)), "
                       "(kind: Image(Image(texture: \"after\")), size: (8, 8), show_if: \"!seeker.glow\")])"}},
        // Names as long as the teams' folder names make them: the bar
        // names the big picture, and a longer team's name cuts it.
        {"a bar named at the cap of a name",
         {"root/HUD/c1.fsh", "root/HUD/c2.fsh", "root/HUD/c3.fsh", "teams/england/KRO_GUI_GlimletBar.fsh"},
         match_load,
         {"match.ron", "(elements: [(kind: Image(Image(texture: \"c1\")), size: (8, 8)), "
                       "(kind: Image(Image(texture: \"c2\")), size: (8, 8)), "
                       "(kind: Image(Image(texture: \"c3\")), size: (8, 8)), "
                       "(kind: Image(Image(texture: \"" + long_bar + "\")), size: (8, 8))])"}},
        {"the same bar with a team of a longer name", {}, "pk/hud/match.ron: a text longer than 4096 bytes: not drawn",
         {"match.ron", "(elements: [(kind: Image(Image(texture: \"" + long_bar + "\")), size: (8, 8))])"},
         Case::LongTeam::Data},
        {"the same with the longer name the disc's", {}, "pk/hud/match.ron: a text longer than 4096 bytes: not drawn",
         {"match.ron", "(elements: [(kind: Image(Image(texture: \"" + long_bar + "\")), size: (8, 8))])"},
         Case::LongTeam::Disc},
        {"the same with the longer name past many others", {}, "pk/hud/match.ron: a text longer than 4096 bytes: not drawn",
         {"match.ron", "(elements: [(kind: Image(Image(texture: \"" + long_bar + "\")), size: (8, 8))])"},
         Case::LongTeam::PastOthers},
        {"the same with the longer name a load set's", {}, "pk/hud/match.ron: a text longer than 4096 bytes: not drawn",
         {"match.ron", "(elements: [(kind: Image(Image(texture: \"" + long_bar + "\")), size: (8, 8))])"},
         Case::LongTeam::LoadSet},
        {"the same with the load set of the program file given", {},
         "pk/hud/match.ron: a text longer than 4096 bytes: not drawn",
         {"match.ron", "(elements: [(kind: Image(Image(texture: \"" + long_bar + "\")), size: (8, 8))])"},
         Case::LongTeam::GivenExe},
        {"a score's digits",
         {"root/HUD/n0.fsh", "root/HUD/n5.fsh", "root/HUD/n7.fsh", "root/HUD/n9.fsh"},
         match_load,
         {"match.ron", "(elements: [(kind: Number(Number(value: \"score.left\", digits: 1, numerals: \"n{d}\")), "
                       "size: (80, 8))])"}},
        {"the challenge's buttons",
         {"root/HUD/Challenge_button_empty.fsh", "root/HUD/Challenge_button_green.fsh", "root/HUD/Challenge_button_red.fsh",
          "root/HUD/Challenge_button_yellow.fsh"},
         challenge_load},
        {"three of the match's pictures", {"root/HUD/topbar.fsh", "root/HUD/KRO_GUI_GlimletLeft.fsh", "root/HUD/glimlet_glow.fsh"},
         ""},
        {"two teams' bars and kits",
         {"teams/vorne/KRO_GUI_GlimletBar.fsh", "teams/quell/KRO_GUI_GlimletBar.fsh", "teams/vorne/vorne_kit.fsh",
          "teams/quell/quell_kit.fsh"},
         match_load},
    };
    for (const Case& c : cases) {
        Library w;
        const fs::path data = w.tmp.path / "data";
        ASSERT_EQ(std::system(fmt::format("'{}' '{}' > /dev/null", KRO_DEMODATA_PATH, data.string()).c_str()), 0);
        const fs::path p = w.tmp.path / "pk";
        write_text(p / "pack.ron", kro_packs::write_manifest(kro_packs::new_manifest("demo.hud", "Hud")));
        for (const std::string& picture : c.pictures) write_sparse_fsh(p / "disc" / picture, 4096, 4096);
        if (!c.scene.first.empty()) write_text(p / "hud" / c.scene.first, c.scene.second);
        if (c.long_team == Case::LongTeam::PastOthers)
            for (int i = 0; i < 130; ++i) write_text(data / fmt::format("teams/a{:03}/team.txt", i), "");
        std::vector<std::string> words = {"--data", data.string(), "pack", "check", "pk"};
        if (c.long_team == Case::LongTeam::LoadSet || c.long_team == Case::LongTeam::GivenExe) {
            kro_testkit::ExeTablesWriter exe;
            exe.add_load_set(1, "boot", {{"frontend", "root"}});
            exe.add_load_set(2, "team1", {{"model", "teams\\zzlongteam123\\keeper.fpm"}});
            // Given, it is found outside the data's folder.
            const fs::path file = c.long_team == Case::LongTeam::GivenExe ? w.tmp.path / "elsewhere.exe" : data / "KRO.exe";
            write_bytes(file, exe.build());
            if (c.long_team == Case::LongTeam::GivenExe) words.insert(words.begin(), {"--exe", file.string()});
        } else if (c.long_team != Case::LongTeam::None) {
            const fs::path into = (c.long_team == Case::LongTeam::Disc ? p / "disc" : data) / "teams/zzlongteam123";
            fs::create_directories(into);
            fs::copy(data / "teams/vorne", into, fs::copy_options::recursive);
        }
        const Outcome r = run_game(words, w.env, w.tmp.path);
        EXPECT_EQ(r.status, c.line.empty() ? 0 : 1) << c.what << "\n" << r.out << r.err;
        const std::vector<std::string> errors = errors_of(r.out);
        EXPECT_EQ(errors.empty(), c.line.empty()) << c.what << "\n" << r.out;
        for (const std::string& e : errors) EXPECT_TRUE(e.ends_with(c.line)) << c.what << "\n" << e;
    }
}

// A disc model the game does not load over the game data is named by its
// line, where the loader's words name only the skeleton it lacks too.
TEST(PackCheck, DiscModelsLackingASkeletonAreNamed) {
    namespace fs = std::filesystem;
    Library w;
    const fs::path data = w.tmp.path / "data";
    ASSERT_EQ(std::system(fmt::format("'{}' '{}' > /dev/null", KRO_DEMODATA_PATH, data.string()).c_str()), 0);
    const fs::path p = w.tmp.path / "pk";
    write_text(p / "pack.ron", kro_packs::write_manifest(kro_packs::new_manifest("demo.fans", "Fans")));
    kro_testkit::SklPlan one_bone;
    kro_testkit::SklBonePlan root;
    root.name = "root";
    one_bone.bones.push_back(root);
    for (const std::string name : {"fan_a", "fan_b"}) {
        const fs::path folder = p / "disc/root/csmodels" / name;
        fs::create_directories(folder);
        fs::copy_file(data / "teams/vorne/chaser1.fpm", folder / (name + ".fpm"));
        write_bytes(folder / (name + ".skl"), kro_testkit::build_skl(one_bone));
    }
    const Outcome r = run_game({"--data", data.string(), "pack", "check", "pk"}, w.env, w.tmp.path);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    const std::vector<std::string> errors = errors_of(r.out);
    ASSERT_EQ(errors.size(), 2u) << r.out;
    for (const std::string name : {"fan_a", "fan_b"}) {
        const std::string start = fmt::format("pk/disc: root/csmodels/{0}/{0}.fpm: ", name);
        EXPECT_TRUE(std::any_of(errors.begin(), errors.end(), [&](const std::string& e) {
            return e.starts_with(start) && e.ends_with(": not found in the game data");
        })) << name << "\n" << r.out;
    }
}
#endif

// The models of a pack's disc are loaded as the game loads them: one the
// game does not load (it does not parse, or it is past what the game reads)
// fails the check with the loader's own words.
TEST(PackCheck, DiscModelsTheGameDoesNotLoadFailTheCheck) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::uint64_t grow;  // the file grown to this size
        bool fails;
        bool named_by_a_warning = false;  // a pack shader file named like the model
    };
    const Case cases[] = {
        {"a model the game loads", kro_testkit::fpm_quads({"mat"}), 0, false},
        {"a model that does not parse", {'F', 'P', 'M', 1}, 0, true},
        {"a model past what the game reads", {'F', 'P', 'M', 1}, std::uint64_t{300} << 20, true},
        {"a model that does not parse, named by a warning", {'F', 'P', 'M', 1}, 0, true, true},
    };
    for (const Case& c : cases) {
        Library w;
        const fs::path p = w.tmp.path / "pk";
        write_text(p / "pack.ron", kro_packs::write_manifest(kro_packs::new_manifest("demo.models", "Models")));
        write_bytes(p / "disc/frontend/title/body.fpm", c.bytes);
        if (c.named_by_a_warning) {
            write_text(p / "shaders/frontend/title/body.fpm",
                       "@fragment\nfn fs_main(in: VsOut, @builtin(front_facing) front: bool) -> FsOut {\n"
                       "    return shade(in, front, vec4<f32>(1.0, 0.0, 0.0, 1.0));\n}\n");
            write_text(p / "shaders/shaders.ron", "(materials: [(file: \"frontend/title/body.fpm\")])\n");
        }
        if (c.grow) fs::resize_file(p / "disc/frontend/title/body.fpm", c.grow);
        std::vector<std::string> expected;
        {
            auto data = kro_assets::GameData::open(p / "disc");
            ASSERT_TRUE(data) << data.error().to_string();
            const kro_assets::TextureLibrary library = kro_assets::TextureLibrary::load(*data);
            if (auto model = kro_assets::load_model(*data, library, "frontend/title/body.fpm"); !model) {
                // Named as the command line names the pack.
                std::string why = model.error().to_string();
                if (const std::string at = w.tmp.path.string() + "/"; why.starts_with(at)) why.erase(0, at.size());
                expected.push_back(fmt::format("pk/disc: {}", why));
            }
        }
        const Outcome r = w.pack({"check", "pk"});
        EXPECT_EQ(r.status, c.fails ? 1 : 0) << c.what << "\n" << r.out << r.err;
        EXPECT_EQ(errors_of(r.out), expected) << c.what << "\n" << r.out;
        EXPECT_EQ(expected.size(), c.fails ? 1u : 0u) << c.what;
    }
}

// The pack's movies are opened as the front end opens them: a movie that
// does not open, or a folder or FIFO in a movie's place (the front end
// passes it over), fails the check, the disc's movie then playing; a movie
// that opens does not.
TEST(PackCheck, MoviesTheFrontEndDoesNotPlayFailTheCheck) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& at)> write;
        bool fails;
        bool silent = false;  // told as a warning: the movie plays without sound
        std::string folder = "pk";
    };
    const Case cases[] = {
        {"a movie that opens",
         [](const fs::path& at) { EXPECT_EQ(kro_video_test::write_test_mp4(at, kro_video_test::Mp4Plan{}), ""); }, false},
        {"a movie without sound",
         [](const fs::path& at) { EXPECT_EQ(kro_video_test::write_test_mp4(at, kro_video_test::Mp4Plan{.sound = false}), ""); },
         false, true},
        // The front end plays it silent, or shows nothing in the disc's movie's place.
        {"a movie whose sound does not decode",
         [](const fs::path& at) { write_bytes(at, kro_testkit::quicktime_movie({.sound_codec = "zzzz"})); }, true},
        {"a movie whose picture does not decode",
         [](const fs::path& at) { write_bytes(at, kro_testkit::quicktime_movie({.picture_codec = "jpeg"})); }, true},
        // Told once, though the opener prints it too.
        {"a movie whose sound is cut, in a folder named with a control byte",
         [](const fs::path& at) { write_bytes(at, kro_testkit::quicktime_movie({.chunks = 700})); }, true, false,
         "pk\x1bx"},
        {"a movie that does not open", [](const fs::path& at) { write_text(at, "not a movie"); }, true},
        {"a folder in a movie's place", [](const fs::path& at) { fs::create_directories(at / "inside"); }, true},
        {"a FIFO in a movie's place", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }, true},
    };
    for (const Case& c : cases) {
        Library w;
        const fs::path p = w.tmp.path / c.folder;
        write_text(p / "pack.ron", kro_packs::write_manifest(kro_packs::new_manifest("demo.movies", "Movies")));
        fs::create_directories(p / "movies");
        c.write(p / "movies/Intro.mp4");
        const Outcome r = w.pack({"check", c.folder});
        EXPECT_EQ(r.status, c.fails ? 1 : 0) << c.what << "\n" << r.out << r.err;
        EXPECT_EQ(r.err, "") << c.what;
        const std::vector<std::string> errors = errors_of(r.out);
        ASSERT_EQ(errors.size(), c.fails ? 1u : 0u) << c.what << "\n" << r.out;
        const auto warned = std::ranges::count_if(lines_of(r.out), [](const std::string& line) {
            return line.starts_with("  warning: ") && line.find("Intro.mp4: sound: ") != std::string::npos;
        });
        EXPECT_EQ(warned, c.silent ? 1 : 0) << c.what << "\n" << r.out;
        if (c.fails) EXPECT_TRUE(errors[0].starts_with(kro_os::print::escape(c.folder) + "/movies/Intro.mp4: ")) << errors[0];
        // No line is told twice, as an error and as the opener's warning.
        for (const std::string& line : lines_of(r.out))
            if (line.starts_with("  warning: "))
                EXPECT_EQ(std::ranges::count(errors, line.substr(11)), 0) << c.what << "\n" << r.out;
    }
}

// The sound banks of a pack's disc are decoded as the game decodes a bank
// when one of its sounds first plays: a bank that does not decode, or an
// index that does not read, fails the check with the library's own words.
TEST(PackCheck, SoundBanksTheGameDoesNotDecodeFailTheCheck) {
    const auto blip = kro_testkit::encode_xa(std::vector<std::int16_t>(280, 1000), true);
    const std::vector<kro_testkit::BankEntry> sounds{{{{0x85, 280}}, {blip.bytes}}};
    const std::vector<std::uint8_t> good = kro_testkit::bnk_bank(sounds, 4);
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bank;
        bool index;  // Audio/cats/banks.fat written
        std::size_t told;
    };
    const Case cases[] = {
        {"a bank that decodes", good, true, 0},
        {"a bank cut short", std::vector<std::uint8_t>(good.begin(), good.begin() + 24), true, 1},
        {"a bank whose index may be the game's", good, false, 0},
        {"an index that does not read", good, true, 1},
    };
    for (const Case& c : cases) {
        Library w;
        const fs::path p = w.tmp.path / "pk";
        write_text(p / "pack.ron", kro_packs::write_manifest(kro_packs::new_manifest("demo.banks", "Banks")));
        write_bytes(p / "disc/Audio/banks.dat", c.bank);
        kro_formats::FatTable index;
        index.nodes = {{kro_formats::fat_hash("sfx"), 0, 1, 0}};
        index.files = {{kro_formats::sdt_hash("sfx\\demo"), 0, static_cast<std::uint32_t>(good.size())}};
        if (c.index) write_bytes(p / "disc/Audio/cats/banks.fat", kro_testkit::write_fat(index));
        if (std::string_view(c.what) == "an index that does not read") write_text(p / "disc/Audio/cats/banks.fat", "FAT");
        std::vector<std::string> expected;
        {
            auto data = kro_assets::GameData::open(p / "disc");
            ASSERT_TRUE(data) << data.error().to_string();
            auto library = kro_audio::SoundLibrary::open(*data);
            if (!library) {
                if (c.index) expected.push_back("no sound effects: " + library.error().to_string());
            } else if (auto bank = library->bank(*data, index.files[0].file_hash); !bank)
                expected.push_back(fmt::format("sound bank {:#010x}: {}", index.files[0].file_hash, bank.error().to_string()));
        }
        for (std::string& e : expected)
            if (const std::string at = w.tmp.path.string() + "/"; e.find(at) != std::string::npos) e.erase(e.find(at), at.size());
        const Outcome r = w.pack({"check", "pk"});
        EXPECT_EQ(r.status, expected.empty() ? 0 : 1) << c.what << "\n" << r.out << r.err;
        EXPECT_EQ(errors_of(r.out), expected) << c.what << "\n" << r.out;
        EXPECT_EQ(expected.size(), c.told) << c.what;
    }
}

// The speech banks of a pack's disc are read as each load of the game reads
// them (a match's two voices, the front end's): what one leaves out (banks
// past the load's, a file past a bank's length, one that is not a bank)
// fails the check with the reader's own words.
TEST(PackCheck, SpeechBanksTheGameLeavesOutFailTheCheck) {
    struct Case {
        const char* what;
        std::size_t banks;     // in RW, one of a match's voices
        const char* extra;     // a file written as Audio/English/hdr/Chal/x.hdr, when not empty
        std::uint64_t grow;    // that file grown to this size
        std::size_t told;
    };
    const Case cases[] = {
        {"a few banks", 3, "", 0, 0},
        {"banks past a load's", kro_game::MAX_SPEECH_BANKS + 1, "", 0, 1},
        {"a file that is not a bank", 1, "not a bank", 0, 1},
        {"a file past a bank's length", 1, "not a bank", kro_game::MAX_SPEECH_HEADER_BYTES + 1, 1},
    };
    for (const Case& c : cases) {
        Library w;
        const fs::path p = w.tmp.path / "pk";
        write_text(p / "pack.ron", kro_packs::write_manifest(kro_packs::new_manifest("demo.speech", "Speech")));
        SpeechData d;
        d.root = p / "disc";
        d.write_bank_store();
        std::vector<TestBank> banks(c.banks);
        for (std::size_t i = 0; i < banks.size(); ++i) {
            banks[i].stem = fmt::format("b{:05}", i);
            banks[i].frames = {};
            banks[i].data_path = fmt::format("audio\\english\\dat\\RW\\b{:05}.dat", i);
        }
        d.write_banks(banks);
        if (*c.extra != '\0') {
            write_text(p / "disc/Audio/English/hdr/Chal/x.hdr", c.extra);
            if (c.grow) fs::resize_file(p / "disc/Audio/English/hdr/Chal/x.hdr", c.grow);
        }
        // What the game's reader says of the same disc.
        std::vector<std::string> expected;
        {
            auto data = kro_assets::GameData::open(p / "disc");
            ASSERT_TRUE(data) << data.error().to_string();
            auto library = kro_audio::SoundLibrary::open(*data);
            ASSERT_TRUE(library) << library.error().to_string();
            for (const std::vector<std::string>& prefixes : std::vector<std::vector<std::string>>{{"RW", "WV"}, {"Chal"}}) {
                kro_formats::LoadBudget load("the match", kro_formats::LoadLimits::game(), [](std::string_view) {});
                const kro_formats::LoadBudget::Scope in_load(load);
                (void)kro_game::load_speech_banks(*data, *library, prefixes, 0);
                for (std::string& line : load.lines()) expected.push_back(std::move(line));
            }
        }
        for (std::string& e : expected)
            if (const std::string at = w.tmp.path.string() + "/"; e.find(at) != std::string::npos) e.erase(e.find(at), at.size());
        EXPECT_EQ(expected.size(), c.told) << c.what << fmt::format("\n{}", fmt::join(expected, "\n"));
        const Outcome r = w.pack({"check", "pk"});
        EXPECT_EQ(r.status, expected.empty() ? 0 : 1) << c.what << "\n" << r.out << r.err;
        EXPECT_EQ(errors_of(r.out), expected) << c.what << "\n" << r.out;
    }
}

// A HUD scene is drawn in every mode of play the game draws it in: a frame
// cut only by what a mode gives it (the scores of a match, a challenge's
// passes) fails the check as the one drawn at its defaults does.
TEST(PackCheck, HudScenesAreDrawnInEveryModeOfPlay) {
    const auto nested = [](std::string_view count, std::string_view by) {
        std::string inner = "(name: \"leaf\", kind: Image(texture: \"topbar\"), size: (4.0, 4.0))";
        for (int d = 0; d < 4; ++d)
            inner = fmt::format("(name: \"r{}\", repeat: (count: \"{}\", max: 1000, step: (1.0, 1.0)), children: [{}])", d,
                                count, inner);
        return fmt::format("#![enable(unwrap_variant_newtypes)]\n(params: [(name: \"{}\", value: Scalar({}))], elements: [{}])",
                           count, by, inner);
    };
    struct Case {
        const char* what;
        const char* file;
        std::string scene;
        bool fails;
    };
    const Case cases[] = {
        {"a match scene of a few items", "match.ron", nested("n", "2.0"), false},
        {"a match scene cut by its default", "match.ron", nested("n", "20.0"), true},
        {"a match scene cut by the scores", "match.ron", nested("score.left", "0.0"), true},
        {"a challenge scene cut by its passes", "challenge.ron", nested("passes", "0.0"), true},
        {"a challenge scene not counting scores", "challenge.ron", nested("score.left", "0.0"), false},
    };
    for (const Case& c : cases) {
        Library w;
        const fs::path p = w.tmp.path / "pk";
        write_text(p / "pack.ron", kro_packs::write_manifest(kro_packs::new_manifest("demo.hud", "Hud")));
        write_text(p / "hud" / c.file, c.scene);
        const Outcome r = w.pack({"check", "pk"});
        EXPECT_EQ(r.status, c.fails ? 1 : 0) << c.what << "\n" << r.out << r.err;
        const std::vector<std::string> expected =
            c.fails ? std::vector<std::string>{fmt::format("pk/hud/{}: more than {} items in one frame: the rest is not drawn",
                                                           c.file, kro_hud::MAX_FRAME_ITEMS)}
                    : std::vector<std::string>{};
        EXPECT_EQ(errors_of(r.out), expected) << c.what << "\n" << r.out;
    }
}

TEST(PackCheck, ModelsAreCheckedAgainstTheGameDataWhenItOpens) {
    Library w;
    write_text(w.tmp.path / "data/x.txt", "x");
    const fs::path p = w.tmp.path / "pk";
    write_text(p / "pack.ron", kro_packs::write_manifest(kro_packs::new_manifest("demo.models", "Models")));
    write_text(p / "models/foo.glb", "");
    const std::string head = "demo.models 0.1.0 \"Models\": model\n";
    Outcome r = run_game({"--data", (w.tmp.path / "data").string(), "pack", "check", "pk"}, w.env, w.tmp.path);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, head + "  warning: pk/models/foo.glb: the game has no model foo.fpm to stand in for\nok\n");
    r = run_game({"--data", (w.tmp.path / "nowhere").string(), "pack", "check", "pk"}, w.env, w.tmp.path);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, head + "  warning: the models are not checked: no game data (--data)\nok\n");
}

TEST(PackCheck, PartSummary) {
    EXPECT_EQ(kro_game::part_summary({}), "nothing the remaster reads");
    EXPECT_EQ(kro_game::part_summary({"disc/a", "movie/x", "disc/b", "fonts"}), "disc, fonts, movie");
}

}  // namespace
}  // namespace kro_game_test
