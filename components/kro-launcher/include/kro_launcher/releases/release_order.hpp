#pragma once
// How release tags order: a tag is a semantic version once every leading
// lower-case "v" is dropped; newest first, tags that do not read last.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <kro_packs/semver.hpp>

#include "kro_launcher/releases/release_records.hpp"

namespace kro_launcher {

// A semantic version (the store records have a Version of their own).
using SemVer = kro_packs::semver::Version;

// The launcher's own version, 0.1.4.
SemVer launcher_version();

// The version a tag stands for, or none when it does not read.
std::optional<SemVer> tag_version(std::string_view tag);

// True when a's version is newer than b's; a tag without a version is older
// than every tag with one.
bool newer_version(std::string_view a, std::string_view b);

// Drops the drafts and sorts stably, newest version first.
std::vector<Release> listing_order(std::vector<Release> releases);

struct BestRelease {
    Release release;
    SemVer version;
};

// One step of the search for the update: prereleases, tags that do not read
// and versions not newer than `beat` are passed over; of equal versions the
// later release wins.
std::optional<BestRelease> newest_release_fold(std::optional<BestRelease> best, const SemVer& beat,
                                               const Release& next);

// The newest non-prerelease release whose version is greater than `beat`.
std::optional<BestRelease> newest_release(const std::vector<Release>& releases, const SemVer& beat);

// The date part of published_at: its first ten characters (the whole text
// when shorter or when the tenth does not end a character); empty when absent.
std::string release_date(const Release& release);

// The release's name when present and not blank, else its tag.
std::string release_title(const Release& release);

}  // namespace kro_launcher
