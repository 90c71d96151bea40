/*
 * Pins the exact bytes that settings_text writes and checks that parse_settings reads them back to
 * the same record. DEFAULT_TEXT is the reference: one test compares it whole, and another swaps a
 * single line in it per case, so an unintended change elsewhere in the output also fails. The
 * round trip then covers extreme numbers and awkward strings, with NaN apart because it does not
 * equal itself.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "kro_settings/file.hpp"

namespace {

using kro_settings::parse_settings;
using kro_settings::Settings;
using kro_settings::settings_text;

// LF-separated lines become CR LF, except the final LF.
std::string crlf(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The length check leaves the final LF bare: "a\nb\n" becomes "a\r\nb\n".
        if (text[i] == '\n' && i + 1 < text.size()) out += '\r';
        out += text[i];
    }
    return out;
}

// The text starts right behind the opening bracket of the raw string, since a line break there
// would become part of it.
const std::string DEFAULT_TEXT = crlf(R"(Settings(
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
)
)");

TEST(SettingsText, DefaultRecordGivesTheTwentySixLines) {
    const std::string text = settings_text(Settings{});
    EXPECT_EQ(text.size(), 519u);
    EXPECT_EQ(text, DEFAULT_TEXT);
    // Twenty-six lines, but the last one ends in a bare LF, hence one CR fewer.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\r'), 25);
    EXPECT_TRUE(text.ends_with("    language: None,\r\n)\n"));
    EXPECT_EQ(settings_text(Settings{}), text);
}

// The one line of the default text that changes, and what it becomes.
TEST(SettingsText, MembersChangeTheirOwnLine) {
    struct Case {
        Settings settings;
        std::string_view old_line, new_line;
    };
    auto with = [](auto change) {
        Settings s;
        change(s);
        return s;
    };
    using kro_settings::Look;
    using kro_settings::WindowMode;
    // The lambdas that use inf capture it with [=]; a const float, unlike a const integer, cannot
    // be read in a lambda without a capture.
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {with([](Settings& s) { s.language = "French"; }), "language: None,",
         "language: Some(\"French\"),"},
        {with([](Settings& s) { s.language = "English (US)"; }), "language: None,",
         "language: Some(\"English (US)\"),"},
        {with([](Settings& s) { s.language = ""; }), "language: None,", "language: Some(\"\"),"},
        {with([](Settings& s) { s.language = "a\"b\\c\nd"; }), "language: None,",
         R"(language: Some("a\"b\\c\nd"),)"},
        {with([](Settings& s) { s.language = "e\xcc\x81t\xc3\xa9"; }), "language: None,",
         "language: Some(\"e\\u{301}t\xc3\xa9\"),"},
        {with([](Settings& s) { s.display.mode = WindowMode::Fullscreen; }), "mode: Windowed,",
         "mode: Fullscreen,"},
        {with([](Settings& s) { s.display.mode = WindowMode::Borderless; }), "mode: Windowed,",
         "mode: Borderless,"},
        {with([](Settings& s) { s.graphics.look = Look::Original; }), "look: Remastered,",
         "look: Original,"},
        {with([](Settings& s) { s.display.width = 0; }), "width: 1280,", "width: 0,"},
        {with([](Settings& s) { s.display.width = 4294967295u; }), "width: 1280,",
         "width: 4294967295,"},
        {with([](Settings& s) { s.display.vsync = false; }), "vsync: true,", "vsync: false,"},
        {with([](Settings& s) { s.sound.master = 0.0f; }), "master: 1.0,", "master: 0.0,"},
        {with([](Settings& s) { s.sound.master = 0.5f; }), "master: 1.0,", "master: 0.5,"},
        {with([](Settings& s) { s.sound.master = 0.75f; }), "master: 1.0,", "master: 0.75,"},
        {with([](Settings& s) { s.sound.master = 0.6f; }), "master: 1.0,", "master: 0.6,"},
        {with([](Settings& s) { s.sound.master = 2.0f; }), "master: 1.0,", "master: 2.0,"},
        {with([](Settings& s) { s.sound.master = -0.0f; }), "master: 1.0,", "master: -0.0,"},
        {with([=](Settings& s) { s.sound.master = inf; }), "master: 1.0,", "master: inf,"},
        {with([=](Settings& s) { s.sound.master = -inf; }), "master: 1.0,", "master: -inf,"},
        {with([](Settings& s) { s.sound.master = 1e10f; }), "master: 1.0,",
         "master: 10000000000.0,"},
    };
    for (const Case& c : cases) {
        std::string expected = DEFAULT_TEXT;
        // The search text includes the key, because "1.0," alone occurs four times and the first
        // hit would be the wrong line for most of them.
        const auto at = expected.find(c.old_line);
        // Without a match, replace would throw on npos instead of reporting a failed case.
        ASSERT_NE(at, std::string::npos);
        expected.replace(at, c.old_line.size(), c.new_line);
        EXPECT_EQ(settings_text(c.settings), expected) << c.new_line;
    }
}

TEST(SettingsText, WrittenTextReadsBackToTheRecord) {
    const float inf = std::numeric_limits<float>::infinity();
    Settings s;
    s.display = {0, 4294967295u, kro_settings::WindowMode::Borderless, false};
    s.graphics = {kro_settings::Look::Original, false, false};
    s.sound = {inf, -inf, -0.0f, 0.6f};
    s.gameplay.momentum = false;
    s.updates.check_on_start = false;
    // The length is given because the string holds a zero byte, at which a plain literal would end
    // after ten characters. The 21 bytes mix quotes, a backslash followed by a plain n, a real
    // line break, control characters, a combining accent, a variation selector and a four-byte
    // character.
    s.language = std::string("q\"b\\n\nl\r\t\x01\0z\xcc\x81\xef\xb8\x8f\xf0\x9f\x98\x80", 21);
    for (const Settings& r : {Settings{}, s}) {
        auto back = parse_settings(settings_text(r));
        ASSERT_TRUE(back.has_value()) << back.error();
        EXPECT_EQ(*back, r);
        // Needed beside the comparison of records, because -0.0 equals 0.0 and a lost sign would
        // pass unnoticed.
        EXPECT_EQ(std::signbit(back->sound.effects), std::signbit(r.sound.effects));
    }

    // NaN differs from itself, so comparing whole records would fail even after a correct round
    // trip; the kind and the sign are checked one by one.
    Settings n;
    n.sound.master = std::numeric_limits<float>::quiet_NaN();
    n.sound.music = -std::numeric_limits<float>::quiet_NaN();
    auto back = parse_settings(settings_text(n));
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_TRUE(std::isnan(back->sound.master) && !std::signbit(back->sound.master));
    EXPECT_TRUE(std::isnan(back->sound.music) && std::signbit(back->sound.music));
}

}  // namespace
