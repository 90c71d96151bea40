/*
 * Checks reading, writing and validating pack manifests, down to exact bytes and error texts.
 * parse_manifest judges syntax and fields, validate_manifest judges the values of a parsed Pack,
 * and read_manifest does both for a folder and puts the file's path before the error. Other tests
 * take a manifest through the writer and back, so a change to the layout or to the defaults shows
 * up in several places at once.
 */
#include "kro_packs/manifest.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "temp_dir.hpp"

namespace {

using namespace kro_packs;
using kro_packs_test::crlf_but_last;
using kro_packs_test::TempDir;
using ::testing::EndsWith;

// Gives "ok" for text that parses, so a wrongly accepted case fails with a readable mismatch
// instead of asking a successful result for its error.
std::string error_of(std::string_view text) {
    auto p = parse_manifest(text);
    return p ? std::string("ok") : p.error();
}

TEST(Manifest, NewManifestIsWrittenInTheFixedLayout) {
    const Pack p = new_manifest("ann.grass", "Grass");
    EXPECT_TRUE(validate_manifest(p));
    // Each line ends in CRLF except the last, which ends in a bare LF. An absent source is written
    // as None, while an absent declaration leaves its field out altogether.
    EXPECT_EQ(write_manifest(p), crlf_but_last(R"(Pack(
    id: "ann.grass",
    name: "Grass",
    version: "0.1.0",
    authors: [],
    description: "",
    kind: Visual,
    engine: ">=0.1.4",
    source: None,
    requires: [],
    conflicts: [],
)
)"));
}

// Already in the writer's own layout, as the test below compares bytes: lists with entries take
// one line for each and a trailing comma, empty ones stay []. In this raw string \" and \n are
// still escapes, left for the reader to decode.
constexpr std::string_view FULL = R"(Pack(
    id: "first.sharp-pitch",
    name: "Sharp Pitch",
    version: "1.0.2",
    authors: [
        "First Author",
        "Second \"Quoted\" Author",
    ],
    description: "Cleaner grass and lines.\nÉté edition.",
    kind: Visual,
    engine: ">=0.1.0",
    source: None,
    requires: [],
    conflicts: [
        "first.old-pitch",
    ],
    declaration: Some(Declaration(
        own_work: true,
        recipes: false,
        licence: "CC-BY-4.0",
        credits: "",
    )),
)
)";

TEST(Manifest, FullManifestReadsAndWritesBackByteForByte) {
    const std::string text = crlf_but_last(FULL);
    auto p = parse_manifest(text);
    ASSERT_TRUE(p) << p.error();
    EXPECT_EQ(p->authors.size(), 2u);
    EXPECT_EQ(p->authors[1], "Second \"Quoted\" Author");
    EXPECT_EQ(p->description, "Cleaner grass and lines.\nÉté edition.");
    ASSERT_TRUE(p->declaration);
    EXPECT_TRUE(p->declaration->own_work);
    EXPECT_EQ(p->declaration->licence, "CC-BY-4.0");
    EXPECT_EQ(write_manifest(*p), text);
}

TEST(Manifest, VersionAndEngineAreKeptAsWritten) {
    // The odd spacing in engine and the leading zero in build.01 would be lost if the values were
    // stored parsed and printed again. The unknown fields hold a list, a tuple, a named struct and
    // a map, which the reader has to skip whole.
    auto p = parse_manifest(R"(Pack(id: "a.b", name: "N", version: "1.0.0+build.01",
        engine: " >= 0.1.0 , <0.2 ", kind: Gameplay, source: Some("https://x"),
        requires: ["c.d"], unknown: [1, 2, (x: 3)], other: Rec(a: {1: 2})))");
    ASSERT_TRUE(p) << p.error();
    EXPECT_EQ(p->kind, Kind::Gameplay);
    EXPECT_EQ(p->source, "https://x");
    EXPECT_TRUE(engine_ok(*p));
    auto again = parse_manifest(write_manifest(*p));
    ASSERT_TRUE(again) << again.error();
    // Compares the whole Pack, so a field that the writer forgets or alters fails here.
    EXPECT_EQ(*again, *p);
    EXPECT_EQ(again->version, "1.0.0+build.01");
    EXPECT_EQ(again->engine, " >= 0.1.0 , <0.2 ");
    // Unknown fields are skipped on reading and not kept, so writing the manifest back drops them.
    EXPECT_EQ(write_manifest(*p).find("unknown"), std::string::npos);
}

TEST(Manifest, ShortestManifestTakesTheDefaults) {
    // Three spellings of the same manifest: without the struct name, with the name and the fields
    // in another order, and with an extension line and a comment around it.
    for (std::string_view text : {R"((id: "ann.grass", name: "Grass", version: "1.0.0"))",
                                  R"(Pack (version: "1.0.0", name: "Grass", id: "ann.grass",))",
                                  "#![enable(implicit_some)]\n(id: \"ann.grass\", name: \"Grass\", "
                                  "version: \"1.0.0\") // done\n"}) {
        auto p = parse_manifest(text);
        ASSERT_TRUE(p) << text << ": " << p.error();
        EXPECT_EQ(p->id, "ann.grass");
        EXPECT_EQ(p->kind, Kind::Visual);
        EXPECT_TRUE(p->authors.empty() && p->requires_.empty() && p->conflicts.empty());
        EXPECT_TRUE(p->description.empty() && p->engine.empty());
        EXPECT_FALSE(p->source);
        EXPECT_FALSE(p->declaration);
        // An empty engine means no requirement, so it accepts this engine.
        EXPECT_TRUE(engine_ok(*p));
    }
}

TEST(Manifest, DeclarationDefaults) {
    // own_work is the one field a declaration must have. Given as false it equals a default
    // Declaration, and the unknown x is ignored.
    auto p = parse_manifest(
        R"((id: "a.b", name: "N", version: "1.0.0", declaration: Some((own_work: false, x: 1))))");
    ASSERT_TRUE(p) << p.error();
    ASSERT_TRUE(p->declaration);
    EXPECT_EQ(*p->declaration, Declaration{});
    EXPECT_THAT(write_manifest(*p), ::testing::HasSubstr("    declaration: Some(Declaration(\r\n"
                                                         "        own_work: false,\r\n"
                                                         "        recipes: false,\r\n"
                                                         "        licence: \"\",\r\n"
                                                         "        credits: \"\",\r\n"
                                                         "    )),\r\n)\n"));
}

TEST(Manifest, ReaderRefusals) {
    struct Case {
        std::string text;
        const char* message;  // after the position
    };
    // Holds the three required fields with valid values, so a case built on it fails only for what
    // it adds.
    const std::string base = R"(id: "a.b", name: "N", version: "1.0.0")";
    // When several fields are missing, the first of id, name, version is reported: a manifest with
    // only a name complains of id. Variant names are case-sensitive, and a bare string is no
    // option unless implicit_some is enabled.
    const Case cases[] = {
        {R"((name: "N"))", "Unexpected missing field named `id` in `Pack`"},
        {R"((id: "a.b"))", "Unexpected missing field named `name` in `Pack`"},
        {R"((id: "a.b", name: "N"))", "Unexpected missing field named `version` in `Pack`"},
        {R"((version: "1.0.0", name: "N"))", "Unexpected missing field named `id` in `Pack`"},
        {"(" + base + R"(, kind: Visual, kind: Visual))",
         "Unexpected duplicate field named `kind` in `Pack`"},
        {"(" + base + R"(, source: None, source: None))",
         "Unexpected duplicate field named `source` in `Pack`"},
        {"(" + base + R"(, kind: visual))",
         "Unexpected variant named `visual` in enum `Kind`, expected either `Visual` or "
         "`Gameplay` instead"},
        {"Manifest(" + base + ")", "Expected struct `Pack` but found `Manifest`"},
        {"[" + base + "]", "Expected opening `(` for struct `Pack`"},
        {"", "Expected opening `(` for struct `Pack`"},
        {"(" + base + ") x", "Non-whitespace trailing characters"},
        {"(" + base + R"(, source: "x"))", "Expected option"},
        {"(" + base + R"(, declaration: Some((recipes: true))))",
         "Unexpected missing field named `own_work` in `Declaration`"},
        {"(" + base + R"(, declaration: Some(Decl(own_work: true))))",
         "Expected struct `Declaration` but found `Decl`"},
        {"(" + base + R"(, declaration: Some((own_work: true, own_work: true))))",
         "Unexpected duplicate field named `own_work` in `Declaration`"},
        {"(" + base + R"(, authors: "x"))", "Expected opening `[`"},
        {"#![enable(explicit_struct_names)]\n(" + base + ")",
         "Expected the explicit struct name `Pack`, but none was found"},
    };
    for (const Case& c : cases) {
        // The reader puts a position before its message. Only the end is compared, so the cases
        // needn't spell out line and column.
        EXPECT_THAT(error_of(c.text), EndsWith(std::string(": ") + c.message)) << c.text;
    }
    // The reader's position comes first.
    EXPECT_THAT(error_of(R"((id: "a.b", name: "N"))"), ::testing::StartsWith("1:"));
}

TEST(Manifest, ValidationMessages) {
    struct Case {
        const char* id;
        const char* name;
        const char* version;
        const char* engine;
        const char* message;  // nullptr: valid
    };
    const char* ID_RULE = " is not author.name (a-z, 0-9, - and _, parts joined by dots)";
    // The checks run in the order id, name, version, engine, and the first failure is reported:
    // "Bad" with an empty name and a broken version and engine gives only the id message. An id
    // needs at least two parts. A name made up of a tab, a no-break space and an ideographic space
    // counts as blank. An engine of spaces is valid, but a leading tab is refused.
    const Case cases[] = {
        {"ann.grass.hd", "Grass", "1.0.0", "", nullptr},
        {"a_1.b-2", "Grass", "1.0.0", "   ", nullptr},
        {"ann", "Grass", "1.0.0", "", "id ann"},
        {"ann.", "Grass", "1.0.0", "", "id ann."},
        {".ann.grass", "Grass", "1.0.0", "", "id .ann.grass"},
        {"ann..grass", "Grass", "1.0.0", "", "id ann..grass"},
        {"Ann.grass", "Grass", "1.0.0", "", "id Ann.grass"},
        {"ann.gräss", "Grass", "1.0.0", "", "id ann.gräss"},
        {"ann grass.x", "Grass", "1.0.0", "", "id ann grass.x"},
        {"", "Grass", "1.0.0", "", "id "},
        {"Bad", "", "x", "y", "id Bad"},
        {"ann.grass", " \t\u00a0\u3000", "1.0.0", "", "no name"},
        {"ann.grass", "Grass", " 1.0.0", "",
         "version  1.0.0: unexpected character ' ' while parsing major version number"},
        {"ann.grass", "Grass", "", "", "version : empty string, expected a semantic version"},
        {"ann.grass", "Grass", "1.0", "x",
         "version 1.0: unexpected end of input while parsing minor version number"},
        {"ann.grass", "Grass", "1.0.0", ">=0.1 <0.2",
         "engine >=0.1 <0.2: expected comma after minor version number, found '<'"},
        {"ann.grass", "Grass", "1.0.0", "\t>=0.1",
         "engine \t>=0.1: unexpected character '\\t' while parsing major version number"},
    };
    for (const Case& c : cases) {
        Pack p = new_manifest(c.id, c.name);
        p.version = c.version;
        p.engine = c.engine;
        auto v = validate_manifest(p);
        if (!c.message) {
            EXPECT_TRUE(v) << c.id << ": " << v.error();
            continue;
        }
        // Stops the test if the manifest was accepted, since v.error() below may be read only on a
        // failure.
        ASSERT_FALSE(v) << c.id;
        std::string expected = c.message;
        // Every id case ends in the same rule, so the table holds only its start. The empty id
        // fits too: "id " plus the rule leaves two spaces in a row.
        if (expected.starts_with("id ")) expected += ID_RULE;
        EXPECT_EQ(v.error(), expected);
    }
}

TEST(Manifest, EngineCheckAgainstThisEngine) {
    struct Case {
        const char* engine;
        bool ok;
    };
    // These answers hold for engine version 0.1.4. With 0.1.5 the rows =0.1.4 and >0.1.4 would
    // change their result. A bare 0.1 allows later patch versions, as ^0.1 does, and text that is
    // no requirement at all counts as not met.
    const Case cases[] = {
        {"", true},          {"  ", true},      {">=0.1.0", true},       {"^0.1", true},
        {"0.1", true},       {"~0.1.2", true},  {"=0.1.4", true},        {"*", true},
        {">=0.1.0, <0.2.0", true},              {"^0.2", false},         {">0.1.4", false},
        {"<0.1.4", false},   {"=0.1.3", false}, {"not a requirement", false},
    };
    for (const Case& c : cases) {
        Pack p = new_manifest("a.b", "N");
        p.engine = c.engine;
        EXPECT_EQ(engine_ok(p), c.ok) << c.engine;
    }
}

TEST(Manifest, ReadManifestPrefixesTheManifestPath) {
    TempDir dir;
    // The folder itself doesn't exist, yet the error names the pack.ron that would be in it.
    const fs::path missing = dir / "none";
    auto r = read_manifest(missing);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), (missing / "pack.ron").string() + ": No such file or directory");

    // The byte 0xff never occurs in valid UTF-8, so the text is refused before its fields matter.
    dir.write("bad/pack.ron", "(id: \"a.b\", name: \"\xff\", version: \"1.0.0\")");
    r = read_manifest(dir / "bad");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), (dir / "bad" / "pack.ron").string() + ": stream did not contain valid UTF-8");

    // Parses without error; the refusal comes from validation, which read_manifest therefore runs
    // as well.
    dir.write("noname/pack.ron", "(id: \"a.b\", name: \" \", version: \"1.0.0\")");
    r = read_manifest(dir / "noname");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), (dir / "noname" / "pack.ron").string() + ": no name");

    dir.mkdir("dir/pack.ron");
    r = read_manifest(dir / "dir");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), (dir / "dir" / "pack.ron").string() + ": Is a directory");

    dir.write("good/pack.ron", "(id: \"a.b\", name: \"N\", version: \"1.0.0\", requires: [\"x.y\"])");
    r = read_manifest(dir / "good");
    ASSERT_TRUE(r) << r.error();
    // The folder is returned as it was passed in, without pack.ron at its end.
    EXPECT_EQ(r->folder, dir / "good");
    EXPECT_EQ(r->pack.requires_, std::vector<std::string>{"x.y"});
}

}  // namespace
