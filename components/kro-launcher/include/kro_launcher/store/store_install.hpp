#pragma once
// Installing packs from the store: one listing, or a shared collection's
// packs in order. Runs on a job's worker; the Progress is the only state
// shared with the window.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <kro_packs/active.hpp>
#include <kro_packs/manifest.hpp>

#include "kro_launcher/game/game_check.hpp"
#include "kro_launcher/store/store_records.hpp"

namespace kro_launcher {

// What an install needs of a listing or a collection's item.
struct InstallTarget {
    std::string id;
    std::string version;
    std::string url;
    std::string sha256;
    std::uint64_t listing = 0;
    std::uint64_t size = 0;

    static InstallTarget of(const Listed& listed);
    static InstallTarget of(const CollectionItem& item);
};

// The manifest of a .kropack archive.
std::expected<kro_packs::Pack, std::string> read_archive_pack(const std::filesystem::path& archive);

// Downloads "store-{listing}.kropack" into the downloads folder with its
// size and digest checked, checks its manifest against the target and
// installs it into the packs folder; the archive is removed afterwards.
std::expected<kro_packs::InstalledPack, std::string> install_listed(const InstallTarget& target,
                                                                    const std::filesystem::path& downloads,
                                                                    const std::filesystem::path& packs,
                                                                    Progress& progress);

// What a reviewer's check does with the unpacked copy while it exists: the
// archive's path, its manifest and the unpacked pack.
using ReviewCopyUse = std::function<void(const std::filesystem::path& archive, const kro_packs::Pack& manifest,
                                         const kro_packs::InstalledPack& unpacked)>;

// Downloads "review-{listing}.kropack" with its size and digest checked,
// checks its manifest against the submission, unpacks it into
// "review-{listing}" for use, then removes that folder again. The archive
// stays in the downloads folder.
std::expected<void, std::string> fetch_review_copy(const InstallTarget& target, const std::filesystem::path& downloads,
                                                   Progress& progress, const ReviewCopyUse& use);

struct CollectionInstall {
    std::vector<std::string> installed;
    std::vector<std::uint64_t> listings;
    std::vector<std::string> up_to_date;
    std::vector<std::string> unlisted;
    friend bool operator==(const CollectionInstall&, const CollectionInstall&) = default;
};

// (id, manifest version) per installed pack, in id order.
std::vector<std::pair<std::string, std::string>> pack_versions(const kro_packs::InstalledPacks& packs);

// installed: pack id to installed version text.
std::expected<CollectionInstall, std::string> install_collection(const Collection& collection,
                                                                 const std::map<std::string, std::string>& installed,
                                                                 const std::filesystem::path& downloads,
                                                                 const std::filesystem::path& packs,
                                                                 Progress& progress);

}  // namespace kro_launcher
