#pragma once
// What a reviewer is shown about a downloaded submission: the archive, its
// manifest, what it contains by top folder and the pack check's findings.

#include <filesystem>
#include <string>
#include <vector>

#include <kro_packs/check.hpp>
#include <kro_packs/manifest.hpp>
#include <kro_packs/index.hpp>

namespace kro_launcher {

struct ReviewSummary {
    std::filesystem::path archive;
    kro_packs::Pack pack;
    std::string contents;
    std::vector<kro_packs::Finding> findings;
    friend bool operator==(const ReviewSummary&, const ReviewSummary&) = default;
};

// "{count} {top part}, ..." in byte order of the top parts, or "nothing the
// remaster reads" for no parts.
std::string review_contents_text(const std::vector<std::string>& parts);

// Reads the unpacked folder; changes nothing on disk.
ReviewSummary review_summary(const std::filesystem::path& archive, const kro_packs::Pack& manifest,
                             const kro_packs::InstalledPack& unpacked);

}  // namespace kro_launcher
