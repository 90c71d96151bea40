#pragma once
// settings.ron: where it lies, its text, and loading, reading and saving it.
//
// The operations without an environment argument read the process
// environment; the others take the values as given.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "kro_settings/settings.hpp"

namespace kro_settings {

// The environment variables that place the file.
struct Environment {
    std::optional<std::string> kro_settings;   // KRO_SETTINGS
    std::optional<std::string> appdata;        // APPDATA
    std::optional<std::string> xdg_data_home;  // XDG_DATA_HOME
    std::optional<std::string> home;           // HOME

    static Environment from_process();
};

// KRO_SETTINGS as it is; else APPDATA/KRORemastered/settings.ron; else
// $XDG_DATA_HOME/kro-remastered/settings.ron (an absolute XDG_DATA_HOME only),
// else $HOME/.local/share/kro-remastered/settings.ron; else none.
std::optional<std::filesystem::path> settings_path(const Environment& env);
std::optional<std::filesystem::path> settings_path();

// The record read at a path, or the defaults with the warning line (without
// its line end) that the loader reports. The file is never written.
struct Loaded {
    Settings settings;
    std::optional<std::string> warning;
};
Loaded load_settings_at(const std::optional<std::filesystem::path>& path);
// load_settings_at(settings_path()), the warning written to standard error.
Settings load_settings();

// The largest settings.ron read.
inline constexpr std::uint64_t MAX_SETTINGS_FILE = std::uint64_t{1} << 20;

// A missing file gives the defaults; any other failure "{path}: {reason}".
std::expected<Settings, std::string> read_settings(const std::filesystem::path& path);
// The record, or the reading error as "{line}:{column}: {message}".
std::expected<Settings, std::string> parse_settings(std::string_view text);

// Saves settings_text through a temporary file of this writer's own beside
// the path, renamed over it; the former file stays whole on any failure, and
// two writers at once leave one whole version.
std::expected<void, std::string> write_settings(const std::filesystem::path& path,
                                                const Settings& settings);
// write_settings at settings_path(), or "no config folder".
std::expected<void, std::string> save_settings(const Settings& settings);

// The file's text: pretty RON with CR LF line ends and one LF at the end.
std::string settings_text(const Settings& settings);

}  // namespace kro_settings
