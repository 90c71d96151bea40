#pragma once
// The mixing desk's fader levels, read from the console lines of the game's
// mix file (root/audio/cli/mix.cli).

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kro_game::fe_mixer {

inline constexpr std::string_view MIX_FILE = "root/audio/cli/mix.cli";
inline constexpr std::string_view FADER_COMMAND = "Audio.Mixingdesk.FaderSetValue";

// Fader name (exact bytes) to level.
using FaderLevels = std::map<std::string, float, std::less<>>;

// Adds the level of every line "Audio.Mixingdesk.FaderSetValue NAME LEVEL"
// of the text to the table, a later line for a fader replacing the earlier
// value; every other line is skipped. A level that is not finite is refused
// (a line in `refused`), the fader keeping its earlier value.
void read_fader_levels(FaderLevels& table, std::string_view text, std::vector<std::string>* refused = nullptr);

}  // namespace kro_game::fe_mixer
