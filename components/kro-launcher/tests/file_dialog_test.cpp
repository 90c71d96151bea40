/*
 * Exercises the zenity file dialog at two levels. The word lists and the reading of exit status
 * and output are checked as plain functions, with nothing started. ZenityDialog then runs a shell
 * script named zenity from a temporary folder, found because PATH is pointed at that folder alone.
 * PATH belongs to the whole process, so the fixture puts it back after each test.
 */
#include "kro_launcher/file_dialog.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>

#include "temp_dir.hpp"

namespace kro_launcher {
namespace {

namespace fs = std::filesystem;

TEST(Zenity, CommandLinesNameTheFilters) {
    EXPECT_EQ(zenity_open_file_words({{"KRO.exe", {"exe"}}}),
              (std::vector<std::string>{"zenity", "--file-selection", "--file-filter=KRO.exe | *.exe"}));
    EXPECT_EQ(zenity_open_file_words({{"Picture", {"png", "jpg"}}}),
              (std::vector<std::string>{"zenity", "--file-selection", "--file-filter=Picture | *.png *.jpg"}));
    EXPECT_EQ(zenity_pick_folder_words(), (std::vector<std::string>{"zenity", "--file-selection", "--directory"}));
}

TEST(Zenity, AnswersFromStatusAndOutput) {
    // Three outcomes are told apart: a path, no choice (an empty optional) and an error. Only the
    // first output line counts and it loses its carriage return, so "/a\r\n/b\n" gives /a. Status
    // 0 with no output is no choice, just like a cancel.
    struct Case {
        int status;
        std::string output;
        std::optional<fs::path> path;
        bool error;
    } cases[] = {
        {0, "/games/my copy/KRO.exe\n", fs::path("/games/my copy/KRO.exe"), false},
        {0, "/a\r\n/b\n", fs::path("/a"), false},
        {0, "", std::nullopt, false},
        {1, "", std::nullopt, false},   // cancelled
        {-1, "", std::nullopt, false},  // closed by a signal
        {255, "", std::nullopt, true},
    };
    for (const Case& c : cases) {
        const DialogAnswer a = zenity_answer(c.status, c.output);
        ASSERT_EQ(!a, c.error) << c.status << " " << c.output;
        if (a) EXPECT_EQ(*a, c.path) << c.output;
    }
}

// A stand-in zenity on PATH that prints the filter word it was given (its second argument): the
// words reach it as arguments, never through a shell.
struct FakeZenity : ::testing::Test {
    testing::TempDir bin;
    std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    // PATH then holds nothing but this folder, so a script must manage with what sh has built in,
    // such as printf and exit.
    void install(const std::string& script) {
        testing::write_file(bin.path() / "zenity", "#!/bin/sh\n" + script);
        ::chmod((bin.path() / "zenity").c_str(), 0755);
        ::setenv("PATH", bin.path().c_str(), 1);
    }
    ~FakeZenity() override { ::setenv("PATH", saved_path.c_str(), 1); }
};

TEST_F(FakeZenity, RunsTheProgramWithItsWords) {
    install("printf '%s\\n' \"$2\"\n");
    ZenityDialog dialog;
    auto a = dialog.open_file({{"$(touch pwned); KRO.exe", {"exe"}}});
    ASSERT_TRUE(a) << a.error();
    ASSERT_TRUE(*a);
    EXPECT_EQ(**a, fs::path("--file-filter=$(touch pwned); KRO.exe | *.exe"));
    EXPECT_FALSE(fs::exists("pwned"));
}

TEST_F(FakeZenity, CancelAndMissingProgram) {
    install("exit 1\n");
    ZenityDialog dialog;
    auto a = dialog.pick_folder();
    ASSERT_TRUE(a);
    EXPECT_FALSE(*a);
    ::setenv("PATH", (bin.path() / "none").c_str(), 1);
    // No program can be found now. That has to be an error, whereas the cancel above was an answer
    // without a path.
    a = dialog.pick_folder();
    ASSERT_FALSE(a);
    EXPECT_TRUE(a.error().starts_with("The file dialog didn't open (zenity: ")) << a.error();
}

}  // namespace
}  // namespace kro_launcher
