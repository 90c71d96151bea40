/*
 * Tests how font lists are read, first from text in memory and then from real files. The in-memory
 * tests cover defaults, syntax and error messages; the file tests cover merging several lists,
 * load limits, links and read failures. Errors are compared as whole strings, so the wording and
 * the line number are part of what is pinned down here.
 */
#include "kro_text/font_list.hpp"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <unistd.h>

#include "kro_formats/load_budget.hpp"
#include <unistd.h>

namespace kro_text {
namespace {

namespace fs = std::filesystem;

// "pack" is the folder the list is taken to lie in. No test creates it: the expectations compare
// the resulting paths, and the fonts themselves aren't opened.
std::expected<FontList, FontError> read(std::string_view text, FontList list = {}) {
    return read_fonts_list(std::move(list), text, "pack");
}

// The colour values are bytes divided by 255 and cut to six places, hence the tolerance: 247 / 255
// is 0.968627.
TEST(FontList, DefaultsAreTheDocumentedOnes) {
    const FontList list;
    EXPECT_EQ(list.gold_sizes, (std::vector<std::uint16_t>{24, 30}));
    EXPECT_TRUE(list.fallback.empty() && list.fonts.empty() && list.scale.empty() && list.slant.empty());
    EXPECT_EQ(list.shadow, (Shadow{0.05f, 0.05f, 0.85f, 0.02f}));
    EXPECT_NEAR(list.gold.top.g, 0.968627, 1e-6);
    EXPECT_NEAR(list.gold.top.b, 0.803922, 1e-6);
    EXPECT_NEAR(list.gold.bottom.r, 0.870588, 1e-6);
    EXPECT_NEAR(list.gold.bottom.g, 0.623529, 1e-6);
    EXPECT_NEAR(list.gold.bottom.b, 0.203922, 1e-6);
}

// The last line holds a no-break space, so blank lines are judged by Unicode white space and not
// just by ASCII. A carriage return before the line feed counts as blank too.
TEST(FontList, CommentsAndBlankLinesYieldTheDefaults) {
    auto list = read("# only comments\n\n   \r\n\t# another\n\u00a0\n");
    ASSERT_TRUE(list) << list.error().to_string();
    EXPECT_EQ(*list, FontList{});
}

// "scale" followed by a family is a setting, but "scale" directly before the equals sign is a
// family of that name, so it ends up in fonts. The numbers also check exponents and a leading
// plus, and the trailing 16 replaces both default gold sizes.
TEST(FontList, LinesSetEveryField) {
    auto list = read(
        "Tiepolo = tie.ttf tie-i.ttf extra.ttf  # a third file is ignored\r\n"
        "Plain=plain.otf\n"
        "fallback = a.ttf sub/b.ttf\n"
        "scale   Tiepolo  = 1.25\n"
        "slant Tiepolo = 12\n"
        "scale = only.ttf\n"
        "shadow = 0.1 -2e-1 +0.5 0\n"
        "gold = FFFFFF 000000 16\n");
    ASSERT_TRUE(list) << list.error().to_string();
    EXPECT_EQ(list->fonts.at("Tiepolo"), (FontFiles{"pack/tie.ttf", fs::path("pack/tie-i.ttf")}));
    EXPECT_EQ(list->fonts.at("Plain"), (FontFiles{"pack/plain.otf", std::nullopt}));
    EXPECT_EQ(list->fonts.at("scale"), (FontFiles{"pack/only.ttf", std::nullopt}));
    EXPECT_EQ(list->fallback, (std::vector<fs::path>{"pack/a.ttf", "pack/sub/b.ttf"}));
    EXPECT_EQ(list->scale.at("Tiepolo"), 1.25f);
    EXPECT_EQ(list->slant.at("Tiepolo"), 12.0f);
    EXPECT_EQ(list->shadow, (Shadow{0.1f, -0.2f, 0.5f, 0.0f}));
    EXPECT_EQ(list->gold.top, (Colour{1, 1, 1}));
    EXPECT_EQ(list->gold.bottom, (Colour{0, 0, 0}));
    EXPECT_EQ(list->gold_sizes, (std::vector<std::uint16_t>{16}));
}

// Hex digits may be lower case: 0x10 is 16 and 0xc0 is 192. Without sizes on the line, the default
// 24 and 30 stay.
TEST(FontList, GoldWithTwoColoursKeepsTheSizes) {
    auto list = read("gold = 102030 a0b0c0\n");
    ASSERT_TRUE(list) << list.error().to_string();
    EXPECT_EQ(list->gold_sizes, (std::vector<std::uint16_t>{24, 30}));
    EXPECT_FLOAT_EQ(list->gold.top.r, 16.0f / 255.0f);
    EXPECT_FLOAT_EQ(list->gold.bottom.b, 192.0f / 255.0f);
}

TEST(FontList, BadLinesFailWithTheirNumberAndMessage) {
    struct Case {
        std::string_view text;
        std::string_view error;
    };
    static constexpr Case CASES[] = {
        {"gold = #fff7cd #de9f34", "line 1: expected two rrggbb colours"},
        {"gold = fff7c de9f34", "line 1: expected two rrggbb colours"},
        {"gold = fff7cd", "line 1: expected two rrggbb colours"},
        {"gold = fff7cd de9f34 24 big", "line 1: bad size"},
        {"gold = fff7cd de9f34 65536", "line 1: bad size"},
        {"shadow = 1 2 3", "line 1: expected 4 numbers"},
        {"shadow = 1 2 x 3", "line 1: expected 4 numbers"},
        {"shadow = 1 2 3 inf", "line 1: expected 4 numbers"},
        {"scale F = 1 2", "line 1: expected 1 numbers"},
        {"slant F = big", "line 1: expected 1 numbers"},
        {"slant F = 45", "line 1: a slant is less than 45 degrees"},
        {"slant F = -45", "line 1: a slant is less than 45 degrees"},
        {"Family =", "line 1: no font file"},
        {"\n# two\n\nword", "line 4: no `=`"},
        {"Family = /etc/passwd", "line 1: font file /etc/passwd is outside the list's folder"},
        {"Family = ok.ttf ../../up.ttf", "line 1: font file ../../up.ttf is outside the list's folder"},
        {"fallback = a.ttf sub/../../x.ttf", "line 1: font file sub/../../x.ttf is outside the list's folder"},
    };
    for (const Case& c : CASES) {
        auto list = read(c.text);
        // Stops the test here, because error() may not be called on a list that was read
        // successfully.
        ASSERT_FALSE(list) << c.text;
        EXPECT_EQ(list.error().to_string(), c.error) << c.text;
    }
}

// Gives each test its own temporary folder with two list folders, a and b. The process id and test
// name keep parallel runs apart.
class FontListFiles : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("kro_text_fonts_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what a run that ended before TearDown may have left under the same name.
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "a");
        fs::create_directories(dir_ / "b");
    }
    void TearDown() override { fs::remove_all(dir_); }
    // The temporary stream closes at the end of its statement, so the file is complete when the
    // path is returned. Binary mode keeps the bytes exactly as given, and the parent folder must
    // already exist.
    fs::path write(const fs::path& rel, std::string_view text) {
        std::ofstream(dir_ / rel, std::ios::binary) << text;
        return dir_ / rel;
    }
    fs::path dir_;
};

// Settings merge entry by entry: b replaces G but leaves F and its scale alone. Each font path is
// resolved beside the list that named it. An empty "fallback =" clears the earlier list, whereas a
// family without a file is an error.
TEST_F(FontListFiles, LaterFilesReplaceWhatTheySetAndKeepTheRest) {
    const fs::path a = write("a/fonts.txt", "F = f.ttf\nG = g.ttf\nfallback = x.ttf\nscale F = 2\n");
    const fs::path b = write("b/fonts.txt", "G = g2.ttf\nfallback =\nshadow = 0 0 1 0\n");
    const fs::path paths[] = {a, b};
    auto list = FontList::read_files(paths);
    ASSERT_TRUE(list) << list.error().to_string();
    EXPECT_EQ(list->fonts.at("F").regular, dir_ / "a" / "f.ttf");
    EXPECT_EQ(list->fonts.at("G").regular, dir_ / "b" / "g2.ttf");
    EXPECT_TRUE(list->fallback.empty());
    EXPECT_EQ(list->scale.at("F"), 2.0f);
    EXPECT_EQ(list->shadow, (Shadow{0, 0, 1, 0}));
}

// Going over the limit isn't an error: the first list is kept and the second is dropped with one
// message.
TEST_F(FontListFiles, ListsPastTheLoadsBudgetAreLeftOutWithOneLine) {
    const fs::path a = write("a/fonts.txt", "F = f.ttf\n");
    const fs::path b = write("b/fonts.txt", "G = g.ttf\n");
    const fs::path paths[] = {a, b};
    kro_formats::LoadLimits limits = kro_formats::LoadLimits::game();
    limits[kro_formats::LoadCost::Lists] = 1;
    std::vector<std::string> said;
    kro_formats::LoadBudget load("the screen", limits, [&](std::string_view line) { said.emplace_back(line); });
    // Puts the budget in force for the read below; it has to stay in scope until read_files
    // returns.
    const kro_formats::LoadBudget::Scope in_load(load);
    auto list = FontList::read_files(paths);
    ASSERT_TRUE(list) << list.error().to_string();
    EXPECT_EQ(list->fonts.at("F").regular, dir_ / "a" / "f.ttf");
    EXPECT_FALSE(list->fonts.contains("G"));
    EXPECT_EQ(said, (std::vector<std::string>{b.string() + ": left out: the screen opens more than 1 lists"}));
    // "F = f.ttf" and its line feed are 10 bytes, so the list left out was not charged.
    EXPECT_EQ(load.used(kro_formats::LoadCost::Bytes), 10u);
}

TEST_F(FontListFiles, LinksOutOfTheListsFolderAreRefused) {
    write("b/real.ttf", "x");
    fs::create_symlink(dir_ / "b" / "real.ttf", dir_ / "a" / "away.ttf");
    fs::create_symlink(dir_ / "a" / "fonts.txt", dir_ / "a" / "near.ttf");
    const fs::path list = write("a/fonts.txt", "F = near.ttf\nG = away.ttf\n");
    auto read = FontList::from_file(list);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().to_string(), list.string() + ": line 2: font file away.ttf is outside the list's folder");
}

TEST_F(FontListFiles, FailuresNameThePathAndStopTheRead) {
    const fs::path bad = write("a/fonts.txt", "F = f.ttf\n\ngold = 000000 ffffff x\n");
    auto list = FontList::from_file(bad);
    ASSERT_FALSE(list);
    EXPECT_EQ(list.error().to_string(), bad.string() + ": line 3: bad size");

    const fs::path missing = dir_ / "none" / "fonts.txt";
    // The missing list comes first and its error is the one returned, so reading stops at the
    // first failure instead of going on to the bad list.
    const fs::path paths[] = {missing, bad};
    auto gone = FontList::read_files(paths);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().to_string(), missing.string() + ": No such file or directory");

    // 0xE9 opens a three-byte sequence in UTF-8, but a full stop follows it, so the text is
    // invalid.
    const fs::path latin1 = write("b/fonts.txt", "F = caf\xe9.ttf\n");
    auto invalid = FontList::from_file(latin1);
    ASSERT_FALSE(invalid);
    EXPECT_EQ(invalid.error().to_string(), latin1.string() + ": stream did not contain valid UTF-8");
}

// A bare file name has an empty parent path, and the expected result shows that "." takes its
// place.
TEST(FontList, ABarePathIsReadBesideTheCurrentFolder) {
    const fs::path name = "kro_text_bare_" + std::to_string(::getpid()) + ".txt";
    std::ofstream(name) << "F = f.ttf\n";
    auto list = FontList::from_file(name);
    // Removed before the checks, so a failing assertion doesn't leave the file in the working
    // folder.
    fs::remove(name);
    ASSERT_TRUE(list) << list.error().to_string();
    EXPECT_EQ(list->fonts.at("F").regular, fs::path(".") / "f.ttf");
}

}  // namespace
}  // namespace kro_text
