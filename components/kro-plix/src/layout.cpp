#include "kro_plix/layout.hpp"

namespace kro_plix {

std::optional<std::pair<std::span<const std::uint8_t>, std::uint8_t>> split_kind_prefix(
    std::span<const std::uint8_t> key) {
    if (key.size() <= 3) return std::nullopt;
    return std::pair{key.subspan(4), key[2]};
}

}  // namespace kro_plix
