#include "kro_os/print.hpp"
#include "kro_os/print_lines.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>
#include <unistd.h>

namespace {

using kro_os::print::LINE_CAP;
using kro_os::print::WORD_CAP;

struct Case {
    const char* what;
    std::string in;
    std::string shown;
};

TEST(Print, LineEscapesWhatATerminalWouldObey) {
    const Case cases[] = {
        {"plain text", "unknown console entry Z", "unknown console entry Z"},
        {"letters and pictographs", "Ж é ß \xF0\x9F\x98\x80", "Ж é ß \xF0\x9F\x98\x80"},
        {"screen clear and title", "Z\x1b[2J\x1b]0;forged\x07 = 1", "Z\\x1b[2J\\x1b]0;forged\\x07 = 1"},
        {"line feed and carriage return forge no line", "500 (x\r\n@online end 9 9)",
         "500 (x\\x0d\\x0a@online end 9 9)"},
        {"tab inside and DEL", "a\tb\x7f", "a\\x09b\\x7f"},
        {"tabs that open the line are kept", "\t\tadapter: cpu\t", "\t\tadapter: cpu\\x09"},
        {"NUL", std::string("a\0b", 3), "a\\x00b"},
        {"C1 control as UTF-8", "a\xC2\x9B" "31m", "a\\u{9b}31m"},
        {"right-to-left mark and override", "a\u200Fb\u202Ec", "a\\u{200f}b\\u{202e}c"},
        {"isolates and Arabic letter mark", "\u2066\u2069\u061C", "\\u{2066}\\u{2069}\\u{61c}"},
        {"line and paragraph separators", "a\u2028b\u2029c", "a\\u{2028}b\\u{2029}c"},
        {"a lone Latin-1 byte", "caf\xE9", "caf\\xe9"},
        {"a bare C1 byte", "x\x9B" "2J", "x\\x9b2J"},
        {"overlong slash", "\xC0\xAF", "\\xc0\\xaf"},
        {"surrogate half", "\xED\xA0\x80", "\\xed\\xa0\\x80"},
        {"sequence cut at the end", "ok\xE2\x82", "ok\\xe2\\x82"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        {"a real replacement character is kept", "\xEF\xBF\xBD", "\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) EXPECT_EQ(kro_os::print::line(c.in), c.shown) << c.what;
    // The escape alone does the same and cuts nothing; it keeps no tab.
    EXPECT_EQ(kro_os::print::escape("\ta\u2028"), "\\x09a\\u{2028}");
    EXPECT_EQ(kro_os::print::escape(std::string(5000, 'x')).size(), 5000u);
}

TEST(Print, LongWordsAndLinesAreCutWithAMark) {
    // One 2 MB word between two short ones: cut, and the line goes on after it.
    const std::string word(2'000'000, 'w');
    const std::string shown = kro_os::print::line("profile.ron: " + word + " here");
    EXPECT_EQ(shown, "profile.ron: " + std::string(WORD_CAP, 'w') + "…(" + std::to_string(2'000'000 - WORD_CAP) +
                         " bytes cut) here");

    // A word at the cap is whole.
    EXPECT_EQ(kro_os::print::line(std::string(WORD_CAP, 'a')), std::string(WORD_CAP, 'a'));

    // Escapes count as the characters they show: a word of controls is cut too.
    const std::string escaped = kro_os::print::line(std::string(1000, '\x1b'));
    EXPECT_LT(escaped.size(), WORD_CAP + 40);
    EXPECT_EQ(escaped.substr(0, 8), "\\x1b\\x1b");
    EXPECT_NE(escaped.find("bytes cut)"), std::string::npos);

    // A cut never splits a character.
    std::string wide;
    for (int i = 0; i < 400; ++i) wide += "Ж";
    const std::string cut = kro_os::print::line(wide);
    EXPECT_EQ(cut.substr(0, 2 * WORD_CAP), [&] {
        std::string s;
        for (std::size_t i = 0; i < WORD_CAP; ++i) s += "Ж";
        return s;
    }());
    EXPECT_EQ(cut.substr(2 * WORD_CAP), "…(200 bytes cut)");

    // Many short words, words of escapes, a long run of opening tabs: the
    // line ends, its cut mark included, within its cap.
    const auto chars = [](const std::string& s) {
        return static_cast<std::size_t>(std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
    };
    std::string many, controls, separators;
    for (int i = 0; i < 100'000; ++i) many += "ab ";
    for (int i = 0; i < 2'000; ++i) controls += "\x1b\x1b ";
    for (int i = 0; i < 2'000; ++i) separators += "\u2028 ";
    for (const std::string& text : {many, controls, separators, std::string(1'000, '\t') + many}) {
        const std::string line = kro_os::print::line(text);
        EXPECT_LE(chars(line), LINE_CAP) << line.substr(0, 40);
        EXPECT_GT(chars(line), LINE_CAP - 40) << line.substr(0, 40);
        EXPECT_TRUE(line.ends_with(" bytes cut)")) << line.substr(line.size() - 40);
    }
    EXPECT_EQ(kro_os::print::line(many).substr(0, 6), "ab ab ");
    // Eight opening tabs stay; the ninth shows.
    EXPECT_EQ(kro_os::print::line(std::string(9, '\t') + "x"), std::string(8, '\t') + "\\x09x");
    // A line at the cap is whole.
    const std::string full = std::string(LINE_CAP - 1, 'a').replace(250, 1, " ").replace(500, 1, " ").replace(750, 1, " ") + "b";
    EXPECT_EQ(kro_os::print::line(full), full);
}

[[noreturn]] void throw_outside_text() { throw std::runtime_error("bad \x1b]0;forged\x07 path"); }
void (*volatile thrower)() = throw_outside_text;

// An exception that ends the program uncaught is told escaped.
TEST(PrintDeathTest, AnUncaughtExceptionIsToldThroughTheWriter) {
    EXPECT_DEATH([]() noexcept { thrower(); }(),
                 "terminated by an uncaught exception: bad \\\\x1b]0;forged\\\\x07 path");
}

// Runs body with standard error sent to a file and returns what it wrote.
template <typename Body>
std::string captured_stderr(Body body) {
    std::fflush(stderr);
    std::FILE* tmp = std::tmpfile();
    const int saved = dup(fileno(stderr));
    dup2(fileno(tmp), fileno(stderr));
    body();
    std::fflush(stderr);
    dup2(saved, fileno(stderr));
    close(saved);
    std::string text;
    std::rewind(tmp);
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, tmp)) > 0;) text.append(buf, n);
    std::fclose(tmp);
    return text;
}

TEST(Print, EachCallIsOneLineOnTheStream) {
    const std::string text = captured_stderr([] {
        kro_os::print::err("kro-game: {}: {}", "pack\x1b]0;T\x07", "bad\nline");
        kro_os::print::err("plain");
        kro_os::print::lines(kro_os::print::Stream::Err, "usage: a\n  b\x1b\n");
    });
    EXPECT_EQ(text, "kro-game: pack\\x1b]0;T\\x07: bad\\x0aline\nplain\nusage: a\n  b\\x1b\n");
    EXPECT_EQ(kro_os::print::file_line("a\rb"), "a\\x0db\n");
    // Lines kept for later: a line feed inside an added line stays in it;
    // the program's own text is split at its line feeds.
    kro_os::print::Lines kept;
    kept.add("kro-launcher: {}: no such command", "x\n@online end 9 9");
    kept.own("usage: a\n  b\n");
    EXPECT_EQ(kept.text(), "kro-launcher: x\\x0a@online end 9 9: no such command\nusage: a\n  b\n");
    EXPECT_EQ(captured_stderr([&] { kro_os::print::write_lines(kro_os::print::Stream::Err, kept); }), kept.text());
}

// A hold takes the lines of standard error from every thread, each once as
// given, up to its cap; the one before holds again once it ends.
TEST(Print, HeldErrorsTakeStandardErrorUntilTheyEnd) {
    std::vector<std::string> outer_lines, inner_lines;
    std::size_t dropped = 0;
    const std::string text = captured_stderr([&] {
        kro_os::print::err("before");
        {
            const kro_os::print::HeldErrors outer;
            kro_os::print::err("a\x1b[2J");
            {
                const kro_os::print::HeldErrors inner;
                std::thread([] { kro_os::print::err("from a thread"); }).join();
                const std::vector<std::string> two = {"x", "y"};
                kro_os::print::write_lines(kro_os::print::Stream::Err, two);
                kro_os::print::lines(kro_os::print::Stream::Err, "x\nz\n");
                for (std::size_t i = 0; i < kro_os::print::HeldErrors::MAX_HELD + 5; ++i) kro_os::print::err("n{}", i);
                inner_lines = inner.lines();
                dropped = inner.dropped();
            }
            kro_os::print::err("a\x1b[2J");
            outer_lines = outer.lines();
        }
        kro_os::print::err("after");
    });
    EXPECT_EQ(text, "before\nafter\n");
    EXPECT_EQ(outer_lines, std::vector<std::string>{"a\x1b[2J"});
    ASSERT_EQ(inner_lines.size(), kro_os::print::HeldErrors::MAX_HELD);
    EXPECT_EQ(std::vector<std::string>(inner_lines.begin(), inner_lines.begin() + 5),
              (std::vector<std::string>{"from a thread", "x", "y", "z", "n0"}));
    EXPECT_EQ(dropped, 9u);
}

}  // namespace
