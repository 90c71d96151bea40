// Command-line match set-up and the team folders of typed team names.

#include "kro_game/match/match_setup_cli.hpp"

#include "kro_formats/text_helpers.hpp"
#include "kro_game/base/fatal.hpp"
#include "kro_game/sound/game_sound.hpp"
#include "kro_formats/name_hash.hpp"
#include "kro_frontend/disc.hpp"

namespace kro_game {

namespace {

using kro_formats::text::ascii_lower;

}  // namespace

// The order of the tests sets the priority: disc_textures wins even when a list was also given, a
// given list wins over the packs, and the packs are what remains when neither is set.
TextureLists texture_lists(const Args& args) {
    if (args.disc_textures) return {TextureLists::From::None, {}};
    if (args.textures_given) return {TextureLists::From::File, args.textures};
    return {TextureLists::From::Packs, {}};
}

PlaySetup PlaySetup::create(const Args& args, std::string team0, std::string team1, std::string stadium) {
    PlaySetup s;
    // Read before the move on the next line, since the contents of stadium are unspecified once it
    // has been moved from.
    s.music = std::string(speech_folder(stadium));
    s.match.stadium = std::move(stadium);
    s.match.teams = {std::move(team0), std::move(team1)};
    s.match.skill = 1;
    s.match.desc = "morvd";
    s.textures = texture_lists(args);
    s.remastered = args.look == kro_settings::Look::Remastered;
    return s;
}

// Matches the typed name without regard to ASCII case, but returns the folder as the data spells
// it. A team is found through its .fpm files, so a folder that holds none gives nullopt.
std::optional<std::string> find_team_folder(const kro_assets::GameData& data, std::string_view name) {
    const std::string prefix = "teams/" + ascii_lower(name) + "/";
    for (const auto& [key, entry] : data.files_with_extension("fpm")) {
        const std::string& own = entry.name;
        if (!ascii_lower(own).starts_with(prefix)) continue;
        const std::size_t first = own.find('/');
        const std::size_t second = own.find('/', first + 1);
        // The prefix match guarantees both slashes. For "Teams/Abc/body.fpm" they stand at 5 and
        // 9, so substr(6, 3) gives "Abc".
        return own.substr(first + 1, second - first - 1);
    }
    return std::nullopt;
}

std::pair<std::string, std::string> play_team_folders(std::string_view first, std::string_view second,
                                                      const kro_assets::GameData& data) {
    auto a = find_team_folder(data, first);
    // The dereferences at the end rely on fail_with_text not returning.
    if (!a) fail_with_text(fmt::format("no team folder teams/{}", first));
    auto b = find_team_folder(data, second);
    if (!b) fail_with_text(fmt::format("no team folder teams/{}", second));
    return {std::move(*a), std::move(*b)};
}

// Takes backslash paths, unlike find_team_folder, and lowers the result: "teams\ABC\x" and
// "teams\ABC" both give "abc". A path without a backslash gives nullopt.
std::optional<std::string> second_path_part(std::string_view path) {
    const std::size_t first = path.find('\\');
    if (first == std::string_view::npos) return std::nullopt;
    const std::size_t second = path.find('\\', first + 1);
    const std::size_t end = second == std::string_view::npos ? path.size() : second;
    return ascii_lower(path.substr(first + 1, end - first - 1));
}

std::string load_set_team_folder(const kro_formats::LoadSetTable& load_sets, const kro_plix::FrontEnd& front_end,
                                 const kro_plix::Vm& vm, std::string_view global, std::string_view fallback) {
    const std::uint32_t id = front_end.global(vm, kro_formats::name_hash(global)).value_or(0);
    const kro_formats::LoadSet* set = kro_frontend::find_load_set(load_sets, id);
    if (set == nullptr) return std::string(fallback);
    for (const auto& entry : set->entries) {
        const std::string& path = entry.second;
        if (ascii_lower(path).starts_with("teams\\")) return second_path_part(path).value_or(std::string());
    }
    return std::string(fallback);
}

}  // namespace kro_game
