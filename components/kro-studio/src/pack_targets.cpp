#include "kro_studio/pack_targets.hpp"

#include <system_error>

#include <fmt/format.h>

#include "kro_packs/archive.hpp"
#include "kro_packs/manifest.hpp"

namespace kro_studio {

namespace {

// Absolute, with the links of the part that exists resolved and "." and
// ".." taken out.
fs::path resolved(const fs::path& p) {
    std::error_code ec;
    fs::path a = fs::absolute(p, ec);
    if (ec) a = p;
    fs::path w = fs::weakly_canonical(a, ec);
    return ec ? a.lexically_normal() : w;
}

// The same folder: the same spelling, or one folder under two names (a
// folder of a file system that ignores case, a bind mount).
bool same_place(const fs::path& a, const fs::path& b) {
    if (a == b) return true;
    std::error_code ec;
    return fs::equivalent(a, b, ec) && !ec;
}

bool is_top(const fs::path& p) { return p.empty() || p == p.parent_path(); }

}  // namespace

TargetPlace target_place(const fs::path& pack_folder, const fs::path& target) {
    const fs::path pack = resolved(pack_folder), to = resolved(target);
    for (fs::path at = to;; at = at.parent_path()) {
        if (same_place(at, pack)) return at == to ? TargetPlace::IsThePack : TargetPlace::InsideThePack;
        if (is_top(at)) break;
    }
    for (fs::path at = pack.parent_path();; at = at.parent_path()) {
        if (same_place(at, to)) return TargetPlace::HoldsThePack;
        if (is_top(at)) break;
    }
    return TargetPlace::Apart;
}

std::optional<std::string> target_refusal(const fs::path& pack_folder, const fs::path& target) {
    switch (target_place(pack_folder, target)) {
        case TargetPlace::Apart: return std::nullopt;
        case TargetPlace::IsThePack: return fmt::format("{} is the open pack", target.string());
        case TargetPlace::InsideThePack:
            return fmt::format("{} lies inside the open pack {}", target.string(), pack_folder.string());
        case TargetPlace::HoldsThePack:
            return fmt::format("{} holds the open pack {}", target.string(), pack_folder.string());
    }
    return std::nullopt;
}

std::optional<fs::path> build_target(const fs::path& pack_folder, const fs::path& output) {
    std::error_code ec;
    if (!fs::is_directory(output, ec)) return output;
    const auto read = kro_packs::read_manifest(pack_folder);
    if (!read) return std::nullopt;
    return output / fmt::format("{}-{}.kropack", read->pack.id, read->pack.version);
}

std::optional<std::string> build_refusal(const fs::path& pack_folder, const fs::path& output) {
    // An empty output names no file: the build itself says so.
    if (output.empty()) return std::nullopt;
    // A folder whose pack.ron does not read: the folder stands for the archive in it.
    const fs::path archive = build_target(pack_folder, output).value_or(output / "pack.kropack");
    return target_refusal(pack_folder, archive);
}

std::optional<std::string> install_refusal(const fs::path& pack_folder, const fs::path& packs_folder,
                                           const std::string& id) {
    const fs::path target = packs_folder / id;
    if (target_place(pack_folder, target) != TargetPlace::IsThePack)
        if (auto refused = target_refusal(pack_folder, target)) return refused;
    for (const std::string_view suffix :
         {kro_packs::UNPACKING_SUFFIX, kro_packs::NEW_SUFFIX, kro_packs::OLD_SUFFIX}) {
        const fs::path beside = packs_folder / fmt::format(".{}{}", id, suffix);
        if (auto refused = target_refusal(pack_folder, beside)) return refused;
    }
    return std::nullopt;
}

}  // namespace kro_studio
