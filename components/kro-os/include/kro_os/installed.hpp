#pragma once
// Files installed with the programs (the remastered fonts, say), found from
// where the program runs and from where it lies.

#include <filesystem>
#include <optional>

namespace kro_os {

// The first regular file `relative` below the working folder or one of its
// ancestors, then below the program's folder or one of its ancestors.
std::optional<std::filesystem::path> find_installed(const std::filesystem::path& relative);

}  // namespace kro_os
