/*
 * Names the sources of flags and loads the waving flags, turning each slot's owner byte into the
 * source whose folders are searched.
 */
#include "kro_game/match/flags.hpp"

#include <algorithm>

namespace kro_game {

std::string_view flag_source_word(FlagSource source) {
    switch (source) {
        case FlagSource::Stadium: return "Stadium";
        case FlagSource::Team1: return "Team1";
        case FlagSource::Team2: return "Team2";
    }
    // Reached by a value outside the enumerators, which the cast in load_wavy_flags can express.
    return "Stadium";
}

LoadedFlags load_wavy_flags(const kro_render::Gpu& gpu, kro_render::Renderer& renderer,
                            const kro_assets::GameData& data,
                            const std::function<std::vector<std::string>(FlagSource)>& folders_of,
                            FlagContext context, std::uint64_t requests) {
    // A slot's owner byte past 2 reads as the second team, as its message does.
    const auto by_owner = [&](std::uint8_t owner) {
        return folders_of(static_cast<FlagSource>(std::min<std::uint8_t>(owner, 2)));
    };
    // The request count is stored beside the flags unchanged, for the caller to compare.
    return {load_wavy_flags(gpu, renderer, data, by_owner, context.match_type, context.second), requests};
}

}  // namespace kro_game
