/*
 * Checks how the online choices are parsed and how they are kept in online.ron in the library
 * folder. load_choices reports bad text as an error, while read_choices turns a missing folder, a
 * missing file or bad text into the defaults.
 */
#include "kro_launcher/files/online_choices.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include <kro_packs/library_lock.hpp>

#include "temp_dir.hpp"

namespace kro_launcher {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

TEST(OnlineChoices, ReadsLeniently) {
    EXPECT_EQ(load_choices("()"), Choices{});
    EXPECT_EQ(load_choices("Choices()"), Choices{});
    // Fields left out take their defaults: England, england, port 20030 and no address.
    EXPECT_EQ(load_choices("(port: 20031)"), (Choices{"England", "england", 20031, ""}));
    // The struct name, comments, a trailing comma and an unknown field such as seed are all
    // accepted.
    EXPECT_EQ(load_choices("Choices(\n  // last game\n  address: \"1.2.3.4\", team: \"France\",\n  seed: 7,\n)"),
              (Choices{"France", "england", 20030, "1.2.3.4"}));
    EXPECT_EQ(load_choices("(port: 80)")->port, 80);
    // Refused are a repeated field, a port above 65535, another struct name, a wrong type, text
    // after the end and bytes that are not UTF-8.
    for (const char* bad : {"(port: 1, port: 2)", "(port: 70000)", "Other(port: 1)", "(team: 3)", "(port: 1) x", "\xff"}) {
        EXPECT_FALSE(load_choices(bad)) << bad;
    }
}

TEST(OnlineChoices, OneCompactLineOldOrNew) {
    TempDir lib;
    EXPECT_EQ(read_choices(lib.path()), Choices{});
    EXPECT_EQ(read_choices(std::nullopt), Choices{});
    const Choices france{"France", "france", 20031, ""};
    ASSERT_TRUE(write_choices(lib.path(), france));
    EXPECT_EQ(read_file(lib.path() / "online.ron"),
              "(team:\"France\",stadium:\"france\",port:20031,address:\"\")");
    EXPECT_EQ(read_choices(lib.path()), france);
    // Quotes, backslashes and line breaks must be escaped on writing to come back unchanged.
    const Choices odd{"a\"b\\c", "x", 1, "line\nbreak"};
    ASSERT_TRUE(write_choices(lib.path(), odd));
    EXPECT_EQ(read_choices(lib.path()), odd);
    // No temporary file is left beside it (the library's write lock aside).
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(lib.path())) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{std::string(kro_packs::WRITE_LOCK_FILE), "online.ron"}));
    write_file(lib.path() / "online.ron", "(team: \"Japan\", port: 70000)");
    // One bad field drops the whole file: the team Japan is not kept either.
    EXPECT_EQ(read_choices(lib.path()), Choices{});
}

}  // namespace
}  // namespace kro_launcher
