/*
 * Looks for a relative path under the working folder and the folders above it up to the root, then
 * in the same way from the folder of the running executable, so a match near the working folder
 * wins.
 */
#include "kro_os/installed.hpp"

namespace kro_os {

namespace {

std::optional<std::filesystem::path> below_ancestors(std::filesystem::path dir, const std::filesystem::path& relative) {
    while (!dir.empty()) {
        std::error_code ec;
        const std::filesystem::path candidate = dir / relative;
        if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
        // The root is its own parent, so without this stop the loop would never end.
        if (dir == dir.parent_path()) break;
        dir = dir.parent_path();
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> find_installed(const std::filesystem::path& relative) {
    std::error_code ec;
    const std::filesystem::path cwd = std::filesystem::current_path(ec);
    if (!ec)
        if (auto found = below_ancestors(cwd, relative)) return found;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec)
        if (auto found = below_ancestors(exe.parent_path(), relative)) return found;
    return std::nullopt;
}

}  // namespace kro_os
