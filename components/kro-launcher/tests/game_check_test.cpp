/*
 * Checks how edition lists are read, how a game folder is compared with them and how KRO.exe is
 * judged. No real game data is needed: list_of hashes a small made-up folder and writes the result
 * as list text, editions_of parses that text, and check compares a folder with it. Tests therefore
 * take one folder as the reference disc, alter a second one and look at the verdict. Others call
 * check_game, write_hashes or list_game_files directly, to see the progress counters, the stop
 * flag or the keys.
 */
#include "kro_launcher/game/game_check.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <sys/stat.h>

#include <thread>

#include <fmt/format.h>
#include <kro_formats/text_helpers.hpp>

#include <kro_testkit/pe_writer.hpp>

#include "temp_dir.hpp"

namespace kro_launcher {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;
using testing::write_game;

// The edition list that the hashes command prints for a folder.
std::string list_of(const fs::path& dir, std::string_view extra_lines = {}) {
    Progress progress;
    auto hashes = write_hashes(dir, progress);
    EXPECT_TRUE(hashes) << hashes.error();
    std::string text = "# Test disc: made by hand\r\nedition test Test disc\r\n";
    text += extra_lines;
    // write_hashes gives pairs with the key first, while a list line has the digest first, so the
    // two swap places here.
    for (const auto& [key, digest] : *hashes) text += fmt::format("{} {}\r\n", digest, key);
    return text;
}

// One list text describes one edition; it is wrapped in a vector because check_game compares a
// folder with several.
std::vector<Edition> editions_of(const std::string& text) {
    auto ed = parse_edition_list(text);
    EXPECT_TRUE(ed) << ed.error();
    return {*ed};
}

// A failed check is recorded as a test failure and yields a default verdict, so the calling test
// runs on to its own expectations.
GameVerdict check(const fs::path& dir, const std::vector<Edition>& eds) {
    Progress progress;
    auto v = check_game(dir, progress, eds);
    EXPECT_TRUE(v) << v.error();
    return v ? *v : GameVerdict{};
}

// The text mixes line endings, ends without a line feed and has upper-case digests and a backslash
// path on purpose. The digest of F's comes back in lower case, and "\ROOT\Data.ccd" becomes the
// same key as "root/data.ccd", which is why those two lines collide.
TEST(EditionList, ReadsStatementsCommentsAndPaths) {
    const std::string digest(64, 'A');
    const std::string text = "# comment\r\nedition usa USA disc (English)   # trailing\r\n\r\n"
                             "exe unwrapped  " + std::string(64, 'F') + "\n" + digest +
                             " \\ROOT\\Data.ccd\n" + std::string(64, 'b') + " root/data.ccd";
    auto ed = parse_edition_list(text);
    ASSERT_TRUE(ed) << ed.error();
    EXPECT_EQ(ed->id, "usa");
    EXPECT_EQ(ed->name, "USA disc (English)");
    EXPECT_EQ(ed->exe_digests, (std::vector<std::string>{std::string(64, 'f')}));
    // A path given twice keeps the later digest.
    EXPECT_EQ(ed->files, (std::map<std::string, std::string>{{"root/data.ccd", std::string(64, 'b')}}));
    EXPECT_EQ(normalise_list_path("\\ROOT\\Data.ccd"), "root/data.ccd");
}

TEST(EditionList, RefusalsNameTheLine) {
    // As long as a digest, 64 characters, but g is no hex digit. The 63 a's alone fail for their
    // length instead.
    const std::string g_word = std::string(63, 'a') + "g";
    const struct {
        std::string text, error;
    } cases[] = {
        {"# a\n# b\nedition usa\n", "line 3: edition usa"},
        {"# nothing\n", "no `edition` line"},
        {"edition usa USA\n" + g_word + " root/a", "line 2: " + g_word + " root/a"},
        {"edition usa USA\n" + std::string(63, 'a') + " root/a", "line 2: " + std::string(63, 'a') + " root/a"},
        {"edition usa USA\nexe wrapped abc", "line 2: exe wrapped abc"},
        {"edition usa USA\nexe unwrapped", "line 2: exe unwrapped"},
        {"Edition usa USA\n", "line 1: Edition usa USA"},
        {"edition usa USA\r\nlonely\r\n", "line 2: lonely"},
    };
    for (const auto& c : cases) {
        auto ed = parse_edition_list(c.text);
        ASSERT_FALSE(ed) << c.text;
        EXPECT_EQ(ed.error(), c.error);
    }
}

TEST(EditionList, ShippedListReadsWithItsEdition) {
    // The list built into the program keeps CRLF line endings, so the parser has to cope with them
    // in real use, not just in the made-up texts above.
    EXPECT_NE(EDITION_LIST.find("\r\n"), std::string_view::npos);
    const auto eds = shipped_editions();
    ASSERT_EQ(eds.size(), 1u);
    EXPECT_EQ(eds[0].id, "usa");
    EXPECT_EQ(eds[0].name, "USA disc (English, French, Spanish)");
}

TEST(GameCheck, SpeechLanguageOfKeys) {
    const struct {
        const char* key;
        std::optional<std::string> lang;
    } cases[] = {{"audio/english/dat.dat", "english"}, {"audio/music/dat.dat", std::nullopt},
                 {"audio/spchcmn/x", std::nullopt},    {"audio/english", std::nullopt},
                 {"root/english/dat.dat", std::nullopt}};
    // A language is the folder name directly under audio, and only when something follows it:
    // "audio/english" alone gives none. The music and spchcmn folders sit in the same place but
    // hold no language.
    for (const auto& c : cases) EXPECT_EQ(speech_language(c.key), c.lang) << c.key;
}

TEST(GameCheck, OwnListVerifiesInAnyLetterCase) {
    TempDir dir;
    write_game(dir.path());
    const auto eds = editions_of(list_of(dir.path()));
    const auto v = check(dir.path(), eds);
    EXPECT_TRUE(v.verified);
    EXPECT_EQ(v.speech, (std::vector<std::string>{"English"}));
    // write_game makes 11 files, a number that later tests count on. A change to that helper
    // changes the expected counts and verdict texts here and below.
    EXPECT_EQ(v.matching, 11u);
    EXPECT_EQ(game_verdict_text(v), "Verified: Test disc. 11 files, speech in English.");
    ASSERT_TRUE(v.edition);
    EXPECT_EQ(v.edition->first, "test");
    EXPECT_GT(v.bytes, 0u);
}

TEST(GameCheck, MissingRequiredEntryDigestsNothing) {
    TempDir dir;
    write_game(dir.path());
    fs::remove(dir.path() / "language.ccd");
    Progress progress;
    auto v = check_game(dir.path(), progress, {});
    ASSERT_TRUE(v);
    EXPECT_EQ(v->missing_required, (std::vector<std::string>{"language.ccd"}));
    EXPECT_EQ(game_verdict_text(*v), "Not the game's files: language.ccd missing.");
    // A total of 0 shows that the check gave up before it even added up the bytes to digest. With
    // a required entry gone there is no point in reading gigabytes.
    EXPECT_EQ(progress.total.load(), 0u);
    EXPECT_TRUE(v->extra.empty());
}

TEST(GameCheck, AnIdentifyingEntryMustBeWhatItIs) {
    // Each case replaces a required entry with something of the right name but the wrong kind. The
    // check must look at the kind before opening: opening a FIFO for reading blocks until a writer
    // comes, which would hang the test.
    struct Case {
        const char* what;
        const char* entry;
        std::function<void(const fs::path&)> make;
    } cases[] = {
        {"a FIFO", "datastr.ccd", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"a link to a device", "language.ccd", [](const fs::path& p) { fs::create_symlink("/dev/null", p); }},
        {"a folder", "language.ccd", [](const fs::path& p) { fs::create_directory(p); }},
        {"a file in a folder's place", "teams", [](const fs::path& p) { write_file(p, "not a folder"); }},
    };
    for (const Case& c : cases) {
        TempDir dir;
        write_game(dir.path());
        // The entry as the folder spells it.
        fs::path entry;
        // The file system may be case-sensitive and the folder's spelling may differ from the
        // lower-case name in the case, so the real path is searched for and reused for the
        // replacement.
        for (const auto& e : fs::directory_iterator(dir.path()))
            if (kro_formats::text::ascii_iequals(e.path().filename().string(), c.entry)) entry = e.path();
        ASSERT_FALSE(entry.empty()) << c.entry;
        fs::remove_all(entry);
        c.make(entry);
        Progress progress;
        auto v = check_game(dir.path(), progress, {});
        ASSERT_TRUE(v) << c.what;
        // The verdict names the entry by its lower-case key, however the folder spells it, and a
        // wrong kind is reported the same way as an absent entry.
        EXPECT_EQ(v->missing_required, (std::vector<std::string>{c.entry})) << c.what;
    }
    // A link to a regular file counts as the file.
    TempDir dir;
    write_game(dir.path());
    fs::rename(dir.path() / "language.ccd", dir.path() / "real.ccd");
    fs::create_symlink(dir.path() / "real.ccd", dir.path() / "language.ccd");
    EXPECT_TRUE(check(dir.path(), {}).missing_required.empty());
}

TEST(GameCheck, DifferencesAndLanguagesAndLocale) {
    TempDir disc;
    // The reference has 14 files: the usual 11, two of French speech and one locale file. The
    // copies below start from the 11.
    write_game(disc.path());
    write_file(disc.path() / "AUDIO" / "French" / "dat.dat", "french speech");
    write_file(disc.path() / "AUDIO" / "French" / "words.bin", "french words");
    write_file(disc.path() / "Locale" / "usa.loc", "locale");
    const auto eds = editions_of(list_of(disc.path()));

    {  // English only, no Locale: French files and locale files neither missing nor counted.
        TempDir copy;
        write_game(copy.path());
        const auto v = check(copy.path(), eds);
        EXPECT_TRUE(v.verified) << game_verdict_text(v);
        EXPECT_TRUE(v.missing.empty());
    }
    {  // A changed locale file, a changed and a lacking game file, one extra.
        TempDir copy;
        write_game(copy.path());
        write_file(copy.path() / "locale" / "USA.LOC", "other locale");
        write_file(copy.path() / "ROOT" / "Data.ccd", "changed");
        fs::remove(copy.path() / "movies" / "intro.vid");
        write_file(copy.path() / "Teams" / "added.ccd", "added");
        // Of the 11 usual files one is changed and one removed, so 9 match. The changed locale
        // file makes 2 that differ, because an optional file still counts once it is there. The
        // French files are on the list but no French folder exists, so only the removed film is
        // missing.
        const auto v = check(copy.path(), eds);
        EXPECT_FALSE(v.verified);
        EXPECT_EQ(v.changed, (std::vector<std::string>{"locale/usa.loc", "root/data.ccd"}));
        EXPECT_EQ(v.missing, (std::vector<std::string>{"movies/intro.vid"}));
        EXPECT_EQ(v.extra, (std::vector<std::string>{"teams/added.ccd"}));
        EXPECT_EQ(game_verdict_text(v),
                  "Test disc, with differences: 9 files match, 2 differ, 1 missing, 1 not in it; "
                  "speech in English.");
    }
}

TEST(GameCheck, NoSharedDigestIsAnUntestedEdition) {
    TempDir disc, copy;
    write_game(disc.path());
    const auto eds = editions_of(list_of(disc.path()));
    write_game(copy.path());
    // Each file gets new contents under its old name, so no digest agrees with the list. Names
    // alone don't identify an edition: none is chosen, and all 11 files count as not in it.
    for (const auto& [key, path] : list_game_files(copy.path())) write_file(path, "other " + key);
    const auto v = check(copy.path(), eds);
    EXPECT_FALSE(v.edition);
    EXPECT_EQ(v.extra.size(), 11u);
    EXPECT_EQ(game_verdict_text(v), "An edition the remaster has not been tested with; speech in English.");
}

TEST(GameCheck, LinkLoopIsWalkedOnceAndFifoIsSkipped) {
    TempDir dir;
    write_game(dir.path());
    // "up" leads back to the game folder and "self" to Teams itself. A walk that followed them
    // blindly would find the same files again under ever longer keys.
    fs::create_directory_symlink("..", dir.path() / "ROOT" / "up");
    fs::create_directory_symlink(".", dir.path() / "Teams" / "self");
    ASSERT_EQ(::mkfifo((dir.path() / "Match" / "pipe").c_str(), 0600), 0);
    // Links to nothing and a loop of links are skipped the same way.
    fs::create_symlink(dir.path() / "ROOT" / "gone.fsh", dir.path() / "ROOT" / "dangling.fsh");
    fs::create_symlink("loop-b", dir.path() / "ROOT" / "loop-a");
    fs::create_symlink("loop-a", dir.path() / "ROOT" / "loop-b");
    const auto files = list_game_files(dir.path());
    for (const auto& [key, path] : files) {
        EXPECT_EQ(key.find("teams/self"), std::string::npos) << key;
        EXPECT_EQ(key.find("root/up"), std::string::npos) << key;
        EXPECT_NE(key, "match/pipe");
        EXPECT_NE(key, "root/dangling.fsh");
        EXPECT_FALSE(key.starts_with("root/loop-")) << key;
    }
    // None of the links or the pipe adds a file, and none of the usual ones is lost by skipping
    // them.
    EXPECT_EQ(files.size(), 11u);
    Progress progress;
    // The whole check has to come through as well: a link to nothing is passed over, not turned
    // into an error, and the pipe isn't opened for digesting.
    EXPECT_TRUE(check_game(dir.path(), progress, {}));
}

// A name that is not UTF-8 is keyed with each broken sequence as one U+FFFD
// (a sequence cut short counts once, not once a byte).
TEST(GameCheck, NamesThatAreNotUtf8AreKeyedWithReplacements) {
    TempDir dir;
    write_game(dir.path());
    write_file(dir.path() / "Match" / "cut\xE2\x82.ccd", "a");
    write_file(dir.path() / "Match" / "latin\xE9.ccd", "b");
    std::set<std::string> keys;
    for (const auto& [key, path] : list_game_files(dir.path())) keys.insert(key);
    // E2 82 is the start of a three-byte sequence, so its two bytes become one U+FFFD, written EF
    // BF BD in UTF-8. The lone E9 becomes one too.
    EXPECT_TRUE(keys.contains("match/cut\xEF\xBF\xBD.ccd"));
    EXPECT_TRUE(keys.contains("match/latin\xEF\xBF\xBD.ccd"));
}

TEST(GameCheck, StopFlagEndsTheDigestWalk) {
    TempDir dir;
    write_game(dir.path());
    // One file of 3 MiB lets the last expectation tell a flag that is looked at while a file is
    // read from one looked at between files: at most 1 MiB may have been digested when the walk
    // ends.
    write_file(dir.path() / "ROOT" / "big.bin", std::string(3 << 20, 'x'));
    Progress progress;
    progress.stop = true;
    auto v = check_game(dir.path(), progress, {});
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error(), "stopped");
    EXPECT_LE(progress.done.load(), 1u << 20);
}

TEST(GameCheck, HashesAreSha256AndProgressCountsBytes) {
    TempDir dir;
    write_game(dir.path());
    write_file(dir.path() / "ROOT" / "abc.bin", "abc");
    Progress progress;
    auto hashes = write_hashes(dir.path(), progress);
    ASSERT_TRUE(hashes);
    const auto it = std::find_if(hashes->begin(), hashes->end(),
                                 [](const auto& p) { return p.first == "root/abc.bin"; });
    ASSERT_NE(it, hashes->end());
    // The published SHA-256 test value for the three bytes "abc".
    EXPECT_EQ(it->second, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(progress.done.load(), progress.total.load());
    // Pairs compare by key first, so the output comes in key order and doesn't depend on the order
    // in which the folder lists its entries.
    EXPECT_TRUE(std::is_sorted(hashes->begin(), hashes->end()));
}

TEST(ExeCheck, UnreadableFileIsNotTheExe) {
    TempDir dir;
    // Nothing could be read, so the digest stays empty and the load-set count 0. The system's
    // reason goes into the verdict text.
    const auto v = check_exe(dir.path() / "KRO.exe", {});
    EXPECT_FALSE(v.readable());
    EXPECT_EQ(v.sha256, "");
    EXPECT_EQ(v.load_sets, 0u);
    EXPECT_EQ(exe_verdict_text(v), "This is not Skyvault Dazar Aro's KRO.exe (No such file or directory).");
}

TEST(ExeCheck, TablesAndDigestDecideTheOutcome) {
    TempDir dir;
    kro_testkit::ExeTablesWriter w;
    w.add_load_set(3, "boot", {{"a", "b"}});
    const auto exe = w.build();
    write_file(dir.path() / "KRO.exe", std::string(exe.begin(), exe.end()));
    write_file(dir.path() / "other.exe", "not a program");

    // With no editions to compare with, a program whose tables read is Untested, which is neither
    // verified nor refused.
    const auto untested = check_exe(dir.path() / "KRO.exe", {});
    EXPECT_TRUE(std::holds_alternative<Untested>(untested.outcome)) << exe_verdict_text(untested);
    EXPECT_EQ(untested.load_sets, 1u);
    EXPECT_EQ(untested.sha256.size(), 64u);

    // The digest just computed is fed back as the edition's known one. The same file then moves
    // from untested to verified, with nothing else changed.
    Edition ed{"test", "Test disc", {untested.sha256}, {}};
    const auto verified = check_exe(dir.path() / "KRO.exe", std::vector<Edition>{ed});
    EXPECT_EQ(exe_verdict_text(verified), "Verified: Test disc.");

    const auto other = check_exe(dir.path() / "other.exe", {});
    EXPECT_FALSE(other.readable());
    // Digest and outcome are independent: a file that isn't the program is still digested, since
    // its bytes could be read.
    EXPECT_EQ(other.sha256.size(), 64u);
    EXPECT_TRUE(exe_verdict_text(other).starts_with(
        "This is not Skyvault Dazar Aro's KRO.exe (its load-set table does not read: "));
}

TEST(GameCheck, FoundFileNamesIgnoresCaseAndKeepsPlaces) {
    testing::TempDir dir;
    testing::write_file(dir.path() / "dat.dat", "x");
    // The answer has one place for each name asked for, with an empty string where nothing was
    // found, so callers can match by position. "dat.da" stays empty because the whole name must
    // agree, not just its start.
    EXPECT_EQ(found_file_names(dir.path(), {"DAT.DAT", "missing.bin", "dat.da"}),
              (std::vector<std::string>{"dat.dat", "", ""}));
    EXPECT_EQ(found_file_names(dir.path() / "absent", {"a"}), (std::vector<std::string>{""}));
}

}  // namespace
}  // namespace kro_launcher
