#pragma once
// SipHash with its round counts as parameters: SipHash-c-d over a 128-bit key.

#include <cstdint>
#include <span>

namespace kro_text {

std::uint64_t siphash(int c_rounds, int d_rounds, std::uint64_t k0, std::uint64_t k1,
                      std::span<const std::uint8_t> data);

// SipHash-1-3 with the key 0, the hash of the text layer's stable keys.
inline std::uint64_t siphash13(std::span<const std::uint8_t> data) { return siphash(1, 3, 0, 0, data); }

}  // namespace kro_text
