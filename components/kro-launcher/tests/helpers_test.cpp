/*
 * Checks small helpers that shape data for the store: JSON items for a collection, display names,
 * trimming of Unicode white space, pack versions and file name lookup. Each test compares plain
 * results with expected values, and only the last one touches the disk.
 */
#include "kro_launcher/store/helpers.hpp"

#include <gtest/gtest.h>

#include "kro_launcher/game/game_check.hpp"
#include "kro_launcher/store/unicode_space.hpp"
#include "temp_dir.hpp"

namespace kro_launcher {
namespace {

TEST(Helpers, CollectionItemsWriteEnabledFirst) {
    // The second listing is 2^64 - 1, the largest 64-bit value. It would lose digits if it passed
    // through a double on its way to the JSON text.
    EXPECT_EQ(collection_items_json({{7, true}, {18446744073709551615ull, false}}),
              (std::vector<std::string>{R"({"enabled":true,"listing":7})",
                                        R"({"enabled":false,"listing":18446744073709551615})"}));
}

TEST(Helpers, NamesOrIdsFallsBackToTheId) {
    EXPECT_EQ(names_or_ids({"a", "b"}, {{"a", "Pack A"}}), (std::vector<std::string>{"Pack A", "b"}));
}

TEST(Helpers, UnicodeSpaceIsTrimmedAtEitherEnd) {
    // The removed count is in bytes, not characters: U+200A (3 bytes) and U+0085 (2 bytes) before
    // the x make 5. Some literals are split because a hex escape swallows following hex digits:
    // "\xA0" joined to "a b" would read as one longer escape.
    const struct {
        std::string_view text, both, start, end;
        std::size_t removed;
    } cases[] = {
        {"", "", "", "", 0},
        {" \t\r\n", "", "", "", 4},
        {"\xC2\xA0" "a b\xE3\x80\x80", "a b", "a b\xE3\x80\x80", "\xC2\xA0" "a b", 2},
        {"\xE2\x80\x8A\xC2\x85x\xE2\x80\xAF\xE1\x9A\x80", "x", "x\xE2\x80\xAF\xE1\x9A\x80", "\xE2\x80\x8A\xC2\x85x", 5},
        // U+200B is no white space; a lone lead or continuation byte neither.
        {"\xE2\x80\x8Bx\xC2", "\xE2\x80\x8Bx\xC2", "\xE2\x80\x8Bx\xC2", "\xE2\x80\x8Bx\xC2", 0},
        {"\x1Fx\x85", "\x1Fx\x85", "\x1Fx\x85", "\x1Fx\x85", 0},
    };
    for (const auto& c : cases) {
        // Starts at a value no case expects, so the function must write the count even when it
        // removes nothing.
        std::size_t removed = 99;
        EXPECT_EQ(trim_unicode(c.text), c.both) << c.text;
        EXPECT_EQ(trim_unicode_start(c.text, &removed), c.start) << c.text;
        EXPECT_EQ(removed, c.removed) << c.text;
        EXPECT_EQ(trim_unicode_end(c.text), c.end) << c.text;
    }
}

TEST(Helpers, PackVersionsInIdOrder) {
    // Added in reverse order, so the expected result can't come from the order of insertion.
    kro_packs::InstalledPacks packs;
    packs.packs["zeta"].pack.version = "2.0.0";
    packs.packs["alpha"].pack.version = "0.1.0";
    EXPECT_EQ(pack_versions(packs),
              (std::vector<std::pair<std::string, std::string>>{{"alpha", "0.1.0"}, {"zeta", "2.0.0"}}));
}

TEST(Helpers, FoundFileNamesIgnoresCaseAndKeepsPlaces) {
    testing::TempDir dir;
    testing::write_file(dir.path() / "dat.dat", "x");
    EXPECT_EQ(found_file_names(dir.path(), {"DAT.DAT", "missing.bin", "dat.da"}),
              (std::vector<std::string>{"dat.dat", "", ""}));
    EXPECT_EQ(found_file_names(dir.path() / "absent", {"a"}), (std::vector<std::string>{""}));
}

}  // namespace
}  // namespace kro_launcher
