#pragma once
// A stadium's waving banners for the scenes that show them: the set loaded
// from its wavyflags.cli, with the number of flag requests it was made for.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "kro_game/match/arena.hpp"

namespace kro_game {

// Where a banner's picture lies, as a flag slot names it.
enum class FlagSource : std::uint8_t { Stadium = 0, Team1 = 1, Team2 = 2 };
// "Stadium", "Team1", "Team2".
std::string_view flag_source_word(FlagSource source);

// Handed to the cloth's configuration: the scripts' MatchType and one switch.
struct FlagContext {
    std::uint32_t match_type = 1;
    bool second = false;
};

struct LoadedFlags {
    WavyFlagSet set;
    std::uint64_t requests = 0;  // as passed in
};

// The banners of the first stadium folder holding "wavyflags.cli", each
// picture "{texture}.fsh" from its source's folders. Never fails: problems
// are lines on standard error, ending with "{file}: {n} flags drawn".
LoadedFlags load_wavy_flags(const kro_render::Gpu& gpu, kro_render::Renderer& renderer,
                            const kro_assets::GameData& data,
                            const std::function<std::vector<std::string>(FlagSource)>& folders_of,
                            FlagContext context, std::uint64_t requests);

}  // namespace kro_game
