/*
 * Covers the shaders.ron format twice over: parse_shaders is given text directly, and read_shaders
 * is given a folder in which it looks for the file. The parser tests fix the defaults, the
 * tolerated extras and the messages. The folder tests then check which states of the disk mean "no
 * shaders" and which are errors that name the path.
 */
#include "kro_packs/shaders.hpp"

#include <cmath>

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "temp_dir.hpp"

namespace {

using namespace kro_packs;
using kro_packs_test::TempDir;
using ::testing::EndsWith;

TEST(Shaders, ExampleReads) {
    auto s = parse_shaders(R"(Shaders(
    materials: [
        Material(
            file: "water.wgsl",
            textures: ["*"],
        ),
    ],
    post: [
        Post(file: "post.wgsl", params: [0.5, 2]),
    ],
)
)");
    ASSERT_TRUE(s) << s.error();
    ASSERT_EQ(s->materials.size(), 1u);
    EXPECT_EQ(s->materials[0], (Material{"water.wgsl", {"*"}, {}}));
    ASSERT_EQ(s->post.size(), 1u);
    // The integer 2 is accepted where a float is expected.
    EXPECT_EQ(s->post[0], (Post{"post.wgsl", {0.5f, 2.0f}}));
}

TEST(Shaders, FieldsTakeTheirDefaults) {
    struct Case {
        const char* text;
        Shaders expected;
    };
    // Field names are case-sensitive, so "Textures" is skipped as unknown and textures stays
    // empty. Skipped values may be of other kinds, such as a raw string or a map. Both file fields
    // may be missing and then default to an empty name.
    const Case cases[] = {
        {"()", {}},
        {"Shaders /* c */ ()", {}},
        {R"((materials: [(file: "a.wgsl")], post: [()]))", {{{"a.wgsl", {}, {}}}, {{"", {}}}}},
        {R"((materials: [Material(materials: ["Grass*", ""], Textures: ["x"], pattern: r"x")]))",
         {{{"", {}, {"Grass*", ""}}}, {}}},
        {R"((post: [(params: [1, 0.5, 3, 4, 5, 6, 7, 8, 9, 1e1],)], extra: {"k": [1]},))",
         {{}, {{"", {1, 0.5f, 3, 4, 5, 6, 7, 8, 9, 10}}}}},
    };
    for (const Case& c : cases) {
        auto s = parse_shaders(c.text);
        ASSERT_TRUE(s) << c.text << ": " << s.error();
        EXPECT_EQ(*s, c.expected) << c.text;
    }
    // These values are checked one by one because NaN is unequal to itself, which would make a
    // whole-struct comparison fail. A float has 24 bits of precision, so 16777217, which is 2^24 +
    // 1, rounds to 16777216.
    auto odd = parse_shaders("(post: [(params: [inf, -inf, NaN, 16777217])])");
    ASSERT_TRUE(odd) << odd.error();
    const auto& p = odd->post[0].params;
    ASSERT_EQ(p.size(), 4u);
    EXPECT_TRUE(std::isinf(p[0]) && p[0] > 0);
    EXPECT_TRUE(std::isinf(p[1]) && p[1] < 0);
    EXPECT_TRUE(std::isnan(p[2]));
    EXPECT_EQ(p[3], 16777216.0f);
}

TEST(Shaders, Refusals) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"", "Expected opening `(` for struct `Shaders`"},
        {"// only a comment\n", "Expected opening `(` for struct `Shaders`"},
        {"Shader()", "Expected struct `Shaders` but found `Shader`"},
        {"(post: [], post: [])", "Unexpected duplicate field named `post` in `Shaders`"},
        {R"((materials: [(file: "a", file: "b")]))",
         "Unexpected duplicate field named `file` in `Material`"},
        {R"((materials: [Post(file: "a")]))", "Expected struct `Material` but found `Post`"},
        {R"((materials: ["a.wgsl"]))", "Expected opening `(` for struct `Material`"},
        {"() ()", "Non-whitespace trailing characters"},
        {"#![enable(explicit_struct_names)]\nShaders(materials: [(file: \"a\")])",
         "Expected the explicit struct name `Material`, but none was found"},
    };
    for (const Case& c : cases) {
        auto s = parse_shaders(c.text);
        ASSERT_FALSE(s) << c.text;
        EXPECT_THAT(s.error(), EndsWith(std::string(": ") + c.message)) << c.text;
    }
    // The counterpart of the last refusal: with the extension on, text that names each struct is
    // still accepted.
    EXPECT_TRUE(parse_shaders("#![enable(explicit_struct_names)]\nShaders(post: [Post()])"));
    // The brackets balance and sit in an unknown field, which would otherwise be skipped, so what
    // gets this refused is the depth of 200. The nesting limit therefore has to apply to skipped
    // values too.
    std::string deep = "(x: ";
    for (int i = 0; i < 200; ++i) deep += "[";
    for (int i = 0; i < 200; ++i) deep += "]";
    EXPECT_FALSE(parse_shaders(deep + ")"));
}

TEST(Shaders, ReadingFromAFolder) {
    TempDir dir;
    // A missing folder and a folder without the file both count as success with default values,
    // because having no shaders is normal.
    auto s = read_shaders(dir / "none");
    ASSERT_TRUE(s);
    EXPECT_EQ(*s, Shaders{});
    s = read_shaders(dir.mkdir("empty"));
    ASSERT_TRUE(s);
    EXPECT_EQ(*s, Shaders{});

    dir.write("ok/shaders.ron", R"((post: [(file: "p.wgsl")]))");
    s = read_shaders(dir / "ok");
    ASSERT_TRUE(s) << s.error();
    EXPECT_EQ(s->post.size(), 1u);

    const std::string bad = (dir / "bad/shaders.ron").string();
    dir.write("bad/shaders.ron", "(post: [(file: 1)])");
    s = read_shaders(dir / "bad");
    ASSERT_FALSE(s);
    EXPECT_THAT(s.error(), ::testing::StartsWith(bad + ": 1:"));

    // The lone 0xe9 byte is invalid UTF-8, so the error speaks of the encoding and carries no line
    // position.
    dir.write("latin/shaders.ron", "(post: [(file: \"\xe9\")])");
    s = read_shaders(dir / "latin");
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), (dir / "latin/shaders.ron").string() + ": stream did not contain valid UTF-8");

    dir.mkdir("folder/shaders.ron");
    s = read_shaders(dir / "folder");
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), (dir / "folder/shaders.ron").string() + ": Is a directory");

    // An empty file is not treated like a missing one: it exists, so it has to hold a valid
    // struct.
    dir.write("empty-file/shaders.ron", "");
    EXPECT_FALSE(read_shaders(dir / "empty-file"));

    // A FIFO with no writer is refused at once instead of blocking.
    dir.mkdir("fifo");
    ASSERT_EQ(::mkfifo((dir / "fifo/shaders.ron").c_str(), 0600), 0);
    s = read_shaders(dir / "fifo");
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), (dir / "fifo/shaders.ron").string() + ": not a regular file");
}

}  // namespace
