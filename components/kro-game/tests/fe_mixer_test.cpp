/*
 * Checks how read_fader_levels merges the fader lines of a text into a table that may already hold
 * levels. The tests start from an empty or a filled table, read a short text and compare the
 * result, which shows both what a line sets and what it must leave alone.
 */
#include "kro_game/sound/fe_mixer.hpp"

#include <cmath>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace {

using kro_game::fe_mixer::FaderLevels;
using kro_game::fe_mixer::read_fader_levels;

TEST(FaderLevels, MusicLineSetsItsFader) {
    FaderLevels table;
    read_fader_levels(table, "Audio.Mixingdesk.FaderSetValue Music 0.8\n");
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table.at("Music"), 0.8f);
}

TEST(FaderLevels, LinesThatAreNotFaderLinesChangeNothing) {
    struct Case {
        const char* text;
    };
    // Each row spoils one thing: no level, a letter stuck to the number, the command in lower
    // case, no fader at all, a longer command name, a # in front, an empty text.
    const Case cases[] = {
        {"Audio.Mixingdesk.FaderSetValue Music"},
        {"Audio.Mixingdesk.FaderSetValue Music 0.8x"},
        {"audio.mixingdesk.fadersetvalue Music 0.8"},
        {"Audio.Mixingdesk.FaderSetValue"},
        {"Audio.Mixingdesk.FaderSetValueX Music 0.8"},
        {"  # Audio.Mixingdesk.FaderSetValue Music 0.8"},
        {""},
    };
    for (const Case& c : cases) {
        FaderLevels table{{"Music", 0.25f}};
        read_fader_levels(table, c.text);
        EXPECT_EQ(table, (FaderLevels{{"Music", 0.25f}})) << c.text;
    }
}

TEST(FaderLevels, LaterLinesWinAndSeparatorsDoNotMatter) {
    FaderLevels table{{"Speech", 0.1f}, {"Keep", 0.5f}};
    // Speech goes from 0.1 to 0.9 and then to -0.5, which ends as 0. The escaped bytes are UTF-8
    // for an ideographic and a no-break space; the literal is split before the 2 because the hex
    // escape would swallow that digit.
    read_fader_levels(table,
                      "Audio.Mixingdesk.FaderSetValue\tSpeech\t0.9\r\n"
                      "  Audio.Mixingdesk.FaderSetValue   Sfx  1e-1  extra words\r\n"
                      "Audio.Mixingdesk.FaderSetValue Speech -0.5\n"
                      "Audio.Mixingdesk.FaderSetValue\xE3\x80\x80Wide\xC2\xA0" "2\n"
                      "Audio.Mixingdesk.FaderSetValue Inf inf\n"
                      "Audio.Mixingdesk.FaderSetValue Last 3");
    // Levels past the mixer's range are taken at its edges.
    EXPECT_EQ(table.at("Speech"), 0.0f);
    EXPECT_EQ(table.at("Sfx"), 0.1f);
    EXPECT_EQ(table.at("Keep"), 0.5f);
    EXPECT_EQ(table.at("Wide"), 1.0f);
    EXPECT_FALSE(table.contains("Inf")) << "a level that is not finite is refused";
    EXPECT_EQ(table.at("Last"), 1.0f);
}

TEST(FaderLevels, NonFiniteLevelsAreRefusedInOneLineAndTheEarlierLevelKept) {
    struct Case {
        const char* word;
    };
    const Case cases[] = {{"inf"}, {"-inf"}, {"nan"}, {"-nan"}, {"INF"}};
    for (const Case& c : cases) {
        FaderLevels table{{"Blip", 0.5f}};
        std::vector<std::string> refused;
        read_fader_levels(table, fmt::format("Audio.Mixingdesk.FaderSetValue Blip {}\n", c.word), &refused);
        EXPECT_EQ(table, (FaderLevels{{"Blip", 0.5f}})) << c.word;
        // Exactly one message, with the level spelled as the text had it: INF is not turned into
        // inf.
        EXPECT_EQ(refused, std::vector<std::string>{fmt::format("root/audio/cli/mix.cli: fader Blip: level {} refused",
                                                                c.word)});
    }
}

}  // namespace
