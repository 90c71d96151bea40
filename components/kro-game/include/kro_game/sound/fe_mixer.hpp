#pragma once
// The mixing desk's fader levels, read from the console lines of the game's
// mix file (root/audio/cli/mix.cli).

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kro_game::fe_mixer {

inline constexpr std::string_view MIX_FILE = "root/audio/cli/mix.cli";
inline constexpr std::string_view FADER_COMMAND = "Audio.Mixingdesk.FaderSetValue";

// Fader name (exact bytes) to level.
using FaderLevels = std::map<std::string, float, std::less<>>;

// The mixer's range of a fader level (a voice's gain).
inline constexpr float MIN_FADER_LEVEL = 0.0f;
inline constexpr float MAX_FADER_LEVEL = 1.0f;

// A fader's level as the mixer takes it: none for a level that is not
// finite, else clamped to the mixer's range; each change told as a line of
// `refused` naming the file, the fader and the word.
std::optional<float> fader_level(std::string_view file, std::string_view fader, std::string_view word, float level,
                                 std::vector<std::string>* refused);

// Adds the level of every line "Audio.Mixingdesk.FaderSetValue NAME LEVEL"
// of the text to the table, a later line for a fader replacing the earlier
// value; every other line is skipped. A level that is not finite is refused
// (a line in `refused`), the fader keeping its earlier value; one out of the
// mixer's range is clamped to it (a line too).
void read_fader_levels(FaderLevels& table, std::string_view text, std::vector<std::string>* refused = nullptr);

}  // namespace kro_game::fe_mixer
