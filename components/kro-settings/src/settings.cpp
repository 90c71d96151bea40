#include "kro_settings/settings.hpp"

namespace kro_settings {

namespace {

// NaN compares false both ways and passes unchanged.
float limit(float v) {
    if (v < 0.0f) return 0.0f;
    if (v > 1.0f) return 1.0f;
    return v;
}

}  // namespace

SoundLevels Sound::levels() const {
    const float m = limit(master);
    return SoundLevels{limit(music) * m, limit(effects) * m, limit(speech) * m};
}

}  // namespace kro_settings
