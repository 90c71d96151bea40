/*
 * Checks the crops file from its text to the cut picture: parsing with exact error positions,
 * references, the alpha mask a crop leaves, loading from a folder, and the list of images to
 * refresh after a change. The cutting tests start from fully opaque pictures, so a cleared alpha
 * byte can only come from the cut. The loading tests capture stderr, because load() answers a bad
 * file with an empty set and tells the reason only there.
 */
#include "kro_frontend/crops.hpp"

#include <cmath>
#include <fstream>
#include <limits>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "fixture.hpp"

namespace kro_frontend {
namespace {

namespace fs = std::filesystem;

// Success becomes "ok", so a text that parses against expectation shows up as a plain mismatch.
std::string error_of(std::string_view text) {
    auto r = crops::parse(text);
    return r ? std::string("ok") : r.error().to_string();
}

// The record's name may be left out, fields may be absent, the unknown field `extra` is skipped,
// and trailing commas and comments are allowed. Four entries give three crops because "badge" is
// there twice.
TEST(Crops, ParseReadsTheMapOfRecords) {
    auto set = crops::parse(R"(// crops of the main menu
        {
            "badge": Crop(texture: "fe/gfx/icons.fsh", points: [(0, 0), (32.5, 0), (16, 3e1)], extra: [1, 2, 3]),
            "hole": (outside: true, texture: "fe/gfx/back.fsh"),
            "badge": (texture: "second.fsh"),
            "empty": (),
        })");
    ASSERT_TRUE(set) << set.error().to_string();
    ASSERT_EQ(set->size(), 3u);
    EXPECT_EQ(set->at("badge"), (Crop{"second.fsh", {}, false}));  // the later entry
    EXPECT_EQ(set->at("hole"), (Crop{"fe/gfx/back.fsh", {}, true}));
    EXPECT_EQ(set->at("empty"), Crop{});
    // The first "badge" above was replaced whole, so its corners are read again here; 3e1 arrives
    // as 30.
    auto first = crops::parse(R"({"a": (points: [(0, 0), (32.5, 0), (16, 3e1)])})");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->at("a").points, (std::vector<std::array<float, 2>>{{0, 0}, {32.5f, 0}, {16, 30}}));
    EXPECT_TRUE(crops::parse(" {} ")->empty());
}

// Lines and columns count from 1, and the end of a range is one past the last character: `Cut`
// fills columns 7 to 9 and is given as 1:7-1:10. A field repeated within a record is an error,
// unlike a repeated key in the map.
TEST(Crops, ParseErrorsGiveThePositionAndTheCause) {
    struct Case {
        std::string_view text;
        std::string_view error;
    };
    static constexpr Case CASES[] = {
        {"[]", "1:1: Expected opening `{`"},
        {"{\"a\": () \"b\": ()}", "1:10: Expected comma"},
        {"{\"a\" ()}", "1:6: Expected colon"},
        {"{a: ()}", "1:2: Expected string"},
        {"{} x", "1:4: Non-whitespace trailing characters"},
        {"{\"a\": Cut()}", "1:7-1:10: Expected struct `Crop` but found `Cut`"},
        {"{\"a\": (outside: 1)}", "1:17: Expected boolean"},
        {"{\"a\": (points: [(1)])}", "1:19-1:20: Expected an array of length 2 but found one element instead"},
        {"{\"a\": (texture: \"t\", texture: \"t\")}", "1:22-1:29: Unexpected duplicate field named `texture` in `Crop`"},
    };
    for (const Case& c : CASES) EXPECT_EQ(error_of(c.text), c.error) << c.text;
}

// Departs from reading every corner as written (a mended fault): a corner
// that is no finite number, or lies far past any texture, fails the file.
TEST(Crops, NonFiniteOrAbsurdCornersFailTheFileMended) {
    // 3e38 still fits a float, so it fails by the range limit and not as an infinity.
    for (const char* text : {R"({"a": (points: [(NaN, 0), (1, 0), (0, 1)])})", R"({"a": (points: [(0, inf)])})",
                             R"({"a": (points: [(0, 0), (3e38, 0)])})"}) {
        const auto set = crops::parse(text);
        ASSERT_FALSE(set) << text;
        EXPECT_NE(set.error().to_string().find("Expected a finite number from -100000 to 100000 but found"),
                  std::string::npos)
            << set.error().to_string();
    }
}

// The prefix is matched by exact case and needs its colon. "crop:" alone is still a reference, to
// a crop with an empty name.
TEST(Crops, ReferencesAreTheLowerCasePrefixAndTheName) {
    EXPECT_EQ(crops::crop_ref("badge"), "crop:badge");
    EXPECT_EQ(crops::parse_crop_ref("crop:badge"), std::optional<std::string_view>("badge"));
    EXPECT_EQ(crops::parse_crop_ref("crop:"), std::optional<std::string_view>(""));
    EXPECT_EQ(crops::parse_crop_ref("Crop:badge"), std::nullopt);
    EXPECT_EQ(crops::parse_crop_ref("crop"), std::nullopt);
}

// Only the full-size level is filled in, so further levels in a result must have been made by the
// cut.
RgbaTexture opaque(std::uint32_t w, std::uint32_t h) {
    RgbaTexture t;
    t.name = "t";
    t.width = w;
    t.height = h;
    t.levels = {std::vector<std::uint8_t>(std::size_t{w} * h * 4, 255)};
    return t;
}

// Draws the alpha of the largest level, one character a pixel and one line a row; a value other
// than 0 counts as kept.
std::string alpha_mask(const RgbaTexture& t) {
    std::string out;
    for (std::uint32_t y = 0; y < t.height; ++y) {
        for (std::uint32_t x = 0; x < t.width; ++x) out += t.levels[0][(std::size_t{y} * t.width + x) * 4 + 3] ? '#' : '.';
        out += '\n';
    }
    return out;
}

TEST(Crops, TriangleCutsTheExpectedMask) {
    const Crop triangle{"t.fsh", {{0, 0}, {8, 0}, {0, 8}}, false};
    const RgbaTexture in = opaque(8, 8);
    const RgbaTexture kept = crops::cut(in, triangle, 8, 8);
    // Centres (j + 0.5, i + 0.5) with x + y < 8 are inside; on the diagonal
    // (x + y = 8) the strict comparison leaves them out.
    EXPECT_EQ(alpha_mask(kept),
              "#######.\n"
              "######..\n"
              "#####...\n"
              "####....\n"
              "###.....\n"
              "##......\n"
              "#.......\n"
              "........\n");
    EXPECT_EQ(kept.width, 8u);
    EXPECT_EQ(kept.name, "t");
    EXPECT_EQ(kept.levels.size(), 4u);  // levels rebuilt down to 1 x 1
    // The colours stay; only alpha goes.
    EXPECT_EQ(kept.levels[0][(7 * 8 + 7) * 4], 255);

    Crop outside = triangle;
    outside.outside = true;
    const RgbaTexture cut = crops::cut(in, outside, 8, 8);
    // The two masks must be exact opposites: each of the 64 pixels is kept by one and cut by the
    // other.
    for (std::size_t i = 0; i < 64; ++i) EXPECT_NE(kept.levels[0][i * 4 + 3] == 255, cut.levels[0][i * 4 + 3] == 255);

    // A picture twice the texture's size is cut at the same places.
    const RgbaTexture big = crops::cut(opaque(16, 16), triangle, 8, 8);
    // Column 14 of row 0 has its centre at (7.25, 0.25) in texture units, a sum of 7.5, so it is
    // kept. One row down the centre is (7.25, 0.75), whose sum of 8 lies on the diagonal and is
    // cut.
    EXPECT_EQ(big.levels[0][(0 * 16 + 14) * 4 + 3], 255);
    EXPECT_EQ(big.levels[0][(1 * 16 + 14) * 4 + 3], 0);
}

TEST(Crops, EveryPixelOfATangledOutlineFollowsTheEvenOddRule) {
    // Self-crossing sides, a horizontal side, repeated and non-finite
    // corners, pixel centres exactly on sides: the cut decides each pixel as
    // the rule does, side by side over the whole outline.
    std::vector<std::array<float, 2>> points;
    // Radii of 15 and 4.5 by turns make a star, and 39 steps of 0.47 radians go nearly three times
    // round, so the sides cross many times.
    for (int k = 0; k < 40; ++k) {
        const float r = (k % 2 == 0) ? 15.0f : 4.5f;
        const float a = static_cast<float>(k) * 0.47f;
        points.push_back({16.0f + r * std::cos(a), 16.0f + r * std::sin(a)});
    }
    points.push_back({3.5f, 20.5f});
    points.push_back({28.5f, 20.5f});
    // The repeated corner makes a side of no length, whose two ends always lie on the same side of
    // a row.
    points.push_back({28.5f, 20.5f});
    // A comparison with NaN is false, so the two sides that meet at this corner never switch
    // `inside`.
    points.push_back({std::numeric_limits<float>::quiet_NaN(), 9.0f});
    points.push_back({std::numeric_limits<float>::infinity(), 12.0f});
    for (const bool outside : {false, true}) {
        const Crop crop{"t.fsh", points, outside};
        // The picture is 48 by 40 for a 32 by 32 texture, so the scales are 1.5 and 1.25 and
        // mixing up the axes would show.
        const RgbaTexture cut = crops::cut(opaque(48, 40), crop, 32, 32);
        const float sx = 48.0f / 32.0f, sy = 40.0f / 32.0f;
        for (std::uint32_t i = 0; i < 40; ++i)
            for (std::uint32_t j = 0; j < 48; ++j) {
                const float x = (static_cast<float>(j) + 0.5f) / sx, y = (static_cast<float>(i) + 0.5f) / sy;
                bool inside = false;
                // `prev` starts at the last corner, which closes the outline.
                for (std::size_t k = 0, prev = points.size() - 1; k < points.size(); prev = k++) {
                    const auto& p = points[prev];
                    const auto& c = points[k];
                    // A side counts only if its ends lie on different sides of the row. This skips
                    // horizontal sides, so the division by p[1] - c[1] is never by zero, and a
                    // corner exactly on the row isn't counted twice where the outline passes
                    // through it.
                    if ((y < p[1]) != (y < c[1]) && x < (y - c[1]) * (p[0] - c[0]) / (p[1] - c[1]) + c[0])
                        inside = !inside;
                }
                const std::uint8_t want = inside == outside ? 0 : 255;
                ASSERT_EQ(cut.levels[0][(std::size_t{i} * 48 + j) * 4 + 3], want) << i << "," << j << " " << outside;
            }
    }
}

class CropFiles : public testing::TempFolder {};

TEST_F(CropFiles, ACropPastTheCornerCapIsLeftOutWithOneLine) {
    std::string many, cap;
    // The <= gives "many" one corner more than the cap, while "cap" stops exactly at it. The limit
    // itself is thus still accepted, and dropping one crop leaves the other in the set.
    for (std::size_t k = 0; k <= crops::MAX_CORNERS; ++k) {
        many += fmt::format("({}, {}),", k, k % 2);
        if (k < crops::MAX_CORNERS) cap += fmt::format("({}, {}),", k, k % 2);
    }
    const std::string text = fmt::format("{{\"many\": (points: [{}]), \"cap\": (points: [{}])}}", many, cap);
    const fs::path file = write("s/crops.ron", std::vector<std::uint8_t>(text.begin(), text.end()));
    ::testing::internal::CaptureStderr();
    const Crops set = crops::load(file.parent_path());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              fmt::format("{}: crop many: {} corners, more than {}; left out\n", file.string(), crops::MAX_CORNERS + 1,
                          crops::MAX_CORNERS));
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(set.at("cap").points.size(), crops::MAX_CORNERS);
}

TEST_F(CropFiles, ACropsFileThatCannotBeReadIsToldInOneLine) {
    // Opening a fifo for reading normally waits for a writer, so a loader that didn't look at the
    // file type first would hang here.
    const fs::path fifo = root_ / "fifo" / "crops.ron";
    fs::create_directories(fifo.parent_path());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // One byte past the limit, filled with blanks.
    const fs::path big = write("big/crops.ron", std::vector<std::uint8_t>(MAX_LAYOUT_FILE_BYTES + 1, ' '));
    // The target is a valid empty map, so only its place can be the reason for the refusal.
    const fs::path outside = write("elsewhere.ron", {'{', '}'});
    const fs::path link = root_ / "pack" / "screens" / "crops.ron";
    fs::create_directories(link.parent_path());
    fs::create_symlink(outside, link);
    const struct {
        fs::path file;
        std::string line;
    } cases[] = {
        {fifo, fmt::format("{}: not a regular file; no crops\n", fifo.string())},
        {big, fmt::format("{}: file is larger than {} bytes; no crops\n", big.string(), MAX_LAYOUT_FILE_BYTES)},
        {link, fmt::format("{}: a link to a place outside the pack; no crops\n", link.string())},
        {root_ / "none" / "crops.ron", ""},  // no file: nothing to tell
    };
    // load() takes the folder and finds crops.ron in it, which is why each case has a folder of
    // its own.
    for (const auto& c : cases) {
        ::testing::internal::CaptureStderr();
        EXPECT_TRUE(crops::load(c.file.parent_path()).empty());
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.line);
    }
}

// Fewer than three corners enclose no area. The picture then comes back unchanged, where the
// even-odd rule alone would cut all of it.
TEST(Crops, FewerThanThreeCornersKeepTheWholePicture) {
    for (std::size_t n : {0u, 1u, 2u}) {
        Crop c{"t", {}, false};
        for (std::size_t i = 0; i < n; ++i) c.points.push_back({float(i), float(i)});
        EXPECT_EQ(crops::cut(opaque(4, 4), c, 4, 4).levels[0], opaque(4, 4).levels[0]) << n;
    }
    // A picture of no size must pass through even with a real triangle and a texture size of 0 by
    // 0.
    EXPECT_EQ(crops::cut(opaque(0, 0), Crop{"t", {{0, 0}, {1, 0}, {0, 1}}, false}, 0, 0).width, 0u);
}

// The result is two passes joined: names in `current` that are gone or differ, then names in
// `next` that are new or differ. A changed crop such as "a" is therefore listed twice, and "same"
// not at all.
TEST(Crops, ChangedCropsAreListedFromBothSets) {
    const Crop a{"a.fsh", {{0, 0}, {1, 0}, {0, 1}}, false};
    Crop moved = a;
    moved.points[2][1] = 2;
    Crop nan = a;
    // NaN doesn't equal itself, so a crop with such a corner counts as changed even against its
    // own copy.
    nan.points[0][0] = std::nanf("");
    const Crops current{{"a", a}, {"gone", a}, {"same", a}, {"nan", nan}};
    const Crops next{{"a", moved}, {"new", a}, {"same", a}, {"nan", nan}};
    EXPECT_EQ(crops::changed_crop_images(current, next),
              (std::vector<std::string>{"crop:a", "crop:gone", "crop:nan", "crop:a", "crop:nan", "crop:new"}));
    EXPECT_TRUE(crops::changed_crop_images(next, Crops(next)).size() == 2u);  // only the NaN, twice
    const Crops plain{{"a", a}};
    EXPECT_TRUE(crops::changed_crop_images(plain, plain).empty());
}


TEST_F(CropFiles, LoadIsSilentForMissingFilesAndReportsBrokenOnes) {
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(crops::load(root_ / "none").empty());
    EXPECT_FALSE(crops::stamp(root_ / "none"));
    write("a/crops.ron", {'{', '"', 'x', '"', ':', '(', ')', '}'});
    // 0xFF can't occur in UTF-8 text. This file gives an empty set like the others that fail, but
    // no line.
    write("b/crops.ron", {'{', 0xFF, '}'});
    write("c/crops.ron", {'{', 'x'});
    EXPECT_EQ(crops::load(root_ / "a").size(), 1u);
    EXPECT_TRUE(crops::stamp(root_ / "a"));
    EXPECT_TRUE(crops::load(root_ / "b").empty());
    EXPECT_TRUE(crops::load(root_ / "c").empty());
    // One line in total: the parse error of c. The absent folder, the good file and the file that
    // isn't UTF-8 add nothing.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              (root_ / "c" / "crops.ron").string() + ": 1:2: Expected string; no crops\n");
}

}  // namespace
}  // namespace kro_frontend
