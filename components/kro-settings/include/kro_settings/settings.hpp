#pragma once
// The player's settings, shared by the game and the launcher, with the one
// set of defaults that a missing file, section or member falls back to.

#include <cstdint>
#include <optional>
#include <string>

namespace kro_settings {

enum class WindowMode : std::uint8_t { Windowed, Borderless, Fullscreen };
enum class Look : std::uint8_t { Remastered, Original };

struct Display {
    std::uint32_t width = 1280;
    std::uint32_t height = 720;
    WindowMode mode = WindowMode::Windowed;
    bool vsync = true;
    friend bool operator==(const Display&, const Display&) = default;
};

struct Graphics {
    Look look = Look::Remastered;
    bool remastered_movies = true;
    bool compress_textures = true;
    friend bool operator==(const Graphics&, const Graphics&) = default;
};

// The levels handed to the sound mixer.
struct SoundLevels {
    float music = 1.0f;
    float effects = 1.0f;
    float speech = 1.0f;
};

struct Sound {
    float master = 1.0f;
    float music = 1.0f;
    float effects = 1.0f;
    float speech = 1.0f;

    // Each level limited to 0..1 (NaN passes) and scaled by the limited
    // master level. The stored levels stay as they are.
    SoundLevels levels() const;
    friend bool operator==(const Sound&, const Sound&) = default;
};

struct Gameplay {
    bool momentum = true;
    friend bool operator==(const Gameplay&, const Gameplay&) = default;
};

struct Updates {
    bool check_on_start = true;
    friend bool operator==(const Updates&, const Updates&) = default;
};

struct Settings {
    Display display;
    Graphics graphics;
    Sound sound;
    Gameplay gameplay;
    Updates updates;
    // One of the front end's language names; none leaves it to the front end.
    std::optional<std::string> language;
    friend bool operator==(const Settings&, const Settings&) = default;
};

// `base` with each member that differs between `before` and `after` taken
// from `after`: one program's own changes laid over what another program
// wrote to the file since `before` was read from it.
Settings with_changes(const Settings& base, const Settings& before, const Settings& after);

}  // namespace kro_settings
