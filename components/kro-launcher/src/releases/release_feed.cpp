/*
 * Fetches the release listing over HTTP, picks an update from it and downloads that release's
 * installer. The listing goes from get_public_text through the JSON reader to listing_order, so
 * callers get it without drafts and sorted. An installer download uses the same text fetch for the
 * checksum list first, then hands the digest found there and the size from the feed to
 * download_file. Failures travel back as display text in std::expected. The release and asset
 * pointers returned here point into the caller's own objects and must not outlive them.
 */
#include "kro_launcher/releases/release_feed.hpp"

#include <cstdlib>

#include <fmt/format.h>
#include <kro_formats/text_helpers.hpp>

#include "net/http.hpp"
#include "kro_launcher/net/download.hpp"
#include "kro_launcher/store/json_read.hpp"
#include "kro_launcher/widgets/page_text.hpp"
#include "kro_launcher/store/store_client.hpp"

namespace kro_launcher {

namespace {

// 10 MiB (10 * 1,048,576 bytes), passed to http::fetch for the listing and the checksum list
// alike.
constexpr std::uint64_t FEED_LIMIT = 10'485'760;

std::expected<std::string, http::Failure> get_public_text(const std::string& url, std::vector<http::Header> headers) {
    http::Request request;
    request.url = url;
    request.headers = std::move(headers);
    auto answer = http::fetch(request, http::Agent{http::Timing::Exchange, true}, FEED_LIMIT);
    if (!answer) return std::unexpected(std::move(answer.error()));
    // The body arrives as raw bytes, so it is checked before it becomes a string. The Body kind
    // makes fetch_releases show this description without its "Could not reach" prefix.
    if (!http::valid_utf8(answer->body))
        return std::unexpected(http::Failure{http::FailKind::Body, "the answer is not UTF-8 text", answer->head.status});
    return std::string(answer->body.begin(), answer->body.end());
}

// The range '\t' to '\r' takes in tab, line feed, vertical tab, form feed and carriage return.
// Only single ASCII bytes match.
bool is_unicode_space_byte(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

std::string releases_url() {
    if (const char* v = std::getenv("KRO_RELEASES_URL")) {
        const std::string_view s(v);
        // A value that is not UTF-8 is passed over without an error, and the default applies.
        if (http::valid_utf8(std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size())))
            return std::string(s);
    }
    return std::string(DEFAULT_RELEASES_URL);
}

std::expected<std::vector<Release>, std::string> fetch_releases(const std::string& url) {
    auto text = get_public_text(url, {{"Accept", "application/vnd.github+json"}});
    if (!text) {
        const auto& f = text.error();
        // A 404 is still returned as an error, but worded as an empty listing and not as a
        // connection problem.
        if (f.kind == http::FailKind::Status && f.status == 404) return std::unexpected("No releases are published yet.");
        if (f.kind == http::FailKind::Body) return std::unexpected(f.description);
        return std::unexpected("Could not reach the releases: " + f.description);
    }
    auto list = parse_json_body<std::vector<Release>>(*text);
    if (!list) return std::unexpected("the releases do not read: " + list.error().to_string());
    return listing_order(std::move(*list));
}

bool compare_release_versions(std::string_view a, std::string_view b) { return newer_version(a, b); }

// Null means that no stable release with a readable tag is above the given version.
const Release* newest_release_above(const std::vector<Release>& releases, const SemVer& version) {
    const Release* best = nullptr;
    std::optional<SemVer> best_version;
    for (const auto& r : releases) {
        if (r.prerelease) continue;
        auto v = tag_version(r.tag_name);
        if (!v || !(*v > version)) continue;
        // With <= the later of two equal versions wins. Above 0.1.4, the tags v0.3.0, v0.2.0,
        // v0.3.0 give the third entry.
        if (!best_version || *best_version <= *v) {
            best = &r;
            best_version = std::move(v);
        }
    }
    return best;
}

const Release* available_update(const FeedState& feed) {
    if (!feed) return nullptr;
    return newest_release_above(*feed, launcher_version());
}

const Asset* installer_asset(const Release& release) {
    constexpr std::string_view SUFFIX = "-setup.exe";
    for (const auto& a : release.assets) {
        // Without this check the unsigned subtraction below would wrap for a short name and substr
        // would throw.
        if (a.name.size() < SUFFIX.size()) continue;
        if (kro_formats::text::ascii_iequals(std::string_view(a.name).substr(a.name.size() - SUFFIX.size()), SUFFIX)) return &a;
    }
    return nullptr;
}

const Asset* installer_for_this_system(const Release&) { return nullptr; }

const Asset* checksum_asset(const Release& release) {
    for (const auto& a : release.assets)
        if (a.name == "SHA256SUMS") return &a;
    return nullptr;
}

// Each line is read as a digest, white space and a file name. Lines that do not fit are skipped,
// so a caller notices them only as a missing name.
std::map<std::string, std::string> parse_checksums(std::string_view text) {
    std::map<std::string, std::string> out;
    while (!text.empty()) {
        const auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        // A last line without '\n' is read too: find gives npos, substr(0, npos) takes all that is
        // left, and the empty view ends the loop.
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        line = kro_formats::text::ascii_trim(line);
        std::size_t cut = 0;
        while (cut < line.size() && !is_unicode_space_byte(line[cut])) ++cut;
        // A line with a digest but no name ends here, and so does a blank one, where cut and size
        // are both 0.
        if (cut == line.size()) continue;
        const std::string_view digest = line.substr(0, cut);
        // The '*' dropped from the front of the name is the mark sha256sum writes for binary mode.
        std::string_view name = kro_formats::text::ascii_trim(line.substr(cut));
        while (name.starts_with('*')) name.remove_prefix(1);
        // A SHA-256 digest is 32 bytes, hence 64 hex digits.
        if (digest.size() != 64) continue;
        // Digests are kept in lower case. If a name is listed twice, the later line replaces the
        // earlier one.
        out[std::string(name)] = kro_formats::text::ascii_lower(digest);
    }
    return out;
}

std::expected<std::filesystem::path, std::string> download_installer(const Release& release,
                                                                     const std::filesystem::path& folder,
                                                                     Progress& progress) {
    const Asset* installer = installer_asset(release);
    if (!installer) return std::unexpected("this release has no installer for this system");
    const Asset* sums = checksum_asset(release);
    if (!sums) return std::unexpected("this release has no SHA256SUMS");
    // The digest is looked up before the folder is created, so a release without a usable checksum
    // leaves the disk untouched.
    auto text = get_public_text(sums->browser_download_url, {});
    if (!text) return std::unexpected(std::move(text.error().description));
    const auto digests = parse_checksums(*text);
    // The name must match exactly here, case included, although installer_asset ignores case in
    // the suffix.
    const auto found = digests.find(installer->name);
    if (found == digests.end()) return std::unexpected("SHA256SUMS does not list " + installer->name);
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return std::unexpected(fmt::format("{}: {}", folder.string(), ec.message()));
    // filename() drops any directory part of the asset name, so the file lands directly in the
    // folder: "a/b-setup.exe" is stored as "b-setup.exe".
    const std::filesystem::path name = std::filesystem::path(installer->name).filename();
    if (name.empty() || name == "." || name == "..")
        return std::unexpected(fmt::format("{}: not a file name", installer->name));
    const std::filesystem::path dest = folder / name;
    auto got = download_file(installer->browser_download_url, dest, installer->size, found->second, progress);
    if (!got) return std::unexpected(std::move(got.error()));
    return dest;
}

}  // namespace kro_launcher
