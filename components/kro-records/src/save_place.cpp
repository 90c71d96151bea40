/*
 * Works out paths for the save, the key bindings and the side file from environment values,
 * without touching the disk. from_process reads the variables and save_files decides from the
 * struct alone, so callers can pass their own values.
 */
#include "kro_records/save_place.hpp"

#include <cstdlib>

namespace kro_records {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> env_value(const char* name) {
    if (const char* v = std::getenv(name)) return std::string(v);
    return std::nullopt;
}

}  // namespace

SaveEnv SaveEnv::from_process() {
    return {env_value("KRO_SAVE_DIR"), env_value("XDG_DOCUMENTS_DIR"), env_value("USERPROFILE"), env_value("HOME")};
}

std::optional<SaveFiles> save_files(const SaveEnv& env) {
    if (env.save_dir) {
        const fs::path folder(*env.save_dir);
        return SaveFiles{folder, folder / GAME_FOLDER};
    }
    std::optional<fs::path> documents;
    // An empty XDG_DOCUMENTS_DIR is treated as unset and falls through to the home folders.
    if (env.documents_dir && !env.documents_dir->empty()) {
        documents = fs::path(*env.documents_dir);
    } else if (env.userprofile) {
        documents = fs::path(*env.userprofile) / "Documents";
    } else if (env.home) {
        documents = fs::path(*env.home) / "Documents";
    }
    if (!documents) return std::nullopt;
    const fs::path folder = *documents / SAVES_ROOT / GAME_FOLDER;
    return SaveFiles{folder, folder / GAME_FOLDER};
}

std::optional<fs::path> key_config_file(const SaveEnv& env) {
    auto files = save_files(env);
    if (!files) return std::nullopt;
    return files->folder / KEY_CONFIG_FILE;
}

fs::path side_file_path(const fs::path& save_file) {
    fs::path out = save_file;
    // += adds characters to the file name, where / would add a path component: "a/save" becomes
    // "a/save.remaster.ron".
    out += SIDE_FILE_SUFFIX;
    return out;
}

}  // namespace kro_records
