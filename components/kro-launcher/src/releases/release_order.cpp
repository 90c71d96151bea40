/*
 * Filters and orders releases by the version in their tags, and derives the date and title to
 * show. tag_version underlies each comparison: a release whose tag does not parse stays in the
 * listing, after the readable ones, but is not picked as newest.
 */
#include "kro_launcher/releases/release_order.hpp"

#include <algorithm>

namespace kro_launcher {

SemVer launcher_version() { return SemVer{0, 1, 4, {}, {}}; }

// Every leading 'v' is dropped, so "v1.2.0" and "vv1.2.0" both parse as 1.2.0.
std::optional<SemVer> tag_version(std::string_view tag) {
    while (!tag.empty() && tag.front() == 'v') tag.remove_prefix(1);
    auto v = SemVer::parse(tag);
    if (!v) return std::nullopt;
    return std::move(*v);
}

bool newer_version(std::string_view a, std::string_view b) {
    const auto va = tag_version(a);
    const auto vb = tag_version(b);
    // Two unreadable tags compare as equal, which keeps this a valid ordering for the sort below.
    if (!va) return false;
    if (!vb) return true;
    return *va > *vb;
}

std::vector<Release> listing_order(std::vector<Release> releases) {
    std::erase_if(releases, [](const Release& r) { return r.draft; });
    // The stable sort keeps feed order among equal versions and among unreadable tags.
    std::stable_sort(releases.begin(), releases.end(), [](const Release& a, const Release& b) {
        return newer_version(a.tag_name, b.tag_name);
    });
    return releases;
}

std::optional<BestRelease> newest_release_fold(std::optional<BestRelease> best, const SemVer& beat,
                                               const Release& next) {
    if (next.prerelease) return best;
    auto v = tag_version(next.tag_name);
    if (!v || !(*v > beat)) return best;
    // On a tie the later release replaces the running best.
    if (!best || best->version <= *v) return BestRelease{next, std::move(*v)};
    return best;
}

std::optional<BestRelease> newest_release(const std::vector<Release>& releases, const SemVer& beat) {
    std::optional<BestRelease> best;
    for (const auto& r : releases) best = newest_release_fold(std::move(best), beat, r);
    return best;
}

std::string release_date(const Release& release) {
    if (!release.published_at) return {};
    const std::string& t = *release.published_at;
    // Ten bytes hold the year, month and day of an ISO 8601 time; a shorter text is returned
    // whole.
    if (t.size() <= 10) return t;
    // The eleventh byte must start a character (not a UTF-8 continuation byte).
    if ((static_cast<unsigned char>(t[10]) & 0xC0) == 0x80) return t;
    return t.substr(0, 10);
}

std::string release_title(const Release& release) {
    // A name made only of white space counts as missing.
    if (release.name &&
        release.name->find_first_not_of(" \t\r\n\f\v") != std::string::npos)
        return *release.name;
    return release.tag_name;
}

}  // namespace kro_launcher
