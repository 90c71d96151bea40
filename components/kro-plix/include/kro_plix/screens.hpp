#pragma once
// What the request natives leave for the screen flow.

#include <cstdint>

namespace kro_plix {

struct FlowRequest {
    std::uint8_t kind = 0;
    std::uint8_t no_wait = 0;
    std::uint32_t value = 0;
    std::uint64_t layer = 0;  // layer index
};

}  // namespace kro_plix
