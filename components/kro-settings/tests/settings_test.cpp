/*
 * Checks the values of a default Settings record and how Sound::levels turns stored levels into
 * effective ones. levels works on a copy, so the record keeps what the user wrote, even out of
 * range.
 */
#include "kro_settings/settings.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace {

using kro_settings::Settings;
using kro_settings::Sound;

TEST(Settings, DefaultRecordHoldsTheDefaults) {
    const Settings s;
    EXPECT_EQ(s.display.width, 1280u);
    EXPECT_EQ(s.display.height, 720u);
    EXPECT_EQ(s.display.mode, kro_settings::WindowMode::Windowed);
    EXPECT_TRUE(s.display.vsync);
    EXPECT_EQ(s.graphics.look, kro_settings::Look::Remastered);
    EXPECT_TRUE(s.graphics.remastered_movies);
    EXPECT_TRUE(s.graphics.compress_textures);
    EXPECT_EQ(s.sound.master, 1.0f);
    EXPECT_EQ(s.sound.music, 1.0f);
    EXPECT_EQ(s.sound.effects, 1.0f);
    EXPECT_EQ(s.sound.speech, 1.0f);
    EXPECT_TRUE(s.gameplay.momentum);
    EXPECT_TRUE(s.updates.check_on_start);
    EXPECT_FALSE(s.language.has_value());
}

TEST(Sound, EffectiveLevelsLimitEachLevelThenScaleByMaster) {
    struct Case {
        Sound sound;
        float music, effects, speech;
    };
    // Members run master, music, effects, speech. Limiting to 0 to 1 comes before scaling: with
    // master 0.6, infinite effects become 1 and then 0.6, whereas scaling first would give 1.
    // Expected products are written as float products so that the exact comparison holds.
    const Case cases[] = {
        {{0.5f, 0.8f, 1.0f, 0.0f}, 0.8f * 0.5f, 0.5f, 0.0f},
        {{2.0f, 0.7f, 1.5f, 0.25f}, 0.7f, 1.0f, 0.25f},
        {{1.0f, -0.3f, 0.5f, 1.0f}, 0.0f, 0.5f, 1.0f},
        {{0.0f, 1.0f, 1.0f, 1.0f}, 0.0f, 0.0f, 0.0f},
        {{-1.0f, 1.0f, 1.0f, 1.0f}, 0.0f, 0.0f, 0.0f},
        {{0.6f, 0.6f, std::numeric_limits<float>::infinity(), 0.1f}, 0.6f * 0.6f, 0.6f, 0.1f * 0.6f},
    };
    for (const Case& c : cases) {
        const Sound before = c.sound;
        const auto l = c.sound.levels();
        EXPECT_EQ(l.music, c.music);
        EXPECT_EQ(l.effects, c.effects);
        EXPECT_EQ(l.speech, c.speech);
        EXPECT_EQ(c.sound, before);  // the stored levels are never limited
    }
}

TEST(Sound, NotANumberPassesTheLimit) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A master that is not a number spoils the three results, while a bad music level, as below,
    // stays in its own.
    const auto l = Sound{nan, 0.5f, 0.5f, 0.5f}.levels();
    EXPECT_TRUE(std::isnan(l.music) && std::isnan(l.effects) && std::isnan(l.speech));
    const auto m = Sound{1.0f, nan, 0.5f, 0.5f}.levels();
    EXPECT_TRUE(std::isnan(m.music));
    EXPECT_EQ(m.effects, 0.5f);
}

}  // namespace
