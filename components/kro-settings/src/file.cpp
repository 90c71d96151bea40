/*
 * Places settings.ron by the environment, loads it into a Settings record and saves it back.
 * Loading passes from settings_path through read_settings to parse_settings; a failure on the way
 * becomes a text, which load_settings_at turns into the defaults and a warning. Saving chooses the
 * path the same way, creates the folder and hands the finished text to kro_os::save. Nothing is
 * cached here, so a changed environment variable takes effect at the next call.
 */
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#include "kro_os/file.hpp"
#include "kro_ron/error.hpp"
#include "kro_ron/text.hpp"
#include "kro_settings/file.hpp"
#include "kro_os/print.hpp"

namespace kro_settings {

namespace fs = std::filesystem;

namespace {

// Copies the value, since a later change to the environment may invalidate getenv's pointer. A
// variable set to nothing gives an empty string, which differs from an unset one.
std::optional<std::string> env(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
}

}  // namespace

Environment Environment::from_process() {
    return Environment{env("KRO_SETTINGS"), env("APPDATA"), env("XDG_DATA_HOME"), env("HOME")};
}

std::optional<fs::path> settings_path(const Environment& e) {
    // An empty KRO_SETTINGS still wins here and gives an empty path, which write_settings refuses.
    if (e.kro_settings) return fs::path(*e.kro_settings);
    if (e.appdata) return fs::path(*e.appdata) / "KRORemastered" / "settings.ron";
#ifndef _WIN32
    // The library folder of the XDG base directories: a relative or empty
    // XDG_DATA_HOME is ignored.
    if (e.xdg_data_home && fs::path(*e.xdg_data_home).is_absolute()) {
        return fs::path(*e.xdg_data_home) / "kro-remastered" / "settings.ron";
    }
    // An empty HOME would give a path relative to the working folder.
    if (e.home && !e.home->empty()) {
        return fs::path(*e.home) / ".local" / "share" / "kro-remastered" / "settings.ron";
    }
#endif
    return std::nullopt;
}

std::optional<fs::path> settings_path() { return settings_path(Environment::from_process()); }

std::expected<Settings, std::string> read_settings(const fs::path& path) {
    // Regular files only: a FIFO or device named as the settings never blocks.
    auto bytes = kro_os::read_regular(path, MAX_SETTINGS_FILE);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    // Two layers are told apart: the outer one holds a failure, and an empty inner one means that
    // the file is missing.
    if (!*bytes) return Settings{};
    const std::string_view text(reinterpret_cast<const char*>((*bytes)->data()), (*bytes)->size());
    if (!kro_ron::is_utf8(text)) {
        return std::unexpected(fmt::format("{}: {}", path.string(), kro_ron::INVALID_UTF8));
    }
    auto settings = parse_settings(text);
    if (!settings) return std::unexpected(fmt::format("{}: {}", path.string(), settings.error()));
    return settings;
}

Loaded load_settings_at(const std::optional<fs::path>& path) {
    if (!path) return Loaded{};
    auto settings = read_settings(*path);
    if (settings) return Loaded{std::move(*settings), std::nullopt};
    // The fallback covers the whole record: one bad member discards the readable ones too.
    return Loaded{Settings{}, settings.error() + "; the default settings are used"};
}

Settings load_settings() {
    Loaded loaded = load_settings_at(settings_path());
    if (loaded.warning) kro_os::print::err("{}", loaded.warning->c_str());
    // A member is not moved implicitly on return, so the move is spelled out.
    return std::move(loaded.settings);
}

std::expected<void, std::string> write_settings(const fs::path& path, const Settings& settings) {
    // No file to rename onto: the temporary one would land in the working folder.
    if (path.empty()) {
        return std::unexpected(": " + std::generic_category().message(ENOENT));
    }
    // A bare file name has no parent, and then no folder has to be made.
    if (fs::path parent = path.parent_path(); !parent.empty()) {
        std::error_code ec;
        fs::create_directories(parent, ec);
        if (ec) return std::unexpected(fmt::format("{}: {}", parent.string(), ec.message()));
    }
    return kro_os::save(path, settings_text(settings));
}

std::expected<void, std::string> save_settings(const Settings& settings) {
    auto path = settings_path();
    if (!path) return std::unexpected(std::string("no config folder"));
    return write_settings(*path, settings);
}

}  // namespace kro_settings
