/*
 * Checks how a front-end session is put together from a game-data folder and an original program
 * file, and how it then runs. The fixtures write small files into a temporary folder, open it as
 * game data and pass the result to the code under test, so files must be written before the folder
 * is opened. The first group tests the single table readers, the second drives a whole session
 * over a synthetic front end by queuing input and ticking, and the last covers loading of puppet
 * clip sets. Captured standard error is part of many expectations, because the wording and number
 * of messages are fixed here.
 */
#include "kro_frontend/session.hpp"

#include <algorithm>
#include <cstdlib>

#include "fixture.hpp"
#include "kro_formats/name_hash.hpp"
#include "kro_frontend/disc.hpp"
#include "kro_testkit/fas_writer.hpp"
#include "kro_testkit/flow_writer.hpp"
#include "kro_testkit/frontend_writer.hpp"
#include "kro_testkit/pe_writer.hpp"
#include "kro_testkit/sts_writer.hpp"

using namespace kro_frontend;
using kro_frontend::testing::TempFolder;

namespace {
class SessionTables : public TempFolder {};
}  // namespace

// Keys come back in lower case and are sorted in that form: by the names as written, "B.vso" would
// come before "a.VSO", since capitals sort first. The ".bak" file shows that the extension must
// end the name.
TEST_F(SessionTables, ScriptFilesInKeyOrder) {
    EXPECT_TRUE(script_files(open()).empty());
    write("frontend/B.vso", {1});
    write("frontend/a.VSO", {1});
    write("frontend/c.vso.bak", {1});
    EXPECT_EQ(script_files(open()), (std::vector<std::string>{"frontend/a.vso", "frontend/b.vso"}));
}

TEST_F(SessionTables, LanguagesThatFailAreLeftOut) {
    kro_formats::StsTable us;
    us.header_a = 1;
    kro_formats::StsTable french;
    french.header_a = 3;
    write("language/US/COMMON.STS", kro_testkit::write_sts(us));
    write("language/ENGLISH/COMMON.STS", {1, 2});  // does not parse
    write("language/FRENCH/COMMON.STS", kro_testkit::write_sts(french));
    const auto tables = load_languages(open());
    // The table that fails leaves no gap: French moves up to index 1, so a position in the result
    // does not identify a language.
    ASSERT_EQ(tables.size(), 2u);
    EXPECT_EQ(tables[0].header_a, 1u);
    EXPECT_EQ(tables[1].header_a, 3u);
}

// Both readers leave out a file they cannot use without failing the whole table: fe/short.bin has
// three bytes, fewer than the four-byte prefix, and fe/gone.bin is never written.
TEST_F(SessionTables, PrefixedResourcesSplitAfterTheirPrefix) {
    write("fe/wipe.bin", {9, 9, 4, 9, 'a', 'b'});
    write("fe/short.bin", {1, 2, 3});
    const auto data = open();
    Catalogue c;
    const std::pair<std::uint32_t, const char*> files[] = {{1, "fe/wipe.bin"}, {2, "fe/short.bin"}, {3, "fe/gone.bin"}};
    for (auto [id, key] : files) {
        c.tables.kinds[id] = kro_assets::frontend::KIND_PLAIN_FILE;
        c.tables.variants[id] = {id};
        c.tables.keys[id] = key;
    }
    // Resource 4 has a kind but no variant or key, and it must not appear in either result.
    c.tables.kinds[4] = kro_assets::frontend::KIND_FONT;
    const auto table = prefixed_resources(data, c);
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table.at(1).kind, 4);
    // The text starts after four bytes: of {9, 9, 4, 9, 'a', 'b'} only 'a' and 'b' remain, and the
    // 4 inside the prefix comes back as the kind.
    EXPECT_EQ(*table.at(1).text, (std::vector<std::uint8_t>{'a', 'b'}));
    const auto wipes = read_catalogue_blobs(data, c);
    ASSERT_EQ(wipes.size(), 1u);
    EXPECT_EQ(wipes.at(1)->frame_count, 4);
}

// ---- the original program's tables ----

namespace {

// A program file whose single load set has number 3. The number matters later: the session's
// load_set_crcs is indexed by it and so has four entries, with the hash of "common" at index 3.
std::vector<std::uint8_t> program_with_tables() {
    kro_testkit::ExeTablesWriter w;
    w.add_load_set(3, "common", {{"textures", "frontend/common"}});
    return w.build();
}

}  // namespace

TEST_F(SessionTables, CandidatesInOrder) {
    ::unsetenv("KRO_EXE");
    // KRO_EXE is cleared first so that a value from the surrounding environment cannot add a
    // candidate.
    EXPECT_EQ(exe_candidates(std::nullopt, "/games/kro"),
              (std::vector<fs::path>{"/games/kro/KRO.exe", "analysis/KRO.exe"}));
    ::setenv("KRO_EXE", "/elsewhere/prog.exe", 1);
    // An explicitly given path comes first, then KRO_EXE, then the game folder, with the analysis
    // folder as the last resort.
    EXPECT_EQ(exe_candidates(fs::path("given.exe"), "/g"),
              (std::vector<fs::path>{"given.exe", "/elsewhere/prog.exe", "/g/KRO.exe", "analysis/KRO.exe"}));
    ::unsetenv("KRO_EXE");
}

TEST_F(SessionTables, TablesComeFromTheFirstCandidateThatHoldsThem) {
    const fs::path junk = write("junk.exe", {'M', 'Z', 1, 2});
    const fs::path good = write("good.exe", program_with_tables());
    const fs::path gone = root_ / "gone.exe";

    ::testing::internal::CaptureStderr();
    // One absent file and one that starts like a program but holds no tables come before the good
    // one, so both readers have to go on past two kinds of failure.
    const std::vector<fs::path> first_fails{gone, junk, good};
    const auto sets = load_set_table(first_fails);
    EXPECT_TRUE(card_table(first_fails).has_value());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");  // earlier problems are dropped
    ASSERT_EQ(sets.sets.size(), 1u);
    EXPECT_EQ(sets.sets[0].name, "common");

    ::testing::internal::CaptureStderr();
    // A path that does not exist and a path that is a folder both count as no program file: the
    // result is empty and nothing is printed.
    const std::vector<fs::path> missing{gone, root_};
    EXPECT_TRUE(load_set_table(missing).sets.empty());
    EXPECT_FALSE(card_table(missing).has_value());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

    ::testing::internal::CaptureStderr();
    const fs::path junk2 = write("junk2.exe", {1});
    const std::vector<fs::path> both_bad{junk, junk2};
    EXPECT_FALSE(card_table(both_bad).has_value());
    const std::string printed = ::testing::internal::GetCapturedStderr();
    // rfind with position 0 is a prefix test, so the first problem must open the output. The
    // second must follow a line feed, which fixes the order of the lines as the order of the
    // candidates.
    EXPECT_EQ(printed.rfind(fmt::format("  {}: ", junk.string()), 0), 0u) << printed;
    EXPECT_NE(printed.find(fmt::format("\n  {}: ", junk2.string())), std::string::npos) << printed;
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 2);
}

// ---- the session over a synthetic front end ----

namespace {

class Session : public TempFolder {
protected:
    void SetUp() override {
        TempFolder::SetUp();
        for (const auto& [path, bytes] : kro_testkit::synthetic_front_end()) write(path, bytes);
        write("KRO.exe", program_with_tables());
    }
    // Opens the folder afresh, so files written since the last call are seen. Replacing data_
    // destroys the GameData that an earlier session was opened with.
    FrontEndSession open_at(std::optional<std::string> node = std::nullopt,
                            std::optional<std::string> language = std::nullopt) {
        data_.emplace(open());
        const std::vector<fs::path> candidates{root_ / "KRO.exe"};
        auto s = open_session(*data_, candidates, node, language);
        EXPECT_TRUE(s.has_value()) << s.error();
        return std::move(*s);
    }
    // Passes no program candidates, so the error can only come from the game data or the node
    // name. An unexpected success gives an empty string, which also fails the caller's comparison.
    std::string open_error(std::optional<std::string> node) {
        data_.emplace(open());
        auto s = open_session(*data_, {}, node, std::nullopt);
        EXPECT_FALSE(s.has_value());
        return s ? std::string() : s.error();
    }
    static void tick(FrontEndSession& s, int n = 1) {
        for (int k = 0; k < n; ++k) s.screens.update(s.front_end, s.vm);
    }
    // A global that is absent reads as 0xDEAD, not 0, so a check for 0 proves that the script's
    // global exists.
    static std::uint32_t global(const FrontEndSession& s, const char* name) {
        return s.front_end.global(s.vm, kro_formats::name_hash(name)).value_or(0xDEAD);
    }
    // The first player presses the first button (and moves with `buttons`).
    static void press(FrontEndSession& s, std::uint32_t first = 1, std::uint32_t buttons = 0) {
        // This only queues the input; nothing reacts until the next tick, so press comes before
        // tick in the tests.
        s.front_end.input_queue.push_back({2, 0, first, buttons});
    }

    // Empty until open_at or open_error runs, because the folder must be filled before it is
    // indexed.
    std::optional<GameData> data_;
};

}  // namespace

TEST_F(Session, BootsTheDemoFrontEndAndFollowsItsScripts) {
    FrontEndSession s = open_at();
    EXPECT_TRUE(s.booted);
    EXPECT_EQ(s.script_names.size(), 4u);
    // Slots 0 to 2 have no load set in the program file but still count, which keeps the index
    // equal to the set's number.
    EXPECT_EQ(s.front_end.load_set_crcs.size(), 4u);
    EXPECT_EQ(s.front_end.load_set_crcs[3], kro_formats::name_hash("common"));
    EXPECT_TRUE(s.front_end.card_table.has_value());
    EXPECT_EQ(s.front_end.languages.size(), 2u);
    tick(s, 2);
    // With false as second argument the lines leave out flow links and screen states; with true,
    // as further down, they are included.
    EXPECT_EQ(s.flow_log_lines(0, false), (std::vector<std::string>{"entered Title"}));
    EXPECT_EQ(global(s, "dFE_Visits"), 1u);  // the backdrop's start handler ran

    // The title's menu follows link 0 without waiting.
    std::size_t seen = s.screens.log.size();
    press(s);
    tick(s, 4);
    const std::uint32_t title = kro_formats::name_hash("Title");
    const auto lines = s.flow_log_lines(seen, true);
    auto has = [&](const std::string& l) { return std::find(lines.begin(), lines.end(), l) != lines.end(); };
    EXPECT_TRUE(has("flow Title -> Options"));
    // Only the presence of the four states is checked, not their order; the next check fixes just
    // the last line.
    for (const int state : {4, 5, 6, 7}) EXPECT_TRUE(has(fmt::format("screen {:#010x}: state {}", title, state))) << state;
    EXPECT_EQ(lines.back(), "entered Options");
    EXPECT_EQ(global(s, "dFE_LastChoice"), 0u);

    // Options answers its own transition events on the way back.
    seen = s.screens.log.size();
    press(s);
    tick(s, 4);
    EXPECT_EQ(s.flow_log_lines(seen, false), (std::vector<std::string>{"entered Title"}));

    // The second item leads to the credits, which go straight back: the
    // request made while switching waits for the switch.
    seen = s.screens.log.size();
    press(s, 3, 0x20);  // forward, then pressed
    // Eight ticks cover two switches, Title to Credits and Credits to Title, at the four ticks the
    // single switches above were given.
    tick(s, 8);
    EXPECT_EQ(s.flow_log_lines(seen, false), (std::vector<std::string>{"entered Credits", "entered Title"}));
    // The choice counts from 0, so the second item gives 1.
    EXPECT_EQ(global(s, "dFE_LastChoice"), 1u);
}

TEST_F(Session, FrameOfTheShownScreenAndTheStartGameCheck) {
    FrontEndSession s = open_at();
    tick(s, 2);
    EXPECT_FALSE(s.frame(nullptr).offsets.empty());
    // The start-game check goes by the current node's name, so renaming the node in place is
    // enough to trigger it. Its frame stays empty until the memory card shows a message.
    s.screens.flow.nodes[s.screens.current_node].name = "PreFlow_TrcStartGame";
    EXPECT_TRUE(s.frame(nullptr).offsets.empty());
    s.front_end.memcard.message_shown = true;
    EXPECT_FALSE(s.frame(nullptr).offsets.empty());
}

TEST_F(Session, StartNodesAndLanguages) {
    struct Case {
        std::optional<std::string> node;
        bool booted;
        std::uint32_t start;
    };
    // Node names match whatever their case. A session counts as booted only when it starts at the
    // boot node, so Options and credits begin at their own nodes with booted false.
    for (const Case& c : {Case{"BOOT", true, 0}, Case{"Boot", true, 0}, Case{"Options", false, 1},
                          Case{"credits", false, 2}}) {
        FrontEndSession s = open_at(c.node);
        EXPECT_EQ(s.booted, c.booted) << *c.node;
        EXPECT_EQ(s.screens.current_node, c.start) << *c.node;
    }
    EXPECT_EQ(open_error("boots"), "no flow node boots");

    FrontEndSession french = open_at(std::nullopt, "French");
    EXPECT_EQ(french.front_end.language, kro_formats::name_hash("French"));
    ::testing::internal::CaptureStderr();
    // Unlike node names, language names are case-sensitive, since "french" hashes differently from
    // "French". The miss is not an error: the session opens with language 0 and one line is
    // printed.
    FrontEndSession other = open_at(std::nullopt, "french");  // matched by its hash only
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "french: no such language in the game's data; US English instead\n");
    EXPECT_EQ(other.front_end.language, 0u);
}

TEST_F(Session, MissingPiecesAndAnEmptyEntryList) {
    // The flow file is overwritten with one that has no nodes, so even the default start node
    // cannot be found.
    write("frontend/ScrnLst/game.flo", kro_testkit::write_flow(kro_testkit::FlowBuilder().flow()));
    EXPECT_EQ(open_error(std::nullopt), "no flow node boot");

    // Without a usable program file the session opens with empty tables.
    fs::remove(root_ / "KRO.exe");
    // Writing the synthetic files again puts back the flow replaced above, leaving the program
    // file as the only thing absent.
    for (const auto& [path, bytes] : kro_testkit::synthetic_front_end()) write(path, bytes);
    const fs::path broken = write("broken/KRO.exe", {'M', 'Z'});
    data_.emplace(open());
    // Three unusable candidates: a removed file, a folder and a file too short to parse. Only the
    // last is reported, so the output has to begin with its path.
    const std::vector<fs::path> candidates{root_ / "KRO.exe", root_ / "frontend", broken};
    ::testing::internal::CaptureStderr();
    auto s = open_session(*data_, candidates, std::nullopt, std::nullopt);
    const std::string printed = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(s.has_value()) << s.error();
    EXPECT_EQ(printed.rfind(fmt::format("  {}: ", broken.string()), 0), 0u) << printed;
    EXPECT_TRUE(s->load_sets.sets.empty());
    EXPECT_TRUE(s->front_end.load_set_crcs.empty());
    EXPECT_FALSE(s->front_end.card_table.has_value());

    // The US English table is required: without it open_session fails, although load_languages
    // merely leaves out a table that does not parse.
    fs::remove(root_ / "language/US/COMMON.STS");
    EXPECT_NE(open_error(std::nullopt).find("not found in the game data"), std::string::npos);
}

TEST_F(Session, LogLinesShowControlCharactersOfTheFilesEscaped) {
    FrontEndSession s = open_at();
    tick(s, 2);
    const std::size_t seen = s.screens.log.size();
    s.screens.flow.nodes[s.screens.current_node].name = "Ti\x1b]0;tle";
    // The entry holds the node's index, not its name, so the changed name is picked up when the
    // lines are made.
    s.screens.log.emplace_back(kro_plix::flow_log::Entered{s.screens.current_node});
    s.screens.log.emplace_back(kro_plix::flow_log::ScriptError{"A\x1b[2J: no script b\rc.vso"});
    // The literal is split because a hex escape takes as many hex digits as follow; joined, the
    // "be" of "bell" would become part of it.
    s.screens.log.emplace_back(kro_plix::flow_log::FlowProblem{"\x07" "bell"});
    EXPECT_EQ(s.flow_log_lines(seen, false),
              (std::vector<std::string>{"entered Ti\\x1b]0;tle", "A\\x1b[2J: no script b\\x0dc.vso", "\\x07bell"}));
    s.front_end.log_lines = {"a\x1b[31mred"};
    s.front_end.memcard.state = 0;
    s.front_end.memcard.sub = 0;
    EXPECT_EQ(s.fe_log_lines(1, 0), (std::vector<std::string>{"[1 card 0x0.0] a\\x1b[31mred"}));
}

TEST_F(Session, FrontEndLogLinesCarryTheTickAndCardProgress) {
    FrontEndSession s = open_at();
    // The lone byte 0xFF is not valid UTF-8 and is expected as the replacement character, bytes EF
    // BF BD.
    s.front_end.log_lines = {"one", std::string("t\xff", 2)};
    s.front_end.memcard.state = 0x1A;
    s.front_end.memcard.sub = 3;
    EXPECT_EQ(s.fe_log_lines(7, 0), (std::vector<std::string>{"[7 card 0x1a.3] one", "[7 card 0x1a.3] t\xEF\xBF\xBD"}));
    ::unsetenv("KRO_FE_LOG");
    std::size_t printed = 0;
    // While KRO_FE_LOG is unset the counter must stay at 0, so that lines logged meanwhile are
    // still printed once it is set. An empty value counts as set.
    s.print_fe_log(7, printed);
    EXPECT_EQ(printed, 0u);
    ::setenv("KRO_FE_LOG", "", 1);
    ::testing::internal::CaptureStderr();
    // The lines carry tick 8, the tick of this call, not the one at which they were logged. The
    // counter then moves to 2, past the lines already shown.
    s.print_fe_log(8, printed);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[8 card 0x1a.3] one\n[8 card 0x1a.3] t\xEF\xBF\xBD\n");
    EXPECT_EQ(printed, 2u);
    ::unsetenv("KRO_FE_LOG");
}

namespace {
class ClipSource : public TempFolder {
protected:
    static std::vector<std::uint8_t> walk_set() {
        kro_testkit::FasPlan plan;
        kro_testkit::FasClipPlan walk;
        walk.name = "Walk";
        walk.frame_count = 12;
        walk.rate = 24.0f;
        plan.clips.push_back(walk);
        return kro_testkit::write_fas(plan);
    }
    // Resource id n names file n.
    static Catalogue catalogue(std::vector<std::string> keys) {
        Catalogue c;
        for (std::uint32_t n = 0; n < keys.size(); ++n) {
            c.tables.variants[n] = {n};
            c.tables.keys[n] = keys[n];
        }
        return c;
    }
    // The names "pkg" and "hero" turn up in the message for an id without a file, as "pkg::hero".
    static kro_formats::VsoResource entry(std::uint32_t id) { return {id, "pkg", "hero", 6, std::nullopt}; }
};
}  // namespace

TEST_F(ClipSource, SetsLoadOnceAndFailuresAreToldOnce) {
    write("anim/walk.FAS", walk_set());
    write("anim/bad.fas", {1, 2, 3});
    write("anim/twin.fas", walk_set());
    // A file of the same name ending in .btf is read along with the set. These two bytes do not
    // parse, so the twin set fails although its clips equal those of walk.FAS.
    write("anim/twin.btf", {9, 9});
    const auto data = open();
    SessionClipSource source(catalogue({"anim/walk.FAS", "anim/bad.fas", "anim/walk.txt", "anim/twin.fas"}), data);

    ::testing::internal::CaptureStderr();
    auto walk = source.clips(0xAB, entry(0));
    ASSERT_TRUE(walk.has_value());
    ASSERT_EQ(walk->library.entries.size(), 1u);
    EXPECT_EQ(walk->library.entries[0].name, std::optional<std::string>("Walk"));
    EXPECT_FALSE(walk->skeleton.has_value());  // none found is no failure
    // The set is kept: a second request does not read the file again.
    std::filesystem::remove(root_ / "anim/walk.FAS");
    EXPECT_TRUE(source.clips(0xAB, entry(0)).has_value());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

    // Each failure is requested twice and must print a single line, so failed files are remembered
    // just as loaded sets are.
    for (const std::uint32_t id : {1u, 2u, 3u}) {
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(source.clips(0xAB, entry(id)).has_value());
        EXPECT_FALSE(source.clips(0xAB, entry(id)).has_value());
        const std::string told = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(std::count(told.begin(), told.end(), '\n'), 1) << told;
        const std::string key = catalogue({"anim/walk.FAS", "anim/bad.fas", "anim/walk.txt", "anim/twin.fas"})
                                    .tables.keys.at(id);
        EXPECT_TRUE(told.starts_with("puppet clips " + key + ": ")) << told;
        if (id == 2) EXPECT_EQ(told, "puppet clips anim/walk.txt: not a clip set\n");
    }

    ::testing::internal::CaptureStderr();
    // Id 9 has no entry in the catalogue. This failure is not remembered by file, so each request
    // prints its line again.
    EXPECT_FALSE(source.clips(0xAB, entry(9)).has_value());
    EXPECT_FALSE(source.clips(0xAB, entry(9)).has_value());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "puppet clips pkg::hero: no file\npuppet clips pkg::hero: no file\n");
}
