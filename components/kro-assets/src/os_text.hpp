#pragma once
// The operating system's error texts, for errors that name their file apart.

#include <string>
#include <system_error>

namespace kro_assets::detail {

inline std::string os_text(int err) { return std::error_code(err, std::generic_category()).message(); }

}  // namespace kro_assets::detail
