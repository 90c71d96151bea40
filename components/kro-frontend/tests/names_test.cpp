/*
 * Recovers readable names for the hashed ids in script objects, by matching them against text
 * found in the scripts and, if given, in the program file. The first test checks the helpers that
 * cut text into runs and words and judge whether a result reads like a name. The others assemble
 * small scripts and run the whole search over them.
 */
#include "kro_frontend/names.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "kro_formats/name_hash.hpp"
#include "kro_testkit/vso_asm.hpp"

namespace kro_frontend {
namespace {

using kro_formats::name_hash;

// Takes a view, so callers can pass an explicit length and keep zero bytes that a plain literal
// would end at.
std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

TEST(DisplayNames, PrintableRunsAndWords) {
    // A run must reach the minimum length and end at a zero byte or the end of the data. "c" is
    // too short, and "de" runs into a control byte: the escape takes in the f and makes the single
    // byte 1F. The 13 counts the literal's own closing zero.
    const auto runs = printable_runs(bytes_of(std::string_view("ab\0c\0de\x01f\0ghi", 13)), 2);
    EXPECT_EQ(runs, (std::vector<std::string>{"ab", "ghi"}));
    EXPECT_EQ(printable_runs(bytes_of("xyz"), 3), (std::vector<std::string>{"xyz"}));
    // In a row of capitals the last one belongs to the lowercase letters after it, so P goes with
    // "arser". Digits form their own word, and an underscore doesn't split.
    EXPECT_EQ(split_name_words("HTMLParser"), (std::vector<std::string>{"HTML", "Parser"}));
    EXPECT_EQ(split_name_words("item12Name"), (std::vector<std::string>{"item", "12", "Name"}));
    EXPECT_EQ(split_name_words("MENU_BG"), (std::vector<std::string>{"MENU_BG"}));

    struct Case {
        const char* text;
        bool name;
    };
    for (const Case c : {Case{"MainMenu", true}, Case{"BTN_OK", true}, Case{"Item_07", true}, Case{"a", true},
                         Case{"x", true}, Case{"Xtrk", false}, Case{"menu__bg", false}, Case{"menu_x2", false},
                         Case{"", false}, Case{"_menu", false}, Case{"menu-bg", false}, Case{"A", true},
                         Case{"eXtra", false}})
        EXPECT_EQ(looks_like_name(c.text), c.name) << c.text;
}

// Puts the symbol in as a function name, the literals as strings and the ids as objects under the
// exported _LayerData. If assembly fails, the test is marked failed and gets empty bytes, so it
// carries on. Literals are quoted as they are and must not contain a quote.
std::vector<std::uint8_t> script(std::initializer_list<std::uint32_t> ids, std::initializer_list<const char*> lits,
                                 const char* symbol) {
    std::string src = fmt::format(".code\nfunc {}\nenter 4 16\nretv\nend\n.lit\n", symbol);
    for (const char* l : lits) src += fmt::format("string \"{}\"\n", l);
    src += ".data\n_LayerData:\nobject NULL tail 1 0\n";
    for (const std::uint32_t id : ids) src += fmt::format("object NULL tail {} 0\nclose 1\n", id);
    src += "close 0\nexport _LayerData\n";
    auto a = kro_testkit::assemble_vso(src);
    EXPECT_TRUE(a.has_value()) << a.error();
    return a ? a->bytes : std::vector<std::uint8_t>{};
}

TEST(DisplayNames, EachPassFindsItsNames) {
    const std::uint32_t token = name_hash("MainMenu_Title");  // pass 1: a run of a symbol's parts
    const std::uint32_t numbered = name_hash("Button_25");    // pass 2 only (25 is past the pairs' numbers)
    const std::uint32_t pair = name_hash("PlayerName");       // pass 4 only: two words never together
    const std::uint32_t program = name_hash("Options_Back");  // pass 1, from the program file
    const std::uint32_t unnamed = 0x12345678;
    // "Player" and "Name" sit in different scripts, so finding PlayerName needs words pooled
    // across them. The last entry is no script at all and must not spoil the search.
    const std::vector<std::vector<std::uint8_t>> scripts{
        script({token, numbered, pair}, {"Button", "Player"}, "MainMenu_Title_Start"),
        script({program, unnamed}, {"Name"}, "Other"),
        bytes_of("not a script object"),
    };
    const auto exe = bytes_of(std::string_view("\0\0Options_Back\0zz\0", 19));
    const auto names = screen_display_names(scripts, std::span<const std::uint8_t>(exe));
    EXPECT_EQ(names.at(token), "MainMenu_Title");
    EXPECT_EQ(names.at(numbered), "Button_25");
    EXPECT_EQ(names.at(pair), "PlayerName");
    EXPECT_EQ(names.at(program), "Options_Back");
    EXPECT_FALSE(names.contains(unnamed));

    // Without the program file its names stay open; the others are found.
    const auto without = screen_display_names(scripts, std::nullopt);
    EXPECT_FALSE(without.contains(program));
    EXPECT_EQ(without.at(pair), "PlayerName");
    // No ids: nothing.
    EXPECT_TRUE(screen_display_names({}, std::span<const std::uint8_t>(exe)).empty());
}

TEST(DisplayNames, AMatchThatDoesNotReadLikeANameIsNotTaken) {
    // The text is there as both literal and symbol and its hash matches exactly, so
    // looks_like_name refusing "Xtrk" is what keeps it out.
    const std::uint32_t id = name_hash("Xtrk");
    const std::vector<std::vector<std::uint8_t>> scripts{script({id}, {"Xtrk"}, "Xtrk")};
    EXPECT_TRUE(screen_display_names(scripts, std::nullopt).empty());
}

}  // namespace
}  // namespace kro_frontend
