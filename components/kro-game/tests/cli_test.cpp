// The command line of the built program: usage, help, exit statuses and the
// one-line failures; and the option readers in process.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <fstream>
#include <span>

#include <gtest/gtest.h>

#include "kro_game/base/args.hpp"
#include "kro_game/entry/dispatch.hpp"
#include "program.hpp"

namespace kro_game_test {
namespace {

// The expected usage text lies beside the tests and is compared whole, so a change to the
// program's usage needs the same change in usage.txt.
std::string golden_usage() { return read_text(fs::path(KRO_GAME_TESTS_DIR) / "usage.txt"); }

// A game data folder and a library, both empty but for a few loose files.
struct World {
    // Must stay the first member: data and env are built from tmp, and members are initialised in
    // the order they are declared.
    TempDir tmp;
    fs::path data = tmp.path / "data";
    // Passed to the runs so that home, library and settings all lie in the temporary folder and
    // nothing of the user's own is read or written.
    std::map<std::string, std::string> env{{"HOME", tmp.path.string()},
                                           {"KRO_LIBRARY", (tmp.path / "lib").string()},
                                           {"KRO_SETTINGS", (tmp.path / "settings.ron").string()}};
    World() {
        // The two files differ in the case of folder and extension. A listing of txt has to find
        // both and print each name as it is spelled on disk.
        write_text(data / "Data/Common.txt", "common");
        write_text(data / "data/Notes.TXT", "notes");
    }
};

TEST(Usage, NoArgumentsPrintsUsageOnStandardErrorWithStatus2) {
    World w;
    const Outcome r = run_game({}, w.env);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "kro-game: no command given\n" + golden_usage());
    EXPECT_EQ(r.out, "");
}

TEST(Usage, HelpPrintsUsageOnStandardOutputWithStatus0) {
    World w;
    // Help ends the reading where it stands: --bogus after --help is not complained about, while
    // --bogus before it is a usage error in the wrong command lines below.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"},
                                                 std::vector<std::string>{"list", "-h"},
                                                 std::vector<std::string>{"view", "m.fpm", "--help", "--bogus"}}) {
        const Outcome r = run_game(args, w.env);
        EXPECT_EQ(r.status, 0) << args[0];
        EXPECT_EQ(r.out, golden_usage());
        EXPECT_EQ(r.err, "");
    }
    // The other checks only compare the program with the file, so this one pins the file itself:
    // an edit to usage.txt has to change this number too.
    EXPECT_EQ(golden_usage().size(), 6159u);  // 6,158 characters and the line feed
}

struct StatusCase {
    std::vector<std::string> args;
    std::string reason;  // the line before the usage text, after "kro-game: "
};

// Each line ends with status 2: its reason in one line, then the usage.
void expect_usage_errors(const World& w, std::span<const StatusCase> cases) {
    for (const StatusCase& c : cases) {
        const Outcome r = run_game(c.args, w.env);
        EXPECT_EQ(r.status, 2) << fmt_args(c.args);
        // The whole of standard error is compared, so an extra line, such as a note from opening
        // the data, would fail the case.
        EXPECT_EQ(r.err, "kro-game: " + c.reason + "\n" + golden_usage()) << fmt_args(c.args);
    }
}

TEST(Usage, WrongCommandLinesEndWithStatus2BeforeAnythingIsRead) {
    World w;
    // The data folder does not exist: a usage error must come first.
    const std::string missing = (w.tmp.path / "nowhere").string();
    // Values are quoted back as typed, NaN and nan alike. Options and commands match exactly:
    // --data=x is not split at the sign, and List is not list. An empty word counts as no command.
    // A lone unknown word is refused here before the data is opened, while one with a further word
    // opens the data first, as the dispatch tests show.
    const StatusCase cases[] = {
        {{"--data", missing, "--bogus", "list", "fsh"}, "--bogus: no such option"},
        {{"--data", missing, "list", "fsh", "--data"}, "--data: needs a value"},
        {{"--data", missing, "view", "m.fpm", "--zoom"}, "--zoom: needs a value"},
        {{"--data", missing, "view", "m.fpm", "--zoom", "1.5x"}, "--zoom 1.5x: wants a number from 0.05 to 50"},
        {{"--data", missing, "music", "s", "--time", "abc"}, "--time abc: wants a number of seconds, 0 or more"},
        // NaN and a negative time ask for nothing: refused, not run as the default.
        {{"--data", missing, "music", "s", "--time", "nan"}, "--time nan: wants a number of seconds, 0 or more"},
        {{"--data", missing, "sim", "a.cli", "b.cli", "--time", "NaN"}, "--time NaN: wants a number of seconds, 0 or more"},
        {{"--data", missing, "sim", "a.cli", "b.cli", "--time", "-5"}, "--time -5: wants a number of seconds, 0 or more"},
        {{"--data", missing, "shot", "m.fpm", "--time", "nan"}, "--time nan: wants a number of seconds, 0 or more"},
        {{"--data", missing, "shot", "m.fpm", "--zoom", "0"}, "--zoom 0: wants a number from 0.05 to 50"},
        {{"--data", missing, "shot", "m.fpm", "--zoom", "-2"}, "--zoom -2: wants a number from 0.05 to 50"},
        {{"--data", missing, "shot", "m.fpm", "--zoom", "inf"}, "--zoom inf: wants a number from 0.05 to 50"},
        // Finite but past what the camera can use: a flat or garbled picture.
        {{"--data", missing, "shot", "m.fpm", "--zoom", "1e-40"}, "--zoom 1e-40: wants a number from 0.05 to 50"},
        {{"--data", missing, "shot", "m.fpm", "--zoom", "1e38"}, "--zoom 1e38: wants a number from 0.05 to 50"},
        {{"--data", missing, "shot", "m.fpm", "--yaw", "1e38"}, "--yaw 1e38: wants a number of degrees from -36000 to 36000"},
        {{"--data", missing, "shot", "m.fpm", "--pitch", "91"}, "--pitch 91: wants a number of degrees from -90 to 90"},
        {{"--data", missing, "shot", "m.fpm", "--yaw", "nan"}, "--yaw nan: wants a number of degrees from -36000 to 36000"},
        {{"--data", missing, "shot", "m.fpm", "--pitch", "-inf"}, "--pitch -inf: wants a number of degrees from -90 to 90"},
        {{"--data", missing, "shot", "m.fpm", "--look-at", "1,nan,2"}, "--look-at 1,nan,2: wants three numbers X,Y,Z"},
        {{"--data", missing, "online", "host", "--port", "65536"}, "--port 65536: wants a whole number up to 65535"},
        {{"--data", missing, "online", "host", "--port", "-1"}, "--port -1: wants a whole number up to 65535"},
        {{"--data", missing, "play", "--size", "100"}, "--size 100: wants WIDTHxHEIGHT, both above 0"},
        {{"--data", missing, "play", "--size", "0x7"}, "--size 0x7: wants WIDTHxHEIGHT, both above 0"},
        {{"--data", missing, "play", "--window", "bord"}, "--window bord: wants windowed, borderless or fullscreen"},
        {{"--data", missing, "play", "--look", "new"}, "--look new: wants original or remastered"},
        {{"--data", missing, "shot", "m.fpm", "--look-at", "1,2"}, "--look-at 1,2: wants three numbers X,Y,Z"},
        {{"--data", missing, "--data=x", "list", "fsh"}, "--data=x: no such option"},
        {{"--data", missing, "--bogus", "--help"}, "--bogus: no such option"},
        {{"--data", missing, "list"}, "list: needs an argument"},
        {{"--data", missing, "Bogus"}, "Bogus: no such command"},
        {{"--data", missing, "List"}, "List: no such command"},
        {{"--data", missing, ""}, "no command given"},
    };
    expect_usage_errors(w, cases);
}

// A command's own argument errors, found once the data is open, name what
// was wrong in one line before the usage, as the option errors do.
TEST(Usage, CommandArgumentErrorsNameTheirReasonBeforeTheUsage) {
    World w;
    const std::string data = w.data.string();
    // The data folder exists here, since these errors come after it is opened; with a missing
    // folder the opening would fail first, with status 1 and no usage text. An infinite time gets
    // past the option reader, so shot has to refuse it itself.
    const StatusCase cases[] = {
        {{"--data", data, "sim", "a.cli"}, "sim: wants two team scripts"},
        {{"--data", data, "sim", "a.cli", "b.cli", "c.cli"}, "sim: wants two team scripts"},
        {{"--data", data, "commentary", "england"}, "commentary: wants two teams"},
        {{"--data", data, "music", "a", "1", "2"}, "music: wants a score and at most one event"},
        {{"--data", data, "pack", "nosuch"}, "pack nosuch: no such pack command"},
        // A pose at no finite time draws no model.
        {{"--data", data, "shot", "m.fpm", "--time", "inf"}, "shot: --time inf: a finite number of seconds"},
    };
    expect_usage_errors(w, cases);
}

TEST(Dispatch, FailuresAreOneLineWithStatus1) {
    World w;
    const std::string data = w.data.string();
    const std::string missing = (w.tmp.path / "nowhere").string();
    struct Case {
        std::vector<std::string> args;
        std::string err_prefix;  // the whole line up to the system's error text
    };
    // Where the data folder is missing, its failure comes before anything about the command, even
    // for the word Bogus. The last three cases open the data and then fail on the mods folder or
    // on a missing --out, with status 1 and not the usage status 2.
    const Case cases[] = {
        // Opening fails before any layer, naming the folder once; also for
        // pads, a command that would write, and an unknown word with one
        // more word.
        {{"--data", missing, "list", "txt"}, "kro-game: game data at " + missing + ": No such file or directory"},
        {{"--data", missing, "pads"}, "kro-game: game data at " + missing + ": No such file or directory"},
        {{"--data", missing, "sim", "a.cli", "b.cli", "--time", "1", "--out", (w.tmp.path / "r.json").string()},
         "kro-game: game data at " + missing + ": No such file or directory"},
        {{"--data", missing, "Bogus", "x"}, "kro-game: game data at " + missing + ": "},
        {{"--data", data, "list", "txt", "--mods", missing}, "kro-game: mods at " + missing + ": No such file or directory"},
        {{"--data", data, "fe", "x"}, "kro-game: fe needs --out FILE.png"},
        {{"--data", data, "screen", "x"}, "kro-game: screen needs --out FILE.png"},
    };
    for (const Case& c : cases) {
        const Outcome r = run_game(c.args, w.env);
        EXPECT_EQ(r.status, 1) << fmt_args(c.args);
        // Calling back on an empty string is undefined, so the test stops here if nothing was
        // printed.
        ASSERT_FALSE(r.err.empty());
        EXPECT_EQ(r.err.back(), '\n');
        EXPECT_EQ(lines_of(r.err).size(), 1u) << r.err;
        EXPECT_TRUE(r.err.starts_with(c.err_prefix)) << r.err;
    }
}

// A key that is not in the game data is named once in the failure line.
TEST(Dispatch, AMissingKeyIsNamedOnce) {
    World w;
    const std::string out = (w.tmp.path / "x.png").string();
    const Outcome r = run_game({"--data", w.data.string(), "cutscene", "nope", "--out", out}, w.env);
    EXPECT_EQ(r.status, 1) << r.err;
    const std::vector<std::string> lines = lines_of(r.err);
    ASSERT_FALSE(lines.empty());
    // The name given is used both as folder and as file in the key. The whole line is compared, so
    // a caller that put the key in front of the message a second time would fail here.
    EXPECT_EQ(lines.back(), "kro-game: root/cs/nope/nope.txt: not found in the game data") << r.err;
}

TEST(Dispatch, UnknownWordWithAFurtherWordOpensTheDataFirst) {
    World w;
    const fs::path mods = w.tmp.path / "mods";
    write_text(mods / "extra.txt", "x");
    // List stands beside Bogus because command words keep their case: it must not be taken for
    // list even though a valid argument follows.
    for (const std::string word : {"Bogus", "List"}) {
        const Outcome r = run_game({"--data", w.data.string(), "--mods", mods.string(), word, "txt"}, w.env);
        EXPECT_EQ(r.status, 2);
        // The mods line can be printed only once the folders are open, so its place before the
        // failure shows the order. The status is still 2, as for other usage errors.
        EXPECT_EQ(r.err, mods.string() + ": 1 files over the game data\nkro-game: " + word + ": no such command\n" +
                             golden_usage());
    }
}

TEST(Dispatch, OptionsStandBeforeOrAfterTheSubcommand) {
    World w;
    const Outcome before = run_game({"--data", w.data.string(), "list", "txt"}, w.env);
    const Outcome after = run_game({"list", "txt", "--data", w.data.string()}, w.env);
    // An empty first word is passed over and list is still taken as the command, with txt as its
    // argument.
    const Outcome empty_first = run_game({"", "list", "--data", w.data.string(), "txt"}, w.env);
    EXPECT_EQ(before.status, 0);
    EXPECT_EQ(before.out, "Data/Common.txt\ndata/Notes.TXT\n");
    EXPECT_EQ(after.out, before.out);
    EXPECT_EQ(empty_first.out, before.out);
    // KRO_DATA stands in for --data; --data wins over it.
    auto env = w.env;
    env["KRO_DATA"] = w.data.string();
    EXPECT_EQ(run_game({"list", "txt"}, env).out, before.out);
    // KRO_DATA now names a folder that is not there, so the run could not print the listing if the
    // variable won over --data.
    env["KRO_DATA"] = (w.tmp.path / "nowhere").string();
    EXPECT_EQ(run_game({"list", "txt", "--data", w.data.string()}, env).out, before.out);
}

TEST(Settings, WindowLineComesFromSettingsUnlessGiven) {
    World w;
    write_text(w.tmp.path / "settings.ron",
               "Settings(display: (width: 100, height: 100, mode: Borderless, vsync: true), "
               "graphics: (look: Original, remastered_movies: false))");
    struct Case {
        std::vector<std::string> extra;
        std::string line;  // "" for none
    };
    // A size from the settings file is raised to at least 320x240, but 100x100 on the command line
    // is kept as given. The window and look words are read without case, and Remaster is enough
    // for Remastered. With --out the run prints no window line.
    const Case cases[] = {
        {{}, "window: 320x240 Borderless, vsync on, Original look, the disc's movies"},
        {{"--size", "100x100", "--no-vsync", "--window", "FULLSCREEN", "--look", "Remaster"},
         "window: 100x100 Fullscreen, vsync off, Remastered look, the disc's movies"},
        {{"--out", "x.png", "--time", "1"}, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"--data", w.data.string(), "play"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const Outcome r = run_game(args, w.env);
        EXPECT_EQ(r.status, 1);
        // The data folder has no teams, so every run ends here with status 1. The window line
        // comes before this, which lets the test read it without a match being played.
        const std::string no_team = "kro-game: no team folder teams/England\n";
        EXPECT_EQ(r.err, c.line.empty() ? no_team : c.line + "\n" + no_team);
    }
}

TEST(Settings, BadSettingsFileIsReportedAndDefaultsStand) {
    World w;
    // The width is text where a number belongs. The listing still ends with status 0, and the one
    // line on standard error names the file.
    write_text(w.tmp.path / "settings.ron", "Settings(display: (width: \"wide\"))");
    const Outcome r = run_game({"--data", w.data.string(), "list", "txt"}, w.env);
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(lines_of(r.err).size(), 1u) << r.err;
    EXPECT_NE(r.err.find("settings.ron"), std::string::npos) << r.err;
}

// Names from the game data (loose files and archive members alike) are
// listed one to a line with their control characters escaped.
TEST(Dispatch, ListEscapesTheControlsOfNames) {
    World w;
    // The names hold an escape sequence that clears a terminal, the mark U+202E that turns the
    // reading direction, and a line feed. Printed raw, the last would make one file look like two
    // lines of the list.
    write_text(w.data / "a\x1b[2J\xe2\x80\xae.txt", "x");
    write_text(w.data / "b\nfake.txt", "x");
    const Outcome r = run_game({"--data", w.data.string(), "list", "txt"}, w.env);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines = lines_of(r.out);
    // Sorted by byte value so that the order of the listing does not matter here; capitals come
    // before small letters, which puts Data first and data last.
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"Data/Common.txt", "a\\x1b[2J\\u{202e}.txt", "b\\x0afake.txt",
                                               "data/Notes.TXT"}))
        << r.out;
}

TEST(Dispatch, ShotLoadsItsModelsAfterOpening) {
    World w;
    const fs::path mods = w.tmp.path / "mods";
    write_text(mods / "extra.txt", "x");
    const Outcome r = run_game({"--data", w.data.string(), "--mods", mods.string(), "shot", "m.fpm"}, w.env);
    EXPECT_EQ(r.status, 1);
    // The line about the mods folder comes first, so a missing model is noticed only after the
    // data is open. It is a failure with status 1, not a usage error.
    EXPECT_EQ(r.err, mods.string() + ": 1 files over the game data\nkro-game: m.fpm: not found in the game data\n");
}

TEST(Bc7Cache, CompressionFromTheAskOrExactlyOne) {
    const char* old_compress = std::getenv("KRO_COMPRESS");
    const char* old_library = std::getenv("KRO_LIBRARY");
    // Copied at once, because the pointers from getenv may no longer hold once setenv changes the
    // variable.
    const std::string saved_compress = old_compress ? old_compress : "";
    const std::string saved_library = old_library ? old_library : "";
    setenv("KRO_LIBRARY", "/lib-here", 1);
    setenv("KRO_COMPRESS", "yes", 1);
    // Only the exact value 1 turns compression on through the variable; yes does not. With the
    // argument true it is on even when the variable is unset, as checked further down.
    EXPECT_FALSE(kro_game::bc7_cache_dir(false).compress);
    setenv("KRO_COMPRESS", "1", 1);
    auto on = kro_game::bc7_cache_dir(false);
    EXPECT_TRUE(on.compress);
    EXPECT_EQ(on.folder, fs::path("/lib-here/cache/bc7"));
    unsetenv("KRO_COMPRESS");
    EXPECT_TRUE(kro_game::bc7_cache_dir(true).compress);
    // No else is needed here because KRO_COMPRESS is already unset at this point, while
    // KRO_LIBRARY still holds the test's value and has to be removed if it was not set before. The
    // checks above are all EXPECT, so a failed one still reaches this clean-up.
    if (old_compress) setenv("KRO_COMPRESS", saved_compress.c_str(), 1);
    if (old_library) setenv("KRO_LIBRARY", saved_library.c_str(), 1); else unsetenv("KRO_LIBRARY");
}

// ---- The option readers, in process ----

using kro_game::ParseStop;
// The arguments read against the program's own subcommand table.
std::expected<kro_game::Parsed, kro_game::ArgsStop> read_arguments(const std::vector<std::string>& args,
                                                                   const std::optional<std::string>& kro_data) {
    return kro_game::read_arguments(args, kro_data, kro_game::subcommand_words);
}

TEST(ReadArguments, ValuesAndWords) {
    const std::vector<std::string> args{"--port", "+20030", "--look-at", " 1, 2 ,3.5,x,9", "--remastered", "a",
                                        "--remastered", "b", "--mods", "m1", "frontend", "--mods", "m2",
                                        "--time", "2.5e1", "--delay", "4294967295", "--window", "bOrDeRlEsS"};
    auto parsed = read_arguments(args, std::nullopt);
    ASSERT_TRUE(parsed.has_value());
    const kro_game::Args& a = parsed->args;
    EXPECT_EQ(a.port, 20030);
    ASSERT_TRUE(a.look_at.has_value());
    EXPECT_EQ(*a.look_at, (std::array<float, 3>{1.0f, 2.0f, 3.5f}));
    // Repeated options differ: --remastered keeps the last value, while --mods gathers its values
    // in the order given.
    EXPECT_EQ(a.remastered, (std::vector<fs::path>{"b"}));
    EXPECT_EQ(a.mods, (std::vector<fs::path>{"m1", "m2"}));
    // The first plain word is the command and goes to word; the ones after it go to words, which
    // is empty here.
    EXPECT_EQ(a.word, "frontend");
    EXPECT_TRUE(a.words.empty());
    EXPECT_EQ(a.time, 25.0);
    EXPECT_EQ(a.delay, 4294967295u);
    EXPECT_EQ(a.window, kro_settings::WindowMode::Borderless);
    // With neither --data nor a value from the environment the default folder stands, and
    // given.data stays false. A folder from the environment sets given.data, as the next test
    // shows.
    EXPECT_EQ(a.data, fs::path("original/cd_files"));
    EXPECT_TRUE(parsed->given.movies);
    EXPECT_FALSE(parsed->given.data);
}

TEST(ReadArguments, ValueMayLookLikeAnOption) {
    auto parsed = read_arguments(std::vector<std::string>{"--out", "--data", "list", "-x", "fsh"}, "from-env");
    ASSERT_TRUE(parsed.has_value());
    // An option that needs a value takes the next argument whatever it looks like, so --data
    // becomes the output name here and its own meaning is lost. After the command, -x is kept as a
    // plain word and not refused as an option.
    EXPECT_EQ(parsed->args.out, fs::path("--data"));
    EXPECT_EQ(parsed->args.words, (std::vector<std::string>{"-x", "fsh"}));
    EXPECT_EQ(parsed->args.data, fs::path("from-env"));
    EXPECT_TRUE(parsed->given.data);
}

// The float options read the shared float grammar; values beyond the range
// are refused rather than read as infinity or zero, and "nan(...)" is no number.
TEST(ReadArguments, FloatOptionsReadTheSharedGrammarAndRefuseOutOfRange) {
    // Both widths are expected separately because their ranges differ: 1e39 is past the largest
    // float, about 3.4e38, but fits a double.
    struct Case {
        std::string_view text;
        std::optional<float> f32;
        std::optional<double> f64;
    };
    // Small values are the fine point. 1e-40 is below the normal floats but can still be held, so
    // it is read. 1e-50 would become 0 as a float and is refused, while 0e999 really is zero and
    // is read. 1e-400 is too small even for a double.
    const Case cases[] = {
        {"2.5", 2.5f, 2.5},          {".5", 0.5f, 0.5},          {"1.", 1.0f, 1.0},
        {"-0", -0.0f, -0.0},         {"1e-40", 1e-40f, 1e-40},   {"0e999", 0.0f, 0.0},
        {"1e39", std::nullopt, 1e39}, {"-1e39", std::nullopt, -1e39}, {"1e-50", std::nullopt, 1e-50},
        {"1e400", std::nullopt, std::nullopt}, {"1e-400", std::nullopt, std::nullopt},
        {"nan(1)", std::nullopt, std::nullopt}, {"0x10", std::nullopt, std::nullopt},
        {" 1", std::nullopt, std::nullopt}, {"+-1", std::nullopt, std::nullopt},
        {"1e", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(kro_game::parse_f32(c.text), c.f32);
        EXPECT_EQ(kro_game::parse_f64(c.text), c.f64);
    }
    for (std::string_view special : {"inf", "-Infinity", "+INF"}) {
        // A refused text turns into 0 through value_or, which is not infinite, so the check fails
        // cleanly and no empty optional is read.
        EXPECT_TRUE(std::isinf(kro_game::parse_f32(special).value_or(0.0f))) << special;
        EXPECT_TRUE(std::isinf(kro_game::parse_f64(special).value_or(0.0))) << special;
    }
    // NaN is not equal even to itself, so it cannot stand in the table above and is tested with
    // isnan.
    EXPECT_TRUE(std::isnan(kro_game::parse_f32("NaN").value_or(0.0f)));
    // The limits themselves are allowed. The next two lines fail for different reasons with the
    // same result: 1e38 can be read as a float but is out of range for degrees, and 1e39 cannot be
    // read as one.
    EXPECT_TRUE(read_arguments(std::vector<std::string>{"textures", "--yaw", "-36000"}, std::nullopt).has_value());
    EXPECT_EQ(read_arguments(std::vector<std::string>{"textures", "--yaw", "1e38"}, std::nullopt).error(), ParseStop::Usage);
    EXPECT_EQ(read_arguments(std::vector<std::string>{"textures", "--yaw", "1e39"}, std::nullopt).error(), ParseStop::Usage);
    const auto look = kro_game::parse_look_at(" 1e39, 2, 3");
    EXPECT_FALSE(look);
}

// The time options of every command: 0 or more (infinity too), and the
// commands that run for them cut them at their longest run with one line.
TEST(ReadArguments, TimesAreCheckedAndLongRunsCut) {
    // Infinity is let through by the reader, since a command may cut it to its longest run or
    // refuse it.
    for (std::string_view time : {"0", "2.5", "inf", "1e300", "+3"}) {
        const auto parsed = read_arguments(std::vector<std::string>{"pads", "--time", std::string(time)}, std::nullopt);
        ASSERT_TRUE(parsed) << time;
        EXPECT_EQ(parsed->args.time, kro_game::parse_f64(time)) << time;
    }
    for (std::string_view time : {"nan", "-nan", "-5", "-0.001", "-inf", ""})
        EXPECT_FALSE(read_arguments(std::vector<std::string>{"pads", "--time", std::string(time)}, std::nullopt)) << time;
    struct Case {
        double seconds;
        double cut;
        std::string line;
    };
    // Exactly 3600 seconds is neither cut nor mentioned; only a time above it is. An empty line
    // means nothing may be printed.
    const Case cases[] = {
        {0.0, 0.0, ""},
        {3600.0, 3600.0, ""},
        {3600.5, 3600.0, "play: --time 3600.5 s is more than 3600 s: the match is cut there\n"},
        {INFINITY, 3600.0, "play: --time inf s is more than 3600 s: the match is cut there\n"},
    };
    for (const Case& c : cases) {
        // Capturing has to be ended by GetCapturedStderr in the same round, because the test
        // library allows one capture of standard error at a time.
        testing::internal::CaptureStderr();
        EXPECT_EQ(kro_game::capped_run_time("play", c.seconds, kro_game::MAX_RUN_SECONDS, "the match"), c.cut);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
    }
}

TEST(ReadArguments, NumberGrammar) {
    // One leading plus sign is allowed, but not alone and not twice, and nothing may follow the
    // digits, not even a space.
    EXPECT_EQ(kro_game::parse_unsigned("+7", 0xffff), 7u);
    EXPECT_FALSE(kro_game::parse_unsigned("+", 0xffff));
    EXPECT_FALSE(kro_game::parse_unsigned("++7", 0xffff));
    EXPECT_FALSE(kro_game::parse_unsigned("7 ", 0xffff));
    EXPECT_FALSE(kro_game::parse_unsigned("65536", 0xffff));
    // The second argument is the largest value accepted, itself included: 65535 passes and 65536
    // does not.
    EXPECT_EQ(kro_game::parse_unsigned("65535", 0xffff), 65535u);
    // This is 2 to the power of 64, one more than the limit given. A reader that only compared the
    // finished number with the limit would see it wrapped to 0 and accept it.
    EXPECT_FALSE(kro_game::parse_unsigned("18446744073709551616", ~0ull));
    EXPECT_EQ(kro_game::parse_f32("-1.5"), -1.5f);
    EXPECT_EQ(kro_game::parse_f32("+1.5"), 1.5f);
    EXPECT_FALSE(kro_game::parse_f32("+-1"));
    EXPECT_FALSE(kro_game::parse_f32("1.5x"));
    EXPECT_FALSE(kro_game::parse_f32(""));
    EXPECT_EQ(kro_game::parse_size("640x480"), (kro_game::Size{640, 480}));
    // A zero side is refused (the command line's usage error).
    EXPECT_FALSE(kro_game::parse_size("0x7"));
    EXPECT_FALSE(kro_game::parse_size("7x0"));
    EXPECT_EQ(read_arguments(std::vector<std::string>{"shot", "--size", "0x7"}, std::nullopt).error(), ParseStop::Usage);
    EXPECT_FALSE(kro_game::parse_size("7x"));
    EXPECT_FALSE(kro_game::parse_look_at("1,2,3,4"));
    // The reader knows from the command table which commands need an argument: view without one is
    // a usage error, while textures stands alone.
    EXPECT_EQ(read_arguments(std::vector<std::string>{"view"}, std::nullopt).error(), ParseStop::Usage);
    EXPECT_TRUE(read_arguments(std::vector<std::string>{"textures"}, std::nullopt).has_value());
}

}  // namespace
}  // namespace kro_game_test
