// Texts from outside reach the terminal only through the one writer: run
// end to end, every line the game prints is printable and short, whatever
// the pack, archive, profile or command line held.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "kro_os/print.hpp"
#include "kro_packs/manifest.hpp"
#include "kro_packs/profile.hpp"
#include "kro_testkit/device_guard.hpp"
#include "kro_testkit/zip_writer.hpp"
#include "program.hpp"

namespace kro_game_test {
namespace {

// Why text is not fit for a terminal, none when it is: a control byte other
// than the line feed (tabs opening a line aside), DEL, a C1 control, a
// bidirectional mark, a line or paragraph separator, a byte that is not
// UTF-8, or a line longer than the writer's cut leaves.
std::optional<std::string> unfit(const std::string& text) {
    for (const std::string& line : lines_of(text)) {
        if (line.size() > kro_os::print::LINE_CAP + 64) return fmt::format("a line of {} bytes", line.size());
        const std::string_view body = std::string_view(line).substr(line.find_first_not_of('\t') == std::string::npos
                                                                        ? line.size()
                                                                        : line.find_first_not_of('\t'));
        if (kro_os::print::escape(body) != body) return "a line with a control: " + line.substr(0, 200);
    }
    return std::nullopt;
}

#define EXPECT_FIT(outcome)                                      \
    do {                                                         \
        EXPECT_EQ(unfit((outcome).out), std::nullopt) << "out";  \
        EXPECT_EQ(unfit((outcome).err), std::nullopt) << "err";  \
    } while (0)

constexpr const char* FORGED = "\x1b[2J\x1b]0;forged\x07\r\n@online end 9 9\xe2\x80\x8f\xe2\x80\xa8";
constexpr const char* FORGED_SHOWN = "\\x1b[2J\\x1b]0;forged\\x07\\x0d\\x0a@online end 9 9\\u{200f}\\u{2028}";

struct Library {
    TempDir tmp;
    fs::path lib = tmp.path / "lib";
    std::map<std::string, std::string> env{{"HOME", tmp.path.string()},
                                           {"KRO_LIBRARY", lib.string()},
                                           {"KRO_SETTINGS", (tmp.path / "settings.ron").string()}};
    Outcome game(const std::vector<std::string>& words) { return run_game(words, env, tmp.path); }
};

TEST(PrintedLines, PackCheckAndBuildEscapeTheManifestNameAndAnUnknownTuningEntry) {
    Library w;
    const fs::path pk = w.tmp.path / "pk";
    write_text(pk / "pack.ron",
               kro_packs::write_manifest(kro_packs::new_manifest("demo.evil", std::string("Evil") + FORGED)));
    // A tuning file is UTF-8 text, as the match reads it; controls in an
    // entry's name are escaped. (A line break in the name would only start
    // another tuning line.)
    write_text(pk / "tuning/t.cli", "Z\x1b[2J\x1b]0;forged\x07 = 1\n");
    for (const char* command : {"check", "build"}) {
        const Outcome r = w.game({"pack", command, "pk"});
        EXPECT_EQ(r.status, 1) << command << r.out << r.err;
        EXPECT_FIT(r);
        EXPECT_NE(r.out.find(std::string("\"Evil") + FORGED_SHOWN + "\""), std::string::npos) << command << r.out;
        EXPECT_NE(r.out.find("unknown console entry Z\\x1b[2J\\x1b]0;forged\\x07\n"), std::string::npos)
            << command << r.out;
        EXPECT_EQ(r.out.find("\n@online"), std::string::npos) << r.out;
    }
}

TEST(PrintedLines, PackInstallEscapesAnArchivesVersion) {
    Library w;
    // The version as the RON reader decodes it: an OSC sequence inside.
    const std::string manifest =
        "(\n    id: \"demo.osc\",\n    name: \"Osc\",\n    version: \"0.1.0\\u{1b}]0;T\\u{7}\",\n)\n";
    write_bytes(w.tmp.path / "osc.kropack", kro_testkit::write_zip({kro_testkit::ZipEntryPlan::file("pack.ron", manifest)}));
    const Outcome r = w.game({"pack", "install", (w.tmp.path / "osc.kropack").string()});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_FIT(r);
    EXPECT_NE(r.err.find("0.1.0\\x1b]0;T\\x07"), std::string::npos) << r.err;
}

TEST(PrintedLines, AOneWordProfileIsCutWhereItIsEchoed) {
    Library w;
    write_text(w.lib / "profile.ron", std::string(2'000'000, 'w'));
    const Outcome r = w.game({"pack", "list"});
    EXPECT_FIT(r);
    EXPECT_LT(r.out.size() + r.err.size(), 10'000u);
    EXPECT_NE((r.out + r.err).find("bytes cut)"), std::string::npos) << r.out << r.err;
}

// A profile past the size a profile may have is refused by its size, in one
// line, before it is read: its bytes are neither held nor echoed.
TEST(PrintedLines, AProfilePastItsSizeIsRefusedUnread) {
    Library w;
    write_text(w.lib / "profile.ron", std::string(kro_packs::PROFILE_MAX_BYTES + 1, 'w'));
    const Outcome r = w.game({"pack", "list"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FIT(r);
    const std::string profile = (w.lib / "profile.ron").string();
    EXPECT_NE(r.out.find("profile: " + profile + ": did not read, so no packs\n"), std::string::npos) << r.out;
    EXPECT_NE((r.out + r.err).find(fmt::format("{}: file is larger than {} bytes", profile, kro_packs::PROFILE_MAX_BYTES)),
              std::string::npos)
        << r.out << r.err;
    EXPECT_EQ((r.out + r.err).find("www"), std::string::npos);
}

#ifdef KRO_DEMODATA_PATH
// Outside texts a headless match reads before it is drawn: a KRO_REMASTER
// setting name, and an unknown line of a stadium's wavyflags.cli that a
// pack's disc/ brings (read as Latin-1: 0x9b is the C1 control U+009B).
TEST(PrintedLines, AHeadlessMatchEscapesARemasterNameAndAPacksFlagLine) {
    Library w;
    const fs::path data = w.tmp.path / "data";
    ASSERT_EQ(std::system(fmt::format("'{}' '{}' > /dev/null", KRO_DEMODATA_PATH, data.string()).c_str()), 0);
    const fs::path pack = w.lib / "packs/demo.flags";
    write_text(pack / "pack.ron", kro_packs::write_manifest(kro_packs::new_manifest("demo.flags", "Flags")));
    // A line feed would only start another line of the file: a carriage
    // return carries the forged line.
    write_text(pack / "disc/stadium/arena/gfx/wavyflags.cli",
               "wavyflags.numflags = 0\nZz\x1b[2J\x1b]0;forged\x07\x9b\r@online end 9 9 = 1\n");
    kro_packs::Profile profile;
    profile.packs = {{"demo.flags", true}};
    ASSERT_TRUE(kro_packs::write_profile(profile, w.lib / "profile.ron").has_value());
    const struct {
        const char* what;
        std::vector<std::string> head;
        std::map<std::string, std::string> env;
        std::string shown;
    } cases[] = {
        {"a KRO_REMASTER name", {"--no-packs"}, {{"KRO_REMASTER", std::string("x") + FORGED + "y=1"}},
         std::string("KRO_REMASTER: x") + FORGED_SHOWN + "y: no such setting\n"},
        {"a pack's flag line", {}, {},
         "stadium/arena/gfx/wavyflags.cli: Zz\\x1b[2J\\x1b]0;forged\\x07\\u{9b}"},
    };
    for (const auto& c : cases) {
        auto env = w.env;
        env.insert(c.env.begin(), c.env.end());
        std::vector<std::string> words = {"--data", data.string()};
        words.insert(words.end(), c.head.begin(), c.head.end());
        words.insert(words.end(), {"play", "--stadium", "arena", "--size", "64x48", "--time", "0.1", "--out",
                                   (w.tmp.path / "m.png").string()});
        const Outcome r = run_game(words, env, w.tmp.path);
        KRO_REQUIRE_DEVICE(!kro_testkit::says_no_adapter(r.err), r.err);
        EXPECT_EQ(r.status, 0) << c.what << r.err;
        EXPECT_FIT(r);
        EXPECT_NE(r.err.find(c.shown), std::string::npos) << c.what << r.err;
        EXPECT_EQ(r.out.find("@online"), std::string::npos) << c.what << r.out;
        for (const std::string& line : lines_of(r.err)) EXPECT_FALSE(line.starts_with("@online")) << c.what << line;
    }
}
#endif

TEST(PrintedLines, CommandLineWordsAreEscaped) {
    Library w;
    const struct {
        std::vector<std::string> words;
        std::string shown;
    } cases[] = {
        {{std::string("no-such") + FORGED}, std::string("no-such") + FORGED_SHOWN},
        {{"pack", "enable", std::string("demo.x") + FORGED}, std::string("demo.x") + FORGED_SHOWN},
        {{"sim", "--time", std::string("9") + FORGED}, std::string("9") + FORGED_SHOWN},
    };
    for (const auto& c : cases) {
        const Outcome r = w.game(c.words);
        EXPECT_NE(r.status, 0) << fmt_args(c.words);
        EXPECT_FIT(r);
        EXPECT_NE(r.err.find(c.shown), std::string::npos) << fmt_args(c.words) << r.err;
    }
}


// The messages a new user reads first name what was given and why.
TEST(PrintedLines, MessagesNameWhatWasGivenAndWhy) {
    Library w;
    fs::create_directories(w.tmp.path / "dir");
    fs::create_symlink(w.tmp.path / "nowhere", w.tmp.path / "dangling");
    ASSERT_EQ(::mkfifo((w.tmp.path / "fifo").c_str(), 0600), 0);
    write_text(w.tmp.path / "file.txt", "x");
    const struct {
        const char* what;
        std::vector<std::string> words;
        int status;
        std::string err;
    } cases[] = {
        {"a new pack into a dangling link", {"pack", "new", "dangling", "demo.x", "X"}, 1,
         "kro-game: dangling: a link to nothing\n"},
        {"a new pack below a dangling link", {"pack", "new", "dangling/pk", "demo.x", "X"}, 1,
         "kro-game: dangling/pk: dangling is a link to nothing\n"},
        {"--out naming a folder", {"sim", "a", "b", "--out", "dir/"}, 1, "kro-game: dir/: names a folder, not a file\n"},
        {"--out a FIFO, refused before the match", {"sim", "a", "b", "--time", "3600", "--out", "fifo"}, 1,
         "kro-game: fifo: not a regular file\n"},
        {"pack check of a FIFO", {"pack", "check", "fifo"}, 1, "kro-game: fifo: a FIFO, not a pack folder\n"},
        {"pack check of a file", {"pack", "check", "file.txt"}, 1, "kro-game: file.txt: a file, not a pack folder\n"},
    };
    for (const auto& c : cases) {
        const Outcome r = w.game(c.words);
        EXPECT_EQ(r.status, c.status) << c.what << r.err;
        EXPECT_EQ(r.err, c.err) << c.what;
        EXPECT_FIT(r);
    }
    // An empty name says so.
    const Outcome empty = w.game({"sim", "a", "b", "--out", ""});
    EXPECT_EQ(empty.status, 1);
    EXPECT_EQ(empty.err, "kro-game: --out: the file name is empty\n");
    const Outcome data = w.game({"--data", "", "list", "fsh"});
    EXPECT_EQ(data.status, 2);
    EXPECT_TRUE(data.err.starts_with("kro-game: --data: the name is empty\n")) << data.err;
}

TEST(PrintedLines, PackListSaysWhyItListsNoPacks) {
    {
        Library w;
        write_text(w.lib / "profile.ron", "(packs: [oops");
        const Outcome r = w.game({"pack", "list"});
        EXPECT_NE(r.out.find("profile: " + (w.lib / "profile.ron").string() + ": did not read, so no packs\n"),
                  std::string::npos)
            << r.out << r.err;
        EXPECT_EQ(r.out.find("no profile"), std::string::npos) << r.out;
    }
    for (const bool fifo : {false, true}) {
        Library w;
        fs::create_directories(w.lib);
        if (fifo) ASSERT_EQ(::mkfifo((w.lib / "packs").c_str(), 0600), 0);
        else write_text(w.lib / "packs", "x");
        const Outcome r = w.game({"pack", "list"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("packs: " + (w.lib / "packs").string() + ": not a folder, so no packs\n"),
                  std::string::npos)
            << r.out;
    }
}

}  // namespace
}  // namespace kro_game_test
