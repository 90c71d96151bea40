// The team folders that `kro-game play` picks without team words: England
// flies the vorne figures and France the quell ones.

#include "demodata.hpp"

namespace kro_demodata {

void write_play_teams(const fs::path& root) {
    const std::pair<const char*, const char*> teams[] = {{"vorne", "England"}, {"quell", "France"}};
    for (const auto& [from, to] : teams) {
        fs::create_directories(root / "teams" / to);
        for (const auto& entry : fs::directory_iterator(root / "teams" / from)) {
            if (!entry.is_regular_file()) continue;
            copy_whole_file(entry.path(), root / "teams" / to / entry.path().filename());
        }
    }
}

}  // namespace kro_demodata
