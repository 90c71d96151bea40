#pragma once
// Helpers of applying the packs' screen layouts.

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

namespace kro_plix {

// A key with a four-byte kind prefix: (the bytes after the first four, the
// third byte); none when the key has three bytes or fewer.
std::optional<std::pair<std::span<const std::uint8_t>, std::uint8_t>> split_kind_prefix(
    std::span<const std::uint8_t> key);

}  // namespace kro_plix
