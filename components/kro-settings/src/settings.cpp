/*
 * Merges one program's edits into a newer record and derives the mixer's levels from the stored
 * ones, in both cases returning a new value and leaving its inputs alone.
 */
#include "kro_settings/settings.hpp"

namespace kro_settings {

namespace {

// NaN compares false both ways and passes unchanged.
float limit(float v) {
    if (v < 0.0f) return 0.0f;
    if (v > 1.0f) return 1.0f;
    return v;
}

template <typename T>
void take(T& to, const T& before, const T& after) {
    // Written as not-equal through ==, so a NaN in either value counts as a change.
    if (!(before == after)) to = after;
}

}  // namespace

Settings with_changes(const Settings& base, const Settings& before, const Settings& after) {
    Settings s = base;
    // With 1280 before and after, a base width of 1920 survives; with 1600 after, 1600 wins. A
    // member without a line here would silently keep the base value.
    take(s.display.width, before.display.width, after.display.width);
    take(s.display.height, before.display.height, after.display.height);
    take(s.display.mode, before.display.mode, after.display.mode);
    take(s.display.vsync, before.display.vsync, after.display.vsync);
    take(s.graphics.look, before.graphics.look, after.graphics.look);
    take(s.graphics.remastered_movies, before.graphics.remastered_movies, after.graphics.remastered_movies);
    take(s.graphics.compress_textures, before.graphics.compress_textures, after.graphics.compress_textures);
    take(s.sound.master, before.sound.master, after.sound.master);
    take(s.sound.music, before.sound.music, after.sound.music);
    take(s.sound.effects, before.sound.effects, after.sound.effects);
    take(s.sound.speech, before.sound.speech, after.sound.speech);
    take(s.gameplay.momentum, before.gameplay.momentum, after.gameplay.momentum);
    take(s.updates.check_on_start, before.updates.check_on_start, after.updates.check_on_start);
    take(s.language, before.language, after.language);
    return s;
}

SoundLevels Sound::levels() const {
    const float m = limit(master);
    // With master at 0.5, a stored music level of 2.0 is first limited to 1.0 and comes out as
    // 0.5.
    return SoundLevels{limit(music) * m, limit(effects) * m, limit(speech) * m};
}

}  // namespace kro_settings
