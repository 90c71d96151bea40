/*
 * Feeds texts in RON notation to parse_settings and checks either the resulting record or the
 * exact error. The first test covers what the reader tolerates: missing sections, unknown keys,
 * any key order, comments and number forms. The second pins the position and wording of faults,
 * and the third the wording alone. Expected records are built by with, which changes a default
 * record, so a case names just the members that its text sets.
 */
#include <string>

#include <gtest/gtest.h>

#include "kro_settings/file.hpp"

namespace {

using kro_settings::parse_settings;
using kro_settings::Settings;

// Takes any callable that accepts a Settings reference, which lets a table entry build its record
// in one expression.
Settings with(auto change) {
    Settings s;
    change(s);
    return s;
}

TEST(ParseSettings, LenientShapesGiveTheRecord) {
    struct Case {
        std::string text;
        Settings expected;
    };
    using kro_settings::WindowMode;
    // Keys match by exact spelling and level: Display with a capital, or width at the top level,
    // is an unknown key and is skipped with its value. 0x500 is 1280, the default width, so that
    // case changes the height alone. Sound levels outside 0 to 1 are kept as written, and whole
    // numbers are accepted for them.
    const Case cases[] = {
        {"Settings()", {}},
        {"()", {}},
        {"Settings(display: Display())", {}},
        {"  // a comment\n/* a /* nested */ one */ Settings() // after\n", {}},
        {"Settings(sound: Sound(master: 0.5))", with([](Settings& s) { s.sound.master = 0.5f; })},
        {"Settings(language: None, updates: Updates(check_on_start: false), gameplay: "
         "Gameplay(momentum: false), sound: Sound(speech: 0, effects: 0, music: 0, master: 0), "
         "graphics: Graphics(compress_textures: false, remastered_movies: false, look: Original), "
         "display: Display(vsync: false, mode: Fullscreen, height: 1, width: 2))",
         with([](Settings& s) {
             // The braces follow member order, width then height, while the text gives its keys in
             // the reverse order, height 1 and then width 2. Reading by position instead of by
             // name would fail here.
             s.display = {2, 1, WindowMode::Fullscreen, false};
             s.graphics = {kro_settings::Look::Original, false, false};
             s.sound = {0, 0, 0, 0};
             s.gameplay.momentum = false;
             s.updates.check_on_start = false;
         })},
        {"Settings(Display: Display(width: 800))", {}},
        {"(width: 800, height: 600)", {}},
        {"Settings(display: (width: 800,),)", with([](Settings& s) { s.display.width = 800; })},
        {"Settings(colour: [1, 2, (3, 4)], volume: Some({1: 2}))", {}},
        {"Settings(display: Display(width: 0x500, height: 1_080))",
         with([](Settings& s) { s.display.height = 1080; })},
        {"Settings(display: Display(width: 100, height: 100))",
         with([](Settings& s) { s.display.width = s.display.height = 100; })},
        {"Settings(sound: Sound(master: 1, music: 1.5, effects: -1, speech: 5e-1))",
         with([](Settings& s) { s.sound = {1.0f, 1.5f, -1.0f, 0.5f}; })},
        {"#![enable(implicit_some)]\nSettings(language: \"English\")",
         with([](Settings& s) { s.language = "English"; })},
        {"Settings(language: Some( \"French\" , ))",
         with([](Settings& s) { s.language = "French"; })},
        {"Settings(language: Some(r#\"a \"b\"\"#))",
         with([](Settings& s) { s.language = "a \"b\""; })},
        {"Settings(/* x /* y */ z */ display /**/ : Display(/**/))", {}},
    };
    for (const Case& c : cases) {
        auto s = parse_settings(c.text);
        // Fatal, because the next line dereferences the result.
        ASSERT_TRUE(s.has_value()) << c.text << " -> " << s.error();
        EXPECT_EQ(*s, c.expected) << c.text;
    }
}

// The error text: the stretch where the reading stopped and the message.
TEST(ParseSettings, FaultsGiveStretchAndMessage) {
    struct Case {
        std::string text;
        std::string error;
    };
    // Three variants are listed as "one of ..., or ..."; with two, as for Look, the wording is
    // "either ... or ..." instead.
    const std::string cases_enum3 =
        "expected one of `Windowed`, `Borderless`, or `Fullscreen` instead";
    // Lines and columns count from 1, and the end of a stretch is one past its last character:
    // Graphics fills columns 19 to 26 and is reported as 1:19-1:27. At the end of the text the
    // position is one past it, so the nine characters of "Settings(" give 1:10. A value is read as
    // far as it fits and the fault is placed after it: 1280.0 stops at the point, in column 38,
    // where a comma is wanted. A repeated key is reported before its value is read, so the stray ]
    // is not mentioned. 4294967296 is one more than 32 bits can hold. Values of unknown keys must
    // still be well formed.
    const Case cases[] = {
        {"", "1:1: Expected opening `(` for struct `Settings`"},
        {"  /* only */ // comments\n", "2:1: Expected opening `(` for struct `Settings`"},
        {"\xef\xbb\xbfSettings()", "1:1: Expected opening `(` for struct `Settings`"},
        {"Settings(display: Graphics())",
         "1:19-1:27: Expected struct `Display` but found `Graphics`"},
        {"Settings(display: 5)", "1:19: Expected opening `(` for struct `Display`"},
        {"Settings(display: Display(vsync: false, vsync: true))",
         "1:41-1:46: Unexpected duplicate field named `vsync` in `Display`"},
        {"Settings(display: Display(vsync: false, vsync: ]))",
         "1:41-1:46: Unexpected duplicate field named `vsync` in `Display`"},
        {"Settings(language: None, language: None)",
         "1:26-1:34: Unexpected duplicate field named `language` in `Settings`"},
        {"Settings(display: Display(mode: Window))",
         "1:33-1:39: Unexpected variant named `Window` in enum `WindowMode`, " + cases_enum3},
        {"Settings(display: Display(mode: windowed))",
         "1:33-1:41: Unexpected variant named `windowed` in enum `WindowMode`, " + cases_enum3},
        {"Settings(graphics: Graphics(look: New))",
         "1:35-1:38: Unexpected variant named `New` in enum `Look`, expected either "
         "`Remastered` or `Original` instead"},
        {"Settings(display: Display(mode: \"Windowed\"))", "1:33: Expected identifier"},
        {"Settings(display: Display(mode: Windowed()))", "1:41: Expected comma"},
        {"Settings(display: Display(width: 1280.0))", "1:38: Expected comma"},
        {"Settings(display: Display(width: 1 height: 2))", "1:36: Expected comma"},
        {"Settings(display: Display(width 1))", "1:33: Expected colon"},
        {"Settings(\"display\": 1)", "1:10: Expected identifier"},
        {"Settings(display: Display(width: -5))", "1:34-1:36: Integer is out of bounds"},
        {"Settings(display: Display(width: 4294967296))", "1:34-1:44: Integer is out of bounds"},
        {"Settings(display: Display(width: x))", "1:34: Expected integer"},
        {"Settings(display: Display(vsync: 1))", "1:34: Expected boolean"},
        {"Settings(display: Display(vsync: True))", "1:34: Expected boolean"},
        {"Settings(sound: Sound(master: loud))", "1:31: Expected float"},
        {"Settings(language: \"English\")", "1:20: Expected option"},
        {"Settings(language: Some(English))", "1:25: Expected string"},
        {"Settings(language: Some(\"English\" x))", "1:35: Expected closing `)`"},
        {"Settings() Settings()", "1:12: Non-whitespace trailing characters"},
        {"Settings() /* open", "1:12-1:19: Unclosed block comment"},
        {"Settings(colour: [1, 2)", "1:23: Expected comma"},
        {"Settings(", "1:10: Unexpected end of RON"},
        {"Settings(display: Display(mode: ", "1:33: Unexpected end of RON"},
        {"Settings(display", "1:17: Expected colon"},
        {"#![enable(loud)]\nSettings()", "1:11-1:15: No RON extension named `loud`"},
        {"Settings(language: Some(\"\\q\"))", "1:25-1:28: Unknown escape character"},
    };
    for (const Case& c : cases) {
        auto s = parse_settings(c.text);
        ASSERT_FALSE(s.has_value()) << c.text;
        // The whole text is compared, position included, so any change in wording or column
        // counting shows up here.
        EXPECT_EQ(s.error(), c.error) << c.text;
    }
}

TEST(ParseSettings, MessagesOfTheRestOfTheTable) {
    struct Case {
        std::string text;
        std::string_view message;
    };
    // The 200 nested lists sit under an unknown key, which shows that the depth limit also holds
    // for values that are skipped. The last three texts are cut off at different points, and the
    // message depends on what was due next: a further field after a comma, a comma after a number,
    // or an opening bracket.
    const Case cases[] = {
        {"#![enable(explicit_struct_names)]\nSettings(display: (width: 1))",
         "Expected the explicit struct name `Display`, but none was found"},
        {"Settings(x: " + std::string(200, '[') + std::string(200, ']') + ")",
         "Exceeded recursion limit"},
        {"Settings(sound: Sound(master: 1.0,", "Unexpected end of RON"},
        {"Settings(display: Display(width: 1280", "Expected comma"},
        {"Settings(display: ", "Expected opening `(` for struct `Display`"},
    };
    for (const Case& c : cases) {
        auto s = parse_settings(c.text);
        ASSERT_FALSE(s.has_value()) << c.text;
        // Only the ending is compared, so the position in front of the message is left unchecked
        // here.
        EXPECT_TRUE(s.error().ends_with(c.message)) << c.text << " -> " << s.error();
    }
}

}  // namespace
