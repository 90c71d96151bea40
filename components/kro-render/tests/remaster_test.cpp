/*
 * Pins down the text that sets a look's Settings. read_look_settings turns a whole file into a new
 * record or an error with its position, while Settings::apply_overrides changes an existing record
 * from a comma-separated list of name=value entries. Both are driven by tables of input beside the
 * expected record or the exact error text, and the expected records are defaults with a few
 * members changed. The two readers differ on duplicates, sample counts and the view, so a case
 * that holds for one need not hold for the other. The last test covers the words that parse_look
 * takes.
 */
#include "kro_render/remaster.hpp"

#include <cmath>

#include "kro_render/lib.hpp"

#include <string>

#include <gtest/gtest.h>

namespace {

using kro_render::remaster::read_look_settings;
using kro_render::remaster::Settings;
using kro_render::remaster::View;

// The tables below name only the members that differ from these defaults, so a changed default
// shows up here by name instead of as a puzzling mismatch there.
TEST(LookSettings, DefaultRecord) {
    const Settings s;
    EXPECT_EQ(s.sun, 1.5f);
    EXPECT_EQ(s.sky, (kro_render::remaster::Colour{0.34f, 0.4f, 0.5f}));
    EXPECT_EQ(s.ground, (kro_render::remaster::Colour{0.17f, 0.16f, 0.12f}));
    EXPECT_EQ(s.fog_density, 0.0008f);
    EXPECT_EQ(s.fog_falloff, 0.012f);
    EXPECT_EQ(s.lift, (kro_render::remaster::Colour{0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(s.ao_samples, 12u);
    EXPECT_EQ(s.probes, 1.0f);
    EXPECT_EQ(s.view, View::Picture);
}

// Starts from the defaults and lets the callable change them in place. Members it leaves alone
// keep their defaults, so comparing with the result also proves that the reader touched nothing
// else.
Settings with(auto change) {
    Settings s;
    change(s);
    return s;
}

// Names are matched with their case and unknown ones are skipped together with their nested
// values: in the row with `extra` and `Sun: 9` only sky_gain changes and sun stays 1.5. A view is
// skipped too, even a malformed one such as Share(1), so the record keeps View::Picture; only an
// override can change it.
TEST(LookSettings, FilesThatRead) {
    struct Case {
        std::string text;
        Settings expected;
    };
    // Two rows must give this one record. The second reorders the fields, writes -0.5 as -5e-1 and
    // 0 as 0x0, and adds a comment and trailing commas, so none of these may matter.
    const Settings mixed = with([](Settings& s) {
        s.sun = 2.0f;
        s.fog_colour = {0.5f, 0.25f, 1.0f};
        s.ao_samples = 0;
        s.fog_density = -0.5f;
    });
    const Case cases[] = {
        {"()", {}},
        {"Settings()", {}},
        {"// written by the studio\n/* and more */ Settings(\n) // after\n", {}},
        {"(sun: 2, fog_colour: (0.5, 0.25, 1), ao_samples: 0, fog_density: -0.5)", mixed},
        {"Settings(fog_density: -5e-1, ao_samples: 0x0, fog_colour: (0.5, 0.25, 1.0,), "
         "/* c */ sun: 2.0,)",
         mixed},
        {"(scene_radius: 900)", with([](Settings& s) { s.scene_radius = 900.0f; })},
        {"(extra: [1, [2, (3, 4)]], Sun: 9, sky_gain: 2)",
         with([](Settings& s) { s.sky_gain = 2.0f; })},
        {"(view: ao, probes: 0)", with([](Settings& s) { s.probes = 0.0f; })},
        {"(view: Share(1))", {}},
        // The ends of what the passes draw with read.
        {"(exposure: 1000, contrast: 0, fog_base: -1e6, sun_turn: 36000)", with([](Settings& s) {
             // The top of exposure's range is inclusive: 1000 reads here, while 1e38 is refused
             // below as outside 0 to 1000. fog_base and sun_turn accept values well past the 1000
             // that bounds sun and sky.
             s.exposure = 1000.0f;
             s.contrast = 0.0f;
             s.fog_base = -1e6f;
             s.sun_turn = 36000.0f;
         })},
        {"(ao_samples: 4294967295)", with([](Settings& s) { s.ao_samples = 4294967295u; })},
    };
    for (const Case& c : cases) {
        auto s = read_look_settings(c.text);
        // The streamed message is evaluated only when the assertion fails, so error() is not
        // called on a result that holds a value.
        ASSERT_TRUE(s.has_value()) << c.text << " -> " << s.error().to_string();
        EXPECT_EQ(*s, c.expected) << c.text;
    }
}

TEST(LookSettings, EveryMemberIsReadByItsName) {
    // Each member set alone to a value no default has.
    for (std::size_t i = 0; i < kro_render::remaster::MEMBER_NAMES.size(); ++i) {
        const auto name = kro_render::remaster::MEMBER_NAMES[i];
        // A colour takes a tuple of three and fails on a bare number, so a colour added to
        // MEMBER_NAMES has to be added here as well.
        const bool colour = name == "sun_tint" || name == "sky" || name == "ground" ||
                            name == "fog_colour" || name == "tint" || name == "lift" ||
                            name == "gamma" || name == "gain";
        const std::string text = "(" + std::string(name) + ": " + (colour ? "(7, 7, 7)" : "7") + ")";
        auto s = read_look_settings(text);
        ASSERT_TRUE(s.has_value()) << text;
        // Unknown names are skipped without an error, so success alone proves little. The record
        // must also differ from the defaults, which shows that the value reached a member.
        EXPECT_NE(*s, Settings{}) << text;
        // The same member given twice fails.
        auto twice = read_look_settings("(" + std::string(name) + ": (), " + text.substr(1));
        EXPECT_FALSE(twice.has_value()) << text;
    }
}

// Errors carry line:column positions counted from 1, and the end of a range is one past the last
// character: the second `sun` in "(sun: 1, sun: 2)" fills columns 10 to 12 and is reported as
// 1:10-1:13.
TEST(LookSettings, FilesThatFail) {
    struct Case {
        std::string text;
        std::string error;
    };
    // 1e39 is too large for a float and is reported as not finite, while 1e38 fits and is refused
    // by the range check instead. In the last row the brackets start at column 5, so the failure
    // at column 68 is the 64th of them: nesting is limited even under a name that is otherwise
    // skipped.
    const Case cases[] = {
        {"Look()", "1:1-1:5: Expected struct `Settings` but found `Look`"},
        {"", "1:1: Expected opening `(` for struct `Settings`"},
        {"(sun: 1, sun: 2)", "1:10-1:13: Unexpected duplicate field named `sun` in `Settings`"},
        {"(fog_colour: (1, 2))",
         "1:19-1:20: Expected a tuple of size 3 but found 2 elements instead"},
        {"(fog_colour: (1, 2, 3, 4))", "1:24: Expected closing `)`"},
        {"(fog_colour: [1, 2, 3])", "1:14: Expected opening `(`"},
        {"(fog_colour: 1)", "1:14: Expected opening `(`"},
        {"(fog_colour: \"white\")", "1:14: Expected opening `(`"},
        {"(sun: (1, 2, 3))", "1:7: Expected float"},
        {"(ao_samples: -1)", "1:14-1:16: Integer is out of bounds"},
        {"(ao_samples: 4294967296)", "1:14-1:24: Integer is out of bounds"},
        {"(ao_samples: 12.5)", "1:16: Expected comma"},
        {"(sun: 1,, fill: 1)", "1:9: Expected identifier"},
        {"(sun: 1 fill: 1)", "1:9: Expected comma"},
        {"(\"sun\": 1)", "1:2: Expected identifier"},
        {"(sun 1)", "1:6: Expected colon"},
        {"() x", "1:4: Non-whitespace trailing characters"},
        // Non-finite numbers fail at the number, in a real and in a colour.
        {"(exposure: inf)", "1:12-1:15: `exposure` is not a finite number"},
        {"(sun: NaN)", "1:7-1:10: `sun` is not a finite number"},
        {"(fog_density: -inf, sun: 1)", "1:15-1:19: `fog_density` is not a finite number"},
        {"(sky: (1, NaN, 1))", "1:11-1:14: `sky` is not a finite number"},
        {"(exposure: 1e39)", "1:12-1:16: `exposure` is not a finite number"},
        // Finite numbers past what the passes can draw with whiten or garble
        // the picture: refused at the number too.
        {"(exposure: 1e38)", "1:12-1:16: `exposure` 1e+38 is outside 0 to 1000"},
        {"(sun: 3e38)", "1:7-1:11: `sun` 3e+38 is outside -1000 to 1000"},
        {"(contrast: -1e30)", "1:12-1:17: `contrast` -1e+30 is outside -1000 to 1000"},
        {"(sky: (1, 1, 1001))", "1:14-1:18: `sky` 1001 is outside -1000 to 1000"},
        {"(exposure: -1)", "1:12-1:14: `exposure` -1 is outside 0 to 1000"},
        {"(x: " + std::string(130, '[') + std::string(130, ']') + ")",
         "1:68-1:69: Exceeded recursion limit"},
    };
    for (const Case& c : cases) {
        auto s = read_look_settings(c.text);
        ASSERT_FALSE(s.has_value()) << c.text;
        EXPECT_EQ(s.error().to_string(), c.error) << c.text;
    }
}

}  // namespace

namespace {

using kro_render::remaster::Colour;

struct OverrideCase {
    std::string text;
    std::string error;  // empty: succeeds
    // Compared after a failed call as well, so on an error row it holds whatever the entries
    // before the bad one had already set.
    Settings expected;
};

// Entries apply from left to right and stop at the first bad one without undoing the earlier ones:
// "exposure=2,bogus=1,fog=1" leaves exposure at 2 and fog_density at its default. A repeated name
// is allowed and the later value wins, where a file would fail.
TEST(LookOverrides, TableOfEntriesAndErrors) {
    // A single number fills all three channels of a colour, but two parts are an error. ao_samples
    // is cut to a whole number and held within 1 to 64, so 0 gives 1, 12.9 gives 12 and 1000 gives
    // 64; the file reader keeps 0 and 4294967295 as written.
    const OverrideCase cases[] = {
        {"", "", Settings{}},
        {" , ,, ", "", Settings{}},
        {" fog = 0.02 , ao=0.5 ", "", with([](Settings& s) { s.fog_density = 0.02f; s.ao_strength = 0.5f; })},
        {"sky=0.5", "", with([](Settings& s) { s.sky = {0.5f, 0.5f, 0.5f}; })},
        {"sky= 1 / +2e0 /-.5", "", with([](Settings& s) { s.sky = {1.0f, 2.0f, -0.5f}; })},
        {"sky=1/2", "sky=1/2: a colour is r/g/b", Settings{}},
        {"sky=1/x/2", "sky=1/x/2: invalid float literal", Settings{}},
        {"exposure=", "exposure=: cannot parse float from empty string", Settings{}},
        {"sky=", "sky=: cannot parse float from empty string", Settings{}},
        {"Sun=1", "Sun: no such setting", Settings{}},
        {"sun", "sun: no `=`", Settings{}},
        {"sun=1=2", "sun=1=2: invalid float literal", Settings{}},
        {"sun=0x10", "sun=0x10: invalid float literal", Settings{}},
        {"sun=nan(1)", "sun=nan(1): invalid float literal", Settings{}},
        // Numbers that are not finite are refused (they would reach every pixel).
        {"sun=INF,fog_color=1/2/3", "sun=INF: not a finite number", Settings{}},
        {"fog_color=1/2/3,sky=1/nan/1", "sky=1/nan/1: not a finite number",
         with([](Settings& s) { s.fog_colour = {1.0f, 2.0f, 3.0f}; })},
        {"ao_samples=0", "", with([](Settings& s) { s.ao_samples = 1; })},
        {"ao_samples=12.9", "", with([](Settings& s) { s.ao_samples = 12; })},
        {"ao_samples=1000", "", with([](Settings& s) { s.ao_samples = 64; })},
        {"ao_samples=nan", "ao_samples=nan: not a finite number", Settings{}},
        {"=1", ": no such setting", Settings{}},
        {"ao=1,view=ao", "", with([](Settings& s) { s.ao_strength = 1.0f; s.view = View::Ao; })},
        {"view=share", "", with([](Settings& s) { s.view = View::Share; })},
        {"view=Share", "Share: the views are picture, ao and share", Settings{}},
        {"exposure=2,bogus=1,fog=1", "bogus: no such setting", with([](Settings& s) { s.exposure = 2.0f; })},
        {"exposure=2,exposure=3", "", with([](Settings& s) { s.exposure = 3.0f; })},
        {"fog=-1,gain=5", "", with([](Settings& s) { s.fog_density = -1.0f; s.gain = {5.0f, 5.0f, 5.0f}; })},
        {"exposure=2,exposure=1e38", "exposure=1e38: 1e+38 is outside 0 to 1000",
         with([](Settings& s) { s.exposure = 2.0f; })},
        {"tint=1/2000/1", "tint=1/2000/1: 2000 is outside -1000 to 1000", Settings{}},
    };
    for (const OverrideCase& c : cases) {
        Settings s;
        const auto result = s.apply_overrides(c.text);
        if (c.error.empty())
            EXPECT_TRUE(result.has_value()) << c.text << ": " << (result ? "" : result.error());
        else
            EXPECT_EQ(result ? std::string("(ok)") : result.error(), c.error) << c.text;
        EXPECT_EQ(s, c.expected) << c.text;
    }
}

// Whole words are matched: both "remaster" and "remastered" name the look, yet "remastere" between
// them does not. Surrounding spaces are not trimmed.
TEST(LookWords, ParseIgnoresAsciiCaseOnly) {
    using kro_render::Look;
    EXPECT_EQ(kro_render::parse_look("ORIGINAL"), Look::Original);
    EXPECT_EQ(kro_render::parse_look("Remastered"), Look::Remastered);
    EXPECT_EQ(kro_render::parse_look("remaster"), Look::Remastered);
    EXPECT_EQ(kro_render::parse_look(" original"), std::nullopt);
    EXPECT_EQ(kro_render::parse_look("remastered "), std::nullopt);
    EXPECT_EQ(kro_render::parse_look("remastere"), std::nullopt);
    EXPECT_EQ(kro_render::parse_look(""), std::nullopt);
}

}  // namespace
