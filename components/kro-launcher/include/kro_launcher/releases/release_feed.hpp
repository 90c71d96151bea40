#pragma once
// The release feed: the project's published releases, the update above the
// launcher's own version, and the checked download of a release's
// installer. fetch_releases and download_installer block (a job's worker,
// or the console command); the rest are pure helpers for any thread.

#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kro_launcher/game/game_check.hpp"
#include "kro_launcher/releases/release_order.hpp"
#include "kro_launcher/releases/release_records.hpp"

namespace kro_launcher {

// The built-in feed, used when KRO_RELEASES_URL is not set.
inline constexpr std::string_view DEFAULT_RELEASES_URL =
    "https://api.github.com/repos/kro-remastered/kro/releases?per_page=10";
// What the News page says of a release without an installer it may offer.
inline constexpr std::string_view NO_INSTALLER_TEXT = "It has no installer for this system yet.";

// KRO_RELEASES_URL when set to valid text (even empty), else the default.
std::string releases_url();

// The releases without drafts, newest version first; or the error text.
std::expected<std::vector<Release>, std::string> fetch_releases(const std::string& url);

// The feed state the shell keeps.
using FeedState = std::expected<std::vector<Release>, std::string>;

// The sort's less-than: a's release goes before b's.
bool compare_release_versions(std::string_view a, std::string_view b);

// The newest release above the version (no prereleases, no tags that do not
// read; of equal versions the later one).
const Release* newest_release_above(const std::vector<Release>& releases, const SemVer& version);
const Release* available_update(const FeedState& feed);

// The first asset whose name ends in "-setup.exe" (ASCII case ignored).
const Asset* installer_asset(const Release& release);
// The installer this system may run: none on this system, whose releases
// carry only the other system's installer; pages show NO_INSTALLER_TEXT.
const Asset* installer_for_this_system(const Release& release);
// The first asset named exactly "SHA256SUMS".
const Asset* checksum_asset(const Release& release);

// File name to lower-case digest, from a SHA-256 checksum list.
std::map<std::string, std::string> parse_checksums(std::string_view text);

// Fetches SHA256SUMS, then downloads the installer into folder checked
// against it. The file is only downloaded and checked, never started.
std::expected<std::filesystem::path, std::string> download_installer(const Release& release,
                                                                     const std::filesystem::path& folder,
                                                                     Progress& progress);

}  // namespace kro_launcher
