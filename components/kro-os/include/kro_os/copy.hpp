#pragma once
// Copying from a file opened already, so that what was checked on the
// descriptor is what is copied.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <limits>
#include <string>

#include "kro_os/file.hpp"

namespace kro_os {

// copy_regular from a regular file opened already (open_regular), read from
// its start whatever its position: a check made on that descriptor holds for
// what is copied, whatever is put at its path meanwhile. from names it in
// errors.
std::expected<std::uint64_t, std::string> copy_open(
    const Fd& source, const std::filesystem::path& from, const std::filesystem::path& to,
    std::uint64_t max_bytes = std::numeric_limits<std::uint64_t>::max());

}  // namespace kro_os
