// The team folders that `kro-game play` picks without team words: England
// flies the vorne figures and France the quell ones, with their sides'
// scripts, HUD bars and flags (the game data's names ignore letter case, so
// both spellings of a team's folder are its own).

#include "demodata.hpp"

#include "kro_formats/text_helpers.hpp"

namespace kro_demodata {

namespace {

void copy_folder(const fs::path& from, const fs::path& to) {
    make_folders(to);
    for (const auto& entry : fs::directory_iterator(from)) {
        if (entry.is_directory()) copy_folder(entry.path(), to / entry.path().filename());
        else if (entry.is_regular_file()) copy_whole_file(entry.path(), to / entry.path().filename());
    }
}

}  // namespace

void write_play_teams(const fs::path& root) {
    const std::pair<const char*, const char*> teams[] = {{"vorne", "England"}, {"quell", "France"}};
    for (const auto& [from, to] : teams) {
        make_folders(root / "teams" / to);
        for (const auto& folder : fs::directory_iterator(root / "teams")) {
            if (folder.is_directory() && kro_formats::text::ascii_iequals(folder.path().filename().string(), from))
                copy_folder(folder.path(), root / "teams" / to);
        }
    }
}

}  // namespace kro_demodata
