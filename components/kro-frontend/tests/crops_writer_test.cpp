/*
 * Checks that a set of named crops becomes exact text, is saved as crops.ron and reads back equal.
 * The text tests compare the output byte for byte and feed it to the reader, which ties both sides
 * to one format. The file tests write into a temporary folder, load the result, and watch what an
 * empty or refused set does to a file already there. Saving through the layout store adds the
 * merge of several packs, where a crop is written when it differs from what the other packs give.
 */
#include "kro_frontend/crops_writer.hpp"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "fixture.hpp"

namespace kro_frontend {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the line ends as stored, so the comparison is of bytes; a file that does not
// open gives an empty string.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Whole numbers carry ".0", an `outside` that is false is left out, and an empty point list stays
// on one line.
constexpr std::string_view LEFT_TOP = R"({
    "left": (
        texture: "frontend/menus/panel.fsh",
        points: [
            (0.0, 0.0),
            (64.0, 0.0),
            (0.0, 32.5),
        ],
        outside: true,
    ),
    "top": (
        texture: "frontend/menus/panel.fsh",
        points: [],
    ),
}
)";

Crops left_top() {
    return Crops{{"left", Crop{"frontend/menus/panel.fsh", {{0, 0}, {64, 0}, {0, 32.5f}}, true}},
                 {"top", Crop{"frontend/menus/panel.fsh", {}, false}}};
}

TEST(CropsText, LeftAndTopByteForByteAndReadBackEqual) {
    EXPECT_EQ(crops_ron_text(left_top()), LEFT_TOP);
    auto back = crops::parse(crops_ron_text(left_top()));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, left_top());

    // Byte order of names; escaped strings, Unicode letters as they are.
    const Crops odd{{"a", Crop{"t\"\\\n\tü", {}, false}}, {"B", Crop{"x", {{1, 2}}, false}}};
    const std::string text = crops_ron_text(odd);
    // 'B' is 66 and 'a' is 97, so B comes first although the set above names a first.
    EXPECT_LT(text.find("\"B\""), text.find("\"a\""));
    EXPECT_NE(text.find(R"(texture: "t\"\\\n\tü",)"), std::string::npos) << text;
    auto again = crops::parse(text);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, odd);
}

class CropsWriter : public testing::TempFolder {};

TEST_F(CropsWriter, WritesTheFileAndAnEmptySetRemovesIt) {
    const fs::path folder = root_ / "new" / "screens";
    auto w = write_crops_file(folder, left_top());
    ASSERT_TRUE(w.has_value()) << w.error().to_string();
    EXPECT_EQ(*w, folder / "crops.ron");
    EXPECT_EQ(read_file(*w), LEFT_TOP);
    EXPECT_EQ(crops::load(folder), left_top());

    // The path comes back even when the file was removed, so a value here does not mean that a
    // file exists.
    auto gone = write_crops_file(folder, {});
    ASSERT_TRUE(gone.has_value());
    EXPECT_EQ(*gone, folder / "crops.ron");
    EXPECT_FALSE(fs::exists(*gone));
    // Nothing to remove: nothing happens, no folder is made.
    const fs::path none = root_ / "none";
    EXPECT_TRUE(write_crops_file(none, {}).has_value());
    EXPECT_FALSE(fs::exists(none));
}

TEST_F(CropsWriter, OnlyWhatTheOtherPacksDoNotGiveIsSaved) {
    const fs::path main = root_ / "main", low = root_ / "low", high = root_ / "high";
    ASSERT_TRUE(write_crops_file(low, {{"same", Crop{"t", {{1, 1}}, false}}, {"both", Crop{"low", {}, false}}}));
    ASSERT_TRUE(write_crops_file(high, {{"both", Crop{"high", {}, false}}}));
    ASSERT_TRUE(write_crops_file(main, {{"old", Crop{"o", {}, false}}}));
    Layouts store = Layouts::load(main, {low, high});

    // Equal to the later pack's: nothing written, the pack's file removed.
    Crops editor{{"same", Crop{"t", {{1, 1}}, false}}, {"both", Crop{"high", {}, false}}};
    auto w = save_crops_into_pack(store, editor);
    ASSERT_TRUE(w.has_value()) << w.error().to_string();
    EXPECT_FALSE(fs::exists(main / "crops.ron"));
    EXPECT_FALSE(store.crops().contains("old"));

    // A changed point, flag or texture is written in full under its name.
    editor["same"].points[0][1] = 2;
    // "low" is what the low pack gives, but high is loaded after it and wins, so this still
    // differs and has to be saved.
    editor["both"].texture = "low";
    editor["new"] = Crop{"n", {}, true};
    ASSERT_TRUE(save_crops_into_pack(store, editor).has_value());
    EXPECT_EQ(crops::load(main), editor);
    EXPECT_EQ(store.crops(), editor);

    // Without a pack folder of its own the store has nowhere to save to, and the call fails with a
    // fixed text.
    Layouts no_pack = Layouts::load(std::nullopt, {low});
    auto refused = save_crops_into_pack(no_pack, editor);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().to_string(), std::string(NO_PACK_TEXT));
}

// Mended: a corner the reader refuses (far past any texture) is not written,
// so the crops already saved stay readable.
TEST_F(CropsWriter, ACornerTheReaderRefusesIsNotWrittenAndTheOldFileStays) {
    const fs::path folder = root_ / "pack" / "screens";
    ASSERT_TRUE(write_crops_file(folder, left_top()).has_value());
    // 3e38 still fits a float, so it is the range that refuses it, not an infinity.
    for (const float far : {100'001.0f, -1e6f, 3e38f}) {
        Crops crops = left_top();
        crops["left"].points[1] = {far, 0.0f};
        auto w = write_crops_file(folder, crops);
        ASSERT_FALSE(w.has_value()) << far;
        EXPECT_NE(w.error().to_string().find("crops.ron: not saved: Expected a finite number"), std::string::npos)
            << w.error().to_string();
        EXPECT_EQ(read_file(folder / "crops.ron"), LEFT_TOP) << far;
    }
    // The limit itself is allowed on both sides: 100000 and -100000 are saved, 100001 is not.
    Crops edge = left_top();
    edge["left"].points[1] = {100'000.0f, -100'000.0f};
    EXPECT_TRUE(write_crops_file(folder, edge).has_value());
    EXPECT_EQ(crops::load(folder), edge);
}

}  // namespace
}  // namespace kro_frontend
