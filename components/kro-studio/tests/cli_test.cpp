/*
 * Checks the command line at two levels. The first tests call parse_command_line and its helpers
 * directly and look at the options or the CliExit they return. The later ones start the built
 * program through a shell and compare its exit status and its two output streams, using arguments
 * that end it early with usage text or an error.
 */
#include "kro_studio/cli.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>

namespace kro_studio {
namespace {

// Starts from a default CommandLine, so what the words leave unset keeps its default, such as the
// scene "match".
std::expected<CommandLine, CliExit> parse(std::vector<std::string> words) {
    return parse_command_line(words, CommandLine{});
}

TEST(CommandLine, UsageIsTheOneLine) {
    // Pins the length, so an edit to the usage text has to change this number too.
    EXPECT_EQ(USAGE.size(), 174u);
    const auto help = parse({"--help"});
    ASSERT_FALSE(help);
    EXPECT_EQ(help.error().status, 0);
    EXPECT_EQ(help.error().out.text(), std::string(USAGE) + "\n");
}

TEST(CommandLine, ErrorsNameTheWordAndExitTwo) {
    struct Case {
        std::vector<std::string> words;
        std::string first_line;
    };
    const Case cases[] = {
        {{"--data"}, "kro-studio: --data needs a value"},
        {{"match", "--mods"}, "kro-studio: --mods needs a value"},
        {{"-x"}, "kro-studio: unknown option -x"},
        {{"-"}, "kro-studio: unknown option -"},
        {{"--DATA", "x"}, "kro-studio: unknown option --DATA"},
        {{"--bogus", "--help"}, "kro-studio: unknown option --bogus"},
    };
    for (const Case& c : cases) {
        const auto r = parse(c.words);
        ASSERT_FALSE(r) << c.first_line;
        EXPECT_EQ(r.error().status, 2);
        EXPECT_EQ(r.error().err.text(), c.first_line + "\n" + std::string(USAGE) + "\n");
        EXPECT_TRUE(r.error().out.empty());
    }
    // The first deciding word wins: here --help comes first and gives 0, while the case above with
    // --bogus first gives 2.
    EXPECT_EQ(parse({"--help", "--bogus"}).error().status, 0);
}

TEST(CommandLine, WordsSetOptionsAndTheModeIsChosenAfter) {
    // Both .ron endings are taken off the scene, and --look beats --screen for the mode although
    // both are given.
    auto r = parse({"scene.ron.ron", "--look", "tkq", "--screen", "Start", "--mods", "a", "--mods", "b", "--data", "-d"});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->scene, "scene");
    EXPECT_EQ(r->mode, Mode::Looks);
    EXPECT_EQ(r->screen, "Start");
    EXPECT_EQ(r->mods, (std::vector<fs::path>{"a", "b"}));
    EXPECT_EQ(r->data, "-d");  // a value may begin with "-"
    EXPECT_EQ(parse({"--open", "p"})->mode, Mode::Packs);
    EXPECT_EQ(parse({"--packs", "--look", "x"})->mode, Mode::Packs);
    EXPECT_EQ(parse({"--screen", "S"})->mode, Mode::Screens);
    // With two plain words the later one is the scene; compare --profile below, where the first
    // one with a value is kept.
    const auto two = parse({"first", "second.ron", "--no-packs", "--profile", "p.ron"});
    EXPECT_EQ(two->scene, "second");
    EXPECT_EQ(two->mode, Mode::Hud);
    EXPECT_EQ(parse({""})->scene, "");
    EXPECT_EQ(parse({})->scene, "match");
}

TEST(CommandLine, ProfileIsTheFirstWithAValue) {
    const std::vector<std::string> argv = {"kro-studio", "--profile", "a.ron", "--profile", "b.ron", "--no-packs"};
    EXPECT_EQ(profile_word(argv), fs::path("a.ron"));
    EXPECT_TRUE(no_packs_word(argv));
    // A --profile with nothing after it yields no value here instead of an error.
    EXPECT_EQ(profile_word(std::vector<std::string>{"kro-studio", "--profile"}), std::nullopt);
}

// The program itself: exit statuses and messages before any window opens.
struct ProgramRun {
    int status = 0;
    std::string out, err;
};
// Runs the program through the shell with its output sent to two temporary files, then reads and
// removes them. The arguments are pasted in unquoted, so a test can use quotes and $(...) but must
// quote for itself. The process id in the file names keeps test processes running side by side
// apart.
ProgramRun run(const std::string& args) {
    const fs::path dir = fs::temp_directory_path();
    const fs::path out = dir / fmt::format("kro-studio-out-{}", ::getpid()), err = dir / fmt::format("kro-studio-err-{}", ::getpid());
    // Clears the two variables and points the library at a fixed path under the temporary folder,
    // so the caller's own settings do not change the result.
    const std::string cmd = fmt::format("env -u KRO_DATA -u KRO_PROFILE KRO_LIBRARY={} {} {} > {} 2> {}",
                                        (dir / "kro-studio-no-library").string(), KRO_STUDIO_PATH, args, out.string(),
                                        err.string());
    const int raw = std::system(cmd.c_str());
    const auto slurp = [](const fs::path& p) {
        std::ifstream f(p);
        return std::string(std::istreambuf_iterator<char>(f), {});
    };
    // system returns a wait status, not the exit code; -1 stands for a run that did not exit
    // normally.
    ProgramRun r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(out), slurp(err)};
    fs::remove(out);
    fs::remove(err);
    return r;
}

// A word from outside stays one printable line: its controls and line break
// shown escaped, a long one cut.
TEST(StudioProgram, AnUnknownWordIsOnePrintableLine) {
    ProgramRun r = run("\"--x$(printf '\\033]0;T\\007\\r\\n@online end 9 9\\342\\200\\217')\"");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "kro-studio: unknown option --x\\x1b]0;T\\x07\\x0d\\x0a@online end 9 9\\u{200f}\n" + std::string(USAGE) + "\n");
    // tr turns the zero bytes into letters, since an argument cannot contain a zero byte.
    r = run("--x$(head -c 100000 /dev/zero | tr '\\0' w)");
    EXPECT_EQ(r.status, 2);
    const std::string first = r.err.substr(0, r.err.find('\n'));
    EXPECT_TRUE(first.starts_with("kro-studio: unknown option --xwww")) << first.substr(0, 100);
    EXPECT_TRUE(first.ends_with(" bytes cut)")) << first.substr(0, 100);
    EXPECT_LT(first.size(), 400u);
}

// Every failure line begins with the program's name and names its folder once.
TEST(StudioProgram, CommandLineAndDataErrorsEndBeforeTheWindow) {
    ProgramRun r = run("--data");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "kro-studio: --data needs a value\n" + std::string(USAGE) + "\n");
    r = run("-x");
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.err.starts_with("kro-studio: unknown option -x\n"));
    r = run("--DATA x");
    EXPECT_TRUE(r.err.starts_with("kro-studio: unknown option --DATA\n"));
    r = run("--help");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string(USAGE) + "\n");
    r = run("--no-packs --data /nonexistent/kro-data");
    // Status 1 marks data that could not be opened, as against 2 for a faulty command line.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kro-studio: game data at /nonexistent/kro-data: No such file or directory\n");
    const fs::path data = fs::temp_directory_path() / fmt::format("kro-studio-data-{}", ::getpid());
    // An existing, empty folder is enough to get past the data check, so the run fails at the mods
    // folder instead.
    fs::create_directories(data);
    r = run(fmt::format("--no-packs --data {} --mods /nonexistent/kro-mods", data.string()));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kro-studio: mods at /nonexistent/kro-mods: No such file or directory\n");
    fs::remove_all(data);
}

}  // namespace
}  // namespace kro_studio
