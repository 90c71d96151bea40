/*
 * Covers the stadium settings, first as text through parse_stadium and then as stadium.ron in a
 * folder through read_stadium. Values left out fall back to defaults field by field, and a missing
 * file gives the same defaults as "()". Anything present but unreadable must be an error that
 * starts with the path.
 */
#include "kro_packs/stadium.hpp"

#include <cmath>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "temp_dir.hpp"

namespace {

using namespace kro_packs;
using kro_packs_test::TempDir;
using ::testing::EndsWith;

TEST(Stadium, FieldsTakeTheirDefaultsOneByOne) {
    struct Case {
        const char* text;
        Stadium expected;
    };
    // The defaults are no hoops, no flags, a sky_scale of 6 and a far of 8000. "sky" and "Far"
    // match no field and are ignored, so far stays 8000 in that row. Zero and negative numbers are
    // kept as given, so callers cannot count on a positive range.
    const Case cases[] = {
        {"Stadium(\n    hoops: true,\n    flags: false,\n    sky_scale: 4.0,\n    far: 12000.0,\n)\n",
         {true, false, 4.0f, 12000.0f}},
        {"()", {}},
        {"Stadium()", {}},
        {"(sky_scale: 1.0)", {false, false, 1.0f, 8000.0f}},
        {"(far: 12000,)", {false, false, 6.0f, 12000.0f}},
        {"(sky: 2.0, Far: 1.0, flags: true, extra: [(a: 1)])", {false, true, 6.0f, 8000.0f}},
        {"(far: -1, sky_scale: 0)", {false, false, 0.0f, -1.0f}},
    };
    for (const Case& c : cases) {
        auto s = parse_stadium(c.text);
        ASSERT_TRUE(s) << c.text << ": " << s.error();
        EXPECT_EQ(*s, c.expected) << c.text;
    }
    auto inf = parse_stadium("(far: inf, sky_scale: -NaN)");
    ASSERT_TRUE(inf) << inf.error();
    EXPECT_TRUE(std::isinf(inf->far));
    EXPECT_TRUE(std::isnan(inf->sky_scale));
}

TEST(Stadium, Refusals) {
    struct Case {
        const char* text;
        const char* message;
    };
    // An integer is not taken as a boolean, although it is accepted for a float field.
    const Case cases[] = {
        {"", "Expected opening `(` for struct `Stadium`"},
        {"(hoops: true, hoops: false)", "Unexpected duplicate field named `hoops` in `Stadium`"},
        {"Scenery()", "Expected struct `Stadium` but found `Scenery`"},
        {"(hoops: 1)", "Expected boolean"},
        {"(far: \"far\")", "Expected float"},
        {"() x", "Non-whitespace trailing characters"},
    };
    for (const Case& c : cases) {
        auto s = parse_stadium(c.text);
        ASSERT_FALSE(s) << c.text;
        EXPECT_THAT(s.error(), EndsWith(std::string(": ") + c.message)) << c.text;
    }
}

TEST(Stadium, ReadingFromAFolder) {
    TempDir dir;
    auto s = read_stadium(dir / "none");
    ASSERT_TRUE(s);
    EXPECT_EQ(*s, Stadium{});
    dir.write("a/stadium.ron", "(hoops: true)");
    s = read_stadium(dir / "a");
    ASSERT_TRUE(s) << s.error();
    EXPECT_TRUE(s->hoops);
    dir.write("b/stadium.ron", "");
    s = read_stadium(dir / "b");
    ASSERT_FALSE(s);
    EXPECT_THAT(s.error(), ::testing::StartsWith((dir / "b/stadium.ron").string() + ": 1:"));
    // The bad byte comes after a complete struct. Getting the encoding message instead of the one
    // for trailing characters shows that the encoding is checked before parsing.
    dir.write("c/stadium.ron", "(far: 1.0) \xff");
    s = read_stadium(dir / "c");
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), (dir / "c/stadium.ron").string() + ": stream did not contain valid UTF-8");
}

}  // namespace

namespace {

TEST(Stadium, DeviceIsRefusedWithoutReading) {
    if (!std::filesystem::exists("/dev/zero")) GTEST_SKIP();
    TempDir dir;
    // /dev/zero never reaches an end, so reading until the end of the file would not finish. The
    // check has to look at what the link points to, not at the link itself.
    std::filesystem::create_symlink("/dev/zero", dir.mkdir("s") / "stadium.ron");
    auto s = read_stadium(dir / "s");
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), (dir / "s/stadium.ron").string() + ": not a regular file");
}

}  // namespace
