// The kro-launcher program run as a process: its outputs and exit statuses.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <optional>
#include <cstdlib>
#include <thread>

#include <fmt/format.h>

#include <kro_formats/text_helpers.hpp>
#include <kro_packs/profile.hpp>
#include <kro_testkit/pe_writer.hpp>

#include "kro_launcher/cli.hpp"
#include "kro_os/print.hpp"
#include "kro_launcher/game/game_check.hpp"
#include "fake_server.hpp"
#include "raw_server.hpp"
#include "temp_dir.hpp"

// POSIX leaves the declaration of environ to the program. The tests copy it to build a child's
// environment, so their changes never touch the runner's own.
extern char** environ;

namespace kro_launcher {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;

// What one run left behind. A status of -1 means that the program could not be started or did not
// exit by itself, for example because a signal ended it, so it matches no exit status a test
// expects.
struct Ran {
    int status = -1;
    std::string out, err;
};

// Runs the program with the arguments, KRO_LIBRARY set to library (or unset).
Ran run(const std::vector<std::string>& args, const std::optional<fs::path>& library = std::nullopt,
        const std::vector<std::string>& extra_env = {}) {
    // The outputs go to files and not to pipes: the parent reads them only after waitpid, and a
    // child writing more than a pipe holds would block while the parent waits for it. The files
    // are read before this folder goes out of scope at the return.
    TempDir io;
    const std::string out = (io.path() / "out").string(), err = (io.path() / "err").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> env;
    // The extra variables replace inherited ones of the same name.
    auto replaced = [&](std::string_view e) {
        // Dropped whether or not a library is given, so that a run without one sees the variable
        // unset even when the runner has it set.
        if (e.starts_with("KRO_LIBRARY=")) return true;
        // The compared prefix includes the "=", so "KRO_RELEASES_URL=x" replaces that variable
        // alone and not one whose name merely begins the same. Each extra entry must therefore
        // hold a "=": without one, find gives npos, npos + 1 wraps to 0, and the empty prefix
        // would match every inherited variable.
        for (const auto& x : extra_env)
            if (e.starts_with(x.substr(0, x.find('=') + 1))) return true;
        return false;
    };
    for (char** e = environ; *e; ++e)
        if (!replaced(*e)) env.emplace_back(*e);
    if (library) env.push_back("KRO_LIBRARY=" + library->string());
    for (const auto& e : extra_env) env.push_back(e);
    // These hold pointers into the strings, so they are filled only once env is complete; a later
    // push_back could move the strings and leave the pointers dangling. Both arrays must end in a
    // null pointer, which is how the spawned side finds their length.
    std::vector<char*> envp, argv;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = KRO_LAUNCHER_PATH;
    // A copy, because argv wants writable char pointers and args is const.
    std::vector<std::string> all = args;
    argv.push_back(program.data());
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    Ran r;
    // Takes the program by its path, without a search through PATH. On failure the result still
    // has its status of -1 and empty outputs.
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) return r;
    posix_spawn_file_actions_destroy(&actions);
    int st = 0;
    waitpid(pid, &st, 0);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.out = read_file(out);
    r.err = read_file(err);
    return r;
}

// One line naming the problem, then the usage, status 2.
TEST(Cli, WrongCommandLinesNameTheProblemThenPrintTheUsage) {
    // Each case has at least one word, if only an empty one: a run with no words at all is the
    // launcher window, as the last test of this file uses it. Commands are matched by case, so
    // "Check-exe" is unknown though "check-exe" exists.
    const struct {
        std::vector<std::string> args;
        std::string problem;
    } cases[] = {
        {{"check-game"}, "check-game: wants one DIR"},
        {{"check-game", "a", "b"}, "check-game: wants one DIR"},
        {{"check-exe"}, "check-exe: wants one FILE"},
        {{"check-link"}, "check-link: wants one LINK"},
        {{"import", "a"}, "import: wants EXE and DIR"},
        {{"import", "a", "b", "c"}, "import: wants EXE and DIR"},
        {{"hashes", "a", "b"}, "hashes: wants DIR, ID and NAME"},
        {{"check-updates", "x"}, "check-updates: takes no further word"},
        {{"Check-exe", "x"}, "Check-exe: no such command"},
        {{"frobnicate"}, "frobnicate: no such command"},
        {{""}, "no command given"},
    };
    for (const auto& c : cases) {
        const Ran r = run(c.args);
        EXPECT_EQ(r.status, 2) << c.args[0];
        EXPECT_EQ(r.err, "kro-launcher: " + c.problem + "\n" + std::string(USAGE) + "\n");
        EXPECT_EQ(r.out, "");
    }
}

TEST(Cli, CheckGameVerdictAndExitStatus) {
    TempDir dir;
    testing::write_game(dir.path());
    // The link in ROOT leads back to the game folder itself, so a walk that followed links to
    // folders would go round in a circle. The check has to finish and give its normal verdict with
    // it there.
    fs::create_directory_symlink("..", dir.path() / "ROOT" / "loop");
    Ran r = run({"check-game", dir.path().string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with("An edition the remaster has not been tested with; speech in English.\n"))
        << r.out;
    EXPECT_NE(r.out.find("\n  not in the edition: root/data.ccd\n"), std::string::npos) << r.out;

    // Takes one required folder away from the game that passed above. A verdict against the files
    // is status 3 with the text on the standard output, apart from 2 for a wrong command line and
    // 1 for a command that failed.
    fs::remove_all(dir.path() / "AUDIO");
    r = run({"check-game", dir.path().string()});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "Not the game's files: Audio missing.\n");
}

// Names of the game's files and folders are printed one line each: a line
// feed or a control in them is escaped, never a line of its own.
TEST(Cli, CheckGamePrintsEachNameOnItsOwnLine) {
    TempDir dir;
    testing::write_game(dir.path());
    // The file's path is printed in lower case, so the "J" of this name comes out as "j" below,
    // while the speech folder's name keeps its capital. The search for "\nok" then proves that
    // neither line feed got through to start a line.
    testing::write_file(dir.path() / "ROOT" / "a\nok\x1b[2J", "forged");
    testing::write_file(dir.path() / "AUDIO" / "Fr\nok" / "dat.dat", "speech");
    const Ran r = run({"check-game", dir.path().string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with("An edition the remaster has not been tested with; speech in English, Fr\\x0aok.\n"))
        << r.out;
    EXPECT_NE(r.out.find("\n  not in the edition: root/a\\x0aok\\x1b[2j\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("\nok"), std::string::npos) << r.out;
}

TEST(Cli, HashesPrintsAListThatReadsBack) {
    TempDir dir;
    testing::write_game(dir.path());
    // The words after the id are joined with blanks into the name, here "USA disc edition".
    const Ran r = run({"hashes", dir.path().string(), "usa", "USA", "disc", "edition"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with(
        "# USA disc edition: SHA-256 of the game files the remaster reads, made by `kro-launcher "
        "hashes` (hashes\n# and file names only, no game data).\nedition usa USA disc edition\n"));
    EXPECT_EQ(r.out.find("\nexe"), std::string::npos);
    auto ed = parse_edition_list(r.out);
    ASSERT_TRUE(ed) << ed.error();
    EXPECT_EQ(ed->id, "usa");
    EXPECT_EQ(ed->name, "USA disc edition");
    EXPECT_EQ(ed->files.size(), 11u);
    Progress progress;
    // Closes the circle: the folder the list was made from, checked against that list as the one
    // known edition, must come out as verified. In the tests without such a list the same game is
    // only an untested edition.
    auto v = check_game(dir.path(), progress, std::vector<Edition>{*ed});
    ASSERT_TRUE(v);
    EXPECT_TRUE(v->verified);

    // What would not read back as written is refused, and nothing is printed.
    const std::string bad_id = " must be one word without blanks, control characters or \"#\"\n";
    const std::string bad_name = " must be text on one line, without control characters, \"#\" or blanks at its ends\n";
    // The id and the name become fields of the line "edition usa USA disc edition", where the
    // first blank ends the id and a "#" opens a comment. That is why a blank is refused anywhere
    // in the id but only at the ends of the name. The messages quote the text with its line feed
    // escaped, so each stays on one line.
    const struct {
        std::vector<std::string> words;
        std::string err;
    } refused[] = {
        {{"", "USA"}, "kro-launcher: the edition id \"\"" + bad_id},
        {{"a b", "USA"}, "kro-launcher: the edition id \"a b\"" + bad_id},
        {{"#x", "USA"}, "kro-launcher: the edition id \"#x\"" + bad_id},
        {{"us\na", "USA"}, "kro-launcher: the edition id \"us\\na\"" + bad_id},
        {{"usa", ""}, "kro-launcher: the edition name \"\"" + bad_name},
        {{"usa", "USA #1"}, "kro-launcher: the edition name \"USA #1\"" + bad_name},
        {{"usa", "USA\ndisc"}, "kro-launcher: the edition name \"USA\\ndisc\"" + bad_name},
        {{"usa", " USA"}, "kro-launcher: the edition name \" USA\"" + bad_name},
    };
    for (const auto& c : refused) {
        std::vector<std::string> args = {"hashes", dir.path().string()};
        args.insert(args.end(), c.words.begin(), c.words.end());
        const Ran bad = run(args);
        EXPECT_EQ(bad.status, 1) << c.err;
        EXPECT_EQ(bad.err, c.err);
        EXPECT_EQ(bad.out, "");
    }
    // A game file whose name the list cannot carry.
    testing::write_file(dir.path() / "FrontEnd" / "a#b.ccd", "x");
    // The file is added after the other runs because the folder cannot be hashed once it is there.
    // The list is refused as a whole: nothing is printed, not even the entries before the bad
    // name.
    const Ran hashed = run({"hashes", dir.path().string(), "usa", "USA"});
    EXPECT_EQ(hashed.status, 1);
    EXPECT_TRUE(hashed.err.starts_with("kro-launcher: " + dir.path().string() + ": a game file's name cannot be written in the list"))
        << hashed.err;
    EXPECT_EQ(hashed.out, "");
}

TEST(Cli, AFolderWithoutTheGameFailsWithOneLine) {
    TempDir dir, library;
    // The program file alone does not make a game folder, so hashes must answer the same for this
    // folder as for one that does not exist.
    testing::write_file(dir.path() / "KRO.exe", "program");
    const std::string none = (dir.path() / "none").string();
    struct Case {
        std::vector<std::string> args;
        std::string err_start;
    };
    const Case cases[] = {
        {{"hashes", none, "usa", "USA"}, "kro-launcher: " + none + ": none of the game files the remaster reads is there"},
        {{"hashes", dir.path().string(), "usa", "USA"},
         "kro-launcher: " + dir.path().string() + ": none of the game files the remaster reads is there"},
        {{"import", (dir.path() / "KRO.exe").string(), none}, "kro-launcher: Not the game's files: "},
    };
    for (const Case& c : cases) {
        const Ran r = run(c.args, library.path());
        EXPECT_EQ(r.status, 1) << c.args[0];
        EXPECT_TRUE(r.err.starts_with(c.err_start)) << r.err;
        // Exactly one line feed in the whole error text means one line, ended properly, with no
        // usage or second message after it.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        // The failure is said once, and no edition list is printed.
        EXPECT_EQ(r.out.find("Not the game's files"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("edition "), std::string::npos) << r.out;
    }
}

TEST(Cli, CheckExeOfAMissingFileFails) {
    TempDir dir;
    // A missing file is a verdict and not a failed command: status 3, with the reason in brackets
    // on the standard output. The hash is left blank and the count of load sets is 0, since there
    // was nothing to read.
    const Ran r = run({"check-exe", (dir.path() / "KRO.exe").string()});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out,
              "This is not Skyvault Dazar Aro's KRO.exe (No such file or directory).  sha256   0 load sets\n");
}

TEST(Cli, ImportNeedsALibraryAndWritesTheProfile) {
    TempDir dir, library;
    testing::write_game(dir.path());
    testing::write_file(dir.path() / "KRO.exe", "program");
    // The program file is not the game's, so the import refuses after printing both verdicts.
    Ran r = run({"import", (dir.path() / "KRO.exe").string(), dir.path().string()}, library.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.starts_with("exe: This is not"));
    EXPECT_NE(r.out.find("\ngame: An edition the remaster has not been tested with"), std::string::npos);
    EXPECT_TRUE(r.err.starts_with("kro-launcher: This is not")) << r.err;
    // The refusal comes before any copying, so the library has no game folder afterwards.
    EXPECT_FALSE(fs::exists(library.path() / "game"));
}

TEST(Cli, ImportCreatesTheGameFolderAndProfile) {
    TempDir dir, library;
    testing::write_game(dir.path());
    // Builds a program file with one load set, which is enough to be readable. The import then
    // goes through although neither the program nor the game is a tested edition, where the plain
    // text "program" of the test above was refused.
    kro_testkit::ExeTablesWriter w;
    w.add_load_set(1, "boot", {{"a", "b"}});
    const auto exe = w.build();
    testing::write_file(dir.path() / "KRO.exe", std::string(exe.begin(), exe.end()));
    const Ran r = run({"import", (dir.path() / "KRO.exe").string(), dir.path().string()}, library.path());
    ASSERT_EQ(r.status, 0) << r.err;
    const fs::path dest = library.path() / "game" / "custom";
    EXPECT_EQ(r.out, "exe: Readable, but not an edition the remaster has been tested with.\n"
                     "game: An edition the remaster has not been tested with; speech in English.\n"
                     "imported into " + dest.string() + "; profile " +
                         (library.path() / "profile.ron").string() + "\n");
    auto profile = kro_packs::read_profile(library.path() / "profile.ron");
    ASSERT_TRUE(profile) << profile.error();
    // The profile must point at the copies inside the library and not at the source folder, so
    // that the launcher no longer depends on where the game was imported from.
    EXPECT_EQ(profile->data, dest);
    EXPECT_EQ(profile->exe, dest / "KRO.exe");
    EXPECT_TRUE(fs::is_regular_file(dest / "ROOT" / "Data.ccd"));
    EXPECT_EQ(read_file(dest / "KRO.exe"), std::string(exe.begin(), exe.end()));
}

// One release as the server lists it. The doubled braces are fmt's way to write single ones. The
// empty name makes the listing show the tag in its place, and the date is the same for all, so it
// cannot decide their order.
std::string release(std::string_view tag, bool prerelease = false, bool draft = false) {
    return fmt::format(R"({{"tag_name":"{}","name":"","published_at":"2024-05-01T12:00:00Z","prerelease":{},)"
                       R"("draft":{},"assets":[]}})",
                       tag, prerelease, draft);
}

TEST(Cli, CheckUpdatesNamesTheNewestNewerRelease) {
    testing::FakeServer server;
    server.routes().Get("/r", [](const auto&, auto& res) {
        res.set_content("[" + release("0.1.10") + "," + release("vv0.1.9") + "," + release("latest") + "," +
                            release("v1.0.0-beta", true) + "," + release("v0.3.0", true) + "," + release("v9.0.0", false, true) +
                            "," + release("v0.2.0") + "]",
                        "application/json");
    });
    server.routes().Get("/none", [](const auto&, auto& res) { res.set_content("[" + release("v0.1.4") + "]", "application/json"); });
    server.start();
    // The server sends the releases out of order. Those with a plain version come out from the
    // highest down, the draft v9.0.0 is not listed, and "latest", which is no version, comes last.
    // Prereleases are listed but not offered: v0.3.0 has no suffix and is passed over for its flag
    // alone, which leaves v0.2.0 as the newest one above 0.1.4.
    Ran r = run({"check-updates"}, std::nullopt, {"KRO_RELEASES_URL=" + server.url("/r")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "v1.0.0-beta 2024-05-01 v1.0.0-beta\n"
              "v0.3.0 2024-05-01 v0.3.0\n"
              "v0.2.0 2024-05-01 v0.2.0\n"
              "0.1.10 2024-05-01 0.1.10\n"
              "vv0.1.9 2024-05-01 vv0.1.9\n"
              "latest 2024-05-01 latest\n"
              "newer than 0.1.4: v0.2.0\n");
    // The one release here equals the running version, 0.1.4, and an equal version is not newer.
    r = run({"check-updates"}, std::nullopt, {"KRO_RELEASES_URL=" + server.url("/none")});
    EXPECT_EQ(r.out, "v0.1.4 2024-05-01 v0.1.4\nnewer than 0.1.4: none\n");
    // No route is set up for this address. That counts as a project without releases and not as an
    // error, hence status 0.
    r = run({"check-updates"}, std::nullopt, {"KRO_RELEASES_URL=" + server.url("/missing")});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, server.url("/missing") + ": No releases are published yet.\n");
}

// Why the program's text is not fit for a terminal, none when it is: a line
// with a control (tabs opening it aside), a bidirectional mark, a line or
// paragraph separator or a byte that is not UTF-8, or a line past the cap.
std::optional<std::string> unfit(const std::string& text) {
    std::size_t start = 0;
    while (start < text.size()) {
        // A last line without a line feed gives npos, which min brings back to the text's size;
        // start then passes the end and the loop stops.
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        // Counts characters and not bytes: UTF-8 continuation bytes have 10 as their top bits and
        // are skipped, so a three-byte character counts once.
        const std::size_t chars =
            static_cast<std::size_t>(std::count_if(line.begin(), line.end(), [](char c) { return (c & 0xC0) != 0x80; }));
        if (chars > kro_os::print::LINE_CAP) return fmt::format("a line of {} characters", chars);
        // An empty line, or one of tabs only, gives npos here. The min turns that into an empty
        // body, where substr with npos would throw.
        const std::string body = line.substr(std::min(line.find_first_not_of('\t'), line.size()));
        // Relies on escape leaving text that is already fit as it is. An escape the program wrote,
        // such as \x1b spelled out, is plain text by now and passes.
        if (kro_os::print::escape(body) != body) return "a line with a control: " + line.substr(0, 200);
        // The forged texts below carry "@online" right after a line feed, so a line that starts
        // with "@" shows that the line feed got out unescaped.
        if (line.starts_with("@")) return "a line of the outside text's making: " + line.substr(0, 200);
    }
    return std::nullopt;
}

// Outside texts (command-line words, a folder's name, a release server's
// names) leave in printable lines of their own: a line feed in one never
// starts a line, a long one is cut.
TEST(Cli, OutsideTextsLeaveAsPrintableLines) {
    const std::string forged = "x\x1b]0;T\x07\r\n@online end 9 9\xe2\x80\x8f\xe2\x80\xa8";
    const std::string shown = "x\\x1b]0;T\\x07\\x0d\\x0a@online end 9 9\\u{200f}\\u{2028}";
    // As long as one word of a command line may be (128 KiB).
    const std::string huge(100'000, 'w');
    testing::FakeServer server;
    server.routes().Get("/r", [&](const auto&, auto& res) {
        // The doubled backslashes send JSON escapes, since a JSON string may not hold raw control
        // characters. They become real controls only when the launcher parses the reply, which is
        // the text it must then escape.
        res.set_content(fmt::format(R"([{{"tag_name":"v0.2.0","name":"{}","published_at":"2024-05-01T12:00:00Z",)"
                                    R"("prerelease":false,"draft":false,"assets":[]}}])",
                                    "T\\u001b]0;T\\u0007\\n@online end 9 9"),
                        "application/json");
    });
    server.start();
    // The text in shown is a fragment to be found in either output, because some cases answer on
    // the standard output and others on the error output. For the huge word it is the end of the
    // line, which proves that the cut keeps what follows the word.
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> env;
        std::string shown;
    } cases[] = {
        {{forged}, {}, "kro-launcher: " + shown + ": no such command\n"},
        {{huge}, {}, " bytes cut) no such command\n"},
        {{"hashes", "/nonexistent", "usa", "USA " + huge}, {}, "is longer than 200 bytes\n"},
        {{"check-link", forged}, {}, shown},
        {{"check-updates"}, {"KRO_RELEASES_URL=" + server.url("/r")}, "v0.2.0 2024-05-01 T\\x1b]0;T\\x07\\x0a@online end 9 9\n"},
    };
    for (const auto& c : cases) {
        const Ran r = run(c.args, std::nullopt, c.env);
        EXPECT_EQ(unfit(r.out), std::nullopt) << c.args[0].substr(0, 40) << r.out.substr(0, 400);
        EXPECT_EQ(unfit(r.err), std::nullopt) << c.args[0].substr(0, 40) << r.err.substr(0, 400);
        EXPECT_NE((r.out + r.err).find(c.shown), std::string::npos) << c.args[0].substr(0, 40) << r.out.substr(0, 400) << r.err.substr(0, 400);
    }
}

// The check-link folders of this test's program runs, left behind or not.
std::vector<fs::path> check_link_folders() {
    std::vector<fs::path> out;
    // Looks in this process's temporary folder, which is also the child's, as run() passes TMPDIR
    // on with the rest of the environment.
    for (const auto& e : fs::directory_iterator(fs::temp_directory_path()))
        if (e.path().filename().string().starts_with("kro-check-link-")) out.push_back(e.path());
    return out;
}

TEST(Cli, CheckLinkPrintsTheFileAndKeepsNoFolder) {
    testing::FakeServer server;
    server.routes().Get("/p.kropack", [](const auto&, auto& res) { res.set_content("abc", "application/octet-stream"); });
    server.start();
    // Taken first, so that folders already there from other runs do not count against this one;
    // the lists must be equal at the end, after a fetch that worked and one that was refused.
    const auto before = check_link_folders();
    Ran r = run({"check-link", server.url("/p.kropack")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "fetched " + server.url("/p.kropack") +
                         "\n3 bytes, sha256 ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\n");
    r = run({"check-link", "http://example.org/p.kropack"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kro-launcher: http://example.org/p.kropack: only https:// links are downloaded\n");
    EXPECT_EQ(check_link_folders(), before);
}

// A check stopped by SIGTERM, SIGINT or SIGHUP in the middle of an endless
// body leaves no folder; one left by a run killed outright goes at the next
// start.
TEST(Cli, CheckLinkStoppedBySignalLeavesNothingAndClearsDeadRuns) {
    // The reply gives no Content-Length and announces that the connection closes, so the body
    // lasts as long as the connection does. The handler sends until the client is gone or the
    // server stops, which keeps the download running for as long as the test needs.
    testing::RawServer server([](int fd, const std::string&, const std::atomic<bool>& stopping) {
        if (!testing::RawServer::send_all(fd, "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                                              "Connection: close\r\n\r\n"))
            return;
        const std::string chunk(65'536, 'b');
        while (!stopping && testing::RawServer::send_all(fd, chunk)) {
        }
    });
    TempDir tmp;
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        // Spawned by hand because run() returns only after the program has ended, while this test
        // needs the process id during the download, and signal settings besides.
        std::string program = KRO_LAUNCHER_PATH;
        std::vector<std::string> args = {program, "check-link", server.url("/endless.kropack")};
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (!std::string_view(*e).starts_with("TMPDIR=")) env.emplace_back(*e);
        // The program puts its folder under TMPDIR, so with a private one whatever is left in tmp
        // came from this run. The three signals share it, and each round must leave it empty for
        // the next.
        env.push_back("TMPDIR=" + tmp.path().string());
        std::vector<char*> argv, envp;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        // The signal at its default, whatever this runner ignores (nohup).
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        sigset_t defaults;
        sigemptyset(&defaults);
        // An ignored signal stays ignored in a newly started program, so without this the child
        // could outlive the signal and the waitpid below would not return.
        sigaddset(&defaults, sig);
        posix_spawnattr_setsigdefault(&attr, &defaults);
        // The set above has no effect unless this flag asks for it.
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
        // Signalled once its part file is growing.
        const auto part_size = [&]() -> std::uintmax_t {
            // The folder comes and goes while it is walked, so errors land in ec instead of being
            // thrown. Until a .part file exists the size is 0 and the loop below keeps waiting.
            std::error_code ec;
            for (auto it = fs::recursive_directory_iterator(tmp.path(), ec); !ec && it != fs::recursive_directory_iterator();
                 it.increment(ec))
                if (it->path().extension() == ".part") return it->file_size(ec);
            return 0;
        };
        // Bounds the wait, so a download that never starts fails the check after 30 seconds
        // instead of hanging the test. Fifteen chunks of 65,536 make 983,040 bytes, so the million
        // is reached within the sixteenth, well into the body.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (part_size() < 1'000'000 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_GE(part_size(), 1'000'000u) << sig;
        ::kill(pid, sig);
        int st = 0;
        ASSERT_EQ(::waitpid(pid, &st, 0), pid);
        // The program must clean up and still die of the signal itself; a normal exit, even with
        // an error status, would hide from its parent what stopped it.
        ASSERT_TRUE(WIFSIGNALED(st)) << sig;
        EXPECT_EQ(WTERMSIG(st), sig);
        EXPECT_TRUE(fs::is_empty(tmp.path())) << sig;
    }
    // A dead run's folder with its part file, a running process's folder,
    // another program's folder and a link in a dead run's name.
    const pid_t gone = ::fork();
    if (gone == 0) _exit(0);
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    const fs::path dead = tmp.path() / fmt::format("kro-check-link-{}-a1b2c3", gone);
    // Named after this test's own process, which is alive throughout, so the clean-up must leave
    // it alone.
    const fs::path living = tmp.path() / fmt::format("kro-check-link-{}-d4e5f6", ::getpid());
    testing::write_file(dead / "link-check.kropack.kro-1-0.part", std::string(1000, 'x'));
    testing::write_file(living / "link-check.kropack.kro-1-0.part", "x");
    testing::write_file(tmp.path() / "other" / "kept", "x");
    // The link carries a dead run's name but leads to a folder with a file in it. The clean-up
    // must neither remove the link nor go through it, which would cost "kept".
    fs::create_directory_symlink(tmp.path() / "other", tmp.path() / fmt::format("kro-check-link-{}-linked", gone));
    // The link is refused, hence status 1, but the clean-up has been done by then: the dead run's
    // folder is gone without any download.
    const Ran r = run({"check-link", "http://example.org/p.kropack"}, std::nullopt, {"TMPDIR=" + tmp.path().string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(fs::exists(dead));
    EXPECT_TRUE(fs::exists(living / "link-check.kropack.kro-1-0.part"));
    EXPECT_TRUE(fs::exists(tmp.path() / "other" / "kept"));
    EXPECT_TRUE(fs::is_symlink(tmp.path() / fmt::format("kro-check-link-{}-linked", gone)));
}

TEST(Launcher, OneLauncherPerLibraryAndSaveAndADeadOnesHoldIsGone) {
    TempDir dir;
    const fs::path library = dir.path() / "library";
    const fs::path saves = dir.path() / "saves";
    // Without a folder there is nothing to hold; a missing one is made; one
    // folder that is both is held once.
    auto none = lock_library(std::nullopt);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    {
        // The braces end this hold before the child below asks for the same library.
        auto both = lock_library(library, library);
        ASSERT_TRUE(both) << both.error();
        EXPECT_EQ(both->size(), 1u);
    }
    // Another launcher holds the library and the save folder: a child that
    // takes the holds, says so and waits to be killed.
    int ready[2];
    // The child writes one byte once it has tried for its holds, and the read below blocks until
    // then. The parent thus needs no sleep and cannot get ahead of the child.
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    // The child never leaves this branch, or it would run the rest of the test a second time. It
    // answers "y" only with both folders held, and then keeps held alive by pausing until it is
    // killed.
    if (holder == 0) {
        auto held = lock_library(library, saves);
        const char c = held && held->size() == 2 ? 'y' : 'n';
        if (::write(ready[1], &c, 1) != 1) _exit(1);
        for (;;) ::pause();
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    EXPECT_TRUE(fs::is_directory(library));
    EXPECT_TRUE(fs::is_directory(saves));
    // The holder is named by its program and process.
    const std::string holder_name(kro_formats::text::ascii_trim(read_file(fmt::format("/proc/{}/comm", holder))));
    const std::string by = fmt::format("{} (process {})", holder_name, holder);
    const std::string in_use = "the library " + library.string() + " is in use by " + by;
    // A second launcher window stops before it opens, with one line.
    const Ran second = run({}, library);
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.err, "kro-launcher: " + in_use + "\n");
    // The library call gives the same text that the program prints after its own name.
    EXPECT_EQ(lock_library(library).error(), in_use);
    // Another library on the same save folder.
    EXPECT_EQ(lock_library(dir.path() / "other", saves).error(),
              "the save folder " + saves.string() + " is in use by " + by);
    // An import into the held library copies nothing.
    const fs::path disc = dir.path() / "disc";
    testing::write_game(disc);
    testing::write_file(disc / "KRO.exe", "program");
    // This program file would be refused too, yet the last line names the holder: the import takes
    // the library before it gets as far as that refusal. Neither the game folder nor the profile
    // may exist afterwards.
    const Ran import = run({"import", (disc / "KRO.exe").string(), disc.string()}, library);
    EXPECT_EQ(import.status, 1);
    EXPECT_TRUE(import.err.ends_with("kro-launcher: " + in_use + "\n")) << import.err;
    EXPECT_FALSE(fs::exists(library / "game"));
    EXPECT_FALSE(fs::exists(library / "profile.ron"));
    // Killed (no clean-up of its own), it holds nothing.
    ::kill(holder, SIGKILL);
    // SIGKILL cannot be caught, so the child's destructors never run and its holds can only go
    // with the process. The wait makes sure it has ended before they are taken again.
    ASSERT_EQ(::waitpid(holder, nullptr, 0), holder);
    auto after = lock_library(library, saves);
    ASSERT_TRUE(after) << after.error();
    EXPECT_EQ(after->size(), 2u);
    ::close(ready[0]);
    ::close(ready[1]);
}

}  // namespace
}  // namespace kro_launcher
