/*
 * Checks two readers: Flow::parse for binary FLOW files, whose groups, nodes and links form trees,
 * and ScreenList::parse for the text of Screens.lst. The flow tests mostly take sample_flow(),
 * change a field, write it with write_flow and compare what the reader answers; the screen tests
 * pass text straight in. In both formats names are tied to name_hash: a flow with names must store
 * matching hashes, and two screens may not share one. Expected errors are exact texts, so they
 * also fix which check answers first.
 */
#include "kro_formats/flow.hpp"

#include <functional>

#include <gtest/gtest.h>

#include "kro_formats/name_hash.hpp"
#include "kro_testkit/byte_writer.hpp"
#include "kro_testkit/flow_writer.hpp"
#include "kro_testkit/prefixes.hpp"

using namespace kro_formats;
using kro_testkit::ByteWriter;
using kro_testkit::write_flow;

namespace {

// Front (g0): Start (n0), Help (n1), Sub (g1: Options n2, Credits n3), Quit (n4)
// Other (g2): Twin (n5), Twin (n6)
Flow sample_flow() {
    // Groups and nodes are numbered in the order they are opened or added, and a link belongs to
    // the node added last. Targets are plain indices, so a link may point to a node that does not
    // exist yet. The six links form one array: 0 to 3 belong to Start, 4 to Help and 5 to Credits.
    kro_testkit::FlowBuilder b;
    b.open_group("Front");
    b.node("Start", "screen_a", "", "x");
    b.link_node(4);
    b.link_group(1);
    // The second Twin is linked before the first, so that Queries can tell the first matching link
    // from the lowest node index.
    b.link_node(6);
    b.link_node(5);
    b.node("Help");
    b.link_node(0);
    b.open_group("Sub");
    b.node("Options");
    b.node("Credits");
    b.link_group(0);
    b.close_group();
    // Sub is closed by now, so Quit belongs to Front again although its index follows Sub's nodes.
    b.node("Quit");
    b.close_group();
    b.open_group("Other");
    b.node("Twin");
    b.node("Twin");
    b.close_group();
    return b.flow();
}

// Folds success into "ok", so good and bad files can be compared as text in one table.
std::string flow_error(const std::vector<std::uint8_t>& file) {
    auto r = Flow::parse(file);
    return r ? "ok" : r.error().to_string();
}

}  // namespace

TEST(Flow, WrittenFlowReadsBackWithTheWalksParentsAndGroups) {
    const Flow f = sample_flow();
    const auto file = write_flow(f);
    auto r = Flow::parse(file);
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(*r, f);
    // Parents and node groups are results of the walk over the tree. Sub lies in Front, Other is a
    // root without a parent, and Quit must return to group 0 after Sub ends.
    EXPECT_EQ(r->groups[1].parent, std::optional<std::uint32_t>(0));
    EXPECT_EQ(r->groups[2].parent, std::nullopt);
    EXPECT_EQ(r->nodes[3].group, 1u);
    EXPECT_EQ(r->nodes[4].group, 0u);
    kro_testkit::expect_prefixes_fail(file, Flow::parse);
}

TEST(Flow, FileWithoutNamesSkipsNameChecks) {
    Flow f = sample_flow();
    // Without names there is no text to check a hash against, so the two wrong hashes set below
    // must be accepted and the names and strings stay unset.
    f.has_names = 0;
    f.groups[1].hash = 1;
    f.nodes[0].hash = 2;
    auto r = Flow::parse(write_flow(f));
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_FALSE(r->nodes[0].name || r->nodes[0].strings || r->groups[0].name);
}

TEST(Flow, EmptyFlows) {
    for (std::uint32_t version : {0u, 1u}) {
        Flow f;
        f.version = version;
        const auto file = write_flow(f);
        // An empty flow is just its header: the 4-byte magic and six 4-byte words.
        ASSERT_EQ(file.size(), 28u);
        auto r = Flow::parse(file);
        ASSERT_TRUE(r) << r.error().to_string();
        EXPECT_EQ(*r, f);
    }
    Flow links_only;
    // With no node to own them, the two links are left over, which is an error even in an
    // otherwise empty flow.
    links_only.links = {{0, 0}, {0, 0}};
    EXPECT_EQ(flow_error(write_flow(links_only)), "nodes use 0 links, file has 2");
}

TEST(Flow, InconsistentFilesAreRefused) {
    struct Case {
        const char* what;
        std::function<void(Flow&)> change;
        std::string expected;
    };
    // The cases start from a fresh sample with one change. Link ranges must join without a gap:
    // Start has four links, so Help has to begin at 4. Indices stop below the counts, which makes
    // node 7 and group 3 the first bad targets. A child too many in Other finds no node after n6,
    // and a child too few leaves n6 outside the tree, hence 6/7.
    const Case cases[] = {
        {"version 2", [](Flow& f) { f.version = 2; }, "version 2 (the loader accepts < 2)"},
        {"root out of range", [](Flow& f) { f.roots.push_back(9); }, "root group 9 out of range"},
        {"trailing empty group", [](Flow& f) { f.groups.push_back({std::nullopt, "End", name_hash("End"), 7, 0}); },
         "group 3 entry 7 out of range"},
        {"group hash", [](Flow& f) { f.groups[1].hash = 1; }, "group Sub: hash 0x00000001 != crc of its name"},
        {"first node's links", [](Flow& f) { f.nodes[0].first_link = 1; }, "node 0: links start at 1, expected 0"},
        {"later node's links", [](Flow& f) { f.nodes[1].first_link = 5; }, "node 1: links start at 5, expected 4"},
        {"node id", [](Flow& f) { f.nodes[3].id = 0x1f; }, "node 3: id field 0x1f (0 expected in the file)"},
        {"node hash", [](Flow& f) { f.nodes[4].hash = 0xabc; }, "node Quit: hash 0x00000abc != crc of its name"},
        {"empty string with a hash", [](Flow& f) { f.nodes[0].string_hashes[1] = 7; },
         "node Start: string  does not match hash 0x00000007"},
        {"string hash", [](Flow& f) { f.nodes[0].string_hashes[2] = 7; },
         "node Start: string x does not match hash 0x00000007"},
        {"links not all used", [](Flow& f) { f.links.push_back({0, 0}); }, "nodes use 6 links, file has 7"},
        {"link kind", [](Flow& f) { f.links[3].kind = 2; }, "link 3: unknown flags 0x2"},
        {"node target", [](Flow& f) { f.links[0].target = 7; }, "link 0: target 7 out of range"},
        {"group target", [](Flow& f) { f.links[1].target = 3; }, "link 1: target 3 out of range"},
        {"roots out of order", [](Flow& f) { f.roots = {2, 0}; }, "root group 2 is not next in the walk"},
        {"root's entry not next", [](Flow& f) { f.groups[0].entry = 1; }, "root group 0 is not next in the walk"},
        {"more children than nodes", [](Flow& f) { ++f.groups[2].child_count; }, "group 2: more children than nodes"},
        {"tree misses a node", [](Flow& f) { --f.groups[2].child_count; }, "tree covers 3/3 groups, 6/7 nodes"},
    };
    for (const auto& c : cases) {
        Flow f = sample_flow();
        c.change(f);
        // write_flow has to write the spoiled values as they are; if it refused or repaired them,
        // these checks would never be reached.
        EXPECT_EQ(flow_error(write_flow(f)), c.expected) << c.what;
    }
}

TEST(Flow, FramingErrors) {
    auto file = write_flow(sample_flow());
    auto longer = file;
    longer.push_back(0);
    auto bad_magic = file;
    bad_magic[3] = 'X';
    struct Case {
        const char* what;
        std::vector<std::uint8_t> file;
        std::string expected;
    };
    // The last two cases claim far more than they hold. The header ends at 0x1c, so a huge count
    // fails on the first 4 bytes of the first record. The huge text has its length at 0x28, and
    // the error reports the full 0xFFFFFFF0 bytes wanted from 0x2c.
    const Case cases[] = {
        {"trailing byte", longer, fmt::format("data not fully consumed: {:#x} of {:#x}", file.size(), longer.size())},
        {"magic", bad_magic, "not a FLOW file"},
        {"magic only", ByteWriter().tag("FLOW").bytes, "read of 4 bytes at 0x4"},
        {"huge counts", ByteWriter().tag("FLOW").u32(0).u32(0).u32(0).u32(0xFFFFFFFF).u32(0).u32(0).bytes,
         "read of 4 bytes at 0x1c"},
        {"huge text", ByteWriter().tag("FLOW").u32(0).u32(1).u32(0).u32(1).u32(0).u32(0).u32(0).u32(0).u32(0)
                          .u32(0xFFFFFFF0).u8('a').bytes,
         "read of 4294967280 bytes at 0x2c"},
    };
    for (const auto& c : cases) EXPECT_EQ(flow_error(c.file), c.expected) << c.what;
}

TEST(Flow, DeepNestingIsWalkedWithoutRecursion) {
    kro_testkit::FlowBuilder b;
    // One call per level at this depth would be likely to exhaust the stack, so the walk must keep
    // its own record of open groups.
    constexpr int DEPTH = 300000;
    // The groups stay open and all begin at node 0. The leaf belongs to the innermost, DEPTH - 1,
    // whose parent is one level up.
    for (int i = 0; i < DEPTH; ++i) b.open_group("g");
    b.node("leaf");
    Flow f = b.flow();
    f.has_names = 0;
    auto r = Flow::parse(write_flow(f));
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(r->nodes[0].group, static_cast<std::uint32_t>(DEPTH - 1));
    EXPECT_EQ(r->groups[DEPTH - 1].parent, std::optional<std::uint32_t>(DEPTH - 2));
}

// follow takes a name hash and returns a position among the node's own links; links_to takes such
// a position and returns a node index. For Sub, follow(0, ...) gives 1 and links_to(0, 1) gives 2,
// the node where the group begins.
TEST(Flow, Queries) {
    auto r = Flow::parse(write_flow(sample_flow()));
    ASSERT_TRUE(r);
    const Flow& f = *r;
    EXPECT_EQ(f.node_by_hash(name_hash("Twin")), std::optional<std::uint32_t>(5));  // the lowest index
    EXPECT_EQ(f.node_by_hash(name_hash("Nowhere")), std::nullopt);
    // Node 0 links: Quit (node), Sub (group), Twin n6, Twin n5.
    EXPECT_EQ(f.follow(0, name_hash("Quit")), std::optional<std::uint32_t>(0));
    EXPECT_EQ(f.follow(0, name_hash("Sub")), std::optional<std::uint32_t>(1));  // the group's own hash
    EXPECT_EQ(f.follow(0, name_hash("Options")), std::nullopt);  // not the group's entry node
    EXPECT_EQ(f.follow(0, name_hash("Twin")), std::optional<std::uint32_t>(2));  // first of equal hashes
    EXPECT_EQ(f.follow(2, name_hash("Quit")), std::nullopt);  // a node without links
    EXPECT_EQ(f.links_to(0, 0), std::optional<std::uint32_t>(4));
    EXPECT_EQ(f.links_to(0, 1), std::optional<std::uint32_t>(2));  // Sub's entry node, not group 1
    EXPECT_EQ(f.links_to(0, 2), std::optional<std::uint32_t>(6));
    EXPECT_EQ(f.links_to(3, 0), std::optional<std::uint32_t>(0));  // Front begins at node 0
    // Start has positions 0 to 3. Position 4 would be Help's link in the shared array, so the
    // bound must be the node's link count and not the array's size.
    EXPECT_EQ(f.links_to(0, 4), std::nullopt);
    EXPECT_EQ(f.links_to(1, 1), std::nullopt);
}

// ---- Screens.lst ----

namespace {

// The length comes from the view, so text with zero bytes reaches the parser whole; a case in
// Grammar needs that.
Result<ScreenList> parse_text(std::string_view text) {
    return ScreenList::parse(Bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::pair<std::string, std::uint32_t> h(std::string s) {
    // The hash must be taken before the return moves s away, or it could be computed from an
    // emptied string.
    const auto v = name_hash(s);
    return {std::move(s), v};
}

}  // namespace

// Keywords match in any case, as LoadSets and EOF show, and names may be quoted.
TEST(ScreenList, FullScreenReads) {
    const std::string_view text =
        "\"Main\" {\r\n"
        "  loadsets { common @shared \"with space\" @ \"\" }\r\n"
        "  layers {\r\n"
        "    10 bg_layer bg.vso reload\r\n"
        "    -3 \"top layer\" top.vso NoReload\r\n"
        "    +7 hud hud.vso sometimes\r\n"
        "  }\r\n"
        "  stray\r\n"
        "}\r\n"
        "Opti\"ons x\"y\t{ LoadSets { a } }\r\n"
        "\xE9 { }\n"
        "EOF\r\n";
    auto r = parse_text(text);
    ASSERT_TRUE(r) << r.error().to_string();
    ASSERT_EQ(r->screens.size(), 3u);
    const ScreenListEntry& main = r->screens[0];
    ScreenListEntry expected;
    expected.name = "Main";
    expected.hash = name_hash("Main");
    // An @ sends the rest of its word to at_load_sets. A lone @ thus adds an empty name there, and
    // the quoted empty word after it adds one to load_sets.
    expected.load_sets = {h("common"), h("with space"), h("")};
    expected.at_load_sets = {h("shared"), h("")};
    // The text gives number, name, file; the struct puts the number third. Only reload sets the
    // flag.
    expected.layers = {{"bg_layer", "bg.vso", 10, true}, {"top layer", "top.vso", -3, false},
                       {"hud", "hud.vso", 7, false}};
    // NoReload is consumed as a layer's fourth word, but sometimes is neither keyword, so it is
    // kept here along with the word outside any section.
    expected.extra_words = {"sometimes", "stray"};
    EXPECT_EQ(main, expected);
    EXPECT_EQ(r->screens[1].name, "Options xy");  // a quoted stretch inside a word stays in it
    EXPECT_EQ(r->screens[1].load_sets, (std::vector{h("a")}));
    // The single byte E9 in the text comes back as the two UTF-8 bytes of the same letter.
    EXPECT_EQ(r->screens[2].name, "\xC3\xA9");
    EXPECT_EQ(r->screens[2].hash, 0xD9D65ADCu);
}

TEST(ScreenList, LayerNumbers) {
    struct Case {
        std::string_view token;
        std::int64_t number;
    };
    // Reading stops at the first byte that is no digit, and no digits at all give 0. Leading
    // blanks inside quotes are skipped. Too large a number wraps modulo 2^64: 99999999999999999999
    // less 5 * 2^64 is 7766279631452241919.
    const Case cases[] = {
        {"12abc", 12}, {"-5", -5}, {"+7", 7}, {"-", 0}, {"abc", 0}, {"\" 42\"", 42},
        {"99999999999999999999", 7766279631452241919}, {"-9223372036854775808", INT64_MIN},
    };
    for (const auto& c : cases) {
        // Doubled braces are fmt's escape for single ones, so the parser sees S { layers { 12abc a
        // b reload } } eof.
        const std::string text = fmt::format("S {{ layers {{ {} a b reload }} }} eof", c.token);
        auto r = parse_text(text);
        ASSERT_TRUE(r) << c.token << ": " << r.error().to_string();
        EXPECT_EQ(r->screens.at(0).layers.at(0).number, c.number) << c.token;
    }
}

TEST(ScreenList, Grammar) {
    struct Case {
        std::string_view text;
        std::string expected;  // "ok" or the error
    };
    // A file must reach the word eof outside a screen, and running out of text earlier gives the
    // same error wherever it happens. The case with zero bytes passes explicit lengths, 16 and 29,
    // because a plain literal would end at its first zero. Its names differ but hash alike, so the
    // duplicate check must compare hashes and not names.
    const Case cases[] = {
        {"", "Screens.lst ends before EOF"},
        {" \t\r\n", "Screens.lst ends before EOF"},
        {"eof", "ok"},
        {"A { } B { } eof", "ok"},
        {"A \"{\" \"}\" eof", "ok"},  // quotes only group bytes
        {"A", "Screens.lst ends before EOF"},
        {"A {", "Screens.lst ends before EOF"},
        {"A { }", "Screens.lst ends before EOF"},
        {"A { loadsets", "Screens.lst ends before EOF"},
        {"A { loadsets { x", "Screens.lst ends before EOF"},
        {"A { layers { 1 a", "Screens.lst ends before EOF"},
        {"A x", "A: expected {"},
        {"A { LAYERS ( } eof", "A: expected { after LAYERS"},
        {"A { } eof more words", "2 tokens after EOF"},
        {"A { } eof \"x y", "1 tokens after EOF"},  // an unclosed quote runs to the end
        {"A { } A { } eof", "screens A and A share a hash"},
        {std::string_view("\0 { } \0\0 { } eof", 16), std::string("screens \0 and \0\0 share a hash", 29)},
        // A three-token layer line takes the section's brace as its fourth
        // word; the screen's brace closes the section and "eof" is a word.
        {"A { layers { 1 a b } } eof", "Screens.lst ends before EOF"},
    };
    for (const auto& c : cases) {
        auto r = parse_text(c.text);
        EXPECT_EQ(r ? "ok" : r.error().to_string(), c.expected) << c.text;
    }
    // One more brace than in the last case closes the screen, and the second eof ends the file.
    // The swallowed brace is no reload word, so it lands in extra_words before the first eof.
    auto r = parse_text("A { layers { 1 a b } } eof } eof");
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(r->screens[0].extra_words, (std::vector<std::string>{"}", "eof"}));
}
