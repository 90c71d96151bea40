#pragma once
// Bound on what the stream and bank decoders produce from a given input.

#include <cstdint>

namespace kro_formats {

// No codec packs more than 432 samples into 25 bytes of channel data (the
// smallest speech frame), so a well-formed file never decodes more samples in
// all than this. Blocks or sounds that point at the same data again cannot
// multiply the output past it.
constexpr std::uint64_t max_decoded_samples(std::uint64_t input_size) {
    return 18 * input_size + 6 * 432;
}

}  // namespace kro_formats
