/*
 * Tests the match log from the single line up to the whole process: time stamps, the text of a
 * record, reading a history with damaged lines, appending to the file, and recording under the
 * library's hold. The file tests each work in a fresh temporary folder and compare exact bytes as
 * well as the records read back. record_match_in returns an optional message, so an empty result
 * means that there is nothing to report, while append_match is true on success.
 */
#include "kro_records/match.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <thread>

#include <fmt/format.h>

#include "kro_os/file.hpp"
#include "kro_packs/library_lock.hpp"

namespace {

namespace fs = std::filesystem;
using kro_records::Match;
std::chrono::sys_seconds at(std::int64_t seconds) {
    return std::chrono::sys_seconds(std::chrono::seconds(seconds));
}

TEST(MatchWhen, UtcCalendarDates) {
    struct Case {
        std::int64_t seconds;
        const char* when;
    };
    // Times before the epoch are held at its first second, so both -1 and -86400 * 400 give
    // 1970-01-01 00-00-00. 2000 has a February 29 because it divides by 400. One second past the
    // end of 9999 the year simply grows to five digits.
    const Case cases[] = {
        {0, "1970-01-01 00-00-00"},
        {-1, "1970-01-01 00-00-00"},
        {-86400 * 400, "1970-01-01 00-00-00"},
        {1709283900, "2024-03-01 09-05-00"},
        {951782400, "2000-02-29 00-00-00"},
        {951868799, "2000-02-29 23-59-59"},
        {4107542400, "2100-03-01 00-00-00"},  // 2100 is no leap year
        {253402300799, "9999-12-31 23-59-59"},
        {253402300800, "10000-01-01 00-00-00"},
    };
    for (const Case& c : cases) EXPECT_EQ(kro_records::format_when(at(c.seconds)), c.when);
}

// Quotes and a line feed in the texts force escapes, and one score is negative. The time is the
// text of at(1709283900), so the append test can expect this same record from that clock value.
const Match SAMPLE{"2024-03-01 09-05-00", "Old \"Pitch\"", {"Hawks\nFC", "Owls"}, {170, -3},
                   "Cup challenge", {{"first.fast", "1.2.0"}, {"b", "2"}}};

TEST(MatchLine, CompactText) {
    EXPECT_EQ(kro_records::match_to_ron(SAMPLE).value(),
              R"((when:"2024-03-01 09-05-00",stadium:"Old \"Pitch\"",teams:("Hawks\nFC","Owls"),score:(170,-3),kind:"Cup challenge",rules:[("first.fast","1.2.0"),("b","2")]))");
    // With no rules the field is still written, as an empty list; the history test below shows
    // that a line lacking a field such as kind is not read.
    Match plain = SAMPLE;
    plain.rules.clear();
    EXPECT_TRUE(kro_records::match_to_ron(plain).value().ends_with(R"(kind:"Cup challenge",rules:[]))"));
    auto back = kro_records::match_from_ron(kro_records::match_to_ron(SAMPLE).value());
    ASSERT_TRUE(back.has_value()) << back.error().to_string();
    EXPECT_EQ(*back, SAMPLE);
}

TEST(MatchLine, HistoryReaderPassesOverLinesThatDoNotRead) {
    const std::string good = kro_records::match_to_ron(SAMPLE).value();
    const std::string text =
        good + "\n" +
        "\n" +
        R"(Match(extra:[1,(2,3)],rules:[],kind:"k",score:(1,2),teams:("a","b"),stadium:"s",when:"w"))" "\r\n" +
        R"((when:"w",stadium:"s",teams:("a","b"),score:(1,2),rules:[]))" "\n" +  // no kind
        "(when:\"\xff\",stadium:\"s\",teams:(\"a\",\"b\"),score:(1,2),kind:\"k\",rules:[])\n" +
        good.substr(0, good.size() - 5) + "\n" +  // cut short
        good + "\r\n" +
        good.substr(0, 20);  // the last line, still being written
    // Three of the seven non-empty lines read: the first, the one with a struct name, shuffled
    // fields and an unknown extra, and the later copy ending in a carriage return and line feed.
    // The line without kind, the one with the byte 0xff and the two cut ones are passed over
    // without ending the read.
    const auto history = kro_records::read_match_history(text);
    ASSERT_EQ(history.size(), 3u);
    EXPECT_EQ(history[0], SAMPLE);
    EXPECT_EQ(history[1].kind, "k");
    EXPECT_EQ(history[1].score, (std::array<std::int64_t, 2>{1, 2}));
    EXPECT_EQ(history[2], SAMPLE);
}

// Gives each test its own new folder and removes it with everything in it afterwards, so no test
// sees another's log.
class MatchFile : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "kro-records-XXXXXX").string();
        // mkdtemp replaces the X's in the buffer itself, so the path is taken from tmpl only after
        // the call.
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { fs::remove_all(dir_); }
    // Binary mode keeps carriage returns and line feeds as they are on disk. A file that cannot be
    // opened gives an empty string.
    static std::string get(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    fs::path dir_;
};

TEST_F(MatchFile, AppendsOneLinePerMatchCreatingFolders) {
    // Neither of these two folders exists yet, so the first record has to create both before it
    // can open the log.
    const fs::path library = dir_ / "new" / "library";
    EXPECT_FALSE(kro_records::record_match_in(library, "Old \"Pitch\"", {"Hawks\nFC", "Owls"},
                                              {170, -3}, "Cup challenge", SAMPLE.rules,
                                              at(1709283900)));
    EXPECT_FALSE(kro_records::record_match_in(library, "S", {"A", "B"}, {0, 10}, "Match", {},
                                              at(951782400)));
    const std::string text = get(library / "matches.ron");
    EXPECT_EQ(text, kro_records::match_to_ron(SAMPLE).value() + "\n" +
                        R"((when:"2000-02-29 00-00-00",stadium:"S",teams:("A","B"),score:(0,10),kind:"Match",rules:[]))" "\n");
    const auto history = kro_records::read_match_history_file(library / "matches.ron");
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[0], SAMPLE);
    EXPECT_EQ(history[1].teams[1], "B");
}

TEST_F(MatchFile, LineCutShortDoesNotSwallowTheNextRecord) {
    const fs::path p = dir_ / "matches.ron";
    const std::string good = kro_records::match_to_ron(SAMPLE).value();
    // The second line stops after 30 characters with no line feed. The temporary stream is closed
    // at the end of this statement, so the bytes are on file before append_match looks at it.
    std::ofstream(p, std::ios::binary) << good << "\n" << good.substr(0, 30);
    ASSERT_TRUE(kro_records::append_match(p, "S", {"A", "B"}, {1, 2}, "Match", {}, at(0)));
    // The append first ends the broken line with a line feed of its own. The fragment stays as an
    // unreadable line, and the history holds the good record and the new one, 2 in all.
    EXPECT_EQ(get(p), good + "\n" + good.substr(0, 30) + "\n" +
                          R"((when:"1970-01-01 00-00-00",stadium:"S",teams:("A","B"),score:(1,2),kind:"Match",rules:[]))" "\n");
    EXPECT_EQ(kro_records::read_match_history_file(p).size(), 2u);
}

TEST_F(MatchFile, FailuresAreReportedWithThePath) {
    // Having no library folder at all is not reported as a failure: the result is empty, as it is
    // after a successful write.
    EXPECT_FALSE(kro_records::record_match_in(std::nullopt, "S", {"A", "B"}, {1, 2}, "M", {}, at(0)));
    EXPECT_TRUE(kro_records::read_match_history_file(dir_ / "missing.ron").empty());

    // A regular file stands where the library folder should be, so the message names the folder's
    // path and not that of the log inside it.
    std::ofstream(dir_ / "file") << "x";
    auto line = kro_records::record_match_in(dir_ / "file", "S", {"A", "B"}, {1, 2}, "M", {}, at(0));
    ASSERT_TRUE(line.has_value());
    EXPECT_TRUE(line->starts_with("match log: " + (dir_ / "file").string() + ": ")) << *line;

    // Here the folder is fine but the log's own name is taken by a directory, so the message
    // carries the full path of the log.
    fs::create_directories(dir_ / "lib" / "matches.ron");
    line = kro_records::record_match_in(dir_ / "lib", "S", {"A", "B"}, {1, 2}, "M", {}, at(0));
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(*line, "match log: " + (dir_ / "lib" / "matches.ron").string() + ": Is a directory");

    // A FIFO in the log's place is refused at once and left as it was.
    fs::create_directories(dir_ / "fifo");
    const fs::path fifo = dir_ / "fifo" / "matches.ron";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A plain blocking open of a FIFO for writing waits for a reader, and there is none here, so
    // the test would hang if the log were opened that way.
    line = kro_records::record_match_in(dir_ / "fifo", "S", {"A", "B"}, {1, 2}, "M", {}, at(0));
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(*line, "match log: " + fifo.string() + ": not a regular file");
    EXPECT_TRUE(fs::is_fifo(fifo));
}

// The history is written under the library's hold. A writer that has it
// for a moment (a pack command) is waited for and the match is kept; one
// that keeps it (a launcher window) is named, and the file is left as it is.
TEST_F(MatchFile, TheWriteTakesTheLibrarysHold) {
    const fs::path lib = dir_ / "held";
    const fs::path file = lib / "matches.ron";
    // The first record creates the folder to be held and gives the file contents that the refused
    // write can be checked against.
    ASSERT_FALSE(kro_records::record_match_in(lib, "S", {"A", "B"}, {1, 0}, "M", {}, at(0)));
    const std::string before = get(file);
    // Kept in an optional so that the thread below can drop the hold at a chosen moment with
    // reset().
    std::optional<kro_os::Fd> held;
    held.emplace(kro_packs::hold_folder(lib).value());
    // The message names the holder by its process name and number, and the holder here is this
    // very process. The kernel ends comm with a line feed, which has to go before the comparison.
    std::string comm = get(fmt::format("/proc/{}/comm", ::getpid()));
    while (!comm.empty() && comm.back() == '\n') comm.pop_back();
    // With a wait of zero the held library is reported without giving the holder time to let go.
    auto line = kro_records::record_match_in(lib, "S", {"A", "B"}, {2, 0}, "M", {}, at(0), std::chrono::milliseconds(0));
    EXPECT_EQ(line, fmt::format("match log: the library {} is in use by {} (process {}); the match is not recorded",
                                lib.string(), comm, ::getpid()));
    EXPECT_EQ(get(file), before);

    std::thread writer_done([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        held.reset();
    });
    // The hold goes after about 100 milliseconds. The two-minute bound is far longer, so that a
    // slow machine does not turn the wait into a refusal.
    line = kro_records::record_match_in(lib, "S", {"A", "B"}, {3, 0}, "M", {}, at(0), std::chrono::minutes(2));
    // Joined before the assertions, because leaving the test with a joinable thread would
    // terminate the process.
    writer_done.join();
    EXPECT_FALSE(line) << *line;
    const auto history = kro_records::read_match_history_file(file);
    // Only the scores 1:0 and 3:0 are there; the refused 2:0 was not kept for later.
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[1].score, (std::array<std::int64_t, 2>{3, 0}));
}

// The process layer: the library folder from the environment, the active
// set's rules (no profile here: none) and the system clock.
TEST_F(MatchFile, RecordMatchUsesTheLibraryFolder) {
    ASSERT_EQ(::setenv("KRO_LIBRARY", (dir_ / "lib").c_str(), 1), 0);
    // The recorded time cannot be known beforehand, so it is bracketed by two clock readings.
    // Comparing them as text works because the fields have fixed widths and run from year to
    // second.
    const auto before = kro_records::format_when(kro_records::clock_now());
    kro_records::record_match("S", {"A", "B"}, {2, 1}, "Match");
    const auto after = kro_records::format_when(kro_records::clock_now());
    ::unsetenv("KRO_LIBRARY");
    // The variable is already unset here, so an assertion that ends the test early cannot leave it
    // set for later tests.
    const auto history = kro_records::read_match_history_file(dir_ / "lib" / "matches.ron");
    ASSERT_EQ(history.size(), 1u);
    EXPECT_TRUE(history[0].when >= before && history[0].when <= after) << history[0].when;
    EXPECT_EQ(history[0].score, (std::array<std::int64_t, 2>{2, 1}));
    EXPECT_TRUE(history[0].rules.empty());
}

}  // namespace
