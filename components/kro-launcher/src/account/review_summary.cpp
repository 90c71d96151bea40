/*
 * Sums up an unpacked pack for review: its files counted by top folder, beside the archive, the
 * manifest and what check_pack finds.
 */
#include "kro_launcher/account/review_summary.hpp"

#include <map>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace kro_launcher {

std::string review_contents_text(const std::vector<std::string>& parts) {
    std::map<std::string, std::size_t> counts;
    // Counts by the text before the first slash, or the whole text if there is none: "a/x", "a/y"
    // and "b" give "2 a, 1 b". The map puts the names in order.
    for (const std::string& p : parts) ++counts[p.substr(0, p.find('/'))];
    if (counts.empty()) return "nothing the remaster reads";
    std::vector<std::string> items;
    for (const auto& [top, n] : counts) items.push_back(fmt::format("{} {}", n, top));
    return fmt::format("{}", fmt::join(items, ", "));
}

ReviewSummary review_summary(const std::filesystem::path& archive, const kro_packs::Pack& manifest,
                             const kro_packs::InstalledPack& unpacked) {
    return {archive, manifest, review_contents_text(kro_packs::pack_index(unpacked)), kro_packs::check_pack(unpacked)};
}

}  // namespace kro_launcher
