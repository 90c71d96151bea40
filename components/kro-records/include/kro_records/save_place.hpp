#pragma once
// Where the game's save lies, shared by the game (which writes it) and the
// launcher (which reads and backs it up): the original game's folder and
// file names under the documents folder, or KRO_SAVE_DIR; and the side file
// beside the save that lists the Gameplay packs that were on.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kro_records {

// Names the save folder under the saves root and the save file inside it.
inline constexpr std::string_view GAME_FOLDER = "Edric Fallow - Skyvault WC";
inline constexpr std::string_view SAVES_ROOT = "RU Rezez Saves";
inline constexpr std::string_view SIDE_FILE_SUFFIX = ".remaster.ron";
// The key bindings file in the save folder.
inline constexpr std::string_view KEY_CONFIG_FILE = "KeyConfig data";

// The save folder and the save image file in it.
struct SaveFiles {
    std::filesystem::path folder;
    std::filesystem::path save_file;
    friend bool operator==(const SaveFiles&, const SaveFiles&) = default;
};

// The environment variables that place the saves (their values; unset is none).
struct SaveEnv {
    std::optional<std::string> save_dir;       // KRO_SAVE_DIR
    std::optional<std::string> documents_dir;  // XDG_DOCUMENTS_DIR
    std::optional<std::string> userprofile;    // USERPROFILE
    std::optional<std::string> home;           // HOME
    static SaveEnv from_process();
};

// KRO_SAVE_DIR is the folder itself, the save file directly in it. Else the
// original's place: the documents folder (XDG_DOCUMENTS_DIR when set and not
// empty, else the home folder, USERPROFILE else HOME, joined with
// "Documents"), then "RU Rezez Saves", the game folder name and that name
// again. None when no folder can be placed.
std::optional<SaveFiles> save_files(const SaveEnv& env);

// "KeyConfig data" in the save folder of save_files; none without one. The
// launcher, the front end and the match window read the bindings here.
std::optional<std::filesystem::path> key_config_file(const SaveEnv& env);

// The save file's whole path with ".remaster.ron" appended to its name.
std::filesystem::path side_file_path(const std::filesystem::path& save_file);

}  // namespace kro_records
