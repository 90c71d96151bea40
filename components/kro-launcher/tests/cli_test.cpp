// The kro-launcher program run as a process: its outputs and exit statuses.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include <kro_packs/profile.hpp>
#include <kro_testkit/pe_writer.hpp>

#include "kro_launcher/cli.hpp"
#include "kro_launcher/game_check.hpp"
#include "temp_dir.hpp"

extern char** environ;

namespace kro_launcher {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;

struct Ran {
    int status = -1;
    std::string out, err;
};

// Runs the program with the arguments, KRO_LIBRARY set to library (or unset).
Ran run(const std::vector<std::string>& args, const std::optional<fs::path>& library = std::nullopt) {
    TempDir io;
    const std::string out = (io.path() / "out").string(), err = (io.path() / "err").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (!std::string_view(*e).starts_with("KRO_LIBRARY=")) env.emplace_back(*e);
    if (library) env.push_back("KRO_LIBRARY=" + library->string());
    std::vector<char*> envp, argv;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = KRO_LAUNCHER_PATH;
    std::vector<std::string> all = args;
    argv.push_back(program.data());
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    Ran r;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) return r;
    posix_spawn_file_actions_destroy(&actions);
    int st = 0;
    waitpid(pid, &st, 0);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.out = read_file(out);
    r.err = read_file(err);
    return r;
}

TEST(Cli, WrongCommandLinesPrintTheUsage) {
    const std::vector<std::vector<std::string>> lines = {
        {"check-game"}, {"import", "a"}, {"import", "a", "b", "c"}, {"hashes", "a", "b"},
        {"Check-exe", "x"}, {"check-updates", "x"}, {"frobnicate"}};
    for (const auto& args : lines) {
        const Ran r = run(args);
        EXPECT_EQ(r.status, 2) << args[0];
        EXPECT_EQ(r.err, std::string(USAGE) + "\n");
        EXPECT_EQ(r.out, "");
    }
}

TEST(Cli, CheckGameVerdictAndExitStatus) {
    TempDir dir;
    testing::write_game(dir.path());
    fs::create_directory_symlink("..", dir.path() / "ROOT" / "loop");
    Ran r = run({"check-game", dir.path().string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with("An edition the remaster has not been tested with; speech in English.\n"))
        << r.out;
    EXPECT_NE(r.out.find("\n  not in the edition: root/data.ccd\n"), std::string::npos) << r.out;

    fs::remove_all(dir.path() / "AUDIO");
    r = run({"check-game", dir.path().string()});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "Not the game's files: Audio missing.\n");
}

TEST(Cli, HashesPrintsAListThatReadsBack) {
    TempDir dir;
    testing::write_game(dir.path());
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
    auto v = check_game(dir.path(), progress, std::vector<Edition>{*ed});
    ASSERT_TRUE(v);
    EXPECT_TRUE(v->verified);
}

TEST(Cli, CheckExeOfAMissingFileFails) {
    TempDir dir;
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
    EXPECT_FALSE(fs::exists(library.path() / "game"));
}

TEST(Cli, ImportCreatesTheGameFolderAndProfile) {
    TempDir dir, library;
    testing::write_game(dir.path());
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
    EXPECT_EQ(profile->data, dest);
    EXPECT_EQ(profile->exe, dest / "KRO.exe");
    EXPECT_TRUE(fs::is_regular_file(dest / "ROOT" / "Data.ccd"));
    EXPECT_EQ(read_file(dest / "KRO.exe"), std::string(exe.begin(), exe.end()));
}

TEST(Cli, StoreCommandsSayTheyAreNotBuilt) {
    for (const auto& args : std::vector<std::vector<std::string>>{{"check-updates"}, {"check-link", "x"}}) {
        const Ran r = run(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("is not built yet"), std::string::npos) << r.err;
    }
}

}  // namespace
}  // namespace kro_launcher
