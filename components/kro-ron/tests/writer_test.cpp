/*
 * Drives Writer through its begin, field, value and end calls and compares the finished text with
 * exact expectations for each layout, then checks what it refuses. Two helpers hold call sequences
 * that several writers share, so a difference in output comes from the layout or the values alone.
 * The calls in between report nothing; a refusal comes out of finish(), which consumes the writer
 * and must be the last call on it.
 */
#include "kro_ron/writer.hpp"

#include <string>

#include <gtest/gtest.h>

namespace {

using kro_ron::Writer;

// The examples are written with LF; the pretty layout breaks lines with CR LF.
std::string crlf(std::string_view text) {
    std::string out;
    for (char c : text) {
        // A line feed that already follows a carriage return would get a second one, so the input
        // must hold bare LF only.
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

std::string done(Writer&& w) {
    auto text = std::move(w).finish();
    // error() is evaluated only when the check fails, as it may not be called on a result that
    // holds a value.
    EXPECT_TRUE(text.has_value()) << text.error().to_string();
    // After a failure the caller gets an empty text, so its own comparison fails as well and no
    // missing value is read.
    return text.value_or("");
}

// Each field() is followed by exactly one value, which may itself be a whole struct. The comma
// operator only keeps such a pair on one line. A null language is written as None.
void settings_text(Writer& w, float master, const char* language) {
    w.begin_struct("Settings");
    w.field("display");
    w.begin_struct("Display");
    w.field("width"), w.write_int(std::uint32_t{1280});
    w.field("height"), w.write_int(std::uint32_t{720});
    w.field("mode"), w.unit_variant("Windowed");
    w.field("vsync"), w.write_bool(true);
    w.end_struct();
    w.field("graphics");
    w.begin_struct("Graphics");
    w.field("look"), w.unit_variant("Remastered");
    w.field("remastered_movies"), w.write_bool(true);
    w.field("compress_textures"), w.write_bool(true);
    w.end_struct();
    w.field("sound");
    w.begin_struct("Sound");
    for (auto name : {"master", "music", "effects", "speech"}) {
        // name is a plain char pointer, so one side is made a string_view to compare characters
        // and not addresses.
        w.field(name), w.write_f32(name == std::string_view("master") ? master : 1.0f);
    }
    w.end_struct();
    w.field("gameplay");
    w.begin_struct("Gameplay");
    w.field("momentum"), w.write_bool(true);
    w.end_struct();
    w.field("updates");
    w.begin_struct("Updates");
    w.field("check_on_start"), w.write_bool(true);
    w.end_struct();
    w.field("language");
    if (language) {
        w.begin_some(), w.write_string(language), w.end_some();
    } else {
        w.none();
    }
    w.end_struct();
}

TEST(Writer, DefaultSettingsText) {
    Writer w;
    settings_text(w, 1.0f, nullptr);
    // The final LF is added here, outside crlf(), because finish() leaves no line end after the
    // closing parenthesis.
    std::string text = done(std::move(w)) + "\n";
    // 468 characters on 26 lines, 25 CR LF pairs between them and the last LF make 519. The size
    // catches a wrong line end that is hard to see in a printed difference.
    EXPECT_EQ(text.size(), 519u);
    EXPECT_EQ(text, crlf(R"(Settings(
    display: Display(
        width: 1280,
        height: 720,
        mode: Windowed,
        vsync: true,
    ),
    graphics: Graphics(
        look: Remastered,
        remastered_movies: true,
        compress_textures: true,
    ),
    sound: Sound(
        master: 1.0,
        music: 1.0,
        effects: 1.0,
        speech: 1.0,
    ),
    gameplay: Gameplay(
        momentum: true,
    ),
    updates: Updates(
        check_on_start: true,
    ),
    language: None,
))") + "\n");

    Writer french;
    settings_text(french, 0.6f, "French");
    std::string other = done(std::move(french));
    // The line ends on both sides of the search text also pin the indentation and the trailing
    // comma. The value shows that a float is written with float precision, as 0.6.
    EXPECT_NE(other.find("\r\n        master: 0.6,\r\n"), std::string::npos);
    EXPECT_NE(other.find("\r\n    language: Some(\"French\"),\r\n)"), std::string::npos);
}

// The records of the match set-up and history: compact, without names.
void match_record(Writer& w) {
    w.begin_struct("Match");
    w.field("teams"), w.begin_tuple(), w.write_string("Home"), w.write_string("Away\n"),
        w.end_tuple();
    w.field("score"), w.begin_tuple(), w.write_int(std::int64_t{3}), w.write_int(std::int64_t{-1}),
        w.end_tuple();
    w.field("speed"), w.write_f64(15.0);
    w.field("rules");
    w.begin_list();
    // Each pair becomes a tuple inside the list, which shows how the layouts treat a tuple nested
    // in a list.
    for (auto [k, v] : {std::pair{"a", "1"}, std::pair{"b", "2"}}) {
        w.begin_tuple(), w.write_string(k), w.write_string(v), w.end_tuple();
    }
    w.end_list();
    w.field("none"), w.begin_list(), w.end_list();
    w.end_struct();
}

TEST(Writer, CompactAndUnnamedLayouts) {
    Writer compact(kro_ron::COMPACT);
    match_record(compact);
    // The compact layout drops struct names, spaces, line breaks and trailing commas.
    EXPECT_EQ(done(std::move(compact)),
              R"((teams:("Home","Away\n"),score:(3,-1),speed:15.0,rules:[("a","1"),("b","2")],none:[]))");

    Writer pretty(kro_ron::PRETTY_UNNAMED);
    match_record(pretty);
    // Structs and lists put one item on a line with a trailing comma, while tuples stay on one
    // line and an empty list stays []. The \n in the raw literal is a backslash and a letter, so
    // crlf() leaves it alone.
    EXPECT_EQ(done(std::move(pretty)), crlf(R"((
    teams: ("Home", "Away\n"),
    score: (3, -1),
    speed: 15.0,
    rules: [
        ("a", "1"),
        ("b", "2"),
    ],
    none: [],
))"));

    // A struct without fields closes on the same line, even in the pretty layout.
    Writer empty(kro_ron::PRETTY);
    empty.begin_struct("Gameplay");
    empty.end_struct();
    EXPECT_EQ(done(std::move(empty)), "Gameplay()");
}

TEST(Writer, NamesArePlainRawOrRefused) {
    Writer w(kro_ron::COMPACT);
    w.begin_struct("S");
    // Names that would read as another token get r#, as do names with a dot or a leading digit.
    // The same rule applies to field names and to variant names such as 9lives, and accented
    // letters stay plain.
    w.field("true"), w.write_bool(true);
    w.field("a.b"), w.write_int(1);
    w.field("_x"), w.write_int(2);
    w.field("Été"), w.write_int(3);
    w.field("NaNf32"), w.unit_variant("9lives");
    w.end_struct();
    EXPECT_EQ(done(std::move(w)), "(r#true:true,r#a.b:1,_x:2,Été:3,r#NaNf32:r#9lives)");

    for (std::string_view bad : {"", "a b", "a:b", "\xff"}) {
        Writer refused;
        refused.begin_struct("S");
        // The refused name does not interrupt the calls: the value and the end still follow, and
        // finish() reports the error.
        refused.field(bad);
        refused.write_int(1);
        refused.end_struct();
        auto text = std::move(refused).finish();
        ASSERT_FALSE(text.has_value()) << bad;
        EXPECT_TRUE(text.error().message.starts_with("Invalid identifier \"")) << text.error().message;
        // A writing error has no place in a source text, so no start position is set.
        EXPECT_FALSE(text.error().start.has_value());
    }
}

TEST(Writer, RefusesDeepNestingAndInvalidText) {
    Writer deep;
    // The nesting limit lies above the 64 levels that fit below and under these 100. The matching
    // end calls still have to be accepted after the limit is passed.
    for (int i = 0; i < 100; ++i) deep.begin_list();
    for (int i = 0; i < 100; ++i) deep.end_list();
    auto text = std::move(deep).finish();
    ASSERT_FALSE(text.has_value());
    EXPECT_EQ(text.error().to_string(), "Exceeded recursion limit");

    Writer fits;
    for (int i = 0; i < 64; ++i) fits.begin_list();
    for (int i = 0; i < 64; ++i) fits.end_list();
    EXPECT_TRUE(std::move(fits).finish().has_value());

    Writer bad;
    // c3 opens a two-byte sequence that never gets its second byte.
    bad.write_string("a\xc3");
    EXPECT_FALSE(std::move(bad).finish().has_value());
}

}  // namespace
