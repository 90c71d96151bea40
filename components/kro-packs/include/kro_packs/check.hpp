#pragma once
// The check of one pack folder for its author: what the system ignores,
// cannot use or finds wrong, as ordered findings.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "kro_packs/manifest.hpp"

namespace kro_packs {

enum class FindingLevel : std::uint8_t { Warning = 0, Error = 1 };

struct Finding {
    FindingLevel level = FindingLevel::Warning;
    std::string text;
    friend bool operator==(const Finding&, const Finding&) = default;
};

// "warning" or "error".
std::string_view level_word(FindingLevel level);

// Who tells a file a part names through a link that leads nowhere or out
// of the pack: the check itself, or its caller, which walks every link of
// the pack and tells each once.
enum class LinkTelling : std::uint8_t { Here, ByCaller };

// Reads the file system only; never fails as a whole. A pack with an Error
// finding is not ok.
std::vector<Finding> check_pack(const InstalledPack& pack, LinkTelling links = LinkTelling::Here);

}  // namespace kro_packs

template <>
struct fmt::formatter<kro_packs::FindingLevel> : fmt::formatter<std::string_view> {
    auto format(kro_packs::FindingLevel level, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(kro_packs::level_word(level), ctx);
    }
};
