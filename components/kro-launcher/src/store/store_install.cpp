/*
 * Downloads packs from the store, compares them with what was listed and unpacks them.
 * install_listed and fetch_review_copy share one path: check the link, download under a name made
 * from the listing, read the manifest, compare id and version, then unpack. They differ in the
 * end, as the first installs into the packs folder and the second unpacks a short-lived copy for a
 * callback. install_collection runs install_listed for the items that need it, one after another.
 */
#include "kro_launcher/store/store_install.hpp"

#include <fmt/format.h>
#include <kro_packs/archive.hpp>
#include <kro_zip/zip.hpp>

#include "kro_launcher/net/download.hpp"

namespace kro_launcher {

namespace fs = std::filesystem;

InstallTarget InstallTarget::of(const Listed& l) { return {l.id, l.version, l.url, l.sha256, l.listing, l.size}; }
InstallTarget InstallTarget::of(const CollectionItem& i) { return {i.id, i.version, i.url, i.sha256, i.listing, i.size}; }

namespace {

// A SHA-256 in hex is 32 bytes of two digits each, hence 64. Both letter cases pass; an empty
// string fails on its length.
bool hex64(std::string_view s) {
    if (s.size() != 64) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
    return true;
}

// An error of the download or the archive, naming the listing ("{id}
// {version}") where it named the file it was downloaded into.
std::string naming_listing(std::string error, const fs::path& archive, const InstallTarget& target) {
    const std::string listing = fmt::format("{} {}", target.id, target.version);
    // The full path goes first; were the bare name replaced before it, the folder would be left
    // standing in front of the listing. The search resumes behind the inserted text, so a listing
    // that contains the name cannot keep the loop running.
    for (const std::string& name : {archive.string(), archive.filename().string()}) {
        for (std::size_t at = error.find(name); at != std::string::npos; at = error.find(name, at + listing.size()))
            error.replace(at, name.size(), listing);
    }
    return error;
}

// Removes its file on whichever return ends the scope. The error_code form keeps the destructor
// from throwing and accepts a file that was not created.
struct RemoveOnExit {
    fs::path path;
    ~RemoveOnExit() {
        std::error_code ec;
        fs::remove(path, ec);
    }
};

}  // namespace

// An error in opening the zip starts with the archive's path, which the callers swap for id and
// version through naming_listing.
std::expected<kro_packs::Pack, std::string> read_archive_pack(const fs::path& archive) {
    auto zip = kro_zip::ZipReader::open(archive);
    if (!zip) return std::unexpected(fmt::format("{}: {}", archive.string(), zip.error().to_string()));
    return kro_packs::read_archive_manifest(*zip, archive);
}

std::expected<kro_packs::InstalledPack, std::string> install_listed(const InstallTarget& target,
                                                                    const fs::path& downloads, const fs::path& packs,
                                                                    Progress& progress) {
    if (!link_allowed(target.url)) return std::unexpected(link_refused(target.url));
    if (!hex64(target.sha256)) return std::unexpected("the store's listing has no proper checksum");
    std::error_code ec;
    fs::create_directories(downloads, ec);
    if (ec) return std::unexpected(fmt::format("{}: {}", downloads.string(), ec.message()));
    const fs::path archive = downloads / fmt::format("store-{}.kropack", target.listing);
    // Stands before the download so that a partial file goes too, and as a local it runs after
    // install_archive is done with the archive.
    RemoveOnExit cleanup{archive};
    auto got = download_file(normalise_link(target.url), archive, target.size, target.sha256, progress);
    if (!got) return std::unexpected(naming_listing(std::move(got.error()), archive, target));
    auto pack = read_archive_pack(archive);
    if (!pack) return std::unexpected(naming_listing(std::move(pack.error()), archive, target));
    // A matching checksum shows that the bytes are the listed ones, not that the pack inside bears
    // the listed id and version, so the manifest is compared as well.
    if (pack->id != target.id || pack->version != target.version)
        return std::unexpected(fmt::format("the file is {} {}, not the listed {} {}: not installed", pack->id,
                                           pack->version, target.id, target.version));
    auto installed = kro_packs::install_archive(archive, packs);
    if (!installed) return std::unexpected(naming_listing(std::move(installed.error()), archive, target));
    return installed;
}

std::expected<void, std::string> fetch_review_copy(const InstallTarget& target, const fs::path& downloads,
                                                   Progress& progress, const ReviewCopyUse& use) {
    if (!link_allowed(target.url)) return std::unexpected(link_refused(target.url));
    std::error_code ec;
    fs::create_directories(downloads, ec);
    if (ec) return std::unexpected(fmt::format("{}: {}", downloads.string(), ec.message()));
    const fs::path archive = downloads / fmt::format("review-{}.kropack", target.listing);
    auto got = download_file(normalise_link(target.url), archive, target.size, target.sha256, progress);
    if (!got) return std::unexpected(naming_listing(std::move(got.error()), archive, target));
    auto pack = read_archive_pack(archive);
    if (!pack) return std::unexpected(naming_listing(std::move(pack.error()), archive, target));
    if (pack->id != target.id || pack->version != target.version)
        return std::unexpected(fmt::format("the file is {} {}, not the submitted {} {}", pack->id, pack->version,
                                           target.id, target.version));
    const fs::path copy = downloads / fmt::format("review-{}", target.listing);
    // Leftovers of an earlier run would mix with the new files. An error here is not kept, as
    // create_directories sets ec anew.
    fs::remove_all(copy, ec);
    struct RemoveCopy {
        fs::path path;
        ~RemoveCopy() {
            std::error_code e;
            fs::remove_all(path, e);
        }
    } cleanup{copy};
    fs::create_directories(copy, ec);
    if (ec) return std::unexpected(fmt::format("{}: {}", copy.string(), ec.message()));
    auto unpacked = kro_packs::install_archive(archive, copy);
    if (!unpacked) return std::unexpected(naming_listing(std::move(unpacked.error()), archive, target));
    // The callback has to finish with the unpacked files before it returns, since cleanup then
    // deletes the copy. The archive itself stays in downloads.
    if (use) use(archive, *pack, *unpacked);
    return {};
}

std::vector<std::pair<std::string, std::string>> pack_versions(const kro_packs::InstalledPacks& packs) {
    std::vector<std::pair<std::string, std::string>> out;
    out.reserve(packs.packs.size());
    for (const auto& [id, installed] : packs.packs) out.emplace_back(id, installed.pack.version);
    return out;
}

std::expected<CollectionInstall, std::string> install_collection(const Collection& collection,
                                                                 const std::map<std::string, std::string>& installed,
                                                                 const fs::path& downloads, const fs::path& packs,
                                                                 Progress& progress) {
    CollectionInstall report;
    const std::size_t n = collection.items.size();
    for (std::size_t i = 0; i < n; ++i) {
        const auto& item = collection.items[i];
        if (!item.listed) {
            report.unlisted.push_back(item.name);
            continue;
        }
        // Versions are compared as text, so an item at 1.2.0 is installed even where 1.3.0 is
        // present.
        if (auto have = installed.find(item.id); have != installed.end() && have->second == item.version) {
            report.up_to_date.push_back(item.name);
            continue;
        }
        // The count includes skipped items: with the first two of five passed over, the first
        // stage shown is "3 of 5".
        progress.set_stage(fmt::format("{} ({} of {})", item.name, i + 1, n));
        auto done = install_listed(InstallTarget::of(item), downloads, packs, progress);
        // The first failure ends the run and drops the report, but packs installed before it stay
        // in place.
        if (!done) return std::unexpected(fmt::format("{}: {}", item.name, done.error()));
        report.installed.push_back(item.name);
        report.listings.push_back(item.listing);
    }
    return report;
}

}  // namespace kro_launcher
